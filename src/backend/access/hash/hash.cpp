/*
 * The hash index access method's entry points, and the replay entry points
 * of its resource manager (hash indexes write no WAL records).
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/relscan.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "catalog/index.h"
#include "commands/vacuum.h"
#include "optimizer/plancat.h"
#include "storage/bufmgr.h"
#include "utils/tuplesort.h"

namespace {

// Carries the state of one index build from hashbuild to hashbuildCallback, which the heap scan
// calls back with a pointer to it. A null spool means entries go straight into the index. The
// count covers entries stored or spooled, so rows skipped for nulls are missing from it.
struct HashBuildState {
    TuplesortState *spool; /* entries sorted by bucket before insertion, or null */
    double indtuples;
};

// Turns one heap row into an index entry and either spools it or inserts it at once, as hashbuild
// decided. The entry is freed here on every path.
void hashbuildCallback(Relation index, HeapTuple htup, Datum *values, bool *isnull, bool, void *state)
{
    auto buildstate = static_cast<HashBuildState *>(state);
    IndexTuple itup = _hash_form_tuple(index, values, isnull);
    itup->t_tid = htup->t_self;
    /* Nulls are not indexed. */
    if (IndexTupleHasNulls(itup)) {
        pfree(itup);
        return;
    }
    if (buildstate->spool != nullptr)
        tuplesort_putindextuple(buildstate->spool, itup);
    else
        _hash_doinsert(index, itup);
    buildstate->indtuples += 1;
    pfree(itup);
}

} // namespace

Datum hashbuild(QX_FUNCTION_ARGS)
{
    auto heap = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    auto index = reinterpret_cast<Relation>(QX_GETARG_POINTER(1));
    auto indexInfo = reinterpret_cast<IndexInfo *>(QX_GETARG_POINTER(2));

    // Building starts by writing the metapage and the first buckets, so the relation must not have
    // a single block yet.
    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

    BlockNumber relpages;
    double reltuples;
    double allvisfrac;
    // Only reltuples is used from these estimates. It sizes the initial set of buckets and is
    // later overwritten by the count the heap scan returns.
    estimate_rel_size(heap, nullptr, &relpages, &reltuples, &allvisfrac);
    uint32 num_buckets = _hash_metapinit(index, reltuples, MAIN_FORKNUM);

    /*
     * An index too large for the buffer pool is filled in bucket order, so
     * that each bucket's pages are read in once rather than at random.
     */
    HashBuildState buildstate{nullptr, 0};
    if (num_buckets >= uint32(NBuffers)) {
        // The mask keeps as many low bits of the hash code as are needed to number the buckets.
        // With 8 buckets and a logarithm of 3 it is 7, so hash code 29 falls to 5.
        uint32 hash_mask = (uint32(1) << _hash_log2(num_buckets)) - 1;
        buildstate.spool = tuplesort_begin_index_hash(index, hash_mask, maintenance_work_mem, false);
    }

    reltuples = IndexBuildHeapScan(heap, index, indexInfo, true, hashbuildCallback, &buildstate);

    // With a spool the heap scan has inserted nothing so far. The entries reach the index only in
    // this loop, in sorted order, and a null tuple ends it.
    if (buildstate.spool != nullptr) {
        tuplesort_performsort(buildstate.spool);
        bool should_free;
        while (IndexTuple itup = tuplesort_getindextuple(buildstate.spool, true, &should_free)) {
            _hash_doinsert(index, itup);
            // The sort reports for each tuple whether the caller owns it. Freeing one without that
            // flag would release memory the sort still manages.
            if (should_free)
                pfree(itup);
        }
        tuplesort_end(buildstate.spool);
    }

    /* Nothing of a hash index is logged: say what that means for this one. */
    if (RelationNeedsWAL(index))
        ereport(WARNING, (errmsg("hash index \"%s\" is not WAL-logged: after a crash, on a standby or after a "
                                 "restore it is refused until it is rebuilt",
                                 RelationGetRelationName(index)),
                          errhint("Rebuild it with REINDEX when it is refused.")));

    // The two counts differ by the number of rows left out because of nulls.
    IndexBuildCounts *result = palloc_object<IndexBuildCounts>();
    result->heap_tuples = reltuples;
    result->index_tuples = buildstate.indtuples;
    QX_RETURN_POINTER(result);
}

