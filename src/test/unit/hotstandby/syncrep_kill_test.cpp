// Synchronous replication through crashes, twenty random points each: a
// primary killed while clients commit, its synchronous standby promoted (with
// synchronous_commit on and remote_write), and a synchronous standby killed
// while commits wait for it.
#include "hotstandby/syncrep_pair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>

namespace {

using hotstandby::Client;
using hotstandby::Cluster;
using hotstandby::eventually;
using hotstandby::StandbyPair;

// PrimaryKillTest runs Rounds / Parts = 20 / 4 = 5 rounds per instance and StandbyKillTest 20 / 2
// = 10. The division is integral, so Parts = 3 would run 3 * 6 = 18 rounds per mode, not 20.
constexpr int Rounds = 20;
constexpr int Parts = 4;

// Every "client n" row of the cluster's table t.
std::set<std::string> rows_of(Cluster &c)
{
    // The text must match what the committing clients note down: client 1 with n 7 is "1 7" in
    // both places.
    std::set<std::string> out;
    ZQconn *conn = ZQconnectdb((c.conninfo() + " user=corvex").c_str());
    ZQresult *res = ZQexec(conn, "SELECT client::text || ' ' || n::text FROM t");
    EXPECT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK) << ZQerrorMessage(conn);
    for (int i = 0; i < ZQntuples(res); i++)
        out.insert(ZQgetvalue(res, i, 0));
    ZQclear(res);
    ZQfinish(conn);
    return out;
}

void start_synchronous_pair(StandbyPair &pair)
{
    // The order matters: the table is created and the standby streams before its name is listed,
    // because from then on a commit waits for that standby.
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (client int, n int)"), "CREATE TABLE");
    hotstandby::start_named_standby(pair, "s1");
    hotstandby::set_standby_names(pair, "s1");
    // Commits acknowledged before the sender counts as "sync" would not have waited for the
    // standby, and the tests could then report them as lost.
    ASSERT_TRUE(eventually([&] { return pair.on_primary("SELECT sync_state FROM qx_stat_get_wal_senders()") == "sync"; }));
}

class PrimaryKillTest : public ::testing::TestWithParam<std::tuple<const char *, int>> {};

TEST_P(PrimaryKillTest, EveryAcknowledgedCommitIsOnThePromotedStandby)
{
    const std::string mode = std::get<0>(GetParam());
    // Each mode and part has its own fixed seed, so a run repeats its delays: part 2 uses 20261242
    // for "on" and 20261342 for "remote_write".
    std::mt19937 random(20261240 + std::get<1>(GetParam()) + (mode == "on" ? 0 : 100));
    size_t acknowledged = 0;
    for (int round = 0; round < Rounds / Parts; round++) {
        StandbyPair pair(3);
        start_synchronous_pair(pair);
        std::vector<std::string> acks = endtoend::run_until_killed(
            pair.primary(), "sync", 2, 0,
            std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 900)(random)),
            [&](ZQconn *conn, int client, long n) -> std::optional<std::string> {
                // The setting lasts for the session, so it is sent only ahead of a client's first
                // row.
                if (n == 0 && !endtoend::exec_status_is(conn, "SET synchronous_commit = " + mode, ZQRES_COMMAND_OK))
                    return std::nullopt;
                std::string row = std::to_string(client) + " " + std::to_string(n);
                if (!endtoend::exec_status_is(conn,
                                              "INSERT INTO t VALUES (" + std::to_string(client) + ", " +
                                                  std::to_string(n) + ")",
                                              ZQRES_COMMAND_OK))
                    return std::nullopt;
                // Reached only once the server has confirmed the insert; a commit cut off by the
                // kill returns nullopt instead.
                return row;
            });
        acknowledged += acks.size();
        ASSERT_EQ(pair.standby().ctl({"promote"}).status, 0);
        // Replay may lag behind the WAL the standby has confirmed, so the rows are read only after
        // recovery has ended.
        ASSERT_TRUE(pair.standby_sees("SELECT qx_is_in_recovery()", "f"));
        std::set<std::string> kept = rows_of(pair.standby());
        // The check goes one way: the standby may also hold a row whose acknowledgement the kill
        // cut off.
        for (const std::string &ack : acks)
            EXPECT_TRUE(kept.count(ack)) << mode << " round " << round << ": acknowledged " << ack << " is lost";
    }
    // The clients got commits through before the kills.
    EXPECT_GT(acknowledged, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, PrimaryKillTest,
                         ::testing::Combine(::testing::Values("on", "remote_write"), ::testing::Range(0, Parts)));

