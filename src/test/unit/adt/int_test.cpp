// smallint, integer and bigint: the overflow rules of every operator family
// at their limits, input errors, shifts, casts, int2vector and
// generate_series.
#include "corvex.h"

#include "funcapi.h"
#include "lib/stringinfo.h"
#include "executor/executor.h"
#include "nodes/execnodes.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/int.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Fixture behind the tests here. gtest builds a new fixture object for each test, so a test can't
// depend on values left by another. The two tables are plain constants and hold operands by value,
// which lets them be built at static initialization, before any fixture exists.
class IntTypes : public ::testing::Test {
  protected:
    // Being a member, it is constructed before the test body runs and destroyed after it, so
    // pointers returned by the functions under test should not be kept in statics.
    ScratchContext scratch_;
};

// Tells decode how to read a result. A Datum carries no type of its own, so each table row has to
// name the width its function returns, which may differ from the width of its operands.
enum Width { W2, W4, W8 };

// Operands must be packed at the width the function reads: int24pl takes a d2 and then a d4,
// int84pl a d8 and then a d4. A wrong pairing still compiles, because each helper yields a plain
// Datum.
Datum d2(int16 v) { return Int16GetDatum(v); }
Datum d4(int32 v) { return Int32GetDatum(v); }
Datum d8(int64 v) { return Int64GetDatum(v); }

// Widens with the sign kept, so one int64 column can hold the expectation for all three widths. An
// int4 result of -1 becomes -1 here, not 4294967295.
int64 decode(Datum d, Width w)
{
    return w == W2 ? DatumGetInt16(d) : w == W4 ? DatumGetInt32(d) : DatumGetInt64(d);
}

// One call of a two-argument function with its outcome. A row expects either a value or an error:
// message selects which, and expected is ignored when message is set, so the error rows simply put
// 0 there.
struct BinaryCase {
    const char *label;
    QxFunction fn;
    Datum a, b;
    Width result;
    int64 expected;         // when message is null
    const char *message;    // the error expected, or null
};

// Taken from numeric_limits because C++ has no negative literals: -9223372036854775808 would be a
// minus applied to a number that does not fit in int64.
constexpr int64 I8MIN = std::numeric_limits<int64>::min();
constexpr int64 I8MAX = std::numeric_limits<int64>::max();

