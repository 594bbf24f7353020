// Variables and the special variables' hooks, and the prompts built from
// them, with and without a connection (the library tests' stand-in server).
#include "corvex_fe.h"

#include "fake_server.h"
#include "qxsh/prompt.h"
#include "qxsh/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <pwd.h>
#include <unistd.h>

namespace {

// Exercises the shell's variables through the state they drive. A test sets or deletes a variable,
// the hook attached to that name updates the global pset, and the test reads the pset field or the
// text that code using pset produces. Tests that need a session connect to a fake::Server and keep
// the connection in pset.connection, where the prompt and query functions find it. Since pset is
// shared, SetUp replaces it for each test, but within a test the steps build on the variables and
// connection left by earlier ones.
class Terminal : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // This comes before EstablishVariableSpace: assigning a fresh QxshSettings afterwards
        // would wipe out the variable space and the values its hooks have stored.
        pset = QxshSettings{};
        pset.program_name = "qxsh";
        pset.query_output = stdout;
        EstablishVariableSpace();
    }
    void TearDown() override
    {
        // A test that finishes the connection itself must also set pset.connection to null, or it
        // would be finished a second time here.
        if (pset.connection != nullptr)
            ZQfinish(pset.connection);
        pset.connection = nullptr;
    }
    // PrintVariables writes to stdout, so stdout is pointed at a memory stream for the length of
    // the call and put back before returning.
    std::string listed()
    {
        char *buf = nullptr;
        size_t len = 0;
        fflush(stdout);
        FILE *saved = stdout;
        stdout = open_memstream(&buf, &len);
        PrintVariables(pset.variables);
        // open_memstream makes buf and len valid only after a flush or close, so the stream is
        // closed before they are read. The buffer then belongs to the caller, who copies and frees
        // it.
        fclose(stdout);
        stdout = saved;
        std::string out(buf, len);
        free(buf);
        return out;
    }
};

} // namespace

TEST_F(Terminal, BooleanValuesMatchPrefixesAndOnOffNeedTwoLetters)
{
    // Where complains is set the value was not understood, and the result is still true: "01" is
    // neither "1" nor a word, so it warns and counts as on. The empty string is also true, but
    // without a message.
    struct Case {
        const char *value;
        bool result;
        bool complains;
    } cases[] = {
        {"true", true, false}, {"T", true, false},   {"fa", false, false}, {"yes", true, false},
        {"n", false, false},   {"on", true, false},  {"ON", true, false},  {"of", false, false},
        {"off", false, false}, {"o", true, true},    {"1", true, false},   {"0", false, false},
        {"01", true, true},    {"maybe", true, true}, {"", true, false},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ParseVariableBool(c.value), c.result) << c.value;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.complains ? "unrecognized Boolean value; assuming \"on\"\n" : "") << c.value;
    }
    // Null means the variable is not set and reads as false, unlike the empty string in the table.
    EXPECT_FALSE(ParseVariableBool(nullptr));
    /* Through the hook: "of" turns AUTOCOMMIT off, "o" (with the message) on. */
    SetVariable(pset.variables, "AUTOCOMMIT", "on");
    EXPECT_TRUE(pset.autocommit);
    SetVariable(pset.variables, "AUTOCOMMIT", "of");
    EXPECT_FALSE(pset.autocommit);
}

