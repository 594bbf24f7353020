// The configuration file: its token and line syntax, include directives
// with their depth limit, the error limit, applying the file on start and
// on reload, and locating the files at start.
#include "corvex.h"

#include "fuzz/config_lexer_driver.h"
#include "guc_support.h"
#include "miscadmin.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "test_support.h"
#include "utils/guc.h"
#include "utils/timestamp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// A parsed setting copied into strings of its own, so that it outlives the parser's list, which
// parse_file frees before it returns.
struct Entry {
    std::string name;
    std::string value;
    std::string file;
    int line;
};

// Replaces the file's whole content. Binary mode keeps bytes such as \r\n as the test wrote them,
// and the stream is closed on return, so a parser that opens the path next sees the full text.
void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The SQLSTATE of the first report with this message, "" when there is none.
std::string sqlstate_of(const ReportRecorder &rec, const std::string &message)
{
    for (const RecordedReport &r : rec.reports())
        if (r.message == message)
            return unpack_sql_state(r.sqlstate);
    // An empty string never equals a five-character SQLSTATE, so callers that compare the result
    // also prove that the message was reported.
    return "";
}

// The two members are independent: a file with a bad line gives ok = false and still lists the
// entries of its good lines.
struct ParseResult {
    bool ok;
    std::vector<Entry> entries;
};

// Runs ParseConfigFile on a path and returns its verdict with a copy of the list it built. The
// defaults stand for a main file: no calling file, depth 0, and errors reported at LOG. Tests pass
// another depth or level to reach the nesting limit or the stop at the first error.
ParseResult parse_file(const std::string &path, int elevel = LOG, const char *calling_file = nullptr,
                       bool strict = true, int depth = 0)
{
    ScratchContext scratch;
    ConfigVariable *head = nullptr;
    ConfigVariable *tail = nullptr;
    ParseResult result;
    result.ok = ParseConfigFile(path.c_str(), calling_file, strict, depth, elevel, &head, &tail);
    // The list is copied before FreeConfigVariables releases it, and also when parsing failed,
    // since good lines may have been collected by then.
    for (ConfigVariable *item = head; item != nullptr; item = item->next)
        result.entries.push_back({item->name, item->value, item->filename, item->sourceline});
    FreeConfigVariables(head);
    return result;
}

class ConfigFileTest : public GucTest {
  protected:
    ScratchDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::string conf = dir / "corvex.conf";

    // Each call overwrites corvex.conf, so a test can parse several texts in turn and expect
    // messages that name the same path.
    ParseResult parse_text(const std::string &text, int elevel = LOG)
    {
        write_file(conf, text);
        return parse_file(conf, elevel);
    }
};

// ---- the token and line syntax ----

struct LineCase {
    const char *text;
    const char *name;  // null: a syntax error
    const char *value; // the value, or the error message's tail after the file and line
};

