/*
 * GIN vacuum: bulk delete removes the identifiers of dead rows from every
 * inline posting list and posting-tree leaf, page by page, each page change
 * applied and logged on its own as the page's new contents; a key whose rows
 * all died keeps its entry with no identifiers. It holds one entry leaf at a
 * time and lets it go before the leaf's posting trees, each vacuumed under
 * its root's cleanup lock. Cleanup walks the index once, at the vacuum's
 * pace, recording the free pages and counting the pages and keys it writes
 * into the metapage. Both read every page through the vacuum's buffer ring,
 * so that a pass over a large index does not push the shared cache out.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "qxmaster/autovacuum.h"
#include "storage/indexfsm.h"
#include "storage/lmgr.h"
#include "utils/memutils.h"

namespace {

struct GinVacuumContext {
    Relation index;
    IndexVacuumResult *result;
    IndexBulkDeleteCallback callback;
    void *callbackState;
    AccessStrategy accessStrategy; /* every page is read with it */
    double removed;
    double remaining;
};

/* A page set for one change the vacuum makes, its pages read through the vacuum's ring. */
void vacuum_page_set(GinVacuumContext *gvs, GinPageSet *set)
{
    ginPageSetInit(set, gvs->index, true);
    set->strategy = gvs->accessStrategy;
}

/* Keeps the identifiers the callback spares; returns the new count. */
uint32 ginVacuumPostingList(GinVacuumContext *gvs, ItemPointerData *items, uint32 n)
{
    uint32 out = 0;
    for (uint32 i = 0; i < n; i++) {
        if (gvs->callback(&items[i], gvs->callbackState))
            gvs->removed += 1;
        else
            items[out++] = items[i];
    }
    gvs->remaining += out;
    return out;
}

/*
 * Logs a vacuumed leaf (in the set, changed) as its new contents: a posting
 * leaf's identifiers, or an entry leaf's tuples in order, each padded to 8.
 */
void xlogVacuumPage(GinPageSet *set, BlockNumber blkno, Page page)
{
    std::vector<char> data;
    uint16 nitem;
    bool posting = GinPageIsPosting(page);
    if (posting) {
        nitem = GinPageGetSpecial(page)->itemCount;
        data.assign(TYPEALIGN(8, nitem * sizeof(ItemPointerData)), 0);
        /* A leaf emptied by the vacuum logs no identifiers, and an empty vector has no buffer to copy into. */
        if (nitem > 0)
            memcpy(data.data(), GinDataPageItems(page), nitem * sizeof(ItemPointerData));
    } else {
        nitem = PageGetMaxOffsetNumber(page);
        for (OffsetNumber off = FirstOffsetNumber; off <= nitem; off = OffsetNumber(off + 1)) {
            auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
            size_t at = data.size();
            data.resize(at + TYPEALIGN(8, IndexTupleSize(itup)), 0);
            memcpy(data.data() + at, itup, IndexTupleSize(itup));
        }
    }
    GinVacuumPageRecord rec{set->index->rd_node, blkno, nitem, 0};
    ginPageSetRecord(set, GIN_WAL_VACUUM_PAGE, &rec, sizeof(rec), blkno, data.data(), data.size(), !posting);
}

/*
 * Filters the leaves of a posting tree whose root (rootBuf) the caller holds
 * under its cleanup lock, one at a time from the leftmost. Returns whether a
 * leaf other than the root was left without items.
 */
