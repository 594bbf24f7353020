/*
 * Rows of qx_depend: recording, removing and repointing dependencies, and
 * the lookups other modules make through them (extension membership,
 * owned sequences, the index of a constraint).
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_oids.h"
#include "commands/extension.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace {

// Records which object depends on which other, and answers questions by scanning those rows from
// either end. The depender index finds what an object depends on, the reference index what depends
// on it, and begin_depend_scan builds the keys for both. Recording and repointing ask
// isObjectPinned first, so that no row is stored towards a pinned object. The delete functions
// share one scan and the lookups another, each passing in a lambda that picks rows by class and
// dependency type.
Oid row_oid(HeapTuple tup, TupleDesc desc, int attnum)
{
    bool isnull;
    return DatumGetObjectId(heap_getattr(tup, attnum, desc, &isnull));
}

// Like the other two readers this ignores isnull, so it suits only columns that always have a
// value. recordMultipleDependencies stores all seven columns without nulls.
int32 row_int4(HeapTuple tup, TupleDesc desc, int attnum)
{
    bool isnull;
    return DatumGetInt32(heap_getattr(tup, attnum, desc, &isnull));
}

char row_char(HeapTuple tup, TupleDesc desc, int attnum)
{
    bool isnull;
    return DatumGetChar(heap_getattr(tup, attnum, desc, &isnull));
}

/* A qx_depend row read into its seven fields. */
struct DependRow {
    Oid classid;
    Oid objid;
    // 0 stands for the object as a whole, and for a table any other value is a column number.
    int32 objsubid;
    // The three ref fields name the object depended on, the three before them the object that
    // depends.
    Oid refclassid;
    Oid refobjid;
    int32 refobjsubid;
    // Holds a DependencyType as its one-character code.
    char deptype;
};

} // namespace

/* Reads the fields of a qx_depend row. */
static DependRow read_depend_row(HeapTuple tup, TupleDesc desc)
{
    // The fields are copied out by value, so the result stays usable when the scan moves on.
    return DependRow{row_oid(tup, desc, Anum_qx_depend_classid),    row_oid(tup, desc, Anum_qx_depend_objid),
                     row_int4(tup, desc, Anum_qx_depend_objsubid),  row_oid(tup, desc, Anum_qx_depend_refclassid),
                     row_oid(tup, desc, Anum_qx_depend_refobjid),   row_int4(tup, desc, Anum_qx_depend_refobjsubid),
                     row_char(tup, desc, Anum_qx_depend_deptype)};
}

// Starts a scan that the caller must finish with systable_endscan. An indexId other than the
// depender index is taken as the reference index, and subId is ignored when allSubIds is true.
SysScanDesc begin_depend_scan(Relation depRel, Oid indexId, Oid classId, Oid objectId, int32 subId, bool allSubIds)
{
    bool depender = indexId == DependDependerIndexId;
    ScanKeyData keys[3];
    // Class and object come first on both sides, so leaving out the sub-id key still gives a
    // leading part of the index columns.
    ScanKeyInit(&keys[0], depender ? Anum_qx_depend_classid : Anum_qx_depend_refclassid, BTEqualStrategyNumber,
                F_OIDEQ, ObjectIdGetDatum(classId));
    ScanKeyInit(&keys[1], depender ? Anum_qx_depend_objid : Anum_qx_depend_refobjid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(objectId));
    int nkeys = 2;
    // For a table with dependencies on the table itself and on columns 1 and 2, allSubIds returns
    // the rows of sub-ids 0, 1 and 2, while subId 0 without it returns only those of the table as
    // a whole.
    if (!allSubIds) {
        ScanKeyInit(&keys[2], depender ? Anum_qx_depend_objsubid : Anum_qx_depend_refobjsubid, BTEqualStrategyNumber,
                    F_INT4EQ, Int32GetDatum(subId));
        nkeys = 3;
    }
    return systable_beginscan(depRel, indexId, true, SnapshotNow, nkeys, keys);
}

/*
 * Whether the object is pinned: the first row that references it is a pin
 * row. No other row is ever recorded on a pinned object, so the first one
 * answers.
 */
