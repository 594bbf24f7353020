/*
 * Support for functions returning sets and rows, and resolution of
 * polymorphic types at a call site.
 */
#include "corvex.h"

#include "funcapi.h"
#include "access/htup.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"
#include "utils/memutils.h"
#include "varatt.h"

/* ---- value-per-call sets ---- */

/* The caller abandoned the set (or rescans, or finished): drop its state. */
static void shutdown_MultiFuncCall(Datum arg)
{
    auto *flinfo = (ResolvedFunction *) DatumGetPointer(arg);
    auto *funcctx = (MultiCallState *) flinfo->extra;
    flinfo->extra = nullptr;
    MemoryContextDelete(funcctx->multi_call_context);
}

MultiCallState *init_MultiFuncCall(FunctionCallFrame *fcinfo)
{
    auto *rsi = (SetResultInfo *) fcinfo->result_info;
    if (rsi == nullptr || !IsA(rsi, SetResultInfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));
    if (fcinfo->function->extra != nullptr)
        elog(ERROR, "init_MultiFuncCall cannot be called more than once");

    MemoryContext multi_cxt =
        AllocSetContextCreate(fcinfo->function->context, "SRF multi-call context", ALLOCSET_SMALL_SIZES);
    auto *retval = (MultiCallState *) MemoryContextAllocZero(multi_cxt, sizeof(MultiCallState));
    retval->multi_call_context = multi_cxt;
    fcinfo->function->extra = retval;
    RegisterExprContextCallback(rsi->econtext, shutdown_MultiFuncCall, PointerGetDatum(fcinfo->function));
    return retval;
}

MultiCallState *per_MultiFuncCall(FunctionCallFrame *fcinfo)
{
    auto *retval = (MultiCallState *) fcinfo->function->extra;
    if (retval->slot != nullptr)
        ExecClearTuple(retval->slot);
    return retval;
}

void end_MultiFuncCall(FunctionCallFrame *fcinfo, MultiCallState *funcctx)
{
    auto *rsi = (SetResultInfo *) fcinfo->result_info;
    UnregisterExprContextCallback(rsi->econtext, shutdown_MultiFuncCall, PointerGetDatum(fcinfo->function));
    fcinfo->function->extra = nullptr;
    MemoryContextDelete(funcctx->multi_call_context);
}

Datum MultiFuncReturnRow(FunctionCallFrame *fcinfo, MultiCallState *funcctx, const Datum *values, const bool *nulls)
{
    HeapTuple tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);
    funcctx->call_count++;
    ((SetResultInfo *) fcinfo->result_info)->isDone = ExprMultipleResult;
    return PointerGetDatum(tuple->t_data);
}

Datum MultiFuncReturnDone(FunctionCallFrame *fcinfo, MultiCallState *funcctx)
{
    end_MultiFuncCall(fcinfo, funcctx);
    ((SetResultInfo *) fcinfo->result_info)->isDone = ExprEndResult;
    QX_RETURN_NULL();
}

/* ---- result types ---- */

static bool is_polymorphic(Oid typid)
{
    return typid == ANYARRAYOID || typid == ANYELEMENTOID || typid == ANYNONARRAYOID || typid == ANYENUMOID ||
           typid == ANYRANGEOID;
}

