// What the path constructors fill in: append and merge-append costs, the
// result and material paths, the outer relations join paths require, the
// pruning of clauses a parameterised inner path enforces, re-parameterising,
// and the unique-ification of a semi-join's inner side (in a template1
// backend: operators come from the catalogs).
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "test_support.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds a bare relation by hand: the fields set here are the ones the tests choose, and the rest
// stay as makeNode leaves them. Rows and tuples start equal, so a test that needs them to differ
// sets tuples afterwards, as the merge-append test does.
RelOptInfo *rel_of(int relid, double rows, int width)
{
    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->relid = (uint32) relid;
    rel->relids = bms_make_singleton(relid);
    rel->rows = rows;
    rel->tuples = rows;
    rel->width = width;
    rel->rtekind = RE_RELATION;
    return rel;
}

// Makes a path with freely chosen figures, attached to no path list of its relation. An outer of 0
// means not parameterised and leaves path_param_info null; any other number becomes the single
// relation the path requires from outside.
Path *scan(RelOptInfo *rel, double startup, double total, double rows, int outer = 0)
{
    Path *p = makeNode(Path);
    p->pathtype = T_SeqScan;
    p->parent_rel = rel;
    p->rows = rows;
    p->startup_cost = startup;
    p->total_cost = total;
    if (outer != 0) {
        p->path_param_info = makeNode(ParamPathInfo);
        p->path_param_info->ppi_req_outer = bms_make_singleton(outer);
        // The parameterised row estimate repeats the path's own rows, so code reading either one
        // sees the same number.
        p->path_param_info->ppi_rows = rows;
    }
    return p;
}

// Turns a set into text so that expectations can be written as literals. A null set prints as
// "null" and an allocated set without members as "{}", so a function that must return null for
// "nothing" cannot pass with an empty set. Only members 0 to 63 are shown.
std::string members(const Bitmapset *s)
{
    if (s == nullptr)
        return "null";
    std::string out = "{";
    for (int x = 0; x < 64; x++)
        if (bms_is_member(x, s))
            out += (out.size() > 1 ? "," : "") + std::to_string(x);
    return out + "}";
}

TEST(CreateAppendPath, SumsItsInputsAndIsUnordered)
{
    ScratchContext scratch;
    RelOptInfo *rel = rel_of(1, 0, 4);
    Path *a = scan(rel, 3, 10, 10);
    // Gives the first input an order, so that the NIL pathkeys expected below show the order is
    // dropped, not merely absent.
    a->pathkeys = list_make1(makeNode(PathKey));
    Path *b = scan(rel, 1, 30, 30);
    AppendPath *p = create_append_path(rel, list_make2(a, b), nullptr);
    EXPECT_EQ(p->path.pathtype, T_Append);
    EXPECT_EQ(p->path.rows, 40);
    // The startup cost is that of the first input, 3, not the smallest, 1: an append starts with
    // its first child. Rows and total cost are sums, 10 + 30 each.
    EXPECT_EQ(p->path.startup_cost, 3);
    EXPECT_EQ(p->path.total_cost, 40);
    EXPECT_EQ(p->path.pathkeys, NIL);

    // An append without inputs is valid and costs nothing; there is no first input to take a
    // startup cost from.
    AppendPath *empty = create_append_path(rel, NIL, nullptr);
    EXPECT_EQ(empty->path.rows, 0);
    EXPECT_EQ(empty->path.startup_cost, 0);
    EXPECT_EQ(empty->path.total_cost, 0);
}

