// The running supervisor, black-box: admission limits, the three shutdown
// modes, reload, and crash restart.
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Gives path the owner and group of like (the server account's data directory).
int chown_like_data_dir(const std::string &path, const std::string &like)
{
    struct stat st;
    if (stat(like.c_str(), &st) != 0)
        return -1;
    return chown(path.c_str(), st.st_uid, st.st_gid);
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class SupervisorLifecycle : public ::testing::Test {
  protected:
    ClusterFixture cluster;

    int login()
    {
        int fd = cluster.connect_unix();
        if (rawclient::login(fd) < 0) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        return fd;
    }
    // The number of children once it has stayed the same for half a second (the auxiliaries started).
    size_t settle_children()
    {
        size_t n = cluster.children().size();
        for (int stable = 0; stable < 25;) {
            std::this_thread::sleep_for(20ms);
            size_t now = cluster.children().size();
            stable = now == n ? stable + 1 : 0;
            n = now;
        }
        return n;
    }
    // A child that is not among before: the backend of a login made since. Process ids wrap
    // around (a long test run forks many), so the newest child need not have the largest id.
    pid_t child_not_in(const std::vector<pid_t> &before)
    {
        for (pid_t pid : cluster.children())
            if (std::find(before.begin(), before.end(), pid) == before.end())
                return pid;
        return -1;
    }
    // Number of the supervisor's children once it has settled at want (or the time-out's count).
    size_t wait_children(size_t want, std::chrono::milliseconds timeout = 10s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        size_t n;
        while ((n = cluster.children().size()) != want && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return n;
    }
};

TEST_F(SupervisorLifecycle, ServesAQueryAndFastShutdownIsClean)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    int fd = login();
    ASSERT_GE(fd, 0) << cluster.log_tail();
    std::string reply = rawclient::simple_query(fd, "SELECT 1");
    EXPECT_EQ(rawclient::first_error(reply), "");
    EXPECT_NE(reply.find("SELECT 1"), std::string::npos);

    // Fast: ends the session, writes the shutdown checkpoint, removes the lock file, exits 0.
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
    EXPECT_NE(rawclient::read_until_close(fd, 5s).find("57P01"), std::string::npos);
    close(fd);
    std::string log = cluster.log();
    EXPECT_NE(log.find("received fast shutdown request"), std::string::npos);
    EXPECT_NE(log.find("aborting any active transactions"), std::string::npos);
    EXPECT_FALSE(exists(cluster.data_dir() + "/qxmaster.pid"));

    // The next start finds a clean shutdown and replays nothing.
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    log = cluster.log();
    EXPECT_NE(log.find("database system was shut down at"), std::string::npos) << log;
    EXPECT_EQ(log.find("redo starts at"), std::string::npos) << log;
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0);
}

TEST_F(SupervisorLifecycle, SmartShutdownWaitsForClientsAndFastOverridesIt)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    int fd = login();
    ASSERT_GE(fd, 0) << cluster.log_tail();

    cluster.signal(SIGTERM);
    ASSERT_NE(cluster.wait_for_log("received smart shutdown request"), std::string::npos);
    // A second smart request does nothing: still running, the session still served.
    cluster.signal(SIGTERM);
    EXPECT_EQ(cluster.wait_exit(1s), -1);
    EXPECT_EQ(rawclient::first_error(rawclient::simple_query(fd, "SELECT 1")), "");
    // New connections are refused meanwhile.
    int refused = cluster.connect_unix();
    ASSERT_GE(refused, 0);
    rawclient::send_all(refused, rawclient::startup_packet({{"user", "corvex"}, {"database", "template1"}}));
    EXPECT_EQ(rawclient::first_error(rawclient::read_until_ready(refused)),
              "57P03 the database system is shutting down");
    close(refused);
    std::string log = cluster.log();
    size_t first = log.find("received smart shutdown request");
    EXPECT_EQ(log.find("received smart shutdown request", first + 1), std::string::npos);

    // A fast request now ends the session and the server.
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
    close(fd);
    EXPECT_NE(cluster.log().find("received fast shutdown request"), std::string::npos);
}

TEST_F(SupervisorLifecycle, SmartShutdownEndsWhenTheLastClientLeaves)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    int fd = login();
    ASSERT_GE(fd, 0) << cluster.log_tail();
    cluster.signal(SIGTERM);
    EXPECT_EQ(cluster.wait_exit(1s), -1);
    rawclient::send_all(fd, std::string("X\0\0\0\4", 5));
    close(fd);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
    EXPECT_FALSE(exists(cluster.data_dir() + "/qxmaster.pid"));
}

