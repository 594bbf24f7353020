/*
 * Clause utilities of the planner.
 */
#include "corvex.h"

#include "optimizer/clauses.h"

#include "nodes/makefuncs.h"

Node *get_leftop(const Expr *clause)
{
    const OpExpr *expr = (const OpExpr *) clause;
    if (expr->args != NIL)
        return (Node *) linitial(expr->args);
    return nullptr;
}

Node *get_rightop(const Expr *clause)
{
    const OpExpr *expr = (const OpExpr *) clause;
    if (list_length(expr->args) >= 2)
        return (Node *) lsecond(expr->args);
    return nullptr;
}

Expr *make_ands_explicit(List *andclauses)
{
    if (andclauses == NIL)
        return (Expr *) makeBoolConst(true, false);
    if (list_length(andclauses) == 1)
        return (Expr *) linitial(andclauses);
    return makeBoolExpr(BOOL_AND, andclauses, -1);
}

List *make_ands_implicit(Expr *clause)
{
    if (clause == nullptr)
        return NIL;
    if (IsA(clause, BoolExpr) && ((const BoolExpr *) clause)->boolop == BOOL_AND)
        return ((const BoolExpr *) clause)->args;
    if (IsA(clause, Const)) {
        const Const *c = (const Const *) clause;
        /* A constant true (not null) is no condition at all. */
        if (!c->constisnull && DatumGetBool(c->constvalue))
            return NIL;
    }
    return list_make1(clause);
}
