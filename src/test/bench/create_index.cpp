// CREATE INDEX on an int4 column of 1e6 rows against a full sort of the same
// keys with nothing sent (`SELECT a FROM ci ORDER BY a OFFSET 1000000`).
// BM_CreateIndexAgainstSort interleaves them (the index is dropped after
// each build) and reports ratio = build / sort: the goal is <= 2.0.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory.
#include "corvex.h"

#include "template1_backend_main.h"

#include "tcop/tcopprot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

void sql(const char *text)
{
    exec_simple_query(text);
}

void BM_CreateIndex(benchmark::State &state)
{
    for (auto _ : state) {
        sql("CREATE INDEX ci_a ON ci (a)");
        state.PauseTiming();
        sql("DROP INDEX ci_a");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_FullSort(benchmark::State &state)
{
    for (auto _ : state)
        sql("SELECT a FROM ci ORDER BY a OFFSET 1000000");
    state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_CreateIndexAgainstSort(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> build{0}, sort{0};
    for (auto _ : state) {
        auto t0 = clock::now();
        sql("CREATE INDEX ci_a ON ci (a)");
        auto t1 = clock::now();
        sql("DROP INDEX ci_a");
        auto t2 = clock::now();
        sql("SELECT a FROM ci ORDER BY a OFFSET 1000000");
        auto t3 = clock::now();
        build += t1 - t0;
        sort += t3 - t2;
    }
    double n = double(state.iterations());
    state.counters["build_ms"] = build.count() / n;
    state.counters["sort_ms"] = sort.count() / n;
    state.counters["ratio"] = build.count() / sort.count();
}

BENCHMARK(BM_CreateIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullSort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CreateIndexAgainstSort)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        sql("CREATE TABLE ci (a int)");
        /* Keys in an order unlike the table's, so that both sides really sort. */
        sql("INSERT INTO ci SELECT (g::int8 * 7919 % 1000003)::int FROM generate_series(1, 1000000) g");
        /* Settle hint bits and the buffer cache before either side is timed. */
        sql("SELECT count(*) FROM ci");
    });
}
