/*
 * Conversions between numeric and the integer and floating-point types,
 * width_bucket on numerics, and the transition and final functions of the
 * sum, average and variance aggregates computed in numeric arithmetic.
 */
#include "corvex.h"

#include "executor/nodeAgg.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>

/* ---- working-form conversions ---- */

void int8_to_numericvar(int64 val, NumericWorkVar *var)
{
    /* Five base-10000 digits hold the 20 decimal digits of any int64. */
    alloc_var(var, 5);
    uint64 uval;
    if (val < 0) {
        var->sign = NUMERIC_NEG;
        // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude 2^63
        // has no positive int64 counterpart.
        uval = 0 - (uint64) val;
    } else {
        var->sign = NUMERIC_POS;
        uval = (uint64) val;
    }
    var->dscale = 0;
    // Zero is stored without digits. The loop below would produce one digit 0 instead, and
    // cmp_var_common, for one, recognises zero by its digit count.
    if (val == 0) {
        var->ndigits = 0;
        var->weight = 0;
        return;
    }
    // Digits are produced from the lowest up, so they are written backwards from the end of the
    // buffer and digits is then moved to the first one used. 12345678 gives 5678, then 1234, so
    // ndigits is 2 and weight 1.
    NumericDigit *ptr = var->digits + 5;
    int ndigits = 0;
    do {
        ptr--;
        ndigits++;
        uint64 newuval = uval / NBASE;
        *ptr = (NumericDigit) (uval - newuval * NBASE);
        uval = newuval;
    } while (uval);
    var->digits = ptr;
    var->ndigits = ndigits;
    var->weight = ndigits - 1;
}

// Rounds var in place, so the caller loses any fraction. On overflow it returns false and leaves
// *result unset.
bool numericvar_to_int8(NumericWorkVar *var, int64 *result)
{
    round_var(var, 0);
    strip_var(var);
    int ndigits = var->ndigits;
    if (ndigits == 0) {
        *result = 0;
        return true;
    }
    Assert(var->weight >= 0 && ndigits <= var->weight + 1);

    /* The magnitude in unsigned arithmetic: at most 2^63 for a negative value. */
    bool neg = var->sign == NUMERIC_NEG;
    const uint64 limit = neg ? (uint64) 1 << 63 : (uint64) INT64_MAX;
    uint64 val = (uint64) var->digits[0];
    for (int i = 1; i <= var->weight; i++) {
        // Positions behind the stored digits count as zero: 20000 kept as the digit 2 at weight 1
        // still needs one multiplication by 10000.
        uint64 digit = i < ndigits ? (uint64) var->digits[i] : 0;
        // Tests before multiplying, so val * NBASE + digit cannot pass the limit or wrap around.
        if (val > (limit - digit) / NBASE)
            return false;
        val = val * NBASE + digit;
    }
    if (val > limit)
        return false;
    *result = neg ? (int64) (0 - val) : (int64) val;
    return true;
}

int32 numericvar_to_int4(NumericWorkVar *var)
{
    int64 val;
    // The order of the tests matters: val is set just when the conversion succeeds, and the
    // short-circuit keeps it from being read otherwise.
    if (!numericvar_to_int8(var, &val) || val < INT32_MIN || val > INT32_MAX)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    return (int32) val;
}

// Takes ownership of tmp and frees it. errno is not examined, so a value too large for a double
// comes back as infinity and one too small as zero or nearly so, where float8in is a separate,
// checked route.
static double text_to_double_no_overflow(char *tmp, const char *routine = __builtin_FUNCTION())
{
    char *endptr;
    double val = strtod(tmp, &endptr);
    if (*endptr != '\0')
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type double precision: \"%s\"", tmp)));
    pfree(tmp);
    return val;
}

double numeric_to_double_no_overflow(Numeric num)
{
    return text_to_double_no_overflow(DatumGetCString(DirectFunctionCall1(numeric_out, NumericGetDatum(num))));
}

double numericvar_to_double_no_overflow(NumericWorkVar *var)
{
    // Prints the variable at its own display scale, so the double is made from the same decimal
    // digits a user would see.
    return text_to_double_no_overflow(get_str_from_var(var, var->dscale));
}

