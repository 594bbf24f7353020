/*
 * The free-space map of a relation: a three-level tree of FSM pages in the
 * relation's FSM fork whose leaves record, per heap page, about how much is
 * free. It is only a hint: not WAL-logged, repaired by the searches that find
 * it stale and by VACUUM.
 */
#include "corvex.h"

#include "storage/freespace.h"
#include "storage/fsm_internals.h"

/* Free space is recorded in steps of 32 bytes. */
#define FSM_CATEGORIES 256
#define FSM_CAT_STEP (BLCKSZ / FSM_CATEGORIES)
static_assert(FSM_CAT_STEP * 255 == MaxFSMRequestSize, "category 255 is an empty heap page");

uint8 fsm_space_avail_to_cat(Size avail)
{
    Assert(avail < BLCKSZ);
    if (avail >= MaxFSMRequestSize)
        return 255;
    Size cat = avail / FSM_CAT_STEP;
    /* 255 is kept for pages as empty as a heap page can be. */
    return (uint8) (cat > 254 ? 254 : cat);
}

uint8 fsm_space_needed_to_cat(Size needed)
{
    if (needed > MaxFSMRequestSize)
        elog(ERROR, "invalid FSM request size %lu", (unsigned long) needed);
    /* Category 0 means nothing recorded, so even an empty request asks for 1. */
    if (needed == 0)
        return 1;
    Size cat = (needed + FSM_CAT_STEP - 1) / FSM_CAT_STEP;
    return (uint8) (cat > 255 ? 255 : cat);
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
