/*
 * The aggregate plan node: what aggregate support functions ask of it.
 *
 * TODO(standin:executor): the aggregate and window-aggregate nodes hand out
 * their aggregate memory contexts here; until they exist a call context of
 * either node kind is recognised by its tag and has no context.
 */
#include "corvex.h"

#include "executor/nodeAgg.h"
#include "nodes/nodes.h"

#include <algorithm>

int AggCheckCallContext(FunctionCallFrame *fcinfo, MemoryContext *aggcontext)
{
    if (aggcontext)
        *aggcontext = nullptr;
    if (fcinfo->call_context && IsA(fcinfo->call_context, AggNodeState))
        return AGG_CONTEXT_AGGREGATE;
    if (fcinfo->call_context && IsA(fcinfo->call_context, WindowAggNodeState))
        return AGG_CONTEXT_WINDOW;
    return 0;
}

Size hash_agg_entry_size(int numAggs)
{
    /* The group's entry header, then one 16-byte transition state per aggregate beyond the first. */
    return (Size) (std::max(numAggs, 1) - 1) * 16 + 48;
}
