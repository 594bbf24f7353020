// The heap access method: insert of 1e6 narrow rows (one int4 column) with
// their WAL records, reported as rows per second and WAL bytes per row; and
// a full MVCC scan of those rows against a memcpy of the same pages, so
// that the ratio is the cost of visibility and tuple access.
//
// Run it from a directory on the disk to measure (the cluster is made under
// the current directory and removed at the end).
#include "corvex.h"

#include "bench_cluster.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/qmsignal.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/tqual.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


namespace {

constexpr long kRows = 1000000;

struct BenchTable {
    RelationData rel{};
    FormData_qx_class cls{};
    explicit BenchTable(Oid relNode)
    {
        rel.rd_node = RelFileNode{1663, 1, relNode};
        rel.rd_backend = -1;
        cls.relpersistence = 'p';
        rel.rd_id = relNode;
        rel.rd_lockInfo.lockRelId = {relNode, 1};
        snprintf(NameStr(cls.relname), NAMEDATALEN, "bench%u", relNode);
        cls.relkind = 'r';
        rel.rd_rel = &cls;
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        rel.rd_att = desc;
        SMgrRelation smgr = smgropen(rel.rd_node, -1);
        smgrcreate(smgr, MAIN_FORKNUM, false);
        smgrsetowner(&rel.rd_smgr, smgr);
    }
};

Oid next_relnode = 20000;
BenchTable *loaded = nullptr;

void load(BenchTable &table)
{
    Datum value = 0;
    bool isnull = false;
    HeapTuple tup = heap_form_tuple(table.rel.rd_att, &value, &isnull);
    for (long i = 0; i < kRows; i++) {
        *reinterpret_cast<int32 *>(reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff) = int32(i);
        heap_insert(&table.rel, tup, 0, 0, nullptr);
    }
    heap_freetuple(tup);
}

double wal_bytes(XLogRecPtr from, XLogRecPtr to)
{
    return (double(to.xlogid) - double(from.xlogid)) * double(XLogFileSize) + double(to.xrecoff) - double(from.xrecoff);
}

void BM_Insert1M(benchmark::State &state)
{
    double wal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *table = new BenchTable(next_relnode++);
        XLogRecPtr before = GetXLogInsertRecPtr();
        state.ResumeTiming();
        load(*table);
        state.PauseTiming();
        wal += wal_bytes(before, GetXLogInsertRecPtr());
        delete loaded;
        loaded = table;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["wal_bytes_per_row"] = wal / double(state.iterations() * kRows);
}
BENCHMARK(BM_Insert1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullScan(benchmark::State &state)
{
    SnapshotData snap{};
    snap.visibilityTest = HeapTupleSatisfiesMVCC;
    GetSnapshotData(&snap);
    snap.commandId = 1;
    long rows = 0;
    for (auto _ : state) {
        HeapScanDesc scan = heap_beginscan(&loaded->rel, &snap, 0, nullptr);
        while (heap_getnext(scan, ScanDirectionKind::Forward) != nullptr)
            rows++;
        heap_endscan(scan);
    }
    if (rows != long(state.iterations()) * kRows)
        state.SkipWithError("the scan did not return every row");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond);

// The reference: the same pages copied out of the pool, pinned one by one as the scan does.
void BM_MemcpyPages(benchmark::State &state)
{
    BlockNumber nblocks = RelationGetNumberOfBlocks(&loaded->rel);
    std::vector<char> dest(BLCKSZ);
    for (auto _ : state) {
        for (BlockNumber b = 0; b < nblocks; b++) {
            Buffer buf = ReadBuffer(&loaded->rel, b);
            memcpy(dest.data(), BufferGetPage(buf), BLCKSZ);
            benchmark::DoNotOptimize(dest.data());
            ReleaseBuffer(buf);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MemcpyPages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    BenchClusterSettings settings;
    settings.max_connections = 4;
    settings.nbuffers = 8192; /* the 1e6 rows (about 4500 pages) stay resident */
    settings.xlog_buffers = 256;
    settings.checkpoint_segments = 64;
    const std::string dir = BenchStartCluster("heap", settings);
    if (dir.empty())
        return 1;

    /* This process is the backend that loads and scans. */
    BenchBecomeBackend();
    StartTransactionCommand();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    delete loaded;
    return BenchRemoveCluster(dir);
}
