/*
 * The catalog side of tables and other relations: creating a relation's
 * descriptor and storage, entering it into the catalogs with its row type,
 * columns, dependencies, defaults and CHECK constraints; adding defaults
 * and CHECKs later; removing a column, a default or a whole relation's
 * catalog rows; truncating relations in place.
 */
#include "corvex.h"

#include "catalog/heap.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/var.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "utils/acl.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/qx_columns.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/index.h"
#include "catalog/objectaccess.h"
#include "catalog/indexing.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_type_fn.h"
#include "catalog/storage.h"
#include "catalog/toasting.h"
#include "commands/tablecmds.h"
#include "commands/typecmds.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "storage/smgr.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"
#include "utils/snapshot.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cstring>

// A one-shot request: heap_create_with_catalog uses this OID for the next table, sequence, view,
// composite type or foreign table created without a given relid, and then sets it back to
// InvalidOid. Without that reset the relation after it would ask for the same OID again. Outside a
// binary upgrade the value is not looked at.
Oid binary_upgrade_next_heap_qx_class_oid = InvalidOid;
// The same one-shot request for relkind 't'. It is kept apart from the one above because creating
// a table can be followed by creating its toast table, and each of the two needs its own preset
// OID.
Oid binary_upgrade_next_toast_qx_class_oid = InvalidOid;

namespace {

// InsertQxClassTuple assigns these 27 columns one by one from zeroed arrays. A column added to the
// catalog without an assignment there would be stored as zero and not null, so a changed count has
// to stop the build.
static_assert(Natts_qx_class == 27);

// InsertQxAttributeTuple copies the leading columns up to attcollation from the struct and stores
// null in the rest. A changed count means that split has to be looked at again.
static_assert(Natts_qx_attribute == 21);







/* A system column's fixed row. */
constexpr FormData_qx_attribute system_column(const char *name, Oid type, int16 len, int16 num, bool byval,
                                              char align)
{
    // The braces zero the whole struct. That supplies the terminator and padding of attname,
    // because the loop below stops before copying the '\0'. It also leaves attrelid at 0, which
    // AddNewAttributeTuples fills in on its own copy for each new relation.
    FormData_qx_attribute att{};
    for (int i = 0; name[i] != '\0'; i++)
        att.attname.data[i] = name[i];
    att.atttypid = type;
    att.attstattarget = 0;
    att.attlen = len;
    att.attnum = num;
    att.attndims = 0;
    // Minus one stands for "no offset cached" here and for "no type modifier" in atttypmod below.
    // Zero would be a real offset.
    att.attcacheoff = -1;
    att.atttypmod = -1;
    att.attbyval = byval;
    att.attstorage = 'p';
    att.attalign = align;
    att.attnotnull = true;
    att.atthasdef = false;
    att.attisdropped = false;
    att.attislocal = true;
    att.attinhcount = 0;
    att.attcollation = InvalidOid;
    return att;
}

/* The system columns, by -attnum - 1. */
FormData_qx_attribute SysAtt[] = {
    system_column("ctid", TIDOID, 6, -1, false, 's'),    system_column("oid", OIDOID, 4, -2, true, 'i'),
    system_column("xmin", XIDOID, 4, -3, true, 'i'),     system_column("cmin", CIDOID, 4, -4, true, 'i'),
    system_column("xmax", XIDOID, 4, -5, true, 'i'),     system_column("cmax", CIDOID, 4, -6, true, 'i'),
    system_column("tableoid", OIDOID, 4, -7, true, 'i'),
};
// Bounds both lookups below and the insert loop. With seven entries the valid system column
// numbers run from -1 down to -7.
constexpr int NumSysAtt = int(sizeof(SysAtt) / sizeof(SysAtt[0]));

ObjectAddress object_address(Oid classId, Oid objectId, int32 objectSubId)
{
    ObjectAddress address;
    address.classId = classId;
    address.objectId = objectId;
    address.objectSubId = objectSubId;
    return address;
}

// Meant for error messages, so an unknown namespace yields its number as text instead of a second
// error. The name is copied before the cache entry is released, since the cached tuple may not be
// used after that; the caller gets a palloc'd string in both cases.
char *namespace_name(Oid nspid)
{
    HeapTuple tuple = SearchSysCache1(NAMESPACE_BY_OID, ObjectIdGetDatum(nspid));
    if (tuple == nullptr)
        return psprintf("%u", nspid);
    char *result = pstrdup(NameStr(catalog_form<FormData_qx_namespace>(tuple)->nspname));
    ReleaseSysCache(tuple);
    return result;
}

// Writes one attribute row per entry of tupdesc and then the rows of the system columns. It
// changes tupdesc in place: heap_create_with_catalog passes the new relation's own descriptor, so
// attrelid and the reset fields end up both in the catalog and in the open relation.
void AddNewAttributeTuples(Oid new_rel_oid, TupleDesc tupdesc, char relkind, bool oidislocal, int oidinhcount)
{
    Relation rel = heap_open(AttributeRelationId, RowExclusiveLock);
    // Opened once and passed to each insert, so that the catalog's indexes are not opened and
    // closed again for each column of the relation.
    CatalogIndexingState indstate = CatalogOpenIndexes(rel);

    for (int i = 0; i < tupdesc->natts; i++) {
        Form_qx_attribute attr = tupdesc->attrs[i];
        attr->attrelid = new_rel_oid;
        attr->attstattarget = -1;
        attr->attcacheoff = -1;
        InsertQxAttributeTuple(rel, attr, indstate);

        /* Bootstrap writes no dependency rows: the set-up program pins what bootstrap made. */
        if (!IsBootstrapProcessingMode()) {
            // Column numbers start at 1 and i at 0, hence i + 1. The dependency belongs to the
            // single column and not to the whole table (sub-id 0), so for the third column of
            // relation 16400 the row reads (16400, 3) depends on the type.
            ObjectAddress myself = object_address(RelationRelationId, new_rel_oid, i + 1);
            ObjectAddress referenced = object_address(TypeRelationId, attr->atttypid, 0);
            recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
            // Columns without a collation, or with the default one, leave just the type
            // dependency. The address variable is reused because the first row has already been
            // recorded.
            if (OidIsValid(attr->attcollation) && attr->attcollation != DEFAULT_COLLATION_OID) {
                referenced = object_address(CollationRelationId, attr->attcollation, 0);
                recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
            }
        }
    }

    // This must be the same test as in CheckAttributeNamesTypes. That function lets views and
    // composite types use names such as "xmin" because no system column rows are written for them
    // here.
    if (relkind != 'v' && relkind != 'c') {
        for (int i = 0; i < NumSysAtt; i++) {
            // A copy, because SysAtt is shared by the lookups and by later relations. Writing
            // attrelid into the table itself would leave this relation's OID behind in it.
            FormData_qx_attribute attStruct = SysAtt[i];
            if (!tupdesc->tdhasoid && attStruct.attnum == ObjectIdAttributeNumber)
                continue;
            attStruct.attrelid = new_rel_oid;
            // Of the system columns just oid can be inherited or declared locally, so it takes the
            // caller's values. The others keep the template's local flag of true and count of 0.
            if (attStruct.attnum == ObjectIdAttributeNumber) {
                attStruct.attislocal = oidislocal;
                attStruct.attinhcount = oidinhcount;
            }
            InsertQxAttributeTuple(rel, &attStruct, indstate);
        }
    }

    CatalogCloseIndexes(indstate);
    heap_close(rel, RowExclusiveLock);
}

// Creates the composite type that describes a row of the relation and returns its OID.
// new_array_type is written into the row although the array type does not exist yet; the caller
// has reserved that OID beforehand, so the two types can point at each other without a later
// update.
Oid AddNewRelationType(const char *typeName, Oid typeNamespace, Oid new_rel_oid, char new_rel_kind, Oid ownerid,
                       Oid new_row_type, Oid new_array_type)
{
    return TypeCreate(new_row_type, typeName, typeNamespace, new_rel_oid, new_rel_kind, ownerid, -1, 'c', 'C',
                      false, ',', F_RECORD_IN, F_RECORD_OUT, F_RECORD_RECV, F_RECORD_SEND, InvalidOid, InvalidOid,
                      InvalidOid, InvalidOid, false, new_array_type, InvalidOid, nullptr, nullptr, false, 'd', 'x',
                      -1, 0, false, InvalidOid);
}

// Stores the ready-made defaults and CHECKs of a relation that has just been created. Unlike
// AddRelationNewConstraints it transforms nothing and looks for no constraint to merge with, so
// the list must already be free of duplicates.
void StoreConstraints(Relation rel, List *cooked_constraints)
{
    if (cooked_constraints == NIL)
        return;
    /* The new relation's rows must be visible to the constraint code. */
    CommandCounterIncrement();

    // Counting from zero is right because the relation is new. A list with two defaults and one
    // CHECK ends with 1, and a list of defaults alone leaves the relation row's count untouched.
    int numchecks = 0;
    ListItem *lc;
    foreach (lc, cooked_constraints) {
        auto *con = static_cast<TransformedConstraint *>(lfirst(lc));
        switch (con->contype) {
        case CK_DEFAULT:
            StoreAttrDefault(rel, con->attnum, con->expr);
            break;
        case CK_CHECK:
            // The list carries skip_validation while StoreRelCheck takes is_validated, hence the
            // negation.
            StoreRelCheck(rel, con->name, con->expr, !con->skip_validation, con->is_local, con->inhcount,
                          con->is_no_inherit);
            numchecks++;
            break;
        default:
            elog(ERROR, "unrecognized constraint type: %d", int(con->contype));
        }
    }
    if (numchecks > 0)
        SetRelationNumChecks(rel, numchecks);
}

/* Collects the distinct column numbers of plain level-0 column references, in order of first appearance. */
bool collect_varattnos_walker(Node *node, void *context)
{
    // Returning true from a walker would end the walk early, so this one returns false in each
    // case and hands its result back through context. Context points at the list variable itself,
    // because the first append to an empty list creates the list.
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        auto *var = reinterpret_cast<Var *>(node);
        auto *attnos = static_cast<List **>(context);
        // References with varlevelsup above 0 belong to an outer query level and are not columns
        // of this relation's expression. The membership test keeps a column used twice from being
        // listed twice.
        if (var->varlevelsup == 0 && !list_member_int(*attnos, var->varattno))
            *attnos = lappend_int(*attnos, var->varattno);
        return false;
    }
    return expression_tree_walker(node, collect_varattnos_walker, context);
}

