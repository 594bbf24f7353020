/*
 * The B-tree engine both kinds of GIN tree run on, and the entry tree's side
 * of it (keys with inline posting lists or posting-tree roots); the posting
 * trees' side is in gindatapage.cpp. Both are right-linked B-trees whose
 * internal pages hold, per child, the highest key of the child's subtree;
 * the last downlink of a rightmost entry page, and of every internal posting
 * page, bounds nothing.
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
#include "nodes/tidbitmap.h"

#include <algorithm>

void (*gin_test_hook)(GinTestPoint point, Relation index, BlockNumber blkno, GinPageSet *set) = nullptr;

namespace {

void test_point(GinTestPoint point, Relation index, BlockNumber blkno)
{
    if (gin_test_hook != nullptr)
        gin_test_hook(point, index, blkno, nullptr);
}

IndexTuple page_tuple(Page page, OffsetNumber off)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}


GinPathFrame *new_frame(BlockNumber blkno, Buffer buffer, GinPathFrame *parent)
{
    auto *f = static_cast<GinPathFrame *>(palloc(sizeof(GinPathFrame)));
    f->block = blkno;
    f->buffer = buffer;
    f->offset = InvalidOffsetNumber;
    f->predictedPages = 1;
    f->parent = parent;
    return f;
}

void stamp(Buffer buf, XLogRecPtr recptr)
{
    PageSetLSN(BufferGetPage(buf), recptr);
    PageSetTLI(BufferGetPage(buf), uint16(ThisTimeLineID));
}

} // namespace

/* ---- the engine ---- */

GinPathFrame *ginPrepareFindLeafPage(GinTreeDescriptor *btree, BlockNumber blkno)
{
    GinPathFrame *stack = new_frame(blkno, ReadBuffer(btree->index, blkno), nullptr);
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
            GinPathFrame *next = new_frame(child, ReadBuffer(btree->index, child), stack);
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
        root = new_frame(rootBlkno, ReadBuffer(btree->index, rootBlkno), nullptr);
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
                GinPathFrame *parent = new_frame(blkno, buffer, root);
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

void count_page(GinTreeDescriptor *btree, GinIndexCounts *stats)
{
    if (stats == nullptr)
        return;
    if (btree->isPostingTree)
        stats->postingPageCount++;
    else
        stats->entryPageCount++;
}

/* Lets go of what the slot gathered for the record just inserted. */
void free_wal_scratch(GinTreeDescriptor *btree)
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
    test_point(GinTestPoint::Commit, btree->index, stack->block);
    {
        CritSectionGuard crit;
        btree->placeItem(btree, stack->buffer, stack->offset, &rdata);
        MarkBufferDirty(stack->buffer);
        if (btree->needWal)
            stamp(stack->buffer, XLogInsert(RM_GIN_ID, GIN_WAL_PLACE_ITEM, rdata));
        LockBuffer(stack->buffer, CONTENT_UNLOCK);
    }
    free_wal_scratch(btree);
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
    count_page(btree, stats);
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
    test_point(GinTestPoint::Commit, btree->index, stack->block);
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
            stamp(stack->buffer, recptr);
            stamp(lbuffer, recptr);
            stamp(split->rbuffer, recptr);
        }
        UnlockReleaseBuffer(split->rbuffer);
        UnlockReleaseBuffer(lbuffer);
        LockBuffer(stack->buffer, CONTENT_UNLOCK);
    }
    pfree(split->lpage);
    free_wal_scratch(btree);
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
    test_point(GinTestPoint::Commit, btree->index, stack->block);
    {
        CritSectionGuard crit;
        memcpy(BufferGetPage(stack->buffer), split->lpage, BLCKSZ);
        MarkBufferDirty(stack->buffer);
        MarkBufferDirty(split->rbuffer);
        if (btree->needWal) {
            XLogRecPtr recptr = XLogInsert(RM_GIN_ID, GIN_WAL_SPLIT, split->rdata);
            stamp(stack->buffer, recptr);
            stamp(split->rbuffer, recptr);
        }
        UnlockReleaseBuffer(split->rbuffer);
    }
    pfree(split->lpage);
    free_wal_scratch(btree);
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
            count_page(btree, stats);
            return;
        }
        splitChild(btree, stack, &split);
        /* The parent's pending item is the downlink the split prepared, re-pointing the one found. */
        btree->replaceExisting = false;
        GinPathFrame *parent = lockParent(btree, stack, rootBlkno);
        test_point(GinTestPoint::SplitParentLocked, btree->index, parent->block);
        UnlockReleaseBuffer(stack->buffer);
        pfree(stack);
        stack = parent;
    }
}

