/*
 * ALTER TABLE subcommands that change a relation's properties or its place
 * in a hierarchy without touching its columns: OWNER TO, storage options,
 * the clustering mark, ENABLE/DISABLE RULE, INHERIT / NO INHERIT, OF /
 * NOT OF; SET SCHEMA of relations; and the name-lookup callback of ALTER of
 * relations.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/reloptions.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/qx_columns.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_inherits_fn.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_type_fn.h"
#include "commands/alter_relation.h"
#include "commands/cluster.h"
#include "commands/tablecmds.h"
#include "commands/typecmds.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parse_type.h"
#include "rewrite/rewriteDefine.h"
#include "storage/lmgr.h"
#include "utils/acl.h"
#include "utils/varlena.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/tqual.h"
#include "utils/typcache.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {


// Callers must always pass isnull, but those reading a column they treat as never null ignore the
// flag afterwards. A pass-by-reference result points into the tuple, so it is good only as long as
// the tuple is.
Datum row_value(HeapTuple tuple, int attnum, Relation rel, bool *isnull)
{
    return heap_getattr(tuple, attnum, RelationGetDescr(rel), isnull);
}

/* The qx_class row of a relation, as a cache reference; the internal error when it is missing. */
HeapTuple class_tuple(Oid relid, const char *routine = __builtin_FUNCTION())
{
    // The caller owns the reference and must hand it back with ReleaseSysCache once it has
    // finished with the row. The default argument is evaluated at the call site, so the error
    // below carries the name of the calling function and not of this helper.
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for relation %u", relid);
    return tuple;
}

/* A scan of catalog rel by one OID key through the index. */
SysScanDesc scan_by_oid(Relation rel, Oid indexId, int attnum, Oid value, ScanKeyData *key)
{
    // The key is filled in storage the caller supplies, so that it is still there while the scan
    // runs. The caller also ends the scan and keeps the catalog open until then.
    ScanKeyInit(key, attnum, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(value));
    return systable_beginscan(rel, indexId, true, SnapshotNow, 1, key);
}

/* ---- OWNER TO ---- */

void change_owner_fix_column_acls(Oid relationOid, Oid oldOwnerId, Oid newOwnerId)
{
    // Column privileges live in the attribute rows, apart from the table's own ACL, so an owner
    // change must rewrite them separately. In each ACL the old owner is replaced by the new one;
    // if alice hands the table to bob, a column grant made by alice then reads as made by bob.
    Relation attRelation = heap_open(AttributeRelationId, RowExclusiveLock);
    ScanKeyData key;
    SysScanDesc scan = scan_by_oid(attRelation, AttributeRelidNumIndexId, Anum_qx_attribute_attrelid, relationOid, &key);
    while (HeapTuple attributeTuple = systable_getnext(scan)) {
        if (catalog_form<FormData_qx_attribute>(attributeTuple)->attisdropped)
            continue;
        bool isNull;
        Datum aclDatum = row_value(attributeTuple, Anum_qx_attribute_attacl, attRelation, &isNull);
        // A null ACL holds no grants that name the old owner, so there is nothing to rewrite and
        // the column stays null.
        if (isNull)
            continue;
        Acl *newAcl = aclnewowner(DatumGetAclP(aclDatum), oldOwnerId, newOwnerId);
        CatalogUpdateColumns(attRelation, attributeTuple, {{Anum_qx_attribute_attacl, PointerGetDatum(newAcl), false}});
    }
    systable_endscan(scan);
    heap_close(attRelation, RowExclusiveLock);
}

/* Calls fn(relation OID) for each relation that depends automatically on a column of the table. */
template <typename Fn> void for_each_column_dependent_relation(Oid relationOid, Fn fn)
{
    Relation depRel = heap_open(DependRelationId, AccessShareLock);
    ScanKeyData key[2];
    // The two keys select everything that refers to this table or to one of its columns. The
    // column number is not part of the key, so the loop does the rest of the selection.
    ScanKeyInit(&key[0], Anum_qx_depend_refclassid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(RelationRelationId));
    ScanKeyInit(&key[1], Anum_qx_depend_refobjid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relationOid));
    SysScanDesc scan = systable_beginscan(depRel, DependReferenceIndexId, true, SnapshotNow, 2, key);
    while (HeapTuple tup = systable_getnext(scan)) {
        bool isnull;
        int32 refobjsubid = DatumGetInt32(row_value(tup, Anum_qx_depend_refobjsubid, depRel, &isnull));
        Oid classid = DatumGetObjectId(row_value(tup, Anum_qx_depend_classid, depRel, &isnull));
        int32 objsubid = DatumGetInt32(row_value(tup, Anum_qx_depend_objsubid, depRel, &isnull));
        char deptype = DatumGetChar(row_value(tup, Anum_qx_depend_deptype, depRel, &isnull));
        // What passes is a whole relation (objsubid 0) with an automatic dependency on one
        // particular column. For a sequence tied to column 2 the row has refobjsubid 2 and is
        // passed on; a row with refobjsubid 0 refers to the table itself and is skipped. The
        // relation's kind is not tested, so fn has to check relkind itself.
        if (refobjsubid == 0 || classid != RelationRelationId || objsubid != 0 || deptype != DEPENDENCY_AUTO)
            continue;
        fn(DatumGetObjectId(row_value(tup, Anum_qx_depend_objid, depRel, &isnull)));
    }
    systable_endscan(scan);
    relation_close(depRel, AccessShareLock);
}

// Gives the new owner to the sequences tied to the table's columns. Each dependent relation has to
// be opened before its relkind can be read, so the lock is taken first and given back at once if
// it turns out not to be a sequence.
void change_owner_recurse_to_sequences(Oid relationOid, Oid newOwnerId, LockMode lockmode)
{
    for_each_column_dependent_relation(relationOid, [&](Oid objid) {
        Relation seqRel = relation_open(objid, lockmode);
        if (seqRel->rd_rel->relkind != 'S') {
            relation_close(seqRel, lockmode);
            return;
        }
        // Passing true for recursing is essential: these sequences are owned by a column, and a
        // direct call would be refused with "cannot change owner of sequence".
        ATExecChangeOwner(objid, newOwnerId, true, lockmode);
        // NoLock closes the relation but keeps its lock until the transaction ends, so nobody else
        // can alter the sequence between the change and the commit.
        relation_close(seqRel, NoLock);
    });
}

/* ---- inheritance ---- */

