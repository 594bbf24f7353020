/*
 * The abstime, reltime and tinterval types.
 */
#include "corvex.h"

#include "fmgr.h"
#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/nabstime.h"
#include "utils/timestamp.h"
#include "varatt.h"

#include <cmath>
#include <initializer_list>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace {

constexpr int OUTBUF = 128;
// Does not count the terminator, so zone buffers are declared with MAXTZLEN + 1.
constexpr int MAXTZLEN = 10;
// Days are counted from 1970-01-01. This one starts at -2147558400 seconds, below the 32-bit
// minimum of -2147483648, so only its last hours can be stored.
constexpr int32 MIN_DAYNUM = -24856; /* 1901-12-13 */
// Ends at second 2147471999, just 11648 short of the 32-bit maximum, so a zone offset can still
// push a time on this day over the limit.
constexpr int32 MAX_DAYNUM = 24854;  /* 2038-01-18 */

// The default argument is evaluated where the call stands, so the report names the calling
// function and not this helper. Helpers further down take a routine argument to pass on their own
// caller's name.
[[noreturn]] void timestamp_out_of_range(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range")));
    qx_unreachable();
}

} // namespace

AbsoluteTime GetCurrentAbsoluteTime()
{
    return static_cast<AbsoluteTime>(::time(nullptr));
}

// Breaks a time into fields in one of three ways: as UTC when tzp is null, with the fixed offset
// when HasCTZSet is on, and otherwise in the session's time zone. The offset put in *tzp counts
// seconds west of UTC. If tzn is given it must have room for MAXTZLEN + 1 bytes.
void abstime2tm(AbsoluteTime t, int *tzp, BrokenDownTime *tm, char *tzn)
{
    EpochSeconds time = t;
    if (tzp == nullptr) {
        tm_from_zone_library(qx_gmtime(&time), tm);
        tm->tm_isdst = -1;
        return;
    }
    if (HasCTZSet) {
        // The offset is positive to the west, so it is subtracted: with 18000 the fields show a
        // time five hours behind UTC.
        time -= CTimeZone;
        tm_from_zone_library(qx_gmtime(&time), tm);
        *tzp = CTimeZone;
        tm->tm_isdst = 0;
        tm->tm_gmtoff = CTimeZone;
        tm->tm_zone = nullptr;
        // A fixed offset has no name; abstime_text tests for this empty string.
        if (tzn != nullptr)
            *tzn = '\0';
        return;
    }
    const BrokenDownTime *tx = qx_localtime(&time, session_timezone);
    if (tx == nullptr) /* a 32-bit time always fits; keep UTC fields should the zone fail */
        tx = qx_gmtime(&time);
    tm_from_zone_library(tx, tm);
    *tzp = static_cast<int>(-tm->tm_gmtoff);
    if (tzn != nullptr) {
        const char *zone = tm->tm_zone != nullptr ? tm->tm_zone : "";
        // A name that is too long is cut to fit and reported by a warning only, so the time can
        // still be printed.
        snprintf(tzn, MAXTZLEN + 1, "%s", zone);
        if (strlen(zone) > MAXTZLEN)
            ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                              errmsg("invalid time zone name: \"%s\"", zone)));
    }
}

