/*
 * The B-tree access method's entry points, reached through the function
 * manager from the generic index interface: build, insertion, scans with
 * mark and restore, bulk deletion and cleanup, and options. Also VACUUM's
 * physical-order pass over the index.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam_xlog.h"
#include "access/nbtree.h"
#include "access/reloptions.h"
#include "access/xlog.h"
#include "catalog/index.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/tidbitmap.h"
#include "storage/indexfsm.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <cstring>

namespace {

/* What the build callback fills while the heap is scanned. */
struct BTBuildState {
    bool isUnique;
    bool haveDead;
    Relation heapRel;
    BTSpool *spool;
    BTSpool *spool2; /* dead rows of a unique index; they must not conflict */
    double indtuples;
};

void btbuildCallback(Relation index, HeapTupleData *htup, Datum *values, bool *isnull, bool tupleIsAlive,
                     void *state)
{
    BTBuildState *buildstate = static_cast<BTBuildState *>(state);
    IndexTuple itup = index_form_tuple(RelationGetDescr(index), values, isnull);
    itup->t_tid = htup->t_self;

    if (tupleIsAlive || buildstate->spool2 == nullptr) {
        _bt_spool(itup, buildstate->spool);
    } else {
        buildstate->haveDead = true;
        _bt_spool(itup, buildstate->spool2);
    }
    buildstate->indtuples += 1;
    pfree(itup);
}

} // namespace

Datum btbuild(QX_FUNCTION_ARGS)
{
    Relation heap = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    Relation index = reinterpret_cast<Relation>(QX_GETARG_POINTER(1));
    IndexInfo *indexInfo = reinterpret_cast<IndexInfo *>(QX_GETARG_POINTER(2));

    /* The build writes the file from block 0: anything there would be overwritten or left behind. */
    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

    BTBuildState buildstate;
    buildstate.isUnique = indexInfo->ii_Unique;
    buildstate.haveDead = false;
    buildstate.heapRel = heap;
    buildstate.spool = _bt_spoolinit(index, indexInfo->ii_Unique, false);
    buildstate.spool2 = indexInfo->ii_Unique ? _bt_spoolinit(index, false, true) : nullptr;
    buildstate.indtuples = 0;

    double reltuples = IndexBuildHeapScan(heap, index, indexInfo, true, btbuildCallback, &buildstate);

    if (buildstate.spool2 != nullptr && !buildstate.haveDead) {
        _bt_spooldestroy(buildstate.spool2);
        buildstate.spool2 = nullptr;
    }

    _bt_leafbuild(buildstate.spool, buildstate.spool2);
    _bt_spooldestroy(buildstate.spool);
    if (buildstate.spool2 != nullptr)
        _bt_spooldestroy(buildstate.spool2);

    IndexBuildCounts *result = static_cast<IndexBuildCounts *>(palloc(sizeof(IndexBuildCounts)));
    result->heap_tuples = reltuples;
    result->index_tuples = buildstate.indtuples;
    QX_RETURN_POINTER(result);
}

Datum btbuildempty(QX_FUNCTION_ARGS)
{
    Relation index = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));

    Page metapage = static_cast<Page>(palloc(BLCKSZ));
    _bt_initmetapage(metapage, P_NONE, 0);

    /* The init fork bypasses the buffer pool; its forced write below makes the fsync request needless. */
    RelationOpenSmgr(index);
    smgrwrite(index->rd_smgr, INIT_FORKNUM, BTREE_METAPAGE, metapage, true);
    if (wal_level >= WAL_LEVEL_ARCHIVE)
        log_newpage(&index->rd_node, INIT_FORKNUM, BTREE_METAPAGE, metapage);
    smgrimmedsync(index->rd_smgr, INIT_FORKNUM);

    pfree(metapage);
    QX_RETURN_VOID();
}

Datum btoptions(QX_FUNCTION_ARGS)
{
    Datum reloptions = QX_GETARG_DATUM(0);
    bool validate = QX_GETARG_BOOL(1);
    /* An index without options has no array: the parser would only fill in defaults. */
    if (DatumGetPointer(reloptions) == nullptr)
        QX_RETURN_NULL();
    bytea *result = default_reloptions(reloptions, validate, RELOPT_KIND_BTREE);
    if (result != nullptr)
        QX_RETURN_POINTER(result);
    QX_RETURN_NULL();
}

