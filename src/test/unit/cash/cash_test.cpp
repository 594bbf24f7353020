// The money type in the C locale: its monetary strings are empty and its
// fraction digits out of range, so the defaults apply ("$", ".", ",", "+",
// "-", two places, groups of three).
#include "corvex.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "test_support.h"
#include "utils/cash.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

// Calls the money functions directly through the function manager and compares their results with
// literal values. An amount is a 64-bit count of hundredths, so 1234 stands for $12.34, and the
// limits tested are those of int64. Small helpers wrap C values into Datums and unwrap the
// results, while report_of turns a raised error into "sqlstate message" text so that failures can
// be compared like any other result.
class CashTest : public ::testing::Test {
  protected:
    ScratchContext scratch_;
};

Cash cash(const char *s) { return DatumGetCash(DirectFunctionCall1(cash_in, CStringGetDatum(s))); }
std::string cash_text(Cash c) { return DatumGetCString(DirectFunctionCall1(cash_out, CashGetDatum(c))); }
Datum num(const char *s)
{
    // The type modifier -1 means no declared precision or scale, so "1.005" keeps its third
    // decimal, which the rounding checks in Conversions need.
    return DirectFunctionCall3(numeric_in, CStringGetDatum(s), ObjectIdGetDatum(0), Int32GetDatum(-1));
}
std::string num_text(Datum d) { return DatumGetCString(DirectFunctionCall1(numeric_out, d)); }

std::string report_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    // Returns a text in both cases, so an error that was expected but not raised shows up as "no
    // error" in the failed comparison.
    return err ? err->sqlstate_text() + " " + err->message : "no error";
}

TEST_F(CashTest, TextInput)
{
    // Amounts are scaled to two places and the third decimal rounds away from zero: 12.345 gives
    // 1235, 12.344 gives 1234 and -12.345 gives -1235. A minus in front, a minus behind or
    // parentheses make the amount negative, and empty or blank text counts as 0.
    struct Case {
        const char *in;
        Cash value;
    } cases[] = {
        {"12.345", 1235}, {"12.344", 1234}, {"12", 1200},          {"12.3", 1230},
        {"-12.345", -1235}, {"$1,000.00", 100000}, {"(5.00)", -500}, {"5.00-", -500},
        {"", 0},          {"   ", 0},      {"$ 5", 500},          {"+5", 500},
        {" -$5 ", -500},  {"0.005", 1},    {"0.004", 0},          {"1,000,000", 100000000},
        {"12.34567", 1235}, {"5.00 $", 500},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cash(c.in), c.value) << c.in;

    // Stray letters, a second decimal point and trailing text are refused, and the message quotes
    // the input whole, not just the part that failed.
    for (const char *bad : {"1.2.3", "5 USD", "abc", "12x", "$$5.00x"})
        EXPECT_EQ(report_of([&] { cash(bad); }),
                  std::string("22P02 invalid input syntax for type money: \"") + bad + "\"");
}

TEST_F(CashTest, TextOutput)
{
    EXPECT_EQ(cash_text(123456), "$1,234.56");
    EXPECT_EQ(cash_text(5), "$0.05");
    EXPECT_EQ(cash_text(0), "$0.00");
    EXPECT_EQ(cash_text(1235), "$12.35");
    EXPECT_EQ(cash_text(-500), "-$5.00");
    EXPECT_EQ(cash_text(100000000), "$1,000,000.00");
    EXPECT_EQ(cash_text(99999), "$999.99");
    // The last two digits of 9223372036854775807 become the cents, .07. The minimum ends in .08
    // because its magnitude is one larger, which a signed 64-bit value cannot hold.
    EXPECT_EQ(cash_text(INT64_MAX), "$92,233,720,368,547,758.07");
    EXPECT_EQ(cash_text(INT64_MIN), "-$92,233,720,368,547,758.08");
    // Output reads back.
    EXPECT_EQ(cash(cash_text(-123456789).c_str()), -123456789);
}

