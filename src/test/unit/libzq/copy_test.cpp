// COPY through the client library: rows from the server (blocking and
// without waiting), rows to it with an end or a failure text, errors in the
// middle of a copy, and copy messages where none belong.
#include "fake_server.h"

#include "libzq-int.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Lets a unique_ptr close the connection through ZQfinish, so a test left early by a failed ASSERT
// still closes it.
struct ConnDeleter {
    void operator()(ZQconn *c) const { ZQfinish(c); }
};
using ConnPtr = std::unique_ptr<ZQconn, ConnDeleter>;

// Builds the message that starts a copy: one byte for the overall format, a 16-bit column count,
// then a 16-bit format for each column. Formats {0, 0} with overall 0 give the seven body bytes
// 00, 00 02, 00 00, 00 00. The count comes from the vector and so cannot disagree with it; a case
// that needs a mismatch builds its body by hand.
std::string copy_response(char type, int overall, const std::vector<int> &formats)
{
    std::string body(1, char(overall));
    body += fake::int16be(int(formats.size()));
    for (int f : formats)
        body += fake::int16be(f);
    return fake::message(type, body);
}

std::string copy_data(const std::string &row) { return fake::message('d', row); }
const std::string COPY_DONE = fake::message('c', "");

/* A server whose "copy out" sends two rows, and whose "copy in" takes rows until the end or a failure. */
fake::Server::Options copy_server()
{
    fake::Server::Options o;
    // A reply is one string of several messages, so the client may receive a copy's start, rows,
    // end and result in a single read. Only "copy in" answers with a bare start: its completion
    // comes from on_message, once the client ends the copy.
    o.on_query = [](const std::string &q, fake::Server &) -> std::string {
        if (q == "copy out")
            return copy_response('H', 0, {0, 0}) + copy_data("1\tx\n") + copy_data("2\ty\n") + COPY_DONE +
                   fake::command_complete("COPY 2") + fake::ready('I');
        if (q == "copy out fails")
            return copy_response('H', 0, {0}) + copy_data("1\n") +
                   fake::error_response("ERROR", "22P02", "invalid input syntax") + fake::ready('I');
        if (q == "two copies")
            return copy_response('H', 0, {0}) + copy_data("a") + COPY_DONE + copy_response('H', 0, {0}) +
                   copy_data("b") + COPY_DONE + fake::command_complete("SELECT") + fake::ready('I');
        if (q == "copy in")
            return copy_response('G', 0, {0});
        if (q == "stray data")
            return copy_data("zz") + fake::command_complete("SELECT 0") + fake::ready('I');
        if (q == "stray done")
            return COPY_DONE + fake::command_complete("SELECT 0") + fake::ready('I');
        return fake::command_complete("OK") + fake::ready('I');
    };
    /* After its error the server ignores the copy's remaining messages, its end included. */
    auto failed = std::make_shared<bool>(false);
    // The flag has to outlive this function and be the same one at each call, so the lambda shares
    // ownership of it.
    o.on_message = [failed](char type, const std::string &body, fake::Server &) -> std::string {
        // While failed, nothing is answered. More rows keep the flag set, and the first message of
        // another type clears it but is swallowed too. After "bad\n" gets its error, a row "2\n"
        // and then the 'c' get no reply, and the next copy starts afresh. An answer to that 'c'
        // would put a second completion and ready on the wire.
        if (*failed) {
            *failed = type == 'd';
            return "";
        }
        *failed = type == 'd' && body == "bad\n";
        if (*failed)
            return fake::error_response("ERROR", "22P02", "invalid input syntax for integer: \"bad\"") +
                   fake::ready('I');
        if (type == 'c')
            return fake::command_complete("COPY 2") + fake::ready('I');
        // The failure text arrives with a terminating zero, which c_str() leaves out of the error
        // message.
        if (type == 'f')
            return fake::error_response("ERROR", "57014", "COPY from stdin failed: " + std::string(body.c_str())) +
                   fake::ready('I');
        return "";
    };
    return o;
}

