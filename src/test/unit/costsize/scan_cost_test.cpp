// Scan and expression costs of the planner's cost model, on hand-built
// planner nodes in backends of a booted template1 (the page costs come from
// the tablespace cache, function costs from qx_proc).
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "optimizer/cost.h"
#include "catalog/bootstrap_tables.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "test_support.h"
#include "utils/array.h"
#include "fmgr.h"
#include "utils/name.h"
#include "utils/oid.h"
#include "utils/selfuncs.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Read by the test module's cost estimator.
extern "C" {
double costsize_test_estimate[4];
}

namespace {

std::string costs(const Path *p)
{
    char buf[96];
    snprintf(buf, sizeof(buf), "%.2f..%.2f rows=%.0f", p->startup_cost, p->total_cost, p->rows);
    return buf;
}

RelOptInfo *base_rel(uint32 pages, double tuples)
{
    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->relid = 1;
    rel->pages = pages;
    rel->tuples = tuples;
    rel->rows = tuples;
    rel->baserestrict_cost = {0, 0};
    return rel;
}

PlannerInfo *planner_root(double total_table_pages)
{
    PlannerInfo *root = makeNode(PlannerInfo);
    root->total_table_pages = total_table_pages;
    return root;
}

// int4 = int4, found by name as the catalog data has it.
Oid int4_eq()
{
    return GetSysCacheOid(OPERATOR_BY_NAME_TYPES_NAMESPACE, CStringGetDatum("="), ObjectIdGetDatum(INT4OID),
                          ObjectIdGetDatum(INT4OID), ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
}

Expr *int4_eq_clause()
{
    OpExpr *op = makeNode(OpExpr);
    op->opno = int4_eq();
    op->opresulttype = BOOLOID;
    op->args = list_make2(makeVar(1, 1, INT4OID, -1, InvalidOid, 0),
                          makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(1), false, true));
    return (Expr *) op;
}

RestrictInfo *restrict_info(Expr *clause, bool pseudoconstant = false)
{
    RestrictInfo *r = makeNode(RestrictInfo);
    r->clause = clause;
    r->pseudoconstant = pseudoconstant;
    r->clause_cost = {-1, -1}; /* not yet computed */
    return r;
}

IndexPath *index_leaf(double indextotalcost, double selectivity, double rows)
{
    IndexPath *p = makeNode(IndexPath);
    p->path.pathtype = T_IndexScan;
    p->indextotalcost = indextotalcost;
    p->indexselectivity = selectivity;
    p->path.rows = rows;
    return p;
}

TEST(ClampRowEst, AtMostOneIsOneAndHalvesRoundToEven)
{
    struct Case {
        double in, out;
    } cases[] = {{-3, 1}, {0, 1}, {0.4, 1}, {1.0, 1}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {1770.4, 1770}, {1770.6, 1771}};
    for (const Case &c : cases)
        EXPECT_EQ(clamp_row_est(c.in), c.out) << c.in;
}

TEST(ScanCosts, SequentialScansAndTheirSwitch)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_root(10);
        Path *p = makeNode(Path);
        p->pathtype = T_SeqScan;

        RelOptInfo *rel = base_rel(10, 1770);
        cost_seqscan(p, root, rel, nullptr);
        out.push_back(costs(p));

        /* The restriction cost: its start-up once, its per-row cost on every row of the table. */
        rel->baserestrict_cost = {0.5, 0.01};
        cost_seqscan(p, root, rel, nullptr);
        out.push_back(costs(p));

        /* A parameterised scan adds its own clauses and takes its own row estimate. */
        ParamPathInfo *ppi = makeNode(ParamPathInfo);
        ppi->ppi_rows = 3;
        ppi->ppi_clauses = list_make2(restrict_info(int4_eq_clause()), restrict_info(int4_eq_clause()));
        cost_seqscan(p, root, rel, ppi);
        out.push_back(costs(p));

