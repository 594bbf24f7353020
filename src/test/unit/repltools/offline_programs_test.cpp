// The programs that need no server: qx_standby and qx_archivecleanup on
// scratch archives, qx_test_fsync and qx_test_timing on a scratch file
// system; and qx_standby as the restore command of a warm standby.
#include "hotstandby/standby_pair.h"
#include "repltools/tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

using repltools::Background;
using repltools::err_matches;
using repltools::exists;
using repltools::file_size;
using repltools::Outcome;
using repltools::OwnedScratch;
using repltools::put_file;
using repltools::run;
using repltools::SegSize;
using repltools::slurp;

// An archive directory the server account owns, with files of the given sizes.
std::string make_archive(const OwnedScratch &s, const std::vector<std::pair<std::string, off_t>> &files,
                         bool owned = true)
{
    // The files are made empty and then stretched with truncate, so even a full segment costs no
    // writing and reads as zero bytes. With owned set to false, directory and files stay with the
    // account running the tests, which the server account can then read but not change.
    std::string dir = s.path() + "/archive";
    mkdir(dir.c_str(), 0755);
    if (owned)
        OwnedScratch::give(dir);
    for (auto &[name, size] : files) {
        std::string p = dir + "/" + name;
        std::ofstream(p) << "";
        EXPECT_EQ(truncate(p.c_str(), size), 0);
        if (owned)
            OwnedScratch::give(p);
    }
    return dir;
}

std::vector<std::string> listing(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The directory iterator gives no fixed order, so the names are sorted. Expected lists must be
    // in byte order too, where '.' comes before the digits: "F0.00000020.backup" stands before
    // "F8".
    std::sort(names.begin(), names.end());
    return names;
}

const char *const StandbyTry = "Try \"qx_standby --help\" for more information.\n";

TEST(StandbyTest, CommandLineRefusals)
{
    OwnedScratch s;
    std::string archive = make_archive(s, {});
    std::string seg = "000000010000000000000001";
    // The arguments after the options are the archive, the wanted file, its destination and,
    // optionally, the restart file. Each bad command line ends with status 2, apart from the
    // statuses 1 and 3 that a restore can end with. Sleep times 0 and 61 lie just outside the
    // accepted range.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, "qx_standby: not enough command-line arguments\n"},
        {{"-s", "0", archive, seg, "p"}, 2, "qx_standby: -s sleeptime incorrectly set\n"},
        {{"-s", "61", archive, seg, "p"}, 2, "qx_standby: -s sleeptime incorrectly set\n"},
        {{"-k", "-1", archive, seg, "p"}, 2, "qx_standby: -k keepfiles must be >= 0\n"},
        {{"-r", "-1", archive, seg, "p"}, 2, "qx_standby: -r maxretries must be >= 0\n"},
        {{"-w", "-1", archive, seg, "p"}, 2, "qx_standby: -w maxwaittime incorrectly set\n"},
        {{"-d"}, 2, std::string("qx_standby: must specify archive location\n") + StandbyTry},
        {{archive}, 2,
         std::string("qx_standby: must specify WAL file name as second non-option argument (use \"%f\")\n") +
             StandbyTry},
        {{archive, seg}, 2,
         std::string("qx_standby: must specify xlog destination as third non-option argument (use \"%p\")\n") +
             StandbyTry},
        {{"-q", archive, seg, "p"}, 2, std::string("illegal option -- q\n") + StandbyTry},
        {{s.path() + "/none", seg, "p"}, 2, "qx_standby: archive location \"" + s.path() + "/none\" does not exist\n"},
        // Names reach file paths: only the names a server asks for are taken.
        {{archive, "000000010000000000000001;touch " + s.path() + "/pwned", "p"}, 2,
         "qx_standby: invalid WAL file name \"000000010000000000000001;touch " + s.path() + "/pwned\"\n" +
             StandbyTry},
        {{archive, "../../etc/passwd", "p"}, 2,
         std::string("qx_standby: invalid WAL file name \"../../etc/passwd\"\n") + StandbyTry},
        {{archive, seg, "p", "0000000100000000000000$(x)"}, 2,
         std::string("qx_standby: invalid WAL file name \"0000000100000000000000$(x)\"\n") + StandbyTry},
    };
    for (const Case &k : cases) {
        Outcome o = run("qx_standby", k.args, s.path());
        EXPECT_EQ(o.status, k.status) << k.err;
        EXPECT_TRUE(err_matches(o.err, k.err)) << o.err;
    }
    // One of the refused names contains a touch command. The file it would make must be absent,
    // which shows that the refusal came before the name was used in a command.
    EXPECT_FALSE(exists(s.path() + "/pwned"));
    Outcome v = run("qx_standby", {"-V"}, s.path());
    EXPECT_EQ(v.out, "qx_standby (Corvex) 9.2.0\n");
    Outcome h = run("qx_standby", {"--help"}, s.path());
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("restore_command = 'qx_standby [OPTION]... ARCHIVELOCATION %f %p %r'"), std::string::npos);
}

