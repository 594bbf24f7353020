/*
 * Security labels on objects: the SECURITY LABEL command, the label rows,
 * one per object (and column) and provider, and the provider registry.
 */
#include "corvex.h"

#include "commands/seclabel.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/catalog.h"
#include "catalog/catalog_rows.h"
#include "catalog/indexing.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_oids.h"
#include "commands/comment.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

namespace {



struct LabelProvider {
    char *provider_name;
    check_object_relabel_type hook;
};

/* In TopMemoryContext, in registration order. */
List *label_provider_list = NIL;

/* Where an object's labels live: the shared catalog for objects of shared catalogs. */
struct LabelCatalog {
    bool shared;
    Oid relid;
    Oid indexid;
    int anum_provider;
    int anum_label;
};

LabelCatalog catalog_for(Oid classId)
{
    if (IsSharedRelation(classId))
        return {true, SharedSecLabelRelationId, SharedSecLabelObjectIndexId, Anum_qx_shseclabel_provider,
                Anum_qx_shseclabel_label};
    return {false, SecLabelRelationId, SecLabelObjectIndexId, Anum_qx_seclabel_provider, Anum_qx_seclabel_label};
}

/*
 * Scan keys for the object's rows: (objoid, classoid), the sub-id for a
 * local catalog when with_subid, and the provider when given. Returns their
 * number.
 */
int label_keys(ScanKeyData (&keys)[4], const LabelCatalog &cat, const ObjectAddress *object, bool with_subid,
               Datum provider)
{
    int n = 0;
    ScanKeyInit(&keys[n++], Anum_qx_seclabel_objoid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(object->objectId));
    ScanKeyInit(&keys[n++], Anum_qx_seclabel_classoid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(object->classId));
    if (!cat.shared && with_subid)
        ScanKeyInit(&keys[n++], Anum_qx_seclabel_objsubid, BTEqualStrategyNumber, F_INT4EQ,
                    Int32GetDatum(object->objectSubId));
    if (provider != Datum(0))
        ScanKeyInit(&keys[n++], cat.anum_provider, BTEqualStrategyNumber, F_TEXTEQ, provider);
    return n;
}

/* The two catalogs share the key columns' places, so one set of scan keys and one row buffer serve both. */
static_assert(Anum_qx_seclabel_objoid == Anum_qx_shseclabel_objoid &&
              Anum_qx_seclabel_classoid == Anum_qx_shseclabel_classoid && Natts_qx_shseclabel <= Natts_qx_seclabel);

const LabelProvider *choose_provider(const char *routine, const char *name)
{
    if (name == nullptr) {
        if (label_provider_list == NIL)
            ereport_as(
                routine, ERROR,
                (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("no security label providers have been loaded")));
        if (list_length(label_provider_list) != 1)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("must specify provider when multiple security label providers have been loaded")));
        return (const LabelProvider *) linitial(label_provider_list);
    }
    ListItem *cell;
    foreach (cell, label_provider_list) {
        auto *lp = (const LabelProvider *) lfirst(cell);
        if (strcmp(lp->provider_name, name) == 0)
            return lp;
    }
    ereport_as(
        routine, ERROR,
        (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("security label provider \"%s\" is not loaded", name)));
}

} // namespace

void ExecSecLabelStmt(SecLabelStmt *stmt)
{
    const LabelProvider *provider = choose_provider(QX_FUNCNAME_MACRO, stmt->provider);

    Relation relation = nullptr;
    ObjectAddress address = get_object_address(stmt->objkind, stmt->object_name, stmt->object_args, &relation,
                                               ShareUpdateExclusiveLock, false);
    check_object_ownership(GetUserId(), stmt->objkind, address, stmt->object_name, stmt->object_args, relation);
    check_column_relation_kind(QX_FUNCNAME_MACRO, stmt->objkind, relation);

    provider->hook(&address, stmt->label);
    SetSecurityLabel(&address, provider->provider_name, stmt->label);

    if (relation != nullptr)
        relation_close(relation, NoLock);
}

void SetSecurityLabel(const ObjectAddress *object, const char *provider, const char *label)
{
    LabelCatalog cat = catalog_for(object->classId);
    Datum provider_text = PointerGetDatum(cstring_to_text(provider));
    Relation rel = heap_open(cat.relid, RowExclusiveLock);
    ScanKeyData keys[4];
    int nkeys = label_keys(keys, cat, object, true, provider_text);
    SysScanDesc scan = systable_beginscan(rel, cat.indexid, true, SnapshotNow, nkeys, keys);
    bool found = false;
    if (HeapTuple tup = systable_getnext(scan); tup != nullptr) {
        found = true;
        if (label == nullptr)
            simple_heap_delete(rel, &tup->t_self);
        else
            CatalogUpdateColumns(rel, tup, {{cat.anum_label, PointerGetDatum(cstring_to_text(label)), false}});
    }
    systable_endscan(scan);

    if (!found && label != nullptr) {
        Datum values[Natts_qx_seclabel] = {};
        bool nulls[Natts_qx_seclabel] = {};
        values[Anum_qx_seclabel_objoid - 1] = ObjectIdGetDatum(object->objectId);
        values[Anum_qx_seclabel_classoid - 1] = ObjectIdGetDatum(object->classId);
        if (!cat.shared)
            values[Anum_qx_seclabel_objsubid - 1] = Int32GetDatum(object->objectSubId);
        values[cat.anum_provider - 1] = provider_text;
        values[cat.anum_label - 1] = PointerGetDatum(cstring_to_text(label));
        HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        simple_heap_insert(rel, tup);
        CatalogUpdateIndexes(rel, tup);
        heap_freetuple(tup);
    }
    heap_close(rel, RowExclusiveLock);
}

char *GetSecurityLabel(const ObjectAddress *object, const char *provider)
{
    LabelCatalog cat = catalog_for(object->classId);
    Relation rel = heap_open(cat.relid, AccessShareLock);
    ScanKeyData keys[4];
    int nkeys = label_keys(keys, cat, object, true, PointerGetDatum(cstring_to_text(provider)));
    SysScanDesc scan = systable_beginscan(rel, cat.indexid, true, SnapshotNow, nkeys, keys);
    char *label = nullptr;
    if (HeapTuple tup = systable_getnext(scan); tup != nullptr) {
        bool isnull;
        Datum value = heap_getattr(tup, cat.anum_label, RelationGetDescr(rel), &isnull);
        if (!isnull)
            label = text_to_cstring(DatumGetTextP(value));
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return label;
}

void DeleteSecurityLabel(const ObjectAddress *object)
{
    LabelCatalog cat = catalog_for(object->classId);
    Relation rel = heap_open(cat.relid, RowExclusiveLock);
    ScanKeyData keys[4];
    int nkeys = label_keys(keys, cat, object, object->objectSubId != 0, Datum(0));
    SysScanDesc scan = systable_beginscan(rel, cat.indexid, true, SnapshotNow, nkeys, keys);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;)
        simple_heap_delete(rel, &tup->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

void DeleteSharedSecurityLabel(Oid objectId, Oid classId)
{
    ObjectAddress object{classId, objectId, 0};
    DeleteSecurityLabel(&object);
}

void register_label_provider(const char *provider_name, check_object_relabel_type hook)
{
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    auto *lp = palloc_object<LabelProvider>();
    lp->provider_name = pstrdup(provider_name);
    lp->hook = hook;
    label_provider_list = lappend(label_provider_list, lp);
    MemoryContextSwitchTo(old);
}
