// B-tree point lookups: a 1e6-key int4 index with every page in the buffer
// pool, probed with random existing keys through _bt_first (descent, pins,
// share locks, the leaf read), against std::map<int32, tid> finds of the
// same keys in the same run; then the same lookups from 1 and from 8
// backend processes at once, as lookups per second in all.
//
// Run it as the unprivileged account from a directory on the disk to
// measure (the cluster is made under the current directory and removed at
// the end).
#include "corvex.h"

#include "bench_cluster.h"

#include "access/genam.h"
#include "access/nbtree.h"
#include "access/relscan.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/qx_columns.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/qmsignal.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>


namespace {

constexpr int32 kKeys = 1000000;
constexpr Oid kIndexNode = 21000;
constexpr Oid kIntegerOps = 1976;
constexpr Oid kBtint4cmp = F_BTINT4CMP;
constexpr Oid kInt4eq = F_INT4EQ;

/* An int4 B-tree index descriptor over the index's files, as the relation cache would build it. */
struct BenchIndex {
    RelationData rel{};
    FormData_qx_class cls{};
    FormData_qx_index index{};
    Oid opfamily = kIntegerOps, opcintype = INT4OID, collation = InvalidOid;
    int16 indoption = 0;
    RegProcedure support[2] = {kBtint4cmp, InvalidOid};
    FormData_qx_am am{};
    ResolvedFunction supportinfo[2]{};

    BenchIndex()
    {
        rel.rd_node = RelFileNode{1663, 1, kIndexNode};
        rel.rd_backend = -1;
        cls.relpersistence = 'p';
        rel.rd_rel = &cls;
        rel.rd_id = kIndexNode;
        rel.rd_lockInfo.lockRelId = {kIndexNode, 1};
        snprintf(NameStr(cls.relname), NAMEDATALEN, "bench_idx");
        rel.rd_indexcxt = AllocSetContextCreate(TopMemoryContext, "bench_idx", ALLOCSET_SMALL_SIZES);
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "k", INT4OID, -1, 0);
        rel.rd_att = desc;
        index.indexrelid = kIndexNode;
        index.indnatts = 1;
        rel.rd_index = &index;
        am.amsupport = 2;
        rel.rd_am = &am;
        rel.rd_opfamily = &opfamily;
        rel.rd_opcintype = &opcintype;
        rel.rd_indcollation = &collation;
        rel.rd_indoption = &indoption;
        rel.rd_support = support;
        rel.rd_supportinfo = supportinfo;
        SMgrRelation smgr = smgropen(rel.rd_node, -1);
        if (!smgrexists(smgr, MAIN_FORKNUM))
            smgrcreate(smgr, MAIN_FORKNUM, false);
        smgrsetowner(&rel.rd_smgr, smgr);
    }
};

/* Random existing keys, the same sequence for every lookup loop. */
std::vector<int32> probe_keys(size_t n, uint32 seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int32> dist(0, kKeys - 1);
    std::vector<int32> keys(n);
    for (int32 &k : keys)
        k = dist(gen) * 2;
    return keys;
}

/* One equality scan reused for every probe, as a nested-loop index scan reuses its scan. */
struct PointLookup {
    IndexScanDesc scan;
    BTScanOpaque so;
    explicit PointLookup(Relation rel)
    {
        scan = RelationGetIndexScan(rel, 1, 0);
        so = static_cast<BTScanOpaque>(palloc0(sizeof(BTreeScanState)));
        so->prep_keys = static_cast<ScanKey>(palloc(sizeof(ScanKeyData)));
        so->mark_item_index = -1;
        scan->am_state = so;
        ScanKeyEntryInitialize(&scan->keys[0], 0, 1, BTEqualStrategyNumber, InvalidOid, InvalidOid, kInt4eq, 0);
    }
    bool find(int32 key)
    {
        scan->keys[0].sk_argument = Int32GetDatum(key);
        bool found = _bt_first(scan, ScanDirectionKind::Forward);
        if (BTScanPosIsValid(so->current_pos)) {
            ReleaseBuffer(so->current_pos.buffer);
            so->current_pos.buffer = InvalidBuffer;
        }
        return found;
    }
};

/* This forked process becomes a backend in process slot slot, as the supervisor's children do. */
void become_backend(int slot)
{
    on_exit_reset();
    IsUnderQxmaster = true;
    MyProcPid = getpid();
    MyQMChildSlot = slot;
    InitProcess();
    SharedInvalBackendInit(false);
    InitProcessPhase2();
    ProcSignalInit(MyBackendId);
    InitBufferPoolAccess();
    InitBufferPoolBackend();
    StartTransactionCommand();
}

