// `SELECT sum(f(g)) FROM generate_series(1, 100000) g` with f a tclproc
// function returning $1 + 1, against the same with f an SQL-language
// function, interleaved in one run (goal: ratio <= 10).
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
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;
using ms = std::chrono::duration<double, std::milli>;

ms timed(const char *text)
{
    auto t0 = clock_type::now();
    exec_simple_query(text);
    return clock_type::now() - t0;
}

void BM_TclFunctionAgainstSqlFunction(benchmark::State &state)
{
    ms tcl{0}, sql{0};
    for (auto _ : state) {
        tcl += timed("SELECT sum(tcl_inc(g)) FROM generate_series(1, 100000) g");
        sql += timed("SELECT sum(sql_inc(g)) FROM generate_series(1, 100000) g");
    }
    double n = double(state.iterations());
    state.counters["tcl_ms"] = tcl.count() / n;
    state.counters["sql_ms"] = sql.count() / n;
    state.counters["ratio"] = tcl.count() / sql.count();
}

BENCHMARK(BM_TclFunctionAgainstSqlFunction)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        /* The module is in the build tree's module directory, not beside this program. */
        strncpy(pkglib_path, BENCH_PKGLIBDIR, MAXQXPATH - 1);
        exec_simple_query("CREATE EXTENSION tclproc");
        exec_simple_query("CREATE FUNCTION tcl_inc(int4) RETURNS int4 AS 'return [expr {$1 + 1}]' LANGUAGE tclproc");
        exec_simple_query("CREATE FUNCTION sql_inc(int4) RETURNS int4 AS 'SELECT $1 + 1' LANGUAGE sql");
        /* The interpreter and the procedure are made by the first call, outside the timing. */
        exec_simple_query("SELECT tcl_inc(1)");
    });
}
