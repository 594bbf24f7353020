// Queries against the stand-in server: results with nulls, the extended
// protocol's messages, notices and notifications, a cancel from a signal
// handler, and server streams that are oversized or garbled.
#include "fake_server.h"

#include "libzq-int.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <random>
#include <sys/un.h>
#include <string>
#include <thread>

namespace {

// Lets a unique_ptr close the connection on every way out of a test, including the early return of
// a failed ASSERT. In the tests that use it the server is declared first, so the connection is
// destroyed before the server.
struct ConnDeleter {
    void operator()(ZQconn *c) const { ZQfinish(c); }
};
using ConnPtr = std::unique_ptr<ZQconn, ConnDeleter>;

// A failed connect is reported with EXPECT, since ASSERT cannot be used in a function that returns
// a value. The test then goes on with the bad connection.
ConnPtr connect_to(fake::Server &server)
{
    ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
    EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
    return conn;
}

} // namespace

TEST(ZQquery, RowsNullsAndSeveralResultsOfOneString)
{
    fake::Server::Options o;
    // The returned string is the raw reply to one query. "two" holds two command completions but a
    // single ready-for-query, so the client has to split one reply into two results.
    o.on_query = [](const std::string &q, fake::Server &) -> std::string {
        if (q == "two")
            return fake::row_description({{"a", 25}, {"b", 1700}}) + fake::data_row({"x", fake::NULL_VALUE}) +
                   fake::data_row({"", "1.5"}) + fake::command_complete("SELECT 2") +
                   fake::command_complete("INSERT 0 3") + fake::ready('I');
        return fake::command_complete("OK") + fake::ready('I');
    };
    fake::Server server(o);
    ConnPtr conn = connect_to(server);
    ASSERT_EQ(ZQsendQuery(conn.get(), "two"), 1);
    ZQresult *rows = ZQgetResult(conn.get());
    ASSERT_EQ(ZQresultStatus(rows), ZQRES_TUPLES_OK);
    EXPECT_EQ(ZQntuples(rows), 2);
    EXPECT_EQ(ZQgetisnull(rows, 0, 1), 1);
    EXPECT_EQ(ZQgetisnull(rows, 1, 0), 0); /* an empty string is not a null */
    EXPECT_STREQ(ZQgetvalue(rows, 1, 1), "1.5");
    // The count is the last number of the command tag: "SELECT 2" gives "2", and "INSERT 0 3"
    // below gives "3", not the 0 in the middle.
    EXPECT_STREQ(ZQcmdTuples(rows), "2");
    ZQresult *insert = ZQgetResult(conn.get());
    EXPECT_EQ(ZQresultStatus(insert), ZQRES_COMMAND_OK);
    EXPECT_STREQ(ZQcmdTuples(insert), "3");
    // Null marks the end of the whole query string, after both results have been collected.
    EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
    ZQclear(rows);
    ZQclear(insert);
    /* ZQexec keeps the last result. */
    ZQresult *last = ZQexec(conn.get(), "two");
    EXPECT_STREQ(ZQcmdStatus(last), "INSERT 0 3");
    ZQclear(last);
}

