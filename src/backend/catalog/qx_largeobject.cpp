/*
 * Rows of large objects.
 */
#include "corvex.h"

#include "catalog/qx_largeobject.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/htup.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace {


// Creates, drops, re-owns and looks up large objects, which have one metadata row (owner and ACL)
// in one catalog and their pages as rows of another. The object's OID is the metadata row's own
// OID, and the page rows carry it in their loid column. Dropping and changing the owner both find
// the metadata row through this scan helper, which uses the OID index with SnapshotNow, and raise
// an error when no row comes back. The caller supplies the key storage and ends the scan.
SysScanDesc begin_metadata_scan(Relation rel, Oid loid, ScanKeyData *key)
{
    ScanKeyInit(key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(loid));
    return systable_beginscan(rel, LargeObjectMetadataOidIndexId, true, SnapshotNow, 1, key);
}

// The default argument is evaluated where the call stands, so routine holds the name of the
// calling function, such as LargeObjectDrop.
[[noreturn]] void missing_large_object(Oid loid, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("large object %u does not exist", loid)));
}

} // namespace

Oid LargeObjectCreate(Oid loid)
{
    Relation rel = heap_open(LargeObjectMetadataRelationId, RowExclusiveLock);
    // The current role becomes the owner. The ACL column is null, so its 0 is only filler.
    Datum values[Natts_qx_largeobject_metadata] = {ObjectIdGetDatum(GetUserId()), 0};
    bool nulls[Natts_qx_largeobject_metadata] = {false, true};
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    // With an invalid loid the tuple goes in without an OID and the insert assigns one; result is
    // the row's OID either way.
    if (OidIsValid(loid))
        HeapTupleSetOid(tuple, loid);
    Oid result = simple_heap_insert(rel, tuple);
    CatalogUpdateIndexes(rel, tuple);
    heap_freetuple(tuple);
    heap_close(rel, RowExclusiveLock);
    return result;
}

// Deletes the metadata row, then the page rows with the same loid. An object without pages just
// skips the loop, while a missing metadata row is an error raised before anything is deleted.
void LargeObjectDrop(Oid loid)
{
    Relation meta = heap_open(LargeObjectMetadataRelationId, RowExclusiveLock);
    Relation data = heap_open(LargeObjectRelationId, RowExclusiveLock);
    ScanKeyData key;
    SysScanDesc scan = begin_metadata_scan(meta, loid, &key);
    HeapTuple tuple = systable_getnext(scan);
    if (tuple == nullptr)
        missing_large_object(loid);
    // The tuple belongs to the scan, so its position is used before the scan ends.
    simple_heap_delete(meta, &tuple->t_self);
    systable_endscan(scan);

    ScanKeyData pagekey;
    ScanKeyInit(&pagekey, Anum_qx_largeobject_loid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(loid));
    // Only loid is keyed, so the scan returns the pages of this object whatever their page number.
    scan = systable_beginscan(data, LargeObjectLOidPNIndexId, true, SnapshotNow, 1, &pagekey);
    for (HeapTuple page; (page = systable_getnext(scan)) != nullptr;)
        simple_heap_delete(data, &page->t_self);
    systable_endscan(scan);
    heap_close(data, RowExclusiveLock);
    heap_close(meta, RowExclusiveLock);
}

void LargeObjectAlterOwner(Oid loid, Oid newOwnerId)
{
    Relation rel = heap_open(LargeObjectMetadataRelationId, RowExclusiveLock);
    ScanKeyData key;
    SysScanDesc scan = begin_metadata_scan(rel, loid, &key);
    HeapTuple oldtup = systable_getnext(scan);
    if (oldtup == nullptr)
        missing_large_object(loid);
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;
    Oid ownerId = DatumGetObjectId(heap_getattr(oldtup, Anum_qx_largeobject_metadata_lomowner, desc, &isnull));
    // Naming the present owner again changes nothing and needs no rights.
    if (ownerId != newOwnerId) {
        if (!superuser()) {
            if (!qx_largeobject_ownercheck(loid, GetUserId()))
                ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                                errmsg("must be owner of large object %u", loid)));
            /* Giving an object away needs the right to act as its new owner. */
            check_is_member_of_role(GetUserId(), newOwnerId);
        }
        Datum values[Natts_qx_largeobject_metadata] = {};
        bool nulls[Natts_qx_largeobject_metadata] = {};
        bool replace[Natts_qx_largeobject_metadata] = {};
        values[Anum_qx_largeobject_metadata_lomowner - 1] = ObjectIdGetDatum(newOwnerId);
        replace[Anum_qx_largeobject_metadata_lomowner - 1] = true;
        // Grants in the ACL name the old owner, so they are rewritten along with the owner column.
        // A null ACL has nothing to rewrite and stays null.
        Datum aclDatum = heap_getattr(oldtup, Anum_qx_largeobject_metadata_lomacl, desc, &isnull);
        if (!isnull) {
            values[Anum_qx_largeobject_metadata_lomacl - 1] =
                PointerGetDatum(aclnewowner(DatumGetAclP(aclDatum), ownerId, newOwnerId));
            replace[Anum_qx_largeobject_metadata_lomacl - 1] = true;
        }
        HeapTuple newtup = heap_modify_tuple(oldtup, desc, values, nulls, replace);
        simple_heap_update(rel, &oldtup->t_self, newtup);
        CatalogUpdateIndexes(rel, newtup);
        heap_freetuple(newtup);
        changeDependencyOnOwner(LargeObjectRelationId, loid, newOwnerId);
    }
    // oldtup is read until the update is done, which is why the scan stays open this long.
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

bool LargeObjectExists(Oid loid)
{
    return LargeObjectExistsWithSnapshot(loid, SnapshotNow);
}

// Sets up its own scan because begin_metadata_scan is tied to SnapshotNow, while here the caller's
// snapshot decides which rows count.
bool LargeObjectExistsWithSnapshot(Oid loid, Snapshot snapshot)
{
    Relation rel = heap_open(LargeObjectMetadataRelationId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(loid));
    SysScanDesc scan = systable_beginscan(rel, LargeObjectMetadataOidIndexId, true, snapshot, 1, &key);
    bool found = systable_getnext(scan) != nullptr;
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return found;
}
