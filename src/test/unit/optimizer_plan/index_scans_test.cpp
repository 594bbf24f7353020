// Plan creation for index and bitmap scans: index conditions rewritten to
// index columns (commuted when the indexed side is on the right), the
// residual quals that the index does not already guarantee, expression
// indexes, and the bitmap trees with their recheck conditions.
#include "corvex.h"

#include "plan_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace planfix;

namespace {

// Builds paths by hand over a small int4 table, turns them into plans with create_plan and
// compares a text summary of each plan with the expected text. An index from index_on goes into a
// path from index_path, the test sets the relation's baserestrictinfo, and only then is the plan
// made, since that list decides which conditions may remain as residual quals. The work runs
// inside db_->run, which hands back strings, so no node pointer is used outside it. Within one
// test the root, relation and index are shared between cases and changed in place, so the order of
// the cases matters.
class PlanIndexScans : public Template1Suite<PlanIndexScans> {};

// Nothing is created under this number here; it only has to reappear as the indexid of the
// finished scan.
constexpr Oid kIndexOid = 99001;

// A one-column index on column attno of rel (0: on the expression expr).
IndexOptInfo *index_on(RelOptInfo *rel, int attno, Expr *expr = nullptr)
{
    // An expression column is told apart by attribute number 0, with its expression kept in
    // index_exprs. For a plain column that list is left unset, so an operand can match by column
    // number alone.
    IndexOptInfo *index = makeNode(IndexOptInfo);
    index->indexoid = kIndexOid;
    index->parent_rel = rel;
    index->ncolumns = 1;
    index->column_attnos = (int32 *) palloc(sizeof(int32));
    index->column_attnos[0] = attno;
    index->tuples = rel->tuples;
    if (expr != nullptr)
        index->index_exprs = list_make1(expr);
    // The key is stored in table terms, with the relation's own number. An index-only scan carries
    // this target list along as its indextlist, which describes what the index tuple holds.
    Expr *key = expr != nullptr ? expr : (Expr *) col(rel->relid, (int16) attno);
    index->indextlist = list_make1(makeTargetEntry(key, 1, nullptr, false));
    return index;
}

// Both condition lists start out as the same list. A test that needs the clauses served by the
// index to differ from the conditions it really checks overwrites indexclauses afterwards.
IndexPath *index_path(IndexOptInfo *index, List *indexquals, double selectivity = 0.01)
{
    auto *p = path_of<IndexPath>(T_IndexPath, index->parent_rel, T_IndexScan, 10, 0.5, 20);
    p->indexinfo = index;
    p->indexclauses = indexquals;
    p->indexquals = indexquals;
    ListItem *lc;
    // Each condition needs its own index column number, and with a one-column index that number is
    // 0. Two conditions give the list 0, 0; an empty condition list leaves it empty.
    foreach (lc, indexquals)
        p->indexqualcols = lappend_int(p->indexqualcols, 0);
    p->indexscandir = ScanDirectionKind::Forward;
    // Kept different from the path's total of 20 so that the two can be told apart: a plain index
    // scan reports 0.5 to 20, while a bitmap index scan made from the same path reports 0 to 7.5.
    p->indextotalcost = 7.5;
    p->indexselectivity = selectivity;
    return p;
}

} // namespace

