// The connection commands: \c with kept and changed parameters, failure in
// interactive use and in scripts, password reuse, \conninfo, \encoding and
// \password, against the stand-in server.
#include "corvex_fe.h"

#include "mb/qx_wchar.h"
#include "fe_utils/string_utils.h"
#include "qxsh/command.h"
#include "qxsh/connection.h"
#include "qxsh/settings.h"
#include "session_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Outcome = qxsh_test::SlashOutcome;


class Connection : public ::testing::Test {
  protected:
    void SetUp() override
    {
        qxsh_test::fresh_settings();
        pset.not_terminal = true;
        pset.interactive = true;
        state = qxsh_scan_create();
    }
    void TearDown() override
    {
        qxsh_scan_destroy(state);
        if (pset.connection != nullptr)
            ZQfinish(pset.connection);
        pset.connection = nullptr;
    }
    Outcome slash(const std::string &line) { return qxsh_test::run_slash(state, line, nullptr); }
    void connect_to(fake::Server &server, const std::string &extra = "")
    {
        pset.connection = ZQconnectdb(server.conninfo(extra).c_str());
        ASSERT_EQ(ZQstatus(pset.connection), CONNECTION_OK) << ZQerrorMessage(pset.connection);
        SyncVariables();
    }
    static std::string var(const char *name)
    {
        const char *v = GetVariable(pset.variables, name);
        return v != nullptr ? v : "(unset)";
    }

    QxshScanState *state = nullptr;
};

TEST_F(Connection, ReconnectKeepsWhatIsNotGiven)
{
    fake::Server server(qxsh_test::session_options());
    connect_to(server);
    std::string port = std::to_string(server.port());
    struct Case {
        const char *line;
        const char *db;
        const char *user;
        const char *out;
    } cases[] = {
        {"c other", "other", "tester", "You are now connected to database \"other\" as user \"tester\".\n"},
        {"c - alice", "other", "alice", "You are now connected to database \"other\" as user \"alice\".\n"},
        {"connect \"-\"", "-", "alice", "You are now connected to database \"-\" as user \"alice\".\n"},
        {"c db tester;", "db", "tester", "You are now connected to database \"db\" as user \"tester\".\n"},
    };
    for (const Case &c : cases) {
        Outcome r = slash(c.line);
        EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << c.line << r.err;
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(var("DBNAME"), c.db) << c.line;
        EXPECT_EQ(var("USER"), c.user) << c.line;
        EXPECT_EQ(var("PORT"), port) << c.line;
        EXPECT_EQ(server.startup_params()["database"], c.db) << c.line;
    }
    Outcome info = slash("conninfo");
    EXPECT_EQ(info.out, "You are connected to database \"db\" as user \"tester\" via socket in \"" + server.dir() +
                            "\" at port \"" + port + "\".\n");
}

TEST_F(Connection, ClientEncodingFollowsTheTerminalUnlessTheEnvironmentNamesOne)
{
    fake::Server server(qxsh_test::session_options());
    connect_to(server);
    pset.not_terminal = false;
    setenv("QXCLIENTENCODING", "LATIN1", 1);
    EXPECT_EQ(slash("c other").status, QXSH_CMD_SKIP_LINE);
    unsetenv("QXCLIENTENCODING");
    EXPECT_EQ(server.startup_params()["client_encoding"], "LATIN1");
    EXPECT_EQ(server.startup_params()["application_name"], "qxsh");
    EXPECT_EQ(slash("c db").status, QXSH_CMD_SKIP_LINE);
    EXPECT_NE(server.startup_params()["client_encoding"], "LATIN1") << "on a terminal the encoding is chosen";
}

