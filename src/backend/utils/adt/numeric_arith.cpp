/*
 * Exact numeric arithmetic on working variables in base 10000: comparison,
 * addition and subtraction, multiplication, long division and the faster
 * approximate division of the transcendental routines, modulo, rounding
 * and truncation; and the SQL operators built on them.
 */
#include "corvex.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"

#include <climits>
#include <utility>

/* Decimal digits kept in the last base-10000 digit: what to round to. */
static const int round_powers[4] = {0, 1000, 100, 10};

/* Guard digits of the approximate division. */
#define DIV_GUARD_DIGITS 4

/* ---- comparison ---- */

int cmp_abs_common(const NumericDigit *var1digits, int ndigit1, int weight1, const NumericDigit *var2digits,
                   int ndigit2, int weight2)
{
    // The two indexes walk the digit arrays while the weights say which power of 10000 each digit
    // stands for. Comparing 10000 (digit 1, weight 1) with 9999 (weight 0) is settled in the first
    // loop, since a nonzero digit above the other side's first position decides the result.
    int i1 = 0;
    int i2 = 0;

    /* Leading digits where only one side has a position. */
    while (weight1 > weight2 && i1 < ndigit1) {
        if (var1digits[i1++] != 0)
            return 1;
        weight1--;
    }
    while (weight2 > weight1 && i2 < ndigit2) {
        if (var2digits[i2++] != 0)
            return -1;
        weight2--;
    }
    // The weights still differ here if one side ran out of digits before reaching the other's
    // first position. Its digits were then all zero, so no pairing is possible and the two loops
    // below look for a nonzero digit on the other side.
    if (weight1 == weight2) {
        while (i1 < ndigit1 && i2 < ndigit2) {
            int stat = var1digits[i1++] - var2digits[i2++];
            if (stat)
                return stat > 0 ? 1 : -1;
        }
    }
    // Leftover digits count if one of them is nonzero, so operands that differ merely in trailing
    // zero digits compare equal and need not be stripped first.
    while (i1 < ndigit1) {
        if (var1digits[i1++] != 0)
            return 1;
    }
    while (i2 < ndigit2) {
        if (var2digits[i2++] != 0)
            return -1;
    }
    return 0;
}

int cmp_abs(const NumericWorkVar *var1, const NumericWorkVar *var2)
{
    return cmp_abs_common(var1->digits, var1->ndigits, var1->weight, var2->digits, var2->ndigits, var2->weight);
}

int cmp_var_common(const NumericDigit *var1digits, int var1ndigits, int var1weight, int var1sign,
                   const NumericDigit *var2digits, int var2ndigits, int var2weight, int var2sign)
{
    // A value without digits is zero whatever its sign field holds, so zero is handled before the
    // signs are compared. The answer then depends on the sign of the other operand.
    if (var1ndigits == 0) {
        if (var2ndigits == 0)
            return 0;
        return var2sign == NUMERIC_NEG ? 1 : -1;
    }
    if (var2ndigits == 0)
        return var1sign == NUMERIC_POS ? 1 : -1;

    if (var1sign == NUMERIC_POS) {
        if (var2sign == NUMERIC_NEG)
            return 1;
        return cmp_abs_common(var1digits, var1ndigits, var1weight, var2digits, var2ndigits, var2weight);
    }
    if (var2sign == NUMERIC_POS)
        return -1;
    // With both values negative the larger magnitude is the smaller number, so the operands are
    // passed in reverse: for -5 and -3 this compares 3 with 5 and returns -1.
    return cmp_abs_common(var2digits, var2ndigits, var2weight, var1digits, var1ndigits, var1weight);
}

int cmp_var(const NumericWorkVar *var1, const NumericWorkVar *var2)
{
    return cmp_var_common(var1->digits, var1->ndigits, var1->weight, var1->sign, var2->digits, var2->ndigits,
                          var2->weight, var2->sign);
}

/* ---- addition and subtraction ---- */

/* Installs a freshly computed digit buffer in result, freeing its old one. */
static void install_digits(NumericWorkVar *result, NumericDigit *buf, int ndigits, int weight, int dscale)
{
    // The old buffer is freed once the new digits are complete, which is what lets result be one
    // of the operands in add_abs, sub_abs, mul_var and div_var_fast. The sign is left alone and is
    // the caller's to set.
    if (result->buf)
        pfree(result->buf);
    result->buf = buf;
    // The digits start one place into the buffer. round_var needs that spare zero digit when a
    // carry runs out of the first digit, so callers must allocate one extra entry and clear it.
    result->digits = buf + 1;
    result->ndigits = ndigits;
    result->weight = weight;
    result->dscale = dscale;
}

