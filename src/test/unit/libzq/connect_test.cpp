// Connecting to the stand-in server: the start-up and the authentication
// answers, a refused or missing password, ZQping's four outcomes, and the
// state a connection reports.
#include "fake_server.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Lets ConnPtr close the connection on every way out of a test, including an early return from a
// failed ASSERT.
struct ConnDeleter {
    void operator()(ZQconn *c) const { ZQfinish(c); }
};
using ConnPtr = std::unique_ptr<ZQconn, ConnDeleter>;

bool ends_with_newline(const char *s)
{
    size_t n = strlen(s);
    // The length test comes first, because s[n - 1] on an empty string would read before its
    // start.
    return n > 0 && s[n - 1] == '\n';
}

} // namespace

TEST(ZQconnect, TrustLoginOverTheUnixSocketRunsAQuery)
{
    fake::Server server({});
    ConnPtr conn(ZQconnectdb(server.conninfo("application_name=tests").c_str()));
    ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
    // The number is major * 10000 + minor * 100 + patch, so 90200 stands for 9.2.
    EXPECT_EQ(ZQserverVersion(conn.get()), 90200);
    EXPECT_EQ(ZQbackendPID(conn.get()), 4242);
    EXPECT_STREQ(ZQparameterStatus(conn.get(), "is_superuser"), "on");
    EXPECT_EQ(ZQparameterStatus(conn.get(), "no_such"), nullptr);
    EXPECT_EQ(ZQclientEncoding(conn.get()), 6); /* UTF8 */
    EXPECT_STREQ(ZQdb(conn.get()), "db");
    EXPECT_STREQ(ZQuser(conn.get()), "tester");
    EXPECT_EQ(std::string(ZQhost(conn.get())), server.dir());
    // These are the settings as the server received them, so they check what was sent and not just
    // what the client object remembers.
    auto startup = server.startup_params();
    EXPECT_EQ(startup["user"], "tester");
    EXPECT_EQ(startup["database"], "db");
    EXPECT_EQ(startup["application_name"], "tests");

    ZQresult *res = ZQexec(conn.get(), "select 1");
    ASSERT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK) << ZQerrorMessage(conn.get());
    // Pins the numeric value of the status as well as its name.
    EXPECT_EQ(int(ZQresultStatus(res)), 2);
    EXPECT_EQ(ZQntuples(res), 1);
    EXPECT_STREQ(ZQgetvalue(res, 0, 0), "1");
    EXPECT_EQ(ZQftype(res, 0), 23u);
    EXPECT_STREQ(ZQcmdStatus(res), "SELECT 1");
    ZQclear(res);
}

// QXDATESTYLE and QXTZ reach the server as start-up settings; unset or
// empty, nothing is sent.
TEST(ZQconnect, DateStyleAndTimeZoneFromTheEnvironment)
{
    struct Case {
        const char *datestyle, *tz;
    } cases[] = {{"Corvex, MDY", "PST8PDT"}, {nullptr, nullptr}, {"", ""}};
    // The environment belongs to the whole process, so each case sets or unsets both variables
    // before it connects; otherwise values from the case before would carry over.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.datestyle != nullptr ? k.datestyle : "(unset)");
        for (auto [name, value] : {std::pair{"QXDATESTYLE", k.datestyle}, std::pair{"QXTZ", k.tz}}) {
            if (value != nullptr)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        fake::Server server({});
        ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
        ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
        auto startup = server.startup_params();
        if (k.datestyle != nullptr && k.datestyle[0] != '\0') {
            EXPECT_EQ(startup["datestyle"], k.datestyle);
            EXPECT_EQ(startup["timezone"], k.tz);
        } else {
            // count tells a setting that was not sent from one sent empty; operator[] would insert
            // an empty entry and hide the difference.
            EXPECT_EQ(startup.count("datestyle"), 0u);
            EXPECT_EQ(startup.count("timezone"), 0u);
        }
    }
    // Later tests in the same process would otherwise send these settings too.
    unsetenv("QXDATESTYLE");
    unsetenv("QXTZ");
}