// The reverse of abstime2tm: turns fields and an offset west of UTC into seconds. It never raises
// an error; whatever is out of range comes back as ABSTIME_INVALID. Hour 24 is accepted only as
// exactly 24:00:00, and second 60 is accepted as well.
AbsoluteTime tm2abstime(const BrokenDownTime *tm, int tz)
{
    if (tm->tm_year < 1901 || tm->tm_year > 2038 || tm->tm_mon < 1 || tm->tm_mon > MONTHS_PER_YEAR ||
        tm->tm_mday < 1 || tm->tm_mday > 31 || tm->tm_hour < 0 || tm->tm_hour > HOURS_PER_DAY ||
        (tm->tm_hour == HOURS_PER_DAY && (tm->tm_min > 0 || tm->tm_sec > 0)) || tm->tm_min < 0 ||
        tm->tm_min > 59 || tm->tm_sec < 0 || tm->tm_sec > 60)
        return ABSTIME_INVALID;
    int32 day = date2j(tm->tm_year, tm->tm_mon, tm->tm_mday) - UNIX_EPOCH_JDATE;
    // Besides refusing far dates, this keeps the day so close to the limits that the sum below can
    // wrap only near either end, which the sign test relies on.
    if (day < MIN_DAYNUM || day > MAX_DAYNUM)
        return ABSTIME_INVALID;
    /* 32-bit arithmetic on purpose: a wrap is detected below. */
    uint32 usec = static_cast<uint32>(tm->tm_sec) + static_cast<uint32>(tz) +
                  60u * (static_cast<uint32>(tm->tm_min) +
                         60u * (static_cast<uint32>(tm->tm_hour) + 24u * static_cast<uint32>(day)));
    int32 sec = static_cast<int32>(usec);
    // Close to the upper limit a true result is positive and close to the lower limit it is
    // negative, so the opposite sign shows a wrap. Day 24854 at 23:59:59 with an offset of 43200
    // gives 2147515199, which wraps to -2147452097 and is refused.
    if ((day >= MAX_DAYNUM - 10 && sec < 0) || (day <= MIN_DAYNUM + 10 && sec > 0))
        return ABSTIME_INVALID;
    // The sum may also land on a number that is set aside as a marker; it must not go out as if it
    // were an ordinary time.
    if (!ABSTIME_IS_REAL(sec))
        return ABSTIME_INVALID;
    return sec;
}

