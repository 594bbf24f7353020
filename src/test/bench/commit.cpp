// Autocommit commits per second of one client: `INSERT INTO c VALUES (1)`
// sent as a simple query to a running server whose WAL is durable (fsync
// on, the default wal_sync_method), one commit each, against what one such
// commit cannot do without, measured in the same run: an 8 kB O_DSYNC write
// into a file of the cluster's WAL directory (the flush) and a `SELECT 1`
// round trip on the same connection. BM_CommitAgainstFloor interleaves the
// three, one of each per iteration, and reports their mean times and
// commit_share = (flush + round trip) / commit: the goal is >= 0.8.
// BM_AutocommitInsertClients runs the insert from 8 clients at once.
//
// Run it from a directory on the disk to measure: the server's cluster lives
// in the scratch directory of the test fixture (CORVEX_TEST_SCRATCH, or /tmp).
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

ClusterFixture *server = nullptr;
int client = -1;
int flush_fd = -1;
std::vector<char> page(8192, 'w');

// One statement on connection fd; false when the server answered with an error or not at all.
bool query_on(int fd, const char *sql)
{
    std::string reply = rawclient::simple_query(fd, sql);
    return !reply.empty() && rawclient::first_error(reply).empty();
}

bool query(const char *sql)
{
    return query_on(client, sql);
}

// One 8 kB synchronous write at the start of the file, as a commit rewrites its partial WAL page.
bool flush_write()
{
    return pwrite(flush_fd, page.data(), page.size(), 0) == ssize_t(page.size());
}

void BM_AutocommitInsert(benchmark::State &state)
{
    for (auto _ : state)
        if (!query("INSERT INTO c VALUES (1)")) {
            state.SkipWithError("the insert failed");
            break;
        }
    state.counters["commits/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same from several clients at once, each on a connection of its own:
// commits/s is their sum, to hold against one client's (group flush: one
// WAL flush serves the commits queued behind it).
void BM_AutocommitInsertClients(benchmark::State &state)
{
    int fd = rawclient::login(server->connect_unix());
    for (auto _ : state)
        if (fd < 0 || !query_on(fd, "INSERT INTO c VALUES (1)")) {
            state.SkipWithError("the insert failed");
            break;
        }
    if (fd >= 0)
        close(fd);
    state.counters["commits/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SelectOne(benchmark::State &state)
{
    for (auto _ : state)
        if (!query("SELECT 1")) {
            state.SkipWithError("the select failed");
            break;
        }
}

void BM_DsyncWrite8k(benchmark::State &state)
{
    for (auto _ : state)
        if (!flush_write()) {
            state.SkipWithError("the write failed");
            break;
        }
}

void BM_CommitAgainstFloor(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> flush{0}, rtt{0}, commit{0};
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = flush_write();
        auto t1 = clock::now();
        ok = ok && query("SELECT 1");
        auto t2 = clock::now();
        ok = ok && query("INSERT INTO c VALUES (1)");
        auto t3 = clock::now();
        if (!ok) {
            state.SkipWithError("a step failed");
            break;
        }
        flush += t1 - t0;
        rtt += t2 - t1;
        commit += t3 - t2;
    }
    double n = double(state.iterations());
    state.counters["flush_ms"] = flush.count() / n;
    state.counters["select1_ms"] = rtt.count() / n;
    state.counters["commit_ms"] = commit.count() / n;
    state.counters["commits/s"] = n * 1000.0 / commit.count();
    state.counters["floor/s"] = n * 1000.0 / (flush.count() + rtt.count());
    state.counters["commit_share"] = (flush.count() + rtt.count()) / commit.count();
}

BENCHMARK(BM_AutocommitInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AutocommitInsertClients)->Threads(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SelectOne)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DsyncWrite8k)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CommitAgainstFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    try {
        server = new ClusterFixture();
        server->rewrite_conf("fsync = on\n");
        if (!server->start_and_wait()) {
            fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
            return 1;
        }
        client = rawclient::login(server->connect_unix());
        std::string flush_path = server->data_dir() + "/qx_xlog/bench_flush";
        flush_fd = open(flush_path.c_str(), O_WRONLY | O_CREAT | O_DSYNC, 0600);
        if (client < 0 || flush_fd < 0 || !query("CREATE TABLE c (a int)")) {
            fprintf(stderr, "could not set up the client, the table or %s\n", flush_path.c_str());
            return 1;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        close(flush_fd);
        unlink(flush_path.c_str());
        close(client);
        server->signal(SIGINT);
        server->wait_exit();
        delete server;
        return 0;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
