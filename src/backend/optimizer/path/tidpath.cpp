/*
 * TID scan paths: restrictions that name physical row identifiers (ctid)
 * let the executor fetch those rows directly.
 */
#include "corvex.h"

#include "optimizer/paths.h"

/* TODO(standin:index): the TID conditions. */
void create_tidscan_paths(PlannerInfo *, RelOptInfo *) {}
