// Running qxbench as a user does: through the shell (for ulimit), in a
// working directory of the test's own (its log files and shell commands
// land there), against a cluster of endtoend::Cluster when one is given.
#pragma once

#include "endtoend/cluster_programs.h"

#include <string>
#include <vector>

namespace qxbench_test {

using endtoend::Cluster;
using endtoend::Outcome;

inline std::string shell_quote(const std::string &s)
{
    std::string out = "'";
    for (char ch : s) {
        if (ch == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    return out + "'";
}

// qxbench with these arguments in directory dir; prefix is shell text run
// first ("ulimit -n 12; "). With a cluster it talks to that cluster's socket.
inline Outcome run_qxbench(const std::vector<std::string> &args, const std::string &dir, const Cluster *cluster = nullptr,
                       const std::string &prefix = "")
{
    // Only the three standard streams stay open, as in a user's shell: the
    // open-file limit counts every descriptor.
    std::string cmd = "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && eval \"exec $fd<&-\"; done; cd " +
                      shell_quote(dir) + " && " + prefix + "exec " + shell_quote(QXBENCH_PATH);
    for (const std::string &a : args)
        cmd += " " + shell_quote(a);
    std::vector<std::string> env;
    if (cluster != nullptr)
        env = {"QXHOST=" + cluster->root(), "QXPORT=" + std::to_string(cluster->port())};
    else
        env = {"QXHOST=/nonexistent", "QXPORT=1"};
    return endtoend::run_program({"/bin/bash", "-c", cmd}, dir, env);
}

// Writes a script file into dir and returns its path.
inline std::string write_script(const std::string &dir, const std::string &name, const std::string &text)
{
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), 0644);
    return path;
}

} // namespace qxbench_test
