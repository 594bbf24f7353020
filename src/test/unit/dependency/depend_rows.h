// Reading qx_depend back in the dependency tests: every row in heap order.
#pragma once

#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_oids.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <tuple>
#include <vector>

// classid, objid, objsubid, refclassid, refobjid, refobjsubid, deptype
using DependRowTuple = std::tuple<Oid, Oid, int32, Oid, Oid, int32, char>;

// Callers must call CommandCounterIncrement first to see rows they have just recorded. The
// recording test also relies on the order: rows added after a count of base are expected at the
// positions base and base + 1.
inline std::vector<DependRowTuple> depend_rows()
{
    std::vector<DependRowTuple> rows;
    Relation rel = heap_open(DependRelationId, AccessShareLock);
    TupleDesc d = RelationGetDescr(rel);
    // InvalidOid and false choose a scan of the heap over one by index, and with no keys it
    // returns each visible row. SnapshotNow includes the changes this transaction made in earlier
    // commands.
    SysScanDesc scan = systable_beginscan(rel, InvalidOid, false, SnapshotNow, 0, nullptr);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        bool isnull;
        auto oid = [&](int attnum) { return DatumGetObjectId(heap_getattr(tup, attnum, d, &isnull)); };
        auto int4 = [&](int attnum) { return DatumGetInt32(heap_getattr(tup, attnum, d, &isnull)); };
        rows.emplace_back(oid(Anum_qx_depend_classid), oid(Anum_qx_depend_objid), int4(Anum_qx_depend_objsubid),
                          oid(Anum_qx_depend_refclassid), oid(Anum_qx_depend_refobjid),
                          int4(Anum_qx_depend_refobjsubid),
                          DatumGetChar(heap_getattr(tup, Anum_qx_depend_deptype, d, &isnull)));
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return rows;
}
