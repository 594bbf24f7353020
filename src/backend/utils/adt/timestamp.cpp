/*
 * The timestamp, timestamp with time zone and interval types: conversions
 * to and from calendar fields, text input and output, type modifiers,
 * arithmetic, truncation and field extraction, time zones and comparison.
 */
#include "corvex.h"

#include "access/xact.h"
#include "fmgr.h"
#include "funcapi.h"
#include "libzq/zqformat.h"
#include "nodes/execnodes.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "utils/array.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/sortsupport.h"
#include "utils/timestamp.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

// Returned unchanged by qx_qxmaster_start_time and qx_conf_load_time. Zero is an ordinary value on
// this scale, so until a time is stored those functions report 2000-01-01 00:00:00 UTC rather than
// NULL.
TimestampMicros QxStartTime = 0;
TimestampMicros QxReloadTime = 0;

namespace {

// Seconds between 1970-01-01, where the system clock and the zone library start counting, and
// 2000-01-01 UTC, where TimestampMicros starts: 10957 days of 86400 seconds. Every exchange with
// either of them has to shift by this amount.
constexpr int64 EPOCH_OFFSET_SECS = INT64CONST(946684800);
constexpr int64 EPOCH_OFFSET_USECS = INT64CONST(946684800000000);
// The encoders are given only a pointer and no length, so a buffer of this size has to hold the
// longest text they can write. interval_out takes twice as much.
constexpr int OUTBUF = 128;

// Indexed by the number of fractional digits kept. The scale is the size of the last kept digit in
// microseconds and the offset is half of it; precision 2 gives 10000 and 5000. Precision 6 gives 1
// and 0, which changes nothing.
const int64 TimestampScales[MAX_TIMESTAMP_PRECISION + 1] = {1000000, 100000, 10000, 1000, 100, 10, 1};
const int64 TimestampOffsets[MAX_TIMESTAMP_PRECISION + 1] = {500000, 50000, 5000, 500, 50, 5, 0};

// The default argument is evaluated at the call site, so the error names the calling function.
// Shared helpers take a routine parameter of their own and pass it on, which makes the error name
// the SQL-level function instead of the helper.
[[noreturn]] void timestamp_out_of_range(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range")));
    qx_unreachable();
}

[[noreturn]] void interval_out_of_range(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("interval out of range")));
    qx_unreachable();
}

// The memory comes from the current memory context and its fields are not set here. A caller has
// to write month, day and time before handing the value out.
IntervalValue *new_interval()
{
    return palloc_object<IntervalValue>();
}

// Converts a computed double to int32 or raises "interval out of range". Callers pass values
// already truncated to whole numbers.
int32 checked_int32(double v, const char *routine = __builtin_FUNCTION())
{
    // Written as a negated range test because NaN fails both comparisons. A NaN factor in interval
    // multiplication therefore ends in the error instead of reaching the cast, whose result would
    // be undefined.
    if (!(v >= INT32_MIN && v <= INT32_MAX))
        interval_out_of_range(routine);
    return static_cast<int32>(v);
}

int64 checked_int64(double v, const char *routine = __builtin_FUNCTION())
{
    /* 2^63 itself is not representable: compare against the double just below it. */
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        interval_out_of_range(routine);
    return static_cast<int64>(v);
}

} // namespace

/* ---- representation and conversions ---- */

void dt2time(int64 jd, int *hour, int *min, int *sec, int32 *fsec)
{
    // Peels off hours, minutes and seconds by division, leaving the microseconds in fsec:
    // 3723000004 gives 1, 2, 3 and 4. The hour is not reduced modulo 24, so the argument should
    // already be a time within one day if a clock time is wanted.
    int64 time = jd;
    *hour = static_cast<int>(time / USECS_PER_HOUR);
    time -= static_cast<int64>(*hour) * USECS_PER_HOUR;
    *min = static_cast<int>(time / USECS_PER_MINUTE);
    time -= static_cast<int64>(*min) * USECS_PER_MINUTE;
    *sec = static_cast<int>(time / USECS_PER_SEC);
    *fsec = static_cast<int32>(time - static_cast<int64>(*sec) * USECS_PER_SEC);
}

int64 time2t(int hour, int min, int sec, int32 fsec)
{
    /* In 64 bits: a labelled hour field of the input is not bounded before this. */
    return ((static_cast<int64>(hour) * MINS_PER_HOUR + min) * SECS_PER_MINUTE + sec) * USECS_PER_SEC + fsec;
}

// The zone is in seconds west of UTC, hence the subtraction: with tz 18000 (five hours west) 17:00
// UTC becomes 12:00 local. The same sign convention holds for the tz values used by timestamp2tm
// and tm2timestamp.
TimestampMicros dt2local(TimestampMicros dt, int tz)
{
    return dt - static_cast<int64>(tz) * USECS_PER_SEC;
}

// The zone library counts years from 1900 and months from 0, while the rest of this code uses the
// full year and months 1 to 12: 124 and 0 become 2024 and 1. Calendar helpers such as date2j and
// day_tab lookups depend on this shift.
void tm_from_zone_library(const BrokenDownTime *tx, BrokenDownTime *tm)
{
    tm->tm_year = tx->tm_year + 1900;
    tm->tm_mon = tx->tm_mon + 1;
    tm->tm_mday = tx->tm_mday;
    tm->tm_hour = tx->tm_hour;
    tm->tm_min = tx->tm_min;
    tm->tm_sec = tx->tm_sec;
    tm->tm_isdst = tx->tm_isdst;
    tm->tm_gmtoff = tx->tm_gmtoff;
    tm->tm_zone = tx->tm_zone;
}

// Splits a timestamp into calendar fields and returns 0, or -1 when it has none. A null tzp means
// no zone is applied; otherwise the fields are local to attimezone, or to the session zone when
// that is null, and *tzp gets the offset in seconds west. Infinite values have to be handled by
// the caller beforehand, since they are not recognised here.
int timestamp2tm(TimestampMicros dt, int *tzp, BrokenDownTime *tm, int32 *fsec, const char **tzn,
                 const qx_tz *attimezone)
{
    // Kept because dt may be shifted to local time just below, while the zone library lookup needs
    // the unshifted UTC instant.
    TimestampMicros input = dt;
    /* A fixed-offset session zone is plain arithmetic. */
    if (attimezone == nullptr && HasCTZSet && tzp != nullptr) {
        // Near the low end of the range, moving to local time can leave 64 bits, and such a value
        // is reported as having no fields.
        if (__builtin_sub_overflow(dt, static_cast<int64>(CTimeZone) * USECS_PER_SEC, &dt))
            return -1;
    }
    int64 time = dt;
    int64 date = time / USECS_PER_DAY;
    time -= date * USECS_PER_DAY;
    // Division truncates toward zero, but a day has to start at midnight also before 2000. For dt
    // = -1 the division gives date 0 and time -1; this step turns them into date -1 and
    // 86399999999, that is 1999-12-31 23:59:59.999999.
    if (time < 0) {
        time += USECS_PER_DAY;
        date -= 1;
    }
    // From here the date is a Julian day number. j2date takes an int, so the range is tested in 64
    // bits before the cast; days before Julian day 0 are refused as well.
    date += PARSE_EPOCH_JDATE;
    if (date < 0 || date > INT_MAX)
        return -1;
    j2date(static_cast<int>(date), &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
    // For a zone lookup these fields are overwritten below, but fsec is kept: the library works in
    // whole seconds and returns no fraction.
    dt2time(time, &tm->tm_hour, &tm->tm_min, &tm->tm_sec, fsec);

    if (tzp == nullptr) {
        // No zone was asked for, so daylight saving is marked as unknown (-1) rather than off.
        tm->tm_isdst = -1;
        tm->tm_gmtoff = 0;
        tm->tm_zone = nullptr;
        if (tzn != nullptr)
            *tzn = nullptr;
        return 0;
    }

    if (attimezone != nullptr || !HasCTZSet) {
        // Taking the fraction off first makes the division exact, so it cannot round a time before
        // 2000 up to the next second. For input -1 fsec is 999999, the difference is -1000000 and
        // the quotient is -1, the second that contains the instant.
        EpochSeconds dt2 = (input - *fsec) / USECS_PER_SEC + EPOCH_OFFSET_SECS;
        const BrokenDownTime *tx = qx_localtime(&dt2, attimezone != nullptr ? attimezone : session_timezone);
        if (tx == nullptr)
            return -1;
        // Replaces the UTC fields computed above with local ones. The library reports its offset
        // east of UTC, so the sign is turned for *tzp.
        tm_from_zone_library(tx, tm);
        *tzp = static_cast<int>(-tm->tm_gmtoff);
        if (tzn != nullptr)
            *tzn = tm->tm_zone;
    } else {
        *tzp = CTimeZone;
        tm->tm_isdst = 0;
        tm->tm_gmtoff = CTimeZone;
        tm->tm_zone = nullptr;
        if (tzn != nullptr)
            *tzn = nullptr;
    }
    return 0;
}

// The inverse of timestamp2tm: returns 0 and the timestamp, or -1 if the date or the sum is out of
// range. With a tzp the fields are read as local time that many seconds west of UTC; with a null
// tzp they are stored as they stand.
int tm2timestamp(const BrokenDownTime *tm, int32 fsec, const int *tzp, TimestampMicros *result)
{
    *result = 0;
    // date2j must only see dates that have a Julian day number, so this test comes before it.
    if (!IS_VALID_JULIAN(tm->tm_year, tm->tm_mon, tm->tm_mday))
        return -1;
    // Days relative to 2000-01-01, negative before it. For 1999-12-31 this is -1, and the time of
    // day is then added forward from that midnight.
    int64 date = date2j(tm->tm_year, tm->tm_mon, tm->tm_mday) - PARSE_EPOCH_JDATE;
    int64 time = time2t(tm->tm_hour, tm->tm_min, tm->tm_sec, fsec);
    int64 r;
    if (__builtin_mul_overflow(date, USECS_PER_DAY, &r) || __builtin_add_overflow(r, time, &r))
        return -1;
    /* The sum must keep the day's sign (1999-12-31 24:00:00 does not). */
    if ((r < 0 && date >= 0) || (r >= 0 && date < 0))
        return -1;
    // Local time plus seconds west is UTC: 12:00 with an offset of 18000 becomes 17:00. This has
    // its own overflow test, as a local time that fits may not fit once shifted.
    if (tzp != nullptr && __builtin_add_overflow(r, static_cast<int64>(*tzp) * USECS_PER_SEC, &r))
        return -1;
    *result = r;
    return 0;
}

// Splits months into years and months, and the time into hours down to microseconds. Days are
// copied, because neither a month nor a day has a fixed length. Truncating division gives all
// parts of one field the same sign: -90 minutes becomes -1 hour and -30 minutes, and 14 months
// become 1 year 2 months.
int interval2tm(const IntervalValue &span, BrokenDownTime *tm, int32 *fsec)
{
    tm->tm_year = span.month / MONTHS_PER_YEAR;
    tm->tm_mon = span.month % MONTHS_PER_YEAR;
    tm->tm_mday = span.day;
    int64 time = span.time;
    int64 tfrac = time / USECS_PER_HOUR;
    time -= tfrac * USECS_PER_HOUR;
    tm->tm_hour = static_cast<int>(tfrac);
    tfrac = time / USECS_PER_MINUTE;
    time -= tfrac * USECS_PER_MINUTE;
    tm->tm_min = static_cast<int>(tfrac);
    tfrac = time / USECS_PER_SEC;
    *fsec = static_cast<int32>(time - tfrac * USECS_PER_SEC);
    tm->tm_sec = static_cast<int>(tfrac);
    return 0;
}

// The inverse of interval2tm. The parts may have mixed signs and exceed their usual limits, as
// they are simply summed: 1 year and -2 months give 10 months. On -1 the span is left untouched.
int tm2interval(const BrokenDownTime *tm, int32 fsec, IntervalValue *span)
{
    /* Field sums outside the value's fields are refused rather than wrapped. */
    int64 month = static_cast<int64>(tm->tm_year) * MONTHS_PER_YEAR + tm->tm_mon;
    if (month < INT32_MIN || month > INT32_MAX)
        return -1;
    int64 time = ((static_cast<int64>(tm->tm_hour) * MINS_PER_HOUR + tm->tm_min) * SECS_PER_MINUTE +
                  tm->tm_sec);
    // The seconds are scaled to microseconds in place, so from here time is in the unit of the
    // interval. Both the scaling and the addition of the fraction can leave 64 bits.
    if (__builtin_mul_overflow(time, USECS_PER_SEC, &time) || __builtin_add_overflow(time, fsec, &time))
        return -1;
    span->month = static_cast<int32>(month);
    // Days are neither folded into months nor into time. The three fields stay independent until
    // one of the justify functions or a comparison relates them.
    span->day = tm->tm_mday;
    span->time = time;
    return 0;
}

// The calendar fields of the Unix epoch in UTC, taken from the zone library and shifted to the
// full year and 1-based month used here.
void GetEpochTime(BrokenDownTime *tm)
{
    EpochSeconds epoch = 0;
    const BrokenDownTime *t0 = qx_gmtime(&epoch);
    *tm = *t0;
    tm->tm_year += 1900;
    tm->tm_mon += 1;
}

TimestampMicros SetEpochTimestamp()
{
    // The Unix epoch lies before the zero point of the timestamp scale, hence the negative sign.
    return -EPOCH_OFFSET_USECS;
}

TimestampMicros GetCurrentTimestamp()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Nanoseconds are cut, not rounded, to microseconds, and the count from 1970 is moved to the
    // 2000 scale.
    return static_cast<int64>(ts.tv_sec) * USECS_PER_SEC + ts.tv_nsec / 1000 - EPOCH_OFFSET_USECS;
}

