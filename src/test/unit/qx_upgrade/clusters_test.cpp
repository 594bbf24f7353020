// qx_upgrade -c on two clusters made by mkcluster of this build: a pair that
// can be upgraded, and one fault at a time that each check must find. The
// tool starts and stops both servers itself; afterwards neither runs.
#include "qx_upgrade/upgrade_fixtures.h"

#include "qx_upgrade.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <map>
#include <set>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace upgrade_test;

// The superuser and prepared-transaction lines stand twice: first for the old cluster and, after
// the library check, for the new one. Tests compare the whole text, so a check that is added,
// dropped, reordered or padded differently fails them, and this string has to change along with
// the tool's messages.
const std::string compatible_output = "Performing Consistency Checks\n"
                                      "-----------------------------\n"
                                      "Checking current, bin, and data directories                 ok\n"
                                      "Checking cluster versions                                   ok\n"
                                      "Checking database user is a superuser                       ok\n"
                                      "Checking for prepared transactions                          ok\n"
                                      "Checking for reg* system OID user data types                ok\n"
                                      "Checking for contrib/stdnum with bigint-passing mismatch    ok\n"
                                      "Checking for objects the dump cannot write                  ok\n"
                                      "Checking for presence of required libraries                 ok\n"
                                      "Checking database user is a superuser                       ok\n"
                                      "Checking for prepared transactions                          ok\n"
                                      "\n*Clusters are compatible*\n";

// The fixture of a test that is killed (for memory, by a time-out) and runs
// no TearDown: the servers it started go all the same.
class KilledClusterPair : public ClusterPair {
  public:
    // starts the old cluster's server and tells its pid
    pid_t start_old()
    {
        // gtest calls SetUp only on tests it runs itself, and this object is made by hand, so the
        // call is explicit. It comes first, as make() and start() work with the fixture's state.
        SetUp();
        make();
        start(old_data_, old_port_);
        return supervisor_of(old_data_);
    }

  private:
    // testing::Test leaves TestBody pure virtual; without this empty override the class would be
    // abstract and could not be made with new.
    void TestBody() override {}
};

TEST(KilledClusterPair, ServerEndsWithTheTest)
{
    using namespace std::chrono_literals;
    // The fixture is made with new and never deleted, so neither its destructor nor TearDown can
    // stop the server. What comes back is the server's pid, which the checks below also use as the
    // id of its process group.
    pid_t server = server_of_killed_test([] { return (new KilledClusterPair())->start_old(); });
    // The test must end here on a pid of 0 or less: kill(-server) below would signal the test's
    // own group for 0, and process 1 for -1.
    ASSERT_GT(server, 0) << "the stand-in test did not start its server";
    // The server itself gets up to 15 seconds to shut down; its group then gets 5 more, so a child
    // that lingers after its parent is reported separately.
    EXPECT_TRUE(process_ends_within(server, 15s)) << "server " << server << " outlived its test";
    EXPECT_TRUE(group_ends_within(server, 5s)) << "processes of server " << server << " outlived their test";
    // A wait of 0ms only asks whether the server is still there. If so, its whole group is killed,
    // so that a failed test leaves no server behind for later ones.
    if (!process_ends_within(server, 0ms))
        kill(-server, SIGKILL);
}

