// float4 and float8: text and binary I/O, the result check of arithmetic,
// the order with NaN, casts, rounding and width_bucket.
#include "corvex.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "support/builtin_call.h"
#include "test_support.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/sortsupport.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>

namespace {

class FloatTest : public ::testing::Test {
  protected:
    // extra_float_digits is a global that outlives a test. gtest runs TearDown after a failed
    // ASSERT too, so a changed value does not reach the next test.
    void TearDown() override { extra_float_digits = 0; }
    ScratchContext scratch_;
};

// The returned C string is copied into a std::string, so it can be compared by content and does
// not depend on the memory the output function used.
std::string f8out(float8 v) { return DatumGetCString(DirectFunctionCall1(float8out, Float8GetDatum(v))); }
std::string f4out(float4 v) { return DatumGetCString(DirectFunctionCall1(float4out, Float4GetDatum(v))); }
// Errors from the input function are not handled in these helpers, so they suit input that is
// expected to parse. Tests of bad input call the function inside catch_error instead.
float8 f8in(const char *s) { return DatumGetFloat8(DirectFunctionCall1(float8in, CStringGetDatum(s))); }
float4 f4in(const char *s) { return DatumGetFloat4(DirectFunctionCall1(float4in, CStringGetDatum(s))); }

// Serves any function that takes two float8 and returns float8, such as the arithmetic operators
// and float8larger. Comparison functions return a bool or an int32 and need their own conversion.
float8 f8call(QxFunction fn, float8 a, float8 b)
{
    return DatumGetFloat8(DirectFunctionCall2(fn, Float8GetDatum(a), Float8GetDatum(b)));
}

const float8 inf = HUGE_VAL;
const float8 nan = std::nan("");

TEST_F(FloatTest, OutputFollowsExtraFloatDigits)
{
    struct Case {
        // The expected texts have up to 15 + extra significant digits and at least one. With 3
        // that is 18 digits, which shows that 0.1 is not stored exactly. With -15 a single digit
        // is left, so 987 becomes 1e+03.
        int extra;
        float8 value;
        const char *f8;
    } cases[] = {
        {0, 0.1, "0.1"},
        {0, 1e20, "1e+20"},
        {0, 123456789012345678.0, "1.23456789012346e+17"},
        {0, 1.5e-7, "1.5e-07"},
        {0, 0.0001, "0.0001"},
        {0, 123456789012345.0, "123456789012345"},
        {0, -0.0, "-0"},
        {0, nan, "NaN"},
        {0, inf, "Infinity"},
        {0, -inf, "-Infinity"},
        {3, 0.1, "0.100000000000000006"},
        {-15, 0.123, "0.1"},
        {-15, 987.0, "1e+03"},
    };
    for (const Case &c : cases) {
        // Must be set before the output call, which reads the global while it formats.
        extra_float_digits = c.extra;
        EXPECT_EQ(f8out(c.value), c.f8) << c.value << " with " << c.extra;
    }

    // The loop leaves the setting at -15, so it has to be reset before the float4 checks.
    extra_float_digits = 0;
    EXPECT_EQ(f4out(0.1f), "0.1");
    // float4 starts from 6 digits instead of 15: seven digits are rounded to 1.23457e+06, and an
    // extra of 3 gives the nine digits of 0.100000001 below.
    EXPECT_EQ(f4out(1234567.0f), "1.23457e+06");
    extra_float_digits = 3;
    EXPECT_EQ(f4out(0.1f), "0.100000001");
    extra_float_digits = -15;
    // 6 - 15 is below one, so one digit remains. 0.25 is exactly halfway between 0.2 and 0.3 and
    // goes to the even digit.
    EXPECT_EQ(f4out(0.25f), "0.2");
}

TEST_F(FloatTest, InputAcceptsNumbersAndTheSpecialWords)
{
    EXPECT_EQ(f8in("1.5"), 1.5);
    // Blanks are allowed on both sides of a number, and also around the special words, as with "
    // nan " below.
    EXPECT_EQ(f8in("  -2e3  "), -2000.0);
    // Hexadecimal notation is accepted: 0x10 is 16.
    EXPECT_EQ(f8in("0x10"), 16.0);
    EXPECT_TRUE(std::isnan(f8in("NaN")));
    EXPECT_TRUE(std::isnan(f8in(" nan ")));
    EXPECT_EQ(f8in("Infinity"), inf);
    // The special words are matched without regard to case and may carry a sign.
    EXPECT_EQ(f8in("-INFINITY"), -inf);
    EXPECT_EQ(f8in("inf"), inf);
    // The smallest denormalised double is reported as a range error and still stands.
    EXPECT_EQ(f8in("4.9406564584124654e-324"), std::numeric_limits<double>::denorm_min());
    // The largest finite double must be read exactly and must not be taken for an overflow.
    EXPECT_EQ(f8in("1.7976931348623157e308"), DBL_MAX);

    EXPECT_FLOAT_EQ(f4in("3.4e38"), 3.4e38f);
    EXPECT_TRUE(std::isnan(f4in("NaN")));
    // The special words give float4 its own infinity and do not trip the overflow check that
    // rejects 1e39.
    EXPECT_EQ(f4in("-Infinity"), -HUGE_VALF);
    EXPECT_EQ(f4in("0"), 0.0f);
}

// The quoted text is the complete argument, including blanks and anything after a valid prefix:
// "1.5 x" is reported whole and not as " x". An empty or blank string is a syntax error and does
// not read as 0.
TEST_F(FloatTest, InputErrorsQuoteTheWholeInput)
{
    struct Case {
        QxFunction fn;
        const char *input;
        const char *sqlstate;
        // float4in has two kinds of range error. 1e-400 does not even fit a double and is quoted
        // with the type name. 1e39 and 1e-46 fit a double but not a float4, whose limits are about
        // 3.4e38 and 1.4e-45, and get the same message as arithmetic.
        const char *message;
    } cases[] = {
        {float8in, "1e400", "22003", "\"1e400\" is out of range for type double precision"},
        {float8in, "-1e400", "22003", "\"-1e400\" is out of range for type double precision"},
        {float8in, "1e-400", "22003", "\"1e-400\" is out of range for type double precision"},
        {float8in, "", "22P02", "invalid input syntax for type double precision: \"\""},
        {float8in, "   ", "22P02", "invalid input syntax for type double precision: \"   \""},
        {float8in, "NaNx", "22P02", "invalid input syntax for type double precision: \"NaNx\""},
        {float8in, "1.5 x", "22P02", "invalid input syntax for type double precision: \"1.5 x\""},
        {float8in, "abc", "22P02", "invalid input syntax for type double precision: \"abc\""},
        {float4in, "1e-400", "22003", "\"1e-400\" is out of range for type real"},
        {float4in, "x1", "22P02", "invalid input syntax for type real: \"x1\""},
        {float4in, "1e39", "22003", "value out of range: overflow"},
        {float4in, "1e-46", "22003", "value out of range: underflow"},
    };
    for (const Case &c : cases) {
        auto err = catch_error([&] { DirectFunctionCall1(c.fn, CStringGetDatum(c.input)); });
        ASSERT_TRUE(err.has_value()) << c.input;
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.input;
        EXPECT_EQ(err->message, c.message);
    }
}

TEST_F(FloatTest, BinaryFormIsTheBitPatternInNetworkOrder)
{
    bytea *b = (bytea *) DatumGetPointer(DirectFunctionCall1(float8send, Float8GetDatum(1.0)));
    // The result is a bytea, so its size is the length header plus exactly eight bytes. This is
    // asserted before the comparison reads those bytes.
    ASSERT_EQ(VARSIZE(b), (uint32) VARHDRSZ + 8);
    // 1.0 is 0x3FF0000000000000, sent with the most significant byte first. On a little-endian
    // machine a plain memory copy would give the reverse order and fail here.
    const unsigned char expect8[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(VARDATA(b), expect8, 8), 0);

    StringInfoData msg;
    initStringInfo(&msg);
    // The receive function reads from a message buffer, so only the eight payload bytes are
    // appended, without the bytea header.
    appendBinaryStringInfo(&msg, VARDATA(b), 8);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(float8recv, PointerGetDatum(&msg))), 1.0);

    bytea *b4 = (bytea *) DatumGetPointer(DirectFunctionCall1(float4send, Float4GetDatum(-2.0f)));
    // -2.0f is 0xC0000000: the sign bit, followed by the exponent for 2 and an empty fraction.
    const unsigned char expect4[] = {0xC0, 0, 0, 0};
    ASSERT_EQ(VARSIZE(b4), (uint32) VARHDRSZ + 4);
    EXPECT_EQ(memcmp(VARDATA(b4), expect4, 4), 0);

    // Any NaN pattern is taken as it comes; three bytes are too few.
    StringInfoData nanmsg;
    initStringInfo(&nanmsg);
    // The pattern contains a zero byte, so the length is given explicitly; a string length would
    // stop at two bytes.
    appendBinaryStringInfo(&nanmsg, "\x7F\xC0\x00\x01", 4);
    EXPECT_TRUE(std::isnan(DatumGetFloat4(DirectFunctionCall1(float4recv, PointerGetDatum(&nanmsg)))));
    StringInfoData shortmsg;
    initStringInfo(&shortmsg);
    appendBinaryStringInfo(&shortmsg, "\x7F\xC0\x00", 3);
    // The message ends one byte before a float4 is complete. The receive function must report that
    // and not read past the end.
    auto err = catch_error([&] { DirectFunctionCall1(float4recv, PointerGetDatum(&shortmsg)); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "08P01");
    EXPECT_EQ(err->message, "insufficient data left in message");
}

