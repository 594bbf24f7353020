/*
 * GIN posting trees: the heap identifiers of a key too frequent for an
 * inline list, ascending, in a right-linked B-tree whose root block the
 * key's entry tuple keeps. Leaves hold identifiers, internal pages a
 * downlink per child with the child's upper bound; every posting page also
 * carries its own upper bound, which a descent compares against to move
 * right past a concurrent split. Insertions descend with the root pinned
 * (so that vacuum deletes no page of the tree meanwhile), merge a leaf's
 * worth of identifiers at a time and commit each leaf before the next
 * descent. Scans hand a leaf's identifiers over a page at a time, holding
 * the leaf pinned but not locked between pages.
 */
#include "corvex.h"

#include "access/ginbtree.h"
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

/* The highest identifier on a posting page: its last identifier, or its last child's bound. */
ItemPointerData data_page_high(Page page)
{
    return GinPageIsLeaf(page) ? leaf_items(page)[item_count(page) - 1] : inner_items(page)[item_count(page) - 1].key;
}

/* How the searches for a parent read the internal pages of a posting tree. */
struct DataTreeKind {
    uint16 (*findDownlink)(Page page, BlockNumber child, uint16 hint);
    BlockNumber (*leftmostChild)(Page page);
};

/*
 * Locks (in the set) the internal page holding the downlink to child,
 * searching from the root level by level, each level from its leftmost page
 * rightwards, one page at a time besides those the set held already. Sets
 * *parent and returns the downlink's offset.
 */
uint16 set_find_parents(GinPageSet *set, BlockNumber root, BlockNumber child, const DataTreeKind &kind,
                        BlockNumber *parent)
{
    BlockNumber levelStart = root;
    for (;;) {
        BlockNumber blk = levelStart;
        bool first = true;
        while (blk != InvalidBlockNumber) {
            bool held = ginPageHeld(set, blk);
            Page page = ginPageGet(set, blk);
            if (GinPageIsLeaf(page)) {
                if (!held)
                    ginPageForget(set, blk);
                elog(ERROR, "Lost path");
            }
            if (first)
                levelStart = kind.leftmostChild(page);
            first = false;
            uint16 at = kind.findDownlink(page, child, 0);
            if (at != 0) {
                *parent = blk;
                return at;
            }
            BlockNumber right = GinPageGetSpecial(page)->rightLink;
            if (!held)
                ginPageForget(set, blk);
            /* The root has no right link: the search goes one level down. */
            blk = right;
        }
    }
}

/*
 * Locks (in the set, the split child staying locked) the page holding the
 * downlink to child: the parent the descent passed (hint the offset taken
 * there) or a page to its right; past the level's end, found from the root,
 * which sets *fromRoot.
 */
uint16 set_lock_parent(GinPageSet *set, BlockNumber root, BlockNumber child, BlockNumber blk, uint16 hint,
                       const DataTreeKind &kind, BlockNumber *parent, bool *fromRoot)
{
    *fromRoot = false;
    for (;;) {
        bool held = ginPageHeld(set, blk);
        Page page = ginPageGet(set, blk);
        uint16 at = kind.findDownlink(page, child, hint);
        if (at != 0) {
            *parent = blk;
            return at;
        }
        BlockNumber right = GinPageGetSpecial(page)->rightLink;
        if (!held)
            ginPageForget(set, blk);
        if (right == InvalidBlockNumber)
            break;
        blk = right;
        hint = 0;
    }
    *fromRoot = true;
    return set_find_parents(set, root, child, kind, parent);
}

struct DataPathFrame {
    BlockNumber block;
    OffsetNumber offset;
};

/*
 * Descends from root to the leaf, one page lock at a time (share on internal
 * pages; on the leaf share when forReading, else exclusive), moving right
 * past a page's bound, never from the root. Returns the leaf, locked, or a
 * page vacuum deleted under the descent, locked: the caller starts again.
 */
template <typename MustMoveRight, typename DescendTo>
Buffer data_find_leaf(Relation index, BlockNumber root, bool forReading, MustMoveRight mustMoveRight,
                      DescendTo descendTo, std::vector<DataPathFrame> *path)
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

struct DataStackItem {
    BlockNumber block;
    uint16 idx; /* on internal pages: the child followed */
};

