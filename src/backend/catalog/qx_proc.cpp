/*
 * Function rows of qx_proc: ProcedureCreate, the validators of the built-in
 * languages, and the mapping of body syntax-error positions into the
 * defining statement.
 */
#include "catalog/qx_proc_fn.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "executor/functions.h"
#include "fmgr.h"
#include "funcapi.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodes.h"
#include "nodes/parsenodes.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cstring>

// Creates and replaces function rows and validates the bodies of internal, C and SQL functions.
// ProcedureCreate checks the signature, forms the row, compares it with any function it replaces,
// writes it with its dependencies, and finally calls the language's validator, which reads the
// stored row back by OID. The SQL validator parses the body under an error callback that tries to
// move error positions from the body into the statement that defined it. Errors in these steps are
// raised with ereport or elog, so later steps may rely on the earlier checks.
extern bool check_function_bodies;

namespace {

/* A column of a qx_proc row from the cache, or null. */
Datum proc_attr(HeapTuple tup, int attnum, bool *isnull) { return SysCacheGetAttr(FUNCTION_BY_OID, tup, attnum, isnull); }

/* The array of a column, or null when the column is null. */
ArrayType *proc_array(HeapTuple tup, int attnum)
{
    bool isnull;
    Datum d = proc_attr(tup, attnum, &isnull);
    // The flag is tested before the Datum is turned into a pointer, since a null column has no
    // array behind it.
    return isnull ? nullptr : DatumGetArrayTypeP(d);
}

/* The text of a column as a C string, or null. */
char *proc_text(HeapTuple tup, int attnum)
{
    bool isnull;
    Datum d = proc_attr(tup, attnum, &isnull);
    // A long text may be stored compressed or out of line, so it is detoasted before it is
    // converted.
    return isnull ? nullptr : text_to_cstring((const text *) qx_detoast_datum((varlena *) DatumGetPointer(d)));
}

// Reads a fixed-type column with the given converter. The null flag is ignored, so this is for
// columns that ProcedureCreate always fills, such as prorettype or proisagg.
template <typename T> T proc_value(HeapTuple tup, int attnum, T (*get)(Datum))
{
    bool isnull;
    return get(proc_attr(tup, attnum, &isnull));
}

/* Whether the array is 1-D, without nulls, of elemType; its length when it is. */
bool is_plain_vector(ArrayType *arr, Oid elemType, int *length)
{
    // The dimension count is tested first, because ARR_DIMS has a first entry only when there is
    // at least one dimension. An empty array has zero dimensions and is refused too. On failure
    // length is not written.
    if (ARR_NDIM(arr) != 1 || ARR_DIMS(arr)[0] < 0 || ARR_HASNULL(arr) || ARR_ELEMTYPE(arr) != elemType)
        return false;
    *length = ARR_DIMS(arr)[0];
    return true;
}

/* The marks of one side (inputs or outputs) of a signature. */
struct PseudoMarks {
    bool polymorphic = false;
    bool range = false;
    bool internal = false;

    // Marks are only ever added, so one matching type among many is enough. A type can set more
    // than one mark: anyrange is polymorphic as well as a range.
    void note(Oid type)
    {
        if (IsPolymorphicType(type))
            polymorphic = true;
        if (type == ANYRANGEOID)
            range = true;
        if (type == INTERNALOID)
            internal = true;
    }
};

/* Steps 5-7: a result that the arguments cannot determine, or an unsafe internal result. */
void check_result_determinable(Oid returnType, const PseudoMarks &in, const PseudoMarks &out,
                               const char *routine = __builtin_FUNCTION())
{
    // A polymorphic result takes its actual type from a polymorphic argument. Returning anyelement
    // from a function of one integer leaves nothing to take it from, so it is refused.
    if ((IsPolymorphicType(returnType) || out.polymorphic) && !in.polymorphic)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("cannot determine result data type"),
                    errdetail("A function returning a polymorphic type must have at least one polymorphic argument.")));
    // Needed besides the first test: f(anyelement) returning anyrange has a polymorphic input and
    // passes above, but an element type does not tell which range type is meant.
    if ((returnType == ANYRANGEOID || out.range) && !in.range)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("cannot determine result data type"),
                    errdetail("A function returning ANYRANGE must have at least one ANYRANGE argument.")));
    // An "internal" value can't be written in SQL, so demanding an internal argument keeps such
    // functions from being called directly in a query.
    if ((returnType == INTERNALOID || out.internal) && !in.internal)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("unsafe use of pseudo-type \"internal\""),
                    errdetail("A function returning \"internal\" must have at least one \"internal\" argument.")));
}