TEST(ZQquery, SingleRowModeGivesEachRowItsOwnResultThenTheFinalOne)
{
    fake::Server::Options o;
    // Here "two" also has a second row set with no rows in it, which must still produce its own
    // final result.
    o.on_query = [](const std::string &q, fake::Server &) -> std::string {
        if (q == "two")
            return fake::row_description({{"a", 25}, {"b", 1700}}) + fake::data_row({"x", fake::NULL_VALUE}) +
                   fake::data_row({"", "1.5"}) + fake::command_complete("SELECT 2") +
                   fake::row_description({{"c", 23}}) + fake::command_complete("SELECT 0") +
                   fake::command_complete("INSERT 0 3") + fake::ready('I');
        if (q == "broken")
            return fake::row_description({{"a", 23}}) + fake::data_row({"1"}) +
                   fake::error_response("ERROR", "22012", "division by zero") + fake::ready('I');
        return fake::command_complete("OK") + fake::ready('I');
    };
    fake::Server server(o);
    ConnPtr conn = connect_to(server);
    /* Nothing in progress: refused. */
    EXPECT_EQ(ZQsetSingleRowMode(conn.get()), 0);
    // The mode can be asked for only between sending the query and taking its first result, so
    // these two calls belong together.
    ASSERT_EQ(ZQsendQuery(conn.get(), "two"), 1);
    ASSERT_EQ(ZQsetSingleRowMode(conn.get()), 1);
    // The expected results in the order they arrive. Each of the two rows comes alone with an
    // empty tag, then an empty ZQRES_TUPLES_OK closes the row set and carries "SELECT 2".
    struct Expected {
        ExecStatusType status;
        int ntuples;
        int nfields;
        // An empty string differs from nullptr here: the second row expects "" and is checked not
        // to be null, while nullptr skips the checks because there is no row 0. A non-null value
        // also needs a second column named "b", which the loop looks up.
        const char *first;  /* value of row 0, column 0, or nullptr */
        const char *tag;
    } expected[] = {
        {ZQRES_SINGLE_TUPLE, 1, 2, "x", ""},
        {ZQRES_SINGLE_TUPLE, 1, 2, "", ""},
        {ZQRES_TUPLES_OK, 0, 2, nullptr, "SELECT 2"},
        {ZQRES_TUPLES_OK, 0, 1, nullptr, "SELECT 0"},
        {ZQRES_COMMAND_OK, 0, 0, nullptr, "INSERT 0 3"},
    };
    int i = 0;
    for (const Expected &e : expected) {
        SCOPED_TRACE(i++);
        ZQresult *res = ZQgetResult(conn.get());
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(ZQresultStatus(res), e.status);
        EXPECT_EQ(ZQntuples(res), e.ntuples);
        EXPECT_EQ(ZQnfields(res), e.nfields);
        if (e.first != nullptr) {
            EXPECT_STREQ(ZQgetvalue(res, 0, 0), e.first);
            EXPECT_EQ(ZQgetisnull(res, 0, 0), 0);
            EXPECT_STREQ(ZQfname(res, 1), "b");
            EXPECT_EQ(ZQftype(res, 1), Oid(1700));
        }
        EXPECT_STREQ(ZQcmdStatus(res), e.tag);
        ZQclear(res);
    }
    EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
    EXPECT_STREQ(ZQresStatus(ZQRES_SINGLE_TUPLE), "ZQRES_SINGLE_TUPLE");

    /* Once a result has been handed out the mode can no longer be asked for. */
    ASSERT_EQ(ZQsendQuery(conn.get(), "two"), 1);
    // The same reply without the mode: both rows arrive in one result.
    ZQresult *whole = ZQgetResult(conn.get());
    EXPECT_EQ(ZQresultStatus(whole), ZQRES_TUPLES_OK);
    EXPECT_EQ(ZQntuples(whole), 2);
    EXPECT_EQ(ZQsetSingleRowMode(conn.get()), 0);
    ZQclear(whole);
    // Takes the remaining two results, "SELECT 0" and "INSERT 0 3", up to the null, so the next
    // command starts on an idle connection.
    while (ZQresult *rest = ZQgetResult(conn.get()))
        ZQclear(rest);

    /* The mode ends with its command: the next one gathers its rows again. */
    ZQresult *again = ZQexec(conn.get(), "two");
    // The last result of the string is the INSERT, so the status is that of a command without
    // rows.
    EXPECT_EQ(ZQresultStatus(again), ZQRES_COMMAND_OK);
    ZQclear(again);
    ASSERT_EQ(ZQsendQuery(conn.get(), "two"), 1);
    whole = ZQgetResult(conn.get());
    EXPECT_EQ(ZQntuples(whole), 2);
    ZQclear(whole);
    while (ZQresult *rest = ZQgetResult(conn.get()))
        ZQclear(rest);

    /* An error after a row: the row, then the error as the final result. */
    ASSERT_EQ(ZQsendQuery(conn.get(), "broken"), 1);
    ASSERT_EQ(ZQsetSingleRowMode(conn.get()), 1);
    ZQresult *row = ZQgetResult(conn.get());
    EXPECT_EQ(ZQresultStatus(row), ZQRES_SINGLE_TUPLE);
    EXPECT_STREQ(ZQgetvalue(row, 0, 0), "1");
    ZQclear(row);
    // The error replaces the closing ZQRES_TUPLES_OK: no empty row result comes between the row
    // and the failure.
    ZQresult *err = ZQgetResult(conn.get());
    EXPECT_EQ(ZQresultStatus(err), ZQRES_FATAL_ERROR);
    EXPECT_STREQ(ZQresultErrorField(err, 'C'), "22012");
    ZQclear(err);
    EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
}

