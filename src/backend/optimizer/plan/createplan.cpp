/*
 * Plan creation from paths, and the plan node constructors.
 */
#include "corvex.h"

#include "nodes/plannodes.h"
#include "optimizer/planmain.h"
#include "optimizer/cost.h"

/* TODO(standin:createplan): plan creation from paths. */
Plan *create_plan(PlannerInfo *, Path *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("plan creation is not supported yet")));
    qx_unreachable();
}

/* TODO(standin:createplan): the Limit's costs. */
Limit *make_limit(Plan *lefttree, Node *limitOffset, Node *limitCount, int64, int64)
{
    Limit *node = makeNode(Limit);
    node->plan.targetlist = lefttree->targetlist;
    node->plan.lefttree = lefttree;
    node->limitOffset = limitOffset;
    node->limitCount = limitCount;
    return node;
}

/* TODO(standin:createplan): the Result's costs. */
Result *make_result(PlannerInfo *, List *tlist, Node *resconstantqual, Plan *subplan)
{
    Result *node = makeNode(Result);
    node->plan.targetlist = tlist;
    node->plan.lefttree = subplan;
    node->resconstantqual = resconstantqual;
    return node;
}

Plan *materialize_finished_plan(Plan *subplan)
{
    /* TODO(standin:plan): the plan-creation module's version (costed through cost_material) replaces this */
    Material *matplan = makeNode(Material);
    Plan *plan = &matplan->plan;
    plan->targetlist = subplan->targetlist;
    plan->lefttree = subplan;
    plan->startup_cost = subplan->startup_cost;
    plan->total_cost = subplan->total_cost + 2 * cpu_operator_cost * subplan->plan_rows;
    plan->plan_rows = subplan->plan_rows;
    plan->plan_width = subplan->plan_width;
    plan->extParam = bms_copy(subplan->extParam);
    plan->allParam = bms_copy(subplan->allParam);
    return plan;
}
