// GiST indexes survive a crash of the server: four clients insert random
// boxes while the server is killed; after crash recovery the tree passes the
// checker, holds each table row once, and every acknowledged row is found
// through it. A buffered build cut short leaves no index behind.
#include "kill_round.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

namespace {

using namespace endtoend;

std::string query(Cluster &c, const std::string &sql)
{
    Outcome o = c.qxsh({"-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", sql});
    EXPECT_EQ(o.status, 0) << sql << "\n" << o.err << c.log();
    return o.out;
}

// A client's n-th row: a box up to 20 wide somewhere on a 1000 x 1000 plane.
std::optional<std::string> insert_box(ZQconn *conn, int client, long n)
{
    std::mt19937 gen(unsigned(client) * 104729u + unsigned(n) * 7919u + 5u);
    unsigned x = gen() % 1000, y = gen() % 1000;
    unsigned w = gen() % 20, h = gen() % 20;
    long id = long(client) * 10000000L + n;
    std::string box = "'((" + std::to_string(x) + "," + std::to_string(y) + "),(" + std::to_string(x + w) + "," +
                      std::to_string(y + h) + "))'";
    if (!exec_status_is(conn, "INSERT INTO b VALUES (" + std::to_string(id) + ", " + box + ")", ZQRES_COMMAND_OK))
        return std::nullopt;
    return std::to_string(id);
}

void small_pool(Cluster &c)
{
    /* A small pool, so that index pages are written out and read back while clients insert. */
    FILE *conf = fopen((c.root() + "/data/corvex.conf").c_str(), "a");
    ASSERT_NE(conf, nullptr);
    fputs("shared_buffers = 256kB\nwal_writer_delay = 10000\n", conf);
    fclose(conf);
}

const std::string kIndexOnly = "SET enable_seqscan = off; SET enable_bitmapscan = off; ";
const std::string kTableOnly = "SET enable_indexscan = off; SET enable_bitmapscan = off; ";

TEST(GistKill, RowsInsertedThroughAGistIndexAreFoundAfterCrashRecovery)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    small_pool(c);
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
    query(c, "CREATE TABLE b (id int8, b box)");
    query(c, "INSERT INTO b SELECT i, format('((%s,%s),(%s,%s))', i % 997, i % 991, i % 997 + 3, i % 991 + 2)::box "
             "FROM generate_series(1, 2000) i");
    query(c, "CREATE INDEX b_b ON b USING gist (b)");
    query(c, std::string("CREATE FUNCTION gist_tree_check(regclass) RETURNS text AS '") + REGRESS_GIST_PATH +
                 "' LANGUAGE C STRICT");

    std::mt19937 rng(20261230u);
    std::set<long> acked;
    for (long i = 1; i <= 2000; i++)
        acked.insert(i);
    for (int point = 0; point < 3; point++) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        for (const std::string &id : run_until_killed(c, "gist" + std::to_string(point), 4, point * 4 + 1,
                                                      std::chrono::milliseconds(800 + rng() % 1200), insert_box))
            acked.insert(atol(id.c_str()));
        restart_after_kill(c);

        std::set<long> all = numbers_in(query(c, kTableOnly + "SELECT id FROM b"));
        for (long id : acked)
            ASSERT_TRUE(all.count(id)) << "acknowledged row " << id << " is gone";
        /* Each row once; entries of inserts the crash cut short may remain beside them. */
        std::string check = query(c, "SELECT gist_tree_check('b_b')");
        int depth = -1;
        long entries = -1, distinct = -1;
        ASSERT_EQ(sscanf(check.c_str(), "valid, depth %d, %ld rows, %ld distinct", &depth, &entries, &distinct), 3)
            << check;
        EXPECT_EQ(entries, distinct) << check;
        EXPECT_GE(entries, long(all.size())) << check;
        EXPECT_LE(entries, long(all.size()) + 4L * (point + 1)) << "more cut-short inserts than clients: " << check;
        /* Every row through an index scan, and the operators answering as the table does. */
        std::string plan = query(c, kIndexOnly + "EXPLAIN SELECT id FROM b WHERE b && box '((-1,-1),(2000,2000))'");
        ASSERT_NE(plan.find("Index Scan using b_b"), std::string::npos) << plan;
        EXPECT_EQ(numbers_in(query(c, kIndexOnly + "SELECT id FROM b WHERE b && box '((-1,-1),(2000,2000))'")), all);
        for (const char *cond : {"b && box '((100,100),(300,250))'", "b @> box '((500,500),(501,501))'",
                                 "b << box '((50,0),(60,1000))'", "b <@ box '((0,0),(400,1000))'"}) {
            std::string q = std::string("SELECT count(*), sum(id) FROM b WHERE ") + cond;
            EXPECT_EQ(query(c, kIndexOnly + q), query(c, kTableOnly + q)) << cond;
        }
    }
}

// A buffered build killed on its way leaves no index: after recovery either
// the build had committed and its index is whole, or there is none, and a
// new build succeeds.
TEST(GistKillBuild, AnIndexWhoseBufferedBuildWasKilledIsGoneAfterRecovery)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    ASSERT_EQ(c.start().status, 0) << c.log();
    query(c, "CREATE TABLE p (id int4, p point)");
    query(c, "INSERT INTO p SELECT i, format('(%s,%s)', (i::int8 * 7919) % 10000, (i::int8 * 104729) % 10000)::point "
             "FROM generate_series(1, 300000) i");
    query(c, std::string("CREATE FUNCTION gist_tree_check(regclass) RETURNS text AS '") + REGRESS_GIST_PATH +
                 "' LANGUAGE C STRICT");
    std::string started = c.root() + "/build_started";
    std::fclose(std::fopen(started.c_str(), "w"));
    chmod(started.c_str(), 0666);
    pid_t pid = fork();
    if (pid == 0) {
        become_server_user();
        ZQconn *conn = ZQconnectdb(c.conninfo().c_str());
        if (ZQstatus(conn) != CONNECTION_OK)
            _exit(3);
        FILE *f = fopen(started.c_str(), "w");
        fputs("started\n", f);
        fclose(f);
        ZQclear(ZQexec(conn, "CREATE INDEX p_p ON p USING gist (p) WITH (buffering = on)"));
        _exit(0);
    }
    for (int i = 0; i < 100 && slurp_file(started).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill_server_processes(c);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    restart_after_kill(c);
    std::string q = "SELECT count(*), sum(id) FROM p WHERE p <@ box '((1000,1000),(3000,2500))'";
    std::string expected = query(c, kTableOnly + q);
    if (query(c, "SELECT count(*) FROM qx_class WHERE relname = 'p_p'") == "1\n") {
        SCOPED_TRACE("the build had committed");
        EXPECT_EQ(query(c, kIndexOnly + q), expected);
    }
    query(c, "DROP INDEX IF EXISTS p_p");
    query(c, "CREATE INDEX p_p ON p USING gist (p) WITH (buffering = on)");
    EXPECT_EQ(query(c, kIndexOnly + q), expected);
    EXPECT_EQ(query(c, "SELECT gist_tree_check('p_p')").substr(0, 5), "valid");
}

} // namespace
