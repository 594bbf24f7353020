/*
 * The rows of qx_constraint.
 */
#include "catalog/qx_constraint.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "nodes/list.h"
#include "nodes/primnodes.h"
#include "storage/lmgr.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"
#include "utils/varlena.h"

#include <cstdio>
#include <cstring>

namespace {

// Serves as the class OID when CreateConstraintEntry records dependencies on equality operators.
constexpr Oid OperatorRelationOid = 2617;

/* An int2 array of n values, or a null column when there are none. */
Datum int2_array(const int16 *vals, int n, bool *isnull)
{
    *isnull = vals == nullptr || n <= 0;
    // The 0 returned here is only a filler. The flag, which points into the caller's nulls array,
    // is what makes the column null.
    if (*isnull)
        return 0;
    Datum *elems = palloc_array<Datum>(size_t(n));
    for (int i = 0; i < n; i++)
        elems[i] = Int16GetDatum(vals[i]);
    // The trailing arguments describe an int2 element: two bytes, passed by value, short
    // alignment. They have to agree with INT2OID.
    return PointerGetDatum(construct_array(elems, n, INT2OID, 2, true, 's'));
}

// The counterpart of int2_array for OIDs, with four-byte elements and int alignment. A null
// pointer gives a null column even when n is positive, so callers can pass null for operator lists
// that do not apply.
Datum oid_array(const Oid *vals, int n, bool *isnull)
{
    *isnull = vals == nullptr || n <= 0;
    if (*isnull)
        return 0;
    Datum *elems = palloc_array<Datum>(size_t(n));
    for (int i = 0; i < n; i++)
        elems[i] = ObjectIdGetDatum(vals[i]);
    return PointerGetDatum(construct_array(elems, n, OIDOID, 4, true, 'i'));
}

// Copies a C string into a text value, or marks the column null when there is no string.
Datum text_or_null(const char *s, bool *isnull)
{
    *isnull = s == nullptr;
    return s == nullptr ? 0 : PointerGetDatum(cstring_to_text(s));
}

// Reads a null column as 0, which for an OID column is InvalidOid, so callers test OidIsValid
// alone. Where null has to be told apart from 0, as for conkey in check_functional_grouping,
// heap_getattr is called directly.
Datum column_of(HeapTuple tuple, Relation rel, int attnum)
{
    bool isnull;
    Datum d = heap_getattr(tuple, attnum, RelationGetDescr(rel), &isnull);
    return isnull ? 0 : d;
}

Oid oid_column(HeapTuple tuple, Relation rel, int attnum) { return DatumGetObjectId(column_of(tuple, rel, attnum)); }

// The pointer leads into the tuple itself, so it is good only while the tuple is held. The column
// must not be null, since column_of would then give a null pointer.
const char *name_column(HeapTuple tuple, Relation rel, int attnum)
{
    return NameStr(*DatumGetName(column_of(tuple, rel, attnum)));
}

/* A copy of tuple with one column replaced. */
HeapTuple with_column(HeapTuple tuple, Relation rel, int attnum, Datum value)
{
    // Column numbers start at 1 and these arrays at 0, hence the minus one below. Columns whose
    // replace flag stays false keep their old value, and since nulls is never set, this helper
    // cannot store a null.
    Datum values[Natts_qx_constraint] = {};
    bool nulls[Natts_qx_constraint] = {};
    bool replace[Natts_qx_constraint] = {};
    values[attnum - 1] = value;
    replace[attnum - 1] = true;
    return heap_modify_tuple(tuple, RelationGetDescr(rel), values, nulls, replace);
}

/* Whether some constraint of the schema named name satisfies accept (called with each such row). */
template <typename Accept> bool constraint_named_in_schema(Relation conDesc, const char *name, Oid namespaceid, Accept accept)
{
    // The same name may occur several times in a schema, on different tables or domains. The scan
    // therefore offers accept one matching row after another and stops at the first it takes.
    ScanKeyData keys[2];
    ScanKeyInit(&keys[0], Anum_qx_constraint_conname, BTEqualStrategyNumber, F_NAMEEQ, CStringGetDatum(name));
    ScanKeyInit(&keys[1], Anum_qx_constraint_connamespace, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(namespaceid));
    SysScanDesc scan = systable_beginscan(conDesc, ConstraintNameNspIndexId, true, SnapshotNow, 2, keys);
    bool found = false;
    while (HeapTuple tup = systable_getnext(scan)) {
        if (accept(tup)) {
            found = true;
            break;
        }
    }
    systable_endscan(scan);
    return found;
}

/* The OID of the one constraint named conname among those whose owner column equals owner. */
Oid find_constraint_by_owner(int ownerColumn, Oid indexId, Oid owner, const char *conname, bool missing_ok,
                             bool isDomain, const char *routine = __builtin_FUNCTION())
{
    Relation rel = heap_open(ConstraintRelationId, AccessShareLock);
    ScanKeyData key;
    // ownerColumn and indexId must belong together: conrelid with ConstraintRelidIndexId, contypid
    // with ConstraintTypidIndexId.
    ScanKeyInit(&key, ownerColumn, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(owner));
    SysScanDesc scan = systable_beginscan(rel, indexId, true, SnapshotNow, 1, &key);
    Oid conOid = InvalidOid;
    while (HeapTuple tuple = systable_getnext(scan)) {
        // The scan key covers only the owner, so the name is compared here row by row.
        if (strcmp(name_column(tuple, rel, Anum_qx_constraint_conname), conname) != 0)
            continue;
        // The scan runs on after a match to notice a second one. Two constraints of the same name
        // on one owner raise an error instead of one being picked by scan order.
        if (OidIsValid(conOid)) {
            if (isDomain)
                ereport_as(
                    routine, ERROR,
                    (errcode(ERRCODE_DUPLICATE_OBJECT),
                     errmsg("domain \"%s\" has multiple constraints named \"%s\"", format_type_be(owner), conname)));
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("table \"%s\" has multiple constraints named \"%s\"", get_rel_name(owner), conname)));
        }
        conOid = HeapTupleGetOid(tuple);
    }
    systable_endscan(scan);
    // With missing_ok set, an absent constraint is not an error and the caller gets InvalidOid.
    if (!OidIsValid(conOid) && !missing_ok) {
        if (isDomain)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("constraint \"%s\" for domain \"%s\" does not exist", conname, format_type_be(owner))));
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("constraint \"%s\" for table \"%s\" does not exist", conname, get_rel_name(owner))));
    }
    heap_close(rel, AccessShareLock);
    return conOid;
}

} // namespace