static ResultTypeClass internal_get_result_type(Oid funcid, Node *call_expr, Node *result_info,
                                                Oid *resultTypeId, TupleDesc *resultTupleDesc)
{
    const QxProcRow *row = SearchProcRow(funcid);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for function %u", funcid);
    Oid rettype = row->prorettype;

    if (TupleDesc tupdesc = build_function_result_tupdesc_t(row)) {
        if (resultTypeId)
            *resultTypeId = rettype;
        ResultTypeClass result;
        if (resolve_polymorphic_tupdesc(tupdesc, row->pronargs, row->proargtypes, call_expr)) {
            if (tupdesc->tdtypeid == RECORDOID && tupdesc->tdtypmod < 0)
                assign_record_type_typmod(tupdesc);
            if (resultTupleDesc)
                *resultTupleDesc = tupdesc;
            result = RESULT_COMPOSITE;
        } else {
            if (resultTupleDesc)
                *resultTupleDesc = nullptr;
            result = RESULT_RECORD;
        }
        ReleaseProcRow(row);
        return result;
    }

    if (is_polymorphic(rettype)) {
        Oid newrettype = call_expr ? exprType(call_expr) : InvalidOid;
        if (!OidIsValid(newrettype))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("could not determine actual result type for function \"%s\" declared to "
                                   "return type %s",
                                   NameStr(row->proname), format_type_be(rettype))));
        rettype = newrettype;
    }
    ReleaseProcRow(row);

    if (resultTypeId)
        *resultTypeId = rettype;
    if (resultTupleDesc)
        *resultTupleDesc = nullptr;

    ResultTypeClass result = get_type_func_class(rettype);
    switch (result) {
    case RESULT_COMPOSITE:
        if (resultTupleDesc)
            *resultTupleDesc = lookup_rowtype_tupdesc_copy(rettype, -1);
        break;
    case RESULT_RECORD: {
        auto *rsi = (SetResultInfo *) result_info;
        if (rsi && IsA(rsi, SetResultInfo) && rsi->expectedDesc != nullptr) {
            result = RESULT_COMPOSITE;
            if (resultTupleDesc)
                *resultTupleDesc = rsi->expectedDesc;
        }
        break;
    }
    default:
        break;
    }
    return result;
}

ResultTypeClass get_call_result_type(FunctionCallFrame *fcinfo, Oid *resultTypeId, TupleDesc *resultTupleDesc)
{
    return internal_get_result_type(fcinfo->function->function_oid, fcinfo->function->call_expr,
                                    fcinfo->result_info, resultTypeId, resultTupleDesc);
}

ResultTypeClass get_expr_result_type(Node *expr, Oid *resultTypeId, TupleDesc *resultTupleDesc)
{
    if (expr && IsA(expr, FuncExpr))
        return internal_get_result_type(((FuncExpr *) expr)->funcid, expr, nullptr, resultTypeId, resultTupleDesc);
    if (expr && IsA(expr, OpExpr))
        return internal_get_result_type(get_opcode(((OpExpr *) expr)->opno), expr, nullptr, resultTypeId,
                                        resultTupleDesc);
    Oid typid = exprType(expr);
    if (resultTypeId)
        *resultTypeId = typid;
    if (resultTupleDesc)
        *resultTupleDesc = nullptr;
    ResultTypeClass result = get_type_func_class(typid);
    if (result == RESULT_COMPOSITE && resultTupleDesc)
        *resultTupleDesc = lookup_rowtype_tupdesc_copy(typid, -1);
    return result;
}

ResultTypeClass get_func_result_type(Oid functionId, Oid *resultTypeId, TupleDesc *resultTupleDesc)
{
    return internal_get_result_type(functionId, nullptr, nullptr, resultTypeId, resultTupleDesc);
}

ResultTypeClass get_type_func_class(Oid typid)
{
    switch (get_typtype(typid)) {
    case TYPTYPE_BASE:
    case TYPTYPE_DOMAIN:
    case TYPTYPE_ENUM:
    case TYPTYPE_RANGE:
        return RESULT_SCALAR;
    case TYPTYPE_COMPOSITE:
        return RESULT_COMPOSITE;
    case TYPTYPE_PSEUDO:
        if (typid == RECORDOID)
            return RESULT_RECORD;
        if (typid == CSTRINGOID || typid == VOIDOID)
            return RESULT_SCALAR;
        return RESULT_OTHER;
    default:
        return RESULT_OTHER;
    }
}

