/*
 * The layout of one free-space map page and the operations on it: a binary
 * tree of one-byte space categories whose inner nodes hold the maximum of
 * their children. Only the free-space map and its tests use this header.
 */
#pragma once

#include "c.h"

#include "storage/bufmgr.h"
#include "storage/bufpage.h"

/* What follows the page header of a free-space map page. */
struct FSMPageData {
    /* Leaf slot at which the next search starts; a hint that may hold any value. */
    int32 nextSlot;
    /* Node 0 is the root; the children of node n are 2n + 1 and 2n + 2. */
    uint8 treeNodes[];
};
using FSMPage = FSMPageData *;

/* Nodes of the tree, inner nodes, and leaves (slots) in one page. */
#define NodesPerPage ((int) (BLCKSZ - MAXALIGN(SizeOfPageHeaderData) - offsetof(FSMPageData, treeNodes)))
#define NonLeafNodesPerPage ((int) (BLCKSZ / 2 - 1))
#define LeafNodesPerPage (NodesPerPage - NonLeafNodesPerPage)
#define SlotsPerFSMPage LeafNodesPerPage

static_assert(offsetof(FSMPageData, treeNodes) == 4, "the tree follows the next-slot hint");
static_assert(NodesPerPage == 8164 && NonLeafNodesPerPage == 4095 && SlotsPerFSMPage == 4069,
              "an FSM page holds 4069 slots under 4095 inner nodes");

/* The map's data starts right after the page header: FSM pages have no line pointers. */
static inline FSMPage FSMPageGetContents(Page page) { return (FSMPage) (page + MAXALIGN(SizeOfPageHeaderData)); }

/* Sets slot's category and raises or lowers its ancestors; true if the page changed.
 * The caller holds the buffer's exclusive content lock and marks it dirty on true. */
bool fsm_set_avail(Page page, int slot, uint8 value);
/* The category of slot, and of the whole page (its root); share content lock at least. */
uint8 fsm_get_avail(Page page, int slot);
uint8 fsm_get_max_avail(Page page);
/* A slot of the buffer's page with at least minvalue, or -1. The caller holds the
 * share content lock (exclusive when exclusive_lock_held); a corrupt tree is repaired,
 * upgrading a share lock to exclusive, which the caller then holds. */
int fsm_search_avail(Buffer buf, uint8 minvalue, bool advancenext, bool exclusive_lock_held);
/* Sets every slot from first on to 0; true if any was non-zero. Exclusive content lock. */
bool fsm_truncate_avail(Page page, int first);
/* Recomputes every inner node from its children; true if any changed. Exclusive lock. */
bool fsm_rebuild_page(Page page);

/* What a search of one page's tree found when it is not a slot. */
inline constexpr int FSM_SEARCH_NONE = -1;   /* the root is below the request */
inline constexpr int FSM_SEARCH_CORRUPT = -2; /* an inner node promised more than its children hold */
/* The search of fsm_search_avail on a page, without repairing: a slot, FSM_SEARCH_NONE
 * or FSM_SEARCH_CORRUPT. Moves the next-slot hint when it finds a slot. */
int fsm_search_page(Page page, uint8 minvalue, bool advancenext);

/*
 * The tree of FSM pages: three levels (0 the leaves, whose slots are heap
 * blocks; 2 the single root page), stored depth-first in the fork.
 */
struct FsmAddress {
    int32 fsmLevel;
    int32 logicalPage; /* page number within the level */
};

#define FSM_TREE_DEPTH 3
#define FSM_ROOT_LEVEL (FSM_TREE_DEPTH - 1)
#define FSM_BOTTOM_LEVEL 0

inline constexpr FsmAddress FSM_ROOT_ADDRESS = {FSM_ROOT_LEVEL, 0};

/* The largest request: the free space of an empty heap page. */
#define MaxFSMRequestSize 8160

/* Category of a page with avail free bytes, for recording. */
uint8 fsm_space_avail_to_cat(Size avail);
/* Category a page needs for a request of needed bytes; ERROR above MaxFSMRequestSize. */
uint8 fsm_space_needed_to_cat(Size needed);
/* The free bytes a category stands for (its lower bound). */
Size fsm_space_cat_to_avail(uint8 cat);

/* The leaf page and slot of heap block heapblk. */
FsmAddress fsm_get_location(BlockNumber heapblk, uint16 *slot);
/* The heap block of slot on a leaf page. */
BlockNumber fsm_get_heap_blk(FsmAddress addr, uint16 slot);
/* The page one level up, and the slot there that stands for child. */
FsmAddress fsm_get_parent(FsmAddress child, uint16 *slot);
/* The page one level down that slot of parent stands for. */
FsmAddress fsm_get_child(FsmAddress parent, uint16 slot);
/* The block number of addr in the fork. */
BlockNumber fsm_logical_to_physical(FsmAddress addr);