// Writes one constraint row of any kind, adds its index entries and then records what the
// constraint depends on. relId, domainId, indexRelId and foreignRelId are InvalidOid where they do
// not apply. When foreignNKeys is above zero, foreignKey and the three foreign-key operator arrays
// must each hold that many entries, because the dependency loops read them directly.
Oid CreateConstraintEntry(const char *constraintName, Oid constraintNamespace, char constraintType,
                          bool isDeferrable, bool isDeferred, bool isValidated, Oid relId,
                          const int16 *constraintKey, int constraintNKeys, Oid domainId, Oid indexRelId,
                          Oid foreignRelId, const int16 *foreignKey, const Oid *pfEqOp, const Oid *ppEqOp,
                          const Oid *ffEqOp, int foreignNKeys, char foreignUpdateType, char foreignDeleteType,
                          char foreignMatchType, const Oid *exclOp, Node *conExpr, const char *conBin,
                          const char *conSrc, bool conIsLocal, int conInhCount, bool conNoInherit)
{
    Relation conDesc = heap_open(ConstraintRelationId, RowExclusiveLock);
    NameData cname;
    namestrcpy(&cname, constraintName);

    // Everything starts as zero and not null. Only the array and text columns can become null,
    // through the flag addresses that null_of hands to the helpers.
    Datum values[Natts_qx_constraint] = {};
    bool nulls[Natts_qx_constraint] = {};
    // Takes the 1-based column number, so the calls below may come in any order.
    auto set = [&](int attnum, Datum v) { values[attnum - 1] = v; };
    auto null_of = [&](int attnum) { return &nulls[attnum - 1]; };
    set(Anum_qx_constraint_conname, NameGetDatum(&cname));
    set(Anum_qx_constraint_connamespace, ObjectIdGetDatum(constraintNamespace));
    set(Anum_qx_constraint_contype, CharGetDatum(constraintType));
    set(Anum_qx_constraint_condeferrable, BoolGetDatum(isDeferrable));
    set(Anum_qx_constraint_condeferred, BoolGetDatum(isDeferred));
    set(Anum_qx_constraint_convalidated, BoolGetDatum(isValidated));
    set(Anum_qx_constraint_conrelid, ObjectIdGetDatum(relId));
    set(Anum_qx_constraint_contypid, ObjectIdGetDatum(domainId));
    set(Anum_qx_constraint_conindid, ObjectIdGetDatum(indexRelId));
    set(Anum_qx_constraint_confrelid, ObjectIdGetDatum(foreignRelId));
    set(Anum_qx_constraint_confupdtype, CharGetDatum(foreignUpdateType));
    set(Anum_qx_constraint_confdeltype, CharGetDatum(foreignDeleteType));
    set(Anum_qx_constraint_confmatchtype, CharGetDatum(foreignMatchType));
    set(Anum_qx_constraint_conislocal, BoolGetDatum(conIsLocal));
    set(Anum_qx_constraint_coninheritedcount, Int32GetDatum(conInhCount));
    set(Anum_qx_constraint_connotinherited, BoolGetDatum(conNoInherit));
    set(Anum_qx_constraint_conkey, int2_array(constraintKey, constraintNKeys, null_of(Anum_qx_constraint_conkey)));
    set(Anum_qx_constraint_confkey, int2_array(foreignKey, foreignNKeys, null_of(Anum_qx_constraint_confkey)));
    set(Anum_qx_constraint_conpfeqop, oid_array(pfEqOp, foreignNKeys, null_of(Anum_qx_constraint_conpfeqop)));
    set(Anum_qx_constraint_conppeqop, oid_array(ppEqOp, foreignNKeys, null_of(Anum_qx_constraint_conppeqop)));
    set(Anum_qx_constraint_conffeqop, oid_array(ffEqOp, foreignNKeys, null_of(Anum_qx_constraint_conffeqop)));
    set(Anum_qx_constraint_conexclop, oid_array(exclOp, constraintNKeys, null_of(Anum_qx_constraint_conexclop)));
    set(Anum_qx_constraint_conbin, text_or_null(conBin, null_of(Anum_qx_constraint_conbin)));
    set(Anum_qx_constraint_consrc, text_or_null(conSrc, null_of(Anum_qx_constraint_consrc)));

    HeapTuple tup = heap_form_tuple(RelationGetDescr(conDesc), values, nulls);
    // The new row's OID is needed for every dependency below, so the row has to be inserted first.
    Oid conOid = simple_heap_insert(conDesc, tup);
    CatalogUpdateIndexes(conDesc, tup);
    heap_freetuple(tup);
    heap_close(conDesc, RowExclusiveLock);

    ObjectAddress conobject{ConstraintRelationId, conOid, 0};
    // Automatic dependencies make the constraint go away along with its table or columns. Keys {2,
    // 3} give two records, for columns 2 and 3. Without key columns a single record with sub-id 0
    // ties the constraint to the whole table.
    if (OidIsValid(relId)) {
        if (constraintNKeys > 0) {
            for (int i = 0; i < constraintNKeys; i++) {
                ObjectAddress column{RelationRelationId, relId, constraintKey[i]};
                recordDependencyOn(&conobject, &column, DEPENDENCY_AUTO);
            }
        } else {
            ObjectAddress relobject{RelationRelationId, relId, 0};
            recordDependencyOn(&conobject, &relobject, DEPENDENCY_AUTO);
        }
    }
    // A domain's constraint likewise disappears with the domain.
    if (OidIsValid(domainId)) {
        ObjectAddress domobject{TypeRelationId, domainId, 0};
        recordDependencyOn(&conobject, &domobject, DEPENDENCY_AUTO);
    }
    // The referenced side gets normal dependencies instead: dropping the other table or one of its
    // key columns must not silently take the foreign key with it.
    if (OidIsValid(foreignRelId)) {
        if (foreignNKeys > 0) {
            for (int i = 0; i < foreignNKeys; i++) {
                ObjectAddress column{RelationRelationId, foreignRelId, foreignKey[i]};
                recordDependencyOn(&conobject, &column, DEPENDENCY_NORMAL);
            }
        } else {
            ObjectAddress relobject{RelationRelationId, foreignRelId, 0};
            recordDependencyOn(&conobject, &relobject, DEPENDENCY_NORMAL);
        }
    }
    /* Primary-key, unique and exclusion indexes depend on their constraint instead; index creation records that. */
    if (OidIsValid(indexRelId) && constraintType == 'f') {
        ObjectAddress index{RelationRelationId, indexRelId, 0};
        recordDependencyOn(&conobject, &index, DEPENDENCY_NORMAL);
    }
    // The pf operator is always recorded, the other two only where they differ from it. Operators
    // 10, 10, 12 for one key column give records for 10 and 12, and 10, 10, 10 gives just one.
    for (int i = 0; i < foreignNKeys; i++) {
        ObjectAddress oper{OperatorRelationOid, pfEqOp[i], 0};
        recordDependencyOn(&conobject, &oper, DEPENDENCY_NORMAL);
        if (ppEqOp[i] != pfEqOp[i]) {
            oper.objectId = ppEqOp[i];
            recordDependencyOn(&conobject, &oper, DEPENDENCY_NORMAL);
        }
        if (ffEqOp[i] != pfEqOp[i]) {
            oper.objectId = ffEqOp[i];
            recordDependencyOn(&conobject, &oper, DEPENDENCY_NORMAL);
        }
    }
    // Records the objects used inside the expression. relId is the relation that column references
    // in the expression are resolved against.
    if (conExpr != nullptr)
        recordDependencyOnSingleRelExpr(&conobject, conExpr, relId, DEPENDENCY_NORMAL, DEPENDENCY_NORMAL);

    InvokeObjectAccessHook(OAT_POST_CREATE, ConstraintRelationId, conOid, 0, nullptr);
    return conOid;
}

