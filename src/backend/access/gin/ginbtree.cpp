/*
 * The entry tree (keys with inline posting lists or posting-tree roots) and
 * the posting trees (ascending heap identifiers). Both are right-linked
 * B-trees whose internal pages hold, per child, the lowest key of the
 * child's subtree; the first child of an internal page stands for "minus
 * infinity". Changes run under the metapage's exclusive lock, so a change
 * sees no other; each split is completed with its parent insert in the same
 * page set and so in the same log record. A root split keeps the root's
 * block: the root's contents move into two new pages below it.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "miscadmin.h"

#include <algorithm>
#include <unordered_map>

namespace {

/* Commit the page set once this many pages are held, between complete steps. */
constexpr size_t GIN_MAX_HELD_PAGES = 24;

IndexTuple page_tuple(Page page, OffsetNumber off)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

int compare_tuple(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category, IndexTuple itup)
{
    GinKeyKind icat;
    Datum ikey = gintuple_get_key(state, itup, &icat);
    return ginCompareAttEntries(state, attnum, key, category, gintuple_get_attrnum(state, itup), ikey, icat);
}

/* On an internal page: the offset of the child whose subtree may hold the key. */
OffsetNumber entry_choose_child(GinState *state, Page page, OffsetNumber attnum, Datum key, GinKeyKind category)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    OffsetNumber low = FirstOffsetNumber + 1, high = OffsetNumber(maxoff + 1);
    /* The last offset whose key is not above the search key; offset 1 stands below everything. */
    while (low < high) {
        auto mid = OffsetNumber(low + (high - low) / 2);
        if (compare_tuple(state, attnum, key, category, page_tuple(page, mid)) >= 0)
            low = OffsetNumber(mid + 1);
        else
            high = mid;
    }
    return OffsetNumber(low - 1);
}

