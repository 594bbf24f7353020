/*
 * A call through a function descriptor with its frame in the caller's own
 * stack frame: what FunctionCallNColl does, inlined. For calls that an error
 * commonly leaves through on its way to a handler (an index insertion's
 * unique violation): each frame on the way costs the unwinder a look-up.
 */
#pragma once

#include "fmgr.h"
#include "utils/elog.h"

template <typename... Args> inline void SetFunctionCallArgs(FunctionCallFrame &frame, Args... args)
{
    const Datum values[] = {args...};
    for (size_t i = 0; i < sizeof...(Args); i++) {
        frame.args[i] = values[i];
        frame.arg_nulls[i] = false;
    }
}

/* Calls the described function with non-null arguments; a null result is an error. */
template <typename... Args>
__attribute__((always_inline)) inline Datum FunctionCallInFrame(ResolvedFunction *flinfo, Oid collation, Args... args)
{
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, flinfo, sizeof...(Args), collation, nullptr, nullptr);
    if constexpr (sizeof...(Args) > 0)
        SetFunctionCallArgs(frame, args...);
    Datum result = FunctionCallInvoke(&frame);
    if (frame.is_null)
        elog(ERROR, "function %u returned NULL", flinfo->function_oid);
    return result;
}
