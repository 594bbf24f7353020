/*
 * Rows of qx_shdepend: dependencies of objects on shared objects (roles,
 * tablespaces), kept per database.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/dependency.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace {
constexpr Oid SharedDependDependerIndexId = 1232;
constexpr RegProcedure F_OIDEQ = 184;
constexpr RegProcedure F_INT4EQ = 65;
} // namespace

void deleteSharedDependencyRecordsFor(Oid classId, Oid objectId, int32 objectSubId)
{
    Relation sdepRel = heap_open(SharedDependRelationId, RowExclusiveLock);
    ScanKeyData keys[4];
    ScanKeyInit(&keys[0], Anum_qx_shdepend_dbid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(MyDatabaseId));
    ScanKeyInit(&keys[1], Anum_qx_shdepend_classid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(classId));
    ScanKeyInit(&keys[2], Anum_qx_shdepend_objid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(objectId));
    int nkeys = 3;
    /* Sub-id 0 stands for the whole object, its columns included. */
    if (objectSubId != 0) {
        ScanKeyInit(&keys[3], Anum_qx_shdepend_objsubid, BTEqualStrategyNumber, F_INT4EQ,
                    Int32GetDatum(objectSubId));
        nkeys = 4;
    }
    SysScanDesc scan = systable_beginscan(sdepRel, SharedDependDependerIndexId, true, SnapshotNow, nkeys, keys);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;)
        simple_heap_delete(sdepRel, &tup->t_self);
    systable_endscan(scan);
    heap_close(sdepRel, RowExclusiveLock);
}

/* TODO(standin:catalog): the owner row ('o') once shared dependencies are recorded; the bootstrap needs none. */
void recordDependencyOnOwner(Oid, Oid, Oid) {}

/* TODO(standin:catalog): the ACL rows ('a') once shared dependencies are recorded; no default ACL gives members yet. */
void updateAclDependencies(Oid, Oid, int32, Oid, int, Oid *, int, Oid *) {}
