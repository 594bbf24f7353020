// Truncation, field extraction and ISO weeks; timestamp and interval arithmetic.
#include "dt_fixture.h"

#include "fmgr.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"

using namespace dttest;

// Checks truncation, field extraction and arithmetic by calling the SQL-level functions with
// values parsed from text, and mostly compares printed results. The first fixture's helpers pair a
// unit name with a timestamp or an interval; the second's wrap addition, scaling and age.
// Timestamps travel as 64-bit microsecond counts, and intervals as pointers to a struct of months,
// days and microseconds. The zoned tests depend on the session zone, so they set it before they
// parse or print.
class TruncPartTest : public DateTimeTest {
  protected:
    std::string trunc(const char *unit, const char *ts)
    {
        return ts_out(DatumGetInt64(DirectFunctionCall2(timestamp_trunc, PointerGetDatum(text_of(unit)),
                                                        Int64GetDatum(ts_in(ts)))));
    }
    // Takes the parsed value rather than text, so that infinities can be passed too. The flag
    // picks the zoned function, whose result can depend on the session zone.
    double part(const char *unit, TimestampMicros t, bool withzone = false)
    {
        return DatumGetFloat8(DirectFunctionCall2(withzone ? timestamptz_part : timestamp_part,
                                                  PointerGetDatum(text_of(unit)), Int64GetDatum(t)));
    }
    // The interval goes in by address and the result comes back as a pointer, which is read and
    // printed at once.
    std::string itrunc(const char *unit, const IntervalValue &v)
    {
        return iv_out(*DatumGetIntervalP(
            DirectFunctionCall2(interval_trunc, PointerGetDatum(text_of(unit)), PointerGetDatum(&v))));
    }
    double ipart(const char *unit, const IntervalValue &v)
    {
        return DatumGetFloat8(DirectFunctionCall2(interval_part, PointerGetDatum(text_of(unit)), PointerGetDatum(&v)));
    }
};

TEST_F(TruncPartTest, EveryUnitOnOneTimestamp)
{
    const char *ts = "2001-02-16 20:38:40.123456";
    // Each row gives the truncated text and the extracted field. The sub-minute units count from
    // the start of the minute, so microseconds is 40 * 1000000 + 123456. Week truncation goes back
    // to Monday the 12th, a decade is the year divided by 10 (200), and centuries count from years
    // ending in 01, so 2001 is already in the 21st. The last row shows that case is ignored.
    struct Case {
        const char *unit;
        const char *trunc;
        double part;
    } cases[] = {
        {"microseconds", "2001-02-16 20:38:40.123456", 40123456}, {"milliseconds", "2001-02-16 20:38:40.123", 40123.456},
        {"second", "2001-02-16 20:38:40", 40.123456},             {"minute", "2001-02-16 20:38:00", 38},
        {"hour", "2001-02-16 20:00:00", 20},                      {"day", "2001-02-16 00:00:00", 16},
        {"week", "2001-02-12 00:00:00", 7},                       {"month", "2001-02-01 00:00:00", 2},
        {"quarter", "2001-01-01 00:00:00", 1},                    {"year", "2001-01-01 00:00:00", 2001},
        {"decade", "2000-01-01 00:00:00", 200},                   {"century", "2001-01-01 00:00:00", 21},
        {"millennium", "2001-01-01 00:00:00", 3},                 {"MilliSeconds", "2001-02-16 20:38:40.123", 40123.456},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(trunc(c.unit, ts), c.trunc) << c.unit;
        EXPECT_DOUBLE_EQ(part(c.unit, ts_in(ts)), c.part) << c.unit;
    }
    TimestampMicros t = ts_in(ts);
    // The 16th is a Friday. The two day-of-week units differ only on Sunday, which is 0 for dow
    // and 7 for isodow.
    EXPECT_DOUBLE_EQ(part("dow", t), 5);
    EXPECT_DOUBLE_EQ(part("isodow", ts_in("2001-02-18")), 7);
    EXPECT_DOUBLE_EQ(part("dow", ts_in("2001-02-18")), 0);
    EXPECT_DOUBLE_EQ(part("doy", ts_in("2000-12-31")), 366);
    // Stored values count from 2000-01-01, so extracting the epoch has to shift them to 1970.
    EXPECT_DOUBLE_EQ(part("epoch", ts_in("1970-01-01")), 0);
    // The day number changes at midnight here, so noon adds a fraction of .5.
    EXPECT_DOUBLE_EQ(part("julian", ts_in("2000-01-01 12:00")), 2451545.5);
    // For extraction both "m" and "mm" mean the minute, not the month; truncation refuses "mm", as
    // the error table below shows.
    EXPECT_DOUBLE_EQ(part("mm", t), 38);
    EXPECT_DOUBLE_EQ(part("m", t), 38);
    EXPECT_DOUBLE_EQ(part("isoyear", ts_in("2005-01-01")), 2004);
    // There is no year zero in the output: 1 BC is reported as -1.
    EXPECT_DOUBLE_EQ(part("year", ts_in("0001-06-01 BC")), -1);
    // The year 2000 closes its century and millennium, giving 20 and 2, where 2001 above gives 21
    // and 3.
    EXPECT_DOUBLE_EQ(part("century", ts_in("2000-06-01")), 20);
    EXPECT_DOUBLE_EQ(part("millennium", ts_in("2000-06-01")), 2);
    EXPECT_DOUBLE_EQ(part("century", ts_in("0001-06-01 BC")), -1);
}

