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

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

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
// on_test_death (stopping the server) before it goes.
class TestDeathWatch {
  public:
    explicit TestDeathWatch(const std::function<void()> &on_test_death)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("watch pipe failed");
        fflush(nullptr);
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("watch fork failed");
        if (pid_ == 0) {
            // Holding none of the test's other descriptors, it keeps no
            // other pipe from seeing its end.
            close_range(3, (unsigned) fds[0] - 1, 0);
            close_range((unsigned) fds[0] + 1, ~0U, 0);
            // Out of the test's process group, which a time-out may kill whole.
            setsid();
            signal(SIGTERM, SIG_IGN);
            signal(SIGINT, SIG_IGN);
            signal(SIGHUP, SIG_IGN);
            char word = 0;
            ssize_t n;
            while ((n = read(fds[0], &word, 1)) < 0 && errno == EINTR) {
            }
            if (n != 1)
                on_test_death();
            _exit(0);
        }
        close(fds[0]);
        fd_ = fds[1];
    }
    ~TestDeathWatch()
    {
        (void) !write(fd_, "x", 1);
        close(fd_);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    TestDeathWatch(const TestDeathWatch &) = delete;
    TestDeathWatch &operator=(const TestDeathWatch &) = delete;

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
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

// Runs start in a forked child that stands for a test: start returns the pid
// of the server it started (0 when it failed); the child then waits to be
// killed. The child is killed with SIGKILL, as for memory, and the server's
// pid is returned for the caller to watch (0 when none started).
inline pid_t server_of_killed_test(const std::function<pid_t()> &start)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    fflush(nullptr);
    pid_t test = fork();
    if (test < 0)
        return 0;
    if (test == 0) {
        close(fds[0]);
        pid_t server = 0;
        try {
            server = start();
        } catch (...) {
            server = 0;
        }
        (void) !write(fds[1], &server, sizeof(server));
        for (;;)
            pause();
    }
    close(fds[1]);
    pid_t server = 0;
    ssize_t n;
    while ((n = read(fds[0], &server, sizeof(server))) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    kill(test, SIGKILL);
    int status = 0;
    while (waitpid(test, &status, 0) < 0 && errno == EINTR) {
    }
    return n == (ssize_t) sizeof(server) ? server : 0;
}