// Gives the index just one of three restrictions, so the plan has to work out for itself which of
// the other two still need a test per row.
TEST_F(PlanIndexScans, ConditionsInIndexTermsAndResidualQuals)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("t", 3)});
        RelOptInfo *rel = rel_of(root, 1);
        IndexOptInfo *index = index_on(rel, 1);
        /* WHERE 5 > t.c1: the indexed side is on the right. */
        RestrictInfo *cond = rinfo(op(">", i4(5), col(1, 1)));
        RestrictInfo *implied = rinfo(op("<", col(1, 1), i4(10)));
        RestrictInfo *other = rinfo(op("=", col(1, 2), i4(1)));
        // The list holds the index condition too. It must vanish from the residual quals because
        // the index enforces it, c1 < 10 because it follows from it, and c2 = 1 must stay.
        rel->baserestrictinfo = list_make3(cond, implied, other);
        IndexPath *ip = index_path(index, list_make1(cond));
        Plan *plan = create_plan(root, &ip->path);
        auto *scan = (IndexScan *) plan;
        out.push_back(shape(plan) + " " + costs(plan) + " index " + std::to_string(scan->indexid));
        out.push_back(node_text(scan->indexqual));
        out.push_back(node_text(scan->indexqualorig));
        out.push_back(node_text(plan->qual));
        /* The path's own clause keeps its table form. */
        out.push_back(node_text(cond->clause));

        /* Index-only: the scan returns the index tuple as its target list describes it. */
        ip->path.pathtype = T_IndexOnlyScan;
        // Plans the same path a second time with only the node type switched, so the first call
        // must have left the path and its clause usable.
        plan = create_plan(root, &ip->path);
        out.push_back(shape(plan) + " tlist " + std::to_string(list_length(plan->targetlist)) + " indextlist " +
                      std::to_string(list_length(((IndexOnlyScan *) plan)->indextlist)));
        // Operator numbers are looked up inside the run and sent back as one line, less-than
        // first, then greater-than and equals, so that the checks below can search for them in the
        // node text.
        out.push_back(std::to_string(int4_op("<")) + " " + std::to_string(int4_op(">")) + " " +
                      std::to_string(int4_op("=")));
        return out;
    });
    // Stops here if the run returned a different number of lines, because the checks below index
    // up to lines[6]; the last line is printed as a hint.
    ASSERT_EQ(lines.size(), 7u) << lines.back();
    std::string lt = lines[6].substr(0, lines[6].find(' '));
    // Takes the middle of three numbers. For "97 521 96" the spaces are at 2 and 6, so the length
    // is 6 - 2 - 1 = 3 and the result is "521".
    std::string gt = lines[6].substr(lines[6].find(' ') + 1, lines[6].rfind(' ') - lines[6].find(' ') - 1);
    std::string eq = lines[6].substr(lines[6].rfind(' ') + 1);
    EXPECT_EQ(lines[0], "INDEXSCAN rows=10 width=12 cost=0.5000..20.0000 index 99001");
    /* t.c1 < 5, with the column as index column 1. */
    EXPECT_TRUE(contains(lines[1], "{OPEXPR :opno " + lt + " "));
    // The rewritten column has varno 65002 instead of the table's 1, and its attribute number
    // counts columns of the index. Here both numberings happen to give 1.
    EXPECT_TRUE(contains(lines[1], ":args ({VAR :varno 65002 :varattno 1 :vartype 23 "));
    EXPECT_TRUE(contains(lines[1], "[ 0 0 0 0 0 0 0 5 ]"));
    /* The recheck form is the clause as written. */
    EXPECT_TRUE(contains(lines[2], "{OPEXPR :opno " + gt + " "));
    // The constant still comes first, as in 5 > c1, so this list was not commuted together with
    // the index condition.
    EXPECT_TRUE(contains(lines[2], ":args ({CONST"));
    /* c1 < 10 is implied by c1 < 5; only c2 = 1 is left to test per row. */
    EXPECT_TRUE(contains(lines[3], "{OPEXPR :opno " + eq + " "));
    // Looks for a second operator after the first one. Had there been none at all, npos + 1 would
    // wrap to 0 and this check would still pass, so it depends on the check before it to prove
    // that one exists.
    EXPECT_EQ(lines[3].find("OPEXPR", lines[3].find("OPEXPR") + 1), std::string::npos) << lines[3];
    // The recheck list prints as its single clause inside parentheses. Dropping the first and last
    // character leaves the clause, which must equal the restriction's own text.
    EXPECT_EQ(lines[4], lines[2].substr(1, lines[2].size() - 2));
    EXPECT_EQ(lines[5], "INDEXONLYSCAN tlist 1 indextlist 1");
}

// A plain read may drop a condition that the index predicate guarantees. A row that is updated or
// locked can be tested again in a newer version that did not come from the index, so the condition
// has to stay in the plan.
TEST_F(PlanIndexScans, PartialIndexPredicateStaysForRowsThatAreRechecked)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("t", 3)});
        RelOptInfo *rel = rel_of(root, 1);
        IndexOptInfo *index = index_on(rel, 1);
        // The predicate and the matching restriction c2 > 0 are built separately, so dropping the
        // restriction depends on their meaning and not on a shared node.
        index->indpred = list_make1(op(">", col(1, 2), i4(0)));
        RestrictInfo *cond = rinfo(op("=", col(1, 1), i4(5)));
        rel->baserestrictinfo = list_make2(cond, rinfo(op(">", col(1, 2), i4(0))));
        IndexPath *ip = index_path(index, list_make1(cond));
        // The cases run in this order on one root, and each setup changes what the one before it
        // left behind.
        const std::vector<std::pair<const char *, std::function<void()>>> cases = {
            {"select", [] {}},
            {"update target", [&] { root->parse->resultRelation = 1; }},
            {"locked row", [&] {
                 // Clears the update target of the previous case, so that the row mark alone must
                 // be what keeps the condition.
                 root->parse->resultRelation = 0;
                 RowMarkClause *rc = makeNode(RowMarkClause);
                 rc->rti = 1;
                 root->parse->rowMarks = list_make1(rc);
             }},
        };
        for (const auto &[name, setup] : cases) {
            setup();
            // The count never includes c1 = 5, which the index enforces; a result of 1 is the
            // predicate condition c2 > 0.
            out.push_back(std::string(name) + " " + std::to_string(list_length(create_plan(root, &ip->path)->qual)));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"select 0", "update target 1", "locked row 1"}));
}

