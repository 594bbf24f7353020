// qx_controldata as a user runs it: synthesized control files (every field,
// the checksum and byte-order warnings, unknown codes, short and missing
// files) and the control file of a cluster that mkcluster made.
#include "catalog/qx_control.h"
#include "endtoend/cluster_programs.h"
#include "utils/qx_crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using endtoend::Outcome;
using endtoend::run_program;

// Blank lines in the middle are kept and counted, so a stray one in the program's output would
// break the count of 37 that the tests ask for.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Baseline that the tests alter one aspect at a time. Its crc stays zero until write_control or
// the test fills it in. Neighbouring fields mostly hold different values, so that two lines
// printed from each other's field would show up in the comparison.
ControlFileData sample_control()
{
    ControlFileData c;
    // Clears the padding between members as well as the members. The checksum and the file are
    // both taken from the raw bytes, so stray padding would make the contents differ from run to
    // run.
    memset(&c, 0, sizeof(c));
    c.system_identifier = 5799012345678901234ULL;
    c.qx_control_version = QX_CONTROL_VERSION;
    c.catalog_version_no = CATALOG_VERSION_NO;
    c.state = STATE_SHUT_DOWN;
    c.time = 1700000000;
    c.checkPoint = {0, 0x20};
    // Positions are printed as two hexadecimal numbers parted by a slash, so this one must appear
    // as 1/ABCDEF.
    c.prevCheckPoint = {1, 0xABCDEF};
    c.checkPointCopy.redo = {0, 0x20};
    c.checkPointCopy.ThisTimeLineID = 3;
    c.checkPointCopy.fullPageWrites = true;
    // Epoch and transaction ID share one output line, here 2/1234.
    c.checkPointCopy.nextXidEpoch = 2;
    c.checkPointCopy.nextXid = 1234;
    c.checkPointCopy.nextOid = 16384;
    c.checkPointCopy.nextMulti = 7;
    c.checkPointCopy.nextMultiOffset = 9;
    c.checkPointCopy.oldestXid = 1200;
    c.checkPointCopy.oldestXidDB = 1;
    c.checkPointCopy.time = 1700000000;
    c.checkPointCopy.oldestActiveXid = 1233;
    c.minRecoveryPoint = {0, 0};
    c.backupStartPoint = {2, 0x100};
    c.backupEndPoint = {0, 0};
    c.backupEndRequired = true;
    c.wal_level = 2;
    c.MaxConnections = 100;
    // A negative value shows that the setting is printed as a signed number.
    c.max_prepared_xacts = -1;
    c.max_locks_per_xact = 64;
    c.maxAlign = 8;
    c.floatFormat = FLOATFORMAT_VALUE;
    c.blcksz = 8192;
    c.relseg_size = 131072;
    c.xlog_blcksz = 8192;
    c.xlog_seg_size = 16777216;
    c.nameDataLen = 64;
    c.indexMaxKeys = 32;
    c.toast_max_chunk_size = 1996;
    c.enableIntTimes = false;
    // The two flags are opposite, so mixing up the Float4 and Float8 lines would be noticed.
    c.float4ByVal = true;
    c.float8ByVal = false;
    return c;
}

// Gives each test a new data directory with an empty global subdirectory. A test first puts a
// control file there with write_control and then starts the program with run, naming the directory
// as an argument or through QXDATA.
class ControlData : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // QXDATA can stand in for the directory argument, so a value inherited from the caller
        // could turn the expected "no data directory specified" failure into a success.
        unsetenv("QXDATA");
        chmod(scratch_.path().c_str(), 0777);
        data_ = scratch_ / "data";
        mkdir(data_.c_str(), 0755);
        mkdir((data_ + "/global").c_str(), 0755);
    }
    // The structure is taken by value, so filling in the checksum leaves the caller's copy alone.
    // With fix_crc false the caller's own crc goes into the file, which is how a mismatch is made.
    // A length below the structure's size cuts the file short; otherwise zeros fill it up to
    // QX_CONTROL_SIZE.
    void write_control(ControlFileData c, bool fix_crc = true, size_t length = sizeof(ControlFileData))
    {
        if (fix_crc)
            c.crc = qx_crc32(&c, ControlFileCrcLength);
        std::string bytes(reinterpret_cast<const char *>(&c), sizeof(c));
        bytes.resize(length < sizeof(c) ? length : QX_CONTROL_SIZE, '\0');
        FILE *f = fopen((data_ + "/global/qx_control").c_str(), "wb");
        // The ASSERT macros return without a value on failure, so this helper has to stay void.
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        // Makes the file readable to other accounts whatever the umask was.
        chmod((data_ + "/global/qx_control").c_str(), 0644);
    }
    // Entries of env have the form NAME=value, as in the QXDATA case.
    Outcome run(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv{QX_CONTROLDATA_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, scratch_.path(), env);
    }

    ScratchDir scratch_;
    std::string data_;
};

