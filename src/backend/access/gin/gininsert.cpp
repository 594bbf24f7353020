/*
 * GIN build and insertion. A build gathers (key, heap identifier) pairs in
 * memory up to maintenance_work_mem, sorts them and inserts each key's
 * identifiers at once, logging each change as it is made (from the
 * create-index record on); at the end it counts the index's pages and keys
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

#include <algorithm>

namespace {

struct GinBuildContext {
    GinState state;
    double indtuples;         /* heap rows seen */
    double indexedEntryCount; /* keys extracted from them, placeholders included: the index's entries */
    MemoryContext accumCxt; /* the extracted keys, reset at each flush */
    MemoryContext tmpCxt;
    GinAccumulator accumulator;
    Size usedMemory; /* charged for the gathered pairs */
};

void flush_accum(GinBuildContext *bs)
{
    ginAccumFlush(&bs->state, &bs->accumulator, true, bs->tmpCxt, false);
    bs->usedMemory = 0;
    MemoryContextReset(bs->accumCxt);
}

/* Gathers the keys of one column value of the row at heapTid, in the accumulator's context. */
void ginHeapTupleBulkInsert(GinBuildContext *bs, OffsetNumber attnum, Datum value, bool isNull,
                            ItemPointerData heapTid)
{
    int32 nentries;
    GinKeyKind *categories;
    Datum *entries = ginExtractEntries(&bs->state, attnum, value, isNull, &nentries, &categories);
    ginInsertBAEntries(&bs->accumulator, heapTid, attnum, entries, categories, nentries);
    bs->indexedEntryCount += nentries;
    bs->usedMemory += size_t(nentries) * (sizeof(GinAccumEntry) + sizeof(Datum));
}

void ginBuildCallback(Relation index, HeapTuple htup, Datum *values, bool *isnull, bool, void *state)
{
    auto bs = static_cast<GinBuildContext *>(state);
    MemoryContext old = MemoryContextSwitchTo(bs->accumCxt);
    for (int i = 0; i < bs->state.indexDesc->natts; i++)
        ginHeapTupleBulkInsert(bs, OffsetNumber(i + 1), values[i], isnull[i], htup->t_self);
    MemoryContextSwitchTo(old);
    bs->indtuples += 1;
    (void) index;
    if ((int64(bs->indtuples) & 255) == 0) {
        AllocSetInfo info;
        AllocSetGetInfo(bs->accumCxt, &info);
        if (bs->usedMemory + info.totalspace >= Size(maintenance_work_mem) * 1024)
            flush_accum(bs);
    }
}

/* The metapage and the empty root leaf of a new index. */
void init_index(Relation index, bool log)
{
    GinPageSet set;
    ginPageSetInit(&set, index, log);
    BlockNumber meta = ginPageNew(&set, GIN_PAGE_META);
    BlockNumber root = ginPageNew(&set, GIN_PAGE_LEAF);
    if (meta != GIN_METAPAGE_BLKNO || root != GIN_ROOT_BLKNO)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));
    GinInitMetaPage(ginPageGet(&set, meta));
    ginPageSetRecord(&set, GIN_WAL_NEW_INDEX, &index->rd_node, sizeof(RelFileNode));
    ginPageSetDescribes(&set, meta, true);
    ginPageSetDescribes(&set, root, true);
    ginCommitPages(&set);
}

} // namespace

namespace {

/* Orders the pairs by key, then by heap row, for the walk. */
void ginBeginBAScan(GinState *state, GinAccumulator *accum)
{
    auto cmpEntryAccumulator = [&](const GinAccumEntry &a, const GinAccumEntry &b) {
        int c = ginCompareAttEntries(state, a.attnum, a.key, a.category, b.attnum, b.key, b.category);
        if (c != 0)
            return c < 0;
        return ginCompareItemPointers(&a.tid, &b.tid) < 0;
    };
    std::stable_sort(accum->begin(), accum->end(), cmpEntryAccumulator);
}

/*
 * The next key of the ordered walk from *pos: its first pair, with the key's
 * distinct heap rows, ascending, in *tids; none past the last key.
 */
const GinAccumEntry *ginGetBAEntry(GinState *state, const GinAccumulator &v, size_t *pos,
                                   std::vector<ItemPointerData> *tids)
{
    size_t i = *pos;
    if (i >= v.size())
        return nullptr;
    size_t j = i;
    tids->clear();
    while (j < v.size() && ginCompareAttEntries(state, v[i].attnum, v[i].key, v[i].category, v[j].attnum, v[j].key,
                                                v[j].category) == 0) {
        if (tids->empty() || ginCompareItemPointers(&tids->back(), &v[j].tid) != 0)
            tids->push_back(v[j].tid);
        j++;
    }
    *pos = j;
    return &v[i];
}

} // namespace

