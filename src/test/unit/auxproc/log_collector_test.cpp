// The log collector: chunks of several writers through a real pipe, joined
// per writer and appended to the plain or CSV file; output that is not a
// chunk copied as it is; log file names by date.
#include "corvex.h"

#include "miscadmin.h"
#include "qxmaster/syslogger.h"
#include "utils/elog_internal.h"
#include "utils/guc.h"
#include "utils/log_params.h"
#include "support/dir_entries.h"
#include "support/scratch_dir.h"
#include "support/time_zones.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}


// A message of len bytes that no other writer's message contains.
std::string message_of(char tag, size_t len)
{
    std::string m;
    for (size_t i = 0; m.size() < len; i++)
        m += (i % 64 == 0) ? tag : (char) ('a' + i % 26);
    if (len > 1)
        m.back() = '\n';
    return m;
}

// One raw chunk, as a writer would put it into the pipe.
std::string chunk(int32 pid, char flag, const std::string &payload)
{
    std::string c(PIPE_HEADER_SIZE, '\0');
    uint16 len = (uint16) payload.size();
    memcpy(&c[2], &len, sizeof(len));
    memcpy(&c[4], &pid, sizeof(pid));
    c[8] = flag;
    return c + payload;
}

/*
 * Plays the supervisor in a child: starts the collector into dir (its
 * standard error then goes into the pipe), runs each writer in a process of
 * its own, closes its own ends and waits for the collector to see the end
 * of the pipe. Returns the collector's exit status as the child's.
 */
