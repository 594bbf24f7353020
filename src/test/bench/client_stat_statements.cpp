// What preloading the statement statistics costs a client: 100,000 runs of
// the prepared `SELECT v FROM t WHERE k = $1` through libzq on a server with
// qx_stat_statements preloaded, against the same runs on a server without
// it, in alternating rounds of 10,000 so that machine load falls on both.
// Prints both times and ratio = with / without: the goal is <= 1.1.
//
// The two clusters live in scratch directories of /tmp (CORVEX_TEST_SCRATCH
// to choose another disk); run it as root or as the server account.
#include "endtoend/cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace endtoend;

constexpr int kRuns = 100000;
constexpr int kRound = 10000;

bool set_up(Cluster &cluster, bool preload)
{
    if (cluster.mkcluster().status != 0)
        return false;
    std::ofstream(cluster.root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
    if (preload)
        std::ofstream(cluster.root() + "/data/corvex.conf", std::ios::app)
            << "shared_preload_libraries = 'qx_stat_statements'\n";
    Outcome started = cluster.start();
    if (started.status != 0) {
        fprintf(stderr, "%s%s%s", started.out.c_str(), started.err.c_str(), cluster.log().c_str());
        return false;
    }
    return true;
}

ZQconn *connect_prepared(const Cluster &cluster)
{
    ZQconn *conn = ZQconnectdb((cluster.conninfo() + " user=corvex").c_str());
    if (ZQstatus(conn) != CONNECTION_OK) {
        fprintf(stderr, "%s", ZQerrorMessage(conn));
        return nullptr;
    }
    const char *setup[] = {"CREATE TABLE t (k int4 PRIMARY KEY, v text)",
                           "INSERT INTO t SELECT i, 'value ' || i::text FROM generate_series(1, 10000) i"};
    for (const char *sql : setup) {
        ZQresult *res = ZQexec(conn, sql);
        bool ok = ZQresultStatus(res) == ZQRES_COMMAND_OK;
        ZQclear(res);
        if (!ok) {
            fprintf(stderr, "%s: %s", sql, ZQerrorMessage(conn));
            return nullptr;
        }
    }
    ZQresult *res = ZQprepare(conn, "get", "SELECT v FROM t WHERE k = $1", 1, nullptr);
    bool ok = ZQresultStatus(res) == ZQRES_COMMAND_OK;
    ZQclear(res);
    if (!ok) {
        fprintf(stderr, "prepare: %s", ZQerrorMessage(conn));
        return nullptr;
    }
    return conn;
}

// Seconds for n runs starting at key first.
double run_round(ZQconn *conn, int first, int n, bool *ok)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        std::string key = std::to_string((first + i) % 10000 + 1);
        const char *values[1] = {key.c_str()};
        ZQresult *res = ZQexecPrepared(conn, "get", 1, values, nullptr, nullptr, 0);
        if (ZQresultStatus(res) != ZQRES_TUPLES_OK || ZQntuples(res) != 1) {
            fprintf(stderr, "run: %s", ZQerrorMessage(conn));
            *ok = false;
        }
        ZQclear(res);
        if (!*ok)
            break;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    Cluster plain, with;
    if (!set_up(plain, false) || !set_up(with, true))
        return 1;
    ZQconn *plain_conn = connect_prepared(plain);
    ZQconn *with_conn = connect_prepared(with);
    if (plain_conn == nullptr || with_conn == nullptr)
        return 1;
    bool ok = true;
    /* A warm-up round on each, not counted. */
    run_round(plain_conn, 0, kRound, &ok);
    run_round(with_conn, 0, kRound, &ok);
    double plain_s = 0, with_s = 0;
    for (int done = 0; ok && done < kRuns; done += kRound) {
        plain_s += run_round(plain_conn, done, kRound, &ok);
        with_s += run_round(with_conn, done, kRound, &ok);
    }
    if (!ok)
        return 1;
    /* The runs must have been counted, or the comparison measures nothing. */
    ZQresult *res = ZQexec(with_conn, "CREATE EXTENSION qx_stat_statements");
    ZQclear(res);
    res = ZQexec(with_conn, "SELECT calls FROM qx_stat_statements WHERE query = 'SELECT v FROM t WHERE k = $1'");
    printf("calls counted = %s\n", ZQresultStatus(res) == ZQRES_TUPLES_OK && ZQntuples(res) == 1
                                       ? ZQgetvalue(res, 0, 0)
                                       : ZQerrorMessage(with_conn));
    ZQclear(res);
    printf("without = %.3f s, with = %.3f s for %d runs each\n", plain_s, with_s, kRuns);
    printf("ratio = %.3f\n", with_s / plain_s);
    ZQfinish(plain_conn);
    ZQfinish(with_conn);
    plain.ctl({"stop", "-m", "fast", "-w"});
    with.ctl({"stop", "-m", "fast", "-w"});
    plain.forget_started();
    with.forget_started();
    return 0;
}
