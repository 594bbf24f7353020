/*
 * Table rebuild and file swap: the transient table, the exchange of the two
 * tables' storage in qx_class (or in the relation map for mapped catalogs),
 * and the clean-up that rebuilds the indexes and drops the old storage.
 */
#include "corvex.h"

#include "commands/cluster.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/relscan.h"
#include "access/rewriteheap.h"
#include "access/transam.h"
#include "access/xlog.h"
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
#include "catalog/namespace.h"
#include "catalog/qx_columns.h"
#include "commands/tablecmds.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "optimizer/planner.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "utils/acl.h"
#include "utils/memutils.h"
#include "utils/qx_rusage.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"
#include "utils/tuplesort.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/syscache.h"

#include <algorithm>
#include <cstdio>

namespace {

// Returns a private copy of the relation's qx_class row, which the caller may modify and must
// free. The default argument is evaluated at the call site, so a failed lookup is reported under
// the name of the calling routine, not of this helper.
HeapTuple class_row_copy(Oid relid, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for relation %u", relid);
    return tuple;
}

/* The storage options of a relation's qx_class row, or 0 for none. */
Datum relation_options(Oid relid)
{
    // This is the shared cache entry, not a copy, so it must be released on the way out and
    // nothing pointing into it may be returned.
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
void relink_toast_dependency(Oid toastOid, Oid ownerOid, const char *routine = __builtin_FUNCTION())
{
    /* Its columns' rows on their types stay: only the link to the owning table moves. */
    long count = deleteDependencyRecordsForClass(RelationRelationId, toastOid, RelationRelationId, DEPENDENCY_INTERNAL);
    // Exactly one link is expected. Zero or several would mean that the catalog disagrees with the
    // ownership assumed here, so the swap stops with an error rather than going on from a wrong
    // picture.
    if (count != 1)
        elog_as(routine, ERROR, "expected one dependency record for TOAST table, found %ld", count);
    ObjectAddress toastobject{RelationRelationId, toastOid, 0};
    ObjectAddress baseobject{RelationRelationId, ownerOid, 0};
    recordDependencyOn(&toastobject, &baseobject, DEPENDENCY_INTERNAL);
}

} // namespace

// Creates an empty table shaped like the old one, in NewTableSpace, and returns its OID. It copies
// the column layout, owner, namespace, persistence and storage options, but no indexes:
// finish_heap_swap rebuilds those on the original table after the exchange.
Oid make_new_heap(Oid OIDOldHeap, Oid NewTableSpace)
{
    Relation OldHeap = heap_open(OIDOldHeap, AccessExclusiveLock);
    Datum reloptions = relation_options(OIDOldHeap);

    char NewHeapName[NAMEDATALEN];
    // The old table's OID makes the name distinct per table: table 16384 gets "qx_temp_16384". Two
    // rebuilds of one table cannot collide, because the exclusive lock taken above is kept until
    // the transaction ends.
    snprintf(NewHeapName, sizeof(NewHeapName), "qx_temp_%u", OIDOldHeap);

    Form_qx_class oldform = OldHeap->rd_rel;
    // A mapped catalog stores no file number in its row. The new table has to be created mapped as
    // well, since swap_relation_files refuses to pair a mapped relation with a non-mapped one.
    bool mapped = oldform->relfilenode == InvalidOid;
    Oid OIDNewHeap = heap_create_with_catalog(
        NewHeapName, oldform->relnamespace, NewTableSpace, InvalidOid, InvalidOid, InvalidOid, oldform->relowner,
        CreateTupleDescCopy(RelationGetDescr(OldHeap)), NIL, oldform->relkind, OldHeap->rd_rel->relpersistence, false, mapped,
        true, 0, COMMIT_ACTION_NONE, reloptions, false, true);
    Assert(OIDNewHeap != InvalidOid);

    /* The TOAST decision below must see the new table's rows. */
    CommandCounterIncrement();

    // The new table is considered for a TOAST table only if the old one has one, and the old TOAST
    // table's own options are handed on. Whether one really came into being is tested again in
    // copy_heap_data, which picks the swap method from it.
    Oid toastid = oldform->reltoastrelid;
    if (OidIsValid(toastid))
        AlterTableCreateToastTable(OIDNewHeap, relation_options(toastid));

    // Closing with NoLock drops the reference but keeps the exclusive lock, so nobody can change
    // the table between this step and the copy.
    heap_close(OldHeap, NoLock);
    return OIDNewHeap;
}

// Exchanges the storage of r1, the table that stays, and r2, the transient one; both keep their
// OIDs. Ordinary relations swap fields in their qx_class rows, mapped ones swap relation map
// entries. With swap_toast_by_content the function calls itself for the TOAST tables and their
// indexes; otherwise the two rows trade their TOAST links. mapped_tables collects the transient
// side of each mapped pair for finish_heap_swap to clear.
void swap_relation_files(Oid r1, Oid r2, bool target_is_qx_class, bool swap_toast_by_content,
                         TransactionId frozenXid, Oid *mapped_tables)
{
    Relation relRelation = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple reltup1 = class_row_copy(r1);
    HeapTuple reltup2 = class_row_copy(r2);
    Form_qx_class relform1 = catalog_form<FormData_qx_class>(reltup1);
    Form_qx_class relform2 = catalog_form<FormData_qx_class>(reltup2);

    Oid relfilenode1 = relform1->relfilenode;
    Oid relfilenode2 = relform2->relfilenode;
    // Both rows name a file, so this is the ordinary case. The tablespace has to travel with the
    // file number, as the two together locate the file. The TOAST link moves only in link mode; in
    // content mode each row keeps its TOAST table and the files beneath are exchanged later.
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
        // Trading links would mean changing reltoastrelid in the catalog rows, while the mapped
        // path changes only the map. A mapped catalog with a TOAST table on either side can
        // therefore be swapped only by content.
        if (!swap_toast_by_content && (OidIsValid(relform1->reltoastrelid) || OidIsValid(relform2->reltoastrelid)))
            elog(ERROR, "cannot swap toast by links for mapped relation \"%s\"", NameStr(relform1->relname));
        // For mapped relations both numbers read from the rows were invalid, so the variables are
        // refilled from the map. Both must be fetched before the first update below, or the second
        // entry would be written from an already changed one.
        relfilenode1 = RelationMapOidToFilenode(r1, relform1->relisshared);
        if (!OidIsValid(relfilenode1))
            elog(ERROR, "could not find relation mapping for relation \"%s\", OID %u", NameStr(relform1->relname),
                 r1);
        relfilenode2 = RelationMapOidToFilenode(r2, relform2->relisshared);
        if (!OidIsValid(relfilenode2))
            elog(ERROR, "could not find relation mapping for relation \"%s\", OID %u", NameStr(relform2->relname),
                 r2);
        // The entries are written crosswise: if r1 used file 500 and r2 file 700, r1 now maps to
        // 700 and r2 to 500.
        RelationMapUpdateMap(r1, relfilenode2, relform1->relisshared, false);
        RelationMapUpdateMap(r2, relfilenode1, relform2->relisshared, false);
        // Appends r2 behind the entries left by outer calls and restores the terminator. A mapped
        // catalog with a TOAST table fills slot 0 with the transient heap, slot 1 with its TOAST
        // table and slot 2 with the TOAST index. The terminator then lands in slot 3, the last one
        // of the caller's array, so a further nesting level would need a larger array.
        int pos = 0;
        while (mapped_tables[pos] != InvalidOid)
            pos++;
        mapped_tables[pos] = r2;
        mapped_tables[pos + 1] = InvalidOid;
    }

