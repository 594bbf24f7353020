/*
 * The visibility map: one bit per heap page, set when every tuple on the
 * page is visible to every transaction. Heap changes clear bits; vacuum sets
 * them. Map pages are pinned before any heap page lock is taken.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "storage/block.h"
#include "storage/bufmgr.h"

/* Makes *vmbuf hold a pin on heapBlk's map page (no lock); may do I/O. */
void visibilitymap_pin(Relation rel, BlockNumber heapBlk, Buffer *vmbuf);
/* Whether vmbuf is valid and holds heapBlk's map page. */
bool visibilitymap_pin_ok(BlockNumber heapBlk, Buffer vmbuf);
/* Clears heapBlk's bit; vmbuf is its pinned map page. Not logged. */
void visibilitymap_clear(Relation rel, BlockNumber heapBlk, Buffer vmbuf);
/* Sets heapBlk's bit, logging it unless recptr is valid (replay passes its own). */
void visibilitymap_set(Relation rel, BlockNumber heapBlk, XLogRecPtr recptr, Buffer vmbuf, TransactionId cutoff_xid);
