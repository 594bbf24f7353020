/*
 * The relation cache: one descriptor per relation a backend has opened,
 * built from its qx_class, qx_attribute and qx_attrdef rows, kept in a hash
 * table by OID across transactions and handed out with counted references.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/reloptions.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/catalog.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_rewrite.h"
#include "catalog/storage.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/list.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "rewrite/rewriteDefine.h"
#include "storage/fd.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/smgr.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/array.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/relcache.h"

#include "commands/trigger.h"
#include "optimizer/clauses.h"
#include "optimizer/planmain.h"
#include "optimizer/prep.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// When this is false, remember_eoxact_relation raises the overflow flag at the first mark instead
// of listing OIDs, so the end-of-transaction passes walk all of RelationIdCache. The marked
// descriptors are treated the same either way; the difference is the cost of finding them.
bool relcache_eoxact_list = true;
// When this is false, RelationGetIndexInfo builds a new IndexInfo for each call in the caller's
// memory context and leaves rd_indexinfo alone.
bool relcache_index_info_kept = true;

namespace {

void RelationBuildRuleLock(Relation relation);

// ScanKeyInit takes a strategy number together with a comparison function, and the two must agree:
// EqualStrategy goes with F_OIDEQ and GreaterStrategy with F_INT2GT.
constexpr uint16 EqualStrategy = 3;
constexpr uint16 GreaterStrategy = 5;
constexpr Oid AttrDefaultRelationOid = 2604;
constexpr Oid GlobalTablespaceOid = 1664;

constexpr Oid ConstraintRelationOid = 2606;

// An entry of RelationIdCache. relcache_enter sets reldesc only, so the hash table itself stores
// the key; with a key size of one Oid, reloid has to stay the first field.
struct RelIdCacheEnt {
    Oid reloid;
    Relation reldesc;
};

// Null until RelationCacheInitialize creates it. Entry points that need the table call
// ensure_relation_cache first, while those that merely close, forget or invalidate return at once
// when it is null.
DynaHashTable *RelationIdCache = nullptr;

/*
 * A direct-mapped front of RelationIdCache for the hit path: a slot holds
 * an OID and the descriptor that RelationIdCache holds for it, or is empty
 * (null descriptor). Every change of RelationIdCache goes through
 * relcache_enter and relcache_remove, which keep the slots true; a slot
 * lost to another OID only sends the lookup on to RelationIdCache.
 */
struct RelIdHitSlot {
    // Static storage starts as zeros, so each slot begins empty. An empty slot's id equals
    // InvalidOid, so a lookup must test the descriptor for null as well as compare the id.
    Oid id;
    Relation rel;
};
// Ten bits give 1024 slots. The shift in rel_hit_slot takes its width from this constant, so the
// computed index always stays inside the array.
constexpr int RelIdHitSlotBits = 10;
RelIdHitSlot rel_hit_slots[1 << RelIdHitSlotBits];

// Multiplicative hashing: the product wraps at 32 bits and its top ten bits pick the slot, so
// neighbouring OIDs are spread apart. OID 1 gives 0x9E3779B1 >> 22 = 632; OID 2 wraps to
// 0x3C6EF362 and gives 241.
inline RelIdHitSlot &rel_hit_slot(Oid id)
{
    return rel_hit_slots[(id * 0x9E3779B1u) >> (32 - RelIdHitSlotBits)];
}

/* Enters (or replaces) the descriptor of id in RelationIdCache. */
void relcache_enter(Oid id, Relation rel)
{
    // An existing entry is found and overwritten, and the descriptor it held is not freed here. A
    // caller that replaces a descriptor must have saved the old one first, as
    // RelationCacheInsertBuilt does.
    auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &id, HT_INSERT, nullptr));
    ent->reldesc = rel;
    // The slot is taken over even when it held another OID; that OID is then found through the
    // hash table until its next lookup takes the slot back.
    rel_hit_slot(id) = {id, rel};
}

/* Removes id's entry; false when there was none. */
bool relcache_remove(Oid id)
{
    // The slot may belong to another OID that hashes to the same place, so it is emptied only on a
    // match. If a matching slot were left, RelationIdGetRelation would go on returning the removed
    // descriptor without looking in the hash table. The descriptor itself is not freed here.
    RelIdHitSlot &slot = rel_hit_slot(id);
    if (slot.id == id)
        slot = {InvalidOid, nullptr};
    return hash_search(RelationIdCache, &id, HT_DELETE, nullptr) != nullptr;
}
/* Some descriptor carries a per-transaction mark that the end of the transaction resets. */
bool need_eoxact_work = false;
/*
 * The relations given such a mark, so that the end of a transaction visits
 * those rather than every cached descriptor: a session that makes many
 * tables would otherwise pay for all it has cached at each commit. Past
 * the list's room the whole cache is walked, as a mark may be anywhere.
 */
constexpr int EOXactListSize = 32;
// OIDs are kept rather than pointers, so a relation that leaves the cache before the transaction
// ends is simply not found by the later lookup, and no freed descriptor is touched.
Oid eoxact_list[EOXactListSize];
int eoxact_list_len = 0;
bool eoxact_list_overflowed = false;

// To be called whenever a descriptor gets a creation mark, a new-file mark or an imposed index
// list; without it the end of the transaction would leave the mark in place. An OID already listed
// takes no second place. The 33rd distinct OID sets the overflow flag, which then stays set until
// AtEOXact_RelationCache clears it.
void remember_eoxact_relation(Relation relation)
{
    need_eoxact_work = true;
    if (eoxact_list_overflowed)
        return;
    if (!relcache_eoxact_list) {
        eoxact_list_overflowed = true;
        return;
    }
    Oid id = RelationGetRelid(relation);
    for (int i = 0; i < eoxact_list_len; i++)
        if (eoxact_list[i] == id)
            return;
    if (eoxact_list_len < EOXactListSize)
        eoxact_list[eoxact_list_len++] = id;
    else
        eoxact_list_overflowed = true;
}

/* Calls visit on each descriptor that may carry a mark: those listed, or all when the list ran over. */
template <typename F> void for_each_marked_relation(F &&visit)
{
    // The visitor must not add or remove cache entries, since the hash table is being scanned in
    // this branch. The callers collect the descriptors to be dropped in a vector and clear them
    // after the walk.
    if (eoxact_list_overflowed) {
        DynaHashScan scan;
        hash_seq_init(&scan, RelationIdCache);
        while (auto *ent = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan)))
            visit(ent->reldesc);
        return;
    }
    for (int i = 0; i < eoxact_list_len; i++)
        if (auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &eoxact_list[i], HT_LOOKUP, nullptr)))
            visit(ent->reldesc);
}
/* The relations the database's init file holds. */
List *initFileRelationIds = NIL;

void RelationDestroyRelation(Relation relation);

/* The list with id inserted before the first greater element, after any equal ones. */
List *insert_ordered_oid(List *list, Oid id)
{
    // The input must be in ascending order and is consumed: the result is a new list and the old
    // one is freed. Inserting 25 into (10, 20, 30) copies 10 and 20, puts 25 in on meeting 30, and
    // gives (10, 20, 25, 30). An id greater than all the others, or an empty list, is handled by
    // the append after the loop.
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
 * For each descriptor entered by RelationCacheInsertBuilt, latest last: its
 * OID and the cached descriptor it displaced (or null), put back when it is
 * removed. Lookups never read this; they find the entered ones in the hash.
 */
std::vector<std::pair<Oid, Relation>> displaced_descriptors;

/* Whether the relation's cached descriptor was entered by its builder; invalidation leaves those alone. */
bool entered_by_builder(Oid relationId)
{
    // The vector is ordered by time of entry and may hold an OID more than once, so it is searched
    // from end to end.
    return std::any_of(displaced_descriptors.begin(), displaced_descriptors.end(),
                       [relationId](const auto &entry) { return entry.first == relationId; });
}

// Lets the entry points work even if start-up has not yet called RelationCacheInitialize.
void ensure_relation_cache()
{
    if (RelationIdCache == nullptr)
        RelationCacheInitialize();
}

/* A private copy of the relation's qx_class row, or null. */
HeapTuple ScanQxRelation(Oid targetRelId, bool indexOK)
{
    // qx_class belongs to a database, so without one there is no file to read; the backend ends
    // here rather than scan an address made from an invalid database OID.
    if (MyDatabaseId == InvalidOid)
        ereport(FATAL, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("cannot read qx_class without having selected a database")));
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(targetRelId));
    Relation qx_class = heap_open(RelationRelationId, AccessShareLock);
    // The index is used once the critical indexes are in the cache. Before that the heap is
    // scanned, because opening ClassOidIndexId would itself need its qx_class row and lead back
    // here. A caller passes indexOK false when it is reloading that very index.
    SysScanDesc scan =
        systable_beginscan(qx_class, ClassOidIndexId, indexOK && criticalRelcachesBuilt, SnapshotNow, 1, &key);
    HeapTuple found = systable_getnext(scan);
    // The tuple belongs to the scan and is gone once the scan ends, so it is copied before
    // systable_endscan. The caller frees the copy with heap_freetuple.
    HeapTuple copy = found != nullptr ? heap_copytuple(found) : nullptr;
    systable_endscan(scan);
    heap_close(qx_class, AccessShareLock);
    return copy;
}

/* The zeroed descriptor with its class row and an empty tuple descriptor, in CacheMemoryContext. */
Relation AllocateRelationDesc(HeapTuple classTuple)
{
    // Descriptors outlive the transaction that opens them, so all parts are allocated in
    // CacheMemoryContext, and the caller's context is restored at the end.
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    auto *relation = palloc0_object<RelationData>();
    auto *cls = palloc_object<FormData_qx_class>();
    // Only the fixed-width part of the row is kept. Variable-length columns such as the options
    // are not in rd_rel, which is why RelationParseRelOptions needs the tuple itself.
    memcpy(cls, catalog_form<FormData_qx_class>(classTuple), sizeof(FormData_qx_class));
    relation->rd_rel = cls;
    relation->rd_att = CreateTemplateTupleDesc(cls->relnatts, cls->relhasoids);
    // This count stands for the cache's own hold on the tuple descriptor; RelationDestroyRelation
    // gives it up and frees the descriptor when the count reaches zero.
    relation->rd_att->tdrefcount = 1;
    MemoryContextSwitchTo(old);
    return relation;
}

/* The parsed reloptions of the relation's class row, in CacheMemoryContext; null for none or another kind. */
void RelationParseRelOptions(Relation relation, HeapTuple tuple)
{
    // The old pointer is overwritten without being freed, so a caller that refreshes an existing
    // descriptor must free rd_options first, as RelationReloadIndexInfo and complete_descriptor
    // do.
    relation->rd_options = nullptr;
    Oid amoptions;
    switch (relation->rd_rel->relkind) {
    case 'r':
    case 't':
    case 'v':
        amoptions = InvalidOid;
        break;
    case 'i':
        // An index's options are parsed by its access method's own function, so rd_am must already
        // be filled. That is why RelationBuildDesc runs RelationInitIndexAccessInfo before this.
        amoptions = relation->rd_am != nullptr ? relation->rd_am->amoptions : InvalidOid;
        break;
    default:
        return;
    }
    bytea *options = extractRelOptions(tuple, GetQxClassDescriptor(), amoptions);
    if (options == nullptr)
        return;
    // The parsed options were made in the caller's memory context, so they are copied to cache
    // memory and the first copy is freed. VARSIZE counts the length header too, so the whole value
    // is copied.
    relation->rd_options = static_cast<varlena *>(MemoryContextAlloc(CacheMemoryContext, VARSIZE(options)));
    memcpy(relation->rd_options, options, VARSIZE(options));
    pfree(options);
}

/* The texts of the relation's defaults, from qx_attrdef. */
void AttrDefaultFetch(Relation relation)
{
    // Expects constr->defval to hold one entry per column flagged atthasdef, with adnum set and
    // adbin null, as RelationBuildTupleDesc leaves it. The scan matches each qx_attrdef row to its
    // entry by column number. Disagreements between the catalogs are reported as warnings, so the
    // relation can still be opened; an entry without a usable row keeps a null adbin.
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
        // A linear search over the flagged columns. Reaching ndef means qx_attrdef has a row for a
        // column that qx_attribute does not flag, and the row is passed over.
        int i = 0;
        while (i < ndef && attrdef[i].adnum != adnum)
            i++;
        if (i == ndef) {
            ereport(WARNING, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("unexpected attrdef record found for attr %d of rel %s",
                                                                     adnum, RelationGetRelationName(relation))));
            continue;
        }
        // Column numbers start at 1 and the array at 0. The number has just matched an entry taken
        // from qx_attribute, so it lies within the array.
        const char *attname = NameStr(relation->rd_att->attrs[adnum - 1]->attname);
        // The row is counted before its expression is tested for null, so a row with a null
        // expression brings one warning and is not reported again as missing.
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

/* The relation's check constraints, in qx_constraint's scan order. */
void CheckConstraintFetch(Relation relation)
{
    // Expects constr->check to have relchecks zeroed entries. Here a mismatch with the class row's
    // count is an error, unlike for defaults: a descriptor lacking a check constraint would let
    // rows through unchecked.
    TupleConstr *constr = relation->rd_att->constr;
    ConstrCheck *check = constr->check;
    int ncheck = constr->num_check;
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_constraint_conrelid, EqualStrategy, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation conrel = heap_open(ConstraintRelationOid, AccessShareLock);
    SysScanDesc scan = systable_beginscan(conrel, ConstraintRelidIndexId, true, SnapshotNow, 1, &key);
    int found = 0;
    while (HeapTuple tuple = systable_getnext(scan)) {
        bool isnull;
        // The scan is by relation alone, so it also returns constraints of other types, which are
        // skipped.
        if (DatumGetChar(heap_getattr(tuple, Anum_qx_constraint_contype, conrel->rd_att, &isnull)) != 'c')
            continue;
        // Tested before the entry is written: the array has exactly ncheck places, and one row too
        // many would be stored past its end.
        if (found >= ncheck)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("unexpected constraint record found for rel %s",
                                                                   RelationGetRelationName(relation))));
        ConstrCheck &c = check[found];
        c.ccvalid = DatumGetBool(heap_getattr(tuple, Anum_qx_constraint_convalidated, conrel->rd_att, &isnull));
        c.ccnoinherit = DatumGetBool(heap_getattr(tuple, Anum_qx_constraint_connotinherited, conrel->rd_att, &isnull));
        c.ccname = MemoryContextStrdup(
            CacheMemoryContext, NameStr(*DatumGetName(heap_getattr(tuple, 1 /* conname */, conrel->rd_att, &isnull))));
        Datum bin = heap_getattr(tuple, Anum_qx_constraint_conbin, conrel->rd_att, &isnull);
        if (isnull)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                            errmsg("null conbin for rel %s", RelationGetRelationName(relation))));
        char *text = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(bin)));
        c.ccbin = MemoryContextStrdup(CacheMemoryContext, text);
        pfree(text);
        found++;
    }
    systable_endscan(scan);
    heap_close(conrel, AccessShareLock);
    if (found < ncheck)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("%d constraint record(s) missing for rel %s",
                                                               ncheck - found, RelationGetRelationName(relation))));
}

