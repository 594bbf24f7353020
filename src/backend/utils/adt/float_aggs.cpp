/*
 * Transition and final functions of the statistical aggregates over float4
 * and float8: average, variances, standard deviations, covariance,
 * correlation and least-squares regression, on running sums kept in a
 * float8 array of 3 or 6 elements.
 */
#include "corvex.h"

#include "executor/nodeAgg.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"

#include <cmath>

/* The n sums of a transition state, after checking its shape. */
static float8 *check_float8_array(ArrayType *transarray, const char *caller, int n)
{
    // The dimension count is tested first, so the first dimension is read only when there is one.
    // Callers index the result as a plain C array, which holds only for exactly n float8 elements
    // with no nulls among them.
    if (ARR_NDIM(transarray) != 1 || ARR_DIMS(transarray)[0] != n || ARR_HASNULL(transarray) ||
        ARR_ELEMTYPE(transarray) != FLOAT8OID)
        ereport(ERROR, (errcode(malformed_state_errcode(transarray, FLOAT8OID)),
                        errmsg("%s: expected %d-element float8 array", caller, n)));
    // Points into the array itself, so writing through it changes the state; return_state depends
    // on that.
    return (float8 *) ARR_DATA_PTR(transarray);
}

// Hands back both the array and a pointer to its sums, because return_state needs the array to
// return and the sums to overwrite. The finals use only the sums.
static float8 *state_sums(FunctionCallFrame *fcinfo, const char *caller, int n, ArrayType **array)
{
    *array = (ArrayType *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0));
    return check_float8_array(*array, caller, n);
}

/*
 * Inside an aggregate the state is changed in place; otherwise the argument
 * stays untouched and a new array is returned.
 */
static Datum return_state(FunctionCallFrame *fcinfo, ArrayType *array, float8 *sums, const float8 *values,
                          int n)
{
    // Updating in place saves an allocation for each input row. It is allowed only when called as
    // an aggregate, where the state belongs to the running aggregation; in a plain SQL call the
    // argument may be somebody else's value.
    if (AggCheckCallContext(fcinfo, nullptr)) {
        for (int i = 0; i < n; i++)
            sums[i] = values[i];
        QX_RETURN_POINTER(array);
    }
    // Six slots fit the larger of the two state shapes, so n must not exceed 6.
    Datum elems[6];
    for (int i = 0; i < n; i++)
        elems[i] = Float8GetDatum(values[i]);
    QX_RETURN_POINTER(construct_array(elems, n, FLOAT8OID, sizeof(float8), true, 'd'));
}

/* sum + addend under the result check. */
static inline float8 checked_sum(float8 sum, float8 addend, bool inf_input)
{
    float8 r = sum + addend;
    // Infinity is accepted if the running sum or the new input was already infinite. An addend
    // that overflowed from a finite input, such as x * x for x = 1e200, is still an error because
    // inf_input describes x, not its square.
    check_float_result(r, std::isinf(sum) || inf_input, true);
    return r;
}

// The state is {n, sum of x, sum of x squared}. The new values are gathered in v and checked
// before return_state writes any of them, so an error leaves the old state whole. Starting from
// {0, 0, 0}, the inputs 1, 2, 3 lead to {3, 6, 14}.
static Datum accum_one(FunctionCallFrame *fcinfo, const char *caller, float8 x)
{
    ArrayType *array;
    float8 *sums = state_sums(fcinfo, caller, 3, &array);
    float8 v[3];
    v[0] = sums[0] + 1.0;
    v[1] = checked_sum(sums[1], x, std::isinf(x));
    v[2] = checked_sum(sums[2], x * x, std::isinf(x));
    return return_state(fcinfo, array, sums, v, 3);
}

Datum float8_accum(QX_FUNCTION_ARGS) { return accum_one(fcinfo, "float8_accum", QX_GETARG_FLOAT8(1)); }

Datum float4_accum(QX_FUNCTION_ARGS)
{
    // Widened first, so float4 input is summed and squared at float8 range.
    return accum_one(fcinfo, "float4_accum", (float8) DatumGetFloat4(QX_GETARG_DATUM(1)));
}

