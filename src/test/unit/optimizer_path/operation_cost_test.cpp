// Costs of the operations above scans: sorts (in memory, bounded, external),
// aggregation, materialisation, merge append, re-scans, the three join
// methods and sub-plans. Hand-built paths with the default cost parameters;
// clause costs and selectivities are pre-filled in the RestrictInfos, so
// that only window functions (their costs come from qx_proc) need a
// template1 backend.
#include "corvex.h"

#include "executor/nodeHash.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "support/template1_backend.h"
#include "test_support.h"
#include "catalog/qx_oids.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/tuplesort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Dividing the natural logarithm by a rounded ln 2 can differ from std::log2 in the last bits, so
// the expected costs go through this helper.
double log2_of(double x)
{
    return log(x) / 0.693147180559945;
}

// Work memory of kb for one scope.
class WorkMem {
  public:
    // Saves the global work_mem before changing it. The destructor puts it back even when a failed
    // ASSERT leaves the test early, and nested objects unwind in the right order.
    explicit WorkMem(int kb) : saved_(work_mem) { work_mem = kb; }
    ~WorkMem() { work_mem = saved_; }

  private:
    int saved_;
};

// Changes a planner switch for one scope. It keeps a reference, so the setting must outlive the
// object.
class BoolSetting {
  public:
    BoolSetting(bool &setting, bool value) : setting_(setting), saved_(setting) { setting_ = value; }
    ~BoolSetting() { setting_ = saved_; }

  private:
    bool &setting_;
    bool saved_;
};

// Stricter than ==, which would accept 0.0 and -0.0 as equal. The aggregate test below needs the
// two results to agree in every bit.
bool bit_identical(double a, double b)
{
    return memcmp(&a, &b, sizeof(double)) == 0;
}

TEST(CostSort, FewerThanTwoRowsAreChargedAsTwo)
{
    Path two{};
    // The arguments after the keys are input cost, row count, row width, extra cost per
    // comparison, sort memory in kB and row limit, where -1 means no limit.
    cost_sort(&two, nullptr, NIL, 0.0, 2, 4, 0.0, 1024, -1);
    // Two comparisons of 2 x cpu_operator_cost on LOG2(2) = 1, then one cpu_operator_cost per row.
    EXPECT_DOUBLE_EQ(two.startup_cost, 2 * cpu_operator_cost * 2 * 1.0);
    EXPECT_DOUBLE_EQ(two.total_cost, two.startup_cost + cpu_operator_cost * 2);
    // The logarithm of 1 is 0 and that of 0 is not finite, so the cost code must raise small
    // counts to 2 before using them.
    for (double rows : {0.0, 1.0}) {
        Path p{};
        cost_sort(&p, nullptr, NIL, 0.0, rows, 4, 0.0, 1024, -1);
        EXPECT_EQ(p.startup_cost, two.startup_cost) << rows;
        EXPECT_EQ(p.total_cost, two.total_cost) << rows;
        // Only the cost is computed on the raised count. The path still reports its own 0 or 1
        // rows.
        EXPECT_EQ(p.rows, rows);
    }
}

TEST(CostSort, BoundedSortIsAHeapSortOnTwiceTheLimit)
{
    const double cmp = 2 * cpu_operator_cost;
    struct Case {
        double limit;
        double log_term; // LOG2 the start-up is charged on, for 1000 rows
    };
    // A bound only pays when the input is more than twice the output.
    const std::vector<Case> cases = {
        {10, log2_of(20)},
        {499, log2_of(998)},
        {500, log2_of(1000)},
        {999, log2_of(1000)},
        {1000, log2_of(1000)},
        {-1, log2_of(1000)},
        {0, log2_of(1000)},
    };
    for (const Case &c : cases) {
        Path p{};
        // The input cost of 5 appears whole in the start-up cost, since a sort has to read all its
        // input before it can return a row.
        cost_sort(&p, nullptr, NIL, 5.0, 1000, 4, 0.0, 1024, c.limit);
        EXPECT_DOUBLE_EQ(p.startup_cost, 5.0 + cmp * 1000 * c.log_term) << c.limit;
        EXPECT_DOUBLE_EQ(p.total_cost, p.startup_cost + cpu_operator_cost * 1000) << c.limit;
        EXPECT_EQ(p.rows, 1000) << c.limit;
    }

    // The output fits in memory but the input does not: still a bounded heap sort.
    Path big{};
    double tuples = 1.5 * 1024 * 1024 / 32; // 1.5 MB of 8-byte rows (32 bytes each stored)
    // The input is 49152 rows, fewer than twice the limit of 30000, so the row rule alone would
    // not choose the bounded sort. It is chosen because 1.5 MB exceeds the 1 MB of memory while
    // 30000 rows of 32 bytes fit.
    cost_sort(&big, nullptr, NIL, 0.0, tuples, 8, 0.0, 1024, 30000);
    EXPECT_DOUBLE_EQ(big.startup_cost, cmp * tuples * log2_of(60000));
}

TEST(CostSort, ExternalSortMergePasses)
{
    const double cmp = 2 * cpu_operator_cost;
    // Tape input and output is charged as three quarters sequential and one quarter random page
    // access.
    const double page_cost = 0.75 * seq_page_cost + 0.25 * random_page_cost;
    const double mb = 1024.0 * 1024.0;
    struct Case {
        const char *what;
        double input_bytes;
        double passes;
    };
    // Runs are half the input over the memory; the merge order of 1 MB is 6.
    const std::vector<Case> cases = {
        {"40 MB: 20 runs, two passes", 40 * mb, 2},
        {"12 MB: 6 runs, one pass", 12 * mb, 1},
        {"one row more than 6 runs: two passes", 12 * mb + 32, 2},
        {"71 MB: 35.5 runs, two passes", 71 * mb, 2},
        {"73 MB: 36.5 runs, three passes", 73 * mb, 3},
    };
    for (const Case &c : cases) {
        double tuples = c.input_bytes / 32; // width 8: 32 bytes a row
        Path p{};
        cost_sort(&p, nullptr, NIL, 0.0, tuples, 8, 0.0, 1024, -1);
        // 40 MB fill 5120 pages of 8192 bytes. Each pass writes and reads every page, so two
        // passes make 2 x 5120 x 2 = 20480 page accesses on top of the comparisons.
        double pages = ceil(c.input_bytes / 8192);
        double expected = cmp * tuples * log2_of(tuples) + 2 * pages * c.passes * page_cost;
        EXPECT_DOUBLE_EQ(p.startup_cost, expected) << c.what;
    }

    // Exactly the memory is an in-memory sort; one row more goes to tape.
    double fit = 1 * mb / 32;
    Path in_memory{};
    // 32768 rows of 32 bytes are exactly 1 MB. The limit is inclusive, so no page cost may show up
    // here.
    cost_sort(&in_memory, nullptr, NIL, 0.0, fit, 8, 0.0, 1024, -1);
    EXPECT_DOUBLE_EQ(in_memory.startup_cost, cmp * fit * log2_of(fit));
    Path spilled{};
    cost_sort(&spilled, nullptr, NIL, 0.0, fit + 1, 8, 0.0, 1024, -1);
    // Only the direction is checked: any page cost at all lifts the result above the pure
    // comparison cost.
    EXPECT_GT(spilled.startup_cost, cmp * (fit + 1) * log2_of(fit + 1));
}