TEST_F(SupervisorLifecycle, ImmediateShutdownExitsAtOnceAndTheNextStartRecovers)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    int fd = login();
    ASSERT_GE(fd, 0);
    cluster.signal(SIGQUIT);
    EXPECT_EQ(cluster.wait_exit(5s), 0) << cluster.log_tail();
    close(fd);
    EXPECT_NE(cluster.log().find("received immediate shutdown request"), std::string::npos);
    wait_children(0);

    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    EXPECT_NE(cluster.log().find("database system was not properly shut down; automatic recovery in progress"),
              std::string::npos)
        << cluster.log();
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0);
}

// Each shutdown signal is logged at DEBUG2 before it is acted on, also a
// repeated smart request that changes nothing.
TEST_F(SupervisorLifecycle, ShutdownSignalsAreLoggedBeforeTheirWork)
{
    cluster.rewrite_conf("log_min_messages = debug2\n");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    int fd = login();
    ASSERT_GE(fd, 0) << cluster.log_tail();
    const std::string term = "qxmaster received signal " + std::to_string(SIGTERM);
    cluster.signal(SIGTERM);
    size_t smart = cluster.wait_for_log("received smart shutdown request");
    ASSERT_NE(smart, std::string::npos) << cluster.log_tail();
    size_t first_term = cluster.log().find(term);
    ASSERT_NE(first_term, std::string::npos) << cluster.log_tail();
    EXPECT_LT(first_term, smart);
    cluster.signal(SIGTERM);
    EXPECT_NE(cluster.wait_for_log(term, std::chrono::seconds(20), first_term + term.size()), std::string::npos)
        << cluster.log_tail();
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
    close(fd);
    std::string log = cluster.log();
    size_t fast = log.find("received fast shutdown request");
    size_t intr = log.find("qxmaster received signal " + std::to_string(SIGINT));
    ASSERT_NE(fast, std::string::npos);
    ASSERT_NE(intr, std::string::npos) << log;
    EXPECT_LT(intr, fast);

    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    cluster.signal(SIGQUIT);
    EXPECT_EQ(cluster.wait_exit(5s), 0) << cluster.log_tail();
    log = cluster.log();
    size_t immediate = log.find("received immediate shutdown request");
    size_t quit = log.find("qxmaster received signal " + std::to_string(SIGQUIT));
    ASSERT_NE(immediate, std::string::npos);
    ASSERT_NE(quit, std::string::npos) << log;
    EXPECT_LT(quit, immediate);
}

// A removed parameter goes back to its default on reload, with the reload's LOG line.
TEST_F(SupervisorLifecycle, ReloadResetsARemovedParameter)
{
    cluster.rewrite_conf("work_mem = 2MB\n");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    cluster.rewrite_conf();
    cluster.signal(SIGHUP);
    EXPECT_NE(cluster.wait_for_log("received SIGHUP, reloading configuration files"), std::string::npos);
    EXPECT_NE(cluster.wait_for_log("parameter \"work_mem\" removed from configuration file, reset to default"),
              std::string::npos)
        << cluster.log_tail();
    int fd = login();
    ASSERT_GE(fd, 0);
    std::string reply = rawclient::simple_query(fd, "SHOW work_mem");
    EXPECT_NE(reply.find("1MB"), std::string::npos) << reply;
    close(fd);
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0);
}