// For CHECK (b > a AND a > 0) with a as column 1 and b as column 2 the result is (2, 1). An
// expression without columns gives NIL, which StoreRelCheck and the constraint naming below both
// handle.
List *collect_varattnos(Node *expr)
{
    List *attnos = NIL;
    collect_varattnos_walker(expr, &attnos);
    return attnos;
}

/* The SQL text of a stored expression, in the context of its relation. */
char *expression_source(Relation rel, Node *expr)
{
    return deparse_expression(expr, deparse_context_for(RelationGetRelationName(rel), RelationGetRelid(rel)),
                              false, false);
}

/*
 * Merges a named CHECK with an existing constraint of the same name on
 * rel: true when merged, false when rel has no constraint of that name.
 */
bool MergeWithExistingConstraint(Relation rel, const char *ccname, Node *expr, bool allow_merge, bool is_local,
                                 bool is_no_inherit)
{
    bool found = false;
    Relation conDesc = heap_open(ConstraintRelationId, RowExclusiveLock);

    NameData name;
    // The name key is compared as a fixed-size NameData, so the C string has to be copied into one
    // first. The variable must stay alive for the whole scan, because the key holds a pointer to
    // it.
    namestrcpy(&name, ccname);
    ScanKeyData skey[2];
    ScanKeyInit(&skey[0], Anum_qx_constraint_conname, BTEqualStrategyNumber, F_NAMEEQ, NameGetDatum(&name));
    ScanKeyInit(&skey[1], Anum_qx_constraint_connamespace, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(rel->rd_rel->relnamespace));
    // The index covers name and namespace but not the relation, and different tables of a schema
    // may use the same constraint name. The scan can therefore return rows of other tables, which
    // the conrelid test in the loop passes over.
    SysScanDesc conscan = systable_beginscan(conDesc, ConstraintNameNspIndexId, true, SnapshotNow, 2, skey);

    HeapTuple tup;
    while ((tup = systable_getnext(conscan)) != nullptr) {
        bool isnull;
        Oid conrelid = DatumGetObjectId(heap_getattr(tup, Anum_qx_constraint_conrelid, conDesc->rd_att, &isnull));
        if (conrelid != RelationGetRelid(rel))
            continue;

        /* The first row of rel decides. */
        bool matches = false;
        char contype = DatumGetChar(heap_getattr(tup, Anum_qx_constraint_contype, conDesc->rd_att, &isnull));
        // Just a CHECK can match. A constraint of another kind with this name leaves matches false
        // and ends in the "already exists" error below.
        if (contype == 'c') {
            Datum val = heap_getattr(tup, Anum_qx_constraint_conbin, conDesc->rd_att, &isnull);
            if (isnull)
                elog(ERROR, "null conbin for rel %s", RelationGetRelationName(rel));
            char *conbin = text_to_cstring(DatumGetTextP(val));
            // The stored text is read back into a node tree and compared by structure, so a > 0
            // and 0 < a count as different even though they mean the same.
            matches = equal(expr, stringToNode(conbin));
        }
        // With allow_merge false even an identical expression is an error. Merging is thus
        // something the caller has to ask for.
        if (!matches || !allow_merge)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("constraint \"%s\" for relation \"%s\" already exists", ccname,
                                   RelationGetRelationName(rel))));

        bool connotinherited =
            DatumGetBool(heap_getattr(tup, Anum_qx_constraint_connotinherited, conDesc->rd_att, &isnull));
        // A constraint marked as not inherited may not take part in inheritance merging, even if
        // the expressions are equal.
        if (connotinherited)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("constraint \"%s\" conflicts with non-inherited constraint on relation \"%s\"",
                                   ccname, RelationGetRelationName(rel))));

        Datum values[Natts_qx_constraint] = {};
        bool nulls[Natts_qx_constraint] = {};
        bool replace[Natts_qx_constraint] = {};
        // Records one more source for the same constraint. If the row has conislocal false and an
        // inherited count of 1, declaring it locally sets the flag and leaves the count at 1,
        // while receiving it from another parent leaves the flag and raises the count to 2.
        if (is_local) {
            values[Anum_qx_constraint_conislocal - 1] = BoolGetDatum(true);
            replace[Anum_qx_constraint_conislocal - 1] = true;
        } else {
            int32 inhcount = DatumGetInt32(
                heap_getattr(tup, Anum_qx_constraint_coninheritedcount, conDesc->rd_att, &isnull));
            values[Anum_qx_constraint_coninheritedcount - 1] = Int32GetDatum(inhcount + 1);
            replace[Anum_qx_constraint_coninheritedcount - 1] = true;
        }
        if (is_no_inherit) {
            values[Anum_qx_constraint_connotinherited - 1] = BoolGetDatum(true);
            replace[Anum_qx_constraint_connotinherited - 1] = true;
        }
        ereport(NOTICE, (errmsg("merging constraint \"%s\" with inherited definition", ccname)));

        // Columns not marked in replace are carried over from the old row. The new tuple goes in
        // at the old one's t_self, and the indexes have to be updated separately, since
        // simple_heap_update changes just the table.
        HeapTuple newtup = heap_modify_tuple(tup, conDesc->rd_att, values, nulls, replace);
        simple_heap_update(conDesc, &tup->t_self, newtup);
        CatalogUpdateIndexes(conDesc, newtup);
        heap_freetuple(newtup);
        found = true;
        break;
    }

    systable_endscan(conscan);
    heap_close(conDesc, RowExclusiveLock);
    return found;
}

/* A transformed CHECK expression of rel (only its columns may appear). */
Node *cookConstraint(ParseState *pstate, Node *raw_constraint, const char *relname)
{
    // Transforming comes first because it fills in the parse state that the tests below read: the
    // range table and the has... flags. The caller shares one ParseState among many expressions;
    // that works because a flag that gets set leads straight to an error.
    Node *expr = transformExpr(pstate, raw_constraint);
    expr = coerce_to_boolean(pstate, expr, "CHECK");
    // Runs after the coercion, so that nodes added by coerce_to_boolean are given collations as
    // well.
    assign_expr_collations(pstate, expr);
    // AddRelationNewConstraints puts exactly one entry, the table itself, into the range table.
    // Any other length means the expression brought in a further relation.
    if (list_length(pstate->rangeTable) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("only table \"%s\" can be referenced in check constraint", relname)));
    if (pstate->hasSubLinks)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot use subquery in check constraint")));
    if (pstate->hasAggregates)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR), errmsg("cannot use aggregate function in check constraint")));
    if (pstate->hasWindowFunctions)
        ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR), errmsg("cannot use window function in check constraint")));
    return expr;
}

