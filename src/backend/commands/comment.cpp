/*
 * Comments on objects: the COMMENT command and the rows of qx_description
 * and qx_shdescription, at most one per object (and column).
 */
#include "corvex.h"

#include "commands/comment.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/catalog_rows.h"
#include "catalog/indexing.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

namespace {



/* The two catalogs share the key columns' places, so one set of scan keys and one row buffer serve both. */
static_assert(Anum_qx_shdescription_objoid == Anum_qx_description_objoid &&
              Anum_qx_shdescription_classoid == Anum_qx_description_classoid &&
              Natts_qx_shdescription <= Natts_qx_description);

/* The layout of one of the two catalogs. */
struct DescriptionCatalog {
    Oid relid;
    Oid indexid;
    int natts;
    // Column number of the comment text, counted from 1. It is used as it stands for an update and
    // less 1 as an array index for an insert.
    int anum_description;
};
constexpr DescriptionCatalog local_catalog{DescriptionRelationId, DescriptionObjIndexId, Natts_qx_description,
                                           Anum_qx_description_description};
constexpr DescriptionCatalog shared_catalog{SharedDescriptionRelationId, SharedDescriptionObjIndexId,
                                            Natts_qx_shdescription, Anum_qx_shdescription_description};

/* Scan keys for (oid, classoid) and, when subid is given (>= 0), the sub-id; returns their number. */
int description_keys(ScanKeyData (&keys)[3], Oid oid, Oid classoid, int32 subid)
{
    // The first two keys are set for either catalog, through the column numbers that the assertion
    // above ties together.
    ScanKeyInit(&keys[0], Anum_qx_description_objoid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(oid));
    ScanKeyInit(&keys[1], Anum_qx_description_classoid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(classoid));
    // Callers pass a negative sub-id for the shared catalog, which has no such key, and for a
    // delete that should reach every sub-id. The third key is then left unset, and the returned
    // count of 2 keeps the scan from reading it.
    if (subid < 0)
        return 2;
    ScanKeyInit(&keys[2], Anum_qx_description_objsubid, BTEqualStrategyNumber, F_INT4EQ, Int32GetDatum(subid));
    return 3;
}

/* The common body of CreateComments and CreateSharedComments; subid < 0 for the shared catalog. */
void store_comment(const DescriptionCatalog &cat, Oid oid, Oid classoid, int32 subid, const char *comment)
{
    // An empty comment is folded into a null one, and null means removal. Setting a comment to the
    // empty string therefore deletes the row instead of storing an empty text.
    if (comment != nullptr && comment[0] == '\0')
        comment = nullptr;

    Relation rel = heap_open(cat.relid, RowExclusiveLock);
    ScanKeyData keys[3];
    int nkeys = description_keys(keys, oid, classoid, subid);
    SysScanDesc scan = systable_beginscan(rel, cat.indexid, true, SnapshotNow, nkeys, keys);
    bool found = false;
    // With the full key the scan meets at most one row, and that row is deleted or given the new
    // text. The found flag then tells the code below whether an insert is still due.
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        found = true;
        if (comment == nullptr)
            simple_heap_delete(rel, &tup->t_self);
        else
            CatalogUpdateColumns(rel, tup, {{cat.anum_description, PointerGetDatum(cstring_to_text(comment)), false}});
    }
    systable_endscan(scan);

    // Removing a comment that does not exist falls through here and does nothing.
    if (!found && comment != nullptr) {
        // Sized for the wider local catalog; the assertion at the top guarantees that a shared row
        // fits too. Forming the tuple takes just as many entries as the opened relation has
        // columns.
        Datum values[Natts_qx_description] = {};
        bool nulls[Natts_qx_description] = {};
        values[Anum_qx_description_objoid - 1] = ObjectIdGetDatum(oid);
        values[Anum_qx_description_classoid - 1] = ObjectIdGetDatum(classoid);
        // For the shared catalog this column does not exist, and the slot must stay untouched
        // because the numbering of the two catalogs differs from here on.
        if (subid >= 0)
            values[Anum_qx_description_objsubid - 1] = Int32GetDatum(subid);
        values[cat.anum_description - 1] = PointerGetDatum(cstring_to_text(comment));
        HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        simple_heap_insert(rel, tup);
        // Has to follow the insert, which gives the tuple its position; the index entries point at
        // that position.
        CatalogUpdateIndexes(rel, tup);
        heap_freetuple(tup);
    }
    // Closing with NoLock keeps the RowExclusiveLock until the transaction ends, whereas
    // delete_comments gives its lock back at the close.
    heap_close(rel, NoLock);
}

