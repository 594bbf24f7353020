/*
 * The free-space map of a relation: a three-level tree of FSM pages in the
 * relation's FSM fork whose leaves record, per heap page, about how much is
 * free. It is only a hint: not WAL-logged, repaired by the searches that find
 * it stale and by VACUUM.
 */
#include "corvex.h"

#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "storage/fsm_internals.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"

#include <cstring>

/* Free space is recorded in steps of 32 bytes. */
#define FSM_CATEGORIES 256
#define FSM_CAT_STEP (BLCKSZ / FSM_CATEGORIES)
static_assert(FSM_CAT_STEP * 255 == MaxFSMRequestSize, "category 255 is an empty heap page");

uint8 fsm_space_avail_to_cat(Size avail)
{
    /* 255 is kept for pages as empty as a heap page can be; below that, at most 254. */
    if (avail >= MaxFSMRequestSize)
        return 255;
    return (uint8) (avail / FSM_CAT_STEP);
}

uint8 fsm_space_needed_to_cat(Size needed)
{
    if (needed > MaxFSMRequestSize)
        elog(ERROR, "invalid FSM request size %lu", (unsigned long) needed);
    /* Category 0 means nothing recorded, so even an empty request asks for 1. */
    if (needed == 0)
        return 1;
    /* At most 255, as needed is at most MaxFSMRequestSize. */
    return (uint8) ((needed + FSM_CAT_STEP - 1) / FSM_CAT_STEP);
}

Size fsm_space_cat_to_avail(uint8 cat) { return (Size) cat * FSM_CAT_STEP; }

FsmAddress fsm_get_location(BlockNumber heapblk, uint16 *slot)
{
    *slot = (uint16) (heapblk % SlotsPerFSMPage);
    return {FSM_BOTTOM_LEVEL, (int32) (heapblk / SlotsPerFSMPage)};
}

BlockNumber fsm_get_heap_blk(FsmAddress addr, uint16 slot)
{
    Assert(addr.fsmLevel == FSM_BOTTOM_LEVEL);
    /* Unsigned: the last leaf pages reach past the int32 range. */
    return (BlockNumber) addr.logicalPage * SlotsPerFSMPage + slot;
}

FsmAddress fsm_get_parent(FsmAddress child, uint16 *slot)
{
    Assert(child.fsmLevel < FSM_ROOT_LEVEL);
    *slot = (uint16) (child.logicalPage % SlotsPerFSMPage);
    return {child.fsmLevel + 1, child.logicalPage / SlotsPerFSMPage};
}

FsmAddress fsm_get_child(FsmAddress parent, uint16 slot)
{
    Assert(parent.fsmLevel > FSM_BOTTOM_LEVEL);
    return {parent.fsmLevel - 1, parent.logicalPage * SlotsPerFSMPage + slot};
}

BlockNumber fsm_logical_to_physical(FsmAddress addr)
{
    /* The first leaf page below addr. */
    uint64 leafno = (uint64) addr.logicalPage;
    for (int l = 0; l < addr.fsmLevel; l++)
        leafno *= SlotsPerFSMPage;

    /* Every page before it in depth-first order, at every level, plus itself. */
    uint64 pages = 0;
    for (int l = 0; l < FSM_TREE_DEPTH; l++) {
        pages += leafno + 1;
        leafno /= SlotsPerFSMPage;
    }
    /* Leaf-first counting included the pages below addr on the way down. */
    pages -= addr.fsmLevel;
    return (BlockNumber) (pages - 1);
}