    // r1 now holds the freshly written rows, for which frozenXid is the horizon. Indexes carry no
    // such horizon, which is why the recursive call for the TOAST index can pass
    // InvalidTransactionId.
    if (relform1->relkind != 'i')
        relform1->relfrozenxid = frozenXid;
    // These figures describe the contents of a file, so they follow the storage to the other row.
    std::swap(relform1->relpages, relform2->relpages);
    std::swap(relform1->reltuples, relform2->reltuples);
    std::swap(relform1->relallvisible, relform2->relallvisible);

    if (!target_is_qx_class) {
        // The copies still carry the position of the row they were read from, and that is the row
        // being replaced. The index entries of qx_class are added by hand afterwards, as
        // simple_heap_update touches only the heap.
        simple_heap_update(relRelation, &reltup1->t_self, reltup1);
        simple_heap_update(relRelation, &reltup2->t_self, reltup2);
        CatalogUpdateIndexes(relRelation, reltup1);
        CatalogUpdateIndexes(relRelation, reltup2);
    } else {
        /* The map swap is the change; the rows themselves stay as they are. */
        CacheInvalidateRelcacheByTuple(reltup1);
        CacheInvalidateRelcacheByTuple(reltup2);
    }

    // In link mode the two fields have already been exchanged here, so relform1 names the TOAST
    // table that came with the new storage. In content mode they are still the original links.
    if (OidIsValid(relform1->reltoastrelid) || OidIsValid(relform2->reltoastrelid)) {
        if (swap_toast_by_content) {
            if (!OidIsValid(relform1->reltoastrelid) || !OidIsValid(relform2->reltoastrelid))
                elog(ERROR, "cannot swap toast files by content when there's only one");
            // The TOAST pair goes through the same steps one level down, including the map update
            // if it is mapped. The value pointers in the copied rows name the old TOAST table's
            // OID, and this call puts the new values under that OID.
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

    // reltoastidxid is set in a TOAST table's own row, so this applies in the nested call for the
    // TOAST pair. The index must move together with its table: it points at row positions in the
    // file just exchanged.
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

// Turns a filled transient table into the new contents of OIDOldHeap, in a fixed order: swap the
// storage, rebuild the indexes, drop the transient table, clear its map entries, and finally fix
// the TOAST names. Afterwards OIDNewHeap no longer exists. frozenXid becomes the table's new
// frozen horizon.
void finish_heap_swap(Oid OIDOldHeap, Oid OIDNewHeap, bool is_system_catalog, bool swap_toast_by_content,
                      bool check_constraints, TransactionId frozenXid)
{
    // All slots start out as InvalidOid, so the clearing loop further down ends at once when
    // nothing mapped was swapped.
    Oid mapped_tables[4] = {InvalidOid, InvalidOid, InvalidOid, InvalidOid};
    swap_relation_files(OIDOldHeap, OIDNewHeap, OIDOldHeap == RelationRelationId, swap_toast_by_content, frozenXid,
                        mapped_tables);

    // Cached rows of a rebuilt catalog remember their position in the old file. A later update
    // going by such a position, as swap_relation_files does with t_self, would hit the wrong row.
    if (is_system_catalog)
        CacheInvalidateCatalog(OIDOldHeap);

    // The existing indexes still describe row positions in the old file, so they must not be used
    // for lookups until they are rebuilt. This also has to come before the deletion below, which
    // may itself need the indexes of a catalog that was just swapped.
    int reindex_flags = REINDEX_REL_SUPPRESS_INDEX_USE;
    if (check_constraints)
        reindex_flags |= REINDEX_REL_CHECK_CONSTRAINTS;
    reindex_relation(OIDOldHeap, reindex_flags);

    /* The transient table now owns the old storage, which goes with it at commit. */
    ObjectAddress object{RelationRelationId, OIDNewHeap, 0};
    performDeletion(&object, DROP_RESTRICT, PERFORM_DELETION_INTERNAL);

    // The map entries go only after the deletion, because until then they are what leads from the
    // transient OIDs to the old files that have to be dropped.
    for (int i = 0; mapped_tables[i] != InvalidOid; i++)
        RelationMapRemoveMapping(mapped_tables[i]);

    // After a swap by content the original TOAST table kept its OID and name, and only its file
    // changed, so there is nothing to rename.
    if (!swap_toast_by_content) {
        Relation newrel = heap_open(OIDOldHeap, NoLock);
        Oid toastOid = newrel->rd_rel->reltoastrelid;
        if (OidIsValid(toastOid)) {
            /* The TOAST table came from the transient table and still bears its name. */
            char NewToastName[NAMEDATALEN];
            // Opened just long enough to learn the index OID. The table and its index are then
            // renamed after the owner: for table 16384 they become "qx_toast_16384" and
            // "qx_toast_16384_index".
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

/* ---- CLUSTER and the rebuild ---- */

namespace {

/* One table of the multi-table form, allocated in the "Cluster" context. */
struct RelToCluster {
    Oid tableOid;
    Oid indexOid;
};

// True only for a temporary table whose namespace belongs to another session; permanent tables and
// the session's own temporary tables give false.
bool is_other_temp(Relation rel)
{
    return rel->rd_rel->relpersistence == 't' && isOtherTempNamespace(rel->rd_rel->relnamespace);
}

/* The index still exists and still carries the mark: a table listed earlier may have changed since. */
bool index_still_clustered(Oid indexOid)
{
    if (!SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(indexOid)))
        return false;
    HeapTuple tuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexOid));
    if (tuple == nullptr)
        return false;
    bool clustered = catalog_form<FormData_qx_index>(tuple)->indisclustered;
    ReleaseSysCache(tuple);
    return clustered;
}

/* Splits the tuple by the old descriptor and forms it anew, so dropped columns take no space; writes it. */
void reform_and_rewrite_tuple(HeapTuple tuple, TupleDesc oldTupDesc, TupleDesc newTupDesc, Datum *values,
                              bool *isnull, bool newRelHasOids, RewriteState rwstate)
{
    heap_deform_tuple(tuple, oldTupDesc, values, isnull);
    // A dropped column keeps its slot but loses its data. With columns a, b (dropped) and c,
    // isnull[1] is forced to true, so the new row stores only a and c while c remains the third
    // column.
    for (int i = 0; i < newTupDesc->natts; i++) {
        if (newTupDesc->attrs[i]->attisdropped)
            isnull[i] = true;
    }
    HeapTuple copiedTuple = heap_form_tuple(newTupDesc, values, isnull);
    // The row's OID sits in the tuple header and not among the column values, so it would be lost
    // when the tuple is formed anew.
    if (newRelHasOids)
        HeapTupleSetOid(copiedTuple, HeapTupleGetOid(tuple));
    // The original goes along with the copy because the newly formed tuple holds column values
    // only and knows nothing of the old row's transaction stamps or its place in an update chain.
    rewrite_heap_tuple(rwstate, tuple, copiedTuple);
    heap_freetuple(copiedTuple);
}

/* The state of one copy, shared by the tuple classification and the writer. */
struct CopyCounts {
    double num_tuples = 0;
    double tups_vacuumed = 0;
    double tups_recently_dead = 0;
};

/*
 * Whether the tuple goes into the new heap; counts it. The caller holds a
 * share lock on its buffer.
 */
bool tuple_is_kept(HeapTuple tuple, Buffer buf, TransactionId OldestXmin, bool is_system_catalog, Relation OldHeap,
                   RewriteState rwstate, CopyCounts &counts, const char *routine = __builtin_FUNCTION())
{
    // The scans use SnapshotAny and deliver every row version, so this is the only place where
    // versions are sorted out. OldestXmin is the dividing line: a version deleted before it can be
    // seen by no running transaction and is left behind.
    switch (HeapTupleSatisfiesVacuum(tuple->t_data, OldestXmin, buf)) {
    case VacuumDead:
        counts.tups_vacuumed += 1;
        /* A dead successor may settle an earlier recently-dead version as dead too. */
        if (rewrite_heap_dead_tuple(rwstate, tuple)) {
            // One dead tuple can thus change the counts for two versions. With 5 removed and 3
            // recently dead, such a tuple leaves 7 removed and 2 recently dead.
            counts.tups_vacuumed += 1;
            counts.tups_recently_dead -= 1;
        }
        return false;
    case VacuumLive:
        return true;
    case VacuumRecentlyDead:
        // Deleted, but possibly still visible to an older snapshot, so the version must be copied.
        counts.tups_recently_dead += 1;
        return true;
    case VacuumInsertInProgress:
        // The caller's exclusive lock should keep other writers out, so an unfinished insert by
        // another transaction is unexpected in a user table and draws a warning. The row is kept
        // all the same, since its transaction may yet commit.
        if (!is_system_catalog && !TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmin(tuple->t_data)))
            elog(WARNING, "concurrent insert in progress within table \"%s\"", RelationGetRelationName(OldHeap));
        return true;
    case VacuumDeleteInProgress:
        if (!is_system_catalog && !TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmax(tuple->t_data)))
            elog(WARNING, "concurrent delete in progress within table \"%s\"", RelationGetRelationName(OldHeap));
        // The delete may still be rolled back, so the row has to survive. It is counted with the
        // recently dead ones because it cannot be removed now.
        counts.tups_recently_dead += 1;
        return true;
    }
    elog_as(routine, ERROR, "unexpected HeapTupleSatisfiesVacuum result");
    return false;
}

} // namespace

// Copies the surviving row versions of the old heap into the new one, in index order if
// OIDOldIndex is valid and in physical order otherwise. It tells the caller through
// pSwapToastByContent how the TOAST tables must be swapped, and through pFreezeXid which horizon
// the new heap has. Both results have to reach finish_heap_swap unchanged.
void copy_heap_data(Oid OIDNewHeap, Oid OIDOldHeap, Oid OIDOldIndex, int freeze_min_age, int freeze_table_age,
                    bool verbose, bool *pSwapToastByContent, TransactionId *pFreezeXid)
{
    RUsageMark ru0;
    qx_rusage_init(&ru0);

    Relation NewHeap = heap_open(OIDNewHeap, AccessExclusiveLock);
    Relation OldHeap = heap_open(OIDOldHeap, AccessExclusiveLock);
    Relation OldIndex = OidIsValid(OIDOldIndex) ? index_open(OIDOldIndex, AccessExclusiveLock) : nullptr;

    TupleDesc oldTupDesc = RelationGetDescr(OldHeap);
    TupleDesc newTupDesc = RelationGetDescr(NewHeap);
    Assert(newTupDesc->natts == oldTupDesc->natts);
    // The lower bound of 1 keeps the request above zero for a table without columns.
    auto *values = static_cast<Datum *>(palloc(std::max(newTupDesc->natts, 1) * sizeof(Datum)));
    auto *isnull = static_cast<bool *>(palloc(std::max(newTupDesc->natts, 1) * sizeof(bool)));

    // The TOAST table needs a lock of its own, taken before OldestXmin is computed below. A vacuum
    // working on it alone with a later horizon could otherwise remove values of rows that still
    // count as recently dead here, and copying those rows would fail.
    if (OidIsValid(OldHeap->rd_rel->reltoastrelid))
        LockRelationOid(OldHeap->rd_rel->reltoastrelid, AccessExclusiveLock);

    /* Without WAL the new file is synced by end_heap_rewrite before the commit. */
    bool use_wal = wal_level >= WAL_LEVEL_ARCHIVE && RelationNeedsWAL(NewHeap);

    /* Out-of-line values keep pointing into the old TOAST table, whose file is exchanged afterwards. */
    if (OidIsValid(OldHeap->rd_rel->reltoastrelid) && OidIsValid(NewHeap->rd_rel->reltoastrelid)) {
        *pSwapToastByContent = true;
        NewHeap->rd_toastoid = OldHeap->rd_rel->reltoastrelid;
    } else {
        *pSwapToastByContent = false;
    }

    // OldestXmin decides which versions are dropped, FreezeXid how far old transaction ids are
    // replaced in the copied rows. If the computed limit were 850 and the table already stood at
    // 900, 900 would be used, since a horizon once reached must not be given up.
    TransactionId OldestXmin, FreezeXid;
    vacuum_set_xid_limits(freeze_min_age, freeze_table_age, OldHeap->rd_rel->relisshared, &OldestXmin, &FreezeXid,
                          nullptr);
    /* Never move the table's frozen horizon backwards. */
    if (TransactionIdPrecedes(FreezeXid, OldHeap->rd_rel->relfrozenxid))
        FreezeXid = OldHeap->rd_rel->relfrozenxid;
    *pFreezeXid = FreezeXid;

    bool is_system_catalog = IsSystemRelation(OldHeap);
    RewriteState rwstate = begin_heap_rewrite(NewHeap, OldestXmin, FreezeXid, use_wal);

    // There are two ways to get index order: walk the index, or read the heap sequentially and
    // sort. The sort is considered only for btree indexes, and then the planner chooses. Without
    // an index there is neither sort nor index scan, and rows keep their physical order.
    bool use_sort = OldIndex != nullptr && OldIndex->rd_rel->relam == BTREE_AM_OID &&
                    plan_cluster_use_sort(OIDOldHeap, OIDOldIndex);
    TuplesortState *tuplesort =
        use_sort ? tuplesort_begin_cluster(oldTupDesc, OldIndex, maintenance_work_mem, false) : nullptr;

    HeapScanDesc heapScan = nullptr;
    IndexScanDesc indexScan = nullptr;
    // SnapshotAny is needed in both scans: recently dead versions have to be copied, and the
    // rewrite module must also be told about dead ones to resolve update chains.
    if (OldIndex != nullptr && !use_sort) {
        indexScan = index_beginscan(OldHeap, OldIndex, SnapshotAny, 0, 0);
        index_rescan(indexScan, nullptr, 0, nullptr, 0);
    } else {
        heapScan = heap_beginscan(OldHeap, SnapshotAny, 0, nullptr);
    }

    int elevel = verbose ? INFO : DEBUG2;
    char *nspname = get_namespace_name(OldHeap->rd_rel->relnamespace);
    if (indexScan != nullptr)
        ereport(elevel, (errmsg("clustering \"%s.%s\" using index scan on \"%s\"", nspname,
                                RelationGetRelationName(OldHeap), RelationGetRelationName(OldIndex))));
    else if (tuplesort != nullptr)
        ereport(elevel, (errmsg("clustering \"%s.%s\" using sequential scan and sort", nspname,
                                RelationGetRelationName(OldHeap))));
    else
        ereport(elevel, (errmsg("vacuuming \"%s.%s\"", nspname, RelationGetRelationName(OldHeap))));

    CopyCounts counts;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        HeapTuple tuple;
        Buffer buf;
        if (indexScan != nullptr) {
            tuple = index_getnext(indexScan, ScanDirectionKind::Forward);
            if (tuple == nullptr)
                break;
            // With recheck set, the index would only be offering candidates and could not vouch
            // for the match, so the copy stops.
            if (indexScan->recheck)
                elog(ERROR, "CLUSTER does not support lossy index conditions");
            buf = indexScan->heap_buffer;
        } else {
            tuple = heap_getnext(heapScan, ScanDirectionKind::Forward);
            if (tuple == nullptr)
                break;
            buf = heapScan->rs_cbuf;
        }

        // The scan only pins the page; the content lock keeps the tuple header stable while its
        // visibility is judged. It is released before the row is rewritten or sorted, so no page
        // stays locked during that longer work. The pin remains until the scan moves on, which
        // keeps the tuple pointer valid.
        LockBuffer(buf, CONTENT_SHARE);
        bool kept = tuple_is_kept(tuple, buf, OldestXmin, is_system_catalog, OldHeap, rwstate, counts);
        LockBuffer(buf, CONTENT_UNLOCK);
        if (!kept)
            continue;

        // Counts each version that goes on to the new heap, the recently dead ones included.
        counts.num_tuples += 1;
        // When sorting, only the old tuple is collected here; it is reformed and written in the
        // second loop, once the order is known. Dead tuples have by then all been reported to
        // rwstate.
        if (tuplesort != nullptr)
            tuplesort_putheaptuple(tuplesort, tuple);
        else
            reform_and_rewrite_tuple(tuple, oldTupDesc, newTupDesc, values, isnull, NewHeap->rd_rel->relhasoids,
                                     rwstate);
    }

