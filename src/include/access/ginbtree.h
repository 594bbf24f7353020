/*
 * The right-linked B-tree engine both kinds of GIN tree run on: the entry
 * tree's code (ginbtree.cpp) and the posting trees' (gindatapage.cpp) share
 * the descent, the search for a split page's parent and the forming of the
 * placement and split records; the entry tree reaches the posting trees
 * through the last few declarations.
 */
#pragma once

#include "access/gin_private.h"
#include "storage/bufmgr.h"

#include <cstring>
#include <vector>

/* One level of a descent's path. */
struct GinPathFrame {
    BlockNumber block;
    OffsetNumber offset; /* on internal pages: the downlink followed */
};

/* How the searches for a parent read the internal pages of one kind of tree. */
struct GinTreeDescriptor {
    /* The offset (from 1) of the downlink to child, trying hint first; 0 when absent. */
    uint16 (*findDownlink)(Page page, BlockNumber child, uint16 hint);
    BlockNumber (*leftmostChild)(Page page);
};

/* The offset of the downlink to child: the hint, the offsets after it, then those before it; 0 when absent. */
template <typename ChildAt> inline uint16 ginFindChild(uint16 count, uint16 hint, BlockNumber child, ChildAt childAt)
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
 * Locks (in the set) the internal page holding the downlink to child,
 * searching from the root level by level; sets *parent and returns the
 * downlink's offset.
 */
uint16 ginFindParents(GinPageSet *set, BlockNumber root, BlockNumber child, const GinTreeDescriptor &kind,
                      BlockNumber *parent);
/*
 * Locks (in the set) the parent of a split child: at the descent's page blk
 * (hint the offset taken there) or to its right, else from the root, which
 * sets *fromRoot. Sets *parent and returns the offset.
 */
uint16 ginLockParent(GinPageSet *set, BlockNumber root, BlockNumber child, BlockNumber blk, uint16 hint,
                     const GinTreeDescriptor &kind, BlockNumber *parent, bool *fromRoot);

/*
 * Descends from root to the leaf a search belongs on, one page lock at a
 * time: share on internal pages, and on the leaf share when forReading, else
 * exclusive. Past a page's bound (mustMoveRight) the search follows the right
 * link on the same level, never from the root. descendTo picks an internal
 * page's child and the offset it came from; with a path, each internal
 * page passed is noted there with that offset. Each next page is pinned
 * before the current one is let go, so that it cannot be handed out again
 * meanwhile. Returns the leaf, locked, or a page that vacuum deleted under
 * the descent (posting trees only, and only for searches that do not hold
 * the root pinned), locked: the caller starts again.
 */
template <typename MustMoveRight, typename DescendTo>
inline Buffer ginFindLeafPage(Relation index, BlockNumber root, bool forReading, MustMoveRight mustMoveRight,
                       DescendTo descendTo, std::vector<GinPathFrame> *path)
{
    BlockNumber blkno = root;
    Buffer buf = ReadBuffer(index, root);
    int mode = ginTraverseLock(buf, forReading);
    for (;;) {
        Page page = BufferGetPage(buf);
        while (blkno != root && !GinPageIsDeleted(page) && !GinPageIsRightmost(page) && mustMoveRight(page)) {
            blkno = GinPageGetSpecial(page)->rightLink;
            Buffer next = ReadBuffer(index, blkno);
            UnlockReleaseBuffer(buf);
            buf = next;
            LockBuffer(buf, mode);
            page = BufferGetPage(buf);
        }
        if (GinPageIsLeaf(page) || GinPageIsDeleted(page))
            return buf;
        OffsetNumber off;
        BlockNumber child = descendTo(page, &off);
        if (path != nullptr)
            path->push_back({blkno, off});
        Buffer next = ReadBuffer(index, child);
        UnlockReleaseBuffer(buf);
        buf = next;
        blkno = child;
        mode = ginTraverseLock(buf, forReading);
    }
}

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
/* Inserts ascending identifiers into the posting tree at root, one leaf at a time. */
void ginInsertItemPointers(GinPageSet *set, BlockNumber root, const ItemPointerData *items, uint32 nitems);
/* A new posting tree holding the first identifiers (at most one leaf's worth); returns its root. */
BlockNumber createPostingTree(GinPageSet *set, const ItemPointerData *items, uint32 nitems);
/* Gives the parent of the split posting page left its downlink to the right half right. */
void ginDataCompleteSplit(GinPageSet *set, BlockNumber root, BlockNumber left, BlockNumber right);
