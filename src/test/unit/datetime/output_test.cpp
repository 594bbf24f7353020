// Date/time and interval text output in every style.
#include "dt_fixture.h"

using namespace dttest;

class OutputTest : public DateTimeTest {};

TEST_F(OutputTest, OneTimestampWithZoneInEveryStyle)
{
    set_zone("America/Los_Angeles");
    // The explicit -08 fixes the instant whatever the session zone. Los Angeles is on PST in
    // December, so the output shows the same clock reading.
    TimestampMicros t = tstz_in("1997-12-17 07:37:16.5-08");
    struct Case {
        int style;
        // The order matters to the SQL and CORVEX rows; the German row prints the day first even
        // under MDY.
        int order;
        const char *out;
    } cases[] = {
        {USE_ISO_DATES, DATEORDER_MDY, "1997-12-17 07:37:16.5-08"},
        {USE_XSD_DATES, DATEORDER_MDY, "1997-12-17T07:37:16.5-08:00"},
        {USE_SQL_DATES, DATEORDER_MDY, "12/17/1997 07:37:16.5 PST"},
        {USE_SQL_DATES, DATEORDER_DMY, "17/12/1997 07:37:16.5 PST"},
        {USE_GERMAN_DATES, DATEORDER_MDY, "17.12.1997 07:37:16.5 PST"},
        {USE_CORVEX_DATES, DATEORDER_MDY, "Wed Dec 17 07:37:16.5 1997 PST"},
        {USE_CORVEX_DATES, DATEORDER_DMY, "Wed 17 Dec 07:37:16.5 1997 PST"},
    };
    for (const auto &c : cases) {
        set_style(c.style, c.order);
        EXPECT_EQ(tstz_out(t), c.out) << c.style << "/" << c.order;
    }
}

TEST_F(OutputTest, DatesInEveryStyleAndBeforeChrist)
{
    // Both dates are parsed before the loop changes any setting, so the style under test can
    // affect only the output.
    DateADT d = date_in_text("1997-12-17");
    DateADT bc = date_in_text("0044-03-15 BC");
    struct Case {
        int style;
        int order;
        const char *out;
        const char *bc_out;
    } cases[] = {
        {USE_ISO_DATES, DATEORDER_MDY, "1997-12-17", "0044-03-15 BC"},
        {USE_SQL_DATES, DATEORDER_MDY, "12/17/1997", "03/15/0044 BC"},
        {USE_SQL_DATES, DATEORDER_DMY, "17/12/1997", "15/03/0044 BC"},
        {USE_GERMAN_DATES, DATEORDER_MDY, "17.12.1997", "15.03.0044 BC"},
        {USE_CORVEX_DATES, DATEORDER_MDY, "12-17-1997", "03-15-0044 BC"},
        {USE_CORVEX_DATES, DATEORDER_DMY, "17-12-1997", "15-03-0044 BC"},
    };
    for (const auto &c : cases) {
        set_style(c.style, c.order);
        EXPECT_EQ(date_out_text(d), c.out);
        EXPECT_EQ(date_out_text(bc), c.bc_out);
    }
    // The loop leaves its last row's day-first style set, so ISO has to be restored before this
    // check. 1 BC directly precedes AD 1 and is year 0 in a count without a gap, which makes it
    // the boundary for the BC suffix.
    set_style(USE_ISO_DATES, DATEORDER_MDY);
    EXPECT_EQ(tstz_out(tstz_in("0001-01-01 00:00:00+00 BC")), "0001-01-01 00:00:00+00 BC");
}