TEST_F(TruncPartTest, IsoWeeksAtTheYearBoundary)
{
    // 2005-01-01 is a Saturday, so its week starts on a Monday in the previous year.
    EXPECT_EQ(trunc("week", "2005-01-01"), "2004-12-27 00:00:00");
    EXPECT_EQ(trunc("week", "2008-12-31"), "2008-12-29 00:00:00");
    EXPECT_EQ(trunc("week", "2006-01-01"), "2005-12-26 00:00:00"); // week 52 of 2005
    // Week 53 belongs to ISO year 2004, and week 1 of the next case to 2009. A week number is
    // therefore meaningful only together with isoyear, not with year.
    EXPECT_DOUBLE_EQ(part("week", ts_in("2005-01-01")), 53);
    EXPECT_DOUBLE_EQ(part("week", ts_in("2008-12-31")), 1);
    EXPECT_DOUBLE_EQ(part("isoyear", ts_in("2008-12-31")), 2009);
    EXPECT_DOUBLE_EQ(part("isoyear", ts_in("2008-12-28")), 2008);
    EXPECT_EQ(date2isoyearday(2008, 12, 29), 1);
    // This Sunday is the last day of ISO year 2004, which has 53 weeks, and 53 * 7 = 371.
    EXPECT_EQ(date2isoyearday(2005, 1, 2), 371);
    // y is both input and output: it goes in as the ISO year and comes out as the calendar year.
    // Week 1 of 2009 starts on Monday 2008-12-29, so its seventh day is 2009-01-04.
    int y = 2009, m, d;
    isoweekdate2date(1, 7, &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20090104);
}

TEST_F(TruncPartTest, CenturiesBeforeChristAndInfinity)
{
    EXPECT_EQ(trunc("century", "2000-06-01"), "1901-01-01 00:00:00");
    // Before Christ the first year of a century has the larger number: the century holding 1 BC
    // runs from 100 BC to 1 BC.
    EXPECT_EQ(trunc("century", "0001-06-01 BC"), "0100-01-01 00:00:00 BC");
    EXPECT_EQ(trunc("millennium", "0001-06-01 BC"), "1000-01-01 00:00:00 BC");
    // An infinite timestamp is returned before the unit is examined, so even an unknown word
    // raises no error. Extraction gives 0 in the same case.
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(timestamp_trunc, PointerGetDatum(text_of("nonsense")), Int64GetDatum(DT_NOEND))),
              DT_NOEND);
    EXPECT_EQ(part("nonsense", DT_NOEND), 0.0);
}

