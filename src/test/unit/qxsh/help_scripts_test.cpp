// The help commands (\h, \?) and the commands that reach the file system
// and the shell (\o, \w, \i, \ir, \cd, \setenv, \!).
#include "corvex_fe.h"

#include "qxsh/command.h"
#include "qxsh/help.h"
#include "qxsh/settings.h"
#include "qxsh/sql_help.h"
#include "support/scratch_dir.h"
#include "session_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

using Outcome = qxsh_test::SlashOutcome;


// No connection is opened here; a test that needs one sets pset.connection and leaves the closing
// to TearDown. A server local to the test body is already destroyed by then.
class Slash : public ::testing::Test {
  protected:
    void SetUp() override
    {
        qxsh_test::fresh_settings();
        state = qxsh_scan_create();
        query = createZQExpBuffer();
    }
    void TearDown() override
    {
        qxsh_scan_destroy(state);
        destroyZQExpBuffer(query);
        if (pset.connection != nullptr)
            ZQfinish(pset.connection);
        pset.connection = nullptr;
    }
    Outcome slash(const std::string &line) { return qxsh_test::run_slash(state, line, query); }
    static std::string read_file(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Collects the names from the "Command:" headings in order of appearance. The 13 is the length
    // of the marker: in "Command:     ABORT\n" the name starts at 13, the newline is at 18, and
    // substr takes 5 characters.
    static std::vector<std::string> commands_of(const std::string &text)
    {
        std::vector<std::string> names;
        size_t pos = 0;
        while ((pos = text.find("Command:     ", pos)) != std::string::npos) {
            pos += 13;
            names.push_back(text.substr(pos, text.find('\n', pos) - pos));
        }
        return names;
    }

    QxshScanState *state = nullptr;
    ZQExpBuffer query = nullptr;
};

// The table ends with an entry whose cmd is null, and QL_HELP_COUNT must equal the number of
// entries before it. Requiring strcmp to be below zero rules out duplicates as well as wrong
// order.
TEST(SqlHelpTable, SortedUpperCaseAndClosed)
{
    int n = 0;
    for (; QL_HELP[n].cmd != nullptr; n++) {
        if (n > 0) {
            EXPECT_LT(strcmp(QL_HELP[n - 1].cmd, QL_HELP[n].cmd), 0) << QL_HELP[n].cmd;
        }
        for (const char *c = QL_HELP[n].cmd; *c != '\0'; c++) {
            EXPECT_TRUE((*c >= 'A' && *c <= 'Z') || *c == ' ') << QL_HELP[n].cmd;
        }
        ZQExpBufferData buf;
        initZQExpBuffer(&buf);
        QL_HELP[n].syntaxfunc(&buf);
        // Counting starts at 1 because the last line has no newline of its own: a syntax of three
        // lines holds two newlines.
        int lines = 1;
        for (size_t i = 0; i < buf.len; i++)
            lines += buf.data[i] == '\n';
        EXPECT_EQ(lines, QL_HELP[n].nl_count) << QL_HELP[n].cmd;
        termZQExpBuffer(&buf);
    }
    EXPECT_EQ(n, QL_HELP_COUNT);
}

TEST_F(Slash, HelpFindsCommandsByPrefixThenFallsBack)
{
    // An exact name wins, so "select" does not bring up SELECT INTO, while "sel" finds both. When
    // the whole text matches nothing, trailing words are given up: "create table foo" is looked up
    // as "create table", this time by prefix, so CREATE TABLESPACE is listed too.
    struct Case {
        const char *line;
        std::vector<std::string> commands;
    } cases[] = {
        {"h select", {"SELECT"}},
        {"h SELECT ;", {"SELECT"}},
        {"h sel", {"SELECT", "SELECT INTO"}},
        {"help create table foo", {"CREATE TABLE", "CREATE TABLE AS", "CREATE TABLESPACE"}},
        {"h vacuum full foo", {"VACUUM"}},
    };
    for (const Case &c : cases) {
        Outcome r = slash(c.line);
        EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE);
        EXPECT_EQ(commands_of(r.out), c.commands) << c.line;
    }
    Outcome abort = slash("h abort");
    EXPECT_EQ(abort.out, "Command:     ABORT\nDescription: abort the current transaction\nSyntax:\n"
                         "ABORT [ WORK | TRANSACTION ]\n\n");
    EXPECT_EQ(commands_of(slash("h *").out).size(), static_cast<size_t>(QL_HELP_COUNT));
    EXPECT_EQ(slash("h nothing").out,
              "No help available for \"nothing\".\nTry \\h with no arguments to see available help.\n");
}