// An octal escape takes up to three digits and keeps the low byte: \1011 is \101 (65, A) followed
// by 1, and \501 is 321, less 256 is 65, again A. Letters directly after an integer belong to it
// as a unit, so 12kB is one token, while 1e5 is 1 with the unit e and then a stray 5. A real takes
// an exponent after a decimal point but no unit. An unquoted value may be a.b.c, but abc.def has
// the form of a qualified name and needs quotes.
const LineCase kLineCases[] = {
    {"shared_buffers = 128MB\n", "shared_buffers", "128MB"},
    {"shared_buffers 128MB\n", "shared_buffers", "128MB"},
    {"shared_buffers=128MB # comment\n", "shared_buffers", "128MB"},
    {"\t shared_buffers\t=\t128MB\r\n", "shared_buffers", "128MB"},
    {"search_path = '\"$user\", public'\n", "search_path", "\"$user\", public"},
    {"log_line_prefix = '%t [%p]: '\n", "log_line_prefix", "%t [%p]: "},
    {"x = 'it''s'\n", "x", "it's"},
    {"x = 'it\\'s'\n", "x", "it's"},
    {"x = '\\101'\n", "x", "A"},
    {"x = '\\1011'\n", "x", "A1"},      // at most three octal digits
    {"x = '\\501'\n", "x", "A"},        // 0501 truncated to a byte
    {"x = '\\7'\n", "x", "\a"},
    {"x = 'a\\b\\f\\n\\r\\tz'\n", "x", "a\b\f\n\r\tz"},
    {"x = 'a\\\\b\\q'\n", "x", "a\\bq"},
    {"x = ''\n", "x", ""},
    {"x = ''''\n", "x", "'"},
    {"custom.option = 1\n", "custom.option", "1"},
    {"x = a.b.c\n", "x", "a.b.c"},       // an unquoted string
    {"x = a-b:c/d\n", "x", "a-b:c/d"},
    {"x = 'abc.def'\n", "x", "abc.def"},
    {"x = 0x1F\n", "x", "0x1F"},
    {"x = 12kB\n", "x", "12kB"},
    {"x = 0x\n", "x", "0x"}, // "0" with the unit word "x"
    {"x = -5\n", "x", "-5"},
    {"x = +1.5e-3\n", "x", "+1.5e-3"},
    {"x = 2.5E+3\n", "x", "2.5E+3"},
    {"x = .\n", "x", "."},              // a real
    {"x = 5.\n", "x", "5."},
    {"x = abc\n", "x", "abc"},
    {"x = 'q'", "x", "q"},              // the last line needs no newline
    {"x = 5 # c", "x", "5"},
    {"work_mem = '5 kB'\n", "work_mem", "5 kB"},
    {"x = \xc3\xa9t\xc3\xa9\n", "x", "\xc3\xa9t\xc3\xa9"}, // high bytes are letters
    // errors
    {"work_mem = 5 kB\n", nullptr, "line 1, near token \"kB\""},
    {"work_mem = 1.5MB\n", nullptr, "line 1, near token \"MB\""},
    {"x = 1e5\n", nullptr, "line 1, near token \"5\""},
    {"x = 1.5kB\n", nullptr, "line 1, near token \"kB\""},
    {"x = abc.def\n", nullptr, "line 1, near token \"abc.def\""},
    {"log_directory = /var/log\n", nullptr, "line 1, near token \"/\""},
    {"x = 'unterminated\n", nullptr, "line 1, near token \"'\""},
    {"x = 'a\\'\n", nullptr, "line 1, near token \"'\""},
    {"x = 'a\\", nullptr, "line 1, near token \"'\""}, // a backslash at the end of the file
    {"x =\n", nullptr, "line 1, near end of line"},
    {"x\n", nullptr, "line 1, near end of line"},
    {"= 5\n", nullptr, "line 1, near token \"=\""},
    {"5 = 5\n", nullptr, "line 1, near token \"5\""},
    {"x = = 5\n", nullptr, "line 1, near token \"=\""},
    {"x = 5 6\n", nullptr, "line 1, near token \"6\""},
    {"x-y = 5\n", nullptr, "line 1, near token \"x-y\""},
    {"a.b.c = 5\n", nullptr, "line 1, near token \"a.b.c\""},
    {"x = 0x1F.5\n", nullptr, "line 1, near token \".5\""},
    {"x = -\n", nullptr, "line 1, near token \"-\""},
    {"x = 1.5e\n", nullptr, "line 1, near token \"e\""}, // an exponent needs a digit
    {"x = 1.5 6\n", nullptr, "line 1, near token \"6\""},
};

TEST_F(ConfigFileTest, LinesGiveTheirEntryOrTheirSyntaxError)
{
    for (const LineCase &c : kLineCases) {
        // A new recorder for each case keeps the reports of earlier lines out of the match.
        ReportRecorder rec;
        ParseResult r = parse_text(c.text);
        if (c.name != nullptr) {
            EXPECT_TRUE(r.ok) << c.text << rec.all_text();
            ASSERT_EQ(r.entries.size(), 1u) << c.text;
            EXPECT_EQ(r.entries[0].name, c.name) << c.text;
            EXPECT_EQ(r.entries[0].value, c.value) << c.text;
            EXPECT_EQ(r.entries[0].file, conf);
            EXPECT_EQ(r.entries[0].line, 1) << c.text;
        } else {
            EXPECT_FALSE(r.ok) << c.text;
            // The line with the error must leave no half-built entry behind, even when its name
            // was read correctly.
            EXPECT_TRUE(r.entries.empty()) << c.text;
            std::string expected = "syntax error in file \"" + conf + "\" " + c.value;
            EXPECT_TRUE(rec.has(LOG, expected)) << c.text << "\nwanted: " << expected << "\ngot:\n"
                                                << rec.all_text();
            // 42601 is the SQLSTATE for a syntax error.
            EXPECT_EQ(sqlstate_of(rec, expected), "42601");
        }
    }
}

