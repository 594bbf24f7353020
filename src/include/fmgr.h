/*
 * The function manager: resolves SQL-callable functions (built-in or from
 * loaded modules) by object identifier and calls them through one uniform
 * call frame. Every server subsystem and every module that calls or defines
 * an SQL-callable function uses this header.
 */
#pragma once

#include "corvex.h"

#include "nodes/nodes.h"
#include "utils/palloc.h"

struct FunctionCallFrame;
struct StringInfoData;
using StringInfo = StringInfoData *;

/* Every SQL-callable function has this signature. */
using QxFunction = Datum (*)(FunctionCallFrame *fcinfo);

/*
 * A resolved function: filled only by fmgr_info and friends. Lives in memory
 * of the caller's choosing; `extra` and anything tied to the descriptor go
 * in `context`.
 */
struct ResolvedFunction {
    QxFunction entry_point;   /* the function itself or a wrapper */
    Oid function_oid;         /* 0 until the lookup has completed */
    int16 arg_count;          /* declared arguments */
    bool is_strict;           /* NULL for any NULL argument: callers may skip */
    bool returns_set;
    uint8 stats_level;        /* counted when track_functions > stats_level */
    void *extra;              /* owned by whoever entry_point is */
    MemoryContext context;    /* where extra and friends are allocated */
    Node *call_expr;          /* the call site's expression, set by the caller */
};

/* One call: built by the caller, only the first arg_count slots are set. */
struct FunctionCallFrame {
    ResolvedFunction *function; /* null for direct calls of built-ins */
    Node *call_context;         /* trigger, aggregate, language call data */
    Node *result_info;          /* SetResultInfo for calls that may return a set */
    Oid collation;
    bool is_null;               /* set by the callee when the result is NULL */
    int16 arg_count;
    Datum args[FUNC_MAX_ARGS];
    bool arg_nulls[FUNC_MAX_ARGS];
};

/* Fills the fixed part of a frame; the caller then sets the arguments. */
static inline void InitFunctionCallFrame(FunctionCallFrame &frame, ResolvedFunction *function,
                                         int16 nargs, Oid collation, Node *call_context,
                                         Node *result_info)
{
    frame.function = function;
    frame.call_context = call_context;
    frame.result_info = result_info;
    frame.collation = collation;
    frame.is_null = false;
    frame.arg_count = nargs;
}

/* Calls the frame's function (the frame must have a descriptor). */
#define FunctionCallInvoke(frame) ((*(frame)->function->entry_point)(frame))

/* ---- writing SQL-callable functions ---- */
#define QX_FUNCTION_ARGS FunctionCallFrame *fcinfo
#define QX_NARGS() (fcinfo->arg_count)
#define QX_ARGISNULL(n) (fcinfo->arg_nulls[n])
#define QX_GET_COLLATION() (fcinfo->collation)
#define QX_GETARG_DATUM(n) (fcinfo->args[n])
#define QX_GETARG_INT32(n) DatumGetInt32(QX_GETARG_DATUM(n))
#define QX_GETARG_INT16(n) DatumGetInt16(QX_GETARG_DATUM(n))
#define QX_GETARG_INT64(n) DatumGetInt64(QX_GETARG_DATUM(n))
#define QX_GETARG_OID(n) DatumGetObjectId(QX_GETARG_DATUM(n))
#define QX_GETARG_BOOL(n) DatumGetBool(QX_GETARG_DATUM(n))
#define QX_GETARG_FLOAT8(n) DatumGetFloat8(QX_GETARG_DATUM(n))
#define QX_GETARG_POINTER(n) DatumGetPointer(QX_GETARG_DATUM(n))
#define QX_GETARG_CSTRING(n) DatumGetCString(QX_GETARG_DATUM(n))
#define QX_RETURN_NULL()          \
    do {                          \
        fcinfo->is_null = true;   \
        return (Datum) 0;         \
    } while (0)
#define QX_RETURN_DATUM(x) return (x)
#define QX_RETURN_INT32(x) return Int32GetDatum(x)
#define QX_RETURN_INT64(x) return Int64GetDatum(x)
#define QX_RETURN_OID(x) return ObjectIdGetDatum(x)
#define QX_RETURN_BOOL(x) return BoolGetDatum(x)
#define QX_RETURN_FLOAT8(x) return Float8GetDatum(x)
#define QX_RETURN_POINTER(x) return PointerGetDatum(x)
#define QX_RETURN_CSTRING(x) return CStringGetDatum(x)
#define QX_RETURN_VOID() return (Datum) 0

