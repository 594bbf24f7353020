/*
 * Creating schema rows.
 */
#include "corvex.h"

#include "catalog/qx_namespace.h"

#include "access/heapam.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/syscache.h"

// Inserts one schema row and returns its OID, after refusing a null name or a name already taken.
// The row and its index entries come first, because the dependency records and the creation hook
// need the new OID. Temporary schemas are not tied to the current extension.
Oid NamespaceCreate(const char *nspName, Oid ownerId, bool isTemp)
{
    if (nspName == nullptr)
        elog(ERROR, "no namespace name supplied");
    if (SearchSysCacheExists1(NAMESPACE_BY_NAME, CStringGetDatum(nspName)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_SCHEMA), errmsg("schema \"%s\" already exists", nspName)));

    Relation nspdesc = heap_open(NamespaceRelationId, RowExclusiveLock);
    NameData nname;
    // Copies the name into a fixed-size buffer, as the column requires; values only points at it,
    // so it must live until the tuple is formed.
    namestrcpy(&nname, nspName);
    /* A null ACL: the owner's default privileges apply. */
    Datum values[3] = {NameGetDatum(&nname), ObjectIdGetDatum(ownerId), 0};
    bool nulls[3] = {false, false, true};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(nspdesc), values, nulls);
    Oid nspoid = simple_heap_insert(nspdesc, tup);
    CatalogUpdateIndexes(nspdesc, tup);
    heap_freetuple(tup);
    heap_close(nspdesc, RowExclusiveLock);

    ObjectAddress myself{NamespaceRelationId, nspoid, 0};
    recordDependencyOnOwner(NamespaceRelationId, nspoid, ownerId);
    /* A session's temporary schema outlives no extension script. */
    if (!isTemp)
        recordDependencyOnCurrentExtension(&myself, false);
    InvokeObjectAccessHook(OAT_POST_CREATE, NamespaceRelationId, nspoid, 0, nullptr);
    return nspoid;
}
