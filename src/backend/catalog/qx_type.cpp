/*
 * Type rows of qx_type: shells, complete types and their dependencies, and
 * the names of array types.
 */
#include "catalog/qx_type_fn.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/nodes.h"
#include "parser/scansup.h"
#include "storage/lmgr.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cstring>

// Read only while IsBinaryUpgrade is set. preset_type_oid sets it back to InvalidOid when it hands
// the value out, so one setting serves one inserted row and must be made again before the next.
Oid binary_upgrade_next_qx_type_oid = InvalidOid;

namespace {

// Class id under which GenerateTypeDependencies records a type's reference to its collation.
constexpr Oid CollationRelationOid = 3456;

/* The values of one qx_type row being formed. */
struct TypeRow {
    Datum values[Natts_qx_type] = {};
    bool nulls[Natts_qx_type] = {};
    NameData name{};

    // Attribute numbers start at 1 and array slots at 0: attribute 1 goes to values[0]. The null
    // flag is left alone, so a column once set null stays null even if a value follows.
    void set(int attnum, Datum v) { values[attnum - 1] = v; }
    void set_null(int attnum) { nulls[attnum - 1] = true; }
    // A null pointer becomes an SQL null, while an empty string is stored as an empty text value.
    // The text is a palloc'd copy, so the caller's string isn't referenced by the row.
    void set_text(int attnum, const char *s)
    {
        if (s != nullptr)
            set(attnum, PointerGetDatum(cstring_to_text(s)));
        else
            set_null(attnum);
    }
};

// Both creation paths call this after the row, its index entries and, outside bootstrap, its
// dependencies have been written, so a hook runs when those steps are done.
void post_create_hook(Oid typeOid) { InvokeObjectAccessHook(OAT_POST_CREATE, TypeRelationId, typeOid, 0, nullptr); }

/* The row's OID for a new type: the requested one, else a binary-upgrade preset, else 0 (assigned on insert). */
Oid preset_type_oid(Oid requested)
{
    // An explicit request wins and leaves the binary-upgrade preset unconsumed for a later insert.
    if (OidIsValid(requested))
        return requested;
    if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_qx_type_oid)) {
        Oid oid = binary_upgrade_next_qx_type_oid;
        // Cleared before returning, since a second type given the same OID would collide with the
        // first.
        binary_upgrade_next_qx_type_oid = InvalidOid;
        return oid;
    }
    return InvalidOid;
}

/* Refuses a physical description that cannot be stored or read back. */
void check_physical_description(int16 internalSize, bool passedByValue, char alignment, char storage,
                                const char *routine = __builtin_FUNCTION())
{
    if (internalSize > 0 && passedByValue) {
        // A by-value type must be aligned to its own width: size 4 needs 'i', size 8 needs 'd'. A
        // size such as 3 has no matching code, gives 0 and is refused just below, before the
        // alignment is compared.
        char needed = internalSize == 1 ? 'c' : internalSize == 2 ? 's' : internalSize == 4 ? 'i' : internalSize == 8 ? 'd' : 0;
        if (needed == 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("internal size %d is invalid for passed-by-value type", internalSize)));
        if (alignment != needed)
            ereport_as(
                routine, ERROR,
                (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                 errmsg("alignment \"%c\" is invalid for passed-by-value type of size %d", alignment, internalSize)));
    } else if (internalSize == 0 || internalSize < -2) {
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("invalid type internal size %d", internalSize)));
    } else if (internalSize < 0) {
        // A variable-length value is reached through a pointer, so it can't be passed by value.
        if (passedByValue)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("internal size %d is invalid for passed-by-value type", internalSize)));
        // Size -1 is a varlena, which must be 'i' or 'd' aligned here. Size -2 is a
        // null-terminated C string, which has no length word and must be 'c' aligned.
        bool ok = internalSize == -1 ? (alignment == 'i' || alignment == 'd') : alignment == 'c';
        if (!ok)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("alignment \"%c\" is invalid for variable-length type", alignment)));
    }
    // Any storage but plain relies on the varlena header to mark compressed or out-of-line values,
    // so it is limited to size -1. Size -2 is refused along with the positive sizes.
    if (storage != 'p' && internalSize != -1)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("fixed-size types must have storage PLAIN")));
}