        /* An empty table costs nothing to read. */
        cost_seqscan(p, root, base_rel(0, 0), nullptr);
        out.push_back(costs(p));

        enable_seqscan = false;
        cost_seqscan(p, root, base_rel(10, 1770), nullptr);
        out.push_back(costs(p));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"0.00..27.70 rows=1770", "0.50..45.90 rows=1770",
                                               "0.50..54.75 rows=3", "0.00..0.00 rows=0",
                                               "10000000000.00..10000000027.70 rows=1770"}));
}

TEST(ScanCosts, PagesFetchedThroughAnIndexShareTheCache)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        auto fetched = [&](double n, uint32 pages, double index_pages, double total_pages) {
            out.push_back(std::to_string((long) index_pages_fetched(n, pages, index_pages, planner_root(total_pages))));
        };
        /* The table fits its share of the cache: it saturates at its size. */
        fetched(5, 10, 0, 10);
        fetched(1000, 10, 0, 10);
        /* Tables of 0 or 1 pages count as one page. */
        fetched(3, 0, 0, 0);
        /* A table larger than its share (b = 100 of T = 1000): linear past the limit point. */
        effective_cache_size = 100;
        fetched(50, 1000, 0, 1000);
        fetched(1000, 1000, 0, 1000);
        fetched(2000, 1000, 0, 1000);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"4", "10", "1", "49", "906", "1806"}));
}

TEST(ScanCosts, BitmapTreesSumTheirMembers)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_root(10);
        auto leaves = [] {
            return list_make3(index_leaf(4.0, 0.1, 100), index_leaf(6.0, 0.2, 200), index_leaf(8.0, 0.3, 300));
        };
        char buf[128];

        BitmapOrPath *orp = makeNode(BitmapOrPath);
        orp->bitmapquals = leaves();
        cost_bitmap_or_node(orp, root);
        /* 18 + 0.1 x cpu_operator_cost x 600 rows, nothing more for plain index scans. */
        snprintf(buf, sizeof(buf), "or %.4f sel %.4f rows %.0f", orp->path.total_cost, orp->bitmapselectivity,
                 orp->path.rows);
        out.push_back(buf);

        BitmapAndPath *andp = makeNode(BitmapAndPath);
        andp->bitmapquals = leaves();
        cost_bitmap_and_node(andp, root);
        snprintf(buf, sizeof(buf), "and %.4f sel %.4f", andp->path.total_cost, andp->bitmapselectivity);
        out.push_back(buf);

        /* An OR over a combined member pays for combining it; selectivities cap at 1. */
        BitmapOrPath *mixed = makeNode(BitmapOrPath);
        mixed->bitmapquals = list_make3(index_leaf(1.0, 0.7, 0), andp, index_leaf(1.0, 0.9, 0));
        cost_bitmap_or_node(mixed, root);
        snprintf(buf, sizeof(buf), "mixed %.4f sel %.4f", mixed->path.total_cost, mixed->bitmapselectivity);
        out.push_back(buf);

        /* The heap scan: 177 of 1770 rows over 10 pages reads every page nearly in order. */
        BitmapHeapPath *heap = makeNode(BitmapHeapPath);
        heap->path.pathtype = T_BitmapHeapScan;
        IndexPath *leaf = index_leaf(2.0, 0.1, 177);
        heap->bitmapqual = (Path *) leaf;
        cost_bitmap_heap_scan((Path *) heap, root, base_rel(10, 1770), nullptr, (Path *) leaf, 1);
        out.push_back(costs((Path *) heap));
        /* Few rows from a large table: a random read for each page. */
        cost_bitmap_heap_scan((Path *) heap, root, base_rel(1000, 100000), nullptr,
                              (Path *) index_leaf(2.0, 0.00001, 1), 1);
        out.push_back(costs((Path *) heap));
        /* Repeated scans share the cache: the tree's index pages (summed over AND and OR) count. */
        IndexOptInfo *index = makeNode(IndexOptInfo);
        index->pages = 400;
        IndexPath *big = index_leaf(2.0, 0.1, 177);
        big->indexinfo = index;
        BitmapOrPath *two = makeNode(BitmapOrPath);
        two->bitmapquals = list_make2(big, big);
        cost_bitmap_or_node(two, root);
        effective_cache_size = 20;
        cost_bitmap_heap_scan((Path *) heap, planner_root(200), base_rel(200, 1770), nullptr, (Path *) two, 4);
        out.push_back(costs((Path *) heap));
        effective_cache_size = 16384;
        enable_bitmapscan = false;
        cost_bitmap_heap_scan((Path *) heap, root, base_rel(10, 1770), nullptr, (Path *) leaf, 1);
        out.push_back(costs((Path *) heap));

        out.push_back(attempt([&] {
            double c, s;
            cost_bitmap_tree_node(makeNode(Path), &c, &s);
        }));
        return out;
    });
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "or 18.1500 sel 0.6000 rows 0");
    EXPECT_EQ(lines[1], "and 18.6500 sel 0.0060");  /* + 200 x 0.0025 */
    EXPECT_EQ(lines[2], "mixed 20.9000 sel 1.0000"); /* 1 + 18.65 + 0.25 + 1 */
    EXPECT_EQ(lines[3], "2.04..13.81 rows=1770");
    EXPECT_EQ(lines[4], "2.00..6.01 rows=100000");
    EXPECT_EQ(lines[5], "4.09..207.63 rows=1770"); /* 1388 pages over 4 loops: the whole table */
    EXPECT_EQ(lines[6], "10000000002.04..10000000013.81 rows=1770");
    EXPECT_EQ(lines[7].rfind("XX000 unrecognized node type: " + std::to_string((int) T_Path) + " ", 0), 0u) << lines[7];
}