/* On a leaf: the first offset whose key is not below the search key; *found when equal. */
OffsetNumber entry_leaf_position(GinState *state, Page page, OffsetNumber attnum, Datum key, GinKeyKind category,
                                 bool *found)
{
    OffsetNumber low = FirstOffsetNumber, high = OffsetNumber(PageGetMaxOffsetNumber(page) + 1);
    *found = false;
    while (low < high) {
        auto mid = OffsetNumber(low + (high - low) / 2);
        int c = compare_tuple(state, attnum, key, category, page_tuple(page, mid));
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

/* The downlink to child made from the first tuple of the child. */
IndexTuple make_downlink(Page childpage, BlockNumber child)
{
    IndexTuple first = page_tuple(childpage, FirstOffsetNumber);
    if (GinPageIsLeaf(childpage))
        return GinFormInteriorTuple(first, child);
    IndexTuple d = copy_tuple(first);
    BlockIdSet(&d->t_tid.ip_blkid, child);
    d->t_tid.ip_posid = 0;
    return d;
}

void add_tuples(Page page, const std::vector<IndexTuple> &tuples, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++)
        if (PageAddItem(page, tuples[i], IndexTupleSize(tuples[i]), InvalidOffsetNumber, false, false) ==
            InvalidOffsetNumber)
            elog(ERROR, "failed to add item to GIN index page");
}

struct StackItem {
    BlockNumber blkno;
    OffsetNumber off; /* on internal pages: the child followed */
};

/*
 * Puts itup at off on the page at stack[level] (replacing the tuple there
 * when replace), splitting as needed and carrying the new downlinks up.
 */
void entry_place(GinState *state, GinPageSet *set, std::vector<StackItem> &stack, size_t level, IndexTuple itup,
                 OffsetNumber off, bool replace)
{
    BlockNumber blkno = stack[level].blkno;
    Page page = ginPageGet(set, blkno);
    ginPageDirty(set, blkno);
    if (replace)
        PageIndexTupleDelete(page, off);
    Size need = MAXALIGN(IndexTupleSize(itup));
    if (PageGetFreeSpace(page) >= need) {
        if (PageAddItem(page, itup, IndexTupleSize(itup), off, false, false) == InvalidOffsetNumber)
            elog(ERROR, "failed to add item to GIN index page");
        /* A leaf placement is a record of its own; a downlink placed after a split goes with the split's pages. */
        if (GinPageIsLeaf(page)) {
            GinPlaceItemRecord rec;
            memset(&rec, 0, sizeof(rec));
            rec.node = set->index->rd_node;
            rec.blkno = blkno;
            rec.updateBlkno = InvalidBlockNumber;
            rec.offset = off;
            rec.isDelete = replace;
            rec.isLeaf = true;
            rec.nitem = 1;
            std::vector<char> data(sizeof(rec) + IndexTupleSize(itup));
            memcpy(data.data(), &rec, sizeof(rec));
            memcpy(data.data() + sizeof(rec), itup, IndexTupleSize(itup));
            ginPageSetRecord(set, GIN_WAL_PLACE_ITEM, data.data(), data.size(), blkno);
        }
        return;
    }

    /* Split: the tuples in order with the new one, cut where the sizes balance. */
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
    size_t cut = 0;
    Size leftsize = 0;
    while (cut < tuples.size() - 1 && leftsize + (MAXALIGN(IndexTupleSize(tuples[cut])) + sizeof(ItemIdData)) / 2 <
                                          total / 2) {
        leftsize += MAXALIGN(IndexTupleSize(tuples[cut])) + sizeof(ItemIdData);
        cut++;
    }
    cut = std::max<size_t>(cut, 1);

    uint16 flags = GinPageGetSpecial(page)->flags;
    if (blkno == GIN_ROOT_BLKNO) {
        BlockNumber lblk = ginPageNew(set, flags);
        BlockNumber rblk = ginPageNew(set, flags);
        Page lpage = ginPageGet(set, lblk);
        Page rpage = ginPageGet(set, rblk);
        add_tuples(lpage, tuples, 0, cut);
        add_tuples(rpage, tuples, cut, tuples.size());
        GinPageGetSpecial(lpage)->rightLink = rblk;
        page = ginPageGet(set, blkno);
        GinInitPage(page, 0, BLCKSZ);
        IndexTuple dl = make_downlink(lpage, lblk);
        IndexTuple dr = make_downlink(rpage, rblk);
        add_tuples(page, {dl, dr}, 0, 2);
        return;
    }

    BlockNumber rblk = ginPageNew(set, flags);
    Page rpage = ginPageGet(set, rblk);
    page = ginPageGet(set, blkno);
    add_tuples(rpage, tuples, cut, tuples.size());
    GinPageGetSpecial(rpage)->rightLink = GinPageGetSpecial(page)->rightLink;
    GinInitPage(page, flags, BLCKSZ);
    add_tuples(page, tuples, 0, cut);
    GinPageGetSpecial(page)->rightLink = rblk;
    IndexTuple dr = make_downlink(rpage, rblk);
    entry_place(state, set, stack, level - 1, dr, OffsetNumber(stack[level - 1].off + 1), false);
}

/* ---- posting trees ---- */

ItemPointerData *leaf_items(Page page)
{
    return reinterpret_cast<ItemPointerData *>(GinDataPageItems(page));
}
PostingItem *inner_items(Page page)
{
    return reinterpret_cast<PostingItem *>(GinDataPageItems(page));
}
uint16 &item_count(Page page)
{
    return GinPageGetSpecial(page)->itemCount;
}

void init_data_page(Page page, bool leaf)
{
    GinInitPage(page, uint16(GIN_PAGE_POSTING | (leaf ? GIN_PAGE_LEAF : 0)), BLCKSZ);
}

/* Sets the page's lower bound past its items, so that the page stays well-formed. */
void set_data_lower(Page page)
{
    Size width = GinPageIsLeaf(page) ? sizeof(ItemPointerData) : sizeof(PostingItem);
    PageGetHeader(page)->pd_lower = uint16(SizeOfPageHeaderData + width * item_count(page));
}

struct DataStackItem {
    BlockNumber blkno;
    uint16 idx; /* on internal pages: the child followed */
};

/* Inserts a child pointer after position idx of the internal page at stack[level]. */
void data_place_child(GinPageSet *set, BlockNumber root, std::vector<DataStackItem> &stack, size_t level,
                      PostingItem item)
{
    BlockNumber blkno = stack[level].blkno;
    Page page = ginPageGet(set, blkno);
    ginPageDirty(set, blkno);
    std::vector<PostingItem> items(inner_items(page), inner_items(page) + item_count(page));
    items.insert(items.begin() + stack[level].idx + 1, item);
    if (items.size() <= size_t(GIN_MAX_INNER_ITEMS)) {
        memcpy(inner_items(page), items.data(), items.size() * sizeof(PostingItem));
        item_count(page) = uint16(items.size());
        set_data_lower(page);
        return;
    }
    size_t cut = items.size() / 2;
    auto fill = [&](Page p, size_t from, size_t to) {
        memcpy(inner_items(p), items.data() + from, (to - from) * sizeof(PostingItem));
        item_count(p) = uint16(to - from);
        set_data_lower(p);
    };
    if (blkno == root) {
        BlockNumber lblk = ginPageNew(set, GIN_PAGE_POSTING);
        BlockNumber rblk = ginPageNew(set, GIN_PAGE_POSTING);
        Page lpage = ginPageGet(set, lblk), rpage = ginPageGet(set, rblk);
        fill(lpage, 0, cut);
        fill(rpage, cut, items.size());
        GinPageGetSpecial(lpage)->rightLink = rblk;
        page = ginPageGet(set, blkno);
        init_data_page(page, false);
        PostingItem top[2];
        BlockIdSet(&top[0].child, lblk);
        top[0].key = items[0].key;
        BlockIdSet(&top[1].child, rblk);
        top[1].key = items[cut].key;
        memcpy(inner_items(page), top, sizeof(top));
        item_count(page) = 2;
        set_data_lower(page);
        return;
    }
    BlockNumber rblk = ginPageNew(set, GIN_PAGE_POSTING);
    Page rpage = ginPageGet(set, rblk);
    page = ginPageGet(set, blkno);
    fill(rpage, cut, items.size());
    GinPageGetSpecial(rpage)->rightLink = GinPageGetSpecial(page)->rightLink;
    init_data_page(page, false);
    fill(page, 0, cut);
    GinPageGetSpecial(page)->rightLink = rblk;
    PostingItem up;
    BlockIdSet(&up.child, rblk);
    up.key = items[cut].key;
    data_place_child(set, root, stack, level - 1, up);
}

/*
 * Describes the change of a posting leaf to merged (nm identifiers) by a
 * placement record when the new identifiers form one run among the old
 * ones; otherwise the page goes to the log whole.
 */
void log_posting_placement(GinPageSet *set, BlockNumber blkno, Page page, const ItemPointerData *merged, uint32 nm)
{
    const ItemPointerData *old = leaf_items(page);
    uint32 n = item_count(page);
    uint32 at = 0;
    while (at < n && ginCompareItemPointers(&old[at], &merged[at]) == 0)
        at++;
    uint32 k = nm - n;
    if (k == 0 || memcmp(old + at, merged + at + k, (n - at) * sizeof(ItemPointerData)) != 0)
        return;
    GinPlaceItemRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.node = set->index->rd_node;
    rec.blkno = blkno;
    rec.updateBlkno = InvalidBlockNumber;
    rec.offset = OffsetNumber(at + 1);
    rec.isData = true;
    rec.isLeaf = true;
    rec.nitem = uint16(k);
    std::vector<char> data(sizeof(rec) + k * sizeof(ItemPointerData));
    memcpy(data.data(), &rec, sizeof(rec));
    memcpy(data.data() + sizeof(rec), merged + at, k * sizeof(ItemPointerData));
    ginPageSetRecord(set, GIN_WAL_PLACE_ITEM, data.data(), data.size(), blkno, nullptr, 0, false);
}

/*
 * Inserts the ascending identifiers into the posting tree at root, one leaf
 * at a time; between leaves the tree is complete, and the page set may be
 * committed there.
 */
void posting_tree_insert(GinPageSet *set, BlockNumber root, const ItemPointerData *items, uint32 nitems)
{
    uint32 done = 0;
    while (done < nitems) {
        /* Descend to the leaf for items[done], noting the lowest key right of the path. */
        std::vector<DataStackItem> stack;
        BlockNumber blkno = root;
        ItemPointerData bound;
        bool bounded = false;
        for (;;) {
            Page page = ginPageGet(set, blkno);
            if (GinPageIsLeaf(page)) {
                stack.push_back({blkno, 0});
                break;
            }
            PostingItem *pi = inner_items(page);
            uint16 n = item_count(page);
            uint16 idx = 0;
            while (idx + 1 < n && ginCompareItemPointers(&pi[idx + 1].key, &items[done]) <= 0)
                idx++;
            if (idx + 1 < n && (!bounded || ginCompareItemPointers(&pi[idx + 1].key, &bound) < 0)) {
                bound = pi[idx + 1].key;
                bounded = true;
            }
            stack.push_back({blkno, idx});
            blkno = BlockIdGetBlockNumber(&pi[idx].child);
        }

        uint32 take = done;
        /* At most a leaf's worth at once, so that a split's two halves hold everything. */
        while (take < nitems && take - done < uint32(GIN_MAX_LEAF_ITEMS) &&
               (!bounded || ginCompareItemPointers(&items[take], &bound) < 0))
            take++;
        Page page = ginPageGet(set, blkno);
        ginPageDirty(set, blkno);
        uint16 n = item_count(page);
        std::vector<ItemPointerData> merged(size_t(n) + (take - done));
        uint32 nm = ginMergeItemPointers(merged.data(), leaf_items(page), n, items + done, take - done);
        merged.resize(nm);

        if (nm <= uint32(GIN_MAX_LEAF_ITEMS)) {
            log_posting_placement(set, blkno, page, merged.data(), nm);
            memcpy(leaf_items(page), merged.data(), nm * sizeof(ItemPointerData));
            item_count(page) = uint16(nm);
            set_data_lower(page);
        } else {
            /*
             * Appending past the end of the rightmost leaf keeps that leaf
             * full, so that ascending loads pack their pages; otherwise the
             * leaf is halved. Whatever does not fit waits for the next round.
             */
            bool rightmost = GinPageGetSpecial(page)->rightLink == InvalidBlockNumber;
            bool appending =
                rightmost && n > 0 && ginCompareItemPointers(&items[done], &leaf_items(page)[n - 1]) > 0;
            uint32 leftn = appending ? uint32(n) : nm / 2;
            uint32 rightn = nm - leftn;
            auto fill = [&](Page p, uint32 from, uint32 count) {
                memcpy(leaf_items(p), merged.data() + from, count * sizeof(ItemPointerData));
                item_count(p) = uint16(count);
                set_data_lower(p);
            };
            if (blkno == root) {
                BlockNumber lblk = ginPageNew(set, GIN_PAGE_POSTING | GIN_PAGE_LEAF);
                BlockNumber rblk = ginPageNew(set, GIN_PAGE_POSTING | GIN_PAGE_LEAF);
                Page lpage = ginPageGet(set, lblk), rpage = ginPageGet(set, rblk);
                fill(lpage, 0, leftn);
                fill(rpage, leftn, rightn);
                GinPageGetSpecial(lpage)->rightLink = rblk;
                page = ginPageGet(set, blkno);
                init_data_page(page, false);
                PostingItem top[2];
                BlockIdSet(&top[0].child, lblk);
                top[0].key = merged[0];
                BlockIdSet(&top[1].child, rblk);
                top[1].key = merged[leftn];
                memcpy(inner_items(page), top, sizeof(top));
                item_count(page) = 2;
                set_data_lower(page);
            } else {
                BlockNumber rblk = ginPageNew(set, GIN_PAGE_POSTING | GIN_PAGE_LEAF);
                Page rpage = ginPageGet(set, rblk);
                page = ginPageGet(set, blkno);
                fill(rpage, leftn, rightn);
                GinPageGetSpecial(rpage)->rightLink = GinPageGetSpecial(page)->rightLink;
                fill(page, 0, leftn);
                GinPageGetSpecial(page)->rightLink = rblk;
                PostingItem up;
                BlockIdSet(&up.child, rblk);
                up.key = merged[leftn];
                data_place_child(set, root, stack, stack.size() - 2, up);
            }
        }
        done = take;
        if (set->slots.size() >= GIN_MAX_HELD_PAGES && done < nitems)
            ginCommitPages(set);
    }
}

/* A new posting tree holding the first identifiers (at most one leaf's worth); returns its root. */
BlockNumber posting_tree_create(GinPageSet *set, const ItemPointerData *items, uint32 nitems)
{
    BlockNumber root = ginPageNew(set, GIN_PAGE_POSTING | GIN_PAGE_LEAF);
    Page page = ginPageGet(set, root);
    memcpy(leaf_items(page), items, nitems * sizeof(ItemPointerData));
    item_count(page) = uint16(nitems);
    set_data_lower(page);
    GinNewPostingTreeRecord rec{set->index->rd_node, root, nitems};
    std::vector<char> data(sizeof(rec) + nitems * sizeof(ItemPointerData));
    memcpy(data.data(), &rec, sizeof(rec));
    memcpy(data.data() + sizeof(rec), items, nitems * sizeof(ItemPointerData));
    ginPageSetRecord(set, GIN_WAL_NEW_POSTING_TREE, data.data(), data.size());
    ginPageSetDescribes(set, root);
    return root;
}

IndexTuple form_tree_tuple(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category, BlockNumber root)
{
    IndexTuple itup = GinFormTuple(state, attnum, key, category, nullptr, 0, true);
    BlockIdSet(&itup->t_tid.ip_blkid, root);
    itup->t_tid.ip_posid = GIN_TREE_POSTING;
    return itup;
}

} // namespace