TEST(CostSort, SwitchedOffAndExtraComparisonCost)
{
    Path on{};
    cost_sort(&on, nullptr, NIL, 0.0, 100, 4, 0.01, 1024, -1);
    // The extra 0.01 is added to the two operator costs of each comparison and is therefore
    // multiplied by the rows and the logarithm as well.
    EXPECT_DOUBLE_EQ(on.startup_cost, (0.01 + 2 * cpu_operator_cost) * 100 * log2_of(100));
    // The switch stays off until the end of the test, so the enabled cost has to be computed
    // before this line.
    BoolSetting off(enable_sort, false);
    Path disabled{};
    cost_sort(&disabled, nullptr, NIL, 0.0, 100, 4, 0.01, 1024, -1);
    // Switching sorts off adds a penalty and does not forbid them, so a query that cannot avoid a
    // sort still gets a plan.
    EXPECT_DOUBLE_EQ(disabled.startup_cost, on.startup_cost + disable_cost);
}

TEST(TuplesortMergeOrder, SixAtLeastThenOnePerMergeBuffer)
{
    // For 1 MB, (1048576 - 24576) / 286720 is about 3.6, which the minimum of 6 replaces. Zero
    // memory ends at the same minimum.
    EXPECT_EQ(tuplesort_merge_order(1024 * 1024), 6);
    EXPECT_EQ(tuplesort_merge_order(0), 6);
    // A fixed 24576 bytes come off first and each input takes 286720 more, so this amount gives
    // exactly 7. One byte less rounds down to 6.
    EXPECT_EQ(tuplesort_merge_order(7 * 286720 + 24576), 7);
    EXPECT_EQ(tuplesort_merge_order(7 * 286720 + 24576 - 1), 6);
    // The quotient is far beyond a 32-bit integer here, so it has to be capped before the
    // conversion.
    EXPECT_EQ(tuplesort_merge_order(int64(1) << 62), INT32_MAX);
}

// When both estimates are equal the planner's choice should not hang on rounding. Floating-point
// sums depend on the order of addition, so both strategies have to add the same terms in the same
// order.
TEST(CostAgg, SortedAndHashedOfEqualEstimatesAreBitIdentical)
{
    AggCostTotals agg{};
    // Values such as 0.1, 1/3 and 0.7 have no exact binary form, so a different order of addition
    // is likely to show in the last bits.
    agg.transCost.startup = 0.1;
    agg.transCost.per_tuple = 1.0 / 3.0;
    agg.finalCost = 0.7;
    for (double tuples : {1.0, 3.0, 1234567.0, 1e9 / 7}) {
        Path sorted{};
        Path hashed{};
        // Equal estimates: the sorted input costs what the hashed one does, and starts at its total.
        double input_total = 1.0 / 7.0 * tuples;
        // After the strategy and the aggregate costs come the number of grouping columns, the
        // number of groups, the input's start-up and total cost and the input rows.
        cost_agg(&sorted, nullptr, AggregateStrategy::Sorted, &agg, 3, tuples / 9, input_total, input_total,
                 tuples);
        cost_agg(&hashed, nullptr, AggregateStrategy::Hashed, &agg, 3, tuples / 9, input_total, input_total,
                 tuples);
        EXPECT_TRUE(bit_identical(sorted.total_cost, hashed.total_cost)) << tuples;
        EXPECT_EQ(sorted.rows, hashed.rows);
    }
}

TEST(CostAgg, Strategies)
{
    AggCostTotals agg{};
    agg.transCost.startup = 1;
    agg.transCost.per_tuple = 0.5;
    agg.finalCost = 2;
    Path plain{};
    cost_agg(&plain, nullptr, AggregateStrategy::Plain, &agg, 0, 1, 10, 100, 1000);
    // All 1000 rows are read before the single result exists: 100 + 1 + 500 + 2 = 603. Only the
    // emission of one row is left for the run cost.
    EXPECT_DOUBLE_EQ(plain.startup_cost, 100 + 1 + 0.5 * 1000 + 2);
    EXPECT_DOUBLE_EQ(plain.total_cost, plain.startup_cost + cpu_tuple_cost);
    EXPECT_EQ(plain.rows, 1);

    Path sorted{};
    cost_agg(&sorted, nullptr, AggregateStrategy::Sorted, &agg, 2, 50, 10, 100, 1000);
    // With sorted input the first group is complete early, so the start-up cost is just that of
    // the input, 10.
    EXPECT_DOUBLE_EQ(sorted.startup_cost, 10);
    EXPECT_DOUBLE_EQ(sorted.total_cost, 100 + 1 + 500 + cpu_operator_cost * 2 * 1000 + 2 * 50 + cpu_tuple_cost * 50);
    EXPECT_EQ(sorted.rows, 50);

    Path hashed{};
    cost_agg(&hashed, nullptr, AggregateStrategy::Hashed, &agg, 2, 50, 10, 100, 1000);
    // Any later row may still belong to any group, so the hash table must take in the whole input
    // first. Finishing the 50 groups, 2 each, is charged after the start-up.
    EXPECT_DOUBLE_EQ(hashed.startup_cost, 100 + 1 + 500 + cpu_operator_cost * 2 * 1000);
    EXPECT_DOUBLE_EQ(hashed.total_cost, hashed.startup_cost + 2 * 50 + cpu_tuple_cost * 50);

    // No aggregates: all zero; hashed aggregation ignores enable_hashagg here.
    BoolSetting off(enable_hashagg, false);
    Path bare{};
    // A null aggregate cost counts as zero. If the switch had an effect here, disable_cost would
    // be part of the total.
    cost_agg(&bare, nullptr, AggregateStrategy::Hashed, nullptr, 1, 10, 0, 100, 1000);
    EXPECT_DOUBLE_EQ(bare.total_cost, 100 + cpu_operator_cost * 1000 + cpu_tuple_cost * 10);
}

