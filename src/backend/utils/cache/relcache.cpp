/*
 * The relation cache: one descriptor per relation a backend has opened,
 * built from its qx_class, qx_attribute and qx_attrdef rows, kept in a hash
 * table by OID across transactions and handed out with counted references.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/list.h"
#include "storage/smgr.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <unordered_map>

namespace {

constexpr RegProcedure F_OIDEQ = 184;
constexpr RegProcedure F_INT2GT = 146;
constexpr uint16 EqualStrategy = 3;
constexpr uint16 GreaterStrategy = 5;
constexpr Oid ClassOidIndexId = 2662;
constexpr Oid AttributeRelidNumIndexId = 2659;
constexpr Oid AttrDefaultIndexId = 2656;
constexpr Oid AttrDefaultRelationOid = 2604;
constexpr Oid GlobalTablespaceOid = 1664;

/* Columns of qx_attrdef read here. */
constexpr int Anum_qx_attrdef_adrelid = 1;
constexpr int Anum_qx_attrdef_adnum = 2;
constexpr int Anum_qx_attrdef_adbin = 3;

struct RelIdCacheEnt {
    Oid reloid;
    Relation reldesc;
};

DynaHashTable *RelationIdCache = nullptr;
/* Some descriptor carries a per-transaction mark that the end of the transaction resets. */
bool need_eoxact_work = false;

/* The list with id inserted before the first greater element, after any equal ones. */
List *insert_ordered_oid(List *list, Oid id)
{
    List *result = NIL;
    bool placed = false;
    ListItem *lc;
    foreach (lc, list) {
        Oid cur = lfirst_oid(lc);
        if (!placed && cur > id) {
            result = lappend_oid(result, id);
            placed = true;
        }
        result = lappend_oid(result, cur);
    }
    if (!placed)
        result = lappend_oid(result, id);
    list_free(list);
    return result;
}

/*
 * TODO(standin:relcache): descriptors that storage-level tests make by hand,
 * for relations that have no catalog rows; found before the cache.
 */
std::unordered_map<Oid, Relation> &standin_table()
{
    static std::unordered_map<Oid, Relation> table;
    return table;
}

const char *row_data(HeapTuple tuple) { return reinterpret_cast<const char *>(tuple->t_data) + tuple->t_data->t_hoff; }

void ensure_relation_cache()
{
    if (RelationIdCache == nullptr)
        RelationCacheInitialize();
}

/* A private copy of the relation's qx_class row, or null. */
HeapTuple ScanQxRelation(Oid targetRelId, bool indexOK)
{
    if (MyDatabaseId == InvalidOid)
        ereport(FATAL, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("cannot read qx_class without having selected a database")));
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(targetRelId));
    Relation qx_class = heap_open(RelationRelationId, AccessShareLock);
    SysScanDesc scan =
        systable_beginscan(qx_class, ClassOidIndexId, indexOK && criticalRelcachesBuilt, SnapshotNow, 1, &key);
    HeapTuple found = systable_getnext(scan);
    HeapTuple copy = found != nullptr ? heap_copytuple(found) : nullptr;
    systable_endscan(scan);
    heap_close(qx_class, AccessShareLock);
    return copy;
}

/* The zeroed descriptor with its class row and an empty tuple descriptor, in CacheMemoryContext. */
Relation AllocateRelationDesc(HeapTuple classTuple)
{
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    auto *relation = palloc0_object<RelationData>();
    auto *cls = palloc_object<FormData_qx_class>();
    memcpy(cls, row_data(classTuple), sizeof(FormData_qx_class));
    relation->rd_rel = cls;
    relation->rd_att = CreateTemplateTupleDesc(cls->relnatts, cls->relhasoids);
    relation->rd_att->tdrefcount = 1;
    MemoryContextSwitchTo(old);
    return relation;
}

