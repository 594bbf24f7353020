// Index, TID and OR paths of base relations planned from SQL text over
// template1's catalogs: the uniqueness proof through unique indexes, the
// loop count of parameterised index paths, TID conditions (also WHERE
// CURRENT OF with TID scans switched off) and OR restrictions extracted
// from OR join clauses.
#include "corvex.h"

#include "index_fixture.h"
#include "nodes/makefuncs.h"
#include "optimizer/clauses.h"
#include "storage/itemptr.h"
#include "utils/array.h"
#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

using namespace idxfix;

namespace {

class IndexPaths : public Template1Suite<IndexPaths> {};

constexpr Oid kInt4Family = 1976;

Oid int4_eq()
{
    return get_opfamily_member(kInt4Family, INT4OID, INT4OID, 3);
}

TEST_F(IndexPaths, UniqueIndexesProveUniqueness)
{
    struct UniqueCase {
        const char *sql;
        int16 column; /* of relation 1 compared by equality with an outer value */
        const char *expected;
    };
    const std::vector<UniqueCase> cases = {
        {"SELECT * FROM ui", 1, "unique"},
        /* A deferrable unique index may hold duplicates until commit. */
        {"SELECT * FROM ud", 1, "not proven"},
        {"SELECT * FROM un", 1, "not proven"},
        /* Every column of the index must be bound: a by the WHERE clause, b by the join. */
        {"SELECT * FROM u2 WHERE a = 1", 2, "unique"},
        {"SELECT * FROM u2", 2, "not proven"},
        {"SELECT * FROM u2 WHERE a > 1", 2, "not proven"},
    };
    std::vector<std::string> lines = db_->run([&] {
        Oid ui = analysis_table("ui", {{"a", INT4OID}});
        btree_index(ui, "ui_a", {1}, {kInt4Ops}, true);
        Oid ud = analysis_table("ud", {{"a", INT4OID}});
        btree_index(ud, "ud_a", {1}, {kInt4Ops}, true, true);
        Oid un = analysis_table("un", {{"a", INT4OID}});
        btree_index(un, "un_a", {1}, {kInt4Ops});
        Oid u2 = analysis_table("u2", {{"a", INT4OID}, {"b", INT4OID}});
        btree_index(u2, "u2_ab", {1, 2}, {kInt4Ops, kInt4Ops}, true);
        std::vector<std::string> out;
        for (const UniqueCase &c : cases) {
            std::string verdict;
            std::string outcome = attempt([&] {
                PlannerInfo *root = planned_level(c.sql);
                RelOptInfo *rel = find_base_rel(root, 1);
                List *exprs = list_make1(makeVar(1, c.column, INT4OID, -1, InvalidOid, 0));
                verdict = relation_has_unique_index_for(root, rel, NIL, exprs, list_make1_oid(int4_eq()))
                              ? "unique"
                              : "not proven";
            });
            out.push_back(std::string(c.sql) + ": " + (outcome == "ok" ? verdict : outcome));
        }
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], std::string(cases[i].sql) + ": " + cases[i].expected);
}

/*
 * The loop count of an index path parameterised by two outer relations of
 * 1 and 50 rows: the smaller count wins, but the first relation's count
 * replaces the start value 1 only when it is not itself 1.
 */
TEST_F(IndexPaths, LoopCountFollowsTheRangeTableOrder)
{
    std::vector<std::string> lines = db_->run([] {
        analysis_table("one_row", {{"x", INT4OID}});
        analysis_table("fifty_rows", {{"y", INT4OID}});
        Oid inner = analysis_table("inner_t", {{"x", INT4OID}, {"y", INT4OID}, {"z", INT4OID}});
        btree_index(inner, "inner_xy", {1, 2}, {kInt4Ops, kInt4Ops});
        std::vector<std::string> out;
        for (const char *from : {"one_row, fifty_rows", "fifty_rows, one_row"}) {
            std::string verdict;
            std::string outcome = attempt([&] {
                std::string sql = std::string("SELECT * FROM ") + from +
                                  ", inner_t WHERE inner_t.x = one_row.x AND inner_t.y = fifty_rows.y";
                PlannerInfo *root = planned_level(sql.c_str());
                bool one_first = from[0] == 'o';
                find_base_rel(root, one_first ? 1 : 2)->rows = 1;
                find_base_rel(root, one_first ? 2 : 1)->rows = 50;
                RelOptInfo *rel = find_base_rel(root, 3);
                rel->pathlist = NIL;
                create_index_paths(root, rel);
                verdict = "no path of both";
                ListItem *lc;
                foreach (lc, rel->pathlist) {
                    Path *path = (Path *) lfirst(lc);
                    if (!IsA(path, IndexPath) || bms_num_members(PATH_REQ_OUTER(path)) != 2)
                        continue;
                    /* Which loop count the path was costed with. */
                    IndexPath copy = *(IndexPath *) path;
                    cost_index(&copy, root, 50);
                    double at50 = copy.path.total_cost;
                    cost_index(&copy, root, 1);
                    double at1 = copy.path.total_cost;
                    if (at50 == at1)
                        verdict = "loop counts indistinguishable";
                    else if (path->total_cost == at50)
                        verdict = "loops 50";
                    else if (path->total_cost == at1)
                        verdict = "loops 1";
                    else
                        verdict = "loops other";
                    break;
                }
            });
            out.push_back(std::string(from) + ": " + (outcome == "ok" ? verdict : outcome));
        }
        /* A join equality on the index's second column alone still parameterises a path. */
        std::string verdict = "no parameterised path";
        std::string outcome = attempt([&] {
            PlannerInfo *root = planned_level("SELECT * FROM fifty_rows, inner_t WHERE inner_t.y = fifty_rows.y");
            RelOptInfo *rel = find_base_rel(root, 2);
            rel->pathlist = NIL;
            create_index_paths(root, rel);
            ListItem *lc;
            foreach (lc, rel->pathlist) {
                Path *path = (Path *) lfirst(lc);
                if (IsA(path, IndexPath) && PATH_REQ_OUTER(path) != nullptr) {
                    verdict = "parameterised by {" + std::to_string(bms_singleton_member(PATH_REQ_OUTER(path))) + "}";
                    break;
                }
            }
        });
        out.push_back("second column only: " + (outcome == "ok" ? verdict : outcome));
        return out;
    });
    ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], "one_row, fifty_rows: loops 50");
    EXPECT_EQ(lines[1], "fifty_rows, one_row: loops 1");
    EXPECT_EQ(lines[2], "second column only: parameterised by {1}");
}

