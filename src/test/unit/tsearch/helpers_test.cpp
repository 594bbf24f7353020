// The data-file helpers: file names refused before any file is opened, stop
// lists read, checked and searched, the error context that names file and
// line, and lower-casing in UTF-8.
#include "tsearch_test_util.h"

#include "support/scratch_dir.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_utils.h"
#include "utils/sharedir.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

// The tests share a fixture that gives each of them a fresh share directory: SetUp creates the
// data subdirectory and points the server's share path at it, a test writes its file there, and
// the helper under test finds it by base name. Lengths and results are compared as bytes, so
// accented letters are spelled out as their UTF-8 bytes. The database encoding is state outside
// the fixture, so the test that changes it has to put UTF-8 back itself. The thesaurus limit test
// at the end reuses the same directory setup.
const auto *environment = ::testing::AddGlobalTestEnvironment(new TsearchEnvironment);

class TsearchHelpers : public ::testing::Test {
  protected:
    // The subdirectory must exist before write() is called, because an ofstream does not create
    // directories.
    void SetUp() override
    {
        std::filesystem::create_directories(share_ / "tsearch_data");
        qx_set_share_path(share_.path().c_str());
    }
    // Runs before the members are destroyed, so the share path is reset while the directory object
    // still exists.
    void TearDown() override { qx_set_share_path(nullptr); }
    // The temporary stream is closed at the end of the statement, so the content is written out
    // before a helper opens the file. Binary mode keeps the bytes as given.
    void write(const std::string &name, const std::string &content)
    {
        std::ofstream(share_ / ("tsearch_data/" + name), std::ios::binary) << content;
    }
    ScratchDir share_;
    ScratchContext cxt_;
};