TEST_F(ControlData, EveryFieldIsOneLabelledLineWithItsValueInColumn39)
{
    write_control(sample_control());
    Outcome o = run({data_});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 37u) << o.out;
    // Values begin at index 38, which is column 39. The longest label, "Blocks per segment of
    // large relation", has 36 characters: its colon is at index 36, the space at 37 and the value
    // at 38. Shorter labels are filled up with spaces, and a value that began later would leave a
    // space at index 38.
    for (const std::string &line : lines) {
        ASSERT_GT(line.size(), 38u) << line;
        EXPECT_NE(line.find(": "), std::string::npos) << line;
        EXPECT_LT(line.find(": "), 37u) << line;
        EXPECT_EQ(line[37], ' ') << line;
        EXPECT_NE(line[38], ' ') << line;
    }
    // The values that are not times, in order; times are checked for presence.
    const char *expected[] = {
        "qx_control version number:            922",
        nullptr,
        "Database system identifier:           5799012345678901234",
        "Database cluster state:               shut down",
        nullptr,
        "Latest checkpoint location:           0/20",
        "Prior checkpoint location:            1/ABCDEF",
        "Latest checkpoint's REDO location:    0/20",
        "Latest checkpoint's TimeLineID:       3",
        "Latest checkpoint's full_page_writes: on",
        "Latest checkpoint's NextXID:          2/1234",
        "Latest checkpoint's NextOID:          16384",
        "Latest checkpoint's NextMultiXactId:  7",
        "Latest checkpoint's NextMultiOffset:  9",
        "Latest checkpoint's oldestXID:        1200",
        "Latest checkpoint's oldestXID's DB:   1",
        "Latest checkpoint's oldestActiveXID:  1233",
        nullptr,
        "Minimum recovery ending location:     0/0",
        "Backup start location:                2/100",
        "Backup end location:                  0/0",
        "End-of-backup record required:        yes",
        "Current wal_level setting:            hot_standby",
        "Current max_connections setting:      100",
        "Current max_prepared_xacts setting:   -1",
        "Current max_locks_per_xact setting:   64",
        "Maximum data alignment:               8",
        "Database block size:                  8192",
        "Blocks per segment of large relation: 131072",
        "WAL block size:                       8192",
        "Bytes per WAL segment:                16777216",
        "Maximum length of identifiers:        64",
        "Maximum columns in an index:          32",
        "Maximum size of a TOAST chunk:        1996",
        "Date/time type storage:               floating-point numbers",
        "Float4 argument passing:              by value",
        "Float8 argument passing:              by reference",
    };
    // A null entry marks a line that is checked after the loop: the catalog version, which follows
    // a constant of the build, and the two times.
    for (size_t i = 0; i < 37; i++) {
        if (expected[i] != nullptr) {
            EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
        }
    }
    EXPECT_EQ(lines[1], "Catalog version number:               " + std::to_string(CATALOG_VERSION_NO));
    // Only the 38 characters of label and padding are compared. That a value follows them was
    // shown by the column checks above.
    EXPECT_EQ(lines[4].substr(0, 38), "qx_control last modified:             ");
    EXPECT_EQ(lines[17].substr(0, 38), "Time of latest checkpoint:            ");
}