TEST(StandbyTest, ACompleteSegmentIsCopiedAndAShortOneWaitedFor)
{
    OwnedScratch s;
    // 640/1024 of a segment, that is 10 MB of 16 MB.
    std::string archive = make_archive(s, {{"000000010000000000000002", SegSize / 1024 * 640}});
    std::string data(SegSize, '\0');
    // Marks the first byte of each 4096-byte page with a letter from a to z, starting over after
    // 26 pages. Neighbouring pages differ, so a copy with a page lost or moved by one is noticed,
    // which zeros alone would not show.
    for (size_t i = 0; i < data.size(); i += 4096)
        data[i] = char('a' + i / 4096 % 26);
    put_file(archive + "/000000010000000000000001", data);

    // Sleep times 1 and 60 are the limits that are taken.
    for (const char *sleep : {"1", "60"}) {
        // Each round has its own destination, so the second cannot pass by finding the copy made
        // by the first.
        std::string dest = s.path() + "/RECOVERYXLOG" + sleep;
        Outcome o = run("qx_standby", {"-s", sleep, archive, "000000010000000000000001", dest}, s.path());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(slurp(dest) == data);
    }

    // 10 MB: still being copied into the archive; the wait ends after -w.
    auto start = std::chrono::steady_clock::now();
    Outcome o = run("qx_standby", {"-d", "-s", "1", "-w", "2", archive, "000000010000000000000002", s.path() + "/x"},
                    s.path());
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_NE(o.err.find("Timed out after 2 seconds: fast failover\n"), std::string::npos) << o.err;
    // A segment that never became complete must leave nothing at the destination, not even the
    // part that was there.
    EXPECT_FALSE(exists(s.path() + "/x"));

    // Larger than a segment: status 3.
    std::string big = archive + "/000000010000000000000003";
    put_file(big, "");
    // One byte more than a segment is enough. Such a file cannot become right by waiting, so the
    // run has to end without -w.
    ASSERT_EQ(truncate(big.c_str(), SegSize + 1), 0);
    o = run("qx_standby", {archive, "000000010000000000000003", s.path() + "/y"}, s.path());
    EXPECT_EQ(o.status, 3) << o.err;

    // A missing history file: no wait.
    o = run("qx_standby", {"-d", archive, "00000002.history", s.path() + "/z"}, s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("history file not found\n"), std::string::npos) << o.err;
    put_file(archive + "/00000002.history", "1\t0/1000000\tbefore 2\n");
    // The same request succeeds once the file exists. It is far smaller than a segment, so the
    // size check made for segments must not be applied to history files.
    o = run("qx_standby", {archive, "00000002.history", s.path() + "/z"}, s.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(s.path() + "/z"), "1\t0/1000000\tbefore 2\n");
}