/* The texts of the relation's defaults, from qx_attrdef. */
void AttrDefaultFetch(Relation relation)
{
    TupleConstr *constr = relation->rd_att->constr;
    AttrDefault *attrdef = constr->defval;
    int ndef = constr->num_defval;
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_attrdef_adrelid, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation adrel = heap_open(AttrDefaultRelationOid, AccessShareLock);
    SysScanDesc scan = systable_beginscan(adrel, AttrDefaultIndexId, true, SnapshotNow, 1, &key);
    int found = 0;
    while (HeapTuple tuple = systable_getnext(scan)) {
        bool isnull;
        int16 adnum = DatumGetInt16(heap_getattr(tuple, Anum_qx_attrdef_adnum, adrel->rd_att, &isnull));
        int i = 0;
        while (i < ndef && attrdef[i].adnum != adnum)
            i++;
        if (i == ndef) {
            ereport(WARNING, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("unexpected attrdef record found for attr %d of rel %s",
                                                                     adnum, RelationGetRelationName(relation))));
            continue;
        }
        const char *attname = NameStr(relation->rd_att->attrs[adnum - 1]->attname);
        if (attrdef[i].adbin != nullptr)
            ereport(WARNING, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("multiple attrdef records found for attr %s of rel %s",
                                                                     attname, RelationGetRelationName(relation))));
        else
            found++;
        Datum bin = heap_getattr(tuple, Anum_qx_attrdef_adbin, adrel->rd_att, &isnull);
        if (isnull) {
            ereport(WARNING, (errcode(ERRCODE_INTERNAL_ERROR),
                              errmsg("null adbin for attr %s of rel %s", attname, RelationGetRelationName(relation))));
            continue;
        }
        char *text = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(bin)));
        attrdef[i].adbin = MemoryContextStrdup(CacheMemoryContext, text);
        pfree(text);
    }
    systable_endscan(scan);
    heap_close(adrel, AccessShareLock);
    if (found != ndef)
        ereport(WARNING, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("%d attrdef record(s) missing for rel %s",
                                                                 ndef - found, RelationGetRelationName(relation))));
}

/* The columns from qx_attribute, with the not-null flag and the defaults. */
void RelationBuildTupleDesc(Relation relation)
{
    TupleDesc desc = relation->rd_att;
    Form_qx_class cls = relation->rd_rel;
    desc->tdtypeid = cls->reltype;
    desc->tdtypmod = -1;
    desc->tdhasoid = cls->relhasoids;
    auto *constr = static_cast<TupleConstr *>(MemoryContextAllocZero(CacheMemoryContext, sizeof(TupleConstr)));
    AttrDefault *attrdef = nullptr;
    int ndef = 0;

    ScanKeyData keys[2];
    ScanKeyInit(&keys[0], 1 /* attrelid */, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(RelationGetRelid(relation)));
    ScanKeyInit(&keys[1], 6 /* attnum */, GreaterStrategy, F_INT2GT, Int16GetDatum(0));
    Relation attrel = heap_open(AttributeRelationId, AccessShareLock);
    SysScanDesc scan =
        systable_beginscan(attrel, AttributeRelidNumIndexId, criticalRelcachesBuilt, SnapshotNow, 2, keys);
    int need = cls->relnatts;
    while (need > 0) {
        HeapTuple tuple = systable_getnext(scan);
        if (tuple == nullptr)
            break;
        FormData_qx_attribute att;
        memcpy(&att, row_data(tuple), sizeof(att));
        if (att.attnum < 1 || att.attnum > cls->relnatts)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid attribute number %d for %s", att.attnum,
                                                                   RelationGetRelationName(relation))));
        memcpy(desc->attrs[att.attnum - 1], &att, sizeof(att));
        if (att.attnotnull)
            constr->has_not_null = true;
        if (att.atthasdef) {
            if (attrdef == nullptr)
                attrdef = static_cast<AttrDefault *>(
                    MemoryContextAllocZero(CacheMemoryContext, cls->relnatts * sizeof(AttrDefault)));
            attrdef[ndef].adnum = att.attnum;
            attrdef[ndef].adbin = nullptr;
            ndef++;
        }
        need--;
    }
    systable_endscan(scan);
    heap_close(attrel, AccessShareLock);
    if (need != 0)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("catalog is missing %d attribute(s) for relid %u", need,
                                                               RelationGetRelid(relation))));
    if (cls->relnatts > 0)
        desc->attrs[0]->attcacheoff = 0;

    /* TODO(standin:relcache): check constraints from qx_constraint; until then relchecks is not read. */
    if (!constr->has_not_null && ndef == 0) {
        pfree(constr);
        desc->constr = nullptr;
        return;
    }
    desc->constr = constr;
    if (ndef > 0) {
        if (ndef < cls->relnatts)
            attrdef = static_cast<AttrDefault *>(repalloc(attrdef, ndef * sizeof(AttrDefault)));
        constr->defval = attrdef;
        constr->num_defval = uint16(ndef);
        AttrDefaultFetch(relation);
    }
}

