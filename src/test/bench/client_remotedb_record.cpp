// Rows of a remote query through remotedb against the same query run
// locally, in one run over two clusters of the build tree (made with
// mkcluster, started with qx_ctl as the unprivileged account):
// BM_RemoteRecordAgainstLocal times
//   SELECT count(*) FROM remotedb_record('c', '<q>') AS t(a int, b text)
// on a named connection to the second cluster, against the same query run
// locally, SELECT count(*) FROM (<q> OFFSET 0) s, where <q> is
// SELECT g, md5(g::text) FROM generate_series(1, 100000) g (OFFSET 0 keeps
// the planner from dropping the md5 column that count(*) does not read, so
// both sides compute the same rows); ratio = remote / local, the goal is
// <= 3. Also reported: the same count without OFFSET 0 (md5 skipped), and
// the time of this client fetching the rows from the second cluster itself
// (what the remote server and the protocol cost without the module).
#include "libzq/libzq-fe.h"

#include <benchmark/benchmark.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string scratch;
ZQconn *local = nullptr;
ZQconn *direct = nullptr; /* the benchmark's own connection to the second cluster */

const char *const kQuery = "SELECT g, md5(g::text) FROM generate_series(1, 100000) g";

/* Runs a shell command as the server account when we are root; true on success. */
bool run(const std::string &cmd)
{
    std::string full = geteuid() == 0 ? "runuser -u corvex -- sh -c '" + cmd + "'" : cmd;
    return system(full.c_str()) == 0;
}

int port_of(int n) { return 20000 + (getpid() % 20000) + n; }

bool start_cluster(const std::string &name, int port)
{
    std::string data = scratch + "/" + name;
    return run(std::string(BENCH_BINDIR) + "/mkcluster -D " + data + " -L " + BENCH_SHAREDIR +
               " -A trust --no-locale -E UTF8 > " + data + ".mk.log 2>&1") &&
           run(std::string(BENCH_BINDIR) + "/qx_ctl start -w -D " + data + " -l " + data + ".log -o \"-p " +
               std::to_string(port) + " -k " + scratch + " -c listen_addresses= -c dynamic_library_path=" +
               BENCH_PKGLIBDIR + "\" > /dev/null 2>&1");
}

void stop_cluster(const std::string &name)
{
    run(std::string(BENCH_BINDIR) + "/qx_ctl stop -w -m fast -D " + scratch + "/" + name + " > /dev/null 2>&1");
}

bool exec_ok(const std::string &sql)
{
    ZQresult *res = ZQexec(local, sql.c_str());
    ExecStatusType st = ZQresultStatus(res);
    if (st != ZQRES_COMMAND_OK && st != ZQRES_TUPLES_OK)
        fprintf(stderr, "%s: %s", sql.c_str(), ZQerrorMessage(local));
    ZQclear(res);
    return st == ZQRES_COMMAND_OK || st == ZQRES_TUPLES_OK;
}

double timed(const std::string &sql)
{
    auto t0 = std::chrono::steady_clock::now();
    if (!exec_ok(sql))
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RemoteRecordAgainstLocal(benchmark::State &state)
{
    std::string remote_sql =
        std::string("SELECT count(*) FROM remotedb_record('c', '") + kQuery + "') AS t(a int, b text)";
    std::string local_sql = std::string("SELECT count(*) FROM (") + kQuery + " OFFSET 0) s";
    std::string pruned_sql = std::string("SELECT count(*) FROM (") + kQuery + ") s";
    double remote_s = 0, local_s = 0, pruned_s = 0, fetch_s = 0;
    for (auto _ : state) {
        double r = timed(remote_sql), l = timed(local_sql), p = timed(pruned_sql);
        pruned_s += p;
        auto t0 = std::chrono::steady_clock::now();
        ZQresult *rows = ZQexec(direct, kQuery);
        bool fetched = ZQntuples(rows) == 100000;
        ZQclear(rows);
        fetch_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r < 0 || l < 0 || p < 0 || !fetched) {
            state.SkipWithError("a query failed");
            break;
        }
        remote_s += r;
        local_s += l;
    }
    state.counters["remote_ms"] = remote_s * 1000 / double(state.iterations());
    state.counters["local_ms"] = local_s * 1000 / double(state.iterations());
    state.counters["local_md5_skipped_ms"] = pruned_s * 1000 / double(state.iterations());
    /* The same rows straight to this client: what the remote side and the protocol cost alone. */
    state.counters["client_fetch_ms"] = fetch_s * 1000 / double(state.iterations());
    state.counters["ratio"] = local_s > 0 ? remote_s / local_s : 0.0;
}

BENCHMARK(BM_RemoteRecordAgainstLocal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    char tmpl[] = "/tmp/bench_remotedb.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    scratch = tmpl;
    chmod(tmpl, 0755);
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("corvex");
        if (pw == nullptr || chown(tmpl, pw->pw_uid, pw->pw_gid) != 0)
            return 1;
    }
    int status = 1;
    if (start_cluster("local", port_of(0)) && start_cluster("remote", port_of(1))) {
        std::string conninfo = "host=" + scratch + " port=" + std::to_string(port_of(0)) + " dbname=corvex user=corvex";
        local = ZQconnectdb(conninfo.c_str());
        std::string remote = "host=" + scratch + " port=" + std::to_string(port_of(1)) + " dbname=corvex user=corvex";
        direct = ZQconnectdb(remote.c_str());
        if (ZQstatus(local) == CONNECTION_OK && ZQstatus(direct) == CONNECTION_OK && exec_ok("CREATE EXTENSION remotedb") &&
            exec_ok("SELECT remotedb_connect('c', '" + remote + "')")) {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        } else {
            fprintf(stderr, "could not set up the session: %s", ZQerrorMessage(local));
        }
        ZQfinish(local);
        ZQfinish(direct);
    } else {
        fprintf(stderr, "could not start the clusters (logs in %s)\n", scratch.c_str());
        return 1;
    }
    stop_cluster("local");
    stop_cluster("remote");
    system(("rm -rf " + scratch).c_str());
    return status;
}
