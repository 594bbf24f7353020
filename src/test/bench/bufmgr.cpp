// The buffer manager's hit path (lookup, pin, share content lock, unlock,
// unpin of a resident page) against an uncontended std::mutex lock/unlock
// (in a single-threaded process and in one that has started a thread) and
// against its locked instructions alone,
// alone and from 8 processes on 8 different pages and on one page; a
// lookup-table hit alone; and a sequential scan of a 1 GB relation through
// the pool with its bulk-read ring against dd of the same file.
#include "corvex.h"

#include "bench_shmem.h"
#include "miscadmin.h"
#include "storage/buf_internals.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kProcs = 8;
constexpr long kOpsPerProc = 1000000;
constexpr BlockNumber kScanBlocks = RELSEG_SIZE; /* 1 GB */

RelationData hotRel, scanRel;

void hit_path(BlockNumber block)
{
    Buffer b = ReadBuffer(&hotRel, block);
    LockBuffer(b, CONTENT_SHARE);
    LockBuffer(b, CONTENT_UNLOCK);
    ReleaseBuffer(b);
}

void BM_HitPath(benchmark::State &state)
{
    for (auto _ : state)
        hit_path(0);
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

// The same pair once the process has started a thread. A single-threaded
// process's C library takes and frees a mutex without atomic instructions;
// from its first thread on it uses them, as every program that needs a
// mutex at all does.
void BM_StdMutexUncontendedAfterThread(benchmark::State &state)
{
    static const bool threaded = [] {
        std::thread([] {}).join();
        return true;
    }();
    static std::mutex mutex;
    benchmark::DoNotOptimize(threaded);
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

// The locked instructions the hit path cannot do without, on three shared
// cache lines as the path has them (mapping lock, buffer header, content
// lock): a shared take and release of each lock, a pin and an unpin.
struct alignas(64) SharedLine {
    uint64 word;
};
SharedLine *floorLines = nullptr;

void BM_HitPathAtomicsAlone(benchmark::State &state)
{
    volatile uint64 *mapping = &floorLines[0].word, *header = &floorLines[1].word, *content = &floorLines[2].word;
    for (auto _ : state) {
        qx_atomic_fetch_add_u64(mapping, 1);
        uint64 old = qx_atomic_read_u64(header);
        while (!qx_atomic_compare_exchange_u64(header, &old, old + BUF_REFCOUNT_ONE)) {
        }
        qx_atomic_fetch_add_u64(mapping, -1);
        qx_atomic_fetch_add_u64(content, 1);
        qx_atomic_fetch_add_u64(content, -1);
        old = qx_atomic_read_u64(header);
        while (!qx_atomic_compare_exchange_u64(header, &old, old - BUF_REFCOUNT_ONE)) {
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PinUnpinResident(benchmark::State &state)
{
    for (auto _ : state)
        ReleaseBuffer(ReadBuffer(&hotRel, 0));
    state.SetItemsProcessed(state.iterations());
}

void BM_LookupTableHit(benchmark::State &state)
{
    PageTag tag;
    INIT_PAGETAG(tag, hotRel.rd_node, MAIN_FORKNUM, 0);
    for (auto _ : state) {
        uint32 hash = BufTableHashCode(&tag);
        LWLockId lock = BufMappingPartitionLock(hash);
        LWLockAcquire(lock, LWM_SHARED);
        benchmark::DoNotOptimize(BufTableLookup(&tag, hash));
        LWLockRelease(lock);
    }
    state.SetItemsProcessed(state.iterations());
}

// Runs body(p) in kProcs processes at once; the iteration lasts until all are done.
template <typename Body>
void in_processes(benchmark::State &state, Body body)
{
    for (auto _ : state) {
        std::vector<pid_t> pids;
        fflush(nullptr);
        for (int p = 0; p < kProcs; p++) {
            pid_t pid = fork();
            if (pid == 0) {
                IsUnderQxmaster = true;
                MyProcPid = getpid();
                InitBufferPoolAccess();
                body(p);
                _exit(0);
            }
            pids.push_back(pid);
        }
        for (pid_t pid : pids)
            waitpid(pid, nullptr, 0);
    }
    state.SetItemsProcessed(state.iterations() * kProcs * kOpsPerProc);
}

void BM_HitPath8ProcsOwnPages(benchmark::State &state)
{
    in_processes(state, [](int p) {
        for (long i = 0; i < kOpsPerProc; i++)
            hit_path((BlockNumber) p);
    });
}

void BM_HitPath8ProcsSamePage(benchmark::State &state)
{
    in_processes(state, [](int) {
        for (long i = 0; i < kOpsPerProc; i++)
            hit_path(0);
    });
}

// The 1 GB relation both scans read, written once by the first of them: initialised empty pages.
bool ensure_scan_file()
{
    static bool written = false;
    if (written)
        return true;
    constexpr int kPagesPerWrite = 128;
    static char chunk[kPagesPerWrite * BLCKSZ];
    for (int i = 0; i < kPagesPerWrite; i++)
        PageInit(chunk + i * BLCKSZ, BLCKSZ, 0);
    FILE *f = fopen("base/1/16385", "wb");
    if (f == nullptr)
        return false;
    for (BlockNumber blk = 0; blk < kScanBlocks; blk += kPagesPerWrite)
        if (fwrite(chunk, sizeof(chunk), 1, f) != 1) {
            fclose(f);
            return false;
        }
    written = fclose(f) == 0;
    return written;
}

void BM_SeqScan1GBThroughRing(benchmark::State &state)
{
    if (!ensure_scan_file()) {
        state.SkipWithError("could not write the relation");
        return;
    }
    AccessStrategy ring = GetAccessStrategy(ACCESS_BULKREAD);
    for (auto _ : state) {
        for (BlockNumber blk = 0; blk < kScanBlocks; blk++) {
            Buffer b = ReadBufferExtended(&scanRel, MAIN_FORKNUM, blk, READ_NORMAL, ring);
            ReleaseBuffer(b);
        }
    }
    FreeAccessStrategy(ring);
    state.SetBytesProcessed(state.iterations() * (int64) kScanBlocks * BLCKSZ);
}

void BM_SeqScan1GBWithDd(benchmark::State &state)
{
    if (!ensure_scan_file()) {
        state.SkipWithError("could not write the relation");
        return;
    }
    for (auto _ : state) {
        if (system("dd if=base/1/16385 of=/dev/null bs=8k status=none") != 0)
            state.SkipWithError("dd failed");
    }
    state.SetBytesProcessed(state.iterations() * (int64) kScanBlocks * BLCKSZ);
}

BENCHMARK(BM_HitPath);
BENCHMARK(BM_StdMutexUncontended);
BENCHMARK(BM_StdMutexUncontendedAfterThread);
BENCHMARK(BM_HitPathAtomicsAlone);
BENCHMARK(BM_PinUnpinResident);
BENCHMARK(BM_LookupTableHit);
BENCHMARK(BM_HitPath8ProcsOwnPages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HitPath8ProcsSamePage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SeqScan1GBWithDd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SeqScan1GBThroughRing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/* A permanent relation's descriptor; its class row lives as long as the process. */
void init_relation(RelationData &rel, Oid relNode)
{
    memset(&rel, 0, sizeof(rel));
    static FormData_qx_class row{};
    row.relpersistence = 'p';
    rel.rd_rel = &row;
    rel.rd_node = RelFileNode{1663, 1, relNode};
    rel.rd_backend = -1;
}

} // namespace

int main(int argc, char **argv)
{
    BenchSharedMemory shmem(1024);
    if (!shmem.ok())
        return 1;
    InitFileAccess();
    smgrinit();
    InitBufferPoolAccess();

    bool found;
    floorLines = static_cast<SharedLine *>(ShmemInitStruct("bench lines", 4 * sizeof(SharedLine), &found));
    floorLines = reinterpret_cast<SharedLine *>(TYPEALIGN(64, floorLines));
    memset(floorLines, 0, 3 * sizeof(SharedLine));

    mkdir("base", 0700);
    mkdir("base/1", 0700);
    init_relation(hotRel, 16384);
    init_relation(scanRel, 16385);
    SMgrRelation hot = smgropen(hotRel.rd_node, -1);
    smgrcreate(hot, MAIN_FORKNUM, false);
    for (int p = 0; p < kProcs; p++)
        ReleaseBuffer(ReadBuffer(&hotRel, P_NEW));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
