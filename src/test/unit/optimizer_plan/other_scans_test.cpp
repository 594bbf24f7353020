// Plan creation for the scans of sub-queries, functions, VALUES lists, WITH
// queries, work tables and row identifiers, with the failures of finding a
// WITH query's plan.
#include "corvex.h"

#include "plan_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace planfix;

namespace {

// Plans scans whose rows do not come from an ordinary table scan: sub-queries, functions, VALUES
// lists, WITH queries, work tables and row identifiers. For most of them entry makes a range-table
// entry and root_of builds a planner level around it, while the row identifier test uses a real
// table. The WITH test moves one root step by step from failing to working states and back, so
// each result depends on the changes made before it. plan_or_error turns success and failure alike
// into text that can be compared.
class PlanOtherScans : public Template1Suite<PlanOtherScans> {};

// A range-table entry of the kind with two int4 columns named x and y.
RangeTblEntry *entry(RangeEntryKind kind)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = kind;
    // The column names matter for function scans, which report one name for each of them.
    rte->eref = makeAlias("e", list_make2(makeString(pstrdup("x")), makeString(pstrdup("y"))));
    return rte;
}

// A level whose range table holds the one entry, with its relation built.
PlannerInfo *root_of(RangeTblEntry *rte)
{
    PlannerInfo *root = planner_over({});
    // The range table has to be in place before the relation arrays are set up from it, and those
    // arrays before relation 1 is built.
    root->parse->rtable = list_make1(rte);
    setup_simple_rel_arrays(root);
    RelOptInfo *rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
    rel->reltargetlist = list_make2(col(1, 1), col(1, 2));
    rel->width = 8;
    /* A whole-row reference: the relation's own target list, not a table form. */
    rel->attr_needed_rels[0 - rel->min_attr] = bms_make_singleton(0);
    return root;
}

std::string plan_or_error(PlannerInfo *root, Path *path)
{
    std::string out;
    // The text is written only if planning gets to the end. On an error it stays empty and the
    // error text is returned instead.
    std::string err = attempt([&] {
        Plan *plan = create_plan(root, path);
        out = shape(plan) + " " + costs(plan);
    });
    return err == "ok" ? out : err;
}

} // namespace

TEST_F(PlanOtherScans, SubqueryFunctionAndValuesScans)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        /* A sub-query's scan costs are the path's, not the constructor's. */
        PlannerInfo *root = root_of(entry(RE_SUBQUERY));
        RelOptInfo *rel = rel_of(root, 1);
        Result *sub = make_result(root, NIL, nullptr, nullptr);
        // The scan takes its sub-plan from the relation, so it has to be set before planning; the
        // pointer comparison shows that this very node is used and not a copy.
        rel->subplan = &sub->plan;
        Path *p = path_of<Path>(T_Path, rel, T_SubqueryScan, 7, 1, 3);
        Plan *plan = create_plan(root, p);
        out.push_back(shape(plan) + " " + costs(plan) + (((SubqueryScan *) plan)->subplan == &sub->plan ? " subplan" : " ?"));

        RangeTblEntry *fn = entry(RE_FUNCTION);
        // The expression is only carried into the plan and never run, so a constant is enough.
        fn->funcexpr = (Node *) i4(1);
        fn->funccoltypes = list_make2_oid(INT4OID, INT4OID);
        root = root_of(fn);
        plan = create_plan(root, path_of<Path>(T_Path, rel_of(root, 1), T_FunctionScan, 1000, 0, 10));
        out.push_back(shape(plan) + " cols " + std::to_string(list_length(((FunctionScan *) plan)->funccolnames)) +
                      " types " + std::to_string(list_length(((FunctionScan *) plan)->funccoltypes)));

        RangeTblEntry *values = entry(RE_VALUES);
        // Three rows of two values each; the expected 3 counts rows, not values.
        values->values_lists = list_make3(list_make2(i4(1), i4(2)), list_make2(i4(3), i4(4)), list_make2(i4(5), i4(6)));
        root = root_of(values);
        plan = create_plan(root, path_of<Path>(T_Path, rel_of(root, 1), T_ValuesScan, 3, 0, 0.03));
        out.push_back(shape(plan) + " lists " + std::to_string(list_length(((ValuesScan *) plan)->values_lists)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"SUBQUERYSCAN rows=7 width=8 cost=1.0000..3.0000 subplan",
                                               "FUNCTIONSCAN cols 2 types 2", "VALUESSCAN lists 3"}));
}