TEST_F(CashTest, BinaryForm)
{
    bytea *b = (bytea *) DatumGetPointer(DirectFunctionCall1(cash_send, CashGetDatum(0x0102030405060708)));
    // The payload is the bare 8-byte integer, high byte first, whatever the byte order of the
    // machine.
    ASSERT_EQ(VARSIZE(b), (uint32) VARHDRSZ + 8);
    EXPECT_EQ(std::string(VARDATA(b), 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    StringInfoData msg;
    initStringInfo(&msg);
    // Two's complement for -2; a reader that took the bytes in the opposite order would get a very
    // different number.
    appendBinaryStringInfo(&msg, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 8);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall1(cash_recv, PointerGetDatum(&msg))), -2);
    StringInfoData shortmsg;
    initStringInfo(&shortmsg);
    // Two bytes of the eight needed: the receive function has to raise an error and not build an
    // amount from what is there.
    appendBinaryStringInfo(&shortmsg, "\x01\x02", 2);
    EXPECT_EQ(report_of([&] { DirectFunctionCall1(cash_recv, PointerGetDatum(&shortmsg)); }),
              "08P01 insufficient data left in message");
}

TEST_F(CashTest, Comparison)
{
    auto b = [](QxFunction fn, Cash x, Cash y) {
        return DatumGetBool(DirectFunctionCall2(fn, CashGetDatum(x), CashGetDatum(y)));
    };
    EXPECT_TRUE(b(cash_eq, 5, 5));
    EXPECT_TRUE(b(cash_ne, 5, 6));
    EXPECT_TRUE(b(cash_lt, -5, 5));
    EXPECT_TRUE(b(cash_le, 5, 5));
    EXPECT_FALSE(b(cash_gt, 5, 5));
    // The two extremes lie further apart than int64 can express, so a comparison done by
    // subtracting would overflow and could give the wrong sign; the cmp check with them below
    // guards the same thing.
    EXPECT_TRUE(b(cash_ge, INT64_MAX, INT64_MIN));
    auto cmp = [](Cash x, Cash y) { return DatumGetInt32(DirectFunctionCall2(cash_cmp, CashGetDatum(x), CashGetDatum(y))); };
    EXPECT_EQ(cmp(INT64_MIN, INT64_MAX), -1);
    EXPECT_EQ(cmp(7, 7), 0);
    EXPECT_EQ(cmp(8, 7), 1);
    auto pick = [](QxFunction fn, Cash x, Cash y) {
        return DatumGetCash(DirectFunctionCall2(fn, CashGetDatum(x), CashGetDatum(y)));
    };
    EXPECT_EQ(pick(cashlarger, 3, 9), 9);
    EXPECT_EQ(pick(cashsmaller, 3, 9), 3);
}