// client_encoding "auto" (what an interactive qxsh asks for) is the
// client's locale, resolved before the server sees it: the server knows no
// encoding of that name. Other names go as they are.
TEST(ZQconnect, AutoClientEncodingIsTheClientsLocale)
{
    // A null locale asks for the current one without changing it. The answer is copied because a
    // later setlocale call may overwrite the returned storage.
    std::string saved = setlocale(LC_CTYPE, nullptr);
    struct Case {
        const char *locale, *option, *sent;
    } cases[] = {
        {"C", "auto", "SQL_ASCII"},
        {"C.UTF-8", "auto", "UTF8"},
        {"C.UTF-8", "LATIN1", "LATIN1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.option);
        // The C library returns null for a locale the machine does not have. That case is reported
        // as a failure and the remaining ones still run.
        if (setlocale(LC_CTYPE, c.locale) == nullptr) {
            ADD_FAILURE() << "no locale " << c.locale;
            continue;
        }
        fake::Server server({});
        ConnPtr conn(ZQconnectdb(server.conninfo("client_encoding=" + std::string(c.option)).c_str()));
        ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
        EXPECT_EQ(server.startup_params()["client_encoding"], c.sent);
    }
    setlocale(LC_CTYPE, saved.c_str());
}

// 9.1.7 gives 9 * 10000 + 1 * 100 + 7 = 90107, and a missing third part counts as 0. Each later
// part has two digits of room: 9.100.1 would work out to 100001, the number of 10.0.1, so it
// yields 0, as does text without a number.
TEST(ZQconnect, ServerVersionNumberFromTheReportedText)
{
    struct Case {
        const char *text;
        int number;
    } cases[] = {{"9.1.7", 90107}, {"9.2", 90200}, {"10.0.1", 100001}, {"devel", 0}, {"9.100.1", 0}};
    for (const Case &c : cases) {
        fake::Server::Options o;
        o.params["server_version"] = c.text;
        fake::Server server(o);
        ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
        ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK);
        EXPECT_EQ(ZQserverVersion(conn.get()), c.number) << c.text;
    }
}

TEST(ZQconnect, TransactionStatusFollowsReadyForQuery)
{
    fake::Server server({});
    ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
    ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK);
    // The steps share one connection and depend on their order: "fail" leaves the transaction in
    // error because "begin" opened it, and "commit" then brings the status back to idle.
    struct Step {
        const char *query;
        ExecStatusType status;
        ZQTransactionStatusType after;
    } steps[] = {
        {"begin", ZQRES_COMMAND_OK, ZQTRANS_INTRANS},
        {"fail", ZQRES_FATAL_ERROR, ZQTRANS_INERROR},
        {"commit", ZQRES_COMMAND_OK, ZQTRANS_IDLE},
        {"", ZQRES_EMPTY_QUERY, ZQTRANS_IDLE},
    };
    EXPECT_EQ(ZQtransactionStatus(conn.get()), ZQTRANS_IDLE);
    for (const Step &s : steps) {
        ZQresult *res = ZQexec(conn.get(), s.query);
        EXPECT_EQ(ZQresultStatus(res), s.status) << s.query;
        EXPECT_EQ(ZQtransactionStatus(conn.get()), s.after) << s.query;
        if (s.status == ZQRES_FATAL_ERROR) {
            // Field 'C' is the SQLSTATE of the error.
            EXPECT_STREQ(ZQresultErrorField(res, 'C'), "42601");
            EXPECT_STREQ(ZQresultErrorMessage(res), "ERROR:  syntax error at or near \"fail\"\n");
            EXPECT_STREQ(ZQerrorMessage(conn.get()), "ERROR:  syntax error at or near \"fail\"\n");
        }
        ZQclear(res);
    }
    /* While a command runs, the status is active. */
    ASSERT_EQ(ZQsendQuery(conn.get(), "select 1"), 1);
    EXPECT_EQ(ZQtransactionStatus(conn.get()), ZQTRANS_ACTIVE);
    // The refused second send leaves the first command undisturbed: exactly one result is still
    // read below.
    EXPECT_EQ(ZQsendQuery(conn.get(), "select 1"), 0);
    EXPECT_STREQ(ZQerrorMessage(conn.get()), "another command is already in progress\n");
    ZQresult *res;
    int results = 0;
    // Results have to be read until null comes back; that ends the command and returns the status
    // to idle. Each result belongs to the caller and is cleared here.
    while ((res = ZQgetResult(conn.get())) != nullptr) {
        results++;
        ZQclear(res);
    }
    EXPECT_EQ(results, 1);
    EXPECT_EQ(ZQtransactionStatus(conn.get()), ZQTRANS_IDLE);
    // release() gives up ownership first, so the deleter does not finish the connection a second
    // time.
    ZQfinish(conn.release());
    EXPECT_EQ(ZQtransactionStatus(nullptr), ZQTRANS_UNKNOWN);
}

