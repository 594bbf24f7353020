/*
 * Query parameters: the parameter-reference hooks for types fixed by the
 * caller or deduced from where each parameter is first coerced, and the
 * final check that every mention agrees with the deduced type.
 */
#include "parser/parse_param.h"

#include "catalog/qx_oids.h"
#include "nodes/nodeFuncs.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"

namespace {

/* Highest parameter number a statement may deduce, so the array size stays an int. */
constexpr int MaxVariableParamNumber = 0x1FFFFFFF;

// The array pointer and count are copied here, so the hook sees the count as it stood at setup,
// and it only reads the array.
struct FixedParamState {
    Oid *paramTypes;
    int numParams;
};

/* The caller's array and count, seen and grown through their addresses. */
struct VarParamState {
    Oid **paramTypes;
    int *numParams;
};

// The caller passes its own name so that the report names the hook. It does not return, so callers
// index the array right after their range test.
[[noreturn]] void no_such_parameter(const char *routine, ParseState *pstate, int paramno, int location)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_UNDEFINED_PARAMETER), errmsg("there is no parameter $%d", paramno),
                parser_errposition(pstate, location)));
}

// Modifier -1 means none. The collation is derived from the type, so code that changes paramtype
// later must recompute it, as variable_coerce_param_hook does.
Param *make_extern_param(int paramno, Oid type, int location)
{
    Param *param = makeNode(Param);
    param->paramkind = PARAM_EXTERNAL;
    param->paramid = paramno;
    param->paramtype = type;
    param->paramtypmod = -1;
    param->paramcollid = get_typcollation(type);
    param->location = location;
    return param;
}

Node *fixed_paramref_hook(ParseState *pstate, ParamRef *pref)
{
    FixedParamState *parstate = (FixedParamState *) pstate->hookState;
    int paramno = pref->number;
    // Numbers start at 1, slots at 0: with two types, $2 reads slot 1, while $0 and $3 fail. The
    // range tests must come before the slot is read.
    if (paramno <= 0 || paramno > parstate->numParams || !OidIsValid(parstate->paramTypes[paramno - 1]))
        no_such_parameter(QX_FUNCNAME_MACRO, pstate, paramno, pref->location);
    return (Node *) make_extern_param(paramno, parstate->paramTypes[paramno - 1], pref->location);
}

Node *variable_paramref_hook(ParseState *pstate, ParamRef *pref)
{
    VarParamState *parstate = (VarParamState *) pstate->hookState;
    int paramno = pref->number;
    if (paramno <= 0 || paramno > MaxVariableParamNumber)
        no_such_parameter(QX_FUNCNAME_MACRO, pstate, paramno, pref->location);

    // With a count of 1 and $3 met, the array grows to three, slots 1 and 2 become InvalidOid and
    // the count becomes 3.
    if (paramno > *parstate->numParams) {
        if (*parstate->paramTypes == nullptr)
            *parstate->paramTypes = palloc_array<Oid>((Size) paramno);
        else
            *parstate->paramTypes = repalloc_array<Oid>(*parstate->paramTypes, (Size) paramno);
        for (int i = *parstate->numParams; i < paramno; i++)
            (*parstate->paramTypes)[i] = InvalidOid;
        *parstate->numParams = paramno;
    }

    // Taken only after the growth above, which may move the array.
    Oid *pptype = &(*parstate->paramTypes)[paramno - 1];
    // InvalidOid means not mentioned yet, UNKNOWNOID mentioned but undetermined. A type that is
    // already known is kept and goes straight into the new node.
    if (*pptype == InvalidOid)
        *pptype = UNKNOWNOID;
    return (Node *) make_extern_param(paramno, *pptype, pref->location);
}

