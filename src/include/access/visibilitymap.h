/*
 * The visibility map: one bit per heap page, set when every tuple on the page
 * is visible to every transaction. Kept in the relation's visibility-map fork
 * and read through the shared buffer pool; vacuum sets bits, heap changes
 * clear them, index-only scans and vacuum test them.
 */
#pragma once

#include "corvex.h"

#include "access/xlogdefs.h"
#include "storage/block.h"
#include "storage/bufpage.h"
#include "utils/rel.h"

using Buffer = int32;

/* Geometry: the bytes after the page header, eight heap pages a byte, least significant bit first. */
inline constexpr Size VM_MAPSIZE = BLCKSZ - MAXALIGN(SizeOfPageHeaderData);
inline constexpr uint32 VM_HEAPBLOCKS_PER_BYTE = 8;
inline constexpr uint32 VM_HEAPBLOCKS_PER_PAGE = VM_MAPSIZE * VM_HEAPBLOCKS_PER_BYTE;
static_assert(VM_HEAPBLOCKS_PER_PAGE == 65344, "one map page covers 65344 heap pages");

constexpr BlockNumber HEAPBLK_TO_MAPBLOCK(BlockNumber heapBlk) { return heapBlk / VM_HEAPBLOCKS_PER_PAGE; }
constexpr uint32 HEAPBLK_TO_MAPBYTE(BlockNumber heapBlk)
{
    return (heapBlk % VM_HEAPBLOCKS_PER_PAGE) / VM_HEAPBLOCKS_PER_BYTE;
}
constexpr uint8 HEAPBLK_TO_MAPBIT(BlockNumber heapBlk) { return (uint8) (heapBlk % VM_HEAPBLOCKS_PER_BYTE); }

/*
 * Map buffers are held by the caller in a variable of its own (InvalidBuffer
 * for none); the routines that take its address swap the pin when the heap
 * block lies on another map page.
 */

/* Pins the block's map page into *vmbuf, extending the fork as needed. Never locks;
 * call before locking the heap page, as it may read. */
void visibilitymap_pin(Relation rel, BlockNumber heapBlk, Buffer *vmbuf);
/* Whether vmbuf is valid and holds the block's map page. */
bool visibilitymap_pin_ok(BlockNumber heapBlk, Buffer vmbuf);
/* Clears the block's bit; vmbuf must be its pinned map page. Not logged. */
void visibilitymap_clear(Relation rel, BlockNumber heapBlk, Buffer vmbuf);
/*
 * Sets the block's bit; vmbuf must be its pinned map page, and the caller holds
 * the heap page's lock. For a permanent relation the map page is stamped with
 * recptr, or, when recptr is invalid, with a new Heap2 visible record carrying
 * cutoff_xid. Setting a set bit does nothing.
 */
void visibilitymap_set(Relation rel, BlockNumber heapBlk, XLogRecPtr recptr, Buffer vmbuf, TransactionId cutoff_xid);
/* Whether the block's bit is set; reads without extending and without locking. */
bool visibilitymap_test(Relation rel, BlockNumber heapBlk, Buffer *vmbuf);
/* Number of set bits in the whole map. */
BlockNumber visibilitymap_count(Relation rel);
/* Makes the map match a heap truncated to nheapblocks; the caller logs the truncation. */
void visibilitymap_truncate(Relation rel, BlockNumber nheapblocks);