void ginInsertBAEntries(GinAccumulator *accum, ItemPointerData heapTid, OffsetNumber attnum, const Datum *keys,
                        const GinKeyKind *categories, int32 nkeys)
{
    for (int32 k = 0; k < nkeys; k++)
        ginInsertBAEntry(accum, heapTid, attnum, keys[k], categories[k]);
}

void ginAccumFlush(GinState *state, GinAccumulator *accum, bool log, MemoryContext tmpCxt, bool vacuumDelay)
{
    MemoryContext old = MemoryContextSwitchTo(tmpCxt);
    ginBeginBAScan(state, accum);
    std::vector<ItemPointerData> tids;
    size_t pos = 0;
    while (const GinAccumEntry *e = ginGetBAEntry(state, *accum, &pos, &tids)) {
        /* A large flush may take long: each key's insertion is complete on its own. */
        CHECK_FOR_INTERRUPTS();
        GinPageSet set;
        ginPageSetInit(&set, state->index, log);
        ginEntryInsert(state, &set, e->attnum, e->key, e->category, tids.data(), uint32(tids.size()));
        MemoryContextReset(tmpCxt);
        if (vacuumDelay)
            vacuum_delay_point();
    }
    MemoryContextSwitchTo(old);
    accum->clear();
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
    Relation index = state->index;
    GinIndexCounts stats{};
    BlockNumber nblocks = RelationGetNumberOfBlocks(index);
    stats.totalPageCount = nblocks;
    for (BlockNumber blk = GIN_ROOT_BLKNO; blk < nblocks; blk++) {
        Buffer buf = ReadBuffer(index, blk);
        LockBuffer(buf, CONTENT_SHARE);
        ginCountPage(BufferGetPage(buf), &stats);
        UnlockReleaseBuffer(buf);
    }
    ginUpdateStats(index, &stats);
}

Datum ginbuild(QX_FUNCTION_ARGS)
{
    auto heap = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    auto index = reinterpret_cast<Relation>(QX_GETARG_POINTER(1));
    auto indexInfo = reinterpret_cast<IndexInfo *>(QX_GETARG_POINTER(2));

    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

    GinBuildContext bs;
    initGinState(&bs.state, index);
    bs.indtuples = 0;
    bs.indexedEntryCount = 0;
    bs.usedMemory = 0;
    bs.accumCxt = ginTempContext("Gin build accumulator");
    bs.tmpCxt = ginTempContext("Gin build temporary");

    /* Every step of the build is logged as it happens, from the create-index record on. */
    init_index(index, true);
    double reltuples = IndexBuildHeapScan(heap, index, indexInfo, false, ginBuildCallback, &bs);
    flush_accum(&bs);
    ginRecountStats(&bs.state);

    MemoryContextDelete(bs.accumCxt);
    MemoryContextDelete(bs.tmpCxt);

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
    GinInitMetaPage(BufferGetPage(metabuf));
    MarkBufferDirty(metabuf);
    GinInitPage(BufferGetPage(rootbuf), GIN_PAGE_LEAF, BLCKSZ);
    MarkBufferDirty(rootbuf);
    END_CRIT_SECTION();
    log_newpage(&index->rd_node, INIT_FORKNUM, GIN_METAPAGE_BLKNO, BufferGetPage(metabuf));
    log_newpage(&index->rd_node, INIT_FORKNUM, GIN_ROOT_BLKNO, BufferGetPage(rootbuf));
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