/* Removes every row of catalog heapId that the index scan finds for the keys. */
void delete_catalog_rows(Oid heapId, Oid indexId, int nkeys, ScanKey keys)
{
    // The keys must fit the leading columns of the given index. Finding no row is not an error, so
    // callers can use this for catalogs in which the relation may have no entries, such as
    // inheritance and statistics.
    Relation rel = heap_open(heapId, RowExclusiveLock);
    SysScanDesc scan = systable_beginscan(rel, indexId, true, SnapshotNow, nkeys, keys);
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr)
        simple_heap_delete(rel, &tuple->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

/* Truncates each index of rel and rebuilds it empty. */
void RelationTruncateIndexes(Relation heapRelation)
{
    // The table itself must have been truncated already, since index_build reads it to fill the
    // index; heap_truncate_one_rel keeps that order. Rebuilding is needed because an index file of
    // length zero lacks even the pages an empty index consists of.
    List *indexes = RelationGetIndexList(heapRelation);
    ListItem *lc;
    foreach (lc, indexes) {
        Relation currentIndex = index_open(lfirst_oid(lc), AccessExclusiveLock);
        IndexInfo *indexInfo = BuildIndexInfo(currentIndex);
        RelationTruncate(currentIndex, 0);
        index_build(heapRelation, currentIndex, indexInfo, false, true);
        // NoLock closes the index but keeps the exclusive lock until the transaction ends, so no
        // other session can use the index before the truncation is committed.
        index_close(currentIndex, NoLock);
    }
    list_free(indexes);
}

} // namespace

// Maps a negative column number to its entry in SysAtt: -1 gives index 0 (ctid) and -3 gives index
// 2 (xmin). The returned pointer leads into the shared table, so callers must neither change nor
// free it.
FormData_qx_attribute *SystemAttributeDefinition(int16 attno, bool relhasoids)
{
    if (attno >= 0 || attno < -NumSysAtt)
        elog(ERROR, "invalid system attribute number %d", attno);
    // The number -2 is inside the range, but a relation without OIDs has no such column, so it is
    // refused like an unknown number.
    if (attno == ObjectIdAttributeNumber && !relhasoids)
        elog(ERROR, "invalid system attribute number %d", attno);
    return &SysAtt[-attno - 1];
}

// Returns a pointer into the shared table, or null when no system column has that name; here a
// miss is a normal answer and not an error. With relhasoids false the name "oid" is not found,
// which is what lets a table without OIDs have a user column of that name.
FormData_qx_attribute *SystemAttributeByName(const char *attname, bool relhasoids)
{
    for (int j = 0; j < NumSysAtt; j++) {
        FormData_qx_attribute *att = &SysAtt[j];
        if (relhasoids || att->attnum != ObjectIdAttributeNumber) {
            if (strcmp(NameStr(att->attname), attname) == 0)
                return att;
        }
    }
    return nullptr;
}

// Builds the relation descriptor and, where the kind needs it, the storage file, but writes no
// catalog rows. The relation comes back open, and fields such as owner, row type and kind are
// still to be filled in by heap_create_with_catalog.
Relation heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid, Oid relfilenode,
                     TupleDesc tupDesc, char relkind, char relpersistence, bool shared_relation,
                     bool mapped_relation, bool allow_system_table_mods)
{
    Assert(OidIsValid(relid));

    /* Bootstrap and initialisation build the catalogs; nothing else may add to their schemas. */
    if (!allow_system_table_mods && (IsSystemNamespace(relnamespace) || IsToastNamespace(relnamespace)) &&
        IsNormalProcessingMode())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to create \"%s.%s\"", namespace_name(relnamespace), relname),
                        errdetail("System catalog modifications are currently disallowed.")));

    // Decided in two steps: first by relation kind, then by whether the caller named an existing
    // file node. Kinds that share the first branch have no file at all, so a tablespace would be
    // meaningless and is cleared.
    bool create_storage;
    switch (relkind) {
    case 'v':
    case 'c':
    case 'f':
        create_storage = false;
        reltablespace = InvalidOid;
        break;
    case 'S':
        // A sequence has a file, but a requested tablespace is dropped, which places it in the
        // database's default one.
        create_storage = true;
        reltablespace = InvalidOid;
        break;
    default:
        create_storage = true;
        break;
    }

    /* A given file node is storage that already exists. */
    if (OidIsValid(relfilenode))
        create_storage = false;
    else
        relfilenode = relid;

    /* The database's default tablespace is stored as 0, so that copying the database moves it along. */
    if (reltablespace == MyDatabaseTableSpace)
        reltablespace = InvalidOid;

    // At this point relfilenode is either the caller's existing one or equal to relid.
    // heap_create_with_catalog passes InvalidOid, so a relation created as 16400 starts with file
    // node 16400 as well.
    Relation rel = RelationBuildLocalRelation(relname, relnamespace, tupDesc, relid, relfilenode, reltablespace,
                                              shared_relation, mapped_relation, relpersistence);

    if (create_storage) {
        RelationOpenSmgr(rel);
        RelationCreateStorage(rel->rd_node, relpersistence);
    }
    return rel;
}

void CheckAttributeNamesTypes(TupleDesc tupdesc, char relkind, bool allow_system_table_mods)
{
    // The count is tested before the loops, so the comparisons below work on a bounded number of
    // columns.
    int natts = tupdesc->natts;
    if (natts < 0 || natts > MaxHeapAttributeNumber)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("tables can have at most %d columns", MaxHeapAttributeNumber)));

    /* Views and composite types have no system columns, so their names are free. */
    if (relkind != 'v' && relkind != 'c') {
        // The lookup gets tdhasoid, so the name "oid" is refused just for relations that have
        // OIDs.
        for (int i = 0; i < natts; i++) {
            if (SystemAttributeByName(NameStr(tupdesc->attrs[i]->attname), tupdesc->tdhasoid) != nullptr)
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                                errmsg("column name \"%s\" conflicts with a system column name",
                                       NameStr(tupdesc->attrs[i]->attname))));
        }
    }

    // Compares each pair of columns once by matching every column with those before it: four
    // columns take 1 + 2 + 3 = 6 comparisons. With no column or a single one the loop body does
    // not run.
    for (int i = 1; i < natts; i++) {
        for (int j = 0; j < i; j++) {
            if (strcmp(NameStr(tupdesc->attrs[j]->attname), NameStr(tupdesc->attrs[i]->attname)) == 0)
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                                errmsg("column name \"%s\" specified more than once",
                                       NameStr(tupdesc->attrs[j]->attname))));
        }
    }

    // Each column starts with an empty list of enclosing row types; CheckAttributeType extends it
    // as it descends.
    for (int i = 0; i < natts; i++)
        CheckAttributeType(NameStr(tupdesc->attrs[i]->attname), tupdesc->attrs[i]->atttypid,
                           tupdesc->attrs[i]->attcollation, NIL, allow_system_table_mods);
}

// Checks one column type and, by recursion, what it is made of: a domain's base type, a row type's
// columns, an array's elements. containing_rowtypes holds the row types currently being descended
// into, innermost first. For a row type p with a column of type q, where q has a column of type
// p[], the list grows to (p), then (q, p), and the array's element type p is found in it and
// refused.
void CheckAttributeType(const char *attname, Oid atttypid, Oid attcollation, List *containing_rowtypes,
                        bool allow_system_table_mods)
{
    char att_typtype = get_typtype(atttypid);
    Oid att_typelem;

    if (atttypid == UNKNOWNOID) {
        ereport(WARNING, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                          errmsg("column \"%s\" has type \"unknown\"", attname),
                          errdetail("Proceeding with relation creation anyway.")));
    } else if (att_typtype == 'p') {
        /* The statistics catalog stores anyarray columns. */
        if (atttypid != ANYARRAYOID || !allow_system_table_mods)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("column \"%s\" has pseudo-type %s", attname, format_type_be(atttypid))));
    } else if (att_typtype == 'd') {
        // After the base type has passed, control falls through to the collation test at the end,
        // which then looks at the domain itself.
        CheckAttributeType(attname, getBaseType(atttypid), attcollation, containing_rowtypes,
                           allow_system_table_mods);
    } else if (att_typtype == 'c') {
        /* A row type may not contain itself, at any depth. */
        if (list_member_oid(containing_rowtypes, atttypid))
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("composite type %s cannot be made a member of itself",
                                   format_type_be(atttypid))));
        // Pushed before the columns are visited and popped after them, so the list describes the
        // current path and not every type seen so far. A row type with two columns of the same
        // composite type is therefore accepted.
        containing_rowtypes = lcons_oid(atttypid, containing_rowtypes);

        Relation relation = relation_open(get_typ_typrelid(atttypid), AccessShareLock);
        TupleDesc tupdesc = RelationGetDescr(relation);
        for (int i = 0; i < tupdesc->natts; i++) {
            Form_qx_attribute attr = tupdesc->attrs[i];
            // A dropped column's row has atttypid set to InvalidOid by RemoveAttributeById, so
            // there is no type left to look up.
            if (attr->attisdropped)
                continue;
            CheckAttributeType(NameStr(attr->attname), attr->atttypid, attr->attcollation, containing_rowtypes,
                               allow_system_table_mods);
        }
        relation_close(relation, AccessShareLock);

        containing_rowtypes = list_delete_first(containing_rowtypes);
    } else if (OidIsValid((att_typelem = get_element_type(atttypid)))) {
        // Arrays need a descent of their own, or a row type could contain itself by way of an
        // array of itself. The list is passed on unchanged because an array is not a row type.
        CheckAttributeType(attname, att_typelem, attcollation, containing_rowtypes, allow_system_table_mods);
    }

    // Runs at each level of the recursion with that level's type and collation. A nested column of
    // type text without a collation is thus reported under its own name and not under that of the
    // outer column.
    if (!OidIsValid(attcollation) && type_is_collatable(atttypid))
        ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
                        errmsg("no collation was derived for column \"%s\" with collatable type %s", attname,
                               format_type_be(atttypid)),
                        errhint("Use the COLLATE clause to set the collation explicitly.")));
}