// Rows mostly come in pairs around a limit. For example 46341 * 46341 = 2147488281 exceeds
// 2147483647 and must fail, while -32768 * 65536 is exactly INT32_MIN and must pass. The result
// width decides, not the operand width: -32768 / -1 overflows in int2div but gives 32768 in
// int24div, which returns an integer. Smallint shifts wrap their count at 32, not 16: shifting 1
// by 16 pushes the bit out of the low 16 bits and gives 0, while shifting 3 by 32 leaves 3.
const BinaryCase binary_cases[] = {
    // addition and subtraction at both edges of each result type
    {"int2pl max", int2pl, d2(32766), d2(1), W2, 32767, nullptr},
    {"int2pl over", int2pl, d2(32767), d2(1), W2, 0, "smallint out of range"},
    {"int2mi under", int2mi, d2(-32768), d2(1), W2, 0, "smallint out of range"},
    {"int2mi edge", int2mi, d2(-32767), d2(1), W2, -32768, nullptr},
    {"int4pl over", int4pl, d4(INT32_MAX), d4(1), W4, 0, "integer out of range"},
    {"int4pl neg over", int4pl, d4(INT32_MIN), d4(-1), W4, 0, "integer out of range"},
    {"int4pl mixed", int4pl, d4(INT32_MAX), d4(INT32_MIN), W4, -1, nullptr},
    {"int4mi over", int4mi, d4(INT32_MAX), d4(-1), W4, 0, "integer out of range"},
    {"int4mi edge", int4mi, d4(-1), d4(INT32_MAX), W4, INT32_MIN, nullptr},
    {"int24pl", int24pl, d2(1), d4(INT32_MAX), W4, 0, "integer out of range"},
    {"int42mi", int42mi, d4(INT32_MIN), d2(1), W4, 0, "integer out of range"},
    {"int8pl over", int8pl, d8(I8MAX), d8(1), W8, 0, "bigint out of range"},
    {"int8mi over", int8mi, d8(I8MIN), d8(1), W8, 0, "bigint out of range"},
    {"int84pl", int84pl, d8(I8MAX), d4(1), W8, 0, "bigint out of range"},
    {"int48mi", int48mi, d4(-1), d8(I8MAX), W8, I8MIN, nullptr},
    {"int82pl", int82pl, d8(I8MAX - 1), d2(1), W8, I8MAX, nullptr},
    {"int28mi", int28mi, d2(0), d8(I8MIN), W8, 0, "bigint out of range"},
    // multiplication
    {"int2mul over", int2mul, d2(200), d2(200), W2, 0, "smallint out of range"},
    {"int2mul edge", int2mul, d2(-128), d2(256), W2, -32768, nullptr},
    {"int4mul 46341^2", int4mul, d4(46341), d4(46341), W4, 0, "integer out of range"},
    {"int4mul edge", int4mul, d4(-32768), d4(65536), W4, INT32_MIN, nullptr},
    {"int4mul min*-1", int4mul, d4(INT32_MIN), d4(-1), W4, 0, "integer out of range"},
    {"int4mul -1*min", int4mul, d4(-1), d4(INT32_MIN), W4, 0, "integer out of range"},
    {"int24mul", int24mul, d2(2), d4(1 << 30), W4, 0, "integer out of range"},
    {"int42mul", int42mul, d4(-(1 << 30)), d2(2), W4, INT32_MIN, nullptr},
    {"int8mul min*-1", int8mul, d8(I8MIN), d8(-1), W8, 0, "bigint out of range"},
    {"int8mul 2^32^2", int8mul, d8(4294967296LL), d8(4294967296LL), W8, 0, "bigint out of range"},
    {"int8mul 2^31^2", int8mul, d8(2147483648LL), d8(2147483648LL), W8, 1LL << 62, nullptr},
    {"int84mul", int84mul, d8(I8MAX / 2 + 1), d4(2), W8, 0, "bigint out of range"},
    {"int48mul", int48mul, d4(-1), d8(I8MIN), W8, 0, "bigint out of range"},
    {"int82mul", int82mul, d8(1LL << 40), d2(1000), W8, (1LL << 40) * 1000, nullptr},
    {"int28mul", int28mul, d2(-2), d8(I8MIN / 2), W8, 0, "bigint out of range"},
    // division: the most negative value / -1, truncation, zero divisors
    {"int2div min/-1", int2div, d2(-32768), d2(-1), W2, 0, "smallint out of range"},
    {"int4div min/-1", int4div, d4(INT32_MIN), d4(-1), W4, 0, "integer out of range"},
    {"int42div min/-1", int42div, d4(INT32_MIN), d2(-1), W4, 0, "integer out of range"},
    {"int24div -32768/-1", int24div, d2(-32768), d4(-1), W4, 32768, nullptr},
    {"int8div min/-1", int8div, d8(I8MIN), d8(-1), W8, 0, "bigint out of range"},
    {"int84div min/-1", int84div, d8(I8MIN), d4(-1), W8, 0, "bigint out of range"},
    {"int82div min/-1", int82div, d8(I8MIN), d2(-1), W8, 0, "bigint out of range"},
    {"int48div", int48div, d4(INT32_MIN), d8(-1), W8, 2147483648LL, nullptr},
    {"int28div", int28div, d2(-7), d8(2), W8, -3, nullptr},
    {"int4div truncates", int4div, d4(-7), d4(2), W4, -3, nullptr},
    {"int2div by 0", int2div, d2(1), d2(0), W2, 0, "division by zero"},
    {"int4div by 0", int4div, d4(1), d4(0), W4, 0, "division by zero"},
    {"int24div by 0", int24div, d2(1), d4(0), W4, 0, "division by zero"},
    {"int8div by 0", int8div, d8(1), d8(0), W8, 0, "division by zero"},
    {"int48div by 0", int48div, d4(1), d8(0), W8, 0, "division by zero"},
    // modulo never overflows
    {"int2mod min%-1", int2mod, d2(-32768), d2(-1), W2, 0, nullptr},
    {"int4mod min%-1", int4mod, d4(INT32_MIN), d4(-1), W4, 0, nullptr},
    {"int8mod min%-1", int8mod, d8(I8MIN), d8(-1), W8, 0, nullptr},
    {"int4mod sign of dividend", int4mod, d4(-7), d4(3), W4, -1, nullptr},
    {"int8mod sign of dividend", int8mod, d8(7), d8(-3), W8, 1, nullptr},
    {"int4mod by 0", int4mod, d4(1), d4(0), W4, 0, "division by zero"},
    {"int2mod by 0", int2mod, d2(1), d2(0), W2, 0, "division by zero"},
    {"int8mod by 0", int8mod, d8(1), d8(0), W8, 0, "division by zero"},
    // shifts take the count modulo the width
    {"int4shl 32", int4shl, d4(1), d4(32), W4, 1, nullptr},
    {"int4shl 31", int4shl, d4(1), d4(31), W4, INT32_MIN, nullptr},
    {"int4shr -8", int4shr, d4(-8), d4(1), W4, -4, nullptr},
    {"int4shl -1", int4shl, d4(1), d4(-1), W4, INT32_MIN, nullptr},
    {"int8shl 64", int8shl, d8(1), d4(64), W8, 1, nullptr},
    {"int8shl 63", int8shl, d8(1), d4(63), W8, I8MIN, nullptr},
    {"int8shr", int8shr, d8(-16), d4(2), W8, -4, nullptr},
    {"int2shl 15", int2shl, d2(1), d4(15), W2, -32768, nullptr},
    {"int2shl 16", int2shl, d2(1), d4(16), W2, 0, nullptr},
    {"int2shr -1 by 20", int2shr, d2(-1), d4(20), W2, -1, nullptr},
    {"int2shl 32", int2shl, d2(3), d4(32), W2, 3, nullptr},
    // bitwise
    {"int2and", int2and, d2(0x0FF0), d2(0x00FF), W2, 0x00F0, nullptr},
    {"int2or", int2or, d2(0x0F00), d2(0x00F0), W2, 0x0FF0, nullptr},
    {"int2xor", int2xor, d2(-1), d2(1), W2, -2, nullptr},
    {"int4and", int4and, d4(12), d4(10), W4, 8, nullptr},
    {"int4or", int4or, d4(12), d4(10), W4, 14, nullptr},
    {"int4xor", int4xor, d4(12), d4(10), W4, 6, nullptr},
    {"int8and", int8and, d8(12), d8(10), W8, 8, nullptr},
    {"int8or", int8or, d8(1LL << 40), d8(1), W8, (1LL << 40) | 1, nullptr},
    {"int8xor", int8xor, d8(-1), d8(0), W8, -1, nullptr},
    // larger and smaller
    {"int2larger", int2larger, d2(-5), d2(3), W2, 3, nullptr},
    {"int2smaller", int2smaller, d2(-5), d2(3), W2, -5, nullptr},
    {"int4larger", int4larger, d4(7), d4(-9), W4, 7, nullptr},
    {"int4smaller", int4smaller, d4(7), d4(-9), W4, -9, nullptr},
    {"int8larger", int8larger, d8(I8MIN), d8(I8MAX), W8, I8MAX, nullptr},
    {"int8smaller", int8smaller, d8(I8MIN), d8(I8MAX), W8, I8MIN, nullptr},
};

