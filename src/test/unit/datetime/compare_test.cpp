// The comparison families, precision rounding at the half-unit edges, and
// the time-zone parameter's INTERVAL form.
#include "dt_fixture.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

using namespace dttest;

// Drives the SQL-callable comparison, rounding and time-zone functions directly and checks the
// values they give back. The ordering test fills a Family of function pointers for each pair of
// types and hands it to check_family, which calls every operator on one value against a lower, an
// equal and a higher one. Values travel as Datums, and the by-reference types pass the address of
// a local that has to live until the calls return. The cross-type comparisons and the INTERVAL
// tests depend on the session zone, which the base fixture sets to UTC before each test and sets
// again afterwards.
class CompareTest : public DateTimeTest {};

namespace {

// Members are filled by position, so the initialisers must keep the order eq, ne, lt, le, gt, ge,
// cmp; a swapped pair would still compile because the types are equal. A family without a
// three-way function can leave cmp out, which makes it null.
struct Family {
    const char *name;
    QxFunction eq, ne, lt, le, gt, ge;
    QxFunction cmp;
};

// Checks the six operators and the three-way comparison of x with a value
// below it, one equal to it and one above it.
void check_family(const Family &f, Datum x, Datum below, Datum same, Datum above)
{
    // order is the expected result for x against y, not y against x: the value below x carries 1
    // because x is greater.
    struct Pair {
        Datum y;
        int order;
    } pairs[] = {{below, 1}, {same, 0}, {above, -1}};
    for (const auto &p : pairs) {
        auto call = [&](QxFunction fn) { return DatumGetBool(DirectFunctionCall2(fn, x, p.y)); };
        EXPECT_EQ(call(f.eq), p.order == 0) << f.name << " eq " << p.order;
        EXPECT_EQ(call(f.ne), p.order != 0) << f.name << " ne " << p.order;
        EXPECT_EQ(call(f.lt), p.order < 0) << f.name << " lt " << p.order;
        EXPECT_EQ(call(f.le), p.order <= 0) << f.name << " le " << p.order;
        EXPECT_EQ(call(f.gt), p.order > 0) << f.name << " gt " << p.order;
        EXPECT_EQ(call(f.ge), p.order >= 0) << f.name << " ge " << p.order;
        // The result is compared with exactly 1, 0 or -1, so a three-way function that returned
        // some other positive or negative number would fail here.
        if (f.cmp != nullptr) {
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(f.cmp, x, p.y)), p.order) << f.name;
        }
    }
}

// The same for one type: a < b < c.
void check_family(const Family &f, Datum a, Datum b, Datum c)
{
    // The middle value serves as both x and its equal, so the equality case compares a value with
    // itself. For by-reference types both Datums then hold the same pointer.
    check_family(f, b, a, b, c);
}

} // namespace

