// Zones by name, local time and daylight-saving boundaries on the machine's
// zone files, and POSIX TZ strings.
#include "tz_fixture.h"

#include "test_support.h"
#include "utils/log_params.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tztest;

namespace {

// Epoch seconds of a UTC calendar time (proleptic Gregorian).
int64_t utc(int64_t y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // gives era -1, not 0.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Days since March 1. For December 1 this is (153 * 9 + 2) / 5 = 275, the total length of
    // March to November.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 is the day number of 1970-01-01
    // counted from March 1 of year 0. For that date the sum is 4 * 146097 + 135080 - 719468 = 0.
    int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + hh * 3600 + mm * 60 + ss;
}

int weekday_of(int64_t t)
{
    // Rounds down before the epoch too: t = -1 gives day -1, where plain division would give day
    // 0.
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    // Day 0 was a Thursday, number 4 when Sunday is 0. Day -1 gives 3, Wednesday. Adding 7 and
    // reducing again keeps the result in 0 to 6 for negative days.
    return int(((days + 4) % 7 + 7) % 7);
}

// Gathers the result and the five output values of qx_next_dst_boundary, so that a test can
// compare them by name.
struct Boundary {
    int result;
    int64 before_off;
    int before_dst;
    EpochSeconds when;
    int64 after_off;
    int after_dst;
};

Boundary next_boundary(EpochSeconds t, const qx_tz *tz)
{
    // Zeroed first, so an output that the call leaves alone reads as 0 and not as stack garbage.
    Boundary b{};
    b.result = qx_next_dst_boundary(&t, &b.before_off, &b.before_dst, &b.when, &b.after_off,
                                    &b.after_dst, tz);
    return b;
}

// Reports a null zone but still returns it, since gtest's ASSERT macros work only in functions
// returning void. A caller that reads through the pointer must check it itself.
const qx_tz *must_tzset(const char *name)
{
    const qx_tz *tz = qx_tzset(name);
    EXPECT_NE(tz, nullptr) << name;
    return tz;
}

} // namespace

TEST(TzsetTest, FindsZoneFileInAnyCaseAndNamesItAsOnDisk)
{
    for (const char *spelling : {"america/new_york", "AMERICA/NEW_YORK", "America/New_York",
                                 "aMeRiCa/nEw_yOrK"}) {
        const qx_tz *tz = qx_tzset(spelling);
        ASSERT_NE(tz, nullptr) << spelling;
        EXPECT_STREQ(qx_get_timezone_name(tz), "America/New_York") << spelling;
    }
    // one cache entry per upper-cased name
    EXPECT_EQ(qx_tzset("america/new_york"), qx_tzset("AMERICA/NEW_YORK"));
    // a leading colon names a file and nothing else
    const qx_tz *colon = qx_tzset(":europe/paris");
    ASSERT_NE(colon, nullptr);
    EXPECT_STREQ(qx_get_timezone_name(colon), "Europe/Paris");
    // Without the colon the same string is accepted as a POSIX rule string, as later tests show.
    EXPECT_EQ(qx_tzset(":XST5XDT"), nullptr);
}

TEST(TzsetTest, RefusesLongAndUnknownNames)
{
    std::string name256(256, 'A');
    EXPECT_EQ(qx_tzset(name256.c_str()), nullptr);
    // Two kinds of name are mixed here: paths that are unknown or badly formed, and POSIX strings
    // with one fault each, such as no offset, an unclosed '<', a start rule without an end rule,
    // month 13, trailing text, minute 60, day J0 (J days start at 1) or week 6.
    for (const char *bad : {"No/Such_Zone", "America/", "America//New_York", "../timezone/UTC",
                            "America/../UTC", "", "XST", "<XST5", "XST5XDT,M3.2.0",
                            "XST5XDT,M13.1.0,M11.1.0", "XST5XDT,M3.2.0,M11.1.0x", "XST200",
                            "XST5:60", "XST5XDT,J0,J300", "XST5XDT,M3.6.0,M11.1.0"})
        EXPECT_EQ(qx_tzset(bad), nullptr) << bad;
}

