/*
 * bigint: text and binary forms, arithmetic that never wraps, comparisons
 * and arithmetic across the three widths, bitwise operators, casts, the
 * counting steps of aggregates and generate_series over bigint.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"
#include "utils/int.h"
#include "utils/int_ops.h"
#include "utils/numutils.h"

#include <cctype>
#include <cmath>

using namespace int_ops;

// These readers are passed by name as geta and getb to the operator macros below, which is how one
// macro body serves each mix of operand widths.
#define ARG_INT16(n) QX_GETARG_INT16(n)
#define ARG_INT32(n) QX_GETARG_INT32(n)
#define ARG_INT64(n) QX_GETARG_INT64(n)
#define RETURN_INT16(x) return Int16GetDatum(x)

// Parses optional blanks, a sign, digits and trailing blanks. On success it stores the value and
// returns true. With errorOK a failure returns false and leaves *result unwritten, so callers must
// test the return value before reading it; without errorOK a failure raises an error.
bool scanint8(const char *str, bool errorOK, int64 *result)
{
    const char *ptr = str;
    int64 tmp = 0;
    bool negative = false;

    // The cast matters: isspace and isdigit are undefined for negative values, which a plain char
    // holding a byte above 127 can have.
    while (*ptr != '\0' && isspace((unsigned char) *ptr))
        ptr++;

    if (*ptr == '-') {
        ptr++;
        /* The most negative value has no positive counterpart to accumulate. */
        if (strncmp(ptr, "9223372036854775808", 19) == 0) {
            // negative stays false on this path, because negating the minimum at the end would
            // overflow.
            tmp = QX_INT64_MIN;
            ptr += 19;
            goto gotdigits;
        }
        negative = true;
    } else if (*ptr == '+') {
        ptr++;
    }

    // At least one digit must follow the sign directly, so an empty string, "-" and "- 5" are all
    // invalid.
    if (!isdigit((unsigned char) *ptr))
        goto invalid;

    while (*ptr != '\0' && isdigit((unsigned char) *ptr)) {
        int64 newtmp;
        // Both steps are checked. For 9223372036854775808 without a minus, 922337203685477580 * 10
        // still fits, but adding 8 overflows. The jump is taken at once, so an overlong number
        // with letters after it is reported as out of range, not as bad syntax.
        if (__builtin_mul_overflow(tmp, (int64) 10, &newtmp) ||
            __builtin_add_overflow(newtmp, (int64) (*ptr - '0'), &newtmp))
            goto out_of_range;
        tmp = newtmp;
        ptr++;
    }

gotdigits:
    // Only blanks may follow the digits: "12 " is accepted, "12 3" is not.
    while (*ptr != '\0' && isspace((unsigned char) *ptr))
        ptr++;
    if (*ptr != '\0')
        goto invalid;

    *result = negative ? -tmp : tmp;
    return true;

// A label has its own name space, so this one does not clash with the out_of_range template that
// the casts below call.
out_of_range:
    if (errorOK)
        return false;
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                    errmsg("value \"%s\" is out of range for type bigint", str)));

invalid:
    if (errorOK)
        return false;
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for integer: \"%s\"", str)));
    return false;
}

Datum int8in(QX_FUNCTION_ARGS)
{
    // Needs no initial value: with errorOK false, scanint8 either stores a result or raises an
    // error.
    int64 result;
    (void) scanint8(QX_GETARG_CSTRING(0), false, &result);
    QX_RETURN_INT64(result);
}

Datum int8out(QX_FUNCTION_ARGS)
{
    char buf[21]; /* sign, 19 digits, NUL */
    qx_lltoa(ARG_INT64(0), buf);
    // buf lives on the stack, so the caller must be given a copy.
    QX_RETURN_CSTRING(pstrdup(buf));
}

Datum int8recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    // Reads what int8send writes; the two must change together to keep the binary form consistent.
    QX_RETURN_INT64(zq_getmsgint64(buf));
}

