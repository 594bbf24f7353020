/*
 * GIN build and insertion. A build gathers the keys of the heap's rows in
 * the accumulator (ginbulk.cpp) until it holds maintenance_work_mem, checked
 * after each row, then inserts each key with all its rows, in key order,
 * logging each change as it is made (from the create-index record on); a
 * cancel is honoured between two keys. It works in two memory contexts: the
 * accumulator's, reset at each flush, and under it the one the support
 * procedures extract keys in, reset after each column value, while a flush
 * inserts each key in it. At the end it counts the index's pages and keys
 * into the metapage. A single insertion adds each key of the new value with
 * its identifier, locking only the pages it changes: the entry leaf, and the
 * parents a split climbs to, each taken while the page below stays locked.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "access/rmgr.h"
#include "access/heapam_xlog.h"
#include "access/xlog.h"
#include "catalog/index.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "utils/memutils.h"

namespace {

/* Gathers the keys of one column value of the row at heapTid: extracted in extractContext, kept in the current one. */
void ginHeapTupleBulkInsert(GinBuildContext *bs, OffsetNumber attnum, Datum value, bool isNull, ItemPointer heapTid)
{
    MemoryContext old = MemoryContextSwitchTo(bs->extractContext);
    int32 nentries;
    GinKeyKind *kinds;
    Datum *entries = ginExtractEntries(&bs->state, attnum, value, isNull, &nentries, &kinds);
    MemoryContextSwitchTo(old);
    ginInsertBAEntries(&bs->accumulator, heapTid, attnum, entries, kinds, nentries);
    bs->indexedEntryCount += nentries;
    MemoryContextReset(bs->extractContext);
}

/* Makes the locked buffers a new index's metapage and empty root leaf (in the caller's critical section). */
void fillNewIndex(Buffer metabuf, Buffer rootbuf)
{
    GinInitMetabuffer(metabuf);
    MarkBufferDirty(metabuf);
    GinInitBuffer(rootbuf, GIN_PAGE_LEAF);
    MarkBufferDirty(rootbuf);
}

/* The metapage and the empty root leaf of an index that has no pages yet (else an error), and their record. */
void initIndexPages(Relation index, const char *routine = __builtin_FUNCTION())
{
    if (RelationGetNumberOfBlocks(index) != 0)
        elog_as(routine, ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));
    Buffer metabuf = GinNewBuffer(index);
    Buffer rootbuf = GinNewBuffer(index);
    Assert(BufferGetBlockNumber(metabuf) == GIN_METAPAGE_BLKNO && BufferGetBlockNumber(rootbuf) == GIN_ROOT_BLKNO);
    START_CRIT_SECTION();
    fillNewIndex(metabuf, rootbuf);
    if (RelationNeedsWAL(index)) {
        XLogRecordChunk rdata[1] = {
            {reinterpret_cast<char *>(&index->rd_node), sizeof(RelFileNode), InvalidBuffer, false, nullptr}};
        XLogRecPtr recptr = XLogInsert(RM_GIN_ID, GIN_WAL_NEW_INDEX, rdata);
        for (Buffer b : {metabuf, rootbuf}) {
            PageSetLSN(BufferGetPage(b), recptr);
            PageSetTLI(BufferGetPage(b), uint16(ThisTimeLineID));
        }
    }
    UnlockReleaseBuffer(metabuf);
    UnlockReleaseBuffer(rootbuf);
    END_CRIT_SECTION();
}

/* Counts the pages of each kind and the keys of the whole index. */
void countIndexPages(Relation index, GinIndexCounts *stats)
{
    BlockNumber nblocks = RelationGetNumberOfBlocks(index);
    stats->totalPageCount = nblocks;
    for (BlockNumber blk = GIN_ROOT_BLKNO; blk < nblocks; blk++) {
        Buffer buf = ReadBuffer(index, blk);
        LockBuffer(buf, CONTENT_SHARE);
        ginCountPage(BufferGetPage(buf), stats);
        UnlockReleaseBuffer(buf);
    }
}

} // namespace