/* Probes in a context reset now and then, so that a long loop does not grow memory. */
long run_lookups(Relation rel, const std::vector<int32> &keys)
{
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "lookups", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    PointLookup lookup(rel);
    MemoryContext probe = AllocSetContextCreate(cxt, "probe", ALLOCSET_SMALL_SIZES);
    long found = 0;
    MemoryContextSwitchTo(probe);
    for (size_t i = 0; i < keys.size(); i++) {
        found += lookup.find(keys[i]);
        if (i % 1024 == 1023)
            MemoryContextReset(probe);
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
    return found;
}

BenchIndex *bench_index = nullptr;
std::map<int32, ItemPointerData> *reference = nullptr;

void build()
{
    bench_index = new BenchIndex();
    Relation rel = &bench_index->rel;
    Buffer meta = ReadBuffer(rel, P_NEW);
    LockBuffer(meta, BT_WRITE);
    _bt_initmetapage(BufferGetPage(meta), P_NONE, 0);
    MarkBufferDirty(meta);
    UnlockReleaseBuffer(meta);

    /* Even keys 0 .. 2e6 in random order; the map gets the same entries. */
    std::vector<int32> order(kKeys);
    for (int32 i = 0; i < kKeys; i++)
        order[size_t(i)] = 2 * i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    reference = new std::map<int32, ItemPointerData>();
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "load", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    for (int32 i = 0; i < kKeys; i++) {
        Datum v = Int32GetDatum(order[size_t(i)]);
        bool isnull = false;
        IndexTuple itup = index_form_tuple(rel->rd_att, &v, &isnull);
        ItemPointerSet(&itup->t_tid, BlockNumber(i / 200), OffsetNumber(i % 200 + 1));
        (*reference)[order[size_t(i)]] = itup->t_tid;
        _bt_doinsert(rel, itup, UNIQUE_CHECK_NO, nullptr);
        MemoryContextReset(cxt);
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

void BM_IndexPointLookup(benchmark::State &state)
{
    std::vector<int32> keys = probe_keys(size_t(state.range(0)), 17);
    long found = 0;
    for (auto _ : state)
        found += run_lookups(&bench_index->rel, keys);
    if (found != long(state.iterations()) * state.range(0))
        state.SkipWithError("a lookup missed its key");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IndexPointLookup)->Arg(1000000)->Unit(benchmark::kMillisecond);

/* The reference: the same finds in a std::map held in process memory. */
void BM_StdMapFind(benchmark::State &state)
{
    std::vector<int32> keys = probe_keys(size_t(state.range(0)), 17);
    long found = 0;
    for (auto _ : state) {
        for (int32 k : keys) {
            auto it = reference->find(k);
            found += it != reference->end();
            benchmark::DoNotOptimize(it);
        }
    }
    if (found != long(state.iterations()) * state.range(0))
        state.SkipWithError("a find missed its key");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapFind)->Arg(1000000)->Unit(benchmark::kMillisecond);

/*
 * nproc backends, forked from this supervisor-like process, each probe
 * kProbesPerProcess random keys at the same time; lookups per second in all
 * (wall time from the common start to the last finish).
 */
constexpr size_t kProbesPerProcess = 1000000;

double concurrent_lookups_per_second(int nproc)
{
    int ready[2], go[2], done[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(done) != 0)
        return -1;
    std::vector<pid_t> pids;
    for (int p = 0; p < nproc; p++) {
        int slot = AssignQxmasterChildSlot();
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            become_backend(slot);
            BenchIndex idx;
            std::vector<int32> keys = probe_keys(kProbesPerProcess, uint32(100 + p));
            /* A first pass resolves the support procedure and touches the path. */
            (void) run_lookups(&idx.rel, std::vector<int32>(keys.begin(), keys.begin() + 1000));
            char c = 'r';
            (void) !write(ready[1], &c, 1);
            (void) !read(go[0], &c, 1);
            long found = run_lookups(&idx.rel, keys);
            c = found == long(keys.size()) ? 'y' : 'n';
            (void) !write(done[1], &c, 1);
            AbortCurrentTransaction();
            proc_exit(0);
        }
        pids.push_back(pid);
    }
    char c;
    for (int p = 0; p < nproc; p++)
        if (read(ready[0], &c, 1) != 1)
            return -1;
    auto start = std::chrono::steady_clock::now();
    std::string go_all(size_t(nproc), 'g');
    (void) !write(go[1], go_all.data(), go_all.size());
    bool all_found = true;
    for (int p = 0; p < nproc; p++) {
        if (read(done[0], &c, 1) != 1)
            return -1;
        all_found = all_found && c == 'y';
    }
    auto end = std::chrono::steady_clock::now();
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1], done[0], done[1]})
        close(fd);
    if (!all_found)
        return -1;
    double secs = std::chrono::duration<double>(end - start).count();
    return double(nproc) * double(kProbesPerProcess) / secs;
}

} // namespace

int main(int argc, char **argv)
{
    BenchClusterSettings settings;
    settings.max_connections = 12;
    settings.nbuffers = 16384; /* the index (about 3000 pages) stays resident */
    settings.xlog_buffers = 256;
    settings.checkpoint_segments = 64;
    const std::string dir = BenchStartCluster("nbtree", settings);
    if (dir.empty())
        return 1;

    /*
     * A first backend builds the index and runs the single-process
     * comparison; its pages stay in the shared pool for the others.
     */
    fflush(nullptr);
    int slot = AssignQxmasterChildSlot();
    pid_t builder = fork();
    if (builder == 0) {
        become_backend(slot);
        build();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        AbortCurrentTransaction();
        proc_exit(0);
    }
    int status = 0;
    waitpid(builder, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;

    double one = concurrent_lookups_per_second(1);
    double eight = concurrent_lookups_per_second(8);
    printf("point lookups, 1 process:   %.0f per second\n", one);
    printf("point lookups, 8 processes: %.0f per second in all (%.2f times one process)\n", eight, eight / one);

    shmem_exit(0);
    std::string cmd = std::string("rm -rf '") + dir + "'";
    return system(cmd.c_str()) == 0 && one > 0 && eight > 0 ? 0 : 1;
}
