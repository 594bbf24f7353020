// A point select by primary key through the protocol against a round trip
// of `SELECT 1`, on one connection to a running server: `SELECT b FROM pk
// WHERE a = $1` over a table of 2^20 rows, parsed once as a named statement
// and run with a new key each time through the extended protocol (Bind,
// Execute, Sync), interleaved with `SELECT 1` as a simple query.
// BM_PointSelectAgainstSelectOne reports both mean times and
// ratio = point select / SELECT 1: the goal is <= 1.5.
//
// Run it from a directory on the disk to measure: the server's cluster lives
// in the scratch directory of the test fixture (CORVEX_TEST_SCRATCH, or /tmp).
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace {

ClusterFixture *server = nullptr;
int client = -1;
constexpr int kLog2Rows = 20;

bool query(const std::string &sql)
{
    std::string reply = rawclient::simple_query(client, sql);
    return !reply.empty() && rawclient::first_error(reply).empty();
}

bool exchange(const std::string &bytes)
{
    if (!rawclient::send_all(client, bytes))
        return false;
    std::string reply = rawclient::read_until_ready(client);
    return !reply.empty() && rawclient::first_error(reply).empty();
}

bool prepare()
{
    return exchange(rawclient::parse_int4_statement("pk_get", "SELECT b FROM pk WHERE a = $1"));
}

// Bind, Execute and Sync of the prepared statement for key.
bool point_select(int key)
{
    return exchange(rawclient::execute_int4_statement("pk_get", key));
}

int next_key(uint32_t &x)
{
    x = x * 1103515245u + 12345u;
    return int((x >> 8) % (1u << kLog2Rows)) + 1;
}

void BM_PointSelect(benchmark::State &state)
{
    uint32_t x = 1;
    for (auto _ : state)
        if (!point_select(next_key(x))) {
            state.SkipWithError("the point select failed");
            break;
        }
}

void BM_SelectOne(benchmark::State &state)
{
    for (auto _ : state)
        if (!query("SELECT 1")) {
            state.SkipWithError("the select failed");
            break;
        }
}

void BM_PointSelectAgainstSelectOne(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::micro> select1{0}, point{0};
    uint32_t x = 7;
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = query("SELECT 1");
        auto t1 = clock::now();
        ok = ok && point_select(next_key(x));
        auto t2 = clock::now();
        if (!ok) {
            state.SkipWithError("a step failed");
            break;
        }
        select1 += t1 - t0;
        point += t2 - t1;
    }
    double n = double(state.iterations());
    state.counters["select1_us"] = select1.count() / n;
    state.counters["point_us"] = point.count() / n;
    state.counters["ratio"] = point.count() / select1.count();
}

BENCHMARK(BM_PointSelect)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SelectOne)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PointSelectAgainstSelectOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The table: one row, then each statement doubles it with keys after the last.
bool load()
{
    if (!query("CREATE TABLE pk (a int PRIMARY KEY, b int)") || !query("INSERT INTO pk VALUES (1, 1)"))
        return false;
    for (int i = 0; i < kLog2Rows; i++) {
        std::string n = std::to_string(1 << i);
        if (!query("INSERT INTO pk SELECT a + " + n + ", b FROM pk"))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        server = new ClusterFixture();
        if (!server->start_and_wait()) {
            fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
            return 1;
        }
        client = rawclient::login(server->connect_unix());
        if (client < 0 || !load() || !prepare()) {
            fprintf(stderr, "could not set up the client, the table or the statement\n");
            return 1;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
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
