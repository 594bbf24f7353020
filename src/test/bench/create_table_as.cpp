// CREATE TABLE AS of 1e6 rows against INSERT ... SELECT of the same rows into
// an empty table made just before. BM_CreateTableAsAgainstInsert interleaves
// them (both tables are dropped after each round) and reports ratio =
// create table as / insert: the into-relation receiver's bulk-insert state,
// skipped free-space map and (with wal_level minimal) skipped row records
// should make it no slower than the insert.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory.
#include "corvex.h"

#include "template1_backend_main.h"

#include "tcop/tcopprot.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void sql(const char *text)
{
    exec_simple_query(text);
}

void BM_CreateTableAsAgainstInsert(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> ctas{0}, insert{0};
    for (auto _ : state) {
        auto t0 = clock::now();
        sql("CREATE TABLE ctas_new AS SELECT a, b FROM ctas_src");
        auto t1 = clock::now();
        sql("CREATE TABLE ins_new (a int, b text)");
        auto t2 = clock::now();
        sql("INSERT INTO ins_new SELECT a, b FROM ctas_src");
        auto t3 = clock::now();
        sql("DROP TABLE ctas_new");
        sql("DROP TABLE ins_new");
        ctas += t1 - t0;
        insert += t3 - t2;
    }
    double n = double(state.iterations());
    state.counters["ctas_ms"] = ctas.count() / n;
    state.counters["insert_ms"] = insert.count() / n;
    state.counters["ratio"] = ctas.count() / insert.count();
}

BENCHMARK(BM_CreateTableAsAgainstInsert)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        sql("CREATE TABLE ctas_src (a int, b text)");
        sql("INSERT INTO ctas_src SELECT g, 'row ' || g::text FROM generate_series(1, 1000000) g");
        /* Settle hint bits and the buffer cache before either side is timed. */
        sql("SELECT count(*) FROM ctas_src");
    });
}
