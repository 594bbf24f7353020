// Supervisor start-up, black-box: options, settings checks, the lock file's
// listen line, the listening sockets and the options file.
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Line n (from 1) of text, without its newline; "<missing>" past the end.
std::string line_of(const std::string &text, int n)
{
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < n; i++)
        if (!std::getline(in, line))
            return "<missing>";
    return line;
}

class SupervisorStartup : public ::testing::Test {
  protected:
    ClusterFixture cluster;
};

// Runs that end before the server loop: exit status and a text of the output.
TEST_F(SupervisorStartup, CommandLineAndSettingsChecks)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    const std::string d = cluster.data_dir();
    const Case cases[] = {
        {{"-D", d, "--work_mem"}, 1, "--work_mem requires a value"},
        {{"-D", d, "-c", "work_mem"}, 1, "-c work_mem requires a value"},
        {{"-D", d, "stray"}, 1, "invalid argument: \"stray\""},
        {{"-D", d, "-Q"}, 1, "--help\" for more information"},
        {{"-D", d, "-f", "z"}, 1, "invalid argument for option -f: \"z\""},
        {{"-D", d, "-t", "zz"}, 1, "invalid argument for option -t: \"zz\""},
        {{"-D", d, "-c", "superuser_reserved_connections=10", "-N", "10"},
         1,
         "superuser_reserved_connections must be less than max_connections"},
        {{"-D", d, "-c", "max_wal_senders=10", "-N", "10"}, 1, "max_wal_senders must be less than max_connections"},
        {{"-D", d + "/nonexistent", "-C", "port"}, 2, ""},
    };
    for (const Case &c : cases) {
        BootRun r = cluster.run(c.args);
        std::string shown = c.args.back();
        EXPECT_EQ(r.status, c.status) << shown << ": " << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << shown << ": " << r.output;
    }
}

// -C prints before the data directory is looked at: a directory of group
// access would be refused by the check, but -C answers first.
TEST_F(SupervisorStartup, ShowSettingComesBeforeTheDirectoryCheck)
{
    ASSERT_EQ(chmod(cluster.data_dir().c_str(), 0750), 0);
    BootRun shown = cluster.run({"-D", cluster.data_dir(), "-C", "port"});
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_EQ(shown.output, std::to_string(cluster.port()) + "\n");

    BootRun started = cluster.run({"-D", cluster.data_dir()});
    EXPECT_EQ(started.status, 1);
    EXPECT_NE(started.output.find("has group or world access"), std::string::npos) << started.output;
    ASSERT_EQ(chmod(cluster.data_dir().c_str(), 0700), 0);
}

// One less reserved connection than max_connections starts: the other side of the limit.
TEST_F(SupervisorStartup, ReservedConnectionsOneBelowTheLimitStart)
{
    ASSERT_TRUE(cluster.start_and_wait({"-c", "superuser_reserved_connections=9", "-N", "10"})) << cluster.log_tail();
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

// The listen line of the lock file, and which address lists are fatal.
TEST_F(SupervisorStartup, ListenAddresses)
{
    struct Case {
        std::string addresses;
        bool starts;
        std::string listen_line; // when it starts
        std::string log_text;
    };
    const Case cases[] = {
        {"", true, "", ""},
        {"*", true, "*", ""},
        {"127.0.0.1", true, "127.0.0.1", ""},
        {"192.0.2.1, 127.0.0.1", true, "127.0.0.1", "could not create listen socket for \"192.0.2.1\""},
        {"192.0.2.1", false, "", "could not create any TCP/IP sockets"},
        {"192.0.2.1,no-such-host.invalid", false, "", "could not create any TCP/IP sockets"},
    };
    for (const Case &c : cases) {
        bool started = cluster.start_and_wait({"-c", "listen_addresses=" + c.addresses});
        EXPECT_EQ(started, c.starts) << "'" << c.addresses << "': " << cluster.log_tail();
        if (started) {
            std::string lock = read_file(cluster.data_dir() + "/qxmaster.pid");
            EXPECT_EQ(line_of(lock, 6), c.listen_line) << "'" << c.addresses << "': " << lock;
            int fd = cluster.connect_unix();
            EXPECT_GE(fd, 0) << "'" << c.addresses << "'";
            if (fd >= 0)
                close(fd);
            cluster.signal(SIGINT);
            EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
        } else {
            EXPECT_EQ(cluster.wait_exit(), 1) << cluster.log_tail();
        }
        if (!c.log_text.empty()) {
            EXPECT_NE(cluster.log().find(c.log_text), std::string::npos) << "'" << c.addresses << "'";
        }
    }
}

TEST_F(SupervisorStartup, OptionsFileRecordsTheArguments)
{
    ASSERT_TRUE(cluster.start_and_wait({"-p", std::to_string(cluster.port()), "-c", "application_name=a\"b"}))
        << cluster.log_tail();
    std::string opts = read_file(cluster.data_dir() + "/qxmaster.opts");
    std::string expected = std::string(QX_BUILD_BINDIR) + "/corvex \"-D\" \"" + cluster.data_dir() + "\" \"-p\" \"" +
                           std::to_string(cluster.port()) + "\" \"-c\" \"application_name=a\"b\"\n";
    EXPECT_EQ(opts, expected);
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0);
}

} // namespace