Datum float8_regr_accum(QX_FUNCTION_ARGS)
{
    ArrayType *array;
    float8 *sums = state_sums(fcinfo, "float8_regr_accum", 6, &array);
    // The dependent variable Y is the first input and X the second, yet the X sums are stored
    // first. The state is {n, sx, sxx, sy, syy, sxy}, the order two_var reads back.
    float8 y = QX_GETARG_FLOAT8(1);
    float8 x = QX_GETARG_FLOAT8(2);
    float8 v[6];
    v[0] = sums[0] + 1.0;
    v[1] = checked_sum(sums[1], x, std::isinf(x));
    v[2] = checked_sum(sums[2], x * x, std::isinf(x));
    v[3] = checked_sum(sums[3], y, std::isinf(y));
    v[4] = checked_sum(sums[4], y * y, std::isinf(y));
    // The product can be infinite because of either input, so either one excuses an infinite sum.
    v[5] = checked_sum(sums[5], x * y, std::isinf(x) || std::isinf(y));
    return return_state(fcinfo, array, sums, v, 6);
}

/* n * sq - a * b, under the result check with infinity allowed when inf_input. */
static inline float8 numerator(float8 n, float8 sq, float8 a, float8 b, bool inf_input)
{
    // This is n squared times the population variance, or covariance when a and b differ. For 1,
    // 2, 3 it is 3 * 14 - 6 * 6 = 6. Dividing only at the end lets each final choose its own
    // divisor.
    float8 r = n * sq - a * b;
    check_float_result(r, inf_input, true);
    return r;
}

/* ---- one-variable finals ---- */

struct OneVarSums {
    float8 n, sx, sxx;
};

static OneVarSums one_var(FunctionCallFrame *fcinfo, const char *caller)
{
    ArrayType *array;
    float8 *s = state_sums(fcinfo, caller, 3, &array);
    return {s[0], s[1], s[2]};
}

static float8 one_var_numx(const OneVarSums &s)
{
    // Infinite sums excuse an infinite result; finite sums whose products overflow raise an error.
    return numerator(s.n, s.sxx, s.sx, s.sx, std::isinf(s.sxx) || std::isinf(s.sx));
}

Datum float8_avg(QX_FUNCTION_ARGS)
{
    OneVarSums s = one_var(fcinfo, "float8_avg");
    // No rows means no average, and the test also prevents 0 / 0.
    if (s.n == 0.0)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(s.sx / s.n);
}

/* The variance with divisor n*n (population) or n*(n-1) (sample); NULL below min_n rows. */
static Datum variance(FunctionCallFrame *fcinfo, const char *caller, bool sample, bool root)
{
    OneVarSums s = one_var(fcinfo, caller);
    // The sample form needs two rows, since its divisor n * (n - 1) is zero for one. The
    // population form needs one and then gives 0.
    if (sample ? s.n <= 1.0 : s.n == 0.0)
        QX_RETURN_NULL();
    float8 numx = one_var_numx(s);
    // Rounding can push the numerator of nearly equal inputs slightly below zero; giving 0 keeps
    // sqrt from returning NaN. A NaN numerator fails this test and carries on into the result.
    if (numx <= 0.0)
        QX_RETURN_FLOAT8(0.0);
    // For 1, 2, 3 the numerator is 6: the population variance is 6 / 9 = 0.667 and the sample
    // variance 6 / 6 = 1.
    float8 r = numx / (sample ? s.n * (s.n - 1.0) : s.n * s.n);
    QX_RETURN_FLOAT8(root ? sqrt(r) : r);
}

Datum float8_var_pop(QX_FUNCTION_ARGS) { return variance(fcinfo, "float8_var_pop", false, false); }
Datum float8_var_samp(QX_FUNCTION_ARGS) { return variance(fcinfo, "float8_var_samp", true, false); }
Datum float8_stddev_pop(QX_FUNCTION_ARGS) { return variance(fcinfo, "float8_stddev_pop", false, true); }
Datum float8_stddev_samp(QX_FUNCTION_ARGS) { return variance(fcinfo, "float8_stddev_samp", true, true); }

/* ---- two-variable finals ---- */

struct TwoVarSums {
    float8 n, sx, sxx, sy, syy, sxy;
};

static TwoVarSums two_var(FunctionCallFrame *fcinfo, const char *caller)
{
    ArrayType *array;
    float8 *s = state_sums(fcinfo, caller, 6, &array);
    // The positions must match the order written by float8_regr_accum.
    return {s[0], s[1], s[2], s[3], s[4], s[5]};
}