// Forms and inserts one attribute row. With an indstate the caller's open indexes are used, which
// pays off for many rows; with null the indexes are updated through CatalogUpdateIndexes for this
// single row.
void InsertQxAttributeTuple(Relation pg_attribute_rel, FormData_qx_attribute *new_attribute,
                            CatalogIndexingState indstate)
{
    Datum values[Natts_qx_attribute] = {};
    bool nulls[Natts_qx_attribute] = {};

    // The Anum constants count from 1 and the arrays from 0, hence the -1 on each line.
    values[Anum_qx_attribute_attrelid - 1] = ObjectIdGetDatum(new_attribute->attrelid);
    // Passes a pointer to the name and not a copy, so new_attribute has to stay valid until
    // heap_form_tuple has built the row.
    values[Anum_qx_attribute_attname - 1] = NameGetDatum(&new_attribute->attname);
    values[Anum_qx_attribute_atttypid - 1] = ObjectIdGetDatum(new_attribute->atttypid);
    values[Anum_qx_attribute_attstattarget - 1] = Int32GetDatum(new_attribute->attstattarget);
    values[Anum_qx_attribute_attlen - 1] = Int16GetDatum(new_attribute->attlen);
    values[Anum_qx_attribute_attnum - 1] = Int16GetDatum(new_attribute->attnum);
    values[Anum_qx_attribute_attndims - 1] = Int32GetDatum(new_attribute->attndims);
    values[Anum_qx_attribute_attcacheoff - 1] = Int32GetDatum(new_attribute->attcacheoff);
    values[Anum_qx_attribute_atttypmod - 1] = Int32GetDatum(new_attribute->atttypmod);
    values[Anum_qx_attribute_attbyval - 1] = BoolGetDatum(new_attribute->attbyval);
    values[Anum_qx_attribute_attstorage - 1] = CharGetDatum(new_attribute->attstorage);
    values[Anum_qx_attribute_attalign - 1] = CharGetDatum(new_attribute->attalign);
    values[Anum_qx_attribute_attnotnull - 1] = BoolGetDatum(new_attribute->attnotnull);
    values[Anum_qx_attribute_atthasdef - 1] = BoolGetDatum(new_attribute->atthasdef);
    values[Anum_qx_attribute_attisdropped - 1] = BoolGetDatum(new_attribute->attisdropped);
    values[Anum_qx_attribute_attislocal - 1] = BoolGetDatum(new_attribute->attislocal);
    values[Anum_qx_attribute_attinhcount - 1] = Int32GetDatum(new_attribute->attinhcount);
    // The last column taken from the struct. The loop below starts at
    // Anum_qx_attribute_attcollation without subtracting 1, which as an array index is the column
    // right after this one.
    values[Anum_qx_attribute_attcollation - 1] = ObjectIdGetDatum(new_attribute->attcollation);
    /* A new column has no privileges, options or foreign-data options yet. */
    for (int i = Anum_qx_attribute_attcollation; i < Natts_qx_attribute; i++)
        nulls[i] = true;

    HeapTuple tup = heap_form_tuple(RelationGetDescr(pg_attribute_rel), values, nulls);
    simple_heap_insert(pg_attribute_rel, tup);
    if (indstate != nullptr)
        CatalogIndexInsert(indstate, tup);
    else
        CatalogUpdateIndexes(pg_attribute_rel, tup);
    heap_freetuple(tup);
}

// Copies the relation row from new_rel_desc->rd_rel, so the caller must have filled in that struct
// completely first. The privileges and options are passed separately as Datums.
void InsertQxClassTuple(Relation pg_class_desc, Relation new_rel_desc, Oid new_rel_oid, Datum relacl,
                        Datum reloptions)
{
    Form_qx_class rd_rel = new_rel_desc->rd_rel;
    Datum values[Natts_qx_class] = {};
    bool nulls[Natts_qx_class] = {};

    values[Anum_qx_class_relname - 1] = NameGetDatum(&rd_rel->relname);
    values[Anum_qx_class_relnamespace - 1] = ObjectIdGetDatum(rd_rel->relnamespace);
    values[Anum_qx_class_reltype - 1] = ObjectIdGetDatum(rd_rel->reltype);
    values[Anum_qx_class_reloftype - 1] = ObjectIdGetDatum(rd_rel->reloftype);
    values[Anum_qx_class_relowner - 1] = ObjectIdGetDatum(rd_rel->relowner);
    values[Anum_qx_class_relam - 1] = ObjectIdGetDatum(rd_rel->relam);
    values[Anum_qx_class_relfilenode - 1] = ObjectIdGetDatum(rd_rel->relfilenode);
    values[Anum_qx_class_reltablespace - 1] = ObjectIdGetDatum(rd_rel->reltablespace);
    values[Anum_qx_class_relpages - 1] = Int32GetDatum(rd_rel->relpages);
    values[Anum_qx_class_reltuples - 1] = Float4GetDatum(rd_rel->reltuples);
    values[Anum_qx_class_relallvisible - 1] = Int32GetDatum(rd_rel->relallvisible);
    values[Anum_qx_class_reltoastrelid - 1] = ObjectIdGetDatum(rd_rel->reltoastrelid);
    values[Anum_qx_class_reltoastidxid - 1] = ObjectIdGetDatum(rd_rel->reltoastidxid);
    values[Anum_qx_class_relhasindex - 1] = BoolGetDatum(rd_rel->relhasindex);
    values[Anum_qx_class_relisshared - 1] = BoolGetDatum(rd_rel->relisshared);
    values[Anum_qx_class_relpersistence - 1] = CharGetDatum(rd_rel->relpersistence);
    values[Anum_qx_class_relkind - 1] = CharGetDatum(rd_rel->relkind);
    values[Anum_qx_class_relnatts - 1] = Int16GetDatum(rd_rel->relnatts);
    values[Anum_qx_class_relchecks - 1] = Int16GetDatum(rd_rel->relchecks);
    values[Anum_qx_class_relhasoids - 1] = BoolGetDatum(rd_rel->relhasoids);
    values[Anum_qx_class_relhaspkey - 1] = BoolGetDatum(rd_rel->relhaspkey);
    values[Anum_qx_class_relhasrules - 1] = BoolGetDatum(rd_rel->relhasrules);
    values[Anum_qx_class_relhastriggers - 1] = BoolGetDatum(rd_rel->relhastriggers);
    values[Anum_qx_class_relhassubclass - 1] = BoolGetDatum(rd_rel->relhassubclass);
    values[Anum_qx_class_relfrozenxid - 1] = TransactionIdGetDatum(rd_rel->relfrozenxid);
    values[Anum_qx_class_relacl - 1] = relacl;
    // A Datum of 0 means the caller has none, and the column is stored as null instead of as a
    // pointer to nothing. The options below work the same way.
    nulls[Anum_qx_class_relacl - 1] = relacl == (Datum) 0;
    values[Anum_qx_class_reloptions - 1] = reloptions;
    nulls[Anum_qx_class_reloptions - 1] = reloptions == (Datum) 0;

    HeapTuple tup = heap_form_tuple(RelationGetDescr(pg_class_desc), values, nulls);
    // Set before the insert so that the row takes the OID already used for the descriptor and the
    // file, and is not given a fresh one.
    HeapTupleSetOid(tup, new_rel_oid);
    simple_heap_insert(pg_class_desc, tup);
    CatalogUpdateIndexes(pg_class_desc, tup);
    heap_freetuple(tup);
}

