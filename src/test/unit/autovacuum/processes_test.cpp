// Autovacuum under a running server, black-box: the launcher's start and
// stop, the workers' choice of tables by their counts, and a churned table
// kept small with nobody typing VACUUM.
#include "corvex.h"

#include "support/cluster_fixture.h"
#include "support/server_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string cmdline_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AutovacuumProcesses : public ::testing::Test {
  protected:
    ClusterFixture cluster;

    // The first value of a one-column query ("" on failure).
    static std::string value(Session &s, const std::string &sql)
    {
        for (const std::string &line : s.run(sql))
            if (line.rfind("D ", 0) == 0)
                return line.substr(2);
        return "";
    }
    long number(const std::string &sql)
    {
        Session s(cluster);
        std::string v = value(s, sql);
        return v.empty() ? -1 : std::stol(v);
    }
    // Polls until done() holds or timeout passes; whether it held.
    static bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds timeout)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            if (done())
                return true;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return done();
    }
    bool launcher_runs()
    {
        for (pid_t pid : cluster.children())
            if (cmdline_of(pid).find("autovacuum launcher") != std::string::npos)
                return true;
        return false;
    }
    long autovacuums(const std::string &table)
    {
        return number("SELECT qx_stat_get_autovacuum_count('" + table + "'::regclass)");
    }
    // Size in bytes of the table's main-fork file (path from the catalogs).
    off_t main_fork_size(Session &s, const std::string &table)
    {
        std::string path = value(s, "SELECT qx_relation_filepath('" + table + "')");
        struct stat st;
        if (path.empty() || stat((cluster.data_dir() + "/" + path).c_str(), &st) != 0)
            return -1;
        return st.st_size;
    }
    // 10000 rows whose indexed column is updated in every row, round after round, each round
    // starting at least pace after the one before; the sizes after each.
    std::vector<off_t> churn(int rounds, std::chrono::milliseconds pace)
    {
        std::vector<off_t> sizes;
        Session s(cluster);
        EXPECT_TRUE(s.ok()) << cluster.log_tail();
        EXPECT_EQ(s.error_of("CREATE TABLE churn (id int, v int)"), "");
        EXPECT_EQ(s.error_of("CREATE INDEX churn_v ON churn (v)"), "");
        EXPECT_EQ(s.error_of("INSERT INTO churn SELECT g, g FROM generate_series(1, 10000) g"), "");
        for (int i = 0; i < rounds; i++) {
            auto next = std::chrono::steady_clock::now() + pace;
            EXPECT_EQ(s.error_of("UPDATE churn SET v = v + 1"), "") << "round " << i + 1;
            sizes.push_back(main_fork_size(s, "churn"));
            std::this_thread::sleep_until(next);
        }
        return sizes;
    }
    static std::string show(const std::vector<off_t> &sizes)
    {
        std::string text;
        for (size_t i = 0; i < sizes.size(); i++)
            text += (i == 0 ? "" : " ") + std::to_string(sizes[i] / 8192);
        return text + " (pages)";
    }
};