TEST(TzsetTest, ZonesCountingLeapSecondsAreNotAcceptable)
{
    const qx_tz *right = must_tzset("right/UTC");
    ASSERT_NE(right, nullptr);
    // Such a zone loads and converts times; it is this separate check that turns it down.
    EXPECT_FALSE(qx_tz_acceptable(right));
    for (const char *ok : {"UTC", "America/New_York", "GMT", "XST5XDT"})
        EXPECT_TRUE(qx_tz_acceptable(must_tzset(ok))) << ok;

    // the leap second at the end of 2016 shows as second 60
    EpochSeconds leap = utc(2017, 1, 1) + 26;
    // The "right" zones count leap seconds as real ones. 26 had been added before the one at the
    // end of 2016, so that one lies 26 seconds after the plain count for 2017-01-01.
    BrokenDownTime *tm = qx_localtime(&leap, right);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_year + 1900, 2016);
    EXPECT_EQ(tm->tm_hour, 23);
    EXPECT_EQ(tm->tm_min, 59);
    EXPECT_EQ(tm->tm_sec, 60);
}

TEST(TzsetTest, InitializeSetsSessionAndLogZonesToGmt)
{
    qx_timezone_initialize();
    ASSERT_NE(session_timezone, nullptr);
    // Both settings share one zone object; the pointers are compared, not the names.
    EXPECT_EQ(session_timezone, log_timezone);
    EXPECT_STREQ(qx_get_timezone_name(session_timezone), "GMT");
    // Starts at a wrong value, so the 0 checked below must have been written by the call.
    int64 off = -1;
    EXPECT_TRUE(qx_get_timezone_offset(session_timezone, &off));
    EXPECT_EQ(off, 0);
}

TEST(LocalTimeTest, NewYorkAroundThe2012Transitions)
{
    const qx_tz *ny = must_tzset("America/New_York");
    // Months are zero-based as in tm_mon, so 2 is March, while year is the full calendar year. In
    // 1880 local mean time was 4:56:02 behind UTC (-17762 s), which turns 12:00:00 into 7:03:58.
    struct Case {
        int64_t t;
        int year, mon, mday, hour, min, sec, isdst;
        int64 gmtoff;
        const char *abbrev;
    } cases[] = {
        {utc(2012, 3, 11, 6, 59, 59), 2012, 2, 11, 1, 59, 59, 0, -18000, "EST"},
        {utc(2012, 3, 11, 7, 0, 0), 2012, 2, 11, 3, 0, 0, 1, -14400, "EDT"},
        {utc(2012, 7, 4, 16, 0, 0), 2012, 6, 4, 12, 0, 0, 1, -14400, "EDT"},
        {utc(2012, 11, 4, 5, 59, 59), 2012, 10, 4, 1, 59, 59, 1, -14400, "EDT"},
        {utc(2012, 11, 4, 6, 0, 0), 2012, 10, 4, 1, 0, 0, 0, -18000, "EST"},
        {utc(1880, 1, 1, 12), 1880, 0, 1, 7, 3, 58, 0, -17762, "LMT"},
        // beyond the file's own transitions: the footer rules
        {utc(2100, 7, 1, 12), 2100, 6, 1, 8, 0, 0, 1, -14400, "EDT"},
        // beyond every transition: the rules repeat every 400 years
        {utc(3569, 7, 4, 16), 3569, 6, 4, 12, 0, 0, 1, -14400, "EDT"},
        {utc(3569, 1, 4, 16), 3569, 0, 4, 11, 0, 0, 0, -18000, "EST"},
    };
    for (const Case &c : cases) {
        EpochSeconds t = c.t;
        BrokenDownTime *tm = qx_localtime(&t, ny);
        ASSERT_NE(tm, nullptr) << c.t;
        EXPECT_EQ(tm->tm_year + 1900, c.year) << c.t;
        EXPECT_EQ(tm->tm_mon, c.mon) << c.t;
        EXPECT_EQ(tm->tm_mday, c.mday) << c.t;
        EXPECT_EQ(tm->tm_hour, c.hour) << c.t;
        EXPECT_EQ(tm->tm_min, c.min) << c.t;
        EXPECT_EQ(tm->tm_sec, c.sec) << c.t;
        EXPECT_EQ(tm->tm_isdst, c.isdst) << c.t;
        EXPECT_EQ(tm->tm_gmtoff, c.gmtoff) << c.t;
        EXPECT_STREQ(tm->tm_zone, c.abbrev) << c.t;
        // The weekday belongs to the local date, so the offset is added before the days are
        // counted.
        EXPECT_EQ(tm->tm_wday, weekday_of(c.t + c.gmtoff)) << c.t;
        // Both dates are taken at midnight UTC, so the difference is a whole number of days and
        // daylight saving cannot disturb it.
        EXPECT_EQ(tm->tm_yday, (utc(c.year, c.mon + 1, c.mday) - utc(c.year, 1, 1)) / 86400)
            << c.t;
    }
    // the footer filled the transitions up to the limit, and the end repeats
    EXPECT_EQ(ny->state.timecnt, TZ_MAX_TIMES);
    // The cases for 3569 depend on this flag: they lie past the last stored transition and are
    // answered from a year 400 * n earlier.
    EXPECT_TRUE(ny->state.goahead);
}

