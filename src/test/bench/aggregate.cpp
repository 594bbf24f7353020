// Hashed grouping through the executor against a raw heap scan of the same
// table in the same run: `SELECT g, count(*) FROM aggbench GROUP BY g` as a
// client's query (parse to commit) over 1e6 rows in 1e3 groups, and a heap
// scan that deforms the grouping column of every row. The goal is a ratio
// of at most 3. `SELECT count(DISTINCT v)` over 1e6 random int4 values
// (work_mem large enough for an in-memory sort) against std::sort and
// std::unique of the same values: the goal is a ratio of at most 2. A
// running sum, `SELECT sum(v) OVER (ORDER BY v)` over the 1e6 rows of the
// grouping table, against `SELECT v FROM aggbench ORDER BY v`, the same sort
// and rows without the window: the ratio is what the window aggregate costs.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account).
#include "corvex.h"

#include "template1_backend_main.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000000;
constexpr int kGroups = 1000;

void sql(const std::string &text) { exec_simple_query(text.c_str()); }

void load_table()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    sql("CREATE TABLE aggbench (g int4, v int4)");
    StartTransactionCommand();
    Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup("aggbench"), -1), RowExclusiveLock);
    CommandId cid = GetCurrentCommandId(true);
    MemoryContext row_cxt = AllocSetContextCreate(CurrentMemoryContext, "load row", ALLOCSET_DEFAULT_SIZES);
    for (int i = 0; i < kRows; i++) {
        MemoryContext saved = MemoryContextSwitchTo(row_cxt);
        Datum values[2] = {Int32GetDatum(i % kGroups), Int32GetDatum(i)};
        bool nulls[2] = {false, false};
        heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), values, nulls), cid, 0, nullptr);
        MemoryContextSwitchTo(saved);
        MemoryContextReset(row_cxt);
    }
    MemoryContextDelete(row_cxt);
    heap_close(rel, NoLock);
    CommitTransactionCommand();
    /* Hint bits set once, so that neither side pays for them. */
    sql("SELECT count(*) FROM aggbench");
}

void BM_HashedGroupCount(benchmark::State &state)
{
    load_table();
    for (auto _ : state)
        sql("SELECT g, count(*) FROM aggbench GROUP BY g");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HashedGroupCount)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawHeapScan(benchmark::State &state)
{
    load_table();
    for (auto _ : state) {
        StartTransactionCommand();
        Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup("aggbench"), -1), AccessShareLock);
        Snapshot snapshot = RegisterSnapshot(GetTransactionSnapshot());
        HeapScanDesc scan = heap_beginscan(rel, snapshot, 0, nullptr);
        int64 sum = 0;
        while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
            bool isnull;
            sum += DatumGetInt32(heap_getattr(tuple, 1, RelationGetDescr(rel), &isnull));
        }
        benchmark::DoNotOptimize(sum);
        heap_endscan(scan);
        UnregisterSnapshot(snapshot);
        heap_close(rel, AccessShareLock);
        CommitTransactionCommand();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawHeapScan)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RunningSumWindow(benchmark::State &state)
{
    load_table();
    sql("SET work_mem = '256MB'");
    for (auto _ : state)
        sql("SELECT sum(v) OVER (ORDER BY v) FROM aggbench");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RunningSumWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SortedRowsWithoutWindow(benchmark::State &state)
{
    load_table();
    sql("SET work_mem = '256MB'");
    for (auto _ : state)
        sql("SELECT v FROM aggbench ORDER BY v");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SortedRowsWithoutWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

const std::vector<int32> &random_values()
{
    static std::vector<int32> v = [] {
        std::vector<int32> out(kRows);
        std::mt19937 rng(7);
        for (int32 &x : out)
            x = int32(rng() % 500000); /* about two rows per value */
        return out;
    }();
    return v;
}

void load_random_table()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    sql("CREATE TABLE distbench (v int4)");
    StartTransactionCommand();
    Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup("distbench"), -1), RowExclusiveLock);
    CommandId cid = GetCurrentCommandId(true);
    MemoryContext row_cxt = AllocSetContextCreate(CurrentMemoryContext, "load row", ALLOCSET_DEFAULT_SIZES);
    for (int32 x : random_values()) {
        MemoryContext saved = MemoryContextSwitchTo(row_cxt);
        Datum values[1] = {Int32GetDatum(x)};
        bool nulls[1] = {false};
        heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), values, nulls), cid, 0, nullptr);
        MemoryContextSwitchTo(saved);
        MemoryContextReset(row_cxt);
    }
    MemoryContextDelete(row_cxt);
    heap_close(rel, NoLock);
    CommitTransactionCommand();
    sql("SELECT count(*) FROM distbench");
    sql("SET work_mem = '256MB'");
}

void BM_CountDistinct(benchmark::State &state)
{
    load_random_table();
    for (auto _ : state)
        sql("SELECT count(DISTINCT v) FROM distbench");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CountDistinct)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StdSortUnique(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<int32> copy = random_values();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(std::unique(copy.begin(), copy.end()) - copy.begin());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StdSortUnique)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {});
}
