/*
 * The float4 and float8 types: text and binary I/O, arithmetic under the
 * result check, the total order with NaN, casts between the widths,
 * rounding and width_bucket.
 */
#include "corvex.h"

#include "fmgr.h"
#include "port.h"
#include "libzq/zqformat.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/sortsupport.h"

#include <cctype>
#include <cfloat>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* ---- special values ---- */

float8 get_float8_infinity() { return HUGE_VAL; }
// Converting an infinity to float4 keeps it infinite, so both widths come from the one HUGE_VAL.
float4 get_float4_infinity() { return (float4) HUGE_VAL; }

// The value is built from a fixed bit pattern, so the sign and payload are the same on each call.
float8 get_float8_nan()
{
    /* The quiet NaN with bits 0x7FFFFFFFE0000000. */
    uint64 bits = UINT64CONST(0x7FFFFFFFE0000000);
    float8 f;
    // memcpy carries the bits over unchanged; a cast from the integer would convert its numeric
    // value instead.
    memcpy(&f, &bits, sizeof(f));
    return f;
}

float4 get_float4_nan()
{
    // Sign bit clear, exponent and mantissa bits all set, which is a quiet NaN in single
    // precision.
    uint32 bits = 0x7FFFFFFF;
    float4 f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Returns 1 or -1 for an infinity by its sign, and 0 for finite values and NaN. float_to_text
// switches on exactly these values.
int is_infinite(float8 val)
{
    if (!std::isinf(val))
        return 0;
    return val > 0 ? 1 : -1;
}

// The routine name is handed to ereport_as so that the error can name the SQL function at work
// instead of this shared helper.
void float_overflow_error(const char *routine)
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("value out of range: overflow")));
}

void float_underflow_error(const char *routine)
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("value out of range: underflow")));
}

/* ---- text and binary I/O ---- */

float8 float8in_internal(char *num, const char *type_name, const char *orig_string, const char *routine)
{
    // Only a truly empty string stops here. A string of blanks gets through, then fails below
    // because strtod consumes nothing and no special name matches. Messages quote orig_string
    // because num is moved forward.
    if (*num == '\0')
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type %s: \"%s\"", type_name, orig_string)));
    while (*num != '\0' && isspace((unsigned char) *num))
        num++;

    // strtod sets errno on a range error but does not clear it on success, so a leftover value
    // would make a good number look failed.
    errno = 0;
    char *endptr;
    float8 val = strtod(num, &endptr);

    // Entered when strtod consumed nothing or reported an error. The special names are tried
    // first, for libraries that do not parse them, and errno is judged only after that. So
    // "1e400", which comes back as HUGE_VAL, is refused, while a denormal such as "1e-310" is kept
    // even if ERANGE was set.
    if (endptr == num || errno != 0) {
        // Saved at once, since the calls below might change errno before it is tested.
        int save_errno = errno;
        // Just the first 3 characters are compared, in any letter case. What follows is left to
        // the trailing check, so "nan " is accepted and "NaNx" is refused there.
        if (qx_strncasecmp(num, "NaN", 3) == 0) {
            val = get_float8_nan();
            endptr = num + 3;
        } else if (qx_strncasecmp(num, "Infinity", 8) == 0) {
            val = get_float8_infinity();
            endptr = num + 8;
        } else if (qx_strncasecmp(num, "-Infinity", 9) == 0) {
            val = -get_float8_infinity();
            endptr = num + 9;
        } else if (save_errno == ERANGE) {
            /* A denormalised result is reported as a range error too: it stands. */
            if (val == 0.0 || val >= HUGE_VAL || val <= -HUGE_VAL)
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("\"%s\" is out of range for type %s", orig_string, type_name)));
        } else {
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for type %s: \"%s\"", type_name, orig_string)));
        }
    } else if (endptr[-1] == '\0') {
        // Steps back when the end pointer was left one past the terminator; otherwise the scan
        // below would read beyond the string. Something was consumed in this branch, so endptr[-1]
        // lies inside the string.
        endptr--;
    }

    // Trailing blanks are allowed but nothing else is: "1.5 " is read as 1.5, while "1.5x" is a
    // syntax error even though strtod accepted its start.
    while (*endptr != '\0' && isspace((unsigned char) *endptr))
        endptr++;
    if (*endptr != '\0')
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type %s: \"%s\"", type_name, orig_string)));
    return val;
}

