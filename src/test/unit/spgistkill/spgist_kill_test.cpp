// SP-GiST indexes survive a crash of the server: three clients insert words
// with shared prefixes and points, while a fourth deletes rows and vacuums,
// and the server is killed; after crash recovery both trees pass the checker
// and hold each row once, every acknowledged row is there, and every operator
// answers through the index as the table does. A build cut short leaves no
// index behind.
#include "kill_round.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

namespace {

using namespace endtoend;

constexpr long kPreloaded = 3000;

std::string query(Cluster &c, const std::string &sql)
{
    Outcome o = c.qxsh({"-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", sql});
    EXPECT_EQ(o.status, 0) << sql << "\n" << o.err << c.log();
    return o.out;
}

void small_pool(Cluster &c)
{
    /* A small pool, so that index pages are written out and read back while clients work. */
    FILE *conf = fopen((c.root() + "/data/corvex.conf").c_str(), "a");
    ASSERT_NE(conf, nullptr);
    fputs("shared_buffers = 256kB\nwal_writer_delay = 10000\n", conf);
    fclose(conf);
}

// Clients 1 to 3 insert: a word of a few shared first letters and random
// letters after them, so that leaf chains move, split and inner tuples grow
// past their pages, and a point on a 1000 x 1000 plane. Client 4 deletes the
// preloaded rows one class at a time and vacuums after each class, so that
// vacuum passes run between the inserts; its rows are not acknowledged.
std::optional<std::string> step(ZQconn *conn, int client, long n)
{
    if (client % 4 == 0) {
        std::string cls = std::to_string(n % 30);
        if (!exec_status_is(conn, "DELETE FROM s WHERE id <= " + std::to_string(kPreloaded) + " AND id % 30 = " + cls,
                            ZQRES_COMMAND_OK) ||
            !exec_status_is(conn, "VACUUM s", ZQRES_COMMAND_OK))
            return std::nullopt;
        return std::string();
    }
    std::mt19937 gen(unsigned(client) * 104729u + unsigned(n) * 7919u + 3u);
    std::string w(1, char('a' + gen() % 3));
    w += char('a' + gen() % 4);
    for (unsigned k = 0, len = 1 + gen() % 12; k < len; k++)
        w += char('a' + gen() % 26);
    long id = long(client) * 10000000L + n;
    std::string row = "(" + std::to_string(id) + ", '" + w + "', '(" + std::to_string(gen() % 1000) + "," +
                      std::to_string(gen() % 1000) + ")')";
    if (!exec_status_is(conn, "INSERT INTO s VALUES " + row, ZQRES_COMMAND_OK))
        return std::nullopt;
    return std::to_string(id);
}

const std::string kIndexOnly = "SET enable_seqscan = off; SET enable_bitmapscan = off; ";
const std::string kTableOnly = "SET enable_indexscan = off; SET enable_bitmapscan = off; ";

// The checker's verdict: valid, each row once, and no fewer entries than rows.
void expect_whole(Cluster &c, const char *index, size_t rows)
{
    std::string check = query(c, std::string("SELECT spgist_tree_check('") + index + "')");
    long entries = -1, distinct = -1;
    ASSERT_EQ(sscanf(check.c_str(), "valid, %ld rows, %ld distinct", &entries, &distinct), 2) << index << ": " << check;
    EXPECT_EQ(entries, distinct) << index << ": " << check;
    EXPECT_GE(entries, long(rows)) << index << ": " << check;
}

TEST(SpGistKill, RowsInsertedBesideVacuumThroughSpGistIndexesAreFoundAfterCrashRecovery)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    small_pool(c);
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
    query(c, "CREATE TABLE s (id int8, w text COLLATE \"C\", p point)");
    query(c, "INSERT INTO s SELECT i, chr(97 + i % 3) || chr(97 + i % 4) || md5(i::text), "
             "format('(%s,%s)', i % 997, i % 991)::point FROM generate_series(1, 3000) i");
    query(c, "CREATE INDEX s_w ON s USING spgist (w)");
    query(c, "CREATE INDEX s_p ON s USING spgist (p)");
    query(c, std::string("CREATE FUNCTION spgist_tree_check(regclass) RETURNS text AS '") + REGRESS_SPGIST_PATH +
                 "' LANGUAGE C STRICT");

    std::mt19937 rng(20261231u);
    std::set<long> acked;
    for (int point = 0; point < 3; point++) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        for (const std::string &id : run_until_killed(c, "spgist" + std::to_string(point), 4, point * 4 + 1,
                                                      std::chrono::milliseconds(800 + rng() % 1200), step))
            acked.insert(atol(id.c_str()));
        restart_after_kill(c);