/*
 * The information record a module exports for a function of the frame
 * convention: "qx_finfo_" followed by the function's symbol. Version 0 (or
 * no record) is the old convention of plain machine-word arguments.
 */
struct FunctionInfoRecord {
    int32 api_version;
};
using QxFunctionInfoFunction = const FunctionInfoRecord *(*)();

#define QX_FUNCTION_INFO_V1(funcname)                                        \
    extern "C" const FunctionInfoRecord *CppConcat(qx_finfo_, funcname)();  \
    const FunctionInfoRecord *CppConcat(qx_finfo_, funcname)()              \
    {                                                                        \
        static const FunctionInfoRecord my_finfo = {1};                      \
        return &my_finfo;                                                    \
    }                                                                        \
    extern "C" Datum funcname(QX_FUNCTION_ARGS)

/* ---- hooks (set by modules during initialisation) ---- */
enum FunctionHookEvent { FN_HOOK_START = 0, FN_HOOK_END = 1, FN_HOOK_ABORT = 2 };
using needs_fmgr_hook_type = bool (*)(Oid fn_oid);
using fmgr_hook_type = void (*)(FunctionHookEvent event, ResolvedFunction *flinfo, Datum *hook_private);
extern needs_fmgr_hook_type needs_fmgr_hook;
extern fmgr_hook_type fmgr_hook;

/* ---- resolution ---- */

/* Resolves functionId; extra data goes in CurrentMemoryContext. Raises on failure. */
void fmgr_info(Oid functionId, ResolvedFunction *finfo);
/* As fmgr_info, allocating what the descriptor keeps in mcxt. */
void fmgr_info_cxt(Oid functionId, ResolvedFunction *finfo, MemoryContext mcxt);
/* The worker: ignore_security suppresses the security-definer wrapper. */
void fmgr_info_cxt_security(Oid functionId, ResolvedFunction *finfo, MemoryContext mcxt,
                            bool ignore_security);
/* Copies a descriptor into mcxt; only old-style call data is carried over. */
void fmgr_info_copy(ResolvedFunction *dstinfo, const ResolvedFunction *srcinfo, MemoryContext destcxt);
/* The information record of funcname in an open module; version 0 when it has none. */
const FunctionInfoRecord *fetch_finfo_record(void *filehandle, const char *funcname);
/* Identifier of the first built-in with this link name, 0 when none. */
Oid fmgr_internal_function(const char *proname);
/* Forgets the module-function cache (of every module); the handle is not used. */
void clear_external_function_hash(void *filehandle);

/* The wrappers that a descriptor's entry_point may name. */
Datum fmgr_oldstyle(QX_FUNCTION_ARGS);
Datum fmgr_security_definer(QX_FUNCTION_ARGS);

/* ---- calls: arguments are never null; a NULL result raises ---- */
Datum DirectFunctionCall1Coll(QxFunction func, Oid collation, Datum arg1);
Datum DirectFunctionCall2Coll(QxFunction func, Oid collation, Datum arg1, Datum arg2);
Datum DirectFunctionCall3Coll(QxFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3);
Datum DirectFunctionCall4Coll(QxFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                              Datum arg4);
Datum DirectFunctionCall5Coll(QxFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                              Datum arg4, Datum arg5);
Datum DirectFunctionCall6Coll(QxFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                              Datum arg4, Datum arg5, Datum arg6);
Datum DirectFunctionCall7Coll(QxFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                              Datum arg4, Datum arg5, Datum arg6, Datum arg7);
Datum DirectFunctionCall8Coll(QxFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                              Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8);
Datum DirectFunctionCall9Coll(QxFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                              Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8,
                              Datum arg9);