void RelationInitLockInfo(Relation relation)
{
    relation->rd_lockInfo.lockRelId.relId = RelationGetRelid(relation);
    relation->rd_lockInfo.lockRelId.dbId = relation->rd_rel->relisshared ? InvalidOid : MyDatabaseId;
}

void RelationInitPhysicalAddr(Relation relation)
{
    Form_qx_class cls = relation->rd_rel;
    relation->rd_node.spcNode = cls->reltablespace != InvalidOid ? cls->reltablespace : MyDatabaseTableSpace;
    relation->rd_node.dbNode = relation->rd_node.spcNode == GlobalTablespaceOid ? InvalidOid : MyDatabaseId;
    if (cls->relfilenode != InvalidOid) {
        relation->rd_node.relNode = cls->relfilenode;
        return;
    }
    relation->rd_node.relNode = RelationMapOidToFilenode(RelationGetRelid(relation), cls->relisshared);
    if (relation->rd_node.relNode == InvalidOid)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not find relation mapping for relation \"%s\", OID %u",
                                                               RelationGetRelationName(relation),
                                                               RelationGetRelid(relation))));
}

} // namespace

void RelationCacheRegisterStandin(Relation rel)
{
    standin_table()[rel->rd_id] = rel;
}

void RelationCacheForgetStandin(Oid relationId)
{
    standin_table().erase(relationId);
}

void RelationCacheInitialize()
{
    CreateCacheMemoryContext();
    if (RelationIdCache != nullptr)
        return;
    DynaHashControl ctl{};
    ctl.key_size = sizeof(Oid);
    ctl.entry_size = sizeof(RelIdCacheEnt);
    ctl.hash = oid_hash;
    ctl.context = CacheMemoryContext;
    RelationIdCache = hash_create("Relcache by OID", 400, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
}

Relation RelationBuildDesc(Oid targetRelId, bool insertIt)
{
    ensure_relation_cache();
    /*
     * TODO(standin:relcache): the start-up phases give qx_class a nailed
     * descriptor; until they run, a process without one (storage-level tests)
     * has no catalog to read, and no relation exists for it.
     */
    const Oid classOid = RelationRelationId;
    if (!standin_table().contains(classOid) && hash_search(RelationIdCache, &classOid, HT_LOOKUP, nullptr) == nullptr)
        return nullptr;
    HeapTuple classTuple = ScanQxRelation(targetRelId, true);
    if (classTuple == nullptr)
        return nullptr;
    Relation relation = AllocateRelationDesc(classTuple);
    relation->rd_id = HeapTupleGetOid(classTuple);
    namestrcpy(&relation->relname, NameStr(relation->rd_rel->relname));
    relation->relpersistence = relation->rd_rel->relpersistence;
    switch (relation->relpersistence) {
    case 'p':
    case 'u':
        relation->rd_backend = -1;
        break;
    case 't':
        /* TODO(standin:namespace): the owner of a temporary schema; until other backends' schemas are known, this one. */
        relation->rd_backend = MyBackendId;
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("invalid relpersistence: %c", relation->relpersistence)));
    }
    RelationBuildTupleDesc(relation);
    RelationInitLockInfo(relation);
    RelationInitPhysicalAddr(relation);
    heap_freetuple(classTuple);
    if (insertIt) {
        auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relation->rd_id, HT_INSERT, nullptr));
        ent->reldesc = relation;
    }
    relation->rd_isvalid = true;
    return relation;
}

