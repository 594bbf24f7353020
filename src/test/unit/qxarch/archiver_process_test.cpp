// The archiver under the running supervisor, black-box: it copies ready
// files in name order and marks them done, retries a failing command three
// times a second apart while later files wait, warns about an unset command,
// ends on a command killed by a signal and is started again, and is not
// started at all unless archiving is on.
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Hand-made WAL files of a timeline the server does not use: they sort after its own files.
const std::string F1 = "000000090000000000000001";
const std::string F2 = "000000090000000000000002";
const std::string F3 = "000000090000000000000003";

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines_of(const std::string &path)
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

class ArchiverProcess : public ::testing::Test {
  protected:
    ClusterFixture cluster;

    std::string data(const std::string &rel) const { return cluster.data_dir() + "/" + rel; }
    std::string status(const std::string &name, const char *suffix) const
    {
        return data("qx_xlog/archive_status/" + name + suffix);
    }
    // Files and directories the server's account must own.
    void give_to_server(const std::string &path) const
    {
        if (geteuid() != 0)
            return;
        const struct passwd *pw = getpwnam("corvex");
        ASSERT_NE(pw, nullptr);
        ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
    }
    void make_dir(const std::string &rel) const
    {
        fs::create_directories(data(rel));
        give_to_server(data(rel));
    }
    // A WAL file with recognisable content and its ".ready" status, made newest name first by callers.
    void make_ready(const std::string &name) const
    {
        std::ofstream(data("qx_xlog/" + name)) << "contents of " << name << "\n";
        give_to_server(data("qx_xlog/" + name));
        std::ofstream(status(name, ".ready")).flush();
        give_to_server(status(name, ".ready"));
    }
    void archiving_with(const std::string &command) const
    {
        cluster.add_conf("wal_level = archive");
        cluster.add_conf("archive_mode = on");
        if (!command.empty())
            cluster.add_conf("archive_command = '" + command + "'");
    }
    static bool wait_until(const std::function<bool()> &cond, std::chrono::milliseconds timeout = 15s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!cond()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // Pids of the children whose title says they are the archiver.
    std::vector<pid_t> archivers() const
    {
        std::vector<pid_t> found;
        for (pid_t pid : cluster.children())
            if (read_file("/proc/" + std::to_string(pid) + "/cmdline").find("archiver process") != std::string::npos)
                found.push_back(pid);
        return found;
    }
};

TEST_F(ArchiverProcess, CopiesReadyFilesInNameOrderAndMarksThemDone)
{
    make_dir("archive");
    for (const std::string &name : {F3, F1, F2})
        make_ready(name);
    archiving_with("cp %p archive/%f && echo %f >> order.log");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();

    ASSERT_TRUE(wait_until([&] { return fs::exists(status(F3, ".done")); })) << cluster.log_tail();
    for (const std::string &name : {F1, F2, F3}) {
        EXPECT_TRUE(fs::exists(status(name, ".done"))) << name;
        EXPECT_FALSE(fs::exists(status(name, ".ready"))) << name;
        EXPECT_EQ(read_file(data("archive/" + name)), "contents of " + name + "\n");
    }
    // Whatever else the server had ready went first, all in byte order.
    std::vector<std::string> order = lines_of(data("order.log"));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    ASSERT_GE(order.size(), 3U);
    EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()), (std::vector<std::string>{F1, F2, F3}));

    // A file made ready without a wake-up of its own is archived before a clean shutdown ends.
    EXPECT_EQ(archivers().size(), 1U);
    const std::string F4 = "000000090000000000000004";
    make_ready(F4);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(fs::exists(status(F4, ".ready")));
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
    EXPECT_TRUE(fs::exists(status(F4, ".done")));
    EXPECT_EQ(read_file(data("archive/" + F4)), "contents of " + F4 + "\n");
    EXPECT_EQ(cluster.log().find("archiver process (PID"), std::string::npos) << cluster.log_tail();
}