TEST_F(PlanIndexScans, ExpressionIndexColumns)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("t", 3)});
        RelOptInfo *rel = rel_of(root, 1);
        IndexOptInfo *index = index_on(rel, 0, op("+", col(1, 1), col(1, 2)));
        // Builds c1 + c2 a second time instead of reusing the index's node, so the match has to
        // compare the structure of the expressions.
        IndexPath *ip = index_path(index, list_make1(rinfo(op("=", op("+", col(1, 1), col(1, 2)), i4(3)))));
        auto *scan = (IndexScan *) create_plan(root, &ip->path);
        // The whole sum on the left of the condition must have collapsed into one reference to
        // index column 1.
        out.push_back(node_text(linitial(((OpExpr *) linitial(scan->indexqual))->args)));
        /* Another expression, a plain column index given an expression, a column past the index. */
        const std::vector<std::pair<const char *, std::function<void()>>> errors = {
            {"other expression", [&] { (void) fix_indexqual_operand((Node *) op("-", col(1, 1), col(1, 2)), index, 0); }},
            {"other column", [&] { (void) fix_indexqual_operand((Node *) col(1, 2), index_on(rel, 1), 0); }},
            {"past the index", [&] { (void) fix_indexqual_operand((Node *) op("+", col(1, 1), col(1, 2)), index, 1); }},
            {"no expressions", [&] {
                 // Empties the list of the index that the other cases share, so this case has to
                 // come last. Column number 0 then promises an expression that the list cannot
                 // supply.
                 index->index_exprs = NIL;
                 (void) fix_indexqual_operand((Node *) op("+", col(1, 1), col(1, 2)), index, 0);
             }},
        };
        for (const auto &[name, fn] : errors)
            out.push_back(std::string(name) + ": " + attempt(fn));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "{VAR :varno 65002 :varattno 1 :vartype 23 :vartypmod -1 :varcollid 0 :varlevelsup 0 "
                         ":varnoold 65002 :varoattno 1 :location -1}",
                         "other expression: XX000 index key does not match expected index column / ",
                         "other column: XX000 index key does not match expected index column / ",
                         "past the index: XX000 index key does not match expected index column / ",
                         "no expressions: XX000 too few entries in indexprs list / ",
                     }));
}

