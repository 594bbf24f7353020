// The driver against a running server: initialisation, the built-in runs in
// each query mode (nothing lost: the history's deltas add up to every
// table's balances), the timed run, the per-thread logs, the latency report
// and a script's run-time behaviour.
#include "qxbench_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace qxbench_test;

class QxbenchCluster : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Outcome made = cluster_.mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        Outcome started = cluster_.start();
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_.log();
        dir_ = cluster_.root() + "/work";
        mkdir(dir_.c_str(), 0777);
        chmod(dir_.c_str(), 0777);
    }
    Outcome bench(const std::vector<std::string> &args, const std::string &prefix = "")
    {
        return run_qxbench(args, dir_, &cluster_, prefix);
    }
    // The one value of a query, through qxsh.
    std::string value(const std::string &sql)
    {
        Outcome o = cluster_.qxsh({"-X", "-At", "-F", " ", "-c", sql});
        EXPECT_EQ(o.status, 0) << sql << o.err;
        if (!o.out.empty() && o.out.back() == '\n')
            o.out.pop_back();
        return o.out;
    }
    Cluster cluster_;
    std::string dir_;
};

// The text without the server's notices (the library prints them on standard error).
std::string without_notices(const std::string &text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("NOTICE:", 0) != 0)
            out += line + "\n";
    return out;
}