// The elapsed time as whole seconds plus the remaining microseconds: 2500000 microseconds give 2
// and 500000. If the stop time is not later than the start, both results are zero, so a caller
// never gets a negative wait.
void TimestampDifference(TimestampMicros start_time, TimestampMicros stop_time, long *secs, int *microsecs)
{
    TimestampMicros diff = stop_time - start_time;
    if (diff <= 0) {
        *secs = 0;
        *microsecs = 0;
    } else {
        *secs = static_cast<long>(diff / USECS_PER_SEC);
        *microsecs = static_cast<int>(diff % USECS_PER_SEC);
    }
}

bool TimestampDifferenceExceeds(TimestampMicros start_time, TimestampMicros stop_time, int msec)
{
    // The bound is inclusive: exactly msec milliseconds already counts as exceeded. Widening
    // before the multiplication keeps large millisecond values from wrapping in int.
    return stop_time - start_time >= static_cast<int64>(msec) * 1000;
}

TimestampMicros time_t_to_timestamptz(int64 tm)
{
    return tm * USECS_PER_SEC - EPOCH_OFFSET_USECS;
}

int64 timestamptz_to_time_t(TimestampMicros t)
{
    return t / USECS_PER_SEC + EPOCH_OFFSET_SECS;
}

// Formats in ISO style whatever the DateStyle setting and in the session zone, and gives a fixed
// text instead of an error for a value that cannot be split. That suits messages, where a second
// error would be unwelcome.
const char *timestamptz_to_str(TimestampMicros t)
{
    // One buffer is shared by all calls, so the next call overwrites the text. Two timestamps for
    // a single message need the first result to be copied.
    static char buf[OUTBUF];
    if (TIMESTAMP_NOT_FINITE(t)) {
        EncodeSpecialTimestamp(t, buf);
        return buf;
    }
    BrokenDownTime tm{};
    int32 fsec;
    int tz;
    const char *tzn;
    if (timestamp2tm(t, &tz, &tm, &fsec, &tzn, nullptr) == 0)
        EncodeDateTime(&tm, fsec, true, tz, tzn, USE_ISO_DATES, buf);
    else
        snprintf(buf, sizeof(buf), "(timestamp out of range)");
    return buf;
}

Datum timestamp_finite(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(!TIMESTAMP_NOT_FINITE(QX_GETARG_INT64(0)));
}

// Intervals have no infinite values in this code, so the answer does not depend on the argument,
// which is not even read.
Datum interval_finite(FunctionCallFrame *)
{
    QX_RETURN_BOOL(true);
}

/* ---- text input and output, type modifiers ---- */

void EncodeSpecialTimestamp(TimestampMicros dt, char *str)
{
    if (TIMESTAMP_IS_NOBEGIN(dt))
        strcpy(str, "-infinity");
    else if (TIMESTAMP_IS_NOEND(dt))
        strcpy(str, "infinity");
    else
        elog(ERROR, "invalid argument for EncodeSpecialTimestamp");
}

void AdjustTimestampForTypmod(TimestampMicros *time, int32 typmod)
{
    // Infinite values must not be rounded, as that would turn them into ordinary timestamps. A
    // modifier of -1 means none was given, and the maximum precision already keeps every
    // microsecond.
    if (TIMESTAMP_NOT_FINITE(*time) || typmod == -1 || typmod == MAX_TIMESTAMP_PRECISION)
        return;
    if (typmod < 0 || typmod > MAX_TIMESTAMP_PRECISION)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("timestamp(%d) precision must be between %d and %d", typmod, 0,
                               MAX_TIMESTAMP_PRECISION)));
    // Rounds half away from zero by adding half a unit and truncating. With typmod 2, 1235000 plus
    // 5000 is 1240000, which stays 1240000, while 1234567 becomes 1239567 and then 1230000.
    // Negative values subtract the half unit, because integer division truncates toward zero.
    int64 scale = TimestampScales[typmod];
    int64 offset = TimestampOffsets[typmod];
    int64 v;
    /* Values within half a unit of the ends cannot be rounded outward. */
    if (*time >= 0) {
        if (__builtin_add_overflow(*time, offset, &v))
            timestamp_out_of_range();
    } else if (__builtin_sub_overflow(*time, offset, &v)) {
        timestamp_out_of_range();
    }
    *time = (v / scale) * scale;
}

int32 anytimestamp_typmod_check(bool istz, int32 typmod)
{
    return AnyTimePrecisionCheck("TIMESTAMP", istz, typmod, MAX_TIMESTAMP_PRECISION);
}

ANYTIME_TYPMOD_FUNCS(timestamp, "TIMESTAMP", MAX_TIMESTAMP_PRECISION)

namespace {

// Shared input path of both timestamp types. DecodeDateTimeText classifies the text in dtype: an
// ordinary date and time goes through tm2timestamp, the special words map to fixed values, and the
// result is then rounded to the column's precision.
TimestampMicros timestamp_in_common(const char *str, int32 typmod, bool withzone,
                                    const char *routine = __builtin_FUNCTION())
{
    int dtype;
    int tz;
    int32 fsec;
    BrokenDownTime tt{};
    TimestampMicros result = 0;
    const char *tname = withzone ? "timestamp with time zone" : "timestamp";
    DecodeDateTimeText(str, MAXDATELEN + MAXDATEFIELDS, false, tname, &dtype, &tt, &fsec, &tz);

    switch (dtype) {
    case DV_DATE:
        // The decoded offset is applied only for the type with time zone. For a plain timestamp
        // the null pointer means that an offset in the text has no influence on the stored value.
        if (tm2timestamp(&tt, fsec, withzone ? &tz : nullptr, &result) != 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range: \"%s\"", str)));
        break;
    case DV_EPOCH:
        result = SetEpochTimestamp();
        break;
    case DV_LATE:
        TIMESTAMP_NOEND(result);
        break;
    case DV_EARLY:
        TIMESTAMP_NOBEGIN(result);
        break;
    case DV_INVALID:
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("date/time value \"%s\" is no longer supported", str)));
        break;
    default:
        elog_as(routine, ERROR, "unexpected dtype %d while parsing %s \"%s\"", dtype,
                withzone ? "timestamptz" : "timestamp", str);
    }
    // Runs for the special values too; infinities pass through it unchanged.
    AdjustTimestampForTypmod(&result, typmod);
    return result;
}

} // namespace

Datum timestamp_in(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_in_common(QX_GETARG_CSTRING(0), QX_GETARG_INT32(2), false));
}

Datum timestamptz_in(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_in_common(QX_GETARG_CSTRING(0), QX_GETARG_INT32(2), true));
}

Datum timestamp_out(QX_FUNCTION_ARGS)
{
    TimestampMicros timestamp = QX_GETARG_INT64(0);
    char buf[OUTBUF];
    if (TIMESTAMP_NOT_FINITE(timestamp)) {
        EncodeSpecialTimestamp(timestamp, buf);
    } else {
        BrokenDownTime tt{};
        int32 fsec;
        // Without a zone pointer the stored value is printed exactly as it was entered, whatever
        // the session zone is.
        if (timestamp2tm(timestamp, nullptr, &tt, &fsec, nullptr, nullptr) != 0)
            timestamp_out_of_range();
        EncodeDateTime(&tt, fsec, false, 0, nullptr, DateStyle, buf);
    }
    QX_RETURN_CSTRING(pstrdup(buf));
}

Datum timestamptz_out(QX_FUNCTION_ARGS)
{
    TimestampMicros dt = QX_GETARG_INT64(0);
    char buf[OUTBUF];
    if (TIMESTAMP_NOT_FINITE(dt)) {
        EncodeSpecialTimestamp(dt, buf);
    } else {
        BrokenDownTime tt{};
        int32 fsec;
        int tz;
        const char *tzn;
        // The fields come out local to the session zone together with the offset and zone name, so
        // the same stored value prints differently when that zone changes.
        if (timestamp2tm(dt, &tz, &tt, &fsec, &tzn, nullptr) != 0)
            timestamp_out_of_range();
        EncodeDateTime(&tt, fsec, true, tz, tzn, DateStyle, buf);
    }
    QX_RETURN_CSTRING(pstrdup(buf));
}

namespace {

/* A received timestamp must split (with a zone, in the session zone). */
TimestampMicros timestamp_from_message(FunctionCallFrame *fcinfo, bool withzone,
                                       const char *routine = __builtin_FUNCTION())
{
    TimestampMicros t = zq_getmsgint64(reinterpret_cast<StringInfo>(QX_GETARG_POINTER(0)));
    // Infinities have no calendar fields and are accepted as they are. For other values the split
    // serves only as a range check; its fields are dropped.
    if (!TIMESTAMP_NOT_FINITE(t)) {
        BrokenDownTime tt{};
        int32 fsec;
        int tz;
        if (timestamp2tm(t, withzone ? &tz : nullptr, &tt, &fsec, nullptr, nullptr) != 0)
            timestamp_out_of_range(routine);
    }
    // Rounding follows the check because a binary value can carry more fractional digits than the
    // column allows.
    AdjustTimestampForTypmod(&t, QX_GETARG_INT32(2));
    return t;
}

// The binary form of both timestamp types is the raw 64-bit count, infinities included.
// timestamp_from_message reads the same layout.
bytea *int64_send(int64 v)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint64(&buf, v);
    return zq_endtypsend(&buf);
}

} // namespace

Datum timestamp_recv(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_from_message(fcinfo, false));
}

Datum timestamptz_recv(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_from_message(fcinfo, true));
}

Datum timestamp_send(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(int64_send(QX_GETARG_INT64(0)));
}

Datum timestamptz_send(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(int64_send(QX_GETARG_INT64(0)));
}

Datum interval_recv(QX_FUNCTION_ARGS)
{
    auto *buf = reinterpret_cast<StringInfo>(QX_GETARG_POINTER(0));
    IntervalValue *result = new_interval();
    // The order time, day, month and the widths of 8, 4 and 4 bytes are the binary format.
    // interval_send must write the same sequence, so changing one side alone breaks the exchange.
    result->time = zq_getmsgint64(buf);
    result->day = static_cast<int32>(zq_getmsgint(buf, 4));
    result->month = static_cast<int32>(zq_getmsgint(buf, 4));
    AdjustIntervalForTypmod(result, QX_GETARG_INT32(2));
    QX_RETURN_POINTER(result);
}