namespace {

// Shared by abstimein and the tinterval reader. The decoder reports what kind of text it found: a
// date is converted through tm2abstime, and the special words map straight to their markers. A
// date outside the range therefore gives the invalid value, not an error.
AbsoluteTime abstime_from_text(const char *str, const char *routine = __builtin_FUNCTION())
{
    int dtype;
    int tz = 0;
    int32 fsec;
    BrokenDownTime tt{};
    DecodeDateTimeText(str, MAXDATELEN + 1, false, "abstime", &dtype, &tt, &fsec, &tz);
    switch (dtype) {
    case DV_DATE:
        return tm2abstime(&tt, tz);
    case DV_EPOCH:
        // The type counts from 1970-01-01 00:00:00 UTC, so the epoch itself is zero.
        return 0;
    case DV_LATE:
        return ABSTIME_POS_INFINITY;
    case DV_EARLY:
        return ABSTIME_NEG_INFINITY;
    case DV_INVALID:
        return ABSTIME_INVALID;
    default:
        elog_as(routine, ERROR, "unexpected dtype %d while parsing abstime \"%s\"", dtype, str);
    }
    // Not reached, since the report above does not return at level ERROR; it gives every path a
    // return value.
    return ABSTIME_INVALID;
}

// Writes into the caller's buffer, which here is always OUTBUF bytes long. The three markers must
// be handled first, as they are not times that could be broken into fields.
void abstime_text(AbsoluteTime time, char *buf)
{
    switch (time) {
    case ABSTIME_INVALID:
        strcpy(buf, "invalid");
        return;
    case ABSTIME_POS_INFINITY:
        strcpy(buf, "infinity");
        return;
    case ABSTIME_NEG_INFINITY:
        strcpy(buf, "-infinity");
        return;
    default:
        break;
    }
    BrokenDownTime tt{};
    int tz;
    char zone[MAXTZLEN + 1];
    abstime2tm(time, &tz, &tt, zone);
    // The empty name left by a fixed offset is passed on as a null pointer.
    EncodeDateTime(&tt, 0, true, tz, zone[0] != '\0' ? zone : nullptr, DateStyle, buf);
}

// Puts invalid after everything else, infinity included, and equal to itself. Sorting and B-trees
// need such a complete order, so invalid cannot behave like a null here. The infinities need no
// case of their own, as their numbers are compared like any others.
int abstime_cmp_internal(AbsoluteTime a, AbsoluteTime b)
{
    if (a == ABSTIME_INVALID)
        return b == ABSTIME_INVALID ? 0 : 1;
    if (b == ABSTIME_INVALID)
        return -1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The same rule for reltime: invalid comes last and equals itself.
int reltime_cmp_internal(RelativeTime a, RelativeTime b)
{
    if (a == RELTIME_INVALID)
        return b == RELTIME_INVALID ? 0 : 1;
    if (b == RELTIME_INVALID)
        return -1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Looks at the endpoints as well as the status, so one invalid endpoint is enough whatever the
// status says.
bool tinterval_invalid(const TimeIntervalData *i)
{
    return i->status == 0 || i->data[0] == ABSTIME_INVALID || i->data[1] == ABSTIME_INVALID;
}

// Subtracts as unsigned, because overflow in signed arithmetic would be undefined. Endpoints 100
// and 250 give 150.
int32 tinterval_length(const TimeIntervalData *i)
{
    return static_cast<int32>(static_cast<uint32>(i->data[1]) - static_cast<uint32>(i->data[0]));
}

// Orders intervals by length and not by position, with invalid ones last and equal to each other.
// The intervals 100 to 200 and 500 to 600 thus compare as equal; tintervalsame is the function
// that compares the endpoints.
int tinterval_cmp_internal(const TimeIntervalData *a, const TimeIntervalData *b)
{
    bool ai = tinterval_invalid(a);
    bool bi = tinterval_invalid(b);
    if (ai && bi)
        return 0;
    if (ai)
        return 1;
    if (bi)
        return -1;
    int32 la = tinterval_length(a);
    int32 lb = tinterval_length(b);
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

// Puts the endpoints in order, so 300 and 100 are stored as 100 and 300; the containment and
// overlap tests depend on this. An invalid endpoint sorts last and so lands in data[1], and the
// status becomes 0.
TimeIntervalData *make_tinterval(AbsoluteTime t1, AbsoluteTime t2)
{
    auto *r = palloc_object<TimeIntervalData>();
    r->status = (t1 == ABSTIME_INVALID || t2 == ABSTIME_INVALID) ? 0 : 1;
    r->data[0] = abstime_cmp_internal(t1, t2) <= 0 ? t1 : t2;
    r->data[1] = abstime_cmp_internal(t1, t2) < 0 ? t2 : t1;
    return r;
}

const TimeIntervalData *tinterval_arg(FunctionCallFrame *fcinfo, int n)
{
    return reinterpret_cast<const TimeIntervalData *>(QX_GETARG_POINTER(n));
}

} // namespace

Datum abstimein(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(abstime_from_text(QX_GETARG_CSTRING(0)));
}

Datum abstimeout(QX_FUNCTION_ARGS)
{
    char buf[OUTBUF];
    abstime_text(QX_GETARG_INT32(0), buf);
    QX_RETURN_CSTRING(pstrdup(buf));
}

// Each use defines one operator for all three types: ABSTIME_CMP(lt, <) makes abstimelt, reltimelt
// and tintervallt. They use the same comparison functions as the B-tree support below, so the two
// must be changed together.
#define ABSTIME_CMP(name, op)                                                                      \
    Datum abstime##name(QX_FUNCTION_ARGS)                                                          \
    {                                                                                              \
        QX_RETURN_BOOL(abstime_cmp_internal(QX_GETARG_INT32(0), QX_GETARG_INT32(1)) op 0);         \
    }                                                                                              \
    Datum reltime##name(QX_FUNCTION_ARGS)                                                          \
    {                                                                                              \
        QX_RETURN_BOOL(reltime_cmp_internal(QX_GETARG_INT32(0), QX_GETARG_INT32(1)) op 0);         \
    }                                                                                              \
    Datum tinterval##name(QX_FUNCTION_ARGS)                                                        \
    {                                                                                              \
        QX_RETURN_BOOL(tinterval_cmp_internal(tinterval_arg(fcinfo, 0), tinterval_arg(fcinfo, 1)) op 0); \
    }

ABSTIME_CMP(eq, ==)
ABSTIME_CMP(ne, !=)
ABSTIME_CMP(lt, <)
ABSTIME_CMP(gt, >)
ABSTIME_CMP(le, <=)
ABSTIME_CMP(ge, >=)

Datum btabstimecmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(abstime_cmp_internal(QX_GETARG_INT32(0), QX_GETARG_INT32(1)));
}

Datum btreltimecmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(reltime_cmp_internal(QX_GETARG_INT32(0), QX_GETARG_INT32(1)));
}

// Ranks by length, as the operators do, so a result of 0 does not mean that the intervals cover
// the same time.
Datum bttintervalcmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(tinterval_cmp_internal(tinterval_arg(fcinfo, 0), tinterval_arg(fcinfo, 1)));
}

// Invalid counts as not finite, just like the two infinities.
Datum abstime_finite(QX_FUNCTION_ARGS)
{
    AbsoluteTime t = QX_GETARG_INT32(0);
    QX_RETURN_BOOL(t != ABSTIME_INVALID && t != ABSTIME_POS_INFINITY && t != ABSTIME_NEG_INFINITY);
}

