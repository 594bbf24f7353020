// GIN indexes survive a crash: clients insert random arrays (each row also
// carries an element of its own) while the server is killed; after crash
// recovery the rows found through the index are exactly the table's rows,
// every acknowledged row among them, and every condition answers as the
// sequential scan does; a build's records alone bring its index back; the
// restarts after a kill give up on a recovery that fails the same way twice.
#include "kill_round.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace endtoend;

constexpr long kOwnBase = 1000000;

// A client's n-th row: its id, an element of its own and a few common ones.
std::optional<std::string> insert_row(ZQconn *conn, int client, long n)
{
    std::mt19937 gen(unsigned(client) * 7919u + unsigned(n) * 31u + 11u);
    long id = long(client) * 100000000L + n;
    std::string arr = "ARRAY[" + std::to_string(kOwnBase + id);
    int extra = int(gen() % 6);
    for (int i = 0; i < extra; i++)
        arr += "," + std::to_string(gen() % 50);
    arr += "]::int4[]";
    if (!exec_status_is(conn, "INSERT INTO g VALUES (" + std::to_string(id) + ", " + arr + ")", ZQRES_COMMAND_OK))
        return std::nullopt;
    return std::to_string(id);
}

/* Appends settings to the cluster's configuration file. */
void add_conf(Cluster &c, const char *lines)
{
    FILE *conf = fopen((c.root() + "/data/corvex.conf").c_str(), "a");
    ASSERT_NE(conf, nullptr);
    fputs(lines, conf);
    fclose(conf);
}

std::string query(Cluster &c, const std::string &sql)
{
    Outcome o = c.qxsh({"-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", sql});
    EXPECT_EQ(o.status, 0) << sql << "\n" << o.err << c.log();
    return o.out;
}

class GinKill : public ::testing::TestWithParam<bool> {};

TEST_P(GinKill, RowsInsertedThroughAGinIndexAreFoundAfterCrashRecovery)
{
    bool fastupdate = GetParam();
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    /* A small pool, so that index pages are written out and read back while clients insert. */
    ASSERT_NO_FATAL_FAILURE(add_conf(c, "shared_buffers = 256kB\nwal_writer_delay = 10000\n"));
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
    query(c, "CREATE TABLE g (id int4, a int4[])");
    query(c, "INSERT INTO g SELECT i, ARRAY[1000000 + i, i % 50, i % 7] FROM generate_series(1, 3000) i");
    query(c, std::string("CREATE INDEX g_a ON g USING gin (a) WITH (fastupdate = ") + (fastupdate ? "on" : "off") +
                 ")");
    /* A small work_mem, so that inserters move the pending list into the trees while they run. */
    query(c, "ALTER DATABASE " + server_user_name() + " SET work_mem = '64kB'");
    query(c, std::string("CREATE FUNCTION gin_index_check(regclass) RETURNS text AS '") + REGRESS_GIN_PATH +
                 "' LANGUAGE C STRICT");

    const char *seed_env = getenv("CORVEX_GIN_SEED");
    unsigned seed = seed_env != nullptr ? unsigned(atoi(seed_env)) : 20261230u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::set<long> acked;
    for (long i = 1; i <= 3000; i++)
        acked.insert(i);
    for (int point = 0; point < 3; point++) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        for (const std::string &id : run_until_killed(c, "gin" + std::to_string(point), 4, point * 4 + 1,
                                                      std::chrono::milliseconds(800 + rng() % 1200), insert_row))
            acked.insert(atol(id.c_str()));
        restart_after_kill(c);

        std::set<long> all = numbers_in(query(c, "SELECT id FROM g"));
        for (long id : acked)
            ASSERT_TRUE(all.count(id)) << "acknowledged row " << id << " is gone";
        /* Each row through the index by its own element. */
        std::string own = "(SELECT array_agg(id + " + std::to_string(kOwnBase) + ") FROM g)";
        std::string forced = "SET enable_seqscan = off; SET enable_indexscan = off; ";
        std::string plan = query(c, forced + "EXPLAIN SELECT id FROM g WHERE a && " + own);
        ASSERT_NE(plan.find("Bitmap Index Scan on g_a"), std::string::npos) << plan;
        std::set<long> via = numbers_in(query(c, forced + "SELECT id FROM g WHERE a && " + own));
        EXPECT_EQ(via, all);
        EXPECT_EQ(query(c, "SELECT gin_index_check('g_a')"), "ok\n");
        for (const char *cond : {"a @> '{3}'", "a && '{1,2}'", "a <@ '{1,2,3,4,5,6}'", "a @> '{}'"}) {
            std::string q = std::string("SELECT count(*) FROM g WHERE ") + cond;
            EXPECT_EQ(query(c, forced + q), query(c, "SET enable_bitmapscan = off; " + q)) << cond;
        }
    }
}