Datum interval_send(QX_FUNCTION_ARGS)
{
    const IntervalValue *v = DatumGetIntervalP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint64(&buf, v->time);
    zq_sendint(&buf, v->day, 4);
    zq_sendint(&buf, v->month, 4);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

Datum timestamp_transform(QX_FUNCTION_ARGS)
{
    // Planner support: lets TemporalTransform examine a precision cast, with the highest timestamp
    // precision as its limit.
    QX_RETURN_POINTER(TemporalTransform(MAX_TIMESTAMP_PRECISION, reinterpret_cast<Node *>(QX_GETARG_POINTER(0))));
}

Datum timestamp_scale(QX_FUNCTION_ARGS)
{
    TimestampMicros t = QX_GETARG_INT64(0);
    AdjustTimestampForTypmod(&t, QX_GETARG_INT32(1));
    QX_RETURN_INT64(t);
}

Datum timestamptz_scale(QX_FUNCTION_ARGS)
{
    // Rounding works on the stored count and needs no zone, so both types share one
    // implementation.
    return timestamp_scale(fcinfo);
}

/* Interval input. */
Datum interval_in(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    int32 typmod = QX_GETARG_INT32(2);
    int dtype;
    int32 fsec = 0;
    BrokenDownTime tt{};
    // The range decides how a bare number is read, so it has to be known before the text is
    // decoded. A negative typmod means that no field restriction was declared.
    int range = typmod >= 0 ? INTERVAL_RANGE(typmod) : INTERVAL_FULL_RANGE;
    DecodeIntervalText(str, 256, range, "interval", &dtype, &tt, &fsec);

    IntervalValue *result = new_interval();
    switch (dtype) {
    case DV_DELTA:
        // Each decoded field may fit an int while the combined months or microseconds do not,
        // which is why the range is checked again here.
        if (tm2interval(&tt, fsec, result) != 0)
            interval_out_of_range();
        break;
    case DV_INVALID:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("date/time value \"%s\" is no longer supported", str)));
        break;
    default:
        elog(ERROR, "unexpected dtype %d while parsing interval \"%s\"", dtype, str);
    }
    // Cuts away the fields below the declared range and rounds the seconds, after decoding has
    // accepted the whole text.
    AdjustIntervalForTypmod(result, typmod);
    QX_RETURN_POINTER(result);
}

Datum interval_out(QX_FUNCTION_ARGS)
{
    const IntervalValue *span = DatumGetIntervalP(QX_GETARG_DATUM(0));
    BrokenDownTime tt{};
    int32 fsec;
    char buf[OUTBUF * 2];
    if (interval2tm(*span, &tt, &fsec) != 0)
        elog(ERROR, "could not convert interval to tm");
    EncodeInterval(&tt, fsec, IntervalStyle, buf);
    QX_RETURN_CSTRING(pstrdup(buf));
}

namespace {

// One bit per field, so that a range such as day to hour is the bitwise OR of its fields and can
// be used as a case label or compared for equality.
constexpr int R_YEAR = DTK_M(TK_YEAR);
constexpr int R_MONTH = DTK_M(TK_MONTH);
constexpr int R_DAY = DTK_M(TK_DAY);
constexpr int R_HOUR = DTK_M(TK_HOUR);
constexpr int R_MINUTE = DTK_M(TK_MINUTE);
constexpr int R_SECOND = DTK_M(TK_SECOND);

// Pairs a field mask with the words that follow INTERVAL in a type name, leading space included.
struct IntervalRangeName {
    int range;
    const char *words;
};
// The accepted ranges. The table serves both ways: intervaltypmodin refuses a mask that is not
// listed, and intervaltypmodout prints the words. A new range also needs a case in
// AdjustIntervalForTypmod.
constexpr IntervalRangeName interval_ranges[] = {
    {R_YEAR, " year"},
    {R_MONTH, " month"},
    {R_DAY, " day"},
    {R_HOUR, " hour"},
    {R_MINUTE, " minute"},
    {R_SECOND, " second"},
    {R_YEAR | R_MONTH, " year to month"},
    {R_DAY | R_HOUR, " day to hour"},
    {R_DAY | R_HOUR | R_MINUTE, " day to minute"},
    {R_DAY | R_HOUR | R_MINUTE | R_SECOND, " day to second"},
    {R_HOUR | R_MINUTE, " hour to minute"},
    {R_HOUR | R_MINUTE | R_SECOND, " hour to second"},
    {R_MINUTE | R_SECOND, " minute to second"},
    {INTERVAL_FULL_RANGE, ""},
};

// Matches the mask exactly and returns null for a combination that is not listed, such as year
// with hour. The full range gives an empty string, so callers must test for null and not for
// emptiness.
const char *interval_range_words(int range)
{
    for (const auto &r : interval_ranges)
        if (r.range == range)
            return r.words;
    return nullptr;
}

} // namespace

// Turns the modifier list into a single typmod: the first number is the field mask, the optional
// second one the precision of the seconds. The count is tested first, so tl[0] is read only when
// it exists.
int32 interval_typmod_check(const int32 *tl, int n, const char *routine)
{
    if (n < 1 || n > 2 || interval_range_words(tl[0]) == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid INTERVAL type modifier")));
    // The full range without a precision restricts nothing and is stored as -1. A narrower range
    // keeps its mask together with the marker for full precision.
    if (n == 1)
        return tl[0] == INTERVAL_FULL_RANGE ? -1 : INTERVAL_MIX_PREC(INTERVAL_FULL_PRECISION, tl[0]);
    if (tl[1] < 0)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("INTERVAL(%d) precision must not be negative", tl[1])));
    // Too large a precision is lowered with a warning, while a negative one above is an error: the
    // first can still be met as far as the type allows, the second has no meaning.
    if (tl[1] > MAX_INTERVAL_PRECISION) {
        ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                          errmsg("INTERVAL(%d) precision reduced to maximum allowed, %d", tl[1],
                                 MAX_INTERVAL_PRECISION)));
        return INTERVAL_MIX_PREC(MAX_INTERVAL_PRECISION, tl[0]);
    }
    return INTERVAL_MIX_PREC(tl[1], tl[0]);
}

Datum intervaltypmodin(QX_FUNCTION_ARGS)
{
    int n;
    int32 *tl = ArrayGetIntegerTypmods((ArrayValue *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0)), &n);
    QX_RETURN_INT32(interval_typmod_check(tl, n));
}

Datum intervaltypmodout(QX_FUNCTION_ARGS)
{
    int32 typmod = QX_GETARG_INT32(0);
    // No modifier prints as nothing, so the type name stays a plain INTERVAL.
    if (typmod < 0)
        QX_RETURN_CSTRING(pstrdup(""));
    int range = INTERVAL_RANGE(typmod);
    int precision = INTERVAL_PRECISION(typmod);
    const char *words = interval_range_words(range);
    if (words == nullptr)
        elog(ERROR, "invalid INTERVAL typmod: 0x%x", static_cast<unsigned>(typmod));
    // The precision is printed only if one was given, after the range words. With precision 3, day
    // to second gives " day to second(3)", and the full range gives just "(3)".
    if (precision != INTERVAL_FULL_PRECISION)
        QX_RETURN_CSTRING(psprintf("%s(%d)", words, precision));
    QX_RETURN_CSTRING(psprintf("%s", words));
}

// Applies a typmod to the interval in place, first the field range and then the precision. Fields
// below the last unit of the range are cleared, but higher ones are kept: a day range leaves
// months alone.
void AdjustIntervalForTypmod(IntervalValue *interval, int32 typmod)
{
    if (typmod < 0)
        return;
    int range = INTERVAL_RANGE(typmod);
    int precision = INTERVAL_PRECISION(typmod);
    switch (range) {
    case INTERVAL_FULL_RANGE:
        break;
    case R_YEAR:
        // Whole years only, truncated toward zero: 14 months become 12 and -14 become -12.
        interval->month = (interval->month / MONTHS_PER_YEAR) * MONTHS_PER_YEAR;
        interval->day = 0;
        interval->time = 0;
        break;
    // Both ranges end at the month, and years are stored as months, so the two need the same
    // treatment. The groups below follow the same principle: only the last unit of a range
    // matters.
    case R_MONTH:
    case R_YEAR | R_MONTH:
        interval->day = 0;
        interval->time = 0;
        break;
    case R_DAY:
        interval->time = 0;
        break;
    case R_HOUR:
    case R_DAY | R_HOUR:
        // Drops the part of the time below a full hour, toward zero, so -90 minutes become -1
        // hour.
        interval->time = (interval->time / USECS_PER_HOUR) * USECS_PER_HOUR;
        break;
    case R_MINUTE:
    case R_HOUR | R_MINUTE:
    case R_DAY | R_HOUR | R_MINUTE:
        interval->time = (interval->time / USECS_PER_MINUTE) * USECS_PER_MINUTE;
        break;
    // Ranges that reach the seconds lose no field here; any rounding of the fraction is left to
    // the precision step below.
    case R_SECOND:
    case R_MINUTE | R_SECOND:
    case R_HOUR | R_MINUTE | R_SECOND:
    case R_DAY | R_HOUR | R_MINUTE | R_SECOND:
        break;
    default:
        elog(ERROR, "unrecognized interval typmod: %d", typmod);
    }
    if (precision == INTERVAL_FULL_PRECISION)
        return;
    if (precision > MAX_INTERVAL_PRECISION)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("interval(%d) precision must be between %d and %d", precision, 0,
                               MAX_INTERVAL_PRECISION)));
    // Same rounding as in AdjustTimestampForTypmod, half away from zero, applied to the time field
    // alone. A result that reaches a full day is not carried into the days.
    int64 scale = TimestampScales[precision];
    int64 offset = TimestampOffsets[precision];
    int64 v;
    if (interval->time >= 0) {
        if (__builtin_add_overflow(interval->time, offset, &v))
            interval_out_of_range();
    } else if (__builtin_sub_overflow(interval->time, offset, &v)) {
        interval_out_of_range();
    }
    interval->time = (v / scale) * scale;
}

// Planner support for interval_scale: returns a relabelled source expression when the cast cannot
// change a value, or a null pointer to say that the call has to stay.
Datum interval_transform(QX_FUNCTION_ARGS)
{
    auto *expr = reinterpret_cast<FuncExpr *>(QX_GETARG_POINTER(0));
    Assert(IsA(expr, FuncExpr));
    Assert(list_length(expr->args) >= 2);
    auto *typmod = static_cast<Node *>(lsecond(expr->args));
    // Only a constant, non-null modifier is known at planning time; for anything else no
    // simplification is possible.
    if (!IsA(typmod, Const) || reinterpret_cast<Const *>(typmod)->constisnull)
        QX_RETURN_POINTER(nullptr);
    auto *source = static_cast<Node *>(linitial(expr->args));
    int32 new_typmod = DatumGetInt32(reinterpret_cast<Const *>(typmod)->constvalue);
    // A negative new typmod makes AdjustIntervalForTypmod return at once, so the cast is a pure
    // relabel whatever the source has.
    if (new_typmod < 0)
        QX_RETURN_POINTER(relabel_to_typmod(source, new_typmod));
    int32 old_typmod = exprTypmod(source);
    // A source without a typmod may hold every field and every digit, so it is treated as the full
    // range with full precision.
    int old_range = old_typmod < 0 ? INTERVAL_FULL_RANGE : INTERVAL_RANGE(old_typmod);
    int old_precis = old_typmod < 0 ? INTERVAL_FULL_PRECISION : INTERVAL_PRECISION(old_typmod);
    int new_range = INTERVAL_RANGE(new_typmod);
    int new_precis = INTERVAL_PRECISION(new_typmod);
    /*
     * Relabel only when neither a field nor a digit can be lost: the new
     * range drops no field (it keeps every field down to the seconds, or is
     * the old range itself) and the new precision keeps as many digits.
     */
    bool keeps_fields = new_range == old_range || new_range == INTERVAL_FULL_RANGE || new_range == R_SECOND ||
                        new_range == (R_MINUTE | R_SECOND) || new_range == (R_HOUR | R_MINUTE | R_SECOND) ||
                        new_range == (R_DAY | R_HOUR | R_MINUTE | R_SECOND);
    // With the maximum precision no digit can be lost. Below it the source must have a known
    // precision that is not higher: going from 2 to 3 digits keeps everything, while 3 to 2 or
    // unrestricted to 3 may round.
    bool keeps_digits = new_precis >= MAX_INTERVAL_PRECISION ||
                        (old_precis != INTERVAL_FULL_PRECISION && new_precis >= old_precis);
    if (keeps_fields && keeps_digits)
        QX_RETURN_POINTER(relabel_to_typmod(source, new_typmod));
    QX_RETURN_POINTER(nullptr);
}

