// What the upgrade tool's tests share: running the tool (or a routine of it
// in a child process) with standard output captured, stand-in installations
// whose programs print fixed listings, and clusters made by mkcluster.
#pragma once

#include "endtoend/cluster_programs.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace upgrade_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
};

using endtoend::free_port;

inline std::string slurp(const std::string &path)
{
    return endtoend::slurp_file(path);
}

inline void write_file(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

inline const passwd *server_account()
{
    return geteuid() == 0 ? getpwnam("corvex") : nullptr;
}

// Hands a tree to the unprivileged account when the test runs as root.
inline void give_away(const std::string &path)
{
    const passwd *pw = server_account();
    if (pw == nullptr)
        return;
    if (lchown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        ADD_FAILURE() << "cannot hand " << path << " to the server account";
    if (fs::is_directory(fs::symlink_status(path)))
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(path))
            if (lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid) != 0)
                ADD_FAILURE() << "cannot hand " << e.path() << " to the server account";
}

// Runs the function in a child process in directory dir, as the server
// account unless as_root, with standard output and error into one file.
inline Outcome in_child(const std::string &dir, const std::function<void()> &body, bool as_root = false)
{
    std::string out_path = dir + "/.child_output";
    unlink(out_path.c_str());
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        if (!as_root)
            endtoend::become_server_user();
        body();
        fflush(stdout);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = slurp(out_path);
    unlink(out_path.c_str());
    return o;
}

// Runs a program in dir (as the server account unless as_root) with extra
// environment settings ("NAME=value", or "NAME" alone to remove it).
inline Outcome run_in(const std::string &dir, const std::vector<std::string> &argv,
                      const std::vector<std::string> &env = {}, bool as_root = false)
{
    return in_child(
        dir,
        [&] {
            for (const char *v : {"QXHOST", "QXHOSTADDR", "QXPORT", "QXUSER", "QXDATABASE", "QXBINOLD", "QXBINNEW",
                                  "QXDATAOLD", "QXDATANEW", "QXPORTOLD", "QXPORTNEW"})
                unsetenv(v);
            for (const std::string &e : env) {
                size_t eq = e.find('=');
                if (eq == std::string::npos)
                    unsetenv(e.c_str());
                else
                    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        },
        as_root);
}

inline size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A listing as qx_resetxlog -n prints it for a cluster of this build.
inline std::string good_listing()
{
    return "qx_control values:\n\n"
           "First log file ID after reset:        0\n"
           "First log file segment after reset:   2\n"
           "qx_control version number:            922\n"
           "Catalog version number:               201204301\n"
           "Database system identifier:           7725211910218940255\n"
           "Latest checkpoint's TimeLineID:       1\n"
           "Latest checkpoint's full_page_writes: on\n"
           "Latest checkpoint's NextXID:          0/355\n"
           "Latest checkpoint's NextOID:          11785\n"
           "Latest checkpoint's NextMultiXactId:  1\n"
           "Latest checkpoint's oldestXID:        345\n"
           "Maximum data alignment:               8\n"
           "Database block size:                  8192\n"
           "Blocks per segment of large relation: 131072\n"
           "WAL block size:                       8192\n"
           "Bytes per WAL segment:                16777216\n"
           "Maximum length of identifiers:        64\n"
           "Maximum columns in an index:          32\n"
           "Maximum size of a TOAST chunk:        1996\n"
           "Date/time type storage:               64-bit integers\n"
           "Float4 argument passing:              by value\n"
           "Float8 argument passing:              by value\n";
}

// The listing with the line of this label replaced (empty replacement: removed).
inline std::string listing_with(const std::string &label, const std::string &line)
{
    std::string listing = good_listing();
    size_t at = listing.find(label);
    size_t end = listing.find('\n', at);
    return listing.substr(0, at) + (line.empty() ? "" : line + "\n") + listing.substr(end + 1);
}

// A stand-in installation and a stand-in data directory in a scratch area:
// qx_ctl prints its version (bin/version, if written) and exits with the
// status in bin/start_status for "start"; qx_resetxlog and qx_controldata
// print DATADIR/listing; the server prints DATADIR/real_data_dir for -C.
class StandIns {
  public:
    StandIns()
    {
        chmod(scratch_.path().c_str(), 0755);
        root_ = scratch_.path();
    }
    const std::string &root() const { return root_; }

    std::string make_bin(const std::string &name, const std::vector<std::string> &without = {})
    {
        std::string dir = root_ + "/" + name;
        fs::create_directories(dir);
        const std::string report_args = "printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/calls\"\n";
        auto script = [&](const char *prog, const std::string &body) {
            for (const std::string &w : without)
                if (w == prog)
                    return;
            write_file(dir + "/" + prog, "#!/bin/sh\n" + report_args + body, 0755);
        };
        script("qx_ctl", "case \"$1\" in --version) cat \"$(dirname \"$0\")/version\" 2>/dev/null || "
                         "echo 'qx_ctl (Corvex) 9.2.0'; exit 0;; esac\n"
                         "for a; do last=$a; done\n"
                         "if [ \"$last\" = start ]; then exit $(cat \"$(dirname \"$0\")/start_status\" 2>/dev/null "
                         "|| echo 0); fi\nexit 0\n");
        script("qx_resetxlog", "for a; do d=$a; done\ncat \"$d/listing\"\n");
        script("qx_controldata", "for a; do d=$a; done\ncat \"$d/listing\"\n");
        script("corvex", "cat \"$2/real_data_dir\"\n");
        script("qx_config", "exit 0\n");
        script("qxsh", "exit 0\n");
        script("qx_dumpall", "exit 0\n");
        return dir;
    }

    std::string make_data(const std::string &name, const std::string &version = "9.2",
                          const std::string &listing = good_listing(), const std::vector<std::string> &without = {})
    {
        std::string dir = root_ + "/" + name;
        for (const char *sub : {"base", "global", "qx_clog", "qx_multixact", "qx_subtrans", "qx_tblspc", "qx_twophase",
                                "qx_xlog"}) {
            bool skip = false;
            for (const std::string &w : without)
                skip = skip || w == sub;
            if (!skip)
                fs::create_directories(dir + "/" + sub);
        }
        fs::create_directories(dir);
        if (!version.empty())
            write_file(dir + "/QX_VERSION", version + "\n");
        write_file(dir + "/listing", listing);
        return dir;
    }

    // The tool with these arguments, run in the scratch directory.
    Outcome run(const std::vector<std::string> &args, const std::vector<std::string> &env = {}, bool as_root = false)
    {
        chmod(root_.c_str(), 0777);
        give_away(root_);
        std::vector<std::string> argv{QX_UPGRADE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_in(root_, argv, env, as_root);
    }

  private:
    ScratchDir scratch_;
    std::string root_;
};

} // namespace upgrade_test