TEST(CostMaterial, SpillsPastWorkMem)
{
    WorkMem mem(1024);
    // 32768 rows of width 8 are exactly 1 MB: no spill; one more row spills.
    Path fits{};
    // The numbers are the input's start-up cost 1, its total 11, the rows and the width. The
    // input's run cost of 10 is kept, and two operator costs per row pay for storing.
    cost_material(&fits, 1, 11, 32768, 8);
    EXPECT_DOUBLE_EQ(fits.startup_cost, 1);
    EXPECT_DOUBLE_EQ(fits.total_cost, 1 + 10 + 2 * cpu_operator_cost * 32768);
    Path spills{};
    cost_material(&spills, 1, 11, 32769, 8);
    // 32769 x 32 = 1048608 bytes, which is just over 128 pages of 8192 bytes and rounds up to 129.
    EXPECT_DOUBLE_EQ(spills.total_cost, 1 + 10 + 2 * cpu_operator_cost * 32769 + seq_page_cost * 129);
    EXPECT_EQ(spills.rows, 32769);
}

TEST(CostMergeAppend, HeapOfStreams)
{
    Path p{};
    // Four sorted streams with a joint start-up cost of 3 and a joint total of 30 deliver 1000
    // rows.
    cost_merge_append(&p, nullptr, NIL, 4, 3, 30, 1000);
    double cmp = 2 * cpu_operator_cost;
    // LOG2(4) is 2, so building the heap costs 4 x 2 comparisons, and each stream must have
    // started before the first row can be returned.
    EXPECT_DOUBLE_EQ(p.startup_cost, cmp * 4 * 2 + 3);
    // Each returned row is replaced in the heap at 2 x LOG2(4) = 4 comparisons, plus one operator
    // cost for handling the row.
    EXPECT_DOUBLE_EQ(p.total_cost, cmp * 4 * 2 + (1000 * cmp * 2 * 2 + cpu_operator_cost * 1000) + 30);
    // Fewer than two streams are costed as two.
    Path one{};
    Path two{};
    // The logarithm of a single stream would be 0 and make the heap free.
    cost_merge_append(&one, nullptr, NIL, 1, 0, 0, 10);
    cost_merge_append(&two, nullptr, NIL, 2, 0, 0, 10);
    EXPECT_EQ(one.total_cost, two.total_cost);
}

TEST(CostGroup, ComparesEveryInputRow)
{
    Path p{};
    // Three grouping columns, seven groups, input costs of 2 and 20, and 1000 input rows. The
    // group count sets the output rows but has no part in the cost.
    cost_group(&p, nullptr, 3, 7, 2, 20, 1000);
    EXPECT_DOUBLE_EQ(p.startup_cost, 2);
    EXPECT_DOUBLE_EQ(p.total_cost, 20 + cpu_operator_cost * 1000 * 3);
    EXPECT_EQ(p.rows, 7);
}

class JoinCosts : public ::testing::Test {
  protected:
    // Most tests join an outer side of 1000 rows to an inner side of 100. The result size is fixed
    // at 500 rows and is not derived from any clause.
    void SetUp() override
    {
        outer_rel = rel_of(1, 1000, 8);
        inner_rel = rel_of(2, 100, 8);
        join_rel = makeNode(RelOptInfo);
        join_rel->relids = bms_union(outer_rel->relids, inner_rel->relids);
        join_rel->rows = 500;
    }

    // Raw and estimated rows are set equal, as if the relation had no filter.
    static RelOptInfo *rel_of(int relid, double rows, int width)
    {
        RelOptInfo *rel = makeNode(RelOptInfo);
        rel->relids = bms_make_singleton(relid);
        rel->rows = rows;
        rel->tuples = rows;
        rel->width = width;
        return rel;
    }

    // The row count is copied from the relation at the time of the call. A test that wants another
    // size must change rel->rows before making the path.
    static Path *scan(RelOptInfo *rel, double startup, double total, NodeTag pathtype = T_SeqScan)
    {
        Path *p = makeNode(Path);
        p->pathtype = pathtype;
        p->parent_rel = rel;
        p->rows = rel->rows;
        p->startup_cost = startup;
        p->total_cost = total;
        return p;
    }

    // outer.1 = inner.2 with its evaluation cost and selectivity already known.
    RestrictInfo *equality(double selec)
    {
        Expr *clause = make_opclause(96, BOOLOID, false, (Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0),
                                     (Expr *) makeVar(2, 1, INT4OID, -1, InvalidOid, 0), InvalidOid, InvalidOid);
        // Cost and selectivities are filled in so that the cost functions use them as they are,
        // and no operator has to be looked up in a catalog.
        RestrictInfo *r = makeNode(RestrictInfo);
        r->clause = clause;
        r->clause_relids = join_rel->relids;
        r->left_relids = outer_rel->relids;
        r->right_relids = inner_rel->relids;
        r->clause_cost = {0, cpu_operator_cost};
        r->norm_selec = selec;
        r->outer_selec = selec;
        // -1 marks a bucket fraction that has not been estimated yet. The hash join test relies on
        // it to see which side gets filled in.
        r->left_bucket_frac = -1;
        r->right_bucket_frac = -1;
        return r;
    }

    // Being a member, the context exists before SetUp runs, so the nodes made there and in the
    // test bodies are allocated in it.
    ScratchContext scratch;
    RelOptInfo *outer_rel;
    RelOptInfo *inner_rel;
    RelOptInfo *join_rel;
};

TEST_F(JoinCosts, SemiJoinInnerScanFraction)
{
    Path *outer = scan(outer_rel, 0, 100);
    Path *inner = scan(inner_rel, 1, 11);
    struct Case {
        double match_count;
        double frac;
    };
    // The executor stops at the first match, so on average 2 / (match_count + 1) of the inner side
    // is read: all of it for one match, half for three.
    for (const Case c : {Case{1.0, 1.0}, Case{3.0, 0.5}}) {
        // The first factor says that half of the 1000 outer rows find a match, which gives the 500
        // matched rows checked below.
        SemiAntiFactors factors{0.5, c.match_count};
        JoinCostInfo ws{};
        initial_cost_nestloop(nullptr, &ws, JoinKind::Semi, outer, inner, nullptr, &factors);
        EXPECT_EQ(ws.inner_scan_frac, c.frac) << c.match_count;
        EXPECT_EQ(ws.outer_matched_rows, 500);
        // The first inner scan in full, then a fraction of a re-scan per further matched row.
        EXPECT_DOUBLE_EQ(ws.run_cost, 100 + 999 * 1 + 10 + 499 * 10 * c.frac);
    }

    // The factors themselves: with no join clauses every outer row matches every inner row.
    inner_rel->rows = 3;
    SemiAntiFactors factors{};
    SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);
    sjinfo->jointype = JoinKind::Semi;
    // Without clauses the selectivity is 1, so the match count is simply the 3 inner rows set
    // above.
    compute_semi_anti_join_factors(nullptr, outer_rel, inner_rel, JoinKind::Semi, sjinfo, NIL, &factors);
    EXPECT_EQ(factors.outer_match_frac, 1.0);
    EXPECT_EQ(factors.match_count, 3.0);
    JoinCostInfo ws{};
    // An anti join may also stop at the first match, so it gets the same fraction as a semi join:
    // 2 / (3 + 1) = 0.5.
    initial_cost_nestloop(nullptr, &ws, JoinKind::Anti, outer, inner, nullptr, &factors);
    EXPECT_EQ(ws.inner_scan_frac, 0.5);
}

