/*
 * The old time types: abstime (whole seconds since 1970 in 32 bits),
 * reltime (a signed count of seconds) and tinterval (two abstimes with a
 * validity flag), and the abstime calendar conversions other types use.
 */
#pragma once

#include "corvex.h"

#include "qxtime.h"

using AbsoluteTime = int32;
using RelativeTime = int32;

struct TimeIntervalData {
    int32 status; /* 1 valid, 0 invalid */
    AbsoluteTime data[2];
};
static_assert(sizeof(TimeIntervalData) == 12);

#define ABSTIME_INVALID ((AbsoluteTime) 0x7FFFFFFE)
#define ABSTIME_POS_INFINITY ((AbsoluteTime) 0x7FFFFFFC)
#define ABSTIME_NEG_INFINITY ((AbsoluteTime) 0x80000000)
#define RELTIME_INVALID ((RelativeTime) 0x7FFFFFFE)
#define ABSTIME_IS_REAL(t) ((t) > ABSTIME_NEG_INFINITY && (t) < ABSTIME_POS_INFINITY)

/*
 * Breaks t down: UTC without tzp, else local in the session zone with *tzp
 * the offset (seconds west); tzn (at least 11 bytes) gets the abbreviation.
 */
void abstime2tm(AbsoluteTime t, int *tzp, BrokenDownTime *tm, char *tzn);
/* The abstime of local fields at offset tz (seconds west); ABSTIME_INVALID outside its range. */
AbsoluteTime tm2abstime(const BrokenDownTime *tm, int tz);
/* The operating system's clock in whole seconds, truncated to 32 bits. */
AbsoluteTime GetCurrentAbsoluteTime();
