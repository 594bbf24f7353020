// Abbreviation files: entries, includes, overrides, and every refusal.
#include "tz_fixture.h"

#include "test_support.h"
#include "utils/guc.h"
#include "utils/tzparser.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace tztest;

namespace {

// Holds plain copies of what one load_tzoffsets call left behind, so a test can go on reading it
// after the table is freed and the next load has reset the message strings.
struct LoadResult {
    bool ok;
    // A token that came twice would merge into one row here, while order would still show both.
    std::map<std::string, std::pair<int, int>> rows; // token -> (type, value byte)
    std::vector<std::string> order;
    std::string msg;
    std::string detail;
    std::string hint;
};

// Writing the same name again replaces the earlier text, which the tests rely on when they reuse
// "Bad" and "Long".
void put_set(const std::string &name, const std::string &text)
{
    write_share_file("timezonesets/" + name, text);
}

LoadResult load(const char *name)
{
    // These are globals that outlive a load. Unless cleared here, the message of an earlier
    // refusal would be taken for this one's, and the checks for an empty message would mean
    // nothing.
    GUC_check_errmsg_string = nullptr;
    GUC_check_errdetail_string = nullptr;
    GUC_check_errhint_string = nullptr;
    LoadResult r;
    TimeZoneAbbrevTable *tbl = load_tzoffsets(name);
    r.ok = tbl != nullptr;
    if (tbl) {
        for (int i = 0; i < tbl->numabbrevs; i++) {
            const DateTokenEntry &e = tbl->abbrevs[i];
            // A token that fills all TOKMAXLEN bytes need not end in a zero byte, so the length is
            // bounded here.
            std::string token(e.token, strnlen(e.token, TOKMAXLEN));
            // The cast to unsigned keeps the sign bit readable as 0x80; a signed char would widen
            // to a negative int and miss the expected values.
            r.rows[token] = {e.type, uint8_t(e.value)};
            r.order.push_back(token);
        }
        // The caller owns the table and releases it with free(), not pfree(). The tokens were
        // copied above, so nothing in r points into it.
        free(tbl);
    }
    // A string nobody set is still null, and std::string must not be built from null, so it turns
    // into "".
    r.msg = GUC_check_errmsg_string ? GUC_check_errmsg_string : "";
    r.detail = GUC_check_errdetail_string ? GUC_check_errdetail_string : "";
    r.hint = GUC_check_errhint_string ? GUC_check_errhint_string : "";
    return r;
}

} // namespace

TEST(TzParserTest, EntriesAreLowerCasedSortedAndConverted)
{
    put_set("Pair", "EST -18000\nEDT -14400 D\n");
    LoadResult r = load("Pair");
    ASSERT_TRUE(r.ok) << r.msg;
    // The file lists EST first; the table comes back in token order.
    EXPECT_EQ(r.order, (std::vector<std::string>{"edt", "est"}));
    // 15-minute units, sign in bit 7
    EXPECT_EQ(r.rows["est"], std::make_pair(int(TK_ZONE), 0x80 | 20));
    // 14400 / 900 = 16 units, and west of Greenwich sets bit 7. The trailing D is what turns
    // TK_ZONE into TK_DST_ZONE.
    EXPECT_EQ(r.rows["edt"], std::make_pair(int(TK_DST_ZONE), 0x80 | 16));

    // Comments, blank lines, leading blanks and a lower-case d are all accepted. EST stands there
    // twice with the same meaning, which is no conflict and leaves a single row.
    put_set("Mixed", "# comment line\n\n   \t\n  NST -12600 # Newfoundland\n"
                     "ChST 36000\nABCDEFGHIJ 50400 d\nUTC 0\nZZ -50400\nEST -18000 # again\n"
                     "EST -18000\n");
    r = load("Mixed");
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_EQ(r.order, (std::vector<std::string>{"abcdefghij", "chst", "est", "nst", "utc", "zz"}));
    EXPECT_EQ(r.rows["nst"].second, 0x80 | 14);
    // 50400 / 900 = 56 units, or 14 hours. The next step, 51300, is refused in the test below, so
    // this is the largest offset in either direction.
    EXPECT_EQ(r.rows["abcdefghij"], std::make_pair(int(TK_DST_ZONE), 56));
    EXPECT_EQ(r.rows["utc"].second, 0);
    EXPECT_EQ(r.rows["zz"].second, 0x80 | 56);
}