// A gtest ASSERT needs a void function, so a failed connection is only recorded here and still
// returned. Callers declare the server first, so the connection is closed before the server goes
// away.
ConnPtr connect_to(fake::Server &server)
{
    ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
    EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
    return conn;
}

// Keeps the copy messages and queries in the order they came. The query that started the copy is
// included, so in the tests below index 0 is that 'Q' and the rows begin at 1.
std::vector<fake::Received> copy_messages(fake::Server &server)
{
    std::vector<fake::Received> out;
    for (const auto &m : server.received())
        if (m.type == 'd' || m.type == 'c' || m.type == 'f' || m.type == 'Q')
            out.push_back(m);
    return out;
}

/* Waits until the server's answer to what was sent is readable. */
void wait_readable(ZQconn *conn)
{
    pollfd p = {ZQsocket(conn), POLLIN, 0};
    // Waits ten seconds at most. A failed ASSERT leaves only this helper; the calling test runs
    // on.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
}

} // namespace

TEST(ZQcopy, TwoCopiesOfOneCommandKeepTheirRows)
{
    fake::Server server(copy_server());
    // The first pass reads straight through; the second takes in all waiting input while the first
    // copy is still unread. Both must give the same rows.
    for (bool consume_first : {false, true}) {
        ConnPtr conn = connect_to(server);
        ASSERT_EQ(ZQsendQuery(conn.get(), "two copies"), 1);
        std::vector<std::string> rows;
        for (int copy = 0; copy < 2; copy++) {
            // Each copy is announced by a result of its own, so the second call yields COPY_OUT
            // again and not yet the command's completion.
            ZQresult *res = ZQgetResult(conn.get());
            ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_OUT) << copy;
            ZQclear(res);
            if (consume_first && copy == 0) {
                /* Everything has arrived: taking it in must not cross into the second copy. */
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ASSERT_EQ(ZQconsumeInput(conn.get()), 1);
            }
            char *buf = nullptr;
            int n;
            std::string got;
            // With 0 as the last argument the call waits for a row. It returns the row's length,
            // or -1 at the end of this copy, and each row's buffer is freed by the caller.
            while ((n = ZQgetCopyData(conn.get(), &buf, 0)) >= 0) {
                got.append(buf, size_t(n));
                ZQfreemem(buf);
            }
            EXPECT_EQ(n, -1);
            rows.push_back(got);
        }
        EXPECT_EQ(rows, (std::vector<std::string>{"a", "b"}));
        // One command completion covers both copies, so just one result follows them before the
        // null.
        ZQresult *res = ZQgetResult(conn.get());
        EXPECT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK);
        ZQclear(res);
        EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
    }
}

TEST(ZQcopy, RowsOutThenTheCommandResult)
{
    fake::Server server(copy_server());
    ConnPtr conn = connect_to(server);
    ZQresult *res = ZQexec(conn.get(), "copy out");
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_OUT);
    EXPECT_EQ(ZQnfields(res), 2);
    EXPECT_EQ(ZQbinaryTuples(res), 0);
    EXPECT_EQ(ZQfformat(res, 1), 0);
    ZQclear(res);
    EXPECT_EQ(ZQisBusy(conn.get()), 0) << "rows are the caller's to take";

    std::vector<std::string> rows;
    char *buf = nullptr;
    int n;
    while ((n = ZQgetCopyData(conn.get(), &buf, 0)) >= 0) {
        ASSERT_NE(buf, nullptr);
        // A zero follows the row's bytes but is not counted in n.
        EXPECT_EQ(buf[n], '\0');
        rows.emplace_back(buf, size_t(n));
        ZQfreemem(buf);
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(rows, (std::vector<std::string>{"1\tx\n", "2\ty\n"}));
    res = ZQgetResult(conn.get());
    EXPECT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK);
    EXPECT_STREQ(ZQcmdStatus(res), "COPY 2");
    ZQclear(res);
    // The null marks the end of the command: the ready message has been read by then, which is why
    // the transaction status can be checked next.
    EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
    EXPECT_EQ(ZQtransactionStatus(conn.get()), ZQTRANS_IDLE);
    /* The connection takes commands again. */
    res = ZQexec(conn.get(), "next");
    EXPECT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK);
    ZQclear(res);
}

