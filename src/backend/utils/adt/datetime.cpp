/*
 * Date/time keyword tables, Julian-day calendar arithmetic, the run-time
 * abbreviation table, and the parser and formatter that every date/time
 * type shares.
 */
#include "corvex.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "port/strcase.h"
#include "utils/array.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/timestamp.h"
#include "utils/tzparser.h"
#include "utils/varlena.h"
#include "fmgr.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "parser/scansup.h"
#include "varatt.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// EncodeDateTime reads this table as months[tm_mon - 1], so the order is fixed and tm_mon must be
// 1 to 12. The nullptr marks the end for code that walks the table without a count.
const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                              "Aug", "Sep", "Oct", "Nov", "Dec", nullptr};
// Indexed by the result of j2day, in which 0 is Sunday. EncodeDateTime copies the first three
// letters of a name, so each name needs at least that many.
const char *const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                            "Thursday", "Friday", "Saturday", nullptr};
// Row 0 is for common years and row 1 for leap years; the column is tm_mon - 1. ValidateDate
// checks the month before it indexes here. The 0 in the last column is padding past December.
const int day_tab[2][13] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0},
                            {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0}};

namespace {

/* A row from a keyword of up to 10 characters. */
template <size_t N>
constexpr DateTokenEntry tok(const char (&word)[N], int type, int value)
{
    // N counts the literal's NUL, so a keyword of exactly TOKMAXLEN characters still passes. Such
    // a token fills its array with no terminator, which is why the searches compare with strncmp
    // and a length.
    static_assert(N <= TOKMAXLEN + 1, "keyword longer than a table row");
    // Zeroing the whole row pads short keywords with NULs, so strncmp stops at the end of the word
    // and not at stale bytes.
    DateTokenEntry e{};
    for (size_t i = 0; i + 1 < N; i++)
        e.token[i] = word[i];
    // Type and value are each squeezed into one byte. Every code used in the tables below must fit
    // a signed byte, or the row would hold a different number without any error.
    e.type = static_cast<char>(type);
    e.value = static_cast<int8>(value);
    return e;
}

} // namespace

// The rows must stay in ascending byte order without duplicates, because datebsearch halves the
// table; a word out of place may simply not be found. "-infinity" comes first since '-' sorts
// before the letters. CheckDateTokenTable verifies the order after an edit.
const DateTokenEntry datetktbl[] = {
    tok("-infinity", TK_RESERVED, DV_EARLY),
    tok("ad", TK_ERA, AD),
    tok("allballs", TK_RESERVED, DV_ZULU),
    tok("am", TK_AMPM, AM),
    tok("apr", TK_MONTH, 4),
    tok("april", TK_MONTH, 4),
    tok("at", TK_IGNORE, 0),
    tok("aug", TK_MONTH, 8),
    tok("august", TK_MONTH, 8),
    tok("bc", TK_ERA, BC),
    tok("current", TK_RESERVED, DV_CURRENT),
    tok("d", TK_UNITS, DV_DAY),
    tok("dec", TK_MONTH, 12),
    tok("december", TK_MONTH, 12),
    tok("dow", TK_RESERVED, DV_DOW),
    tok("doy", TK_RESERVED, DV_DOY),
    tok("dst", TK_DST_SUFFIX, 6),
    tok("epoch", TK_RESERVED, DV_EPOCH),
    tok("feb", TK_MONTH, 2),
    tok("february", TK_MONTH, 2),
    tok("fri", TK_DOW, 5),
    tok("friday", TK_DOW, 5),
    tok("h", TK_UNITS, DV_HOUR),
    tok("infinity", TK_RESERVED, DV_LATE),
    tok("invalid", TK_RESERVED, DV_INVALID),
    tok("isodow", TK_RESERVED, DV_ISODOW),
    tok("isoyear", TK_UNITS, DV_ISOYEAR),
    tok("j", TK_UNITS, DV_JULIAN),
    tok("jan", TK_MONTH, 1),
    tok("january", TK_MONTH, 1),
    tok("jd", TK_UNITS, DV_JULIAN),
    tok("jul", TK_MONTH, 7),
    tok("julian", TK_UNITS, DV_JULIAN),
    tok("july", TK_MONTH, 7),
    tok("jun", TK_MONTH, 6),
    tok("june", TK_MONTH, 6),
    tok("m", TK_UNITS, DV_MONTH),
    tok("mar", TK_MONTH, 3),
    tok("march", TK_MONTH, 3),
    tok("may", TK_MONTH, 5),
    tok("mm", TK_UNITS, DV_MINUTE),
    tok("mon", TK_DOW, 1),
    tok("monday", TK_DOW, 1),
    tok("nov", TK_MONTH, 11),
    tok("november", TK_MONTH, 11),
    tok("now", TK_RESERVED, DV_NOW),
    tok("oct", TK_MONTH, 10),
    tok("october", TK_MONTH, 10),
    tok("on", TK_IGNORE, 0),
    tok("pm", TK_AMPM, PM),
    tok("s", TK_UNITS, DV_SECOND),
    tok("sat", TK_DOW, 6),
    tok("saturday", TK_DOW, 6),
    tok("sep", TK_MONTH, 9),
    tok("sept", TK_MONTH, 9),
    tok("september", TK_MONTH, 9),
    tok("sun", TK_DOW, 0),
    tok("sunday", TK_DOW, 0),
    tok("t", TK_ISO_TIME, DV_TIME),
    tok("thu", TK_DOW, 4),
    tok("thur", TK_DOW, 4),
    tok("thurs", TK_DOW, 4),
    tok("thursday", TK_DOW, 4),
    tok("today", TK_RESERVED, DV_TODAY),
    tok("tomorrow", TK_RESERVED, DV_TOMORROW),
    tok("tue", TK_DOW, 2),
    tok("tues", TK_DOW, 2),
    tok("tuesday", TK_DOW, 2),
    tok("undefined", TK_RESERVED, DV_INVALID),
    tok("wed", TK_DOW, 3),
    tok("wednesday", TK_DOW, 3),
    tok("weds", TK_DOW, 3),
    tok("y", TK_UNITS, DV_YEAR),
    tok("yesterday", TK_RESERVED, DV_YESTERDAY),
};
const int szdatetktbl = sizeof(datetktbl) / sizeof(datetktbl[0]);

// Unit words for interval input, under the same ordering rule as datetktbl. It is a separate table
// because some words differ in meaning: "m" is a minute here and a month there, "dec" a decade
// here and December there. Longer words are stored cut to ten characters, so "microsecon" also
// serves "microsecond" and "microseconds".
const DateTokenEntry deltatktbl[] = {
    tok("@", TK_IGNORE, 0),
    tok("ago", TK_AGO, 0),
    tok("c", TK_UNITS, DV_CENTURY),
    tok("cent", TK_UNITS, DV_CENTURY),
    tok("centuries", TK_UNITS, DV_CENTURY),
    tok("century", TK_UNITS, DV_CENTURY),
    tok("d", TK_UNITS, DV_DAY),
    tok("day", TK_UNITS, DV_DAY),
    tok("days", TK_UNITS, DV_DAY),
    tok("dec", TK_UNITS, DV_DECADE),
    tok("decade", TK_UNITS, DV_DECADE),
    tok("decades", TK_UNITS, DV_DECADE),
    tok("decs", TK_UNITS, DV_DECADE),
    tok("h", TK_UNITS, DV_HOUR),
    tok("hour", TK_UNITS, DV_HOUR),
    tok("hours", TK_UNITS, DV_HOUR),
    tok("hr", TK_UNITS, DV_HOUR),
    tok("hrs", TK_UNITS, DV_HOUR),
    tok("invalid", TK_RESERVED, DV_INVALID),
    tok("m", TK_UNITS, DV_MINUTE),
    tok("microsecon", TK_UNITS, DV_MICROSEC),
    tok("mil", TK_UNITS, DV_MILLENNIUM),
    tok("millennia", TK_UNITS, DV_MILLENNIUM),
    tok("millennium", TK_UNITS, DV_MILLENNIUM),
    tok("millisecon", TK_UNITS, DV_MILLISEC),
    tok("mils", TK_UNITS, DV_MILLENNIUM),
    tok("min", TK_UNITS, DV_MINUTE),
    tok("mins", TK_UNITS, DV_MINUTE),
    tok("minute", TK_UNITS, DV_MINUTE),
    tok("minutes", TK_UNITS, DV_MINUTE),
    tok("mon", TK_UNITS, DV_MONTH),
    tok("mons", TK_UNITS, DV_MONTH),
    tok("month", TK_UNITS, DV_MONTH),
    tok("months", TK_UNITS, DV_MONTH),
    tok("ms", TK_UNITS, DV_MILLISEC),
    tok("msec", TK_UNITS, DV_MILLISEC),
    tok("msecond", TK_UNITS, DV_MILLISEC),
    tok("mseconds", TK_UNITS, DV_MILLISEC),
    tok("msecs", TK_UNITS, DV_MILLISEC),
    tok("qtr", TK_UNITS, DV_QUARTER),
    tok("quarter", TK_UNITS, DV_QUARTER),
    tok("s", TK_UNITS, DV_SECOND),
    tok("sec", TK_UNITS, DV_SECOND),
    tok("second", TK_UNITS, DV_SECOND),
    tok("seconds", TK_UNITS, DV_SECOND),
    tok("secs", TK_UNITS, DV_SECOND),
    tok("timezone", TK_UNITS, DV_TZ),
    tok("timezone_h", TK_UNITS, DV_TZ_HOUR),
    tok("timezone_m", TK_UNITS, DV_TZ_MINUTE),
    tok("undefined", TK_RESERVED, DV_INVALID),
    tok("us", TK_UNITS, DV_MICROSEC),
    tok("usec", TK_UNITS, DV_MICROSEC),
    tok("usecond", TK_UNITS, DV_MICROSEC),
    tok("useconds", TK_UNITS, DV_MICROSEC),
    tok("usecs", TK_UNITS, DV_MICROSEC),
    tok("w", TK_UNITS, DV_WEEK),
    tok("week", TK_UNITS, DV_WEEK),
    tok("weeks", TK_UNITS, DV_WEEK),
    tok("y", TK_UNITS, DV_YEAR),
    tok("year", TK_UNITS, DV_YEAR),
    tok("years", TK_UNITS, DV_YEAR),
    tok("yr", TK_UNITS, DV_YEAR),
    tok("yrs", TK_UNITS, DV_YEAR),
};
const int szdeltatktbl = sizeof(deltatktbl) / sizeof(deltatktbl[0]);

namespace {

// The abbreviation table in force, set by InstallTimeZoneAbbrevs. Until then the count is 0, and
// datebsearch returns at once for an empty table, so the null pointer is not followed.
const DateTokenEntry *timezonetktbl = nullptr;
int sztimezonetktbl = 0;
// The row last found for each field position, shared by all calls of DecodeSpecial. Repeated input
// of one layout tends to bring the same word at the same position, and a cached row is compared
// with the word again before use, so a stale guess costs one search and no wrong answer.
const DateTokenEntry *datecache[MAXDATEFIELDS] = {nullptr};
// The same kind of cache for DecodeUnits. Its rows come from the constant deltatktbl alone, so
// installing new zone abbreviations does not have to clear it.
const DateTokenEntry *deltacache[MAXDATEFIELDS] = {nullptr};

// The most characters of a zone abbreviation that EncodeDateTime prints; longer ones are cut by
// the "%.*s" format.
constexpr int MAXTZLEN = 10;
constexpr int MAX_TIME_PRECISION_DIGITS = 6; /* fraction digits printed */
/* The pending unit of interval input before any unit word: the noise-word code. */
constexpr int IGNORE_DTF = 8;

/* Fractional seconds (a value in [0, 1]) as microseconds; false when out of that range. */
bool fraction_to_usec(double frac, int32 *fsec)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. The upper end is included: .9999999 becomes rint(999999.9), which is 1000000
    // microseconds, a full second that DecodeTime accepts.
    if (!(frac >= 0.0 && frac <= 1.0))
        return false;
    *fsec = static_cast<int32>(rint(frac * 1000000));
    return true;
}

/* *dst += add, false when the sum leaves int. */
bool int_add(int *dst, double add)
{
    // A double holds the sum of two int-sized values exactly, so the range can be tested before
    // anything is stored. On failure *dst keeps its old value. The cast would cut a fraction, so
    // callers pass whole numbers.
    double r = static_cast<double>(*dst) + add;
    if (!(r >= INT_MIN && r <= INT_MAX))
        return false;
    *dst = static_cast<int>(r);
    return true;
}

// Reads the fraction from the '.' to the end of the string. Anything left over fails, and so does
// a lone ".", since strtod then converts nothing and cp stays on the dot. Returns 0 or
// PARSE_BAD_FORMAT.
int ParseFractionalSecond(char *cp, int32 *fsec)
{
    Assert(*cp == '.');
    // strtod reports overflow and underflow through errno and does not clear it on success, so an
    // old value would be mistaken for a failure.
    errno = 0;
    double frac = strtod(cp, &cp);
    if (*cp != '\0' || errno != 0 || !fraction_to_usec(frac, fsec))
        return PARSE_BAD_FORMAT;
    return 0;
}

// Splits run-together digits by their count. Returns DV_DATE or DV_TIME for what it found, or a
// negative error, so callers must test for below 0 and not for nonzero. The meaning of six digits
// depends on fmask: "040506" is the date 04-05-06 while the date is incomplete, and the time
// 04:05:06 once it is complete. The string is cut up in the process.
int DecodeNumberField(int len, char *str, int fmask, int *tmask, BrokenDownTime *tm, int32 *fsec,
                      bool *is2digits)
{
    // A fraction can belong to a time alone, so a dotted field skips the date branch. "040506.789"
    // stores 789000 in *fsec, loses its tail at the dot and goes on as the six digits 040506.
    char *cp = strchr(str, '.');
    if (cp != nullptr) {
        errno = 0;
        double frac = strtod(cp, nullptr);
        if (errno != 0 || !fraction_to_usec(frac, fsec))
            return PARSE_BAD_FORMAT;
        *cp = '\0';
        len = static_cast<int>(strlen(str));
    } else if ((fmask & DTK_DATE_M) != DTK_DATE_M) {
        if (len == 8) {
            *tmask = DTK_DATE_M;
            // The parts are taken from the back, each cut off with a NUL before the next is read,
            // because atoi would otherwise run on. "20240229" gives 29, then "02", then "2024".
            tm->tm_mday = atoi(str + 6);
            str[6] = '\0';
            tm->tm_mon = atoi(str + 4);
            str[4] = '\0';
            tm->tm_year = atoi(str);
            return DV_DATE;
        }
        if (len == 6) {
            *tmask = DTK_DATE_M;
            // Six digits are YYMMDD. The year keeps its two digits here; *is2digits tells
            // ValidateDate to place it in a century once all fields are known.
            tm->tm_mday = atoi(str + 4);
            str[4] = '\0';
            tm->tm_mon = atoi(str + 2);
            str[2] = '\0';
            tm->tm_year = atoi(str);
            *is2digits = true;
            return DV_DATE;
        }
    }
    // Reached with a complete date, with a fraction, or with a digit count no date has. If the
    // time is already known as well, nothing is left for the digits to mean and the field is
    // refused.
    if ((fmask & DTK_TIME_M) != DTK_TIME_M) {
        if (len == 6) {
            *tmask = DTK_TIME_M;
            tm->tm_sec = atoi(str + 4);
            str[4] = '\0';
            tm->tm_min = atoi(str + 2);
            str[2] = '\0';
            tm->tm_hour = atoi(str);
            return DV_TIME;
        }
        if (len == 4) {
            *tmask = DTK_TIME_M;
            // "0405" is 04:05 with zero seconds. *fsec is left as it stands, since a fraction may
            // have been stored above.
            tm->tm_sec = 0;
            tm->tm_min = atoi(str + 2);
            str[2] = '\0';
            tm->tm_hour = atoi(str);
            return DV_TIME;
        }
    }
    return PARSE_BAD_FORMAT;
}

