/*
 * Page pruning and HOT-chain cleanup.
 *
 * TODO(standin:prune): opportunistic pruning and the page change of a clean
 * record, built with pruning; until then no page is pruned and the replay
 * of a clean record stops recovery.
 */
#include "corvex.h"

#include "access/heapam.h"

void heap_page_prune_opt(Relation, Buffer, TransactionId)
{
}

void heap_page_prune_execute(Buffer, OffsetNumber *, int, OffsetNumber *, int, OffsetNumber *, int)
{
    elog(PANIC, "heap_page_prune_execute: pruning is not implemented");
}
