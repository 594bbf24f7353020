// Date/time text input: field splitting, decoding and the errors raised.
#include "dt_fixture.h"

#include "access/xact.h"

using namespace dttest;

namespace {

// Feeds text to the date and timestamp input functions and checks the decoded value, or the
// SQLSTATE, message and hint of the error. Most tests walk a table of cases: accepted texts are
// compared as printed output or with an equivalent spelling, and rejected ones go through
// error_of. The expectations rely on the fixture's ISO output, month-first order and UTC zone,
// unless a test changes them. One test calls the splitting and decoding steps separately to look
// at the fields between them.
std::string date_text(const char *in) { return date_out_text(date_in_text(in)); }

} // namespace

class DateInputTest : public DateTimeTest {};

TEST_F(DateInputTest, FieldOrderFollowsTheDateOrder)
{
    // One text gives three dates, because each order assigns the three numbers differently.
    // Two-digit years land in the 2000s here: 03 becomes 2003 and 01 becomes 2001.
    struct Case {
        int order;
        const char *out;
    } cases[] = {{DATEORDER_MDY, "2003-01-02"}, {DATEORDER_DMY, "2003-02-01"}, {DATEORDER_YMD, "2001-02-03"}};
    for (const auto &c : cases) {
        DateOrder = c.order;
        EXPECT_EQ(date_text("01/02/03"), c.out) << c.order;
    }
}

TEST_F(DateInputTest, AcceptedForms)
{
    // Some rows rest on less obvious rules: "2001.032" is day 32 of the year, so February 1;
    // "1/8/1999 ad" is January 8 under the month-first order; in "Feb 100 3" the three-digit
    // number is the year; and a time and zone after the date are parsed but do not move the day.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"J2451545", "2000-01-01"},       {"February 3, 2001", "2001-02-03"}, {"3 Feb 2001", "2001-02-03"},
        {"2001 Feb 3", "2001-02-03"},     {"1-jan-2001", "2001-01-01"},     {"2001.032", "2001-02-01"},
        {"20010203", "2001-02-03"},       {"epoch", "1970-01-01"},           {"J0", "4714-11-24 BC"},
        {"2001-02-03 04:05:06+02", "2001-02-03"}, {"0044-03-15 BC", "0044-03-15 BC"},
        {"5874897-12-31", "5874897-12-31"}, {"infinity", "infinity"},      {"-infinity", "-infinity"},
        {"2000-02-29", "2000-02-29"},     {"Wed Dec 17 1997", "1997-12-17"},
        {"1/8/1999 ad", "1999-01-08"},     {"Feb 100 3", "0100-02-03"},
        {"31 Dec 2001", "2001-12-31"},    {"100-02-03", "0100-02-03"},    {"1 Dec 2001", "2001-12-01"},       {"2001-04-30", "2001-04-30"},
    };
    for (const auto &c : cases) {
        // Catching the error inside the loop ties it to its input and lets the remaining rows run.
        auto err = catch_error([&] { EXPECT_EQ(date_text(c.in), c.out) << c.in; });
        EXPECT_FALSE(err.has_value()) << c.in << ": " << (err ? err->message : "");
    }
    // Dates count days from 2000-01-01. From 1970 to 2000 there are 30 * 365 days plus 7 leap
    // days, which is 10957.
    EXPECT_EQ(date_in_text("epoch"), -10957);
    EXPECT_EQ(date_in_text("J0"), -2451545);
}