/* The columns from qx_attribute, with the not-null flag and the defaults. */
void RelationBuildTupleDesc(Relation relation)
{
    // Expects rd_id and rd_rel to be set and rd_att to have room for relnatts columns. It copies
    // the qx_attribute rows in, notes which columns have defaults, and then has AttrDefaultFetch
    // and CheckConstraintFetch add the expression texts.
    TupleDesc desc = relation->rd_att;
    Form_qx_class cls = relation->rd_rel;
    desc->tdtypeid = cls->reltype;
    desc->tdtypmod = -1;
    desc->tdhasoid = cls->relhasoids;
    // Allocated before it is known whether the relation has any constraint, and freed again below
    // if none turns up, so that a null constr tells readers there is nothing to check.
    auto *constr = static_cast<TupleConstr *>(MemoryContextAllocZero(CacheMemoryContext, sizeof(TupleConstr)));
    AttrDefault *attrdef = nullptr;
    int ndef = 0;

    ScanKeyData keys[2];
    ScanKeyInit(&keys[0], 1 /* attrelid */, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(RelationGetRelid(relation)));
    // System columns have negative numbers, so asking for numbers above 0 leaves them out of the
    // scan.
    ScanKeyInit(&keys[1], 6 /* attnum */, GreaterStrategy, F_INT2GT, Int16GetDatum(0));
    Relation attrel = heap_open(AttributeRelationId, AccessShareLock);
    SysScanDesc scan =
        systable_beginscan(attrel, AttributeRelidNumIndexId, criticalRelcachesBuilt, SnapshotNow, 2, keys);
    // Counts down from relnatts, so the loop ends with the last expected row instead of fetching
    // once more. What remains after the loop is the number of missing rows, and any remainder is
    // an error.
    int need = cls->relnatts;
    while (need > 0) {
        HeapTuple tuple = systable_getnext(scan);
        if (tuple == nullptr)
            break;
        FormData_qx_attribute att;
        memcpy(&att, catalog_form<FormData_qx_attribute>(tuple), sizeof(att));
        if (att.attnum < 1 || att.attnum > cls->relnatts)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid attribute number %d for %s", att.attnum,
                                                                   RelationGetRelationName(relation))));
        // Each row is placed by its column number and not by its turn in the scan. Before the
        // critical indexes exist the rows come in heap order, which need not be column order.
        memcpy(desc->attrs[att.attnum - 1], &att, sizeof(att));
        if (att.attnotnull)
            constr->has_not_null = true;
        if (att.atthasdef) {
            // The array is made at the first default, with room for every column, and cut down
            // after the scan. A table of 10 columns with 2 defaults allocates 10 entries here and
            // keeps 2.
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
    // The first column starts at offset 0 of a row's data whatever the types are, so its offset
    // can be filled in now.
    if (cls->relnatts > 0)
        desc->attrs[0]->attcacheoff = 0;

    // With no default found, attrdef is still null, so constr is all there is to free on this
    // path.
    if (!constr->has_not_null && ndef == 0 && cls->relchecks == 0) {
        pfree(constr);
        desc->constr = nullptr;
        return;
    }
    // Must be set before the two fetch routines run, as both reach their arrays through
    // rd_att->constr. For the same reason each array and its count are stored before the matching
    // call.
    desc->constr = constr;
    if (ndef > 0) {
        if (ndef < cls->relnatts)
            attrdef = static_cast<AttrDefault *>(repalloc(attrdef, ndef * sizeof(AttrDefault)));
        constr->defval = attrdef;
        constr->num_defval = uint16(ndef);
        AttrDefaultFetch(relation);
    }
    if (cls->relchecks > 0) {
        constr->num_check = uint16(cls->relchecks);
        constr->check =
            static_cast<ConstrCheck *>(MemoryContextAllocZero(CacheMemoryContext, cls->relchecks * sizeof(ConstrCheck)));
        CheckConstraintFetch(relation);
    }
}

// A shared relation is locked under database OID 0, so that sessions of different databases
// contend for the same lock; any other relation is locked under the current database.
void RelationInitLockInfo(Relation relation)
{
    relation->rd_lockInfo.lockRelId.relId = RelationGetRelid(relation);
    relation->rd_lockInfo.lockRelId.dbId = relation->rd_rel->relisshared ? InvalidOid : MyDatabaseId;
}

// Derives the file address from the class row. A tablespace of 0 means the database's default one,
// and in the global tablespace the database part is 0 because the file belongs to no single
// database. A relfilenode of 0 marks a mapped relation, whose number comes from the relation map.
// This is called again whenever the row or the map may have changed.
void RelationInitPhysicalAddr(Relation relation)
{
    Form_qx_class cls = relation->rd_rel;
    relation->rd_node.spcNode = cls->reltablespace != InvalidOid ? cls->reltablespace : MyDatabaseTableSpace;
    relation->rd_node.dbNode = relation->rd_node.spcNode == GlobalTablespaceOid ? InvalidOid : MyDatabaseId;
    if (cls->relfilenode != InvalidOid) {
        relation->rd_node.relNode = cls->relfilenode;
        return;
    }
    // No number in the map either means the relation has no address at all, and going on would
    // read or create a wrong file, so this is an error.
    relation->rd_node.relNode = RelationMapOidToFilenode(RelationGetRelid(relation), cls->relisshared);
    if (relation->rd_node.relNode == InvalidOid)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not find relation mapping for relation \"%s\", OID %u",
                                                               RelationGetRelationName(relation),
                                                               RelationGetRelid(relation))));
}

} // namespace

Relation RelationCacheInsertBuilt(Relation rel)
{
    // Entries for one OID nest like a stack. If A is cached and B and then C are entered, the
    // vector holds (id, A) and (id, B); the first removal puts B back and the second puts A back.
    ensure_relation_cache();
    auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &rel->rd_id, HT_LOOKUP, nullptr));
    // Recorded before relcache_enter runs, because that call overwrites the entry and the
    // displaced pointer would be lost. A null is recorded when nothing was cached, so that removal
    // knows to delete the entry.
    displaced_descriptors.emplace_back(rel->rd_id, ent != nullptr ? ent->reldesc : nullptr);
    relcache_enter(rel->rd_id, rel);
    /* Nothing in the catalogs describes it: nailed, and invalidation passes it by. */
    rel->rd_isnailed = true;
    rel->rd_isvalid = true;
    return rel;
}

void RelationCacheRemoveBuilt(Oid relationId)
{
    // Searched from the end, so the latest entry made for this OID is the one undone. An OID
    // without an entry is an error, since nothing is known to put back.
    auto it = std::find_if(displaced_descriptors.rbegin(), displaced_descriptors.rend(),
                           [relationId](const auto &entry) { return entry.first == relationId; });
    if (it == displaced_descriptors.rend())
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("relation %u was not entered by its builder", relationId)));
    Relation displaced = it->second;
    // A reverse iterator's base() points one element past the one it refers to, hence the step by
    // one. For a match at index 1, it.base() is index 2 and std::next(it).base() is index 1, the
    // element to erase. The displaced pointer has been read before this, as erasing ends the
    // iterator.
    displaced_descriptors.erase(std::next(it).base());
    if (displaced != nullptr)
        relcache_enter(relationId, displaced);
    else
        (void) relcache_remove(relationId);
}

// May be called repeatedly: once the table exists the call changes nothing, so descriptors already
// cached are kept.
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
    // Builds in the order the parts depend on each other: class row, columns, index support,
    // options, rules, triggers, addresses. The descriptor enters the cache only at the end, so an
    // error on the way leaves no half-built entry to be found. It returns with a count of 0, and
    // RelationIdGetRelation adds the reference. With insertIt false the caller owns the result, as
    // RelationClearRelation does when it exchanges contents.
    ensure_relation_cache();
    /*
     * qx_class is read through its own descriptor, which the start-up phases
     * nail; without it the scan below would come back here for ever.
     */
    if (targetRelId == RelationRelationId)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("relation cache is not initialized: qx_class has no descriptor")));
    HeapTuple classTuple = ScanQxRelation(targetRelId, true);
    // No class row means no such relation. That is reported by a null result, and the caller
    // decides whether it is an error.
    if (classTuple == nullptr)
        return nullptr;
    Relation relation = AllocateRelationDesc(classTuple);
    relation->rd_id = HeapTupleGetOid(classTuple);
    switch (relation->rd_rel->relpersistence) {
    case 'p':
    case 'u':
        // -1 means that no single backend owns the relation's storage, which holds for permanent
        // and unlogged relations alike.
        relation->rd_backend = -1;
        break;
    case 't':
        /* The session that owns the temporary schema: its files and local buffers hold the data. */
        relation->rd_backend = isTempOrToastNamespace(relation->rd_rel->relnamespace)
                                   ? MyBackendId
                                   : GetTempNamespaceBackendId(relation->rd_rel->relnamespace);
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("invalid relpersistence: %c", relation->rd_rel->relpersistence)));
    }
    RelationBuildTupleDesc(relation);
    if (relation->rd_rel->relam != InvalidOid) {
        /* An error while filling the index fields leaves nothing behind in the cache. */
        QX_TRY();
        {
            RelationInitIndexAccessInfo(relation);
        }
        QX_CATCH();
        {
            // The descriptor is in no table yet and lives in CacheMemoryContext, which outlasts
            // the transaction, so it has to be freed by hand before the error is passed on.
            RelationDestroyRelation(relation);
            QX_RE_THROW();
        }
        QX_END_TRY();
    }
    // Comes after the index step, since an index's options are parsed by the function named in
    // rd_am.
    RelationParseRelOptions(relation, classTuple);
    if (relation->rd_rel->relhasrules)
        RelationBuildRuleLock(relation);
    if (relation->rd_rel->relhastriggers)
        RelationBuildTriggers(relation);
    RelationInitLockInfo(relation);
    RelationInitPhysicalAddr(relation);
    heap_freetuple(classTuple);
    if (insertIt)
        relcache_enter(relation->rd_id, relation);
    relation->rd_isvalid = true;
    return relation;
}

namespace {

/* A reference, recorded in the current resource owner (bootstrap records none); inline for the hit path. */
inline void add_reference(Relation rel)
{
    // Room in the resource owner is made first, because that step may fail for lack of memory.
    // Once it has succeeded, the count and the owner's record go up together; a count raised
    // without a record would not be given back at an abort.
    ResourceOwnerEnlargeRelationRefs(CurrentResourceOwner);
    rel->rd_refcnt++;
    if (!IsBootstrapProcessingMode())
        ResourceOwnerRememberRelationRef(CurrentResourceOwner, rel);
}

// Undoes add_reference, and must run under the resource owner that recorded the reference. A count
// that falls to 0 frees nothing: the descriptor stays cached for the next lookup.
inline void drop_reference(Relation rel)
{
    rel->rd_refcnt--;
    if (!IsBootstrapProcessingMode())
        ResourceOwnerForgetRelationRef(CurrentResourceOwner, rel);
}

} // namespace

Relation RelationIdGetRelation(Oid relationId)
{
    // Tries the direct-mapped slot, then the hash table, then the catalogs. The result carries a
    // new reference that the caller gives back with RelationClose. A null result means qx_class
    // has no such row, and then no reference is held.
    RelIdHitSlot &slot = rel_hit_slot(relationId);
    Relation relation = slot.rel;
    // The null test also covers an empty slot, whose id of 0 would otherwise match a lookup of OID
    // 0.
    if (unlikely(slot.id != relationId || relation == nullptr)) {
        ensure_relation_cache();
        auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relationId, HT_LOOKUP, nullptr));
        relation = ent != nullptr ? ent->reldesc : nullptr;
        if (relation != nullptr)
            slot = {relationId, relation};
    }
    if (relation != nullptr) {
        // The reference is taken before an invalid descriptor is refreshed. The refresh reads
        // catalogs and may take in further invalidations, and a count above 0 makes those rebuild
        // the descriptor in place instead of freeing it.
        add_reference(relation);
        if (!relation->rd_isvalid) {
            // An index is refreshed by reloading the few parts that change, so its support arrays
            // stay where they are; other relations are rebuilt from the catalogs at the same
            // address.
            if (RelationGetRelkind(relation) == 'i')
                RelationReloadIndexInfo(relation);
            else
                RelationClearRelation(relation, true);
        }
        return relation;
    }
    relation = RelationBuildDesc(relationId, true);
    if (relation != nullptr)
        add_reference(relation);
    return relation;
}

void RelationIncrementReferenceCount(Relation rel)
{
    add_reference(rel);
}

void RelationDecrementReferenceCount(Relation rel)
{
    drop_reference(rel);
}