TEST_F(CashTest, Arithmetic)
{
    auto cc = [](QxFunction fn, Cash x, Cash y) { return DirectFunctionCall2(fn, CashGetDatum(x), CashGetDatum(y)); };
    EXPECT_EQ(DatumGetCash(cc(cash_pl, 150, -50)), 100);
    EXPECT_EQ(DatumGetCash(cc(cash_mi, 150, 200)), -50);
    // Money divided by money is a plain ratio, returned as float8, so 1 / 4 keeps its fraction.
    EXPECT_EQ(DatumGetFloat8(cc(cash_div_cash, 1, 4)), 0.25);

    auto cf8 = [](QxFunction fn, Cash c, float8 f) {
        return DatumGetCash(DirectFunctionCall2(fn, CashGetDatum(c), Float8GetDatum(f)));
    };
    auto cf4 = [](QxFunction fn, Cash c, float4 f) {
        return DatumGetCash(DirectFunctionCall2(fn, CashGetDatum(c), Float4GetDatum(f)));
    };
    EXPECT_EQ(cf8(cash_mul_flt8, 5, 0.5), 2); // truncated
    EXPECT_EQ(cf8(cash_mul_flt8, -5, 0.5), -2);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall2(flt8_mul_cash, Float8GetDatum(1.5), CashGetDatum(3))), 4);
    // 2.5 becomes 2 and 3.5 becomes 4. Cutting off would give 3 for the second and rounding halves
    // up would give 3 for the first, so the pair settles the rule.
    EXPECT_EQ(cf8(cash_div_flt8, 5, 2.0), 2); // ties to even
    EXPECT_EQ(cf8(cash_div_flt8, 7, 2.0), 4);
    // Products beyond the 64-bit range, and NaN, give the most negative amount.
    EXPECT_EQ(cf8(cash_mul_flt8, 1, 1e300), INT64_MIN);
    EXPECT_EQ(cf8(cash_mul_flt8, 1, std::nan("")), INT64_MIN);
    EXPECT_EQ(cf8(cash_mul_flt8, -1, 9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(cf4(cash_mul_flt4, 5, 0.5f), 2);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall2(flt4_mul_cash, Float4GetDatum(2.0f), CashGetDatum(3))), 6);
    EXPECT_EQ(cf4(cash_div_flt4, 9, 2.0f), 4);

    auto ci = [](QxFunction fn, Cash c, Datum i) { return DatumGetCash(DirectFunctionCall2(fn, CashGetDatum(c), i)); };
    // Integer divisors cut toward zero, so 7 / 2 is 3 and -7 / 2 is -3, whereas the float division
    // above turns 7 / 2.0 into 4.
    EXPECT_EQ(ci(cash_div_int4, 7, Int32GetDatum(2)), 3);
    EXPECT_EQ(ci(cash_div_int4, -7, Int32GetDatum(2)), -3);
    EXPECT_EQ(ci(cash_div_int2, 9, Int16GetDatum(-2)), -4);
    EXPECT_EQ(ci(cash_div_int4, 10, Int32GetDatum(3)), 3);
    // The true quotient is 2^63, one more than INT64_MAX, so the result wraps to the amount it
    // started from.
    EXPECT_EQ(ci(cash_div_int4, INT64_MIN, Int32GetDatum(-1)), INT64_MIN); // no trap
    EXPECT_EQ(ci(cash_div_int2, INT64_MIN, Int16GetDatum(-1)), INT64_MIN);
    EXPECT_EQ(ci(cash_mul_int4, 7, Int32GetDatum(-3)), -21);
    EXPECT_EQ(ci(cash_mul_int2, 7, Int16GetDatum(3)), 21);
    EXPECT_EQ(ci(cash_mul_int4, 7, Int32GetDatum(1000000)), 7000000);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall2(int4_mul_cash, Int32GetDatum(4), CashGetDatum(5))), 20);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall2(int2_mul_cash, Int16GetDatum(4), CashGetDatum(5))), 20);

    const std::string div0 = "22012 division by zero";
    EXPECT_EQ(report_of([&] { cc(cash_div_cash, 1, 0); }), div0);
    EXPECT_EQ(report_of([&] { cf8(cash_div_flt8, 1, 0.0); }), div0);
    // Negative zero compares equal to zero, so it must raise the same error and not produce an
    // infinity.
    EXPECT_EQ(report_of([&] { cf4(cash_div_flt4, 1, -0.0f); }), div0);
    EXPECT_EQ(report_of([&] { ci(cash_div_int2, 1, Int16GetDatum(0)); }), div0);
    EXPECT_EQ(report_of([&] { ci(cash_div_int4, 1, Int32GetDatum(0)); }), div0);
}

