/*
 * Numeric square root, exponential, logarithms, power and factorial. Each
 * SQL function picks a result scale from its argument's size so that the
 * answer carries at least 16 significant digits; the working routines
 * compute with guard digits and round at the end.
 */
#include "corvex.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"

#include <climits>
#include <cmath>

/* log10(e), to turn a natural exponent into a decimal one. */
#define LOG10_E 0.434294481903252

/* Decimal digits of the largest stored weight: (32767 + 1) * 4. */
#define NUMERIC_MAX_RESULT_DIGITS 131072.0

/* The largest factorial argument whose result fits the stored form. */
#define NUMERIC_MAX_FACTORIAL 32177

// The lower bound is applied first, so hi wins if the two bounds ever cross.
static inline int clamp_scale(int rscale, int lo, int hi) { return Min(Max(rscale, lo), hi); }

/* The approximate decimal-digit count's log10 term of the scale rules. */
static int scale_adjust(const NumericWorkVar *v)
{
    // weight counts base-NBASE digits, so (weight + 1) * DEC_DIGITS estimates the decimal digits
    // before the point. A weight of 2 gives 12, and log10(11) truncates to 1, roughly the size of
    // the value's logarithm. Values below 1 give zero or a negative count.
    int dec_digits = (v->weight + 1) * DEC_DIGITS;
    // The two guarded branches keep the argument of log10 at 1 or more, so neither a zero nor a
    // negative number reaches it.
    if (dec_digits > 1)
        return (int) log10((double) (dec_digits - 1));
    if (dec_digits < 1)
        return (int) log10((double) (1 - dec_digits));
    return 0;
}

// Newton's iteration: each round replaces the estimate r with (r + arg / r) / 2 and stops once a
// round leaves it unchanged at the working scale. arg and result may be the same variable, as in
// the calls from ln_var.
void sqrt_var(const NumericWorkVar *arg, NumericWorkVar *result, int rscale)
{
    int local_rscale = rscale + 8;
    int stat = cmp_var(arg, &const_zero);
    if (stat == 0) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }
    if (stat < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                        errmsg("cannot take square root of a negative number")));

    NumericWorkVar tmp_arg, tmp_val, last_val;
    init_var(&tmp_arg);
    init_var(&tmp_val);
    init_var(&last_val);
    // The copy must be taken before result is touched, because alloc_var below would otherwise
    // destroy the argument when both name one variable.
    set_var_from_var(arg, &tmp_arg);

    /* First guess: half the first digit, at half the weight. */
    alloc_var(result, 1);
    // For 16 the guess is 8, and the following estimates are 5, 4.1 and so on towards 4. Only the
    // speed depends on the guess, but it has to be positive.
    result->digits[0] = (NumericDigit) (tmp_arg.digits[0] / 2);
    // A leading digit of 1 halves to 0 in integer arithmetic, and a zero guess would become the
    // divisor of the first round.
    if (result->digits[0] == 0)
        result->digits[0] = 1;
    result->weight = tmp_arg.weight / 2;
    result->sign = NUMERIC_POS;
    result->dscale = 0;

    set_var_from_var(result, &last_val);
    for (;;) {
        div_var_fast(&tmp_arg, result, &tmp_val, local_rscale, true);
        add_var(result, &tmp_val, result);
        mul_var(result, &const_zero_point_five, result, local_rscale);
        // last_val holds the previous estimate at the same scale, so equality means that further
        // rounds cannot change the result.
        if (cmp_var(&last_val, result) == 0)
            break;
        set_var_from_var(result, &last_val);
    }
    free_var(&last_val);
    free_var(&tmp_val);
    free_var(&tmp_arg);
    round_var(result, rscale);
}