TEST_F(TruncPartTest, UnitErrors)
{
    // Two kinds of refusal are kept apart: 22023 for a word that is not a unit here, and 0A000 for
    // a known word that this type cannot serve.
    struct Case {
        QxFunction f;
        const char *unit;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {timestamp_trunc, "mm", "22023", "timestamp units \"mm\" not recognized"},
        {timestamp_trunc, "timezone", "0A000", "timestamp units \"timezone\" not supported"},
        {timestamp_part, "timezone", "0A000", "timestamp units \"timezone\" not supported"},
        {timestamp_part, "now", "0A000", "timestamp units \"now\" not supported"},
        {timestamp_part, "Fortnight", "22023", "timestamp units \"fortnight\" not recognized"},
        {timestamptz_trunc, "bogus", "22023", "timestamp with time zone units \"bogus\" not recognized"},
        // words are folded and cut to 63 bytes, as identifiers are
        {timestamp_part, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", "22023",
         "timestamp units \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" not recognized"},
    };
    for (const auto &c : cases) {
        // The timestamp 0 is finite, which matters because an infinite one would skip the unit
        // check.
        CaughtError e = error_of([&] { DirectFunctionCall2(c.f, PointerGetDatum(text_of(c.unit)), Int64GetDatum(0)); });
        EXPECT_EQ(e.sqlstate_text(), c.sqlstate) << c.unit;
        EXPECT_EQ(e.message, c.message);
    }
}

TEST_F(TruncPartTest, TimestampWithZoneFields)
{
    // The fixture's offset counts seconds west of Greenwich while the extracted field counts east,
    // so the sign flips: -19800 is read back as 19800, or 5 hours 30 minutes.
    set_fixed_offset(-19800);
    TimestampMicros t = tstz_in("2001-02-16 20:38:40+00");
    EXPECT_EQ(part("timezone", t, true), 19800);
    EXPECT_EQ(part("timezone_hour", t, true), 5);
    EXPECT_EQ(part("timezone_minute", t, true), 30);
    set_fixed_offset(12600);
    EXPECT_EQ(part("timezone", t, true), -12600);
    // Hour and minute both carry the sign, so -12600 splits into -3 and -30, not -4 and 30.
    EXPECT_EQ(part("timezone_hour", t, true), -3);
    EXPECT_EQ(part("timezone_minute", t, true), -30);
    // The epoch is a property of the instant, so the offset still in force does not shift it.
    EXPECT_EQ(part("epoch", tstz_in("1970-01-01 00:00:00+00"), true), 0);
    // truncation to a day gives local midnight in the session zone
    set_zone("America/New_York");
    // The input is in summer time, but the clocks changed at 2:00 that morning, so midnight still
    // has the winter offset. The offset has to be looked up again for the truncated time.
    TimestampMicros local = DatumGetInt64(DirectFunctionCall2(timestamptz_trunc, PointerGetDatum(text_of("day")),
                                                              Int64GetDatum(tstz_in("2012-03-11 12:00:00-04"))));
    EXPECT_EQ(tstz_out(local), "2012-03-11 00:00:00-05");
    // local midnight of the unit's first day: summer time for July, standard time for January
    for (const char *unit : {"week", "month", "quarter", "year", "decade", "century", "millennium"}) {
        TimestampMicros t2 = DatumGetInt64(DirectFunctionCall2(timestamptz_trunc, PointerGetDatum(text_of(unit)),
                                                               Int64GetDatum(tstz_in("2012-07-18 12:00:00-04"))));
        // Dropping the ten characters of the date leaves the time and offset. Week, month and
        // quarter start in July; the longer units start in January. The second letter separates
        // "month" from "millennium".
        EXPECT_EQ(tstz_out(t2).substr(10), " 00:00:00" + std::string(unit[0] == 'w' || (unit[0] == 'm' && unit[1] == 'o') || unit[0] == 'q' ? "-04" : "-05")) << unit;
    }
    // below a day the input's offset is kept
    TimestampMicros h = DatumGetInt64(DirectFunctionCall2(timestamptz_trunc, PointerGetDatum(text_of("hour")),
                                                          Int64GetDatum(tstz_in("2012-11-04 01:30:00-05"))));
    // 01:30 happens twice on this date; the -05 input is the later one, and the result stays in
    // that same hour.
    EXPECT_EQ(tstz_out(h), "2012-11-04 01:00:00-05");
}

TEST_F(TruncPartTest, EveryUnitOnOneInterval)
{
    // 14819 months, 5 days and 10:38:40.123456; the last term is 40.123456 seconds in
    // microseconds.
    IntervalValue v = iv(1234 * 12 + 11, 5, 10 * USECS_PER_HOUR + 38 * USECS_PER_MINUTE + 40123456);
    // Years and months share one field: 14819 / 12 gives 1234 and leaves 11. Quarter 4 is 11 / 3 +
    // 1, and truncating to it leaves 9 months. Centuries are plain division here, 1234 / 100 = 12,
    // without the step up that calendar years get.
    struct Case {
        const char *unit;
        const char *trunc;
        double part;
    } cases[] = {
        {"microseconds", "1234 years 11 mons 5 days 10:38:40.123456", 40123456},
        {"milliseconds", "1234 years 11 mons 5 days 10:38:40.123", 40123.456},
        {"second", "1234 years 11 mons 5 days 10:38:40", 40.123456},
        {"minute", "1234 years 11 mons 5 days 10:38:00", 38},
        {"hour", "1234 years 11 mons 5 days 10:00:00", 10},
        {"day", "1234 years 11 mons 5 days", 5},
        {"month", "1234 years 11 mons", 11},
        {"quarter", "1234 years 9 mons", 4},
        {"year", "1234 years", 1234},
        {"decade", "1230 years", 123},
        {"century", "1200 years", 12},
        {"millennium", "1000 years", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(itrunc(c.unit, v), c.trunc) << c.unit;
        EXPECT_DOUBLE_EQ(ipart(c.unit, v), c.part) << c.unit;
    }
    // Division goes toward zero, so minus 23 months becomes minus 1 year, not minus 2.
    EXPECT_EQ(itrunc("year", iv(-23, 0, 0)), "-1 years");
    // Whole years count as 365.25 days and leftover months as 30, so 12 months are more than
    // twelve times one month: 31557600 against 31104000 seconds.
    EXPECT_DOUBLE_EQ(ipart("epoch", iv(12, 0, 0)), 31557600);
    EXPECT_DOUBLE_EQ(ipart("epoch", iv(1, 0, 0)), 2592000);
    EXPECT_DOUBLE_EQ(ipart("quarter", iv(7, 0, 0)), 3);
    // "week" is a known unit that intervals cannot serve, while "dow" is not accepted as an
    // interval unit at all, hence the different wording.
    CaughtError e = error_of([&] { ipart("week", v); });
    EXPECT_EQ(e.sqlstate_text(), "0A000");
    EXPECT_EQ(e.message, "interval units \"week\" not supported");
    e = error_of([&] { ipart("dow", v); });
    EXPECT_EQ(e.message, "interval units \"dow\" not recognized");
}

// Wraps the arithmetic functions so that the tests can pass intervals by reference and get them
// back by value; each helper copies the struct out of the returned pointer.
class ArithmeticTest : public DateTimeTest {
  protected:
    std::string plus(const char *ts, const IntervalValue &v)
    {
        return ts_out(DatumGetInt64(DirectFunctionCall2(timestamp_pl_interval, Int64GetDatum(ts_in(ts)), PointerGetDatum(&v))));
    }
    IntervalValue call1(QxFunction f, const IntervalValue &v) { return *DatumGetIntervalP(DirectFunctionCall1(f, PointerGetDatum(&v))); }
    IntervalValue mul(const IntervalValue &v, double f)
    {
        return *DatumGetIntervalP(DirectFunctionCall2(interval_mul, PointerGetDatum(&v), Float8GetDatum(f)));
    }
    // Computes a minus b, so the result is positive when the first date is the later one.
    IntervalValue age(const char *a, const char *b)
    {
        return *DatumGetIntervalP(DirectFunctionCall2(timestamp_age, Int64GetDatum(ts_in(a)), Int64GetDatum(ts_in(b))));
    }
};

TEST_F(ArithmeticTest, MonthsClampToTheMonthsEnd)
{
    EXPECT_EQ(plus("2001-01-31", iv(1, 0, 0)), "2001-02-28 00:00:00");
    EXPECT_EQ(plus("2000-01-31", iv(1, 0, 0)), "2000-02-29 00:00:00");
    EXPECT_EQ(plus("2000-03-31", iv(-1, 0, 0)), "2000-02-29 00:00:00");
    // The month step clamps to February 28, and the day step then moves on to March 1.
    EXPECT_EQ(plus("2001-01-31", iv(1, 1, 0)), "2001-03-01 00:00:00");
    // Thirteen months back from January 2001 crosses two year ends, and the day stays at 15.
    EXPECT_EQ(plus("2001-01-15", iv(-13, 0, 0)), "1999-12-15 00:00:00");
    IntervalValue one_month = iv(1, 0, 0);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(timestamp_pl_interval, Int64GetDatum(DT_NOEND), PointerGetDatum(&one_month))),
              DT_NOEND);
    // The starting date is the first one supported, so a single day back leaves the range and
    // raises 22008.
    EXPECT_EQ(error_of([] { IntervalValue d = iv(0, -1, 0);
                            DirectFunctionCall2(timestamp_pl_interval, Int64GetDatum(ts_in("4714-11-24 BC")), PointerGetDatum(&d)); })
                  .sqlstate_text(),
              "22008");
}

