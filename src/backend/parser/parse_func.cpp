/*
 * Function-call resolution: a name and analysed arguments become a
 * FuncExpr, Aggref, WindowFunc, a coercion (a cast written as a call) or a
 * field of a row value; overloaded names are resolved against the catalog
 * by exact match, implicit coercions and type categories.
 */
#include "corvex.h"

#include "parser/parse_func.h"

#include "catalog/namespace.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodes.h"
#include "parser/parse_agg.h"
#include "parser/parse_coerce.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parse_type.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cstring>
#include <string_view>

namespace {

/* The "cannot pass more than 100 arguments" error (singular or plural by the limit). */
[[noreturn]] void too_many_args(const char *routine, ParseState *pstate, int location)
{
    // The error is raised under the routine name handed down by the caller, not under the name of
    // this helper.
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                errmsg_plural("cannot pass more than %d argument to a function",
                              "cannot pass more than %d arguments to a function", FUNC_MAX_ARGS, FUNC_MAX_ARGS),
                parser_errposition(pstate, location)));
    // An ERROR report does not return, so this point is never reached; the marker lets the
    // compiler accept the [[noreturn]] promise.
    qx_unreachable();
}

// Here i counts among the named arguments only, not among all arguments, and must lie within
// argnames, whose entries are String nodes.
const char *name_or_null(List *argnames, int i)
{
    return strVal(list_nth(argnames, i));
}

// Builds the text used in error messages, such as "f(integer, b := text)" for two arguments of
// which the second is named b. It needs one entry in argtypes for each of the nargs arguments, and
// relies on the names belonging to the last arguments, which argument_names enforces for calls.
const char *signature_with(const char *name, int nargs, List *argnames, const Oid *argtypes)
{
    StringInfoData argbuf;
    initStringInfo(&argbuf);
    appendStringInfo(&argbuf, "%s(", name);
    // Named arguments come last, so subtracting their number gives the index of the first one.
    // With nargs 5 and two names, arguments 0 to 2 are positional and arguments 3 and 4 take names
    // 0 and 1.
    int numposargs = nargs - list_length(argnames);
    for (int i = 0; i < nargs; i++) {
        if (i > 0)
            appendStringInfoString(&argbuf, ", ");
        if (i >= numposargs)
            appendStringInfo(&argbuf, "%s := ", name_or_null(argnames, i - numposargs));
        appendStringInfoString(&argbuf, format_type_be(argtypes[i]));
    }
    appendStringInfoChar(&argbuf, ')');
    // The text lives in the buffer allocated by initStringInfo, not in the local struct, so it
    // stays valid after the return.
    return argbuf.data;
}

/* Whether the cast-as-call rule makes funcname(arg) a coercion to targetType. */
bool is_function_style_cast(Node *arg, Oid sourceType, Oid targetType)
{
    // An untyped literal can be read directly as a value of the target type, so no cast has to
    // exist. An unknown-typed expression that is not a Const must still pass the pathway lookup
    // below.
    if (sourceType == UNKNOWNOID && IsA(arg, Const))
        return true;
    Oid cfuncid;
    // The lookup uses the explicit-cast rules, because writing the type name counts as asking for
    // the cast. Only the kind of pathway matters here; cfuncid is filled in but not used.
    CoercionPathType cpathtype = find_coercion_pathway(targetType, sourceType, CAST_EXPLICIT, &cfuncid);
    if (cpathtype == COERCION_PATH_RELABELTYPE)
        return true;
    if (cpathtype == COERCION_PATH_COERCEVIAIO) {
        /* text(rowvalue) is left to a function named text. */
        if ((sourceType == RECORDOID || OidIsValid(typeidTypeRelid(sourceType))) && TypeCategory(targetType) == 'S')
            return false;
        return true;
    }
    // Whatever is left, including a cast carried out by a cast function, is no coercion here. Such
    // a call has to be resolved through the ordinary function candidates instead.
    return false;
}

/*
 * The arguments kept, their types in actual_arg_types and their count in
 * *nargs: a void Param (a placeholder without value) is dropped unless this
 * is column syntax.
 */
List *kept_arguments(List *fargs, bool is_column, Oid *actual_arg_types, int *nargs)
{
    *nargs = 0;
    // A new list is built, so when make_fn_arguments later replaces list cells the caller's own
    // list keeps its entries. The argument nodes themselves are shared, not copied.
    List *kept = NIL;
    for (ListItem *l = list_head(fargs); l != nullptr; l = lnext(l)) {
        Node *arg = static_cast<Node *>(lfirst(l));
        Oid argtype = exprType(arg);
        // A dropped argument gets no slot in actual_arg_types either, so list positions and type
        // positions stay in step for the code that walks both together.
        if (!is_column && argtype == VOIDOID && IsA(arg, Param))
            continue;
        // There is no bounds check here; the caller must have limited the list to the size of the
        // array beforehand.
        actual_arg_types[(*nargs)++] = argtype;
        kept = lappend(kept, arg);
    }
    return kept;
}

/* The names of the named arguments: unique, none followed by a positional one. */
List *argument_names(ParseState *pstate, List *fargs, const char *routine = __builtin_FUNCTION())
{
    // Names are collected in argument order. Since no positional argument may follow a named one,
    // the result describes exactly the last list_length(argnames) arguments, which is what lets
    // signature_with match names to arguments by counting from the end.
    List *argnames = NIL;
    for (ListItem *l = list_head(fargs); l != nullptr; l = lnext(l)) {
        Node *arg = static_cast<Node *>(lfirst(l));
        if (IsA(arg, NamedArgExpr)) {
            NamedArgExpr *na = (NamedArgExpr *) arg;
            // Each new name is compared with those already collected, so f(a := 1, a := 2) fails
            // at the second argument and the error points there.
            for (ListItem *n = list_head(argnames); n != nullptr; n = lnext(n))
                if (strcmp(na->name, strVal(lfirst(n))) == 0)
                    ereport_as(routine, ERROR,
                               (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("argument name \"%s\" used more than once", na->name),
                                parser_errposition(pstate, na->location)));
            argnames = lappend(argnames, makeString(na->name));
        } else if (argnames != NIL) {
            // Once one name has been seen, an unnamed argument is an error: f(1, b := 2) passes,
            // while f(b := 2, 1) is rejected at the last argument.
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_SYNTAX_ERROR), errmsg("positional argument cannot follow named argument"),
                        parser_errposition(pstate, exprLocation(arg))));
        }
    }
    // NIL means that the call is purely positional; later code tests for exactly that.
    return argnames;
}