Datum float8in(QX_FUNCTION_ARGS)
{
    char *num = QX_GETARG_CSTRING(0);
    // num goes in twice, once as the pointer to advance and once as the untouched text for
    // messages.
    QX_RETURN_FLOAT8(float8in_internal(num, "double precision", num));
}

Datum float4in(QX_FUNCTION_ARGS)
{
    char *num = QX_GETARG_CSTRING(0);
    float8 val = float8in_internal(num, "real", num);
    float4 result = (float4) val;
    // The text was parsed at double width, so the float4 range has to be checked after narrowing.
    // "1e300" turns infinite and "1e-60" turns zero although neither text says so, and both are
    // refused. An infinity or a zero passes only if the parsed value already was one.
    check_float_result(result, std::isinf(val), val == 0.0);
    return Float4GetDatum(result);
}

/* "%.*g" with the significant digits of the type plus extra_float_digits. */
static char *float_to_text(float8 val, int base_digits, int bufsize)
{
    // NaN and the infinities are spelled out because printf would write "nan" and "inf". These
    // spellings are the ones float8in_internal recognises.
    if (std::isnan(val))
        return pstrdup("NaN");
    switch (is_infinite(val)) {
        case 1:
            return pstrdup("Infinity");
        case -1:
            return pstrdup("-Infinity");
        default:
            break;
    }
    // For float8 the base is 15. With extra_float_digits at 0 the number 0.1 prints as 0.1; at 2
    // it has 17 digits and prints as 0.10000000000000001. A strongly negative setting is held at
    // one digit.
    int ndig = base_digits + extra_float_digits;
    if (ndig < 1)
        ndig = 1;
    char *buf = (char *) palloc((Size) bufsize);
    // bufsize must cover the digits plus sign, point, exponent and terminator, for float8 about
    // ndig + 8 bytes as in a negative number ending in e-308. A smaller buffer would make snprintf
    // cut the number short without an error.
    snprintf(buf, (size_t) bufsize, "%.*g", ndig, val);
    return buf;
}

Datum float4out(QX_FUNCTION_ARGS)
{
    float4 num = DatumGetFloat4(QX_GETARG_DATUM(0));
    // Widening to float8 is exact, so only the digit count, 6 plus the setting, tells this output
    // from that of float8.
    QX_RETURN_CSTRING(float_to_text(num, FLT_DIG, 65));
}

Datum float8out(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(float_to_text(QX_GETARG_FLOAT8(0), DBL_DIG, 129));
}

Datum float4recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    // No result check is made on received values: they are data read from the message, not the
    // outcome of arithmetic.
    return Float4GetDatum(zq_getmsgfloat4(buf));
}

Datum float8recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    QX_RETURN_FLOAT8(zq_getmsgfloat8(buf));
}

