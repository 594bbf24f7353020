// oidmap and orphanlo against a running cluster: the tables oidmap prints in
// each mode, its escaping of patterns and its failures; orphanlo's dry run,
// its commits every so many removals (counted in the statement log), what it
// keeps, and its exit status over many databases.
#include "endtoend/cluster_programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using endtoend::Outcome;
using endtoend::run_program;

// getline drops the newline and yields no empty entry after the last one, so "a\nb\n" gives two
// lines and an empty text gives none.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would count too; a
    // missing text gives 0.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// One cluster for the whole suite: starting one takes seconds.
class LookupPrograms : public ::testing::Test {
  protected:
    // The configuration must be complete before the start, and the databases, role and tables need
    // the running server. An ASSERT leaves this function at the first failure.
    static void SetUpTestSuite()
    {
        cluster_ = new endtoend::Cluster();
        ASSERT_EQ(cluster_->mkcluster().status, 0);
        std::ofstream conf(cluster_->root() + "/data/corvex.conf", std::ios::app);
        // With each statement written to the server log, the tests can count the commits orphanlo
        // sends.
        conf << "log_statement = 'all'\n";
        conf.close();
        // One role logs in by password over the socket.
        std::string hba = endtoend::slurp_file(cluster_->root() + "/data/qx_hba.conf");
        // The old rules are already in hba when the file is truncated. The first matching rule
        // decides, so the pwuser line must stand before the general ones. The temporary stream is
        // flushed and closed at the end of this statement, before the server starts.
        std::ofstream(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc) << "local all pwuser md5\n" << hba;
        ASSERT_EQ(cluster_->start().status, 0) << cluster_->log();
        Outcome o = sql("template1", "create database d");
        ASSERT_EQ(o.status, 0) << o.err;
        o = sql("template1", "create role pwuser superuser login password 'right'");
        ASSERT_EQ(o.status, 0) << o.err;
        // The serial primary key also brings a sequence, alpha_id_seq, and an index, alpha_pkey,
        // while beta gets a separately named index. The -i listing and the searches rely on these.
        // The table named it's puts a quote into the data.
        o = sql("d", "create table alpha (id serial primary key, note text); create table \"it's\" (a int); "
                     "create table beta (b int); create index beta_b on beta (b)");
        ASSERT_EQ(o.status, 0) << o.err;
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    // The flags leave bare values in the output, so a count can be compared as "2502\n".
    // ON_ERROR_STOP makes a failed statement show in the status.
    static Outcome sql(const std::string &db, const std::string &command)
    {
        return cluster_->qxsh({"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", db, "-c", command});
    }
    // The host flag is a parameter because the two programs differ: orphanlo takes -h for the
    // host, while oidmap takes -H and prints its help on -h. The connection options go in front of
    // the caller's arguments.
    static Outcome tool(const char *program, std::vector<std::string> args, const char *host_flag)
    {
        std::vector<std::string> argv{program, host_flag, cluster_->root(), "-p", std::to_string(cluster_->port())};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, cluster_->root());
    }
    static Outcome oidmap(const std::vector<std::string> &args) { return tool(OIDMAP_PATH, args, "-H"); }
    static Outcome orphanlo(const std::vector<std::string> &args) { return tool(ORPHANLO_PATH, args, "-h"); }

    static endtoend::Cluster *cluster_;
};

endtoend::Cluster *LookupPrograms::cluster_ = nullptr;