    if (indexScan != nullptr)
        index_endscan(indexScan);
    if (heapScan != nullptr)
        heap_endscan(heapScan);

    if (tuplesort != nullptr) {
        tuplesort_performsort(tuplesort);
        for (;;) {
            CHECK_FOR_INTERRUPTS();
            // Set by the sort for each tuple: only when it is true does the tuple belong to this
            // loop and have to be freed.
            bool shouldfree;
            HeapTuple tuple = tuplesort_getheaptuple(tuplesort, true, &shouldfree);
            if (tuple == nullptr)
                break;
            reform_and_rewrite_tuple(tuple, oldTupDesc, newTupDesc, values, isnull, NewHeap->rd_rel->relhasoids,
                                     rwstate);
            if (shouldfree)
                heap_freetuple(tuple);
        }
        tuplesort_end(tuplesort);
    }

    // Completes the new heap and must run before the files are swapped, as rows may still be
    // waiting in the rewrite state until then.
    end_heap_rewrite(rwstate);
    // The redirected TOAST OID was meant for this copy only. Left in the relation's entry, it
    // would affect later writes to the new heap.
    NewHeap->rd_toastoid = InvalidOid;

    ereport(elevel, (errmsg("\"%s\": found %.0f removable, %.0f nonremovable row versions in %u pages",
                            RelationGetRelationName(OldHeap), counts.tups_vacuumed, counts.num_tuples,
                            RelationGetNumberOfBlocks(OldHeap)),
                     errdetail("%.0f dead row versions cannot be removed yet.\n%s.", counts.tups_recently_dead,
                               qx_rusage_show(&ru0))));