TEST_F(IntTypes, BinaryOperatorsAtTheirLimits)
{
    // The first failed ASSERT leaves the whole test, so later rows are not run; a failed EXPECT
    // reports its row and goes on. The label is what identifies the row in the output.
    for (const BinaryCase &c : binary_cases) {
        // Set inside the lambda, so it holds a result just when the call returned normally. On an
        // error it stays 0 and is not looked at.
        Datum r = 0;
        auto err = catch_error([&] { r = DirectFunctionCall2(c.fn, c.a, c.b); });
        if (c.message == nullptr) {
            // Reading err->message here is fine although err is expected to be empty: gtest
            // evaluates the streamed part only on failure, which is when err holds an error.
            ASSERT_FALSE(err.has_value()) << c.label << ": " << err->message;
            EXPECT_EQ(decode(r, c.result), c.expected) << c.label;
        } else {
            // Must be an ASSERT, since the next checks dereference err.
            ASSERT_TRUE(err.has_value()) << c.label;
            EXPECT_EQ(err->message, c.message) << c.label;
            // The SQLSTATE follows from the message, which saves a column: 22012 for a zero
            // divisor, 22003 for a value out of range. The std::string makes == compare characters
            // instead of pointers. A row with a third kind of error would need this choice
            // extended.
            EXPECT_EQ(err->sqlstate_text(), std::string(c.message) == "division by zero" ? "22012" : "22003")
                << c.label;
        }
    }
}

// Same scheme as BinaryCase with one operand: message decides whether expected or the error is
// checked.
struct UnaryCase {
    const char *label;
    QxFunction fn;
    Datum a;
    Width result;
    int64 expected;
    const char *message;
};

