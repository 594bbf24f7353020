// Plan creation for scans and the other non-join paths: target lists
// (physical or the relation's), quals in cost order, gating Results for
// pseudo-constant clauses, appends, results, materialisation and unique
// steps; sequential scans made here run through the executor.
#include "corvex.h"

#include "plan_fixture.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace planfix;

namespace {

// Each test does its planning inside the callback given to db_->run and brings back text lines,
// which the expectations after the call compare. Nodes and relations therefore stay inside the
// callback, and operator numbers that an expectation needs are sent out as a line of their own.
class PlanScans : public Template1Suite<PlanScans> {};

// Runs a plan over the range table of root's query and returns its rows.
std::vector<std::string> run_plan(PlannerInfo *root, Plan *plan)
{
    // The plan is wrapped in a hand-made statement so that it runs exactly as create_plan left it.
    // The range table has to be the one the plan was made over, because scans and Vars name their
    // table by its position in that list.
    PlannedStmt *stmt = makeNode(PlannedStmt);
    stmt->commandType = CommandType::Select;
    stmt->canSetTag = true;
    stmt->planTree = plan;
    stmt->rtable = root->parse->rtable;
    return run_select(stmt, {0});
}

// Puts one space between rows, so the row "6,60" between its two markers reads "startup 6,60
// shutdown", and a run without rows reads "startup shutdown".
std::string joined(const std::vector<std::string> &rows)
{
    std::string out;
    for (const std::string &r : rows)
        out += (out.empty() ? "" : " ") + r;
    return out;
}

} // namespace

// The expected order follows from the number of operators per clause: none for the constant, one
// for each cheap clause, two for the dear one. Clauses of equal cost must keep the order in which
// they were given.
TEST_F(PlanScans, QualsAreOrderedByCostStably)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        /* Costs per row: one operator, two operators, none. */
        Expr *cheap1 = op("=", col(1, 1), i4(1));
        Expr *cheap2 = op("=", col(1, 2), i4(2));
        // Evaluates + and then =, so it costs twice as much as either cheap clause. It stands
        // first in the mixed inputs, which means that an unsorted list would show up at once.
        Expr *dear = op("=", op("+", col(1, 1), col(1, 2)), i4(3));
        Expr *free_ = (Expr *) makeBoolConst(true, false);
        const std::vector<std::pair<std::vector<Expr *>, bool>> cases = {
            {{dear, cheap1, cheap2, free_}, false},
            {{dear, cheap1, cheap2, free_}, true}, /* as RestrictInfos */
            {{cheap2, cheap1}, false},
            {{dear}, false},
        };
        // Clauses are recognised by address, so this works because order_qual_clauses hands back
        // the nodes it was given. A copied clause would match no entry and drop out of the line.
        const std::vector<std::pair<Expr *, const char *>> names = {
            {cheap1, "cheap1"}, {cheap2, "cheap2"}, {dear, "dear"}, {free_, "free"}};
        for (const auto &[clauses, wrapped] : cases) {
            List *l = NIL;
            // The second case wraps the same clauses in RestrictInfos, the form a relation's
            // conditions have, and must give the same order as the bare expressions.
            for (Expr *c : clauses)
                l = lappend(l, wrapped ? (void *) rinfo(c) : (void *) c);
            std::string line;
            ListItem *lc;
            foreach (lc, order_qual_clauses(nullptr, l)) {
                auto *n = (Node *) lfirst(lc);
                // A wrapped clause comes back as its RestrictInfo, so the expression inside is
                // taken out before it is compared with the known addresses.
                Expr *e = IsA(n, RestrictInfo) ? ((RestrictInfo *) n)->clause : (Expr *) n;
                for (const auto &[c, name] : names)
                    if (c == e)
                        line += std::string(line.empty() ? "" : " ") + name;
            }
            out.push_back(line);
        }
        return out;
    });
    // The third line is the test of stability: cheap2 and cheap1 cost the same and were given in
    // that order, so sorting by cost must not swap them back into column order.
    EXPECT_EQ(lines, (std::vector<std::string>{"free cheap1 cheap2 dear", "free cheap1 cheap2 dear", "cheap2 cheap1",
                                               "dear"}));
}