TEST(ZQquery, ExtendedProtocolSendsParseBindDescribeExecuteSync)
{
    fake::Server server({});
    ConnPtr conn = connect_to(server);
    // A null pointer in the array stands for an SQL null. With no lengths or formats passed, the
    // values go as text, measured up to their terminators.
    const char *values[] = {"42", nullptr, "it's"};
    Oid types[] = {23, 25, 25};
    ZQresult *res = ZQexecParams(conn.get(), "select $1, $2, $3", 3, types, values, nullptr, nullptr, 0);
    EXPECT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK) << ZQerrorMessage(conn.get());
    ZQclear(res);
    std::vector<fake::Received> got = server.received();
    std::string kinds;
    for (const auto &m : got)
        kinds += m.type;
    // One call produces five messages: Parse, Bind, Describe, Execute and Sync.
    EXPECT_EQ(kinds, "PBDES");
    /* Parse: unnamed statement, the text, three parameter types. */
    const std::string &parse = got[0].body;
    EXPECT_EQ(parse, fake::cstr("") + fake::cstr("select $1, $2, $3") + fake::int16be(3) + fake::int32be(23) +
                         fake::int32be(25) + fake::int32be(25));
    /* Bind: the null travels as length -1. */
    const std::string &bind = got[1].body;
    // In order: unnamed portal, unnamed statement, no parameter format codes (so all are text),
    // three values each behind its length, then one result format code, 0 for text. "42" travels
    // as length 2 and "it's" as length 4.
    EXPECT_EQ(bind, fake::cstr("") + fake::cstr("") + fake::int16be(0) + fake::int16be(3) + fake::int32be(2) + "42" +
                        fake::int32be(-1) + fake::int32be(4) + "it's" + fake::int16be(1) + fake::int16be(0));
    /* The parameter count is checked at its limits. */
    EXPECT_EQ(ZQsendQueryParams(conn.get(), "x", 65536, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(ZQerrorMessage(conn.get()), "number of parameters must be between 0 and 65535\n");
    EXPECT_EQ(ZQsendQueryParams(conn.get(), "x", -1, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST(ZQquery, DescribePreparedGivesTheColumnsWithoutRows)
{
    fake::Server::Options o;
    // Captured by reference in the handler, so it is declared before the server in order to
    // outlive it.
    int syncs = 0;
    // Describing a statement carries no query text, so the reply is attached to Sync. The first
    // Sync gets two columns, later ones get 'n', the message for a statement that returns no rows.
    o.on_sync = [&syncs](fake::Server &) -> std::string {
        std::string params = fake::message('t', fake::int16be(1) + fake::int32be(23));
        if (syncs++ == 0)
            return params + fake::row_description({{"a", 23}, {"b", 25}}) + fake::ready('I');
        return params + fake::message('n', "") + fake::ready('I');
    };
    fake::Server server(o);
    ConnPtr conn = connect_to(server);
    ZQresult *cols = ZQdescribePrepared(conn.get(), "st");
    ASSERT_EQ(ZQresultStatus(cols), ZQRES_TUPLES_OK) << ZQerrorMessage(conn.get());
    EXPECT_EQ(ZQnfields(cols), 2);
    EXPECT_EQ(ZQntuples(cols), 0);
    EXPECT_STREQ(ZQfname(cols, 1), "b");
    EXPECT_EQ(ZQftype(cols, 0), 23u);
    ZQclear(cols);
    /* Describe of statement "st", then Sync. */
    std::vector<fake::Received> got = server.received();
    // Must stop the test here: with fewer than two messages the unsigned size() - 2 below would
    // wrap around.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2].type, 'D');
    // The leading "S" says that the name is that of a statement and not of a portal.
    EXPECT_EQ(got[got.size() - 2].body, std::string("S") + fake::cstr("st"));
    EXPECT_EQ(got.back().type, 'S');
    /* A statement without columns: a command result, and nothing left over. */
    ZQresult *none = ZQdescribePrepared(conn.get(), "st");
    EXPECT_EQ(ZQresultStatus(none), ZQRES_COMMAND_OK);
    EXPECT_EQ(ZQnfields(none), 0);
    ZQclear(none);
    EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
    EXPECT_EQ(ZQtransactionStatus(conn.get()), ZQTRANS_IDLE);
}

TEST(ZQquery, NoticesGoToTheProcessorAndNotificationsQueueUp)
{
    fake::Server::Options o;
    // Both asynchronous messages come before the completion, so ZQexec has to deal with them while
    // it is still gathering its result. The 'N' argument sends the error fields as a notice.
    o.on_query = [](const std::string &, fake::Server &) {
        return fake::error_response("WARNING", "01000", "careful", 'N') +
               fake::message('A', fake::int32be(99) + fake::cstr("chan") + fake::cstr("payload")) +
               fake::command_complete("LISTEN") + fake::ready('I');
    };
    fake::Server server(o);
    ConnPtr conn = connect_to(server);
    std::string notices;
    ZQsetNoticeProcessor(
        conn.get(), [](void *arg, const char *msg) { *static_cast<std::string *>(arg) += msg; }, &notices);
    ZQresult *res = ZQexec(conn.get(), "listen chan");
    EXPECT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK);
    ZQclear(res);
    // The processor gets finished text: severity, two spaces, message and newline. The SQLSTATE is
    // left out.
    EXPECT_EQ(notices, "WARNING:  careful\n");
    // ZQexec has already read the notification along with its result, so no further input is
    // needed. The caller frees it with ZQfreemem.
    ZQnotify *n = ZQnotifies(conn.get());
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->relname, "chan");
    EXPECT_STREQ(n->extra, "payload");
    EXPECT_EQ(n->be_pid, 99);
    ZQfreemem(n);
    EXPECT_EQ(ZQnotifies(conn.get()), nullptr);
}

namespace {
// A signal handler is given only the signal number, so what it needs and what it reports live in
// these variables. g_cancel is set before the handler is installed and cleared only after the old
// one is back.
ZQcancelRequest *g_cancel = nullptr;
int g_cancel_sent = 0;
char g_cancel_err[256];

// Runs on the test's own thread in the middle of ZQexec. It works from the cancel object and a
// static buffer, and does not touch the connection being waited on.
void on_sigint(int)
{
    g_cancel_sent = ZQcancel(g_cancel, g_cancel_err, sizeof(g_cancel_err));
}
} // namespace

TEST(ZQquery, CancelFromASignalHandlerStopsTheRunningStatement)
{
    fake::Server server({});
    ConnPtr conn = connect_to(server);
    g_cancel = ZQgetCancel(conn.get());
    ASSERT_NE(g_cancel, nullptr);
    zqsigfunc old = zqsignal(SIGINT, on_sigint);
    // Taken here because pthread_self inside the lambda would name the interrupter. The signal is
    // aimed at this thread so that it interrupts the wait in ZQexec and not some other thread; the
    // 100 ms give the statement time to start.
    pthread_t main_thread = pthread_self();
    std::thread interrupter([main_thread] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(main_thread, SIGINT);
    });
    ZQresult *res = ZQexec(conn.get(), "sleep");
    // Joined before the old handler returns: a SIGINT arriving after that would meet the previous
    // action, which by default ends the process.
    interrupter.join();
    zqsignal(SIGINT, old);
    EXPECT_EQ(g_cancel_sent, 1) << g_cancel_err;
    EXPECT_EQ(server.cancel_requests(), 1);
    EXPECT_EQ(ZQresultStatus(res), ZQRES_FATAL_ERROR);
    EXPECT_STREQ(ZQresultErrorField(res, 'C'), "57014");
    ZQclear(res);
    ZQfreeCancel(g_cancel);
    g_cancel = nullptr;
    /* The connection is still usable. */
    res = ZQexec(conn.get(), "select 1");
    EXPECT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK);
    ZQclear(res);
}