// Negation and abs fail just at the minimum, because two's complement has one more negative value
// than positive: -(-32768) is 32768, past the smallint limit of 32767. The not rows follow from ~x
// = -x - 1, so 5 gives -6. The int4_bool rows are decoded as W8 to compare the whole Datum with 1
// or 0, and oidtoi8 must keep 4294967295 positive, as an oid is unsigned.
const UnaryCase unary_cases[] = {
    {"int2um min", int2um, d2(-32768), W2, 0, "smallint out of range"},
    {"int2um", int2um, d2(-32767), W2, 32767, nullptr},
    {"int2abs min", int2abs, d2(-32768), W2, 0, "smallint out of range"},
    {"int2abs", int2abs, d2(-5), W2, 5, nullptr},
    {"int2up", int2up, d2(-5), W2, -5, nullptr},
    {"int2not", int2not, d2(0), W2, -1, nullptr},
    {"int4um min", int4um, d4(INT32_MIN), W4, 0, "integer out of range"},
    {"int4um", int4um, d4(INT32_MAX), W4, -INT32_MAX, nullptr},
    {"int4um 0", int4um, d4(0), W4, 0, nullptr},
    {"int4abs min", int4abs, d4(INT32_MIN), W4, 0, "integer out of range"},
    {"int4abs", int4abs, d4(-INT32_MAX), W4, INT32_MAX, nullptr},
    {"int4abs positive", int4abs, d4(9), W4, 9, nullptr},
    {"int4up", int4up, d4(-9), W4, -9, nullptr},
    {"int4not", int4not, d4(5), W4, -6, nullptr},
    {"int4inc max", int4inc, d4(INT32_MAX), W4, 0, "integer out of range"},
    {"int4inc", int4inc, d4(-1), W4, 0, nullptr},
    {"int8um min", int8um, d8(I8MIN), W8, 0, "bigint out of range"},
    {"int8um", int8um, d8(I8MAX), W8, -I8MAX, nullptr},
    {"int8abs min", int8abs, d8(I8MIN), W8, 0, "bigint out of range"},
    {"int8abs", int8abs, d8(-I8MAX), W8, I8MAX, nullptr},
    {"int8up", int8up, d8(-3), W8, -3, nullptr},
    {"int8not", int8not, d8(0), W8, -1, nullptr},
    {"int8inc max", int8inc, d8(I8MAX), W8, 0, "bigint out of range"},
    {"int8inc", int8inc, d8(41), W8, 42, nullptr},
    // casts between the widths and to oid
    {"i2toi4", i2toi4, d2(-32768), W4, -32768, nullptr},
    {"i4toi2 max", i4toi2, d4(32767), W2, 32767, nullptr},
    {"i4toi2 over", i4toi2, d4(32768), W2, 0, "smallint out of range"},
    {"i4toi2 under", i4toi2, d4(-32769), W2, 0, "smallint out of range"},
    {"int48", int48, d4(INT32_MIN), W8, INT32_MIN, nullptr},
    {"int28", int28, d2(-1), W8, -1, nullptr},
    {"int84 max", int84, d8(INT32_MAX), W4, INT32_MAX, nullptr},
    {"int84 min", int84, d8(INT32_MIN), W4, INT32_MIN, nullptr},
    {"int84 over", int84, d8(2147483648LL), W4, 0, "integer out of range"},
    {"int84 under", int84, d8(-2147483649LL), W4, 0, "integer out of range"},
    {"int82 min", int82, d8(-32768), W2, -32768, nullptr},
    {"int82 over", int82, d8(32768), W2, 0, "smallint out of range"},
    {"int82 under", int82, d8(-32769), W2, 0, "smallint out of range"},
    {"oidtoi8", oidtoi8, ObjectIdGetDatum(4294967295u), W8, 4294967295LL, nullptr},
    {"int4_bool", int4_bool, d4(-3), W8, 1, nullptr},
    {"int4_bool 0", int4_bool, d4(0), W8, 0, nullptr},
    {"bool_int4", bool_int4, BoolGetDatum(true), W4, 1, nullptr},
    {"bool_int4 f", bool_int4, BoolGetDatum(false), W4, 0, nullptr},
};

TEST_F(IntTypes, UnaryOperatorsAndCasts)
{
    for (const UnaryCase &c : unary_cases) {
        Datum r = 0;
        auto err = catch_error([&] { r = DirectFunctionCall1(c.fn, c.a); });
        if (c.message == nullptr) {
            ASSERT_FALSE(err.has_value()) << c.label << ": " << err->message;
            EXPECT_EQ(decode(r, c.result), c.expected) << c.label;
        } else {
            ASSERT_TRUE(err.has_value()) << c.label;
            // Fixed to 22003 because the error rows of this table are all range errors. A row
            // failing for another reason needs its own code here.
            EXPECT_EQ(err->sqlstate_text(), "22003") << c.label;
            EXPECT_EQ(err->message, c.message) << c.label;
        }
    }
}

// An oid is an unsigned 32-bit number, so the accepted range is 0 to 4294967295 and both ends are
// tried.
TEST_F(IntTypes, OidCastRange)
{
    EXPECT_EQ(DatumGetObjectId(DirectFunctionCall1(i8tooid, d8(4294967295LL))), 4294967295u);
    EXPECT_EQ(DatumGetObjectId(DirectFunctionCall1(i8tooid, d8(0))), 0u);
    // The values just outside each end. Plain truncation would turn -1 into 4294967295 and
    // 4294967296 into 0, both of which look like ordinary oids, so the cast has to check before it
    // narrows. The int64 casts give the braced list a single element type, which the range loop
    // needs.
    for (int64 bad : {(int64) -1, (int64) 4294967296LL}) {
        auto err = catch_error([&] { DirectFunctionCall1(i8tooid, d8(bad)); });
        ASSERT_TRUE(err.has_value()) << bad;
        EXPECT_EQ(err->sqlstate_text(), "22003");
        EXPECT_EQ(err->message, "OID out of range");
    }
}

