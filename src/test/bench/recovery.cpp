// Crash recovery replay speed: a process inserts 100k rows of 100 bytes
// (25 int4 columns) into a heap in one transaction, commits, and dies
// without a checkpoint. Each iteration starts a fresh process on a fresh
// copy of those files and times StartupXLOG's redo (from its "redo starts"
// to its "redo done" line), against the WAL reader alone reading the same
// records in the same kind of process. Reported as WAL bytes and records
// per second.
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
#include "access/xlogreader.h"
#include "catalog/qx_control.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "qxtime.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/qmsignal.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/qx_crc.h"
#include "utils/sharedir.h"

#include "../unit/xlogreader/wal_image.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern int autovacuum_max_workers;

namespace {

constexpr long kRows = 100000;
constexpr int kColumns = 25; /* 100 bytes of data a row */

std::string top_dir;
XLogRecPtr wal_start, wal_end;
long wal_records = 0;

double wal_bytes(XLogRecPtr from, XLogRecPtr to)
{
    return (double(to.xlogid) - double(from.xlogid)) * double(XLogFileSize) + double(to.xrecoff) - double(from.xrecoff);
}

/* Shared memory of a new server lifetime in the current directory. */
void start_lifetime(bool bootstrap)
{
    char dir[MAXQXPATH];
    if (getcwd(dir, sizeof(dir)) == nullptr)
        _exit(2);
    SetDataDir(dir);
    MyProcPid = getpid();
    MaxConnections = 4;
    autovacuum_max_workers = 0;
    MaxBackends = MaxConnections + 1;
    NBuffers = 8192; /* the loaded pages (about 1800) stay resident */
    XLOGbuffers = 256;
    CheckPointSegments = 64;
    enableFsync = false; /* replay is measured, not the disk */
    log_min_messages = FATAL;
    InitFileAccess();
    smgrinit();
    CreateDataDirLockFile(true);
    SetProcessingMode(BootstrapProcessing);
    CreateSharedMemoryAndSemaphores(true, 0);
    if (bootstrap && !BenchBootstrapCluster())
        _exit(2);
    SetProcessingMode(NormalProcessing);
}

/* The loader: the rows, the commit, and an end without checkpoint. */
void load_and_die(int report_fd)
{
    if (mkdir("primary", 0700) != 0 || chdir("primary") != 0)
        _exit(2);
    start_lifetime(true);
    /* Start-up looks for unlogged relations under the tablespace links too. */
    if (mkdir("qx_tblspc", 0700) != 0)
        _exit(2);
    IsUnderQxmaster = true;
    MyQMChildSlot = AssignQxmasterChildSlot();
    InitProcess();
    SharedInvalBackendInit(false);
    InitProcessPhase2();
    InitBufferPoolAccess();

    RelationData rel{};
    FormData_qx_class cls{};
    rel.rd_node = RelFileNode{1663, 1, 20000};
    rel.rd_backend = -1;
    cls.relpersistence = 'p';
    rel.rd_id = 20000;
    rel.rd_lockInfo.lockRelId = {20000, 1};
    snprintf(NameStr(cls.relname), NAMEDATALEN, "replayed");
    cls.relkind = 'r';
    rel.rd_rel = &cls;
    TupleDesc desc = CreateTemplateTupleDesc(kColumns, false);
    for (int i = 1; i <= kColumns; i++)
        TupleDescInitEntry(desc, int16(i), "c", INT4OID, -1, 0);
    rel.rd_att = desc;
    SMgrRelation smgr = smgropen(rel.rd_node, -1);
    smgrcreate(smgr, MAIN_FORKNUM, false);
    smgrsetowner(&rel.rd_smgr, smgr);

    StartTransactionCommand();
    XLogRecPtr start = GetXLogInsertRecPtr();
    Datum values[kColumns] = {};
    bool nulls[kColumns] = {};
    for (long i = 0; i < kRows; i++) {
        values[0] = Int32GetDatum(int32(i));
        HeapTuple tup = heap_form_tuple(desc, values, nulls);
        heap_insert(&rel, tup, 0, 0, nullptr);
        heap_freetuple(tup);
    }
    synchronous_commit = 3;
    CommitTransactionCommand();
    XLogRecPtr end = GetXLogInsertRecPtr();
    XLogFlush(end);
    XLogRecPtr both[2] = {start, end};
    if (write(report_fd, both, sizeof(both)) != ssize_t(sizeof(both)))
        _exit(2);
    /* The crash: no checkpoint, no buffer written; only the shared memory goes. */
    shmem_exit(0);
    _exit(0);
}

/* The control file of a server that was running when it died. */
bool mark_crashed(const std::string &dir)
{
    std::string path = dir + "/" + XLOG_CONTROL_FILE;
    ControlFileData cf;
    FILE *f = fopen(path.c_str(), "r+b");
    if (f == nullptr || fread(&cf, sizeof(cf), 1, f) != 1)
        return false;
    cf.state = STATE_IN_PRODUCTION;
    cf.crc = qx_crc32(&cf, ControlFileCrcLength);
    rewind(f);
    bool ok = fwrite(&cf, sizeof(cf), 1, f) == 1;
    return fclose(f) == 0 && ok;
}

using Clock = std::chrono::steady_clock;
Clock::time_point redo_started, redo_done;

void note_redo_lines(ErrorData *edata)
{
    if (strncmp(edata->message, "redo starts at", 14) == 0)
        redo_started = Clock::now();
    else if (strncmp(edata->message, "redo done at", 12) == 0)
        redo_done = Clock::now();
}

struct Timing {
    double seconds = -1;
    long records = 0;
};

/*
 * One iteration: a fresh copy of the crashed files and a fresh process on
 * them, which replays them (redo true) or only reads their records.
 */
Timing run_once(bool redo)
{
    std::string copy = "cd '" + top_dir + "' && rm -rf run && cp -a primary run";
    if (system(copy.c_str()) != 0)
        return {};
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (chdir((top_dir + "/run").c_str()) != 0)
            _exit(2);
        start_lifetime(false);
        InitAuxiliaryProcess();
        InitBufferPoolAccess();
        Timing t;
        if (redo) {
            /* The redo lines are LOG reports: let them through to the hook, into a file of the copy. */
            log_min_messages = LOG;
            emit_log_hook = note_redo_lines;
            (void) freopen("startup.log", "w", stderr);
            StartupXLOG();
            t.seconds = std::chrono::duration<double>(redo_done - redo_started).count();
        } else {
            ReadControlFile();
            walimage::ReaderSetup setup({1}, false);
            XLogRecPtr p = wal_start;
            Clock::time_point begin = Clock::now();
            for (XLogRecordHeader *rec = ReadRecord(&p, LOG, false); rec != nullptr;
                 rec = ReadRecord(nullptr, LOG, false))
                t.records++;
            t.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        }
        if (write(fds[1], &t, sizeof(t)) != ssize_t(sizeof(t)))
            _exit(2);
        shmem_exit(0);
        _exit(0);
    }
    close(fds[1]);
    Timing t;
    if (read(fds[0], &t, sizeof(t)) != ssize_t(sizeof(t)))
        t.seconds = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        t.seconds = -1;
    return t;
}

