// The driver's refusals that need no server: the command line and the
// parsing of transaction scripts. Each refusal exits 1 with its message
// before any connection is tried (the environment names no server).
#include "qxbench_programs.h"
#include "qxbench_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qxbench_test;

// The tests of this fixture call run_qxbench without a cluster. It then sets a socket directory of
// /nonexistent, so a run that gets past its checks stops at the connection.
class QxbenchAlone : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir_ = scratch_.path();
        // Open to every user, so a process under another account can also create files here.
        chmod(dir_.c_str(), 0777);
    }
    ScratchDir scratch_;
    std::string dir_;
};

// Shared by two tests that read it differently: CommandLineRefusals passes args to the program,
// while ScriptParseErrors takes args[0] as the text of a script.
struct Refusal {
    std::vector<std::string> args;
    // Searched for within standard error by CommandLineRefusals, but compared with the whole of it
    // by ScriptParseErrors, where an empty string means that nothing may be printed.
    std::string message;
};

TEST_F(QxbenchAlone, CommandLineRefusals)
{
    // A script that exists and parses, so in the case that puts "-f" before "-M" the refusal comes
    // from the order of the options and not from the file.
    std::string script = write_script(dir_, "s.sql", "select 1;\n");
    // The first two cases give the same pair of options in both orders, since the clash must be
    // noticed whichever comes last. Ten clients on three threads leave a remainder of 1, so they
    // cannot be shared out evenly. A definition needs a name, an equals sign and a value; each
    // part is left out once.
    const Refusal cases[] = {
        {{"-t", "10", "-T", "5"}, "specify either a number of transactions (-t) or a duration (-T), not both.\n"},
        {{"-T", "5", "-t", "10"}, "specify either a number of transactions (-t) or a duration (-T), not both.\n"},
        {{"-c", "10", "-j", "3"}, "number of clients (10) must be a multiple of number of threads (3)\n"},
        {{"-F", "5"}, "invalid fillfactor: 5\n"},
        {{"-F", "101"}, "invalid fillfactor: 101\n"},
        {{"-c", "0"}, "invalid number of clients: 0\n"},
        {{"-c", "65527"}, "invalid number of clients: 65527\n"},
        {{"-j", "0"}, "invalid number of threads: 0\n"},
        {{"-s", "0"}, "invalid scaling factor: 0\n"},
        {{"-t", "0"}, "invalid number of transactions: 0\n"},
        {{"-T", "0"}, "invalid duration: 0\n"},
        {{"-f", script, "-M", "prepared"}, "query mode (-M) should be specifiled before transaction scripts (-f)\n"},
        {{"-M", "fast"}, "invalid query mode (-M): fast\n"},
        {{"-D", "x"}, "invalid variable definition: x\n"},
        {{"-D", "=1"}, "invalid variable definition: =1\n"},
        {{"-D", "x="}, "invalid variable definition: x=\n"},
        {{"-D", "a-b=1"}, "option: invalid variable name 'a-b'\n"},
        {{"-f", dir_ + "/missing.sql"}, dir_ + "/missing.sql: No such file or directory\n"},
        {{"-q"}, "Try \"qxbench --help\" for more information.\n"},
    };
    for (const Refusal &c : cases) {
        Outcome o = run_qxbench(c.args, dir_);
        std::string shown;
        // The arguments joined with blanks, to tell in a failure message which case it was.
        for (const std::string &a : c.args)
            shown += a + " ";
        EXPECT_EQ(o.status, 1) << shown;
        // A search and not a comparison, so other text around the message does not matter.
        EXPECT_NE(o.err.find(c.message), std::string::npos) << shown << "\n" << o.err;
        // Without this a late refusal, after a connection attempt, would also pass: both end with
        // status 1.
        EXPECT_EQ(o.err.find("Connection"), std::string::npos) << shown << "\n" << o.err;
    }
}

TEST_F(QxbenchAlone, LimitsAccepted)
{
    // At each limit the accepted side gets as far as connecting (and fails there).
    const std::vector<std::string> cases[] = {{"-F", "10"}, {"-F", "100"}, {"-c", "1"}, {"-j", "1"},
                                              {"-D", "x=1"}, {"-M", "prepared"}};
    // Status 1 alone cannot tell acceptance from refusal here, because the missing server gives it
    // too. The connection message is what shows that the options were taken.
    for (const auto &args : cases) {
        Outcome o = run_qxbench(args, dir_);
        EXPECT_EQ(o.status, 1) << args[0] << args[1];
        EXPECT_NE(o.err.find("Connection to database"), std::string::npos) << args[0] << args[1] << o.err;
    }
}