TEST(ScanCosts, TidFunctionValuesCteSubqueryAndRecursiveUnion)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_root(10);
        Path *p = makeNode(Path);

        /* Three TIDs from an array, one from a plain condition: four random reads. */
        ScalarArrayOpExpr *saop = makeNode(ScalarArrayOpExpr);
        saop->opno = int4_eq();
        saop->useOr = true;
        ArrayExpr *arr = makeNode(ArrayExpr);
        arr->elements = list_make3(makeConst(INT4OID, -1, 0, 4, 1, false, true),
                                   makeConst(INT4OID, -1, 0, 4, 2, false, true),
                                   makeConst(INT4OID, -1, 0, 4, 3, false, true));
        saop->args = list_make2(makeVar(1, 1, INT4OID, -1, 0, 0), arr);
        RelOptInfo *rel = base_rel(10, 1770);
        cost_tidscan(p, root, rel, list_make2(saop, int4_eq_clause()));
        out.push_back(costs(p));
        enable_tidscan = false;
        cost_tidscan(p, root, rel, list_make1(int4_eq_clause()));
        out.push_back(costs(p));
        /* WHERE CURRENT OF takes back the disable_cost its own restriction cost carries. */
        rel->baserestrict_cost = {disable_cost, 0};
        cost_tidscan(p, root, rel, list_make1(makeNode(CurrentOfExpr)));
        out.push_back(costs(p));

        rel = base_rel(0, 100);
        cost_valuesscan(p, root, rel);
        out.push_back(costs(p));
        cost_ctescan(p, root, rel);
        out.push_back(costs(p));

        Plan *sub = makeNode(Plan);
        sub->startup_cost = 5;
        sub->total_cost = 50;
        rel->subplan = sub;
        rel->baserestrict_cost = {1, 0.01};
        cost_subqueryscan(p, root, rel, nullptr);
        out.push_back(costs(p));

        /* A function scan pays for the whole call before its first row. */
        RangeTblEntry *rte = makeNode(RangeTblEntry);
        FuncExpr *f = makeNode(FuncExpr);
        f->funcid = fmgr_internal_function("int4pl");
        rte->funcexpr = (Node *) f;
        root->rte_array = (RangeTblEntry **) palloc0(2 * sizeof(RangeTblEntry *));
        root->rte_array[1] = rte;
        rel->baserestrict_cost = {0, 0};
        cost_functionscan(p, root, rel);
        out.push_back(costs(p));

        Plan *nr = makeNode(Plan), *r = makeNode(Plan), *ru = makeNode(Plan);
        nr->startup_cost = 1;
        nr->total_cost = 2;
        nr->plan_rows = 1;
        nr->plan_width = 4;
        r->total_cost = 3;
        r->plan_rows = 5;
        r->plan_width = 8;
        cost_recursive_union(ru, nr, r);
        char buf[96];
        snprintf(buf, sizeof(buf), "%.2f..%.2f rows=%.0f width=%d", ru->startup_cost, ru->total_cost, ru->plan_rows,
                 ru->plan_width);
        out.push_back(buf);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0.01..16.02 rows=1770", /* 4 TIDs x 4 + 4 x (0.01 - 0.00625); the quals' per-row cost as start-up */
                         "10000000000.00..10000000004.01 rows=1770", /* one TID, switched off */
                         "0.00..4.01 rows=1770",
                         "0.00..1.25 rows=100",  /* (0.0025 + 0.01) x 100 */
                         "0.00..2.00 rows=100",  /* 2 x 0.01 x 100 */
                         "6.00..53.00 rows=100", /* 5 + 1 .. 50 + 1 + 0.02 x 100 */
                         "0.00..1.00 rows=100",
                         "1.00..32.51 rows=51 width=8", /* 2 + 30 + 0.01 x 51 */
                     }));
}


