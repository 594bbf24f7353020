// Plan node constructors: the cost rules of the appending, limiting,
// pass-through and result nodes, the arrays made from sort and distinct
// clauses, and which nodes can project.
#include "corvex.h"

#include "plan_fixture.h"
#include "optimizer/cost.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace planfix;

namespace {

// A bare plan node of the given size and costs (a stand-in input).
Plan *input(double rows, int width, double startup, double total)
{
    // A Result only serves as the carrier here: the constructors under test get the embedded Plan
    // and take the rows, width and costs set below as they stand.
    Result *r = makeNode(Result);
    r->plan.plan_rows = rows;
    r->plan.plan_width = width;
    r->plan.startup_cost = startup;
    r->plan.total_cost = total;
    // One column with resno 1. It carries no sort or group reference, so a test that passes sort
    // clauses has to set ressortgroupref itself.
    r->plan.targetlist = list_make1(makeTargetEntry((Expr *) col(1, 1), 1, nullptr, false));
    return &r->plan;
}

// Supplies db_; the tests build nodes inside db_->run and hand back only strings, which are
// compared outside it.
class PlanConstructors : public Template1Suite<PlanConstructors> {};

} // namespace

// Rows and total costs are summed, the startup cost is that of the first input, and the width is
// the mean weighted by rows. For 10x4 and 30x8 that is (40 + 240) / 40 = 7, with costs 1 and 11 +
// 32 = 43. With no rows the width is 0 instead of a division by zero, and the startup cost is
// still the first input's 3, although the second could start at 0.
TEST_F(PlanConstructors, AppendAddsRowsAndWeighsWidthsByRows)
{
    struct Case {
        const char *name;
        std::vector<std::vector<double>> inputs; // rows, width, startup, total
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"10x4 and 30x8", {{10, 4, 1, 11}, {30, 8, 2, 32}}, "rows=40 width=7 cost=1.0000..43.0000"},
        /* 4.5 rounds to the even neighbour. */
        {"half way", {{1, 4, 0, 1}, {1, 5, 0, 1}}, "rows=2 width=4 cost=0.0000..2.0000"},
        {"no rows", {{0, 4, 3, 5}, {0, 8, 0, 1}}, "rows=0 width=0 cost=3.0000..6.0000"},
        {"none", {}, "rows=0 width=0 cost=0.0000..0.0000"},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases) {
            // Stays NIL for the case without inputs, so make_append is also tried on an empty
            // list.
            List *subplans = NIL;
            for (const auto &in : c.inputs)
                subplans = lappend(subplans, input(in[0], (int) in[1], in[2], in[3]));
            Append *a = make_append(subplans, NIL);
            out.push_back(std::string(c.name) + ": " + costs(&a->plan));
        }
        return out;
    });
    // The case name is prefixed on both sides, so a mismatch shows which case failed.
    std::vector<std::string> expected;
    for (const Case &c : cases)
        expected.push_back(std::string(c.name) + ": " + c.expected);
    EXPECT_EQ(lines, expected);
}