TEST_F(Terminal, NumbersAndTheModesOfTheSpecialVariables)
{
    // The prefix picks the base, so "0x10" is 16 and "010" is 8. Text that is not a number to its
    // end, such as "100x" or "", gives -1, while a real negative like "-5" passes through
    // unchanged.
    struct NumCase {
        const char *value;
        int fetch_count;
    } nums[] = {{"100", 100}, {"100x", -1}, {"0x10", 16}, {"010", 8}, {"", -1}, {"-5", -5}};
    for (const NumCase &c : nums) {
        SetVariable(pset.variables, "FETCH_COUNT", c.value);
        EXPECT_EQ(pset.fetch_count, c.fetch_count) << c.value;
    }
    // Deleting runs the hook as well, which brings the field back from -5 to -1.
    DeleteVariable(pset.variables, "FETCH_COUNT");
    EXPECT_EQ(pset.fetch_count, -1);
    // With the last argument true, trailing letters are tolerated: "12abc" yields 12 and neither 0
    // nor -9.
    EXPECT_EQ(ParseVariableNum("12abc", 0, -9, true), 12);

    SetVariable(pset.variables, "ECHO", "all");
    EXPECT_EQ(pset.echo, QXSH_ECHO_ALL);
    SetVariable(pset.variables, "ECHO", "ALL"); /* case matters here */
    EXPECT_EQ(pset.echo, QXSH_ECHO_NONE);
    // Two ways of matching meet in this variable: the Boolean words are accepted in any case, but
    // "noexec" only in lower case, so "NOEXEC" ends up as plain on.
    SetVariable(pset.variables, "ECHO_HIDDEN", "OFF");
    EXPECT_EQ(pset.echo_hidden, QXSH_ECHO_HIDDEN_OFF);
    SetVariable(pset.variables, "ECHO_HIDDEN", "noexec");
    EXPECT_EQ(pset.echo_hidden, QXSH_ECHO_HIDDEN_NOEXEC);
    SetVariable(pset.variables, "ECHO_HIDDEN", "NOEXEC");
    EXPECT_EQ(pset.echo_hidden, QXSH_ECHO_HIDDEN_ON);
    SetVariable(pset.variables, "ON_ERROR_ROLLBACK", "Interactive");
    EXPECT_EQ(pset.error_rollback, QXSH_ERROR_ROLLBACK_INTERACTIVE);
    SetVariable(pset.variables, "ON_ERROR_ROLLBACK", "yes");
    EXPECT_EQ(pset.error_rollback, QXSH_ERROR_ROLLBACK_ON);
    SetVariable(pset.variables, "HISTCONTROL", "ignoreboth");
    EXPECT_EQ(pset.history_control, hctl_ignoreboth);
    // An unknown spelling does not keep the former mode: ignoreboth is replaced by none here, and
    // verbose by the default below.
    SetVariable(pset.variables, "HISTCONTROL", "IgnoreBoth");
    EXPECT_EQ(pset.history_control, hctl_none);
    SetVariable(pset.variables, "VERBOSITY", "verbose");
    EXPECT_EQ(pset.error_verbosity, ZQERRORS_VERBOSE);
    SetVariable(pset.variables, "VERBOSITY", "Terse");
    EXPECT_EQ(pset.error_verbosity, ZQERRORS_DEFAULT);
}

TEST_F(Terminal, HookedVariablesKeepTheirPlaceAndNamesAreChecked)
{
    // The hooked names already exist at this point, but a name without a value is not printed.
    EXPECT_EQ(listed(), "");
    SetVariable(pset.variables, "zeta", "1");
    SetVariable(pset.variables, "QUIET", "on");
    SetVariable(pset.variables, "alpha", "2");
    /* Hooked names come first (they were attached at start-up), then new names in order. */
    EXPECT_EQ(listed(), "QUIET = 'on'\nzeta = '1'\nalpha = '2'\n");
    EXPECT_TRUE(pset.quiet);
    // Deleting a hooked variable removes its value and tells the hook, yet the entry stays. That
    // is why QUIET is listed first again once it is set anew, instead of after alpha.
    EXPECT_TRUE(DeleteVariable(pset.variables, "QUIET"));
    EXPECT_FALSE(pset.quiet);
    EXPECT_EQ(GetVariable(pset.variables, "QUIET"), nullptr);
    EXPECT_EQ(listed(), "zeta = '1'\nalpha = '2'\n");
    SetVariable(pset.variables, "QUIET", "on");
    EXPECT_EQ(listed(), "QUIET = 'on'\nzeta = '1'\nalpha = '2'\n");
    EXPECT_TRUE(DeleteVariable(pset.variables, "zeta"));
    // Deleting a name that was never set counts as success; only a null variable space makes it
    // fail.
    EXPECT_TRUE(DeleteVariable(pset.variables, "never-set"));
    EXPECT_EQ(listed(), "QUIET = 'on'\nalpha = '2'\n");

    // Bytes above 127 are allowed in names, so the UTF-8 form of "été" passes, while a hyphen, a
    // blank or an empty name is refused.
    struct NameCase {
        const char *name;
        bool ok;
    } names[] = {{"a_b1", true}, {"\xc3\xa9t\xc3\xa9", true}, {"a-b", false}, {"", false}, {"a b", false}};
    for (const NameCase &c : names)
        EXPECT_EQ(SetVariable(pset.variables, c.name, "v"), c.ok) << c.name;
    EXPECT_FALSE(SetVariable(nullptr, "x", "v"));
    EXPECT_EQ(GetVariable(nullptr, "x"), nullptr);
    EXPECT_FALSE(DeleteVariable(nullptr, "x"));
    EXPECT_TRUE(SetVariableBool(pset.variables, "flag"));
    EXPECT_STREQ(GetVariable(pset.variables, "flag"), "on");
}