bool ginVacuumPostingTreeLeaves(GinVacuumContext *gvs, Buffer rootBuf)
{
    BlockNumber root = BufferGetBlockNumber(rootBuf);
    BlockNumber blkno = ginPostingLeftmostLeaf(gvs->index, rootBuf, gvs->accessStrategy);
    bool emptyLeaf = false;
    while (blkno != InvalidBlockNumber) {
        vacuum_delay_point();
        GinPageSet set;
        vacuum_page_set(gvs, &set);
        Page page = blkno == root ? ginPageAdopt(&set, rootBuf) : ginPageGet(&set, blkno);
        GinPageSpecial *sp = GinPageGetSpecial(page);
        auto *items = reinterpret_cast<ItemPointerData *>(GinDataPageItems(page));
        uint32 n = sp->itemCount;
        uint32 kept = ginVacuumPostingList(gvs, items, n);
        emptyLeaf |= kept == 0 && blkno != root;
        if (kept != n) {
            sp->itemCount = uint16(kept);
            GinDataPageSetLower(page);
            ginPageDirty(&set, blkno);
            xlogVacuumPage(&set, blkno, page);
        }
        blkno = sp->rightLink;
        ginCommitPages(&set);
    }
    return emptyLeaf;
}

/* A private copy of a page, read under a share lock; the root is read from held, which the caller has locked. */
Page copy_page(GinVacuumContext *gvs, BlockNumber blkno, Buffer held)
{
    if (BufferGetBlockNumber(held) == blkno) {
        Page copy = static_cast<Page>(palloc(BLCKSZ));
        memcpy(copy, BufferGetPage(held), BLCKSZ);
        return copy;
    }
    Buffer buf = ReadBufferExtended(gvs->index, MAIN_FORKNUM, blkno, READ_NORMAL, gvs->accessStrategy);
    LockBuffer(buf, CONTENT_SHARE);
    Page copy = static_cast<Page>(palloc(BLCKSZ));
    memcpy(copy, BufferGetPage(buf), BLCKSZ);
    UnlockReleaseBuffer(buf);
    return copy;
}

/* A page of the posting tree whose root the caller holds locked, joined to the set (the root as adopted). */
Page posting_set_get(GinPageSet *set, BlockNumber blkno, Buffer rootBuf)
{
    if (BufferGetBlockNumber(rootBuf) == blkno && !ginPageHeld(set, blkno))
        return ginPageAdopt(set, rootBuf);
    return ginPageGet(set, blkno);
}

/* One level of a posting tree during deletion. */
struct GinDeleteLevel {
    GinDeleteLevel *child;
    GinDeleteLevel *parent;
    BlockNumber block;     /* the page walked at this level */
    BlockNumber leftBlock; /* the last page of this level kept, InvalidBlockNumber before the first */
    bool isRoot;
};

/*
 * Deletes the empty page blkno: its left neighbour on the level (if any)
 * takes its right link, and its downlink at idx (from 0) leaves parent.
 * Locked in the order deleted page, parent, left neighbour. The page keeps
 * its right link, so that a scan standing on it can move on.
 */
void ginDeletePage(GinVacuumContext *gvs, Buffer rootBuf, BlockNumber blkno, BlockNumber left, BlockNumber parent,
                   uint16 idx)
{
    Relation index = gvs->index;
    GinPageSet set;
    vacuum_page_set(gvs, &set);
    Page dpage = posting_set_get(&set, blkno, rootBuf);
    Page ppage = posting_set_get(&set, parent, rootBuf);
    BlockNumber right = GinPageGetSpecial(dpage)->rightLink;
    /* The root's cleanup lock keeps everyone else out of the tree: both pages are as the walk saw them. */
    if (GinPageGetSpecial(dpage)->itemCount != 0 || idx >= GinPageGetSpecial(ppage)->itemCount ||
        BlockIdGetBlockNumber(&reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(ppage))[idx].childBlock) != blkno)
        elog(ERROR, "posting tree page %u of index \"%s\" changed while it was deleted", blkno,
             RelationGetRelationName(index));
    if (left != InvalidBlockNumber) {
        GinPageGetSpecial(posting_set_get(&set, left, rootBuf))->rightLink = right;
        ginPageDirty(&set, left);
    }
    GinPageDeletePostingItem(ppage, OffsetNumber(idx + 1));
    ginPageDirty(&set, parent);
    GinPageGetSpecial(dpage)->flags = GIN_PAGE_DELETED;
    ginPageDirty(&set, blkno);
    GinDeletePageRecord rec{index->rd_node, blkno, parent, OffsetNumber(idx + 1), 0, left, right};
    std::vector<BlockNumber> refs{blkno, parent};
    if (left != InvalidBlockNumber)
        refs.push_back(left);
    ginPageSetRecordRefs(&set, GIN_WAL_DELETE_PAGE, &rec, sizeof(rec), refs, false);
    ginCommitPages(&set);
    if (gvs->result != nullptr)
        gvs->result->pages_deleted++;
}