/* ---- integer casts ---- */

static Datum int64_to_numeric(int64 val)
{
    NumericWorkVar result;
    init_var(&result);
    int8_to_numericvar(val, &result);
    Numeric res = make_result(&result);
    free_var(&result);
    return NumericGetDatum(res);
}

Datum int2_numeric(QX_FUNCTION_ARGS) { return int64_to_numeric(QX_GETARG_INT16(0)); }
Datum int4_numeric(QX_FUNCTION_ARGS) { return int64_to_numeric(QX_GETARG_INT32(0)); }
Datum int8_numeric(QX_FUNCTION_ARGS) { return int64_to_numeric(QX_GETARG_INT64(0)); }

/* The value rounded to an integer, refusing NaN with the type's name. */
static bool numeric_to_int64(Numeric num, const char *type_name, int64 *val, const char *routine = __builtin_FUNCTION())
{
    // Integers have no NaN, so it is refused before the digits are looked at. The routine argument
    // makes the error carry the name of the SQL function that called.
    if (NUMERIC_IS_NAN(num))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot convert NaN to %s", type_name)));
    NumericWorkVar x;
    init_var(&x);
    set_var_from_num(num, &x);
    bool ok = numericvar_to_int8(&x, val);
    free_var(&x);
    return ok;
}

Datum numeric_int2(QX_FUNCTION_ARGS)
{
    int64 val;
    // The range test applies to the rounded value: 32767.4 rounds to 32767 and passes, while
    // 32767.5 rounds to 32768 and is refused. val is read after a successful conversion and not
    // otherwise.
    if (!numeric_to_int64(QX_GETARG_NUMERIC(0), "smallint", &val) || val < INT16_MIN || val > INT16_MAX)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("smallint out of range")));
    return Int16GetDatum((int16) val);
}

Datum numeric_int4(QX_FUNCTION_ARGS)
{
    int64 val;
    if (!numeric_to_int64(QX_GETARG_NUMERIC(0), "integer", &val) || val < INT32_MIN || val > INT32_MAX)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    QX_RETURN_INT32((int32) val);
}

Datum numeric_int8(QX_FUNCTION_ARGS)
{
    int64 val;
    if (!numeric_to_int64(QX_GETARG_NUMERIC(0), "bigint", &val))
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("bigint out of range")));
    QX_RETURN_INT64(val);
}

/* ---- float casts ---- */

/* Through "%.*g" text, so that the decimal digits shown are the ones kept. */
static Datum double_to_numeric(float8 val, int digits)
{
    // NaN gets the numeric constant directly and does not go through the text form.
    if (std::isnan(val))
        QX_RETURN_NUMERIC(make_result(&const_nan));
    char buf[DBL_MAX_10_EXP + DBL_DIG + 16];
    snprintf(buf, sizeof(buf), "%.*g", digits, val);
    NumericWorkVar result;
    init_var(&result);
    set_var_from_str(buf, buf, &result);
    Numeric res = make_result(&result);
    free_var(&result);
    QX_RETURN_NUMERIC(res);
}

Datum float8_numeric(QX_FUNCTION_ARGS) { return double_to_numeric(QX_GETARG_FLOAT8(0), DBL_DIG); }
Datum float4_numeric(QX_FUNCTION_ARGS)
{
    // Widened to double but printed with FLT_DIG digits: the float 0.1 is about 0.100000001490116
    // as a double, and six digits bring it back to 0.1.
    return double_to_numeric((float8) DatumGetFloat4(QX_GETARG_DATUM(0)), FLT_DIG);
}

Datum numeric_float8(QX_FUNCTION_ARGS)
{
    Numeric num = QX_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        QX_RETURN_FLOAT8(get_float8_nan());
    // Goes through the text form and the float type's own input function, so the cast handles
    // rounding and out-of-range values just as that input does.
    char *tmp = DatumGetCString(DirectFunctionCall1(numeric_out, NumericGetDatum(num)));
    Datum result = DirectFunctionCall1(float8in, CStringGetDatum(tmp));
    pfree(tmp);
    return result;
}

