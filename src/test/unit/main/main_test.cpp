// The server program from the outside: the version line, the usage text,
// the refusal to run as root, and the mode dispatch on the first argument,
// run as root and as the unprivileged server account.
#include "corvex.h"

#include "miscadmin.h"
#include "qxmaster/qxmaster.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The string literal is joined to the macro at compile time, so the tests run the program from the
// build tree and not one found through PATH.
const std::string corvex_bin = QX_BUILD_BINDIR "/corvex";

// What one finished child process left behind. The status stays -1 unless the child exited by
// itself. Exit codes are 0 to 255, so -1 cannot be mistaken for one and a crash fails every status
// check.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads from the current offset to end of file and closes the descriptor, so the caller must not
// use fd afterwards. The length is passed to append, which keeps NUL bytes in the output instead
// of cutting the text there.
std::string slurp(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        text.append(buf, n);
    close(fd);
    return text;
}

// Runs argv (no shell) and collects its exit status and output.
RunResult run(const std::vector<std::string> &args)
{
    // mkstemp replaces the X characters in place, so it needs a writable buffer that lives as long
    // as the pointer to it. Plain files are used rather than pipes: a child can write any amount
    // to both streams without blocking while the parent sits in waitpid.
    std::string outname_buf = scratch_template("main_out_XXXXXX");
    char *outname = outname_buf.data();
    std::string errname_buf = scratch_template("main_err_XXXXXX");
    char *errname = errname_buf.data();
    int outfd = mkstemp(outname);
    int errfd = mkstemp(errname);
    // The names go away at once but the open descriptors keep the files alive, so nothing is left
    // on disk however the test ends.
    unlink(outname);
    unlink(errname);

    RunResult result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outfd, STDOUT_FILENO);
        dup2(errfd, STDERR_FILENO);
        // The pointers refer to the strings in args, which outlive the execv call. execv needs the
        // list to end in a null pointer, and it does no PATH search, so args[0] has to be a path.
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be flushed a second time. The
        // setpriv test below reads 127 as a program that could not be started.
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
    // Death by a signal gives -1, since there is no exit code to report in that case.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The child wrote through duplicates of these descriptors, which share one file offset with
    // the parent's. The offset therefore stands at the end of the output, and without the rewind
    // slurp would return empty strings.
    lseek(outfd, 0, SEEK_SET);
    lseek(errfd, 0, SEEK_SET);
    result.out = slurp(outfd);
    result.err = slurp(errfd);
    return result;
}

// The server inherits the identity of the test process, so under root this exercises the root
// refusal. Tests that need to get past it go through run_as_server_user.
RunResult run_server(const std::vector<std::string> &args)
{
    std::vector<std::string> all = {corvex_bin};
    all.insert(all.end(), args.begin(), args.end());
    return run(all);
}

// Runs the server program as the unprivileged account; false when that is not possible.
bool can_run_as_server_user(std::string *why)
{
    // The checks go from cheap to costly, and each failure fills in why for the skip message. On
    // success why is left untouched.
    if (geteuid() != 0) {
        *why = "not running as root, cannot switch to the corvex account";
        return false;
    }
    if (getpwnam("corvex") == nullptr) {
        *why = "no corvex account (scripts/install-deps.sh creates it)";
        return false;
    }
    if (access("/usr/sbin/runuser", X_OK) != 0 && access("/sbin/runuser", X_OK) != 0) {
        *why = "runuser is not available";
        return false;
    }
    // The account and runuser may both exist while the build directory is closed to that account.
    // Only a real run shows this, and --version suits it because it needs no configuration or data
    // directory.
    RunResult probe = run({"/usr/sbin/runuser", "-u", "corvex", "--", corvex_bin, "--version"});
    if (probe.status != 0) {
        *why = "the corvex account cannot run " + corvex_bin + " (is the build tree readable?)";
        return false;
    }
    return true;
}

// Call this only after can_run_as_server_user has returned true. The "--" ends runuser's own
// options, so that arguments such as -D or --version reach the server. The status seen is the
// server's, because runuser passes on the exit code of its command.
RunResult run_as_server_user(const std::vector<std::string> &args)
{
    std::vector<std::string> all = {"/usr/sbin/runuser", "-u", "corvex", "--", corvex_bin};
    all.insert(all.end(), args.begin(), args.end());
    return run(all);
}

