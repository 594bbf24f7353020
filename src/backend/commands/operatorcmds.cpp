/*
 * CREATE OPERATOR, the removal of an operator's row, and its owner and
 * schema changes.
 */
#include "corvex.h"

#include "commands/defrem.h"

#include "access/heapam.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/qx_operator_fn.h"
#include "catalog/qx_oids.h"
#include "commands/alter.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_type.h"
#include "port/strcase.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <cstring>
#include <vector>

namespace {

/* An argument type of the operator; SETOF makes no sense for one. */
TypeName *operator_arg_type(const char *routine, DefElem *defel)
{
    // The caller passes its own name as routine, so the error is reported under that function
    // instead of this helper.
    TypeName *typeName = defGetTypeName(defel);
    if (typeName->setof)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("SETOF type not allowed for operator argument")));
    return typeName;
}

// Stops with an error unless the current user may execute the function. The check goes by OID;
// funcName only supplies the name shown in the message.
void require_execute(Oid funcOid, List *funcName)
{
    AclResult aclresult = qx_proc_aclcheck(funcOid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, NameListToString(funcName));
}

// Stops with an error unless the current user holds USAGE on the type. DefineOperator applies it
// to each operand type that was given and to the function's result type.
void require_type_usage(Oid typeOid)
{
    AclResult aclresult = qx_type_aclcheck(typeOid, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error_type(aclresult, typeOid);
}

/* An estimator must give a selectivity. */
void require_float8_estimator(const char *routine, Oid funcOid, List *funcName, const char *kind)
{
    // The return type is tested before the execute right, so a function of the wrong type is
    // reported as such even to a user who may not run it.
    if (get_func_rettype(funcOid) != FLOAT8OID)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg("%s estimator function %s must return type \"float8\"", kind, NameListToString(funcName))));
    require_execute(funcOid, funcName);
}

// Finds a join estimator by trying the five-argument signature first, then the four-argument one.
// The first two lookups return an invalid OID when nothing matches; the last one raises the error,
// so a returned OID is always valid.
Oid lookup_join_estimator(List *joinName)
{
    // The array serves both forms: a lookup with a count of 4 reads only the leading internal,
    // oid, internal, int2 and ignores the final internal.
    Oid five[] = {INTERNALOID, OIDOID, INTERNALOID, INT2OID, INTERNALOID};
    Oid joinOid = LookupFuncName(joinName, 5, five, true);
    if (!OidIsValid(joinOid))
        joinOid = LookupFuncName(joinName, 4, five, true);
    /* Neither form: the error names the five-argument one. */
    if (!OidIsValid(joinOid))
        joinOid = LookupFuncName(joinName, 5, five, false);
    return joinOid;
}

// Returns a private copy of the operator's row, which the caller must free, or raises an error if
// there is none. The default for routine is evaluated at the call site, so the error carries the
// caller's name.
HeapTuple operator_row_copy(Oid operOid, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = SearchSysCacheCopy1(OPERATOR_BY_OID, ObjectIdGetDatum(operOid));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for operator %u", operOid);
    return tup;
}

} // namespace

