/*
 * Rows of qx_shdepend: dependencies of objects on shared objects (roles,
 * databases), kept per database, so that a role is not dropped while
 * objects anywhere in the cluster depend on it, and so that DROP OWNED can
 * find a role's objects in the current database.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_largeobject.h"
#include "catalog/qx_oids.h"
#include "commands/alter_relation.h"
#include "commands/schemacmds.h"
#include "commands/collationcmds.h"
#include "commands/conversioncmds.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/proclang.h"
#include "commands/extension.h"
#include "commands/foreigncmds.h"
#include "commands/tsearchcmds.h"
#include "commands/typecmds.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "utils/acl.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <vector>

namespace {


/* Entries of a DROP ROLE detail shown to the client; the server log gets all. */
constexpr int MAX_REPORTED_DEPS = 100;

// In-memory form of one catalog row, through which the functions here read, filter, collect and
// insert rows. The first four fields identify the dependent object, the next two the shared object
// it needs, and deptype says why. A dbid of 0 marks a dependent that itself lives in a shared
// catalog. Rows are found either from the dependent's side or from the referenced object's side,
// each through its own index. Initializers are positional, so reordering the fields would silently
// mix up the OIDs.
struct ShdepRow {
    Oid dbid, classid, objid;
    int32 objsubid;
    Oid refclassid, refobjid;
    char deptype;
};

// Copies the columns out by value, so the result stays usable after the scan has moved on or
// ended, when the tuple itself may not be.
ShdepRow read_row(HeapTuple tup, TupleDesc desc)
{
    // The flag is required by heap_getattr but is not looked at: the columns are taken to be
    // non-null.
    bool isnull;
    auto oid_at = [&](int att) { return DatumGetObjectId(heap_getattr(tup, att, desc, &isnull)); };
    return ShdepRow{oid_at(Anum_qx_shdepend_dbid),
                    oid_at(Anum_qx_shdepend_classid),
                    oid_at(Anum_qx_shdepend_objid),
                    DatumGetInt32(heap_getattr(tup, Anum_qx_shdepend_objsubid, desc, &isnull)),
                    oid_at(Anum_qx_shdepend_refclassid),
                    oid_at(Anum_qx_shdepend_refobjid),
                    DatumGetChar(heap_getattr(tup, Anum_qx_shdepend_deptype, desc, &isnull))};
}

/* A dependent in a shared catalog belongs to no database. */
Oid classIdGetDbId(Oid classId) { return IsSharedRelation(classId) ? InvalidOid : MyDatabaseId; }

/* The rows that reference (refclassId, refobjId), through index 1233. */
SysScanDesc begin_reference_scan(Relation sdepRel, Oid refclassId, Oid refobjId, ScanKeyData (&keys)[2])
{
    // The keys live in the caller's array, which still exists while the caller walks the returned
    // scan. The caller also has to end that scan.
    ScanKeyInit(&keys[0], Anum_qx_shdepend_refclassid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(refclassId));
    ScanKeyInit(&keys[1], Anum_qx_shdepend_refobjid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(refobjId));
    return systable_beginscan(sdepRel, SharedDependReferenceIndexId, true, SnapshotNow, 2, keys);
}

/* Pinned when the first row the reference index gives for the object is a pin. */
bool isSharedObjectPinned(Oid classId, Oid objectId, Relation sdepRel)
{
    ScanKeyData keys[2];
    SysScanDesc scan = begin_reference_scan(sdepRel, classId, objectId, keys);
    HeapTuple tup = systable_getnext(scan);
    // One row is enough to decide, because recordSharedDependencyOn adds no rows for a pinned
    // object, so a pin does not compete with ordinary rows. An object without rows counts as not
    // pinned.
    bool pinned = tup != nullptr && read_row(tup, RelationGetDescr(sdepRel)).deptype == SHARED_DEPENDENCY_PIN;
    systable_endscan(scan);
    return pinned;
}

