/*
 * GIN posting trees: the heap identifiers of a key too frequent for an
 * inline list, ascending, in a right-linked B-tree whose root block the
 * key's entry tuple keeps. Leaves hold identifiers, internal pages a
 * downlink per child with the child's upper bound; every posting page also
 * carries its own upper bound, which a descent compares against to move
 * right past a concurrent split. The tree runs on the engine of
 * ginbtree.cpp through the slots below. An insertion places one identifier
 * per descent, or, at the right end of the tree, all that remain at once;
 * its path keeps the root pinned, so that vacuum deletes no page of the tree
 * meanwhile. Scans hand a leaf's identifiers over a page at a time, holding
 * the leaf pinned but not locked between pages.
 */
#include "corvex.h"

#include "access/ginbtree.h"
#include "access/rmgr.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"

#include <algorithm>

namespace {

ItemPointerData *leaf_items(Page page)
{
    return reinterpret_cast<ItemPointerData *>(GinDataPageItems(page));
}
GinDownlinkItem *inner_items(Page page)
{
    return reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(page));
}
uint16 &item_count(Page page)
{
    return GinPageGetSpecial(page)->itemCount;
}
Size item_width(Page page)
{
    return GinPageIsLeaf(page) ? sizeof(ItemPointerData) : sizeof(GinDownlinkItem);
}
Size data_free_space(Page page)
{
    return GIN_DATA_PAGE_SPACE - item_count(page) * item_width(page);
}

/* The highest identifier on a posting page: its last identifier, or its last child's bound. */
ItemPointerData data_page_high(Page page)
{
    return GinPageIsLeaf(page) ? leaf_items(page)[item_count(page) - 1] : inner_items(page)[item_count(page) - 1].key;
}

/* The identifier the descent seeks. */
const ItemPointerData *sought(GinTreeDescriptor *btree)
{
    return &btree->tids[btree->nextTid];
}

BlockNumber dataLocateItem(GinTreeDescriptor *btree, GinPathFrame *stack)
{
    Page page = BufferGetPage(stack->buffer);
    GinDownlinkItem *pi = inner_items(page);
    uint16 n = item_count(page);
    if (btree->scanAll) {
        stack->offset = FirstOffsetNumber;
        stack->predictedPages *= n;
        return BlockIdGetBlockNumber(&pi[0].childBlock);
    }
    auto cmp = [&](OffsetNumber i) { return ginCompareItemPointers(sought(btree), &pi[i - 1].key); };
    ginSearchItems(uint16(std::max(n - 1, 0)), cmp, &stack->offset);
    return BlockIdGetBlockNumber(&pi[stack->offset - 1].childBlock);
}

bool dataIsMoveRight(GinTreeDescriptor *btree, Page page)
{
    return !GinPageIsRightmost(page) && ginCompareItemPointers(sought(btree), GinDataPageRightBound(page)) > 0;
}

bool dataLocateLeafItem(GinTreeDescriptor *btree, GinPathFrame *stack)
{
    Page page = BufferGetPage(stack->buffer);
    if (btree->scanAll) {
        stack->offset = FirstOffsetNumber;
        return true;
    }
    const ItemPointerData *items = leaf_items(page);
    auto cmp = [&](OffsetNumber i) { return ginCompareItemPointers(sought(btree), &items[i - 1]); };
    return ginSearchItems(item_count(page), cmp, &stack->offset);
}

OffsetNumber dataFindChildPtr(GinTreeDescriptor *, Page page, BlockNumber child, OffsetNumber hint)
{
    GinDownlinkItem *pi = inner_items(page);
    return ginFindChild(item_count(page), hint, child,
                        [pi](uint16 i) { return BlockIdGetBlockNumber(&pi[i - 1].childBlock); });
}

BlockNumber dataGetLeftMostPage(GinTreeDescriptor *, Page page)
{
    return BlockIdGetBlockNumber(&inner_items(page)[0].childBlock);
}

/* Whether the placement appends past the last identifier of the tree's last leaf. */
bool appends_at_end(Page page, OffsetNumber offset)
{
    return GinPageIsLeaf(page) && GinPageIsRightmost(page) && offset > item_count(page);
}

bool dataIsEnoughSpace(GinTreeDescriptor *btree, Buffer buffer, OffsetNumber offset)
{
    Page page = BufferGetPage(buffer);
    Size free = data_free_space(page);
    if (!GinPageIsLeaf(page))
        return free >= sizeof(GinDownlinkItem);
    if (appends_at_end(page, offset))
        return free >= sizeof(ItemPointerData) * (btree->tidCount - btree->nextTid);
    return free >= sizeof(ItemPointerData);
}

