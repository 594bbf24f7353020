// The zone-file reader on built fixtures: limits, corrupt and truncated
// files, footers, leap seconds and times outside the transitions.
#include "tz_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

using namespace tztest;

namespace {

// Feeds built zone files to tzload and checks both its verdict and the state it leaves. A test
// edits a TzFile, turns it into bytes, sometimes damages those bytes, and passes them to
// load_bytes, which writes a fresh file under the scratch share directory and returns the result
// code with the zone. Code 0 means loaded and -1 refused. The zone is then read directly or
// through qx_localtime and qx_next_dst_boundary. The global environment in tz_fixture.cpp must
// have created the Fixture directory first.
struct Loaded {
    int rc;
    std::unique_ptr<qx_tz> tz;
};

// Writes the bytes as a zone file and loads it.
Loaded load_bytes(const std::string &bytes, bool extend = true)
{
    // A new name for every call keeps one test's file from being mistaken for another's.
    static int serial = 0;
    std::string name = "Fixture/Zone" + std::to_string(++serial);
    write_share_file("timezone/" + name, bytes);
    Loaded out{0, std::make_unique<qx_tz>()};
    out.rc = tzload(name.c_str(), out.tz->name, &out.tz->state, extend);
    return out;
}

// A small valid zone: standard, daylight, standard, in 1990.
TzFile two_type_zone()
{
    TzFile f;
    f.times = {639986400, 657331200, 671061600};
    // Indexes into types, one per transition: type 1, daylight time, holds from the first
    // transition to the second, type 0 up to the third, then type 1 again.
    f.type_of = {1, 0, 1};
    // The last member is an offset into chars: "XST" and its terminator take bytes 0 to 3, so
    // "XDT" starts at 4.
    f.types = {{-18000, 0, 0}, {-14400, 1, 4}};
    f.chars = std::string("XST") + '\0' + "XDT" + '\0';
    f.isstd = {0, 0};
    f.isut = {0, 0};
    return f;
}

// Everything a loaded state must satisfy for the conversions to stay in bounds.
void expect_sane(const ZoneState &st)
{
    ASSERT_GE(st.timecnt, 0);
    ASSERT_LE(st.timecnt, TZ_MAX_TIMES);
    ASSERT_GE(st.typecnt, 1);
    ASSERT_LE(st.typecnt, TZ_MAX_TYPES);
    ASSERT_LE(st.leapcnt, TZ_MAX_LEAPS);
    for (int i = 0; i < st.timecnt; i++)
        ASSERT_LT(st.types[i], st.typecnt);
    // An index equal to charcnt is still accepted: with 8 characters, 8 passes while 9 is refused
    // by the loader. Note that a failed ASSERT leaves this helper, not the calling test.
    for (int i = 0; i < st.typecnt; i++) {
        ASSERT_GE(st.ttis[i].abbrind, 0);
        ASSERT_LE(st.ttis[i].abbrind, st.charcnt);
    }
}

// The results are discarded; the point is that the calls return at all, for the extreme 64-bit
// times as well as for times inside and far outside the transitions.
void exercise(const qx_tz *tz)
{
    for (EpochSeconds t : {INT64_MIN, int64_t(-1) << 40, int64_t(0), int64_t(657331200),
                           int64_t(1) << 40, INT64_MAX}) {
        (void) qx_localtime(&t, tz);
        int64 bo, ao;
        int bd, ad;
        EpochSeconds b;
        (void) qx_next_dst_boundary(&t, &bo, &bd, &b, &ao, &ad, tz);
    }
}

} // namespace

TEST(TzifTest, ValidFilesOfBothVersionsLoad)
{
    for (char version : {'\0', '2', '3'}) {
        TzFile f = two_type_zone();
        f.version = version;
        Loaded z = load_bytes(f.to_bytes());
        ASSERT_EQ(z.rc, 0) << int(version);
        EXPECT_EQ(z.tz->state.timecnt, 3);
        EXPECT_EQ(z.tz->state.typecnt, 2);
        EXPECT_STREQ(&z.tz->state.chars[z.tz->state.ttis[1].abbrind], "XDT");
        // Lies between the first two transitions, 639986400 and 657331200, and so falls under type
        // 1.
        EpochSeconds summer = 650000000;
        BrokenDownTime *tm = qx_localtime(&summer, z.tz.get());
        ASSERT_NE(tm, nullptr);
        EXPECT_EQ(tm->tm_isdst, 1);
        EXPECT_STREQ(tm->tm_zone, "XDT");
    }
    // the 8-byte section replaces the first: times beyond 32 bits survive
    TzFile f = two_type_zone();
    // Needs more than 32 bits, so it can come back intact from the 8-byte section alone. A type is
    // pushed with it to keep both vectors the same length.
    f.times.push_back(int64_t(1) << 33);
    f.type_of.push_back(0);
    // The 4-byte section comes first: its header is bytes 0 to 43 and its four transition times
    // are bytes 44 to 59, the 16 bytes cleared below.
    std::string bytes = f.to_bytes();
    // spoil the first section's times: they must not matter
    for (size_t i = 44; i < 44 + 16; i++)
        bytes[i] = 0;
    Loaded z = load_bytes(bytes);
    ASSERT_EQ(z.rc, 0);
    EXPECT_EQ(z.tz->state.ats[3], int64_t(1) << 33);
}