/* Step 9: the modes must keep VARIADIC last; the variadic element type, or 0 without one. */
Oid variadic_element_type(const char *modes, const Oid *types, int count, const char *routine = __builtin_FUNCTION())
{
    // Also serves as the mark that a variadic parameter has been seen. Modes i, v, o with types
    // integer, integer[], text give integer, while v followed by i is an error.
    Oid variadicType = InvalidOid;
    for (int i = 0; i < count; i++) {
        switch (modes[i]) {
        case 'i':
        case 'b':
            if (OidIsValid(variadicType))
                elog_as(routine, ERROR, "variadic parameter must be last");
            break;
        case 'o':
        // Outputs are not passed by the caller, so they may follow the variadic parameter.
        case 't':
            break;
        case 'v':
            if (OidIsValid(variadicType))
                elog_as(routine, ERROR, "variadic parameter must be last");
            // The two pseudo-types have no element type to look up, so they are mapped by hand:
            // "any" stays itself and anyarray gives anyelement.
            if (types[i] == ANYOID)
                variadicType = ANYOID;
            else if (types[i] == ANYARRAYOID)
                variadicType = ANYELEMENTOID;
            else {
                // An ordinary array type gives its element type; anything else has none and is
                // refused.
                variadicType = get_element_type(types[i]);
                if (!OidIsValid(variadicType))
                    elog_as(routine, ERROR, "variadic parameter is not an array");
            }
            break;
        default:
            elog_as(routine, ERROR, "invalid parameter mode '%c'", modes[i]);
        }
    }
    return variadicType;
}

// Returns a value so that the shared hint can stand among the arguments of ereport.
int replace_hint() { return errhint("Use DROP FUNCTION first."); }

