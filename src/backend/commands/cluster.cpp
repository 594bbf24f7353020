/*
 * Table rebuild and file swap: the transient table, the exchange of the two
 * tables' storage in qx_class (or in the relation map for mapped catalogs),
 * and the clean-up that rebuilds the indexes and drops the old storage.
 */
#include "corvex.h"

#include "commands/cluster.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_oids.h"
#include "catalog/toasting.h"
#include "commands/tablecmds.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/syscache.h"

#include <cstdio>

namespace {

constexpr int Anum_qx_class_reloptions = 27;

Form_qx_class class_form(HeapTuple tuple)
{
    return reinterpret_cast<Form_qx_class>(reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff);
}

HeapTuple class_row_copy(Oid relid)
{
    HeapTuple tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    return tuple;
}

/* The storage options of a relation's qx_class row, or 0 for none. */
Datum relation_options(Oid relid)
{
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    bool isnull;
    Datum options = SysCacheGetAttr(RELATION_BY_OID, tuple, Anum_qx_class_reloptions, &isnull);
    /* The cache row goes away at release: the caller needs its own copy. */
    Datum result = isnull ? Datum(0) : PointerGetDatum(qx_detoast_datum_copy(reinterpret_cast<varlena *>(DatumGetPointer(options))));
    ReleaseSysCache(tuple);
    return result;
}

/* The TOAST table's internal dependency moves to its new owner. */
void relink_toast_dependency(Oid toastOid, Oid ownerOid)
{
    /* Its columns' rows on their types stay: only the link to the owning table moves. */
    long count = deleteDependencyRecordsForClass(RelationRelationId, toastOid, RelationRelationId, DEPENDENCY_INTERNAL);
    if (count != 1)
        elog(ERROR, "expected one dependency record for TOAST table, found %ld", count);
    ObjectAddress toastobject{RelationRelationId, toastOid, 0};
    ObjectAddress baseobject{RelationRelationId, ownerOid, 0};
    recordDependencyOn(&toastobject, &baseobject, DEPENDENCY_INTERNAL);
}

} // namespace

Oid make_new_heap(Oid OIDOldHeap, Oid NewTableSpace)
{
    Relation OldHeap = heap_open(OIDOldHeap, AccessExclusiveLock);
    Datum reloptions = relation_options(OIDOldHeap);

    char NewHeapName[NAMEDATALEN];
    snprintf(NewHeapName, sizeof(NewHeapName), "qx_temp_%u", OIDOldHeap);

    Form_qx_class oldform = OldHeap->rd_rel;
    bool mapped = oldform->relfilenode == InvalidOid;
    Oid OIDNewHeap = heap_create_with_catalog(
        NewHeapName, oldform->relnamespace, NewTableSpace, InvalidOid, InvalidOid, InvalidOid, oldform->relowner,
        CreateTupleDescCopy(RelationGetDescr(OldHeap)), NIL, oldform->relkind, OldHeap->relpersistence, false, mapped,
        true, 0, COMMIT_ACTION_NONE, reloptions, false, true);
    Assert(OIDNewHeap != InvalidOid);

    /* The TOAST decision below must see the new table's rows. */
    CommandCounterIncrement();

    Oid toastid = oldform->reltoastrelid;
    if (OidIsValid(toastid))
        AlterTableCreateToastTable(OIDNewHeap, relation_options(toastid));

    heap_close(OldHeap, NoLock);
    return OIDNewHeap;
}

