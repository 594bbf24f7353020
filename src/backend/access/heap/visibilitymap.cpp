/*
 * The visibility map of a heap relation: one bit per heap page in the
 * relation's visibility-map fork. Setting a bit is logged (Heap2 visible);
 * clearing is not, as every heap record that clears a page's all-visible flag
 * makes its replay clear the bit too. A clear bit for an all-visible page is
 * harmless; a set bit for a page that is not all-visible never happens.
 */
#include "corvex.h"

#include "access/heapam_xlog.h"
#include "access/visibilitymap.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"

#include <bit>
#include <cstring>

namespace {

/* The relation's storage handle, opened and owned by the descriptor on first use. */
/* Number of map blocks, read into the handle's cache when it is unknown or looks short. */
BlockNumber vm_nblocks(SMgrRelation smgr, BlockNumber wanted)
{
    /*
     * Another backend may have extended the fork since: its storage invalidation
     * resets the cached size only when this process reads its messages, so a
     * cache that looks too short is read again rather than trusted.
     */
    if (smgr->vmBlocks == InvalidBlockNumber || wanted >= smgr->vmBlocks)
        smgr->vmBlocks = smgrexists(smgr, VISIBILITYMAP_FORKNUM) ? smgrnblocks(smgr, VISIBILITYMAP_FORKNUM) : 0;
    return smgr->vmBlocks;
}

/* The pinned map page blkno; InvalidBuffer when it lies beyond the fork and extend is false. */
Buffer vm_readbuf(Relation rel, BlockNumber blkno, bool extend)
{
    SMgrRelation smgr = RelationOpenSmgr(rel);
    if (blkno >= vm_nblocks(smgr, blkno)) {
        if (!extend)
            return InvalidBuffer;
        ExtendMapFork(rel, VISIBILITYMAP_FORKNUM, &SMgrRelationData::vmBlocks, blkno + 1);
    }

    return ReadMapPage(rel, VISIBILITYMAP_FORKNUM, blkno);
}

uint8 *vm_map(Buffer buf)
{
    return (uint8 *) BufferGetPage(buf) + MAXALIGN(SizeOfPageHeaderData);
}

} // namespace

void visibilitymap_pin(Relation rel, BlockNumber heapBlk, Buffer *vmbuf)
{
    BlockNumber mapBlock = HEAPBLK_TO_MAPBLOCK(heapBlk);
    if (BufferIsValid(*vmbuf)) {
        if (BufferGetBlockNumber(*vmbuf) == mapBlock)
            return;
        ReleaseBuffer(*vmbuf);
    }
    *vmbuf = vm_readbuf(rel, mapBlock, true);
}

bool visibilitymap_pin_ok(BlockNumber heapBlk, Buffer vmbuf)
{
    return BufferIsValid(vmbuf) && BufferGetBlockNumber(vmbuf) == HEAPBLK_TO_MAPBLOCK(heapBlk);
}

void visibilitymap_clear(Relation rel, BlockNumber heapBlk, Buffer vmbuf)
{
    (void) rel;
    if (!visibilitymap_pin_ok(heapBlk, vmbuf))
        elog(ERROR, "wrong buffer passed to visibilitymap_clear");

    uint32 mapByte = HEAPBLK_TO_MAPBYTE(heapBlk);
    uint8 mask = (uint8) (1 << HEAPBLK_TO_MAPBIT(heapBlk));
    LockBuffer(vmbuf, CONTENT_EXCLUSIVE);
    uint8 *map = vm_map(vmbuf);
    if (map[mapByte] & mask) {
        map[mapByte] &= (uint8) ~mask;
        MarkBufferDirty(vmbuf);
    }
    LockBuffer(vmbuf, CONTENT_UNLOCK);
}