/* Aggregate and window syntax on a call that resolved to a plain function. */
void check_plain_call(ParseState *pstate, List *funcname, bool agg_star, bool agg_distinct, List *agg_order,
                      WindowDef *over, int location, const char *routine = __builtin_FUNCTION())
{
    // The checks run in a fixed order and the first that applies raises the error, so a call with
    // both DISTINCT and OVER is reported for DISTINCT. The default for routine is evaluated at the
    // place of the call, so errors carry the name of the calling function.
    if (agg_star)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("%s(*) specified, but %s is not an aggregate function", NameListToString(funcname),
                           NameListToString(funcname)),
                    parser_errposition(pstate, location)));
    if (agg_distinct)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("DISTINCT specified, but %s is not an aggregate function", NameListToString(funcname)),
                    parser_errposition(pstate, location)));
    if (agg_order != NIL)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("ORDER BY specified, but %s is not an aggregate function", NameListToString(funcname)),
                    parser_errposition(pstate, location)));
    if (over != nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("OVER specified, but %s is not a window function nor an aggregate function",
                           NameListToString(funcname)),
                    parser_errposition(pstate, location)));
}

/* No function, or no single best one, matches the call. */
[[noreturn]] void report_no_function(ParseState *pstate, FuncDetailCode fdresult, List *funcname, int nargs,
                                     List *argnames, const Oid *actual_arg_types, List *agg_order, int location,
                                     const char *routine = __builtin_FUNCTION())
{
    // Ambiguity is told apart from absence, because the advice differs: here candidates do exist,
    // and casts can narrow them down to one.
    if (fdresult == FUNCDETAIL_MULTIPLE)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                    errmsg("function %s is not unique",
                           func_signature_string(funcname, nargs, argnames, actual_arg_types)),
                    errhint("Could not choose a best candidate function. You might need to add explicit "
                            "type casts."),
                    parser_errposition(pstate, location)));
    // More than one ORDER BY item suggests that regular arguments were written after ORDER BY and
    // were parsed as sort keys, so the hint points at that rather than at missing casts.
    if (list_length(agg_order) > 1)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("function %s does not exist",
                           func_signature_string(funcname, nargs, argnames, actual_arg_types)),
                    errhint("No aggregate function matches the given name and argument types. Perhaps you "
                            "misplaced ORDER BY; ORDER BY must appear after all regular arguments of the "
                            "aggregate."),
                    parser_errposition(pstate, location)));
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("function %s does not exist",
                       func_signature_string(funcname, nargs, argnames, actual_arg_types)),
                errhint("No function matches the given name and argument types. You might need to add "
                        "explicit type casts."),
                parser_errposition(pstate, location)));
    qx_unreachable();
}

/*
 * The call's result type with its polymorphic types resolved, its arguments
 * coerced to the declared types. The defaults take part in resolving
 * polymorphic types but are not added to the call.
 */
Oid resolve_call_types(ParseState *pstate, List *fargs, int nargs, Oid *actual_arg_types, Oid *declared_arg_types,
                       List *argdefaults, Oid rettype, int location, const char *routine = __builtin_FUNCTION())
{
    // The types of the defaults go behind those of the real arguments, so that actual_arg_types
    // lines up with declared_arg_types over both groups.
    int nargsplusdefs = nargs;
    for (ListItem *l = list_head(argdefaults); l != nullptr; l = lnext(l)) {
        // The test comes before the write, since the array holds FUNC_MAX_ARGS entries. With a
        // limit of 100, 98 arguments and 3 defaults, slots 98 and 99 are filled and the third
        // default raises the error.
        if (nargsplusdefs >= FUNC_MAX_ARGS)
            too_many_args(routine, pstate, location);
        actual_arg_types[nargsplusdefs++] = exprType(static_cast<Node *>(lfirst(l)));
    }
    // This has to come before the coercion below, because polymorphic entries in
    // declared_arg_types must be replaced by concrete types before an argument can be converted to
    // them.
    rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types, nargsplusdefs, rettype, false);
    // Only the entries of fargs are coerced. The defaults were counted above for their types alone
    // and are not touched.
    make_fn_arguments(pstate, fargs, actual_arg_types, declared_arg_types);
    return rettype;
}

/* The arguments with the last nvargs gathered into one array. */
List *gather_variadic(ParseState *pstate, List *fargs, int nargs, int nvargs,
                      const char *routine = __builtin_FUNCTION())
{
    // With 5 arguments and nvargs 3, arguments 0 and 1 stay as they are and arguments 2 to 4
    // become the array elements.
    int non_var_args = nargs - nvargs;
    List *vargs = NIL;
    List *rest = NIL;
    int i = 0;
    for (ListItem *l = list_head(fargs); l != nullptr; l = lnext(l), i++) {
        if (i < non_var_args)
            rest = lappend(rest, lfirst(l));
        else
            vargs = lappend(vargs, lfirst(l));
    }
    // nvargs must be at least 1, otherwise there is no first element to take the type and location
    // from. One element can speak for the rest because the arguments have already been coerced to
    // their declared types by resolve_call_types.
    Node *first = static_cast<Node *>(linitial(vargs));
    Oid element_type = exprType(first);
    Oid array_type = get_array_type(element_type);
    // Not every type has an array type, and without one the call cannot be built, so this is a
    // user error that names the element type.
    if (!OidIsValid(array_type))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("could not find array type for data type %s", format_type_be(element_type)),
                    parser_errposition(pstate, exprLocation(first))));
    ArrayExpr *newa = makeNode(ArrayExpr);
    newa->elements = vargs;
    newa->element_typeid = element_type;
    newa->array_typeid = array_type;
    newa->multidims = false;
    newa->location = exprLocation(first);
    // The array takes the place of the gathered arguments, so the list now has nargs - nvargs + 1
    // entries. From here on, nargs no longer gives its length.
    return lappend(rest, newa);
}

