/*
 * Clause utilities of the planner.
 */
#include "corvex.h"

#include "optimizer/clauses.h"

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