// The test plays the server itself on the other end of a socket pair, so it decides at which byte
// the input stops.
TEST(ZQcopy, AsynchronousTakeReportsNothingReadyUntilAWholeRowCame)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto feed = [&](const std::string &s) { ASSERT_EQ(write(sv[1], s.data(), s.size()), ssize_t(s.size())); };
    ZQconn *conn = zq_conn_for_socket(sv[0]);
    feed(copy_response('H', 1, {1, 1}));
    ZQresult *res = ZQgetResult(conn);
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_OUT);
    EXPECT_EQ(ZQbinaryTuples(res), 1);
    EXPECT_EQ(ZQfformat(res, 0), 1);
    ZQclear(res);
    /* Asked again before the copy ends, the state is the result once more. */
    res = ZQgetResult(conn);
    EXPECT_EQ(ZQresultStatus(res), ZQRES_COPY_OUT);
    ZQclear(res);

    char *buf = nullptr;
    EXPECT_EQ(ZQgetCopyData(conn, &buf, 1), 0);
    EXPECT_EQ(buf, nullptr);
    // The zero inside the row shows that its length comes from the message and not from a search
    // for the terminator.
    std::string row = copy_data(std::string("a\0b", 3));
    // A type byte, a four-byte length and three bytes of data make 8 bytes. The first 7 are fed
    // here and must give 0, not a partial row; the last byte then completes it.
    feed(row.substr(0, row.size() - 1));
    EXPECT_EQ(ZQgetCopyData(conn, &buf, 1), 0) << "a row short of its last byte is not a row";
    feed(row.substr(row.size() - 1));
    ASSERT_EQ(ZQgetCopyData(conn, &buf, 1), 3);
    EXPECT_EQ(std::string(buf, 3), std::string("a\0b", 3));
    ZQfreemem(buf);
    feed(COPY_DONE + fake::command_complete("COPY 1") + fake::ready('I'));
    int n;
    // Without waiting, 0 means not yet, so the loop asks again until the copy's end has been read.
    while ((n = ZQgetCopyData(conn, &buf, 1)) == 0)
        usleep(1000);
    EXPECT_EQ(n, -1);
    res = ZQgetResult(conn);
    EXPECT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK);
    ZQclear(res);
    EXPECT_EQ(ZQgetResult(conn), nullptr);
    // Only the test's own end is closed here; the other was handed to the connection.
    close(sv[1]);
    ZQfinish(conn);
}

TEST(ZQcopy, RowsInEndedOrFailed)
{
    struct Case {
        const char *end_text; /* null ends the copy */
        ExecStatusType status;
        char last_type;
        const char *message_part;
    } cases[] = {
        {nullptr, ZQRES_COMMAND_OK, 'c', ""},
        {"canceled by user", ZQRES_FATAL_ERROR, 'f', "COPY from stdin failed: canceled by user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end_text != nullptr ? c.end_text : "(end)");
        fake::Server server(copy_server());
        ConnPtr conn = connect_to(server);
        ZQresult *res = ZQexec(conn.get(), "copy in");
        ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_IN);
        EXPECT_EQ(ZQnfields(res), 1);
        ZQclear(res);
        // Success is 1 here, and each call becomes one 'd' message with its bytes unchanged, as
        // the bodies checked below show.
        EXPECT_EQ(ZQputCopyData(conn.get(), "1\ta\n", 4), 1);
        EXPECT_EQ(ZQputCopyData(conn.get(), "2\tb\n", 4), 1);
        // A null text ends the copy with 'c'; any other text sends 'f' and makes the server fail
        // the command.
        EXPECT_EQ(ZQputCopyEnd(conn.get(), c.end_text), 1);
        res = ZQgetResult(conn.get());
        EXPECT_EQ(ZQresultStatus(res), c.status);
        // The successful case has an empty message_part, which is found in any string, so this
        // check bites only for the failure.
        EXPECT_NE(std::string(ZQresultErrorMessage(res)).find(c.message_part), std::string::npos)
            << ZQresultErrorMessage(res);
        ZQclear(res);
        EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
        auto got = copy_messages(server);
        // Four messages: the query, two rows and the end.
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[1].type, 'd');
        EXPECT_EQ(got[1].body, "1\ta\n");
        EXPECT_EQ(got[2].body, "2\tb\n");
        EXPECT_EQ(got[3].type, c.last_type);
        if (c.end_text != nullptr) {
            // The text travels with its terminating zero, so the expected body is one byte longer
            // than the string.
            EXPECT_EQ(got[3].body, std::string(c.end_text) + '\0');
        }
        /* Ended, the copy takes no more data. */
        EXPECT_EQ(ZQputCopyData(conn.get(), "x", 1), -1);
        EXPECT_STREQ(ZQerrorMessage(conn.get()), "no COPY in progress\n");
        EXPECT_EQ(ZQputCopyEnd(conn.get(), nullptr), -1);
    }
}

