/*
 * Function calls in parse analysis: which function (aggregate, window
 * function, cast written as a call, or column of a row value) a name and
 * argument list denote, the coercion of the arguments to the chosen
 * function's types, and the exact lookups DDL commands use.
 */
#pragma once

#include "corvex.h"

#include "catalog/namespace.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"

struct ParseState;

/* What func_get_detail found. */
enum FuncDetailCode : int32 {
    FUNCDETAIL_NOTFOUND = 0,  /* no function matches */
    FUNCDETAIL_MULTIPLE = 1,  /* several match equally well */
    FUNCDETAIL_NORMAL = 2,    /* a plain function */
    FUNCDETAIL_AGGREGATE = 3, /* an aggregate */
    FUNCDETAIL_WINDOWFUNC = 4,/* a window function */
    FUNCDETAIL_COERCION = 5,  /* a cast written as a function call */
};

/*
 * The analysed form of a call funcname(fargs): a FuncExpr, Aggref,
 * WindowFunc, coercion or FieldSelect. The arguments come analysed. With
 * is_column (the call came from column syntax) a failed lookup returns
 * nullptr so that the caller reports its own error.
 */
Node *ParseFuncOrColumn(ParseState *pstate, List *funcname, List *fargs, List *agg_order, bool agg_star,
                        bool agg_distinct, bool func_variadic, WindowDef *over, bool is_column, int location);

/*
 * Resolves funcname with the actual types; the outputs describe the chosen
 * function. argdefaults (when given) receives the default expressions the
 * call uses.
 */
FuncDetailCode func_get_detail(List *funcname, List *fargs, List *fargnames, int nargs, const Oid *argtypes,
                               bool expand_variadic, bool expand_defaults, Oid *funcid, Oid *rettype, bool *retset,
                               int *nvargs, Oid **true_typeids, List **argdefaults);

/* The candidates callable with implicit coercions of the inputs, into *candidates (reverse order); their count. */
int func_match_argtypes(int nargs, const Oid *input_typeids, FuncCandidateList raw_candidates,
                        FuncCandidateList *candidates);

/* The single best of several candidates, or nullptr. */
FuncCandidateList func_select_candidate(int nargs, const Oid *input_typeids, FuncCandidateList candidates);

/* Coerces each argument whose actual type differs from its declared type, in place. */
void make_fn_arguments(ParseState *pstate, List *fargs, const Oid *actual_arg_types, const Oid *declared_arg_types);

/* The defined, non-composite type named by names, else 0. */
Oid FuncNameAsType(List *funcname);

/* Field funcname of the row value first_arg as a FieldSelect (or column Var), or nullptr. */
Node *ParseComplexProjection(ParseState *pstate, const char *funcname, Node *first_arg, int location);

/* "name(type, ...)" for messages; the last list_length(argnames) types get "name := ". */
const char *funcname_signature_string(const char *funcname, int nargs, List *argnames, const Oid *argtypes);
const char *func_signature_string(List *funcname, int nargs, List *argnames, const Oid *argtypes);

/* The function with exactly these argument types; 0 when missing and noError, else 42883. */
Oid LookupFuncName(List *funcname, int nargs, const Oid *argtypes, bool noError);
/* As LookupFuncName, the types given as TypeNames. */
Oid LookupFuncNameTypeNames(List *funcname, List *argtypes, bool noError);
/* The aggregate with these argument types (NIL: the star form); 0 when missing and noError. */
Oid LookupAggNameTypeNames(List *aggname, List *argtypes, bool noError);
/* The type named, or 42704. */
Oid LookupTypeNameOid(const TypeName *typeName);