// Commits numbered per client in two sessions, each acknowledgement written down.
class Committers {
  public:
    // Each thread numbers its rows from 0 and ends at its first failed insert, without a retry.
    // The mutex is taken only after run returns, so a commit that waits for the standby never
    // blocks acknowledged() or acks().
    explicit Committers(Cluster &primary)
    {
        for (int client = 0; client < 2; client++)
            threads_.emplace_back([this, client, info = primary.conninfo()] {
                Client s(info);
                for (long n = 0; !stop_ && s.ok(); n++) {
                    if (s.run("INSERT INTO t VALUES (" + std::to_string(client) + ", " + std::to_string(n) + ")") !=
                        "INSERT 0 1")
                        break;
                    std::lock_guard<std::mutex> g(mutex_);
                    acks_.push_back(std::to_string(client) + " " + std::to_string(n));
                }
            });
    }
    ~Committers() { finish(); }
    // May be called twice, since joined threads are skipped. The flag is read only between
    // commits, so a session still waiting for the standby must be released first, or join blocks.
    void finish()
    {
        stop_ = true;
        for (std::thread &t : threads_)
            if (t.joinable())
                t.join();
    }
    size_t acknowledged()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return acks_.size();
    }
    std::vector<std::string> acks()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return acks_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> acks_;
    std::vector<std::thread> threads_;
};

class StandbyKillTest : public ::testing::TestWithParam<int> {};

TEST_P(StandbyKillTest, NoCommitIsAcknowledgedWhileTheStandbyIsDown)
{
    std::mt19937 random(20261250 + GetParam());
    StandbyPair pair(3);
    start_synchronous_pair(pair);
    Committers committers(pair.primary());
    const int rounds = Rounds / 2;
    for (int round = 0; round < rounds; round++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 500)(random)));
        hotstandby::kill_server(pair.standby());
        // A commit the standby confirmed just before it died may still be on its way to the client.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // With the standby down, this count must stand still for the next 1.5 seconds. If it is
        // 340 while two inserts wait, the primary must also show 340 rows, not 342.
        size_t before = committers.acknowledged();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(committers.acknowledged(), before) << "round " << round;
        // Both sessions wait; their rows stay invisible until the wait ends, so others see only what was acknowledged.
        EXPECT_EQ(pair.on_primary("SELECT count(*) FROM t"), std::to_string(before)) << "round " << round;
        // Rounds 0 to 8 release the waiting commits by restarting the standby. Round 9 leaves it
        // down, which shows that a changed list wakes them too.
        if (round == rounds - 1) {
            // Emptying the list releases them.
            hotstandby::set_standby_names(pair, "");
        } else {
            endtoend::restart_after_kill(pair.standby());
        }
        EXPECT_TRUE(eventually([&] { return committers.acknowledged() > before; })) << "round " << round;
    }
    // The sessions stop before the count is taken, so the standby has a fixed number of rows to
    // reach.
    committers.finish();
    endtoend::restart_after_kill(pair.standby());
    // Everything acknowledged while a standby confirmed reached it (and later rows follow asynchronously).
    std::vector<std::string> acks = committers.acks();
    std::string want = pair.on_primary("SELECT count(*) FROM t");
    ASSERT_TRUE(pair.standby_sees("SELECT count(*) FROM t", want, std::chrono::seconds(120)));
    // Equal counts do not prove equal rows, so each acknowledged one is looked up.
    std::set<std::string> kept = rows_of(pair.standby());
    for (const std::string &ack : acks)
        EXPECT_TRUE(kept.count(ack)) << ack;
}

INSTANTIATE_TEST_SUITE_P(Halves, StandbyKillTest, ::testing::Range(0, 2));

} // namespace