// A qx_proc row for the test module's estimator, as LANGUAGE c with seven internal arguments.
Oid make_estimator()
{
    Relation rel = heap_open(ProcedureRelationId, RowExclusiveLock);
    Datum values[Natts_qx_proc] = {};
    bool nulls[Natts_qx_proc] = {};
    Oid argtypes[7] = {INTERNALOID, INTERNALOID, FLOAT8OID, INTERNALOID, INTERNALOID, INTERNALOID, INTERNALOID};
    NameData name;
    namestrcpy(&name, "costsize_test_costestimate");
    /* Columns in catalog order. */
    values[0] = NameGetDatum(&name);
    values[1] = ObjectIdGetDatum(QX_CATALOG_NAMESPACE);
    values[2] = ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID);
    values[3] = ObjectIdGetDatum(ClanguageId);
    values[4] = Float4GetDatum(1);
    values[5] = Float4GetDatum(0);
    values[12] = BoolGetDatum(true);   /* proisstrict */
    values[14] = CharGetDatum('v');    /* provolatile */
    values[15] = Int16GetDatum(7);     /* pronargs */
    values[17] = ObjectIdGetDatum(VOIDOID);
    values[18] = PointerGetDatum(buildoidvector(argtypes, 7));
    for (int i : {19, 20, 21, 22, 25, 26})
        nulls[i] = true;
    values[23] = PointerGetDatum(cstring_to_text("costsize_test_costestimate"));
    values[24] = PointerGetDatum(cstring_to_text(COSTSIZE_TEST_MODULE));
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid oid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_close(rel, RowExclusiveLock);
    CommandCounterIncrement();
    return oid;
}

