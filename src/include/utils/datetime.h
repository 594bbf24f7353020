/*
 * Shared ground of the date/time types: Julian-day calendar arithmetic, the
 * keyword tables and the run-time time-zone abbreviation table, the parser
 * that splits date/time text into fields and decodes them into a
 * BrokenDownTime (month 1-12, astronomical year), and the formatter that
 * prints one. Zone offsets here are seconds WEST of Greenwich.
 * Process-local; every routine may be called from any server code.
 */
#pragma once

#include "corvex.h"

#include "qxtime.h"

#define TOKMAXLEN 10 /* longest keyword stored in a table row */

/* Token types; also bit numbers of the field mask. */
#define TK_RESERVED 0
#define TK_MONTH 1
#define TK_YEAR 2
#define TK_DAY 3
#define TK_ZONE 5
#define TK_DST_ZONE 6
#define TK_DST_SUFFIX 7
#define TK_IGNORE 8
#define TK_AMPM 9
#define TK_HOUR 10
#define TK_MINUTE 11
#define TK_SECOND 12
#define TK_MILLISECOND 13
#define TK_MICROSECOND 14
#define TK_DOY 15
#define TK_DOW 16
#define TK_UNITS 17
#define TK_ERA 18
#define TK_AGO 19
#define TK_ISO_TIME 23
#define TK_WEEK 24
#define TK_DECADE 25
#define TK_CENTURY 26
#define TK_MILLENNIUM 27
#define TK_UNKNOWN 31

/* Value codes: field kinds, special values, units and extraction fields. */
#define DV_NUMBER 0
#define DV_STRING 1
#define DV_DATE 2
#define DV_TIME 3
#define DV_TZ 4
#define DV_SPECIAL 6
#define DV_INVALID 7
#define DV_CURRENT 8
#define DV_EARLY 9
#define DV_LATE 10
#define DV_EPOCH 11
#define DV_NOW 12
#define DV_YESTERDAY 13
#define DV_TODAY 14
#define DV_TOMORROW 15
#define DV_ZULU 16
#define DV_DELTA 17
#define DV_SECOND 18
#define DV_MINUTE 19
#define DV_HOUR 20
#define DV_DAY 21
#define DV_WEEK 22
#define DV_MONTH 23
#define DV_QUARTER 24
#define DV_YEAR 25
#define DV_DECADE 26
#define DV_CENTURY 27
#define DV_MILLENNIUM 28
#define DV_MILLISEC 29
#define DV_MICROSEC 30
#define DV_JULIAN 31
#define DV_DOW 32
#define DV_DOY 33
#define DV_TZ_HOUR 34
#define DV_TZ_MINUTE 35
#define DV_ISOYEAR 36
#define DV_ISODOW 37

#define AM 0
#define PM 1
#define HR24 2
#define AD 0
#define BC 1

/* Field mask bits and their named combinations. */
#define DTK_M(t) (0x01 << (t))
#define DTK_ALL_SECS_M (DTK_M(TK_SECOND) | DTK_M(TK_MILLISECOND) | DTK_M(TK_MICROSECOND))
#define DTK_DATE_M (DTK_M(TK_YEAR) | DTK_M(TK_MONTH) | DTK_M(TK_DAY))
#define DTK_TIME_M (DTK_M(TK_HOUR) | DTK_M(TK_MINUTE) | DTK_ALL_SECS_M)
#define INTERVAL_FULL_RANGE 0x7FFF

/* Parse result codes. */
#define PARSE_BAD_FORMAT (-1)
#define PARSE_FIELD_OVERFLOW (-2)
#define PARSE_MD_FIELD_OVERFLOW (-3)
#define PARSE_INTERVAL_OVERFLOW (-4)
#define PARSE_TZDISP_OVERFLOW (-5)

#define MAXDATEFIELDS 25
#define MAXDATELEN 63

/* Interval styles. */
#define INTSTYLE_CORVEX 0
#define INTSTYLE_CORVEX_VERBOSE 1
#define INTSTYLE_SQL_STANDARD 2
#define INTSTYLE_ISO_8601 3
#include "guc_vars/utils/datetime.h"

/* Calendar constants. */
#define MONTHS_PER_YEAR 12
#define DAYS_PER_MONTH 30
#define HOURS_PER_DAY 24
#define SECS_PER_YEAR (36525 * 864) /* 365.25 days */
#define SECS_PER_DAY 86400
#define SECS_PER_HOUR 3600
#define SECS_PER_MINUTE 60
#define MINS_PER_HOUR 60
#define USECS_PER_DAY INT64CONST(86400000000)
#define USECS_PER_HOUR INT64CONST(3600000000)
#define USECS_PER_MINUTE INT64CONST(60000000)
#define USECS_PER_SEC INT64CONST(1000000)
#define UNIX_EPOCH_JDATE 2440588
#define PARSE_EPOCH_JDATE 2451545 /* 2000-01-01, day 0 of dates and timestamps */
#define JULIAN_MINYEAR (-4713)
#define JULIAN_MINMONTH 11
#define JULIAN_MINDAY 24
#define JULIAN_MAXYEAR 5874898

