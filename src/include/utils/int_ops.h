/*
 * The checked arithmetic shared by the smallint, integer and bigint
 * operators (utils/adt/int.cpp and int8.cpp only): every operator computes
 * in its result type and raises 22003 instead of wrapping, 22012 on a zero
 * divisor.
 */
#pragma once

#include "corvex.h"

#include "funcapi.h"
#include "nodes/execnodes.h"

#include <limits>

namespace int_ops {

/*
 * The out-of-range error of result type T. Each helper here raises its error
 * under the name of the operator that calls it.
 */
template <typename T> [[noreturn]] void out_of_range(const char *routine = __builtin_FUNCTION())
{
    const char *msg = sizeof(T) == 2 ? "smallint out of range"
                      : sizeof(T) == 4 ? "integer out of range"
                                       : "bigint out of range";
    ereport_as(routine, ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("%s", msg)));
    __builtin_unreachable();
}

[[noreturn]] inline void division_by_zero(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
    __builtin_unreachable();
}

template <typename R> R add(R a, R b, const char *routine = __builtin_FUNCTION())
{
    R r;
    if (__builtin_add_overflow(a, b, &r))
        out_of_range<R>(routine);
    return r;
}

template <typename R> R sub(R a, R b, const char *routine = __builtin_FUNCTION())
{
    R r;
    if (__builtin_sub_overflow(a, b, &r))
        out_of_range<R>(routine);
    return r;
}

template <typename R> R mul(R a, R b, const char *routine = __builtin_FUNCTION())
{
    R r;
    if (__builtin_mul_overflow(a, b, &r))
        out_of_range<R>(routine);
    return r;
}

template <typename R> R div(R a, R b, const char *routine = __builtin_FUNCTION())
{
    if (b == 0)
        division_by_zero(routine);
    /* Tested without dividing: the most negative value / -1 traps on this platform. */
    if (b == -1 && a == std::numeric_limits<R>::min())
        out_of_range<R>(routine);
    return (R) (a / b);
}

template <typename R> R mod(R a, R b, const char *routine = __builtin_FUNCTION())
{
    if (b == 0)
        division_by_zero(routine);
    /* a % -1 is 0 for every a; computing it would trap for the most negative value. */
    if (b == -1)
        return 0;
    return (R) (a % b);
}

template <typename R> R negate(R a, const char *routine = __builtin_FUNCTION())
{
    if (a == std::numeric_limits<R>::min())
        out_of_range<R>(routine);
    return (R) -a;
}

template <typename R> R abs(R a, const char *routine = __builtin_FUNCTION()) { return a < 0 ? negate(a, routine) : a; }

/* Argument n of a call frame as T. */
template <typename T> T arg_as(FunctionCallFrame *fcinfo, int n)
{
    if constexpr (sizeof(T) == 8)
        return (T) DatumGetInt64(fcinfo->args[n]);
    else
        return (T) DatumGetInt32(fcinfo->args[n]);
}

/*
 * generate_series(start, finish [, step]) over T, value per call; the state
 * lives in the multi-call context. A step that would overflow ends the
 * series after the current value instead of wrapping.
 */
template <typename T> Datum generate_series_step(FunctionCallFrame *fcinfo, const char *routine = __builtin_FUNCTION())
{
    struct SeriesState {
        T current;
        T finish;
        T step;
    };

    if (fcinfo->function->extra == nullptr) {
        T step = fcinfo->arg_count == 3 ? arg_as<T>(fcinfo, 2) : 1;
        if (step == 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("step size cannot equal zero")));
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        auto *state = (SeriesState *) MemoryContextAlloc(funcctx->multi_call_context, sizeof(SeriesState));
        state->current = arg_as<T>(fcinfo, 0);
        state->finish = arg_as<T>(fcinfo, 1);
        state->step = step;
        funcctx->user_state = state;
    }

    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *state = (SeriesState *) funcctx->user_state;
    auto *rsi = (SetResultInfo *) fcinfo->result_info;
    T result = state->current;

    if ((state->step > 0 && result <= state->finish) || (state->step < 0 && result >= state->finish)) {
        if (__builtin_add_overflow(result, state->step, &state->current))
            state->step = 0;
        funcctx->call_count++;
        rsi->isDone = ExprMultipleResult;
        if constexpr (sizeof(T) == 8)
            return Int64GetDatum(result);
        else
            return Int32GetDatum(result);
    }
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    fcinfo->is_null = true;
    return (Datum) 0;
}

} // namespace int_ops