// An infinite result is an overflow unless an operand was already infinite. A zero product or
// quotient is an underflow unless a zero operand explains it: 0 / inf is 0, but 1 / inf is an
// error. Addition may give 0 freely, as 1 + -1 does, and inf - inf gives NaN without an error.
TEST_F(FloatTest, ArithmeticResultCheck)
{
    struct Case {
        QxFunction fn;
        float8 a, b;
        const char *error; // null: expect the result
        float8 result;
    } cases[] = {
        {float8pl, 1e308, 1e308, "value out of range: overflow", 0},
        {float8pl, inf, 1, nullptr, inf},
        {float8mi, inf, inf, nullptr, nan},
        {float8pl, 1, -1, nullptr, 0},
        {float8mul, 1e308, 10, "value out of range: overflow", 0},
        {float8mul, inf, 2, nullptr, inf},
        {float8mul, 1e-300, 1e-300, "value out of range: underflow", 0},
        {float8mul, 0, 5, nullptr, 0},
        {float8div, 1, inf, "value out of range: underflow", 0},
        {float8div, 0, inf, nullptr, 0},
        {float8div, 1e308, 1e-10, "value out of range: overflow", 0},
        {float8div, 7, 2, nullptr, 3.5},
    };
    for (const Case &c : cases) {
        // Filled in through the lambda's capture and meaningful only if no error was caught.
        float8 got = 0;
        auto err = catch_error([&] { got = f8call(c.fn, c.a, c.b); });
        if (c.error) {
            ASSERT_TRUE(err.has_value()) << c.a << " " << c.b;
            EXPECT_EQ(err->sqlstate_text(), "22003");
            EXPECT_EQ(err->message, c.error);
        } else {
            ASSERT_FALSE(err.has_value()) << err->message;
            // A NaN result needs its own test, because EXPECT_EQ fails even when both sides are
            // NaN.
            if (std::isnan(c.result))
                EXPECT_TRUE(std::isnan(got));
            else
                EXPECT_EQ(got, c.result);
        }
    }

    for (float8 dividend : {5.0, nan, 0.0}) {
        // Both zeros are tried since -0.0 equals 0.0 and must be refused too. The divisor is
        // checked ahead of the dividend, so NaN / 0 and 0 / 0 are errors and not NaN.
        for (float8 zero : {0.0, -0.0}) {
            auto err = catch_error([&] { f8call(float8div, dividend, zero); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "22012");
            EXPECT_EQ(err->message, "division by zero");
        }
    }

    // Single precision computes and checks in single precision.
    auto err = catch_error(
        [&] { DirectFunctionCall2(float4mul, Float4GetDatum(3e38f), Float4GetDatum(10.0f)); });
    // 3e38 * 10 is 3e39, too large for a float4 but far inside the range of a double. A check made
    // on a double product would find nothing wrong.
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "value out of range: overflow");
    // The float4 operand of a mixed operator is widened first, so this fits.
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall2(float48mul, Float4GetDatum(3e38f), Float8GetDatum(10.0))),
              (float8) 3e38f * 10.0);
    // The 84 functions take the float8 operand first and the 48 functions the float4 one. Each
    // argument must be wrapped by the macro of its own type. The values are exact in binary, so
    // they can be compared exactly.
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall2(float84div, Float8GetDatum(1.0), Float4GetDatum(4.0f))), 0.25);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall2(float84mi, Float8GetDatum(1.0), Float4GetDatum(0.5f))), 0.5);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall2(float48pl, Float4GetDatum(0.5f), Float8GetDatum(1.0))), 1.5);
}

