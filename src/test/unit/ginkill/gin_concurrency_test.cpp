// GIN under concurrent use: eight clients insert random arrays (some rows
// deleted again) while four scan and one vacuums, with a work_mem small
// enough that inserters start cleanups of the pending list. Each scan runs in
// a repeatable-read transaction and counts its rows twice, through the index
// and through the table: the counts agree, so no scan misses a row committed
// before it started nor sees a row twice while the row moves from the list
// into the trees. Inserters that split the trees while scanners count, and
// that (with fast update) run cleanups meeting each other, leave an index
// the checker accepts.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace endtoend;

constexpr int kInserters = 8;
constexpr int kScanners = 4;
constexpr int kRounds = 150;

bool exec_ok(ZQconn *conn, const std::string &sql, ExecStatusType want)
{
    ZQresult *res = ZQexec(conn, sql.c_str());
    bool ok = res != nullptr && ZQresultStatus(res) == want;
    ZQclear(res);
    return ok;
}

std::string value(ZQconn *conn, const std::string &sql)
{
    ZQresult *res = ZQexec(conn, sql.c_str());
    std::string out = res != nullptr && ZQresultStatus(res) == ZQRES_TUPLES_OK && ZQntuples(res) > 0
                          ? ZQgetvalue(res, 0, 0)
                          : std::string("error: ") + ZQerrorMessage(conn);
    ZQclear(res);
    return out;
}

// Exit status 0: all inserts went through.
[[noreturn]] void inserter(const std::string &conninfo, int client)
{
    become_server_user();
    ZQconn *conn = ZQconnectdb(conninfo.c_str());
    if (ZQstatus(conn) != CONNECTION_OK)
        _exit(3);
    std::mt19937 gen(unsigned(client) * 104729u + 1u);
    for (int i = 0; i < kRounds; i++) {
        std::string arr = "ARRAY[" + std::to_string(gen() % 40);
        for (unsigned k = gen() % 5; k > 0; k--)
            arr += "," + std::to_string(gen() % 40);
        arr += "]::int4[]";
        int id = client * 100000 + i;
        if (!exec_ok(conn, "INSERT INTO c VALUES (" + std::to_string(id) + ", " + arr + ")", ZQRES_COMMAND_OK))
            _exit(4);
        if (i % 10 == 9 &&
            !exec_ok(conn, "DELETE FROM c WHERE id = " + std::to_string(id - 5), ZQRES_COMMAND_OK))
            _exit(5);
    }
    ZQfinish(conn);
    _exit(0);
}