TEST_F(OutputTest, SecondsAndZoneOffsets)
{
    EXPECT_EQ(ts_out(ts_in("2000-01-01 00:00:00.000001")), "2000-01-01 00:00:00.000001");
    EXPECT_EQ(ts_out(ts_in("2000-01-01 00:00:01")), "2000-01-01 00:00:01");
    // The argument counts seconds west of UTC, so a zone to the east is negative: -19815 prints as
    // +05:30:15, seconds included.
    set_fixed_offset(-(5 * 3600 + 30 * 60 + 15));
    EXPECT_EQ(tstz_out(tstz_in("2000-01-01 00:00:00+00")), "2000-01-01 05:30:15+05:30:15");
    // The XSD style writes the offset's minutes even when they are zero, where ISO stops at +00.
    set_style(USE_XSD_DATES, DATEORDER_MDY);
    set_fixed_offset(0);
    EXPECT_EQ(tstz_out(tstz_in("2000-01-01 00:00:00+00")), "2000-01-01T00:00:00+00:00");

    // Trimming edits the buffer in place and leaves at least one digit after the point, so
    // 16.000000 becomes 16.0, not 16.
    char buf[64] = "16.500000";
    TrimTrailingZeros(buf);
    EXPECT_STREQ(buf, "16.5");
    strcpy(buf, "16.000000");
    TrimTrailingZeros(buf);
    EXPECT_STREQ(buf, "16.0");
}

TEST_F(OutputTest, IntervalsInEveryStyle)
{
    // In the verbose style the first nonzero field decides on "ago" and the others are printed
    // relative to it: -1 day with +2 hours reads "1 day -2 hours ago". The SQL style signs every
    // part once signs differ or months meet days, as in "+0-0 -1 +2:00:00". In the last row
    // -2147483648 months is -(178956970 * 12 + 8), and its magnitude does not fit an int32, so the
    // sign cannot be dropped by negating in that type.
    struct Case {
        IntervalValue v;
        const char *corvex;
        const char *verbose;
        const char *sql;
        const char *iso;
    } cases[] = {
        {iv(0, 0, 0), "00:00:00", "@ 0", "0", "PT0S"},
        {iv(14, 3, INT64CONST(14706000000)), "1 year 2 mons 3 days 04:05:06",
         "@ 1 year 2 mons 3 days 4 hours 5 mins 6 secs", "+1-2 +3 +4:05:06", "P1Y2M3DT4H5M6S"},
        {iv(0, -1, 0), "-1 days", "@ 1 day ago", "-1 0:00:00", "P-1D"},
        {iv(0, -1, 2 * USECS_PER_HOUR), "-1 days +02:00:00", "@ 1 day -2 hours ago", "+0-0 -1 +2:00:00", "P-1DT2H"},
        {iv(0, 0, -USECS_PER_SEC), "-00:00:01", "@ 1 sec ago", "-0:00:01", "PT-1S"},
        {iv(0, 0, -1500000), "-00:00:01.5", "@ 1.5 secs ago", "-0:00:01.5", "PT-1.5S"},
        {iv(14, 0, 0), "1 year 2 mons", "@ 1 year 2 mons", "1-2", "P1Y2M"},
        {iv(0, 3, INT64CONST(14706000000)), "3 days 04:05:06", "@ 3 days 4 hours 5 mins 6 secs", "3 4:05:06",
         "P3DT4H5M6S"},
        {iv(-2, 1, 0), "-2 mons +1 day", "@ 2 mons -1 days ago", "-0-2 +1 +0:00:00", "P-2M1D"},
        // the extremes of each field print in full, signs included
        {iv(INT32_MIN, INT32_MIN, 0), "-178956970 years -8 mons -2147483648 days",
         "@ 178956970 years 8 mons 2147483648 days ago", "-178956970-8 -2147483648 +0:00:00",
         "P-178956970Y-8M-2147483648D"},
    };
    for (const auto &c : cases) {
        // The position in this array is the style number, so the order must match the values 0 to
        // 3 that the loop assigns to IntervalStyle.
        const char *expected[] = {c.corvex, c.verbose, c.sql, c.iso};
        for (int style = 0; style < 4; style++) {
            IntervalStyle = style;
            EXPECT_EQ(iv_out(c.v), expected[style]) << "style " << style;
        }
    }
}
