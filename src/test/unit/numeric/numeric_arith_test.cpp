// Numeric arithmetic, rounding, the transcendental functions, conversions
// and the aggregates' transition and final functions.
#include "numeric_helpers.h"

#include "nodes/makefuncs.h"
#include "nodes/primnodes.h"
#include "support/builtin_call.h"
#include "utils/array.h"
#include "utils/float.h"
#include "utils/lsyscache.h"

#include <cmath>
#include <climits>
#include <string>
#include <vector>

namespace {

// Operands go in as text and results come back as text, so a row checks the display scale along
// with the value. Sums and differences take the larger scale of the two operands (1.50 - 1.5 is
// 0.00), while products add the scales (one decimal times two decimals gives 3.125).
TEST_F(NumericTest, ArithmeticTable)
{
    // Quotients pick their own scale: 10 / 4 gets 16 decimals and 1 / 3 gets 20, but a dividend
    // written with 21 decimals keeps 21. Truncating division cuts toward zero (-7 by 2 is -3), and
    // the remainder takes the sign of the dividend (7 mod -3 is 1). A NaN dividend is answered
    // before the divisor is tested, so NaN / 0 is NaN and not an error.
    struct Case {
        QxFunction fn;
        const char *a, *b, *result;
    } cases[] = {
        {numeric_add, "1.1", "2.22", "3.32"},
        {numeric_add, "-0.0", "0", "0.0"},
        {numeric_add, "9999.9999", "0.0001", "10000.0000"},
        {numeric_add, "-5", "3", "-2"},
        {numeric_add, "5", "-5.00", "0.00"},
        {numeric_sub, "1.50", "1.5", "0.00"},
        {numeric_sub, "1", "10000.5", "-9999.5"},
        {numeric_sub, "-1", "-1", "0"},
        {numeric_mul, "2.5", "1.25", "3.125"},
        {numeric_mul, "-3", "0.5", "-1.5"},
        {numeric_mul, "0.00", "123", "0.00"},
        {numeric_mul, "99999999", "99999999", "9999999800000001"},
        {numeric_div, "1", "3", "0.33333333333333333333"},
        {numeric_div, "10", "4", "2.5000000000000000"},
        {numeric_div, "1.000000000000000000000", "3", "0.333333333333333333333"},
        {numeric_div, "2", "3", "0.66666666666666666667"},
        {numeric_div, "-2", "3", "-0.66666666666666666667"},
        {numeric_div, "0", "7", "0.00000000000000000000"},
        {numeric_div, "123456789", "0.001", "123456789000.00000000"},
        {numeric_div_trunc, "-7", "2", "-3"},
        {numeric_div_trunc, "7.9", "2", "3"},
        {numeric_mod, "-7", "2", "-1"},
        {numeric_mod, "7.5", "2", "1.5"},
        {numeric_mod, "7", "-3", "1"},
        {numeric_mod, "NaN", "0", "NaN"},
        {numeric_div, "NaN", "0", "NaN"},
        {numeric_add, "1", "NaN", "NaN"},
    };
    // The operands are added to the failure text because every row fails at the same source line.
    for (const Case &c : cases)
        EXPECT_EQ(op2(c.fn, c.a, c.b), c.result) << c.a << " " << c.b;

    // The zero divisor is written with three decimals, so it has to be recognised by its value
    // whatever its display scale.
    for (QxFunction fn : {numeric_div, numeric_div_trunc, numeric_mod})
        EXPECT_REPORT(op2(fn, "5", "0.000"), "22012", "division by zero");
}

// Values are held in base-10000 digits, so 3000 nines fill 750 of them and carries have to travel
// through a long product.
TEST_F(NumericTest, LongOperandsKeepEveryDigit)
{
    // (10^n - 1)^2 = 10^2n - 2*10^n + 1 for a few thousand digits at scale 0.
    std::string nines(3000, '9');
    // The small case shows the pattern: 99 * 99 is 9801, which is n-1 nines, an 8, n-1 zeros and a
    // 1 for n = 2.
    std::string square = op2(numeric_mul, nines.c_str(), nines.c_str());
    EXPECT_EQ(square, std::string(2999, '9') + "8" + std::string(2999, '0') + "1");
    // Dividing the square by its root leaves no remainder, and the truncating form returns no
    // decimals, so the quotient can be compared with the operand's own text.
    std::string quotient = op2(numeric_div_trunc, square.c_str(), nines.c_str());
    EXPECT_EQ(quotient, nines);
    // Divisors whose first digit is small and large take both scalings of the long division.
    EXPECT_EQ(op2(numeric_div, "1000000000000", "1234.5678"), "810000066.42000545");
    // The leading base-10000 digit of this divisor is 9876, against 1234 in the division above.
    EXPECT_EQ(op2(numeric_div, "1000000000000", "9876.54321"), "101249999.99873438");
}

TEST_F(NumericTest, RoundingAndTruncation)
{
    // The scale counts decimals to keep. A negative scale rounds to the left of the decimal point,
    // so -2 rounds to hundreds.
    auto round = [](const char *s, int scale) {
        return out(DirectFunctionCall2(numeric_round, num(s), Int32GetDatum(scale)));
    };
    auto trunc = [](const char *s, int scale) {
        return out(DirectFunctionCall2(numeric_trunc, num(s), Int32GetDatum(scale)));
    };
    // Ties go away from zero on both sides, so 2.5 becomes 3 and -2.5 becomes -3; rounding half to
    // even would give 2 and -2.
    EXPECT_EQ(round("2.5", 0), "3");
    EXPECT_EQ(round("-2.5", 0), "-3");
    EXPECT_EQ(round("0.5", 0), "1");
    EXPECT_EQ(round("0.4", 0), "0");
    // The carry runs out of the single base-10000 digit 9999, so the result needs a new leading
    // digit and a higher weight.
    EXPECT_EQ(round("9999.5", 0), "10000");
    // Here the carry passes through the fraction and two full integer digits before it makes a new
    // one, and the one requested decimal is still printed.
    EXPECT_EQ(round("99999999.99", 1), "100000000.0");
    EXPECT_EQ(round("1234.5", -2), "1200");
    EXPECT_EQ(round("1250", -2), "1300");
    // The rounding position lies left of the value's first decimal digit; 49 is under half of 100
    // and drops to zero.
    EXPECT_EQ(round("49", -2), "0");
    EXPECT_EQ(round("1.23456", 3), "1.235");
    EXPECT_EQ(round("1.2", 3), "1.200");
    EXPECT_EQ(round("NaN", 1), "NaN");
    // A requested scale of 3000 is cut to 2000, which is why 2000 zeros are expected.
    EXPECT_EQ(round("1", 3000), "1." + std::string(2000, '0'));
    EXPECT_EQ(round("1", -3000), "0");
    // Truncation moves toward zero, unlike floor, which would give -2 here.
    EXPECT_EQ(trunc("-1.99", 0), "-1");
    EXPECT_EQ(trunc("1234", -2), "1200");
    // The tens position is left of everything stored, so nothing remains.
    EXPECT_EQ(trunc("0.5", -1), "0");
    EXPECT_EQ(trunc("1.23456", 4), "1.2345");
    EXPECT_EQ(trunc("1.2", 2), "1.20");

    // Ceiling and floor part ways on a negative fraction: -0.5 goes up to 0 and down to -1.
    EXPECT_EQ(op1(numeric_ceil, "-0.5"), "0");
    EXPECT_EQ(op1(numeric_floor, "-0.5"), "-1");
    EXPECT_EQ(op1(numeric_ceil, "1.0001"), "2");
    EXPECT_EQ(op1(numeric_floor, "2"), "2");
    // A value that is already whole still loses its decimals.
    EXPECT_EQ(op1(numeric_floor, "2.000"), "2");
    EXPECT_EQ(op1(numeric_ceil, "-2.7"), "-2");
    // The ceiling of -0.5 is a positive zero.
    EXPECT_EQ(NUMERIC_SIGN(DatumGetNumeric(DirectFunctionCall1(numeric_ceil, num("-0.5")))), NUMERIC_POS);

    // The sign function looks at the value, so a zero typed with a minus and decimals gives plain
    // 0.
    EXPECT_EQ(op1(numeric_sign, "-0.00"), "0");
    EXPECT_EQ(op1(numeric_sign, "-7.5"), "-1");
    EXPECT_EQ(op1(numeric_sign, "1e300"), "1");
    EXPECT_EQ(op1(numeric_uminus, "0"), "0");
    // Printing alone could not show a stray minus on zero, so the sign bits are read directly.
    // Negation has to leave zero positive.
    EXPECT_EQ(NUMERIC_SIGN(DatumGetNumeric(DirectFunctionCall1(numeric_uminus, num("0.0")))), NUMERIC_POS);
    EXPECT_EQ(op1(numeric_uminus, "1.5"), "-1.5");
    // 1e300 has weight 75 in base 10000, too large for the short header, so these two lines flip
    // the sign in the long header, while 1.5 above covers the short one.
    EXPECT_EQ(op1(numeric_uminus, "-1e300"), "1" + std::string(300, '0'));
    EXPECT_EQ(op1(numeric_uminus, "1e300"), "-1" + std::string(300, '0'));
    EXPECT_EQ(op1(numeric_abs, "-5.20"), "5.20");
    // Absolute value is likewise checked on both header forms.
    EXPECT_EQ(op1(numeric_abs, "-1e300"), "1" + std::string(300, '0'));
    EXPECT_EQ(op1(numeric_abs, "NaN"), "NaN");
    EXPECT_EQ(op1(numeric_uplus, "-3.0"), "-3.0");
    EXPECT_EQ(op1(numeric_uplus, "NaN"), "NaN");
    // Adding one carries out of the digit 9999 while the two decimals stay as they were.
    EXPECT_EQ(op1(numeric_inc, "9999.99"), "10000.99");
    EXPECT_EQ(op1(numeric_inc, "-1"), "0");
}

// Result scales are part of the contract here. Square roots of nonzero values show 16 significant
// digits, so a large argument gets fewer decimals (10000.00000000000) and a small one gets more
// (0.01000000000000000). Logarithms and powers in the table show 16 decimals.
TEST_F(NumericTest, TranscendentalFunctions)
{
    // For the logarithm the base comes first, so the pair 10 and 1000 gives 3.
    struct Case {
        QxFunction fn;
        const char *a;
        const char *b; // null for one-argument functions
        const char *result;
    } cases[] = {
        {numeric_sqrt, "2", nullptr, "1.414213562373095"},
        {numeric_sqrt, "4.00", nullptr, "2.000000000000000"},
        {numeric_sqrt, "100000000", nullptr, "10000.00000000000"},
        {numeric_sqrt, "0", nullptr, "0.000000000000000"},
        {numeric_sqrt, "0.0001", nullptr, "0.01000000000000000"},
        {numeric_exp, "0", nullptr, "1.0000000000000000"},
        {numeric_exp, "1", nullptr, "2.7182818284590452"},
        {numeric_exp, "-1", nullptr, "0.3678794411714423"},
        {numeric_exp, "10", nullptr, "22026.465794806717"},
        {numeric_ln, "1", nullptr, "0.0000000000000000"},
        {numeric_ln, "10", nullptr, "2.3025850929940457"},
        {numeric_ln, "0.5", nullptr, "-0.6931471805599453"},
        {numeric_log, "10", "1000", "3.0000000000000000"},
        {numeric_log, "2", "1024", "10.0000000000000000"},
        {numeric_power, "2", "10", "1024.0000000000000000"},
        {numeric_power, "0", "0", "1.0000000000000000"},
        {numeric_power, "-2", "3", "-8.0000000000000000"},
        {numeric_power, "2", "-2", "0.2500000000000000"},
        {numeric_power, "2", "0.5", "1.4142135623730950"},
        {numeric_power, "0", "0.5", "0.0000000000000000"},
        {numeric_power, "NaN", "2", "NaN"},
        {numeric_sqrt, "NaN", nullptr, "NaN"},
    };
    for (const Case &c : cases) {
        // A null second operand selects the one-argument call; op2 would otherwise hand a null
        // string to the input function.
        std::string got = c.b ? op2(c.fn, c.a, c.b) : op1(c.fn, c.a);
        EXPECT_EQ(got, c.result) << c.a << (c.b ? " " : "") << (c.b ? c.b : "");
    }

    EXPECT_REPORT(op1(numeric_sqrt, "-1"), "2201F", "cannot take square root of a negative number");
    EXPECT_REPORT(op1(numeric_exp, "6000"), "22003", "argument for function \"exp\" too big");
    // A hugely negative exponent is refused just like a positive one, although the true result
    // would be close to zero.
    EXPECT_REPORT(op1(numeric_exp, "-6000"), "22003", "argument for function \"exp\" too big");
    // This is just inside the limit of 6000. The result has about 2600 digits before the decimal
    // point, so only the absence of an error is checked.
    EXPECT_FALSE(catch_error([] { op1(numeric_exp, "5999.9"); }).has_value());
    EXPECT_REPORT(op1(numeric_ln, "0"), "2201E", "cannot take logarithm of zero");
    EXPECT_REPORT(op1(numeric_ln, "-1"), "2201E", "cannot take logarithm of a negative number");
    // The logarithm of 10 to base 1 is ln(10) / ln(1), and ln(1) is zero, so the error comes from
    // the division.
    EXPECT_REPORT(op2(numeric_log, "1", "10"), "22012", "division by zero");
    EXPECT_REPORT(op2(numeric_log, "10", "0"), "2201E", "cannot take logarithm of zero");
    EXPECT_REPORT(op2(numeric_power, "0", "-1"), "2201F", "zero raised to a negative power is undefined");
    // A negative base is accepted with a whole exponent, as -2 to the power 3 in the table, and
    // refused with a fractional one.
    EXPECT_REPORT(op2(numeric_power, "-8", "0.3333"), "2201F",
                  "a negative number raised to a non-integer power yields a complex result");

    auto fac = [](int64 n) { return out(DirectFunctionCall1(numeric_fac, Int64GetDatum(n))); };
    EXPECT_EQ(fac(0), "1");
    // Zero and negative arguments give 1 and raise no error.
    EXPECT_EQ(fac(-5), "1");
    EXPECT_EQ(fac(20), "2432902008176640000");
    EXPECT_EQ(fac(25), "15511210043330985984000000");
    // This is the first argument refused; the one below it is the last that fits.
    EXPECT_REPORT(fac(32178), "22003", "value overflows numeric format");
    // The largest factorial still fits: 32177! has 131068 digits.
    EXPECT_EQ(fac(32177).size(), 131068u);

    // Powers far beyond the stored range are decided without computing them.
    EXPECT_REPORT(op2(numeric_power, "2", "2147483647"), "22003", "value overflows numeric format");
    // 0.5 to the power -1000000 equals 2 to the power 1000000, which has 301030 digits, so a base
    // below one can overflow too.
    EXPECT_REPORT(op2(numeric_power, "0.5", "-1000000"), "22003", "value overflows numeric format");
    // A result too small to show is no error: it comes back as zero with the usual 16 decimals.
    EXPECT_EQ(op2(numeric_power, "2", "-2147483647"), "0.0000000000000000");
    // The odd exponent makes the true result negative, but a result that vanishes must print
    // without a minus.
    EXPECT_EQ(op2(numeric_power, "-0.5", "1000001"), "0.0000000000000000");
    // 10 to the power 1000 has 1001 integer digits; the other 17 characters are the decimal point
    // and 16 decimals.
    EXPECT_EQ(op2(numeric_power, "10", "1000").size(), 1001u + 17);
}

// A length coercion may be removed when the new modifier cannot alter a value that already obeys
// the old one. That holds if the target is unconstrained, or if the scale is equal and the
// precision is no smaller.
TEST_F(NumericTest, PlannerDropsCoercionsThatChangeNothing)
{
    // Builds the coercion call as an expression tree and hands it to the transform. A null result
    // means that the call has to stay.
    auto transform = [](int32 old_typmod, Node *typmod_arg) {
        // The source is a constant only for convenience. What the cases vary is its declared
        // modifier, not its value.
        Node *source = (Node *) makeConst(NUMERICOID, old_typmod, InvalidOid, -1, num("1"), false, false);
        FuncExpr *call = makeFuncExpr(1703, NUMERICOID, list_make2(source, typmod_arg), InvalidOid, InvalidOid,
                                      COERCIONFORM_IMPLICIT_CAST);
        return (Node *) DatumGetPointer(DirectFunctionCall1(numeric_transform, PointerGetDatum(call)));
    };
    auto typmod_const = [](int32 typmod) {
        return (Node *) makeConst(23, -1, InvalidOid, 4, Int32GetDatum(typmod), false, true);
    };
    // Going from (5,2) to (7,3) looks wider but stays a real call, because the display scale has
    // to change from two decimals to three.
    struct Case {
        int32 old_typmod, new_typmod;
        bool simplified;
    } cases[] = {
        {typmod_of(5, 2), -1, true},             // to unconstrained
        {typmod_of(5, 2), typmod_of(7, 2), true}, // wider, same scale
        {typmod_of(5, 2), typmod_of(5, 2), true},
        {typmod_of(5, 2), typmod_of(4, 2), false}, // narrower
        {typmod_of(5, 2), typmod_of(7, 3), false}, // other scale
        {-1, typmod_of(7, 2), false},            // from unconstrained
    };
    for (const Case &c : cases) {
        Node *r = transform(c.old_typmod, typmod_const(c.new_typmod));
        EXPECT_EQ(r != nullptr, c.simplified) << c.old_typmod << " to " << c.new_typmod;
        if (r) {
            // The replacement does no work at run time but must still carry the new modifier, or
            // the expression would report the old one.
            ASSERT_TRUE(IsA(r, RelabelType));
            EXPECT_EQ(((RelabelType *) r)->resulttypmod, c.new_typmod);
        }
    }
    // A null modifier constant tells the planner nothing, so the call is kept even though its
    // value field holds 0.
    EXPECT_EQ(transform(typmod_of(5, 2), (Node *) makeConst(23, -1, InvalidOid, 4, Int32GetDatum(0), true, true)), nullptr);
    // A column reference has no value at planning time, so the modifier is unknown and the call is
    // kept.
    Node *param = (Node *) makeVar(1, 1, 23, -1, InvalidOid, 0);
    EXPECT_EQ(transform(typmod_of(5, 2), param), nullptr);
}

TEST_F(NumericTest, IntegerConversions)
{
    auto to_int4 = [](const char *s) { return DatumGetInt32(DirectFunctionCall1(numeric_int4, num(s))); };
    auto to_int8 = [](const char *s) { return DatumGetInt64(DirectFunctionCall1(numeric_int8, num(s))); };
    auto to_int2 = [](const char *s) { return DatumGetInt16(DirectFunctionCall1(numeric_int2, num(s))); };
    // Conversion rounds ties away from zero, as numeric_round does at scale 0.
    EXPECT_EQ(to_int4("2.5"), 3);
    EXPECT_EQ(to_int4("-2.5"), -3);
    // The range test applies to the rounded value: 2147483647.4 rounds down to the maximum, while
    // the .5 case below rounds up to 2147483648 and is refused.
    EXPECT_EQ(to_int4("2147483647.4"), INT32_MAX);
    EXPECT_EQ(to_int4("-2147483648"), INT32_MIN);
    EXPECT_REPORT(to_int4("2147483647.5"), "22003", "integer out of range");
    EXPECT_REPORT(to_int4("-2147483649"), "22003", "integer out of range");
    EXPECT_REPORT(to_int4("NaN"), "0A000", "cannot convert NaN to integer");
    // The minimum has a magnitude one larger than the maximum, so a conversion that builds the
    // positive value first must allow for it.
    EXPECT_EQ(to_int8("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(to_int8("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(to_int8("0.4"), 0);
    EXPECT_REPORT(to_int8("9223372036854775808"), "22003", "bigint out of range");
    EXPECT_REPORT(to_int8("-9223372036854775809"), "22003", "bigint out of range");
    EXPECT_REPORT(to_int8("1e30"), "22003", "bigint out of range");
    EXPECT_REPORT(to_int8("NaN"), "0A000", "cannot convert NaN to bigint");
    // The same rounding before the range test holds for the 16-bit type.
    EXPECT_EQ(to_int2("32767.4"), 32767);
    EXPECT_EQ(to_int2("-32768"), -32768);
    EXPECT_REPORT(to_int2("32767.5"), "22003", "smallint out of range");
    EXPECT_REPORT(to_int2("NaN"), "0A000", "cannot convert NaN to smallint");

    // The magnitude of INT64_MIN does not fit a signed 64-bit integer, so simply negating it would
    // overflow.
    EXPECT_EQ(out(DirectFunctionCall1(int8_numeric, Int64GetDatum(INT64_MIN))), "-9223372036854775808");
    EXPECT_EQ(out(DirectFunctionCall1(int8_numeric, Int64GetDatum(INT64_MAX))), "9223372036854775807");
    // Zero is stored with no digits at all, so the digit count is checked and not just the text.
    EXPECT_EQ(NUMERIC_NDIGITS(DatumGetNumeric(DirectFunctionCall1(int4_numeric, Int32GetDatum(0)))), 0);
    // 10000 is the first magnitude that needs a second base-10000 position.
    EXPECT_EQ(out(DirectFunctionCall1(int4_numeric, Int32GetDatum(-10000))), "-10000");
    EXPECT_EQ(out(DirectFunctionCall1(int2_numeric, Int16GetDatum(-32768))), "-32768");
}

TEST_F(NumericTest, FloatConversions)
{
    auto from8 = [](float8 v) { return out(DirectFunctionCall1(float8_numeric, Float8GetDatum(v))); };
    // The shortest familiar text is expected, not the full binary expansion of the double; the
    // same goes for 1e300 below.
    EXPECT_EQ(from8(0.1), "0.1");
    EXPECT_EQ(from8(-2.5e-5), "-0.000025");
    EXPECT_EQ(from8(1e300), "1" + std::string(300, '0'));
    EXPECT_EQ(from8(std::nan("")), "NaN");
    // Numeric has no infinity here. The refusal carries the error of the text input function and
    // quotes the word it was given.
    EXPECT_REPORT(from8(HUGE_VAL), "22P02", "invalid input syntax for type numeric: \"inf\"");
    // A single-precision value contributes six significant digits, the number that the type
    // guarantees.
    EXPECT_EQ(out(DirectFunctionCall1(float4_numeric, Float4GetDatum(1.0f / 3))), "0.333333");

    auto to8 = [](const char *s) { return DatumGetFloat8(DirectFunctionCall1(numeric_float8, num(s))); };
    EXPECT_EQ(to8("1.5"), 1.5);
    EXPECT_TRUE(std::isnan(to8("NaN")));
    // The message repeats the whole value, a 1 and 400 zeros, not its exponent form.
    EXPECT_REPORT(to8("1e400"), "22003",
                  "\"1" + std::string(400, '0') + "\" is out of range for type double precision");
    EXPECT_EQ(DatumGetFloat4(DirectFunctionCall1(numeric_float4, num("0.25"))), 0.25f);
    EXPECT_TRUE(std::isnan(DatumGetFloat4(DirectFunctionCall1(numeric_float4, num("NaN")))));
    // The single-precision maximum is about 3.4e38, so 1e39 is out of range although a double
    // could hold it.
    EXPECT_REPORT(DirectFunctionCall1(numeric_float4, num("1e39")), "22003", "value out of range: overflow");
    // The planner's conversion has no range check.
    EXPECT_EQ(numeric_to_double_no_overflow(DatumGetNumeric(num("1e400"))), HUGE_VAL);
    EXPECT_EQ(numeric_to_double_no_overflow(DatumGetNumeric(num("-2.5"))), -2.5);
    EXPECT_TRUE(std::isnan(numeric_to_double_no_overflow(DatumGetNumeric(num("NaN")))));
}

TEST_F(NumericTest, WidthBucket)
{
    auto wb = [](const char *op, const char *b1, const char *b2, int32 count) {
        return DatumGetInt32(DirectFunctionCall4Coll(width_bucket_numeric, InvalidOid, num(op), num(b1), num(b2),
                                                     Int32GetDatum(count)));
    };
    // Five buckets over 0 to 10 are 2 wide, and 5 lies in the third, from 4 up to 6.
    EXPECT_EQ(wb("5", "0", "10", 5), 3);
    EXPECT_EQ(wb("0", "0", "10", 5), 1);
    // The lower bound belongs to bucket 1, but the upper bound is already outside and gives count
    // + 1.
    EXPECT_EQ(wb("10", "0", "10", 5), 6);
    EXPECT_EQ(wb("-1", "0", "10", 5), 0);
    // With the bounds reversed, buckets are counted downward from 10. The first bound stays
    // inclusive, and a value above it gives 0.
    EXPECT_EQ(wb("5", "10", "0", 5), 3);
    EXPECT_EQ(wb("10", "10", "0", 5), 1);
    EXPECT_EQ(wb("0", "10", "0", 5), 6);
    EXPECT_EQ(wb("11", "10", "0", 5), 0);
    EXPECT_EQ(wb("9.99", "0", "10", 5), 5);
    // The width is 10.036 / 5 = 2.0072 and the offset 5.326 is about 2.65 widths, so the value
    // lies in bucket 3.
    EXPECT_EQ(wb("5.35", "0.024", "10.06", 5), 3);
    // The overflow bucket is count + 1, which just fits here; one more bucket and it no longer
    // fits an int32.
    EXPECT_EQ(wb("10", "0", "10", INT_MAX - 1), INT_MAX);
    EXPECT_REPORT(wb("10", "0", "10", INT_MAX), "22003", "integer out of range");
    EXPECT_REPORT(wb("1", "0", "10", 0), "2201G", "count must be greater than zero");
    // The count is tested before the operands, so a NaN operand does not change which error
    // appears.
    EXPECT_REPORT(wb("NaN", "0", "10", 0), "2201G", "count must be greater than zero");
    EXPECT_REPORT(wb("1", "NaN", "10", 3), "2201G", "operand, lower bound, and upper bound cannot be NaN");
    // The bounds are compared by value: 2.0 and 2 are equal despite their scales.
    EXPECT_REPORT(wb("1", "2.0", "2", 3), "2201G", "lower bound cannot equal upper bound");
}

// ---- aggregates ----

Datum numeric_state(std::vector<const char *> values)
{
    // Lets a test write a transition state as plain text, such as three zeros for a variance that
    // has seen no rows.
    std::vector<Datum> elems;
    for (const char *v : values)
        elems.push_back(num(v));
    return PointerGetDatum(construct_array(elems.data(), (int) elems.size(), NUMERICOID, -1, false, 'i'));
}

std::vector<std::string> state_texts(Datum state)
{
    Datum *elems;
    int n;
    // No array for null flags is requested, so this is meant for states without null elements.
    deconstruct_array(DatumGetArrayTypeP(state), NUMERICOID, -1, false, 'i', &elems, nullptr, &n);
    std::vector<std::string> texts;
    for (int i = 0; i < n; i++)
        texts.push_back(out(elems[i]));
    return texts;
}

// An empty optional stands for an SQL null, which keeps "no result" apart from a result that
// prints as text.
std::optional<std::string> final_text(QxFunction fn, Datum state)
{
    std::optional<Datum> r = call_builtin(fn, {state});
    if (!r)
        return std::nullopt;
    return out(*r);
}

TEST_F(NumericTest, VarianceAggregates)
{
    Datum s = numeric_state({"0", "0", "0"});
    for (const char *x : {"1", "2", "3"})
        s = DirectFunctionCall2(numeric_accum, s, num(x));
    // The state holds the count, the sum and the sum of squares: 3, 1+2+3 = 6 and 1+4+9 = 14.
    EXPECT_EQ(state_texts(s), (std::vector<std::string>{"3", "6", "14"}));
    // The sample variance is (3*14 - 6*6) / (3*2) = 1. The population form divides the same 6 by
    // 3*3, which gives 0.666...
    EXPECT_EQ(final_text(numeric_var_samp, s), "1.00000000000000000000");
    EXPECT_EQ(final_text(numeric_var_pop, s), "0.66666666666666666667");
    EXPECT_EQ(final_text(numeric_stddev_samp, s), "1.00000000000000000000");
    EXPECT_EQ(final_text(numeric_stddev_pop, s), "0.81649658092772603273");

    // With one row the sample forms would divide by count - 1 = 0, so they return null, while the
    // population forms return 0.
    Datum one = DirectFunctionCall2(int4_accum, numeric_state({"0", "0", "0"}), Int32GetDatum(5));
    EXPECT_FALSE(final_text(numeric_var_samp, one).has_value());
    EXPECT_FALSE(final_text(numeric_stddev_samp, one).has_value());
    EXPECT_EQ(final_text(numeric_var_pop, one), "0");
    EXPECT_EQ(final_text(numeric_stddev_pop, one), "0");
    Datum empty = numeric_state({"0", "0", "0"});
    for (QxFunction fn : {numeric_var_samp, numeric_var_pop, numeric_stddev_samp, numeric_stddev_pop})
        EXPECT_FALSE(final_text(fn, empty).has_value());
    // One NaN input is enough to make the result NaN.
    Datum with_nan = DirectFunctionCall2(numeric_accum, numeric_state({"0", "0", "0"}), num("NaN"));
    EXPECT_EQ(final_text(numeric_var_pop, with_nan), "NaN");

    // The integer transition functions share the numeric state, so they can be mixed. The squares
    // of an int8 go far beyond 64 bits: 9 + (2^63 - 1)^2 is the third element.
    Datum ints = numeric_state({"0", "0", "0"});
    ints = DirectFunctionCall2(int2_accum, ints, Int16GetDatum(-3));
    ints = DirectFunctionCall2(int8_accum, ints, Int64GetDatum(INT64_MAX));
    EXPECT_EQ(state_texts(ints), (std::vector<std::string>{"2", "9223372036854775804",
                                                           "85070591730234615847396907784232501258"}));

    // A state of another length is the caller's bad input, not an internal fault.
    EXPECT_REPORT(DirectFunctionCall2(numeric_accum, numeric_state({"0", "0"}), num("1")), "22000",
                  "expected 3-element numeric array");
    // An average state has two elements, so a three-element variance state is refused.
    EXPECT_REPORT(call_builtin(numeric_avg, {numeric_state({"0", "0", "0"})}), "22000",
                  "expected 2-element numeric array");
}

TEST_F(NumericTest, AverageAggregates)
{
    // The state is the count and the sum. A count of zero gives null, which avoids dividing by
    // zero.
    Datum s = numeric_state({"0", "0"});
    EXPECT_FALSE(final_text(numeric_avg, s).has_value());
    s = DirectFunctionCall2(numeric_avg_accum, s, num("1"));
    s = DirectFunctionCall2(int8_avg_accum, s, Int64GetDatum(2));
    EXPECT_EQ(final_text(numeric_avg, s), "1.5000000000000000");

    // Averages of the small integer types keep both count and sum as int8 elements, not as
    // numerics.
    Datum pair[2] = {Int64GetDatum(0), Int64GetDatum(0)};
    Datum state = PointerGetDatum(construct_array(pair, 2, INT8OID, 8, true, 'd'));
    EXPECT_FALSE(final_text(int8_avg, state).has_value());
    // Outside an aggregate the argument stays as it was.
    Datum next = *call_builtin(int4_avg_accum, {state, Int32GetDatum(4)});
    // The datum must be a different one, and the line below confirms that the old state still
    // counts no rows.
    EXPECT_NE(next, state);
    EXPECT_FALSE(final_text(int8_avg, state).has_value());
    // Inside an aggregate call the returned datum is the one to carry on with: two rows with sum 4
    // + 5 average 4.5.
    next = *call_builtin(int2_avg_accum, {next, Int16GetDatum(5)}, aggregate_call_context());
    EXPECT_EQ(final_text(int8_avg, next), "4.5000000000000000");

    Datum triple[3] = {Int64GetDatum(0), Int64GetDatum(0), Int64GetDatum(0)};
    Datum wrong = PointerGetDatum(construct_array(triple, 3, INT8OID, 8, true, 'd'));
    // Both the transition and the final function check the length before they use the state.
    EXPECT_REPORT(call_builtin(int4_avg_accum, {wrong, Int32GetDatum(1)}), "22000", "expected 2-element int8 array");
    EXPECT_REPORT(call_builtin(int8_avg, {wrong}), "22000", "expected 2-element int8 array");
    // A null element is refused as one, even in a state of the right length.
    bool one_null[2] = {false, true};
    int two = 2, lb = 1;
    Datum with_null = PointerGetDatum(construct_md_array(pair, one_null, 1, &two, &lb, INT8OID, 8, true, 'd'));
    // The message text equals the one for a wrong length, so the SQLSTATE is what tells the two
    // cases apart.
    EXPECT_REPORT(call_builtin(int8_avg, {with_null}), "22004", "expected 2-element int8 array");
}

TEST_F(NumericTest, IntegerSums)
{
    // Null state and null input are passed through as such, because the sum functions have to
    // handle both themselves.
    auto sum = [](QxFunction fn, std::optional<Datum> state, std::optional<Datum> x) {
        return call_builtin_nullable(fn, {state, x});
    };
    // A sum over nothing but nulls stays null and does not become 0.
    EXPECT_FALSE(sum(int2_sum, std::nullopt, std::nullopt).has_value());
    // The first value that is not null starts the sum.
    std::optional<Datum> s = sum(int2_sum, std::nullopt, Int16GetDatum(7));
    EXPECT_EQ(DatumGetInt64(*s), 7);
    s = sum(int2_sum, s, std::nullopt);
    EXPECT_EQ(DatumGetInt64(*s), 7);
    s = sum(int4_sum, s, Int32GetDatum(INT32_MAX));
    // The cast makes the expected value a 64-bit sum; 7 + INT32_MAX would overflow in int.
    EXPECT_EQ(DatumGetInt64(*s), 7 + (int64) INT32_MAX);

    EXPECT_FALSE(sum(int8_sum, std::nullopt, std::nullopt).has_value());
    // The int8 sum keeps a numeric state, so twice INT64_MAX is held exactly where an int8 state
    // would overflow.
    std::optional<Datum> n = sum(int8_sum, std::nullopt, Int64GetDatum(INT64_MAX));
    n = sum(int8_sum, n, Int64GetDatum(INT64_MAX));
    n = sum(int8_sum, n, std::nullopt);
    EXPECT_EQ(out(*n), "18446744073709551614");
}

} // namespace
