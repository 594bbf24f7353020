// Time formatting with the built-in "C" locale.
#include "qxtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Broken-down UTC time of a calendar date (year in full).
BrokenDownTime at(int year, int mon, int mday, int hour = 0, int min = 0, int sec = 0)
{
    // Years are counted from 1 March, which puts a leap day at the very end; January and February
    // belong to the year before.
    int y = year - (mon <= 2);
    // Subtracting 399 first makes the division round down for negative years: -1 falls in era -1,
    // not 0.
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    // Day of the March-based year. The fraction yields the month lengths: March starts at 0, April
    // at 155 / 5 = 31, May at 308 / 5 = 61.
    long doy = (153 * (mon + (mon > 2 ? -3 : 9)) + 2) / 5 + mday - 1;
    // An era of 400 years has 146097 days, and 719468 days separate 1 March of year 0 from 1
    // January 1970. For 2021-01-01 the result is 738096 - 719468 = 18628.
    long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    EpochSeconds t = EpochSeconds(days) * 86400 + hour * 3600 + min * 60 + sec;
    BrokenDownTime *tm = qx_gmtime(&t);
    EXPECT_NE(tm, nullptr);
    // Returned by value, so the case tables can hold several times at once.
    return *tm;
}

// Built from the returned length, so a result that did not fit, reported as 0, shows up as an
// empty string.
std::string format(const char *fmt, const BrokenDownTime &tm)
{
    char buf[256];
    size_t n = qx_strftime(buf, sizeof(buf), fmt, &tm);
    return std::string(buf, n);
}

} // namespace

