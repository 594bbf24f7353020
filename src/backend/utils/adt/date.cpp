/*
 * The date, time and time with time zone types: text input and output,
 * comparison, arithmetic, conversions to and from timestamps, precision
 * modifiers, rotation between zones and field extraction.
 */
#include "corvex.h"

#include "access/hash.h"
#include "fmgr.h"
#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/nabstime.h"
#include "utils/sortsupport.h"
#include "utils/timestamp.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {

constexpr int OUTBUF = 128;

// Indexed by precision 0 to 6: the step in microseconds a time is rounded to, and below it the
// half step added before the truncating division. At precision 2 the step is 10000 and the half
// step 5000; at 6 the step is 1 and nothing is added.
const int64 TimeScales[MAX_TIME_PRECISION + 1] = {1000000, 100000, 10000, 1000, 100, 10, 1};
const int64 TimeOffsets[MAX_TIME_PRECISION + 1] = {500000, 50000, 5000, 500, 50, 5, 0};

// The default argument is evaluated where the call stands, so the error carries the caller's name.
// Helpers that take a routine of their own pass it on, which keeps the SQL-level function in the
// report.
[[noreturn]] void timestamp_out_of_range(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range")));
    qx_unreachable();
}

/* Brings a time into 0 .. one day exclusive. */
TimeADT wrap_time(TimeADT t)
{
    // The remainder keeps the sign of the dividend, hence the correction below: minus one hour
    // stays -3600000000 and becomes 23:00 once a day is added. Exactly one day (24:00) turns into
    // 00:00.
    t %= USECS_PER_DAY;
    if (t < 0)
        t += USECS_PER_DAY;
    return t;
}

} // namespace

/* ---- date ---- */

void EncodeSpecialDate(DateADT dt, char *str)
{
    // Accepts just the two infinite markers; a finite date is an error. The buffer must hold at
    // least 10 bytes, the length of "-infinity" with its terminator.
    if (dt == DATEVAL_NOBEGIN)
        strcpy(str, "-infinity");
    else if (dt == DATEVAL_NOEND)
        strcpy(str, "infinity");
    else
        elog(ERROR, "invalid argument for EncodeSpecialDate");
}

// Decodes the text into calendar fields and stores the day as an offset from PARSE_EPOCH_JDATE.
// The infinite words return at once, while "epoch" fills the fields and joins the ordinary path
// through the range check.
Datum date_in(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    int dtype;
    int tzp;
    int32 fsec;
    BrokenDownTime tt{};
    DecodeDateTimeText(str, MAXDATELEN + 1, false, "date", &dtype, &tt, &fsec, &tzp);

    switch (dtype) {
    case DV_DATE:
        break;
    case DV_CURRENT:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("date/time value \"current\" is no longer supported")));
        break;
    case DV_EPOCH:
        GetEpochTime(&tt);
        break;
    case DV_LATE:
        QX_RETURN_INT32(DATEVAL_NOEND);
    case DV_EARLY:
        QX_RETURN_INT32(DATEVAL_NOBEGIN);
    default:
        DateTimeParseError(PARSE_BAD_FORMAT, str, "date");
    }

    // Must come before date2j, which would otherwise compute a day number from a year it cannot
    // represent.
    if (!IS_VALID_JULIAN(tt.tm_year, tt.tm_mon, tt.tm_mday))
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range: \"%s\"", str)));
    QX_RETURN_INT32(date2j(tt.tm_year, tt.tm_mon, tt.tm_mday) - PARSE_EPOCH_JDATE);
}

Datum date_out(QX_FUNCTION_ARGS)
{
    DateADT date = QX_GETARG_INT32(0);
    char buf[OUTBUF];
    // The infinite markers are ordinary int32 values, so they are singled out before the day
    // arithmetic would treat them as days.
    if (DATE_NOT_FINITE(date)) {
        EncodeSpecialDate(date, buf);
    } else {
        BrokenDownTime tt{};
        /* Day arithmetic may leave the input range; the sum is taken as j2date reads it, unsigned. */
        j2date(static_cast<int>(static_cast<uint32>(static_cast<int64>(date) + PARSE_EPOCH_JDATE)), &tt.tm_year,
               &tt.tm_mon, &tt.tm_mday);
        EncodeDateOnly(&tt, DateStyle, buf);
    }
    QX_RETURN_CSTRING(pstrdup(buf));
}

Datum date_recv(QX_FUNCTION_ARGS)
{
    auto *buf = reinterpret_cast<StringInfo>(QX_GETARG_POINTER(0));
    // The check below does both bounds in one comparison: a day before Julian day 0 is negative,
    // and -1 reads as 4294967295 when unsigned, which lies past the upper bound. Infinite markers
    // are let through because date_send writes them unchanged.
    auto result = static_cast<DateADT>(zq_getmsgint(buf, 4));
    /* The text input's range exactly: Julian day 0 up to 5874897-12-31. */
    if (!DATE_NOT_FINITE(result) &&
        static_cast<uint32>(static_cast<int64>(result) + PARSE_EPOCH_JDATE) >= DATE_END_JULIAN)
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range")));
    QX_RETURN_INT32(result);
}

Datum date_send(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, QX_GETARG_INT32(0), 4);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