TEST_F(LookupPrograms, WithoutOptionsEveryDatabaseIsListedUnderRightAlignedHeaders)
{
    Outcome o = oidmap({});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines = lines_of(o.out);
    // Three heading lines (title, column names, dashes) and at least the four databases.
    ASSERT_GE(lines.size(), 7u) << o.out;
    EXPECT_EQ(lines[0], "All databases:");
    // Each field is the longest value (or name) plus two, the value at its right end.
    EXPECT_EQ(lines[1], "    Oid  Database Name  Tablespace");
    // The rule of dashes is as wide as the column line: 7 + 15 + 12 = 34 characters.
    EXPECT_EQ(lines[2], std::string(lines[1].size(), '-'));
    std::vector<std::string> names;
    for (size_t i = 3; i < lines.size(); i++) {
        ASSERT_EQ(lines[i].size(), lines[1].size()) << lines[i];
        EXPECT_EQ(lines[i].substr(lines[i].size() - 12), "  qx_default");
        // The name field starts after the 7 characters of the Oid field (five digits plus two) and
        // is 15 wide, "Database Name" plus two. The padding is kept, so the comparison below
        // checks the alignment as well as the order by name.
        names.push_back(lines[i].substr(7, 15));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"         corvex", "              d", "      template0",
                                               "      template1"}));

    // With no argument at all, the server from the environment.
    Outcome plain = run_program({OIDMAP_PATH}, cluster_->root(),
                                {"QXHOST=" + cluster_->root(), "QXPORT=" + std::to_string(cluster_->port())});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, o.out);

    Outcome quiet = oidmap({"-q"});
    EXPECT_EQ(quiet.status, 0);
    // -q drops exactly the three heading lines and leaves the rows as they were, padding included.
    EXPECT_EQ(lines_of(quiet.out), std::vector<std::string>(lines.begin() + 3, lines.end()));

    // -s wins over every other selection.
    o = oidmap({"-d", "d", "-o", "1259", "-t", "alpha", "-s"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(lines_of(o.out)[0], "All tablespaces:");
    // Both names end in the same column: 7 spaces plus 10 letters here, 8 plus 9 for qx_global, 17
    // either way.
    EXPECT_NE(o.out.find("\n  1663       qx_default\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\n  1664        qx_global\n"), std::string::npos) << o.out;
}

TEST_F(LookupPrograms, ADatabasesRelationsAndTheSearches)
{
    Outcome o = oidmap({"-d", "d", "-q"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> names;
    for (const std::string &line : lines_of(o.out))
        names.push_back(line.substr(line.find_last_of(' ') + 1));
    // By default only the tables are listed; the sequence and the indexes made with them are left
    // out.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "it's"}));

    o = oidmap({"-d", "d", "-q", "-i"});
    names.clear();
    for (const std::string &line : lines_of(o.out))
        names.push_back(line.substr(line.find_last_of(' ') + 1));
    // -i adds the indexes and the sequence, sorted by name among the tables.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "alpha_id_seq", "alpha_pkey", "beta", "beta_b", "it's"}));

    // The file node shown is the one that names the file.
    Outcome node = sql("d", "select qx_relation_filenode('alpha'::regclass)::text || ' ' || 'alpha'::regclass::oid::text");
    std::string filenode = node.out.substr(0, node.out.find(' '));
    // The output is the file node, a space, the OID and a newline. The length leaves out the space
    // and the newline: for "16390 16387\n" it is 12 - 5 - 2 = 5.
    std::string oid = node.out.substr(node.out.find(' ') + 1, node.out.size() - node.out.find(' ') - 2);
    o = oidmap({"-d", "d", "-x"});
    EXPECT_EQ(lines_of(o.out)[0], "From database \"d\":");
    EXPECT_NE(lines_of(o.out)[1].find("Filenode  Table Name"), std::string::npos);
    // The name is padded to 12 characters, "Table Name" plus two, hence 7 spaces before alpha.
    EXPECT_NE(o.out.find(filenode + "       alpha  " + oid + "  public"), std::string::npos) << o.out;

    // Any of -o, -f and -t matches, each relation once; a quote is data, a % a wildcard.
    o = oidmap({"-d", "d", "-q", "-o", oid, "-t", "alph%", "-f", filenode, "-t", "it's"});
    ASSERT_EQ(o.status, 0) << o.err;
    names.clear();
    for (const std::string &line : lines_of(o.out))
        names.push_back(line.substr(line.find_last_of(' ') + 1));
    // alpha fits -o, -f and alph% but appears once. A search is not limited to tables: the
    // sequence and the index are found without -i. beta fits none of the options and stays out.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "alpha_id_seq", "alpha_pkey", "it's"}));
    o = oidmap({"-d", "d", "-q", "-t", "x' or '1'='1"});
    EXPECT_EQ(o.status, 0) << o.err;
    // If the quotes ended the string, the condition after them would match each relation. Taken as
    // one name it matches nothing, and -q leaves out the headings, so the output is empty.
    EXPECT_EQ(o.out, "");
    // A search without rows still prints its headers.
    o = oidmap({"-d", "d", "-t", "nothing_like_this"});
    EXPECT_EQ(lines_of(o.out).size(), 3u) << o.out;
}

TEST_F(LookupPrograms, OidmapFailures)
{
    // The text is not refused as a bad option; it reaches the server, and the query fails there.
    // That gives status 255, where a usage or connection failure gives 1.
    Outcome o = oidmap({"-d", "d", "-o", "notanoid"});
    EXPECT_EQ(o.status, 255);
    // rfind with position 0 tests for a prefix; what follows it is the server's own wording.
    EXPECT_EQ(o.err.rfind("oidmap: query failed: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("oidmap: query was: SELECT qx_catalog.qx_relation_filenode"), std::string::npos);

    o = oidmap({"-Z"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("Try \"oidmap --help\" for more information.\n"), std::string::npos) << o.err;

    o = oidmap({"-d", "nosuchdb"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("oidmap: could not connect to database nosuchdb: ", 0), 0u) << o.err;

    o = run_program({OIDMAP_PATH, "--version"}, cluster_->root());
    EXPECT_EQ(o.out, "oidmap (Corvex) 9.2.0\n");
    o = run_program({OIDMAP_PATH, "-h"}, cluster_->root());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("oidmap helps examining the file structure used by Corvex.\n\nUsage:\n  oidmap [OPTION]...\n\n"
                          "Options:\n", 0), 0u);
    EXPECT_NE(o.out.find("The default action is to show all database OIDs."), std::string::npos);
}

TEST_F(LookupPrograms, OrphanedLargeObjectsGoInCommitsOfTheLimitAndReferencedOnesStay)
{
    // The suite's cluster is shared: the database goes again when the test ends, however it ends.
    struct DropAtEnd {
        // An ASSERT returns from the test early, and the destructor still runs then. A leftover
        // lo1 would add a row to the database listing, which expects exactly four names. "if
        // exists" covers a failure before the database was made.
        ~DropAtEnd() { (void) sql("template1", "drop database if exists lo1"); }
    } drop_at_end;
    ASSERT_EQ(sql("template1", "create database lo1").status, 0);
    // 2502 objects with the lowest and the highest referenced leave 2500 orphans. One reference
    // sits in an oid column and the other in a column of the domain lo, so both kinds must be
    // searched; plain has neither.
    Outcome o = sql("lo1", "create domain lo as oid; create table refs (a oid, b lo); "
                           "create table plain (n int); "
                           "select count(lo_create(0)) from generate_series(1, 2502); "
                           "insert into refs select min(oid), max(oid) from qx_largeobject_metadata");
    ASSERT_EQ(o.status, 0) << o.err;

    o = orphanlo({"-n", "lo1"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Connected to database \"lo1\"\nTest run: no large objects will be removed!\n"),
              std::string::npos);
    EXPECT_NE(o.out.find("Checking a in public.refs\nChecking b in public.refs\n"), std::string::npos);
    EXPECT_NE(o.out.find("\rWould remove 2500 large objects from database \"lo1\".\n"), std::string::npos);
    // The dry run counted 2500 but removed nothing.
    EXPECT_EQ(sql("lo1", "select count(*) from qx_largeobject_metadata").out, "2502\n");

    // The log is shared by the suite and only grows, so the commits of one run are the difference
    // between two counts.
    size_t commits_before = count_of(cluster_->log(), "statement: commit");
    o = orphanlo({"lo1"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Without -v a successful run prints nothing.
    EXPECT_EQ(o.out, "");
    // After 1000, after 2000 and the last one.
    EXPECT_EQ(count_of(cluster_->log(), "statement: commit") - commits_before, 3u);
    // Two objects joined to refs here and two in total below: together they show that what is left
    // is exactly the referenced pair.
    EXPECT_EQ(sql("lo1", "select count(*) from qx_largeobject_metadata m join refs r on m.oid in (r.a, r.b)").out,
              "2\n");
    EXPECT_EQ(sql("lo1", "select count(*) from qx_largeobject_metadata").out, "2\n");

    // With no limit, one transaction.
    ASSERT_EQ(sql("lo1", "select count(lo_create(0)) from generate_series(1, 1500)").status, 0);
    commits_before = count_of(cluster_->log(), "statement: commit");
    o = orphanlo({"-l", "0", "-v", "lo1"});
    ASSERT_EQ(o.status, 0) << o.err;
    // 1500 new orphans, more than the 1000 at which the run above committed, so a single commit
    // shows that -l 0 lifted the limit. The two referenced objects are not in the count.
    EXPECT_NE(o.out.find("\rSuccessfully removed 1500 large objects from database \"lo1\".\n"), std::string::npos);
    EXPECT_EQ(count_of(cluster_->log(), "statement: commit") - commits_before, 1u);
}

TEST_F(LookupPrograms, OrphanloCommandLineAndTheCountOfFailedDatabases)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-l", "-1", "d"}, "orphanlo: transaction limit must not be negative (0 disables)\n"},
        {{"-p", "0", "d"}, "orphanlo: invalid port number: 0\n"},
        {{"-p", "65536", "d"}, "orphanlo: invalid port number: 65536\n"},
        {{}, "orphanlo: missing required argument: database name\nTry \"orphanlo --help\" for more information.\n"},
    };
    for (const Case &c : cases) {
        // The program is run directly, not through tool(), so that a case holds its whole command
        // line; the last case needs it empty.
        std::vector<std::string> argv{ORPHANLO_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome o = run_program(argv, cluster_->root());
        EXPECT_EQ(o.status, 1);
        // The whole error text is compared, so a case that got as far as a connection attempt
        // would fail here.
        EXPECT_EQ(o.err, c.err);
    }
    // The port's bounds themselves are accepted (nothing listens on 1: a connection failure, not a usage one).
    Outcome o = run_program({ORPHANLO_PATH, "-h", cluster_->root(), "-p", "1", "d"}, cluster_->root());
    // The status is the number of databases that failed, here one. A usage error also gives 1, so
    // the message has to tell them apart.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("Connection to database \"d\" failed:\n", 0), 0u) << o.err;

    o = orphanlo({"d", "nosuchdb"});
    EXPECT_EQ(o.status, 1);
    // The message is at the very start of the error output: d, handled first, wrote nothing there,
    // and the status counts nosuchdb alone.
    EXPECT_EQ(o.err.rfind("Connection to database \"nosuchdb\" failed:\n", 0), 0u) << o.err;

    // 256 failed databases must not wrap to a status of 0; 255 is exactly 255.
    for (int n : {255, 256}) {
        std::vector<std::string> args;
        for (int i = 0; i < n; i++)
            args.push_back("missing_" + std::to_string(i));
        o = orphanlo(args);
        // A process passes on only the low eight bits of its exit status, so 256 would arrive as 0
        // and look like success. The count therefore stops at 255.
        EXPECT_EQ(o.status, 255) << n;
    }
}

TEST_F(LookupPrograms, OrphanloAsksForAPasswordOnceAndKeepsIt)
{
    // pwuser is the one role that must give a password here, by the first rule written in the
    // suite's setup. cluster_ is static, so the lambda needs no capture.
    auto run = [](const std::vector<std::string> &args, const std::string &input) {
        std::vector<std::string> argv{ORPHANLO_PATH, "-h", cluster_->root(), "-p", std::to_string(cluster_->port()),
                                      "-U", "pwuser"};
        argv.insert(argv.end(), args.begin(), args.end());
        return endtoend::run_with_input(argv, input, cluster_->root());
    };
    // Asked when the server wants it, once for two databases.
    Outcome o = run({"-n", "d", "template1"}, "right\n");
    // The input holds a single answer, so a second question would find the end of the input.
    // Status 0 means the kept password opened the second database too.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(count_of(o.err, "Password: "), 1u) << o.err;
    EXPECT_EQ(count_of(o.out, "Connected to database"), 2u) << o.out;
    // -W asks first, also once.
    o = run({"-n", "-W", "d", "template1"}, "right\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(count_of(o.err, "Password: "), 1u) << o.err;
    // -w never asks: both databases fail.
    o = run({"-w", "d", "template1"}, "");
    // Two failed databases give status 2.
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(count_of(o.err, "Password: "), 0u);
    EXPECT_EQ(o.err.rfind("Connection to database \"d\" failed:\n", 0), 0u) << o.err;
    // A wrong answer is not asked again.
    o = run({"-n", "d"}, "wrong\nright\n");
    // The second input line holds the right password, so asking again would end with status 0.
    // Status 1 and one prompt show that the second line was not used.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(count_of(o.err, "Password: "), 1u) << o.err;
}

} // namespace