namespace {

/* The pinned buffer of the FSM page at addr; InvalidBuffer when the fork is too short
 * and extend is false. A new (all-zero) page is returned initialised. */
Buffer fsm_readbuf(Relation rel, FsmAddress addr, bool extend)
{
    BlockNumber blkno = fsm_logical_to_physical(addr);

    SMgrRelation smgr = RelationOpenSmgr(rel);
    /* The cached length only grows behind our back, so refresh it when it looks short. */
    if (smgr->fsmBlocks == InvalidBlockNumber || blkno >= smgr->fsmBlocks)
        smgr->fsmBlocks = smgrexists(smgr, FSM_FORKNUM) ? smgrnblocks(smgr, FSM_FORKNUM) : 0;
    if (blkno >= smgr->fsmBlocks) {
        if (!extend)
            return InvalidBuffer;
        ExtendMapFork(rel, FSM_FORKNUM, &SMgrRelationData::fsmBlocks, blkno + 1);
    }

    return ReadMapPage(rel, FSM_FORKNUM, blkno);
}

/* Sets slot of the page at addr to newValue; then, if minValue is not 0, searches that
 * page for a slot with at least minValue. Returns the slot found or -1. */
int fsm_set_and_search(Relation rel, FsmAddress addr, uint16 slot, uint8 newValue, uint8 minValue)
{
    Buffer buf = fsm_readbuf(rel, addr, true);
    LockBuffer(buf, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buf);
    if (fsm_set_avail(page, slot, newValue))
        MarkBufferDirty(buf);
    int newslot = -1;
    if (minValue != 0)
        newslot = fsm_search_avail(buf, minValue, addr.fsmLevel == FSM_BOTTOM_LEVEL, true);
    UnlockReleaseBuffer(buf);
    return newslot;
}

/* Searches from the root; a parent slot found too high on the way down is corrected
 * and the search restarts, a bounded number of times. */
BlockNumber fsm_search(Relation rel, uint8 min_cat)
{
    constexpr int max_restarts = 10000;
    int restarts = 0;
    FsmAddress addr = FSM_ROOT_ADDRESS;

    for (;;) {
        int slot = -1;
        uint8 max_avail = 0;
        Buffer buf = fsm_readbuf(rel, addr, false);
        if (BufferIsValid(buf)) {
            LockBuffer(buf, CONTENT_SHARE);
            slot = fsm_search_avail(buf, min_cat, addr.fsmLevel == FSM_BOTTOM_LEVEL, false);
            if (slot == -1)
                max_avail = fsm_get_max_avail(BufferGetPage(buf));
            UnlockReleaseBuffer(buf);
        }

        if (slot != -1) {
            if (addr.fsmLevel == FSM_BOTTOM_LEVEL)
                return fsm_get_heap_blk(addr, (uint16) slot);
            addr = fsm_get_child(addr, (uint16) slot);
        } else if (addr.fsmLevel == FSM_ROOT_LEVEL) {
            return InvalidBlockNumber;
        } else {
            /* The parent promised more than this page has: tell it, and start over. */
            uint16 parentslot;
            FsmAddress parent = fsm_get_parent(addr, &parentslot);
            fsm_set_and_search(rel, parent, parentslot, max_avail, 0);
            if (restarts++ > max_restarts)
                return InvalidBlockNumber;
            addr = FSM_ROOT_ADDRESS;
        }
    }
}

/* Recomputes the slots of the page at addr from the pages below; returns its maximum.
 * *eof_p tells whether the page lies beyond the end of the fork. */
uint8 fsm_vacuum_page(Relation rel, FsmAddress addr, bool *eof_p)
{
    Buffer buf = fsm_readbuf(rel, addr, false);
    if (!BufferIsValid(buf)) {
        *eof_p = true;
        return 0;
    }
    *eof_p = false;
    Page page = BufferGetPage(buf);

    if (addr.fsmLevel != FSM_BOTTOM_LEVEL) {
        bool eof = false;
        for (int slot = 0; slot < SlotsPerFSMPage; slot++) {
            CHECK_FOR_INTERRUPTS();
            /* Past the end of the fork, every child is empty. */
            uint8 child_avail = 0;
            if (!eof)
                child_avail = fsm_vacuum_page(rel, fsm_get_child(addr, (uint16) slot), &eof);
            if (fsm_get_avail(page, slot) != child_avail) {
                LockBuffer(buf, CONTENT_EXCLUSIVE);
                fsm_set_avail(page, slot, child_avail);
                MarkBufferDirty(buf);
                LockBuffer(buf, CONTENT_UNLOCK);
            }
        }
    }
    uint8 max_avail = fsm_get_max_avail(page);

    /* A hint, reset without a lock and without dirtying the page. */
    FSMPageGetContents(page)->nextSlot = 0;
    ReleaseBuffer(buf);
    return max_avail;
}

} // namespace