/* e^arg for 0 <= arg < 1 by its Taylor series; not rounded. */
static void exp_var_internal(const NumericWorkVar *arg, NumericWorkVar *result, int rscale)
{
    // Uses e^x = (e^(x/2))^2: the argument is halved ndiv2 times, the series is summed for the
    // small value, and the sum is squared ndiv2 times. The sign is not handled here; exp_var
    // passes a non-negative value, including exactly 1 when it needs e itself.
    NumericWorkVar x, xpow, ifac, elem, ni;
    init_var(&x);
    init_var(&xpow);
    init_var(&ifac);
    init_var(&elem);
    init_var(&ni);
    set_var_from_var(arg, &x);

    int local_rscale = rscale + 8;
    int ndiv2 = 0;
    /* Halve the argument until the series converges fast. */
    while (cmp_var(&x, &const_zero_point_01) > 0) {
        // An argument of 1 is halved seven times, to 0.0078125, before it drops to 0.01 or less.
        ndiv2++;
        // Each later squaring about doubles the relative error, so each halving buys one more
        // guard digit.
        local_rscale++;
        // Multiplying by 0.5 adds at most one decimal place, so the scale of x.dscale + 1 loses
        // nothing.
        mul_var(&x, &const_zero_point_five, &x, x.dscale + 1);
    }

    // The first two terms, 1 + x, are set directly. ni therefore starts at 1 and is raised to 2
    // before the loop computes its first term, x^2 / 2!.
    add_var(&const_one, &x, result);
    set_var_from_var(&x, &xpow);
    set_var_from_var(&const_one, &ifac);
    set_var_from_var(&const_one, &ni);
    for (;;) {
        add_var(&ni, &const_one, &ni);
        mul_var(&xpow, &x, &xpow, local_rscale);
        // The factorial is a whole number, so scale 0 keeps it exact.
        mul_var(&ifac, &ni, &ifac, 0);
        div_var_fast(&xpow, &ifac, &elem, local_rscale, true);
        // A term with no digits has rounded to zero at the working scale. Later terms are smaller
        // still, so the sum is complete.
        if (elem.ndigits == 0)
            break;
        add_var(result, &elem, result);
    }
    while (ndiv2-- > 0)
        mul_var(result, result, result, local_rscale);

    free_var(&x);
    free_var(&xpow);
    free_var(&ifac);
    free_var(&elem);
    free_var(&ni);
}

// Computes e^|arg| as e^integer part times e^fraction, then takes the reciprocal for a negative
// argument. This keeps the series in exp_var_internal on small non-negative input.
void exp_var(const NumericWorkVar *arg, NumericWorkVar *result, int rscale)
{
    NumericWorkVar x;
    init_var(&x);
    set_var_from_var(arg, &x);
    bool xneg = false;
    if (x.sign == NUMERIC_NEG) {
        xneg = true;
        x.sign = NUMERIC_POS;
    }

    /* Split off the integer part. */
    int xintval = 0;
    // Moves leading base-NBASE digits from x into xintval until only the fraction is left. 25.5 is
    // stored as digits 25 and 5000 with weight 0: one pass yields 25 and leaves 5000 at weight -1,
    // which is 0.5. When the stored digits run out before the weight does, the missing ones count
    // as zeros.
    while (x.weight >= 0) {
        xintval *= NBASE;
        if (x.ndigits > 0) {
            xintval += x.digits[0];
            // Only the copy's digit pointer advances; arg keeps its own.
            x.digits++;
            x.ndigits--;
        }
        x.weight--;
        // Checking on every pass, not after the loop, also stops xintval from overflowing on a
        // long integer part.
        if (xintval >= NUMERIC_MAX_RESULT_SCALE * 3)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("argument for function \"exp\" too big")));
    }

    int local_rscale = rscale + 4;
    exp_var_internal(&x, result, local_rscale);
    if (xintval > 0) {
        NumericWorkVar e;
        init_var(&e);
        exp_var_internal(&const_one, &e, local_rscale);
        // e is both base and result here, which power_var_int allows for by copying the base
        // before it writes the result.
        power_var_int(&e, xintval, &e, local_rscale);
        mul_var(&e, result, result, local_rscale);
        free_var(&e);
    }
    free_var(&x);

    if (xneg)
        div_var_fast(&const_one, result, result, rscale, true);
    else
        round_var(result, rscale);
}

