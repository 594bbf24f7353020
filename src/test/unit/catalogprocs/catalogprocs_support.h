// Helpers of the catalog-row tests: bodies run in template1 backends
// (support/template1_backend.h); these make their inputs and report errors.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/indexing.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "support/child_report.h"
#include "test_support.h"
#include "utils/array.h"
#include "miscadmin.h"
#include "utils/elog.h"
#include "utils/snapmgr.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/varlena.h"

#include <functional>
#include <string>
#include <vector>

// "ok", or "<SQLSTATE> <message> / <detail>" of the ERROR fn raised; fn runs
// in a subtransaction rolled back on error, so a failed step leaves no rows.
inline std::string attempt_sub(const std::function<void()> &fn)
{
    BeginInternalSubTransaction(nullptr);
    std::string line = attempt(fn);
    if (line == "ok")
        ReleaseCurrentSubTransaction();
    else
        RollbackAndReleaseCurrentSubTransaction();
    return line;
}

// A new schema owned by the bootstrap superuser, visible to what follows.
inline Oid make_schema(const char *name)
{
    Oid nsp = NamespaceCreate(name, BOOTSTRAP_SUPERUSERID, false);
    CommandCounterIncrement();
    return nsp;
}

// A role without any attribute (not a superuser); its OID.
inline Oid make_role(const char *name)
{
    Relation rel = heap_open(AuthIdRelationId, RowExclusiveLock);
    Datum values[Natts_qx_authid] = {};
    bool nulls[Natts_qx_authid] = {};
    NameData rolname;
    namestrcpy(&rolname, name);
    values[0] = NameGetDatum(&rolname);
    values[8] = Int32GetDatum(-1);
    nulls[9] = nulls[10] = true;
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid roleid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_close(rel, RowExclusiveLock);
    CommandCounterIncrement();
    return roleid;
}

inline Datum oid_array(const std::vector<Oid> &oids)
{
    std::vector<Datum> elems;
    for (Oid o : oids)
        elems.push_back(ObjectIdGetDatum(o));
    return PointerGetDatum(construct_array(elems.data(), (int) elems.size(), OIDOID, sizeof(Oid), true, 'i'));
}

inline Datum char_array(const std::string &chars)
{
    std::vector<Datum> elems;
    for (char c : chars)
        elems.push_back(CharGetDatum(c));
    return PointerGetDatum(construct_array(elems.data(), (int) elems.size(), CHAROID, 1, true, 'c'));
}

inline Datum text_array(const std::vector<std::string> &texts)
{
    std::vector<Datum> elems;
    for (const std::string &t : texts)
        elems.push_back(PointerGetDatum(cstring_to_text(t.c_str())));
    return PointerGetDatum(construct_array(elems.data(), (int) elems.size(), TEXTOID, -1, false, 'i'));
}

// The qx_depend rows whose dependent is the object, as "refclassid/refobjid/deptype", in scan order.
inline std::vector<std::string> dependencies_of(Oid classId, Oid objectId)
{
    std::vector<std::string> out;
    Relation rel = heap_open(DependRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
        bool isnull;
        auto col = [&](int n) { return heap_getattr(tup, n, RelationGetDescr(rel), &isnull); };
        if (DatumGetObjectId(col(1)) != classId || DatumGetObjectId(col(2)) != objectId)
            continue;
        out.push_back(std::to_string(DatumGetObjectId(col(4))) + "/" + std::to_string(DatumGetObjectId(col(5))) +
                      "/" + std::string(1, DatumGetChar(col(7))));
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return out;
}

// Becomes role for the rest of the body (a backend's own identity is the bootstrap superuser).
inline void become_role(Oid role) { SetUserIdAndSecContext(role, 0); }