// Writes the row exactly as given: locking the referenced object and testing it for a pin are left
// to the callers.
void insert_row(Relation sdepRel, const ShdepRow &row)
{
    Datum values[Natts_qx_shdepend] = {ObjectIdGetDatum(row.dbid),       ObjectIdGetDatum(row.classid),
                                       ObjectIdGetDatum(row.objid),      Int32GetDatum(row.objsubid),
                                       ObjectIdGetDatum(row.refclassid), ObjectIdGetDatum(row.refobjid),
                                       CharGetDatum(row.deptype)};
    bool nulls[Natts_qx_shdepend] = {};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(sdepRel), values, nulls);
    // The heap insert must come first, because it gives the tuple the physical location that the
    // index entries then point to.
    simple_heap_insert(sdepRel, tup);
    CatalogUpdateIndexes(sdepRel, tup);
    heap_freetuple(tup);
}

// Does not test for a pin, so callers do that first. The dependent's class alone decides the dbid:
// a table is filed under the current database, while a database, being in a shared catalog, is
// filed under 0.
void shdepAddDependency(Relation sdepRel, Oid classId, Oid objectId, int32 objsubId, Oid refclassId, Oid refobjId,
                        SharedDependencyType deptype)
{
    // Locking before inserting means that the referenced object is known to exist and cannot be
    // dropped unnoticed between the check and the new row.
    shdepLockAndCheckObject(refclassId, refobjId);
    insert_row(sdepRel, ShdepRow{classIdGetDbId(classId), classId, objectId, objsubId, refclassId, refobjId,
                                 static_cast<char>(deptype)});
}

/* The depender's rows (index 1232); allSubIds takes the object's columns' rows too. */
SysScanDesc begin_depender_scan(Relation sdepRel, Oid dbid, Oid classId, Oid objectId, int32 objsubId, bool allSubIds,
                                ScanKeyData (&keys)[4])
{
    ScanKeyInit(&keys[0], Anum_qx_shdepend_dbid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(dbid));
    ScanKeyInit(&keys[1], Anum_qx_shdepend_classid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(classId));
    ScanKeyInit(&keys[2], Anum_qx_shdepend_objid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(objectId));
    // Three keys already select the object with all its sub-ids. The fourth narrows the scan to
    // one of them, so objsubId has no effect when allSubIds is set.
    int nkeys = 3;
    if (!allSubIds) {
        ScanKeyInit(&keys[3], Anum_qx_shdepend_objsubid, BTEqualStrategyNumber, F_INT4EQ, Int32GetDatum(objsubId));
        nkeys = 4;
    }
    return systable_beginscan(sdepRel, SharedDependDependerIndexId, true, SnapshotNow, nkeys, keys);
}

/* Deletes the depender's rows that match every filter given (0 matches anything). */
void shdepDropDependency(Relation sdepRel, Oid classId, Oid objectId, int32 objsubId, bool drop_subobjects,
                         Oid refclassId, Oid refobjId, char deptype)
{
    ScanKeyData keys[4];
    // The dbid is worked out by the same rule as on insertion. With any other value the scan would
    // miss the rows that were stored for this object.
    SysScanDesc scan = begin_depender_scan(sdepRel, classIdGetDbId(classId), classId, objectId, objsubId,
                                           drop_subobjects, keys);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        ShdepRow row = read_row(tup, RelationGetDescr(sdepRel));
        // The filters are combined, so a row survives if it fails even one of them. A call with
        // InvalidOid, InvalidOid and 0 therefore deletes every row that the scan returns.
        if (refclassId != InvalidOid && row.refclassid != refclassId)
            continue;
        if (refobjId != InvalidOid && row.refobjid != refobjId)
            continue;
        if (deptype != 0 && row.deptype != deptype)
            continue;
        simple_heap_delete(sdepRel, &tup->t_self);
    }
    systable_endscan(scan);
}

