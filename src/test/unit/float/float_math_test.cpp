// Mathematical functions and statistical aggregates on float8.
#include "corvex.h"

#include "fmgr.h"
#include "support/builtin_call.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// HUGE_VAL is positive infinity where doubles follow IEEE 754, so -inf in the tables is the
// negative one.
const float8 inf = HUGE_VAL;
const float8 nan = std::nan("");

// gtest builds a new fixture object for each test, so scratch_ is constructed before a test body
// runs and destroyed after it.
class FloatMathTest : public ::testing::Test {
  protected:
    ScratchContext scratch_;
};

// One case of a one- or two-argument function: its result, or its error.
struct MathCase {
    const char *name;
    QxFunction fn;
    // One element selects the one-argument call in call_math. Any other size takes the
    // two-argument path, which reads args[0] and args[1], so a row must never be empty.
    std::vector<float8> args;
    const char *sqlstate; // null: the call succeeds
    // Read only when sqlstate is set, so success rows leave it null.
    const char *message;
    // Compared only when the call succeeds. Error rows put 0 here as a filler.
    float8 result;
};

// Picks the call by the number of arguments. An error raised by fn is not handled here; it passes
// up to the catch_error around the call.
float8 call_math(const MathCase &c)
{
    if (c.args.size() == 1)
        return DatumGetFloat8(DirectFunctionCall1(c.fn, Float8GetDatum(c.args[0])));
    return DatumGetFloat8(DirectFunctionCall2(c.fn, Float8GetDatum(c.args[0]), Float8GetDatum(c.args[1])));
}

