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
#include <map>
#include <memory>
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

inline const char *const programs[] = {"corvex", "qx_ctl", "qx_resetxlog", "qx_controldata", "qx_config", "qxsh", "dbvacuum"};

// Two clusters and an installation of links to the build's programs (the
// schema dump program is a stand-in unless asked for: a check run never
// calls it).
class ClusterPair : public ::testing::Test {
  protected:
    void SetUp() override
    {
        root_ = scratch_.path();
        chmod(root_.c_str(), 0777);
        old_port_ = free_port();
        new_port_ = free_port();
        while (new_port_ == old_port_)
            new_port_ = free_port();
    }
    void TearDown() override
    {
        for (const std::string &d : {old_data_, new_data_})
            if (!d.empty() && fs::exists(d + "/qxmaster.pid"))
                run_in(root_, {QX_CTL_PATH, "stop", "-m", "immediate", "-w", "-D", d});
    }

    void make(const std::string &prefix = "", bool real_dump = false)
    {
        bin_ = root_ + "/" + prefix + "bin";
        fs::create_directories(bin_);
        for (const char *p : programs)
            fs::create_symlink(std::string(BUILD_BINDIR) + "/" + p, bin_ + "/" + p);
        if (real_dump)
            fs::create_symlink(std::string(BUILD_BINDIR) + "/qx_dumpall", bin_ + "/qx_dumpall");
        else
            write_file(bin_ + "/qx_dumpall", "#!/bin/sh\nexit 1\n", 0755);
        old_data_ = root_ + "/" + prefix + "old";
        new_data_ = root_ + "/" + prefix + "new";
        // the servers the fixture or qx_upgrade start leave the test's process tree
        watches_.push_back(std::make_unique<ClusterDeathWatch>(
            std::vector<std::string>{old_data_, new_data_}, [this](const std::string &d) {
                run_in(root_, {QX_CTL_PATH, "stop", "-m", "immediate", "-w", "-D", d});
            }));
        give_away(root_);
        for (const std::string &d : {old_data_, new_data_}) {
            Outcome o = run_in(root_, {MKCLUSTER_PATH, "-D", d});
            ASSERT_EQ(o.status, 0) << o.out;
        }
    }

    Outcome ctl(const std::string &data, const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{QX_CTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"-D", data});
        return run_in(root_, argv);
    }
    void start(const std::string &data, int port)
    {
        Outcome o = ctl(data, {"start", "-w", "-l", root_ + "/test_server.log", "-o",
                               "-p " + std::to_string(port) + " -k " + root_ + " -c listen_addresses=''"});
        ASSERT_EQ(o.status, 0) << o.out << slurp(root_ + "/test_server.log");
    }
    void stop(const std::string &data) { ASSERT_EQ(ctl(data, {"stop", "-w", "-m", "fast"}).status, 0); }
    Outcome qxsh(int port, const std::string &db, const std::string &script)
    {
        write_file(root_ + "/script.sql", script);
        return run_in(root_, {QXSH_PATH, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", root_, "-p",
                              std::to_string(port), "-d", db, "-f", root_ + "/script.sql"});
    }
    // Runs SQL in one cluster's databases with its server started for the purpose.
    void sql(const std::string &data, const std::vector<std::pair<std::string, std::string>> &scripts)
    {
        int port = data == old_data_ ? old_port_ : new_port_;
        start(data, port);
        for (const auto &[db, script] : scripts) {
            Outcome o = qxsh(port, db, script);
            EXPECT_EQ(o.status, 0) << db << ": " << o.out;
        }
        stop(data);
    }

    Outcome check(const std::vector<std::string> &env = {}, bool check_mode = true)
    {
        std::vector<std::string> argv{QX_UPGRADE_PATH};
        if (check_mode)
            argv.push_back("-c");
        argv.insert(argv.end(), {"-b", bin_, "-B", bin_, "-d", old_data_, "-D", new_data_, "-p",
                                 std::to_string(old_port_), "-P", std::to_string(new_port_)});
        return run_in(root_, argv, env);
    }

    void expect_no_server_left()
    {
        for (const std::string &d : {old_data_, new_data_})
            EXPECT_EQ(ctl(d, {"status"}).status, 3) << d;
    }

    // Every file of a data directory but those the server rewrites when it
    // starts and stops (write-ahead log, statistics, control file, options,
    // its catalog cache file).
    static std::map<std::string, std::string> contents(const std::string &data)
    {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(data)) {
            std::string rel = e.path().string().substr(data.size() + 1);
            if (!e.is_regular_file() || rel.rfind("qx_xlog/", 0) == 0 || rel.rfind("qx_stat", 0) == 0 ||
                rel == "global/qx_control" || rel == "qxmaster.opts" || rel == "global/qxstat.stat" ||
                rel.find("qx_internal.init") != std::string::npos)
                continue;
            files[rel] = slurp(e.path().string());
        }
        return files;
    }

    ScratchDir scratch_;
    std::string root_, bin_, old_data_, new_data_;
    std::vector<std::unique_ptr<ClusterDeathWatch>> watches_; // told the test ended after TearDown
    int old_port_ = 0, new_port_ = 0;
};

// The names of the files added, removed or changed between two snapshots.
inline std::string changed(const std::map<std::string, std::string> &before, const std::map<std::string, std::string> &after)
{
    std::string names;
    for (const auto &[name, bytes] : before)
        if (after.count(name) == 0 || after.at(name) != bytes)
            names += name + " ";
    for (const auto &[name, bytes] : after)
        if (before.count(name) == 0)
            names += "+" + name + " ";
    return names;
}

} // namespace upgrade_test