// Reads one column from a tuple, with null turned into 0, which callers then see as false or
// InvalidOid. For by-reference columns the result would point into the tuple; the callers here
// read only a bool and OIDs, so they may free the tuple afterwards.
Datum column_of(HeapTuple tuple, Relation rel, int attnum)
{
    bool isnull;
    Datum d = heap_getattr(tuple, attnum, RelationGetDescr(rel), &isnull);
    return isnull ? 0 : d;
}

} // namespace

// Inserts a placeholder row that reserves a name and an OID, so that functions can refer to the
// type before it is complete. TypeCreate later finds the row by name and namespace, sees
// typisdefined false and overwrites it in place. No lookup for an existing name is made here.
Oid TypeShellMake(const char *typeName, Oid typeNamespace, Oid ownerId)
{
    Assert(typeName != nullptr);
    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);

    TypeRow row;
    namestrcpy(&row.name, typeName);
    row.set(Anum_qx_type_typname, NameGetDatum(&row.name));
    row.set(Anum_qx_type_typnamespace, ObjectIdGetDatum(typeNamespace));
    row.set(Anum_qx_type_typowner, ObjectIdGetDatum(ownerId));
    // The physical columns describe a plain 4-byte by-value type with 'i' alignment, a combination
    // that check_physical_description would accept. TypeCreate replaces them all on completion.
    row.set(Anum_qx_type_typlen, Int16GetDatum(sizeof(int32)));
    row.set(Anum_qx_type_typbyval, BoolGetDatum(true));
    row.set(Anum_qx_type_typtype, CharGetDatum('p'));
    row.set(Anum_qx_type_typcategory, CharGetDatum('P'));
    row.set(Anum_qx_type_typispreferred, BoolGetDatum(false));
    row.set(Anum_qx_type_typisdefined, BoolGetDatum(false));
    row.set(Anum_qx_type_typdelim, CharGetDatum(','));
    // The shell functions stand in for real input and output functions. They are also passed on as
    // dependencies below, and those records are dropped when the type is completed.
    row.set(Anum_qx_type_typinput, ObjectIdGetDatum(F_SHELL_IN));
    row.set(Anum_qx_type_typoutput, ObjectIdGetDatum(F_SHELL_OUT));
    row.set(Anum_qx_type_typalign, CharGetDatum('i'));
    row.set(Anum_qx_type_typstorage, CharGetDatum('p'));
    row.set(Anum_qx_type_typnotnull, BoolGetDatum(false));
    row.set(Anum_qx_type_typtypmod, Int32GetDatum(-1));
    row.set_null(Anum_qx_type_typdefaultbin);
    row.set_null(Anum_qx_type_typdefault);
    row.set_null(Anum_qx_type_typacl);

    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), row.values, row.nulls);
    // With no preset the tuple keeps an invalid OID and simple_heap_insert assigns one, which is
    // why typoid is taken from the insert's result.
    if (Oid preset = preset_type_oid(InvalidOid); OidIsValid(preset))
        HeapTupleSetOid(tup, preset);
    Oid typoid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);

    // During bootstrap no dependencies are recorded. Otherwise the shell gets its schema, owner,
    // extension and two function dependencies; the other references are passed as InvalidOid and
    // skipped.
    if (!IsBootstrapProcessingMode())
        GenerateTypeDependencies(typeNamespace, typoid, InvalidOid, 0, ownerId, F_SHELL_IN, F_SHELL_OUT, InvalidOid,
                                 InvalidOid, InvalidOid, InvalidOid, InvalidOid, InvalidOid, false, InvalidOid,
                                 InvalidOid, nullptr, false);
    post_create_hook(typoid);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
    return typoid;
}