TEST_F(IntTypes, ComparisonsWidenExactly)
{
    // Values that would compare wrongly if truncated to the narrower type.
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int84gt, d8(1LL << 32), d4(1))));
    // The low 32 bits of 2^32 are all zero, so a comparison made in 32 bits would call it equal to
    // 0.
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(int84eq, d8(1LL << 32), d4(0))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int48lt, d4(-1), d8(1LL << 40))));
    // Same trap at 16 bits: 65536 cut to a smallint is 0, and the two sides would no longer
    // differ.
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int82ne, d8(65536), d2(0))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int28ge, d2(-1), d8(-2))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int42gt, d4(65536), d2(0))));
    // Checks sign extension: if the smallint were widened as unsigned it would become 32768, which
    // is not <= -32768.
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int24le, d2(-32768), d4(-32768))));

    // Truth table of one comparison operator. The three outcomes tell the six operators apart, so
    // a function wired to the wrong comparison fails in at least one column.
    struct Rel {
        QxFunction fn;
        bool lt, eq, gt;  // result for a<b, a==b, a>b
    };
    const Rel rels[] = {
        {int4eq, false, true, false}, {int4ne, true, false, true}, {int4lt, true, false, false},
        {int4le, true, true, false},  {int4gt, false, false, true}, {int4ge, false, true, true},
    };
    // The three calls follow the column order lt, eq, gt. The pair -5 and 3 also catches an
    // unsigned comparison, in which -5 would be the larger.
    for (const Rel &r : rels) {
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(r.fn, d4(-5), d4(3))), r.lt);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(r.fn, d4(3), d4(3))), r.eq);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(r.fn, d4(4), d4(3))), r.gt);
    }
    const Rel rels8[] = {
        {int8eq, false, true, false}, {int8ne, true, false, true}, {int8lt, true, false, false},
        {int8le, true, true, false},  {int8gt, false, false, true}, {int8ge, false, true, true},
    };
    // The extremes defeat a comparison done by subtracting: I8MIN - I8MAX wraps around to 1 and
    // would look like "greater". I8MAX and I8MAX - 1 would be equal if compared as doubles, since
    // both round to 2^63.
    for (const Rel &r : rels8) {
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(r.fn, d8(I8MIN), d8(I8MAX))), r.lt);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(r.fn, d8(I8MAX), d8(I8MAX))), r.eq);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(r.fn, d8(I8MAX), d8(I8MAX - 1))), r.gt);
    }
    const Rel rels2[] = {
        {int2eq, false, true, false}, {int2ne, true, false, true}, {int2lt, true, false, false},
        {int2le, true, true, false},  {int2gt, false, false, true}, {int2ge, false, true, true},
    };
    // Here -32768 - 32767 is -65535, which wraps to 1 in 16 bits, so a difference kept in a
    // smallint would give the wrong order.
    for (const Rel &r : rels2) {
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(r.fn, d2(-32768), d2(32767))), r.lt);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(r.fn, d2(-1), d2(-1))), r.eq);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(r.fn, d2(1), d2(-1))), r.gt);
    }
}

TEST_F(IntTypes, TextInputAndOutput)
{
    // The magnitude of the minimum is one more than the maximum, so a parser that collects a
    // positive int64 and negates it at the end would refuse this valid text.
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(int8in, CStringGetDatum("-9223372036854775808"))), I8MIN);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(int8in, CStringGetDatum("9223372036854775807"))), I8MAX);
    // Blanks are accepted on both sides of the number; "1 2" in the table below shows that they
    // may not stand inside it.
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(int8in, CStringGetDatum("  -17  "))), -17);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(int8in, CStringGetDatum("+5"))), 5);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(int2in, CStringGetDatum(" -32768"))), -32768);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(int4in, CStringGetDatum("2147483647 "))), INT32_MAX);

    // Two kinds of refusal. Well-formed digits beyond the range give the "out of range" text, and
    // anything else gives the syntax text. The last row has digits that fit exactly, followed by a
    // stray x, and must be reported as a syntax error. The row of twenty nines exceeds even the
    // unsigned 64-bit range.
    const std::pair<const char *, const char *> bad8[] = {
        {"9223372036854775808", "value \"9223372036854775808\" is out of range for type bigint"},
        {"-9223372036854775809", "value \"-9223372036854775809\" is out of range for type bigint"},
        {"99999999999999999999", "value \"99999999999999999999\" is out of range for type bigint"},
        {"12abc", "invalid input syntax for integer: \"12abc\""},
        {"", "invalid input syntax for integer: \"\""},
        {"-", "invalid input syntax for integer: \"-\""},
        {"1e3", "invalid input syntax for integer: \"1e3\""},
        {"1 2", "invalid input syntax for integer: \"1 2\""},
        {"-9223372036854775808x", "invalid input syntax for integer: \"-9223372036854775808x\""},
    };
    for (const auto &c : bad8) {
        const char *text = c.first;
        const char *msg = c.second;
        auto err = catch_error([&] { DirectFunctionCall1(int8in, CStringGetDatum(text)); });
        ASSERT_TRUE(err.has_value()) << text;
        EXPECT_EQ(err->message, msg);
        // The range messages start with "value" and the syntax messages do not, so the prefix
        // picks the code: 22003 for range, 22P02 for syntax.
        EXPECT_EQ(err->sqlstate_text(), std::string(msg).starts_with("value") ? "22003" : "22P02");
        // With true as its second argument scanint8 reports bad text by returning false instead of
        // raising, hence no catch_error around it. The 77 shows that the output variable is left
        // as it was on failure.
        int64 untouched = 77;
        EXPECT_FALSE(scanint8(text, true, &untouched)) << text;
        EXPECT_EQ(untouched, 77);
    }
    auto err = catch_error([] { DirectFunctionCall1(int4in, CStringGetDatum("12abc")); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "22P02");
    EXPECT_EQ(err->message, "invalid input syntax for integer: \"12abc\"");

    // Printing a minimum is the hard case for output: its absolute value does not fit in the same
    // signed type, so negating first and then printing digits would overflow.
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(int8out, d8(I8MIN))), "-9223372036854775808");
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(int4out, d4(INT32_MIN))), "-2147483648");
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(int2out, d2(-32768))), "-32768");
}