TEST_F(Connection, AnotherPortPrintsTheLongForm)
{
    fake::Server first(qxsh_test::session_options());
    fake::Server second(qxsh_test::session_options());
    connect_to(first);
    std::string line = "c - - " + second.dir() + " " + std::to_string(second.port());
    Outcome r = slash(line);
    EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
    EXPECT_EQ(r.out, "You are now connected to database \"db\" as user \"tester\" via socket in \"" + second.dir() +
                         "\" at port \"" + std::to_string(second.port()) + "\".\n");
    EXPECT_EQ(var("HOST"), second.dir());
    SetVariable(pset.variables, "QUIET", "on");
    Outcome quiet = slash("c other");
    EXPECT_EQ(quiet.status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(quiet.out, "") << "quiet prints neither banner nor the connected line";
}

TEST_F(Connection, FailureKeepsTheSessionInteractivelyAndDropsItInScripts)
{
    fake::Server good(qxsh_test::session_options());
    fake::Server::Options refusing = qxsh_test::session_options();
    refusing.startup_sqlstate = "3D000";
    refusing.startup_message = "database \"nosuch\" does not exist";
    fake::Server bad(refusing);
    connect_to(good);
    ZQconn *before = pset.connection;
    std::string line = "c nosuch - " + bad.dir() + " " + std::to_string(bad.port());

    Outcome kept = slash(line);
    EXPECT_EQ(kept.status, QXSH_CMD_ERROR);
    EXPECT_EQ(kept.err, "FATAL:  database \"nosuch\" does not exist\nPrevious connection kept\n");
    EXPECT_EQ(pset.connection, before);
    EXPECT_EQ(var("DBNAME"), "db");

    pset.interactive = false;
    pset.input_name = "s.sql";
    pset.line_number = 3;
    Outcome dropped = slash(line);
    pset.input_name = nullptr;
    EXPECT_EQ(dropped.status, QXSH_CMD_ERROR);
    EXPECT_EQ(dropped.err, "qxsh:s.sql:3: \\connect: FATAL:  database \"nosuch\" does not exist\n");
    EXPECT_EQ(pset.connection, nullptr);
    EXPECT_EQ(var("DBNAME"), "(unset)");
    EXPECT_EQ(var("ENCODING"), "(unset)");
    EXPECT_EQ(slash("conninfo").out, "You are currently not connected to a database.\n");
}

TEST_F(Connection, StoredPasswordGoesOnlyToTheSameUser)
{
    fake::Server::Options o = qxsh_test::session_options();
    o.auth = "md5";
    fake::Server server(o);
    connect_to(server, "password=secret");
    pset.password_prompt = TRI_NO;
    Outcome same = slash("c other");
    EXPECT_EQ(same.status, QXSH_CMD_SKIP_LINE) << same.err;
    EXPECT_EQ(var("DBNAME"), "other");
    Outcome other = slash("c - mallory");
    EXPECT_EQ(other.status, QXSH_CMD_ERROR);
    EXPECT_NE(other.err.find("password"), std::string::npos) << other.err;
    EXPECT_EQ(var("USER"), "tester") << "the old session stays";
}

TEST_F(Connection, EncodingShowsSetsAndRefuses)
{
    fake::Server::Options o = qxsh_test::session_options();
    auto base = o.on_query;
    o.on_query = [base](const std::string &q, fake::Server &self) {
        if (q == "set client_encoding to 'LATIN1'")
            return fake::message('S', fake::cstr("client_encoding") + fake::cstr("LATIN1")) +
                   fake::command_complete("SET") + fake::ready('I');
        if (q.rfind("set client_encoding", 0) == 0)
            return fake::error_response("ERROR", "22023", "invalid value for parameter \"client_encoding\"") +
                   fake::ready('I');
        return base(q, self);
    };
    fake::Server server(o);
    connect_to(server);
    EXPECT_EQ(slash("encoding").out, "UTF8\n");
    Outcome bad = slash("encoding nosuch");
    EXPECT_EQ(bad.status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(bad.err, "nosuch: invalid encoding name or conversion procedure not found\n");
    EXPECT_EQ(var("ENCODING"), "UTF8");
    EXPECT_EQ(slash("encoding LATIN1").status, QXSH_CMD_SKIP_LINE);
    EXPECT_EQ(var("ENCODING"), "LATIN1");
    EXPECT_EQ(pset.print_options.table.encoding, pset.client_encoding);
    EXPECT_EQ(slash("encoding").out, "LATIN1\n");
}

/* Runs \password in a child without a controlling terminal, with the two answers on standard input. */
int run_password(fake::Server &server, const std::string &args, const std::string &answers, std::string *err)
{
    int in[2];
    int errpipe[2];
    if (pipe(in) != 0 || pipe(errpipe) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in[0], STDIN_FILENO);
        dup2(errpipe[1], STDERR_FILENO);
        close(in[1]);
        close(errpipe[0]);
        pset.connection = ZQconnectdb(server.conninfo().c_str());
        QxshScanState *st = qxsh_scan_create();
        std::string line = "password" + args;
        qxsh_scan_setup(st, line.c_str(), static_cast<int>(line.size()));
        SlashCommandStatus status = HandleSlashCmds(st, nullptr);
        fflush(stderr);
        _exit(status == QXSH_CMD_SKIP_LINE ? 0 : 1);
    }
    close(in[0]);
    close(errpipe[1]);
    ssize_t w = write(in[1], answers.data(), answers.size());
    (void) w;
    close(in[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(errpipe[0], buf, sizeof(buf))) > 0)
        err->append(buf, static_cast<size_t>(n));
    close(errpipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Connection, PasswordSendsOnlyTheEncryptedFormAsALiteral)
{
    fake::Server server(qxsh_test::session_options());
    std::string err;
    EXPECT_EQ(run_password(server, " \"Bob\"\"s\"", "n3w'pw\nn3w'pw\n", &err), 0) << err;
    char *expected = ZQencryptPassword("n3w'pw", "Bob\"s");
    std::vector<std::string> sent = qxsh_test::queries(server);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0], std::string("ALTER USER \"Bob\"\"s\" PASSWORD '") + expected + "'");
    EXPECT_EQ(sent[0].find("n3w"), std::string::npos) << "the clear text never leaves the client";
    ZQfreemem(expected);

    std::string mismatch;
    EXPECT_EQ(run_password(server, "", "one\ntwo\n", &mismatch), 1);
    EXPECT_NE(mismatch.find("Passwords didn't match.\n"), std::string::npos) << mismatch;
    EXPECT_EQ(qxsh_test::queries(server).size(), 1U);
}

TEST_F(Connection, BannerComparesVersions)
{
    struct Case {
        const char *server_version;
        bool startup;
        const char *out;
    } cases[] = {
        {"9.2.0", true, "qxsh (9.2.0)\n"},
        {"9.2.0", false, ""},
        {"9.2.4", false, "qxsh (9.2.0, server 9.2.4)\n"},
        {"9.1.3", false,
         "qxsh (9.2.0, server 9.1.3)\nWARNING: qxsh version 9.2, server version 9.1.\n"
         "         Some qxsh features might not work.\n"},
    };
    for (const Case &c : cases) {
        fake::Server::Options o = qxsh_test::session_options();
        o.params["server_version"] = c.server_version;
        fake::Server server(o);
        connect_to(server);
        pset.not_terminal = false;
        testing::internal::CaptureStdout();
        connection_warnings(c.startup);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.server_version;
        pset.quiet = true;
        testing::internal::CaptureStdout();
        connection_warnings(c.startup);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "quiet";
        pset.quiet = false;
        pset.not_terminal = true;
        ZQfinish(pset.connection);
        pset.connection = nullptr;
    }
}

} // namespace