// One use defines seven functions; for lt they run from date_lt and date_lt_timestamp to time_lt
// and timetz_lt. Mixed comparisons widen the date to its midnight and test a three-way result
// against 0, so a date is less than noon of the same day. Widening raises an error for a date
// beyond the timestamp range, and the timestamptz forms depend on the session's time zone.
#define DATE_CMP_FUNCS(name, op)                                                                   \
    Datum date_##name(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_INT32(0) op QX_GETARG_INT32(1)); } \
    Datum date_##name##_timestamp(QX_FUNCTION_ARGS)                                                \
    {                                                                                              \
        QX_RETURN_BOOL(timestamp_cmp_internal(date2timestamp(QX_GETARG_INT32(0)), QX_GETARG_INT64(1)) op 0); \
    }                                                                                              \
    Datum date_##name##_timestamptz(QX_FUNCTION_ARGS)                                              \
    {                                                                                              \
        QX_RETURN_BOOL(timestamp_cmp_internal(date2timestamptz(QX_GETARG_INT32(0)), QX_GETARG_INT64(1)) op 0); \
    }                                                                                              \
    Datum timestamp_##name##_date(QX_FUNCTION_ARGS)                                                \
    {                                                                                              \
        QX_RETURN_BOOL(timestamp_cmp_internal(QX_GETARG_INT64(0), date2timestamp(QX_GETARG_INT32(1))) op 0); \
    }                                                                                              \
    Datum timestamptz_##name##_date(QX_FUNCTION_ARGS)                                              \
    {                                                                                              \
        QX_RETURN_BOOL(timestamp_cmp_internal(QX_GETARG_INT64(0), date2timestamptz(QX_GETARG_INT32(1))) op 0); \
    }                                                                                              \
    Datum time_##name(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_INT64(0) op QX_GETARG_INT64(1)); } \
    Datum timetz_##name(QX_FUNCTION_ARGS)                                                          \
    {                                                                                              \
        QX_RETURN_BOOL(timetz_cmp_internal(DatumGetTimeTzADTP(QX_GETARG_DATUM(0)),                 \
                                           DatumGetTimeTzADTP(QX_GETARG_DATUM(1))) op 0);          \
    }

DATE_CMP_FUNCS(eq, ==)
DATE_CMP_FUNCS(ne, !=)
DATE_CMP_FUNCS(lt, <)
DATE_CMP_FUNCS(gt, >)
DATE_CMP_FUNCS(le, <=)
DATE_CMP_FUNCS(ge, >=)

namespace {

// Compares instead of subtracting, since a difference of two distant values could overflow and
// flip the sign.
template <typename T>
int32 cmp3(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

Datum date_cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(cmp3(QX_GETARG_INT32(0), QX_GETARG_INT32(1)));
}

namespace {

// Has to order dates exactly as date_cmp does, or sorts and comparisons would disagree; both go
// through cmp3 for that reason.
int date_fastcmp(Datum x, Datum y, SortSupport)
{
    return cmp3(DatumGetDateADT(x), DatumGetDateADT(y));
}

} // namespace

// Stores the comparator in the caller's SortSupport, so the sort can call date_fastcmp directly
// with plain Datums.
Datum date_sortsupport(QX_FUNCTION_ARGS)
{
    ((SortSupport) QX_GETARG_POINTER(0))->comparator = date_fastcmp;
    QX_RETURN_VOID();
}

Datum date_cmp_timestamp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timestamp_cmp_internal(date2timestamp(QX_GETARG_INT32(0)), QX_GETARG_INT64(1)));
}

// The date stands for midnight in the session's zone, so the same pair of arguments can compare
// differently after the zone setting changes.
Datum date_cmp_timestamptz(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timestamp_cmp_internal(date2timestamptz(QX_GETARG_INT32(0)), QX_GETARG_INT64(1)));
}

Datum timestamp_cmp_date(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timestamp_cmp_internal(QX_GETARG_INT64(0), date2timestamp(QX_GETARG_INT32(1))));
}

Datum timestamptz_cmp_date(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timestamp_cmp_internal(QX_GETARG_INT64(0), date2timestamptz(QX_GETARG_INT32(1))));
}

Datum date_finite(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(!DATE_NOT_FINITE(QX_GETARG_INT32(0)));
}

Datum date_larger(QX_FUNCTION_ARGS)
{
    DateADT a = QX_GETARG_INT32(0);
    DateADT b = QX_GETARG_INT32(1);
    QX_RETURN_INT32(a > b ? a : b);
}

Datum date_smaller(QX_FUNCTION_ARGS)
{
    DateADT a = QX_GETARG_INT32(0);
    DateADT b = QX_GETARG_INT32(1);
    QX_RETURN_INT32(a < b ? a : b);
}

// Yields a whole number of days. Infinite dates are refused because their markers would give a
// meaningless count.
Datum date_mi(QX_FUNCTION_ARGS)
{
    DateADT a = QX_GETARG_INT32(0);
    DateADT b = QX_GETARG_INT32(1);
    if (DATE_NOT_FINITE(a) || DATE_NOT_FINITE(b))
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("cannot subtract infinite dates")));
    /* Both lie in the date range, so the difference fits. */
    QX_RETURN_INT32(static_cast<int32>(static_cast<int64>(a) - b));
}