TEST(TzParserTest, BadLinesAreRefusedWithFileAndLine)
{
    struct Case {
        const char *text;
        const char *msg;
    } cases[] = {
        {"XYZ 1234\n",
         "time zone offset 1234 is not a multiple of 900 sec (15 min) in time zone file \"Bad\", line 1"},
        {"EST -18000\nXYZ 54000\n", "time zone offset 54000 is out of range in time zone file \"Bad\", line 2"},
        {"XYZ -51300\n", "time zone offset -51300 is out of range in time zone file \"Bad\", line 1"},
        {"ABCDEFGHIJK 0\n",
         "time zone abbreviation \"ABCDEFGHIJK\" is too long (maximum 10 characters) in time zone file \"Bad\", line 1"},
        {"EST\n", "missing time zone offset in time zone file \"Bad\", line 1"},
        {"EST 5h\n", "invalid number for time zone offset in time zone file \"Bad\", line 1"},
        {"EST +\n", "invalid number for time zone offset in time zone file \"Bad\", line 1"},
        {"EST 4294985296\n", "invalid number for time zone offset in time zone file \"Bad\", line 1"},
        {"EST -18000 X\n", "invalid syntax in time zone file \"Bad\", line 1"},
        {"EST -18000 D X\n", "invalid syntax in time zone file \"Bad\", line 1"},
        {"EST -18000 DD\n", "invalid syntax in time zone file \"Bad\", line 1"},
        {"\n\n@INCLUDE\n", "@INCLUDE without file name in time zone file \"Bad\", line 3"},
        {"@include   \t\n", "@INCLUDE without file name in time zone file \"Bad\", line 1"},
        {"@INCLUDE a.b\n", "invalid time zone file name \"a.b\""},
        {"@INCLUDE Nope\n", "could not read time zone file \"Nope\": No such file or directory"},
    };
    for (const Case &c : cases) {
        put_set("Bad", c.text);
        LoadResult r = load("Bad");
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.msg, c.msg) << c.text;
    }
}

TEST(TzParserTest, LongLines)
{
    // up to 1021 characters and the newline are accepted
    std::string ok = "EST -18000 #";
    // The prefix has 12 characters, so 1009 more make 1021. The padding sits in a comment, yet it
    // counts: the limit is on the raw line.
    ok += std::string(1021 - ok.size(), '#') + "\n";
    put_set("Long", ok);
    EXPECT_TRUE(load("Long").ok);

    std::string too_long = "EST -18000 #";
    too_long += std::string(1022 - too_long.size(), '#') + "\n";
    put_set("Long", "\n" + too_long);
    LoadResult r = load("Long");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msg, "line is too long in time zone file \"Long\", line 2");
}

TEST(TzParserTest, DuplicatesAndOverrides)
{
    put_set("Base", "EST -18000\nIST 7200\n");

    put_set("Clash", "@INCLUDE Base\nIST 19800\n");
    LoadResult r = load("Clash");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msg, "time zone abbreviation \"ist\" is multiply defined");
    // The detail names the earlier entry first and the new one second, each by the file that holds
    // it and not by the file that was asked for.
    EXPECT_EQ(r.detail, "Entry in time zone file \"Base\", line 2, conflicts with entry in file "
                        "\"Clash\", line 2.");

    put_set("Local", "@INCLUDE Base\n@OVERRIDE\nIST 19800\nEST -18000\n");
    r = load("Local");
    ASSERT_TRUE(r.ok) << r.msg;
    // 19800 / 900 = 22, so the local IST has replaced the 7200 (8 units) from Base.
    EXPECT_EQ(r.rows["ist"].second, 22);
    EXPECT_EQ(r.rows["est"].second, 0x80 | 20);

    // the override flag holds for its own file only, not for included ones
    put_set("Later", "IST 19800\n");
    // Base brings IST 7200 and Later brings 19800. The flag set in Outer does not reach Later, so
    // the two clash.
    put_set("Outer", "@OVERRIDE\n@INCLUDE Base\n@INCLUDE Later\n");
    r = load("Outer");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msg, "time zone abbreviation \"ist\" is multiply defined");

    // a daylight flag alone makes a different meaning
    put_set("Flag", "EST -18000\nEST -18000 D\n");
    EXPECT_FALSE(load("Flag").ok);
}