TEST_F(JoinCosts, NestLoopChargesInnerRescans)
{
    Path *outer = scan(outer_rel, 2, 102);
    Path *inner = scan(inner_rel, 1, 11);
    JoinCostInfo ws{};
    initial_cost_nestloop(nullptr, &ws, JoinKind::Inner, outer, inner, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(ws.startup_cost, 3);
    // The outer scan costs 100 and the first inner scan 10. The 999 re-scans then pay 1 to start
    // and 10 to run each, 11099 in all.
    EXPECT_DOUBLE_EQ(ws.run_cost, 100 + 999 * 1 + 10 + 999 * 10);
    EXPECT_DOUBLE_EQ(ws.total_cost, ws.startup_cost + ws.run_cost);

    NestPath *path = makeNode(NestPath);
    path->jpath.path.parent_rel = join_rel;
    path->jpath.jointype = JoinKind::Inner;
    path->jpath.outerjoinpath = outer;
    path->jpath.innerjoinpath = inner;
    path->jpath.joinrestrictinfo = list_make1(equality(0.005));
    // The final step turns the prepared figures into the path's cost and charges all 1000 x 100
    // row pairs for one clause evaluation and one tuple.
    final_cost_nestloop(nullptr, path, &ws, nullptr, nullptr);
    EXPECT_EQ(path->jpath.path.rows, 500);
    EXPECT_DOUBLE_EQ(path->jpath.path.total_cost,
                     ws.startup_cost + ws.run_cost + (cpu_tuple_cost + cpu_operator_cost) * 1000 * 100);

    // A materialised inner side is re-read from its store.
    MaterialPath *mat = create_material_path(inner_rel, inner);
    // ws is filled anew by each call, so the earlier nested loop figures do not carry over.
    initial_cost_nestloop(nullptr, &ws, JoinKind::Inner, outer, &mat->path, nullptr, nullptr);
    double mat_run = mat->path.total_cost - mat->path.startup_cost;
    // The store is filled once at mat_run. Each of the 999 re-reads then costs one operator per
    // stored row and has no start-up cost.
    EXPECT_DOUBLE_EQ(ws.run_cost, 100 + mat_run + 999 * cpu_operator_cost * 100);
}

TEST_F(JoinCosts, UnmatchedRowsOfAnIndexedSemiJoinAreCheap)
{
    Path *outer = scan(outer_rel, 0, 100);
    RestrictInfo *join_clause = equality(0.01);
    IndexPath *inner = makeNode(IndexPath);
    inner->path.pathtype = T_IndexScan;
    inner->path.parent_rel = inner_rel;
    inner->path.rows = 100;
    inner->path.startup_cost = 1;
    inner->path.total_cost = 11;
    // The inner scan takes values from the outer relation and checks the join clause itself. That
    // is what lets an unmatched outer row end after a cheap index probe.
    inner->path.path_param_info = makeNode(ParamPathInfo);
    inner->path.path_param_info->ppi_req_outer = bms_copy(outer_rel->relids);
    inner->path.path_param_info->ppi_clauses = list_make1(join_clause);

    SemiAntiFactors factors{0.5, 1.0};
    JoinCostInfo ws{};
    initial_cost_nestloop(nullptr, &ws, JoinKind::Semi, outer, &inner->path, nullptr, &factors);
    // Costs one join variant on top of the shared ws. It changes the index clauses of the shared
    // inner path, so each total must be taken before the next call.
    auto final_total = [&](JoinKind jointype, List *indexclauses, List *joinrestrict) {
        inner->indexclauses = indexclauses;
        NestPath *path = makeNode(NestPath);
        path->jpath.path.parent_rel = join_rel;
        path->jpath.jointype = jointype;
        path->jpath.outerjoinpath = outer;
        path->jpath.innerjoinpath = &inner->path;
        path->jpath.joinrestrictinfo = joinrestrict;
        final_cost_nestloop(nullptr, path, &ws, nullptr, &factors);
        return path->jpath.path.total_cost;
    };
    double base = ws.startup_cost + ws.run_cost;
    // 500 unmatched outer rows: an index probe each, or a full inner scan each.
    EXPECT_DOUBLE_EQ(final_total(JoinKind::Semi, list_make1(join_clause), NIL),
                     base + 500 * 10.0 / 100 + cpu_tuple_cost * 500 * 100);
    // A probe without a match costs the run cost divided by the rows, 10 / 100, so 500 unmatched
    // rows add 50. Tuple costs are only due for the 500 matched rows.
    EXPECT_DOUBLE_EQ(final_total(JoinKind::Anti, list_make1(join_clause), NIL),
                     base + 500 * 10.0 / 100 + cpu_tuple_cost * 500 * 100);
    // When the index does not check the clause, each unmatched row pays a full scan of 10, 5000 in
    // all. Its 100 inner rows are charged too, hence the factor 2.
    EXPECT_DOUBLE_EQ(final_total(JoinKind::Semi, NIL, NIL), base + 500 * 10.0 + cpu_tuple_cost * 2 * 500 * 100);
    // A join condition of its own is checked on every inner row.
    RestrictInfo *own = equality(0.5);
    // A free clause keeps operator costs out of the expected value, so only the change in scan and
    // tuple costs is seen.
    own->clause_cost = {0, 0};
    EXPECT_DOUBLE_EQ(final_total(JoinKind::Semi, list_make1(join_clause), list_make1(own)),
                     base + 500 * 10.0 + cpu_tuple_cost * 2 * 500 * 100);
}

TEST(CostRescan, ByPathType)
{
    ScratchContext scratch;
    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->width = 8;
    struct Case {
        NodeTag pathtype;
        double rows;
        double startup, total; // expected
    };
    WorkMem mem(1024);
    // Every path costs 10 to start and 100 in total. Function scans and hash joins save their
    // start-up, stored results are charged per row read again, and plain scans repeat in full.
    const std::vector<Case> cases = {
        {T_FunctionScan, 100, 0, 90},
        {T_HashJoin, 100, 0, 90},
        {T_CteScan, 100, 0, cpu_tuple_cost * 100},
        {T_WorkTableScan, 100, 0, cpu_tuple_cost * 100},
        {T_Material, 100, 0, cpu_operator_cost * 100},
        {T_Sort, 100, 0, cpu_operator_cost * 100},
        {T_Sort, 32769, 0, cpu_operator_cost * 32769 + seq_page_cost * 129},
        {T_CteScan, 32768, 0, cpu_tuple_cost * 32768},
        {T_SeqScan, 100, 10, 100},
        {T_IndexScan, 100, 10, 100},
    };
    for (const Case &c : cases) {
        Path p{};
        // This path lives on the stack and did not come from makeNode, so its node tag has to be
        // set by hand.
        p.type = T_Path;
        p.pathtype = c.pathtype;
        p.parent_rel = rel;
        p.rows = c.rows;
        p.startup_cost = 10;
        p.total_cost = 100;
        // Starting from -1 makes it show if cost_rescan left one of its outputs unset.
        double s = -1, t = -1;
        cost_rescan(nullptr, &p, &s, &t);
        EXPECT_DOUBLE_EQ(s, c.startup) << (int) c.pathtype << " " << c.rows;
        EXPECT_DOUBLE_EQ(t, c.total) << (int) c.pathtype << " " << c.rows;
    }
}

TEST_F(JoinCosts, HashJoinBuildsAndProbes)
{
    WorkMem mem(1024);
    Path *outer = scan(outer_rel, 0, 100);
    Path *inner = scan(inner_rel, 0, 10);
    RestrictInfo *clause = equality(0.01);
    List *hashclauses = list_make1(clause);
    JoinCostInfo ws{};
    initial_cost_hashjoin(nullptr, &ws, JoinKind::Inner, hashclauses, outer, inner, nullptr, nullptr);
    // The inner side is read in full, and each of its 100 rows is hashed and inserted before the
    // first outer row can be probed.
    EXPECT_DOUBLE_EQ(ws.startup_cost, 10 + (cpu_operator_cost + cpu_tuple_cost) * 100);
    EXPECT_DOUBLE_EQ(ws.run_cost, 100 + cpu_operator_cost * 1000);
    // 100 rows need far fewer buckets, so 1024 is the smallest table size in effect here.
    EXPECT_EQ(ws.numbuckets, 1024);
    EXPECT_EQ(ws.numbatches, 1);

    HashPath *path = makeNode(HashPath);
    path->jpath.path.parent_rel = join_rel;
    path->jpath.jointype = JoinKind::Inner;
    path->jpath.outerjoinpath = outer;
    path->jpath.innerjoinpath = inner;
    path->jpath.joinrestrictinfo = hashclauses;
    path->path_hashclauses = hashclauses;
    final_cost_hashjoin(nullptr, path, &ws, nullptr, nullptr);
    EXPECT_EQ(path->num_batches, 1);
    // The bucket fraction is estimated once for the inner side and kept in the clause.
    EXPECT_GT(clause->right_bucket_frac, 0);
    // Only the inner side is hashed into buckets. The clause has the inner relation on its right,
    // so the left fraction must stay at -1.
    EXPECT_EQ(clause->left_bucket_frac, -1);
    double bucket = clause->right_bucket_frac;
    // 0.01 x 1000 x 100 = 1000 rows pass the hash clause. This figure drives the tuple cost, not
    // the 500 rows set on the join relation.
    double joined = clamp_row_est(0.01 * 1000 * 100);
    EXPECT_DOUBLE_EQ(path->jpath.path.total_cost,
                     ws.startup_cost + ws.run_cost + cpu_operator_cost * 1000 * clamp_row_est(100 * bucket) * 0.5 +
                         cpu_tuple_cost * joined);
    // A stored value of zero or more is taken as known and not estimated again. With 0.5 a bucket
    // holds 50 of the 100 rows, and half a bucket is compared per probe.
    clause->right_bucket_frac = 0.5;
    final_cost_hashjoin(nullptr, path, &ws, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(path->jpath.path.total_cost,
                     ws.startup_cost + ws.run_cost + cpu_operator_cost * 1000 * 50 * 0.5 + cpu_tuple_cost * joined);

    // A unique inner side: one row per virtual bucket, and no per-clause estimate.
    RestrictInfo *fresh = equality(0.01);
    UniquePath *unique = makeNode(UniquePath);
    unique->path.pathtype = T_Unique;
    unique->path.parent_rel = inner_rel;
    unique->path.rows = 100;
    unique->path.total_cost = 10;
    path->jpath.innerjoinpath = &unique->path;
    // The new clause replaces the old one in both lists, so the fraction of 0.5 stored above
    // cannot leak into this estimate.
    path->jpath.joinrestrictinfo = path->path_hashclauses = list_make1(fresh);
    final_cost_hashjoin(nullptr, path, &ws, nullptr, nullptr);
    EXPECT_EQ(fresh->right_bucket_frac, -1);
    EXPECT_EQ(fresh->left_bucket_frac, -1);
    // 100 rows over 1024 buckets are less than one row, which clamp_row_est raises to 1.
    EXPECT_DOUBLE_EQ(path->jpath.path.total_cost,
                     ws.startup_cost + ws.run_cost + cpu_operator_cost * 1000 * clamp_row_est(100.0 / 1024) * 0.5 +
                         cpu_tuple_cost * joined);
}

TEST_F(JoinCosts, HashJoinBatchesWriteBothSides)
{
    WorkMem mem(64);
    // The inner size is changed before scan() is called, as the path copies it.
    inner_rel->rows = 100000;
    Path *outer = scan(outer_rel, 0, 100);
    Path *inner = scan(inner_rel, 0, 1000);
    JoinCostInfo ws{};
    initial_cost_hashjoin(nullptr, &ws, JoinKind::Inner, list_make1(equality(0.01)), outer, inner, nullptr, nullptr);
    EXPECT_GT(ws.numbatches, 1);
    // 3.2 million bytes round up to 391 pages, and the 1000 outer rows take 4.
    double innerpages = ceil(100000.0 * 32 / 8192);
    double outerpages = ceil(1000.0 * 32 / 8192);
    // Writing the inner batches belongs to the build and so to the start-up cost. The formula has
    // no factor for the page cost and so relies on seq_page_cost being 1.
    EXPECT_DOUBLE_EQ(ws.startup_cost, 1000 + (cpu_operator_cost + cpu_tuple_cost) * 100000 + innerpages);
    // During the run the inner pages are read back once, and the outer pages are both written and
    // read, hence the factor 2.
    EXPECT_DOUBLE_EQ(ws.run_cost, 100 + cpu_operator_cost * 1000 + innerpages + 2 * outerpages);
}

TEST(ExecChooseHashTableSize, BucketsAndBatches)
{
    WorkMem mem(1024);
    int buckets, batches, skew;
    // A small table still gets 1024 buckets. With the third argument false no memory is reserved
    // for frequent values, so the skew count is 0.
    ExecChooseHashTableSize(100, 8, false, &buckets, &batches, &skew);
    EXPECT_EQ(buckets, 1024);
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(skew, 0);
    ExecChooseHashTableSize(1000, 8, true, &buckets, &batches, &skew);
    EXPECT_GT(skew, 0);
    {
        // No estimate counts as 1000 rows: 40000 bytes in 16 kB make four batches.
        WorkMem small(16);
        for (double rows : {1000.0, 0.0, -5.0}) {
            // 40000 / 16384 is about 2.4 and would need 3 batches, which is rounded up to the
            // power of two 4.
            ExecChooseHashTableSize(rows, 8, false, &buckets, &batches, &skew);
            EXPECT_EQ(batches, 4) << rows;
        }
    }
    {
        // 128 rows of 40 bytes fill 5 kB exactly: one batch; one row more needs two.
        WorkMem small(5);
        ExecChooseHashTableSize(128, 8, false, &buckets, &batches, &skew);
        EXPECT_EQ(batches, 1);
        // 129 x 40 = 5160 bytes exceed the 5120 available. A hashed row counts 40 bytes, against
        // 32 for the same row in a sort or a store.
        ExecChooseHashTableSize(129, 8, false, &buckets, &batches, &skew);
        EXPECT_EQ(batches, 2);
    }
    // Ten times the memory's worth of rows: a power of two of at least ten batches.
    ExecChooseHashTableSize(10.0 * 1024 * 1024 / 40, 8, false, &buckets, &batches, &skew);
    // The smallest power of two that is not below 10 is 16.
    EXPECT_EQ(batches, 16);
    // A power of two has a single bit set, so clearing its lowest bit must leave 0.
    EXPECT_EQ(buckets & (buckets - 1), 0);
}

TEST_F(JoinCosts, MergeJoinRescansAndMaterialisation)
{
    Path *outer = scan(outer_rel, 0, 100);
    Path *inner = scan(inner_rel, 0, 10);
    RestrictInfo *clause = equality(0.01);
    List *mergeclauses = list_make1(clause);

    // Runs both stages for one pair of inputs. The initial stage is called as a full join to avoid
    // any range estimate, while the path is costed as an inner join. The tests then look at
    // materialize_inner and the total.
    auto merge = [&](Path *outer_path, Path *inner_path, List *innersortkeys) {
        JoinCostInfo ws{};
        // No merge clauses given to the initial estimate: the whole of both inputs is read.
        initial_cost_mergejoin(nullptr, &ws, JoinKind::Full, NIL, outer_path, inner_path, NIL, NIL, nullptr);
        MergePath *path = makeNode(MergePath);
        path->jpath.path.parent_rel = join_rel;
        path->jpath.jointype = JoinKind::Inner;
        path->jpath.outerjoinpath = outer_path;
        path->jpath.innerjoinpath = inner_path;
        path->jpath.joinrestrictinfo = mergeclauses;
        path->path_mergeclauses = mergeclauses;
        path->innersortkeys = innersortkeys;
        final_cost_mergejoin(nullptr, path, &ws, nullptr);
        return path;
    };

    // 1000 joined rows over 100 inner rows: 900 inner rows read again, ratio 10.
    MergePath *plain = merge(outer, inner, NIL);
    // Materialising costs the scan of 10 plus one operator per row for ten passes over 100 rows.
    // Scanning again without a store costs ten times 10. The first is lower, so a store is
    // expected.
    double mat_cost = 10 + cpu_operator_cost * 100 * 10;
    double bare_cost = 10 * 10;
    EXPECT_TRUE(plain->materialize_inner);
    // Comparisons are charged for the 1000 outer rows and for the inner rows as often as they are
    // read, 100 x 10.
    EXPECT_DOUBLE_EQ(plain->jpath.path.total_cost,
                     100 + mat_cost + cpu_operator_cost * (1000 + 100 * 10) + cpu_tuple_cost * 1000);

    // A unique outer side never goes back on the inner side.
    UniquePath *unique = makeNode(UniquePath);
    unique->path.pathtype = T_Unique;
    unique->path.parent_rel = outer_rel;
    unique->path.rows = 1000;
    unique->path.total_cost = 100;
    MergePath *from_unique = merge(&unique->path, inner, NIL);
    // With distinct outer rows the ratio stays 1, so a store would only add cost.
    EXPECT_FALSE(from_unique->materialize_inner);
    EXPECT_DOUBLE_EQ(from_unique->jpath.path.total_cost,
                     100 + 10 + cpu_operator_cost * (1000 + 100) + cpu_tuple_cost * 1000);

    {
        // A spilled inner sort gets a store in front; a plan that can mark and restore does not need one.
        WorkMem small(1);
        // A non-empty key list tells the merge join to sort the inner side itself. The content of
        // the key plays no part in this check.
        List *sortkeys = list_make1(makeNode(PathKey));
        RelOptInfo *fits_rel = rel_of(2, 32, 8); // 32 rows of 32 bytes: exactly 1 kB
        // 33 x 32 = 1056 bytes no longer fit into 1 kB, so this sort spills.
        RelOptInfo *spills_rel = rel_of(2, 33, 8);
        // All three checks use the unique outer side. Nothing is read twice, so cost gives no
        // reason for a store and only the spilled sort can.
        EXPECT_FALSE(merge(&unique->path, scan(fits_rel, 0, 10), sortkeys)->materialize_inner);
        EXPECT_TRUE(merge(&unique->path, scan(spills_rel, 0, 10), sortkeys)->materialize_inner);
        EXPECT_FALSE(merge(&unique->path, scan(spills_rel, 0, 10), NIL)->materialize_inner);
    }
    {
        // Switched off, a store is still put in front of a plan that cannot mark and restore.
        BoolSetting off(enable_material, false);
        // A function scan cannot return to a marked position, which a merge join with repeated
        // outer values needs.
        Path *function_scan = scan(inner_rel, 0, 10, T_FunctionScan);
        EXPECT_TRUE(merge(outer, function_scan, NIL)->materialize_inner);
        MergePath *seq = merge(outer, inner, NIL);
        EXPECT_FALSE(seq->materialize_inner);
        // Without a store the inner scan is charged ten times over, which is the bare_cost of 100.
        EXPECT_DOUBLE_EQ(seq->jpath.path.total_cost,
                         100 + bare_cost + cpu_operator_cost * (1000 + 100 * 10) + cpu_tuple_cost * 1000);
        // With inner sort keys and materialisation off, never.
        EXPECT_FALSE(merge(outer, function_scan, list_make1(makeNode(PathKey)))->materialize_inner);
    }
}

TEST_F(JoinCosts, MergeJoinReadsOnlyTheMatchingRange)
{
    Path *outer = scan(outer_rel, 0, 100);
    Path *inner = scan(inner_rel, 0, 10);
    EquivalenceClass *ec = makeNode(EquivalenceClass);
    PathKey *key = makeNode(PathKey);
    // Family and strategy are the lookup key of the cached fractions set further down. If they
    // differed, the cache would miss, and the null root passed in the loop could not serve an
    // estimate.
    key->pk_eclass = ec;
    key->pk_opfamily = 1976;
    key->pk_strategy = 1;
    List *keys = list_make1(key);
    // Both inputs claim the merge order already, so the loop below can pass empty sort key lists
    // and no sort is added.
    outer->pathkeys = keys;
    inner->pathkeys = keys;

    // The clause's left side lies before the first match for 20 %, up to the last for 60 %; its right side 10 % and 90 %.
    RestrictInfo *clause = equality(0.01);
    MergeScanFractions *known = palloc_object<MergeScanFractions>();
    *known = {1976, InvalidOid, 1, false, 0.2, 0.6, 0.1, 0.9};
    // A ready cache entry supplies the fractions, so the test needs no column statistics.
    clause->merge_scansel_cache = list_make1(known);

    struct Case {
        const char *what;
        JoinKind jointype;
        bool clause_left_is_outer;
        double startup, total, outer_skip, outer_rows, inner_skip, inner_rows;
    };
    // Inner join worked through: skipping 20 % of the outer cost of 100 and 10 % of the inner cost
    // of 10 gives a start-up of 21. Reading on to 60 % and 90 % adds 40 and 8.
    const std::vector<Case> cases = {
        {"inner join", JoinKind::Inner, true, 20 + 1, 21 + 40 + 8, 200, 600, 10, 90},
        {"left join reads all of the outer side", JoinKind::Left, true, 1, 1 + 100 + 8, 0, 1000, 10, 90},
        {"anti join likewise", JoinKind::Anti, true, 1, 1 + 100 + 8, 0, 1000, 10, 90},
        {"right join reads all of the inner side", JoinKind::Right, true, 20, 20 + 40 + 10, 200, 600, 0, 100},
        {"full join reads everything", JoinKind::Full, true, 0, 110, 0, 1000, 0, 100},
        {"clause written the other way round", JoinKind::Inner, false, 10 + 2, 12 + 80 + 4, 100, 900, 20, 60},
    };
    for (const Case &c : cases) {
        // The fractions belong to the clause's left and right side. Naming the inner relation as
        // the left side hands 0.2 to 0.6 to the inner input and 0.1 to 0.9 to the outer one.
        clause->left_relids = c.clause_left_is_outer ? outer_rel->relids : inner_rel->relids;
        JoinCostInfo ws{};
        initial_cost_mergejoin(nullptr, &ws, c.jointype, list_make1(clause), outer, inner, NIL, NIL, nullptr);
        EXPECT_DOUBLE_EQ(ws.startup_cost, c.startup) << c.what;
        EXPECT_DOUBLE_EQ(ws.total_cost, c.total) << c.what;
        EXPECT_EQ(ws.outer_skip_rows, c.outer_skip) << c.what;
        EXPECT_EQ(ws.outer_rows, c.outer_rows) << c.what;
        EXPECT_EQ(ws.inner_skip_rows, c.inner_skip) << c.what;
        EXPECT_EQ(ws.inner_rows, c.inner_rows) << c.what;
    }
    // Found in the cache every time.
    EXPECT_EQ(list_length(clause->merge_scansel_cache), 1);

    // Another ordering of the same clause gets an entry of its own, once.
    PathKey *desc = makeNode(PathKey);
    *desc = *key;
    // A different strategy does not match the cached entry, so the fractions for this ordering
    // must be worked out and stored.
    desc->pk_strategy = 5;
    List *desc_keys = list_make1(desc);
    // From here on a cache miss is expected, so a real root is passed. Its planner_context has to
    // be set because the new cache entry must live as long as the plan.
    PlannerInfo *root = makeNode(PlannerInfo);
    root->planner_context = CurrentMemoryContext;
    JoinCostInfo ws{};
    for (int i = 0; i < 2; i++)
        initial_cost_mergejoin(root, &ws, JoinKind::Inner, list_make1(clause), outer, inner, desc_keys, desc_keys,
                               nullptr);
    // Two rounds add one entry: the first misses and stores, the second finds it.
    EXPECT_EQ(list_length(clause->merge_scansel_cache), 2);

    // Explicit sorts: their costs stand in for the inputs'.
    Path outer_sort{};
    // The sorts are costed with the same inputs as the join uses: total cost 100 with 1000 rows
    // outside and total cost 10 with 100 rows inside.
    cost_sort(&outer_sort, nullptr, desc_keys, 100, 1000, 8, 0.0, work_mem, -1);
    Path inner_sort{};
    cost_sort(&inner_sort, nullptr, desc_keys, 10, 100, 8, 0.0, work_mem, -1);
    // The sums match the full sort costs, so no rows are skipped for the new ordering.
    EXPECT_DOUBLE_EQ(ws.startup_cost, outer_sort.startup_cost + inner_sort.startup_cost);
    EXPECT_DOUBLE_EQ(ws.total_cost, outer_sort.total_cost + inner_sort.total_cost);

    PathKey *other = makeNode(PathKey);
    *other = *key;
    // The inner sort keys now name another operator family than the outer path's own order.
    // Merging inputs sorted by different rules would miss matches, so an error is raised.
    other->pk_opfamily = 1977;
    std::optional<CaughtError> err = catch_error([&] {
        initial_cost_mergejoin(nullptr, &ws, JoinKind::Inner, list_make1(clause), outer, inner, NIL,
                               list_make1(other), nullptr);
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "left and right pathkeys do not match in mergejoin");
}

TEST_F(JoinCosts, SemiAntiFactorsFromTheJoinClauses)
{
    // Builds a clause with preset selectivities. The constant expression is never costed here;
    // only the numbers and the pushed_down flag matter.
    auto known = [&](double norm, double outer, bool pushed_down) {
        RestrictInfo *r = makeNode(RestrictInfo);
        r->clause = (Expr *) makeBoolConst(true, false);
        r->clause_relids = join_rel->relids;
        r->norm_selec = norm;
        r->outer_selec = outer;
        r->is_pushed_down = pushed_down;
        return r;
    };
    SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);
    struct Case {
        const char *what;
        JoinKind jointype;
        double join_outer_selec;
        double inner_rows;
        double match_frac, match_count;
    };
    // The join clause: 0.5 as an inner join, 0.2 as this join; the pushed-down one 0.4 and 0.5.
    const std::vector<Case> cases = {
        {"semi: both clauses", JoinKind::Semi, 0.2, 100, 0.2 * 0.5, 0.5 * 0.4 * 100 / (0.2 * 0.5)},
        {"anti: the pushed-down clause filters, it does not match", JoinKind::Anti, 0.2, 100, 0.2, 0.5 * 100 / 0.2},
        {"no match at all: one", JoinKind::Semi, 0.0, 100, 0.0, 1.0},
        {"fewer than one: one", JoinKind::Anti, 0.2, 0.1, 0.2, 1.0},
    };
    for (const Case &c : cases) {
        inner_rel->rows = c.inner_rows;
        sjinfo->jointype = c.jointype;
        List *restrictlist = list_make2(known(0.5, c.join_outer_selec, false), known(0.4, 0.5, true));
        SemiAntiFactors f{};
        compute_semi_anti_join_factors(nullptr, outer_rel, inner_rel, c.jointype, sjinfo, restrictlist, &f);
        EXPECT_DOUBLE_EQ(f.outer_match_frac, c.match_frac) << c.what;
        EXPECT_DOUBLE_EQ(f.match_count, c.match_count) << c.what;
        // The anti join leaves out the pushed-down clause by working on a list of its own, so the
        // caller's list must keep both entries.
        EXPECT_EQ(list_length(restrictlist), 2) << c.what;
    }
}

TEST(CostWindowAgg, FunctionAndArgumentCosts)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        // int4 + as the window function (its procost from the catalog) over an argument a + b.
        Oid plus = GetSysCacheOid(OPERATOR_BY_NAME_TYPES_NAMESPACE, CStringGetDatum("+"), ObjectIdGetDatum(INT4OID),
                                  ObjectIdGetDatum(INT4OID), ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
        Expr *arg = make_opclause(plus, INT4OID, false, (Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0),
                                  (Expr *) makeVar(1, 2, INT4OID, -1, InvalidOid, 0), InvalidOid, InvalidOid);
        WindowFunc *wf = makeNode(WindowFunc);
        // The window function is the one behind the operator that the argument also uses, so a
        // single procost covers both parts of the expected cost.
        wf->winfnoid = get_opcode(plus);
        wf->wintype = INT4OID;
        wf->args = list_make1(arg);
        Path p{};
        // The same function is passed twice to show that each occurrence is charged. One partition
        // column and two ordering columns make three comparisons per row.
        cost_windowagg(&p, nullptr, list_make2(wf, wf), 1, 2, 3, 30, 1000);
        char buf[160];
        // Results leave the lambda as text. Seventeen significant digits are enough to get exactly
        // the same double back when the line is parsed.
        snprintf(buf, sizeof(buf), "%.17g %.17g %.0f %.17g", p.startup_cost, p.total_cost, p.rows,
                 (double) get_func_cost(wf->winfnoid));
        return std::vector<std::string>{buf};
    });
    ASSERT_EQ(lines.size(), 1u);
    double startup, total, rows, procost;
    ASSERT_EQ(sscanf(lines[0].c_str(), "%lf %lf %lf %lf", &startup, &total, &rows, &procost), 4) << lines[0];
    // Rows are not held back to the end in this estimate, so the start-up cost of the input passes
    // through unchanged.
    EXPECT_EQ(startup, 3);
    EXPECT_EQ(rows, 1000);
    // Each function: its own cost and its argument's per row; then one comparison per key column and row.
    double per_function = (procost * cpu_operator_cost + procost * cpu_operator_cost) * 1000;
    EXPECT_DOUBLE_EQ(total, 30 + 2 * per_function + cpu_operator_cost * 3 * 1000 + cpu_tuple_cost * 1000);
}