void ginAccumFlush(GinAccumulator *accum, bool log, MemoryContext tmpCxt, bool vacuumDelay, bool duringBuild)
{
    GinState *state = accum->state;
    ginBeginBAScan(accum);
    OffsetNumber column;
    Datum key;
    GinKeyKind kind;
    uint32 count;
    while (ItemPointerData *tids = ginGetBAEntry(accum, &column, &key, &kind, &count)) {
        /* A large flush may take long: each key's insertion is complete on its own. */
        CHECK_FOR_INTERRUPTS();
        MemoryContext old = MemoryContextSwitchTo(tmpCxt);
        if (duringBuild) {
            /*
             * The build form fills posting pages at the trees' right ends; its
             * counts are not kept: the metapage's are taken from the finished
             * index, where a key flushed twice is one entry.
             */
            GinIndexCounts unused;
            memset(&unused, 0, sizeof(unused));
            ginEntryInsert(state, column, key, kind, tids, count, &unused);
        } else {
            GinPageSet set;
            ginPageSetInit(&set, state->index, log);
            ginEntryInsert(state, &set, column, key, kind, tids, count);
        }
        MemoryContextSwitchTo(old);
        MemoryContextReset(tmpCxt);
        if (vacuumDelay)
            vacuum_delay_point();
    }
}