// Gathers the attributes into locals, resolves types and functions with their permission checks,
// and only then hands everything to OperatorCreate. An error on the way therefore leaves no
// operator row behind.
void DefineOperator(List *names, List *parameters)
{
    char *oprName;
    // Splits the possibly qualified name: the namespace is returned and oprName is set to the bare
    // operator name.
    Oid oprNamespace = QualifiedNameGetCreationNamespace(names, &oprName);

    // Only a warning, so the operator is still created.
    if (strcmp(oprName, "=>") == 0)
        ereport(WARNING, (errmsg("=> is deprecated as an operator name"),
                          errdetail("This name may be disallowed altogether in future versions of Corvex.")));

    AclResult aclresult = qx_namespace_aclcheck(oprNamespace, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(oprNamespace));

    TypeName *typeName1 = nullptr, *typeName2 = nullptr;
    List *functionName = NIL, *commutatorName = NIL, *negatorName = NIL;
    List *restrictionName = NIL, *joinName = NIL;
    bool canMerge = false, canHash = false;
    ListItem *pl;
    // Attributes may come in any order and their names match without regard to case. A repeated
    // one overwrites the earlier value, so the last wins; an unknown one draws a warning and is
    // skipped.
    foreach (pl, parameters) {
        auto *defel = (DefElem *) lfirst(pl);
        const char *key = defel->defname;
        if (qx_strcasecmp(key, "leftarg") == 0)
            typeName1 = operator_arg_type(QX_FUNCNAME_MACRO, defel);
        else if (qx_strcasecmp(key, "rightarg") == 0)
            typeName2 = operator_arg_type(QX_FUNCNAME_MACRO, defel);
        else if (qx_strcasecmp(key, "procedure") == 0)
            functionName = defGetQualifiedName(defel);
        else if (qx_strcasecmp(key, "commutator") == 0)
            commutatorName = defGetQualifiedName(defel);
        else if (qx_strcasecmp(key, "negator") == 0)
            negatorName = defGetQualifiedName(defel);
        else if (qx_strcasecmp(key, "restrict") == 0)
            restrictionName = defGetQualifiedName(defel);
        else if (qx_strcasecmp(key, "join") == 0)
            joinName = defGetQualifiedName(defel);
        else if (qx_strcasecmp(key, "hashes") == 0)
            canHash = defGetBoolean(defel);
        else if (qx_strcasecmp(key, "merges") == 0)
            canMerge = defGetBoolean(defel);
        else if (qx_strcasecmp(key, "sort1") == 0 || qx_strcasecmp(key, "sort2") == 0 ||
                 qx_strcasecmp(key, "ltcmp") == 0 || qx_strcasecmp(key, "gtcmp") == 0)
            /* The old spellings of merge-join support: their values are not read. */
            canMerge = true;
        else
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("operator attribute \"%s\" not recognized", defel->defname)));
    }

    if (functionName == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("operator procedure must be specified")));

    // An operand that was not given stays InvalidOid, which marks the operator as unary from here
    // on.
    Oid typeId1 = typeName1 != nullptr ? typenameTypeId(nullptr, typeName1) : InvalidOid;
    Oid typeId2 = typeName2 != nullptr ? typenameTypeId(nullptr, typeName2) : InvalidOid;
    if (!OidIsValid(typeId1) && !OidIsValid(typeId2))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("at least one of leftarg or rightarg must be specified")));
    if (OidIsValid(typeId1))
        require_type_usage(typeId1);
    if (OidIsValid(typeId2))
        require_type_usage(typeId2);

    // Builds the argument list for the function lookup, with no gap for a missing operand. With
    // only rightarg = int4, typeId[0] is int4 and nargs is 1, so a function taking one int4 is
    // sought; typeId[1] stays unset and must not be read.
    Oid typeId[2];
    int nargs;
    if (!OidIsValid(typeId1)) {
        typeId[0] = typeId2;
        nargs = 1;
    } else if (!OidIsValid(typeId2)) {
        typeId[0] = typeId1;
        nargs = 1;
    } else {
        typeId[0] = typeId1;
        typeId[1] = typeId2;
        nargs = 2;
    }
    // The false argument makes a missing function an error, so functionOid is valid for the checks
    // below.
    Oid functionOid = LookupFuncName(functionName, nargs, typeId, false);
    require_execute(functionOid, functionName);
    require_type_usage(get_func_rettype(functionOid));

    // Both estimators are optional; InvalidOid tells OperatorCreate that none was named.
    Oid restrictionOid = InvalidOid;
    if (restrictionName != NIL) {
        Oid restArgs[] = {INTERNALOID, OIDOID, INTERNALOID, INT4OID};
        restrictionOid = LookupFuncName(restrictionName, 4, restArgs, false);
        require_float8_estimator(QX_FUNCNAME_MACRO, restrictionOid, restrictionName, "restriction");
    }
    Oid joinOid = InvalidOid;
    if (joinName != NIL) {
        joinOid = lookup_join_estimator(joinName);
        require_float8_estimator(QX_FUNCNAME_MACRO, joinOid, joinName, "join");
    }

    // Passes typeId1 and typeId2 rather than the packed array, since only they tell which side a
    // unary operator's operand is on. The commutator and negator go on as names, not yet looked up
    // here.
    OperatorCreate(oprName, oprNamespace, typeId1, typeId2, functionOid, commutatorName, negatorName, restrictionOid,
                   joinOid, canMerge, canHash);
}

