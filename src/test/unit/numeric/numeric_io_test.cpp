// Numeric storage: text and binary forms, the short and long headers, type
// modifiers, comparison and hashing.
#include "numeric_helpers.h"
#include "support/builtin_call.h"

#include "lib/stringinfo.h"
#include "utils/array.h"
#include "utils/lsyscache.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace {

// An exponent moves the display scale as well as the value: 1.50e1 has 2 - 1 = 1 decimal, 1.5e-3
// has 1 + 3 = 4, and 1.5E+3 stops at none. Blanks around the number are ignored, and one between
// the e and its digits is accepted too.
TEST_F(NumericTest, TextInputAndOutput)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {".5", "0.5"},
        {"5.", "5"},
        {"+.5", "0.5"},
        {"-1.5", "-1.5"},
        {"1.50e1", "15.0"},
        {"1.5e-3", "0.0015"},
        {"1.5E+3", "1500"},
        {"1e 5", "100000"},
        {"1e+5", "100000"},
        {"0.000", "0.000"},
        {"-0", "0"},
        {"-0.00", "0.00"},
        {"007", "7"},
        {"  12.5  ", "12.5"},
        {"123456789012345678901234567890.123456789", "123456789012345678901234567890.123456789"},
        {"0.00012345", "0.00012345"},
        {"10000", "10000"},
        {"99999999", "99999999"},
        {" nan ", "NaN"},
        {"NAN", "NaN"},
        {"NaN", "NaN"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(out(num(c.in)), c.out) << c.in;

    // The exponent's limits, both sides.
    EXPECT_EQ(out(num("1e1000")), "1" + std::string(1000, '0'));
    // A 1 in the thousandth decimal place has 999 zeros between it and the decimal point.
    EXPECT_EQ(out(num("1e-1000")), "0." + std::string(999, '0') + "1");
    for (const char *bad : {"", "   ", ".", "-", "+", "1.2.3", "1e", "1ex", "NaNx", "NaN 1", "1e1001",
                            "1e-1001", "abc", "1 2", "--1", "1e99999999999999999999"}) {
        // The message quotes the input exactly as given, blanks included.
        std::string msg = std::string("invalid input syntax for type numeric: \"") + bad + "\"";
        EXPECT_REPORT(num(bad), "22P02", msg);
    }
}

TEST_F(NumericTest, ScientificOutput)
{
    // The scale is the number of decimals in the mantissa, not in the value.
    auto sci = [](const char *s, int scale) {
        return std::string(numeric_out_sci(DatumGetNumeric(num(s)), scale));
    };
    EXPECT_EQ(sci("12345", 2), "1.23e+04");
    EXPECT_EQ(sci("0.00012", 1), "1.2e-04");
    EXPECT_EQ(sci("-9.999", 2), "-10.00e+00"); // rounding happens after the exponent is fixed
    EXPECT_EQ(sci("0", 2), "0.00e+00");
    // The exponent has at least two digits and grows to three when it needs them.
    EXPECT_EQ(sci("1e120", 0), "1e+120");
    EXPECT_EQ(sci("NaN", 3), "NaN");
}

// Stored values, given their text: which header form the writer chose.
bool stored_short(const char *s) { return NUMERIC_IS_SHORT(DatumGetNumeric(num(s))); }

