/*
 * smallint and integer: text and binary forms, arithmetic that never wraps,
 * comparisons within and across the two widths, bitwise operators, casts,
 * int2vector and generate_series over integer.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"
#include "utils/int.h"
#include "utils/int_ops.h"
#include "utils/lsyscache.h"
#include "utils/numutils.h"
#include "varatt.h"

#include <cctype>
#include <cmath>

using namespace int_ops;

#define ARG_INT16(n) QX_GETARG_INT16(n)
#define ARG_INT32(n) QX_GETARG_INT32(n)
#define RETURN_INT16(x) return Int16GetDatum(x)

/* ---- text and binary forms ---- */

Datum int2in(QX_FUNCTION_ARGS)
{
    RETURN_INT16((int16) qx_atoi(QX_GETARG_CSTRING(0), sizeof(int16), '\0'));
}

Datum int2out(QX_FUNCTION_ARGS)
{
    char *result = (char *) palloc(7); /* sign, 5 digits, NUL */
    qx_itoa(ARG_INT16(0), result);
    QX_RETURN_CSTRING(result);
}

Datum int2recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    RETURN_INT16((int16) zq_getmsgint(buf, sizeof(int16)));
}

Datum int2send(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, ARG_INT16(0), sizeof(int16));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

Datum int4in(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(qx_atoi(QX_GETARG_CSTRING(0), sizeof(int32), '\0'));
}

Datum int4out(QX_FUNCTION_ARGS)
{
    char *result = (char *) palloc(12); /* sign, 10 digits, NUL */
    qx_ltoa(ARG_INT32(0), result);
    QX_RETURN_CSTRING(result);
}

Datum int4recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    QX_RETURN_INT32((int32) zq_getmsgint(buf, sizeof(int32)));
}

Datum int4send(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, ARG_INT32(0), sizeof(int32));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

/* ---- int2vector ---- */

namespace {

constexpr Size int2vector_size(int n)
{
    return offsetof(int2vector, values) + (Size) n * sizeof(int16);
}

void int2vector_set_header(int2vector *v, int n)
{
    SET_VARSIZE(v, (uint32) int2vector_size(n));
    v->ndim = 1;
    v->dataoffset = 0;
    v->elemtype = INT2OID;
    v->dim1 = n;
    v->lbound1 = 0;
}

[[noreturn]] void int2vector_too_many(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("int2vector has too many elements")));
    __builtin_unreachable();
}

} // namespace

int2vector *buildint2vector(const int16 *int2s, int n)
{
    int2vector *result = (int2vector *) palloc0(int2vector_size(n));
    if (n > 0 && int2s != nullptr)
        memcpy(result->values, int2s, (Size) n * sizeof(int16));
    int2vector_set_header(result, n);
    return result;
}

Datum int2vectorin(QX_FUNCTION_ARGS)
{
    const char *intString = QX_GETARG_CSTRING(0);
    int2vector *result = (int2vector *) palloc0(int2vector_size(INT2VECTOR_MAX_ELEMENTS));
    int n;

    for (n = 0; *intString != '\0' && n < INT2VECTOR_MAX_ELEMENTS; n++) {
        while (*intString != '\0' && isspace((unsigned char) *intString))
            intString++;
        if (*intString == '\0')
            break;
        result->values[n] = (int16) qx_atoi(intString, sizeof(int16), ' ');
        while (*intString != '\0' && !isspace((unsigned char) *intString))
            intString++;
    }
    while (*intString != '\0' && isspace((unsigned char) *intString))
        intString++;
    if (*intString != '\0')
        int2vector_too_many();

    int2vector_set_header(result, n);
    QX_RETURN_POINTER(result);
}

Datum int2vectorout(QX_FUNCTION_ARGS)
{
    const int2vector *v = (const int2vector *) QX_GETARG_POINTER(0);
    int n = v->dim1;
    char *result = (char *) palloc((Size) n * 7 + 1);
    char *rp = result;

    for (int i = 0; i < n; i++) {
        if (i > 0)
            *rp++ = ' ';
        qx_itoa(v->values[i], rp);
        while (*++rp != '\0')
            ;
    }
    *rp = '\0';
    QX_RETURN_CSTRING(result);
}

Datum int2vectorrecv(QX_FUNCTION_ARGS)
{
    /* The caller's resolved function goes along, so array_recv keeps its cache in the caller's slot. */
    FunctionCallFrame locfcinfo;
    InitFunctionCallFrame(locfcinfo, fcinfo->function, 3, InvalidOid, nullptr, nullptr);
    locfcinfo.args[0] = QX_GETARG_DATUM(0);
    locfcinfo.args[1] = ObjectIdGetDatum(INT2OID);
    locfcinfo.args[2] = Int32GetDatum(-1);
    locfcinfo.arg_nulls[0] = locfcinfo.arg_nulls[1] = locfcinfo.arg_nulls[2] = false;

    int2vector *result = (int2vector *) DatumGetPointer(array_recv(&locfcinfo));
    Assert(!locfcinfo.is_null);

    if (result->ndim != 1 || result->dataoffset != 0 || result->elemtype != INT2OID || result->lbound1 != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("invalid int2vector data")));
    if (result->dim1 > INT2VECTOR_MAX_ELEMENTS)
        int2vector_too_many();
    QX_RETURN_POINTER(result);
}

