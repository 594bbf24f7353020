// The grammar's date/time forms through SQL in a template1 backend: EXTRACT
// of every argument type, AT TIME ZONE both ways, OVERLAPS, and age() at the
// infinities.
#include "corvex.h"

#include "support/sql_rows.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The backend is reached from a static method, so it belongs to the suite and not to a single
// test. Each test therefore passes its own time zone setting and does not rely on what another
// test left behind.
class DateTimeSql : public Template1Suite<DateTimeSql> {
  protected:
    // Runs the setting and then the cases, and returns the cases whose result differs. Tests
    // compare the list with an empty vector, so one failed expectation shows all the differing
    // rows together. Expected text is the printed value, "NULL" for a null, or "ERROR" with the
    // SQLSTATE and the message.
    static std::vector<std::string> mismatches(const char *setting, const std::vector<SqlCase> &cases)
    {
        return sql_mismatches(*db_, {setting}, cases);
    }
};

TEST_F(DateTimeSql, ExtractOfEveryArgumentType)
{
    // Offsets count east as positive here, so Denver is -7 * 3600 = -25200, and 20:38 UTC reads as
    // hour 13. An offset of -05:30 splits into -5 and -30, both parts carrying the sign. The month
    // of "1 year 2 months" is the remainder 2, not the total 14. The epoch of 1970-01-02 stays
    // 86400 in Denver; taken from local midnight it would be 111600. An infinite timestamp yields
    // 0 for its epoch instead of an error.
    EXPECT_EQ(mismatches("SET timezone = 'America/Denver'",
                         {
                             {"SELECT EXTRACT(year FROM timestamp '2001-02-16 20:38:40')", "2001"},
                             {"SELECT EXTRACT(SECOND FROM timestamp '2001-02-16 20:38:40.5')", "40.5"},
                             {"SELECT EXTRACT('doy' FROM timestamp '2000-12-31')", "366"},
                             {"SELECT EXTRACT(epoch FROM timestamp 'infinity')", "0"},
                             // The session zone is seven hours west in February.
                             {"SELECT EXTRACT(hour FROM timestamptz '2001-02-16 20:38:40+00')", "13"},
                             {"SELECT EXTRACT(timezone FROM timestamptz '2001-02-16 20:38:40+00')", "-25200"},
                             {"SELECT EXTRACT(month FROM interval '1 year 2 months')", "2"},
                             {"SELECT EXTRACT(epoch FROM interval '1 day')", "86400"},
                             // A date's fields are those of its midnight as written, whatever the zone.
                             {"SELECT EXTRACT(day FROM date '2001-02-16')", "16"},
                             {"SELECT EXTRACT(epoch FROM date '1970-01-02')", "86400"},
                             {"SELECT EXTRACT(minute FROM time '20:38:40')", "38"},
                             {"SELECT EXTRACT(timezone_hour FROM timetz '20:38:40-05:30')", "-5"},
                             {"SELECT EXTRACT(timezone_minute FROM timetz '20:38:40-05:30')", "-30"},
                             {"SELECT EXTRACT(year FROM NULL::timestamp)", "NULL"},
                         }),
              std::vector<std::string>{});
}

TEST_F(DateTimeSql, ExtractOfAnUnknownOrUnfitFieldIsRefused)
{
    // Two refusals are kept apart: 22023 for a name the type does not recognize, and 0A000 for a
    // name it knows but cannot supply, such as timezone on a plain timestamp or week on an
    // interval. For an interval, dow falls in the first group and week in the second. The message
    // shows the name in lower case, so FOO is reported as "foo". A date is refused with the
    // wording for timestamps, because its fields are taken from a timestamp.
    EXPECT_EQ(mismatches("SET timezone = 'UTC'",
                         {
                             {"SELECT EXTRACT(foo FROM timestamp '2001-02-16')",
                              "ERROR 22023 timestamp units \"foo\" not recognized"},
                             {"SELECT EXTRACT(FOO FROM timestamptz '2001-02-16')",
                              "ERROR 22023 timestamp with time zone units \"foo\" not recognized"},
                             {"SELECT EXTRACT(timezone FROM timestamp '2001-02-16')",
                              "ERROR 0A000 timestamp units \"timezone\" not supported"},
                             {"SELECT EXTRACT(dow FROM interval '1 day')",
                              "ERROR 22023 interval units \"dow\" not recognized"},
                             {"SELECT EXTRACT(week FROM interval '1 day')",
                              "ERROR 0A000 interval units \"week\" not supported"},
                             {"SELECT EXTRACT(foo FROM date '2001-02-16')",
                              "ERROR 22023 timestamp units \"foo\" not recognized"},
                             {"SELECT EXTRACT(day FROM time '20:38:40')",
                              "ERROR 22023 \"time\" units \"day\" not recognized"},
                         }),
              std::vector<std::string>{});
}