    pfree(values);
    pfree(isnull);
    // Memory and references are given back, but all locks stay until the transaction ends, since
    // the swap is still to come.
    if (OldIndex != nullptr)
        index_close(OldIndex, NoLock);
    heap_close(OldHeap, NoLock);
    heap_close(NewHeap, NoLock);
}

// Runs the whole rebuild: new table, copy, swap. It takes over the open OldHeap and closes it, so
// the caller must not use that pointer again. An invalid indexOid means a plain rewrite without
// ordering.
void rebuild_relation(Relation OldHeap, Oid indexOid, int freeze_min_age, int freeze_table_age, bool verbose)
{
    // Everything needed from the relation is read before it is closed; the later steps work with
    // OIDs and open the table themselves.
    Oid tableOid = RelationGetRelid(OldHeap);
    Oid tableSpace = OldHeap->rd_rel->reltablespace;
    if (OidIsValid(indexOid))
        mark_index_clustered(OldHeap, indexOid);
    bool is_system_catalog = IsSystemRelation(OldHeap);
    heap_close(OldHeap, NoLock);

    Oid OIDNewHeap = make_new_heap(tableOid, tableSpace);
    bool swap_toast_by_content;
    TransactionId frozenXid;
    copy_heap_data(OIDNewHeap, tableOid, indexOid, freeze_min_age, freeze_table_age, verbose, &swap_toast_by_content,
                   &frozenXid);
    // Constraints are not checked again, because the rows are copied with their values unchanged.
    finish_heap_swap(tableOid, OIDNewHeap, is_system_catalog, swap_toast_by_content, false, frozenXid);
}