Datum numeric_float4(QX_FUNCTION_ARGS)
{
    Numeric num = QX_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        return Float4GetDatum(get_float4_nan());
    char *tmp = DatumGetCString(DirectFunctionCall1(numeric_out, NumericGetDatum(num)));
    Datum result = DirectFunctionCall1(float4in, CStringGetDatum(tmp));
    pfree(tmp);
    return result;
}

/* ---- width_bucket ---- */

static void compute_bucket(Numeric operand, Numeric bound1, Numeric bound2, const NumericWorkVar *count_var,
                           NumericWorkVar *result_var)
{
    // Working copies, because the subtractions below overwrite them. The caller has made sure that
    // the operand lies inside the bounds and that the bounds differ, so the divisor cannot be
    // zero.
    NumericWorkVar bound1_var, bound2_var, operand_var;
    init_var(&bound1_var);
    init_var(&bound2_var);
    init_var(&operand_var);
    set_var_from_num(bound1, &bound1_var);
    set_var_from_num(bound2, &bound2_var);
    set_var_from_num(operand, &operand_var);

    if (cmp_var(&bound1_var, &bound2_var) < 0) {
        // The operand's distance from bound1 is divided by the width of the whole range. For
        // operand 5 in 0..10 with 4 buckets this is 0.5; times 4, plus 1, gives bucket 3.
        sub_var(&operand_var, &bound1_var, &operand_var);
        sub_var(&bound2_var, &bound1_var, &bound2_var);
        div_var(&operand_var, &bound2_var, result_var, select_div_scale(&operand_var, &bound2_var), true);
    } else {
        // Descending bounds swap the terms so that both differences stay positive. The operand
        // must be done first, since the next line overwrites bound1_var.
        sub_var(&bound1_var, &operand_var, &operand_var);
        sub_var(&bound1_var, &bound2_var, &bound1_var);
        div_var(&operand_var, &bound1_var, result_var, select_div_scale(&operand_var, &bound1_var), true);
    }
    // The scales are added, so the multiplication introduces no rounding of its own; the quotient
    // was already rounded by the division.
    mul_var(result_var, count_var, result_var, result_var->dscale + count_var->dscale);
    add_var(result_var, &const_one, result_var);
    floor_var(result_var, result_var);

    free_var(&bound1_var);
    free_var(&bound2_var);
    free_var(&operand_var);
}

Datum width_bucket_numeric(QX_FUNCTION_ARGS)
{
    Numeric operand = QX_GETARG_NUMERIC(0);
    Numeric bound1 = QX_GETARG_NUMERIC(1);
    Numeric bound2 = QX_GETARG_NUMERIC(2);
    int32 count = QX_GETARG_INT32(3);

    if (count <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                        errmsg("count must be greater than zero")));
    if (NUMERIC_IS_NAN(operand) || NUMERIC_IS_NAN(bound1) || NUMERIC_IS_NAN(bound2))
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                        errmsg("operand, lower bound, and upper bound cannot be NaN")));

    NumericWorkVar result_var, count_var;
    init_var(&result_var);
    init_var(&count_var);
    int8_to_numericvar(count, &count_var);

    // Negative for ascending bounds and positive for descending ones. Multiplying the later
    // comparisons by it lets one test serve both directions. Values before bound1 go to bucket 0,
    // and bound2 itself already belongs to bucket count + 1.
    int bounds_order = cmp_numerics(bound1, bound2);
    if (bounds_order == 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                        errmsg("lower bound cannot equal upper bound")));
    /* Descending buckets when bound1 > bound2: the tests mirror. */
    if (cmp_numerics(operand, bound1) * bounds_order > 0)
        set_var_from_var(&const_zero, &result_var);
    else if (cmp_numerics(operand, bound2) * bounds_order <= 0)
        add_var(&count_var, &const_one, &result_var);
    else
        compute_bucket(operand, bound1, bound2, &count_var, &result_var);
    // count + 1 was formed in numeric arithmetic, so with the largest int32 count it is caught
    // here as out of range instead of wrapping.
    int32 result = numericvar_to_int4(&result_var);
    free_var(&result_var);
    free_var(&count_var);
    QX_RETURN_INT32(result);
}

/* ---- numeric aggregates ---- */