TEST(CreateMergeAppendPath, SortsOnlyUnsortedInputs)
{
    ScratchContext scratch;
    PlannerInfo *root = makeNode(PlannerInfo);
    RelOptInfo *rel = rel_of(1, 0, 4);
    // The relation itself has rows 0 and tuples 200; 200 is also the tuple count handed to
    // cost_merge_append for the expected figures.
    rel->tuples = 200;
    // The limit applies only when the relation covers the whole query level. Here both sets are
    // {1}, so limit_tuples of 5 reaches the path.
    root->all_baserels = bms_make_singleton(1);
    root->limit_tuples = 5;
    PathKey *key = makeNode(PathKey);
    List *keys = list_make1(key);

    RelOptInfo *child1 = rel_of(2, 100, 4);
    RelOptInfo *child2 = rel_of(3, 100, 4);
    Path *sorted = scan(child1, 1, 10, 100);
    // The same list pointer serves as the wanted order, so this input counts as sorted, while the
    // other has no pathkeys and needs a sort.
    sorted->pathkeys = keys;
    Path *unsorted = scan(child2, 2, 20, 100);

    MergeAppendPath *p = create_merge_append_path(root, rel, list_make2(sorted, unsorted), keys, nullptr);
    EXPECT_EQ(p->path.pathkeys, keys);
    EXPECT_EQ(p->path.rows, 200);
    EXPECT_EQ(p->limit_tuples, 5);

    // Expected: the sorted input as it is, the other under a sort bounded by the limit.
    Path sort{};
    // The sort reads its whole input before returning a row, so only the total cost of 20 goes in;
    // the input's startup cost of 2 plays no part.
    cost_sort(&sort, root, keys, 20, 100, 4, 0.0, work_mem, 5);
    Path expected{};
    // Two streams: startup is 1 from the sorted input plus the sort's startup, and total is 10
    // plus the sort's total, which already contains the input's 20.
    cost_merge_append(&expected, root, keys, 2, 1 + sort.startup_cost, 10 + sort.total_cost, 200);
    EXPECT_DOUBLE_EQ(p->path.startup_cost, expected.startup_cost);
    EXPECT_DOUBLE_EQ(p->path.total_cost, expected.total_cost);

    // Not the whole query level: no limit applies.
    root->all_baserels = bms_make_singleton(7);
    MergeAppendPath *unbounded = create_merge_append_path(root, rel, list_make2(sorted, sorted), keys, nullptr);
    EXPECT_EQ(unbounded->limit_tuples, -1);
    // The sorted path is used twice and needs no sort, so the inputs add up to startup 1 + 1 = 2
    // and total 10 + 10 = 20.
    cost_merge_append(&expected, root, keys, 2, 2, 20, 200);
    EXPECT_DOUBLE_EQ(unbounded->path.total_cost, expected.total_cost);
}

TEST(CreateResultAndMaterialPaths, CostsAndInheritedFields)
{
    ScratchContext scratch;
    // A result path belongs to no relation and yields one row for one cpu_tuple_cost; its
    // qualifier is kept in quals but adds nothing to the expected cost.
    ResultPath *r = create_result_path(list_make1(makeBoolConst(true, false)));
    EXPECT_EQ(r->path.pathtype, T_Result);
    EXPECT_EQ(r->path.parent_rel, nullptr);
    EXPECT_EQ(r->path.rows, 1);
    EXPECT_EQ(r->path.startup_cost, 0);
    EXPECT_EQ(r->path.total_cost, cpu_tuple_cost);
    EXPECT_EQ(list_length(r->quals), 1);

    RelOptInfo *rel = rel_of(1, 100, 4);
    // The input is both parameterised by relation 2 and ordered, because materialising must
    // preserve both properties.
    Path *sub = scan(rel, 1, 11, 100, 2);
    sub->pathkeys = list_make1(makeNode(PathKey));
    MaterialPath *m = create_material_path(rel, sub);
    EXPECT_EQ(m->path.pathtype, T_Material);
    EXPECT_EQ(m->path.pathkeys, sub->pathkeys);
    // Compares pointers: the material path shares its input's parameter information.
    EXPECT_EQ(m->path.path_param_info, sub->path_param_info);
    EXPECT_EQ(m->subpath, sub);
    // Two operator costs for each of the 100 rows come on top of the input's total. With an
    // operator cost of 0.0025, that is 11 + 0.5 = 11.5. So few narrow rows add no charge for
    // spilling to disk.
    EXPECT_DOUBLE_EQ(m->path.total_cost, 11 + 2 * cpu_operator_cost * 100);
}