// The runs build on each other through the one trigger file: each finds it as the run before left
// it, or as put_file has just rewritten it. Segment 1 is in the archive and segment 2 is not,
// which is what separates fast from smart.
TEST(StandbyTest, TriggerFiles)
{
    OwnedScratch s;
    std::string archive = make_archive(s, {{"000000010000000000000001", SegSize}});
    std::string trigger = s.path() + "/trigger";
    // Every run is bounded (-w): one that misses its trigger fails instead of waiting forever.

    // fast: ends at once, even when the file is there, and is consumed.
    put_file(trigger, "fast\n");
    Outcome o = run("qx_standby", {"-s", "1", "-w", "5", "-t", trigger, archive, "000000010000000000000001", s.path() + "/p"}, s.path());
    EXPECT_EQ(o.status, 1);
    // The whole error text is compared, so without -d the trigger message must be the only thing
    // printed.
    EXPECT_EQ(o.err, "trigger file found: fast failover\n");
    EXPECT_FALSE(exists(s.path() + "/p"));
    // Consumed means cut to length 0, not removed: file_size still finds the file. The next run
    // depends on this.
    EXPECT_EQ(file_size(trigger), 0);

    // Now empty, a smart trigger: the file there is still restored, a missing one ends the recovery.
    o = run("qx_standby", {"-s", "1", "-w", "5", "-t", trigger, archive, "000000010000000000000001", s.path() + "/p"}, s.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(file_size(s.path() + "/p"), SegSize);
    // Same trigger, but segment 2 is missing, so the smart trigger now takes effect and no wait up
    // to the limit of -w is needed.
    o = run("qx_standby", {"-s", "1", "-w", "5", "-t", trigger, archive, "000000010000000000000002", s.path() + "/q"}, s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "trigger file found: smart failover\n");

    // Written without a newline, unlike "fast" above, so both forms of the content are covered.
    put_file(trigger, "smart");
    o = run("qx_standby", {"-s", "1", "-w", "5", "-t", trigger, archive, "000000010000000000000002", s.path() + "/q"}, s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "trigger file found: smart failover\n");
    EXPECT_EQ(slurp(trigger), "smart") << "a smart trigger stays";

    // A word that is neither fast nor smart brings a warning and does not count as a trigger. What
    // ends this run is the limit of one second, so status 1 here comes from the timeout.
    put_file(trigger, "other");
    o = run("qx_standby", {"-s", "1", "-w", "1", "-t", trigger, archive, "000000010000000000000002", s.path() + "/q"},
            s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("WARNING: invalid content in \"" + trigger + "\"\n"), std::string::npos) << o.err;
}

TEST(StandbyTest, CleanUpAfterARestore)
{
    // Clean-up goes by name, so one byte is enough for most files. The segment to be restored
    // needs its full size, or the program would wait for it. The history and backup files are
    // there to show that they survive under any limit.
    const std::vector<std::pair<std::string, off_t>> files = {
        {"0000000100000000000000F7", 1}, {"0000000100000000000000F8", 1}, {"000000020000000000000010", 1},
        {"000000010000000100000002", 1}, {"000000010000000100000003", SegSize}, {"00000002.history", 1},
        {"0000000100000000000000F0.00000020.backup", 1}};
    {
        // Keep 10: the limit is log 0 segment F8; older segments of every timeline go.
        OwnedScratch s;
        std::string archive = make_archive(s, files);
        // Counting back 10 from log 1 segment 3: three steps reach segment 0 of log 1, the next
        // goes to FE, since a log has no segment FF, and six more reach F8. The timeline is left
        // out of the comparison, so 000000020000000000000010 counts as log 0 segment 10 and is
        // removed.
        Outcome o = run("qx_standby", {"-d", "-k", "10", archive, "000000010000000100000003", s.path() + "/p"},
                        s.path());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("Keep archive history: 0000000100000000000000F8 and later\n"), std::string::npos) << o.err;
        EXPECT_EQ(listing(archive),
                  (std::vector<std::string>{"0000000100000000000000F0.00000020.backup", "0000000100000000000000F8", "000000010000000100000002",
                                            "000000010000000100000003", "00000002.history"}));
    }
    {
        // A restart name later than the wanted one removes nothing.
        OwnedScratch s;
        std::string archive = make_archive(s, files);
        // The fourth argument is the restart file. Here it is segment 4 while segment 3 is being
        // restored; taken as the limit it would remove the very file that was asked for.
        Outcome o = run("qx_standby",
                        {"-d", archive, "000000010000000100000003", s.path() + "/p", "000000010000000100000004"},
                        s.path());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("Keep archive history: no cleanup required\n"), std::string::npos) << o.err;
        // The restored copy is written outside the archive, so an unchanged count means that
        // nothing was removed.
        EXPECT_EQ(listing(archive).size(), files.size());
    }
    {
        // A restart name is the limit itself.
        OwnedScratch s;
        std::string archive = make_archive(s, files);
        // With segment 2 of log 1 as the limit, F7, F8 and the segment of timeline 2 in log 0 are
        // removed. The limit itself stays.
        Outcome o = run("qx_standby", {archive, "000000010000000100000003", s.path() + "/p", "000000010000000100000002"},
                        s.path());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(listing(archive), (std::vector<std::string>{"0000000100000000000000F0.00000020.backup",
                                                              "000000010000000100000002", "000000010000000100000003",
                                                              "00000002.history"}));
    }
}