// Runs the table through call_math. Rows in which an infinite argument gives an infinite result
// succeed, while finite arguments that leave the range fail: exp(inf) is inf, but exp(710) is an
// overflow. In the same way pow(0,5) may be 0, but pow(2,-2000) is an underflow.
TEST_F(FloatMathTest, DomainAndResultChecks)
{
    const char *over = "value out of range: overflow";
    const char *under = "value out of range: underflow";
    const MathCase cases[] = {
        {"sqrt(-0)", dsqrt, {-0.0}, nullptr, nullptr, -0.0},
        {"sqrt(-1)", dsqrt, {-1}, "2201F", "cannot take square root of a negative number", 0},
        {"sqrt(1e-320)", dsqrt, {1e-320}, nullptr, nullptr, std::sqrt(1e-320)},
        {"sqrt(4)", dsqrt, {4}, nullptr, nullptr, 2},
        {"cbrt(-27)", dcbrt, {-27}, nullptr, nullptr, -3},
        {"pow(0,0)", dpow, {0, 0}, nullptr, nullptr, 1},
        {"pow(0,-1)", dpow, {0, -1}, "2201F", "zero raised to a negative power is undefined", 0},
        {"pow(-8,1/3)", dpow, {-8, 1.0 / 3}, "2201F",
         "a negative number raised to a non-integer power yields a complex result", 0},
        {"pow(-8,NaN)", dpow, {-8, nan}, "2201F",
         "a negative number raised to a non-integer power yields a complex result", 0},
        {"pow(-2,3)", dpow, {-2, 3}, nullptr, nullptr, -8},
        {"pow(10,400)", dpow, {10, 400}, "22003", over, 0},
        {"pow(inf,2)", dpow, {inf, 2}, nullptr, nullptr, inf},
        {"pow(2,-2000)", dpow, {2, -2000}, "22003", under, 0},
        {"pow(0.5,2000)", dpow, {0.5, 2000}, "22003", under, 0},
        {"pow(0,5)", dpow, {0, 5}, nullptr, nullptr, 0},
        {"pow(2,10)", dpow, {2, 10}, nullptr, nullptr, 1024},
        {"exp(709)", dexp, {709}, nullptr, nullptr, std::exp(709.0)},
        {"exp(710)", dexp, {710}, "22003", over, 0},
        {"exp(inf)", dexp, {inf}, nullptr, nullptr, inf},
        {"exp(-inf)", dexp, {-inf}, "22003", under, 0},
        {"exp(-1000)", dexp, {-1000}, "22003", under, 0},
        {"ln(1)", dlog1, {1}, nullptr, nullptr, 0},
        {"log10(1)", dlog10, {1}, nullptr, nullptr, 0},
        {"log10(1000)", dlog10, {1000}, nullptr, nullptr, 3},
        {"ln(inf)", dlog1, {inf}, nullptr, nullptr, inf},
        {"ln(0)", dlog1, {0}, "2201E", "cannot take logarithm of zero", 0},
        {"ln(-1)", dlog1, {-1}, "2201E", "cannot take logarithm of a negative number", 0},
        {"log10(-0)", dlog10, {-0.0}, "2201E", "cannot take logarithm of zero", 0},
        {"acos(2)", dacos, {2}, "22003", "input is out of range", 0},
        {"asin(-2)", dasin, {-2}, "22003", "input is out of range", 0},
        {"acos(1)", dacos, {1}, nullptr, nullptr, 0},
        {"sin(0)", dsin, {0}, nullptr, nullptr, 0},
        {"atan(inf)", datan, {inf}, nullptr, nullptr, M_PI / 2},
        {"atan2(1,0)", datan2, {1, 0}, nullptr, nullptr, M_PI / 2},
        {"tan(0)", dtan, {0}, nullptr, nullptr, 0},
        {"cot(0)", dcot, {0}, nullptr, nullptr, inf},
        {"degrees(1e308)", degrees, {1e308}, "22003", over, 0},
        {"degrees(0)", degrees, {0}, nullptr, nullptr, 0},
        {"degrees(pi)", degrees, {M_PI}, nullptr, nullptr, 180},
        {"radians(denorm)", radians, {std::numeric_limits<double>::denorm_min()}, "22003", under, 0},
        {"radians(180)", radians, {180}, nullptr, nullptr, M_PI},
    };
    for (const MathCase &c : cases) {
        // catch_error hands back only the error, so the result leaves the lambda through this
        // captured variable. It has to be declared outside the lambda and inside the loop, so that
        // no row sees the value of the row before.
        float8 got = 0;
        auto err = catch_error([&] { got = call_math(c); });
        if (c.sqlstate) {
            // The checks below dereference err, so this has to be an ASSERT: a missing error ends
            // the test here instead of reading an empty optional.
            ASSERT_TRUE(err.has_value()) << c.name;
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.name;
            EXPECT_EQ(err->message, c.message) << c.name;
        } else {
            ASSERT_FALSE(err.has_value()) << c.name << ": " << err->message;
            // Tolerates a difference of a few units in the last place, which results such as
            // cbrt(-27) or degrees(pi) may show between math libraries.
            EXPECT_DOUBLE_EQ(got, c.result) << c.name;
            // -0.0 and 0.0 compare equal, so the check above cannot tell them apart. Without this
            // line sqrt(-0) could return +0 unnoticed, and so could a ln(1) that returned -0.
            EXPECT_EQ(std::signbit(got), std::signbit(c.result)) << c.name;
        }
    }

    // NaN is not equal to itself, so these results cannot go through the table's equality check
    // and are tested with isnan.
    EXPECT_TRUE(std::isnan(DatumGetFloat8(DirectFunctionCall1(dlog1, Float8GetDatum(nan)))));
    EXPECT_TRUE(std::isnan(DatumGetFloat8(DirectFunctionCall2(dpow, Float8GetDatum(nan), Float8GetDatum(2)))));
    uint64 bits;
    float8 pi = DatumGetFloat8(DirectFunctionCall1(dpi, (Datum) 0));
    // Copying the bytes gives the bit pattern without a numeric conversion. Comparing bits asks
    // for exactly this double, where EXPECT_DOUBLE_EQ would also accept its close neighbours.
    memcpy(&bits, &pi, sizeof(bits));
    EXPECT_EQ(bits, UINT64CONST(0x400921FB54442D18));
}