List *RelationGetIndexList(Relation relation)
{
    // rd_indexvalid is 0 when no list is known, 1 when the list came from qx_index, and 2 when
    // RelationSetIndexList imposed it; either known list is used. The caller gets a copy that it
    // owns, so its loop is not disturbed when the kept list is replaced.
    if (relation->rd_indexvalid != 0)
        return list_copy(relation->rd_indexlist);
    constexpr Oid OidBtreeOpclass = 1981;
    ScanKeyData key;
    ScanKeyInit(&key, 2 /* indrelid */, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation indrel = heap_open(IndexRelationId, AccessShareLock);
    SysScanDesc scan = systable_beginscan(indrel, IndexIndrelidIndexId, true, SnapshotNow, 1, &key);
    List *result = NIL;
    Oid oidIndex = InvalidOid;
    while (HeapTuple tuple = systable_getnext(scan)) {
        FormData_qx_index index;
        // Only the fields before indkey are copied, since indkey has a varying length and the
        // compiled struct cannot place what follows it. The later columns are read with
        // heap_getattr.
        memcpy(&index, catalog_form<FormData_qx_index>(tuple), offsetof(FormData_qx_index, indkey));
        /* Neither valid nor ready: an index being dropped. */
        if (!index.indisvalid && !index.indisready)
            continue;
        // Sorting by OID gives the same list whatever order the scan returns the rows in. An index
        // that is ready but not yet valid is included.
        result = insert_ordered_oid(result, index.indexrelid);
        // An index on the OID column must have one column and be unique, with uniqueness checked
        // immediately; only then are the column, its operator class and the predicate looked at.
        if (index.indnatts != 1 || !index.indisunique || !index.indimmediate)
            continue;
        bool isnull;
        auto *indkey = reinterpret_cast<const int2vector *>(
            DatumGetPointer(heap_getattr(tuple, 12 /* indkey */, indrel->rd_att, &isnull)));
        auto *indclass = reinterpret_cast<const oidvector *>(
            DatumGetPointer(heap_getattr(tuple, 14 /* indclass */, indrel->rd_att, &isnull)));
        // A predicate would leave some rows out of the index, so a partial index cannot serve to
        // find any row by its OID. If several indexes qualify, the last one scanned is taken.
        if (indkey->values[0] == ObjectIdAttributeNumber && indclass->values[0] == OidBtreeOpclass &&
            heap_attisnull(tuple, 17 /* indpred */))
            oidIndex = index.indexrelid;
    }
    systable_endscan(scan);
    heap_close(indrel, AccessShareLock);
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    // The descriptor's fields are set only after the scan has finished, so an error midway leaves
    // rd_indexvalid at 0 and the next call starts again. The kept list is a separate copy in cache
    // memory, and the list returned belongs to the caller.
    relation->rd_indexlist = list_copy(result);
    MemoryContextSwitchTo(old);
    relation->rd_oidindex = oidIndex;
    relation->rd_indexvalid = 1;
    return result;
}

const List *RelationGetIndexListShared(Relation relation)
{
    // Lends the descriptor's own list without copying. The caller must not change or free it, nor
    // use it after something may have rebuilt the descriptor or imposed another list. The copy
    // that RelationGetIndexList returns is not needed and is freed at once.
    if (relation->rd_indexvalid == 0)
        list_free(RelationGetIndexList(relation));
    return relation->rd_indexlist;
}

void RelationSetIndexList(Relation relation, List *indexIds, Oid oidIndex)
{
    // The new list is copied before the old one is freed, so indexIds may be the relation's own
    // list, as RelationGetIndexListShared returns it. The value 2 tells drop_imposed_index_list to
    // discard the list at the end of the transaction or subtransaction, and the call to
    // remember_eoxact_relation makes sure it is visited then.
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    List *copy = list_copy(indexIds);
    MemoryContextSwitchTo(old);
    list_free(relation->rd_indexlist);
    relation->rd_indexlist = copy;
    relation->rd_oidindex = oidIndex;
    relation->rd_indexvalid = 2;
    remember_eoxact_relation(relation);
}

Oid RelationGetOidIndex(Relation relation)
{
    // The OID index is found as a by-product of building the index list, so the list is built when
    // it is not known. The result is InvalidOid when no index qualifies.
    if (relation->rd_indexvalid == 0)
        list_free(RelationGetIndexList(relation));
    return relation->rd_oidindex;
}

void RelationClose(Relation relation)
{
    drop_reference(relation);
}

// False while the catalog indexes that descriptor building itself depends on are not yet in the
// cache; catalog scans that test this flag read the heap until then. It is set by a successful
// load of the database's init file or by RelationCacheInitializePhase3.
bool criticalRelcachesBuilt = false;
bool criticalSharedRelcachesBuilt = false;

namespace {

// Acts only on a list set by RelationSetIndexList. A list read from qx_index stays, as it does not
// depend on the transaction. With rd_indexvalid back at 0, the next request reads the catalog
// again.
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
    // The descriptor must already be out of RelationIdCache, or a lookup would find freed memory.
    // rd_index is not freed by itself because it points into rd_indextuple. The support arrays,
    // cached expressions and IndexInfo go with rd_indexcxt, and the rules go with rd_rulescxt.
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
    if (relation->rd_rulescxt != nullptr)
        MemoryContextDelete(relation->rd_rulescxt);
    FreeTriggerDesc(relation->trigdesc);
    if (relation->rd_indextuple != nullptr)
        heap_freetuple(relation->rd_indextuple);
    if (relation->rd_am != nullptr)
        pfree(relation->rd_am);
    pfree(relation);
}

// The entry must be removed before the descriptor is destroyed. A missing entry brings only a
// warning, so the caller can still go on to free the descriptor.
void RelationCacheDelete(Relation relation)
{
    Oid id = RelationGetRelid(relation);
    if (!relcache_remove(id))
        ereport(WARNING, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("trying to delete a rd_id reldesc that does not exist")));
}

/* A flushed descriptor in use by its creating transaction is always rebuilt, never freed. */
void RelationFlushRelation(Relation relation)
{
    // The creation and new-file marks exist nowhere but in the descriptor, and freeing it would
    // lose them. The temporary reference keeps the descriptor in use during the rebuild, and an
    // index then takes the path that reloads it in place.
    if (relation->rd_createSubid != InvalidSubTransactionId ||
        relation->rd_newRelfilenodeSubid != InvalidSubTransactionId) {
        RelationIncrementReferenceCount(relation);
        RelationClearRelation(relation, true);
        RelationDecrementReferenceCount(relation);
        return;
    }
    // In use means rebuilt at the same address, because callers hold pointers to it. Unused means
    // dropped and built afresh by the next lookup.
    RelationClearRelation(relation, relation->rd_refcnt > 0);
}

/* Whether two rule sets are the same rules, in the same order. */
bool equalRuleLocks(const RelationRuleSet *rlock1, const RelationRuleSet *rlock2)
{
    // Two null sets are equal, and a null set differs from any other. The plain fields are
    // compared before the trees, so most differences are found without walking a tree. The answer
    // decides whether RelationClearRelation keeps the old rule memory.
    if (rlock1 == nullptr || rlock2 == nullptr)
        return rlock1 == rlock2;
    if (rlock1->numLocks != rlock2->numLocks)
        return false;
    for (int i = 0; i < rlock1->numLocks; i++) {
        const RewriteRule *r1 = rlock1->rules[i];
        const RewriteRule *r2 = rlock2->rules[i];
        if (r1->ruleId != r2->ruleId || r1->event != r2->event || r1->attrno != r2->attrno ||
            r1->enabled != r2->enabled || r1->isInstead != r2->isInstead || !equal(r1->qual, r2->qual) ||
            !equal(r1->actions, r2->actions))
            return false;
    }
    return true;
}

} // namespace

void RelationReloadIndexInfo(Relation relation)
{
    // Refreshes the class row, options, file address and qx_index flags in place. Operator
    // families, support functions and collations are left alone, so pointers into rd_indexcxt stay
    // good. The relation must be an index, and rd_isvalid is set only once everything has
    // succeeded.
    Assert(RelationGetRelkind(relation) == 'i');
    // The access method's private data may have been derived from the index's former contents or
    // file, so it is dropped.
    if (relation->rd_amcache != nullptr)
        pfree(relation->rd_amcache);
    relation->rd_amcache = nullptr;
    /* Before phase 3 qx_class cannot be read for a shared index. */
    if (relation->rd_rel->relisshared && !criticalRelcachesBuilt) {
        relation->rd_isvalid = true;
        return;
    }
    Oid id = RelationGetRelid(relation);
    // ClassOidIndexId cannot be used to find its own qx_class row while it is being reloaded, so
    // for that index the heap is scanned.
    HeapTuple classTuple = ScanQxRelation(id, id != ClassOidIndexId);
    if (classTuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not find qx_class tuple for index %u", id)));
    // Copied over the existing row, so pointers to rd_rel remain good. The file address is worked
    // out again below, since the new row may name another file.
    memcpy(relation->rd_rel, catalog_form<FormData_qx_class>(classTuple), sizeof(FormData_qx_class));
    if (relation->rd_options != nullptr)
        pfree(relation->rd_options);
    RelationParseRelOptions(relation, classTuple);
    heap_freetuple(classTuple);
    RelationInitPhysicalAddr(relation);
    // Left out for the system catalogs' indexes: the cache lookup below itself reads through
    // catalog indexes, and doing it for them could lead back here.
    if (!IsSystemRelation(relation)) {
        HeapTuple tuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(id));
        if (tuple == nullptr)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("cache lookup failed for index %u", id)));
        const auto *index = catalog_form<FormData_qx_index>(tuple);
        // Single flags are copied because rd_index points into rd_indextuple, and replacing the
        // whole row would leave such pointers behind. The row's xmin is carried over as well,
        // since indcheckxmin is judged against it.
        relation->rd_index->indisvalid = index->indisvalid;
        relation->rd_index->indcheckxmin = index->indcheckxmin;
        relation->rd_index->indisready = index->indisready;
        HeapTupleHeaderSetXmin(relation->rd_indextuple->t_data, HeapTupleHeaderGetXmin(tuple->t_data));
        ReleaseSysCache(tuple);
    }
    relation->rd_isvalid = true;
}

void RelationCloseSmgrByOid(Oid relationId)
{
    // Only a relation that is already cached can have an open file here, so the descriptor is
    // looked up without being built and without taking a reference.
    if (RelationIdCache == nullptr)
        return;
    auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relationId, HT_LOOKUP, nullptr));
    if (ent != nullptr)
        RelationCloseSmgr(ent->reldesc);
}

// Counts the cached descriptors that invalidation has reached in this backend. Nothing here sets
// it back to 0, so once it has moved, write_relcache_init_file no longer installs the files it
// writes.
int64 relcacheInvalsReceived = 0;

void RelationClearRelation(Relation relation, bool rebuild)
{
    // Four outcomes: a nailed relation only gets its address renewed, an index in use is reloaded
    // in place, an unwanted descriptor is removed and freed, and any other is rebuilt with its
    // address kept. The open file is closed in each case, as the relation may have been given
    // another one.
    RelationCloseSmgr(relation);
    if (relation->rd_isnailed) {
        // Nailed descriptors are needed for reading the catalogs, so they can be neither dropped
        // nor rebuilt from them. What can go stale is the file node, which for a mapped catalog
        // comes from the relation map.
        RelationInitPhysicalAddr(relation);
        if (RelationGetRelkind(relation) == 'i') {
            relation->rd_isvalid = false;
            /* Only the cache's own reference: the next lookup reloads it. */
            if (relation->rd_refcnt > 1)
                RelationReloadIndexInfo(relation);
        }
        return;
    }
    /* An index in use keeps its support data, which the index access layer points into. */
    if (RelationGetRelkind(relation) == 'i' && relation->rd_refcnt > 0 && relation->rd_indexcxt != nullptr) {
        relation->rd_isvalid = false;
        RelationReloadIndexInfo(relation);
        return;
    }
    relation->rd_isvalid = false;
    if (!rebuild) {
        // The entry goes first and the memory second, so that no lookup can reach a freed
        // descriptor.
        RelationCacheDelete(relation);
        RelationDestroyRelation(relation);
        return;
    }
    Oid id = RelationGetRelid(relation);
    // Built without being entered, so the hash table goes on pointing at the old address, which is
    // the one the holders know. The old contents stay whole until the new ones are complete, and
    // an error in the build does not damage them.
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
    // Compared before the exchange, while each descriptor still holds its own parts. Equal parts
    // let the old memory be kept, so pointers that callers took from it stay good.
    bool keep_tupdesc = equalTupleDescs(relation->rd_att, fresh->rd_att);
    bool keep_rules = equalRuleLocks(relation->rd_rules, fresh->rd_rules);
    /* The old address takes the new contents; what callers or other modules point at is exchanged back. */
    RelationData tmp = *relation;
    *relation = *fresh;
    *fresh = tmp;
    // After the full exchange a second swap of a field puts the old value back. The open file, the
    // reference count and the transaction marks describe this backend's use of the relation and
    // not the catalogs, so a freshly built value would be wrong for them.
    std::swap(relation->rd_smgr, fresh->rd_smgr);
    std::swap(relation->rd_refcnt, fresh->rd_refcnt);
    std::swap(relation->rd_createSubid, fresh->rd_createSubid);
    std::swap(relation->rd_newRelfilenodeSubid, fresh->rd_newRelfilenodeSubid);
    // The old row memory returns to the descriptor and then receives the new contents, so a
    // pointer to rd_rel stays good and still shows the new row.
    std::swap(relation->rd_rel, fresh->rd_rel);
    memcpy(relation->rd_rel, fresh->rd_rel, sizeof(FormData_qx_class));
    // If the columns have changed, the new tuple descriptor stays in place and the old one loses
    // the cache's reference below; it is freed only if nobody else counted a reference to it.
    if (keep_tupdesc)
        std::swap(relation->rd_att, fresh->rd_att);
    if (keep_rules) {
        // The rules live inside rd_rulescxt, so the two must move together; otherwise destroying
        // the fresh descriptor would free rules still in use.
        std::swap(relation->rd_rules, fresh->rd_rules);
        std::swap(relation->rd_rulescxt, fresh->rd_rulescxt);
    }
    /* Owned by table rewriting and by the statistics code, not by the catalogs. */
    std::swap(relation->rd_toastoid, fresh->rd_toastoid);
    std::swap(relation->pgstat_info, fresh->pgstat_info);
    // By now the fresh descriptor holds whatever was replaced or not needed, and all of it is
    // freed together with it.
    RelationDestroyRelation(fresh);
}

void RelationCacheInvalidateEntry(Oid relationId)
{
    if (RelationIdCache == nullptr)
        return;
    auto *ent = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relationId, HT_LOOKUP, nullptr));
    // Nothing is done for a relation that is not cached, and it is not counted either: the next
    // lookup reads the catalogs anyway. The counter below thus moves only when a cached descriptor
    // may have been out of date.
    if (ent == nullptr || entered_by_builder(relationId))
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
    // Meant for a relation that is gone, so its descriptor is freed and not rebuilt; freeing it
    // under a holder would leave that holder with a dangling pointer, hence the error.
    if (ent->reldesc->rd_refcnt > 0)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("relation %u is still open", rid)));
    RelationClearRelation(ent->reldesc, false);
}

void RelationCacheInvalidate()
{
    /*
     * A backend that missed messages may also have missed a relation-map
     * message: the descriptors rebuilt below must find mapped catalogs'
     * current file nodes.
     */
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
        // No catalog row describes such a descriptor, so it could not be rebuilt from one.
        if (entered_by_builder(RelationGetRelid(relation)))
            continue;
        RelationCloseSmgr(relation);
        // A relation created in this transaction is not yet visible to other backends, so no
        // message of theirs about it can have been missed. Its file was closed just above all the
        // same.
        if (relation->rd_createSubid != InvalidSubTransactionId)
            continue;
        relcacheInvalsReceived++;
        if (relation->rd_refcnt == 0) {
            /* Not freed during the walk: the table is not changed under the scan. */
            unused.push_back(relation);
            continue;
        }
        // The addresses of mapped relations are renewed during this first pass, because the
        // rebuilds further down read mapped catalogs and must find their current files.
        if (relation->rd_rel->relfilenode == InvalidOid)
            RelationInitPhysicalAddr(relation);
        Oid id = RelationGetRelid(relation);
        // qx_class is put at the front and its OID index at the back, so the list comes out as
        // qx_class, then the index, whichever the scan meets first: the index alone becomes
        // (qx_class, index) when qx_class is inserted before it.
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
    // Closes the files still open at the storage level, including those of relations without a
    // descriptor here, before the rebuilds open any again.
    smgrcloseall();
    // The rebuilds read the catalogs, so the descriptors through which the catalogs are read are
    // put right first and the ordinary relations last.
    for (const auto *list : {&first, &nailed, &rest})
        for (Relation relation : *list)
            RelationClearRelation(relation, true);
}