/* ---- the entry tree ---- */

namespace {

int compare_tuple(GinState *state, OffsetNumber keyColumn, Datum keyValue, GinKeyKind keyKind, IndexTuple itup)
{
    GinKeyKind icat;
    Datum ikey = gintuple_get_key(state, itup, &icat);
    return ginCompareAttEntries(state, keyColumn, keyValue, keyKind, gintuple_get_attrnum(state, itup), ikey, icat);
}

int compare_sought(GinTreeDescriptor *btree, IndexTuple itup)
{
    return compare_tuple(btree->state, btree->keyColumn, btree->keyValue, btree->keyKind, itup);
}

bool entryIsMoveRight(GinTreeDescriptor *btree, Page page)
{
    if (GinPageIsRightmost(page))
        return false;
    /* Splits leave a tuple on each half and entries are never removed: only a rightmost page can be empty. */
    Assert(PageGetMaxOffsetNumber(page) >= FirstOffsetNumber);
    return compare_sought(btree, page_tuple(page, PageGetMaxOffsetNumber(page))) > 0;
}

BlockNumber entryLocateEntry(GinTreeDescriptor *btree, GinPathFrame *stack)
{
    Page page = BufferGetPage(stack->buffer);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    if (btree->scanAll) {
        stack->offset = FirstOffsetNumber;
        stack->predictedPages *= maxoff;
        return GinGetDownlink(page_tuple(page, FirstOffsetNumber));
    }
    ginSearchItems(uint16(maxoff - 1), [&](OffsetNumber i) { return compare_sought(btree, page_tuple(page, i)); },
                   &stack->offset);
    return GinGetDownlink(page_tuple(page, stack->offset));
}

bool entryLocateLeafEntry(GinTreeDescriptor *btree, GinPathFrame *stack)
{
    Page page = BufferGetPage(stack->buffer);
    /* Walks over every entry start at the leftmost leaf and look for no key there. */
    Assert(!btree->scanAll);
    return ginSearchItems(PageGetMaxOffsetNumber(page),
                          [&](OffsetNumber i) { return compare_sought(btree, page_tuple(page, i)); }, &stack->offset);
}

OffsetNumber entryFindChildPtr(GinTreeDescriptor *, Page page, BlockNumber child, OffsetNumber hint)
{
    return ginFindChild(PageGetMaxOffsetNumber(page), hint, child,
                        [page](uint16 i) { return GinGetDownlink(page_tuple(page, OffsetNumber(i))); });
}

BlockNumber entryGetLeftMostPage(GinTreeDescriptor *, Page page)
{
    return GinGetDownlink(page_tuple(page, FirstOffsetNumber));
}

/* A tuple's room on a page: its size rounded up to 8, and its line pointer. */
Size tuple_room(IndexTuple itup)
{
    return MAXALIGN(IndexTupleSize(itup)) + sizeof(ItemIdData);
}

bool entryIsEnoughSpace(GinTreeDescriptor *btree, Buffer buffer, OffsetNumber offset)
{
    Page page = BufferGetPage(buffer);
    /* The page layer's free space already keeps back one line pointer; the rule asks for another. */
    Size room = PageGetFreeSpace(page);
    if (btree->replaceExisting)
        room += tuple_room(page_tuple(page, offset));
    return room >= tuple_room(btree->newTuple);
}

/*
 * Readies an entry page for the pending tuple at offset: the tuple there goes
 * when it is replaced (a leaf), and above a split the downlink there is
 * re-pointed to the split child's right half, which is returned (else
 * invalid).
 */
BlockNumber entryPreparePage(GinTreeDescriptor *btree, Page page, OffsetNumber offset)
{
    BlockNumber ret = InvalidBlockNumber;
    if (btree->replaceExisting)
        GinPageDeleteTuple(page, offset);
    if (!GinPageIsLeaf(page) && btree->splitRightBlock != InvalidBlockNumber) {
        BlockIdSet(&page_tuple(page, offset)->t_tid.ip_blkid, btree->splitRightBlock);
        ret = btree->splitRightBlock;
    }
    btree->splitRightBlock = InvalidBlockNumber;
    return ret;
}

[[noreturn]] void add_failed(Relation index)
{
    elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(index));
}

