// qx_upgrade as a user runs it, on stand-in installations whose programs
// print fixed listings: the command line and environment, the directory and
// program checks, versions, control data, the environment's server address,
// live checks, and the log files. A run that passes every check before the
// first server start ends there, since the stand-in server takes no
// connection: that message marks "everything before was accepted".
#include "qx_upgrade/upgrade_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace upgrade_test;

// The text stops at the colon because the command that follows varies. A case can list parts of
// that command, such as "-p 65535 ", as the next expected text.
const char *const reached_server_start = "could not connect to old qxmaster started with the command:";

// One row of a table that run_cases works through. The rows are aggregates filled in member order,
// so a row may stop early: forbidden is then empty and server_started false, which suits a run
// refused before any server start.
struct Case {
    // Just the pointer is kept, so the text must outlive run_cases; string literals do.
    const char *name;
    // Changes to the stand-ins before the run (root is the scratch directory).
    std::function<std::vector<std::string>(StandIns &)> prepare;
    // Each entry is one NAME=value setting for the run.
    std::vector<std::string> env;
    std::vector<std::string> expected;  // each in the output, in this order
    std::vector<std::string> forbidden; // none in the output
    // This is checked in both directions: a start that was not expected fails the case as much as
    // one that did not happen.
    bool server_started = false;        // whether a qx_ctl start was run
};

// Makes a valid pair of clusters sharing one program directory and returns the matching arguments.
// Cases spoil one thing afterwards, so that the fault they name is the one the tool meets. Some
// call it just for the files and build their own command line.
std::vector<std::string> standard(StandIns &s, const std::vector<std::string> &more = {})
{
    s.make_bin("bin");
    s.make_data("old");
    s.make_data("new");
    // Cases overwrite values by position: 2 is the old program directory, 4 the new one, 6 the old
    // data directory and 8 the new one. Anything in more goes to the end, so these positions hold.
    std::vector<std::string> args{"-c", "-b", "bin", "-B", "bin", "-d", "old", "-D", "new"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Replaces the listing of the old cluster only. The new one keeps the good listing, so a changed
// value also makes the two sides differ.
std::vector<std::string> with_old_listing(StandIns &s, const std::string &listing)
{
    std::vector<std::string> args = standard(s);
    // This has to follow standard(), which creates the directory the file goes into.
    write_file(s.root() + "/old/listing", listing);
    return args;
}

void run_cases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandIns s;
        std::vector<std::string> args = c.prepare(s);
        Outcome o = s.run(args, c.env);
        // The search position moves past each text found, so with A and B expected, B counts only
        // after the end of A. A text that is missing leaves the position alone, and the later ones
        // are still looked for.
        size_t at = 0;
        for (const std::string &e : c.expected) {
            size_t found = o.out.find(e, at);
            EXPECT_NE(found, std::string::npos) << "missing in order: " << e << "\noutput:\n" << o.out;
            if (found != std::string::npos)
                at = found + e.size();
        }
        for (const std::string &f : c.forbidden)
            EXPECT_EQ(o.out.find(f), std::string::npos) << "unexpected: " << f << "\noutput:\n" << o.out;
        EXPECT_EQ(o.status, 1) << o.out;
        std::string calls;
        for (const fs::directory_entry &e : fs::directory_iterator(s.root()))
            calls += slurp(e.path().string() + "/calls");
        // The newline belongs to the search: start must be the last word of a recorded call, so
        // the word inside a path or an option does not count.
        EXPECT_EQ(calls.find(" start\n") != std::string::npos, c.server_started) << calls;
    }
}