// Compared with the whole of stderr, so a single additional line of output fails the test.
const char root_refusal[] =
    "\"root\" execution of the Corvex server is not permitted.\n"
    "The server must be started under an unprivileged user ID to prevent\n"
    "possible system security compromise.  See the documentation for\n"
    "more information on how to properly start the server.\n";

// Everything in the help output except its last line. UsageText matches it as a prefix and looks
// at the rest separately.
const char usage_text[] =
    "corvex is the Corvex server.\n\n"
    "Usage:\n  corvex [OPTION]...\n\n"
    "Options:\n"
    "  -B NBUFFERS        number of shared buffers\n"
    "  -c NAME=VALUE      set run-time parameter\n"
    "  -C NAME            print value of run-time parameter, then exit\n"
    "  -d 1-5             debugging level\n"
    "  -D DATADIR         database directory\n"
    "  -e                 use European date input format (DMY)\n"
    "  -F                 turn fsync off\n"
    "  -h HOSTNAME        host name or IP address to listen on\n"
    "  -i                 enable TCP/IP connections\n"
    "  -k DIRECTORY       Unix-domain socket location\n"
    "  -l                 enable SSL connections\n"
    "  -N MAX-CONNECT     maximum number of allowed connections\n"
    "  -o OPTIONS         pass \"OPTIONS\" to each server process (obsolete)\n"
    "  -p PORT            port number to listen on\n"
    "  -s                 show statistics after each query\n"
    "  -S WORK-MEM        set amount of memory for sorts (in kB)\n"
    "  -V, --version      output version information, then exit\n"
    "  --NAME=VALUE       set run-time parameter\n"
    "  --describe-config  describe configuration parameters, then exit\n"
    "  -?, --help         show this help, then exit\n"
    "\nDeveloper options:\n"
    "  -f s|i|n|m|h       forbid use of some plan types\n"
    "  -n                 do not reinitialize shared memory after abnormal exit\n"
    "  -O                 allow system table structure changes\n"
    "  -P                 disable system indexes\n"
    "  -t pa|pl|ex        show timings after each query\n"
    "  -T                 send SIGSTOP to all backend processes if one dies\n"
    "  -W NUM             wait NUM seconds to allow attach from a debugger\n"
    "\nOptions for single-user mode:\n"
    "  --single           selects single-user mode (must be first argument)\n"
    "  DBNAME             database name (defaults to user name)\n"
    "  -d 0-5             override debugging level\n"
    "  -E                 echo statement before execution\n"
    "  -j                 do not use newline as interactive query delimiter\n"
    "  -r FILENAME        send stdout and stderr to given file\n"
    "\nOptions for bootstrapping mode:\n"
    "  --boot             selects bootstrapping mode (must be first argument)\n"
    "  DBNAME             database name (mandatory argument in bootstrapping mode)\n"
    "  -r FILENAME        send stdout and stderr to given file\n"
    "  -x NUM             internal use\n"
    "\nPlease read the documentation for the complete list of run-time\n"
    "configuration settings and how to set them on the command line or in\n"
    "the configuration file.\n\n";

// Nothing is skipped here for root: the version line has to come out with status 0 under whichever
// account runs the tests.
TEST(ServerProgram, VersionLineWithoutIdentityCheck)
{
    for (const char *arg : {"--version", "-V"}) {
        RunResult r = run_server({arg});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(r.out, "corvex (Corvex) 9.2.0\n") << arg;
        EXPECT_EQ(r.err, "") << arg;
    }
    // Only the first argument is a mode switch.
    RunResult r = run_server({"-D", "/nonexistent", "--version"});
    // Only the absence of the version line is checked, because the actual result depends on the
    // account: root gets the refusal and an empty stdout, another user gets as far as the missing
    // configuration.
    EXPECT_NE(r.out, "corvex (Corvex) 9.2.0\n");
}

