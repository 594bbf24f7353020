// A bootstrapped cluster for benchmark drivers that need template1's
// catalogs: made under the current directory by the server program run in
// bootstrap mode; the caller removes cluster_dir at the end.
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

namespace bench_template1 {

inline std::string cluster_dir;

inline void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// Makes the cluster with the server program in bootstrap mode; false when that failed.
inline bool make_cluster()
{
    char tmpl[] = "bench_template1_XXXXXX";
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

// Forks a stand-alone backend of template1 that runs body after its start
// (no transaction open) and exits; false when it failed.
inline bool run_backend(const std::function<void()> &body)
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
        SetProcessingMode(NormalProcessing);
        body();
        proc_exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace bench_template1