/*
 * Above a split child, re-points the downlink at offset to the child's new
 * right half and returns that block; else invalid.
 */
BlockNumber dataPrepareData(GinTreeDescriptor *btree, Page page, OffsetNumber offset)
{
    BlockNumber ret = InvalidBlockNumber;
    if (!GinPageIsLeaf(page) && btree->splitRightBlock != InvalidBlockNumber) {
        BlockIdSet(&inner_items(page)[offset - 1].childBlock, btree->splitRightBlock);
        ret = btree->splitRightBlock;
    }
    btree->splitRightBlock = InvalidBlockNumber;
    return ret;
}

/* Inserts an item of width bytes at offset (from 1) of a vector of n items, moving the later ones up. */
void insert_item(char *items, uint32 n, OffsetNumber offset, const void *item, Size width)
{
    char *at = items + (offset - 1) * width;
    memmove(at + width, at, (n - (offset - 1)) * width);
    memcpy(at, item, width);
}

void dataPlaceToPage(GinTreeDescriptor *btree, Buffer buffer, OffsetNumber offset, XLogRecordChunk **rdata)
{
    Page page = BufferGetPage(buffer);
    BlockNumber updated = dataPrepareData(btree, page, offset);
    bool leaf = GinPageIsLeaf(page);
    Size width = item_width(page);
    const char *data;
    uint32 count = 1;
    if (!leaf) {
        data = reinterpret_cast<const char *>(&btree->downlink);
    } else {
        data = reinterpret_cast<const char *>(sought(btree));
        if (appends_at_end(page, offset))
            count = btree->tidCount - btree->nextTid;
        btree->nextTid += count;
    }
    for (uint32 i = 0; i < count; i++)
        GinDataPageAddItem(page, data + i * width, OffsetNumber(offset + i));

    btree->walPlace = ginFormPlaceRecord(btree->index, BufferGetBlockNumber(buffer), updated, offset, false, true,
                                         leaf, uint16(count));
    XLogRecordChunk *c = btree->walChunks;
    int n = 0;
    /* A placement that completes a split carries all it changes: no page image. */
    if (updated == InvalidBlockNumber)
        c[n++] = {nullptr, 0, buffer, false, nullptr};
    c[n++] = {reinterpret_cast<char *>(&btree->walPlace), sizeof(GinPlaceItemRecord), InvalidBuffer, false, nullptr};
    c[n++] = {const_cast<char *>(data), uint32(count * width), InvalidBuffer, false, nullptr};
    for (int i = 0; i + 1 < n; i++)
        c[i].next = &c[i + 1];
    *rdata = c;
}

Page dataSplitPage(GinTreeDescriptor *btree, Buffer lbuffer, Buffer rbuffer, OffsetNumber offset,
                   XLogRecordChunk **rdata)
{
    Page lpage = PageGetTempPageCopy(BufferGetPage(lbuffer));
    ItemPointerData oldBound = *GinDataPageRightBound(lpage);
    bool leaf = GinPageIsLeaf(lpage);
    bool rightmost = GinPageIsRightmost(lpage);
    Size width = item_width(lpage);
    uint32 count = item_count(lpage);
    uint16 flags = GinPageGetSpecial(lpage)->flags;
    Page rpage = BufferGetPage(rbuffer);
    GinInitPage(rpage, flags, BufferGetPageSize(rbuffer));
    const Size capacity = GIN_DATA_PAGE_SPACE;
    BlockNumber leftChild = leaf ? 0 : BlockIdGetBlockNumber(&btree->downlink.childBlock);
    BlockNumber updated = dataPrepareData(btree, lpage, offset);

    auto *scratch = static_cast<char *>(palloc0(2 * BLCKSZ));
    memcpy(scratch, GinDataPageItems(lpage), count * width);
    if (appends_at_end(lpage, offset)) {
        /* At the right end the split takes as many of the remaining identifiers as two pages hold. */
        while (btree->nextTid < btree->tidCount && count * width < 2 * (capacity - sizeof(ItemPointerData))) {
            memcpy(scratch + count * width, sought(btree), width);
            btree->nextTid++;
            count++;
        }
    } else if (leaf) {
        insert_item(scratch, count, offset, sought(btree), width);
        btree->nextTid++;
        count++;
    } else {
        insert_item(scratch, count, offset, &btree->downlink, width);
        count++;
    }

    /* A build fills the left page completely, since later identifiers all go further right. */
    uint32 separator = btree->duringBuild && rightmost ? uint32(capacity / width) : count / 2;
    separator = std::clamp<uint32>(separator, 1, count - 1);

    GinInitPage(lpage, flags, BufferGetPageSize(lbuffer));
    memcpy(GinDataPageItems(lpage), scratch, separator * width);
    item_count(lpage) = uint16(separator);
    memcpy(GinDataPageItems(rpage), scratch + separator * width, (count - separator) * width);
    item_count(rpage) = uint16(count - separator);

    BlockNumber lblkno = BufferGetBlockNumber(lbuffer), rblkno = BufferGetBlockNumber(rbuffer);
    BlockIdSet(&btree->downlink.childBlock, lblkno);
    btree->downlink.key = data_page_high(lpage);
    btree->splitRightBlock = rblkno;
    *GinDataPageRightBound(lpage) = btree->downlink.key;
    *GinDataPageRightBound(rpage) = oldBound;

    btree->walSplit = ginFormSplitRecord(btree->index, lblkno, InvalidBlockNumber, rblkno, InvalidBlockNumber,
                                         uint16(separator), uint16(count), true, leaf, false, leftChild, updated);
    btree->walSplit.rightbound = oldBound;
    btree->walScratch = scratch;
    XLogRecordChunk *c = btree->walChunks;
    c[0] = {reinterpret_cast<char *>(&btree->walSplit), sizeof(GinSplitRecord), InvalidBuffer, false, &c[1]};
    c[1] = {scratch, uint32(TYPEALIGN(8, count * width)), InvalidBuffer, false, nullptr};
    *rdata = c;
    return lpage;
}