// A build cut short by a crash leaves no index behind, and a new build works.
TEST(GinKillBuild, AnIndexWhoseBuildWasKilledIsGoneAfterRecovery)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    ASSERT_EQ(c.start().status, 0) << c.log();
    query(c, "CREATE TABLE b (id int4, a int4[])");
    query(c, "INSERT INTO b SELECT i, ARRAY[i % 1000, i % 777, i] FROM generate_series(1, 300000) i");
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
        ZQclear(ZQexec(conn, "CREATE INDEX b_a ON b USING gin (a)"));
        _exit(0);
    }
    for (int i = 0; i < 100 && slurp_file(started).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    kill_server_processes(c);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    restart_after_kill(c);
    std::string forced = "SET enable_seqscan = off; SET enable_indexscan = off; ";
    auto check = [&] {
        EXPECT_EQ(query(c, forced + "SELECT count(*) FROM b WHERE a @> '{5,5}'"),
                  query(c, "SET enable_bitmapscan = off; SELECT count(*) FROM b WHERE a @> '{5,5}'"));
        EXPECT_EQ(query(c, forced + "SELECT count(*) FROM b WHERE a && '{100,200}'"),
                  query(c, "SET enable_bitmapscan = off; SELECT count(*) FROM b WHERE a && '{100,200}'"));
    };
    /* Either the build committed before the kill and its index is whole, or there is no index. */
    if (query(c, "SELECT count(*) FROM qx_class WHERE relname = 'b_a'") == "1\n") {
        SCOPED_TRACE("the build had committed");
        check();
    }
    query(c, "DROP INDEX IF EXISTS b_a");
    query(c, "CREATE INDEX b_a ON b USING gin (a)");
    check();
}

// An index whose build committed just before a crash, with no checkpoint
// since, is rebuilt from the build's own records: deep entry and posting
// trees come back whole.
TEST(GinKillBuild, AnIndexBuiltJustBeforeACrashIsWholeAfterRecovery)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    ASSERT_NO_FATAL_FAILURE(add_conf(c, "checkpoint_segments = 64\ncheckpoint_timeout = 3600\n"));
    ASSERT_EQ(c.start().status, 0) << c.log();
    query(c, std::string("CREATE FUNCTION gin_index_check(regclass) RETURNS text AS '") + REGRESS_GIN_PATH +
                 "' LANGUAGE C STRICT");
    /* Wide text keys split entry pages on every level; the common elements get posting trees of many leaves. */
    query(c, "CREATE TABLE w (id int4, t text[], a int4[])");
    query(c, "CHECKPOINT");
    query(c, "INSERT INTO w SELECT i, ARRAY[repeat(md5(i::text), 40)], ARRAY[i % 3, i % 1000, i] "
             "FROM generate_series(1, 20000) i");
    query(c, "CREATE INDEX w_t ON w USING gin (t)");
    query(c, "CREATE INDEX w_a ON w USING gin (a)");
    kill_server_processes(c);
    restart_after_kill(c);
    EXPECT_EQ(query(c, "SELECT gin_index_check('w_t')"), "ok\n");
    EXPECT_EQ(query(c, "SELECT gin_index_check('w_a')"), "ok\n");
    std::string forced = "SET enable_seqscan = off; SET enable_indexscan = off; ";
    for (const char *cond : {"a @> '{1}'", "a && '{7,500}'", "a @> '{2,17}'", "t && ARRAY[repeat(md5('77'), 40)]",
                             "t && ARRAY[repeat(md5('19999'), 40), repeat(md5('3'), 40)]"}) {
        std::string q = std::string("SELECT count(*) FROM w WHERE ") + cond;
        std::string plan = query(c, forced + "EXPLAIN " + q);
        EXPECT_NE(plan.find("Bitmap Index Scan"), std::string::npos) << plan;
        EXPECT_EQ(query(c, forced + q), query(c, "SET enable_bitmapscan = off; " + q)) << cond;
    }
}

