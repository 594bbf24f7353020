/*
 * OR restrictions of a table extracted from OR join clauses, for the
 * table's bitmap OR paths and its size estimate.
 */
#include "corvex.h"

#include "optimizer/paths.h"

/* TODO(standin:index): the extraction; adding nothing is safe. */
bool create_or_index_quals(PlannerInfo *, RelOptInfo *)
{
    return false;
}