static Datum *numeric_state(Datum state, int n, const char *routine = __builtin_FUNCTION())
{
    // The state is an array passed between calls. Its elements are unpacked into a list that the
    // callers overwrite slot by slot, and numeric_state_result packs them into a new array.
    ArrayType *transarray = (ArrayType *) qx_detoast_datum((varlena *) DatumGetPointer(state));
    Datum *elems;
    int nelems;
    deconstruct_array(transarray, NUMERICOID, -1, false, 'i', &elems, nullptr, &nelems);
    if (nelems != n)
        ereport_as(
            routine, ERROR,
            (errcode(malformed_state_errcode(transarray, NUMERICOID)), errmsg("expected %d-element numeric array", n)));
    return elems;
}

static Datum numeric_state_result(Datum *elems, int n)
{
    return PointerGetDatum(construct_array(elems, n, NUMERICOID, -1, false, 'i'));
}

static Datum do_numeric_accum(Datum state, Datum newval)
{
    Datum *e = numeric_state(state, 3);
    // The slots are the row count, the sum and the sum of squares, in the order
    // numeric_stddev_internal reads them. The two-slot form used for averages leaves out the
    // squares.
    e[0] = DirectFunctionCall1(numeric_inc, e[0]);
    e[1] = DirectFunctionCall2(numeric_add, e[1], newval);
    e[2] = DirectFunctionCall2(numeric_add, e[2], DirectFunctionCall2(numeric_mul, newval, newval));
    return numeric_state_result(e, 3);
}

static Datum do_numeric_avg_accum(Datum state, Datum newval)
{
    Datum *e = numeric_state(state, 2);
    e[0] = DirectFunctionCall1(numeric_inc, e[0]);
    e[1] = DirectFunctionCall2(numeric_add, e[1], newval);
    return numeric_state_result(e, 2);
}

Datum numeric_accum(QX_FUNCTION_ARGS) { return do_numeric_accum(QX_GETARG_DATUM(0), QX_GETARG_DATUM(1)); }

Datum int2_accum(QX_FUNCTION_ARGS)
{
    // Integer input is converted to numeric first, so neither the sum nor the square of a large
    // value can overflow an integer type.
    return do_numeric_accum(QX_GETARG_DATUM(0), DirectFunctionCall1(int2_numeric, QX_GETARG_DATUM(1)));
}

Datum int4_accum(QX_FUNCTION_ARGS)
{
    return do_numeric_accum(QX_GETARG_DATUM(0), DirectFunctionCall1(int4_numeric, QX_GETARG_DATUM(1)));
}

Datum int8_accum(QX_FUNCTION_ARGS)
{
    return do_numeric_accum(QX_GETARG_DATUM(0), DirectFunctionCall1(int8_numeric, QX_GETARG_DATUM(1)));
}

Datum numeric_avg_accum(QX_FUNCTION_ARGS)
{
    return do_numeric_avg_accum(QX_GETARG_DATUM(0), QX_GETARG_DATUM(1));
}

Datum int8_avg_accum(QX_FUNCTION_ARGS)
{
    return do_numeric_avg_accum(QX_GETARG_DATUM(0), DirectFunctionCall1(int8_numeric, QX_GETARG_DATUM(1)));
}

Datum numeric_avg(QX_FUNCTION_ARGS)
{
    Datum *e = numeric_state(QX_GETARG_DATUM(0), 2);
    /* N = 0: an empty group. */
    if (NUMERIC_NDIGITS(DatumGetNumeric(e[0])) == 0)
        QX_RETURN_NULL();
    return DirectFunctionCall2(numeric_div, e[1], e[0]);
}