BlockNumber GetPageWithFreeSpace(Relation rel, Size spaceNeeded)
{
    return fsm_search(rel, fsm_space_needed_to_cat(spaceNeeded));
}

BlockNumber RecordAndGetPageWithFreeSpace(Relation rel, BlockNumber oldPage, Size oldSpaceAvail, Size spaceNeeded)
{
    int old_cat = fsm_space_avail_to_cat(oldSpaceAvail);
    int search_cat = fsm_space_needed_to_cat(spaceNeeded);
    uint16 slot;
    FsmAddress addr = fsm_get_location(oldPage, &slot);

    /* Near the old page first: the same leaf FSM page. */
    int search_slot = fsm_set_and_search(rel, addr, slot, (uint8) old_cat, (uint8) search_cat);
    if (search_slot != -1)
        return fsm_get_heap_blk(addr, (uint16) search_slot);
    return fsm_search(rel, (uint8) search_cat);
}

void RecordPageWithFreeSpace(Relation rel, BlockNumber heapBlk, Size spaceAvail)
{
    uint16 slot;
    FsmAddress addr = fsm_get_location(heapBlk, &slot);
    /* Upper levels are left to the searches that find them stale and to VACUUM. */
    fsm_set_and_search(rel, addr, slot, fsm_space_avail_to_cat(spaceAvail), 0);
}

void XLogRecordPageWithFreeSpace(RelFileNode rnode, BlockNumber heapBlk, Size spaceAvail)
{
    uint8 new_cat = fsm_space_avail_to_cat(spaceAvail);
    uint16 slot;
    FsmAddress addr = fsm_get_location(heapBlk, &slot);
    BlockNumber blkno = fsm_logical_to_physical(addr);

    Buffer buf = XLogReadBufferExtended(rnode, FSM_FORKNUM, blkno, READ_ZERO_ON_ERROR);
    LockBuffer(buf, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buf);
    if (PageIsNew(page))
        PageInit(page, BLCKSZ, 0);
    if (fsm_set_avail(page, slot, new_cat))
        MarkBufferDirty(buf);
    UnlockReleaseBuffer(buf);
}

Size GetRecordedFreeSpace(Relation rel, BlockNumber heapBlk)
{
    uint16 slot;
    FsmAddress addr = fsm_get_location(heapBlk, &slot);
    Buffer buf = fsm_readbuf(rel, addr, false);
    if (!BufferIsValid(buf))
        return 0;
    /* One byte, read without a lock: a hint either way. */
    uint8 cat = fsm_get_avail(BufferGetPage(buf), slot);
    ReleaseBuffer(buf);
    return fsm_space_cat_to_avail(cat);
}

void FreeSpaceMapTruncateRel(Relation rel, BlockNumber nblocks)
{
    SMgrRelation smgr = RelationOpenSmgr(rel);
    if (!smgrexists(smgr, FSM_FORKNUM))
        return;

    uint16 first_removed_slot;
    FsmAddress first_removed_address = fsm_get_location(nblocks, &first_removed_slot);
    BlockNumber new_nfsmblocks;

    if (first_removed_slot > 0) {
        /* The leaf page is kept, its slots for removed blocks cleared. */
        Buffer buf = fsm_readbuf(rel, first_removed_address, false);
        if (!BufferIsValid(buf))
            return;
        LockBuffer(buf, CONTENT_EXCLUSIVE);
        fsm_truncate_avail(BufferGetPage(buf), first_removed_slot);
        MarkBufferDirty(buf);
        UnlockReleaseBuffer(buf);
        new_nfsmblocks = fsm_logical_to_physical(first_removed_address) + 1;
    } else {
        new_nfsmblocks = fsm_logical_to_physical(first_removed_address);
        if (smgrnblocks(smgr, FSM_FORKNUM) <= new_nfsmblocks)
            return;
    }

    /* Upper-level slots still counting removed pages are fixed by searches and VACUUM. */
    smgrtruncate(smgr, FSM_FORKNUM, new_nfsmblocks);
    smgr->fsmBlocks = new_nfsmblocks;
}

void FreeSpaceMapVacuum(Relation rel)
{
    bool dummy;
    fsm_vacuum_page(rel, FSM_ROOT_ADDRESS, &dummy);
}