Datum btcanreturn(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    /* Every entry holds the indexed values themselves. */
    QX_RETURN_BOOL(true);
}

namespace {

/* One bulk-delete or cleanup pass. */
struct BTVacState {
    IndexVacuumParams *info;
    IndexVacuumResult *stats;
    IndexBulkDeleteCallback callback;
    void *callback_state;
    BTCycleId cycleid;
    BlockNumber lastBlockVacuumed; /* highest block with a vacuum record of this pass */
    BlockNumber totFreePages;
    MemoryContext pagedelcontext;
};

/* Deletes the empty or half-dead page in buf (released) in the reset deletion context. */
void delete_page(BTVacState *vstate, Relation rel, Buffer buf)
{
    MemoryContextReset(vstate->pagedelcontext);
    MemoryContext oldcontext = MemoryContextSwitchTo(vstate->pagedelcontext);
    int ndel = _bt_pagedel(rel, buf, nullptr);
    /* Parents deleted with it are counted when the scan reaches them. */
    if (ndel)
        vstate->stats->pages_deleted++;
    MemoryContextSwitchTo(oldcontext);
}

void btvacuumpage(BTVacState *vstate, BlockNumber blkno, BlockNumber orig_blkno)
{
    IndexVacuumParams *info = vstate->info;
    IndexVacuumResult *stats = vstate->stats;
    Relation rel = info->index;

    for (;;) {
    BlockNumber recurse_to = P_NONE;

    vacuum_delay_point();

    /* Not _bt_getbuf: a page zeroed by a crash must be recycled here, not refused. */
    Buffer buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, READ_NORMAL, info->strategy);
    LockBuffer(buf, BT_READ);
    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    if (!PageIsNew(page))
        _bt_checkpage(rel, buf);

    /* Following a split: only a live leaf split off during this pass needs a visit. */
    if (blkno != orig_blkno) {
        if (_bt_page_recyclable(page) || P_IGNORE(opaque) || !P_ISLEAF(opaque) ||
            opaque->btpo_cycleid != vstate->cycleid) {
            _bt_relbuf(rel, buf);
            return;
        }
    }

    bool delete_now = false;
    if (_bt_page_recyclable(page)) {
        RecordFreeIndexPage(rel, blkno);
        vstate->totFreePages++;
        stats->pages_deleted++;
    } else if (P_ISDELETED(opaque)) {
        stats->pages_deleted++;
    } else if (P_ISHALFDEAD(opaque)) {
        delete_now = true;
    } else if (P_ISLEAF(opaque)) {
        /* A scan keeps a pin on the leaf it returns entries from: wait until none does. */
        LockBuffer(buf, CONTENT_UNLOCK);
        LockBufferForCleanup(buf);

        /* A split of this pass moved entries into a block the scan already passed. */
        if (vstate->cycleid != 0 && opaque->btpo_cycleid == vstate->cycleid &&
            !(opaque->btpo_flags & BTP_SPLIT_END) && !P_RIGHTMOST(opaque) && opaque->btpo_next < orig_blkno)
            recurse_to = opaque->btpo_next;

        OffsetNumber deletable[MaxOffsetNumber];
        int ndeletable = 0;
        OffsetNumber minoff = P_FIRSTDATAKEY(opaque);
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        if (vstate->callback != nullptr) {
            for (OffsetNumber offnum = minoff; offnum <= maxoff; offnum++) {
                IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
                if (vstate->callback(&itup->t_tid, vstate->callback_state))
                    deletable[ndeletable++] = offnum;
            }
        }

        if (ndeletable > 0) {
            _bt_delitems_vacuum(rel, buf, deletable, ndeletable, vstate->lastBlockVacuumed);
            if (blkno > vstate->lastBlockVacuumed)
                vstate->lastBlockVacuumed = blkno;
            stats->tuples_removed += ndeletable;
            maxoff = PageGetMaxOffsetNumber(page);
        } else if (vstate->cycleid != 0 && opaque->btpo_cycleid == vstate->cycleid) {
            /* Clearing our own id is only a hint that saves a later pass a visit. */
            opaque->btpo_cycleid = 0;
            SetBufferCommitInfoNeedsSave(buf);
        }

        if (minoff > maxoff) {
            /* An empty page reached through a split is deleted when the scan reaches its block. */
            delete_now = (blkno == orig_blkno);
        } else {
            stats->num_index_tuples += maxoff - minoff + 1;
        }
    }

    if (delete_now)
        delete_page(vstate, rel, buf);
    else
        _bt_relbuf(rel, buf);

    if (recurse_to == P_NONE)
        return;
    blkno = recurse_to;
    }
}