// Follows conditions through bitmap plans: each one may end up in the recheck list of the heap
// scan, in its residual quals, or in neither. The cases share one relation, whose baserestrictinfo
// is replaced when a case needs other restrictions.
TEST_F(PlanIndexScans, BitmapTreesAndRecheckConditions)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("t", 3)});
        RelOptInfo *rel = rel_of(root, 1);
        IndexOptInfo *index = index_on(rel, 1);
        RestrictInfo *c1 = rinfo(op("=", col(1, 1), i4(1)));
        RestrictInfo *c2 = rinfo(op("=", col(1, 1), i4(2)));
        RestrictInfo *other = rinfo(op(">", col(1, 3), i4(0)));
        // The OR's cost of 0 to 15 differs from that of the heap path and of the arms, so the cost
        // line shows which path each node took its numbers from.
        auto bitmap_or = [&](List *arms) {
            auto *p = path_of<BitmapOrPath>(T_BitmapOrPath, rel, T_BitmapOr, 20, 0, 15);
            p->bitmapquals = arms;
            p->bitmapselectivity = 0.02;
            return p;
        };
        auto heap = [&](Path *bitmapqual) {
            auto *p = path_of<BitmapHeapPath>(T_BitmapHeapPath, rel, T_BitmapHeapScan, 20, 1, 30);
            p->bitmapqual = bitmapqual;
            return p;
        };
        /* An OR of two index scans: the OR is rechecked, and it is no residual qual. */
        Expr *orclause = make_orclause(list_make2(c1->clause, c2->clause));
        rel->baserestrictinfo = list_make2(rinfo(orclause), other);
        BitmapOrPath *orpath = bitmap_or(list_make2(index_path(index, list_make1(c1)), index_path(index, list_make1(c2))));
        Plan *plan = create_plan(root, &heap(&orpath->path)->path);
        auto *bhs = (BitmapHeapScan *) plan;
        // Reports the heap scan, the OR below it and the OR's first arm. The two bitmap nodes have
        // width 0, as they return no columns.
        out.push_back(shape(plan) + " " + costs(plan) + " / " + costs(plan->lefttree) + " / " +
                      costs((Plan *) linitial(((BitmapOr *) plan->lefttree)->bitmapplans)));
        out.push_back("recheck " + std::to_string(list_length(bhs->bitmapqualorig)) +
                      (or_clause((Node *) linitial(bhs->bitmapqualorig)) ? " OR" : " ?") + " residual " +
                      std::to_string(list_length(plan->qual)));
        /* One arm: no OR node, its conditions as they are. */
        rel->baserestrictinfo = list_make1(c1);
        // The restriction is now c1 = 1 itself, which the one arm enforces, so the recheck list
        // has one plain clause and the residual quals are empty.
        plan = create_plan(root, &heap(&bitmap_or(list_make1(index_path(index, list_make1(c1))))->path)->path);
        out.push_back(shape(plan) + " recheck " + std::to_string(list_length(((BitmapHeapScan *) plan)->bitmapqualorig)) +
                      (or_clause((Node *) linitial(((BitmapHeapScan *) plan)->bitmapqualorig)) ? " OR" : " plain") +
                      " residual " + std::to_string(list_length(plan->qual)));
        /* An arm without conditions makes the OR true: nothing to recheck. */
        plan = create_plan(root, &heap(&bitmap_or(list_make2(index_path(index, list_make1(c1)),
                                                              index_path(index, NIL)))->path)->path);
        out.push_back(shape(plan) + " recheck " + std::to_string(list_length(((BitmapHeapScan *) plan)->bitmapqualorig)));
        /* A clause tested per row anyway (the index serves it only through other conditions) is not rechecked. */
        RestrictInfo *shared = rinfo(op(">", col(1, 2), i4(7)));
        rel->baserestrictinfo = list_make1(shared);
        IndexPath *ip = index_path(index, list_make1(c1));
        // Now indexclauses says c2 > 7 while indexquals still says c1 = 1. The index does not test
        // c2 > 7, so it stays as a residual qual, and rechecking it as well would test it twice.
        ip->indexclauses = list_make1(shared);
        plan = create_plan(root, &heap(&ip->path)->path);
        out.push_back(shape(plan) + " recheck " + std::to_string(list_length(((BitmapHeapScan *) plan)->bitmapqualorig)) +
                      " residual " + std::to_string(list_length(plan->qual)));
        /* A clause derived from the same class as an index condition is no residual qual. */
        EquivalenceClass *ec = eclass_of({(Expr *) col(1, 1), (Expr *) i4(1)});
        RestrictInfo *derived = rinfo(op("=", col(1, 1), i4(1)));
        /* (a clause the index conditions do not imply, so that only the class decides) */
        RestrictInfo *sibling = rinfo(op("=", col(1, 2), i4(5)));
        // Both clauses point to the same class object. Since c1 = 1 says nothing about c2 = 5, a
        // residual count of 0 can only come from that shared pointer.
        derived->source_ec = ec;
        sibling->source_ec = ec;
        rel->baserestrictinfo = list_make1(sibling);
        plan = create_plan(root, &heap(&index_path(index, list_make1(derived))->path)->path);
        out.push_back("same class: residual " + std::to_string(list_length(plan->qual)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "BITMAPHEAPSCAN(BITMAPOR[BITMAPINDEXSCAN,BITMAPINDEXSCAN]) rows=20 width=12 cost=1.0000..30.0000"
                         " / rows=20 width=0 cost=0.0000..15.0000 / rows=10 width=0 cost=0.0000..7.5000",
                         "recheck 1 OR residual 1",
                         "BITMAPHEAPSCAN(BITMAPINDEXSCAN) recheck 1 plain residual 0",
                         "BITMAPHEAPSCAN(BITMAPOR[BITMAPINDEXSCAN,BITMAPINDEXSCAN]) recheck 0",
                         "BITMAPHEAPSCAN(BITMAPINDEXSCAN) recheck 0 residual 1",
                         "same class: residual 0",
                     }));
}
