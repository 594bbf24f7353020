// Query-tree manipulation: level-aware renumbering, reference tests,
// detection walkers, added conditions, the placeholder-holding query and
// substitution of references, on hand-built trees.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/relation.h"
#include "rewrite/rewriteManip.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "test_support.h"

#include "rewrite_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace rewrite_test;

// Makes an int4 column reference. levelsup counts queries outward from the place where the node
// ends up, so 0 means an entry of the query holding it, and attno 0 means the whole row.
Var *var(uint32 varno, int16 attno, uint32 levelsup = 0)
{
    Var *v = makeVar(varno, attno, INT4OID, -1, InvalidOid, levelsup);
    return v;
}

// Fills in just the kind and the alias name. That is enough for functions that look at indexes,
// levels or entry names, but the entry has no relation behind it.
RangeTblEntry *named_rte(const char *name, RangeEntryKind kind = RE_RELATION)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = kind;
    rte->eref = makeAlias(name, NIL);
    return rte;
}

// hasSubLinks is not derived from qual or tlist, so it stays false even when a sub-select is
// passed in; a test that depends on the flag sets it itself.
Query *select_query(List *rtable, List *from, List *tlist, Node *qual = nullptr)
{
    Query *q = makeNode(Query);
    q->commandType = CommandType::Select;
    q->rtable = rtable;
    q->jointree = makeFromExpr(from, qual);
    q->targetList = tlist;
    return q;
}

// The sub-query is linked, not copied, so a test that keeps a pointer into it sees changes made
// through the SubLink.
SubLink *exists(Query *sub)
{
    SubLink *s = makeNode(SubLink);
    s->subLinkType = SUBLINK_EXISTS;
    s->subselect = (Node *) sub;
    return s;
}

// A query over entries 1 and 2 whose WHERE holds a sub-select reading
// inner(own level 0) and outer(level 1) columns; returns the pieces.
struct Nested {
    // These pointers lead into the tree itself, so after an in-place walk the tests read the
    // results straight from them.
    Query *top;
    Var *top_var;   // 1.1 at level 0
    Var *inner_own; // sub-select's 1.1 at level 0
    Var *inner_out; // sub-select's reference to 2.1 one level out
    JoinExpr *unnamed_join;
    RangeTblRef *top_ref;
};

// Builds a new tree on each call. Tests that change a tree in place and then need the starting
// numbers again call it a second time.
Nested nested()
{
    Nested n;
    n.top_var = var(1, 1);
    n.inner_own = var(1, 1);
    // Level 1 is counted from inside the sub-select, so this names entry 2 ("b") of the top query,
    // although the sub-select's own range table has a single entry.
    n.inner_out = var(2, 1, 1);
    Query *sub = select_query(list_make1(named_rte("s")), list_make1(rtr(1)),
                              list_make1(te((Expr *) n.inner_own, 1, "x")), (Node *) n.inner_out);
    n.unnamed_join = makeNode(JoinExpr);
    n.top_ref = rtr(1);
    n.unnamed_join->larg = (Node *) n.top_ref;
    n.unnamed_join->rarg = (Node *) rtr(2);
    // Index 0 marks a join that has no range-table entry of its own; renumbering has to leave it
    // at 0 rather than turn it into a real index.
    n.unnamed_join->rtindex = 0;
    n.top = select_query(list_make2(named_rte("a"), named_rte("b")), list_make1(n.unnamed_join),
                         list_make1(te((Expr *) n.top_var, 1, "y")), (Node *) exists(sub));
    n.top->hasSubLinks = true;
    return n;
}