/* Step 11.4-11.7: what OR REPLACE may not change. */
void check_replacement(HeapTuple oldtup, const char *procedureName, Oid returnType, bool returnsSet,
                       ArrayType *allTypes, ArrayType *modes, ArrayType *names, List *parameterDefaults, bool isAgg,
                       bool isWindowFunc, const char *routine = __builtin_FUNCTION())
{
    Oid oldResult = proc_value<Oid>(oldtup, Anum_qx_proc_prorettype, DatumGetObjectId);
    bool oldRetset = proc_value<bool>(oldtup, Anum_qx_proc_proretset, DatumGetBool);
    // Existing views and queries were planned for the old result type, so neither the type nor the
    // set flag may change.
    if (returnType != oldResult || returnsSet != oldRetset)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("cannot change return type of existing function"), replace_hint()));

    ArrayType *oldAllTypes = proc_array(oldtup, Anum_qx_proc_proallargtypes);
    ArrayType *oldModes = proc_array(oldtup, Anum_qx_proc_proargmodes);
    ArrayType *oldNames = proc_array(oldtup, Anum_qx_proc_proargnames);
    // For record the type OID says nothing about the columns, which come from the output
    // parameters. Changing OUT a integer to OUT a text therefore passes the test above and is
    // caught here.
    if (returnType == RECORDOID) {
        TupleDesc olddesc = oldAllTypes ? build_function_result_tupdesc_d(oldAllTypes, oldModes, oldNames) : nullptr;
        TupleDesc newdesc = allTypes ? build_function_result_tupdesc_d(allTypes, modes, names) : nullptr;
        // Two missing descriptors count as equal, and one missing descriptor as a difference.
        bool same = olddesc == nullptr ? newdesc == nullptr : newdesc != nullptr && equalTupleDescs(olddesc, newdesc);
        if (!same)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("cannot change return type of existing function"),
                        errdetail("Row type defined by OUT parameters is different."), replace_hint()));
    }

    // Calls can pass arguments by name, so an input that has a name must keep it. Old inputs (a,
    // unnamed) may become (a, b), but not (x, b). If the old function had no names at all, there
    // is nothing to compare.
    if (oldNames != nullptr) {
        char **oldArgNames = nullptr;
        char **newArgNames = nullptr;
        int oldCount = get_func_input_arg_names(oldNames, oldModes, &oldArgNames);
        // Without new names the count is 0 and newArgNames stays null; the test i >= newCount then
        // comes first and keeps the null pointer from being read.
        int newCount = names ? get_func_input_arg_names(names, modes, &newArgNames) : 0;
        for (int i = 0; i < oldCount; i++) {
            if (oldArgNames[i] == nullptr || oldArgNames[i][0] == '\0')
                continue;
            if (i >= newCount || newArgNames[i] == nullptr || strcmp(oldArgNames[i], newArgNames[i]) != 0)
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("cannot change name of input parameter \"%s\"", oldArgNames[i]), replace_hint()));
        }
    }

    // Defaults may be added but not taken away, since existing calls may leave those arguments
    // out.
    int oldDefaults = proc_value<int16>(oldtup, Anum_qx_proc_pronargdefaults, DatumGetInt16);
    if (oldDefaults > 0) {
        if (list_length(parameterDefaults) < oldDefaults)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("cannot remove parameter defaults from existing function"), replace_hint()));
        char *text = proc_text(oldtup, Anum_qx_proc_proargdefaults);
        if (text == nullptr)
            elog_as(routine, ERROR, "null proargdefaults for function with defaults");
        List *oldList = (List *) stringToNode(text);
        /* Defaults belong to the last inputs: compare the old ones with the last as many new ones. */
        ListItem *newItem = list_head(parameterDefaults);
        // With two old defaults and three new ones, one new item is skipped, and the old pair is
        // compared with the last two. The length check above keeps newItem from running out.
        for (int skip = list_length(parameterDefaults) - list_length(oldList); skip > 0; skip--)
            newItem = lnext(newItem);
        ListItem *oldItem;
        foreach (oldItem, oldList) {
            if (exprType((Node *) lfirst(oldItem)) != exprType((Node *) lfirst(newItem)))
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("cannot change data type of existing parameter default value"), replace_hint()));
            newItem = lnext(newItem);
        }
    }

    bool oldIsAgg = proc_value<bool>(oldtup, Anum_qx_proc_proisagg, DatumGetBool);
    // Aggregates and window functions have a calling convention of their own, so a replacement
    // must stay of the same kind. The message states what the existing function is.
    if (oldIsAgg != isAgg) {
        if (oldIsAgg)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("function \"%s\" is an aggregate function", procedureName)));
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("function \"%s\" is not an aggregate function", procedureName)));
    }
    bool oldIsWindow = proc_value<bool>(oldtup, Anum_qx_proc_proiswindow, DatumGetBool);
    if (oldIsWindow != isWindowFunc) {
        if (oldIsWindow)
            ereport_as(
                routine, ERROR,
                (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("function \"%s\" is a window function", procedureName)));
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("function \"%s\" is not a window function", procedureName)));
    }
}

/* Step 15: runs the validator with the function's own settings applied for the call. */
void run_validator(Oid languageValidator, Oid funcOid, Datum proconfig)
{
    // The validator looks the function up by OID, so the row just written must become visible
    // first.
    CommandCounterIncrement();
    ArrayType *config = proconfig != 0 ? DatumGetArrayTypeP(proconfig) : nullptr;
    int saveNestLevel = 0;
    if (config != nullptr) {
        // The function's settings are applied at a nested level, so that the body is checked under
        // the settings it will run with.
        saveNestLevel = NewGUCNestLevel();
        ProcessGUCArray(config, superuser() ? QXC_SUPERUSER : QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_SAVE);
    }
    OidFunctionCall1(languageValidator, ObjectIdGetDatum(funcOid));
    // Closing the level undoes the settings saved in it, so they do not leak into the rest of the
    // session.
    if (config != nullptr)
        AtEOXact_GUC(true, saveNestLevel);
}

} // namespace

