// Two sessions: cancelling a running query and terminating a session from
// another backend, an advisory lock request that waits for its holder and is
// listed as not granted, and transaction-level advisory locks that go at
// commit.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

class SignalAdvisory : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(c_.mkcluster().status, 0);
        {
            std::ofstream hba(c_.root() + "/data/qx_hba.conf", std::ios::trunc);
            hba << "local all all trust\n";
        }
        Outcome started = c_.start();
        ASSERT_EQ(started.status, 0) << started.out << started.err << c_.log();
    }
    Cluster c_;
};

TEST_F(SignalAdvisory, CancelEndsTheRunningQueryAndTerminateEndsTheSession)
{
    Session a(c_.conninfo()), b(c_.conninfo());
    std::string bpid = b.run("SELECT qx_backend_pid()");

    b.send("SELECT qx_sleep(60)");
    ASSERT_TRUE(b.still_waiting());
    EXPECT_EQ(a.run(("SELECT qx_cancel_backend(" + bpid + ")").c_str()), "t");
    EXPECT_EQ(b.finish(), "ERROR 57014");
    // Only the query ended: the session goes on.
    EXPECT_EQ(b.run("SELECT 1"), "1");

    b.send("SELECT qx_sleep(60)");
    ASSERT_TRUE(b.still_waiting());
    EXPECT_EQ(a.run(("SELECT qx_terminate_backend(" + bpid + ")").c_str()), "t");
    EXPECT_EQ(b.finish().rfind("ERROR", 0), 0u);
    EXPECT_NE(b.run("SELECT 1"), "1");
    EXPECT_EQ(ZQstatus(b.conn()), CONNECTION_BAD);
    // The supervisor is untouched by either signal.
    EXPECT_EQ(a.run("SELECT 2"), "2");
}

TEST_F(SignalAdvisory, AWaitingAdvisoryLockIsListedUngrantedUntilTheHolderUnlocks)
{
    Session a(c_.conninfo()), b(c_.conninfo());
    std::string bpid = b.run("SELECT qx_backend_pid()");
    ASSERT_EQ(a.run("SELECT qx_advisory_lock(42)"), "");

    b.send("SELECT qx_advisory_lock(42)");
    ASSERT_TRUE(b.still_waiting());
    const std::string waiting = "SELECT count(*)::text || ' ' || min(pid)::text || ' ' || min(mode) FROM qx_lock_status() "
                                "WHERE locktype = 'advisory' AND objid = 42 AND NOT granted";
    EXPECT_EQ(a.run(waiting.c_str()), "1 " + bpid + " ExclusiveLock");
    // A share now would conflict with the waiter's request: a try gives up.
    EXPECT_EQ(a.run("SELECT qx_try_advisory_lock_shared(42)"), "f");

    EXPECT_EQ(a.run("SELECT qx_advisory_unlock(42)"), "t");
    EXPECT_EQ(b.finish(), "");
    EXPECT_EQ(a.run("SELECT min(pid) FROM qx_lock_status() WHERE locktype = 'advisory' AND objid = 42 AND granted"),
              bpid);
    EXPECT_EQ(a.run("SELECT qx_try_advisory_lock(42)"), "f");
    // A session that ends gives its session locks back.
    b.run("SELECT qx_terminate_backend(qx_backend_pid())");
    bool taken = false;
    for (int i = 0; i < 50 && !taken; i++) {
        taken = a.run("SELECT qx_try_advisory_lock(42)") == "t";
        if (!taken)
            a.run("SELECT qx_sleep(0.1)");
    }
    EXPECT_TRUE(taken);
}

TEST_F(SignalAdvisory, TransactionLevelLocksGoAtTheEndOfTheirTransaction)
{
    Session a(c_.conninfo()), b(c_.conninfo());
    struct Case {
        const char *end;
    } cases[] = {{"COMMIT"}, {"ROLLBACK"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.end);
        ASSERT_EQ(a.run("BEGIN"), "BEGIN");
        EXPECT_EQ(a.run("SELECT qx_try_advisory_xact_lock(43)"), "t");
        EXPECT_EQ(a.run("SELECT qx_advisory_xact_lock_shared(7, 8)"), "");
        EXPECT_EQ(b.run("SELECT qx_try_advisory_lock(43)"), "f");
        EXPECT_EQ(b.run("SELECT qx_try_advisory_xact_lock_shared(7, 8)"), "t"); // shares do not conflict
        EXPECT_EQ(b.run("SELECT qx_try_advisory_lock(7, 8)"), "f");
        EXPECT_EQ(a.run(k.end), k.end);
        EXPECT_EQ(b.run("SELECT qx_try_advisory_lock(43)"), "t");
        EXPECT_EQ(b.run("SELECT qx_try_advisory_lock(7, 8)"), "t");
        EXPECT_EQ(b.run("SELECT qx_advisory_unlock_all()"), "");
    }
}

} // namespace