TEST_F(Terminal, PromptsWithoutAConnection)
{
    // With no connection %/ adds nothing, %R gives "!" and %# gives ">", which leaves "!> ".
    SetVariable(pset.variables, "PROMPT1", "%/%R%# ");
    EXPECT_STREQ(get_prompt(PROMPT_READY), "!> ");
    SetVariable(pset.variables, "PROMPT2", "%R%x|");
    EXPECT_STREQ(get_prompt(PROMPT_SINGLEQUOTE), "'?|");
    EXPECT_STREQ(get_prompt(PROMPT_PAREN), "(?|");
    // A prompt kind outside the known ones falls back to a fixed "? " and uses neither template.
    EXPECT_STREQ(get_prompt(PromptKind(9)), "? ");
    // Digits after % are octal: %101 is 65, the letter A, and %7 is the bell. A variable name
    // without its closing colon runs to the end of the template, a command's output loses its
    // final newline, and an unknown letter such as %q stands for itself.
    struct Case {
        const char *tmpl;
        std::string out;
    } cases[] = {
        {"100%% %101%7x", "100% A\007x"},
        {"%:who: says", "me says"},
        {"%:unset:.", "."},
        {"%:open", "me"},
        {"%`echo hi`!", "hi!"},
        {"%`true`!", "!"},
        {"%[x%]%?%q", "\001x\002q"},
        {"%M%m%>%n%/%~", ""},
    };
    SetVariable(pset.variables, "who", "me");
    SetVariable(pset.variables, "open", "me");
    for (const Case &c : cases) {
        SetVariable(pset.variables, "PROMPT1", c.tmpl);
        EXPECT_EQ(std::string(get_prompt(PROMPT_READY)), c.out) << c.tmpl;
    }
    /* A template is cut at 256 characters; so is a long expansion. */
    std::string longtmpl(300, 'a');
    SetVariable(pset.variables, "PROMPT1", longtmpl.c_str());
    EXPECT_EQ(strlen(get_prompt(PROMPT_READY)), 256u);
    longtmpl = std::string(255, 'a');
    SetVariable(pset.variables, "PROMPT1", longtmpl.c_str());
    EXPECT_EQ(strlen(get_prompt(PROMPT_READY)), 255u);
    // The limit covers the finished prompt and not just the template: "ab" leaves room for 254 of
    // the 400 characters.
    SetVariable(pset.variables, "big", std::string(400, 'v').c_str());
    SetVariable(pset.variables, "PROMPT1", "ab%:big:");
    EXPECT_EQ(strlen(get_prompt(PROMPT_READY)), 256u);
}

TEST_F(Terminal, PromptsOfAConnectedSession)
{
    fake::Server::Options o;
    o.params["is_superuser"] = "off";
    fake::Server server(o);
    pset.connection = ZQconnectdb(server.conninfo().c_str());
    ASSERT_EQ(ZQstatus(pset.connection), CONNECTION_OK);
    SetVariable(pset.variables, "PROMPT1", "%/%R%# ");
    SetVariable(pset.variables, "PROMPT2", "%/%R%# ");
    EXPECT_STREQ(get_prompt(PROMPT_READY), "db=> ");
    EXPECT_STREQ(get_prompt(PROMPT_SINGLEQUOTE), "db'> ");
    // Single-line mode changes what %R gives at the ready prompt, from "=" to "^".
    SetVariable(pset.variables, "SINGLELINE", "on");
    EXPECT_STREQ(get_prompt(PROMPT_READY), "db^> ");
    // Over a local socket %M includes the socket directory, whereas %m below shortens it to
    // "[local]". %x adds nothing while no transaction is open.
    SetVariable(pset.variables, "PROMPT1", "%n@%M:%>%x");
    std::string expect = "tester@[local:" + server.dir() + "]:" + std::to_string(server.port());
    EXPECT_EQ(std::string(get_prompt(PROMPT_READY)), expect);
    SetVariable(pset.variables, "PROMPT1", "%m");
    EXPECT_STREQ(get_prompt(PROMPT_READY), "[local]");
    ZQresult *res = ZQexec(pset.connection, "begin");
    ZQclear(res);
    SetVariable(pset.variables, "PROMPT1", "%x");
    EXPECT_STREQ(get_prompt(PROMPT_READY), "*");
    // The failure has to come inside the block opened by "begin", since "!" marks a failed
    // transaction that is still open.
    res = ZQexec(pset.connection, "fail");
    ZQclear(res);
    EXPECT_STREQ(get_prompt(PROMPT_READY), "!");
    EXPECT_FALSE(is_superuser());
    EXPECT_TRUE(standard_strings());
    EXPECT_TRUE(CheckConnection());
}