uint16 dataFindChildPtr(Page page, BlockNumber child, uint16 hint)
{
    GinDownlinkItem *pi = inner_items(page);
    return ginFindChild(item_count(page), OffsetNumber(hint), child,
                      [pi](uint16 i) { return BlockIdGetBlockNumber(&pi[i - 1].childBlock); });
}
BlockNumber dataGetLeftMostPage(Page page)
{
    return BlockIdGetBlockNumber(&inner_items(page)[0].childBlock);
}
constexpr DataTreeKind kDataTree{dataFindChildPtr, dataGetLeftMostPage};

void dataPlaceToPage(GinPageSet *set, BlockNumber root, std::vector<DataStackItem> &stack, size_t level,
                     GinDownlinkItem item, BlockNumber splitRightBlock);

/* Whether the posting page holds nitems items of its kind without a split. */
bool dataIsEnoughSpace(Page page, size_t nitems)
{
    return nitems * (GinPageIsLeaf(page) ? sizeof(ItemPointerData) : sizeof(GinDownlinkItem)) <= GIN_DATA_PAGE_SPACE;
}

/* Above a split child, re-points the downlink at (from 0) to the child's new right half. */
void dataPrepareData(GinDownlinkItem *items, uint16 at, BlockNumber splitRightBlock)
{
    BlockIdSet(&items[at].childBlock, splitRightBlock);
}

/*
 * Splits the posting page at stack[level] whose new contents (items of
 * width bytes, leaf or internal) are too many for it: the first separator
 * go left, the rest right, and the parent learns of it. leftChild and
 * splitRightBlock as in the placement that overflowed the page.
 */
void dataSplitPage(GinPageSet *set, BlockNumber root, std::vector<DataStackItem> &stack, size_t level,
                   const char *items, uint32 nitems, uint32 separator, BlockNumber leftChild,
                   BlockNumber splitRightBlock)
{
    BlockNumber blkno = stack[level].block;
    Page page = ginPageGet(set, blkno);
    bool leaf = GinPageIsLeaf(page);
    Size width = leaf ? sizeof(ItemPointerData) : sizeof(GinDownlinkItem);
    uint16 flags = GinPageGetSpecial(page)->flags;
    BlockNumber rightLink = GinPageGetSpecial(page)->rightLink;
    ItemPointerData rightBound = *GinDataPageRightBound(page);
    bool isRoot = blkno == root;
    BlockNumber rblk = ginPageNew(set, flags);
    BlockNumber lblk = isRoot ? ginPageNew(set, flags) : blkno;
    Page rpage = ginPageGet(set, rblk);
    Page lpage = ginPageGet(set, lblk);
    GinInitPage(lpage, flags, BLCKSZ);
    auto fill = [&](Page p, uint32 from, uint32 count) {
        memcpy(GinDataPageItems(p), items + from * width, count * width);
        item_count(p) = uint16(count);
        GinDataPageSetLower(p);
    };
    fill(lpage, 0, separator);
    fill(rpage, separator, nitems - separator);
    *GinDataPageRightBound(lpage) = data_page_high(lpage);
    *GinDataPageRightBound(rpage) = rightBound;
    GinPageGetSpecial(lpage)->rightLink = rblk;
    GinPageGetSpecial(rpage)->rightLink = isRoot ? InvalidBlockNumber : rightLink;

    GinSplitRecord rec = ginFormSplitRecord(set->index, lblk, root, rblk, isRoot ? InvalidBlockNumber : rightLink,
                                      uint16(separator), uint16(nitems), true, leaf, isRoot, leftChild,
                                      splitRightBlock);
    rec.rightbound = rightBound;
    std::vector<char> payload(TYPEALIGN(8, nitems * width), 0);
    memcpy(payload.data(), items, nitems * width);
    std::vector<char> data = ginRecordBytes(rec, payload.data(), payload.size());
    ginPageSetRecord(set, GIN_WAL_SPLIT, data.data(), data.size(), InvalidBlockNumber, nullptr, 0, false);
    ginPageSetDescribes(set, lblk, true);
    ginPageSetDescribes(set, rblk, true);
    if (isRoot) {
        page = ginPageGet(set, blkno);
        GinInitPage(page, uint16(flags & ~GIN_PAGE_LEAF), BLCKSZ);
        ginDataFillRoot(page, lpage, lblk, rpage, rblk);
        ginPageSetDescribes(set, blkno, true);
        return;
    }
    GinDownlinkItem up;
    BlockIdSet(&up.childBlock, lblk);
    up.key = *GinDataPageRightBound(lpage);
    dataPlaceToPage(set, root, stack, level - 1, up, rblk);
}

