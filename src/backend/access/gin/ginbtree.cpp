/*
 * The B-tree engine both kinds of GIN tree run on; the entry tree's side of
 * it (keys with inline posting lists or posting-tree roots) is in
 * ginentrypage.cpp, the posting trees' in gindatapage.cpp. Both are
 * right-linked B-trees whose internal pages hold, per child, the highest key
 * of the child's subtree; the last downlink of a rightmost entry page, and of
 * every internal posting page, bounds nothing.
 *
 * Pages are protected by their buffer content locks. Searches hold one share
 * lock at a time and move right past a page's bound (never from the root), so
 * a split that ran after they left the parent does not hide keys from them.
 * An insertion descends the same way keeping its path pinned, locks the leaf
 * exclusively and climbs only as far as a split propagates: each parent is
 * locked while the split page stays locked, found at the descent's position
 * or to its right, else searched from the root level by level. Locks are thus
 * taken bottom-up and left to right, and never the other way while one is
 * held. Each page change happens in a critical section that writes its
 * record: a split and the placement of its downlink in the parent are
 * separate records, and replay completes a split whose placement never
 * reached the log. A root split keeps the root's block: the root's contents
 * move into two new pages below it.
 */
#include "corvex.h"

#include "access/ginbtree.h"
#include "access/rmgr.h"
#include "miscadmin.h"

void (*gin_test_hook)(GinTestPoint point, Relation index, BlockNumber blkno, GinPageSet *set) = nullptr;

namespace {

GinPathFrame *newFrame(BlockNumber blkno, Buffer buffer, GinPathFrame *parent)
{
    auto *f = static_cast<GinPathFrame *>(palloc(sizeof(GinPathFrame)));
    f->block = blkno;
    f->buffer = buffer;
    f->offset = InvalidOffsetNumber;
    f->predictedPages = 1;
    f->parent = parent;
    return f;
}

void stampPage(Buffer buf, XLogRecPtr recptr)
{
    PageSetLSN(BufferGetPage(buf), recptr);
    PageSetTLI(BufferGetPage(buf), uint16(ThisTimeLineID));
}

} // namespace

/* ---- the engine ---- */

GinPathFrame *ginPrepareFindLeafPage(GinTreeDescriptor *btree, BlockNumber blkno)
{
    GinPathFrame *stack = newFrame(blkno, ReadBuffer(btree->index, blkno), nullptr);
    ginTraverseLock(stack->buffer, btree->forReading);
    return stack;
}

GinPathFrame *ginFindLeafPage(GinTreeDescriptor *btree, GinPathFrame *stack)
{
    if (stack == nullptr)
        stack = ginPrepareFindLeafPage(btree, GIN_ROOT_BLKNO);
    /*
     * The first page is the root of the descent, locked already, and the
     * root is never left to the right: only the pages below it are locked
     * here and may be.
     */
    for (bool root = true;; root = false) {
        stack->offset = InvalidOffsetNumber;
        if (!root) {
            int mode = ginTraverseLock(stack->buffer, btree->forReading);
            Page page = BufferGetPage(stack->buffer);
            /* The slot says no on a rightmost page. */
            while (!btree->scanAll && !GinPageIsDeleted(page) && btree->mustMoveRight(btree, page)) {
                stack->block = GinPageGetSpecial(page)->rightLink;
                LockBuffer(stack->buffer, CONTENT_UNLOCK);
                stack->buffer = ReleaseAndReadBuffer(stack->buffer, btree->index, stack->block);
                LockBuffer(stack->buffer, mode);
                page = BufferGetPage(stack->buffer);
            }
        }
        Page page = BufferGetPage(stack->buffer);
        /* A posting page deleted under a search that does not hold the root pinned: the caller starts again. */
        if (GinPageIsLeaf(page) || GinPageIsDeleted(page))
            return stack;
        BlockNumber child = btree->descendTo(btree, stack);
        LockBuffer(stack->buffer, CONTENT_UNLOCK);
        if (btree->forReading) {
            stack->block = child;
            stack->buffer = ReleaseAndReadBuffer(stack->buffer, btree->index, child);
        } else {
            GinPathFrame *next = newFrame(child, ReadBuffer(btree->index, child), stack);
            stack = next;
        }
    }
}

void freeGinBtreeStack(GinPathFrame *stack)
{
    while (stack != nullptr) {
        GinPathFrame *parent = stack->parent;
        if (BufferIsValid(stack->buffer))
            ReleaseBuffer(stack->buffer);
        pfree(stack);
        stack = parent;
    }
}

