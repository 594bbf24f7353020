// The qxsh program run as a child against the stand-in server: options,
// scripts, exit statuses, the session log, and on a pseudo-terminal the
// interrupt, end-of-file and history behaviour of an interactive session.
#include "corvex_fe.h"

#include "session_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Finds qxsh relative to the running test binary, so the current directory does not matter: a
// binary at /b/test/prog gives /b/test/../bin/qxsh.
std::string qxsh_path()
{
    char self[4096];
    // readlink does not add a terminator, so one byte of the buffer is held back for it. A failed
    // call returns -1, which the next line turns into an empty string.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../bin/qxsh";
}

// A file that cannot be opened gives the same empty string as an empty file, so a child that never
// created its output shows up as a failed text comparison.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/* Replaces the process by qxsh with -X and args. */
[[noreturn]] void exec_qxsh(const Strings &args, bool startup_files = false)
{
    // The pointers collected below point into these strings. The list must be complete before the
    // first pointer is taken, because a later push_back could move the strings.
    std::vector<std::string> argv_s = {qxsh_path()};
    // With -X the result does not depend on startup files of whoever runs the tests. The
    // startup-file test is the one caller that leaves it out.
    if (!startup_files)
        argv_s.push_back("-X");
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s)
        argv.push_back(a.data());
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit leaves without flushing stdio buffers or running exit
    // handlers copied from the test process; 127 is the shell's status for a command that was not
    // found.
    _exit(127);
}

struct Outcome {
    int status; /* exit status, or -1 when killed */
    std::string out;
    std::string err;
};

class Program : public ::testing::Test {
  protected:
    // Gives each test its own scratch directory and server, so files and recorded queries do not
    // carry over from one test to the next. mkdtemp fills in the X characters in place, which is
    // why the template is a writable array and not a pointer to a literal.
    void SetUp() override
    {
        char tmpl[] = "/tmp/qxsh_prog_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        server = std::make_unique<fake::Server>(qxsh_test::session_options());
    }
    // The server goes first, then the directory with all that the test and its children wrote
    // there.
    void TearDown() override
    {
        server.reset();
        std::string cmd = "rm -rf " + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Replaces a file of the same name and returns its full path. The stream is a temporary that
    // is closed at the end of its statement, so the text is on disk before a child opens the path.
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    /* Runs qxsh with -X, the server's conninfo and args, the given standard input (not a terminal). */
    Outcome run(const Strings &args, const std::string &input = "", bool connect = true, bool startup_files = false)
    {
        // Input and output pass through files, so neither side can block on a full pipe and the
        // child meets end of file right after the input. The three names are reused: a second run
        // in the same test overwrites them, and the earlier texts survive in the Outcome already
        // returned.
        std::string in = write("stdin", input);
        std::string out = dir + "/stdout", err = dir + "/stderr";
        Strings all;
        // Tests of options that need no server pass connect as false, and qxsh then gets no -d
        // from here.
        if (connect)
            all = {"-d", server->conninfo()};
        all.insert(all.end(), args.begin(), args.end());
        pid_t pid = fork();
        if (pid == 0) {
            // The files are opened after the fork and moved onto descriptors 0 to 2 in the child
            // alone, so the test process keeps its own standard streams.
            int fd0 = open(in.c_str(), O_RDONLY);
            int fd1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int fd2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd0, 0);
            dup2(fd1, 1);
            dup2(fd2, 2);
            exec_qxsh(all, startup_files);
        }
        int status;
        // Both output files are read after this wait, when the child can write no more to them.
        waitpid(pid, &status, 0);
        // An exit status lies between 0 and 255, so -1 for a child ended by a signal cannot be
        // mistaken for one.
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    }
    // The list grows over the whole test, across several runs or sessions. Tests that start a
    // second run check it before that run, or expect the queries of both.
    Strings sent() { return qxsh_test::queries(*server); }

    std::string dir;
    std::unique_ptr<fake::Server> server;
};

