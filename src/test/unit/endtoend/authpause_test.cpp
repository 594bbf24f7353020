// The authpause module, preloaded: a failed login is reported only after
// authpause.milliseconds, a successful one is not delayed, and a change of
// the setting reaches logins after a configuration reload. Times are lower
// bounds (a sleep cannot end early) or wide upper bounds, so load on the
// machine cannot make the test fail.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace endtoend;
using Clock = std::chrono::steady_clock;

class AuthPause : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        {
            std::ofstream hba(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc);
            hba << "local all corvex trust\nlocal all all password\n";
        }
        {
            std::ofstream conf(cluster_->root() + "/data/corvex.conf", std::ios::app);
            conf << "shared_preload_libraries = 'authpause'\n";
        }
        Outcome started = cluster_->start();
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }

    // Appends the setting to the configuration file, reloads, and waits until new sessions see it.
    static void set_delay(const std::string &value, const std::string &shown)
    {
        {
            std::ofstream conf(cluster_->root() + "/data/corvex.conf", std::ios::app);
            conf << "authpause.milliseconds = " << value << "\n";
        }
        Session admin(cluster_->conninfo());
        ASSERT_EQ(admin.run("SELECT qx_reload_conf()"), "t");
        for (int i = 0; i < 300; i++) {
            Session probe(cluster_->conninfo());
            if (probe.run("SHOW authpause.milliseconds") == shown)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        FAIL() << "the reloaded setting " << shown << " was never seen";
    }

    // Milliseconds one login attempt takes until it is reported; whether it succeeded.
    static long login_ms(const char *password, bool *ok)
    {
        std::string conninfo = cluster_->conninfo() + " user=regress_pause password=" + password;
        Clock::time_point start = Clock::now();
        ZQconn *conn = ZQconnectdb(conninfo.c_str());
        Clock::time_point end = Clock::now();
        *ok = ZQstatus(conn) == CONNECTION_OK;
        ZQfinish(conn);
        return (long) std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    }

    static long fastest(const char *password, bool expect_ok, int tries)
    {
        long best = -1;
        for (int i = 0; i < tries; i++) {
            bool ok = false;
            long ms = login_ms(password, &ok);
            EXPECT_EQ(ok, expect_ok) << "password " << password;
            best = best < 0 ? ms : std::min(best, ms);
        }
        return best;
    }

    static inline Cluster *cluster_ = nullptr;
};

TEST_F(AuthPause, FailedLoginWaitsSuccessfulOneDoesNot)
{
    {
        Session admin(cluster_->conninfo());
        ASSERT_EQ(admin.run("CREATE USER regress_pause PASSWORD 'right-pass-1'"), "CREATE ROLE");
        EXPECT_EQ(admin.run("SHOW authpause.milliseconds"), "0");
    }

    // With the default 0 a failed login is reported without the delay.
    long failed_at_0 = fastest("wrong-pass-1", false, 3);
    EXPECT_LT(failed_at_0, 500) << "a failed login took long without any delay set";

    // With 500 every failed login takes at least the half second.
    set_delay("500", "500ms");
    long failed_at_500 = fastest("wrong-pass-1", false, 2);
    EXPECT_GE(failed_at_500, 500);

    // A successful login is not delayed: with a 60 s delay set it still ends well within it.
    set_delay("60s", "1min");
    long succeeded = fastest("right-pass-1", true, 2);
    EXPECT_LT(succeeded, 30000);

    // Back to 0 by another reload: a failure no longer waits the minute.
    set_delay("0", "0");
    failed_at_0 = fastest("wrong-pass-1", false, 1);
    EXPECT_LT(failed_at_0, 30000);
}

} // namespace