TEST(ZQquery, CancelToNobodyReportsWhy)
{
    fake::Server server({});
    ConnPtr conn = connect_to(server);
    ZQcancelRequest *cancel = ZQgetCancel(conn.get());
    // The cancel object must outlive its connection, so the connection is finished first.
    // release() gives up ownership, which keeps the deleter from finishing it a second time.
    ZQfinish(conn.release());
    /* Point it at a socket that is not there. */
    char buf[256];
    // The path is changed in a copy, leaving the original as it was for ZQfreeCancel.
    ZQcancelRequest copy = *cancel;
    strcpy(reinterpret_cast<sockaddr_un *>(&copy.raddr)->sun_path, "/nonexistent/.s.QXSQL.1");
    EXPECT_EQ(ZQcancel(&copy, buf, sizeof(buf)), 0);
    // Compares just the fixed 30 characters at the front; the system's reason after them may vary.
    EXPECT_EQ(strncmp(buf, "ZQcancel() -- connect() failed", 30), 0) << buf;
    EXPECT_EQ(buf[strlen(buf) - 1], '\n');
    /* A small buffer is filled, never overrun. */
    char tiny[8];
    memset(tiny, 'x', sizeof(tiny));
    // The call is told of 5 bytes, so 4 characters and the terminator fit. The array really has 8,
    // so a write past the limit would show as a changed 'x' at index 6.
    EXPECT_EQ(ZQcancel(&copy, tiny, 5), 0);
    EXPECT_EQ(strlen(tiny), 4u);
    EXPECT_EQ(tiny[6], 'x');
    ZQfreeCancel(cancel);
}