void ginFindParents(GinTreeDescriptor *btree, GinPathFrame *stack, BlockNumber rootBlkno)
{
    GinPathFrame *root;
    if (stack->parent != nullptr) {
        /* Only the root of the path is still sure to be what it was. */
        root = stack->parent;
        while (root->parent != nullptr) {
            GinPathFrame *up = root->parent;
            ReleaseBuffer(root->buffer);
            pfree(root);
            root = up;
        }
        LockBuffer(root->buffer, CONTENT_EXCLUSIVE);
    } else {
        /* Replay completing a split knows only the root. */
        root = newFrame(rootBlkno, ReadBuffer(btree->index, rootBlkno), nullptr);
        LockBuffer(root->buffer, CONTENT_EXCLUSIVE);
    }
    stack->parent = root;
    root->offset = btree->findDownlink(btree, BufferGetPage(root->buffer), stack->block, InvalidOffsetNumber);
    if (root->offset != InvalidOffsetNumber)
        return;
    BlockNumber levelStart = btree->leftmostChild(btree, BufferGetPage(root->buffer));
    LockBuffer(root->buffer, CONTENT_UNLOCK);
    for (;;) {
        BlockNumber blkno = levelStart;
        Buffer buffer = ReadBuffer(btree->index, blkno);
        LockBuffer(buffer, CONTENT_EXCLUSIVE);
        Page page = BufferGetPage(buffer);
        if (GinPageIsLeaf(page))
            elog(ERROR, "Lost path");
        levelStart = btree->leftmostChild(btree, page);
        for (;;) {
            OffsetNumber off = btree->findDownlink(btree, page, stack->block, InvalidOffsetNumber);
            if (off != InvalidOffsetNumber) {
                GinPathFrame *parent = newFrame(blkno, buffer, root);
                parent->offset = off;
                stack->parent = parent;
                return;
            }
            blkno = GinPageGetSpecial(page)->rightLink;
            UnlockReleaseBuffer(buffer);
            if (blkno == InvalidBlockNumber)
                break;
            buffer = ReadBuffer(btree->index, blkno);
            LockBuffer(buffer, CONTENT_EXCLUSIVE);
            page = BufferGetPage(buffer);
        }
    }
}