TEST_F(PlanScans, SeqScanPlansRunThroughTheExecutor)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Oid t = make_int_table("t", {"a", "b"}, 8);
        // Makes the new table visible to the commands that follow in the same transaction;
        // root_over reads its catalog entries next.
        CommandCounterIncrement();
        PlannerInfo *root = root_over({t});
        RelOptInfo *rel = rel_of(root, 1);
        // The dearer condition is put first on purpose, so that finding a > 5 first in the plan
        // proves the sort and not just the order of this list.
        rel->baserestrictinfo = list_make2(rinfo(op("=", op("+", col(1, 1), col(1, 2)), i4(66))),
                                           rinfo(op(">", col(1, 1), i4(5))));
        // The rows and costs are arbitrary but distinct, so they can be recognised in the plan: 3
        // rows and 0 to 12.5. The width of 8 comes from the relation, where root_over counted two
        // columns of 4.
        Path *path = seqscan(rel, 3, 0, 12.5);
        Plan *plan = create_plan(root, path);
        /* The cheaper qual first; the table's own row form (nothing needs projecting). */
        out.push_back(shape(plan) + " " + costs(plan));
        out.push_back(node_text(plan->qual));
        out.push_back(node_text(plan->targetlist));
        out.push_back(joined(run_plan(root, plan)));

        /* A constant false condition: a gating Result; the scan does not test it. */
        root->hasPseudoConstantQuals = true;
        // The clause is added to the same relation list as the two ordinary ones. The scan must
        // therefore still report 2 quals, not 3, and the constant one must turn up in the Result
        // above it.
        rel->baserestrictinfo = lappend(rel->baserestrictinfo,
                                        rinfo(op("=", i4(1), i4(2)), true, true));
        // The same path is planned a second time. The relation's conditions are read when the plan
        // is created, so the clause added above takes effect without a new path.
        plan = create_plan(root, path);
        out.push_back(shape(plan) + " scan quals=" + std::to_string(list_length(plan->lefttree->qual)));
        out.push_back(node_text(((Result *) plan)->resconstantqual));
        out.push_back("rows: " + joined(run_plan(root, plan)));
        // The operator numbers are looked up in the backend and sent out as the last line, because
        // the checks below search the plan text for them.
        out.push_back(std::to_string(int4_op(">")) + " " + std::to_string(int4_op("=")));
        return out;
    });
    // Checked before the lines are indexed, since the operator numbers are read from lines[7]. On
    // a mismatch the last line received is printed.
    ASSERT_EQ(lines.size(), 8u) << lines.back();
    // Splits the last line at its space: for "521 96", gt becomes "521" and eq becomes "96".
    std::string gt = lines[7].substr(0, lines[7].find(' '));
    std::string eq = lines[7].substr(lines[7].find(' ') + 1);
    EXPECT_EQ(lines[0], "SEQSCAN rows=3 width=8 cost=0.0000..12.5000");
    /* a > 5 is cheaper than a + b = 66. */
    EXPECT_LT(lines[1].find(":opno " + gt), lines[1].find(":opno " + eq)) << lines[1];
    EXPECT_TRUE(contains(lines[2], ":resno 2"));
    // The one row that passes both conditions: 6 > 5 and 6 + 60 = 66.
    EXPECT_EQ(lines[3], "startup 6,60 shutdown");
    EXPECT_EQ(lines[4], "RESULT(SEQSCAN) scan quals=2");
    EXPECT_TRUE(contains(lines[5], ":opno " + eq));
    // With 1 = 2 as the gate no row comes out, although the scan below would still find 6,60.
    EXPECT_EQ(lines[6], "rows: startup shutdown");
}