/* What VACUUM VERBOSE of the table reports for its index: pages deleted, pages reusable. */
std::pair<long, long> vacuum_pages(Cluster &c, const std::string &table)
{
    Outcome o = c.qxsh({"-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", "VACUUM VERBOSE " + table});
    EXPECT_EQ(o.status, 0) << o.err << c.log();
    std::smatch m;
    std::regex report("([0-9]+) index pages have been deleted, ([0-9]+) are currently reusable");
    if (!std::regex_search(o.err, m, report)) {
        ADD_FAILURE() << o.err;
        return {-1, -1};
    }
    return {atol(m[1].str().c_str()), atol(m[2].str().c_str())};
}

// The first half of the rows deleted and vacuumed empties the first leaves
// of every posting tree, which vacuum deletes; as many rows again take the
// pages back. A crash with no checkpoint since the index was built replays
// it all: the index answers as the table does, and vacuum and refill go on.
TEST(GinKillVacuum, AnIndexThatHadPagesDeletedAnswersAsTheTableDoesAfterACrash)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    /* A small pool, so that pages are written out and read back; no checkpoint but the test's own. */
    ASSERT_NO_FATAL_FAILURE(add_conf(c, "shared_buffers = 1MB\ncheckpoint_segments = 64\ncheckpoint_timeout = 3600\n"));
    ASSERT_EQ(c.start().status, 0) << c.log();
    query(c, std::string("CREATE FUNCTION gin_index_check(regclass) RETURNS text AS '") + REGRESS_GIN_PATH +
                 "' LANGUAGE C STRICT");
    /* Keys 0 to 3 in 15,000 rows each (posting trees of 12 leaves), and one key of each row's own. */
    query(c, "CREATE TABLE v (id int4, a int4[])");
    query(c, "INSERT INTO v SELECT i, ARRAY[i % 4, 1000000 + i] FROM generate_series(1, 60000) i");
    query(c, "CREATE INDEX v_a ON v USING gin (a) WITH (fastupdate = off)");
    query(c, "CHECKPOINT");
    query(c, "DELETE FROM v WHERE id <= 30000");
    auto [deleted, reusable] = vacuum_pages(c, "v");
    EXPECT_GE(deleted, 4 * 5) << "each tree loses its first leaves";
    EXPECT_EQ(reusable, deleted);
    query(c, "INSERT INTO v SELECT i, ARRAY[i % 4, 1000000 + i] FROM generate_series(60001, 90000) i");
    kill_server_processes(c);
    restart_after_kill(c);

    std::string forced = "SET enable_seqscan = off; SET enable_indexscan = off; ";
    auto answers_as_the_table = [&] {
        EXPECT_EQ(query(c, "SELECT gin_index_check('v_a')"), "ok\n");
        /* Every 7th row by its own key (all of them would make the recheck quadratic). */
        std::string own = "(SELECT array_agg(id + 1000000) FROM v WHERE id % 7 = 0)";
        std::string plan = query(c, forced + "EXPLAIN SELECT id FROM v WHERE a && " + own);
        ASSERT_NE(plan.find("Bitmap Index Scan on v_a"), std::string::npos) << plan;
        EXPECT_EQ(numbers_in(query(c, forced + "SELECT id FROM v WHERE a && " + own)),
                  numbers_in(query(c, "SELECT id FROM v WHERE id % 7 = 0")));
        for (const char *cond : {"a @> '{0}'", "a @> '{3}'", "a && '{1,2}'", "a @> '{1, 1020001}'",
                                 "a && '{1000007, 1060001, 1089999}'"}) {
            std::string q = std::string("SELECT count(*) FROM v WHERE ") + cond;
            EXPECT_EQ(query(c, forced + q), query(c, "SET enable_bitmapscan = off; " + q)) << cond;
        }
    };
    {
        SCOPED_TRACE("after the crash");
        answers_as_the_table();
    }
    EXPECT_EQ(query(c, "SELECT count(*) FROM v"), "60000\n");
    /* The refill needed more pages than were deleted, and took every one of them back. */
    EXPECT_EQ(vacuum_pages(c, "v").second, 0) << "a deleted page was left unused";
    /* Pages deleted after recovery are deleted and taken back alike. */
    query(c, "DELETE FROM v WHERE id > 60000");
    EXPECT_GT(vacuum_pages(c, "v").first, 0);
    query(c, "INSERT INTO v SELECT i, ARRAY[i % 4, 1000000 + i] FROM generate_series(90001, 120000) i");
    {
        SCOPED_TRACE("after a second round");
        answers_as_the_table();
    }
}