TEST(CostSubplan, HashedAndPerCallCosts)
{
    ScratchContext scratch;
    Plan *plan = (Plan *) makeNode(SeqScan);
    // The plan costs 100 to run after its start-up of 2 and returns 50 rows, which gives the round
    // numbers in the table.
    plan->startup_cost = 2;
    plan->total_cost = 102;
    plan->plan_rows = 50;

    struct Case {
        SubLinkKind kind;
        bool hashed;
        double startup, per_call;
    };
    // EXISTS stops at the first row and pays 1/50 of the run cost. ANY and ALL are taken to read
    // half of the rows, a single-value sub-query all of them. Hashing moves the whole cost to the
    // start.
    const std::vector<Case> cases = {
        {SUBLINK_EXISTS, false, 0, 100.0 / 50 + 2},
        {SUBLINK_ANY, false, 0, 50 + 0.5 * 50 * cpu_operator_cost + 2},
        {SUBLINK_ALL, false, 0, 50 + 0.5 * 50 * cpu_operator_cost + 2},
        {SUBLINK_EXPR, false, 0, 100 + 2},
        {SUBLINK_ANY, true, 102 + cpu_operator_cost * 50, 0},
    };
    for (const Case &c : cases) {
        SubPlan *sp = makeNode(SubPlan);
        sp->subLinkType = c.kind;
        sp->useHashTable = c.hashed;
        cost_subplan(nullptr, sp, plan);
        EXPECT_DOUBLE_EQ(sp->startup_cost, c.startup) << (int) c.kind << c.hashed;
        EXPECT_DOUBLE_EQ(sp->per_call_cost, c.per_call) << (int) c.kind << c.hashed;
    }

    // A plan that keeps its output starts once when uncorrelated, on every call when correlated.
    Plan *material = (Plan *) makeNode(Material);
    *material = *plan;
    // The struct copy above also overwrote the node tag with that of the sequential scan. Without
    // this line the plan would be costed as one that does not keep its output.
    material->type = T_Material;
    SubPlan *sp = makeNode(SubPlan);
    sp->subLinkType = SUBLINK_EXPR;
    cost_subplan(nullptr, sp, material);
    // Without parameters the stored output can be read again, so the start-up of 2 is paid once
    // and each call costs the run cost of 100.
    EXPECT_DOUBLE_EQ(sp->startup_cost, 2);
    EXPECT_DOUBLE_EQ(sp->per_call_cost, 100);
    // A parameter makes the result depend on the outer row. The same node is costed again, and the
    // start-up moves into each call: 2 + 100 = 102.
    sp->parParam = list_make1_int(0);
    cost_subplan(nullptr, sp, material);
    EXPECT_DOUBLE_EQ(sp->startup_cost, 0);
    EXPECT_DOUBLE_EQ(sp->per_call_cost, 102);
}

} // namespace