// Expects the final state of the call: rettype already resolved and fargs already coerced and,
// where needed, gathered into an array. Nothing is checked or converted here.
Node *make_func_expr(Oid funcid, Oid rettype, bool retset, List *fargs, int location)
{
    FuncExpr *funcexpr = makeNode(FuncExpr);
    funcexpr->funcid = funcid;
    funcexpr->funcresulttype = rettype;
    funcexpr->funcretset = retset;
    // Records that the expression was written as a function call rather than as a cast.
    funcexpr->funcformat = COERCIONFORM_CALL;
    funcexpr->args = fargs;
    funcexpr->location = location;
    return (Node *) funcexpr;
}

/* An aggregate call without OVER. */
Node *make_aggregate_call(ParseState *pstate, List *funcname, Oid funcid, Oid rettype, bool retset, List *fargs,
                          List *argnames, List *agg_order, bool agg_star, bool agg_distinct, int location,
                          const char *routine = __builtin_FUNCTION())
{
    Aggref *aggref = makeNode(Aggref);
    aggref->aggfnoid = funcid;
    aggref->aggtype = rettype;
    aggref->aggstar = agg_star;
    aggref->location = location;
    // A call with empty parentheses is refused for an aggregate: one that takes no arguments has
    // to be written with a star, as in count(*). The agg_star flag is what tells the two spellings
    // apart, as fargs is NIL in both.
    if (fargs == NIL && !agg_star)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("%s(*) must be used to call a parameterless aggregate function",
                           NameListToString(funcname)),
                    parser_errposition(pstate, location)));
    if (retset)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("aggregates cannot return sets"),
                    parser_errposition(pstate, location)));
    if (argnames != NIL)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("aggregates cannot use named arguments"),
                    parser_errposition(pstate, location)));
    // The arguments, ORDER BY and DISTINCT are not stored in the node here; they are handed over
    // together so that transformAggregateCall can complete the Aggref.
    transformAggregateCall(pstate, aggref, fargs, agg_order, agg_distinct);
    return (Node *) aggref;
}

/* A window function, or an aggregate used as one. */
Node *make_window_call(ParseState *pstate, List *funcname, FuncDetailCode fdresult, Oid funcid, Oid rettype,
                       bool retset, List *fargs, List *argnames, List *agg_order, bool agg_star, bool agg_distinct,
                       WindowDef *over, int location, const char *routine = __builtin_FUNCTION())
{
    WindowFunc *wfunc = makeNode(WindowFunc);
    wfunc->winfnoid = funcid;
    wfunc->wintype = rettype;
    wfunc->args = fargs;
    wfunc->winstar = agg_star;
    // Remembers whether the function is really an aggregate used with OVER. The star rule below
    // depends on it.
    wfunc->winagg = (fdresult == FUNCDETAIL_AGGREGATE);
    wfunc->location = location;
    // ParseFuncOrColumn sends aggregates without OVER to make_aggregate_call, so among its calls
    // only a true window function can get here without a window definition.
    if (over == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("window function call requires an OVER clause"),
                    parser_errposition(pstate, location)));
    if (agg_distinct)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("DISTINCT is not implemented for window functions"),
                    parser_errposition(pstate, location)));
    // The star rule holds for aggregates only: count() OVER (...) is refused, while a true window
    // function without arguments, such as row_number() OVER (...), passes.
    if (wfunc->winagg && fargs == NIL && !agg_star)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("%s(*) must be used to call a parameterless aggregate function",
                           NameListToString(funcname)),
                    parser_errposition(pstate, location)));
    if (agg_order != NIL)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("aggregate ORDER BY is not implemented for window functions"),
                    parser_errposition(pstate, location)));
    if (retset)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("window functions cannot return sets"),
                    parser_errposition(pstate, location)));
    if (argnames != NIL)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("window functions cannot use named arguments"),
                    parser_errposition(pstate, location)));
    // Runs after the checks above, so over is known to be non-null and the call has none of the
    // unsupported clauses.
    transformWindowFuncCall(pstate, wfunc, over);
    return (Node *) wfunc;
}

} // namespace

