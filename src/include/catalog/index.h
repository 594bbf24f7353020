/*
 * Creating, building and rebuilding indexes, and what other code asks of a
 * reindex in progress.
 */
#pragma once

#include "c.h"

/* True while the current reindex is rebuilding, or has still to rebuild, the index. */
bool ReindexIsProcessingIndex(Oid indexOid);

struct RelationData;
struct HeapTupleData;
struct IndexInfo;

/* Called by the build scan for each heap row to index, with the index columns' values. */
using IndexBuildCallback = void (*)(RelationData *index, HeapTupleData *htup, Datum *values, bool *isnull,
                                    bool tupleIsAlive, void *state);
/*
 * Scans heapRelation for a build of indexRelation, calling callback for
 * every row to index; returns the number of heap rows seen.
 */
double IndexBuildHeapScan(RelationData *heapRelation, RelationData *indexRelation, IndexInfo *indexInfo,
                          bool allow_sync, IndexBuildCallback callback, void *callback_state);
