/*
 * The planner's entry points.
 *
 * TODO(standin:planner): constant folding and inlining of SQL functions in
 * expression_planner, and the query planner; until then a standalone
 * expression is copied with its operator functions looked up.
 */
#include "corvex.h"

#include "nodes/nodeFuncs.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"

Expr *expression_planner(Expr *expr)
{
    Expr *result = (Expr *) copyObject(expr);
    fix_opfuncids((Node *) result);
    return result;
}
