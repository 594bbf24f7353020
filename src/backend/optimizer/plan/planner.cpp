/*
 * The planner's entry points.
 */
#include "corvex.h"

#include "optimizer/planner.h"

#include "optimizer/clauses.h"
#include "optimizer/planmain.h"

Expr *expression_planner(Expr *expr)
{
    /* Fold constants and inline functions (no root: no plan to record dependencies in). */
    Node *result = eval_const_expressions(nullptr, (Node *) expr);
    fix_opfuncids(result);
    return (Expr *) result;
}