TEST_F(ArithmeticTest, DifferencesJustifyAndScale)
{
    auto diff = [](const char *a, const char *b) {
        return *DatumGetIntervalP(DirectFunctionCall2(timestamp_mi, Int64GetDatum(ts_in(a)), Int64GetDatum(ts_in(b))));
    };
    EXPECT_EQ(iv_out(diff("2001-01-02 00:00:00", "2001-01-01 00:00:00.5")), "23:59:59.5");
    // The difference is 25 hours, split into days of 24 hours. When the operands are swapped, both
    // parts turn negative.
    EXPECT_EQ(iv_out(diff("2001-01-02 01:00", "2001-01-01 00:00")), "1 day 01:00:00");
    EXPECT_EQ(iv_out(diff("2001-01-01 00:00", "2001-01-02 01:00")), "-1 days -01:00:00");
    EXPECT_EQ(error_of([] { DirectFunctionCall2(timestamp_mi, Int64GetDatum(DT_NOEND), Int64GetDatum(0)); }).message,
              "cannot subtract infinite timestamps");

    EXPECT_EQ(iv_out(call1(interval_justify_hours, iv(0, 0, 50 * USECS_PER_HOUR))), "2 days 02:00:00");
    EXPECT_EQ(iv_out(call1(interval_justify_days, iv(0, 35, 0))), "1 mon 5 days");
    // The month is broken into 30 days and one of those into hours, so that all fields end up with
    // the same sign.
    EXPECT_EQ(iv_out(call1(interval_justify_interval, iv(1, 0, -USECS_PER_HOUR))), "29 days 23:00:00");

    // A fraction of a month carries down into days at 30 per month, and a fraction of a day into
    // hours at 24 per day.
    EXPECT_EQ(iv_out(mul(iv(1, 0, 0), 0.5)), "15 days");
    EXPECT_EQ(iv_out(mul(iv(0, 1, 0), 0.5)), "12:00:00");
    EXPECT_EQ(iv_out(mul(iv(1, 0, 0), 1.5)), "1 mon 15 days");
    IntervalValue one = iv(0, 1, 0);
    EXPECT_EQ(error_of([&] { DirectFunctionCall2(interval_div, PointerGetDatum(&one), Float8GetDatum(0.0)); }).sqlstate_text(),
              "22012");
    // Doubling the largest 32-bit month count cannot fit the field, so an error is raised instead
    // of wrapping.
    EXPECT_EQ(error_of([&] { mul(iv(INT32_MAX, 0, 0), 2.0); }).message, "interval out of range");
}

