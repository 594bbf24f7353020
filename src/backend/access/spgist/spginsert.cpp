/*
 * SP-GiST build and insert entry points. Build lays out the metapage and
 * the two root leaves, then inserts every row of the table one by one with
 * a working state that leaves placeholders instead of redirects (no scan
 * can be following an old downlink of an index nobody sees yet).
 */
#include "corvex.h"

#include "access/genam.h"
#include "miscadmin.h"
#include "access/heapam_xlog.h"
#include "access/rmgr.h"
#include "access/spgist_private.h"
#include "catalog/index.h"
#include "storage/smgr.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"

namespace {

struct SpGistBuildState {
    SpGistState spgstate;
    MemoryContext tmpCtx;
};

void spgistBuildCallback(Relation index, HeapTupleData *htup, Datum *values, bool *isnull, bool, void *state)
{
    auto *buildstate = static_cast<SpGistBuildState *>(state);
    MemoryContext oldCtx = MemoryContextSwitchTo(buildstate->tmpCtx);
    spgdoinsert(index, &buildstate->spgstate, &htup->t_self, values[0], isnull[0]);
    MemoryContextSwitchTo(oldCtx);
    MemoryContextReset(buildstate->tmpCtx);
}

} // namespace

Datum spgbuild(QX_FUNCTION_ARGS)
{
    Relation heap = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    Relation index = reinterpret_cast<Relation>(QX_GETARG_POINTER(1));
    IndexInfo *indexInfo = reinterpret_cast<IndexInfo *>(QX_GETARG_POINTER(2));

    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

    Buffer metabuffer = SpGistNewBuffer(index);
    Buffer rootbuffer = SpGistNewBuffer(index);
    Buffer nullbuffer = SpGistNewBuffer(index);
    Assert(BufferGetBlockNumber(metabuffer) == SPGIST_METAPAGE_BLKNO);
    Assert(BufferGetBlockNumber(rootbuffer) == SPGIST_ROOT_BLKNO);
    Assert(BufferGetBlockNumber(nullbuffer) == SPGIST_NULL_BLKNO);
    {
        CritSectionGuard crit;
        SpGistInitMetapage(BufferGetPage(metabuffer));
        MarkBufferDirty(metabuffer);
        SpGistInitBuffer(rootbuffer, SPGIST_PAGE_LEAF);
        MarkBufferDirty(rootbuffer);
        SpGistInitBuffer(nullbuffer, SPGIST_PAGE_LEAF | SPGIST_PAGE_NULLS);
        MarkBufferDirty(nullbuffer);
        XLogRecPtr recptr = spgTempLSN();
        if (RelationNeedsWAL(index)) {
            SpGistRecordBuilder rec;
            rec.data(&index->rd_node, sizeof(RelFileNode));
            recptr = rec.insert(SPG_WAL_CREATE_INDEX);
        }
        spgStampPage(BufferGetPage(metabuffer), recptr);
        spgStampPage(BufferGetPage(rootbuffer), recptr);
        spgStampPage(BufferGetPage(nullbuffer), recptr);
    }
    UnlockReleaseBuffer(metabuffer);
    UnlockReleaseBuffer(rootbuffer);
    UnlockReleaseBuffer(nullbuffer);

    SpGistBuildState buildstate;
    initSpGistState(&buildstate.spgstate, index);
    buildstate.spgstate.inBuild = true;
    buildstate.tmpCtx =
        AllocSetContextCreate(CurrentMemoryContext, "SP-GiST build temporary context", ALLOCSET_DEFAULT_SIZES);
    double reltuples = IndexBuildHeapScan(heap, index, indexInfo, true, spgistBuildCallback, &buildstate);
    MemoryContextDelete(buildstate.tmpCtx);

    SpGistUpdateMetaPage(index);

    auto *result = static_cast<IndexBuildCounts *>(palloc0(sizeof(IndexBuildCounts)));
    result->heap_tuples = reltuples;
    result->index_tuples = reltuples;
    QX_RETURN_POINTER(result);
}

Datum spgbuildempty(QX_FUNCTION_ARGS)
{
    Relation index = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    Page page = static_cast<Page>(palloc(BLCKSZ));

    /* The init fork bypasses the buffer pool: written directly, then forced to disk at once. */
    RelationOpenSmgr(index);
    auto writePage = [&](BlockNumber blkno) {
        smgrwrite(index->rd_smgr, INIT_FORKNUM, blkno, page, true);
        if (wal_level >= WAL_LEVEL_ARCHIVE)
            log_newpage(&index->rd_node, INIT_FORKNUM, blkno, page);
    };
    SpGistInitMetapage(page);
    writePage(SPGIST_METAPAGE_BLKNO);
    SpGistInitPage(page, SPGIST_PAGE_LEAF);
    writePage(SPGIST_ROOT_BLKNO);
    SpGistInitPage(page, SPGIST_PAGE_LEAF | SPGIST_PAGE_NULLS);
    writePage(SPGIST_NULL_BLKNO);
    smgrimmedsync(index->rd_smgr, INIT_FORKNUM);
    pfree(page);
    QX_RETURN_VOID();
}

Datum spginsert(QX_FUNCTION_ARGS)
{
    Relation index = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    Datum *values = reinterpret_cast<Datum *>(QX_GETARG_POINTER(1));
    bool *isnull = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    ItemPointer ht_ctid = reinterpret_cast<ItemPointer>(QX_GETARG_POINTER(3));

    MemoryContext insertCtx =
        AllocSetContextCreate(CurrentMemoryContext, "SP-GiST insert temporary context", ALLOCSET_DEFAULT_SIZES);
    MemoryContext oldCtx = MemoryContextSwitchTo(insertCtx);
    SpGistState spgstate;
    initSpGistState(&spgstate, index);
    spgdoinsert(index, &spgstate, ht_ctid, values[0], isnull[0]);
    SpGistUpdateMetaPage(index);
    MemoryContextSwitchTo(oldCtx);
    MemoryContextDelete(insertCtx);
    QX_RETURN_BOOL(false);
}
