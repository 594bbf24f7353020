// qx_resetxlog as a user runs it: the option table, the values it would
// write (-n), where the new log starts, guessed and unclean control files, a
// reset of a real cluster that then starts with its rows, and a run failed
// at each step of the rewrite leaving either the old state or the new one.
#include "access/xlog_internal.h"
#include "catalog/qx_control.h"
#include "endtoend/cluster_programs.h"
#include "utils/qx_crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using endtoend::Outcome;
using endtoend::run_program;
namespace fs = std::filesystem;

const std::string try_line = "Try \"qx_resetxlog --help\" for more information.\n";

// A value starts 38 characters after the start of its label: "First log file ID after reset:" has
// 30, so 8 spaces follow. Pass the label with its colon, which keeps "oldestXID:" apart from
// "oldestXID's DB:". A label that is not there gives a marker text that fails the comparison and
// names the label. Output of qx_controldata is read with the same column.
std::string value_of(const std::string &out, const std::string &label)
{
    size_t at = out.find(label);
    if (at == std::string::npos)
        return "<missing " + label + ">";
    size_t start = at + 38, end = out.find('\n', at);
    return out.substr(start, end - start);
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// need the difference check the size or the existence.
std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces any earlier content. The file is created if needed but its directory is not.
void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Owned by the server account when we are root, as a data directory is.
void give_to_server_account(const std::string &path)
{
    // Without root there is no ownership to give away and the files stay with the user who runs
    // the tests.
    if (geteuid() != 0)
        return;
    const passwd *pw = getpwnam("corvex");
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_NE(pw, nullptr);
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(path))
        ASSERT_EQ(chown(e.path().c_str(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
}

// A control file of a cleanly stopped server whose last checkpoint lies at the given log file ID
// and offset. Tests change single fields from here and must compute the checksum again afterwards,
// or the file counts as broken.
ControlFileData clean_control(uint32 redo_log, uint32 redo_off)
{
    ControlFileData c;
    // The checksum runs over raw bytes, padding included, so the whole struct has to start from
    // zero.
    memset(&c, 0, sizeof(c));
    c.system_identifier = 4242424242ULL;
    c.qx_control_version = QX_CONTROL_VERSION;
    c.catalog_version_no = CATALOG_VERSION_NO;
    c.state = STATE_SHUT_DOWN;
    // The checkpoint record and its redo point are the same place, as after a shutdown. An offset
    // of 0x20 is the first record behind the 32-byte header of a segment's first page.
    c.checkPoint = c.checkPointCopy.redo = {redo_log, redo_off};
    c.checkPointCopy.ThisTimeLineID = 1;
    c.checkPointCopy.nextXid = 1000;
    c.checkPointCopy.nextOid = 20000;
    c.checkPointCopy.nextMulti = 1;
    // Shown unchanged when no -x is given; a new -x replaces both this and the database below.
    c.checkPointCopy.oldestXid = 900;
    c.checkPointCopy.oldestXidDB = 1;
    c.maxAlign = 8;
    c.floatFormat = FLOATFORMAT_VALUE;
    c.blcksz = 8192;
    c.relseg_size = 131072;
    c.xlog_blcksz = 8192;
    c.xlog_seg_size = XLOG_SEG_SIZE;
    c.nameDataLen = 64;
    c.indexMaxKeys = 32;
    c.toast_max_chunk_size = 1996;
    c.enableIntTimes = true;
    c.float4ByVal = c.float8ByVal = true;
    // Last, since it covers the fields set above.
    c.crc = qx_crc32(&c, ControlFileCrcLength);
    return c;
}

class ResetXlog : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Under root the data belongs to the server account, which must be able to pass through
        // the scratch directory.
        chmod(scratch_.path().c_str(), 0777);
        data_ = scratch_ / "data";
        // The directories the program works in; no control file yet, so that a test can also start
        // without one.
        fs::create_directories(data_ + "/global");
        fs::create_directories(data_ + "/qx_xlog/archive_status");
    }
    void write_control(const ControlFileData &c)
    {
        std::string bytes(reinterpret_cast<const char *>(&c), sizeof(c));
        // On disk the file has a fixed size, with zeros after the struct.
        bytes.resize(QX_CONTROL_SIZE, '\0');
        write_bytes(data_ + "/global/qx_control", bytes);
    }
    void touch(const std::string &relative, const std::string &content = "")
    {
        write_bytes(data_ + "/" + relative, content);
    }
    Outcome run(const std::vector<std::string> &args, const char *program = QX_RESETXLOG_PATH)
    {
        // Done before each run, as the tests write files in between and under root those would
        // belong to root.
        give_to_server_account(data_);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, scratch_.path());
    }

    ScratchDir scratch_;
    std::string data_;
};

