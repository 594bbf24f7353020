// What the program tests of the replication tools share: scratch
// directories the server account owns, running a program of the build as
// that account, and file helpers.
#pragma once

#include "endtoend/cluster_programs.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace repltools {

using endtoend::Outcome;

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A scratch directory that the programs, run as the server account, may write.
class OwnedScratch {
  public:
    OwnedScratch()
    {
        chmod(dir_.path().c_str(), 0755);
        give(dir_.path());
    }
    const std::string &path() const { return dir_.path(); }
    // Makes path (made by the test) the server account's.
    static void give(const std::string &path)
    {
        if (geteuid() != 0)
            return;
        const passwd *pw = getpwnam("corvex");
        if (pw == nullptr || chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            ADD_FAILURE() << "cannot hand " << path << " to corvex";
    }

  private:
    ScratchDir dir_;
};

inline std::string program(const std::string &name)
{
    return std::string(REPLTOOLS_BINDIR) + "/" + name;
}

// Runs a program of the build with args as the server account; scratch takes its output files.
inline Outcome run(const std::string &name, const std::vector<std::string> &args, const std::string &scratch)
{
    std::vector<std::string> argv{program(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return endtoend::run_program(argv, scratch);
}


// Writes a file as the test and hands it to the server account.
inline void put_file(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
    OwnedScratch::give(path);
}

inline off_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A program started in the background as the server account, its output in files of scratch.
class Background {
  public:
    Background(const std::string &name, const std::vector<std::string> &args, const std::string &scratch)
        : out_(scratch + "/bg_stdout.txt"), err_(scratch + "/bg_stderr.txt")
    {
        std::vector<std::string> argv{program(name)};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t test_pid = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0)
                _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            endtoend::become_server_user();
            die_with_test(test_pid);
            std::vector<char *> cargs;
            for (const std::string &a : argv)
                cargs.push_back(const_cast<char *>(a.c_str()));
            cargs.push_back(nullptr);
            execv(cargs[0], cargs.data());
            _exit(127);
        }
    }
    ~Background()
    {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    std::string err() const { return slurp(err_); }
    std::string out() const { return slurp(out_); }
    // Waits until standard error holds text; whether it did within the time.
    bool wait_for_err(const std::string &text, std::chrono::seconds timeout = std::chrono::seconds(60)) const
    {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (err().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return err().find(text) != std::string::npos;
    }
    // The exit status (-1 when killed by a signal, -2 when still running after the time-out).
    int wait(std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        auto end = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                done_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -2;
    }

  private:
    std::string out_, err_;
    pid_t pid_ = -1;
    bool done_ = false;
};

// The option scanners name the program by its path (or not at all): its complaints are compared from "invalid option" on.
inline bool err_matches(const std::string &err, const std::string &want)
{
    if (want.rfind("invalid option", 0) == 0 || want.rfind("illegal option", 0) == 0)
        return err.size() >= want.size() && err.compare(err.size() - want.size(), want.size(), want) == 0;
    return err == want;
}

constexpr off_t SegSize = 16 * 1024 * 1024;

} // namespace repltools