// Resolution goes from the cheapest reading to the most general: a column of a row value, then
// func_get_detail, whose result code selects a coercion, a plain function, an aggregate or a
// window function. Types are resolved and arguments coerced once for the last three, before the
// node is built. Returns null only for column syntax that matches nothing; any other failure
// raises an error.
Node *ParseFuncOrColumn(ParseState *pstate, List *funcname, List *fargs, List *agg_order, bool agg_star,
                        bool agg_distinct, bool func_variadic, WindowDef *over, bool is_column, int location)
{
    // The limit is tested on the full list, before void Params are dropped, because kept_arguments
    // writes to a fixed array of this size without checking.
    if (list_length(fargs) > FUNC_MAX_ARGS)
        too_many_args(QX_FUNCNAME_MACRO, pstate, location);

    Oid actual_arg_types[FUNC_MAX_ARGS] = {};
    int nargs;
    // From here on fargs, nargs and actual_arg_types describe the same kept arguments, in the same
    // order.
    fargs = kept_arguments(fargs, is_column, actual_arg_types, &nargs);
    List *argnames = argument_names(pstate, fargs);

    /* A column of a row value wins over a function of the same name. */
    if (nargs == 1 && !agg_star && agg_order == NIL && !agg_distinct && over == nullptr && !func_variadic &&
        argnames == NIL && list_length(funcname) == 1) {
        // A column can only be meant by a single argument and an unqualified name with no call
        // decorations. The argument must also be a row: either an anonymous record or a type that
        // has a relation behind it.
        Oid argtype = actual_arg_types[0];
        if (argtype == RECORDOID || OidIsValid(typeidTypeRelid(argtype))) {
            Node *retval = ParseComplexProjection(pstate, strVal(linitial(funcname)), (Node *) linitial(fargs),
                                                  location);
            // Null means that the row has no such column, and the name is then tried as a function
            // taking the row as its argument.
            if (retval != nullptr)
                return retval;
        }
    }

    Oid funcid;
    Oid rettype;
    bool retset;
    int nvargs;
    Oid *declared_arg_types;
    List *argdefaults;
    FuncDetailCode fdresult =
        func_get_detail(funcname, fargs, argnames, nargs, actual_arg_types, !func_variadic, true, &funcid, &rettype,
                        &retset, &nvargs, &declared_arg_types, &argdefaults);

    // func_get_detail reports a coercion only for exactly one argument, so the first entry is the
    // whole list. This has to return before the code below, which expects a real function.
    if (fdresult == FUNCDETAIL_COERCION)
        return coerce_type(pstate, (Node *) linitial(fargs), actual_arg_types[0], rettype, -1, CAST_EXPLICIT,
                           COERCIONFORM_CALL, location);
    if (fdresult == FUNCDETAIL_NORMAL) {
        check_plain_call(pstate, funcname, agg_star, agg_distinct, agg_order, over, location);
    } else if (fdresult != FUNCDETAIL_AGGREGATE && fdresult != FUNCDETAIL_WINDOWFUNC) {
        // For column syntax no error is raised here, which leaves it to the caller to decide what
        // to report for an unknown name.
        if (is_column)
            return nullptr;
        report_no_function(pstate, fdresult, funcname, nargs, argnames, actual_arg_types, agg_order, location);
    }

    // This must precede the variadic gathering: it walks fargs in step with the type arrays, which
    // is only possible while each argument still has its own list entry, and the array needs
    // elements that are already coerced.
    rettype = resolve_call_types(pstate, fargs, nargs, actual_arg_types, declared_arg_types, argdefaults, rettype,
                                 location);
    /* Gather the variadic arguments into one array, unless the parameter is VARIADIC "any". */
    if (nvargs > 0 && declared_arg_types[nargs - 1] != ANYOID)
        fargs = gather_variadic(pstate, fargs, nargs, nvargs);

    if (fdresult == FUNCDETAIL_NORMAL)
        return make_func_expr(funcid, rettype, retset, fargs, location);
    // The same aggregate becomes an Aggref without OVER and a WindowFunc with it, so over is
    // tested along with the result code.
    if (fdresult == FUNCDETAIL_AGGREGATE && over == nullptr)
        return make_aggregate_call(pstate, funcname, funcid, rettype, retset, fargs, argnames, agg_order, agg_star,
                                   agg_distinct, location);
    // What remains is either a window function, with or without OVER, or an aggregate with OVER;
    // make_window_call rejects the window function that lacks it.
    return make_window_call(pstate, funcname, fdresult, funcid, rettype, retset, fargs, argnames, agg_order, agg_star,
                            agg_distinct, over, location);
}

// Filters the candidates down to those whose declared types the inputs can reach by implicit
// coercion. No nodes are copied: the accepted ones are relinked into a new list, so the raw list
// must not be walked again afterwards.
int func_match_argtypes(int nargs, const Oid *input_typeids, FuncCandidateList raw_candidates,
                        FuncCandidateList *candidates)
{
    int ncandidates = 0;
    *candidates = nullptr;
    FuncCandidateList next_candidate;
    for (FuncCandidateList current = raw_candidates; current != nullptr; current = next_candidate) {
        // The successor is saved first, because accepting a candidate overwrites its next pointer.
        next_candidate = current->next;
        if (can_coerce_type(nargs, input_typeids, current->args, CAST_IMPLICIT)) {
            // Accepted candidates are put at the front, which reverses their order: from A, B, C
            // with B refused, the result is C, A.
            current->next = *candidates;
            *candidates = current;
            ncandidates++;
        }
    }
    return ncandidates;
}