// Two runs are needed because the first may change bytes in catalog pages. After it just the sets
// of file names are compared; after the second the contents must match too.
TEST_F(ClusterPair, FreshClustersAreCompatibleAndUnchanged)
{
    make();
    // Both snapshots are taken before the first check, which starts a server on each directory.
    std::map<std::string, std::string> old_first = contents(old_data_), new_first = contents(new_data_);
    Outcome o = check();
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, compatible_output);
    expect_no_server_left();
    // The first reads of a new cluster's catalogs set hint bits in their
    // pages; no file comes or goes but the statistics file.
    auto names = [](const std::map<std::string, std::string> &files) {
        std::set<std::string> n;
        for (const auto &[name, bytes] : files)
            if (name != "global/qxstat.stat")
                n.insert(name);
        return n;
    };
    // Comparing sets finds a file that was added as well as one that was removed, and a failure
    // prints both sets.
    EXPECT_EQ(names(contents(old_data_)), names(old_first));
    EXPECT_EQ(names(contents(new_data_)), names(new_first));
    // A second run then leaves every byte as it was.
    std::map<std::string, std::string> old_before = contents(old_data_), new_before = contents(new_data_);
    o = check();
    EXPECT_EQ(o.status, 0) << o.out;
    // An empty result means no difference. The snapshots compared here date from after the first
    // run, so its hint bits do not count.
    EXPECT_EQ(changed(old_before, contents(old_data_)), "");
    EXPECT_EQ(changed(new_before, contents(new_data_)), "");
    // No dump, script, report or link: only the logs are new here.
    std::set<std::string> here;
    // This iterator does not descend, so just the entries directly in root_ are collected; the
    // data directories were compared above.
    for (const fs::directory_entry &e : fs::directory_iterator(root_))
        here.insert(e.path().filename());
    // The comparison is for equality, so a log that is absent fails the test as surely as a file
    // left over. The entries bin, new and old belong to the cluster pair, the four logs to the
    // tool.
    EXPECT_EQ(here, (std::set<std::string>{"bin", "new", "old", "qx_upgrade_internal.log", "qx_upgrade_restore.log",
                                           "qx_upgrade_server.log", "qx_upgrade_utility.log"}));
    // The listing above stops at the top level, so a file left inside the new data directory is
    // looked for by name.
    EXPECT_FALSE(fs::exists(new_data_ + "/QX_VERSION.linktest"));
    // The server of each cluster was reached over the socket in this directory only.
    std::string server_log = slurp(root_ + "/qx_upgrade_server.log");
    // Two runs with one start for each cluster give 4. The logs are appended to, so the count
    // covers both runs.
    EXPECT_EQ(count_of(server_log, "command: \"" + bin_ + "/qx_ctl\" -w -l qx_upgrade_server.log"), 4u) << server_log;
    EXPECT_NE(server_log.find("-c listen_addresses='' -c unix_socket_permissions=0700 -c "
                              "\"unix_socket_directory=" + root_ + "\""),
              std::string::npos)
        << server_log;
}

TEST_F(ClusterPair, OddDirectoryNamesReachNoShell)
{
    // The text holds a single quote, spaces and a command substitution. A shell that got it
    // unquoted, or in double quotes, would run touch and create a file named x.
    make("it's a $(touch x) ");
    Outcome o = check();
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, compatible_output);
    // The search covers the whole tree, as x would appear in the working directory of whichever
    // shell expanded the name.
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(root_))
        EXPECT_NE(e.path().filename(), "x") << e.path();
    expect_no_server_left();
}

TEST_F(ClusterPair, LocalServerAddressesAndAQuotedDatabaseName)
{
    make();
    // The pairs are a database and the SQL to run in it. Their order matters: the second connects
    // to the database that the first creates, and its name contains a quote that a connection
    // string must escape.
    sql(old_data_, {{"corvex", "CREATE DATABASE \"it's\";"}, {"it's", "CREATE TABLE t (a int);"}});
    // An empty value, localhost and a socket directory all count as local, so each run must give
    // the full compatible output. The runs share one pair of clusters and one set of logs.
    for (const std::string &env : {std::string("QXHOST="), std::string("QXHOST=localhost"), "QXHOST=" + root_}) {
        SCOPED_TRACE(env);
        Outcome o = check({env});
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(o.out, compatible_output);
    }
    Outcome o = check({"QXHOST=otherhost"});
    EXPECT_EQ(o.status, 1);
    // The exact text shows that the refusal comes straight after the heading, before the directory
    // check prints its line.
    EXPECT_EQ(o.out, "Performing Consistency Checks\n-----------------------------\n\nlibzq environment variable QXHOST "
                     "has a non-local server value: otherhost\nFailure, exiting\n");
    // Three accepted runs with two server starts each give 6. One start for otherhost would
    // already make it 7.
    EXPECT_EQ(count_of(slurp(root_ + "/qx_upgrade_server.log"), " start >> "), 6u) << "no server start for otherhost";
}

TEST_F(ClusterPair, ANewClusterWithATableOrASecondRole)
{
    make();
    // One user table in the new cluster is enough to make it count as not empty.
    sql(new_data_, {{"corvex", "CREATE TABLE t (a int);"}});
    Outcome o = check();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("\nNew cluster database \"corvex\" is not empty\nFailure, exiting\n"), std::string::npos)
        << o.out;
    expect_no_server_left();

    // The table goes before the role is added; otherwise the error about the database that is not
    // empty would be reported again and the role check would not be seen.
    sql(new_data_, {{"corvex", "DROP TABLE t; CREATE ROLE second;"}});
    o = check();
    EXPECT_EQ(o.status, 1);
    // The superuser line ends in ok before the error: the user passes as a superuser, and the run
    // fails on the extra role.
    EXPECT_NE(o.out.find("Checking database user is a superuser                       ok\n"
                         "\nOnly the install user can be defined in the new cluster.\nFailure, exiting\n"),
              std::string::npos)
        << o.out;
    // The fatal error came while the new server ran: the exit stopped it.
    expect_no_server_left();
}