/* Whether y-m-d lies on or after 4714-11-24 BC and before year 5874898. */
#define IS_VALID_JULIAN(y, m, d)                                                                   \
    (((y) > JULIAN_MINYEAR ||                                                                      \
      ((y) == JULIAN_MINYEAR && ((m) > JULIAN_MINMONTH ||                                          \
                                 ((m) == JULIAN_MINMONTH && (d) >= JULIAN_MINDAY)))) &&            \
     (y) < JULIAN_MAXYEAR)

#define isleap(y) (((y) % 4) == 0 && (((y) % 100) != 0 || ((y) % 400) == 0))

/* One keyword row: 12 bytes. */
struct DateTokenEntry {
    char token[TOKMAXLEN]; /* lower case, not terminated when 10 long */
    char type;
    int8 value; /* for zones: 15-minute units, sign bit 7, magnitude bits 0-6 */
};
static_assert(sizeof(DateTokenEntry) == 12);

/* The abbreviation table: a row count and that many rows, sorted by token. */
struct TimeZoneAbbrevTable {
    int32 numabbrevs;
    DateTokenEntry abbrevs[1]; /* numabbrevs rows in fact */
};
#define TimeZoneAbbrevTableSize(n) (offsetof(TimeZoneAbbrevTable, abbrevs) + sizeof(DateTokenEntry) * (n))
static_assert(offsetof(TimeZoneAbbrevTable, abbrevs) == 4);

struct TzFileEntry;

extern const char *const months[];
extern const char *const days[];
extern const int day_tab[2][13];
extern const DateTokenEntry datetktbl[];
extern const int szdatetktbl;
extern const DateTokenEntry deltatktbl[];
extern const int szdeltatktbl;

/* The zone value of a row (sign-and-magnitude 15-minute units, east positive) in minutes east. */
int AbbrevOffsetMinutes(int8 value);

/* Calendar: Julian day numbers (2000-01-01 is 2451545). */
int date2j(int year, int month, int day);
void j2date(int jd, int *year, int *month, int *day);
int j2day(int jd);

/* strtol narrowed to int: ERANGE in errno when the long does not fit. */
int strtoi(const char *nptr, char **endptr, int base);

/* Binary search of n sorted rows; a key longer than 10 matches its 10-byte prefix. */
const DateTokenEntry *datebsearch(const char *key, const DateTokenEntry *base, int nel);

/* Token type of a lower-case word at field position field (0..24); *val its value. */
int DecodeSpecial(int field, const char *lowtoken, int *val);
int DecodeUnits(int field, const char *lowtoken, int *val);

/* Checks that the built-in tables are sorted; out-of-order pairs are logged. */
bool CheckDateTokenTable(const char *tablename, const DateTokenEntry *base, int nel);
bool CheckDateTokenTables();

/* Fills tbl (TimeZoneAbbrevTableSize(n) bytes, caller-allocated) from n sorted entries. */
void ConvertTimeZoneAbbrevs(TimeZoneAbbrevTable *tbl, const TzFileEntry *abbrevs, int n);
/* Makes tbl (owned by the caller, kept alive while installed) the abbreviation table. */
void InstallTimeZoneAbbrevs(TimeZoneAbbrevTable *tbl);

/* The current transaction's start time broken down in the session zone. */
void GetCurrentDateTime(BrokenDownTime *tm);
void GetCurrentTimeUsec(BrokenDownTime *tm, int32 *fsec, int *tzp);

/* Parsing (results are parse codes: 0, 1 or PARSE_*). */
int ParseDateTime(const char *timestr, char *workbuf, size_t buflen, char **field, int *ftype,
                  int maxfields, int *numfields);
int DecodeDateTime(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, int32 *fsec,
                   int *tzp);
int DecodeTimeOnly(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, int32 *fsec,
                   int *tzp);
int DecodeInterval(char **field, int *ftype, int nf, int range, int *dtype, BrokenDownTime *tm,
                   int32 *fsec);
int DecodeISO8601Interval(const char *str, int *dtype, BrokenDownTime *tm, int32 *fsec);
int DecodeTime(char *str, int fmask, int range, int *tmask, BrokenDownTime *tm, int32 *fsec);
int DecodeTimezone(char *str, int *tzp);
int ValidateDate(int fmask, bool isjulian, bool is2digits, bool bc, BrokenDownTime *tm);
/* Offset (seconds west) of the local time *tm in tz; sets tm->tm_isdst. */
int DetermineTimeZoneOffset(BrokenDownTime *tm, const qx_tz *tzp);
/* Raises the error of a parse code for the input str of type datatype; never returns. */
[[noreturn]] void DateTimeParseError(int dterr, const char *str, const char *datatype);
/* Zeroes the fields an interval decoder fills. */
void ClearQxTm(BrokenDownTime *tm, int32 *fsec);