Datum int8send(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint64(&buf, ARG_INT64(0));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

/* ---- comparisons: the narrower operand widened exactly ---- */

#define INT8_COMPARISONS(prefix, geta, getb)                                                   \
    Datum prefix##eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((int64) geta(0) == (int64) getb(1)); } \
    Datum prefix##ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((int64) geta(0) != (int64) getb(1)); } \
    Datum prefix##lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((int64) geta(0) < (int64) getb(1)); }  \
    Datum prefix##le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((int64) geta(0) <= (int64) getb(1)); } \
    Datum prefix##gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((int64) geta(0) > (int64) getb(1)); }  \
    Datum prefix##ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((int64) geta(0) >= (int64) getb(1)); }

// In the mixed names the first digit is the width of the left operand: int84lt reads a bigint,
// then an int32. Sign extension keeps values intact, so -1 stays below 0 at every width.
INT8_COMPARISONS(int8, ARG_INT64, ARG_INT64)
INT8_COMPARISONS(int84, ARG_INT64, ARG_INT32)
INT8_COMPARISONS(int48, ARG_INT32, ARG_INT64)
INT8_COMPARISONS(int82, ARG_INT64, ARG_INT16)
INT8_COMPARISONS(int28, ARG_INT16, ARG_INT64)

/* ---- arithmetic: every result is a bigint ---- */

#define INT8_ARITH(name, op, geta, getb)                                                       \
    Datum name(QX_FUNCTION_ARGS) { QX_RETURN_INT64(op<int64>((int64) geta(0), (int64) getb(1))); }

INT8_ARITH(int8pl, add, ARG_INT64, ARG_INT64)
INT8_ARITH(int8mi, sub, ARG_INT64, ARG_INT64)
INT8_ARITH(int8mul, mul, ARG_INT64, ARG_INT64)
INT8_ARITH(int8div, div, ARG_INT64, ARG_INT64)
INT8_ARITH(int8mod, mod, ARG_INT64, ARG_INT64)
INT8_ARITH(int84pl, add, ARG_INT64, ARG_INT32)
INT8_ARITH(int84mi, sub, ARG_INT64, ARG_INT32)
INT8_ARITH(int84mul, mul, ARG_INT64, ARG_INT32)
INT8_ARITH(int84div, div, ARG_INT64, ARG_INT32)
INT8_ARITH(int48pl, add, ARG_INT32, ARG_INT64)
INT8_ARITH(int48mi, sub, ARG_INT32, ARG_INT64)
INT8_ARITH(int48mul, mul, ARG_INT32, ARG_INT64)
INT8_ARITH(int48div, div, ARG_INT32, ARG_INT64)
INT8_ARITH(int82pl, add, ARG_INT64, ARG_INT16)
INT8_ARITH(int82mi, sub, ARG_INT64, ARG_INT16)
INT8_ARITH(int82mul, mul, ARG_INT64, ARG_INT16)
INT8_ARITH(int82div, div, ARG_INT64, ARG_INT16)
INT8_ARITH(int28pl, add, ARG_INT16, ARG_INT64)
INT8_ARITH(int28mi, sub, ARG_INT16, ARG_INT64)
INT8_ARITH(int28mul, mul, ARG_INT16, ARG_INT64)
INT8_ARITH(int28div, div, ARG_INT16, ARG_INT64)

Datum int8um(QX_FUNCTION_ARGS) { QX_RETURN_INT64(negate<int64>(ARG_INT64(0))); }
Datum int8up(QX_FUNCTION_ARGS) { QX_RETURN_INT64(ARG_INT64(0)); }
Datum int8abs(QX_FUNCTION_ARGS) { QX_RETURN_INT64(int_ops::abs<int64>(ARG_INT64(0))); }

Datum int8inc(QX_FUNCTION_ARGS) { QX_RETURN_INT64(add<int64>(ARG_INT64(0), 1)); }
/* The counting steps of aggregates with arguments: only the count matters. */
Datum int8inc_any(QX_FUNCTION_ARGS) { return int8inc(fcinfo); }
// fcinfo is passed on whole, but int8inc reads argument 0 alone.
Datum int8inc_float8_float8(QX_FUNCTION_ARGS) { return int8inc(fcinfo); }

Datum int8larger(QX_FUNCTION_ARGS) { QX_RETURN_INT64(ARG_INT64(0) > ARG_INT64(1) ? ARG_INT64(0) : ARG_INT64(1)); }
Datum int8smaller(QX_FUNCTION_ARGS) { QX_RETURN_INT64(ARG_INT64(0) < ARG_INT64(1) ? ARG_INT64(0) : ARG_INT64(1)); }

/* ---- bitwise: shift counts modulo 64 ---- */

Datum int8and(QX_FUNCTION_ARGS) { QX_RETURN_INT64(ARG_INT64(0) & ARG_INT64(1)); }
Datum int8or(QX_FUNCTION_ARGS) { QX_RETURN_INT64(ARG_INT64(0) | ARG_INT64(1)); }
Datum int8xor(QX_FUNCTION_ARGS) { QX_RETURN_INT64(ARG_INT64(0) ^ ARG_INT64(1)); }
Datum int8not(QX_FUNCTION_ARGS) { QX_RETURN_INT64(~ARG_INT64(0)); }
// The mask keeps the count within 0 to 63, since C++ leaves other counts undefined. A count of 64
// shifts by 0, 65 by 1 and -1 by 63.
Datum int8shl(QX_FUNCTION_ARGS) { QX_RETURN_INT64(ARG_INT64(0) << (ARG_INT32(1) & 63)); }
// The shift is arithmetic and copies the sign bit: -8 shifted by 1 gives -4.
Datum int8shr(QX_FUNCTION_ARGS) { QX_RETURN_INT64(ARG_INT64(0) >> (ARG_INT32(1) & 63)); }

/* ---- casts ---- */

Datum int48(QX_FUNCTION_ARGS) { QX_RETURN_INT64((int64) ARG_INT32(0)); }
Datum int28(QX_FUNCTION_ARGS) { QX_RETURN_INT64((int64) ARG_INT16(0)); }

Datum int84(QX_FUNCTION_ARGS)
{
    int64 arg = ARG_INT64(0);
    // Tested while still 64 bits wide; the cast alone would turn 4294967297 into 1.
    if (arg < QX_INT32_MIN || arg > QX_INT32_MAX)
        out_of_range<int32>();
    QX_RETURN_INT32((int32) arg);
}

Datum int82(QX_FUNCTION_ARGS)
{
    int64 arg = ARG_INT64(0);
    // Without this test 40000 would come out as -25536.
    if (arg < QX_INT16_MIN || arg > QX_INT16_MAX)
        out_of_range<int16>();
    RETURN_INT16((int16) arg);
}

Datum i8tooid(QX_FUNCTION_ARGS)
{
    int64 arg = ARG_INT64(0);
    // The bound is unsigned, so 3000000000 passes here although int84 rejects it.
    if (arg < 0 || arg > (int64) UINT32_MAX)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("OID out of range")));
    QX_RETURN_OID((Oid) arg);
}

