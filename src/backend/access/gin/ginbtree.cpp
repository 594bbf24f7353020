/*
 * The entry tree (keys with inline posting lists or posting-tree roots), and
 * the engine it shares with the posting trees (ascending heap identifiers,
 * whose page work is in gindatapage.cpp). Both are right-linked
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

#include "access/ginbtree.h"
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

uint16 entryFindChildPtr(Page page, BlockNumber child, uint16 hint)
{
    return ginFindChild(PageGetMaxOffsetNumber(page), hint, child,
                      [page](uint16 i) { return GinGetDownlink(page_tuple(page, OffsetNumber(i))); });
}
BlockNumber entryGetLeftMostPage(Page page)
{
    return GinGetDownlink(page_tuple(page, FirstOffsetNumber));
}
constexpr GinTreeDescriptor kEntryTree{entryFindChildPtr, entryGetLeftMostPage};

} // namespace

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
uint16 ginLockParent(GinPageSet *set, BlockNumber root, BlockNumber child, BlockNumber blk, uint16 hint,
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

namespace {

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

} // namespace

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
    GinPlaceItemRecord rec = ginFormPlaceRecord(set->index, blkno, splitRightBlock, off, replaceExisting, false,
                                          GinPageIsLeaf(page), 1);
    std::vector<char> data = ginRecordBytes(rec, itup, IndexTupleSize(itup));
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
    GinSplitRecord rec = ginFormSplitRecord(set->index, lblk, GIN_ROOT_BLKNO, rblk, root ? InvalidBlockNumber : rightLink,
                                      uint16(separator), uint16(tuples.size()), false, leaf, root, leftChild,
                                      splitRightBlock);
    std::vector<char> data = ginRecordBytes(rec, items.data(), items.size());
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
    auto poff = OffsetNumber(ginLockParent(set, GIN_ROOT_BLKNO, blkno, stack[level - 1].block, stack[level - 1].offset,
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

void ginCompleteSplit(GinState *state, GinPageSet *set, BlockNumber root, BlockNumber left, BlockNumber right)
{
    Page lpage = ginPageGet(set, left);
    if (root == GIN_ROOT_BLKNO && !GinPageIsPosting(lpage)) {
        BlockNumber parent;
        auto off = OffsetNumber(ginFindParents(set, root, left, kEntryTree, &parent));
        std::vector<GinPathFrame> path;
        if (parent != root)
            path.push_back({root, InvalidOffsetNumber});
        path.push_back({parent, off});
        IndexTuple down = ginPageGetLinkItup(lpage, left);
        ginInsertValue(state, set, path, path.size() - 1, down, off, false, right);
    } else {
        ginDataCompleteSplit(set, root, left, right);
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
            buf = ginStepRight(index, buf);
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