TEST_F(TsearchHelpers, BaseNamesOutsideTheAllowedCharactersAreRefused)
{
    for (const char *name : {"Foo", "a.b", "../x", "a-b", "a/b", "ab "}) {
        auto err = catch_error([&] { get_tsearch_config_filename(name, "stop"); });
        ASSERT_TRUE(err) << name;
        EXPECT_EQ(err->sqlstate_text(), "22023");
        EXPECT_EQ(err->message, std::string("invalid text search configuration file name \"") + name + "\"");
    }
    /* A refused name never reaches the file: even one that exists is not opened. */
    write("Foo.stop", "x\n");
    StopList s;
    auto err = catch_error([&] { readstoplist("Foo", &s, nullptr); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22023");
    // No en_1.stop was written, so the name is built without looking for the file. It also shows
    // that digits and the underscore are allowed.
    EXPECT_EQ(std::string(get_tsearch_config_filename("en_1", "stop")), share_.path() + "/tsearch_data/en_1.stop");
}

TEST_F(TsearchHelpers, StopListKeepsTheFirstWordOfEachLineSorted)
{
    // Line by line: "the end" gives "the", "an" gives itself, " be" starts with a space and gives
    // nothing, the empty line gives nothing, and the tab ends "zz". Three words remain.
    write("mine.stop", "the end\nan\n be\n\nzz\tq\n");
    StopList s;
    readstoplist("mine", &s, nullptr);
    ASSERT_EQ(s.len, 3);
    EXPECT_STREQ(s.stop[0], "an");
    EXPECT_STREQ(s.stop[1], "the");
    EXPECT_STREQ(s.stop[2], "zz");
    char an[] = "an", be[] = "be", the[] = "the", end[] = "end";
    EXPECT_TRUE(searchstoplist(&s, an));
    EXPECT_TRUE(searchstoplist(&s, the));
    EXPECT_FALSE(searchstoplist(&s, be));
    EXPECT_FALSE(searchstoplist(&s, end));

    StopList empty;
    // A null name and an empty name both mean no list: no error is raised and the length is 0.
    readstoplist(nullptr, &empty, nullptr);
    EXPECT_EQ(empty.len, 0);
    EXPECT_FALSE(searchstoplist(&empty, an));
    readstoplist("", &empty, nullptr);
    EXPECT_EQ(empty.len, 0);

    // The literal is split after \x89 because C is a hexadecimal digit and would otherwise be read
    // as part of the escape.
    write("upper.stop", "\xC3\x89""COLE\nThe\n");
    StopList lowered;
    readstoplist("upper", &lowered, lowerstr);
    ASSERT_EQ(lowered.len, 2);
    EXPECT_STREQ(lowered.stop[0], "the");
    // The accented word is first in the file but last in the list: its first byte, 0xC3, is above
    // the 0x74 of "t".
    EXPECT_STREQ(lowered.stop[1], "\xC3\xA9""cole");
}

TEST_F(TsearchHelpers, InvalidUtf8NamesTheFileAndLine)
{
    // 0xE9 opens a three-byte sequence in UTF-8 and a newline cannot continue it, so the second
    // line is invalid while the first is good.
    write("latin.stop", "good\ncaf\xE9\n");
    StopList s;
    auto err = catch_error([&] { readstoplist("latin", &s, nullptr); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22021");
    std::string path = share_.path() + "/tsearch_data/latin.stop";
    EXPECT_NE(err->context.find("line 2 of configuration file \"" + path + "\": \"caf\xE9\n\""), std::string::npos)
        << err->context;
}

TEST_F(TsearchHelpers, MissingStopFileIsAConfigurationError)
{
    StopList s;
    auto err = catch_error([&] { readstoplist("nosuch", &s, nullptr); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "F0000");
    // A search from the end limited to position 0 tests for a prefix; the system's own error text
    // follows and is left unchecked.
    EXPECT_EQ(err->message.rfind("could not open stop-word file \"" + share_.path() + "/tsearch_data/nosuch.stop\": ", 0),
              0u)
        << err->message;
}

TEST_F(TsearchHelpers, LowerCasingAndClassesWorkOnWholeCharacters)
{
    EXPECT_STREQ(lowerstr("\xC3\x89""COLE"), "\xC3\xA9""cole");
    EXPECT_STREQ(lowerstr_with_len("ABC", 0), "");
    EXPECT_STREQ(lowerstr_with_len("ABCD", 2), "ab");
    EXPECT_TRUE(t_isalpha("\xC3\x89"));
    EXPECT_FALSE(t_isdigit("\xC3\x89"));
    EXPECT_TRUE(t_isspace("\xE2\x80\x83")); /* em space */
    EXPECT_TRUE(t_isdigit("7"));
    EXPECT_TRUE(t_isprint("a"));
    EXPECT_FALSE(t_isprint("\x01"));
}

TEST_F(TsearchHelpers, LowerCasingGivesTheLengthOfItsResult)
{
    // Starting from -1 shows that the function really stores a length. The length counts bytes:
    // two accented letters of two bytes and one "t" make 5.
    int n = -1;
    EXPECT_STREQ(lowerstr_measured("\xC3\x89T\xC3\x89", 5, &n), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(lowerstr_measured("AB\0CD", 5, &n), "ab");
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(lowerstr_measured("X", 0, &n), "");
    EXPECT_EQ(n, 0);
    /* Bytes one by one, as tolower maps them in the locale. */
    SetDatabaseEncoding(QX_LATIN1);
    // Zero is left out because it would end the word, so 255 bytes remain. The checks on this
    // result wait until UTF-8 is back, and the loop below uses its own m so that n keeps this
    // length.
    std::string all, expected;
    for (int c = 1; c < 256; c++) {
        all += (char) c;
        expected += (char) tolower(c);
    }
    char *lowered = lowerstr_measured(all.data(), (int) all.size(), &n);
    /* A zero byte or the given length ends the word wherever it falls. */
    std::string base = "ABCDEFGHIJKLMNOPQRST";
    // The last round, at 20, puts the zero byte after the final letter, so the whole word must
    // come back.
    for (size_t at = 0; at <= base.size(); at++) {
        std::string with_zero = base;
        with_zero.insert(at, 1, '\0');
        int m = -1;
        std::string got = lowerstr_measured(with_zero.data(), (int) with_zero.size(), &m);
        EXPECT_EQ(got, std::string("abcdefghijklmnopqrst").substr(0, at)) << at;
        EXPECT_EQ(m, (int) at) << at;
        got = lowerstr_measured(base.data(), (int) at, &m);
        EXPECT_EQ(got, std::string("abcdefghijklmnopqrst").substr(0, at)) << at;
        EXPECT_EQ(m, (int) at) << at;
    }
    SetDatabaseEncoding(QX_UTF8);
    EXPECT_EQ(std::string(lowered), expected);
    EXPECT_EQ(n, 255);
}

// In UTF-8 a word of ASCII bytes is lowered by a table the wide-character
// path filled; a letter outside ASCII sends the word down that path: a word
// and the word followed by one such letter must agree byte for byte.
TEST_F(TsearchHelpers, AsciiWordsLowerAsTheWideCharacterPathLowersThem)
{
    // "@", "[", "`" and "{" are the direct neighbours of the two letter ranges, where a wrong
    // bound would show.
    std::vector<std::string> words = {"A", "Z", "@", "[", "`", "{", "\x7f", "\x01", "MiXeD-Case_42", "I", "i"};
    std::string all;
    for (int c = 1; c < 0x80; c++) {
        words.emplace_back(1, (char) c);
        all += (char) c;
    }
    words.push_back(all);
    for (const std::string &w : words) {
        int n = -1, m = -1;
        std::string fast = lowerstr_measured(w.data(), (int) w.size(), &n);
        std::string with_letter = w + "\xC3\x89";
        std::string slow = lowerstr_measured(with_letter.data(), (int) with_letter.size(), &m);
        EXPECT_EQ(fast + "\xC3\xA9", slow) << w;
        EXPECT_EQ(n, (int) fast.size()) << w;
        // The capital and the small accented letter both take two bytes, so the longer word is
        // exactly two longer.
        EXPECT_EQ(m, n + 2) << w;
    }
    /* A zero byte or the given length ends the word on either path. */
    int n = -1;
    EXPECT_STREQ(lowerstr_measured("AB\0\xC3\x89", 4, &n), "ab");
    EXPECT_EQ(n, 2);
    // The accented letter lies beyond the given length and must not affect the result.
    EXPECT_STREQ(lowerstr_measured("ABCD\xC3\x89", 3, &n), "abc");
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(lowerstr_measured("\0A", 2, &n), "");
    EXPECT_EQ(n, 0);
}

} // namespace

namespace {

// Deriving reuses the directory setup under a separate suite name.
class ThesaurusFileLimits : public TsearchHelpers {};

std::string rules(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "w" + std::to_string(i) + " : x\n";
    return s;
}

TEST_F(ThesaurusFileLimits, RuleNumbersStayWithinSixteenBits)
{
    struct Case {
        const char *name;
        std::string content;
        bool refused;
        const char *message;
    };
    // 65535 is the largest number sixteen bits hold, so the two cases sit on either side of the
    // limit.
    const Case cases[] = {
        {"most_rules", rules(65535), false, nullptr},
        {"too_many_rules", rules(65536), true,
         "thesaurus file has too many rules (rule 65536); at most 65535 are allowed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(std::string(c.name) + ".ths", c.content);
        int count = -1;
        auto err = catch_error([&] { count = thesaurus_count_rules(c.name); });
        // The accepted case has a null message, so it must leave the loop before the message is
        // compared.
        if (!c.refused) {
            ASSERT_FALSE(err) << err->message;
            EXPECT_EQ(count, 65535);
            continue;
        }
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "54000");
        EXPECT_EQ(err->message, c.message);
    }
}

} // namespace