/* Moves the depender's one row of the kind to the new referenced object. */
void shdepChangeDep(Relation sdepRel, Oid classid, Oid objid, int32 objsubid, Oid refclassid, Oid refobjid,
                    SharedDependencyType deptype)
{
    // The new object is locked and checked before any row is looked at, so a role dropped in the
    // meantime raises an error here and leaves the rows as they were.
    shdepLockAndCheckObject(refclassid, refobjid);
    Oid dbid = classIdGetDbId(classid);
    ScanKeyData keys[4];
    // Passing false restricts the scan to this exact sub-id, so rows of an object's columns are
    // neither moved nor counted as duplicates.
    SysScanDesc scan = begin_depender_scan(sdepRel, dbid, classid, objid, objsubid, false, keys);
    HeapTuple oldtup = nullptr;
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        if (read_row(tup, RelationGetDescr(sdepRel)).deptype != deptype)
            continue;
        // A kind handled here, such as the owner, may have only one row per object. With two,
        // there would be no telling which to move, so the command fails.
        if (oldtup != nullptr)
            elog(ERROR, "multiple qx_shdepend entries for object %u/%u/%d deptype %c", classid, objid, objsubid,
                 deptype);
        // The scan's tuple is only good until the next fetch, while this one is needed after the
        // scan ends. The copy keeps the row's location, which the delete or update below uses.
        oldtup = heap_copytuple(tup);
    }
    systable_endscan(scan);

    // Three outcomes follow. A pinned new object needs no row, so an old one is deleted; otherwise
    // an existing row is redirected; and if there was none, as when the old owner was pinned, a
    // fresh row is inserted.
    if (isSharedObjectPinned(refclassid, refobjid, sdepRel)) {
        if (oldtup != nullptr)
            simple_heap_delete(sdepRel, &oldtup->t_self);
    } else if (oldtup != nullptr) {
        Datum values[Natts_qx_shdepend] = {};
        bool nulls[Natts_qx_shdepend] = {};
        bool replace[Natts_qx_shdepend] = {};
        // Attribute numbers start at 1 and these arrays at 0, hence the subtraction. Columns whose
        // replace flag stays false keep their old values, so the zeros left in values are not
        // stored.
        values[Anum_qx_shdepend_refclassid - 1] = ObjectIdGetDatum(refclassid);
        values[Anum_qx_shdepend_refobjid - 1] = ObjectIdGetDatum(refobjid);
        replace[Anum_qx_shdepend_refclassid - 1] = replace[Anum_qx_shdepend_refobjid - 1] = true;
        HeapTuple newtup = heap_modify_tuple(oldtup, RelationGetDescr(sdepRel), values, nulls, replace);
        simple_heap_update(sdepRel, &oldtup->t_self, newtup);
        // The update creates a new tuple version, and the index on the referenced object must lead
        // to it under its new key.
        CatalogUpdateIndexes(sdepRel, newtup);
        heap_freetuple(newtup);
    } else {
        insert_row(sdepRel, ShdepRow{dbid, classid, objid, objsubid, refclassid, refobjid, static_cast<char>(deptype)});
    }
    if (oldtup != nullptr)
        heap_freetuple(oldtup);
}

/*
 * Removes the OIDs present in both sorted arrays from each, in place,
 * keeping order; the counts shrink.
 */
void getOidListDiff(Oid *list1, int *nlist1, Oid *list2, int *nlist2)
{
    // Both arrays must be in ascending order and free of duplicates. The write positions never
    // pass the read positions, so compacting in place overwrites no unread entry. For {10, 20, 30}
    // and {20, 40}: 10 is kept, both 20s are skipped, 30 is kept, and 40 is moved to the front of
    // the second array, which leaves {10, 30} and {40}.
    int in1 = 0, in2 = 0, out1 = 0, out2 = 0;
    while (in1 < *nlist1 && in2 < *nlist2) {
        if (list1[in1] == list2[in2]) {
            in1++;
            in2++;
        } else if (list1[in1] < list2[in2]) {
            list1[out1++] = list1[in1++];
        } else {
            list2[out2++] = list2[in2++];
        }
    }
    // At most one of these two loops has work to do. What remains has no partner in the other
    // array, so all of it is kept.
    while (in1 < *nlist1)
        list1[out1++] = list1[in1++];
    while (in2 < *nlist2)
        list2[out2++] = list2[in2++];
    *nlist1 = out1;
    *nlist2 = out2;
}