// Gives a number a meaning from the date parts already in fmask, from DateOrder and from the
// number of digits written. *tmask receives the part it became, and the caller must merge that
// into fmask before the next number. Returns 0 or a negative error.
int DecodeNumber(int flen, char *str, bool haveTextMonth, int fmask, int *tmask, BrokenDownTime *tm,
                 int32 *fsec, bool *is2digits)
{
    char *cp;
    *tmask = 0;
    // strtoi signals a value outside int through errno alone, so errno has to be 0 before the
    // call.
    errno = 0;
    int val = strtoi(str, &cp, 10);
    if (errno == ERANGE)
        return PARSE_FIELD_OVERFLOW;
    if (cp == str)
        return PARSE_BAD_FORMAT;
    if (*cp == '.') {
        /* Run-together digits with a fraction are a time. */
        if (cp - str > 2) {
            // Adding DTK_DATE_M to the mask makes DecodeNumberField skip its date reading, so
            // "040506.7" is a time whatever date parts are known so far.
            int dterr = DecodeNumberField(flen, str, fmask | DTK_DATE_M, tmask, tm, fsec, is2digits);
            return dterr < 0 ? dterr : 0;
        }
        // With one or two digits before the dot, the fraction goes to *fsec and the whole part
        // continues below like an undotted number.
        int dterr = ParseFractionalSecond(cp, fsec);
        if (dterr != 0)
            return dterr;
    } else if (*cp != '\0') {
        return PARSE_BAD_FORMAT;
    }

    // Three digits right after a year, with no month or day known, are a day of the year: 2024-060
    // sets tm_yday to 60. The month and day bits are claimed at once so that the date counts as
    // complete; ValidateDate later turns day 60 of 2024 into February 29.
    if (flen == 3 && (fmask & DTK_DATE_M) == DTK_M(TK_YEAR) && val >= 1 && val <= 366) {
        *tmask = DTK_M(TK_DOY) | DTK_M(TK_MONTH) | DTK_M(TK_DAY);
        tm->tm_yday = val;
        return 0;
    }

    // The state is the set of date parts known so far. For 01/02/2003 under month-first order the
    // numbers meet case 0, then month, then month and day, giving January 2. Under DATEORDER_DMY
    // they meet 0, then day, then month and day, giving 1 February. Under DATEORDER_YMD the first
    // number is the year.
    switch (fmask & DTK_DATE_M) {
    case 0:
        if (flen >= 3 || DateOrder == DATEORDER_YMD) {
            *tmask = DTK_M(TK_YEAR);
            tm->tm_year = val;
        } else if (DateOrder == DATEORDER_DMY) {
            *tmask = DTK_M(TK_DAY);
            tm->tm_mday = val;
        } else {
            *tmask = DTK_M(TK_MONTH);
            tm->tm_mon = val;
        }
        break;
    case DTK_M(TK_MONTH):
        // After a month name, three or more digits are a year ("Feb-2024") and fewer are a day
        // ("Feb-05"), except that DATEORDER_YMD takes the short number as the year as well.
        if (haveTextMonth && (flen >= 3 || DateOrder == DATEORDER_YMD)) {
            *tmask = DTK_M(TK_YEAR);
            tm->tm_year = val;
        } else {
            *tmask = DTK_M(TK_DAY);
            tm->tm_mday = val;
        }
        break;
    case DTK_M(TK_YEAR) | DTK_M(TK_MONTH):
        // Under DATEORDER_YMD, 05-Feb-2024 first stores 5 as a two-digit year. The four digits
        // that follow show that it was the day, so the value moves to tm_mday. The year bit is
        // already set, which is why day is the one bit reported as new.
        if (haveTextMonth && flen >= 3 && *is2digits) {
            /* The earlier two-digit number was the day. */
            *tmask = DTK_M(TK_DAY);
            tm->tm_mday = tm->tm_year;
            tm->tm_year = val;
            *is2digits = false;
        } else {
            *tmask = DTK_M(TK_DAY);
            tm->tm_mday = val;
        }
        break;
    case DTK_M(TK_YEAR):
    case DTK_M(TK_DAY):
        *tmask = DTK_M(TK_MONTH);
        tm->tm_mon = val;
        break;
    case DTK_M(TK_MONTH) | DTK_M(TK_DAY):
        *tmask = DTK_M(TK_YEAR);
        tm->tm_year = val;
        break;
    case DTK_DATE_M: {
        // The date is complete, so the digits have to be a time such as 0405 or 040506.
        // DecodeNumberField answers with a positive field code, which becomes 0 here to match this
        // function's convention.
        int dterr = DecodeNumberField(flen, str, fmask, tmask, tm, fsec, is2digits);
        return dterr < 0 ? dterr : 0;
    }
    default:
        // Of the eight combinations of year, month and day, this leaves year and day without a
        // month.
        return PARSE_BAD_FORMAT;
    }
    // The digits written count and not the value: "99" is marked for a century while "0099" stays
    // the year 99.
    if (*tmask == DTK_M(TK_YEAR))
        *is2digits = (flen <= 2);
    return 0;
}

// Splits one date field at punctuation and at each change between letters and digits, so
// "29Feb2024" has three parts. Month names are handled before the numbers. *tmask reports the
// parts this field supplied, while the local copy of fmask also holds what earlier fields gave.
// Succeeds when the field supplies year, month and day together.
int DecodeDate(char *str, int fmask, int *tmask, bool *is2digits, BrokenDownTime *tm)
{
    char *field[MAXDATEFIELDS];
    int nf = 0;
    bool haveTextMonth = false;
    // Needed for the call of DecodeNumber and then dropped. A part consists of letters or of
    // digits, so it carries no fraction.
    int32 fsec;
    /* The parts, each NUL-terminated: a letter run may touch a digit run. */
    char parts[2 * (MAXDATELEN + 1) + 2];
    char *out = parts;
    // One byte is held back so that the NUL after a part fits even when the part fills the buffer.
    const char *end = parts + sizeof(parts) - 1;
    *tmask = 0;

    while (*str != '\0' && nf < MAXDATEFIELDS) {
        bool separated = false;
        // A run of separators counts as one, and leading separators are passed over.
        while (*str != '\0' && !isalnum(static_cast<unsigned char>(*str))) {
            str++;
            separated = true;
        }
        if (*str == '\0') {
            if (separated)
                return PARSE_BAD_FORMAT; /* a separator at the very end */
            break;
        }
        field[nf] = out;
        // The first character decides the kind of the whole run; the run ends where the other kind
        // begins.
        bool digits = isdigit(static_cast<unsigned char>(*str));
        while (*str != '\0' && (digits ? isdigit(static_cast<unsigned char>(*str))
                                       : isalpha(static_cast<unsigned char>(*str)))) {
            if (out >= end)
                return PARSE_BAD_FORMAT;
            *out++ = *str++;
        }
        *out++ = '\0';
        nf++;
    }

    // Words go first because a month name changes how numbers are read. In 05-Feb-2024 under
    // month-first order, the 05 would otherwise be taken for the month.
    for (int i = 0; i < nf; i++) {
        if (!isalpha(static_cast<unsigned char>(*field[i])))
            continue;
        int val;
        int type = DecodeSpecial(i, field[i], &val);
        if (type == TK_IGNORE)
            continue;
        int dmask = DTK_M(type);
        // A month name is the one kind of word that may supply part of a date here. The month is
        // refused if an earlier field has already set it.
        if (type != TK_MONTH)
            return PARSE_BAD_FORMAT;
        tm->tm_mon = val;
        haveTextMonth = true;
        if (fmask & dmask)
            return PARSE_BAD_FORMAT;
        fmask |= dmask;
        *tmask |= dmask;
        // Marks the part as used, so the loop over the numbers passes it by.
        field[i] = nullptr;
    }

    for (int i = 0; i < nf; i++) {
        if (field[i] == nullptr)
            continue;
        int len = static_cast<int>(strlen(field[i]));
        if (len <= 0)
            return PARSE_BAD_FORMAT;
        int dmask;
        // Each number is read in the light of the ones before it, so the masks have to be merged
        // before the next round. A part that comes twice is an error.
        int dterr = DecodeNumber(len, field[i], haveTextMonth, fmask, &dmask, tm, &fsec, is2digits);
        if (dterr != 0)
            return dterr;
        if (fmask & dmask)
            return PARSE_BAD_FORMAT;
        fmask |= dmask;
        *tmask |= dmask;
    }

    /* Only this field's parts count: a time before the date is no reason to refuse it. */
    if ((*tmask & ~(DTK_M(TK_DOY) | DTK_M(TK_ZONE))) != DTK_DATE_M)
        return PARSE_BAD_FORMAT;
    return 0;
}

/* The value of a zone row in minutes west. */
int zone_minutes_west(const DateTokenEntry *tp)
{
    // The tables count offsets east of UTC as positive, while the decoders keep them
    // west-positive, hence the minus. An abbreviation one hour east yields -60.
    return -AbbrevOffsetMinutes(tp->value);
}

} // namespace

// Unpacks the one-byte offset of a zone row: the top bit is the sign and the low seven bits count
// quarter hours. This is not two's complement. Five hours west is 20 quarters, stored as 0x94, and
// comes out as -300. ConvertTimeZoneAbbrevs writes the same layout, so the two must change
// together.
int AbbrevOffsetMinutes(int8 value)
{
    uint8 v = static_cast<uint8>(value);
    int magnitude = v & 0x7F;
    return (v & 0x80) ? -magnitude * 15 : magnitude * 15;
}

/* ---- calendar ---- */

int date2j(int y, int m, int d)
{
    int julian;
    int century;
    // The year is made to start in March, which puts the leap day at its very end. March to
    // December become months 4 to 13, and January and February become 14 and 15 of the year
    // before. The 4800 keeps the divisions below on non-negative years for the range in use.
    if (m > 2) {
        m += 1;
        y += 4800;
    } else {
        m += 13;
        y += 4799;
    }
    century = y / 100;
    // Whole years, then leap days (every fourth year, less centuries, plus every fourth century),
    // then 7834 * m / 256 for the days before the month. For 2000-01-01, y is 6799 and m is 14:
    // 2449468 + 1648 + 428 + 1 gives 2451545.
    julian = y * 365 - 32167;
    julian += y / 4 - century + century / 4;
    julian += 7834 * m / 256 + d;
    return julian;
}

// The inverse of date2j, in unsigned arithmetic. Day 2451545 comes back as 2000-01-01. The year
// counts through zero, so 0 stands for 1 BC and -1 for 2 BC; display_year converts it for
// printing.
void j2date(int jd, int *year, int *month, int *day)
{
    unsigned int julian = static_cast<unsigned int>(jd) + 32044;
    // 400 Gregorian years have 146097 days. The century leap days they lack are added back below,
    // after which each group of four years has 1461 days and can be divided out plainly.
    unsigned int quad = julian / 146097;
    unsigned int extra = (julian - quad * 146097) * 4 + 3;
    julian += 60 + quad * 3 + extra / 146097;
    quad = julian / 1461;
    julian -= quad * 1461;
    int y = static_cast<int>(julian * 4 / 1461);
    // Turns the day within the year into the March-based count that date2j uses, where March 1 is
    // 123. The first year of each group of four has 366 days, hence the two cases.
    julian = ((y != 0) ? ((julian + 305) % 365) : ((julian + 306) % 366)) + 123;
    y += static_cast<int>(quad * 4);
    *year = y - 4800;
    // Multiplying by 2141 / 65536 divides by about 30.6 and yields the shifted month, 4 to 15.
    // January 1 counts as 429, which gives month 14; 429 - 428 is day 1, and (14 + 10) % 12 + 1 is
    // month 1.
    quad = julian * 2141 / 65536;
    *day = static_cast<int>(julian - 7834 * quad / 256);
    *month = static_cast<int>((quad + 10) % 12 + 1);
}

// Day of the week with 0 for Sunday. Julian day 0 was a Monday, hence the 1 added. 2451545 gives
// 2451546 % 7 = 6, a Saturday. The unsigned type keeps the result within 0 to 6.
int j2day(int date)
{
    unsigned int day = static_cast<unsigned int>(date);
    day += 1;
    day %= 7;
    return static_cast<int>(day);
}

// strtol narrowed to int. A value that does not fit sets errno to ERANGE and the number returned
// is then meaningless. Success leaves errno alone, so a caller has to clear it first and test it
// afterwards.
int strtoi(const char *nptr, char **endptr, int base)
{
    long val = strtol(nptr, endptr, base);
    if (val != static_cast<long>(static_cast<int>(val)))
        errno = ERANGE;
    return static_cast<int>(val);
}

/* ---- keyword tables ---- */

const DateTokenEntry *datebsearch(const char *key, const DateTokenEntry *base, int nel)
{
    // An empty table would make last point before the array, and base may be null when no
    // abbreviations are installed.
    if (nel <= 0)
        return nullptr;
    const DateTokenEntry *last = base + nel - 1;
    while (last >= base) {
        const DateTokenEntry *position = base + ((last - base) >> 1);
        // Comparing the first bytes settles most probes without a call to strncmp. They are
        // compared as unsigned, the way strncmp compares, so both tests agree on one order.
        int result = static_cast<unsigned char>(key[0]) - static_cast<unsigned char>(position->token[0]);
        if (result == 0) {
            // At most TOKMAXLEN bytes are compared, so a longer key matches the row of its first
            // ten characters: "microseconds" finds "microsecon".
            result = strncmp(key, position->token, TOKMAXLEN);
            if (result == 0)
                return position;
        }
        if (result < 0)
            last = position - 1;
        else
            base = position + 1;
    }
    return nullptr;
}

// Looks a lower-case word up in the cache, then among the installed zone abbreviations, then in
// datetktbl. An abbreviation therefore wins over a keyword of the same spelling. Returns the type
// of the row with its value in *val. TK_UNKNOWN is no failure yet, since DecodeSharedWord then
// tries the word as a zone name.
int DecodeSpecial(int field, const char *lowtoken, int *val)
{
    // The field number serves as the cache index alone; one outside the array still gets its
    // answer, without being cached.
    bool cacheable = field >= 0 && field < MAXDATEFIELDS;
    const DateTokenEntry *tp = cacheable ? datecache[field] : nullptr;
    if (tp == nullptr || strncmp(lowtoken, tp->token, TOKMAXLEN) != 0) {
        tp = datebsearch(lowtoken, timezonetktbl, sztimezonetktbl);
        if (tp == nullptr)
            tp = datebsearch(lowtoken, datetktbl, szdatetktbl);
    }
    if (tp == nullptr) {
        *val = 0;
        return TK_UNKNOWN;
    }
    if (cacheable)
        datecache[field] = tp;
    int type = tp->type;
    // Zone rows hold the packed quarter-hour offset and have to be unpacked, while the value of
    // any other row is a plain code.
    if (type == TK_ZONE || type == TK_DST_ZONE || type == TK_DST_SUFFIX)
        *val = zone_minutes_west(tp);
    else
        *val = tp->value;
    return type;
}

// The counterpart of DecodeSpecial for interval units: it searches deltatktbl and keeps its own
// cache, since the same word at the same position may mean something else there.
int DecodeUnits(int field, const char *lowtoken, int *val)
{
    bool cacheable = field >= 0 && field < MAXDATEFIELDS;
    const DateTokenEntry *tp = cacheable ? deltacache[field] : nullptr;
    if (tp == nullptr || strncmp(lowtoken, tp->token, TOKMAXLEN) != 0)
        tp = datebsearch(lowtoken, deltatktbl, szdeltatktbl);
    if (tp == nullptr) {
        *val = 0;
        return TK_UNKNOWN;
    }
    if (cacheable)
        deltacache[field] = tp;
    int type = tp->type;
    if (type == TK_ZONE || type == TK_DST_ZONE || type == TK_DST_SUFFIX)
        *val = zone_minutes_west(tp);
    else
        *val = tp->value;
    return type;
}