TEST(TzParserTest, IncludesNestThreeLevelsDeep)
{
    put_set("LevelD", "DDD 3600\n");
    put_set("LevelC", "@INCLUDE LevelD\nCCC 3600\n");
    put_set("LevelB", "@INCLUDE LevelC\n");
    // Counting LevelA as depth 0, LevelD is read at depth 3, the deepest allowed. Entries before
    // and after the include are kept as well.
    put_set("LevelA", "AAA 0\n@INCLUDE LevelB\nZZZ 0\n");
    LoadResult r = load("LevelA");
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_EQ(r.order, (std::vector<std::string>{"aaa", "ccc", "ddd", "zzz"}));

    // One more file on top pushes LevelD to depth 4, and the error names the file that went too
    // deep, not the one that was loaded.
    put_set("LevelE", "@INCLUDE LevelA\n");
    r = load("LevelE");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msg, "time zone file recursion limit exceeded in file \"LevelD\"");

    // A file that includes itself runs into the same depth limit, which is what ends the loop.
    put_set("Loop", "@INCLUDE Loop\n");
    r = load("Loop");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msg, "time zone file recursion limit exceeded in file \"Loop\"");
}

TEST(TzParserTest, TheParametersOwnBadNameGetsNoMessage)
{
    // The same kinds of name do get a message inside @INCLUDE ("a.b" and "Nope" above). At the top
    // level the load fails silently.
    for (const char *name : {"Default/../x", "a.b", "", "Nowhere", "../timezonesets/Default"}) {
        LoadResult r = load(name);
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.msg, "") << name;
    }
}

TEST(TzParserTest, MissingDirectoryPointsAtTheInstallation)
{
    // Here the timezonesets directory itself is absent. That does get a message and a hint, unlike
    // an unknown name in a directory that exists.
    std::string empty = make_temp_dir();
    ShareDirScope scope(empty);
    LoadResult r = load("Default");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msg, "could not open directory \"" + empty +
                         "/timezonesets\": No such file or directory");
    EXPECT_NE(r.hint.find("This may indicate an incomplete Corvex installation"), std::string::npos);
}

TEST(TzParserTest, ManyEntriesGrowTheArray)
{
    std::string text;
    // Names run downwards from Q299 to Q000, so each new entry belongs in front of all earlier
    // ones while the array grows. Offsets stay at or below 49 * 900 = 44100, inside the limit.
    for (int i = 0; i < 300; i++) {
        char line[32];
        snprintf(line, sizeof(line), "Q%03d %d\n", 299 - i, (i % 50) * 900);
        text += line;
    }
    put_set("Many", text);
    LoadResult r = load("Many");
    ASSERT_TRUE(r.ok) << r.msg;
    ASSERT_EQ(r.order.size(), 300u);
    EXPECT_EQ(r.order.front(), "q000");
    EXPECT_EQ(r.order.back(), "q299");
}

TEST(TzParserTest, TheInstalledDefaultSetLoads)
{
    {
        // straight from the build tree, not the mirror
        ShareDirScope scope(QX_BUILD_SHAREDIR);
        // The inner block ends the scope before "India" is written, because put_set and the load
        // after it work on the mirror.
        LoadResult r = load("Default");
        ASSERT_TRUE(r.ok) << r.msg << " " << r.detail;
        EXPECT_GT(r.order.size(), 50u);
        for (const char *abbrev : {"est", "edt", "pst", "utc", "gmt", "z", "cet", "cest", "jst"})
            EXPECT_EQ(r.rows.count(abbrev), 1u) << abbrev;
        EXPECT_EQ(r.rows["cest"], std::make_pair(int(TK_DST_ZONE), 8));
        // Strictly less, so this proves both the sort order and that no token occurs twice.
        for (size_t i = 1; i < r.order.size(); i++)
            EXPECT_LT(r.order[i - 1], r.order[i]);
    }
    // a local set built on it
    put_set("India", "@INCLUDE Default\n@OVERRIDE\nIST 19800\n");
    LoadResult r = load("India");
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_EQ(r.rows["ist"].second, 22);
}
