// Streaming replication between two clusters: the replication handshake as a
// client sees it, the stream's messages and the sender's ends, and a standby
// that streams from its primary, answers queries and is promoted.
#include "hotstandby/standby_pair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <regex>

namespace {

using hotstandby::Client;
using hotstandby::Cluster;
using hotstandby::eventually;
using hotstandby::Outcome;
using hotstandby::StandbyPair;

// A replication connection of the given role (the test process's own libzq).
ZQconn *replication_connect(Cluster &c, const std::string &user)
{
    return ZQconnectdb(("host=" + c.root() + " port=" + std::to_string(c.port()) +
                        " dbname=replication replication=true user=" + user)
                           .c_str());
}

uint32_t be32(const char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return ntohl(v);
}

// The next stream message within the timeout: its bytes, or "" at the end of the copy (status in *ended).
std::string next_message(ZQconn *conn, int timeout_ms, int *ended)
{
    *ended = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        char *buf = nullptr;
        int n = ZQgetCopyData(conn, &buf, 1);
        if (n > 0) {
            std::string m(buf, size_t(n));
            ZQfreemem(buf);
            return m;
        }
        if (n < 0) {
            *ended = n;
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

void put32(std::string &m, uint32_t v)
{
    v = htonl(v);
    m.append(reinterpret_cast<const char *>(&v), 4);
}

// A standby reply: written, flushed and applied, each as log 0 and the given offset.
void send_reply(ZQconn *conn, uint32_t written, uint32_t flushed, uint32_t applied, size_t extra = 0)
{
    std::string m = "r";
    for (uint32_t off : {written, flushed, applied}) {
        put32(m, 0);
        put32(m, off);
    }
    m.append(8, '\0');
    m.append(extra, 'x');
    ASSERT_GT(ZQputCopyData(conn, m.data(), int(m.size())), 0);
    ASSERT_EQ(ZQflush(conn), 0);
}

void send_feedback(ZQconn *conn, uint32_t xmin, uint32_t epoch)
{
    std::string m = "h";
    put32(m, xmin);
    put32(m, epoch);
    m.append(8, '\0');
    ASSERT_GT(ZQputCopyData(conn, m.data(), int(m.size())), 0);
    ASSERT_EQ(ZQflush(conn), 0);
}

// The notices a session receives (VACUUM VERBOSE reports through them).
void collect_notice(void *arg, const char *message)
{
    *static_cast<std::string *>(arg) += message;
}

class StreamingTest : public ::testing::Test {
  protected:
    StreamingTest() : pair_(3) {}
    std::string primary_conninfo() const
    {
        return "primary_conninfo = 'host=" + pair_primary().root() + " port=" +
               std::to_string(pair_primary().port()) + " user=corvex password=s3cr3t'\n";
    }
    const Cluster &pair_primary() const { return const_cast<StandbyPair &>(pair_).primary(); }
    StandbyPair pair_;
};

TEST_F(StreamingTest, HandshakeAnswersIdentifySystemAndRefusesOtherMessages)
{
    ASSERT_EQ(pair_.on_primary("CREATE ROLE plain LOGIN"), "CREATE ROLE");
    ASSERT_EQ(pair_.on_primary("CREATE ROLE copier LOGIN REPLICATION"), "CREATE ROLE");

    // A role without the replication right is refused at the start.
    ZQconn *refused = replication_connect(pair_.primary(), "plain");
    EXPECT_NE(ZQstatus(refused), CONNECTION_OK);
    EXPECT_NE(std::string(ZQerrorMessage(refused)).find("must be superuser or replication role to start walsender"),
              std::string::npos)
        << ZQerrorMessage(refused);
    ZQfinish(refused);

    ZQconn *conn = replication_connect(pair_.primary(), "copier");
    ASSERT_EQ(ZQstatus(conn), CONNECTION_OK) << ZQerrorMessage(conn);
    for (int round = 0; round < 2; round++) {
        ZQresult *res = ZQexec(conn, "IDENTIFY_SYSTEM");
        ASSERT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK) << ZQerrorMessage(conn);
        ASSERT_EQ(ZQntuples(res), 1);
        ASSERT_EQ(ZQnfields(res), 3);
        EXPECT_STREQ(ZQfname(res, 0), "systemid");
        EXPECT_STREQ(ZQfname(res, 1), "timeline");
        EXPECT_STREQ(ZQfname(res, 2), "xlogpos");
        EXPECT_EQ(ZQftype(res, 0), 25u);
        EXPECT_EQ(ZQftype(res, 1), 23u);
        EXPECT_EQ(ZQftype(res, 2), 25u);
        EXPECT_TRUE(std::regex_match(ZQgetvalue(res, 0, 0), std::regex("[1-9][0-9]*"))) << ZQgetvalue(res, 0, 0);
        EXPECT_STREQ(ZQgetvalue(res, 0, 1), "1");
        EXPECT_TRUE(std::regex_match(ZQgetvalue(res, 0, 2), std::regex("[0-9A-F]+/[0-9A-F]+")))
            << ZQgetvalue(res, 0, 2);
        EXPECT_STREQ(ZQcmdStatus(res), "SELECT");
        ZQclear(res);
    }
    // SQL is no replication command: the connection ends, not only the command.
    ZQresult *res = ZQexec(conn, "SELECT 1");
    EXPECT_NE(ZQresultStatus(res), ZQRES_TUPLES_OK);
    EXPECT_NE(std::string(ZQerrorMessage(conn)).find("FATAL:  syntax error: unexpected character \"S\""), std::string::npos)
        << ZQerrorMessage(conn);
    // The server's FATAL stays the result's error after the connection closed.
    auto sqlstate = [](const ZQresult *r) {
        const char *state = ZQresultErrorField(r, 'C');
        return std::string(state != nullptr ? state : "(none)");
    };
    EXPECT_EQ(sqlstate(res), "42601");
    ZQclear(res);
    EXPECT_NE(ZQstatus(conn), CONNECTION_OK);
    ZQfinish(conn);

    // An extended-query message ends the handshake with a protocol violation.
    conn = replication_connect(pair_.primary(), "corvex");
    ASSERT_EQ(ZQstatus(conn), CONNECTION_OK) << ZQerrorMessage(conn);
    res = ZQprepare(conn, "s", "IDENTIFY_SYSTEM", 0, nullptr);
    EXPECT_NE(std::string(ZQerrorMessage(conn)).find("FATAL:  invalid standby handshake message type 80"),
              std::string::npos)
        << ZQerrorMessage(conn);
    EXPECT_EQ(sqlstate(res), "08P01");
    EXPECT_NE(ZQstatus(conn), CONNECTION_OK);
    ZQclear(res);
    ZQfinish(conn);

    // An option given twice is refused before the backup starts (and that too ends the connection).
    conn = replication_connect(pair_.primary(), "corvex");
    res = ZQexec(conn, "BASE_BACKUP FAST LABEL 'x' FAST");
    EXPECT_NE(std::string(ZQerrorMessage(conn)).find("FATAL:  duplicate option \"fast\""), std::string::npos)
        << ZQerrorMessage(conn);
    EXPECT_EQ(sqlstate(res), "42601");
    ZQclear(res);
    EXPECT_NE(ZQstatus(conn), CONNECTION_OK);
    ZQfinish(conn);
}

TEST_F(StreamingTest, SenderStreamsTimesOutAndEndsOnRequest)
{
    ASSERT_EQ(pair_.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    // A start in a segment that is gone fails at the first read.
    {
        ZQconn *conn = replication_connect(pair_.primary(), "corvex");
        ZQresult *res = ZQexec(conn, "START_REPLICATION 0/0");
        ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_BOTH) << ZQerrorMessage(conn);
        EXPECT_EQ(ZQnfields(res), 0);
        ZQclear(res);
        int ended;
        EXPECT_EQ(next_message(conn, 30000, &ended), "");
        EXPECT_NE(ended, 0);
        EXPECT_NE(std::string(ZQerrorMessage(conn)).find("requested WAL segment 000000010000000000000000 has already been removed"),
                  std::string::npos)
            << ZQerrorMessage(conn);
        ZQfinish(conn);
    }

    std::string pos = pair_.on_primary("SELECT qx_current_xlog_location()");
    ZQconn *conn = replication_connect(pair_.primary(), "corvex");
    ZQresult *res = ZQexec(conn, ("START_REPLICATION " + pos).c_str());
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_BOTH) << ZQerrorMessage(conn);
    ZQclear(res);
    ASSERT_EQ(pair_.on_primary("INSERT INTO t SELECT generate_series(1, 20000)"), "INSERT 0 20000");
    size_t received = 0;
    uint64_t expect_start = 0;
    bool first = true;
    while (received < 100000) {
        int ended;
        std::string m = next_message(conn, 30000, &ended);
        ASSERT_FALSE(m.empty()) << "stream ended early " << ended;
        ASSERT_EQ(m[0], 'w');
        ASSERT_GE(m.size(), 25u);
        uint64_t start = (uint64_t(be32(&m[1])) << 32) | be32(&m[5]);
        uint64_t end_of_wal = (uint64_t(be32(&m[9])) << 32) | be32(&m[13]);
        EXPECT_LE(m.size() - 25, 131072u);
        EXPECT_GE(end_of_wal, start + (m.size() - 25));
        if (!first) {
            EXPECT_EQ(start, expect_start) << "messages follow each other without a gap";
        }
        first = false;
        expect_start = start + (m.size() - 25);
        received += m.size() - 25;
    }
    auto senders = [&] { return pair_.on_primary("SELECT state FROM qx_stat_get_wal_senders()"); };
    EXPECT_TRUE(eventually([&] { return senders() == "streaming"; })) << senders();

    // SIGUSR2: the caught-up sender sends what is left, then "COPY 0", and exits.
    std::string pid = pair_.on_primary("SELECT pid FROM qx_stat_get_wal_senders()");
    ASSERT_EQ(kill(pid_t(atoi(pid.c_str())), SIGUSR2), 0);
    int ended = 0;
    for (int i = 0; i < 1000 && ended == 0; i++)
        (void) next_message(conn, 30000, &ended);
    EXPECT_EQ(ended, -1);
    res = ZQgetResult(conn);
    EXPECT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK);
    EXPECT_STREQ(ZQcmdStatus(res), "COPY 0");
    ZQclear(res);
    ZQfinish(conn);
    EXPECT_TRUE(eventually([&] { return senders() == "no rows"; })) << senders();