// Compares each row with the one before it. Equal neighbours count as errors too, since a binary
// search could return either of them. It logs every bad pair and goes on, so one run shows them
// all.
bool CheckDateTokenTable(const char *tablename, const DateTokenEntry *base, int nel)
{
    bool ok = true;
    for (int i = 1; i < nel; i++) {
        if (strncmp(base[i - 1].token, base[i].token, TOKMAXLEN) >= 0) {
            elog(LOG, "ordering error in %s table: \"%.*s\" >= \"%.*s\"", tablename, TOKMAXLEN,
                 base[i - 1].token, TOKMAXLEN, base[i].token);
            ok = false;
        }
    }
    return ok;
}

bool CheckDateTokenTables()
{
    bool ok = CheckDateTokenTable("datetktbl", datetktbl, szdatetktbl);
    // The call stands to the left of && so that the second table is checked even when the first
    // has failed.
    ok = CheckDateTokenTable("deltatktbl", deltatktbl, szdeltatktbl) && ok;
    return ok;
}

// Packs parsed abbreviations into table rows in the order given. The input must already be sorted
// by abbreviation, because datebsearch will halve the result, and tbl must have room for n rows.
void ConvertTimeZoneAbbrevs(TimeZoneAbbrevTable *tbl, const TzFileEntry *abbrevs, int n)
{
    tbl->numabbrevs = n;
    for (int i = 0; i < n; i++) {
        DateTokenEntry *row = &tbl->abbrevs[i];
        /* NUL-padded like strncpy: a 10-character token is not terminated */
        size_t len = strnlen(abbrevs[i].abbrev, TOKMAXLEN);
        memset(row->token, 0, TOKMAXLEN);
        memcpy(row->token, abbrevs[i].abbrev, len);
        row->type = abbrevs[i].is_dst ? TK_DST_ZONE : TK_ZONE;
        // The offset arrives in seconds east and is stored in quarter hours with a separate sign
        // bit. -18000 is -300 minutes, so 20 with the top bit set; 19800 is 330 minutes, so 22.
        int minutes = abbrevs[i].offset / 60;
        if (minutes < 0)
            row->value = int8(uint8(-(minutes / 15)) | 0x80);
        else
            row->value = int8(minutes / 15);
    }
}

// Makes tbl the table that DecodeSpecial searches. The pointer is kept and nothing is copied, so
// tbl has to stay allocated and unchanged until another table is installed.
void InstallTimeZoneAbbrevs(TimeZoneAbbrevTable *tbl)
{
    timezonetktbl = tbl->abbrevs;
    sztimezonetktbl = tbl->numabbrevs;
    /* Cached rows may point into the previous table. */
    for (auto &slot : datecache)
        slot = nullptr;
}

// Breaks down the start time of the transaction and not the clock, so that "today" means the same
// day throughout one transaction. The fraction and the zone offset are dropped.
void GetCurrentDateTime(BrokenDownTime *tm)
{
    int tz;
    int32 fsec;
    if (timestamp2tm(GetCurrentTransactionStartTimestamp(), &tz, tm, &fsec, nullptr, nullptr) != 0)
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range")));
}

// Like GetCurrentDateTime, but also hands back microseconds and the offset. tzp may be null when
// the caller does not want the zone.
void GetCurrentTimeUsec(BrokenDownTime *tm, int32 *fsec, int *tzp)
{
    int tz;
    if (timestamp2tm(GetCurrentTransactionStartTimestamp(), &tz, tm, fsec, nullptr, nullptr) != 0)
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range")));
    if (tzp != nullptr)
        *tzp = tz;
}

/* ---- splitting into fields ---- */

int ParseDateTime(const char *timestr, char *workbuf, size_t buflen, char **field, int *ftype,
                  int maxfields, int *numfields)
{
    // Cuts the input into typed fields for the decoders, judging each by its first character and
    // the separators after it. "2024-02-29 04:05:06+08" becomes a DV_DATE, a DV_TIME and a DV_TZ
    // field. The pointers in field[] lead into workbuf, which must outlive their use. Returns
    // PARSE_BAD_FORMAT when the buffer or the field array is full.
    int nf = 0;
    const char *cp = timestr;
    char *bufp = workbuf;
    const char *bufend = workbuf + buflen;
    // The ctype functions are undefined for negative values, which a plain char can have for bytes
    // above 127.
    auto uc = [](char c) { return static_cast<unsigned char>(c); };

    /* Every byte appended must leave room for the field's NUL. */
#define APPEND_CHAR(newchar)                                                                       \
    do {                                                                                           \
        if (bufp + 1 >= bufend)                                                                    \
            return PARSE_BAD_FORMAT;                                                               \
        *bufp++ = (newchar);                                                                       \
    } while (0)

    /*
     * An exponent written right after a fraction's digits (12:00:00.5e3)
     * belongs to that number: kept in its field, the fraction's own checks
     * refuse it, where left alone it would be read as a zone name ("e3").
     */
#define APPEND_EXPONENT()                                                                          \
    do {                                                                                           \
        if ((*cp == 'e' || *cp == 'E') &&                                                          \
            (isdigit(uc(cp[1])) || ((cp[1] == '+' || cp[1] == '-') && isdigit(uc(cp[2]))))) {      \
            APPEND_CHAR('e');                                                                      \
            cp++;                                                                                  \
            APPEND_CHAR(*cp++);                                                                    \
            while (isdigit(uc(*cp)))                                                               \
                APPEND_CHAR(*cp++);                                                                \
        }                                                                                          \
    } while (0)

    while (*cp != '\0') {
        if (isspace(uc(*cp))) {
            cp++;
            continue;
        }
        // Tested after white space is skipped, so trailing blanks do not count as one field too
        // many.
        if (nf >= maxfields)
            return PARSE_BAD_FORMAT;
        field[nf] = bufp;

        if (isdigit(uc(*cp))) {
            APPEND_CHAR(*cp++);
            while (isdigit(uc(*cp)))
                APPEND_CHAR(*cp++);
            if (*cp == ':') {
                ftype[nf] = DV_TIME;
                APPEND_CHAR(*cp++);
                bool in_fraction = false;
                while (isdigit(uc(*cp)) || *cp == ':' || *cp == '.') {
                    // True while the most recent separator was a dot. In 12:00:00.5 it ends up
                    // true; a colon after the fraction would reset it.
                    in_fraction = *cp == '.' || (in_fraction && *cp != ':');
                    APPEND_CHAR(*cp++);
                }
                if (in_fraction && isdigit(uc(bufp[-1])))
                    APPEND_EXPONENT();
            } else if (*cp == '-' || *cp == '/' || *cp == '.') {
                // The first separator is remembered, because a date has to go on with the same
                // one.
                char delim = *cp;
                APPEND_CHAR(*cp++);
                if (isdigit(uc(*cp))) {
                    // One dot between digits is a number with a fraction, such as 12.5, while a
                    // dash or slash already makes a date. A second dot turns it into a date after
                    // all, as in 29.02.2024.
                    ftype[nf] = (delim == '.') ? DV_NUMBER : DV_DATE;
                    while (isdigit(uc(*cp)))
                        APPEND_CHAR(*cp++);
                    if (*cp == delim) {
                        ftype[nf] = DV_DATE;
                        APPEND_CHAR(*cp++);
                        while (isdigit(uc(*cp)) || *cp == delim)
                            APPEND_CHAR(*cp++);
                    } else if (delim == '.') {
                        APPEND_EXPONENT();
                    }
                } else {
                    // Letters after the separator, as in 29-Feb-2024. The rest is taken in one
                    // piece and folded to lower case, since the keyword tables hold lower case.
                    ftype[nf] = DV_DATE;
                    while (isalnum(uc(*cp)) || *cp == delim)
                        APPEND_CHAR(static_cast<char>(qx_tolower(uc(*cp++))));
                }
            } else {
                ftype[nf] = DV_NUMBER;
            }
        } else if (*cp == '.') {
            APPEND_CHAR(*cp++);
            while (isdigit(uc(*cp)))
                APPEND_CHAR(*cp++);
            // Looks at the last byte stored, so an exponent is taken in after digits and not after
            // a bare dot.
            if (isdigit(uc(bufp[-1])))
                APPEND_EXPONENT();
            ftype[nf] = DV_NUMBER;
        } else if (isalpha(uc(*cp))) {
            ftype[nf] = DV_STRING;
            APPEND_CHAR(static_cast<char>(qx_tolower(uc(*cp++))));
            while (isalpha(uc(*cp)))
                APPEND_CHAR(static_cast<char>(qx_tolower(uc(*cp++))));
            // A word that runs on into punctuation is one field, such as feb-29-2024 or
            // america/new_york. Both are typed DV_DATE, and DecodeFields later tells the date from
            // the zone name.
            bool is_date = false;
            if (*cp == '-' || *cp == '/' || *cp == '.') {
                is_date = true;
            } else if (*cp == '+' || isdigit(uc(*cp))) {
                *bufp = '\0'; /* room is guaranteed by APPEND_CHAR */
                // With '+' or a digit next, a known keyword ends here: "j2451545" becomes "j" and
                // "2451545". An unknown word takes the rest with it, so a name like gmt+3 stays
                // whole.
                if (datebsearch(field[nf], datetktbl, szdatetktbl) == nullptr)
                    is_date = true;
            }
            if (is_date) {
                ftype[nf] = DV_DATE;
                do {
                    APPEND_CHAR(static_cast<char>(qx_tolower(uc(*cp++))));
                } while (*cp == '+' || *cp == '-' || *cp == '/' || *cp == '_' || *cp == '.' ||
                         *cp == ':' || isalnum(uc(*cp)));
            }
        } else if (*cp == '+' || *cp == '-') {
            APPEND_CHAR(*cp++);
            // Blanks between a sign and its value are dropped, so "- 08" is the same field as
            // "-08".
            while (isspace(uc(*cp)))
                cp++;
            if (isdigit(uc(*cp))) {
                ftype[nf] = DV_TZ;
                APPEND_CHAR(*cp++);
                while (isdigit(uc(*cp)) || *cp == ':' || *cp == '.' || *cp == '-')
                    APPEND_CHAR(*cp++);
            } else if (isalpha(uc(*cp))) {
                // The sign stays in the field, so that "-infinity" matches its row in datetktbl.
                ftype[nf] = DV_SPECIAL;
                APPEND_CHAR(static_cast<char>(qx_tolower(uc(*cp++))));
                while (isalpha(uc(*cp)))
                    APPEND_CHAR(static_cast<char>(qx_tolower(uc(*cp++))));
            } else {
                return PARSE_BAD_FORMAT;
            }
        } else if (ispunct(uc(*cp))) {
            // Other punctuation, such as a comma, separates fields and leaves no trace. nf has not
            // moved, so the next round reuses the same slot.
            cp++;
            continue;
        } else {
            return PARSE_BAD_FORMAT;
        }
        *bufp++ = '\0';
        nf++;
    }
#undef APPEND_EXPONENT
#undef APPEND_CHAR
    *numfields = nf;
    return 0;
}

/* ---- decoding ---- */

int DecodeTimezone(char *str, int *tzp)
{
    // Reads +HH, +HMM, +HHMM, +HH:MM or +HH:MM:SS. The result is in seconds west of UTC, so the
    // sign turns round: "+05:30" gives -19800 and "-08" gives 28800.
    int hr;
    int min = 0;
    int sec = 0;
    char *cp;
    if (*str != '+' && *str != '-')
        return PARSE_BAD_FORMAT;
    errno = 0;
    hr = strtoi(str + 1, &cp, 10);
    if (errno == ERANGE)
        return PARSE_TZDISP_OVERFLOW;
    if (*cp == ':') {
        errno = 0;
        min = strtoi(cp + 1, &cp, 10);
        if (errno == ERANGE)
            return PARSE_TZDISP_OVERFLOW;
        if (*cp == ':') {
            errno = 0;
            sec = strtoi(cp + 1, &cp, 10);
            if (errno == ERANGE)
                return PARSE_TZDISP_OVERFLOW;
        }
    } else if (*cp == '\0' && strlen(str) > 3) {
        // More than two digits without a colon hold hours and minutes together: "+0530" is read as
        // 530 and split into 5 and 30.
        min = hr % 100;
        hr = hr / 100;
    }
    if (hr < 0 || hr > 15 || min < 0 || min >= 60 || sec < 0 || sec >= 60)
        return PARSE_TZDISP_OVERFLOW;
    int tz = (hr * MINS_PER_HOUR + min) * SECS_PER_MINUTE + sec;
    if (*str == '-')
        tz = -tz;
    *tzp = -tz;
    // Trailing text is refused after *tzp has been written, so the value counts only when the
    // function returns 0.
    if (*cp != '\0')
        return PARSE_BAD_FORMAT;
    return 0;
}

// Reads h:m, h:m:s and h:m:s with a fraction, and claims the whole time in *tmask even where parts
// are left out. The unnamed argument is the caller's field mask, which plays no part. Intervals
// use this function as well, so the hour has no upper limit here and the date/time decoders check
// it themselves.
int DecodeTime(char *str, int, int range, int *tmask, BrokenDownTime *tm, int32 *fsec)
{
    char *cp;
    *tmask = DTK_TIME_M;
    errno = 0;
    tm->tm_hour = strtoi(str, &cp, 10);
    if (errno == ERANGE)
        return PARSE_FIELD_OVERFLOW;
    if (*cp != ':')
        return PARSE_BAD_FORMAT;
    errno = 0;
    tm->tm_min = strtoi(cp + 1, &cp, 10);
    if (errno == ERANGE)
        return PARSE_FIELD_OVERFLOW;
    if (*cp == '\0') {
        tm->tm_sec = 0;
        *fsec = 0;
        /* Under MINUTE TO SECOND the two numbers are minutes and seconds. */
        if (range == (DTK_M(TK_MINUTE) | DTK_M(TK_SECOND))) {
            tm->tm_sec = tm->tm_min;
            tm->tm_min = tm->tm_hour;
            tm->tm_hour = 0;
        }
    } else if (*cp == '.') {
        // Two numbers and a fraction are minutes and seconds: 04:05.5 is read as 00:04:05.5, so
        // the values move down one place.
        int dterr = ParseFractionalSecond(cp, fsec);
        if (dterr != 0)
            return dterr;
        tm->tm_sec = tm->tm_min;
        tm->tm_min = tm->tm_hour;
        tm->tm_hour = 0;
    } else if (*cp == ':') {
        errno = 0;
        tm->tm_sec = strtoi(cp + 1, &cp, 10);
        if (errno == ERANGE)
            return PARSE_FIELD_OVERFLOW;
        if (*cp == '\0') {
            *fsec = 0;
        } else if (*cp == '.') {
            int dterr = ParseFractionalSecond(cp, fsec);
            if (dterr != 0)
                return dterr;
        } else {
            return PARSE_BAD_FORMAT;
        }
    } else {
        return PARSE_BAD_FORMAT;
    }
    // A second of 60 and a fraction of a full USECS_PER_SEC both pass, the latter because rounding
    // can produce it.
    if (tm->tm_hour < 0 || tm->tm_min < 0 || tm->tm_min > 59 || tm->tm_sec < 0 || tm->tm_sec > 60 ||
        *fsec < 0 || *fsec > USECS_PER_SEC)
        return PARSE_FIELD_OVERFLOW;
    return 0;
}