// Deletes the operator's row after clearing the references to it in other operators' rows.
void RemoveOperatorById(Oid operOid)
{
    Relation rel = heap_open(OperatorRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(operOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for operator %u", operOid);
    // The row's position is copied out because tup must not be used once the cache entry is
    // released.
    ItemPointerData self = tup->t_self;
    ReleaseSysCache(tup);

    /*
     * Operators naming this one as commutator or negator lose the link: a
     * kept OID would dangle, and could later denote another operator.
     */
    std::vector<HeapTuple> linked;
    // Matches are collected first and updated after the scan ends, so the scan cannot meet the new
    // row versions those updates write.
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    while (HeapTuple other = heap_getnext(scan, ScanDirectionKind::Forward)) {
        // An operator can be its own commutator, as equality usually is. Its row is about to be
        // deleted, and updating it first would leave self pointing at a superseded version.
        if (HeapTupleGetOid(other) == operOid)
            continue;
        bool isnull;
        Oid com = DatumGetObjectId(heap_getattr(other, Anum_qx_operator_oprcom, RelationGetDescr(rel), &isnull));
        Oid neg = DatumGetObjectId(heap_getattr(other, Anum_qx_operator_oprnegate, RelationGetDescr(rel), &isnull));
        // The scan's tuple is valid only until the next fetch, so a copy is kept; the loop below
        // frees it.
        if (com == operOid || neg == operOid)
            linked.push_back(heap_copytuple(other));
    }
    heap_endscan(scan);
    // A row may name the operator in both columns. Both changes then go into one
    // CatalogUpdateColumns call, so the row is updated once; a link to some other operator is left
    // as it is.
    for (HeapTuple other : linked) {
        bool isnull;
        std::vector<CatalogColumnValue> columns;
        if (DatumGetObjectId(heap_getattr(other, Anum_qx_operator_oprcom, RelationGetDescr(rel), &isnull)) == operOid)
            columns.push_back({Anum_qx_operator_oprcom, ObjectIdGetDatum(InvalidOid), false});
        if (DatumGetObjectId(heap_getattr(other, Anum_qx_operator_oprnegate, RelationGetDescr(rel), &isnull)) ==
            operOid)
            columns.push_back({Anum_qx_operator_oprnegate, ObjectIdGetDatum(InvalidOid), false});
        CatalogUpdateColumns(rel, other, columns);
        heap_freetuple(other);
    }

    simple_heap_delete(rel, &self);
    heap_close(rel, RowExclusiveLock);
}

// Shared by the two owner functions below. The caller opens the operator catalog and closes it
// afterwards.
void AlterOperatorOwner_internal(Relation rel, Oid operOid, Oid newOwnerId)
{
    HeapTuple tup = operator_row_copy(operOid);
    AlterObjectOwner_internal(rel, tup, Anum_qx_operator_oprname, Anum_qx_operator_oprnamespace,
                              Anum_qx_operator_oprowner, ACL_KIND_OPER, qx_oper_ownercheck, newOwnerId);
    heap_freetuple(tup);
}

// Changes the owner of an operator given by name and operand types; if no such operator exists,
// the lookup raises an error.
void AlterOperatorOwner(List *name, TypeName *typeName1, TypeName *typeName2, Oid newOwnerId)
{
    Relation rel = heap_open(OperatorRelationId, RowExclusiveLock);
    Oid operOid = LookupOperNameTypeNames(nullptr, name, typeName1, typeName2, false, -1);
    AlterOperatorOwner_internal(rel, operOid, newOwnerId);
    // Closing with NoLock keeps the RowExclusiveLock taken above until the transaction ends.
    heap_close(rel, NoLock);
}

// The same change for a caller that already has the OID, so no name lookup is needed.
void AlterOperatorOwner_oid(Oid operOid, Oid newOwnerId)
{
    Relation rel = heap_open(OperatorRelationId, RowExclusiveLock);
    AlterOperatorOwner_internal(rel, operOid, newOwnerId);
    heap_close(rel, NoLock);
}

// Moves an operator to another schema. argtypes must hold two cells, left operand type first, then
// right, because both are read without a length check.
void AlterOperatorNamespace(List *names, List *argtypes, const char *newschema)
{
    Relation rel = heap_open(OperatorRelationId, RowExclusiveLock);
    Oid operOid = LookupOperNameTypeNames(nullptr, names, (TypeName *) linitial(argtypes),
                                          (TypeName *) lsecond(argtypes), false, -1);
    Oid nspOid = LookupCreationNamespace(newschema);
    (void) AlterObjectNamespace(rel, OPERATOR_BY_OID, -1, operOid, nspOid, Anum_qx_operator_oprname,
                                Anum_qx_operator_oprnamespace, Anum_qx_operator_oprowner, ACL_KIND_OPER);
    heap_close(rel, RowExclusiveLock);
}

// Moves an operator known by OID and returns the OID of the namespace it was in before.
Oid AlterOperatorNamespace_oid(Oid operOid, Oid newNspOid)
{
    Relation rel = heap_open(OperatorRelationId, RowExclusiveLock);
    Oid oldNspOid = AlterObjectNamespace(rel, OPERATOR_BY_OID, -1, operOid, newNspOid, Anum_qx_operator_oprname,
                                         Anum_qx_operator_oprnamespace, Anum_qx_operator_oprowner, ACL_KIND_OPER);
    heap_close(rel, RowExclusiveLock);
    return oldNspOid;
}