// Writes a complete type, either as a new row or over an existing shell of the same name and
// namespace, and returns its OID. The row values are built first and serve both paths.
// Dependencies are recorded last because they need the final OID.
Oid TypeCreate(Oid newTypeOid, const char *typeName, Oid typeNamespace, Oid relationOid, char relationKind,
               Oid ownerId, int16 internalSize, char typeType, char typeCategory, bool typePreferred, char typDelim,
               Oid inputProcedure, Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
               Oid typmodinProcedure, Oid typmodoutProcedure, Oid analyzeProcedure, Oid elementType,
               bool isImplicitArray, Oid arrayType, Oid baseType, const char *defaultTypeValue,
               const char *defaultTypeBin, bool passedByValue, char alignment, char storage, int32 typeMod,
               int32 typNDims, bool typeNotNull, Oid typeCollation)
{
    Assert(typeName != nullptr);
    // Runs before the catalog is opened, so a bad description fails without any row having been
    // written.
    check_physical_description(internalSize, passedByValue, alignment, storage);

    TypeRow row;
    namestrcpy(&row.name, typeName);
    row.set(Anum_qx_type_typname, NameGetDatum(&row.name));
    row.set(Anum_qx_type_typnamespace, ObjectIdGetDatum(typeNamespace));
    row.set(Anum_qx_type_typowner, ObjectIdGetDatum(ownerId));
    row.set(Anum_qx_type_typlen, Int16GetDatum(internalSize));
    row.set(Anum_qx_type_typbyval, BoolGetDatum(passedByValue));
    row.set(Anum_qx_type_typtype, CharGetDatum(typeType));
    row.set(Anum_qx_type_typcategory, CharGetDatum(typeCategory));
    row.set(Anum_qx_type_typispreferred, BoolGetDatum(typePreferred));
    row.set(Anum_qx_type_typisdefined, BoolGetDatum(true));
    row.set(Anum_qx_type_typdelim, CharGetDatum(typDelim));
    row.set(Anum_qx_type_typrelid, ObjectIdGetDatum(relationOid));
    row.set(Anum_qx_type_typelem, ObjectIdGetDatum(elementType));
    row.set(Anum_qx_type_typarray, ObjectIdGetDatum(arrayType));
    row.set(Anum_qx_type_typinput, ObjectIdGetDatum(inputProcedure));
    row.set(Anum_qx_type_typoutput, ObjectIdGetDatum(outputProcedure));
    row.set(Anum_qx_type_typreceive, ObjectIdGetDatum(receiveProcedure));
    row.set(Anum_qx_type_typsend, ObjectIdGetDatum(sendProcedure));
    row.set(Anum_qx_type_typmodin, ObjectIdGetDatum(typmodinProcedure));
    row.set(Anum_qx_type_typmodout, ObjectIdGetDatum(typmodoutProcedure));
    row.set(Anum_qx_type_typanalyze, ObjectIdGetDatum(analyzeProcedure));
    row.set(Anum_qx_type_typalign, CharGetDatum(alignment));
    row.set(Anum_qx_type_typstorage, CharGetDatum(storage));
    row.set(Anum_qx_type_typnotnull, BoolGetDatum(typeNotNull));
    row.set(Anum_qx_type_typbasetype, ObjectIdGetDatum(baseType));
    row.set(Anum_qx_type_typtypmod, Int32GetDatum(typeMod));
    row.set(Anum_qx_type_typndims, Int32GetDatum(typNDims));
    row.set(Anum_qx_type_typcollation, ObjectIdGetDatum(typeCollation));
    row.set_text(Anum_qx_type_typdefaultbin, defaultTypeBin);
    row.set_text(Anum_qx_type_typdefault, defaultTypeValue);
    /* Default privileges of the owner give the initial ACL; none means the kind's built-in default. */
    Acl *typacl = get_user_default_acl(ACL_OBJECT_TYPE, ownerId, typeNamespace);
    // The same pointer is tested again after the row is written, to record the roles the ACL
    // mentions.
    if (typacl != nullptr)
        row.set(Anum_qx_type_typacl, PointerGetDatum(typacl));
    else
        row.set_null(Anum_qx_type_typacl);

    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(rel);
    HeapTuple tup;
    Oid typeObjectId;
    bool rebuildDeps = false;

    // A private copy rather than a cache reference, because the tuple is passed to the update and
    // then freed here.
    HeapTuple existing =
        SearchSysCacheCopy2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(typeName), ObjectIdGetDatum(typeNamespace));
    if (existing != nullptr) {
        if (DatumGetBool(column_of(existing, rel, Anum_qx_type_typisdefined)))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", typeName)));
        /* A shell: only its owner completes it, and it keeps its OID. */
        if (DatumGetObjectId(column_of(existing, rel, Anum_qx_type_typowner)) != ownerId)
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TYPE, typeName);
        // The shell's OID may already be held by other rows, such as functions declared with the
        // type, so it can't be exchanged for a requested one.
        if (OidIsValid(newTypeOid))
            elog(ERROR, "cannot assign new OID to existing shell type");
        // Every column is replaced, so nothing of the shell's contents survives. Only the tuple's
        // identity, including its OID, carries over.
        bool replace[Natts_qx_type];
        for (bool &r : replace)
            r = true;
        tup = heap_modify_tuple(existing, desc, row.values, row.nulls, replace);
        simple_heap_update(rel, &existing->t_self, tup);
        typeObjectId = HeapTupleGetOid(tup);
        // The dependencies recorded for the shell, such as those on the shell functions, no longer
        // hold and have to be cleared before new ones are written.
        rebuildDeps = true;
        // The update takes the old row's position from existing->t_self, so the copy can't be
        // freed any earlier.
        heap_freetuple(existing);
    } else {
        tup = heap_form_tuple(desc, row.values, row.nulls);
        if (Oid preset = preset_type_oid(newTypeOid); OidIsValid(preset))
            HeapTupleSetOid(tup, preset);
        typeObjectId = simple_heap_insert(rel, tup);
    }
    // Serves both paths: an inserted row and an updated one each need index entries for the new
    // tuple.
    CatalogUpdateIndexes(rel, tup);

    if (!IsBootstrapProcessingMode()) {
        // The dependency walker needs an expression tree, so the serialized default is parsed
        // back. The readable text in defaultTypeValue plays no part in dependencies.
        Node *defaultExpr = defaultTypeBin != nullptr ? static_cast<Node *>(stringToNode(defaultTypeBin)) : nullptr;
        GenerateTypeDependencies(typeNamespace, typeObjectId, relationOid, relationKind, ownerId, inputProcedure,
                                 outputProcedure, receiveProcedure, sendProcedure, typmodinProcedure,
                                 typmodoutProcedure, analyzeProcedure, elementType, isImplicitArray, baseType,
                                 typeCollation, defaultExpr, rebuildDeps);
        /* The roles the initial ACL names depend on it like the grantees of a GRANT. */
        if (typacl != nullptr) {
            // The old member list is empty: a new type has none, and for a completed shell the
            // shared records were deleted during the rebuild just above. This must therefore come
            // after GenerateTypeDependencies.
            Oid *newmembers;
            int nnewmembers = aclmembers(typacl, &newmembers);
            updateAclDependencies(TypeRelationId, typeObjectId, 0, ownerId, 0, nullptr, nnewmembers, newmembers);
        }
    }
    post_create_hook(typeObjectId);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
    return typeObjectId;
}