void data_fill_new_root(GinTreeDescriptor *, Buffer root, Buffer lbuf, Buffer rbuf)
{
    ginDataFillRoot(BufferGetPage(root), BufferGetPage(lbuf), BufferGetBlockNumber(lbuf), BufferGetPage(rbuf),
                    BufferGetBlockNumber(rbuf));
}

/* A new one-leaf posting tree holding the identifiers; the record is written when needWal. */
BlockNumber create_posting_tree(Relation index, const ItemPointerData *items, uint32 nitems, bool needWal)
{
    Buffer buffer = GinNewBuffer(index);
    BlockNumber blkno = BufferGetBlockNumber(buffer);
    START_CRIT_SECTION();
    Page page = BufferGetPage(buffer);
    GinInitPage(page, GIN_PAGE_POSTING | GIN_PAGE_LEAF, BufferGetPageSize(buffer));
    memcpy(leaf_items(page), items, nitems * sizeof(ItemPointerData));
    item_count(page) = uint16(nitems);
    MarkBufferDirty(buffer);
    if (needWal) {
        GinNewPostingTreeRecord rec{index->rd_node, blkno, nitems};
        XLogRecordChunk rdata[2] = {
            {reinterpret_cast<char *>(&rec), sizeof(rec), InvalidBuffer, false, nullptr},
            {reinterpret_cast<char *>(const_cast<ItemPointerData *>(items)), uint32(nitems * sizeof(ItemPointerData)),
             InvalidBuffer, false, nullptr}};
        rdata[0].next = nitems > 0 ? &rdata[1] : nullptr;
        XLogRecPtr recptr = XLogInsert(RM_GIN_ID, GIN_WAL_NEW_POSTING_TREE, rdata);
        PageSetLSN(page, recptr);
        PageSetTLI(page, uint16(ThisTimeLineID));
    }
    UnlockReleaseBuffer(buffer);
    END_CRIT_SECTION();
    return blkno;
}

} // namespace

void ginPrepareDataScan(GinTreeDescriptor *btree, Relation index)
{
    memset(btree, 0, sizeof(*btree));
    btree->index = index;
    btree->descendTo = dataLocateItem;
    btree->mustMoveRight = dataIsMoveRight;
    btree->locateInLeaf = dataLocateLeafItem;
    btree->findDownlink = dataFindChildPtr;
    btree->leftmostChild = dataGetLeftMostPage;
    btree->hasRoom = dataIsEnoughSpace;
    btree->placeItem = dataPlaceToPage;
    btree->splitInto = dataSplitPage;
    btree->fillNewRoot = data_fill_new_root;
    btree->isPostingTree = true;
    btree->splitRightBlock = InvalidBlockNumber;
    btree->needWal = RelationNeedsWAL(index);
}