void entryPlaceToPage(GinTreeDescriptor *btree, Buffer buffer, OffsetNumber offset, XLogRecordChunk **rdata)
{
    Page page = BufferGetPage(buffer);
    BlockNumber updated = entryPreparePage(btree, page, offset);
    IndexTuple itup = btree->newTuple;
    if (PageAddItem(page, itup, IndexTupleSize(itup), offset, false, false) != offset)
        add_failed(btree->index);
    btree->walPlace = ginFormPlaceRecord(btree->index, BufferGetBlockNumber(buffer), updated, offset,
                                         btree->replaceExisting, false, GinPageIsLeaf(page), 1);
    XLogRecordChunk *c = btree->walChunks;
    int n = 0;
    /* A placement that completes a split carries all it changes: no page image. */
    if (updated == InvalidBlockNumber)
        c[n++] = {nullptr, 0, buffer, true, nullptr};
    c[n++] = {reinterpret_cast<char *>(&btree->walPlace), sizeof(GinPlaceItemRecord), InvalidBuffer, false, nullptr};
    c[n++] = {reinterpret_cast<char *>(itup), uint32(IndexTupleSize(itup)), InvalidBuffer, false, nullptr};
    for (int i = 0; i + 1 < n; i++)
        c[i].next = &c[i + 1];
    *rdata = c;
    btree->newTuple = nullptr;
}

IndexTuple copy_tuple(IndexTuple itup)
{
    auto c = static_cast<IndexTuple>(palloc(IndexTupleSize(itup)));
    memcpy(c, itup, IndexTupleSize(itup));
    return c;
}

Page entrySplitPage(GinTreeDescriptor *btree, Buffer lbuffer, Buffer rbuffer, OffsetNumber offset,
                    XLogRecordChunk **rdata)
{
    Page lpage = PageGetTempPageCopy(BufferGetPage(lbuffer));
    bool leaf = GinPageIsLeaf(lpage);
    BlockNumber leftChild = leaf ? 0 : GinGetDownlink(btree->newTuple);
    BlockNumber updated = entryPreparePage(btree, lpage, offset);

    /* The tuples in order, the new one at its place; each takes its size rounded to 8 in the record. */
    auto *scratch = static_cast<char *>(palloc0(2 * BLCKSZ));
    std::vector<IndexTuple> tuples;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(lpage);
    Size at = 0, total = 0;
    auto gather = [&](IndexTuple t) {
        memcpy(scratch + at, t, IndexTupleSize(t));
        tuples.push_back(reinterpret_cast<IndexTuple>(scratch + at));
        at += MAXALIGN(IndexTupleSize(t));
        total += tuple_room(t);
    };
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i = OffsetNumber(i + 1)) {
        if (i == offset)
            gather(btree->newTuple);
        gather(page_tuple(lpage, i));
    }
    if (offset > maxoff)
        gather(btree->newTuple);

    uint16 flags = GinPageGetSpecial(lpage)->flags;
    Page rpage = BufferGetPage(rbuffer);
    GinInitPage(rpage, flags, BufferGetPageSize(rbuffer));
    GinInitPage(lpage, flags, BufferGetPageSize(lbuffer));
    size_t separator = 0;
    Size leftsize = 0;
    while (separator < tuples.size() && leftsize <= total / 2) {
        leftsize += tuple_room(tuples[separator]);
        separator++;
    }
    /* Each half keeps a tuple: its downlink is made from its last one. */
    separator = std::clamp<size_t>(separator, 1, tuples.size() - 1);
    for (size_t i = 0; i < tuples.size(); i++) {
        Page p = i < separator ? lpage : rpage;
        if (PageAddItem(p, tuples[i], IndexTupleSize(tuples[i]), InvalidOffsetNumber, false, false) ==
            InvalidOffsetNumber)
            add_failed(btree->index);
    }

    BlockNumber lblkno = BufferGetBlockNumber(lbuffer), rblkno = BufferGetBlockNumber(rbuffer);
    btree->newTuple = ginPageGetLinkItup(lpage, lblkno);
    btree->splitRightBlock = rblkno;

    btree->walSplit = ginFormSplitRecord(btree->index, lblkno, InvalidBlockNumber, rblkno, InvalidBlockNumber,
                                         uint16(separator), uint16(tuples.size()), false, leaf, false, leftChild,
                                         updated);
    btree->walScratch = scratch;
    XLogRecordChunk *c = btree->walChunks;
    c[0] = {reinterpret_cast<char *>(&btree->walSplit), sizeof(GinSplitRecord), InvalidBuffer, false, &c[1]};
    c[1] = {scratch, uint32(TYPEALIGN(8, total)), InvalidBuffer, false, nullptr};
    *rdata = c;
    return lpage;
}