// Adds magnitudes and ignores both signs; add_signed sets the sign of the result. Digits are added
// from the right with a carry of 0 or 1.
void add_abs(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result)
{
    int var1ndigits = var1->ndigits;
    int var2ndigits = var2->ndigits;
    const NumericDigit *var1digits = var1->digits;
    const NumericDigit *var2digits = var2->digits;

    // One place more than the larger weight, to take the last carry: 9999 + 1 has operands of
    // weight 0 but gives digits 1, 0 at weight 1.
    int res_weight = Max(var1->weight, var2->weight) + 1;
    int res_dscale = Max(var1->dscale, var2->dscale);
    // Counts base-10000 digits after the point. It is negative when trailing integer digits are
    // not stored: 20000 kept as the single digit 2 at weight 1 gives 1 - 1 - 1 = -1.
    int res_rscale = Max(var1ndigits - var1->weight - 1, var2ndigits - var2->weight - 1);
    int res_ndigits = res_rscale + res_weight + 1;
    if (res_ndigits <= 0)
        res_ndigits = 1;

    NumericDigit *res_buf = palloc_array<NumericDigit>((Size) res_ndigits + 1);
    res_buf[0] = 0;
    NumericDigit *res_digits = res_buf + 1;

    // Each index starts one past the operand position that lines up with the last result digit. A
    // position outside an operand's stored digits adds nothing, so operands of different weight or
    // length need no padding.
    int i1 = res_rscale + var1->weight + 1;
    int i2 = res_rscale + var2->weight + 1;
    int carry = 0;
    for (int i = res_ndigits - 1; i >= 0; i--) {
        i1--;
        i2--;
        if (i1 >= 0 && i1 < var1ndigits)
            carry += var1digits[i1];
        if (i2 >= 0 && i2 < var2ndigits)
            carry += var2digits[i2];
        if (carry >= NBASE) {
            res_digits[i] = (NumericDigit) (carry - NBASE);
            carry = 1;
        } else {
            res_digits[i] = (NumericDigit) carry;
            carry = 0;
        }
    }
    Assert(carry == 0);

    install_digits(result, res_buf, res_ndigits, res_weight, res_dscale);
    strip_var(result);
}

// Subtracts magnitudes and requires |var1| >= |var2|; otherwise a borrow is left over at the end
// and the Assert fails. add_signed establishes the order with cmp_abs before calling.
void sub_abs(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result)
{
    int var1ndigits = var1->ndigits;
    int var2ndigits = var2->ndigits;
    const NumericDigit *var1digits = var1->digits;
    const NumericDigit *var2digits = var2->digits;

    // The difference cannot exceed var1, so its weight is enough and no extra leading place is
    // needed, unlike in add_abs.
    int res_weight = var1->weight;
    int res_dscale = Max(var1->dscale, var2->dscale);
    int res_rscale = Max(var1ndigits - var1->weight - 1, var2ndigits - var2->weight - 1);
    int res_ndigits = res_rscale + res_weight + 1;
    if (res_ndigits <= 0)
        res_ndigits = 1;

    NumericDigit *res_buf = palloc_array<NumericDigit>((Size) res_ndigits + 1);
    res_buf[0] = 0;
    NumericDigit *res_digits = res_buf + 1;

    int i1 = res_rscale + var1->weight + 1;
    int i2 = res_rscale + var2->weight + 1;
    int borrow = 0;
    for (int i = res_ndigits - 1; i >= 0; i--) {
        i1--;
        i2--;
        if (i1 >= 0 && i1 < var1ndigits)
            borrow += var1digits[i1];
        if (i2 >= 0 && i2 < var2ndigits)
            borrow -= var2digits[i2];
        // A negative column takes 10000 from the next column to the left. For 10000 - 1 the last
        // column is 0 - 1 = -1, stored as 9999 with borrow -1, and the first becomes 1 - 1 = 0.
        if (borrow < 0) {
            res_digits[i] = (NumericDigit) (borrow + NBASE);
            borrow = -1;
        } else {
            res_digits[i] = (NumericDigit) borrow;
            borrow = 0;
        }
    }
    Assert(borrow == 0);

    install_digits(result, res_buf, res_ndigits, res_weight, res_dscale);
    strip_var(result);
}

/* var1 + sign2 * |var2|, the worker of add_var and sub_var. */
static void add_signed(const NumericWorkVar *var1, const NumericWorkVar *var2, int sign2, NumericWorkVar *result)
{
    // Equal signs add the magnitudes. Otherwise the smaller magnitude is subtracted from the
    // larger and the larger one's sign wins.
    if (var1->sign == sign2) {
        add_abs(var1, var2, result);
        result->sign = sign2;
        return;
    }
    // Read before zero_var, because result may be var1 or var2. Keeping the scale makes 1.50 - 1.5
    // a zero that shows two places.
    int dscale = Max(var1->dscale, var2->dscale);
    switch (cmp_abs(var1, var2)) {
        case 0:
            zero_var(result);
            result->dscale = dscale;
            break;
        case 1: {
            // Saved before sub_abs for the same aliasing reason, and stored afterwards so that
            // nothing done to result in between can change it.
            int sign = var1->sign;
            sub_abs(var1, var2, result);
            result->sign = sign;
            break;
        }
        default:
            sub_abs(var2, var1, result);
            result->sign = sign2;
            break;
    }
}

void add_var(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result)
{
    add_signed(var1, var2, var2->sign, result);
}

void sub_var(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result)
{
    // Subtraction is addition with the sign of var2 reversed. The reversed sign travels as an
    // argument, so var2 itself stays unchanged.
    add_signed(var1, var2, var2->sign == NUMERIC_POS ? NUMERIC_NEG : NUMERIC_POS, result);
}

/* ---- multiplication ---- */

