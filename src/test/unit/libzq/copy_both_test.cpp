// The two-way copy of a replication connection: the start-up packet asks for
// replication, a CopyBothResponse gives status 8, messages go both ways
// without blocking, and a CommandComplete ends the copy (a sender that
// stops streaming sends no CopyDone).
#include "fake_server.h"

#include "libzq-int.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

struct ConnDeleter {
    void operator()(ZQconn *c) const { ZQfinish(c); }
};
using ConnPtr = std::unique_ptr<ZQconn, ConnDeleter>;

const std::string COPY_BOTH = fake::message('W', std::string(1, '\0') + fake::int16be(0));

fake::Server::Options stream_server()
{
    fake::Server::Options o;
    o.on_query = [](const std::string &q, fake::Server &) -> std::string {
        if (q == "START_REPLICATION 0/0")
            return COPY_BOTH + fake::message('d', "w1") + fake::message('d', "w2");
        return fake::command_complete("OK") + fake::ready('I');
    };
    // Each standby message is answered; "stop" ends the stream the way a sender does.
    o.on_message = [](char type, const std::string &body, fake::Server &) -> std::string {
        if (type == 'd' && body == "stop")
            return fake::command_complete("COPY 0");
        if (type == 'd' && body == "stop and idle")
            return fake::command_complete("COPY 0") + fake::ready('I');
        if (type == 'd')
            return fake::message('d', "ack " + body);
        return "";
    };
    return o;
}

// Polls a non-blocking read until a message or the end (up to 10 s).
int get_async(ZQconn *conn, std::string *out)
{
    for (int i = 0; i < 1000; i++) {
        char *buf = nullptr;
        int n = ZQgetCopyData(conn, &buf, 1);
        if (n > 0) {
            *out = std::string(buf, size_t(n));
            ZQfreemem(buf);
            return n;
        }
        if (n < 0)
            return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ZQconsumeInput(conn) == 0)
            return -2;
    }
    return 0;
}

TEST(CopyBothTest, AReplicationConnectionStreamsBothWays)
{
    fake::Server server(stream_server());
    ConnPtr conn(ZQconnectdb(server.conninfo("replication=true").c_str()));
    ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
    EXPECT_EQ(server.startup_params()["replication"], "true");

    ZQresult *res = ZQexec(conn.get(), "START_REPLICATION 0/0");
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_BOTH);
    EXPECT_EQ(int(ZQRES_COPY_BOTH), 8);
    ZQclear(res);

    std::string m;
    ASSERT_EQ(get_async(conn.get(), &m), 2);
    EXPECT_EQ(m, "w1");
    ASSERT_EQ(get_async(conn.get(), &m), 2);
    EXPECT_EQ(m, "w2");
    // Nothing more is there: no wait.
    char *buf = nullptr;
    EXPECT_EQ(ZQgetCopyData(conn.get(), &buf, 1), 0);

    ASSERT_EQ(ZQputCopyData(conn.get(), "r1", 2), 1);
    ASSERT_EQ(ZQflush(conn.get()), 0);
    ASSERT_EQ(get_async(conn.get(), &m), 6);
    EXPECT_EQ(m, "ack r1");

    // The sender ends the stream with a command completion: the copy is over, its result follows.
    ASSERT_EQ(ZQputCopyData(conn.get(), "stop", 4), 1);
    ASSERT_EQ(ZQflush(conn.get()), 0);
    EXPECT_EQ(get_async(conn.get(), &m), -1);
    res = ZQgetResult(conn.get());
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK);
    EXPECT_STREQ(ZQcmdStatus(res), "COPY 0");
    ZQclear(res);
}

TEST(CopyBothTest, AStreamEndAndReadyTakenInTogetherStillEndTheCopyCleanly)
{
    fake::Server server(stream_server());
    ConnPtr conn(ZQconnectdb(server.conninfo("replication=true").c_str()));
    ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
    ZQresult *res = ZQexec(conn.get(), "START_REPLICATION 0/0");
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_BOTH);
    ZQclear(res);
    std::string m;
    ASSERT_EQ(get_async(conn.get(), &m), 2);
    ASSERT_EQ(get_async(conn.get(), &m), 2);

    // The completion and ReadyForQuery arrive together and are taken in (after a wait on the socket) before
    // the copy is read again: the reader still sees the copy's end, not a connection gone idle.
    ASSERT_EQ(ZQputCopyData(conn.get(), "stop and idle", 13), 1);
    ASSERT_EQ(ZQflush(conn.get()), 0);
    pollfd p = {ZQsocket(conn.get()), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(ZQconsumeInput(conn.get()), 1);
    EXPECT_EQ(get_async(conn.get(), &m), -1) << ZQerrorMessage(conn.get());
    res = ZQgetResult(conn.get());
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK);
    ZQclear(res);
    EXPECT_EQ(ZQgetResult(conn.get()), nullptr);
}

TEST(CopyBothTest, AnOrdinaryConnectionAsksForNoReplication)
{
    fake::Server server(stream_server());
    ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
    ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
    EXPECT_EQ(server.startup_params().count("replication"), 0u);
}

} // namespace
