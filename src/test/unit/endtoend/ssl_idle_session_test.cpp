// What must reach a session that sits idle waiting for its next command,
// each case run over a plain and an SSL connection of the same server and
// compared: a terminate request, a fast shutdown, a notification from
// another session, invalidation catch-up after many catalog changes, a
// cancel (which reports nothing), and on a standby the end of a session
// whose database the primary drops, and a client's end reset under it. Beside them, COPY both ways, a
// statement timeout while the client stops reading a large result, and a standby streaming from its
// primary, over each channel.
#include "cluster_programs.h"

#include "hotstandby/standby_pair.h"
#include "support/test_certificate.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace endtoend;
using Clock = std::chrono::steady_clock;

constexpr auto kReachTimeout = std::chrono::seconds(5);

void give_to_server_user(const std::string &path)
{
    if (geteuid() != 0)
        return;
    const passwd *pw = getpwnam("corvex");
    ASSERT_NE(pw, nullptr);
    ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
}

// A server certificate signed by a CA of the test's own, readable by the server account.
class Certificates {
  public:
    Certificates()
    {
        chmod(dir_.path().c_str(), 0755);
        make_ca(dir_ / "ca.crt", dir_ / "ca.key", "corvex idle test CA");
        make_signed_certificate(dir_ / "ca.crt", dir_ / "ca.key", dir_ / "server.crt", dir_ / "server.key",
                                "localhost", {"localhost"}, 2);
        for (const char *name : {"server.crt", "server.key"})
            give_to_server_user(dir_ / name);
    }
    std::string settings() const
    {
        return "ssl = on\nssl_cert_file = '" + dir_ / "server.crt" + "'\nssl_key_file = '" + dir_ / "server.key" +
               "'\n";
    }

  private:
    ScratchDir dir_;
};

// Over TCP with this sslmode; checks the channel is the one asked for.
ZQconn *connect_over(int port, const std::string &dbname, bool ssl)
{
    std::string info = "host=127.0.0.1 port=" + std::to_string(port) + " dbname=" + dbname +
                       " user=corvex sslmode=" + (ssl ? "require" : "disable");
    ZQconn *conn = ZQconnectdb(info.c_str());
    EXPECT_EQ(ZQstatus(conn), CONNECTION_OK) << ZQerrorMessage(conn);
    EXPECT_EQ(ZQgetssl(conn) != nullptr, ssl);
    return conn;
}

std::string first_value(ZQconn *conn, const std::string &sql)
{
    ZQresult *res = ZQexec(conn, sql.c_str());
    std::string out = ZQresultStatus(res) == ZQRES_TUPLES_OK && ZQntuples(res) > 0 ? ZQgetvalue(res, 0, 0)
                      : ZQresultStatus(res) == ZQRES_COMMAND_OK ? ZQcmdStatus(res)
                                                                 : "ERROR " + std::string(ZQerrorMessage(conn));
    ZQclear(res);
    return out;
}

// Reads what the server sends the idle connection until done() or the timeout; "ended" when the
// server closed it, else "open".
std::string watch_idle(ZQconn *conn, const std::function<bool()> &done,
                       std::chrono::milliseconds timeout = kReachTimeout)
{
    auto end = Clock::now() + timeout;
    while (Clock::now() < end && !done()) {
        pollfd p{ZQsocket(conn), POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && (ZQconsumeInput(conn) == 0 || ZQstatus(conn) != CONNECTION_OK))
            return "ended";
    }
    return "open";
}

bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds timeout = kReachTimeout)
{
    auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

class IdleSession : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        certs_ = new Certificates();
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        std::ofstream(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc)
            << "local all all trust\nhost all all 127.0.0.1/32 trust\n";
        std::ofstream(cluster_->root() + "/data/corvex.conf", std::ios::app)
            << certs_->settings() << "log_line_prefix = '[%p] '\n";
        start();
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
        delete certs_;
        certs_ = nullptr;
    }
    static void start()
    {
        Outcome started = cluster_->start("-c listen_addresses=127.0.0.1");
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
    }
    static std::string log_tail()
    {
        std::string log = cluster_->log();
        return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
    }
    static ZQconn *connect(bool ssl) { return connect_over(cluster_->port(), server_user_name(), ssl); }

    static inline Certificates *certs_ = nullptr;
    static inline Cluster *cluster_ = nullptr;
};

