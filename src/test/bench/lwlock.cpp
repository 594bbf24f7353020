// Lightweight locks: an uncontended exclusive acquire/release against a
// std::mutex lock/unlock and against the bare compare-and-swap and
// fetch-sub it is built on, and shared-mode acquisition from 8 processes at
// once against 8 processes doing the same number of atomic read-modify-
// writes on one shared word (the floor for any lock on one cache line) and
// against a spinlock-guarded counter (a shared path that holds the line
// across several instructions). And exclusive acquisition of one lock by 8
// processes at once around a short critical section, where waiters must
// queue and sleep, against the same section under a spinlock.
#include "corvex.h"

#include "bench_shmem.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/shmem.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr LWLockId kLock = FirstPredicateLockPartitionLock + 1;
constexpr int kProcs = 8;
constexpr long kOpsPerProc = 1000000;

struct SharedWords {
    alignas(64) volatile uint32 counter;
    alignas(64) SpinLockWord guard;
    volatile uint32 guarded;
};
SharedWords *words = nullptr;

void BM_LWLockUncontended(benchmark::State &state)
{
    for (auto _ : state) {
        LWLockAcquire(kLock, LWM_EXCLUSIVE);
        LWLockRelease(kLock);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdMutexUncontended(benchmark::State &state)
{
    static std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

// The two atomic read-modify-writes an uncontended acquire/release cannot do without.
void BM_CasAndSubUncontended(benchmark::State &state)
{
    for (auto _ : state) {
        uint32 expected = 0;
        qx_atomic_compare_exchange_u32(&words->counter, &expected, 1);
        qx_atomic_fetch_sub_u32(&words->counter, 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// Each child takes process slot p, as a backend would at start, so that it can sleep.
void become_slot(int p)
{
    MyProcPid = getpid();
    MyProc = &ProcGlobal->procSlots[p];
    MyQxXact = &ProcGlobal->xactRecords[p];
    QXSemaphoreReset(&MyProc->semaphore);
}

// Runs body in kProcs processes at once, each in a process slot of its own;
// the iteration lasts until all are done.
template <typename Body>
void in_processes(benchmark::State &state, Body body)
{
    for (auto _ : state) {
        std::vector<pid_t> pids;
        fflush(nullptr);
        for (int p = 0; p < kProcs; p++) {
            pid_t pid = fork();
            if (pid == 0) {
                become_slot(p);
                body();
                _exit(0);
            }
            pids.push_back(pid);
        }
        for (pid_t pid : pids)
            waitpid(pid, nullptr, 0);
    }
    state.SetItemsProcessed(state.iterations() * kProcs * kOpsPerProc);
}

void BM_LWLockShared8Procs(benchmark::State &state)
{
    in_processes(state, [] {
        for (long i = 0; i < kOpsPerProc; i++) {
            LWLockAcquire(kLock, LWM_SHARED);
            LWLockRelease(kLock);
        }
    });
}

void BM_TwoAtomicAdds8Procs(benchmark::State &state)
{
    in_processes(state, [] {
        for (long i = 0; i < kOpsPerProc; i++) {
            qx_atomic_fetch_add_u32(&words->counter, 1);
            qx_atomic_fetch_add_u32(&words->counter, -1);
        }
    });
}

void BM_SpinGuardedCount8Procs(benchmark::State &state)
{
    in_processes(state, [] {
        for (long i = 0; i < kOpsPerProc; i++) {
            SpinAcquire(&words->guard);
            words->guarded = words->guarded + 1;
            SpinRelease(&words->guard);
            SpinAcquire(&words->guard);
            words->guarded = words->guarded - 1;
            SpinRelease(&words->guard);
        }
    });
}

// A few dependent writes under the lock, as in the lock-table and WAL sections.
inline void short_section()
{
    for (int k = 0; k < 8; k++)
        words->guarded = words->guarded + 1;
}

void BM_LWLockExclusive8Procs(benchmark::State &state)
{
    in_processes(state, [] {
        for (long i = 0; i < kOpsPerProc; i++) {
            LWLockAcquire(kLock, LWM_EXCLUSIVE);
            short_section();
            LWLockRelease(kLock);
        }
    });
}

void BM_SpinGuardedSection8Procs(benchmark::State &state)
{
    in_processes(state, [] {
        for (long i = 0; i < kOpsPerProc; i++) {
            SpinAcquire(&words->guard);
            short_section();
            SpinRelease(&words->guard);
        }
    });
}

BENCHMARK(BM_LWLockUncontended);
BENCHMARK(BM_StdMutexUncontended);
BENCHMARK(BM_CasAndSubUncontended);
BENCHMARK(BM_LWLockShared8Procs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TwoAtomicAdds8Procs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SpinGuardedCount8Procs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LWLockExclusive8Procs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SpinGuardedSection8Procs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    BenchSharedMemory shmem;
    if (!shmem.ok())
        return 1;
    bool found;
    words = static_cast<SharedWords *>(ShmemInitStruct("bench words", sizeof(SharedWords), &found));
    memset(words, 0, sizeof(SharedWords));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