IndexTuple ginEntryDownlink(Page childpage, BlockNumber child)
{
    return make_downlink(childpage, child);
}

namespace {

/* The path from blkno down to the internal page holding the downlink to target; false when none. */
bool entry_find_parent(GinPageSet *set, BlockNumber blkno, BlockNumber target, std::vector<StackItem> &path)
{
    Page page = ginPageGet(set, blkno);
    if (GinPageIsLeaf(page))
        return false;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off = OffsetNumber(off + 1)) {
        BlockNumber child = GinGetDownlink(page_tuple(page, off));
        path.push_back({blkno, off});
        if (child == target || entry_find_parent(set, child, target, path))
            return true;
        path.pop_back();
    }
    return false;
}

bool data_find_parent(GinPageSet *set, BlockNumber blkno, BlockNumber target, std::vector<DataStackItem> &path)
{
    Page page = ginPageGet(set, blkno);
    if (GinPageIsLeaf(page))
        return false;
    for (uint16 i = 0; i < item_count(page); i++) {
        BlockNumber child = BlockIdGetBlockNumber(&inner_items(page)[i].child);
        path.push_back({blkno, i});
        if (child == target || data_find_parent(set, child, target, path))
            return true;
        path.pop_back();
    }
    return false;
}

} // namespace

void ginCompleteSplit(GinState *state, GinPageSet *set, BlockNumber root, BlockNumber left, BlockNumber right)
{
    Page rpage = ginPageGet(set, right);
    if (root == GIN_ROOT_BLKNO && !GinPageIsPosting(rpage)) {
        std::vector<StackItem> path;
        if (!entry_find_parent(set, root, left, path))
            elog(ERROR, "ginCompleteSplit: no downlink to block %u", left);
        IndexTuple dr = make_downlink(rpage, right);
        entry_place(state, set, path, path.size() - 1, dr, OffsetNumber(path.back().off + 1), false);
    } else {
        std::vector<DataStackItem> path;
        if (!data_find_parent(set, root, left, path))
            elog(ERROR, "ginCompleteSplit: no downlink to block %u", left);
        PostingItem up;
        BlockIdSet(&up.child, right);
        up.key = GinPageIsLeaf(rpage) ? leaf_items(rpage)[0] : inner_items(rpage)[0].key;
        data_place_child(set, root, path, path.size() - 1, up);
    }
    ginCommitPages(set);
}

