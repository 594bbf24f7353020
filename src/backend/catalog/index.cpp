/*
 * Creating, building and rebuilding indexes.
 */
#include "corvex.h"

#include "catalog/index.h"

#include "access/heapam.h"
#include "access/itup.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "storage/procarray.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

bool ReindexIsProcessingIndex(Oid)
{
    /* TODO(standin:catalog): REINDEX records the indexes it rebuilds; until it exists none is being rebuilt. */
    return false;
}

/*
 * TODO(standin:catalog): the index creation code completes this with
 * heap-only chains (entries point at the chain's root), expression columns
 * and predicates, rows of a concurrent build, and the checks of rows whose
 * inserting or deleting transaction is still running. Until then every row
 * that is not dead to every transaction is indexed at its own position; a
 * row deleted recently or by a running transaction is reported not alive,
 * one being inserted is reported alive.
 */
double IndexBuildHeapScan(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo, bool allow_sync,
                          IndexBuildCallback callback, void *callback_state)
{
    /* A shared catalog (database 0) is seen by transactions of every database. */
    TransactionId OldestXmin = GetOldestXmin(heapRelation->rd_node.dbNode == InvalidOid, true);
    HeapScanDesc scan = heap_beginscan_strat(heapRelation, SnapshotAny, 0, nullptr, true, allow_sync);
    int natts = indexInfo->ii_NumIndexAttrs;
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    double reltuples = 0;
    HeapTuple heapTuple;

    while ((heapTuple = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr) {
        CHECK_FOR_INTERRUPTS();

        LockBuffer(scan->rs_cbuf, CONTENT_SHARE);
        HTSV_Result state = HeapTupleSatisfiesVacuum(heapTuple->t_data, OldestXmin, scan->rs_cbuf);
        LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);

        bool indexIt, tupleIsAlive;
        switch (state) {
        case VacuumDead:
            indexIt = false;
            tupleIsAlive = false;
            break;
        case VacuumLive:
        case VacuumInsertInProgress:
            indexIt = true;
            tupleIsAlive = true;
            reltuples += 1;
            break;
        default:
            /* Still visible to some snapshot: indexed, but it must not make a unique build fail. */
            indexIt = true;
            tupleIsAlive = false;
            reltuples += 1;
            break;
        }
        if (!indexIt)
            continue;

        for (int i = 0; i < natts; i++) {
            int16 keycol = indexInfo->ii_KeyAttrNumbers[i];
            if (keycol == 0)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("index expressions are not supported yet")));
            values[i] = heap_getattr(heapTuple, keycol, RelationGetDescr(heapRelation), &isnull[i]);
        }
        callback(indexRelation, heapTuple, values, isnull, tupleIsAlive, callback_state);
    }

    heap_endscan(scan);
    return reltuples;
}

/* TODO(standin:catalog): the index creation code adds expressions, predicates, exclusion data and the ready flag. */
IndexInfo *BuildIndexInfo(Relation index)
{
    Form_qx_index indexStruct = index->rd_index;
    int numKeys = indexStruct->indnatts;
    if (numKeys < 1 || numKeys > INDEX_MAX_KEYS)
        elog(ERROR, "invalid indnatts %d for index %u", numKeys, RelationGetRelid(index));

    IndexInfo *ii = makeNode(IndexInfo);
    ii->ii_NumIndexAttrs = numKeys;
    ii->ii_KeyAttrNumbers = static_cast<int16 *>(palloc(numKeys * sizeof(int16)));
    for (int i = 0; i < numKeys; i++)
        ii->ii_KeyAttrNumbers[i] = indexStruct->indkey.values[i];
    ii->ii_Unique = indexStruct->indisunique;
    return ii;
}

/* TODO(standin:catalog): expression columns, evaluated in estate, come with the index creation code. */
void FormIndexDatum(IndexInfo *indexInfo, TupleTableSlot *slot, ExecutorState *, Datum *values, bool *isnull)
{
    for (int i = 0; i < indexInfo->ii_NumIndexAttrs; i++) {
        int keycol = indexInfo->ii_KeyAttrNumbers[i];
        if (keycol == 0)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("index expressions are not supported yet")));
        values[i] = slot_getattr(slot, keycol, &isnull[i]);
    }
}

void index_drop(Oid, bool)
{
    /* TODO(standin:catalog): the index removal of the index creation code. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("dropping an index is not supported yet")));
}

void index_build(Relation, Relation, IndexInfo *, bool, bool)
{
    /* TODO(standin:catalog): the build through the access method and the statistics update of the index creation code. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("building an index is not supported yet")));
}
