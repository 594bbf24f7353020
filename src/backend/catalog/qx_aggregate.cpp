/*
 * Aggregate rows: the checks that the transition and final functions fit
 * the argument and state types, the aggregate's qx_proc entry and its
 * qx_aggregate row.
 */
#include "catalog/qx_aggregate_fn.h"

#include "access/heapam.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <vector>

namespace {

/* Refuses a polymorphic or internal result the arguments cannot determine. */
void check_aggregate_result(Oid finaltype, bool hasPolyArg, bool hasInternalArg,
                            const char *routine = __builtin_FUNCTION())
{
    // With only an int4 argument and a polymorphic final type, no call could ever settle the
    // concrete result type, so the definition is refused. One polymorphic argument is enough to
    // pass.
    if (IsPolymorphicType(finaltype) && !hasPolyArg)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("cannot determine result data type"),
                    errdetail("An aggregate returning a polymorphic type must have at least one polymorphic "
                              "argument.")));
    // Only the aggregate's own arguments count here, not its state type. An aggregate with an
    // internal state, no final function and a plain int4 argument ends up with finaltype
    // INTERNALOID and is refused.
    if (finaltype == INTERNALOID && !hasInternalArg)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("unsafe use of pseudo-type \"internal\""),
                    errdetail("A function returning \"internal\" must have at least one \"internal\" argument.")));
}

// Raises an error unless the current user holds USAGE on the type, and returns silently otherwise.
void check_type_usage(Oid typeOid)
{
    AclResult aclresult = qx_type_aclcheck(typeOid, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error_type(aclresult, typeOid);
}

} // namespace

// Resolves fnName for these nargs input types, returns its OID and puts the resolved result type
// in *rettype. Failures are raised as errors, so AggregateCreate uses the OID without testing it.
// It comes here once for the transition function, with state plus arguments, and again for the
// final function, with the state alone.
Oid lookup_agg_function(List *fnName, int nargs, Oid *input_types, Oid *rettype)
{
    /* The executor passes exactly these types: no variadic spreading, no defaults filled in. */
    Oid fnOid;
    bool retset;
    int nvargs;
    Oid *true_oid_array;
    FuncDetailCode fdresult = func_get_detail(fnName, NIL, NIL, nargs, input_types, false, false, &fnOid, rettype,
                                              &retset, &nvargs, &true_oid_array, nullptr);
    // Every result code other than FUNCDETAIL_NORMAL gets this message, so a name that resolves to
    // some other kind of routine is also reported as not existing.
    if (fdresult != FUNCDETAIL_NORMAL || !OidIsValid(fnOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function %s does not exist", func_signature_string(fnName, nargs, NIL, input_types))));
    // Each transition or final call has to hand back a single value, which a set-returning
    // function does not.
    if (retset)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("function %s returns a set", func_signature_string(fnName, nargs, NIL, input_types))));

    /* A polymorphic result is allowed to stay polymorphic here; the aggregate's checks decide. */
    *rettype = enforce_generic_type_consistency(input_types, true_oid_array, nargs, *rettype, true);

    /* Anything found through an implicit coercion would need a conversion at run time: refused. */
    for (int i = 0; i < nargs; i++) {
        // An int4 input for a parameter declared int8 is refused, since the two are stored
        // differently, while varchar for text passes because the bytes are the same. Polymorphic
        // parameters are skipped: they take on the input type itself. The message lists the
        // declared types, not the ones asked for.
        if (!IsPolymorphicType(true_oid_array[i]) && !IsBinaryCoercible(input_types[i], true_oid_array[i]))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("function %s requires run-time type coercion",
                                   func_signature_string(fnName, nargs, NIL, true_oid_array))));
    }

    // The right to execute is tested for the user defining the aggregate, once the function is
    // known to fit.
    AclResult aclresult = qx_proc_aclcheck(fnOid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(fnOid));
    return fnOid;
}

