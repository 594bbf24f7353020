// `SELECT f(a) FROM t` over kRows rows, f(int) RETURNS int a SQL function
// whose body the planner does not inline (`SELECT $1 + 1 LIMIT 1`), so that
// every row goes through the SQL-function call handler and its body (a body
// without tables is evaluated as an expression, with the command counter and
// snapshot steps of a query), against the inlined form `SELECT a + 1 FROM t`
// in the same run.
// The goal is a ratio of at most 20.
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

void BM_SqlFunctionPerRow(benchmark::State &state)
{
    for (auto _ : state)
        sql("SELECT sf_bench_f(a) FROM sf_bench_t");
    state.counters["rows"] = kRows;
}

// The baseline: the same arithmetic written in the query itself.
void BM_InlinedExpression(benchmark::State &state)
{
    for (auto _ : state)
        sql("SELECT a + 1 FROM sf_bench_t");
    state.counters["rows"] = kRows;
}

BENCHMARK(BM_SqlFunctionPerRow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InlinedExpression)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        sql("CREATE TABLE sf_bench_t (a int4)");
        sql("INSERT INTO sf_bench_t SELECT * FROM generate_series(1, " + std::to_string(kRows) + ")");
        sql("CREATE FUNCTION sf_bench_f(int4) RETURNS int4 AS 'SELECT $1 + 1 LIMIT 1' LANGUAGE sql");
    });
}