static bool isObjectPinned(const ObjectAddress *object, Relation depRel)
{
    // All sub-ids are scanned, so a question about a column is answered for the object it belongs
    // to.
    SysScanDesc scan = begin_depend_scan(depRel, DependReferenceIndexId, object->classId, object->objectId, 0, true);
    bool pinned = false;
    // No row means that nothing references the object, and it counts as not pinned.
    HeapTuple tup = systable_getnext(scan);
    if ((tup) != nullptr)
        pinned = row_char(tup, RelationGetDescr(depRel), Anum_qx_depend_deptype) == DEPENDENCY_PIN;
    systable_endscan(scan);
    return pinned;
}

void recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced, DependencyType behavior)
{
    recordMultipleDependencies(depender, referenced, 1, behavior);
}

// referenced points to an array of nreferenced entries, and each one that is not pinned gets its
// own row with the same depender and type. Equal entries are not merged, so they give equal rows.
void recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced, int nreferenced,
                                DependencyType behavior)
{
    if (nreferenced <= 0)
        return;
    /* The set-up program records the bootstrap objects' dependencies afterwards. */
    if (IsBootstrapProcessingMode())
        return;

    Relation depRel = heap_open(DependRelationId, RowExclusiveLock);
    CatalogIndexingState indstate = nullptr;
    Datum values[Natts_qx_depend];
    bool nulls[Natts_qx_depend] = {};
    for (int i = 0; i < nreferenced; i++, referenced++) {
        // Besides saving space, this keeps the rule that isObjectPinned relies on: an ordinary row
        // beside the pin row could come first in its scan and hide the pin.
        if (isObjectPinned(referenced, depRel))
            continue;
        values[Anum_qx_depend_classid - 1] = ObjectIdGetDatum(depender->classId);
        values[Anum_qx_depend_objid - 1] = ObjectIdGetDatum(depender->objectId);
        values[Anum_qx_depend_objsubid - 1] = Int32GetDatum(depender->objectSubId);
        values[Anum_qx_depend_refclassid - 1] = ObjectIdGetDatum(referenced->classId);
        values[Anum_qx_depend_refobjid - 1] = ObjectIdGetDatum(referenced->objectId);
        values[Anum_qx_depend_refobjsubid - 1] = Int32GetDatum(referenced->objectSubId);
        values[Anum_qx_depend_deptype - 1] = CharGetDatum(static_cast<char>(behavior));
        HeapTuple tup = heap_form_tuple(RelationGetDescr(depRel), values, nulls);
        simple_heap_insert(depRel, tup);
        /* The indexes are opened only once a row is actually stored. */
        if (indstate == nullptr)
            indstate = CatalogOpenIndexes(depRel);
        CatalogIndexInsert(indstate, tup);
        heap_freetuple(tup);
    }
    // Still null when every referenced object was pinned, and then there is nothing to close.
    if (indstate != nullptr)
        CatalogCloseIndexes(indstate);
    heap_close(depRel, RowExclusiveLock);
}

// Makes the object a member of the extension being created, and does nothing at other times. With
// isReplace the object may have existed before, so its present membership is looked up first.
void recordDependencyOnCurrentExtension(const ObjectAddress *object, bool isReplace)
{
    if (!creating_extension)
        return;
    if (isReplace) {
        Oid oldext = getExtensionOfObject(object->classId, object->objectId);
        if (OidIsValid(oldext)) {
            // The membership row is already there, and recording it again would store a second
            // one.
            if (oldext == CurrentExtensionObject)
                return;
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("%s is already a member of extension \"%s\"", getObjectDescription(object),
                                   get_extension_name(oldext))));
        }
    }
    ObjectAddress extension{ExtensionRelationId, CurrentExtensionObject, 0};
    // The object is the depender here, which is why getExtensionOfObject searches the depender
    // index.
    recordDependencyOn(object, &extension, DEPENDENCY_EXTENSION);
}