// Writes an empty index into the init fork instead of the main fork, sized for zero tuples.
Datum hashbuildempty(QX_FUNCTION_ARGS)
{
    auto index = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    _hash_metapinit(index, 0, INIT_FORKNUM);
    QX_RETURN_VOID();
}

Datum hashinsert(QX_FUNCTION_ARGS)
{
    auto rel = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    auto values = reinterpret_cast<Datum *>(QX_GETARG_POINTER(1));
    auto isnull = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    auto ht_ctid = reinterpret_cast<ItemPointer>(QX_GETARG_POINTER(3));

    IndexTuple itup = _hash_form_tuple(rel, values, isnull);
    itup->t_tid = *ht_ctid;
    /* Nulls are not indexed. */
    if (!IndexTupleHasNulls(itup))
        _hash_doinsert(rel, itup);
    pfree(itup);
    // The result is false for a stored entry and for a skipped null alike, so it says nothing
    // about whether an entry was added.
    QX_RETURN_BOOL(false);
}

namespace {

/* Drops the current page's pin and the bucket lock, and forgets the position. */
void release_scan_position(IndexScanHandle *scan)
{
    auto so = static_cast<HashScanOpaque>(scan->am_state);
    Relation rel = scan->index_relation;
    if (BufferIsValid(so->hashso_curbuf))
        _hash_dropbuf(rel, so->hashso_curbuf);
    so->hashso_curbuf = InvalidBuffer;
    // Zero stands for no bucket lock held. It cannot be mistaken for a bucket, because
    // _hash_doinsert uses lock number 0 as the split lock. Resetting the fields as well makes a
    // second call do nothing, which happens when hashendscan follows hashrescan.
    if (so->hashso_bucket_blkno != 0)
        _hash_droplock(rel, so->hashso_bucket_blkno, HASH_SHARE);
    so->hashso_bucket_blkno = 0;
    ItemPointerSetInvalid(&so->hashso_curpos);
    ItemPointerSetInvalid(&so->hashso_heappos);
}

// Tells whether the entry at the current position carries the dead mark that hashgettuple sets.
// The position and its buffer must be valid, so callers ask only after _hash_first or _hash_next
// has returned true.
bool current_is_dead(HashScanOpaque so)
{
    Page page = BufferGetPage(so->hashso_curbuf);
    return ItemIdIsDead(PageGetItemId(page, ItemPointerGetOffsetNumber(&so->hashso_curpos)));
}

} // namespace

// Sets up a scan without a position: no buffer is pinned and no bucket lock is recorded until the
// first fetch. The registration made here is undone by _hash_dropscan in hashendscan.
Datum hashbeginscan(QX_FUNCTION_ARGS)
{
    auto rel = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    int nkeys = QX_GETARG_INT32(1);
    int norderbys = QX_GETARG_INT32(2);

    IndexScanHandle *scan = RelationGetIndexScan(rel, nkeys, norderbys);
    HashScanOpaque so = palloc0_object<HashScanState>();
    so->hashso_bucket_valid = false;
    so->hashso_bucket_blkno = 0;
    so->hashso_curbuf = InvalidBuffer;
    ItemPointerSetInvalid(&so->hashso_curpos);
    ItemPointerSetInvalid(&so->hashso_heappos);
    scan->am_state = so;
    _hash_regscan(scan);
    QX_RETURN_POINTER(scan);
}