TEST_F(DateInputTest, ErrorsCarryTheirCodesAndTexts)
{
    // A null message means the text is not compared, though the code and the hint still are. The
    // datestyle hint belongs to month 13, where another field order might make sense of the input;
    // a day missing from its month, such as 2001-02-29, gets the same code without a hint.
    struct Case {
        const char *in;
        const char *sqlstate;
        const char *message;
        const char *hint;
    } cases[] = {
        {"2001-02-29", "22008", "date/time field value out of range: \"2001-02-29\"", ""},
        {"2001-13-01", "22008", "date/time field value out of range: \"2001-13-01\"",
         "Perhaps you need a different \"datestyle\" setting."},
        {"current", "0A000", "date/time value \"current\" is no longer supported", ""},
        {"invalid", "22007", "invalid input syntax for type date: \"invalid\"", ""},
        {"allballs", "22007", "invalid input syntax for type date: \"allballs\"", ""},
        {"4714-11-23 BC", "22008", "date out of range: \"4714-11-23 BC\"", ""},
        {"5874898-01-01", "22008", "date out of range: \"5874898-01-01\"", ""},
        {"2001-04-31", "22008", "date/time field value out of range: \"2001-04-31\"", ""},
        {"2001-06-31", "22008", nullptr, ""},
        {"Feb 3 12345", "22007", nullptr, ""}, // five run-together digits are no year
        {"2001-02-03-", "22007", "invalid input syntax for type date: \"2001-02-03-\"", ""},
        {"2001-02-03 Nowhere/Zone", "22023", "time zone \"nowhere/zone\" not recognized", ""},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26", "22007", nullptr, ""},
    };
    for (const auto &c : cases) {
        CaughtError e = error_of([&] { date_in_text(c.in); });
        EXPECT_EQ(e.sqlstate_text(), c.sqlstate) << c.in;
        if (c.message) {
            EXPECT_EQ(e.message, c.message);
        }
        EXPECT_EQ(e.hint, c.hint) << c.in;
    }
}

class TimestampInputTest : public DateTimeTest {};

TEST_F(TimestampInputTest, DecodedFieldsOfAFullValue)
{
    char buf[MAXDATELEN + MAXDATEFIELDS];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf, dtype, tz;
    int32 fsec;
    BrokenDownTime tt{};
    // Splitting has to come first, since decoding reads the field pointers, types and count it
    // fills in. The ASSERTs stop the test before those are used after a failure.
    ASSERT_EQ(ParseDateTime("2001-02-03 04:05:06.789-08", buf, sizeof(buf), field, ftype, MAXDATEFIELDS, &nf), 0);
    ASSERT_EQ(nf, 3);
    EXPECT_EQ(ftype[0], DV_DATE);
    EXPECT_EQ(ftype[1], DV_TIME);
    EXPECT_EQ(ftype[2], DV_TZ);
    ASSERT_EQ(DecodeDateTime(field, ftype, nf, &dtype, &tt, &fsec, &tz), 0);
    EXPECT_EQ(dtype, DV_DATE);
    // tm_year holds the full year here, not the years since 1900 of the C library's struct tm.
    EXPECT_EQ(tt.tm_year, 2001);
    EXPECT_EQ(tt.tm_hour, 4);
    // Fractional seconds are in microseconds, so .789 is 789000. The zone is in seconds west, so
    // -08 is 8 * 3600 = 28800.
    EXPECT_EQ(fsec, 789000);
    EXPECT_EQ(tz, 28800);
}