TEST(ZQcopy, ServerErrorInTheMiddleEndsTheCopyWithItsResult)
{
    fake::Server server(copy_server());
    ConnPtr conn = connect_to(server);
    ZQclear(ZQexec(conn.get(), "copy in"));
    ASSERT_EQ(ZQputCopyData(conn.get(), "bad\n", 4), 1);
    ASSERT_EQ(ZQflush(conn.get()), 0);
    // The error has to be readable before the next put. Without the flush and this wait, that put
    // could run ahead of the server's answer and succeed.
    wait_readable(conn.get());
    EXPECT_EQ(ZQputCopyData(conn.get(), "2\n", 2), -1) << "the server's error ended the copy";
    ZQresult *res = ZQgetResult(conn.get());
    EXPECT_EQ(ZQresultStatus(res), ZQRES_FATAL_ERROR);
    EXPECT_STREQ(ZQresultErrorField(res, 'C'), "22P02");
    ZQclear(res);
    EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
    // A failed command leaves the connection usable: the same one runs the next copy.
    EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_OK);

    /* The same in a copy from the server: the rows before it, then the end, then the error. */
    res = ZQexec(conn.get(), "copy out fails");
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_OUT);
    ZQclear(res);
    char *buf;
    // The one row, "1\n", is two bytes long.
    ASSERT_EQ(ZQgetCopyData(conn.get(), &buf, 0), 2);
    ZQfreemem(buf);
    // The read reports a plain end, -1 and not -2, although the server sent an error in place of
    // the copy's end. The error itself comes with the next result.
    EXPECT_EQ(ZQgetCopyData(conn.get(), &buf, 0), -1);
    res = ZQgetResult(conn.get());
    EXPECT_EQ(ZQresultStatus(res), ZQRES_FATAL_ERROR);
    ZQclear(res);
    EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
}

TEST(ZQcopy, CopyMessagesWhereNoneBelongAreProtocolErrors)
{
    struct Case {
        const char *query;
        const char *message;
    } cases[] = {
        {"stray data", "lost synchronization with server: unexpected copy data\n"},
        {"stray done", "lost synchronization with server: unexpected copy end\n"},
    };
    // Each case leaves its connection bad, so the next one needs a new connection.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        fake::Server server(copy_server());
        ConnPtr conn = connect_to(server);
        ZQresult *res = ZQexec(conn.get(), c.query);
        EXPECT_EQ(ZQresultStatus(res), ZQRES_FATAL_ERROR);
        EXPECT_STREQ(ZQerrorMessage(conn.get()), c.message);
        EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_BAD);
        ZQclear(res);
    }
}

