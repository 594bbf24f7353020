/*
 * Collation rows of qx_collation.
 */
#include "catalog/qx_collation_fn.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/dependency.h"
#include "catalog/catalog_rows.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "utils/elog.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace {
} // namespace

// Adds one collation row and returns its OID. Both name checks run before the table is opened for
// writing; the row and its index entries come next, then the dependencies, which need the new OID.
Oid CollationCreate(const char *collname, Oid collnamespace, Oid collowner, int32 collencoding,
                    const char *collcollate, const char *collctype)
{
    Assert(collname != nullptr && collcollate != nullptr && collctype != nullptr);

    // This probe matches name, encoding and schema together. An existing row for encoding 6 blocks
    // another for 6 but not one for 7, while a row stored with -1 is caught by the second probe
    // and blocks both.
    if (SearchSysCacheExists(COLLATION_BY_NAME_ENCODING_NAMESPACE, CStringGetDatum(collname),
                             Int32GetDatum(collencoding), ObjectIdGetDatum(collnamespace), 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("collation \"%s\" for encoding \"%s\" already exists", collname,
                               qx_encoding_to_char((EncodingId) collencoding))));
    /* A collation for any encoding hides every other of that name. */
    if (SearchSysCacheExists(COLLATION_BY_NAME_ENCODING_NAMESPACE, CStringGetDatum(collname), Int32GetDatum(-1),
                             ObjectIdGetDatum(collnamespace), 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("collation \"%s\" already exists", collname)));

    Relation rel = heap_open(CollationRelationId, RowExclusiveLock);
    // Name columns have a fixed width, so the strings are copied into NameData buffers. The values
    // array only points at these, and they must stay alive until the tuple is formed.
    NameData name, collate, ctype;
    namestrcpy(&name, collname);
    namestrcpy(&collate, collcollate);
    namestrcpy(&ctype, collctype);
    // The order here must match the column order of qx_collation.
    Datum values[Natts_qx_collation] = {NameGetDatum(&name),         ObjectIdGetDatum(collnamespace),
                                        ObjectIdGetDatum(collowner), Int32GetDatum(collencoding),
                                        NameGetDatum(&collate),      NameGetDatum(&ctype)};
    bool nulls[Natts_qx_collation] = {};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid oid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);

    ObjectAddress myself{CollationRelationId, oid, 0};
    ObjectAddress referenced{NamespaceRelationId, collnamespace, 0};
    // The schema is referenced by a normal dependency, while the owner goes through its own call.
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    recordDependencyOnOwner(CollationRelationId, oid, collowner);
    recordDependencyOnCurrentExtension(&myself, false);
    // The hook runs once the row, its index entries and its dependencies are all in place.
    InvokeObjectAccessHook(OAT_POST_CREATE, CollationRelationId, oid, 0, nullptr);

    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
    return oid;
}

// Finds the row through the OID index and deletes it. Dependency records are not handled here.
void RemoveCollationById(Oid collationOid)
{
    CatalogDeleteRowByOid(CollationRelationId, CollationOidIndexId, collationOid, "collation");
}
