/*
 * The planner's entry points: whole queries, query levels, and single
 * expressions evaluated outside a plan.
 */
#include "corvex.h"

#include "optimizer/planner.h"

#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/planmain.h"
#include "utils/elog.h"

#include <cmath>
#include <cstdint>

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

int64 clamp_group_count(double groups)
{
    /* 2^63 itself is out of range of int64: converting it would give a negative count */
    if (std::isnan(groups) || groups <= 0)
        return 0;
    if (groups >= 9223372036854775808.0)
        return INT64_MAX;
    return (int64) groups;
}

Expr *expression_planner(Expr *expr)
{
    /* Fold constants and inline functions (no root: no plan to record dependencies in). */
    Node *result = eval_const_expressions(nullptr, (Node *) expr);
    fix_opfuncids(result);
    return (Expr *) result;
}

/* TODO(standin:planner): belongs with the grouping planner, which brings its own copy. */
void add_tlist_costs_to_plan(PlannerInfo *root, Plan *plan, List *tlist)
{
    EvalCost tlist_cost;
    cost_qual_eval(&tlist_cost, tlist, root);
    plan->startup_cost += tlist_cost.startup;
    plan->total_cost += tlist_cost.startup + tlist_cost.per_tuple * plan->plan_rows;
    double tlist_rows = tlist_returns_set_rows(tlist);
    if (tlist_rows > 1) {
        plan->total_cost += plan->plan_rows * (tlist_rows - 1) * cpu_tuple_cost / 2;
        plan->plan_rows *= tlist_rows;
    }
}