Datum interval_scale(QX_FUNCTION_ARGS)
{
    const IntervalValue *src = DatumGetIntervalP(QX_GETARG_DATUM(0));
    IntervalValue *result = new_interval();
    *result = *src;
    AdjustIntervalForTypmod(result, QX_GETARG_INT32(1));
    QX_RETURN_POINTER(result);
}

/* ---- comparison ---- */

int timestamp_cmp_internal(TimestampMicros dt1, TimestampMicros dt2)
{
    // Compares instead of subtracting, since the difference of two distant timestamps can overflow
    // 64 bits and show the wrong sign.
    return (dt1 < dt2) ? -1 : ((dt1 > dt2) ? 1 : 0);
}

namespace {

// The comparator that timestamp_sortsupport installs, so that a sort calls it directly. It gives
// the same order as timestamp_cmp, which it has to match.
int timestamp_fastcmp(Datum x, Datum y, SortSupport)
{
    return timestamp_cmp_internal(DatumGetTimestamp(x), DatumGetTimestamp(y));
}

} // namespace

Datum timestamp_sortsupport(QX_FUNCTION_ARGS)
{
    ((SortSupport) QX_GETARG_POINTER(0))->comparator = timestamp_fastcmp;
    QX_RETURN_VOID();
}

namespace {

/* The sort key in 128 bits, so that no interval's key wraps. */
__int128 interval_cmp_value(const IntervalValue *v)
{
    // Reduces the three fields to microseconds, with a month counted as DAYS_PER_MONTH days and a
    // day as 24 hours. With 30 days to a month, 1 month, 30 days and 720 hours have equal keys and
    // therefore compare as equal.
    return static_cast<__int128>(v->time) + static_cast<__int128>(v->day) * USECS_PER_DAY +
           static_cast<__int128>(v->month) * (DAYS_PER_MONTH * USECS_PER_DAY);
}

} // namespace

// Defines the one order behind all interval comparison operators, interval_cmp, the smaller and
// larger functions and the sign of a series step. interval_hash is built on the same key and has
// to change with it.
int interval_cmp_internal(const IntervalValue *a, const IntervalValue *b)
{
    __int128 ka = interval_cmp_value(a);
    __int128 kb = interval_cmp_value(b);
    return (ka < kb) ? -1 : ((ka > kb) ? 1 : 0);
}

// For one operator, generates four SQL functions: timestamp with timestamp, the two mixed forms,
// and interval with interval. The mixed forms first read the plain timestamp in the session zone,
// so their result can depend on that setting. Each one compares the three-way result with zero.
#define TS_CMP_FUNCS(name, op)                                                                     \
    Datum timestamp_##name(QX_FUNCTION_ARGS)                                                       \
    {                                                                                              \
        QX_RETURN_BOOL(timestamp_cmp_internal(QX_GETARG_INT64(0), QX_GETARG_INT64(1)) op 0);       \
    }                                                                                              \
    Datum timestamp_##name##_timestamptz(QX_FUNCTION_ARGS)                                         \
    {                                                                                              \
        QX_RETURN_BOOL(timestamp_cmp_internal(timestamp2timestamptz(QX_GETARG_INT64(0)),           \
                                              QX_GETARG_INT64(1)) op 0);                           \
    }                                                                                              \
    Datum timestamptz_##name##_timestamp(QX_FUNCTION_ARGS)                                         \
    {                                                                                              \
        QX_RETURN_BOOL(timestamp_cmp_internal(QX_GETARG_INT64(0),                                  \
                                              timestamp2timestamptz(QX_GETARG_INT64(1))) op 0);    \
    }                                                                                              \
    Datum interval_##name(QX_FUNCTION_ARGS)                                                        \
    {                                                                                              \
        QX_RETURN_BOOL(interval_cmp_internal(DatumGetIntervalP(QX_GETARG_DATUM(0)),                \
                                             DatumGetIntervalP(QX_GETARG_DATUM(1))) op 0);         \
    }

TS_CMP_FUNCS(eq, ==)
TS_CMP_FUNCS(ne, !=)
TS_CMP_FUNCS(lt, <)
TS_CMP_FUNCS(gt, >)
TS_CMP_FUNCS(le, <=)
TS_CMP_FUNCS(ge, >=)

Datum timestamp_cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timestamp_cmp_internal(QX_GETARG_INT64(0), QX_GETARG_INT64(1)));
}

Datum timestamp_cmp_timestamptz(QX_FUNCTION_ARGS)
{
    // The plain timestamp is converted as local time in the session zone, as in the mixed
    // operators generated above, so order and equality agree with them.
    QX_RETURN_INT32(timestamp_cmp_internal(timestamp2timestamptz(QX_GETARG_INT64(0)), QX_GETARG_INT64(1)));
}

Datum timestamptz_cmp_timestamp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timestamp_cmp_internal(QX_GETARG_INT64(0), timestamp2timestamptz(QX_GETARG_INT64(1))));
}

Datum interval_cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(interval_cmp_internal(DatumGetIntervalP(QX_GETARG_DATUM(0)),
                                          DatumGetIntervalP(QX_GETARG_DATUM(1))));
}

Datum timestamp_hash(QX_FUNCTION_ARGS)
{
    // Equality of timestamps is equality of the stored integers, so hashing that integer is
    // consistent with it.
    return DirectFunctionCall1(hashint8, QX_GETARG_DATUM(0));
}

Datum interval_hash(QX_FUNCTION_ARGS)
{
    /* Equal keys hash alike; the low 64 bits of the key are enough for that. */
    int64 key = static_cast<int64>(interval_cmp_value(DatumGetIntervalP(QX_GETARG_DATUM(0))));
    // Hashing the three fields separately would give 1 month and 30 days different values although
    // they compare as equal; hashing the key keeps them together.
    return DirectFunctionCall1(hashint8, Int64GetDatum(key));
}

Datum timestamp_smaller(QX_FUNCTION_ARGS)
{
    TimestampMicros a = QX_GETARG_INT64(0);
    TimestampMicros b = QX_GETARG_INT64(1);
    QX_RETURN_INT64(timestamp_cmp_internal(a, b) < 0 ? a : b);
}

Datum timestamp_larger(QX_FUNCTION_ARGS)
{
    TimestampMicros a = QX_GETARG_INT64(0);
    TimestampMicros b = QX_GETARG_INT64(1);
    QX_RETURN_INT64(timestamp_cmp_internal(a, b) > 0 ? a : b);
}

Datum interval_smaller(QX_FUNCTION_ARGS)
{
    Datum a = QX_GETARG_DATUM(0);
    Datum b = QX_GETARG_DATUM(1);
    // On equal keys the second argument is returned. That is visible for intervals, because equal
    // values such as 1 month and 30 days can differ in their fields.
    return interval_cmp_internal(DatumGetIntervalP(a), DatumGetIntervalP(b)) < 0 ? a : b;
}

Datum interval_larger(QX_FUNCTION_ARGS)
{
    Datum a = QX_GETARG_DATUM(0);
    Datum b = QX_GETARG_DATUM(1);
    return interval_cmp_internal(DatumGetIntervalP(a), DatumGetIntervalP(b)) > 0 ? a : b;
}

/* ---- arithmetic ---- */

Datum timestamp_mi(QX_FUNCTION_ARGS)
{
    TimestampMicros dt1 = QX_GETARG_INT64(0);
    TimestampMicros dt2 = QX_GETARG_INT64(1);
    // The distance to an infinite timestamp cannot be expressed as an interval, so it is refused
    // here instead of yielding a meaningless number.
    if (TIMESTAMP_NOT_FINITE(dt1) || TIMESTAMP_NOT_FINITE(dt2))
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
                        errmsg("cannot subtract infinite timestamps")));
    IntervalValue diff{};
    if (__builtin_sub_overflow(dt1, dt2, &diff.time))
        interval_out_of_range();
    // The raw difference is all in the time field. Justifying it moves each 24 hours into a day,
    // so 36 hours come back as 1 day 12:00; months are not formed.
    return DirectFunctionCall1(interval_justify_hours, PointerGetDatum(&diff));
}

namespace {

/* Adds months then days in calendar fields (local when withzone), then the time. */
TimestampMicros timestamp_add_interval(TimestampMicros timestamp, const IntervalValue *span, bool withzone,
                                       const char *routine = __builtin_FUNCTION())
{
    // Infinity plus or minus a finite interval remains infinite.
    if (TIMESTAMP_NOT_FINITE(timestamp))
        return timestamp;
    BrokenDownTime tt{};
    int32 fsec;
    int tz;
    // The order matters: months first, then days, then time. Starting from January 30, 1 month and
    // 1 day first clamp to the end of February and then give March 1, whereas adding the day first
    // would lead to the end of February.
    if (span->month != 0) {
        if (timestamp2tm(timestamp, withzone ? &tz : nullptr, &tt, &fsec, nullptr, nullptr) != 0)
            timestamp_out_of_range(routine);
        // The sum is formed in 64 bits, as the month field of the interval may be close to the
        // int32 limits.
        int64 mon = static_cast<int64>(tt.tm_mon) + span->month;
        int64 year = tt.tm_year;
        if (mon > MONTHS_PER_YEAR) {
            // Shifts months to a zero base for the division so that 12 stays December. November
            // plus 14 months is 25, which gives 2 more years and month 1.
            year += (mon - 1) / MONTHS_PER_YEAR;
            mon = ((mon - 1) % MONTHS_PER_YEAR) + 1;
        } else if (mon < 1) {
            // Handles zero and negative months. January minus 14 months is -13: the quotient -1
            // minus 1 takes 2 years off, and the remainder -1 plus 12 is November. Month 0 becomes
            // December of the year before.
            year += mon / MONTHS_PER_YEAR - 1;
            mon = mon % MONTHS_PER_YEAR + MONTHS_PER_YEAR;
        }
        if (year < INT_MIN || year > INT_MAX)
            timestamp_out_of_range(routine);
        tt.tm_year = static_cast<int>(year);
        tt.tm_mon = static_cast<int>(mon);
        // A day beyond the end of the target month is moved back to its last day: January 31 plus
        // 1 month is February 28, or 29 in a leap year. Consequently, subtracting the same
        // interval need not return to the start.
        int last = day_tab[isleap(tt.tm_year) ? 1 : 0][tt.tm_mon - 1];
        if (tt.tm_mday > last)
            tt.tm_mday = last;
        // The offset may differ on the new date, for example across a daylight saving change, so
        // it is determined again. This keeps the local clock time, which the offset of the old
        // date would shift.
        if (withzone)
            tz = DetermineTimeZoneOffset(&tt, session_timezone);
        if (tm2timestamp(&tt, fsec, withzone ? &tz : nullptr, &timestamp) != 0)
            timestamp_out_of_range(routine);
    }
    if (span->day != 0) {
        // Splits again, since the month step may have changed the timestamp. Days are added to the
        // calendar date and not as 24 hours, so across a daylight saving change 1 day keeps the
        // clock time while 24 hours may not.
        if (timestamp2tm(timestamp, withzone ? &tz : nullptr, &tt, &fsec, nullptr, nullptr) != 0)
            timestamp_out_of_range(routine);
        int64 julian = static_cast<int64>(date2j(tt.tm_year, tt.tm_mon, tt.tm_mday)) + span->day;
        /* Days before Julian day 0 have no calendar fields. */
        if (julian < 0 || julian > INT_MAX)
            timestamp_out_of_range(routine);
        j2date(static_cast<int>(julian), &tt.tm_year, &tt.tm_mon, &tt.tm_mday);
        if (withzone)
            tz = DetermineTimeZoneOffset(&tt, session_timezone);
        if (tm2timestamp(&tt, fsec, withzone ? &tz : nullptr, &timestamp) != 0)
            timestamp_out_of_range(routine);
    }
    // The time part is an exact duration, added to the stored count without regard to calendar or
    // zone.
    if (__builtin_add_overflow(timestamp, span->time, &timestamp))
        timestamp_out_of_range(routine);
    return timestamp;
}

IntervalValue negated(const IntervalValue *span, const char *routine = __builtin_FUNCTION())
{
    IntervalValue n;
    // The lowest value of each integer type has no positive counterpart, so negating it would
    // overflow. This check must precede the negations.
    if (span->time == INT64_MIN || span->day == INT32_MIN || span->month == INT32_MIN)
        interval_out_of_range(routine);
    n.time = -span->time;
    n.day = -span->day;
    n.month = -span->month;
    return n;
}

} // namespace