Relation RelationIdGetRelation(Oid relationId)
{
    ensure_relation_cache();
    auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relationId, HT_LOOKUP, nullptr));
    if (ent != nullptr) {
        Relation relation = ent->reldesc;
        RelationIncrementReferenceCount(relation);
        if (!relation->rd_isvalid)
            RelationClearRelation(relation, true);
        return relation;
    }
    /* Registered descriptors are never built, so they are never in the cache. */
    auto it = standin_table().find(relationId);
    if (it != standin_table().end()) {
        RelationIncrementReferenceCount(it->second);
        return it->second;
    }
    Relation relation = RelationBuildDesc(relationId, true);
    if (relation != nullptr)
        RelationIncrementReferenceCount(relation);
    return relation;
}

void RelationIncrementReferenceCount(Relation rel)
{
    ResourceOwnerEnlargeRelationRefs(CurrentResourceOwner);
    rel->rd_refcnt++;
    if (!IsBootstrapProcessingMode())
        ResourceOwnerRememberRelationRef(CurrentResourceOwner, rel);
}

void RelationDecrementReferenceCount(Relation rel)
{
    rel->rd_refcnt--;
    if (!IsBootstrapProcessingMode())
        ResourceOwnerForgetRelationRef(CurrentResourceOwner, rel);
}

