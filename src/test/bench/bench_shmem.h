// Shared memory for a benchmark driver: a private segment for a scratch
// data directory, built as the supervisor would; removed with the object.
#pragma once

#include "corvex.h"

#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/predicate.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "utils/memutils.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

extern int autovacuum_max_workers;

class BenchSharedMemory {
  public:
    explicit BenchSharedMemory(int nbuffers = 16)
    {
        MemoryContextInit();
        set_stack_base();
        char tmpl[] = "/tmp/corvex_bench_XXXXXX";
        ok_ = mkdtemp(tmpl) != nullptr && chdir(tmpl) == 0;
        if (!ok_)
            return;
        dir_ = tmpl;
        SetDataDir(tmpl);
        MyProcPid = getpid();
        MaxConnections = 10;
        autovacuum_max_workers = 0;
        MaxBackends = MaxConnections + 1;
        /* The parameter's default: the predicate-lock tables are fixed-size and need room. */
        max_predicate_locks_per_xact = 64;
        NBuffers = nbuffers;
        XLOGbuffers = 8;
        CreateDataDirLockFile(true);
        /* No cluster here: shared memory is built as for a new one, without a control file. */
        SetProcessingMode(BootstrapProcessing);
        CreateSharedMemoryAndSemaphores(true, 0);
        SetProcessingMode(NormalProcessing);
    }
    ~BenchSharedMemory()
    {
        if (!ok_)
            return;
        shmem_exit(0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ok_ = system(cmd.c_str()) == 0;
    }
    BenchSharedMemory(const BenchSharedMemory &) = delete;
    BenchSharedMemory &operator=(const BenchSharedMemory &) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
    std::string dir_;
};