TEST_F(TimestampInputTest, EquivalentSpellings)
{
    // Both sides are read as timestamptz, so a spelling without a zone means UTC. An offset is
    // subtracted to reach UTC: 04:05:06+0530 becomes 22:35:06 on the day before. The fraction of a
    // Julian day is part of a day, so J2451545.5 is noon.
    struct Case {
        const char *a;
        const char *b;
    } cases[] = {
        {"20010203T040506", "2001-02-03 04:05:06"},
        {"20010203 040506", "2001-02-03 04:05:06"},
        {"J2451545.5", "2000-01-01 12:00"},
        {"2001-02-03 12:00 AM", "2001-02-03 00:00"},
        {"2001-02-03 12:30 PM", "2001-02-03 12:30"},
        {"2001-02-03 1:30 pm", "2001-02-03 13:30"},
        {"Feb 3 04:05:06 2001", "2001-02-03 04:05:06"},
        {"2001-02-03 04:05:06+0530", "2001-02-02 22:35:06+00"},
        {"2001-02-03 04:05:06 PST", "2001-02-03 12:05:06+00"},
        {"2001-02-03 04:05:06 PDT", "2001-02-03 11:05:06+00"},
        {"2001-02-03 04:05:06 PST DST", "2001-02-03 10:35:06+00"},
        {"2001-02-03 04:05:06 America/New_York", "2001-02-03 09:05:06+00"},
        {"2001-02-03 allballs", "2001-02-03 00:00:00+00"},
        {"j2451545+08", "1999-12-31 16:00:00+00"},
        {"2001-02-03 04:05:06-15:59", "2001-02-03 20:04:06+00"},
        {"2001-02-03 040506-08", "2001-02-03 04:05:06-08"},
        {"2001-02-03T040506-08", "2001-02-03 04:05:06-08"},
        // a date field after a time or a day name is still a date
        {"04:05:06 2001-02-03", "2001-02-03 04:05:06"},
        {"Sat 2001-02-03 04:05:06", "2001-02-03 04:05:06"},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] { EXPECT_EQ(tstz_in(c.a), tstz_in(c.b)) << c.a; });
        EXPECT_FALSE(err.has_value()) << c.a << ": " << (err ? err->message : "");
    }
}

TEST_F(TimestampInputTest, SpecialWordsAndTheTransactionClock)
{
    // Timestamps count microseconds from 2000-01-01, so the epoch is 10957 days of 86400000000
    // microseconds below zero.
    EXPECT_EQ(ts_in("epoch"), -INT64CONST(946684800000000));
    EXPECT_EQ(tstz_in("infinity"), DT_NOEND);
    EXPECT_EQ(ts_in("-infinity"), DT_NOBEGIN);
    // "now" is the start of the transaction, not the wall clock, which is why exact equality holds
    // however long the test takes.
    TimestampMicros start = GetCurrentTransactionStartTimestamp();
    EXPECT_EQ(tstz_in("now"), start);
    EXPECT_EQ(tstz_in("today") + USECS_PER_DAY, tstz_in("tomorrow"));
    EXPECT_EQ(tstz_in("today") - USECS_PER_DAY, tstz_in("yesterday"));
    // Adding a day and taking the remainder again keeps it non-negative for a start before 2000.
    // With start = -1 the remainder is USECS_PER_DAY - 1, and the result is -USECS_PER_DAY, the
    // midnight before. It works on whole days because the session zone is UTC.
    EXPECT_EQ(tstz_in("today"), start - (start % USECS_PER_DAY + USECS_PER_DAY) % USECS_PER_DAY);
}

TEST_F(TimestampInputTest, Errors)
{
    // withzone selects the input function, and its type name appears in the syntax messages. The
    // offset rows mark the limit from outside: +16 is refused where -15:59 is accepted above, and
    // so are 60 minutes or 60 seconds. Here "invalid" counts as a word no longer supported, while
    // the date input calls it bad syntax.
    struct Case {
        const char *in;
        bool withzone;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {"invalid", false, "0A000", "date/time value \"invalid\" is no longer supported"},
        {"current", true, "0A000", "date/time value \"current\" is no longer supported"},
        {"2001-02-03 04:05:06+16", true, "22009", "time zone displacement out of range: \"2001-02-03 04:05:06+16\""},
        {"2001-02-03 04:05:06+05:60", true, "22009", nullptr},
        {"2001-02-03 04:05:06+05:30:60", true, "22009", nullptr},
        {"t040506", false, "22007", "invalid input syntax for type timestamp: \"t040506\""},
        {"04:05:06", true, "22007", "invalid input syntax for type timestamp with time zone: \"04:05:06\""},
        {"2001-02-03 13:00 PM", false, "22008", nullptr},
        {"2001-02-03 24:00:01", false, "22008", nullptr},
        {"294277-01-10", false, "22008", "timestamp out of range: \"294277-01-10\""},
        {"2001-02-03 1 day", false, "22007", nullptr},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, "22007", nullptr},
    };
    for (const auto &c : cases) {
        CaughtError e = error_of([&] { c.withzone ? tstz_in(c.in) : ts_in(c.in); });
        EXPECT_EQ(e.sqlstate_text(), c.sqlstate) << c.in << ": " << e.message;
        if (c.message) {
            EXPECT_EQ(e.message, c.message);
        }
    }
}

