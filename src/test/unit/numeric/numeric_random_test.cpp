// Numeric add, subtract, multiply, divide and modulo against the exact
// model of exact_decimal.h over thousands of random operand pairs of mixed
// sizes and scales.
#include "numeric_helpers.h"

#include "exact_decimal.h"

#include <random>
#include <string>

namespace {

// A random decimal text: short or long, with runs of 9s and 0s that stress
// carries and borrows, zero now and then.
std::string random_decimal(std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int> pick(0, 99);
    bool is_long = pick(rng) < 25;
    int int_digits = std::uniform_int_distribution<int>(0, is_long ? 90 : 12)(rng);
    int frac_digits = std::uniform_int_distribution<int>(0, is_long ? 60 : 12)(rng);
    int style = pick(rng);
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
    if (pick(rng) < 45)
        s.push_back('-');
    if (int_digits == 0)
        s.push_back('0');
    for (int i = 0; i < int_digits; i++)
        s.push_back(digit(i));
    if (frac_digits > 0) {
        s.push_back('.');
        for (int i = 0; i < frac_digits; i++)
            s.push_back(digit(int_digits + i));
    }
    return s;
}

TEST_F(NumericTest, ArithmeticAgreesWithAnExactModel)
{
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
        if (y.mag.is_zero()) {
            EXPECT_REPORT(DirectFunctionCall2(numeric_div, na, nb), "22012", "division by zero");
            continue;
        }
        divisions++;
        int rscale = exact::division_scale(x, y);
        ASSERT_EQ(out(DirectFunctionCall2(numeric_div, na, nb)), exact::div(x, y, rscale).text()) << a << " / " << b;
        ASSERT_EQ(out(DirectFunctionCall2(numeric_mod, na, nb)), exact::mod(x, y).text()) << a << " % " << b;
    }
    EXPECT_GT(divisions, 2000);
}

} // namespace