/*
 * Gives the internal page at stack[level] the downlink item (the left half
 * of a split child) in front of the child's old downlink, which is
 * re-pointed to splitRightBlock, the child's new right half.
 */
void dataPlaceToPage(GinPageSet *set, BlockNumber root, std::vector<DataStackItem> &stack, size_t level,
                     GinDownlinkItem item, BlockNumber splitRightBlock)
{
    BlockNumber child = BlockIdGetBlockNumber(&item.childBlock);
    BlockNumber blkno;
    bool fromRoot;
    uint16 at = set_lock_parent(set, root, child, stack[level].block, uint16(stack[level].idx + 1), kDataTree, &blkno,
                            &fromRoot);
    if (fromRoot) {
        /* Above the parent found from the root only the root is known; a split there searches again. */
        std::vector<DataStackItem> path;
        if (blkno != root)
            path.push_back({root, 0});
        path.push_back({blkno, uint16(at - 1)});
        stack = std::move(path);
        level = stack.size() - 1;
    }
    stack[level] = {blkno, uint16(at - 1)};
    Page page = ginPageGet(set, blkno);
    GinDownlinkItem *pi = inner_items(page);
    ginPageDirty(set, blkno);
    at--;
    std::vector<GinDownlinkItem> items(pi, pi + item_count(page));
    dataPrepareData(items.data(), at, splitRightBlock);
    items.insert(items.begin() + at, item);
    if (dataIsEnoughSpace(page, items.size())) {
        memcpy(pi, items.data(), items.size() * sizeof(GinDownlinkItem));
        item_count(page) = uint16(items.size());
        GinDataPageSetLower(page);
        GinPlaceItemRecord rec = ginFormPlaceRecord(set->index, blkno, splitRightBlock, OffsetNumber(at + 1), false, true,
                                              false, 1);
        std::vector<char> data = ginRecordBytes(rec, &item, sizeof(item));
        ginPageSetRecord(set, GIN_WAL_PLACE_ITEM, data.data(), data.size(), InvalidBlockNumber, nullptr, 0, false);
        ginPageSetDescribes(set, blkno);
        return;
    }
    dataSplitPage(set, root, stack, level, reinterpret_cast<const char *>(items.data()), uint32(items.size()),
                  uint32(items.size() / 2), child, splitRightBlock);
}

/* A run of new identifiers: where it starts among the merged ones, and how long it is. */
struct PostingRun {
    uint32 at;
    uint32 count;
};

/* The runs by which merged (the old identifiers plus new ones, all ascending) differs from old. */
std::vector<PostingRun> posting_runs(const ItemPointerData *old, uint32 n, const ItemPointerData *merged, uint32 nm)
{
    std::vector<PostingRun> runs;
    uint32 j = 0;
    for (uint32 i = 0; i < nm;) {
        if (j < n && ginCompareItemPointers(&old[j], &merged[i]) == 0) {
            i++;
            j++;
            continue;
        }
        PostingRun r{i, 0};
        while (i < nm && (j >= n || ginCompareItemPointers(&old[j], &merged[i]) != 0)) {
            i++;
            r.count++;
        }
        runs.push_back(r);
    }
    return runs;
}

/* Places one run on the posting leaf at blkno, described by a placement record. */
void posting_place_run(GinPageSet *set, BlockNumber blkno, const ItemPointerData *merged, PostingRun run)
{
    Page page = ginPageGet(set, blkno);
    ginPageDirty(set, blkno);
    ItemPointerData *items = leaf_items(page);
    uint16 n = item_count(page);
    memmove(items + run.at + run.count, items + run.at, (n - run.at) * sizeof(ItemPointerData));
    memcpy(items + run.at, merged + run.at, run.count * sizeof(ItemPointerData));
    item_count(page) = uint16(n + run.count);
    GinDataPageSetLower(page);
    GinPlaceItemRecord rec = ginFormPlaceRecord(set->index, blkno, InvalidBlockNumber, OffsetNumber(run.at + 1), false, true,
                                          true, uint16(run.count));
    std::vector<char> data = ginRecordBytes(rec, merged + run.at, run.count * sizeof(ItemPointerData));
    ginPageSetRecord(set, GIN_WAL_PLACE_ITEM, data.data(), data.size(), blkno, nullptr, 0, false);
}

