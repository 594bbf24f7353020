/*
 * Building a GiST index from its table: a first leaf page logged with a
 * create-index record, then every row inserted down the tree, leaving the
 * fillfactor's share of each page free.
 */
#include "corvex.h"

#include "access/gist_private.h"
#include "access/reloptions.h"
#include "access/genam.h"
#include "access/rmgr.h"
#include "access/xlog.h"
#include "catalog/index.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <cstring>

namespace {

enum GistBufferingMode { GIST_BUFFERING_DISABLED = 0, GIST_BUFFERING_AUTO = 1, GIST_BUFFERING_STATS = 2,
                         GIST_BUFFERING_ACTIVE = 3 };

struct GistBuildState {
    Relation indexrel;
    GistState *giststate;
    int64 indtuples;
    int64 indtuplesSize;
    Size freespace;
    GistBufferingMode bufferingMode;
};

void gistBuildCallback(Relation index, HeapTupleData *htup, Datum *values, bool *isnull, bool, void *state)
{
    auto *buildstate = static_cast<GistBuildState *>(state);
    MemoryContext oldCtx = MemoryContextSwitchTo(buildstate->giststate->tempCxt);

    IndexTuple itup = gistFormTuple(buildstate->giststate, index, values, isnull, true);
    itup->t_tid = htup->t_self;
    gistdoinsert(index, itup, buildstate->freespace, buildstate->giststate);

    buildstate->indtuples += 1;
    buildstate->indtuplesSize += int64(IndexTupleSize(itup));
    MemoryContextSwitchTo(oldCtx);
    MemoryContextReset(buildstate->giststate->tempCxt);
}

} // namespace

void gistValidateBufferingOption(const char *value)
{
    if (value == nullptr || (strcmp(value, "on") != 0 && strcmp(value, "off") != 0 && strcmp(value, "auto") != 0))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid value for \"buffering\" option"),
                        errdetail("Valid values are \"on\", \"off\", and \"auto\".")));
}

void gistInitRootPage(Relation index)
{
    Buffer buffer = gistNewBuffer(index);
    Assert(BufferGetBlockNumber(buffer) == 0);
    {
        CritSectionGuard crit;
        GISTInitBuffer(buffer, F_LEAF);
        MarkBufferDirty(buffer);
        Page page = BufferGetPage(buffer);
        if (RelationNeedsWAL(index)) {
            XLogRecordChunk rdata{reinterpret_cast<char *>(&index->rd_node), sizeof(RelFileNode), InvalidBuffer,
                                  false, nullptr};
            XLogRecPtr recptr = XLogInsert(RM_GIST_ID, XLOG_GIST_CREATE_INDEX, &rdata);
            gistStampPage(page, recptr);
        } else {
            PageSetLSN(page, GetXLogRecPtrForTemp());
        }
    }
    UnlockReleaseBuffer(buffer);
}

Datum gistbuild(QX_FUNCTION_ARGS)
{
    Relation heap = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    Relation index = reinterpret_cast<Relation>(QX_GETARG_POINTER(1));
    IndexInfo *indexInfo = reinterpret_cast<IndexInfo *>(QX_GETARG_POINTER(2));

    GistBuildState buildstate;
    buildstate.indexrel = index;
    int fillfactor = 90;
    buildstate.bufferingMode = GIST_BUFFERING_AUTO;
    if (index->rd_options != nullptr) {
        auto *options = reinterpret_cast<GistRelOptions *>(index->rd_options);
        fillfactor = options->fillfactor;
        if (options->bufferingModeOffset > 0) {
            const char *mode = reinterpret_cast<const char *>(options) + options->bufferingModeOffset;
            if (strcmp(mode, "on") == 0)
                buildstate.bufferingMode = GIST_BUFFERING_STATS;
            else if (strcmp(mode, "off") == 0)
                buildstate.bufferingMode = GIST_BUFFERING_DISABLED;
        }
    }
    buildstate.freespace = Size(BLCKSZ * (100 - fillfactor) / 100);

    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));
    if (heap->rd_rel->relpersistence == 'u')
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("unlogged GiST indexes are not supported")));

    buildstate.giststate = initGISTstate(index);
    buildstate.giststate->tempCxt = createTempGistContext();

    gistInitRootPage(index);

    buildstate.indtuples = 0;
    buildstate.indtuplesSize = 0;
    double reltuples = IndexBuildHeapScan(heap, index, indexInfo, true, gistBuildCallback, &buildstate);

    MemoryContextDelete(buildstate.giststate->tempCxt);
    freeGISTstate(buildstate.giststate);

    auto *result = static_cast<IndexBuildCounts *>(palloc(sizeof(IndexBuildCounts)));
    result->heap_tuples = reltuples;
    result->index_tuples = double(buildstate.indtuples);
    QX_RETURN_POINTER(result);
}

Datum gistbuildempty(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("unlogged GiST indexes are not supported")));
    QX_RETURN_VOID();
}