TEST_F(ConfigFileTest, EntriesKeepFileOrderAndLineNumbersAcrossBlankAndBadLines)
{
    ReportRecorder rec;
    ParseResult r = parse_text("# head\n\n  a = 1\nbad line here\nB = 'two'\n\n   \n# c\nc.d 3");
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].name, "a");
    EXPECT_EQ(r.entries[0].line, 3);
    EXPECT_EQ(r.entries[1].name, "B"); // case kept
    EXPECT_EQ(r.entries[1].line, 5);
    EXPECT_EQ(r.entries[2].name, "c.d");
    EXPECT_EQ(r.entries[2].line, 9);
    EXPECT_TRUE(rec.has(LOG, "syntax error in file \"" + conf + "\" line 4, near token \"here\""));
}

TEST_F(ConfigFileTest, LongLinesAcrossReadBlocksAreReadWhole)
{
    // values longer than the scanner's line and read buffers, the second line across a block boundary
    std::string first(300, 'a');
    // The first value is quoted and this one is not, so both kinds of token are tried at a length
    // that needs more than one buffer.
    std::string second(20000, 'b');
    ParseResult r = parse_text("x = '" + first + "'\ny = " + second + "\nz = 1\n");
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].value, first);
    EXPECT_EQ(r.entries[1].value, second);
    EXPECT_EQ(r.entries[2].line, 3);
}