// Creates a relation completely and returns its OID. The order matters: names and types are
// checked before anything is made, the OID is chosen before the storage, the row type before the
// relation row that points at it, and the relation and column rows before the defaults and CHECKs
// that look them up. An invalid relid asks for a new OID.
Oid heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid, Oid reltypeid,
                             Oid reloftypeid, Oid ownerid, TupleDesc tupdesc, List *cooked_constraints,
                             char relkind, char relpersistence, bool shared_relation, bool mapped_relation,
                             bool oidislocal, int oidinhcount, CommitAction oncommit, Datum reloptions,
                             bool use_user_acl, bool allow_system_table_mods)
{
    // Opened at the start because it serves twice: GetNewRelFileNode uses it to pick an OID, and
    // InsertQxClassTuple later writes the row into it.
    Relation pg_class_desc = heap_open(RelationRelationId, RowExclusiveLock);

    CheckAttributeNamesTypes(tupdesc, relkind, allow_system_table_mods);

    if (OidIsValid(get_relname_relid(relname, relnamespace)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE), errmsg("relation \"%s\" already exists", relname)));

    /* The row type takes the relation's name: an automatically made array type of that name moves aside. */
    Oid old_type_oid = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(relname),
                                       ObjectIdGetDatum(relnamespace));
    if (OidIsValid(old_type_oid)) {
        // A false result means the existing type could not be moved out of the way. The relation's
        // row type then has no free name, and the creation fails before any storage exists.
        if (!moveArrayTypeName(old_type_oid, relname, relnamespace))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", relname),
                            errhint("A relation has an associated type of the same name, "
                                    "so you must use a name that doesn't conflict "
                                    "with any existing type.")));
    }

    if (shared_relation && reltablespace != GLOBALTABLESPACE_OID)
        elog(ERROR, "shared relations must be placed in qx_global tablespace");

    if (!OidIsValid(relid)) {
        /* A binary upgrade recreates each relation under the OID it had in the old cluster. */
        if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_heap_qx_class_oid) &&
            (relkind == 'r' || relkind == 'S' || relkind == 'v' || relkind == 'c' || relkind == 'f')) {
            relid = binary_upgrade_next_heap_qx_class_oid;
            binary_upgrade_next_heap_qx_class_oid = InvalidOid;
        } else if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_toast_qx_class_oid) && relkind == 't') {
            relid = binary_upgrade_next_toast_qx_class_oid;
            binary_upgrade_next_toast_qx_class_oid = InvalidOid;
        } else
            relid = GetNewRelFileNode(reltablespace, pg_class_desc, relpersistence);
    }

    /* Sequences take the sequence defaults; other kinds with privileges the relation ones. */
    Acl *relacl_value = nullptr;
    // Composite types and toast tables fall to the default branch and get no privilege list. A
    // null list ends up as a null relacl column and skips the privilege dependencies further down.
    if (use_user_acl) {
        switch (relkind) {
        case 'r':
        case 'v':
        case 'f':
            relacl_value = get_user_default_acl(ACL_OBJECT_RELATION, ownerid, relnamespace);
            break;
        case 'S':
            relacl_value = get_user_default_acl(ACL_OBJECT_SEQUENCE, ownerid, relnamespace);
            break;
        default:
            break;
        }
    }
    Datum relacl = relacl_value != nullptr ? PointerGetDatum(relacl_value) : (Datum) 0;

    // The file node is passed as InvalidOid, which makes heap_create derive it from relid and
    // create new storage for the kinds that have any.
    Relation new_rel_desc = heap_create(relname, relnamespace, reltablespace, relid, InvalidOid, tupdesc, relkind,
                                        relpersistence, shared_relation, mapped_relation, allow_system_table_mods);
    Assert(relid == RelationGetRelid(new_rel_desc));

    /* Array types of row types are made only for tables and the like, and not while bootstrapping. */
    Oid new_array_oid = InvalidOid;
    // This just reserves the OID. The row type is created first and already names its array type,
    // and the array type is created after it with the row type as its element.
    if (IsUnderQxmaster && (relkind == 'r' || relkind == 'v' || relkind == 'f' || relkind == 'c'))
        new_array_oid = AssignTypeArrayOid();

    Oid new_type_oid =
        AddNewRelationType(relname, relnamespace, relid, relkind, ownerid, reltypeid, new_array_oid);

    if (OidIsValid(new_array_oid)) {
        char *relarrayname = makeArrayTypeName(relname, relnamespace);
        // The relation OID is InvalidOid and the relation kind 0, because an array type belongs to
        // no relation; its tie to the table runs through new_type_oid, the element type.
        TypeCreate(new_array_oid, relarrayname, relnamespace, InvalidOid, 0, ownerid, -1, 'b', 'A', false, ',',
                   F_ARRAY_IN, F_ARRAY_OUT, F_ARRAY_RECV, F_ARRAY_SEND, InvalidOid, InvalidOid, F_ARRAY_TYPANALYZE,
                   new_type_oid, true, InvalidOid, InvalidOid, nullptr, nullptr, false, 'd', 'x', -1, 0, false,
                   InvalidOid);
        pfree(relarrayname);
    }

    Form_qx_class new_rel_reltup = new_rel_desc->rd_rel;
    // A sequence is entered as one page with one row from the start, while other kinds begin with
    // zeros.
    if (relkind == 'S') {
        new_rel_reltup->relpages = 1;
        new_rel_reltup->reltuples = 1;
    } else {
        new_rel_reltup->relpages = 0;
        new_rel_reltup->reltuples = 0;
    }
    new_rel_reltup->relallvisible = 0;
    // The table starts out empty, so no transaction id older than RecentXmin can appear in it and
    // that value can serve as its starting horizon. Kinds other than 'r' and 't' get the invalid
    // id.
    new_rel_reltup->relfrozenxid = (relkind == 'r' || relkind == 't') ? RecentXmin : InvalidTransactionId;
    new_rel_reltup->relowner = ownerid;
    // The type OID was not known when heap_create built the descriptor. It has to be set before
    // InsertQxClassTuple copies rd_rel, and tdtypeid below makes the tuple descriptor name the
    // same row type.
    new_rel_reltup->reltype = new_type_oid;
    new_rel_reltup->reloftype = reloftypeid;
    new_rel_reltup->relkind = relkind;
    new_rel_desc->rd_att->tdtypeid = new_type_oid;

    InsertQxClassTuple(pg_class_desc, new_rel_desc, relid, relacl, reloptions);

    AddNewAttributeTuples(relid, new_rel_desc->rd_att, relkind, oidislocal, oidinhcount);

    // Composite types and toast tables skip this whole block, so namespace, owner, extension,
    // of-type and privilege dependencies are not recorded for them here. Their column dependencies
    // have still been written by AddNewAttributeTuples.
    if (relkind != 'c' && relkind != 't' && !IsBootstrapProcessingMode()) {
        ObjectAddress myself = object_address(RelationRelationId, relid, 0);
        ObjectAddress referenced = object_address(NamespaceRelationId, relnamespace, 0);
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);

        recordDependencyOnOwner(RelationRelationId, relid, ownerid);

        // This 't' is a persistence code and means temporary; the 't' in the kind test above means
        // a toast table. Temporary relations do not become members of an extension being created.
        if (relpersistence != 't')
            recordDependencyOnCurrentExtension(&myself, false);

        if (OidIsValid(reloftypeid)) {
            referenced = object_address(TypeRelationId, reloftypeid, 0);
            recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
        }
        if (relacl_value != nullptr) {
            Oid *newmembers = nullptr;
            int nnewmembers = aclmembers(relacl_value, &newmembers);
            // The list of old members is empty because the relation is new, so a dependency is
            // considered for each role named in the privilege list.
            updateAclDependencies(RelationRelationId, relid, 0, ownerid, 0, nullptr, nnewmembers, newmembers);
        }
    }

    // The hook runs after the relation, type and column rows are written but before the defaults
    // and CHECKs are, so code behind it cannot count on finding those.
    InvokeObjectAccessHook(OAT_POST_CREATE, RelationRelationId, relid, 0, nullptr);

    // Depends on the rows written above: StoreAttrDefault looks up the column row and
    // SetRelationNumChecks the relation row, and each raises an error if its row cannot be found.
    StoreConstraints(new_rel_desc, cooked_constraints);

    if (oncommit != COMMIT_ACTION_NONE)
        register_on_commit_action(relid, oncommit);

    // An unlogged table's contents are not covered by the write-ahead log, so after a crash it is
    // reset from its init fork. That fork has to exist from the moment the table does.
    if (relpersistence == 'u')
        heap_create_init_fork(new_rel_desc);

    heap_close(new_rel_desc, NoLock);
    heap_close(pg_class_desc, RowExclusiveLock);
    return relid;
}

void heap_create_init_fork(Relation rel)
{
    SMgrRelation srel = RelationOpenSmgr(rel);
    smgrcreate(srel, INIT_FORKNUM, false);
    // At the minimal level the log is not meant to rebuild files elsewhere, so no creation record
    // is written.
    if (wal_level > WAL_LEVEL_MINIMAL)
        log_smgrcreate(&srel->smgrNode.node, INIT_FORKNUM);
    // Forced to disk even when the creation was logged. A checkpoint may fall between the log
    // record and the commit, and a replay starting after that checkpoint would not create the file
    // again.
    smgrimmedsync(RelationOpenSmgr(rel), INIT_FORKNUM);
}