TEST(ScanCosts, IndexScansInterpolateTheirIoCostByCorrelation)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_root(100);
        RelOptInfo *rel = base_rel(100, 10000);
        IndexOptInfo *index = makeNode(IndexOptInfo);
        index->pages = 10;
        index->parent_rel = rel;
        index->cost_estimator = make_estimator();
        /* One condition the index checks, one left to check per fetched row. */
        RestrictInfo *checked_by_index = restrict_info(int4_eq_clause());
        RestrictInfo *left = restrict_info(int4_eq_clause());
        rel->baserestrictinfo = list_make2(checked_by_index, left);
        rel->rows = 50;

        IndexPath *p = makeNode(IndexPath);
        p->path.pathtype = T_IndexScan;
        p->indexinfo = index;
        p->indexquals = list_make1(checked_by_index);
        char buf[128];
        /* start-up, total, selectivity, correlation */
        for (double corr : {1.0, -1.0, 0.0, 0.5}) {
            costsize_test_estimate[0] = 0.5;
            costsize_test_estimate[1] = 5.0;
            costsize_test_estimate[2] = 0.01;
            costsize_test_estimate[3] = corr;
            cost_index(p, root, 1);
            snprintf(buf, sizeof(buf), "corr %.1f: %s index %.2f sel %.4f", corr, costs(&p->path).c_str(),
                     p->indextotalcost, p->indexselectivity);
            out.push_back(buf);
        }
        /* An index-only scan of an all-visible table reads no heap pages at all. */
        p->path.pathtype = T_IndexOnlyScan;
        rel->allvisfrac = 1.0;
        costsize_test_estimate[3] = 0.0;
        cost_index(p, root, 1);
        out.push_back(costs(&p->path));
        /* Repeated as a nested loop's inner side: the I/O is shared between the loops. */
        p->path.pathtype = T_IndexScan;
        rel->allvisfrac = 0;
        cost_index(p, root, 10);
        out.push_back(costs(&p->path));
        enable_indexscan = false;
        costsize_test_estimate[3] = 1.0;
        cost_index(p, root, 1);
        out.push_back(costs(&p->path));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         /* 100 rows: max 67 random pages (268), min one page (4); + (0.01 + 0.0025) x 100 */
                         "corr 1.0: 0.50..10.25 rows=50 index 5.00 sel 0.0100",
                         "corr -1.0: 0.50..10.25 rows=50 index 5.00 sel 0.0100",
                         "corr 0.0: 0.50..274.25 rows=50 index 5.00 sel 0.0100",
                         "corr 0.5: 0.50..208.25 rows=50 index 5.00 sel 0.0100",
                         "0.50..6.25 rows=50",
                         "0.50..46.25 rows=50",
                         "10000000000.50..10000000010.25 rows=50",
                     }));
}