void append_entry(StringInfo text, const char *entry)
{
    // The separator goes before each entry except the first, so the text has no trailing newline
    // and a length of 0 means that no entry was added.
    if (text->len != 0)
        appendStringInfoChar(text, '\n');
    appendStringInfoString(text, entry);
}

/* "owner of %s" / "privileges for %s" for a dependent of this database or a shared one. */
void storeObjectDescription(StringInfo text, const ObjectAddress &object, char deptype)
{
    char *description = getObjectDescription(&object);
    if (deptype == SHARED_DEPENDENCY_OWNER)
        append_entry(text, psprintf("owner of %s", description));
    else if (deptype == SHARED_DEPENDENCY_ACL)
        append_entry(text, psprintf("privileges for %s", description));
    else
        elog(ERROR, "unrecognized dependency type: %d", deptype);
    pfree(description);
}

/* "%d object(s) in %s" for the dependents of another database. */
void storeRemoteDescription(StringInfo text, Oid dbid, int count)
{
    // The database is itself a shared object, so it can be described from here although the
    // objects inside it cannot.
    ObjectAddress db{DatabaseRelationId, dbid, 0};
    char *description = getObjectDescription(&db);
    append_entry(text, count == 1 ? psprintf("%d object in %s", count, description)
                                  : psprintf("%d objects in %s", count, description));
    pfree(description);
}

} // namespace

/* The lock keeps a concurrent DROP ROLE (which takes it exclusively first) from missing this row. */
void shdepLockAndCheckObject(Oid classId, Oid objectId)
{
    // The lock has to precede the lookup. In the opposite order, a drop could finish between the
    // two and the caller would record a dependency on something already gone.
    LockSharedObject(classId, objectId, 0, AccessShareLock);
    if (classId == AuthIdRelationId) {
        if (!SearchSysCacheExists1(ROLE_BY_OID, ObjectIdGetDatum(objectId)))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("role %u was concurrently dropped", objectId)));
    } else if (classId == DatabaseRelationId) {
        // A null name is how a missing database shows itself. The name is wanted only for this
        // test and is freed at once.
        char *name = get_database_name(objectId);
        if (name == nullptr)
            ereport(ERROR,
                    (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("database %u was concurrently dropped", objectId)));
        pfree(name);
    } else {
        // Only roles and databases can be checked here, so another kind of referenced object needs
        // its own branch before dependencies on it can be recorded.
        elog(ERROR, "unrecognized shared classId: %u", classId);
    }
}

void recordSharedDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                              SharedDependencyType deptype)
{
    // In bootstrap mode the call does nothing, so objects created then get no rows from here.
    if (IsBootstrapProcessingMode())
        return;
    Relation sdepRel = heap_open(SharedDependRelationId, RowExclusiveLock);
    /* A pinned object needs no rows: it is never dropped. */
    if (!isSharedObjectPinned(referenced->classId, referenced->objectId, sdepRel))
        shdepAddDependency(sdepRel, depender->classId, depender->objectId, depender->objectSubId, referenced->classId,
                           referenced->objectId, deptype);
    heap_close(sdepRel, RowExclusiveLock);
}

// Intended for a new object, since it adds a row without looking for an earlier owner. When
// ownership passes on, changeDependencyOnOwner is the one to use, as it redirects the existing
// row. Sub-id 0 is used because the owner belongs to the object as a whole.
void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner)
{
    ObjectAddress myself{classId, objectId, 0};
    ObjectAddress referenced{AuthIdRelationId, owner, 0};
    recordSharedDependencyOn(&myself, &referenced, SHARED_DEPENDENCY_OWNER);
}