// Stores an already transformed default in three parts: the default's own row, the atthasdef flag
// of the column, and the dependencies. It does not look for an earlier default, so a caller
// replacing one has to remove that first. Returns the OID of the new row.
Oid StoreAttrDefault(Relation rel, int16 attnum, Node *expr)
{
    // The expression is kept twice: as a serialised node tree, which can be read back, and as SQL
    // text made by expression_source.
    char *adbin = nodeToString(expr);
    char *adsrc = expression_source(rel, expr);

    Datum values[Natts_qx_attrdef];
    bool nulls[Natts_qx_attrdef] = {};
    values[Anum_qx_attrdef_adrelid - 1] = ObjectIdGetDatum(RelationGetRelid(rel));
    values[Anum_qx_attrdef_adnum - 1] = Int16GetDatum(attnum);
    values[Anum_qx_attrdef_adbin - 1] = PointerGetDatum(cstring_to_text(adbin));
    values[Anum_qx_attrdef_adsrc - 1] = PointerGetDatum(cstring_to_text(adsrc));

    Relation adrel = heap_open(AttrDefaultRelationId, RowExclusiveLock);
    HeapTuple tuple = heap_form_tuple(adrel->rd_att, values, nulls);
    // The insert assigns this OID. It identifies the default in the dependency rows below and is
    // what RemoveAttrDefaultById later searches for.
    Oid attrdefOid = simple_heap_insert(adrel, tuple);
    CatalogUpdateIndexes(adrel, tuple);
    heap_freetuple(tuple);
    heap_close(adrel, RowExclusiveLock);

    Relation attrrel = heap_open(AttributeRelationId, RowExclusiveLock);
    // A private copy from the cache, since the flag is changed in place and a shared cache entry
    // must not be written to. It also has to be freed and not released.
    HeapTuple atttup = SearchSysCacheCopy2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(RelationGetRelid(rel)),
                                           Int16GetDatum(attnum));
    if (atttup == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, RelationGetRelid(rel));
    Form_qx_attribute attStruct = catalog_form<FormData_qx_attribute>(atttup);
    // If the flag is already set, the row is left alone, which avoids a needless new version of
    // it.
    if (!attStruct->atthasdef) {
        attStruct->atthasdef = true;
        simple_heap_update(attrrel, &atttup->t_self, atttup);
        CatalogUpdateIndexes(attrrel, atttup);
    }
    heap_close(attrrel, RowExclusiveLock);
    heap_freetuple(atttup);

    /* The default goes with its column, and keeps what it uses from being dropped alone. */
    ObjectAddress defobject = object_address(AttrDefaultRelationId, attrdefOid, 0);
    ObjectAddress colobject = object_address(RelationRelationId, RelationGetRelid(rel), attnum);
    recordDependencyOn(&defobject, &colobject, DEPENDENCY_AUTO);
    recordDependencyOnExpr(&defobject, expr, NIL, DEPENDENCY_NORMAL);
    return attrdefOid;
}

// Writes the constraint row but does not touch the relation's relchecks. Callers count the CHECKs
// they store and pass the total to SetRelationNumChecks once, so a new caller has to do the same.
void StoreRelCheck(Relation rel, const char *ccname, Node *expr, bool is_validated, bool is_local, int inhcount,
                   bool is_no_inherit)
{
    char *ccbin = nodeToString(expr);
    char *ccsrc = expression_source(rel, expr);

    List *varList = collect_varattnos(expr);
    // An expression such as CHECK (true) names no column. The count is then 0 and attNos stays
    // null.
    int keycount = list_length(varList);
    int16 *attNos = nullptr;
    if (keycount > 0) {
        attNos = static_cast<int16 *>(palloc(keycount * sizeof(int16)));
        int i = 0;
        ListItem *vl;
        foreach (vl, varList)
            attNos[i++] = int16(lfirst_int(vl));
    }

    CreateConstraintEntry(ccname, rel->rd_rel->relnamespace, 'c', false, false, is_validated,
                          RelationGetRelid(rel), attNos, keycount, InvalidOid, InvalidOid, InvalidOid, nullptr,
                          nullptr, nullptr, nullptr, 0, ' ', ' ', ' ', nullptr, expr, ccbin, ccsrc, is_local,
                          inhcount, is_no_inherit);
    pfree(ccbin);
    pfree(ccsrc);
}

// Transforms and stores new defaults and CHECKs for an existing relation. The result lists what
// was really stored, so a null default or a CHECK merged into an existing one does not appear in
// it. With is_local false each entry counts as inherited from one parent.
List *AddRelationNewConstraints(Relation rel, List *newColDefaults, List *newConstraints, bool allow_merge,
                                bool is_local)
{
    TupleDesc tupleDesc = RelationGetDescr(rel);
    TupleConstr *oldconstr = tupleDesc->constr;
    // The starting count comes from the open descriptor; constr is null for a relation with
    // neither defaults nor constraints.
    int numoldchecks = oldconstr != nullptr ? oldconstr->num_check : 0;
    List *cookedConstraints = NIL;

    /* The expressions see rel as the only entry of their level. */
    ParseState *pstate = make_parsestate(nullptr);
    RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, rel, nullptr, false, true);
    addRTEtoQuery(pstate, rte, true, true, true);

    ListItem *cell;
    foreach (cell, newColDefaults) {
        auto *colDef = static_cast<NewColumnDefault *>(lfirst(cell));
        // attnum counts from 1, so this works for user columns alone; a system column's negative
        // number would index before the array.
        Form_qx_attribute atp = rel->rd_att->attrs[colDef->attnum - 1];
        Node *expr = cookDefault(pstate, colDef->raw_default, atp->atttypid, atp->atttypmod,
                                 NameStr(atp->attname));
        /* A default of null is no default: nothing is stored. */
        if (expr == nullptr || (IsA(expr, Const) && reinterpret_cast<Const *>(expr)->constisnull))
            continue;
        StoreAttrDefault(rel, colDef->attnum, expr);

        auto *cooked = static_cast<TransformedConstraint *>(palloc(sizeof(TransformedConstraint)));
        cooked->contype = CK_DEFAULT;
        cooked->name = nullptr;
        cooked->attnum = colDef->attnum;
        cooked->expr = expr;
        cooked->skip_validation = false;
        cooked->is_local = is_local;
        // A local definition has no parent and gets 0, an inherited one starts with one parent and
        // gets 1. The CHECK path below uses the same rule.
        cooked->inhcount = is_local ? 0 : 1;
        cooked->is_no_inherit = false;
        cookedConstraints = lappend(cookedConstraints, cooked);
    }

    int numchecks = numoldchecks;
    List *checknames = NIL;
    foreach (cell, newConstraints) {
        auto *cdef = static_cast<Constraint *>(lfirst(cell));
        // Other kinds of constraint in the list are passed over without a message.
        if (cdef->contype != CK_CHECK)
            continue;

        Node *expr;
        // Exactly one of the two forms must be present. The raw form still has to be parsed
        // against this relation, while the cooked form is a serialised tree that needs reading
        // back and skips the tests in cookConstraint.
        if (cdef->raw_expr != nullptr) {
            Assert(cdef->cooked_expr == nullptr);
            expr = cookConstraint(pstate, cdef->raw_expr, RelationGetRelationName(rel));
        } else {
            Assert(cdef->cooked_expr != nullptr);
            expr = static_cast<Node *>(stringToNode(cdef->cooked_expr));
        }

        char *ccname;
        if (cdef->conname != nullptr) {
            ccname = cdef->conname;
            ListItem *cell2;
            // Rows written earlier in this call are not visible to a catalog scan until the
            // command counter moves on, so MergeWithExistingConstraint could not see them. The
            // list of names catches duplicates within the call.
            foreach (cell2, checknames) {
                if (strcmp(static_cast<const char *>(lfirst(cell2)), ccname) == 0)
                    ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                                    errmsg("check constraint \"%s\" already exists", ccname)));
            }
            checknames = lappend(checknames, ccname);

            /* An equal inherited constraint absorbs this one. */
            if (MergeWithExistingConstraint(rel, ccname, expr, allow_merge, is_local, cdef->is_no_inherit))
                continue;
        } else {
            /* Named after its one column, when it references exactly one. */
            List *vars = collect_varattnos(expr);
            const char *colname = nullptr;
            // With no column or several, colname stays null and the name is built without a column
            // part.
            if (list_length(vars) == 1)
                colname = get_attname(RelationGetRelid(rel), int16(linitial_int(vars)));
            // The names used so far in this call are passed along so that two unnamed CHECKs on
            // the same column do not receive the same name.
            ccname = ChooseConstraintName(RelationGetRelationName(rel), colname, "check",
                                          rel->rd_rel->relnamespace, checknames);
            checknames = lappend(checknames, ccname);
        }

        StoreRelCheck(rel, ccname, expr, !cdef->skip_validation, is_local, is_local ? 0 : 1,
                      cdef->is_no_inherit);
        // Reached for stored constraints but not for merged ones, whose row is already counted. A
        // table with 2 CHECKs that is given 3 more, one of them merged, ends with 4.
        numchecks++;

        auto *cooked = static_cast<TransformedConstraint *>(palloc(sizeof(TransformedConstraint)));
        cooked->contype = CK_CHECK;
        cooked->name = ccname;
        cooked->attnum = 0;
        cooked->expr = expr;
        cooked->skip_validation = cdef->skip_validation;
        cooked->is_local = is_local;
        cooked->inhcount = is_local ? 0 : 1;
        cooked->is_no_inherit = cdef->is_no_inherit;
        cookedConstraints = lappend(cookedConstraints, cooked);
    }

    /* Sent whether or not a count changed: a new default changes the descriptor too. */
    SetRelationNumChecks(rel, numchecks);
    return cookedConstraints;
}