// One case: what the idle connection (whose backend is pid) came to after the event.
struct Case {
    const char *name;
    std::function<std::string(ZQconn *idle, const std::string &pid)> run;
    const char *expect;
};

TEST_F(IdleSession, RequestsReachAnIdleSessionOverSslAsOverAPlainSocket)
{
    Case cases[] = {
        {"terminate",
         [](ZQconn *idle, const std::string &pid) {
             Session admin(cluster_->conninfo());
             std::string asked = admin.run(("SELECT qx_terminate_backend(" + pid + ")").c_str());
             std::string seen = watch_idle(idle, [] { return false; });
             bool gone = eventually([&] {
                 return admin.run(("SELECT count(*) FROM qx_stat_activity WHERE pid = " + pid).c_str()) == "0";
             });
             return asked + ", client " + seen + ", backend " + (gone ? "gone" : "still there");
         },
         "t, client ended, backend gone"},
        // Nothing is reported, and the cancel is not kept for the next command either.
        {"cancel",
         [](ZQconn *idle, const std::string &pid) {
             Session admin(cluster_->conninfo());
             std::string asked = admin.run(("SELECT qx_cancel_backend(" + pid + ")").c_str());
             std::string seen = watch_idle(idle, [] { return false; }, std::chrono::milliseconds(700));
             return asked + ", client " + seen + ", next " + first_value(idle, "SELECT 1");
         },
         "t, client open, next 1"},
        {"notify",
         [](ZQconn *idle, const std::string &) {
             std::string listen = first_value(idle, "LISTEN idle_channel");
             Session admin(cluster_->conninfo());
             std::string sent = admin.run("NOTIFY idle_channel, 'to the idle one'");
             std::string got = "nothing";
             watch_idle(idle, [&] {
                 if (ZQnotify *n = ZQnotifies(idle)) {
                     got = std::string(n->relname) + ": " + n->extra;
                     ZQfreemem(n);
                     return true;
                 }
                 return false;
             });
             first_value(idle, "UNLISTEN idle_channel");
             return listen + ", " + sent + ", " + got;
         },
         "LISTEN, NOTIFY, idle_channel: to the idle one"},
        // Catalog changes of another session fill the invalidation queue; the idle
        // backend is signalled to read it and does so without a command of its own.
        {"catch-up",
         [](ZQconn *idle, const std::string &pid) {
             std::string set = first_value(idle, "SET log_min_messages = debug4");
             size_t from = cluster_->log().size();
             Session admin(cluster_->conninfo());
             std::string changes = "CREATE TABLE";
             for (int i = 0; i < 300 && changes == "CREATE TABLE"; i++) {
                 changes = admin.run("CREATE TABLE idle_churn (a int)");
                 admin.run("DROP TABLE idle_churn");
             }
             std::string mark = "[" + pid + "] DEBUG:  ProcessCatchupEvent outside transaction";
             bool caught =
                 eventually([&] { return cluster_->log().find(mark, from) != std::string::npos; });
             first_value(idle, "RESET log_min_messages");
             return set + ", " + changes + ", " + (caught ? "caught up while idle" : "not caught up");
         },
         "SET, CREATE TABLE, caught up while idle"},
        // The client's end goes away with a reset instead of a goodbye: the backend ends.
        {"connection reset",
         [](ZQconn *idle, const std::string &pid) {
             linger hard{1, 0};
             int sock = ZQsocket(idle);
             int devnull = open("/dev/null", O_RDWR);
             // Closing with a zero linger sends the reset; /dev/null takes the descriptor's place for ZQfinish.
             bool reset = setsockopt(sock, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard)) == 0 &&
                          dup2(devnull, sock) == sock;
             close(devnull);
             Session admin(cluster_->conninfo());
             bool gone = eventually([&] {
                 return admin.run(("SELECT count(*) FROM qx_stat_activity WHERE pid = " + pid).c_str()) == "0";
             });
             return std::string(reset ? "reset" : "not reset") + ", backend " + (gone ? "gone" : "still there");
         },
         "reset, backend gone"},
        // Last: it stops the server, which is started again for the other channel.
        {"fast shutdown",
         [](ZQconn *idle, const std::string &) {
             Outcome stopped = cluster_->ctl({"stop", "-m", "fast", "-w", "-t", "10"});
             cluster_->forget_started();
             std::string seen = watch_idle(idle, [] { return false; }, std::chrono::milliseconds(200));
             std::string out = "stop " + std::to_string(stopped.status) + ", client " + seen;
             if (stopped.status != 0)
                 cluster_->ctl({"stop", "-m", "immediate", "-w"});
             start();
             return out;
         },
         "stop 0, client ended"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string outcome[2];
        for (bool ssl : {false, true}) {
            ZQconn *idle = connect(ssl);
            std::string pid = first_value(idle, "SELECT qx_backend_pid()");
            outcome[ssl] = c.run(idle, pid);
            ZQfinish(idle);
        }
        EXPECT_EQ(outcome[false], c.expect) << log_tail();
        EXPECT_EQ(outcome[true], outcome[false]) << "over SSL";
    }
}