/* Propagates carries from the end of an int array; entries end up in 0..NBASE-1. */
static void normalise_carries(int *dig, int n)
{
    // Expects entries that are not negative; split_carry is the counterpart for signed ones. An
    // entry of 25000 becomes 5000 and passes 2 to the left. The first entry must have room for the
    // last carry, as the Assert checks.
    int carry = 0;
    for (int i = n - 1; i >= 0; i--) {
        int newdig = dig[i] + carry;
        if (newdig >= NBASE) {
            carry = newdig / NBASE;
            newdig -= carry * NBASE;
        } else {
            carry = 0;
        }
        dig[i] = newdig;
    }
    Assert(carry == 0);
}

void mul_var(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result, int rscale)
{
    /*
     * The outer loop runs over the shorter operand: the product is the same,
     * and the accumulator needs normalising far less often.
     */
    if (var1->ndigits > var2->ndigits)
        std::swap(var1, var2);
    int var1ndigits = var1->ndigits;
    int var2ndigits = var2->ndigits;
    const NumericDigit *var1digits = var1->digits;
    const NumericDigit *var2digits = var2->digits;

    if (var1ndigits == 0 || var2ndigits == 0) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }

    // The sign and weight are worked out from the operands now, because result may be one of them
    // and is overwritten further down.
    int res_sign = var1->sign == var2->sign ? NUMERIC_POS : NUMERIC_NEG;
    int res_weight = var1->weight + var2->weight + 2;
    // A product of m and n digits has at most m + n digits. The one extra leading entry stays free
    // for carries and is matched by the extra 1 in res_weight.
    int res_ndigits = var1ndigits + var2ndigits + 1;
    int maxdigits = res_weight + 1 + (rscale * DEC_DIGITS) + 2;
    if (res_ndigits > maxdigits) {
        if (maxdigits < 3) {
            zero_var(result);
            result->dscale = rscale;
            return;
        }
        /* Odd, so that the two shortened operands can be made equally long. */
        if (maxdigits % 2 == 0)
            maxdigits++;
        if (var1ndigits > var2ndigits) {
            var1ndigits -= res_ndigits - maxdigits;
            if (var1ndigits < var2ndigits)
                var1ndigits = var2ndigits = (var1ndigits + var2ndigits) / 2;
        } else {
            // Low digits that cannot matter at rscale are dropped, from the longer operand first.
            // With 10 and 12 digits and maxdigits 9, 12 - 14 = -2 is shorter than 10, so both
            // become (10 - 2) / 2 = 4, and 4 + 4 + 1 = 9 matches the buffer length.
            var2ndigits -= res_ndigits - maxdigits;
            if (var2ndigits < var1ndigits)
                var1ndigits = var2ndigits = (var1ndigits + var2ndigits) / 2;
        }
        res_ndigits = maxdigits;
        Assert(res_ndigits == var1ndigits + var2ndigits + 1);
    }

    int *dig = palloc0_array<int>((Size) res_ndigits);
    int maxdig = 0;
    // Digit i1 of var1 times digit i2 of var2 belongs at entry i1 + i2 + 2. ri is that place for
    // the last digit of var2, so it moves left together with i1, also when a zero digit is
    // skipped.
    int ri = res_ndigits - 1;
    /* digits times digits: a row per digit of var1, each one a chance to cancel */
    for (int i1 = var1ndigits - 1; i1 >= 0; ri--, i1--) {
        CHECK_FOR_INTERRUPTS();
        int var1digit = var1digits[i1];
        if (var1digit == 0)
            continue;
        /* Carries wait until one more row could overflow an int. */
        maxdig += var1digit;
        if (maxdig > INT_MAX / (NBASE - 1)) {
            normalise_carries(dig, res_ndigits);
            maxdig = 1 + var1digit;
        }
        for (int i2 = var2ndigits - 1, i = ri; i2 >= 0; i2--)
            dig[i--] += var1digit * var2digits[i2];
    }

    NumericDigit *res_buf = palloc_array<NumericDigit>((Size) res_ndigits + 1);
    res_buf[0] = 0;
    // The accumulated entries may be far above 9999, so the carries must be settled before they
    // are narrowed to NumericDigit.
    normalise_carries(dig, res_ndigits);
    for (int i = 0; i < res_ndigits; i++)
        res_buf[i + 1] = (NumericDigit) dig[i];
    pfree(dig);

    install_digits(result, res_buf, res_ndigits, res_weight, result->dscale);
    result->sign = res_sign;
    // Rounding works in place on the installed digits and may carry into the spare digit, so it
    // has to follow install_digits. It also replaces the old dscale that was passed through above.
    round_var(result, rscale);
    strip_var(result);
}

/* ---- division ---- */

