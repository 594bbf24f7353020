// Numeric add, subtract, multiply, divide and modulo against the exact
// model of exact_decimal.h over thousands of random operand pairs of mixed
// sizes and scales.
#include "numeric_helpers.h"

#include "exact_decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// A random decimal text: short or long, with runs of 9s and 0s that stress
// carries and borrows, zero now and then.
std::string random_decimal(std::mt19937_64 &rng)
{
    // Both ends are included, so pick gives 100 equally likely values and a test such as pick(rng)
    // < 25 holds for 25 percent of the draws.
    std::uniform_int_distribution<int> pick(0, 99);
    bool is_long = pick(rng) < 25;
    // The count may be 0 on either side of the point. A long number has up to 90 integer and 60
    // fraction digits, a short one up to 12 of each.
    int int_digits = std::uniform_int_distribution<int>(0, is_long ? 90 : 12)(rng);
    int frac_digits = std::uniform_int_distribution<int>(0, is_long ? 60 : 12)(rng);
    // One style is drawn for the whole number: 0 to 14 gives a run of 9s, 15 to 24 a 1 followed by
    // 0s, 25 to 29 a zero, and the rest independent random digits.
    int style = pick(rng);
    // The position counts across the point, so the 1 of the second style appears once. With no
    // integer digits and three fraction digits that style gives 0.100.
    auto digit = [&](int pos) -> char {
        if (style < 15)
            return '9';
        if (style < 25)
            return pos == 0 ? '1' : '0';
        if (style < 30)
            return '0';
        return (char) ('0' + std::uniform_int_distribution<int>(0, 9)(rng));
    };
    std::string s;
    // The sign is drawn without looking at the digits, so a negative zero such as -0.00 can come
    // out and has to be handled by both sides of the comparison.
    if (pick(rng) < 45)
        s.push_back('-');
    if (int_digits == 0)
        s.push_back('0');
    for (int i = 0; i < int_digits; i++)
        s.push_back(digit(i));
    // The point is written just when a digit follows it, so no text ends in a bare point.
    if (frac_digits > 0) {
        s.push_back('.');
        for (int i = 0; i < frac_digits; i++)
            s.push_back(digit(int_digits + i));
    }
    return s;
}

TEST_F(NumericTest, ArithmeticAgreesWithAnExactModel)
{
    // The fixed seed makes a failing iteration come up again on the next run with the same
    // standard library.
    std::mt19937_64 rng(20261227);
    int divisions = 0;
    for (int iter = 0; iter < 3000; iter++) {
        std::string a = random_decimal(rng);
        std::string b = random_decimal(rng);
        exact::Decimal x = exact::Decimal::parse(a);
        exact::Decimal y = exact::Decimal::parse(b);
        Datum na = num(a.c_str());
        Datum nb = num(b.c_str());
        // The input reads back as the model prints it.
        ASSERT_EQ(out(na), x.text()) << a;

        ASSERT_EQ(out(DirectFunctionCall2(numeric_add, na, nb)), exact::add(x, y).text()) << a << " + " << b;
        ASSERT_EQ(out(DirectFunctionCall2(numeric_sub, na, nb)), exact::sub(x, y).text()) << a << " - " << b;
        ASSERT_EQ(out(DirectFunctionCall2(numeric_mul, na, nb)), exact::mul(x, y).text()) << a << " * " << b;
        // The magnitude alone decides, so -0.00 counts as a zero divisor too. The rest of the
        // iteration, modulo included, is skipped for it.
        if (y.mag.is_zero()) {
            EXPECT_REPORT(DirectFunctionCall2(numeric_div, na, nb), "22012", "division by zero");
            continue;
        }
        divisions++;
        // The model also supplies the number of fraction digits. The results are compared as text,
        // so a right value with a wrong scale fails.
        int rscale = exact::division_scale(x, y);
        ASSERT_EQ(out(DirectFunctionCall2(numeric_div, na, nb)), exact::div(x, y, rscale).text()) << a << " / " << b;
        ASSERT_EQ(out(DirectFunctionCall2(numeric_mod, na, nb)), exact::mod(x, y).text()) << a << " % " << b;
    }
    // Zero divisors come mostly from the 5 percent zero style, so well over 2000 of the 3000 pairs
    // should divide. A generator that drifted towards zeros would otherwise leave division nearly
    // untested.
    EXPECT_GT(divisions, 2000);
}

} // namespace