/* The SQL text of a CHECK constraint's expression, deparsed over its own table. */
std::string decompile_conbin(HeapTuple contup, Relation conRel, const char *routine = __builtin_FUNCTION())
{
    // The stored expression is a serialized node tree. It is turned back into nodes and deparsed
    // with the constraint's own table as context, so column numbers become column names. That
    // makes the text comparable between tables that number their columns differently.
    bool isnull;
    Datum attr = row_value(contup, Anum_qx_constraint_conbin, conRel, &isnull);
    if (isnull)
        elog_as(routine, ERROR, "null conbin for constraint %u", HeapTupleGetOid(contup));
    Oid conrelid = DatumGetObjectId(row_value(contup, Anum_qx_constraint_conrelid, conRel, &isnull));
    char *conbin = text_to_cstring(DatumGetTextPP(attr));
    char *relname = get_rel_name(conrelid);
    char *src = deparse_expression((Node *) stringToNode(conbin), deparse_context_for(relname, conrelid), false, false);
    std::string result(src);
    pfree(src);
    pfree(conbin);
    return result;
}

/* Two CHECK constraints are the same when their deferral flags match and they deparse to the same text. */
bool constraints_equivalent(HeapTuple a, HeapTuple b, Relation conRel)
{
    // The flags are compared first because they are cheap; deparsing happens only when both agree.
    // Since the comparison is textual, "a > 0" and "0 < a" count as different although they mean
    // the same.
    bool isnull;
    for (int attnum : {int(Anum_qx_constraint_condeferrable), int(Anum_qx_constraint_condeferred)})
        if (DatumGetBool(row_value(a, attnum, conRel, &isnull)) != DatumGetBool(row_value(b, attnum, conRel, &isnull)))
            return false;
    return decompile_conbin(a, conRel) == decompile_conbin(b, conRel);
}

char constraint_type(HeapTuple tup, Relation conRel)
{
    bool isnull;
    return DatumGetChar(row_value(tup, Anum_qx_constraint_contype, conRel, &isnull));
}

bool constraint_no_inherit(HeapTuple tup, Relation conRel)
{
    bool isnull;
    return DatumGetBool(row_value(tup, Anum_qx_constraint_connotinherited, conRel, &isnull));
}

int32 constraint_inhcount(HeapTuple tup, Relation conRel)
{
    bool isnull;
    return DatumGetInt32(row_value(tup, Anum_qx_constraint_coninheritedcount, conRel, &isnull));
}

// The returned name points into the tuple and is not a copy. It must not be used after the scan
// has moved past that row; ATExecDropInherit copies the names into strings for this reason.
const char *constraint_name(HeapTuple tup, Relation conRel)
{
    bool isnull;
    return NameStr(*DatumGetName(row_value(tup, Anum_qx_constraint_conname, conRel, &isnull)));
}

// Matches every live parent column to a child column by name, not by position, and raises the
// child's inheritance count. Type, type modifier and collation must be identical and a NOT NULL
// parent column needs a NOT NULL child column. Additional child columns are not looked at and so
// are allowed. The first mismatch raises an error, which rolls back the counts already raised.
void MergeAttributesIntoExisting(Relation child_rel, Relation parent_rel)
{
    Relation attrrel = heap_open(AttributeRelationId, RowExclusiveLock);
    TupleDesc tupleDesc = RelationGetDescr(parent_rel);
    for (int parent_attno = 1; parent_attno <= tupleDesc->natts; parent_attno++) {
        Form_qx_attribute attribute = tupleDesc->attrs[parent_attno - 1];
        if (attribute->attisdropped)
            continue;
        const char *attributeName = NameStr(attribute->attname);
        // A private copy is needed because the row is modified in place below; a shared cache
        // entry must never be written to.
        HeapTuple tuple = SearchSysCacheCopyAttName(RelationGetRelid(child_rel), attributeName);
        if (tuple == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("child table is missing column \"%s\"", attributeName)));
        Form_qx_attribute childatt = catalog_form<FormData_qx_attribute>(tuple);
        // The type modifier counts too, so varchar(10) in the parent does not match varchar(20) in
        // the child.
        if (attribute->atttypid != childatt->atttypid || attribute->atttypmod != childatt->atttypmod)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("child table \"%s\" has different type for column \"%s\"",
                                   RelationGetRelationName(child_rel), attributeName)));
        if (attribute->attcollation != childatt->attcollation)
            ereport(ERROR, (errcode(ERRCODE_COLLATION_MISMATCH),
                            errmsg("child table \"%s\" has different collation for column \"%s\"",
                                   RelationGetRelationName(child_rel), attributeName)));
        // The test is one-sided: a child may be stricter than its parent, but a nullable child
        // column would let rows with nulls show up when the parent is queried.
        if (attribute->attnotnull && !childatt->attnotnull)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("column \"%s\" in child table must be marked NOT NULL", attributeName)));
        // attislocal is left as it is. A column defined by the child itself goes from count 0 to 1
        // and is then both local and inherited; with a second parent having the same column it
        // goes to 2. ATExecDropInherit takes these steps back one at a time.
        childatt->attinhcount++;
        simple_heap_update(attrrel, &tuple->t_self, tuple);
        CatalogUpdateIndexes(attrrel, tuple);
        heap_freetuple(tuple);
    }
    heap_close(attrrel, RowExclusiveLock);
}