TEST_F(CompareTest, EveryFamilyOrdersItsValues)
{
    auto D = [](const char *s) { return Int32GetDatum(date_in_text(s)); };
    auto T = [](const char *s) { return Int64GetDatum(ts_in(s)); };
    auto TZ = [](const char *s) { return Int64GetDatum(tstz_in(s)); };
    Family date{"date", date_eq, date_ne, date_lt, date_le, date_gt, date_ge, date_cmp};
    check_family(date, D("2001-02-02"), D("2001-02-03"), D("2001-02-04"));
    Family time{"time", time_eq, time_ne, time_lt, time_le, time_gt, time_ge, time_cmp};
    check_family(time, Int64GetDatum(time_in_text("04:04")), Int64GetDatum(time_in_text("04:05")),
                 Int64GetDatum(time_in_text("04:06")));
    // 10:00+02 sorts before 09:00+01 (earlier instant); at one instant the zone further west is greater
    TimeTzADT t1 = timetz_in_text("10:00+02"), t2 = timetz_in_text("09:00+01"), t3 = timetz_in_text("08:00+00");
    // All three values name the instant 08:00 UTC, so only the zone can separate them. Counted in
    // seconds west they are -7200, -3600 and 0, which gives the order t1 < t2 < t3.
    Family timetz{"timetz", timetz_eq, timetz_ne, timetz_lt, timetz_le, timetz_gt, timetz_ge, timetz_cmp};
    check_family(timetz, PointerGetDatum(&t1), PointerGetDatum(&t2), PointerGetDatum(&t3));
    Family ts{"timestamp", timestamp_eq, timestamp_ne, timestamp_lt, timestamp_le, timestamp_gt, timestamp_ge, timestamp_cmp};
    // The infinities take part as ordinary operands and must fall on either side of a finite
    // timestamp.
    check_family(ts, Int64GetDatum(DT_NOBEGIN), T("2001-02-03"), Int64GetDatum(DT_NOEND));
    // Intervals compare by total length, with a day as 24 hours and a month as 30 days: 29 days is
    // 696 hours, the middle value is 720 hours, and one month plus a microsecond is just above 720
    // hours.
    IntervalValue i1 = iv(0, 29, 0), i2 = iv(0, 0, 720 * USECS_PER_HOUR), i3 = iv(1, 0, 1);
    Family interval{"interval", interval_eq, interval_ne, interval_lt, interval_le, interval_gt, interval_ge, interval_cmp};
    check_family(interval, PointerGetDatum(&i1), PointerGetDatum(&i2), PointerGetDatum(&i3));
    Family abstime{"abstime", abstimeeq, abstimene, abstimelt, abstimele, abstimegt, abstimege, btabstimecmp};
    // The invalid marker sorts after positive infinity, so it is the highest value here; reltime
    // below also puts its invalid marker last.
    check_family(abstime, Int32GetDatum(ABSTIME_NEG_INFINITY), Int32GetDatum(ABSTIME_POS_INFINITY),
                 Int32GetDatum(ABSTIME_INVALID));
    Family reltime{"reltime", reltimeeq, reltimene, reltimelt, reltimele, reltimegt, reltimege, btreltimecmp};
    check_family(reltime, Int32GetDatum(-5), Int32GetDatum(7), Int32GetDatum(RELTIME_INVALID));

    // From here on the zone matters: comparing a date or a plain timestamp with a timestamptz
    // reads the former as local time. In New York on this winter date midnight is 05:00 UTC, so
    // the neighbours are 04:59:59+00 and 05:00:01+00. The timestamptz literals carry their own
    // offsets and do not depend on this setting.
    set_zone("America/New_York");
    Datum d = D("2001-02-03");
    Family date_ts{"date_timestamp", date_eq_timestamp, date_ne_timestamp, date_lt_timestamp, date_le_timestamp,
                   date_gt_timestamp, date_ge_timestamp, date_cmp_timestamp};
    check_family(date_ts, d, T("2001-02-02 23:59:59"), T("2001-02-03"), T("2001-02-03 00:00:01"));
    Family date_tstz{"date_timestamptz", date_eq_timestamptz, date_ne_timestamptz, date_lt_timestamptz,
                     date_le_timestamptz, date_gt_timestamptz, date_ge_timestamptz, date_cmp_timestamptz};
    check_family(date_tstz, d, TZ("2001-02-03 04:59:59+00"), TZ("2001-02-03 05:00:00+00"), TZ("2001-02-03 05:00:01+00"));
    Family ts_date{"timestamp_date", timestamp_eq_date, timestamp_ne_date, timestamp_lt_date, timestamp_le_date,
                   timestamp_gt_date, timestamp_ge_date, timestamp_cmp_date};
    check_family(ts_date, T("2001-02-03"), D("2001-02-02"), D("2001-02-03"), D("2001-02-04"));
    Family tstz_date{"timestamptz_date", timestamptz_eq_date, timestamptz_ne_date, timestamptz_lt_date,
                     timestamptz_le_date, timestamptz_gt_date, timestamptz_ge_date, timestamptz_cmp_date};
    check_family(tstz_date, TZ("2001-02-03 00:00-05"), D("2001-02-02"), D("2001-02-03"), D("2001-02-04"));
    Family ts_tstz{"timestamp_timestamptz", timestamp_eq_timestamptz, timestamp_ne_timestamptz, timestamp_lt_timestamptz,
                   timestamp_le_timestamptz, timestamp_gt_timestamptz, timestamp_ge_timestamptz, timestamp_cmp_timestamptz};
    check_family(ts_tstz, T("2001-02-03 00:00"), TZ("2001-02-03 04:59:59+00"), TZ("2001-02-03 05:00+00"),
                 TZ("2001-02-03 05:00:01+00"));
    Family tstz_ts{"timestamptz_timestamp", timestamptz_eq_timestamp, timestamptz_ne_timestamp, timestamptz_lt_timestamp,
                   timestamptz_le_timestamp, timestamptz_gt_timestamp, timestamptz_ge_timestamp, timestamptz_cmp_timestamp};
    check_family(tstz_ts, TZ("2001-02-03 05:00+00"), T("2001-02-02 23:59:59"), T("2001-02-03 00:00"),
                 T("2001-02-03 00:00:01"));
}