// Records what the type refers to, so that a drop of one of those objects finds the type. Invalid
// OIDs and a null default are skipped, which lets shells and complete types share this code. Pass
// rebuild as true when the type already has records; otherwise the old ones remain beside the new.
void GenerateTypeDependencies(Oid typeNamespace, Oid typeObjectId, Oid relationOid, char relationKind, Oid owner,
                              Oid inputProcedure, Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
                              Oid typmodinProcedure, Oid typmodoutProcedure, Oid analyzeProcedure,
                              Oid elementType, bool isImplicitArray, Oid baseType, Oid typeCollation,
                              Node *defaultExpr, bool rebuild)
{
    ObjectAddress myself{TypeRelationId, typeObjectId, 0};
    if (rebuild) {
        // The last argument keeps the extension membership record, which is why the later call for
        // the current extension is told that this is a rebuild. Owner and ACL records live in the
        // shared catalog and need the separate deletion.
        deleteDependencyRecordsFor(TypeRelationId, typeObjectId, true);
        deleteSharedDependencyRecordsFor(TypeRelationId, typeObjectId, 0);
    }

    /* Row types of tables and implicit arrays reach schema, owner and extension through what they belong to. */
    bool belongs_elsewhere = (OidIsValid(relationOid) && relationKind != 'c') || isImplicitArray;
    if (!belongs_elsewhere) {
        ObjectAddress schema{NamespaceRelationId, typeNamespace, 0};
        recordDependencyOn(&myself, &schema, DEPENDENCY_NORMAL);
        recordDependencyOnOwner(TypeRelationId, typeObjectId, owner);
        recordDependencyOnCurrentExtension(&myself, rebuild);
    }

    const Oid functions[] = {inputProcedure,    outputProcedure,    receiveProcedure, sendProcedure,
                             typmodinProcedure, typmodoutProcedure, analyzeProcedure};
    for (Oid fn : functions) {
        if (!OidIsValid(fn))
            continue;
        ObjectAddress referenced{ProcedureRelationId, fn, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }

    if (OidIsValid(relationOid)) {
        ObjectAddress relation{RelationRelationId, relationOid, 0};
        // An internal dependency points from the part to its whole. For kind 'c' the relation
        // exists only to describe the type, so it depends on the type and goes when the type is
        // dropped. For other relations the row type is the part, so the direction is reversed.
        if (relationKind == 'c')
            recordDependencyOn(&relation, &myself, DEPENDENCY_INTERNAL);
        else
            recordDependencyOn(&myself, &relation, DEPENDENCY_INTERNAL);
    }
    if (OidIsValid(elementType)) {
        ObjectAddress element{TypeRelationId, elementType, 0};
        // An implicit array is dropped with its element type and can't be dropped by itself. Any
        // other type with an element type has a normal dependency, so dropping the element needs
        // CASCADE.
        recordDependencyOn(&myself, &element, isImplicitArray ? DEPENDENCY_INTERNAL : DEPENDENCY_NORMAL);
    }
    if (OidIsValid(baseType)) {
        ObjectAddress base{TypeRelationId, baseType, 0};
        recordDependencyOn(&myself, &base, DEPENDENCY_NORMAL);
    }
    // The default collation is a built-in object that can't be dropped, so a record for it would
    // add nothing.
    if (OidIsValid(typeCollation) && typeCollation != DEFAULT_COLLATION_OID) {
        ObjectAddress collation{CollationRelationOid, typeCollation, 0};
        recordDependencyOn(&myself, &collation, DEPENDENCY_NORMAL);
    }
    if (defaultExpr != nullptr)
        recordDependencyOnExpr(&myself, defaultExpr, NIL, DEPENDENCY_NORMAL);
}

// Renames the type and then, through recursion, its array type. It checks neither ownership nor
// permissions, so that is up to the caller. typeNamespace must be the namespace the type is in: it
// is used for lookups and isn't written to the row.
void RenameTypeInternal(Oid typeOid, const char *newTypeName, Oid typeNamespace)
{
    Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    // Read before the tuple is freed, since the array type is renamed only after this type's own
    // update is finished.
    Oid arrayOid = DatumGetObjectId(column_of(tuple, rel, Anum_qx_type_typarray));

    // The lookup doesn't exclude the type itself, so renaming a type to its present name also ends
    // in this error.
    if (SearchSysCacheExists2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(newTypeName), ObjectIdGetDatum(typeNamespace)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", newTypeName)));

    NameData name;
    namestrcpy(&name, newTypeName);
    Datum values[Natts_qx_type] = {};
    bool nulls[Natts_qx_type] = {};
    // Only the typname flag is set, so all other columns keep their old contents and the zeros in
    // values are ignored.
    bool replace[Natts_qx_type] = {};
    values[Anum_qx_type_typname - 1] = NameGetDatum(&name);
    replace[Anum_qx_type_typname - 1] = true;
    HeapTuple renamed = heap_modify_tuple(tuple, RelationGetDescr(rel), values, nulls, replace);
    simple_heap_update(rel, &tuple->t_self, renamed);
    CatalogUpdateIndexes(rel, renamed);
    heap_freetuple(renamed);
    heap_freetuple(tuple);
    heap_close(rel, RowExclusiveLock);

    // For a type renamed to bar, the array becomes _bar, or __bar if _bar is taken. The recursion
    // ends at a type whose typarray is invalid.
    if (OidIsValid(arrayOid)) {
        char *arrayName = makeArrayTypeName(newTypeName, typeNamespace);
        RenameTypeInternal(arrayOid, arrayName, typeNamespace);
        pfree(arrayName);
    }
}

// Prepends underscores until the name is unused in the namespace. With foo as the type name it
// tries _foo, then __foo, and so on. The result is palloc'd and owned by the caller. The name
// isn't reserved, so it should be used before another type can take it.
char *makeArrayTypeName(const char *typeName, Oid typeNamespace)
{
    /* Held only so that the names seen are those of a catalog no one is rebuilding. */
    Relation rel = heap_open(TypeRelationId, AccessShareLock);
    size_t namelen = strlen(typeName);
    // Room for the longest untruncated candidate: at most NAMEDATALEN - 2 underscores, the name
    // and its terminator, which is one byte less than what is allocated.
    char *candidate = static_cast<char *>(palloc(NAMEDATALEN + namelen));
    int i;
    for (i = 1; i < NAMEDATALEN - 1; i++) {
        memset(candidate, '_', size_t(i));
        // The candidate is rebuilt from typeName on every pass, because truncation may have cut
        // the previous one. Copying namelen + 1 bytes brings the terminator along.
        memcpy(candidate + i, typeName, namelen + 1);
        // Cuts the candidate to fit a name column, without a warning. A long name loses bytes at
        // its end, so each further underscore still gives a different string to try.
        truncate_identifier(candidate, int(i + namelen), false);
        if (!SearchSysCacheExists2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(candidate), ObjectIdGetDatum(typeNamespace)))
            break;
    }
    heap_close(rel, AccessShareLock);
    // A break leaves i below the limit, so reaching it means that every candidate was taken.
    if (i >= NAMEDATALEN - 1)
        ereport(ERROR,
                (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("could not form array type name for type \"%s\"", typeName)));
    return candidate;
}

// Tries to clear typeName, now held by typeOid, for a new type. True means the caller may go on to
// use the name; false means the holder is an ordinary type and nothing was changed.
bool moveArrayTypeName(Oid typeOid, const char *typeName, Oid typeNamespace)
{
    HeapTuple tuple = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    bool isnull;
    bool defined = DatumGetBool(SysCacheGetAttr(TYPE_BY_OID, tuple, Anum_qx_type_typisdefined, &isnull));
    Oid elem = DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, tuple, Anum_qx_type_typelem, &isnull));
    // The bool and the OID were copied out by value, so both remain usable after the cache entry
    // is released.
    ReleaseSysCache(tuple);

    /* A shell's name is free for the taking: the caller completes it. */
    if (!defined)
        return true;
    // Having an element type isn't enough, as other types can set typelem too. Only when the
    // element type names this very type as its array is it one whose name may be changed.
    if (!OidIsValid(elem) || get_array_type(elem) != typeOid)
        return false;

    // The old name is still occupied by this type, so the search passes over it. If _foo is being
    // cleared, the new name starts from __foo.
    char *newname = makeArrayTypeName(typeName, typeNamespace);
    RenameTypeInternal(typeOid, newname, typeNamespace);
    // Makes the rename visible to later lookups in the same transaction; without it the caller
    // would still find the old name in use.
    CommandCounterIncrement();
    pfree(newname);
    return true;
}