TEST_F(ArchiverProcess, AfterSIGTERMNothingIsArchivedAndTheShutdownStillEndsIt)
{
    make_dir("archive");
    archiving_with("cp %p archive/%f");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    std::vector<pid_t> running;
    ASSERT_TRUE(wait_until([&] { return (running = archivers()).size() == 1; })) << cluster.log_tail();
    ASSERT_EQ(kill(running[0], SIGTERM), 0);
    std::this_thread::sleep_for(200ms);
    make_ready(F1);
    ASSERT_EQ(kill(running[0], SIGUSR1), 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(fs::exists(status(F1, ".ready")));
    EXPECT_EQ(archivers(), running);

    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
    EXPECT_TRUE(fs::exists(status(F1, ".ready")));
    EXPECT_EQ(cluster.log().find("archiver process (PID"), std::string::npos) << cluster.log_tail();
}

TEST_F(ArchiverProcess, AFailingCommandIsTriedThreeTimesASecondApartWhileLaterFilesWait)
{
    make_dir("archive");
    make_ready(F2);
    make_ready(F1);
    archiving_with("echo %f $(date +%s%N) >> tries.log; test %f != " + F1 + " && cp %p archive/%f");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();

    const std::string warning = "WARNING:  transaction log file \"" + F1 + "\" could not be archived: too many failures";
    ASSERT_NE(cluster.wait_for_log(warning), std::string::npos) << cluster.log_tail();
    std::this_thread::sleep_for(500ms);

    std::vector<double> tries;
    for (const std::string &line : lines_of(data("tries.log"))) {
        EXPECT_NE(line.rfind(F2, 0), 0U) << "a later file was tried: " << line;
        if (line.rfind(F1 + " ", 0) == 0)
            tries.push_back(std::stod(line.substr(F1.size() + 1)) / 1e9);
    }
    ASSERT_EQ(tries.size(), 3U) << read_file(data("tries.log"));
    for (size_t i = 1; i < tries.size(); i++) {
        EXPECT_GE(tries[i] - tries[i - 1], 0.95);
        EXPECT_LT(tries[i] - tries[i - 1], 1.6);
    }
    std::string log = cluster.log();
    EXPECT_EQ(count_of(log, "LOG:  archive command failed with exit code 1"), 3U) << cluster.log_tail();
    EXPECT_NE(log.find("DETAIL:  The failed archive command was: echo " + F1 + " $(date +%s%N) >> tries.log; test " +
                       F1 + " != " + F1 + " && cp qx_xlog/" + F1 + " archive/" + F1),
              std::string::npos)
        << cluster.log_tail();
    EXPECT_TRUE(fs::exists(status(F1, ".ready")));
    EXPECT_TRUE(fs::exists(status(F2, ".ready")));
    EXPECT_FALSE(fs::exists(data("archive/" + F2)));
    // It waits for the next wake-up rather than trying again at once.
    EXPECT_EQ(archivers().size(), 1U);
}

TEST_F(ArchiverProcess, AnUnsetCommandIsWarnedAboutAndFilesStayReady)
{
    make_ready(F1);
    archiving_with("");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    ASSERT_NE(cluster.wait_for_log("WARNING:  archive_mode enabled, yet archive_command is not set"), std::string::npos)
        << cluster.log_tail();
    EXPECT_TRUE(fs::exists(status(F1, ".ready")));
    EXPECT_FALSE(fs::exists(status(F1, ".done")));
    EXPECT_EQ(archivers().size(), 1U);
}

TEST_F(ArchiverProcess, ACommandKilledByASignalEndsTheArchiverAndAnotherIsStartedLater)
{
    make_ready(F1);
    archiving_with("date +%s%N >> starts.log; kill -9 $$");
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();

    const std::string fatal = "FATAL:  archive command was terminated by signal 9";
    size_t at = cluster.wait_for_log(fatal);
    ASSERT_NE(at, std::string::npos) << cluster.log_tail();
    EXPECT_NE(cluster.log().find("DETAIL:  The failed archive command was: date +%s%N >> starts.log; kill -9 $$"),
              std::string::npos);
    ASSERT_NE(cluster.wait_for_log("archiver process (PID", 10s, at), std::string::npos) << cluster.log_tail();
    EXPECT_NE(cluster.log().find("exited with exit code 1", at), std::string::npos) << cluster.log_tail();

    // The supervisor's loop starts the next one; a connection makes the loop go round.
    bool again = wait_until(
        [&] {
            int fd = cluster.connect_unix();
            if (fd >= 0)
                close(fd);
            return count_of(cluster.log(), fatal) >= 2;
        },
        30s);
    ASSERT_TRUE(again) << cluster.log_tail();
    std::vector<std::string> starts = lines_of(data("starts.log"));
    ASSERT_GE(starts.size(), 2U);
    // No sooner than the restart interval (counted in whole seconds, so up to one may be lost).
    EXPECT_GE((std::stod(starts[1]) - std::stod(starts[0])) / 1e9, 8.5);
    EXPECT_TRUE(fs::exists(status(F1, ".ready")));
}

TEST_F(ArchiverProcess, NoArchiverRunsUnlessArchivingIsOn)
{
    for (const char *level : {"minimal", "archive"}) {
        SCOPED_TRACE(level);
        cluster.rewrite_conf(std::string("wal_level = ") + level + "\n");
        ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(archivers().empty());
        cluster.signal(SIGINT);
        ASSERT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
    }
    // Archiving with the minimal level is refused outright.
    cluster.rewrite_conf("wal_level = minimal\narchive_mode = on\n");
    cluster.start();
    EXPECT_NE(cluster.wait_exit(), 0);
    EXPECT_NE(cluster.log().find("WAL archival (archive_mode=on) requires wal_level \"archive\" or \"hot_standby\""),
              std::string::npos)
        << cluster.log_tail();
}

} // namespace