TEST(TzifTest, FilesBreakingALimitOrACheckAreRefused)
{
    // edit_file changes the description, so counts and data still agree and the limit or value
    // check itself must refuse the file. edit_bytes patches the finished bytes, which allows
    // counts that the data does not match. Most patches aim at the second section, but two hit the
    // first: its counts are checked too, even though its times do not matter.
    struct Case {
        const char *what;
        std::function<void(TzFile &)> edit_file;
        std::function<void(std::string &, const TzFile &)> edit_bytes;
    } cases[] = {
        {"1201 transitions",
         [](TzFile &f) {
             f.times.clear();
             f.type_of.clear();
             // The times rise and the type indexes are valid, so the one thing wrong is that there
             // is one transition too many.
             for (int i = 0; i < TZ_MAX_TIMES + 1; i++) {
                 f.times.push_back(int64_t(i) * 1000);
                 f.type_of.push_back(uint8_t(i % 2));
             }
         },
         nullptr},
        {"51 abbreviation characters", [](TzFile &f) { f.chars = std::string(50, 'A') + '\0'; },
         nullptr},
        {"no types", nullptr,
         [](std::string &b, const TzFile &f) { put_count(b, second_header_offset(f) + TYPE_COUNT, 0); }},
        {"257 types", nullptr,
         [](std::string &b, const TzFile &f) { put_count(b, second_header_offset(f) + TYPE_COUNT, 257); }},
        {"51 leap records",
         [](TzFile &f) {
             for (int i = 0; i < TZ_MAX_LEAPS + 1; i++)
                 f.leaps.push_back({int64_t(i) * 100000, i + 1});
         },
         nullptr},
        {"negative leap count", nullptr,
         [](std::string &b, const TzFile &f) { put_count(b, second_header_offset(f) + LEAP_COUNT, -1); }},
        {"negative transition count", nullptr,
         [](std::string &b, const TzFile &f) { put_count(b, second_header_offset(f) + TIME_COUNT, -5); }},
        {"negative character count", nullptr,
         [](std::string &b, const TzFile &) { put_count(b, CHAR_COUNT, INT32_MIN); }},
        {"standard indicators for some types", [](TzFile &f) { f.isstd = {0}; }, nullptr},
        {"UT indicators for some types", [](TzFile &f) { f.isut = {0}; }, nullptr},
        {"type index out of range", [](TzFile &f) { f.type_of[1] = 2; }, nullptr},
        {"DST flag 2", [](TzFile &f) { f.types[1].isdst = 2; }, nullptr},
        {"abbreviation index past the characters", [](TzFile &f) { f.types[1].abbrind = 9; },
         nullptr},
        {"standard indicator 2", [](TzFile &f) { f.isstd = {0, 2}; }, nullptr},
        {"UT indicator 2", [](TzFile &f) { f.isut = {2, 0}; }, nullptr},
        {"counts larger than the data", nullptr,
         [](std::string &b, const TzFile &f) { put_count(b, second_header_offset(f) + TIME_COUNT, 40); }},
        {"first section's counts broken", nullptr,
         [](std::string &b, const TzFile &) { put_count(b, TYPE_COUNT, 0); }},
        {"empty file", nullptr, [](std::string &b, const TzFile &) { b.clear(); }},
        {"text file", nullptr,
         [](std::string &b, const TzFile &) { b = "# tz zone table\nUS\t+404251-0740023\tAmerica/New_York\n"; }},
    };
    for (const Case &c : cases) {
        // Every case starts from a fresh valid zone, and the description is edited before the
        // offsets of its second header are worked out.
        TzFile f = two_type_zone();
        if (c.edit_file)
            c.edit_file(f);
        std::string bytes = f.to_bytes();
        if (c.edit_bytes)
            c.edit_bytes(bytes, f);
        EXPECT_EQ(load_bytes(bytes).rc, -1) << c.what;
    }
}