namespace {

/*
 * date + days. A sum outside what text input accepts (4714-11-24 BC up to
 * 5874897-12-31) is refused: such a value would print as a date that does
 * not read back. This is a deliberate mend of the former unchecked sum.
 */
DateADT date_add_days(DateADT date, int64 days, const char *routine = __builtin_FUNCTION())
{
    // An infinite date absorbs any number of days, so it is returned before the range check could
    // reject it.
    if (DATE_NOT_FINITE(date))
        return date;
    // Summed in 64 bits, so that two int32 values cannot wrap around and slip back into the valid
    // range.
    int64 r = static_cast<int64>(date) + days;
    // Adding PARSE_EPOCH_JDATE turns the offset into a Julian day number, which must be at least 0
    // and below DATE_END_JULIAN.
    if (r + PARSE_EPOCH_JDATE < 0 || r + PARSE_EPOCH_JDATE >= static_cast<int64>(DATE_END_JULIAN))
        ereport_as(routine, ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range")));
    return static_cast<DateADT>(r);
}

} // namespace

Datum date_pli(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(date_add_days(QX_GETARG_INT32(0), QX_GETARG_INT32(1)));
}

// The count is widened before it is negated: -2147483648 has no positive counterpart in 32 bits,
// but becomes 2147483648 here and then meets the range check.
Datum date_mii(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(date_add_days(QX_GETARG_INT32(0), -static_cast<int64>(QX_GETARG_INT32(1))));
}

// Gives midnight at the start of the day, with no zone applied, and maps each infinite date to the
// matching infinite timestamp.
TimestampMicros date2timestamp(DateADT dateVal)
{
    if (dateVal == DATEVAL_NOBEGIN)
        return DT_NOBEGIN;
    if (dateVal == DATEVAL_NOEND)
        return DT_NOEND;
    TimestampMicros result;
    // The overflow check is needed because an int64 holds only about 106.7 million days of
    // microseconds, far fewer than a date can reach.
    if (__builtin_mul_overflow(static_cast<int64>(dateVal), USECS_PER_DAY, &result))
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range for timestamp")));
    return result;
}

// Gives the UTC instant of local midnight in the session's zone. Offsets count seconds west of UTC
// as positive, so they are added: five hours west is 18000, and local midnight becomes 05:00 UTC.
TimestampMicros date2timestamptz(DateADT dateVal)
{
    /* First the range check: a date that fits a timestamp has a Julian day. */
    TimestampMicros result = date2timestamp(dateVal);
    if (DATE_NOT_FINITE(dateVal))
        return result;
    // Hour, minute and second stay zero, so the offset looked up below is the one that applies at
    // midnight of that day.
    BrokenDownTime tt{};
    j2date(dateVal + PARSE_EPOCH_JDATE, &tt.tm_year, &tt.tm_mon, &tt.tm_mday);
    int tz = DetermineTimeZoneOffset(&tt, session_timezone);
    // A date just inside the timestamp range can still be pushed over its edge by the zone offset,
    // so the addition has a check of its own.
    if (__builtin_add_overflow(result, static_cast<int64>(tz) * USECS_PER_SEC, &result))
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range for timestamp")));
    return result;
}

// Works in double, so a date too large for a timestamp still gets a usable value rather than an
// error. The infinite dates become the largest finite doubles of either sign; two days give
// 1.728e11 microseconds.
double date2timestamp_no_overflow(DateADT dateVal)
{
    if (dateVal == DATEVAL_NOBEGIN)
        return -1.7976931348623157e308;
    if (dateVal == DATEVAL_NOEND)
        return 1.7976931348623157e308;
    return dateVal * 8.64e10;
}

// The date is widened first and the result is a timestamp, so an interval's hours are not lost: a
// date plus 6 hours is 06:00 of that day.
Datum date_pl_interval(QX_FUNCTION_ARGS)
{
    return DirectFunctionCall2(timestamp_pl_interval, Int64GetDatum(date2timestamp(QX_GETARG_INT32(0))),
                               QX_GETARG_DATUM(1));
}

Datum date_mi_interval(QX_FUNCTION_ARGS)
{
    return DirectFunctionCall2(timestamp_mi_interval, Int64GetDatum(date2timestamp(QX_GETARG_INT32(0))),
                               QX_GETARG_DATUM(1));
}

Datum date_timestamp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(date2timestamp(QX_GETARG_INT32(0)));
}

Datum date_timestamptz(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(date2timestamptz(QX_GETARG_INT32(0)));
}

namespace {

// Splits the timestamp into calendar fields and converts back only year, month and day, which
// drops the time of day. Infinite values are mapped first, as they have no fields.
DateADT timestamp_to_date(TimestampMicros timestamp, bool withzone, const char *routine = __builtin_FUNCTION())
{
    if (TIMESTAMP_IS_NOBEGIN(timestamp))
        return DATEVAL_NOBEGIN;
    if (TIMESTAMP_IS_NOEND(timestamp))
        return DATEVAL_NOEND;
    BrokenDownTime tt{};
    int32 fsec;
    int tz;
    // With a zone, the non-null pointer asks for local fields, so the date is the local one and
    // may differ from the UTC date; the offset stored in tz is not used.
    if (timestamp2tm(timestamp, withzone ? &tz : nullptr, &tt, &fsec, nullptr, nullptr) != 0)
        timestamp_out_of_range(routine);
    return date2j(tt.tm_year, tt.tm_mon, tt.tm_mday) - PARSE_EPOCH_JDATE;
}

} // namespace