// Raises an error unless the index can deliver every row of the table in order. The lock taken on
// the index in lockmode is kept after return, so these findings still hold when copy_heap_data
// opens it.
void check_index_is_clusterable(Relation OldHeap, Oid indexOid, bool, LockMode lockmode)
{
    Relation OldIndex = index_open(indexOid, lockmode);
    if (OldIndex->rd_index == nullptr || OldIndex->rd_index->indrelid != RelationGetRelid(OldHeap))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not an index for table \"%s\"", RelationGetRelationName(OldIndex),
                               RelationGetRelationName(OldHeap))));
    if (!OldIndex->rd_am->amclusterable)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot cluster on index \"%s\" because access method does not support clustering",
                               RelationGetRelationName(OldIndex))));
    // A partial index has no entries for rows outside its predicate. A copy driven by it would
    // silently lose those rows.
    if (!heap_attisnull(OldIndex->rd_indextuple, Anum_qx_index_indpred))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot cluster on partial index \"%s\"", RelationGetRelationName(OldIndex))));
    /* A failed concurrent build may have left it without some rows. */
    if (!OldIndex->rd_index->indisvalid)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot cluster on invalid index \"%s\"", RelationGetRelationName(OldIndex))));
    index_close(OldIndex, NoLock);
}

