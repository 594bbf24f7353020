// Writing and filtering rows through the executor against the heap routines
// doing the bare work in the same run: an INSERT of 100000 rows (computed by
// a set-returning target list) against heap_insert of the same rows in a
// loop, and `SELECT a FROM t WHERE a < 0` over a million rows (none pass)
// against a raw heap scan of the same table.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kInsertRows = 100000;
constexpr int kScanRows = 1000000;

PlannedStmt *plan(const char *sql)
{
    Query *query = parse_analyze((Node *) linitial(raw_parser(sql)), sql, nullptr, 0);
    return planner((Query *) linitial(QueryRewrite(query)), 0, nullptr);
}

// A new empty table of one int4 column a, visible to the next command.
Oid make_table(const std::string &name)
{
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog(name.c_str(), QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid,
                                         InvalidOid, BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true,
                                         0, COMMIT_ACTION_NONE, 0, false, true);
    CommandCounterIncrement();
    return relid;
}

// The statement through the four entry points, its rows discarded.
void execute(PlannedStmt *stmt)
{
    PushActiveSnapshot(GetTransactionSnapshot());
    QueryDesc *qd = CreateQueryDesc(stmt, "", GetActiveSnapshot(), InvalidSnapshot, None_Receiver, nullptr, 0);
    ExecutorStart(qd, 0);
    ExecutorRun(qd, ScanDirectionKind::Forward, 0);
    ExecutorFinish(qd);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
    PopActiveSnapshot();
    CommandCounterIncrement();
}

int table_number = 0;

void BM_InsertThroughExecutor(benchmark::State &state)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench insert", ALLOCSET_DEFAULT_SIZES);
    for (auto _ : state) {
        state.PauseTiming();
        std::string name = "ins" + std::to_string(++table_number);
        make_table(name);
        std::string sql = "INSERT INTO " + name + " SELECT generate_series(1, " + std::to_string(kInsertRows) + ")";
        MemoryContext old = MemoryContextSwitchTo(cxt);
        PlannedStmt *stmt = plan(sql.c_str());
        state.ResumeTiming();
        execute(stmt);
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
    state.SetItemsProcessed(state.iterations() * kInsertRows);
}

void BM_InsertHeapLoop(benchmark::State &state)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench heap", ALLOCSET_DEFAULT_SIZES);
    for (auto _ : state) {
        state.PauseTiming();
        Oid relid = make_table("heap" + std::to_string(++table_number));
        state.ResumeTiming();
        Relation rel = heap_open(relid, RowExclusiveLock);
        CommandId cid = GetCurrentCommandId(true);
        MemoryContext old = MemoryContextSwitchTo(cxt);
        bool isnull = false;
        for (int i = 1; i <= kInsertRows; i++) {
            Datum value = Int32GetDatum(i);
            HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), &value, &isnull);
            heap_insert(rel, tuple, cid, 0, nullptr);
            heap_freetuple(tuple);
        }
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
        heap_close(rel, NoLock);
        CommandCounterIncrement();
    }
    state.SetItemsProcessed(state.iterations() * kInsertRows);
}

Oid scan_table = InvalidOid;

void BM_SelectNoneThroughExecutor(benchmark::State &state)
{
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench select", ALLOCSET_DEFAULT_SIZES);
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        execute(plan("SELECT a FROM scanned WHERE a < 0"));
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
    state.SetItemsProcessed(state.iterations() * kScanRows);
}

void BM_RawHeapScan(benchmark::State &state)
{
    for (auto _ : state) {
        Relation rel = heap_open(scan_table, AccessShareLock);
        HeapScanDesc scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);
        int64 n = 0;
        while (heap_getnext(scan, ScanDirectionKind::Forward) != nullptr)
            n++;
        heap_endscan(scan);
        heap_close(rel, AccessShareLock);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kScanRows);
}

BENCHMARK(BM_InsertThroughExecutor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertHeapLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectNoneThroughExecutor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawHeapScan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    if (!bench_template1::make_cluster()) {
        fprintf(stderr, "could not make the cluster (see %s/boot.log)\n", bench_template1::cluster_dir.c_str());
        return 1;
    }
    bool ok = bench_template1::run_backend([&] {
        StartTransactionCommand();
        scan_table = make_table("scanned");
        execute(plan(("INSERT INTO scanned SELECT generate_series(1, " + std::to_string(kScanRows) + ")").c_str()));
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        AbortCurrentTransaction();
    });
    if (!ok)
        fprintf(stderr, "the backend failed\n");
    std::string cmd = "rm -rf '" + bench_template1::cluster_dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", bench_template1::cluster_dir.c_str());
    return ok ? 0 : 1;
}