int run_collector(const std::string &dir, const std::string &filename,
                  const std::vector<std::function<void()>> &writers)
{
    fflush(nullptr);
    pid_t sup = fork();
    if (sup == 0) {
        Logging_collector = true;
        Log_directory = strdup(dir.c_str());
        Log_filename = strdup(filename.c_str());
        Log_RotationAge = 0;
        Log_RotationSize = 0;
        redirection_done = false;
        syslogPipe[0] = syslogPipe[1] = -1;
        int collector = SysLogger_Start();
        if (collector <= 0)
            _exit(90);
        std::vector<pid_t> pids;
        for (const auto &w : writers) {
            pid_t p = fork();
            if (p == 0) {
                MyProcPid = getpid();
                w();
                _exit(0);
            }
            pids.push_back(p);
        }
        for (pid_t p : pids)
            waitpid(p, nullptr, 0);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        int status = 0;
        waitpid(collector, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 91);
    }
    int status = 0;
    waitpid(sup, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes bytes into standard error (the pipe) in one write, as one writer would.
void put(const std::string &bytes)
{
    ssize_t rc = write(STDERR_FILENO, bytes.data(), bytes.size());
    (void) rc;
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

class LogCollector : public ::testing::Test {
  protected:
    void SetUp() override { EnsureTimeZones(); }
    ScratchDir scratch_;
};

TEST_F(LogCollector, LongMessagesOfConcurrentWritersArriveWhole)
{
    // A chunk is one atomic pipe write: the payload limit is what that allows.
    ASSERT_EQ(PIPE_CHUNK_SIZE, PIPE_BUF);
    ASSERT_EQ(PIPE_MAX_PAYLOAD, PIPE_BUF - PIPE_HEADER_SIZE);

    std::string dir = scratch_ / "log";
    std::vector<std::function<void()>> writers;
    std::vector<std::string> plain, csv;
    // Sizes on both sides of the chunk limit and a 12000-byte message of three chunks.
    const std::vector<size_t> sizes = {1, (size_t) PIPE_MAX_PAYLOAD, (size_t) PIPE_MAX_PAYLOAD + 1, 12000};
    for (int w = 0; w < 6; w++) {
        bool as_csv = w % 3 == 2;
        std::vector<std::string> mine;
        for (size_t k = 0; k < sizes.size(); k++) {
            mine.push_back(message_of((char) ('A' + w * 4 + (int) k), sizes[k]));
            (as_csv ? csv : plain).push_back(mine.back());
        }
        writers.push_back([mine, as_csv] {
            for (int round = 0; round < 20; round++)
                for (const auto &m : mine)
                    write_pipe_chunks(m.data(), (int) m.size(), as_csv ? LOG_DESTINATION_CSVLOG : LOG_DESTINATION_STDERR);
        });
    }
    ASSERT_EQ(run_collector(dir, "corvex-%Y.log", writers), 0);

    std::vector<std::string> files = files_in(dir);
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    std::string year = std::to_string(1900 + [] {
        EpochSeconds now = time(nullptr);
        return qx_localtime(&now, log_timezone)->tm_year;
    }());
    EXPECT_EQ(files[0], "corvex-" + year + ".csv");
    EXPECT_EQ(files[1], "corvex-" + year + ".log");
    std::string plain_text = read_file(dir + "/corvex-" + year + ".log");
    std::string csv_text = read_file(dir + "/corvex-" + year + ".csv");
    for (const auto &m : plain) {
        EXPECT_EQ(occurrences(plain_text, m), 20u) << m.size() << " bytes";
        EXPECT_EQ(occurrences(csv_text, m.substr(0, 64)), 0u);
    }
    for (const auto &m : csv)
        EXPECT_EQ(occurrences(csv_text, m), 20u) << m.size() << " bytes";
    size_t expected_plain = 0, expected_csv = 0;
    for (const auto &m : plain)
        expected_plain += 20 * m.size();
    for (const auto &m : csv)
        expected_csv += 20 * m.size();
    EXPECT_EQ(plain_text.size(), expected_plain);
    EXPECT_EQ(csv_text.size(), expected_csv);
}

TEST_F(LogCollector, ForeignOutputAndUnfinishedMessagesGoToThePlainFile)
{
    std::string dir = scratch_ / "log";
    const std::string noise = "a library printed this\n";
    std::vector<std::function<void()>> writers = {
        // Not a chunk: copied as it is, up to the zero byte that starts the next chunk.
        [&] {
            std::string bytes = noise + chunk(MyProcPid, 't', "after the noise\n");
            put(bytes);
        },
        // A first chunk whose last never comes: written at the end of the pipe.
        [&] {
            std::string bytes = chunk(MyProcPid, 'f', "never finished");
            put(bytes);
        },
        // A header with a zero pid, a length over the limit, an unknown flag: none is a chunk.
        [&] {
            std::string bytes = chunk(0, 't', "zero pid\n");
            put(bytes);
        },
    };
    ASSERT_EQ(run_collector(dir, "plain.log", writers), 0);
    std::string text = read_file(dir + "/plain.log");
    EXPECT_NE(text.find(noise), std::string::npos) << text;
    EXPECT_NE(text.find("after the noise\n"), std::string::npos);
    EXPECT_NE(text.find("never finished"), std::string::npos);
    // The zero-pid header is copied as raw bytes, never taken as a message of its own.
    EXPECT_NE(text.find("zero pid\n"), std::string::npos);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"plain.log"});
}

// Waits (up to 10 s) until the file holds text.
bool wait_for_text(const std::string &path, const std::string &text)
{
    for (int i = 0; i < 1000; i++) {
        if (read_file(path).find(text) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

void write_config(const std::string &path, const std::string &dir, const std::string &filename)
{
    std::ofstream out(path, std::ios::trunc);
    out << "logging_collector = on\nlog_directory = '" << dir << "'\nlog_filename = '" << filename
        << "'\nlog_rotation_age = 0\nlog_rotation_size = 0\n";
}

TEST_F(LogCollector, AReloadRotatesToTheNewNameAndReenablesAFailedRotation)
{
    // Each step: the directory and pattern the reload brings, and the file the next message must reach.
    struct Step {
        std::string dir;
        const char *filename;
        std::string reaches;
    };
    std::string dir = scratch_ / "log";
    std::string blocked = scratch_ / "not_a_directory";
    std::ofstream(blocked) << "a file\n";
    const std::vector<Step> steps = {
        {dir, "second.log", dir + "/second.log"},
        // A directory that cannot be made: the rotation fails, is disabled, the old file stays.
        {blocked + "/sub", "third.log", dir + "/second.log"},
        // The next reload re-enables rotation and rotates at once.
        {dir, "fourth.log", dir + "/fourth.log"},
    };
    std::string config = scratch_ / "corvex.conf";
    write_config(config, dir, "first.log");

    fflush(nullptr);
    pid_t sup = fork();
    if (sup == 0) {
        InitializeGUCOptions();
        IsQxmasterEnvironment = true; // log levels as a server ranks them
        ConfigFileName = strdup(config.c_str());
        ProcessConfigFile(QXC_QXMASTER);
        int collector = SysLogger_Start();
        if (collector <= 0)
            _exit(90);
        auto say = [](const std::string &text) {
            write_pipe_chunks(text.data(), (int) text.size(), LOG_DESTINATION_STDERR);
        };
        auto say_csv = [](const std::string &text) {
            write_pipe_chunks(text.data(), (int) text.size(), LOG_DESTINATION_CSVLOG);
        };
        // The CSV file, once open, rotates with the plain one.
        auto csv_of = [](std::string name) { return name.substr(0, name.size() - 4) + ".csv"; };
        say("message 0\n");
        say_csv("csv 0\n");
        if (!wait_for_text(dir + "/first.log", "message 0\n") || !wait_for_text(dir + "/first.csv", "csv 0\n"))
            _exit(91);
        for (size_t i = 0; i < steps.size(); i++) {
            write_config(config, steps[i].dir, steps[i].filename);
            kill(collector, SIGHUP);
            // The reload is done once the collector has written what it logs about it, or rotated.
            usleep(300000);
            std::string text = "message " + std::to_string(i + 1) + "\n";
            say(text);
            say_csv("csv " + text);
            if (!wait_for_text(steps[i].reaches, text) || !wait_for_text(csv_of(steps[i].reaches), "csv " + text))
                _exit(92 + (int) i);
        }
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        int status = 0;
        waitpid(collector, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
    }
    int status = 0;
    waitpid(sup, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // 91 + n: message n did not reach its file.
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir + "/first.log") << read_file(dir + "/second.log");
    EXPECT_NE(read_file(dir + "/second.log").find("disabling automatic rotation (use SIGHUP to re-enable)"),
              std::string::npos)
        << read_file(dir + "/second.log");
    std::string first = read_file(dir + "/first.log");
    EXPECT_EQ(first.rfind("message 0\n", 0), 0u) << first;
    EXPECT_EQ(first.find("message 1"), std::string::npos) << first;
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"first.csv", "first.log", "fourth.csv", "fourth.log",
                                                        "second.csv", "second.log"}));
}

// Seconds of 2012-06-01 12:34:56 UTC (the tests' log time zone is GMT).
constexpr int64 JUNE_2012 = 1338554096;

TEST_F(LogCollector, FileNamesFollowThePatternAndTheTime)
{
    struct Case {
        const char *pattern;
        const char *suffix;
        const char *expected;
    };
    const Case cases[] = {
        {"corvex-%Y.log", ".csv", "corvex-2012.csv"},
        {"corvex-%Y.log", nullptr, "corvex-2012.log"},
        {"corvex-%Y-%m-%d_%H%M%S.log", nullptr, "corvex-2012-06-01_123456.log"},
        {"corvex-%Y-%m-%d_%H%M%S.log", ".csv", "corvex-2012-06-01_123456.csv"},
        // Without a ".log" ending the suffix is appended.
        {"corvex-%Y.txt", ".csv", "corvex-2012.txt.csv"},
        {"corvex-%a", ".csv", "corvex-Fri.csv"},
        // ".log" only counts at the very end.
        {"corvex.log.%Y", ".csv", "corvex.log.2012.csv"},
    };
    char *saved_dir = Log_directory, *saved_name = Log_filename;
    Log_directory = (char *) "qx_log";
    for (const Case &c : cases) {
        Log_filename = (char *) c.pattern;
        char *name = logfile_getname(JUNE_2012, c.suffix);
        EXPECT_EQ(std::string(name), std::string("qx_log/") + c.expected) << c.pattern;
        pfree(name);
    }
    Log_directory = saved_dir;
    Log_filename = saved_name;
}

} // namespace
