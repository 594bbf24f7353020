// A server that qx_ctl started for a test goes with the test, also when the
// test is killed and runs no destructor.
#include "endtoend/cluster_programs.h"

#include "support/die_with_test.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;

// Whether a TCP port of the loopback address can be bound (no server listens there).
bool port_free(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool free = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
    close(fd);
    return free;
}

// The server and every process of its group (its children) go within seconds; none is left to SIGKILL here.
void expect_gone(pid_t server)
{
    EXPECT_TRUE(process_ends_within(server, 15s)) << "server " << server << " outlived its test";
    EXPECT_TRUE(group_ends_within(server, 5s)) << "processes of server " << server << " outlived their test";
    if (!process_ends_within(server, 0ms))
        kill(server, SIGKILL);
    if (!group_ends_within(server, 0ms))
        kill(-server, SIGKILL);
}

// Killed alone (as for memory) or with every process descended from it (as
// a runner's time-out kills a test), the test takes its server with it.
TEST(KilledTestCluster, ServerEndsWithTheTest)
{
    for (TestKill how : {TestKill::Process, TestKill::Tree}) {
        SCOPED_TRACE(how == TestKill::Tree ? "process tree killed" : "test process killed");
        StartedServer server = started_by_killed_test(
            [] {
                auto *cluster = new endtoend::Cluster(); // never deleted: the test is killed
                if (cluster->mkcluster().status != 0 || cluster->start("-c listen_addresses=127.0.0.1").status != 0)
                    return StartedServer{};
                // the port is the server's while it runs
                return StartedServer{cluster->supervisor_pid(), port_free(cluster->port()) ? 0 : cluster->port()};
            },
            how);
        ASSERT_GT(server.pid, 0) << "the stand-in test did not start its server";
        ASSERT_GT(server.port, 0) << "the stand-in test's server holds no port";
        expect_gone(server.pid);
        EXPECT_TRUE(port_free(server.port)) << "port " << server.port << " still held";
    }
}

// A server that the control program did not stop (hung, or the program
// failed) is killed with its children.
TEST(KilledTestCluster, ServerThatWillNotStopIsKilled)
{
    endtoend::Cluster cluster;
    ASSERT_EQ(cluster.mkcluster().status, 0);
    ASSERT_EQ(cluster.start().status, 0) << cluster.log();
    pid_t server = cluster.supervisor_pid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(getpgid(server), server) << "the server leads its own process group";
    bool stop_tried = false;
    end_cluster(cluster.root() + "/data", [&] { stop_tried = true; });
    EXPECT_TRUE(stop_tried);
    expect_gone(server);
    cluster.forget_started();
}

// A data directory whose server has gone, or that never had one, is left alone.
TEST(KilledTestCluster, NoServerNothingToEnd)
{
    endtoend::Cluster cluster;
    ASSERT_EQ(cluster.mkcluster().status, 0);
    bool stop_tried = false;
    end_cluster(cluster.root() + "/data", [&] { stop_tried = true; });
    EXPECT_FALSE(stop_tried);
}

} // namespace