void entry_fill_root(Relation index, Page root, Page left, BlockNumber lblkno, Page right, BlockNumber rblkno)
{
    (void) index;
    for (IndexTuple down : {ginPageGetLinkItup(left, lblkno), ginPageGetLinkItup(right, rblkno)})
        if (PageAddItem(root, down, IndexTupleSize(down), InvalidOffsetNumber, false, false) == InvalidOffsetNumber)
            elog(ERROR, "failed to add item to index root page");
}

} // namespace

void ginPrepareEntryScan(GinTreeDescriptor *btree, OffsetNumber attnum, Datum key, GinKeyKind category,
                         GinState *state)
{
    memset(btree, 0, sizeof(*btree));
    btree->index = state->index;
    btree->state = state;
    btree->descendTo = entryLocateEntry;
    btree->mustMoveRight = entryIsMoveRight;
    btree->locateInLeaf = entryLocateLeafEntry;
    btree->findDownlink = entryFindChildPtr;
    btree->leftmostChild = entryGetLeftMostPage;
    btree->hasRoom = entryIsEnoughSpace;
    btree->placeItem = entryPlaceToPage;
    btree->splitInto = entrySplitPage;
    btree->fillNewRoot = ginEntryFillRoot;
    btree->isPostingTree = false;
    btree->splitRightBlock = InvalidBlockNumber;
    btree->keyColumn = attnum;
    btree->keyValue = key;
    btree->keyKind = category;
    btree->needWal = state->index != nullptr && RelationNeedsWAL(state->index);
}

IndexTuple ginPageGetLinkItup(Page page, BlockNumber blkno)
{
    IndexTuple last = page_tuple(page, PageGetMaxOffsetNumber(page));
    if (GinPageIsLeaf(page))
        return GinFormInteriorTuple(last, blkno);
    IndexTuple d = copy_tuple(last);
    BlockIdSet(&d->t_tid.ip_blkid, blkno);
    d->t_tid.ip_posid = 0;
    return d;
}

IndexTuple ginPageGetLinkItup(Buffer buf)
{
    return ginPageGetLinkItup(BufferGetPage(buf), BufferGetBlockNumber(buf));
}

void ginEntryFillRoot(Page root, Page left, BlockNumber lblkno, Page right, BlockNumber rblkno)
{
    entry_fill_root(nullptr, root, left, lblkno, right, rblkno);
}

void ginEntryFillRoot(GinTreeDescriptor *, Buffer root, Buffer lbuf, Buffer rbuf)
{
    ginEntryFillRoot(BufferGetPage(root), BufferGetPage(lbuf), BufferGetBlockNumber(lbuf), BufferGetPage(rbuf),
                     BufferGetBlockNumber(rbuf));
}

GinPlaceItemRecord ginFormPlaceRecord(Relation index, BlockNumber blkno, BlockNumber splitRightBlock, OffsetNumber off,
                                      bool replaceExisting, bool isPostingTree, bool leaf, uint16 nitem)
{
    GinPlaceItemRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.node = index->rd_node;
    rec.blkno = blkno;
    rec.updateBlkno = splitRightBlock;
    rec.offset = off;
    rec.isDelete = replaceExisting;
    rec.isData = isPostingTree;
    rec.isLeaf = leaf;
    rec.nitem = nitem;
    return rec;
}

