/*
 * MIN and MAX aggregates of a single-table level without grouping,
 * answered by one-row ordered index sub-queries when that is cheaper.
 */
#include "corvex.h"

#include "optimizer/planmain.h"

/* TODO(standin:index): the one-row sub-queries; leaving minmax_aggs empty keeps plain aggregation. */
void preprocess_minmax_aggregates(PlannerInfo *, List *) {}

/* TODO(standin:index): the init-plans. */
Plan *optimize_minmax_aggregates(PlannerInfo *, List *, const AggCostTotals *, Path *)
{
    return nullptr;
}
