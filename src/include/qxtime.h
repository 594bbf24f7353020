/*
 * The time-zone library: zones loaded from the compiled zone files of the
 * share directory (or from POSIX TZ strings), conversion of epoch seconds
 * to broken-down local or UTC time, daylight-saving boundaries, and
 * locale-independent time formatting. Used by the date/time types, log
 * output and the TimeZone parameters. Process-local, single-threaded.
 */
#pragma once

#include "c.h"

/* Signed seconds since 1970-01-01 00:00:00 UTC. */
using EpochSeconds = int64;

/* Broken-down local time (month 0-based, year counted from 1900). */
struct BrokenDownTime {
    int32 tm_sec;
    int32 tm_min;
    int32 tm_hour;
    int32 tm_mday;
    int32 tm_mon;
    int32 tm_year;
    int32 tm_wday;  /* 0 = Sunday */
    int32 tm_yday;  /* 0-based */
    int32 tm_isdst;
    int64 tm_gmtoff; /* seconds east of UTC */
    const char *tm_zone; /* abbreviation, owned by the zone or this library */
};

/* A loaded zone; its layout is private to the library (timezone/qxtz.h). */
struct qx_tz;
struct TimeZoneEnumerator;

/* Longest zone name, without its NUL. */
#define TZ_STRLEN_MAX 255

/* The session's and the log's zones; cached zones that live for the process. */
extern qx_tz *session_timezone;
extern qx_tz *log_timezone;

/*
 * The zone of a name (a zone file below the zone directory, matched without
 * regard to case, or a POSIX TZ string), loaded once and cached; NULL when
 * the name is neither. The result stays valid for the life of the process.
 */
qx_tz *qx_tzset(const char *name);

/* Sets session_timezone and log_timezone to GMT; called before any configuration is read. */
void qx_timezone_initialize();

/*
 * Local (UTC) time of *timep in the zone; NULL when the year does not fit.
 * The result is one static record that the next call of either overwrites.
 */
BrokenDownTime *qx_localtime(const EpochSeconds *timep, const qx_tz *tz);
BrokenDownTime *qx_gmtime(const EpochSeconds *timep);

/*
 * The next transition after *timep: -1 failure; 0 none (only the before
 * values are set); 1 found (boundary and the after values set as well).
 */
int qx_next_dst_boundary(const EpochSeconds *timep, int64 *before_gmtoff, int *before_isdst,
                         EpochSeconds *boundary, int64 *after_gmtoff, int *after_isdst,
                         const qx_tz *tz);

/* True, with the offset east of UTC, when the zone has one fixed UT offset. */
bool qx_get_timezone_offset(const qx_tz *tz, int64 *gmtoff);

/* The canonical name: the file's path below the zone directory, or the upper-cased TZ string. */
const char *qx_get_timezone_name(const qx_tz *tz);

/* Whether the zone does not count leap seconds (only such zones may be session zones). */
bool qx_tz_acceptable(const qx_tz *tz);

/*
 * Walks every loadable, acceptable zone file of the zone directory. The
 * enumerator is allocated in CurrentMemoryContext; each result points into
 * it and is overwritten by the next call; NULL at the end.
 */
TimeZoneEnumerator *qx_tzenumerate_start();
qx_tz *qx_tzenumerate_next(TimeZoneEnumerator *dir);
void qx_tzenumerate_end(TimeZoneEnumerator *dir);

/*
 * Formats *t under a strftime-style template (NULL means "%c") with the
 * built-in "C" locale. Returns the bytes written without the NUL, or 0 when
 * the text fills the whole buffer (which then holds it truncated and
 * unterminated).
 */
size_t qx_strftime(char *s, size_t max, const char *format, const BrokenDownTime *t);