void AtEOXact_RelationCache(bool isCommit)
{
    // Most work is avoided here when no descriptor was marked since the last top-level end, the
    // common case for transactions that create nothing.
    if (!need_eoxact_work)
        return;
    std::vector<Relation> dropped;
    for_each_marked_relation([&](Relation relation) {
        // A relation created by an aborted transaction does not exist, so its descriptor is
        // dropped; after a commit it is an ordinary relation and loses the mark. The dropped ones
        // are collected because the walk may be scanning the hash table.
        if (relation->rd_createSubid != InvalidSubTransactionId) {
            if (!isCommit) {
                dropped.push_back(relation);
                return;
            }
            relation->rd_createSubid = InvalidSubTransactionId;
        }
        relation->rd_newRelfilenodeSubid = InvalidSubTransactionId;
        drop_imposed_index_list(relation);
    });
    // For a table, rebuild false frees the descriptor without looking at its count, so the
    // transaction's references must have been released before this runs.
    for (Relation relation : dropped)
        RelationClearRelation(relation, false);
    need_eoxact_work = false;
    eoxact_list_len = 0;
    eoxact_list_overflowed = false;
}

/* The list stays: the marks moved to the parent are reset at the top level's end. */
void AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    // Marks made in the subtransaction pass to the parent on commit. For subtransaction 3 inside
    // 2, a table created in 3 is marked 2 after a commit and is dropped from the cache after an
    // abort; marks of other subtransactions are left as they are.
    if (!need_eoxact_work)
        return;
    std::vector<Relation> dropped;
    for_each_marked_relation([&](Relation relation) {
        if (relation->rd_createSubid == mySubid) {
            if (!isCommit) {
                dropped.push_back(relation);
                return;
            }
            relation->rd_createSubid = parentSubid;
        }
        // On an abort the relation goes back to its former file, so the new-file mark is simply
        // cleared. The descriptor itself stays, as the relation existed before.
        if (relation->rd_newRelfilenodeSubid == mySubid)
            relation->rd_newRelfilenodeSubid = isCommit ? parentSubid : InvalidSubTransactionId;
        // An imposed list does not record which subtransaction set it, so it is discarded at the
        // end of any subtransaction for the relations visited.
        drop_imposed_index_list(relation);
    });
    for (Relation relation : dropped)
        RelationClearRelation(relation, false);
}

Relation RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc, Oid relid,
                                    Oid relfilenode, Oid reltablespace, bool shared_relation, bool mapped_relation,
                                    char relpersistence)
{
    static constexpr Oid nailed_catalogs[] = {1247, 1249, 1255, 1259, 1260, 1261, 1262};
    // Descriptors with these OIDs are nailed. They start with a count of 1 that no resource owner
    // records, so releasing all ordinary references still leaves them in use.
    bool nailit = std::find(std::begin(nailed_catalogs), std::end(nailed_catalogs), relid) != std::end(nailed_catalogs);
    // The caller's flag decides the lock's database and the map that is updated, while other code
    // goes by the OID, so the two must agree before anything is built.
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
        // A new temporary relation belongs to the session that creates it, so the owner needs no
        // lookup here, unlike in RelationBuildDesc.
        backend = MyBackendId;
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid relpersistence: %c", relpersistence)));
    }
    ensure_relation_cache();
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    // Makes a descriptor for a relation whose catalog rows are not written yet and enters it in
    // the cache, so that the creating transaction can work with it. It is returned with a
    // reference recorded in the current resource owner, which the caller has to release.
    auto *rel = palloc0_object<RelationData>();
    rel->rd_isnailed = nailit;
    rel->rd_refcnt = nailit ? 1 : 0;
    // This mark makes a flush rebuild the descriptor instead of freeing it, and makes an abort
    // drop it from the cache.
    rel->rd_createSubid = GetCurrentSubTransactionId();

    // The copy comes without constraints, so the loop carries the not-null flags over from the
    // caller's descriptor and gives the columns the new relation's OID. Defaults and check
    // constraints are not carried over.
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
    // Must precede RelationInitPhysicalAddr, which looks a mapped relation's number up in the map
    // and raises an error if it is not there; for this reason the new number has to count at once.
    if (mapped_relation)
        RelationMapUpdateMap(relid, relfilenode, shared_relation, true);
    rel->rd_rel = cls;

    rel->rd_backend = backend;
    rel->rd_id = relid;
    RelationInitLockInfo(rel);
    RelationInitPhysicalAddr(rel);
    relcache_enter(relid, rel);
    remember_eoxact_relation(rel);
    MemoryContextSwitchTo(old);
    rel->rd_isvalid = true;
    // Leaves the count at 1 for an ordinary relation and at 2 for a nailed one, whose first count
    // belongs to the nailing.
    RelationIncrementReferenceCount(rel);
    return rel;
}

void RelationSetNewRelfilenode(Relation relation, TransactionId freezeXid)
{
    /* Nothing refers to the number yet: it only has to be unused as a file. */
    Oid newrelfilenode = GetNewRelFileNode(relation->rd_rel->reltablespace, nullptr, relation->rd_rel->relpersistence);

    // The class row is changed through a private copy, since a tuple lent by the system cache must
    // not be written to. The row lock mode allows other sessions to go on reading and updating
    // qx_class.
    Relation qx_class = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(relation)));
    if (tuple == nullptr)
        elog(ERROR, "could not find tuple for relation %u", RelationGetRelid(relation));
    auto *classform = catalog_form<FormData_qx_class>(tuple);

    /* The new file is removed again if the transaction aborts, the old one only if it commits. */
    RelFileNode newrnode = relation->rd_node;
    // Only the file number changes; tablespace and database stay as they are. relation->rd_node
    // still names the old file, which is what RelationDropStorage needs a few steps below.
    newrnode.relNode = newrelfilenode;
    RelationCreateStorage(newrnode, relation->rd_rel->relpersistence);
    smgrclosenode(SmgrKey{newrnode, relation->rd_backend});
    RelationDropStorage(relation);

    // A mapped relation's row must keep 0 as its file node, so the change goes to the map instead.
    // It is passed as not immediate, and takes effect with the command counter step below.
    if (relation->rd_rel->relfilenode == InvalidOid)
        RelationMapUpdateMap(RelationGetRelid(relation), newrelfilenode, relation->rd_rel->relisshared, false);
    else
        classform->relfilenode = newrelfilenode;
    /* A sequence keeps its statistics: its one row is rewritten, not removed. */
    if (relation->rd_rel->relkind != 'S') {
        // The new file is empty, so the size figures kept for the old one no longer hold.
        classform->relpages = 0;
        classform->reltuples = 0;
        classform->relallvisible = 0;
    }
    classform->relfrozenxid = freezeXid;

    // The row is written for a mapped relation too, because the size figures and the freeze
    // horizon are kept there even when the file number is not.
    simple_heap_update(qx_class, &tuple->t_self, tuple);
    CatalogUpdateIndexes(qx_class, tuple);
    heap_freetuple(tuple);
    heap_close(qx_class, RowExclusiveLock);

    /* Rebuilds the descriptor in place with the new storage address (and makes a map update active). */
    CommandCounterIncrement();

    // The mark keeps a flush from freeing the descriptor for the rest of the transaction. It is
    // passed to the parent or cleared when the subtransaction ends, so the relation has to be
    // remembered for that visit.
    relation->rd_newRelfilenodeSubid = GetCurrentSubTransactionId();
    remember_eoxact_relation(relation);
}

/* ---- hard-wired descriptors and the start-up phases ---- */

TupleDesc BuildHardwiredTupleDesc(std::span<const BootstrapColumn> columns, bool hasoids, Oid relid, Oid rowtype)
{
    // Allocates in the current memory context, so a caller that keeps the result must switch
    // context first. Fields that the compiled-in column table does not supply are zero from the
    // memset, apart from those set to their usual defaults in the loop.
    TupleDesc desc = CreateTemplateTupleDesc(int(columns.size()), hasoids);
    desc->tdtypeid = rowtype;
    desc->tdtypmod = -1;
    for (size_t i = 0; i < columns.size(); i++) {
        const BootstrapColumn &c = columns[i];
        Form_qx_attribute att = desc->attrs[i];
        memset(att, 0, sizeof(*att));
        att->attrelid = relid;
        namestrcpy(&att->attname, c.attname);
        att->atttypid = c.atttypid;
        att->attstattarget = -1;
        att->attlen = c.attlen;
        att->attnum = c.attnum;
        att->attndims = c.attndims;
        // -1 means the offset is not worked out yet. Only the first column's offset is known in
        // advance, and it is set to 0 after the loop.
        att->attcacheoff = -1;
        att->atttypmod = -1;
        att->attbyval = c.attbyval;
        att->attstorage = c.attstorage;
        att->attalign = c.attalign;
        att->attnotnull = c.attnotnull;
        att->attislocal = true;
        att->attcollation = c.attcollation;
    }
    if (!columns.empty())
        desc->attrs[0]->attcacheoff = 0;
    return desc;
}

namespace {

constexpr Oid RecordTypeOid = 2249;


TupleDesc BuildHardcodedDescriptor(std::span<const BootstrapColumn> columns, bool hasoids)
{
    // The two callers keep the result in a static variable for the life of the process, so it must
    // not be built in a context that is reset earlier. The invalid relation OID and the record
    // type serve well enough for taking rows apart.
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    TupleDesc desc = BuildHardwiredTupleDesc(columns, hasoids, InvalidOid, RecordTypeOid);
    MemoryContextSwitchTo(old);
    return desc;
}

void enter_relation(Relation relation)
{
    relcache_enter(relation->rd_id, relation);
}

/* A nailed descriptor from compiled-in columns; its class row stays provisional (relowner 0) until phase 3. */
void formrdesc(const char *relationName, Oid relationReltype, bool isshared, bool hasoids, Oid relid,
               std::span<const BootstrapColumn> columns)
{
    // Allocates in the current context, and both start-up phases switch to CacheMemoryContext
    // before calling. The count of 1 is the nailing's own. relfilenode stays 0, which makes
    // RelationInitPhysicalAddr ask the relation map, so the map must be ready by then.
    auto *relation = palloc0_object<RelationData>();
    relation->rd_refcnt = 1;
    relation->rd_backend = -1;
    relation->rd_isnailed = true;
    auto *cls = palloc0_object<FormData_qx_class>();
    namestrcpy(&cls->relname, relationName);
    cls->relnamespace = QX_CATALOG_NAMESPACE;
    cls->reltype = relationReltype;
    cls->relisshared = isshared;
    cls->reltablespace = isshared ? GlobalTablespaceOid : InvalidOid;
    cls->relpersistence = 'p';
    cls->relkind = 'r';
    cls->relhasoids = hasoids;
    cls->relnatts = int16(columns.size());
    relation->rd_rel = cls;

    relation->rd_att = BuildHardwiredTupleDesc(columns, hasoids, relid, relationReltype);
    relation->rd_att->tdrefcount = 1;
    bool has_not_null = std::any_of(columns.begin(), columns.end(), [](const BootstrapColumn &c) { return c.attnotnull; });
    if (has_not_null) {
        auto *constr = palloc0_object<TupleConstr>();
        constr->has_not_null = true;
        relation->rd_att->constr = constr;
    }
    relation->rd_id = relid;
    /* These catalogs are always mapped; bootstrap gives each its own OID as file node. */
    if (IsBootstrapProcessingMode())
        RelationMapUpdateMap(relid, relid, isshared, true);
    RelationInitLockInfo(relation);
    RelationInitPhysicalAddr(relation);
    // During bootstrap the indexes have not been created yet, and claiming to have some would send
    // code looking for them.
    cls->relhasindex = !IsBootstrapProcessingMode();
    enter_relation(relation);
    relation->rd_isvalid = true;
}

void formrdesc_shared_catalogs()
{
    // The number of descriptors made here must equal SharedNailedRels, or load_relcache_init_file
    // would reject each shared file written from them.
    formrdesc("qx_database", 1248, true, true, DatabaseRelationId, Schema_qx_database);
    formrdesc("qx_authid", 2842, true, true, AuthIdRelationId, Schema_qx_authid);
    formrdesc("qx_auth_members", 2843, true, false, AuthMemRelationId, Schema_qx_auth_members);
}

void formrdesc_local_catalogs()
{
    // Their number must equal LocalNailedRels for the database's init file to be accepted. The
    // phase 3 walk replaces these provisional class rows with the real ones.
    formrdesc("qx_class", 83, false, true, RelationRelationId, Schema_qx_class);
    formrdesc("qx_attribute", 75, false, false, AttributeRelationId, Schema_qx_attribute);
    formrdesc("qx_proc", 81, false, true, ProcedureRelationId, Schema_qx_proc);
    formrdesc("qx_type", 71, false, true, TypeRelationId, Schema_qx_type);
}

/* A critical catalog index, nailed; without it the backend cannot go on. */
void load_critical_index(Oid indexoid, Oid heapoid)
{
    // The table is locked before its index. RelationBuildDesc may have to read that table, and
    // holding the index lock while waiting for the table could deadlock with a session that takes
    // the two in the usual order.
    LockRelationOid(heapoid, AccessShareLock);
    LockRelationOid(indexoid, AccessShareLock);
    Relation ird = RelationBuildDesc(indexoid, true);
    if (ird == nullptr)
        ereport(PANIC, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not open critical system index %u", indexoid)));
    // Nailed with a count of 1 that no resource owner records, so neither invalidation nor the end
    // of a transaction removes the index.
    ird->rd_isnailed = true;
    ird->rd_refcnt = 1;
    UnlockRelationOid(indexoid, AccessShareLock);
    UnlockRelationOid(heapoid, AccessShareLock);
}

/* The text column's node tree, read in the current memory context; null for the absent node. */
Node *rule_tree(HeapTuple tuple, int attnum, TupleDesc desc)
{
    // The intermediate text is freed, and the tree stays in the context that was current on entry.
    // The caller picks a context that lives as long as the tree is needed.
    bool isnull;
    Datum datum = heap_getattr(tuple, attnum, desc, &isnull);
    if (isnull)
        return nullptr;
    char *text = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(datum)));
    Node *tree = (Node *) stringToNode(text);
    pfree(text);
    return tree;
}

/*
 * The relation's rules from qx_rewrite, in rule-name order (the index on
 * (ev_class, rulename)), in a context of their own; the relations their
 * queries read are checked as the relation's owner.
 */