// Validates the whole definition first and writes afterwards: the qx_proc entry, then the
// qx_aggregate row that carries its OID, then the dependencies. A null aggfinalfnName,
// aggsortopName or agginitval means that part was not given, whereas the name and the transition
// function are required.
void AggregateCreate(const char *aggName, Oid aggNamespace, Oid *aggArgTypes, int numArgs, List *aggtransfnName,
                     List *aggfinalfnName, List *aggsortopName, Oid aggTransType, const char *agginitval)
{
    if (aggName == nullptr)
        elog(ERROR, "no aggregate name supplied");
    if (aggtransfnName == nullptr)
        elog(ERROR, "aggregate must have a transition function");

    // Both flags describe the arguments alone. They are used for the state type just below and
    // again for the result type in check_aggregate_result.
    bool hasPolyArg = false;
    bool hasInternalArg = false;
    for (int i = 0; i < numArgs; i++) {
        if (IsPolymorphicType(aggArgTypes[i]))
            hasPolyArg = true;
        else if (aggArgTypes[i] == INTERNALOID)
            hasInternalArg = true;
    }
    // The state type can be worked out only from a polymorphic argument, so without one it would
    // stay unknown at every call.
    if (IsPolymorphicType(aggTransType) && !hasPolyArg)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("cannot determine transition data type"),
                        errdetail("An aggregate using a polymorphic transition type must have at least one "
                                  "polymorphic argument.")));

    /* The transition function takes the state first, then the aggregate's arguments. */
    std::vector<Oid> fnArgs(numArgs + 1);
    // For arguments (int4, text) and state int8 the lookup asks for (int8, int4, text), three
    // types. An aggregate without arguments asks for a function of the state alone.
    fnArgs[0] = aggTransType;
    for (int i = 0; i < numArgs; i++)
        fnArgs[i + 1] = aggArgTypes[i];
    Oid rettype;
    Oid transfn = lookup_agg_function(aggtransfnName, numArgs + 1, fnArgs.data(), &rettype);
    // The types must be identical, not merely coercible, because each result is fed back as the
    // first argument of the next call.
    if (rettype != aggTransType)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("return type of transition function %s is not %s", NameListToString(aggtransfnName),
                               format_type_be(aggTransType))));

    // Only the strict flag is needed from the function's row, so the cache entry is released as
    // soon as it has been read.
    HeapTuple tup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(transfn));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for function %u", transfn);
    bool isnull;
    bool transIsStrict = DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, tup, Anum_qx_proc_proisstrict, &isnull));
    ReleaseSysCache(tup);
    /* A strict transition function starts from the first input, which must then fit the state. */
    if (transIsStrict && agginitval == nullptr &&
        (numArgs < 1 || !IsBinaryCoercible(aggArgTypes[0], aggTransType)))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("must not omit initial value when transition function is strict and transition type "
                               "is not compatible with input type")));

    // Without a final function the last state is the result, so finaltype starts as the state type
    // and the row stores InvalidOid for the function.
    Oid finalfn = InvalidOid;
    Oid finaltype = aggTransType;
    if (aggfinalfnName != nullptr) {
        Oid finalArg = aggTransType;
        // Overwrites finaltype with the final function's own result type, which is why the result
        // check has to come after this lookup.
        finalfn = lookup_agg_function(aggfinalfnName, 1, &finalArg, &finaltype);
    }
    check_aggregate_result(finaltype, hasPolyArg, hasInternalArg);

    Oid sortop = InvalidOid;
    if (aggsortopName != nullptr) {
        // The operator is looked up with the one argument type on both sides. This test also
        // guarantees that aggArgTypes[0] exists when it is read below.
        if (numArgs != 1)
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("sort operator can only be specified for single-argument aggregates")));
        sortop = LookupOperName(nullptr, aggsortopName, aggArgTypes[0], aggArgTypes[0], false, -1);
    }

    // Argument, state and result types are all checked before the first catalog row is written.
    for (int i = 0; i < numArgs; i++)
        check_type_usage(aggArgTypes[i]);
    check_type_usage(aggTransType);
    check_type_usage(finaltype);

    oidvector *parameterTypes = buildoidvector(aggArgTypes, numArgs);
    // The aggregate's name, argument types and result type live in qx_proc, and this OID links the
    // two rows. The source text "aggregate_dummy" is a placeholder: the work is done by the
    // functions named in the qx_aggregate row.
    Oid procOid = ProcedureCreate(aggName, aggNamespace, false, false, finaltype, GetUserId(), INTERNALlanguageId,
                                  InvalidOid, "aggregate_dummy", nullptr, true, false, false, false, false, 'i',
                                  parameterTypes, 0, 0, 0, nullptr, 0, 1, 0);

    Relation rel = heap_open(AggregateRelationId, RowExclusiveLock);
    // The values follow the column order of qx_aggregate. The last slot, the initial value, is
    // filled in below.
    Datum values[Natts_qx_aggregate] = {ObjectIdGetDatum(procOid),      ObjectIdGetDatum(transfn),
                                        ObjectIdGetDatum(finalfn),      ObjectIdGetDatum(sortop),
                                        ObjectIdGetDatum(aggTransType), 0};
    bool nulls[Natts_qx_aggregate] = {};
    // The initial value is kept as text. A null column means none was given, which the strictness
    // test above has already allowed for.
    if (agginitval != nullptr)
        values[5] = PointerGetDatum(cstring_to_text(agginitval));
    else
        nulls[5] = true;
    HeapTuple aggtup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    simple_heap_insert(rel, aggtup);
    // Inserting into the heap does not touch the indexes, so the new row needs its index entries
    // added separately.
    CatalogUpdateIndexes(rel, aggtup);
    heap_freetuple(aggtup);
    heap_close(rel, RowExclusiveLock);

    // Dependencies hang on the qx_proc entry, which stands for the aggregate as a whole. Being
    // normal ones, they keep the support functions and the operator from being dropped without
    // cascading to the aggregate.
    ObjectAddress myself{ProcedureRelationId, procOid, 0};
    ObjectAddress referenced{ProcedureRelationId, transfn, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    // The final function and sort operator are optional, and InvalidOid must not be recorded as a
    // referenced object.
    if (OidIsValid(finalfn)) {
        referenced = {ProcedureRelationId, finalfn, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    if (OidIsValid(sortop)) {
        referenced = {OperatorRelationId, sortop, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
}