void ginEntryInsert(GinState *state, GinPageSet *set, OffsetNumber attnum, Datum key, GinKeyKind category,
                    const ItemPointerData *items, uint32 nitems)
{
    std::vector<StackItem> stack;
    BlockNumber blkno = GIN_ROOT_BLKNO;
    Page page;
    for (;;) {
        page = ginPageGet(set, blkno);
        if (GinPageIsLeaf(page))
            break;
        OffsetNumber off = entry_choose_child(state, page, attnum, key, category);
        stack.push_back({blkno, off});
        blkno = GinGetDownlink(page_tuple(page, off));
    }
    stack.push_back({blkno, InvalidOffsetNumber});
    bool found;
    OffsetNumber off = entry_leaf_position(state, page, attnum, key, category, &found);

    BlockNumber treeRoot = InvalidBlockNumber;
    uint32 rest = 0; /* identifiers left for the posting tree after the page change */
    const ItemPointerData *restItems = nullptr;
    std::vector<ItemPointerData> restBuf;
    IndexTuple itup;
    if (found) {
        IndexTuple old = page_tuple(page, off);
        if (GinIsPostingTree(old)) {
            BlockNumber root = GinGetPostingTree(old);
            posting_tree_insert(set, root, items, nitems);
            ginCommitPages(set);
            return;
        }
        uint32 nold = GinGetNPosting(old);
        std::vector<ItemPointerData> merged(nold + nitems);
        uint32 nm = ginMergeItemPointers(merged.data(), GinGetPosting(old), nold, items, nitems);
        if (nm == nold) {
            ginCommitPages(set);
            return;
        }
        itup = GinFormTuple(state, attnum, key, category, merged.data(), nm, false);
        if (itup == nullptr) {
            uint32 first = std::min<uint32>(nm, uint32(GIN_MAX_LEAF_ITEMS));
            treeRoot = posting_tree_create(set, merged.data(), first);
            itup = form_tree_tuple(state, attnum, key, category, treeRoot);
            restBuf.assign(merged.begin() + first, merged.end());
            rest = uint32(restBuf.size());
            restItems = restBuf.data();
        }
        entry_place(state, set, stack, stack.size() - 1, itup, off, true);
    } else {
        itup = GinFormTuple(state, attnum, key, category, items, nitems, false);
        if (itup == nullptr) {
            uint32 first = std::min<uint32>(nitems, uint32(GIN_MAX_LEAF_ITEMS));
            treeRoot = posting_tree_create(set, items, first);
            itup = form_tree_tuple(state, attnum, key, category, treeRoot);
            rest = nitems - first;
            restItems = items + first;
        }
        entry_place(state, set, stack, stack.size() - 1, itup, off, false);
    }
    ginCommitPages(set);
    if (rest > 0) {
        posting_tree_insert(set, treeRoot, restItems, rest);
        ginCommitPages(set);
    }
}