namespace {

void countNewPage(GinTreeDescriptor *btree, GinIndexCounts *stats)
{
    if (stats == nullptr)
        return;
    if (btree->isPostingTree)
        stats->postingPageCount++;
    else
        stats->entryPageCount++;
}

/* Lets go of what the slot gathered for the record just inserted. */
void freeWalScratch(GinTreeDescriptor *btree)
{
    if (btree->walScratch != nullptr)
        pfree(btree->walScratch);
    btree->walScratch = nullptr;
}

/* A page split by the slot, not yet written: what the root's or a child's split step applies. */
struct PendingSplit {
    BlockNumber rightLink; /* the split page's right link before the split */
    Buffer rbuffer;        /* the new right half, written in place, locked */
    Page lpage;            /* the left half, a temporary image */
    GinSplitRecord *rec;   /* at the head of the record's data */
    XLogRecordChunk *rdata;
};

/* Places the pending item on the bottom frame's page, which has room for it, and logs it. */
void placeInPage(GinTreeDescriptor *btree, GinPathFrame *stack)
{
    XLogRecordChunk *rdata = nullptr;
    ginTreeTestPoint(GinTestPoint::Commit, btree->index, stack->block);
    {
        CritSectionGuard crit;
        btree->placeItem(btree, stack->buffer, stack->offset, &rdata);
        MarkBufferDirty(stack->buffer);
        if (btree->needWal)
            stampPage(stack->buffer, XLogInsert(RM_GIN_ID, GIN_WAL_PLACE_ITEM, rdata));
        LockBuffer(stack->buffer, CONTENT_UNLOCK);
    }
    freeWalScratch(btree);
}

/* Lets the slot split the bottom frame's page with the pending item into a new right page; counts the page. */
PendingSplit prepareSplit(GinTreeDescriptor *btree, GinPathFrame *stack, BlockNumber rootBlkno,
                          GinIndexCounts *stats)
{
    PendingSplit split;
    split.rightLink = GinPageGetSpecial(BufferGetPage(stack->buffer))->rightLink;
    split.rbuffer = GinNewBuffer(btree->index);
    split.rdata = nullptr;
    split.lpage = btree->splitInto(btree, stack->buffer, split.rbuffer, stack->offset, &split.rdata);
    split.rec = reinterpret_cast<GinSplitRecord *>(split.rdata->data);
    split.rec->rootBlkno = rootBlkno;
    countNewPage(btree, stats);
    return split;
}

/*
 * The root keeps its block: its contents move to a new left page and the
 * right one, and it is made an internal page over the two. Leaves the root
 * unlocked.
 */
void splitRoot(GinTreeDescriptor *btree, GinPathFrame *stack, PendingSplit *split)
{
    Page page = BufferGetPage(stack->buffer);
    BlockNumber rblkno = BufferGetBlockNumber(split->rbuffer);
    Buffer lbuffer = GinNewBuffer(btree->index);
    split->rec->isRootSplit = true;
    split->rec->rrlink = InvalidBlockNumber;
    split->rec->lblkno = BufferGetBlockNumber(lbuffer);
    GinPageGetSpecial(BufferGetPage(split->rbuffer))->rightLink = InvalidBlockNumber;
    GinPageGetSpecial(split->lpage)->rightLink = rblkno;
    ginTreeTestPoint(GinTestPoint::Commit, btree->index, stack->block);
    {
        CritSectionGuard crit;
        uint16 flags = uint16(GinPageGetSpecial(split->lpage)->flags & ~GIN_PAGE_LEAF);
        GinInitPage(page, flags, BufferGetPageSize(stack->buffer));
        memcpy(BufferGetPage(lbuffer), split->lpage, BLCKSZ);
        btree->fillNewRoot(btree, stack->buffer, lbuffer, split->rbuffer);
        MarkBufferDirty(stack->buffer);
        MarkBufferDirty(lbuffer);
        MarkBufferDirty(split->rbuffer);
        if (btree->needWal) {
            XLogRecPtr recptr = XLogInsert(RM_GIN_ID, GIN_WAL_SPLIT, split->rdata);
            stampPage(stack->buffer, recptr);
            stampPage(lbuffer, recptr);
            stampPage(split->rbuffer, recptr);
        }
        UnlockReleaseBuffer(split->rbuffer);
        UnlockReleaseBuffer(lbuffer);
        LockBuffer(stack->buffer, CONTENT_UNLOCK);
    }
    pfree(split->lpage);
    freeWalScratch(btree);
}

/*
 * A page below the root keeps its block as the left half, linked to the new
 * right one, which takes its old right link. The page stays locked: its
 * parent is locked before it is let go.
 */
void splitChild(GinTreeDescriptor *btree, GinPathFrame *stack, PendingSplit *split)
{
    split->rec->isRootSplit = false;
    split->rec->rrlink = split->rightLink;
    GinPageGetSpecial(BufferGetPage(split->rbuffer))->rightLink = split->rightLink;
    GinPageGetSpecial(split->lpage)->rightLink = BufferGetBlockNumber(split->rbuffer);
    ginTreeTestPoint(GinTestPoint::Commit, btree->index, stack->block);
    {
        CritSectionGuard crit;
        memcpy(BufferGetPage(stack->buffer), split->lpage, BLCKSZ);
        MarkBufferDirty(stack->buffer);
        MarkBufferDirty(split->rbuffer);
        if (btree->needWal) {
            XLogRecPtr recptr = XLogInsert(RM_GIN_ID, GIN_WAL_SPLIT, split->rdata);
            stampPage(stack->buffer, recptr);
            stampPage(split->rbuffer, recptr);
        }
        UnlockReleaseBuffer(split->rbuffer);
    }
    pfree(split->lpage);
    freeWalScratch(btree);
}

/*
 * The parent of the split page, locked exclusively while the split page
 * stays locked, at the downlink to it: where the descent passed, to its
 * right, or found from the root.
 */
GinPathFrame *lockParent(GinTreeDescriptor *btree, GinPathFrame *stack, BlockNumber rootBlkno)
{
    GinPathFrame *parent = stack->parent;
    LockBuffer(parent->buffer, CONTENT_EXCLUSIVE);
    parent->offset = btree->findDownlink(btree, BufferGetPage(parent->buffer), stack->block, parent->offset);
    while (parent->offset == InvalidOffsetNumber) {
        BlockNumber right = GinPageGetSpecial(BufferGetPage(parent->buffer))->rightLink;
        LockBuffer(parent->buffer, CONTENT_UNLOCK);
        if (right == InvalidBlockNumber) {
            ginFindParents(btree, stack, rootBlkno);
            return stack->parent;
        }
        parent->block = right;
        parent->buffer = ReleaseAndReadBuffer(parent->buffer, btree->index, right);
        LockBuffer(parent->buffer, CONTENT_EXCLUSIVE);
        parent->offset = btree->findDownlink(btree, BufferGetPage(parent->buffer), stack->block, InvalidOffsetNumber);
    }
    return parent;
}

} // namespace