void RelationBuildRuleLock(Relation relation)
{
    // One context for all rule data allows the whole set to be freed at once and to be handed from
    // one descriptor to another by exchanging two pointers.
    MemoryContext rulescxt =
        AllocSetContextCreate(CacheMemoryContext, RelationGetRelationName(relation), 0, 1024, 8 * 1024);
    relation->rd_rulescxt = rulescxt;

    int maxlocks = 4;
    int numlocks = 0;
    auto **rules = static_cast<RewriteRule **>(MemoryContextAlloc(rulescxt, sizeof(RewriteRule *) * maxlocks));

    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_rewrite_ev_class, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation rewrite_desc = heap_open(RewriteRelationId, AccessShareLock);
    TupleDesc rewrite_tupdesc = RelationGetDescr(rewrite_desc);
    SysScanDesc scan = systable_beginscan(rewrite_desc, RewriteRelRulenameIndexId, true, SnapshotNow, 1, &key);
    while (HeapTuple tuple = systable_getnext(scan)) {
        bool isnull;
        auto *rule = static_cast<RewriteRule *>(MemoryContextAllocZero(rulescxt, sizeof(RewriteRule)));
        rule->ruleId = HeapTupleGetOid(tuple);
        // The event is stored as a digit character, and subtracting '0' gives its number: '3'
        // becomes 3.
        rule->event = DatumGetChar(heap_getattr(tuple, Anum_qx_rewrite_ev_type, rewrite_tupdesc, &isnull)) - '0';
        rule->attrno = DatumGetInt16(heap_getattr(tuple, Anum_qx_rewrite_ev_attr, rewrite_tupdesc, &isnull));
        rule->enabled = DatumGetChar(heap_getattr(tuple, Anum_qx_rewrite_ev_enabled, rewrite_tupdesc, &isnull));
        rule->isInstead = DatumGetBool(heap_getattr(tuple, Anum_qx_rewrite_is_instead, rewrite_tupdesc, &isnull));

        // The trees live as long as the descriptor, so they are read with the rules' own context
        // current. The context is switched back before further work, so that scratch memory does
        // not collect there.
        MemoryContext oldcxt = MemoryContextSwitchTo(rulescxt);
        rule->actions = (List *) rule_tree(tuple, Anum_qx_rewrite_ev_action, rewrite_tupdesc);
        rule->qual = rule_tree(tuple, Anum_qx_rewrite_ev_qual, rewrite_tupdesc);
        MemoryContextSwitchTo(oldcxt);

        setRuleCheckAsUser((Node *) rule->actions, relation->rd_rel->relowner);
        setRuleCheckAsUser(rule->qual, relation->rd_rel->relowner);

        // The array doubles when full: it starts with room for 4, and the fifth rule moves it to
        // 8. repalloc keeps it in rulescxt.
        if (numlocks >= maxlocks) {
            maxlocks *= 2;
            rules = static_cast<RewriteRule **>(repalloc(rules, sizeof(RewriteRule *) * maxlocks));
        }
        rules[numlocks++] = rule;
    }
    systable_endscan(scan);
    heap_close(rewrite_desc, AccessShareLock);

    /* A relation whose rules were all dropped keeps relhasrules but has no rule set. */
    if (numlocks == 0) {
        // Both pointers are cleared before the context goes, so that RelationDestroyRelation does
        // not delete it a second time.
        relation->rd_rules = nullptr;
        relation->rd_rulescxt = nullptr;
        MemoryContextDelete(rulescxt);
        return;
    }
    auto *rulelock = static_cast<RelationRuleSet *>(MemoryContextAlloc(rulescxt, sizeof(RelationRuleSet)));
    rulelock->numLocks = numlocks;
    rulelock->rules = rules;
    relation->rd_rules = rulelock;
}

/*
 * Completes the hard-wired descriptors from their catalog rows and adds the
 * rules and triggers the init files leave out; true when it read catalogs,
 * which may have added descriptors to the table being walked.
 */
bool complete_descriptor(Relation relation, const char *routine = __builtin_FUNCTION())
{
    // Each step that runs also removes the condition that started it: the owner becomes nonzero,
    // and rules or triggers are either loaded or their flag is cleared. A second call on the same
    // descriptor thus finds nothing to do, and the restarting walk in
    // RelationCacheInitializePhase3 comes to an end. The routine argument defaults to the calling
    // function's name, so that errors are reported under it.
    bool did = false;
    if (relation->rd_rel->relowner == InvalidOid) {
        HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(relation)));
        if (tuple == nullptr)
            ereport_as(routine, FATAL,
                       (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("cache lookup failed for relation %u", RelationGetRelid(relation))));
        // Copied over the provisional row, so rd_rel keeps its address. The options are parsed
        // again from the real row after the old ones are freed.
        memcpy(relation->rd_rel, catalog_form<FormData_qx_class>(tuple), sizeof(FormData_qx_class));
        if (relation->rd_options != nullptr)
            pfree(relation->rd_options);
        RelationParseRelOptions(relation, tuple);
        ReleaseSysCache(tuple);
        // An owner that is still 0 would make each pass treat the row as provisional and read it
        // again, so it is an error.
        if (relation->rd_rel->relowner == InvalidOid)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("invalid relowner in qx_class entry for \"%s\"", RelationGetRelationName(relation))));
        did = true;
    }
    if (relation->rd_rel->relhasrules && relation->rd_rules == nullptr) {
        RelationBuildRuleLock(relation);
        // The flag in the class row may outlast the last rule. Clearing it in this cached copy
        // keeps later passes from scanning qx_rewrite again for nothing.
        if (relation->rd_rules == nullptr)
            relation->rd_rel->relhasrules = false;
        did = true;
    }
    if (relation->rd_rel->relhastriggers && relation->trigdesc == nullptr) {
        RelationBuildTriggers(relation);
        if (relation->trigdesc == nullptr)
            relation->rd_rel->relhastriggers = false;
        did = true;
    }
    return did;
}

} // namespace

TupleDesc GetQxClassDescriptor()
{
    // Built once, from compiled-in columns, so that qx_class rows can be taken apart without
    // opening qx_class. The one descriptor is shared by all callers, who must not free or change
    // it.
    static TupleDesc desc = nullptr;
    if (desc == nullptr)
        desc = BuildHardcodedDescriptor(Schema_qx_class, true);
    return desc;
}

TupleDesc GetQxIndexDescriptor()
{
    // Serves index_column, which reads the variable-length columns of an index's private row
    // without opening qx_index.
    static TupleDesc desc = nullptr;
    if (desc == nullptr)
        desc = BuildHardcodedDescriptor(Schema_qx_index, false);
    return desc;
}

void RelationCacheInitializePhase2()
{
    ensure_relation_cache();
    // The relation map comes first, because hard-wired and loaded descriptors of mapped catalogs
    // both take their file numbers from it.
    RelationMapInitializePhase2();
    if (IsBootstrapProcessingMode())
        return;
    // formrdesc allocates in the current context, so cache memory must be current here. The shared
    // indexes are left to phase 3 if the file cannot be used.
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    if (!load_relcache_init_file(true))
        formrdesc_shared_catalogs();
    MemoryContextSwitchTo(old);
}

void RelationCacheInitializePhase3()
{
    ensure_relation_cache();
    // If phase 2 could not load the shared file, both files are written anew at the end, even when
    // the database's own file loads well.
    bool needNewCacheFile = !criticalSharedRelcachesBuilt;
    RelationMapInitializePhase3();
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    // Bootstrap does not look for a file and makes the descriptors by hand; it then returns before
    // the indexes, which do not exist yet.
    if (IsBootstrapProcessingMode() || !load_relcache_init_file(false)) {
        needNewCacheFile = true;
        formrdesc_local_catalogs();
    }
    MemoryContextSwitchTo(old);
    if (IsBootstrapProcessingMode())
        return;

    if (!criticalRelcachesBuilt) {
        // The flag stays false until all seven indexes are loaded, so the scans that test it read
        // the heaps meanwhile and do not look for an index not yet in the cache. The number of
        // calls must match LocalNailedIndexes.
        load_critical_index(ClassOidIndexId, RelationRelationId);
        load_critical_index(AttributeRelidNumIndexId, AttributeRelationId);
        load_critical_index(IndexIndexrelidIndexId, IndexRelationId);
        load_critical_index(OpclassOidIndexId, OperatorClassRelationId);
        load_critical_index(AccessMethodProcedureIndexId, AccessMethodProcedureRelationId);
        load_critical_index(RewriteRelRulenameIndexId, RewriteRelationId);
        load_critical_index(TriggerRelidNameIndexId, TriggerRelationId);
        criticalRelcachesBuilt = true;
    }
    // Loaded after the database's own critical indexes, so that their catalog rows can already be
    // found by index. The five calls must match SharedNailedIndexes.
    if (!criticalSharedRelcachesBuilt) {
        load_critical_index(DatabaseNameIndexId, DatabaseRelationId);
        load_critical_index(DatabaseOidIndexId, DatabaseRelationId);
        load_critical_index(AuthIdRolnameIndexId, AuthIdRelationId);
        load_critical_index(AuthIdOidIndexId, AuthIdRelationId);
        load_critical_index(AuthMemMemRoleIndexId, AuthMemRelationId);
        criticalSharedRelcachesBuilt = true;
    }

    DynaHashScan scan;
    hash_seq_init(&scan, RelationIdCache);
    while (auto *ent = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) {
        Relation relation = ent->reldesc;
        // Completing a descriptor reads catalogs, which may take in an invalidation for this same
        // relation. The reference keeps it from being freed meanwhile.
        RelationIncrementReferenceCount(relation);
        bool restart = complete_descriptor(relation);
        RelationDecrementReferenceCount(relation);
        // Catalog reads may have added entries, so the scan cannot simply go on and starts again.
        // Completed descriptors are passed over quickly, so each restart has less left to do.
        if (restart) {
            hash_seq_term(&scan);
            hash_seq_init(&scan, RelationIdCache);
        }
    }

    if (needNewCacheFile) {
        // Finishing the system caches brings the descriptors they use into the cache first, so
        // that the files written next contain them too.
        InitCatalogCachePhase2();
        // Emptied because write_relcache_init_file(false) adds each OID it writes; without this,
        // OIDs from a previously loaded file would stay in the list.
        list_free(initFileRelationIds);
        initFileRelationIds = NIL;
        write_relcache_init_file(true);
        write_relcache_init_file(false);
    }
}

/* ---- index support data ---- */

namespace {

constexpr Oid OperatorClassRelationOid = 2616;
constexpr Oid AccessMethodProcedureRelationOid = 2603;
constexpr int NumAmEntryPoints = 15;
static_assert(sizeof(RelationAmInfo) == NumAmEntryPoints * sizeof(ResolvedFunction), "one record per entry point");
static_assert(sizeof(FormData_qx_am) == 144, "the access-method row's fixed part");

// Operator class data shared by all indexes that use the class. As in the relation cache, the key
// must stay the first field, because the hash table stores it there.
struct OpClassCacheEnt {
    Oid opclassoid;
    // False while the entry is being filled. If an error interrupts the catalog reads, the entry
    // remains in the table but is not used, and the next lookup fills it again.
    bool valid;
    uint16 numSupport;
    Oid opcfamily;
    Oid opcintype;
    // One place for each support number, 0 where the class has no such function; null when the
    // access method uses none.
    RegProcedure *supportProcs;
};

DynaHashTable *OpClassCache = nullptr;

OpClassCacheEnt *LookupOpclassInfo(Oid operatorClassOid, uint16 numSupport)
{
    if (OpClassCache == nullptr) {
        CreateCacheMemoryContext();
        DynaHashControl ctl{};
        ctl.key_size = sizeof(Oid);
        ctl.entry_size = sizeof(OpClassCacheEnt);
        ctl.hash = oid_hash;
        ctl.context = CacheMemoryContext;
        OpClassCache = hash_create("Operator class cache", 64, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    }
    bool found;
    auto *opcentry = static_cast<OpClassCacheEnt *>(hash_search(OpClassCache, &operatorClassOid, HT_INSERT, &found));
    if (!found) {
        // A new entry holds nothing but its key, so its fields are set before anything that can
        // fail, and a later lookup finds a consistent, not yet valid entry.
        opcentry->valid = false;
        opcentry->numSupport = numSupport;
        opcentry->supportProcs = numSupport > 0 ? static_cast<RegProcedure *>(MemoryContextAllocZero(
                                                      CacheMemoryContext, numSupport * sizeof(RegProcedure)))
                                                : nullptr;
    } else {
        // The array's size was fixed by the first request, so later requests for the class must
        // name the same number of support functions.
        Assert(numSupport == opcentry->numSupport);
    }
    if (opcentry->valid)
        return opcentry;

    /* The critical catalog indexes use these two classes themselves: before they exist, read the heaps. */
    bool indexOK = criticalRelcachesBuilt || (operatorClassOid != 1979 && operatorClassOid != 1981);

    ScanKeyData key[3];
    ScanKeyInit(&key[0], ObjectIdAttributeNumber, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(operatorClassOid));
    Relation rel = heap_open(OperatorClassRelationOid, AccessShareLock);
    SysScanDesc scan = systable_beginscan(rel, OpclassOidIndexId, indexOK, SnapshotNow, 1, key);
    HeapTuple htup = systable_getnext(scan);
    if (htup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not find tuple for opclass %u", operatorClassOid)));
    bool isnull;
    opcentry->opcfamily = DatumGetObjectId(heap_getattr(htup, 5 /* opcfamily */, rel->rd_att, &isnull));
    opcentry->opcintype = DatumGetObjectId(heap_getattr(htup, 6 /* opcintype */, rel->rd_att, &isnull));
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);

    if (numSupport > 0) {
        // Only functions registered with the class's own input type on both sides are kept; those
        // for mixed types are not matched by these keys.
        ScanKeyInit(&key[0], 1 /* amprocfamily */, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(opcentry->opcfamily));
        ScanKeyInit(&key[1], 2 /* amproclefttype */, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(opcentry->opcintype));
        ScanKeyInit(&key[2], 3 /* amprocrighttype */, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(opcentry->opcintype));
        rel = heap_open(AccessMethodProcedureRelationOid, AccessShareLock);
        scan = systable_beginscan(rel, AccessMethodProcedureIndexId, indexOK, SnapshotNow, 3, key);
        while ((htup = systable_getnext(scan)) != nullptr) {
            int16 procnum = DatumGetInt16(heap_getattr(htup, 4 /* amprocnum */, rel->rd_att, &isnull));
            // Checked before it is used as an index. Support number 1 goes to place 0 and number
            // numSupport to the last place, and anything else would be stored outside the array.
            if (procnum < 1 || procnum > numSupport)
                ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                                errmsg("invalid amproc number %d for opclass %u", procnum, operatorClassOid)));
            opcentry->supportProcs[procnum - 1] =
                DatumGetObjectId(heap_getattr(htup, 5 /* amproc */, rel->rd_att, &isnull));
        }
        systable_endscan(scan);
        heap_close(rel, AccessShareLock);
    }
    opcentry->valid = true;
    return opcentry;
}

void IndexSupportInitialize(const oidvector *indclass, RegProcedure *indexSupport, Oid *opFamily, Oid *opcInType,
                            uint16 maxSupportNumber, int maxAttributeNumber)
{
    // indexSupport is a flat table with maxSupportNumber places per column. With 2 support
    // functions, column 0 fills places 0 and 1, and column 1 fills places 2 and 3. The caller must
    // have allocated maxAttributeNumber times that many.
    for (int attIndex = 0; attIndex < maxAttributeNumber; attIndex++) {
        if (indclass->values[attIndex] == InvalidOid)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("bogus qx_index tuple")));
        OpClassCacheEnt *opcentry = LookupOpclassInfo(indclass->values[attIndex], maxSupportNumber);
        opFamily[attIndex] = opcentry->opcfamily;
        opcInType[attIndex] = opcentry->opcintype;
        if (maxSupportNumber > 0)
            memcpy(&indexSupport[attIndex * maxSupportNumber], opcentry->supportProcs,
                   maxSupportNumber * sizeof(RegProcedure));
    }
}

