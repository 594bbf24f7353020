/*
 * The heap's WAL records: their operation codes and the routines that write
 * them, for the heap itself, pruning, vacuum and the visibility map.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/xlogdefs.h"
#include "storage/block.h"
#include "storage/off.h"
#include "storage/relfilenode.h"
#include "utils/rel.h"

using Buffer = int32;

/* Heap2 operations (info & 0x70). */
#define XLOG_HEAP2_CLEAN 0x10
#define XLOG_HEAP2_VISIBLE 0x40

/*
 * Heap2 clean: the redirections (pairs), dead and unused line pointers that
 * pruning or vacuum applied to the page of buffer. The caller holds a cleanup
 * lock on the buffer, inside a critical section; returns the record's end.
 */
XLogRecPtr log_heap_clean(Relation reln, Buffer buffer, OffsetNumber *redirected, int nredirected,
                          OffsetNumber *nowdead, int ndead, OffsetNumber *nowunused, int nunused,
                          TransactionId latestRemovedXid);
/*
 * Heap2 visible: the map bit of heap block was set, with the xid that made the
 * page all-visible. The caller holds vm_buffer exclusively locked inside a
 * critical section; returns the record's end.
 */
XLogRecPtr log_heap_visible(RelFileNode rnode, BlockNumber block, Buffer vm_buffer, TransactionId cutoff_xid);

/* Raises *latestRemovedXid for a tuple being removed (clean and cleanup-info records carry it). */
void HeapTupleHeaderAdvanceLatestRemovedXid(HeapTupleHeader tuple, TransactionId *latestRemovedXid);
