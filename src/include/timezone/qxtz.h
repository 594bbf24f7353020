/*
 * Internals of the time-zone library: the loaded form of a zone, the
 * zone-file reader and the POSIX TZ string parser. Only the library itself
 * and programs that embed its conversion half (which then supply their own
 * qx_open_tzfile) include this.
 */
#pragma once

#include "qxtime.h"

/* Hard bounds of a loaded zone. */
#define TZ_MAX_TIMES 1200  /* transitions */
#define TZ_MAX_TYPES 256   /* local-time types */
#define TZ_MAX_CHARS 50    /* abbreviation characters taken from a zone file */
#define TZ_MAX_ABBR 512    /* abbreviation area, also for POSIX strings */
#define TZ_MAX_LEAPS 50    /* leap-second records */
#define TZ_MAX_FILE_BYTES 41448 /* bytes read from one zone file */

/* The rules file whose transitions a POSIX string without rules borrows. */
#define TZDEFRULES "posixrules"
/* Rules used when that file is missing. */
#define TZDEFRULESTRING ",M4.1.0,M10.5.0"

/* One local-time type. */
struct TimeTypeInfo {
    int64 utoff;   /* seconds east of UTC */
    int32 isdst;   /* 0 or 1 */
    int32 abbrind; /* index into ZoneState.chars */
    int32 isstd;   /* transition times were given as standard time */
    int32 isut;    /* transition times were given as universal time */
};

struct LeapSecondInfo {
    EpochSeconds transition;
    int64 correction; /* accumulated leap seconds from then on */
};

struct ZoneState {
    int32 leapcnt;
    int32 timecnt;
    int32 typecnt;
    int32 charcnt;
    int32 goback;  /* the rules repeat every 400 years before the first transition */
    int32 goahead; /* ... and after the last */
    EpochSeconds ats[TZ_MAX_TIMES];
    unsigned char types[TZ_MAX_TIMES];
    TimeTypeInfo ttis[TZ_MAX_TYPES];
    char chars[TZ_MAX_ABBR];
    LeapSecondInfo lsis[TZ_MAX_LEAPS];
};

struct qx_tz {
    char name[TZ_STRLEN_MAX + 1]; /* canonical name */
    ZoneState state;
};

static_assert(std::is_trivially_destructible_v<qx_tz>);

/*
 * Loads zone file `name` into *sp (0) or gives -1 without a message when it
 * cannot be opened or fails any check. canonname (TZ_STRLEN_MAX + 1 bytes)
 * receives the name as spelled on disk when not NULL. With doextend the
 * POSIX footer of the file extends the transitions.
 */
int tzload(const char *name, char *canonname, ZoneState *sp, bool doextend);

/*
 * Parses a POSIX TZ string into *sp (0) or gives -1. lastditch takes the
 * whole string as a standard-time name with offset 0 and reads no file.
 */
int tzparse(const char *name, ZoneState *sp, bool lastditch);

/*
 * Opens zone file `name` below the zone directory, matching each path
 * component without regard to case; -1 when absent. canonname as for
 * tzload. Each program embedding the library supplies this.
 */
int qx_open_tzfile(const char *name, char *canonname);

/*
 * Finds an entry of `dirname` equal to the fnamelen bytes of fname ignoring
 * ASCII case (names beginning with '.' never match) and copies its on-disk
 * spelling into canonname (canonnamelen bytes, truncated). False when absent
 * or the directory cannot be read (logged).
 */
bool scan_directory_ci(const char *dirname, const char *fname, int fnamelen, char *canonname,
                       int canonnamelen);
