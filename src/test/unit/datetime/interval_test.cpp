// Interval text input: the traditional, SQL and ISO 8601 forms.
#include "dt_fixture.h"

using namespace dttest;

class IntervalInputTest : public DateTimeTest {};

namespace {

// The range mask goes above bit 16 and the precision below it, so mixed(0x7FFF, 2) is 0x7FFF0002.
// A mask above 0x7FFF would reach the sign bit of int32, and a precision wider than 16 bits would
// run into the mask.
constexpr int32 mixed(int range, int prec) { return (range << 16) | prec; }

} // namespace

TEST_F(IntervalInputTest, Forms)
{
    // A bare number takes its unit from the modifier: "1" is a second with -1, a year under the
    // YEAR mask and a minute under HOUR and MINUTE. A mask also cuts finer fields off toward zero,
    // so -90 minutes kept to hours is -1 hour, not -2.
    struct Case {
        const char *in;
        int32 typmod;
        // Months, days and microseconds, in that order. Fractions carry downward: 1.5 months is 1
        // month and 15 days, and 0.5 weeks is 3.5 days, stored as 3 days and 43200 seconds. Years
        // fold into months, so P0001-02-03 holds 1 * 12 + 2 = 14.
        IntervalValue v;
    } cases[] = {
        {"1.5 months", -1, iv(1, 15, 0)},
        {"1.5 years", -1, iv(18, 0, 0)},
        {"0.5 weeks", -1, iv(0, 3, 43200 * USECS_PER_SEC)},
        {"1.5 days", -1, iv(0, 1, 43200 * USECS_PER_SEC)},
        {"@ 1 hour 30 minutes ago", -1, iv(0, 0, -90 * USECS_PER_MINUTE)},
        {"1 day 2 hours 3 minutes 4 seconds", -1, iv(0, 1, INT64CONST(7384000000))},
        {"1 day 02:03:04", -1, iv(0, 1, INT64CONST(7384000000))},
        {"P1DT2H3M4S", -1, iv(0, 1, INT64CONST(7384000000))},
        {"P0001-02-03T04:05:06", -1, iv(14, 3, INT64CONST(14706000000))},
        {"P00010203T040506", -1, iv(14, 3, INT64CONST(14706000000))},
        {"P1Y-2M", -1, iv(10, 0, 0)},
        {"PT", -1, iv(0, 0, 0)},
        {"P2", -1, iv(24, 0, 0)},
        {"PT5", -1, iv(0, 0, 5 * USECS_PER_HOUR)},
        {"1-2", -1, iv(14, 0, 0)},
        {"-1-2", -1, iv(-14, 0, 0)},
        {"1 2:03", -1, iv(0, 1, 123 * USECS_PER_MINUTE)},
        {"1", -1, iv(0, 0, USECS_PER_SEC)},
        {"1", mixed(DTK_M(TK_YEAR), 0xFFFF), iv(12, 0, 0)},
        {"1", mixed(DTK_M(TK_HOUR) | DTK_M(TK_MINUTE), 0xFFFF), iv(0, 0, USECS_PER_MINUTE)},
        {"05:06", mixed(DTK_M(TK_MINUTE) | DTK_M(TK_SECOND), 0xFFFF), iv(0, 0, 306 * USECS_PER_SEC)},
        {"1 week 1 day", -1, iv(0, 8, 0)},
        {"1500 milliseconds", -1, iv(0, 0, 1500000)},
        {"1.5 microseconds", -1, iv(0, 0, 2)},
        {"-1 2:03:04", -1, iv(0, -1, INT64CONST(7384000000))},
        {"2 centuries 1 decade", -1, iv(210 * 12, 0, 0)},
        {"1 year 11 months 5 days", mixed(DTK_M(TK_YEAR), 0xFFFF), iv(12, 0, 0)},
        {"-90 minutes", mixed(DTK_M(TK_HOUR), 0xFFFF), iv(0, 0, -USECS_PER_HOUR)},
        {"1.235 seconds", mixed(0x7FFF, 2), iv(0, 0, 1240000)},
        {"PT2147483647S", -1, iv(0, 0, INT64CONST(2147483647) * USECS_PER_SEC)},
    };
    for (const auto &c : cases) {
        // Catching inside the loop ties an unexpected error to its row and lets the later rows
        // run.
        auto err = catch_error([&] {
            IntervalValue got = iv_in(c.in, c.typmod);
            EXPECT_EQ(got.month, c.v.month) << c.in;
            EXPECT_EQ(got.day, c.v.day) << c.in;
            EXPECT_EQ(got.time, c.v.time) << c.in;
        });
        EXPECT_FALSE(err.has_value()) << c.in << ": " << (err ? err->message : "");
    }
}

TEST_F(IntervalInputTest, SqlStandardStyleSignCoversEveryField)
{
    // The same text in the Forms table gives day -1 but a positive time; only this style spreads
    // the leading minus.
    IntervalStyle = INTSTYLE_SQL_STANDARD;
    IntervalValue a = iv_in("-1 2:03:04");
    EXPECT_EQ(a.day, -1);
    EXPECT_EQ(a.time, -INT64CONST(7384000000));
    // An explicit sign on the time stops the spread.
    IntervalValue b = iv_in("-1 +2:03:04");
    EXPECT_EQ(b.day, -1);
    EXPECT_EQ(b.time, INT64CONST(7384000000));
}

TEST_F(IntervalInputTest, Errors)
{
    // The codes separate bad syntax (22007) from a field that overflows (22015). "0.5 weeks
    // 2147483647 days" overflows only once the 3 carried days are added. In "2147483647 years" the
    // number itself fits an int32, but twelve times it does not, and that reports 22008.
    struct Case {
        const char *in;
        const char *sqlstate;
    } cases[] = {
        {"1 ago", "22007"},         {"1 day 1 day", "22007"},      {"2 quarters", "22007"},
        {"P", "22007"},             {"P1Y20010203", "22007"},      {"1-12", "22015"},       {"1--2", "22015"},
        {"P2147483648Y", "22015"}, {"0.5 weeks 2147483647 days", "22015"},
        {"0.5 months 2147483647 days", "22015"}, {"PT2147483648S", "22015"},  {"current", "22007"},          {"", "22007"},
        {"2147483647 years", "22008"}, {"invalid", "0A000"},
    };
    for (const auto &c : cases) {
        CaughtError e = error_of([&] { iv_in(c.in); });
        EXPECT_EQ(e.sqlstate_text(), c.sqlstate) << c.in << ": " << e.message;
    }
    // The message quotes the whole input, not just the field that failed.
    EXPECT_EQ(error_of([] { iv_in("1-12"); }).message, "interval field value out of range: \"1-12\"");
    EXPECT_EQ(error_of([] { iv_in("1 ago"); }).message, "invalid input syntax for type interval: \"1 ago\"");
}