    // A client that never replies is dropped after replication_timeout.
    StandbyPair::append_conf(pair_.primary(), "replication_timeout = 2000\n");
    ASSERT_EQ(pair_.primary().ctl({"reload"}).status, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    conn = replication_connect(pair_.primary(), "corvex");
    pos = pair_.on_primary("SELECT qx_current_xlog_location()");
    res = ZQexec(conn, ("START_REPLICATION " + pos).c_str());
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_BOTH) << ZQerrorMessage(conn);
    ZQclear(res);
    EXPECT_TRUE(eventually([&] {
        return pair_.primary().log().find("terminating walsender process due to replication timeout") !=
               std::string::npos;
    })) << StandbyPair::log_tail(pair_.primary());
    EXPECT_TRUE(eventually([&] { return senders() == "no rows"; })) << senders();
    ZQfinish(conn);
}

TEST_F(StreamingTest, RepliesAreShownAndFeedbackHoldsBackVacuum)
{
    ASSERT_EQ(pair_.on_primary("CREATE TABLE v (a int)"), "CREATE TABLE");
    std::string pos = pair_.on_primary("SELECT qx_current_xlog_location()");
    ZQconn *conn = replication_connect(pair_.primary(), "corvex");
    ZQresult *res = ZQexec(conn, ("START_REPLICATION " + pos).c_str());
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_BOTH) << ZQerrorMessage(conn);
    ZQclear(res);
    auto positions = [&] {
        return pair_.on_primary("SELECT coalesce(write_location, '-') || ' ' || coalesce(flush_location, '-') || ' ' "
                                "|| coalesce(replay_location, '-') FROM qx_stat_get_wal_senders()");
    };
    EXPECT_EQ(positions(), "- - -");

    // A longer reply is taken (its tail ignored); the positions appear in the sender's row.
    send_reply(conn, 0x300, 0x200, 0x100, 7);
    EXPECT_TRUE(eventually([&] { return positions() == "0/300 0/200 0/100"; })) << positions();

    // Feedback that is frozen or of the wrong epoch is ignored: deleted rows are removed.
    std::string txid = pair_.on_primary("SELECT txid_current()");
    uint64_t t = std::stoull(txid);
    uint32_t xid = uint32_t(t), epoch = uint32_t(t >> 32);
    send_feedback(conn, 2, epoch);
    send_feedback(conn, xid, epoch + 1);
    send_reply(conn, 0x301, 0x201, 0x101); // once it shows, the feedback before it was taken in
    EXPECT_TRUE(eventually([&] { return positions() == "0/301 0/201 0/101"; })) << positions();
    Client s(pair_.primary().conninfo());
    std::string notices;
    ZQsetNoticeProcessor(s.conn(), collect_notice, &notices);
    ASSERT_EQ(s.run("INSERT INTO v SELECT generate_series(1, 100)"), "INSERT 0 100");
    ASSERT_EQ(s.run("DELETE FROM v"), "DELETE 100");
    ASSERT_EQ(s.run("VACUUM VERBOSE v"), "VACUUM");
    EXPECT_NE(notices.find("found 100 removable"), std::string::npos) << notices;

    // A good one holds back what may be removed.
    send_feedback(conn, xid, epoch);
    send_reply(conn, 0x302, 0x202, 0x102);
    EXPECT_TRUE(eventually([&] { return positions() == "0/302 0/202 0/102"; })) << positions();
    notices.clear();
    ASSERT_EQ(s.run("INSERT INTO v SELECT generate_series(1, 100)"), "INSERT 0 100");
    ASSERT_EQ(s.run("DELETE FROM v"), "DELETE 100");
    ASSERT_EQ(s.run("VACUUM VERBOSE v"), "VACUUM");
    EXPECT_NE(notices.find("100 dead row versions cannot be removed yet"), std::string::npos) << notices;

    // A reply too short for its fields ends the connection.
    std::string shortreply = "r" + std::string(19, '\0');
    ASSERT_GT(ZQputCopyData(conn, shortreply.data(), int(shortreply.size())), 0);
    ASSERT_EQ(ZQflush(conn), 0);
    int ended = 0;
    for (int i = 0; i < 1000 && ended == 0; i++)
        (void) next_message(conn, 30000, &ended);
    EXPECT_NE(std::string(ZQerrorMessage(conn)).find("insufficient data left in message"), std::string::npos)
        << ZQerrorMessage(conn);
    ZQfinish(conn);

    // The next sender in that slot shows nothing confirmed: the previous standby's positions are not its own.
    EXPECT_TRUE(eventually([&] { return positions() == "no rows"; })) << positions();
    conn = replication_connect(pair_.primary(), "corvex");
    res = ZQexec(conn, ("START_REPLICATION " + pos).c_str());
    ASSERT_EQ(ZQresultStatus(res), ZQRES_COPY_BOTH) << ZQerrorMessage(conn);
    ZQclear(res);
    EXPECT_EQ(positions(), "- - -");
    ZQfinish(conn);
}