TEST(LocalTimeTest, YearsThatDoNotFitGiveNull)
{
    // About 292 billion years, far more than the 32-bit tm_year can hold. Fixed and changing zones
    // are both tried, and so is the negative end.
    EpochSeconds far = INT64_MAX;
    EXPECT_EQ(qx_gmtime(&far), nullptr);
    EXPECT_EQ(qx_localtime(&far, must_tzset("UTC")), nullptr);
    EXPECT_EQ(qx_localtime(&far, must_tzset("America/New_York")), nullptr);
    far = INT64_MIN;
    EXPECT_EQ(qx_localtime(&far, must_tzset("Europe/Paris")), nullptr);
    // the largest year that fits still converts
    EpochSeconds last = utc(int64_t(INT32_MAX) + 1900, 12, 31, 23, 59, 59);
    // tm_year counts from 1900, so the last calendar year that fits is 2147483647 + 1900 =
    // 2147485547. The test adds in 64 bits, as an int would overflow.
    BrokenDownTime *tm = qx_gmtime(&last);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_year, INT32_MAX);
    EXPECT_EQ(tm->tm_yday, 364);
    // One second later the year no longer fits, so the limit is exact to the second.
    ++last;
    EXPECT_EQ(qx_gmtime(&last), nullptr);
}

TEST(LocalTimeTest, GmtimeReportsTheGmtZone)
{
    EpochSeconds t = utc(2021, 1, 1, 13, 14, 15);
    BrokenDownTime *tm = qx_gmtime(&t);
    ASSERT_NE(tm, nullptr);
    // 2021 - 1900 = 121.
    EXPECT_EQ(tm->tm_year, 121);
    EXPECT_EQ(tm->tm_mon, 0);
    EXPECT_EQ(tm->tm_mday, 1);
    EXPECT_EQ(tm->tm_wday, 5);
    EXPECT_EQ(tm->tm_hour, 13);
    EXPECT_EQ(tm->tm_sec, 15);
    EXPECT_EQ(tm->tm_gmtoff, 0);
    EXPECT_EQ(tm->tm_isdst, 0);
    EXPECT_STREQ(tm->tm_zone, "GMT");
    // before the epoch
    t = utc(1969, 12, 31, 23, 59, 59);
    // This is t = -1. Rounding towards zero would put it in 1970; the day has to be rounded down
    // and the seconds counted up from its midnight.
    tm = qx_gmtime(&t);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_year, 69);
    EXPECT_EQ(tm->tm_yday, 364);
    EXPECT_EQ(tm->tm_wday, 3);
    EXPECT_EQ(tm->tm_sec, 59);
}

// The first UTC conversion looks for the GMT zone file. Without a zone
// directory that is logged, and with no log zone yet the log line's time
// stamp is itself UTC: the nested conversion must not search again.
TEST(LocalTimeDeathTest, FirstUtcConversionSurvivesALoggedLookupFailure)
{
    // The body runs in a child process, so its changes to the log settings do not reach other
    // tests. gtest runs suites named *DeathTest first, which helps to keep this the first UTC
    // conversion in the process. The pattern wants the logged line, whose time stamp must already
    // end in GMT, and then the finished conversion: hour 13, not the -1 printed for null.
    EXPECT_EXIT(
        {
            std::string empty = make_temp_dir();
            ShareDirScope scope(empty);
            log_timezone = nullptr;
            log_min_messages = LOG;
            static char prefix[] = "%t ";
            Log_line_prefix = prefix;
            EpochSeconds t = utc(2021, 1, 1, 13, 14, 15);
            BrokenDownTime *tm = qx_gmtime(&t);
            fprintf(stderr, "hour %d zone %s\n", tm ? tm->tm_hour : -1, tm ? tm->tm_zone : "-");
            _exit(0);
        },
        testing::ExitedWithCode(0), "GMT LOG:  could not open directory .*\nhour 13 zone GMT\n");
}