// Narrows several acceptable candidates down to one in successive rounds: exact matches, preferred
// types, the categories of the unknown positions, and finally the assumption that the unknowns
// share the type of the known inputs. Each round works on the survivors of the one before and
// returns as soon as one is left. Null means that no single best candidate was found, which
// func_get_detail reports as ambiguity. The candidate list is relinked in place.
FuncCandidateList func_select_candidate(int nargs, const Oid *input_typeids, FuncCandidateList candidates)
{
    // The working arrays below have FUNC_MAX_ARGS entries, so the count is checked before any of
    // them is filled.
    if (nargs > FUNC_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg_plural("cannot pass more than %d argument to a function",
                                      "cannot pass more than %d arguments to a function", FUNC_MAX_ARGS,
                                      FUNC_MAX_ARGS)));

    /* Domains resolve like their base types; untyped literals are counted. */
    Oid input_base_typeids[FUNC_MAX_ARGS];
    int nunknowns = 0;
    for (int i = 0; i < nargs; i++) {
        if (input_typeids[i] != UNKNOWNOID) {
            // With a domain over integer as input, a candidate declared with integer then counts
            // as an exact match.
            input_base_typeids[i] = getBaseType(input_typeids[i]);
        } else {
            input_base_typeids[i] = UNKNOWNOID;
            nunknowns++;
        }
    }

    /* Keeps the candidates scoring highest by score(candidate); returns how many are left. */
    auto keep_best = [&](auto score) {
        // With scores 1, 2, 2, 0 the first candidate starts the list, the second replaces it with
        // a higher score, the third is appended as a tie and the fourth is skipped. The result is
        // 2, and candidates, captured by reference, points to the second.
        int nbestMatch = 0;
        int ncandidates = 0;
        FuncCandidateList last_candidate = nullptr;
        for (FuncCandidateList current = candidates; current != nullptr; current = current->next) {
            int nmatch = score(current);
            // The test for a null last_candidate lets the first candidate in even with score 0.
            // When all score 0 they are thus all kept, and the tie branch never meets a null
            // pointer.
            if (nmatch > nbestMatch || last_candidate == nullptr) {
                nbestMatch = nmatch;
                candidates = current;
                last_candidate = current;
                ncandidates = 1;
            } else if (nmatch == nbestMatch) {
                last_candidate->next = current;
                last_candidate = current;
                ncandidates++;
            }
        }
        // The last survivor may still point to a candidate that was skipped, so the list has to be
        // cut off here.
        if (last_candidate != nullptr)
            last_candidate->next = nullptr;
        return ncandidates;
    };

    /* Exact type matches. */
    int ncandidates = keep_best([&](FuncCandidateList c) {
        // For inputs (integer, unknown), a candidate (integer, text) scores 1 and (bigint, text)
        // scores 0, so only the first is kept. Unknown positions never score, whatever the
        // candidate declares there.
        int nmatch = 0;
        for (int i = 0; i < nargs; i++)
            if (input_base_typeids[i] != UNKNOWNOID && c->args[i] == input_base_typeids[i])
                nmatch++;
        return nmatch;
    });
    if (ncandidates == 1)
        return candidates;

    /* Exact or preferred-type matches. */
    char slot_category[FUNC_MAX_ARGS];
    // The categories come from the base types. The entries at unknown positions are overwritten
    // later, before they are used for a decision.
    for (int i = 0; i < nargs; i++)
        slot_category[i] = TypeCategory(input_base_typeids[i]);
    // A parameter of the preferred type of the input's category now counts as much as an exact
    // match, which can separate candidates that tied in the round before.
    ncandidates = keep_best([&](FuncCandidateList c) {
        int nmatch = 0;
        for (int i = 0; i < nargs; i++)
            if (input_base_typeids[i] != UNKNOWNOID &&
                (c->args[i] == input_base_typeids[i] || IsPreferredType(slot_category[i], c->args[i])))
                nmatch++;
        return nmatch;
    });
    if (ncandidates == 1)
        return candidates;

    // The remaining rounds only interpret unknown inputs. Without any, there is nothing left to
    // tell the candidates apart.
    if (nunknowns == 0)
        return nullptr;

    /* The unknown positions: the string category wins over the others, preferred types over the rest. */
    bool resolved_unknowns = false;
    // Filled only at unknown positions, and read only there.
    bool slot_has_preferred_type[FUNC_MAX_ARGS];
    for (int i = 0; i < nargs; i++) {
        if (input_base_typeids[i] != UNKNOWNOID)
            continue;
        // Stays true only if each unknown position gets one agreed category; a conflict at any of
        // them resets it and ends the loop.
        resolved_unknowns = true;
        bool have_conflict = false;
        for (FuncCandidateList current = candidates; current != nullptr; current = current->next) {
            char current_category;
            bool current_is_preferred;
            get_type_category_preferred(current->args[i], &current_category, &current_is_preferred);
            // The first candidate sets the starting point for this position, and the others are
            // compared with it.
            if (current == candidates) {
                slot_category[i] = current_category;
                slot_has_preferred_type[i] = current_is_preferred;
            } else if (current_category == slot_category[i]) {
                slot_has_preferred_type[i] |= current_is_preferred;
            } else if (current_category == 'S') {
                // The string category displaces the one chosen so far, and the preferred flag
                // restarts with it, since a preferred type of the former category no longer
                // counts.
                slot_category[i] = current_category;
                slot_has_preferred_type[i] = current_is_preferred;
            } else {
                // The conflict is only noted, because a later candidate may still bring in the
                // string category and settle it.
                have_conflict = true;
            }
        }
        // Candidates taking a number, a string and another number at this position settle on
        // string despite the noted conflict. With a number and a date but no string there is no
        // winner, and the whole round is given up.
        if (have_conflict && slot_category[i] != 'S') {
            resolved_unknowns = false;
            break;
        }
    }
    if (resolved_unknowns) {
        ncandidates = 0;
        // The list is filtered in place, but candidates itself is changed only after the loop, so
        // that an empty result can be discarded.
        FuncCandidateList first_candidate = candidates;
        FuncCandidateList last_candidate = nullptr;
        for (FuncCandidateList current = candidates; current != nullptr; current = current->next) {
            bool keepit = true;
            for (int i = 0; i < nargs; i++) {
                if (input_base_typeids[i] != UNKNOWNOID)
                    continue;
                char current_category;
                bool current_is_preferred;
                get_type_category_preferred(current->args[i], &current_category, &current_is_preferred);
                // A candidate must fit at every unknown position: its category has to be the
                // chosen one, and if some candidate offers a preferred type there, it must offer
                // one too.
                if (current_category != slot_category[i] || (slot_has_preferred_type[i] && !current_is_preferred)) {
                    keepit = false;
                    break;
                }
            }
            if (keepit) {
                // The first survivor becomes the new head; later ones leave it unchanged.
                first_candidate = last_candidate == nullptr ? current : first_candidate;
                if (last_candidate != nullptr)
                    last_candidate->next = current;
                last_candidate = current;
                ncandidates++;
            }
        }
        // Different positions may favour different candidates, so that none fits all of them. The
        // previous list is then kept whole for the last attempt.
        if (last_candidate != nullptr) {
            candidates = first_candidate;
            last_candidate->next = nullptr;
        }
        if (ncandidates == 1)
            return candidates;
    }

    /* Last resort: all known inputs of one type; treat the unknowns as that type too. */
    if (nunknowns < nargs) {
        // UNKNOWNOID serves both as "nothing seen yet" and as "no common type". Inputs (integer,
        // unknown, integer) give integer; (integer, unknown, text) give no common type, and the
        // attempt is skipped.
        Oid known_type = UNKNOWNOID;
        for (int i = 0; i < nargs; i++) {
            if (input_base_typeids[i] == UNKNOWNOID)
                continue;
            if (known_type == UNKNOWNOID) {
                known_type = input_base_typeids[i];
            } else if (known_type != input_base_typeids[i]) {
                known_type = UNKNOWNOID;
                break;
            }
        }
        if (known_type != UNKNOWNOID) {
            // Overwriting the array is harmless here, as nothing after this round needs to know
            // which inputs were unknown. For (integer, unknown) both positions are now tested as
            // integer.
            for (int i = 0; i < nargs; i++)
                input_base_typeids[i] = known_type;
            ncandidates = 0;
            FuncCandidateList last_candidate = nullptr;
            for (FuncCandidateList current = candidates; current != nullptr; current = current->next) {
                if (can_coerce_type(nargs, input_base_typeids, current->args, CAST_IMPLICIT)) {
                    // A second acceptable candidate already proves the ambiguity, so the search
                    // stops and the function ends with null.
                    if (++ncandidates > 1)
                        break;
                    last_candidate = current;
                }
            }
            if (ncandidates == 1) {
                last_candidate->next = nullptr;
                return last_candidate;
            }
        }
    }
    return nullptr;
}