[[noreturn]] static void division_by_zero(const char *routine = __builtin_FUNCTION())
{
    // The default argument is evaluated at the call, so the error is reported under the name of
    // the division routine that called, not of this helper.
    ereport_as(routine, ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
}

void div_var(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result, int rscale,
             bool round)
{
    int var1ndigits = var1->ndigits;
    int var2ndigits = var2->ndigits;

    // The first divisor digit must be nonzero because the quotient digits are estimated from it. A
    // divisor with a leading zero digit is refused in the same way as zero.
    if (var2ndigits == 0 || var2->digits[0] == 0)
        division_by_zero();
    if (var1ndigits == 0) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }

    int res_sign = var1->sign == var2->sign ? NUMERIC_POS : NUMERIC_NEG;
    int res_weight = var1->weight - var2->weight;
    // Digits up to the point plus enough to cover rscale, rounded up to whole base-10000 digits:
    // rscale 5 needs (5 + 3) / 4 = 2 of them.
    int res_ndigits = res_weight + 1 + (rscale + DEC_DIGITS - 1) / DEC_DIGITS;
    res_ndigits = Max(res_ndigits, 1);
    // One more quotient digit is computed when rounding, because round_var may have to look at the
    // digit just behind the last one kept.
    if (round)
        res_ndigits++;

    /* The dividend, then the divisor, each after a leading zero digit. */
    int div_ndigits = Max(res_ndigits + var2ndigits, var1ndigits);
    // One zeroed block holds both numbers. The zeros behind the dividend serve as its further
    // digits, so the division can run on past the end of var1. The leading zero of each number
    // takes the carry when it is scaled or multiplied.
    NumericDigit *dividend = palloc0_array<NumericDigit>((Size) div_ndigits + var2ndigits + 2);
    NumericDigit *divisor = dividend + (div_ndigits + 1);
    memcpy(dividend + 1, var1->digits, (Size) var1ndigits * sizeof(NumericDigit));
    memcpy(divisor + 1, var2->digits, (Size) var2ndigits * sizeof(NumericDigit));

    /* The operands are copied: result may be one of them. */
    alloc_var(result, res_ndigits);
    NumericDigit *res_digits = result->digits;

    if (var2ndigits == 1) {
        int divisor1 = divisor[1];
        int carry = 0;
        for (int i = 0; i < res_ndigits; i++) {
            // Short division: carry is the remainder so far, below divisor1, so the quotient digit
            // is below 10000. For 7 / 2 the first digit is 3 and the remainder 1, and the next
            // step divides 10000 to give 5000.
            carry = carry * NBASE + dividend[i + 1];
            res_digits[i] = (NumericDigit) (carry / divisor1);
            carry = carry % divisor1;
        }
    } else {
        /* Scale so that the first divisor digit is at least NBASE/2 (Knuth's D1). */
        if (divisor[1] < HALF_NBASE) {
            // Multiplying both numbers by d leaves the quotient unchanged. For a divisor with
            // digits 12, 9999, d = 10000 / 13 = 769, and 129999 * 769 = 99969231 gives digits
            // 9996, 9231: the first is large enough and nothing carries out.
            int d = NBASE / (divisor[1] + 1);
            int carry = 0;
            for (int i = var2ndigits; i > 0; i--) {
                carry += divisor[i] * d;
                divisor[i] = (NumericDigit) (carry % NBASE);
                carry = carry / NBASE;
            }
            Assert(carry == 0);
            carry = 0;
            // Runs down to entry 0, unlike the divisor loop, because scaling can push the dividend
            // into its leading zero.
            for (int i = var1ndigits; i >= 0; i--) {
                carry += dividend[i] * d;
                dividend[i] = (NumericDigit) (carry % NBASE);
                carry = carry / NBASE;
            }
            Assert(carry == 0);
            Assert(divisor[1] >= HALF_NBASE);
        }
        // The estimate uses the two leading divisor digits. They exist because the one-digit case
        // was handled above, and they are read after scaling.
        int divisor1 = divisor[1];
        int divisor2 = divisor[2];

        for (int j = 0; j < res_ndigits; j++) {
            CHECK_FOR_INTERRUPTS();
            int next2digits = dividend[j] * NBASE + dividend[j + 1];
            if (next2digits == 0) {
                res_digits[j] = 0;
                continue;
            }
            // When the leading dividend digit equals divisor1 the plain quotient could reach
            // 10000, which is no single digit, so the estimate starts at 9999.
            int qhat = dividend[j] == divisor1 ? NBASE - 1 : next2digits / divisor1;
            // Tests the estimate against the second divisor digit and lowers it while it is too
            // large. As divisor1 is at least 5000, what remains is at most one too large, which
            // the add-back below corrects.
            while (divisor2 * qhat > (next2digits - qhat * divisor1) * NBASE + dividend[j + 2])
                qhat--;

            if (qhat > 0) {
                int carry = 0;
                int borrow = 0;
                // Subtracts qhat times the divisor from the dividend in one pass, with separate
                // carries for the product and the difference. Going down to i = 0 lets the
                // divisor's leading zero absorb the last product carry.
                for (int i = var2ndigits; i >= 0; i--) {
                    carry += divisor[i] * qhat;
                    borrow -= carry % NBASE;
                    carry = carry / NBASE;
                    borrow += dividend[j + i];
                    if (borrow < 0) {
                        dividend[j + i] = (NumericDigit) (borrow + NBASE);
                        borrow = -1;
                    } else {
                        dividend[j + i] = (NumericDigit) borrow;
                        borrow = 0;
                    }
                }
                Assert(carry == 0);
                /* qhat was one too large: add the divisor back. */
                if (borrow != 0) {
                    qhat--;
                    carry = 0;
                    for (int i = var2ndigits; i >= 0; i--) {
                        carry += dividend[j + i] + divisor[i];
                        if (carry >= NBASE) {
                            dividend[j + i] = (NumericDigit) (carry - NBASE);
                            carry = 1;
                        } else {
                            dividend[j + i] = (NumericDigit) carry;
                            carry = 0;
                        }
                    }
                    // The carry out of the addition cancels the borrow of the subtraction, so the
                    // remainder is again between zero and the divisor.
                    Assert(carry == 1);
                }
            }
            res_digits[j] = (NumericDigit) qhat;
        }
    }
    pfree(dividend);

    // The operands' weights and signs were read at the top, so these fields can be written even if
    // result is var1 or var2.
    result->weight = res_weight;
    result->sign = res_sign;
    // The quotient digits come from exact long division, so cutting them off gives the true
    // truncated quotient, as mod_var and numeric_div_trunc require.
    if (round)
        round_var(result, rscale);
    else
        trunc_var(result, rscale);
    strip_var(result);
}

