// Standby sessions that stand in replay's way: cancelled after
// max_standby_archive_delay when they hold a lock the primary's DROP TABLE
// took, never with a delay of -1, and ended at once when the primary drops
// their database; a repeatable-read snapshot over rows vacuumed away.
#include "hotstandby/standby_pair.h"

#include <gtest/gtest.h>

namespace {

using hotstandby::Client;
using hotstandby::StandbyPair;

constexpr const char *kCancel =
    "ERROR 40001 canceling statement due to conflict with recovery|User was holding a relation lock for too long.|";

class ConflictsTest : public ::testing::Test {
  protected:
    void make_table()
    {
        ASSERT_EQ(pair_.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
        ASSERT_EQ(pair_.on_primary("INSERT INTO t SELECT generate_series(1, 10)"), "INSERT 0 10");
    }
    // The standby's log (its lines begin with the SQLSTATE) comes to hold text.
    bool ended_in_log(const std::string &text)
    {
        bool found = hotstandby::eventually(
            [&] { return pair_.standby().log().find(text) != std::string::npos; }, std::chrono::seconds(30));
        if (!found)
            ADD_FAILURE() << "no \"" << text << "\" in\n" << StandbyPair::log_tail(pair_.standby());
        return found;
    }
    StandbyPair pair_;
};

TEST_F(ConflictsTest, ALockHeldPastTheDelayIsCancelledAndAnIdleTransactionEnded)
{
    make_table();
    pair_.start_standby("max_standby_archive_delay = 1s\nlog_line_prefix = '%e '\n");
    ASSERT_TRUE(pair_.standby_sees("SELECT count(*) FROM t", "10"));

    Client running(pair_.standby().conninfo());
    Client idle(pair_.standby().conninfo());
    ASSERT_EQ(idle.run("BEGIN"), "BEGIN");
    ASSERT_EQ(idle.run("SELECT count(*) FROM t"), "10");
    running.send("SELECT count(*) FROM t, qx_sleep(60)");

    ASSERT_EQ(pair_.on_primary("DROP TABLE t"), "DROP TABLE");
    pair_.archive_current_segment();
    EXPECT_EQ(running.finish(), kCancel);
    // Ended while idle: the report goes to the log, the client finds the connection gone.
    EXPECT_TRUE(ended_in_log("40001 FATAL:  terminating connection due to conflict with recovery\n40001 DETAIL:  User was "
                             "holding a relation lock for too long.\n40001 HINT:  In a moment you should be able to "
                             "reconnect to the database and repeat your command."));
    EXPECT_EQ(idle.run("SELECT 1").rfind("ERROR", 0), 0u);
    EXPECT_TRUE(pair_.standby_sees("SELECT count(*) FROM qx_class WHERE relname = 't'", "0"));
}

TEST_F(ConflictsTest, WithoutALimitReplayWaitsForTheHolder)
{
    make_table();
    pair_.start_standby("max_standby_archive_delay = -1\n");
    ASSERT_TRUE(pair_.standby_sees("SELECT count(*) FROM t", "10"));

    Client idle(pair_.standby().conninfo());
    ASSERT_EQ(idle.run("BEGIN"), "BEGIN");
    ASSERT_EQ(idle.run("SELECT count(*) FROM t"), "10");
    ASSERT_EQ(pair_.on_primary("DROP TABLE t"), "DROP TABLE");
    ASSERT_EQ(pair_.on_primary("CREATE TABLE after_drop ()"), "CREATE TABLE");
    pair_.archive_current_segment();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(idle.run("SELECT count(*) FROM t"), "10");
    {
        Client other(pair_.standby().conninfo());
        EXPECT_EQ(other.run("SELECT count(*) FROM qx_class WHERE relname = 'after_drop'"), "0");
    }
    EXPECT_EQ(idle.run("COMMIT"), "COMMIT");
    EXPECT_TRUE(pair_.standby_sees("SELECT count(*) FROM qx_class WHERE relname = 'after_drop'", "1"));
}

TEST_F(ConflictsTest, DroppingADatabaseEndsItsStandbySessionsAtOnce)
{
    ASSERT_EQ(pair_.on_primary("CREATE DATABASE gone"), "CREATE DATABASE");
    // A delay no test waits for: the database conflict has none.
    pair_.start_standby("max_standby_archive_delay = -1\nlog_line_prefix = '%e '\n");
    std::string conninfo = pair_.standby().conninfo();
    conninfo = conninfo.substr(0, conninfo.rfind("dbname=")) + "dbname=gone";
    Client s(conninfo);
    ASSERT_TRUE(s.ok()) << s.connect_error();
    ASSERT_EQ(s.run("SELECT 1"), "1");
    ASSERT_EQ(pair_.on_primary("DROP DATABASE gone"), "DROP DATABASE");
    pair_.archive_current_segment();
    EXPECT_TRUE(pair_.standby_sees("SELECT count(*) FROM qx_database WHERE datname = 'gone'", "0"));
    EXPECT_TRUE(ended_in_log("57P04 FATAL:  terminating connection due to conflict with recovery\n57P04 DETAIL:  User was "
                             "connected to a database that must be dropped."));
    EXPECT_EQ(s.run("SELECT 1").rfind("ERROR", 0), 0u);
}

TEST_F(ConflictsTest, ASnapshotOverVacuumedRowsIsCancelled)
{
    make_table();
    pair_.start_standby("max_standby_archive_delay = 1s\nlog_line_prefix = '%e '\n");
    ASSERT_TRUE(pair_.standby_sees("SELECT count(*) FROM t", "10"));
    Client reader(pair_.standby().conninfo());
    ASSERT_EQ(reader.run("BEGIN ISOLATION LEVEL REPEATABLE READ"), "BEGIN");
    ASSERT_EQ(reader.run("SELECT count(*) FROM t"), "10");

    ASSERT_EQ(pair_.on_primary("DELETE FROM t"), "DELETE 10");
    ASSERT_EQ(pair_.on_primary("VACUUM t"), "VACUUM");
    pair_.archive_current_segment();
    EXPECT_TRUE(ended_in_log("DETAIL:  User query might have needed to see row versions that must be removed."));
    std::string r = reader.run("SELECT count(*) FROM t");
    EXPECT_EQ(r.rfind("ERROR", 0), 0u) << r;
}

TEST_F(ConflictsTest, APinHolderWaitingForARecoveryLockIsCancelledAsADeadlock)
{
    make_table();
    ASSERT_EQ(pair_.on_primary("CREATE TABLE t2 (a int)"), "CREATE TABLE");
    ASSERT_EQ(pair_.on_primary("DELETE FROM t WHERE a > 5"), "DELETE 5");
    // No limit: only the deadlock check can free replay.
    pair_.start_standby("max_standby_archive_delay = -1\n");
    ASSERT_TRUE(pair_.standby_sees("SELECT count(*) FROM t", "5"));

    // The standby session pins t's only page through an open cursor.
    Client pin(pair_.standby().conninfo());
    ASSERT_EQ(pin.run("BEGIN"), "BEGIN");
    ASSERT_EQ(pin.run("DECLARE c CURSOR FOR SELECT a FROM t"), "DECLARE CURSOR");
    ASSERT_EQ(pin.run("FETCH 1 FROM c"), "1");

    // Replay takes t2's lock for an open primary transaction, then waits for the pin to clean t's page.
    Client locker(pair_.primary().conninfo());
    ASSERT_EQ(locker.run("BEGIN"), "BEGIN");
    ASSERT_EQ(locker.run("LOCK TABLE t2 IN ACCESS EXCLUSIVE MODE"), "LOCK TABLE");
    ASSERT_EQ(pair_.on_primary("CREATE TABLE marker ()"), "CREATE TABLE");
    ASSERT_EQ(pair_.on_primary("VACUUM t"), "VACUUM");
    pair_.archive_current_segment();
    // Past the lock record once the marker shows; the vacuum records follow at once.
    ASSERT_TRUE(pair_.standby_sees("SELECT count(*) FROM qx_class WHERE relname = 'marker'", "1"));
    std::this_thread::sleep_for(std::chrono::seconds(2));

    EXPECT_EQ(pin.run("LOCK TABLE t2 IN ACCESS SHARE MODE"),
              "ERROR 40P01 canceling statement due to conflict with recovery|User transaction caused buffer deadlock "
              "with recovery.|");
    EXPECT_EQ(pin.run("ROLLBACK"), "ROLLBACK");
    ASSERT_EQ(locker.run("COMMIT"), "COMMIT");
    ASSERT_EQ(pair_.on_primary("INSERT INTO t2 VALUES (1)"), "INSERT 0 1");
    pair_.archive_current_segment();
    EXPECT_TRUE(pair_.standby_sees("SELECT count(*) FROM t2", "1"));
}

} // namespace
