// Snapshot creation with 100 running transactions (without and with four
// cached subxids each), against the floor of the same work done without the
// lock and the sign-based comparisons: one pass over the 100 slot records
// copying their xids into an array, and against a malloc/free of the
// snapshot's array size, which a snapshot never does per call.
#include "corvex.h"

#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "utils/memutils.h"
#include "utils/snapshot.h"
#include "utils/tqual.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

extern int autovacuum_max_workers;

namespace {

constexpr int kRunning = 100;
constexpr int kSubxids = 4;

void set_running(int subxids)
{
    for (int i = 0; i < kRunning; i++) {
        ProcXactRecord &rec = ProcGlobal->xactRecords[ProcGlobal->procSlots[i].slotIndex];
        rec.topXid = 1000 + (TransactionId) (i * (kSubxids + 1));
        rec.subxidCount = (uint8) subxids;
        for (int s = 0; s < subxids; s++)
            ProcGlobal->procSlots[i].subxidCache[s] = rec.topXid + 1 + (TransactionId) s;
    }
    ShmemVariableCache->latestCompletedXid = 1000 + kRunning * (kSubxids + 1);
}

void BM_GetSnapshotData100(benchmark::State &state)
{
    set_running((int) state.range(0));
    static SnapshotData snap = {HeapTupleSatisfiesMVCC, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
    GetSnapshotData(&snap);
    if (snap.runningXidCount != kRunning || snap.runningSubxidCount != kRunning * (int) state.range(0)) {
        state.SkipWithError("the snapshot does not list the running transactions");
        return;
    }
    for (auto _ : state) {
        GetSnapshotData(&snap);
        benchmark::DoNotOptimize(snap.runningXidCount);
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor: the same records read and their xids (and subxids) copied, no lock, no comparisons.
void BM_CopyRecordXids100(benchmark::State &state)
{
    int subxids = (int) state.range(0);
    set_running(subxids);
    static TransactionId xids[kRunning];
    static TransactionId subs[kRunning * PGPROC_MAX_CACHED_SUBXIDS];
    for (auto _ : state) {
        int n = 0, ns = 0;
        for (int i = 0; i < kRunning; i++) {
            const ProcXactRecord &rec = ProcGlobal->xactRecords[i];
            if (rec.topXid != 0)
                xids[n++] = rec.topXid;
            memcpy(&subs[ns], ProcGlobal->procSlots[i].subxidCache, sizeof(TransactionId) * rec.subxidCount);
            ns += rec.subxidCount;
        }
        benchmark::DoNotOptimize(xids);
        benchmark::DoNotOptimize(subs);
        benchmark::DoNotOptimize(n + ns);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MallocFreeXidArray(benchmark::State &state)
{
    for (auto _ : state) {
        void *p = malloc(sizeof(TransactionId) * (size_t) MaxBackends);
        benchmark::DoNotOptimize(p);
        free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_GetSnapshotData100)->Arg(0)->Arg(kSubxids);
BENCHMARK(BM_CopyRecordXids100)->Arg(0)->Arg(kSubxids);
BENCHMARK(BM_MallocFreeXidArray);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    set_stack_base();

    char tmpl[] = "/tmp/corvex_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0)
        return 1;
    SetDataDir(tmpl);
    MyProcPid = getpid();
    MaxConnections = kRunning + 10;
    autovacuum_max_workers = 0;
    MaxBackends = MaxConnections + 1;
    NBuffers = 16;
    XLOGbuffers = 8;
    CreateDataDirLockFile(true);
    /* No cluster here: shared memory is built as for a new one, without a control file. */
    SetProcessingMode(BootstrapProcessing);
    CreateSharedMemoryAndSemaphores(true, 0);
    SetProcessingMode(NormalProcessing);

    // The first 100 slots run transactions; the next one is this process's.
    for (int i = 0; i <= kRunning; i++) {
        QXPROC *proc = &ProcGlobal->procSlots[i];
        proc->processId = 1;
        ProcArrayAdd(proc);
    }
    MyProc = &ProcGlobal->procSlots[kRunning];
    /* A backend starts once recovery is over: snapshots come from the slots, not the known-assigned xids. */
    LocalRecoveryInProgress = false;
    MyQxXact = &ProcGlobal->xactRecords[MyProc->slotIndex];

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    MyProc = nullptr;
    MyQxXact = nullptr;
    shmem_exit(0);
    std::string cmd = std::string("rm -rf '") + tmpl + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