TEST(BoundaryTest, NewYork2012TransitionsAreExact)
{
    const qx_tz *ny = must_tzset("America/New_York");
    const EpochSeconds spring = utc(2012, 3, 11, 7); // 02:00 EST
    const EpochSeconds autumn = utc(2012, 11, 4, 6); // 02:00 EDT
    // The search is strictly after the given time: from one second before spring it finds spring,
    // and from spring itself it finds autumn.
    struct Case {
        EpochSeconds from;
        EpochSeconds expect;
        int64 before;
        int64 after;
    } cases[] = {
        {utc(2012, 1, 1), spring, -18000, -14400},
        {spring - 1, spring, -18000, -14400},
        {spring, autumn, -14400, -18000},
        {autumn - 1, autumn, -14400, -18000},
    };
    for (const Case &c : cases) {
        Boundary b = next_boundary(c.from, ny);
        EXPECT_EQ(b.result, 1) << c.from;
        EXPECT_EQ(b.when, c.expect) << c.from;
        EXPECT_EQ(b.before_off, c.before) << c.from;
        // In this zone -14400 is the daylight offset, so the expected flag follows from the
        // offset.
        EXPECT_EQ(b.before_dst, c.before == -14400) << c.from;
        EXPECT_EQ(b.after_off, c.after) << c.from;
        EXPECT_EQ(b.after_dst, c.after == -14400) << c.from;
    }
    Boundary next = next_boundary(autumn, ny);
    // Starting on the last boundary of 2012 leads into the next year: the second Sunday of March
    // 2013 is the 10th, and 02:00 EST is 07:00 UTC.
    EXPECT_EQ(next.when, utc(2013, 3, 10, 7));

    // far beyond the last transition the boundary is moved back by the cycles
    Boundary far = next_boundary(utc(3569, 1, 1), ny);
    EXPECT_EQ(far.result, 1);
    // 3569 is 1969 plus four cycles of 400 years, and the calendar repeats exactly over each
    // cycle. In 1969 the second Sunday of March was the 9th.
    EXPECT_EQ(far.when, utc(3569, 3, 9, 7)); // the calendar of 1969
}

TEST(BoundaryTest, FixedZonesHaveNoBoundary)
{
    Boundary b = next_boundary(utc(2012, 1, 1), must_tzset("UTC"));
    // 0 means that no boundary follows. The offset and flag in force are still reported.
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.before_off, 0);
    EXPECT_EQ(b.before_dst, 0);

    int64 off = 0;
    // POSIX-style names count westward as positive, so GMT+5 lies five hours behind UTC. The
    // string below has -5:30 and so gives +19800.
    EXPECT_TRUE(qx_get_timezone_offset(must_tzset("Etc/GMT+5"), &off));
    EXPECT_EQ(off, -18000);
    // A zone whose offset changes has no single answer, so the call returns false.
    EXPECT_FALSE(qx_get_timezone_offset(must_tzset("America/New_York"), &off));
    EXPECT_TRUE(qx_get_timezone_offset(must_tzset("<+0530>-5:30"), &off));
    EXPECT_EQ(off, 19800);
}