// Both functions join the needs of the two sides; the nest loop then removes what its outer side
// supplies. For outer need 4 and inner need 1, the union is {1,4}: the nest loop leaves {4}, the
// other joins keep {1,4}. When the removal leaves nothing, as with needs 0 and 1, the result must
// be null.
TEST(RequiredOuter, NestLoopAndOtherJoins)
{
    ScratchContext scratch;
    RelOptInfo *r1 = rel_of(1, 10, 4);
    RelOptInfo *r2 = rel_of(2, 10, 4);
    struct Case {
        int outer_param, inner_param;
        const char *nestloop, *other;
    };
    // Relation 1 is the outer side: the inner side's need of it is met inside the join.
    const std::vector<Case> cases = {
        {0, 0, "null", "null"},
        {3, 0, "{3}", "{3}"},
        {0, 1, "null", "{1}"},
        {0, 3, "{3}", "{3}"},
        {3, 4, "{3,4}", "{3,4}"},
        {4, 1, "{4}", "{1,4}"},
    };
    for (const Case &c : cases) {
        Path *outer = scan(r1, 0, 1, 10, c.outer_param);
        Path *inner = scan(r2, 0, 1, 10, c.inner_param);
        EXPECT_EQ(members(calc_nestloop_required_outer(outer, inner)), c.nestloop) << c.outer_param << c.inner_param;
        EXPECT_EQ(members(calc_non_nestloop_required_outer(outer, inner)), c.other) << c.outer_param << c.inner_param;
    }
}

TEST(CreateJoinPaths, InnerEnforcedClausesArePrunedAndHashJoinsAreUnordered)
{
    ScratchContext scratch;
    PlannerInfo *root = makeNode(PlannerInfo);
    RelOptInfo *r1 = rel_of(1, 10, 4);
    RelOptInfo *r2 = rel_of(2, 10, 4);
    RelOptInfo *join = makeNode(RelOptInfo);
    join->relids = bms_union(r1->relids, r2->relids);
    join->rows = 10;

    // Builds a clause whose text is a constant but whose relation sets say what it refers to,
    // since the pruning goes by those sets. Zero cost and selectivity 1 are filled in by hand, so
    // the clause neither adds cost nor filters rows in the estimates.
    auto clause_on = [](std::initializer_list<int> relids) {
        RestrictInfo *r = makeNode(RestrictInfo);
        r->clause = (Expr *) makeBoolConst(true, false);
        for (int relid : relids)
            r->clause_relids = bms_add_member(r->clause_relids, relid);
        r->required_relids = bms_copy(r->clause_relids);
        r->clause_cost = {0, 0};
        r->norm_selec = 1.0;
        return r;
    };
    RestrictInfo *enforced = clause_on({1, 2});
    RestrictInfo *kept = clause_on({1, 2});
    kept->outer_relids = bms_make_singleton(2); // an outer join's clause: not movable into 2
    List *clauses = list_make2(enforced, kept);

    Path *outer = scan(r1, 0, 10, 10);
    // The inner path requires relation 1, which the outer path supplies, so a clause on {1,2} that
    // can move into relation 2 has already been applied by the inner scan and need not be checked
    // again.
    Path *inner = scan(r2, 0, 1, 1, 1);
    JoinCostInfo ws{};
    // The first costing step fills the workspace that the constructor reads to finish the cost, so
    // it has to run with the same paths before each constructor call.
    initial_cost_nestloop(root, &ws, JoinKind::Inner, outer, inner, nullptr, nullptr);
    NestPath *nl = create_nestloop_path(root, join, JoinKind::Inner, &ws, nullptr, nullptr, outer, inner, clauses,
                                        NIL, nullptr);
    EXPECT_EQ(nl->jpath.path.pathtype, T_NestLoop);
    // Asserted rather than expected, because the next line takes the first element and needs the
    // list not to be empty.
    ASSERT_EQ(list_length(nl->jpath.joinrestrictinfo), 1);
    EXPECT_EQ(linitial(nl->jpath.joinrestrictinfo), kept);
    EXPECT_EQ(list_length(clauses), 2); // the caller's list is untouched

    // Not parameterised by the outer side: nothing is pruned.
    Path *plain_inner = scan(r2, 0, 1, 10);
    initial_cost_nestloop(root, &ws, JoinKind::Inner, outer, plain_inner, nullptr, nullptr);
    nl = create_nestloop_path(root, join, JoinKind::Inner, &ws, nullptr, nullptr, outer, plain_inner, clauses, NIL,
                              nullptr);
    EXPECT_EQ(list_length(nl->jpath.joinrestrictinfo), 2);

    // Set only now, so that the outer path has an order the hash join could wrongly pass on.
    outer->pathkeys = list_make1(makeNode(PathKey));
    initial_cost_hashjoin(root, &ws, JoinKind::Inner, NIL, outer, plain_inner, nullptr, nullptr);
    HashPath *hj = create_hashjoin_path(root, join, JoinKind::Inner, &ws, nullptr, nullptr, outer, plain_inner,
                                        clauses, nullptr, NIL);
    EXPECT_EQ(hj->jpath.path.pathtype, T_HashJoin);
    EXPECT_EQ(hj->jpath.path.pathkeys, NIL);
    // Ten inner rows of width 4 fit in memory, so a single batch is enough.
    EXPECT_EQ(hj->num_batches, 1);
}