TEST_F(CashTest, Conversions)
{
    EXPECT_EQ(num_text(DirectFunctionCall1(cash_numeric, CashGetDatum(12345))), "123.45");
    EXPECT_EQ(num_text(DirectFunctionCall1(cash_numeric, CashGetDatum(-5))), "-0.05");
    // 1.005 scales to 100.5, and the half goes away from zero: 101, or -101 for the negative.
    // Numeric keeps the value exact; in double arithmetic the product falls just below 100.5 and
    // would round to 100.
    EXPECT_EQ(DatumGetCash(DirectFunctionCall1(numeric_cash, num("1.005"))), 101);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall1(numeric_cash, num("-1.005"))), -101);
    EXPECT_EQ(report_of([] { DirectFunctionCall1(numeric_cash, num("NaN")); }), "0A000 cannot convert NaN to bigint");
    // 1e18 fits in int64 by itself, but its hundredfold, 1e20, does not; the limit applies after
    // scaling.
    EXPECT_EQ(report_of([] { DirectFunctionCall1(numeric_cash, num("1e18")); }), "22003 bigint out of range");
    EXPECT_EQ(DatumGetCash(DirectFunctionCall1(int4_cash, Int32GetDatum(-5))), -500);
    // The largest whole amount that still fits: 92233720368547758 times 100 is
    // 9223372036854775800, seven below the maximum. One unit more passes it and raises the error
    // below.
    EXPECT_EQ(DatumGetCash(DirectFunctionCall1(int8_cash, Int64GetDatum(INT64_MAX / 100))), INT64_MAX / 100 * 100);
    EXPECT_EQ(report_of([] { DirectFunctionCall1(int8_cash, Int64GetDatum(INT64_MAX / 100 + 1)); }),
              "22003 bigint out of range");
}

TEST_F(CashTest, Words)
{
    auto words = [](Cash c) {
        text *t = (text *) DatumGetPointer(DirectFunctionCall1(cash_words, CashGetDatum(c)));
        // A text value has no terminating zero, so its length comes from the header: total size
        // less the header's own bytes.
        return std::string(VARDATA(t), VARSIZE(t) - VARHDRSZ);
    };
    EXPECT_EQ(words(1234567), "Twelve thousand three hundred forty five dollars and sixty seven cents");
    EXPECT_EQ(words(100), "One dollar and zero cents");
    // Only a count of one takes the singular; zero is plural. The sign is a word in front, and
    // just the first letter of the whole text is a capital, so "zero" turns lower case after
    // "Minus".
    EXPECT_EQ(words(1), "Zero dollars and one cent");
    EXPECT_EQ(words(-1), "Minus zero dollars and one cent");
    // After a hundred, 10 and 5 are joined with "and", while 20 and 23 in the cases below follow
    // directly.
    EXPECT_EQ(words(11000), "One hundred and ten dollars and zero cents");
    EXPECT_EQ(words(12000), "One hundred twenty dollars and zero cents");
    EXPECT_EQ(words(10500), "One hundred and five dollars and zero cents");
    EXPECT_EQ(words(12345), "One hundred twenty three dollars and forty five cents");
    EXPECT_EQ(words(2000), "Twenty dollars and zero cents");
    EXPECT_EQ(words(4000), "Forty dollars and zero cents");
    EXPECT_EQ(words(9090), "Ninety dollars and ninety cents");
    EXPECT_EQ(words(9900), "Ninety nine dollars and zero cents");
    EXPECT_EQ(words(50000), "Five hundred dollars and zero cents");
    // A group word carries its own trailing blank, so none of hundreds leaves two.
    EXPECT_EQ(words(100000000000), "One billion  dollars and zero cents");
    // Split from the right, the magnitude is 8 cents and 92,233,720,368,547,758 dollars, which
    // uses each group word from thousand to quadrillion. It has no positive int64 counterpart, so
    // the words cannot come from a plain signed negation.
    EXPECT_EQ(words(INT64_MIN),
              "Minus ninety two quadrillion two hundred thirty three trillion seven hundred twenty billion three "
              "hundred sixty eight million five hundred forty seven thousand seven hundred fifty eight dollars "
              "and eight cents");
}

} // namespace
