/*
 * Creating schema rows.
 */
#include "corvex.h"

#include "catalog/qx_namespace.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "catalog/qx_oids.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include "utils/name.h"

Oid NamespaceCreate(const char *nspName, Oid ownerId, bool isTemp)
{
    (void) isTemp;
    if (nspName == nullptr)
        elog(ERROR, "no namespace name supplied");
    if (SearchSysCacheExists1(NAMESPACE_BY_NAME, CStringGetDatum(nspName)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_SCHEMA), errmsg("schema \"%s\" already exists", nspName)));

    Relation nspdesc = heap_open(NamespaceRelationId, RowExclusiveLock);
    NameData nname;
    namestrcpy(&nname, nspName);
    Datum values[3] = {NameGetDatum(&nname), ObjectIdGetDatum(ownerId), 0};
    bool nulls[3] = {false, false, true};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(nspdesc), values, nulls);
    /* TODO(standin:catalog): GetNewOid (unique against the catalog's OID index) and the index entries. */
    HeapTupleSetOid(tup, GetNewObjectId());
    Oid nspoid = simple_heap_insert(nspdesc, tup);
    heap_freetuple(tup);
    heap_close(nspdesc, RowExclusiveLock);
    /*
     * TODO(standin:catalog): the owner's shared dependency and, for a
     * permanent schema, membership of the extension being created, once
     * the dependency catalogs are written.
     */
    return nspoid;
}