/* (N * sumX2 - sumX^2) / (N * (N - 1)) or / N^2; the root for the deviations. */
static Numeric numeric_stddev_internal(Datum state, bool variance, bool sample, bool *is_null)
{
    Datum *e = numeric_state(state, 3);
    Numeric N = DatumGetNumeric(e[0]);
    Numeric sumX = DatumGetNumeric(e[1]);
    Numeric sumX2 = DatumGetNumeric(e[2]);
    *is_null = false;
    if (NUMERIC_IS_NAN(N) || NUMERIC_IS_NAN(sumX) || NUMERIC_IS_NAN(sumX2))
        return make_result(&const_nan);

    NumericWorkVar vN, vsumX, vsumX2, vNminus1;
    init_var(&vN);
    init_var(&vsumX);
    init_var(&vsumX2);
    init_var(&vNminus1);
    set_var_from_num(N, &vN);
    // A sample needs at least two rows because its divisor is N * (N - 1), and a population at
    // least one. With fewer the result is NULL, and the other variables hold nothing to free yet.
    if (cmp_var(&vN, sample ? &const_one : &const_zero) <= 0) {
        free_var(&vN);
        *is_null = true;
        return nullptr;
    }
    set_var_from_num(sumX, &vsumX);
    set_var_from_num(sumX2, &vsumX2);
    sub_var(&vN, &const_one, &vNminus1);

    // Squares have twice the places of their inputs, and sumX shows as many places as the widest
    // of them, so this scale keeps both products exact. It is read before vsumX is overwritten by
    // its own square.
    int rscale = vsumX.dscale * 2;
    mul_var(&vsumX, &vsumX, &vsumX, rscale);
    mul_var(&vN, &vsumX2, &vsumX2, rscale);
    // vsumX2 now holds the numerator. For 2, 4 and 6 it is 3 * 56 - 144 = 24, giving a sample
    // variance of 24 / 6 = 4 and a population variance of 24 / 9.
    sub_var(&vsumX2, &vsumX, &vsumX2);

    Numeric res;
    if (cmp_var(&vsumX2, &const_zero) <= 0) {
        /* Rounding can leave a tiny negative numerator for identical inputs. */
        res = make_result(&const_zero);
    } else {
        // vNminus1 is reused for the whole divisor. Row counts are whole numbers, so scale 0 loses
        // nothing.
        if (sample)
            mul_var(&vN, &vNminus1, &vNminus1, 0);
        else
            mul_var(&vN, &vN, &vNminus1, 0);
        rscale = select_div_scale(&vsumX2, &vNminus1);
        div_var(&vsumX2, &vNminus1, &vsumX, rscale, true);
        if (!variance)
            sqrt_var(&vsumX, &vsumX, rscale);
        res = make_result(&vsumX);
    }
    free_var(&vN);
    free_var(&vsumX);
    free_var(&vsumX2);
    free_var(&vNminus1);
    return res;
}

static Datum stddev_final(FunctionCallFrame *fcinfo, bool variance, bool sample)
{
    bool is_null;
    Numeric res = numeric_stddev_internal(QX_GETARG_DATUM(0), variance, sample, &is_null);
    // Tested before res is used, since res is a null pointer in that case.
    if (is_null)
        QX_RETURN_NULL();
    QX_RETURN_NUMERIC(res);
}

Datum numeric_var_samp(QX_FUNCTION_ARGS) { return stddev_final(fcinfo, true, true); }
Datum numeric_var_pop(QX_FUNCTION_ARGS) { return stddev_final(fcinfo, true, false); }
Datum numeric_stddev_samp(QX_FUNCTION_ARGS) { return stddev_final(fcinfo, false, true); }
Datum numeric_stddev_pop(QX_FUNCTION_ARGS) { return stddev_final(fcinfo, false, false); }

/* ---- integer sums and averages ---- */

/* state + value in int64, wrapping like the machine (no overflow check). */
static inline int64 wrapping_add(int64 a, int64 b) { return (int64) ((uint64) a + (uint64) b); }

static Datum small_int_sum(FunctionCallFrame *fcinfo, int64 newval)
{
    // A NULL state means that no value has been seen yet, so the first one becomes the sum. If
    // every input is NULL the state stays NULL, and so does the result.
    if (QX_ARGISNULL(0)) {
        if (QX_ARGISNULL(1))
            QX_RETURN_NULL();
        QX_RETURN_INT64(newval);
    }
    int64 oldsum = QX_GETARG_INT64(0);
    if (QX_ARGISNULL(1))
        QX_RETURN_INT64(oldsum);
    QX_RETURN_INT64(wrapping_add(oldsum, newval));
}