TEST_F(CompareTest, SmallerLargerAndTheirTies)
{
    // One month and 30 days compare equal but are separate objects, so the returned pointer shows
    // which argument won the tie.
    IntervalValue month = iv(1, 0, 0), days = iv(0, 30, 0);
    // equal intervals: the second argument comes back
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall2(interval_smaller, PointerGetDatum(&month), PointerGetDatum(&days))),
              reinterpret_cast<Pointer>(&days));
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall2(interval_larger, PointerGetDatum(&month), PointerGetDatum(&days))),
              reinterpret_cast<Pointer>(&days));
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(timestamp_smaller, Int64GetDatum(5), Int64GetDatum(7))), 5);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(timestamp_larger, Int64GetDatum(5), Int64GetDatum(7))), 7);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(date_smaller, Int32GetDatum(5), Int32GetDatum(7))), 5);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(date_larger, Int32GetDatum(5), Int32GetDatum(7))), 7);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(time_smaller, Int64GetDatum(5), Int64GetDatum(7))), 5);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(time_larger, Int64GetDatum(5), Int64GetDatum(7))), 7);
}

TEST_F(CompareTest, RoundingAtTheHalfUnitForEveryPrecision)
{
    // Entry p is the number of microseconds in one unit of the last digit kept at precision p. The
    // loop stops at 5 because at precision 6 the unit is a single microsecond and has no half.
    static const int64 scales[] = {1000000, 100000, 10000, 1000, 100, 10, 1};
    for (int p = 0; p <= 5; p++) {
        int64 half = scales[p] / 2;
        int64 base = 3 * USECS_PER_SEC;
        // For p = 3 the unit is 1000 and half is 500: 3000499 goes down to 3000000, while 3000500
        // goes up to 3001000.
        TimeADT below = base + half - 1, at = base + half;
        AdjustTimeForTypmod(&below, p);
        AdjustTimeForTypmod(&at, p);
        EXPECT_EQ(below, base) << p;
        EXPECT_EQ(at, base + scales[p]) << p;
        // Negative values mirror the positive ones, so a half rounds away from zero: at p = 3,
        // -3000500 becomes -3001000 and not -3000000.
        TimestampMicros tb = -(base + half - 1), ta = -(base + half);
        AdjustTimestampForTypmod(&tb, p);
        AdjustTimestampForTypmod(&ta, p);
        EXPECT_EQ(tb, -base) << p;
        EXPECT_EQ(ta, -(base + scales[p])) << p;
        IntervalValue vb = iv(0, 0, base + half - 1), va = iv(0, 0, base + half);
        // An interval's type modifier carries the precision in its low 16 bits below another
        // 16-bit part, so p cannot be passed alone as it is for time and timestamp.
        AdjustIntervalForTypmod(&vb, (0x7FFF << 16) | p);
        AdjustIntervalForTypmod(&va, (0x7FFF << 16) | p);
        EXPECT_EQ(vb.time, base) << p;
        EXPECT_EQ(va.time, base + scales[p]) << p;
    }
    TimestampMicros t = ts_in("2000-01-01 12:00:00.1235");
    AdjustTimestampForTypmod(&t, 3);
    EXPECT_EQ(ts_out(t), "2000-01-01 12:00:00.124");
    // Infinity must come through unchanged even at the coarsest precision; rounding it like a
    // number would turn it into something other than the marker.
    TimestampMicros inf = DT_NOEND;
    AdjustTimestampForTypmod(&inf, 0);
    EXPECT_EQ(inf, DT_NOEND);
    EXPECT_EQ(error_of([] { TimestampMicros x = 0; AdjustTimestampForTypmod(&x, 7); }).message,
              "timestamp(7) precision must be between 0 and 6");
}