void btvacuumscan(IndexVacuumParams *info, IndexVacuumResult *stats, IndexBulkDeleteCallback callback,
                  void *callback_state, BTCycleId cycleid)
{
    Relation rel = info->index;

    /* Counted afresh on every pass. */
    stats->estimated_count = false;
    stats->num_index_tuples = 0;
    stats->pages_deleted = 0;

    BTVacState vstate;
    vstate.info = info;
    vstate.stats = stats;
    vstate.callback = callback;
    vstate.callback_state = callback_state;
    vstate.cycleid = cycleid;
    vstate.lastBlockVacuumed = BTREE_METAPAGE;
    vstate.totFreePages = 0;
    vstate.pagedelcontext = AllocSetContextCreate(CurrentMemoryContext, "_bt_pagedel", 0, 8192, 8388608);

    bool needLock = !_bt_relation_is_local(rel);
    BlockNumber blkno = BTREE_METAPAGE + 1;
    BlockNumber num_pages;
    for (;;) {
        /* Pages added meanwhile hold entries moved by splits; they are visited on the next round. */
        if (needLock)
            LockRelationForExtension(rel, ExclusiveLock);
        num_pages = RelationGetNumberOfBlocks(rel);
        if (needLock)
            UnlockRelationForExtension(rel, ExclusiveLock);
        if (blkno >= num_pages)
            break;
        for (; blkno < num_pages; blkno++)
            btvacuumpage(&vstate, blkno, blkno);
    }

    /*
     * A standby replaying the vacuum records takes cleanup locks on the
     * blocks between them; a last, empty record covers the blocks after the
     * last one that had entries removed.
     */
    if (wal_level >= WAL_LEVEL_HOT_STANDBY && num_pages > 1 && vstate.lastBlockVacuumed < num_pages - 1) {
        Buffer buf = ReadBufferExtended(rel, MAIN_FORKNUM, num_pages - 1, READ_NORMAL, info->strategy);
        LockBufferForCleanup(buf);
        _bt_delitems_vacuum(rel, buf, nullptr, 0, vstate.lastBlockVacuumed);
        _bt_relbuf(rel, buf);
    }

    MemoryContextDelete(vstate.pagedelcontext);

    stats->num_pages = num_pages;
    stats->pages_free = vstate.totFreePages;
}

} // namespace

Datum btbulkdelete(QX_FUNCTION_ARGS)
{
    IndexVacuumParams *info = reinterpret_cast<IndexVacuumParams *>(QX_GETARG_POINTER(0));
    IndexVacuumResult *volatile stats = reinterpret_cast<IndexVacuumResult *>(QX_GETARG_POINTER(1));
    IndexBulkDeleteCallback callback = reinterpret_cast<IndexBulkDeleteCallback>(QX_GETARG_POINTER(2));
    void *callback_state = QX_GETARG_POINTER(3);
    Relation rel = info->index;

    if (stats == nullptr)
        stats = static_cast<IndexVacuumResult *>(palloc0(sizeof(IndexVacuumResult)));

    /* The cycle's entry must go however this ends: on error, and on a process exit during the pass. */
    on_shmem_exit(_bt_end_vacuum_callback, PointerGetDatum(rel));
    QX_TRY();
    {
        BTCycleId cycleid = _bt_start_vacuum(rel);
        btvacuumscan(info, stats, callback, callback_state, cycleid);
    }
    QX_CATCH();
    {
        cancel_shmem_exit(_bt_end_vacuum_callback, PointerGetDatum(rel));
        _bt_end_vacuum_callback(0, PointerGetDatum(rel));
        QX_RE_THROW();
    }
    QX_END_TRY();
    cancel_shmem_exit(_bt_end_vacuum_callback, PointerGetDatum(rel));
    _bt_end_vacuum(rel);

    QX_RETURN_POINTER(stats);
}