Datum timestamp_pl_interval(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_add_interval(QX_GETARG_INT64(0), DatumGetIntervalP(QX_GETARG_DATUM(1)), false));
}

Datum timestamp_mi_interval(QX_FUNCTION_ARGS)
{
    // Subtraction is addition of the negated interval, so months are still handled before days and
    // the clamping to the month's end applies here as well.
    IntervalValue n = negated(DatumGetIntervalP(QX_GETARG_DATUM(1)));
    QX_RETURN_INT64(timestamp_add_interval(QX_GETARG_INT64(0), &n, false));
}

Datum timestamptz_pl_interval(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_add_interval(QX_GETARG_INT64(0), DatumGetIntervalP(QX_GETARG_DATUM(1)), true));
}

Datum timestamptz_mi_interval(QX_FUNCTION_ARGS)
{
    IntervalValue n = negated(DatumGetIntervalP(QX_GETARG_DATUM(1)));
    QX_RETURN_INT64(timestamp_add_interval(QX_GETARG_INT64(0), &n, true));
}

Datum interval_um(QX_FUNCTION_ARGS)
{
    IntervalValue *result = new_interval();
    *result = negated(DatumGetIntervalP(QX_GETARG_DATUM(0)));
    QX_RETURN_POINTER(result);
}

Datum interval_pl(QX_FUNCTION_ARGS)
{
    const IntervalValue *a = DatumGetIntervalP(QX_GETARG_DATUM(0));
    const IntervalValue *b = DatumGetIntervalP(QX_GETARG_DATUM(1));
    IntervalValue *result = new_interval();
    // Fields are added one by one with no carry between them: 20 days plus 20 days are 40 days,
    // not a month and some days.
    if (__builtin_add_overflow(a->month, b->month, &result->month) ||
        __builtin_add_overflow(a->day, b->day, &result->day) ||
        __builtin_add_overflow(a->time, b->time, &result->time))
        interval_out_of_range();
    QX_RETURN_POINTER(result);
}

Datum interval_mi(QX_FUNCTION_ARGS)
{
    const IntervalValue *a = DatumGetIntervalP(QX_GETARG_DATUM(0));
    const IntervalValue *b = DatumGetIntervalP(QX_GETARG_DATUM(1));
    IntervalValue *result = new_interval();
    if (__builtin_sub_overflow(a->month, b->month, &result->month) ||
        __builtin_sub_overflow(a->day, b->day, &result->day) ||
        __builtin_sub_overflow(a->time, b->time, &result->time))
        interval_out_of_range();
    QX_RETURN_POINTER(result);
}

namespace {

// Rounds to six decimals to remove floating-point noise. Without it, a value meant to be 10.5 or
// 11 could arrive slightly below, and the truncation that follows would lose a day or leave a
// stray fraction of a second.
double tsround(double v)
{
    return rint(v * 1000000.0) / 1000000.0;
}

/* Multiplies (or divides) each field; fractions cascade down to days and time. */
IntervalValue *interval_scaled(const IntervalValue *span, double factor, bool divide,
                               const char *routine = __builtin_FUNCTION())
{
    // Division is carried out directly rather than as multiplication by the reciprocal, which
    // would add a rounding error of its own. The caller has to rule out a zero divisor.
    auto apply = [&](double v) { return divide ? v / factor : v * factor; };
    IntervalValue *result = new_interval();
    double month_d = apply(static_cast<double>(span->month));
    double day_d = apply(static_cast<double>(span->day));
    result->month = checked_int32(trunc(month_d), routine);
    int32 day = checked_int32(trunc(day_d), routine);
    // The fraction of a month becomes days. With 30 days to a month, 1 month times 0.35 leaves
    // 0.35 months, that is 10.5 days: 10 whole days and half a day that goes on into the seconds.
    double month_remainder_days = tsround((month_d - result->month) * DAYS_PER_MONTH);
    // Collects the fraction of the day field and the fraction left from the months, in seconds. In
    // the example above this is 0.5 times 86400, or 43200 seconds, so the result is 10 days 12:00.
    double sec_remainder = tsround((day_d - day + month_remainder_days - trunc(month_remainder_days)) * SECS_PER_DAY);
    double whole_days = 0;
    // The two fractions can add up to a day or more: 0.7 and 0.6 days are 112320 seconds, of which
    // one whole day moves to the day field and 25920 seconds remain.
    if (fabs(sec_remainder) >= SECS_PER_DAY) {
        whole_days = trunc(sec_remainder / SECS_PER_DAY);
        sec_remainder -= whole_days * SECS_PER_DAY;
    }
    result->day = checked_int32(static_cast<double>(day) + whole_days + trunc(month_remainder_days), routine);
    // The scaled time and the seconds carried down are added before rounding, so only one rounding
    // to whole microseconds takes place. Fractions move downward only; surplus hours are not
    // carried up into days.
    result->time = checked_int64(rint(apply(static_cast<double>(span->time)) + sec_remainder * USECS_PER_SEC), routine);
    return result;
}

} // namespace

Datum interval_mul(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(interval_scaled(DatumGetIntervalP(QX_GETARG_DATUM(0)), QX_GETARG_FLOAT8(1), false));
}

Datum mul_d_interval(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(interval_scaled(DatumGetIntervalP(QX_GETARG_DATUM(1)), QX_GETARG_FLOAT8(0), false));
}

Datum interval_div(QX_FUNCTION_ARGS)
{
    double factor = QX_GETARG_FLOAT8(1);
    // Refused here because interval_scaled would divide by it; with floating point that yields
    // infinity or NaN and a misleading range error.
    if (factor == 0.0)
        ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
    QX_RETURN_POINTER(interval_scaled(DatumGetIntervalP(QX_GETARG_DATUM(0)), factor, true));
}

namespace {

// Moves full days from the time to the day field. Truncating division leaves a remainder shorter
// than a day with the sign of the time: -30 hours give -1 day and -6 hours.
void carry_hours_to_days(IntervalValue *r, const char *routine = __builtin_FUNCTION())
{
    int64 wholeday = r->time / USECS_PER_DAY;
    if (wholeday != 0) {
        r->time -= wholeday * USECS_PER_DAY;
        int64 day = r->day + wholeday;
        if (day < INT32_MIN || day > INT32_MAX)
            interval_out_of_range(routine);
        r->day = static_cast<int32>(day);
    }
}

// Gives day and time the same sign by moving one day across: 1 day -1 hour becomes 0 days 23
// hours. A single step is enough only when the time is shorter than a day, so carry_hours_to_days
// has to run first.
void fix_day_time_signs(IntervalValue *r)
{
    if (r->day > 0 && r->time < 0) {
        r->time += USECS_PER_DAY;
        r->day--;
    } else if (r->day < 0 && r->time > 0) {
        r->time -= USECS_PER_DAY;
        r->day++;
    }
}

// Moves full groups of DAYS_PER_MONTH days into the months, leaving a remainder with the sign of
// the days. Only the month addition needs a check, as the day field can only move toward zero.
void carry_days_to_months(IntervalValue *r, const char *routine = __builtin_FUNCTION())
{
    int32 wholemonth = r->day / DAYS_PER_MONTH;
    r->day -= wholemonth * DAYS_PER_MONTH;
    if (__builtin_add_overflow(r->month, wholemonth, &r->month))
        interval_out_of_range(routine);
}

} // namespace

Datum interval_justify_hours(QX_FUNCTION_ARGS)
{
    IntervalValue *result = new_interval();
    *result = *DatumGetIntervalP(QX_GETARG_DATUM(0));
    // The carry has to come before the sign adjustment, which relies on a time below one day.
    // Months are not touched.
    carry_hours_to_days(result);
    fix_day_time_signs(result);
    QX_RETURN_POINTER(result);
}

Datum interval_justify_days(QX_FUNCTION_ARGS)
{
    IntervalValue *result = new_interval();
    *result = *DatumGetIntervalP(QX_GETARG_DATUM(0));
    carry_days_to_months(result);
    // After the carry the days are fewer than a month, so borrowing one month is enough to match
    // the signs: with 30 days to a month, 1 month -5 days becomes 25 days. The time field is left
    // as it is.
    if (result->month > 0 && result->day < 0) {
        result->day += DAYS_PER_MONTH;
        result->month--;
    } else if (result->month < 0 && result->day > 0) {
        result->day -= DAYS_PER_MONTH;
        result->month++;
    }
    QX_RETURN_POINTER(result);
}

Datum interval_justify_interval(QX_FUNCTION_ARGS)
{
    IntervalValue *result = new_interval();
    *result = *DatumGetIntervalP(QX_GETARG_DATUM(0));
    // Works from the smallest unit up, because days gained from the hours may complete another
    // month.
    carry_hours_to_days(result);
    carry_days_to_months(result);
    // With no days left, the sign of the time decides. With 30 days to a month, 1 month -1 hour
    // first becomes 30 days -1 hour, and the final sign step makes it 29 days 23:00.
    if (result->month > 0 && (result->day < 0 || (result->day == 0 && result->time < 0))) {
        result->day += DAYS_PER_MONTH;
        result->month--;
    } else if (result->month < 0 && (result->day > 0 || (result->day == 0 && result->time > 0))) {
        result->day -= DAYS_PER_MONTH;
        result->month++;
    }
    fix_day_time_signs(result);
    QX_RETURN_POINTER(result);
}