TEST(PosixStringTest, RulesGiveTheTransitionsOfEachYear)
{
    // start2012 and end2012 are UTC instants, while rule times are local time as it was before the
    // change. With XST5XDT4 a start at 3:00 is 3 + 5 = 08:00 UTC and an end at 1:30 is 1:30 + 4 =
    // 05:30 UTC. For AEST-10AEDT, 02:00 on October 7 becomes 16:00 UTC on the 6th.
    struct Case {
        const char *tzstring;
        EpochSeconds start2012;
        EpochSeconds end2012;
        int64 stdoff;
        int64 dstoff;
    } cases[] = {
        // no rules: borrowed from "posixrules" (here New York's)
        {"XST5XDT", utc(2012, 3, 11, 7), utc(2012, 11, 4, 6), -18000, -14400},
        {"XST5XDT,M3.2.0,M11.1.0", utc(2012, 3, 11, 7), utc(2012, 11, 4, 6), -18000, -14400},
        {"XST5XDT4;M3.2.0/3,M11.1.0/1:30", utc(2012, 3, 11, 8), utc(2012, 11, 4, 5, 30), -18000,
         -14400},
        // offsets and rule times to the second
        {"XST5:00:30XDT4:00:30,M3.2.0/2:00:15,M11.1.0", utc(2012, 3, 11, 7, 0, 45),
         utc(2012, 11, 4, 6, 0, 30), -18030, -14430},
        // J counts no February 29, a plain day number does
        {"XST5XDT,J60,J300", utc(2012, 3, 1, 7), utc(2012, 10, 27, 6), -18000, -14400},
        {"XST5XDT,59,300", utc(2012, 2, 29, 7), utc(2012, 10, 27, 6), -18000, -14400},
        // week 5: the last such weekday
        {"<-03>3<-02>,M3.5.0,M10.5.0", utc(2012, 3, 25, 5), utc(2012, 10, 28, 4), -10800, -7200},
        // a signed rule time: 23:00 of the day before, and midnight
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc(2012, 3, 25, 1), utc(2012, 10, 28, 1), -7200,
         -3600},
        {"<-02>2<-01>,M3.5.0/+22,M10.5.0/-0:30", utc(2012, 3, 26, 0), utc(2012, 10, 28, 0, 30),
         -7200, -3600},
        // southern hemisphere: the end comes first in the year
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2012, 10, 6, 16), utc(2012, 3, 31, 16), 36000,
         39600},
    };
    for (const Case &c : cases) {
        ZoneState st;
        // 0 means success. The last argument is false, so a string that does not parse is refused
        // and not taken whole as a name.
        ASSERT_EQ(tzparse(c.tzstring, &st, false), 0) << c.tzstring;
        ASSERT_EQ(st.typecnt, 2) << c.tzstring;
        // The order of the two types is not fixed, so the standard one is found by its flag. With
        // exactly two types, checked above, 1 - std_type is the other.
        int std_type = st.ttis[0].isdst ? 1 : 0;
        EXPECT_EQ(st.ttis[std_type].utoff, c.stdoff) << c.tzstring;
        EXPECT_EQ(st.ttis[1 - std_type].utoff, c.dstoff) << c.tzstring;
        // each type names its own abbreviation, as the string spells it
        std::string spec = c.tzstring;
        // chars holds the zero-terminated abbreviations one after another, and abbrind is where
        // each begins.
        std::string std_abbrev = st.chars + st.ttis[std_type].abbrind;
        std::string dst_abbrev = st.chars + st.ttis[1 - std_type].abbrind;
        EXPECT_FALSE(std_abbrev.empty()) << c.tzstring;
        // The standard name opens the string, at index 0, or at 1 when it stands in angle
        // brackets.
        EXPECT_EQ(spec.find(std_abbrev), spec[0] == '<' ? 1u : 0u) << c.tzstring << ": " << std_abbrev;
        // the daylight name follows the standard offset (or a '<'), whole
        bool dst_spelled = false;
        // Searching from index 1 keeps spec[pos - 1] valid. Later matches are tried as well,
        // because the first one may lie inside other text. In "XST5XDT" the name XDT is found at
        // 4, right after the digit 5.
        for (size_t pos = spec.find(dst_abbrev, 1); pos != std::string::npos && !dst_spelled;
             pos = spec.find(dst_abbrev, pos + 1)) {
            char before = spec[pos - 1];
            char after = pos + dst_abbrev.size() < spec.size() ? spec[pos + dst_abbrev.size()] : '\0';
            // The casts matter: isdigit and isalpha are undefined for negative char values.
            dst_spelled = (isdigit((unsigned char) before) || before == '<') && !isalpha((unsigned char) after);
        }
        EXPECT_TRUE(dst_spelled) << c.tzstring << ": " << dst_abbrev;
        EXPECT_NE(std_abbrev, dst_abbrev) << c.tzstring;
        bool saw_start = false;
        bool saw_end = false;
        // The table covers many years, so 2012 is searched for. Each time must also lead to the
        // right kind of type, so swapped start and end rules would fail.
        for (int i = 0; i < st.timecnt; i++) {
            if (st.ats[i] == c.start2012 && st.ttis[st.types[i]].isdst)
                saw_start = true;
            if (st.ats[i] == c.end2012 && !st.ttis[st.types[i]].isdst)
                saw_end = true;
        }
        EXPECT_TRUE(saw_start) << c.tzstring;
        EXPECT_TRUE(saw_end) << c.tzstring;
        // Times must rise strictly, also for southern zones, where the end rule falls earlier in
        // the year than the start rule.
        for (int i = 1; i < st.timecnt; i++)
            ASSERT_LT(st.ats[i - 1], st.ats[i]) << c.tzstring;
    }
}