TupleDesc TypeGetTupleDesc(Oid typeoid, List *colaliases)
{
    switch (get_type_func_class(typeoid)) {
    case RESULT_COMPOSITE: {
        TupleDesc tupdesc = lookup_rowtype_tupdesc_copy(typeoid, -1);
        if (colaliases != NIL) {
            if (list_length(colaliases) != tupdesc->natts)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("number of aliases does not match number of columns")));
            for (int i = 0; i < tupdesc->natts; i++) {
                char *label = strVal(list_nth(colaliases, i));
                if (label != nullptr) {
                    memset(NameStr(tupdesc->attrs[i]->attname), 0, NAMEDATALEN);
                    memcpy(NameStr(tupdesc->attrs[i]->attname), label,
                           Min(strlen(label), (size_t) NAMEDATALEN - 1));
                }
            }
            /* The renamed columns no longer describe the named type. */
            tupdesc->tdtypeid = RECORDOID;
            tupdesc->tdtypmod = -1;
        }
        return tupdesc;
    }
    case RESULT_SCALAR: {
        if (colaliases == NIL)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("no column alias was provided")));
        if (list_length(colaliases) != 1)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("number of aliases does not match number of columns")));
        TupleDesc tupdesc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(tupdesc, 1, strVal(list_nth(colaliases, 0)), typeoid, -1, 0);
        return tupdesc;
    }
    case RESULT_RECORD:
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("could not determine row description for function returning record")));
        break;
    default:
        elog(ERROR, "function in FROM has unsupported return type");
        break;
    }
    qx_unreachable();
}

/* ---- polymorphism ---- */

/*
 * Fills in the element, array and range types each from the others where
 * unknown; false when they cannot be made consistent.
 */
static bool deduce_polymorphic_types(Oid *anyelement_type, Oid *anyarray_type, Oid anyrange_type,
                                     bool need_array, bool need_range)
{
    if (!OidIsValid(*anyelement_type)) {
        if (!OidIsValid(*anyarray_type) && !OidIsValid(anyrange_type))
            return false;
        if (OidIsValid(*anyarray_type)) {
            *anyelement_type = get_base_element_type(*anyarray_type);
            if (!OidIsValid(*anyelement_type))
                return false;
        }
        if (OidIsValid(anyrange_type)) {
            Oid subtype = get_range_subtype(anyrange_type);
            if (!OidIsValid(subtype))
                return false;
            if (OidIsValid(*anyelement_type) && *anyelement_type != subtype)
                return false;
            *anyelement_type = subtype;
        }
    }
    if (need_array && !OidIsValid(*anyarray_type)) {
        *anyarray_type = get_array_type(*anyelement_type);
        if (!OidIsValid(*anyarray_type))
            return false;
    }
    if (need_range && !OidIsValid(anyrange_type))
        return false;
    return true;
}

