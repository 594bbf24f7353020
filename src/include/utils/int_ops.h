/*
 * The checked arithmetic shared by the smallint, integer and bigint
 * operators (utils/adt/int.cpp and int8.cpp only): every operator computes
 * in its result type and raises 22003 instead of wrapping, 22012 on a zero
 * divisor.
 */
#pragma once

#include "corvex.h"

#include <limits>

namespace int_ops {

/* The out-of-range error of result type T. */
template <typename T> [[noreturn]] void out_of_range()
{
    const char *msg = sizeof(T) == 2 ? "smallint out of range"
                      : sizeof(T) == 4 ? "integer out of range"
                                       : "bigint out of range";
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("%s", msg)));
    __builtin_unreachable();
}

[[noreturn]] inline void division_by_zero()
{
    ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
    __builtin_unreachable();
}

template <typename R> R add(R a, R b)
{
    R r;
    if (__builtin_add_overflow(a, b, &r))
        out_of_range<R>();
    return r;
}

template <typename R> R sub(R a, R b)
{
    R r;
    if (__builtin_sub_overflow(a, b, &r))
        out_of_range<R>();
    return r;
}

template <typename R> R mul(R a, R b)
{
    R r;
    if (__builtin_mul_overflow(a, b, &r))
        out_of_range<R>();
    return r;
}

template <typename R> R div(R a, R b)
{
    if (b == 0)
        division_by_zero();
    /* Tested without dividing: the most negative value / -1 traps on this platform. */
    if (b == -1 && a == std::numeric_limits<R>::min())
        out_of_range<R>();
    return (R) (a / b);
}

template <typename R> R mod(R a, R b)
{
    if (b == 0)
        division_by_zero();
    /* a % -1 is 0 for every a; computing it would trap for the most negative value. */
    if (b == -1)
        return 0;
    return (R) (a % b);
}

template <typename R> R negate(R a)
{
    if (a == std::numeric_limits<R>::min())
        out_of_range<R>();
    return (R) -a;
}

template <typename R> R abs(R a)
{
    return a < 0 ? negate(a) : a;
}

} // namespace int_ops