namespace {

// Computes the difference in calendar terms, as years, months, days and time, unlike timestamp_mi,
// which gives days and time only. With a zone the fields compared are those of the session's local
// clock.
IntervalValue *timestamp_age_common(TimestampMicros dt1, TimestampMicros dt2, bool withzone,
                                    const char *routine = __builtin_FUNCTION())
{
    BrokenDownTime tt1{};
    BrokenDownTime tt2{};
    int32 fsec1;
    int32 fsec2;
    int tz1;
    int tz2;
    /* +infinity splits into a far-future date, so infinities are refused before splitting. */
    if (TIMESTAMP_NOT_FINITE(dt1) || TIMESTAMP_NOT_FINITE(dt2) ||
        timestamp2tm(dt1, withzone ? &tz1 : nullptr, &tt1, &fsec1, nullptr, nullptr) != 0 ||
        timestamp2tm(dt2, withzone ? &tz2 : nullptr, &tt2, &fsec2, nullptr, nullptr) != 0)
        timestamp_out_of_range(routine);

    BrokenDownTime tt{};
    int32 fsec = fsec1 - fsec2;
    tt.tm_sec = tt1.tm_sec - tt2.tm_sec;
    tt.tm_min = tt1.tm_min - tt2.tm_min;
    tt.tm_hour = tt1.tm_hour - tt2.tm_hour;
    tt.tm_mday = tt1.tm_mday - tt2.tm_mday;
    tt.tm_mon = tt1.tm_mon - tt2.tm_mon;
    tt.tm_year = tt1.tm_year - tt2.tm_year;
    // Changes the sign of every field together. It is applied twice when the first timestamp is
    // the earlier one, so the borrowing below deals with one direction only.
    auto negate_all = [&]() {
        fsec = -fsec;
        tt.tm_sec = -tt.tm_sec;
        tt.tm_min = -tt.tm_min;
        tt.tm_hour = -tt.tm_hour;
        tt.tm_mday = -tt.tm_mday;
        tt.tm_mon = -tt.tm_mon;
        tt.tm_year = -tt.tm_year;
    };
    const bool before = dt1 < dt2;
    if (before)
        negate_all();
    // Each negative field borrows one unit from the next larger one. The steps must go from the
    // fraction upward, since a borrow can make the next field negative in turn.
    while (fsec < 0) {
        fsec += USECS_PER_SEC;
        tt.tm_sec--;
    }
    while (tt.tm_sec < 0) {
        tt.tm_sec += SECS_PER_MINUTE;
        tt.tm_min--;
    }
    while (tt.tm_min < 0) {
        tt.tm_min += MINS_PER_HOUR;
        tt.tm_hour--;
    }
    while (tt.tm_hour < 0) {
        tt.tm_hour += HOURS_PER_DAY;
        tt.tm_mday--;
    }
    // Months differ in length, so borrowed days come from the month of the earlier timestamp. From
    // January 31 to March 1 the fields are 2 months and -30 days; borrowing January's 31 days
    // gives 1 month 1 day.
    const BrokenDownTime &earlier = before ? tt1 : tt2;
    while (tt.tm_mday < 0) {
        tt.tm_mday += day_tab[isleap(earlier.tm_year) ? 1 : 0][earlier.tm_mon - 1];
        tt.tm_mon--;
    }
    while (tt.tm_mon < 0) {
        tt.tm_mon += MONTHS_PER_YEAR;
        tt.tm_year--;
    }
    // Restores the sign, so swapping the arguments gives the same interval negated.
    if (before)
        negate_all();
    IntervalValue *result = new_interval();
    if (tm2interval(&tt, fsec, result) != 0)
        interval_out_of_range(routine);
    return result;
}

} // namespace

Datum timestamp_age(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(timestamp_age_common(QX_GETARG_INT64(0), QX_GETARG_INT64(1), false));
}

Datum timestamptz_age(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(timestamp_age_common(QX_GETARG_INT64(0), QX_GETARG_INT64(1), true));
}

namespace {

// Unpacks the aggregate state of interval_accum, an array of two intervals: the running sum and
// the count. The count is held as a plain number in the time field of the second one. An array of
// any other length is refused.
void interval_state(Datum state, IntervalValue *sum, IntervalValue *count, const char *routine = __builtin_FUNCTION())
{
    Datum *elems;
    int nelems;
    ArrayValue *array = DatumGetArrayTypeP(state);
    deconstruct_array(array, INTERVALOID, sizeof(IntervalValue), false, 'd', &elems, nullptr, &nelems);
    if (nelems != 2)
        ereport_as(routine, ERROR,
                   (errcode(malformed_state_errcode(array, INTERVALOID)), errmsg("expected 2-element interval array")));
    *sum = *DatumGetIntervalP(elems[0]);
    *count = *DatumGetIntervalP(elems[1]);
}

} // namespace

Datum interval_accum(QX_FUNCTION_ARGS)
{
    IntervalValue sum;
    IntervalValue count;
    interval_state(QX_GETARG_DATUM(0), &sum, &count);
    Datum newsum = DirectFunctionCall2(interval_pl, PointerGetDatum(&sum), QX_GETARG_DATUM(1));
    // Adds one to the number of inputs; the field is used as a counter here and not as
    // microseconds.
    count.time++;
    Datum elems[2] = {newsum, PointerGetDatum(&count)};
    QX_RETURN_POINTER(construct_array(elems, 2, INTERVALOID, sizeof(IntervalValue), false, 'd'));
}

Datum interval_avg(QX_FUNCTION_ARGS)
{
    IntervalValue sum;
    IntervalValue count;
    interval_state(QX_GETARG_DATUM(0), &sum, &count);
    // Without input there is no average, so the result is NULL, and interval_div is never asked to
    // divide by zero.
    if (count.time == 0)
        QX_RETURN_NULL();
    return DirectFunctionCall2(interval_div, PointerGetDatum(&sum),
                               Float8GetDatum(static_cast<double>(count.time)));
}

/* ---- ISO weeks ---- */

int isoweek2j(int year, int week)
{
    // January 4 always falls in ISO week 1, so the Monday on or before it starts the ISO year.
    int day4 = date2j(year, 1, 4);
    // Asking for the weekday of the day before turns the Sunday-based number into days since
    // Monday. January 4, 2024 is a Thursday, so this gives 3, and going back 3 days leads to
    // Monday, January 1.
    int day0 = j2day(day4 - 1);
    return ((week - 1) * 7) + (day4 - day0);
}

void isoweek2date(int woy, int *year, int *mon, int *mday)
{
    // The year is read as the ISO year and overwritten with the calendar year, which can differ:
    // week 1 of 2025 starts on 2024-12-30.
    j2date(isoweek2j(*year, woy), year, mon, mday);
}

void isoweekdate2date(int isoweek, int wday, int *year, int *mon, int *mday)
{
    // The weekday counts from 1 for Monday, so it adds nothing for Monday and 6 days for Sunday.
    j2date(isoweek2j(*year, isoweek) + wday - 1, year, mon, mday);
}

namespace {

/* The Monday of week 1 of year. */
int isoweek_start(int year)
{
    int day4 = date2j(year, 1, 4);
    return day4 - j2day(day4 - 1);
}

} // namespace

int date2isoweek(int year, int mon, int mday)
{
    int dayn = date2j(year, mon, mday);
    int start = isoweek_start(year);
    // Days before the first Monday belong to the last week of the previous ISO year. For
    // 2021-01-01 the start moves back to 2019-12-30, 368 days earlier, which gives week 53.
    if (dayn < start)
        start = isoweek_start(year - 1);
    int week = (dayn - start) / 7 + 1;
    // The last days of December may already be in week 1 of the next ISO year; only weeks from 52
    // on can be affected. 2024-12-30 counts as week 53 at first, but the ISO year 2025 starts on
    // that very day, so the result is 1.
    if (week >= 52) {
        int next = isoweek_start(year + 1);
        if (dayn >= next)
            week = (dayn - next) / 7 + 1;
    }
    return week;
}

int date2isoyear(int year, int mon, int mday)
{
    // Follows the same steps as date2isoweek, so the two together name one week: 2021-01-01 gives
    // 2020 here and week 53 there.
    int dayn = date2j(year, mon, mday);
    int start = isoweek_start(year);
    if (dayn < start) {
        year--;
        start = isoweek_start(year);
    }
    int week = (dayn - start) / 7 + 1;
    if (week >= 52 && dayn >= isoweek_start(year + 1))
        year++;
    return year;
}

int date2isoyearday(int year, int mon, int mday)
{
    // Counts from 1 at the Monday of week 1 of the ISO year, not from January 1.
    return date2j(year, mon, mday) - isoweek2j(date2isoyear(year, mon, mday), 1) + 1;
}

/* ---- truncation and extraction ---- */

namespace {

// Selects whether the shared truncation and extraction code works in local time with an offset,
// and which type name its errors show.
enum class TsKind { Timestamp, TimestampTz };

const char *kind_name(TsKind kind)
{
    return kind == TsKind::Timestamp ? "timestamp" : "timestamp with time zone";
}

// Distinguishes a known unit that does not apply to the type from a word that is not a unit at
// all; the two cases carry different error codes.
[[noreturn]] void units_error(const char *typname, const char *lowunits, bool recognized,
                              const char *routine = __builtin_FUNCTION())
{
    if (recognized)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s units \"%s\" not supported", typname, lowunits)));
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s units \"%s\" not recognized", typname, lowunits)));
    qx_unreachable();
}

