/*
 * What the planner learns of a relation from its storage and catalog rows.
 */
#pragma once

#include "c.h"

#include "storage/block.h"
#include "utils/rel.h"

/* The table's current size: pages, tuples and the fraction of all-visible pages. attr_widths may be null. */
void estimate_rel_size(Relation rel, int32 *attr_widths, BlockNumber *pages, double *tuples, double *allvisfrac);