TEST(PosixStringTest, TzsetNamesItselfByTheUpperCasedString)
{
    const qx_tz *tz = must_tzset("xst5xdt");
    ASSERT_NE(tz, nullptr);
    EXPECT_STREQ(qx_get_timezone_name(tz), "XST5XDT");
    EpochSeconds summer = utc(2012, 7, 4, 16);
    BrokenDownTime *tm = qx_localtime(&summer, tz);
    ASSERT_NE(tm, nullptr);
    EXPECT_STREQ(tm->tm_zone, "XDT");
    // 16:00 UTC less four hours in summer; the winter case below is less five, giving 11.
    EXPECT_EQ(tm->tm_hour, 12);
    EpochSeconds winter = utc(2012, 1, 4, 16);
    tm = qx_localtime(&winter, tz);
    ASSERT_NE(tm, nullptr);
    EXPECT_STREQ(tm->tm_zone, "XST");
    EXPECT_EQ(tm->tm_hour, 11);

    tz = must_tzset("<+0530>-5:30");
    ASSERT_NE(tz, nullptr);
    tm = qx_localtime(&winter, tz);
    ASSERT_NE(tm, nullptr);
    // The angle brackets only delimit the name and are not part of it.
    EXPECT_STREQ(tm->tm_zone, "+0530");
    EXPECT_EQ(tm->tm_gmtoff, 19800);
}

TEST(PosixStringTest, WithoutPosixrulesTheDefaultRulesApply)
{
    std::string empty = make_temp_dir();
    // The timezone directory exists but is empty, so "posixrules" is simply not found. The last
    // test in this file covers a directory that is missing altogether.
    make_dir(empty + "/timezone");
    ShareDirScope scope(empty);
    ZoneState st;
    // Calling tzparse directly goes around the cache of qx_tzset, where an earlier test may have
    // left XST5XDT with New York's rules.
    ASSERT_EQ(tzparse("XST5XDT", &st, false), 0);
    ASSERT_EQ(st.typecnt, 2);
    // Built by hand with only its state filled in, which is all the boundary search needs here.
    qx_tz tz;
    tz.state = st;
    // first Sunday of April and last Sunday of October
    Boundary b = next_boundary(utc(2012, 1, 1), &tz);
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.when, utc(2012, 4, 1, 7));
    // Feeding a boundary back in gives the one after it, because the search is strictly later than
    // its start.
    b = next_boundary(b.when, &tz);
    // 02:00 daylight time at UTC-4 is 06:00 UTC.
    EXPECT_EQ(b.when, utc(2012, 10, 28, 6));
    EXPECT_EQ(st.leapcnt, 0);
}

TEST(PosixStringTest, LastDitchTakesTheWholeStringAsName)
{
    ZoneState st;
    // "GMT" has no offset and would not parse as a rule string. With the last argument true, the
    // whole text becomes the name of a single type at offset 0.
    ASSERT_EQ(tzparse("GMT", &st, true), 0);
    EXPECT_EQ(st.typecnt, 1);
    EXPECT_EQ(st.timecnt, 0);
    EXPECT_EQ(st.leapcnt, 0);
    EXPECT_EQ(st.ttis[0].utoff, 0);
    EXPECT_STREQ(st.chars, "GMT");
    std::string longname(600, 'G');
    ASSERT_EQ(tzparse(longname.c_str(), &st, true), 0);
    // A name that is too long is cut, not refused: 511 of the 600 letters stay, followed by the
    // terminating zero.
    EXPECT_EQ(strlen(st.chars), 511u);
}

TEST(TzsetTest, WithoutZoneFilesOnlyPosixStringsAndGmtWork)
{
    std::string empty = make_temp_dir();
    // Zones are cached by name, so one loaded by an earlier test could still be found without its
    // file. Asia/Kolkata and YST9YDT are used nowhere else in this file for that reason to hold.
    ShareDirScope scope(empty);
    // the directory cannot be read: logged, and the name is no zone
    EXPECT_EQ(qx_tzset("Asia/Kolkata"), nullptr);
    // GMT needs no zone file, and its name is still reported in upper case.
    const qx_tz *gmt = qx_tzset("gmt");
    ASSERT_NE(gmt, nullptr);
    EXPECT_STREQ(qx_get_timezone_name(gmt), "GMT");
    // no "posixrules" either: the default rules
    const qx_tz *tz = qx_tzset("YST9YDT");
    ASSERT_NE(tz, nullptr);
    Boundary b = next_boundary(utc(2012, 1, 1), tz);
    EXPECT_EQ(b.result, 1);
    // The first Sunday of April 2012 is the 1st, and 02:00 at UTC-9 is 11:00 UTC.
    EXPECT_EQ(b.when, utc(2012, 4, 1, 11));
    EXPECT_EQ(b.before_off, -32400);
    EXPECT_EQ(b.after_off, -28800);
}