Datum timenow(FunctionCallFrame *)
{
    QX_RETURN_INT32(GetCurrentAbsoluteTime());
}

namespace {

// Carries the infinities over and drops fractions of a second. A time that the timestamp code
// cannot break into fields is an error, while one that is merely outside the abstime range becomes
// invalid in tm2abstime.
AbsoluteTime timestamp_to_abstime(TimestampMicros ts, bool withzone, const char *routine = __builtin_FUNCTION())
{
    if (TIMESTAMP_IS_NOBEGIN(ts))
        return ABSTIME_NEG_INFINITY;
    if (TIMESTAMP_IS_NOEND(ts))
        return ABSTIME_POS_INFINITY;
    BrokenDownTime tt{};
    int32 fsec;
    if (timestamp2tm(ts, nullptr, &tt, &fsec, nullptr, nullptr) != 0)
        timestamp_out_of_range(routine);
    // A timestamp with time zone is stored in UTC, so its fields need no offset. One without a
    // zone is read as local time, and the offset is the one that holds in the session's zone at
    // that moment.
    if (withzone)
        return tm2abstime(&tt, 0);
    return tm2abstime(&tt, DetermineTimeZoneOffset(&tt, session_timezone));
}

// Goes through local fields in both cases. With a session zone five hours west of UTC, abstime 0
// gives the plain timestamp 1969-12-31 19:00:00, while the version with a zone stays at midnight
// UTC. Invalid has no counterpart among timestamps and raises an error.
TimestampMicros abstime_to_timestamp(AbsoluteTime t, bool withzone, const char *routine = __builtin_FUNCTION())
{
    switch (t) {
    case ABSTIME_INVALID:
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot convert abstime \"invalid\" to timestamp")));
        break;
    case ABSTIME_NEG_INFINITY:
        return DT_NOBEGIN;
    case ABSTIME_POS_INFINITY:
        return DT_NOEND;
    default:
        break;
    }
    BrokenDownTime tt{};
    int tz;
    char zone[MAXTZLEN + 1];
    abstime2tm(t, &tz, &tt, zone);
    TimestampMicros result;
    // Passing the offset turns the local fields back into UTC; passing null stores them as they
    // stand.
    if (tm2timestamp(&tt, 0, withzone ? &tz : nullptr, &result) != 0)
        timestamp_out_of_range(routine);
    return result;
}

} // namespace

Datum timestamp_abstime(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timestamp_to_abstime(QX_GETARG_INT64(0), false));
}

Datum timestamptz_abstime(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(timestamp_to_abstime(QX_GETARG_INT64(0), true));
}

Datum abstime_timestamp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(abstime_to_timestamp(QX_GETARG_INT32(0), false));
}

Datum abstime_timestamptz(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(abstime_to_timestamp(QX_GETARG_INT32(0), true));
}

/* ---- reltime ---- */

Datum reltimein(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    int dtype;
    int32 fsec;
    BrokenDownTime tt{};
    DecodeIntervalText(str, MAXDATELEN + 1, INTERVAL_FULL_RANGE, "reltime", &dtype, &tt, &fsec);
    // Only a span of time makes sense here, so any other kind of result from the decoder is an
    // error.
    if (dtype != DV_DELTA)
        elog(ERROR, "unexpected dtype %d while parsing reltime \"%s\"", dtype, str);
    /* 32-bit arithmetic, as the type has always computed it. */
    uint32 r = (static_cast<uint32>(tt.tm_hour) * 60u + static_cast<uint32>(tt.tm_min)) * 60u +
               static_cast<uint32>(tt.tm_sec) + static_cast<uint32>(tt.tm_year) * 31557600u +
               (static_cast<uint32>(tt.tm_mon) * 30u + static_cast<uint32>(tt.tm_mday)) * 86400u;
    // A year counts as 31557600 seconds (365.25 days) and a month as 30 days, so "1 mon 2 days"
    // gives 32 * 86400 = 2764800. Negative fields come out right too, because the unsigned sum
    // wraps back to the negative number: -1 hour gives -3600.
    QX_RETURN_INT32(static_cast<int32>(r));
}

