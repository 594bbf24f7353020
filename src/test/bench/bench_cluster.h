// A new cluster for a benchmark driver, once its shared memory exists (in
// bootstrap processing mode): the directories, the first WAL segment and the
// control file, and WAL insertion continuing after the cluster's first
// checkpoint record, as start-up would leave it.
#pragma once

#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "storage/predicate.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/qmsignal.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/memutils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

inline bool BenchBootstrapCluster()
{
    for (const char *d : {"global", "qx_xlog", "qx_xlog/archive_status", "qx_clog", "qx_subtrans", "qx_multixact",
                          "qx_multixact/offsets", "qx_multixact/members", "base", "base/1"})
        if (mkdir(d, 0700) != 0)
            return false;
    BootStrapXLOG();
    SetProcessingMode(NormalProcessing);

    XLogCtlData *ctl = XLogCtl;
    int fd = open("qx_xlog/000000010000000000000001", O_RDONLY);
    if (fd < 0 || read(fd, ctl->pages, XLOG_BLCKSZ) != XLOG_BLCKSZ)
        return false;
    close(fd);
    XLogRecPtr end = {0, XLogSegSize + SizeOfXLogLongPHD + SizeOfXLogRecord + sizeof(CheckPointRecord)};
    ctl->xlblocks[0] = {0, XLogSegSize + XLOG_BLCKSZ};
    ctl->Insert.curridx = 0;
    ctl->Insert.currpage = reinterpret_cast<WalPageHeader *>(ctl->pages);
    ctl->Insert.currpos = ctl->pages + end.xrecoff % XLOG_BLCKSZ;
    ctl->Insert.PrevRecord = {0, XLogSegSize + SizeOfXLogLongPHD};
    ctl->Insert.RedoRecPtr = ctl->Insert.PrevRecord;
    ctl->Insert.fullPageWrites = true;
    ctl->LogwrtResult = {end, end};
    ctl->LogwrtRqst = {end, end};
    ctl->writeidx = 0;
    ctl->ThisTimeLineID = 1;
    ctl->recoveryActive = false;
    return true;
}

extern int autovacuum_max_workers; /* the setting's variable; no header declares it */

// What a driver sizes for its cluster: the pool large enough to keep what it
// measures resident; the disk is never what is measured (no fsync).
struct BenchClusterSettings {
    int max_connections = 4;
    int nbuffers = 256;
    int xlog_buffers = 8;
    int checkpoint_segments = 3;
};

// Sets up the process as the server's entry routine does, makes a scratch
// data directory "corvex_bench_<name>_XXXXXX" under the working directory,
// enters it and starts shared memory and a new cluster there. Returns the
// directory, or an empty string when any step failed.
inline std::string BenchStartCluster(const char *name, const BenchClusterSettings &settings)
{
    MemoryContextInit();
    set_stack_base();
    std::string tmpl = std::string("corvex_bench_") + name + "_XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr || chdir(tmpl.c_str()) != 0)
        return {};
    char dir[MAXQXPATH];
    if (getcwd(dir, sizeof(dir)) == nullptr)
        return {};
    SetDataDir(dir);
    MyProcPid = getpid();
    MaxConnections = settings.max_connections;
    autovacuum_max_workers = 0;
    MaxBackends = MaxConnections + 1;
    /* The parameter's default: the predicate-lock tables are fixed-size and need room. */
    max_predicate_locks_per_xact = 64;
    NBuffers = settings.nbuffers;
    XLOGbuffers = settings.xlog_buffers;
    CheckPointSegments = settings.checkpoint_segments;
    enableFsync = false;
    InitFileAccess();
    smgrinit();
    CreateDataDirLockFile(true);
    SetProcessingMode(BootstrapProcessing);
    CreateSharedMemoryAndSemaphores(true, 0);
    if (!BenchBootstrapCluster())
        return {};
    return dir;
}

// This process as one of the cluster's backends: a child slot, a process
// entry, the invalidation queue and buffer access.
inline void BenchBecomeBackend()
{
    IsUnderQxmaster = true;
    MyQMChildSlot = AssignQxmasterChildSlot();
    InitProcess();
    SharedInvalBackendInit(false);
    InitProcessPhase2();
    InitBufferPoolAccess();
}

// Leaves shared memory and removes the data directory; the driver's exit status.
inline int BenchRemoveCluster(const std::string &dir)
{
    shmem_exit(0);
    std::string cmd = "rm -rf '" + dir + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