// At 2 x MaxBackends live children the next connection is refused by a
// dead-end child; one fewer still admits it. Children that have not sent
// their start-up packet yet count as live.
TEST_F(SupervisorLifecycle, TooManyClientsAtTwiceMaxBackends)
{
    // max_connections 1 + autovacuum_max_workers 1 + 1: MaxBackends 3, the limit 6.
    cluster.rewrite_conf("max_connections = 1\nsuperuser_reserved_connections = 0\nautovacuum_max_workers = 1\n"
                         "authentication_timeout = 60\n");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    size_t aux = settle_children();
    const int limit = 6;
    std::vector<int> idle;
    for (int i = 0; i < limit - 1; i++)
        idle.push_back(cluster.connect_unix());
    ASSERT_EQ(wait_children(aux + limit - 1), aux + limit - 1);

    // One below the limit: admitted (and served, since the idle ones hold no session slot).
    int last = login();
    EXPECT_GE(last, 0) << cluster.log_tail();
    ASSERT_EQ(wait_children(aux + limit), aux + limit);

    int refused = cluster.connect_unix();
    ASSERT_GE(refused, 0);
    rawclient::send_all(refused, rawclient::startup_packet({{"user", "corvex"}, {"database", "template1"}}));
    EXPECT_EQ(rawclient::first_error(rawclient::read_until_ready(refused)), "53300 sorry, too many clients already");
    close(refused);

    for (int fd : idle)
        close(fd);
    if (last >= 0)
        close(last);
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

TEST_F(SupervisorLifecycle, KilledBackendRestartsTheServer)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    size_t aux = settle_children();
    std::vector<pid_t> auxiliaries = cluster.children();
    int victim_fd = login();
    int other_fd = login();
    ASSERT_GE(victim_fd, 0);
    ASSERT_GE(other_fd, 0);
    ASSERT_EQ(wait_children(aux + 2), aux + 2);
    // Either session's backend will do: the other one is ended with the rest.
    pid_t victim = child_not_in(auxiliaries);
    ASSERT_GT(victim, 0);
    ASSERT_EQ(kill(victim, SIGKILL), 0);

    size_t at = cluster.wait_for_log("was terminated by signal 9");
    ASSERT_NE(at, std::string::npos) << cluster.log_tail();
    EXPECT_NE(cluster.wait_for_log("terminating any other active server processes"), std::string::npos);
    EXPECT_NE(cluster.wait_for_log("all server processes terminated; reinitializing"), std::string::npos)
        << cluster.log_tail();
    EXPECT_NE(cluster.wait_for_log("database system is ready to accept connections", 20s, at), std::string::npos)
        << cluster.log_tail();
    // The other session was ended with the rest; new ones are served again.
    EXPECT_EQ(rawclient::simple_query(other_fd, "SELECT 1").find("SELECT 1"), std::string::npos);
    close(victim_fd);
    close(other_fd);
    int fd = login();
    ASSERT_GE(fd, 0) << cluster.log_tail();
    EXPECT_EQ(rawclient::first_error(rawclient::simple_query(fd, "SELECT 1")), "");
    close(fd);
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

TEST_F(SupervisorLifecycle, WithoutRestartAfterCrashTheSupervisorExits1)
{
    cluster.rewrite_conf("restart_after_crash = off\n");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    size_t aux = settle_children();
    std::vector<pid_t> auxiliaries = cluster.children();
    int fd = login();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(wait_children(aux + 1), aux + 1);
    pid_t victim = child_not_in(auxiliaries);
    ASSERT_GT(victim, 0);
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    EXPECT_EQ(cluster.wait_exit(), 1) << cluster.log_tail();
    close(fd);
    EXPECT_EQ(cluster.log().find("reinitializing"), std::string::npos);
}

// A backend that outlives its killed supervisor keeps the old shared memory
// in use: a new start is refused until it is gone. The auxiliaries go by themselves.
TEST_F(SupervisorLifecycle, OrphanedBackendKeepsTheSharedMemoryInUse)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    size_t aux = settle_children();
    int fd = login();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(wait_children(aux + 1), aux + 1);
    cluster.signal(SIGKILL);
    EXPECT_EQ(cluster.wait_exit(), 128 + SIGKILL);

    BootRun second = cluster.run({"-D", cluster.data_dir()});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.output.find("pre-existing shared memory block (key "), std::string::npos) << second.output;
    EXPECT_NE(second.output.find(") is still in use"), std::string::npos) << second.output;

    // Only the backend is left once the auxiliaries noticed; then the client leaves and a start works.
    EXPECT_EQ(wait_children(1), 1u);
    rawclient::send_all(fd, std::string("X\0\0\0\4", 5));
    close(fd);
    EXPECT_EQ(wait_children(0), 0u);
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0);
}

} // namespace

namespace {

// While the start-up process still recovers, connections are refused with
// 57P03; once it ends they are served. A slow restore command keeps it busy.
TEST_F(SupervisorLifecycle, ConnectionsBeforeRecoveryEndsAreRefused)
{
    {
        std::ofstream conf(cluster.data_dir() + "/recovery.conf");
        conf << "restore_command = 'sleep 2; exit 1'\n";
    }
    ASSERT_EQ(chown_like_data_dir(cluster.data_dir() + "/recovery.conf", cluster.data_dir()), 0);
    cluster.start();
    ASSERT_NE(cluster.wait_for_log("starting archive recovery", 10s), std::string::npos) << cluster.log_tail();
    int early = cluster.connect_unix();
    ASSERT_GE(early, 0);
    rawclient::send_all(early, rawclient::startup_packet({{"user", "corvex"}, {"database", "template1"}}));
    EXPECT_EQ(rawclient::first_error(rawclient::read_until_ready(early)), "57P03 the database system is starting up");
    close(early);
    ASSERT_NE(cluster.wait_for_log("database system is ready to accept connections", 30s), std::string::npos)
        << cluster.log_tail();
    int fd = login();
    EXPECT_GE(fd, 0) << cluster.log_tail();
    if (fd >= 0)
        close(fd);
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

} // namespace