TEST_F(ArithmeticTest, AgeBorrowsFromTheEarlierMonth)
{
    // The raw differences are 44 years, -2 months and -3 days. Borrowing June's 30 days gives 27
    // days and -3 months; borrowing a year then gives 9 months and 43 years.
    EXPECT_EQ(iv_out(age("2001-04-10", "1957-06-13")), "43 years 9 mons 27 days");
    EXPECT_EQ(iv_out(age("1957-06-13", "2001-04-10")), "-43 years -9 mons -27 days");
    EXPECT_EQ(iv_out(age("2001-04-10", "2001-04-10")), "00:00:00");
    EXPECT_EQ(iv_out(age("2001-06-01", "2001-05-31")), "1 day");
    // The borrowed month is February, whose length depends on the year: 1 - 28 + 28 = 1 day in
    // 2001, but 1 - 28 + 29 = 2 days in 2000.
    EXPECT_EQ(iv_out(age("2001-03-01", "2001-02-28")), "1 day");
    EXPECT_EQ(iv_out(age("2000-03-01", "2000-02-28")), "2 days");
}

TEST_F(ArithmeticTest, AgeOfAnInfinityIsOutOfRange)
{
    // Both functions are tried with each infinity in each position, eight calls in all, and every
    // one has to fail in the same way.
    TimestampMicros finite = ts_in("2001-04-10");
    for (QxFunction f : {timestamp_age, timestamptz_age})
        for (TimestampMicros inf : {DT_NOEND, DT_NOBEGIN})
            for (bool first : {true, false}) {
                CaughtError e = error_of([&] {
                    DirectFunctionCall2(f, Int64GetDatum(first ? inf : finite), Int64GetDatum(first ? finite : inf));
                });
                EXPECT_EQ(e.sqlstate_text() + " " + e.message, "22008 timestamp out of range")
                    << (f == timestamp_age) << " " << (inf == DT_NOEND) << " " << first;
            }
    // The last finite values still have an age.
    EXPECT_EQ(iv_out(age("294276-12-31 23:59:59", "294276-12-30 23:59:59")), "1 day");
}