Datum FunctionCall1Coll(ResolvedFunction *flinfo, Oid collation, Datum arg1);
Datum FunctionCall2Coll(ResolvedFunction *flinfo, Oid collation, Datum arg1, Datum arg2);
Datum FunctionCall3Coll(ResolvedFunction *flinfo, Oid collation, Datum arg1, Datum arg2, Datum arg3);
Datum FunctionCall4Coll(ResolvedFunction *flinfo, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4);
Datum FunctionCall5Coll(ResolvedFunction *flinfo, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4, Datum arg5);
Datum FunctionCall6Coll(ResolvedFunction *flinfo, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4, Datum arg5, Datum arg6);
Datum FunctionCall7Coll(ResolvedFunction *flinfo, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4, Datum arg5, Datum arg6, Datum arg7);
Datum FunctionCall8Coll(ResolvedFunction *flinfo, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8);
Datum FunctionCall9Coll(ResolvedFunction *flinfo, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8, Datum arg9);

Datum OidFunctionCall0Coll(Oid functionId, Oid collation);
Datum OidFunctionCall1Coll(Oid functionId, Oid collation, Datum arg1);
Datum OidFunctionCall2Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2);
Datum OidFunctionCall3Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3);
Datum OidFunctionCall4Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                           Datum arg4);
Datum OidFunctionCall5Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                           Datum arg4, Datum arg5);
Datum OidFunctionCall6Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                           Datum arg4, Datum arg5, Datum arg6);
Datum OidFunctionCall7Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                           Datum arg4, Datum arg5, Datum arg6, Datum arg7);
Datum OidFunctionCall8Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                           Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8);
Datum OidFunctionCall9Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                           Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8, Datum arg9);

/* Shorthands without a collation. */
#define DirectFunctionCall1(func, ...) DirectFunctionCall1Coll(func, InvalidOid, __VA_ARGS__)
#define DirectFunctionCall2(func, ...) DirectFunctionCall2Coll(func, InvalidOid, __VA_ARGS__)
#define DirectFunctionCall3(func, ...) DirectFunctionCall3Coll(func, InvalidOid, __VA_ARGS__)
#define FunctionCall1(flinfo, ...) FunctionCall1Coll(flinfo, InvalidOid, __VA_ARGS__)
#define FunctionCall2(flinfo, ...) FunctionCall2Coll(flinfo, InvalidOid, __VA_ARGS__)
#define FunctionCall3(flinfo, ...) FunctionCall3Coll(flinfo, InvalidOid, __VA_ARGS__)
#define OidFunctionCall0(functionId) OidFunctionCall0Coll(functionId, InvalidOid)
#define OidFunctionCall1(functionId, ...) OidFunctionCall1Coll(functionId, InvalidOid, __VA_ARGS__)
#define OidFunctionCall2(functionId, ...) OidFunctionCall2Coll(functionId, InvalidOid, __VA_ARGS__)

/* ---- type input and output ---- */
Datum InputFunctionCall(ResolvedFunction *flinfo, char *str, Oid typioparam, int32 typmod);
Datum ReceiveFunctionCall(ResolvedFunction *flinfo, StringInfo buf, Oid typioparam, int32 typmod);
char *OutputFunctionCall(ResolvedFunction *flinfo, Datum val);
bytea *SendFunctionCall(ResolvedFunction *flinfo, Datum val);
Datum OidInputFunctionCall(Oid functionId, char *str, Oid typioparam, int32 typmod);
Datum OidReceiveFunctionCall(Oid functionId, StringInfo buf, Oid typioparam, int32 typmod);
char *OidOutputFunctionCall(Oid functionId, Datum val);
bytea *OidSendFunctionCall(Oid functionId, Datum val);

/* The variadic call of the oldest interface: up to 100 word arguments. */
char *fmgr(Oid procedureId, ...);

/* ---- out-of-line and compressed values ---- */
/* The value itself when plain with a 4-byte header, else an expanded copy. */
varlena *qx_detoast_datum(varlena *datum);
/* Always a fresh copy the caller may change, in CurrentMemoryContext. */
varlena *qx_detoast_datum_copy(varlena *datum);
/* A byte range of the value. */
varlena *qx_detoast_datum_slice(varlena *datum, int32 first, int32 count);
/* Expands only compressed and external values; short headers stay. */
varlena *qx_detoast_datum_packed(varlena *datum);

/* ---- argument types at the call site ---- */
Oid get_fn_expr_rettype(ResolvedFunction *flinfo);
Oid get_fn_expr_argtype(ResolvedFunction *flinfo, int argnum);
Oid get_call_expr_argtype(Node *expr, int argnum);
bool get_fn_expr_arg_stable(ResolvedFunction *flinfo, int argnum);
bool get_call_expr_arg_stable(Node *expr, int argnum);
