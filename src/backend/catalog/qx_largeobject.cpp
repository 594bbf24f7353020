/*
 * Rows of large objects.
 */
#include "corvex.h"

#include "catalog/qx_largeobject.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/qx_oids.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

bool LargeObjectExists(Oid loid)
{
    constexpr Oid LargeObjectMetadataOidIndexId = 2996;
    constexpr RegProcedure F_OIDEQ = 184;
    Relation rel = heap_open(LargeObjectMetadataRelationId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(loid));
    SysScanDesc scan = systable_beginscan(rel, LargeObjectMetadataOidIndexId, true, SnapshotNow, 1, &key);
    bool found = systable_getnext(scan) != nullptr;
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return found;
}