TEST_F(QxbenchAlone, VersionAndHelp)
{
    Outcome v = run_qxbench({"--version"}, dir_);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "qxbench (Corvex) 9.2.0\n");
    Outcome h = run_qxbench({"--help"}, dir_);
    EXPECT_EQ(h.status, 0);
    // rfind with position 0 tries just the start of the text, so this is a test for a prefix.
    EXPECT_EQ(h.out.rfind("qxbench is a benchmarking tool for Corvex.\n\n", 0), 0u) << h.out;
    for (const char *text : {"Initialization options:", "Benchmarking options:", "Common options:",
                             "protocol for submitting queries to server (default: simple)"})
        EXPECT_NE(h.out.find(text), std::string::npos) << text;
}

// The help is made from the option table: every line, in its group, order and column.
TEST_F(QxbenchAlone, TheHelpListsEveryOptionInItsGroup)
{
    // Compared as a whole, so a change to an option must be made here too, in the same group and
    // column. "-s" appears twice on purpose, with a different meaning for initialising and for
    // running. Where the option is too wide for the column, its description goes on the next line.
    const std::string help =
        "qxbench is a benchmarking tool for Corvex.\n"
        "\n"
        "Usage:\n"
        "  qxbench [OPTION]... [DBNAME]\n"
        "\n"
        "Initialization options:\n"
        "  -i           invokes initialization mode\n"
        "  -F NUM       fill factor\n"
        "  -s NUM       scaling factor\n"
        "  --index-tablespace=TABLESPACE\n"
        "               create indexes in the specified tablespace\n"
        "  --tablespace=TABLESPACE\n"
        "               create tables in the specified tablespace\n"
        "  --unlogged-tables\n"
        "               create tables as unlogged tables\n"
        "\n"
        "Benchmarking options:\n"
        "  -c NUM       number of concurrent database clients (default: 1)\n"
        "  -C           establish new connection for each transaction\n"
        "  -D VARNAME=VALUE\n"
        "               define variable for use by custom script\n"
        "  -f FILENAME  read transaction script from FILENAME\n"
        "  -j NUM       number of threads (default: 1)\n"
        "  -l           write transaction times to log file\n"
        "  -M simple|extended|prepared\n"
        "               protocol for submitting queries to server (default: simple)\n"
        "  -n           do not run VACUUM before tests\n"
        "  -N           do not update tables \"qxbench_tellers\" and \"qxbench_branches\"\n"
        "  -r           report average latency per command\n"
        "  -s NUM       report this scale factor in output\n"
        "  -S           perform SELECT-only transactions\n"
        "  -t NUM       number of transactions each client runs (default: 10)\n"
        "  -T NUM       duration of benchmark test in seconds\n"
        "  -v           vacuum all four standard tables before tests\n"
        "\n"
        "Common options:\n"
        "  -d           print debugging output\n"
        "  -h HOSTNAME  database server host or socket directory\n"
        "  -p PORT      database server port number\n"
        "  -U USERNAME  connect as specified database user\n"
        "  -V, --version  output version information, then exit\n"
        "  -?, --help     show this help, then exit\n"
        "\n"
        "Report bugs to the Corvex developers.\n";
    // Both spellings must print the same text, on standard output and with nothing on standard
    // error.
    for (const char *asked : {"--help", "-?"}) {
        Outcome o = run_qxbench({asked}, dir_);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, help);
        EXPECT_EQ(o.err, "");
    }
}

// The soft limit must leave room for every client's socket and the three
// standard streams: 10 clients need 13 descriptors.
TEST_F(QxbenchAlone, OpenFileLimit)
{
    // The prefix runs in the shell just before it is replaced by qxbench, so the program inherits
    // the limit. run_qxbench closes the other descriptors first, which leaves the three standard
    // streams and makes the count exact.
    Outcome o = run_qxbench({"-c", "10"}, dir_, nullptr, "ulimit -n 12; ");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "You need at least 13 open files but you are only allowed to use 12.\n"
                     "Use limit/ulimit to increase the limit before using qxbench.\n");
    // The accepted side of the same limit: 9 clients and 3 streams are exactly 12, so this run
    // goes on to the connection.
    Outcome nine = run_qxbench({"-c", "9"}, dir_, nullptr, "ulimit -n 12; ");
    EXPECT_EQ(nine.status, 1);
    EXPECT_NE(nine.err.find("Connection to database"), std::string::npos) << nine.err;
}

