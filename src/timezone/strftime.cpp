/*
 * Time formatting with a built-in "C" locale: the output never depends on
 * the process locale, so every backend writes the same text.
 */
#include "c.h"

#include "qxtime.h"

#include <cinttypes>

namespace {

// Expands a format string into text for a broken-down time, within a caller's buffer. qx_strftime
// passes the buffer bounds to fmt, which copies plain characters itself and sends the rest through
// add, with conv for numbers and yconv for years. Each helper takes the current write position and
// returns the next one, so the position is the only state carried along. Composite conversions
// call fmt again with a longer format. A position equal to the limit means the buffer is full;
// later pieces then write nothing, and qx_strftime reports the overflow.
struct TimeLocale {
    const char *mon[12];
    const char *month[12];
    const char *wday[7];
    const char *weekday[7];
    // This and the other format members are run through fmt again, so none may contain, even
    // indirectly, the conversion that expands it; otherwise the recursion would not end.
    const char *X_fmt;
    const char *x_fmt;
    const char *c_fmt;
    const char *am;
    const char *pm;
    const char *date_fmt;
};

// The order matters: tm_mon indexes the month arrays from January as 0, and tm_wday indexes the
// day arrays from Sunday as 0.
constexpr TimeLocale C_time_locale = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    "%H:%M:%S",
    "%m/%d/%y",
    "%a %b %e %T %Y",
    "AM",
    "PM",
    "%a %b %e %H:%M:%S %Z %Y",
};
const TimeLocale *const Locale = &C_time_locale;

constexpr int TM_YEAR_BASE = 1900;
constexpr int DAYSPERWEEK = 7;

/* Copies str, stopping silently at the end of the buffer. */
char *add(const char *str, char *pt, const char *ptlim)
{
    // The terminator is copied but not counted, so the returned position lies on it and the next
    // piece overwrites it. When the limit is reached first, no terminator is written.
    while (pt < ptlim && (*pt = *str++) != '\0')
        ++pt;
    return pt;
}

// The format must expect a 64-bit integer, since n is passed as int64 whatever the caller had;
// hence the PRId64 in every format.
char *conv(int64 n, const char *format, char *pt, const char *ptlim)
{
    char buf[32];
    snprintf(buf, sizeof(buf), format, n);
    return add(buf, pt, ptlim);
}

/*
 * Prints parts of the year a + b without overflow: the century part
 * (convert_top) and the absolute two-digit remainder (convert_yy).
 */
char *yconv(int a, int b, bool convert_top, bool convert_yy, char *pt, const char *ptlim)
{
    constexpr int DIVISOR = 100;
    // Century and remainder are added separately, so a + b is never formed. For a = 125 and b =
    // 1900, lead is 20 and trail is 25.
    int lead = a / DIVISOR + b / DIVISOR;
    int trail = a % DIVISOR + b % DIVISOR;
    lead += trail / DIVISOR;
    trail %= DIVISOR;
    /* the remainder takes the sign of the century */
    if (trail < 0 && lead > 0) {
        // Borrows a century when the signs differ: a = -1 with b = 1900 gives lead 19 and trail
        // -1, which become 18 and 99, the year 1899.
        trail += DIVISOR;
        --lead;
    } else if (lead < 0 && trail > 0) {
        trail -= DIVISOR;
        ++lead;
    }
    if (convert_top) {
        // An integer zero has no sign, so a negative year within the first century needs its minus
        // written here. Year -1 comes out as "-0" followed by "01".
        if (lead == 0 && trail < 0)
            pt = add("-0", pt, ptlim);
        else
            pt = conv(lead, "%02" PRId64, pt, ptlim);
    }
    if (convert_yy)
        pt = conv(trail < 0 ? -trail : trail, "%02" PRId64, pt, ptlim);
    return pt;
}

/* Whether the year a + b is a leap year (reduced modulo 400 first). */
bool isleap_sum(int a, int b)
{
    // Leap years repeat every 400 years, so the reduced sum gives the same answer and stays small.
    // For 100 + 1900 it is 100 + 300 = 400, a leap year.
    int y = a % 400 + b % 400;
    return (y % 4) == 0 && ((y % 100) != 0 || (y % 400) == 0);
}

/*
 * yday (in the numbering of the year of yday) of the Monday that starts
 * ISO week 1 of that year, given the weekday of day yday.
 */
int iso_week1_monday(int yday, int wday)
{
    // The second modulo is needed because % keeps the sign of a negative difference. Day 366 on a
    // Friday gives 5 - 366 = -361, remainder -4, so January 1 is weekday 3.
    int jan1_wday = ((wday - yday) % DAYSPERWEEK + DAYSPERWEEK) % DAYSPERWEEK;
    // The result ranges from -3 to 3. With January 1 on a Friday the value here is 4, so week 1
    // starts on day 3, January 4; on a Thursday it starts on day -3, in December.
    int jan1_isodow = (jan1_wday + 6) % DAYSPERWEEK; /* Monday 0 .. Sunday 6 */
    /* week 1 holds the first Thursday */
    return jan1_isodow <= 3 ? -jan1_isodow : DAYSPERWEEK - jan1_isodow;
}