TEST(ZQcopy, MalformedCopyResponsesAreProtocolErrors)
{
    // A start is refused when its formats contradict each other or its length does not fit its
    // count. In "fewer formats than columns" the count says 2 but one format follows: five body
    // bytes where seven are needed. No columns at all is valid.
    struct Case {
        const char *what;
        std::string stream;
        bool ok;
    } cases[] = {
        {"text copy of two columns", copy_response('G', 0, {0, 0}), true},
        {"binary copy of no columns", copy_response('H', 1, {}), true},
        {"two-way copy", copy_response('W', 1, {1}), true},
        {"a binary column in a text copy", copy_response('G', 0, {1}), false},
        {"overall format 2", copy_response('H', 2, {}), false},
        {"column format 2", copy_response('H', 1, {2}), false},
        {"fewer formats than columns", fake::message('H', std::string(1, '\0') + fake::int16be(2) + fake::int16be(0)),
         false},
        {"a byte after the formats", fake::message('H', std::string(1, '\0') + fake::int16be(0) + "x"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // The whole start is in the socket before the connection object exists, so the first
        // ZQgetResult finds it waiting.
        ASSERT_EQ(write(sv[1], c.stream.data(), c.stream.size()), ssize_t(c.stream.size()));
        ZQconn *conn = zq_conn_for_socket(sv[0]);
        ZQresult *res = ZQgetResult(conn);
        ExecStatusType st = ZQresultStatus(res);
        if (c.ok) {
            // The message type picks which of the three copy states comes back; the case only asks
            // that it is one of them.
            EXPECT_TRUE(st == ZQRES_COPY_IN || st == ZQRES_COPY_OUT || st == ZQRES_COPY_BOTH) << ZQresStatus(st);
            EXPECT_EQ(ZQstatus(conn), CONNECTION_OK);
        } else {
            EXPECT_EQ(st, ZQRES_FATAL_ERROR);
            EXPECT_STREQ(ZQerrorMessage(conn), "lost synchronization with server: invalid copy response\n");
        }
        ZQclear(res);
        close(sv[1]);
        ZQfinish(conn);
    }
}

TEST(ZQcopy, ARowWithAnImpossibleLengthRightAfterTheCopyStartIsAProtocolError)
{
    /*
     * The length word counts itself: 3 and 0 are impossible, 4 is an empty row. A second copy start (a
     * garbled stream) ends reading at once, so the row header after it is seen first by the row taker.
     */
    struct Case {
        uint32_t length;
        int got;
        bool restart;
    } cases[] = {{0, -2, false}, {3, -2, false}, {4, 0, false}, {0, -2, true}, {3, -2, true}, {4, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.restart ? " after a second copy start" : ""));
        std::string stream = copy_response('H', 0, {0});
        if (c.restart)
            stream += copy_response('H', 0, {0});
        // Only the type and length are sent, never a body. For 4 that is a whole message; for 0
        // and 3 the length alone must bring the error, since no more bytes will come.
        stream += 'd';
        // The length goes out with its highest byte first: 4 becomes 00 00 00 04.
        for (int shift = 24; shift >= 0; shift -= 8)
            stream += char((c.length >> shift) & 0xFF);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ASSERT_EQ(write(sv[1], stream.data(), stream.size()), ssize_t(stream.size()));
        ZQconn *conn = zq_conn_for_socket(sv[0]);
        ZQresult *res = ZQgetResult(conn);
        ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_OUT);
        ZQclear(res);
        char *buf = nullptr;
        EXPECT_EQ(ZQgetCopyData(conn, &buf, 0), c.got);
        // For the empty row this waiting call returns 0 with a buffer set, unlike the 0 of a call
        // that does not wait, which leaves buf null. The buffer holds just the terminating zero
        // and still has to be freed.
        if (c.got < 0) {
            EXPECT_EQ(buf, nullptr);
            EXPECT_EQ(ZQstatus(conn), CONNECTION_BAD);
            EXPECT_NE(std::string(ZQerrorMessage(conn)).find("lost synchronization with server"), std::string::npos);
        } else {
            ASSERT_NE(buf, nullptr);
            EXPECT_EQ(buf[0], '\0');
            ZQfreemem(buf);
        }
        close(sv[1]);
        ZQfinish(conn);
    }
}