Datum oidtoi8(QX_FUNCTION_ARGS) { QX_RETURN_INT64((int64) QX_GETARG_OID(0)); }

// Inexact beyond 2^53: 9007199254740993 becomes 9007199254740992.
Datum i8tod(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8((float8) ARG_INT64(0)); }
// Inexact already beyond 2^24: 16777217 becomes 16777216.
Datum i8tof(QX_FUNCTION_ARGS) { return Float4GetDatum((float4) ARG_INT64(0)); }

namespace {

/* Rounded first (ties to even), then required to lie in -2^63 <= v < 2^63. */
int64 float8_to_int64(float8 num, const char *routine = __builtin_FUNCTION())
{
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    num = std::nearbyint(num);
    if (std::isnan(num) || num < -9223372036854775808.0 || num >= 9223372036854775808.0)
        out_of_range<int64>(routine);
    // The test above must come first, as converting NaN or an out-of-range double is undefined.
    // Its upper bound is exclusive because 2^63 - 1 has no exact double and would round up to
    // 2^63.
    return (int64) num;
}

} // namespace

// The default argument __builtin_FUNCTION() is evaluated at the call, so the error carries the
// name of this function, not of the helper.
Datum dtoi8(QX_FUNCTION_ARGS) { QX_RETURN_INT64(float8_to_int64(QX_GETARG_FLOAT8(0))); }
// Widening float4 to float8 is exact, so rounding happens only once, in the helper.
Datum ftoi8(QX_FUNCTION_ARGS) { QX_RETURN_INT64(float8_to_int64((float8) DatumGetFloat4(QX_GETARG_DATUM(0)))); }

/* ---- generate_series ---- */

Datum generate_series_step_int8(QX_FUNCTION_ARGS)
{
    return generate_series_step<int64>(fcinfo);
}

Datum generate_series_int8(QX_FUNCTION_ARGS)
{
    // Shares its template with generate_series_step_int8, so a change there affects both.
    return generate_series_step<int64>(fcinfo);
}