void ginBuildBegin(GinBuildContext *bs)
{
    bs->indexedEntryCount = 0;
    memset(&bs->counts, 0, sizeof(bs->counts));
    bs->tempContext = ginTempContext("Gin build temporary context");
    bs->extractContext =
        AllocSetContextCreate(bs->tempContext, "Gin build temporary context for user-defined function",
                              ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext old = MemoryContextSwitchTo(bs->tempContext);
    ginInitBA(&bs->accumulator, &bs->state);
    MemoryContextSwitchTo(old);
}

void ginBuildCallback(Relation, HeapTuple htup, Datum *values, bool *isnull, bool, void *state)
{
    auto bs = static_cast<GinBuildContext *>(state);
    MemoryContext old = MemoryContextSwitchTo(bs->tempContext);
    for (int i = 0; i < bs->state.indexDesc->natts; i++)
        ginHeapTupleBulkInsert(bs, OffsetNumber(i + 1), values[i], isnull[i], &htup->t_self);
    /* Checked after each row: the limit may be passed by one row's keys, never by more. */
    if (bs->accumulator.usedMemory >= int64(maintenance_work_mem) * 1024) {
        ginAccumFlush(&bs->accumulator, true, bs->extractContext, false, true);
        MemoryContextReset(bs->tempContext);
        ginInitBA(&bs->accumulator, &bs->state);
    }
    MemoryContextSwitchTo(old);
}

void ginBuildEnd(GinBuildContext *bs)
{
    MemoryContext old = MemoryContextSwitchTo(bs->tempContext);
    ginAccumFlush(&bs->accumulator, true, bs->extractContext, false, true);
    MemoryContextSwitchTo(old);
    MemoryContextDelete(bs->tempContext);
    bs->tempContext = nullptr;
    bs->extractContext = nullptr;
}

/* Writes the statistics into the metapage; the pending-list fields are left alone. */
void ginUpdateStats(Relation index, const GinIndexCounts *stats)
{
    Buffer metabuf = ginLockMeta(index, CONTENT_EXCLUSIVE);
    Page metapage = BufferGetPage(metabuf);
    START_CRIT_SECTION();
    GinMetaContents *meta = GinPageGetMeta(metapage);
    meta->totalPageCount = stats->totalPageCount;
    meta->entryPageCount = stats->entryPageCount;
    meta->postingPageCount = stats->postingPageCount;
    meta->entryCount = stats->entryCount;
    MarkBufferDirty(metabuf);
    if (RelationNeedsWAL(index)) {
        /* Only the metapage changes: no tuples appended, no chain linked. */
        GinMetaRecord rec;
        memset(&rec, 0, sizeof(rec));
        rec.node = index->rd_node;
        rec.metadata = *meta;
        rec.prevTail = InvalidBlockNumber;
        rec.newRightlink = InvalidBlockNumber;
        XLogRecordChunk rdata[1] = {{reinterpret_cast<char *>(&rec), sizeof(rec), InvalidBuffer, false, nullptr}};
        XLogRecPtr recptr = XLogInsert(RM_GIN_ID, GIN_WAL_METAPAGE, rdata);
        PageSetLSN(metapage, recptr);
        PageSetTLI(metapage, uint16(ThisTimeLineID));
    }
    END_CRIT_SECTION();
    UnlockReleaseBuffer(metabuf);
}

void ginCountPage(Page page, GinIndexCounts *stats)
{
    if (PageIsNew(page) || GinPageIsDeleted(page))
        return;
    if (GinPageIsPosting(page)) {
        stats->postingPageCount++;
    } else if ((GinPageGetSpecial(page)->flags & (GIN_PAGE_META | GIN_PAGE_PENDING)) == 0) {
        stats->entryPageCount++;
        if (GinPageIsLeaf(page))
            stats->entryCount += PageGetMaxOffsetNumber(page);
    }
}

/* Counts the pages of each kind and the keys, and stores them in the metapage. */
void ginRecountStats(GinState *state)
{
    GinIndexCounts stats{};
    countIndexPages(state->index, &stats);
    ginUpdateStats(state->index, &stats);
}

Datum ginbuild(QX_FUNCTION_ARGS)
{
    auto heap = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    auto index = reinterpret_cast<Relation>(QX_GETARG_POINTER(1));
    auto indexInfo = reinterpret_cast<IndexInfo *>(QX_GETARG_POINTER(2));

    GinBuildContext bs;
    /* Every step of the build is logged as it happens, from the create-index record on. */
    initIndexPages(index);
    initGinState(&bs.state, index);
    ginBuildBegin(&bs);
    double reltuples = IndexBuildHeapScan(heap, index, indexInfo, false, ginBuildCallback, &bs);
    ginBuildEnd(&bs);
    /*
     * The statistics are counted from the finished index: a key flushed more
     * than once is one entry, and every page split is seen.
     */
    countIndexPages(index, &bs.counts);
    ginUpdateStats(index, &bs.counts);

    IndexBuildCounts *result = palloc_object<IndexBuildCounts>();
    result->heap_tuples = reltuples;
    result->index_tuples = bs.indexedEntryCount;
    QX_RETURN_POINTER(result);
}

Datum ginbuildempty(QX_FUNCTION_ARGS)
{
    auto index = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    Buffer metabuf = ReadBufferExtended(index, INIT_FORKNUM, P_NEW, READ_NORMAL, nullptr);
    LockBuffer(metabuf, CONTENT_EXCLUSIVE);
    Buffer rootbuf = ReadBufferExtended(index, INIT_FORKNUM, P_NEW, READ_NORMAL, nullptr);
    LockBuffer(rootbuf, CONTENT_EXCLUSIVE);
    START_CRIT_SECTION();
    fillNewIndex(metabuf, rootbuf);
    /* Logged inside the critical section: pages changed but not logged must not outlive an error. */
    log_newpage(&index->rd_node, INIT_FORKNUM, GIN_METAPAGE_BLKNO, BufferGetPage(metabuf));
    log_newpage(&index->rd_node, INIT_FORKNUM, GIN_ROOT_BLKNO, BufferGetPage(rootbuf));
    END_CRIT_SECTION();
    UnlockReleaseBuffer(metabuf);
    UnlockReleaseBuffer(rootbuf);
    QX_RETURN_VOID();
}

void ginHeapTupleInsert(GinState *state, GinPageSet *set, OffsetNumber attnum, Datum value, bool isNull,
                        ItemPointer heapTid)
{
    int32 nentries;
    GinKeyKind *categories;
    Datum *entries = ginExtractEntries(state, attnum, value, isNull, &nentries, &categories);
    for (int32 i = 0; i < nentries; i++) {
        ginPageSetInit(set, state->index, true);
        ginEntryInsert(state, set, attnum, entries[i], categories[i], heapTid, 1);
    }
}

Datum gininsert(QX_FUNCTION_ARGS)
{
    auto index = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    auto values = reinterpret_cast<Datum *>(QX_GETARG_POINTER(1));
    auto isnull = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    auto ht_ctid = reinterpret_cast<ItemPointer>(QX_GETARG_POINTER(3));

    MemoryContext insertCxt = ginTempContext("Gin insert temporary context");
    MemoryContext old = MemoryContextSwitchTo(insertCxt);
    GinState state;
    initGinState(&state, index);
    if (ginFastUpdate(index)) {
        GinPendingBatch batch;
        for (int i = 0; i < state.indexDesc->natts; i++)
            ginHeapTupleFastCollect(&state, &batch, OffsetNumber(i + 1), values[i], isnull[i], ht_ctid);
        ginHeapTupleFastInsert(&state, batch);
    } else {
        GinPageSet set;
        for (int i = 0; i < state.indexDesc->natts; i++)
            ginHeapTupleInsert(&state, &set, OffsetNumber(i + 1), values[i], isnull[i], ht_ctid);
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(insertCxt);
    QX_RETURN_BOOL(false);
}