// Tells whether this one table or domain already has a constraint of that name in the schema.
// conCat decides which owner column objId is compared with.
bool ConstraintNameIsUsed(ConstraintOwnerKind conCat, Oid objId, Oid objNamespace, const char *conname)
{
    Relation conDesc = heap_open(ConstraintRelationId, AccessShareLock);
    bool found = constraint_named_in_schema(conDesc, conname, objNamespace, [&](HeapTuple tup) {
        // The same name on a different table or domain does not count as used, since its owner
        // column holds another OID.
        return (conCat == CONSTRAINT_RELATION && oid_column(tup, conDesc, Anum_qx_constraint_conrelid) == objId) ||
               (conCat == CONSTRAINT_DOMAIN && oid_column(tup, conDesc, Anum_qx_constraint_contypid) == objId);
    });
    heap_close(conDesc, AccessShareLock);
    return found;
}

// Builds a name from the two parts and the label and numbers the label until the name is free. The
// result is allocated and passes to the caller. Nothing is reserved in the catalog, so names
// chosen earlier but not yet inserted must be passed in others.
char *ChooseConstraintName(const char *name1, const char *name2, const char *label, Oid namespaceid,
                           List *others)
{
    Relation conDesc = heap_open(ConstraintRelationId, AccessShareLock);
    char modlabel[NAMEDATALEN];
    snprintf(modlabel, sizeof(modlabel), "%s", label);
    char *conname;
    // The first pass tries the plain label. With label "fkey" the later passes try "fkey1",
    // "fkey2" and so on, because the suffix is the number of the pass that just failed.
    for (int pass = 1;; pass++) {
        conname = makeObjectName(name1, name2, modlabel);
        bool found = false;
        ListItem *l;
        foreach (l, others) {
            if (strcmp(static_cast<const char *>(lfirst(l)), conname) == 0) {
                found = true;
                break;
            }
        }
        // Any constraint in the schema makes the name taken, whoever owns it. This is stricter
        // than ConstraintNameIsUsed, which looks at a single owner.
        if (!found)
            found = constraint_named_in_schema(conDesc, conname, namespaceid, [](HeapTuple) { return true; });
        if (!found)
            break;
        pfree(conname);
        // The suffix is added to the original label and not to modlabel, so "fkey1" is followed by
        // "fkey2" and not "fkey12".
        snprintf(modlabel, sizeof(modlabel), "%s%d", label, pass);
    }
    heap_close(conDesc, AccessShareLock);
    return conname;
}