List *RelationGetIndexList(Relation relation)
{
    if (relation->rd_indexvalid != 0)
        return list_copy(relation->rd_indexlist);
    constexpr Oid IndexIndrelidIndexId = 2678;
    constexpr Oid OidBtreeOpclass = 1981;
    ScanKeyData key;
    ScanKeyInit(&key, 2 /* indrelid */, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation indrel = heap_open(IndexRelationId, AccessShareLock);
    SysScanDesc scan = systable_beginscan(indrel, IndexIndrelidIndexId, true, SnapshotNow, 1, &key);
    List *result = NIL;
    Oid oidIndex = InvalidOid;
    while (HeapTuple tuple = systable_getnext(scan)) {
        FormData_qx_index index;
        memcpy(&index, row_data(tuple), offsetof(FormData_qx_index, indkey));
        /* Neither valid nor ready: an index being dropped. */
        if (!index.indisvalid && !index.indisready)
            continue;
        result = insert_ordered_oid(result, index.indexrelid);
        if (index.indnatts != 1 || !index.indisunique || !index.indimmediate)
            continue;
        bool isnull;
        auto *indkey = reinterpret_cast<const int2vector *>(
            DatumGetPointer(heap_getattr(tuple, 12 /* indkey */, indrel->rd_att, &isnull)));
        auto *indclass = reinterpret_cast<const oidvector *>(
            DatumGetPointer(heap_getattr(tuple, 14 /* indclass */, indrel->rd_att, &isnull)));
        if (indkey->values[0] == ObjectIdAttributeNumber && indclass->values[0] == OidBtreeOpclass &&
            heap_attisnull(tuple, 17 /* indpred */))
            oidIndex = index.indexrelid;
    }
    systable_endscan(scan);
    heap_close(indrel, AccessShareLock);
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    relation->rd_indexlist = list_copy(result);
    MemoryContextSwitchTo(old);
    relation->rd_oidindex = oidIndex;
    relation->rd_indexvalid = 1;
    return result;
}

void RelationSetIndexList(Relation relation, List *indexIds, Oid oidIndex)
{
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    List *copy = list_copy(indexIds);
    MemoryContextSwitchTo(old);
    list_free(relation->rd_indexlist);
    relation->rd_indexlist = copy;
    relation->rd_oidindex = oidIndex;
    relation->rd_indexvalid = 2;
    need_eoxact_work = true;
}

Oid RelationGetOidIndex(Relation relation)
{
    if (relation->rd_indexvalid == 0)
        list_free(RelationGetIndexList(relation));
    return relation->rd_oidindex;
}

Bitmapset *RelationGetIndexAttrBitmap(Relation relation)
{
    /* TODO(standin:relcache): computed from the relation's index list; until then the descriptor's field. */
    return bms_copy(relation->rd_indexattr);
}

void RelationInitIndexAccessInfo(Relation)
{
    /* TODO(standin:relcache): index support data read from qx_am, qx_opclass and qx_amproc. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("index support data is not built yet")));
}

void RelationClose(Relation relation)
{
    RelationDecrementReferenceCount(relation);
}

/* TODO(standin:relcache): set by the relation cache's start-up phases; until then catalog scans read heaps. */
bool criticalRelcachesBuilt = false;
bool criticalSharedRelcachesBuilt = false;

/* TODO(standin:relcache): the init files; until they are written, no relation is kept in one. */
bool RelationIdIsInInitFile(Oid) { return false; }
void RelationCacheInitFilePreInvalidate() {}
void RelationCacheInitFilePostInvalidate() {}

namespace {

void drop_imposed_index_list(Relation relation)
{
    if (relation->rd_indexvalid != 2)
        return;
    list_free(relation->rd_indexlist);
    relation->rd_indexlist = NIL;
    relation->rd_oidindex = InvalidOid;
    relation->rd_indexvalid = 0;
}

void RelationCloseSmgr(Relation relation)
{
    if (relation->rd_smgr != nullptr)
        smgrclose(relation->rd_smgr);
}

/* Frees the descriptor and what it owns; the tuple descriptor only when this was its last reference. */
void RelationDestroyRelation(Relation relation)
{
    RelationCloseSmgr(relation);
    pfree(relation->rd_rel);
    if (relation->rd_att != nullptr && --relation->rd_att->tdrefcount == 0)
        FreeTupleDesc(relation->rd_att);
    list_free(relation->rd_indexlist);
    bms_free(relation->rd_indexattr);
    if (relation->rd_options != nullptr)
        pfree(relation->rd_options);
    if (relation->rd_indexcxt != nullptr)
        MemoryContextDelete(relation->rd_indexcxt);
    pfree(relation);
}

void RelationCacheDelete(Relation relation)
{
    Oid id = RelationGetRelid(relation);
    if (hash_search(RelationIdCache, &id, HT_DELETE, nullptr) == nullptr)
        ereport(WARNING, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("trying to delete a rd_id reldesc that does not exist")));
}

/* A flushed descriptor in use by its creating transaction is always rebuilt, never freed. */
void RelationFlushRelation(Relation relation)
{
    if (relation->rd_createSubid != InvalidSubTransactionId ||
        relation->rd_newRelfilenodeSubid != InvalidSubTransactionId) {
        RelationIncrementReferenceCount(relation);
        RelationClearRelation(relation, true);
        RelationDecrementReferenceCount(relation);
        return;
    }
    RelationClearRelation(relation, relation->rd_refcnt > 0);
}

} // namespace

int64 relcacheInvalsReceived = 0;

void RelationClearRelation(Relation relation, bool rebuild)
{
    RelationCloseSmgr(relation);
    if (relation->rd_isnailed) {
        RelationInitPhysicalAddr(relation);
        /* TODO(standin:relcache): a nailed index is reloaded in place once index support data is built. */
        return;
    }
    relation->rd_isvalid = false;
    if (!rebuild) {
        RelationCacheDelete(relation);
        RelationDestroyRelation(relation);
        return;
    }
    Oid id = RelationGetRelid(relation);
    Relation fresh = RelationBuildDesc(id, false);
    if (fresh == nullptr) {
        /*
         * Out of the cache, so nothing finds it again; but its holders still
         * point at it and release their references when they abort, so it
         * is not freed while referenced (it stays, invalid, in the cache's
         * memory).
         */
        RelationCacheDelete(relation);
        if (relation->rd_refcnt == 0)
            RelationDestroyRelation(relation);
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("relation %u deleted while still in use", id)));
    }
    bool keep_tupdesc = equalTupleDescs(relation->rd_att, fresh->rd_att);
    /* The old address takes the new contents; what callers or other modules point at is exchanged back. */
    RelationData tmp = *relation;
    *relation = *fresh;
    *fresh = tmp;
    std::swap(relation->rd_smgr, fresh->rd_smgr);
    std::swap(relation->rd_refcnt, fresh->rd_refcnt);
    std::swap(relation->rd_createSubid, fresh->rd_createSubid);
    std::swap(relation->rd_newRelfilenodeSubid, fresh->rd_newRelfilenodeSubid);
    std::swap(relation->rd_rel, fresh->rd_rel);
    memcpy(relation->rd_rel, fresh->rd_rel, sizeof(FormData_qx_class));
    if (keep_tupdesc)
        std::swap(relation->rd_att, fresh->rd_att);
    RelationDestroyRelation(fresh);
}