/*
 * Every entry's answer to \h NAME, byte for byte, and the listing of \h, against
 * data/sql_help.txt (the answer to \h *, every entry in order) and
 * data/sql_help_listing.txt. A deliberate change rewrites both: run the test with
 * CORVEX_WRITE_HELP=<directory> and review the diff.
 */
TEST_F(Slash, HelpOfEveryEntryMatchesTheGoldenText)
{
    std::string all = slash("h *").out;
    std::string listing = slash("h").out;
    // The files are written and closed before the golden text is read, so pointing the variable at
    // the data directory makes the comparisons below use the new text.
    if (const char *dir = getenv("CORVEX_WRITE_HELP")) {
        std::ofstream(std::string(dir) + "/sql_help.txt") << all;
        std::ofstream(std::string(dir) + "/sql_help_listing.txt") << listing;
    }
    std::string golden = read_file(std::string(UNIT_TEST_DATA_DIR) + "/sql_help.txt");
    // An empty golden text would let the loop below run zero times, so the test stops here.
    ASSERT_FALSE(golden.empty()) << "data/sql_help.txt is missing";
    EXPECT_EQ(listing, read_file(std::string(UNIT_TEST_DATA_DIR) + "/sql_help_listing.txt"));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both complete texts.
    EXPECT_TRUE(all == golden) << "\\h * differs from data/sql_help.txt; the entries below say where";
    /* Each entry alone: an entry's text runs up to the next "Command:" line. */
    const std::string marker = "Command:     ";
    int entries = 0;
    for (size_t pos = 0; pos < golden.size(); entries++) {
        ASSERT_EQ(golden.compare(pos, marker.size(), marker), 0) << "at byte " << pos;
        // An entry ends with a blank line, so the search looks for two newlines before the marker.
        // Adding 2 keeps those newlines in this entry and puts the next one exactly on its marker.
        // The last entry has no successor and runs to the end of the text, which also ends the
        // loop.
        size_t next = golden.find("\n\n" + marker, pos);
        next = next == std::string::npos ? golden.size() : next + 2;
        std::string entry = golden.substr(pos, next - pos);
        std::string name = entry.substr(marker.size(), entry.find('\n') - marker.size());
        // This relies on exact names winning over prefixes: \h with CREATE TABLE must answer with
        // that entry alone.
        EXPECT_EQ(slash("h " + name).out, entry) << name;
        pos = next;
    }
    EXPECT_EQ(entries, QL_HELP_COUNT);
}

TEST_F(Slash, HelpListingFillsColumnsDownwards)
{
    Outcome r = slash("h");
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Available help:");
    // Rounded up, so an odd count leaves the last row with one name: 5 entries would make 3 rows,
    // with entries 0 to 2 on the left and 3 and 4 on the right. The first row therefore pairs
    // entry 0 with entry number rows.
    int rows = (QL_HELP_COUNT + 1) / 2; /* two columns on an 80-column screen */
    std::getline(lines, line);
    // The left column is 33 characters wide after two blanks. The subtraction is unsigned, so the
    // first name must not be longer than that.
    EXPECT_EQ(line, "  " + std::string(QL_HELP[0].cmd) + std::string(33 - strlen(QL_HELP[0].cmd), ' ') +
                        QL_HELP[rows].cmd);
    // The first row has already been read above.
    int count = 1;
    while (std::getline(lines, line))
        count++;
    EXPECT_EQ(count, rows);
}

TEST_F(Slash, BackslashHelpShowsCurrentSettings)
{
    // Timing is switched on first so that the help text has to reflect the live setting; expanded
    // output keeps its default.
    EXPECT_EQ(slash("timing on").status, QXSH_CMD_SKIP_LINE);
    Outcome r = slash("?");
    // Descriptions begin after 25 characters, here 2 blanks, 16 for the synopsis and 7 of padding.
    // The 23 characters of the \drds synopsis would use up all 25 and leave no gap.
    EXPECT_NE(r.out.find("  \\timing [on|off]       toggle timing of commands (currently on)\n"), std::string::npos);
    EXPECT_NE(r.out.find("  \\x [on|off|auto]       toggle expanded output (currently off)\n"), std::string::npos);
    EXPECT_NE(r.out.find("  \\lo_unlink LOBOID      large object operations\n"), std::string::npos);
    /* a synopsis of 23 characters or more takes a line of its own */
    EXPECT_NE(r.out.find("  \\drds [PATRN1 [PATRN2]]\n                         list per-database role settings\n"),
              std::string::npos);
    EXPECT_EQ(r.out.rfind("General\n", 0), 0U);
}

