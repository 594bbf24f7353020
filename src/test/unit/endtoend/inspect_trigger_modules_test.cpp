// The inspection and trigger modules seen by clients: the error codes their
// refusals carry, a change notification as a listening session receives it
// (payload and sender), and the processes of two sessions that share a row
// lock.
#include "cluster_programs.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace endtoend;

// Tests share cluster_ and the objects made in the set-up. Those that add tables leave them in
// place, so a new test must pick unused names.
class InspectTriggerModules : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        {
            // Replaces the whole access file with one rule that admits local connections without a
            // password. The inner block closes the stream, so the text is written out before the
            // server starts and reads it.
            std::ofstream hba(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc);
            hba << "local all all trust\n";
        }
        Outcome started = cluster_->start();
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
        Session admin(cluster_->conninfo());
        for (const char *ext : {"pageview", "qxstattuple", "qx_buffercache", "qx_freespacemap", "qxrowlocks",
                                "refcheck", "seqfill", "changenotify"})
            ASSERT_EQ(admin.run((std::string("CREATE EXTENSION ") + ext).c_str()), "CREATE EXTENSION") << ext;
        // Later cases depend on these: t has one row and so one page, inspector is granted EXECUTE
        // on qx_buffercache_pages but is expected to be refused all the same, child refers to the
        // parent row a case tries to delete, and big starts one above the largest int4. The
        // success tags differ, so only a leading ERROR counts as failure.
        for (const char *sql : {
                 "CREATE TABLE t (a int)", "INSERT INTO t VALUES (1)", "CREATE VIEW tv AS SELECT 1 AS one",
                 "CREATE ROLE inspector", "GRANT EXECUTE ON FUNCTION qx_buffercache_pages() TO inspector",
                 "CREATE TABLE parent (id int)", "INSERT INTO parent VALUES (1)", "CREATE TABLE child (pid int)",
                 "INSERT INTO child VALUES (1)",
                 "CREATE TRIGGER trg BEFORE DELETE ON parent FOR EACH ROW "
                 "EXECUTE PROCEDURE check_foreign_key(1, 'r', 'id', 'child', 'pid')",
                 "CREATE TABLE sf (id int)", "CREATE SEQUENCE big START 2147483648",
                 "CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('id', 'big')"})
            ASSERT_NE(admin.run(sql).rfind("ERROR", 0), 0u) << sql;
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    static inline Cluster *cluster_ = nullptr;
};

TEST_F(InspectTriggerModules, RefusalsCarryTheirErrorCodes)
{
    struct Case {
        const char *role; // null: the superuser
        const char *sql;
        const char *expected;
    };
    // Order matters: the SELECT from sf reads the row the INSERT before it stored. Several
    // arguments sit at a limit: 8191 bytes is one short of a page, block 1 is just past the only
    // page of t, and 4294967294 is the highest valid block number, accepted with no free space
    // recorded, while -1 is out of range.
    const Case cases[] = {
        {nullptr, "SELECT page_header(substr(get_raw_page('t', 0), 1, 24))", "ERROR 22023"},
        {nullptr, "SELECT fsm_page_contents(substr(get_raw_page('t', 0), 1, 8191))", "ERROR 22023"},
        {nullptr, "SELECT length(get_raw_page('t', 0))", "8192"},
        {nullptr, "SELECT get_raw_page('t', 1)", "ERROR XX000"},
        {nullptr, "SELECT get_raw_page('tv', 0)", "ERROR 42809"},
        {nullptr, "SELECT count(*) FROM heap_page_items(overlay(get_raw_page('t', 0) placing '\\x2823'::bytea from 13))",
         "ERROR XX001"},
        {"inspector", "SELECT get_raw_page('t', 0)", "ERROR 42501"},
        {"inspector", "SELECT count(*) FROM bt_page_items('t', 1)", "ERROR 42501"},
        {"inspector", "SELECT tuple_count FROM qxstattuple('t')", "ERROR 42501"},
        {nullptr, "SELECT tuple_count FROM qxstattuple('tv')", "ERROR 0A000"},
        {nullptr, "SELECT qx_freespace('t', -1)", "ERROR 22023"},
        {nullptr, "SELECT qx_freespace('t', 4294967294)", "0"},
        {"inspector", "SELECT count(*) FROM qx_buffercache_pages()", "ERROR 42501"},
        {"inspector", "SELECT qx_freespace('t', 0)", "ERROR 42501"},
        {"inspector", "SELECT count(*) FROM qxrowlocks('t')", "ERROR 42501"},
        {nullptr, "DELETE FROM parent", "ERROR 09000"},
        // 2147483648 does not fit: the column takes its low 32 bits.
        {nullptr, "INSERT INTO sf VALUES (NULL)", "INSERT 0 1"},
        {nullptr, "SELECT id FROM sf", "-2147483648"},
    };
    Session s(cluster_->conninfo());
    for (const Case &c : cases) {
        if (c.role != nullptr) {
            ASSERT_EQ(s.run((std::string("SET ROLE ") + c.role).c_str()), "SET");
        }
        EXPECT_EQ(s.run(c.sql), c.expected) << c.sql;
        // The cases share one session, so the role is given back before the next case, which may
        // expect the superuser.
        if (c.role != nullptr) {
            ASSERT_EQ(s.run("RESET ROLE"), "RESET");
        }
    }
}

