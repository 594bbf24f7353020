// Servers and outside programs a test starts go when the test process dies,
// also when it is killed (for memory, by a time-out) and runs no destructor:
// otherwise they keep their ports, memory and scratch files, and later tests
// meet them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// In a child forked by the test (test_pid, taken before the fork), after any
// change of account (which clears the setting) and just before exec: the
// kernel kills the child when the test's thread that forked it ends. A test
// already gone by then takes the child with it here.
inline void die_with_test(pid_t test_pid)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test_pid)
        _exit(125);
}

// For a server that leaves the test's process tree (a control program starts
// it in the background): a watcher process waits on a pipe that only the test
// holds. The test ending normally tells it so first and it just goes; a pipe
// that closes without that word means the test died, and the watcher runs
// on_test_death (stopping the server) before it goes. The watcher is the
// test's grandchild, its parent gone at once: a runner's time-out kills the
// test with every process whose parent is the test (and theirs), which a
// child of the test would be, and the server would then be left running.
class TestDeathWatch {
  public:
    explicit TestDeathWatch(const std::function<void()> &on_test_death)
    {
        int word_pipe[2], gone_pipe[2];
        if (pipe2(word_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("watch pipe failed");
        if (pipe2(gone_pipe, O_CLOEXEC) != 0) {
            close(word_pipe[0]);
            close(word_pipe[1]);
            throw std::runtime_error("watch pipe failed");
        }
        fflush(nullptr);
        pid_t middle = fork();
        if (middle < 0)
            throw std::runtime_error("watch fork failed");
        if (middle == 0) {
            // Out of the test's process group, which a time-out may kill whole.
            setsid();
            pid_t watcher = fork();
            if (watcher != 0)
                _exit(watcher < 0 ? 1 : 0);
            watch(word_pipe[0], gone_pipe[1], on_test_death);
        }
        close(word_pipe[0]);
        close(gone_pipe[1]);
        int status = 0;
        while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        fd_ = word_pipe[1];
        gone_fd_ = gone_pipe[0];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            close(fd_);
            close(gone_fd_);
            throw std::runtime_error("watch fork failed");
        }
    }
    // Tells the watcher that the test ended and waits until it has gone (its
    // end of the second pipe closes with it).
    ~TestDeathWatch()
    {
        (void) !write(fd_, "x", 1);
        close(fd_);
        char byte;
        while (read(gone_fd_, &byte, 1) < 0 && errno == EINTR) {
        }
        close(gone_fd_);
    }
    TestDeathWatch(const TestDeathWatch &) = delete;
    TestDeathWatch &operator=(const TestDeathWatch &) = delete;

  private:
    [[noreturn]] static void watch(int word_fd, int gone_fd, const std::function<void()> &on_test_death)
    {
        // Holding none of the test's other descriptors, it keeps no other
        // pipe from seeing its end.
        int low = std::min(word_fd, gone_fd), high = std::max(word_fd, gone_fd);
        close_range(3, (unsigned) low - 1, 0);
        if (high > low + 1)
            close_range((unsigned) low + 1, (unsigned) high - 1, 0);
        close_range((unsigned) high + 1, ~0U, 0);
        signal(SIGTERM, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        char word = 0;
        ssize_t n;
        while ((n = read(word_fd, &word, 1)) < 0 && errno == EINTR) {
        }
        if (n != 1)
            on_test_death();
        _exit(0);
    }

    int fd_ = -1;
    int gone_fd_ = -1;
};

// The supervisor pid a data directory's qxmaster.pid names; 0 when none.
inline pid_t supervisor_of(const std::string &data)
{
    std::ifstream file(data + "/qxmaster.pid");
    long pid = 0;
    if (!(file >> pid) || pid <= 1)
        return 0;
    return pid_t(pid);
}

// Whether process pid runs in directory dir (a server sits in its data
// directory): a pid used again by now for something else is not killed.
inline bool runs_in(pid_t pid, const std::string &dir)
{
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
    if (ec)
        return false;
    std::filesystem::path wanted = std::filesystem::weakly_canonical(dir, ec);
    return !ec && cwd == wanted;
}

// Ends the server of data directory data at once, for a test that died
// with it running: immediate_stop (the control program's immediate stop,
// as the server's account), then SIGKILL for a supervisor still there and
// for its process group (its children, should the stop have failed).
inline void end_cluster(const std::string &data, const std::function<void()> &immediate_stop)
{
    pid_t server = supervisor_of(data);
    if (server == 0)
        return;
    immediate_stop();
    if (!runs_in(server, data))
        return;
    pid_t group = getpgid(server);
    kill(server, SIGKILL);
    // the control program starts the server as its session's leader; never the watcher's own group
    if (group == server && group != getpgrp())
        kill(-group, SIGKILL);
}

// For the clusters of a fixture whose servers leave the test's process tree:
// should the test die, each one's server is ended (end_cluster) with
// immediate_stop(data) tried first.
class ClusterDeathWatch {
  public:
    ClusterDeathWatch(std::vector<std::string> data_dirs,
                      const std::function<void(const std::string &data)> &immediate_stop)
        : watch_([data_dirs = std::move(data_dirs), immediate_stop] {
              for (const std::string &data : data_dirs)
                  end_cluster(data, [&] { immediate_stop(data); });
          })
    {
    }

  private:
    TestDeathWatch watch_;
};

// Whether process pid ends (or is left a zombie: nobody need reap a killed
// test's orphans at once) within timeout.
inline bool process_ends_within(pid_t pid, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!stat || !std::getline(stat, line))
            return true;
        size_t paren = line.rfind(')');
        if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z')
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Whether every process of process group group ends (zombies aside) within timeout.
inline bool group_ends_within(pid_t group, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool left = false;
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!stat || !std::getline(stat, line))
                continue;
            // after the name: state, parent, process group
            size_t paren = line.rfind(')');
            char state = 0;
            long parent = 0, pgrp = 0;
            if (paren != std::string::npos &&
                sscanf(line.c_str() + paren + 1, " %c %ld %ld", &state, &parent, &pgrp) == 3 && pgrp == group &&
                state != 'Z')
                left = true;
        }
        if (!left)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// What a stand-in test tells of the server it started: its pid (0 when it
// failed to start one) and its TCP port (0 when it listens on none).
struct StartedServer {
    pid_t pid = 0;
    int port = 0;
};

// The processes whose parent is pid, read from /proc.
inline std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!stat || !std::getline(stat, line))
            continue;
        size_t paren = line.rfind(')');
        char state = 0;
        long parent = 0;
        if (paren != std::string::npos && sscanf(line.c_str() + paren + 1, " %c %ld", &state, &parent) == 2 &&
            parent == pid)
            children.push_back(pid_t(atol(entry.path().filename().c_str())));
    }
    return children;
}