TEST(StandbyTest, RestoresForAWarmStandbyUntilASmartTrigger)
{
    hotstandby::StandbyPair pair;
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    endtoend::Cluster &standby = pair.make_restored();
    pair.copy_backup_into(standby);
    // The backup can be recovered only with the WAL written while it was taken. Switching the
    // segment out to the archive makes it available before the standby starts.
    pair.archive_current_segment();
    std::string trigger = standby.root() + "/trigger";
    // The quoted 'EOF' keeps the shell from expanding anything in the text. The server later
    // replaces %f, %p and %r with the wanted file, its destination and the restart file. No -w is
    // given, because the standby has to go on waiting until the trigger appears.
    std::string cmd = "cat > '" + hotstandby::StandbyPair::data_dir(standby) + "/recovery.conf' <<'EOF'\n" +
                      "restore_command = '" + repltools::program("qx_standby") + " -s 1 -t " + trigger + " " +
                      pair.archive() + " %f %p %r'\nEOF\n";
    ASSERT_EQ(hotstandby::shell(cmd, standby.root()).status, 0);
    // Without hot_standby the server refuses connections during recovery, and neither the log line
    // awaited below nor the count query could succeed.
    hotstandby::StandbyPair::append_conf(standby, "hot_standby = on\n");
    Outcome o = standby.start();
    ASSERT_EQ(o.status, 0) << o.err << standby.log();
    ASSERT_TRUE(hotstandby::eventually([&] {
        return standby.log().find("database system is ready to accept read only connections") != std::string::npos;
    })) << standby.log();

    // Rows committed on the primary arrive once their segment is archived.
    ASSERT_EQ(pair.on_primary("INSERT INTO t SELECT generate_series(1, 100)"), "INSERT 0 100");
    // The standby gets WAL from the archive alone. Without this switch the rows would stay in an
    // unfinished segment of the primary, and the wait below would run out.
    pair.archive_current_segment();
    std::string last;
    // Each try opens a new connection, as an earlier one may have been refused. The last answer or
    // connection error is kept, so a failure shows what the standby said in the end.
    EXPECT_TRUE(hotstandby::eventually([&] {
        hotstandby::Client c(standby.conninfo());
        last = c.ok() ? c.run("SELECT count(*) FROM t") : c.connect_error();
        return last == "100";
    })) << last << "\n" << hotstandby::StandbyPair::log_tail(standby);

    // A smart trigger: recovery ends once the next file is missing; the server then takes writes.
    put_file(trigger, "smart");
    EXPECT_TRUE(hotstandby::eventually([&] {
        hotstandby::Client c(standby.conninfo());
        // During recovery the server rejects an INSERT, so the try that succeeds proves that
        // recovery has ended. Failed tries leave no row behind and can be repeated.
        last = c.ok() ? c.run("INSERT INTO t VALUES (101)") : c.connect_error();
        return last == "INSERT 0 1";
    })) << last << "\n" << hotstandby::StandbyPair::log_tail(standby);
    EXPECT_NE(standby.log().find("trigger file found: smart failover"), std::string::npos);
}

const char *const CleanupTry = "Try \"qx_archivecleanup --help\" for more information.\n";