GinPostingTreeCursor *ginPrepareScanPostingTree(Relation index, BlockNumber root, bool readOnly)
{
    auto *cursor = static_cast<GinPostingTreeCursor *>(palloc0(sizeof(GinPostingTreeCursor)));
    ginPrepareDataScan(&cursor->btree, index);
    cursor->btree.forReading = readOnly;
    cursor->btree.scanAll = readOnly;
    cursor->stack = ginPrepareFindLeafPage(&cursor->btree, root);
    return cursor;
}

Buffer ginScanBeginPostingTree(GinPostingTreeCursor *cursor)
{
    cursor->stack = ginFindLeafPage(&cursor->btree, cursor->stack);
    return cursor->stack->buffer;
}

void ginInsertItemPointers(GinPostingTreeCursor *cursor, const ItemPointerData *items, uint32 nitems,
                           GinIndexCounts *stats)
{
    GinTreeDescriptor *btree = &cursor->btree;
    btree->tids = const_cast<ItemPointerData *>(items);
    btree->tidCount = nitems;
    btree->nextTid = 0;
    BlockNumber root = cursor->stack->block;
    while (btree->nextTid < btree->tidCount) {
        if (cursor->stack == nullptr)
            cursor->stack = ginPrepareFindLeafPage(btree, root);
        GinPathFrame *stack = ginFindLeafPage(btree, cursor->stack);
        cursor->stack = nullptr;
        /* The path pins the root, which keeps vacuum from deleting pages of the tree: the descent met none. */
        Assert(!GinPageIsDeleted(BufferGetPage(stack->buffer)));
        if (btree->locateInLeaf(btree, stack)) {
            /* Already in the tree. */
            btree->nextTid++;
            LockBuffer(stack->buffer, CONTENT_UNLOCK);
            freeGinBtreeStack(stack);
        } else {
            ginInsertValue(btree, stack, stats);
        }
    }
    if (cursor->stack != nullptr) {
        LockBuffer(cursor->stack->buffer, CONTENT_UNLOCK);
        freeGinBtreeStack(cursor->stack);
        cursor->stack = nullptr;
    }
}

void ginInsertItemPointers(GinPageSet *set, BlockNumber root, const ItemPointerData *items, uint32 nitems)
{
    GinPostingTreeCursor *cursor = ginPrepareScanPostingTree(set->index, root, false);
    cursor->btree.needWal = set->log;
    ginInsertItemPointers(cursor, items, nitems, nullptr);
    pfree(cursor);
}

BlockNumber createPostingTree(Relation index, const ItemPointerData *items, uint32 nitems)
{
    return create_posting_tree(index, items, nitems, RelationNeedsWAL(index));
}

BlockNumber createPostingTree(GinPageSet *set, const ItemPointerData *items, uint32 nitems)
{
    return create_posting_tree(set->index, items, nitems, set->log);
}

void ginDataFillRoot(Page root, Page left, BlockNumber lblkno, Page right, BlockNumber rblkno)
{
    GinDownlinkItem top[2];
    BlockIdSet(&top[0].childBlock, lblkno);
    top[0].key = *GinDataPageRightBound(left);
    BlockIdSet(&top[1].childBlock, rblkno);
    top[1].key = *GinDataPageRightBound(right);
    memcpy(GinDataPageItems(root), top, sizeof(top));
    item_count(root) = 2;
    GinDataPageSetLower(root);
}

void ginDataCompleteSplit(GinPageSet *set, BlockNumber root, BlockNumber left, BlockNumber right)
{
    GinTreeDescriptor btree;
    ginPrepareDataScan(&btree, set->index);
    btree.needWal = set->log;
    Buffer lbuf = ReadBuffer(set->index, left);
    LockBuffer(lbuf, CONTENT_EXCLUSIVE);
    auto *stack = static_cast<GinPathFrame *>(palloc0(sizeof(GinPathFrame)));
    stack->block = left;
    stack->buffer = lbuf;
    ginFindParents(&btree, stack, root);
    BlockIdSet(&btree.downlink.childBlock, left);
    btree.downlink.key = data_page_high(BufferGetPage(lbuf));
    btree.splitRightBlock = right;
    GinPathFrame *parent = stack->parent;
    UnlockReleaseBuffer(lbuf);
    pfree(stack);
    ginInsertValue(&btree, parent, nullptr);
}

