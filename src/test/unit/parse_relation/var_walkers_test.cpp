// The level-aware Var walkers and strip_implicit_coercions on hand-built
// trees: Vars of several levels, inside and outside sub-queries.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "optimizer/var.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Checks the results of pull_varnos, contain_vars_of_level, locate_var_of_level and
// strip_implicit_coercions against trees put together node by node. A Var's levelsup counts
// outward from the query that holds it, so the level seen from the root is levelsup minus the
// number of sub-selects in between. The helpers nest into each other: Vars go into an expression,
// that into a Query's WHERE clause, and that Query into a SubLink. The walker tests compare sets,
// flags or locations, while the coercion test compares node pointers.
Var *var_at(uint32 varno, uint32 levelsup, int location)
{
    Var *v = makeVar(varno, 1, INT4OID, -1, InvalidOid, levelsup);
    v->location = location;
    return v;
}

// A Query whose WHERE clause is expr: a sub-select seen from the expression.
Query *subquery_with(Node *expr)
{
    Query *q = makeNode(Query);
    q->commandType = CommandType::Select;
    q->jointree = makeNode(FromExpr);
    q->jointree->quals = expr;
    return q;
}

// A sublink-like wrapper: the expression tree walker enters a Query held by a SubLink.
Node *sublink_of(Query *q)
{
    SubLink *s = makeNode(SubLink);
    s->subLinkType = SUBLINK_EXISTS;
    s->subselect = (Node *) q;
    return (Node *) s;
}

std::set<int> members(Bitmapset *set)
{
    // Each call must take the returned member out of the set, or this loop would not end, so the
    // set passed in is used up. An empty set gives an empty result through the negative return.
    std::set<int> out;
    int m;
    while ((m = bms_first_member(set)) >= 0)
        out.insert(m);
    return out;
}

// 1 (level 0) AND EXISTS(sub: 2 level 0 of sub, 3 level 1 of sub = level 0 here, 4 level 2 of sub)
Node *mixed_tree()
{
    // Locations are ten times the varno, so a location in a result tells which Var was found.
    Node *inner = (Node *) makeBoolExpr(BOOL_AND,
                               list_make3(var_at(2, 0, 20), var_at(3, 1, 30), var_at(4, 2, 40)), -1);
    return (Node *) makeBoolExpr(BOOL_AND, list_make2(var_at(1, 0, 10), sublink_of(subquery_with(inner))), -1);
}

TEST(VarWalkers, PullVarnosCountsLevelsInsideSubqueries)
{
    EXPECT_EQ(members(pull_varnos(mixed_tree())), (std::set<int>{1, 3}));
    EXPECT_EQ(members(pull_varnos((Node *) var_at(5, 1, -1))), std::set<int>{});
    EXPECT_EQ(pull_varnos(nullptr), nullptr);

    // Walked as a whole Query, its own level-0 Vars count.
    Query *top = subquery_with((Node *) var_at(7, 0, -1));
    EXPECT_EQ(members(pull_varnos((Node *) top)), std::set<int>{7});

    // The cursor node names its table by cvarno, which joins the set just like a Var's varno: 6
    // beside varno 2 gives {2, 6}.
    CurrentOfExpr *cur = makeNode(CurrentOfExpr);
    cur->cvarno = 6;
    Node *with_var = (Node *) makeBoolExpr(BOOL_AND, list_make2(cur, var_at(2, 0, -1)), -1);
    EXPECT_EQ(members(pull_varnos(with_var)), (std::set<int>{2, 6}));
    // Inside a sub-select the cursor's table is not this level's.
    EXPECT_EQ(members(pull_varnos(sublink_of(subquery_with((Node *) cur)))), std::set<int>{});
}

TEST(VarWalkers, PlaceHoldersWithoutVarsGiveTheirScope)
{
    // The constant holds no Vars, so the placeholder is represented by its phrels, {9}. Once
    // phexpr holds varno 2, the result is {2} and phrels no longer counts.
    PlaceHolderVar *phv = makeNode(PlaceHolderVar);
    phv->phexpr = (Expr *) makeBoolConst(true, false);
    phv->phrels = bms_make_singleton(9);
    phv->phlevelsup = 0;
    EXPECT_EQ(members(pull_varnos((Node *) phv)), std::set<int>{9});
    Node *beside_var = (Node *) makeBoolExpr(BOOL_AND, list_make2(phv, var_at(3, 0, -1)), -1);
    EXPECT_EQ(members(pull_varnos(beside_var)), (std::set<int>{3, 9}));
    phv->phexpr = (Expr *) var_at(2, 0, -1);
    EXPECT_EQ(members(pull_varnos((Node *) phv)), std::set<int>{2});
}