// Leaves indexOid as the only index of the table marked as clustered. With InvalidOid no index
// matches in the loop, so all marks are cleared.
void mark_index_clustered(Relation rel, Oid indexOid)
{
    if (OidIsValid(indexOid)) {
        HeapTuple indexTuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexOid));
        if (indexTuple == nullptr)
            elog(ERROR, "cache lookup failed for index %u", indexOid);
        bool already = catalog_form<FormData_qx_index>(indexTuple)->indisclustered;
        ReleaseSysCache(indexTuple);
        // An index that already has the mark needs no catalog update. This relies on at most one
        // index per table being marked, which the loop below maintains.
        if (already)
            return;
    }

    Relation qx_index = heap_open(IndexRelationId, RowExclusiveLock);
    List *indexes = RelationGetIndexList(rel);
    for (ListItem *index = list_head(indexes); index != nullptr; index = lnext(index)) {
        Oid thisIndexOid = lfirst_oid(index);
        HeapTuple indexTuple = SearchSysCacheCopy1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(thisIndexOid));
        if (indexTuple == nullptr)
            elog(ERROR, "cache lookup failed for index %u", thisIndexOid);
        Form_qx_index indexForm = catalog_form<FormData_qx_index>(indexTuple);
        bool update = false;
        // Past the shortcut above, the requested index is known to be unmarked, so any mark found
        // here belongs to another index and is removed. With A marked and B requested, A is
        // cleared, B is set, and an unmarked C is not written at all.
        if (indexForm->indisclustered) {
            indexForm->indisclustered = false;
            update = true;
        } else if (thisIndexOid == indexOid) {
            indexForm->indisclustered = true;
            update = true;
        }
        if (update) {
            simple_heap_update(qx_index, &indexTuple->t_self, indexTuple);
            CatalogUpdateIndexes(qx_index, indexTuple);
        }
        heap_freetuple(indexTuple);
    }
    list_free(indexes);
    heap_close(qx_index, RowExclusiveLock);
}

