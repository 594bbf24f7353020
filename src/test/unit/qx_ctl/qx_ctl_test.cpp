// qx_ctl run as a program: its command line and messages, and its
// operations against a stand-in supervisor program (fake_qxmaster). The
// program refuses to run as root, so under root the tests run it as the
// unprivileged "corvex" account.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

// Reads until end of file, which a pipe gives only once every copy of its write end is closed; a
// read error ends it too.
std::string slurp(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        s.append(buf, size_t(n));
    return s;
}

/* The account the program runs as: ourselves, or "corvex" when we are root. */
const passwd *run_as()
{
    // Null tells the callers to change nothing, neither the child's user nor a file's owner.
    // getpwnam also gives null when there is no such account.
    if (geteuid() != 0)
        return nullptr;
    return getpwnam("corvex");
}

// The arguments come without the program name, and env holds "NAME=value" strings. The status is
// the child's exit code, or -1 if a signal ended it; 99 means the switch of user failed and 98
// that the program could not be executed. as_root matters only when the tests run as root.
Outcome run_ctl(const std::vector<std::string> &args, const std::vector<std::string> &env = {}, bool as_root = false)
{
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        /* Only 1 and 2 may lead to the pipes, or a server started in the background keeps them open. */
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        // Removed first, so the caller's own setting cannot decide a result; a test that wants it
        // passes it in env.
        unsetenv("QXDATA");
        // putenv keeps the pointer it is given, hence the copy; it is not freed because execv
        // replaces the process.
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        const passwd *pw = run_as();
        if (pw != nullptr && !as_root) {
            // The group has to change first: once the user is unprivileged, the process may no
            // longer change its group.
            if (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
                _exit(99);
        }
        std::vector<char *> argv = {const_cast<char *>(QX_CTL_PATH)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit leaves out the exit handlers and the buffered output that the child inherited from
        // the test process.
        _exit(98);
    }
    // While the parent holds these write ends, slurp would never see the end of the streams.
    close(out[1]);
    close(err[1]);
    Outcome o;
    /* Read both streams without blocking either writer. */
    std::thread t([&] { o.err = slurp(err[0]); });
    o.out = slurp(out[0]);
    t.join();
    close(out[0]);
    close(err[0]);
    int status;
    // Waits only after both streams are drained, since a child blocked on a full pipe would never
    // exit.
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

/* A data directory owned by the account qx_ctl runs as. */
class DataDir {
  public:
    DataDir()
    {
        // mkdtemp writes the chosen name over the X's, so it needs a writable array.
        char tmpl[] = "/tmp/qxctl_XXXXXX";
        path_ = mkdtemp(tmpl);
        const passwd *pw = run_as();
        if (pw != nullptr) {
            EXPECT_EQ(chown(path_.c_str(), pw->pw_uid, pw->pw_gid), 0);
        }
        chmod(path_.c_str(), 0700);
    }
    ~DataDir() { EXPECT_EQ(system(("rm -rf '" + path_ + "'").c_str()), 0); }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    bool exists(const std::string &name) const { return access(file(name).c_str(), F_OK) == 0; }
    void write(const std::string &name, const std::string &text) const
    {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before its owner changes. Earlier contents are replaced.
        std::ofstream(file(name)) << text;
        const passwd *pw = run_as();
        if (pw != nullptr) {
            EXPECT_EQ(chown(file(name).c_str(), pw->pw_uid, pw->pw_gid), 0);
        }
    }
    // Gives an empty string when the file does not exist.
    std::string read(const std::string &name) const
    {
        std::ifstream in(file(name));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    std::string path_;
};

const std::string TRY = "Try \"qx_ctl --help\" for more information.\n";

int next_port()
{
    // Set once per process, then counted up by each call. Process 12345 starts at 41000 + 345 * 11
    // = 44795, so processes whose numbers differ modulo 500 start at least 11 ports apart.
    static int port = 41000 + (getpid() % 500) * 11;
    return port++;
}

/* Waits until the stand-in has written its lock file. */
bool wait_for_file(const DataDir &d, const std::string &name, bool present = true)
{
    // Tries 500 times, 10 ms apart, so it gives up after about five seconds. With present false it
    // waits for the file to go.
    for (int i = 0; i < 500; i++) {
        if (d.exists(name) == present)
            return true;
        usleep(10000);
    }
    return false;
}

} // namespace

TEST(QxCtl, CommandLineErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char *err;
        int status;
    } cases[] = {
        {{}, "qx_ctl: no operation specified\n", 1},
        {{"kill", "HUP"}, "qx_ctl: missing arguments for kill mode\n", 1},
        {{"kill", "hup", "1"}, "qx_ctl: unrecognized signal name \"hup\"\n", 1},
        {{"-m", "slow", "stop"}, "qx_ctl: unrecognized shutdown mode \"slow\"\n", 1},
        {{"-S", "x", "start"}, "qx_ctl: -S option not supported on this platform\n", 1},
        {{"begin"}, "qx_ctl: unrecognized operation mode \"begin\"\n", 1},
        {{"start", "stop"}, "qx_ctl: too many command-line arguments (first is \"stop\")\n", 1},
        {{"status"}, "qx_ctl: no database directory specified and environment variable QXDATA unset\n", 1},
    };
    for (const Case &c : cases) {
        Outcome o = run_ctl(c.args);
        std::string joined;
        for (const auto &a : c.args)
            joined += a + " ";
        EXPECT_EQ(o.status, c.status) << joined;
        std::string want = c.err;
        // The -S message is expected alone; the other cases end with the advice line.
        if (want.find("-S option") == std::string::npos)
            want += TRY;
        EXPECT_EQ(o.err, want) << joined;
    }
    /* An option the table does not know: the parser's complaint, then the advice. */
    Outcome o = run_ctl({"-x", "start"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(TRY), std::string::npos) << o.err;
}

TEST(QxCtl, HelpAndVersionWorkForRootButNothingElseDoes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    Outcome v = run_ctl({"--version"}, {}, true);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "qx_ctl (Corvex) 9.2.0\n");
    Outcome h = run_ctl({"-?"}, {}, true);
    EXPECT_EQ(h.status, 0);
    // rfind with position 0 can match only at the start, so this checks how the help begins and
    // leaves the rest open.
    EXPECT_EQ(h.out.rfind("qx_ctl is a utility to initialize, start, stop, or control a Corvex server.\n\n", 0), 0u);
    Outcome r = run_ctl({"status", "-D", "/tmp"}, {}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qx_ctl: cannot be run as root\n"
                     "Please log in (using, e.g., \"su\") as the (unprivileged) user that will\n"
                     "own the server process.\n");
}

TEST(QxCtl, StatusOfLiveDeadAndMissingServers)
{
    DataDir d;
    Outcome none = run_ctl({"status", "-D", d.path()});
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.out, "qx_ctl: no server running\n");
    /* A lock file naming a process that is gone. */
    d.write("qxmaster.pid", "999999\n" + d.path() + "\n0\n5432\n/tmp\n\n");
    // The directory comes from QXDATA here and from -D in the other calls, so both ways are
    // covered. The case relies on no process having the number 999999.
    Outcome dead = run_ctl({"status"}, {"QXDATA=" + d.path()});
    EXPECT_EQ(dead.status, 3);
    EXPECT_EQ(dead.out, "qx_ctl: no server running\n");
    // Unreadable contents are an error with status 1, unlike a missing server, which gives 3.
    d.write("qxmaster.pid", "garbage\n");
    Outcome bad = run_ctl({"status", "-D", d.path()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "qx_ctl: invalid data in PID file \"" + d.file("qxmaster.pid") + "\"\n");
}

TEST(QxCtl, StartWaitStatusReloadStopOfAServer)
{
    DataDir d;
    int port = next_port();
    std::string opts = "-p " + std::to_string(port) + " -c 'shared_buffers=1 MB'";
    Outcome start = run_ctl({"start", "-w", "-t", "20", "-D", d.path(), "-l", d.file("log"), "-p", FAKE_QXMASTER_PATH,
                             "-o", opts});
    EXPECT_EQ(start.status, 0) << start.err;
    // The first 30 characters are the fixed text with its three dots, and the last 21 are the
    // ending. What lies between depends on how long the start took, so it is not compared.
    EXPECT_EQ(start.out.substr(0, 30), "waiting for server to start...");
    EXPECT_EQ(start.out.substr(start.out.size() - 21), " done\nserver started\n") << start.out;
    ASSERT_TRUE(d.exists("qxmaster.pid"));
    /* The options reached the program as words, quotes honoured, nothing run by a shell. */
    std::string recorded = d.read("qxmaster.opts");
    EXPECT_EQ(recorded, std::string(FAKE_QXMASTER_PATH) + " \"-D\" \"" + d.path() + "\" \"-p\" \"" +
                            std::to_string(port) + "\" \"-c\" \"shared_buffers=1 MB\"\n");
    EXPECT_EQ(d.read("log"), "fake supervisor listening\n");
    struct stat st;
    ASSERT_EQ(stat(d.file("log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Outcome status = run_ctl({"status", "-D", d.path()});
    EXPECT_EQ(status.status, 0);
    // stol stops at the first line break, so reading the whole file yields the number on its first
    // line.
    long pid = std::stol(d.read("qxmaster.pid"));
    EXPECT_EQ(status.out, "qx_ctl: server is running (PID: " + std::to_string(pid) + ")\n" + recorded);

    Outcome reload = run_ctl({"reload", "-D", d.path()});
    EXPECT_EQ(reload.out, "server signaled\n");
    // reload does not wait for the server to act, so the marker may appear a little later; stop
    // does wait, and its marker is checked directly.
    EXPECT_TRUE(wait_for_file(d, "got_HUP"));

    Outcome promote = run_ctl({"promote", "-D", d.path()});
    EXPECT_EQ(promote.status, 1);
    EXPECT_EQ(promote.err, "qx_ctl: cannot promote server; server is not in standby mode\n");
    EXPECT_FALSE(d.exists("promote"));

    Outcome stop = run_ctl({"stop", "-m", "fast", "-D", d.path()});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_EQ(stop.out.substr(0, 34), "waiting for server to shut down...");
    EXPECT_EQ(stop.out.substr(stop.out.size() - 21), " done\nserver stopped\n");
    EXPECT_TRUE(d.exists("got_INT")); /* fast mode sends SIGINT */
    EXPECT_FALSE(d.exists("qxmaster.pid"));

    Outcome again = run_ctl({"stop", "-D", d.path()});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "qx_ctl: PID file \"" + d.file("qxmaster.pid") + "\" does not exist\nIs server running?\n");
}

TEST(QxCtl, RestartKeepsTheRecordedArgumentsAndImmediateSendsQuit)
{
    DataDir d;
    int port = next_port();
    Outcome start = run_ctl({"start", "-w", "-D", d.path(), "-l", d.file("log"), "-p", FAKE_QXMASTER_PATH, "-o",
                             "-p " + std::to_string(port) + " --extra \"two words\""});
    // The test ends here on failure, because the next lines need the files of a started server.
    ASSERT_EQ(start.status, 0) << start.err;
    std::string recorded = d.read("qxmaster.opts");
    long old_pid = std::stol(d.read("qxmaster.pid"));
    // Neither the program nor its options are given again: they have to come from qxmaster.opts.
    Outcome restart = run_ctl({"restart", "-w", "-m", "immediate", "-D", d.path(), "-l", d.file("log")});
    EXPECT_EQ(restart.status, 0) << restart.err;
    EXPECT_NE(restart.out.find("server stopped\n"), std::string::npos) << restart.out;
    EXPECT_NE(restart.out.find("server started\n"), std::string::npos) << restart.out;
    EXPECT_TRUE(d.exists("got_QUIT"));
    /* The same program and arguments, recorded again by the new process. */
    EXPECT_EQ(d.read("qxmaster.opts"), recorded);
    EXPECT_NE(std::stol(d.read("qxmaster.pid")), old_pid);
    Outcome stop = run_ctl({"stop", "-D", d.path()});
    EXPECT_EQ(stop.status, 0);
    EXPECT_TRUE(d.exists("got_TERM")); /* smart mode is the default: SIGTERM */
}

TEST(QxCtl, OptionsFileMustHaveExactlyOneLine)
{
    DataDir d;
    // The process named here is gone, so no live server takes part and the options file decides
    // the outcome.
    d.write("qxmaster.pid", "999999\n" + d.path() + "\n0\n5432\n/tmp\n\n");
    d.write("qxmaster.opts", "/bin/true \"-D\" \"x\"\nsecond line\n");
    Outcome o = run_ctl({"restart", "-D", d.path()});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("qx_ctl: option file \"" + d.file("qxmaster.opts") + "\" must have exactly one line\n"),
              std::string::npos)
        << o.err;
}

TEST(QxCtl, WaitOutcomesForSlowAndDyingServers)
{
    {
        /* A timeout of 0 ends the wait at once: still starting up, exit 0. */
        DataDir d;
        int port = next_port();
        Outcome o = run_ctl({"start", "-w", "-t", "0", "-D", d.path(), "-l", d.file("log"), "-p", FAKE_QXMASTER_PATH,
                             "-o", "-p " + std::to_string(port)});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "waiting for server to start... stopped waiting\nserver is still starting up\n");
        // With no waiting, qx_ctl may return before the lock file is written, and stop needs that
        // file to find the process.
        ASSERT_TRUE(wait_for_file(d, "qxmaster.pid"));
        run_ctl({"stop", "-D", d.path()});
    }
    {
        /* A server that refuses as starting up keeps the dots going until the timeout. */
        DataDir d;
        int port = next_port();
        Outcome o = run_ctl({"start", "-w", "-t", "2", "-D", d.path(), "-l", d.file("log"), "-p", FAKE_QXMASTER_PATH,
                             "-o", "-p " + std::to_string(port) + " --starting"});
        EXPECT_EQ(o.status, 0);
        // Five dots: three belong to the message, and two come from the two seconds of waiting.
        EXPECT_EQ(o.out, "waiting for server to start..... stopped waiting\nserver is still starting up\n");
        run_ctl({"stop", "-D", d.path()});
    }
    {
        /* A server that dies during start-up ends the wait as soon as it is gone. */
        DataDir d;
        // --die leaves the lock file behind, so the wait has to notice that the process itself is
        // gone. The limit of 30 seconds keeps a timeout from being the reason it ends.
        Outcome o = run_ctl({"start", "-w", "-t", "30", "-D", d.path(), "-l", d.file("log"), "-p", FAKE_QXMASTER_PATH,
                             "-o", "--die"});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "qx_ctl: could not start server\nExamine the log output.\n");
    }
    {
        /* A program that cannot be executed. */
        DataDir d;
        // Even without -w, a program that cannot be run is reported as a failure.
        Outcome o = run_ctl({"start", "-D", d.path(), "-p", "/nonexistent/corvex"});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "qx_ctl: could not start server: exit code was 127\n");
    }
}

TEST(QxCtl, KillSendsTheNamedSignal)
{
    DataDir d;
    int port = next_port();
    Outcome start = run_ctl({"start", "-w", "-D", d.path(), "-l", d.file("log"), "-p", FAKE_QXMASTER_PATH, "-o",
                             "-p " + std::to_string(port)});
    ASSERT_EQ(start.status, 0) << start.err;
    // Converting to a number and back cuts the six-line file down to the bare process number.
    std::string pid = std::to_string(std::stol(d.read("qxmaster.pid")));
    // kill takes the process number as an argument and needs no data directory.
    Outcome k = run_ctl({"kill", "USR1", pid});
    EXPECT_EQ(k.status, 0);
    EXPECT_EQ(k.out, "");
    EXPECT_TRUE(wait_for_file(d, "got_USR1"));
    Outcome bad = run_ctl({"kill", "TERM", "999999"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "qx_ctl: could not send signal 15 (PID: 999999): No such process\n");
    run_ctl({"stop", "-D", d.path()});
}