// The run cost, total minus startup, is spread evenly over the input rows. The offset moves the
// startup cost along that line, and the count then cuts the total. With startup 20, total 120 and
// 10 of 100 rows skipped, startup becomes 20 + 100 * 10 / 100 = 30, while the total stays at 120
// because no count is given.
TEST_F(PlanConstructors, LimitInterpolatesCostsOverTheRowsSkippedAndReturned)
{
    struct Case {
        double rows;
        double startup;
        double total;
        // For both offset and count, a positive value is an estimate in rows, 0 means there is
        // none and a negative value means it is unknown.
        int64 offset;
        int64 count;
        const char *expected;
    };
    const std::vector<Case> cases = {
        /* 10 % of the way for the offset, then 5/90 of what remains. */
        {100, 0, 100, 10, 5, "rows=5 width=4 cost=10.0000..15.0000"},
        {100, 20, 120, 10, 0, "rows=90 width=4 cost=30.0000..120.0000"},
        /* An unknown count or offset is a tenth of the input. */
        {1000, 0, 1000, 0, -1, "rows=100 width=4 cost=0.0000..100.0000"},
        {1000, 0, 1000, -1, 0, "rows=900 width=4 cost=100.0000..1000.0000"},
        /* An offset of all the rows (or more) leaves one row at the end of the run. */
        {100, 0, 100, 100, 0, "rows=1 width=4 cost=100.0000..100.0000"},
        {100, 0, 100, 101, 0, "rows=1 width=4 cost=100.0000..100.0000"},
        {100, 0, 100, 99, 0, "rows=1 width=4 cost=99.0000..100.0000"},
        /* A count above the rows changes nothing. */
        {100, 0, 100, 0, 100, "rows=100 width=4 cost=0.0000..100.0000"},
        {100, 0, 100, 0, 101, "rows=100 width=4 cost=0.0000..100.0000"},
        {100, 0, 100, 0, 99, "rows=99 width=4 cost=0.0000..99.0000"},
        /* No estimate: the input's costs. */
        {100, 5, 100, 0, 0, "rows=100 width=4 cost=5.0000..100.0000"},
        /* An empty input is not divided by. */
        {0, 5, 10, 3, 3, "rows=1 width=4 cost=5.0000..10.0000"},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases) {
            Plan *child = input(c.rows, 4, c.startup, c.total);
            Limit *l = make_limit(child, nullptr, nullptr, c.offset, c.count);
            // Pointers are compared, not contents: the limit must share its child's target list
            // and have the child as its left input. Otherwise the suffix makes the line differ
            // from the expected one.
            std::string passes = l->plan.targetlist == child->targetlist && l->plan.lefttree == child ? "" : " (not passed through)";
            out.push_back(costs(&l->plan) + passes);
        }
        return out;
    });
    std::vector<std::string> expected;
    for (const Case &c : cases)
        expected.push_back(c.expected);
    EXPECT_EQ(lines, expected);
}