bool has_line(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(QxbenchCluster, InitialisesScaleTwo)
{
    Outcome o = bench({"-i", "-s", "2"});
    ASSERT_EQ(o.status, 0) << o.err;
    o.err = without_notices(o.err);
    EXPECT_EQ(o.err.rfind("creating tables...\n10000 tuples done.\n20000 tuples done.\n", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("190000 tuples done.\n200000 tuples done.\nset primary key...\nvacuum...done.\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find("210000"), std::string::npos);
    EXPECT_EQ(value("select (select count(*) from qxbench_branches), (select count(*) from qxbench_tellers),"
                    " (select count(*) from qxbench_accounts), (select count(*) from qxbench_history)"),
              "2 20 200000 0");
    EXPECT_EQ(value("select tid, bid from qxbench_tellers where tid in (10, 11) order by tid"), "10 1\n11 2");
    EXPECT_EQ(value("select aid, bid from qxbench_accounts where aid in (100000, 100001, 200000) order by aid"),
              "100000 1\n100001 2\n200000 2");
    EXPECT_EQ(value("select count(*) from qxbench_accounts where abalance <> 0 or filler is null"), "0");
    EXPECT_EQ(value("select count(*) from qxbench_tellers where filler is not null"), "0");
    // The primary keys exist: a duplicate is refused.
    Outcome dup = cluster_.qxsh({"-X", "-c", "insert into qxbench_branches values (1, 0)"});
    EXPECT_NE(dup.err.find("duplicate key"), std::string::npos) << dup.err;
}

TEST_F(QxbenchCluster, FillFactorUnloggedAndQuotedTablespaces)
{
    ASSERT_EQ(bench({"-i", "-F", "80", "--unlogged-tables"}).status, 0);
    EXPECT_EQ(value("select relname, reloptions, relpersistence from qx_class where relname like 'qxbench_%' and "
                    "relkind = 'r' order by relname"),
              "qxbench_accounts {fillfactor=80} u\nqxbench_branches {fillfactor=80} u\nqxbench_history  u\n"
              "qxbench_tellers {fillfactor=80} u");

    // A 63-byte name of double quotes doubles when quoted: unlogged, the
    // accounts table's statement is 255 bytes. A longer name (the server cuts
    // identifiers at 63 bytes) makes statements longer than any small fixed
    // buffer; they must still reach the server whole.
    std::string location = cluster_.root() + "/space";
    mkdir(location.c_str(), 0700);
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("corvex");
        ASSERT_NE(pw, nullptr);
        ASSERT_EQ(chown(location.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
    std::string name(63, '"');
    std::string quoted = "\"" + std::string(126, '"') + "\"";
    Outcome made = cluster_.qxsh({"-X", "-c", "create tablespace " + quoted + " location '" + location + "'"});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const std::string &given : {name, std::string(100, '"')}) {
        Outcome o = bench({"-i", "--unlogged-tables", "--tablespace", given, "--index-tablespace", given});
        ASSERT_EQ(o.status, 0) << given.size() << o.err;
        EXPECT_EQ(value("select count(*) from qx_class c join qx_tablespace t on t.oid = c.reltablespace "
                        "where t.spcname = repeat('\"', 63) and c.relname like 'qxbench_%'"),
                  "7");
    }
}

// The sums of a TPC-B-like run: every delta of the history is in one
// account, one teller and one branch.
std::string sums_query()
{
    return "select (select count(*) from qxbench_history), "
           "((select coalesce(sum(delta), 0) from qxbench_history) = (select sum(abalance) from qxbench_accounts) and "
           "(select coalesce(sum(delta), 0) from qxbench_history) = (select sum(tbalance) from qxbench_tellers) and "
           "(select coalesce(sum(delta), 0) from qxbench_history) = (select sum(bbalance) from qxbench_branches))";
}

TEST_F(QxbenchCluster, RunsLoseNothing)
{
    ASSERT_EQ(bench({"-i", "-s", "2"}).status, 0);

    Outcome o = bench({"-c", "4", "-j", "2", "-t", "10"});
    EXPECT_EQ(o.status, 0) << o.err;
    for (const char *line : {"transaction type: TPC-B (sort of)", "scaling factor: 2", "query mode: simple",
                             "number of clients: 4", "number of threads: 2", "number of transactions per client: 10",
                             "number of transactions actually processed: 40/40"})
        EXPECT_TRUE(has_line(o.out, line)) << line << "\n" << o.out;
    EXPECT_NE(o.out.find("(including connections establishing)\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("(excluding connections establishing)\n"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("starting vacuum...end.\n"), std::string::npos) << o.err;

    Outcome scaled = bench({"-s", "5", "-t", "1", "-n"});
    EXPECT_EQ(scaled.status, 0);
    EXPECT_NE(scaled.err.find("Scale option ignored, using qxbench_branches table count = 2\n"), std::string::npos)
        << scaled.err;
    EXPECT_TRUE(has_line(scaled.out, "scaling factor: 2")) << scaled.out;

    // The vacuum before a run truncated the history: start from balances of zero again.
    ASSERT_EQ(bench({"-i", "-s", "2"}).status, 0);
    int rows = 0;
    for (const char *mode : {"simple", "extended", "prepared"}) {
        Outcome run = bench({"-n", "-M", mode, "-c", "8", "-j", "4", "-t", "50"});
        EXPECT_EQ(run.status, 0) << mode;
        EXPECT_EQ(run.err.find("aborted"), std::string::npos) << mode << run.err;
        EXPECT_TRUE(has_line(run.out, "number of transactions actually processed: 400/400")) << mode << run.out;
        EXPECT_TRUE(has_line(run.out, std::string("query mode: ") + mode)) << run.out;
        rows += 400;
        EXPECT_EQ(value(sums_query()), std::to_string(rows) + " t") << mode;
    }

    const char *balances = "select tid, tbalance, bid from qxbench_tellers union all "
                           "select 0, bbalance, bid from qxbench_branches order by 1, 3";
    std::string before = value(balances);
    Outcome n = bench({"-n", "-N", "-c", "2", "-t", "20"});
    EXPECT_EQ(n.status, 0);
    EXPECT_TRUE(has_line(n.out, "transaction type: Update only qxbench_accounts")) << n.out;
    EXPECT_EQ(n.err.find("aborted"), std::string::npos) << n.err;
    EXPECT_EQ(value(balances), before);
    EXPECT_EQ(value("select count(*), (sum(delta) = (select sum(abalance) from qxbench_accounts)) from "
                    "qxbench_history"),
              std::to_string(rows + 40) + " t");
}

TEST_F(QxbenchCluster, TimedLoggedAndReportedRuns)
{
    ASSERT_EQ(bench({"-i"}).status, 0);

    Outcome timed = bench({"-T", "2", "-S", "-c", "2", "-j", "2"});
    EXPECT_EQ(timed.status, 0) << timed.err;
    EXPECT_TRUE(has_line(timed.out, "transaction type: SELECT only")) << timed.out;
    EXPECT_TRUE(has_line(timed.out, "duration: 2 s")) << timed.out;
    size_t at = timed.out.find("number of transactions actually processed: ");
    ASSERT_NE(at, std::string::npos) << timed.out;
    EXPECT_GT(atoi(timed.out.c_str() + at + 43), 0) << timed.out;

    // Connecting for every transaction is time the "excluding" rate leaves out.
    Outcome c = bench({"-C", "-S", "-t", "20", "-n"});
    EXPECT_EQ(c.status, 0) << c.err;
    double including = 0, excluding = 0;
    size_t inc = c.out.find("tps = "), exc = c.out.find("tps = ", inc + 1);
    ASSERT_NE(exc, std::string::npos) << c.out;
    including = atof(c.out.c_str() + inc + 6);
    excluding = atof(c.out.c_str() + exc + 6);
    EXPECT_GT(including, 0);
    EXPECT_LT(including, excluding) << c.out;

    Outcome logged = bench({"-l", "-S", "-c", "4", "-j", "2", "-t", "5", "-n"});
    ASSERT_EQ(logged.status, 0) << logged.err;
    std::vector<std::string> logs;
    DIR *d = opendir(dir_.c_str());
    while (dirent *e = readdir(d))
        if (strncmp(e->d_name, "qxbench_log.", 12) == 0)
            logs.push_back(e->d_name);
    closedir(d);
    std::sort(logs.begin(), logs.end());
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1], logs[0] + ".1");
    // Thread 0 runs clients 0 and 1, thread 1 clients 2 and 3; five lines each.
    for (int t = 0; t < 2; t++) {
        std::istringstream in(endtoend::slurp_file(dir_ + "/" + logs[size_t(t)]));
        std::string line;
        std::map<int, std::vector<int>> seen;
        while (std::getline(in, line)) {
            int id, cnt, file;
            double usec;
            long sec, us;
            ASSERT_EQ(sscanf(line.c_str(), "%d %d %lf %d %ld %ld", &id, &cnt, &usec, &file, &sec, &us), 6) << line;
            seen[id].push_back(cnt);
        }
        ASSERT_EQ(seen.size(), 2u);
        for (auto &[id, counts] : seen) {
            EXPECT_EQ(id / 2, t);
            EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 4})) << id;
        }
    }

    Outcome r = bench({"-r", "-S", "-t", "3", "-n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("statement latencies in milliseconds:\n\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t\\set naccounts 100000 * :scale\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t\\setrandom aid 1 :naccounts\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tSELECT abalance FROM qxbench_accounts WHERE aid = :aid;\n"), std::string::npos) << r.out;

    // A scale given with -D is the scripts' own and stays; -S after -f replaces the file's script.
    std::string s = write_script(dir_, "scale.sql", "select :scale;\n");
    Outcome own = bench({"-D", "scale=7", "-d", "-n", "-t", "1", "-f", s, "-S"});
    EXPECT_NE(own.err.find("client 0 sending SELECT abalance FROM qxbench_accounts WHERE aid = "), std::string::npos)
        << own.err;
    EXPECT_EQ(own.err.find("select 7"), std::string::npos) << own.err;
    EXPECT_TRUE(has_line(own.out, "transaction type: SELECT only")) << own.out;
    Outcome seven = bench({"-D", "scale=7", "-d", "-n", "-t", "1", "-f", s});
    EXPECT_NE(seven.err.find("client 0 sending select 7;\n"), std::string::npos) << seven.err;
    EXPECT_TRUE(has_line(seven.out, "transaction type: Custom query")) << seven.out;
    Outcome detected = bench({"-d", "-t", "1", "-n", "-f", s});
    EXPECT_NE(detected.err.find("client 0 sending select 1;\n"), std::string::npos) << detected.err;

    // Under a limit of 12 open files 9 clients fit.
    Outcome nine = bench({"-c", "9", "-S", "-t", "2", "-n"}, "ulimit -n 12; ");
    EXPECT_EQ(nine.status, 0) << nine.err;
    EXPECT_TRUE(has_line(nine.out, "number of transactions actually processed: 18/18")) << nine.out << nine.err;
}

// The last SQL of a script fails: the transaction is logged (before its result
// is looked at), not counted, and its client ends; the exit status stays 0.
TEST_F(QxbenchCluster, FailingLastStatementIsLoggedNotCounted)
{
    std::string s = write_script(dir_, "fail.sql", "select 1;\nselect 1/0;\n");
    Outcome o = bench({"-n", "-l", "-t", "5", "-f", s});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(has_line(o.out, "number of transactions actually processed: 0/5")) << o.out;
    EXPECT_NE(o.err.find("Client 0 aborted in state 1: "), std::string::npos) << o.err;
    DIR *d = opendir(dir_.c_str());
    std::string log;
    while (dirent *e = readdir(d))
        if (strncmp(e->d_name, "qxbench_log.", 12) == 0)
            log = endtoend::slurp_file(dir_ + "/" + e->d_name);
    closedir(d);
    EXPECT_EQ(log.rfind("0 0 ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(QxbenchCluster, ScriptsAtRunTime)
{
    ASSERT_EQ(value("create table t (v int)"), "CREATE TABLE");

    // Each way of writing ten milliseconds sleeps ten milliseconds (not ten seconds, not ten microseconds).
    std::string sleeps = write_script(dir_, "sleep.sql", "\\sleep 10ms\n\\sleep 10 ms\n\\sleep 10 MS\n\\set t 10\n"
                                                         "\\sleep :t ms\n");
    Outcome o = bench({"-n", "-r", "-t", "3", "-f", sleeps});
    ASSERT_EQ(o.status, 0) << o.err;
    std::istringstream lines(o.out.substr(o.out.find("statement latencies in milliseconds:\n") + 37));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.find("sleep") == std::string::npos)
            continue;
        double ms = atof(line.c_str() + 1);
        EXPECT_GE(ms, 10.0) << line;
        EXPECT_LT(ms, 5000.0) << line;
        count++;
    }
    EXPECT_EQ(count, 4) << o.out;

    // Comment and blank lines are no commands: the report has one line per command.
    std::string commented = write_script(dir_, "comments.sql", "-- first\n\n   \nselect 1;\n  -- last\n");
    Outcome c = bench({"-n", "-r", "-t", "2", "-f", commented});
    EXPECT_NE(c.out.find("statement latencies in milliseconds:\n\t"), std::string::npos) << c.out;
    EXPECT_EQ(c.out.substr(c.out.find("statement latencies in milliseconds:\n") + 37).find("\n"),
              c.out.substr(c.out.find("statement latencies in milliseconds:\n") + 37).size() - 1)
        << c.out;
    EXPECT_NE(c.out.find("\tselect 1;\n"), std::string::npos) << c.out;

    // 2147483648 values are more than a 32-bit count holds; 2147483647 are not.
    std::string wide = write_script(dir_, "wide.sql", "\\setrandom r 0 2147483647\nselect :r;\n");
    Outcome refused = bench({"-n", "-t", "1", "-f", wide});
    EXPECT_EQ(refused.status, 0);
    EXPECT_NE(refused.err.find("setrandom: range too large\n"
                               "Client 0 aborted in state 0. Execution meta-command failed.\n"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(has_line(refused.out, "number of transactions actually processed: 0/1")) << refused.out;
    std::string ok = write_script(dir_, "ok.sql", "\\setrandom r 1 2147483647\nselect :r;\n");
    Outcome accepted = bench({"-n", "-t", "1", "-f", ok});
    EXPECT_TRUE(has_line(accepted.out, "number of transactions actually processed: 1/1")) << accepted.err;

    // "\set x 1 +" sets x to 1.
    std::string set = write_script(dir_, "set.sql", "\\set x 1 +\ninsert into t values (:x);\n");
    Outcome s = bench({"-n", "-t", "1", "-f", set});
    EXPECT_NE(s.err.find("set: extra argument \"+\" ignored\n"), std::string::npos);
    EXPECT_EQ(value("select v from t"), "1");

    // An undefined variable: written as it stands in simple mode (the server
    // sees ":nope"), a null parameter in extended mode.
    std::string undef = write_script(dir_, "undef.sql", "insert into t values (:nope);\n");
    Outcome simple = bench({"-n", "-t", "1", "-d", "-f", undef});
    EXPECT_NE(simple.err.find("client 0 sending insert into t values (:nope);\n"), std::string::npos) << simple.err;
    EXPECT_NE(simple.err.find("Client 0 aborted in state 0: "), std::string::npos) << simple.err;
    Outcome extended = bench({"-n", "-t", "1", "-M", "extended", "-f", undef});
    EXPECT_TRUE(has_line(extended.out, "number of transactions actually processed: 1/1")) << extended.err;
    EXPECT_EQ(value("select count(*), count(v) from t"), "2 1");

    // Two colons pass one to the shell; setshell takes an integer and trailing blanks.
    std::string shell = write_script(dir_, "shell.sql", "\\shell echo ::x > colon.txt\n"
                                                        "\\setshell v printf \"42  \"\n"
                                                        "insert into t values (:v);\n");
    Outcome sh = bench({"-n", "-t", "1", "-f", shell});
    EXPECT_EQ(sh.err.find("aborted"), std::string::npos) << sh.err;
    EXPECT_EQ(endtoend::slurp_file(dir_ + "/colon.txt"), ":x\n");
    EXPECT_EQ(value("select count(*) from t where v = 42"), "1");

    // The first client to get there reads "4x" and is aborted; the other goes on.
    write_script(dir_, "pick.sh", "mkdir lk 2>/dev/null && echo 4x || echo 5\n");
    std::string bad = write_script(dir_, "bad.sql", "\\setshell v sh pick.sh\nselect :v;\n");
    Outcome b = bench({"-n", "-c", "2", "-t", "3", "-f", bad});
    EXPECT_EQ(b.status, 0);
    EXPECT_NE(b.err.find("sh: must return an integer ('4x\n' returned)\n"), std::string::npos) << b.err;
    EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 3) << b.err; // two lines of the message, one abort
    EXPECT_TRUE(has_line(b.out, "number of transactions actually processed: 3/6")) << b.out;
}

} // namespace
