// SELECT ... FOR UPDATE / FOR SHARE between two sessions: under READ
// COMMITTED a row locked after a concurrent change comes back as its newest
// version when it still qualifies and is dropped when it no longer does or
// is gone; under REPEATABLE READ both fail with a serialization failure;
// shared locks do not block each other; NOWAIT fails at once.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

// The first column of every row, joined by ",", or "ERROR <SQLSTATE> <message>".
std::string rows_of(ZQresult *res)
{
    if (ZQresultStatus(res) == ZQRES_TUPLES_OK) {
        std::string out;
        for (int i = 0; i < ZQntuples(res); i++)
            out += (i ? "," : "") + std::string(ZQgetvalue(res, i, 0));
        return out.empty() ? "no rows" : out;
    }
    const char *state = ZQresultErrorField(res, 'C');
    const char *msg = ZQresultErrorField(res, 'M');
    return std::string("ERROR ") + (state ? state : "?") + " " + (msg ? msg : "");
}

std::string all_rows(Session &s, const char *sql)
{
    ZQresult *res = ZQexec(s.conn(), sql);
    std::string out = rows_of(res);
    ZQclear(res);
    return out;
}

// Collects what a query sent with send() answered.
std::string finish_rows(Session &s)
{
    std::string out = "no result";
    while (ZQresult *res = ZQgetResult(s.conn())) {
        out = rows_of(res);
        ZQclear(res);
    }
    return out;
}

class LockRows : public ::testing::Test {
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

TEST_F(LockRows, AWaitingLockFollowsTheNewestVersionUnderReadCommittedAndFailsUnderRepeatableRead)
{
    Session a(c_.conninfo()), b(c_.conninfo());
    ASSERT_EQ(a.run("CREATE TABLE acct (id int4, bal int4)"), "CREATE TABLE");
    ASSERT_EQ(a.run("INSERT INTO acct SELECT generate_series(1, 6), 100"), "INSERT 0 6");

    struct Case {
        const char *name;
        const char *isolation; // b's
        const char *change;    // by a, in a transaction left open
        const char *lock;      // by b, which waits for a
        const char *outcome;   // b's rows after a commits
    } cases[] = {
        {"still qualifies", "READ COMMITTED", "UPDATE acct SET bal = bal + 10 WHERE id = 1",
         "SELECT id, bal FROM acct WHERE id = 1 AND bal > 50 FOR UPDATE", "1"},
        {"no longer qualifies", "READ COMMITTED", "UPDATE acct SET bal = 5 WHERE id = 2",
         "SELECT id FROM acct WHERE id = 2 AND bal > 50 FOR UPDATE", "no rows"},
        {"deleted", "READ COMMITTED", "DELETE FROM acct WHERE id = 3", "SELECT id FROM acct WHERE id = 3 FOR UPDATE",
         "no rows"},
        {"updated under repeatable read", "REPEATABLE READ", "UPDATE acct SET bal = 1 WHERE id = 4",
         "SELECT id FROM acct WHERE id = 4 FOR UPDATE",
         "ERROR 40001 could not serialize access due to concurrent update"},
        {"deleted under repeatable read", "REPEATABLE READ", "DELETE FROM acct WHERE id = 5",
         "SELECT id FROM acct WHERE id = 5 FOR SHARE",
         "ERROR 40001 could not serialize access due to concurrent update"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(b.run((std::string("BEGIN ISOLATION LEVEL ") + k.isolation).c_str()), "BEGIN");
        // b's snapshot is taken before a's change.
        ASSERT_EQ(b.run("SELECT 1"), "1");
        ASSERT_EQ(a.run("BEGIN"), "BEGIN");
        ASSERT_NE(a.run(k.change).rfind("ERROR", 0), 0u);
        b.send(k.lock);
        EXPECT_TRUE(b.still_waiting());
        ASSERT_EQ(a.run("COMMIT"), "COMMIT");
        EXPECT_EQ(finish_rows(b), k.outcome);
        b.run("ROLLBACK");
    }
    // The row that still qualified came back as its newest version.
    ASSERT_EQ(b.run("BEGIN"), "BEGIN");
    ASSERT_EQ(a.run("BEGIN"), "BEGIN");
    ASSERT_EQ(a.run("UPDATE acct SET bal = 300 WHERE id = 6"), "UPDATE 1");
    b.send("SELECT bal FROM acct WHERE id = 6 FOR UPDATE");
    EXPECT_TRUE(b.still_waiting());
    ASSERT_EQ(a.run("COMMIT"), "COMMIT");
    EXPECT_EQ(finish_rows(b), "300");
    // b holds the lock now: a waits for it in turn.
    a.send("UPDATE acct SET bal = 0 WHERE id = 6");
    EXPECT_TRUE(a.still_waiting());
    ASSERT_EQ(b.run("COMMIT"), "COMMIT");
    EXPECT_EQ(a.finish(), "UPDATE 1");
}

TEST_F(LockRows, SharedLocksDoNotBlockEachOtherAndNowaitFailsAtOnce)
{
    Session a(c_.conninfo()), b(c_.conninfo());
    ASSERT_EQ(a.run("CREATE TABLE t (id int4)"), "CREATE TABLE");
    ASSERT_EQ(a.run("INSERT INTO t VALUES (1)"), "INSERT 0 1");
    ASSERT_EQ(a.run("BEGIN"), "BEGIN");
    ASSERT_EQ(all_rows(a, "SELECT id FROM t FOR SHARE"), "1");
    ASSERT_EQ(b.run("BEGIN"), "BEGIN");
    EXPECT_EQ(all_rows(b, "SELECT id FROM t FOR SHARE"), "1");
    // An exclusive lock with NOWAIT does not wait for the shared ones.
    EXPECT_EQ(all_rows(b, "SELECT id FROM t FOR UPDATE NOWAIT"),
              "ERROR 55P03 could not obtain lock on row in relation \"t\"");
    ASSERT_EQ(b.run("ROLLBACK"), "ROLLBACK");
    ASSERT_EQ(a.run("COMMIT"), "COMMIT");
    // Without NOWAIT an exclusive lock waits for a shared one until it ends.
    ASSERT_EQ(a.run("BEGIN"), "BEGIN");
    ASSERT_EQ(all_rows(a, "SELECT id FROM t FOR SHARE"), "1");
    b.send("SELECT id FROM t FOR UPDATE");
    EXPECT_TRUE(b.still_waiting());
    ASSERT_EQ(a.run("COMMIT"), "COMMIT");
    EXPECT_EQ(finish_rows(b), "1");
}

} // namespace