Datum int2_sum(QX_FUNCTION_ARGS)
{
    // The 0 is a filler that small_int_sum does not use, because it checks the argument for NULL
    // itself. It keeps the argument from being fetched when there is none.
    return small_int_sum(fcinfo, QX_ARGISNULL(1) ? 0 : (int64) QX_GETARG_INT16(1));
}

Datum int4_sum(QX_FUNCTION_ARGS)
{
    return small_int_sum(fcinfo, QX_ARGISNULL(1) ? 0 : (int64) QX_GETARG_INT32(1));
}

Datum int8_sum(QX_FUNCTION_ARGS)
{
    // Here the state is numeric, not int64, so a sum of many large bigints grows instead of
    // wrapping. NULL handling matches small_int_sum: the first value starts the sum and later
    // NULLs leave it unchanged.
    if (QX_ARGISNULL(0)) {
        if (QX_ARGISNULL(1))
            QX_RETURN_NULL();
        return DirectFunctionCall1(int8_numeric, QX_GETARG_DATUM(1));
    }
    if (QX_ARGISNULL(1))
        return QX_GETARG_DATUM(0);
    return DirectFunctionCall2(numeric_add, QX_GETARG_DATUM(0),
                               DirectFunctionCall1(int8_numeric, QX_GETARG_DATUM(1)));
}

/* The [count, sum] pair of an int8[2] state, after checking its shape. */
static int64 *int8_avg_state(ArrayType *transarray, const char *routine = __builtin_FUNCTION())
{
    /* A one-dimensional header of 24 bytes and the two int8 values. */
    const uint32 state_size = MAXALIGN(sizeof(ArrayType) + 2 * sizeof(int)) + 2 * sizeof(int64);
    // With no null bitmap and exactly this size, 24 + 16 = 40 bytes, the two values must sit right
    // behind the header and can be reached by pointer without unpacking the array.
    if (ARR_HASNULL(transarray) || VARSIZE(transarray) != state_size)
        ereport_as(routine, ERROR,
                   (errcode(malformed_state_errcode(transarray, INT8OID)), errmsg("expected 2-element int8 array")));
    // Points into the array itself, so what int_avg_accum writes through it changes the state
    // directly.
    return (int64 *) ARR_DATA_PTR(transarray);
}

// Keeps the count and sum as plain int64 values and updates them in place, avoiding a new array
// for each row. The routine name is passed on so that a malformed state is reported under the SQL
// function's name.
static Datum int_avg_accum(FunctionCallFrame *fcinfo, int64 newval, const char *routine = __builtin_FUNCTION())
{
    /* Inside an aggregate the state is ours to change; otherwise change a copy. */
    varlena *state = (varlena *) QX_GETARG_POINTER(0);
    ArrayType *transarray = AggCheckCallContext(fcinfo, nullptr) ? (ArrayType *) qx_detoast_datum(state)
                                                                 : (ArrayType *) qx_detoast_datum_copy(state);
    int64 *transdata = int8_avg_state(transarray, routine);
    transdata[0] = wrapping_add(transdata[0], 1);
    transdata[1] = wrapping_add(transdata[1], newval);
    QX_RETURN_POINTER(transarray);
}

Datum int2_avg_accum(QX_FUNCTION_ARGS) { return int_avg_accum(fcinfo, QX_GETARG_INT16(1)); }
Datum int4_avg_accum(QX_FUNCTION_ARGS) { return int_avg_accum(fcinfo, QX_GETARG_INT32(1)); }

// Finishes the states built by int2_avg_accum and int4_avg_accum. Count and sum become numeric
// before the division, so the average keeps its fraction: sum 7 and count 2 give 3.5. A count of
// zero returns NULL and never reaches the division.
Datum int8_avg(QX_FUNCTION_ARGS)
{
    ArrayType *transarray = (ArrayType *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0));
    int64 *transdata = int8_avg_state(transarray);
    if (transdata[0] == 0)
        QX_RETURN_NULL();
    Datum countd = DirectFunctionCall1(int8_numeric, Int64GetDatum(transdata[0]));
    Datum sumd = DirectFunctionCall1(int8_numeric, Int64GetDatum(transdata[1]));
    return DirectFunctionCall2(numeric_div, sumd, countd);
}