TEST_F(QxbenchAlone, ScriptParseErrors)
{
    // Most cases sit one step past something ScriptsAccepted allows: ten words after "\shell"
    // against nine, ten variables against nine, one bound for "\setrandom" against two. A unit is
    // recognised with or without a blank before it, so "10min" and "10 min" fail alike. A script
    // without any command also ends with status 1, but silently.
    const Refusal cases[] = {
        {{"\\sleep 10 min\n"}, "sleep: unknown time unit 'min' - must be us, ms or s\n"},
        {{"\\sleep 10min\n"}, "sleep: unknown time unit 'min' - must be us, ms or s\n"},
        {{"\\sleep\n"}, "sleep: missing argument\n"},
        {{"\\foo\n"}, "Invalid command foo\n"},
        {{"\\\n"}, "Invalid command \n"},
        {{"\\setrandom x 1\n"}, "setrandom: missing argument\n"},
        {{"\\set x\n"}, "set: missing argument\n"},
        {{"\\setshell x\n"}, "setshell: missing argument\n"},
        {{"\\shell a b c d e f g h i j\n"}, "shell: too many arguments\n"},
        {{"select :a,:b,:c,:d,:e,:f,:g,:h,:i,:j;\n"},
         "statement has too many arguments (maximum is 9): select :a,:b,:c,:d,:e,:f,:g,:h,:i,:j;\n"},
        {{"-- only a comment\n\n"}, ""},
    };
    for (const Refusal &c : cases) {
        // The same file is used for each case; opening it for writing truncates it, so nothing of
        // the previous script remains.
        std::string script = write_script(dir_, "p.sql", c.args[0]);
        // In extended mode the script's variables become statement parameters, which is what the
        // case with ten of them is about.
        Outcome o = run_qxbench({"-M", "extended", "-f", script}, dir_);
        EXPECT_EQ(o.status, 1) << c.args[0];
        // Equality shows that the message is the sole output: no second complaint and no
        // connection attempt after it.
        EXPECT_EQ(o.err, c.message) << c.args[0];
    }
}

TEST_F(QxbenchAlone, ScriptsAccepted)
{
    // Each gets past parsing and fails only at the connection.
    const char *const cases[] = {
        "\\shell a b c d e f g h i\n",
        "select :a,:b,:c,:d,:e,:f,:g,:h,:i;\n",
        "\\sleep 10 ms\n\\sleep 10MS\n\\sleep 10 us\n\\sleep 1 s\n\\sleep :t\n",
        "\\setrandom x 1 2\n",
        "\\set x 1 + 2\n",
        "select '::'::text;\n",
    };
    for (const char *text : cases) {
        std::string script = write_script(dir_, "p.sql", text);
        Outcome o = run_qxbench({"-M", "extended", "-f", script}, dir_);
        EXPECT_EQ(o.status, 1) << text;
        // The connection error must be the very first output, so a script that parsed with a
        // warning would fail here.
        EXPECT_EQ(o.err.rfind("Connection to database", 0), 0u) << text << o.err;
    }
    // Words past what a command uses are reported and ignored.
    std::string script = write_script(dir_, "w.sql", "\\set x 1 +\n\\setrandom y 1 2 3\n\\sleep 1 s 2\n");
    // Each command still has what it needs without the extra word, so parsing goes on through all
    // three lines, and the notices come in script order. The end of the text is left open, because
    // the connection error follows.
    Outcome o = run_qxbench({"-f", script}, dir_);
    EXPECT_EQ(o.err.rfind("set: extra argument \"+\" ignored\n"
                          "setrandom: extra argument \"3\" ignored\n"
                          "sleep: extra argument \"2\" ignored\n",
                          0),
              0u)
        << o.err;
}

// A sleep's length and the select loop's wait are 64-bit microseconds: 2200 s
// is more than 32 bits of microseconds hold.
TEST(QxbenchTime, LongSleepIsLongWait)
{
    // 2200 s are 2200000000 microseconds, while a signed 32-bit number ends at 2147483647.
    int64_t usec = qxbench::sleep_usec(2200, "s");
    // The cast comes before the multiplication, so the expected value is itself computed in 64
    // bits.
    EXPECT_EQ(usec, int64_t(2200) * 1000000);
    // A null unit means seconds.
    EXPECT_EQ(qxbench::sleep_usec(2200, nullptr), usec);
    // Units are matched without regard to case: 10 "MS" are 10 * 1000 microseconds.
    EXPECT_EQ(qxbench::sleep_usec(10, "MS"), 10000);
    EXPECT_EQ(qxbench::sleep_usec(10, "us"), 10);
    // The clock is read once and the same value serves as the start and as the present, so the
    // wait comes out exact however slowly the test runs.
    int64_t now = qxbench::now_usec();
    int64_t wait = qxbench::wait_usec(now + usec, now);
    EXPECT_EQ(wait, usec);
    timeval tv = qxbench::as_timeval(wait);
    EXPECT_EQ(tv.tv_sec, 2200);
    EXPECT_EQ(tv.tv_usec, 0);
    // A moment 5 microseconds in the past gives no wait at all, not a negative one.
    EXPECT_EQ(qxbench::wait_usec(now - 5, now), 0);
    // 2500001 splits into 2 whole seconds and the remaining 500001 microseconds, which keeps
    // tv_usec below one million. The odd last microsecond would show any rounding to milliseconds.
    timeval part = qxbench::as_timeval(2500001);
    EXPECT_EQ(part.tv_sec, 2);
    EXPECT_EQ(part.tv_usec, 500001);
}

} // namespace