TEST(TzifTest, FilesAtTheLimitsLoad)
{
    TzFile f = two_type_zone();
    f.times.clear();
    f.type_of.clear();
    for (int i = 0; i < TZ_MAX_TIMES; i++) {
        f.times.push_back(int64_t(i) * 1000);
        f.type_of.push_back(uint8_t(i % 2));
    }
    // Corrections go up by one per record, as they do when every leap second is an inserted one.
    for (int i = 0; i < TZ_MAX_LEAPS; i++)
        f.leaps.push_back({int64_t(i) * 100000 + 5000000, i + 1});
    // Exactly the limit: "XST" with its terminator is 4, 45 letters and a terminator are 46,
    // together 50.
    f.chars = std::string("XST") + '\0' + std::string(45, 'D') + '\0';
    EXPECT_EQ(f.chars.size(), size_t(TZ_MAX_CHARS));
    Loaded z = load_bytes(f.to_bytes());
    ASSERT_EQ(z.rc, 0);
    EXPECT_EQ(z.tz->state.timecnt, TZ_MAX_TIMES);
    EXPECT_EQ(z.tz->state.leapcnt, TZ_MAX_LEAPS);

    TzFile many = two_type_zone();
    // The transitions use types 0 and 1, which still exist in the larger table.
    many.types.assign(TZ_MAX_TYPES, {3600, 0, 0});
    // The indicator lists must be empty or have one entry per type; two entries for the full table
    // would be refused.
    many.isstd.clear();
    many.isut.clear();
    Loaded m = load_bytes(many.to_bytes());
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(m.tz->state.typecnt, TZ_MAX_TYPES);
}

TEST(TzifTest, EveryTruncationFailsCleanly)
{
    TzFile f = two_type_zone();
    f.leaps = {{78796800, 1}};
    f.footer = "XST5XDT,M3.2.0,M11.1.0";
    const std::string full = f.to_bytes();
    // End of the second section's data; the 2 stands for the newlines around the footer.
    const size_t data_end = full.size() - f.footer.size() - 2;
    // Runs up to and including the full length, so the complete file is tested as well. A cut
    // inside the footer still loads, with the file's own 3 transitions.
    for (size_t n = 0; n <= full.size(); n++) {
        Loaded z = load_bytes(full.substr(0, n));
        if (n < data_end) {
            EXPECT_EQ(z.rc, -1) << n;
            continue;
        }
        ASSERT_EQ(z.rc, 0) << n;
        expect_sane(z.tz->state);
        // only the complete footer extends the transitions
        EXPECT_EQ(z.tz->state.timecnt > 3, n == full.size()) << n;
    }
}

TEST(TzifTest, RandomCorruptionNeverBreaksTheLoadedState)
{
    TzFile f = two_type_zone();
    f.leaps = {{78796800, 1}, {94694401, 2}};
    f.footer = "XST5XDT,M3.2.0,M11.1.0";
    const std::string full = f.to_bytes();
    // A fixed seed makes every run damage the same bytes, so a failure can be repeated.
    std::mt19937 rng(20120311);
    int loaded = 0;
    for (int round = 0; round < 400; round++) {
        std::string bytes = full;
        // Overwrites between one and four bytes; the same position may be hit twice.
        int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; i++)
            bytes[rng() % bytes.size()] = char(rng() & 0xFF);
        Loaded z = load_bytes(bytes);
        // Refusal is a good outcome. What counts is that a file which does load gives a state
        // within bounds.
        if (z.rc != 0)
            continue;
        loaded++;
        expect_sane(z.tz->state);
        exercise(z.tz.get());
    }
    // Without this the test would also pass if every round were refused and nothing had been
    // checked.
    EXPECT_GT(loaded, 0);
}

