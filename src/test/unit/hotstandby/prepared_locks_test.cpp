// A prepared transaction's AccessExclusiveLock on a hot standby that is
// restarted from the primary's shutdown checkpoint: replay serves queries at
// once from there, so the lock has to come back from the state file before
// that, and a reader of the locked table waits until COMMIT PREPARED is
// replayed. A prepared transaction's weaker lock (an INSERT's) is not taken
// on the standby: readers of that table do not wait.
#include "hotstandby/standby_pair.h"

#include <gtest/gtest.h>

namespace {

using hotstandby::Client;
using hotstandby::Cluster;
using hotstandby::Outcome;
using hotstandby::StandbyPair;

constexpr const char *kTimeout = "ERROR 57014 canceling statement due to statement timeout||";

void restart(Cluster &c, const char *mode)
{
    Outcome stopped = c.ctl({"stop", "-m", mode, "-w"});
    ASSERT_EQ(stopped.status, 0) << stopped.err << StandbyPair::log_tail(c);
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.err << StandbyPair::log_tail(c);
}

TEST(PreparedLocksTest, ARestartedStandbyHoldsThePreparedTransactionsExclusiveLock)
{
    StandbyPair pair;
    Cluster &primary = pair.primary();
    StandbyPair::append_conf(primary, "max_prepared_transactions = 4\n");
    restart(primary, "fast");
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    ASSERT_EQ(pair.on_primary("CREATE TABLE free_t (a int)"), "CREATE TABLE");
    ASSERT_EQ(pair.on_primary("CREATE TABLE weak_t (a int)"), "CREATE TABLE");
    ASSERT_EQ(pair.on_primary("INSERT INTO t SELECT generate_series(1, 3)"), "INSERT 0 3");
    pair.start_standby("max_standby_archive_delay = 1s\n");
    ASSERT_TRUE(pair.standby_sees("SELECT count(*) FROM t", "3"));

    {
        Client c(primary.conninfo());
        ASSERT_EQ(c.run("BEGIN"), "BEGIN");
        ASSERT_EQ(c.run("LOCK TABLE t IN ACCESS EXCLUSIVE MODE"), "LOCK TABLE");
        ASSERT_EQ(c.run("PREPARE TRANSACTION 'holds_t'"), "PREPARE TRANSACTION");
    }
    {
        Client c(primary.conninfo());
        ASSERT_EQ(c.run("BEGIN"), "BEGIN");
        ASSERT_EQ(c.run("INSERT INTO weak_t VALUES (1)"), "INSERT 0 1");
        ASSERT_EQ(c.run("PREPARE TRANSACTION 'inserts_weak_t'"), "PREPARE TRANSACTION");
    }
    // The shutdown checkpoint reaches the standby with the segment the restarted primary finishes.
    restart(primary, "fast");
    ASSERT_EQ(pair.on_primary("CREATE TABLE marker ()"), "CREATE TABLE");
    pair.archive_current_segment();
    ASSERT_TRUE(pair.standby_sees("SELECT count(*) FROM qx_class WHERE relname = 'marker'", "1"));

    // The standby's restart point is that checkpoint: replay begins there.
    Cluster &standby = pair.standby();
    restart(standby, "fast");
    ASSERT_TRUE(hotstandby::eventually([&] {
        Client c(standby.conninfo());
        return c.ok() && c.run("SELECT count(*) FROM free_t") == "0";
    })) << StandbyPair::log_tail(standby);
    {
        Client reader(standby.conninfo());
        ASSERT_EQ(reader.run("SET statement_timeout = '2s'"), "SET");
        EXPECT_EQ(reader.run("SELECT count(*) FROM t"), kTimeout);
        // Only the prepared transaction's relation is held.
        EXPECT_EQ(reader.run("SELECT count(*) FROM free_t"), "0");
        // The other prepared transaction's row lock on weak_t is no exclusive lock here.
        EXPECT_EQ(reader.run("SELECT count(*) FROM weak_t"), "0");
    }

    ASSERT_EQ(pair.on_primary("COMMIT PREPARED 'holds_t'"), "COMMIT PREPARED");
    ASSERT_EQ(pair.on_primary("COMMIT PREPARED 'inserts_weak_t'"), "COMMIT PREPARED");
    pair.archive_current_segment();
    std::string last;
    EXPECT_TRUE(hotstandby::eventually([&] {
        Client c(standby.conninfo());
        c.run("SET statement_timeout = '2s'");
        last = c.run("SELECT count(*) FROM t");
        return last == "3";
    })) << last << "\n" << StandbyPair::log_tail(standby);
    EXPECT_TRUE(pair.standby_sees("SELECT count(*) FROM weak_t", "1"));
}

} // namespace