// Requires each inheritable CHECK constraint of the parent to exist on the child under the same
// name and with an equivalent definition, and counts it as inherited once more. Other constraint
// types and NO INHERIT constraints of the parent are passed over. The child's constraints are
// scanned afresh for each parent constraint.
void MergeConstraintsIntoExisting(Relation child_rel, Relation parent_rel)
{
    Relation catalog_relation = heap_open(ConstraintRelationId, RowExclusiveLock);
    ScanKeyData parent_key;
    SysScanDesc parent_scan = scan_by_oid(catalog_relation, ConstraintRelidIndexId, Anum_qx_constraint_conrelid,
                                          RelationGetRelid(parent_rel), &parent_key);
    while (HeapTuple parent_tuple = systable_getnext(parent_scan)) {
        if (constraint_type(parent_tuple, catalog_relation) != 'c' ||
            constraint_no_inherit(parent_tuple, catalog_relation))
            continue;
        // The name points into parent_tuple, which stays current during the whole inner scan
        // because the outer scan does not advance until that has ended.
        const char *parent_name = constraint_name(parent_tuple, catalog_relation);
        ScanKeyData child_key;
        SysScanDesc child_scan = scan_by_oid(catalog_relation, ConstraintRelidIndexId, Anum_qx_constraint_conrelid,
                                             RelationGetRelid(child_rel), &child_key);
        bool found = false;
        while (HeapTuple child_tuple = systable_getnext(child_scan)) {
            if (constraint_type(child_tuple, catalog_relation) != 'c' ||
                strcmp(parent_name, constraint_name(child_tuple, catalog_relation)) != 0)
                continue;
            // An equal name with a different definition is an error and not a reason to search on,
            // as the child could not take a second constraint of that name from its parent.
            if (!constraints_equivalent(parent_tuple, child_tuple, catalog_relation))
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("child table \"%s\" has different definition for check constraint \"%s\"",
                                       RelationGetRelationName(child_rel), parent_name)));
            // A NO INHERIT constraint on the child cannot stand in for an inherited one, because
            // it would not reach the child's own children while the parent's constraint has to.
            if (constraint_no_inherit(child_tuple, catalog_relation))
                ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                errmsg("constraint \"%s\" conflicts with non-inherited constraint on child table "
                                       "\"%s\"",
                                       parent_name, RelationGetRelationName(child_rel))));
            // Only the count changes, for example from 0 to 1; the flag that marks the constraint
            // as the child's own is untouched.
            CatalogUpdateColumns(catalog_relation, child_tuple,
                                 {{Anum_qx_constraint_coninheritedcount,
                                   Int32GetDatum(constraint_inhcount(child_tuple, catalog_relation) + 1), false}});
            found = true;
            break;
        }
        systable_endscan(child_scan);
        if (!found)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("child table is missing constraint \"%s\"", parent_name)));
    }
    systable_endscan(parent_scan);
    heap_close(catalog_relation, RowExclusiveLock);
}

/* Deletes the relation's normal dependencies on object (refclassid, refobjid). */
void drop_parent_dependency(Oid relid, Oid refclassid, Oid refobjid)
{
    // Serves two kinds of link: the one to an inheritance parent, with the relation catalog as
    // refclassid, and the one to the row type of a typed table, with the type catalog. Finding no
    // matching row is not an error.
    Relation catalogRelation = heap_open(DependRelationId, RowExclusiveLock);
    ScanKeyData key[3];
    ScanKeyInit(&key[0], Anum_qx_depend_classid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(RelationRelationId));
    ScanKeyInit(&key[1], Anum_qx_depend_objid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    ScanKeyInit(&key[2], Anum_qx_depend_objsubid, BTEqualStrategyNumber, F_INT4EQ, Int32GetDatum(0));
    SysScanDesc scan = systable_beginscan(catalogRelation, DependDependerIndexId, true, SnapshotNow, 3, key);
    while (HeapTuple depTuple = systable_getnext(scan)) {
        bool isnull;
        // The index keys cover only the dependent side, so the referenced object is tested here.
        // Requiring refobjsubid 0 and a normal dependency keeps other links of the relation, such
        // as automatic ones or those to single columns, from being deleted.
        if (DatumGetObjectId(row_value(depTuple, Anum_qx_depend_refclassid, catalogRelation, &isnull)) == refclassid &&
            DatumGetObjectId(row_value(depTuple, Anum_qx_depend_refobjid, catalogRelation, &isnull)) == refobjid &&
            DatumGetInt32(row_value(depTuple, Anum_qx_depend_refobjsubid, catalogRelation, &isnull)) == 0 &&
            DatumGetChar(row_value(depTuple, Anum_qx_depend_deptype, catalogRelation, &isnull)) == DEPENDENCY_NORMAL)
            simple_heap_delete(catalogRelation, &depTuple->t_self);
    }
    systable_endscan(scan);
    heap_close(catalogRelation, RowExclusiveLock);
}

void set_class_column(Oid relid, int attnum, Datum value, const char *routine = __builtin_FUNCTION())
{
    // Sets one column of the relation's catalog row to a non-null value. The caller's name is
    // passed on to class_tuple, so a failed lookup is reported under the function that asked for
    // the change.
    Relation relationRelation = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple classtuple = class_tuple(relid, routine);
    CatalogUpdateColumns(relationRelation, classtuple, {{attnum, value, false}});
    ReleaseSysCache(classtuple);
    heap_close(relationRelation, RowExclusiveLock);
}

/* ---- SET SCHEMA ---- */

void AlterIndexNamespaces(Relation classRel, Relation rel, Oid oldNspOid, Oid newNspOid)
{
    // Indexes are moved with hasDependEntry false, because they have no schema dependency of their
    // own to change; they hang on their table. No row type is moved for them either, unlike for
    // tables and sequences.
    List *indexList = RelationGetIndexList(rel);
    ListItem *l;
    foreach(l, indexList)
        AlterRelationNamespaceInternal(classRel, lfirst_oid(l), oldNspOid, newNspOid, false);
    list_free(indexList);
}

// Moves the sequences tied to the table's columns, along with their row types. The dependent
// relations come from for_each_column_dependent_relation, which does not look at relkind, so each
// is opened and checked here. Relations that are skipped are unlocked at once; a moved sequence
// stays locked until the transaction ends.
void AlterSeqNamespaces(Relation classRel, Relation rel, Oid oldNspOid, Oid newNspOid, const char *,
                        LockMode lockmode)
{
    for_each_column_dependent_relation(RelationGetRelid(rel), [&](Oid objid) {
        Relation seqRel = relation_open(objid, lockmode);
        /* A sequence that is an extension's member may have moved already, as a member of its own. */
        if (seqRel->rd_rel->relkind != 'S' || seqRel->rd_rel->relnamespace == newNspOid) {
            relation_close(seqRel, lockmode);
            return;
        }
        // Had a sequence already in the new schema got this far, the name check in the callee
        // would find the sequence itself and report a duplicate.
        AlterRelationNamespaceInternal(classRel, objid, oldNspOid, newNspOid, true);
        AlterTypeNamespaceInternal(seqRel->rd_rel->reltype, newNspOid, false, false);
        relation_close(seqRel, NoLock);
    });
}

// Shared by the owner and the schema change, both of which refuse to act on a sequence alone when
// a column owns it. The message is used as a format with the sequence name as its argument; a text
// without a placeholder simply ignores it. The caller's function name is passed in so that the
// error is reported under it.
[[noreturn]] void linked_sequence_error(const char *routine, int sqlstate, const char *message, Oid seqOid, Oid tableId)
{
    ereport_as(routine, ERROR,
               (errcode(sqlstate), errmsg(message, get_rel_name(seqOid)),
                errdetail("Sequence \"%s\" is linked to table \"%s\".", get_rel_name(seqOid), get_rel_name(tableId))));
    // ereport_as does not come back at ERROR level; this line tells the compiler so, which the
    // noreturn attribute relies on.
    qx_unreachable();
}

} // namespace