TEST(TzifTest, TransitionsGoingBackwardsCutTheList)
{
    // expect is the number of transitions kept. In the second row 150 falls below 200, so the list
    // ends after two entries, and the later 300 and 400 are not taken up again although they rise.
    struct Case {
        std::vector<int64_t> times;
        int expect;
    } cases[] = {
        {{100, 50, 200, 300}, 1},
        {{100, 200, 150, 300, 400}, 2},
        // the last pair is not compared
        {{100, 200, 300, 250}, 4},
    };
    for (const Case &c : cases) {
        TzFile f = two_type_zone();
        f.times = c.times;
        f.type_of.assign(c.times.size(), 0);
        Loaded z = load_bytes(f.to_bytes());
        ASSERT_EQ(z.rc, 0);
        EXPECT_EQ(z.tz->state.timecnt, c.expect);
    }
}

TEST(TzifTest, FooterTransitionAtTheFilesLastOneIsNotRepeated)
{
    // The file ends with the footer's own 1991 spring change (2nd Sunday of
    // March, 02:00 local standard time = 07:00 UTC): that instant is kept once.
    TzFile f = two_type_zone();
    // The third transition keeps type 1 from the base zone, daylight time at -14400, which is also
    // what the footer switches to at that instant.
    f.times = {639986400, 657331200, 668588400};
    f.footer = "XST5XDT,M3.2.0,M11.1.0";
    Loaded z = load_bytes(f.to_bytes());
    ASSERT_EQ(z.rc, 0);
    ASSERT_GT(z.tz->state.timecnt, 3);
    EXPECT_EQ(z.tz->state.ats[2], 668588400);
    EXPECT_GT(z.tz->state.ats[3], 668588400);
    // Checks the whole list, since a repeated instant would show as two equal neighbours.
    for (int i = 1; i < z.tz->state.timecnt; i++)
        ASSERT_LT(z.tz->state.ats[i - 1], z.tz->state.ats[i]) << i;
}

TEST(TzifTest, FooterExtendsOnlyWhenItFits)
{
    TzFile f = two_type_zone();
    f.footer = "XST5XDT,M3.2.0,M11.1.0";
    Loaded z = load_bytes(f.to_bytes());
    ASSERT_EQ(z.rc, 0);
    // The file's two types plus the footer's two, which are appended and not merged with the equal
    // ones.
    EXPECT_EQ(z.tz->state.typecnt, 4);
    // the footer's rules run from 1970 for 1200 transitions; those after the file's last are added
    EXPECT_GT(z.tz->state.timecnt, 1100);
    // 8 characters from the file and 8 for the footer's "XST" and "XDT" with their terminators.
    EXPECT_EQ(z.tz->state.charcnt, 16);
    for (int i = 1; i < z.tz->state.timecnt; i++)
        ASSERT_LT(z.tz->state.ats[i - 1], z.tz->state.ats[i]);
    // 2030 follows the footer's rules
    EpochSeconds t = 1909000000; // 2030-06-29
    BrokenDownTime *tm = qx_localtime(&t, z.tz.get());
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_isdst, 1);
    EXPECT_STREQ(tm->tm_zone, "XDT");

    // With extend off the footer is ignored and the file's own transitions remain.
    EXPECT_EQ(load_bytes(f.to_bytes(), false).tz->state.timecnt, 3);

    // None of these is an error: the file loads with its own data and the footer is left aside. In
    // the third row the file has 4 + 42 = 46 characters, within the limit, but the footer's 8
    // would make 54. In the last, 255 types plus 2 would be 257, one over the limit.
    struct Case {
        const char *what;
        std::function<void(TzFile &)> edit;
    } not_extended[] = {
        {"footer with one type", [](TzFile &g) { g.footer = "XST5"; }},
        {"footer that does not parse", [](TzFile &g) { g.footer = "XST5XDT,M3.2.0"; }},
        {"abbreviations over 50", [](TzFile &g) {
             g.chars = std::string("XST") + '\0' + std::string(41, 'D') + '\0';
         }},
        {"255 types", [](TzFile &g) {
             g.types.resize(255, {0, 0, 0});
             // Both indicator lists grow with the types; otherwise the file itself would be
             // refused and the footer not tested.
             g.isstd.assign(255, 0);
             g.isut.assign(255, 0);
         }},
    };
    for (const Case &c : not_extended) {
        TzFile g = two_type_zone();
        // Set before the edit, because the first two cases replace it.
        g.footer = "XST5XDT,M3.2.0,M11.1.0";
        c.edit(g);
        Loaded y = load_bytes(g.to_bytes());
        ASSERT_EQ(y.rc, 0) << c.what;
        EXPECT_EQ(y.tz->state.timecnt, 3) << c.what;
        EXPECT_EQ(y.tz->state.typecnt, int(g.types.size())) << c.what;
    }
}