// All nodes but the childless results and ModifyTable sit on the same child of 100 rows, width 8
// and cost 2..50, so each expected line can be read as a difference from those figures.
TEST_F(PlanConstructors, PassThroughAndResultCosts)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Plan *child = input(100, 8, 2, 50);
        // The hash table needs all the input before it can be probed, so startup and total both
        // equal the child's total of 50.
        out.push_back("hash " + costs(&make_hash(child, InvalidOid, 0, false, InvalidOid, -1)->plan));
        // The constructor fills in no estimates, hence the zeros expected; a caller that needs
        // costs must set them.
        out.push_back("material " + costs(&make_material(child)->plan));
        // Locking adds 0.01 per row: 50 + 100 * 0.01 = 51.
        out.push_back("lockrows " + costs(&make_lockrows(child, NIL, 0)->plan));

        /* One comparison per column and input row. */
        TargetEntry *tle = (TargetEntry *) linitial(child->targetlist);
        // This links the child's column to the clause below, which refers to it by the same
        // number. It must be set before make_unique and make_setop, which look the column up by
        // it.
        tle->ressortgroupref = 1;
        SortGroupClause *sgc = makeNode(SortGroupClause);
        sgc->tleSortGroupRef = 1;
        sgc->eqop = int4_op("=");
        sgc->sortop = int4_lt();
        // 100 rows times one column at 0.0025 per comparison adds 0.25 to the total. The operator
        // kept must be the clause's equality operator, not its sort operator.
        Unique *u = make_unique(child, list_make1(sgc));
        out.push_back("unique " + costs(&u->plan) + " cols=" + std::to_string(u->uniqColIdx[0]) +
                      (u->uniqOperators[0] == sgc->eqop ? " eqop" : " other op"));
        // The group estimate 10 and the output rows 7 differ on purpose, so that swapping them
        // would show; the cost again grows by 0.25.
        SetOp *s = make_setop(SetOpCommand::Except, SetOpMethod::Hashed, child, list_make1(sgc), 2, 0, 10, 7);
        out.push_back("setop " + costs(&s->plan) + " groups=" + std::to_string(s->numGroups));

        /* Without a child: one row; a one-time condition is paid once, up front. */
        out.push_back("result " + costs(&make_result(nullptr, NIL, nullptr, nullptr)->plan));
        // One operator, thus 0.0025 per evaluation. The same list is used again below as the
        // HAVING qual.
        Node *cond = (Node *) list_make1(op("=", col(1, 1), i4(1)));
        out.push_back("result with condition " + costs(&make_result(nullptr, NIL, cond, nullptr)->plan));
        // With a child, the expected rows and costs are exactly the child's; the condition adds
        // nothing.
        out.push_back("result over child " + costs(&make_result(nullptr, NIL, cond, child)->plan));

        /* Plain aggregation gives one row, grouping one per group; a HAVING qual is paid per output row. */
        Agg *plain = make_agg(nullptr, NIL, NIL, AggregateStrategy::Plain, nullptr, 0, nullptr, nullptr, 0, child);
        out.push_back("plain agg rows=" + std::to_string((int) plain->plan.plan_rows));
        // Built without a qual, as the baseline for the next node, which differs only in having
        // one.
        Agg *hashed = make_agg(nullptr, NIL, NIL, AggregateStrategy::Hashed, nullptr, 1, nullptr, nullptr, 40, child);
        Agg *having = make_agg(nullptr, NIL, (List *) cond, AggregateStrategy::Hashed, nullptr, 1, nullptr, nullptr, 40,
                               child);
        char buf[96];
        // Only the differences are printed, so the cost of the aggregation itself does not matter:
        // 40 groups * 0.0025 = 0.1 on the total and nothing on the startup.
        snprintf(buf, sizeof(buf), "hashed agg rows=%d having adds %.4f..%.4f", (int) hashed->plan.plan_rows,
                 having->plan.startup_cost - hashed->plan.startup_cost, having->plan.total_cost - hashed->plan.total_cost);
        out.push_back(buf);
        // The 12 is the group estimate and becomes the row count, whatever the child's 100 rows.
        Group *group = make_group(nullptr, NIL, NIL, 1, nullptr, nullptr, 12, child);
        out.push_back("group rows=" + std::to_string((int) group->plan.plan_rows) +
                      (group->plan.lefttree == child ? " over child" : " ?"));

        /* The rows come back only through RETURNING. */
        ModifyTable *m = make_modifytable(CommandType::Update, true, list_make2_int(1, 2),
                                          list_make2(input(10, 4, 1, 11), input(30, 8, 2, 32)),
                                          list_make2(list_make1(tle), list_make1(tle)), NIL, 0);
        // The two inputs add up as they do under an Append: 40 rows, width 7, cost 1..43. The
        // node's own target list is still empty and its index still -1 when the constructor
        // returns.
        out.push_back("modifytable " + costs(&m->plan) + " tlist=" + std::to_string(list_length(m->plan.targetlist)) +
                      " index=" + std::to_string(m->resultRelIndex));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "hash rows=100 width=8 cost=50.0000..50.0000",
                         "material rows=0 width=0 cost=0.0000..0.0000",
                         "lockrows rows=100 width=8 cost=2.0000..51.0000",
                         "unique rows=100 width=8 cost=2.0000..50.2500 cols=1 eqop",
                         "setop rows=7 width=8 cost=2.0000..50.2500 groups=10",
                         "result rows=1 width=0 cost=0.0000..0.0100",
                         "result with condition rows=1 width=0 cost=0.0025..0.0125",
                         "result over child rows=100 width=8 cost=2.0000..50.0000",
                         "plain agg rows=1",
                         /* One operator per row, 40 rows. */
                         "hashed agg rows=40 having adds 0.0000..0.1000",
                         "group rows=12 over child",
                         "modifytable rows=40 width=7 cost=1.0000..43.0000 tlist=0 index=-1",
                     }));
}