// Settles the date after all fields are in. The order matters: the year gets its final value
// first, then the day of the year is resolved with it, and the month is checked before it indexes
// day_tab. Returns 0 or a negative code.
int ValidateDate(int fmask, bool isjulian, bool is2digits, bool bc, BrokenDownTime *tm)
{
    if (fmask & DTK_M(TK_YEAR)) {
        if (isjulian) {
            /* the year came from j2date */
        } else if (bc) {
            // The era is tested before the two-digit rule, so "44 BC" is not moved into a century.
            // Years BC are counted through zero: 1 BC becomes 0 and 44 BC becomes -43.
            if (tm->tm_year <= 0)
                return PARSE_FIELD_OVERFLOW;
            tm->tm_year = -(tm->tm_year - 1);
        } else if (is2digits) {
            if (tm->tm_year < 0)
                return PARSE_FIELD_OVERFLOW;
            // Two digits below 70 fall in 2000 to 2069 and the others in 1970 to 1999, so 69 is
            // 2069 and 70 is 1970.
            if (tm->tm_year < 70)
                tm->tm_year += 2000;
            else if (tm->tm_year < 100)
                tm->tm_year += 1900;
        } else if (tm->tm_year <= 0) {
            // A written year has no zero; dates before year 1 have to use the BC form.
            return PARSE_FIELD_OVERFLOW;
        }
    }
    if (fmask & DTK_M(TK_DOY)) {
        if (!IS_VALID_JULIAN(tm->tm_year, 1, 1))
            return PARSE_FIELD_OVERFLOW;
        // Day 60 of 2024 is January 1 plus 59 days, February 29. This fills the month and day for
        // which DecodeNumber had set the bits without values.
        j2date(date2j(tm->tm_year, 1, 1) + tm->tm_yday - 1, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
    }
    // Month and day errors have their own code, because a wrong DateOrder is a likely cause and
    // DateTimeParseError adds a hint for it.
    if ((fmask & DTK_M(TK_MONTH)) && (tm->tm_mon < 1 || tm->tm_mon > MONTHS_PER_YEAR))
        return PARSE_MD_FIELD_OVERFLOW;
    if ((fmask & DTK_M(TK_DAY)) && (tm->tm_mday < 1 || tm->tm_mday > 31))
        return PARSE_MD_FIELD_OVERFLOW;
    // The exact length of the month can be tested once all three parts are known. Earlier the
    // rough limit of 31 has to do.
    if ((fmask & DTK_DATE_M) == DTK_DATE_M &&
        tm->tm_mday > day_tab[isleap(tm->tm_year) ? 1 : 0][tm->tm_mon - 1])
        return PARSE_FIELD_OVERFLOW;
    return 0;
}

// Finds the offset, in seconds west, that zone tzp has at the local time in tm, and sets tm_isdst
// to match. Where no answer is possible (a date outside the Julian range, overflow, a failed
// lookup) it returns 0 and does not raise an error.
int DetermineTimeZoneOffset(BrokenDownTime *tm, const qx_tz *tzp)
{
    // The session zone may be a fixed offset, which has no rules to look up.
    if (tzp == session_timezone && HasCTZSet) {
        tm->tm_isdst = 0;
        return CTimeZone;
    }
    if (!IS_VALID_JULIAN(tm->tm_year, tm->tm_mon, tm->tm_mday)) {
        tm->tm_isdst = 0;
        return 0;
    }
    // mytime is the local clock reading taken as if it were UTC. The search starts a day earlier,
    // because the true instant differs from it by the still unknown offset, and the change that
    // matters must not lie behind the starting point.
    int64 date = date2j(tm->tm_year, tm->tm_mon, tm->tm_mday) - UNIX_EPOCH_JDATE;
    int64 day = date * SECS_PER_DAY;
    int64 sec = tm->tm_sec + (tm->tm_min + static_cast<int64>(tm->tm_hour) * MINS_PER_HOUR) * SECS_PER_MINUTE;
    EpochSeconds mytime;
    EpochSeconds prevtime;
    if (__builtin_add_overflow(day, sec, &mytime) ||
        __builtin_sub_overflow(mytime, static_cast<int64>(SECS_PER_DAY), &prevtime)) {
        tm->tm_isdst = 0;
        return 0;
    }

    int64 before_gmtoff;
    int64 after_gmtoff;
    int before_isdst;
    int after_isdst;
    EpochSeconds boundary;
    int res = qx_next_dst_boundary(&prevtime, &before_gmtoff, &before_isdst, &boundary, &after_gmtoff,
                                   &after_isdst, tzp);
    if (res < 0) {
        tm->tm_isdst = 0;
        return 0;
    }
    // No further change of offset follows, so the one in force holds for the date.
    if (res == 0) {
        tm->tm_isdst = before_isdst;
        return static_cast<int>(-before_gmtoff);
    }
    // The reading is converted with the offset before the change and with the one after it. If
    // both instants fall on the same side of the boundary, that side gives the answer. Around a
    // change they can disagree, which the last cases settle.
    EpochSeconds beforetime = mytime - before_gmtoff;
    EpochSeconds aftertime = mytime - after_gmtoff;
    if (beforetime > boundary && aftertime >= boundary) {
        tm->tm_isdst = after_isdst;
        return static_cast<int>(-after_gmtoff);
    }
    if (beforetime <= boundary && aftertime < boundary) {
        tm->tm_isdst = before_isdst;
        return static_cast<int>(-before_gmtoff);
    }
    /* A skipped or doubled hour: the standard-time reading. */
    if (after_isdst == 0) {
        // When clocks go back, 01:30 exists twice and the offset after the change is the standard
        // one. When they go forward, 02:30 does not exist and the standard offset is the one
        // before the change, returned below.
        tm->tm_isdst = 0;
        return static_cast<int>(-after_gmtoff);
    }
    tm->tm_isdst = before_isdst;
    return static_cast<int>(-before_gmtoff);
}

namespace {

/* What a field labelled by a unit word supplies; shared by both decoders. */
int DecodeLabelledNumber(int ptype, char *fieldtext, int fmask, int *tmask, BrokenDownTime *tm,
                         int32 *fsec, bool *isjulian, bool *is2digits)
{
    // Stores a number under the unit word before it, kept in ptype: in "y2024 m02 d29" each letter
    // labels the digits that follow. cp stays on the character after the digits, so the cases
    // below can still read a fraction from it.
    char *cp;
    errno = 0;
    int val = strtoi(fieldtext, &cp, 10);
    if (errno == ERANGE)
        return PARSE_FIELD_OVERFLOW;
    if (*cp == '.') {
        // A fraction makes sense for a Julian day, an ISO time or a second, and is refused under
        // the other labels.
        if (ptype != DV_JULIAN && ptype != DV_TIME && ptype != DV_SECOND)
            return PARSE_BAD_FORMAT;
    } else if (*cp != '\0') {
        return PARSE_BAD_FORMAT;
    }
    switch (ptype) {
    case DV_YEAR:
        tm->tm_year = val;
        *tmask = DTK_M(TK_YEAR);
        break;
    case DV_MONTH:
        /* After a month and an hour, "m" is the minute. */
        if ((fmask & DTK_M(TK_MONTH)) && (fmask & DTK_M(TK_HOUR))) {
            tm->tm_min = val;
            *tmask = DTK_M(TK_MINUTE);
        } else {
            tm->tm_mon = val;
            *tmask = DTK_M(TK_MONTH);
        }
        break;
    case DV_DAY:
        tm->tm_mday = val;
        *tmask = DTK_M(TK_DAY);
        break;
    case DV_HOUR:
        tm->tm_hour = val;
        *tmask = DTK_M(TK_HOUR);
        break;
    case DV_MINUTE:
        tm->tm_min = val;
        *tmask = DTK_M(TK_MINUTE);
        break;
    case DV_SECOND:
        tm->tm_sec = val;
        *tmask = DTK_M(TK_SECOND);
        // With a fraction the mask covers DTK_ALL_SECS_M, so the same input cannot supply the
        // parts of a second again.
        if (*cp == '.') {
            int dterr = ParseFractionalSecond(cp, fsec);
            if (dterr != 0)
                return dterr;
            *tmask = DTK_ALL_SECS_M;
        }
        break;
    case DV_JULIAN: {
        if (val < 0)
            return PARSE_FIELD_OVERFLOW;
        *tmask = DTK_DATE_M;
        // A Julian day supplies the whole date at once. *isjulian tells ValidateDate to leave the
        // year alone, as it may rightly be zero or negative.
        j2date(val, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
        *isjulian = true;
        if (*cp == '.') {
            errno = 0;
            double time = strtod(cp, &cp);
            // The fraction has to stay below 1, so the time cannot reach the next day. In
            // j2451545.5 the .5 is half a day counted from midnight, which gives 2000-01-01
            // 12:00:00.
            if (*cp != '\0' || errno != 0 || !(time >= 0.0 && time < 1.0))
                return PARSE_BAD_FORMAT;
            time *= static_cast<double>(USECS_PER_DAY);
            dt2time(static_cast<int64>(time), &tm->tm_hour, &tm->tm_min, &tm->tm_sec, fsec);
            *tmask |= DTK_TIME_M;
        }
        break;
    }
    case DV_TIME: {
        /* The ISO 8601 designator: run-together time after a full date. */
        int dterr = DecodeNumberField(static_cast<int>(strlen(fieldtext)), fieldtext,
                                      fmask | DTK_DATE_M, tmask, tm, fsec, is2digits);
        if (dterr < 0)
            return dterr;
        if (*tmask != DTK_TIME_M)
            return PARSE_BAD_FORMAT;
        break;
    }
    default:
        return PARSE_BAD_FORMAT;
    }
    return 0;
}

} // namespace

namespace {

/* Decoder state the word fields change. */
struct WordState {
    // HR24 means that no AM or PM was seen. It is applied after the loop, since the hour may stand
    // before or after the word.
    int mer = HR24;
    int ptype = 0; /* pending label: a unit word or the ISO designator */
    // Kept until ValidateDate, because the era usually follows the year it belongs to.
    bool bc = false;
    // A zone given by name. Its offset depends on the date, so the decoders work it out after all
    // fields are read.
    qx_tz *namedTz = nullptr;
};

/*
 * The zone, meridiem, era, weekday, unit, designator and zone-name words,
 * which both decoders take alike: 0 with *tmask set, or PARSE_BAD_FORMAT
 * (also for a word of any other type).
 */
int DecodeSharedWord(int type, int val, const char *word, bool iso_needs_date, int fmask, int i, int nf,
                     const int *ftype, BrokenDownTime *tm, int *tzp, int *tmask, WordState *st)
{
    // *tmask arrives as the bit of the word's own type. A case changes it where the word supplies
    // something else or nothing at all.
    switch (type) {
    case TK_DST_SUFFIX:
        *tmask |= DTK_M(TK_DST_ZONE);
        // The suffix qualifies a zone read before it, so it adds to *tzp, while the zone words
        // below replace the value.
        tm->tm_isdst = 1;
        if (tzp == nullptr)
            return PARSE_BAD_FORMAT;
        *tzp += val * SECS_PER_MINUTE;
        return 0;
    case TK_DST_ZONE:
        *tmask |= DTK_M(TK_ZONE);
        // A daylight zone claims the plain zone bit as well, so the decoders see that a zone was
        // given and do not fall back on the session zone.
        tm->tm_isdst = 1;
        if (tzp == nullptr)
            return PARSE_BAD_FORMAT;
        *tzp = val * SECS_PER_MINUTE;
        return 0;
    case TK_ZONE:
        tm->tm_isdst = 0;
        if (tzp == nullptr)
            return PARSE_BAD_FORMAT;
        *tzp = val * SECS_PER_MINUTE;
        return 0;
    case TK_AMPM:
        st->mer = val;
        return 0;
    case TK_ERA:
        st->bc = (val == BC);
        return 0;
    case TK_DOW:
        tm->tm_wday = val;
        return 0;
    case TK_UNITS:
        *tmask = 0;
        // A unit word supplies nothing by itself: the mask is cleared and the label waits for the
        // number in the next field.
        st->ptype = val;
        return 0;
    case TK_ISO_TIME:
        *tmask = 0;
        if (iso_needs_date && (fmask & DTK_DATE_M) != DTK_DATE_M)
            return PARSE_BAD_FORMAT;
        // The "T" needs a value right after it. DV_DATE is allowed because ParseDateTime gives
        // that type to run-together digits with a zone, such as 040506-08.
        if (i >= nf - 1 || (ftype[i + 1] != DV_NUMBER && ftype[i + 1] != DV_TIME && ftype[i + 1] != DV_DATE))
            return PARSE_BAD_FORMAT;
        st->ptype = val;
        return 0;
    case TK_UNKNOWN:
        // A word in neither keyword table gets its last chance as the name of a zone.
        st->namedTz = qx_tzset(word);
        if (st->namedTz == nullptr)
            return PARSE_BAD_FORMAT;
        *tmask = DTK_M(TK_ZONE);
        return 0;
    default:
        return PARSE_BAD_FORMAT;
    }
}

/* Meridiem after the fields: 12 AM is midnight, PM adds 12 to any hour but 12. */
int ApplyMeridiem(int mer, BrokenDownTime *tm)
{
    // Hours above 12 contradict AM or PM, so 13:00 PM is refused. 12:30 AM becomes 00:30, 12:30 PM
    // stays, and 1 PM becomes 13.
    if (mer != HR24 && tm->tm_hour > 12)
        return PARSE_FIELD_OVERFLOW;
    if (mer == AM && tm->tm_hour == 12)
        tm->tm_hour = 0;
    else if (mer == PM && tm->tm_hour != 12)
        tm->tm_hour += 12;
    return 0;
}

} // namespace

namespace {

/* A zone name field: the zone, or the ERROR for a name no zone file has. */
qx_tz *LookupNamedZone(const char *name, const char *routine = __builtin_FUNCTION())
{
    // The default argument __builtin_FUNCTION() is evaluated where the call is written, so the
    // error is reported under the caller's name. DecodeFields hands its own routine on for the
    // same purpose.
    qx_tz *tz = qx_tzset(name);
    if (tz == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("time zone \"%s\" not recognized", name)));
    return tz;
}

/*
 * Run-together digits with a zone after a "-" (040506-08): the zone is
 * decoded, the field cut before it and the digits read by DecodeNumberField
 * under fmask. Its result (below 0 a failure), with the zone in *tmask.
 */
int DecodeNumberWithZone(char *str, int fmask, int *tmask, BrokenDownTime *tm, int32 *fsec, bool *is2digits,
                         int *tzp)
{
    // The digits are expected to supply the time, so a time already read makes the field an error.
    if ((fmask & DTK_TIME_M) == DTK_TIME_M)
        return PARSE_BAD_FORMAT;
    // Only a minus can be glued to the digits: ParseDateTime ends a digit run at '+', so 040506+08
    // arrives as two fields.
    char *cp = strchr(str, '-');
    if (cp == nullptr)
        return PARSE_BAD_FORMAT;
    // The zone is read before the cut, because the NUL overwrites its sign.
    int dterr = DecodeTimezone(cp, tzp);
    if (dterr != 0)
        return dterr;
    *cp = '\0';
    dterr = DecodeNumberField(static_cast<int>(strlen(str)), str, fmask, tmask, tm, fsec, is2digits);
    if (dterr >= 0)
        *tmask |= DTK_M(TK_ZONE);
    return dterr;
}

/*
 * The field loop of DecodeDateTime and of DecodeTimeOnly (timeonly): the
 * same fields, read apart where a time of day alone gives them another
 * meaning. Ends with ValidateDate and the meridiem rule; leaves the field
 * mask and the word state to the caller's own completion rules.
 */
int DecodeFields(char **field, int *ftype, int nf, bool timeonly, int *dtype, BrokenDownTime *tm, int32 *fsec, int *tzp,
                 int *fmaskp, WordState *st, const char *routine = __builtin_FUNCTION())
{
    // fmask collects the parts supplied so far and tmask those of the current field. Each case
    // sets tmask, and the test at the end of the loop refuses a part given twice before the two
    // are merged.
    int fmask = 0;
    int tmask;
    bool haveTextMonth = false;
    bool isjulian = false;
    bool is2digits = false;
    int dterr;
    int val;
    /* A time of day alone reads its numbers as if the date were complete. */
    const int date_done = timeonly ? DTK_DATE_M : 0;

    *dtype = timeonly ? DV_TIME : DV_DATE;
    // A date without a time means midnight. tm_isdst starts at -1, which stands for unknown until
    // a zone decides it.
    tm->tm_hour = 0;
    tm->tm_min = 0;
    tm->tm_sec = 0;
    *fsec = 0;
    tm->tm_isdst = -1;
    if (tzp != nullptr)
        *tzp = 0;

    for (int i = 0; i < nf; i++) {
        tmask = 0;
        switch (ftype[i]) {
        case DV_DATE: {
            if (!timeonly && st->ptype == DV_JULIAN) {
                /* Julian day with a zone: j2451545+08 */
                char *cp;
                if (tzp == nullptr)
                    return PARSE_BAD_FORMAT;
                errno = 0;
                // strtoi stops at the sign of the zone, so cp can go straight to DecodeTimezone,
                // which refuses anything that does not start with a sign.
                val = strtoi(field[i], &cp, 10);
                if (errno == ERANGE || val < 0)
                    return PARSE_FIELD_OVERFLOW;
                j2date(val, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
                isjulian = true;
                dterr = DecodeTimezone(cp, tzp);
                if (dterr != 0)
                    return dterr;
                // The time bits are claimed although the time stays at midnight, so a separate
                // time field after this form is refused.
                tmask = DTK_DATE_M | DTK_TIME_M | DTK_M(TK_ZONE);
                st->ptype = 0;
                break;
            }
            /* Where a date can stand, the field is one; else a number with a zone, or a zone name. */
            bool is_date;
            if (timeonly) {
                if (tzp == nullptr)
                    return PARSE_BAD_FORMAT;
                // For a time alone, a DV_DATE field is a real date when it comes first and either
                // the last field has date form too or the second is a time, as in 2024-02-29
                // 04:05. Otherwise it is digits with a zone or a zone name.
                is_date = i == 0 && nf >= 2 && (ftype[nf - 1] == DV_DATE || ftype[1] == DV_TIME);
            } else {
                // Once month and day are known, or a label is pending, the field cannot be a date.
                // That is how america/new_york after a complete date is recognised as a zone.
                is_date = st->ptype == 0 && ((fmask & (DTK_M(TK_MONTH) | DTK_M(TK_DAY))) !=
                                             (DTK_M(TK_MONTH) | DTK_M(TK_DAY)));
                if (!is_date && tzp == nullptr)
                    return PARSE_BAD_FORMAT;
            }
            if (is_date) {
                dterr = DecodeDate(field[i], fmask, &tmask, &is2digits, tm);
                if (dterr != 0)
                    return dterr;
            } else if (isdigit(static_cast<unsigned char>(*field[i])) || (!timeonly && st->ptype != 0)) {
                if (!timeonly && st->ptype != 0) {
                    // Digits with a zone attached can follow the ISO "T", but no other label.
                    if (st->ptype != DV_TIME)
                        return PARSE_BAD_FORMAT;
                    st->ptype = 0;
                }
                dterr = DecodeNumberWithZone(field[i], fmask | date_done, &tmask, tm, fsec, &is2digits, tzp);
                if (dterr < 0)
                    return dterr;
                if (timeonly)
                    ftype[i] = dterr;
            } else {
                // The name is looked up at once, so an unknown one raises its error here, while
                // the offset waits for the date.
                st->namedTz = LookupNamedZone(field[i], routine);
                if (timeonly)
                    ftype[i] = DV_TZ;
                tmask = DTK_M(TK_ZONE);
            }
            break;
        }

        case DV_TIME:
            // DecodeTime leaves large hours alone, so the limit is applied here for date/time
            // values: 24:00:00 passes as the end of the day, and anything later is refused.
            dterr = DecodeTime(field[i], fmask | date_done, INTERVAL_FULL_RANGE, &tmask, tm, fsec);
            if (dterr != 0)
                return dterr;
            /* A time of day alone checks its range after all fields. */
            if (!timeonly && (tm->tm_hour > HOURS_PER_DAY ||
                              (tm->tm_hour == HOURS_PER_DAY && (tm->tm_min > 0 || tm->tm_sec > 0 || *fsec > 0))))
                return PARSE_FIELD_OVERFLOW;
            break;

        case DV_TZ: {
            if (tzp == nullptr)
                return PARSE_BAD_FORMAT;
            int tz;
            dterr = DecodeTimezone(field[i], &tz);
            if (dterr != 0)
                return dterr;
            *tzp = tz;
            tmask = DTK_M(TK_ZONE);
            break;
        }

        case DV_NUMBER:
            // A pending label decides what the number means. It is cleared after use, so it covers
            // one number.
            if (st->ptype != 0) {
                /* Date labels need a value that can carry a date. */
                if (timeonly && tzp == nullptr &&
                    (st->ptype == DV_JULIAN || st->ptype == DV_YEAR || st->ptype == DV_MONTH || st->ptype == DV_DAY))
                    return PARSE_BAD_FORMAT;
                dterr = DecodeLabelledNumber(st->ptype, field[i], fmask, &tmask, tm, fsec, &isjulian, &is2digits);
                if (dterr != 0)
                    return dterr;
                st->ptype = 0;
                *dtype = DV_DATE;
            } else {
                int flen = static_cast<int>(strlen(field[i]));
                char *cp = strchr(field[i], '.');
                /* A dotted field is a date where one can stand (first of several, or no date yet). */
                bool dotted_date = cp != nullptr && (timeonly ? (i == 0 && nf >= 2 && ftype[nf - 1] == DV_DATE)
                                                              : !(fmask & DTK_DATE_M));
                // ParseDateTime types a field with a single dot as a number. 2024.060 therefore
                // comes here and is read by DecodeDate as year and day of the year.
                if (dotted_date) {
                    dterr = DecodeDate(field[i], fmask, &tmask, &is2digits, tm);
                    if (dterr != 0)
                        return dterr;
                } else if ((cp != nullptr && flen - static_cast<int>(strlen(cp)) > 2) ||
                           (flen > 4 && (cp == nullptr || !timeonly))) {
                    // Takes run-together digits such as 20240229 or 040506.789.
                    dterr = DecodeNumberField(flen, field[i], fmask | date_done, &tmask, tm, fsec, &is2digits);
                    if (dterr < 0)
                        return dterr;
                    if (timeonly)
                        ftype[i] = dterr;
                } else if (timeonly && cp != nullptr) {
                    return PARSE_BAD_FORMAT;
                } else {
                    // Short numbers depend on their context. For a time alone the mask says that
                    // the date is complete, so "0405" passes through DecodeNumber to
                    // DecodeNumberField and becomes 04:05.
                    dterr = DecodeNumber(flen, field[i], haveTextMonth, fmask | date_done, &tmask, tm, fsec,
                                         &is2digits);
                    if (dterr != 0)
                        return dterr;
                }
            }
            break;

        case DV_STRING:
        case DV_SPECIAL: {
            int type = DecodeSpecial(i, field[i], &val);
            // Words like "at" and "on" supply nothing, so the mask test below is skipped too.
            if (type == TK_IGNORE)
                continue;
            tmask = DTK_M(type);
            if (type == TK_RESERVED) {
                switch (val) {
                case DV_CURRENT:
                    ereport_as(routine, ERROR,
                               (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("date/time value \"current\" is no longer supported")));
                    break;
                case DV_NOW:
                    /* A time of day takes the clock's time alone, without its zone. */
                    tmask = timeonly ? DTK_TIME_M : DTK_DATE_M | DTK_TIME_M | DTK_M(TK_ZONE);
                    *dtype = timeonly ? DV_TIME : DV_DATE;
                    GetCurrentTimeUsec(tm, fsec, timeonly ? nullptr : tzp);
                    break;
                case DV_YESTERDAY:
                case DV_TODAY:
                case DV_TOMORROW: {
                    if (timeonly)
                        return PARSE_BAD_FORMAT;
                    // The clock is read into a separate structure and the date alone is copied, so
                    // a time already read, as in "04:05 today", survives.
                    BrokenDownTime cur{};
                    tmask = DTK_DATE_M;
                    *dtype = DV_DATE;
                    GetCurrentDateTime(&cur);
                    int delta = val == DV_YESTERDAY ? -1 : (val == DV_TOMORROW ? 1 : 0);
                    // Counting in Julian days carries over month and year ends: the day after
                    // 2024-02-28 is 2024-02-29.
                    j2date(date2j(cur.tm_year, cur.tm_mon, cur.tm_mday) + delta, &tm->tm_year, &tm->tm_mon,
                           &tm->tm_mday);
                    break;
                }
                case DV_ZULU:
                    // "allballs" is midnight UTC, so it supplies both the time and the zone.
                    tmask = DTK_TIME_M | DTK_M(TK_ZONE);
                    *dtype = timeonly ? DV_TIME : DV_DATE;
                    tm->tm_hour = 0;
                    tm->tm_min = 0;
                    tm->tm_sec = 0;
                    if (timeonly)
                        tm->tm_isdst = 0;
                    else if (tzp != nullptr)
                        *tzp = 0;
                    break;
                default:
                    /* epoch, infinity and the like name a whole value, not a time of day */
                    if (timeonly)
                        return PARSE_BAD_FORMAT;
                    *dtype = val;
                    break;
                }
            } else if (type == TK_MONTH && !timeonly) {
                /* A number taken for the month was really the day. */
                if ((fmask & DTK_M(TK_MONTH)) && !haveTextMonth && !(fmask & DTK_M(TK_DAY)) && tm->tm_mon >= 1 &&
                    tm->tm_mon <= 31) {
                    // In "05 Feb 2024" under month-first order the 05 was stored as the month. The
                    // name shows that it was the day: the value moves over and the day bit is the
                    // new one, as the month bit is already set.
                    tm->tm_mday = tm->tm_mon;
                    tmask = DTK_M(TK_DAY);
                }
                haveTextMonth = true;
                tm->tm_mon = val;
            } else {
                dterr = DecodeSharedWord(type, val, field[i], !timeonly, fmask, i, nf, ftype, tm, tzp, &tmask, st);
                if (dterr != 0)
                    return dterr;
            }
            break;
        }
        default:
            return PARSE_BAD_FORMAT;
        }
        // A second time, a second zone or a second year is an error and does not overwrite the
        // first.
        if (tmask & fmask)
            return PARSE_BAD_FORMAT;
        fmask |= tmask;
    }

    *fmaskp = fmask;
    // Validation waits for the end because the era or a month name may come after the numbers it
    // affects.
    dterr = ValidateDate(fmask, isjulian, is2digits, st->bc, tm);
    if (dterr != 0)
        return dterr;
    return ApplyMeridiem(st->mer, tm);
}

} // namespace

int DecodeDateTime(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, int32 *fsec,
                   int *tzp)
{
    // Runs the shared field loop and then applies the rules for a complete timestamp. Returns 0 on
    // success, 1 when a time came without a complete date, and a negative code otherwise. tzp may
    // be null for types without a zone.
    int fmask;
    WordState st;
    int dterr = DecodeFields(field, ftype, nf, false, dtype, tm, fsec, tzp, &fmask, &st);
    if (dterr != 0)
        return dterr;

    // Other types, such as epoch or infinity, name a whole value and need neither a date nor a
    // zone.
    if (*dtype == DV_DATE) {
        if ((fmask & DTK_DATE_M) != DTK_DATE_M) {
            if ((fmask & DTK_TIME_M) == DTK_TIME_M)
                return 1;
            return PARSE_BAD_FORMAT;
        }
        if (st.namedTz != nullptr) {
            // A zone name brings its own daylight rules, so an extra DST word is refused.
            if (fmask & DTK_M(TK_DST_SUFFIX))
                return PARSE_BAD_FORMAT;
            int off = DetermineTimeZoneOffset(tm, st.namedTz);
            if (tzp != nullptr)
                *tzp = off;
        }
        // Without any zone in the input, the local time is taken in the session zone, with the
        // offset valid on that date.
        if (tzp != nullptr && !(fmask & DTK_M(TK_ZONE))) {
            if (fmask & DTK_M(TK_DST_SUFFIX))
                return PARSE_BAD_FORMAT;
            *tzp = DetermineTimeZoneOffset(tm, session_timezone);
        }
    }
    return 0;
}

int DecodeTimeOnly(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, int32 *fsec,
                   int *tzp)
{
    // The variant for a time of day. A date is accepted in the input, but it is needed only to
    // find the offset of a zone whose rules change over the year.
    int fmask;
    WordState st;
    int dterr = DecodeFields(field, ftype, nf, true, dtype, tm, fsec, tzp, &fmask, &st);
    if (dterr != 0)
        return dterr;

    // Checked here and not in the loop, because AM and PM have now been applied and labelled
    // numbers have not been range-checked before. 24:00:00 is the largest time allowed.
    if (tm->tm_hour < 0 || tm->tm_min < 0 || tm->tm_min > 59 || tm->tm_sec < 0 || tm->tm_sec > 60 ||
        tm->tm_hour > HOURS_PER_DAY ||
        (tm->tm_hour == HOURS_PER_DAY && (tm->tm_min > 0 || tm->tm_sec > 0 || *fsec > 0)) ||
        *fsec < 0 || *fsec > USECS_PER_SEC)
        return PARSE_FIELD_OVERFLOW;
    if ((fmask & DTK_TIME_M) != DTK_TIME_M)
        return PARSE_BAD_FORMAT;

    if (st.namedTz != nullptr) {
        if (fmask & DTK_M(TK_DST_SUFFIX))
            return PARSE_BAD_FORMAT;
        int64 gmtoff;
        int off;
        // Succeeds for a zone with one fixed offset, which then needs no date. The offset comes
        // back east-positive and is negated to the west-positive convention.
        if (qx_get_timezone_offset(st.namedTz, &gmtoff)) {
            off = static_cast<int>(-gmtoff);
        } else {
            /* A zone with daylight rules needs the date to know its offset. */
            if ((fmask & DTK_DATE_M) != DTK_DATE_M)
                return PARSE_BAD_FORMAT;
            off = DetermineTimeZoneOffset(tm, st.namedTz);
        }
        if (tzp != nullptr)
            *tzp = off;
    }
    if (tzp != nullptr && !(fmask & DTK_M(TK_ZONE))) {
        if (fmask & DTK_M(TK_DST_SUFFIX))
            return PARSE_BAD_FORMAT;
        // The session zone's offset depends on a date, so today's stands in where the input has
        // none. A copy is used so that the date does not leak into the caller's tm; the daylight
        // flag alone is handed back.
        BrokenDownTime tt{};
        if ((fmask & DTK_DATE_M) == 0) {
            GetCurrentDateTime(&tt);
        } else {
            tt.tm_year = tm->tm_year;
            tt.tm_mon = tm->tm_mon;
            tt.tm_mday = tm->tm_mday;
        }
        tt.tm_hour = tm->tm_hour;
        tt.tm_min = tm->tm_min;
        tt.tm_sec = tm->tm_sec;
        *tzp = DetermineTimeZoneOffset(&tt, session_timezone);
        tm->tm_isdst = tt.tm_isdst;
    }
    return 0;
}

// Turns a decoder's return code into an ERROR. Codes not listed, among them the 1 that
// DecodeDateTime returns for a missing date, count as a syntax error, and that message is the one
// that names the type.
void DateTimeParseError(int dterr, const char *str, const char *datatype)
{
    switch (dterr) {
    case PARSE_FIELD_OVERFLOW:
        ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                        errmsg("date/time field value out of range: \"%s\"", str)));
        break;
    case PARSE_MD_FIELD_OVERFLOW:
        ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                        errmsg("date/time field value out of range: \"%s\"", str),
                        errhint("Perhaps you need a different \"datestyle\" setting.")));
        break;
    case PARSE_INTERVAL_OVERFLOW:
        ereport(ERROR, (errcode(ERRCODE_INTERVAL_FIELD_OVERFLOW),
                        errmsg("interval field value out of range: \"%s\"", str)));
        break;
    case PARSE_TZDISP_OVERFLOW:
        ereport(ERROR, (errcode(ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE),
                        errmsg("time zone displacement out of range: \"%s\"", str)));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                        errmsg("invalid input syntax for type %s: \"%s\"", datatype, str)));
        break;
    }
}

