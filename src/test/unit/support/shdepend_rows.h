// The qx_shdepend rows of one object as a short text, for tests that check
// which roles an object's owner and privilege rows name. Call inside a
// template1 backend (support/template1_backend.h).
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "catalog/qx_oids.h"
#include "support/template1_checks.h"
#include "utils/snapmgr.h"

#include <string>

// "kind:role " for each row of (dbid, classid, objid), in storage order; "" when there is none.
inline std::string SharedDependencyRowsOf(Oid dbid, Oid classid, Oid objid)
{
    Relation rel = CatalogRelation(SharedDependRelationId);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    TupleDesc desc = RelationGetDescr(rel);
    std::string out;
    for (HeapTuple tup; (tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr;) {
        bool isnull;
        auto oid_at = [&](int attnum) { return DatumGetObjectId(heap_getattr(tup, attnum, desc, &isnull)); };
        /* dbid, classid, objid, objsubid, refclassid, refobjid, deptype */
        if (oid_at(1) != dbid || oid_at(2) != classid || oid_at(3) != objid)
            continue;
        out += std::string(1, DatumGetChar(heap_getattr(tup, 7, desc, &isnull))) + ":" + RoleNameOf(oid_at(6)) + " ";
    }
    heap_endscan(scan);
    return out;
}
