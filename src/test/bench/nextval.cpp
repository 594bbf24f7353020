// nextval through the protocol against a round trip of `SELECT 1`, on one
// connection to a running server: `SELECT nextval('s')` as a simple query,
// interleaved with `SELECT 1`. BM_NextvalAgainstSelectOne reports both mean
// times and ratio = nextval / SELECT 1: the goal is <= 1.5.
//
// Run it from a directory on the disk to measure: the server's cluster lives
// in the scratch directory of the test fixture (CORVEX_TEST_SCRATCH, or /tmp).
#include "corvex.h"

#include "support/cluster_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

namespace {

ClusterFixture *server = nullptr;
int client = -1;

bool query(const std::string &sql)
{
    std::string reply = rawclient::simple_query(client, sql);
    return !reply.empty() && rawclient::first_error(reply).empty();
}

void BM_NextvalAgainstSelectOne(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::micro> select1{0}, nextval{0};
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = query("SELECT 1");
        auto t1 = clock::now();
        ok = ok && query("SELECT nextval('s')");
        auto t2 = clock::now();
        if (!ok) {
            state.SkipWithError("a step failed");
            break;
        }
        select1 += t1 - t0;
        nextval += t2 - t1;
    }
    double n = double(state.iterations());
    state.counters["select1_us"] = select1.count() / n;
    state.counters["nextval_us"] = nextval.count() / n;
    state.counters["ratio"] = nextval.count() / select1.count();
}

BENCHMARK(BM_NextvalAgainstSelectOne)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(100000);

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
        if (client < 0 || !query("CREATE SEQUENCE s")) {
            fprintf(stderr, "could not set up the client or the sequence\n");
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