/* ---- interval input ---- */

void ClearQxTm(BrokenDownTime *tm, int32 *fsec)
{
    // Clears the fields an interval uses; others, such as tm_isdst and tm_wday, keep what they
    // held.
    tm->tm_year = 0;
    tm->tm_mon = 0;
    tm->tm_mday = 0;
    tm->tm_hour = 0;
    tm->tm_min = 0;
    tm->tm_sec = 0;
    *fsec = 0;
}

namespace {

/* Carries a fraction of `scale` seconds down into seconds and microseconds. */
bool AdjustFractSeconds(double frac, BrokenDownTime *tm, int32 *fsec, int scale)
{
    if (frac == 0)
        return true;
    // Half an hour is 0.5 * 3600, so 1800 is added to tm_sec, which may well pass 59. trunc rounds
    // toward zero, so a negative fraction keeps its sign in both the seconds and the rest.
    frac *= scale;
    double whole = trunc(frac);
    if (!int_add(&tm->tm_sec, whole))
        return false;
    frac -= whole;
    return int_add(fsec, rint(frac * 1000000));
}

/* Carries a fraction of `scale` days down into days, seconds and microseconds. */
bool AdjustFractDays(double frac, BrokenDownTime *tm, int32 *fsec, int scale)
{
    if (frac == 0)
        return true;
    // Half a week is 0.5 * 7 = 3.5: three days go to tm_mday and the remaining half day becomes
    // 43200 seconds.
    frac *= scale;
    double whole = trunc(frac);
    if (!int_add(&tm->tm_mday, whole))
        return false;
    frac -= whole;
    return AdjustFractSeconds(frac, tm, fsec, SECS_PER_DAY);
}

// Reads one number of an ISO 8601 interval and splits it toward zero, so -1.5 gives -1 and -0.5,
// both with the sign. *endptr is left on the unit letter or separator. The range is tested before
// the cast, as converting a double outside int is undefined.
int ParseISO8601Number(char *str, char **endptr, int *ipart, double *fpart)
{
    if (!(isdigit(static_cast<unsigned char>(*str)) || *str == '-' || *str == '.'))
        return PARSE_BAD_FORMAT;
    errno = 0;
    double val = strtod(str, endptr);
    if (*endptr == str || errno != 0)
        return PARSE_BAD_FORMAT;
    if (!(val >= INT_MIN && val <= INT_MAX))
        return PARSE_FIELD_OVERFLOW;
    *ipart = static_cast<int>(val);
    *fpart = val - *ipart;
    return 0;
}

// Counts the digits before any fraction, without the sign. The decoder uses it to tell the packed
// forms YYYYMMDD and hhmmss from an ordinary number.
int ISO8601IntegerWidth(const char *fieldstart)
{
    if (*fieldstart == '-')
        fieldstart++;
    return static_cast<int>(strspn(fieldstart, "0123456789"));
}

} // namespace