// Notifications that arrive on conn within a generous wait, until count of them have.
std::vector<std::pair<std::string, int>> receive(ZQconn *conn, size_t count)
{
    std::vector<std::pair<std::string, int>> got;
    // At most 300 waits of 100 ms, about 30 seconds of silence, before giving up with what has
    // come; the caller's comparison then shows what is absent.
    for (int waited = 0; got.size() < count && waited < 300; waited++) {
        pollfd pfd{ZQsocket(conn), POLLIN, 0};
        poll(&pfd, 1, 100);
        ZQconsumeInput(conn);
        // ZQnotifies hands out only what ZQconsumeInput has already read, and one read can bring
        // several, so the queue is emptied each time. The result can thus be longer than count,
        // which exposes surplus notifications.
        while (ZQnotify *n = ZQnotifies(conn)) {
            EXPECT_STREQ(n->relname, "changenotify");
            got.emplace_back(n->extra, n->be_pid);
            ZQfreemem(n);
        }
    }
    return got;
}

TEST_F(InspectTriggerModules, ListenersGetOneNotificationPerChangedRow)
{
    Session writer(cluster_->conninfo());
    // The double quote in the second table's name checks that the payload quotes names as
    // identifiers; its key o'k does the same for values as literals.
    for (const char *sql : {"CREATE TABLE orders (id int PRIMARY KEY, item text)",
                            "CREATE TABLE \"it\"\"s\" (k text PRIMARY KEY)",
                            "CREATE TRIGGER n AFTER INSERT OR UPDATE OR DELETE ON orders FOR EACH ROW "
                            "EXECUTE PROCEDURE triggered_change_notification()",
                            "CREATE TRIGGER n AFTER INSERT ON \"it\"\"s\" FOR EACH ROW "
                            "EXECUTE PROCEDURE triggered_change_notification()"})
        ASSERT_NE(writer.run(sql).rfind("ERROR", 0), 0u) << sql;
    Session listener(cluster_->conninfo());
    // LISTEN must be in effect before the writer's changes, since a session is not told of
    // notifications sent earlier.
    ASSERT_EQ(listener.run("LISTEN changenotify"), "LISTEN");

    EXPECT_EQ(writer.run("INSERT INTO orders VALUES (7, 'seven'), (8, 'eight')"), "INSERT 0 2");
    // Moves the keys to 17 and 18, yet the expected payloads carry 7 and 8: an update is reported
    // under the old key. The delete below then names 17.
    EXPECT_EQ(writer.run("UPDATE orders SET id = id + 10"), "UPDATE 2");
    EXPECT_EQ(writer.run("DELETE FROM orders WHERE id = 17"), "DELETE 1");
    EXPECT_EQ(writer.run("INSERT INTO \"it\"\"s\" VALUES ('o''k')"), "INSERT 0 1");
    int pid = ZQbackendPID(writer.conn());
    const std::vector<std::pair<std::string, int>> expected{
        {"\"orders\",I,\"id\"='7'", pid},  {"\"orders\",I,\"id\"='8'", pid}, {"\"orders\",U,\"id\"='7'", pid},
        {"\"orders\",U,\"id\"='8'", pid},  {"\"orders\",D,\"id\"='17'", pid},
        {"\"it\"\"s\",I,\"k\"='o''k'", pid},
    };
    EXPECT_EQ(receive(listener.conn(), expected.size()), expected);
    // Nothing more follows.
    EXPECT_EQ(listener.run("SELECT 1"), "1");
    EXPECT_EQ(ZQnotifies(listener.conn()), nullptr);
}

TEST_F(InspectTriggerModules, RowLockSharedByTwoSessionsShowsBoth)
{
    Session admin(cluster_->conninfo());
    ASSERT_EQ(admin.run("CREATE TABLE rl (id int)"), "CREATE TABLE");
    ASSERT_EQ(admin.run("INSERT INTO rl VALUES (1), (2)"), "INSERT 0 2");
    Session a(cluster_->conninfo()), b(cluster_->conninfo());
    ASSERT_EQ(a.run("BEGIN"), "BEGIN");
    ASSERT_EQ(a.run("SELECT id FROM rl WHERE id = 1 FOR SHARE"), "1");
    std::string xa = a.run("SELECT txid_current()");
    ASSERT_EQ(b.run("BEGIN"), "BEGIN");
    ASSERT_EQ(b.run("SELECT id FROM rl WHERE id = 1 FOR SHARE"), "1");
    std::string xb = b.run("SELECT txid_current()");
    std::string pa = std::to_string(ZQbackendPID(a.conn())), pb = std::to_string(ZQbackendPID(b.conn()));
    const char *query = "SELECT string_agg(locked_row::text || ' ' || lock_type || ' ' || multi::text || ' ' || xids::text || ' ' "
                        "|| pids::text, '; ') FROM qxrowlocks('rl')";
    // Two holders of one share lock are recorded together, hence multi is true and both arrays
    // have two entries.
    EXPECT_EQ(admin.run(query), "(0,1) Shared true {" + xa + "," + xb + "} {" + pa + "," + pb + "}");
    ASSERT_EQ(a.run("COMMIT"), "COMMIT");
    ASSERT_EQ(b.run("UPDATE rl SET id = 3 WHERE id = 2"), "UPDATE 1");
    // The shared entry stays multi though only b still runs, because the finished member is left
    // out. The update adds an exclusive lock on the old version of row 2, held by a single
    // transaction and so not multi.
    EXPECT_EQ(admin.run(query), "(0,1) Shared true {" + xb + "} {" + pb + "}; (0,2) Exclusive false {" + xb + "} {" +
                                    pb + "}");
    ASSERT_EQ(b.run("COMMIT"), "COMMIT");
    // string_agg over no rows is null, which reads as an empty answer: with both transactions
    // over, no lock is reported.
    EXPECT_EQ(admin.run(query), "");
}

} // namespace