/* A column of the private qx_index row, read through the column-reading descriptor. */
Datum index_column(Relation relation, int attnum, bool *isnull)
{
    // The columns after indkey have no fixed place in the row, so they are fetched by number. The
    // result points into rd_indextuple or is made from it, so it must not be relied on after that
    // tuple is freed.
    return heap_getattr(relation->rd_indextuple, attnum, GetQxIndexDescriptor(), isnull);
}

/* The parsed text of an index's expressions (16) or predicate (17), or null. */
List *index_tree(Relation relation, int attnum)
{
    // Returns a new tree in the current memory context, so that callers can simplify it freely.
    // NIL stands for an index without its row and for a null column alike.
    if (relation->rd_indextuple == nullptr)
        return NIL;
    bool isnull;
    Datum d = index_column(relation, attnum, &isnull);
    if (isnull)
        return NIL;
    char *str = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(d)));
    auto *result = static_cast<List *>(stringToNode(str));
    pfree(str);
    return result;
}

/* Adds every column a tree refers to in its first range-table entry, as number + 8. */
bool pull_index_varattnos(Node *node, void *context)
{
    // The result is always false, which tells the tree walker to go on to the remaining nodes;
    // columns are gathered through the context pointer instead. Column 3 becomes member 11, and
    // the offset leaves room for the negative system column numbers, which a bitmapset could not
    // hold.
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        auto *var = reinterpret_cast<Var *>(node);
        auto **attrs = static_cast<Bitmapset **>(context);
        if (var->varno == 1 && var->varlevelsup == 0)
            *attrs = bms_add_member(*attrs, var->varattno - FirstLowInvalidHeapAttributeNumber);
        return false;
    }
    return expression_tree_walker(node, pull_index_varattnos, context);
}

} // namespace

void RelationInitIndexAccessInfo(Relation relation)
{
    HeapTuple tuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(RelationGetRelid(relation)));
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("cache lookup failed for index %u", RelationGetRelid(relation))));
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    // A private copy in cache memory, as the system cache's tuple must be released. rd_index
    // points into this copy and lives as long as it.
    relation->rd_indextuple = heap_copytuple(tuple);
    relation->rd_index = catalog_form<FormData_qx_index>(relation->rd_indextuple);
    MemoryContextSwitchTo(old);
    ReleaseSysCache(tuple);

    tuple = SearchSysCache1(ACCESS_METHOD_BY_OID, ObjectIdGetDatum(relation->rd_rel->relam));
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("cache lookup failed for access method %u", relation->rd_rel->relam)));
    auto *aform = static_cast<FormData_qx_am *>(MemoryContextAlloc(CacheMemoryContext, sizeof(FormData_qx_am)));
    memcpy(aform, catalog_form<FormData_qx_am>(tuple), sizeof(*aform));
    ReleaseSysCache(tuple);
    relation->rd_am = aform;

    int natts = relation->rd_rel->relnatts;
    // The arrays below are sized by relnatts, while the row's vectors have indnatts elements; with
    // unequal numbers the copies would read or write past an end.
    if (natts != relation->rd_index->indnatts)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("relnatts disagrees with indnatts for index %u", RelationGetRelid(relation))));
    uint16 amsupport = uint16(aform->amsupport);

    // Holds what is derived from the definition. Deleting it frees the arrays here as well as the
    // expressions, predicate, IndexInfo and exclusion data that other routines add later.
    MemoryContext indexcxt = AllocSetContextCreate(CacheMemoryContext, RelationGetRelationName(relation), 0, 1024, 8192);
    relation->rd_indexcxt = indexcxt;
    // Left zeroed, like rd_supportinfo below: only the function OIDs are gathered here, and no
    // function is resolved.
    relation->rd_aminfo = static_cast<RelationAmInfo *>(MemoryContextAllocZero(indexcxt, sizeof(RelationAmInfo)));
    relation->rd_opfamily = static_cast<Oid *>(MemoryContextAllocZero(indexcxt, natts * sizeof(Oid)));
    relation->rd_opcintype = static_cast<Oid *>(MemoryContextAllocZero(indexcxt, natts * sizeof(Oid)));
    if (amsupport > 0) {
        int nsupport = natts * amsupport;
        relation->rd_support =
            static_cast<RegProcedure *>(MemoryContextAllocZero(indexcxt, nsupport * sizeof(RegProcedure)));
        relation->rd_supportinfo =
            static_cast<ResolvedFunction *>(MemoryContextAllocZero(indexcxt, nsupport * sizeof(ResolvedFunction)));
    } else {
        relation->rd_support = nullptr;
        relation->rd_supportinfo = nullptr;
    }
    relation->rd_indcollation = static_cast<Oid *>(MemoryContextAllocZero(indexcxt, natts * sizeof(Oid)));
    relation->rd_indoption = static_cast<int16 *>(MemoryContextAllocZero(indexcxt, natts * sizeof(int16)));

    bool isnull;
    // The vectors lie after the variable-length indkey, so they are read by column number and not
    // through rd_index.
    auto *indcoll = reinterpret_cast<const oidvector *>(DatumGetPointer(index_column(relation, 13, &isnull)));
    memcpy(relation->rd_indcollation, indcoll->values, natts * sizeof(Oid));
    auto *indclass = reinterpret_cast<const oidvector *>(DatumGetPointer(index_column(relation, 14, &isnull)));
    IndexSupportInitialize(indclass, relation->rd_support, relation->rd_opfamily, relation->rd_opcintype, amsupport,
                           natts);
    auto *indoption = reinterpret_cast<const int2vector *>(DatumGetPointer(index_column(relation, 15, &isnull)));
    memcpy(relation->rd_indoption, indoption->values, natts * sizeof(int16));

    // These are filled on first request by RelationGetIndexExpressions, RelationGetIndexPredicate,
    // RelationGetIndexInfo and RelationGetExclusionInfo, each of which takes an empty field to
    // mean not yet known.
    relation->rd_indexprs = NIL;
    relation->rd_indpred = NIL;
    relation->rd_indexinfo = nullptr;
    relation->rd_exclops = nullptr;
    relation->rd_exclprocs = nullptr;
    relation->rd_exclstrats = nullptr;
    relation->rd_amcache = nullptr;
}

List *RelationGetIndexExpressions(Relation relation)
{
    // The caller gets its own copy each time, so it may change the trees. An index without
    // expressions keeps NIL here, and each call then only repeats the quick null test in
    // index_tree.
    if (relation->rd_indexprs != NIL)
        return copyObject(relation->rd_indexprs);
    List *result = index_tree(relation, 16 /* indexprs */);
    if (result == NIL)
        return NIL;
    /* Simplified as the planner simplifies query expressions, so that the two can be matched. */
    result = (List *) eval_const_expressions(nullptr, (Node *) result);
    set_coercionform_dontcare((Node *) result);
    fix_opfuncids((Node *) result);
    MemoryContext old = MemoryContextSwitchTo(relation->rd_indexcxt);
    // The simplified tree is kept in the index's memory and the working copy goes to the caller.
    // It is stored as the last step, so an error during simplification leaves the field empty.
    relation->rd_indexprs = copyObject(result);
    MemoryContextSwitchTo(old);
    return result;
}

List *RelationGetIndexPredicate(Relation relation)
{
    // Works like RelationGetIndexExpressions but returns a list of conditions that must all hold.
    // A predicate a > 0 AND b > 0 comes back as a list of two conditions.
    if (relation->rd_indpred != NIL)
        return copyObject(relation->rd_indpred);
    List *result = index_tree(relation, 17 /* indpred */);
    if (result == NIL)
        return NIL;
    /* The predicate as an implicit-AND list, simplified as the planner simplifies query conditions. */
    Node *pred = eval_const_expressions(nullptr, (Node *) result);
    // Follows the constant folding, and comes before the split into a list, because it may change
    // the top-level AND structure that the split relies on.
    pred = (Node *) canonicalize_qual((Expr *) pred);
    set_coercionform_dontcare(pred);
    /* stored as one expression; a tree stored already as a list stays one */
    result = IsA(pred, List) ? (List *) pred : make_ands_implicit((Expr *) pred);
    fix_opfuncids((Node *) result);
    MemoryContext old = MemoryContextSwitchTo(relation->rd_indexcxt);
    relation->rd_indpred = copyObject(result);
    MemoryContextSwitchTo(old);
    return result;
}

const IndexInfo *RelationGetIndexInfo(Relation relation)
{
    /* An entry without its own memory (none is expected) keeps nothing: the caller's memory holds this one. */
    if (relation->rd_indexcxt == nullptr || !relcache_index_info_kept)
        return BuildIndexInfo(relation);
    if (relation->rd_indexinfo == nullptr) {
        /* In the index's own memory, which lives exactly as long as the definition it describes. */
        MemoryContext old = MemoryContextSwitchTo(relation->rd_indexcxt);
        relation->rd_indexinfo = BuildIndexInfo(relation);
        MemoryContextSwitchTo(old);
    }
    // Lends the kept IndexInfo. The caller must treat it as read-only and not use it after the
    // index's descriptor may have been rebuilt, as it goes with rd_indexcxt.
    return relation->rd_indexinfo;
}

Bitmapset *RelationGetIndexAttrBitmap(Relation relation)
{
    // Returns a copy that the caller owns. Members are column numbers shifted by 8, so column 2
    // appears as 10; the set covers plain key columns and those used in index expressions and
    // predicates.
    if (relation->rd_indexattr != nullptr)
        return bms_copy(relation->rd_indexattr);
    if (relation->rd_rel == nullptr || !relation->rd_rel->relhasindex)
        return nullptr;
    List *indexoidlist = RelationGetIndexList(relation);
    if (indexoidlist == NIL)
        return nullptr;
    Bitmapset *indexattrs = nullptr;
    ListItem *l;
    foreach (l, indexoidlist) {
        // Each index is opened with a lock, because its expressions and predicate are read from
        // its descriptor.
        Relation indexDesc = index_open(lfirst_oid(l), AccessShareLock);
        /* The key columns come from the index row itself; 0 marks an expression column. */
        const FormData_qx_index *index = indexDesc->rd_index;
        for (int i = 0; i < index->indnatts; i++) {
            int attrnum = index->indkey.values[i];
            if (attrnum != 0)
                indexattrs = bms_add_member(indexattrs, attrnum - FirstLowInvalidHeapAttributeNumber);
        }
        List *exprs = RelationGetIndexExpressions(indexDesc);
        // Predicate columns count as well: changing one can move a row into or out of a partial
        // index even when no key column changes.
        List *pred = RelationGetIndexPredicate(indexDesc);
        pull_index_varattnos(reinterpret_cast<Node *>(exprs), &indexattrs);
        pull_index_varattnos(reinterpret_cast<Node *>(pred), &indexattrs);
        index_close(indexDesc, AccessShareLock);
    }
    list_free(indexoidlist);
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    // Stored only after all indexes have been read, so an error partway leaves no incomplete set
    // behind. A relation without indexes returns earlier and keeps nothing.
    relation->rd_indexattr = bms_copy(indexattrs);
    MemoryContextSwitchTo(old);
    return indexattrs;
}

void RelationGetExclusionInfo(Relation indexRelation, Oid **operators, Oid **procs, uint16 **strategies)
{
    // Gives one operator, function and strategy per index column, in arrays that the caller owns.
    // The first call works them out from the constraint row and keeps copies in the index's
    // memory; later calls copy those.
    int ncols = indexRelation->rd_rel->relnatts;
    *operators = palloc_array<Oid>(ncols);
    *procs = palloc_array<Oid>(ncols);
    *strategies = palloc_array<uint16>(ncols);
    // rd_exclstrats is the last of the three arrays to be allocated, so if it is there, the other
    // two are as well.
    if (indexRelation->rd_exclstrats != nullptr) {
        memcpy(*operators, indexRelation->rd_exclops, ncols * sizeof(Oid));
        memcpy(*procs, indexRelation->rd_exclprocs, ncols * sizeof(Oid));
        memcpy(*strategies, indexRelation->rd_exclstrats, ncols * sizeof(uint16));
        return;
    }
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_constraint_conrelid, EqualStrategy, F_OIDEQ,
                ObjectIdGetDatum(indexRelation->rd_index->indrelid));
    // The constraints are indexed by table and not by index, so all the table's constraints are
    // scanned and the one of type 'x' that names this index is picked.
    Relation conrel = heap_open(ConstraintRelationOid, AccessShareLock);
    SysScanDesc scan = systable_beginscan(conrel, ConstraintRelidIndexId, true, SnapshotNow, 1, &key);
    bool found = false;
    while (HeapTuple htup = systable_getnext(scan)) {
        bool isnull;
        if (DatumGetChar(heap_getattr(htup, Anum_qx_constraint_contype, conrel->rd_att, &isnull)) != 'x' ||
            DatumGetObjectId(heap_getattr(htup, Anum_qx_constraint_conindid, conrel->rd_att, &isnull)) !=
                RelationGetRelid(indexRelation))
            continue;
        if (found)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("unexpected exclusion constraint record found for rel %s",
                                                                   RelationGetRelationName(indexRelation))));
        found = true;
        Datum val = heap_getattr(htup, Anum_qx_constraint_conexclop, conrel->rd_att, &isnull);
        if (isnull)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                            errmsg("null conexclop for rel %s", RelationGetRelationName(indexRelation))));
        ArrayValue *arr = DatumGetArrayTypeP(val);
        // The copy below takes ncols OIDs straight from the array's data, so its shape, element
        // type and lack of nulls are confirmed first.
        if (ARR_NDIM(arr) != 1 || ARR_DIMS(arr)[0] != ncols || ARR_HASNULL(arr) || ARR_ELEMTYPE(arr) != OIDOID)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("conexclop is not a 1-D Oid array")));
        memcpy(*operators, ARR_DATA_PTR(arr), ncols * sizeof(Oid));
    }
    systable_endscan(scan);
    heap_close(conrel, AccessShareLock);
    if (!found)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("exclusion constraint record missing for rel %s",
                                                               RelationGetRelationName(indexRelation))));
    // Done after the scan is closed, since these lookups read other catalogs. A strategy of 0
    // means the operator does not belong to the column's operator family, and the index could not
    // be searched with it.
    for (int i = 0; i < ncols; i++) {
        Oid opfamily = indexRelation->rd_opfamily[i];
        (*procs)[i] = get_opcode((*operators)[i]);
        int strat = get_op_opfamily_strategy((*operators)[i], opfamily);
        if (strat == 0)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not find strategy for operator %u in family %u",
                                                                   (*operators)[i], opfamily)));
        (*strategies)[i] = uint16(strat);
    }
    MemoryContext old = MemoryContextSwitchTo(indexRelation->rd_indexcxt);
    indexRelation->rd_exclops = palloc_array<Oid>(ncols);
    indexRelation->rd_exclprocs = palloc_array<Oid>(ncols);
    indexRelation->rd_exclstrats = palloc_array<uint16>(ncols);
    memcpy(indexRelation->rd_exclops, *operators, ncols * sizeof(Oid));
    memcpy(indexRelation->rd_exclprocs, *procs, ncols * sizeof(Oid));
    memcpy(indexRelation->rd_exclstrats, *strategies, ncols * sizeof(uint16));
    MemoryContextSwitchTo(old);
}