// Rebuilds one table in the current transaction, ordered by indexOid or, if that is invalid, as a
// full VACUUM. With recheck, a table that no longer qualifies is skipped quietly; without it, the
// same kind of finding is raised as an error, because the user named the table directly.
void cluster_rel(Oid tableOid, Oid indexOid, bool recheck, bool verbose, int freeze_min_age, int freeze_table_age)
{
    CHECK_FOR_INTERRUPTS();
    // A table dropped in the meantime yields nullptr here and is passed over without an error.
    Relation OldHeap = try_relation_open(tableOid, AccessExclusiveLock);
    if (OldHeap == nullptr)
        return;

    /* The lock was not held since the list was made: skip what changed. */
    if (recheck) {
        if (!qx_class_ownercheck(tableOid, GetUserId()) || is_other_temp(OldHeap) ||
            (OidIsValid(indexOid) && !index_still_clustered(indexOid))) {
            // Nothing was changed, so the lock can be given back at once instead of being held
            // until commit.
            relation_close(OldHeap, AccessExclusiveLock);
            return;
        }
    }

    if (OidIsValid(indexOid)) {
        if (OldHeap->rd_rel->relisshared)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot cluster a shared catalog")));
        if (is_other_temp(OldHeap))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot cluster temporary tables of other sessions")));
        // The exclusive lock does not conflict with this session's own use of the table. An open
        // cursor of the same session, for example, has to be caught separately before the storage
        // is replaced under it.
        CheckTableNotInUse(OldHeap, "CLUSTER");
        check_index_is_clusterable(OldHeap, indexOid, recheck, AccessExclusiveLock);
    } else {
        if (is_other_temp(OldHeap))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot vacuum temporary tables of other sessions")));
        CheckTableNotInUse(OldHeap, "VACUUM");
    }

    /* Rows move: predicate locks on them become one lock on the table. */
    TransferPredicateLocksToHeapRelation(OldHeap);
    // OldHeap is closed inside this call, with the lock kept until commit.
    rebuild_relation(OldHeap, indexOid, freeze_min_age, freeze_table_age, verbose);
}

