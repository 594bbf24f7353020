// The hash index: equality lookups of 1e6 int4 keys (one heap position
// each) through the scan entry points, reported as lookups per second; and
// the load of those keys by insertion, with its splits.
//
// Run it from a directory on the disk to measure (the cluster is made under
// the current directory and removed at the end).
#include "corvex.h"

#include "bench_cluster.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/relscan.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/qx_am.h"
#include "catalog/qx_index.h"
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

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern int autovacuum_max_workers;

namespace {

constexpr int32 kKeys = 1000000;

// A one-column int4 hash index descriptor with hashint4 as its support procedure.
struct BenchHashIndex {
    RelationData rel{};
    FormData_qx_class cls{};
    FormData_qx_am am{};
    std::vector<char> index_row = std::vector<char>(sizeof(FormData_qx_index) + sizeof(int16));
    Oid opfamily = 8200;  // integer_ops
    Oid opcintype = INT4OID;
    RegProcedure support = 450; // hashint4
    ResolvedFunction supportinfo[2]{};
    int16 indoption = 0;
    Oid collation = InvalidOid;

    explicit BenchHashIndex(Oid relNode)
    {
        rel.rd_node = RelFileNode{1663, 1, relNode};
        rel.rd_backend = -1;
        rel.relpersistence = 'p';
        rel.rd_id = relNode;
        rel.rd_lockInfo.lockRelId = {relNode, 1};
        snprintf(NameStr(rel.relname), NAMEDATALEN, "bench_hash%u", relNode);
        cls.relkind = 'i';
        rel.rd_rel = &cls;
        am.amsupport = 1;
        am.amstrategies = 1;
        rel.rd_am = &am;
        auto *row = reinterpret_cast<FormData_qx_index *>(index_row.data());
        row->indnatts = 1;
        row->indkey.values[0] = 1;
        rel.rd_index = row;
        rel.rd_indexcxt = AllocSetContextCreate(TopMemoryContext, "bench index", ALLOCSET_SMALL_SIZES);
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        rel.rd_att = desc;
        rel.rd_opfamily = &opfamily;
        rel.rd_opcintype = &opcintype;
        rel.rd_support = &support;
        rel.rd_supportinfo = supportinfo;
        rel.rd_indoption = &indoption;
        rel.rd_indcollation = &collation;
        SMgrRelation smgr = smgropen(rel.rd_node, -1);
        smgrcreate(smgr, MAIN_FORKNUM, false);
        smgrsetowner(&rel.rd_smgr, smgr);
    }
};

Datum call(QxFunction fn, std::initializer_list<Datum> args)
{
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, nullptr, int16(args.size()), InvalidOid, nullptr, nullptr);
    int i = 0;
    for (Datum d : args) {
        frame.args[i] = d;
        frame.arg_nulls[i++] = false;
    }
    return fn(&frame);
}

BenchHashIndex *loaded = nullptr;

void load(BenchHashIndex &index)
{
    _hash_metapinit(&index.rel, 0, MAIN_FORKNUM);
    for (int32 i = 0; i < kKeys; i++) {
        Datum value = Int32GetDatum(i);
        bool isnull = false;
        ItemPointerData tid;
        ItemPointerSet(&tid, BlockNumber(i / 200), OffsetNumber(1 + i % 200));
        call(hashinsert, {PointerGetDatum(&index.rel), PointerGetDatum(&value), PointerGetDatum(&isnull),
                          PointerGetDatum(&tid), PointerGetDatum(nullptr), Int32GetDatum(0)});
    }
}

void BM_HashLoad1M(benchmark::State &state)
{
    Oid relnode = 21000;
    for (auto _ : state) {
        state.PauseTiming();
        auto *index = new BenchHashIndex(relnode++);
        state.ResumeTiming();
        load(*index);
        state.PauseTiming();
        delete loaded;
        loaded = index;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashLoad1M)->Unit(benchmark::kMillisecond)->Iterations(1);

// One equality lookup per iteration of a random key: begin, rescan, fetch the match and the end, end scan.
void BM_HashLookup(benchmark::State &state)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int32> dist(0, kKeys - 1);
    Relation rel = &loaded->rel;
    auto scan = reinterpret_cast<IndexScanHandle *>(
        DatumGetPointer(call(hashbeginscan, {PointerGetDatum(rel), Int32GetDatum(1), Int32GetDatum(0)})));
    ScanKeyData skey;
    long missed = 0;
    long returned = 0;
    for (auto _ : state) {
        int32 key = dist(rng);
        ScanKeyEntryInitialize(&skey, 0, 1, 1, InvalidOid, InvalidOid, 0, Int32GetDatum(key));
        call(hashrescan, {PointerGetDatum(scan), PointerGetDatum(&skey), Int32GetDatum(1), PointerGetDatum(nullptr),
                          Int32GetDatum(0)});
        bool own = false;
        while (DatumGetBool(call(hashgettuple, {PointerGetDatum(scan), Int32GetDatum(int32(ScanDirectionKind::Forward))}))) {
            /* Keys whose hash codes collide come back too: the caller's recheck drops them. */
            returned++;
            own |= ItemPointerGetBlockNumber(&scan->heap_tuple.t_self) == BlockNumber(key / 200) &&
                   ItemPointerGetOffsetNumber(&scan->heap_tuple.t_self) == OffsetNumber(1 + key % 200);
        }
        missed += own ? 0 : 1;
    }
    call(hashendscan, {PointerGetDatum(scan)});
    if (missed != 0)
        state.SkipWithError("a lookup did not find its row");
    state.counters["entries_per_lookup"] = double(returned) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashLookup);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    set_stack_base();

    char tmpl[] = "corvex_bench_hash_XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0)
        return 1;
    char dir[MAXQXPATH];
    if (getcwd(dir, sizeof(dir)) == nullptr)
        return 1;
    SetDataDir(dir);
    MyProcPid = getpid();
    MaxConnections = 4;
    autovacuum_max_workers = 0;
    MaxBackends = MaxConnections + 1;
    NBuffers = 16384; /* the index of 1e6 keys (about 5000 pages) stays resident */
    XLOGbuffers = 256;
    CheckPointSegments = 64;
    enableFsync = false;
    InitFileAccess();
    smgrinit();
    CreateDataDirLockFile(true);
    SetProcessingMode(BootstrapProcessing);
    CreateSharedMemoryAndSemaphores(true, 0);
    if (!BenchBootstrapCluster())
        return 1;

    IsUnderQxmaster = true;
    MyQMChildSlot = AssignQxmasterChildSlot();
    InitProcess();
    SharedInvalBackendInit(false);
    InitProcessPhase2();
    InitBufferPoolAccess();
    StartTransactionCommand();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    shmem_exit(0);
    std::string cmd = std::string("rm -rf '") + dir + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
