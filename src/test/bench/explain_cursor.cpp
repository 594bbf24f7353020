// Cursors and EXPLAIN ANALYZE against the plain query, on one connection to
// a running server over a table of 2^20 rows:
// - BM_CursorFetchAgainstSelect: the whole table read through a cursor with
//   FETCH 1000 in a loop (in one transaction) against one SELECT of the same
//   rows; ratio = cursor / select, the goal is <= 1.3.
// - BM_ExplainAnalyzeAgainstPlain: EXPLAIN (ANALYZE, TIMING off) of a
//   sequential scan whose filter removes every row against the query itself;
//   ratio = explain / plain, the goal is <= 1.2.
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
constexpr int kLog2Rows = 20;

bool query(const std::string &sql, std::string *reply_out = nullptr)
{
    std::string reply = rawclient::simple_query(client, sql);
    if (reply_out != nullptr)
        *reply_out = reply;
    return !reply.empty() && rawclient::first_error(reply).empty();
}

// The whole table through FETCH 1000 until a FETCH returns nothing.
bool read_through_cursor()
{
    if (!query("BEGIN") || !query("DECLARE bc CURSOR FOR SELECT a, b FROM big"))
        return false;
    static const std::string empty_tag = std::string("FETCH 0") + '\0';
    for (;;) {
        std::string reply;
        if (!query("FETCH 1000 FROM bc", &reply))
            return false;
        if (reply.find(empty_tag) != std::string::npos)
            break;
    }
    return query("COMMIT");
}

template <typename A, typename B>
void ratio_of(benchmark::State &state, A subject, B reference, const char *subject_name, const char *reference_name)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> ref{0}, sub{0};
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = reference();
        auto t1 = clock::now();
        ok = ok && subject();
        auto t2 = clock::now();
        if (!ok) {
            state.SkipWithError("a step failed");
            break;
        }
        ref += t1 - t0;
        sub += t2 - t1;
    }
    double n = double(state.iterations());
    state.counters[reference_name] = ref.count() / n;
    state.counters[subject_name] = sub.count() / n;
    state.counters["ratio"] = sub.count() / ref.count();
}

void BM_CursorFetchAgainstSelect(benchmark::State &state)
{
    ratio_of(
        state, [] { return read_through_cursor(); }, [] { return query("SELECT a, b FROM big"); }, "cursor_ms",
        "select_ms");
}

void BM_ExplainAnalyzeAgainstPlain(benchmark::State &state)
{
    ratio_of(
        state, [] { return query("EXPLAIN (ANALYZE, TIMING off) SELECT a FROM big WHERE b < 0"); },
        [] { return query("SELECT a FROM big WHERE b < 0"); }, "explain_ms", "plain_ms");
}

BENCHMARK(BM_CursorFetchAgainstSelect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExplainAnalyzeAgainstPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

bool load()
{
    return query("CREATE TABLE big (a int4, b int4)") &&
           query("INSERT INTO big SELECT g, g % 1000 FROM generate_series(1, " + std::to_string(1 << kLog2Rows) +
                 ") g");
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
        if (client < 0 || !load()) {
            fprintf(stderr, "could not set up the client or the table\n");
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