TEST_F(IntTypes, BinaryFormsAreBigEndian)
{
    // Each byte of the value is different, so any swap of bytes or halves shows up in the
    // comparison.
    bytea *b8 = (bytea *) DatumGetPointer(DirectFunctionCall1(int8send, d8(0x0102030405060708LL)));
    // VARSIZE counts the length header too, hence VARHDRSZ plus the 8 payload bytes.
    ASSERT_EQ(VARSIZE(b8), (uint32) VARHDRSZ + 8);
    EXPECT_EQ(memcmp(VARDATA(b8), "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
    bytea *b2 = (bytea *) DatumGetPointer(DirectFunctionCall1(int2send, d2(-2)));
    ASSERT_EQ(VARSIZE(b2), (uint32) VARHDRSZ + 2);
    EXPECT_EQ(memcmp(VARDATA(b2), "\xff\xfe", 2), 0);

    StringInfoData msg;
    initStringInfo(&msg);
    // Three values back to back: 2 bytes for -2, 4 for INT32_MIN and 8 for -3, 14 in total. The
    // length is passed explicitly because the data holds zero bytes, at which a C string would
    // end.
    appendBinaryStringInfo(&msg, "\xff\xfe\x80\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xfd", 14);
    // The receive functions share msg and each moves its read position on, so these calls must
    // stay in the order and widths of the bytes above.
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(int2recv, PointerGetDatum(&msg))), -2);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(int4recv, PointerGetDatum(&msg))), INT32_MIN);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(int8recv, PointerGetDatum(&msg))), -3);
    // The 14 bytes are used up by now, so a further read must raise a protocol error (08P01) and
    // not run past the end of the buffer.
    auto err = catch_error([&] { DirectFunctionCall1(int4recv, PointerGetDatum(&msg)); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "08P01");
}

TEST_F(IntTypes, FloatCastsRoundHalfToEvenAndCheckBoundsFirst)
{
    auto f8 = [](double v) { return Float8GetDatum(v); };
    auto f4 = [](float v) { return Float4GetDatum(v); };
    // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding halves away from
    // zero would give 3 for the first, and truncation would give 3 for the second.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(dtoi4, f8(2.5))), 2);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(dtoi4, f8(3.5))), 4);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(dtoi4, f8(-2.5))), -2);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(dtoi4, f8(-2147483648.0))), INT32_MIN);
    // 32766.5 is a tie inside the range and goes to the even 32766; rounding halves up would give
    // 32767.
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(dtoi2, f8(32766.5))), 32766);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(dtoi2, f8(-32768.0))), -32768);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(ftoi2, f4(32767.0f))), 32767);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(ftoi4, f4(-2147483648.0f))), INT32_MIN);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(dtoi8, f8(-9223372036854775808.0))), I8MIN);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(dtoi8, f8(0.5))), 0);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(dtoi8, f8(1.5))), 2);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(ftoi8, f4(16777216.0f))), 16777216);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Bad {
        QxFunction fn;
        Datum arg;
        const char *message;
    };
    // The range test applies to the value before rounding: 2147483647.4 would round to a valid
    // integer, yet it is refused, as is 32767.2. NaN compares false with everything, so a check of
    // the form "below min or above max" would let it through. The literal 9223372036854775807.0 is
    // not I8MAX: the nearest double is 2^63, one past the limit.
    const Bad bad[] = {
        {dtoi4, f8(2147483647.4), "integer out of range"},
        {dtoi4, f8(-2147483648.5), "integer out of range"},
        {dtoi4, f8(nan), "integer out of range"},
        {dtoi4, f8(inf), "integer out of range"},
        {dtoi2, f8(32767.2), "smallint out of range"},
        {dtoi2, f8(-32768.1), "smallint out of range"},
        {dtoi2, f8(nan), "smallint out of range"},
        {ftoi2, f4(32768.0f), "smallint out of range"},
        {ftoi2, f4((float) nan), "smallint out of range"},
        {ftoi4, f4(2147483648.0f), "integer out of range"},
        {ftoi4, f4((float) nan), "integer out of range"},
        {dtoi8, f8(9223372036854775807.0), "bigint out of range"},
        {dtoi8, f8(-inf), "bigint out of range"},
        {dtoi8, f8(nan), "bigint out of range"},
        {ftoi8, f4(9.3e18f), "bigint out of range"},
    };
    for (const Bad &b : bad) {
        auto err = catch_error([&] { DirectFunctionCall1(b.fn, b.arg); });
        ASSERT_TRUE(err.has_value()) << b.message;
        EXPECT_EQ(err->sqlstate_text(), "22003");
        EXPECT_EQ(err->message, b.message);
    }

    // I8MAX needs 63 significant bits and a double has 53, so the conversion rounds up to 2^63 and
    // raises no error. Casts towards float may lose precision, unlike those from float, which
    // check their range.
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(i8tod, d8(I8MAX))), 9223372036854775808.0);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(i4tod, d4(-7))), -7.0);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(i2tod, d2(-7))), -7.0);
    // 16777217 is 2^24 + 1, halfway between the floats 2^24 and 2^24 + 2. The tie goes to the one
    // with the even mantissa, 2^24.
    EXPECT_EQ(DatumGetFloat4(DirectFunctionCall1(i4tof, d4(16777217))), 16777216.0f);
    EXPECT_EQ(DatumGetFloat4(DirectFunctionCall1(i2tof, d2(3))), 3.0f);
    // 2^24 + 3 is a tie between 2^24 + 2 and 2^24 + 4: to even gives + 4.
    EXPECT_EQ(DatumGetFloat4(DirectFunctionCall1(i8tof, d8(16777219))), 16777220.0f);
}