// Sets the CHECK count in the relation's catalog row, and makes sessions reload their cached
// descriptor whether or not the count changes. numchecks is the new total and not an increment.
void SetRelationNumChecks(Relation rel, int numchecks)
{
    Relation relrel = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple reltup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(rel)));
    if (reltup == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
    Form_qx_class relStruct = catalog_form<FormData_qx_class>(reltup);

    if (relStruct->relchecks != numchecks) {
        relStruct->relchecks = int16(numchecks);
        simple_heap_update(relrel, &reltup->t_self, reltup);
        CatalogUpdateIndexes(relrel, reltup);
    } else {
        // Updating the row would announce the change by itself. With an equal count nothing is
        // written, so the invalidation is sent by hand; otherwise cached descriptors would miss a
        // newly added default.
        CacheInvalidateRelcache(rel);
    }
    heap_freetuple(reltup);
    heap_close(relrel, RowExclusiveLock);
}

// Turns a parsed default into an expression of the column's type, or raises an error if it is not
// allowed as one. An invalid atttypid skips the coercion and leaves the expression with its own
// type.
Node *cookDefault(ParseState *pstate, Node *raw_default, Oid atttypid, int32 atttypmod, const char *attname)
{
    Assert(raw_default != nullptr);
    Node *expr = transformExpr(pstate, raw_default);
    // The parse state built by AddRelationNewConstraints makes the table's columns visible, so a
    // column name resolves and is then refused here with a message that says why.
    if (contain_var_clause(expr))
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("cannot use column references in default expression")));
    if (expression_returns_set(expr))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("default expression must not return a set")));
    if (pstate->hasSubLinks)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot use subquery in default expression")));
    if (pstate->hasAggregates)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("cannot use aggregate function in default expression")));
    if (pstate->hasWindowFunctions)
        ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                        errmsg("cannot use window function in default expression")));
    if (OidIsValid(atttypid)) {
        // Taken before the coercion, because a failed coercion returns null and the message still
        // has to name the original type.
        Oid type_id = exprType(expr);
        // Uses the rules of an assignment, as an INSERT would: an integer default for a bigint
        // column is given a cast, while a pair of types without an assignment cast yields null.
        expr = coerce_to_target_type(pstate, expr, type_id, atttypid, atttypmod, CAST_ASSIGNMENT,
                                     COERCIONFORM_IMPLICIT_CAST, -1);
        if (expr == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("column \"%s\" is of type %s but default expression is of type %s", attname,
                                   format_type_be(atttypid), format_type_be(type_id)),
                            errhint("You will need to rewrite or cast the expression.")));
    }
    assign_expr_collations(pstate, expr);
    return expr;
}

// Takes one column out of the catalog. A system column's row is really deleted, but a user
// column's row is just marked as dropped, since the numbers of the columns after it must not
// shift. The column's statistics go as well.
void RemoveAttributeById(Oid relid, int16 attnum)
{
    /* Kept to transaction end: no one may see the column half gone. */
    Relation rel = relation_open(relid, AccessExclusiveLock);
    Relation attr_rel = heap_open(AttributeRelationId, RowExclusiveLock);

    HeapTuple tuple = SearchSysCacheCopy2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);

    if (attnum < 0) {
        simple_heap_delete(attr_rel, &tuple->t_self);
    } else {
        /* The row keeps the column's number, length and alignment so that stored rows still read. */
        Form_qx_attribute attStruct = catalog_form<FormData_qx_attribute>(tuple);
        attStruct->attisdropped = true;
        // Clears the link to the type, which may itself be dropped later. Code walking the columns
        // must therefore test attisdropped before using atttypid.
        attStruct->atttypid = InvalidOid;
        // Rows added later hold null in this position, which a remaining not-null mark would
        // reject.
        attStruct->attnotnull = false;
        attStruct->attstattarget = 0;
        char newattname[NAMEDATALEN];
        // Frees the old name for a new column. Column 3 becomes "........qx.dropped.3........",
        // and since the number is part of it, two dropped columns of one table cannot collide.
        snprintf(newattname, sizeof(newattname), "........qx.dropped.%d........", attnum);
        namestrcpy(&attStruct->attname, newattname);
        simple_heap_update(attr_rel, &tuple->t_self, tuple);
        CatalogUpdateIndexes(attr_rel, tuple);
    }
    heap_freetuple(tuple);
    heap_close(attr_rel, RowExclusiveLock);

    // The test for a positive number also matters because RemoveStatistics takes 0 to mean all
    // columns of the relation.
    if (attnum > 0)
        RemoveStatistics(relid, attnum);
    relation_close(rel, NoLock);
}

// Finds the default by table and column and passes its OID to performDeletion instead of deleting
// the row directly, so that objects depending on the default are treated according to behavior.
// RemoveAttrDefaultById is the routine that removes the row itself.
void RemoveAttrDefault(Oid relid, int16 attnum, DropMode behavior, bool complain, bool internal)
{
    Relation attrdef_rel = heap_open(AttrDefaultRelationId, RowExclusiveLock);
    ScanKeyData scankeys[2];
    ScanKeyInit(&scankeys[0], Anum_qx_attrdef_adrelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    ScanKeyInit(&scankeys[1], Anum_qx_attrdef_adnum, BTEqualStrategyNumber, F_INT2EQ, Int16GetDatum(attnum));
    SysScanDesc scan = systable_beginscan(attrdef_rel, AttrDefaultIndexId, true, SnapshotNow, 2, scankeys);

    bool found = false;
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr) {
        ObjectAddress object = object_address(AttrDefaultRelationId, HeapTupleGetOid(tuple), 0);
        performDeletion(&object, behavior, internal ? PERFORM_DELETION_INTERNAL : 0);
        found = true;
    }
    systable_endscan(scan);
    heap_close(attrdef_rel, RowExclusiveLock);

    // Without complain a column that has no default is accepted silently.
    if (complain && !found)
        elog(ERROR, "could not find attrdef tuple for relation %u attnum %d", relid, attnum);
}

// Removes one default's row and clears the column's atthasdef, undoing the first two parts of
// StoreAttrDefault. Dependency rows are not touched here.
void RemoveAttrDefaultById(Oid attrdefId)
{
    Relation attrdef_rel = heap_open(AttrDefaultRelationId, RowExclusiveLock);
    ScanKeyData scankeys[1];
    ScanKeyInit(&scankeys[0], ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(attrdefId));
    SysScanDesc scan = systable_beginscan(attrdef_rel, AttrDefaultOidIndexId, true, SnapshotNow, 1, scankeys);
    HeapTuple tuple = systable_getnext(scan);
    if (tuple == nullptr)
        elog(ERROR, "could not find tuple for attrdef %u", attrdefId);

    bool isnull;
    // The owning table and column are read out now because the tuple belongs to the scan, and is
    // no longer usable once the scan has ended.
    Oid myrelid = DatumGetObjectId(heap_getattr(tuple, Anum_qx_attrdef_adrelid, attrdef_rel->rd_att, &isnull));
    int16 myattnum = DatumGetInt16(heap_getattr(tuple, Anum_qx_attrdef_adnum, attrdef_rel->rd_att, &isnull));

    // The default's OID alone does not tell which table to lock, so the lock can be taken only
    // after the row has been read. It is kept until the transaction ends.
    Relation myrel = relation_open(myrelid, AccessExclusiveLock);
    simple_heap_delete(attrdef_rel, &tuple->t_self);
    systable_endscan(scan);
    heap_close(attrdef_rel, RowExclusiveLock);

    Relation attr_rel = heap_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple atttup = SearchSysCacheCopy2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(myrelid), Int16GetDatum(myattnum));
    if (atttup == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", myattnum, myrelid);
    // Needed because the flag promises a default row; left set, it would send readers of the
    // column looking for one that is gone.
    catalog_form<FormData_qx_attribute>(atttup)->atthasdef = false;
    simple_heap_update(attr_rel, &atttup->t_self, atttup);
    CatalogUpdateIndexes(attr_rel, atttup);
    heap_freetuple(atttup);
    heap_close(attr_rel, RowExclusiveLock);

    relation_close(myrel, NoLock);
}

