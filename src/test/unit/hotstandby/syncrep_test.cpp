// Synchronous replication between clusters: who waits and who does not, the
// cancel and terminate paths of a waiting commit, emptying the list, the
// synchronous and potential standbys and the takeover when the first one
// stops, "*" in the list, a list that does not parse, and a cascading
// sender's priority.
#include "hotstandby/syncrep_pair.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using hotstandby::Client;
using hotstandby::Cluster;
using hotstandby::eventually;
using hotstandby::Outcome;
using hotstandby::StandbyPair;
using hotstandby::WaitingCommit;
using namespace std::chrono_literals;

// The senders as "priority state", lowest priority first.
std::string senders(StandbyPair &pair)
{
    return pair.on_primary("SELECT string_agg(s, ', ') FROM (SELECT sync_priority::text || ' ' || sync_state AS s "
                           "FROM qx_stat_get_wal_senders() ORDER BY 1) x");
}

TEST(SyncRepTest, WhoWaitsAndTheEndsOfAWait)
{
    StandbyPair pair(3);
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    hotstandby::set_standby_names(pair, "s1, s2");
    ASSERT_TRUE(hotstandby::commits_wait(pair, "t"));

    // No standby is connected: local and off commit at once, on and remote_write wait.
    for (const char *mode : {"local", "off"}) {
        Client c(pair.primary().conninfo());
        ASSERT_EQ(c.run(std::string("SET synchronous_commit = ") + mode), "SET");
        EXPECT_EQ(c.run("INSERT INTO t VALUES (1)"), "INSERT 0 1") << mode;
    }
    {
        WaitingCommit w(pair.primary(), "on", "INSERT INTO t VALUES (2)");
        EXPECT_TRUE(w.waits_for_standby(30s));
        // A cancel ends the wait: the commit result comes, with the warning.
        w.cancel();
        EXPECT_EQ(w.finish(), "INSERT 0 1");
        // The commit is not undone.
        EXPECT_EQ(pair.on_primary("SELECT count(*) FROM t WHERE a = 2"), "1");
        EXPECT_NE(w.notices().find("WARNING:  01000: canceling wait for synchronous replication due to user request"),
                  std::string::npos)
            << w.notices();
        EXPECT_NE(w.notices().find("DETAIL:  The transaction has already committed locally, but might not have "
                                   "been replicated to the standby."),
                  std::string::npos)
            << w.notices();
        EXPECT_EQ(w.run("SELECT 1"), "1");
        // The cancel ended the wait of that transaction only: the session's next commit waits again.
        w.send("INSERT INTO t VALUES (2)");
        EXPECT_TRUE(w.waits_for_standby(30s)) << "a commit after a cancelled wait did not wait";
        w.cancel();
        EXPECT_EQ(w.finish(), "INSERT 0 1");
        EXPECT_EQ(pair.on_primary("SELECT count(*) FROM t WHERE a = 2"), "2");
    }
    {
        WaitingCommit w(pair.primary(), "remote_write", "INSERT INTO t VALUES (3)");
        EXPECT_TRUE(w.waits_for_standby(30s));
        // A terminate: the warning, and no command result.
        EXPECT_EQ(pair.on_primary("SELECT qx_terminate_backend(" + std::to_string(w.pid()) + ")"), "t");
        std::string result = w.finish();
        EXPECT_NE(result, "INSERT 0 1");
        EXPECT_FALSE(w.alive()) << result;
        EXPECT_NE(w.notices().find("WARNING:  57P01: canceling the wait for synchronous replication and terminating "
                                   "connection due to administrator command"),
                  std::string::npos)
            << w.notices();
        EXPECT_EQ(w.notices().find("INSERT"), std::string::npos);
        EXPECT_EQ(pair.on_primary("SELECT count(*) FROM t WHERE a = 3"), "1");
    }
    {
        // Emptying the list releases every waiter, of both modes.
        WaitingCommit on(pair.primary(), "on", "INSERT INTO t VALUES (4)");
        WaitingCommit write(pair.primary(), "remote_write", "INSERT INTO t VALUES (5)");
        EXPECT_TRUE(on.still_waiting(1000ms));
        EXPECT_TRUE(write.still_waiting(10ms));
        hotstandby::set_standby_names(pair, "");
        EXPECT_EQ(on.finish(), "INSERT 0 1");
        EXPECT_EQ(write.finish(), "INSERT 0 1");
        EXPECT_EQ(on.notices(), "");
    }
    // With the list empty nothing waits.
    Client c(pair.primary().conninfo());
    EXPECT_EQ(c.run("INSERT INTO t VALUES (6)"), "INSERT 0 1");

    // A list that does not parse is refused at the reload; the previous value stays.
    StandbyPair::append_conf(pair.primary(), "synchronous_standby_names = '\"s1'\n");
    ASSERT_EQ(pair.on_primary("SELECT qx_reload_conf()"), "t");
    EXPECT_TRUE(eventually([&] { return pair.primary().log().find("List syntax is invalid.") != std::string::npos; }))
        << StandbyPair::log_tail(pair.primary());
    EXPECT_EQ(pair.on_primary("SHOW synchronous_standby_names"), "");
}