// A statement timeout that fires while the backend waits for the client to
// take a large result (the client stops reading for twice the timeout): the
// interrupted send is repeated, the statement ends with the timeout's error,
// and the session's next query works, over SSL as over a plain socket.
TEST_F(IdleSession, ATimeoutWhileTheClientStopsReadingEndsOnlyTheStatementOverSslAsOverAPlainSocket)
{
    std::string outcome[2];
    for (bool ssl : {false, true}) {
        SCOPED_TRACE(ssl ? "ssl" : "plain");
        ZQconn *conn = connect(ssl);
        pid_t pid = pid_t(std::stol(first_value(conn, "SELECT qx_backend_pid()")));
        ASSERT_EQ(first_value(conn, "SET statement_timeout = '1s'"), "SET");
        ASSERT_EQ(ZQsendQuery(conn, "SELECT i, repeat('r', 1000) FROM generate_series(1, 60000) i"), 1)
            << ZQerrorMessage(conn);
        // The timeout's own alarm mostly cuts a send short after part of it went; alarms that find
        // the send waiting with nothing sent yet make it fail with EINTR, to be repeated.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < 3; i++) {
            kill(pid, SIGALRM);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1400));
        std::string got = "no result";
        while (ZQresult *res = ZQgetResult(conn)) {
            if (ZQresultStatus(res) == ZQRES_TUPLES_OK) {
                got = std::to_string(ZQntuples(res)) + " rows";
            } else {
                const char *state = ZQresultErrorField(res, 'C');
                const char *message = ZQresultErrorField(res, 'M');
                got = std::string(state ? state : "?") + " " + (message ? message : ZQerrorMessage(conn));
            }
            ZQclear(res);
        }
        outcome[ssl] = got + ", " + (ZQstatus(conn) == CONNECTION_OK ? "open" : "closed") + ", next " +
                       first_value(conn, "SELECT 'next'");
        ZQfinish(conn);
    }
    EXPECT_EQ(outcome[false], "57014 canceling statement due to statement timeout, open, next next") << log_tail();
    EXPECT_EQ(outcome[true], outcome[false]) << "over SSL\n" << log_tail();
}