TEST(ZQconnect, PasswordMethods)
{
    struct Case {
        const char *auth;
        const char *password; /* what the client gives, or nullptr */
        ConnStatusType status;
        bool needs_password;
        const char *message; /* beginning of the error, or nullptr */
    } cases[] = {
        {"password", "secret", CONNECTION_OK, false, nullptr},
        {"md5", "secret", CONNECTION_OK, false, nullptr},
        {"password", nullptr, CONNECTION_BAD, true, "fe_sendauth: no password supplied\n"},
        {"md5", nullptr, CONNECTION_BAD, true, "fe_sendauth: no password supplied\n"},
        {"password", "wrong", CONNECTION_BAD, false, "FATAL:  password authentication failed for user \"tester\"\n"},
        {"md5", "wrong", CONNECTION_BAD, false, "FATAL:  password authentication failed for user \"tester\"\n"},
        /* A password given but never asked for is not a password used. */
        {"trust", "secret", CONNECTION_OK, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.auth) + " / " + (c.password != nullptr ? c.password : "(none)"));
        fake::Server::Options o;
        o.auth = c.auth;
        fake::Server server(o);
        // Without a password the option is left out altogether, which is what leads to the "no
        // password supplied" cases.
        std::string extra = c.password != nullptr ? std::string("password=") + c.password : "";
        ConnPtr conn(ZQconnectdb(server.conninfo(extra).c_str()));
        EXPECT_EQ(ZQstatus(conn.get()), c.status) << ZQerrorMessage(conn.get());
        EXPECT_EQ(int(ZQstatus(conn.get())), c.status == CONNECTION_OK ? 0 : 1);
        // True when the server asked and the client had nothing to give. A wrong password does not
        // count, so a caller can tell when prompting for one would help.
        EXPECT_EQ(ZQconnectionNeedsPassword(conn.get()) != 0, c.needs_password);
        if (c.message != nullptr) {
            EXPECT_STREQ(ZQerrorMessage(conn.get()), c.message);
            EXPECT_TRUE(ends_with_newline(ZQerrorMessage(conn.get())));
        }
        // A password counts as used once the server has asked for it, even if it was then
        // rejected; with trust the server never asks.
        EXPECT_EQ(ZQconnectionUsedPassword(conn.get()) != 0, c.password != nullptr && strcmp(c.auth, "trust") != 0);
    }
}

TEST(ZQconnect, PingReportsTheFourOutcomes)
{
    fake::Server accepting({});
    EXPECT_EQ(ZQping(accepting.conninfo().c_str()), ZQPING_OK);
    /* A refused login still means the server is up. */
    fake::Server::Options pw;
    pw.auth = "password";
    fake::Server needs_password(pw);
    // The connection string carries no password, so the login fails, yet the server has answered
    // and the ping reports OK.
    EXPECT_EQ(ZQping(needs_password.conninfo().c_str()), ZQPING_OK);
    fake::Server::Options starting;
    // This SQLSTATE is what sets a server that is not taking connections apart from the refused
    // login above: both answer with an error, but this one is reported as a rejection.
    starting.startup_sqlstate = "57P03";
    starting.startup_message = "the database system is starting up";
    fake::Server starting_up(starting);
    EXPECT_EQ(ZQping(starting_up.conninfo().c_str()), ZQPING_REJECT);
    /* The same directory, a port nobody listens on. */
    std::string nobody = "host=" + accepting.dir() + " port=1 user=tester";
    EXPECT_EQ(ZQping(nobody.c_str()), ZQPING_NO_RESPONSE);
    // These strings fail before any connection is tried: an option without a value, an unknown
    // option, and a port above 65535.
    EXPECT_EQ(ZQping("host"), ZQPING_NO_ATTEMPT);
    EXPECT_EQ(ZQping("nosuchoption=1"), ZQPING_NO_ATTEMPT);
    EXPECT_EQ(ZQping(("port=70000 host=" + accepting.dir()).c_str()), ZQPING_NO_ATTEMPT);
}