// Gives up the old position and takes new keys if there are some. With a null key array the old
// keys stay, and so does the bucket worked out from them; new keys may hash elsewhere, so they
// invalidate it.
Datum hashrescan(QX_FUNCTION_ARGS)
{
    auto scan = reinterpret_cast<IndexScanHandle *>(QX_GETARG_POINTER(0));
    auto scankey = reinterpret_cast<ScanKey>(QX_GETARG_POINTER(1));
    auto so = static_cast<HashScanOpaque>(scan->am_state);

    release_scan_position(scan);
    if (scankey != nullptr && scan->key_count > 0) {
        memmove(scan->keys, scankey, size_t(scan->key_count) * sizeof(ScanKeyData));
        so->hashso_bucket_valid = false;
    }
    QX_RETURN_VOID();
}

Datum hashendscan(QX_FUNCTION_ARGS)
{
    auto scan = reinterpret_cast<IndexScanHandle *>(QX_GETARG_POINTER(0));
    _hash_dropscan(scan);
    // This reads am_state, so it has to come before the state is freed.
    release_scan_position(scan);
    pfree(scan->am_state);
    scan->am_state = nullptr;
    QX_RETURN_VOID();
}

// Returns one entry per call. Between calls the scan keeps its pin and its bucket lock but not the
// lock on the page, so each call locks the page again, finds its old entry, moves on and unlocks.
Datum hashgettuple(QX_FUNCTION_ARGS)
{
    auto scan = reinterpret_cast<IndexScanHandle *>(QX_GETARG_POINTER(0));
    auto dir = static_cast<ScanDirectionKind>(QX_GETARG_INT32(1));
    Relation rel = scan->index_relation;
    auto so = static_cast<HashScanOpaque>(scan->am_state);

    /* Only the hash code is stored: every row must be rechecked. */
    scan->recheck = true;

    if (BufferIsValid(so->hashso_curbuf))
        _hash_chgbufaccess(rel, so->hashso_curbuf, HASH_NOLOCK, HASH_READ);

    bool res;
    // A valid position means an earlier call returned an entry, so the scan continues from there.
    // Otherwise it starts with _hash_first.
    if (ItemPointerIsValid(&so->hashso_curpos)) {
        /*
         * Inserts may have shifted entries on the page while it was unlocked,
         * but none were removed (the bucket lock keeps splits and vacuum out):
         * our entry is at or after its old place.
         */
        Page page = BufferGetPage(so->hashso_curbuf);
        OffsetNumber maxoffnum = PageGetMaxOffsetNumber(page);
        OffsetNumber offnum = ItemPointerGetOffsetNumber(&so->hashso_curpos);
        // The heap pointer saved in hashso_heappos identifies the entry. If it was at offset 3 and
        // two entries were inserted before it, the search passes 3 and 4 and finds it at 5.
        for (; offnum <= maxoffnum; offnum = OffsetNumber(offnum + 1)) {
            auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
            if (ItemPointerEquals(&so->hashso_heappos, &itup->t_tid))
                break;
        }
        if (offnum > maxoffnum)
            elog(ERROR, "failed to re-find scan position within index \"%s\"", RelationGetRelationName(rel));
        // The new offset is stored before _hash_next moves on from the current position.
        ItemPointerSet(&so->hashso_curpos, ItemPointerGetBlockNumber(&so->hashso_curpos), offnum);

        if (scan->kill_prior) {
            /* A hint under the share lock, never logged. */
            ItemId lp = PageGetItemId(page, offnum);
            // Only the flag changes; offset and length are kept. The entry stays in its place,
            // which the search above relies on.
            ItemIdSet(lp, ItemIdGetOffset(lp), LP_DEAD, ItemIdGetLength(lp));
            SetBufferCommitInfoNeedsSave(so->hashso_curbuf);
        }
        res = _hash_next(scan, dir);
    } else {
        res = _hash_first(scan, dir);
    }

    if (scan->ignore_killed) {
        // The result is tested first, because at the end of the scan there may be no current entry
        // to look at.
        while (res && current_is_dead(so))
            res = _hash_next(scan, dir);
    }

    if (BufferIsValid(so->hashso_curbuf))
        _hash_chgbufaccess(rel, so->hashso_curbuf, HASH_READ, HASH_NOLOCK);

    // This is copied even when nothing was found, so the caller must go by the returned boolean
    // before using the row pointer.
    scan->heap_tuple.t_self = so->hashso_heappos;
    QX_RETURN_BOOL(res);
}