void ln_var(const NumericWorkVar *arg, NumericWorkVar *result, int rscale)
{
    // The series needs a positive argument near 1, so zero and negative values are refused before
    // any work starts.
    int cmp = cmp_var(arg, &const_zero);
    if (cmp == 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG), errmsg("cannot take logarithm of zero")));
    if (cmp < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG),
                        errmsg("cannot take logarithm of a negative number")));

    int local_rscale = rscale + 8;
    NumericWorkVar x, xx, ni, elem, fact;
    init_var(&x);
    init_var(&xx);
    init_var(&ni);
    init_var(&elem);
    init_var(&fact);
    set_var_from_var(arg, &x);
    // fact starts at 2 for the leading factor of the series and doubles with each square root. For
    // ln(2), three roots give about 1.0905 and fact becomes 16; z is about 0.0433, and 16 * (z +
    // z^3/3) is about 0.6931.
    set_var_from_var(&const_two, &fact);

    /* Each square root halves the logarithm; fact undoes that at the end. */
    while (cmp_var(&x, &const_zero_point_nine) <= 0) {
        // fact multiplies the error of the sum as well as the sum, so every root adds a guard
        // digit. Roots approach 1 without crossing it, so at most one of the two loops runs.
        local_rscale++;
        sqrt_var(&x, &x, local_rscale);
        mul_var(&fact, &const_two, &fact, 0);
    }
    while (cmp_var(&x, &const_one_point_one) >= 0) {
        local_rscale++;
        sqrt_var(&x, &x, local_rscale);
        mul_var(&fact, &const_two, &fact, 0);
    }

    /* ln(x) = 2 (z + z^3/3 + z^5/5 + ...) with z = (x - 1) / (x + 1). */
    sub_var(&x, &const_one, result);
    add_var(&x, &const_one, &elem);
    div_var_fast(result, &elem, result, local_rscale, true);
    set_var_from_var(result, &xx);
    // From here on x holds z^2, the step between odd powers, while xx holds the current power. x +
    // 1 had to be taken into elem before this overwrite.
    mul_var(result, result, &x, local_rscale);
    set_var_from_var(&const_one, &ni);
    for (;;) {
        add_var(&ni, &const_two, &ni);
        mul_var(&xx, &x, &xx, local_rscale);
        div_var_fast(&xx, &ni, &elem, local_rscale, true);
        // For an argument of 1, z is zero, so the loop ends on its first pass and the result is 0.
        if (elem.ndigits == 0)
            break;
        add_var(result, &elem, result);
        // Weights count base-NBASE digits, hence the division by DEC_DIGITS. A term this far below
        // the sum no longer matters to the requested scale.
        if (elem.weight < (result->weight - local_rscale * 2 / DEC_DIGITS))
            break;
    }
    mul_var(result, &fact, result, rscale);

    free_var(&x);
    free_var(&xx);
    free_var(&ni);
    free_var(&elem);
    free_var(&fact);
}

// Uses log_base(num) = ln(num) / ln(base). The base comes first, and both arguments must be
// positive or ln_var raises its error.
void log_var(const NumericWorkVar *base, const NumericWorkVar *num, NumericWorkVar *result)
{
    int rscale = NUMERIC_MIN_SIG_DIGITS - scale_adjust(num);
    rscale = Max(rscale, base->dscale);
    rscale = Max(rscale, num->dscale);
    rscale = clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE);
    int local_rscale = rscale + 8;

    NumericWorkVar ln_base, ln_num;
    init_var(&ln_base);
    init_var(&ln_num);
    ln_var(base, &ln_base, local_rscale);
    ln_var(num, &ln_num, local_rscale);
    // Only the display scale is lowered; the guard digits stay in the values. select_div_scale
    // thus sees the intended scale instead of the working one.
    ln_base.dscale = rscale;
    ln_num.dscale = rscale;
    div_var_fast(&ln_num, &ln_base, result, select_div_scale(&ln_num, &ln_base), true);
    free_var(&ln_num);
    free_var(&ln_base);
}