// The owner row is moved first, then privilege rows of the new owner on the object and on its
// columns are removed. Privilege rows of other roles, the previous owner included, are not
// touched.
void changeDependencyOnOwner(Oid classId, Oid objectId, Oid newOwnerId)
{
    Relation sdepRel = heap_open(SharedDependRelationId, RowExclusiveLock);
    shdepChangeDep(sdepRel, classId, objectId, 0, AuthIdRelationId, newOwnerId, SHARED_DEPENDENCY_OWNER);
    /* The new owner's rights are implied by ownership now. */
    shdepDropDependency(sdepRel, classId, objectId, 0, true, AuthIdRelationId, newOwnerId, SHARED_DEPENDENCY_ACL);
    heap_close(sdepRel, RowExclusiveLock);
}

// Takes the roles named in the access list before and after a change, and touches rows only for
// those that differ. Both arrays must be sorted, are altered in the process, and are freed here,
// so the caller must not use them afterwards. For example, old {10, 20} and new {20, 30} lead to a
// row added for 30 and one removed for 10, unless either is the owner or pinned.
void updateAclDependencies(Oid classId, Oid objectId, int32 objsubId, Oid ownerId, int noldmembers,
                           Oid *oldmembers, int nnewmembers, Oid *newmembers)
{
    getOidListDiff(oldmembers, &noldmembers, newmembers, &nnewmembers);
    // When the same roles are named before and after, even if their rights differ, the catalog is
    // not opened at all.
    if (noldmembers > 0 || nnewmembers > 0) {
        Relation sdepRel = heap_open(SharedDependRelationId, RowExclusiveLock);
        for (int i = 0; i < nnewmembers; i++) {
            Oid roleid = newmembers[i];
            /* The owner's rights come from ownership; pinned roles are never dropped. */
            if (roleid == ownerId || isSharedObjectPinned(AuthIdRelationId, roleid, sdepRel))
                continue;
            shdepAddDependency(sdepRel, classId, objectId, objsubId, AuthIdRelationId, roleid, SHARED_DEPENDENCY_ACL);
        }
        for (int i = 0; i < noldmembers; i++) {
            Oid roleid = oldmembers[i];
            // The same two exceptions as for additions: such roles were given no privilege row, so
            // there is none to remove.
            if (roleid == ownerId || isSharedObjectPinned(AuthIdRelationId, roleid, sdepRel))
                continue;
            // Limited to this exact sub-id, so losing a privilege on one column does not erase the
            // role's rows for the table or its other columns.
            shdepDropDependency(sdepRel, classId, objectId, objsubId, false, AuthIdRelationId, roleid,
                                SHARED_DEPENDENCY_ACL);
        }
        heap_close(sdepRel, RowExclusiveLock);
    }
    if (oldmembers != nullptr)
        pfree(oldmembers);
    if (newmembers != nullptr)
        pfree(newmembers);
}