// COPY both ways with more data than any buffer holds: the rows that reach the
// table and the text that comes back are the same over both channels.
TEST_F(IdleSession, CopyTrafficIsTheSameOverSslAsOverAPlainSocket)
{
    std::string text;
    for (int i = 0; i < 20000; i++)
        text += std::to_string(i) + "\t" + std::string(size_t(40 + i % 200), char('a' + i % 26)) + "\n";
    std::string outcome[2];
    for (bool ssl : {false, true}) {
        SCOPED_TRACE(ssl ? "ssl" : "plain");
        ZQconn *conn = connect(ssl);
        ASSERT_EQ(first_value(conn, "CREATE TEMP TABLE copied (i int, s text)"), "CREATE TABLE");
        ZQresult *res = ZQexec(conn, "COPY copied FROM STDIN");
        ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_IN) << ZQerrorMessage(conn);
        ZQclear(res);
        // Uneven pieces, so that rows and messages straddle the channel's records.
        for (size_t at = 0; at < text.size(); at += 7001)
            ASSERT_EQ(ZQputCopyData(conn, text.data() + at, int(std::min<size_t>(7001, text.size() - at))), 1);
        ASSERT_EQ(ZQputCopyEnd(conn, nullptr), 1);
        res = ZQgetResult(conn);
        std::string in = ZQresultStatus(res) == ZQRES_COMMAND_OK ? ZQcmdStatus(res) : ZQerrorMessage(conn);
        ZQclear(res);
        while ((res = ZQgetResult(conn)) != nullptr)
            ZQclear(res);
        std::string sums = first_value(conn, "SELECT count(*) || ' ' || sum(i) || ' ' || sum(length(s)) FROM copied");

        res = ZQexec(conn, "COPY (SELECT * FROM copied ORDER BY i) TO STDOUT");
        ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_OUT) << ZQerrorMessage(conn);
        ZQclear(res);
        std::string out;
        char *buf = nullptr;
        int n;
        while ((n = ZQgetCopyData(conn, &buf, 0)) > 0) {
            out.append(buf, size_t(n));
            ZQfreemem(buf);
        }
        EXPECT_EQ(n, -1) << ZQerrorMessage(conn);
        while ((res = ZQgetResult(conn)) != nullptr)
            ZQclear(res);
        outcome[ssl] = in + ", " + sums + ", out " + (out == text ? "the same" : "differs");
        ZQfinish(conn);
    }
    long long sum_i = 20000LL * 19999 / 2, sum_len = 0;
    for (int i = 0; i < 20000; i++)
        sum_len += 40 + i % 200;
    EXPECT_EQ(outcome[false], "COPY 20000, 20000 " + std::to_string(sum_i) + " " + std::to_string(sum_len) +
                                  ", out the same");
    EXPECT_EQ(outcome[true], outcome[false]);
}