// Counts target-list entries to tell the two forms apart: 3 means the table's own columns, 2 means
// the relation's shorter list. The cases share one relation, so a setting made for one case is put
// back before the next where it would interfere.
TEST_F(PlanScans, TargetListOfTheScan)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("t", 3)});
        RelOptInfo *rel = rel_of(root, 1);
        /* Only two columns are needed, but the table form needs no projection. */
        rel->reltargetlist = list_make2(col(1, 3), col(1, 1));
        out.push_back(std::to_string(list_length(create_plan(root, seqscan(rel))->targetlist)));
        /* A system column (ctid, -1) is not in the table form: the relation's list. */
        rel->attr_needed_rels[-1 - rel->min_attr] = bms_make_singleton(0);
        Plan *plan = create_plan(root, seqscan(rel));
        // The number of the first entry's column shows which list was used. The relation's list
        // was given as column 3 and then column 1, so "2 3" means two entries in that order, while
        // the table form would start with column 1.
        out.push_back(std::to_string(list_length(plan->targetlist)) + " " +
                      std::to_string(((Var *) ((TargetEntry *) linitial(plan->targetlist))->expr)->varattno));
        // The array starts at the lowest system column, so the slot of an attribute is its number
        // minus min_attr; if min_attr were -7, ctid would sit in slot 6. Clearing it returns the
        // relation to its plain state, so the next short list has another cause.
        rel->attr_needed_rels[-1 - rel->min_attr] = nullptr;
        /* An append relation's member is scanned for its parent's columns only. */
        rel->reloptkind = RelOptInfoKind::OtherMemberRel;
        out.push_back("member " + std::to_string(list_length(create_plan(root, seqscan(rel))->targetlist)));
        // Back to a base relation, otherwise the member rule alone would give 2 columns and the
        // place-holder case would prove nothing.
        rel->reloptkind = RelOptInfoKind::BaseRel;
        /* A place-holder evaluated here and needed above. */
        PlaceHolderInfo *phinfo = makeNode(PlaceHolderInfo);
        // The value is computed at relation 1 and needed at relation 2, which lies outside this
        // scan. The scan has to hand it upwards, so the table form no longer serves and the count
        // drops to 2.
        phinfo->ph_eval_at = bms_make_singleton(1);
        phinfo->ph_needed = bms_make_singleton(2);
        root->placeholder_list = list_make1(phinfo);
        out.push_back(std::to_string(list_length(create_plan(root, seqscan(rel))->targetlist)));
        /* Stored rows (a Material) carry only the needed columns. */
        root->placeholder_list = NIL;
        // The Material gets its own size and costs, different from those of the scan below, so the
        // output shows that they come from this path.
        auto *mat = path_of<MaterialPath>(T_MaterialPath, rel, T_Material, 100, 1, 200);
        mat->subpath = seqscan(rel);
        plan = create_plan(root, &mat->path);
        // The width is still 12, that is 4 for each of the three columns counted by root_over;
        // shortening the relation's target list above did not change it. The child's list is the
        // one that shrinks to 2.
        out.push_back(shape(plan) + " " + costs(plan) + " child tlist " +
                      std::to_string(list_length(plan->lefttree->targetlist)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"3", "2 3", "member 2", "2",
                                               "MATERIAL(SEQSCAN) rows=100 width=12 cost=1.0000..200.0000 child tlist 2"}));
}

// Relation 1 stands for the parent and relation 2 supplies the children. One append path is
// planned three times, with no child, with one and with two, as its subpath list grows.
TEST_F(PlanScans, AppendsAndResults)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("t", 2), int4_table("u", 2)});
        RelOptInfo *rel = rel_of(root, 1);
        // Size and costs are left at zero, so the figures printed for the Append further down can
        // only have come from its children.
        auto *app = path_of<AppendPath>(T_AppendPath, rel, T_Append, 0, 0, 0);
        /* Every child excluded: no rows, but the relation's columns. */
        Plan *plan = create_plan(root, &app->path);
        out.push_back(shape(plan) + " tlist " + std::to_string(list_length(plan->targetlist)) + " " +
                      node_text(((Result *) plan)->resconstantqual));
        app->subpaths = list_make1(seqscan(rel_of(root, 2), 10, 0, 5));
        // A single child still gets an Append above it; the node is not dropped.
        out.push_back(shape(create_plan(root, &app->path)));
        app->subpaths = lappend(app->subpaths, seqscan(rel_of(root, 2), 30, 1, 7));
        plan = create_plan(root, &app->path);
        // Rows and total costs are summed: 10 + 30 = 40 and 5 + 7 = 12. The startup cost is that
        // of the first child, 0, and not the 1 of the second.
        out.push_back(shape(plan) + " " + costs(plan));

        /* A Result path: the one-time condition in cost order, no target list yet. */
        auto *res = path_of<ResultPath>(T_ResultPath, rel, T_Result, 1, 0, 0.01);
        // The constant is given last, after a condition with two operators. Finding it at the head
        // of the Result's condition list shows that the list was sorted by cost.
        res->quals = list_make2(op("=", op("+", i4(1), i4(2)), i4(3)), makeBoolConst(true, false));
        plan = create_plan(root, &res->path);
        out.push_back(shape(plan) + " " + std::to_string(list_length(plan->targetlist)) + " " +
                      node_text(linitial((List *) ((Result *) plan)->resconstantqual)));
        return out;
    });
    ASSERT_EQ(lines.size(), 4u) << lines.back();
    EXPECT_TRUE(contains(lines[0], "RESULT tlist 2 ({CONST :consttype 16 "));
    EXPECT_TRUE(contains(lines[0], "[ 0 0 0 0 0 0 0 0 ]"));
    EXPECT_EQ(lines[1], "APPEND[SEQSCAN]");
    EXPECT_EQ(lines[2], "APPEND[SEQSCAN,SEQSCAN] rows=40 width=8 cost=0.0000..12.0000");
    EXPECT_TRUE(contains(lines[3], "RESULT 0 {CONST"));
}