// Tells whether anything still depends on the shared object. If so, it returns true with two
// texts: a capped one for the client and a complete one for the log. Objects of this database and
// shared ones are described singly while scanning; those elsewhere are only counted, and added per
// database afterwards.
bool checkSharedDependencies(Oid classId, Oid objectId, char **detail_msg, char **detail_log_msg)
{
    StringInfoData descs, alldescs;
    initStringInfo(&descs);
    initStringInfo(&alldescs);
    int numReportedDeps = 0, numNotReportedDeps = 0, numNotReportedDbs = 0;
    struct RemoteDeps {
        Oid dbid;
        int count;
    };
    std::vector<RemoteDeps> remote;

    Relation sdepRel = heap_open(SharedDependRelationId, AccessShareLock);
    ScanKeyData keys[2];
    SysScanDesc scan = begin_reference_scan(sdepRel, classId, objectId, keys);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        ShdepRow row = read_row(tup, RelationGetDescr(sdepRel));
        // A pin settles the matter: the object can never be dropped, so an error is raised instead
        // of returning a list.
        if (row.deptype == SHARED_DEPENDENCY_PIN) {
            ObjectAddress object{classId, objectId, 0};
            ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                            errmsg("cannot drop %s because it is required by the database system",
                                   getObjectDescription(&object))));
        }
        // Descriptions come from the catalogs of the connected database, which hold nothing about
        // objects in other databases. Those can only be tallied by their dbid.
        if (row.dbid == MyDatabaseId || row.dbid == InvalidOid) {
            ObjectAddress object{row.classid, row.objid, row.objsubid};
            if (numReportedDeps < MAX_REPORTED_DEPS) {
                numReportedDeps++;
                storeObjectDescription(&descs, object, row.deptype);
            } else {
                numNotReportedDeps++;
            }
            // The log text receives every entry, whether or not the client text had room for it.
            storeObjectDescription(&alldescs, object, row.deptype);
        } else {
            bool found = false;
            // One entry is kept per database. Rows with dbids 5, 7 and 5 end up as a count of 2
            // for database 5 and 1 for database 7.
            for (RemoteDeps &dep : remote)
                if (dep.dbid == row.dbid) {
                    dep.count++;
                    found = true;
                    break;
                }
            if (!found)
                remote.push_back({row.dbid, 1});
        }
    }
    systable_endscan(scan);
    heap_close(sdepRel, AccessShareLock);

    for (const RemoteDeps &dep : remote) {
        // The cap is shared with the objects listed above. With 120 local objects and 2 other
        // databases, the client sees 100 objects, then a line for 20 other objects and one for 2
        // other databases, while the log text has 122 entries.
        if (numReportedDeps < MAX_REPORTED_DEPS) {
            numReportedDeps++;
            storeRemoteDescription(&descs, dep.dbid, dep.count);
        } else {
            numNotReportedDbs++;
        }
        storeRemoteDescription(&alldescs, dep.dbid, dep.count);
    }

    // The first dependent found always fits under the cap, so an empty client text proves that
    // there was none. Both buffers are then freed and both results set to null.
    if (descs.len == 0) {
        pfree(descs.data);
        pfree(alldescs.data);
        *detail_msg = *detail_log_msg = nullptr;
        return false;
    }
    // These closing lines start with their own newline, which is right because a count above 0
    // means that the text already has entries.
    if (numNotReportedDeps > 0)
        appendStringInfo(&descs,
                         numNotReportedDeps == 1 ? "\nand %d other object (see server log for list)"
                                                 : "\nand %d other objects (see server log for list)",
                         numNotReportedDeps);
    if (numNotReportedDbs > 0)
        appendStringInfo(&descs,
                         numNotReportedDbs == 1 ? "\nand objects in %d other database (see server log for list)"
                                                : "\nand objects in %d other databases (see server log for list)",
                         numNotReportedDbs);
    *detail_msg = descs.data;
    *detail_log_msg = alldescs.data;
    // The two buffers are handed over to the caller along with the result and are not freed here.
    return true;
}

// Gives a new database the same dependency rows as its template. The template's own owner row is
// filed under dbid 0, since a database is a shared object, so it is not among the rows copied.
void copyTemplateDependencies(Oid templateDbId, Oid newDbId)
{
    Relation sdepRel = heap_open(SharedDependRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_shdepend_dbid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(templateDbId));
    // The dbid is the only key, so the scan covers every object of the template database, whatever
    // its class.
    SysScanDesc scan = systable_beginscan(sdepRel, SharedDependDependerIndexId, true, SnapshotNow, 1, &key);
    /* Collected first: the copies would otherwise meet the scan again under another dbid key. */
    std::vector<ShdepRow> rows;
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;)
        rows.push_back(read_row(tup, RelationGetDescr(sdepRel)));
    systable_endscan(scan);
    // Each row is taken by value, so changing its dbid affects only the copy about to be inserted.
    // The rows go in directly, without locking or checking the roles again.
    for (ShdepRow row : rows) {
        row.dbid = newDbId;
        insert_row(sdepRel, row);
    }
    heap_close(sdepRel, RowExclusiveLock);
}

