// WAL insertion and commit flushing. Insertion of 100-byte records from one
// process and from 8 processes at once, against memcpy of the same bytes
// into a ring of the same size (the floor for any insertion); commits (a
// small record, then XLogFlush of it) from 1 and from 8 processes at once,
// against one synchronous 8 kB write (O_DSYNC) to a file on the same disk:
// with 8 committers group flushing should reach several commits per write.
//
// Run it from a directory on the disk to measure (the cluster is made under
// the current directory and removed at the end).
#include "corvex.h"

#include "bench_cluster.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/qmsignal.h"
#include "storage/shmem.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern int autovacuum_max_workers;

namespace {

constexpr int kProcs = 8;
constexpr long kInsertsPerProc = 200000;
constexpr long kCommitsPerProc = 200;
constexpr uint32 kRecordSize = 100;
constexpr uint32 kCommitRecordSize = 64;

XLogRecPtr insert(uint32 len)
{
    static char data[kRecordSize] = {};
    XLogRecordChunk chunk{data, len, 0, false, nullptr};
    return XLogInsert(10, 0, &chunk);
}

/* Runs body in kProcs backends at once; returns when all are done. */
template <typename Body> void in_backends(Body body)
{
    std::vector<pid_t> pids;
    std::vector<int> slots;
    fflush(nullptr);
    for (int p = 0; p < kProcs; p++) {
        int slot = AssignQxmasterChildSlot();
        slots.push_back(slot);
        pid_t pid = fork();
        if (pid == 0) {
            on_exit_reset();
            IsUnderQxmaster = true;
            MyProcPid = getpid();
            MyQMChildSlot = slot;
            InitProcess();
            body();
            proc_exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    for (int slot : slots)
        (void) ReleaseQxmasterChildSlot(slot);
}

/* Insertion measures the buffers, not the disk: WAL pages go to the page cache unsynced. */
void insertion_settings()
{
    enableFsync = false;
    sync_method = SYNC_METHOD_FSYNC;
}

void commit_settings()
{
    enableFsync = true;
    sync_method = SYNC_METHOD_OPEN_DSYNC;
    if (openLogFile >= 0)
        XLogFileClose();
}

void BM_Insert100_1Proc(benchmark::State &state)
{
    insertion_settings();
    for (auto _ : state) {
        for (long i = 0; i < kInsertsPerProc; i++)
            insert(kRecordSize);
    }
    state.SetItemsProcessed(state.iterations() * kInsertsPerProc);
}

void BM_Insert100_8Procs(benchmark::State &state)
{
    insertion_settings();
    for (auto _ : state) {
        in_backends([] {
            for (long i = 0; i < kInsertsPerProc; i++)
                insert(kRecordSize);
        });
    }
    state.SetItemsProcessed(state.iterations() * kInsertsPerProc * kProcs);
}

/* The same bytes (header and body) copied into a ring of the same size as the WAL buffers. */
void BM_Memcpy100(benchmark::State &state)
{
    Size ring_size = Size(XLOGbuffers) * XLOG_BLCKSZ;
    std::vector<char> ring(ring_size);
    char record[SizeOfXLogRecord + kRecordSize] = {};
    Size pos = 0;
    for (auto _ : state) {
        for (long i = 0; i < kInsertsPerProc; i++) {
            if (pos + sizeof(record) > ring_size)
                pos = 0;
            memcpy(ring.data() + pos, record, sizeof(record));
            pos += MAXALIGN(sizeof(record));
        }
        benchmark::DoNotOptimize(ring.data());
    }
    state.SetItemsProcessed(state.iterations() * kInsertsPerProc);
}

void BM_Commit_1Proc(benchmark::State &state)
{
    commit_settings();
    for (auto _ : state) {
        for (long i = 0; i < kCommitsPerProc; i++)
            XLogFlush(insert(kCommitRecordSize));
    }
    state.SetItemsProcessed(state.iterations() * kCommitsPerProc);
}

void BM_Commit_8Procs(benchmark::State &state)
{
    commit_settings();
    for (auto _ : state) {
        in_backends([] {
            for (long i = 0; i < kCommitsPerProc; i++)
                XLogFlush(insert(kCommitRecordSize));
        });
    }
    state.SetItemsProcessed(state.iterations() * kCommitsPerProc * kProcs);
}

/* The synchronous-write bound: one 8 kB O_DSYNC write, as a lone commit's flush is. */
void BM_DsyncWrite8k(benchmark::State &state)
{
    int fd = open("dsync_probe", O_RDWR | O_CREAT | O_DSYNC, 0600);
    char page[XLOG_BLCKSZ] = {};
    for (auto _ : state) {
        for (long i = 0; i < kCommitsPerProc; i++) {
            if (pwrite(fd, page, sizeof(page), 0) != ssize_t(sizeof(page)))
                state.SkipWithError("write failed");
        }
    }
    close(fd);
    unlink("dsync_probe");
    state.SetItemsProcessed(state.iterations() * kCommitsPerProc);
}

BENCHMARK(BM_Memcpy100)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Insert100_1Proc)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Insert100_8Procs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DsyncWrite8k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Commit_1Proc)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Commit_8Procs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    set_stack_base();

    char tmpl[] = "corvex_bench_wal_XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0)
        return 1;
    char dir[MAXQXPATH];
    if (getcwd(dir, sizeof(dir)) == nullptr)
        return 1;
    SetDataDir(dir);
    MyProcPid = getpid();
    MaxConnections = kProcs + 2;
    autovacuum_max_workers = 0;
    MaxBackends = MaxConnections + 1;
    NBuffers = 16;
    XLOGbuffers = 256;
    CheckPointSegments = 3;
    InitFileAccess();
    CreateDataDirLockFile(true);
    SetProcessingMode(BootstrapProcessing);
    CreateSharedMemoryAndSemaphores(true, 0);
    if (!BenchBootstrapCluster())
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    shmem_exit(0);
    std::string cmd = std::string("rm -rf '") + dir + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