int DecodeInterval(char **field, int *ftype, int nf, int range, int *dtype, BrokenDownTime *tm,
                   int32 *fsec)
{
    // type carries the pending unit from one field to the one on its left. In "1 day 02:03:04" the
    // time is read first, then "day" sets the unit, and then the 1 is stored as a day. Amounts are
    // added, so fractions carried down by one unit combine with the values of another.
    bool is_before = false;
    int fmask = 0;
    int tmask;
    int type = IGNORE_DTF;
    int val;
    double fval;
    char *cp;
    int dterr;

    *dtype = DV_DELTA;
    ClearQxTm(tm, fsec);

    /* Backwards, so that a unit word is seen before the number it labels. */
    for (int i = nf - 1; i >= 0; i--) {
        tmask = 0;
        switch (ftype[i]) {
        case DV_TIME:
            dterr = DecodeTime(field[i], fmask, range, &tmask, tm, fsec);
            if (dterr != 0)
                return dterr;
            // A bare number to the left of a time counts days, as in "1 02:03:04".
            type = DV_DAY;
            break;

        case DV_TZ:
            /* A signed time: -04:05 */
            if (strchr(field[i] + 1, ':') != nullptr &&
                DecodeTime(field[i] + 1, fmask, range, &tmask, tm, fsec) == 0) {
                // The sign covers the whole time, so every part is negated and not the hour alone.
                if (*field[i] == '-') {
                    tm->tm_hour = -tm->tm_hour;
                    tm->tm_min = -tm->tm_min;
                    tm->tm_sec = -tm->tm_sec;
                    *fsec = -*fsec;
                }
                type = DV_DAY;
                break;
            }
            [[fallthrough]];
        case DV_DATE:
        case DV_NUMBER: {
            // Without a unit word the declared range decides, and its finest field is used: "5"
            // means minutes under HOUR TO MINUTE. With no range the number is seconds.
            if (type == IGNORE_DTF) {
                switch (range) {
                case DTK_M(TK_YEAR):
                    type = DV_YEAR;
                    break;
                case DTK_M(TK_MONTH):
                case DTK_M(TK_YEAR) | DTK_M(TK_MONTH):
                    type = DV_MONTH;
                    break;
                case DTK_M(TK_DAY):
                    type = DV_DAY;
                    break;
                case DTK_M(TK_HOUR):
                case DTK_M(TK_DAY) | DTK_M(TK_HOUR):
                    type = DV_HOUR;
                    break;
                case DTK_M(TK_MINUTE):
                case DTK_M(TK_HOUR) | DTK_M(TK_MINUTE):
                case DTK_M(TK_DAY) | DTK_M(TK_HOUR) | DTK_M(TK_MINUTE):
                    type = DV_MINUTE;
                    break;
                default:
                    type = DV_SECOND;
                    break;
                }
            }
            errno = 0;
            val = strtoi(field[i], &cp, 10);
            if (errno == ERANGE)
                return PARSE_FIELD_OVERFLOW;
            if (*cp == '-') {
                /* The SQL year-month form. */
                int val2 = strtoi(cp + 1, &cp, 10);
                if (errno == ERANGE || val2 < 0 || val2 >= MONTHS_PER_YEAR)
                    return PARSE_FIELD_OVERFLOW;
                if (*cp != '\0')
                    return PARSE_BAD_FORMAT;
                type = DV_MONTH;
                // The text is examined and not val, because in "-0-5" the year is 0 and has lost
                // its sign. Together they give -5 months; "1-2" gives 14.
                if (*field[i] == '-')
                    val2 = -val2;
                int64 months = static_cast<int64>(val) * MONTHS_PER_YEAR + val2;
                if (months < INT_MIN || months > INT_MAX)
                    return PARSE_FIELD_OVERFLOW;
                val = static_cast<int>(months);
                fval = 0;
            } else if (*cp == '.') {
                errno = 0;
                fval = strtod(cp, &cp);
                if (*cp != '\0' || errno != 0 || !(fval >= 0.0 && fval <= 1.0))
                    return PARSE_BAD_FORMAT;
                // The sign is again taken from the text, since "-0.5" has a whole part of 0.
                if (*field[i] == '-')
                    fval = -fval;
            } else if (*cp == '\0') {
                fval = 0;
            } else {
                return PARSE_BAD_FORMAT;
            }

            bool ok = true;
            switch (type) {
            case DV_MICROSEC:
                ok = int_add(fsec, rint(val + fval));
                tmask = DTK_M(TK_MICROSECOND);
                break;
            case DV_MILLISEC:
                // Whole seconds are split off first to keep *fsec small: 1500.5 ms adds 1 second
                // and 500500 microseconds.
                ok = int_add(&tm->tm_sec, val / 1000) &&
                     int_add(fsec, rint((val - (val / 1000) * 1000 + fval) * 1000));
                tmask = DTK_M(TK_MILLISECOND);
                break;
            case DV_SECOND:
                ok = int_add(&tm->tm_sec, val) && int_add(fsec, rint(fval * 1000000));
                // A fraction occupies the sub-second part, so the mask then covers DTK_ALL_SECS_M
                // and no separate unit for it may follow.
                tmask = fval == 0 ? DTK_M(TK_SECOND) : DTK_ALL_SECS_M;
                break;
            case DV_MINUTE:
                ok = int_add(&tm->tm_min, val) && AdjustFractSeconds(fval, tm, fsec, SECS_PER_MINUTE);
                tmask = DTK_M(TK_MINUTE);
                break;
            case DV_HOUR:
                ok = int_add(&tm->tm_hour, val) && AdjustFractSeconds(fval, tm, fsec, SECS_PER_HOUR);
                tmask = DTK_M(TK_HOUR);
                // A number without a unit to the left of the hours counts days.
                type = DV_DAY;
                break;
            case DV_DAY:
                ok = int_add(&tm->tm_mday, val) && AdjustFractSeconds(fval, tm, fsec, SECS_PER_DAY);
                tmask = DTK_M(TK_DAY);
                break;
            case DV_WEEK:
                // The product is computed as a double, so it cannot overflow int before int_add
                // has tested it.
                ok = int_add(&tm->tm_mday, static_cast<double>(val) * 7) &&
                     AdjustFractDays(fval, tm, fsec, 7);
                tmask = DTK_M(TK_WEEK);
                break;
            case DV_MONTH:
                ok = int_add(&tm->tm_mon, val) && AdjustFractDays(fval, tm, fsec, DAYS_PER_MONTH);
                tmask = DTK_M(TK_MONTH);
                break;
            case DV_YEAR:
                // A fraction of a year becomes whole months and the rest is dropped: 1.5 years is
                // 1 year and 6 months.
                ok = int_add(&tm->tm_year, val) && int_add(&tm->tm_mon, trunc(fval * MONTHS_PER_YEAR));
                tmask = DTK_M(TK_YEAR);
                break;
            case DV_DECADE:
                ok = int_add(&tm->tm_year, static_cast<double>(val) * 10) &&
                     int_add(&tm->tm_mon, trunc(fval * MONTHS_PER_YEAR * 10));
                tmask = DTK_M(TK_DECADE);
                break;
            case DV_CENTURY:
                ok = int_add(&tm->tm_year, static_cast<double>(val) * 100) &&
                     int_add(&tm->tm_mon, trunc(fval * MONTHS_PER_YEAR * 100));
                tmask = DTK_M(TK_CENTURY);
                break;
            case DV_MILLENNIUM:
                ok = int_add(&tm->tm_year, static_cast<double>(val) * 1000) &&
                     int_add(&tm->tm_mon, trunc(fval * MONTHS_PER_YEAR * 1000));
                tmask = DTK_M(TK_MILLENNIUM);
                break;
            default:
                return PARSE_BAD_FORMAT;
            }
            if (!ok)
                return PARSE_FIELD_OVERFLOW;
            break;
        }

        case DV_STRING:
        case DV_SPECIAL:
            // type briefly holds the class of the word and is then replaced by the unit code,
            // which the number to the left will use.
            type = DecodeUnits(i, field[i], &val);
            if (type == TK_IGNORE)
                continue; /* "@": the pending unit is "none" again */
            tmask = 0;
            switch (type) {
            case TK_UNITS:
                type = val;
                break;
            case TK_AGO:
                // "ago" stands last and so is met first, but it is applied after all amounts have
                // been added up.
                is_before = true;
                type = val;
                break;
            case TK_RESERVED:
                tmask = DTK_DATE_M | DTK_TIME_M;
                *dtype = val;
                break;
            default:
                return PARSE_BAD_FORMAT;
            }
            break;

        default:
            return PARSE_BAD_FORMAT;
        }
        // The same unit twice, as in "1 day 2 days", is refused. Units with bits of their own,
        // such as weeks and days, may be combined.
        if (tmask & fmask)
            return PARSE_BAD_FORMAT;
        fmask |= tmask;
    }

    // Catches unit words without a number, and also empty input, so field[0] exists for the code
    // below.
    if (fmask == 0)
        return PARSE_BAD_FORMAT;

    if (*fsec != 0) {
        // Several units may have added microseconds. The division rounds toward zero, so 2500000
        // becomes 2 seconds and 500000, and negative values keep their sign.
        int sec = *fsec / static_cast<int>(USECS_PER_SEC);
        *fsec -= sec * static_cast<int>(USECS_PER_SEC);
        if (!int_add(&tm->tm_sec, sec))
            return PARSE_FIELD_OVERFLOW;
    }

    /* In the SQL standard style a leading minus covers every field. */
    if (IntervalStyle == INTSTYLE_SQL_STANDARD && *field[0] == '-') {
        // "-1 2:03:04" is negative as a whole, but a sign on any later field means that each
        // number stands for itself. Values already negative are left alone, as the first field has
        // taken its own minus.
        bool more_signs = false;
        for (int i = 1; i < nf; i++) {
            if (*field[i] == '-' || *field[i] == '+') {
                more_signs = true;
                break;
            }
        }
        if (!more_signs) {
            if (*fsec > 0)
                *fsec = -*fsec;
            for (int *f : {&tm->tm_sec, &tm->tm_min, &tm->tm_hour, &tm->tm_mday, &tm->tm_mon,
                           &tm->tm_year})
                if (*f > 0)
                    *f = -*f;
        }
    }

    if (is_before) {
        for (int f : {tm->tm_sec, tm->tm_min, tm->tm_hour, tm->tm_mday, tm->tm_mon, tm->tm_year})
            if (f == INT_MIN)
                return PARSE_FIELD_OVERFLOW; /* has no negation */
        *fsec = -*fsec;
        // Everything is negated, including values that were already negative, so "-1 day ago" is
        // one day forward.
        for (int *f : {&tm->tm_sec, &tm->tm_min, &tm->tm_hour, &tm->tm_mday, &tm->tm_mon,
                       &tm->tm_year})
            *f = -*f;
    }
    return 0;
}