/* Deletes the object's rows (all sub-ids) for which remove(row) holds; the count deleted. */
template <typename Pred>
static long delete_depender_rows(Oid classId, Oid objectId, Pred remove)
{
    Relation depRel = heap_open(DependRelationId, RowExclusiveLock);
    SysScanDesc scan = begin_depend_scan(depRel, DependDependerIndexId, classId, objectId, 0, true);
    long count = 0;
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        // The predicate sees only a copy of the fields. Rows it refuses stay in place and are not
        // counted.
        if (!remove(read_depend_row(tup, RelationGetDescr(depRel))))
            continue;
        simple_heap_delete(depRel, &tup->t_self);
        count++;
    }
    systable_endscan(scan);
    heap_close(depRel, RowExclusiveLock);
    return count;
}

// skipExtensionDeps lets a caller clear the dependencies of an object and record them anew while
// it stays a member of its extension.
long deleteDependencyRecordsFor(Oid classId, Oid objectId, bool skipExtensionDeps)
{
    return delete_depender_rows(classId, objectId, [&](const DependRow &row) {
        // For an object with one normal, one auto and one extension row, two rows go and 2 is
        // returned when the flag is set; without it all three go.
        return !(skipExtensionDeps && row.deptype == DEPENDENCY_EXTENSION);
    });
}

// The class and the type of a row must both match. Which object of refclassid is referenced does
// not matter, so rows towards several of them can go in one call.
long deleteDependencyRecordsForClass(Oid classId, Oid objectId, Oid refclassId, char deptype)
{
    return delete_depender_rows(classId, objectId, [&](const DependRow &row) {
        return row.refclassid == refclassId && row.deptype == deptype;
    });
}

// Repoints the rows from one referenced object to another of the same class and returns how many
// were changed or dropped. A result of 0 tells the caller that no such dependency was recorded.
long changeDependencyFor(Oid classId, Oid objectId, Oid refClassId, Oid oldRefObjectId, Oid newRefObjectId)
{
    Relation depRel = heap_open(DependRelationId, RowExclusiveLock);

    // Rows towards a pinned object are not stored, so the scan below would find nothing to
    // repoint; this reports an error instead of returning 0.
    ObjectAddress objAddr{refClassId, oldRefObjectId, 0};
    if (isObjectPinned(&objAddr, depRel))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot remove dependency on %s because it is a system object",
                               getObjectDescription(&objAddr))));
    /* Towards a pinned object the rows are dropped: nothing is recorded on a pinned object. */
    objAddr.objectId = newRefObjectId;
    // The answer is the same for every row, so it is fetched once before the scan.
    bool newIsPinned = isObjectPinned(&objAddr, depRel);

    TupleDesc desc = RelationGetDescr(depRel);
    SysScanDesc scan = begin_depend_scan(depRel, DependDependerIndexId, classId, objectId, 0, true);
    long count = 0;
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        DependRow row = read_depend_row(tup, desc);
        // The index keys cover only the depender, so the referenced side is compared here. Its
        // sub-id is not compared, so dependencies on columns of the old object are repointed too.
        if (row.refclassid != refClassId || row.refobjid != oldRefObjectId)
            continue;
        if (newIsPinned) {
            simple_heap_delete(depRel, &tup->t_self);
        } else {
            Datum values[Natts_qx_depend] = {};
            bool nulls[Natts_qx_depend] = {};
            bool replace[Natts_qx_depend] = {};
            // Only the referenced OID changes; the depender, both sub-ids and the type carry over.
            // A normal row from object 50 to object 7 becomes a normal row from 50 to 9 when 9
            // replaces 7.
            values[Anum_qx_depend_refobjid - 1] = ObjectIdGetDatum(newRefObjectId);
            replace[Anum_qx_depend_refobjid - 1] = true;
            HeapTuple newtup = heap_modify_tuple(tup, desc, values, nulls, replace);
            simple_heap_update(depRel, &tup->t_self, newtup);
            // The referenced OID is part of the reference index, so without new entries a search
            // from the new object would miss the row.
            CatalogUpdateIndexes(depRel, newtup);
            heap_freetuple(newtup);
        }
        count++;
    }
    systable_endscan(scan);
    heap_close(depRel, RowExclusiveLock);
    return count;
}