/* Clears the fields below unit `val`; false for a unit that cannot truncate. */
bool truncate_fields(int val, BrokenDownTime *tm, int32 *fsec)
{
    switch (val) {
    case DV_WEEK: {
        int woy = date2isoweek(tm->tm_year, tm->tm_mon, tm->tm_mday);
        /* The week may belong to the neighbouring ISO year. */
        if (woy >= 52 && tm->tm_mon == 1)
            --tm->tm_year;
        if (woy <= 1 && tm->tm_mon == MONTHS_PER_YEAR)
            ++tm->tm_year;
        isoweek2date(woy, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
        tm->tm_hour = 0;
        tm->tm_min = 0;
        tm->tm_sec = 0;
        *fsec = 0;
        return true;
    }
    case DV_MILLENNIUM:
        // Millennia and centuries start with year 1 and not year 0: 2024 gives 3023 / 1000 = 3 and
        // then 2001. Year 0 stands for 1 BC, so the other branch handles the years before our era.
        if (tm->tm_year > 0)
            tm->tm_year = ((tm->tm_year + 999) / 1000) * 1000 - 999;
        else
            tm->tm_year = ((tm->tm_year - 1000) / 1000) * 1000 + 1;
        [[fallthrough]];
    case DV_CENTURY:
        // The cases fall through so that each unit also clears all smaller ones, but the year may
        // be truncated only once. Letting the decade step see 2001 or 1901 would turn it into 2000
        // or 1900, hence the tests on val.
        if (val != DV_MILLENNIUM) {
            if (tm->tm_year > 0)
                tm->tm_year = ((tm->tm_year + 99) / 100) * 100 - 99;
            else
                tm->tm_year = ((tm->tm_year - 100) / 100) * 100 + 1;
        }
        [[fallthrough]];
    case DV_DECADE:
        if (val != DV_MILLENNIUM && val != DV_CENTURY) {
            if (tm->tm_year > 0)
                tm->tm_year = (tm->tm_year / 10) * 10;
            else
                tm->tm_year = ((tm->tm_year - 9) / 10) * 10;
        }
        [[fallthrough]];
    case DV_YEAR:
        tm->tm_mon = 1;
        [[fallthrough]];
    case DV_QUARTER:
        // Gives the first month of the quarter, August becoming 7. When reached from the year case
        // the month is 1 and stays 1.
        tm->tm_mon = ((tm->tm_mon - 1) / 3) * 3 + 1;
        [[fallthrough]];
    case DV_MONTH:
        tm->tm_mday = 1;
        [[fallthrough]];
    case DV_DAY:
        tm->tm_hour = 0;
        [[fallthrough]];
    case DV_HOUR:
        tm->tm_min = 0;
        [[fallthrough]];
    case DV_MINUTE:
        tm->tm_sec = 0;
        [[fallthrough]];
    case DV_SECOND:
        *fsec = 0;
        return true;
    case DV_MILLISEC:
        *fsec = (*fsec / 1000) * 1000;
        return true;
    case DV_MICROSEC:
        return true;
    default:
        return false;
    }
}

TimestampMicros timestamp_trunc_common(const varlena *units, TimestampMicros timestamp, TsKind kind,
                                       const char *routine = __builtin_FUNCTION())
{
    if (TIMESTAMP_NOT_FINITE(timestamp))
        return timestamp;
    char lowunits[MAXDATELEN + 1];
    DecodeTextArgument(units, lowunits, sizeof(lowunits), true);
    int val;
    int type = DecodeUnits(0, lowunits, &val);
    if (type != TK_UNITS)
        units_error(kind_name(kind), lowunits, false, routine);

    // Only the type with time zone is split in the session zone and put together again with the
    // offset; a plain timestamp is truncated on its own fields.
    const bool withzone = kind == TsKind::TimestampTz;
    BrokenDownTime tt{};
    int32 fsec;
    int tz;
    if (timestamp2tm(timestamp, withzone ? &tz : nullptr, &tt, &fsec, nullptr, nullptr) != 0)
        timestamp_out_of_range(routine);
    if (!truncate_fields(val, &tt, &fsec))
        units_error(kind_name(kind), lowunits, true, routine);
    /* Whole days and more start at local midnight, whatever the input's offset. */
    if (withzone && (val == DV_DAY || val == DV_WEEK || val == DV_MONTH || val == DV_QUARTER ||
                     val == DV_YEAR || val == DV_DECADE || val == DV_CENTURY || val == DV_MILLENNIUM))
        tz = DetermineTimeZoneOffset(&tt, session_timezone);
    TimestampMicros result;
    if (tm2timestamp(&tt, fsec, withzone ? &tz : nullptr, &result) != 0)
        timestamp_out_of_range(routine);
    return result;
}

// Numbers the year, decade, century or millennium. Year 0 stands for 1 BC, and since no year 0 is
// to be reported it becomes -1. The year 2000 is still in century 20 and 2001 is in 21.
double year_field(int val, int year)
{
    switch (val) {
    case DV_YEAR:
        return year > 0 ? year : year - 1;
    case DV_DECADE:
        return year >= 0 ? year / 10 : (year - 9) / 10;
    case DV_CENTURY:
        return year > 0 ? (year + 99) / 100 : (year - 100) / 100;
    default: /* millennium */
        return year > 0 ? (year + 999) / 1000 : (year - 1000) / 1000;
    }
}

// Looks the field name up among the units first and then among the special words, since epoch and
// the weekday fields are found by DecodeSpecial.
double timestamp_part_common(const varlena *units, TimestampMicros timestamp, TsKind kind,
                             const char *routine = __builtin_FUNCTION())
{
    if (TIMESTAMP_NOT_FINITE(timestamp))
        return 0.0;
    char lowunits[MAXDATELEN + 1];
    DecodeTextArgument(units, lowunits, sizeof(lowunits), true);
    int val;
    int type = DecodeUnits(0, lowunits, &val);
    if (type == TK_UNKNOWN)
        type = DecodeSpecial(0, lowunits, &val);

    const bool withzone = kind == TsKind::TimestampTz;
    BrokenDownTime tt{};
    int32 fsec;
    int tz = 0;
    const char *tzn;
    // Called only where calendar fields are needed. The epoch is computed from the stored count
    // alone and so needs neither the split nor the zone.
    auto split = [&]() {
        if (timestamp2tm(timestamp, withzone ? &tz : nullptr, &tt, &fsec, withzone ? &tzn : nullptr,
                         nullptr) != 0)
            timestamp_out_of_range(routine);
    };

    if (type == TK_UNITS) {
        split();
        switch (val) {
        case DV_MICROSEC:
            // Milliseconds and microseconds include the whole seconds: 5.25 seconds give 5250 and
            // 5250000, not just the fraction.
            return tt.tm_sec * 1000000.0 + fsec;
        case DV_MILLISEC:
            return tt.tm_sec * 1000.0 + fsec / 1000.0;
        case DV_SECOND:
            return tt.tm_sec + fsec / 1000000.0;
        case DV_MINUTE:
            return tt.tm_min;
        case DV_HOUR:
            return tt.tm_hour;
        case DV_DAY:
            return tt.tm_mday;
        case DV_MONTH:
            return tt.tm_mon;
        case DV_QUARTER:
            return (tt.tm_mon - 1) / 3 + 1;
        case DV_WEEK:
            return date2isoweek(tt.tm_year, tt.tm_mon, tt.tm_mday);
        case DV_YEAR:
        case DV_DECADE:
        case DV_CENTURY:
        case DV_MILLENNIUM:
            return year_field(val, tt.tm_year);
        case DV_JULIAN:
            // The Julian day number plus the elapsed part of the day, counted from midnight of the
            // fields, so noon adds 0.5.
            return date2j(tt.tm_year, tt.tm_mon, tt.tm_mday) +
                   (tt.tm_hour * 3600.0 + tt.tm_min * 60.0 + tt.tm_sec + fsec / 1000000.0) / 86400.0;
        case DV_ISOYEAR:
            return date2isoyear(tt.tm_year, tt.tm_mon, tt.tm_mday);
        case DV_TZ:
            if (withzone)
                return -tz;
            break;
        case DV_TZ_HOUR:
            // Truncation keeps the sign for western zones. An offset of +05:30 is tz -19800 and
            // gives hour 5; the minute case below turns it into 330 minutes and removes 5 full
            // hours, leaving 30.
            if (withzone)
                return trunc(-tz / 3600.0);
            break;
        case DV_TZ_MINUTE:
            if (withzone) {
                double m = -tz / 60.0;
                double q = trunc(m / 60.0);
                if (q != 0)
                    m -= rint(q * 60.0);
                return m;
            }
            break;
        default:
            break;
        }
        units_error(kind_name(kind), lowunits, true, routine);
    }
    if (type == TK_RESERVED) {
        switch (val) {
        case DV_EPOCH:
            /* 128 bits: the difference of a late timestamp and the epoch leaves 64 */
            return static_cast<double>(static_cast<__int128>(timestamp) - SetEpochTimestamp()) / 1000000.0;
        case DV_DOW:
        case DV_ISODOW: {
            split();
            int dow = j2day(date2j(tt.tm_year, tt.tm_mon, tt.tm_mday));
            // Both fields count Monday as 1, but the ISO form places Sunday at the end as 7, the
            // other one at the start as 0.
            return (val == DV_ISODOW && dow == 0) ? 7 : dow;
        }
        case DV_DOY:
            split();
            // Both dates are Julian day numbers, so leap years need no special treatment; January
            // 1 gives 1.
            return date2j(tt.tm_year, tt.tm_mon, tt.tm_mday) - date2j(tt.tm_year, 1, 1) + 1;
        default:
            units_error(kind_name(kind), lowunits, true, routine);
        }
    }
    units_error(kind_name(kind), lowunits, false, routine);
}

} // namespace

Datum timestamp_trunc(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_trunc_common(reinterpret_cast<varlena *>(QX_GETARG_POINTER(0)),
                                           QX_GETARG_INT64(1), TsKind::Timestamp));
}

Datum timestamptz_trunc(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_trunc_common(reinterpret_cast<varlena *>(QX_GETARG_POINTER(0)),
                                           QX_GETARG_INT64(1), TsKind::TimestampTz));
}

Datum timestamp_part(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(timestamp_part_common(reinterpret_cast<varlena *>(QX_GETARG_POINTER(0)),
                                           QX_GETARG_INT64(1), TsKind::Timestamp));
}

Datum timestamptz_part(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(timestamp_part_common(reinterpret_cast<varlena *>(QX_GETARG_POINTER(0)),
                                           QX_GETARG_INT64(1), TsKind::TimestampTz));
}

Datum interval_trunc(QX_FUNCTION_ARGS)
{
    // Unlike the timestamp version, this works on the interval's own parts with no calendar. Weeks
    // are not offered as a unit, and negative values are cut toward zero.
    const varlena *units = reinterpret_cast<varlena *>(QX_GETARG_POINTER(0));
    const IntervalValue *span = DatumGetIntervalP(QX_GETARG_DATUM(1));
    char lowunits[MAXDATELEN + 1];
    DecodeTextArgument(units, lowunits, sizeof(lowunits), true);
    int val;
    int type = DecodeUnits(0, lowunits, &val);
    if (type != TK_UNITS)
        units_error("interval", lowunits, false);
    BrokenDownTime tt{};
    int32 fsec;
    if (interval2tm(*span, &tt, &fsec) != 0)
        elog(ERROR, "could not convert interval to tm");
    // Each case also clears everything below it by falling through. The year steps need no guards
    // here, as intervals count from zero: 1234 years cut to 1000 stay 1000 when cut again to
    // centuries and decades.
    switch (val) {
    case DV_MILLENNIUM:
        tt.tm_year = (tt.tm_year / 1000) * 1000;
        [[fallthrough]];
    case DV_CENTURY:
        tt.tm_year = (tt.tm_year / 100) * 100;
        [[fallthrough]];
    case DV_DECADE:
        tt.tm_year = (tt.tm_year / 10) * 10;
        [[fallthrough]];
    case DV_YEAR:
        tt.tm_mon = 0;
        [[fallthrough]];
    case DV_QUARTER:
        // Months of an interval count from 0, not 1, so 8 months become 6.
        tt.tm_mon = 3 * (tt.tm_mon / 3);
        [[fallthrough]];
    case DV_MONTH:
        tt.tm_mday = 0;
        [[fallthrough]];
    case DV_DAY:
        tt.tm_hour = 0;
        [[fallthrough]];
    case DV_HOUR:
        tt.tm_min = 0;
        [[fallthrough]];
    case DV_MINUTE:
        tt.tm_sec = 0;
        [[fallthrough]];
    case DV_SECOND:
        fsec = 0;
        break;
    case DV_MILLISEC:
        fsec = (fsec / 1000) * 1000;
        break;
    case DV_MICROSEC:
        break;
    default:
        units_error("interval", lowunits, true);
    }
    IntervalValue *result = new_interval();
    if (tm2interval(&tt, fsec, result) != 0)
        interval_out_of_range();
    QX_RETURN_POINTER(result);
}

Datum interval_part(QX_FUNCTION_ARGS)
{
    const varlena *units = reinterpret_cast<varlena *>(QX_GETARG_POINTER(0));
    const IntervalValue *span = DatumGetIntervalP(QX_GETARG_DATUM(1));
    char lowunits[MAXDATELEN + 1];
    DecodeTextArgument(units, lowunits, sizeof(lowunits), true);
    int val;
    int type = DecodeUnits(0, lowunits, &val);
    if (type == TK_UNKNOWN)
        type = DecodeSpecial(0, lowunits, &val);
    // Units are read from the split parts and not from totals: 14 months have month 2 and year 1,
    // and 26 hours have hour 26, because time is never carried into days.
    if (type == TK_UNITS) {
        BrokenDownTime tt{};
        int32 fsec;
        if (interval2tm(*span, &tt, &fsec) != 0)
            elog(ERROR, "could not convert interval to tm");
        double result;
        switch (val) {
        case DV_MICROSEC:
            result = tt.tm_sec * 1000000.0 + fsec;
            break;
        case DV_MILLISEC:
            result = tt.tm_sec * 1000.0 + fsec / 1000.0;
            break;
        case DV_SECOND:
            result = tt.tm_sec + fsec / 1000000.0;
            break;
        case DV_MINUTE:
            result = tt.tm_min;
            break;
        case DV_HOUR:
            result = tt.tm_hour;
            break;
        case DV_DAY:
            result = tt.tm_mday;
            break;
        case DV_MONTH:
            result = tt.tm_mon;
            break;
        case DV_QUARTER:
            // The quarter counts from 1 although the months start at 0, so 0 to 2 months are
            // quarter 1.
            result = tt.tm_mon / 3 + 1;
            break;
        case DV_YEAR:
            result = tt.tm_year;
            break;
        case DV_DECADE:
            result = tt.tm_year / 10;
            break;
        case DV_CENTURY:
            result = tt.tm_year / 100;
            break;
        case DV_MILLENNIUM:
            result = tt.tm_year / 1000;
            break;
        default:
            units_error("interval", lowunits, true);
        }
        QX_RETURN_FLOAT8(result);
    }
    if (type == TK_RESERVED && val == DV_EPOCH) {
        // Total seconds need assumed lengths: full years count as SECS_PER_YEAR and only the
        // remaining months as DAYS_PER_MONTH days. A year therefore need not equal 12 separate
        // months here, nor need the result agree with the key used for comparisons.
        double result = span->time / 1000000.0 + static_cast<double>(SECS_PER_YEAR) * (span->month / MONTHS_PER_YEAR) +
                        static_cast<double>(DAYS_PER_MONTH * SECS_PER_DAY) * (span->month % MONTHS_PER_YEAR) +
                        static_cast<double>(SECS_PER_DAY) * span->day;
        QX_RETURN_FLOAT8(result);
    }
    units_error("interval", lowunits, false);
}