/* ISO 8601 week number and the week-numbering year, as a base to add to tm_year + 1900. */
void iso_week(const BrokenDownTime *t, int *week, int *base)
{
    int year = t->tm_year;
    int b = TM_YEAR_BASE;
    int yday = t->tm_yday;
    const int wday = t->tm_wday;
    for (;;) {
        int len = isleap_sum(year, b) ? 366 : 365;
        int bot = iso_week1_monday(yday, wday);
        // The same day is renumbered relative to next January 1, and the Monday found is shifted
        // back to this year's numbering. Tuesday, December 31, 2024 is day 365 and next_bot is
        // 364, so it falls in week 1 of 2025.
        int next_bot = iso_week1_monday(yday - len, wday) + len;
        if (yday >= next_bot) {
            *week = 1;
            *base = b + 1;
            return;
        }
        if (yday >= bot) {
            *week = 1 + (yday - bot) / DAYSPERWEEK;
            *base = b;
            return;
        }
        /* before week 1: the day belongs to the previous year */
        --b;
        // Uses the length of the year just stepped back to, so b must be decremented first.
        // Friday, January 1, 2021 becomes day 366 of 2020, where bot is -2 and the week is 1 + 368
        // / 7 = 53.
        yday += isleap_sum(year, b) ? 366 : 365;
    }
}