TEST(ZQconnect, StartupRefusalKeepsTheServersMessage)
{
    fake::Server::Options o;
    o.startup_sqlstate = "3D000";
    o.startup_message = "database \"db\" does not exist";
    fake::Server server(o);
    ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
    EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_BAD);
    // The client puts the severity in front of the server's text and a newline after it.
    EXPECT_STREQ(ZQerrorMessage(conn.get()), "FATAL:  database \"db\" does not exist\n");
    EXPECT_STREQ(ZQerrorSQLState(conn.get()), "3D000");
    EXPECT_FALSE(ZQconnectionNeedsPassword(conn.get()));
    // Running a query on a failed connection still returns a result object, which has to be
    // cleared. The connection's error message is replaced, so the server's refusal must be read
    // before this call.
    ZQresult *res = ZQexec(conn.get(), "select 1");
    EXPECT_EQ(ZQresultStatus(res), ZQRES_FATAL_ERROR);
    EXPECT_STREQ(ZQerrorMessage(conn.get()), "no connection to the server\n");
    ZQclear(res);
}

TEST(ZQconnect, NoListenerNamesTheSocket)
{
    // mkdtemp writes the generated name over the X characters, so the template has to be a
    // writable array. The new directory is empty, hence no socket file exists in it.
    char tmpl[] = "/tmp/zqnone_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    ConnPtr conn(ZQconnectdb(("host=" + dir + " port=5999 user=u").c_str()));
    EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_BAD);
    std::string msg = ZQerrorMessage(conn.get());
    EXPECT_NE(msg.find("could not connect to server"), std::string::npos) << msg;
    // The socket's path is built from the host directory and the port, and the message names it in
    // full.
    EXPECT_NE(msg.find(dir + "/.s.QXSQL.5999"), std::string::npos) << msg;
    EXPECT_TRUE(ends_with_newline(msg.c_str()));
    rmdir(dir.c_str());
}

// No descriptor left for the socket: the attempt fails with the reason and
// sends nothing.
TEST(ZQconnect, ASocketThatCannotBeMadeFailsTheAttempt)
{
    char tmpl[] = "/tmp/zqnofd_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    /* The lowest free descriptor becomes the limit: the next one the process asks for is refused. */
    int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    // Closed again so that this number is the next one the process would be given.
    close(lowest);
    struct rlimit tight = saved;
    // The limit is one above the highest descriptor number allowed. If the lowest free one is 7,
    // descriptors 0 to 6 keep working and a request for 7 fails with EMFILE. The hard limit is
    // left alone, so the soft limit can be raised again.
    tight.rlim_cur = (rlim_t) lowest;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    /* The user and the database are given: nothing is read before the socket. */
    ZQconn *raw = ZQconnectdb(("host=" + dir + " port=5999 user=u dbname=d").c_str());
    // Restored before anything is checked, so that neither a failed assertion nor a later test
    // runs without free descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    ConnPtr conn(raw);
    EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_BAD);
    EXPECT_STREQ(ZQerrorMessage(conn.get()), ("could not create socket: " + std::string(strerror(EMFILE)) + "\n").c_str());
    rmdir(dir.c_str());
}

TEST(ZQconnect, ResetReconnectsWithTheSameOptions)
{
    fake::Server server({});
    ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
    ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK);
    // The reset works on the same ZQconn object, so conn stays valid and keeps its ownership; the
    // server has to accept a second connection.
    ZQreset(conn.get());
    ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
    // The status alone would not show that the new session can carry a command, so a query is run
    // through it.
    ZQresult *res = ZQexec(conn.get(), "select 1");
    EXPECT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK);
    ZQclear(res);
}