TEST_F(ConfigFileTest, ReadFailureEndsTheParseWithTheScannersMessage)
{
    // A file open only for writing cannot be read: the scanner's fatal error.
    FILE *fp = fopen(conf.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    ScratchContext scratch;
    ConfigVariable *head = nullptr;
    ConfigVariable *tail = nullptr;
    ReportRecorder rec;
    // ParseConfigFp takes an open stream, which lets the test supply one that cannot be read;
    // going through a path would open the file for reading. The stream stays with the caller,
    // which closes it below.
    EXPECT_FALSE(ParseConfigFp(fp, conf.c_str(), 0, LOG, &head, &tail));
    fclose(fp);
    EXPECT_EQ(head, nullptr);
    EXPECT_TRUE(rec.has(LOG, "input in configuration file scanner failed at file \"" + conf + "\" line 1"))
        << rec.all_text();
    // the recovery point and line counter of an enclosing read are back
    EXPECT_EQ(GUC_flex_fatal_jmp, nullptr);
    // The same file, now readable, must parse, which shows that the failed scan left no state to
    // upset the next one.
    EXPECT_TRUE(parse_text("a = 1\n").ok);
}

// GUC_scanstr takes the token with its outer quotes and returns the text they enclose. A doubled
// quote gives one quote, \101 gives A, and \0 puts in a zero byte, which ends the C string after
// "tail".
TEST_F(ConfigFileTest, GucScanstrUnquotes)
{
    ScratchContext scratch;
    EXPECT_STREQ(GUC_scanstr("'it''s'"), "it's");
    EXPECT_STREQ(GUC_scanstr("'\\101\\102'"), "AB");
    EXPECT_STREQ(GUC_scanstr("'\\\\'"), "\\");
    EXPECT_STREQ(GUC_scanstr("'tail\\0'"), "tail");
}

// ---- the error limit ----

TEST_F(ConfigFileTest, TheHundredthSyntaxErrorAbandonsTheFile)
{
    // The counts lie on both sides of the limit: 99 errors let the parse reach the last line, 100
    // end it, and 150 show that no syntax error is reported after the hundredth.
    struct Case {
        int bad_lines;
        size_t reports; // syntax-error reports
        bool abandoned;
    };
    for (Case c : {Case{99, 99, false}, Case{100, 100, true}, Case{150, 100, true}}) {
        std::string text;
        for (int i = 0; i < c.bad_lines; i++)
            text += "= bad\n";
        text += "good = 1\n";
        ReportRecorder rec;
        ParseResult r = parse_text(text);
        EXPECT_FALSE(r.ok);
        size_t syntax = 0;
        // rfind with position 0 matches at the start alone, so this counts messages with that
        // prefix and leaves out the "too many syntax errors" report, which has the words further
        // in.
        for (const std::string &m : rec.messages(LOG))
            syntax += m.rfind("syntax error in file", 0) == 0;
        EXPECT_EQ(syntax, c.reports) << c.bad_lines;
        std::string abandon = "too many syntax errors found, abandoning file \"" + conf + "\"";
        EXPECT_EQ(rec.has(LOG, abandon), c.abandoned) << c.bad_lines;
        // the good line after the errors is read only when the file was not abandoned
        EXPECT_EQ(r.entries.size(), c.abandoned ? 0u : 1u) << c.bad_lines;
        if (c.abandoned) {
            // 54000 is the SQLSTATE for a program limit exceeded.
            EXPECT_EQ(sqlstate_of(rec, abandon), "54000");
        }
    }
}

TEST_F(ConfigFileTest, ChildLevelStopsAtTheFirstError)
{
    ReportRecorder rec;
    // With DEBUG2 in place of LOG the limit of a hundred does not apply: the first bad line ends
    // the file. The exact list below proves that "= b" was not reported, and the empty entries
    // that "ok = 1" was not reached.
    ParseResult r = parse_text("= a\n= b\nok = 1\n", DEBUG2);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_EQ(rec.messages(DEBUG2),
              (std::vector<std::string>{"syntax error in file \"" + conf + "\" line 1, near token \"=\"",
                                        "too many syntax errors found, abandoning file \"" + conf + "\""}));
}

// ---- include directives ----

TEST_F(ConfigFileTest, IncludesAreRelativeToTheIncludingFile)
{
    std::filesystem::create_directories(dir / "sub/deeper");
    // The nested name is given relative to sub, where this file lies, not to the directory of the
    // main file. The setting after the include checks that reading resumes in the right place.
    write_file(dir / "sub/a.conf", "a = 1\ninclude 'deeper/b.conf'\na2 = 2\n");
    // The capitals show that directives are matched without regard to case. A missing file is
    // logged as skipped here and does not make the parse fail, unlike a plain include.
    write_file(dir / "sub/deeper/b.conf", "b = 3\nINCLUDE_IF_EXISTS 'missing.conf'\n");
    ReportRecorder rec;
    ParseResult r = parse_text("first = 0\ninclude = 'sub/a.conf'\nlast = 9\n");
    EXPECT_TRUE(r.ok) << rec.all_text();
    std::vector<std::string> names;
    for (const Entry &e : r.entries)
        names.push_back(e.name);
    // Entries of an included file take the place of the directive, so b, from two levels down,
    // lands between a and a2. Order matters to anyone who reads the list as if it were one file.
    EXPECT_EQ(names, (std::vector<std::string>{"first", "a", "b", "a2", "last"}));
    EXPECT_EQ(r.entries[2].file, dir / "sub/deeper/b.conf");
    EXPECT_EQ(r.entries[2].line, 1);
    EXPECT_EQ(r.entries[3].line, 3); // the including file's line count is intact
    EXPECT_EQ(r.entries[4].line, 3);
    EXPECT_TRUE(rec.has(LOG, "skipping missing configuration file \"" + dir.path() + "/sub/deeper/missing.conf\""));
}

TEST_F(ConfigFileTest, MissingIncludeIsAnErrorButParsingGoesOn)
{
    ReportRecorder rec;
    ParseResult r = parse_text("include 'nope.conf'\nafter = 1\n");
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].name, "after");
    std::string msg = "could not open configuration file \"" + dir.path() + "/nope.conf\": No such file or directory";
    // 58P01 is the SQLSTATE for an undefined file. Since sqlstate_of gives "" for an unknown
    // message, this also checks the message itself.
    EXPECT_EQ(sqlstate_of(rec, msg), "58P01") << rec.all_text();
}

TEST_F(ConfigFileTest, SelfIncludeStopsAtTheNestingLimit)
{
    ReportRecorder rec;
    // The file includes itself, so each level adds its x and then opens the next, until the depth
    // check refuses.
    ParseResult r = parse_text("x = 1\ninclude 'corvex.conf'\n");
    EXPECT_FALSE(r.ok);
    // depths 0 to 10 are read, each contributing its line; depth 11 is refused
    EXPECT_EQ(r.entries.size(), 11u);
    std::string depth_msg =
        "could not open configuration file \"corvex.conf\": maximum nesting depth exceeded";
    // The list is exact: the refusal is reported once, by the level that met it, and the ten
    // levels above pass the failure on without a report of their own.
    EXPECT_EQ(rec.messages(LOG), std::vector<std::string>{depth_msg});
    EXPECT_EQ(sqlstate_of(rec, depth_msg), "54000");

    // the limit itself: a file opened at depth 10 is read, at 11 it is not
    ReportRecorder rec2;
    EXPECT_TRUE(parse_file(conf, LOG, nullptr, true, 11).entries.empty());
    // The include is gone, so the parse at depth 10 can succeed; with it, the next level would be
    // 11 and fail.
    write_file(conf, "y = 2\n");
    ParseResult at_limit = parse_file(conf, LOG, nullptr, true, 10);
    EXPECT_TRUE(at_limit.ok);
    EXPECT_EQ(at_limit.entries.size(), 1u);
}