/*
 * Walks the subtree at blkno depth first and deletes every page left
 * without items, leaves and then the internal pages they emptied, but the
 * one page of a level that is both its leftmost kept page and its
 * rightmost: each level keeps a page, and the tree its leftmost path.
 * Returns whether blkno was deleted.
 */
bool ginScanToDelete(GinVacuumContext *gvs, Buffer rootBuf, BlockNumber blkno, bool isRoot, GinDeleteLevel *parent,
                     uint16 idx)
{
    GinDeleteLevel *me = parent;
    if (!isRoot) {
        if (parent->child == nullptr) {
            parent->child = palloc0_object<GinDeleteLevel>();
            parent->child->parent = parent;
            parent->child->leftBlock = InvalidBlockNumber;
        }
        me = parent->child;
    }
    Page page = copy_page(gvs, blkno, rootBuf);
    if (!GinPageIsLeaf(page)) {
        me->block = blkno;
        for (uint16 i = 0; i < GinPageGetSpecial(page)->itemCount;) {
            auto *items = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(page));
            BlockNumber child = BlockIdGetBlockNumber(&items[i].childBlock);
            if (ginScanToDelete(gvs, rootBuf, child, false, me, i)) {
                /* The later downlinks moved down one place. */
                pfree(page);
                page = copy_page(gvs, blkno, rootBuf);
            } else {
                i++;
            }
        }
    }
    bool deleted = false;
    if (!isRoot && GinPageGetSpecial(page)->itemCount == 0 &&
        !(me->leftBlock == InvalidBlockNumber && GinPageIsRightmost(page))) {
        ginDeletePage(gvs, rootBuf, blkno, me->leftBlock, parent->block, idx);
        deleted = true;
    }
    pfree(page);
    if (!deleted)
        me->leftBlock = blkno;
    return deleted;
}

/*
 * Filters the leaves of a posting tree, one at a time, and deletes the
 * emptied ones and the internal pages they empty, all under the root's cleanup lock: it waits until no other
 * backend has the root pinned, and insertions keep it pinned from their
 * descent to their last placement, so none is under way in the tree and no
 * scan enters it meanwhile. Scans already standing on a leaf go on through
 * the right links.
 */
void ginVacuumPostingTree(GinVacuumContext *gvs, BlockNumber root)
{
    Buffer rootBuf = ReadBufferExtended(gvs->index, MAIN_FORKNUM, root, READ_NORMAL, gvs->accessStrategy);
    LockBufferForCleanup(rootBuf);
    /* A tree that is a single leaf keeps it, empty or not. */
    if (ginVacuumPostingTreeLeaves(gvs, rootBuf) && !GinPageIsLeaf(BufferGetPage(rootBuf))) {
        vacuum_delay_point();
        GinDeleteLevel top{nullptr, nullptr, root, InvalidBlockNumber, true};
        ginScanToDelete(gvs, rootBuf, root, true, &top, 0);
        for (GinDeleteLevel *l = top.child; l != nullptr;) {
            GinDeleteLevel *next = l->child;
            pfree(l);
            l = next;
        }
    }
    UnlockReleaseBuffer(rootBuf);
}

/*
 * Filters the inline lists of an entry leaf and notes its posting-tree roots
 * in *roots. Returns the leaf's cleaned contents as a private page, or none
 * when no list changed.
 */