TEST_F(IntTypes, CountingStepsIgnoreTheirFurtherArguments)
{
    // Only the first argument is the running count; the 99 must not be added, so 4 becomes 5.
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(int8inc_any, d8(4), d4(99))), 5);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall3(int8inc_float8_float8, d8(4), Float8GetDatum(1.0),
                                                Float8GetDatum(2.0))),
              5);
    // The overflow check of the count has to hold in this variant as well, whatever the other
    // argument is.
    auto err = catch_error([] { DirectFunctionCall2(int8inc_any, d8(I8MAX), d4(0)); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "bigint out of range");
}

TEST_F(IntTypes, Int2VectorTextForms)
{
    int2vector *v = (int2vector *) DatumGetPointer(DirectFunctionCall1(int2vectorin, CStringGetDatum("1 2 3")));
    EXPECT_EQ(v->dim1, 3);
    // 24 bytes before the elements plus 3 elements of 2 bytes, 30 in all. The size has to follow
    // dim1 exactly.
    EXPECT_EQ(VARSIZE(v), 24u + 6u);
    EXPECT_EQ(v->ndim, 1);
    EXPECT_EQ(v->dataoffset, 0);
    EXPECT_EQ(v->elemtype, 21u);
    EXPECT_EQ(v->lbound1, 0);
    EXPECT_EQ(v->values[2], 3);
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(int2vectorout, PointerGetDatum(v))), "1 2 3");

    // Text of blanks alone is valid and gives a vector without elements: just the 24 leading
    // bytes, printed back as an empty string.
    int2vector *empty = (int2vector *) DatumGetPointer(DirectFunctionCall1(int2vectorin, CStringGetDatum("   ")));
    EXPECT_EQ(empty->dim1, 0);
    EXPECT_EQ(VARSIZE(empty), 24u);
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(int2vectorout, PointerGetDatum(empty))), "");

    // Runs of blanks count as one separator and those at the ends are dropped, so the output is
    // normalized and need not match the input text.
    int2vector *neg = (int2vector *) DatumGetPointer(
        DirectFunctionCall1(int2vectorin, CStringGetDatum(" -32768  7 ")));
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(int2vectorout, PointerGetDatum(neg))), "-32768 7");

    // A tab is not a separator here: the parser takes "1\t2" as a single element and quotes it
    // whole in the error.
    auto err = catch_error([] { DirectFunctionCall1(int2vectorin, CStringGetDatum("1\t2")); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "22P02");
    EXPECT_EQ(err->message, "invalid input syntax for integer: \"1\t2\"");

    // Exactly 100 elements are accepted; the 101st is refused.
    std::string hundred;
    // Builds "0 1 ... 99 " with a blank at the end, which must not count as one more element. It
    // also lets the text below add the 101st element by plain appending.
    for (int i = 0; i < 100; i++)
        hundred += std::to_string(i) + " ";
    int2vector *full = (int2vector *) DatumGetPointer(DirectFunctionCall1(int2vectorin, CStringGetDatum(hundred.c_str())));
    EXPECT_EQ(full->dim1, 100);
    EXPECT_EQ(full->values[99], 99);
    std::string more = hundred + "100";
    err = catch_error([&] { DirectFunctionCall1(int2vectorin, CStringGetDatum(more.c_str())); });
    ASSERT_TRUE(err.has_value());
    // Too many elements is an invalid parameter value (22023), not a syntax error, because each
    // element on its own is well formed.
    EXPECT_EQ(err->sqlstate_text(), "22023");
    EXPECT_EQ(err->message, "int2vector has too many elements");
}