TEST_F(FloatTest, OrderPutsNaNAboveEverything)
{
    // The order is total, unlike the one of C++: NaN equals NaN and lies above every other value,
    // infinity included. Sorting and indexing need that, since a value that is unequal to itself
    // could never be found again.
    EXPECT_EQ(float8_cmp_internal(nan, nan), 0);
    EXPECT_EQ(float8_cmp_internal(nan, inf), 1);
    EXPECT_EQ(float8_cmp_internal(inf, nan), -1);
    EXPECT_EQ(float8_cmp_internal(-0.0, 0.0), 0);
    EXPECT_EQ(float8_cmp_internal(-inf, -1e308), -1);
    EXPECT_EQ(float4_cmp_internal(std::nanf(""), 1.0f), 1);

    // Wraps the comparisons of two float8 values. Those with a float4 operand are called directly,
    // because their arguments need another conversion.
    auto b = [](QxFunction fn, float8 x, float8 y) {
        return DatumGetBool(DirectFunctionCall2(fn, Float8GetDatum(x), Float8GetDatum(y)));
    };
    EXPECT_TRUE(b(float8eq, nan, nan));
    // In C++ nan != nan is true, so this fails if the operator falls back on the plain language
    // comparison.
    EXPECT_FALSE(b(float8ne, nan, nan));
    EXPECT_TRUE(b(float8gt, nan, inf));
    EXPECT_TRUE(b(float8ge, nan, nan));
    EXPECT_TRUE(b(float8lt, 1, nan));
    EXPECT_TRUE(b(float8le, -0.0, 0.0));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(float4eq, Float4GetDatum(std::nanf("")), Float4GetDatum(std::nanf("")))));
    // Widened to float8, 0.1f is about 0.1000000015 and so greater than the float8 0.1. Narrowing
    // the float8 instead would make them equal.
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(float48gt, Float4GetDatum(0.1f), Float8GetDatum(0.1))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(float84gt, Float8GetDatum(nan), Float4GetDatum(1.0f))));
    // The comparison functions return -1, 0 or 1 and must follow the same order as the operators,
    // also when the operand types are mixed.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btfloat8cmp, Float8GetDatum(nan), Float8GetDatum(1.0))), 1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btfloat4cmp, Float4GetDatum(1.0f), Float4GetDatum(2.0f))), -1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btfloat48cmp, Float4GetDatum(2.0f), Float8GetDatum(2.0))), 0);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btfloat84cmp, Float8GetDatum(3.0), Float4GetDatum(2.0f))), 1);

    // The larger and smaller functions use this order too: NaN wins as the larger value and loses
    // as the smaller one.
    EXPECT_TRUE(std::isnan(f8call(float8larger, nan, 1)));
    EXPECT_EQ(f8call(float8smaller, nan, 1), 1);
    EXPECT_EQ(f8call(float8larger, 1, 2), 2);
    EXPECT_EQ(f8call(float8smaller, 1, 2), 1);

    // Starts zeroed, so comparator is null until btfloat8sortsupport sets it. The assertion below
    // then proves that it was set, before it is called through the pointer.
    SortSupportData ssup{};
    DirectFunctionCall1(btfloat8sortsupport, PointerGetDatum(&ssup));
    ASSERT_NE(ssup.comparator, nullptr);
    EXPECT_EQ(ssup.comparator(Float8GetDatum(nan), Float8GetDatum(inf), &ssup), 1);
    EXPECT_EQ(ssup.comparator(Float8GetDatum(-1), Float8GetDatum(1), &ssup), -1);
    SortSupportData ssup4{};
    DirectFunctionCall1(btfloat4sortsupport, PointerGetDatum(&ssup4));
    // The float4 comparator gets float4 Datums and must put NaN last just like the float8 one.
    EXPECT_EQ(ssup4.comparator(Float4GetDatum(2.0f), Float4GetDatum(std::nanf("")), &ssup4), -1);
}

