// VACUUM and ANALYZE against sequential scans of the same rows, run as a
// client's statements in a stand-alone backend of a template1 booted for
// the run under the current directory.
//
// BM_VacuumAgainstSeqScan: VACUUM of a 1e6-row table without indexes, 10%
// of its rows deleted, against `SELECT count(*)` over the same table;
// ratio = vacuum / scan, goal <= 3. BM_VacuumWithIndexAgainstSeqScan: the
// same with a B-tree index on the key (no goal).
// BM_AnalyzeAgainstSeqScan: ANALYZE of the 1e6-row table (target 100, a
// 30000-row sample, every page read) against a scan of a 30000-row table of
// the same rows; ratio = analyze / small scan, goal <= 40. read_ratio is
// the scan of the whole big table against the same small scan: the reading
// part of ANALYZE; the rest is computing.
#include "corvex.h"

#include "template1_backend_main.h"

#include "tcop/tcopprot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

void sql(const std::string &text)
{
    exec_simple_query(text.c_str());
}

double time_ms(const std::string &text)
{
    auto t0 = Clock::now();
    sql(text);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void create_table(const char *name, const char *key, int rows)
{
    sql(std::string("CREATE TABLE ") + name + " (a int" + key + ", b int, c text)");
    sql(std::string("INSERT INTO ") + name + " SELECT g, g % 1000, (g % 977)::text FROM generate_series(1, " +
        std::to_string(rows) + ") g");
    sql(std::string("VACUUM ") + name);
}

// Deletes every tenth row, times the VACUUM that removes them, then puts them back.
void vacuum_against_scan(benchmark::State &state, const char *table)
{
    double vac = 0, scan = 0;
    std::string t = table;
    for (auto _ : state) {
        state.PauseTiming();
        sql("DELETE FROM " + t + " WHERE a % 10 = 0");
        state.ResumeTiming();
        vac += time_ms("VACUUM " + t);
        scan += time_ms("SELECT count(*) FROM " + t);
        state.PauseTiming();
        sql("INSERT INTO " + t + " SELECT g, g % 1000, (g % 977)::text FROM generate_series(10, 1000000, 10) g");
        sql("VACUUM " + t);
        state.ResumeTiming();
    }
    double n = double(state.iterations());
    state.counters["vacuum_ms"] = vac / n;
    state.counters["scan_ms"] = scan / n;
    state.counters["ratio"] = vac / scan;
}

void BM_VacuumAgainstSeqScan(benchmark::State &state)
{
    vacuum_against_scan(state, "vac_plain");
}

void BM_VacuumWithIndexAgainstSeqScan(benchmark::State &state)
{
    vacuum_against_scan(state, "vac_indexed");
}

void BM_AnalyzeAgainstSeqScan(benchmark::State &state)
{
    double anl = 0, small = 0, big = 0;
    for (auto _ : state) {
        anl += time_ms("ANALYZE vac_plain");
        small += time_ms("SELECT count(*) FROM vac_small");
        big += time_ms("SELECT count(*) FROM vac_plain");
    }
    double n = double(state.iterations());
    state.counters["analyze_ms"] = anl / n;
    state.counters["scan_30000_ms"] = small / n;
    state.counters["ratio"] = anl / small;
    state.counters["read_ratio"] = big / small;
}

BENCHMARK(BM_VacuumAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VacuumWithIndexAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnalyzeAgainstSeqScan)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        create_table("vac_plain", "", 1000000);
        create_table("vac_indexed", " PRIMARY KEY", 1000000);
        create_table("vac_small", "", 30000);
    });
}
