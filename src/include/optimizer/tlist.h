/*
 * Target-list utilities of the planner and of parse analysis: finding the
 * target entry a sort/group clause or reference number points at.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"

/* The entry of targetList with ressortgroupref sortref; internal error when none. */
TargetEntry *get_sortgroupref_tle(Index sortref, List *targetList);

/* The entry of targetList that sgClause refers to; internal error when none. */
TargetEntry *get_sortgroupclause_tle(SortGroupClause *sgClause, List *targetList);