// Looks for an exact signature first, then for a cast written as a call, then for the best
// candidate by implicit coercion; only with a candidate in hand is the catalog row read for the
// result type, the kind of function and the defaults. On failure codes the outputs do not describe
// a function. In *true_typeids the caller gets a pointer into the candidate, or argtypes itself
// for a coercion, not a copy.
FuncDetailCode func_get_detail(List *funcname, List *fargs, List *fargnames, int nargs, const Oid *argtypes,
                               bool expand_variadic, bool expand_defaults, Oid *funcid, Oid *rettype, bool *retset,
                               int *nvargs, Oid **true_typeids, List **argdefaults)
{
    *funcid = InvalidOid;
    *rettype = InvalidOid;
    *retset = false;
    *nvargs = 0;
    *true_typeids = nullptr;
    // A caller that has no use for defaults may pass null; the block that reads them from the
    // catalog is then skipped as well.
    if (argdefaults != nullptr)
        *argdefaults = NIL;

    FuncCandidateList raw_candidates = FuncnameGetCandidates(funcname, nargs, fargnames, expand_variadic,
                                                             expand_defaults);
    FuncCandidateList best_candidate = nullptr;
    for (FuncCandidateList c = raw_candidates; c != nullptr; c = c->next) {
        // Compares only the types actually passed, so parameters to be filled by defaults play no
        // part. Without arguments the first candidate is taken, and argtypes is not read.
        if (nargs == 0 || memcmp(argtypes, c->args, nargs * sizeof(Oid)) == 0) {
            best_candidate = c;
            break;
        }
    }

    if (best_candidate == nullptr) {
        /* A cast written as a function call: typename(arg). */
        if (nargs == 1 && fargs != NIL && fargnames == NIL) {
            // The cast is tried only after the exact match has failed, so a real function with
            // exactly this argument type wins over the type name. It is tried before inexact
            // matches, which it therefore beats.
            Oid targetType = FuncNameAsType(funcname);
            if (OidIsValid(targetType) && is_function_style_cast((Node *) linitial(fargs), argtypes[0], targetType)) {
                *funcid = InvalidOid;
                *rettype = targetType;
                *retset = false;
                *nvargs = 0;
                *true_typeids = const_cast<Oid *>(argtypes);
                return FUNCDETAIL_COERCION;
            }
        }
        // This test comes after the cast attempt because a type name need not have any function of
        // the same name.
        if (raw_candidates == nullptr)
            return FUNCDETAIL_NOTFOUND;
        FuncCandidateList current_candidates;
        // This relinks the candidates, so raw_candidates is not used after this call.
        int ncandidates = func_match_argtypes(nargs, argtypes, raw_candidates, &current_candidates);
        if (ncandidates == 1) {
            best_candidate = current_candidates;
        } else if (ncandidates > 1) {
            best_candidate = func_select_candidate(nargs, argtypes, current_candidates);
            if (best_candidate == nullptr)
                return FUNCDETAIL_MULTIPLE;
        } else {
            return FUNCDETAIL_NOTFOUND;
        }
    }

    // A candidate without a valid OID stands for a name that could not be tied to one function,
    // and is reported as ambiguous.
    if (!OidIsValid(best_candidate->oid))
        return FUNCDETAIL_MULTIPLE;

    /* VARIADIC may be written only on the variadic parameter, which is last. */
    if (fargnames != NIL && !expand_variadic && nargs > 0 && best_candidate->argnumbers[nargs - 1] != nargs - 1)
        return FUNCDETAIL_NOTFOUND;

    *funcid = best_candidate->oid;
    *nvargs = best_candidate->nvargs;
    *true_typeids = best_candidate->args;

    if (best_candidate->argnumbers != nullptr) {
        // The map gives the parameter number for each argument as written. The index therefore
        // advances over positional arguments too, although only named ones store it: for f(1, c :=
        // 2) with parameters a, b, c, the argument at index 1 gets number 2.
        int i = 0;
        for (ListItem *l = list_head(fargs); l != nullptr; l = lnext(l), i++) {
            Node *arg = static_cast<Node *>(lfirst(l));
            if (IsA(arg, NamedArgExpr))
                ((NamedArgExpr *) arg)->argnumber = best_candidate->argnumbers[i];
        }
    }

    // The candidate holds only the OID and the signature data; the properties read below come from
    // the function's catalog row, which stays pinned until ReleaseSysCache.
    HeapTuple ftup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(best_candidate->oid));
    if (ftup == nullptr)
        elog(ERROR, "cache lookup failed for function %u", best_candidate->oid);
    bool isnull;
    *rettype = DatumGetObjectId(SysCacheGetAttr(FUNCTION_BY_OID, ftup, Anum_qx_proc_prorettype, &isnull));
    *retset = DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, ftup, Anum_qx_proc_proretset, &isnull));
    bool isagg = DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, ftup, Anum_qx_proc_proisagg, &isnull));
    bool iswindow = DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, ftup, Anum_qx_proc_proiswindow, &isnull));

    // ndargs is the number of parameters this call leaves to their defaults; at 0 the stored
    // expressions need not be read at all.
    if (argdefaults != nullptr && best_candidate->ndargs > 0) {
        int pronargdefaults =
            DatumGetInt16(SysCacheGetAttr(FUNCTION_BY_OID, ftup, Anum_qx_proc_pronargdefaults, &isnull));
        // The call cannot rely on more defaults than the catalog row declares. A mismatch means
        // inconsistent data rather than a user mistake, hence elog.
        if (best_candidate->ndargs > pronargdefaults)
            elog(ERROR, "not enough default arguments");
        Datum proargdefaults = SysCacheGetAttr(FUNCTION_BY_OID, ftup, Anum_qx_proc_proargdefaults, &isnull);
        if (isnull)
            elog(ERROR, "not enough default arguments");
        // The defaults are stored as the text form of a node list. The text is only needed until
        // stringToNode has built the nodes, so it is freed at once.
        char *str = text_to_cstring(DatumGetTextPP(proargdefaults));
        List *defaults = static_cast<List *>(stringToNode(str));
        pfree(str);
        Assert(IsA(defaults, List));
        List *kept = NIL;
        if (best_candidate->argnumbers != nullptr) {
            /* Keep the defaults of the parameters the map lists as defaulted (its last ndargs entries). */
            int pronargs = DatumGetInt16(SysCacheGetAttr(FUNCTION_BY_OID, ftup, Anum_qx_proc_pronargs, &isnull));
            // Defaults belong to the last parameters. For f(a, b, c, d) with defaults on c and d,
            // pronargs is 4 and pronargdefaults 2, so the first stored default belongs to
            // parameter 2.
            int firstdefarg = pronargs - pronargdefaults;
            int i = firstdefarg;
            for (ListItem *l = list_head(defaults); l != nullptr; l = lnext(l), i++) {
                // In that example, a call f(1, 2, d := 3) gives the map 0, 1, 3, 2 with nargs 4
                // and ndargs 1. Only entry 3 is searched; it holds 2, so the default of c is kept
                // and that of d is dropped. The kept defaults are in parameter order, not in map
                // order.
                for (int j = best_candidate->nargs - best_candidate->ndargs; j < best_candidate->nargs; j++)
                    if (best_candidate->argnumbers[j] == i) {
                        kept = lappend(kept, lfirst(l));
                        break;
                    }
            }
        } else {
            // Positional arguments fill parameters from the left, so the call needs the last
            // ndargs defaults. With 3 stored and ndargs 1, the first two are skipped.
            int ndelete = list_length(defaults) - best_candidate->ndargs;
            int i = 0;
            for (ListItem *l = list_head(defaults); l != nullptr; l = lnext(l), i++)
                if (i >= ndelete)
                    kept = lappend(kept, lfirst(l));
        }
        *argdefaults = kept;
    }
    // Must come after the last attribute read, as the row may not be used once it is released.
    ReleaseSysCache(ftup);

    // The aggregate flag is tested first. Whether an aggregate acts as a window function is not
    // decided here but by the caller, from the OVER clause.
    if (isagg)
        return FUNCDETAIL_AGGREGATE;
    if (iswindow)
        return FUNCDETAIL_WINDOWFUNC;
    return FUNCDETAIL_NORMAL;
}