/* The TID path of relation 1 as "tid <conditions>", or "none". */
std::string tid_path_of(RelOptInfo *rel, Oid relid)
{
    ListItem *lc;
    foreach (lc, rel->pathlist) {
        Path *path = (Path *) lfirst(lc);
        if (IsA(path, TidPath))
            return "tid " + conditions_text(((TidPath *) path)->tidquals, relid) +
                   (path->startup_cost >= disable_cost ? " (disabled)" : "");
    }
    return "none";
}

/* Row-identifier constants are made by hand: tid has no input function yet. */
Const *tid_const(uint32 block, uint16 offset)
{
    ItemPointerData *ip = (ItemPointerData *) palloc(sizeof(ItemPointerData));
    ItemPointerSet(ip, block, offset);
    return makeConst(TIDOID, -1, InvalidOid, sizeof(ItemPointerData), PointerGetDatum(ip), false, false);
}

Var *ctid_of(uint32 varno, uint32 levelsup = 0)
{
    return makeVar(varno, -1, TIDOID, -1, InvalidOid, levelsup);
}

Expr *tid_eq(Node *left, Node *right)
{
    return make_opclause(TIDEqualOperator, BOOLOID, false, (Expr *) left, (Expr *) right, InvalidOid, InvalidOid);
}

Expr *tid_any(int n)
{
    Datum *elems = (Datum *) palloc(sizeof(Datum) * n);
    for (int i = 0; i < n; i++)
        elems[i] = tid_const(0, (uint16) (i + 1))->constvalue;
    ArrayValue *arr = construct_array(elems, n, TIDOID, sizeof(ItemPointerData), false, 's');
    ScalarArrayOpExpr *saop = makeNode(ScalarArrayOpExpr);
    saop->opno = TIDEqualOperator;
    saop->useOr = true;
    saop->args = list_make2(ctid_of(1), makeConst(1010, -1, InvalidOid, -1, PointerGetDatum(arr), false, false));
    saop->location = -1;
    return (Expr *) saop;
}