bool resolve_polymorphic_tupdesc(TupleDesc tupdesc, int numargs, const Oid *declared_args, Node *call_expr)
{
    bool have_anyelement_result = false, have_anyarray_result = false, have_anyrange_result = false;
    bool have_anynonarray = false, have_anyenum = false;
    for (int i = 0; i < tupdesc->natts; i++) {
        switch (tupdesc->attrs[i]->atttypid) {
        case ANYELEMENTOID:
            have_anyelement_result = true;
            break;
        case ANYNONARRAYOID:
            have_anyelement_result = have_anynonarray = true;
            break;
        case ANYENUMOID:
            have_anyelement_result = have_anyenum = true;
            break;
        case ANYARRAYOID:
            have_anyarray_result = true;
            break;
        case ANYRANGEOID:
            have_anyrange_result = true;
            break;
        default:
            break;
        }
    }
    if (!have_anyelement_result && !have_anyarray_result && !have_anyrange_result)
        return true;
    if (call_expr == nullptr)
        return false;

    Oid anyelement_type = InvalidOid, anyarray_type = InvalidOid, anyrange_type = InvalidOid;
    for (int i = 0; i < numargs; i++) {
        switch (declared_args[i]) {
        case ANYELEMENTOID:
        case ANYNONARRAYOID:
        case ANYENUMOID:
            if (!OidIsValid(anyelement_type))
                anyelement_type = get_call_expr_argtype(call_expr, i);
            break;
        case ANYARRAYOID:
            if (!OidIsValid(anyarray_type))
                anyarray_type = get_call_expr_argtype(call_expr, i);
            break;
        case ANYRANGEOID:
            if (!OidIsValid(anyrange_type))
                anyrange_type = get_call_expr_argtype(call_expr, i);
            break;
        default:
            break;
        }
    }

    if (!deduce_polymorphic_types(&anyelement_type, &anyarray_type, anyrange_type, have_anyarray_result,
                                  have_anyrange_result))
        return false;
    if (have_anynonarray && OidIsValid(get_element_type(anyelement_type)))
        return false;
    if (have_anyenum && !type_is_enum(anyelement_type))
        return false;

    Oid anycollation = get_typcollation(anyelement_type);
    if (!OidIsValid(anycollation) && OidIsValid(anyarray_type))
        anycollation = get_typcollation(anyarray_type);
    if (OidIsValid(anycollation)) {
        Oid inputcollation = exprInputCollation(call_expr);
        if (OidIsValid(inputcollation))
            anycollation = inputcollation;
    }

    for (int i = 0; i < tupdesc->natts; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        char name[NAMEDATALEN];
        memcpy(name, NameStr(att->attname), NAMEDATALEN);
        switch (att->atttypid) {
        case ANYELEMENTOID:
        case ANYNONARRAYOID:
        case ANYENUMOID:
            TupleDescInitEntry(tupdesc, (int16) (i + 1), name, anyelement_type, -1, 0);
            TupleDescInitEntryCollation(tupdesc, (int16) (i + 1), anycollation);
            break;
        case ANYARRAYOID:
            TupleDescInitEntry(tupdesc, (int16) (i + 1), name, anyarray_type, -1, 0);
            TupleDescInitEntryCollation(tupdesc, (int16) (i + 1), anycollation);
            break;
        case ANYRANGEOID:
            TupleDescInitEntry(tupdesc, (int16) (i + 1), name, anyrange_type, -1, 0);
            TupleDescInitEntryCollation(tupdesc, (int16) (i + 1), InvalidOid);
            break;
        default:
            break;
        }
    }
    return true;
}

bool resolve_polymorphic_argtypes(int numargs, Oid *argtypes, char *argmodes, Node *call_expr)
{
    bool have_anyelement_result = false, have_anyarray_result = false, have_anyrange_result = false;
    Oid anyelement_type = InvalidOid, anyarray_type = InvalidOid, anyrange_type = InvalidOid;
    int inargno = 0;
    for (int i = 0; i < numargs; i++) {
        char argmode = argmodes ? argmodes[i] : 'i';
        bool is_output_only = argmode == 'o' || argmode == 't';
        Oid *known = nullptr;
        bool *wanted = nullptr;
        switch (argtypes[i]) {
        case ANYELEMENTOID:
        case ANYNONARRAYOID:
        case ANYENUMOID:
            known = &anyelement_type;
            wanted = &have_anyelement_result;
            break;
        case ANYARRAYOID:
            known = &anyarray_type;
            wanted = &have_anyarray_result;
            break;
        case ANYRANGEOID:
            known = &anyrange_type;
            wanted = &have_anyrange_result;
            break;
        default:
            break;
        }
        if (known) {
            if (is_output_only) {
                *wanted = true;
            } else {
                if (!OidIsValid(*known)) {
                    *known = get_call_expr_argtype(call_expr, inargno);
                    if (!OidIsValid(*known))
                        return false;
                }
                argtypes[i] = *known;
            }
        }
        if (!is_output_only)
            inargno++;
    }

    if (!have_anyelement_result && !have_anyarray_result && !have_anyrange_result)
        return true;
    if (!deduce_polymorphic_types(&anyelement_type, &anyarray_type, anyrange_type, have_anyarray_result,
                                  have_anyrange_result))
        return false;

    for (int i = 0; i < numargs; i++) {
        switch (argtypes[i]) {
        case ANYELEMENTOID:
        case ANYNONARRAYOID:
        case ANYENUMOID:
            argtypes[i] = anyelement_type;
            break;
        case ANYARRAYOID:
            argtypes[i] = anyarray_type;
            break;
        case ANYRANGEOID:
            argtypes[i] = anyrange_type;
            break;
        default:
            break;
        }
    }
    return true;
}

