// Heavyweight locks: an uncontended relation lock taken and released
// through the fast path (AccessShareLock) and through the shared tables
// (ShareUpdateExclusiveLock), against an uncontended std::mutex lock/unlock
// pair (the floor of any lock), malloc/free and a std::map insert and erase,
// the references for a local bookkeeping step.
#include "corvex.h"

#include "access/xlog_internal.h"
#include "bench_shmem.h"
#include "storage/lock.h"
#include "utils/resowner.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

LockTag relation(Oid relid)
{
    LockTag tag;
    SetLockTag(tag, MyDatabaseId, relid, 0, 0, LOCKTAG_RELATION);
    return tag;
}

void BM_RelationLockFastPath(benchmark::State &state)
{
    LockTag tag = relation(16384);
    for (auto _ : state) {
        LockAcquire(&tag, AccessShareLock, false, false);
        LockRelease(&tag, AccessShareLock, false);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RelationLockSharedTable(benchmark::State &state)
{
    LockTag tag = relation(16385);
    for (auto _ : state) {
        LockAcquire(&tag, ShareUpdateExclusiveLock, false, false);
        LockRelease(&tag, ShareUpdateExclusiveLock, false);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdMutexLockUnlock(benchmark::State &state)
{
    static std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MallocFree(benchmark::State &state)
{
    for (auto _ : state) {
        void *p = malloc(64);
        benchmark::DoNotOptimize(p);
        free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdMapInsertErase(benchmark::State &state)
{
    std::map<uint64, int> map;
    for (uint64 i = 0; i < 16; i++)
        map.emplace(i * 1000, 0);
    for (auto _ : state) {
        map.emplace(16384, 1);
        map.erase(16384);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RelationLockFastPath);
BENCHMARK(BM_RelationLockSharedTable);
BENCHMARK(BM_StdMutexLockUnlock);
BENCHMARK(BM_MallocFree);
BENCHMARK(BM_StdMapInsertErase);

} // namespace

int main(int argc, char **argv)
{
    BenchSharedMemory shmem;
    if (!shmem.ok())
        return 1;
    InitProcess();
    /* A backend starts once recovery is over. */
    LocalRecoveryInProgress = false;
    MyDatabaseId = 1;
    MyProc->databaseOid = MyDatabaseId;
    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    LockReleaseAll(DEFAULT_LOCKMETHOD, true);
    return 0;
}