namespace {

/* A private copy of a page, read under a share lock. */
Page copy_page(Relation index, BlockNumber blkno)
{
    Buffer buf = ReadBuffer(index, blkno);
    LockBuffer(buf, CONTENT_SHARE);
    Page copy = static_cast<Page>(palloc(BLCKSZ));
    memcpy(copy, BufferGetPage(buf), BLCKSZ);
    UnlockReleaseBuffer(buf);
    return copy;
}

/* Where a leaf's downlink sits: the internal page and the position in it. */
struct DownlinkPlace {
    BlockNumber parent;
    uint16 idx;
};

/* The downlink place of every leaf of a posting tree whose root is internal (all leaves are at one depth). */
std::unordered_map<BlockNumber, DownlinkPlace> posting_leaf_parents(Relation index, BlockNumber root)
{
    int depth = 0;
    for (BlockNumber blk = root;;) {
        Page page = copy_page(index, blk);
        bool leaf = GinPageIsLeaf(page);
        BlockNumber child = leaf ? blk : BlockIdGetBlockNumber(&inner_items(page)[0].child);
        pfree(page);
        if (leaf)
            break;
        depth++;
        blk = child;
    }
    std::unordered_map<BlockNumber, DownlinkPlace> places;
    std::vector<BlockNumber> level{root};
    for (int d = 1; d <= depth; d++) {
        std::vector<BlockNumber> next;
        for (BlockNumber blk : level) {
            Page page = copy_page(index, blk);
            PostingItem *pi = inner_items(page);
            for (uint16 i = 0; i < item_count(page); i++) {
                BlockNumber c = BlockIdGetBlockNumber(&pi[i].child);
                if (d == depth)
                    places[c] = {blk, i};
                else
                    next.push_back(c);
            }
            pfree(page);
        }
        level = std::move(next);
    }
    return places;
}

} // namespace