/* ---- initialisation files ---- */

namespace {

// Stands at the start of each file, and a file that begins with anything else is not used. A
// change in the order or layout of the items needs a different value, or files in the former
// layout would still be read.
constexpr uint32 RELCACHE_INIT_FILEMAGIC = 0x573266;
/* The descriptor record as the files hold it, and where its fields sit. */
constexpr size_t RelationImageSize = 288;
// Offsets into the record image. On loading, only the backend, the nailed and valid flags, the OID
// and the toast OID are read back; the count, the transaction marks, the lock data and the file
// address are set anew for the loading process.
constexpr size_t ImageRefcnt = 24;
constexpr size_t ImageBackend = 28;
constexpr size_t ImageNailed = 32;
constexpr size_t ImageValid = 33;
constexpr size_t ImageIndexValid = 34;
constexpr size_t ImageCreateSubid = 36;
constexpr size_t ImageNewRelfilenodeSubid = 40;
constexpr size_t ImageRelid = 64;
constexpr size_t ImageOidIndex = 88;
constexpr size_t ImageLockInfo = 92;
constexpr size_t ImageToastOid = 272;
/* The index tuple item's header: length, identifier and table as the tuple record keeps them; no data address. */
constexpr size_t IndexTupleHeaderSize = 24;
static_assert(offsetof(HeapTupleData, t_self) == 4 && offsetof(HeapTupleData, t_tableOid) == 12 &&
                  sizeof(HeapTupleData) == IndexTupleHeaderSize,
              "the index tuple item's header is the tuple record without its data address");
// Upper bounds for counts read from a file. They are tested before a count is used as an array
// size, so a damaged file cannot cause a huge allocation.
constexpr int MaxSupportFunctions = 100;
constexpr int MaxHeapAttributeNumber = 1600;

/* Expected nailed content: non-index relations and indexes, shared file then the database's. */
constexpr int SharedNailedRels = 3;
constexpr int SharedNailedIndexes = 5;
constexpr int LocalNailedRels = 4;
constexpr int LocalNailedIndexes = 7;

// The value is copied bytewise because an offset in the image need not be aligned for its type,
// and the image is a plain byte array.
template <typename T> void put(unsigned char *image, size_t offset, T value) { memcpy(image + offset, &value, sizeof(T)); }
template <typename T> T get(const unsigned char *image, size_t offset)
{
    T value;
    memcpy(&value, image + offset, sizeof(T));
    return value;
}
/* A flag of the image: any byte but 0 reads as set (loading a stray byte as bool would be undefined). */
template <> bool get<bool>(const unsigned char *image, size_t offset)
{
    return image[offset] != 0;
}

/*
 * Whether every flag of a row read from the file is 0 or 1: a damaged file
 * may hold any byte where a flag belongs, and such a byte cannot be read as
 * a bool. Only the bytes are looked at.
 */
template <typename Row, typename... Flag> bool flags_valid(const Row *row, Flag... flags)
{
    return ((*reinterpret_cast<const unsigned char *>(&(row->*flags)) <= 1) && ...);
}

/*
 * The descriptor's record image: its scalar fields at their places and
 * every address and padding byte zero, so that the file carries no bytes of
 * this process's memory.
 */
void form_relation_image(Relation rel, unsigned char *image)
{
    memset(image, 0, RelationImageSize);
    put(image, 0, rel->rd_node);
    put(image, ImageRefcnt, int32(rel->rd_refcnt));
    put(image, ImageBackend, int32(rel->rd_backend));
    put(image, ImageNailed, rel->rd_isnailed);
    put(image, ImageValid, rel->rd_isvalid);
    put(image, ImageIndexValid, rel->rd_indexvalid);
    put(image, ImageCreateSubid, rel->rd_createSubid);
    put(image, ImageNewRelfilenodeSubid, rel->rd_newRelfilenodeSubid);
    put(image, ImageRelid, rel->rd_id);
    put(image, ImageOidIndex, rel->rd_oidindex);
    put(image, ImageLockInfo, rel->rd_lockInfo.lockRelId);
    put(image, ImageToastOid, rel->rd_toastoid);
}

/* A copy of a catalog row's fixed part with the alignment gap after the field at gap_start zeroed. */
template <typename Row> void copy_without_padding(const Row *row, unsigned char *out, size_t gap_start, size_t gap_end)
{
    // The bytes of an alignment gap have no defined content; zeroing them gives equal rows equal
    // images. The gap must run from just after one field to the start of the next, as the callers
    // compute it.
    memcpy(out, row, sizeof(Row));
    memset(out + gap_start, 0, gap_end - gap_start);
}

void write_item(FILE *fp, const void *data, uint64 len, const char *routine = __builtin_FUNCTION())
{
    // An item is an 8-byte length followed by that many bytes: two OIDs are written as the length
    // 8 and then 8 bytes. An empty item is the length 0 alone, and then data may be null.
    if (fwrite(&len, 1, sizeof(len), fp) != sizeof(len) || (len > 0 && fwrite(data, 1, len, fp) != len))
        ereport_as(routine, FATAL, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not write init file")));
}

void write_relation(FILE *fp, Relation rel, const char *routine = __builtin_FUNCTION())
{
    // The order of the items is the file format, and read_relation and read_index_items must read
    // them in the same order: record image, class row, one row per column, options, and for an
    // index its qx_index row, access-method row, operator families, input types, support
    // functions, collations and column options.
    unsigned char image[RelationImageSize];
    form_relation_image(rel, image);
    write_item(fp, image, sizeof(image), routine);

    unsigned char classrow[sizeof(FormData_qx_class)];
    copy_without_padding(rel->rd_rel, classrow, offsetof(FormData_qx_class, relhassubclass) + 1,
                         offsetof(FormData_qx_class, relfrozenxid));
    write_item(fp, classrow, sizeof(classrow), routine);

    for (int i = 0; i < rel->rd_rel->relnatts; i++) {
        unsigned char attrow[sizeof(FormData_qx_attribute)];
        copy_without_padding(rel->rd_att->attrs[i], attrow, offsetof(FormData_qx_attribute, attislocal) + 1,
                             offsetof(FormData_qx_attribute, attinhcount));
        write_item(fp, attrow, sizeof(attrow), routine);
    }
    // An empty item is written when there are no options, so the reader finds an item at this
    // position for each relation.
    if (rel->rd_options != nullptr)
        write_item(fp, rel->rd_options, VARSIZE(rel->rd_options), routine);
    else
        write_item(fp, nullptr, 0, routine);

    if (rel->rd_rel->relkind != 'i')
        return;
    Assert(rel->rd_indextuple != nullptr && rel->rd_am != nullptr);
    HeapTuple tuple = rel->rd_indextuple;
    // The zero fill also covers any bytes of the header that the three copies below do not set.
    // The row's data follows the header directly, and its address is not written, as it means
    // nothing in another process.
    std::vector<unsigned char> indextuple(IndexTupleHeaderSize + tuple->t_len, 0);
    memcpy(indextuple.data(), &tuple->t_len, sizeof(tuple->t_len));
    memcpy(indextuple.data() + offsetof(HeapTupleData, t_self), &tuple->t_self, sizeof(tuple->t_self));
    memcpy(indextuple.data() + offsetof(HeapTupleData, t_tableOid), &tuple->t_tableOid, sizeof(tuple->t_tableOid));
    memcpy(indextuple.data() + IndexTupleHeaderSize, tuple->t_data, tuple->t_len);
    write_item(fp, indextuple.data(), indextuple.size(), routine);

    unsigned char amrow[sizeof(FormData_qx_am)];
    copy_without_padding(rel->rd_am, amrow, offsetof(FormData_qx_am, ampredlocks) + 1,
                         offsetof(FormData_qx_am, amkeytype));
    write_item(fp, amrow, sizeof(amrow), routine);

    uint64 natts = uint64(rel->rd_rel->relnatts);
    // May be 0 when the access method has no support functions; rd_support is then null and an
    // empty item is written.
    uint64 nsupport = natts * uint64(rel->rd_am->amsupport);
    write_item(fp, rel->rd_opfamily, natts * sizeof(Oid), routine);
    write_item(fp, rel->rd_opcintype, natts * sizeof(Oid), routine);
    write_item(fp, rel->rd_support, nsupport * sizeof(RegProcedure), routine);
    write_item(fp, rel->rd_indcollation, natts * sizeof(Oid), routine);
    write_item(fp, rel->rd_indoption, natts * sizeof(int16), routine);
}

std::string init_file_name(bool shared)
{
    // The shared file is one for all databases and lies in a fixed directory; the other is in the
    // database's own directory, or in the current one when no path is set.
    if (shared)
        return std::string("global/") + RELCACHE_INIT_FILENAME;
    return std::string(DatabasePath != nullptr ? DatabasePath : ".") + "/" + RELCACHE_INIT_FILENAME;
}

/* Reads the init file's items, each checked against what is left of the file before it is allocated. */
class InitFileReader {
  public:
    // size is the whole file's length. left_ falls with each read, so a length found in the file
    // can be compared with what can still follow it.
    InitFileReader(FILE *fp, long size) : fp_(fp), left_(size) {}
    /* The next item's length; false at a clean end of file (ended set) or on a broken length. */
    bool length(uint64 *len, bool *ended = nullptr)
    {
        unsigned char buf[sizeof(uint64)];
        size_t got = fread(buf, 1, sizeof(buf), fp_);
        // Only when not one byte was read and nothing was expected is this the regular end of the
        // file. A length cut off partway returns false without setting ended, and the loader takes
        // that as damage.
        if (ended != nullptr)
            *ended = got == 0 && left_ == 0;
        if (got != sizeof(buf))
            return false;
        left_ -= long(sizeof(buf));
        memcpy(len, buf, sizeof(buf));
        // Rejects a length greater than the rest of the file, so callers can allocate that much
        // without being misled by a damaged length.
        return *len <= uint64(left_);
    }
    bool bytes(void *dst, uint64 len)
    {
        // The limit is tested before reading, so left_ cannot become negative. A length of 0 reads
        // nothing and succeeds, which suits empty arrays with a null destination.
        if (len > uint64(left_) || fread(dst, 1, len, fp_) != len)
            return false;
        left_ -= long(len);
        return true;
    }
    /* An item whose length must be exactly len. */
    bool item(void *dst, uint64 len)
    {
        uint64 got;
        return length(&got) && got == len && bytes(dst, len);
    }

  private:
    FILE *fp_;
    long left_;
};

/* A descriptor read so far, freed when the file turns out unusable. */
void discard_loaded(Relation rel)
{
    // The descriptor may have been abandoned at any point of read_relation, so each part is tested
    // before it is freed. It has not been entered in the cache yet, and so needs no removal from
    // there.
    if (rel->rd_indexcxt != nullptr)
        MemoryContextDelete(rel->rd_indexcxt);
    if (rel->rd_att != nullptr)
        FreeTupleDesc(rel->rd_att);
    if (rel->rd_rel != nullptr)
        pfree(rel->rd_rel);
    if (rel->rd_options != nullptr)
        pfree(rel->rd_options);
    if (rel->rd_indextuple != nullptr)
        heap_freetuple(rel->rd_indextuple);
    if (rel->rd_am != nullptr)
        pfree(rel->rd_am);
    pfree(rel);
}

/* Reads the index items of rel; false when any is missing or of the wrong length. */
bool read_index_items(InitFileReader &in, Relation rel)
{
    // On failure the parts read so far stay attached to rel, and the caller frees them with
    // discard_loaded. Each value is checked before it is used as a size or a position.
    int natts = rel->rd_rel->relnatts;
    uint64 len;
    // The item must hold at least its own header and a complete row header, because t_hoff is read
    // from the latter further down.
    if (!in.length(&len) || len < IndexTupleHeaderSize + offsetof(HeapTupleHeaderData, t_bits))
        return false;
    unsigned char header[IndexTupleHeaderSize];
    if (!in.bytes(header, sizeof(header)))
        return false;
    uint32 t_len = get<uint32>(header, 0);
    // The row length inside the header and the item's length describe the same bytes; if they
    // differ, the file is damaged.
    if (uint64(t_len) != len - IndexTupleHeaderSize)
        return false;
    // The tuple record and its data share one allocation, with the data placed behind the record,
    // so a single heap_freetuple releases both.
    auto *tuple = static_cast<HeapTuple>(palloc0(HEAPTUPLESIZE + t_len));
    rel->rd_indextuple = tuple;
    tuple->t_len = t_len;
    memcpy(&tuple->t_self, header + offsetof(HeapTupleData, t_self), sizeof(tuple->t_self));
    tuple->t_tableOid = get<Oid>(header, offsetof(HeapTupleData, t_tableOid));
    tuple->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(tuple) + HEAPTUPLESIZE);
    if (!in.bytes(tuple->t_data, t_len))
        return false;
    /* The fixed part, aligned as every row's, and the key columns must lie inside the row, and describe this many columns. */
    size_t hoff = tuple->t_data->t_hoff;
    if (hoff < offsetof(HeapTupleHeaderData, t_bits) || hoff != MAXALIGN(hoff) ||
        hoff + offsetof(FormData_qx_index, indkey) + offsetof(int2vector, values) + natts * sizeof(int16) > t_len)
        return false;
    rel->rd_index = reinterpret_cast<Form_qx_index>(reinterpret_cast<char *>(tuple->t_data) + hoff);
    // Later code reads indkey.values by indnatts, and the range test above was made with natts, so
    // all these counts must be the same.
    if (rel->rd_index->indnatts != natts || rel->rd_index->indkey.dim1 != natts)
        return false;
    if (!flags_valid(rel->rd_index, &FormData_qx_index::indisunique, &FormData_qx_index::indisprimary,
                     &FormData_qx_index::indisexclusion, &FormData_qx_index::indimmediate,
                     &FormData_qx_index::indisclustered, &FormData_qx_index::indisvalid,
                     &FormData_qx_index::indcheckxmin, &FormData_qx_index::indisready))
        return false;

    rel->rd_am = static_cast<FormData_qx_am *>(palloc(sizeof(FormData_qx_am)));
    if (!in.item(rel->rd_am, sizeof(FormData_qx_am)))
        return false;
    if (!flags_valid(rel->rd_am, &FormData_qx_am::amcanorder, &FormData_qx_am::amcanorderbyop,
                     &FormData_qx_am::amcanbackward, &FormData_qx_am::amcanunique, &FormData_qx_am::amcanmulti,
                     &FormData_qx_am::amoptionalkey, &FormData_qx_am::amsearcharray, &FormData_qx_am::amsearchnulls,
                     &FormData_qx_am::amstorage, &FormData_qx_am::amclusterable, &FormData_qx_am::ampredlocks))
        return false;
    // Bounded before it is multiplied by the number of columns to size the support arrays.
    int amsupport = rel->rd_am->amsupport;
    if (amsupport < 0 || amsupport > MaxSupportFunctions)
        return false;

    MemoryContext indexcxt = AllocSetContextCreate(CacheMemoryContext, RelationGetRelationName(rel), 0, 1024, 8192);
    rel->rd_indexcxt = indexcxt;
    // A count of 0 gives a null pointer, matching what RelationInitIndexAccessInfo leaves when
    // there are no support functions.
    auto array = [&](size_t elemsize, size_t count) {
        return count == 0 ? nullptr : MemoryContextAllocZero(indexcxt, elemsize * count);
    };
    rel->rd_opfamily = static_cast<Oid *>(array(sizeof(Oid), natts));
    rel->rd_opcintype = static_cast<Oid *>(array(sizeof(Oid), natts));
    rel->rd_support = static_cast<RegProcedure *>(array(sizeof(RegProcedure), size_t(natts) * amsupport));
    rel->rd_indcollation = static_cast<Oid *>(array(sizeof(Oid), natts));
    rel->rd_indoption = static_cast<int16 *>(array(sizeof(int16), natts));
    if (!in.item(rel->rd_opfamily, natts * sizeof(Oid)) || !in.item(rel->rd_opcintype, natts * sizeof(Oid)) ||
        !in.item(rel->rd_support, uint64(natts) * amsupport * sizeof(RegProcedure)) ||
        !in.item(rel->rd_indcollation, natts * sizeof(Oid)) || !in.item(rel->rd_indoption, natts * sizeof(int16)))
        return false;
    // The resolved functions hold addresses of one process and are not in the file, so these
    // arrays start zeroed, as after a build from the catalogs.
    rel->rd_aminfo = static_cast<RelationAmInfo *>(MemoryContextAllocZero(indexcxt, sizeof(RelationAmInfo)));
    rel->rd_supportinfo = static_cast<ResolvedFunction *>(array(sizeof(ResolvedFunction), size_t(natts) * amsupport));
    return true;
}

/* One relation's items after its record image; false when they are unusable. */
bool read_relation(InitFileReader &in, const unsigned char *image, Relation rel)
{
    rel->rd_backend = get<int32>(image, ImageBackend);
    rel->rd_isnailed = get<bool>(image, ImageNailed);
    rel->rd_isvalid = get<bool>(image, ImageValid);
    rel->rd_id = get<Oid>(image, ImageRelid);
    rel->rd_toastoid = get<Oid>(image, ImageToastOid);
    // The count in the image reflects the references of the process that wrote it. Here only the
    // nailing counts, which is worth 1.
    rel->rd_refcnt = rel->rd_isnailed ? 1 : 0;

    rel->rd_rel = palloc0_object<FormData_qx_class>();
    if (!in.item(rel->rd_rel, sizeof(FormData_qx_class)))
        return false;
    Form_qx_class cls = rel->rd_rel;
    if (!flags_valid(cls, &FormData_qx_class::relhasindex, &FormData_qx_class::relisshared,
                     &FormData_qx_class::relhasoids, &FormData_qx_class::relhaspkey, &FormData_qx_class::relhasrules,
                     &FormData_qx_class::relhastriggers, &FormData_qx_class::relhassubclass))
        return false;
    // relnatts says how many column items follow and how large the arrays become, so it is checked
    // first. An index must have at least one column.
    if (cls->relnatts < 0 || cls->relnatts > MaxHeapAttributeNumber || (cls->relkind == 'i' && cls->relnatts == 0))
        return false;
    /* A name is always terminated. */
    cls->relname.data[NAMEDATALEN - 1] = '\0';

    // Gives the descriptor a column record for each of the relnatts items read below. The type and
    // reference count are set by hand, as the file does not store the tuple descriptor itself.
    rel->rd_att = CreateTemplateTupleDesc(cls->relnatts, cls->relhasoids);
    rel->rd_att->tdrefcount = 1;
    rel->rd_att->tdtypeid = cls->reltype;
    rel->rd_att->tdtypmod = -1;
    bool has_not_null = false;
    for (int i = 0; i < cls->relnatts; i++) {
        if (!in.item(rel->rd_att->attrs[i], sizeof(FormData_qx_attribute)))
            return false;
        if (!flags_valid(rel->rd_att->attrs[i], &FormData_qx_attribute::attbyval, &FormData_qx_attribute::attnotnull,
                         &FormData_qx_attribute::atthasdef, &FormData_qx_attribute::attisdropped,
                         &FormData_qx_attribute::attislocal))
            return false;
        has_not_null |= rel->rd_att->attrs[i]->attnotnull;
    }
    uint64 len;
    if (!in.length(&len))
        return false;
    // An empty item means no options. Otherwise the value must at least hold its length header,
    // and the length in it must agree with the item's, since later code goes by VARSIZE.
    if (len > 0) {
        if (len < VARHDRSZ)
            return false;
        rel->rd_options = static_cast<varlena *>(palloc(len));
        if (!in.bytes(rel->rd_options, len) || VARSIZE(rel->rd_options) != len)
            return false;
    }
    // The flag is rebuilt from the columns. Defaults and check constraints have no items in the
    // file, so has_not_null is all that constr holds here.
    if (has_not_null) {
        auto *constr = palloc0_object<TupleConstr>();
        constr->has_not_null = true;
        rel->rd_att->constr = constr;
    }
    if (cls->relkind == 'i' && !read_index_items(in, rel))
        return false;
    /* A mapped relation the map does not know cannot be addressed: the file is not used. */
    if (cls->relfilenode == InvalidOid && RelationMapOidToFilenode(rel->rd_id, cls->relisshared) == InvalidOid)
        return false;
    RelationInitLockInfo(rel);
    // Would raise an error for a mapped relation missing from the map; the test just above has
    // ruled that out, so an unusable file leads to a false result and not to a failed start.
    RelationInitPhysicalAddr(rel);
    return true;
}

} // namespace