// Deletes the constraint's row and, for a check constraint on a table, lowers the table's count of
// checks to match. Dependency records are not touched here.
void RemoveConstraintById(Oid conId)
{
    Relation conDesc = heap_open(ConstraintRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(CONSTRAINT_BY_OID, ObjectIdGetDatum(conId));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for constraint %u", conId);
    // The cache entry is held until after the delete, because tup->t_self is what tells
    // simple_heap_delete which row to remove.
    Oid conrelid = oid_column(tup, conDesc, Anum_qx_constraint_conrelid);
    Oid contypid = oid_column(tup, conDesc, Anum_qx_constraint_contypid);
    char contype = DatumGetChar(column_of(tup, conDesc, Anum_qx_constraint_contype));

    if (OidIsValid(conrelid)) {
        /* Kept to transaction end: the table's row and descriptor change under it. */
        Relation rel = heap_open(conrelid, AccessExclusiveLock);
        // relchecks counts check constraints only, so other kinds leave the table's row alone. The
        // row is fetched as a copy because it is changed in place before being written back.
        if (contype == 'c') {
            Relation classRel = heap_open(RelationRelationId, RowExclusiveLock);
            HeapTuple relTup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(conrelid));
            if (relTup == nullptr)
                elog(ERROR, "cache lookup failed for relation %u", conrelid);
            Form_qx_class classForm = catalog_form<FormData_qx_class>(relTup);
            // A count of 0 contradicts the check constraint being dropped, and lowering it would
            // give a negative number, so the drop stops here.
            if (classForm->relchecks == 0)
                elog(ERROR, "relation \"%s\" has relchecks = 0", RelationGetRelationName(rel));
            classForm->relchecks--;
            simple_heap_update(classRel, &relTup->t_self, relTup);
            CatalogUpdateIndexes(classRel, relTup);
            heap_freetuple(relTup);
            heap_close(classRel, RowExclusiveLock);
        }
        heap_close(rel, NoLock);
    } else if (!OidIsValid(contypid)) {
        // A constraint must belong to a table or a domain; a row with neither is treated as
        // corrupt.
        elog(ERROR, "constraint %u is not of a known type", conId);
    }
    simple_heap_delete(conDesc, &tup->t_self);
    ReleaseSysCache(tup);
    heap_close(conDesc, RowExclusiveLock);
}