TEST_F(ConfigFileTest, RelativeMainFileIsFoundInTheDataDirectory)
{
    char *saved = DataDir;
    // With no calling file, a relative name is resolved against DataDir. The pointer is borrowed
    // from dir, so the old one is put back right after the parse, before an assertion can leave
    // the test.
    DataDir = const_cast<char *>(dir.path().c_str());
    write_file(dir / "other.conf", "z = 'in data dir'\n");
    ParseResult r = parse_file("other.conf");
    DataDir = saved;
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].file, dir / "other.conf");
}

// Joins one to four seed texts, changes or inserts up to six bytes and hands the result to
// config_lexer_fuzz::step, which returns an empty string when it finds nothing wrong and a
// description otherwise.
TEST(ConfigLexerFuzz, MutatedFilesAreReadOrRefusedProperly)
{
    static const char *const kSeeds[] = {
        "a = 1\n", "b 'x''y'\n", "c.d = 0x1F # c\n", "e=-1.5e+3\r\n", "f = 'a\\'b\\101'\n",
        "g = /tmp\n",  "h = a.b.c\n", "\n\n# only\n", "i = 5 kB\n", "j = 'open\n", "k\n=\n",
    };
    static const char kAlphabet[] = "ab_.=#'\\ \t\n\r0x19eE+-/:kB\x80\xff";
    int saved = log_min_messages;
    // Raised so that thousands of refused inputs do not fill the log.
    log_min_messages = ERROR;
    // The fixed seed gives the same engine output on each run, so a failing input can be met
    // again.
    std::mt19937_64 rng(20261227);
    for (int round = 0; round < 20000; round++) {
        ScratchContext scratch;
        std::string text;
        int pieces = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int p = 0; p < pieces; p++)
            text += kSeeds[std::uniform_int_distribution<size_t>(0, std::size(kSeeds) - 1)(rng)];
        int edits = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int e = 0; e < edits; e++) {
            // text.size() - 1 cannot wrap around: at least one seed was added, no seed is empty,
            // and edits replace or insert but never remove.
            size_t pos = std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng);
            // The upper bound is inclusive and sizeof counts the closing zero byte, so the last
            // usable index is sizeof - 2.
            char c = kAlphabet[std::uniform_int_distribution<size_t>(0, sizeof(kAlphabet) - 2)(rng)];
            if (rng() % 2)
                text[pos] = c;
            else
                text.insert(text.begin() + (long) pos, c);
        }
        std::string problem =
            config_lexer_fuzz::step(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        ASSERT_EQ(problem, "") << "input: " << text;
    }
    log_min_messages = saved;
}

// ---- applying the file ----

class ProcessConfigTest : public ConfigFileTest {
  protected:
    void SetUp() override
    {
        ConfigFileTest::SetUp();
        // ProcessConfigFile is given a context but no path; it reads the file that config_file
        // names, so this must be set before a test calls it.
        SetConfigOption("config_file", conf.c_str(), QXC_QXMASTER, GUC_SOURCE_OVERRIDE);
    }
    // The tail tells the outcomes apart: it is empty when a start fails, and on a reload says
    // whether nothing or the unaffected part was applied.
    std::string contains_errors(const char *tail) const
    {
        return "configuration file \"" + conf + "\" contains errors" + tail;
    }
};

TEST_F(ProcessConfigTest, StartAppliesTheFileAndRecordsWhereEachValueCameFrom)
{
    write_file(conf, "work_mem = 8MB\nshared_buffers = 256\n\nsearch_path = 'a, b'\n");
    TimestampMicros before = QxReloadTime;
    ReportRecorder rec;
    ProcessConfigFile(QXC_QXMASTER);
    EXPECT_TRUE(rec.messages(LOG).empty()) << rec.all_text(); // changes are logged on reloads only
    EXPECT_EQ(show("work_mem"), "8MB");
    // A bare number is taken in the parameter's own unit, here 256 blocks.
    EXPECT_EQ(current("shared_buffers"), "256");
    EXPECT_EQ(current("search_path"), "a, b");
    GucVariable *record = find_option("search_path", false, ERROR);
    EXPECT_EQ(record->source, GUC_SOURCE_FILE);
    EXPECT_STREQ(record->sourcefile, conf.c_str());
    EXPECT_EQ(record->sourceline, 4);
    EXPECT_GT(QxReloadTime, before);
}