// Two separate steps are needed, because objects inside the database are filed under its OID while
// the database object itself is filed under dbid 0.
void dropDatabaseDependencies(Oid databaseId)
{
    Relation sdepRel = heap_open(SharedDependRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_shdepend_dbid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(databaseId));
    SysScanDesc scan = systable_beginscan(sdepRel, SharedDependDependerIndexId, true, SnapshotNow, 1, &key);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;)
        simple_heap_delete(sdepRel, &tup->t_self);
    systable_endscan(scan);
    /* The database object's own rows (its owner) are those of a shared dependent. */
    shdepDropDependency(sdepRel, DatabaseRelationId, databaseId, 0, true, InvalidOid, InvalidOid, 0);
    heap_close(sdepRel, RowExclusiveLock);
}

// Removes rows of every kind and for every referenced object. With sub-id 3, only the rows of
// column 3 go; with 0, those of the table and all its columns do.
void deleteSharedDependencyRecordsFor(Oid classId, Oid objectId, int32 objectSubId)
{
    Relation sdepRel = heap_open(SharedDependRelationId, RowExclusiveLock);
    /* Sub-id 0 stands for the whole object, its columns included. */
    shdepDropDependency(sdepRel, classId, objectId, objectSubId, objectSubId == 0, InvalidOid, InvalidOid, 0);
    heap_close(sdepRel, RowExclusiveLock);
}

namespace {

/*
 * The rows of this database that reference the role, read before any of
 * them is changed (each change rewrites rows the scan would walk); shared
 * objects and other databases' objects are not the statement's. A pinned
 * role is refused with pinnedMessage, which names it.
 */
std::vector<ShdepRow> role_rows_of_this_database(Relation sdepRel, Oid roleid, const char *pinnedMessage,
                                                 const char *routine = __builtin_FUNCTION())
{
    // The pin is tested before anything is collected, so for a pinned role the caller gets an
    // error and no rows to act on.
    if (isSharedObjectPinned(AuthIdRelationId, roleid, sdepRel)) {
        ObjectAddress obj{AuthIdRelationId, roleid, 0};
        // The message serves as a format and must hold exactly one %s, for the role's description.
        // The routine defaults to the name of the calling function, so the error is reported under
        // the caller and not under this helper.
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST), errmsg(pinnedMessage, getObjectDescription(&obj))));
    }
    std::vector<ShdepRow> rows;
    ScanKeyData keys[2];
    SysScanDesc scan = begin_reference_scan(sdepRel, AuthIdRelationId, roleid, keys);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        ShdepRow row = read_row(tup, RelationGetDescr(sdepRel));
        // A dbid of 0 fails this test as well, which is what keeps shared objects out of the
        // result.
        if (row.dbid == MyDatabaseId)
            rows.push_back(row);
    }
    systable_endscan(scan);
    return rows;
}

} // namespace

// Privileges are revoked one by one as the rows are read, while owned objects are only gathered.
// They are deleted together at the end, under the given drop behavior.
void shdepDropOwned(List *roleids, DropMode behavior)
{
    // One list serves all the roles, so objects of different listed roles that depend on each
    // other are handed to the same deletion and do not block one another.
    ObjectAddressArray *deleteobjs = new_object_addresses();
    Relation sdepRel = heap_open(SharedDependRelationId, RowExclusiveLock);
    for (ListItem *cell = list_head(roleids); cell != nullptr; cell = lnext(cell)) {
        Oid roleid = lfirst_oid(cell);
        std::vector<ShdepRow> rows = role_rows_of_this_database(
            sdepRel, roleid, "cannot drop objects owned by %s because they are required by the database system");
        for (const ShdepRow &row : rows) {
            switch (row.deptype) {
            case SHARED_DEPENDENCY_ACL:
                RemoveRoleFromObjectACL(roleid, row.classid, row.objid);
                break;
            case SHARED_DEPENDENCY_OWNER: {
                ObjectAddress obj{row.classid, row.objid, row.objsubid};
                add_exact_object_address(&obj, deleteobjs);
                break;
            }
            default:
                // Only privilege and owner rows are expected, so a new kind of shared dependency
                // would need its own case here.
                elog(ERROR, "unexpected dependency type");
            }
        }
    }
    performMultipleDeletions(deleteobjs, behavior, 0);
    heap_close(sdepRel, RowExclusiveLock);
    free_object_addresses(deleteobjs);
}