TEST_F(TimestampInputTest, TheLimitsOfTheRange)
{
    // This is Julian day 0, which lies 2451545 days before 2000-01-01; times 86400000000
    // microseconds that gives the number here.
    EXPECT_EQ(ts_in("4714-11-24 00:00:00 BC"), -INT64CONST(211813488000000000));
    EXPECT_EQ(error_of([] { ts_in("4714-11-23 23:59:59 BC"); }).sqlstate_text(), "22008");
    // The largest int64 count of microseconds falls on this day at 04:00:54.775807, so this text
    // is one microsecond below it.
    EXPECT_EQ(ts_out(ts_in("294277-01-09 04:00:54.775806")), "294277-01-09 04:00:54.775806");
    // Hour 24 is accepted with zero minutes and seconds and means midnight of the next day.
    EXPECT_EQ(ts_in("2000-01-01 24:00:00"), USECS_PER_DAY);
    EXPECT_EQ(error_of([] { ts_in("1999-12-31 24:00:00"); }).sqlstate_text(), "22008");
    // one microsecond before Julian day 0 has no calendar fields
    BrokenDownTime tt{};
    int32 fsec;
    TimestampMicros first = ts_in("4714-11-24 00:00:00 BC");
    EXPECT_EQ(timestamp2tm(first, nullptr, &tt, &fsec, nullptr, nullptr), 0);
    // timestamp2tm reports failure by returning -1 and raises nothing itself; the output function
    // below turns the same value into an error.
    EXPECT_EQ(timestamp2tm(first - 1, nullptr, &tt, &fsec, nullptr, nullptr), -1);
    EXPECT_EQ(timestamp2tm(DT_NOBEGIN + 1, nullptr, &tt, &fsec, nullptr, nullptr), -1);
    EXPECT_EQ(error_of([&] { ts_out(first - 1); }).message, "timestamp out of range");
}

// Words that supply the zone or move a number to the day.
TEST_F(TimestampInputTest, ZoneAndMonthWords)
{
    // allballs supplies zone 0, so a daylight-saving word before it shifts nothing
    EXPECT_EQ(tstz_in("2001-02-03 dst allballs"), tstz_in("2001-02-03 00:00:00+00"));
    // a number read as the month becomes the day when a month name follows ...
    EXPECT_EQ(date_out_text(date_in_text("3 feb 2001")), "2001-02-03");
    // ... but a second month name is no day
    CaughtError e = error_of([] { date_in_text("feb mar 2001"); });
    EXPECT_EQ(e.sqlstate_text(), "22007");
    EXPECT_EQ(e.message, "invalid input syntax for type date: \"feb mar 2001\"");
}

// A number with a fraction: up to two digits before the point it is a field
// with fractional seconds; from three on it is run-together digits.
TEST_F(TimestampInputTest, DigitsBeforeAFraction)
{
    // The .5 after a day number is half a second, not half a day as it is after a Julian day.
    EXPECT_EQ(ts_out(ts_in("2001 feb 12.5")), "2001-02-12 00:00:00.5");
    CaughtError e = error_of([] { ts_in("2001 feb 012.5"); });
    // The digits are counted as written, so 012 has three although its value is 12.
    EXPECT_EQ(e.sqlstate_text(), "22007");
    EXPECT_EQ(e.message, "invalid input syntax for type timestamp: \"2001 feb 012.5\"");
}