TEST_F(ClusterPair, PreparedTransactionsInTheOldCluster)
{
    make();
    // The temporary stream is closed at the end of this statement, so the line is on disk before
    // sql() needs a server that can hold prepared transactions.
    std::ofstream(old_data_ + "/corvex.conf", std::ios::app) << "max_prepared_transactions = 2\n";
    // A prepared transaction belongs to no session: it outlives the connection that made it and a
    // server restart, so the tool's own server still finds it.
    sql(old_data_, {{"corvex", "CREATE TABLE t (a int); BEGIN; INSERT INTO t VALUES (1); PREPARE TRANSACTION 'p';"}});
    Outcome o = check();
    EXPECT_EQ(o.status, 1);
    // The status column stays blank where ok would stand, as the fatal message interrupts the
    // line.
    EXPECT_NE(o.out.find("Checking for prepared transactions                          \n"
                         "The old cluster contains prepared transactions\nFailure, exiting\n"),
              std::string::npos)
        << o.out;
    expect_no_server_left();
}

TEST_F(ClusterPair, RegprocColumnsInTwoDatabasesMakeOneReport)
{
    make();
    // The columns cover three situations: a reg* type in the public schema, another one in a
    // schema and database of its own, and a dropped column, which keeps its catalog row but must
    // not be reported.
    sql(old_data_, {{"corvex", "CREATE DATABASE second; CREATE TABLE r (a int, f regproc);"},
                    {"second", "CREATE SCHEMA s; CREATE TABLE s.q (g regprocedure, h int); "
                               "CREATE TABLE dropped (x regproc, y int); ALTER TABLE dropped DROP COLUMN x;"}});
    Outcome o = check();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("Checking for reg* system OID user data types                fatal\n\n"
                         "Your installation contains one of the reg* data types in user tables.\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("columns is in the file:\n    tables_using_reg.txt\n\nFailure, exiting\n"), std::string::npos)
        << o.out;
    // The whole file is compared, so the int columns and the table named dropped must be absent,
    // and both databases must share one report.
    EXPECT_EQ(slurp(root_ + "/tables_using_reg.txt"), "Database: corvex\n  public.r.f\nDatabase: second\n  s.q.g\n");
    struct stat st;
    // st has no value until stat succeeds, so a failure ends the test before the mode is read.
    ASSERT_EQ(stat((root_ + "/tables_using_reg.txt").c_str(), &st), 0);
    // The mask removes the file type bits and keeps the permissions: reading and writing for the
    // owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    expect_no_server_left();
}

TEST_F(ClusterPair, ARunningOldServer)
{
    make();
    start(old_data_, old_port_);
    // The false argument runs the tool outside check mode, where a running old server is an error
    // and not something to check live.
    Outcome o = check({}, false);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Performing Consistency Checks\n-----------------------------\n"
                     "Checking current, bin, and data directories                 ok\n"
                     "\nThere seems to be a qxmaster servicing the old cluster.\n"
                     "Please shutdown that qxmaster and try again.\nFailure, exiting\n");
    // In check mode the running server is checked as it is, and left running.
    o = check();
    EXPECT_EQ(o.status, 0) << o.out;
    // rfind with position 0 can match only at the start, so the live heading must be the very
    // first output.
    EXPECT_EQ(o.out.rfind("Performing Consistency Checks on Old Live Server\n"
                          "------------------------------------------------\n",
                          0),
              0u)
        << o.out;
    EXPECT_NE(o.out.find("*Clusters are compatible*"), std::string::npos);
    // Status 0 means a running server and 3 none: the old server, started by the test, is still
    // up, while the new one has been stopped.
    EXPECT_EQ(ctl(old_data_, {"status"}).status, 0);
    EXPECT_EQ(ctl(new_data_, {"status"}).status, 3);
    // The tool leaves a live server running, so the test that started it has to stop it.
    stop(old_data_);
}

