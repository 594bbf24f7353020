// Backslash commands through HandleSlashCmds, the input loop on script
// streams, and the history and line-reading routines.
#include "corvex_fe.h"

#include "mb/qx_wchar.h"
#include "qxsh/command.h"
#include "qxsh/input.h"
#include "qxsh/mainloop.h"
#include "qxsh/settings.h"
#include "session_server.h"

#include <gtest/gtest.h>

#include <readline/history.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct Result {
    SlashCommandStatus status;
    std::string out;
    std::string err;
};

class Commands : public ::testing::Test {
  protected:
    void SetUp() override
    {
        qxsh_test::fresh_settings();
        SetVariable(pset.variables, "AUTOCOMMIT", "on");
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
    /* Runs the backslash command line (after its backslash) with buf as the query buffer. */
    Result slash(const std::string &line, ZQExpBuffer buf)
    {
        qxsh_scan_setup(state, line.c_str(), static_cast<int>(line.size()));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        SlashCommandStatus status = HandleSlashCmds(state, buf);
        fflush(stdout);
        Result r{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
        qxsh_scan_finish(state);
        return r;
    }
    void connect()
    {
        server = std::make_unique<fake::Server>(qxsh_test::session_options());
        pset.connection = ZQconnectdb(server->conninfo().c_str());
        ASSERT_EQ(ZQstatus(pset.connection), CONNECTION_OK);
    }
    /* Runs the input loop over a script text, as a script file. */
    int loop(const std::string &script, std::string *err = nullptr)
    {
        FILE *f = fmemopen(const_cast<char *>(script.data()), script.size(), "r");
        pset.input_name = "s.sql";
        testing::internal::CaptureStderr();
        int status = MainLoop(f);
        std::string e = testing::internal::GetCapturedStderr();
        if (err != nullptr)
            *err = e;
        fclose(f);
        pset.input_name = nullptr;
        return status;
    }

    QxshScanState *state = nullptr;
    ZQExpBuffer query = nullptr;
    std::unique_ptr<fake::Server> server;
};

} // namespace

TEST_F(Commands, DispatchStatusesAndMessages)
{
    SetVariable(pset.variables, "V", "vee");
    struct Case {
        const char *line;
        bool interactive;
        SlashCommandStatus status;
        const char *out;
        const char *err;
    } cases[] = {
        {"nosuch", true, QXSH_CMD_ERROR, "", "Invalid command \\nosuch. Try \\? for help.\n"},
        {"nosuch x y", false, QXSH_CMD_ERROR, "", "qxsh:s.sql:4: invalid command \\nosuch\n"},
        {"echo a -n b", false, QXSH_CMD_SKIP_LINE, "a b", ""},
        {"echo a '-n' :V", false, QXSH_CMD_SKIP_LINE, "a -n vee\n", ""},
        {"echo", false, QXSH_CMD_SKIP_LINE, "\n", ""},
        {"q extra", false, QXSH_CMD_TERMINATE, "", "qxsh:s.sql:4: \\q: extra argument \"extra\" ignored\n"},
        {"q :V", false, QXSH_CMD_TERMINATE, "", "qxsh:s.sql:4: \\q: extra argument \":V\" ignored\n"},
        {"unset", false, QXSH_CMD_ERROR, "", "qxsh:s.sql:4: \\unset: missing required argument\n"},
        {"timing on", false, QXSH_CMD_SKIP_LINE, "Timing is on.\n", ""},
        {"timing", false, QXSH_CMD_SKIP_LINE, "Timing is off.\n", ""},
        {"p", false, QXSH_CMD_SKIP_LINE, "Query buffer is empty.\n", ""},
        {"dc a b", false, QXSH_CMD_ERROR, "", "qxsh:s.sql:4: You are currently not connected to a database.\n"},
        {"drs", false, QXSH_CMD_ERROR, "", "qxsh:s.sql:4: invalid command \\drs\n"},
        {"dFx", false, QXSH_CMD_ERROR, "", "qxsh:s.sql:4: invalid command \\dFx\n"},
        {"COPY t", false, QXSH_CMD_ERROR, "", "qxsh:s.sql:4: \\copy: parse error at end of line\n"},
        {"Echo x", false, QXSH_CMD_ERROR, "", "qxsh:s.sql:4: invalid command \\Echo\n"},
        {"lo_foo", false, QXSH_CMD_ERROR, "", "qxsh:s.sql:4: invalid command \\lo_foo\n"},
        {"pset", false, QXSH_CMD_ERROR, "", "qxsh:s.sql:4: \\pset: missing required argument\n"},
        {"pset border 2 extra", false, QXSH_CMD_SKIP_LINE, "Border style is 2.\n",
         "qxsh:s.sql:4: \\pset: extra argument \"extra\" ignored\n"},
        {"a", false, QXSH_CMD_SKIP_LINE, "Output format is unaligned.\n", ""},
        {"a", false, QXSH_CMD_SKIP_LINE, "Output format is aligned.\n", ""},
        {"H", false, QXSH_CMD_SKIP_LINE, "Output format is html.\n", ""},
        {"a", false, QXSH_CMD_SKIP_LINE, "Output format is aligned.\n", ""},
        {"html", false, QXSH_CMD_SKIP_LINE, "Output format is html.\n", ""},
        {"H", false, QXSH_CMD_SKIP_LINE, "Output format is aligned.\n", ""},
        {"C Sales;", false, QXSH_CMD_SKIP_LINE, "Title is \"Sales\".\n", ""},
        {"C", false, QXSH_CMD_SKIP_LINE, "Title is unset.\n", ""},
        {"f ;", false, QXSH_CMD_SKIP_LINE, "Field separator is \";\".\n", ""},
        {"t on;", false, QXSH_CMD_SKIP_LINE, "Showing only tuples.\n", ""},
        {"T a=b;", false, QXSH_CMD_SKIP_LINE, "Table attribute is \"a=b;\".\n", ""},
        {"x auto;", false, QXSH_CMD_SKIP_LINE, "Expanded display is used automatically.\n", ""},
        {"pset nosuch", false, QXSH_CMD_ERROR, "", "qxsh:s.sql:4: \\pset: unknown option: nosuch\n"},
    };
    pset.line_number = 4;
    for (const Case &c : cases) {
        pset.interactive = c.interactive;
        pset.input_name = c.interactive ? nullptr : "s.sql";
        Result r = slash(c.line, query);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
    }
    pset.input_name = nullptr;
}

TEST_F(Commands, SetJoinsItsValuesAndUnsetRemoves)
{
    EXPECT_EQ(slash("set x 1 2 3", query).status, QXSH_CMD_SKIP_LINE);
    EXPECT_STREQ(GetVariable(pset.variables, "x"), "123");
    EXPECT_EQ(slash("set x", query).status, QXSH_CMD_SKIP_LINE);
    EXPECT_STREQ(GetVariable(pset.variables, "x"), "");
    Result listing = slash("set", query);
    EXPECT_NE(listing.out.find("x = ''"), std::string::npos) << listing.out;
    Result bad = slash("set a-b 1", query);
    EXPECT_EQ(bad.status, QXSH_CMD_ERROR);
    EXPECT_EQ(bad.err, "\\set: error while setting variable\n");
    EXPECT_EQ(slash("unset x", query).status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(GetVariable(pset.variables, "x"), nullptr);
}

TEST_F(Commands, QueryBufferCommands)
{
    appendZQExpBufferStr(query, "select 1");
    EXPECT_EQ(slash("p", query).out, "select 1\n");
    Result g = slash("g /tmp/out", query);
    EXPECT_EQ(g.status, QXSH_CMD_SEND);
    EXPECT_STREQ(pset.next_output_target, "/tmp/out");
    EXPECT_EQ(slash("g", query).status, QXSH_CMD_SEND);
    EXPECT_EQ(pset.next_output_target, nullptr) << "\\g alone clears the target";
    Result r = slash("r", query);
    EXPECT_EQ(r.out, "Query buffer reset (cleared).\n");
    EXPECT_EQ(query->len, 0U);
    Result noedit = slash("e", nullptr);
    EXPECT_EQ(noedit.status, QXSH_CMD_ERROR);
    EXPECT_EQ(noedit.err, "no query buffer\n");
}

TEST_F(Commands, LoopSendsStatementsAndReusesThePreviousBuffer)
{
    connect();
    pset.query_output = tmpfile();
    EXPECT_EQ(loop("select 1 \\g\n\\g\nselect 1;\n\\p\nselect 2\n\\dq\n;\n"), 0);
    fclose(pset.query_output);
    pset.query_output = stdout;
    /* an unknown \dq fails but leaves the unfinished statement as it was */
    EXPECT_EQ(qxsh_test::queries(*server),
              (std::vector<std::string>{"select 1 ", "select 1 ", "select 1;", "select 2\n;"}));
}

TEST_F(Commands, LoopStopsOnErrorWithStatusThree)
{
    connect();
    pset.query_output = tmpfile();
    SetVariable(pset.variables, "ON_ERROR_STOP", "on");
    std::string err;
    EXPECT_EQ(loop("select 1/0; select 2;\nselect 3;\n", &err), 3);
    EXPECT_EQ(err, "qxsh:s.sql:1: ERROR:  division by zero\n");
    EXPECT_EQ(qxsh_test::queries(*server), (std::vector<std::string>{"select 1/0;"}));
    SetVariable(pset.variables, "ON_ERROR_STOP", "off");
    EXPECT_EQ(loop("fail\n"), 0) << "a failing last statement without ON_ERROR_STOP";
    SetVariable(pset.variables, "ON_ERROR_STOP", "on");
    EXPECT_EQ(loop("fail"), 3) << "the last line without a semicolon is sent, and its failure counts";
    fclose(pset.query_output);
    pset.query_output = stdout;
}

TEST_F(Commands, LoopRemovesAByteOrderMarkOnlyFromTheFirstLine)
{
    connect();
    pset.query_output = tmpfile();
    pset.client_encoding = QX_UTF8;
    EXPECT_EQ(loop("\xef\xbb\xbfselect 1;\n\xef\xbb\xbfx;\n"), 0);
    pset.client_encoding = 0;
    EXPECT_EQ(loop("\xef\xbb\xbfy;\n"), 0);
    EXPECT_EQ(qxsh_test::queries(*server),
              (std::vector<std::string>{"select 1;", "\xef\xbb\xbfx;", "\xef\xbb\xbfy;"}));
    fclose(pset.query_output);
    pset.query_output = stdout;
}

TEST_F(Commands, QuitInAnIncludedScriptEndsOnlyThatScript)
{
    connect();
    pset.query_output = tmpfile();
    char tmpl[] = "/tmp/qxsh_inc_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    std::string inner = "select 1;\n\\q\nselect 2;\n";
    ASSERT_EQ(write(fd, inner.data(), inner.size()), ssize_t(inner.size()));
    close(fd);
    EXPECT_EQ(loop(std::string("\\i ") + tmpl + "\nselect 3;\n"), 0);
    unlink(tmpl);
    EXPECT_EQ(qxsh_test::queries(*server), (std::vector<std::string>{"select 1;", "select 3;"}));
    fclose(pset.query_output);
    pset.query_output = stdout;
}

/* What a script sends and prints under the settings that change how the loop reads it. */
TEST_F(Commands, LoopModesOfAScript)
{
    struct Case {
        const char *name;
        const char *var;
        const char *value;
        const char *script;
        std::vector<std::string> sent;
        const char *echoed;
    } cases[] = {
        {"plain", "ECHO", "none", "select 1;\n\n  \nselect\n2;\n", {"select 1;", "select\n2;"}, ""},
        {"echo all prints every line read", "ECHO", "all", "select 1;\n\nselect\n2;\n",
         {"select 1;", "select\n2;"}, "select 1;\nselect\n2;\n"},
        {"single line sends at each end of line", "SINGLELINE", "on", "select 1\nselect 'a\n\nb'\n",
         {"select 1", "select 'a\n\nb'"}, ""},
        {"an empty line inside a quote is kept", "SINGLELINE", "off", "select 'a\n\nb';\n", {"select 'a\n\nb';"}, ""},
        {"statements and a backslash command on one line", "ECHO", "none", "select 1; select 2 \\g\n",
         {"select 1;", "select 2 "}, ""},
    };
    for (const Case &c : cases) {
        connect();
        SetVariable(pset.variables, c.var, c.value);
        pset.query_output = tmpfile();
        testing::internal::CaptureStdout();
        int status = loop(c.script);
        std::string out = testing::internal::GetCapturedStdout();
        fclose(pset.query_output);
        pset.query_output = stdout;
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(qxsh_test::queries(*server), c.sent) << c.name;
        EXPECT_EQ(out, c.echoed) << c.name;
        SetVariable(pset.variables, c.var, nullptr);
        ZQfinish(pset.connection);
        pset.connection = nullptr;
    }
}

/* How a script ends early: no connection (2), an interrupt (3). */
TEST_F(Commands, LoopEndsAScriptWithoutAConnectionOrOnAnInterrupt)
{
    std::string err;
    EXPECT_EQ(loop("select 1;\nselect 2;\n", &err), 2);
    EXPECT_EQ(err, "qxsh:s.sql:1: You are currently not connected to a database.\n") << "the second is not tried";
    EXPECT_EQ(loop("select 1", &err), 2) << "the last line without a semicolon";

    connect();
    pset.query_output = tmpfile();
    cancel_pressed = true;
    EXPECT_EQ(loop("select 1;\n"), 3);
    EXPECT_TRUE(cancel_pressed) << "left for the caller, which ends too";
    cancel_pressed = false;
    sigint_interrupt_pending = 1;
    EXPECT_EQ(loop("select 2;\nselect 3;\n"), 3);
    EXPECT_EQ(sigint_interrupt_pending, 0);
    EXPECT_EQ(loop("select 4;\n"), 0) << "the next script runs";
    fclose(pset.query_output);
    pset.query_output = stdout;
    EXPECT_EQ(qxsh_test::queries(*server), (std::vector<std::string>{"select 4;"}));
}

TEST(LineInput, LongLinesComeBackWhole)
{
    std::string text = std::string(5000, 'x') + "\nlast";
    FILE *f = fmemopen(text.data(), text.size(), "r");
    char *line = gets_fromFile(f);
    EXPECT_EQ(std::string(line), std::string(5000, 'x'));
    free(line);
    line = gets_fromFile(f);
    EXPECT_STREQ(line, "last") << "a last line without newline";
    free(line);
    EXPECT_EQ(gets_fromFile(f), nullptr);
    fclose(f);
}

TEST(History, ControlSettingsAndTheFileLimit)
{
    qxsh_test::fresh_settings();
    char dir[] = "/tmp/qxsh_hist_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/h";
    /* eight lines already there: with HISTSIZE 10 and three added, the file keeps its last seven */
    std::ofstream(file) << "o1\no2\no3\no4\no5\no6\no7\no8\n";
    SetVariable(pset.variables, "HISTFILE", file.c_str());
    initializeInput(1);
    clear_history();
    ZQExpBuffer buf = createZQExpBuffer();
    SetVariable(pset.variables, "HISTCONTROL", "ignoreboth");
    for (const char *line : {"select 1;", "select 1;", " secret;", "a\nb"}) {
        qx_append_history(line, buf);
        qx_send_history(buf);
        EXPECT_EQ(buf->len, 0U);
    }
    EXPECT_EQ(history_length, 2) << "the duplicate and the line starting with a blank were not added";
    qx_append_history("c", buf);
    qx_send_history(buf);
    EXPECT_TRUE(saveHistory(file.c_str(), 10, true, true));
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "o2\no3\no4\no5\no6\no7\no8\nselect 1;\na\x01" "b\nc\n");
    EXPECT_FALSE(saveHistory("/dev/null", 10, true, true));

    /* without HISTFILE the environment names the file; it is read at start */
    useHistory = false;
    SetVariable(pset.variables, "HISTFILE", nullptr);
    setenv("QXSH_HISTORY", file.c_str(), 1);
    clear_history();
    initializeInput(1);
    unsetenv("QXSH_HISTORY");
    ASSERT_EQ(history_length, 10);
    EXPECT_STREQ(history_get(history_base + 8)->line, "a\nb") << "the newline mark is decoded";
    destroyZQExpBuffer(buf);
    useHistory = false;
    std::string cmd = std::string("rm -rf ") + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
}
