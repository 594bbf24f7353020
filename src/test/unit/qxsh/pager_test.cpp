// The pager decision on a real terminal: a child runs on a pseudo-terminal of
// 24 rows, asks PageOutput for a stream, and writes a marker into it; the
// pager (a shell command appending to a file) shows which way it went.
#include "corvex_fe.h"

#include "fe_utils/print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* Runs PageOutput(lines, pager) on a 24-row terminal; returns what reached the pager. */
std::string paged_text(int lines, unsigned short pager)
{
    char path[] = "/tmp/qxsh_pager_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        std::string cmd = std::string("cat >> ") + path;
        setenv("PAGER", cmd.c_str(), 1);
        FILE *out = PageOutput(lines, pager);
        fputs(out == stdout ? "" : "paged", out);
        ClosePager(out);
        _exit(0);
    }
    /* Drain the terminal so the child never blocks on it. */
    char buf[256];
    while (read(master, buf, sizeof(buf)) > 0) {
    }
    int status;
    waitpid(pid, &status, 0);
    close(master);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(path);
    return ss.str();
}

} // namespace

TEST(Pager, OnATerminalTheSettingAndTheLineCountDecide)
{
    struct Case {
        int lines;
        unsigned short pager;
        bool paged;
    } cases[] = {
        {1, 0, false},  /* never */
        {1000, 0, false},
        {23, 1, false}, /* one line short of the screen */
        {24, 1, true},  /* exactly the screen's rows */
        {1, 2, true},   /* always, even one line */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, pager " + std::to_string(c.pager));
        EXPECT_EQ(paged_text(c.lines, c.pager), c.paged ? "paged" : "");
    }
}

TEST(Pager, WithoutATerminalOutputGoesToStandardOutput)
{
    /* The test's own standard input is not a terminal under CTest. */
    if (isatty(fileno(stdin)) && isatty(fileno(stdout)))
        GTEST_SKIP() << "run with a terminal";
    EXPECT_EQ(PageOutput(1, 2), stdout);
}