TEST(ArchiveCleanupTest, CommandLineRefusals)
{
    OwnedScratch s;
    std::string archive = make_archive(s, {});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, std::string("qx_archivecleanup: must specify archive location\n") + CleanupTry},
        {{archive}, 2, std::string("qx_archivecleanup: must specify restartfilename\n") + CleanupTry},
        {{archive, "000000010000000000000010", "x"}, 2,
         std::string("qx_archivecleanup: too many parameters\n") + CleanupTry},
        {{"-q", archive, "000000010000000000000010"}, 2,
         std::string("illegal option -- q\n") + CleanupTry},
        {{s.path() + "/none", "000000010000000000000010"}, 2,
         "qx_archivecleanup: archive location \"" + s.path() + "/none\" does not exist\n"},
        {{archive, "00000001000000000000001a"}, 2, std::string("qx_archivecleanup: invalid filename input\n") + CleanupTry},
        {{archive, "00000001000000000000001"}, 2, std::string("qx_archivecleanup: invalid filename input\n") + CleanupTry},
        {{archive, "000000010000000000000010.00000020.backuq"}, 2,
         std::string("qx_archivecleanup: invalid filename input\n") + CleanupTry},
    };
    // The last three names differ from a valid one in a single point each: a lower-case hex digit,
    // 23 characters where 24 are needed, and a backup suffix with a wrong last letter.
    for (const Case &k : cases) {
        Outcome o = run("qx_archivecleanup", k.args, s.path());
        EXPECT_EQ(o.status, k.status) << k.err;
        EXPECT_TRUE(err_matches(o.err, k.err)) << o.err;
    }
    EXPECT_EQ(run("qx_archivecleanup", {"-V"}, s.path()).out, "qx_archivecleanup (Corvex) 9.2.0\n");
    Outcome h = run("qx_archivecleanup", {"--help"}, s.path());
    EXPECT_EQ(h.out.rfind("qx_archivecleanup removes older WAL files from Corvex archives.\n\n", 0), 0u);
}

TEST(ArchiveCleanupTest, RemovesOlderSegmentsOfEveryTimeline)
{
    // Two timelines, a backup file, a history file and a name of the right length with letters
    // that are not hex digits. Names that are not plain segment names must be left alone, even
    // where they would sort before the limit.
    const std::vector<std::pair<std::string, off_t>> files = {
        {"00000001000000000000000E", 1}, {"00000001000000000000000F", 1}, {"00000002000000000000000F", 1},
        {"000000010000000000000010", 1}, {"000000010000000000000011", 1}, {"000000010000000000000010.00000020.backup", 1},
        {"00000002.history", 1}, {"0000000100000000000000XY", 1}};
    const std::vector<std::string> kept = {"000000010000000000000010", "000000010000000000000010.00000020.backup",
                                           "000000010000000000000011", "0000000100000000000000XY",
                                           "00000002.history"};
    {
        OwnedScratch s;
        std::string archive = make_archive(s, files);
        // The limit is given as the name of a backup file and is shortened to its first 24
        // characters. The message checked below names that segment, so the segment holding the
        // start of the backup is itself kept.
        Outcome o = run("qx_archivecleanup", {"-d", archive, "000000010000000000000010.00000020.backup"}, s.path());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(listing(archive), kept);
        EXPECT_NE(o.err.find("qx_archivecleanup: keep WAL file \"" + archive + "/000000010000000000000010\" and later\n"),
                  std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("qx_archivecleanup: removing file \"" + archive + "/00000002000000000000000F\"\n"),
                  std::string::npos);
    }
    {
        // Dry run: full paths on standard output, nothing removed.
        OwnedScratch s;
        std::string archive = make_archive(s, files);
        // The limit is a plain segment name this time and selects the same three files as the
        // backup name did.
        Outcome o = run("qx_archivecleanup", {"-n", archive, "000000010000000000000010"}, s.path());
        EXPECT_EQ(o.status, 0) << o.err;
        std::vector<std::string> lines;
        std::istringstream in(o.out);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        // The program prints the files in the order the directory gives them, which is not fixed.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<std::string>{archive + "/00000001000000000000000E",
                                                   archive + "/00000001000000000000000F",
                                                   archive + "/00000002000000000000000F"}));
        EXPECT_EQ(listing(archive).size(), files.size());
    }
    {
        // -x .gz: "X.gz" is judged as X and removed by its full name; the limit may carry it too.
        OwnedScratch s;
        std::string archive = make_archive(
            s, {{"00000001000000000000000F.gz", 1}, {"000000010000000000000010.gz", 1}, {"00000001000000000000000E", 1}});
        Outcome o = run("qx_archivecleanup", {"-x", ".gz", archive, "000000010000000000000010.gz"}, s.path());
        EXPECT_EQ(o.status, 0) << o.err;
        // Segment E has no suffix and is removed all the same: -x strips the ending where it is
        // present and does not demand it.
        EXPECT_EQ(listing(archive), (std::vector<std::string>{"000000010000000000000010.gz"}));
    }
}