Datum float4send(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    // The buffer lives on the stack and must be started before a value is appended; zq_endtypsend
    // then yields the pointer to return.
    zq_begintypsend(&buf);
    zq_sendfloat4(&buf, DatumGetFloat4(QX_GETARG_DATUM(0)));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

Datum float8send(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendfloat8(&buf, QX_GETARG_FLOAT8(0));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

/* ---- arithmetic ---- */

template <typename T> static inline T float_pl(T a, T b, const char *routine = __builtin_FUNCTION())
{
    T r = a + b;
    // An infinite sum is accepted only if an operand was infinite; from finite operands it means
    // overflow. Zero is accepted from any operands, because a sum of unequal magnitudes does not
    // round to zero with gradual underflow. The default routine is evaluated at the call, so
    // errors name the function made by the macro, such as float4pl.
    check_float_result(r, std::isinf(a) || std::isinf(b), true, routine);
    return r;
}

template <typename T> static inline T float_mi(T a, T b, const char *routine = __builtin_FUNCTION())
{
    T r = a - b;
    check_float_result(r, std::isinf(a) || std::isinf(b), true, routine);
    return r;
}

template <typename T> static inline T float_mul(T a, T b, const char *routine = __builtin_FUNCTION())
{
    T r = a * b;
    // A zero product is genuine only if a factor is zero. 1e-200 * 1e-200 also gives zero, but by
    // underflow, and is refused.
    check_float_result(r, std::isinf(a) || std::isinf(b), a == 0 || b == 0, routine);
    return r;
}

template <typename T> static inline T float_div(T a, T b, const char *routine = __builtin_FUNCTION())
{
    // Tested before dividing, since IEEE division would quietly give an infinity or NaN. Negative
    // zero compares equal to 0 and is caught as well, and so is 0 / 0.
    if (b == 0)
        ereport_as(routine, ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
    T r = a / b;
    // With finite operands a zero quotient is right only for a zero dividend; 1e-200 / 1e200 is an
    // underflow.
    check_float_result(r, std::isinf(a) || std::isinf(b), a == 0, routine);
    return r;
}

// T is the type of the calculation, not of the arguments. Each argument is read with its own
// getter and converted to T before the operation runs, so a mixed pair is computed and checked at
// float8.
#define FLOAT_ARITH(name, op, get1, get2, T, ret)                      \
    Datum name(QX_FUNCTION_ARGS)                                       \
    {                                                                  \
        T a = (T) get1(QX_GETARG_DATUM(0));                            \
        T b = (T) get2(QX_GETARG_DATUM(1));                            \
        return ret(op<T>(a, b));                                       \
    }

// Defines the four operators for one pair of operand types. With suffix float48 the left operand
// is float4 and the right one float8, giving float48pl, float48mi, float48mul and float48div.
#define FLOAT_ARITH_ALL(suffix, T, get1, get2, ret)                     \
    FLOAT_ARITH(CppConcat(suffix, pl), float_pl, get1, get2, T, ret) \
    FLOAT_ARITH(CppConcat(suffix, mi), float_mi, get1, get2, T, ret) \
    FLOAT_ARITH(CppConcat(suffix, mul), float_mul, get1, get2, T, ret) \
    FLOAT_ARITH(CppConcat(suffix, div), float_div, get1, get2, T, ret)

// Only this first line calculates in single precision, so 1e30 * 1e30 overflows in float4mul but
// not in float8mul.
FLOAT_ARITH_ALL(float4, float4, DatumGetFloat4, DatumGetFloat4, Float4GetDatum)
FLOAT_ARITH_ALL(float8, float8, DatumGetFloat8, DatumGetFloat8, Float8GetDatum)
FLOAT_ARITH_ALL(float48, float8, DatumGetFloat4, DatumGetFloat8, Float8GetDatum)
FLOAT_ARITH_ALL(float84, float8, DatumGetFloat8, DatumGetFloat4, Float8GetDatum)

/* ---- comparison ---- */

int float8_cmp_internal(float8 a, float8 b)
{
    // NaN must be settled first because ordered comparisons with it are false. Without these tests
    // it would fall through to 0 and equal every number, and sorting would have no consistent
    // order. Here NaN equals NaN and is greater than everything else, Infinity included.
    if (std::isnan(a))
        return std::isnan(b) ? 0 : 1;
    if (std::isnan(b))
        return -1;
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    // Negative and positive zero end here and count as equal.
    return 0;
}

// Widening is exact and keeps NaN, so the order is the same at both widths.
int float4_cmp_internal(float4 a, float4 b) { return float8_cmp_internal(a, b); }

// The six operators and the three-way bt function share one cmpfn, so a predicate cannot disagree
// with the sort order. It also means that NaN = NaN is true in SQL, unlike the C++ operator.
#define FLOAT_CMP(prefix, get1, get2, cmpfn)                                                       \
    Datum CppConcat(prefix, eq)(QX_FUNCTION_ARGS)                                                  \
    {                                                                                              \
        QX_RETURN_BOOL(cmpfn(get1(QX_GETARG_DATUM(0)), get2(QX_GETARG_DATUM(1))) == 0);            \
    }                                                                                              \
    Datum CppConcat(prefix, ne)(QX_FUNCTION_ARGS)                                                  \
    {                                                                                              \
        QX_RETURN_BOOL(cmpfn(get1(QX_GETARG_DATUM(0)), get2(QX_GETARG_DATUM(1))) != 0);            \
    }                                                                                              \
    Datum CppConcat(prefix, lt)(QX_FUNCTION_ARGS)                                                  \
    {                                                                                              \
        QX_RETURN_BOOL(cmpfn(get1(QX_GETARG_DATUM(0)), get2(QX_GETARG_DATUM(1))) < 0);             \
    }                                                                                              \
    Datum CppConcat(prefix, le)(QX_FUNCTION_ARGS)                                                  \
    {                                                                                              \
        QX_RETURN_BOOL(cmpfn(get1(QX_GETARG_DATUM(0)), get2(QX_GETARG_DATUM(1))) <= 0);            \
    }                                                                                              \
    Datum CppConcat(prefix, gt)(QX_FUNCTION_ARGS)                                                  \
    {                                                                                              \
        QX_RETURN_BOOL(cmpfn(get1(QX_GETARG_DATUM(0)), get2(QX_GETARG_DATUM(1))) > 0);             \
    }                                                                                              \
    Datum CppConcat(prefix, ge)(QX_FUNCTION_ARGS)                                                  \
    {                                                                                              \
        QX_RETURN_BOOL(cmpfn(get1(QX_GETARG_DATUM(0)), get2(QX_GETARG_DATUM(1))) >= 0);            \
    }                                                                                              \
    Datum CppConcat(bt, prefix##cmp)(QX_FUNCTION_ARGS)                                                \
    {                                                                                              \
        QX_RETURN_INT32(cmpfn(get1(QX_GETARG_DATUM(0)), get2(QX_GETARG_DATUM(1))));                \
    }

// Mixed pairs are compared at float8. A float4 0.1 widens to about 0.10000000149, so it is not
// equal to the float8 0.1.
FLOAT_CMP(float4, DatumGetFloat4, DatumGetFloat4, float4_cmp_internal)
FLOAT_CMP(float8, DatumGetFloat8, DatumGetFloat8, float8_cmp_internal)
FLOAT_CMP(float48, DatumGetFloat4, DatumGetFloat8, float8_cmp_internal)
FLOAT_CMP(float84, DatumGetFloat8, DatumGetFloat4, float8_cmp_internal)

static int btfloat4fastcmp(Datum x, Datum y, SortSupport)
{
    // Gives the same answer as btfloat4cmp but takes the datums directly, without a function call
    // frame. The two must stay in step, or sorted data would not match the order the operators
    // expect.
    return float4_cmp_internal(DatumGetFloat4(x), DatumGetFloat4(y));
}

static int btfloat8fastcmp(Datum x, Datum y, SortSupport)
{
    return float8_cmp_internal(DatumGetFloat8(x), DatumGetFloat8(y));
}

// Installs the comparator in the caller's SortSupport and touches no other field.
Datum btfloat4sortsupport(QX_FUNCTION_ARGS)
{
    ((SortSupport) QX_GETARG_POINTER(0))->comparator = btfloat4fastcmp;
    QX_RETURN_VOID();
}

Datum btfloat8sortsupport(QX_FUNCTION_ARGS)
{
    ((SortSupport) QX_GETARG_POINTER(0))->comparator = btfloat8fastcmp;
    QX_RETURN_VOID();
}

/* ---- one-argument operators ---- */

Datum float4abs(QX_FUNCTION_ARGS) { return Float4GetDatum(fabsf(DatumGetFloat4(QX_GETARG_DATUM(0)))); }
// Absolute value and negation change only the sign, so they cannot leave the range and need no
// result check.
Datum float8abs(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(fabs(QX_GETARG_FLOAT8(0))); }
Datum float4um(QX_FUNCTION_ARGS) { return Float4GetDatum(-DatumGetFloat4(QX_GETARG_DATUM(0))); }
Datum float8um(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(-QX_GETARG_FLOAT8(0)); }
Datum float4up(QX_FUNCTION_ARGS) { return Float4GetDatum(DatumGetFloat4(QX_GETARG_DATUM(0))); }
Datum float8up(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(QX_GETARG_FLOAT8(0)); }

// Follows the total order, so NaN beats every number here and loses to every number in
// float4smaller. On a tie the second argument is returned.
Datum float4larger(QX_FUNCTION_ARGS)
{
    float4 a = DatumGetFloat4(QX_GETARG_DATUM(0)), b = DatumGetFloat4(QX_GETARG_DATUM(1));
    return Float4GetDatum(float4_cmp_internal(a, b) > 0 ? a : b);
}

Datum float4smaller(QX_FUNCTION_ARGS)
{
    float4 a = DatumGetFloat4(QX_GETARG_DATUM(0)), b = DatumGetFloat4(QX_GETARG_DATUM(1));
    return Float4GetDatum(float4_cmp_internal(a, b) < 0 ? a : b);
}

Datum float8larger(QX_FUNCTION_ARGS)
{
    float8 a = QX_GETARG_FLOAT8(0), b = QX_GETARG_FLOAT8(1);
    QX_RETURN_FLOAT8(float8_cmp_internal(a, b) > 0 ? a : b);
}

// NaN comes back only if both arguments are NaN.
Datum float8smaller(QX_FUNCTION_ARGS)
{
    float8 a = QX_GETARG_FLOAT8(0), b = QX_GETARG_FLOAT8(1);
    QX_RETURN_FLOAT8(float8_cmp_internal(a, b) < 0 ? a : b);
}

/* ---- casts and rounding ---- */

Datum ftod(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8((float8) DatumGetFloat4(QX_GETARG_DATUM(0))); }

Datum dtof(QX_FUNCTION_ARGS)
{
    float8 num = QX_GETARG_FLOAT8(0);
    float4 result = (float4) num;
    // 1e300 becomes infinite and 1e-60 becomes zero in float4; both are range errors, while a mere
    // loss of digits is accepted. ftod needs no such check because widening is exact.
    check_float_result(result, std::isinf(num), num == 0.0);
    return Float4GetDatum(result);
}

// rint follows the current rounding mode; in the default mode ties go to the even neighbour, so
// 2.5 gives 2 and 3.5 gives 4.
Datum dround(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(rint(QX_GETARG_FLOAT8(0))); }
Datum dceil(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(ceil(QX_GETARG_FLOAT8(0))); }
Datum dfloor(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(floor(QX_GETARG_FLOAT8(0))); }

Datum dtrunc(QX_FUNCTION_ARGS)
{
    float8 x = QX_GETARG_FLOAT8(0);
    // Rounds towards zero by taking the floor of the magnitude: -2.7 becomes -floor(2.7) = -2. NaN
    // fails the test and stays NaN through the second branch.
    QX_RETURN_FLOAT8(x >= 0 ? floor(x) : -floor(-x));
}

Datum dsign(QX_FUNCTION_ARGS)
{
    float8 x = QX_GETARG_FLOAT8(0);
    // NaN fails both comparisons and gives 0.
    QX_RETURN_FLOAT8(x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0));
}

static int32 bucket_count_plus_one(int32 count, const char *routine = __builtin_FUNCTION())
{
    // Signed overflow is undefined, so the limit is tested before adding. The helper is called
    // only for operands at or past bound2, so a count of INT32_MAX still works for the others.
    if (count == INT32_MAX)
        ereport_as(routine, ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    return count + 1;
}

// Buckets 1 to count split the range evenly, each including its edge on the bound1 side. Bucket 0
// lies before bound1, and count + 1 holds whatever is at or past bound2.
Datum width_bucket_float8(QX_FUNCTION_ARGS)
{
    float8 operand = QX_GETARG_FLOAT8(0);
    float8 bound1 = QX_GETARG_FLOAT8(1);
    float8 bound2 = QX_GETARG_FLOAT8(2);
    int32 count = QX_GETARG_INT32(3);

    if (count <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                        errmsg("count must be greater than zero")));
    // A NaN operand would fail both range tests and reach the cast to int32, which is undefined
    // for NaN.
    if (std::isnan(operand) || std::isnan(bound1) || std::isnan(bound2))
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                        errmsg("operand, lower bound, and upper bound cannot be NaN")));
    // An infinite bound leaves no finite width to divide by. An infinite operand is allowed, as
    // the comparisons alone place it in bucket 0 or count + 1.
    if (std::isinf(bound1) || std::isinf(bound2))
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                        errmsg("lower and upper bounds must be finite")));

    int32 result;
    // Rising bounds. With bounds 0 and 100, count 10 and operand 35, 10 * 35 / 100 + 1 = 4.5 is
    // cut to bucket 4.
    if (bound1 < bound2) {
        if (operand < bound1)
            result = 0;
        else if (operand >= bound2)
            result = bucket_count_plus_one(count);
        else
            result = (int32) (((float8) count * (operand - bound1) / (bound2 - bound1)) + 1);
    } else if (bound1 > bound2) {
        // Falling bounds mirror the case above, with comparisons and differences turned round so
        // the quotient stays positive. With bounds 100 and 0, count 10 and operand 35, 10 * 65 /
        // 100 + 1 = 7.5 gives bucket 7.
        if (operand > bound1)
            result = 0;
        else if (operand <= bound2)
            result = bucket_count_plus_one(count);
        else
            result = (int32) (((float8) count * (bound1 - operand) / (bound1 - bound2)) + 1);
    } else {
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                        errmsg("lower bound cannot equal upper bound")));
    }
    QX_RETURN_INT32(result);
}