// Adds 3 to the indexes of one query level: 1 becomes 4 and 2 becomes 5, while 0, which means no
// entry, stays 0. The walk changes the tree in place.
TEST(Renumbering, OffsetMovesOnlyTheGivenLevel)
{
    Nested n = nested();
    RowMarkClause *rc = makeNode(RowMarkClause);
    rc->rti = 2;
    n.top->rowMarks = list_make1(rc);
    // A Query passed directly is itself level 0. Entering the sub-select raises the level sought
    // to 1, which is why inner_out (level 1) moves and inner_own (level 0) does not.
    OffsetVarNodes((Node *) n.top, 3, 0);
    EXPECT_EQ(n.top->resultRelation, 0) << "no result relation stays none";
    EXPECT_EQ(rc->rti, 5u);
    EXPECT_EQ(n.top_var->varno, 4u);
    EXPECT_EQ(n.top_var->varnoold, 4u);
    EXPECT_EQ(n.top_ref->rtindex, 4);
    EXPECT_EQ(n.unnamed_join->rtindex, 0) << "a join without an entry keeps 0";
    EXPECT_EQ(n.inner_out->varno, 5u) << "the sub-select's outer reference moves";
    EXPECT_EQ(n.inner_own->varno, 1u) << "the sub-select's own column stays";

    Nested m = nested();
    m.top->resultRelation = 1;
    // Starting at level 1, the walk looks for level 1 in the top query and level 2 in the
    // sub-select. top_var is 0, inner_own is 0 and inner_out is 1, so nothing matches.
    OffsetVarNodes((Node *) m.top, 3, 1);
    EXPECT_EQ(m.top->resultRelation, 1) << "the query's own fields count only at level 0";
    EXPECT_EQ(m.top_var->varno, 1u);
    EXPECT_EQ(m.inner_own->varno, 1u);
    EXPECT_EQ(m.inner_out->varno, 2u);
}

// Unlike the offset, this rewrites one index value wherever it occurs at the level: as result
// relation, join index, range-table reference or column reference. Entry 1 must come through
// untouched.
TEST(Renumbering, ChangeReplacesOneIndexAtTheLevel)
{
    Nested n = nested();
    // The result relation and the join index are set to 2 so that these fields have something to
    // match; nested() leaves both at 0.
    n.top->resultRelation = 2;
    n.unnamed_join->rtindex = 2;
    ChangeVarNodes((Node *) n.top, 2, 7, 0);
    EXPECT_EQ(n.top->resultRelation, 7);
    EXPECT_EQ(n.unnamed_join->rtindex, 7);
    EXPECT_EQ(n.top_var->varno, 1u) << "other indexes stay";
    EXPECT_EQ(n.inner_out->varno, 7u) << "level 1 inside the sub-select is the level of the query";
    EXPECT_EQ(((RangeTblRef *) n.unnamed_join->rarg)->rtindex, 7);

    // A row mark holds two indexes, its own and its parent's, and both must follow the change.
    PlanRowMark *mark = makeNode(PlanRowMark);
    mark->rti = 2;
    mark->prti = 2;
    ChangeVarNodes((Node *) mark, 2, 6, 0);
    EXPECT_EQ(mark->rti, 6u);
    EXPECT_EQ(mark->prti, 6u);
    // The mark now holds 6, so the index does match here; the level alone keeps it from becoming
    // 8.
    ChangeVarNodes((Node *) mark, 6, 8, 1);
    EXPECT_EQ(mark->rti, 6u) << "a row mark is of level 0 only";

    PlaceHolderVar *phv = makeNode(PlaceHolderVar);
    // The set starts as {1,2} and must end as {1,5}. The old pointer is kept because set members
    // can be removed in place, which would also change any other node sharing the set.
    phv->phrels = bms_add_member(bms_make_singleton(1), 2);
    Bitmapset *before = phv->phrels;
    ChangeVarNodes((Node *) phv, 2, 5, 0);
    EXPECT_TRUE(bms_is_member(5, phv->phrels) && bms_is_member(1, phv->phrels) && !bms_is_member(2, phv->phrels));
    EXPECT_TRUE(bms_is_member(2, before)) << "the set is changed on a copy";
}