namespace {

// Takes off the largest unit first and carries the rest down. 2764805 gives 0 years, 1 month, 2
// days, 0 hours, 0 minutes and 5 seconds. The unit sizes must stay the same as in reltimein, or
// text would not read back as the same number.
void reltime2tm(RelativeTime time, BrokenDownTime *tm)
{
    double t = time;
    const int units[] = {31557600, 2592000, 86400, 3600, 60, 1};
    // Runs parallel to units, so both lists must keep the same order.
    int *fields[] = {&tm->tm_year, &tm->tm_mon, &tm->tm_mday, &tm->tm_hour, &tm->tm_min, &tm->tm_sec};
    for (int i = 0; i < 6; i++) {
        // Rounds towards zero for either sign, so a negative time yields fields that are all
        // negative or zero: -90 becomes -1 minute and -30 seconds.
        double q = t < 0 ? ceil(t / units[i]) : floor(t / units[i]);
        *fields[i] = static_cast<int>(q);
        if (q != 0)
            t -= rint(static_cast<double>(static_cast<int32>(static_cast<uint32>(static_cast<int32>(q)) *
                                                             static_cast<uint32>(units[i]))));
    }
}

} // namespace

Datum reltimeout(QX_FUNCTION_ARGS)
{
    BrokenDownTime tt{};
    char buf[OUTBUF];
    reltime2tm(QX_GETARG_INT32(0), &tt);
    EncodeInterval(&tt, 0, IntervalStyle, buf);
    QX_RETURN_CSTRING(pstrdup(buf));
}

// Splits the seconds into the interval's three separate parts. 34236000 is one year, one month and
// one day, stored as month 13, day 1 and time 0.
Datum reltime_interval(QX_FUNCTION_ARGS)
{
    RelativeTime r = QX_GETARG_INT32(0);
    if (r == RELTIME_INVALID)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot convert reltime \"invalid\" to interval")));
    // Integer division rounds towards zero and the remainder keeps the sign, so a negative reltime
    // gives parts that are negative or zero.
    int32 years = r / 31557600;
    r %= 31557600;
    int32 months = r / 2592000;
    r %= 2592000;
    int32 days = r / 86400;
    r %= 86400;
    auto *result = palloc_object<IntervalValue>();
    result->month = years * MONTHS_PER_YEAR + months;
    result->day = days;
    // Widened before the multiplication: up to 86399 seconds can be left, and in microseconds that
    // is far beyond 32 bits.
    result->time = static_cast<int64>(r) * USECS_PER_SEC;
    QX_RETURN_POINTER(result);
}

// Uses the same lengths of year and month as reltime_interval, so month 13 and day 1 turn back
// into 34236000 seconds. The constants are days multiplied by 1000000, which makes the product
// with 86400 a number of microseconds that iv->time can be added to.
Datum interval_reltime(QX_FUNCTION_ARGS)
{
    const IntervalValue *iv = DatumGetIntervalP(QX_GETARG_DATUM(0));
    /* 128 bits: the span of a long interval leaves 64 before it is found too long. */
    __int128 span = (static_cast<__int128>(365250000) * (iv->month / MONTHS_PER_YEAR) +
                     static_cast<__int128>(30000000) * (iv->month % MONTHS_PER_YEAR) +
                     static_cast<__int128>(1000000) * iv->day) *
                        86400 +
                    iv->time;
    // The division drops any fraction of a second, towards zero for either sign.
    __int128 seconds = span / USECS_PER_SEC;
    // A span that does not fit gives the invalid value, not an error.
    if (seconds < INT32_MIN || seconds > INT32_MAX)
        QX_RETURN_INT32(RELTIME_INVALID);
    QX_RETURN_INT32(static_cast<int32>(seconds));
}

// Tests the limits before adding, so the signed addition itself cannot overflow. A sum that would
// reach infinity or the 32-bit minimum gives invalid, as does an operand that is itself invalid.
Datum timepl(QX_FUNCTION_ARGS)
{
    AbsoluteTime t = QX_GETARG_INT32(0);
    RelativeTime r = QX_GETARG_INT32(1);
    if (ABSTIME_IS_REAL(t) && r != RELTIME_INVALID &&
        ((r > 0 && t < ABSTIME_POS_INFINITY - r) || (r <= 0 && static_cast<int64>(t) > static_cast<int64>(INT32_MIN) - r)))
        QX_RETURN_INT32(t + r);
    QX_RETURN_INT32(ABSTIME_INVALID);
}