int DecodeISO8601Interval(const char *input, int *dtype, BrokenDownTime *tm, int32 *fsec)
{
    // datepart is true before the "T", where M means months; after it M means minutes. havefield
    // records that the current half already holds a value with a unit, after which the unit-less
    // forms are refused.
    bool datepart = true;
    bool havefield = false;

    *dtype = DV_DELTA;
    // Also wipes what DecodeInterval may have stored before it gave up on the same input.
    ClearQxTm(tm, fsec);

    if (strlen(input) < 2 || input[0] != 'P')
        return PARSE_BAD_FORMAT;

    char *str = const_cast<char *>(input) + 1; /* only read */
    while (*str != '\0') {
        if (*str == 'T') {
            datepart = false;
            havefield = false;
            str++;
            continue;
        }
        char *fieldstart = str;
        int val;
        double fval;
        int dterr = ParseISO8601Number(str, &str, &val, &fval);
        if (dterr != 0)
            return dterr;
        // str moves past the unit but stays on the NUL at the end, so the loop stops there.
        char unit = *str;
        if (unit != '\0')
            str++;
        bool ok = true;

        if (datepart) {
            switch (unit) {
            case 'Y':
                ok = int_add(&tm->tm_year, val) && int_add(&tm->tm_mon, trunc(fval * MONTHS_PER_YEAR));
                break;
            case 'M':
                ok = int_add(&tm->tm_mon, val) && AdjustFractDays(fval, tm, fsec, DAYS_PER_MONTH);
                break;
            case 'W':
                ok = int_add(&tm->tm_mday, static_cast<double>(val) * 7) &&
                     AdjustFractDays(fval, tm, fsec, 7);
                break;
            case 'D':
                ok = int_add(&tm->tm_mday, val) && AdjustFractSeconds(fval, tm, fsec, SECS_PER_DAY);
                break;
            case 'T':
            case '\0':
                // Eight digits at the start are one packed value, split by division: 00010203
                // gives 1 year, 2 months and 3 days.
                if (ISO8601IntegerWidth(fieldstart) == 8 && !havefield) {
                    /* basic form YYYYMMDD */
                    ok = int_add(&tm->tm_year, val / 10000) && int_add(&tm->tm_mon, (val / 100) % 100) &&
                         int_add(&tm->tm_mday, val % 100) &&
                         AdjustFractSeconds(fval, tm, fsec, SECS_PER_DAY);
                    if (!ok)
                        return PARSE_FIELD_OVERFLOW;
                    if (unit == '\0')
                        return 0;
                    datepart = false;
                    havefield = false;
                    continue;
                }
                // A number of another width that ends the date half is a count of years, handled
                // like the first part of the dashed form.
                [[fallthrough]];
            case '-':
                /* extended form YYYY-MM-DD */
                if (havefield)
                    return PARSE_BAD_FORMAT;
                if (!int_add(&tm->tm_year, val) || !int_add(&tm->tm_mon, trunc(fval * MONTHS_PER_YEAR)))
                    return PARSE_FIELD_OVERFLOW;
                if (unit == '\0')
                    return 0;
                // The "T" has already been consumed as the unit, so the switch to the time half
                // has to happen here and not at the top of the loop.
                if (unit == 'T') {
                    datepart = false;
                    havefield = false;
                    continue;
                }
                // str is past the dash, so this reads the month, and the next number is the day.
                // Either may be the last part; a "T" after it leads on to the time.
                dterr = ParseISO8601Number(str, &str, &val, &fval);
                if (dterr != 0)
                    return dterr;
                if (!int_add(&tm->tm_mon, val) || !AdjustFractDays(fval, tm, fsec, DAYS_PER_MONTH))
                    return PARSE_FIELD_OVERFLOW;
                if (*str == '\0')
                    return 0;
                if (*str == 'T') {
                    datepart = false;
                    havefield = false;
                    continue;
                }
                if (*str != '-')
                    return PARSE_BAD_FORMAT;
                str++;
                dterr = ParseISO8601Number(str, &str, &val, &fval);
                if (dterr != 0)
                    return dterr;
                if (!int_add(&tm->tm_mday, val) || !AdjustFractSeconds(fval, tm, fsec, SECS_PER_DAY))
                    return PARSE_FIELD_OVERFLOW;
                if (*str == '\0')
                    return 0;
                if (*str == 'T') {
                    datepart = false;
                    havefield = false;
                    continue;
                }
                return PARSE_BAD_FORMAT;
            default:
                return PARSE_BAD_FORMAT;
            }
        } else {
            switch (unit) {
            case 'H':
                ok = int_add(&tm->tm_hour, val) && AdjustFractSeconds(fval, tm, fsec, SECS_PER_HOUR);
                break;
            case 'M':
                ok = int_add(&tm->tm_min, val) && AdjustFractSeconds(fval, tm, fsec, SECS_PER_MINUTE);
                break;
            case 'S':
                ok = int_add(&tm->tm_sec, val) && AdjustFractSeconds(fval, tm, fsec, 1);
                break;
            case '\0':
                // Six digits at the start of the time half are packed hours, minutes and seconds:
                // 040506 gives 4, 5 and 6.
                if (ISO8601IntegerWidth(fieldstart) == 6 && !havefield) {
                    /* basic form hhmmss */
                    ok = int_add(&tm->tm_hour, val / 10000) && int_add(&tm->tm_min, (val / 100) % 100) &&
                         int_add(&tm->tm_sec, val % 100) && AdjustFractSeconds(fval, tm, fsec, 1);
                    return ok ? 0 : PARSE_FIELD_OVERFLOW;
                }
                // Any other bare number here is hours, and minutes and seconds may follow it after
                // colons.
                [[fallthrough]];
            case ':':
                /* extended form hh:mm:ss */
                if (havefield)
                    return PARSE_BAD_FORMAT;
                if (!int_add(&tm->tm_hour, val) || !AdjustFractSeconds(fval, tm, fsec, SECS_PER_HOUR))
                    return PARSE_FIELD_OVERFLOW;
                if (unit == '\0')
                    return 0;
                dterr = ParseISO8601Number(str, &str, &val, &fval);
                if (dterr != 0)
                    return dterr;
                if (!int_add(&tm->tm_min, val) || !AdjustFractSeconds(fval, tm, fsec, SECS_PER_MINUTE))
                    return PARSE_FIELD_OVERFLOW;
                if (*str == '\0')
                    return 0;
                if (*str != ':')
                    return PARSE_BAD_FORMAT;
                str++;
                dterr = ParseISO8601Number(str, &str, &val, &fval);
                if (dterr != 0)
                    return dterr;
                if (!int_add(&tm->tm_sec, val) || !AdjustFractSeconds(fval, tm, fsec, 1))
                    return PARSE_FIELD_OVERFLOW;
                if (*str == '\0')
                    return 0;
                return PARSE_BAD_FORMAT;
            default:
                return PARSE_BAD_FORMAT;
            }
        }
        if (!ok)
            return PARSE_FIELD_OVERFLOW;
        havefield = true;
    }
    return 0;
}

/* ---- output ---- */

void TrimTrailingZeros(char *str)
{
    // Expects a number with a decimal point: "5.500000" becomes "5.5" and "5.000000" becomes
    // "5.0". Without a point it would eat digits of the whole part, as it would shorten "100" to
    // "1".
    size_t len = strlen(str);
    while (len > 1 && str[len - 1] == '0' && str[len - 2] != '.') {
        len--;
        str[len] = '\0';
    }
}

// Writes seconds and fraction without any sign, which the caller has to print itself, and returns
// the position of the new NUL so that output can be chained. fsec counts units of the last of
// `precision` digits: 5 and 5000 with precision 6 print "05.005" when zero-filled.
char *AppendSeconds(char *cp, int64 sec, int32 fsec, int precision, bool fillzeros)
{
    // The detour through a wider type allows the smallest int64 to be negated without overflow.
    // The unsigned subtraction on the next line does the same for fsec.
    auto asec = static_cast<unsigned long long>(sec < 0 ? -static_cast<__int128>(sec) : sec);
    unsigned int afsec = fsec < 0 ? 0u - static_cast<unsigned int>(fsec) : static_cast<unsigned int>(fsec);
    if (fsec == 0) {
        sprintf(cp, fillzeros ? "%02llu" : "%llu", asec);
    } else {
        sprintf(cp, fillzeros ? "%02llu.%0*u" : "%llu.%0*u", asec, precision, afsec);
        TrimTrailingZeros(cp);
    }
    return cp + strlen(cp);
}

char *AppendTimestampSeconds(char *cp, const BrokenDownTime *tm, int32 fsec)
{
    return AppendSeconds(cp, tm->tm_sec, fsec, MAX_TIME_PRECISION_DIGITS, true);
}

// Appends the offset to the end of str. tz counts seconds west, so zero and negative values print
// '+': -19800 gives "+05:30" and 28800 gives "-08". Minutes and seconds appear when they are
// nonzero; the XSD style has minutes in every case.
void EncodeTimezone(char *str, int tz, int style)
{
    int hour = abs(tz) / SECS_PER_HOUR;
    int min = (abs(tz) / SECS_PER_MINUTE) % MINS_PER_HOUR;
    int sec = abs(tz) % SECS_PER_MINUTE;
    str += strlen(str);
    *str++ = (tz <= 0 ? '+' : '-');
    if (sec != 0)
        sprintf(str, "%02d:%02d:%02d", hour, min, sec);
    else if (min != 0 || style == USE_XSD_DATES)
        sprintf(str, "%02d:%02d", hour, min);
    else
        sprintf(str, "%02d", hour);
}

namespace {

// Undoes the count through zero: year 0 prints as 1 and -43 as 44. The callers add " BC" for
// tm_year <= 0, and without that suffix the number would be ambiguous.
int display_year(int year)
{
    return year > 0 ? year : -(year - 1);
}

} // namespace

// Formats the date alone. DateOrder decides between day-first and month-first in the SQL and
// default styles and has no effect on the ISO and German ones. Nothing is bounds-checked, so str
// must have room for the longest form with " BC".
void EncodeDateOnly(const BrokenDownTime *tm, int style, char *str)
{
    const int year = display_year(tm->tm_year);
    const bool dmy = DateOrder == DATEORDER_DMY;
    switch (style) {
    case USE_ISO_DATES:
    case USE_XSD_DATES:
        sprintf(str, "%04d-%02d-%02d", year, tm->tm_mon, tm->tm_mday);
        break;
    case USE_SQL_DATES:
        sprintf(str, "%02d/%02d/%04d", dmy ? tm->tm_mday : tm->tm_mon, dmy ? tm->tm_mon : tm->tm_mday,
                year);
        break;
    case USE_GERMAN_DATES:
        sprintf(str, "%02d.%02d.%04d", tm->tm_mday, tm->tm_mon, year);
        break;
    default:
        sprintf(str, "%02d-%02d-%04d", dmy ? tm->tm_mday : tm->tm_mon, dmy ? tm->tm_mon : tm->tm_mday,
                year);
        break;
    }
    if (tm->tm_year <= 0)
        strcat(str, " BC");
}

void EncodeTimeOnly(const BrokenDownTime *tm, int32 fsec, bool print_tz, int tz, int style, char *str)
{
    // The text ends in a colon on purpose, as AppendSeconds supplies the seconds behind it.
    sprintf(str, "%02d:%02d:", tm->tm_hour, tm->tm_min);
    AppendSeconds(str + strlen(str), tm->tm_sec, fsec, MAX_TIME_PRECISION_DIGITS, true);
    if (print_tz)
        EncodeTimezone(str, tz, style);
}

void EncodeDateTime(BrokenDownTime *tm, int32 fsec, bool print_tz, int tz, const char *tzn, int style,
                    char *str)
{
    // A negative daylight flag means that the zone is not known, so none is printed even when
    // asked for. The default style also writes tm_wday, which is why tm is not const.
    if (tm->tm_isdst < 0)
        print_tz = false;
    const int year = display_year(tm->tm_year);
    const bool dmy = DateOrder == DATEORDER_DMY;
    char *cp;

    switch (style) {
    case USE_ISO_DATES:
    case USE_XSD_DATES:
        sprintf(str, style == USE_ISO_DATES ? "%04d-%02d-%02d %02d:%02d:" : "%04d-%02d-%02dT%02d:%02d:",
                year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min);
        AppendTimestampSeconds(str + strlen(str), tm, fsec);
        if (print_tz)
            EncodeTimezone(str, tz, style);
        break;
    case USE_SQL_DATES:
    case USE_GERMAN_DATES:
        if (style == USE_SQL_DATES)
            sprintf(str, "%02d/%02d/%04d %02d:%02d:", dmy ? tm->tm_mday : tm->tm_mon,
                    dmy ? tm->tm_mon : tm->tm_mday, year, tm->tm_hour, tm->tm_min);
        else
            sprintf(str, "%02d.%02d.%04d %02d:%02d:", tm->tm_mday, tm->tm_mon, year, tm->tm_hour,
                    tm->tm_min);
        cp = AppendTimestampSeconds(str + strlen(str), tm, fsec);
        if (print_tz) {
            // The abbreviation is preferred where the caller has one, with the numeric offset as
            // the fallback. EncodeTimezone finds the end of str itself.
            if (tzn != nullptr)
                sprintf(cp, " %.*s", MAXTZLEN, tzn);
            else
                EncodeTimezone(str, tz, style);
        }
        break;
    default:
        // The weekday is computed from the date and not taken from tm, where it may be unset.
        tm->tm_wday = j2day(date2j(tm->tm_year, tm->tm_mon, tm->tm_mday));
        // Copies three letters without a NUL; the blank and the sprintf at str + 4 complete and
        // terminate the string.
        memcpy(str, days[tm->tm_wday], 3);
        str[3] = ' ';
        if (dmy)
            sprintf(str + 4, "%02d %3s", tm->tm_mday, months[tm->tm_mon - 1]);
        else
            sprintf(str + 4, "%3s %02d", months[tm->tm_mon - 1], tm->tm_mday);
        cp = str + strlen(str);
        sprintf(cp, " %02d:%02d:", tm->tm_hour, tm->tm_min);
        cp = AppendTimestampSeconds(cp + strlen(cp), tm, fsec);
        // In this style the year follows the time, as in "Sat Jan 01 12:00:00 2000".
        sprintf(cp, " %04d", year);
        cp += strlen(cp);
        if (print_tz) {
            if (tzn != nullptr) {
                sprintf(cp, " %.*s", MAXTZLEN, tzn);
            } else {
                // The blank sets the offset off from the year; without it "2000-08" would look
                // like part of a date.
                strcpy(cp, " ");
                EncodeTimezone(str, tz, style);
            }
        }
        break;
    }
    if (tm->tm_year <= 0)
        strcat(str, " BC");
}

namespace {

/* Interval fields in 64 bits, so that negating and printing the smallest int is defined. */
using ifield = long long;

ifield iabs(ifield v)
{
    return v < 0 ? -v : v;
}

// Writes one "value and unit" part with its own sign and returns the new end. Zero parts are left
// out.
char *AddISO8601IntPart(char *cp, ifield value, char units)
{
    if (value == 0)
        return cp;
    sprintf(cp, "%lld%c", value, units);
    return cp + strlen(cp);
}

// Writes one part, such as "1 day". *is_zero tells whether anything was written before and so
// whether a blank is needed. *is_before says that the previous part was negative, and a positive
// one then gets an explicit plus: "-1 years +2 mons".
char *AddCorvexIntPart(char *cp, ifield value, const char *units, bool *is_zero, bool *is_before)
{
    if (value == 0)
        return cp;
    sprintf(cp, "%s%s%lld %s%s", (!*is_zero) ? " " : "", (*is_before && value > 0) ? "+" : "", value, units,
            (value != 1) ? "s" : "");
    *is_before = (value < 0);
    *is_zero = false;
    return cp + strlen(cp);
}

// The first nonzero part fixes the direction of the whole interval, and later ones are printed
// relative to it. Minus one day plus two hours gives "@ 1 day -2 hours ago", with the "ago" added
// by EncodeInterval.
char *AddVerboseIntPart(char *cp, ifield value, const char *units, bool *is_zero, bool *is_before)
{
    if (value == 0)
        return cp;
    if (*is_zero) {
        *is_before = (value < 0);
        value = iabs(value);
    } else if (*is_before) {
        value = -value;
    }
    sprintf(cp, " %lld %s%s", value, units, (value == 1) ? "" : "s");
    *is_zero = false;
    return cp + strlen(cp);
}

} // namespace

