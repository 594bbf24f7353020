/*
 * Mathematical functions on float8: roots, powers, exponential and
 * logarithms, trigonometry, degrees and radians, pi and the random numbers.
 * Each wraps the mathematics library, raising the SQL errors for arguments
 * outside the domain and applying the result check.
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

Datum dsqrt(QX_FUNCTION_ARGS)
{
    float8 x = QX_GETARG_FLOAT8(0);
    // NaN and negative zero are not below 0, so both go on to sqrt, which returns them unchanged.
    if (x < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                        errmsg("cannot take square root of a negative number")));
    float8 r = sqrt(x);
    // The root of a nonzero number is not zero, so a zero result is valid only for x == 0.
    check_float_result(r, std::isinf(x), x == 0);
    QX_RETURN_FLOAT8(r);
}

Datum dcbrt(QX_FUNCTION_ARGS)
{
    float8 x = QX_GETARG_FLOAT8(0);
    float8 r = cbrt(x);
    check_float_result(r, std::isinf(x), x == 0);
    QX_RETURN_FLOAT8(r);
}

Datum dpow(QX_FUNCTION_ARGS)
{
    float8 x = QX_GETARG_FLOAT8(0);
    float8 y = QX_GETARG_FLOAT8(1);

    // Both domain errors are raised before the library call, so the errno handling below does not
    // have to tell them apart.
    if (x == 0 && y < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                        errmsg("zero raised to a negative power is undefined")));
    // floor(y) != y detects a fractional exponent: (-8) ^ 3 is allowed, (-8) ^ 0.5 is not.
    if (x < 0 && floor(y) != y)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                        errmsg("a negative number raised to a non-integer power yields a complex result")));

    // Cleared because pow leaves errno alone on success, and an old value would be taken for its
    // own.
    errno = 0;
    float8 r = pow(x, y);
    if (errno == EDOM && std::isnan(r)) {
        /* Libraries differ on the limits; settle them the same way everywhere. */
        if ((fabs(x) > 1 && y >= 0) || (fabs(x) < 1 && y < 0))
            r = get_float8_infinity();
        else if (fabs(x) != 1)
            r = 0;
        else
            r = 1;
    } else if (errno == ERANGE && r != 0 && !std::isinf(r)) {
        // A range error with a finite nonzero result is turned into infinity, which the check
        // below then refuses unless an argument was infinite.
        r = get_float8_infinity();
    }
    // Finite arguments must give a finite result, so 10 ^ 400 is an overflow. Zero is accepted
    // only from a zero base, so 10 ^ -400 is an underflow.
    check_float_result(r, std::isinf(x) || std::isinf(y), x == 0);
    QX_RETURN_FLOAT8(r);
}

Datum dexp(QX_FUNCTION_ARGS)
{
    float8 x = QX_GETARG_FLOAT8(0);
    errno = 0;
    float8 r = exp(x);
    if (errno == ERANGE && r != 0 && !std::isinf(r))
        r = get_float8_infinity();
    // e to a finite power is above zero, so a zero result is passed as invalid: exp(-1000) is an
    // underflow error.
    check_float_result(r, std::isinf(x), false);
    QX_RETURN_FLOAT8(r);
}

// Shared by both logarithms. The default routine is taken at the call, so the error names dlog1 or
// dlog10. NaN passes both tests.
static void check_log_argument(float8 x, const char *routine = __builtin_FUNCTION())
{
    if (x == 0.0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG), errmsg("cannot take logarithm of zero")));
    if (x < 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG), errmsg("cannot take logarithm of a negative number")));
}

Datum dlog1(QX_FUNCTION_ARGS)
{
    float8 x = QX_GETARG_FLOAT8(0);
    check_log_argument(x);
    float8 r = log(x);
    // A logarithm is zero only at x == 1, and infinite here only for an infinite argument, as zero
    // was refused above.
    check_float_result(r, std::isinf(x), x == 1);
    QX_RETURN_FLOAT8(r);
}

Datum dlog10(QX_FUNCTION_ARGS)
{
    float8 x = QX_GETARG_FLOAT8(0);
    check_log_argument(x);
    float8 r = log10(x);
    check_float_result(r, std::isinf(x), x == 1);
    QX_RETURN_FLOAT8(r);
}