// The mirror image of timepl: a positive r now moves towards the lower limit and a negative one
// towards the upper. The limits are worked out in 64 bits and the subtraction is done only once
// the result is known to fit.
Datum timemi(QX_FUNCTION_ARGS)
{
    AbsoluteTime t = QX_GETARG_INT32(0);
    RelativeTime r = QX_GETARG_INT32(1);
    if (ABSTIME_IS_REAL(t) && r != RELTIME_INVALID &&
        ((r > 0 && static_cast<int64>(t) > static_cast<int64>(INT32_MIN) + r) ||
         (r <= 0 && static_cast<int64>(t) < static_cast<int64>(ABSTIME_POS_INFINITY) + r)))
        QX_RETURN_INT32(t - r);
    QX_RETURN_INT32(ABSTIME_INVALID);
}

/* ---- tinterval ---- */

namespace {

[[noreturn]] void tinterval_syntax(const char *str, const char *routine = __builtin_FUNCTION())
{
    ereport_as(
        routine, ERROR,
        (errcode(ERRCODE_INVALID_DATETIME_FORMAT), errmsg("invalid input syntax for type tinterval: \"%s\"", str)));
    qx_unreachable();
}

/* One quoted endpoint starting at *p (just after its opening quote). */
AbsoluteTime tinterval_endpoint(const char *str, const char **p, const char *routine = __builtin_FUNCTION())
{
    // There is no escape for a quote inside an endpoint; the next quote always ends it.
    const char *end = strchr(*p, '"');
    if (end == nullptr)
        tinterval_syntax(str, routine);
    // The decoder needs a terminated string, so the part between the quotes is copied out. On
    // success *p is left just after the closing quote.
    char *part = pnstrdup(*p, end - *p);
    AbsoluteTime t = abstime_from_text(part, routine);
    pfree(part);
    *p = end + 1;
    return t;
}

} // namespace

// Reads two quoted times in square brackets, moving p along as each piece is accepted. Spaces may
// stand before the opening bracket and between the pieces, but nothing may follow the closing
// bracket.
Datum tintervalin(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    const char *p = str;
    auto skip_blanks = [&]() {
        while (*p == ' ')
            p++;
    };
    skip_blanks();
    // The step forward happens even at the end of the string, but the mismatch then raises an
    // error before p is read again. The two quote tests below work in the same way.
    if (*p++ != '[')
        tinterval_syntax(str);
    skip_blanks();
    if (*p++ != '"')
        tinterval_syntax(str);
    /*
     * What the output prints for an invalid interval reads back as one, so
     * that such a value survives being written out and read in again.
     */
    if (strncmp(p, "Undefined Range\"", 16) == 0) {
        // The length of the words and their closing quote: 15 characters and one.
        p += 16;
        skip_blanks();
        if (*p != ']' || p[1] != '\0')
            tinterval_syntax(str);
        QX_RETURN_POINTER(make_tinterval(ABSTIME_INVALID, ABSTIME_INVALID));
    }
    AbsoluteTime t1 = tinterval_endpoint(str, &p);
    skip_blanks();
    if (*p++ != '"')
        tinterval_syntax(str);
    AbsoluteTime t2 = tinterval_endpoint(str, &p);
    skip_blanks();
    // p[1] is read only when *p is the bracket, so the test never looks past the terminator.
    if (*p != ']' || p[1] != '\0')
        tinterval_syntax(str);
    // The endpoints may come in either order in the text; make_tinterval sorts them.
    QX_RETURN_POINTER(make_tinterval(t1, t2));
}

// Status 0 prints the fixed words that tintervalin recognises, since the endpoints of such an
// interval are not a usable range.
Datum tintervalout(QX_FUNCTION_ARGS)
{
    const TimeIntervalData *i = tinterval_arg(fcinfo, 0);
    char a[OUTBUF];
    char b[OUTBUF];
    if (i->status == 0)
        QX_RETURN_CSTRING(pstrdup("[\"Undefined Range\"]"));
    abstime_text(i->data[0], a);
    abstime_text(i->data[1], b);
    QX_RETURN_CSTRING(psprintf("[\"%s\" \"%s\"]", a, b));
}