TEST_F(ControlData, UnknownStateAndWalLevelAndTheOtherSettings)
{
    // The last two rows lie just above and below the known codes, 7 and -1 for the state and 3 and
    // -1 for wal_level, so both ends of the range are tried. The three flags are the reverse of
    // the sample's, which makes their lines show the other wording. The plain "shut down" state is
    // covered by the previous test.
    struct Case {
        int32 state, wal_level;
        bool ints, fpw, backup;
        const char *state_text, *level_text;
    } cases[] = {
        {0, 0, true, false, false, "starting up", "minimal"},
        {2, 1, true, false, false, "shut down in recovery", "archive"},
        {3, 2, true, false, false, "shutting down", "hot_standby"},
        {4, 0, true, false, false, "in crash recovery", "minimal"},
        {5, 0, true, false, false, "in archive recovery", "minimal"},
        {6, 0, true, false, false, "in production", "minimal"},
        {7, 3, true, false, false, "unrecognized status code", "unrecognized wal_level"},
        {-1, -1, true, false, false, "unrecognized status code", "unrecognized wal_level"},
    };
    for (const Case &c : cases) {
        ControlFileData cf = sample_control();
        cf.state = ClusterState(c.state);
        cf.wal_level = c.wal_level;
        cf.enableIntTimes = c.ints;
        cf.checkPointCopy.fullPageWrites = c.fpw;
        cf.backupEndRequired = c.backup;
        // The checksum is computed anew for the altered fields. Without that the warning would
        // come first and move every line index below by four.
        write_control(cf);
        Outcome o = run({data_});
        ASSERT_EQ(o.status, 0);
        std::vector<std::string> lines = lines_of(o.out);
        ASSERT_EQ(lines.size(), 37u);
        EXPECT_EQ(lines[3], std::string("Database cluster state:               ") + c.state_text);
        EXPECT_EQ(lines[22], std::string("Current wal_level setting:            ") + c.level_text);
        EXPECT_EQ(lines[9], "Latest checkpoint's full_page_writes: off");
        EXPECT_EQ(lines[21], "End-of-backup record required:        no");
        EXPECT_EQ(lines[34], "Date/time type storage:               64-bit integers");
    }
}

TEST_F(ControlData, AWrongChecksumWarnsFirstAndStillPrintsEverything)
{
    ControlFileData cf = sample_control();
    // Flipping one bit guarantees a value different from the right one.
    cf.crc = qx_crc32(&cf, ControlFileCrcLength) ^ 1;
    // The false keeps write_control from replacing the wrong checksum with a correct one.
    write_control(cf, false);
    Outcome o = run({data_});
    EXPECT_EQ(o.status, 0);
    const std::string warning = "WARNING: Calculated CRC checksum does not match value stored in file.\n"
                                "Either the file is corrupt, or it has a different layout than this program\n"
                                "is expecting.  The results below are untrustworthy.\n\n";
    // Must hold before the rest is cut off below, because substr throws when the output is shorter
    // than the warning.
    ASSERT_EQ(o.out.substr(0, warning.size()), warning);
    EXPECT_EQ(lines_of(o.out.substr(warning.size())).size(), 37u);

    // The checksum covers the bytes before it: a change in the last byte counted is noticed.
    cf = sample_control();
    cf.crc = qx_crc32(&cf, ControlFileCrcLength);
    // The checksum was taken while pad3 was still zero, so it no longer fits.
    cf.pad3 = 1;
    write_control(cf, false);
    EXPECT_EQ(run({data_}).out.substr(0, 8), "WARNING:");
    // ...and a change after it is not.
    cf.pad3 = 0;
    // With pad3 back at zero the checksum from above fits again, and pad4 lies outside the bytes
    // it covers. The output then starts directly with the "qx_control version number" line.
    cf.pad4 = 77;
    write_control(cf, false);
    EXPECT_EQ(run({data_}).out.substr(0, 10), "qx_control");
}