TEST_F(AutovacuumProcesses, AChurnedTableStaysUnderFourTimesItsFirstSize)
{
    cluster.add_conf("autovacuum_naptime = 1");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    ASSERT_TRUE(wait_until([&] { return launcher_runs(); }, 10s)) << cluster.log_tail();
    // A round a naptime: a client much faster than the naptime outruns any schedule.
    std::vector<off_t> sizes = churn(100, 1s);
    std::cout << "autovacuum on, main fork after each round: " << show(sizes) << "\n";
    ASSERT_GT(sizes.front(), 0);
    for (size_t i = 0; i < sizes.size(); i++)
        EXPECT_LT(sizes[i], 4 * sizes.front()) << "round " << i + 1 << ": " << show(sizes);
    EXPECT_GT(autovacuums("churn"), 0) << cluster.log_tail();
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

TEST_F(AutovacuumProcesses, WithoutAutovacuumTheSameChurnGrowsPastTwentyTimes)
{
    cluster.add_conf("autovacuum_naptime = 1");
    cluster.add_conf("autovacuum = off");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    // Without vacuums the growth does not depend on the pace.
    std::vector<off_t> sizes = churn(100, 0ms);
    std::cout << "autovacuum off, main fork after each round: " << show(sizes) << "\n";
    ASSERT_GT(sizes.front(), 0);
    EXPECT_GT(sizes.back(), 20 * sizes.front()) << show(sizes);
    EXPECT_FALSE(launcher_runs());
    EXPECT_EQ(autovacuums("churn"), 0);
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

TEST_F(AutovacuumProcesses, TrackCountsOffStartsNoLauncherAndSaysWhy)
{
    cluster.add_conf("track_counts = off");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    std::string log = cluster.log();
    EXPECT_NE(log.find("WARNING:  autovacuum not started because of misconfiguration\n"
                       "HINT:  Enable the \"track_counts\" option."),
              std::string::npos)
        << log;
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(launcher_runs());
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

TEST_F(AutovacuumProcesses, AReloadThatTurnsAutovacuumOffEndsTheLauncher)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    ASSERT_NE(cluster.wait_for_log("autovacuum launcher started"), std::string::npos) << cluster.log_tail();
    ASSERT_TRUE(wait_until([&] { return launcher_runs(); }, 10s));
    cluster.add_conf("autovacuum = off");
    cluster.signal(SIGHUP);
    EXPECT_NE(cluster.wait_for_log("LOG:  autovacuum launcher shutting down"), std::string::npos) << cluster.log_tail();
    EXPECT_TRUE(wait_until([&] { return !launcher_runs(); }, 10s));
    // Nor does the supervisor start another while it stays off.
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(launcher_runs());
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

TEST_F(AutovacuumProcesses, WorkersChooseTablesByTheirCountsAndOptions)
{
    cluster.add_conf("autovacuum_naptime = 1");
    cluster.add_conf("log_autovacuum_min_duration = 0");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    Session s(cluster);
    ASSERT_TRUE(s.ok());
    // Analyses are kept out of the way so that reltuples stays 1000.
    const std::string no_analyze = "autovacuum_analyze_threshold = 1000000";
    ASSERT_EQ(s.error_of("CREATE TABLE limit_t (a int) WITH (" + no_analyze + ")"), "");
    ASSERT_EQ(s.error_of("CREATE TABLE off_t (a int) WITH (autovacuum_enabled = false)"), "");
    ASSERT_EQ(s.error_of("CREATE TABLE sentinel (a int) WITH (" + no_analyze + ")"), "");
    ASSERT_EQ(s.error_of("CREATE TABLE toasty (a int, b text) WITH (" + no_analyze + ")"), "");
    ASSERT_EQ(s.error_of("ALTER TABLE toasty ALTER COLUMN b SET STORAGE EXTERNAL"), "");
    ASSERT_EQ(s.error_of("INSERT INTO limit_t SELECT g FROM generate_series(1, 1000) g"), "");
    ASSERT_EQ(s.error_of("INSERT INTO off_t SELECT g FROM generate_series(1, 1000) g"), "");
    ASSERT_EQ(s.error_of("INSERT INTO sentinel SELECT g FROM generate_series(1, 1000) g"), "");
    ASSERT_EQ(s.error_of("INSERT INTO toasty SELECT g, repeat('x', 20000) FROM generate_series(1, 100) g"), "");
    ASSERT_EQ(s.error_of("ANALYZE limit_t"), "");
    ASSERT_EQ(s.error_of("ANALYZE off_t"), "");
    ASSERT_EQ(s.error_of("ANALYZE sentinel"), "");
    ASSERT_EQ(value(s, "SELECT reltuples FROM qx_class WHERE relname = 'limit_t'"), "1000");
    std::string toast = value(s, "SELECT reltoastrelid FROM qx_class WHERE relname = 'toasty'");
    ASSERT_NE(toast, "0");

    long delete_xid = 0;
    {
        // One transaction: a worker that sees the sentinel's dead rows sees the others' too. The
        // session ends so that its counts reach the collector now.
        Session d(cluster);
        ASSERT_EQ(d.error_of("BEGIN"), "");
        delete_xid = std::stol(value(d, "SELECT txid_current()"));
        ASSERT_EQ(d.error_of("DELETE FROM limit_t WHERE a <= 250"), "");
        ASSERT_EQ(d.error_of("DELETE FROM off_t WHERE a <= 900"), "");
        ASSERT_EQ(d.error_of("DELETE FROM sentinel WHERE a <= 900"), "");
        ASSERT_EQ(d.error_of("DELETE FROM toasty"), "");
        ASSERT_EQ(d.error_of("COMMIT"), "");
    }
    ASSERT_TRUE(wait_until([&] { return autovacuums("sentinel") > 0; }, 30s)) << cluster.log_tail();
    EXPECT_EQ(autovacuums("limit_t"), 0) << "250 dead rows are not above 50 + 0.2 x 1000";
    EXPECT_EQ(autovacuums("off_t"), 0) << "autovacuum_enabled = false";
    // template1 is a template: its tables are frozen whole, so the frozen id moves past the deletion.
    EXPECT_GE(number("SELECT relfrozenxid::text::bigint FROM qx_class WHERE relname = 'sentinel'"), delete_xid);
    EXPECT_NE(cluster.log().find("LOG:  automatic vacuum of table \"template1.public.sentinel\": index scans:"),
              std::string::npos)
        << cluster.log_tail();

    // The TOAST table is vacuumed on its own counts, and never analysed.
    EXPECT_TRUE(wait_until([&] { return number("SELECT qx_stat_get_autovacuum_count(" + toast + ")") > 0; }, 30s))
        << cluster.log_tail();
    EXPECT_EQ(number("SELECT qx_stat_get_autoanalyze_count(" + toast + ")"), 0);

    {
        Session d(cluster);
        ASSERT_EQ(d.error_of("DELETE FROM limit_t WHERE a = 251"), "");
    }
    EXPECT_TRUE(wait_until([&] { return autovacuums("limit_t") > 0; }, 30s)) << "251 dead rows";
    EXPECT_EQ(autovacuums("off_t"), 0);
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

TEST_F(AutovacuumProcesses, ATemporaryTableWhoseSessionIsGoneIsReportedAsAnOrphan)
{
    cluster.add_conf("autovacuum_naptime = 1");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    {
        Session s(cluster);
        ASSERT_EQ(s.error_of("CREATE TEMP TABLE left_behind (a int)"), "");
        pid_t backend = std::stoi(value(s, "SELECT qx_backend_pid()"));
        std::string schema = value(s, "SELECT nspname FROM qx_namespace n JOIN qx_class c ON c.relnamespace = n.oid "
                                      "WHERE c.relname = 'left_behind'");
        ASSERT_FALSE(schema.empty());
        // A killed session cannot drop it: the restart leaves its catalog rows behind.
        ASSERT_EQ(kill(backend, SIGKILL), 0);
        size_t at = cluster.wait_for_log("all server processes terminated; reinitializing");
        ASSERT_NE(at, std::string::npos) << cluster.log_tail();
        EXPECT_NE(cluster.wait_for_log("LOG:  autovacuum: found orphan temp table \"" + schema +
                                           "\".\"left_behind\" in database \"template1\"",
                                       30s, at),
                  std::string::npos)
            << cluster.log_tail();
    }
    // Only reported: it is not near wraparound, so it stays.
    EXPECT_EQ(number("SELECT count(*) FROM qx_class WHERE relname = 'left_behind'"), 1);
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

} // namespace