namespace {

// Serves both abstime and reltime, which travel as one four-byte integer. The markers are ordinary
// numbers in this form and need no special care.
int32 int32_from_message(FunctionCallFrame *fcinfo)
{
    return static_cast<int32>(zq_getmsgint(reinterpret_cast<StringInfo>(QX_GETARG_POINTER(0)), 4));
}

// Writes each value as four bytes in the order given, so the order of the list is the wire format.
bytea *int32s_send(std::initializer_list<int32> values)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    for (int32 v : values)
        zq_sendint(&buf, v, 4);
    return zq_endtypsend(&buf);
}

} // namespace

Datum abstimerecv(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(int32_from_message(fcinfo));
}

Datum abstimesend(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(int32s_send({QX_GETARG_INT32(0)}));
}

Datum reltimerecv(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(int32_from_message(fcinfo));
}

Datum reltimesend(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(int32s_send({QX_GETARG_INT32(0)}));
}

// Reads the status and the two endpoints in the order tintervalsend writes them.
Datum tintervalrecv(QX_FUNCTION_ARGS)
{
    auto *buf = reinterpret_cast<StringInfo>(QX_GETARG_POINTER(0));
    auto *i = palloc_object<TimeIntervalData>();
    i->status = static_cast<int32>(zq_getmsgint(buf, 4));
    i->data[0] = static_cast<int32>(zq_getmsgint(buf, 4));
    i->data[1] = static_cast<int32>(zq_getmsgint(buf, 4));
    // The status can be worked out from the endpoints, so a message in which the two disagree is
    // refused. Other functions here often test only the status and rely on this.
    int32 expected = (i->data[0] != ABSTIME_INVALID && i->data[1] != ABSTIME_INVALID) ? 1 : 0;
    if (i->status != expected)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid status in external \"tinterval\" value")));
    QX_RETURN_POINTER(i);
}

Datum tintervalsend(QX_FUNCTION_ARGS)
{
    const TimeIntervalData *i = tinterval_arg(fcinfo, 0);
    QX_RETURN_POINTER(int32s_send({i->status, i->data[0], i->data[1]}));
}

Datum mktinterval(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(make_tinterval(QX_GETARG_INT32(0), QX_GETARG_INT32(1)));
}

// Both ends belong to the interval: 100 and 200 are inside 100 to 200. The status is tested first,
// so nothing lies inside an invalid interval.
Datum intinterval(QX_FUNCTION_ARGS)
{
    AbsoluteTime t = QX_GETARG_INT32(0);
    const TimeIntervalData *i = tinterval_arg(fcinfo, 1);
    QX_RETURN_BOOL(i->status == 1 && t != ABSTIME_INVALID && abstime_cmp_internal(t, i->data[0]) >= 0 &&
                   abstime_cmp_internal(t, i->data[1]) <= 0);
}

// An interval that is invalid or has an infinite end has no length in seconds and gives
// RELTIME_INVALID, which the TINTERVAL_LEN_CMP functions test for.
Datum tintervalrel(QX_FUNCTION_ARGS)
{
    const TimeIntervalData *i = tinterval_arg(fcinfo, 0);
    if (i->status != 1 || !ABSTIME_IS_REAL(i->data[0]) || !ABSTIME_IS_REAL(i->data[1]))
        QX_RETURN_INT32(RELTIME_INVALID);
    QX_RETURN_INT32(tinterval_length(i));
}

// Compares the endpoints, unlike tintervaleq, which compares lengths. An invalid interval is not
// the same as anything, not even itself.
Datum tintervalsame(QX_FUNCTION_ARGS)
{
    const TimeIntervalData *a = tinterval_arg(fcinfo, 0);
    const TimeIntervalData *b = tinterval_arg(fcinfo, 1);
    QX_RETURN_BOOL(a->status != 0 && b->status != 0 && abstime_cmp_internal(a->data[0], b->data[0]) == 0 &&
                   abstime_cmp_internal(a->data[1], b->data[1]) == 0);
}

// Compares an interval's length, taken from tintervalrel, with a reltime. If either has no valid
// value the answer is false for every operator, so tintervallenne can be false where
// tintervalleneq is false as well.
#define TINTERVAL_LEN_CMP(name, op)                                                                \
    Datum tintervallen##name(QX_FUNCTION_ARGS)                                                     \
    {                                                                                              \
        const TimeIntervalData *i = tinterval_arg(fcinfo, 0);                                      \
        RelativeTime t = QX_GETARG_INT32(1);                                                       \
        if (i->status == 0 || t == RELTIME_INVALID)                                                \
            QX_RETURN_BOOL(false);                                                                 \
        RelativeTime rt = DatumGetInt32(DirectFunctionCall1(tintervalrel, PointerGetDatum(i)));    \
        QX_RETURN_BOOL(rt != RELTIME_INVALID && rt op t);                                          \
    }