TEST(ServerProgram, UsageText)
{
    for (const char *arg : {"-?", "--help"}) {
        RunResult r = run_server({arg});
        EXPECT_EQ(r.status, 0) << arg;
        // rfind with position 0 can match only at the start, which makes it a prefix test. It has
        // to be an ASSERT: the substr that follows throws when the output is shorter than the
        // usage text.
        ASSERT_EQ(r.out.rfind(usage_text, 0), 0u) << r.out;
        // The last line names where reports go.
        std::string last = r.out.substr(strlen(usage_text));
        EXPECT_EQ(last.rfind("Report bugs to <", 0), 0u) << last;
        EXPECT_EQ(last.substr(last.size() - 3), ">.\n") << last;
        // Together with the check on the ending, one newline means exactly one line follows the
        // usage text.
        EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << last;
    }
}

TEST(ServerProgram, RootIsRefusedInEveryMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not running as root";
    // Covers no arguments, each mode switch and ordinary options. The --version and --help
    // switches are absent because they are answered for root too.
    std::vector<std::vector<std::string>> cases = {
        {}, {"--boot"}, {"--single"}, {"--describe-config"}, {"-D", "/tmp"}, {"--boot", "-x", "0"}};
    for (const auto &args : cases) {
        RunResult r = run_server(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, root_refusal);
        EXPECT_EQ(r.out, "");
    }
}