// Changes the owner of a relation and of all that must follow it: column ACLs, row type, indexes,
// TOAST table and owned sequences. It calls itself for these with recursing true, which lifts the
// limits on relation kinds and the permission checks that apply to a direct command. For a table
// with an index and a serial column the order is the table's own row, then the index, then the
// TOAST table with its index, then the sequence.
void ATExecChangeOwner(Oid relationOid, Oid newOwnerId, bool recursing, LockMode lockmode)
{
    Relation target_rel = relation_open(relationOid, lockmode);
    Relation class_rel = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tuple = class_tuple(relationOid);
    Form_qx_class tuple_class = catalog_form<FormData_qx_class>(tuple);

    switch (tuple_class->relkind) {
    case 'r':
    case 'v':
    case 'f':
        break;
    case 'i':
        if (!recursing) {
            /* An index follows its table's owner: the command succeeds and changes nothing. */
            if (tuple_class->relowner != newOwnerId)
                ereport(WARNING, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                                  errmsg("cannot change owner of index \"%s\"", NameStr(tuple_class->relname)),
                                  errhint("Change the ownership of the index's table, instead.")));
            // With the target set to the present owner, the comparison below finds no difference
            // and the whole change is skipped, permission checks included.
            newOwnerId = tuple_class->relowner;
        }
        break;
    case 'S':
        // A sequence owned by a column must keep the owner of its table, so it can be changed only
        // through the table, which arrives here with recursing true. Naming the owner it already
        // has is accepted as a no-op.
        if (!recursing && tuple_class->relowner != newOwnerId) {
            Oid tableId;
            int32 colId;
            if (sequenceIsOwned(relationOid, &tableId, &colId))
                linked_sequence_error(QX_FUNCNAME_MACRO, ERRCODE_FEATURE_NOT_SUPPORTED,
                                      "cannot change owner of sequence \"%s\"", relationOid, tableId);
        }
        break;
    case 'c':
        if (recursing)
            break;
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is a composite type", NameStr(tuple_class->relname)),
                        errhint("Use ALTER TYPE instead.")));
        break;
    case 't':
        // A TOAST table is reached only from its main table; a direct command falls through to the
        // wrong-kind error.
        if (recursing)
            break;
        [[fallthrough]];
    default:
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table, view, sequence, or foreign table",
                               NameStr(tuple_class->relname))));
    }

    // When the owner is already right, nothing is written, no permission is checked and the
    // dependents are not visited either.
    if (tuple_class->relowner != newOwnerId) {
        Oid oldOwnerId = tuple_class->relowner;
        // The checks are made once, for the relation named in the command. Dependents skip them,
        // since their change follows from one that has already been allowed.
        if (!recursing && !superuser()) {
            if (!qx_class_ownercheck(relationOid, GetUserId()))
                aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(target_rel));
            // Owning the relation is not enough. The user must also be a member of the new owner's
            // role, and that role must have CREATE on the schema, as if it had created the
            // relation there itself. For alice to give s.t to bob, alice must own s.t and belong
            // to bob, and bob needs CREATE on s.
            check_is_member_of_role(GetUserId(), newOwnerId);
            Oid namespaceOid = tuple_class->relnamespace;
            AclResult aclresult = qx_namespace_aclcheck(namespaceOid, newOwnerId, ACL_CREATE);
            if (aclresult != ACLCHECK_OK)
                aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceOid));
        }

        // The owner and the ACL go into one row update. The ACL is added only if there is one; a
        // null ACL stands for the default privileges and must stay null.
        std::vector<CatalogColumnValue> columns = {{Anum_qx_class_relowner, ObjectIdGetDatum(newOwnerId), false}};
        bool isNull;
        Datum aclDatum = SysCacheGetAttr(RELATION_BY_OID, tuple, Anum_qx_class_relacl, &isNull);
        if (!isNull)
            columns.push_back({Anum_qx_class_relacl,
                               PointerGetDatum(aclnewowner(DatumGetAclP(aclDatum), oldOwnerId, newOwnerId)), false});
        CatalogUpdateColumns(class_rel, tuple, columns);

        change_owner_fix_column_acls(relationOid, oldOwnerId, newOwnerId);

        char relkind = tuple_class->relkind;
        /* Indexes and TOAST tables have no owner dependency; a composite type's is its type's. */
        if (relkind != 'c' && relkind != 'i' && relkind != 't')
            changeDependencyOnOwner(RelationRelationId, relationOid, newOwnerId);
        // The row type shares its relation's owner, so it is changed in the same step. The last
        // argument is true only for a composite type, whose owner dependency belongs to the type
        // and so has to be changed with it.
        if (relkind != 'i' && OidIsValid(tuple_class->reltype))
            AlterTypeOwnerInternal(tuple_class->reltype, newOwnerId, relkind == 'c');

        // TOAST tables are included because they have an index as well, which is reached when the
        // call for the TOAST table gets here.
        if (relkind == 'r' || relkind == 't') {
            List *index_oid_list = RelationGetIndexList(target_rel);
            ListItem *i;
            foreach(i, index_oid_list)
                ATExecChangeOwner(lfirst_oid(i), newOwnerId, true, lockmode);
            list_free(index_oid_list);
        }
        if (relkind == 'r') {
            if (OidIsValid(tuple_class->reltoastrelid))
                ATExecChangeOwner(tuple_class->reltoastrelid, newOwnerId, true, lockmode);
            change_owner_recurse_to_sequences(relationOid, newOwnerId, lockmode);
        }
    }

    ReleaseSysCache(tuple);
    heap_close(class_rel, RowExclusiveLock);
    // The lock on the relation is kept to the end of the transaction, so that others do not work
    // with it before the new owner is committed.
    relation_close(target_rel, NoLock);
}

void ATExecClusterOn(Relation rel, const char *indexName, LockMode lockmode)
{
    // The index is looked up only in the table's own schema, since an index always lives there.
    // The name alone could still belong to some other relation, so check_index_is_clusterable
    // examines it against the table before the mark is set.
    Oid indexOid = get_relname_relid(indexName, rel->rd_rel->relnamespace);
    if (!OidIsValid(indexOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("index \"%s\" for table \"%s\" does not exist",
                                                                 indexName, RelationGetRelationName(rel))));
    check_index_is_clusterable(rel, indexOid, false, lockmode);
    mark_index_clustered(rel, indexOid);
}

void ATExecDropCluster(Relation rel, LockMode)
{
    // An invalid OID stands for "no index", so the mark is taken from whichever index has it.
    mark_index_clustered(rel, InvalidOid);
}

