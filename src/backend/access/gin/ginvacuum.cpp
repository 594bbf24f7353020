/*
 * GIN vacuum: bulk delete removes the identifiers of dead rows from every
 * inline posting list and posting-tree leaf, page by page, each page change
 * applied and logged on its own as the page's new contents; a key whose rows
 * all died keeps its entry with no identifiers. It holds one entry leaf at a
 * time and lets it go before the leaf's posting trees, each vacuumed under
 * its root's cleanup lock. Cleanup records the statistics and the free pages.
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

struct VacuumState {
    Relation index;
    IndexVacuumResult *stats;
    IndexBulkDeleteCallback callback;
    void *callback_state;
    double removed;
    double remaining;
};

/* Keeps the identifiers the callback spares; returns the new count. */
uint32 filter_items(VacuumState *vs, ItemPointerData *items, uint32 n)
{
    uint32 out = 0;
    for (uint32 i = 0; i < n; i++) {
        if (vs->callback(&items[i], vs->callback_state))
            vs->removed += 1;
        else
            items[out++] = items[i];
    }
    vs->remaining += out;
    return out;
}

/*
 * Filters the leaves of a posting tree, one at a time, and deletes the
 * emptied ones and the internal pages they empty, all under the root's cleanup lock: it waits until no other
 * backend has the root pinned, and insertions keep it pinned from their
 * descent to their last placement, so none is under way in the tree and no
 * scan enters it meanwhile. Scans already standing on a leaf go on through
 * the right links.
 */
void vacuum_posting_tree(VacuumState *vs, BlockNumber root)
{
    Buffer rootBuf = ReadBuffer(vs->index, root);
    LockBufferForCleanup(rootBuf);
    BlockNumber blkno = ginPostingLeftmostLeaf(vs->index, rootBuf);
    bool emptyLeaf = false;
    while (blkno != InvalidBlockNumber) {
        vacuum_delay_point();
        GinPageSet set;
        ginPageSetInit(&set, vs->index, true);
        Page page = blkno == root ? ginPageAdopt(&set, rootBuf) : ginPageGet(&set, blkno);
        GinPageSpecial *sp = GinPageGetSpecial(page);
        auto *items = reinterpret_cast<ItemPointerData *>(GinDataPageItems(page));
        uint32 n = sp->itemCount;
        uint32 kept = filter_items(vs, items, n);
        emptyLeaf |= kept == 0 && blkno != root;
        if (kept != n) {
            sp->itemCount = uint16(kept);
            GinDataPageSetLower(page);
            ginPageDirty(&set, blkno);
            GinVacuumPageRecord rec{vs->index->rd_node, blkno, uint16(kept), 0};
            std::vector<char> data(TYPEALIGN(8, kept * sizeof(ItemPointerData)), 0);
            /* A leaf emptied by the vacuum logs no identifiers, and an empty vector has no buffer to copy into. */
            if (kept > 0)
                memcpy(data.data(), items, kept * sizeof(ItemPointerData));
            ginPageSetRecord(&set, GIN_WAL_VACUUM_PAGE, &rec, sizeof(rec), blkno, data.data(), data.size(), false);
        }
        blkno = sp->rightLink;
        ginCommitPages(&set);
    }
    if (emptyLeaf) {
        vacuum_delay_point();
        ginPostingDeleteEmptyPages(vs->index, rootBuf, vs->stats);
    }
    UnlockReleaseBuffer(rootBuf);
}

void vacuum_entry_leaves(VacuumState *vs)
{
    BlockNumber blkno = ginEntryLeftmostLeaf(vs->index);
    while (blkno != InvalidBlockNumber) {
        vacuum_delay_point();
        std::vector<BlockNumber> trees;
        GinPageSet set;
        ginPageSetInit(&set, vs->index, true);
        Page page = ginPageGet(&set, blkno);
        /* Only the root stops being a leaf, when it splits before it is locked: look again. */
        if (!GinPageIsLeaf(page)) {
            ginReleasePages(&set);
            blkno = ginEntryLeftmostLeaf(vs->index);
            continue;
        }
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
                trees.push_back(GinGetPostingTree(copy));
            } else {
                uint32 n = GinGetNPosting(copy);
                uint32 kept = filter_items(vs, GinGetPosting(copy), n);
                if (kept != n) {
                    changed = true;
                    copy->t_tid.ip_posid = uint16(kept);
                    Size newsize = TYPEALIGN(8, GinGetDownlink(copy) + kept * sizeof(ItemPointerData));
                    copy->t_info = uint16((copy->t_info & ~INDEX_SIZE_MASK) | newsize);
                    size = newsize;
                }
            }
            if (PageAddItem(fresh, copy, size, InvalidOffsetNumber, false, false) == InvalidOffsetNumber)
                elog(ERROR, "failed to add item to GIN index page");
            pfree(copy);
        }
        if (changed) {
            memcpy(page, fresh, BLCKSZ);
            ginPageDirty(&set, blkno);
            std::vector<char> data;
            for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off = OffsetNumber(off + 1)) {
                auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
                size_t at = data.size();
                data.resize(at + TYPEALIGN(8, IndexTupleSize(itup)), 0);
                memcpy(data.data() + at, itup, IndexTupleSize(itup));
            }
            GinVacuumPageRecord rec{vs->index->rd_node, blkno, uint16(maxoff), 0};
            ginPageSetRecord(&set, GIN_WAL_VACUUM_PAGE, &rec, sizeof(rec), blkno, data.data(), data.size());
        }
        pfree(fresh);
        blkno = GinPageGetSpecial(page)->rightLink;
        ginCommitPages(&set);
        for (BlockNumber root : trees)
            vacuum_posting_tree(vs, root);
    }
}

} // namespace

void ginVacuumLeaves(Relation index, IndexVacuumResult *stats, IndexBulkDeleteCallback callback, void *callbackState,
                     double *removed, double *remaining)
{
    VacuumState vs{index, stats, callback, callbackState, 0, 0};
    vacuum_entry_leaves(&vs);
    *removed = vs.removed;
    *remaining = vs.remaining;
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
    ginVacuumLeaves(index, stats, callback, callback_state, &removed, &remaining);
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
    /* Read under the extension lock, so that a page being added is counted once it is there. */
    bool needLock = !index_relation_is_local(index);
    if (needLock)
        LockRelationForExtension(index, ExclusiveLock);
    BlockNumber npages = RelationGetNumberOfBlocks(index);
    if (needLock)
        UnlockRelationForExtension(index, ExclusiveLock);
    BlockNumber nfree = 0;
    for (BlockNumber blk = GIN_ROOT_BLKNO + 1; blk < npages; blk++) {
        vacuum_delay_point();
        Buffer buf = ReadBuffer(index, blk);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        if (PageIsNew(page) || GinPageIsDeleted(page)) {
            RecordFreeIndexPage(index, blk);
            nfree++;
        }
        UnlockReleaseBuffer(buf);
    }
    ginRecountStats(&state);
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
    IndexFreeSpaceMapVacuum(index);

    stats->num_pages = npages;
    stats->pages_free = nfree;
    stats->num_index_tuples = info->num_heap_tuples;
    stats->estimated_count = info->estimated_count;
    QX_RETURN_POINTER(stats);
}