// The server is started with real user 0 and the corvex account as effective user. The expected
// message is the one about the mismatch and not root_refusal, so this covers a separate check.
TEST(ServerProgram, DifferingRealAndEffectiveIdentitiesAreRefused)
{
    if (geteuid() != 0 || getpwnam("corvex") == nullptr ||
        access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root, the corvex account and setpriv";
    std::string uid = std::to_string(getpwnam("corvex")->pw_uid);
    RunResult r = run({"/usr/bin/setpriv", "--ruid", "0", "--euid", uid, "--clear-groups",
                       corvex_bin, "--boot"});
    // Status 127 means that a program could not be started, and the word setpriv in stderr means
    // the tool itself complained. Neither says anything about the server, so the test is skipped.
    if (r.status == 127 || r.err.find("setpriv") != std::string::npos)
        GTEST_SKIP() << "setpriv could not set the identities: " << r.err;
    EXPECT_EQ(r.status, 1);
    // With differing identities the process cannot read its own environment,
    // so a sanitizer build runs its exit-time checks and may add its own lines.
    const std::string refusal = "corvex: real and effective user IDs must match\n";
    EXPECT_EQ(r.err.substr(0, refusal.size()), refusal);
    // substr throws when the start lies past the end. If stderr holds only 10 bytes, min yields 10
    // and rest is empty, so the failure is reported by the check above and not by an exception.
    std::string rest = r.err.substr(std::min(refusal.size(), r.err.size()));
    // Sanitizer reports begin with "==" and the process number, so any other trailing text is
    // still a failure.
    EXPECT_TRUE(rest.empty() || rest.rfind("==", 0) == 0) << r.err;
}

TEST(ServerProgram, ModeDispatchAsTheServerAccount)
{
    std::string why;
    if (!can_run_as_server_user(&why))
        GTEST_SKIP() << why;

    // One command line with its exact exit status and complete stderr. In these cases a missing
    // configuration ends with 2, while rejected arguments end with 1.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        // Without a mode switch the supervisor starts: it needs its configuration first.
        {{},
         2,
         "corvex does not know where to find the server configuration file.\n"
         "You must specify the --config-file or -D invocation option or set the QXDATA environment variable.\n"},
        {{"-D", "/tmp"}, 2, "corvex cannot access the server configuration file \"/tmp/corvex.conf\": No such file or directory\n"},
        // A mode switch after the first argument is an ordinary option.
        {{"-D", "/tmp", "--single"}, 1, "FATAL:  --single requires a value\n"},
        // Bootstrap mode refuses a leftover argument before touching any data directory.
        {{"--boot", "-x", "0", "leftover"}, 1, "corvex: invalid command-line arguments\n"},
        {{"--single", "-fx", "somedb"},
         1,
         "FATAL:  corvex: invalid command-line argument: -fx\nHINT:  Try \"corvex --help\" for more information.\n"},
    };
    // The expected texts depend on the surroundings: QXDATA must not be set for the first case,
    // and /tmp must hold no corvex.conf for the second.
    for (const Case &c : cases) {
        RunResult r = run_as_server_user(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message);
    }
    RunResult r = run_as_server_user({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "corvex (Corvex) 9.2.0\n");
}

// Empty parts are kept, so n separators always give n + 1 parts: "a\t\tb" becomes "a", "" and "b",
// and an empty text becomes one empty part. The column checks on --describe-config rely on this,
// since a row may have blank minimum, maximum or description.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0, pos;
    while ((pos = text.find(sep, start)) != std::string::npos) {
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string lower(std::string s)
{
    // The cast to unsigned char is required because tolower is undefined for negative values,
    // which a plain char above 0x7F can have.
    for (char &c : s)
        c = (char) tolower((unsigned char) c);
    return s;
}

TEST(ServerProgram, DescribeConfigListsTheFileParameters)
{
    std::string why;
    if (!can_run_as_server_user(&why))
        GTEST_SKIP() << why;

    RunResult r = run_as_server_user({"--describe-config"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Has to stop the test here, because back() on an empty string is undefined.
    ASSERT_FALSE(r.out.empty());
    ASSERT_EQ(r.out.back(), '\n');

    // The final newline is dropped first. Otherwise split would return an additional empty line,
    // which would fail the test for nine fields.
    std::vector<std::string> lines = split(r.out.substr(0, r.out.size() - 1), '\n');
    std::map<std::string, std::string> by_name;
    std::string previous;
    for (const std::string &line : lines) {
        // name, context, group, type, default, min, max, short and long description
        std::vector<std::string> fields = split(line, '\t');
        ASSERT_EQ(fields.size(), 9u) << line;
        // The comparison is strict, so a name listed twice fails as well as one out of order. The
        // first row is compared with the empty string, which sorts before any name.
        EXPECT_LT(lower(previous), lower(fields[0])) << "registry order by name";
        previous = fields[0];
        by_name[fields[0]] = line;
    }

    // Hidden, not in the sample, or not allowed in the file: left out.
    for (const char *name : {"is_superuser", "seed", "role", "session_authorization", "config_file",
                             "server_version", "lc_collate", "transaction_isolation"})
        EXPECT_EQ(by_name.count(name), 0u) << name;

    // A parameter and the start of its row. Blank columns show as adjacent tabs: "TRUE\t\t\t" is a
    // default of TRUE with no minimum and no maximum.
    struct Expected {
        const char *name;
        const char *columns; /* up to the short description */
    } expected[] = {
        {"shared_buffers", "qxmaster\tResource Usage / Memory\tINTEGER\t1024\t16\t1073741823\t"},
        {"enable_seqscan", "user\tQuery Tuning / Planner Method Configuration\tBOOLEAN\tTRUE\t\t\t"},
        {"seq_page_cost", "user\tQuery Tuning / Planner Cost Constants\tREAL\t1\t0\t1.79769e+308\t"},
        {"log_line_prefix", "sighup\tReporting and Logging / What to Log\tSTRING\t\t\t\t"},
        {"log_error_verbosity", "superuser\tReporting and Logging / What to Log\tENUM\tdefault\t\t\t"},
        {"data_directory", "qxmaster\tFile Locations\tSTRING\t\t\t\t"},
    };
    for (const Expected &e : expected) {
        // Checked before the lookup because operator[] on the map would insert an empty row for a
        // missing name. The column texts end in a tab, so a maximum of 1073741823 cannot match a
        // longer number that begins with the same digits.
        ASSERT_EQ(by_name.count(e.name), 1u) << e.name;
        EXPECT_EQ(by_name[e.name].rfind(std::string(e.name) + "\t" + e.columns, 0), 0u)
            << by_name[e.name];
    }
    // The long description is the last column.
    EXPECT_EQ(split(by_name["log_line_prefix"], '\t').back(), "If blank, no prefix is used.");
    // A parameter without a long description still has the column: its row ends in a tab, which
    // split turns into a last empty part.
    EXPECT_EQ(split(by_name["shared_buffers"], '\t').back(), "");
}

}  // namespace
