// Julian-day arithmetic, the keyword tables and their lookups.
#include "dt_fixture.h"

#include "utils/tzparser.h"

using namespace dttest;

TEST(CalendarTest, KnownJulianDays)
{
    EXPECT_EQ(date2j(2000, 1, 1), 2451545);
    EXPECT_EQ(date2j(1970, 1, 1), 2440588);
    EXPECT_EQ(date2j(-4713, 11, 24), 0);
    EXPECT_EQ(j2day(2451545), 6); // a Saturday
    EXPECT_EQ(j2day(2451546), 0);
}

// Every day from 4714-11-24 BC to 5874897-12-31, in order: date2j counts
// them one by one and j2date gives each one back.
TEST(CalendarTest, EveryDayOfTheRangeRoundTrips)
{
    int expected = 0;
    int failures = 0;
    for (int y = JULIAN_MINYEAR; y < JULIAN_MAXYEAR && failures < 10; y++) {
        const int *lengths = day_tab[isleap(y) ? 1 : 0];
        for (int m = (y == JULIAN_MINYEAR ? JULIAN_MINMONTH : 1); m <= 12; m++) {
            for (int d = (y == JULIAN_MINYEAR && m == JULIAN_MINMONTH ? JULIAN_MINDAY : 1);
                 d <= lengths[m - 1]; d++) {
                int j = date2j(y, m, d);
                int yy, mm, dd;
                j2date(j, &yy, &mm, &dd);
                if (j != expected || yy != y || mm != m || dd != d) {
                    ADD_FAILURE() << y << "-" << m << "-" << d << " gave " << j << " (expected "
                                  << expected << ") and back " << yy << "-" << mm << "-" << dd;
                    failures++;
                }
                expected++;
            }
        }
    }
    EXPECT_EQ(expected, 2147483494); // the Julian day of 5874898-01-01
}

TEST(KeywordTableTest, BuiltInTablesAreSorted)
{
    EXPECT_TRUE(CheckDateTokenTables());
    EXPECT_EQ(szdatetktbl, 74);
    EXPECT_EQ(szdeltatktbl, 63);
}

TEST(KeywordTableTest, AnOutOfOrderPairIsFound)
{
    DateTokenEntry rows[3] = {datetktbl[1], datetktbl[0], datetktbl[2]};
    EXPECT_FALSE(CheckDateTokenTable("test", rows, 3));
    EXPECT_TRUE(CheckDateTokenTable("test", rows + 1, 2));
    EXPECT_TRUE(CheckDateTokenTable("test", rows, 1));
}

TEST(KeywordTableTest, LookupsByWordAndPrefix)
{
    dttest::ensure_zones();
    struct Case {
        const char *word;
        bool units;
        int type;
        int value;
    } cases[] = {
        {"september", false, TK_MONTH, 9}, {"sept", false, TK_MONTH, 9},    {"sep", false, TK_MONTH, 9},
        {"thurs", false, TK_DOW, 4},       {"dst", false, TK_DST_SUFFIX, -90},
        {"microseconds", true, TK_UNITS, DV_MICROSEC},
        {"millisecondsxyz", true, TK_UNITS, DV_MILLISEC},
        {"timezone_hour", true, TK_UNITS, DV_TZ_HOUR},
        {"m", true, TK_UNITS, DV_MINUTE},  {"m", false, TK_UNITS, DV_MONTH},
        {"@", true, TK_IGNORE, 0},         {"nosuchword", false, TK_UNKNOWN, 0},
        {"est", false, TK_ZONE, 300},      {"edt", false, TK_DST_ZONE, 240},
    };
    for (int pass = 0; pass < 2; pass++) { // the second pass comes from the caches
        for (int i = 0; i < static_cast<int>(std::size(cases)); i++) {
            const Case &c = cases[i];
            int val = -1;
            int type = c.units ? DecodeUnits(i % MAXDATEFIELDS, c.word, &val)
                               : DecodeSpecial(i % MAXDATEFIELDS, c.word, &val);
            EXPECT_EQ(type, c.type) << c.word;
            EXPECT_EQ(val, c.value) << c.word;
        }
    }
}

TEST(KeywordTableTest, AbbreviationsAreStoredAsSignAndMagnitude)
{
    char nst[] = "nst";
    char longname[] = "abcdefghijkl";
    TzFileEntry entries[2] = {{longname, 36000, false, 1, "x"}, {nst, -12600, true, 2, "x"}};
    alignas(8) char block[TimeZoneAbbrevTableSize(2)];
    auto *tbl = reinterpret_cast<TimeZoneAbbrevTable *>(block);
    ConvertTimeZoneAbbrevs(tbl, entries, 2);
    EXPECT_EQ(tbl->numabbrevs, 2);
    EXPECT_EQ(std::string(tbl->abbrevs[0].token, TOKMAXLEN), "abcdefghij");
    EXPECT_EQ(tbl->abbrevs[0].type, TK_ZONE);
    EXPECT_EQ(static_cast<uint8>(tbl->abbrevs[1].value), 0x8E);
    EXPECT_EQ(tbl->abbrevs[1].type, TK_DST_ZONE);
    EXPECT_EQ(AbbrevOffsetMinutes(tbl->abbrevs[1].value), -210);
    EXPECT_EQ(AbbrevOffsetMinutes(tbl->abbrevs[0].value), 600);
}