/* ---- time zones ---- */

TimestampMicros timestamp2timestamptz(TimestampMicros timestamp)
{
    // Reads the plain timestamp as a wall-clock time in the session zone. Infinite values are the
    // same in both types and have no clock time, so they are passed on.
    if (TIMESTAMP_NOT_FINITE(timestamp))
        return timestamp;
    BrokenDownTime tt{};
    int32 fsec;
    if (timestamp2tm(timestamp, nullptr, &tt, &fsec, nullptr, nullptr) != 0)
        timestamp_out_of_range();
    // The zone rules decide which offset applied on that local date and time; tm2timestamp then
    // uses it to get UTC.
    int tz = DetermineTimeZoneOffset(&tt, session_timezone);
    TimestampMicros result;
    if (tm2timestamp(&tt, fsec, &tz, &result) != 0)
        timestamp_out_of_range();
    return result;
}

Datum timestamp_timestamptz(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp2timestamptz(QX_GETARG_INT64(0)));
}

Datum timestamptz_timestamp(QX_FUNCTION_ARGS)
{
    TimestampMicros timestamp = QX_GETARG_INT64(0);
    if (TIMESTAMP_NOT_FINITE(timestamp))
        QX_RETURN_INT64(timestamp);
    BrokenDownTime tt{};
    int32 fsec;
    int tz;
    TimestampMicros result;
    // Splitting in the session zone and joining without an offset stores the local clock reading
    // itself. It undoes timestamp2timestamptz, except for clock times that a daylight saving
    // change skips or repeats.
    if (timestamp2tm(timestamp, &tz, &tt, &fsec, nullptr, nullptr) != 0 ||
        tm2timestamp(&tt, fsec, nullptr, &result) != 0)
        timestamp_out_of_range();
    QX_RETURN_INT64(result);
}

namespace {

/*
 * The zone argument of AT TIME ZONE: an abbreviation gives *abbrev_minutes
 * (minutes west) and true; otherwise the named zone, or ERROR.
 */
bool resolve_zone_text(const varlena *zone, char *tzname, size_t len, int *abbrev_minutes, qx_tz **named,
                       const char *routine = __builtin_FUNCTION())
{
    // The name is decoded twice: with its case kept for the zone lookup and the error message, and
    // in lower case for the table of abbreviations.
    DecodeTextArgument(zone, tzname, len, false);
    char lowzone[MAXDATELEN + 1];
    DecodeTextArgument(zone, lowzone, sizeof(lowzone), true);
    int val;
    int type = DecodeSpecial(0, lowzone, &val);
    // Abbreviations are tried first, so a word that is both an abbreviation and a zone name is
    // taken as the fixed offset, without daylight saving rules.
    if (type == TK_ZONE || type == TK_DST_ZONE) {
        *abbrev_minutes = val;
        return true;
    }
    *named = qx_tzset(tzname);
    if (*named == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("time zone \"%s\" not recognized", tzname)));
    return false;
}

[[noreturn]] void could_not_convert(const char *tzname, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("could not convert to time zone \"%s\"", tzname)));
    qx_unreachable();
}

int64 interval_zone_seconds(const IntervalValue *zone, const char *routine = __builtin_FUNCTION())
{
    // A month has no fixed length, so it cannot be part of an offset. The interval is printed only
    // to show it in the message.
    if (zone->month != 0) {
        char *text = DatumGetCString(DirectFunctionCall1(interval_out, PointerGetDatum(zone)));
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("interval time zone \"%s\" must not specify month", text)));
    }
    // Offsets are in whole seconds; any fraction is cut off.
    return zone->time / USECS_PER_SEC;
}

} // namespace

namespace {

/*
 * AT TIME ZONE with a zone text: to_utc reads a wall-clock timestamp in the
 * zone (giving timestamptz), else a timestamptz is read on the zone's clock.
 */
TimestampMicros timestamp_at_zone(const varlena *zone, TimestampMicros timestamp, bool to_utc,
                                  const char *routine = __builtin_FUNCTION())
{
    if (TIMESTAMP_NOT_FINITE(timestamp))
        return timestamp;
    char tzname[256];
    int minutes;
    qx_tz *named = nullptr;
    TimestampMicros result;
    if (resolve_zone_text(zone, tzname, sizeof(tzname), &minutes, &named, routine)) {
        // An abbreviation is a constant shift. For one 300 minutes west, the wall-clock time 12:00
        // becomes 17:00 UTC, and in the other direction 17:00 UTC is shown as 12:00.
        int64 shift = static_cast<int64>(minutes) * USECS_PER_MINUTE;
        if (__builtin_add_overflow(timestamp, to_utc ? shift : -shift, &result))
            timestamp_out_of_range(routine);
        return result;
    }
    BrokenDownTime tt{};
    int32 fsec;
    int tz;
    // Toward UTC the value already holds clock fields, so it is split without a zone and the
    // offset is looked up afterwards. In the other direction the split itself applies the named
    // zone, and the fields are joined again without an offset.
    if (timestamp2tm(timestamp, to_utc ? nullptr : &tz, &tt, &fsec, nullptr, to_utc ? nullptr : named) != 0)
        timestamp_out_of_range(routine);
    if (to_utc)
        tz = DetermineTimeZoneOffset(&tt, named);
    if (tm2timestamp(&tt, fsec, to_utc ? &tz : nullptr, &result) != 0)
        could_not_convert(tzname, routine);
    return result;
}

/* AT TIME ZONE with an interval, an offset east of UTC. */
TimestampMicros timestamp_at_izone(const IntervalValue *zone, TimestampMicros timestamp, bool to_utc,
                                   const char *routine = __builtin_FUNCTION())
{
    if (TIMESTAMP_NOT_FINITE(timestamp))
        return timestamp;
    // East is positive here, opposite to the abbreviations, so the signs are reversed: with an
    // interval of 2 hours the wall-clock time 12:00 becomes 10:00 UTC.
    int64 shift = interval_zone_seconds(zone, routine) * USECS_PER_SEC;
    TimestampMicros result;
    if (__builtin_add_overflow(timestamp, to_utc ? -shift : shift, &result))
        timestamp_out_of_range(routine);
    return result;
}

} // namespace

Datum timestamp_zone(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_at_zone(reinterpret_cast<varlena *>(QX_GETARG_POINTER(0)), QX_GETARG_INT64(1), true));
}

Datum timestamptz_zone(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_at_zone(reinterpret_cast<varlena *>(QX_GETARG_POINTER(0)), QX_GETARG_INT64(1), false));
}

Datum timestamp_izone(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_at_izone(DatumGetIntervalP(QX_GETARG_DATUM(0)), QX_GETARG_INT64(1), true));
}

Datum timestamptz_izone(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(timestamp_at_izone(DatumGetIntervalP(QX_GETARG_DATUM(0)), QX_GETARG_INT64(1), false));
}

/* ---- OVERLAPS ---- */

Datum overlaps_timestamp(QX_FUNCTION_ARGS)
{
    bool ts1IsNull = QX_ARGISNULL(0);
    bool te1IsNull = QX_ARGISNULL(1);
    bool ts2IsNull = QX_ARGISNULL(2);
    bool te2IsNull = QX_ARGISNULL(3);
    // The values are fetched before the null flags are considered, so a value means something only
    // if its flag is false. For that reason the flags are passed along with them.
    TimestampMicros ts1 = QX_GETARG_INT64(0);
    TimestampMicros te1 = QX_GETARG_INT64(1);
    TimestampMicros ts2 = QX_GETARG_INT64(2);
    TimestampMicros te2 = QX_GETARG_INT64(3);
    // The logic is shared with other types and only the comparison is supplied here. A negative
    // result means unknown because of null arguments, otherwise zero means no overlap.
    int r = OverlapsCommon(ts1IsNull, ts1, te1IsNull, te1, ts2IsNull, ts2, te2IsNull, te2,
                           [](Datum a, Datum b) { return timestamp_cmp_internal(a, b); });
    if (r < 0)
        QX_RETURN_NULL();
    QX_RETURN_BOOL(r != 0);
}

/* ---- series ---- */

namespace {

// What a running series keeps between calls. The step is held by value, so it does not depend on
// the argument of the first call.
struct TimestampSeries {
    TimestampMicros current;
    TimestampMicros finish;
    IntervalValue step;
    // The sign of the whole step as interval comparison sees it, computed once. It decides whether
    // the series counts up to finish or down to it.
    int step_sign;
    bool done; /* an infinite start never advances: it is returned once */
};

Datum generate_series_common(FunctionCallFrame *fcinfo, bool withzone, const char *routine = __builtin_FUNCTION())
{
    MultiCallState *funcctx;
    // An empty extra pointer marks the first call of a series; the arguments are read and checked
    // only then.
    if (fcinfo->function->extra == nullptr) {
        const IntervalValue *step = DatumGetIntervalP(QX_GETARG_DATUM(2));
        IntervalValue zero{};
        int sign = interval_cmp_internal(step, &zero);
        // A step that compares as zero would never reach the end. The test uses the combined key,
        // so with 30 days to a month a step of 1 month -30 days is refused too.
        if (sign == 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("step size cannot equal zero")));
        funcctx = init_MultiFuncCall(fcinfo);
        // The state has to outlive this call, so it is allocated in the context that lasts for the
        // whole series and the previous context is restored afterwards.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        auto *state = palloc_object<TimestampSeries>();
        state->current = QX_GETARG_INT64(0);
        state->finish = QX_GETARG_INT64(1);
        state->step = *step;
        state->step_sign = sign;
        state->done = false;
        funcctx->user_state = state;
        MemoryContextSwitchTo(old);
    }
    funcctx = per_MultiFuncCall(fcinfo);
    auto *state = static_cast<TimestampSeries *>(funcctx->user_state);
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    int c = timestamp_cmp_internal(state->current, state->finish);
    // The end value itself belongs to the series. When the start is already past it in the
    // direction of the step, the very first call ends the series without a row.
    if (!state->done && ((state->step_sign > 0 && c <= 0) || (state->step_sign < 0 && c >= 0))) {
        TimestampMicros result = state->current;
        if (TIMESTAMP_NOT_FINITE(result))
            state->done = true;
        else
            state->current = timestamp_add_interval(result, &state->step, withzone, routine);
        funcctx->call_count++;
        rsi->isDone = ExprMultipleResult;
        QX_RETURN_INT64(result);
    }
    // Cleans up before the end is reported through isDone; the NULL returned along with it is not
    // a row.
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    QX_RETURN_NULL();
}

} // namespace

Datum generate_series_timestamp(QX_FUNCTION_ARGS)
{
    return generate_series_common(fcinfo, false);
}

Datum generate_series_timestamptz(QX_FUNCTION_ARGS)
{
    return generate_series_common(fcinfo, true);
}

/* ---- clocks ---- */

Datum now(FunctionCallFrame *)
{
    // Reports the start of the transaction and not the present moment, so repeated calls within
    // one transaction agree.
    QX_RETURN_INT64(GetCurrentTransactionStartTimestamp());
}

Datum statement_timestamp(FunctionCallFrame *)
{
    QX_RETURN_INT64(GetCurrentStatementStartTimestamp());
}

Datum clock_timestamp(FunctionCallFrame *)
{
    // Reads the system clock at each call, so values may differ even within one statement.
    QX_RETURN_INT64(GetCurrentTimestamp());
}

Datum qx_qxmaster_start_time(FunctionCallFrame *)
{
    QX_RETURN_INT64(QxStartTime);
}

Datum qx_conf_load_time(FunctionCallFrame *)
{
    QX_RETURN_INT64(QxReloadTime);
}
