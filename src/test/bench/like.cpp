// `SELECT a FROM t WHERE a LIKE 'abc%'` through the executor (a client's
// query, parse to commit, rows discarded) over kRows rows of 30-character
// texts of which 1% match, against the bare work in the same run: a heap
// scan that reads every row's column. The goal is a ratio of at most 3.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account from a
// directory on the disk to measure).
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
#include "utils/varlena.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int kRows = 1000000;
constexpr int kWidth = 30;
const char *const kTable = "like_rows";

void sql(const std::string &text)
{
    exec_simple_query(text.c_str());
}

// Rows of kWidth letters; every hundredth begins with "abc", no other does.
void load_table()
{
    sql(std::string("CREATE TABLE ") + kTable + " (a text)");
    StartTransactionCommand();
    Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup(kTable), -1), RowExclusiveLock);
    CommandId cid = GetCurrentCommandId(true);
    MemoryContext row_cxt = AllocSetContextCreate(CurrentMemoryContext, "load row", ALLOCSET_DEFAULT_SIZES);
    for (int i = 0; i < kRows; i++) {
        MemoryContext saved = MemoryContextSwitchTo(row_cxt);
        std::string value(kWidth, 'x');
        for (int k = 0, n = i; k < 8; k++, n /= 7)
            value[(size_t) (kWidth - 1 - k)] = (char) ('d' + n % 7);
        if (i % 100 == 0)
            value.replace(0, 3, "abc");
        else
            value[0] = (char) ('b' + i % 20);
        Datum values[1] = {PointerGetDatum(cstring_to_text(value.c_str()))};
        bool nulls[1] = {false};
        heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), values, nulls), cid, 0, nullptr);
        MemoryContextSwitchTo(saved);
        MemoryContextReset(row_cxt);
    }
    MemoryContextDelete(row_cxt);
    heap_close(rel, NoLock);
    CommitTransactionCommand();
}

void BM_LikePrefixThroughExecutor(benchmark::State &state)
{
    for (auto _ : state)
        sql(std::string("SELECT a FROM ") + kTable + " WHERE a LIKE 'abc%'");
    state.counters["rows"] = kRows;
}

// The baseline: every row read from the heap and its column taken out.
void BM_RawHeapScan(benchmark::State &state)
{
    for (auto _ : state) {
        StartTransactionCommand();
        Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup(kTable), -1), AccessShareLock);
        Snapshot snapshot = RegisterSnapshot(GetTransactionSnapshot());
        HeapScanDesc scan = heap_beginscan(rel, snapshot, 0, nullptr);
        TupleDesc desc = RelationGetDescr(rel);
        long seen = 0;
        size_t bytes = 0;
        while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
            bool isnull;
            Datum d = heap_getattr(tuple, 1, desc, &isnull);
            bytes += VARSIZE_ANY_EXHDR(DatumGetPointer(d));
            seen++;
        }
        benchmark::DoNotOptimize(bytes);
        heap_endscan(scan);
        UnregisterSnapshot(snapshot);
        heap_close(rel, NoLock);
        CommitTransactionCommand();
        if (seen != kRows)
            elog(ERROR, "the scan saw %ld rows", seen);
    }
    state.counters["rows"] = kRows;
}

BENCHMARK(BM_LikePrefixThroughExecutor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawHeapScan)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {
        load_table();
    });
}