// Collects all matches in one call. The page is not unlocked between entries here, so the position
// needs no new search as in hashgettuple.
Datum hashgetbitmap(QX_FUNCTION_ARGS)
{
    auto scan = reinterpret_cast<IndexScanHandle *>(QX_GETARG_POINTER(0));
    auto tbm = reinterpret_cast<TIDBitmap *>(QX_GETARG_POINTER(1));
    auto so = static_cast<HashScanOpaque>(scan->am_state);

    int64 ntids = 0;
    bool res = _hash_first(scan, ScanDirectionKind::Forward);
    while (res) {
        bool add = !(scan->ignore_killed && current_is_dead(so));
        if (add) {
            // The last argument asks for a recheck of the row, since different values can share a
            // hash code.
            tbm_add_tuples(tbm, &so->hashso_heappos, 1, true);
            ntids++;
        }
        res = _hash_next(scan, ScanDirectionKind::Forward);
    }
    QX_RETURN_INT64(ntids);
}

Datum hashmarkpos(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    elog(ERROR, "hash does not support mark/restore");
    QX_RETURN_VOID();
}

Datum hashrestrpos(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    elog(ERROR, "hash does not support mark/restore");
    QX_RETURN_VOID();
}

// Deletes the entries the callback names, bucket by bucket, then corrects the tuple count on the
// metapage. It works from a private copy of the metapage, so that page is not locked during the
// long walk, and it goes round again if splits added buckets meanwhile.
Datum hashbulkdelete(QX_FUNCTION_ARGS)
{
    auto info = reinterpret_cast<IndexVacuumParams *>(QX_GETARG_POINTER(0));
    auto stats = reinterpret_cast<IndexVacuumResult *>(QX_GETARG_POINTER(1));
    auto callback = reinterpret_cast<IndexBulkDeleteCallback>(QX_GETARG_POINTER(2));
    void *callback_state = QX_GETARG_POINTER(3);
    Relation rel = info->index;

    double tuples_removed = 0;
    double num_index_tuples = 0;

    Buffer metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_READ, LH_META_PAGE);
    HashMetaPage metap = HashPageGetMeta(BufferGetPage(metabuf));
    // These two values are compared with the metapage at the end to find out whether anything
    // changed during the walk.
    uint32 orig_maxbucket = metap->hashm_maxbucket;
    double orig_ntuples = metap->hashm_ntuples;
    HashMetaPageData local_metapage = *metap;
    _hash_relbuf(rel, metabuf);

    uint32 cur_bucket = 0;
    uint32 cur_maxbucket = orig_maxbucket;

    for (;;) {
        while (cur_bucket <= cur_maxbucket) {
            BlockNumber bucket_blkno = BUCKET_TO_BLKNO(&local_metapage, cur_bucket);
            bool bucket_dirty = false;

            // Inserts take this lock in share mode, so the exclusive lock keeps them out of the
            // bucket until its chain has been cleaned and squeezed.
            _hash_getlock(rel, bucket_blkno, HASH_EXCLUSIVE);
            if (_hash_has_active_scan(rel, cur_bucket))
                elog(ERROR, "hash index has active scan during VACUUM");

            BlockNumber blkno = bucket_blkno;
            while (BlockNumberIsValid(blkno)) {
                // The possible sleep comes before the next page is locked, so no page lock is held
                // across it; the bucket lock still is.
                vacuum_delay_point();
                Buffer buf = _hash_getbuf_with_strategy(rel, blkno, HASH_WRITE, LH_BUCKET_PAGE | LH_OVERFLOW_PAGE,
                                                        info->strategy);
                Page page = BufferGetPage(buf);
                OffsetNumber deletable[MaxOffsetNumber];
                int ndeletable = 0;
                OffsetNumber maxoffno = PageGetMaxOffsetNumber(page);
                for (OffsetNumber offno = FirstOffsetNumber; offno <= maxoffno; offno = OffsetNumber(offno + 1)) {
                    auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offno)));
                    if (callback(&itup->t_tid, callback_state)) {
                        // Offsets are gathered in ascending order and deleted together afterwards,
                        // because deleting at once would shift the entries still to be visited.
                        deletable[ndeletable++] = offno;
                        tuples_removed += 1;
                    } else {
                        num_index_tuples += 1;
                    }
                }
                // The link is read while the page is still locked, since both branches below
                // release the buffer.
                blkno = HashPageGetOpaque(page)->hasho_nextblkno;
                if (ndeletable > 0) {
                    PageIndexMultiDelete(page, deletable, ndeletable);
                    _hash_wrtbuf(rel, buf);
                    bucket_dirty = true;
                } else {
                    _hash_relbuf(rel, buf);
                }
            }

            // Only a bucket that lost entries can have gained room. The squeeze locks the chain's
            // pages itself, so it runs after the last page is released but still under the
            // exclusive bucket lock.
            if (bucket_dirty)
                _hash_squeezebucket(rel, cur_bucket, bucket_blkno, info->strategy);
            _hash_droplock(rel, bucket_blkno, HASH_EXCLUSIVE);
            cur_bucket++;
        }

        metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_WRITE, LH_META_PAGE);
        metap = HashPageGetMeta(BufferGetPage(metabuf));
        // Leaving the loop keeps the metapage write-locked, so the bucket count just compared
        // cannot change before the tuple count is updated. If the highest bucket went from 7 to 9,
        // the next round handles only 8 and 9.
        if (cur_maxbucket == metap->hashm_maxbucket)
            break;
        /* Buckets were split off meanwhile: they hold entries too. */
        cur_maxbucket = metap->hashm_maxbucket;
        local_metapage = *metap;
        _hash_relbuf(rel, metabuf);
    }

    // With 1000 entries, 100 removed and no other change, the count becomes the 900 seen. If 20
    // were inserted meanwhile, 1020 less 100 gives 920. The subtraction stops at zero.
    if (metap->hashm_maxbucket == orig_maxbucket && metap->hashm_ntuples == orig_ntuples) {
        metap->hashm_ntuples = num_index_tuples;
    } else {
        /* Splits or inserts ran concurrently: what we counted is not the whole story. */
        metap->hashm_ntuples = metap->hashm_ntuples > tuples_removed ? metap->hashm_ntuples - tuples_removed : 0;
        num_index_tuples = metap->hashm_ntuples;
    }
    _hash_wrtbuf(rel, metabuf);

    if (stats == nullptr)
        stats = palloc0_object<IndexVacuumResult>();
    stats->estimated_count = false;
    stats->num_index_tuples = num_index_tuples;
    // Removals add up over several passes of one vacuum, while the number of remaining entries is
    // replaced by the latest one.
    stats->tuples_removed += tuples_removed;
    QX_RETURN_POINTER(stats);
}

Datum hashvacuumcleanup(QX_FUNCTION_ARGS)
{
    auto info = reinterpret_cast<IndexVacuumParams *>(QX_GETARG_POINTER(0));
    auto stats = reinterpret_cast<IndexVacuumResult *>(QX_GETARG_POINTER(1));
    // hashbulkdelete always returns a result, so null here means no such pass handed one over, and
    // no statistics are reported.
    if (stats == nullptr)
        QX_RETURN_POINTER(nullptr);
    stats->num_pages = RelationGetNumberOfBlocks(info->index);
    QX_RETURN_POINTER(stats);
}

void hash_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "hash_redo: unimplemented");
}

void hash_desc(StringInfo, uint8, char *)
{
}