Datum btvacuumcleanup(QX_FUNCTION_ARGS)
{
    IndexVacuumParams *info = reinterpret_cast<IndexVacuumParams *>(QX_GETARG_POINTER(0));
    IndexVacuumResult *stats = reinterpret_cast<IndexVacuumResult *>(QX_GETARG_POINTER(1));

    if (info->analyze_only)
        QX_RETURN_POINTER(stats);

    /* No bulk delete ran in this VACUUM: one pass without a callback recycles pages and counts entries. */
    if (stats == nullptr) {
        stats = static_cast<IndexVacuumResult *>(palloc0(sizeof(IndexVacuumResult)));
        btvacuumscan(info, stats, nullptr, nullptr, 0);
    }

    IndexFreeSpaceMapVacuum(info->index);

    /* Entries of rows being inserted concurrently may be counted; the exact heap count bounds them. */
    if (!info->estimated_count && stats->num_index_tuples > info->num_heap_tuples)
        stats->num_index_tuples = info->num_heap_tuples;

    QX_RETURN_POINTER(stats);
}

Datum btbeginscan(QX_FUNCTION_ARGS)
{
    Relation rel = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    int keysz = QX_GETARG_INT32(1);
    int norderbys = QX_GETARG_INT32(2);

    IndexScanDesc scan = RelationGetIndexScan(rel, keysz, norderbys);

    /* One block: the two positions carry their item arrays inline. */
    BTScanOpaque so = static_cast<BTScanOpaque>(palloc(sizeof(BTreeScanState)));
    so->current_pos.buffer = so->marked_pos.buffer = InvalidBuffer;
    so->current_pos.next_tuple_offset = so->marked_pos.next_tuple_offset = 0;
    so->keys_satisfiable = true;
    so->prep_key_count = 0;
    so->prep_keys = scan->key_count > 0 ? static_cast<ScanKey>(palloc(scan->key_count * sizeof(ScanKeyData)))
                                        : nullptr;
    so->array_key_copy = nullptr;
    so->array_key_count = 0;
    so->array_keys = nullptr;
    so->array_context = nullptr;
    so->killed_items = nullptr;
    so->killed_count = 0;
    so->current_tuples = so->marked_tuples = nullptr;
    so->mark_item_index = -1;

    scan->am_state = so;
    scan->index_tuple_desc = RelationGetDescr(rel);
    QX_RETURN_POINTER(scan);
}

namespace {

/* Applies the current page's kill reports (with no page lock held) and drops its pin. */
void drop_current_position(IndexScanDesc scan, BTScanOpaque so)
{
    if (BTScanPosIsValid(so->current_pos)) {
        if (so->killed_count > 0)
            _bt_killitems(scan, false);
        ReleaseBuffer(so->current_pos.buffer);
        so->current_pos.buffer = InvalidBuffer;
    }
}

void drop_positions(IndexScanDesc scan, BTScanOpaque so)
{
    drop_current_position(scan, so);
    if (BTScanPosIsValid(so->marked_pos)) {
        ReleaseBuffer(so->marked_pos.buffer);
        so->marked_pos.buffer = InvalidBuffer;
    }
    so->mark_item_index = -1;
}

/* Room for the kill reports of one page; reports past it are dropped (a kill is only a hint). */
void remember_killed_item(BTScanOpaque so)
{
    if (so->killed_items == nullptr)
        so->killed_items = static_cast<int *>(palloc(MaxIndexTuplesPerPage * sizeof(int)));
    if (so->killed_count < MaxIndexTuplesPerPage)
        so->killed_items[so->killed_count++] = so->current_pos.item_index;
}

} // namespace

Datum btrescan(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    ScanKey scankey = reinterpret_cast<ScanKey>(QX_GETARG_POINTER(1));
    BTScanOpaque so = static_cast<BTScanOpaque>(scan->am_state);

    drop_positions(scan, so);

    /* Index-only scans copy the matches out of the page: current half and marked half. */
    if (scan->want_index_tuple && so->current_tuples == nullptr) {
        so->current_tuples = static_cast<char *>(palloc(BLCKSZ * 2));
        so->marked_tuples = so->current_tuples + BLCKSZ;
    }

    if (scankey != nullptr && scan->key_count > 0)
        memmove(scan->keys, scankey, scan->key_count * sizeof(ScanKeyData));
    /* The keys are preprocessed at the first fetch. */
    so->prep_key_count = 0;
    _bt_preprocess_array_keys(scan);
    QX_RETURN_VOID();
}