TEST(QxUpgradeCommandLine, OptionsAndEnvironment)
{
    // This is shared by the rows for an unset and an empty QXBINOLD, which must give the same
    // message.
    const std::string missing_bin = "You must identify the directory where the old cluster binaries reside.\n"
                                    "Please use the -b command-line option or the QXBINOLD environment variable.\n";
    // For the port rows: 65536 is one more than 16 bits can hold, and its low 16 bits are 0, so it
    // is refused with the same message as 0. The limits 65535 and 1 are accepted, and the
    // forbidden text "port number" makes sure that neither draws a complaint.
    run_cases({
        {"no -b and no QXBINOLD",
         [](StandIns &s) {
             // Only the files are wanted here. The returned arguments include -b, the option this
             // row has to leave out.
             standard(s);
             return std::vector<std::string>{"-c", "-B", "bin", "-d", "old", "-D", "new"};
         },
         {},
         {"\n" + missing_bin, "Failure, exiting\n"}},
        {"an empty QXBINOLD counts as unset",
         [](StandIns &s) {
             standard(s);
             return std::vector<std::string>{"-c", "-B", "bin", "-d", "old", "-D", "new"};
         },
         {"QXBINOLD="},
         {missing_bin}},
        {"QXBINOLD and QXDATANEW stand in for -b and -D",
         [](StandIns &s) {
             // Both directories left off the command line exist, so the run gets as far as the
             // server start if the two variables are used.
             standard(s);
             return std::vector<std::string>{"-c", "-B", "bin", "-d", "old"};
         },
         {"QXBINOLD=bin", "QXDATANEW=new"},
         {"Checking cluster versions", reached_server_start},
         {},
         true},
        {"QXDATANEW is the new data directory",
         [](StandIns &s) {
             standard(s);
             // The last argument names the entry to leave out. The error then mentions
             // other/qx_twophase, which proves that the variable was used: the directory named new
             // is complete and would give no such error.
             s.make_data("other", "9.2", good_listing(), {"qx_twophase"});
             return std::vector<std::string>{"-c", "-b", "bin", "-B", "bin", "-d", "old"};
         },
         {"QXDATANEW=other"},
         {"check for \"other/qx_twophase\" failed: No such file or directory\n"}},
        {"-p 0", [](StandIns &s) { return standard(s, {"-p", "0"}); }, {}, {"\ninvalid old port number\nFailure, exiting\n"}},
        {"-p 65536 truncates to 0", [](StandIns &s) { return standard(s, {"-p", "65536"}); }, {},
         {"invalid old port number\n"}},
        {"-P 0", [](StandIns &s) { return standard(s, {"-P", "0"}); }, {}, {"invalid new port number\n"}},
        {"-p 65535 and -P 1 are ports", [](StandIns &s) { return standard(s, {"-p", "65535", "-P", "1"}); }, {},
         {reached_server_start, "-p 65535 "},
         {"port number"},
         true},
        {"-h as the second argument",
         [](StandIns &s) {
             standard(s);
             // After -c, -h gets the hint and status 1, not the usage text that --help prints as
             // the first argument.
             return std::vector<std::string>{"-c", "-h"};
         },
         {},
         {"\nTry \"qx_upgrade --help\" for more information.\nFailure, exiting\n"}},
        {"a trailing slash is dropped",
         [](StandIns &s) {
             standard(s);
             // The missing entry makes the tool print the path it works with, so the message shows
             // what became of the slash: broken/ turns into broken, and broken/qx_twophase is the
             // result.
             s.make_data("broken", "9.2", good_listing(), {"qx_twophase"});
             return std::vector<std::string>{"-c", "-b", "bin", "-B", "bin", "-d", "broken/", "-D", "new"};
         },
         {},
         {"check for \"broken/qx_twophase\" failed"}},
        {"of two trailing slashes one stays",
         [](StandIns &s) {
             standard(s);
             // With broken// one slash is dropped and broken/ remains. Joining the entry name with
             // another slash then gives broken//qx_twophase.
             s.make_data("broken", "9.2", good_listing(), {"qx_twophase"});
             return std::vector<std::string>{"-c", "-b", "bin", "-B", "bin", "-d", "broken//", "-D", "new"};
         },
         {},
         {"check for \"broken//qx_twophase\" failed"}},
        {"-v",
         [](StandIns &s) { return standard(s, {"-v"}); },
         {},
         {"Running in verbose mode\n", "Latest checkpoint's NextOID:          11785\n"},
         {},
         true},
    });
}