// Gives the constraint a new name after checking that its own table or domain does not use that
// name already. Only the constraint's row is rewritten.
void RenameConstraintById(Oid conId, const char *newname)
{
    Relation conDesc = heap_open(ConstraintRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(CONSTRAINT_BY_OID, ObjectIdGetDatum(conId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for constraint %u", conId);
    Oid conrelid = oid_column(tuple, conDesc, Anum_qx_constraint_conrelid);
    Oid contypid = oid_column(tuple, conDesc, Anum_qx_constraint_contypid);
    Oid connamespace = oid_column(tuple, conDesc, Anum_qx_constraint_connamespace);

    // The row being renamed is still in the catalog under its old name, so passing the current
    // name finds the constraint itself and is refused as a duplicate.
    if (OidIsValid(conrelid) && ConstraintNameIsUsed(CONSTRAINT_RELATION, conrelid, connamespace, newname))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("constraint \"%s\" for relation \"%s\" already exists", newname, get_rel_name(conrelid))));
    if (OidIsValid(contypid) && ConstraintNameIsUsed(CONSTRAINT_DOMAIN, contypid, connamespace, newname))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("constraint \"%s\" for domain %s already exists", newname, format_type_be(contypid))));

    NameData name;
    namestrcpy(&name, newname);
    // The old tuple must outlive this call, since its t_self identifies the row version that the
    // update replaces.
    HeapTuple renamed = with_column(tuple, conDesc, Anum_qx_constraint_conname, NameGetDatum(&name));
    simple_heap_update(conDesc, &tuple->t_self, renamed);
    CatalogUpdateIndexes(conDesc, renamed);
    heap_freetuple(renamed);
    heap_freetuple(tuple);
    heap_close(conDesc, RowExclusiveLock);
}

// Moves the constraints of one table or domain from schema oldNspId to newNspId. isType selects
// domains, and the owner column and index are switched together by it.
void AlterConstraintNamespaces(Oid ownerId, Oid oldNspId, Oid newNspId, bool isType)
{
    Relation conRel = heap_open(ConstraintRelationId, RowExclusiveLock);
    ScanKeyData key;
    int ownerColumn = isType ? Anum_qx_constraint_contypid : Anum_qx_constraint_conrelid;
    ScanKeyInit(&key, ownerColumn, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(ownerId));
    SysScanDesc scan =
        systable_beginscan(conRel, isType ? ConstraintTypidIndexId : ConstraintRelidIndexId, true, SnapshotNow, 1, &key);
    while (HeapTuple tup = systable_getnext(scan)) {
        // Constraints kept in some other schema stay where they are. The test also passes over a
        // row version just written by this loop, should the scan come across it, since that
        // already carries the new schema.
        if (oid_column(tup, conRel, Anum_qx_constraint_connamespace) != oldNspId)
            continue;
        HeapTuple moved = with_column(tup, conRel, Anum_qx_constraint_connamespace, ObjectIdGetDatum(newNspId));
        // The scan's tuple only supplies the location of the old version; the changed copy is what
        // gets stored and indexed.
        simple_heap_update(conRel, &tup->t_self, moved);
        CatalogUpdateIndexes(conRel, moved);
        heap_freetuple(moved);
    }
    systable_endscan(scan);
    heap_close(conRel, RowExclusiveLock);
}

