/*
 * The entry tree (keys with inline posting lists or posting-tree roots) and
 * the posting trees (ascending heap identifiers). Both are right-linked
 * B-trees whose internal pages hold, per child, the highest key of the
 * child's subtree; the last downlink of a rightmost entry page, and of every
 * internal posting page, bounds nothing. Posting pages also carry their own
 * upper bound.
 *
 * Pages are protected by their buffer content locks. Searches hold one share
 * lock at a time and move right past a page's bound (never from the root), so
 * a split that ran after they left the parent does not hide keys from them.
 * An insertion descends the same way, relocks the leaf exclusively, and
 * climbs only as far as a split propagates: each parent is locked while the
 * page below stays locked, found at the descent's position or to its right,
 * else searched from the root level by level. Locks are thus taken bottom-up
 * and left to right, and never the other way while one is held. A split is
 * logged as the new contents of its halves and the insertion of the left
 * half's downlink as a placement in the parent that re-points the old
 * downlink to the right half; both go out in one commit before any of the
 * pages is unlocked, and replay completes a split whose placement never
 * reached the log. A root split keeps the root's block: the root's contents
 * move into two new pages below it. An insertion into a posting tree keeps
 * its root pinned, and vacuum deletes posting pages only under the root's
 * cleanup lock.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"

#include <algorithm>

void (*gin_test_hook)(GinTestPoint point, Relation index, BlockNumber blkno, GinPageSet *set) = nullptr;

namespace {

IndexTuple page_tuple(Page page, OffsetNumber off)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

int compare_tuple(GinState *state, OffsetNumber keyColumn, Datum keyValue, GinKeyKind keyKind, IndexTuple itup)
{
    GinKeyKind icat;
    Datum ikey = gintuple_get_key(state, itup, &icat);
    return ginCompareAttEntries(state, keyColumn, keyValue, keyKind, gintuple_get_attrnum(state, itup), ikey, icat);
}

/* Whether the key lies beyond the page's highest key, so that the search goes on to the right. */
bool entryIsMoveRight(GinState *state, Page page, OffsetNumber keyColumn, Datum keyValue, GinKeyKind keyKind)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    if (GinPageIsRightmost(page) || maxoff < FirstOffsetNumber)
        return false;
    return compare_tuple(state, keyColumn, keyValue, keyKind, page_tuple(page, maxoff)) > 0;
}

/* On an internal page: the offset of the first downlink whose key is not below the search key. */
OffsetNumber entryLocateEntry(GinState *state, Page page, OffsetNumber keyColumn, Datum keyValue, GinKeyKind keyKind)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    /* The last downlink of a rightmost page takes every key beyond the others. */
    OffsetNumber low = FirstOffsetNumber, high = GinPageIsRightmost(page) ? maxoff : OffsetNumber(maxoff + 1);
    while (low < high) {
        auto mid = OffsetNumber(low + (high - low) / 2);
        if (compare_tuple(state, keyColumn, keyValue, keyKind, page_tuple(page, mid)) > 0)
            low = OffsetNumber(mid + 1);
        else
            high = mid;
    }
    return std::min(low, maxoff);
}

/* On a leaf: the first offset whose key is not below the search key; *found when equal. */
OffsetNumber entryLocateLeafEntry(GinState *state, Page page, OffsetNumber keyColumn, Datum keyValue,
                                  GinKeyKind keyKind, bool *found)
{
    OffsetNumber low = FirstOffsetNumber, high = OffsetNumber(PageGetMaxOffsetNumber(page) + 1);
    *found = false;
    while (low < high) {
        auto mid = OffsetNumber(low + (high - low) / 2);
        int c = compare_tuple(state, keyColumn, keyValue, keyKind, page_tuple(page, mid));
        if (c == 0) {
            *found = true;
            return mid;
        }
        if (c > 0)
            low = OffsetNumber(mid + 1);
        else
            high = mid;
    }
    return low;
}