TEST(QxUpgradeCommandLine, HelpVersionAndRoot)
{
    // No programs or data directories are made, as the runs in this test end before any would be
    // needed.
    StandIns s;
    // The third argument keeps the run as root where the tests have that right. Help has to work
    // even then, so it must be handled before the root refusal tested below.
    Outcome o = s.run({"--help"}, {}, true);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("qx_upgrade upgrades a Corvex cluster to a different major version.\n\nUsage:\n", 0), 0u)
        << o.out;
    EXPECT_NE(o.out.find("  -p, --old-port=OLDPORT        old cluster port number (default 50432)\n"),
              std::string::npos);
    // The defaults in the usage text follow the environment: with QXPORTOLD=6000 the old port's
    // default reads 6000 in place of 50432.
    o = s.run({"--help"}, {"QXPORTOLD=6000", "QXUSER=alice"});
    EXPECT_NE(o.out.find("(default 6000)\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("cluster superuser (default \"alice\")\n"), std::string::npos) << o.out;
    o = s.run({"-V"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "qx_upgrade (Corvex) 9.2.0\n");
    // GTEST_SKIP returns from the test, so this stands after the checks that work for an ordinary
    // user; moved higher, it would skip them too.
    if (geteuid() != 0)
        GTEST_SKIP() << "the root refusal needs a run as root";
    o = s.run({"-c"}, {}, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\nqx_upgrade: cannot be run as root\nFailure, exiting\n");
    // With no internal log in the directory, the refusal is shown to come before that file is
    // opened.
    EXPECT_FALSE(fs::exists(s.root() + "/qx_upgrade_internal.log"));
}

TEST(QxUpgradeCommandLine, DirectoriesAndPrograms)
{
    run_cases({
        {"a data directory without qx_twophase",
         [](StandIns &s) {
             std::vector<std::string> args = standard(s);
             // The directory is whole until this entry goes, so nothing earlier can fail, and the
             // message must name the new cluster's directory.
             fs::remove(s.root() + "/new/qx_twophase");
             return args;
         },
         {},
         {"Checking current, bin, and data directories                 ",
          "\ncheck for \"new/qx_twophase\" failed: No such file or directory\n\nFailure, exiting\n"}},
        {"a data directory entry that is a file",
         [](StandIns &s) {
             std::vector<std::string> args = standard(s);
             // The directory is removed first so that a plain file can take its name. The path
             // then exists, and only a test of its type can find the fault.
             fs::remove(s.root() + "/old/qx_clog");
             write_file(s.root() + "/old/qx_clog", "");
             return args;
         },
         {},
         {"old/qx_clog is not a directory\n"}},
        {"a new installation without qx_config",
         [](StandIns &s) {
             std::vector<std::string> args = standard(s);
             // The second argument lists programs to leave out. Position 4 is the -B value, so the
             // old cluster keeps the complete set.
             s.make_bin("newbin", {"qx_config"});
             args[4] = "newbin";
             return args;
         },
         {},
         {"check for \"newbin/qx_config\" failed: No such file or directory\n"}},
        {"an old installation without qx_config, qxsh and qx_dumpall",
         [](StandIns &s) {
             std::vector<std::string> args = standard(s);
             // These three are not required of the old installation: the run must get to the
             // server start without them. The next row leaves out qx_resetxlog, which is required
             // there.
             s.make_bin("oldbin", {"qx_config", "qxsh", "qx_dumpall"});
             args[2] = "oldbin";
             return args;
         },
         {},
         {reached_server_start},
         {},
         true},
        {"an old installation without qx_resetxlog",
         [](StandIns &s) {
             std::vector<std::string> args = standard(s);
             s.make_bin("oldbin", {"qx_resetxlog"});
             args[2] = "oldbin";
             return args;
         },
         {},
         {"check for \"oldbin/qx_resetxlog\" failed: No such file or directory\n"}},
        {"a program that cannot be run",
         [](StandIns &s) {
             std::vector<std::string> args = standard(s);
             // Mode 0644 has no execute bit at all, so execution is refused even to root, who
             // would get by if any one of the three bits were set.
             chmod((s.root() + "/bin/qxsh").c_str(), 0644);
             return args;
         },
         {},
         {"check for \"bin/qxsh\" failed: cannot execute (permission denied)\n"}},
        {"a program that is a directory",
         [](StandIns &s) {
             std::vector<std::string> args = standard(s);
             // The program is removed before a directory takes its name. A directory normally has
             // execute bits, so a check of permissions alone would accept it; the file type must
             // be looked at too.
             fs::remove(s.root() + "/bin/corvex");
             fs::create_directory(s.root() + "/bin/corvex");
             return args;
         },
         {},
         {"check for \"bin/corvex\" failed: not an executable file\n"}},
        {"a configuration-only directory",
         [](StandIns &s) {
             std::vector<std::string> args = standard(s);
             fs::create_directory(s.root() + "/conf");
             write_file(s.root() + "/conf/corvex.conf", "");
             write_file(s.root() + "/conf/real_data_dir", s.root() + "/old\n");
             // Position 6 is the -d value. The server start must still say "-D conf", as the
             // configuration stays there while the data is found elsewhere.
             args[6] = "conf";
             return args;
         },
         {},
         {"Finding the real data directory for the old cluster         ok\n", "Checking cluster versions",
          reached_server_start, "-D conf "},
         {},
         true},
        {"a running server in the new cluster",
         [](StandIns &s) {
             std::vector<std::string> args = standard(s);
             // The lock file is what makes the cluster count as running; no server is started for
             // it. In the new cluster this is refused even with -c.
             write_file(s.root() + "/new/qxmaster.pid", "1\n");
             return args;
         },
         {},
         {"There seems to be a qxmaster servicing the new cluster.\nPlease shutdown that qxmaster and try again.\n"}},
        {"a running old server outside check mode",
         [](StandIns &s) {
             std::vector<std::string> args = standard(s);
             // The first argument is -c. Without it a lock file in the old cluster is an error,
             // where check mode would turn to a live check.
             args.erase(args.begin());
             write_file(s.root() + "/old/qxmaster.pid", "1\n");
             return args;
         },
         {},
         {"Performing Consistency Checks\n-----------------------------\n",
          "There seems to be a qxmaster servicing the old cluster.\nPlease shutdown that qxmaster and try again.\n"}},
    });
}

TEST(QxUpgradeCommandLine, Versions)
{
    // Returns the prepare function of a row. Data versions and the old programs' version are set
    // separately, so a row can make just one of them disagree.
    auto versions = [](const std::string &old_version, const std::string &new_version,
                       const std::string &old_bin_version = "") {
        // The capture is by copy because the returned function runs later, in run_cases, when the
        // references passed to this call are no longer valid.
        return [=](StandIns &s) {
            s.make_bin("bin");
            s.make_bin("oldbin");
            // The old programs have a directory of their own, so changing their version leaves the
            // new ones alone. Without a third argument they keep the version that make_bin gave
            // them.
            if (!old_bin_version.empty())
                write_file(s.root() + "/oldbin/version", "qx_ctl (Corvex) " + old_bin_version + "\n");
            s.make_data("old", old_version);
            s.make_data("new", new_version);
            return std::vector<std::string>{"-c", "-b", "oldbin", "-B", "bin", "-d", "old", "-D", "new"};
        };
    };
    const std::string from = "This utility can only upgrade from Corvex version 8.3 and later.\n";
    // Programs and data are compared by major version: data 9.1 with programs 9.1.0 passes, while
    // data 9.2 with programs 9.1.3 is refused. The downgrade row uses old data newer than the 9.2
    // target.
    run_cases({
        {"old 8.2", versions("8.2", "9.2"), {}, {"Checking cluster versions", "\n" + from}},
        {"old without QX_VERSION", versions("", "9.2"), {}, {from}},
        {"new 9.1", versions("9.1", "9.1"), {}, {"This utility can only upgrade to Corvex version 9.2.\n"}},
        {"downgrade", versions("9.3", "9.2"), {},
         {"This utility cannot be used to downgrade to older major Corvex versions.\n"}},
        {"old 9.2 with 9.1 programs", versions("9.2", "9.2", "9.1.3"), {},
         {"Old cluster data and binary directories are from different major versions.\n"}},
        {"a version that does not read", versions("nine", "9.2"), {}, {"could not get version from old\n"}},
        {"old 9.1 with its programs passes", versions("9.1", "9.2", "9.1.0"), {},
         {"Checking cluster versions                                   ok\n", reached_server_start},
         {},
         true},
    });
}

TEST(QxUpgradeCommandLine, ControlData)
{
    // This heading comes before the names of the missing items, which the tool prints together in
    // one list.
    const std::string missing = "Some required control information is missing;  cannot find:\n";
    run_cases({
        {"a block size with nothing after the colon",
         [](StandIns &s) { return with_old_listing(s, listing_with("Database block size:", "Database block size:")); },
         {},
         {"\n243: controldata retrieval problem\nFailure, exiting\n"}},
        {"a control version with nothing after the colon",
         [](StandIns &s) {
             // The label stays and its value goes. This is a different fault from a missing line:
             // it ends in a retrieval error at once, not in the list of missing items.
             return with_old_listing(s, listing_with("qx_control version number:", "qx_control version number:"));
         },
         {},
         {"154: qx_resetxlog problem\n"}},
        {"different block sizes",
         [](StandIns &s) {
             // The old side alone gets 16384, so the two block sizes no longer match.
             return with_old_listing(
                 s, listing_with("Database block size:", "Database block size:                  16384"));
         },
         {},
         {"old and new qx_controldata block sizes are invalid or do not match\n"}},
        {"missing items",
         [](StandIns &s) {
             // Three items are taken out in three ways: one line is dropped, a stretch in the
             // middle is cut, and the end is cut off below. All three must then be in one message.
             std::string listing = listing_with("Latest checkpoint's NextOID:", "");
             // This joins the text before the first log file lines to the text from the control
             // version on. The good listing must contain that second label: if find failed, substr
             // would throw.
             listing = listing.substr(0, listing.find("First log file segment")) +
                       listing.substr(listing.find("qx_control version"));
             size_t at = listing.find("Float8 argument passing:");
             // Everything from the float8 line to the end is cut. The forbidden texts of this row
             // make sure that items still in the listing are not reported as missing.
             return with_old_listing(s, listing.substr(0, at));
         },
         {},
         {missing + "  latest checkpoint next OID\n  first log file segment after reset\n"
                    "  float8 argument passing method\n\nCannot continue without required control information, "
                    "terminating\n"},
         {"  checkpoint next XID\n", "  block size\n"}},
        {"alignment 0 on both sides",
         [](StandIns &s) {
             std::vector<std::string> args = with_old_listing(
                 s, listing_with("Maximum data alignment:", "Maximum data alignment:               0"));
             // The new cluster gets the same altered listing, so the sides agree and the error can
             // come only from the 0 itself.
             write_file(s.root() + "/new/listing", slurp(s.root() + "/old/listing"));
             return args;
         },
         {},
         {"old and new qx_controldata alignments are invalid or do not match\n"}},
        {"different date/time storage",
         [](StandIns &s) {
             // The old side stores floating-point dates. The advice printed depends on which side
             // does so: here it is the new server that has to be rebuilt.
             return with_old_listing(
                 s, listing_with("Date/time type storage:", "Date/time type storage:               floating-point numbers"));
         },
         {},
         {"\nOld and new qx_controldata date/time storage types do not match.\n",
          "\nYou will need to rebuild the new server with configure option\n--disable-integer-datetimes or get server "
          "binaries built with those\noptions.\n"}},
        {"a 9.2 listing without the float8 line",
         [](StandIns &s) {
             // The new cluster still has the line, so this row shows that the item is required of
             // a 9.2 old cluster on its own account.
             std::vector<std::string> args = with_old_listing(s, listing_with("Float8 argument passing:", ""));
             return args;
         },
         {},
         {"float8 argument passing method"}},
    });
}

TEST(QxUpgradeCommandLine, ServerAddressInTheEnvironment)
{
    // The refused addresses are listed here; the accepted ones and the service sections are added
    // below, and the whole table is run at the end.
    std::vector<Case> cases{
        {"QXHOST of another machine",
         [](StandIns &s) { return standard(s); },
         {"QXHOST=otherhost"},
         {"\nlibzq environment variable QXHOST has a non-local server value: otherhost\nFailure, exiting\n"}},
        {"QXHOSTADDR of another machine",
         [](StandIns &s) { return standard(s); },
         {"QXHOSTADDR=10.1.2.3"},
         {"libzq environment variable QXHOSTADDR has a non-local server value: 10.1.2.3\n"}},
    };
    for (const char *accepted : {"QXHOST=/some/socket/dir", "QXHOST=localhost", "QXHOST=", "QXHOST=127.0.0.1",
                                 "QXHOSTADDR=::1"})
        cases.push_back({accepted, [](StandIns &s) { return standard(s); }, {accepted}, {reached_server_start},
                         {"non-local"}, true});
    /* A service section the connections would use names the server as well (the file is in the run's directory). */
    struct ServiceCase {
        const char *section;
        // The choice between the two kinds of row rests on this pointer: with a message the run
        // must be refused, with null it must get to the server start.
        const char *refused; /* the message, or null when the server is local */
    };
    static const ServiceCase services[] = {
        {"host=otherhost", "\nlibzq service \"svc\" has a non-local server value for host: otherhost\nFailure, exiting\n"},
        {"hostaddr=10.1.2.3", "libzq service \"svc\" has a non-local server value for hostaddr: 10.1.2.3\n"},
        {"host=/some/socket/dir\nport=5999", nullptr},
        {"host=localhost\nhostaddr=127.0.0.1", nullptr},
    };
    for (const ServiceCase &c : services) {
        // The section is copied into the function object, which is kept in the table and called
        // after this loop has ended.
        auto prepare = [section = std::string(c.section)](StandIns &s) {
            // The heading must match the QXSERVICE value set below, or the section would not be
            // found and its addresses would play no part.
            write_file(s.root() + "/services", "[svc]\n" + section + "\n");
            return standard(s);
        };
        std::vector<std::string> env{"QXSERVICEFILE=services", "QXSERVICE=svc"};
        // An accepted row also forbids "non-local" and expects a server start, so a warning that
        // does not stop the run would still fail it.
        if (c.refused != nullptr)
            cases.push_back({c.section, prepare, env, {c.refused}});
        else
            cases.push_back({c.section, prepare, env, {reached_server_start}, {"non-local"}, true});
    }
    run_cases(cases);
}

TEST(QxUpgradeCommandLine, LiveChecks)
{
    // Returns a prepare function for an old cluster that looks alive: its lock file names a port
    // and a socket directory. The options in more let a row set ports that agree or clash with
    // that file.
    auto live = [](const std::string &version, const std::string &lock_port, const std::vector<std::string> &more) {
        return [=](StandIns &s) {
            s.make_bin("oldbin");
            s.make_bin("bin");
            write_file(s.root() + "/oldbin/version", "qx_ctl (Corvex) " + version + ".0\n");
            std::string listing = good_listing();
            // qx_controldata prints no "after reset" lines.
            listing = listing.substr(listing.find("qx_control version"));
            s.make_data("old", version, listing);
            s.make_data("new");
            // The fourth line is the port and the fifth the socket directory. Nothing makes the
            // directory nosocket, so a connection there fails, and its name in the error shows
            // that the lock file was read.
            write_file(s.root() + "/old/qxmaster.pid", "1\n" + s.root() + "/old\n0\n" + lock_port + "\n" + s.root() + "/nosocket\n");
            std::vector<std::string> args{"-c", "-b", "oldbin", "-B", "bin", "-d", "old", "-D", "new"};
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
    };
    // No row expects a start, since the server that seems to run is used as it is. With 8.4 the
    // port must come from -p. With 9.1 the lock file decides: 5433 from the user becomes 5432, and
    // without -p there is no word of a correction.
    run_cases({
        {"an 8.4 live server without -p",
         live("8.4", "5432", {}),
         {},
         {"Performing Consistency Checks on Old Live Server\n------------------------------------------------\n",
          "When checking a pre-QX 9.1 live old server, you must specify the old server's port number.\n"}},
        {"an 8.4 live server with -p equal to -P",
         live("8.4", "5432", {"-p", "5433", "-P", "5433"}),
         {},
         {"When checking a live server, the old and new port numbers must be different.\n"}},
        {"a 9.1 live server whose lock file corrects the port",
         live("9.1", "5432", {"-p", "5433"}),
         {},
         {"User-supplied old port number 5433 corrected to 5432\n", "connection to database failed", "nosocket"}},
        {"a 9.1 live server and the default port",
         live("9.1", "5432", {}),
         {},
         {"connection to database failed"},
         {"corrected"}},
    });
}

TEST(QxUpgradeCommandLine, LogFilesAndStatusLines)
{
    StandIns s;
    Outcome o = s.run(standard(s));
    EXPECT_NE(o.out.find("Performing Consistency Checks\n-----------------------------\n"
                         "Checking current, bin, and data directories                 ok\n"
                         "Checking cluster versions                                   ok\n"),
              std::string::npos)
        << o.out;
    for (const char *log : {"qx_upgrade_internal.log", "qx_upgrade_server.log", "qx_upgrade_restore.log",
                            "qx_upgrade_utility.log"}) {
        SCOPED_TRACE(log);
        struct stat st;
        // lstat does not follow links, so the mode belongs to the entry itself. A missing log ends
        // the test before st is read.
        ASSERT_EQ(lstat((s.root() + "/" + log).c_str(), &st), 0);
        // Only the owner may read or write the logs; the mask leaves out the file type bits.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string text = slurp(s.root() + "/" + log);
        // Each log opens with this heading. The date after "run on" varies, so the text stops
        // before it and is matched just at the start.
        EXPECT_EQ(text.rfind("\n-----------------------------------------------------------------\n"
                             "  qx_upgrade run on ",
                             0),
                  0u)
            << text;
    }
    // The internal log has what was printed.
    EXPECT_NE(slurp(s.root() + "/qx_upgrade_internal.log").find("Checking cluster versions"), std::string::npos);
    // Each command is logged before the program's output.
    std::string server_log = slurp(s.root() + "/qx_upgrade_server.log");
    // The program's path is in quotes, while the plain name old stands without them.
    EXPECT_NE(server_log.find("command: \"bin/qx_ctl\" -w -l qx_upgrade_server.log -D old -o "), std::string::npos)
        << server_log;

    // A second run appends.
    o = s.run(standard(s));
    // One heading for each run makes 2. A log cut short when it was opened again would have 1.
    EXPECT_EQ(count_of(slurp(s.root() + "/qx_upgrade_utility.log"), "qx_upgrade run on"), 2u);
}

TEST(QxUpgradeCommandLine, ALogFileNameThatIsALinkIsRefused)
{
    StandIns s;
    std::vector<std::string> args = standard(s);
    give_away(s.root());
    // The target does not exist, so the link dangles. Opening it for writing in the ordinary way
    // would follow the link and create the file.
    const std::string target = s.root() + "/elsewhere";
    fs::create_symlink(target, s.root() + "/qx_upgrade_utility.log");
    Outcome o = s.run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("\ncannot write to log file qx_upgrade_utility.log\nFailure, exiting\n"), std::string::npos)
        << o.out;
    // The message alone is not enough: the target must also not have been created before the run
    // gave up.
    EXPECT_FALSE(fs::exists(target));
}

TEST(QxUpgradeCommandLine, DirectoryNamesReachNoShell)
{
    StandIns s;
    const std::string odd = "it's a $(touch x) dir";
    // The one name serves for the program directory and both data directories, so each path the
    // tool puts into a command carries the quote, the spaces and the substitution.
    s.make_bin(odd + " bin");
    s.make_data(odd + " old");
    s.make_data(odd + " new");
    // The server options given with -o hold a substitution as well. They go to the server through
    // qx_ctl, so they too must pass as plain text.
    Outcome o = s.run({"-c", "-b", odd + " bin", "-B", odd + " bin", "-d", odd + " old", "-D", odd + " new", "-o",
                       "-c work_mem=$(touch x)"});
    EXPECT_NE(o.out.find("Checking cluster versions                                   ok\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find(reached_server_start), std::string::npos) << o.out;
    // The stand-in qx_ctl got the directory as one argument, untouched.
    std::string calls = slurp(s.root() + "/" + odd + " bin/calls");
    // The directory is followed directly by -o, so it arrived whole, with its quote and spaces,
    // and $(touch x) was not expanded.
    EXPECT_NE(calls.find("-D " + odd + " old -o"), std::string::npos) << calls;
    // The run's own directory is the likeliest place for x; the loop below looks through the
    // directories beneath it as well.
    EXPECT_FALSE(fs::exists(s.root() + "/x"));
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(s.root()))
        EXPECT_NE(e.path().filename(), "x") << e.path();
}

} // namespace