void visibilitymap_set(Relation rel, BlockNumber heapBlk, XLogRecPtr recptr, Buffer vmbuf, TransactionId cutoff_xid)
{
    if (!visibilitymap_pin_ok(heapBlk, vmbuf))
        elog(ERROR, "wrong buffer passed to visibilitymap_set");

    uint32 mapByte = HEAPBLK_TO_MAPBYTE(heapBlk);
    uint8 mask = (uint8) (1 << HEAPBLK_TO_MAPBIT(heapBlk));
    LockBuffer(vmbuf, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(vmbuf);
    uint8 *map = vm_map(vmbuf);
    if (!(map[mapByte] & mask)) {
        START_CRIT_SECTION();
        map[mapByte] |= mask;
        MarkBufferDirty(vmbuf);
        if (RelationNeedsWAL(rel)) {
            /* During replay the record's own position comes in, and nothing is logged again. */
            if (XLogRecPtrIsInvalid(recptr))
                recptr = log_heap_visible(rel->rd_node, heapBlk, vmbuf, cutoff_xid);
            PageSetLSN(page, recptr);
            PageSetTLI(page, (uint16) ThisTimeLineID);
        }
        END_CRIT_SECTION();
    }
    LockBuffer(vmbuf, CONTENT_UNLOCK);
}

bool visibilitymap_test(Relation rel, BlockNumber heapBlk, Buffer *vmbuf)
{
    BlockNumber mapBlock = HEAPBLK_TO_MAPBLOCK(heapBlk);
    if (BufferIsValid(*vmbuf) && BufferGetBlockNumber(*vmbuf) != mapBlock) {
        ReleaseBuffer(*vmbuf);
        *vmbuf = InvalidBuffer;
    }
    if (!BufferIsValid(*vmbuf)) {
        *vmbuf = vm_readbuf(rel, mapBlock, false);
        if (!BufferIsValid(*vmbuf))
            return false;
    }
    /* One byte is read at once, so no lock is needed; a stale answer is the caller's to accept. */
    return (vm_map(*vmbuf)[HEAPBLK_TO_MAPBYTE(heapBlk)] & (1 << HEAPBLK_TO_MAPBIT(heapBlk))) != 0;
}

BlockNumber visibilitymap_count(Relation rel)
{
    BlockNumber result = 0;
    for (BlockNumber mapBlock = 0;; mapBlock++) {
        Buffer mapBuffer = vm_readbuf(rel, mapBlock, false);
        if (!BufferIsValid(mapBuffer))
            break;
        const uint8 *map = vm_map(mapBuffer);
        for (Size i = 0; i < VM_MAPSIZE; i++)
            result += (BlockNumber) std::popcount(map[i]);
        ReleaseBuffer(mapBuffer);
    }
    return result;
}

void visibilitymap_truncate(Relation rel, BlockNumber nheapblocks)
{
    SMgrRelation smgr = RelationOpenSmgr(rel);
    if (!smgrexists(smgr, VISIBILITYMAP_FORKNUM))
        return;

    BlockNumber truncBlock = HEAPBLK_TO_MAPBLOCK(nheapblocks);
    uint32 truncByte = HEAPBLK_TO_MAPBYTE(nheapblocks);
    uint8 truncBit = HEAPBLK_TO_MAPBIT(nheapblocks);
    BlockNumber newnblocks;

    if (truncByte != 0 || truncBit != 0) {
        /* The last map page stays, with the bits of the removed heap blocks cleared. */
        newnblocks = truncBlock + 1;
        Buffer mapBuffer = vm_readbuf(rel, truncBlock, false);
        if (!BufferIsValid(mapBuffer))
            return;
        LockBuffer(mapBuffer, CONTENT_EXCLUSIVE);
        uint8 *map = vm_map(mapBuffer);
        memset(map + truncByte + 1, 0, VM_MAPSIZE - (truncByte + 1));
        map[truncByte] &= (uint8) ((1 << truncBit) - 1);
        MarkBufferDirty(mapBuffer);
        UnlockReleaseBuffer(mapBuffer);
    } else {
        newnblocks = truncBlock;
    }

    if (smgrnblocks(smgr, VISIBILITYMAP_FORKNUM) <= newnblocks)
        return;
    smgrtruncate(smgr, VISIBILITYMAP_FORKNUM, newnblocks);
    smgr->vmBlocks = newnblocks;
}
