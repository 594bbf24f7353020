// The connection's address functions of a real server: null over the
// Unix-domain socket, the client's and the server's address and port over TCP.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

class ConnectionAddress : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        {
            // The inner block closes the stream, so the rules are on disk before the server
            // starts.
            std::ofstream hba(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc);
            hba << "local all all trust\nhost all all 127.0.0.1/32 trust\n";
        }
        // The port is the one in the cluster's connection text.
        std::string info = cluster_->conninfo();
        // Skips the five characters of "port=" and takes the text up to the next space: "port=5433
        // dbname=x" gives "5433".
        size_t at = info.find("port=") + 5;
        port_ = info.substr(at, info.find(' ', at) - at);
        // Started through ctl() because Cluster::start() would switch TCP off.
        Outcome started = cluster_->ctl({"start", "-w", "-l", cluster_->root() + "/server.log", "-o",
                                         "-p " + port_ + " -k " + cluster_->root() + " -c listen_addresses=127.0.0.1"});
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
    }
    static void TearDownTestSuite()
    {
        // The stop comes before the delete, since ctl() needs the cluster object and its data
        // directory.
        cluster_->ctl({"stop", "-m", "immediate", "-w"});
        cluster_->forget_started();
        delete cluster_;
        cluster_ = nullptr;
    }
    static inline Cluster *cluster_ = nullptr;
    // Kept as text, to be joined into connection strings and compared with what run() returns.
    static inline std::string port_;
};

TEST_F(ConnectionAddress, NullOverTheUnixSocket)
{
    Session s(cluster_->conninfo());
    EXPECT_EQ(s.run("SELECT inet_client_addr() IS NULL AND inet_client_port() IS NULL AND "
                    "inet_server_addr() IS NULL AND inet_server_port() IS NULL"),
              "t");
}

TEST_F(ConnectionAddress, BothEndsOverTcp)
{
    // conninfo() names the socket directory as host, so the TCP connection text is built here.
    Session s("host=127.0.0.1 port=" + port_ + " dbname=" + server_user_name());
    EXPECT_EQ(s.run("SELECT inet_client_addr()"), "127.0.0.1");
    EXPECT_EQ(s.run("SELECT inet_server_addr()"), "127.0.0.1");
    EXPECT_EQ(s.run("SELECT inet_server_port()"), port_);
    // The client's port is picked by the system, so only its range is checked; it must differ from
    // the server's because both ends share one address.
    EXPECT_EQ(s.run("SELECT inet_client_port() BETWEEN 1 AND 65535 AND inet_client_port() <> inet_server_port()"), "t");
    EXPECT_EQ(s.run("SELECT masklen(inet_client_addr())"), "32");
}

} // namespace