TEST_F(PlanOtherScans, WithQueriesAndWorkTables)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        RangeTblEntry *cte = entry(RE_CTE);
        cte->ctename = pstrdup("w");
        PlannerInfo *root = root_of(cte);
        Path *p = path_of<Path>(T_Path, rel_of(root, 1), T_CteScan, 10, 0, 1);
        CommonTableExpr *w = makeNode(CommonTableExpr);
        w->ctename = pstrdup("w");
        CommonTableExpr *other = makeNode(CommonTableExpr);
        other->ctename = pstrdup("v");
        // The query w is second in the list, so its plan number has to be the second entry of
        // cte_plan_ids.
        root->parse->cteList = list_make2(other, w);
        /* Still being planned: no plan number at its position yet. */
        root->cte_plan_ids = list_make1_int(2);
        out.push_back(plan_or_error(root, p));
        // Now w has plan number 3, but no init plan with that number exists yet, so the same error
        // comes from a later step.
        root->cte_plan_ids = list_make2_int(2, 3);
        out.push_back(plan_or_error(root, p));
        SubPlan *sp = makeNode(SubPlan);
        sp->plan_id = 3;
        // The scan reads its result through the init plan's first parameter, hence param 7.
        sp->setParam = list_make1_int(7);
        root->init_plans = list_make1(sp);
        Plan *plan = create_plan(root, p);
        out.push_back(shape(plan) + " plan " + std::to_string(((CteScan *) plan)->ctePlanId) + " param " +
                      std::to_string(((CteScan *) plan)->cteParam));
        // Removes w from the list, so the search by name fails before any plan number is looked
        // at.
        root->parse->cteList = list_make1(other);
        out.push_back(plan_or_error(root, p));
        // Points to the WITH list of an enclosing query, but this root has no parent level.
        cte->ctelevelsup = 1;
        out.push_back(plan_or_error(root, p));

        /* The work table of a recursive query, planned one level below the WITH list's owner. */
        cte->self_reference = true;
        // A work table belongs to a level above the reference, so a distance of 0 is refused.
        cte->ctelevelsup = 0;
        p->pathtype = T_WorkTableScan;
        out.push_back(plan_or_error(root, p));
        cte->ctelevelsup = 1;
        // A negative number means that no work table parameter has been assigned.
        root->wt_param_id = -1;
        out.push_back(plan_or_error(root, p));
        root->wt_param_id = 4;
        plan = create_plan(root, p);
        out.push_back(shape(plan) + " param " + std::to_string(((WorkTableScan *) plan)->wtParam));
        // One level further than before would need a parent of this root, and there is none.
        cte->ctelevelsup = 2;
        out.push_back(plan_or_error(root, p));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "XX000 could not find plan for CTE \"w\" / ",
                         "XX000 could not find plan for CTE \"w\" / ",
                         "CTESCAN plan 3 param 7",
                         "XX000 could not find CTE \"w\" / ",
                         "XX000 bad levelsup for CTE \"w\" / ",
                         "XX000 bad levelsup for CTE \"w\" / ",
                         "XX000 could not find param ID for CTE \"w\" / ",
                         "WORKTABLESCAN param 4",
                         "XX000 bad levelsup for CTE \"w\" / ",
                     }));
}

TEST_F(PlanOtherScans, TidScansDropTheConditionsTheyEnforce)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("t", 2)});
        RelOptInfo *rel = rel_of(root, 1);
        Expr *q1 = op("=", col(1, 1), i4(1));
        Expr *q2 = op("=", col(1, 1), i4(2));
        auto *tp = path_of<TidPath>(T_TidPath, rel, T_TidScan, 2, 0, 1);
        for (bool two : {false, true}) {
            tp->tidquals = two ? list_make2(q1, q2) : list_make1(q1);
            // Several row identifier conditions are alternatives, so together they enforce q1 OR
            // q2; a single one enforces just itself. That restriction is dropped in both rounds,
            // and c2 > 0 is the one qual left.
            Expr *enforced = two ? make_orclause(list_make2(q1, q2)) : q1;
            rel->baserestrictinfo = list_make2(rinfo(enforced), rinfo(op(">", col(1, 2), i4(0))));
            auto *scan = (TidScan *) create_plan(root, &tp->path);
            out.push_back(shape(&scan->scan.plan) + " tidquals " + std::to_string(list_length(scan->tidquals)) +
                          " qual " + std::to_string(list_length(scan->scan.plan.qual)));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"TIDSCAN tidquals 1 qual 1", "TIDSCAN tidquals 2 qual 1"}));
}