/* Carry from an entry that may be negative or above NBASE - 1. */
static inline int split_carry(int *entry)
{
    // The carry is rounded down so that the entry left behind lies in 0..9999: 25000 leaves 5000
    // with carry 2, and -1 leaves 9999 with carry -1.
    int newdig = *entry;
    int carry;
    if (newdig < 0)
        carry = (newdig + 1) / NBASE - 1;
    else if (newdig >= NBASE)
        carry = newdig / NBASE;
    else
        carry = 0;
    *entry = newdig - carry * NBASE;
    return carry;
}

/* The quotient digit estimated from four entries at qi. */
static inline int estimate_qdigit(const int *div, int qi, int div_ndigits, double fdivisorinverse)
{
    // Four entries are joined into one floating-point number scaled like fdivisor, so that
    // multiplying by the inverse gives the digit directly. Entries past the end of the array count
    // as zero.
    double fdividend = (double) div[qi];
    for (int i = 1; i < 4; i++) {
        fdividend *= NBASE;
        if (qi + i <= div_ndigits)
            fdividend += (double) div[qi + i];
    }
    double fquotient = fdividend * fdivisorinverse;
    // Rounds downwards; a negative whole number goes one lower still. An estimate that is slightly
    // off does no harm to the total, because the remainder is computed from the digit actually
    // chosen and later digits make up the difference.
    return fquotient >= 0.0 ? (int) fquotient : ((int) fquotient) - 1;
}

void div_var_fast(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result, int rscale,
                  bool round)
{
    int var1ndigits = var1->ndigits;
    int var2ndigits = var2->ndigits;
    const NumericDigit *var1digits = var1->digits;
    const NumericDigit *var2digits = var2->digits;

    if (var2ndigits == 0 || var2digits[0] == 0)
        division_by_zero();
    if (var1ndigits == 0) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }

    int res_sign = var1->sign == var2->sign ? NUMERIC_POS : NUMERIC_NEG;
    // One higher than in div_var, because the dividend is stored from div[1] and the first
    // quotient entry falls on the empty div[0].
    int res_weight = var1->weight - var2->weight + 1;
    int div_ndigits = res_weight + 1 + (rscale + DEC_DIGITS - 1) / DEC_DIGITS + DIV_GUARD_DIGITS;
    div_ndigits = Max(div_ndigits, DIV_GUARD_DIGITS);
    div_ndigits = Max(div_ndigits, var1ndigits);

    int *div = palloc0_array<int>((Size) div_ndigits + 1);
    for (int i = 0; i < var1ndigits; i++)
        div[i + 1] = var1digits[i];

    // The first four divisor digits, with missing ones taken as zero, approximate the whole
    // divisor. This is where the result loses exactness; the guard digits keep the error behind
    // the places that are wanted.
    double fdivisor = (double) var2digits[0];
    for (int i = 1; i < 4; i++) {
        fdivisor *= NBASE;
        if (i < var2ndigits)
            fdivisor += (double) var2digits[i];
    }
    double fdivisorinverse = 1.0 / fdivisor;

    /* maxdiv bounds abs(any entry) / (NBASE - 1): normalise before an int could overflow. */
    int maxdiv = 1;
    int qi;
    for (qi = 0; qi < div_ndigits; qi++) {
        CHECK_FOR_INTERRUPTS();
        // From here on the entries left of qi hold finished quotient digits and those from qi
        // onwards the remainder. Remainder entries may be negative or above 9999, since carries
        // are put off.
        int qdigit = estimate_qdigit(div, qi, div_ndigits, fdivisorinverse);
        if (qdigit != 0) {
            maxdiv += Abs(qdigit);
            if (maxdiv > INT_MAX / (NBASE - 1)) {
                int carry = 0;
                for (int i = div_ndigits; i > qi; i--) {
                    div[i] += carry;
                    carry = split_carry(&div[i]);
                }
                // Carries from the right are gathered in div[qi], which is not split itself: the
                // entry to its left is already a quotient digit.
                div[qi] += carry;
                maxdiv = Max(Abs(div[qi]) / (NBASE - 1), 1);
                // Settling the carries can alter the four entries the estimate reads, so the digit
                // is estimated again before it is used.
                qdigit = estimate_qdigit(div, qi, div_ndigits, fdivisorinverse);
                maxdiv += Abs(qdigit);
            }
            if (qdigit != 0) {
                // Divisor digits that would fall behind the last entry are ignored, which also
                // keeps the loop inside the array.
                int istop = Min(var2ndigits, div_ndigits - qi + 1);
                for (int i = 0; i < istop; i++)
                    div[qi + i] -= qdigit * var2digits[i];
            }
        }
        // Whatever is left at qi moves into the next entry at 10000 times its value, and the freed
        // entry stores the quotient digit. For 7 / 2, entry 1 gives 3, and the 1 left over reaches
        // entry 2 as 10000.
        div[qi + 1] += div[qi] * NBASE;
        div[qi] = qdigit;
    }
    {
        // The last entry has no neighbour to pass a remainder to, so it is estimated on its own
        // outside the loop.
        double fdividend = (double) div[qi];
        for (int i = 1; i < 4; i++)
            fdividend *= NBASE;
        double fquotient = fdividend * fdivisorinverse;
        div[qi] = fquotient >= 0.0 ? (int) fquotient : ((int) fquotient) - 1;
    }

    NumericDigit *res_buf = palloc_array<NumericDigit>((Size) div_ndigits + 2);
    res_buf[0] = 0;
    int carry = 0;
    // The quotient entries may themselves be negative or above 9999 after the estimates. One pass
    // from the right turns them into proper digits.
    for (int i = div_ndigits; i >= 0; i--) {
        div[i] += carry;
        carry = split_carry(&div[i]);
        res_buf[i + 1] = (NumericDigit) div[i];
    }
    Assert(carry == 0);
    pfree(div);

    install_digits(result, res_buf, div_ndigits + 1, res_weight, result->dscale);
    result->sign = res_sign;
    if (round)
        round_var(result, rscale);
    else
        trunc_var(result, rscale);
    strip_var(result);
}

