/*
 * Floating-point types: the special values, the total order with NaN and
 * the result check that turns an unexpected overflow to infinity or
 * underflow to zero into an error. Any server code may call these.
 */
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"

#include <cmath>

/* Settable as the extra_float_digits parameter: -15..3. */
#include "guc_vars/utils/float.h"

float8 get_float8_infinity();
float4 get_float4_infinity();
float8 get_float8_nan();
float4 get_float4_nan();
/* 1 for +Infinity, -1 for -Infinity, 0 otherwise (NaN included). */
int is_infinite(float8 val);

/* -1, 0, 1; NaN equals NaN and sorts above everything else. */
int float8_cmp_internal(float8 a, float8 b);
int float4_cmp_internal(float4 a, float4 b);

/*
 * The result check: raises 22003 "value out of range: overflow" for an
 * infinite result unless inf_allowed, and "...: underflow" for a zero result
 * unless zero_allowed. NaN always passes. The errors name the calling
 * operator.
 */
[[noreturn]] void float_overflow_error(const char *routine = __builtin_FUNCTION());
[[noreturn]] void float_underflow_error(const char *routine = __builtin_FUNCTION());
static inline void check_float_result(float8 val, bool inf_allowed, bool zero_allowed,
                                      const char *routine = __builtin_FUNCTION())
{
    if (std::isinf(val) && !inf_allowed)
        float_overflow_error(routine);
    if (val == 0.0 && !zero_allowed)
        float_underflow_error(routine);
}

/*
 * The double read from num, as float8in reads it; type_name ("real" or
 * "double precision") and orig_string go into the messages.
 */
float8 float8in_internal(char *num, const char *type_name, const char *orig_string,
                         const char *routine = __builtin_FUNCTION());