// Looks up a table's constraint by name. It returns InvalidOid for an absent one only if
// missing_ok is set, and a name found twice is an error either way.
Oid get_relation_constraint_oid(Oid relid, const char *conname, bool missing_ok)
{
    return find_constraint_by_owner(Anum_qx_constraint_conrelid, ConstraintRelidIndexId, relid, conname, missing_ok,
                                    false);
}

// Does the same for a domain, searching by contypid and naming the domain in its messages.
Oid get_domain_constraint_oid(Oid typid, const char *conname, bool missing_ok)
{
    return find_constraint_by_owner(Anum_qx_constraint_contypid, ConstraintTypidIndexId, typid, conname, missing_ok,
                                    true);
}

// Decides whether the grouping columns contain a whole primary key of relid, in which case all
// other columns of the table are fixed within each group. varno and varlevelsup say which
// reference to the table in the query is meant. On success the key's OID is appended to
// *constraintDeps; otherwise the list is left as it was.
bool check_functional_grouping(Oid relid, Index varno, Index varlevelsup, List *grouping_columns,
                               List **constraintDeps)
{
    Relation rel = heap_open(ConstraintRelationId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_constraint_conrelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    SysScanDesc scan = systable_beginscan(rel, ConstraintRelidIndexId, true, SnapshotNow, 1, &key);
    bool result = false;
    while (HeapTuple tuple = systable_getnext(scan)) {
        /* A deferrable key may be violated inside a transaction, so it proves nothing. */
        if (DatumGetChar(column_of(tuple, rel, Anum_qx_constraint_contype)) != 'p' ||
            DatumGetBool(column_of(tuple, rel, Anum_qx_constraint_condeferrable)))
            continue;
        bool isNull;
        Datum adatum = heap_getattr(tuple, Anum_qx_constraint_conkey, RelationGetDescr(rel), &isNull);
        // A primary key without a column list cannot be evaluated, so this is an error and not a
        // plain "no".
        if (isNull)
            elog(ERROR, "null conkey for constraint %u", HeapTupleGetOid(tuple));
        ArrayValue *arr = DatumGetArrayTypeP(adatum);
        // The data area is read below as a bare run of int16 values, which is valid only for a
        // one-dimensional smallint array without nulls.
        if (ARR_NDIM(arr) != 1 || ARR_HASNULL(arr) || ARR_ELEMTYPE(arr) != INT2OID)
            elog(ERROR, "conkey is not a 1-D smallint array");
        int numkeys = ARR_DIMS(arr)[0];
        const int16 *attnums = reinterpret_cast<const int16 *>(ARR_DATA_PTR(arr));
        bool all_found = true;
        // Every key column must turn up among the grouping columns, in any order. For key (1, 2),
        // grouping by columns 2, 5 and 1 succeeds, while grouping by 1 alone fails at the second
        // column and ends the loop.
        for (int i = 0; i < numkeys && all_found; i++) {
            bool found_col = false;
            ListItem *gl;
            foreach (gl, grouping_columns) {
                Node *expr = static_cast<Node *>(lfirst(gl));
                // Only plain column references count. Grouping by an expression such as a + 1 does
                // not establish that a itself is grouped.
                if (!IsA(expr, Var))
                    continue;
                Var *gvar = reinterpret_cast<Var *>(expr);
                // Comparing the column number alone would not do: the same number may belong to
                // another table, to a second reference to this one, or to an outer query level.
                if (gvar->varno == varno && gvar->varlevelsup == varlevelsup && gvar->varattno == attnums[i]) {
                    found_col = true;
                    break;
                }
            }
            all_found = found_col;
        }
        if (all_found) {
            *constraintDeps = lappend_oid(*constraintDeps, HeapTupleGetOid(tuple));
            // One complete key settles the question. The OID appended above tells the caller which
            // constraint the answer rests on, as it no longer holds once that constraint is
            // dropped.
            result = true;
            break;
        }
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}