TEST(ZQquery, OversizedMessagesAreProtocolErrors)
{
    // Each stream breaks one rule of the framing. The length word counts its own 4 bytes, so 3 is
    // impossible; the first two cases send a header alone with a length that is refused without
    // waiting for the body; the last claims a value of 100 bytes where one follows.
    struct Case {
        const char *name;
        std::string stream;
    } cases[] = {
        {"row description claiming 2 GB", std::string("T") + fake::int32be(0x7FFFFFF0)},
        {"ready-for-query of 40000 bytes", std::string("Z") + fake::int32be(40000)},
        {"length below its own size", std::string("C") + fake::int32be(3)},
        {"unknown message type", fake::message('?', "abc")},
        {"data row without description", fake::data_row({"1"})},
        {"row with a value longer than the message", fake::row_description({{"a", 23}}) +
                                                         fake::message('D', fake::int16be(1) + fake::int32be(100) + "x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::Server::Options o;
        std::string stream = c.stream;
        o.on_query = [stream](const std::string &, fake::Server &) { return stream; };
        fake::Server server(o);
        ConnPtr conn = connect_to(server);
        ZQresult *res = ZQexec(conn.get(), "x");
        EXPECT_EQ(ZQresultStatus(res), ZQRES_FATAL_ERROR);
        // Unlike an error reported by the server, a broken stream costs the connection, because
        // the start of the next message can no longer be found.
        EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_BAD);
        std::string msg = ZQerrorMessage(conn.get());
        EXPECT_FALSE(msg.empty());
        EXPECT_EQ(msg.back(), '\n');
        ZQclear(res);
    }
}

// Which result comes out is left open, since some edits still leave a readable stream. The test is
// that each reply is processed to an end and that any rows returned can be read.
TEST(ZQquery, MutatedServerStreamsNeverCrashTheClient)
{
    const std::string good = fake::row_description({{"a", 23}, {"b", 25}}) + fake::data_row({"1", "x"}) +
                             fake::data_row({fake::NULL_VALUE, "yy"}) + fake::command_complete("SELECT 2") +
                             fake::error_response("NOTICE", "00000", "n", 'N') + fake::ready('I');
    // The fixed seed gives the same edits on each run, so a failing iteration can be repeated.
    std::mt19937 rng(20261227);
    for (int iter = 0; iter < 300; iter++) {
        std::string stream = good;
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; e++) {
            // Taken from the current size, which earlier edits may have changed.
            size_t pos = rng() % stream.size();
            switch (rng() % 3) {
                case 0:
                    stream[pos] = char(rng());
                    break;
                case 1:
                    // An erase near the end removes only what is there: at the last byte, a count
                    // of 3 removes one.
                    stream.erase(pos, 1 + rng() % 3);
                    break;
                default:
                    stream.insert(pos, 1, char(rng()));
                    break;
            }
            // Keeps the modulo in the next round from dividing by zero.
            if (stream.empty())
                stream = "Z";
        }
        fake::Server::Options o;
        o.on_query = [stream](const std::string &, fake::Server &) { return stream; };
        o.close_after_answer = true;
        fake::Server server(o);
        ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
        // The damaged stream is only sent in answer to a query, so the start-up must still
        // succeed.
        ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK);
        ZQsetNoticeProcessor(conn.get(), [](void *, const char *) {}, nullptr);
        /* A truncated stream would leave the client waiting: the server's close ends it. */
        ZQresult *res = ZQexec(conn.get(), "x");
        ExecStatusType st = ZQresultStatus(res);
        // Reading each value up to its terminator lets a bad pointer or a missing NUL show itself.
        // Null values are read too, so they must also give a valid string.
        if (st == ZQRES_TUPLES_OK) {
            for (int r = 0; r < ZQntuples(res); r++)
                for (int f = 0; f < ZQnfields(res); f++)
                    (void) strlen(ZQgetvalue(res, r, f));
        }
        ZQclear(res);
    }
}