// Raises by 2 the level of references that point outside the expression, as is needed when it
// moves two queries deeper. Here 1 becomes 3, and a reference that stays inside the sub-select
// keeps 0.
TEST(Renumbering, IncrementRaisesOuterReferencesOfASubSelect)
{
    Nested n = nested();
    // The walk starts from the SubLink, not from the top query, so the sub-select's level 1 is the
    // first one that counts as outside.
    Query *sub = (Query *) ((SubLink *) n.top->jointree->quals)->subselect;
    RangeTblEntry *cte_ref = named_rte("c", RE_CTE);
    // A CTE reference carries its level in the range-table entry, not in a Var, so the walk has to
    // visit the sub-select's range table as well as its expressions.
    cte_ref->ctelevelsup = 1;
    sub->rtable = lappend(sub->rtable, cte_ref);
    Aggref *outer_agg = makeNode(Aggref);
    outer_agg->agglevelsup = 1;
    sub->havingQual = (Node *) outer_agg;
    IncrementVarSublevelsUp(n.top->jointree->quals, 2, 0);
    EXPECT_EQ(n.inner_out->varlevelsup, 3u);
    EXPECT_EQ(n.inner_own->varlevelsup, 0u);
    EXPECT_EQ(cte_ref->ctelevelsup, 3u);
    EXPECT_EQ(outer_agg->agglevelsup, 3u);

    // CurrentOfExpr has no level field that could be raised, so meeting one at the moved level is
    // an error. One query deeper the minimum level is 1 and the node, taken as level 0, is passed
    // over.
    CurrentOfExpr *cur = makeNode(CurrentOfExpr);
    auto err = catch_error([&] { IncrementVarSublevelsUp((Node *) cur, 1, 0); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "cannot push down CurrentOfExpr");
    EXPECT_FALSE(catch_error([&] { IncrementVarSublevelsUp((Node *) exists(select_query(NIL, NIL, NIL, (Node *) cur)), 1, 0); })
                     .has_value())
        << "inside a sub-select the cursor is not of the moved level";
}

// Both tests follow references into sub-selects while adjusting the level. The WHERE clause uses
// 2.1 through the EXISTS, whereas the target list holds nothing but 1.1.
TEST(ReferenceTests, EntryAndColumnUseAtTheLevel)
{
    Nested n = nested();
    EXPECT_TRUE(rangeTableEntry_used((Node *) n.top, 2, 0)) << "through the sub-select's outer reference";
    EXPECT_FALSE(rangeTableEntry_used((Node *) n.top, 3, 0));
    EXPECT_TRUE(attribute_used((Node *) n.top->jointree->quals, 2, 1, 0));
    EXPECT_FALSE(attribute_used((Node *) n.top->jointree->quals, 2, 2, 0));
    EXPECT_FALSE(attribute_used((Node *) n.top->targetList, 2, 1, 0));
    EXPECT_TRUE(attribute_used((Node *) n.top->targetList, 1, 1, 0));
    JoinExpr *j = makeNode(JoinExpr);
    // A join's own index counts as a use of that entry, but at level 0 alone, since a join always
    // belongs to the query it stands in.
    j->rtindex = 4;
    EXPECT_TRUE(rangeTableEntry_used((Node *) j, 4, 0));
    EXPECT_FALSE(rangeTableEntry_used((Node *) j, 4, 1));
}

// Contain-style checks answer yes or no, while the locate functions return a parse position, or -1
// when they find none. Aggregates are matched by level; window functions are not looked for inside
// sub-selects.
TEST(Detection, AggregatesWindowFunctionsAndSubLinks)
{
    Aggref *agg = makeNode(Aggref);
    // Location -1 means unknown. The search goes past this aggregate and reports 9 from the one
    // appended later, so a usable position is not lost behind an unlocated node.
    agg->location = -1;
    Node *expr = (Node *) makeBoolExpr(BOOL_AND, list_make2(agg, var(1, 1)), -1);
    EXPECT_TRUE(checkExprHasAggs(expr));
    EXPECT_EQ(locate_agg_of_level(expr, 0), -1) << "an aggregate without a location does not stop the search";
    Aggref *located = makeNode(Aggref);
    located->location = 9;
    ((BoolExpr *) expr)->args = lappend(((BoolExpr *) expr)->args, located);
    EXPECT_EQ(locate_agg_of_level(expr, 0), 9);
    EXPECT_FALSE(contain_aggs_of_level(expr, 1));

    Aggref *outer = makeNode(Aggref);
    outer->agglevelsup = 1;
    outer->location = 4;
    // Wrapped in a SubLink, the query is entered one level down, where agglevelsup 1 equals the
    // level sought. The bare Query checked below is level 0 itself, so the same aggregate does not
    // match there.
    Node *sub = (Node *) exists(select_query(NIL, NIL, list_make1(te((Expr *) outer, 1, "x"))));
    EXPECT_TRUE(contain_aggs_of_level(sub, 0)) << "an outer aggregate inside a sub-select belongs to this level";
    EXPECT_EQ(locate_agg_of_level(sub, 0), 4);
    EXPECT_FALSE(checkExprHasAggs((Node *) select_query(NIL, NIL, list_make1(te((Expr *) outer, 1, "x")))))
        << "a query given itself is level 0";

    WindowFunc *wf = makeNode(WindowFunc);
    wf->location = 3;
    Node *wrapped = (Node *) exists(select_query(NIL, NIL, list_make1(te((Expr *) wf, 1, "w"))));
    EXPECT_FALSE(checkExprHasWindowFuncs(wrapped));
    EXPECT_EQ(locate_windowfunc(wrapped), -1);
    EXPECT_TRUE(checkExprHasWindowFuncs((Node *) wf));
    EXPECT_EQ(locate_windowfunc((Node *) list_make2(var(1, 1), wf)), 3);

    Query *from_sub = select_query(NIL, NIL, NIL);
    RangeTblEntry *subrte = named_rte("s", RE_SUBQUERY);
    // The EXISTS sits in the WHERE of a range-table sub-query. Checking the outer query must miss
    // it, while checking that sub-query directly must find it.
    subrte->subquery = select_query(NIL, NIL, NIL, (Node *) exists(select_query(NIL, NIL, NIL)));
    from_sub->rtable = list_make1(subrte);
    EXPECT_FALSE(checkExprHasSubLink((Node *) from_sub)) << "range-table sub-queries are not examined";
    EXPECT_TRUE(checkExprHasSubLink((Node *) subrte->subquery));
}

// AddQual joins a condition to the WHERE clause with AND; AddInvertedQual adds its IS NOT TRUE
// form. With no WHERE yet, the new condition becomes the whole clause instead of an AND with one
// argument.
TEST(Conditions, AddQualAndItsInverse)
{
    Query *q = select_query(NIL, NIL, NIL, (Node *) var(1, 1));
    // The added condition contains an EXISTS, so the query's hasSubLinks flag must be switched on
    // too; later stages rely on it to know that sub-selects are present.
    AddQual(q, (Node *) exists(select_query(NIL, NIL, NIL)));
    ASSERT_TRUE(IsA(q->jointree->quals, BoolExpr));
    EXPECT_EQ(list_length(((BoolExpr *) q->jointree->quals)->args), 2);
    EXPECT_TRUE(q->hasSubLinks);

    Query *inv = select_query(NIL, NIL, NIL);
    Var *cond = var(1, 2);
    AddInvertedQual(inv, (Node *) cond);
    ASSERT_TRUE(IsA(inv->jointree->quals, BooleanTest));
    // IS NOT TRUE is used because a plain NOT of a null condition is null and would drop the row.
    // For true, false and null it gives false, true and true.
    EXPECT_EQ(((BooleanTest *) inv->jointree->quals)->booltesttype, BOOLTEST_IS_NOT_TRUE);
    EXPECT_NE((void *) ((BooleanTest *) inv->jointree->quals)->arg, (void *) cond) << "a copy is added";
    AddInvertedQual(inv, nullptr);
    EXPECT_TRUE(IsA(inv->jointree->quals, BooleanTest)) << "no condition adds nothing";

    Query *notify = makeNode(Query);
    notify->commandType = CommandType::Utility;
    notify->utilityStmt = (Node *) makeNode(NotifyStmt);
    notify->jointree = makeFromExpr(NIL, nullptr);
    AddQual(notify, (Node *) cond);
    EXPECT_EQ(notify->jointree->quals, nullptr) << "a NOTIFY action is unconditional";
    // The statement is replaced on a copy, so notify keeps its NotifyStmt. A utility command other
    // than NOTIFY cannot carry a condition and is refused.
    Query *utility = copyObject(notify);
    utility->utilityStmt = (Node *) makeNode(RuleStmt);
    auto err = catch_error([&] { AddQual(utility, (Node *) cond); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text() + " " + err->message, "0A000 conditional utility statements are not implemented");
    Query *setop = select_query(NIL, NIL, NIL);
    setop->setOperations = (Node *) makeNode(SetOperationStmt);
    err = catch_error([&] { AddQual(setop, (Node *) cond); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "conditional UNION/INTERSECT/EXCEPT statements are not implemented");
}

// Finds the query whose range table starts with the rule's "old" and "new" entries: the INSERT
// itself for a VALUES action, or the sub-query for INSERT ... SELECT.
TEST(Placeholders, InsertSelectQueryHoldsThem)
{
    Query *values_action = makeNode(Query);
    values_action->commandType = CommandType::Insert;
    values_action->rtable = list_make3(named_rte("old"), named_rte("new"), named_rte("lg"));
    values_action->jointree = makeFromExpr(NIL, nullptr);
    // A non-null start value makes the check below meaningful: the function must clear the pointer
    // when the INSERT itself is the answer.
    Query **ptr = (Query **) 1;
    EXPECT_EQ(getInsertSelectQuery(values_action, &ptr), values_action);
    EXPECT_EQ(ptr, nullptr);

    Query *select = select_query(list_make2(named_rte("old"), named_rte("new")), NIL, NIL);
    RangeTblEntry *subrte = named_rte("*SELECT*", RE_SUBQUERY);
    subrte->subquery = select;
    Query *insert_select = copyObject(values_action);
    insert_select->rtable = list_make2(named_rte("lg"), subrte);
    // The sub-query is reached through the FROM list, which names entry 2 here; the entries "old"
    // and "new" exist just in the SELECT below it.
    insert_select->jointree = makeFromExpr(list_make1(rtr(2)), nullptr);
    EXPECT_EQ(getInsertSelectQuery(insert_select, &ptr), select);
    // What comes back is the address of the link and not merely the query, so a caller can put a
    // changed sub-query in its place.
    EXPECT_EQ(ptr, &subrte->subquery);
    EXPECT_EQ(getInsertSelectQuery(select, &ptr), select) << "not an INSERT";

    // insert_select shares this SELECT, so the swap is seen through it. Position counts as well as
    // name: "old" must be entry 1 and "new" entry 2.
    select->rtable = list_make2(named_rte("new"), named_rte("old"));
    auto err = catch_error([&] { getInsertSelectQuery(insert_select, nullptr); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "could not find rule placeholders");
    // With an empty FROM list there is no sub-query to look into, so a different error is raised.
    insert_select->jointree->fromlist = NIL;
    err = catch_error([&] { getInsertSelectQuery(insert_select, nullptr); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "expected to find SELECT subquery");
}

// Ignores the variable and the context and answers each match with a new EXISTS, so any
// substitution with it brings in a sub-select.
Node *to_sublink(Var *, replace_rte_variables_context *)
{
    return (Node *) exists(select_query(NIL, NIL, NIL));
}

// A substitution that adds a SubLink must record the fact: in the Query when one is passed,
// otherwise through the caller's flag. With neither, it raises an error.
TEST(Substitution, SubLinksBroughtInAreRecorded)
{
    Node *expr = (Node *) makeBoolExpr(BOOL_AND, list_make2(var(1, 1), var(2, 1)), -1);
    auto err = catch_error([&] { replace_rte_variables(expr, 1, 0, to_sublink, nullptr, nullptr); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "replace_rte_variables inserted a SubLink, but has noplace to record it");
    bool has = false;
    Node *result = replace_rte_variables(expr, 1, 0, to_sublink, nullptr, &has);
    EXPECT_TRUE(has);
    EXPECT_TRUE(IsA(linitial(((BoolExpr *) result)->args), SubLink));
    EXPECT_TRUE(IsA(linitial(((BoolExpr *) expr)->args), Var)) << "the input is not changed";

    // A Query carries its own hasSubLinks, so a null flag pointer is accepted here. The flag goes
    // up in the returned copy and stays down in the input.
    Query *q = select_query(NIL, NIL, list_make1(te((Expr *) var(1, 1), 1, "x")));
    Query *rq = (Query *) replace_rte_variables((Node *) q, 1, 0, to_sublink, nullptr, nullptr);
    EXPECT_TRUE(rq->hasSubLinks);
    EXPECT_FALSE(q->hasSubLinks);

    CurrentOfExpr *cur = makeNode(CurrentOfExpr);
    // The cursor expression refers to entry 1, the one being replaced. It cannot be expressed
    // through substituted values, so it is refused.
    cur->cvarno = 1;
    err = catch_error([&] { replace_rte_variables((Node *) cur, 1, 0, to_sublink, nullptr, &has); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text() + " " + err->message, "0A000 WHERE CURRENT OF on a view is not implemented");
}

TEST(Substitution, MapVariableAttnos)
{
    // Column n maps to map[n - 1]: 1 becomes 3 and 3 becomes 1. A 0 means the column has no
    // counterpart, as for column 2.
    const int16 map[] = {3, 0, 1};
    // Starts as true so that the false found afterwards shows that the call resets it.
    bool whole_row = true;
    Node *mapped = map_variable_attnos((Node *) list_make3(var(1, 1), var(1, 3), var(2, 2)), 1, 0, map, 3,
                                       &whole_row);
    EXPECT_FALSE(whole_row);
    EXPECT_EQ(((Var *) linitial((List *) mapped))->varattno, 3);
    EXPECT_EQ(((Var *) linitial((List *) mapped))->varoattno, 3);
    EXPECT_EQ(((Var *) lsecond((List *) mapped))->varattno, 1);
    EXPECT_EQ(((Var *) list_nth((List *) mapped, 2))->varattno, 2) << "other entries are not mapped";
    (void) map_variable_attnos((Node *) var(1, 0), 1, 0, map, 3, &whole_row);
    EXPECT_TRUE(whole_row);
    // Column 2 maps to 0 and column 4 lies beyond the three entries of the map; both are errors,
    // not references left unmapped.
    for (int16 attno : {2, 4}) {
        auto err = catch_error([&] { map_variable_attnos((Node *) var(1, attno), 1, 0, map, 3, &whole_row); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "unexpected varattno " + std::to_string(attno) + " in expression to be mapped");
    }
}

// NEW of a rule replaced from the statement's target list, on a real table t(a int4, b int4).
TEST(Substitution, ResolveNewFromTheTargetList)
{
    Template1 db;
    check_in_template1(db, [] {
        Oid t = create_table("t", {{"a", INT4OID}, {"b", INT4OID}});
        RangeTblEntry *target = relation_rte(t, "t");
        // The statement assigns a alone, so b shows what happens to a column missing from the
        // target list.
        List *tlist = list_make1(te(int4(5), 1, "a"));
        Node *refs = (Node *) list_make2(var(2, 1), var(2, 2));
        // Entry 2 plays NEW and the 1 near the end is the entry of the updated row. NEW.a becomes
        // the constant 5, and NEW.b becomes 1.2.
        List *upd = (List *) ResolveNew(refs, 2, 0, target, tlist, CommandType::Update, 1, nullptr);
        EXPECT_TRUE(IsA(linitial(upd), Const));
        ASSERT_TRUE(IsA(lsecond(upd), Var));
        EXPECT_EQ(((Var *) lsecond(upd))->varno, 1u) << "an unassigned column keeps the updated row's value";
        EXPECT_EQ(((Var *) lsecond(upd))->varattno, 2);
        List *ins = (List *) ResolveNew(refs, 2, 0, target, tlist, CommandType::Insert, 1, nullptr);
        ASSERT_TRUE(IsA(lsecond(ins), Const));
        // An inserted row has no earlier value to fall back on, so the unassigned column becomes a
        // null constant of the column's own type.
        EXPECT_TRUE(((Const *) lsecond(ins))->constisnull);
        EXPECT_EQ(((Const *) lsecond(ins))->consttype, Oid(INT4OID));

        Var *whole = var(2, 0);
        // var() makes every reference int4; a whole-row reference needs the table's row type,
        // which the row built from it takes on. It expands to 5 for a and null for b.
        whole->vartype = get_rel_type_id(t);
        Node *row = ResolveNew((Node *) whole, 2, 0, target, tlist, CommandType::Insert, 1, nullptr);
        ASSERT_TRUE(IsA(row, RowExpr));
        EXPECT_EQ(list_length(((RowExpr *) row)->args), 2);
        EXPECT_TRUE(IsA(linitial(((RowExpr *) row)->args), Const));
        EXPECT_EQ(list_length(((RowExpr *) row)->colnames), 2);

        Var *deeper = var(2, 1, 1);
        Var *outer_in_value = var(3, 1, 1);
        List *tl2 = list_make1(te((Expr *) outer_in_value, 1, "a"));
        // Level 1 is the one being replaced. The value already points one level out, and the
        // reference it replaces stands one level deeper, so it ends at 1 + 1 = 2.
        Node *raised = ResolveNew((Node *) deeper, 2, 1, target, tl2, CommandType::Insert, 1, nullptr);
        ASSERT_TRUE(IsA(raised, Var));
        EXPECT_EQ(((Var *) raised)->varlevelsup, 2u) << "the value is raised by the reference's level";
    });
}

} // namespace