// A standby streaming from its primary over each channel: the sender's reads of
// the standby's replies and its writes of WAL run without blocking, and both
// channels come to the same rows and the same reported positions.
TEST(StreamingChannel, AStandbyStreamsOverSslAsOverAPlainSocket)
{
    using hotstandby::StandbyPair;
    Certificates certs;
    std::string outcome[2];
    for (bool ssl : {false, true}) {
        SCOPED_TRACE(ssl ? "ssl" : "plain");
        StandbyPair pair(1);
        Cluster &primary = pair.primary();
        StandbyPair::append_conf(primary, certs.settings());
        ASSERT_EQ(hotstandby::shell("printf 'host replication all 127.0.0.1/32 trust\\n' >> '" +
                                        StandbyPair::data_dir(primary) + "/qx_hba.conf'",
                                    primary.root())
                      .status,
                  0);
        ASSERT_EQ(primary.ctl({"stop", "-m", "fast", "-w"}).status, 0);
        primary.forget_started();
        Outcome started = primary.start("-c listen_addresses=127.0.0.1");
        ASSERT_EQ(started.status, 0) << started.err << primary.log();
        ASSERT_EQ(pair.on_primary("CREATE TABLE streamed (a int, b text)"), "CREATE TABLE");
        pair.start_standby("wal_receiver_status_interval = 1\n",
                           "primary_conninfo = 'host=127.0.0.1 port=" + std::to_string(primary.port()) +
                               " user=corvex sslmode=" + (ssl ? "require" : "disable") + "'\n");
        ASSERT_TRUE(hotstandby::eventually([&] {
            return pair.standby().log().find("streaming replication successfully connected to primary") !=
                   std::string::npos;
        })) << StandbyPair::log_tail(pair.standby());
        // Many WAL messages in a row, then one small commit after them.
        ASSERT_EQ(pair.on_primary("INSERT INTO streamed SELECT i, repeat('w', 300) FROM generate_series(1, 20000) i"),
                  "INSERT 0 20000");
        ASSERT_EQ(pair.on_primary("INSERT INTO streamed VALUES (-1, 'last')"), "INSERT 0 1");
        bool rows = pair.standby_sees("SELECT count(*) || ' ' || sum(length(b)) FROM streamed", "20001 6000004",
                                      std::chrono::seconds(30));
        // The standby's replies reached the sender: it reports what was written, flushed and replayed.
        std::string senders;
        bool replied = hotstandby::eventually(
            [&] {
                senders = pair.on_primary(
                    "SELECT state || ' ' || (write_location = qx_current_xlog_location())::text || ' ' || "
                    "(flush_location = qx_current_xlog_location())::text || ' ' || "
                    "(replay_location = qx_current_xlog_location())::text FROM qx_stat_get_wal_senders()");
                return senders == "streaming true true true";
            },
            std::chrono::seconds(15));
        outcome[ssl] = std::string(rows ? "rows arrived" : "rows missing") + ", " + senders;
        if (!replied)
            ADD_FAILURE() << senders << "\n" << StandbyPair::log_tail(primary);
    }
    EXPECT_EQ(outcome[false], "rows arrived, streaming true true true");
    EXPECT_EQ(outcome[true], outcome[false]);
}

// Replay of a dropped database ends every session connected to it; an idle one
// over SSL goes as soon as one over a plain socket, and replay goes on.
TEST(IdleStandbySession, ADroppedDatabaseEndsItsIdleSessionsOverSslAsOverAPlainSocket)
{
    using hotstandby::StandbyPair;
    Certificates certs;
    StandbyPair pair;
    ASSERT_EQ(pair.on_primary("CREATE DATABASE idle_gone"), "CREATE DATABASE");
    // The standby takes its access rules from the primary's copy.
    ASSERT_EQ(hotstandby::shell("printf 'host all all 127.0.0.1/32 trust\\n' >> '" +
                                    StandbyPair::data_dir(pair.primary()) + "/qx_hba.conf'",
                                pair.primary().root())
                  .status,
              0);
    pair.start_standby("max_standby_archive_delay = -1\n" + certs.settings(), "", "-c listen_addresses=127.0.0.1");
    ZQconn *idle[2];
    for (bool ssl : {false, true}) {
        idle[ssl] = connect_over(pair.standby().port(), "idle_gone", ssl);
        ASSERT_EQ(first_value(idle[ssl], "SELECT 1"), "1");
    }
    ASSERT_EQ(pair.on_primary("DROP DATABASE idle_gone"), "DROP DATABASE");
    pair.archive_current_segment();
    // Replay reaches the drop within the first wait; the second session goes with the first.
    std::string plain = watch_idle(idle[false], [] { return false; }, std::chrono::seconds(30));
    std::string ssl = watch_idle(idle[true], [] { return false; });
    EXPECT_EQ(plain, "ended") << StandbyPair::log_tail(pair.standby());
    EXPECT_EQ(ssl, plain) << "over SSL\n" << StandbyPair::log_tail(pair.standby());
    EXPECT_TRUE(pair.standby_sees("SELECT count(*) FROM qx_database WHERE datname = 'idle_gone'", "0",
                                  std::chrono::seconds(10)));
    for (ZQconn *c : idle)
        ZQfinish(c);
}

} // namespace