void replay_benchmark(benchmark::State &state, bool redo)
{
    for (auto _ : state) {
        Timing t = run_once(redo);
        if (t.seconds <= 0) {
            /* What start-up said, where it said anything. */
            (void) system(("cat '" + top_dir + "/run/startup.log' >&2 2>/dev/null").c_str());
            state.SkipWithError("the iteration failed");
            return;
        }
        if (!redo)
            wal_records = t.records;
        state.SetIterationTime(t.seconds);
    }
    double bytes = wal_bytes(wal_start, wal_end);
    state.SetBytesProcessed(int64(double(state.iterations()) * bytes));
    state.SetItemsProcessed(int64(state.iterations()) * wal_records);
    state.counters["wal_bytes"] = bytes;
    state.counters["records"] = double(wal_records);
}

// The reader first: its count of records is the redo's too.
void BM_ReaderAlone(benchmark::State &state)
{
    replay_benchmark(state, false);
}
BENCHMARK(BM_ReaderAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Redo(benchmark::State &state)
{
    replay_benchmark(state, true);
}
BENCHMARK(BM_Redo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    set_stack_base();
    /* The start-up reports carry times in the log time zone. */
    qx_set_share_path(QX_BUILD_SHAREDIR);
    qx_timezone_initialize();

    char tmpl[] = "corvex_bench_recovery_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    char dir[MAXQXPATH];
    if (realpath(tmpl, dir) == nullptr)
        return 1;
    top_dir = dir;

    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (chdir(dir) != 0)
            _exit(2);
        load_and_die(fds[1]);
    }
    close(fds[1]);
    XLogRecPtr both[2];
    bool loaded = read(fds[0], both, sizeof(both)) == ssize_t(sizeof(both));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!loaded || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !mark_crashed(top_dir + "/primary")) {
        fprintf(stderr, "loading the cluster failed\n");
        return 1;
    }
    wal_start = both[0];
    wal_end = both[1];

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::string cmd = "rm -rf '" + top_dir + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