// Fixes an undetermined parameter's type at its first coercion. Each mention is a separate Param,
// so ones built earlier stay UNKNOWNOID until they are coerced themselves.
Node *variable_coerce_param_hook(ParseState *pstate, Param *param, Oid targetTypeId, int32, int location)
{
    if (param->paramkind != PARAM_EXTERNAL || param->paramtype != UNKNOWNOID)
        return nullptr;

    VarParamState *parstate = (VarParamState *) pstate->hookState;
    int paramno = param->paramid;
    if (paramno <= 0 || paramno > *parstate->numParams)
        no_such_parameter(QX_FUNCNAME_MACRO, pstate, paramno, param->location);

    Oid *pptype = &(*parstate->paramTypes)[paramno - 1];
    // If $1 was first coerced to INT4OID, another undetermined mention may become INT4OID too, but
    // any other target type raises the error.
    if (*pptype == UNKNOWNOID)
        *pptype = targetTypeId;
    else if (*pptype != targetTypeId)
        ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_PARAMETER),
                        errmsg("inconsistent types deduced for parameter $%d", paramno),
                        errdetail("%s versus %s", format_type_be(*pptype), format_type_be(targetTypeId)),
                        parser_errposition(pstate, param->location)));

    /* The target's modifier is not taken: the parameter's value is given, not stored. */
    param->paramtype = targetTypeId;
    param->paramtypmod = -1;
    param->paramcollid = get_typcollation(targetTypeId);

    /* The leftmost mention is the one later messages point at. */
    if (location >= 0 && (param->location < 0 || location < param->location))
        param->location = location;
    return (Node *) param;
}

// Finds mentions left at UNKNOWNOID after their slot got a type elsewhere. If the slot is still
// UNKNOWNOID as well, the two match and pass. False means keep walking.
bool check_parameter_resolution_walker(Node *node, ParseState *pstate)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Param)) {
        Param *param = (Param *) node;
        if (param->paramkind == PARAM_EXTERNAL) {
            VarParamState *parstate = (VarParamState *) pstate->hookState;
            int paramno = param->paramid;
            if (paramno <= 0 || paramno > *parstate->numParams)
                no_such_parameter(QX_FUNCNAME_MACRO, pstate, paramno, param->location);
            if (param->paramtype != (*parstate->paramTypes)[paramno - 1])
                ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_PARAMETER),
                                errmsg("could not determine data type of parameter $%d", paramno),
                                parser_errposition(pstate, param->location)));
        }
        return false;
    }
    // Sub-queries are checked against the same pstate, because parameter numbers are shared by the
    // whole statement.
    if (IsA(node, Query))
        return query_tree_walker((Query *) node, typed_walker<ParseState, check_parameter_resolution_walker>,
                                 pstate, 0);
    return expression_tree_walker(node, typed_walker<ParseState, check_parameter_resolution_walker>, pstate);
}

} // namespace

// The types array is not copied, so it must stay valid while the hook is in use.
void parse_fixed_parameters(ParseState *pstate, Oid *paramTypes, int numParams)
{
    FixedParamState *parstate = palloc_object<FixedParamState>();
    parstate->paramTypes = paramTypes;
    parstate->numParams = numParams;
    pstate->hookState = parstate;
    pstate->paramRefHook = fixed_paramref_hook;
    /* Fixed types coerce as any other value. */
}

// The caller's variables must outlive the analysis. *paramTypes may start null if *numParams is 0,
// and may point elsewhere afterwards.
void parse_variable_parameters(ParseState *pstate, Oid **paramTypes, int *numParams)
{
    VarParamState *parstate = palloc_object<VarParamState>();
    parstate->paramTypes = paramTypes;
    parstate->numParams = numParams;
    pstate->hookState = parstate;
    pstate->paramRefHook = variable_paramref_hook;
    pstate->coerceParamHook = variable_coerce_param_hook;
}

// Run this after analysis is complete, since a later coercion can still settle a slot. With no
// parameters there is nothing to compare.
void check_variable_parameters(ParseState *pstate, Query *query)
{
    VarParamState *parstate = (VarParamState *) pstate->hookState;
    if (*parstate->numParams > 0)
        query_tree_walker(query, typed_walker<ParseState, check_parameter_resolution_walker>, pstate, 0);
}
