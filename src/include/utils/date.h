/*
 * The date, time and time with time zone types: their values and the
 * conversions other date/time code calls directly.
 */
#pragma once

#include "corvex.h"

#include "utils/timestamp.h"

/* Days since 2000-01-01; the two extremes are the infinities. */
using DateADT = int32;
/* Microseconds since midnight, 0 to 86400000000 inclusive. */
using TimeADT = int64;

/* A time of day with its zone (seconds west of Greenwich). */
struct TimeTzADT {
    TimeADT time;
    int32 zone;
};

#define DATEVAL_NOBEGIN INT32_MIN
#define DATEVAL_NOEND INT32_MAX
#define DATE_NOT_FINITE(j) ((j) == DATEVAL_NOBEGIN || (j) == DATEVAL_NOEND)
/* Julian day of 5874898-01-01, the first day that date input refuses. */
inline constexpr uint32 DATE_END_JULIAN = 2147483494u;
#define MAX_TIME_PRECISION 6

#define DatumGetDateADT(x) ((DateADT) DatumGetInt32(x))
#define DateADTGetDatum(x) Int32GetDatum(x)
#define DatumGetTimeADT(x) ((TimeADT) DatumGetInt64(x))
#define TimeADTGetDatum(x) Int64GetDatum(x)
#define DatumGetTimeTzADTP(x) ((TimeTzADT *) DatumGetPointer(x))

/* Midnight of the date; ERROR "date out of range for timestamp" when it does not fit. */
TimestampMicros date2timestamp(DateADT dateVal);
/* Local midnight of the date in the session zone. */
TimestampMicros date2timestamptz(DateADT dateVal);
/* The date as a double count of microseconds; never fails. */
double date2timestamp_no_overflow(DateADT dateVal);
/* Writes "-infinity" or "infinity"; any finite value is an internal error. */
void EncodeSpecialDate(DateADT dt, char *str);

/* Rounds a time to typmod's precision (outside 0..6: unchanged). */
void AdjustTimeForTypmod(TimeADT *time, int32 typmod);
/* The precision of TIME(n) [WITH TIME ZONE], with its warning and error. */
int32 anytime_typmod_check(bool istz, int32 typmod);
int time2tm(TimeADT time, BrokenDownTime *tm, int32 *fsec);
int timetz2tm(const TimeTzADT *time, BrokenDownTime *tm, int32 *fsec, int *tzp);
int timetz_cmp_internal(const TimeTzADT *a, const TimeTzADT *b);
