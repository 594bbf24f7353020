// A hash join of two tables of 1e6 int4 keys (each key once on both sides,
// work_mem large enough for one batch) through the executor
// (`SELECT a.k FROM ha a JOIN hb b ON a.k = b.k` as a client's query with
// only the hash join enabled, rows discarded) against the bare work in the
// same run: the inner keys read by a heap scan into a std::unordered_map,
// then the outer keys read the same way and probed. The ratio of the two
// is the figure to watch (goal: at most 4); the two scans through the
// executor alone show how much of it the executor's row handling takes.
//
// The benchmarks run in a stand-alone backend of a template1 booted for
// the run under the current directory (run it as the server account).
#include "corvex.h"

#include "template1_backend_main.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <unordered_map>

namespace {

constexpr int kRows = 1 << 20;

void sql(const std::string &text) { exec_simple_query(text.c_str()); }

bool loaded = false;

// ha and hb: keys 1 .. kRows each, by doubling.
void load_tables()
{
    if (loaded)
        return;
    for (const char *t : {"ha", "hb"}) {
        sql(std::string("CREATE TABLE ") + t + " (k int4)");
        sql(std::string("INSERT INTO ") + t + " VALUES (1)");
        for (int step = 1; step < kRows; step *= 2)
            sql(std::string("INSERT INTO ") + t + " SELECT k + " + std::to_string(step) + " FROM " + t);
    }
    loaded = true;
}

// Calls fn with each key of table, read by a heap scan.
template <typename Fn> void scan_keys(const char *table, Fn fn)
{
    Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup(table), -1), AccessShareLock);
    HeapScanDesc scan = heap_beginscan(rel, GetActiveSnapshot(), 0, nullptr);
    TupleDesc desc = RelationGetDescr(rel);
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        bool isnull;
        fn(DatumGetInt32(heap_getattr(tuple, 1, desc, &isnull)));
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
}

void BM_HashJoinThroughExecutor(benchmark::State &state)
{
    load_tables();
    sql("SET enable_nestloop = off; SET enable_mergejoin = off; SET work_mem = 1048576");
    for (auto _ : state)
        sql("SELECT a.k FROM ha a JOIN hb b ON a.k = b.k");
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The two scans alone through the executor: what the join adds lies above this.
void BM_TwoScansThroughExecutor(benchmark::State &state)
{
    load_tables();
    for (auto _ : state) {
        sql("SELECT k FROM ha");
        sql("SELECT k FROM hb");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_UnorderedMapBuildAndProbe(benchmark::State &state)
{
    load_tables();
    for (auto _ : state) {
        StartTransactionCommand();
        PushActiveSnapshot(GetTransactionSnapshot());
        std::unordered_map<int32, int32> table;
        scan_keys("hb", [&](int32 k) { table.emplace(k, k); });
        long matches = 0;
        scan_keys("ha", [&](int32 k) { matches += table.count(k); });
        benchmark::DoNotOptimize(matches);
        PopActiveSnapshot();
        CommitTransactionCommand();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

BENCHMARK(BM_UnorderedMapBuildAndProbe)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HashJoinThroughExecutor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TwoScansThroughExecutor)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {});
}