TEST(ReparameterizePath, KindsThatCannot)
{
    ScratchContext scratch;
    PlannerInfo *root = makeNode(PlannerInfo);
    RelOptInfo *rel = rel_of(1, 10, 4);
    Path *param3 = scan(rel, 0, 1, 10, 3);
    // Fewer outer relations than it already needs: impossible.
    EXPECT_EQ(reparameterize_path(root, param3, bms_make_singleton(4), 1), nullptr);
    // The input needs no outer relation, so the subset check that stops the previous case would
    // pass here; it is the kind of path that cannot be re-parameterised.
    MaterialPath *m = create_material_path(rel, scan(rel, 0, 1, 10));
    EXPECT_EQ(reparameterize_path(root, &m->path, bms_make_singleton(4), 1), nullptr);
}

// The int4 operator of that name from the catalogs.
Oid int4_operator(const char *name)
{
    // The key is name, left type, right type and namespace, in that order. The lookup reads the
    // catalogs, so this works only inside a running backend.
    return GetSysCacheOid(OPERATOR_BY_NAME_TYPES_NAMESPACE, CStringGetDatum(name), ObjectIdGetDatum(INT4OID),
                          ObjectIdGetDatum(INT4OID), ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
}

// The result type is derived from the first character: "+" gives an int4, anything else a boolean,
// which suits "=" and "<". Another arithmetic operator would need adding here.
Expr *int4_op(const char *name, Expr *left, Expr *right)
{
    bool arithmetic = name[0] == '+';
    return make_opclause(int4_operator(name), arithmetic ? INT4OID : BOOLOID, false, left, right, InvalidOid,
                         InvalidOid);
}

// An int4 column of the current query level. In the semi-join cases relation 1 is a and relation 2
// is b; b's columns 1, 2 and 3 are y, z and w, and a's columns 1 and 2 are x and z.
Expr *column(int relid, int attno)
{
    return (Expr *) makeVar((uint32) relid, (int16) attno, INT4OID, -1, InvalidOid, 0);
}

// Reduces a path to one comparable line, with costs rounded to two decimals. In the expected lines
// method 1 is hashing and method 2 is sorting.
std::string describe(const UniquePath *p)
{
    if (p == nullptr)
        return "none";
    char buf[160];
    snprintf(buf, sizeof(buf), "umethod=%d rows=%.0f cost=%.2f..%.2f exprs=%d", (int) p->umethod, p->path.rows,
             p->path.startup_cost, p->path.total_cost, list_length(p->uniq_exprs));
    return buf;
}

// The cases run inside the backend and report one string each; the expected strings are computed
// outside and compared in order, so adding or moving a case means changing both lists alike.
TEST(CreateUniquePath, SemiJoinInnerSides)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = makeNode(PlannerInfo);
        root->planner_context = CurrentMemoryContext;

        auto semi = [](List *quals) {
            SpecialJoinInfo *sj = makeNode(SpecialJoinInfo);
            sj->jointype = JoinKind::Semi;
            sj->syn_lefthand = bms_make_singleton(1);
            sj->syn_righthand = bms_make_singleton(2);
            sj->join_quals = quals;
            return sj;
        };
        // Every call makes a new relation and a new semi-join, because the constructor stores its
        // outcome in them: a path on the relation, or cleared join_quals on the join. Both are
        // returned so that a later call can test that stored state.
        auto try_unique = [&](List *quals, const char *what, int width = 4) {
            RelOptInfo *inner = rel_of(2, 1000, width);
            Path *sub = scan(inner, 0, 100, 1000);
            SpecialJoinInfo *sj = semi(quals);
            UniquePath *u = create_unique_path(root, inner, sub, sj);
            // The quals are checked after the constructor has run; an empty list now means it has
            // recorded that no unique path is possible.
            out.push_back(std::string(what) + ": " + describe(u) + (sj->join_quals == NIL ? " (marked)" : ""));
            return std::make_pair(inner, sj);
        };

        // a.x = b.y: the inner expression b.y; 200 groups of 1000 rows.
        auto [inner, sj] = try_unique(list_make1(int4_op("=", column(1, 1), column(2, 1))), "a.x = b.y");
        // Cached: the same path comes back.
        Path *sub = scan(inner, 0, 100, 1000);
        out.push_back(create_unique_path(root, inner, sub, sj) == (UniquePath *) inner->cheapest_unique_path
                          ? "cached"
                          : "not cached");
        // Commuted: b.y = a.x gives the same.
        try_unique(list_make1(int4_op("=", column(2, 1), column(1, 1))), "b.y = a.x");
        // One-sided conditions are skipped.
        try_unique(list_make2(int4_op("=", column(1, 1), column(2, 1)), int4_op("<", column(2, 2), column(2, 3))),
                   "with b.z < b.w");
        // Other kinds of condition on the inner side alone are skipped too; on both sides they rule it out.
        auto is_null = [](Expr *arg) {
            // A condition that is not an operator call, so it can never supply an equality to
            // unique-ify on.
            NullTest *nt = makeNode(NullTest);
            nt->arg = arg;
            nt->nulltesttype = NULLTEST_IS_NULL;
            return (Expr *) nt;
        };
        try_unique(list_make2(int4_op("=", column(1, 1), column(2, 1)), is_null(column(2, 2))), "with b.z IS NULL");
        try_unique(list_make2(int4_op("=", column(1, 1), column(2, 1)),
                              is_null(int4_op("+", column(1, 2), column(2, 2)))),
                   "with (a.z + b.z) IS NULL");
        // The inner expression refers to both sides: none, and the join is marked.
        auto [inner2, sj2] =
            try_unique(list_make1(int4_op("=", column(1, 1), int4_op("+", column(2, 1), column(1, 2)))),
                       "a.x = b.y + a.z");
        // A second attempt on the marked join must give none again.
        out.push_back(describe(create_unique_path(root, inner2, scan(inner2, 0, 100, 1000), sj2)));
        // Nothing to unique-ify on.
        try_unique(list_make1(int4_op("<", column(2, 2), column(2, 3))), "only b.z < b.w");
        {
            bool saved = enable_hashagg;
            // With hashing off, the sort is chosen although it costs more. The setting is global,
            // so it is restored before the cases that expect hashing.
            enable_hashagg = false;
            try_unique(list_make1(int4_op("=", column(1, 1), column(2, 1))), "without hashing");
            enable_hashagg = saved;
        }
        {
            // 200 groups of (4 + 64) bytes are 13600 bytes: 14 kB hold them, 13 kB do not.
            int saved = work_mem;
            // 14 kB are 14336 bytes and 13 kB are 13312, on either side of the 13600 needed.
            work_mem = 14;
            try_unique(list_make1(int4_op("=", column(1, 1), column(2, 1))), "work_mem 14");
            work_mem = 13;
            try_unique(list_make1(int4_op("=", column(1, 1), column(2, 1))), "work_mem 13");
            // 200 groups of (64 + 64) bytes fill 25 kB exactly: still hashed.
            work_mem = 25;
            // 200 * 128 = 25600 = 25 * 1024, so the memory test must reject only a larger table.
            // The width changes the table size but not the hashing cost, so the usual hashed line
            // is still expected.
            try_unique(list_make1(int4_op("=", column(1, 1), column(2, 1))), "exactly work_mem", 64);
            work_mem = saved;
        }
        {
            // Without per-row costs sorting and hashing cost exactly the input: a tie goes to sorting.
            double saved_op = cpu_operator_cost, saved_tuple = cpu_tuple_cost;
            // Both methods now cost the input's 100, so hashing must be strictly cheaper to win.
            cpu_operator_cost = cpu_tuple_cost = 0;
            try_unique(list_make1(int4_op("=", column(1, 1), column(2, 1))), "tie");
            cpu_operator_cost = saved_op;
            cpu_tuple_cost = saved_tuple;
        }
        return out;
    });

    // Sorting: 1000 rows of width 4 then one comparison per row; hashing: the scan plus one
    // comparison per row and one output row per group, cheaper.
    Path sort{};
    // The 1024 kB serve the "without hashing" case, which sorts with whatever work_mem it finds.
    cost_sort(&sort, nullptr, NIL, 100, 1000, 4, 0.0, 1024, -1);
    Path agg{};
    // One grouping column, 200 groups, 1000 rows. With 0.0025 per operator and 0.01 per tuple,
    // startup is 100 + 2.5 and total 2 more: 102.50..104.50.
    cost_agg(&agg, nullptr, AggregateStrategy::Hashed, nullptr, 1, 200, 0, 100, 1000);
    Path small_sort{};
    // With work_mem 13 the sort has the smaller budget too, so this case needs its own figures.
    cost_sort(&small_sort, nullptr, NIL, 100, 1000, 4, 0.0, 13, -1);
    char hashed[160], sorted[160], sorted_small[160];
    snprintf(hashed, sizeof(hashed), "umethod=1 rows=200 cost=%.2f..%.2f exprs=1", agg.startup_cost, agg.total_cost);
    // Dropping duplicates after the sort takes one comparison per row, which raises the total but
    // not the startup cost.
    snprintf(sorted, sizeof(sorted), "umethod=2 rows=200 cost=%.2f..%.2f exprs=1", sort.startup_cost,
             sort.total_cost + cpu_operator_cost * 1000);
    snprintf(sorted_small, sizeof(sorted_small), "umethod=2 rows=200 cost=%.2f..%.2f exprs=1",
             small_sort.startup_cost, small_sort.total_cost + cpu_operator_cost * 1000);
    // The hashed lines below hold only while hashing is cheaper; if the cost settings reverse
    // that, the test stops here instead of reporting a list of mismatches.
    ASSERT_LT(agg.total_cost, sort.total_cost + cpu_operator_cost * 1000);
    const std::vector<std::string> expected = {
        std::string("a.x = b.y: ") + hashed,
        "cached",
        std::string("b.y = a.x: ") + hashed,
        std::string("with b.z < b.w: ") + hashed,
        std::string("with b.z IS NULL: ") + hashed,
        "with (a.z + b.z) IS NULL: none (marked)",
        "a.x = b.y + a.z: none (marked)",
        "none",
        "only b.z < b.w: none (marked)",
        std::string("without hashing: ") + sorted,
        std::string("work_mem 14: ") + hashed,
        std::string("work_mem 13: ") + sorted_small,
        std::string("exactly work_mem: ") + hashed,
        "tie: umethod=2 rows=200 cost=100.00..100.00 exprs=1",
    };
    EXPECT_EQ(lines, expected);
}