void EncodeInterval(const BrokenDownTime *tm, int32 fsec, int style, char *str)
{
    char *cp = str;
    ifield year = tm->tm_year;
    ifield mon = tm->tm_mon;
    ifield mday = tm->tm_mday;
    ifield hour = tm->tm_hour;
    ifield min = tm->tm_min;
    ifield sec = tm->tm_sec;
    bool is_before = false;
    bool is_zero = true;

    *cp = '\0';
    switch (style) {
    case INTSTYLE_SQL_STANDARD: {
        // The SQL standard form allows one sign for the whole value and either year-month or
        // day-time parts. These flags find out whether the interval fits that form.
        bool has_negative = year < 0 || mon < 0 || mday < 0 || hour < 0 || min < 0 || sec < 0 || fsec < 0;
        bool has_positive = year > 0 || mon > 0 || mday > 0 || hour > 0 || min > 0 || sec > 0 || fsec > 0;
        bool has_year_month = year != 0 || mon != 0;
        bool has_day_time = mday != 0 || hour != 0 || min != 0 || sec != 0 || fsec != 0;
        bool has_day = mday != 0;
        bool sql_standard_value = !(has_negative && has_positive) && !(has_year_month && has_day_time);

        if (has_negative && sql_standard_value) {
            *cp++ = '-';
            // With the minus printed in front, all parts are turned positive, so none prints a
            // second sign.
            year = -year;
            mon = -mon;
            mday = -mday;
            hour = -hour;
            min = -min;
            sec = -sec;
            fsec = -fsec;
        }
        if (!has_negative && !has_positive) {
            sprintf(cp, "0");
        } else if (!sql_standard_value) {
            // A value outside the standard form prints all three groups, each with its own sign,
            // so that it can be read back without doubt: "+1-2 -3 +4:05:06".
            char year_sign = (year < 0 || mon < 0) ? '-' : '+';
            char day_sign = (mday < 0) ? '-' : '+';
            char sec_sign = (hour < 0 || min < 0 || sec < 0 || fsec < 0) ? '-' : '+';
            sprintf(cp, "%c%lld-%lld %c%lld %c%lld:%02lld:", year_sign, iabs(year), iabs(mon), day_sign, iabs(mday),
                    sec_sign, iabs(hour), iabs(min));
            AppendSeconds(cp + strlen(cp), sec, fsec, MAX_TIME_PRECISION_DIGITS, true);
        } else if (has_year_month) {
            sprintf(cp, "%lld-%lld", year, mon);
        } else if (has_day) {
            sprintf(cp, "%lld %lld:%02lld:", mday, hour, min);
            AppendSeconds(cp + strlen(cp), sec, fsec, MAX_TIME_PRECISION_DIGITS, true);
        } else {
            sprintf(cp, "%lld:%02lld:", hour, min);
            AppendSeconds(cp + strlen(cp), sec, fsec, MAX_TIME_PRECISION_DIGITS, true);
        }
        break;
    }
    case INTSTYLE_ISO_8601:
        if (year == 0 && mon == 0 && mday == 0 && hour == 0 && min == 0 && sec == 0 && fsec == 0) {
            // A bare "P" would not name any duration, so zero needs a part of its own.
            sprintf(cp, "PT0S");
            break;
        }
        *cp++ = 'P';
        cp = AddISO8601IntPart(cp, year, 'Y');
        cp = AddISO8601IntPart(cp, mon, 'M');
        cp = AddISO8601IntPart(cp, mday, 'D');
        if (hour != 0 || min != 0 || sec != 0 || fsec != 0)
            *cp++ = 'T';
        cp = AddISO8601IntPart(cp, hour, 'H');
        cp = AddISO8601IntPart(cp, min, 'M');
        if (sec != 0 || fsec != 0) {
            // AppendSeconds drops signs, so a minus is written once for both: minus half a second
            // gives "-0.5S".
            if (sec < 0 || fsec < 0)
                *cp++ = '-';
            cp = AppendSeconds(cp, sec, fsec, MAX_TIME_PRECISION_DIGITS, false);
            *cp++ = 'S';
        }
        *cp = '\0';
        break;
    case INTSTYLE_CORVEX:
        cp = AddCorvexIntPart(cp, year, "year", &is_zero, &is_before);
        cp = AddCorvexIntPart(cp, mon, "mon", &is_zero, &is_before);
        cp = AddCorvexIntPart(cp, mday, "day", &is_zero, &is_before);
        // The time is printed for a zero interval too, which then reads "00:00:00".
        if (is_zero || hour != 0 || min != 0 || sec != 0 || fsec != 0) {
            // Hours, minutes and seconds share one sign in front. A positive time after a negative
            // part gets a plus, as in "-1 days +02:03:04".
            bool minus = (hour < 0 || min < 0 || sec < 0 || fsec < 0);
            sprintf(cp, "%s%s%02lld:%02lld:", is_zero ? "" : " ", (minus ? "-" : (is_before ? "+" : "")),
                    iabs(hour), iabs(min));
            AppendSeconds(cp + strlen(cp), sec, fsec, MAX_TIME_PRECISION_DIGITS, true);
        }
        break;
    default: /* verbose, and any unknown style */
        strcpy(cp, "@");
        cp++;
        cp = AddVerboseIntPart(cp, year, "year", &is_zero, &is_before);
        cp = AddVerboseIntPart(cp, mon, "mon", &is_zero, &is_before);
        cp = AddVerboseIntPart(cp, mday, "day", &is_zero, &is_before);
        cp = AddVerboseIntPart(cp, hour, "hour", &is_zero, &is_before);
        cp = AddVerboseIntPart(cp, min, "min", &is_zero, &is_before);
        if (sec != 0 || fsec != 0) {
            *cp++ = ' ';
            // Follows the rule of AddVerboseIntPart by hand, because seconds carry a fraction: as
            // the first part they set the direction, and later they show a minus when they run
            // against it.
            if (sec < 0 || (sec == 0 && fsec < 0)) {
                if (is_zero)
                    is_before = true;
                else if (!is_before)
                    *cp++ = '-';
            } else if (is_before) {
                *cp++ = '-';
            }
            cp = AppendSeconds(cp, sec, fsec, MAX_TIME_PRECISION_DIGITS, false);
            // The singular is kept for exactly one second without a fraction.
            sprintf(cp, " sec%s", (iabs(sec) != 1 || fsec != 0) ? "s" : "");
            is_zero = false;
        }
        if (is_zero)
            strcat(cp, " 0");
        if (is_before)
            strcat(cp, " ago");
        break;
    }
}

/* ---- helpers of the SQL functions ---- */

void DecodeTextArgument(const varlena *t, char *buf, size_t buflen, bool lower)
{
    varlena *v = qx_detoast_datum_packed(const_cast<varlena *>(t));
    /* As the zone text is: at most 255 bytes, then folded and cut as an identifier. */
    char text[256];
    // One byte of the buffer is kept for the NUL, since the text value carries its length and no
    // terminator.
    size_t len = Min(static_cast<size_t>(VARSIZE_ANY_EXHDR(v)), sizeof(text) - 1);
    memcpy(text, VARDATA_ANY(v), len);
    text[len] = '\0';
    if (!lower) {
        snprintf(buf, buflen, "%s", text);
        return;
    }
    // The folding routine returns an allocated string, so it is copied into the caller's buffer
    // and freed.
    char *folded = downcase_truncate_identifier(text, static_cast<int>(len), false);
    snprintf(buf, buflen, "%s", folded);
    pfree(folded);
}

int OverlapsCommon(bool s1null, Datum s1, bool e1null, Datum e1, bool s2null, Datum s2, bool e2null,
                   Datum e2, int (*cmp)(Datum, Datum))
{
    // Puts each period into the form start, end. A missing start is replaced by the end, so the
    // unknown side is the end in every case, and reversed ends are swapped. False means that both
    // are null and nothing can be said. The parameters are copies, so the caller's values stay as
    // they were.
    auto normalise = [cmp](bool &snull, Datum &s, bool &enull, Datum &e) {
        if (snull) {
            if (enull)
                return false;
            s = e;
            snull = false;
            enull = true;
        } else if (!enull && cmp(s, e) > 0) {
            std::swap(s, e);
        }
        return true;
    };
    // The result is 1 for an overlap, 0 for none and -1 for unknown, which stands for SQL null.
    if (!normalise(s1null, s1, e1null, e1) || !normalise(s2null, s2, e2null, e2))
        return -1;
    int c = cmp(s1, s2);
    if (c > 0) {
        if (e2null)
            return -1;
        // The later start has to lie before the end of the other period. The comparison is strict,
        // so periods that merely touch, one ending where the other begins, do not overlap.
        if (cmp(s1, e2) < 0)
            return 1;
        if (e1null)
            return -1;
        return 0;
    }
    if (c < 0) {
        if (e1null)
            return -1;
        if (cmp(s2, e1) < 0)
            return 1;
        if (e2null)
            return -1;
        return 0;
    }
    // Equal starts overlap, even for periods without length, provided that both ends are known.
    if (e1null || e2null)
        return -1;
    return 1;
}

// Simplifies a call that adjusts a value to a precision, with the source as the first argument and
// the type modifier as the second. Returns a relabelled source where the call would change
// nothing, or nullptr to keep the call.
Node *TemporalTransform(int32 max_precis, Node *node)
{
    Assert(IsA(node, FuncExpr));
    const auto *expr = reinterpret_cast<const FuncExpr *>(node);
    Assert(list_length(expr->args) >= 2);
    auto *typmod = static_cast<Node *>(lsecond(expr->args));
    // The precision has to be known now, so a modifier that is not a constant, or is null, rules
    // out the shortcut.
    if (!IsA(typmod, Const) || reinterpret_cast<const Const *>(typmod)->constisnull)
        return nullptr;
    auto *source = static_cast<Node *>(linitial(expr->args));
    // Going from precision 3 to 6 loses nothing and is relabelled, while 6 to 3 has to round and
    // keeps the call. A negative old precision means that the source is unlimited, so a lower new
    // one still has work to do.
    int32 old_precis = exprTypmod(source);
    int32 new_precis = DatumGetInt32(reinterpret_cast<const Const *>(typmod)->constvalue);
    /* A coercion that cannot drop digits is a relabelling. */
    if (new_precis < 0 || new_precis == max_precis || (old_precis >= 0 && new_precis >= old_precis))
        return relabel_to_typmod(source, new_precis);
    return nullptr;
}

// A negative precision is an ERROR, while one above max is merely reduced with a WARNING. The
// caller must therefore use the returned value and not the one it passed in.
int32 AnyTimePrecisionCheck(const char *typname, bool istz, int32 typmod, int32 max, const char *routine)
{
    const char *suffix = istz ? " WITH TIME ZONE" : "";
    if (typmod < 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("%s(%d)%s precision must not be negative", typname, typmod, suffix)));
    if (typmod > max) {
        ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                          errmsg("%s(%d)%s precision reduced to maximum allowed, %d", typname, typmod, suffix, max)));
        typmod = max;
    }
    return typmod;
}

int32 AnyTimeTypmodIn(const char *typname, bool istz, Datum words, int32 max, const char *routine)
{
    int n;
    // The modifiers arrive as an array of words, and exactly one number is accepted.
    int32 *tl = ArrayGetIntegerTypmods((ArrayValue *) qx_detoast_datum((varlena *) DatumGetPointer(words)), &n);
    if (n != 1)
        ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid type modifier")));
    return AnyTimePrecisionCheck(typname, istz, tl[0], max, routine);
}

char *anytime_typmodout(bool istz, int32 typmod)
{
    const char *tz = istz ? " with time zone" : " without time zone";
    // A negative typmod means that no precision was given. The zone phrase is printed either way,
    // since the type name alone does not show it.
    if (typmod >= 0)
        return psprintf("(%d)%s", static_cast<int>(typmod), tz);
    return psprintf("%s", tz);
}

void DecodeDateTimeText(const char *str, size_t buflen, bool timeonly, const char *datatype, int *dtype,
                        BrokenDownTime *tm, int32 *fsec, int *tzp)
{
    // The fields point into this local buffer, so parsing and decoding both have to finish within
    // this call. buflen lets each type set its own input limit up to the buffer size.
    char workbuf[MAXDATELEN + MAXDATEFIELDS];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf;
    Assert(buflen <= sizeof(workbuf));
    int dterr = ParseDateTime(str, workbuf, buflen, field, ftype, MAXDATEFIELDS, &nf);
    if (dterr == 0)
        dterr = timeonly ? DecodeTimeOnly(field, ftype, nf, dtype, tm, fsec, tzp)
                         : DecodeDateTime(field, ftype, nf, dtype, tm, fsec, tzp);
    // Any nonzero result is an error, including the positive one for a time without a date.
    if (dterr != 0)
        DateTimeParseError(dterr, str, datatype);
}

void DecodeIntervalText(const char *str, size_t buflen, int range, const char *datatype, int *dtype,
                        BrokenDownTime *tm, int32 *fsec)
{
    // Tries the ordinary interval syntax first and the ISO 8601 form second.
    char workbuf[256];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf;
    Assert(buflen <= sizeof(workbuf));
    int dterr = ParseDateTime(str, workbuf, buflen, field, ftype, MAXDATEFIELDS, &nf);
    if (dterr == 0)
        dterr = DecodeInterval(field, ftype, nf, range, dtype, tm, fsec);
    // The ISO decoder gets the original string, because the fields were split and folded to lower
    // case while it needs a capital "P". It runs only after a syntax error; an out-of-range value
    // is already a final answer.
    if (dterr == PARSE_BAD_FORMAT)
        dterr = DecodeISO8601Interval(str, dtype, tm, fsec);
    if (dterr != 0) {
        // Intervals have their own SQL error code for overflow, so the general one is exchanged
        // before it is reported.
        if (dterr == PARSE_FIELD_OVERFLOW)
            dterr = PARSE_INTERVAL_OVERFLOW;
        DateTimeParseError(dterr, str, datatype);
    }
}

/* ---- the zone abbreviation and zone name views ---- */

Datum qx_timezone_abbrevs(QX_FUNCTION_ARGS)
{
    // The function is called once for each row. The first call builds the row type in the
    // multi-call context, because memory of a single call would be gone by the next row.
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        TupleDesc tupdesc = CreateTemplateTupleDesc(3, false);
        TupleDescInitEntry(tupdesc, 1, "abbrev", TEXTOID, -1, 0);
        TupleDescInitEntry(tupdesc, 2, "utc_offset", INTERVALOID, -1, 0);
        TupleDescInitEntry(tupdesc, 3, "is_dst", BOOLOID, -1, 0);
        funcctx->tuple_desc = BlessTupleDesc(tupdesc);
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    // call_count doubles as the index of the next row, and an empty table ends the set at once.
    if (funcctx->call_count >= static_cast<uint32>(sztimezonetktbl))
        return MultiFuncReturnDone(fcinfo, funcctx);
    const DateTokenEntry &row = timezonetktbl[funcctx->call_count];
    // A token of full length has no NUL, so it is measured with strnlen and terminated in a buffer
    // one byte longer.
    char buffer[TOKMAXLEN + 1];
    size_t len = strnlen(row.token, TOKMAXLEN);
    for (size_t i = 0; i < len; i++)
        buffer[i] = static_cast<char>(qx_toupper(static_cast<unsigned char>(row.token[i])));
    buffer[len] = '\0';
    BrokenDownTime tm{};
    // The whole offset goes into the minutes, east-positive as users expect it, and tm2interval
    // folds it into an interval.
    tm.tm_min = AbbrevOffsetMinutes(row.value);
    auto *offset = palloc_object<IntervalValue>();
    tm2interval(&tm, 0, offset);
    Datum values[3] = {PointerGetDatum(cstring_to_text(buffer)), PointerGetDatum(offset),
                       BoolGetDatum(row.type == TK_DST_ZONE)};
    bool nulls[3] = {};
    return MultiFuncReturnRow(fcinfo, funcctx, values, nulls);
}

Datum qx_timezone_names(QX_FUNCTION_ARGS)
{
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        // The enumerator has to survive from one row to the next, so it is created in the
        // multi-call context and kept in user_state.
        funcctx->user_state = qx_tzenumerate_start();
        TupleDesc tupdesc = CreateTemplateTupleDesc(4, false);
        TupleDescInitEntry(tupdesc, 1, "name", TEXTOID, -1, 0);
        TupleDescInitEntry(tupdesc, 2, "abbrev", TEXTOID, -1, 0);
        TupleDescInitEntry(tupdesc, 3, "utc_offset", INTERVALOID, -1, 0);
        TupleDescInitEntry(tupdesc, 4, "is_dst", BOOLOID, -1, 0);
        funcctx->tuple_desc = BlessTupleDesc(tupdesc);
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *zones = static_cast<TimeZoneEnumerator *>(funcctx->user_state);
    // One call goes through as many zones as it takes to find one that yields a row.
    for (;;) {
        // Stepping may allocate memory that the enumerator needs later, so it runs in the
        // long-lived context; the row itself is built in the caller's.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        qx_tz *tz = qx_tzenumerate_next(zones);
        MemoryContextSwitchTo(old);
        if (tz == nullptr) {
            // The enumerator is released when the zones run out, and clearing the pointer keeps it
            // from being used again.
            qx_tzenumerate_end(zones);
            funcctx->user_state = nullptr;
            return MultiFuncReturnDone(fcinfo, funcctx);
        }
        int west;
        BrokenDownTime tm;
        int32 fsec;
        const char *abbrev = nullptr;
        // Offset, abbreviation and daylight flag are those in force at the start of the
        // transaction. A zone in which that time cannot be expressed is left out.
        if (timestamp2tm(GetCurrentTransactionStartTimestamp(), &west, &tm, &fsec, &abbrev, tz) != 0)
            continue;
        /* A zone file without real rules carries this text as its abbreviation. */
        if (abbrev != nullptr && strcmp(abbrev, "Local time zone must be set--see zic manual page") == 0)
            continue;
        BrokenDownTime span{};
        // West-positive seconds are negated to give the usual offset from UTC, so a zone one hour
        // east shows one hour.
        span.tm_sec = -west;
        auto *offset = palloc_object<IntervalValue>();
        tm2interval(&span, 0, offset);
        Datum values[4] = {PointerGetDatum(cstring_to_text(qx_get_timezone_name(tz))),
                           PointerGetDatum(cstring_to_text(abbrev != nullptr ? abbrev : "")),
                           PointerGetDatum(offset), BoolGetDatum(tm.tm_isdst > 0)};
        bool nulls[4] = {};
        return MultiFuncReturnRow(fcinfo, funcctx, values, nulls);
    }
}