// Handles SET, RESET and full replacement of storage options. The same definition list is
// processed twice: first for the relation itself, then for its TOAST table, each pass picking out
// the options of its own namespace. From (fillfactor=70, toast.autovacuum_enabled=false) the first
// pass stores fillfactor and the second stores autovacuum_enabled.
void ATExecSetRelOptions(Relation rel, List *defList, AlterTableCommandKind operation, LockMode lockmode)
{
    // An empty list changes nothing for SET and RESET, but for a replacement it means that all
    // options are to be removed, so that case must go on.
    if (defList == NIL && operation != AT_ReplaceRelOptions)
        return;
    static const char *const validnsps[] = {"toast", nullptr};
    bool isReset = operation == AT_ResetRelOptions;
    Relation pgclass = heap_open(RelationRelationId, RowExclusiveLock);
    Oid relid = RelationGetRelid(rel);
    HeapTuple tuple = class_tuple(relid);

    bool isnull = true;
    Datum datum = Datum(0);
    // A replacement starts from no options at all; the other operations start from the stored ones
    // and merge into them or remove from them.
    if (operation != AT_ReplaceRelOptions)
        datum = SysCacheGetAttr(RELATION_BY_OID, tuple, Anum_qx_class_reloptions, &isnull);
    Datum newOptions = transformRelOptions(isnull ? Datum(0) : datum, defList, nullptr, validnsps, false, isReset);

    // The combined options are parsed here only to have bad names or values rejected before the
    // row is written; the parsed result is thrown away. Indexes are checked by the options routine
    // of their access method, as each method has options of its own.
    switch (rel->rd_rel->relkind) {
    case 'r':
    case 't':
    case 'v':
        (void) heap_reloptions(rel->rd_rel->relkind, newOptions, true);
        break;
    case 'i':
        (void) index_reloptions(rel->rd_am->amoptions, newOptions, true);
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table, index, or TOAST table",
                                                                  RelationGetRelationName(rel))));
    }
    // If no option is left, the column is set to null and not to an empty array, because Datum(0)
    // is not a valid array pointer.
    CatalogUpdateColumns(pgclass, tuple, {{Anum_qx_class_reloptions, newOptions, newOptions == Datum(0)}});
    ReleaseSysCache(tuple);

    /* The toast.* options go to the TOAST table, validated as its own. */
    Oid toastid = rel->rd_rel->reltoastrelid;
    if (OidIsValid(toastid)) {
        // Locked as strongly as the main table, and kept locked after the close below until the
        // transaction ends.
        Relation toastrel = heap_open(toastid, lockmode);
        tuple = class_tuple(toastid);
        isnull = true;
        datum = Datum(0);
        if (operation != AT_ReplaceRelOptions)
            datum = SysCacheGetAttr(RELATION_BY_OID, tuple, Anum_qx_class_reloptions, &isnull);
        newOptions = transformRelOptions(isnull ? Datum(0) : datum, defList, "toast", validnsps, false, isReset);
        (void) heap_reloptions('t', newOptions, true);
        CatalogUpdateColumns(pgclass, tuple, {{Anum_qx_class_reloptions, newOptions, newOptions == Datum(0)}});
        ReleaseSysCache(tuple);
        heap_close(toastrel, NoLock);
    }
    heap_close(pgclass, RowExclusiveLock);
}

void ATExecEnableDisableRule(Relation rel, const char *trigname, char fires_when, LockMode)
{
    EnableDisableRule(rel, trigname, fires_when);
}

// A typed table takes its columns from its type and cannot have parents. ATExecAddOf keeps the
// other half of the rule by refusing a table that already has one.
void ATPrepAddInherit(Relation child_rel)
{
    if (OidIsValid(child_rel->rd_rel->reloftype))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot change inheritance of typed table")));
}

// Attaches an existing table to a parent. All checks come first, then the child's columns and
// constraints are matched and their inheritance counts raised, and last the inheritance link is
// stored. Every failure is raised as an error, so the transaction's rollback also undoes counts
// that were already written.
void ATExecAddInherit(Relation child_rel, RangeVar *parent, LockMode)
{
    /* Self-conflicting, so two sessions cannot attach children to one parent at once. */
    Relation parent_rel = heap_openrv(parent, ShareUpdateExclusiveLock);

    /* The alteration rights on the parent, as for the child. */
    if (parent_rel->rd_rel->relkind != 'r')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table", RelationGetRelationName(parent_rel))));
    if (!qx_class_ownercheck(RelationGetRelid(parent_rel), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(parent_rel));
    if (!allowSystemTableMods && IsSystemRelation(parent_rel))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", RelationGetRelationName(parent_rel))));

    // A temporary parent disappears with its session and would leave a permanent child with a link
    // to nothing. The reverse, a temporary child of a permanent parent, is allowed.
    if (parent_rel->rd_rel->relpersistence == 't' && child_rel->rd_rel->relpersistence != 't')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("cannot inherit from temporary relation \"%s\"", RelationGetRelationName(parent_rel))));

    Relation catalogRelation = heap_open(InheritsRelationId, RowExclusiveLock);
    ScanKeyData key;
    SysScanDesc scan = scan_by_oid(catalogRelation, InheritsRelidSeqnoIndexId, Anum_qx_inherits_inhrelid,
                                   RelationGetRelid(child_rel), &key);
    // One scan over the child's present parents does two jobs: it refuses a parent that is already
    // there and finds the highest sequence number. With parents numbered 1 and 3 the new one gets
    // 4, so a gap left by an earlier NO INHERIT is not filled; a first parent gets 1.
    int32 inhseqno = 0;
    while (HeapTuple inheritsTuple = systable_getnext(scan)) {
        bool isnull;
        Oid inhparent = DatumGetObjectId(row_value(inheritsTuple, Anum_qx_inherits_inhparent, catalogRelation, &isnull));
        if (inhparent == RelationGetRelid(parent_rel))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
                            errmsg("relation \"%s\" would be inherited from more than once",
                                   RelationGetRelationName(parent_rel))));
        int32 seqno = DatumGetInt32(row_value(inheritsTuple, Anum_qx_inherits_inhseqno, catalogRelation, &isnull));
        inhseqno = std::max(inhseqno, seqno);
    }
    systable_endscan(scan);

    // Looks down from the child through all its levels. If b inherits from a, making b a parent of
    // a would close a loop, and b is found here among the descendants of a.
    List *children = find_all_inheritors(RelationGetRelid(child_rel), AccessShareLock, nullptr);
    if (list_member_oid(children, RelationGetRelid(parent_rel)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE), errmsg("circular inheritance not allowed"),
                        errdetail("\"%s\" is already a child of \"%s\".", parent->relname,
                                  RelationGetRelationName(child_rel))));

    // Queries on the parent may ask for the OID of rows, so each child must be able to supply it.
    // A child with OIDs under a parent without them does no harm.
    if (parent_rel->rd_rel->relhasoids && !child_rel->rd_rel->relhasoids)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("table \"%s\" without OIDs cannot inherit from table \"%s\" with OIDs",
                               RelationGetRelationName(child_rel), RelationGetRelationName(parent_rel))));

    // Both calls write to the catalogs as well as check: they raise the counts that
    // ATExecDropInherit later lowers, so they must run exactly once per link stored.
    MergeAttributesIntoExisting(child_rel, parent_rel);
    MergeConstraintsIntoExisting(child_rel, parent_rel);

    StoreCatalogInheritance1(RelationGetRelid(child_rel), RelationGetRelid(parent_rel), inhseqno + 1, catalogRelation);

    heap_close(catalogRelation, RowExclusiveLock);
    // The lock on the parent is held until the transaction ends, so that its columns and
    // constraints cannot be altered by commands needing a conflicting lock before the new link is
    // visible to others.
    heap_close(parent_rel, NoLock);
}