Datum timestamp_date(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timestamp_to_date(QX_GETARG_INT64(0), false));
}

Datum timestamptz_date(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timestamp_to_date(QX_GETARG_INT64(0), true));
}

Datum abstime_date(QX_FUNCTION_ARGS)
{
    AbsoluteTime abstime = QX_GETARG_INT32(0);
    // The reserved values name no calendar day and are settled before the breakdown into fields:
    // the two infinities become infinite dates and the invalid marker is an error.
    switch (abstime) {
    case ABSTIME_INVALID:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot convert reserved abstime value to date")));
        break;
    case ABSTIME_NEG_INFINITY:
        QX_RETURN_INT32(DATEVAL_NOBEGIN);
    case ABSTIME_POS_INFINITY:
        QX_RETURN_INT32(DATEVAL_NOEND);
    default:
        break;
    }
    BrokenDownTime tt{};
    int tz;
    abstime2tm(abstime, &tz, &tt, nullptr);
    QX_RETURN_INT32(date2j(tt.tm_year, tt.tm_mon, tt.tm_mday) - PARSE_EPOCH_JDATE);
}

/* ---- time and time with time zone ---- */

void AdjustTimeForTypmod(TimeADT *time, int32 typmod)
{
    // A precision outside the table, such as the -1 of a type without modifier, leaves the time as
    // it is; the test also guards the array indexes below.
    if (typmod < 0 || typmod > MAX_TIME_PRECISION)
        return;
    // Rounds halves away from zero, which is why the negative branch subtracts the half step. At
    // precision 2, 1234567 plus 5000 is 1239567, divided gives 123, and the result is 1230000.
    if (*time >= 0)
        *time = ((*time + TimeOffsets[typmod]) / TimeScales[typmod]) * TimeScales[typmod];
    else
        *time = ((*time - TimeOffsets[typmod]) / TimeScales[typmod]) * TimeScales[typmod];
}

int32 anytime_typmod_check(bool istz, int32 typmod)
{
    return AnyTimePrecisionCheck("TIME", istz, typmod, MAX_TIME_PRECISION);
}

ANYTIME_TYPMOD_FUNCS(time, "TIME", MAX_TIME_PRECISION)

int time2tm(TimeADT time, BrokenDownTime *tm, int32 *fsec)
{
    // Peels off the largest unit first and carries the remainder down: 45296789012 becomes 12, 34,
    // 56 and 789012 microseconds. A full day gives hour 24. The date fields are not touched, which
    // time_timetz relies on.
    tm->tm_hour = static_cast<int>(time / USECS_PER_HOUR);
    time -= tm->tm_hour * USECS_PER_HOUR;
    tm->tm_min = static_cast<int>(time / USECS_PER_MINUTE);
    time -= tm->tm_min * USECS_PER_MINUTE;
    tm->tm_sec = static_cast<int>(time / USECS_PER_SEC);
    time -= tm->tm_sec * USECS_PER_SEC;
    *fsec = static_cast<int32>(time);
    return 0;
}

// The fields are the local clock reading; the zone is handed over separately and not applied. A
// caller without need of it may pass a null tzp.
int timetz2tm(const TimeTzADT *time, BrokenDownTime *tm, int32 *fsec, int *tzp)
{
    time2tm(time->time, tm, fsec);
    if (tzp != nullptr)
        *tzp = time->zone;
    return 0;
}

namespace {

/* Parses time text; *tz gets the zone (decoded or the session's). */
TimeADT time_in_common(const char *str, int32 typmod, const char *tname, int *tz)
{
    int dtype;
    int32 fsec;
    BrokenDownTime tt{};
    DecodeDateTimeText(str, MAXDATELEN + 1, true, tname, &dtype, &tt, &fsec, tz);
    TimeADT result = time2t(tt.tm_hour, tt.tm_min, tt.tm_sec, fsec);
    // Rounding comes last and may carry into the next second or hour: 23:59:59.6 at precision 0
    // becomes 24:00:00, which is kept and not wrapped to 00:00.
    AdjustTimeForTypmod(&result, typmod);
    return result;
}

// Allocates the result with palloc, so it lives as long as the current memory context. The zone is
// in seconds, positive to the west of UTC.
TimeTzADT *new_timetz(TimeADT time, int32 zone)
{
    auto *r = palloc_object<TimeTzADT>();
    r->time = time;
    r->zone = zone;
    return r;
}

} // namespace

// Argument 2 is the precision modifier. A zone is still decoded, but dropped here; timetz_in keeps
// it.
Datum time_in(QX_FUNCTION_ARGS)
{
    int tz;
    QX_RETURN_INT64(time_in_common(QX_GETARG_CSTRING(0), QX_GETARG_INT32(2), "time", &tz));
}

Datum timetz_in(QX_FUNCTION_ARGS)
{
    int tz;
    TimeADT t = time_in_common(QX_GETARG_CSTRING(0), QX_GETARG_INT32(2), "time with time zone", &tz);
    QX_RETURN_POINTER(new_timetz(t, tz));
}