/* An interactive session on a pseudo-terminal. */
class Terminal {
  public:
    // forkpty makes the new terminal the child's standard input, output and error and also its
    // controlling terminal, so control characters written to the master side act as if typed. The
    // size is fixed because a new pseudo-terminal has none of its own.
    Terminal(const Strings &args, const std::string &home)
    {
        winsize ws{};
        ws.ws_row = 24;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            // These settings are made in the child, so the test process keeps its own environment.
            // Removing QXSH_HISTORY keeps an inherited value from playing a part in where history
            // goes.
            setenv("HOME", home.c_str(), 1);
            setenv("TERM", "dumb", 1);
            unsetenv("QXSH_HISTORY");
            /* the history file stays in the scratch directory */
            Strings all = {"-v", "HISTFILE=" + home + "/.qxsh_history"};
            all.insert(all.end(), args.begin(), args.end());
            exec_qxsh(all);
        }
    }
    // A failed ASSERT leaves a test before it calls wait(), so a session may still be running
    // here. It is killed and reaped then. After wait() the process id is no longer ours and may
    // belong to another process, hence the check of exited_.
    ~Terminal()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }
    // A short write counts as a failure. The ASSERT returns from this method, not from the test
    // that called it.
    void type(const std::string &keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
    /* Reads until text has appeared (or 10 s passed); true when it did. */
    bool expect(const std::string &text)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The search runs over all unread text on each pass, because a string may arrive split
        // over two reads. It begins at seen_, so text matched by an earlier call does not count
        // again.
        while (screen_.find(text, seen_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The wait is cut into steps of 100 ms so that the deadline is checked even when the
            // session prints nothing.
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[512];
                ssize_t n = read(master_, buf, sizeof(buf));
                // On Linux, reading the master side fails once the other side has been closed, so
                // a session that ended early gives false at once instead of after the full 10 s.
                if (n <= 0)
                    return false;
                screen_.append(buf, static_cast<size_t>(n));
            }
        }
        // Moves past the match. After two calls with "=# " two separate prompts have been seen,
        // which is how the tests wait for one command to finish before typing the next.
        seen_ = screen_.find(text, seen_) + text.size();
        return true;
    }
    /* Waits (up to 10 s) for the session to end; a session still running then is killed (-1). */
    int wait()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status;
        // With WNOHANG the call returns 0 while the child is running. In between, the loop goes on
        // reading the terminal, since a child writing to a full terminal buffer would block and
        // never exit.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                // The blocking wait after the kill replaces status with one that tells of a
                // signal, which makes the result -1.
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[512];
                ssize_t n = read(master_, buf, sizeof(buf));
                // A failed read does not end the loop here, unlike in expect(): the terminal can
                // close shortly before the process can be reaped.
                if (n > 0)
                    screen_.append(buf, static_cast<size_t>(n));
            }
        }
        // Tells the destructor that the child has been reaped.
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string &screen() const { return screen_; }

  private:
    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string screen_;
    size_t seen_ = 0;
};

} // namespace

