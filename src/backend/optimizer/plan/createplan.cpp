/*
 * Plan creation: the plan tree of the chosen paths.
 */
#include "corvex.h"

#include "optimizer/planmain.h"

#include "nodes/plannodes.h"
#include "optimizer/cost.h"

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