Datum time_out(QX_FUNCTION_ARGS)
{
    BrokenDownTime tt{};
    int32 fsec;
    char buf[OUTBUF];
    time2tm(QX_GETARG_INT64(0), &tt, &fsec);
    EncodeTimeOnly(&tt, fsec, false, 0, DateStyle, buf);
    QX_RETURN_CSTRING(pstrdup(buf));
}

Datum timetz_out(QX_FUNCTION_ARGS)
{
    BrokenDownTime tt{};
    int32 fsec;
    int tz;
    char buf[OUTBUF];
    timetz2tm(DatumGetTimeTzADTP(QX_GETARG_DATUM(0)), &tt, &fsec, &tz);
    EncodeTimeOnly(&tt, fsec, true, tz, DateStyle, buf);
    QX_RETURN_CSTRING(pstrdup(buf));
}

Datum time_transform(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(TemporalTransform(MAX_TIME_PRECISION, reinterpret_cast<Node *>(QX_GETARG_POINTER(0))));
}

namespace {

TimeADT time_from_message(StringInfo buf, const char *routine = __builtin_FUNCTION())
{
    TimeADT t = zq_getmsgint64(buf);
    // The unsigned comparison also catches negative values, which read as huge numbers. Exactly
    // one day passes, because 24:00:00 is a valid time.
    if (static_cast<uint64>(t) > static_cast<uint64>(USECS_PER_DAY))
        ereport_as(routine, ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("time out of range")));
    return t;
}

} // namespace

Datum time_recv(QX_FUNCTION_ARGS)
{
    TimeADT t = time_from_message(reinterpret_cast<StringInfo>(QX_GETARG_POINTER(0)));
    // Rounding after the range check cannot leave the range, since one day is a multiple of every
    // step: 86399999999 at most becomes 86400000000.
    AdjustTimeForTypmod(&t, QX_GETARG_INT32(2));
    QX_RETURN_INT64(t);
}

Datum time_send(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint64(&buf, QX_GETARG_INT64(0));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

// Reads the 8-byte time and then the 4-byte zone, the order in which timetz_send writes them; the
// two functions must change together.
Datum timetz_recv(QX_FUNCTION_ARGS)
{
    auto *buf = reinterpret_cast<StringInfo>(QX_GETARG_POINTER(0));
    TimeADT t = time_from_message(buf);
    auto zone = static_cast<int32>(zq_getmsgint(buf, 4));
    /* Zone displacements are limited to less than 16 hours. */
    if (zone <= -57600 || zone >= 57600)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE),
                        errmsg("time zone displacement out of range")));
    AdjustTimeForTypmod(&t, QX_GETARG_INT32(2));
    QX_RETURN_POINTER(new_timetz(t, zone));
}

Datum timetz_send(QX_FUNCTION_ARGS)
{
    const TimeTzADT *t = DatumGetTimeTzADTP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint64(&buf, t->time);
    zq_sendint(&buf, t->zone, 4);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

Datum time_scale(QX_FUNCTION_ARGS)
{
    TimeADT t = QX_GETARG_INT64(0);
    AdjustTimeForTypmod(&t, QX_GETARG_INT32(1));
    QX_RETURN_INT64(t);
}

Datum timetz_scale(QX_FUNCTION_ARGS)
{
    const TimeTzADT *src = DatumGetTimeTzADTP(QX_GETARG_DATUM(0));
    // Rounds a fresh copy, so the argument, which may be stored data the caller still uses, is not
    // modified.
    TimeTzADT *result = new_timetz(src->time, src->zone);
    AdjustTimeForTypmod(&result->time, QX_GETARG_INT32(1));
    QX_RETURN_POINTER(result);
}

// 12:00 at zone 18000 and 18:00 at zone -3600 are both 17:00 UTC, so the tie is broken by zone and
// the first is the greater. The sums are not wrapped to one day.
int timetz_cmp_internal(const TimeTzADT *a, const TimeTzADT *b)
{
    /* By the UTC instant; on a tie the zone further west is the greater. */
    int64 ua = a->time + static_cast<int64>(a->zone) * USECS_PER_SEC;
    int64 ub = b->time + static_cast<int64>(b->zone) * USECS_PER_SEC;
    if (ua != ub)
        return ua < ub ? -1 : 1;
    // Zero comes out only when both zone and time are the same, so equality here agrees with
    // timetz_hash, which mixes both fields.
    return cmp3(a->zone, b->zone);
}

Datum time_cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(cmp3(QX_GETARG_INT64(0), QX_GETARG_INT64(1)));
}

Datum timetz_cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timetz_cmp_internal(DatumGetTimeTzADTP(QX_GETARG_DATUM(0)),
                                        DatumGetTimeTzADTP(QX_GETARG_DATUM(1))));
}

Datum time_hash(QX_FUNCTION_ARGS)
{
    return DirectFunctionCall1(hashint8, QX_GETARG_DATUM(0));
}