// drandom keeps its generator state between calls, and setseed resets it. The order of the steps
// therefore matters: an extra draw between a setseed and its comparison would shift the whole
// sequence.
TEST_F(FloatMathTest, SeedRepeatsTheSequence)
{
    // Each call advances the generator by one number.
    auto next = [] { return DatumGetFloat8(DirectFunctionCall1(drandom, (Datum) 0)); };
    DirectFunctionCall1(setseed, Float8GetDatum(0.5));
    std::vector<float8> first;
    for (int i = 0; i < 50; i++) {
        float8 r = next();
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        first.push_back(r);
    }
    // The same seed must bring back all 50 numbers in order. Exact equality is right because the
    // same computation is repeated.
    DirectFunctionCall1(setseed, Float8GetDatum(0.5));
    for (float8 r : first)
        EXPECT_EQ(next(), r);
    // One differing first number is enough to show that the seed takes effect, here for a seed
    // that differs only in its sign.
    DirectFunctionCall1(setseed, Float8GetDatum(-0.5));
    EXPECT_NE(next(), first[0]);

    // Both ends of [-1,1] belong to the range. NaN is accepted as well, being neither below -1 nor
    // above 1.
    for (float8 ok : {-1.0, 1.0, nan})
        EXPECT_FALSE(catch_error([&] { DirectFunctionCall1(setseed, Float8GetDatum(ok)); }).has_value());
    auto err = catch_error([&] { DirectFunctionCall1(setseed, Float8GetDatum(1.5)); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "setseed parameter 1.500000 out of range [-1,1]");
    // Just outside the lower end, so a check that rounded its argument would let it through. With
    // six decimals, as in the message above, the value would read -1.000000.
    err = catch_error([&] { DirectFunctionCall1(setseed, Float8GetDatum(-1.0000001)); });
    ASSERT_TRUE(err.has_value());
}

// ---- aggregates ----

Datum float_state(std::vector<float8> values)
{
    // Builds a one-dimensional float8 array without nulls, the form the transition and final
    // functions expect. The 8, true and 'd' passed below describe the element: eight bytes, passed
    // by value, aligned as a double.
    std::vector<Datum> elems;
    for (float8 v : values)
        elems.push_back(Float8GetDatum(v));
    return PointerGetDatum(construct_array(elems.data(), (int) elems.size(), FLOAT8OID, 8, true, 'd'));
}

// Reads the array data as a plain run of float8, which holds only for a one-dimensional array
// without nulls. The returned vector is a copy, so a later change of the state in place does not
// alter it.
std::vector<float8> state_values(Datum state)
{
    ArrayType *a = DatumGetArrayTypeP(state);
    float8 *p = (float8 *) ARR_DATA_PTR(a);
    return std::vector<float8>(p, p + ARR_DIMS(a)[0]);
}

// Feeds the values one at a time, passing each returned state to the next call, so it works
// whether the transition returns a new array or the one it was given. With no values the result is
// the starting state, count 0. The dereference requires that the transition never returns NULL.
Datum accumulate(std::initializer_list<float8> xs, Node *context = nullptr)
{
    Datum state = float_state({0, 0, 0});
    for (float8 x : xs)
        state = *call_builtin(float8_accum, {state, Float8GetDatum(x)}, context);
    return state;
}

// Each pair is (Y, X), the argument order of float8_regr_accum. The state holds the count, sum of
// X, sum of X squared, sum of Y, sum of Y squared and sum of XY, in that order: the pair (2, 1)
// gives {1, 1, 1, 2, 4, 2}.
Datum accumulate_pairs(std::initializer_list<std::pair<float8, float8>> yxs)
{
    Datum state = float_state({0, 0, 0, 0, 0, 0});
    for (auto [y, x] : yxs)
        state = *call_builtin(float8_regr_accum, {state, Float8GetDatum(y), Float8GetDatum(x)});
    return state;
}

// Turns a NULL result into an empty optional. Comparing the optional itself with a number simply
// fails on NULL, while a caller that writes *final(...) needs a result that is not NULL. The name
// is legal because final is special to C++ only in certain positions.
std::optional<float8> final(QxFunction fn, Datum state)
{
    std::optional<Datum> r = call_builtin(fn, {state});
    if (!r)
        return std::nullopt;
    return DatumGetFloat8(*r);
}

TEST_F(FloatMathTest, OneVariableAggregates)
{
    // The state is the count, the sum and the sum of squares: 1 + 4 + 9 = 14. The variance
    // numerator is 3 * 14 - 6 * 6 = 6, which gives 6 / (3 * 2) = 1 for the sample form and 6 / (3
    // * 3) = 2/3 for the population form.
    Datum s = accumulate({1, 2, 3});
    EXPECT_EQ(state_values(s), (std::vector<float8>{3, 6, 14}));
    EXPECT_EQ(final(float8_avg, s), 2.0);
    EXPECT_EQ(final(float8_var_samp, s), 1.0);
    EXPECT_DOUBLE_EQ(*final(float8_var_pop, s), 2.0 / 3);
    EXPECT_EQ(final(float8_stddev_samp, s), 1.0);
    EXPECT_DOUBLE_EQ(*final(float8_stddev_pop, s), std::sqrt(2.0 / 3));

    // With a count of 0 there is nothing to divide by, so each of these functions returns NULL
    // rather than 0 or an error.
    Datum empty = accumulate({});
    for (QxFunction fn : {float8_avg, float8_var_pop, float8_var_samp, float8_stddev_pop, float8_stddev_samp})
        EXPECT_FALSE(final(fn, empty).has_value());

    // One row has a population variance of 0, since 1 * 25 - 5 * 5 = 0. The sample forms would
    // divide by N - 1 = 0 and return NULL instead.
    Datum one = accumulate({5});
    EXPECT_EQ(final(float8_avg, one), 5.0);
    EXPECT_EQ(final(float8_var_pop, one), 0.0);
    EXPECT_FALSE(final(float8_var_samp, one).has_value());
    EXPECT_FALSE(final(float8_stddev_samp, one).has_value());

    // numX may come out slightly negative for identical rows: still 0.
    Datum same = accumulate({0.1, 0.1, 0.1});
    EXPECT_EQ(final(float8_var_samp, same), 0.0);
    EXPECT_EQ(final(float8_stddev_pop, same), 0.0);

    // Both sums are infinite, so the numerator is inf - inf, which is NaN. Since the input itself
    // was infinite, this is a result and not an overflow error.
    Datum infinite = accumulate({inf, 1});
    EXPECT_TRUE(std::isnan(*final(float8_var_pop, infinite)));
    // The square would be 1e400, beyond the largest double of about 1.8e308. The error comes from
    // the transition call, before any final function runs.
    auto err = catch_error([] { accumulate({1e200}); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "value out of range: overflow");

    // float4_accum takes a float4 value but keeps the same float8 state. 0.5 and 0.25 are exact in
    // binary, so they can be compared exactly.
    Datum f4 = *call_builtin(float4_accum, {float_state({0, 0, 0}), Float4GetDatum(0.5f)});
    EXPECT_EQ(state_values(f4), (std::vector<float8>{1, 0.5, 0.25}));
}

// The Datums of these arrays are pointers, so comparing two of them tells whether the transition
// returned the same array or another one. The call outside an aggregate has to come first, because
// the second call overwrites state.
TEST_F(FloatMathTest, TransitionChangesTheStateOnlyInsideAnAggregate)
{
    Datum state = float_state({0, 0, 0});
    // With no aggregate context the input array belongs to the caller, so it must stay at zeros
    // and the new sums must arrive in a different array.
    Datum outside = *call_builtin(float8_accum, {state, Float8GetDatum(2)});
    EXPECT_NE(outside, state);
    EXPECT_EQ(state_values(state), (std::vector<float8>{0, 0, 0}));
    EXPECT_EQ(state_values(outside), (std::vector<float8>{1, 2, 4}));

    // With the aggregate context the transition updates the array in place and returns the same
    // pointer. The sums start from zeros again, since the call before left state alone.
    Datum inside = *call_builtin(float8_accum, {state, Float8GetDatum(2)}, aggregate_call_context());
    EXPECT_EQ(inside, state);
    EXPECT_EQ(state_values(state), (std::vector<float8>{1, 2, 4}));

    Datum pairs = float_state({0, 0, 0, 0, 0, 0});
    Datum r = *call_builtin(float8_regr_accum, {pairs, Float8GetDatum(2), Float8GetDatum(1)},
                            aggregate_call_context());
    EXPECT_EQ(r, pairs);
    EXPECT_EQ(state_values(pairs), (std::vector<float8>{1, 1, 1, 2, 4, 2}));
}

// A float8 state with the given dimensions, null at the positions in nulls.
Datum shaped_float_state(std::vector<int> dims, std::vector<bool> nulls = {})
{
    // The element count is the product of the dimensions, so {1, 3} gives three elements in two
    // dimensions.
    int n = 1;
    for (int d : dims)
        n *= d;
    std::vector<Datum> elems((size_t) n, Float8GetDatum(0));
    std::vector<int> lbs(dims.size(), 1);
    // Positions past the end of the given list count as not null: {false, true} for three elements
    // marks just the second one.
    nulls.resize((size_t) n, false);
    // std::vector<bool> packs its values and offers no bool pointer, so the flags are copied into
    // a plain array for the call below.
    bool *isnull = new bool[(size_t) n];
    for (int i = 0; i < n; i++)
        isnull[i] = nulls[(size_t) i];
    Datum d = PointerGetDatum(construct_md_array(elems.data(), isnull, (int) dims.size(), dims.data(), lbs.data(),
                                                 FLOAT8OID, 8, true, 'd'));
    delete[] isnull;
    return d;
}

// A state of the wrong shape is the caller's bad input: a data error naming
// the function, never an internal one.
TEST_F(FloatMathTest, MalformedStatesNameTheCaller)
{
    struct Case {
        QxFunction fn;
        Datum state;
        // 22000 stands for a wrong length or number of dimensions, 22004 for a right shape with a
        // null element. The message is the same for both, so only this code tells them apart. The
        // {1, 3} row has the right number of elements and fails on its two dimensions.
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {float8_accum, float_state({0, 0}), "22000", "float8_accum: expected 3-element float8 array"},
        {float8_accum, float_state({0, 0, 0, 0}), "22000", "float8_accum: expected 3-element float8 array"},
        {float8_var_samp, float_state({0, 0, 0, 0}), "22000", "float8_var_samp: expected 3-element float8 array"},
        {float8_corr, float_state({0, 0, 0}), "22000", "float8_corr: expected 6-element float8 array"},
        {float8_regr_accum, float_state({0, 0, 0}), "22000", "float8_regr_accum: expected 6-element float8 array"},
        {float8_avg, shaped_float_state({1, 3}), "22000", "float8_avg: expected 3-element float8 array"},
        {float8_avg, shaped_float_state({3}, {false, true}), "22004", "float8_avg: expected 3-element float8 array"},
        {float8_regr_sxx, shaped_float_state({6}, {false, false, false, false, false, true}), "22004",
         "float8_regr_sxx: expected 6-element float8 array"},
    };
    for (const Case &c : cases) {
        auto err = catch_error([&] {
            // The transition functions also take the new values, one for float8_accum and a Y and
            // X for float8_regr_accum. They get valid ones here, so the state is the only bad
            // argument.
            if (c.fn == float8_accum)
                call_builtin(c.fn, {c.state, Float8GetDatum(1)});
            else if (c.fn == float8_regr_accum)
                call_builtin(c.fn, {c.state, Float8GetDatum(1), Float8GetDatum(1)});
            else
                call_builtin(c.fn, {c.state});
        });
        ASSERT_TRUE(err.has_value()) << c.message;
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.message;
        EXPECT_EQ(err->message, c.message);
    }
    // An array of another element type is a type mismatch.
    Datum ints[3] = {Int32GetDatum(0), Int32GetDatum(0), Int32GetDatum(0)};
    // Three elements, one dimension and no nulls: the element type is the only thing wrong, and it
    // has its own SQLSTATE while the message stays the same.
    Datum int_state = PointerGetDatum(construct_array(ints, 3, 23, 4, true, 'i'));
    auto err = catch_error([&] { call_builtin(float8_avg, {int_state}); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "42804");
    EXPECT_EQ(err->message, "float8_avg: expected 3-element float8 array");
}

TEST_F(FloatMathTest, TwoVariableAggregates)
{
    // Y = 2X + 1 exactly.
    Datum s = accumulate_pairs({{3, 1}, {5, 2}, {7, 3}, {9, 4}});
    // The state is N = 4, X sums 10 and 30, Y sums 24 and 164, XY sum 70. The numerators are X: 4
    // * 30 - 100 = 20, Y: 4 * 164 - 576 = 80, XY: 4 * 70 - 240 = 40. The slope is 40 / 20 = 2 and
    // the intercept (24 * 30 - 10 * 70) / 20 = 1.
    EXPECT_EQ(final(float8_regr_slope, s), 2.0);
    EXPECT_EQ(final(float8_regr_intercept, s), 1.0);
    EXPECT_EQ(final(float8_regr_r2, s), 1.0);
    EXPECT_EQ(final(float8_corr, s), 1.0);
    EXPECT_EQ(final(float8_regr_avgx, s), 2.5);
    EXPECT_EQ(final(float8_regr_avgy, s), 6.0);
    // The sums of squares and products are the numerators over N: 20 / 4, 80 / 4 and 40 / 4. The
    // covariances divide 40 by N * N = 16 or by N * (N - 1) = 12.
    EXPECT_EQ(final(float8_regr_sxx, s), 5.0);
    EXPECT_EQ(final(float8_regr_syy, s), 20.0);
    EXPECT_EQ(final(float8_regr_sxy, s), 10.0);
    EXPECT_EQ(final(float8_covar_pop, s), 2.5);
    EXPECT_DOUBLE_EQ(*final(float8_covar_samp, s), 10.0 / 3);

    // Y first: (2, 1) adds X = 1 and Y = 2.
    Datum order = accumulate_pairs({{2, 1}});
    EXPECT_EQ(final(float8_regr_avgx, order), 1.0);
    EXPECT_EQ(final(float8_regr_avgy, order), 2.0);
    EXPECT_FALSE(final(float8_covar_samp, order).has_value());
    // One pair is enough for the sums and the population forms.
    for (QxFunction fn : {float8_covar_pop, float8_regr_sxx, float8_regr_syy, float8_regr_sxy})
        EXPECT_EQ(final(fn, order), 0.0);
    // A single point has no spread in X (1 * 1 - 1 * 1 = 0), so no line is defined and these
    // return NULL.
    for (QxFunction fn : {float8_regr_slope, float8_regr_intercept, float8_regr_r2, float8_corr})
        EXPECT_FALSE(final(fn, order).has_value());

    // All X are 3, so the X numerator is 3 * 27 - 81 = 0. A vertical line has no slope, yet the
    // sum of squares is still a plain 0 and not NULL.
    Datum constant_x = accumulate_pairs({{1, 3}, {2, 3}, {5, 3}});
    for (QxFunction fn : {float8_regr_slope, float8_regr_intercept, float8_regr_r2, float8_corr})
        EXPECT_FALSE(final(fn, constant_x).has_value());
    EXPECT_EQ(final(float8_regr_sxx, constant_x), 0.0);

    // All Y are 3, so the Y and XY numerators are 0 while the X numerator is 3 * 54 - 100 = 62. A
    // horizontal line fits exactly, hence r2 = 1 and slope 0 / 62 = 0, but the correlation would
    // divide by zero and is NULL.
    Datum constant_y = accumulate_pairs({{3, 1}, {3, 2}, {3, 7}});
    EXPECT_EQ(final(float8_regr_r2, constant_y), 1.0);
    EXPECT_FALSE(final(float8_corr, constant_y).has_value());
    EXPECT_EQ(final(float8_regr_slope, constant_y), 0.0);

    Datum empty = accumulate_pairs({});
    for (QxFunction fn : {float8_regr_sxx, float8_regr_syy, float8_regr_sxy, float8_regr_avgx, float8_regr_avgy,
                          float8_covar_pop, float8_covar_samp, float8_corr, float8_regr_r2, float8_regr_slope,
                          float8_regr_intercept})
        EXPECT_FALSE(final(fn, empty).has_value());

    // An infinite sum passes the check of the numerators built from it.
    EXPECT_EQ(final(float8_regr_intercept, float_state({2, 3, 5, inf, inf, 1})), inf);
    // Here the XY sum is infinite: the slope is (2 * inf - 3 * 1) / (2 * 5 - 3 * 3) = inf.
    EXPECT_EQ(final(float8_regr_slope, float_state({2, 3, 5, 1, 1, inf})), inf);

    // Every numerator is checked before the NULL tests: numY overflows here.
    Datum huge_y = float_state({2, 3, 5, 1e300, 1e300, 1});
    auto err = catch_error([&] { final(float8_corr, huge_y); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "value out of range: overflow");
}

} // namespace