TEST_F(ArithmeticTest, IntervalOrderingAndTheAverage)
{
    // Ordering treats a month as 30 days and a day as 24 hours, so these three compare equal
    // although their fields differ.
    IntervalValue month = iv(1, 0, 0), days = iv(0, 30, 0), hours = iv(0, 0, 720 * USECS_PER_HOUR);
    EXPECT_EQ(interval_cmp_internal(&month, &days), 0);
    EXPECT_EQ(interval_cmp_internal(&days, &hours), 0);
    IntervalValue more = iv(1, 1, 0);
    EXPECT_EQ(interval_cmp_internal(&more, &month), 1);
    // keys that would wrap in 64 bits still order correctly
    IntervalValue huge = iv(INT32_MAX, INT32_MAX, INT64_MAX), small = iv(INT32_MIN, 0, 0);
    // In microseconds the larger value is about 5.6e21 from its months alone, far beyond the
    // 9.2e18 that a signed 64-bit integer holds.
    EXPECT_EQ(interval_cmp_internal(&huge, &small), 1);

    IntervalValue zero = iv(0, 0, 0);
    // The aggregate's state is an array of two intervals, both zero before the first row.
    Datum elems[2] = {PointerGetDatum(&zero), PointerGetDatum(&zero)};
    Datum state = PointerGetDatum(construct_array(elems, 2, INTERVALOID, sizeof(IntervalValue), false, 'd'));
    IntervalValue d1 = iv(0, 1, 0), d2 = iv(0, 2, 0);
    // Each call returns the state for the next one, so the result has to be fed back in.
    state = DirectFunctionCall2(interval_accum, state, PointerGetDatum(&d1));
    state = DirectFunctionCall2(interval_accum, state, PointerGetDatum(&d2));
    // Three days over two rows is 1.5 days, and the half day carries down into 12 hours.
    EXPECT_EQ(iv_out(*DatumGetIntervalP(DirectFunctionCall1(interval_avg, state))), "1 day 12:00:00");
}