namespace {

struct TimeZoneCheck {
    bool ok;
    std::string value;
    std::string detail;
};

// Plays the part of the settings machinery: runs the check hook, then the assign hook only if the
// check accepted the value. The string is a strdup copy because the hook may replace it through
// the pointer, as when "INTERVAL '+02:00'" comes back as "2.00000".
TimeZoneCheck check_tz(const char *value)
{
    char *newval = strdup(value);
    void *extra = nullptr;
    // The detail text is a global, so without this reset a check that sets none would report the
    // text of an earlier failure.
    GUC_check_errdetail_string = nullptr;
    TimeZoneCheck r;
    r.ok = check_timezone(&newval, &extra, GUC_SOURCE_SESSION);
    r.value = newval;
    r.detail = GUC_check_errdetail_string ? GUC_check_errdetail_string : "";
    if (r.ok)
        assign_timezone(newval, extra);
    free(newval);
    free(extra);
    return r;
}

} // namespace

TEST_F(CompareTest, TimeZoneParameterIntervalForm)
{
    TimeZoneCheck r = check_tz("INTERVAL '+02:00'");
    ASSERT_TRUE(r.ok);
    // The accepted value is rewritten as a number of hours east, while CTimeZone holds seconds
    // west, hence "2.00000" beside -7200.
    EXPECT_EQ(r.value, "2.00000");
    EXPECT_TRUE(HasCTZSet);
    EXPECT_EQ(CTimeZone, -7200);
    EXPECT_STREQ(show_timezone(), "02:00:00");
    // The keyword matches in either case and with extra spaces. The fraction is cut off, not
    // rounded: 5 * 3600 + 30 * 60 + 15 = 19815.
    r = check_tz("interval  '-05:30:15.9'");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(CTimeZone, 19815);
    EXPECT_STREQ(show_timezone(), "-05:30:15");

    r = check_tz("INTERVAL '1 month'");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.detail, "Cannot specify months in time zone interval.");
    r = check_tz("INTERVAL '1 day'");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.detail, "Cannot specify days in time zone interval.");
    EXPECT_FALSE(check_tz("INTERVAL '02:00' x").ok);
    EXPECT_FALSE(check_tz("INTERVAL 02:00").ok);
    // Text that is no interval at all raises an error from the interval input function instead of
    // making the check return false, so it needs error_of.
    EXPECT_EQ(error_of([] { check_tz("INTERVAL 'bogus'"); }).message, "invalid input syntax for type interval: \"bogus\"");
}

// The planner's estimate of a date as microseconds: the infinities map to the
// ends of the double range, every other date to its exact microsecond count.
TEST_F(CompareTest, DateAsAnEstimateWithoutOverflow)
{
    EXPECT_EQ(date2timestamp_no_overflow(DATEVAL_NOBEGIN), -DBL_MAX);
    EXPECT_EQ(date2timestamp_no_overflow(DATEVAL_NOEND), DBL_MAX);
    EXPECT_EQ(date2timestamp_no_overflow(0), 0.0);
    EXPECT_EQ(date2timestamp_no_overflow(-1), -8.64e10);
    // Beyond roughly 106 million days the microsecond count no longer fits in int64, so the
    // expected value is formed in double as well.
    EXPECT_EQ(date2timestamp_no_overflow(DATEVAL_NOEND - 1), static_cast<double>(DATEVAL_NOEND - 1) * 8.64e10);
}