/* Output (buffers of at least MAXDATELEN + 1 bytes). */
void EncodeDateOnly(const BrokenDownTime *tm, int style, char *str);
void EncodeTimeOnly(const BrokenDownTime *tm, int32 fsec, bool print_tz, int tz, int style, char *str);
void EncodeDateTime(BrokenDownTime *tm, int32 fsec, bool print_tz, int tz, const char *tzn, int style,
                    char *str);
void EncodeInterval(const BrokenDownTime *tm, int32 fsec, int style, char *str);
void EncodeTimezone(char *str, int tz, int style);
char *AppendSeconds(char *cp, int64 sec, int32 fsec, int precision, bool fillzeros);
char *AppendTimestampSeconds(char *cp, const BrokenDownTime *tm, int32 fsec);
void TrimTrailingZeros(char *str);

struct varlena;
/*
 * Copies a text argument (its first 255 bytes) into buf (buflen bytes,
 * NUL-terminated, cut to fit); with lower, folded to lower case and cut as
 * an identifier is (downcase_truncate_identifier, without a notice).
 */
void DecodeTextArgument(const varlena *t, char *buf, size_t buflen, bool lower);

/*
 * SQL OVERLAPS of (s1, e1) and (s2, e2), each pair normalised first (a null
 * start takes the end; a reversed pair is swapped). cmp orders two values.
 * -1 for a null result, else 0 or 1.
 */
int OverlapsCommon(bool s1null, Datum s1, bool e1null, Datum e1, bool s2null, Datum s2, bool e2null,
                   Datum e2, int (*cmp)(Datum, Datum));

struct Node;
/*
 * The planner support of the length coercions of time and timestamp types:
 * the coercion call's first argument relabelled with the new modifier when
 * the coercion cannot change a value, else null.
 */
Node *TemporalTransform(int32 max_precis, Node *node);

/*
 * The precision modifier of typname(n) [WITH TIME ZONE] (TIME, TIMESTAMP):
 * a negative one is an ERROR, one above max is reduced to max with a WARNING.
 */
int32 AnyTimePrecisionCheck(const char *typname, bool istz, int32 typmod, int32 max,
                            const char *routine = __builtin_FUNCTION());
/*
 * The type-modifier input of TIME and TIMESTAMP: the cstring[] words must be
 * exactly one integer (else ERROR "invalid type modifier"), then checked as
 * AnyTimePrecisionCheck does.
 */
int32 AnyTimeTypmodIn(const char *typname, bool istz, Datum words, int32 max,
                      const char *routine = __builtin_FUNCTION());

/*
 * The type-modifier input and output entry points of a type and its
 * with-zone twin: prefix##typmodin, prefix##tztypmodin, prefix##typmodout,
 * prefix##tztypmodout (time and timetz, timestamp and timestamptz).
 */
#define ANYTIME_TYPMOD_FUNCS(prefix, typname, max)                                                 \
    Datum prefix##typmodin(QX_FUNCTION_ARGS)                                                       \
    {                                                                                              \
        QX_RETURN_INT32(AnyTimeTypmodIn(typname, false, QX_GETARG_DATUM(0), max));                 \
    }                                                                                              \
    Datum prefix##tztypmodin(QX_FUNCTION_ARGS)                                                     \
    {                                                                                              \
        QX_RETURN_INT32(AnyTimeTypmodIn(typname, true, QX_GETARG_DATUM(0), max));                  \
    }                                                                                              \
    Datum prefix##typmodout(QX_FUNCTION_ARGS) { QX_RETURN_CSTRING(anytime_typmodout(false, QX_GETARG_INT32(0))); } \
    Datum prefix##tztypmodout(QX_FUNCTION_ARGS) { QX_RETURN_CSTRING(anytime_typmodout(true, QX_GETARG_INT32(0))); }
/* "(n) with time zone", " without time zone" and the like, palloc'd. */
char *anytime_typmodout(bool istz, int32 typmod);

/*
 * Splits str (in a work buffer of buflen bytes, at most 88) and decodes it
 * as a date/time, or a time of day with timeonly; any failure raises the
 * parse error for type datatype.
 */
void DecodeDateTimeText(const char *str, size_t buflen, bool timeonly, const char *datatype, int *dtype,
                        BrokenDownTime *tm, int32 *fsec, int *tzp);
/*
 * Interval text (work buffer of buflen bytes, at most 256): the traditional
 * forms, else ISO 8601; a field overflow is reported as an interval overflow.
 */
void DecodeIntervalText(const char *str, size_t buflen, int range, const char *datatype, int *dtype,
                        BrokenDownTime *tm, int32 *fsec);