void RelationCacheInvalidateEntry(Oid relationId)
{
    if (RelationIdCache == nullptr)
        return;
    auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relationId, HT_LOOKUP, nullptr));
    if (ent == nullptr)
        return;
    relcacheInvalsReceived++;
    RelationFlushRelation(ent->reldesc);
}

void RelationForgetRelation(Oid rid)
{
    if (RelationIdCache == nullptr)
        return;
    auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &rid, HT_LOOKUP, nullptr));
    if (ent == nullptr)
        return;
    if (ent->reldesc->rd_refcnt > 0)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("relation %u is still open", rid)));
    RelationClearRelation(ent->reldesc, false);
}

void RelationCacheInvalidate()
{
    /* Descriptors rebuilt below must find mapped catalogs' current file nodes. */
    RelationMapInvalidateAll();
    if (RelationIdCache == nullptr)
        return;
    /* qx_class first, its OID index next, the other nailed descriptors, then the rest. */
    std::vector<Relation> first;
    std::vector<Relation> nailed;
    std::vector<Relation> rest;
    std::vector<Relation> unused;
    DynaHashScan scan;
    hash_seq_init(&scan, RelationIdCache);
    while (auto *ent = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) {
        Relation relation = ent->reldesc;
        RelationCloseSmgr(relation);
        if (relation->rd_createSubid != InvalidSubTransactionId)
            continue;
        relcacheInvalsReceived++;
        if (relation->rd_refcnt == 0) {
            /* Not freed during the walk: the table is not changed under the scan. */
            unused.push_back(relation);
            continue;
        }
        if (relation->rd_rel->relfilenode == InvalidOid)
            RelationInitPhysicalAddr(relation);
        Oid id = RelationGetRelid(relation);
        if (id == RelationRelationId)
            first.insert(first.begin(), relation);
        else if (id == ClassOidIndexId)
            first.push_back(relation);
        else if (relation->rd_isnailed)
            nailed.insert(nailed.begin(), relation);
        else
            rest.push_back(relation);
    }
    for (Relation relation : unused)
        RelationClearRelation(relation, false);
    smgrcloseall();
    for (const auto *list : {&first, &nailed, &rest})
        for (Relation relation : *list)
            RelationClearRelation(relation, true);
}

void AtEOXact_RelationCache(bool isCommit)
{
    if (!need_eoxact_work)
        return;
    std::vector<Relation> dropped;
    DynaHashScan scan;
    hash_seq_init(&scan, RelationIdCache);
    while (auto *ent = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) {
        Relation relation = ent->reldesc;
        if (relation->rd_createSubid != InvalidSubTransactionId) {
            if (!isCommit) {
                dropped.push_back(relation);
                continue;
            }
            relation->rd_createSubid = InvalidSubTransactionId;
        }
        relation->rd_newRelfilenodeSubid = InvalidSubTransactionId;
        drop_imposed_index_list(relation);
    }
    for (Relation relation : dropped)
        RelationClearRelation(relation, false);
    need_eoxact_work = false;
}

void AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    if (!need_eoxact_work)
        return;
    std::vector<Relation> dropped;
    DynaHashScan scan;
    hash_seq_init(&scan, RelationIdCache);
    while (auto *ent = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) {
        Relation relation = ent->reldesc;
        if (relation->rd_createSubid == mySubid) {
            if (!isCommit) {
                dropped.push_back(relation);
                continue;
            }
            relation->rd_createSubid = parentSubid;
        }
        if (relation->rd_newRelfilenodeSubid == mySubid)
            relation->rd_newRelfilenodeSubid = isCommit ? parentSubid : InvalidSubTransactionId;
        drop_imposed_index_list(relation);
    }
    for (Relation relation : dropped)
        RelationClearRelation(relation, false);
}

Relation RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc, Oid relid,
                                    Oid relfilenode, Oid reltablespace, bool shared_relation, bool mapped_relation,
                                    char relpersistence)
{
    static constexpr Oid nailed_catalogs[] = {1247, 1249, 1255, 1259, 1260, 1261, 1262};
    bool nailit = std::find(std::begin(nailed_catalogs), std::end(nailed_catalogs), relid) != std::end(nailed_catalogs);
    if (shared_relation != IsSharedRelation(relid))
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("shared_relation flag for \"%s\" does not match IsSharedRelation(%u)", relname, relid)));
    int backend;
    switch (relpersistence) {
    case 'p':
    case 'u':
        backend = -1;
        break;
    case 't':
        backend = MyBackendId;
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid relpersistence: %c", relpersistence)));
    }
    ensure_relation_cache();
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    auto *rel = palloc0_object<RelationData>();
    rel->rd_isnailed = nailit;
    rel->rd_refcnt = nailit ? 1 : 0;
    rel->rd_createSubid = GetCurrentSubTransactionId();
    need_eoxact_work = true;

    rel->rd_att = CreateTupleDescCopy(tupDesc);
    rel->rd_att->tdrefcount = 1;
    bool has_not_null = false;
    for (int i = 0; i < tupDesc->natts; i++) {
        rel->rd_att->attrs[i]->attnotnull = tupDesc->attrs[i]->attnotnull;
        has_not_null |= tupDesc->attrs[i]->attnotnull;
        rel->rd_att->attrs[i]->attrelid = relid;
    }
    if (has_not_null) {
        auto *constr = palloc0_object<TupleConstr>();
        constr->has_not_null = true;
        rel->rd_att->constr = constr;
    }

    auto *cls = palloc0_object<FormData_qx_class>();
    namestrcpy(&cls->relname, relname);
    cls->relnamespace = relnamespace;
    cls->relkind = 'u';
    cls->relhasoids = rel->rd_att->tdhasoid;
    cls->relnatts = int16(rel->rd_att->natts);
    cls->reltype = InvalidOid;
    cls->relowner = 10;
    cls->relpersistence = relpersistence;
    cls->relisshared = shared_relation;
    cls->reltablespace = reltablespace;
    /* A mapped relation keeps its file node in the relation map, not in its row. */
    cls->relfilenode = mapped_relation ? InvalidOid : relfilenode;
    if (mapped_relation)
        RelationMapUpdateMap(relid, relfilenode, shared_relation, true);
    rel->rd_rel = cls;

    namestrcpy(&rel->relname, relname);
    rel->relpersistence = relpersistence;
    rel->rd_backend = backend;
    rel->rd_id = relid;
    RelationInitLockInfo(rel);
    RelationInitPhysicalAddr(rel);
    auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relid, HT_INSERT, nullptr));
    ent->reldesc = rel;
    MemoryContextSwitchTo(old);
    rel->rd_isvalid = true;
    RelationIncrementReferenceCount(rel);
    return rel;
}