namespace {

// sqrt, exp, ln, log and power agree with the mathematics library to the
// digits a double carries, over random arguments of many sizes; the square
// root is also checked exactly: (r - ulp)^2 <= x <= (r + ulp)^2.
TEST_F(NumericTest, TranscendentalFunctionsAgreeWithTheLibrary)
{
    std::mt19937_64 rng(7);
    // Twelve significant digits are kept, and the double is then read back from this text. Numeric
    // and the library thus start from the same argument, not from one that the printing has
    // rounded.
    auto text_of = [](double v) {
        char buf[64];
        snprintf(buf, sizeof(buf), "%.12g", v);
        return std::string(buf);
    };
    auto as_double = [](Datum n) { return strtod(out(n).c_str(), nullptr); };
    // The tolerance is relative: a wanted 1000 allows an error of about 1e-9. The tiny absolute
    // term leaves a nonzero bound when the wanted value is 0.
    auto close = [](double got, double want) { return std::fabs(got - want) <= 1e-12 * std::fabs(want) + 1e-300; };

    for (int iter = 0; iter < 300; iter++) {
        // Drawing the exponent evenly spreads x over magnitudes from about 1e-26 to 1e26, where an
        // even draw of x itself would give almost nothing but large numbers.
        double x = std::exp(std::uniform_real_distribution<double>(-60, 60)(rng));
        std::string xs = text_of(x);
        double xv = strtod(xs.c_str(), nullptr);

        Datum root = DirectFunctionCall1(numeric_sqrt, num(xs.c_str()));
        ASSERT_TRUE(close(as_double(root), std::sqrt(xv))) << "sqrt " << xs;
        exact::Decimal r = exact::Decimal::parse(out(root));
        // A magnitude of 1 at the scale of r is one unit of its last digit: for r = 1.414 it is
        // 0.001.
        exact::Decimal ulp;
        ulp.mag = exact::Nat(1);
        ulp.scale = r.scale;
        exact::Decimal lo = exact::sub(r, ulp), hi = exact::add(r, ulp);
        // The text may be in exponent form, so the model gets the value as numeric prints it.
        exact::Decimal xd = exact::Decimal::parse(out(num(xs.c_str())));
        // For x = 2 and r = 1.414 the two checks are 1.413^2 = 1.996569 <= 2 and 1.415^2 =
        // 2.002225 >= 2. The products are exact, so no rounding can hide an error.
        ASSERT_TRUE(exact::sub(xd, exact::mul(lo, lo)).neg == false) << "sqrt " << xs << " too large";
        ASSERT_TRUE(exact::sub(exact::mul(hi, hi), xd).neg == false) << "sqrt " << xs << " too small";

        ASSERT_TRUE(close(as_double(DirectFunctionCall1(numeric_ln, num(xs.c_str()))), std::log(xv))) << "ln " << xs;
        // This range keeps the exponential between about 1e-87 and 1e87, well inside what a double
        // holds.
        double e = std::uniform_real_distribution<double>(-200, 200)(rng);
        std::string es = text_of(e);
        double ev = strtod(es.c_str(), nullptr);
        ASSERT_TRUE(close(as_double(DirectFunctionCall1(numeric_exp, num(es.c_str()))), std::exp(ev))) << "exp " << es;

        double y = std::uniform_real_distribution<double>(-3, 3)(rng);
        std::string ys = text_of(y);
        double yv = strtod(ys.c_str(), nullptr);
        ASSERT_TRUE(close(as_double(DirectFunctionCall2(numeric_power, num(xs.c_str()), num(ys.c_str()))),
                          std::pow(xv, yv)))
            << "power " << xs << " " << ys;
        // Reading xs as a double may shift ln(x) by about 1e-16. At |ln(x)| = 1e-3 that is a
        // relative 1e-13, still under the tolerance; closer to 1 the reference quotient itself
        // becomes too inexact, and at 1 it divides by zero.
        if (std::fabs(std::log(xv)) > 1e-3) {
            ASSERT_TRUE(close(as_double(DirectFunctionCall2(numeric_log, num(xs.c_str()), num("1000"))),
                              std::log(1000.0) / std::log(xv)))
                << "log " << xs;
        }
    }
}

} // namespace

namespace {

// The approximate division of the transcendental routines: within one unit
// of the last place of the exact quotient, and every digit a proper base-10000
// digit, over random operands of mixed sizes.
TEST_F(NumericTest, FastDivisionStaysWithinOneUnitOfTheExactQuotient)
{
    std::mt19937_64 rng(99);
    for (int iter = 0; iter < 4000; iter++) {
        std::string a = random_decimal(rng);
        std::string b = random_decimal(rng);
        exact::Decimal x = exact::Decimal::parse(a);
        exact::Decimal y = exact::Decimal::parse(b);
        if (y.mag.is_zero())
            continue;
        // The scale is drawn apart from the operands, so quotients are also cut far short of, or
        // far beyond, their own digits.
        int rscale = std::uniform_int_distribution<int>(0, 40)(rng);
        NumericWorkVar va, vb, q;
        init_var(&va);
        init_var(&vb);
        init_var(&q);
        set_var_from_num(DatumGetNumeric(num(a.c_str())), &va);
        set_var_from_num(DatumGetNumeric(num(b.c_str())), &vb);
        div_var_fast(&va, &vb, &q, rscale, true);
        // The digits are looked at before make_result turns the variable into a stored value, so a
        // carry left over in one of them is seen directly.
        for (int i = 0; i < q.ndigits; i++)
            ASSERT_TRUE(q.digits[i] >= 0 && q.digits[i] < NBASE) << a << " / " << b << " digit " << q.digits[i];
        exact::Decimal got = exact::Decimal::parse(out(NumericGetDatum(make_result(&q))));
        exact::Decimal want = exact::div(x, y, rscale);
        exact::Decimal diff = exact::sub(got, want);
        exact::Decimal one_unit;
        one_unit.mag = exact::Nat(1);
        one_unit.scale = rscale;
        // Clearing the sign gives the absolute difference, so the test below covers errors in both
        // directions.
        diff.neg = false;
        // A difference of exactly one unit passes. At scale 2 a wanted 0.33 accepts 0.32 to 0.34
        // and refuses 0.35.
        ASSERT_FALSE(exact::sub(one_unit, diff).neg) << a << " / " << b << " at " << rscale << ": " << got.text()
                                                     << " against " << want.text();
        free_var(&va);
        free_var(&vb);
        free_var(&q);
    }
}

} // namespace
