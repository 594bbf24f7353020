/*
 * Services for SQL-callable functions that return sets or rows or that are
 * declared with polymorphic types: state across the calls of one set, the
 * row type a call must produce, resolution of polymorphic types at a call
 * site, and reading a function's argument names, modes and types.
 * Used by set-returning built-ins, modules, language handlers and the
 * executor.
 */
#pragma once

#include "access/tupdesc.h"
#include "fmgr.h"
#include "nodes/list.h"
#include "nodes/value.h"
#include "utils/syscache.h"

struct TupleTableSlot;
struct ArrayType;

/* State of one value-per-call set; lives in multi_call_context. */
struct MultiCallState {
    uint32 call_count;                /* rows returned so far */
    uint32 max_calls;                 /* for the function's use */
    TupleTableSlot *slot;             /* cleared before each call when set */
    void *user_state;                 /* the function's own state */
    void *input_meta;                 /* for the function's use */
    MemoryContext multi_call_context; /* lives across all calls of the set */
    TupleDesc tuple_desc;             /* for the function's use */
};

enum ResultTypeClass {
    RESULT_SCALAR = 0,    /* base, domain, enum, range; cstring and void */
    RESULT_COMPOSITE = 1, /* a row type whose descriptor is known */
    RESULT_RECORD = 2,    /* record whose columns are not known yet */
    RESULT_OTHER = 3,     /* other pseudo-types */
};

/*
 * The value-per-call protocol: on the first call (descriptor's extra null)
 * init_MultiFuncCall, then on every call per_MultiFuncCall; per row
 * increment call_count, set the SetResultInfo's isDone to
 * ExprMultipleResult and return it; at the end end_MultiFuncCall, isDone
 * ExprEndResult, is_null, return 0.
 */
/* Raises 0A000 when the caller cannot accept a set. */
MultiCallState *init_MultiFuncCall(FunctionCallFrame *fcinfo);
MultiCallState *per_MultiFuncCall(FunctionCallFrame *fcinfo);
/* Frees the state and everything kept in its context. */
void end_MultiFuncCall(FunctionCallFrame *fcinfo, MultiCallState *funcctx);
/*
 * The two ends of a call of the protocol above: the row of values and nulls,
 * formed with funcctx->tuple_desc in the current memory context, returned as
 * the set's next value (call_count counted); or the end of the set, after
 * end_MultiFuncCall.
 */
Datum MultiFuncReturnRow(FunctionCallFrame *fcinfo, MultiCallState *funcctx, const Datum *values, const bool *nulls);
Datum MultiFuncReturnDone(FunctionCallFrame *fcinfo, MultiCallState *funcctx);

/* Result type of the current call; out arguments may be null. Descriptors are fresh copies. */
ResultTypeClass get_call_result_type(FunctionCallFrame *fcinfo, Oid *resultTypeId, TupleDesc *resultTupleDesc);
ResultTypeClass get_expr_result_type(Node *expr, Oid *resultTypeId, TupleDesc *resultTupleDesc);
/* From the declaration only: polymorphic results stay unresolved. */
ResultTypeClass get_func_result_type(Oid functionId, Oid *resultTypeId, TupleDesc *resultTupleDesc);
ResultTypeClass get_type_func_class(Oid typid);
/* Row descriptor of a FROM-clause function of that result type; colaliases: String values or NIL. */
TupleDesc TypeGetTupleDesc(Oid typeoid, List *colaliases);

/* Rewrites polymorphic entries in place from the call site; false when impossible. */
bool resolve_polymorphic_argtypes(int numargs, Oid *argtypes, char *argmodes, Node *call_expr);
bool resolve_polymorphic_tupdesc(TupleDesc tupdesc, int numargs, const Oid *declared_args, Node *call_expr);

/* All arguments (output ones too); arrays fresh in CurrentMemoryContext, names/modes null when absent. */
int get_func_arg_info(const QxProcRow *procTup, Oid **p_argtypes, char ***p_argnames, char **p_argmodes);
/* Names of the input arguments (empty names become null); their number. */
int get_func_input_arg_names(ArrayType *proargnames, ArrayType *proargmodes, char ***arg_names);
/* Name of the single named output parameter, or null. */
char *get_func_result_name(Oid functionId);
/* Descriptor of a record function's output parameters, or null when they do not make a row. */
TupleDesc build_function_result_tupdesc_t(const QxProcRow *procTuple);
TupleDesc build_function_result_tupdesc_d(ArrayType *proallargtypes, ArrayType *proargmodes,
                                          ArrayType *proargnames);