Datum int2vectorsend(QX_FUNCTION_ARGS)
{
    return array_send(fcinfo);
}

Datum int2vectoreq(QX_FUNCTION_ARGS)
{
    const int2vector *a = (const int2vector *) QX_GETARG_POINTER(0);
    const int2vector *b = (const int2vector *) QX_GETARG_POINTER(1);

    if (a->dim1 != b->dim1)
        QX_RETURN_BOOL(false);
    QX_RETURN_BOOL(memcmp(a->values, b->values, (Size) a->dim1 * sizeof(int16)) == 0);
}

/* ---- casts ---- */

Datum i2toi4(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32((int32) ARG_INT16(0));
}

Datum i4toi2(QX_FUNCTION_ARGS)
{
    int32 arg = ARG_INT32(0);
    if (arg < QX_INT16_MIN || arg > QX_INT16_MAX)
        out_of_range<int16>();
    RETURN_INT16((int16) arg);
}

Datum int4_bool(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(ARG_INT32(0) != 0);
}

Datum bool_int4(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(QX_GETARG_BOOL(0) ? 1 : 0);
}

Datum i2tod(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8((float8) ARG_INT16(0));
}

Datum i4tod(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8((float8) ARG_INT32(0));
}

Datum i2tof(QX_FUNCTION_ARGS)
{
    return Float4GetDatum((float4) ARG_INT16(0));
}

Datum i4tof(QX_FUNCTION_ARGS)
{
    return Float4GetDatum((float4) ARG_INT32(0));
}

namespace {

/*
 * A float to smallint or integer: NaN and values beyond the bounds (tested
 * before rounding) are out of range; then rounded to nearest, ties to even.
 */
template <typename R> R float_to_narrow_int(float8 num, const char *routine = __builtin_FUNCTION())
{
    if (std::isnan(num) || num < (float8) std::numeric_limits<R>::min() ||
        num > (float8) std::numeric_limits<R>::max())
        out_of_range<R>(routine);
    return (R) std::nearbyint(num);
}

} // namespace

Datum dtoi2(QX_FUNCTION_ARGS)
{
    RETURN_INT16(float_to_narrow_int<int16>(QX_GETARG_FLOAT8(0)));
}

Datum dtoi4(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(float_to_narrow_int<int32>(QX_GETARG_FLOAT8(0)));
}

Datum ftoi2(QX_FUNCTION_ARGS)
{
    RETURN_INT16(float_to_narrow_int<int16>((float8) DatumGetFloat4(QX_GETARG_DATUM(0))));
}

/* Widened to double first, so the float just above the largest integer is refused. */
Datum ftoi4(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(float_to_narrow_int<int32>((float8) DatumGetFloat4(QX_GETARG_DATUM(0))));
}

/* ---- comparisons: the narrower operand widened exactly ---- */

#define INT_COMPARISONS(prefix, geta, getb)                                                    \
    Datum prefix##eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(geta(0) == getb(1)); }                 \
    Datum prefix##ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(geta(0) != getb(1)); }                 \
    Datum prefix##lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(geta(0) < getb(1)); }                  \
    Datum prefix##le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(geta(0) <= getb(1)); }                 \
    Datum prefix##gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(geta(0) > getb(1)); }                  \
    Datum prefix##ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(geta(0) >= getb(1)); }

INT_COMPARISONS(int2, ARG_INT16, ARG_INT16)
INT_COMPARISONS(int4, ARG_INT32, ARG_INT32)
INT_COMPARISONS(int24, ARG_INT16, ARG_INT32)
INT_COMPARISONS(int42, ARG_INT32, ARG_INT16)

/* ---- arithmetic (the result type is the wider operand's) ---- */

#define INT_ARITH(name, op, R, geta, getb, ret)                                                \
    Datum name(QX_FUNCTION_ARGS) { ret(op<R>((R) geta(0), (R) getb(1))); }

INT_ARITH(int2pl, add, int16, ARG_INT16, ARG_INT16, RETURN_INT16)
INT_ARITH(int2mi, sub, int16, ARG_INT16, ARG_INT16, RETURN_INT16)
INT_ARITH(int2mul, mul, int16, ARG_INT16, ARG_INT16, RETURN_INT16)
INT_ARITH(int2div, div, int16, ARG_INT16, ARG_INT16, RETURN_INT16)
INT_ARITH(int2mod, mod, int16, ARG_INT16, ARG_INT16, RETURN_INT16)
INT_ARITH(int4pl, add, int32, ARG_INT32, ARG_INT32, QX_RETURN_INT32)
INT_ARITH(int4mi, sub, int32, ARG_INT32, ARG_INT32, QX_RETURN_INT32)
INT_ARITH(int4mul, mul, int32, ARG_INT32, ARG_INT32, QX_RETURN_INT32)
INT_ARITH(int4div, div, int32, ARG_INT32, ARG_INT32, QX_RETURN_INT32)
INT_ARITH(int4mod, mod, int32, ARG_INT32, ARG_INT32, QX_RETURN_INT32)
INT_ARITH(int24pl, add, int32, ARG_INT16, ARG_INT32, QX_RETURN_INT32)
INT_ARITH(int24mi, sub, int32, ARG_INT16, ARG_INT32, QX_RETURN_INT32)
INT_ARITH(int24mul, mul, int32, ARG_INT16, ARG_INT32, QX_RETURN_INT32)
INT_ARITH(int24div, div, int32, ARG_INT16, ARG_INT32, QX_RETURN_INT32)
INT_ARITH(int42pl, add, int32, ARG_INT32, ARG_INT16, QX_RETURN_INT32)
INT_ARITH(int42mi, sub, int32, ARG_INT32, ARG_INT16, QX_RETURN_INT32)
INT_ARITH(int42mul, mul, int32, ARG_INT32, ARG_INT16, QX_RETURN_INT32)
INT_ARITH(int42div, div, int32, ARG_INT32, ARG_INT16, QX_RETURN_INT32)