// The short header holds a display scale up to 63 and a weight up to 63. Each limit is tested on
// both sides, since a value one step past it must switch to the long form.
TEST_F(NumericTest, ShortFormWhereverItFits)
{
    std::string dscale63 = "0." + std::string(62, '0') + "1";
    std::string dscale64 = "0." + std::string(63, '0') + "1";
    EXPECT_TRUE(stored_short(dscale63.c_str()));
    EXPECT_FALSE(stored_short(dscale64.c_str()));
    EXPECT_TRUE(stored_short("1e252"));  // weight 63
    EXPECT_FALSE(stored_short("1e256")); // weight 64
    // The long form must give back the same text; the line after it does this for a negative
    // value, whose sign is stored too.
    EXPECT_EQ(out(num(dscale64.c_str())), dscale64);
    EXPECT_EQ(out(num("-1e256")), "-1" + std::string(256, '0'));

    // Zero keeps its display scale in a 6-byte value; NaN is 6 bytes too.
    Numeric zero = DatumGetNumeric(num("0.00"));
    // Four bytes of length and a two-byte header make up the 6; zero has no digits to add.
    EXPECT_EQ(VARSIZE(zero), 6u);
    EXPECT_EQ(NUMERIC_DSCALE(zero), 2);
    EXPECT_EQ(NUMERIC_HEADER(DatumGetNumeric(num("NaN"))), 0xC000);
    EXPECT_EQ(VARSIZE(DatumGetNumeric(num("NaN"))), 6u);

    // The largest display scale stored, and one past it.
    std::string max_scale = "0." + std::string(16383, '0');
    EXPECT_EQ(NUMERIC_DSCALE(DatumGetNumeric(num(max_scale.c_str()))), 16383);
    std::string too_many = "0." + std::string(16384, '0');
    // The value is zero, yet its display scale alone is enough to refuse it.
    EXPECT_REPORT(num(too_many.c_str()), "22003", "value overflows numeric format");
}

// Rebuilds a value with a one-byte length in place of the four-byte one, then passes it to
// functions that must accept either.
TEST_F(NumericTest, ValuesWithOneByteHeadersAreExpanded)
{
    Numeric n = DatumGetNumeric(num("-1234.5678"));
    uint32 len = VARSIZE(n);
    // The payload is everything after the four-byte length; the extra byte is the new length. For
    // this value that is 10 - 4 + 1 = 7 bytes.
    std::vector<char> packed(len - VARHDRSZ + 1);
    SET_VARSIZE_SHORT(packed.data(), len - VARHDRSZ + 1);
    // The payload now starts one byte in, where 16-bit digits are not aligned, so they cannot be
    // read in place as they are.
    memcpy(packed.data() + 1, (char *) n + VARHDRSZ, len - VARHDRSZ);
    EXPECT_EQ(out(PointerGetDatum(packed.data())), "-1234.5678");
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(numeric_eq, PointerGetDatum(packed.data()), num("-1234.56780"))));
}

