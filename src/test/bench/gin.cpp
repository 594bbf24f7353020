// GIN against its baselines, each pair interleaved in one run:
// - CREATE INDEX USING gin over 1e6 rows of int4[] (5 elements drawn from
//   1e5 values) against a B-tree build of the same 5e6 element keys as rows
//   of one int4 column (goal: ratio <= 1.5);
// - `a @> ARRAY[x, y]` matching about 100 rows, through the GIN bitmap scan
//   against a sequential scan of the same query (goal: ratio <= 0.02), and
//   the same with 10,000 rows waiting in the pending list.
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

void BM_GinBuildAgainstBtreeOfTheElements(benchmark::State &state)
{
    ms gin{0}, btree{0};
    for (auto _ : state) {
        gin += timed("CREATE INDEX arr_gin_b ON arr USING gin (a)");
        sql("DROP INDEX arr_gin_b");
        btree += timed("CREATE INDEX elems_b ON elems (e)");
        sql("DROP INDEX elems_b");
    }
    double n = double(state.iterations());
    state.counters["gin_ms"] = gin.count() / n;
    state.counters["btree_ms"] = btree.count() / n;
    state.counters["ratio"] = gin.count() / btree.count();
}

/* Pairs (x, x + 1 mod 1e5) share about 100 rows: row i holds i mod 1e5 and i + 1 mod 1e5. */
void contains_against_seqscan(benchmark::State &state)
{
    std::mt19937 gen(20261230u);
    ms index{0}, seq{0};
    for (auto _ : state) {
        unsigned x = gen() % 100000;
        std::string q = "SELECT count(*) FROM arr WHERE a @> ARRAY[" + std::to_string(x) + ", " +
                        std::to_string((x + 1) % 100000) + "]";
        sql("SET enable_seqscan = off");
        index += timed(q);
        sql("RESET enable_seqscan");
        sql("SET enable_bitmapscan = off");
        seq += timed(q);
        sql("RESET enable_bitmapscan");
    }
    double n = double(state.iterations());
    state.counters["index_ms"] = index.count() / n;
    state.counters["seq_ms"] = seq.count() / n;
    state.counters["ratio"] = index.count() / seq.count();
}

void BM_GinContainsAgainstSeqScan(benchmark::State &state)
{
    contains_against_seqscan(state);
}

void BM_GinContainsWithPendingListAgainstSeqScan(benchmark::State &state)
{
    /* Before the timed loop: the ratio counters time only the queries. */
    sql("INSERT INTO arr SELECT ARRAY[(i % 100000)::int4, ((i + 1) % 100000)::int4, (i * 7 % 100000)::int4, "
        "(i * 13 % 100000)::int4, (i * 31 % 100000)::int4] FROM generate_series(1000001, 1010000) i");
    contains_against_seqscan(state);
}

BENCHMARK(BM_GinBuildAgainstBtreeOfTheElements)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GinContainsAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GinContainsWithPendingListAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        sql("SET maintenance_work_mem = '256MB'");
        sql("CREATE TABLE arr (a int4[])");
        sql("INSERT INTO arr SELECT ARRAY[(i % 100000)::int4, ((i + 1) % 100000)::int4, (i * 7 % 100000)::int4, "
            "(i * 13 % 100000)::int4, (i * 31 % 100000)::int4] FROM generate_series(1, 1000000) i");
        sql("CREATE TABLE elems (e int4)");
        sql("INSERT INTO elems SELECT unnest(a) FROM arr");
        /* The index the scans use; fast update collects later inserts in the pending list. */
        sql("CREATE INDEX arr_gin ON arr USING gin (a) WITH (fastupdate = on)");
        sql("SELECT count(*) FROM arr");
        sql("SELECT count(*) FROM elems");
        sql("VACUUM ANALYZE arr");
    });
}