TEST_F(ClusterPair, ANewInstallationWithoutTheSupportModule)
{
    make();
    // An installation whose library directory lacks the module: the server
    // finds its libraries and shared files relative to its own path.
    const std::string inst = root_ + "/inst";
    fs::create_directories(inst + "/bin");
    fs::create_directories(inst + "/lib/corvex");
    fs::create_directories(inst + "/share");
    // The server and qx_ctl are copied, not linked, because a link could lead their path lookup
    // back to the build's own directories, where the module is present.
    fs::copy_file(BUILD_BINDIR "/corvex", inst + "/bin/corvex");
    fs::copy_file(QX_CTL_PATH, inst + "/bin/qx_ctl");
    // Creating a link over an existing name throws, so the two programs copied above are skipped.
    for (const char *p : programs)
        if (!fs::exists(inst + "/bin/" + p))
            fs::create_symlink(std::string(BUILD_BINDIR) + "/" + p, inst + "/bin/" + p);
    write_file(inst + "/bin/qx_dumpall", "#!/bin/sh\nexit 1\n", 0755);
    // Each library is linked except the support module, so its absence is the one difference in
    // what the new server can load.
    for (const fs::directory_entry &e : fs::directory_iterator(BUILD_PKGLIBDIR))
        if (e.path().filename() != "qx_upgrade_support.so")
            fs::create_symlink(e.path(), inst + "/lib/corvex/" + e.path().filename().string());
    fs::create_symlink(BUILD_SHAREDIR, inst + "/share/corvex");
    give_away(inst);
    // The command line is spelled out because -b and -B must differ here: the old cluster keeps
    // the normal programs and the new one gets the reduced installation.
    std::vector<std::string> argv{QX_UPGRADE_PATH, "-c", "-b", bin_, "-B", inst + "/bin", "-d", old_data_, "-D",
                                  new_data_, "-p", std::to_string(old_port_), "-P", std::to_string(new_port_)};
    Outcome o = run_in(root_, argv);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("Checking for presence of required libraries                 \n"
                         "The qx_upgrade_support module must be created and installed in the new cluster.\n"
                         "Failure, exiting\n"),
              std::string::npos)
        << o.out;
    expect_no_server_left();
    fs::remove_all(inst);
}

} // namespace

namespace {

using namespace upgrade_test;

// The steps that prepare a new cluster for the old one's files, run on a
// cluster of this build through the tool's own server start and stop.
TEST_F(ClusterPair, FreezingAndFrozenTransactionHorizons)
{
    make();
    // A closed database whose name needs quoting in a literal.
    sql(new_data_, {{"corvex", "CREATE DATABASE \"it's \\closed\"; UPDATE qx_database SET datallowconn = false "
                               "WHERE datname = E'it''s \\\\closed';"}});
    const std::string root = root_, bin = bin_, data = new_data_;
    const int port = new_port_;
    Outcome o = in_child(root_, [&] {
        // No command line is parsed in this test, so the tool's global structures are filled by
        // hand with what the server start and the two steps need. They must be complete before
        // start_qxmaster.
        os_info.user_name = "corvex";
        new_cluster.bin_dir = bin;
        new_cluster.data_dir = new_cluster.config_dir = data;
        new_cluster.port = (unsigned short)port;
        new_cluster.have_socket_dir = true;
        new_cluster.socket_dir = root;
        new_cluster.server_version = 90200;
        new_cluster.control.catalog_version = 201204301;
        // This is the value to look for afterwards: 5000 must turn up as the frozen horizon of
        // each database and table queried below.
        old_cluster.control.next_xid = 5000;
        // The order matters. The server must run for both steps, and rows are frozen before the
        // counters move, because a horizon of 5000 claims that no older unfrozen transaction id is
        // left.
        start_qxmaster(&new_cluster);
        prepare_new_cluster();
        set_frozenxids();
        stop_qxmaster(false);
    });
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, "Analyzing all rows in the new cluster                       ok\n"
                     "Freezing all rows on the new cluster                        ok\n"
                     "Setting frozenxid counters in new cluster                   ok\n");
    EXPECT_NE(slurp(root_ + "/qx_upgrade_utility.log").find("/dbvacuum\" --host \"" + root_ + "\" --port "), std::string::npos);
    // The tool stopped its server inside the function above, so the test starts one of its own to
    // read the catalogs.
    start(new_data_, new_port_);
    // The two \pset lines remove headings and padding, and ORDER BY inside string_agg fixes the
    // order of the databases, so the output can be compared as plain text.
    Outcome q = qxsh(new_port_, "corvex",
                     "\\pset tuples_only on\n\\pset format unaligned\n"
                     "SELECT string_agg(datname::text || ':' || datfrozenxid::text || ':' || datallowconn::text, ' ' "
                     "ORDER BY datname) "
                     "FROM qx_database;\n"
                     "SELECT count(*) FROM qx_class WHERE relkind IN ('r', 't') AND relfrozenxid::text <> '5000';\n");
    // All four databases have the horizon 5000, and the two that refuse connections, template0 and
    // the quoted name, still refuse them. The 0 says that no ordinary or TOAST table in the corvex
    // database has another value.
    EXPECT_EQ(q.out, "corvex:5000:true it's \\closed:5000:false template0:5000:false template1:5000:true\n0\n");
    stop(new_data_);
}

} // namespace
