/*
 * Creating, building and rebuilding indexes.
 */
#include "corvex.h"

#include "catalog/index.h"

#include "access/heapam.h"
#include "access/itup.h"
#include "miscadmin.h"
#include "utils/snapmgr.h"

bool ReindexIsProcessingIndex(Oid)
{
    /* TODO(standin:catalog): REINDEX records the indexes it rebuilds; until it exists none is being rebuilt. */
    return false;
}

double IndexBuildHeapScan(Relation heapRelation, Relation indexRelation, IndexInfo *, bool allow_sync,
                          IndexBuildCallback callback, void *callback_state)
{
    /*
     * TODO(standin:catalog): every row some transaction may still need
     * (SnapshotAny judged by the vacuum test, recently dead rows passed as
     * not alive), index expressions and partial-index predicates from the
     * IndexInfo; until then the rows the latest snapshot sees, key columns
     * by heap column number.
     */
    Snapshot snapshot = RegisterSnapshot(GetLatestSnapshot());
    HeapScanDesc scan = heap_beginscan_strat(heapRelation, snapshot, 0, nullptr, true, allow_sync);
    TupleDesc heapdesc = RelationGetDescr(heapRelation);
    int natts = indexRelation->rd_index->indnatts;
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    double reltuples = 0;
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        CHECK_FOR_INTERRUPTS();
        reltuples += 1;
        for (int i = 0; i < natts; i++)
            values[i] = heap_getattr(tuple, indexRelation->rd_index->indkey.values[i], heapdesc, &isnull[i]);
        callback(indexRelation, tuple, values, isnull, true, callback_state);
    }
    heap_endscan(scan);
    UnregisterSnapshot(snapshot);
    return reltuples;
}