GinSplitRecord ginFormSplitRecord(Relation index, BlockNumber left, BlockNumber root, BlockNumber right,
                                  BlockNumber rightLink, uint16 separator, uint16 nitem, bool isPostingTree, bool leaf,
                                  bool rootSplit, BlockNumber leftChild, BlockNumber splitRightBlock)
{
    GinSplitRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.node = index->rd_node;
    rec.lblkno = left;
    rec.rootBlkno = root;
    rec.rblkno = right;
    rec.rrlink = rightLink;
    rec.separator = separator;
    rec.nitem = nitem;
    rec.isData = isPostingTree;
    rec.isLeaf = leaf;
    rec.isRootSplit = rootSplit;
    rec.leftChildBlkno = leftChild;
    rec.updateBlkno = splitRightBlock;
    return rec;
}

namespace {

/* How one key's insertion logs and counts: a build passes its statistics, which also marks the build. */
struct EntryInsertMode {
    bool needWal;
    GinIndexCounts *stats;
};

/* Adds identifiers (ascending) to the posting tree at root. */
void insert_into_posting_tree(GinState *state, BlockNumber root, const ItemPointerData *items, uint32 nitems,
                              EntryInsertMode mode)
{
    GinPostingTreeCursor *cursor = ginPrepareScanPostingTree(state->index, root, false);
    cursor->btree.needWal = mode.needWal;
    cursor->btree.duringBuild = mode.stats != nullptr;
    ginInsertItemPointers(cursor, items, nitems, mode.stats);
    pfree(cursor);
}

/*
 * The leaf tuple of a key that is not in the tree yet, holding the
 * identifiers (ascending) inline, or, when they do not fit, a new posting
 * tree (*treeRoot) holding the first leaf's worth of them. *placed is how
 * many of them the tuple or the tree holds; the caller adds the rest to the
 * tree once the tuple is in place.
 */
IndexTuple buildFreshLeafTuple(GinState *state, EntryInsertMode mode, OffsetNumber attnum, Datum key,
                               GinKeyKind category, const ItemPointerData *items, uint32 nitems,
                               BlockNumber *treeRoot, uint32 *placed)
{
    *placed = nitems;
    IndexTuple itup = GinFormTuple(state, attnum, key, category, items, nitems, false);
    if (itup == nullptr) {
        /* A key too big even alone fails here, before a tree page exists that nothing would point to. */
        itup = GinFormTuple(state, attnum, key, category, nullptr, 0, true);
        *placed = std::min<uint32>(nitems, uint32(GIN_MAX_LEAF_ITEMS));
        GinPageSet set;
        ginPageSetInit(&set, state->index, mode.needWal);
        *treeRoot = createPostingTree(&set, items, *placed);
        if (mode.stats != nullptr)
            mode.stats->postingPageCount++;
        BlockIdSet(&itup->t_tid.ip_blkid, *treeRoot);
        itup->t_tid.ip_posid = GIN_TREE_POSTING;
    }
    return itup;
}

/*
 * The replacement of a leaf tuple with an inline list (old) that also holds
 * the identifiers (ascending), as buildFreshLeafTuple makes it from the
 * merged list; the merged identifiers past what it holds go to *rest. None
 * when old holds every identifier already.
 */
IndexTuple addItemPointersToLeafTuple(GinState *state, EntryInsertMode mode, OffsetNumber attnum, Datum key,
                                      GinKeyKind category, IndexTuple old, const ItemPointerData *items,
                                      uint32 nitems, BlockNumber *treeRoot, std::vector<ItemPointerData> *rest)
{
    uint32 nold = GinGetNPosting(old);
    std::vector<ItemPointerData> merged(nold + nitems);
    uint32 nm = ginMergeItemPointers(merged.data(), GinGetPosting(old), nold, items, nitems);
    if (nm == nold)
        return nullptr;
    uint32 placed;
    IndexTuple itup = buildFreshLeafTuple(state, mode, attnum, key, category, merged.data(), nm, treeRoot, &placed);
    rest->assign(merged.begin() + placed, merged.begin() + nm);
    return itup;
}

/* Makes the key's entry hold the identifiers (ascending). */
void entry_insert(GinState *state, EntryInsertMode mode, OffsetNumber attnum, Datum key, GinKeyKind category,
                  const ItemPointerData *items, uint32 nitems)
{
    if (mode.stats != nullptr)
        mode.stats->entryCount++;
    GinTreeDescriptor btree;
    ginPrepareEntryScan(&btree, attnum, key, category, state);
    btree.needWal = mode.needWal;
    GinPathFrame *stack = ginFindLeafPage(&btree, nullptr);
    test_point(GinTestPoint::LeafLocked, state->index, stack->block);
    Page page = BufferGetPage(stack->buffer);

    BlockNumber treeRoot = InvalidBlockNumber;
    uint32 rest = 0; /* identifiers left for the posting tree after the page change */
    const ItemPointerData *restItems = nullptr;
    std::vector<ItemPointerData> restBuf;
    IndexTuple itup;
    if (btree.locateInLeaf(&btree, stack)) {
        IndexTuple old = page_tuple(page, stack->offset);
        if (GinIsPostingTree(old)) {
            /* The entry leaf is let go before the posting tree is entered. */
            BlockNumber root = GinGetPostingTree(old);
            LockBuffer(stack->buffer, CONTENT_UNLOCK);
            freeGinBtreeStack(stack);
            insert_into_posting_tree(state, root, items, nitems, mode);
            return;
        }
        itup = addItemPointersToLeafTuple(state, mode, attnum, key, category, old, items, nitems, &treeRoot,
                                          &restBuf);
        if (itup == nullptr) {
            LockBuffer(stack->buffer, CONTENT_UNLOCK);
            freeGinBtreeStack(stack);
            return;
        }
        rest = uint32(restBuf.size());
        restItems = restBuf.data();
        btree.replaceExisting = true;
    } else {
        uint32 placed;
        itup = buildFreshLeafTuple(state, mode, attnum, key, category, items, nitems, &treeRoot, &placed);
        rest = nitems - placed;
        restItems = items + placed;
    }
    btree.newTuple = itup;
    ginInsertValue(&btree, stack, mode.stats);
    pfree(itup);
    if (rest > 0)
        insert_into_posting_tree(state, treeRoot, restItems, rest, mode);
}

} // namespace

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
    GinPathFrame *stack = new_frame(left, lbuf, nullptr);
    ginFindParents(&btree, stack, root);
    btree.newTuple = ginPageGetLinkItup(lbuf);
    btree.splitRightBlock = right;
    GinPathFrame *parent = stack->parent;
    UnlockReleaseBuffer(lbuf);
    pfree(stack);
    ginInsertValue(&btree, parent, nullptr);
}