        std::set<long> all = numbers_in(query(c, kTableOnly + "SELECT id FROM s"));
        for (long id : acked)
            ASSERT_TRUE(all.count(id)) << "acknowledged row " << id << " is gone";
        expect_whole(c, "s_w", all.size());
        expect_whole(c, "s_p", all.size());
        /* Every row through each index, and the operators answering as the table does. */
        std::string plan = query(c, kIndexOnly + "EXPLAIN SELECT id FROM s WHERE w >= ''");
        ASSERT_NE(plan.find("s_w"), std::string::npos) << plan;
        EXPECT_EQ(numbers_in(query(c, kIndexOnly + "SELECT id FROM s WHERE w >= ''")), all);
        plan = query(c, kIndexOnly + "EXPLAIN SELECT id FROM s WHERE p <@ box '((-1,-1),(1001,1001))'");
        ASSERT_NE(plan.find("s_p"), std::string::npos) << plan;
        EXPECT_EQ(numbers_in(query(c, kIndexOnly + "SELECT id FROM s WHERE p <@ box '((-1,-1),(1001,1001))'")), all);
        for (const char *cond : {"w = 'ab'", "w < 'bb'", "w > 'cc'", "w <= 'ba'", "p <@ box '((100,100),(300,250))'",
                                 "p << point '(40,0)'", "p |>> point '(0,900)'"}) {
            std::string q = std::string("SELECT count(*), sum(id) FROM s WHERE ") + cond;
            EXPECT_EQ(query(c, kIndexOnly + q), query(c, kTableOnly + q)) << cond;
        }
    }
    /* The rounds did work on both sides: rows were inserted and preloaded ones deleted and vacuumed. */
    EXPECT_GT(acked.size(), 100u);
    EXPECT_LT(atol(query(c, "SELECT count(*) FROM s WHERE id <= " + std::to_string(kPreloaded)).c_str()), kPreloaded);
}

// A build killed on its way leaves no index: one done in a transaction the
// server died in is gone, and so is one whose backend died inside a leaf
// move of the build; one killed at some point of its run either had
// committed and its index is whole, or there is none; and a new build
// succeeds.
TEST(SpGistKillBuild, AnIndexWhoseBuildWasKilledIsGoneAfterRecovery)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    ASSERT_EQ(c.start().status, 0) << c.log();
    query(c, "CREATE TABLE t (id int4, w text COLLATE \"C\")");
    query(c, "INSERT INTO t SELECT i, 'k' || (i::int8 * 7919 % 1000000)::text FROM generate_series(1, 200000) i");
    query(c, std::string("CREATE FUNCTION spgist_tree_check(regclass) RETURNS text AS '") + REGRESS_SPGIST_PATH +
                 "' LANGUAGE C STRICT");
    // A build that finished inside a transaction still open when the server dies goes with it.
    std::string built = c.root() + "/build_done";
    std::fclose(std::fopen(built.c_str(), "w"));
    chmod(built.c_str(), 0666);
    pid_t open_pid = fork();
    if (open_pid == 0) {
        become_server_user();
        ZQconn *conn = ZQconnectdb(c.conninfo().c_str());
        if (ZQstatus(conn) != CONNECTION_OK || !exec_status_is(conn, "BEGIN", ZQRES_COMMAND_OK) ||
            !exec_status_is(conn, "CREATE INDEX t_open ON t USING spgist (w)", ZQRES_COMMAND_OK))
            _exit(3);
        FILE *f = fopen(built.c_str(), "w");
        fputs("built\n", f);
        fclose(f);
        pause();
        _exit(0);
    }
    // Generous: a sanitizer build under load is slow.
    for (int i = 0; i < 3000 && slurp_file(built).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(slurp_file(built), "built\n") << c.log();
    kill_server_processes(c);
    kill(open_pid, SIGKILL);
    waitpid(open_pid, nullptr, 0);
    restart_after_kill(c);
    EXPECT_EQ(query(c, "SELECT count(*) FROM qx_class WHERE relname = 't_open'"), "0\n");
    EXPECT_EQ(query(c, "SELECT count(*) FROM t"), "200000\n");

    // A build whose backend dies inside one of its leaf moves, the move's record in the log.
    query(c, std::string("CREATE FUNCTION spgist_die_in_build_move() RETURNS void AS '") + REGRESS_SPGIST_PATH +
                 "' LANGUAGE C");
    Outcome died =
        c.qxsh({"-X", "-A", "-t", "-c", "SELECT spgist_die_in_build_move(); CREATE INDEX t_dead ON t USING spgist (w)"});
    EXPECT_NE(died.status, 0) << died.out;
    EXPECT_NE(died.err.find("server closed the connection unexpectedly"), std::string::npos) << died.err;
    kill_server_processes(c);
    restart_after_kill(c);
    EXPECT_EQ(query(c, "SELECT count(*) FROM qx_class WHERE relname = 't_dead'"), "0\n");
    EXPECT_EQ(query(c, "SELECT count(*) FROM t"), "200000\n");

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
        ZQclear(ZQexec(conn, "CREATE INDEX t_w ON t USING spgist (w)"));
        _exit(0);
    }
    for (int i = 0; i < 100 && slurp_file(started).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill_server_processes(c);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    restart_after_kill(c);
    std::string q = "SELECT count(*), sum(id) FROM t WHERE w >= 'k3' AND w < 'k5'";
    std::string expected = query(c, kTableOnly + q);
    if (query(c, "SELECT count(*) FROM qx_class WHERE relname = 't_w'") == "1\n") {
        SCOPED_TRACE("the build had committed");
        EXPECT_EQ(query(c, kIndexOnly + q), expected);
    }
    query(c, "DROP INDEX IF EXISTS t_w");
    query(c, "CREATE INDEX t_w ON t USING spgist (w)");
    EXPECT_EQ(query(c, kIndexOnly + q), expected);
    EXPECT_EQ(query(c, "SELECT spgist_tree_check('t_w')").substr(0, 5), "valid");
}

} // namespace
