// The type modules against their baselines, each pair interleaved in one run:
// - `h @> 'k42=>v42'` over 1e5 kvmap rows (0.1 % match) through the GIN class
//   against a sequential scan (goal: index at least 10x faster, ratio <= 0.1);
// - cube overlap of a small box over 1e5 2-d boxes (under 1 % match) through
//   the GiST class against a sequential scan (goal: ratio <= 0.1);
// - iarr's `&&` over 1e5 rows of 20-element arrays, sequential scans, against
//   the server's generic array overlap on the same rows (goal: ratio <= 1.2);
// - ictext equality over 1e5 rows against `lower(t) = lower($1)` on text, both
//   sequential scans (goal: ratio <= 1.5).
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account from a
// directory on the disk to measure).
#include "corvex.h"

#include "template1_backend_main.h"

#include "miscadmin.h"
#include "tcop/tcopprot.h"

#include <cstring>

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

void report(benchmark::State &state, const char *subject, ms a, const char *baseline, ms b)
{
    double n = double(state.iterations());
    state.counters[std::string(subject) + "_ms"] = a.count() / n;
    state.counters[std::string(baseline) + "_ms"] = b.count() / n;
    state.counters["ratio"] = a.count() / b.count();
}

/* The same query through the index and as a sequential scan. */
void index_against_seqscan(benchmark::State &state, const std::string &query)
{
    ms index{0}, seq{0};
    for (auto _ : state) {
        sql("SET enable_seqscan = off");
        index += timed(query);
        sql("RESET enable_seqscan");
        sql("SET enable_bitmapscan = off");
        sql("SET enable_indexscan = off");
        seq += timed(query);
        sql("RESET enable_bitmapscan");
        sql("RESET enable_indexscan");
    }
    report(state, "index", index, "seq", seq);
}

void BM_KvmapContainsGinAgainstSeqScan(benchmark::State &state)
{
    index_against_seqscan(state, "SELECT count(*) FROM kv WHERE h @> 'k42=>v42'");
}

void BM_CubeOverlapGistAgainstSeqScan(benchmark::State &state)
{
    /* A 2 x 2 box among 1e5 unit boxes on a 1000 x 1000 grid meets about ten of them. */
    index_against_seqscan(state, "SELECT count(*) FROM boxes WHERE c && '(500, 500), (502, 502)'::cube");
}

void BM_IarrOverlapAgainstGenericArrayOverlap(benchmark::State &state)
{
    std::mt19937 gen(20261231u);
    ms iarr{0}, generic{0};
    for (auto _ : state) {
        std::string probe = "'{" + std::to_string(gen() % 100000) + "," + std::to_string(gen() % 100000) + "," +
                            std::to_string(gen() % 100000) + "}'::int4[]";
        iarr += timed("SELECT count(*) FROM ia WHERE a OPERATOR(public.&&) " + probe);
        generic += timed("SELECT count(*) FROM ia WHERE a OPERATOR(qx_catalog.&&) " + probe);
    }
    report(state, "iarr", iarr, "generic", generic);
}

void BM_IctextEqualityAgainstLowerText(benchmark::State &state)
{
    std::mt19937 gen(20261231u);
    ms ic{0}, lower{0};
    for (auto _ : state) {
        std::string word = "'WoRd" + std::to_string(gen() % 100000) + "'";
        ic += timed("SELECT count(*) FROM ict WHERE c = " + word + "::ictext");
        lower += timed("SELECT count(*) FROM txt WHERE lower(t) = lower(" + word + "::text)");
    }
    report(state, "ictext", ic, "lower", lower);
}

BENCHMARK(BM_KvmapContainsGinAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CubeOverlapGistAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_IarrOverlapAgainstGenericArrayOverlap)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_IctextEqualityAgainstLowerText)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        /* The modules are in the build tree's module directory, not beside this program. */
        strncpy(pkglib_path, BENCH_PKGLIBDIR, MAXQXPATH - 1);
        for (const char *m : {"kvmap", "cube", "iarr", "ictext"})
            sql(std::string("CREATE EXTENSION ") + m);
        sql("SET maintenance_work_mem = '256MB'");

        /* 1000 distinct pairs, each in 100 rows, with two more pairs per row. */
        sql("CREATE TABLE kv (h kvmap)");
        sql("INSERT INTO kv SELECT format('k%s=>v%s, a%s=>%s, b%s=>%s', i % 1000, i % 1000, i % 77, i % 13, "
            "i % 91, i)::kvmap FROM generate_series(1, 100000) i");
        sql("CREATE INDEX kv_gin ON kv USING gin (h)");

        sql("CREATE TABLE boxes (c cube)");
        sql("INSERT INTO boxes SELECT cube(ARRAY[x, y], ARRAY[x + 1, y + 1]) FROM "
            "(SELECT (i * 7919 % 1000)::float8 AS x, (i::int8 * 104729 % 1000)::float8 AS y "
            "FROM generate_series(1, 100000) i) s");
        sql("CREATE INDEX boxes_gist ON boxes USING gist (c)");

        sql("CREATE TABLE ia (a int4[])");
        sql("INSERT INTO ia SELECT ARRAY(SELECT ((i::int8 * 31 + j * 7919) % 100000)::int4 FROM generate_series(1, 20) j) "
            "FROM generate_series(1, 100000) i");

        sql("CREATE TABLE ict (c ictext)");
        sql("INSERT INTO ict SELECT ('Word' || i::text)::ictext FROM generate_series(1, 100000) i");
        sql("CREATE TABLE txt (t text)");
        sql("INSERT INTO txt SELECT 'Word' || i::text FROM generate_series(1, 100000) i");

        for (const char *t : {"kv", "boxes", "ia", "ict", "txt"})
            sql(std::string("VACUUM ANALYZE ") + t);
    });
}