Datum btgettuple(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    ScanDirectionKind dir = ScanDirectionKind(QX_GETARG_INT32(1));
    BTScanOpaque so = static_cast<BTScanOpaque>(scan->am_state);

    /* B-tree results satisfy the keys exactly. */
    scan->recheck = false;

    if (so->array_key_count != 0 && !BTScanPosIsValid(so->current_pos)) {
        /* Some array key can never match: the scan is empty. */
        if (so->array_key_count < 0)
            QX_RETURN_BOOL(false);
        _bt_start_array_keys(scan, dir);
    }

    bool res;
    for (;;) {
        if (!BTScanPosIsValid(so->current_pos)) {
            res = _bt_first(scan, dir);
        } else {
            if (scan->kill_prior)
                remember_killed_item(so);
            res = _bt_next(scan, dir);
        }
        if (res)
            break;
        if (so->array_key_count == 0 || !_bt_advance_array_keys(scan, dir))
            break;
    }
    QX_RETURN_BOOL(res);
}

Datum btgetbitmap(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    TIDBitmap *tbm = reinterpret_cast<TIDBitmap *>(QX_GETARG_POINTER(1));
    BTScanOpaque so = static_cast<BTScanOpaque>(scan->am_state);
    int64 ntids = 0;

    if (so->array_key_count != 0) {
        if (so->array_key_count < 0)
            QX_RETURN_INT64(0);
        _bt_start_array_keys(scan, ScanDirectionKind::Forward);
    }

    do {
        if (_bt_first(scan, ScanDirectionKind::Forward)) {
            tbm_add_tuples(tbm, &scan->heap_tuple.t_self, 1, false);
            ntids++;
            for (;;) {
                /* The rest of the page's matches are read straight from the position. */
                if (++so->current_pos.item_index > so->current_pos.last_item) {
                    if (!_bt_next(scan, ScanDirectionKind::Forward))
                        break;
                }
                tbm_add_tuples(tbm, &so->current_pos.items[so->current_pos.item_index].heapTid, 1, false);
                ntids++;
            }
        }
    } while (so->array_key_count > 0 && _bt_advance_array_keys(scan, ScanDirectionKind::Forward));

    QX_RETURN_INT64(ntids);
}

Datum btendscan(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    BTScanOpaque so = static_cast<BTScanOpaque>(scan->am_state);

    drop_positions(scan, so);
    if (so->prep_keys != nullptr)
        pfree(so->prep_keys);
    /* The array context holds array_key_copy and array_keys. */
    if (so->array_context != nullptr)
        MemoryContextDelete(so->array_context);
    if (so->killed_items != nullptr)
        pfree(so->killed_items);
    /* One allocation for both halves of the workspace. */
    if (so->current_tuples != nullptr)
        pfree(so->current_tuples);
    pfree(so);
    QX_RETURN_VOID();
}

Datum btmarkpos(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    BTScanOpaque so = static_cast<BTScanOpaque>(scan->am_state);

    if (BTScanPosIsValid(so->marked_pos)) {
        ReleaseBuffer(so->marked_pos.buffer);
        so->marked_pos.buffer = InvalidBuffer;
    }
    /* A mark on the current page is only an index; stepping off the page turns it into a position. */
    so->mark_item_index = BTScanPosIsValid(so->current_pos) ? so->current_pos.item_index : -1;
    QX_RETURN_VOID();
}

Datum btrestrpos(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    BTScanOpaque so = static_cast<BTScanOpaque>(scan->am_state);

    if (so->mark_item_index >= 0) {
        so->current_pos.item_index = so->mark_item_index;
        QX_RETURN_VOID();
    }

    if (BTScanPosIsValid(so->current_pos)) {
        /* Kill reports are applied only when leaving the page for another. */
        if (so->killed_count > 0 && so->current_pos.buffer != so->marked_pos.buffer)
            _bt_killitems(scan, false);
        ReleaseBuffer(so->current_pos.buffer);
        so->current_pos.buffer = InvalidBuffer;
    }
    if (BTScanPosIsValid(so->marked_pos)) {
        IncrBufferRefCount(so->marked_pos.buffer);
        memcpy(&so->current_pos, &so->marked_pos,
               offsetof(BTreeScanPos, items) + (so->marked_pos.last_item + 1) * sizeof(BTreeScanItem));
        if (so->current_tuples != nullptr)
            memcpy(so->current_tuples, so->marked_tuples, so->marked_pos.next_tuple_offset);
    }
    QX_RETURN_VOID();
}