TEST_F(Terminal, SuperuserPromptAndSessionUser)
{
    fake::Server::Options o;
    o.params["is_superuser"] = "on";
    // %n follows the session user the server reports, which here differs from the name used to log
    // in.
    o.params["session_authorization"] = "someone_else";
    // When the server does not report this parameter, standard_strings answers false.
    o.params.erase("standard_conforming_strings");
    fake::Server server(o);
    pset.connection = ZQconnectdb(server.conninfo().c_str());
    ASSERT_EQ(ZQstatus(pset.connection), CONNECTION_OK);
    SetVariable(pset.variables, "PROMPT1", "%n%#");
    EXPECT_STREQ(get_prompt(PROMPT_READY), "someone_else#");
    EXPECT_TRUE(is_superuser());
    EXPECT_FALSE(standard_strings());
}

TEST_F(Terminal, ProgramQueriesEchoAndAcceptResults)
{
    fake::Server server({});
    pset.connection = ZQconnectdb(server.conninfo().c_str());
    ASSERT_EQ(ZQstatus(pset.connection), CONNECTION_OK);
    SetVariable(pset.variables, "ECHO_HIDDEN", "noexec");
    testing::internal::CaptureStdout();
    // In noexec mode the query is only printed, so there is no result to clear.
    EXPECT_EQ(QXSHexec("select 1", false), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "********* QUERY **********\nselect 1\n**************************\n\n");
    EXPECT_TRUE(server.received().empty()); /* nothing was sent */
    SetVariable(pset.variables, "ECHO_HIDDEN", "off");
    /* Autocommit off: the program's query starts a transaction first. */
    SetVariable(pset.variables, "AUTOCOMMIT", "off");
    ZQresult *res = QXSHexec("select 1", true);
    ASSERT_NE(res, nullptr);
    EXPECT_STREQ(ZQgetvalue(res, 0, 0), "1");
    ZQclear(res);
    auto got = server.received();
    ASSERT_EQ(got.size(), 2u);
    // The message body includes the terminating zero, which std::string("BEGIN") leaves out and so
    // is added by hand.
    EXPECT_EQ(got[0].body, std::string("BEGIN") + '\0');
    /* A failing query is not accepted: its error goes to standard error. */
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXSHexec("fail", false), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR:  syntax error at or near \"fail\"\n");
    /* With a script name, errors carry the position. */
    pset.input_name = "script.sql";
    pset.line_number = 12;
    testing::internal::CaptureStderr();
    qxsh_error("boom\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qxsh:script.sql:12: boom\n");
    // Without a script name the last message below is expected to have no position in front.
    pset.input_name = nullptr;
    ZQfinish(pset.connection);
    pset.connection = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXSHexec("select 1", false), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "You are currently not connected to a database.\n");
}

TEST_F(Terminal, QueryOutputToAPipeAndBack)
{
    char path[] = "/tmp/qxsh_qout_XXXXXX";
    // mkstemp is used for a unique name; the descriptor is closed at once because cat opens the
    // file by its path.
    int fd = mkstemp(path);
    close(fd);
    std::string cmd = std::string("|cat > ") + path;
    ASSERT_TRUE(setQFout(cmd.c_str()));
    EXPECT_TRUE(pset.query_output_is_pipe);
    fputs("through the pipe\n", pset.query_output);
    ASSERT_TRUE(setQFout(nullptr)); /* closes the pipe: cat has finished */
    EXPECT_EQ(pset.query_output, stdout);
    FILE *f = fopen(path, "r");
    char line[64] = "";
    ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
    fclose(f);
    EXPECT_STREQ(line, "through the pipe\n");
    unlink(path);
    testing::internal::CaptureStderr();
    // A failed open leaves the output where it was, so query_output never points at a missing
    // stream here.
    EXPECT_FALSE(setQFout("/nonexistent-dir/out"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "/nonexistent-dir/out: No such file or directory\n");
    EXPECT_EQ(pset.query_output, stdout);
}

TEST_F(Terminal, TildeExpansion)
{
    setenv("HOME", "/ignored", 1); /* the user database decides, not HOME */
    struct passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    // The strings are copied out of pw before expand_tilde runs, as its own user lookup may reuse
    // the storage getpwuid returned.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"~", pw->pw_dir},
        {"~/x/y", std::string(pw->pw_dir) + "/x/y"},
        {"~" + std::string(pw->pw_name) + "/z", std::string(pw->pw_dir) + "/z"},
        {"~no_such_user_here/z", "~no_such_user_here/z"},
        {"plain/~", "plain/~"},
    };
    for (const Case &c : cases) {
        // expand_tilde takes the address of the pointer and may put another string there, so it
        // needs a heap copy, and whatever s holds afterwards is freed. Only a leading tilde with a
        // known user is expanded.
        char *s = qx_strdup(c.in.c_str());
        expand_tilde(&s);
        EXPECT_EQ(std::string(s), c.out) << c.in;
        free(s);
    }
}