TEST_F(DateTimeSql, AtTimeZoneBothWays)
{
    // The operator swaps the two types: a timestamp gains a zone and a timestamptz loses it. That
    // is why the same -08:00 interval adds eight hours in one row (20:38 to 04:38 the next day)
    // and subtracts them in the other (20:38 to 12:38). A timetz stays a timetz and is turned to
    // the new offset: 10:00+02 is 08:00 UTC, which is 03:00-05. Infinity comes back even with an
    // unknown zone name, while a finite value with that name is an error. A month has no fixed
    // number of seconds, so it cannot serve as an offset; the message prints the interval in
    // output form, "1 mon".
    EXPECT_EQ(mismatches("SET timezone = 'UTC'",
                         {
                             // A local reading moved to UTC, and UTC moved to a local reading.
                             {"SELECT timestamp '2001-02-16 20:38:40' AT TIME ZONE 'MST'", "2001-02-17 03:38:40+00"},
                             {"SELECT timestamp '2001-02-16 20:38:40' AT TIME ZONE 'America/Denver'",
                              "2001-02-17 03:38:40+00"},
                             {"SELECT timestamptz '2001-02-16 20:38:40+00' AT TIME ZONE 'America/Denver'",
                              "2001-02-16 13:38:40"},
                             {"SELECT timestamp '2001-02-16 20:38:40' AT TIME ZONE interval '-08:00'",
                              "2001-02-17 04:38:40+00"},
                             {"SELECT timestamptz '2001-02-16 20:38:40+00' AT TIME ZONE interval '-08:00'",
                              "2001-02-16 12:38:40"},
                             {"SELECT timetz '10:00:00+02' AT TIME ZONE 'UTC'", "08:00:00+00"},
                             {"SELECT timetz '10:00:00+02' AT TIME ZONE interval '-05:00'", "03:00:00-05"},
                             {"SELECT timestamp 'infinity' AT TIME ZONE 'Nowhere/Land'", "infinity"},
                             {"SELECT timestamp '2001-02-16' AT TIME ZONE 'Nowhere/Land'",
                              "ERROR 22023 time zone \"Nowhere/Land\" not recognized"},
                             {"SELECT timestamptz '2001-02-16 00:00+00' AT TIME ZONE interval '1 month'",
                              "ERROR 22023 interval time zone \"1 mon\" must not specify month"},
                         }),
              std::vector<std::string>{});
}

TEST_F(DateTimeSql, OverlapsOfEveryTypeWithNullsAndReversedEnds)
{
    // Ends given in reverse are put in order first, so (3rd, 1st) covers the 1st to the 3rd. A
    // null end still gives true when the known start falls inside the other period, as the 2nd
    // does between the 1st and 3rd. The result is null when the answer hangs on the missing end,
    // and also when both periods start at the same point and one end is null. Values with a zone
    // compare as instants: midnight on the 2nd at +05 is 19:00 UTC on the 1st, and 04:00+02 is
    // 02:00 UTC.
    EXPECT_EQ(mismatches("SET timezone = 'UTC'",
                         {
                             // End points that only touch do not overlap.
                             {"SELECT (timestamp '2001-01-01', timestamp '2001-01-03') OVERLAPS "
                              "(timestamp '2001-01-03', timestamp '2001-01-05')", "f"},
                             {"SELECT (timestamp '2001-01-03', timestamp '2001-01-01') OVERLAPS "
                              "(timestamp '2001-01-02', timestamp '2001-01-02')", "t"},
                             {"SELECT (timestamp '2001-01-01', timestamp '2001-01-03') OVERLAPS "
                              "(timestamp '2001-01-02', NULL::timestamp)", "t"},
                             {"SELECT (timestamp '2001-01-01', NULL::timestamp) OVERLAPS "
                              "(timestamp '2001-01-02', timestamp '2001-01-03')", "NULL"},
                             {"SELECT (timestamp '2001-01-01', timestamp '2001-01-03') OVERLAPS "
                              "(timestamp '2001-01-01', NULL::timestamp)", "NULL"},
                             {"SELECT (timestamptz '2001-01-01 00:00+00', timestamptz '2001-01-03 00:00+00') OVERLAPS "
                              "(timestamptz '2001-01-02 00:00+05', timestamptz '2001-01-01 00:00+00')", "t"},
                             {"SELECT (date '2001-01-01', date '2001-01-03') OVERLAPS (date '2001-01-04', date '2001-01-02')",
                              "t"},
                             {"SELECT (time '03:00', time '01:00') OVERLAPS (time '02:00', time '04:00')", "t"},
                             {"SELECT (time '01:00', time '02:00') OVERLAPS (time '02:00', time '04:00')", "f"},
                             {"SELECT (timetz '01:00+00', timetz '03:00+00') OVERLAPS (timetz '04:00+02', NULL::timetz)",
                              "t"},
                             {"SELECT (NULL::timetz, NULL::timetz) OVERLAPS (timetz '01:00+00', timetz '03:00+00')", "NULL"},
                             // One expression on a side is a period of no length.
                             {"SELECT ROW(timestamp '2001-01-02') OVERLAPS ROW(timestamp '2001-01-01', timestamp '2001-01-03')",
                              "t"},
                         }),
              std::vector<std::string>{});
}

TEST_F(DateTimeSql, AgeOfAnInfinityIsOutOfRange)
{
    // An infinity is refused as either argument, since no interval of years, months and days can
    // express the distance. The finite row shows the borrowing: from 06-13 to 04-10 the days give
    // 10 - 13 = -3, and a borrowed month of 30 days, the length of June, makes 27. Counting
    // forward from 13 March would give 28. The months then give 4 - 6 - 1 + 12 = 9, and the years
    // 44 - 1 = 43.
    EXPECT_EQ(mismatches("SET timezone = 'UTC'",
                         {
                             {"SELECT age(timestamp 'infinity', timestamp '2001-01-01')",
                              "ERROR 22008 timestamp out of range"},
                             {"SELECT age(timestamp '2001-01-01', timestamp '-infinity')",
                              "ERROR 22008 timestamp out of range"},
                             {"SELECT age(timestamptz 'infinity', timestamptz '2001-01-01 00:00+00')",
                              "ERROR 22008 timestamp out of range"},
                             {"SELECT age(timestamp '2001-04-10', timestamp '1957-06-13')",
                              "43 years 9 mons 27 days"},
                         }),
              std::vector<std::string>{});
}

} // namespace