void ginEntryInsert(GinState *state, GinPageSet *set, OffsetNumber attnum, Datum key, GinKeyKind category,
                    const ItemPointerData *items, uint32 nitems)
{
    entry_insert(state, {set->log, nullptr}, attnum, key, category, items, nitems);
}

void ginEntryInsert(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category,
                    const ItemPointerData *items, uint32 nitems, GinIndexCounts *buildStats)
{
    entry_insert(state, {state->index != nullptr && RelationNeedsWAL(state->index), buildStats}, attnum, key,
                 category, items, nitems);
}

IndexTuple ginEntryFind(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category)
{
    GinTreeDescriptor btree;
    ginPrepareEntryScan(&btree, attnum, key, category, state);
    btree.forReading = true;
    GinPathFrame *stack = ginFindLeafPage(&btree, nullptr);
    IndexTuple itup = nullptr;
    if (btree.locateInLeaf(&btree, stack))
        itup = copy_tuple(page_tuple(BufferGetPage(stack->buffer), stack->offset));
    LockBuffer(stack->buffer, CONTENT_UNLOCK);
    freeGinBtreeStack(stack);
    return itup;
}

std::vector<ItemPointerData> ginEntryLookup(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category)
{
    std::vector<ItemPointerData> result;
    if (IndexTuple itup = ginEntryFind(state, attnum, key, category)) {
        ginEntryItems(state->index, itup, &result);
        pfree(itup);
    }
    return result;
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

BlockNumber ginEntryLeftmostLeaf(Relation index, AccessStrategy strategy)
{
    /* Down the first downlinks, one share lock at a time, as a read-only descent over every entry goes. */
    BlockNumber blkno = GIN_ROOT_BLKNO;
    for (;;) {
        Buffer buf = ReadBufferExtended(index, MAIN_FORKNUM, blkno, READ_NORMAL, strategy);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        bool leaf = GinPageIsLeaf(page);
        BlockNumber child = leaf ? blkno : entryGetLeftMostPage(nullptr, page);
        UnlockReleaseBuffer(buf);
        if (leaf)
            return blkno;
        blkno = child;
    }
}

namespace {

/* Where a ranged walk over the entry leaves begins: the first entry not below this key. */
struct EntryStart {
    OffsetNumber attnum;
    Datum key;
    GinKeyKind category;
};

/*
 * The leaf holding the walk's first entry, share-locked, as a read-only
 * path: the leftmost leaf without a start key. The descriptor stays set up
 * for the key.
 */
GinPathFrame *entry_walk_leaf(GinState *state, const EntryStart *from, GinTreeDescriptor *btree)
{
    if (from != nullptr)
        ginPrepareEntryScan(btree, from->attnum, from->key, from->category, state);
    else
        ginPrepareEntryScan(btree, 0, Datum(0), KEY_ORDINARY, state);
    btree->forReading = true;
    btree->scanAll = from == nullptr;
    return ginFindLeafPage(btree, nullptr);
}

/*
 * Hands private copies of the leaf entries from the start key on (every
 * entry without one), in key order, each once however the tree splits
 * meanwhile, to visit until it returns false. Only the pages up to the one
 * where the walk stops are read.
 */
template <typename Visit> void walk_entries(GinState *state, const EntryStart *from, Visit visit)
{
    Relation index = state->index;
    GinTreeDescriptor btree;
    GinPathFrame *stack = entry_walk_leaf(state, from, &btree);
    Buffer buf = stack->buffer;
    pfree(stack);
    IndexTuple last = nullptr; /* the last entry visited: where the walk stands */
    bool more = true;
    while (buf != InvalidBuffer) {
        CHECK_FOR_INTERRUPTS();
        std::vector<IndexTuple> tuples = ginPageCopyTuples(BufferGetPage(buf));
        /* Visited with the page pinned but unlocked: the visitor may read posting trees. */
        LockBuffer(buf, CONTENT_UNLOCK);
        for (IndexTuple t : tuples) {
            GinKeyKind cat;
            Datum key = gintuple_get_key(state, t, &cat);
            /* Entries split off to the right while the page was unlocked come again: passed over. */
            bool skip = !more || (last != nullptr
                                      ? compare_tuple(state, gintuple_get_attrnum(state, t), key, cat, last) <= 0
                                      : from != nullptr &&
                                            compare_tuple(state, from->attnum, from->key, from->category, t) > 0);
            if (skip) {
                pfree(t);
                continue;
            }
            if (last != nullptr)
                pfree(last);
            last = t;
            more = visit(t);
        }
        if (!more) {
            ReleaseBuffer(buf);
            break;
        }
        LockBuffer(buf, CONTENT_SHARE);
        if (GinPageIsLeaf(BufferGetPage(buf))) {
            buf = ginStepRight(index, buf);
            continue;
        }
        /* The tree changed under the walk (the root leaf split): find the point reached again from the top. */
        UnlockReleaseBuffer(buf);
        if (last == nullptr) {
            stack = entry_walk_leaf(state, from, &btree);
            buf = stack->buffer;
            pfree(stack);
            continue;
        }
        GinKeyKind cat;
        Datum key = gintuple_get_key(state, last, &cat);
        EntryStart at{gintuple_get_attrnum(state, last), key, cat};
        stack = entry_walk_leaf(state, &at, &btree);
        buf = stack->buffer;
        bool found = btree.locateInLeaf(&btree, stack);
        pfree(stack);
        /* Entries are never removed: the one visited last must be there. */
        if (!found) {
            UnlockReleaseBuffer(buf);
            elog(ERROR, "lost saved point in index");
        }
    }
    if (last != nullptr)
        pfree(last);
}

} // namespace

void ginForEachEntry(GinState *state, GinEntryVisitor visitor, void *arg)
{
    walk_entries(state, nullptr, [&](IndexTuple t) {
        visitor(state, t, arg);
        return true;
    });
}

void ginForEachEntryFrom(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category,
                         GinEntryRangeVisitor visitor, void *arg)
{
    EntryStart from{attnum, key, category};
    walk_entries(state, &from, [&](IndexTuple t) { return visitor(state, t, arg); });
}