// Clauses name a column by reference number, not by position, so the lookup has to go through the
// target list. Column 3 carries reference 1 and column 1 reference 2; sorting by references 1 and
// 2 must therefore give columns 3,1.
TEST_F(PlanConstructors, SortColumnsFromSortAndGroupClauses)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("t", 3)});
        Plan *child = input(100, 12, 0, 10);
        // Replaces the single column from input() with three, so that reference numbers and column
        // positions can differ.
        child->targetlist = NIL;
        for (int16 a = 1; a <= 3; a++)
            child->targetlist = lappend(child->targetlist, makeTargetEntry((Expr *) col(1, a), a, nullptr, false));
        ((TargetEntry *) list_nth(child->targetlist, 2))->ressortgroupref = 1;
        ((TargetEntry *) linitial(child->targetlist))->ressortgroupref = 2;
        SortGroupClause *by3 = makeNode(SortGroupClause);
        by3->tleSortGroupRef = 1;
        by3->sortop = int4_lt();
        by3->nulls_first = true;
        // nulls_first is left at false, the value makeNode gives it, so the two keys differ in
        // null order as well as in operator.
        SortGroupClause *by1 = makeNode(SortGroupClause);
        by1->tleSortGroupRef = 2;
        by1->sortop = int4_op(">");
        Sort *s = make_sort_from_sortclauses(root, list_make2(by3, by1), child);
        out.push_back(std::to_string(s->numCols) + " " + std::to_string(s->sortColIdx[0]) + "," +
                      std::to_string(s->sortColIdx[1]) + (s->sortOperators[0] == int4_lt() ? " lt" : " ?") +
                      (s->sortOperators[1] == int4_op(">") ? ",gt" : ",?") + (s->nullsFirst[0] ? " first" : " last") +
                      (s->nullsFirst[1] ? ",first" : ",last"));
        // A sort reads its whole input before it returns a row, so its startup cost must exceed
        // the child's total of 10.
        out.push_back(s->plan.startup_cost > child->total_cost ? "sort paid before the first row" : "sort not costed");
        // Here the column comes from this array and not from the clause's reference: reference 2
        // belongs to column 1, yet the sort must use column 2.
        int16 grpcols[] = {2};
        Sort *g = make_sort_from_groupcols(root, list_make1(by1), grpcols, child);
        out.push_back("group " + std::to_string(g->numCols) + " " + std::to_string(g->sortColIdx[0]));
        // No target entry carries reference 9, so the lookup must raise an error; attempt turns it
        // into the text compared below.
        out.push_back(attempt([&] { SortGroupClause *missing = makeNode(SortGroupClause);
            missing->tleSortGroupRef = 9;
            (void) make_unique(child, list_make1(missing)); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"2 3,1 lt,gt first,last", "sort paid before the first row", "group 1 2",
                                               "XX000 ORDER/GROUP BY expression not found in targetlist / "}));
}

TEST_F(PlanConstructors, OnlyRowReturningNodesCannotProject)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The nodes are empty, without target list or child, so the answer can depend only on the
        // node type. Results are compared by position; a type added here needs its line at the
        // same place in the expected list.
        const std::vector<std::pair<const char *, Node *>> nodes = {
            {"ModifyTable", (Node *) makeNode(ModifyTable)}, {"Append", (Node *) makeNode(Append)},
            {"MergeAppend", (Node *) makeNode(MergeAppend)}, {"RecursiveUnion", (Node *) makeNode(RecursiveUnion)},
            {"Material", (Node *) makeNode(Material)},       {"Sort", (Node *) makeNode(Sort)},
            {"Unique", (Node *) makeNode(Unique)},           {"Hash", (Node *) makeNode(Hash)},
            {"SetOp", (Node *) makeNode(SetOp)},             {"LockRows", (Node *) makeNode(LockRows)},
            {"Limit", (Node *) makeNode(Limit)},             {"SeqScan", (Node *) makeNode(SeqScan)},
            {"Result", (Node *) makeNode(Result)},           {"NestLoop", (Node *) makeNode(NestLoop)},
            {"Agg", (Node *) makeNode(Agg)},
        };
        for (const auto &[name, node] : nodes)
            out.push_back(std::string(name) + (is_projection_capable_plan((Plan *) node) ? " projects" : " does not"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ModifyTable does not", "Append does not", "MergeAppend does not", "RecursiveUnion does not",
                         "Material does not", "Sort does not", "Unique does not", "Hash does not", "SetOp does not",
                         "LockRows does not", "Limit does not", "SeqScan projects", "Result projects",
                         "NestLoop projects", "Agg projects",
                     }));
}