/* The restrictions of relation 1 replaced by the clauses, then its TID path. */
std::string tid_path_for(PlannerInfo *root, const std::vector<Expr *> &clauses)
{
    RelOptInfo *rel = find_base_rel(root, 1);
    rel->baserestrictinfo = NIL;
    for (Expr *clause : clauses)
        rel->baserestrictinfo = lappend(rel->baserestrictinfo,
                                        make_restrictinfo(clause, true, false, false, nullptr, nullptr, nullptr));
    rel->pathlist = NIL;
    create_tidscan_paths(root, rel);
    return tid_path_of(rel, planner_rt_fetch(1, root)->relid);
}

TEST_F(IndexPaths, RowIdentifierConditionsGiveTidScans)
{
    std::vector<std::string> lines = db_->run([] {
        analysis_table("tt", {{"x", INT4OID}, {"tid_col", TIDOID}});
        std::vector<std::string> out;
        std::string outcome = attempt([&] {
            PlannerInfo *root = planned_level("SELECT * FROM tt WHERE x = 5");
            Expr *x_is_5 = ((RestrictInfo *) linitial(find_base_rel(root, 1)->baserestrictinfo))->clause;
            auto eq = [](uint16 off) { return tid_eq((Node *) ctid_of(1), (Node *) tid_const(0, off)); };
            out.push_back("eq: " + tid_path_for(root, {eq(1)}));
            out.push_back("reversed: " +
                          tid_path_for(root, {tid_eq((Node *) tid_const(0, 1), (Node *) ctid_of(1))}));
            /* An OR of row identifiers is one path over all of them. */
            out.push_back("or: " + tid_path_for(root, {make_orclause(list_make2(eq(1), eq(2)))}));
            out.push_back("any: " + tid_path_for(root, {tid_any(3)}));
            /* Every arm of the OR must name rows. */
            out.push_back("or other: " + tid_path_for(root, {make_orclause(list_make2(eq(1), x_is_5))}));
            /* The first restriction that names rows is used; an AND arm of an OR names its rows. */
            out.push_back("and: " + tid_path_for(root, {x_is_5, eq(1), eq(2)}));
            out.push_back("or of and: " +
                          tid_path_for(root, {make_orclause(list_make2(make_andclause(list_make2(x_is_5, eq(1))), eq(2)))}));
            /* Another column of the table names no fixed row; nor does an outer level's ctid. */
            Var *tid_col = makeVar(1, 2, TIDOID, -1, InvalidOid, 0);
            out.push_back("column: " + tid_path_for(root, {tid_eq((Node *) ctid_of(1), (Node *) tid_col)}));
            out.push_back("outer level: " +
                          tid_path_for(root, {tid_eq((Node *) ctid_of(1, 1), (Node *) tid_const(0, 1))}));
            out.push_back("other relation: " +
                          tid_path_for(root, {tid_eq((Node *) ctid_of(2), (Node *) tid_const(0, 1))}));

            /* WHERE CURRENT OF always gets its TID path, also with TID scans switched off. */
            enable_tidscan = false;
            out.push_back("eq switched off: " + tid_path_for(root, {eq(1)}));
            CurrentOfExpr *cexpr = makeNode(CurrentOfExpr);
            cexpr->cvarno = 1;
            cexpr->cursor_name = pstrdup("c");
            cexpr->cursor_param = 0;
            out.push_back("current of: " + tid_path_for(root, {(Expr *) cexpr}));
            CurrentOfExpr *other = (CurrentOfExpr *) copyObject(cexpr);
            other->cvarno = 2;
            out.push_back("current of another: " + tid_path_for(root, {(Expr *) other}));
        });
        enable_tidscan = true;
        if (outcome != "ok")
            out.push_back(outcome);
        return out;
    });
    const std::vector<std::string> expected = {
        "eq: tid ctid = '(0,1)'",
        "reversed: tid '(0,1)' = ctid",
        "or: tid ctid = '(0,1)' AND ctid = '(0,2)'",
        "any: tid ctid = ANY <array of 3>",
        "or other: none",
        "and: tid ctid = '(0,1)'",
        "or of and: tid ctid = '(0,1)' AND ctid = '(0,2)'",
        "column: none",
        "outer level: none",
        "other relation: none",
        "eq switched off: tid ctid = '(0,1)' (disabled)",
        "current of: tid CURRENT OF c",
        "current of another: none",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(IndexPaths, OrJoinClausesLendTheirArmsAsRestrictions)
{
    struct OrCase {
        const char *sql;
        const char *expected; /* the restrictions of relation 1 after planning */
    };
    const std::vector<OrCase> cases = {
        {"SELECT * FROM oa, ob WHERE (oa.x = 1 AND ob.y = 2) OR (oa.x = 3 AND ob.y = 4)",
         "(x = '1' OR x = '3')"},
        /* An arm that does not constrain oa gives nothing. */
        {"SELECT * FROM oa, ob WHERE (oa.x = 1 AND ob.y = 2) OR ob.y = 4", ""},
        /* Without an index the OR restriction would serve no path. */
        {"SELECT * FROM onoidx, ob WHERE (onoidx.x = 1 AND ob.y = 2) OR (onoidx.x = 3 AND ob.y = 4)", ""},
    };
    std::vector<std::string> lines = db_->run([&] {
        Oid oa = analysis_table("oa", {{"x", INT4OID}});
        btree_index(oa, "oa_x", {1}, {kInt4Ops});
        analysis_table("onoidx", {{"x", INT4OID}});
        analysis_table("ob", {{"y", INT4OID}});
        std::vector<std::string> out;
        for (const OrCase &c : cases) {
            std::string verdict;
            std::string outcome = attempt([&] {
                PlannerInfo *root = planned_level(c.sql);
                RelOptInfo *rel = find_base_rel(root, 1);
                verdict = conditions_text(rel->baserestrictinfo, planner_rt_fetch(1, root)->relid);
                /* The join clause's cached selectivity is corrected for what moved to oa. */
                if (!verdict.empty()) {
                    RestrictInfo *joinor = (RestrictInfo *) linitial(rel->joininfo);
                    RestrictInfo *orrest = (RestrictInfo *) llast(rel->baserestrictinfo);
                    double or_selec = clause_selectivity(root, (Node *) orrest, 0, JoinKind::Inner, nullptr);
                    double total = clause_selectivity(root, (Node *) joinor->clause, 0, JoinKind::Inner, nullptr);
                    char buf[96];
                    snprintf(buf, sizeof(buf), " corrected %s",
                             joinor->norm_selec == std::min(1.0, total / or_selec) ? "yes" : "no");
                    verdict += buf;
                }
            });
            out.push_back(outcome == "ok" ? verdict : outcome);
        }
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], std::string(cases[0].expected) + " corrected yes");
    EXPECT_EQ(lines[1], cases[1].expected);
    EXPECT_EQ(lines[2], cases[2].expected);
}

} // namespace

namespace {

/* A bitmap tree as text: AND(...), OR(...), and index paths by index name and conditions. */
std::string bitmap_text(Path *path, Oid relid)
{
    if (IsA(path, IndexPath)) {
        IndexPath *ipath = (IndexPath *) path;
        return std::string(get_rel_name(ipath->indexinfo->indexoid)) + "[" +
               conditions_text(ipath->indexquals, relid) + "]";
    }
    List *members = IsA(path, BitmapAndPath) ? ((BitmapAndPath *) path)->bitmapquals
                                              : ((BitmapOrPath *) path)->bitmapquals;
    std::string out = IsA(path, BitmapAndPath) ? "AND(" : "OR(";
    ListItem *lc;
    foreach (lc, members)
        out += (lc == list_head(members) ? "" : ", ") + bitmap_text((Path *) lfirst(lc), relid);
    return out + ")";
}

/* The unparameterised bitmap heap path of relation 1, or "none". */
std::string bitmap_path_of(const char *sql)
{
    std::string text = "none";
    std::string outcome = attempt([&] {
        PlannerInfo *root = planned_level(sql);
        RelOptInfo *rel = find_base_rel(root, 1);
        rel->pathlist = NIL;
        create_index_paths(root, rel);
        ListItem *lc;
        foreach (lc, rel->pathlist) {
            Path *path = (Path *) lfirst(lc);
            if (IsA(path, BitmapHeapPath) && path->path_param_info == nullptr)
                text = bitmap_text(((BitmapHeapPath *) path)->bitmapqual, planner_rt_fetch(1, root)->relid);
        }
    });
    return outcome == "ok" ? text : "ERROR " + outcome;
}

} // namespace

TEST_F(IndexPaths, BitmapTreesCombineIndexesByAndAndOr)
{
    struct BitmapCase {
        const char *where;
        const char *expected;
    };
    const std::vector<BitmapCase> cases = {
        {"x = 1", "bx[x = '1']"},
        /* Each arm of an OR needs an index. */
        {"x = 1 OR y = 2", "OR(bx[x = '1'], by[y = '2'])"},
        {"x = 1 OR z = 2", "none"},
        /* An AND inside an OR arm uses one index per arm. */
        {"(x = 1 AND z = 3) OR y = 2", "OR(bx[x = '1'], by[y = '2'])"},
        /* A partial index serves only where its predicate is implied. */
        {"z = 1", "none"},
        {"z = 1 AND y > 0", "bz[z = '1']"},
        {"(z = 1 AND y > 0) OR x = 2", "OR(bz[z = '1'], bx[x = '2'])"},
        /* An arm that does not imply the predicate goes to another index. */
        {"(z = 1 AND y < 0) OR x = 2", "OR(by[y < '0'], bx[x = '2'])"},
        /* Two equalities with an index each: AND-ed, since that lowers the heap cost. */
        {"x = 1 AND y = 2", "AND(by[y = '2'], bx[x = '1'])"},
    };
    std::vector<std::string> lines = db_->run([&] {
        Oid bt = analysis_table("bt", {{"x", INT4OID}, {"y", INT4OID}, {"z", INT4OID}});
        btree_index(bt, "bx", {1}, {kInt4Ops});
        btree_index(bt, "by", {2}, {kInt4Ops});
        /* bz: on z WHERE y > 0 */
        {
            Relation heap = heap_open(bt, ShareLock);
            Expr *pred = make_opclause(get_opfamily_member(kInt4Family, INT4OID, INT4OID, 5), BOOLOID, false,
                                       (Expr *) makeVar(1, 2, INT4OID, -1, InvalidOid, 0),
                                       (Expr *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(0), false, true),
                                       InvalidOid, InvalidOid);
            ((OpExpr *) pred)->opfuncid = get_opcode(((OpExpr *) pred)->opno);
            IndexInfo *info = key_info({3}, false, NIL, list_make1(pred));
            Oid collation = InvalidOid, opclass = kInt4Ops;
            int16 option = 0;
            index_create(heap, "bz", InvalidOid, InvalidOid, info, list_make1(pstrdup("z")), BTREE_AM_OID,
                         InvalidOid, &collation, &opclass, &option, Datum(0), false, false, false, false, false,
                         false, false);
            heap_close(heap, NoLock);
            CommandCounterIncrement();
        }
        std::vector<std::string> out;
        for (const BitmapCase &c : cases)
            out.push_back(std::string(c.where) + ": " +
                          bitmap_path_of((std::string("SELECT * FROM bt WHERE ") + c.where).c_str()));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], std::string(cases[i].where) + ": " + cases[i].expected);
}