BlockNumber ginPostingLeftmostLeaf(Relation index, Buffer rootBuf, AccessStrategy strategy)
{
    Page page = BufferGetPage(rootBuf);
    if (GinPageIsLeaf(page))
        return BufferGetBlockNumber(rootBuf);
    BlockNumber blkno = BlockIdGetBlockNumber(&inner_items(page)[0].childBlock);
    for (;;) {
        Buffer buf = ReadBufferExtended(index, MAIN_FORKNUM, blkno, READ_NORMAL, strategy);
        LockBuffer(buf, CONTENT_SHARE);
        page = BufferGetPage(buf);
        bool leaf = GinPageIsLeaf(page);
        BlockNumber child = leaf ? blkno : BlockIdGetBlockNumber(&inner_items(page)[0].childBlock);
        UnlockReleaseBuffer(buf);
        if (leaf)
            return blkno;
        blkno = child;
    }
}

Buffer ginPostingFindLeaf(Relation index, BlockNumber root, const ItemPointerData *after, double *predictedPages)
{
    for (;;) {
        GinPostingTreeCursor *cursor = ginPrepareScanPostingTree(index, root, true);
        ItemPointerData from;
        if (after != nullptr) {
            /* A positioned descent: share locks all the way, but guided by the identifier. */
            from = *after;
            cursor->btree.scanAll = false;
            cursor->btree.tids = &from;
            cursor->btree.tidCount = 1;
        }
        Buffer buf = ginScanBeginPostingTree(cursor);
        if (predictedPages != nullptr)
            *predictedPages = cursor->stack->predictedPages;
        /* The scan steps right on its own: the buffer is the caller's now; a read-only path has no other frame. */
        cursor->stack->buffer = InvalidBuffer;
        freeGinBtreeStack(cursor->stack);
        pfree(cursor);
        if (!GinPageIsDeleted(BufferGetPage(buf)))
            return buf;
        UnlockReleaseBuffer(buf);
    }
}

namespace {

/*
 * Hands the identifiers stored under one leaf entry to fn, a page's worth (or
 * the inline list) at a time, ascending. Between batches the leaf is pinned
 * but not locked: it may be split meanwhile (identifiers already handed over
 * that moved right are passed over), or deleted by vacuum. A deleted leaf's
 * right link may lead to a page deleted after it and handed out again, so
 * from a deleted page the scan finds its place again from the root, which
 * vacuum never deletes.
 */
template <typename Fn> void entry_item_batches(Relation index, IndexTuple itup, Fn fn)
{
    if (!GinIsPostingTree(itup)) {
        fn(GinGetPosting(itup), GinGetNPosting(itup));
        return;
    }
    BlockNumber root = GinGetPostingTree(itup);
    Buffer buf = ginPostingFindLeaf(index, root, nullptr, nullptr);
    std::vector<ItemPointerData> batch;
    ItemPointerData last;
    bool any = false;
    while (buf != InvalidBuffer) {
        CHECK_FOR_INTERRUPTS();
        Page page = BufferGetPage(buf);
        if (GinPageIsDeleted(page)) {
            /*
             * Vacuum deleted the leaf while the scan held it pinned but not
             * locked; its right link may lead to a page deleted and reused
             * since, so the place is found again from the root.
             */
            UnlockReleaseBuffer(buf);
            buf = ginPostingFindLeaf(index, root, any ? &last : nullptr, nullptr);
            continue;
        }
        batch.clear();
        const ItemPointerData *items = leaf_items(page);
        for (uint16 i = 0; i < item_count(page); i++)
            if (!any || ginCompareItemPointers(&items[i], &last) > 0)
                batch.push_back(items[i]);
        LockBuffer(buf, CONTENT_UNLOCK);
        if (!batch.empty()) {
            fn(batch.data(), uint32(batch.size()));
            last = batch.back();
            any = true;
        }
        if (gin_test_hook != nullptr)
            gin_test_hook(GinTestPoint::ScanBatch, index, BufferGetBlockNumber(buf), nullptr);
        LockBuffer(buf, CONTENT_SHARE);
        if (GinPageIsDeleted(BufferGetPage(buf)))
            continue;
        buf = ginStepRight(index, buf);
    }
}

} // namespace

void ginEntryItems(Relation index, IndexTuple itup, std::vector<ItemPointerData> *out)
{
    entry_item_batches(index, itup,
                       [out](const ItemPointerData *items, uint32 n) { out->insert(out->end(), items, items + n); });
}

uint64 ginEntryItemsToBitmap(Relation index, IndexTuple itup, TIDBitmap *bitmap)
{
    uint64 count = 0;
    entry_item_batches(index, itup, [bitmap, &count](const ItemPointerData *items, uint32 n) {
        tbm_add_tuples(bitmap, items, int(n), false);
        count += n;
    });
    return count;
}