void ginPostingDeleteEmptyLeaves(Relation index, BlockNumber root, IndexVacuumResult *stats)
{
    Page rootpage = copy_page(index, root);
    bool rootIsLeaf = GinPageIsLeaf(rootpage);
    pfree(rootpage);
    /* A tree that is a single leaf keeps it, empty or not. */
    if (rootIsLeaf)
        return;
    std::unordered_map<BlockNumber, DownlinkPlace> places = posting_leaf_parents(index, root);
    BlockNumber prev = InvalidBlockNumber;
    BlockNumber blkno = ginPostingLeftmostLeaf(index, root);
    while (blkno != InvalidBlockNumber) {
        Page page = copy_page(index, blkno);
        uint16 n = item_count(page);
        BlockNumber right = GinPageGetSpecial(page)->rightLink;
        pfree(page);
        auto place = places.find(blkno);
        /* The rightmost leaf stays, and so does a parent's only child. */
        if (n != 0 || right == InvalidBlockNumber || place == places.end()) {
            prev = blkno;
            blkno = right;
            continue;
        }
        BlockNumber parent = place->second.parent;
        uint16 idx = place->second.idx;
        GinPageSet set;
        ginPageSetInit(&set, index, true);
        if (prev != InvalidBlockNumber) {
            GinPageGetSpecial(ginPageGet(&set, prev))->rightLink = right;
            ginPageDirty(&set, prev);
        }
        Page ppage = ginPageGet(&set, parent);
        if (item_count(ppage) <= 1) {
            ginReleasePages(&set);
            prev = blkno;
            blkno = right;
            continue;
        }
        PostingItem *pi = inner_items(ppage);
        memmove(&pi[idx], &pi[idx + 1], (item_count(ppage) - idx - 1) * sizeof(PostingItem));
        item_count(ppage)--;
        set_data_lower(ppage);
        ginPageDirty(&set, parent);
        /* The right link stays, so that a reader standing on the page can still move on. */
        GinPageGetSpecial(ginPageGet(&set, blkno))->flags = GIN_PAGE_DELETED;
        ginPageDirty(&set, blkno);
        GinDeletePageRecord rec{index->rd_node, blkno, parent, OffsetNumber(idx + 1), 0, prev, right};
        std::vector<BlockNumber> refs{blkno, parent};
        if (prev != InvalidBlockNumber)
            refs.push_back(prev);
        ginPageSetRecordRefs(&set, GIN_WAL_DELETE_PAGE, &rec, sizeof(rec), refs, false);
        ginCommitPages(&set);
        if (stats != nullptr)
            stats->pages_deleted++;
        /* The parent's later downlinks moved one place left. */
        for (auto &[leaf, where] : places)
            if (where.parent == parent && where.idx > idx)
                where.idx--;
        places.erase(place);
        blkno = right;
    }
}

