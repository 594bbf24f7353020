/*
 * The aggregate plan node. Aggregate support functions call
 * AggCheckCallContext to learn whether they run inside an aggregate.
 */
#pragma once

#include "fmgr.h"

#define AGG_CONTEXT_AGGREGATE 1
#define AGG_CONTEXT_WINDOW 2

/*
 * AGG_CONTEXT_AGGREGATE or AGG_CONTEXT_WINDOW when fcinfo comes from an
 * aggregate or window-aggregate node, else 0. aggcontext (may be null)
 * receives the memory context that lives across one group's rows, or null.
 */
int AggCheckCallContext(FunctionCallFrame *fcinfo, MemoryContext *aggcontext);

/* Bytes of aggregate state one group of hashed aggregation over numAggs aggregates needs. */
Size hash_agg_entry_size(int numAggs);
