// A template1 cluster for benchmark drivers: made by the server program in
// bootstrap mode under the working directory, and stand-alone backends of
// it started in forked children.
#pragma once

#include "corvex.h"

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "utils/guc.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

inline void bench_replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// Makes the cluster in a new directory named from tmpl (ending in XXXXXX);
// its path goes to *cluster_dir. False when that failed.
inline bool BenchMakeTemplate1(const char *tmpl, std::string *cluster_dir)
{
    std::string name = tmpl;
    if (mkdtemp(name.data()) == nullptr)
        return false;
    char cwd[MAXQXPATH];
    if (getcwd(cwd, sizeof(cwd)) == nullptr)
        return false;
    *cluster_dir = std::string(cwd) + "/" + name;
    const std::string &dir = *cluster_dir;
    for (const char *sub : {"/global", "/base", "/base/1", "/qx_xlog", "/qx_xlog/archive_status", "/qx_clog",
                            "/qx_subtrans", "/qx_multixact", "/qx_multixact/offsets", "/qx_multixact/members",
                            "/qx_tblspc", "/qx_twophase"})
        if (mkdir((dir + sub).c_str(), 0700) != 0)
            return false;
    for (const char *d : {"", "/base/1"}) {
        std::ofstream version(dir + d + "/QX_VERSION");
        version << QX_MAJORVERSION << "\n";
    }
    std::ofstream(dir + "/corvex.conf") << "# the bootstrap run reads this file\n";
    std::ifstream in(QX_BUILD_SHAREDIR "/corvex.bki");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string script = ss.str();
    bench_replace_all(script, "\"CORVEX\"", "corvex");
    bench_replace_all(script, "ENCODING", "0");
    bench_replace_all(script, "\"LC_COLLATE\"", "C");
    bench_replace_all(script, "\"LC_CTYPE\"", "C");
    std::string script_path = dir + "/script.bki";
    std::ofstream(script_path) << script;
    std::string cmd = std::string(QX_BUILD_BINDIR "/corvex --boot -x1 -F -D '") + dir + "' < '" + script_path +
                      "' > '" + dir + "/boot.log' 2>&1";
    return system(cmd.c_str()) == 0;
}

// Forks a stand-alone backend of template1 that runs body after its start
// (no transaction open) and exits; false when it failed.
inline bool BenchRunBackend(const std::string &cluster_dir, const std::function<void()> &body)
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
        body();
        proc_exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