TEST_F(FloatTest, SignsCastsAndRounding)
{
    auto f1 = [](QxFunction fn, float8 x) { return DatumGetFloat8(DirectFunctionCall1(fn, Float8GetDatum(x))); };
    // Negating 0.0 must give -0.0, which computing 0 - x would not. EXPECT_EQ treats the two zeros
    // as equal, so the sign bit is checked.
    EXPECT_TRUE(std::signbit(f1(float8um, 0.0)));
    EXPECT_FALSE(std::signbit(f1(float8abs, -0.0)));
    EXPECT_EQ(f1(float8abs, -2.5), 2.5);
    EXPECT_EQ(f1(float8up, -2.5), -2.5);
    EXPECT_EQ(DatumGetFloat4(DirectFunctionCall1(float4abs, Float4GetDatum(-1.5f))), 1.5f);
    EXPECT_EQ(DatumGetFloat4(DirectFunctionCall1(float4um, Float4GetDatum(1.5f))), -1.5f);

    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. Rounding away from zero
    // would give 3 for the first.
    EXPECT_EQ(f1(dround, 2.5), 2.0);
    EXPECT_EQ(f1(dround, 3.5), 4.0);
    // -0.5 rounds to zero and keeps its sign, so the result is -0.0.
    EXPECT_TRUE(std::signbit(f1(dround, -0.5)));
    // dtrunc cuts toward zero, so -1.7 becomes -1, whereas dfloor below takes -1.2 down to -2.
    EXPECT_EQ(f1(dtrunc, -1.7), -1.0);
    EXPECT_EQ(f1(dtrunc, 1.7), 1.0);
    EXPECT_EQ(f1(dceil, 1.2), 2.0);
    EXPECT_EQ(f1(dfloor, -1.2), -2.0);
    // NaN is neither above nor below zero, so dsign yields 0 for it and not NaN.
    EXPECT_EQ(f1(dsign, nan), 0.0);
    EXPECT_EQ(f1(dsign, -0.0), 0.0);
    EXPECT_EQ(f1(dsign, -3.0), -1.0);
    EXPECT_EQ(f1(dsign, 1e-300), 1.0);

    // Widening is exact, so the result is the double nearest to nothing but 0.1f itself. Comparing
    // it with the literal 0.1 would fail.
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(ftod, Float4GetDatum(0.1f))), (float8) 0.1f);
    struct Narrow {
        float8 in;
        // Narrowing fails when a finite value becomes infinite, as 1e39 does, or when a nonzero
        // value becomes 0, as 1e-50 does. 3.4e38 still fits below the float4 limit of about
        // 3.4028e38, and inf, NaN and 0 pass because they were so before the cast.
        const char *error;
    } narrows[] = {{1e39, "value out of range: overflow"},
                   {-1e39, "value out of range: overflow"},
                   {1e-50, "value out of range: underflow"},
                   {3.4e38, nullptr},
                   {inf, nullptr},
                   {nan, nullptr},
                   {0.0, nullptr}};
    for (const Narrow &n : narrows) {
        auto err = catch_error([&] { DirectFunctionCall1(dtof, Float8GetDatum(n.in)); });
        if (n.error) {
            ASSERT_TRUE(err.has_value()) << n.in;
            EXPECT_EQ(err->message, n.error);
        } else {
            EXPECT_FALSE(err.has_value()) << n.in;
        }
    }
}

