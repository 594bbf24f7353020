// GiST against its baselines, each pair interleaved in one run:
// - CREATE INDEX USING gist over 1e6 random int4range values against a
//   B-tree build of the same column (goal: ratio <= 5), and the same with
//   buffering = on;
// - `ORDER BY p <-> q LIMIT 10` over 1e6 random points through the index
//   against the same query by a sequential scan and sort, a new q each time
//   (goal: ratio <= 0.01).
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account from a
// directory on the disk to measure).
#include "corvex.h"

#include "template1_backend_main.h"

#include "tcop/tcopprot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;
using ms = std::chrono::duration<double, std::milli>;

void sql(const std::string &text)
{
    exec_simple_query(text.c_str());
}

ms timed(const std::string &text)
{
    auto t0 = clock_type::now();
    sql(text);
    return clock_type::now() - t0;
}

void build_against_btree(benchmark::State &state, const char *with)
{
    ms gist{0}, btree{0};
    for (auto _ : state) {
        gist += timed(std::string("CREATE INDEX rg ON ranges USING gist (r)") + with);
        sql("DROP INDEX rg");
        btree += timed("CREATE INDEX rb ON ranges (r)");
        sql("DROP INDEX rb");
    }
    double n = double(state.iterations());
    state.counters["gist_ms"] = gist.count() / n;
    state.counters["btree_ms"] = btree.count() / n;
    state.counters["ratio"] = gist.count() / btree.count();
}

void BM_GistRangeBuildAgainstBtree(benchmark::State &state)
{
    build_against_btree(state, "");
}

void BM_GistRangeBufferedBuildAgainstBtree(benchmark::State &state)
{
    build_against_btree(state, " WITH (buffering = on)");
}

void BM_GistNearestTenAgainstSortedScan(benchmark::State &state)
{
    std::mt19937 gen(20261230u);
    std::uniform_real_distribution<double> pos(0, 1000);
    ms index{0}, sorted{0};
    for (auto _ : state) {
        std::string q = "SELECT p FROM points ORDER BY p <-> point '(" + std::to_string(pos(gen)) + "," +
                        std::to_string(pos(gen)) + ")' LIMIT 10";
        sql("SET enable_seqscan = off");
        index += timed(q);
        sql("RESET enable_seqscan");
        sql("SET enable_indexscan = off");
        sorted += timed(q);
        sql("RESET enable_indexscan");
    }
    double n = double(state.iterations());
    state.counters["index_ms"] = index.count() / n;
    state.counters["sorted_ms"] = sorted.count() / n;
    state.counters["ratio"] = index.count() / sorted.count();
}

BENCHMARK(BM_GistRangeBuildAgainstBtree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GistRangeBufferedBuildAgainstBtree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GistNearestTenAgainstSortedScan)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        sql("SET maintenance_work_mem = '256MB'");
        sql("CREATE TABLE ranges (r int4range)");
        sql("SELECT setseed(0.25)");
        sql("INSERT INTO ranges SELECT int4range(x, x + 1 + (random() * 100)::int4) "
            "FROM (SELECT (random() * 1e7)::int4 AS x FROM generate_series(1, 1000000)) s");
        sql("CREATE TABLE points (p point)");
        sql("INSERT INTO points SELECT format('(%s,%s)', random() * 1000, random() * 1000)::point "
            "FROM generate_series(1, 1000000)");
        sql("CREATE INDEX points_p ON points USING gist (p)");
        /* Settle hint bits and the buffer cache before anything is timed. */
        sql("SELECT count(*) FROM ranges");
        sql("SELECT count(*) FROM points");
    });
}