/* ---- reading argument information ---- */

static bool is_1d_array_of(const ArrayType *arr, Oid elemtype, int expected_len)
{
    return ARR_NDIM(arr) == 1 && !ARR_HASNULL(arr) && ARR_ELEMTYPE(arr) == elemtype &&
           (expected_len < 0 || ARR_DIMS(arr)[0] == expected_len);
}

static char *text_element_to_cstring(Datum d)
{
    auto *t = (varlena *) DatumGetPointer(d);
    uint32 len = VARSIZE_ANY_EXHDR(t);
    char *s = (char *) palloc(len + 1);
    memcpy(s, VARDATA_ANY(t), len);
    s[len] = '\0';
    return s;
}

int get_func_arg_info(const QxProcRow *procTup, Oid **p_argtypes, char ***p_argnames, char **p_argmodes)
{
    int numargs;
    if (procTup->proallargtypes != nullptr) {
        ArrayType *arr = procTup->proallargtypes;
        if (!is_1d_array_of(arr, OIDOID, -1))
            elog(ERROR, "proallargtypes is not a 1-D Oid array");
        numargs = ARR_DIMS(arr)[0];
        *p_argtypes = palloc_array<Oid>(Max(numargs, 1));
        memcpy(*p_argtypes, ARR_DATA_PTR(arr), numargs * sizeof(Oid));
    } else {
        numargs = procTup->pronargs;
        *p_argtypes = palloc_array<Oid>(Max(numargs, 1));
        if (numargs > 0)
            memcpy(*p_argtypes, procTup->proargtypes, numargs * sizeof(Oid));
    }

    *p_argnames = nullptr;
    if (procTup->proargnames != nullptr) {
        Datum *elems;
        int nelems;
        deconstruct_array(procTup->proargnames, TEXTOID, -1, false, 'i', &elems, nullptr, &nelems);
        if (nelems != numargs)
            elog(ERROR, "proargnames must have the same number of elements as the function has arguments");
        *p_argnames = palloc_array<char *>(Max(numargs, 1));
        for (int i = 0; i < numargs; i++)
            (*p_argnames)[i] = text_element_to_cstring(elems[i]);
    }

    *p_argmodes = nullptr;
    if (procTup->proargmodes != nullptr) {
        ArrayType *arr = procTup->proargmodes;
        if (!is_1d_array_of(arr, CHAROID, numargs))
            elog(ERROR, "proargmodes is not a 1-D char array");
        *p_argmodes = (char *) palloc(Max(numargs, 1));
        memcpy(*p_argmodes, ARR_DATA_PTR(arr), numargs);
    }
    return numargs;
}

int get_func_input_arg_names(ArrayType *proargnames, ArrayType *proargmodes, char ***arg_names)
{
    *arg_names = nullptr;
    if (proargnames == nullptr)
        return 0;
    if (!is_1d_array_of(proargnames, TEXTOID, -1))
        elog(ERROR, "proargnames is not a 1-D text array");
    Datum *argnames;
    int numargs;
    deconstruct_array(proargnames, TEXTOID, -1, false, 'i', &argnames, nullptr, &numargs);
    const char *argmodes = nullptr;
    if (proargmodes != nullptr) {
        if (!is_1d_array_of(proargmodes, CHAROID, numargs))
            elog(ERROR, "proargmodes is not a 1-D char array");
        argmodes = ARR_DATA_PTR(proargmodes);
    }
    if (numargs <= 0)
        return 0;

    char **inargnames = palloc_array<char *>(numargs);
    int numinargs = 0;
    for (int i = 0; i < numargs; i++) {
        if (argmodes == nullptr || argmodes[i] == 'i' || argmodes[i] == 'b' || argmodes[i] == 'v') {
            char *pname = text_element_to_cstring(argnames[i]);
            inargnames[numinargs++] = pname[0] != '\0' ? pname : nullptr;
        }
    }
    *arg_names = inargnames;
    return numinargs;
}