TEST_F(ResetXlog, OptionsAreCheckedBeforeAnythingIsRead)
{
    // Malformed numbers get the hint to try --help; well-formed but forbidden values get only
    // their own message. -1 and 4294967295 are the same 32-bit value, so both are refused for -e
    // and -O. In "0x" only the 0 is a number and the x is left over. -l wants exactly three
    // numbers with commas between them and nothing behind.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-e", "-1"}, "qx_resetxlog: transaction ID epoch (-e) must not be -1\n"},
        {{"-e", "4294967295"}, "qx_resetxlog: transaction ID epoch (-e) must not be -1\n"},
        {{"-e", "x"}, "qx_resetxlog: invalid argument for option -e\n" + try_line},
        {{"-x", "0"}, "qx_resetxlog: transaction ID (-x) must not be 0\n"},
        {{"-x", "12ab"}, "qx_resetxlog: invalid argument for option -x\n" + try_line},
        {{"-x", ""}, "qx_resetxlog: invalid argument for option -x\n" + try_line},
        {{"-m", "0"}, "qx_resetxlog: multitransaction ID (-m) must not be 0\n"},
        {{"-m", "1z"}, "qx_resetxlog: invalid argument for option -m\n" + try_line},
        {{"-o", "0"}, "qx_resetxlog: OID (-o) must not be 0\n"},
        {{"-o", "0x"}, "qx_resetxlog: invalid argument for option -o\n" + try_line},
        {{"-O", "4294967295"}, "qx_resetxlog: multitransaction offset (-O) must not be -1\n"},
        {{"-O", "-1"}, "qx_resetxlog: multitransaction offset (-O) must not be -1\n"},
        {{"-O", "q"}, "qx_resetxlog: invalid argument for option -O\n" + try_line},
        {{"-l", "1,2"}, "qx_resetxlog: invalid argument for option -l\n" + try_line},
        {{"-l", "1,2,3,"}, "qx_resetxlog: invalid argument for option -l\n" + try_line},
        {{"-l", "1;2;3"}, "qx_resetxlog: invalid argument for option -l\n" + try_line},
        {{"-l", "1,,3"}, "qx_resetxlog: invalid argument for option -l\n" + try_line},
        {{}, "qx_resetxlog: no data directory specified\n" + try_line},
        {{"-f", "-n"}, "qx_resetxlog: no data directory specified\n" + try_line},
    };
    for (const Case &c : cases) {
        // Except for the two cases that test it, the missing data directory is not what gets
        // reported: a bad option ends the run before that check.
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, 1) << c.args.size();
        EXPECT_EQ(o.err, c.err);
        // Usage errors leave standard output empty.
        EXPECT_EQ(o.out, "");
    }
    Outcome o = run({"-q", data_});
    EXPECT_EQ(o.status, 1);
    // The option parser writes the first part of this message, beginning with the program name as
    // it was called, so only the rest is looked for.
    EXPECT_NE(o.err.find("invalid option -- 'q'\n" + try_line), std::string::npos) << o.err;
    o = run({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "qx_resetxlog (Corvex) 9.2.0\n");
    o = run({"-?"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("qx_resetxlog resets the Corvex transaction log.\n\nUsage:\n  qx_resetxlog [OPTION]... DATADIR\n", 0), 0u);
    EXPECT_NE(o.out.find("  -l TLI,FILE,SEG  force minimum WAL starting location for new transaction log\n"),
              std::string::npos);
}

// The help is made from the option table: every line, in its order and columns.
TEST_F(ResetXlog, TheHelpListsEveryOptionInItsColumn)
{
    const std::string help =
        "qx_resetxlog resets the Corvex transaction log.\n"
        "\n"
        "Usage:\n"
        "  qx_resetxlog [OPTION]... DATADIR\n"
        "\n"
        "Options:\n"
        "  -e XIDEPOCH      set next transaction ID epoch\n"
        "  -f               force update to be done\n"
        "  -l TLI,FILE,SEG  force minimum WAL starting location for new transaction log\n"
        "  -m XID           set next multitransaction ID\n"
        "  -n               no update, just show extracted control values (for testing)\n"
        "  -o OID           set next OID\n"
        "  -O OFFSET        set next multitransaction offset\n"
        "  -V, --version    output version information, then exit\n"
        "  -x XID           set next transaction ID\n"
        "  -?, --help       show this help, then exit\n"
        "\n"
        "Report bugs to the Corvex developers.\n";
    for (const char *asked : {"--help", "-?"}) {
        Outcome o = run({asked});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, help);
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(ResetXlog, RootAndARunningServerAreRefused)
{
    write_control(clean_control(0, 0x20));
    if (geteuid() == 0) {
        // As root itself, not the server account.
        std::string out = scratch_ / "o", err = scratch_ / "e";
        // The shell sends the two streams to files, which are read back below.
        std::string cmd = std::string(QX_RESETXLOG_PATH) + " -n " + data_ + " >" + out + " 2>" + err;
        int status = system(cmd.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(read_bytes(err), "qx_resetxlog: cannot be executed by \"root\"\n"
                                   "You must run qx_resetxlog as the Corvex superuser.\n");
    }
    // The existence of the file is enough to refuse, whether or not a process has that number, and
    // even for -n, which would write nothing.
    touch("qxmaster.pid", "12345\n");
    Outcome o = run({"-n", data_});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qx_resetxlog: lock file \"" + data_ + "/qxmaster.pid\" exists\n"
                     "Is a server running?  If not, delete the lock file and try again.\n");
    // The refusal comes before any value is printed.
    EXPECT_EQ(o.out, "");

    o = run({"-n", scratch_ / "nowhere"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qx_resetxlog: could not change directory to \"" + (scratch_ / "nowhere") +
                         "\": No such file or directory\n");
}

TEST_F(ResetXlog, DryRunShowsTheValuesAndChangesNothing)
{
    // The control file points to log file 2, but a segment of log file 3 is on disk, so the start
    // must come from the file name.
    write_control(clean_control(2, 0x20));
    touch("qx_xlog/000000010000000300000007", "x");
    touch("qx_xlog/000000010000000300000007.ready_not", "");
    std::string before = read_bytes(data_ + "/global/qx_control");
    // The epoch is one below the forbidden 0xFFFFFFFF and is the highest accepted. 0x10 is read as
    // hexadecimal, hence "4294967294/16" below.
    Outcome o = run({"-n", "-x", "0x10", "-e", "0xFFFFFFFE", data_});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("qx_control values:\n\n", 0), 0u);
    EXPECT_EQ(value_of(o.out, "First log file ID after reset:"), "3");
    EXPECT_EQ(value_of(o.out, "First log file segment after reset:"), "8");
    EXPECT_EQ(value_of(o.out, "Latest checkpoint's NextXID:"), "4294967294/16");
    EXPECT_EQ(value_of(o.out, "Database system identifier:"), "4242424242");
    EXPECT_EQ(value_of(o.out, "Float8 argument passing:"), "by value");
    // All the values were worked out, yet the control file is the same byte for byte and the old
    // segment is still there.
    EXPECT_EQ(read_bytes(data_ + "/global/qx_control"), before);
    EXPECT_TRUE(fs::exists(data_ + "/qx_xlog/000000010000000300000007"));
}

TEST_F(ResetXlog, TheNewLogStartsPastEveryExistingSegment)
{
    // A segment name is three groups of eight hex digits: timeline, log file ID, segment. The new
    // log starts one past the highest of the redo position and the names found. A redo offset of
    // 0x3000020 divided by 16777216 is segment 3, so the start is 4. FD is 253 and gives 254, but
    // after FE (254) the next is segment 0 of the following log file, as segment 255 is not used.
    struct Case {
        uint32 redo_log, redo_off;
        std::vector<std::string> segments;
        std::vector<std::string> args;
        std::string log, seg, tli;
    } cases[] = {
        // Only the control file: one segment past its redo.
        {0, 0x20, {}, {}, "0", "1", "1"},
        {0, 0x3000020, {}, {}, "0", "4", "1"},
        {2, 0x20, {"000000010000000300000007"}, {}, "3", "8", "1"},
        {2, 0x20, {"0000000100000003000000FE"}, {}, "4", "0", "1"},
        {2, 0x20, {"0000000100000003000000FD"}, {}, "3", "254", "1"},
        // Any timeline counts; names that are not 24 hex digits do not.
        {0, 0x20, {"000000090000000000000005", "00000001000000000000000A.history", "0000000100000000000000AB.partial",
                   "00000001000000000000000a"}, {}, "0", "6", "1"},
        // -l raises the timeline, never lowers the first file.
        {2, 0x20, {"000000010000000300000007"}, {"-l", "2,0,0"}, "3", "8", "2"},
        {2, 0x20, {"000000010000000300000007"}, {"-l", "2,3,9"}, "3", "9", "2"},
        {2, 0x20, {"000000010000000300000007"}, {"-l", "0x1,0x5,0"}, "5", "0", "1"},
        // A minimum in the same log file ID moves the start only past the first file, not back to it.
        {2, 0x20, {"000000010000000300000007"}, {"-l", "1,3,7"}, "3", "8", "1"},
        {2, 0x20, {"000000010000000300000007"}, {"-l", "1,3,8"}, "3", "8", "1"},
    };
    for (const Case &c : cases) {
        // Segments of the previous case would otherwise raise the start of this one.
        fs::remove_all(data_ + "/qx_xlog");
        fs::create_directories(data_ + "/qx_xlog/archive_status");
        ControlFileData cf = clean_control(c.redo_log, c.redo_off);
        cf.checkPointCopy.ThisTimeLineID = 1;
        // The checksum has to follow any change to the struct.
        cf.crc = qx_crc32(&cf, ControlFileCrcLength);
        write_control(cf);
        for (const std::string &s : c.segments)
            touch("qx_xlog/" + s);
        // With -n the control file and the segments are only read.
        std::vector<std::string> args{"-n"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(data_);
        Outcome o = run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        // For the case with timeline 9, segment 5 gives 6. Had the lower-case name counted, its
        // segment 10 would have given 11, and the .partial file, segment 171, even 172. The
        // timeline shown stays 1, as a file name moves only the position.
        EXPECT_EQ(value_of(o.out, "First log file ID after reset:"), c.log) << c.redo_off;
        EXPECT_EQ(value_of(o.out, "First log file segment after reset:"), c.seg) << c.redo_off;
        EXPECT_EQ(value_of(o.out, "Latest checkpoint's TimeLineID:"), c.tli);
    }
}

TEST_F(ResetXlog, ANewTransactionIdSetsTheOldestOneBehindIt)
{
    write_control(clean_control(0, 0x20));
    // The oldest ID is the new one minus 2000000000 in 32-bit arithmetic. For 100 that wraps: 100
    // + 4294967296 - 2000000000 = 2294967396. Results 0 to 2 are reserved IDs and are moved up by
    // 3, so 2000000001 gives 1 and then 4, while 2000000003 gives 3 and stays.
    struct Case {
        const char *xid, *oldest;
    } cases[] = {{"100", "2294967396"}, {"2000000001", "4"}, {"2000000002", "5"},
                 {"2000000003", "3"}, {"2000000000", "3"}, {"4294967295", "2294967295"}};
    for (const Case &c : cases) {
        Outcome o = run({"-n", "-x", c.xid, data_});
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(value_of(o.out, "Latest checkpoint's oldestXID:"), c.oldest) << c.xid;
        // The database that held the old oldest ID no longer applies, so the 1 from the control
        // file becomes 0.
        EXPECT_EQ(value_of(o.out, "Latest checkpoint's oldestXID's DB:"), "0");
    }
    Outcome o = run({"-n", "-m", "077", "-O", "5", "-o", "123", data_});
    // A leading 0 means octal: 077 is 7 * 8 + 7 = 63.
    EXPECT_EQ(value_of(o.out, "Latest checkpoint's NextMultiXactId:"), "63");
    EXPECT_EQ(value_of(o.out, "Latest checkpoint's NextMultiOffset:"), "5");
    EXPECT_EQ(value_of(o.out, "Latest checkpoint's NextOID:"), "123");
    // Without -x the oldest ID keeps the value of the control file.
    EXPECT_EQ(value_of(o.out, "Latest checkpoint's oldestXID:"), "900");
}

TEST_F(ResetXlog, MissingBrokenAndDirtyControlFilesNeedForce)
{
    // A missing control file ends the run at once, as the directory may be the wrong one. An empty
    // file made by hand confirms the path and leads to guessed values.
    Outcome o = run({data_});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qx_resetxlog: could not open file \"global/qx_control\" for reading: No such file or directory\n"
                     "If you are sure the data directory path is correct, execute\n"
                     "  touch global/qx_control\n"
                     "and try again.\n");

    touch("global/qx_control");
    o = run({data_});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qx_resetxlog: qx_control exists but is broken or unknown version; ignoring it\n");
    EXPECT_EQ(o.out.rfind("Guessed qx_control values:\n\n", 0), 0u);
    EXPECT_NE(o.out.find("\nIf these values seem acceptable, use -f to force reset.\n"), std::string::npos);
    // Guessed values: epoch 0 with 3, the first ID that is not reserved.
    EXPECT_EQ(value_of(o.out, "Latest checkpoint's NextXID:"), "0/3");
    EXPECT_EQ(value_of(o.out, "Latest checkpoint's NextOID:"), "10000");
    EXPECT_EQ(value_of(o.out, "First log file segment after reset:"), "1");
    // Without -f the guesses are shown but not written.
    EXPECT_EQ(read_bytes(data_ + "/global/qx_control"), "");

    o = run({"-f", data_});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Transaction log reset\n");
    // The forced run wrote a valid control file, so the same values are now shown without
    // "Guessed".
    o = run({"-n", data_});
    EXPECT_EQ(o.out.rfind("qx_control values:\n\n", 0), 0u) << o.err;
    EXPECT_EQ(value_of(o.out, "Latest checkpoint's NextOID:"), "10000");

    // A bad checksum is taken with a warning but counts as guessed; so does a
    // segment size that cannot be right, which must not divide anything.
    for (uint32 segsize : {uint32(XLOG_SEG_SIZE), 0u, 8192u}) {
        ControlFileData cf = clean_control(0, 0x3000020);
        cf.xlog_seg_size = segsize;
        // Flipping the lowest bit makes the checksum wrong for certain.
        cf.crc = qx_crc32(&cf, ControlFileCrcLength) ^ (segsize == XLOG_SEG_SIZE ? 1 : 0);
        write_control(cf);
        o = run({data_});
        EXPECT_EQ(o.status, 1) << segsize;
        EXPECT_EQ(o.out.rfind("Guessed qx_control values:\n\n", 0), 0u) << segsize;
        EXPECT_EQ(value_of(o.out, "Bytes per WAL segment:"), "16777216");
        // The offset is divided by the program's own segment size: 0x3000020 / 16777216 = 3, plus
        // one. This is also past segment 1, which the forced run above left on disk.
        EXPECT_EQ(value_of(o.out, "First log file segment after reset:"), "4");
    }

    ControlFileData cf = clean_control(0, 0x20);
    // A valid file from a server that was not stopped. Its values are not guessed, but the log may
    // still hold changes not yet in the data files, so -f is needed as well.
    cf.state = STATE_IN_PRODUCTION;
    cf.crc = qx_crc32(&cf, ControlFileCrcLength);
    write_control(cf);
    o = run({data_});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "The database server was not shut down cleanly.\n"
                     "Resetting the transaction log might cause data to be lost.\n"
                     "If you want to proceed anyway, use -f to force reset.\n");
    o = run({"-f", data_});
    EXPECT_EQ(o.status, 0);
}

TEST_F(ResetXlog, TheNewSegmentHoldsOneValidShutdownCheckpoint)
{
    write_control(clean_control(0, 0x20));
    // Only the name matters, not the three bytes inside: segment 1 exists, so the new log must
    // start at 2.
    touch("qx_xlog/000000010000000000000001", "old");
    touch("qx_xlog/00000002.history", "history");
    touch("qx_xlog/archive_status/000000010000000000000001.ready");
    touch("qx_xlog/archive_status/000000010000000000000000.done");
    touch("qx_xlog/archive_status/00000002.history.ready");
    // Neither .ready nor .done, so it must survive the cleaning, as must the status of the history
    // file.
    touch("qx_xlog/archive_status/000000010000000000000001.other");
    Outcome o = run({"-o", "100000", data_});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Transaction log reset\n");

    std::set<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(data_ + "/qx_xlog"))
        names.insert(e.path().filename());
    // The old segment is gone and the new one is in place under its final name. The history file
    // stays, since its name is not that of a segment.
    EXPECT_EQ(names, (std::set<std::string>{"000000010000000000000002", "00000002.history", "archive_status"}));
    names.clear();
    for (const fs::directory_entry &e : fs::directory_iterator(data_ + "/qx_xlog/archive_status"))
        names.insert(e.path().filename());
    // Only .ready and .done files that belong to a segment name are removed.
    EXPECT_EQ(names, (std::set<std::string>{"00000002.history.ready", "000000010000000000000001.other"}));

    std::string seg = read_bytes(data_ + "/qx_xlog/000000010000000000000002");
    // The segment has its full 16 MB from the start, though only its first 128 bytes are in use.
    ASSERT_EQ(seg.size(), 16777216u);
    WalLongPageHeader hdr;
    memcpy(&hdr, seg.data(), sizeof(hdr));
    EXPECT_EQ(hdr.std.xlp_magic, 0xD071);
    EXPECT_EQ(hdr.std.xlp_info, WAL_PAGE_LONG_HEADER);
    EXPECT_EQ(hdr.std.xlp_pageaddr.xlogid, 0u);
    // Segment 2 starts at 2 * 16777216 = 33554432, and the page header must name that address.
    EXPECT_EQ(hdr.std.xlp_pageaddr.xrecoff, 2u * 16777216u);
    // The identifier comes from the control file; a server must find the same one in its log and
    // in its control file.
    EXPECT_EQ(hdr.xlp_sysid, 4242424242ULL);
    EXPECT_EQ(hdr.xlp_seg_size, 16777216u);
    EXPECT_EQ(hdr.xlp_xlog_blcksz, 8192u);
    XLogRecordHeader rec;
    // Layout of the first page: 32 bytes of page header, 32 of record header from byte 32, 64 of
    // checkpoint data from byte 64 to 128. So the total length below is 32 + 64 = 96 and the data
    // length 64.
    memcpy(&rec, seg.data() + 32, sizeof(rec));
    EXPECT_EQ(rec.xl_tot_len, 96u);
    EXPECT_EQ(rec.xl_len, 64u);
    EXPECT_EQ(rec.xl_info, 0);
    EXPECT_EQ(rec.xl_rmid, 0);
    // The record checksum: the data, then the header after the checksum field.
    uint32 crc = qx_crc32_update(QX_CRC32_INIT, seg.data() + 64, 64);
    // The checksum is the first 4 bytes of the record header, at 32 to 36, and cannot cover
    // itself. The other 28 bytes end at 64, where the data starts.
    crc = qx_crc32_update(crc, seg.data() + 36, 28);
    EXPECT_EQ(qx_crc32_final(crc), rec.xl_crc);
    CheckPointRecord ckpt;
    memcpy(&ckpt, seg.data() + 64, sizeof(ckpt));
    EXPECT_EQ(ckpt.nextOid, 100000u);
    // The checkpoint's redo is its own record, right behind the page header, so there is nothing
    // to replay.
    EXPECT_EQ(ckpt.redo.xrecoff, 2u * 16777216u + 32u);
    // Nothing but zeros after the record, so the log ends there when it is read.
    EXPECT_EQ(seg.find_first_not_of('\0', 128), std::string::npos);

    ControlFileData cf;
    std::string control = read_bytes(data_ + "/global/qx_control");
    ASSERT_EQ(control.size(), size_t(QX_CONTROL_SIZE));
    memcpy(&cf, control.data(), sizeof(cf));
    EXPECT_EQ(qx_crc32(&cf, ControlFileCrcLength), cf.crc);
    // The control file holds the same checkpoint as the log, byte for byte, and below points to
    // the place of its record.
    EXPECT_EQ(memcmp(&cf.checkPointCopy, &ckpt, sizeof(ckpt)), 0);
    EXPECT_EQ(cf.checkPoint.xrecoff, 2u * 16777216u + 32u);
    EXPECT_EQ(cf.state, STATE_SHUT_DOWN);
    struct stat st;
    ASSERT_EQ(stat((data_ + "/global/qx_control").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The temporary file was renamed into place and not left behind.
    EXPECT_FALSE(fs::exists(data_ + "/global/qx_control.tmp"));
}

TEST(ResetXlogOfACluster, TheServerStartsFromTheResetWithItsRows)
{
    endtoend::Cluster cluster;
    ASSERT_EQ(cluster.mkcluster().status, 0);
    ASSERT_EQ(cluster.start().status, 0) << cluster.log();
    const std::string db = endtoend::server_user_name();
    Outcome made = cluster.qxsh({"-X", "-q", "-d", "template1", "-c",
                                 "create table kept as select g from generate_series(1, 1000) g"});
    ASSERT_EQ(made.status, 0) << made.err;
    // A clean stop with -w, which waits for the end: a leftover lock file would make the reset
    // refuse to run.
    ASSERT_EQ(cluster.ctl({"stop", "-w"}).status, 0);
    cluster.forget_started();
    const std::string data = cluster.root() + "/data";
    // A status file for an old segment, put here so that its removal can be seen below.
    write_bytes(data + "/qx_xlog/archive_status/000000010000000000000001.ready", "");

    Outcome o = run_program({QX_RESETXLOG_PATH, "-f", "-o", "100000", data}, cluster.root());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Transaction log reset\n");
    o = run_program({QX_CONTROLDATA_PATH, data}, cluster.root());
    std::string redo = value_of(o.out, "Latest checkpoint's REDO location:");
    // The redo offset ends in 000020, that is 32: the first record of a fresh segment.
    EXPECT_EQ(redo.substr(redo.size() - 6), "000020") << redo;
    EXPECT_FALSE(fs::exists(data + "/qx_xlog/archive_status/000000010000000000000001.ready"));

    ASSERT_EQ(cluster.start().status, 0) << cluster.log();
    o = cluster.qxsh({"-X", "-A", "-t", "-d", "template1", "-c", "select count(*), sum(g) from kept"});
    EXPECT_EQ(o.status, 0) << o.err;
    // 1000 rows with the sum 1000 * 1001 / 2 = 500500, so neither a row nor a value was lost.
    EXPECT_EQ(o.out, "1000|500500\n");
    o = cluster.qxsh({"-X", "-A", "-t", "-d", "template1", "-c",
                      "create table fresh (a int); select oid >= 100000 from qx_class where relname = 'fresh'"});
    EXPECT_EQ(o.status, 0) << o.err;
    // A table made after the restart gets an OID from 100000 up, so the running server took over
    // the value given with -o.
    EXPECT_EQ(o.out, "t\n");
}

// Each step of the rewrite failed in turn: the run exits 1 naming what failed,
// and the directory holds the old state or the new one, both of which start.
TEST(ResetXlogInterrupted, EveryFailedStepLeavesAWholeStateThatStarts)
{
    endtoend::Cluster cluster;
    ASSERT_EQ(cluster.mkcluster().status, 0);
    ASSERT_EQ(cluster.start().status, 0) << cluster.log();
    ASSERT_EQ(cluster.qxsh({"-X", "-q", "-d", "template1", "-c", "create table kept as select 7 as v"}).status, 0);
    ASSERT_EQ(cluster.ctl({"stop", "-w"}).status, 0);
    cluster.forget_started();
    const std::string data = cluster.root() + "/data";

    // The steps stand in the order of the run. new_state tells whether the control file has been
    // replaced by then: a failed control-rename still leaves the old one, while at control-dirsync
    // the new one already has its name. Old segments are removed only after that, as the old
    // control file still needs them.
    struct Step {
        const char *name, *message;
        bool new_state;
    } steps[] = {
        {"segment-create", "could not open file", false},
        {"segment-write", "could not write file", false},
        {"segment-fsync", "fsync error", false},
        {"segment-rename", "could not rename file", false},
        {"segment-dirsync", "fsync error", false},
        {"control-create", "could not create qx_control file", false},
        {"control-write", "could not write qx_control file", false},
        {"control-fsync", "fsync error", false},
        {"control-rename", "could not rename file", false},
        {"control-dirsync", "fsync error", true},
        {"remove-segment", "could not delete file", true},
        {"remove-status", "could not delete file", true},
    };
    // The directory is not restored between the steps. Each one starts from what the previous
    // failure and the server run after it left behind.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Read again each time, because the start and stop at the end of a round change the
        // control file.
        std::string before = read_bytes(data + "/global/qx_control");
        // Gives the cleaning of archive_status a file to delete, without which the remove-status
        // step would have nothing to fail on.
        write_bytes(data + "/qx_xlog/archive_status/00000001000000000000000F.done", "");
        std::string env = std::string("QX_RESETXLOG_FAIL_AT=") + step.name;
        // A build of the program that fails at the step named in the environment.
        Outcome o = run_program({QX_RESETXLOG_FAULTY_PATH, "-f", data}, cluster.root(), {env});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(step.message), std::string::npos) << o.err;
        std::string after = read_bytes(data + "/global/qx_control");
        // Old or new, the file is whole: a write broken off half-way must not show under the final
        // name.
        ASSERT_EQ(after.size(), size_t(QX_CONTROL_SIZE));
        // Equal bytes mean the old state, different ones the new state, and the table says which
        // is due.
        EXPECT_EQ(after == before, !step.new_state);
        // A failed run also clears away its temporary files, both in the log directory and next to
        // the control file.
        for (const fs::directory_entry &e : fs::directory_iterator(data + "/qx_xlog"))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        EXPECT_FALSE(fs::exists(data + "/global/qx_control.tmp"));

        // The real proof of a whole state: the server starts and finds its row. For the steps from
        // segment-dirsync to control-rename it starts from the old control file with the new
        // segment already in the directory.
        ASSERT_EQ(cluster.start().status, 0) << cluster.log();
        o = cluster.qxsh({"-X", "-A", "-t", "-d", "template1", "-c", "select v from kept"});
        EXPECT_EQ(o.out, "7\n") << o.err;
        // A clean stop again, so that the next round finds no lock file.
        ASSERT_EQ(cluster.ctl({"stop", "-w"}).status, 0);
        cluster.forget_started();
    }
}

} // namespace