TEST_F(StreamingTest, StandbyStreamsFromItsPrimaryAndIsPromoted)
{
    ASSERT_EQ(pair_.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    pair_.start_standby("max_standby_archive_delay = 1s\nwal_receiver_status_interval = 1\nlog_checkpoints = on\n",
                        primary_conninfo());
    ASSERT_TRUE(eventually([&] {
        return pair_.standby().log().find("streaming replication successfully connected to primary") !=
               std::string::npos;
    })) << StandbyPair::log_tail(pair_.standby());

    // Committed on the primary, visible on the standby without any segment being archived.
    ASSERT_EQ(pair_.on_primary("INSERT INTO t VALUES (42)"), "INSERT 0 1");
    EXPECT_TRUE(pair_.standby_sees("SELECT max(a) FROM t", "42"));
    {
        Client s(pair_.standby().conninfo());
        EXPECT_TRUE(std::regex_match(s.run("SELECT qx_last_xlog_receive_location()"),
                                     std::regex("[0-9A-F]+/[0-9A-F]+")));
    }
    // The primary lists its sender with the positions the standby confirmed.
    std::string row;
    EXPECT_TRUE(eventually([&] {
        row = pair_.on_primary("SELECT state || ' ' || CASE WHEN write_location IS NULL THEN '-' ELSE 'w' END || "
                               "CASE WHEN flush_location IS NULL THEN '-' ELSE 'f' END || "
                               "CASE WHEN replay_location IS NULL THEN '-' ELSE 'r' END || ' ' || "
                               "sync_priority::text || ' ' || sync_state FROM qx_stat_get_wal_senders()");
        return row == "streaming wfr 0 async";
    })) << row;
    // Once idle, the standby has reported writing and flushing exactly what it received.
    std::string received, reported;
    EXPECT_TRUE(eventually([&] {
        Client sc(pair_.standby().conninfo());
        received = sc.run("SELECT qx_last_xlog_receive_location()");
        reported = pair_.on_primary("SELECT write_location || ' ' || flush_location FROM qx_stat_get_wal_senders()");
        return reported == received + " " + received;
    })) << reported << " vs " << received;
    // The connection string's password is in no log and no status output.
    EXPECT_EQ(pair_.standby().log().find("s3cr3t"), std::string::npos);
    EXPECT_EQ(pair_.primary().log().find("s3cr3t"), std::string::npos);
    {
        Client s(pair_.standby().conninfo());
        EXPECT_EQ(s.run("SELECT count(*) FROM qx_stat_activity WHERE query LIKE '%s3cr3t%' AND pid <> qx_backend_pid()"), "0");
    }

    // Promotion ends the receiver; the standby takes a new timeline and accepts writes.
    ASSERT_EQ(pair_.standby().ctl({"promote"}).status, 0);
    EXPECT_TRUE(pair_.standby_sees("SELECT qx_is_in_recovery()", "f"));
    EXPECT_NE(pair_.standby().log().find("terminating walreceiver process due to administrator command"),
              std::string::npos)
        << StandbyPair::log_tail(pair_.standby());
    EXPECT_NE(pair_.standby().log().find("selected new timeline ID: 2"), std::string::npos)
        << StandbyPair::log_tail(pair_.standby());
    // The checkpointer, which holds the fsync requests of replay, makes the end-of-recovery checkpoint.
    EXPECT_NE(pair_.standby().log().find("checkpoint starting: end-of-recovery immediate wait"), std::string::npos)
        << StandbyPair::log_tail(pair_.standby());
    Client s(pair_.standby().conninfo());
    EXPECT_EQ(s.run("INSERT INTO t VALUES (43)"), "INSERT 0 1");
    EXPECT_EQ(s.run("SELECT count(*) FROM t"), "2");
}

TEST_F(StreamingTest, ReplayedSegmentsMakeTheStandbyAskForARestartpoint)
{
    // Restartpoints by time alone would come only after the hour.
    pair_.start_standby("checkpoint_segments = 1\ncheckpoint_timeout = 1h\nlog_checkpoints = on\n", primary_conninfo());
    ASSERT_TRUE(eventually([&] {
        return pair_.standby().log().find("streaming replication successfully connected to primary") !=
               std::string::npos;
    })) << StandbyPair::log_tail(pair_.standby());
    // A checkpoint to restart from, then segments replayed past it.
    ASSERT_EQ(pair_.on_primary("CHECKPOINT"), "CHECKPOINT");
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(pair_.on_primary("CREATE TABLE seg" + std::to_string(i) + " (a int)"), "CREATE TABLE");
        pair_.on_primary("SELECT qx_switch_xlog()");
    }
    ASSERT_EQ(pair_.on_primary("CREATE TABLE after_switches (a int)"), "CREATE TABLE");
    EXPECT_TRUE(pair_.standby_sees("SELECT count(*) FROM qx_class WHERE relname = 'after_switches'", "1"));
    EXPECT_TRUE(eventually([&] {
        return pair_.standby().log().find("restartpoint starting: xlog") != std::string::npos;
    })) << StandbyPair::log_tail(pair_.standby());
}

