// The end of the replication programs' option checks, shared by both: what
// is left over after the options, and the target directory.
#include "streamutil.h"

#include <gtest/gtest.h>

#include <getopt.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct ChildResult {
    int status; // the exit status, -1 when the child did not exit
    std::string err;
};

// Runs f in a child process; its exit status and standard error.
ChildResult in_child(const std::function<void()> &f)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-2, "pipe failed"};
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        f();
        fflush(stderr);
        _exit(0);
    }
    close(fds[1]);
    std::string err;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        err.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, err};
}

TEST(StreamOptions, LeftoverArgumentsAndTheTargetDirectory)
{
    const std::string try_line = "Try \"qx_receivexlog --help\" for more information.\n";
    struct {
        std::vector<const char *> args; // after the program name
        int first_operand;              // where getopt left optind
        const char *directory;
        std::string err; // empty: accepted
    } cases[] = {
        {{"-D", "dir"}, 3, "dir", ""},
        {{"-D", "dir", "extra", "more"}, 3, "dir",
         "qx_receivexlog: too many command-line arguments (first is \"extra\")\n" + try_line},
        {{"-v"}, 2, nullptr, "qx_receivexlog: no target directory specified\n" + try_line},
        {{}, 1, nullptr, "qx_receivexlog: no target directory specified\n" + try_line},
        // Both wrong: the leftover argument is named, and only it.
        {{"x"}, 1, nullptr, "qx_receivexlog: too many command-line arguments (first is \"x\")\n" + try_line},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv{const_cast<char *>("qx_receivexlog")};
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        int argc = int(argv.size()) - 1;
        ChildResult r = in_child([&] {
            progname = "qx_receivexlog";
            optind = c.first_operand;
            check_leftover_arguments_and_directory(argc, argv.data(), c.directory);
        });
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    ChildResult r = in_child([] {
        progname = "qx_basebackup";
        try_help_and_exit();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Try \"qx_basebackup --help\" for more information.\n");
}

} // namespace
