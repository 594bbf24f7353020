// A PL/qxSQL body of 40,000 assignments run as a DO block against the same
// body created as a function and called once, on one connection to a
// running server. Both compile the body, plan each statement and run it;
// the DO block also frees what it compiled. BM_DoAgainstFunction reports
// the milliseconds of each and ratio = DO / (CREATE FUNCTION + call), which
// stays near 1 whatever the number of statements.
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
constexpr int kStatements = 40000;

bool query(const std::string &sql)
{
    std::string reply = rawclient::simple_query(client, sql, std::chrono::seconds(300));
    return !reply.empty() && rawclient::first_error(reply).empty();
}

std::string body()
{
    std::string b = "DECLARE x int := 0; BEGIN ";
    for (int i = 0; i < kStatements; i++)
        b += "x := x + 1; ";
    return b + "END";
}

void BM_DoAgainstFunction(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> inline_block{0}, function{0};
    const std::string text = body();
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = query("DO $body$" + text + "$body$");
        auto t1 = clock::now();
        ok = ok && query("CREATE OR REPLACE FUNCTION plq_long() RETURNS void LANGUAGE plqxsql AS $body$" + text +
                         "$body$") && query("SELECT plq_long()");
        auto t2 = clock::now();
        /* the next round compiles it again */
        ok = ok && query("DROP FUNCTION plq_long()");
        if (!ok) {
            state.SkipWithError("a step failed");
            break;
        }
        inline_block += t1 - t0;
        function += t2 - t1;
    }
    double n = double(state.iterations());
    state.counters["do_ms"] = inline_block.count() / n;
    state.counters["function_ms"] = function.count() / n;
    state.counters["ratio"] = inline_block.count() / function.count();
}

BENCHMARK(BM_DoAgainstFunction)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        if (client < 0 || !query("CREATE EXTENSION plqxsql")) {
            fprintf(stderr, "could not set up the client or the language\n");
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