// Kills pid and, first, every process descended from it by parentage, each
// stopped before its children are looked for: what a test runner does to a
// test past its time limit.
inline void kill_process_tree(pid_t pid)
{
    kill(pid, SIGSTOP);
    for (pid_t child : children_of(pid))
        kill_process_tree(child);
    kill(pid, SIGKILL);
}

// How a stand-in test is killed: SIGKILL to it alone (as for memory), or with
// its process tree (as a runner's time-out does).
enum class TestKill { Process, Tree };

// Runs start in a forked child that stands for a test; the child then waits
// to be killed, and is killed as how says. What start told of its server is
// returned for the caller to watch.
inline StartedServer started_by_killed_test(const std::function<StartedServer()> &start,
                                            TestKill how = TestKill::Process)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    fflush(nullptr);
    pid_t test = fork();
    if (test < 0)
        return {};
    if (test == 0) {
        close(fds[0]);
        StartedServer server;
        try {
            server = start();
        } catch (...) {
            server = {};
        }
        (void) !write(fds[1], &server, sizeof(server));
        for (;;)
            pause();
    }
    close(fds[1]);
    StartedServer server;
    ssize_t n;
    while ((n = read(fds[0], &server, sizeof(server))) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    if (how == TestKill::Tree)
        kill_process_tree(test);
    else
        kill(test, SIGKILL);
    int status = 0;
    while (waitpid(test, &status, 0) < 0 && errno == EINTR) {
    }
    return n == (ssize_t) sizeof(server) ? server : StartedServer{};
}

// The same for a start that tells only the server's pid.
inline pid_t server_of_killed_test(const std::function<pid_t()> &start)
{
    return started_by_killed_test([&] { return StartedServer{start(), 0}; }).pid;
}