// The restarts after a kill: a start that fails while the old server is
// still going is tried again, and so is a recovery that failed once; one that
// fails twice the same way ends them with its error, at the second attempt.
TEST(KillRoundRestart, ARecoveryThatFailsTwiceTheSameWayEndsTheRestartsWithItsError)
{
    const std::string busy = "FATAL:  lock file \"qxmaster.pid\" already exists\n";
    auto recovery = [](const std::string &error) {
        return "LOG:  database system was interrupted; last known up at now\n"
               "FATAL:  the database system is starting up\n" +
               error +
               "\nCONTEXT:  xlog redo insert\n"
               "LOG:  startup process (PID 12) was terminated by signal 6: Aborted\n"
               "LOG:  aborting startup due to startup process failure\n";
    };
    const std::string addFailed = "PANIC:  failed to add item to index page in \"g_a\"";
    const std::string other = "PANIC:  invalid page header in block 3 of relation base/1/16400";
    struct Case {
        const char *name;
        std::vector<std::string> failures; /* what each failed attempt logs; the next attempt succeeds */
        int attempts;
        std::optional<std::string> result;
    } cases[] = {
        {"the old server was still going", {busy, busy, busy}, 4, std::nullopt},
        {"recovery failed once", {recovery(addFailed)}, 2, std::nullopt},
        {"two different failures", {recovery(addFailed), busy, recovery(addFailed), recovery(other)}, 5,
         std::nullopt},
        {"the same failure twice", {recovery(addFailed), recovery(addFailed), recovery(addFailed)}, 2,
         "recovery failed twice the same way: " + addFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        int calls = 0;
        std::optional<std::string> result = start_until_up(
            [&] {
                size_t attempt = size_t(calls++);
                if (attempt >= c.failures.size())
                    return Outcome{0, "", ""};
                log += c.failures[attempt];
                return Outcome{1, "", "could not start server"};
            },
            [&] { return log; });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.attempts);
    }
    EXPECT_EQ(recovery_failure(busy), "");
}

INSTANTIATE_TEST_SUITE_P(FastUpdate, GinKill, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "On" : "Off"; });

} // namespace