TEST_F(FloatTest, WidthBucket)
{
    // The function takes four arguments, and this call form also wants a collation; InvalidOid
    // says that there is none.
    auto wb = [](float8 op, float8 b1, float8 b2, int32 count) {
        return DatumGetInt32(DirectFunctionCall4Coll(width_bucket_float8, InvalidOid, Float8GetDatum(op), Float8GetDatum(b1),
                                                 Float8GetDatum(b2), Int32GetDatum(count)));
    };
    // Each bucket is (10.06 - 0.024) / 5 = 2.0072 wide. 5.35 lies 5.326 / 2.0072 = 2.65 widths
    // above the lower bound, which is in the third bucket.
    EXPECT_EQ(wb(5.35, 0.024, 10.06, 5), 3);
    EXPECT_EQ(wb(-1, 0, 10, 5), 0);
    // The first bound belongs to bucket 1 and the second one is already outside, so 10 lands in
    // count + 1 = 6. Values before the first bound get bucket 0.
    EXPECT_EQ(wb(0, 0, 10, 5), 1);
    EXPECT_EQ(wb(10, 0, 10, 5), 6);
    // With the bounds reversed the buckets are counted downward: (10 - 5) / 2 = 2.5 widths from
    // the start is bucket 3. The first bound is still the included one, so 10 gives 1 and 0 gives
    // 6.
    EXPECT_EQ(wb(5, 10, 0, 5), 3);
    EXPECT_EQ(wb(10, 10, 0, 5), 1);
    EXPECT_EQ(wb(0, 10, 0, 5), 6);
    // Only the bounds have to be finite. An infinite operand simply falls outside on its side.
    EXPECT_EQ(wb(inf, 0, 10, 5), 6);
    EXPECT_EQ(wb(-inf, 0, 10, 5), 0);
    // Half of 2147483646 is 1073741823, plus 1 for counting from 1. Arithmetic in float4 or an
    // int32 product would lose this value.
    EXPECT_EQ(wb(5, 0, 10, INT_MAX - 1), INT_MAX / 2 + 1);
    // The largest count whose overflow bucket, count + 1, still fits an int32.
    EXPECT_EQ(wb(20, 0, 10, INT_MAX - 1), INT_MAX);

    struct Bad {
        float8 op, b1, b2;
        int32 count;
        const char *sqlstate;
        // The first row breaks two rules, a NaN operand and a count of 0, and expects the count
        // message, so the count is checked first. In the last two rows the operand lies past the
        // second bound, and count + 1 would exceed INT_MAX.
        const char *message;
    } bad[] = {
        {nan, nan, 1, 0, "2201G", "count must be greater than zero"},
        {1, 0, 10, -1, "2201G", "count must be greater than zero"},
        {nan, 0, 10, 5, "2201G", "operand, lower bound, and upper bound cannot be NaN"},
        {1, 0, nan, 5, "2201G", "operand, lower bound, and upper bound cannot be NaN"},
        {1, -inf, 10, 5, "2201G", "lower and upper bounds must be finite"},
        {1, 3, 3, 5, "2201G", "lower bound cannot equal upper bound"},
        {20, 0, 10, INT_MAX, "22003", "integer out of range"},
        {-20, 10, 0, INT_MAX, "22003", "integer out of range"},
    };
    for (const Bad &c : bad) {
        // The bucket number is dropped, since each row must end in an error.
        auto err = catch_error([&] { wb(c.op, c.b1, c.b2, c.count); });
        ASSERT_TRUE(err.has_value()) << c.message;
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate);
        EXPECT_EQ(err->message, c.message);
    }
}

} // namespace