// Removes a relation's storage, its inheritance rows as a child, its statistics, its column rows
// and finally its own row. Its row type, defaults, constraints and dependency rows are not handled
// here, so this is one step of a drop and not the whole of it.
void heap_drop_with_catalog(Oid relid)
{
    Relation rel = relation_open(relid, AccessExclusiveLock);

    // The exclusive lock keeps other sessions out but not this one, which may still have the table
    // open in a running query.
    CheckTableNotInUse(rel, "DROP TABLE");

    /* Every serializable reader of the table conflicts with dropping it. */
    CheckTableForSerializableConflictIn(rel);

    if (rel->rd_rel->relkind == 'f') {
        Relation ftrel = heap_open(ForeignTableRelationId, RowExclusiveLock);
        HeapTuple fttup = SearchSysCache1(FOREIGN_TABLE_BY_RELATION, ObjectIdGetDatum(relid));
        if (fttup == nullptr)
            elog(ERROR, "cache lookup failed for foreign table %u", relid);
        // The cached tuple supplies the row's position through t_self, so it is released after the
        // delete and not before.
        simple_heap_delete(ftrel, &fttup->t_self);
        ReleaseSysCache(fttup);
        heap_close(ftrel, RowExclusiveLock);
    }

    // These three kinds are the ones for which heap_create makes no storage. The two lists have to
    // stay in step, or a drop would miss a file or look for one that never existed.
    char relkind = rel->rd_rel->relkind;
    if (relkind != 'v' && relkind != 'c' && relkind != 'f')
        RelationDropStorage(rel);

    // Closed before RelationForgetRelation, because a descriptor still in use cannot be thrown out
    // of the cache. The exclusive lock stays until the transaction ends.
    relation_close(rel, NoLock);

    remove_on_commit_action(relid);
    RelationForgetRelation(relid);

    ScanKeyData key;
    // Searches by the child column, so this removes the links from this relation to its parents.
    // Links in which it is the parent are not looked for.
    ScanKeyInit(&key, Anum_qx_inherits_inhrelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    delete_catalog_rows(InheritsRelationId, InheritsRelidSeqnoIndexId, 1, &key);

    RemoveStatistics(relid, 0);

    DeleteAttributeTuples(relid);
    DeleteRelationTuple(relid);
}

// The key is the relation alone, so the rows of user columns, system columns and columns already
// marked as dropped all go.
void DeleteAttributeTuples(Oid relid)
{
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_attribute_attrelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    delete_catalog_rows(AttributeRelationId, AttributeRelidNumIndexId, 1, &key);
}

// A relation must have its row, so a missing one is an error here, unlike in delete_catalog_rows.
void DeleteRelationTuple(Oid relid)
{
    Relation pg_class = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    simple_heap_delete(pg_class, &tup->t_self);
    ReleaseSysCache(tup);
    heap_close(pg_class, RowExclusiveLock);
}

// An attnum of 0 removes the statistics of the whole relation, as heap_drop_with_catalog needs;
// any other value limits it to one column. Having none is fine, because a table may never have
// been analysed.
void RemoveStatistics(Oid relid, int16 attnum)
{
    ScanKeyData key[2];
    // With one key the scan uses just the leading column of the index and returns the rows of
    // every column; the second key narrows it to one.
    int nkeys = 1;
    ScanKeyInit(&key[0], Anum_qx_statistic_starelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    if (attnum != 0) {
        ScanKeyInit(&key[1], Anum_qx_statistic_staattnum, BTEqualStrategyNumber, F_INT2EQ, Int16GetDatum(attnum));
        nkeys = 2;
    }
    delete_catalog_rows(StatisticRelationId, StatisticRelidAttnumInhIndexId, nkeys, key);
}

// Empties the given tables in place. All of them are locked first and the foreign keys checked
// next, so an unsuitable set is refused before any table has lost data. The tempTables argument of
// true selects the ON COMMIT wording of the error.
void heap_truncate(List *relids)
{
    List *relations = NIL;
    ListItem *cell;
    foreach (cell, relids)
        relations = lappend(relations, heap_open(lfirst_oid(cell), AccessExclusiveLock));

    heap_truncate_check_FKs(relations, true);

    foreach (cell, relations) {
        auto rel = static_cast<Relation>(lfirst(cell));
        heap_truncate_one_rel(rel);
        heap_close(rel, NoLock);
    }
}

// Empties a table, its indexes, and its toast table with that table's indexes. The caller must
// already hold an exclusive lock on rel, as heap_truncate does; the toast table is locked here
// because callers do not open it.
void heap_truncate_one_rel(Relation rel)
{
    RelationTruncate(rel, 0);
    RelationTruncateIndexes(rel);

    Oid toastrelid = rel->rd_rel->reltoastrelid;
    if (OidIsValid(toastrelid)) {
        Relation toastrel = heap_open(toastrelid, AccessExclusiveLock);
        RelationTruncate(toastrel, 0);
        RelationTruncateIndexes(toastrel);
        heap_close(toastrel, NoLock);
    }
}

// Raises an error if a table outside the set has a foreign key to one inside it, since emptying
// the referenced table would leave rows pointing at nothing. References between tables of the set
// are fine because both sides are emptied together.
void heap_truncate_check_FKs(List *relations, bool tempTables)
{
    List *oids = NIL;
    ListItem *cell;
    foreach (cell, relations) {
        auto rel = static_cast<Relation>(lfirst(cell));
        // Foreign keys are enforced by triggers on both tables, so a table without triggers is
        // neither end of one and can be left out. Often this empties the list and saves the
        // catalog scans.
        if (rel->rd_rel->relhastriggers)
            oids = lappend_oid(oids, RelationGetRelid(rel));
    }
    if (oids == NIL)
        return;
    // The usual case is settled with one scan for the whole set. The loop below, with a scan for
    // each table, runs just to find out which pair to name in the error.
    if (heap_truncate_find_FKs(oids) == NIL)
        return;

    /* Name the first referencing relation outside the set, per referenced relation in order. */
    foreach (cell, oids) {
        Oid relid = lfirst_oid(cell);
        // Asked for one table at a time, the search also returns members of the set, which are
        // skipped below. If B and C both reference A and the set is (A, B), the dependents of A
        // are B and C; B is passed over and C is reported.
        List *dependents = heap_truncate_find_FKs(list_make1_oid(relid));
        ListItem *cell2;
        foreach (cell2, dependents) {
            Oid relid2 = lfirst_oid(cell2);
            if (list_member_oid(oids, relid2))
                continue;
            char *relname = get_rel_name(relid);
            char *relname2 = get_rel_name(relid2);
            if (tempTables)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("unsupported ON COMMIT and foreign key combination"),
                                errdetail("Table \"%s\" references \"%s\", but they do not have the same ON COMMIT "
                                          "setting.",
                                          relname2, relname)));
            else
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot truncate a table referenced in a foreign key constraint"),
                                errdetail("Table \"%s\" references \"%s\".", relname2, relname),
                                errhint("Truncate table \"%s\" at the same time, "
                                        "or use TRUNCATE ... CASCADE.",
                                        relname2)));
        }
    }
}

// Returns the relations outside the given list that have a foreign key to a member of it,
// ascending and without repeats. Just direct references are found; a caller wanting the whole
// chain has to call again with the enlarged list. A table referencing itself does not count, as it
// is in the list.
List *heap_truncate_find_FKs(List *relationIds)
{
    List *result = NIL;
    Relation fkeyRel = heap_open(ConstraintRelationId, AccessShareLock);
    // No index is used: the search goes by the referenced table, so each constraint row is read
    // and filtered here. This makes a call costly in a database with many constraints.
    SysScanDesc fkeyScan = systable_beginscan(fkeyRel, InvalidOid, false, SnapshotNow, 0, nullptr);

    HeapTuple tuple;
    while ((tuple = systable_getnext(fkeyScan)) != nullptr) {
        bool isnull;
        char contype = DatumGetChar(heap_getattr(tuple, Anum_qx_constraint_contype, fkeyRel->rd_att, &isnull));
        if (contype != 'f')
            continue;
        Oid confrelid = DatumGetObjectId(heap_getattr(tuple, Anum_qx_constraint_confrelid, fkeyRel->rd_att, &isnull));
        Oid conrelid = DatumGetObjectId(heap_getattr(tuple, Anum_qx_constraint_conrelid, fkeyRel->rd_att, &isnull));
        if (!list_member_oid(relationIds, confrelid) || list_member_oid(relationIds, conrelid))
            continue;

        /* Ascending, each once: before the first larger value, unless already there. */
        ListItem *prev = nullptr;
        ListItem *cell;
        bool present = false;
        foreach (cell, result) {
            Oid value = lfirst_oid(cell);
            if (value == conrelid) {
                present = true;
                break;
            }
            if (value > conrelid)
                break;
            // Remembers the last entry smaller than the new one. With (10, 30) and a new 20, the
            // loop passes 10, stops at 30 and leaves prev on 10, so 20 goes in between.
            prev = cell;
        }
        if (present)
            continue;
        // A null prev means the list is empty or the new value is its smallest, so it becomes the
        // head and result has to be reassigned. Inserting after a cell leaves the head alone,
        // which is why that branch does not assign.
        if (prev == nullptr)
            result = lcons_oid(conrelid, result);
        else
            lappend_cell_oid(result, prev, conrelid);
    }

    systable_endscan(fkeyScan);
    heap_close(fkeyRel, AccessShareLock);
    return result;
}
