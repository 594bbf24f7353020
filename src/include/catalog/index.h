/*
 * Creating, building and rebuilding indexes, and what other code asks of a
 * reindex in progress.
 */
#pragma once

#include "corvex.h"

/* True while the current reindex is rebuilding, or has still to rebuild, the index. */
bool ReindexIsProcessingIndex(Oid indexOid);

struct RelationData;
struct IndexInfo;
struct HeapTupleData;

/* What an index build is told of each row: its tuple, the index columns' values and whether the row is alive. */
using IndexBuildCallback = void (*)(RelationData *index, HeapTupleData *htup, Datum *values, bool *isnull,
                                    bool tupleIsAlive, void *state);

/*
 * Calls callback for every row of heap the index must hold; returns the
 * number of heap rows. The caller holds a lock on both relations that
 * keeps out writers.
 */
double IndexBuildHeapScan(RelationData *heapRelation, RelationData *indexRelation, IndexInfo *indexInfo,
                          bool allow_sync, IndexBuildCallback callback, void *callback_state);
