/*
 * TOAST tables: whether a table needs one, and making it with its index.
 */
#include "catalog/toasting.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "storage/lmgr.h"
#include "utils/elog.h"
#include "utils/format_type.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <cstdio>

Oid binary_upgrade_next_toast_qx_type_oid = InvalidOid;

namespace {

constexpr Oid BtreeAmOid = 403;
constexpr Oid OidBtreeOpsOid = 1981;
constexpr Oid Int4BtreeOpsOid = 1978;

/*
 * Gives rel a TOAST table (toastOid and toastIndexOid 0: assigned) when it
 * needs one and has none; true when one was made. The caller holds rel
 * access-exclusive.
 */
bool create_toast_table(Relation rel, Oid toastOid, Oid toastIndexOid, Datum reloptions)
{
    Oid relOid = RelationGetRelid(rel);
    Form_qx_class relform = rel->rd_rel;

    if (relform->relisshared && !IsBootstrapProcessingMode())
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("shared tables cannot be toasted after mkcluster")));
    if (OidIsValid(relform->reltoastrelid))
        return false;
    /*
     * A binary upgrade that presets the TOAST table's OID had one in the old
     * cluster: make it even when this table would not need it now, so that
     * the old TOAST file has its relation.
     */
    if (!needs_toast_table(rel) && !(IsBinaryUpgrade && OidIsValid(binary_upgrade_next_toast_qx_class_oid)))
        return false;

    char toast_relname[NAMEDATALEN];
    char toast_idxname[NAMEDATALEN];
    snprintf(toast_relname, sizeof(toast_relname), "qx_toast_%u", relOid);
    snprintf(toast_idxname, sizeof(toast_idxname), "qx_toast_%u_index", relOid);

    TupleDesc tupdesc = CreateTemplateTupleDesc(3, false);
    TupleDescInitEntry(tupdesc, 1, "chunk_id", OIDOID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "chunk_seq", INT4OID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "chunk_data", BYTEAOID, -1, 0);
    /* Chunks are stored as they are: never compressed again nor moved out of line. */
    for (int i = 0; i < 3; i++)
        tupdesc->attrs[i]->attstorage = 'p';

    Oid namespaceid = rel->rd_rel->relpersistence == 't' ? GetTempToastNamespace() : QX_TOAST_NAMESPACE;

    Oid toast_typid = InvalidOid;
    if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_toast_qx_type_oid)) {
        toast_typid = binary_upgrade_next_toast_qx_type_oid;
        binary_upgrade_next_toast_qx_type_oid = InvalidOid;
    }

    /* A mapped table keeps its file node in the relation map; so does its TOAST table. */
    bool mapped = !OidIsValid(relform->relfilenode);
    Oid toast_relid = heap_create_with_catalog(toast_relname, namespaceid, relform->reltablespace, toastOid,
                                               toast_typid, InvalidOid, relform->relowner, tupdesc, NIL, 't',
                                               rel->rd_rel->relpersistence, relform->relisshared, mapped, true, 0,
                                               COMMIT_ACTION_NONE, reloptions, false, true);
    Assert(OidIsValid(toast_relid));
    CommandCounterIncrement();

    Relation toast_rel = heap_open(toast_relid, ShareLock);

    IndexInfo *indexInfo = makeNode(IndexInfo);
    indexInfo->ii_NumIndexAttrs = 2;
    indexInfo->ii_KeyAttrNumbers = palloc_array<int16>(2);
    indexInfo->ii_KeyAttrNumbers[0] = 1;
    indexInfo->ii_KeyAttrNumbers[1] = 2;
    indexInfo->ii_Expressions = NIL;
    indexInfo->ii_ExpressionsState = NIL;
    indexInfo->ii_Predicate = NIL;
    indexInfo->ii_PredicateState = NIL;
    indexInfo->ii_ExclusionOps = nullptr;
    indexInfo->ii_ExclusionProcs = nullptr;
    indexInfo->ii_ExclusionStrats = nullptr;
    indexInfo->ii_Unique = true;
    indexInfo->ii_ReadyForInserts = true;
    indexInfo->ii_Concurrent = false;
    indexInfo->ii_BrokenHotChain = false;

    Oid collationObjectId[2] = {InvalidOid, InvalidOid};
    Oid classObjectId[2] = {OidBtreeOpsOid, Int4BtreeOpsOid};
    int16 coloptions[2] = {0, 0};
    List *colnames = list_make2(pstrdup("chunk_id"), pstrdup("chunk_seq"));
    index_create(toast_rel, toast_idxname, toastIndexOid, InvalidOid, indexInfo, colnames, BtreeAmOid,
                 relform->reltablespace, collationObjectId, classObjectId, coloptions, 0, true, false, false, false,
                 true, false, false);
    heap_close(toast_rel, NoLock);

    Relation class_rel = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple reltup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relOid));
    if (reltup == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relOid);
    catalog_form<FormData_qx_class>(reltup)->reltoastrelid = toast_relid;
    if (!IsBootstrapProcessingMode()) {
        simple_heap_update(class_rel, &reltup->t_self, reltup);
        CatalogUpdateIndexes(class_rel, reltup);
    } else {
        /* Bootstrap rows are not versioned: the catalog row is overwritten where it is. */
        heap_inplace_update(class_rel, reltup);
    }
    heap_freetuple(reltup);
    heap_close(class_rel, RowExclusiveLock);

    if (!IsBootstrapProcessingMode()) {
        ObjectAddress baseobject{RelationRelationId, relOid, 0};
        ObjectAddress toastobject{RelationRelationId, toast_relid, 0};
        recordDependencyOn(&toastobject, &baseobject, DEPENDENCY_INTERNAL);
    }
    CommandCounterIncrement();
    return true;
}

} // namespace

void AlterTableCreateToastTable(Oid relOid, Datum reloptions)
{
    Relation rel = heap_open(relOid, AccessExclusiveLock);
    create_toast_table(rel, InvalidOid, InvalidOid, reloptions);
    heap_close(rel, NoLock);
}

void BootstrapToastTable(const char *relName, Oid toastOid, Oid toastIndexOid)
{
    Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup(relName), -1), AccessExclusiveLock);
    char kind = RelationGetRelkind(rel);
    /* 'u': a relation the bootstrap script created that is not catalogued yet. */
    if (kind != 'r' && kind != 'u')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table", relName)));
    if (!create_toast_table(rel, toastOid, toastIndexOid, 0))
        elog(ERROR, "\"%s\" does not require a toast table", relName);
    heap_close(rel, NoLock);
}

bool needs_toast_table(Relation rel)
{
    TupleDesc tupdesc = RelationGetDescr(rel);
    /* 64 bits: the maximum sizes of many long bounded columns add up to more than an int32 holds. */
    int64 data_length = 0;
    bool maxlength_unknown = false;
    bool has_toastable_attrs = false;
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        data_length = int64(att_align_nominal(uintptr_t(data_length), att->attalign));
        if (att->attlen > 0) {
            data_length += att->attlen;
        } else {
            int32 maxlen = type_maximum_size(att->atttypid, att->atttypmod);
            if (maxlen < 0)
                maxlength_unknown = true;
            else
                data_length += maxlen;
            if (att->attlen == -1 && att->attstorage != 'p')
                has_toastable_attrs = true;
        }
    }
    if (!has_toastable_attrs)
        return false;
    if (maxlength_unknown)
        return true;
    int64 tuple_length = int64(MAXALIGN(SizeofHeapTupleHeader + BITMAPLEN(tupdesc->natts))) + int64(MAXALIGN(data_length));
    return tuple_length > int64(TOAST_TUPLE_THRESHOLD);
}
