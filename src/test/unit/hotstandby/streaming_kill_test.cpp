// Streaming replication through crashes, each at twenty random points: a
// primary killed under a write load and restarted, a standby killed and
// restarted, and a primary killed for good and its standby promoted.
#include "hotstandby/standby_pair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace {

using hotstandby::Client;
using hotstandby::Cluster;
using hotstandby::eventually;
using hotstandby::kill_server;
using hotstandby::Outcome;
using hotstandby::StandbyPair;

constexpr int Rounds = 20;

std::string streaming_conninfo(Cluster &primary)
{
    return "primary_conninfo = 'host=" + primary.root() + " port=" + std::to_string(primary.port()) +
           " user=corvex'\n";
}

// Inserts batches of ten rows, one transaction each, numbered in commit order, until stopped or refused.
class Writer {
  public:
    Writer(Cluster &c, std::atomic<int> &next_batch) : next_(next_batch)
    {
        thread_ = std::thread([this, info = c.conninfo()] {
            Client s(info);
            while (!stop_ && s.ok()) {
                int batch = ++next_;
                if (s.run("INSERT INTO t SELECT " + std::to_string(batch) + ", generate_series(1, 10)") !=
                    "INSERT 0 10")
                    break;
                acknowledged_ = batch;
            }
        });
    }
    ~Writer() { finish(); }
    void finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int acknowledged() const { return acknowledged_; }

  private:
    std::atomic<int> &next_;
    std::atomic<bool> stop_{false};
    std::atomic<int> acknowledged_{0};
    std::thread thread_;
};

const char *Content = "SELECT count(*) || ' ' || coalesce(sum(batch), 0) || ' ' || count(DISTINCT batch) FROM t";

void start_streaming_pair(StandbyPair &pair)
{
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (batch int, a int)"), "CREATE TABLE");
    pair.start_standby("max_standby_archive_delay = 1s\nmax_standby_streaming_delay = 1s\n",
                       streaming_conninfo(pair.primary()));
    ASSERT_TRUE(eventually([&] {
        return pair.standby().log().find("streaming replication successfully connected to primary") !=
               std::string::npos;
    })) << StandbyPair::log_tail(pair.standby());
}

TEST(StreamingKillTest, APrimaryKilledUnderLoadIsFollowedAgainAfterItsRestart)
{
    StandbyPair pair(3);
    start_streaming_pair(pair);
    std::mt19937 random(20261231);
    std::atomic<int> batches{0};
    for (int round = 0; round < Rounds; round++) {
        Writer w(pair.primary(), batches);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 700)(random)));
        kill_server(pair.primary());
        w.finish();
        Outcome o = pair.primary().start();
        ASSERT_EQ(o.status, 0) << o.err << StandbyPair::log_tail(pair.primary());
    }
    // Every commit the primary kept reaches the standby, and nothing else.
    std::string want = pair.on_primary(Content);
    EXPECT_TRUE(pair.standby_sees(Content, want, std::chrono::seconds(120)));
}

TEST(StreamingKillTest, AKilledStandbyResumesStreamingWithoutAGap)
{
    StandbyPair pair(3);
    start_streaming_pair(pair);
    std::mt19937 random(20261232);
    std::atomic<int> batches{0};
    for (int round = 0; round < Rounds; round++) {
        // Killed while WAL streams in; restarted once the load is over, so that its recovery is short.
        {
            Writer w(pair.primary(), batches);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 600)(random)));
            kill_server(pair.standby());
        }
        Outcome o = pair.standby().start();
        ASSERT_EQ(o.status, 0) << o.err << StandbyPair::log_tail(pair.standby());
    }
    std::string want = pair.on_primary(Content);
    EXPECT_TRUE(pair.standby_sees(Content, want, std::chrono::seconds(120)));
    // The standby streamed again after its restarts, from where its replay stood.
    std::string log = pair.standby().log();
    size_t connects = 0;
    for (size_t at = 0; (at = log.find("streaming replication successfully connected", at)) != std::string::npos; at++)
        connects++;
    EXPECT_GT(connects, size_t(Rounds / 2)) << StandbyPair::log_tail(pair.standby());
}

// Twenty kill points in four parts of five, so that each part stays within a test's time limit.
class PromotionKillTest : public ::testing::TestWithParam<int> {};

TEST_P(PromotionKillTest, APromotedStandbyHoldsAPrefixOfThePrimarysCommits)
{
    std::mt19937 random(20261233 + GetParam());
    for (int round = 0; round < Rounds / 4; round++) {
        StandbyPair pair(3);
        start_streaming_pair(pair);
        std::atomic<int> batches{0};
        {
            Writer w(pair.primary(), batches);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 800)(random)));
            kill_server(pair.primary());
        }
        ASSERT_EQ(pair.standby().ctl({"promote"}).status, 0);
        ASSERT_TRUE(pair.standby_sees("SELECT qx_is_in_recovery()", "f"));
        // Whole transactions only, and no later one without every earlier one.
        Client s(pair.standby().conninfo());
        EXPECT_EQ(s.run("SELECT count(*) FROM (SELECT batch FROM t GROUP BY batch HAVING count(*) <> 10) b"), "0");
        EXPECT_EQ(s.run("SELECT coalesce(max(batch), 0) = count(DISTINCT batch) FROM t"), "t") << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, PromotionKillTest, ::testing::Range(0, 4));

} // namespace