// Hashes the two fields separately and not the bytes of the struct, so padding cannot give equal
// values different hashes.
Datum timetz_hash(QX_FUNCTION_ARGS)
{
    const TimeTzADT *t = DatumGetTimeTzADTP(QX_GETARG_DATUM(0));
    uint32 h = DatumGetUInt32(DirectFunctionCall1(hashint8, Int64GetDatum(t->time)));
    QX_RETURN_DATUM(UInt32GetDatum(h ^ hash_uint32(static_cast<uint32>(t->zone))));
}

Datum time_larger(QX_FUNCTION_ARGS)
{
    TimeADT a = QX_GETARG_INT64(0);
    TimeADT b = QX_GETARG_INT64(1);
    QX_RETURN_INT64(a > b ? a : b);
}

Datum time_smaller(QX_FUNCTION_ARGS)
{
    TimeADT a = QX_GETARG_INT64(0);
    TimeADT b = QX_GETARG_INT64(1);
    QX_RETURN_INT64(a < b ? a : b);
}

// Returns one of the argument Datums itself, without a copy. On a tie the second is returned,
// which is harmless because a tie means identical fields.
Datum timetz_larger(QX_FUNCTION_ARGS)
{
    Datum a = QX_GETARG_DATUM(0);
    Datum b = QX_GETARG_DATUM(1);
    return timetz_cmp_internal(DatumGetTimeTzADTP(a), DatumGetTimeTzADTP(b)) > 0 ? a : b;
}

Datum timetz_smaller(QX_FUNCTION_ARGS)
{
    Datum a = QX_GETARG_DATUM(0);
    Datum b = QX_GETARG_DATUM(1);
    return timetz_cmp_internal(DatumGetTimeTzADTP(a), DatumGetTimeTzADTP(b)) < 0 ? a : b;
}

Datum time_pl_interval(QX_FUNCTION_ARGS)
{
    // Only the time part of the interval counts; its days and months have no effect. Reducing it
    // to less than a day first keeps the sum from overflowing: 23:00 plus 25 hours adds one hour
    // and wraps to 00:00.
    QX_RETURN_INT64(wrap_time(QX_GETARG_INT64(0) + DatumGetIntervalP(QX_GETARG_DATUM(1))->time % USECS_PER_DAY));
}

Datum time_mi_interval(QX_FUNCTION_ARGS)
{
    // The difference may be negative and wrap_time brings it back: 01:00 minus 2 hours is 23:00.
    QX_RETURN_INT64(wrap_time(QX_GETARG_INT64(0) - DatumGetIntervalP(QX_GETARG_DATUM(1))->time % USECS_PER_DAY));
}

Datum timetz_pl_interval(QX_FUNCTION_ARGS)
{
    const TimeTzADT *t = DatumGetTimeTzADTP(QX_GETARG_DATUM(0));
    int64 span = DatumGetIntervalP(QX_GETARG_DATUM(1))->time % USECS_PER_DAY;
    // The clock reading moves and the zone is kept as it was.
    QX_RETURN_POINTER(new_timetz(wrap_time(t->time + span), t->zone));
}

Datum timetz_mi_interval(QX_FUNCTION_ARGS)
{
    const TimeTzADT *t = DatumGetTimeTzADTP(QX_GETARG_DATUM(0));
    int64 span = DatumGetIntervalP(QX_GETARG_DATUM(1))->time % USECS_PER_DAY;
    QX_RETURN_POINTER(new_timetz(wrap_time(t->time - span), t->zone));
}

Datum time_mi_time(QX_FUNCTION_ARGS)
{
    auto *result = palloc_object<IntervalValue>();
    // The difference keeps its sign and is not wrapped: 01:00 minus 23:00 is minus 22 hours. It
    // stays in the time part, even when it is a full day.
    result->time = QX_GETARG_INT64(0) - QX_GETARG_INT64(1);
    result->day = 0;
    result->month = 0;
    QX_RETURN_POINTER(result);
}

Datum time_interval(QX_FUNCTION_ARGS)
{
    auto *result = palloc_object<IntervalValue>();
    result->time = QX_GETARG_INT64(0);
    result->day = 0;
    result->month = 0;
    QX_RETURN_POINTER(result);
}

Datum interval_time(QX_FUNCTION_ARGS)
{
    // Days and months are dropped, and a negative span counts back from midnight, so minus one
    // hour becomes 23:00.
    QX_RETURN_INT64(wrap_time(DatumGetIntervalP(QX_GETARG_DATUM(0))->time));
}

namespace {

bool timestamp_time_of_day(TimestampMicros timestamp, bool withzone, TimeADT *result, int *tz,
                           const char *routine = __builtin_FUNCTION())
{
    // An infinite timestamp has no time of day; the callers turn false into an SQL null. Neither
    // output is written in that case.
    if (TIMESTAMP_NOT_FINITE(timestamp))
        return false;
    BrokenDownTime tt{};
    int32 fsec;
    // The zone pointer is passed on only for timestamps with a zone, so without one tz stays unset
    // and timestamp_time must not read it.
    if (timestamp2tm(timestamp, withzone ? tz : nullptr, &tt, &fsec, nullptr, nullptr) != 0)
        timestamp_out_of_range(routine);
    *result = time2t(tt.tm_hour, tt.tm_min, tt.tm_sec, fsec);
    return true;
}

} // namespace

