// Backend start in a bootstrapped cluster: a stand-alone backend forked per
// iteration initialises itself in template1 (recovery, relation cache,
// catalog caches, the database look-up) and exits. Measured with the
// relation-cache init files in place against with them removed before each
// start, in the same run; the ratio is what the init files save.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory (by the server program run
// in bootstrap mode) and removed at the end.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/relcache.h"

#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using bench_template1::cluster_dir;
using bench_template1::make_cluster;

// One backend start and exit; false when the backend failed.
bool start_backend()
{
    pid_t pid = fork();
    if (pid == 0) {
        on_exit_reset();
        IsUnderQxmaster = false;
        MyProcPid = getpid();
        InitializeGUCOptions();
        SetConfigOption("fsync", "false", QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
        SetDataDir(cluster_dir.c_str());
        ChangeToDataDir();
        CreateDataDirLockFile(false);
        SetProcessingMode(InitProcessing);
        BaseInit();
        InitProcess();
        InitCorvex("template1", InvalidOid, "corvex", nullptr);
        proc_exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void remove_init_files()
{
    unlink((cluster_dir + "/global/" RELCACHE_INIT_FILENAME).c_str());
    unlink((cluster_dir + "/base/1/" RELCACHE_INIT_FILENAME).c_str());
}

void BM_StartWithInitFiles(benchmark::State &state)
{
    if (!start_backend()) /* the first start writes the files */
        state.SkipWithError("backend start failed");
    for (auto _ : state)
        if (!start_backend())
            state.SkipWithError("backend start failed");
}

void BM_StartWithoutInitFiles(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        remove_init_files();
        state.ResumeTiming();
        if (!start_backend())
            state.SkipWithError("backend start failed");
    }
}

BENCHMARK(BM_StartWithInitFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartWithoutInitFiles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    if (!make_cluster()) {
        fprintf(stderr, "could not make the cluster (see %s/boot.log)\n", cluster_dir.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::string cmd = "rm -rf '" + cluster_dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", cluster_dir.c_str());
    return 0;
}
