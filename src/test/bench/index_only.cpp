// An index-only scan of 1e5 consecutive keys on all-visible pages against
// an index scan of the same keys, both `SELECT a FROM io WHERE a BETWEEN 1
// AND 100000` run as a client's query over t(a int primary key, b int) of
// 2e5 rows, the one with index-only scans allowed, the other without.
// BM_IndexOnlyAgainstIndexScan interleaves them and reports ratio =
// index-only / index scan: the goal is <= 1.0.
//
// The benchmarks run in a stand-alone backend of a template1 booted for
// the run under the current directory.
#include "corvex.h"

#include "template1_backend_main.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "storage/bufmgr.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int kRows = 200000;
const char *const kQuery = "SELECT a FROM io WHERE a BETWEEN 1 AND 100000";

void sql(const std::string &text)
{
    exec_simple_query(text.c_str());
}

// The table's rows, heap row then index entry as an INSERT puts them, committed.
void load_table()
{
    sql("CREATE TABLE io (a int PRIMARY KEY, b int)");
    StartTransactionCommand();
    Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup("io"), -1), RowExclusiveLock);
    Relation index = index_open(linitial_oid(RelationGetIndexList(rel)), RowExclusiveLock);
    CommandId cid = GetCurrentCommandId(true);
    MemoryContext row_cxt = AllocSetContextCreate(CurrentMemoryContext, "load row", ALLOCSET_DEFAULT_SIZES);
    for (int i = 1; i <= kRows; i++) {
        MemoryContext saved = MemoryContextSwitchTo(row_cxt);
        Datum values[2] = {Int32GetDatum(i), Int32GetDatum(i)};
        bool nulls[2] = {false, false};
        HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        heap_insert(rel, tuple, cid, 0, nullptr);
        (void) index_insert(index, &values[0], &nulls[0], &tuple->t_self, rel, UNIQUE_CHECK_YES);
        MemoryContextSwitchTo(saved);
        MemoryContextReset(row_cxt);
    }
    MemoryContextDelete(row_cxt);
    index_close(index, NoLock);
    heap_close(rel, NoLock);
    CommitTransactionCommand();
}

void run_scan(bool indexOnly)
{
    sql(indexOnly ? "SET enable_indexonlyscan = on" : "SET enable_indexonlyscan = off");
    sql(kQuery);
}

void BM_IndexOnlyScan(benchmark::State &state)
{
    for (auto _ : state)
        run_scan(true);
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_IndexScan(benchmark::State &state)
{
    for (auto _ : state)
        run_scan(false);
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_IndexOnlyAgainstIndexScan(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> only{0}, plain{0};
    for (auto _ : state) {
        sql("SET enable_indexonlyscan = on");
        auto t0 = clock::now();
        sql(kQuery);
        auto t1 = clock::now();
        sql("SET enable_indexonlyscan = off");
        auto t2 = clock::now();
        sql(kQuery);
        auto t3 = clock::now();
        only += t1 - t0;
        plain += t3 - t2;
    }
    double n = double(state.iterations());
    state.counters["index_only_ms"] = only.count() / n;
    state.counters["index_scan_ms"] = plain.count() / n;
    state.counters["ratio"] = only.count() / plain.count();
}

BENCHMARK(BM_IndexOnlyScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexOnlyAgainstIndexScan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        load_table();
        sql("VACUUM io");
        sql("SET enable_seqscan = off");
        sql("SET enable_bitmapscan = off");
    });
}