TEST(ExpressionCosts, OperatorsFunctionsArraysAndCachedConditions)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        auto show = [&](const char *what, const EvalCost &c) {
            char buf[96];
            snprintf(buf, sizeof(buf), "%s %.4f %.4f", what, c.startup, c.per_tuple);
            out.push_back(buf);
        };
        EvalCost c;
        cost_qual_eval(&c, NIL, nullptr);
        show("empty", c);

        /* A 100-element ARRAY[...]: on average half the elements are compared. */
        ScalarArrayOpExpr *saop = makeNode(ScalarArrayOpExpr);
        saop->opno = int4_eq();
        ArrayExpr *arr = makeNode(ArrayExpr);
        for (int i = 0; i < 100; i++)
            arr->elements = lappend(arr->elements, makeConst(INT4OID, -1, 0, 4, Int32GetDatum(i), false, true));
        saop->args = list_make2(makeVar(1, 1, INT4OID, -1, 0, 0), arr);
        cost_qual_eval_node(&c, (Node *) saop, nullptr);
        show("in100", c);
        /* An array of unknown length counts as ten. */
        saop->args = list_make2(makeVar(1, 1, INT4OID, -1, 0, 0), makeVar(1, 2, INT4ARRAYOID, -1, 0, 0));
        saop->opfuncid = InvalidOid;
        cost_qual_eval_node(&c, (Node *) saop, nullptr);
        show("inN", c);

        /* An operator whose arguments are function calls: each call counts. */
        OpExpr *op = (OpExpr *) int4_eq_clause();
        FuncExpr *f = makeNode(FuncExpr);
        f->funcid = fmgr_internal_function("int4pl");
        f->args = list_make2(makeVar(1, 1, INT4OID, -1, 0, 0), makeVar(1, 1, INT4OID, -1, 0, 0));
        linitial(op->args) = f;
        cost_qual_eval_node(&c, (Node *) op, nullptr);
        show("op(f)", c);

        /* A pseudo-constant condition is paid once, up front; its cost is kept in it. */
        RestrictInfo *once = restrict_info(int4_eq_clause(), true);
        RestrictInfo *each = restrict_info(int4_eq_clause());
        cost_qual_eval(&c, list_make2(once, each), nullptr);
        show("rinfos", c);
        once->clause_cost = {7, 0};
        cost_qual_eval(&c, list_make1(once), nullptr);
        show("cached", c);
        /* A cost computed as zero is a cached answer too. */
        each->clause_cost = {0, 0};
        cost_qual_eval(&c, list_make1(each), nullptr);
        show("cached zero", c);

        CurrentOfExpr *cur = makeNode(CurrentOfExpr);
        cost_qual_eval_node(&c, (Node *) cur, nullptr);
        show("currentof", c);

        /* Aggregates are costed by their node, not here. */
        Aggref *agg = makeNode(Aggref);
        agg->args = list_make1(f);
        cost_qual_eval_node(&c, (Node *) agg, nullptr);
        show("agg", c);
        /* ... but what sits beside one still counts. */
        OpExpr *beside = (OpExpr *) int4_eq_clause();
        beside->args = list_make2(agg, f);
        cost_qual_eval_node(&c, (Node *) beside, nullptr);
        show("agg beside f", c);

        SubLink *sl = makeNode(SubLink);
        out.push_back(attempt([&] { cost_qual_eval_node(&c, (Node *) sl, nullptr); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "empty 0.0000 0.0000",
                         "in100 0.0000 0.1250",
                         "inN 0.0000 0.0125",
                         "op(f) 0.0000 0.0050",
                         "rinfos 0.0025 0.0025",
                         "cached 7.0000 0.0000",
                         "cached zero 0.0000 0.0000",
                         "currentof 10000000000.0000 0.0000",
                         "agg 0.0000 0.0000",
                         "agg beside f 0.0000 0.0050",
                         "XX000 cannot handle unplanned sub-select / ",
                     }));
}

} // namespace

namespace {

TEST(ArrayLength, ConstantsConstructsAndCoercions)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Datum elems[4] = {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3), Int32GetDatum(4)};
        Const *four = makeConst(INT4ARRAYOID, -1, 0, -1, PointerGetDatum(construct_array(elems, 4, INT4OID, 4, true, 'i')),
                                false, false);
        Const *null_array = makeConst(INT4ARRAYOID, -1, 0, -1, 0, true, false);
        ArrayExpr *three = makeNode(ArrayExpr);
        three->elements = list_make3(makeConst(INT4OID, -1, 0, 4, 1, false, true),
                                     makeConst(INT4OID, -1, 0, 4, 2, false, true),
                                     makeConst(INT4OID, -1, 0, 4, 3, false, true));
        RelabelType *relabel = makeNode(RelabelType);
        relabel->arg = (Expr *) three;
        ArrayCoerceExpr *plain = makeNode(ArrayCoerceExpr);
        plain->arg = (Expr *) four;
        ArrayCoerceExpr *converting = makeNode(ArrayCoerceExpr);
        converting->arg = (Expr *) four;
        converting->elemfuncid = fmgr_internal_function("int4pl");
        for (Node *n : {(Node *) four, (Node *) null_array, (Node *) three, (Node *) relabel, (Node *) plain,
                        (Node *) converting, (Node *) makeVar(1, 1, INT4ARRAYOID, -1, 0, 0)})
            out.push_back(std::to_string(estimate_array_length(n)));
        return out;
    });
    /* An element-converting coercion is not looked through: its length is unknown. */
    EXPECT_EQ(lines, (std::vector<std::string>{"4", "0", "3", "3", "4", "10", "10"}));
}

} // namespace