// Reverses ATExecAddInherit: the link row is removed, the inheritance counts of the child's
// matching columns and constraints are lowered by one, and the dependency on the parent is
// dropped. No column, constraint or row of data is removed from the child.
void ATExecDropInherit(Relation rel, RangeVar *parent, LockMode)
{
    Relation parent_rel = heap_openrv(parent, AccessShareLock);
    Oid parentOid = RelationGetRelid(parent_rel);

    Relation catalogRelation = heap_open(InheritsRelationId, RowExclusiveLock);
    ScanKeyData key;
    SysScanDesc scan =
        scan_by_oid(catalogRelation, InheritsRelidSeqnoIndexId, Anum_qx_inherits_inhrelid, RelationGetRelid(rel), &key);
    bool found = false;
    while (HeapTuple inheritsTuple = systable_getnext(scan)) {
        bool isnull;
        if (DatumGetObjectId(row_value(inheritsTuple, Anum_qx_inherits_inhparent, catalogRelation, &isnull)) ==
            parentOid) {
            // The search can stop after the first hit, because ATExecAddInherit does not allow the
            // same parent twice.
            simple_heap_delete(catalogRelation, &inheritsTuple->t_self);
            found = true;
            break;
        }
    }
    systable_endscan(scan);
    heap_close(catalogRelation, RowExclusiveLock);
    if (!found)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation \"%s\" is not a parent of relation \"%s\"",
                               RelationGetRelationName(parent_rel), RelationGetRelationName(rel))));

    /* Columns inherited only from this parent become the child's own. */
    Relation attrrel = heap_open(AttributeRelationId, RowExclusiveLock);
    ScanKeyData attkey;
    SysScanDesc attscan =
        scan_by_oid(attrrel, AttributeRelidNumIndexId, Anum_qx_attribute_attrelid, RelationGetRelid(rel), &attkey);
    while (HeapTuple attributeTuple = systable_getnext(attscan)) {
        Form_qx_attribute att = catalog_form<FormData_qx_attribute>(attributeTuple);
        // Columns with count 0 are purely local, even if the parent has one of the same name, and
        // lowering them would make the count negative.
        if (att->attisdropped || att->attinhcount <= 0)
            continue;
        if (!SearchSysCacheExistsAttName(parentOid, NameStr(att->attname)))
            continue;
        int32 inhcount = att->attinhcount - 1;
        std::vector<CatalogColumnValue> columns = {{Anum_qx_attribute_attinhcount, Int32GetDatum(inhcount), false}};
        // With two parents sharing the column the count goes from 2 to 1 and the column remains
        // inherited. Going from 1 to 0 it has no parent left, so it must be marked local; a column
        // that is neither local nor inherited would have no origin at all.
        if (inhcount == 0)
            columns.push_back({Anum_qx_attribute_attislocal, BoolGetDatum(true), false});
        CatalogUpdateColumns(attrrel, attributeTuple, columns);
    }
    systable_endscan(attscan);
    heap_close(attrrel, RowExclusiveLock);

    /* The CHECK constraints that INHERIT matched: by name only. */
    Relation conrel = heap_open(ConstraintRelationId, RowExclusiveLock);
    // The names are copied into strings because they are needed in the second scan, when the
    // parent's rows they were read from are gone.
    std::vector<std::string> connames;
    ScanKeyData conkey;
    SysScanDesc conscan = scan_by_oid(conrel, ConstraintRelidIndexId, Anum_qx_constraint_conrelid, parentOid, &conkey);
    while (HeapTuple constraintTuple = systable_getnext(conscan)) {
        // This is the same selection MergeConstraintsIntoExisting makes on the parent, so only
        // constraints that were counted on attaching are counted down here.
        if (constraint_type(constraintTuple, conrel) == 'c' && !constraint_no_inherit(constraintTuple, conrel))
            connames.emplace_back(constraint_name(constraintTuple, conrel));
    }
    systable_endscan(conscan);
    // The first scan has ended, so its descriptor variable and key can be reused, now for the
    // child's constraints.
    conscan = scan_by_oid(conrel, ConstraintRelidIndexId, Anum_qx_constraint_conrelid, RelationGetRelid(rel), &conkey);
    while (HeapTuple constraintTuple = systable_getnext(conscan)) {
        if (constraint_type(constraintTuple, conrel) != 'c')
            continue;
        const char *name = constraint_name(constraintTuple, conrel);
        bool match = false;
        for (const std::string &n : connames)
            match = match || n == name;
        if (!match)
            continue;
        int32 inhcount = constraint_inhcount(constraintTuple, conrel);
        // A matching name must have been counted when the parent was attached. A count of zero
        // means that the catalogs contradict each other, which is why this is an internal error
        // and not a case to skip.
        if (inhcount <= 0)
            elog(ERROR, "relation %u has non-inherited constraint \"%s\"", RelationGetRelid(rel), name);
        inhcount--;
        std::vector<CatalogColumnValue> columns = {
            {Anum_qx_constraint_coninheritedcount, Int32GetDatum(inhcount), false}};
        // As with the columns, a constraint that has lost its last parent becomes the child's own.
        if (inhcount == 0)
            columns.push_back({Anum_qx_constraint_conislocal, BoolGetDatum(true), false});
        CatalogUpdateColumns(conrel, constraintTuple, columns);
    }
    systable_endscan(conscan);
    heap_close(conrel, RowExclusiveLock);

    drop_parent_dependency(RelationGetRelid(rel), RelationRelationId, parentOid);
    heap_close(parent_rel, NoLock);
}