// Inserts a function, or replaces one with the same name, input types and namespace, and returns
// its OID. A replacement keeps its OID, owner and privileges, so callers and grants stay valid.
// The array arguments are passed as Datums, where 0 means absent and ends up as a null column.
Oid ProcedureCreate(const char *procedureName, Oid procNamespace, bool replace, bool returnsSet, Oid returnType,
                    Oid proowner, Oid languageObjectId, Oid languageValidator, const char *prosrc,
                    const char *probin, bool isAgg, bool isWindowFunc, bool security_definer, bool isLeakProof,
                    bool isStrict, char volatility, oidvector *parameterTypes, Datum allParameterTypes,
                    Datum parameterModes, Datum parameterNames, List *parameterDefaults, Datum proconfig,
                    float4 procost, float4 prorows)
{
    Assert(procedureName != nullptr && prosrc != nullptr && parameterTypes != nullptr);

    int parameterCount = parameterTypes->dim1;
    if (parameterCount < 0 || parameterCount > FUNC_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg_plural("functions cannot have more than %d argument",
                                      "functions cannot have more than %d arguments", FUNC_MAX_ARGS,
                                      FUNC_MAX_ARGS)));

    ArrayType *allTypesArray = nullptr;
    // parameterTypes holds the inputs only. Until a full list is given, the inputs stand for all
    // parameters, so the later loops work in both cases.
    const Oid *allParams = parameterTypes->values;
    int allParamCount = parameterCount;
    if (allParameterTypes != 0) {
        allTypesArray = DatumGetArrayTypeP(allParameterTypes);
        // An absent list is passed as 0; an array that is present but empty is an error.
        if (!is_plain_vector(allTypesArray, OIDOID, &allParamCount) || allParamCount == 0)
            elog(ERROR, "allParameterTypes is not a 1-D Oid array");
        // Points into the array itself, so allTypesArray must stay alive as long as allParams is
        // used.
        allParams = (const Oid *) ARR_DATA_PTR(allTypesArray);
        Assert(allParamCount >= parameterCount);
    }
    ArrayType *modesArray = nullptr;
    const char *paramModes = nullptr;
    if (parameterModes != 0) {
        modesArray = DatumGetArrayTypeP(parameterModes);
        int modesCount = 0;
        // One mode is needed for each parameter, because paramModes and allParams are walked with
        // the same index.
        if (!is_plain_vector(modesArray, CHAROID, &modesCount) || modesCount != allParamCount)
            elog(ERROR, "parameterModes is not a 1-D char array");
        paramModes = ARR_DATA_PTR(modesArray);
    }
    ArrayType *namesArray = parameterNames != 0 ? DatumGetArrayTypeP(parameterNames) : nullptr;

    // The input marks come from parameterTypes and the output marks from the modes, so an INOUT
    // parameter, mode 'b', is counted on both sides.
    PseudoMarks in, out;
    for (int i = 0; i < parameterCount; i++)
        in.note(parameterTypes->values[i]);
    if (allTypesArray != nullptr && paramModes != nullptr)
        for (int i = 0; i < allParamCount; i++)
            if (paramModes[i] != 'i' && paramModes[i] != 'v')
                out.note(allParams[i]);
    check_result_determinable(returnType, in, out);

    // A function of one composite argument can also be called as x.name, which would be ambiguous
    // if the type already had a column of that name.
    if (parameterCount == 1) {
        Oid relid = get_typ_typrelid(parameterTypes->values[0]);
        if (OidIsValid(relid) && get_attnum(relid, procedureName) != 0)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                            errmsg("\"%s\" is already an attribute of type %s", procedureName,
                                   format_type_be(parameterTypes->values[0]))));
    }

    // Without modes no parameter is variadic, so provariadic is 0.
    Oid variadicType = paramModes ? variadic_element_type(paramModes, allParams, allParamCount) : InvalidOid;

    /* The row's values; proowner and proacl are settled below. */
    Datum values[Natts_qx_proc] = {};
    bool nulls[Natts_qx_proc] = {};
    // Used only when a row is replaced. All columns start as true, and the exceptions are cleared
    // in that branch.
    bool replaces[Natts_qx_proc];
    for (bool &r : replaces)
        r = true;
    auto set = [&](int attnum, Datum v) { values[attnum - 1] = v; };
    auto set_null = [&](int attnum) { nulls[attnum - 1] = true; };
    // The proname value points into this buffer, so it has to live until the tuple is formed.
    NameData procname;
    namestrcpy(&procname, procedureName);
    set(Anum_qx_proc_proname, NameGetDatum(&procname));
    set(Anum_qx_proc_pronamespace, ObjectIdGetDatum(procNamespace));
    set(Anum_qx_proc_proowner, ObjectIdGetDatum(proowner));
    set(Anum_qx_proc_prolang, ObjectIdGetDatum(languageObjectId));
    set(Anum_qx_proc_procost, Float4GetDatum(procost));
    set(Anum_qx_proc_prorows, Float4GetDatum(prorows));
    set(Anum_qx_proc_provariadic, ObjectIdGetDatum(variadicType));
    set(Anum_qx_proc_protransform, ObjectIdGetDatum(InvalidOid));
    set(Anum_qx_proc_proisagg, BoolGetDatum(isAgg));
    set(Anum_qx_proc_proiswindow, BoolGetDatum(isWindowFunc));
    set(Anum_qx_proc_prosecdef, BoolGetDatum(security_definer));
    set(Anum_qx_proc_proleakproof, BoolGetDatum(isLeakProof));
    set(Anum_qx_proc_proisstrict, BoolGetDatum(isStrict));
    set(Anum_qx_proc_proretset, BoolGetDatum(returnsSet));
    set(Anum_qx_proc_provolatile, CharGetDatum(volatility));
    set(Anum_qx_proc_pronargs, Int16GetDatum(parameterCount));
    set(Anum_qx_proc_pronargdefaults, Int16GetDatum(list_length(parameterDefaults)));
    set(Anum_qx_proc_prorettype, ObjectIdGetDatum(returnType));
    set(Anum_qx_proc_proargtypes, PointerGetDatum(parameterTypes));
    if (allParameterTypes != 0)
        set(Anum_qx_proc_proallargtypes, allParameterTypes);
    else
        set_null(Anum_qx_proc_proallargtypes);
    if (parameterModes != 0)
        set(Anum_qx_proc_proargmodes, parameterModes);
    else
        set_null(Anum_qx_proc_proargmodes);
    if (parameterNames != 0)
        set(Anum_qx_proc_proargnames, parameterNames);
    else
        set_null(Anum_qx_proc_proargnames);
    // The default expressions are stored as node text, which check_replacement turns back into a
    // list with stringToNode.
    if (parameterDefaults != nullptr)
        set(Anum_qx_proc_proargdefaults, PointerGetDatum(cstring_to_text(nodeToString(parameterDefaults))));
    else
        set_null(Anum_qx_proc_proargdefaults);
    set(Anum_qx_proc_prosrc, PointerGetDatum(cstring_to_text(prosrc)));
    if (probin != nullptr)
        set(Anum_qx_proc_probin, PointerGetDatum(cstring_to_text(probin)));
    else
        set_null(Anum_qx_proc_probin);
    if (proconfig != 0)
        set(Anum_qx_proc_proconfig, proconfig);
    else
        set_null(Anum_qx_proc_proconfig);
    // Stays null, meaning built-in default privileges, unless the new function gets an ACL from
    // the owner's default privileges below.
    set_null(Anum_qx_proc_proacl);

    Relation rel = heap_open(ProcedureRelationId, RowExclusiveLock);
    TupleDesc tupDesc = RelationGetDescr(rel);

    // Output types are not part of the key, so two functions that differ only in their OUT
    // parameters or result collide here.
    HeapTuple oldtup = SearchSysCache3(FUNCTION_BY_NAME_ARGS_NAMESPACE, CStringGetDatum(procedureName),
                                       PointerGetDatum(parameterTypes), ObjectIdGetDatum(procNamespace));
    bool is_update = oldtup != nullptr;
    Oid funcOid;
    HeapTuple tup;
    if (is_update) {
        if (!replace)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
                            errmsg("function \"%s\" already exists with same argument types", procedureName)));
        Oid oldOid = HeapTupleGetOid(oldtup);
        // The right to replace is checked for proowner, the role given as the owner, and before
        // the definitions are compared.
        if (!qx_proc_ownercheck(oldOid, proowner))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC, procedureName);
        check_replacement(oldtup, procedureName, returnType, returnsSet, allTypesArray, modesArray, namesArray,
                          parameterDefaults, isAgg, isWindowFunc);

        /* The owner and the privileges stay those of the function being replaced. */
        replaces[Anum_qx_proc_proowner - 1] = false;
        // The owner and ACL values set above are ignored for these two columns, and the old ones
        // are copied from oldtup.
        replaces[Anum_qx_proc_proacl - 1] = false;
        // The new tuple is built before oldtup is released because it copies the kept columns from
        // it, along with the row position and the OID. The position is what the update below uses.
        tup = heap_modify_tuple(oldtup, tupDesc, values, nulls, replaces);
        ReleaseSysCache(oldtup);
        simple_heap_update(rel, &tup->t_self, tup);
        funcOid = oldOid;
    } else {
        // Only a new function gets the default privileges set up for this owner and schema; null
        // means there are none.
        Acl *proacl = get_user_default_acl(ACL_OBJECT_FUNCTION, proowner, procNamespace);
        if (proacl != nullptr) {
            nulls[Anum_qx_proc_proacl - 1] = false;
            set(Anum_qx_proc_proacl, PointerGetDatum(proacl));
        }
        tup = heap_form_tuple(tupDesc, values, nulls);
        funcOid = simple_heap_insert(rel, tup);
    }
    CatalogUpdateIndexes(rel, tup);

    // The types, language and defaults may all have changed, so the old records go and are written
    // again below. Extension membership is kept and checked at the end.
    if (is_update)
        deleteDependencyRecordsFor(ProcedureRelationId, funcOid, true);

    ObjectAddress myself{ProcedureRelationId, funcOid, 0};
    ObjectAddress referenced{NamespaceRelationId, procNamespace, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    referenced = {LanguageRelationId, languageObjectId, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    referenced = {TypeRelationId, returnType, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    // Covers the output parameters too when a full list was given, so a type used only in an OUT
    // parameter can't be dropped unnoticed.
    for (int i = 0; i < allParamCount; i++) {
        referenced = {TypeRelationId, allParams[i], 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    // Default expressions may call functions or use types of their own, and these are recorded as
    // well.
    if (parameterDefaults != nullptr)
        recordDependencyOnExpr(&myself, (Node *) parameterDefaults, nullptr, DEPENDENCY_NORMAL);
    // A replacement changes neither the owner nor the ACL, so their records are still right.
    if (!is_update) {
        recordDependencyOnOwner(ProcedureRelationId, funcOid, proowner);
        bool aclIsNull;
        Datum acl = heap_getattr(tup, Anum_qx_proc_proacl, tupDesc, &aclIsNull);
        if (!aclIsNull) {
            Oid *newmembers = nullptr;
            // Each role named in the ACL gets a record, so that it can't be dropped while it is
            // still mentioned there. There are no old members, as the function is new.
            int nnewmembers = aclmembers(DatumGetAclP(acl), &newmembers);
            updateAclDependencies(ProcedureRelationId, funcOid, 0, proowner, 0, nullptr, nnewmembers, newmembers);
        }
    }
    recordDependencyOnCurrentExtension(&myself, is_update);

    heap_freetuple(tup);
    InvokeObjectAccessHook(OAT_POST_CREATE, ProcedureRelationId, funcOid, 0, nullptr);
    heap_close(rel, RowExclusiveLock);

    // The validator runs last, when the row, its indexes and its dependencies are in place. An
    // error raised in it aborts the command and takes the new row with it.
    if (OidIsValid(languageValidator))
        run_validator(languageValidator, funcOid, proconfig);
    return funcOid;
}

/* ---- validators of the built-in languages ---- */

namespace {

/*
 * The function's row from the cache (released by the caller). The validators
 * are callable from SQL with any OID, so a missing row is the caller's error.
 */
HeapTuple function_row(Oid funcoid, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(funcoid));
    if (tup == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("function with OID %u does not exist", funcoid)));
    return tup;
}

/*
 * The statement text in which a body error's position is placed: the active
 * portal's source text, as the client sent it (the logged text may have
 * passwords masked, which moves positions). None outside a portal.
 */
const char *executing_statement_text() { return ActivePortal != nullptr ? ActivePortal->sourceText : nullptr; }

/*
 * Matches prosrc against the quoted literal starting at literal (just after
 * its opening quote); *newcursorpos becomes cursorpos shifted by the escape
 * characters of the literal before it.
 */
bool match_prosrc_to_literal(const char *prosrc, const char *literal, int cursorpos, int *newcursorpos)
{
    // For the body a'b, written 'a''b', a cursor of 3 on b becomes 4: the doubled quote is met
    // with one character still left before the cursor and adds one. A cursor of 2, on the quote
    // itself, stays 2.
    int newcp = cursorpos;
    while (*prosrc) {
        cursorpos--; /* characters left before the cursor */
        // Escapes are looked for only at the start of a character, so a later byte of a multibyte
        // character is not mistaken for a backslash or a quote.
        int chlen = qx_mblen(prosrc);
        if (*literal == '\\') {
            literal++;
            if (cursorpos > 0)
                newcp++;
        } else if (*literal == '\'') {
            // A single quote ends the literal while prosrc still has text, so this is not the
            // body.
            if (literal[1] != '\'')
                goto fail;
            literal++;
            if (cursorpos > 0)
                newcp++;
        }
        // Comparing byte by byte also stops at the end of the query text, because its terminating
        // zero differs from any byte left in prosrc.
        while (--chlen >= 0)
            if (*prosrc++ != *literal++)
                goto fail;
    }
    // After the whole body the literal must close here. A doubled quote means it goes on, so the
    // body is only the beginning of a longer string.
    if (*literal != '\'' || literal[1] == '\'')
        goto fail;
    *newcursorpos = newcp;
    return true;
fail:
    *newcursorpos = newcp;
    return false;
}

/* The position in queryText of cursorpos within prosrc when prosrc occurs there exactly once, else 0. */
int match_prosrc_to_query(const char *prosrc, const char *queryText, int cursorpos)
{
    int prosrclen = (int) strlen(prosrc);
    int querylen = (int) strlen(queryText);
    int matchpos = 0;
    // Leaves room for both delimiters around the body: a query of 4 bytes and a body of 2 give the
    // limit 1, so only offset 0 is tried.
    for (int curpos = 0; curpos < querylen - prosrclen - 1; curpos++) {
        int newcursorpos = cursorpos;
        // The body stands between two dollar signs without escapes, so the cursor needs no shift.
        if (queryText[curpos] == '$' && strncmp(prosrc, &queryText[curpos + 1], prosrclen) == 0 &&
            queryText[curpos + 1 + prosrclen] == '$') {
            /* A dollar-quoted copy with the empty tag. */
        } else if (queryText[curpos] == '\'' &&
                   match_prosrc_to_literal(prosrc, &queryText[curpos + 1], cursorpos, &newcursorpos)) {
            // Changing cursorpos does not disturb a later match, since a second match returns 0
            // anyway.
            cursorpos = newcursorpos;
        } else
            continue;
        if (matchpos)
            return 0; /* a second copy: ambiguous */
        // Counts characters, not bytes, up to and including the opening delimiter. With 11
        // characters through the quote and a cursor of 4 in the literal, the result is 15, counted
        // from 1 as error positions are.
        matchpos = qx_mbstrlen_with_len(queryText, curpos + 1) + cursorpos;
    }
    return matchpos;
}

/* Error-context callback of the SQL validator: positions in the statement, else the function's name. */
void sql_function_parse_error_callback(void *arg)
{
    // The tuple is the cached row the validator holds, so it must not be released while this
    // callback is active.
    HeapTuple tuple = (HeapTuple) arg;
    char *prosrc = proc_text(tuple, Anum_qx_proc_prosrc);
    if (!function_parse_error_transpose(prosrc)) {
        bool isnull;
        Name name = DatumGetName(proc_attr(tuple, Anum_qx_proc_proname, &isnull));
        errcontext("SQL function \"%s\"", NameStr(*name));
    }
}

} // namespace

// Moves the position of the current error from the function body to the statement that contains
// it. Returns false when the error has no position, which tells the callback to add the function's
// name instead.
bool function_parse_error_transpose(const char *prosrc)
{
    int origerrposition = geterrposition();
    if (origerrposition <= 0) {
        // The position may already have been stored as an internal one, so that is tried when
        // there is no ordinary position.
        origerrposition = getinternalerrposition();
        if (origerrposition <= 0)
            return false;
    }
    const char *queryText = executing_statement_text();
    int newerrposition = queryText != nullptr ? match_prosrc_to_query(prosrc, queryText, origerrposition) : 0;
    if (newerrposition > 0) {
        // The body was found once in the statement, so the client can point into its own text. The
        // internal position and query are cleared, or the error would carry two places.
        errposition(newerrposition);
        internalerrposition(0);
        internalerrquery(nullptr);
    } else {
        // The body was not found, or was found more than once, so the position is kept relative to
        // the body, and the body goes along as the internal query to give it meaning.
        errposition(0);
        internalerrposition(origerrposition);
        internalerrquery(prosrc);
    }
    return true;
}

// For this language prosrc holds the name of a built-in function, and validation consists of
// looking that name up.
Datum fmgr_internal_validator(QX_FUNCTION_ARGS)
{
    Oid funcoid = QX_GETARG_OID(0);
    HeapTuple tuple = function_row(funcoid);
    char *prosrc = proc_text(tuple, Anum_qx_proc_prosrc);
    if (prosrc == nullptr)
        elog(ERROR, "null prosrc");
    if (fmgr_internal_function(prosrc) == InvalidOid)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("there is no built-in function named \"%s\"", prosrc)));
    ReleaseSysCache(tuple);
    QX_RETURN_VOID();
}