TEST(VarWalkers, ContainVarsOfLevel)
{
    Node *tree = mixed_tree();
    EXPECT_TRUE(contain_vars_of_level(tree, 0));
    EXPECT_TRUE(contain_vars_of_level(tree, 1)) << "varno 4 is two levels up from inside the sub-select";
    // The deepest reach is varno 4 with level 2 - 1 = 1, so nothing matches level 2 even though a
    // Var carries levelsup 2.
    EXPECT_FALSE(contain_vars_of_level(tree, 2));
    EXPECT_FALSE(contain_vars_of_level((Node *) var_at(1, 0, -1), 1));

    // Only a sub-select's own outer reference: level 0 here.
    Node *only_outer = sublink_of(subquery_with((Node *) var_at(3, 1, -1)));
    EXPECT_TRUE(contain_vars_of_level(only_outer, 0));
    Node *only_local = sublink_of(subquery_with((Node *) var_at(3, 0, -1)));
    EXPECT_FALSE(contain_vars_of_level(only_local, 0));
    EXPECT_FALSE(contain_vars_of_level(nullptr, 0));

    CurrentOfExpr *cur = makeNode(CurrentOfExpr);
    cur->cvarno = 1;
    EXPECT_TRUE(contain_vars_of_level((Node *) cur, 0));
    EXPECT_FALSE(contain_vars_of_level((Node *) cur, 1));
    EXPECT_FALSE(contain_vars_of_level(sublink_of(subquery_with((Node *) cur)), 0));
}

TEST(VarWalkers, LocateVarOfLevelGivesTheFirstKnownLocation)
{
    Node *tree = mixed_tree();
    // Varno 1 at 10 and varno 3 at 30 both belong to level 0; the first one met wins. Level 2 has
    // no Var, which gives -1.
    EXPECT_EQ(locate_var_of_level(tree, 0), 10);
    EXPECT_EQ(locate_var_of_level(tree, 1), 40);
    EXPECT_EQ(locate_var_of_level(tree, 2), -1);

    // A Var of the level without a location is passed over for a later one.
    Node *unknown_first =
        (Node *) makeBoolExpr(BOOL_OR, list_make2(var_at(1, 0, -1), sublink_of(subquery_with((Node *) var_at(3, 1, 55)))), -1);
    EXPECT_EQ(locate_var_of_level(unknown_first, 0), 55);
}

TEST(StripImplicitCoercions, PeelsOnlyImplicitCasts)
{
    Var *v = var_at(1, 0, -1);
    Node *implicit = (Node *) makeRelabelType(
        (Expr *) makeFuncExpr(481, INT8OID, list_make1(v), InvalidOid, InvalidOid, COERCIONFORM_IMPLICIT_CAST),
        INT8OID, -1, InvalidOid, COERCIONFORM_IMPLICIT_CAST);
    // Two nested implicit casts are peeled in one call, and the pointer comparison shows that the
    // original Var comes back, not a copy.
    EXPECT_EQ(strip_implicit_coercions(implicit), (Node *) v);

    Node *explicit_cast =
        (Node *) makeFuncExpr(481, INT8OID, list_make1(v), InvalidOid, InvalidOid, COERCIONFORM_EXPLICIT_CAST);
    EXPECT_EQ(strip_implicit_coercions(explicit_cast), explicit_cast);
    // Peeling starts from the outside, so an explicit outer cast also shields the implicit ones
    // beneath it.
    Node *outer_explicit = (Node *) makeRelabelType((Expr *) implicit, INT8OID, -1, InvalidOid,
                                                    COERCIONFORM_EXPLICIT_CAST);
    EXPECT_EQ(strip_implicit_coercions(outer_explicit), outer_explicit);
    EXPECT_EQ(strip_implicit_coercions(nullptr), nullptr);

    // Four more coercion node types, one inside the other, each storing its form in its own field.
    // A type the function did not handle would stop the peeling before v.
    CoerceViaIO *io = makeNode(CoerceViaIO);
    io->arg = (Expr *) v;
    io->coerceformat = COERCIONFORM_IMPLICIT_CAST;
    CoerceToDomain *dom = makeNode(CoerceToDomain);
    dom->arg = (Expr *) io;
    dom->coercionformat = COERCIONFORM_IMPLICIT_CAST;
    ConvertRowtypeExpr *row = makeNode(ConvertRowtypeExpr);
    row->arg = (Expr *) dom;
    row->convertformat = COERCIONFORM_IMPLICIT_CAST;
    ArrayCoerceExpr *arr = makeNode(ArrayCoerceExpr);
    arr->arg = (Expr *) row;
    arr->coerceformat = COERCIONFORM_IMPLICIT_CAST;
    EXPECT_EQ(strip_implicit_coercions((Node *) arr), (Node *) v);
    // A form of CALL counts as not implicit, so the outermost node is returned whole.
    arr->coerceformat = COERCIONFORM_CALL;
    EXPECT_EQ(strip_implicit_coercions((Node *) arr), (Node *) arr);
}

} // namespace