TEST(TzifTest, BeforeTheFirstTransitionTheFirstStandardTypeApplies)
{
    TzFile f;
    f.times = {1000};
    f.type_of = {0};
    // Daylight time comes first on purpose: simply taking type 0 for early times would give 7200
    // instead of 3600.
    f.types = {{7200, 1, 0}, {3600, 0, 4}};
    f.chars = std::string("XDT") + '\0' + "XST" + '\0';
    Loaded z = load_bytes(f.to_bytes());
    ASSERT_EQ(z.rc, 0);
    EpochSeconds t = 0;
    BrokenDownTime *tm = qx_localtime(&t, z.tz.get());
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_isdst, 0);
    EXPECT_EQ(tm->tm_gmtoff, 3600);
    EXPECT_STREQ(tm->tm_zone, "XST");

    int64 bo, ao;
    int bd, ad;
    EpochSeconds b;
    // A return of 1 means that a later boundary exists. The values before it come from the
    // standard type, those after it from the transition at 1000.
    EXPECT_EQ(qx_next_dst_boundary(&t, &bo, &bd, &b, &ao, &ad, z.tz.get()), 1);
    EXPECT_EQ(bo, 3600);
    EXPECT_EQ(bd, 0);
    EXPECT_EQ(b, 1000);
    EXPECT_EQ(ao, 7200);
    EXPECT_EQ(ad, 1);
    // The search looks strictly after the given time. Standing on the last transition there is no
    // boundary left, so 0 is returned and just the current offset is checked.
    t = 1000;
    EXPECT_EQ(qx_next_dst_boundary(&t, &bo, &bd, &b, &ao, &ad, z.tz.get()), 0);
    EXPECT_EQ(bo, 7200);
}

TEST(TzifTest, RepeatingRulesBeforeTheFirstTransition)
{
    // two transitions exactly 400 years apart, to equal types
    const int64_t repeat = int64_t(400) * 31556952;
    TzFile f = two_type_zone();
    f.times = {0, 15552000, repeat};
    f.type_of = {0, 1, 0};
    Loaded z = load_bytes(f.to_bytes());
    ASSERT_EQ(z.rc, 0);
    // These flags allow times before the first and after the last transition to be shifted by
    // whole 400-year cycles into the covered range.
    EXPECT_TRUE(z.tz->state.goback);
    EXPECT_TRUE(z.tz->state.goahead);
    // a summer day 400 years before the first transition is daylight time
    EpochSeconds t = 15552000 + 86400 - repeat;
    BrokenDownTime *tm = qx_localtime(&t, z.tz.get());
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_isdst, 1);
    EXPECT_EQ(tm->tm_year + 1900, 1570);
}

TEST(TzifTest, LeapSecondsShowAsSecond60AndMakeTheZoneUnacceptable)
{
    TzFile f;
    f.leaps = {{78796800, 1}, {94694401, 2}};
    Loaded z = load_bytes(f.to_bytes());
    ASSERT_EQ(z.rc, 0);
    // Leap times count the leap seconds before them. 78796800 would otherwise be midnight on 1
    // July 1972; here it is second 60 of 30 June and midnight comes one later. By the end of the
    // year one second has been inserted, so the next leap second falls at 94694400 + 1.
    struct Case {
        EpochSeconds t;
        int year, hour, min, sec;
    } cases[] = {
        {78796799, 72, 23, 59, 59},
        {78796800, 72, 23, 59, 60},
        {78796801, 72, 0, 0, 0},
        {94694401, 72, 23, 59, 60},
        {94694402, 73, 0, 0, 0},
    };
    for (const Case &c : cases) {
        BrokenDownTime *tm = qx_localtime(&c.t, z.tz.get());
        ASSERT_NE(tm, nullptr);
        EXPECT_EQ(tm->tm_year, c.year) << c.t;
        EXPECT_EQ(tm->tm_hour, c.hour) << c.t;
        EXPECT_EQ(tm->tm_min, c.min) << c.t;
        EXPECT_EQ(tm->tm_sec, c.sec) << c.t;
    }
    EXPECT_FALSE(qx_tz_acceptable(z.tz.get()));

    // a correction only after 2000 does not count
    TzFile later;
    // 1483228800 is the start of 2017 in UTC.
    later.leaps = {{1483228800, 1}};
    Loaded l = load_bytes(later.to_bytes());
    ASSERT_EQ(l.rc, 0);
    EXPECT_TRUE(qx_tz_acceptable(l.tz.get()));
}