TEST_F(NumericTest, TypeModifierRoundsAndRefusesWideValues)
{
    // Rounding comes first and the width check second, so 999.994 fits (5,2) as 999.99, while
    // 999.995 below becomes 1000.00 and is refused.
    EXPECT_EQ(out(num("999.994", typmod_of(5, 2))), "999.99");
    EXPECT_EQ(out(num("0.4", typmod_of(3, 0))), "0");
    // The carry makes a third integer digit, which (3,0) still allows.
    EXPECT_EQ(out(num("-99.5", typmod_of(3, 0))), "-100");
    EXPECT_EQ(out(num("NaN", typmod_of(3, 1))), "NaN");
    // With (2,2) there is no room for an integer digit, but zero needs none.
    EXPECT_EQ(out(num("0.0000", typmod_of(2, 2))), "0.00");

    auto err = catch_error([] { num("999.995", typmod_of(5, 2)); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "22003");
    EXPECT_EQ(err->message, "numeric field overflow");
    EXPECT_EQ(err->detail, "A field with precision 5, scale 2 must round to an absolute value less than 10^3.");
    err = catch_error([] { num("1", typmod_of(2, 2)); });
    ASSERT_TRUE(err.has_value());
    // With no integer digits the limit is written as 1, not as 10^0.
    EXPECT_EQ(err->detail, "A field with precision 2, scale 2 must round to an absolute value less than 1.");
    // The limit is on the absolute value; the minus sign does not count as a digit.
    err = catch_error([] { num("-12345", typmod_of(4, 0)); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->detail, "A field with precision 4, scale 0 must round to an absolute value less than 10^4.");
    EXPECT_EQ(out(num("-9999", typmod_of(4, 0))), "-9999");

    // Applies the modifier to a value that already exists, a separate path from the modifier given
    // to the input function.
    auto coerce = [](const char *s, int32 typmod) {
        return out(DirectFunctionCall2(numeric, num(s), Int32GetDatum(typmod)));
    };
    EXPECT_EQ(coerce("1.5", typmod_of(5, 3)), "1.500");  // only the display scale changes
    EXPECT_EQ(coerce("-1.5", typmod_of(5, 3)), "-1.500");
    EXPECT_EQ(coerce("1.2345", typmod_of(5, 2)), "1.23"); // rounded
    EXPECT_EQ(coerce("1.5", -1), "1.5");
    EXPECT_EQ(coerce("NaN", typmod_of(2, 1)), "NaN");
    // 70 decimals are more than the short header can hold, so changing the display scale also
    // means changing the header form.
    EXPECT_EQ(coerce("1.5", typmod_of(100, 70)), "1.5" + std::string(69, '0'));
    EXPECT_EQ(coerce("1e256", typmod_of(300, 2)), "1" + std::string(256, '0') + ".00"); // long form fast path
    EXPECT_REPORT(coerce("123.4", typmod_of(3, 1)), "22003", "numeric field overflow");
}

TEST_F(NumericTest, TypeModifierInputAndOutput)
{
    auto typmodin = [](std::vector<const char *> words) {
        return DatumGetInt32(DirectFunctionCall1(numerictypmodin, cstring_array(words)));
    };
    // Both limits are inclusive, and the scale may equal the precision.
    EXPECT_EQ(typmodin({"1000", "1000"}), typmod_of(1000, 1000));
    EXPECT_EQ(typmodin({"10", "0"}), typmod_of(10, 0));
    // A single word sets the precision and leaves the scale at 0.
    EXPECT_EQ(typmodin({"1"}), typmod_of(1, 0));
    EXPECT_REPORT(typmodin({"0"}), "22023", "NUMERIC precision 0 must be between 1 and 1000");
    EXPECT_REPORT(typmodin({"1001", "2"}), "22023", "NUMERIC precision 1001 must be between 1 and 1000");
    EXPECT_REPORT(typmodin({"5", "6"}), "22023", "NUMERIC scale 6 must be between 0 and precision 5");
    EXPECT_REPORT(typmodin({"5", "-1"}), "22023", "NUMERIC scale -1 must be between 0 and precision 5");
    // One or two words are accepted; three here, or none below, is an error.
    EXPECT_REPORT(typmodin({"1", "2", "3"}), "22023", "invalid NUMERIC type modifier");
    EXPECT_REPORT(typmodin({}), "22023", "invalid NUMERIC type modifier");

    auto typmodout = [](int32 t) { return std::string(DatumGetCString(DirectFunctionCall1(numerictypmodout, Int32GetDatum(t)))); };
    EXPECT_EQ(typmodout(-1), "");
    EXPECT_EQ(typmodout(typmod_of(10, 2)), "(10,2)");

    EXPECT_EQ(numeric_maximum_size(typmod_of(1, 0)), 10);
    // The sizes match 8 bytes plus 2 for each base-10000 digit. Precision 3 is allowed two such
    // digits, since three decimal digits can straddle a boundary between groups of four; precision
    // 1 needs one, giving 10.
    EXPECT_EQ(numeric_maximum_size(typmod_of(3, 0)), 12);
    EXPECT_EQ(numeric_maximum_size(typmod_of(1000, 5)), 510);
    // Without a modifier there is no upper bound to report.
    EXPECT_EQ(numeric_maximum_size(-1), -1);
}

// A message of 16-bit fields in network order.
StringInfo wire(std::vector<uint16> fields)
{
    StringInfo msg = makeStringInfo();
    for (uint16 f : fields) {
        // Each field is swapped to network order on its own, so tests can write plain host values.
        uint16 n = htons(f);
        appendBinaryStringInfo(msg, (const char *) &n, 2);
    }
    return msg;
}

Datum recv(StringInfo msg, int32 typmod = -1)
{
    return DirectFunctionCall3(numeric_recv, PointerGetDatum(msg), ObjectIdGetDatum(0), Int32GetDatum(typmod));
}

// The inverse of wire: splits the sent bytes into 16-bit fields in host order.
std::vector<uint16> send(Datum n)
{
    bytea *b = (bytea *) DatumGetPointer(DirectFunctionCall1(numeric_send, n));
    std::vector<uint16> fields;
    // The bound uses i + 1 so that a field is read only when both of its bytes are there.
    for (uint32 i = 0; i + 1 < VARSIZE(b) - VARHDRSZ; i += 2) {
        uint16 f;
        memcpy(&f, VARDATA(b) + i, 2);
        fields.push_back(ntohs(f));
    }
    return fields;
}

TEST_F(NumericTest, BinaryForm)
{
    // The fields are digit count, weight, sign and display scale, followed by the base-10000
    // digits. 1.5 is the digits 1 and 5000 with the first at weight 0.
    EXPECT_EQ(send(num("1.5")), (std::vector<uint16>{2, 0, 0, 1, 1, 5000}));
    // Digits are grouped from the decimal point outward: 12345.670 splits into 1, 2345 and 6700,
    // and the scale of 3 records that the last 0 of 6700 is padding.
    EXPECT_EQ(send(num("-12345.670")), (std::vector<uint16>{3, 1, 0x4000, 3, 1, 2345, 6700}));
    EXPECT_EQ(send(num("0.00")), (std::vector<uint16>{0, 0, 0, 2}));
    EXPECT_EQ(send(num("NaN")), (std::vector<uint16>{0, 0, 0xC000, 0}));
    // The weight is signed: 0xFFFE is -2, the second group of four decimals.
    EXPECT_EQ(send(num("1e-8")), (std::vector<uint16>{1, 0xFFFE, 0, 8, 1}));

    EXPECT_EQ(out(recv(wire({3, 1, 0x4000, 3, 1, 2345, 6700}))), "-12345.670");
    // Zero digits are stripped, a NaN sign wins over digits, the modifier applies.
    EXPECT_EQ(out(recv(wire({3, 1, 0, 0, 0, 1, 0}))), "1");
    EXPECT_EQ(out(recv(wire({2, 0, 0xC000, 0, 1, 2}))), "NaN");
    EXPECT_EQ(out(recv(wire({2, 0, 0xC000, 0, 1, 2}), typmod_of(1, 0))), "NaN");
    // The received value is 1.5678, and the modifier rounds it to two decimals.
    EXPECT_EQ(out(recv(wire({2, 0, 0, 4, 1, 5678}), typmod_of(5, 2))), "1.57");

    // 3000 digits is the most accepted. With weight 2999 they are all integer digits; the first
    // prints as one character and the others as four, 0001.
    std::vector<uint16> longest = {3000, 2999, 0, 0};
    longest.insert(longest.end(), 3000, 1);
    EXPECT_EQ(out(recv(wire(longest))).size(), 1 + 2999 * 4u);
    // One digit more is refused although the message really carries all 3001.
    std::vector<uint16> too_long = {3001, 0, 0, 0};
    too_long.insert(too_long.end(), 3001, 1);
    EXPECT_REPORT(recv(wire(too_long)), "22P03", "invalid length in external \"numeric\" value");
    EXPECT_REPORT(recv(wire({1, 0, 0x2000, 0, 1})), "22P03", "invalid sign in external \"numeric\" value");
    EXPECT_REPORT(recv(wire({1, 0, 0, 0, 10000})), "22P03", "invalid digit in external \"numeric\" value");
    // Read as a signed 16-bit number this is -1, so a digit must be checked against both ends of 0
    // to 9999.
    EXPECT_REPORT(recv(wire({1, 0, 0, 0, 0xFFFF})), "22P03", "invalid digit in external \"numeric\" value");
    EXPECT_EQ(out(recv(wire({1, 0, 0, 0, 9999}))), "9999");
    // The scale limit is the same 16383 that text input has.
    EXPECT_REPORT(recv(wire({1, 0, 0, 16384, 1})), "22003", "value overflows numeric format");
    // Two digits are announced and only one follows.
    EXPECT_REPORT(recv(wire({2, 0, 0, 0, 1})), "08P01", "insufficient data left in message");

    // A weight the stored form holds, and a product whose weight it cannot.
    Datum big = recv(wire({1, 20000, 0, 0, 1}));
    EXPECT_EQ(NUMERIC_WEIGHT(DatumGetNumeric(big)), 20000);
    // Squaring doubles the weight to about 40000, more than a signed 16-bit field can hold.
    EXPECT_REPORT(DirectFunctionCall2(numeric_mul, big, big), "22003", "value overflows numeric format");
}

// NaN equals itself and sorts above every number, unlike floating-point NaN, which gives a total
// order that sorting can use.
TEST_F(NumericTest, ComparisonIgnoresDisplayScaleAndPutsNaNLast)
{
    struct Case {
        const char *a, *b;
        int cmp;
    } cases[] = {
        {"NaN", "NaN", 0},   {"NaN", "1e1000", 1}, {"-1e1000", "NaN", -1}, {"1.0", "1.00", 0},
        {"1", "1.000", 0},   {"0", "-0.00", 0},    {"-1", "0", -1},        {"0", "0.001", -1},
        {"0", "-0.001", 1},  {"-2", "-1", -1},     {"-1", "1", -1},        {"10000", "9999.9999", 1},
        {"1.0001", "1.0002", -1}, {"123456789", "123456788.9", 1}, {"0.00010", "0.0001", 0},
    };
    for (const Case &c : cases) {
        Datum a = num(c.a), b = num(c.b);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(numeric_cmp, a, b)), c.cmp) << c.a << " " << c.b;
        // Swapping the operands must flip the sign of the result.
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(numeric_cmp, b, a)), -c.cmp) << c.b << " " << c.a;
        // The six boolean operators have to agree with the three-way comparison on the same pair.
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_eq, a, b)), c.cmp == 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_ne, a, b)), c.cmp != 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_lt, a, b)), c.cmp < 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_le, a, b)), c.cmp <= 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_gt, a, b)), c.cmp > 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_ge, a, b)), c.cmp >= 0);
    }
    // On equal values both return the second argument.
    EXPECT_EQ(op2(numeric_smaller, "1.0", "1.00"), "1.00");
    EXPECT_EQ(op2(numeric_larger, "1.0", "1.00"), "1.00");
    EXPECT_EQ(op2(numeric_smaller, "2", "1.5"), "1.5");
    EXPECT_EQ(op2(numeric_larger, "2", "NaN"), "NaN");
    EXPECT_TRUE(numeric_is_nan(DatumGetNumeric(num("nan"))));
    EXPECT_FALSE(numeric_is_nan(DatumGetNumeric(num("0"))));
}