IndexTuple copy_tuple(IndexTuple itup)
{
    auto c = static_cast<IndexTuple>(palloc(IndexTupleSize(itup)));
    memcpy(c, itup, IndexTupleSize(itup));
    return c;
}

void add_tuple(Page page, IndexTuple itup, OffsetNumber off, Relation index)
{
    if (PageAddItem(page, itup, IndexTupleSize(itup), off, false, false) == InvalidOffsetNumber)
        elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(index));
}

/* The offset of the downlink to child: the hint, the offsets after it, then those before it; 0 when absent. */
template <typename ChildAt> uint16 find_child(uint16 count, uint16 hint, BlockNumber child, ChildAt childAt)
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

uint16 entryFindChildPtr(Page page, BlockNumber child, uint16 hint)
{
    return find_child(PageGetMaxOffsetNumber(page), hint, child,
                      [page](uint16 i) { return GinGetDownlink(page_tuple(page, OffsetNumber(i))); });
}
BlockNumber entryGetLeftMostPage(Page page)
{
    return GinGetDownlink(page_tuple(page, FirstOffsetNumber));
}
constexpr GinTreeDescriptor kEntryTree{entryFindChildPtr, entryGetLeftMostPage};

/*
 * Locks (in the set) the internal page holding the downlink to child,
 * searching from the root level by level, each level from its leftmost page
 * rightwards, one page at a time besides those the set held already: the
 * fallback for a parent that moved out of reach of the right links. Sets
 * *parent and returns the downlink's offset.
 */
uint16 ginFindParents(GinPageSet *set, BlockNumber root, BlockNumber child, const GinTreeDescriptor &kind,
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
 * there) or a page to its right, where a concurrent split moved the
 * downlink; past the level's end, found from the root. Sets *parent and
 * returns the offset; *fromRoot tells that the descent's path above no longer
 * applies.
 */
