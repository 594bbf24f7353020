/*
 * Zone files, POSIX TZ strings and conversion to broken-down time.
 *
 * This half of the library depends on nothing of the server but
 * qx_open_tzfile, so that client programs can embed it.
 */
#include "c.h"

#include "timezone/qxtz.h"

#include <memory>

#include <unistd.h>

namespace {

constexpr int64 SECSPERMIN = 60;
constexpr int64 SECSPERHOUR = 3600;
constexpr int64 SECSPERDAY = 86400;
constexpr int DAYSPERWEEK = 7;
constexpr int MONSPERYEAR = 12;
constexpr int EPOCH_YEAR = 1970;
constexpr int TM_YEAR_BASE = 1900;

/* The Gregorian calendar repeats every 400 years: this many seconds. */
constexpr int64 YEARSPERREPEAT = 400;
// 365.2425 days of 86400 seconds. The average is exact only over 400 years, so it serves to count
// whole repeats and not to find the start of a year.
constexpr int64 AVGSECSPERYEAR = 31556952;
constexpr int64 SECSPERREPEAT = YEARSPERREPEAT * AVGSECSPERYEAR; /* 12,622,780,800 */

// Twenty bytes that parse_section does not look at, then six 4-byte counts at offsets 20 to 40.
constexpr int TZ_HEADER_SIZE = 44;

// The first index is the result of isleap(), as it is for year_lengths.
constexpr int mon_lengths[2][MONSPERYEAR] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
constexpr int year_lengths[2] = {365, 366};

// A century year is leap only when 400 divides it: 2000 is, 1900 is not.
constexpr bool isleap(int64 y) { return (y % 4) == 0 && ((y % 100) != 0 || (y % 400) == 0); }

// Big-endian two's complement. The bytes are widened to unsigned before the shift, so a set top
// bit never shifts into a sign: FF FF C7 C0 gives -14400.
int32 detzcode(const unsigned char *p)
{
    uint32 v = (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
    return int32(v);
}

int64 detzcode64(const unsigned char *p)
{
    uint64 v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
    return int64(v);
}

// Compares what two types mean and not their numbers, since a file may hold the same type twice.
// Names are compared as text because equal names can sit at different places in chars. An index
// outside the table equals nothing, not even itself.
bool typesequiv(const ZoneState *sp, int a, int b)
{
    if (a < 0 || a >= sp->typecnt || b < 0 || b >= sp->typecnt)
        return false;
    const TimeTypeInfo *ap = &sp->ttis[a];
    const TimeTypeInfo *bp = &sp->ttis[b];
    return ap->utoff == bp->utoff && ap->isdst == bp->isdst && ap->isstd == bp->isstd &&
           ap->isut == bp->isut && strcmp(&sp->chars[ap->abbrind], &sp->chars[bp->abbrind]) == 0;
}

/* The first type in type order that is not daylight time (0 when all are). */
int first_standard_type(const ZoneState *sp)
{
    for (int i = 0; i < sp->typecnt; i++)
        if (!sp->ttis[i].isdst)
            return i;
    return 0;
}

/*
 * Parses the data section at buf (nread bytes) with stored-time size `size`
 * into *sp; returns the bytes consumed or -1.
 */
int parse_section(const unsigned char *buf, int nread, int size, ZoneState *sp)
{
    if (nread < TZ_HEADER_SIZE)
        return -1;
    int32 ttisutcnt = detzcode(buf + 20);
    int32 ttisstdcnt = detzcode(buf + 24);
    int32 leapcnt = detzcode(buf + 28);
    int32 timecnt = detzcode(buf + 32);
    int32 typecnt = detzcode(buf + 36);
    int32 charcnt = detzcode(buf + 40);

    /* Negative counts are refused too: they would index outside the state. */
    if (leapcnt < 0 || leapcnt > TZ_MAX_LEAPS || typecnt <= 0 || typecnt > TZ_MAX_TYPES ||
        timecnt < 0 || timecnt > TZ_MAX_TIMES || charcnt < 0 || charcnt > TZ_MAX_CHARS ||
        (ttisstdcnt != typecnt && ttisstdcnt != 0) || (ttisutcnt != typecnt && ttisutcnt != 0))
        return -1;
    // Per transition a time and one type byte, per type 6 bytes (offset, daylight flag, name
    // index), per leap second a time and a 4-byte correction. The loops below consume exactly this
    // amount, so this one check keeps all their reads inside the buffer. The sum is 64-bit so that
    // it cannot overflow.
    int64 need = int64(ttisutcnt) + ttisstdcnt + charcnt + int64(timecnt) * (size + 1) +
                 int64(typecnt) * 6 + int64(leapcnt) * (size + 4);
    if (nread - TZ_HEADER_SIZE < need)
        return -1;

    const unsigned char *p = buf + TZ_HEADER_SIZE;
    // From here on *sp is being overwritten, and a later return of -1 leaves it half filled.
    // Callers must not use the state after a failure.
    sp->leapcnt = leapcnt;
    sp->timecnt = timecnt;
    sp->typecnt = typecnt;
    sp->charcnt = charcnt;

    for (int i = 0; i < timecnt; i++) {
        sp->ats[i] = size == 4 ? int64(detzcode(p)) : detzcode64(p);
        p += size;
    }
    for (int i = 0; i < timecnt; i++) {
        unsigned char t = *p++;
        // The types are used as indexes into ttis without another check, so a number out of range
        // is refused here.
        if (t >= typecnt)
            return -1;
        sp->types[i] = t;
    }
    for (int i = 0; i < typecnt; i++) {
        TimeTypeInfo *ttisp = &sp->ttis[i];
        ttisp->utoff = detzcode(p);
        p += 4;
        ttisp->isdst = *p++;
        if (ttisp->isdst > 1)
            return -1;
        ttisp->abbrind = *p++;
        if (ttisp->abbrind > charcnt)
            return -1;
        // The flag arrays may be absent (count 0), and *sp may still hold flags from an earlier
        // section, so both start cleared.
        ttisp->isstd = 0;
        ttisp->isut = 0;
    }
    memcpy(sp->chars, p, charcnt);
    sp->chars[charcnt] = '\0';
    p += charcnt;
    for (int i = 0; i < leapcnt; i++) {
        sp->lsis[i].transition = size == 4 ? int64(detzcode(p)) : detzcode64(p);
        p += size;
        sp->lsis[i].correction = detzcode(p);
        p += 4;
    }
    // Standard flags come before the UT flags in the data, although the header holds their counts
    // the other way round.
    for (int i = 0; i < ttisstdcnt; i++) {
        unsigned char v = *p++;
        if (v > 1)
            return -1;
        sp->ttis[i].isstd = v;
    }
    for (int i = 0; i < ttisutcnt; i++) {
        unsigned char v = *p++;
        if (v > 1)
            return -1;
        sp->ttis[i].isut = v;
    }

    /*
     * A time going backwards ends the list at the earlier one; the last
     * pairs are left alone.
     */
    for (int i = 0; i < sp->timecnt - 2; i++) {
        if (sp->ats[i] > sp->ats[i + 1]) {
            sp->timecnt = i + 1;
            break;
        }
    }
    return int(p - buf);
}

/* Appends the footer's rules (a parsed POSIX string) to the file's transitions. */
void extend_from_footer(ZoneState *sp, const ZoneState *ts)
{
    // The appended names start at the old charcnt and the appended types at the old typecnt. Both
    // counts are bases for the loops below, so typecnt grows only in the second loop and charcnt
    // last. The caller has checked that two more types and the names fit.
    memcpy(sp->chars + sp->charcnt, ts->chars, ts->charcnt);
    for (int i = 0; i < ts->timecnt && sp->timecnt < TZ_MAX_TIMES; i++) {
        // The footer's rules are generated from 1970 on and overlap the file's own transitions.
        // Only times after the last one kept are added, which leaves the file's data in charge and
        // the appended times strictly increasing.
        if (sp->timecnt > 0 && ts->ats[i] <= sp->ats[sp->timecnt - 1])
            continue;
        sp->ats[sp->timecnt] = ts->ats[i];
        sp->types[sp->timecnt] = (unsigned char) (sp->typecnt + ts->types[i]);
        sp->timecnt++;
    }
    for (int i = 0; i < ts->typecnt; i++) {
        sp->ttis[sp->typecnt] = ts->ttis[i];
        sp->ttis[sp->typecnt].abbrind += sp->charcnt;
        sp->typecnt++;
    }
    sp->charcnt += ts->charcnt;
}

/* ---- POSIX TZ strings ---- */

enum class RuleKind { JulianDay, DayOfYear, MonthNthDayOfWeek };

// The meaning of day depends on kind: 1 to 365 for JulianDay, 0 to 365 for DayOfYear, and a
// weekday from 0 (Sunday) for MonthNthDayOfWeek. Only that last kind sets week and month.
struct TransitionRule {
    RuleKind kind;
    int day;
    int week;
    int month;
    int64 time; /* seconds after local midnight */
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/* End of an unquoted zone name. */
const char *getzname(const char *strp)
{
    char c;
    while ((c = *strp) != '\0' && !is_digit(c) && c != ',' && c != '-' && c != '+')
        ++strp;
    return strp;
}

/* End of a quoted zone name: the delimiter or the end of the string. */
const char *getqzname(const char *strp, char delim)
{
    char c;
    while ((c = *strp) != '\0' && c != delim)
        ++strp;
    return strp;
}

// Parses an unsigned decimal in min..max and returns the place after it, or null. A null strp is
// passed through, so a failed earlier step needs no check before this one. *nump is written only
// on success.
const char *getnum(const char *strp, int *nump, int min, int max)
{
    if (strp == nullptr || !is_digit(*strp))
        return nullptr;
    int num = 0;
    char c;
    while ((c = *strp) != '\0' && is_digit(c)) {
        num = num * 10 + (c - '0');
        // Tested after every digit, so a long run of digits is refused before num can overflow.
        if (num > max)
            return nullptr;
        ++strp;
    }
    if (num < min)
        return nullptr;
    *nump = num;
    return strp;
}

/* hh[:mm[:ss]], hours up to a week. */
const char *getsecs(const char *strp, int64 *secsp)
{
    int num;
    // The largest hour is 24 * 7 - 1 = 167.
    strp = getnum(strp, &num, 0, 24 * DAYSPERWEEK - 1);
    if (strp == nullptr)
        return nullptr;
    *secsp = num * SECSPERHOUR;
    if (*strp == ':') {
        strp = getnum(strp + 1, &num, 0, 59);
        if (strp == nullptr)
            return nullptr;
        *secsp += num * SECSPERMIN;
        if (*strp == ':') {
            /* 60 allows a leap second */
            strp = getnum(strp + 1, &num, 0, 60);
            if (strp == nullptr)
                return nullptr;
            *secsp += num;
        }
    }
    return strp;
}

/* An offset in seconds west of Greenwich ('-' means east). */
const char *getoffset(const char *strp, int64 *offsetp)
{
    bool neg = false;
    if (*strp == '-') {
        neg = true;
        ++strp;
    } else if (*strp == '+')
        ++strp;
    strp = getsecs(strp, offsetp);
    if (strp == nullptr)
        return nullptr;
    if (neg)
        *offsetp = -*offsetp;
    return strp;
}

// Parses Jn, n or Mm.w.d with an optional /time and returns the place after it, or null. On
// failure *rulep may be partly filled.
const char *getrule(const char *strp, TransitionRule *rulep)
{
    if (*strp == 'J') {
        rulep->kind = RuleKind::JulianDay;
        strp = getnum(strp + 1, &rulep->day, 1, 365);
    } else if (*strp == 'M') {
        rulep->kind = RuleKind::MonthNthDayOfWeek;
        strp = getnum(strp + 1, &rulep->month, 1, MONSPERYEAR);
        // The step past the dot happens inside the test, so strp already stands on the next number
        // when the test passes.
        if (strp == nullptr || *strp++ != '.')
            return nullptr;
        strp = getnum(strp, &rulep->week, 1, 5);
        if (strp == nullptr || *strp++ != '.')
            return nullptr;
        strp = getnum(strp, &rulep->day, 0, DAYSPERWEEK - 1);
    } else if (is_digit(*strp)) {
        rulep->kind = RuleKind::DayOfYear;
        strp = getnum(strp, &rulep->day, 0, 365);
    } else
        return nullptr;
    if (strp == nullptr)
        return nullptr;
    /*
     * The time may be negative or beyond 24 hours, as the rules at the end
     * of current zone files use (-1 is 23:00 of the day before).
     */
    if (*strp == '/')
        strp = getoffset(strp + 1, &rulep->time);
    else
        rulep->time = 2 * SECSPERHOUR;
    return strp;
}

/*
 * UTC time of a rule in `year`, given the UTC time of January 1 00:00 of
 * that year and the offset (seconds west) in force when it applies.
 */
int64 transtime(int64 janfirst, int year, const TransitionRule *rulep, int64 offset)
{
    int leapyear = isleap(year);
    int64 value = janfirst;
    switch (rulep->kind) {
    case RuleKind::JulianDay:
        /* February 29 is never counted */
        value += (rulep->day - 1) * SECSPERDAY;
        // Day 60 is March 1 in every year. In a leap year 59 days after January 1 is February 29,
        // so one more day is added; day 59, February 28, stays as it is.
        if (leapyear && rulep->day >= 60)
            value += SECSPERDAY;
        break;
    case RuleKind::DayOfYear:
        value += rulep->day * SECSPERDAY;
        break;
    case RuleKind::MonthNthDayOfWeek: {
        // For M3.2.0 in 2024 the loop adds 31 + 29 days and the formula gives weekday 5, a Friday,
        // for March 1. Then d = 0 - 5 + 7 = 2, the first Sunday on March 3, and week 2 moves it to
        // 9, which is March 10.
        for (int i = 0; i < rulep->month - 1; ++i)
            value += mon_lengths[leapyear][i] * SECSPERDAY;
        /* Zeller's congruence: weekday of the first of the month. */
        int m1 = (rulep->month + 9) % 12 + 1;
        // The formula counts January and February as the last months of the year before.
        int yy0 = (rulep->month <= 2) ? (year - 1) : year;
        int yy1 = yy0 / 100;
        int yy2 = yy0 % 100;
        int dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
        if (dow < 0)
            dow += DAYSPERWEEK;
        int d = rulep->day - dow;
        if (d < 0)
            d += DAYSPERWEEK;
        for (int i = 1; i < rulep->week; ++i) {
            // Week 5 means the last such weekday. d counts from 0, so a step that reaches the
            // month's length would leave the month: in a 31-day month starting on a Tuesday,
            // Sundays are at 5, 12, 19 and 26, and 33 is refused.
            if (d + DAYSPERWEEK >= mon_lengths[leapyear][rulep->month - 1])
                break;
            d += DAYSPERWEEK;
        }
        value += d * SECSPERDAY;
        break;
    }
    }
    // rulep->time is local, and an offset west of Greenwich is added to get UTC: 02:00 with offset
    // 18000 is 07:00 UTC.
    return value + rulep->time + offset;
}

/* Reads a standard or daylight name (plain or <quoted>); NULL on a missing '>'. */
const char *getname(const char *name, const char **start, size_t *len)
{
    if (*name == '<') {
        name++;
        *start = name;
        name = getqzname(name, '>');
        if (*name != '>')
            return nullptr;
        *len = size_t(name - *start);
        return name + 1;
    }
    *start = name;
    name = getzname(name);
    *len = size_t(name - *start);
    return name;
}

/* ---- breaking down a time ---- */

int64 floor_div(__int128 a, int64 b, int64 *rem)
{
    __int128 q = a / b;
    __int128 r = a % b;
    if (r < 0) {
        r += b;
        q -= 1;
    }
    *rem = int64(r);
    return int64(q);
}

/* Days since 1970-01-01 of a proleptic Gregorian date (month 1-12). */
int64 days_from_civil(int64 y, int m, int d)
{
    // The year is taken to start in March, which puts the leap day at its end. January and
    // February therefore belong to the year before.
    y -= m <= 2;
    int64 era = (y >= 0 ? y : y - 399) / 400;
    int64 yoe = y - era * 400;
    int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

/* Breaks *timep down with `offset` seconds east, honouring the zone's leap seconds. */
BrokenDownTime *timesub(const EpochSeconds *timep, int64 offset, const ZoneState *sp,
                        BrokenDownTime *tmp)
{
    int64 corr = 0;
    int hit = 0;
    // Searches from the latest leap second down, because corrections are cumulative and the latest
    // one reached holds the whole amount. Without a zone or leap seconds the loop does not run and
    // corr stays 0.
    int i = sp ? sp->leapcnt : 0;
    while (--i >= 0) {
        const LeapSecondInfo *lp = &sp->lsis[i];
        if (*timep >= lp->transition) {
            if (*timep == lp->transition) {
                // An inserted second raises the correction, and its own instant must show as
                // second 60. With a first leap second at 78796800 and correction 1, subtracting 1
                // gives 23:59:59 and hit adds 1 to the seconds. A correction that falls gives no
                // hit.
                hit = ((i == 0 && lp->correction > 0) ||
                       (i > 0 && lp->correction > sp->lsis[i - 1].correction));
                if (hit) {
                    // Inserted seconds directly after one another count up further, so the later
                    // of two shows as 61.
                    while (i > 0 && sp->lsis[i].transition == sp->lsis[i - 1].transition + 1 &&
                           sp->lsis[i].correction == sp->lsis[i - 1].correction + 1) {
                        ++hit;
                        --i;
                    }
                }
            }
            corr = lp->correction;
            break;
        }
    }

    int64 rem;
    int64 days = floor_div(__int128(*timep) - corr + offset, SECSPERDAY, &rem);

    /* Civil date of the day count. */
    int64 z = days + 719468;
    // An era is 400 years or 146097 days, counted from March 1 of year 0. This undoes
    // days_from_civil, so both must keep the same 719468-day shift to 1970.
    int64 era = (z >= 0 ? z : z - 146096) / 146097;
    int64 doe = z - era * 146097;
    int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64 y = yoe + era * 400;
    int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64 mp = (5 * doy + 2) / 153;
    int d = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March: 0 to 9 are March to December, 10 and 11 are January and
    // February of the next calendar year.
    int m = int(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2)
        y++;

    int64 tm_year = y - TM_YEAR_BASE;
    if (tm_year < QX_INT32_MIN || tm_year > QX_INT32_MAX) {
        errno = EOVERFLOW;
        return nullptr;
    }
    tmp->tm_year = int32(tm_year);
    tmp->tm_mon = m - 1;
    tmp->tm_mday = d;
    tmp->tm_yday = int32(days - days_from_civil(y, 1, 1));
    int64 wday = (4 + days) % DAYSPERWEEK; /* 1970-01-01 was a Thursday */
    if (wday < 0)
        wday += DAYSPERWEEK;
    tmp->tm_wday = int32(wday);
    tmp->tm_hour = int32(rem / SECSPERHOUR);
    rem %= SECSPERHOUR;
    tmp->tm_min = int32(rem / SECSPERMIN);
    // hit is added after the split into minutes so that it cannot carry: the result may be 60 or
    // more.
    tmp->tm_sec = int32(rem % SECSPERMIN) + hit;
    // The type is not known here. Callers set tm_zone, and localsub also replaces this flag.
    tmp->tm_isdst = 0;
    tmp->tm_gmtoff = offset;
    return tmp;
}

/*
 * Shift of a time outside the transitions of a zone whose rules repeat every
 * 400 years: sets *cycles (positive) and gives the moved time, or false when
 * the moved time still lies outside.
 */
bool shift_into_range(const ZoneState *sp, EpochSeconds t, EpochSeconds *newt, int64 *cycles)
{
    // Needs at least one transition, and t outside first..last so that distance is positive.
    EpochSeconds first = sp->ats[0];
    EpochSeconds last = sp->ats[sp->timecnt - 1];
    __int128 distance = t < first ? __int128(first) - t : __int128(t) - last;
    // The number of repeats, rounded up: a distance of exactly SECSPERREPEAT gives 1, one second
    // more gives 2. Dividing by 400 and then by the average year is the same as dividing by
    // SECSPERREPEAT.
    __int128 n = (distance - 1) / YEARSPERREPEAT / AVGSECSPERYEAR + 1;
    __int128 moved = t < first ? __int128(t) + n * SECSPERREPEAT : __int128(t) - n * SECSPERREPEAT;
    if (moved < first || moved > last)
        return false;
    *newt = EpochSeconds(moved);
    *cycles = int64(n);
    return true;
}

// Finds the type in force at *timep and breaks the time down with its offset. Times beyond the
// table of a repeating zone are computed at an equivalent time inside it. Returns null when the
// time cannot be moved or the year does not fit.
BrokenDownTime *localsub(const ZoneState *sp, const EpochSeconds *timep, BrokenDownTime *tmp)
{
    const EpochSeconds t = *timep;

    if ((sp->goback && sp->timecnt > 0 && t < sp->ats[0]) ||
        (sp->goahead && sp->timecnt > 0 && t > sp->ats[sp->timecnt - 1])) {
        EpochSeconds newt;
        int64 cycles;
        if (!shift_into_range(sp, t, &newt, &cycles))
            return nullptr;
        // The moved time lies within the transitions, so this call does not recurse again. Whole
        // 400-year repeats keep month, day and weekday, and only the year needs correcting.
        BrokenDownTime *result = localsub(sp, &newt, tmp);
        if (result == nullptr)
            return nullptr;
        int64 years = cycles * YEARSPERREPEAT;
        int64 newy = int64(result->tm_year) + (t < sp->ats[0] ? -years : years);
        if (newy < QX_INT32_MIN || newy > QX_INT32_MAX) {
            errno = EOVERFLOW;
            return nullptr;
        }
        result->tm_year = int32(newy);
        return result;
    }

    int i;
    if (sp->timecnt == 0 || t < sp->ats[0])
        i = first_standard_type(sp);
    else {
        // Finds the first index from 1 up whose time is after t; the transition before it is in
        // force. With times 10, 20, 30 and t = 20, lo ends at 2 and types[1] is used, so a
        // transition applies from its own second on.
        int lo = 1;
        int hi = sp->timecnt;
        while (lo < hi) {
            int mid = (lo + hi) >> 1;
            if (t < sp->ats[mid])
                hi = mid;
            else
                lo = mid + 1;
        }
        i = sp->types[lo - 1];
    }
    const TimeTypeInfo *ttisp = &sp->ttis[i];
    BrokenDownTime *result = timesub(&t, ttisp->utoff, sp, tmp);
    if (result) {
        result->tm_isdst = ttisp->isdst;
        // Points into the zone's own name table, so the text is good only while that state stays
        // loaded and unchanged.
        result->tm_zone = &sp->chars[ttisp->abbrind];
    }
    return result;
}

/* The one record shared by qx_localtime and qx_gmtime. */
BrokenDownTime tm_result;

/* The zone used by UTC conversion, loaded on first use. */
ZoneState gmtmem;
// Set after the built-in zone is in place and before the zone file is opened, so that a nested
// call skips the loading block.
bool gmt_is_set = false;
/* The GMT zone file as read, before it replaces the built-in GMT. */
ZoneState gmtfile;

} // namespace

// Reads a zone file into *sp and returns 0, or -1 on failure. doextend also applies the footer's
// rules. It must be false when called from tzparse: the footer is parsed by tzparse, which loads a
// file itself, and the flag is what ends that recursion.
int tzload(const char *name, char *canonname, ZoneState *sp, bool doextend)
{
    // Cleared first, since the state may be reused; the flags are set again only once the final
    // transitions are known.
    sp->goback = sp->goahead = 0;

    if (name == nullptr)
        name = "localtime";
    if (name[0] == ':')
        ++name;

    int fid = qx_open_tzfile(name, canonname);
    if (fid < 0)
        return -1;

    /* The raw bytes and a scratch state for the footer: too big for the stack. */
    struct LoadWork {
        // A file longer than this is cut at the buffer's size, and the count checks then decide
        // whether the part read is enough.
        unsigned char buf[TZ_MAX_FILE_BYTES];
        ZoneState st;
    };
    std::unique_ptr<LoadWork, decltype(&free)> work(
        static_cast<LoadWork *>(malloc(sizeof(LoadWork))), &free);
    if (!work) {
        close(fid);
        return -1;
    }
    unsigned char *buf = work->buf;
    ssize_t nread_raw = read(fid, buf, sizeof(work->buf));
    int closed = close(fid);
    if (nread_raw <= 0 || closed != 0)
        return -1;
    int nread = int(nread_raw);

    /* A version-1 file has one section; later versions repeat it with 8-byte times. */
    bool has_64bit_section = buf[4] != '\0';
    // The 4-byte section is parsed even when an 8-byte one follows, because its length is known
    // only from its own counts. The second pass then overwrites *sp with the wider data.
    int used = parse_section(buf, nread, 4, sp);
    if (used < 0)
        return -1;
    nread -= used;
    memmove(buf, buf + used, nread);
    if (has_64bit_section) {
        used = parse_section(buf, nread, 8, sp);
        if (used < 0)
            return -1;
        nread -= used;
        memmove(buf, buf + used, nread);
    }

    // What remains is the footer: a newline, the string and a newline. nread > 2 means that the
    // string is not empty. The two types kept free are the standard and daylight types that
    // extend_from_footer adds.
    if (doextend && nread > 2 && buf[0] == '\n' && buf[nread - 1] == '\n' &&
        sp->typecnt + 2 <= TZ_MAX_TYPES) {
        ZoneState *ts = &work->st;
        // Replaces the closing newline, as tzparse needs a terminated string.
        buf[nread - 1] = '\0';
        // A footer without daylight time gives one type and is not applied. Neither is one that
        // fails to parse; the file's own transitions still stand.
        if (tzparse(reinterpret_cast<char *>(&buf[1]), ts, false) == 0 && ts->typecnt == 2 &&
            sp->charcnt + ts->charcnt <= TZ_MAX_CHARS)
            extend_from_footer(sp, ts);
    }

    // The zone can be continued backwards if some later transition repeats the first exactly 400
    // years on, and forwards if an earlier one matches the last. This comes after the footer,
    // whose generated years can supply the match. localsub and qx_next_dst_boundary rely on these
    // flags.
    if (sp->timecnt > 1) {
        for (int i = 1; i < sp->timecnt; ++i) {
            if (typesequiv(sp, sp->types[i], sp->types[0]) &&
                sp->ats[i] - sp->ats[0] == SECSPERREPEAT) {
                sp->goback = 1;
                break;
            }
        }
        for (int i = sp->timecnt - 2; i >= 0; --i) {
            if (typesequiv(sp, sp->types[sp->timecnt - 1], sp->types[i]) &&
                sp->ats[sp->timecnt - 1] - sp->ats[i] == SECSPERREPEAT) {
                sp->goahead = 1;
                break;
            }
        }
    }
    return 0;
}

// Turns a POSIX string such as EST5EDT into a full state; returns 0 or -1. With lastditch the
// whole string becomes the name of a zone at offset 0, nothing is parsed and no file is read.
// Offsets are held west-positive here and negated when stored in utoff: EST5EDT has stdoffset
// 18000 and dstoffset 14400, stored as -18000 and -14400.
int tzparse(const char *name, ZoneState *sp, bool lastditch)
{
    const char *stdname = name;
    const char *dstname = nullptr;
    size_t stdlen;
    size_t dstlen = 0;
    int64 stdoffset = 0;
    int64 dstoffset = 0;
    bool load_ok = false;

    if (lastditch) {
        size_t len = strlen(name);
        stdlen = len;
        // Cutting the name leaves room for its terminator, so the size check at the end cannot
        // fail on this path.
        if (stdlen >= sizeof(sp->chars))
            stdlen = sizeof(sp->chars) - 1;
        /* the whole string is the name: nothing follows it */
        name += len;
        sp->leapcnt = 0;
    } else {
        // stdname and dstname point into the caller's string; the names are copied into sp->chars
        // at the very end, after the load below has overwritten the state.
        name = getname(name, &stdname, &stdlen);
        if (name == nullptr || *name == '\0')
            return -1;
        name = getoffset(name, &stdoffset);
        if (name == nullptr)
            return -1;
        // Loaded into *sp itself before it is known whether the string has rules of its own. If it
        // has, only the leap seconds loaded here survive; if not, the transitions are borrowed
        // below.
        load_ok = tzload(TZDEFRULES, nullptr, sp, false) == 0;
        if (!load_ok)
            sp->leapcnt = 0;
    }
    /* Whatever the rules file said about repeating does not hold for the result. */
    sp->goback = sp->goahead = 0;

    if (*name != '\0') {
        name = getname(name, &dstname, &dstlen);
        if (name == nullptr)
            return -1;
        if (*name != '\0' && *name != ',' && *name != ';') {
            name = getoffset(name, &dstoffset);
            if (name == nullptr)
                return -1;
        } else
            dstoffset = stdoffset - SECSPERHOUR;

        // Borrowing needs a loaded file. Without one the default rules take the place of the
        // missing ones.
        if (*name == '\0' && !load_ok)
            name = TZDEFRULESTRING;
        if (*name == ',' || *name == ';') {
            TransitionRule start;
            TransitionRule end;
            ++name;
            if ((name = getrule(name, &start)) == nullptr)
                return -1;
            if (*name++ != ',')
                return -1;
            if ((name = getrule(name, &end)) == nullptr)
                return -1;
            if (*name != '\0')
                return -1;
            sp->typecnt = 2;
            // In this branch type 0 is daylight and type 1 standard, the reverse of the borrowing
            // branch, and types[] is filled to match. The daylight name follows the standard name
            // and its terminator: for EST and EDT it starts at 4.
            sp->ttis[0] = {-dstoffset, 1, int32(stdlen + 1), 0, 0};
            sp->ttis[1] = {-stdoffset, 0, 0, 0, 0};
            sp->timecnt = 0;
            int64 janfirst = 0;
            for (int year = EPOCH_YEAR; sp->timecnt + 2 <= TZ_MAX_TIMES; ++year) {
                // Each rule is read on the clock in force just before it: standard time before the
                // start, daylight time before the end. With 18000 and 14400, two changes at 02:00
                // fall at 07:00 and 06:00 UTC.
                int64 starttime = transtime(janfirst, year, &start, stdoffset);
                int64 endtime = transtime(janfirst, year, &end, dstoffset);
                int n = sp->timecnt;
                // Daylight time that runs over the new year, as south of the equator, ends before
                // it starts within one calendar year. The pair is swapped to keep ats ascending
                // for the binary searches.
                if (starttime > endtime) {
                    sp->ats[n] = endtime;
                    sp->types[n] = 1;
                    sp->ats[n + 1] = starttime;
                    sp->types[n + 1] = 0;
                } else {
                    sp->ats[n] = starttime;
                    sp->types[n] = 0;
                    sp->ats[n + 1] = endtime;
                    sp->types[n + 1] = 1;
                }
                sp->timecnt += 2;
                // Carries the UTC time of January 1 on to the next year, which transtime takes as
                // its base.
                janfirst += year_lengths[isleap(year)] * SECSPERDAY;
            }
        } else if (*name != '\0')
            return -1;
        else {
            /*
             * Borrow the rules file's transitions, moved from its standard
             * offset to this string's.
             */
            int64 theirstdoffset = 0;
            for (int i = 0; i < sp->timecnt; ++i) {
                int j = sp->types[i];
                if (!sp->ttis[j].isdst) {
                    theirstdoffset = -sp->ttis[j].utoff;
                    break;
                }
            }
            for (int i = 0; i < sp->timecnt; ++i) {
                int j = sp->types[i];
                sp->types[i] = (unsigned char) (sp->ttis[j].isdst ? 1 : 0);
                if (!sp->ttis[j].isut)
                    sp->ats[i] += stdoffset - theirstdoffset;
                if (!sp->ttis[j].isdst)
                    theirstdoffset = -sp->ttis[j].utoff;
            }
            // Replaced only after the loop, which still reads the file's types through the old
            // table.
            sp->typecnt = 2;
            sp->ttis[0] = {-stdoffset, 0, 0, 0, 0};
            sp->ttis[1] = {-dstoffset, 1, int32(stdlen + 1), 0, 0};
        }
    } else {
        dstlen = 0;
        sp->typecnt = 1;
        sp->timecnt = 0;
        sp->ttis[0] = {-stdoffset, 0, 0, 0, 0};
    }

    // Both names are stored with their terminators: EST and EDT take 8 bytes. extend_from_footer
    // copies this many bytes and so needs the terminators counted.
    size_t charcnt = stdlen + 1;
    if (dstname != nullptr)
        charcnt += dstlen + 1;
    if (charcnt > sizeof(sp->chars))
        return -1;
    sp->charcnt = int32(charcnt);
    char *cp = sp->chars;
    memcpy(cp, stdname, stdlen);
    cp += stdlen;
    *cp++ = '\0';
    if (dstname != nullptr) {
        memcpy(cp, dstname, dstlen);
        cp[dstlen] = '\0';
    }
    return 0;
}

// The result is overwritten by the next qx_localtime or qx_gmtime call; a caller that needs it
// longer must copy it.
BrokenDownTime *qx_localtime(const EpochSeconds *timep, const qx_tz *tz)
{
    return localsub(&tz->state, timep, &tm_result);
}

BrokenDownTime *qx_gmtime(const EpochSeconds *timep)
{
    if (!gmt_is_set) {
        /*
         * The built-in GMT comes first: looking for the zone file may raise
         * a report whose log line asks for UTC again, and that nested call
         * must find a usable zone instead of loading the file once more.
         */
        (void) tzparse("GMT", &gmtmem, true);
        gmt_is_set = true;
        // Read into a separate state, since a failing load leaves its target half filled. gmtmem
        // changes only after success.
        if (tzload("GMT", nullptr, &gmtfile, true) == 0)
            gmtmem = gmtfile;
    }
    // The offset is fixed at 0 and no type is looked up; the zone supplies only its leap seconds
    // and its name.
    BrokenDownTime *result = timesub(timep, 0, &gmtmem, &tm_result);
    if (result)
        result->tm_zone = gmtmem.chars;
    return result;
}

// Returns 1 with all outputs set, 0 with only the before_ values set, and -1 when a time cannot be
// moved or the boundary does not fit. The boundary is the next transition strictly after *timep.
// Its two sides are not compared, so offset and daylight flag may be equal on both.
int qx_next_dst_boundary(const EpochSeconds *timep, int64 *before_gmtoff, int *before_isdst,
                         EpochSeconds *boundary, int64 *after_gmtoff, int *after_isdst,
                         const qx_tz *tz)
{
    const ZoneState *sp = &tz->state;
    const EpochSeconds t = *timep;

    if (sp->timecnt == 0) {
        const TimeTypeInfo *ttisp = &sp->ttis[first_standard_type(sp)];
        *before_gmtoff = ttisp->utoff;
        *before_isdst = ttisp->isdst;
        return 0;
    }
    if ((sp->goback && t < sp->ats[0]) || (sp->goahead && t > sp->ats[sp->timecnt - 1])) {
        EpochSeconds newt;
        int64 cycles;
        if (!shift_into_range(sp, t, &newt, &cycles))
            return -1;
        // The search runs on an equivalent time inside the table, so its boundary has to be moved
        // back by the same repeats, in the direction t came from.
        int result = qx_next_dst_boundary(&newt, before_gmtoff, before_isdst, boundary,
                                          after_gmtoff, after_isdst, tz);
        if (result == 1) {
            __int128 shift = __int128(cycles) * SECSPERREPEAT;
            __int128 moved = t < sp->ats[0] ? __int128(*boundary) - shift : __int128(*boundary) + shift;
            if (moved < QX_INT64_MIN || moved > QX_INT64_MAX)
                return -1;
            *boundary = EpochSeconds(moved);
        }
        return result;
    }

    if (t >= sp->ats[sp->timecnt - 1]) {
        const TimeTypeInfo *ttisp = &sp->ttis[sp->types[sp->timecnt - 1]];
        *before_gmtoff = ttisp->utoff;
        *before_isdst = ttisp->isdst;
        return 0;
    }
    if (t < sp->ats[0]) {
        // Before the first transition no type is recorded, so the same choice is made as in
        // localsub; the two must agree.
        const TimeTypeInfo *ttisp = &sp->ttis[first_standard_type(sp)];
        *before_gmtoff = ttisp->utoff;
        *before_isdst = ttisp->isdst;
        *boundary = sp->ats[0];
        ttisp = &sp->ttis[sp->types[0]];
        *after_gmtoff = ttisp->utoff;
        *after_isdst = ttisp->isdst;
        return 1;
    }
    /* The first transition after t: index 1 .. timecnt - 1. */
    int lo = 1;
    // t is before the last transition here, so timecnt - 1 is already a valid answer and the
    // search can stop there, whereas localsub needs timecnt as its upper end.
    int hi = sp->timecnt - 1;
    while (lo < hi) {
        int mid = (lo + hi) >> 1;
        if (t < sp->ats[mid])
            hi = mid;
        else
            lo = mid + 1;
    }
    const TimeTypeInfo *ttisp = &sp->ttis[sp->types[lo - 1]];
    *before_gmtoff = ttisp->utoff;
    *before_isdst = ttisp->isdst;
    *boundary = sp->ats[lo];
    ttisp = &sp->ttis[sp->types[lo]];
    *after_gmtoff = ttisp->utoff;
    *after_isdst = ttisp->isdst;
    return 1;
}

bool qx_get_timezone_offset(const qx_tz *tz, int64 *gmtoff)
{
    const ZoneState *sp = &tz->state;
    // Looks at the types and not at the transitions, so a type that no transition uses still
    // counts as a difference. On false *gmtoff is left alone.
    for (int i = 1; i < sp->typecnt; i++)
        if (sp->ttis[i].utoff != sp->ttis[0].utoff)
            return false;
    *gmtoff = sp->ttis[0].utoff;
    return true;
}

const char *qx_get_timezone_name(const qx_tz *tz)
{
    return tz ? tz->name : nullptr;
}

bool qx_tz_acceptable(const qx_tz *tz)
{
    /* 2000-01-01 00:00:00 UTC: a zone counting leap seconds shows seconds there. */
    EpochSeconds t = 946684800;
    // Overwrites the shared record, so a result of an earlier qx_localtime call is lost. A zone
    // with 22 leap seconds by then shows 23:59:38 at offset 0, and 38 is refused. An offset that
    // is not a whole number of minutes fails the same test.
    BrokenDownTime *tt = qx_localtime(&t, tz);
    return tt != nullptr && tt->tm_sec == 0;
}