TEST(StrftimeTest, Conversions)
{
    // A Friday, so ISO 8601 counts it in the last week of the year before: 2020-W53.
    BrokenDownTime newyear = at(2021, 1, 1);
    BrokenDownTime afternoon = at(2021, 3, 7, 13, 5, 9); // a Sunday
    // For the Sunday, day 65 counted from 0, %U counts weeks from Sunday: (65 + 7 - 0) / 7 = 10.
    // %W counts from Monday: (65 + 7 - 6) / 7 = 9. An unknown conversion yields its own letter,
    // and a null format acts as "%c".
    struct Case {
        const char *fmt;
        BrokenDownTime tm;
        const char *expect;
    } cases[] = {
        {"%G-W%V", newyear, "2020-W53"},
        {"%G-W%V", at(2018, 12, 31), "2019-W01"},
        {"%G-W%V", at(2021, 1, 4), "2021-W01"},
        {"%G-W%V", at(2010, 1, 3), "2009-W53"},
        {"%G-W%V", at(2008, 12, 29), "2009-W01"},
        {"%G-W%V", at(2004, 12, 31), "2004-W53"},
        // a common year whose successor starts on a Thursday: its last Monday opens week 1
        {"%G-W%V", at(2014, 12, 28), "2014-W52"},
        {"%G-W%V", at(2014, 12, 29), "2015-W01"},
        // the leap-year rule: 2100 is a common century year, 1896 a leap year, 1890 common
        {"%G-W%V", at(2101, 1, 1), "2100-W52"},
        {"%G-W%V", at(1896, 12, 28), "1896-W53"},
        {"%G-W%V", at(1890, 12, 29), "1891-W01"},
        {"%g", newyear, "20"},
        {"%c", newyear, "Fri Jan  1 00:00:00 2021"},
        {nullptr, newyear, "Fri Jan  1 00:00:00 2021"},
        {"%+", newyear, "Fri Jan  1 00:00:00 GMT 2021"},
        {"%D|%F|%R|%T|%X|%x", afternoon, "03/07/21|2021-03-07|13:05|13:05:09|13:05:09|03/07/21"},
        {"%r", afternoon, "01:05:09 PM"},
        {"%v", afternoon, " 7-Mar-2021"},
        {"%A %a %B %b %h", afternoon, "Sunday Sun March Mar Mar"},
        {"%d %e %j %k %l %H %I %M %S %m", afternoon, "07  7 066 13  1 13 01 05 09 03"},
        {"%u %w %U %W", afternoon, "7 0 10 09"},
        {"%u %w %U %W", newyear, "5 5 00 00"},
        {"%n%t", newyear, "\n\t"},
        {"%I %p", at(2021, 1, 1, 0), "12 AM"},
        {"%I %p", at(2021, 1, 1, 12), "12 PM"},
        {"%I %p", at(2021, 1, 1, 23), "11 PM"},
        {"%C%y", at(1999, 5, 5), "1999"},
        {"%Ey %OH %EC", newyear, "21 00 20"},
        {"%Q", newyear, "Q"},
        {"%s", newyear, "s"},
        {"100%%", newyear, "100%"},
        {"ends in %", newyear, "ends in %"},
        {"%Z", newyear, "GMT"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format(c.fmt, c.tm), c.expect) << (c.fmt ? c.fmt : "(null)");
}

TEST(StrftimeTest, YearsOfAnySize)
{
    // tm_year counts from 1900, and the sign takes one of the four places: -1905 is year -5,
    // printed "-005". The extremes need a sum wider than 32 bits: 2147483647 + 1900 = 2147485547.
    struct Case {
        int tm_year;
        const char *fmt;
        const char *expect;
    } cases[] = {
        {-1895, "%Y", "0005"},   {-1905, "%Y", "-005"},  {-1905, "%y", "05"},
        {-1899, "%Y", "0001"},   {-1900, "%Y", "0000"},  {-1901, "%Y", "-001"},
        {-2000, "%Y", "-100"},   {-2001, "%C|%y", "-1|01"}, {10445, "%Y", "12345"},
        {99, "%C|%y", "19|99"},  {100, "%C|%y", "20|00"},
        {INT32_MAX, "%Y", "2147485547"}, {INT32_MIN, "%Y", "-2147481748"},
    };
    for (const Case &c : cases) {
        BrokenDownTime tm{};
        tm.tm_year = c.tm_year;
        tm.tm_mday = 1;
        EXPECT_EQ(format(c.fmt, tm), c.expect) << c.tm_year << " " << c.fmt;
    }
}

TEST(StrftimeTest, ZoneOffsetAndOutOfRangeFields)
{
    BrokenDownTime tm = at(2021, 1, 1);
    // Leftover seconds are dropped toward zero, so -12645 prints like -12600. A negative isdst
    // means the offset is unknown and prints nothing.
    struct Case {
        int64 gmtoff;
        int isdst;
        const char *expect;
    } cases[] = {
        {-12600, 0, "-0330"}, {-12645, 0, "-0330"}, {19800, 1, "+0530"},
        {0, 0, "+0000"},      {50400, 0, "+1400"},  {-12600, -1, ""},
    };
    for (const Case &c : cases) {
        tm.tm_gmtoff = c.gmtoff;
        tm.tm_isdst = c.isdst;
        EXPECT_EQ(format("%z", tm), c.expect) << c.gmtoff;
    }
    tm.tm_zone = nullptr;
    EXPECT_EQ(format("[%Z]", tm), "[]");
    // One past the last weekday and one before the first month: the name lookup must give "?"
    // instead of indexing outside its table.
    tm.tm_wday = 7;
    tm.tm_mon = -1;
    EXPECT_EQ(format("%a %A %b %B", tm), "? ? ? ?");
}

TEST(StrftimeTest, TextFillingTheBufferGivesZero)
{
    BrokenDownTime tm = at(2021, 1, 1);
    char buf[16];
    // The filler shows which bytes a call has touched.
    memset(buf, 'x', sizeof(buf));
    // "2021-01-01" is 10 bytes: a 10-byte buffer has no room for the NUL
    EXPECT_EQ(qx_strftime(buf, 10, "%F", &tm), 0u);
    // A return of 0 does not mean an untouched buffer: the text is there, but without a
    // terminator.
    EXPECT_EQ(std::string(buf, 10), "2021-01-01");
    EXPECT_EQ(buf[10], 'x');
    EXPECT_EQ(qx_strftime(buf, 11, "%F", &tm), 10u);
    EXPECT_STREQ(buf, "2021-01-01");
    EXPECT_EQ(qx_strftime(buf, 4, "%F", &tm), 0u);
    EXPECT_EQ(std::string(buf, 4), "2021");
    EXPECT_EQ(qx_strftime(buf, 0, "%F", &tm), 0u);
    // Zero is also the correct length of an empty text; here the terminator is written, unlike in
    // the overflow cases.
    EXPECT_EQ(qx_strftime(buf, 1, "", &tm), 0u);
    EXPECT_EQ(buf[0], '\0');
}