// COMMIT PREPARED waits once: a cancel ends its wait for the standby with
// the warning and the statement's result. Its record is the surrounding
// transaction's last WAL too, and that commit must not wait for it again.
TEST(SyncRepTest, ACancelEndsTheWaitOfCommitPrepared)
{
    StandbyPair pair(3);
    ASSERT_EQ(pair.primary().ctl({"stop", "-w", "-m", "fast"}).status, 0);
    Outcome restarted = pair.primary().start("-c max_prepared_transactions=2");
    ASSERT_EQ(restarted.status, 0) << restarted.err << pair.primary().log();
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    hotstandby::set_standby_names(pair, "s1");
    ASSERT_TRUE(hotstandby::commits_wait(pair, "t"));
    for (const char *finish : {"COMMIT PREPARED 'p'", "ROLLBACK PREPARED 'p'"}) {
        SCOPED_TRACE(finish);
        {
            Client c(pair.primary().conninfo());
            ASSERT_EQ(c.run("SET synchronous_commit = local"), "SET");
            ASSERT_EQ(c.run("BEGIN"), "BEGIN");
            ASSERT_EQ(c.run("INSERT INTO t VALUES (7)"), "INSERT 0 1");
            ASSERT_EQ(c.run("PREPARE TRANSACTION 'p'"), "PREPARE TRANSACTION");
        }
        WaitingCommit w(pair.primary(), "on", finish);
        EXPECT_TRUE(w.waits_for_standby(30s));
        w.cancel();
        bool ended = !w.still_waiting(20s);
        EXPECT_TRUE(ended) << "one cancel left the statement waiting" << pair.primary().log();
        if (!ended)
            w.cancel();
        std::string result = w.finish();
        EXPECT_EQ(result, std::string(finish).substr(0, std::string(finish).find(" '")));
        EXPECT_NE(w.notices().find("canceling wait for synchronous replication due to user request"),
                  std::string::npos)
            << w.notices();
        EXPECT_EQ(pair.on_primary("SELECT count(*) FROM qx_prepared_xacts"), "0");
    }
    EXPECT_EQ(pair.on_primary("SELECT count(*) FROM t WHERE a = 7"), "1");
}

TEST(SyncRepTest, SynchronousAndPotentialStandbysTheTakeoverAndCascading)
{
    StandbyPair pair(3);
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    hotstandby::start_named_standby(pair, "s1");
    hotstandby::set_standby_names(pair, "s1, s2");
    Cluster &s2 = hotstandby::start_second_standby(pair, "s2", pair.primary());
    ASSERT_TRUE(eventually([&] { return senders(pair) == "1 sync, 2 potential"; })) << senders(pair);
    ASSERT_TRUE(eventually([&] {
        return pair.primary().log().find("standby \"s1\" is now the synchronous standby with priority 1") !=
               std::string::npos;
    })) << StandbyPair::log_tail(pair.primary());

    // A commit waits for s1 and comes back once it confirmed.
    Client c(pair.primary().conninfo());
    EXPECT_EQ(c.run("INSERT INTO t VALUES (1)"), "INSERT 0 1");

    // A cascading standby of s1: its sender there never is a candidate.
    Cluster cascaded;
    hotstandby::copy_standby_from(pair, cascaded, "s2", pair.standby());
    ASSERT_TRUE(eventually([&] {
        return Client(pair.standby().conninfo())
                   .run("SELECT sync_priority::text || ' ' || sync_state FROM qx_stat_get_wal_senders()") == "0 async";
    }));
    EXPECT_TRUE(eventually([&] { return Client(cascaded.conninfo()).run("SELECT count(*) FROM t") == "1"; }));

    // s1 stops: s2 takes over and says so; commits go on.
    ASSERT_EQ(pair.standby().ctl({"stop", "-m", "fast", "-w"}).status, 0);
    ASSERT_TRUE(eventually([&] {
        return pair.primary().log().find("standby \"s2\" is now the synchronous standby with priority 2") !=
               std::string::npos;
    })) << StandbyPair::log_tail(pair.primary());
    EXPECT_EQ(c.run("INSERT INTO t VALUES (2)"), "INSERT 0 1");
    EXPECT_TRUE(eventually([&] { return Client(s2.conninfo()).run("SELECT count(*) FROM t") == "2"; }));
    ASSERT_EQ(pair.standby().start().status, 0);

    // "*" gives every standby not named before it that entry's place.
    hotstandby::set_standby_names(pair, "s9, *");
    ASSERT_TRUE(eventually([&] { return senders(pair) == "2 potential, 2 sync"; })) << senders(pair);
    EXPECT_EQ(c.run("INSERT INTO t VALUES (3)"), "INSERT 0 1");
    hotstandby::set_standby_names(pair, "s2, S1");
    ASSERT_TRUE(eventually([&] { return senders(pair) == "1 sync, 2 potential"; })) << senders(pair);
    hotstandby::set_standby_names(pair, "nobody");
    ASSERT_TRUE(eventually([&] { return senders(pair) == "0 async, 0 async"; })) << senders(pair);
}

} // namespace