TEST_F(IntTypes, Int2VectorBuildAndEquality)
{
    const int16 a[] = {3, 1, 2};
    // x and y are built separately from the same array, so equality has to come from the contents
    // and not from the address.
    int2vector *x = buildint2vector(a, 3);
    int2vector *y = buildint2vector(a, 3);
    // A prefix of x: its two elements match, so only a check of the length can tell them apart.
    int2vector *z = buildint2vector(a, 2);
    // A null source is allowed and yields elements set to zero, for callers that fill them in
    // later.
    int2vector *zeros = buildint2vector(nullptr, 2);
    EXPECT_EQ(VARSIZE(x), 30u);
    EXPECT_EQ(zeros->values[0], 0);
    EXPECT_EQ(zeros->values[1], 0);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(int2vectoreq, PointerGetDatum(x), PointerGetDatum(y))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(int2vectoreq, PointerGetDatum(x), PointerGetDatum(z))));
    // Changes the last element alone, so the comparison must reach the end of the array to notice
    // it.
    y->values[2] = 9;
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(int2vectoreq, PointerGetDatum(x), PointerGetDatum(y))));
}

// Runs a value-per-call series to its end and collects the values.
std::vector<int64> run_series(QxFunction fn, std::vector<Datum> args, bool wide)
{
    // Declared outside the loop on purpose. The call frame is new on each pass, so a series can
    // remember its position only through what outlives the frame, such as flinfo.extra.
    ResolvedFunction flinfo{};
    flinfo.entry_point = fn;
    flinfo.context = CurrentMemoryContext;
    ExprContext &econtext = *CreateStandaloneExprContext();
    SetResultInfo rsi{};
    // The struct is handed over as a plain Node pointer, so the type tag is what lets the called
    // function recognize it.
    rsi.type = T_SetResultInfo;
    rsi.econtext = &econtext;
    std::vector<int64> out;
    // The bound stops a series that never reports its end. The end takes a pass of its own, so at
    // most 99 values fit; a longer series would be cut off here without a failure.
    for (int guard = 0; guard < 100; guard++) {
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &flinfo, (int16) args.size(), InvalidOid, nullptr, (Node *) &rsi);
        for (size_t i = 0; i < args.size(); i++) {
            frame.args[i] = args[i];
            frame.arg_nulls[i] = false;
        }
        Datum d = FunctionCallInvoke(&frame);
        // Must be tested before d is used: the call that reports the end returns null and carries
        // no value, so nothing is collected for it.
        if (rsi.isDone == ExprEndResult) {
            EXPECT_TRUE(frame.is_null);
            break;
        }
        EXPECT_EQ(rsi.isDone, ExprMultipleResult);
        // wide must match the type the function returns, as the Datum itself does not tell.
        out.push_back(wide ? DatumGetInt64(d) : DatumGetInt32(d));
    }
    // At the end of the series the function must have cleared its state; otherwise a next call
    // through the same flinfo would resume a finished series instead of starting one.
    EXPECT_EQ(flinfo.extra, nullptr);
    return out;
}

TEST_F(IntTypes, GenerateSeries)
{
    using V = std::vector<int64>;
    // The end value is included when a step lands on it: 1, 4, 7, 10. The parentheses around
    // V{...} are needed because the macro would otherwise split its arguments at the commas inside
    // the braces.
    EXPECT_EQ(run_series(generate_series_step_int4, {d4(1), d4(10), d4(3)}, false), (V{1, 4, 7, 10}));
    EXPECT_EQ(run_series(generate_series_int4, {d4(1), d4(3)}, false), (V{1, 2, 3}));
    // With the default step of 1 a start above the end is no error; the first call already reports
    // the end.
    EXPECT_EQ(run_series(generate_series_int4, {d4(5), d4(1)}, false), V{});
    EXPECT_EQ(run_series(generate_series_step_int4, {d4(5), d4(1), d4(-2)}, false), (V{5, 3, 1}));
    // After 2147483647 the next step does not fit in an integer. The series must end there,
    // neither raising an overflow nor wrapping to a negative value and running on.
    EXPECT_EQ(run_series(generate_series_int4, {d4(2147483646), d4(2147483647)}, false),
              (V{2147483646, 2147483647}));
    // The same limit going down: INT32_MIN is returned, and the step below it ends the series.
    EXPECT_EQ(run_series(generate_series_step_int4, {d4(-2147483647), d4(INT32_MIN), d4(-1)}, false),
              (V{-2147483647, INT32_MIN}));
    EXPECT_EQ(run_series(generate_series_step_int8, {d8(1), d8(10), d8(3)}, true), (V{1, 4, 7, 10}));
    EXPECT_EQ(run_series(generate_series_int8, {d8(I8MAX - 1), d8(I8MAX)}, true), (V{I8MAX - 1, I8MAX}));
    EXPECT_EQ(run_series(generate_series_step_int8, {d8(I8MIN + 1), d8(I8MIN), d8(-1)}, true),
              (V{I8MIN + 1, I8MIN}));
    EXPECT_EQ(run_series(generate_series_int8, {d8(3), d8(2)}, true), V{});

    // A step of zero would never move towards the end, so it is refused with an error in both
    // widths instead of returning the start value again and again.
    for (bool wide : {false, true}) {
        auto err = catch_error([&] {
            if (wide)
                run_series(generate_series_step_int8, {d8(1), d8(10), d8(0)}, true);
            else
                run_series(generate_series_step_int4, {d4(1), d4(10), d4(0)}, false);
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "22023");
        EXPECT_EQ(err->message, "step size cannot equal zero");
    }
}

} // namespace