// Text given with -c is not split at semicolons. A script is: there the two statements would
// arrive as two queries.
TEST_F(Program, CommandTextIsSentAsOneQueryString)
{
    Outcome r = run({"-c", "select 1; select 1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent(), (Strings{"select 1; select 1"}));
}

// tuples_only without a value switches the setting on, which removes header and footer; with the
// unaligned format just the value and a newline remain. A bad parameter ends the program with
// status 1.
TEST_F(Program, PrintingParametersFromTheCommandLine)
{
    Outcome r = run({"-P", "format=unaligned", "-P", "tuples_only", "-c", "select 1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    Outcome bad = run({"-P", "format=x", "-c", "select 1"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("qxsh: could not set printing parameter \"format=x\"\n"), std::string::npos) << bad.err;
}

/* Output to a pipe has no width to compare a table with: automatic expansion leaves it aligned. */
TEST_F(Program, AutomaticExpandedOutputToAPipeStaysAligned)
{
    std::string in = write("stdin", "\\x auto\nselect 1\n");
    // run() sends output to a regular file, so this test sets up its own pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int fd0 = open(in.c_str(), O_RDONLY);
        dup2(fd0, 0);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        exec_qxsh({"-d", server->conninfo()});
    }
    // The parent must give up its write end before reading. While any copy stays open, read would
    // wait for more data instead of returning 0 at the end.
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    // Reads to the end before waiting for the child, so the child cannot block on a full pipe. A
    // read interrupted by a signal is tried again.
    while ((n = read(fds[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out.append(buf, size_t(n));
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(out, "Expanded display is used automatically.\n"
                   " ?column? \n"
                   "----------\n"
                   "        1\n"
                   "(1 row)\n"
                   "\n");
}

// The script ends without semicolon or newline. The end of the file sends what is left in the
// buffer, with its inner line break kept.
TEST_F(Program, ScriptsLastLineWithoutSemicolonIsSent)
{
    std::string script = write("s.sql", "select 1;\nselect\n1");
    Outcome r = run({"-f", script});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent(), (Strings{"select 1;", "select\n1"}));
}

TEST_F(Program, StandardInputIsReadAsAScript)
{
    Outcome r = run({}, "select 1;\n\\echo done\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " ?column? \n----------\n        1\n(1 row)\n\ndone\n");
}

TEST_F(Program, StartupFileNamedByTheEnvironmentRunsFirstUnlessSkipped)
{
    std::string rc = write("rc", "\\echo from rc\n");
    /* the file with the major version's suffix is preferred to the plain one */
    write("rc-9.2", "\\echo from rc-9.2\n");
    // The child inherits the variable, and it stays set for both runs. The second therefore shows
    // that -X skips the file, not that none was named.
    setenv("QXSHRC", rc.c_str(), 1);
    Outcome with = run({"-f", write("s.sql", "\\echo script\n")}, "", true, true);
    Outcome without = run({"-f", dir + "/s.sql"});
    unsetenv("QXSHRC");
    EXPECT_EQ(with.out, "from rc-9.2\nscript\n") << with.err;
    EXPECT_EQ(without.out, "script\n");
}

// -1 puts BEGIN before the script and COMMIT after it, as queries of their own.
TEST_F(Program, ScriptInOneTransaction)
{
    std::string script = write("s.sql", "select 1;\n");
    Outcome r = run({"-1", "-v", "ON_ERROR_STOP=1", "-f", script});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent(), (Strings{"BEGIN", "select 1;", "COMMIT"}));
}

TEST_F(Program, PromptReadsAVariableFromStandardInputInAScript)
{
    // The script comes from a file, which leaves standard input free for the answers. Each \prompt
    // takes one line of it. No newline follows "say: " in the output, because the answer's own
    // newline is not echoed when input is not a terminal.
    std::string script = write("s.sql", "\\prompt 'say: ' v\n\\echo [:v]\n\\prompt w\n\\echo [:w]\n");
    Outcome r = run({"-f", script}, "hello\nthere\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "say: [hello]\n[there]\n");
}

TEST_F(Program, VariableWithoutValueIsUnset)
{
    /* AUTOCOMMIT unset turns autocommit off through its hook */
    Outcome r = run({"-v", "AUTOCOMMIT", "-c", "select 1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With autocommit off a BEGIN goes out before the statement. Nothing commits it when -c ends.
    EXPECT_EQ(sent(), (Strings{"BEGIN", "select 1"}));
    Outcome set = run({"-v", "X=1", "-c", "\\echo :X"});
    EXPECT_EQ(set.out, "1\n");
}

TEST_F(Program, OnErrorStopEndsTheScriptWithStatusThree)
{
    // Two statements share the first line, so the stop is shown to take effect inside a line: the
    // second one is not sent either. The 1 in the message is the script's line number.
    std::string script = write("s.sql", "select 1/0; select 1;\nselect 1;\n");
    Outcome r = run({"-v", "ON_ERROR_STOP=1", "-f", script});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(sent(), (Strings{"select 1/0;"}));
    EXPECT_EQ(r.err, "qxsh:" + script + ":1: ERROR:  division by zero\n");
    Outcome go_on = run({"-f", script});
    EXPECT_EQ(go_on.status, 0) << "without ON_ERROR_STOP the script runs to its end";
}

TEST_F(Program, ExitStatuses)
{
    // Bad usage, a failed -c command and a missing script give 1; a failed connection gives 2. The
    // options that need no server run without one.
    Outcome bad = run({"--no-such-option"}, "", false);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Try \"qxsh --help\" for more information.\n"), std::string::npos) << bad.err;

    Outcome help = run({"-q", "-?"}, "", false);
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match at the start alone, so a result of 0 means that the text
    // begins with this string.
    EXPECT_EQ(help.out.rfind("qxsh is the Corvex interactive terminal.\n", 0), 0U);

    Outcome version = run({"--version"}, "", false);
    EXPECT_EQ(version.out, "qxsh (Corvex) 9.2.0\n");

    Outcome failed = run({"-c", "fail"});
    EXPECT_EQ(failed.status, 1);

    // Nothing listens at this host and port, so the connection fails without any use of the
    // network.
    Outcome noserver = run({"-d", "host=" + dir + " port=1"}, "", false);
    EXPECT_EQ(noserver.status, 2);
    EXPECT_EQ(noserver.err.rfind("qxsh: ", 0), 0U) << noserver.err;

    Outcome missing = run({"-f", dir + "/none.sql"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, dir + "/none.sql: No such file or directory\n");
}

TEST_F(Program, ListOptionListsTheDatabasesAndHelpListsTheOptions)
{
    Outcome list = run({"-l"});
    EXPECT_EQ(list.status, 0) << list.err;
    // Must stop the test when the list is empty, because the next line reads its first element.
    ASSERT_EQ(sent().size(), 1U);
    EXPECT_EQ(sent()[0].rfind("SELECT d.datname as \"Name\",\n", 0), 0U) << sent()[0];

    Outcome help = run({"--help"}, "", false);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\nGeneral options:\n"
                            "  -c, --command=COMMAND    run only single command (SQL or internal) and exit\n"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("  -v, --set=, --variable=NAME=VALUE\n"
                            "                           set qxsh variable NAME to VALUE\n"),
              std::string::npos)
        << "forms longer than the column take a line of their own";
    EXPECT_NE(help.out.find("\nConnection options:\n"), std::string::npos);
}

TEST_F(Program, SlashCommandOnTheCommandLineHasNoQueryBuffer)
{
    Outcome edit = run({"-c", "\\e"});
    EXPECT_EQ(edit.status, 1);
    EXPECT_EQ(edit.err, "no query buffer\n");
    // -n is recognised after another argument too: it is left out of the text and suppresses the
    // final newline.
    Outcome echo = run({"-c", "\\echo a -n b"});
    EXPECT_EQ(echo.status, 0);
    EXPECT_EQ(echo.out, "a b");
}

TEST_F(Program, LogFileIsCreatedReadableOnlyByTheUser)
{
    /* The log records every statement, passwords in them included. */
    std::string log = dir + "/session.log";
    // With a mask of 0 the file gets just the mode the program asks for. Under a mask such as 077
    // a file created with 0666 would also end up as 0600 and the check would prove nothing. The
    // child inherits the mask, and the old one is restored straight after the run.
    mode_t old = umask(0);
    Outcome r = run({"-L", log, "-c", "select 1"});
    umask(old);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st{};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    EXPECT_NE(read_file(log).find("********* QUERY **********\nselect 1\n"), std::string::npos);
}

TEST_F(Program, InterruptDuringAQueryCancelsIt)
{
    Terminal t({"-d", server->conninfo()}, dir);
    ASSERT_TRUE(t.expect("=# ")) << t.screen();
    t.type("sleep;\n");
    // Waits up to 100 times 20 ms for the query to reach the server. An interrupt typed before
    // that would meet the prompt and cancel nothing.
    for (int i = 0; i < 100 && sent().empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The server can see the query a moment before the program has settled into waiting for the
    // answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.type("\x03");
    EXPECT_TRUE(t.expect("Cancel request sent")) << t.screen();
    EXPECT_TRUE(t.expect("canceling statement due to user request")) << t.screen();
    EXPECT_TRUE(t.expect("=# ")) << t.screen();
    /* at the prompt an interrupt drops the half-typed statement and prompts again */
    t.type("select");
    // The echo shows that the line editor has taken the word, so the interrupt has something to
    // drop.
    ASSERT_TRUE(t.expect("select"));
    t.type("\x03");
    ASSERT_TRUE(t.expect("=# ")) << t.screen();
    t.type("select 1;\n");
    EXPECT_TRUE(t.expect("(1 row)")) << t.screen();
    t.type("\\q\n");
    EXPECT_EQ(t.wait(), 0);
    // The dropped "select" is missing here: it neither went out alone nor became part of the
    // statement typed after it.
    EXPECT_EQ(sent(), (Strings{"sleep;", "select 1;"}));
}

TEST_F(Program, IgnoreEofCountsEndsOfFile)
{
    Terminal t({"-v", "IGNOREEOF=2", "-d", server->conninfo()}, dir);
    ASSERT_TRUE(t.expect("=# ")) << t.screen();
    t.type("\x04");
    EXPECT_TRUE(t.expect("Use \"\\q\" to leave qxsh.")) << t.screen();
    /* an end of file typed before the line editor takes the terminal again would be lost */
    ASSERT_TRUE(t.expect("=# ")) << t.screen();
    t.type("\x04");
    // The "\q" in the hint was consumed by the expect() above, so this must be a new one, printed
    // as the session leaves on the second end of file.
    EXPECT_TRUE(t.expect("\\q")) << t.screen();
    EXPECT_EQ(t.wait(), 0);
}

TEST_F(Program, HelpAtAnEmptyBufferAndHistoryOfSqlBeforeABackslashCommand)
{
    {
        Terminal t({"-d", server->conninfo()}, dir);
        ASSERT_TRUE(t.expect("=# ")) << t.screen();
        t.type("help\n");
        EXPECT_TRUE(t.expect("You are using qxsh, the command-line interface to Corvex.")) << t.screen();
        EXPECT_TRUE(t.expect("\\q to quit")) << t.screen();
        ASSERT_TRUE(t.expect("=# ")) << t.screen();
        /* inside a statement it is part of the statement */
        t.type("select\n");
        // "-# " is the prompt for a statement that is not finished. Waiting for it shows that the
        // line went into the buffer before the next one is typed.
        ASSERT_TRUE(t.expect("-# "));
        t.type("help;\n");
        ASSERT_TRUE(t.expect("=# ")) << t.screen();
        t.type("select 2\n");
        ASSERT_TRUE(t.expect("-# "));
        t.type("\\g\n");
        ASSERT_TRUE(t.expect("=# ")) << t.screen();
        t.type("\\q\n");
        EXPECT_EQ(t.wait(), 0);
    }
    // Byte 1 stands in the file for a line break inside an entry, because a real newline ends the
    // entry. The "help" typed at the empty buffer leaves no entry, and "select 2" becomes one of
    // its own before the \g that sends it.
    EXPECT_EQ(read_file(dir + "/.qxsh_history"), "select\x01help;\nselect 2\n\\g\n\\q\n");
    EXPECT_EQ(sent(), (Strings{"select\nhelp;", "select 2"}));
}

TEST_F(Program, MultiLineStatementIsOneHistoryEntryAcrossARestart)
{
    {
        Terminal t({"-d", server->conninfo()}, dir);
        ASSERT_TRUE(t.expect("=# ")) << t.screen();
        t.type("select\n");
        ASSERT_TRUE(t.expect("-# "));
        t.type("1\n");
        ASSERT_TRUE(t.expect("-# "));
        t.type(";\n");
        ASSERT_TRUE(t.expect("=# ")) << t.screen();
        t.type("\\q\n");
        EXPECT_EQ(t.wait(), 0);
    }
    // The literal is split after \x01 because a hexadecimal escape takes all the digits that
    // follow: "\x011" would be read as one character.
    EXPECT_EQ(read_file(dir + "/.qxsh_history"), "select\x01" "1\x01;\n\\q\n");
    {
        /* the up arrow after a restart brings back the whole statement */
        Terminal t({"-d", server->conninfo()}, dir);
        ASSERT_TRUE(t.expect("=# ")) << t.screen();
        // The newest entry is "\q", so it takes two presses to reach the statement. The newline
        // then sends all three lines in one go.
        t.type("\x1b[A\x1b[A\n");
        ASSERT_TRUE(t.expect("=# ")) << t.screen();
        t.type("\\q\n");
        EXPECT_EQ(t.wait(), 0);
    }
    // The recalled statement reaches the server with real newlines again, not with the byte used
    // in the history file.
    EXPECT_EQ(sent(), (Strings{"select\n1\n;", "select\n1\n;"}));
}