TEST_F(ProcessConfigTest, AnyErrorAtStartEndsTheStart)
{
    // One text for each way to fail: bad syntax, an unknown name, and a value the parameter
    // refuses.
    for (const char *text : {"work_mem = 5 kB\n", "no_such_option = 1\n", "work_mem = 'lots'\n"}) {
        // Puts the parameters back to their defaults between cases. That also drops config_file,
        // so it is set again on the next line.
        InitializeGUCOptions();
        SetConfigOption("config_file", conf.c_str(), QXC_QXMASTER, GUC_SOURCE_OVERRIDE);
        write_file(conf, text);
        ReportRecorder rec;
        auto err = catch_error([] { ProcessConfigFile(QXC_QXMASTER); });
        ASSERT_TRUE(err.has_value()) << text;
        EXPECT_EQ(err->message, contains_errors("")) << text;
        // F0000 is the SQLSTATE for a configuration file error.
        EXPECT_EQ(err->sqlstate_text(), "F0000");
    }
}

TEST_F(ProcessConfigTest, ReloadWithAnUnknownNameOrBadSyntaxAppliesNothing)
{
    write_file(conf, "work_mem = 8MB\n");
    ProcessConfigFile(QXC_QXMASTER);
    for (const char *text : {"work_mem = 16MB\nno_such_option = 1\n", "work_mem = 16MB\nwork_mem 1.5MB\n"}) {
        write_file(conf, text);
        ReportRecorder rec;
        ProcessConfigFile(QXC_SIGHUP);
        // work_mem comes before the bad line in both texts, so 8MB shows that the whole file is
        // checked before any value is set.
        EXPECT_EQ(show("work_mem"), "8MB") << text;
        EXPECT_TRUE(rec.has(LOG, contains_errors("; no changes were applied"))) << text << rec.all_text();
    }
    // The loop above checks the summary; this pass checks that the unknown name is also reported
    // with its own file and line.
    ReportRecorder rec;
    write_file(conf, "work_mem = 16MB\nno_such_option = 1\n");
    ProcessConfigFile(QXC_SIGHUP);
    std::string unknown = "unrecognized configuration parameter \"no_such_option\" in file \"" + conf + "\" line 2";
    EXPECT_TRUE(rec.has(LOG, unknown)) << rec.all_text();
}

TEST_F(ProcessConfigTest, ReloadAppliesGoodLinesAroundARefusedValue)
{
    write_file(conf, "work_mem = 8MB\n");
    ProcessConfigFile(QXC_QXMASTER);
    // Unlike an unknown name, a refused value costs its own line alone, so the lines before and
    // after it take effect. custom.option is accepted without being a known parameter because its
    // name is qualified.
    write_file(conf, "work_mem = 16MB\nmaintenance_work_mem = 'lots'\ncustom.option = 'yes'\n");
    ReportRecorder rec;
    ProcessConfigFile(QXC_SIGHUP);
    EXPECT_EQ(show("work_mem"), "16MB");
    EXPECT_EQ(current("custom.option"), "yes");
    EXPECT_TRUE(rec.has(LOG, "parameter \"work_mem\" changed to \"16MB\"")) << rec.all_text();
    EXPECT_TRUE(rec.has(LOG, contains_errors("; unaffected changes were applied"))) << rec.all_text();
}

TEST_F(ProcessConfigTest, ReloadLogsOnlyValuesThatChanged)
{
    write_file(conf, "work_mem = 8MB\nsearch_path = 'x'\n");
    ProcessConfigFile(QXC_QXMASTER);
    // 8192kB is 8MB written differently, so it is no change and must not be logged; the search
    // path does change.
    write_file(conf, "work_mem = '8192kB'\nsearch_path = 'y'\n");
    ReportRecorder rec;
    ProcessConfigFile(QXC_SIGHUP);
    EXPECT_EQ(rec.messages(LOG), std::vector<std::string>{"parameter \"search_path\" changed to \"y\""});
}