char *get_func_result_name(Oid functionId)
{
    const QxProcRow *row = SearchProcRow(functionId);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for function %u", functionId);
    char *result = nullptr;
    if (row->proargmodes != nullptr && row->proargnames != nullptr) {
        ArrayType *modes = row->proargmodes;
        if (ARR_NDIM(modes) != 1 || ARR_HASNULL(modes) || ARR_ELEMTYPE(modes) != CHAROID)
            elog(ERROR, "proargmodes is not a 1-D char array");
        int numargs = ARR_DIMS(modes)[0];
        if (!is_1d_array_of(row->proargnames, TEXTOID, numargs))
            elog(ERROR, "proargnames is not a 1-D text array");
        const char *argmodes = ARR_DATA_PTR(modes);
        Datum *argnames;
        int nnames;
        deconstruct_array(row->proargnames, TEXTOID, -1, false, 'i', &argnames, nullptr, &nnames);
        int numoutargs = 0;
        for (int i = 0; i < numargs; i++) {
            if (argmodes[i] == 'i' || argmodes[i] == 'v')
                continue;
            if (++numoutargs > 1) {
                result = nullptr; /* more than one output: no single name */
                break;
            }
            char *pname = text_element_to_cstring(argnames[i]);
            if (pname[0] == '\0') {
                result = nullptr;
                break;
            }
            result = pname;
        }
    }
    ReleaseProcRow(row);
    return result;
}

TupleDesc build_function_result_tupdesc_t(const QxProcRow *procTuple)
{
    if (procTuple->prorettype != RECORDOID)
        return nullptr;
    if (procTuple->proallargtypes == nullptr || procTuple->proargmodes == nullptr)
        return nullptr;
    return build_function_result_tupdesc_d(procTuple->proallargtypes, procTuple->proargmodes,
                                           procTuple->proargnames);
}

TupleDesc build_function_result_tupdesc_d(ArrayType *proallargtypes, ArrayType *proargmodes,
                                          ArrayType *proargnames)
{
    if (proallargtypes == nullptr || proargmodes == nullptr)
        return nullptr;
    if (!is_1d_array_of(proallargtypes, OIDOID, -1))
        elog(ERROR, "proallargtypes is not a 1-D Oid array");
    int numargs = ARR_DIMS(proallargtypes)[0];
    const Oid *argtypes = (const Oid *) ARR_DATA_PTR(proallargtypes);
    if (!is_1d_array_of(proargmodes, CHAROID, numargs))
        elog(ERROR, "proargmodes is not a 1-D char array");
    const char *argmodes = ARR_DATA_PTR(proargmodes);
    Datum *argnames = nullptr;
    if (proargnames != nullptr) {
        if (!is_1d_array_of(proargnames, TEXTOID, numargs))
            elog(ERROR, "proargnames is not a 1-D text array");
        int nnames;
        deconstruct_array(proargnames, TEXTOID, -1, false, 'i', &argnames, nullptr, &nnames);
    }
    if (numargs <= 0)
        return nullptr;

    Oid *outargtypes = palloc_array<Oid>(numargs);
    char **outargnames = palloc_array<char *>(numargs);
    int numoutargs = 0;
    for (int i = 0; i < numargs; i++) {
        if (argmodes[i] == 'i' || argmodes[i] == 'v')
            continue;
        char *pname = argnames ? text_element_to_cstring(argnames[i]) : nullptr;
        if (pname == nullptr || pname[0] == '\0')
            pname = psprintf("column%d", numoutargs + 1);
        outargtypes[numoutargs] = argtypes[i];
        outargnames[numoutargs] = pname;
        numoutargs++;
    }
    /* A single output parameter does not make a row. */
    if (numoutargs < 2)
        return nullptr;

    TupleDesc desc = CreateTemplateTupleDesc(numoutargs, false);
    for (int i = 0; i < numoutargs; i++)
        TupleDescInitEntry(desc, (int16) (i + 1), outargnames[i], outargtypes[i], -1, 0);
    return desc;
}