// One unique path is planned again and again with its method, expressions or row estimate changed
// in between. Each case sets the fields in which it differs from the case before and inherits the
// rest.
TEST_F(PlanScans, UniqueSteps)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("t", 2)});
        RelOptInfo *rel = rel_of(root, 1);
        auto *up = path_of<UniquePath>(T_UniquePath, rel, T_Unique, 40, 5, 60);
        up->subpath = seqscan(rel);
        up->in_operators = list_make1_oid(int4_op("="));
        up->uniq_exprs = list_make1(col(1, 2));
        // With Noop the input already counts as unique, so the plan is the bare scan with no node
        // on top.
        up->umethod = UniquifyMethod::Noop;
        out.push_back(shape(create_plan(root, &up->path)));
        /* Hashing plain columns keeps the scan's table form. */
        up->umethod = UniquifyMethod::Hash;
        Plan *plan = create_plan(root, &up->path);
        Agg *agg = (Agg *) plan;
        // The group count is the path's row estimate, 40, and not the 100 rows of the scan below.
        // Grouping column 2 is the position of the second column in the scan's output.
        out.push_back(shape(plan) + " rows=" + std::to_string((int) plan->plan_rows) + " strategy=" +
                      std::to_string((int) agg->aggstrategy) + " col=" + std::to_string(agg->grpColIdx[0]) +
                      " groups=" + std::to_string(agg->numGroups) +
                      (agg->grpOperators[0] == int4_op("=") ? " eq" : " ?"));
        /* A computed expression needs a projection. */
        up->uniq_exprs = list_make1(op("+", col(1, 1), col(1, 2)));
        plan = create_plan(root, &up->path);
        // The sum is not among the two columns the scan delivers, so it is added behind them: the
        // child's list grows to 3 and the grouping column becomes 3.
        out.push_back(shape(plan) + " child tlist " + std::to_string(list_length(plan->lefttree->targetlist)) +
                      " col=" + std::to_string(((Agg *) plan)->grpColIdx[0]));
        /* Sorting: a Sort on the column's less-than, then Unique. */
        up->umethod = UniquifyMethod::Sort;
        // The plain column is put back, otherwise the sort would run on the sum left over from the
        // case above.
        up->uniq_exprs = list_make1(col(1, 2));
        plan = create_plan(root, &up->path);
        Sort *sort = (Sort *) plan->lefttree;
        // The path names just the equality operator. The sort needs an ordering, so the matching
        // less-than has to be found from it, and that is what "lt" confirms.
        out.push_back(shape(plan) + " rows=" + std::to_string((int) plan->plan_rows) + " sort col " +
                      std::to_string(sort->sortColIdx[0]) + (sort->sortOperators[0] == int4_lt() ? " lt" : " ?"));
        /* The group count of an absurd row estimate is capped, not wrapped. */
        up->umethod = UniquifyMethod::Hash;
        // 1e19 is above the largest 64-bit signed value, about 9.22e18, so a plain conversion
        // could not represent it.
        up->path.rows = 1e19;
        out.push_back("groups " + std::to_string(((Agg *) create_plan(root, &up->path))->numGroups));
        // The literal rounds up to 9223372036854775808, one more than the largest 64-bit value.
        // This is the edge of the cap: compared as doubles, estimate and limit are equal, so a
        // test for "greater than" alone would let it through.
        up->path.rows = 9223372036854775807.0; /* 2^63 as a double */
        out.push_back("groups " + std::to_string(((Agg *) create_plan(root, &up->path))->numGroups));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SEQSCAN",
                         "AGG(SEQSCAN) rows=40 strategy=2 col=2 groups=40 eq",
                         "AGG(SEQSCAN) child tlist 3 col=3",
                         "UNIQUE(SORT(SEQSCAN)) rows=40 sort col 2 lt",
                         "groups 9223372036854775807",
                         "groups 9223372036854775807",
                     }));
}
