/*
 * Changes of single catalog rows that the definition commands share.
 */
#include "corvex.h"

#include "catalog/catalog_rows.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "utils/acl.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <memory>

// Updates or deletes one catalog row at a time and keeps the heap, the indexes and the recorded
// owner in step. CatalogUpdateColumns builds a new version of the row from a few column values and
// stores it. CatalogChangeOwner gathers its new owner and rights into such a list, updates through
// it, then moves the owner dependency. CatalogDeleteRowByOid works alone, from an OID and an index
// on it.
void CatalogUpdateColumns(Relation rel, HeapTuple tup, const CatalogColumnValue *columns, int ncolumns)
{
    TupleDesc desc = RelationGetDescr(rel);
    std::vector<Datum> values(desc->natts);
    /* bool arrays, which vector<bool> cannot give. */
    std::unique_ptr<bool[]> nulls(new bool[desc->natts]()), replace(new bool[desc->natts]());
    for (int i = 0; i < ncolumns; i++) {
        const CatalogColumnValue &c = columns[i];
        Assert(c.attnum >= 1 && c.attnum <= desc->natts);
        // Column numbers start at 1 and the arrays at 0: a change of column 3 fills slot 2.
        // Columns without a replace mark keep the old row's value.
        values[c.attnum - 1] = c.value;
        nulls[c.attnum - 1] = c.isnull;
        replace[c.attnum - 1] = true;
    }
    HeapTuple newtup = heap_modify_tuple(tup, desc, values.data(), nulls.get(), replace.get());
    simple_heap_update(rel, &tup->t_self, newtup);
    CatalogUpdateIndexes(rel, newtup);
    heap_freetuple(newtup);
}

void CatalogChangeOwner(Relation rel, HeapTuple tup, int ownerAttnum, int aclAttnum, Oid newOwnerId)
{
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;
    // Read before the update, because the rights below are rewritten from old owner to new.
    Oid oldOwnerId = DatumGetObjectId(heap_getattr(tup, ownerAttnum, desc, &isnull));
    std::vector<CatalogColumnValue> changes{{ownerAttnum, ObjectIdGetDatum(newOwnerId), false}};
    if (aclAttnum > 0) {
        /* Rights the old owner held as owner pass to the new one; none stay behind. */
        Datum aclDatum = heap_getattr(tup, aclAttnum, desc, &isnull);
        // A null rights column stays null.
        if (!isnull)
            changes.push_back(
                {aclAttnum, PointerGetDatum(aclnewowner(DatumGetAclP(aclDatum), oldOwnerId, newOwnerId)), false});
    }
    CatalogUpdateColumns(rel, tup, changes);
    changeDependencyOnOwner(RelationGetRelid(rel), HeapTupleGetOid(tup), newOwnerId);
}

void CatalogDeleteRowByOid(Oid catalogId, Oid indexId, Oid objectId, const char *what)
{
    Relation rel = heap_open(catalogId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(objectId));
    SysScanDesc scan = systable_beginscan(rel, indexId, true, SnapshotNow, 1, &key);
    HeapTuple tup = systable_getnext(scan);
    if (tup == nullptr)
        elog(ERROR, "could not find tuple for %s %u", what, objectId);
    // The row belongs to the scan, so its address must be used before the scan ends.
    simple_heap_delete(rel, &tup->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}