TEST(ZQcopy, CallsOutsideACopyFail)
{
    fake::Server server(copy_server());
    ConnPtr conn = connect_to(server);
    // A pointer that is not null to begin with, so the check below proves that the failing call
    // itself clears it.
    char *buf = reinterpret_cast<char *>(1);
    EXPECT_EQ(ZQgetCopyData(conn.get(), &buf, 0), -2);
    EXPECT_EQ(buf, nullptr);
    EXPECT_STREQ(ZQerrorMessage(conn.get()), "no COPY in progress\n");
    EXPECT_EQ(ZQputCopyData(conn.get(), "x", 1), -1);
    EXPECT_EQ(ZQputCopyEnd(conn.get(), nullptr), -1);
    /* A copy to the server takes no rows from it, and one from it none to it. */
    ZQclear(ZQexec(conn.get(), "copy in"));
    // A read in the wrong direction fails without ending the copy, which is why the ZQputCopyEnd
    // after it still succeeds.
    EXPECT_EQ(ZQgetCopyData(conn.get(), &buf, 0), -2);
    EXPECT_EQ(ZQputCopyEnd(conn.get(), nullptr), 1);
    ZQclear(ZQgetResult(conn.get()));
    // Results are read to the null so that the next command starts with no copy or result pending.
    EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
    ZQclear(ZQexec(conn.get(), "copy out"));
    EXPECT_EQ(ZQputCopyData(conn.get(), "x", 1), -1);
}

TEST(ZQcopy, ANewCommandEndsACopyInProgress)
{
    fake::Server server(copy_server());
    ConnPtr conn = connect_to(server);
    ZQclear(ZQexec(conn.get(), "copy in"));
    // The open copy is failed on the caller's behalf: an 'f' goes out before the new 'Q'. The
    // error the server returns for it is not handed to the caller, who sees only the new command's
    // result.
    ZQresult *res = ZQexec(conn.get(), "next");
    EXPECT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK) << ZQerrorMessage(conn.get());
    ZQclear(res);
    auto got = copy_messages(server);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].type, 'f');
    EXPECT_EQ(got[2].type, 'Q');

    /* From the server: the rows left are dropped. */
    ZQclear(ZQexec(conn.get(), "copy out"));
    res = ZQexec(conn.get(), "next");
    EXPECT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK) << ZQerrorMessage(conn.get());
    // "OK" belongs to "next"; "COPY 2" here would mean that the dropped copy's completion had been
    // taken for the new result.
    EXPECT_STREQ(ZQcmdStatus(res), "OK");
    ZQclear(res);
}

TEST(ZQcopy, OldLineCalls)
{
    fake::Server server(copy_server());
    ConnPtr conn = connect_to(server);
    ZQclear(ZQexec(conn.get(), "copy in"));
    // These calls return 0 for success, where ZQputCopyData returns 1.
    EXPECT_EQ(ZQputline(conn.get(), "1\ta\n"), 0);
    // The backslash-dot line is sent as ordinary data and does not end the copy; the 'c' comes
    // from ZQendcopy.
    EXPECT_EQ(ZQputline(conn.get(), "\\.\n"), 0);
    // ZQendcopy also takes the command's result, so the ZQgetResult below has nothing left to
    // return.
    EXPECT_EQ(ZQendcopy(conn.get()), 0);
    auto got = copy_messages(server);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].body, "\\.\n");
    EXPECT_EQ(got[3].type, 'c');
    EXPECT_EQ(ZQgetResult(conn.get()), nullptr);

    /* A copy the server fails: not success. */
    ZQclear(ZQexec(conn.get(), "copy in"));
    // The line is accepted because the server's verdict is not known yet; the failure shows in the
    // 1 from ZQendcopy. After that no copy is open, so another line gives -1.
    EXPECT_EQ(ZQputline(conn.get(), "bad\n"), 0);
    EXPECT_EQ(ZQendcopy(conn.get()), 1);
    EXPECT_EQ(ZQputline(conn.get(), "x"), -1);

    /* From the server: the rows nobody read are dropped. */
    ZQclear(ZQexec(conn.get(), "copy out"));
    EXPECT_EQ(ZQendcopy(conn.get()), 0);
    EXPECT_EQ(ZQtransactionStatus(conn.get()), ZQTRANS_IDLE);
}