TEST_F(StreamingTest, AnOverlongPrimaryConninfoIsRefusedWhole)
{
    // 1023 characters are taken; 1024 would have been cut, losing the trailing options.
    std::string base = "host=" + pair_.primary().root() + " port=" + std::to_string(pair_.primary().port()) +
                       " user=corvex application_name=";
    std::string longest = base + std::string(1023 - base.size(), 'a');
    ASSERT_EQ(longest.size(), 1023u);
    pair_.start_standby("max_standby_archive_delay = 1s\n", "primary_conninfo = '" + longest + "'\n");
    EXPECT_TRUE(eventually([&] {
        return pair_.standby().log().find("streaming replication successfully connected to primary") !=
               std::string::npos;
    })) << StandbyPair::log_tail(pair_.standby());
    pair_.standby().ctl({"stop", "-m", "fast", "-w"});

    pair_.write_recovery_conf(pair_.standby(), true, "primary_conninfo = '" + longest + "a'\n");
    Outcome o = pair_.standby().start();
    EXPECT_NE(o.status, 0);
    std::string log = pair_.standby().log();
    EXPECT_NE(log.find("primary_conninfo is too long (maximum 1023 characters)"), std::string::npos)
        << StandbyPair::log_tail(pair_.standby());
    EXPECT_EQ(log.find(longest), std::string::npos) << "the connection string is never logged";
}

} // namespace