void ginInsertValue(GinTreeDescriptor *btree, GinPathFrame *stack, GinIndexCounts *stats)
{
    GinPathFrame *top = stack;
    while (top->parent != nullptr)
        top = top->parent;
    BlockNumber rootBlkno = top->block;

    for (;;) {
        if (btree->hasRoom(btree, stack->buffer, stack->offset)) {
            placeInPage(btree, stack);
            freeGinBtreeStack(stack);
            return;
        }
        PendingSplit split = prepareSplit(btree, stack, rootBlkno, stats);
        if (stack->parent == nullptr) {
            splitRoot(btree, stack, &split);
            freeGinBtreeStack(stack);
            countNewPage(btree, stats);
            return;
        }
        splitChild(btree, stack, &split);
        /* The parent's pending item is the downlink the split prepared, re-pointing the one found. */
        btree->replaceExisting = false;
        GinPathFrame *parent = lockParent(btree, stack, rootBlkno);
        ginTreeTestPoint(GinTestPoint::SplitParentLocked, btree->index, parent->block);
        UnlockReleaseBuffer(stack->buffer);
        pfree(stack);
        stack = parent;
    }
}

namespace {

/* A record of a placement or a split, zeroed, with the fields the two share. */
template <typename Record> Record treeRecord(Relation index, bool isPostingTree, bool leaf, BlockNumber splitRightBlock)
{
    Record rec;
    memset(&rec, 0, sizeof(rec));
    rec.node = index->rd_node;
    rec.isData = isPostingTree;
    rec.isLeaf = leaf;
    rec.updateBlkno = splitRightBlock;
    return rec;
}

} // namespace

GinPlaceItemRecord ginFormPlaceRecord(Relation index, BlockNumber blkno, BlockNumber splitRightBlock, OffsetNumber off,
                                      bool replaceExisting, bool isPostingTree, bool leaf, uint16 nitem)
{
    auto rec = treeRecord<GinPlaceItemRecord>(index, isPostingTree, leaf, splitRightBlock);
    rec.blkno = blkno;
    rec.offset = off;
    rec.isDelete = replaceExisting;
    rec.nitem = nitem;
    return rec;
}

GinSplitRecord ginFormSplitRecord(Relation index, BlockNumber left, BlockNumber root, BlockNumber right,
                                  BlockNumber rightLink, uint16 separator, uint16 nitem, bool isPostingTree, bool leaf,
                                  bool rootSplit, BlockNumber leftChild, BlockNumber splitRightBlock)
{
    auto rec = treeRecord<GinSplitRecord>(index, isPostingTree, leaf, splitRightBlock);
    rec.lblkno = left;
    rec.rootBlkno = root;
    rec.rblkno = right;
    rec.rrlink = rightLink;
    rec.separator = separator;
    rec.nitem = nitem;
    rec.isRootSplit = rootSplit;
    rec.leftChildBlkno = leftChild;
    return rec;
}

void ginCompleteSplit(GinState *state, GinPageSet *set, BlockNumber root, BlockNumber left, BlockNumber right)
{
    Buffer lbuf = ReadBuffer(set->index, left);
    LockBuffer(lbuf, CONTENT_EXCLUSIVE);
    if (root != GIN_ROOT_BLKNO || GinPageIsPosting(BufferGetPage(lbuf))) {
        UnlockReleaseBuffer(lbuf);
        ginDataCompleteSplit(set, root, left, right);
        return;
    }
    GinTreeDescriptor btree;
    ginPrepareEntryScan(&btree, 0, Datum(0), KEY_ORDINARY, state);
    btree.needWal = set->log;
    GinPathFrame *stack = newFrame(left, lbuf, nullptr);
    ginFindParents(&btree, stack, root);
    btree.newTuple = ginPageGetLinkItup(lbuf);
    btree.splitRightBlock = right;
    GinPathFrame *parent = stack->parent;
    UnlockReleaseBuffer(lbuf);
    pfree(stack);
    ginInsertValue(&btree, parent, nullptr);
}

Buffer ginStepRight(Relation index, Buffer buf)
{
    BlockNumber right = GinPageGetSpecial(BufferGetPage(buf))->rightLink;
    if (right == InvalidBlockNumber) {
        UnlockReleaseBuffer(buf);
        return InvalidBuffer;
    }
    Buffer next = ReadBuffer(index, right);
    UnlockReleaseBuffer(buf);
    LockBuffer(next, CONTENT_SHARE);
    return next;
}