uint16 lock_parent(GinPageSet *set, BlockNumber root, BlockNumber child, BlockNumber blk, uint16 hint,
                   const GinTreeDescriptor &kind, BlockNumber *parent, bool *fromRoot)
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
    return ginFindParents(set, root, child, kind, parent);
}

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
Buffer ginFindLeafPage(Relation index, BlockNumber root, bool forReading, MustMoveRight mustMoveRight,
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

/* The descent of an entry-tree search for one key. */
Buffer entry_descend(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category, bool forReading,
                     std::vector<GinPathFrame> *path)
{
    return ginFindLeafPage(
        state->index, GIN_ROOT_BLKNO, forReading,
        [&](Page page) { return entryIsMoveRight(state, page, attnum, key, category); },
        [&](Page page, OffsetNumber *off) {
            *off = entryLocateEntry(state, page, attnum, key, category);
            return GinGetDownlink(page_tuple(page, *off));
        },
        path);
}

/* The bytes of a record's fixed part followed by a payload. */
template <typename T> std::vector<char> record_bytes(const T &rec, const void *payload, size_t len)
{
    std::vector<char> data(sizeof(T) + len);
    memcpy(data.data(), &rec, sizeof(T));
    if (len > 0)
        memcpy(data.data() + sizeof(T), payload, len);
    return data;
}

GinPlaceItemRecord place_record(Relation index, BlockNumber blkno, BlockNumber splitRightBlock, OffsetNumber off,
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

GinSplitRecord split_record(Relation index, BlockNumber left, BlockNumber root, BlockNumber right,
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

/*
 * Readies an entry page for a placement at off: the tuple there goes when
 * replaceExisting (a leaf), and above a split the downlink there is
 * re-pointed to splitRightBlock, the split child's new right half.
 */
void entryPreparePage(Page page, OffsetNumber off, bool replaceExisting, BlockNumber splitRightBlock)
{
    if (replaceExisting)
        GinPageDeleteTuple(page, off);
    if (splitRightBlock != InvalidBlockNumber)
        BlockIdSet(&page_tuple(page, off)->t_tid.ip_blkid, splitRightBlock);
}

/* Whether the prepared page takes itup without a split. */
bool entryIsEnoughSpace(Page page, IndexTuple itup)
{
    return PageGetFreeSpace(page) >= MAXALIGN(IndexTupleSize(itup));
}

/* Puts itup at off on the prepared page (at blkno in the set) and describes the change by a placement record. */
void entryPlaceToPage(GinPageSet *set, BlockNumber blkno, Page page, IndexTuple itup, OffsetNumber off,
                      bool replaceExisting, BlockNumber splitRightBlock)
{
    add_tuple(page, itup, off, set->index);
    GinPlaceItemRecord rec = place_record(set->index, blkno, splitRightBlock, off, replaceExisting, false,
                                          GinPageIsLeaf(page), 1);
    std::vector<char> data = record_bytes(rec, itup, IndexTupleSize(itup));
    /* A placement that completes a split carries all it changes: no page image. */
    if (splitRightBlock == InvalidBlockNumber) {
        ginPageSetRecord(set, GIN_WAL_PLACE_ITEM, data.data(), data.size(), blkno);
    } else {
        ginPageSetRecord(set, GIN_WAL_PLACE_ITEM, data.data(), data.size());
        ginPageSetDescribes(set, blkno);
    }
}

/*
 * Splits the prepared entry page at blkno (in the set), itup going in at
 * off, and describes the split by a split record: the tuples in order,
 * the left half taking them while it holds at most half their size. A
 * non-root page keeps the left half; a root's contents move to two new
 * pages. Sets *lblkOut and *rblkOut to the halves. leftChild and
 * splitRightBlock as in the placement that overflowed the page.
 */
void entrySplitPage(GinPageSet *set, BlockNumber blkno, Page page, IndexTuple itup, OffsetNumber off,
                    BlockNumber leftChild, BlockNumber splitRightBlock, BlockNumber *lblkOut, BlockNumber *rblkOut)
{
    std::vector<IndexTuple> tuples;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i = OffsetNumber(i + 1)) {
        if (i == off)
            tuples.push_back(itup);
        tuples.push_back(copy_tuple(page_tuple(page, i)));
    }
    if (off > maxoff)
        tuples.push_back(itup);
    Size total = 0;
    for (IndexTuple t : tuples)
        total += MAXALIGN(IndexTupleSize(t)) + sizeof(ItemIdData);
    size_t separator = 0;
    Size leftsize = 0;
    while (separator < tuples.size() && leftsize <= total / 2) {
        leftsize += MAXALIGN(IndexTupleSize(tuples[separator])) + sizeof(ItemIdData);
        separator++;
    }
    /* Each half keeps a tuple: its downlink is made from its last one. */
    separator = std::clamp<size_t>(separator, 1, tuples.size() - 1);
    std::vector<char> items(TYPEALIGN(8, total), 0);
    size_t at = 0;
    for (IndexTuple t : tuples) {
        memcpy(items.data() + at, t, IndexTupleSize(t));
        at += MAXALIGN(IndexTupleSize(t));
    }

    uint16 flags = GinPageGetSpecial(page)->flags;
    bool leaf = GinPageIsLeaf(page);
    BlockNumber rightLink = GinPageGetSpecial(page)->rightLink;
    bool root = blkno == GIN_ROOT_BLKNO;
    BlockNumber rblk = *rblkOut = ginPageNew(set, flags);
    BlockNumber lblk = *lblkOut = root ? ginPageNew(set, flags) : blkno;
    Page rpage = ginPageGet(set, rblk);
    Page lpage = ginPageGet(set, lblk);
    GinInitPage(lpage, flags, BLCKSZ);
    for (size_t i = 0; i < tuples.size(); i++)
        add_tuple(i < separator ? lpage : rpage, tuples[i], InvalidOffsetNumber, set->index);
    GinPageGetSpecial(lpage)->rightLink = rblk;
    GinPageGetSpecial(rpage)->rightLink = root ? InvalidBlockNumber : rightLink;
    GinSplitRecord rec = split_record(set->index, lblk, GIN_ROOT_BLKNO, rblk, root ? InvalidBlockNumber : rightLink,
                                      uint16(separator), uint16(tuples.size()), false, leaf, root, leftChild,
                                      splitRightBlock);
    std::vector<char> data = record_bytes(rec, items.data(), items.size());
    ginPageSetRecord(set, GIN_WAL_SPLIT, data.data(), data.size());
    ginPageSetDescribes(set, lblk, true);
    ginPageSetDescribes(set, rblk, true);
}

/*
 * Puts itup at off on the entry page at stack[level] (replacing the tuple
 * there when replaceExisting), splitting as needed and carrying the new
 * downlinks up. Above a split, splitRightBlock is the split child's new right
 * half, to which the downlink at off is re-pointed before itup (the left
 * half's downlink) goes in front of it; leftChild is that child.
 */
void ginInsertValue(GinState *state, GinPageSet *set, std::vector<GinPathFrame> &stack, size_t level,
                    IndexTuple itup, OffsetNumber off, bool replaceExisting,
                    BlockNumber splitRightBlock = InvalidBlockNumber)
{
    BlockNumber blkno = stack[level].block;
    Page page = ginPageGet(set, blkno);
    ginPageDirty(set, blkno);
    BlockNumber leftChild = GinPageIsLeaf(page) ? 0 : GinGetDownlink(itup);
    entryPreparePage(page, off, replaceExisting, splitRightBlock);
    if (entryIsEnoughSpace(page, itup)) {
        entryPlaceToPage(set, blkno, page, itup, off, replaceExisting, splitRightBlock);
        return;
    }

    uint16 flags = GinPageGetSpecial(page)->flags;
    bool root = blkno == GIN_ROOT_BLKNO;
    BlockNumber lblk, rblk;
    entrySplitPage(set, blkno, page, itup, off, leftChild, splitRightBlock, &lblk, &rblk);
    Page lpage = ginPageGet(set, lblk);
    Page rpage = ginPageGet(set, rblk);
    if (root) {
        page = ginPageGet(set, blkno);
        GinInitPage(page, uint16(flags & ~GIN_PAGE_LEAF), BLCKSZ);
        ginEntryFillRoot(page, lpage, lblk, rpage, rblk);
        ginPageSetDescribes(set, blkno, true);
        return;
    }

    /* The parent's downlink to the page now leads to the right half; the left half's goes before it. */
    IndexTuple down = ginPageGetLinkItup(lpage, lblk);
    BlockNumber parent;
    bool fromRoot;
    auto poff = OffsetNumber(lock_parent(set, GIN_ROOT_BLKNO, blkno, stack[level - 1].block, stack[level - 1].offset,
                                         kEntryTree, &parent, &fromRoot));
    if (fromRoot) {
        /* Above the parent found from the root only the root is known; a split there searches again. */
        std::vector<GinPathFrame> path;
        if (parent != GIN_ROOT_BLKNO)
            path.push_back({GIN_ROOT_BLKNO, InvalidOffsetNumber});
        path.push_back({parent, poff});
        ginInsertValue(state, set, path, path.size() - 1, down, poff, false, rblk);
        return;
    }
    stack[level - 1] = {parent, poff};
    ginInsertValue(state, set, stack, level - 1, down, poff, false, rblk);
}

/* ---- posting trees ---- */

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

struct DataStackItem {
    BlockNumber block;
    uint16 idx; /* on internal pages: the child followed */
};

uint16 dataFindChildPtr(Page page, BlockNumber child, uint16 hint)
{
    GinDownlinkItem *pi = inner_items(page);
    return find_child(item_count(page), hint, child,
                      [pi](uint16 i) { return BlockIdGetBlockNumber(&pi[i - 1].childBlock); });
}
BlockNumber dataGetLeftMostPage(Page page)
{
    return BlockIdGetBlockNumber(&inner_items(page)[0].childBlock);
}
constexpr GinTreeDescriptor kDataTree{dataFindChildPtr, dataGetLeftMostPage};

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

    GinSplitRecord rec = split_record(set->index, lblk, root, rblk, isRoot ? InvalidBlockNumber : rightLink,
                                      uint16(separator), uint16(nitems), true, leaf, isRoot, leftChild,
                                      splitRightBlock);
    rec.rightbound = rightBound;
    std::vector<char> payload(TYPEALIGN(8, nitems * width), 0);
    memcpy(payload.data(), items, nitems * width);
    std::vector<char> data = record_bytes(rec, payload.data(), payload.size());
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
    uint16 at = lock_parent(set, root, child, stack[level].block, uint16(stack[level].idx + 1), kDataTree, &blkno,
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
        GinPlaceItemRecord rec = place_record(set->index, blkno, splitRightBlock, OffsetNumber(at + 1), false, true,
                                              false, 1);
        std::vector<char> data = record_bytes(rec, &item, sizeof(item));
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
    GinPlaceItemRecord rec = place_record(set->index, blkno, InvalidBlockNumber, OffsetNumber(run.at + 1), false, true,
                                          true, uint16(run.count));
    std::vector<char> data = record_bytes(rec, merged + run.at, run.count * sizeof(ItemPointerData));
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
        std::vector<GinPathFrame> passed;
        Buffer leaf = ginFindLeafPage(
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
        for (const GinPathFrame &p : passed)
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
    std::vector<char> data = record_bytes(rec, items, nitems * sizeof(ItemPointerData));
    ginPageSetRecord(set, GIN_WAL_NEW_POSTING_TREE, data.data(), data.size());
    ginPageSetDescribes(set, root, true);
    return root;
}

IndexTuple form_tree_tuple(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category, BlockNumber root)
{
    IndexTuple itup = GinFormTuple(state, attnum, key, category, nullptr, 0, true);
    BlockIdSet(&itup->t_tid.ip_blkid, root);
    itup->t_tid.ip_posid = GIN_TREE_POSTING;
    return itup;
}

/*
 * The leaf tuple of a key that is not in the tree yet, holding the
 * identifiers (ascending) inline, or, when they do not fit, a new posting
 * tree (*treeRoot) holding the first leaf's worth of them. *placed is how
 * many of them the tuple or the tree holds; the caller adds the rest to the
 * tree once the tuple is in place.
 */
IndexTuple buildFreshLeafTuple(GinState *state, GinPageSet *set, OffsetNumber attnum, Datum key, GinKeyKind category,
                               const ItemPointerData *items, uint32 nitems, BlockNumber *treeRoot, uint32 *placed)
{
    *placed = nitems;
    IndexTuple itup = GinFormTuple(state, attnum, key, category, items, nitems, false);
    if (itup == nullptr) {
        *placed = std::min<uint32>(nitems, uint32(GIN_MAX_LEAF_ITEMS));
        *treeRoot = createPostingTree(set, items, *placed);
        itup = form_tree_tuple(state, attnum, key, category, *treeRoot);
    }
    return itup;
}

/*
 * The replacement of a leaf tuple with an inline list (old) that also holds
 * the identifiers (ascending), as buildFreshLeafTuple makes it from the
 * merged list; the merged identifiers past what it holds go to *rest. None
 * when old holds every identifier already.
 */
IndexTuple addItemPointersToLeafTuple(GinState *state, GinPageSet *set, OffsetNumber attnum, Datum key,
                                      GinKeyKind category, IndexTuple old, const ItemPointerData *items,
                                      uint32 nitems, BlockNumber *treeRoot, std::vector<ItemPointerData> *rest)
{
    uint32 nold = GinGetNPosting(old);
    std::vector<ItemPointerData> merged(nold + nitems);
    uint32 nm = ginMergeItemPointers(merged.data(), GinGetPosting(old), nold, items, nitems);
    if (nm == nold)
        return nullptr;
    uint32 placed;
    IndexTuple itup = buildFreshLeafTuple(state, set, attnum, key, category, merged.data(), nm, treeRoot, &placed);
    rest->assign(merged.begin() + placed, merged.begin() + nm);
    return itup;
}

} // namespace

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

void ginEntryFillRoot(Page root, Page left, BlockNumber lblkno, Page right, BlockNumber rblkno)
{
    for (IndexTuple down : {ginPageGetLinkItup(left, lblkno), ginPageGetLinkItup(right, rblkno)})
        if (PageAddItem(root, down, IndexTupleSize(down), InvalidOffsetNumber, false, false) == InvalidOffsetNumber)
            elog(ERROR, "failed to add item to index root page");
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

void ginCompleteSplit(GinState *state, GinPageSet *set, BlockNumber root, BlockNumber left, BlockNumber right)
{
    Page lpage = ginPageGet(set, left);
    BlockNumber parent;
    if (root == GIN_ROOT_BLKNO && !GinPageIsPosting(lpage)) {
        auto off = OffsetNumber(ginFindParents(set, root, left, kEntryTree, &parent));
        std::vector<GinPathFrame> path;
        if (parent != root)
            path.push_back({root, InvalidOffsetNumber});
        path.push_back({parent, off});
        IndexTuple down = ginPageGetLinkItup(lpage, left);
        ginInsertValue(state, set, path, path.size() - 1, down, off, false, right);
    } else {
        uint16 at = ginFindParents(set, root, left, kDataTree, &parent);
        std::vector<DataStackItem> path;
        if (parent != root)
            path.push_back({root, 0});
        path.push_back({parent, uint16(at - 1)});
        GinDownlinkItem up;
        BlockIdSet(&up.childBlock, left);
        up.key = data_page_high(lpage);
        dataPlaceToPage(set, root, path, path.size() - 1, up, right);
    }
    ginCommitPages(set);
}

void ginEntryInsert(GinState *state, GinPageSet *set, OffsetNumber attnum, Datum key, GinKeyKind category,
                    const ItemPointerData *items, uint32 nitems)
{
    std::vector<GinPathFrame> stack;
    Buffer leaf = entry_descend(state, attnum, key, category, false, &stack);
    BlockNumber blkno = BufferGetBlockNumber(leaf);
    if (gin_test_hook != nullptr)
        gin_test_hook(GinTestPoint::LeafLocked, state->index, blkno, nullptr);
    Page page = ginPageTake(set, leaf);
    stack.push_back({blkno, InvalidOffsetNumber});
    bool found;
    OffsetNumber off = entryLocateLeafEntry(state, page, attnum, key, category, &found);

    BlockNumber treeRoot = InvalidBlockNumber;
    uint32 rest = 0; /* identifiers left for the posting tree after the page change */
    const ItemPointerData *restItems = nullptr;
    std::vector<ItemPointerData> restBuf;
    IndexTuple itup;
    if (found) {
        IndexTuple old = page_tuple(page, off);
        if (GinIsPostingTree(old)) {
            /* The entry leaf is let go before the posting tree is entered. */
            BlockNumber root = GinGetPostingTree(old);
            ginReleasePages(set);
            ginInsertItemPointers(set, root, items, nitems);
            return;
        }
        itup = addItemPointersToLeafTuple(state, set, attnum, key, category, old, items, nitems, &treeRoot, &restBuf);
        if (itup == nullptr) {
            ginCommitPages(set);
            return;
        }
        rest = uint32(restBuf.size());
        restItems = restBuf.data();
        ginInsertValue(state, set, stack, stack.size() - 1, itup, off, true);
    } else {
        uint32 placed;
        itup = buildFreshLeafTuple(state, set, attnum, key, category, items, nitems, &treeRoot, &placed);
        rest = nitems - placed;
        restItems = items + placed;
        ginInsertValue(state, set, stack, stack.size() - 1, itup, off, false);
    }
    ginCommitPages(set);
    if (rest > 0)
        ginInsertItemPointers(set, treeRoot, restItems, rest);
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
        Buffer buf = ginFindLeafPage(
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
 * Moves a scan from its share-locked page to the right sibling, share-locked
 * in turn: the sibling is pinned before the page is let go, so that it cannot
 * be handed out again meanwhile. InvalidBuffer past the last page.
 */
Buffer step_right(Relation index, Buffer buf)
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
        buf = step_right(index, buf);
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

IndexTuple ginEntryFind(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category)
{
    BlockNumber blkno = GIN_ROOT_BLKNO;
    for (;;) {
        Buffer buf = ReadBuffer(state->index, blkno);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        if (blkno != GIN_ROOT_BLKNO && entryIsMoveRight(state, page, attnum, key, category)) {
            blkno = GinPageGetSpecial(page)->rightLink;
            UnlockReleaseBuffer(buf);
            continue;
        }
        if (!GinPageIsLeaf(page)) {
            OffsetNumber off = entryLocateEntry(state, page, attnum, key, category);
            blkno = GinGetDownlink(page_tuple(page, off));
            UnlockReleaseBuffer(buf);
            continue;
        }
        bool found;
        OffsetNumber off = entryLocateLeafEntry(state, page, attnum, key, category, &found);
        IndexTuple itup = found ? copy_tuple(page_tuple(page, off)) : nullptr;
        UnlockReleaseBuffer(buf);
        return itup;
    }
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

BlockNumber ginEntryLeftmostLeaf(Relation index)
{
    BlockNumber blkno = GIN_ROOT_BLKNO;
    for (;;) {
        Buffer buf = ReadBuffer(index, blkno);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        bool leaf = GinPageIsLeaf(page);
        BlockNumber next = leaf ? blkno : GinGetDownlink(page_tuple(page, FirstOffsetNumber));
        UnlockReleaseBuffer(buf);
        if (leaf)
            return blkno;
        blkno = next;
    }
}

namespace {

/* Where a ranged walk over the entry leaves begins: the first entry not below this key. */
struct EntryStart {
    OffsetNumber attnum;
    Datum key;
    GinKeyKind category;
};

/* The leaf holding the walk's first entry, share-locked: the leftmost leaf without a start key. */
Buffer entry_walk_leaf(GinState *state, const EntryStart *from)
{
    if (from != nullptr)
        return entry_descend(state, from->attnum, from->key, from->category, true, nullptr);
    auto leftmost = [](Page page, OffsetNumber *off) {
        *off = FirstOffsetNumber;
        return GinGetDownlink(page_tuple(page, FirstOffsetNumber));
    };
    return ginFindLeafPage(state->index, GIN_ROOT_BLKNO, true, [](Page) { return false; }, leftmost, nullptr);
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
    Buffer buf = entry_walk_leaf(state, from);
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
            buf = step_right(index, buf);
            continue;
        }
        /* The tree changed under the walk (the root leaf split): find the point reached again from the top. */
        UnlockReleaseBuffer(buf);
        if (last == nullptr) {
            buf = entry_walk_leaf(state, from);
            continue;
        }
        GinKeyKind cat;
        Datum key = gintuple_get_key(state, last, &cat);
        OffsetNumber attnum = gintuple_get_attrnum(state, last);
        buf = entry_descend(state, attnum, key, cat, true, nullptr);
        bool found;
        entryLocateLeafEntry(state, BufferGetPage(buf), attnum, key, cat, &found);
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