TEST(ArchiveCleanupTest, AFailedCleanUpIsNotReportedAsSuccess)
{
    // An archive the server account may read but not change.
    OwnedScratch s;
    // Passing false leaves the directory with the account running the tests, at mode 0755.
    // Removing a file needs write permission on its directory, so the program can list the archive
    // but fails at the removal.
    std::string archive = make_archive(s, {{"00000001000000000000000E", 1}}, false);
    Outcome o = run("qx_archivecleanup", {archive, "000000010000000000000010"}, s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qx_archivecleanup: ERROR: could not remove file \"" + archive +
                         "/00000001000000000000000E\": Permission denied\n");
    // One it cannot read at all.
    ASSERT_EQ(chmod(archive.c_str(), 0311), 0);
    o = run("qx_archivecleanup", {archive, "000000010000000000000010"}, s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qx_archivecleanup: could not open archive location \"" + archive + "\": Permission denied\n");
}

TEST(TestFsyncTest, OneSecondPerTestReportsEveryMethod)
{
    OwnedScratch s;
    std::string f = s.path() + "/fsync.out";
    Outcome o = run("qx_test_fsync", {"-s", "1", "-f", f}, s.path());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(exists(f)) << "the test file is removed at the end";
    EXPECT_EQ(o.out.rfind("1 seconds per test\nDirect I/O is not supported on this platform.\n", 0), 0u) << o.out;
    const char *headings[] = {"\nCompare file sync methods using one 8kB write:\n",
                              "\nCompare file sync methods using two 8kB writes:\n",
                              "\nCompare open_sync with different write sizes:\n",
                              "\nTest if fsync on non-write file descriptor is honored:\n",
                              "\nNon-Sync'ed 8kB writes:\n"};
    // Each search starts where the previous heading was found, so the headings must appear in this
    // order and not just somewhere in the output.
    size_t at = 0;
    for (const char *h : headings) {
        size_t found = o.out.find(h, at);
        ASSERT_NE(found, std::string::npos) << h << o.out;
        at = found;
    }
    int tests = 0;
    std::istringstream in(o.out);
    for (std::string line; std::getline(in, line);) {
        // Results are indented by eight blanks. Headings and remarks are not, and are skipped.
        if (line.rfind("        ", 0) != 0)
            continue;
        tests++;
        // This method is expected to be unavailable, so the line must say n/a without a star. The
        // other lines have a label of 32 characters after the indent, then a rate with three
        // decimals or "n/a*".
        if (line.find("fsync_writethrough") != std::string::npos)
            EXPECT_TRUE(std::regex_match(line, std::regex(" +fsync_writethrough +n/a"))) << line;
        else
            EXPECT_TRUE(std::regex_match(line, std::regex(" {8}.{32} *([0-9]+\\.[0-9]{3} ops/sec|n/a\\*)"))) << line;
    }
    // Counts the result lines over all sections, so a method that silently drops out fails here
    // although each remaining line is well formed.
    EXPECT_EQ(tests, 18);
}

