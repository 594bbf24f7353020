// WAL insertion and commit flushing. Insertion of 100-byte records from one
// process and from 8 processes at once, against memcpy of the same bytes
// into a ring of the same size (the floor for any insertion); commits (a
// small record, the group-commit delay as transaction commit applies it,
// then XLogFlush of it) from 1, 2, 4, 8 and 16 committer processes at once,
// started once per benchmark, without and with commit_delay, against one
// synchronous 8 kB write (O_DSYNC) to a file on the same disk timed next to
// each round: with 8 committers group flushing should reach several commits
// per write. commits_per_flush counts the committers' WAL writes (from
// /proc), which shows how many commits each flush served.
//
// Run it from a directory on the disk to measure (the cluster is made under
// the current directory and removed at the end).
#include "corvex.h"

#include "bench_cluster.h"

#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "port/sysutil.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/qmsignal.h"
#include "storage/shmem.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern int autovacuum_max_workers;

namespace {

constexpr int kProcs = 8;
/* The most committers a commit benchmark starts. */
constexpr int kMaxCommitters = 16;
constexpr long kInsertsPerProc = 200000;
constexpr long kCommitsPerProc = 200;
/* Synchronous writes timed next to each round of commits. */
constexpr long kProbeWrites = 100;
constexpr uint32 kRecordSize = 100;
constexpr uint32 kCommitRecordSize = 64;

XLogRecPtr insert(uint32 len)
{
    static char data[kRecordSize] = {};
    XLogRecordChunk chunk{data, len, 0, false, nullptr};
    return XLogInsert(10, 0, &chunk);
}

/* In a child just forked: becomes a backend in the given child slot. */
void become_backend(int slot)
{
    on_exit_reset();
    IsUnderQxmaster = true;
    MyProcPid = getpid();
    MyQMChildSlot = slot;
    InitProcess();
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
            become_backend(slot);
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

/* A commit's WAL work as transaction commit does it: the record, the group-commit delay, the flush. */
void commit()
{
    XLogRecPtr end = insert(kCommitRecordSize);
    if (CommitDelay > 0 && enableFsync && MinimumActiveBackends(CommitSiblings))
        qx_usleep(CommitDelay);
    XLogFlush(end);
}

/*
 * Committers forked once per benchmark and kept for all its iterations, so
 * that an iteration measures steady-state commits, not process start-up:
 * each iteration tells every committer to go, each makes kCommitsPerProc
 * commits, and the iteration ends when the last one reports back.
 */
class CommitterPool {
public:
    explicit CommitterPool(int n)
    {
        if (pipe(done_) != 0)
            return;
        fflush(nullptr);
        for (int p = 0; p < n; p++) {
            int go[2];
            if (pipe(go) != 0)
                return;
            int slot = AssignQxmasterChildSlot();
            pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                for (int fd : goFds_)
                    close(fd);
                close(done_[0]);
                become_backend(slot);
                InitProcessPhase2();
                /* A backend in the middle of its transaction, as the sibling count of the commit delay sees it. */
                MyQxXact->topXid = FirstNormalTransactionId + TransactionId(p);
                char c;
                while (read(go[0], &c, 1) == 1) {
                    for (long i = 0; i < kCommitsPerProc; i++)
                        commit();
                    if (write(done_[1], &c, 1) != 1)
                        break;
                }
                proc_exit(0);
            }
            close(go[0]);
            pids_.push_back(pid);
            slots_.push_back(slot);
            goFds_.push_back(go[1]);
        }
        /* Only the committers write here: a read sees the end when they are all gone. */
        close(done_[1]);
        done_[1] = -1;
    }

    ~CommitterPool()
    {
        for (int fd : goFds_)
            close(fd);
        for (pid_t pid : pids_)
            waitpid(pid, nullptr, 0);
        for (int slot : slots_)
            (void) ReleaseQxmasterChildSlot(slot);
        close(done_[0]);
        if (done_[1] >= 0)
            close(done_[1]);
    }

    /* One round: every committer makes its commits; false when one is gone. */
    bool round()
    {
        char c = 'g';
        for (int fd : goFds_)
            if (write(fd, &c, 1) != 1)
                return false;
        for (size_t i = 0; i < goFds_.size(); i++)
            if (read(done_[0], &c, 1) != 1)
                return false;
        return true;
    }

    /* Write calls the committers made so far (WAL writes and their reports), from /proc. */
    long write_calls() const
    {
        long total = 0;
        for (pid_t pid : pids_) {
            std::ifstream io("/proc/" + std::to_string(pid) + "/io");
            std::string key;
            long value;
            while (io >> key >> value)
                if (key == "syscw:")
                    total += value;
        }
        return total;
    }
    int size() const { return int(pids_.size()); }

private:
    int done_[2] = {-1, -1};
    std::vector<pid_t> pids_;
    std::vector<int> slots_;
    std::vector<int> goFds_;
};

/* The synchronous-write bound: 8 kB O_DSYNC writes at one offset, as a lone commit's flush is. */
class DsyncProbe {
public:
    DsyncProbe() : fd_(open("dsync_probe", O_RDWR | O_CREAT | O_DSYNC, 0600)) {}
    ~DsyncProbe()
    {
        if (fd_ >= 0)
            close(fd_);
        unlink("dsync_probe");
    }
    bool write_pages(long n)
    {
        char page[XLOG_BLCKSZ] = {};
        for (long i = 0; i < n; i++)
            if (fd_ < 0 || pwrite(fd_, page, sizeof(page), 0) != ssize_t(sizeof(page)))
                return false;
        return true;
    }

private:
    int fd_;
};

void BM_DsyncWrite8k(benchmark::State &state)
{
    DsyncProbe probe;
    for (auto _ : state) {
        if (!probe.write_pages(kCommitsPerProc))
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations() * kCommitsPerProc);
}

/*
 * Commits per second of state.range(0) concurrent committers, with
 * commit_delay state.range(1) microseconds (commit_siblings at its default,
 * so that only a group of more than 5 committers delays). The disk's
 * latency drifts on a shared machine, so each iteration also times runs of
 * synchronous writes just before and just after its commits:
 * commits_per_write is the commit rate over that write rate, both from the
 * same stretch of time.
 */
void BM_Commit(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    commit_settings();
    int n = int(state.range(0));
    CommitDelay = int(state.range(1));
    CommitSiblings = 5;
    CommitterPool pool(n);
    DsyncProbe probe;
    /* One untimed round first: segment opened, pages touched. */
    if (!pool.round()) {
        state.SkipWithError("a committer failed");
        return;
    }
    double commitSeconds = 0, writeSeconds = 0;
    long writeCallsBefore = pool.write_calls();
    auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        bool written = probe.write_pages(kProbeWrites / 2);
        Clock::time_point t1 = Clock::now();
        bool committed = pool.round();
        Clock::time_point t2 = Clock::now();
        written = written && probe.write_pages(kProbeWrites / 2);
        Clock::time_point t3 = Clock::now();
        if (!written || !committed) {
            state.SkipWithError(written ? "a committer failed" : "write failed");
            break;
        }
        state.SetIterationTime(seconds(t1, t2));
        writeSeconds += seconds(t0, t1) + seconds(t2, t3);
        commitSeconds += seconds(t1, t2);
    }
    double commits = double(state.iterations()) * kCommitsPerProc * n;
    double writes = double(state.iterations()) * (kProbeWrites / 2) * 2;
    state.SetItemsProcessed(int64_t(commits));
    if (commitSeconds > 0 && writeSeconds > 0)
        state.counters["commits_per_write"] = (commits / commitSeconds) / (writes / writeSeconds);
    /* Each committer reports once per round; the rest of its write calls are WAL writes. */
    long walWrites = pool.write_calls() - writeCallsBefore - long(state.iterations()) * pool.size();
    if (walWrites > 0)
        state.counters["commits_per_flush"] = commits / double(walWrites);
}

BENCHMARK(BM_Memcpy100)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Insert100_1Proc)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Insert100_8Procs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DsyncWrite8k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Commit)
    ->ArgNames({"committers", "commit_delay"})
    ->ArgsProduct({{1, 2, 4, 8, 16}, {0, 100, 300, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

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
    MaxConnections = kMaxCommitters + 2;
    autovacuum_max_workers = 0;
    MaxBackends = MaxConnections + 1;
    /* The parameter's default: the predicate-lock tables are fixed-size and need room. */
    max_predicate_locks_per_xact = 64;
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
