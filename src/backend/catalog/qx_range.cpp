/*
 * The qx_range rows of range types.
 */
#include "catalog/qx_range_fn.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace {
} // namespace

// Creating a range type writes its one catalog row and then records, as normal dependencies, the
// objects that row names, so that dropping one of those objects takes the range type into account.
// Removal finds the row again by the range type's OID through the index and deletes it, leaving
// the dependency records alone.
void RangeCreate(Oid rangeTypeOid, Oid rangeSubType, Oid rangeCollation, Oid rangeSubOpclass,
                 Oid rangeCanonical, Oid rangeSubDiff)
{
    Relation rel = heap_open(RangeRelationId, RowExclusiveLock);
    // The array is positional, so the values must stand in the catalog's column order.
    Datum values[Natts_qx_range] = {ObjectIdGetDatum(rangeTypeOid),   ObjectIdGetDatum(rangeSubType),
                                    ObjectIdGetDatum(rangeCollation), ObjectIdGetDatum(rangeSubOpclass),
                                    ObjectIdGetDatum(rangeCanonical), ObjectIdGetDatum(rangeSubDiff)};
    // No column is marked null: an absent collation or function is stored as OID 0.
    bool nulls[Natts_qx_range] = {};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_freetuple(tup);

    /* The range type itself depends on what its row names. */
    ObjectAddress myself{TypeRelationId, rangeTypeOid, 0};
    auto depend_on = [&](Oid classId, Oid objectId) {
        ObjectAddress referenced{classId, objectId, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    };
    depend_on(TypeRelationId, rangeSubType);
    depend_on(OperatorClassRelationId, rangeSubOpclass);
    // OID 0 means the range type has none, and there is nothing to depend on. With collation 0 and
    // both functions set, four dependencies are recorded.
    if (OidIsValid(rangeCollation))
        depend_on(CollationRelationId, rangeCollation);
    if (OidIsValid(rangeCanonical))
        depend_on(ProcedureRelationId, rangeCanonical);
    if (OidIsValid(rangeSubDiff))
        depend_on(ProcedureRelationId, rangeSubDiff);
    heap_close(rel, RowExclusiveLock);
}

void RangeDelete(Oid rangeTypeOid)
{
    Relation rel = heap_open(RangeRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(rangeTypeOid));
    SysScanDesc scan = systable_beginscan(rel, RangeTypidIndexId, true, SnapshotNow, 1, &key);
    // An OID without a row ends the loop at once, and nothing is deleted or reported.
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;)
        simple_heap_delete(rel, &tup->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}