/* The library call with errno cleared; a reported error is "input is out of range". */
static float8 checked_libm(float8 (*fn)(float8), float8 x, const char *routine = __builtin_FUNCTION())
{
    // Without clearing, an error left by earlier code would be blamed on this call.
    errno = 0;
    float8 r = fn(x);
    if (errno != 0)
        ereport_as(routine, ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("input is out of range")));
    return r;
}

// The lambda fixes one float8 overload of a function that cmath overloads, and having no captures
// it converts to the pointer checked_libm takes. Zero is always valid here, as in sin(0).
#define TRIG_FUNCTION(name, libfn)                                           \
    Datum name(QX_FUNCTION_ARGS)                                             \
    {                                                                        \
        float8 x = QX_GETARG_FLOAT8(0);                                      \
        float8 r = checked_libm([](float8 v) { return libfn(v); }, x);       \
        check_float_result(r, std::isinf(x), true);                          \
        QX_RETURN_FLOAT8(r);                                                 \
    }

// acos and asin outside [-1, 1] are caught through the errno the library sets, not by a range test
// of their own.
TRIG_FUNCTION(dacos, acos)
TRIG_FUNCTION(dasin, asin)
TRIG_FUNCTION(datan, atan)
TRIG_FUNCTION(dcos, cos)
TRIG_FUNCTION(dsin, sin)

Datum datan2(QX_FUNCTION_ARGS)
{
    // The arguments come in the order y, x, as in atan2, so the signs of both select the quadrant.
    float8 y = QX_GETARG_FLOAT8(0);
    float8 x = QX_GETARG_FLOAT8(1);
    errno = 0;
    float8 r = atan2(y, x);
    if (errno != 0)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("input is out of range")));
    check_float_result(r, std::isinf(x) || std::isinf(y), true);
    QX_RETURN_FLOAT8(r);
}

Datum dtan(QX_FUNCTION_ARGS)
{
    // The result check is not applied; only an error reported in errno stops the call.
    QX_RETURN_FLOAT8(checked_libm([](float8 v) { return tan(v); }, QX_GETARG_FLOAT8(0)));
}

Datum dcot(QX_FUNCTION_ARGS)
{
    float8 t = checked_libm([](float8 v) { return tan(v); }, QX_GETARG_FLOAT8(0));
    // A zero tangent gives an infinity with the sign of that zero, so cot(0) is Infinity and no
    // division error is raised.
    QX_RETURN_FLOAT8(1.0 / t);
}

Datum degrees(QX_FUNCTION_ARGS)
{
    float8 x = QX_GETARG_FLOAT8(0);
    const float8 factor = 180.0 / M_PI;
    float8 r = x * factor;
    // Multiplying by about 57.3 can overflow for very large finite angles, which is an error.
    check_float_result(r, std::isinf(x), x == 0);
    QX_RETURN_FLOAT8(r);
}

Datum radians(QX_FUNCTION_ARGS)
{
    float8 x = QX_GETARG_FLOAT8(0);
    const float8 factor = M_PI / 180.0;
    float8 r = x * factor;
    // Multiplying by about 0.0175 can take the smallest denormals to zero; that is an underflow
    // unless x was zero.
    check_float_result(r, std::isinf(x), x == 0);
    QX_RETURN_FLOAT8(r);
}

Datum dpi(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(M_PI);
}

// Draws from the process-wide generator that setseed seeds, so the same seed followed by the same
// calls repeats the sequence. The result can be exactly 0.
Datum drandom(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    /* random() yields 0 .. 2^31 - 1, so the result stays below 1. */
    QX_RETURN_FLOAT8((float8) random() / 2147483648.0);
}

Datum setseed(QX_FUNCTION_ARGS)
{
    float8 seed = QX_GETARG_FLOAT8(0);
    // The bounds keep the product below inside int32: a seed of 1 maps to 2147483647 and -1 to
    // -2147483647.
    if (seed < -1 || seed > 1)
        elog(ERROR, "setseed parameter %f out of range [-1,1]", seed);
    /* A NaN seed passes the test above; it selects the state of seed 0. */
    int32 iseed = std::isnan(seed) ? 0 : (int32) (seed * 2147483647.0);
    // The cast wraps negative seeds to large unsigned values, so seeds of opposite sign start
    // different states.
    srandom((unsigned int) iseed);
    QX_RETURN_VOID();
}
