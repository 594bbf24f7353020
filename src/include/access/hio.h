/*
 * Choosing the heap page for a new tuple and placing it there; used by
 * insert, multi-insert and the new version of an update.
 */
#pragma once

#include "access/heapam.h"

/* Adds the formed tuple to the exclusively locked page and points its t_self and ctid at it. */
void RelationPutHeapTuple(Relation relation, Buffer buffer, HeapTuple tuple);
/*
 * A pinned, exclusively locked page with room for len bytes; otherBuffer (an
 * update's old page, pinned, unlocked) comes back locked too. The map-page
 * slots are kept pinned for every all-visible page returned.
 */
Buffer RelationGetBufferForTuple(Relation relation, Size len, Buffer otherBuffer, int options,
                                 BulkInsertState bistate, Buffer *vmbuffer, Buffer *vmbuffer_other);
/*
 * For an update whose new version leaves its page, oldBlock, held locked:
 * the page a new tuple of the relation would go to first, locked, when that
 * can be had keeping the old page's lock: it lies after the old page (the
 * block order of locking), its lock is free, it needs no visibility map pin
 * and has room for len bytes. InvalidBuffer otherwise, with nothing locked
 * or pinned beyond what was. *pinned: whether the buffer carries a pin of
 * its own for the caller to release; a page bistate keeps comes under the
 * state's pin alone.
 */
Buffer RelationGetLaterBufferForUpdate(Relation relation, Size len, BlockNumber oldBlock, BulkInsertState bistate,
                                       Buffer *vmbuffer, bool *pinned);
/* A pinned (unlocked) buffer of targetBlock (P_NEW for a new page), through the bulk-insert state. */
Buffer ReadBufferBI(Relation relation, BlockNumber targetBlock, BulkInsertState bistate);