// Checks that the library named in probin loads, that it has the symbol named in prosrc, and that
// the function's info record can be fetched.
Datum fmgr_c_validator(QX_FUNCTION_ARGS)
{
    Oid funcoid = QX_GETARG_OID(0);
    HeapTuple tuple = function_row(funcoid);
    char *prosrc = proc_text(tuple, Anum_qx_proc_prosrc);
    if (prosrc == nullptr)
        elog(ERROR, "null prosrc for C function %u", funcoid);
    char *probin = proc_text(tuple, Anum_qx_proc_probin);
    if (probin == nullptr)
        elog(ERROR, "null probin for C function %u", funcoid);
    /*
     * Loading a library runs its code. The language is untrusted, so only
     * superusers create C functions; the validator is callable from SQL as
     * well, so it refuses anyone else before anything is loaded.
     */
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied for language c")));
    // Filled in by the load and then used to look for the info record in the same library. The
    // true argument makes a missing symbol an error.
    void *libraryhandle = nullptr;
    (void) load_external_function(probin, prosrc, true, &libraryhandle);
    (void) fetch_finfo_record(libraryhandle, prosrc);
    ReleaseSysCache(tuple);
    QX_RETURN_VOID();
}

// Checks the signature first and then, if body checks are on, the body. A body that is only
// parsed, because of polymorphic arguments, can still fail at its first call over an unknown table
// or column.
Datum fmgr_sql_validator(QX_FUNCTION_ARGS)
{
    Oid funcoid = QX_GETARG_OID(0);
    HeapTuple tuple = function_row(funcoid);

    Oid rettype = proc_value<Oid>(tuple, Anum_qx_proc_prorettype, DatumGetObjectId);
    // Of the pseudo-types only record, void and the polymorphic ones can be returned, as an SQL
    // body can't produce a value of the others.
    if (get_typtype(rettype) == TYPTYPE_PSEUDO && rettype != RECORDOID && rettype != VOIDOID &&
        !IsPolymorphicType(rettype))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("SQL functions cannot return type %s", format_type_be(rettype))));

    bool isnull;
    auto *argtypes = (oidvector *) DatumGetPointer(proc_attr(tuple, Anum_qx_proc_proargtypes, &isnull));
    bool haspolyarg = false;
    for (int i = 0; i < argtypes->dim1; i++) {
        Oid argtype = argtypes->values[i];
        if (get_typtype(argtype) != TYPTYPE_PSEUDO)
            continue;
        // Arguments are stricter than results: record and void are refused here, and only
        // polymorphic pseudo-types pass.
        if (!IsPolymorphicType(argtype))
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("SQL functions cannot have arguments of type %s", format_type_be(argtype))));
        haspolyarg = true;
    }

    // With the setting off, the body is stored unread, so it may refer to objects that are created
    // later.
    if (check_function_bodies) {
        char *prosrc = proc_text(tuple, Anum_qx_proc_prosrc);
        if (prosrc == nullptr)
            elog(ERROR, "null prosrc");
        // Lives until the end of this block, and the cached row is released only after it, because
        // the callback reads that row. Errors in parsing, analysis and the result check are all
        // covered.
        ErrorContextScope sqlerrcontext(sql_function_parse_error_callback, tuple);
        List *raw_parsetree_list = qx_parse_query(prosrc);
        /* With polymorphic arguments the types are known only at a call: the body is only parsed. */
        if (!haspolyarg) {
            SQLFunctionParseInfoPtr pinfo = prepare_sql_fn_parse_info(tuple, nullptr, InvalidOid);
            List *querytree_list = NIL;
            ListItem *lc;
            foreach (lc, raw_parsetree_list) {
                // One statement can be rewritten into several queries or into none, so the results
                // are joined into one list for the check of the return value.
                List *querytree_sublist = qx_analyze_and_rewrite_params(
                    (Node *) lfirst(lc), prosrc,
                    [](ParseState *pstate, void *arg) {
                        // Installs the hooks that let the body refer to the function's parameters
                        // during analysis.
                        sql_fn_parser_setup(pstate, static_cast<SQLFunctionParseInfoPtr>(arg));
                    },
                    pinfo);
                querytree_list = list_concat(querytree_list, querytree_sublist);
            }
            (void) check_sql_fn_retval(funcoid, rettype, querytree_list, nullptr, nullptr);
        }
    }
    ReleaseSysCache(tuple);
    QX_RETURN_VOID();
}