bool load_relcache_init_file(bool shared)
{
    // All or nothing: descriptors are read into a vector and entered in the cache only when the
    // whole file has proved usable. On false the cache is unchanged, and the start-up phase goes
    // on to build its descriptors by hand.
    std::string path = init_file_name(shared);
    FILE *fp = AllocateFile(path.c_str(), "r");
    if (fp == nullptr)
        return false;
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) {
        FreeFile(fp);
        return false;
    }
    InitFileReader in(fp, long(st.st_size));
    std::vector<Relation> rels;
    rels.reserve(100);
    int nailed_rels = 0;
    int nailed_indexes = 0;
    bool ok = false;
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    uint32 magic;
    if (in.bytes(&magic, sizeof(magic)) && magic == RELCACHE_INIT_FILEMAGIC) {
        for (;;) {
            uint64 len;
            bool ended;
            // A clean end of the file is the one way the loop leaves with ok true; every other
            // exit means the file is cut short or damaged.
            if (!in.length(&len, &ended)) {
                ok = ended;
                break;
            }
            unsigned char image[RelationImageSize];
            if (len != RelationImageSize || !in.bytes(image, len))
                break;
            auto *rel = palloc0_object<RelationData>();
            // Stored before its items are read, so that a descriptor abandoned midway is freed
            // with the others.
            rels.push_back(rel);
            if (!read_relation(in, image, rel))
                break;
            // The tally is compared with the expected numbers after the loop. A well-formed file
            // that lacks one of the critical descriptors would leave the backend unable to read
            // the catalogs, so it is turned down.
            if (rel->rd_isnailed)
                (rel->rd_rel->relkind == 'i' ? nailed_indexes : nailed_rels)++;
        }
    }
    if (ok)
        ok = shared ? nailed_rels == SharedNailedRels && nailed_indexes == SharedNailedIndexes
                    : nailed_rels == LocalNailedRels && nailed_indexes == LocalNailedIndexes;
    if (!ok) {
        for (Relation rel : rels)
            discard_loaded(rel);
        MemoryContextSwitchTo(old);
        FreeFile(fp);
        return false;
    }
    for (Relation rel : rels) {
        enter_relation(rel);
        // Only the database's file is tracked in this list, whose cells are made in
        // CacheMemoryContext, still current at this point.
        if (!shared)
            initFileRelationIds = lcons_oid(rel->rd_id, initFileRelationIds);
    }
    MemoryContextSwitchTo(old);
    FreeFile(fp);
    // The critical indexes were among the nailed ones just counted, so catalog scans may use them
    // from now on and phase 3 need not load them one by one.
    if (shared)
        criticalSharedRelcachesBuilt = true;
    else
        criticalRelcachesBuilt = true;
    return true;
}

void write_relcache_init_file(bool shared)
{
    std::string finalname = init_file_name(shared);
    // Written under a name of its own, so that backends starting at the same time do not write
    // into one file and no reader sees a partial one. The rename below puts the complete file in
    // place in a single step.
    std::string tempname = finalname + "." + std::to_string(MyProcPid);
    // A process that died may have left a file under the same number; it is removed first, and
    // failure is ignored because usually there is none.
    unlink(tempname.c_str());
    FILE *fp = AllocateFile(tempname.c_str(), "w");
    if (fp == nullptr) {
        ereport(WARNING, (errcode_for_file_access(),
                          errmsg("could not create relation-cache initialization file \"%s\": %m", tempname.c_str()),
                          errdetail("Continuing anyway, but there's something wrong.")));
        // Without the file later backends only start more slowly, so this backend warns and goes
        // on.
        return;
    }
    uint32 magic = RELCACHE_INIT_FILEMAGIC;
    if (fwrite(&magic, 1, sizeof(magic), fp) != sizeof(magic))
        ereport(FATAL, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not write init file")));
    DynaHashScan scan;
    hash_seq_init(&scan, RelationIdCache);
    while (auto *ent = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) {
        Relation rel = ent->reldesc;
        // Each cached relation goes into just one of the two files, decided by relisshared. All
        // cached ones are written, not just the nailed ones.
        if (rel->rd_rel->relisshared != shared)
            continue;
        write_relation(fp, rel);
        if (!shared) {
            // The list is used for the rest of the process's life, so its cells must not be made
            // in a context that ends with the transaction.
            MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
            initFileRelationIds = lcons_oid(rel->rd_id, initFileRelationIds);
            MemoryContextSwitchTo(old);
        }
    }
    // Closing writes out buffered data and can fail even after all writes succeeded, so its result
    // is checked before the file may be installed.
    if (FreeFile(fp) != 0)
        ereport(FATAL, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not write init file")));

    /*
     * Installed only if no relation changed since this backend started: a
     * committer that made the file stale either removed it after this
     * rename, or sent the messages this backend now reads.
     */
    LWLockAcquire(RelCacheInitFileLock, LWM_EXCLUSIVE);
    // Read with the lock held, so that the messages of any committer that has already released the
    // lock are counted before the test below.
    AcceptInvalidationMessages();
    if (relcacheInvalsReceived == 0) {
        // If the rename fails, the finished file is simply deleted, and the next backend that
        // needs one tries again.
        if (rename(tempname.c_str(), finalname.c_str()) < 0)
            unlink(tempname.c_str());
    } else {
        unlink(tempname.c_str());
    }
    LWLockRelease(RelCacheInitFileLock);
}

bool RelationIdIsInInitFile(Oid relationId)
{
    // Tells whether a change to this relation makes the database's init file out of date. The
    // answer comes from the file as this backend loaded or wrote it.
    return list_member_oid(initFileRelationIds, relationId);
}

void RelationCacheInitFilePreInvalidate()
{
    // Called before the invalidation messages are sent, and leaves the lock held. A backend
    // writing a new file either installs it before the lock is taken, and it is removed here, or
    // waits for the lock and then finds the messages. RelationCacheInitFilePostInvalidate must
    // follow once they are sent.
    std::string path = init_file_name(false);
    LWLockAcquire(RelCacheInitFileLock, LWM_EXCLUSIVE);
    if (FileFaultInjected(FileFaultOp::Unlink, path.c_str()) || unlink(path.c_str()) < 0) {
        /* A missing file is the common case: nothing was stale. */
        if (errno != ENOENT)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not remove cache file \"%s\": %m", path.c_str())));
    }
}

void RelationCacheInitFilePostInvalidate()
{
    // Must come after the messages have been sent: if the lock were released earlier, a backend
    // could install a stale file without having seen the change.
    LWLockRelease(RelCacheInitFileLock);
}

namespace {

bool all_digits(const char *name)
{
    // An empty name is refused explicitly, since for it strspn and strlen would both be 0 and
    // agree. "16384" passes; "." and ".." do not.
    return name[0] != '\0' && strspn(name, "0123456789") == strlen(name);
}

void unlink_initfile(const std::string &path)
{
    // A missing file is passed over silently, and any other failure is only logged, so that one
    // file that cannot be removed does not stop the rest from being tried.
    if ((FileFaultInjected(FileFaultOp::Unlink, path.c_str()) || unlink(path.c_str()) < 0) && errno != ENOENT)
        ereport(LOG, (errcode_for_file_access(), errmsg("could not remove cache file \"%s\": %m", path.c_str())));
}

/* Removes the init file of every database directory (named by digits) under tblspcpath. */
void RelationCacheInitFileRemoveInDir(const std::string &tblspcpath)
{
    // A directory that cannot be opened is logged and left out, and the caller goes on with the
    // next one.
    DIR *dir = AllocateDir(tblspcpath.c_str());
    if (dir == nullptr) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not open tablespace directory \"%s\": %m", tblspcpath.c_str())));
        return;
    }
    while (struct dirent *de = ReadDir(dir, tblspcpath.c_str()))
        if (all_digits(de->d_name))
            unlink_initfile(tblspcpath + "/" + de->d_name + "/" + RELCACHE_INIT_FILENAME);
    FreeDir(dir);
}

} // namespace

void RelationCacheInitFileRemove()
{
    // Covers the places where an init file can lie: the shared directory, the databases under
    // base, and the databases in each other tablespace. Descriptors are not touched; this is
    // purely about files.
    unlink_initfile(std::string("global/") + RELCACHE_INIT_FILENAME);
    RelationCacheInitFileRemoveInDir("base");
    const char *tblspcdir = "qx_tblspc";
    DIR *dir = AllocateDir(tblspcdir);
    if (dir == nullptr) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not open tablespace link directory \"%s\": %m", tblspcdir)));
        return;
    }
    // Each tablespace appears here under a name of digits, and its databases lie one level further
    // down, in the directory for this version, which is then searched like base.
    while (struct dirent *de = ReadDir(dir, tblspcdir))
        if (all_digits(de->d_name))
            RelationCacheInitFileRemoveInDir(std::string(tblspcdir) + "/" + de->d_name + "/" + TABLESPACE_VERSION_DIRECTORY);
    FreeDir(dir);
}