namespace {

/* The marked indexes of the tables the current user owns, in reverse scan order. */
List *get_tables_to_cluster(MemoryContext cluster_context)
{
    List *rvs = NIL;
    Relation indRelation = heap_open(IndexRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(indRelation, SnapshotNow, 0, nullptr);
    while (HeapTuple indexTuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        Form_qx_index index = catalog_form<FormData_qx_index>(indexTuple);
        // Indexes on tables of other owners are left out silently, so the command without a table
        // name works for any user. cluster_rel repeats the ownership test later, as the list can
        // be out of date by then.
        if (!index->indisclustered || !qx_class_ownercheck(index->indrelid, GetUserId()))
            continue;
        // Both the entry and the list cell must outlive the commits between tables, so they are
        // allocated in the caller's context. Switching back right away keeps the scan's own
        // allocations out of it.
        MemoryContext old_context = MemoryContextSwitchTo(cluster_context);
        auto *rvtc = palloc_object<RelToCluster>();
        rvtc->tableOid = index->indrelid;
        rvtc->indexOid = index->indexrelid;
        rvs = lcons(rvtc, rvs);
        MemoryContextSwitchTo(old_context);
    }
    heap_endscan(scan);
    heap_close(indRelation, AccessShareLock);
    return rvs;
}

} // namespace

// With a table name, it finds the index and rebuilds that table in the current transaction.
// Without one, it collects all marked indexes of the user's tables and rebuilds each table in a
// separate transaction, so an error in a later table leaves the finished ones committed.
void cluster(ClusterStmt *stmt, bool isTopLevel)
{
    if (stmt->relation != nullptr) {
        // The lock is taken during name lookup with the ownership callback, so later opens can use
        // NoLock and the name cannot come to mean another table in between.
        Oid tableOid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, false, false,
                                                RangeVarCallbackOwnsTable, nullptr);
        Relation rel = heap_open(tableOid, NoLock);
        if (is_other_temp(rel))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot cluster temporary tables of other sessions")));

        Oid indexOid = InvalidOid;
        // Without an index name the index marked by an earlier run is used; if no index carries
        // the mark, the command fails instead of choosing one.
        if (stmt->indexname == nullptr) {
            List *indexes = RelationGetIndexList(rel);
            for (ListItem *index = list_head(indexes); index != nullptr; index = lnext(index)) {
                Oid candidate = lfirst_oid(index);
                HeapTuple idxtuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(candidate));
                if (idxtuple == nullptr)
                    elog(ERROR, "cache lookup failed for index %u", candidate);
                bool marked = catalog_form<FormData_qx_index>(idxtuple)->indisclustered;
                ReleaseSysCache(idxtuple);
                if (marked) {
                    indexOid = candidate;
                    break;
                }
            }
            list_free(indexes);
            if (!OidIsValid(indexOid))
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("there is no previously clustered index for table \"%s\"",
                                       stmt->relation->relname)));
        } else {
            // The name is looked up only in the table's own namespace. It may still belong to
            // another table or to no index at all; check_index_is_clusterable finds that out
            // later.
            indexOid = get_relname_relid(stmt->indexname, rel->rd_rel->relnamespace);
            if (!OidIsValid(indexOid))
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("index \"%s\" for table \"%s\" does not exist", stmt->indexname,
                                       stmt->relation->relname)));
        }
        heap_close(rel, NoLock);
        // The two -1 values are passed down unchanged to vacuum_set_xid_limits, as the command
        // itself sets no freeze ages.
        cluster_rel(tableOid, indexOid, false, stmt->verbose, -1, -1);
        return;
    }

    // The code below commits the running transaction, which would break up a transaction block
    // opened by the user.
    PreventTransactionChain(isTopLevel, "CLUSTER");
    // Created below PortalContext because memory tied to a transaction would vanish at the first
    // commit, while the list is read until the last table is done.
    MemoryContext cluster_context = AllocSetContextCreate(PortalContext, "Cluster", ALLOCSET_DEFAULT_SIZES);
    List *rvs = get_tables_to_cluster(cluster_context);

    /* Each table is rebuilt in its own transaction, so its lock is held only while it is. */
    PopActiveSnapshot();
    CommitTransactionCommand();
    for (ListItem *rv = list_head(rvs); rv != nullptr; rv = lnext(rv)) {
        auto *rvtc = static_cast<RelToCluster *>(lfirst(rv));
        StartTransactionCommand();
        // Rebuilding indexes may evaluate functions in index expressions, which can need an active
        // snapshot. It has to be popped again before each commit.
        PushActiveSnapshot(GetTransactionSnapshot());
        cluster_rel(rvtc->tableOid, rvtc->indexOid, true, stmt->verbose, -1, -1);
        PopActiveSnapshot();
        CommitTransactionCommand();
    }
    // The caller expects to return into an open transaction, as the one it started was committed
    // before the loop.
    StartTransactionCommand();
    MemoryContextDelete(cluster_context);
}
