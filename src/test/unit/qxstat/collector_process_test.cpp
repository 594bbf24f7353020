// The statistics collector under the running supervisor, black-box: it runs
// as a child of its own, restarts within its throttle, keeps its counts over
// a clean shutdown and starts empty after a crash restart.
#include "corvex.h"

#include "support/cluster_fixture.h"
#include "support/server_session.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

std::string cmdline_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class CollectorProcess : public ::testing::Test {
  protected:
    ClusterFixture cluster;

    // The collector's pid, waiting up to timeout for one to run; 0 when none does.
    pid_t collector(std::chrono::milliseconds timeout = 10s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            for (pid_t pid : cluster.children())
                if (cmdline_of(pid).find("stats collector process") != std::string::npos)
                    return pid;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return 0;
    }
    // A value of a one-row, one-column query ("" on failure).
    static std::string value(Session &s, const std::string &sql)
    {
        for (const std::string &line : s.run(sql))
            if (line.rfind("D ", 0) == 0)
                return line.substr(2);
        return "";
    }
    // Waits until the collected count of inserted rows of the table is want (each try a new snapshot).
    std::string wait_inserted(const std::string &table, const std::string &want, std::chrono::milliseconds timeout = 10s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string got;
        do {
            Session s(cluster);
            got = value(s, "SELECT qx_stat_get_tuples_inserted('" + table + "'::regclass)");
            if (got == want)
                break;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return got;
    }
    // Inserts n rows into a new table in a session that then ends (its exit sends the counts).
    void make_table(const std::string &table, int n)
    {
        Session s(cluster);
        ASSERT_TRUE(s.ok()) << cluster.log_tail();
        ASSERT_EQ(s.error_of("CREATE TABLE " + table + " (a int)"), "");
        ASSERT_EQ(s.error_of("INSERT INTO " + table + " SELECT g FROM generate_series(1, " + std::to_string(n) + ") g"), "");
    }
};

TEST_F(CollectorProcess, CountsSurviveAFastShutdownInThePermanentFile)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    ASSERT_NE(collector(), 0) << cluster.log_tail();
    make_table("kept", 7);
    ASSERT_EQ(wait_inserted("kept", "7"), "7") << cluster.log_tail();

    cluster.signal(SIGINT);
    ASSERT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
    const std::string permanent = cluster.data_dir() + "/global/qxstat.stat";
    EXPECT_TRUE(file_exists(permanent));

    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    EXPECT_EQ(wait_inserted("kept", "7", 5s), "7") << cluster.log_tail();
    // The new collector removed the file it loaded.
    EXPECT_FALSE(file_exists(permanent));
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

TEST_F(CollectorProcess, ACrashRestartStartsFromEmptyStatistics)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    make_table("lost", 5);
    ASSERT_EQ(wait_inserted("lost", "5"), "5") << cluster.log_tail();

    Session victim(cluster);
    ASSERT_TRUE(victim.ok());
    pid_t backend = std::stoi(value(victim, "SELECT qx_backend_pid()"));
    ASSERT_EQ(kill(backend, SIGKILL), 0);
    size_t at = cluster.wait_for_log("all server processes terminated; reinitializing");
    ASSERT_NE(at, std::string::npos) << cluster.log_tail();
    ASSERT_NE(cluster.wait_for_log("database system is ready to accept connections", 20s, at), std::string::npos)
        << cluster.log_tail();
    // A collector runs again at once (no throttle after a crash), with nothing of before.
    EXPECT_NE(collector(5s), 0) << cluster.log_tail();
    Session after(cluster);
    ASSERT_TRUE(after.ok()) << cluster.log_tail();
    EXPECT_EQ(value(after, "SELECT qx_stat_get_tuples_inserted('lost'::regclass)"), "0");
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

TEST_F(CollectorProcess, APreparedTransactionsCountsArriveWithItsCommit)
{
    cluster.add_conf("max_prepared_transactions = 2");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    {
        Session s(cluster);
        ASSERT_EQ(s.error_of("CREATE TABLE prepared_rows (a int)"), "");
        ASSERT_EQ(s.error_of("BEGIN"), "");
        ASSERT_EQ(s.error_of("INSERT INTO prepared_rows SELECT g FROM generate_series(1, 4) g"), "");
        ASSERT_EQ(s.error_of("PREPARE TRANSACTION 'p1'"), "");
    }
    {
        // Finished by another session: the counts travel in the prepared transaction's records.
        Session s(cluster);
        ASSERT_EQ(s.error_of("COMMIT PREPARED 'p1'"), "");
    }
    EXPECT_EQ(wait_inserted("prepared_rows", "4"), "4") << cluster.log_tail();
    Session s(cluster);
    EXPECT_EQ(value(s, "SELECT qx_stat_get_live_tuples('prepared_rows'::regclass)"), "4");
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

// COMMIT PREPARED and ROLLBACK PREPARED end one transaction each, with the
// prepared transaction's outcome: the statement's own transaction is not
// counted as one more. One session with autovacuum off, so that every
// counted transaction is its own; each settling statement lasts past the
// 500 ms between reports and scans a table, so its report goes out, and the
// next statement's snapshot holds everything up to it.
TEST_F(CollectorProcess, FinishingAPreparedTransactionCountsItOnce)
{
    cluster.add_conf("max_prepared_transactions = 2");
    cluster.add_conf("autovacuum = off");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    Session s(cluster);
    ASSERT_TRUE(s.ok()) << cluster.log_tail();
    ASSERT_EQ(s.error_of("CREATE TABLE settle (a int)"), "");
    ASSERT_EQ(s.error_of("INSERT INTO settle VALUES (1)"), "");
    auto counts = [&] {
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(s.error_of("SELECT qx_sleep(0.6) FROM settle"), "");
        std::string line = value(s, "SELECT qx_stat_get_db_xact_commit(oid)::text || ' ' || "
                                    "qx_stat_get_db_xact_rollback(oid)::text FROM qx_database "
                                    "WHERE datname = current_database()");
        long commits = 0, rollbacks = 0;
        EXPECT_EQ(sscanf(line.c_str(), "%ld %ld", &commits, &rollbacks), 2) << line;
        return std::make_pair(commits, rollbacks);
    };
    auto before = counts();
    for (const char *finish : {"COMMIT PREPARED 'x'", "ROLLBACK PREPARED 'x'"}) {
        ASSERT_EQ(s.error_of("BEGIN"), "");
        ASSERT_EQ(s.error_of("INSERT INTO settle VALUES (2)"), "");
        ASSERT_EQ(s.error_of("PREPARE TRANSACTION 'x'"), "");
        ASSERT_EQ(s.error_of(finish), "");
    }
    auto after = counts();
    // Committed: the first reading, COMMIT PREPARED and the two settling statements.
    EXPECT_EQ(after.first - before.first, 4);
    EXPECT_EQ(after.second - before.second, 1);
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

TEST_F(CollectorProcess, AKilledCollectorIsReplacedOncePerMinute)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    // The first start was an attempt too, made before the server was up (a slow start-up may take
    // seconds): wait until a minute has passed since the server was seen running.
    auto started = std::chrono::steady_clock::now();
    pid_t first = collector();
    ASSERT_NE(first, 0) << cluster.log_tail();
    std::this_thread::sleep_until(started + 61s);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_NE(cluster.wait_for_log("statistics collector process (PID " + std::to_string(first)), std::string::npos)
        << cluster.log_tail();
    pid_t second = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
        second = collector(100ms);
        if (second != 0 && second != first)
            break;
    }
    ASSERT_NE(second, 0) << cluster.log_tail();
    EXPECT_NE(second, first);
    // A second death within the minute waits out the throttle; the server goes on without one.
    ASSERT_EQ(kill(second, SIGKILL), 0);
    ASSERT_NE(cluster.wait_for_log("statistics collector process (PID " + std::to_string(second)), std::string::npos);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(collector(0ms), 0);
    Session s(cluster);
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(value(s, "SELECT 1"), "1");
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

} // namespace