Datum int2um(QX_FUNCTION_ARGS) { RETURN_INT16(negate<int16>(ARG_INT16(0))); }
Datum int2up(QX_FUNCTION_ARGS) { RETURN_INT16(ARG_INT16(0)); }
Datum int2abs(QX_FUNCTION_ARGS) { RETURN_INT16(int_ops::abs<int16>(ARG_INT16(0))); }
Datum int4um(QX_FUNCTION_ARGS) { QX_RETURN_INT32(negate<int32>(ARG_INT32(0))); }
Datum int4up(QX_FUNCTION_ARGS) { QX_RETURN_INT32(ARG_INT32(0)); }
Datum int4abs(QX_FUNCTION_ARGS) { QX_RETURN_INT32(int_ops::abs<int32>(ARG_INT32(0))); }
Datum int4inc(QX_FUNCTION_ARGS) { QX_RETURN_INT32(add<int32>(ARG_INT32(0), 1)); }

Datum int2larger(QX_FUNCTION_ARGS) { RETURN_INT16(ARG_INT16(0) > ARG_INT16(1) ? ARG_INT16(0) : ARG_INT16(1)); }
Datum int2smaller(QX_FUNCTION_ARGS) { RETURN_INT16(ARG_INT16(0) < ARG_INT16(1) ? ARG_INT16(0) : ARG_INT16(1)); }
Datum int4larger(QX_FUNCTION_ARGS) { QX_RETURN_INT32(ARG_INT32(0) > ARG_INT32(1) ? ARG_INT32(0) : ARG_INT32(1)); }
Datum int4smaller(QX_FUNCTION_ARGS) { QX_RETURN_INT32(ARG_INT32(0) < ARG_INT32(1) ? ARG_INT32(0) : ARG_INT32(1)); }

/* ---- bitwise: no overflow is reported; shift counts modulo 32 ---- */

Datum int2and(QX_FUNCTION_ARGS) { RETURN_INT16((int16) (ARG_INT16(0) & ARG_INT16(1))); }
Datum int2or(QX_FUNCTION_ARGS) { RETURN_INT16((int16) (ARG_INT16(0) | ARG_INT16(1))); }
Datum int2xor(QX_FUNCTION_ARGS) { RETURN_INT16((int16) (ARG_INT16(0) ^ ARG_INT16(1))); }
Datum int2not(QX_FUNCTION_ARGS) { RETURN_INT16((int16) ~ARG_INT16(0)); }
/* smallint shifts work on the value sign-extended to 32 bits and keep the low 16. */
Datum int2shl(QX_FUNCTION_ARGS) { RETURN_INT16((int16) ((int32) ARG_INT16(0) << (ARG_INT32(1) & 31))); }
Datum int2shr(QX_FUNCTION_ARGS) { RETURN_INT16((int16) ((int32) ARG_INT16(0) >> (ARG_INT32(1) & 31))); }
Datum int4and(QX_FUNCTION_ARGS) { QX_RETURN_INT32(ARG_INT32(0) & ARG_INT32(1)); }
Datum int4or(QX_FUNCTION_ARGS) { QX_RETURN_INT32(ARG_INT32(0) | ARG_INT32(1)); }
Datum int4xor(QX_FUNCTION_ARGS) { QX_RETURN_INT32(ARG_INT32(0) ^ ARG_INT32(1)); }
Datum int4not(QX_FUNCTION_ARGS) { QX_RETURN_INT32(~ARG_INT32(0)); }
Datum int4shl(QX_FUNCTION_ARGS) { QX_RETURN_INT32(ARG_INT32(0) << (ARG_INT32(1) & 31)); }
Datum int4shr(QX_FUNCTION_ARGS) { QX_RETURN_INT32(ARG_INT32(0) >> (ARG_INT32(1) & 31)); }

/* ---- generate_series ---- */

Datum generate_series_step_int4(QX_FUNCTION_ARGS)
{
    return generate_series_step<int32>(fcinfo);
}

Datum generate_series_int4(QX_FUNCTION_ARGS)
{
    return generate_series_step<int32>(fcinfo);
}