/* Deletes the rows of (oid, classoid[, subid]); subid < 0 matches every sub-id. */
void delete_comments(const DescriptionCatalog &cat, Oid oid, Oid classoid, int32 subid)
{
    Relation rel = heap_open(cat.relid, RowExclusiveLock);
    ScanKeyData keys[3];
    int nkeys = description_keys(keys, oid, classoid, subid);
    SysScanDesc scan = systable_beginscan(rel, cat.indexid, true, SnapshotNow, nkeys, keys);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;)
        simple_heap_delete(rel, &tup->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

} // namespace

// A subid of 0 stands for the object as a whole and a positive one for a column.
void CreateComments(Oid oid, Oid classoid, int32 subid, const char *comment)
{
    store_comment(local_catalog, oid, classoid, subid, comment);
}

// Passes -1 as the sub-id, since a shared object has no columns to comment on; that also limits
// the scan to two keys.
void CreateSharedComments(Oid oid, Oid classoid, const char *comment)
{
    store_comment(shared_catalog, oid, classoid, -1, comment);
}

// A subid of 0 is turned into -1, which matches every sub-id. For a table with comments on itself
// and on columns 1 and 2, a call with 0 removes all three rows, while a call with 2 removes the
// one for column 2.
void DeleteComments(Oid oid, Oid classoid, int32 subid)
{
    delete_comments(local_catalog, oid, classoid, subid == 0 ? -1 : subid);
}

void DeleteSharedComments(Oid oid, Oid classoid)
{
    delete_comments(shared_catalog, oid, classoid, -1);
}

// Returns a freshly allocated string, or null when there is no row or its text is null. A subid of
// 0 here means just the object's own comment, unlike in DeleteComments.
char *GetComment(Oid oid, Oid classoid, int32 subid)
{
    Relation rel = heap_open(DescriptionRelationId, AccessShareLock);
    ScanKeyData keys[3];
    int nkeys = description_keys(keys, oid, classoid, subid);
    SysScanDesc scan = systable_beginscan(rel, DescriptionObjIndexId, true, SnapshotNow, nkeys, keys);
    char *comment = nullptr;
    HeapTuple tup = systable_getnext(scan);
    if (tup != nullptr) {
        bool isnull;
        Datum value = heap_getattr(tup, Anum_qx_description_description, RelationGetDescr(rel), &isnull);
        // Conversion makes a separate copy, so the result stays valid after the scan that owns the
        // tuple has ended.
        if (!isnull)
            comment = text_to_cstring(DatumGetTextP(value));
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return comment;
}

// Lets through anything that is not a column, or that came without an open relation. For a column,
// the relation must be of kind r, v, c or f; a column of an index or a sequence, for example, is
// refused under the caller's routine name.
void check_column_relation_kind(const char *routine, ObjectKind objkind, Relation relation)
{
    if (objkind != OBJECT_COLUMN || relation == nullptr)
        return;
    char kind = RelationGetRelkind(relation);
    if (kind != 'r' && kind != 'v' && kind != 'c' && kind != 'f')
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table, view, composite type, or foreign table",
                                                        RelationGetRelationName(relation))));
}

void CommentObject(CommentStmt *stmt)
{
    /* A dump restored into a database of another name must not fail on its COMMENT ON DATABASE. */
    if (stmt->objkind == OBJECT_DATABASE && list_length(stmt->object_name) == 1) {
        const char *database = strVal(linitial(stmt->object_name));
        // The lookup is told to tolerate a missing database, so it returns an invalid OID and the
        // command can end with a warning. Without this early return, the general lookup below
        // would raise an error.
        if (!OidIsValid(get_database_oid(database, true))) {
            ereport(WARNING, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", database)));
            return;
        }
    }

    Relation relation = nullptr;
    // Resolves the name, locks the object and, for relation-based kinds, hands back the open
    // relation. ShareUpdateExclusiveLock conflicts with itself, so two COMMENT commands on one
    // table take turns while ordinary reads and writes continue.
    ObjectAddress address = get_object_address(stmt->objkind, stmt->object_name, stmt->object_args, &relation,
                                               ShareUpdateExclusiveLock, false);
    // Needs the resolved address, and must come before anything is written.
    check_object_ownership(GetUserId(), stmt->objkind, address, stmt->object_name, stmt->object_args, relation);
    check_column_relation_kind(QX_FUNCNAME_MACRO, stmt->objkind, relation);

    switch (stmt->objkind) {
    // Databases, tablespaces and roles belong to the whole cluster, so their comments go to the
    // shared catalog, where every database sees them. Other kinds are stored in the current
    // database.
    case OBJECT_DATABASE:
    case OBJECT_TABLESPACE:
    case OBJECT_ROLE:
        CreateSharedComments(address.objectId, address.classId, stmt->comment);
        break;
    default:
        CreateComments(address.objectId, address.classId, address.objectSubId, stmt->comment);
        break;
    }
    // The relation is closed but its lock is held to the end of the transaction, so the object
    // cannot be dropped before the new comment is committed.
    if (relation != nullptr)
        relation_close(relation, NoLock);
}