void swap_relation_files(Oid r1, Oid r2, bool target_is_qx_class, bool swap_toast_by_content,
                         TransactionId frozenXid, Oid *mapped_tables)
{
    Relation relRelation = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple reltup1 = class_row_copy(r1);
    HeapTuple reltup2 = class_row_copy(r2);
    Form_qx_class relform1 = class_form(reltup1);
    Form_qx_class relform2 = class_form(reltup2);

    Oid relfilenode1 = relform1->relfilenode;
    Oid relfilenode2 = relform2->relfilenode;
    if (OidIsValid(relfilenode1) && OidIsValid(relfilenode2)) {
        std::swap(relform1->relfilenode, relform2->relfilenode);
        std::swap(relform1->reltablespace, relform2->reltablespace);
        if (!swap_toast_by_content)
            std::swap(relform1->reltoastrelid, relform2->reltoastrelid);
    } else {
        if (OidIsValid(relfilenode1) || OidIsValid(relfilenode2))
            elog(ERROR, "cannot swap mapped relation \"%s\" with non-mapped relation", NameStr(relform1->relname));
        /* A mapped catalog keeps its place; only the map says which file it uses. */
        if (relform1->reltablespace != relform2->reltablespace)
            elog(ERROR, "cannot change tablespace of mapped relation \"%s\"", NameStr(relform1->relname));
        if (!swap_toast_by_content && (OidIsValid(relform1->reltoastrelid) || OidIsValid(relform2->reltoastrelid)))
            elog(ERROR, "cannot swap toast by links for mapped relation \"%s\"", NameStr(relform1->relname));
        relfilenode1 = RelationMapOidToFilenode(r1, relform1->relisshared);
        if (!OidIsValid(relfilenode1))
            elog(ERROR, "could not find relation mapping for relation \"%s\", OID %u", NameStr(relform1->relname),
                 r1);
        relfilenode2 = RelationMapOidToFilenode(r2, relform2->relisshared);
        if (!OidIsValid(relfilenode2))
            elog(ERROR, "could not find relation mapping for relation \"%s\", OID %u", NameStr(relform2->relname),
                 r2);
        RelationMapUpdateMap(r1, relfilenode2, relform1->relisshared, false);
        RelationMapUpdateMap(r2, relfilenode1, relform2->relisshared, false);
        int pos = 0;
        while (mapped_tables[pos] != InvalidOid)
            pos++;
        mapped_tables[pos] = r2;
        mapped_tables[pos + 1] = InvalidOid;
    }

    if (relform1->relkind != 'i')
        relform1->relfrozenxid = frozenXid;
    std::swap(relform1->relpages, relform2->relpages);
    std::swap(relform1->reltuples, relform2->reltuples);
    std::swap(relform1->relallvisible, relform2->relallvisible);

    if (!target_is_qx_class) {
        simple_heap_update(relRelation, &reltup1->t_self, reltup1);
        simple_heap_update(relRelation, &reltup2->t_self, reltup2);
        CatalogUpdateIndexes(relRelation, reltup1);
        CatalogUpdateIndexes(relRelation, reltup2);
    } else {
        /* The map swap is the change; the rows themselves stay as they are. */
        CacheInvalidateRelcacheByTuple(reltup1);
        CacheInvalidateRelcacheByTuple(reltup2);
    }

    if (OidIsValid(relform1->reltoastrelid) || OidIsValid(relform2->reltoastrelid)) {
        if (swap_toast_by_content) {
            if (!OidIsValid(relform1->reltoastrelid) || !OidIsValid(relform2->reltoastrelid))
                elog(ERROR, "cannot swap toast files by content when there's only one");
            swap_relation_files(relform1->reltoastrelid, relform2->reltoastrelid, target_is_qx_class,
                                swap_toast_by_content, frozenXid, mapped_tables);
        } else {
            if (IsSystemNamespace(relform1->relnamespace))
                elog(ERROR, "cannot swap toast files by links for system catalogs");
            /* After the exchange each TOAST table belongs to the other row's relation. */
            if (OidIsValid(relform1->reltoastrelid))
                relink_toast_dependency(relform1->reltoastrelid, r1);
            if (OidIsValid(relform2->reltoastrelid))
                relink_toast_dependency(relform2->reltoastrelid, r2);
        }
    }

    if (swap_toast_by_content && relform1->reltoastidxid && relform2->reltoastidxid)
        swap_relation_files(relform1->reltoastidxid, relform2->reltoastidxid, target_is_qx_class,
                            swap_toast_by_content, InvalidTransactionId, mapped_tables);

    heap_freetuple(reltup1);
    heap_freetuple(reltup2);
    heap_close(relRelation, RowExclusiveLock);

    /* Both file assignments are about to change: no cached storage handle may outlive them. */
    RelationCloseSmgrByOid(r1);
    RelationCloseSmgrByOid(r2);
}

void finish_heap_swap(Oid OIDOldHeap, Oid OIDNewHeap, bool is_system_catalog, bool swap_toast_by_content,
                      bool check_constraints, TransactionId frozenXid)
{
    Oid mapped_tables[4] = {InvalidOid, InvalidOid, InvalidOid, InvalidOid};
    swap_relation_files(OIDOldHeap, OIDNewHeap, OIDOldHeap == RelationRelationId, swap_toast_by_content, frozenXid,
                        mapped_tables);

    if (is_system_catalog)
        CacheInvalidateCatalog(OIDOldHeap);

    int reindex_flags = REINDEX_REL_SUPPRESS_INDEX_USE;
    if (check_constraints)
        reindex_flags |= REINDEX_REL_CHECK_CONSTRAINTS;
    reindex_relation(OIDOldHeap, reindex_flags);

    /* The transient table now owns the old storage, which goes with it at commit. */
    ObjectAddress object{RelationRelationId, OIDNewHeap, 0};
    performDeletion(&object, DROP_RESTRICT, PERFORM_DELETION_INTERNAL);

    for (int i = 0; mapped_tables[i] != InvalidOid; i++)
        RelationMapRemoveMapping(mapped_tables[i]);

    if (!swap_toast_by_content) {
        Relation newrel = heap_open(OIDOldHeap, NoLock);
        Oid toastOid = newrel->rd_rel->reltoastrelid;
        if (OidIsValid(toastOid)) {
            /* The TOAST table came from the transient table and still bears its name. */
            char NewToastName[NAMEDATALEN];
            Relation toastrel = relation_open(toastOid, AccessShareLock);
            Oid toastidx = toastrel->rd_rel->reltoastidxid;
            relation_close(toastrel, AccessShareLock);
            snprintf(NewToastName, sizeof(NewToastName), "qx_toast_%u", OIDOldHeap);
            RenameRelationInternal(toastOid, NewToastName);
            snprintf(NewToastName, sizeof(NewToastName), "qx_toast_%u_index", OIDOldHeap);
            RenameRelationInternal(toastidx, NewToastName);
        }
        relation_close(newrel, NoLock);
    }
}