Page ginVacuumEntryPage(GinVacuumContext *gvs, Page page, std::vector<BlockNumber> *roots)
{
    Page fresh = static_cast<Page>(palloc(BLCKSZ));
    GinInitPage(fresh, GinPageGetSpecial(page)->flags, BLCKSZ);
    GinPageGetSpecial(fresh)->rightLink = GinPageGetSpecial(page)->rightLink;
    bool changed = false;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off = OffsetNumber(off + 1)) {
        auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
        Size size = IndexTupleSize(itup);
        auto copy = static_cast<IndexTuple>(palloc(size));
        memcpy(copy, itup, size);
        if (GinIsPostingTree(copy)) {
            roots->push_back(GinGetPostingTree(copy));
        } else {
            uint32 n = GinGetNPosting(copy);
            uint32 kept = ginVacuumPostingList(gvs, GinGetPosting(copy), n);
            if (kept != n) {
                changed = true;
                copy->t_tid.ip_posid = uint16(kept);
                Size newsize = TYPEALIGN(8, GinGetDownlink(copy) + kept * sizeof(ItemPointerData));
                copy->t_info = uint16((copy->t_info & ~INDEX_SIZE_MASK) | newsize);
                size = newsize;
            }
        }
        if (PageAddItem(fresh, copy, size, InvalidOffsetNumber, false, false) == InvalidOffsetNumber)
            elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(gvs->index));
        pfree(copy);
    }
    if (changed)
        return fresh;
    pfree(fresh);
    return nullptr;
}

void vacuum_entry_leaves(GinVacuumContext *gvs)
{
    BlockNumber blkno = ginEntryLeftmostLeaf(gvs->index, gvs->accessStrategy);
    while (blkno != InvalidBlockNumber) {
        vacuum_delay_point();
        std::vector<BlockNumber> trees;
        GinPageSet set;
        vacuum_page_set(gvs, &set);
        Page page = ginPageGet(&set, blkno);
        /* Only the root stops being a leaf, when it splits before it is locked: look again. */
        if (!GinPageIsLeaf(page)) {
            ginReleasePages(&set);
            blkno = ginEntryLeftmostLeaf(gvs->index, gvs->accessStrategy);
            continue;
        }
        if (Page cleaned = ginVacuumEntryPage(gvs, page, &trees)) {
            memcpy(page, cleaned, BLCKSZ);
            pfree(cleaned);
            ginPageDirty(&set, blkno);
            xlogVacuumPage(&set, blkno, page);
        }
        blkno = GinPageGetSpecial(page)->rightLink;
        ginCommitPages(&set);
        for (BlockNumber root : trees)
            ginVacuumPostingTree(gvs, root);
    }
}

} // namespace

void ginVacuumLeaves(Relation index, AccessStrategy accessStrategy, IndexVacuumResult *stats,
                     IndexBulkDeleteCallback callback, void *callbackState, double *removed, double *remaining)
{
    GinVacuumContext gvs{index, stats, callback, callbackState, accessStrategy, 0, 0};
    vacuum_entry_leaves(&gvs);
    *removed = gvs.removed;
    *remaining = gvs.remaining;
}

namespace {

/* The index's length, read under the extension lock, so that a page being added is counted once it is there. */
BlockNumber index_length(Relation index)
{
    bool needLock = !index_relation_is_local(index);
    if (needLock)
        LockRelationForExtension(index, ExclusiveLock);
    BlockNumber npages = RelationGetNumberOfBlocks(index);
    if (needLock)
        UnlockRelationForExtension(index, ExclusiveLock);
    return npages;
}

} // namespace

