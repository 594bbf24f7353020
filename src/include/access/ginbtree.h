/*
 * The right-linked B-tree engine both kinds of GIN tree run on (ginbtree.cpp):
 * a descriptor whose slots do the page-kind work, the descent path, the
 * insertion that splits upwards and the search for a lost parent. The entry
 * tree's slots are in ginentrypage.cpp, the posting trees' in gindatapage.cpp;
 * the entry tree reaches the posting trees through their cursor.
 */
#pragma once

#include "access/gin_private.h"
#include "access/xlog.h"
#include "storage/bufmgr.h"

#include <cstring>
#include <vector>

struct GinTreeDescriptor;

/*
 * One level of a descent's path, in the current memory context. A path
 * holds pins on all its pages and a lock on at most its bottom page.
 */
struct GinPathFrame {
    BlockNumber block;
    Buffer buffer;         /* pinned */
    OffsetNumber offset;   /* the item chosen or found on this page, 0 when none */
    uint32 predictedPages; /* scan-all descents: the leaves expected below, from the fan-out seen */
    GinPathFrame *parent;  /* the level above, none at the top */
};

/*
 * One tree operation on either kind of GIN tree: the page-kind-specific
 * work the engine calls, then the operation's own state. All zero before
 * set-up (ginPrepareEntryScan, ginPrepareDataScan).
 */
struct GinTreeDescriptor {
    /* On a locked internal page: the child to descend into; the frame's offset is set to the item taken. */
    BlockNumber (*descendTo)(GinTreeDescriptor *btree, GinPathFrame *stack);
    /* Whether the sought key lies beyond the page's high key. */
    bool (*mustMoveRight)(GinTreeDescriptor *btree, Page page);
    /* On a locked leaf: found (offset at it), or not (offset at the insertion point). */
    bool (*locateInLeaf)(GinTreeDescriptor *btree, GinPathFrame *stack);
    /* The offset of the item pointing to child, trying hint first; 0 when absent. */
    OffsetNumber (*findDownlink)(GinTreeDescriptor *btree, Page page, BlockNumber child, OffsetNumber hint);
    BlockNumber (*leftmostChild)(GinTreeDescriptor *btree, Page page);
    /* Whether the pending insertion fits at offset without a split. */
    bool (*hasRoom)(GinTreeDescriptor *btree, Buffer buffer, OffsetNumber offset);
    /* Places the pending item and sets *rdata to the insert record's data. */
    void (*placeItem)(GinTreeDescriptor *btree, Buffer buffer, OffsetNumber offset, XLogRecordChunk **rdata);
    /*
     * Splits with the pending item included: the right page is written in
     * place, the left half returned as a temporary page; the parent's
     * downlink is prepared, *rdata set to the split record's data (the
     * record first).
     */
    Page (*splitInto)(GinTreeDescriptor *btree, Buffer lbuffer, Buffer rbuffer, OffsetNumber offset,
                      XLogRecordChunk **rdata);
    /* Puts downlinks to both halves into the freshly initialised root. */
    void (*fillNewRoot)(GinTreeDescriptor *btree, Buffer root, Buffer lbuffer, Buffer rbuffer);

    bool isPostingTree;
    bool forReading; /* share locks only, and the path is not kept */
    Relation index;
    GinState *state; /* entry tree only */
    bool scanAll;    /* descend along the leftmost children */
    bool duringBuild;
    BlockNumber splitRightBlock; /* after a child's split: its right half, to which the found downlink is re-pointed */

    /* The entry tree. */
    uint16 keyColumn;
    Datum keyValue;
    GinKeyKind keyKind;
    IndexTuple newTuple;
    bool replaceExisting;

    /* Posting trees. */
    ItemPointerData *tids;
    uint32 tidCount;
    uint32 nextTid;
    GinDownlinkItem downlink;

    /* Whether changes are logged (the index needs WAL, unless the caller says otherwise). */
    bool needWal;
    /* The records and data chains the slots fill, kept until the record is inserted. */
    GinPlaceItemRecord walPlace;
    GinSplitRecord walSplit;
    XLogRecordChunk walChunks[3];
    char *walScratch; /* palloc'd by a split, freed once its record is in */
};

/* The offset of the downlink to child: the hint, the offsets after it, then those before it; 0 when absent. */
template <typename ChildAt> inline OffsetNumber ginFindChild(uint16 count, OffsetNumber hint, BlockNumber child,
                                                             ChildAt childAt)
{
    if (hint < 1 || hint > count)
        hint = 1;
    for (uint16 i = hint; i <= count; i++)
        if (childAt(i) == child)
            return i;
    for (uint16 i = 1; i < hint; i++)
        if (childAt(i) == child)
            return i;
    return 0;
}

/*
 * Binary search of items 1 to count for the sought key, cmp(i) comparing the
 * key with item i (above 0: the key is greater): found, *offset at the equal
 * item; else not, *offset at the first greater one (count + 1 when none).
 * An internal page searches all items but its last, which takes every key
 * beyond the others.
 */
template <typename Cmp> inline bool ginSearchItems(uint16 count, Cmp cmp, OffsetNumber *offset)
{
    OffsetNumber low = 1, high = OffsetNumber(count + 1);
    while (low < high) {
        auto mid = OffsetNumber(low + (high - low) / 2);
        int c = cmp(mid);
        if (c == 0) {
            *offset = mid;
            return true;
        }
        if (c > 0)
            low = OffsetNumber(mid + 1);
        else
            high = mid;
    }
    *offset = low;
    return false;
}