// Both type arrays must have an entry for each member of fargs, in list order. The list is changed
// in place: cells are replaced, and named arguments are modified inside their node.
void make_fn_arguments(ParseState *pstate, List *fargs, const Oid *actual_arg_types, const Oid *declared_arg_types)
{
    int i = 0;
    for (ListItem *current_fargs = list_head(fargs); current_fargs != nullptr; current_fargs = lnext(current_fargs), i++) {
        if (actual_arg_types[i] == declared_arg_types[i])
            continue;
        Node *node = static_cast<Node *>(lfirst(current_fargs));
        // The coercion goes inside the NamedArgExpr, so that the wrapper with its name and
        // parameter number stays the list member.
        if (IsA(node, NamedArgExpr)) {
            NamedArgExpr *na = (NamedArgExpr *) node;
            na->arg = (Expr *) coerce_type(pstate, (Node *) na->arg, actual_arg_types[i], declared_arg_types[i], -1,
                                           CAST_IMPLICIT, COERCIONFORM_IMPLICIT_CAST, -1);
        } else {
            lfirst(current_fargs) = coerce_type(pstate, node, actual_arg_types[i], declared_arg_types[i], -1,
                                                CAST_IMPLICIT, COERCIONFORM_IMPLICIT_CAST, -1);
        }
    }
}

// Gives the OID only for a type that can be the target of a function-style cast; for an unknown
// name, a type not yet fully defined or a type backed by a relation it returns InvalidOid, and
// func_get_detail goes on with ordinary functions.
Oid FuncNameAsType(List *funcname)
{
    Type typtup = LookupTypeName(nullptr, makeTypeNameFromNameList(funcname), nullptr);
    if (typtup == nullptr)
        return InvalidOid;
    Oid result = typeTypeId(typtup);
    // Both facts are taken before the release, since typtup may not be read after it.
    bool usable = get_typisdefined(result) && !OidIsValid(typeTypeRelid(typtup));
    ReleaseSysCache(typtup);
    return usable ? result : InvalidOid;
}