TEST(TestFsyncTest, InterruptsAndUnwritableDirectories)
{
    OwnedScratch s;
    std::string f = s.path() + "/fsync.out";
    Background bg("qx_test_fsync", {"-s", "1", "-f", f}, s.path());
    // Waits for the first heading before sending the signal. Interrupting earlier could end the
    // process before its test file exists, and the check that the file is removed would then prove
    // nothing.
    ASSERT_TRUE(hotstandby::eventually([&] { return bg.out().find("Compare file sync methods") != std::string::npos; }))
        << bg.out() << bg.err();
    ASSERT_TRUE(exists(f));
    kill(bg.pid(), SIGINT);
    // An interrupted run has to end by itself with status 2 after removing its file; a process
    // simply killed by the signal would leave the file behind.
    EXPECT_EQ(bg.wait(), 2);
    EXPECT_FALSE(exists(f));

    // A directory the server account may not write into.
    ScratchDir root_only;
    // The directory belongs to the account running the tests. Mode 0755 lets the server account
    // reach it but not create a file in it, so opening the output file is what fails.
    chmod(root_only.path().c_str(), 0755);
    Outcome o = run("qx_test_fsync", {"-s", "1", "-f", root_only.path() + "/f"}, s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "could not open output file: Permission denied\n");

    // The timed loops end only by the alarm: at least a second per test.
    o = run("qx_test_fsync", {"-s", "0", "-f", f}, s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qx_test_fsync: seconds per test must be at least 1\n"
                     "Try \"qx_test_fsync --help\" for more information.\n");
    // The interval is refused before the test file is made.
    EXPECT_FALSE(exists(f));

    o = run("qx_test_fsync", {"-f", f, "extra"}, s.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qx_test_fsync: too many command-line arguments (first is \"extra\")\n"
                     "Try \"qx_test_fsync --help\" for more information.\n");
    EXPECT_EQ(run("qx_test_fsync", {"-V"}, s.path()).out, "qx_test_fsync (Corvex) 9.2.0\n");
    EXPECT_EQ(run("qx_test_fsync", {"-h"}, s.path()).out, "Usage: qx_test_fsync [-f FILENAME] [-s SECS-PER-TEST]\n");
}

TEST(TestTimingTest, HistogramFromTheHighestBucketInUse)
{
    OwnedScratch s;
    Outcome o = run("qx_test_timing", {"-d", "1"}, s.path());
    ASSERT_EQ(o.status, 0) << o.err;
    std::istringstream in(o.out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // Four heading lines and at least one bucket. This has to be an ASSERT, because the fixed
    // indexes below would otherwise read past the end.
    ASSERT_GE(lines.size(), 5u) << o.out;
    EXPECT_EQ(lines[0], "Testing timing overhead for 1 seconds.");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Per loop time including overhead: [0-9]+\\.[0-9]{2} nsec")))
        << lines[1];
    EXPECT_EQ(lines[2], "Histogram of timing durations:");
    EXPECT_EQ(lines[3], "   < usec:      count   percent");
    // Buckets from the highest in use down to 1, every one printed, the first not empty.
    long expect = -1;
    long long total = 0;
    for (size_t i = 4; i < lines.size(); i++) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, std::regex(" *([0-9]+): +([0-9]+) +[0-9]+\\.[0-9]{5}%"))) << lines[i];
        long label = std::stol(m[1]);
        if (expect == -1)
            EXPECT_NE(std::stoll(m[2]), 0) << "the first line is the highest bucket in use";
        else
            EXPECT_EQ(label, expect);
        // Labels are powers of two and fall by half: after 8 come 4, 2 and 1. Halving 1 gives 0 in
        // whole numbers, so a final value of 0 proves that the list went down to 1 without a gap.
        expect = label / 2;
        total += std::stoll(m[2]);
    }
    EXPECT_EQ(expect, 0) << "the last bucket is 1";
    EXPECT_GT(total, 0);

    // The message shows the number that was read and not the text that was typed, which is why
    // "abc" is reported as "0".
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-d", "0"}, "qx_test_timing: duration must be a positive integer (duration is \"0\")\n"},
        {{"-d", "-5"}, "qx_test_timing: duration must be a positive integer (duration is \"-5\")\n"},
        {{"-d", "abc"}, "qx_test_timing: duration must be a positive integer (duration is \"0\")\n"},
        {{"-d", "1", "x"}, "qx_test_timing: too many command-line arguments (first is \"x\")\n"},
    };
    for (const Case &k : cases) {
        Outcome r = run("qx_test_timing", k.args, s.path());
        EXPECT_EQ(r.status, 1);
        // The hint line follows each of these errors, so it is added here and the cases hold just
        // the part that differs.
        EXPECT_EQ(r.err, k.err + "Try \"qx_test_timing --help\" for more information.\n");
    }
    EXPECT_EQ(run("qx_test_timing", {"--version"}, s.path()).out, "qx_test_timing (Corvex) 9.2.0\n");
    EXPECT_EQ(run("qx_test_timing", {"-?"}, s.path()).out, "Usage: qx_test_timing [-d DURATION]\n");
}

} // namespace