TEST_F(ControlData, AVersionInTheOtherByteOrderWarnsAfterTheFirstLine)
{
    const std::string byte_order_warning =
        "WARNING: possible byte ordering mismatch\n"
        "The byte ordering used to store the qx_control file might not match the one\n"
        "used by this program.  In that case the results below would be incorrect, and\n"
        "the Corvex installation would be incompatible with this data directory.\n";
    // The rows that warn have a zero lower half and a nonzero upper half. 922 is 0x039A, and
    // swapped it is 0x9A030000, or 2583887872, which must be printed unsigned. 65536 is 0x10000
    // and warns too, while 65535 and 65537 have bits in the lower half. Zero has an empty lower
    // half as well but must not warn.
    struct Case {
        uint32 version;
        bool warns;
    } cases[] = {
        {__builtin_bswap32(QX_CONTROL_VERSION), true}, // 922 written big-endian
        {65536, true},
        {65535, false},
        {65537, false},
        {0, false},
        {QX_CONTROL_VERSION, false},
    };
    for (const Case &c : cases) {
        ControlFileData cf = sample_control();
        cf.qx_control_version = c.version;
        // A matching checksum keeps the other warning away, so the version line really is the
        // first one.
        write_control(cf);
        Outcome o = run({data_});
        ASSERT_EQ(o.status, 0);
        std::string first = "qx_control version number:            " + std::to_string(c.version) + "\n";
        ASSERT_EQ(o.out.substr(0, first.size()), first);
        // The position is valid because the assertion above proved that the output is at least as
        // long as the first line. The result is compared with c.warns, so a needless warning fails
        // as well as a lacking one.
        EXPECT_EQ(o.out.compare(first.size(), byte_order_warning.size(), byte_order_warning) == 0, c.warns)
            << c.version;
    }
}

TEST_F(ControlData, CommandLineAndFileFailures)
{
    // A good file is in place, so the failure that follows can only come from the absent argument.
    write_control(sample_control());
    Outcome o = run({});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "qx_controldata: no data directory specified\n"
                     "Try \"qx_controldata --help\" for more information.\n");

    o = run({}, {"QXDATA=" + data_});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(lines_of(o.out).size(), 37u);

    // A second argument is ignored; the first names the directory.
    o = run({data_, "/nonexistent"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(lines_of(o.out).size(), 37u);

    o = run({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "qx_controldata (Corvex) 9.2.0\n");
    EXPECT_EQ(run({"-V"}).out, o.out);
    o = run({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.substr(0, 64), "qx_controldata displays control information of a Corvex database");
    EXPECT_NE(o.out.find("  qx_controldata [OPTION] [DATADIR]\n"), std::string::npos);
    EXPECT_EQ(run({"-?"}).out, o.out);

    std::string missing = scratch_ / "nowhere";
    // Failures to open or read the file end with status 2, while a missing directory argument ends
    // with 1.
    o = run({missing});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "qx_controldata: could not open file \"" + missing +
                         "/global/qx_control\" for reading: No such file or directory\n");

    // One byte short of the structure is a read failure that says so; exactly its size is read.
    write_control(sample_control(), true, sizeof(ControlFileData) - 1);
    o = run({data_});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    // The message carries the structure's size, so a change to its layout that alters the 208
    // bytes needs new numbers here.
    EXPECT_EQ(o.err, "qx_controldata: could not read file \"" + data_ +
                         "/global/qx_control\": read 207 of 208 bytes\n");
    write_control(sample_control(), true, sizeof(ControlFileData));
    o = run({data_});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(lines_of(o.out).size(), 37u);

    // A directory name that would overflow the path is refused, not cut to another file's name.
    o = run({std::string(1100, 'd')});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("File name too long"), std::string::npos) << o.err;
}

// Complements the made-up files with one written by a real server. It does not use the fixture, so
// it has to clear QXDATA itself.
TEST(ControlDataOfACluster, AStoppedClusterShowsShutDownAndTheBuildsConstants)
{
    unsetenv("QXDATA");
    endtoend::Cluster cluster;
    Outcome made = cluster.mkcluster();
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(cluster.start().status, 0) << cluster.log();
    // The -w makes the command wait for the shutdown to finish. Without it the control file could
    // still be read in an earlier state, such as "shutting down".
    ASSERT_EQ(cluster.ctl({"stop", "-w"}).status, 0);
    cluster.forget_started();
    Outcome o = run_program({QX_CONTROLDATA_PATH, cluster.root() + "/data"}, cluster.root());
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 37u) << o.out;
    EXPECT_EQ(lines[0], "qx_control version number:            922");
    EXPECT_EQ(lines[1], "Catalog version number:               " + std::to_string(CATALOG_VERSION_NO));
    EXPECT_EQ(lines[3], "Database cluster state:               shut down");
    EXPECT_EQ(lines[27], "Database block size:                  8192");
    EXPECT_EQ(lines[30], "Bytes per WAL segment:                16777216");
    // A clean shutdown's checkpoint is the latest one, and its redo is itself.
    EXPECT_EQ(lines[5].substr(38), lines[7].substr(38));
}

} // namespace