// Returns the expression for the named field of a row value. A null result is not an error: it
// tells ParseFuncOrColumn to try the name as a function instead.
Node *ParseComplexProjection(ParseState *pstate, const char *funcname, Node *first_arg, int location)
{
    /* A whole-row Var: look the column up in its range-table entry directly. */
    if (IsA(first_arg, Var) && ((Var *) first_arg)->varattno == 0) {
        // Attribute number 0 denotes the whole row. Going to the range-table entry yields a
        // reference to the column itself rather than a FieldSelect wrapped around the row.
        Var *var = (Var *) first_arg;
        RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, var->varno, var->varlevelsup);
        return scanRTEForColumn(pstate, rte, const_cast<char *>(funcname), location);
    }

    /* A record-typed Var is described by what it stands for in its range-table entry. */
    TupleDesc tupdesc;
    // The type RECORD alone says nothing about the fields, so for such a Var the row description
    // has to be derived from its source. For other expressions the result type must turn out to be
    // composite, or there are no fields to search.
    if (IsA(first_arg, Var) && ((Var *) first_arg)->vartype == RECORDOID)
        tupdesc = expandRecordVariable(pstate, (Var *) first_arg, 0);
    else if (get_expr_result_type(first_arg, nullptr, &tupdesc) != RESULT_COMPOSITE)
        return nullptr;
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        // A dropped column keeps its slot in the descriptor, so it has to be skipped explicitly
        // even if the name matches.
        if (strcmp(funcname, NameStr(att->attname)) == 0 && !att->attisdropped) {
            FieldSelect *fselect = makeNode(FieldSelect);
            fselect->arg = (Expr *) first_arg;
            // Field numbers start at 1 while the array starts at 0, so the attribute at index 2
            // becomes field 3. Dropped columns are counted too, which keeps the number equal to
            // the attribute's position in the row.
            fselect->fieldnum = (int16) (i + 1);
            fselect->resulttype = att->atttypid;
            fselect->resulttypmod = att->atttypmod;
            fselect->resultcollid = att->attcollation;
            return (Node *) fselect;
        }
    }
    return nullptr;
}

// For callers that hold the name as a plain string; func_signature_string does the same for a
// possibly qualified name list.
const char *funcname_signature_string(const char *funcname, int nargs, List *argnames, const Oid *argtypes)
{
    return signature_with(funcname, nargs, argnames, argtypes);
}

const char *func_signature_string(List *funcname, int nargs, List *argnames, const Oid *argtypes)
{
    return signature_with(NameListToString(funcname), nargs, argnames, argtypes);
}

// Finds a function by its exact signature, with no coercions, as needed where a function is
// referred to rather than called. With noError a missing function gives InvalidOid instead of an
// error.
Oid LookupFuncName(List *funcname, int nargs, const Oid *argtypes, bool noError)
{
    // Variadic and default expansion are both off, so a candidate qualifies only with the
    // parameters it was declared with: f(integer, integer DEFAULT 1) is not found as f(integer).
    for (FuncCandidateList clist = FuncnameGetCandidates(funcname, nargs, NIL, false, false); clist != nullptr;
         clist = clist->next) {
        /* A call without arguments may pass no array at all. */
        if (nargs == 0 || memcmp(argtypes, clist->args, nargs * sizeof(Oid)) == 0)
            return clist->oid;
    }
    if (!noError)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function %s does not exist", func_signature_string(funcname, nargs, NIL, argtypes))));
    return InvalidOid;
}

// Unlike FuncNameAsType, this raises an error for an unknown name, and it applies no test for
// undefined or relation-backed types to the result.
Oid LookupTypeNameOid(const TypeName *typeName)
{
    Type typtup = LookupTypeName(nullptr, typeName, nullptr);
    if (typtup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" does not exist", TypeNameToString(typeName))));
    Oid result = typeTypeId(typtup);
    ReleaseSysCache(typtup);
    return result;
}

namespace {

/* The argument types of a DDL function reference, at most FUNC_MAX_ARGS of them. */
int type_names_to_oids(const char *routine, List *argtypes, Oid *argoids)
{
    int argcount = list_length(argtypes);
    // The callers pass arrays of FUNC_MAX_ARGS entries, so the length has to be checked before the
    // first OID is stored.
    if (argcount > FUNC_MAX_ARGS)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                    errmsg_plural("functions cannot have more than %d argument",
                                  "functions cannot have more than %d arguments", FUNC_MAX_ARGS, FUNC_MAX_ARGS)));
    int i = 0;
    for (ListItem *l = list_head(argtypes); l != nullptr; l = lnext(l))
        argoids[i++] = LookupTypeNameOid(static_cast<TypeName *>(lfirst(l)));
    return argcount;
}

} // namespace

// noError covers only the function itself: an unknown argument type or too many of them still
// raises an error while the types are being resolved.
Oid LookupFuncNameTypeNames(List *funcname, List *argtypes, bool noError)
{
    Oid argoids[FUNC_MAX_ARGS];
    int argcount = type_names_to_oids(QX_FUNCNAME_MACRO, argtypes, argoids);
    return LookupFuncName(funcname, argcount, argoids, noError);
}

// An aggregate is found like any function with the same signature and then checked by its catalog
// flag. With noError, both a missing function and one that is not an aggregate give InvalidOid, so
// the caller cannot tell the two apart.
Oid LookupAggNameTypeNames(List *aggname, List *argtypes, bool noError)
{
    Oid argoids[FUNC_MAX_ARGS];
    int argcount = type_names_to_oids(QX_FUNCNAME_MACRO, argtypes, argoids);
    // The lookup is always told not to raise an error, so that the messages below can speak of an
    // aggregate instead of a function.
    Oid oid = LookupFuncName(aggname, argcount, argoids, true);
    if (!OidIsValid(oid)) {
        if (noError)
            return InvalidOid;
        // An aggregate without arguments is written with a star, so the message shows name(*)
        // rather than empty parentheses.
        if (argcount == 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("aggregate %s(*) does not exist", NameListToString(aggname))));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("aggregate %s does not exist", func_signature_string(aggname, argcount, NIL, argoids))));
    }
    HeapTuple ftup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(oid));
    if (ftup == nullptr)
        elog(ERROR, "cache lookup failed for function %u", oid);
    bool isnull;
    bool isagg = DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, ftup, Anum_qx_proc_proisagg, &isnull));
    // The flag has been copied out, so the row can be released before any of the exits below.
    ReleaseSysCache(ftup);
    if (!isagg) {
        if (noError)
            return InvalidOid;
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("function %s is not an aggregate", func_signature_string(aggname, argcount, NIL, argoids))));
    }
    return oid;
}