TEST(ZQquery, AClaimedLengthIsNeverAllocatedAhead)
{
    /* A row header claiming almost 512 MB, then the server goes away. */
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string stream = fake::row_description({{"a", 25}}) + std::string("D") + fake::int32be(0x1FFFFFF0) +
                         fake::int16be(1) + std::string(100, 'x');
    // The few bytes fit in the socket's buffer, so one thread can write them all before the client
    // side reads. After the close they can still be read, followed by end of file.
    ASSERT_EQ(write(sv[1], stream.data(), stream.size()), ssize_t(stream.size()));
    close(sv[1]);
    ZQconn *conn = zq_conn_for_socket(sv[0]);
    ZQresult *res = ZQgetResult(conn);
    EXPECT_EQ(ZQresultStatus(res), ZQRES_FATAL_ERROR);
    ZQclear(res);
    EXPECT_EQ(ZQgetResult(conn), nullptr);
    // The limit of 1048576 bytes lies far above the little that was sent and far below the
    // 536870896 claimed, so only a buffer sized from the claim fails.
    EXPECT_LT(conn->inBufSize, size_t(1) << 20) << "the buffer follows the bytes that came, not the claim";
    EXPECT_EQ(ZQstatus(conn), CONNECTION_BAD);
    ZQfinish(conn);
}