/* Calls the test hook, when one is set, at a tree operation's point (blkno: the page it concerns). */
inline void ginTreeTestPoint(GinTestPoint point, Relation index, BlockNumber blkno)
{
    if (gin_test_hook != nullptr)
        gin_test_hook(point, index, blkno, nullptr);
}

/* A new frame for blkno: read, locked with ginTraverseLock in the descriptor's mode. */
GinPathFrame *ginPrepareFindLeafPage(GinTreeDescriptor *btree, BlockNumber blkno);
/*
 * Descends to the leaf the descriptor's key belongs on and returns the path,
 * its bottom frame holding the leaf locked (share when forReading, else
 * exclusive); with no frame it starts at block 1. Past a page's bound the
 * descent follows the right link, never from the root. A posting page vacuum
 * deleted under the descent is returned as it is, locked: the caller starts
 * again.
 */
GinPathFrame *ginFindLeafPage(GinTreeDescriptor *btree, GinPathFrame *stack);
/* Releases the pins of a path and frees its frames, from the bottom one up. */
void freeGinBtreeStack(GinPathFrame *stack);
/*
 * Gives the frame of a split page a parent frame holding, exclusively
 * locked, the page with the downlink to it (and the downlink's offset),
 * searched from the root level by level.
 */
void ginFindParents(GinTreeDescriptor *btree, GinPathFrame *stack, BlockNumber rootBlkno);
/*
 * Places the descriptor's pending item at the bottom frame's offset (the leaf
 * locked exclusively), splitting and carrying the split upwards as needed,
 * each change in a critical section with its record; counts new pages in
 * stats when given. Releases and frees the path.
 */
void ginInsertValue(GinTreeDescriptor *btree, GinPathFrame *stack, GinIndexCounts *stats);

/* ginentrypage.cpp: the entry tree on the engine. */
/* Sets up the descriptor for the entry tree and one key. */
void ginPrepareEntryScan(GinTreeDescriptor *btree, OffsetNumber attnum, Datum key, GinKeyKind category,
                         GinState *state);
/* Puts the downlinks to the left and right pages into the root. */
void ginEntryFillRoot(GinTreeDescriptor *btree, Buffer root, Buffer lbuf, Buffer rbuf);
/* The downlink tuple to the entry page in buf. */
IndexTuple ginPageGetLinkItup(Buffer buf);

/* gindatapage.cpp: posting trees on the engine. */
/* Sets up the descriptor for a posting tree of index; the identifier sought is tids[nextTid]. */
void ginPrepareDataScan(GinTreeDescriptor *btree, Relation index);
/* A posting tree set up for one operation, and its current path. */
struct GinPostingTreeCursor {
    GinTreeDescriptor btree;
    GinPathFrame *stack;
};
/* A new cursor on the posting tree at root, its root read and locked; readOnly descends along the leftmost children. */
GinPostingTreeCursor *ginPrepareScanPostingTree(Relation index, BlockNumber root, bool readOnly);
/* Descends a read-only cursor to the leftmost leaf and returns it share-locked; the path stays in the cursor. */
Buffer ginScanBeginPostingTree(GinPostingTreeCursor *cursor);

/* The bytes of a record's fixed part followed by a payload. */
template <typename T> inline std::vector<char> ginRecordBytes(const T &rec, const void *payload, size_t len)
{
    std::vector<char> data(sizeof(T) + len);
    memcpy(data.data(), &rec, sizeof(T));
    if (len > 0)
        memcpy(data.data() + sizeof(T), payload, len);
    return data;
}

/* The fixed parts of a placement record and of a split record. */
GinPlaceItemRecord ginFormPlaceRecord(Relation index, BlockNumber blkno, BlockNumber splitRightBlock, OffsetNumber off,
                                      bool replaceExisting, bool isPostingTree, bool leaf, uint16 nitem);
GinSplitRecord ginFormSplitRecord(Relation index, BlockNumber left, BlockNumber root, BlockNumber right,
                                  BlockNumber rightLink, uint16 separator, uint16 nitem, bool isPostingTree, bool leaf,
                                  bool rootSplit, BlockNumber leftChild, BlockNumber splitRightBlock);

/*
 * Moves a scan from its share-locked page to the right sibling, share-locked
 * in turn; InvalidBuffer past the last page.
 */
Buffer ginStepRight(Relation index, Buffer buf);

/* gindatapage.cpp */
/*
 * Adds every identifier (ascending) not yet in the cursor's posting tree, one
 * per descent or, at the tree's right end, all that remain at once; counts
 * new pages in stats when given. On return the cursor holds no path.
 */
void ginInsertItemPointers(GinPostingTreeCursor *cursor, const ItemPointerData *items, uint32 nitems,
                           GinIndexCounts *stats);
/* The same for the posting tree at root, logged as the page set says. */
void ginInsertItemPointers(GinPageSet *set, BlockNumber root, const ItemPointerData *items, uint32 nitems);
/* A new one-leaf posting tree holding the identifiers (at most a leaf's worth); returns its root. */
BlockNumber createPostingTree(Relation index, const ItemPointerData *items, uint32 nitems);
/* The same, logged as the page set says. */
BlockNumber createPostingTree(GinPageSet *set, const ItemPointerData *items, uint32 nitems);
/* Gives the parent of the split posting page left its downlink to the right half right. */
void ginDataCompleteSplit(GinPageSet *set, BlockNumber root, BlockNumber left, BlockNumber right);