Datum timestamp_time(QX_FUNCTION_ARGS)
{
    TimeADT result;
    int tz;
    if (!timestamp_time_of_day(QX_GETARG_INT64(0), false, &result, &tz))
        QX_RETURN_NULL();
    QX_RETURN_INT64(result);
}

Datum timestamptz_time(QX_FUNCTION_ARGS)
{
    TimeADT result;
    int tz;
    if (!timestamp_time_of_day(QX_GETARG_INT64(0), true, &result, &tz))
        QX_RETURN_NULL();
    QX_RETURN_INT64(result);
}

Datum timestamptz_timetz(QX_FUNCTION_ARGS)
{
    TimeADT result;
    int tz;
    if (!timestamp_time_of_day(QX_GETARG_INT64(0), true, &result, &tz))
        QX_RETURN_NULL();
    QX_RETURN_POINTER(new_timetz(result, tz));
}

Datum datetime_timestamp(QX_FUNCTION_ARGS)
{
    TimestampMicros result = date2timestamp(QX_GETARG_INT32(0));
    // An infinite date stays infinite whatever the time is, so the time must not be added to the
    // marker.
    if (TIMESTAMP_NOT_FINITE(result))
        QX_RETURN_INT64(result);
    if (__builtin_add_overflow(result, QX_GETARG_INT64(1), &result))
        timestamp_out_of_range();
    QX_RETURN_INT64(result);
}

Datum datetimetz_timestamptz(QX_FUNCTION_ARGS)
{
    DateADT date = QX_GETARG_INT32(0);
    const TimeTzADT *t = DatumGetTimeTzADTP(QX_GETARG_DATUM(1));
    // Uses the conversion without a zone, because the offset comes from the time value and not
    // from the session.
    TimestampMicros result = date2timestamp(date);
    if (TIMESTAMP_NOT_FINITE(result))
        QX_RETURN_INT64(result);
    // Adding the zone leads to UTC: midnight plus 12:00 plus 18000 seconds is 17:00 UTC on that
    // date.
    if (__builtin_add_overflow(result, t->time + static_cast<int64>(t->zone) * USECS_PER_SEC, &result))
        timestamp_out_of_range();
    QX_RETURN_INT64(result);
}

Datum timetz_time(QX_FUNCTION_ARGS)
{
    // Keeps the local clock reading and drops the zone without any shift.
    QX_RETURN_INT64(DatumGetTimeTzADTP(QX_GETARG_DATUM(0))->time);
}

Datum time_timetz(QX_FUNCTION_ARGS)
{
    TimeADT time = QX_GETARG_INT64(0);
    BrokenDownTime tt{};
    int32 fsec;
    // A zone's offset can change with the day, so today's date is filled in first; time2tm then
    // replaces hour, minute and second, and the offset is looked up for that moment.
    GetCurrentDateTime(&tt);
    time2tm(time, &tt, &fsec);
    int tz = DetermineTimeZoneOffset(&tt, session_timezone);
    QX_RETURN_POINTER(new_timetz(time, tz));
}

namespace {

TimeTzADT *rotate_timetz(const TimeTzADT *t, int newzone)
{
    // Goes to UTC with the old zone and on to the new one: 12:00 at 18000 moved to -3600 is 12 + 5
    // + 1, or 18:00. The cast keeps the product in 64 bits. A change of day is lost in the wrap.
    TimeADT time = t->time + (static_cast<int64>(t->zone) - newzone) * USECS_PER_SEC;
    return new_timetz(wrap_time(time), newzone);
}

} // namespace

Datum timetz_zone(QX_FUNCTION_ARGS)
{
    const varlena *zone = reinterpret_cast<varlena *>(QX_GETARG_POINTER(0));
    const TimeTzADT *t = DatumGetTimeTzADTP(QX_GETARG_DATUM(1));
    // The zone text is needed twice: as written for the lookup by name and the error message, and
    // in lower case for the abbreviations.
    char tzname[256];
    char lowzone[MAXDATELEN + 1];
    DecodeTextArgument(zone, tzname, sizeof(tzname), false);
    DecodeTextArgument(zone, lowzone, sizeof(lowzone), true);
    int val;
    // Abbreviations are tried first and so win over a zone of the same name. Their value is in
    // minutes and is scaled to seconds below.
    int type = DecodeSpecial(0, lowzone, &val);
    int tz;
    if (type == TK_ZONE || type == TK_DST_ZONE) {
        tz = val * SECS_PER_MINUTE;
    } else {
        qx_tz *named = qx_tzset(tzname);
        if (named == nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("time zone \"%s\" not recognized", tzname)));
        /* The offset in force now, by the wall clock. */
        EpochSeconds now = static_cast<EpochSeconds>(::time(nullptr));
        const BrokenDownTime *local = qx_localtime(&now, named);
        // tm_gmtoff counts seconds east of UTC while the stored zone counts west, so the sign is
        // turned: 3600 becomes -3600.
        tz = local != nullptr ? static_cast<int>(-local->tm_gmtoff) : 0;
    }
    QX_RETURN_POINTER(rotate_timetz(t, tz));
}