TEST_F(Slash, OutputAndWriteGoToFiles)
{
    ScratchDir dir;
    fake::Server server(qxsh_test::session_options());
    pset.connection = ZQconnectdb(server.conninfo().c_str());
    std::string out = dir / "out.txt";
    EXPECT_EQ(slash("o " + out).status, QXSH_CMD_SKIP_LINE);
    // The captured output is empty because \qecho follows the redirection set by \o.
    EXPECT_EQ(slash("qecho to file").out, "");
    // \o without an argument goes back to stdout. The file is read only after this, since text
    // could still sit in the stream's buffer before.
    EXPECT_EQ(slash("o").status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(pset.query_output, stdout);
    EXPECT_EQ(read_file(out), "to file\n");
    Outcome bad = slash("o " + dir.path() + "/no/such");
    EXPECT_EQ(bad.status, QXSH_CMD_ERROR);
    EXPECT_EQ(bad.err, dir.path() + "/no/such: No such file or directory\n");

    appendZQExpBufferStr(query, "select 1");
    std::string w = dir / "w.sql";
    EXPECT_EQ(slash("w " + w).status, QXSH_CMD_SKIP_LINE);
    // The buffer has no final newline; \w adds one, both for a file and for a pipe.
    EXPECT_EQ(read_file(w), "select 1\n");
    EXPECT_EQ(slash("w").err, "\\w: missing required argument\n");
    // A leading bar sends the buffer to a shell command. Its output file is read straight away, so
    // the command must have finished when slash returns.
    EXPECT_EQ(slash("w |cat > " + dir / "piped.sql").status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(read_file(dir / "piped.sql"), "select 1\n");
}

TEST_F(Slash, IncludeRelativeFindsTheFileBesideTheScript)
{
    ScratchDir dir;
    // An inner.sql exists both beside the script and in the current directory, each with its own
    // message, so the output tells which directory \ir searched.
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "sub/main.sql") << "\\ir inner.sql\n";
    std::ofstream(dir / "sub/inner.sql") << "\\echo inner ran\n";
    std::ofstream(dir / "inner.sql") << "\\echo wrong file\n";
    ChangeDir cd(dir.path());
    fake::Server server(qxsh_test::session_options());
    pset.connection = ZQconnectdb(server.conninfo().c_str());
    testing::internal::CaptureStdout();
    int status = process_file((dir / "sub/main.sql").c_str(), false, false);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, "inner ran\n");
    testing::internal::CaptureStdout();
    // The last argument asks for the relative lookup, but no script is running, so the path is
    // resolved from the current directory and the other inner.sql is the right one here.
    status = process_file("sub/../inner.sql", false, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "wrong file\n") << "without a script \\ir is \\i";
    EXPECT_EQ(status, 0);
    Outcome missing = slash("i nosuch.sql");
    EXPECT_EQ(missing.status, QXSH_CMD_ERROR);
    EXPECT_EQ(missing.err, "nosuch.sql: No such file or directory\n");
    EXPECT_EQ(slash("i").err, "\\i: missing required argument\n");
}

TEST_F(Slash, DirectoryEnvironmentAndShell)
{
    ScratchDir dir;
    char here[4096];
    // \cd moves the whole test process, so the starting directory is kept to return to before the
    // scratch directory goes away.
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    Outcome bad = slash("cd " + dir / "nosuch");
    EXPECT_EQ(bad.status, QXSH_CMD_ERROR);
    EXPECT_EQ(bad.err, "\\cd: could not change directory to \"" + dir / "nosuch" + "\": No such file or directory\n");
    EXPECT_EQ(pset.current_directory, nullptr) << "a failed change keeps the old directory";
    // The trailing slash is dropped from the directory that pset records.
    EXPECT_EQ(slash("cd " + dir.path() + "/").status, QXSH_CMD_SKIP_LINE);
    EXPECT_STREQ(pset.current_directory, dir.path().c_str());
    ASSERT_EQ(chdir(here), 0);
    // pset owns this string; it is freed and reset so that later tests start without a recorded
    // directory.
    free(pset.current_directory);
    pset.current_directory = nullptr;

    EXPECT_EQ(slash("setenv QXSH_TEST_VAR 'a b'").status, QXSH_CMD_SKIP_LINE);
    EXPECT_STREQ(getenv("QXSH_TEST_VAR"), "a b");
    // A name without a value removes the variable, which also leaves the environment as it was for
    // later tests.
    EXPECT_EQ(slash("setenv QXSH_TEST_VAR").status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(getenv("QXSH_TEST_VAR"), nullptr);
    EXPECT_EQ(slash("setenv A=B 1").err, "\\setenv: environment variable name must not contain \"=\"\n");
    EXPECT_EQ(slash("setenv").err, "\\setenv: missing required argument\n");

    // The scratch directory is new, so the marker can exist only if the shell ran the command.
    std::string marker = dir / "ran";
    EXPECT_EQ(slash("! touch " + marker).status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

} // namespace