TEST_F(ProcessConfigTest, RemovedLineReturnsTheParameterToItsDefault)
{
    // The defaults are taken before the file is first applied, so the test does not depend on what
    // they are.
    std::string boot = current("work_mem");
    std::string boot_timeout = current("checkpoint_timeout");
    write_file(conf, "work_mem = 8MB\nshared_buffers = 256\ncheckpoint_timeout = 77\n");
    ProcessConfigFile(QXC_QXMASTER);
    ASSERT_EQ(show("work_mem"), "8MB");
    ASSERT_EQ(current("checkpoint_timeout"), "77");

    // shared_buffers stays in the file, which keeps the restart-only case out of this reload and
    // leaves exactly two removals to report.
    write_file(conf, "shared_buffers = 256\n");
    ReportRecorder rec;
    ProcessConfigFile(QXC_SIGHUP);
    EXPECT_EQ(current("work_mem"), boot);
    EXPECT_EQ(current("checkpoint_timeout"), boot_timeout); // a reload-time parameter too
    GucVariable *record = find_option("work_mem", false, ERROR);
    EXPECT_EQ(record->source, GUC_SOURCE_DEFAULT);
    // Both sources must go back to the default. A reset_source still naming the file would keep a
    // removed line as the value that RESET returns to.
    EXPECT_EQ(record->reset_source, GUC_SOURCE_DEFAULT);
    EXPECT_EQ(rec.messages(LOG),
              (std::vector<std::string>{
                  "parameter \"checkpoint_timeout\" removed from configuration file, reset to default",
                  "parameter \"work_mem\" removed from configuration file, reset to default"}));

    // a restart-only parameter keeps its value and the reload says so
    write_file(conf, "");
    // Forgets the two removal messages, so the checks below see the second reload alone.
    rec.clear();
    ProcessConfigFile(QXC_SIGHUP);
    EXPECT_EQ(current("shared_buffers"), "256");
    EXPECT_TRUE(rec.has(LOG, "parameter \"shared_buffers\" cannot be changed without restarting the server"));
    EXPECT_TRUE(rec.has(LOG, contains_errors("; unaffected changes were applied")));
}

TEST_F(ProcessConfigTest, RemovedLineKeepsAValueFromAHigherSource)
{
    write_file(conf, "work_mem = 8MB\n");
    ProcessConfigFile(QXC_QXMASTER);
    // A session setting ranks above the file, so the reload may change what lies beneath it but
    // not the value in force.
    set_session("work_mem", "2MB");
    write_file(conf, "");
    ReportRecorder rec;
    ProcessConfigFile(QXC_SIGHUP);
    EXPECT_EQ(show("work_mem"), "2MB");
    EXPECT_TRUE(rec.messages(LOG).empty()) << rec.all_text();
    // The value in force did not change and nothing was logged, yet the reset value underneath has
    // stopped coming from the file.
    EXPECT_EQ(find_option("work_mem", false, ERROR)->reset_source, GUC_SOURCE_DEFAULT);
}

TEST_F(ProcessConfigTest, RemovedLineFallsBackToTheEnvironmentsValue)
{
    // Must come before InitializeGUCOptions, which takes the variable into account when it sets
    // the starting values.
    EnvVar env("QXDATESTYLE", "SQL, DMY");
    InitializeGUCOptions();
    SetConfigOption("config_file", conf.c_str(), QXC_QXMASTER, GUC_SOURCE_OVERRIDE);
    ASSERT_EQ(current("datestyle"), "SQL, DMY");
    write_file(conf, "datestyle = 'ISO, MDY'\n");
    ProcessConfigFile(QXC_QXMASTER);
    EXPECT_EQ(current("datestyle"), "ISO, MDY");
    write_file(conf, "");
    ProcessConfigFile(QXC_SIGHUP);
    EXPECT_EQ(current("datestyle"), "SQL, DMY");
    // The value alone could have been left over; the source shows that it was taken from the
    // environment again.
    EXPECT_EQ(find_option("datestyle", false, ERROR)->source, GUC_SOURCE_ENVIRONMENT);
}

TEST_F(ProcessConfigTest, RestartOnlyParameterChangedOnReloadKeepsItsValue)
{
    write_file(conf, "shared_buffers = 256\n");
    ProcessConfigFile(QXC_QXMASTER);
    // Differs from the running 256, so the reload has to report it; the later return to 256
    // matches the running value and must be silent.
    write_file(conf, "shared_buffers = 512\n");
    ReportRecorder rec;
    ProcessConfigFile(QXC_SIGHUP);
    EXPECT_EQ(current("shared_buffers"), "256");
    EXPECT_TRUE(rec.has(LOG, "parameter \"shared_buffers\" cannot be changed without restarting the server"));
    // the same value again is no change
    write_file(conf, "shared_buffers = 256\n");
    rec.clear();
    ProcessConfigFile(QXC_SIGHUP);
    EXPECT_TRUE(rec.messages(LOG).empty()) << rec.all_text();
}