/* Whether the identifier lies beyond the posting page's right bound, so that the search goes on to the right. */
bool dataIsMoveRight(Page page, const ItemPointerData *item)
{
    return ginCompareItemPointers(item, GinDataPageRightBound(page)) > 0;
}

/* The child of an internal posting page an identifier belongs under, and its position (from 0). */
BlockNumber dataLocateItem(Page page, const ItemPointerData *item, uint16 *idx)
{
    GinDownlinkItem *pi = inner_items(page);
    uint16 n = item_count(page);
    /* The first child whose bound is not below the identifier; the last child bounds nothing. */
    uint16 i = 0;
    while (i + 1 < n && ginCompareItemPointers(&pi[i].key, item) < 0)
        i++;
    *idx = i;
    return BlockIdGetBlockNumber(&pi[i].childBlock);
}

} // namespace

/*
 * Inserts the ascending identifiers into the posting tree at root, one leaf
 * at a time, each leaf's change committed before the next descent; between
 * leaves the tree is complete. The root stays pinned throughout, which keeps
 * vacuum from deleting pages of the tree meanwhile.
 */
void ginInsertItemPointers(GinPageSet *set, BlockNumber root, const ItemPointerData *items, uint32 nitems)
{
    Buffer rootPin = ReadBuffer(set->index, root);
    uint32 nextTid = 0;
    while (nextTid < nitems) {
        /* Descend to the leaf for items[nextTid]. */
        std::vector<DataPathFrame> passed;
        Buffer leaf = data_find_leaf(
            set->index, root, false,
            [&](Page page) { return dataIsMoveRight(page, &items[nextTid]); },
            [&](Page page, OffsetNumber *off) {
                uint16 idx;
                BlockNumber child = dataLocateItem(page, &items[nextTid], &idx);
                *off = idx;
                return child;
            },
            &passed);
        std::vector<DataStackItem> stack;
        for (const DataPathFrame &p : passed)
            stack.push_back({p.block, uint16(p.offset)});
        BlockNumber blkno = BufferGetBlockNumber(leaf);
        Page page = ginPageTake(set, leaf);
        /* The root's pin keeps vacuum from deleting pages of the tree: the descent met none. */
        Assert(!GinPageIsDeleted(page));
        stack.push_back({blkno, 0});

        bool rightmost = GinPageIsRightmost(page);
        const ItemPointerData *bound = GinDataPageRightBound(page);
        uint32 take = nextTid;
        /* At most a leaf's worth at once, so that a split's two halves hold everything. */
        while (take < nitems && take - nextTid < uint32(GIN_MAX_LEAF_ITEMS) &&
               (rightmost || ginCompareItemPointers(&items[take], bound) <= 0))
            take++;
        uint16 n = item_count(page);
        std::vector<ItemPointerData> merged(size_t(n) + (take - nextTid));
        uint32 nm = ginMergeItemPointers(merged.data(), leaf_items(page), n, items + nextTid, take - nextTid);
        merged.resize(nm);

        if (nm == n) {
            /* Every identifier is in the tree already. */
        } else if (dataIsEnoughSpace(page, nm)) {
            std::vector<PostingRun> runs = posting_runs(leaf_items(page), n, merged.data(), nm);
            /*
             * One record per run. A record's page image holds what the page
             * set changed before it is logged, so with several runs each is
             * committed on its own, the page stamped before the next.
             */
            for (size_t r = 0; r < runs.size(); r++) {
                posting_place_run(set, blkno, merged.data(), runs[r]);
                if (runs.size() > 1 && set->log)
                    ginCommitPagesHeld(set);
            }
        } else {
            ginPageDirty(set, blkno);
            /*
             * Appending past the end of the rightmost leaf keeps that leaf
             * full, so that ascending loads pack their pages; otherwise the
             * leaf is halved.
             */
            bool appending =
                rightmost && n > 0 && ginCompareItemPointers(&items[nextTid], &leaf_items(page)[n - 1]) > 0;
            uint32 leftn = appending ? uint32(n) : nm / 2;
            dataSplitPage(set, root, stack, stack.size() - 1, reinterpret_cast<const char *>(merged.data()), nm, leftn,
                          0, InvalidBlockNumber);
        }
        nextTid = take;
        ginCommitPages(set);
    }
    ReleaseBuffer(rootPin);
}