/*
 * Runs visit on each row of the object's side given by indexId until it
 * returns true; the catalog is open with AccessShareLock meanwhile.
 */
template <typename Visit>
static void scan_depend_rows(Oid indexId, Oid classId, Oid objectId, int32 subId, bool allSubIds, Visit visit)
{
    Relation depRel = heap_open(DependRelationId, AccessShareLock);
    SysScanDesc scan = begin_depend_scan(depRel, indexId, classId, objectId, subId, allSubIds);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;)
        if (visit(read_depend_row(tup, RelationGetDescr(depRel))))
            break;
    systable_endscan(scan);
    heap_close(depRel, AccessShareLock);
}

// The first membership row answers, so an object is taken to belong to one extension at most.
// InvalidOid means that it belongs to none.
Oid getExtensionOfObject(Oid classId, Oid objectId)
{
    Oid result = InvalidOid;
    scan_depend_rows(DependDependerIndexId, classId, objectId, 0, true, [&](const DependRow &row) {
        if (row.refclassid == ExtensionRelationId && row.deptype == DEPENDENCY_EXTENSION) {
            result = row.refobjid;
            return true;
        }
        return false;
    });
    return result;
}

// A sequence counts as owned when it has an auto dependency on a relation. The table and column
// are written only when the result is true, so the caller must not read them after false.
bool sequenceIsOwned(Oid seqId, Oid *tableId, int32 *colId)
{
    bool found = false;
    scan_depend_rows(DependDependerIndexId, RelationRelationId, seqId, 0, true, [&](const DependRow &row) {
        if (row.refclassid == RelationRelationId && row.deptype == DEPENDENCY_AUTO) {
            *tableId = row.refobjid;
            *colId = row.refobjsubid;
            found = true;
            return true;
        }
        return false;
    });
    return found;
}

// Deletes the rows that sequenceIsOwned looks for: same depender, same referenced class, same
// type.
void markSequenceUnowned(Oid seqId)
{
    deleteDependencyRecordsForClass(RelationRelationId, seqId, RelationRelationId, DEPENDENCY_AUTO);
}

List *getOwnedSequences(Oid relid)
{
    List *result = NIL;
    scan_depend_rows(DependReferenceIndexId, RelationRelationId, relid, 0, true, [&](const DependRow &row) {
        // The scan returns everything that depends on the table, so the tests keep only whole
        // relations tied to one of its columns. The relkind test is needed because an index can
        // also have an auto dependency on a column, and it comes last because it costs a separate
        // lookup.
        if (row.classid == RelationRelationId && row.objsubid == 0 && row.refobjsubid != 0 &&
            row.deptype == DEPENDENCY_AUTO && get_rel_relkind(row.objid) == 'S')
            result = lappend_oid(result, row.objid);
        // Returning false for matches too keeps the scan going, since a table can own several
        // sequences.
        return false;
    });
    return result;
}

// An index made for a constraint depends on it internally, so the constraint is the search key on
// the reference side and the index is the depender. InvalidOid means that no such index was found,
// as for a check constraint.
Oid get_constraint_index(Oid constraintId)
{
    Oid indexId = InvalidOid;
    scan_depend_rows(DependReferenceIndexId, ConstraintRelationId, constraintId, 0, false, [&](const DependRow &row) {
        if (row.classid == RelationRelationId && row.objsubid == 0 && row.deptype == DEPENDENCY_INTERNAL &&
            get_rel_relkind(row.objid) == 'i') {
            indexId = row.objid;
            return true;
        }
        return false;
    });
    return indexId;
}

// Follows the same internal dependency from the other end, starting at the index. An index that
// was created without a constraint gives InvalidOid.
Oid get_index_constraint(Oid indexId)
{
    Oid constraintId = InvalidOid;
    scan_depend_rows(DependDependerIndexId, RelationRelationId, indexId, 0, false, [&](const DependRow &row) {
        if (row.refclassid == ConstraintRelationId && row.refobjsubid == 0 && row.deptype == DEPENDENCY_INTERNAL) {
            constraintId = row.refobjid;
            return true;
        }
        return false;
    });
    return constraintId;
}