// Turns a plain table into a typed one, or changes the type of one that already is. The table's
// live columns must equal those of the type in name, order, type, modifier and collation; nothing
// in the table's columns is changed. Afterwards the dependency and reloftype are written.
void ATExecAddOf(Relation rel, const TypeName *ofTypename, LockMode)
{
    Oid relid = RelationGetRelid(rel);
    Oid typeOid = typenameTypeId(nullptr, ofTypename);
    check_of_type(typeOid);

    Relation inheritsRelation = heap_open(InheritsRelationId, AccessShareLock);
    ScanKeyData key;
    SysScanDesc scan = scan_by_oid(inheritsRelation, InheritsRelidSeqnoIndexId, Anum_qx_inherits_inhrelid, relid, &key);
    // Only the existence of a parent matters, so a single fetch is enough. The scan and the
    // catalog are closed before the error can be raised.
    bool hasParent = systable_getnext(scan) != nullptr;
    systable_endscan(scan);
    heap_close(inheritsRelation, AccessShareLock);
    if (hasParent)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("typed tables cannot inherit")));

    /* Column for column, in order, dropped columns skipped on both sides. */
    TupleDesc typeTupleDesc = lookup_rowtype_tupdesc(typeOid, -1);
    TupleDesc tableTupleDesc = RelationGetDescr(rel);
    // Both sides have their own position, because dropped columns still take up attribute numbers.
    // With table columns a, (dropped), b and type columns a, b, type column 2 is compared with
    // table column 3.
    int table_attno = 1;
    for (int type_attno = 1; type_attno <= typeTupleDesc->natts; type_attno++) {
        Form_qx_attribute type_attr = typeTupleDesc->attrs[type_attno - 1];
        if (type_attr->attisdropped)
            continue;
        const char *type_attname = NameStr(type_attr->attname);
        Form_qx_attribute table_attr = nullptr;
        for (; table_attno <= tableTupleDesc->natts; table_attno++) {
            table_attr = tableTupleDesc->attrs[table_attno - 1];
            if (!table_attr->attisdropped)
                break;
        }
        // The inner loop ran off the end without a live column, so table_attr is null or a dropped
        // column here and must not be used for the comparison.
        if (table_attno > tableTupleDesc->natts)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("table is missing column \"%s\"", type_attname)));
        const char *table_attname = NameStr(table_attr->attname);
        // The position is binding, unlike with INHERIT, where columns are found by name: a table
        // (b, a) does not fit a type (a, b).
        if (strncmp(table_attname, type_attname, NAMEDATALEN) != 0)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("table has column \"%s\" where type requires \"%s\"", table_attname,
                                   type_attname)));
        if (table_attr->atttypid != type_attr->atttypid || table_attr->atttypmod != type_attr->atttypmod ||
            table_attr->attcollation != type_attr->attcollation)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("table \"%s\" has different type for column \"%s\"",
                                   RelationGetRelationName(rel), type_attname)));
        table_attno++;
    }
    // The looked-up descriptor is reference-counted and has to be given back. This is done only
    // now because the names in the loop above point into it; the rest needs only the table's
    // descriptor.
    DecrTupleDescRefCount(typeTupleDesc);
    // Whatever the table still has after the last type column must be dropped columns. A live one
    // is an error, so a typed table cannot have more columns than its type.
    for (; table_attno <= tableTupleDesc->natts; table_attno++) {
        Form_qx_attribute table_attr = tableTupleDesc->attrs[table_attno - 1];
        if (!table_attr->attisdropped)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("table has extra column \"%s\"", NameStr(table_attr->attname))));
    }

    // When the table already has a type, its old dependency goes before the new one is recorded;
    // otherwise the old type could not be dropped although the table no longer uses it.
    if (OidIsValid(rel->rd_rel->reloftype))
        drop_parent_dependency(relid, TypeRelationId, rel->rd_rel->reloftype);

    ObjectAddress tableobj{RelationRelationId, relid, 0};
    ObjectAddress typeobj{TypeRelationId, typeOid, 0};
    // The normal dependency protects the type: it cannot be dropped while the table is based on it
    // unless CASCADE is used.
    recordDependencyOn(&tableobj, &typeobj, DEPENDENCY_NORMAL);
    set_class_column(relid, Anum_qx_class_reloftype, ObjectIdGetDatum(typeOid));
}

// Makes a typed table a plain one again. Its columns stay as they are; only the dependency on the
// type and the reloftype entry are removed, after which the table can have parents again.
void ATExecDropOf(Relation rel, LockMode)
{
    Oid relid = RelationGetRelid(rel);
    if (!OidIsValid(rel->rd_rel->reloftype))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a typed table", RelationGetRelationName(rel))));
    drop_parent_dependency(relid, TypeRelationId, rel->rd_rel->reloftype);
    set_class_column(relid, Anum_qx_class_reloftype, ObjectIdGetDatum(InvalidOid));
}

// Moves just the relation's catalog row, and its schema dependency if there is one. Row type,
// indexes, sequences and constraints are the caller's business. classRel must be open for writing,
// and the new schema must differ from the old one, since the name check would otherwise find the
// relation itself.
void AlterRelationNamespaceInternal(Relation classRel, Oid relOid, Oid oldNspOid, Oid newNspOid, bool hasDependEntry)
{
    // Works on a copy because the name is still used in messages after the row has been updated;
    // the copy is freed at the end.
    HeapTuple classTup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relOid));
    if (classTup == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relOid);
    Form_qx_class classForm = catalog_form<FormData_qx_class>(classTup);
    Assert(classForm->relnamespace == oldNspOid);
    // The check is made before the update so that a clash gives a readable message and not a
    // unique-index violation. It applies to indexes and sequences as well: a table cannot be moved
    // if one of its index names is taken in the target schema.
    if (OidIsValid(get_relname_relid(NameStr(classForm->relname), newNspOid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
                        errmsg("relation \"%s\" already exists in schema \"%s\"", NameStr(classForm->relname),
                               get_namespace_name(newNspOid))));
    CatalogUpdateColumns(classRel, classTup, {{Anum_qx_class_relnamespace, ObjectIdGetDatum(newNspOid), false}});
    // Exactly one dependency row must have been changed. Another count means that the catalog does
    // not match the relation, and going on would leave the relation tied to the wrong schema.
    if (hasDependEntry &&
        changeDependencyFor(RelationRelationId, relOid, NamespaceRelationId, oldNspOid, newNspOid) != 1)
        elog(ERROR, "failed to change schema dependency for relation \"%s\"", NameStr(classForm->relname));
    heap_freetuple(classTup);
}