/* A new posting tree holding the first identifiers (at most one leaf's worth); returns its root. */
BlockNumber createPostingTree(GinPageSet *set, const ItemPointerData *items, uint32 nitems)
{
    BlockNumber root = ginPageNew(set, GIN_PAGE_POSTING | GIN_PAGE_LEAF);
    Page page = ginPageGet(set, root);
    memcpy(leaf_items(page), items, nitems * sizeof(ItemPointerData));
    item_count(page) = uint16(nitems);
    GinDataPageSetLower(page);
    GinNewPostingTreeRecord rec{set->index->rd_node, root, nitems};
    std::vector<char> data = ginRecordBytes(rec, items, nitems * sizeof(ItemPointerData));
    ginPageSetRecord(set, GIN_WAL_NEW_POSTING_TREE, data.data(), data.size());
    ginPageSetDescribes(set, root, true);
    return root;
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
    BlockNumber parent;
    uint16 at = set_find_parents(set, root, left, kDataTree, &parent);
    std::vector<DataStackItem> path;
    if (parent != root)
        path.push_back({root, 0});
    path.push_back({parent, uint16(at - 1)});
    GinDownlinkItem up;
    BlockIdSet(&up.childBlock, left);
    up.key = data_page_high(ginPageGet(set, left));
    dataPlaceToPage(set, root, path, path.size() - 1, up, right);
}

BlockNumber ginPostingLeftmostLeaf(Relation index, Buffer rootBuf)
{
    Page page = BufferGetPage(rootBuf);
    if (GinPageIsLeaf(page))
        return BufferGetBlockNumber(rootBuf);
    BlockNumber blkno = BlockIdGetBlockNumber(&inner_items(page)[0].childBlock);
    for (;;) {
        Buffer buf = ReadBuffer(index, blkno);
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
namespace {

/*
 * The posting leaf a scan goes on with, share-locked: the leftmost one, or
 * with after the one that holds the identifiers following it. A leaf that
 * vacuum deleted under the descent makes it start again: the parent has lost
 * its downlink by then.
 */
Buffer posting_scan_find(Relation index, BlockNumber root, const ItemPointerData *after)
{
    for (;;) {
        Buffer buf = data_find_leaf(
            index, root, true,
            [after](Page page) { return after != nullptr && dataIsMoveRight(page, after); },
            [after](Page page, OffsetNumber *off) {
                if (after != nullptr) {
                    uint16 idx;
                    BlockNumber child = dataLocateItem(page, after, &idx);
                    *off = idx;
                    return child;
                }
                *off = 0;
                return BlockIdGetBlockNumber(&inner_items(page)[0].childBlock);
            },
            nullptr);
        if (!GinPageIsDeleted(BufferGetPage(buf)))
            return buf;
        UnlockReleaseBuffer(buf);
    }
}

/* The leftmost leaf of the posting tree at root, share-locked: where a scan of the whole tree begins. */
Buffer ginScanBeginPostingTree(Relation index, BlockNumber root)
{
    return posting_scan_find(index, root, nullptr);
}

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
    Buffer buf = ginScanBeginPostingTree(index, root);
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
            buf = posting_scan_find(index, root, any ? &last : nullptr);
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
        if (n > 0)
            tbm_add_tuples(bitmap, items, int(n), false);
        count += n;
    });
    return count;
}

uint32 ginPostingTreePredictedCount(Relation index, BlockNumber root)
{
    double predictedPages = 1;
    BlockNumber blkno = root;
    for (;;) {
        Buffer buf = ReadBuffer(index, blkno);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        uint16 n = item_count(page);
        bool leaf = GinPageIsLeaf(page) || GinPageIsDeleted(page) || n == 0;
        BlockNumber child = leaf ? InvalidBlockNumber : BlockIdGetBlockNumber(&inner_items(page)[0].childBlock);
        UnlockReleaseBuffer(buf);
        if (leaf) {
            double predicted = predictedPages * n;
            return predicted >= double(UINT32_MAX) ? UINT32_MAX : uint32(predicted);
        }
        /* Each level multiplies the leaves below by its fan-out, as the leftmost path sees it. */
        predictedPages *= n;
        blkno = child;
    }
}