BlockNumber ginPostingLeftmostLeaf(Relation index, BlockNumber root)
{
    BlockNumber blkno = root;
    for (;;) {
        Buffer buf = ReadBuffer(index, blkno);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        bool leaf = GinPageIsLeaf(page);
        BlockNumber child = leaf ? blkno : BlockIdGetBlockNumber(&inner_items(page)[0].child);
        UnlockReleaseBuffer(buf);
        if (leaf)
            return blkno;
        blkno = child;
    }
}

void ginEntryItems(Relation index, IndexTuple itup, std::vector<ItemPointerData> *out)
{
    if (!GinIsPostingTree(itup)) {
        ItemPointerData *p = GinGetPosting(itup);
        out->insert(out->end(), p, p + GinGetNPosting(itup));
        return;
    }
    BlockNumber blkno = ginPostingLeftmostLeaf(index, GinGetPostingTree(itup));
    while (blkno != InvalidBlockNumber) {
        CHECK_FOR_INTERRUPTS();
        Buffer buf = ReadBuffer(index, blkno);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        out->insert(out->end(), leaf_items(page), leaf_items(page) + item_count(page));
        blkno = GinPageGetSpecial(page)->rightLink;
        UnlockReleaseBuffer(buf);
    }
}

std::vector<ItemPointerData> ginEntryLookup(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category)
{
    std::vector<ItemPointerData> result;
    BlockNumber blkno = GIN_ROOT_BLKNO;
    for (;;) {
        Buffer buf = ReadBuffer(state->index, blkno);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        if (!GinPageIsLeaf(page)) {
            OffsetNumber off = entry_choose_child(state, page, attnum, key, category);
            blkno = GinGetDownlink(page_tuple(page, off));
            UnlockReleaseBuffer(buf);
            continue;
        }
        bool found;
        OffsetNumber off = entry_leaf_position(state, page, attnum, key, category, &found);
        IndexTuple itup = found ? copy_tuple(page_tuple(page, off)) : nullptr;
        UnlockReleaseBuffer(buf);
        if (itup != nullptr) {
            ginEntryItems(state->index, itup, &result);
            pfree(itup);
        }
        return result;
    }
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

void ginForEachInChain(GinState *state, BlockNumber blkno, GinEntryVisitor visitor, void *arg, bool keep)
{
    while (blkno != InvalidBlockNumber) {
        CHECK_FOR_INTERRUPTS();
        Buffer buf = ReadBuffer(state->index, blkno);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        std::vector<IndexTuple> tuples = ginPageCopyTuples(page);
        blkno = GinPageGetSpecial(page)->rightLink;
        UnlockReleaseBuffer(buf);
        /* Visited without the page lock: the visitor may read posting trees. */
        for (IndexTuple t : tuples) {
            visitor(state, t, arg);
            if (!keep)
                pfree(t);
        }
    }
}

void ginForEachEntry(GinState *state, GinEntryVisitor visitor, void *arg)
{
    ginForEachInChain(state, ginEntryLeftmostLeaf(state->index), visitor, arg, false);
}
