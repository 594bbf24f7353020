// Test module for table modification: a function that, as a statement run
// by a function would, starts a command of its own and changes a row of the
// table the calling command is changing.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "fmgr.h"
#include "utils/dfmgr.h"
#include "utils/snapmgr.h"

#include <vector>

QX_MODULE_MAGIC;

// bump_row(table oid, key int4) -> int4: adds 1000 to the second column of
// every row whose first column is key, in a new command; returns 0.
QX_FUNCTION_INFO_V1(bump_row);
Datum bump_row(QX_FUNCTION_ARGS)
{
    Oid relid = QX_GETARG_OID(0);
    int32 key = QX_GETARG_INT32(1);
    CommandCounterIncrement();
    Relation rel = heap_open(relid, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(rel);
    std::vector<HeapTuple> hits;
    HeapScanDesc scan = heap_beginscan(rel, SnapshotSelf, 0, nullptr);
    while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
        bool isnull;
        if (DatumGetInt32(heap_getattr(tup, 1, desc, &isnull)) == key)
            hits.push_back(heap_copytuple(tup));
    }
    heap_endscan(scan);
    for (HeapTuple tup : hits) {
        Datum values[2];
        bool nulls[2];
        heap_deform_tuple(tup, desc, values, nulls);
        values[1] = Int32GetDatum(DatumGetInt32(values[1]) + 1000);
        HeapTuple changed = heap_form_tuple(desc, values, nulls);
        simple_heap_update(rel, &tup->t_self, changed);
    }
    heap_close(rel, NoLock);
    QX_RETURN_INT32(0);
}
