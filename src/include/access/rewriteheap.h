/*
 * Table rewriting for CLUSTER and VACUUM FULL: copies row versions into a
 * new heap written straight to storage, keeping the ctid links from each
 * updated version to its successor. The caller holds the new relation
 * exclusively and decides which old versions are live, recently dead or dead.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "utils/rel.h"

struct RewriteStateData;
using RewriteState = RewriteStateData *;

/*
 * Starts a rewrite into new_heap (pages appended after its current end).
 * Everything the rewrite allocates lives in its own context under
 * CurrentMemoryContext and is freed by end_heap_rewrite.
 */
RewriteState begin_heap_rewrite(Relation new_heap, TransactionId oldest_xmin, TransactionId freeze_xid, bool use_wal);
/* Copies old_tuple's visibility into new_tuple, freezes it and writes it now or once its successor is placed. */
void rewrite_heap_tuple(RewriteState state, HeapTuple old_tuple, HeapTuple new_tuple);
/* old_tuple is dead; true when this dropped a predecessor that waited for it. */
bool rewrite_heap_dead_tuple(RewriteState state, HeapTuple old_tuple);
/* Writes the rows still waiting and the last page, syncs a permanent relation, frees the state. */
void end_heap_rewrite(RewriteState state);
/* Places tup on the page being filled; sets tup->t_self to its new position. */
void raw_heap_insert(RewriteState state, HeapTuple tup);
