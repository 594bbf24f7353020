/*
 * The timestamp, timestamp with time zone and interval types: their values,
 * the conversions between a value and its calendar fields, the server clock
 * and elapsed-time helpers, and the comparisons and arithmetic other server
 * code calls directly. Zone offsets passed here are seconds WEST of UTC.
 */
#pragma once

#include "corvex.h"

#include "qxtime.h"

/* Microseconds since 2000-01-01 00:00:00 (UTC for timestamptz). */
using TimestampMicros = int64;

/* An interval: three independent fields, never normalised against each other. */
struct IntervalValue {
    int64 time; /* microseconds */
    int32 day;
    int32 month;
};
static_assert(sizeof(IntervalValue) == 16);

#define DT_NOBEGIN INT64_MIN
#define DT_NOEND INT64_MAX
#define TIMESTAMP_NOBEGIN(j) ((j) = DT_NOBEGIN)
#define TIMESTAMP_NOEND(j) ((j) = DT_NOEND)
#define TIMESTAMP_IS_NOBEGIN(j) ((j) == DT_NOBEGIN)
#define TIMESTAMP_IS_NOEND(j) ((j) == DT_NOEND)
#define TIMESTAMP_NOT_FINITE(j) (TIMESTAMP_IS_NOBEGIN(j) || TIMESTAMP_IS_NOEND(j))

#define MAX_TIMESTAMP_PRECISION 6
#define MAX_INTERVAL_PRECISION 6

/* Interval type modifier: (range << 16) | precision. */
#define INTERVAL_FULL_PRECISION 0xFFFF
#define INTERVAL_MIX_PREC(prec, range) (((range) << 16) | ((prec) & 0xFFFF))
#define INTERVAL_PRECISION(t) ((t) & 0xFFFF)
#define INTERVAL_RANGE(t) (((t) >> 16) & 0x7FFF)

#define DatumGetTimestamp(x) ((TimestampMicros) DatumGetInt64(x))
#define TimestampGetDatum(x) Int64GetDatum(x)
#define DatumGetIntervalP(x) ((IntervalValue *) DatumGetPointer(x))
#define IntervalPGetDatum(x) PointerGetDatum(x)

/*
 * Splits dt into fields. Without tzp the fields are UTC (daylight flag -1);
 * with it they are local to attimezone (or the session zone) and *tzp gets
 * the offset. *tzn points into the zone library (valid until its next
 * call). 0, or -1 when the day lies outside the Julian range.
 */
int timestamp2tm(TimestampMicros dt, int *tzp, BrokenDownTime *tm, int32 *fsec, const char **tzn,
                 const qx_tz *attimezone);
/*
 * Copies the time-zone library's fields (year from 1900, month from 0) as
 * the date/time code keeps them (full year, month from 1): date, time,
 * daylight flag, offset and abbreviation; weekday and day of year are left.
 */
void tm_from_zone_library(const BrokenDownTime *tx, BrokenDownTime *tm);
/* Builds *result from fields (local time moved to UTC by *tzp when given); 0 or -1. */
int tm2timestamp(const BrokenDownTime *tm, int32 fsec, const int *tzp, TimestampMicros *result);
void dt2time(int64 jd, int *hour, int *min, int *sec, int32 *fsec);
int64 time2t(int hour, int min, int sec, int32 fsec);
TimestampMicros dt2local(TimestampMicros dt, int tz);
int interval2tm(const IntervalValue &span, BrokenDownTime *tm, int32 *fsec);
int tm2interval(const BrokenDownTime *tm, int32 fsec, IntervalValue *span);
void GetEpochTime(BrokenDownTime *tm);
TimestampMicros SetEpochTimestamp();

/* The operating system's clock now. */
TimestampMicros GetCurrentTimestamp();
void TimestampDifference(TimestampMicros start_time, TimestampMicros stop_time, long *secs,
                         int *microsecs);
bool TimestampDifferenceExceeds(TimestampMicros start_time, TimestampMicros stop_time, int msec);
TimestampMicros time_t_to_timestamptz(int64 tm);
int64 timestamptz_to_time_t(TimestampMicros t);
/* The value as text for log messages: a static buffer overwritten by the next call. */
const char *timestamptz_to_str(TimestampMicros t);

int timestamp_cmp_internal(TimestampMicros dt1, TimestampMicros dt2);
int interval_cmp_internal(const IntervalValue *a, const IntervalValue *b);
/* The local timestamp moved to UTC in the session zone; raises "timestamp out of range". */
TimestampMicros timestamp2timestamptz(TimestampMicros timestamp);
/* Writes "-infinity" or "infinity"; any finite value is an internal error. */
void EncodeSpecialTimestamp(TimestampMicros dt, char *str);
/* Rounds in place to typmod's precision (-1: unchanged). */
void AdjustTimestampForTypmod(TimestampMicros *time, int32 typmod);
void AdjustIntervalForTypmod(IntervalValue *interval, int32 typmod);

/* Type modifiers: the precision of TIMESTAMP(n), with its warning and error. */
int32 anytimestamp_typmod_check(bool istz, int32 typmod);
/* The modifier of INTERVAL range [ (precision) ] from its n (1 or 2) integers. */
int32 interval_typmod_check(const int32 *tl, int n, const char *routine = __builtin_FUNCTION());

/* ISO 8601 weeks (Monday first; week 1 holds January 4). */
int isoweek2j(int year, int week);
void isoweek2date(int woy, int *year, int *mon, int *mday);
void isoweekdate2date(int isoweek, int wday, int *year, int *mon, int *mday);
int date2isoweek(int year, int mon, int mday);
int date2isoyear(int year, int mon, int mday);
int date2isoyearday(int year, int mon, int mday);

/* The start time of the supervisor and of the last configuration reload. */
extern TimestampMicros QxStartTime;
extern TimestampMicros QxReloadTime;