// Exit status 0: every scan agreed with the table; 6: one did not.
// Counts the rows matching cond through the index and through the table in one
// snapshot; a difference is written to the report and ends the client.
void count_both_ways(ZQconn *conn, const char *table, const std::string &cond, const std::string &report)
{
    if (!exec_ok(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ", ZQRES_COMMAND_OK))
        _exit(4);
    std::string query = std::string("SELECT count(*) FROM ") + table + " WHERE " + cond;
    exec_ok(conn, "SET LOCAL enable_seqscan = off", ZQRES_COMMAND_OK);
    exec_ok(conn, "SET LOCAL enable_indexscan = off", ZQRES_COMMAND_OK);
    std::string byIndex = value(conn, query);
    exec_ok(conn, "SET LOCAL enable_seqscan = on", ZQRES_COMMAND_OK);
    exec_ok(conn, "SET LOCAL enable_bitmapscan = off", ZQRES_COMMAND_OK);
    std::string byTable = value(conn, query);
    exec_ok(conn, "COMMIT", ZQRES_COMMAND_OK);
    if (byIndex != byTable) {
        FILE *f = fopen(report.c_str(), "a");
        if (f != nullptr) {
            fprintf(f, "%s: index %s, table %s\n", cond.c_str(), byIndex.c_str(), byTable.c_str());
            fclose(f);
        }
        _exit(6);
    }
}

[[noreturn]] void scanner(const std::string &conninfo, int client, const std::string &report)
{
    become_server_user();
    ZQconn *conn = ZQconnectdb(conninfo.c_str());
    if (ZQstatus(conn) != CONNECTION_OK)
        _exit(3);
    std::mt19937 gen(unsigned(client) * 7u + 3u);
    for (int i = 0; i < kRounds / 2; i++) {
        std::string q = "'{" + std::to_string(gen() % 40) + "," + std::to_string(gen() % 40) + "}'";
        const char *op = (i % 3 == 0) ? "&&" : (i % 3 == 1) ? "@>" : "<@";
        std::string cond = std::string("a ") + op + " " + q;
        count_both_ways(conn, "c", cond, report);
    }
    ZQfinish(conn);
    _exit(0);
}

[[noreturn]] void vacuumer(const std::string &conninfo)
{
    become_server_user();
    ZQconn *conn = ZQconnectdb(conninfo.c_str());
    if (ZQstatus(conn) != CONNECTION_OK)
        _exit(3);
    for (int i = 0; i < 10; i++) {
        if (!exec_ok(conn, "VACUUM c", ZQRES_COMMAND_OK))
            _exit(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ZQfinish(conn);
    _exit(0);
}

TEST(GinConcurrency, ScansAgreeWithTheTableWhileOthersInsertAndVacuum)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    ASSERT_EQ(c.start().status, 0) << c.log();
    auto sql = [&](const std::string &s) {
        Outcome o = c.qxsh({"-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", s});
        EXPECT_EQ(o.status, 0) << s << "\n" << o.err;
        return o.out;
    };
    sql("CREATE TABLE c (id int4, a int4[])");
    sql("INSERT INTO c SELECT i, ARRAY[i % 40, i % 7] FROM generate_series(1, 500) i");
    sql("CREATE INDEX c_a ON c USING gin (a)");
    sql("ALTER DATABASE " + server_user_name() + " SET work_mem = '64kB'");
    std::string report = c.root() + "/scan_report";
    std::fclose(std::fopen(report.c_str(), "w"));
    chmod(report.c_str(), 0666);

    std::vector<pid_t> pids;
    for (int k = 0; k < kInserters; k++) {
        pid_t pid = fork();
        if (pid == 0)
            inserter(c.conninfo(), k + 1);
        pids.push_back(pid);
    }
    for (int k = 0; k < kScanners; k++) {
        pid_t pid = fork();
        if (pid == 0)
            scanner(c.conninfo(), k + 1, report);
        pids.push_back(pid);
    }
    pid_t pid = fork();
    if (pid == 0)
        vacuumer(c.conninfo());
    pids.push_back(pid);
    for (pid_t p : pids) {
        int status = 0;
        waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "client " << p << " status " << status << "\n" << slurp_file(report);
    }
    EXPECT_EQ(slurp_file(report), "");
    std::string forced = "SET enable_seqscan = off; SET enable_indexscan = off; ";
    EXPECT_EQ(sql(forced + "SELECT count(*) FROM c WHERE a @> '{}'"),
              sql("SET enable_bitmapscan = off; SELECT count(*) FROM c WHERE a IS NOT NULL"));
}

// Inserters whose rows split the trees while scanners count: every row has
// key 0 and one of keys 1 to 3 (posting trees whose leaves split), and two
// keys of its own (entry leaves that split, and the root). Exit status 0: all
// inserts went through.
constexpr int kSplitRounds = 800;

[[noreturn]] void split_inserter(const std::string &conninfo, int client)
{
    become_server_user();
    ZQconn *conn = ZQconnectdb(conninfo.c_str());
    if (ZQstatus(conn) != CONNECTION_OK)
        _exit(3);
    for (int i = 0; i < kSplitRounds; i++) {
        int id = client * 100000 + i;
        std::string arr = "ARRAY[0, " + std::to_string(1 + id % 3) + ", " + std::to_string(1000000 + id) + ", " +
                          std::to_string(2000000 + (id * 7919) % 65536) + "]";
        if (!exec_ok(conn, "INSERT INTO s VALUES (" + std::to_string(id) + ", " + arr + ")", ZQRES_COMMAND_OK))
            _exit(4);
    }
    ZQfinish(conn);
    _exit(0);
}

// Exit status 0: every scan agreed with the table; 6: one did not.
[[noreturn]] void split_scanner(const std::string &conninfo, int client, const std::string &report)
{
    become_server_user();
    ZQconn *conn = ZQconnectdb(conninfo.c_str());
    if (ZQstatus(conn) != CONNECTION_OK)
        _exit(3);
    std::mt19937 gen(unsigned(client) * 31u + 7u);
    for (int i = 0; i < kSplitRounds / 2; i++) {
        std::string cond;
        switch (i % 3) {
        case 0:
            cond = "a @> '{0}'";
            break;
        case 1:
            cond = "a @> '{" + std::to_string(1 + gen() % 3) + "}'";
            break;
        default:
            cond = "a && '{" + std::to_string(1000000 + (1 + gen() % 8) * 100000 + gen() % kSplitRounds) + "," +
                   std::to_string(2000000 + gen() % 65536) + "}'";
        }
        count_both_ways(conn, "s", cond, report);
    }
    ZQfinish(conn);
    _exit(0);
}

// With fastupdate off the inserters split entry leaves, the root and
// posting-tree leaves while scans run; with it on, and a small work_mem,
// they also run cleanups of the pending list that meet each other. The
// checker passes afterwards and every row is found.
class GinConcurrentSplits : public ::testing::TestWithParam<bool> {};

TEST_P(GinConcurrentSplits, ScansCountEveryRowWhileInsertersSplitTheTrees)
{
    bool fastupdate = GetParam();
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    ASSERT_EQ(c.start().status, 0) << c.log();
    auto sql = [&](const std::string &s) {
        Outcome o = c.qxsh({"-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", s});
        EXPECT_EQ(o.status, 0) << s << "\n" << o.err;
        return o.out;
    };
    sql("CREATE TABLE s (id int4, a int4[])");
    sql("INSERT INTO s SELECT i, ARRAY[0, 1 + i % 3, 1000000 + i] FROM generate_series(1, 200) i");
    sql(std::string("CREATE INDEX s_a ON s USING gin (a) WITH (fastupdate = ") + (fastupdate ? "on" : "off") + ")");
    sql("ALTER DATABASE " + server_user_name() + " SET work_mem = '64kB'");
    sql(std::string("CREATE FUNCTION gin_index_check(regclass) RETURNS text AS '") + REGRESS_GIN_PATH +
        "' LANGUAGE C STRICT");
    std::string report = c.root() + "/split_report";
    std::fclose(std::fopen(report.c_str(), "w"));
    chmod(report.c_str(), 0666);

    std::vector<pid_t> pids;
    for (int k = 0; k < kInserters; k++) {
        pid_t pid = fork();
        if (pid == 0)
            split_inserter(c.conninfo(), k + 1);
        pids.push_back(pid);
    }
    for (int k = 0; k < kScanners; k++) {
        pid_t pid = fork();
        if (pid == 0)
            split_scanner(c.conninfo(), k + 1, report);
        pids.push_back(pid);
    }
    for (pid_t p : pids) {
        int status = 0;
        waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "client " << p << " status " << status << "\n" << slurp_file(report);
    }
    EXPECT_EQ(slurp_file(report), "");
    EXPECT_EQ(sql("SELECT gin_index_check('s_a')"), "ok\n");
    std::string rows = std::to_string(200 + kInserters * kSplitRounds) + "\n";
    std::string forced = "SET enable_seqscan = off; SET enable_indexscan = off; ";
    EXPECT_EQ(sql(forced + "SELECT count(*) FROM s WHERE a @> '{0}'"), rows);
    EXPECT_EQ(sql(forced + "SELECT count(*) FROM s WHERE a && '{1,2,3}'"), rows);
    EXPECT_EQ(sql("SET enable_bitmapscan = off; SELECT count(DISTINCT a[3]) FROM s"), rows);
    EXPECT_EQ(sql(forced + "SELECT count(*) FROM s WHERE a && (SELECT array_agg(a[3]) FROM s)"), rows);
    sql("VACUUM s");
    EXPECT_EQ(sql("SELECT gin_index_check('s_a')"), "ok\n");
    EXPECT_EQ(sql(forced + "SELECT count(*) FROM s WHERE a @> '{0}'"), rows);
}

INSTANTIATE_TEST_SUITE_P(FastUpdate, GinConcurrentSplits, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "On" : "Off"; });

} // namespace
