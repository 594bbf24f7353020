// `SELECT count(*) FROM pairs WHERE r1 && r2` over kRows rows of two
// int4range columns, against the same test written on the rows' integer
// bounds in the same run: `lo1 < hi2 AND lo2 < hi1`. The goal is a ratio of
// at most 2.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account from a
// directory on the disk to measure).
#include "corvex.h"

#include "template1_backend_main.h"

#include "miscadmin.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int kRows = 100000;

void sql(const std::string &text)
{
    exec_simple_query(text.c_str());
}

// Bounds spread over 0..999 with width 10, so that about one pair in fifty overlaps.
void load_table()
{
    sql("CREATE TABLE pairs (lo1 int4, hi1 int4, lo2 int4, hi2 int4, r1 int4range, r2 int4range)");
    sql("INSERT INTO pairs SELECT a, a + 10, b, b + 10, int4range(a, a + 10), int4range(b, b + 10) "
        "FROM (SELECT (i::int8 * 7919 % 1000)::int4 AS a, (i::int8 * 104729 % 1000)::int4 AS b "
        "FROM generate_series(1, " +
        std::to_string(kRows) + ") i) s");
}

void BM_RangeOverlap(benchmark::State &state)
{
    for (auto _ : state)
        sql("SELECT count(*) FROM pairs WHERE r1 && r2");
    state.counters["rows"] = kRows;
}

// The baseline: the same overlap test on the integer bounds.
void BM_IntegerBoundsOverlap(benchmark::State &state)
{
    for (auto _ : state)
        sql("SELECT count(*) FROM pairs WHERE lo1 < hi2 AND lo2 < hi1");
    state.counters["rows"] = kRows;
}

BENCHMARK(BM_RangeOverlap)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_IntegerBoundsOverlap)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        load_table();
    });
}