// Finds the first nonzero digit of each operand and its weight, estimates the weight of the
// quotient from them, and picks a scale that leaves enough significant digits. Leading zero digits
// are skipped, so unstripped input works too.
int select_div_scale(const NumericWorkVar *var1, const NumericWorkVar *var2)
{
    int weight1 = 0, firstdigit1 = 0;
    for (int i = 0; i < var1->ndigits; i++) {
        firstdigit1 = var1->digits[i];
        if (firstdigit1 != 0) {
            weight1 = var1->weight - i;
            break;
        }
    }
    int weight2 = 0, firstdigit2 = 0;
    for (int i = 0; i < var2->ndigits; i++) {
        firstdigit2 = var2->digits[i];
        if (firstdigit2 != 0) {
            weight2 = var2->weight - i;
            break;
        }
    }

    /* At least 16 significant digits, and no fewer places than either input shows. */
    int qweight = weight1 - weight2;
    // With a first digit no larger than the divisor's, the quotient may start one base-10000 place
    // lower, so the lower weight is assumed. For 1 / 3 qweight becomes -1 and the scale 16 + 4 =
    // 20.
    if (firstdigit1 <= firstdigit2)
        qweight--;
    int rscale = NUMERIC_MIN_SIG_DIGITS - qweight * DEC_DIGITS;
    rscale = Max(rscale, var1->dscale);
    rscale = Max(rscale, var2->dscale);
    rscale = Max(rscale, NUMERIC_MIN_DISPLAY_SCALE);
    // The upper limit comes last and so wins over the other demands; a very small quotient may
    // then show fewer significant digits.
    rscale = Min(rscale, NUMERIC_MAX_DISPLAY_SCALE);
    return rscale;
}

// Computes var1 - var2 * trunc(var1 / var2), so a nonzero result has the sign of var1: -7 mod 3
// has the quotient -2 and gives -7 + 6 = -1. A zero divisor is reported by div_var.
void mod_var(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result)
{
    NumericWorkVar tmp;
    init_var(&tmp);
    div_var(var1, var2, &tmp, 0, false);
    // The quotient is a whole number, so the scale of var2 is enough to hold the product exactly.
    mul_var(var2, &tmp, &tmp, var2->dscale);
    sub_var(var1, &tmp, result);
    free_var(&tmp);
}

/* ---- rounding ---- */