TEST_F(NumericTest, EqualValuesHashAlike)
{
    // Values that compare equal must hash alike, or a hash lookup would miss them. The display
    // scale must therefore not enter the hash.
    auto h = [](const char *s) { return (uint32) DatumGetInt32(DirectFunctionCall1(hash_numeric, num(s))); };
    EXPECT_EQ(h("1.0"), h("1"));
    EXPECT_EQ(h("1.00"), h("1.000"));
    EXPECT_EQ(h("-1.50"), h("-1.5"));
    // Zero has no digits to hash and gets a fixed value, whatever its scale.
    EXPECT_EQ(h("0.00"), 0xFFFFFFFFu);
    EXPECT_EQ(h("0"), 0xFFFFFFFFu);
    EXPECT_EQ(h("NaN"), 0u);
    EXPECT_NE(h("1"), h("2"));
    EXPECT_NE(h("1"), h("10000")); // same digit, other weight
    // A value received with zero digits around it hashes as its stripped twin.
    Datum padded = recv(wire({3, 1, 0, 0, 0, 7, 0}));
    // The zero digits on both sides are stripped and the weight drops from 1 to 0, which leaves
    // the single digit 7.
    EXPECT_EQ((uint32) DatumGetInt32(DirectFunctionCall1(hash_numeric, padded)), h("7"));
}

} // namespace