// Entry point of the SET SCHEMA command: it looks up and locks the relation, finds the target
// schema and leaves the move to AlterTableNamespaceInternal.
void AlterTableNamespace(AlterObjectSchemaStmt *stmt)
{
    // Name lookup, permission check and locking are combined: RangeVarCallbackForAlterRelation
    // runs with stmt as its argument, so the exclusive lock is not requested for a relation the
    // user may not alter.
    Oid relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, stmt->if_exists, false,
                                         RangeVarCallbackForAlterRelation, stmt);
    if (!OidIsValid(relid)) {
        ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", stmt->relation->relname)));
        return;
    }
    // NoLock is right here because the lookup above already holds the exclusive lock, which also
    // lasts beyond the close at the end.
    Relation rel = relation_open(relid, NoLock);
    Oid oldNspOid = rel->rd_rel->relnamespace;

    if (rel->rd_rel->relkind == 'S') {
        Oid tableId;
        int32 colId;
        // An owned sequence has to stay in its table's schema and moves only along with the table,
        // through AlterSeqNamespaces.
        if (sequenceIsOwned(relid, &tableId, &colId))
            linked_sequence_error(QX_FUNCNAME_MACRO, ERRCODE_FEATURE_NOT_SUPPORTED,
                                  "cannot move an owned sequence into another schema", relid, tableId);
    }

    // The target is put together as a schema-qualified name with the relation's present name,
    // since the lookup of the creation schema works on such a name. The name is copied so that it
    // does not depend on the relation's cache entry.
    RangeVar *newrv = makeRangeVar(stmt->new_schema, pstrdup(RelationGetRelationName(rel)), -1);
    Oid nspOid = RangeVarGetAndCheckCreationNamespace(newrv, NoLock, nullptr);
    CheckSetNamespace(oldNspOid, nspOid, RelationRelationId, relid);

    AlterTableNamespaceInternal(rel, oldNspOid, nspOid);
    relation_close(rel, NoLock);
}

// Does the move for a relation that is already open and locked, with the checks on the schema made
// by the caller. The relation's row type always goes along; only plain tables have indexes, owned
// sequences and constraints to take with them.
void AlterTableNamespaceInternal(Relation rel, Oid oldNspOid, Oid nspOid)
{
    Relation classRel = heap_open(RelationRelationId, RowExclusiveLock);
    AlterRelationNamespaceInternal(classRel, RelationGetRelid(rel), oldNspOid, nspOid, true);
    AlterTypeNamespaceInternal(rel->rd_rel->reltype, nspOid, false, false);
    if (rel->rd_rel->relkind == 'r') {
        AlterIndexNamespaces(classRel, rel, oldNspOid, nspOid);
        AlterSeqNamespaces(classRel, rel, oldNspOid, nspOid, nullptr, AccessExclusiveLock);
        // Constraints carry a schema of their own in the catalog, so without this step they would
        // still be listed in the old one.
        AlterConstraintNamespaces(RelationGetRelid(rel), oldNspOid, nspOid, false);
    }
    heap_close(classRel, RowExclusiveLock);
}

// Runs during the name lookup and decides whether the user may alter this relation and whether the
// command fits its kind. Every refusal is raised as an error; a normal return lets the lookup go
// on. arg must be a rename, set-schema or alter-table statement.
void RangeVarCallbackForAlterRelation(const RangeVar *rv, Oid relid, Oid, void *arg)
{
    auto *stmt = static_cast<Node *>(arg);
    // No row means that there is nothing to check; what happens with a missing relation is left to
    // the lookup and its caller.
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        return; /* dropped meanwhile */
    Form_qx_class classform = catalog_form<FormData_qx_class>(tuple);
    char relkind = classform->relkind;

    if (!qx_class_ownercheck(relid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, rv->relname);
    if (!allowSystemTableMods && IsSystemClass(relid, classform))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", rv->relname)));

    ObjectKind reltype;
    // A rename puts a new name into the present schema, so it needs CREATE there besides
    // ownership. For SET SCHEMA it is the target schema that counts, and AlterTableNamespace deals
    // with that later.
    if (IsA(stmt, RenameStmt)) {
        AclResult aclresult = qx_namespace_aclcheck(classform->relnamespace, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(classform->relnamespace));
        reltype = ((RenameStmt *) stmt)->objkind;
    } else if (IsA(stmt, AlterObjectSchemaStmt)) {
        reltype = ((AlterObjectSchemaStmt *) stmt)->objkind;
    } else if (IsA(stmt, AlterTableStmt)) {
        reltype = ((AlterTableStmt *) stmt)->relkind;
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(stmt));
        reltype = OBJECT_TABLE;
    }

    // A command that names a specific kind must meet that kind. OBJECT_TABLE has no such test, so
    // ALTER TABLE is also accepted here for views, sequences and indexes; the kinds it may not
    // touch are refused further down.
    if (reltype == OBJECT_SEQUENCE && relkind != 'S')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a sequence", rv->relname)));
    if (reltype == OBJECT_VIEW && relkind != 'v')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a view", rv->relname)));
    if (reltype == OBJECT_FOREIGN_TABLE && relkind != 'f')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a foreign table", rv->relname)));
    if (reltype == OBJECT_TYPE && relkind != 'c')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a composite type", rv->relname)));
    // Renaming is exempt: ALTER INDEX ... RENAME is let through for relations that are not
    // indexes.
    if (reltype == OBJECT_INDEX && relkind != 'i' && !IsA(stmt, RenameStmt))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not an index", rv->relname)));
    // These two tests work the other way round: composite types and foreign tables can be altered
    // only with their own commands, so every other command is turned away with a hint.
    if (reltype != OBJECT_TYPE && relkind == 'c')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a composite type", rv->relname),
                        errhint("Use ALTER TYPE instead.")));
    if (reltype != OBJECT_FOREIGN_TABLE && relkind == 'f')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a foreign table", rv->relname),
                        errhint("Use ALTER FOREIGN TABLE instead.")));
    // This leaves out indexes and TOAST tables, which have no schema of their own choosing and
    // follow their table.
    if (IsA(stmt, AlterObjectSchemaStmt) && relkind != 'r' && relkind != 'v' && relkind != 'S' && relkind != 'f')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table, view, sequence, or foreign table", rv->relname)));
    ReleaseSysCache(tuple);
}