void ginVacuumCleanupPages(GinState *state, AccessStrategy accessStrategy, IndexVacuumResult *stats)
{
    Relation index = state->index;
    BlockNumber npages = index_length(index);
    BlockNumber nfree = 0;
    GinIndexCounts counts{};
    /* One pass, at the vacuum's pace and through its ring, both frees pages and counts them. */
    for (BlockNumber blk = GIN_ROOT_BLKNO; blk < npages; blk++) {
        vacuum_delay_point();
        Buffer buf = ReadBufferExtended(index, MAIN_FORKNUM, blk, READ_NORMAL, accessStrategy);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        /*
         * A page never initialised (an extension a crash cut short, or one
         * whose first change never reached the disk) is free space as much
         * as a deleted one: recorded, so that GinNewBuffer hands it out.
         */
        if (PageIsNew(page) || GinPageIsDeleted(page)) {
            RecordFreeIndexPage(index, blk);
            nfree++;
        }
        ginCountPage(page, &counts);
        UnlockReleaseBuffer(buf);
    }
    if (gin_test_hook != nullptr)
        gin_test_hook(GinTestPoint::CleanupPagesCounted, index, npages, nullptr);
    counts.totalPageCount = npages;
    ginUpdateStats(index, &counts);
    IndexFreeSpaceMapVacuum(index);
    /* Read again: the index may have grown while it was walked, and the result reports its length now. */
    stats->num_pages = index_length(index);
    stats->pages_free = nfree;
}

Datum ginbulkdelete(QX_FUNCTION_ARGS)
{
    auto info = reinterpret_cast<IndexVacuumParams *>(QX_GETARG_POINTER(0));
    auto stats = reinterpret_cast<IndexVacuumResult *>(QX_GETARG_POINTER(1));
    auto callback = reinterpret_cast<IndexBulkDeleteCallback>(QX_GETARG_POINTER(2));
    void *callback_state = QX_GETARG_POINTER(3);
    Relation index = info->index;

    bool first = stats == nullptr;
    if (first)
        stats = palloc0_object<IndexVacuumResult>();
    MemoryContext cxt = ginTempContext("Gin vacuum temporary context");
    MemoryContext old = MemoryContextSwitchTo(cxt);
    GinState state;
    initGinState(&state, index);
    /*
     * The pending rows go into the trees first, so that one pass over the
     * leaves sees every row; rows added later are live, and a later round
     * need not move them.
     */
    if (first)
        ginInsertCleanup(&state, true, stats);
    double removed, remaining;
    ginVacuumLeaves(index, info->strategy, stats, callback, callback_state, &removed, &remaining);
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
    stats->tuples_removed += removed;
    stats->num_index_tuples = remaining;
    stats->estimated_count = false;
    QX_RETURN_POINTER(stats);
}

Datum ginvacuumcleanup(QX_FUNCTION_ARGS)
{
    auto info = reinterpret_cast<IndexVacuumParams *>(QX_GETARG_POINTER(0));
    auto stats = reinterpret_cast<IndexVacuumResult *>(QX_GETARG_POINTER(1));
    Relation index = info->index;

    if (info->analyze_only) {
        /* Autovacuum analyzing a table still keeps its pending lists short. */
        if (IsAutoVacuumWorkerProcess()) {
            MemoryContext cxt = ginTempContext("Gin vacuum temporary context");
            MemoryContext old = MemoryContextSwitchTo(cxt);
            GinState state;
            initGinState(&state, index);
            ginInsertCleanup(&state, true, stats);
            MemoryContextSwitchTo(old);
            MemoryContextDelete(cxt);
        }
        QX_RETURN_POINTER(stats);
    }
    bool bulkDeleted = stats != nullptr;
    if (!bulkDeleted)
        stats = palloc0_object<IndexVacuumResult>();

    MemoryContext cxt = ginTempContext("Gin vacuum temporary context");
    MemoryContext old = MemoryContextSwitchTo(cxt);
    GinState state;
    initGinState(&state, index);
    /* A vacuum that deleted nothing did not call bulk delete: the pending rows move here. */
    if (!bulkDeleted)
        ginInsertCleanup(&state, true, stats);
    ginVacuumCleanupPages(&state, info->strategy, stats);
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
    stats->num_index_tuples = info->num_heap_tuples;
    stats->estimated_count = info->estimated_count;
    QX_RETURN_POINTER(stats);
}