TINTERVAL_LEN_CMP(eq, ==)
TINTERVAL_LEN_CMP(ne, !=)
TINTERVAL_LEN_CMP(lt, <)
TINTERVAL_LEN_CMP(gt, >)
TINTERVAL_LEN_CMP(le, <=)
TINTERVAL_LEN_CMP(ge, >=)

Datum tintervalct(QX_FUNCTION_ARGS)
{
    // True when the first interval contains the second, shared ends included: 100 to 400 contains
    // 100 to 250.
    const TimeIntervalData *a = tinterval_arg(fcinfo, 0);
    const TimeIntervalData *b = tinterval_arg(fcinfo, 1);
    QX_RETURN_BOOL(a->status != 0 && b->status != 0 && abstime_cmp_internal(a->data[0], b->data[0]) <= 0 &&
                   abstime_cmp_internal(a->data[1], b->data[1]) >= 0);
}

Datum tintervalov(QX_FUNCTION_ARGS)
{
    // Intervals overlap unless one ends before the other starts. Touching is enough: 100 to 200
    // overlaps 200 to 300.
    const TimeIntervalData *a = tinterval_arg(fcinfo, 0);
    const TimeIntervalData *b = tinterval_arg(fcinfo, 1);
    QX_RETURN_BOOL(a->status != 0 && b->status != 0 && !(abstime_cmp_internal(a->data[1], b->data[0]) < 0) &&
                   !(abstime_cmp_internal(a->data[0], b->data[1]) > 0));
}

// The status decides and not the stored value, since make_tinterval can leave a valid time in
// data[0] of an invalid interval.
Datum tintervalstart(QX_FUNCTION_ARGS)
{
    const TimeIntervalData *i = tinterval_arg(fcinfo, 0);
    QX_RETURN_INT32(i->status == 0 ? ABSTIME_INVALID : i->data[0]);
}

Datum tintervalend(QX_FUNCTION_ARGS)
{
    const TimeIntervalData *i = tinterval_arg(fcinfo, 0);
    QX_RETURN_INT32(i->status == 0 ? ABSTIME_INVALID : i->data[1]);
}

/* ---- timeofday ---- */

Datum timeofday(FunctionCallFrame *)
{
    // The text is made in two passes, as the strftime pattern has no field for microseconds. In
    // the first, "%%06d" comes out as a literal "%06d", which the second replaces with the number.
    struct timeval tp;
    gettimeofday(&tp, nullptr);
    EpochSeconds tt = tp.tv_sec;
    char templ[128];
    char buf[128];
    const BrokenDownTime *local = qx_localtime(&tt, session_timezone);
    // A result of 0 means that the text did not fit and the buffer cannot be relied on, so it is
    // emptied, as it is when the zone gives no local time.
    if (local == nullptr || qx_strftime(templ, sizeof(templ), "%a %b %d %H:%M:%S.%%06d %Y %Z", local) == 0)
        templ[0] = '\0';
    /* Put the microseconds where the pattern left "%06d"; the text is never a format. */
    const char *slot = strstr(templ, "%06d");
    // With 42 microseconds, "10:20:30.%06d" becomes "10:20:30.000042". The text before and after
    // the slot is passed as arguments, so a percent sign in a zone name has no effect; slot + 4
    // steps over the four characters of "%06d".
    if (slot != nullptr)
        snprintf(buf, sizeof(buf), "%.*s%06d%s", static_cast<int>(slot - templ), templ,
                 static_cast<int>(tp.tv_usec), slot + 4);
    else
        snprintf(buf, sizeof(buf), "%s", templ);
    size_t len = strlen(buf);
    auto *result = static_cast<varlena *>(palloc(len + VARHDRSZ));
    // The stored size includes the header, and the text carries no terminator.
    SET_VARSIZE(result, static_cast<uint32>(len + VARHDRSZ));
    memcpy(VARDATA(result), buf, len);
    QX_RETURN_POINTER(result);
}