static float8 numx(const TwoVarSums &s)
{
    return numerator(s.n, s.sxx, s.sx, s.sx, std::isinf(s.sxx) || std::isinf(s.sx));
}

static float8 numy(const TwoVarSums &s)
{
    return numerator(s.n, s.syy, s.sy, s.sy, std::isinf(s.syy) || std::isinf(s.sy));
}

static float8 numxy(const TwoVarSums &s)
{
    // Unlike numx and numy this may rightly be negative, when Y falls as X rises, so callers do
    // not clamp it at 0.
    return numerator(s.n, s.sxy, s.sx, s.sy, std::isinf(s.sxy) || std::isinf(s.sx) || std::isinf(s.sy));
}

Datum float8_regr_sxx(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_regr_sxx");
    if (s.n < 1.0)
        QX_RETURN_NULL();
    float8 nx = numx(s);
    // The sum of squared deviations from the mean, with rounding below zero clamped. For X = 1, 2,
    // 3 it is 6 / 3 = 2.
    QX_RETURN_FLOAT8(nx <= 0.0 ? 0.0 : nx / s.n);
}

Datum float8_regr_syy(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_regr_syy");
    if (s.n < 1.0)
        QX_RETURN_NULL();
    float8 ny = numy(s);
    QX_RETURN_FLOAT8(ny <= 0.0 ? 0.0 : ny / s.n);
}

Datum float8_regr_sxy(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_regr_sxy");
    if (s.n < 1.0)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(numxy(s) / s.n);
}

Datum float8_regr_avgx(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_regr_avgx");
    if (s.n < 1.0)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(s.sx / s.n);
}

Datum float8_regr_avgy(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_regr_avgy");
    if (s.n < 1.0)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(s.sy / s.n);
}

Datum float8_covar_pop(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_covar_pop");
    if (s.n < 1.0)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(numxy(s) / (s.n * s.n));
}

Datum float8_covar_samp(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_covar_samp");
    // One row would make the divisor n * (n - 1) zero.
    if (s.n < 2.0)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(numxy(s) / (s.n * (s.n - 1.0)));
}

Datum float8_corr(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_corr");
    if (s.n < 1.0)
        QX_RETURN_NULL();
    float8 nx = numx(s), ny = numy(s), nxy = numxy(s);
    // If either variable is constant the correlation is undefined and the division would be by
    // zero, so the answer is NULL.
    if (nx <= 0.0 || ny <= 0.0)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(nxy / sqrt(nx * ny));
}

Datum float8_regr_r2(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_regr_r2");
    if (s.n < 1.0)
        QX_RETURN_NULL();
    float8 nx = numx(s), ny = numy(s), nxy = numxy(s);
    // Constant X is tested before constant Y, so if both are constant the result is NULL, not 1.
    if (nx <= 0.0)
        QX_RETURN_NULL();
    /* Constant Y lies exactly on a horizontal line. */
    if (ny <= 0.0)
        QX_RETURN_FLOAT8(1.0);
    QX_RETURN_FLOAT8((nxy * nxy) / (nx * ny));
}

Datum float8_regr_slope(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_regr_slope");
    if (s.n < 1.0)
        QX_RETURN_NULL();
    float8 nx = numx(s), nxy = numxy(s);
    if (nx <= 0.0)
        QX_RETURN_NULL();
    // For the points (1,3), (2,5), (3,7) nxy is 3 * 34 - 6 * 15 = 12 and nx is 6, giving slope 2.
    QX_RETURN_FLOAT8(nxy / nx);
}

Datum float8_regr_intercept(QX_FUNCTION_ARGS)
{
    TwoVarSums s = two_var(fcinfo, "float8_regr_intercept");
    if (s.n < 1.0)
        QX_RETURN_NULL();
    float8 nx = numx(s);
    // Calculated from the sums directly, without the rounded slope. For the same points it is 15 *
    // 14 - 6 * 34 = 6, and 6 / 6 gives intercept 1.
    float8 nxxy = s.sy * s.sxx - s.sx * s.sxy;
    check_float_result(nxxy, std::isinf(s.sy) || std::isinf(s.sxx) || std::isinf(s.sx) || std::isinf(s.sxy),
                       true);
    if (nx <= 0.0)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(nxxy / nx);
}
