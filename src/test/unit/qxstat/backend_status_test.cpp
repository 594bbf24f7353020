// The backend status array under the running supervisor, black-box: a
// backend killed while it runs a query has that query (with its password
// literal masked) in the supervisor's log, and another session sees a
// backend's lock wait and its TCP client address and port.
#include "corvex.h"

#include "support/cluster_fixture.h"
#include "support/raw_protocol.h"
#include "support/server_session.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

// A connection whose queries are sent without waiting for their answers.
class BackgroundClient {
  public:
    explicit BackgroundClient(int fd) : fd_(rawclient::login(fd)) {}
    ~BackgroundClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Sends the query and returns what arrived within a short wait.
    std::string start(const std::string &sql) { return rawclient::simple_query(fd_, sql, 200ms); }

  private:
    int fd_;
};

class BackendStatus : public ::testing::Test {
  protected:
    ClusterFixture cluster;

    static std::string value(Session &s, const std::string &sql)
    {
        for (const std::string &line : s.run(sql))
            if (line.rfind("D ", 0) == 0)
                return line.substr(2);
        return "";
    }
    // Polls, each time in a fresh snapshot, until the query gives want; the last answer.
    static std::string wait_value(Session &s, const std::string &sql, const std::string &want,
                                  std::chrono::milliseconds timeout = 10s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string got;
        do {
            got = value(s, sql);
            if (got == want)
                break;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return got;
    }
};

TEST_F(BackendStatus, AKilledBackendsQueryIsInTheSupervisorsLogWithItsPasswordMasked)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    Session observer(cluster);
    ASSERT_TRUE(observer.ok()) << cluster.log_tail();
    ASSERT_EQ(observer.error_of("CREATE DOMAIN password AS text"), "");

    BackgroundClient victim(cluster.connect_unix());
    ASSERT_TRUE(victim.ok());
    const std::string sql = "SELECT qx_sleep(60), password 'hunter2' AS secret";
    victim.start(sql);
    const std::string masked = "SELECT qx_sleep(60), password '********' AS secret";
    const std::string find = "SELECT pid FROM qx_stat_get_activity(NULL) WHERE state = 'active' AND query = "
                             "'SELECT qx_sleep(60), password ''********'' AS secret'";
    std::string pid = value(observer, find);
    for (int i = 0; i < 500 && pid.empty(); i++) {
        std::this_thread::sleep_for(20ms);
        pid = value(observer, find);
    }
    ASSERT_FALSE(pid.empty()) << cluster.log_tail();

    ASSERT_EQ(kill(std::stoi(pid), SIGKILL), 0);
    size_t at = cluster.wait_for_log("server process (PID " + pid + ") was terminated by signal 9");
    ASSERT_NE(at, std::string::npos) << cluster.log_tail();
    ASSERT_NE(cluster.wait_for_log("Failed process was running: " + masked, 5s), std::string::npos)
        << cluster.log_tail();
    EXPECT_EQ(cluster.log().find("hunter2"), std::string::npos) << cluster.log_tail();
    ASSERT_NE(cluster.wait_for_log("database system is ready to accept connections", 20s, at), std::string::npos)
        << cluster.log_tail();

    // A backend that ends by itself leaves nothing for the log to quote.
    {
        Session quitter(cluster);
        ASSERT_TRUE(quitter.ok()) << cluster.log_tail();
        EXPECT_EQ(value(quitter, "SELECT 'still here'"), "still here");
    }
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
    std::string log = cluster.log();
    EXPECT_EQ(log.find("Failed process was running: SELECT 'still here'"), std::string::npos);
}

TEST_F(BackendStatus, ALockWaitAndATcpClientAreSeenByAnotherSession)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    Session holder(cluster);
    ASSERT_TRUE(holder.ok()) << cluster.log_tail();
    ASSERT_EQ(holder.error_of("CREATE TABLE locked (a int)"), "");
    ASSERT_EQ(holder.error_of("BEGIN"), "");
    ASSERT_EQ(holder.error_of("LOCK TABLE locked IN ACCESS EXCLUSIVE MODE"), "");

    BackgroundClient waiter(cluster.connect_tcp());
    ASSERT_TRUE(waiter.ok()) << cluster.log_tail();
    sockaddr_in local{};
    socklen_t len = sizeof(local);
    ASSERT_EQ(getsockname(waiter.fd(), reinterpret_cast<sockaddr *>(&local), &len), 0);
    const std::string port = std::to_string(ntohs(local.sin_port));
    waiter.start("SELECT count(*) FROM locked");

    Session observer(cluster);
    ASSERT_TRUE(observer.ok()) << cluster.log_tail();
    const std::string row = "SELECT waiting::text || ' ' || state || ' ' || client_addr::text || ' [' || client_hostname || '] ' || "
                            "client_port::text FROM qx_stat_get_activity(NULL) WHERE query = 'SELECT count(*) FROM locked'";
    EXPECT_EQ(wait_value(observer, row, "true active 127.0.0.1/32 [] " + port), "true active 127.0.0.1/32 [] " + port)
        << cluster.log_tail();
    EXPECT_EQ(value(observer, "SELECT qx_stat_get_backend_client_addr(i)::text || ' ' || "
                              "qx_stat_get_backend_client_port(i)::text FROM qx_stat_get_backend_idset() i "
                              "WHERE qx_stat_get_backend_activity(i) = 'SELECT count(*) FROM locked'"),
              "127.0.0.1/32 " + port);
    // The holder's own entry: idle inside its transaction, which has a start time.
    EXPECT_EQ(value(observer, "SELECT state || ' ' || (act_start IS NOT NULL)::text FROM qx_stat_get_activity(NULL) "
                              "WHERE query = 'LOCK TABLE locked IN ACCESS EXCLUSIVE MODE'"),
              "idle in transaction true");

    ASSERT_EQ(holder.error_of("COMMIT"), "");
    // Granted: the flag falls and the waiter goes idle with its last query kept.
    const std::string after = "SELECT waiting::text || ' ' || state || ' ' || (act_start IS NULL)::text FROM qx_stat_get_activity(NULL) "
                              "WHERE query = 'SELECT count(*) FROM locked'";
    EXPECT_EQ(wait_value(observer, after, "false idle true"), "false idle true") << cluster.log_tail();
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
}

} // namespace
