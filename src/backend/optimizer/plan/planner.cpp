/*
 * The planner's entry points: whole queries, query levels, and single
 * expressions evaluated outside a plan.
 */
#include "corvex.h"

#include "optimizer/planner.h"

#include "optimizer/clauses.h"
#include "optimizer/planmain.h"
#include "utils/elog.h"

planner_hook_type planner_hook = nullptr;

PlannedStmt *planner(Query *parse, int cursorOptions, ParamList boundParams)
{
    if (planner_hook != nullptr)
        return planner_hook(parse, cursorOptions, boundParams);
    return standard_planner(parse, cursorOptions, boundParams);
}

PlannedStmt *standard_planner(Query *, int, ParamList)
{
    /* TODO(standin:planner): the whole planner road replaces this refusal. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("planning is not supported yet")));
    return nullptr;
}

Plan *subquery_planner(PlannerGlobal *, Query *, PlannerInfo *, bool, double, PlannerInfo **)
{
    /* TODO(standin:planner): query-level planning replaces this refusal. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("planning is not supported yet")));
    return nullptr;
}

Expr *expression_planner(Expr *expr)
{
    /* Fold constants and inline functions (no root: no plan to record dependencies in). */
    Node *result = eval_const_expressions(nullptr, (Node *) expr);
    fix_opfuncids(result);
    return (Expr *) result;
}
