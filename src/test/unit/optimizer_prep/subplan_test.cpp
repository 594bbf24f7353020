// Executor parameters for outer-level values, sub-plans and init plans of
// already planned sub-selects (hashing against work_mem, materialisation,
// init-plan names), WITH queries that are not planned, and the parameter
// sets of finished plans.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "optimizer/subselect.h"
#include "prep_fixture.h"
#include "support/statement_analysis.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace prepfix;

namespace {

// The fixture supplies db_, which every test uses to run its planner code. The code given to db_
// hands back plain strings, and the assertions compare them outside that code, so no planner node
// has to outlive the run.
class SubPlans : public Template1Suite<SubPlans> {};

// The separator test is on size greater than 1 because the opening parenthesis already counts as
// one character. Members 0 and 1 give "(0 1)", and NIL gives "()".
std::string ints(List *l)
{
    std::string out = "(";
    const ListItem *lc;
    foreach (lc, l)
        out += (out.size() > 1 ? " " : "") + std::to_string(lfirst_int(lc));
    return out + ")";
}

std::string members(const Bitmapset *set)
{
    std::string out = "{";
    // bms_first_member removes each member it returns, so the loop must drain a copy. Run on the
    // set itself, it would empty the parameter sets and rewindPlanIDs of the plan being examined.
    Bitmapset *copy = bms_copy(set);
    int m;
    while ((m = bms_first_member(copy)) >= 0)
        out += (out.size() > 1 ? " " : "") + std::to_string(m);
    return out + "}";
}

// A sequential scan of relation 1 returning its first ncols int4 columns, of the given size.
Plan *scan_plan(int ncols, double rows, int width)
{
    SeqScan *scan = makeNode(SeqScan);
    Plan *plan = &scan->scan.plan;
    // Column i is a Var of relation 1 with attribute number i and the same result number, so the
    // number of columns decides how many output parameters a sub-select built on this scan can
    // get.
    for (int i = 1; i <= ncols; i++)
        plan->targetlist = lappend(plan->targetlist, makeTargetEntry((Expr *) makeVar(1, (int16) i, INT4OID, -1, 0, 0),
                                                                     (int16) i, nullptr, false));
    plan->plan_rows = rows;
    plan->plan_width = width;
    plan->startup_cost = 0;
    // Cost follows the row count, so 100 rows cost 1 and 32768 rows cost 327.68. The values matter
    // only relative to each other: one test checks that a total grows.
    plan->total_cost = rows * 0.01;
    scan->scan.scanrelid = 1;
    return plan;
}

// The test expression of the first sub-link of the query's WHERE (a sub-link, or under OR/AND).
Node *sublink_test(PlannerInfo *root)
{
    // Follows the first argument at each level, so the sub-link must be the leftmost leaf and
    // everything above it a BoolExpr. For "t.a IN (...) OR t.b = 1" one step leads from the OR to
    // the sub-link; for a bare row comparison the loop does not run at all.
    Node *qual = root->parse->jointree->quals;
    while (!IsA(qual, SubLink))
        qual = (Node *) linitial(((BoolExpr *) qual)->args);
    return ((SubLink *) qual)->testexpr;
}

TEST_F(SubPlans, OuterValuesShareParametersAggregatesDoNot)
{
    std::vector<std::string> lines = db_->run([] {
        PlannerInfo *root = root_of("SELECT 1");
        // At level 2, a Var with varlevelsup 1 belongs to level 2 - 1 = 1. That is the absolute
        // level the parameter item must record.
        root->query_level = 2;
        Var *x1 = makeVar(1, 2, INT4OID, -1, 0, 1);
        Var *x2 = makeVar(1, 2, INT4OID, -1, 0, 1);
        Var *y = makeVar(1, 3, INT4OID, -1, 0, 1);
        Var *x_typmod = makeVar(1, 2, INT4OID, 7, 0, 1);
        // The list order fixes the numbers: x1 takes 0, x2 equals x1 and reuses 0, y takes 1, and
        // x_typmod takes 2 because its type modifier 7 differs from -1 although the column is the
        // same.
        List *exprs = lappend(list_make3(x1, x2, y), x_typmod);
        // Each Var of an outer level is replaced by a Param in the same list position, which is
        // why the loop below can cast every element to Param.
        auto *out_exprs = (List *) SS_replace_correlation_vars(root, (Node *) exprs);
        std::vector<std::string> out;
        std::string ids;
        const ListItem *l;
        foreach (l, out_exprs)
            ids += std::to_string(((Param *) lfirst(l))->paramid) + " ";
        out.push_back("vars " + ids);
        Aggref *agg = makeNode(Aggref);
        agg->aggfnoid = 2147; /* count(any): only the identity matters here */
        agg->aggtype = INT8OID;
        agg->agglevelsup = 1;
        // The very same node is passed twice and still receives 3 and then 4, so outer aggregates
        // are not matched against earlier items as Vars are.
        Param *p1 = replace_outer_agg(root, agg);
        Param *p2 = replace_outer_agg(root, agg);
        out.push_back("aggs " + std::to_string(p1->paramid) + " " + std::to_string(p2->paramid));
        // A parameter's number is its position in the global paramlist, so element 0 is the item
        // for x. Its Var is stored as seen from its own level, with varlevelsup lowered from 1 to
        // 0.
        auto *item = (PlannerParamItem *) list_nth(root->glob->paramlist, 0);
        out.push_back("item level " + std::to_string(item->abslevel) + " varlevelsup " +
                      std::to_string(((Var *) item->item)->varlevelsup));
        // A special parameter takes the next number from the same sequence, here 5 after 0 to 4,
        // so it cannot collide with a value parameter.
        out.push_back("special " + std::to_string(SS_assign_special_param(root)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"vars 0 0 1 2 ", "aggs 3 4", "item level 1 varlevelsup 0",
                                               "special 5"}));
}

// x IN (SELECT ...) of rows x (aligned width + 24) bytes: hashed up to work_mem, materialised beyond.
TEST_F(SubPlans, UncorrelatedInHashedWithinWorkMemElseMaterialised)
{
    std::vector<std::string> lines = db_->run([] {
        make_analysis_schema();
        std::vector<std::string> out;
        /* 1024 kB of 32-byte entries (width 4 aligned to 8, plus 24) is 32768 rows */
        struct Size {
            double rows;
            int width;
        };
        // One row more makes 32769 * 32 = 1048608 bytes, 32 over the limit of 1048576. Width 8 is
        // already aligned and still makes 32-byte entries, while width 9 is aligned to 16 and
        // makes 40-byte entries, 1310720 bytes in all.
        for (Size size : {Size{32768, 4}, Size{32769, 4}, Size{32768, 8}, Size{32768, 9}}) {
            // A fresh root for each size restarts the plan and parameter numbers, so each line
            // expects "SubPlan 1" and parameter 0. The query supplies the test expression; the
            // plan comes from scan_plan, not from planning the sub-select.
            PlannerInfo *root = root_of("SELECT * FROM t WHERE t.a IN (SELECT u.a FROM u) OR t.b = 1");
            Plan *plan = scan_plan(1, size.rows, size.width);
            auto *splan = (SubPlan *) build_subplan(root, plan, nullptr, SUBLINK_ANY, sublink_test(root), true, false);
            // The Material node is put on top inside build_subplan, so it is visible in the global
            // plan list and not through the local plan pointer, which still names the scan.
            auto *top = (Plan *) llast(root->glob->subplans);
            // Rewinding matters for the materialised plan, which is read again for each outer row.
            // A hashed plan is read once to fill its table, so its number stays out of
            // rewindPlanIDs.
            out.push_back(std::to_string((int) size.rows) + "x" + std::to_string(size.width) +
                          " hashed=" + std::to_string(splan->useHashTable) +
                          " material=" + std::to_string(IsA(top, Material)) + " rewind=" +
                          members(root->glob->rewindPlanIDs) + " params=" + ints(splan->paramIds) + " " +
                          splan->plan_name);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "32768x4 hashed=1 material=0 rewind={} params=(0) SubPlan 1",
                         "32769x4 hashed=0 material=1 rewind={1} params=(0) SubPlan 1",
                         "32768x8 hashed=1 material=0 rewind={} params=(0) SubPlan 1",
                         "32768x9 hashed=0 material=1 rewind={1} params=(0) SubPlan 1",
                     }));
}

TEST_F(SubPlans, UncorrelatedScalarAndRowSubLinksBecomeInitPlans)
{
    std::vector<std::string> lines = db_->run([] {
        make_analysis_schema();
        std::vector<std::string> out;
        {
            PlannerInfo *root = root_of("SELECT 1");
            // A scalar sub-select without outer references runs at most once, so the expression
            // gets back just the output Param. The SubPlan itself must be fetched from
            // root->init_plans.
            Node *result = build_subplan(root, scan_plan(1, 1, 4), nullptr, SUBLINK_EXPR, nullptr, true, false);
            auto *splan = (SubPlan *) linitial(root->init_plans);
            out.push_back(std::string(IsA(result, Param) ? "param " : "other ") +
                          std::to_string(((Param *) result)->paramid) + " " + splan->plan_name + " set=" +
                          ints(splan->setParam));
        }
        {
            PlannerInfo *root = root_of("SELECT * FROM t WHERE (t.a, t.b) = (SELECT u.a, u.a FROM u)");
            // The row comparison returns the test expression with its placeholders replaced by the
            // init plan's outputs, not a SubPlan. The scan needs two columns to match the two
            // compared values, which gives $0 and $1 even though both select u.a.
            Node *result =
                build_subplan(root, scan_plan(2, 1, 8), nullptr, SUBLINK_ROWCOMPARE, sublink_test(root), true, false);
            auto *splan = (SubPlan *) linitial(root->init_plans);
            out.push_back(std::string(IsA(result, SubPlan) ? "subplan " : "test ") + splan->plan_name +
                          " set=" + ints(splan->setParam));
        }
        {
            /* EXISTS without correlation: a boolean init plan */
            PlannerInfo *root = root_of("SELECT 1");
            // EXISTS has no test expression and its result is a boolean, type 16, whatever the
            // int4 column of the scan is.
            auto *prm = (Param *) build_subplan(root, scan_plan(1, 10, 4), nullptr, SUBLINK_EXISTS, nullptr, true,
                                                false);
            out.push_back("exists type " + std::to_string(prm->paramtype) + " " +
                          ((SubPlan *) linitial(root->init_plans))->plan_name);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"param 0 InitPlan 1 (returns $0) set=(0)",
                                               "test InitPlan 1 (returns $0,$1) set=(0 1)",
                                               "exists type 16 InitPlan 1 (returns $0)"}));
}

TEST_F(SubPlans, UnreferencedSelectInWithIsNotPlanned)
{
    std::string line = db_->run1([] {
        make_analysis_schema();
        PlannerInfo *root = root_of("WITH x AS (SELECT 1), y AS (SELECT 2) SELECT * FROM t");
        // Each WITH query adds one entry to cte_plan_ids, even when it gets no plan, so positions
        // keep matching the WITH list. The entry -1 stands for "no plan", and both x and y get it
        // because the main query reads only t.
        SS_process_ctes(root);
        return ints(root->cte_plan_ids) + " plans " + std::to_string(list_length(root->glob->subplans));
    });
    EXPECT_EQ(line, "(-1 -1) plans 0");
}

TEST_F(SubPlans, FinalizedPlansCarryTheirParameters)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        {
            /* a level-2 scan reading an outer value, with an init plan attached on top */
            PlannerInfo *root = root_of("SELECT 1");
            root->query_level = 2;
            Plan *scan = scan_plan(1, 100, 4);
            // The outer value is created first and gets parameter 0; the init plan's output then
            // gets 1. The expected sets depend on this order.
            Param *outer = replace_outer_var(root, makeVar(1, 1, INT4OID, -1, 0, 1));
            auto *init = (Param *) build_subplan(root, scan_plan(1, 1, 4), nullptr, SUBLINK_EXPR, nullptr, true, false);
            scan->qual = list_make2(outer, init);
            // The total must be read before finalizing, because attaching the init plan adds its
            // cost to this same node.
            double before = scan->total_cost;
            // Passing true hangs the level's init plans on this node and empties root->init_plans.
            // Parameter 1 is then set by the node itself, so it appears in allParam but not in
            // extParam, while parameter 0 still has to come from outside.
            SS_finalize_plan(root, scan, true);
            out.push_back("ext=" + members(scan->extParam) + " all=" + members(scan->allParam) +
                          " initplans=" + std::to_string(list_length(scan->initPlan)) +
                          " level=" + std::to_string(list_length(root->init_plans)) +
                          " cost grew=" + std::to_string(scan->total_cost > before));
        }
        {
            /* a parameter of this level that nothing sets */
            PlannerInfo *root = root_of("SELECT 1");
            Plan *scan = scan_plan(1, 100, 4);
            // generate_new_param only reserves a number. With no init plan and no outer level
            // supplying it, the reference in the qual is invalid and finalizing must refuse the
            // plan.
            scan->qual = list_make1(generate_new_param(root, INT4OID, -1, 0));
            // attempt turns the raised error into a string, so the body can go on and return both
            // results. XX000 is the SQLSTATE for an internal error.
            out.push_back(attempt([&] { SS_finalize_plan(root, scan, true); }));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"ext={0} all={0 1} initplans=1 level=0 cost grew=1",
                                               "XX000 plan should not reference subplan's variable / "}));
}

} // namespace