void round_var(NumericWorkVar *var, int rscale)
{
    var->dscale = rscale;
    // The number of decimal digits kept, counted from the start of the first stored digit. For
    // 1.2345678 rounded to two places this is 4 + 2 = 6.
    int di = (var->weight + 1) * DEC_DIGITS + rscale;
    // Less than nothing is kept, so even the first digit cannot round up to a unit and the result
    // is zero. At exactly 0 it still can: 0.5 rounded to no places goes on and becomes 1.
    if (di < 0) {
        var->ndigits = 0;
        var->weight = 0;
        var->sign = NUMERIC_POS;
        return;
    }

    int ndigits = (di + DEC_DIGITS - 1) / DEC_DIGITS;
    di %= DEC_DIGITS;
    // When the value has no digits beyond the wanted place there is nothing to round, and the new
    // dscale is the whole change.
    if (!(ndigits < var->ndigits || (ndigits == var->ndigits && di > 0)))
        return;

    NumericDigit *digits = var->digits;
    var->ndigits = ndigits;
    int carry;
    if (di == 0) {
        // The cut falls between two stored digits, so the first dropped digit decides: 5000 or
        // more rounds up.
        carry = digits[ndigits] >= HALF_NBASE ? 1 : 0;
    } else {
        ndigits--;
        // The cut falls inside a digit. With two places kept of 2345, pow10 is 100 and extra is
        // 45; the digit becomes 2300, and as 45 is below 50 it stays so.
        int pow10 = round_powers[di];
        int extra = digits[ndigits] % pow10;
        digits[ndigits] = (NumericDigit) (digits[ndigits] - extra);
        carry = 0;
        if (extra >= pow10 / 2) {
            // Adds one unit of the last kept place. In 9950 rounded to hundreds, 9900 + 100
            // reaches 10000, so the digit becomes 0 and a 1 is carried.
            pow10 += digits[ndigits];
            if (pow10 >= NBASE) {
                pow10 -= NBASE;
                carry = 1;
            }
            digits[ndigits] = (NumericDigit) pow10;
        }
    }

    // ndigits now indexes the last digit handled and may drop to -1, which addresses the spare
    // digit in front. Any buffer given to round_var must have that digit, set to zero.
    while (carry) {
        carry += digits[--ndigits];
        if (carry >= NBASE) {
            digits[ndigits] = (NumericDigit) (carry - NBASE);
            carry = 1;
        } else {
            digits[ndigits] = (NumericDigit) carry;
            carry = 0;
        }
    }

    /* A carry out of the first digit landed in the spare digit before it. */
    if (ndigits < 0) {
        Assert(ndigits == -1);
        Assert(var->digits > var->buf);
        var->digits--;
        var->ndigits++;
        var->weight++;
    }
}

void trunc_var(NumericWorkVar *var, int rscale)
{
    var->dscale = rscale;
    int di = (var->weight + 1) * DEC_DIGITS + rscale;
    // Unlike round_var this includes 0: with no decimal digit kept, truncation always gives zero,
    // so 0.6 becomes 0 here but 1 there.
    if (di <= 0) {
        var->ndigits = 0;
        var->weight = 0;
        var->sign = NUMERIC_POS;
        return;
    }
    int ndigits = (di + DEC_DIGITS - 1) / DEC_DIGITS;
    if (ndigits <= var->ndigits) {
        var->ndigits = ndigits;
        di %= DEC_DIGITS;
        if (di > 0) {
            NumericDigit *digits = var->digits;
            ndigits--;
            int extra = digits[ndigits] % round_powers[di];
            // Clears the decimal digits behind the cut in the last kept digit: 2345 with two
            // places kept loses 45 and becomes 2300.
            digits[ndigits] = (NumericDigit) (digits[ndigits] - extra);
        }
    }
}

// Truncation already rounds a negative value up, so one is added just for a positive value that
// lost a fraction: 2.1 becomes 3 and -2.1 becomes -2. The work is done on a copy because trunc_var
// changes its argument.
void ceil_var(const NumericWorkVar *var, NumericWorkVar *result)
{
    NumericWorkVar tmp;
    init_var(&tmp);
    set_var_from_var(var, &tmp);
    trunc_var(&tmp, 0);
    if (var->sign == NUMERIC_POS && cmp_var(var, &tmp) != 0)
        add_var(&tmp, &const_one, &tmp);
    set_var_from_var(&tmp, result);
    free_var(&tmp);
}

void floor_var(const NumericWorkVar *var, NumericWorkVar *result)
{
    NumericWorkVar tmp;
    init_var(&tmp);
    set_var_from_var(var, &tmp);
    trunc_var(&tmp, 0);
    // The mirror of ceil_var: truncation moves a negative value up, so -2.1 becomes -2 and needs
    // one subtracted to reach -3.
    if (var->sign == NUMERIC_NEG && cmp_var(var, &tmp) != 0)
        sub_var(&tmp, &const_one, &tmp);
    set_var_from_var(&tmp, result);
    free_var(&tmp);
}

/* ---- SQL operators ---- */

static Numeric nan_result() { return make_result(&const_nan); }

static Numeric copy_numeric(Numeric num)
{
    // The header operators edit the returned value in place, so they need their own copy and must
    // not touch the argument.
    Numeric res = (Numeric) palloc(VARSIZE(num));
    memcpy(res, num, VARSIZE(num));
    return res;
}

Datum numeric_add(QX_FUNCTION_ARGS) { return numeric_apply2(QX_GETARG_NUMERIC(0), QX_GETARG_NUMERIC(1), add_var); }
Datum numeric_sub(QX_FUNCTION_ARGS) { return numeric_apply2(QX_GETARG_NUMERIC(0), QX_GETARG_NUMERIC(1), sub_var); }
Datum numeric_mod(QX_FUNCTION_ARGS) { return numeric_apply2(QX_GETARG_NUMERIC(0), QX_GETARG_NUMERIC(1), mod_var); }

Datum numeric_mul(QX_FUNCTION_ARGS)
{
    return numeric_apply2(QX_GETARG_NUMERIC(0), QX_GETARG_NUMERIC(1), [](const NumericWorkVar *a, const NumericWorkVar *b, NumericWorkVar *r) {
        // The sum of the two scales has room for each decimal place of the product, so nothing is
        // rounded off: 1.5 * 0.25 gives 0.375.
        mul_var(a, b, r, a->dscale + b->dscale);
    });
}

