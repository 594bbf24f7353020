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

std::string cluster_dir;

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// Makes the cluster with the server program in bootstrap mode; false when that failed.
bool make_cluster()
{
    char tmpl[] = "bench_backend_start_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return false;
    char cwd[MAXQXPATH];
    if (getcwd(cwd, sizeof(cwd)) == nullptr)
        return false;
    cluster_dir = std::string(cwd) + "/" + tmpl;
    for (const char *sub : {"/global", "/base", "/base/1", "/qx_xlog", "/qx_xlog/archive_status", "/qx_clog",
                            "/qx_subtrans", "/qx_multixact", "/qx_multixact/offsets", "/qx_multixact/members",
                            "/qx_tblspc", "/qx_twophase"})
        if (mkdir((cluster_dir + sub).c_str(), 0700) != 0)
            return false;
    for (const char *dir : {"", "/base/1"}) {
        std::ofstream version(cluster_dir + dir + "/QX_VERSION");
        version << QX_MAJORVERSION << "\n";
    }
    std::ofstream(cluster_dir + "/corvex.conf") << "# the bootstrap run reads this file\n";
    std::ifstream in(QX_BUILD_SHAREDIR "/corvex.bki");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string script = ss.str();
    replace_all(script, "\"CORVEX\"", "corvex");
    replace_all(script, "ENCODING", "0");
    replace_all(script, "\"LC_COLLATE\"", "C");
    replace_all(script, "\"LC_CTYPE\"", "C");
    std::string script_path = cluster_dir + "/script.bki";
    std::ofstream(script_path) << script;
    std::string cmd = std::string(QX_BUILD_BINDIR "/corvex --boot -x1 -F -D '") + cluster_dir + "' < '" +
                      script_path + "' > '" + cluster_dir + "/boot.log' 2>&1";
    return system(cmd.c_str()) == 0;
}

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
