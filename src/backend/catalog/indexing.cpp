/*
 * Upkeep of a system catalog's indexes after a row of the catalog has been
 * inserted or updated.
 */
#include "corvex.h"

#include "catalog/indexing.h"

#include "access/genam.h"
#include "access/htup.h"
#include "catalog/index.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "nodes/execnodes.h"
#include "utils/rel.h"

CatalogIndexingState CatalogOpenIndexes(Relation heapRel)
{
    ResultRelInfo *resultRelInfo = makeNode(ResultRelInfo);
    resultRelInfo->rangeTableIndex = 1;
    resultRelInfo->relation = heapRel;
    resultRelInfo->triggerDesc = nullptr;
    ExecOpenIndices(resultRelInfo);
    return resultRelInfo;
}

void CatalogCloseIndexes(CatalogIndexingState indstate)
{
    ExecCloseIndices(indstate);
    pfree(indstate);
}

void CatalogIndexInsert(CatalogIndexingState indstate, HeapTuple heapTuple)
{
    /* A heap-only version is reached through its chain's existing entries. */
    if (HeapTupleHeaderIsHeapOnly(heapTuple->t_data))
        return;

    int numIndexes = indstate->numIndices;
    if (numIndexes == 0)
        return;
    Relation heapRelation = indstate->relation;

    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(heapRelation));
    ExecStoreTuple(heapTuple, slot, InvalidBuffer, false);

    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    for (int i = 0; i < numIndexes; i++) {
        Relation index = indstate->indexRelations[i];
        IndexInfo *indexInfo = indstate->indexInfos[i];
        /* An index still being built concurrently takes no entries yet. */
        if (!indexInfo->ii_ReadyForInserts)
            continue;
        /* Catalog indexes have no expression columns and no predicate: no executor state. */
        FormIndexDatum(indexInfo, slot, nullptr, values, isnull);
        index_insert(index, values, isnull, &heapTuple->t_self, heapRelation,
                     index->rd_index->indisunique ? UNIQUE_CHECK_YES : UNIQUE_CHECK_NO);
    }
    ExecDropSingleTupleTableSlot(slot);
}

void CatalogUpdateIndexes(Relation heapRel, HeapTuple heapTuple)
{
    CatalogIndexingState indstate = CatalogOpenIndexes(heapRel);
    CatalogIndexInsert(indstate, heapTuple);
    CatalogCloseIndexes(indstate);
}