Datum numeric_div(QX_FUNCTION_ARGS)
{
    return numeric_apply2(QX_GETARG_NUMERIC(0), QX_GETARG_NUMERIC(1), [](const NumericWorkVar *a, const NumericWorkVar *b, NumericWorkVar *r) {
        div_var(a, b, r, select_div_scale(a, b), true);
    });
}

Datum numeric_div_trunc(QX_FUNCTION_ARGS)
{
    // Truncates towards zero, so -7 divided by 2 gives -3 and not -4.
    return numeric_apply2(QX_GETARG_NUMERIC(0), QX_GETARG_NUMERIC(1),
                     [](const NumericWorkVar *a, const NumericWorkVar *b, NumericWorkVar *r) { div_var(a, b, r, 0, false); });
}

Datum numeric_inc(QX_FUNCTION_ARGS)
{
    return numeric_apply1(QX_GETARG_NUMERIC(0),
                    [](const NumericWorkVar *a, NumericWorkVar *r) { add_var(a, &const_one, r); });
}

Datum numeric_ceil(QX_FUNCTION_ARGS) { return numeric_apply1(QX_GETARG_NUMERIC(0), ceil_var); }
Datum numeric_floor(QX_FUNCTION_ARGS) { return numeric_apply1(QX_GETARG_NUMERIC(0), floor_var); }

Datum numeric_abs(QX_FUNCTION_ARGS)
{
    Numeric num = QX_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        QX_RETURN_NUMERIC(nan_result());
    Numeric res = copy_numeric(num);
    // The short and long header forms keep the sign in different bits, so each is cleared with its
    // own mask. The digits are unaffected and no working variable is needed.
    if (NUMERIC_IS_SHORT(num))
        res->n_header = (uint16) (num->n_header & ~NUMERIC_SHORT_SIGN_MASK);
    else
        res->n_header = (uint16) (num->n_header & NUMERIC_DSCALE_MASK);
    QX_RETURN_NUMERIC(res);
}

Datum numeric_uminus(QX_FUNCTION_ARGS)
{
    Numeric num = QX_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        QX_RETURN_NUMERIC(nan_result());
    Numeric res = copy_numeric(num);
    /* Zero keeps its positive sign. */
    if (NUMERIC_NDIGITS(num) != 0) {
        // A short header flips its sign bit. A long one is rebuilt from the opposite sign and the
        // display scale, the two things it holds.
        if (NUMERIC_IS_SHORT(num))
            res->n_header = (uint16) (num->n_header ^ NUMERIC_SHORT_SIGN_MASK);
        else if (NUMERIC_SIGN(num) == NUMERIC_POS)
            res->n_header = (uint16) (NUMERIC_NEG | NUMERIC_DSCALE(num));
        else
            res->n_header = (uint16) NUMERIC_DSCALE(num);
    }
    QX_RETURN_NUMERIC(res);
}

Datum numeric_uplus(QX_FUNCTION_ARGS) { QX_RETURN_NUMERIC(copy_numeric(QX_GETARG_NUMERIC(0))); }

Datum numeric_sign(QX_FUNCTION_ARGS)
{
    Numeric num = QX_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        QX_RETURN_NUMERIC(nan_result());
    if (NUMERIC_NDIGITS(num) == 0)
        QX_RETURN_NUMERIC(make_result(&const_zero));
    // A copy of the struct, so setting the sign leaves the shared constant as it is. The digit
    // pointer still refers to the constant's digits, so this variable must not be freed.
    NumericWorkVar result = const_one;
    result.sign = NUMERIC_SIGN(num);
    QX_RETURN_NUMERIC(make_result(&result));
}

/* Rounds or truncates to scale places; a negative scale shows no places. */
static Datum round_or_trunc(FunctionCallFrame *fcinfo, bool round)
{
    Numeric num = QX_GETARG_NUMERIC(0);
    int32 scale = QX_GETARG_INT32(1);
    if (NUMERIC_IS_NAN(num))
        QX_RETURN_NUMERIC(nan_result());
    // Clamping comes before the scale enters the digit arithmetic of round_var and trunc_var,
    // which an extreme argument could overflow.
    scale = Max(scale, -NUMERIC_MAX_RESULT_SCALE);
    scale = Min(scale, NUMERIC_MAX_RESULT_SCALE);

    NumericWorkVar arg;
    init_var(&arg);
    set_var_from_num(num, &arg);
    if (round)
        round_var(&arg, scale);
    else
        trunc_var(&arg, scale);
    // A negative scale clears digits left of the point: 1234 at scale -2 becomes 1200. The display
    // scale cannot be negative, so it is put back to 0 afterwards.
    if (scale < 0)
        arg.dscale = 0;
    Numeric res = make_result(&arg);
    free_var(&arg);
    QX_RETURN_NUMERIC(res);
}

Datum numeric_round(QX_FUNCTION_ARGS) { return round_or_trunc(fcinfo, true); }
Datum numeric_trunc(QX_FUNCTION_ARGS) { return round_or_trunc(fcinfo, false); }