// A query is distinct for some columns when no two of its rows agree on all of them. The test
// holds if the given columns include every column the query already makes unique; extra columns do
// no harm.
TEST(QueryIsDistinctFor, DistinctGroupingAggregatesAndSetOperations)
{
    ScratchContext scratch;
    constexpr Oid int4eq = 96;
    // The reference number links an output column to a clause; 0 means no clause points at it.
    auto tle = [](int16 resno, uint32 ref, bool junk = false) {
        TargetEntry *t = makeNode(TargetEntry);
        t->expr = (Expr *) makeVar(1, resno, INT4OID, -1, InvalidOid, 0);
        t->resno = resno;
        t->ressortgroupref = ref;
        t->resjunk = junk;
        return t;
    };
    auto clause = [](uint32 ref) {
        SortGroupClause *c = makeNode(SortGroupClause);
        c->tleSortGroupRef = ref;
        c->eqop = int4eq;
        return c;
    };
    auto query = [&]() {
        Query *q = makeNode(Query);
        // Reference numbers equal column numbers here, so clause(1) stands for column 1.
        q->targetList = list_make2(tle(1, 1), tle(2, 2));
        return q;
    };
    List *col1 = list_make1_int(1);
    List *col2 = list_make1_int(2);
    // Listed in reverse on purpose of the lookup: columns are matched by number, not by position.
    // The operator lists run parallel to the column lists and must have the same length.
    List *both = list_make2_int(2, 1);
    List *op1 = list_make1_oid(int4eq);
    List *op2 = list_make2_oid(int4eq, int4eq);

    Query *plain = query();
    EXPECT_FALSE(query_is_distinct_for(plain, both, op2));

    Query *distinct = query();
    distinct->distinctClause = list_make1(clause(1));
    EXPECT_TRUE(query_is_distinct_for(distinct, col1, op1));
    // Rows unique in column 1 can still repeat in column 2.
    EXPECT_FALSE(query_is_distinct_for(distinct, col2, op1));
    EXPECT_TRUE(query_is_distinct_for(distinct, both, op2));
    // The column must come with an equality operator.
    EXPECT_FALSE(query_is_distinct_for(distinct, col1, list_make1_oid(InvalidOid)));

    Query *grouped = query();
    grouped->groupClause = list_make2(clause(1), clause(2));
    // Grouping by both columns leaves repeated values in column 1 alone.
    EXPECT_FALSE(query_is_distinct_for(grouped, col1, op1));
    EXPECT_TRUE(query_is_distinct_for(grouped, both, op2));
    // Grouping decides even with aggregates.
    grouped->hasAggs = true;
    EXPECT_FALSE(query_is_distinct_for(grouped, col1, op1));

    Query *aggregate = query();
    aggregate->hasAggs = true;
    // Aggregates without grouping give at most one row, so any column is distinct; a HAVING clause
    // alone has the same effect.
    EXPECT_TRUE(query_is_distinct_for(aggregate, col2, op1));
    Query *having = query();
    having->havingQual = (Node *) makeBoolConst(true, false);
    EXPECT_TRUE(query_is_distinct_for(having, col2, op1));

    Query *setop = query();
    // A junk column has no grouping clause of its own and must be skipped: the two clauses belong
    // to the two visible columns.
    setop->targetList = lappend(setop->targetList, tle(3, 0, true));
    SetOperationStmt *op = makeNode(SetOperationStmt);
    // Set operation clauses pair with the output columns by position, so their reference numbers
    // stay 0.
    op->groupClauses = list_make2(clause(0), clause(0));
    setop->setOperations = (Node *) op;
    EXPECT_TRUE(query_is_distinct_for(setop, both, op2));
    EXPECT_FALSE(query_is_distinct_for(setop, col1, op1));
    // With ALL, duplicates are kept, so even the full column list proves nothing.
    op->all = true;
    EXPECT_FALSE(query_is_distinct_for(setop, both, op2));
}

} // namespace