char *fmt(const char *format, const BrokenDownTime *t, char *pt, const char *ptlim)
{
    for (; *format; ++format) {
        if (*format != '%') {
            if (pt == ptlim)
                break;
            *pt++ = *format;
            continue;
        }
        const char *conversion = format + 1;
        // The E and O modifiers are skipped and have no effect on the output.
        while (*conversion == 'E' || *conversion == 'O')
            ++conversion;
        switch (*conversion) {
        // Must return here: format would otherwise be set to the terminator and then advanced past
        // the end of the string.
        case '\0':
            /* a lone '%' at the end is written as it is */
            pt = add("%", pt, ptlim);
            return pt;
        case 'A':
            pt = add((t->tm_wday < 0 || t->tm_wday >= DAYSPERWEEK) ? "?"
                                                                   : Locale->weekday[t->tm_wday],
                     pt, ptlim);
            break;
        case 'a':
            pt = add((t->tm_wday < 0 || t->tm_wday >= DAYSPERWEEK) ? "?"
                                                                   : Locale->wday[t->tm_wday],
                     pt, ptlim);
            break;
        case 'B':
            pt = add((t->tm_mon < 0 || t->tm_mon >= 12) ? "?" : Locale->month[t->tm_mon], pt,
                     ptlim);
            break;
        case 'b':
        case 'h':
            pt = add((t->tm_mon < 0 || t->tm_mon >= 12) ? "?" : Locale->mon[t->tm_mon], pt,
                     ptlim);
            break;
        case 'C':
            pt = yconv(t->tm_year, TM_YEAR_BASE, true, false, pt, ptlim);
            break;
        case 'c':
            pt = fmt(Locale->c_fmt, t, pt, ptlim);
            break;
        case 'D':
            pt = fmt("%m/%d/%y", t, pt, ptlim);
            break;
        case 'd':
            pt = conv(t->tm_mday, "%02" PRId64, pt, ptlim);
            break;
        case 'e':
            pt = conv(t->tm_mday, "%2" PRId64, pt, ptlim);
            break;
        case 'F':
            pt = fmt("%Y-%m-%d", t, pt, ptlim);
            break;
        case 'G':
        case 'g':
        // The three share iso_week because the week-numbering year can differ from the calendar
        // year near January 1. Its base replaces TM_YEAR_BASE in the sum with tm_year.
        case 'V': {
            int week;
            int base;
            iso_week(t, &week, &base);
            if (*conversion == 'V')
                pt = conv(week, "%02" PRId64, pt, ptlim);
            else
                pt = yconv(t->tm_year, base, *conversion == 'G', true, pt, ptlim);
            break;
        }
        case 'H':
            pt = conv(t->tm_hour, "%02" PRId64, pt, ptlim);
            break;
        case 'I':
            // Hours 0 and 12 both print as 12, and 13 prints as 01.
            pt = conv((t->tm_hour % 12) ? (t->tm_hour % 12) : 12, "%02" PRId64, pt, ptlim);
            break;
        case 'j':
            pt = conv(t->tm_yday + 1, "%03" PRId64, pt, ptlim);
            break;
        case 'k':
            pt = conv(t->tm_hour, "%2" PRId64, pt, ptlim);
            break;
        case 'l':
            pt = conv((t->tm_hour % 12) ? (t->tm_hour % 12) : 12, "%2" PRId64, pt, ptlim);
            break;
        case 'M':
            pt = conv(t->tm_min, "%02" PRId64, pt, ptlim);
            break;
        case 'm':
            pt = conv(t->tm_mon + 1, "%02" PRId64, pt, ptlim);
            break;
        case 'n':
            pt = add("\n", pt, ptlim);
            break;
        case 'p':
            pt = add(t->tm_hour < 12 ? Locale->am : Locale->pm, pt, ptlim);
            break;
        case 'R':
            pt = fmt("%H:%M", t, pt, ptlim);
            break;
        case 'r':
            pt = fmt("%I:%M:%S %p", t, pt, ptlim);
            break;
        case 'S':
            pt = conv(t->tm_sec, "%02" PRId64, pt, ptlim);
            break;
        case 'T':
            pt = fmt("%H:%M:%S", t, pt, ptlim);
            break;
        case 't':
            pt = add("\t", pt, ptlim);
            break;
        case 'U':
            // Weeks start on Sunday, and days before the first Sunday are week 0. January 1 on a
            // Wednesday gives (0 + 7 - 3) / 7 = 0, on a Sunday 7 / 7 = 1.
            pt = conv((t->tm_yday + DAYSPERWEEK - t->tm_wday) / DAYSPERWEEK, "%02" PRId64, pt,
                      ptlim);
            break;
        case 'u':
            pt = conv(t->tm_wday == 0 ? DAYSPERWEEK : t->tm_wday, "%" PRId64, pt, ptlim);
            break;
        case 'v':
            pt = fmt("%e-%b-%Y", t, pt, ptlim);
            break;
        case 'W':
            // As for U, but with Monday as day 0 and Sunday as day 6, so weeks start on Monday.
            pt = conv((t->tm_yday + DAYSPERWEEK -
                       (t->tm_wday ? (t->tm_wday - 1) : (DAYSPERWEEK - 1))) /
                          DAYSPERWEEK,
                      "%02" PRId64, pt, ptlim);
            break;
        case 'w':
            pt = conv(t->tm_wday, "%" PRId64, pt, ptlim);
            break;
        case 'X':
            pt = fmt(Locale->X_fmt, t, pt, ptlim);
            break;
        case 'x':
            pt = fmt(Locale->x_fmt, t, pt, ptlim);
            break;
        case 'Y':
            pt = yconv(t->tm_year, TM_YEAR_BASE, true, true, pt, ptlim);
            break;
        case 'y':
            pt = yconv(t->tm_year, TM_YEAR_BASE, false, true, pt, ptlim);
            break;
        case 'Z':
            if (t->tm_zone != nullptr)
                pt = add(t->tm_zone, pt, ptlim);
            break;
        case 'z': {
            // A negative tm_isdst means the offset is not known, so nothing is written, not even a
            // sign.
            if (t->tm_isdst < 0)
                break;
            int64 diff = t->tm_gmtoff;
            const char *sign = "+";
            if (diff < 0) {
                sign = "-";
                diff = -diff;
            }
            pt = add(sign, pt, ptlim);
            diff /= 60; /* seconds are dropped */
            // Packs hours and minutes into one decimal number. An offset of -19800 seconds becomes
            // 330 minutes, then 5 * 100 + 30 = 530, printed as "-0530".
            diff = (diff / 60) * 100 + (diff % 60);
            pt = conv(diff, "%04" PRId64, pt, ptlim);
            break;
        }
        case '+':
            pt = fmt(Locale->date_fmt, t, pt, ptlim);
            break;
        default: {
            /* any other character, '%' included, stands for itself */
            char one[2] = {*conversion, '\0'};
            pt = add(one, pt, ptlim);
            break;
        }
        }
        // Moves to the conversion character, past any modifiers; the loop's increment then steps
        // over it.
        format = conversion;
    }
    return pt;
}

} // namespace

// Returns the length without the terminator; a null format means "%c". The text must be shorter
// than maxsize to leave room for the terminator.
size_t qx_strftime(char *s, size_t maxsize, const char *format, const BrokenDownTime *t)
{
    if (format == nullptr)
        format = "%c";
    char *p = fmt(format, t, s, s + maxsize);
    // On overflow the result is 0 and the buffer is left unterminated, so its contents must not be
    // used as a string. A maxsize of 0 also ends here, with nothing written. Empty output returns
    // 0 too, but terminated.
    if (p == s + maxsize)
        return 0;
    *p = '\0';
    return size_t(p - s);
}