// Small exponents take direct routes; the rest use repeated squaring at four guard digits, with a
// final reciprocal when the exponent is negative.
void power_var_int(const NumericWorkVar *base, int exp, NumericWorkVar *result, int rscale)
{
    switch (exp) {
        case 0:
            /* 0 ^ 0 is 1 as well. */
            set_var_from_var(&const_one, result);
            result->dscale = rscale;
            return;
        case 1:
            set_var_from_var(base, result);
            round_var(result, rscale);
            return;
        case -1:
            div_var(&const_one, base, result, rscale, true);
            return;
        case 2:
            mul_var(base, base, result, rscale);
            return;
        default:
            break;
    }

    bool neg = exp < 0;
    // Negating in unsigned arithmetic is defined for INT_MIN too, giving 2147483648, where
    // negating the int would overflow.
    unsigned int uexp = neg ? 0u - (unsigned int) exp : (unsigned int) exp;
    int local_rscale = rscale + 4;

    /*
     * Squaring towards a power with more digits than any stored value can
     * hold would run for hours: decide such powers from the estimated size.
     * A huge result overflows; its reciprocal rounds to zero.
     */
    if (base->ndigits > 0) {
        // A zero base skips this estimate, since its logarithm is not finite.
        NumericWorkVar copy;
        init_var(&copy);
        set_var_from_var(base, &copy);
        // The absolute value covers very large and very small powers alike. 10 to the 200000 gives
        // 200000, which is above the limit of 131072.
        double digits = fabs(log10(fabs(numericvar_to_double_no_overflow(&copy)))) * (double) uexp;
        free_var(&copy);
        if (digits > NUMERIC_MAX_RESULT_DIGITS) {
            // The power grows when exactly one condition fails to cancel the other: a base above 1
            // with a positive exponent, or below 1 with a negative one. So 0.1 to the -200000
            // overflows, while 10 to the -200000 becomes zero.
            bool grows = (cmp_abs(base, &const_one) > 0) != neg;
            if (grows)
                ereport(ERROR,
                        (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("value overflows numeric format")));
            zero_var(result);
            result->dscale = rscale;
            return;
        }
    }

    NumericWorkVar base_prod;
    init_var(&base_prod);
    // Must precede the writes to result, which may be the same variable as base; an even exponent
    // sets result to 1 at once.
    set_var_from_var(base, &base_prod);
    if (uexp & 1)
        set_var_from_var(base, result);
    else
        set_var_from_var(&const_one, result);
    // base_prod runs through base^2, base^4, base^8, and is multiplied in where the exponent has a
    // bit set. For 13, binary 1101, the result goes from base to base^5 to base^13.
    while ((uexp >>= 1) > 0) {
        mul_var(&base_prod, &base_prod, &base_prod, local_rscale);
        if (uexp & 1)
            mul_var(&base_prod, result, result, local_rscale);
    }
    free_var(&base_prod);

    if (neg)
        div_var_fast(&const_one, result, result, rscale, true);
    else
        round_var(result, rscale);
}

void power_var(const NumericWorkVar *base, const NumericWorkVar *exp, NumericWorkVar *result)
{
    /* An integral exponent that fits int32 goes by repeated squaring. */
    if (exp->ndigits == 0 || exp->ndigits <= exp->weight + 1) {
        // The test above holds when no stored digit lies after the decimal point. An integral
        // exponent outside the int range falls through to the logarithm route.
        NumericWorkVar x;
        init_var(&x);
        set_var_from_var(exp, &x);
        int64 expval64;
        bool fits = numericvar_to_int8(&x, &expval64);
        free_var(&x);
        if (fits && expval64 >= INT_MIN && expval64 <= INT_MAX) {
            int rscale = Max(NUMERIC_MIN_SIG_DIGITS, base->dscale);
            rscale = clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE);
            power_var_int(base, (int) expval64, result, rscale);
            return;
        }
    }

    // ln_var would reject a zero base. numeric_power has already refused negative exponents for
    // it, so the answer here is 0.
    if (cmp_var(base, &const_zero) == 0) {
        set_var_from_var(&const_zero, result);
        result->dscale = NUMERIC_MIN_SIG_DIGITS;
        return;
    }

    // This first scale serves the logarithm only. It asks for twice the usual digits because
    // multiplying by exp magnifies the logarithm's error before exp_var sees it.
    int rscale = NUMERIC_MIN_SIG_DIGITS * 2 - scale_adjust(base);
    rscale = Max(rscale, base->dscale * 2);
    rscale = Max(rscale, exp->dscale * 2);
    rscale = clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE * 2);
    int local_rscale = rscale + 8;

    NumericWorkVar ln_base, ln_num;
    init_var(&ln_base);
    init_var(&ln_num);
    ln_var(base, &ln_base, local_rscale);
    mul_var(&ln_base, exp, &ln_num, local_rscale);

    /* The result's decimal exponent, estimated. */
    double val = numericvar_to_double_no_overflow(&ln_num) * LOG10_E;
    // Clamping keeps the conversion to int below within range for extreme estimates.
    val = Min(Max(val, -NUMERIC_MAX_RESULT_SCALE), NUMERIC_MAX_RESULT_SCALE);
    // The second scale is for the result. With 16 significant digits, a result near 10^5 needs 11
    // decimal places and one near 10^-5 needs 21.
    rscale = NUMERIC_MIN_SIG_DIGITS - (int) val;
    rscale = Max(rscale, base->dscale);
    rscale = Max(rscale, exp->dscale);
    rscale = clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE);

    exp_var(&ln_num, result, rscale);
    free_var(&ln_num);
    free_var(&ln_base);
}

/* ---- SQL functions ---- */