// ---- locating the files at start ----

class SelectConfigFilesTest : public GucTest {
  protected:
    ScratchDir dir;
    char *saved_datadir = nullptr;
    void SetUp() override
    {
        GucTest::SetUp();
        // A copy of its own, because SelectConfigFiles changes DataDir and TearDown hands this
        // copy back after freeing the one the test left. A null DataDir is kept as null, since
        // strdup needs a string.
        saved_datadir = DataDir != nullptr ? strdup(DataDir) : nullptr;
    }
    void TearDown() override
    {
        // DataDir must point to malloc memory or be null at this point, so a test in this class
        // must not aim it at a string it does not own, as the relative main file test does for a
        // moment.
        free(DataDir);
        DataDir = saved_datadir;
    }
    // SelectConfigFiles with what it wrote to standard error.
    std::pair<bool, std::string> select(const char *userDoption)
    {
        // Capture begins just before the call and ends in the return statement, so a test can call
        // select several times and get each call's text separately.
        testing::internal::CaptureStderr();
        bool ok = SelectConfigFiles(userDoption, "corvex");
        return {ok, testing::internal::GetCapturedStderr()};
    }
};

TEST_F(SelectConfigFilesTest, DataDirectoryOptionFindsEveryFile)
{
    write_file(dir / "corvex.conf", "work_mem = 4MB\n");
    // Keeps a QXDATA from the surrounding environment out of the test, so the directory can come
    // from the option alone.
    EnvVar env("QXDATA", nullptr);
    auto [ok, err] = select(dir.path().c_str());
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(current("config_file"), dir / "corvex.conf");
    EXPECT_EQ(current("data_directory"), dir.path());
    EXPECT_STREQ(DataDir, dir.path().c_str());
    // Neither this file nor the ident file was created: their default paths are filled in without
    // the files having to exist.
    EXPECT_EQ(current("hba_file"), dir / "qx_hba.conf");
    EXPECT_EQ(current("ident_file"), dir / "qx_ident.conf");
    EXPECT_EQ(show("work_mem"), "4MB");
    EXPECT_EQ(current("timezone_abbreviations"), "Default");
}

TEST_F(SelectConfigFilesTest, TheFileMayNameTheOtherLocations)
{
    std::filesystem::create_directories(dir / "data");
    // The configuration file lies in dir but moves the data directory to dir/data, so the two
    // places can be told apart in the checks below.
    write_file(dir / "corvex.conf", "data_directory = '" + dir.path() + "/data'\nhba_file = 'h.conf'\n");
    EnvVar env("QXDATA", dir.path().c_str());
    // h.conf is a relative name and is made absolute from the working directory, which is
    // therefore fixed here.
    ChangeDir cd(dir.path());
    auto [ok, err] = select(nullptr);
    ASSERT_TRUE(ok) << err;
    EXPECT_STREQ(DataDir, (dir / "data").c_str());
    EXPECT_EQ(current("hba_file"), dir / "h.conf");
    // The default for ident_file follows the configuration directory, not the data directory that
    // the file named.
    EXPECT_EQ(current("ident_file"), dir / "qx_ident.conf");
}

TEST_F(SelectConfigFilesTest, WithoutADirectoryOrAFileItSaysWhatIsMissing)
{
    EnvVar env("QXDATA", nullptr);
    auto [ok, err] = select(nullptr);
    EXPECT_FALSE(ok);
    // The text is compared whole; its first word is the program name that select passes in.
    EXPECT_EQ(err, "corvex does not know where to find the server configuration file.\n"
                   "You must specify the --config-file or -D invocation option or set the QXDATA "
                   "environment variable.\n");

    // Here a directory is given but does not exist, so the message names the full path that was
    // tried instead of asking for an option.
    auto [ok2, err2] = select((dir / "absent").c_str());
    EXPECT_FALSE(ok2);
    EXPECT_EQ(err2, "corvex cannot access the server configuration file \"" + dir.path() +
                        "/absent/corvex.conf\": No such file or directory\n");
}

} // namespace