// Only owner rows lead to a change, and each goes to the routine for the object's catalog.
// Privileges granted to the old roles stay in place.
void shdepReassignOwned(List *roleids, Oid newrole)
{
    Relation sdepRel = heap_open(SharedDependRelationId, RowExclusiveLock);
    for (ListItem *cell = list_head(roleids); cell != nullptr; cell = lnext(cell)) {
        Oid roleid = lfirst_oid(cell);
        /* Shared objects such as databases and tablespaces keep their owners. */
        std::vector<ShdepRow> rows = role_rows_of_this_database(
            sdepRel, roleid,
            "cannot reassign ownership of objects owned by %s because they are required by the database system");
        for (const ShdepRow &row : rows) {
            if (row.deptype == SHARED_DEPENDENCY_PIN)
                elog(ERROR, "unexpected shared pin");
            if (row.deptype != SHARED_DEPENDENCY_OWNER)
                continue;
            // A catalog whose objects can have owners needs a case here. Without one, reassigning
            // fails with an error instead of skipping the object.
            switch (row.classid) {
            case DefaultAclRelationId:
                /* Default privileges are not owned objects; DROP OWNED removes them. */
                break;
            case UserMappingRelationId:
                /* A mapping names its role and is owned by nobody; DROP OWNED removes it. */
                break;
            case LargeObjectRelationId:
                LargeObjectAlterOwner(row.objid, newrole);
                break;
            case TSDictionaryRelationId:
                AlterTSDictionaryOwner_oid(row.objid, newrole);
                break;
            case TSConfigRelationId:
                AlterTSConfigurationOwner_oid(row.objid, newrole);
                break;
            case ProcedureRelationId:
                AlterFunctionOwner_oid(row.objid, newrole);
                break;
            case LanguageRelationId:
                AlterLanguageOwner_oid(row.objid, newrole);
                break;
            case ConversionRelationId:
                AlterConversionOwner_oid(row.objid, newrole);
                break;
            case OperatorRelationId:
                AlterOperatorOwner_oid(row.objid, newrole);
                break;
            case OperatorClassRelationId:
                AlterOpClassOwner_oid(row.objid, newrole);
                break;
            case OperatorFamilyRelationId:
                AlterOpFamilyOwner_oid(row.objid, newrole);
                break;
            case CollationRelationId:
                AlterCollationOwner_oid(row.objid, newrole);
                break;
            case TypeRelationId:
                AlterTypeOwnerInternal(row.objid, newrole, true);
                break;
            case NamespaceRelationId:
                AlterSchemaOwner_oid(row.objid, newrole);
                break;
            case RelationRelationId:
                /* Its indexes, TOAST table, row type and owned sequences go along. */
                ATExecChangeOwner(row.objid, newrole, true, AccessExclusiveLock);
                break;
            case ForeignServerRelationId:
                AlterForeignServerOwner_oid(row.objid, newrole);
                break;
            case ForeignDataWrapperRelationId:
                AlterForeignDataWrapperOwner_oid(row.objid, newrole);
                break;
            case ExtensionRelationId:
                AlterExtensionOwner_oid(row.objid, newrole);
                break;
            default:
                elog(ERROR, "unexpected classid %u", row.classid);
            }
            /* The next change must see this one (an object may be reached twice, as a type's array is). */
            CommandCounterIncrement();
        }
    }
    // The table stays open across all the roles, since each pass of the loop reads the rows
    // afresh, including changes made for the roles before it.
    heap_close(sdepRel, RowExclusiveLock);
}