Datum timetz_izone(QX_FUNCTION_ARGS)
{
    const IntervalValue *zone = DatumGetIntervalP(QX_GETARG_DATUM(0));
    const TimeTzADT *t = DatumGetTimeTzADTP(QX_GETARG_DATUM(1));
    // A month has no fixed length in seconds, so it cannot serve as an offset.
    if (zone->month != 0) {
        char *text = DatumGetCString(DirectFunctionCall1(interval_out, PointerGetDatum(zone)));
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("\"interval\" time zone \"%s\" not valid", text)));
    }
    // A fraction of a second is cut off, as zones are kept in whole seconds.
    int64 secs = zone->time / USECS_PER_SEC;
    // The lower bound is -INT32_MAX so that the negation below still fits an int.
    if (secs < -INT32_MAX || secs > INT32_MAX)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE),
                        errmsg("time zone displacement out of range")));
    // An interval counts east as positive and the stored zone counts west, so two hours become
    // -7200.
    QX_RETURN_POINTER(rotate_timetz(t, static_cast<int>(-secs)));
}

namespace {

int time_cmp_datum(Datum a, Datum b)
{
    return cmp3(DatumGetInt64(a), DatumGetInt64(b));
}

int timetz_cmp_datum(Datum a, Datum b)
{
    return timetz_cmp_internal(DatumGetTimeTzADTP(a), DatumGetTimeTzADTP(b));
}

// Shared by both OVERLAPS functions, which differ only in the comparator. The null flags travel
// beside the values, so a null argument reaches OverlapsCommon and is not dereferenced here. A
// negative result means unknown and becomes null.
Datum overlaps_result(FunctionCallFrame *fcinfo, int (*cmp)(Datum, Datum))
{
    int r = OverlapsCommon(QX_ARGISNULL(0), QX_GETARG_DATUM(0), QX_ARGISNULL(1), QX_GETARG_DATUM(1),
                           QX_ARGISNULL(2), QX_GETARG_DATUM(2), QX_ARGISNULL(3), QX_GETARG_DATUM(3), cmp);
    if (r < 0)
        QX_RETURN_NULL();
    QX_RETURN_BOOL(r != 0);
}

double time_field(FunctionCallFrame *fcinfo, bool withzone, const char *routine = __builtin_FUNCTION())
{
    const char *tname = withzone ? "\"time with time zone\"" : "\"time\"";
    char lowunits[MAXDATELEN + 1];
    DecodeTextArgument(reinterpret_cast<varlena *>(QX_GETARG_POINTER(0)), lowunits, sizeof(lowunits), true);
    TimeADT time;
    int zone = 0;
    if (withzone) {
        const TimeTzADT *t = DatumGetTimeTzADTP(QX_GETARG_DATUM(1));
        time = t->time;
        zone = t->zone;
    } else {
        time = QX_GETARG_INT64(1);
    }
    int val;
    // Unit names are looked up first; the special words are a second try, which is how "epoch" is
    // found.
    int type = DecodeUnits(0, lowunits, &val);
    if (type == TK_UNKNOWN)
        type = DecodeSpecial(0, lowunits, &val);
    if (type == TK_UNITS) {
        BrokenDownTime tt{};
        int32 fsec;
        time2tm(time, &tt, &fsec);
        switch (val) {
        case DV_MICROSEC:
            // The seconds fields include the fraction: 56 seconds and 789012 microseconds give
            // 56789012 here, 56789.012 as milliseconds and 56.789012 as seconds.
            return tt.tm_sec * 1000000.0 + fsec;
        case DV_MILLISEC:
            return tt.tm_sec * 1000.0 + fsec / 1000.0;
        case DV_SECOND:
            return tt.tm_sec + fsec / 1000000.0;
        case DV_MINUTE:
            return tt.tm_min;
        case DV_HOUR:
            return tt.tm_hour;
        case DV_TZ:
            // The sign is turned so that east comes out positive. For a time without zone the
            // break leads to the error at the end, as for the two cases below.
            if (withzone)
                return -zone;
            break;
        case DV_TZ_HOUR:
            if (withzone)
                return -zone / SECS_PER_HOUR;
            break;
        case DV_TZ_MINUTE:
            if (withzone) {
                // The remainder after whole hours, with the sign of the offset: zone -19800 gives
                // 330 minutes, less 5 times 60, so 30; zone 12600 gives -210 and then -30.
                int m = -zone / SECS_PER_MINUTE;
                return m - MINS_PER_HOUR * (m / MINS_PER_HOUR);
            }
            break;
        default:
            break;
        }
    } else if (type == TK_RESERVED && val == DV_EPOCH) {
        // Seconds since midnight, shifted to UTC when there is a zone: 12:00 at 18000 is 43200 +
        // 18000, or 61200.
        return withzone ? time / 1000000.0 + zone : time / 1000000.0;
    }
    // Reached both by names that are not known and by known units that a time of day does not
    // have.
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s units \"%s\" not recognized", tname, lowunits)));
    qx_unreachable();
}

} // namespace

Datum overlaps_time(QX_FUNCTION_ARGS)
{
    return overlaps_result(fcinfo, time_cmp_datum);
}

Datum overlaps_timetz(QX_FUNCTION_ARGS)
{
    return overlaps_result(fcinfo, timetz_cmp_datum);
}

Datum time_part(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(time_field(fcinfo, false));
}

Datum timetz_part(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(time_field(fcinfo, true));
}