Datum numeric_sqrt(QX_FUNCTION_ARGS)
{
    return numeric_apply1(QX_GETARG_NUMERIC(0), [](const NumericWorkVar *arg, NumericWorkVar *result) {
        // A square root has about half the digits of its argument. For 100000000 the weight is 2,
        // so sweight is 12 / 2 - 1 = 5 and 11 decimal places are requested, unless the argument
        // itself shows more.
        int sweight = (arg->weight + 1) * DEC_DIGITS / 2 - 1;
        int rscale = Max(NUMERIC_MIN_SIG_DIGITS - sweight, arg->dscale);
        sqrt_var(arg, result, clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE));
    });
}

Datum numeric_exp(QX_FUNCTION_ARGS)
{
    return numeric_apply1(QX_GETARG_NUMERIC(0), [](const NumericWorkVar *arg, NumericWorkVar *result) {
        /* The result's decimal exponent decides how many places it needs. */
        NumericWorkVar copy;
        init_var(&copy);
        set_var_from_var(arg, &copy);
        // For an argument of 100 this is about 43.4, so the digits before the point already
        // suffice and the argument's own scale or the minimum decides.
        double val = numericvar_to_double_no_overflow(&copy) * LOG10_E;
        free_var(&copy);
        val = Min(Max(val, -NUMERIC_MAX_RESULT_SCALE), NUMERIC_MAX_RESULT_SCALE);
        int rscale = Max(NUMERIC_MIN_SIG_DIGITS - (int) val, arg->dscale);
        exp_var(arg, result, clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE));
    });
}

Datum numeric_ln(QX_FUNCTION_ARGS)
{
    return numeric_apply1(QX_GETARG_NUMERIC(0), [](const NumericWorkVar *arg, NumericWorkVar *result) {
        int rscale = Max(NUMERIC_MIN_SIG_DIGITS - scale_adjust(arg), arg->dscale);
        ln_var(arg, result, clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE));
    });
}

Datum numeric_log(QX_FUNCTION_ARGS)
{
    return numeric_apply2(QX_GETARG_NUMERIC(0), QX_GETARG_NUMERIC(1), log_var);
}

Datum numeric_power(QX_FUNCTION_ARGS)
{
    return numeric_apply2(QX_GETARG_NUMERIC(0), QX_GETARG_NUMERIC(1),
                          [](const NumericWorkVar *base, const NumericWorkVar *exp, NumericWorkVar *result) {
                              // Comparing the exponent with its truncated copy tells whether it is
                              // an integer. These checks come before power_var, whose zero-base
                              // shortcut relies on them.
                              NumericWorkVar exp_trunc;
                              init_var(&exp_trunc);
                              set_var_from_var(exp, &exp_trunc);
                              trunc_var(&exp_trunc, 0);
                              if (cmp_var(base, &const_zero) == 0 && cmp_var(exp, &const_zero) < 0)
                                  ereport_as("numeric_power", ERROR,
                                             (errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                                              errmsg("zero raised to a negative power is undefined")));
                              if (cmp_var(base, &const_zero) < 0 && cmp_var(exp, &exp_trunc) != 0)
                                  ereport_as("numeric_power", ERROR,
                                             (errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                                              errmsg("a negative number raised to a non-integer power "
                                                     "yields a complex result")));
                              free_var(&exp_trunc);
                              power_var(base, exp, result);
                          });
}

Datum numeric_fac(QX_FUNCTION_ARGS)
{
    int64 num = QX_GETARG_INT64(0);
    if (num <= 1)
        QX_RETURN_NUMERIC(make_result(&const_one));
    // Refused up front, before a long run of multiplications that could not be stored.
    if (num > NUMERIC_MAX_FACTORIAL)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("value overflows numeric format")));

    NumericWorkVar fact, result;
    init_var(&fact);
    init_var(&result);
    // The product starts at num and is multiplied downwards to 2, as in 5 * 4 * 3 * 2 = 120. Scale
    // 0 is exact because all factors are whole numbers.
    int8_to_numericvar(num, &result);
    for (num = num - 1; num > 1; num--) {
        /* Long factorials can be cancelled between multiplications. */
        CHECK_FOR_INTERRUPTS();
        int8_to_numericvar(num, &fact);
        mul_var(&result, &fact, &result, 0);
    }
    // The return value has to be built before result is freed, since it is made from its digits.
    Numeric res = make_result(&result);
    free_var(&fact);
    free_var(&result);
    QX_RETURN_NUMERIC(res);
}
