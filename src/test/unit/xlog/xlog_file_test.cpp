// WAL segment files: creation that never replaces a segment, the zero fill
// and its failures, preallocation, recycling and removal, and the archive
// status files.
#include "corvex.h"

#include "storage/fd.h"
#include "support/report_recorder.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"

#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace {

class SegmentFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cluster_.emplace();
        ThisTimeLineID = 1;
        saved_ = {CheckPointSegments, XLogArchiveMode, wal_level};
        CheckPointSegments = 1; // room for 3 segment numbers ahead
        CheckpointStats = {};
    }
    void TearDown() override
    {
        // Comes first because a test may end with a fault still armed, as
        // FailedZeroFillLeavesNothingBehind does, and it must not reach later file operations.
        FileClearFaults();
        CheckPointSegments = saved_.segments;
        XLogArchiveMode = saved_.archive_mode;
        wal_level = saved_.level;
        ThisTimeLineID = 1;
        cluster_.reset();
    }
    // Names in a sorted set, so the order readdir gives does not matter. Temporary files are
    // included, which lets a comparison catch one left behind. A directory that cannot be opened
    // looks the same as an empty one.
    static std::set<std::string> entries(const char *dirname = XLOGDIR)
    {
        std::set<std::string> names;
        DIR *dir = opendir(dirname);
        for (struct dirent *de; dir != nullptr && (de = readdir(dir)) != nullptr;) {
            if (de->d_name[0] != '.' && strcmp(de->d_name, "archive_status") != 0)
                names.insert(de->d_name);
        }
        if (dir != nullptr)
            closedir(dir);
        return names;
    }
    // Replaces the file with a few bytes, far less than a segment. That is enough where only the
    // name counts, but a routine that reads the contents will find them short.
    static void touch(const std::string &path, const char *content = "x")
    {
        std::ofstream(path) << content;
    }
    // lstat looks at the link itself, so a symbolic link counts as present whatever its target.
    static bool exists(const std::string &path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    static void archiving(bool on)
    {
        XLogArchiveMode = on;
        wal_level = on ? WAL_LEVEL_ARCHIVE : WAL_LEVEL_MINIMAL;
    }

    std::optional<WalCluster> cluster_;
    struct {
        int segments;
        bool archive_mode;
        int level;
    } saved_;
};

TEST_F(SegmentFileTest, ExistingSegmentIsNeverReplaced)
{
    // Mark the bootstrap segment so that any rewrite shows.
    Bytes before = read_file(segment_path(0, 1));

    // Works both ways: going in, it says whether an existing file will do; coming out, whether
    // that is what was returned. The caller owns the descriptor and closes it.
    bool use_existent = true;
    int fd = XLogFileInit(0, 1, &use_existent, true);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(use_existent) << "an existing segment is returned as it is";
    EXPECT_EQ(read_file(segment_path(0, 1)), before);
    EXPECT_EQ(entries(), (std::set<std::string>{segment_name(0, 1)}));

    // Asked for a new one under a taken name: the new file goes to the next free number.
    use_existent = false;
    fd = XLogFileInit(0, 1, &use_existent, true);
    close(fd);
    EXPECT_FALSE(use_existent);
    EXPECT_EQ(read_file(segment_path(0, 1)), before);
    EXPECT_EQ(entries(), (std::set<std::string>{segment_name(0, 1), segment_name(0, 2)}));
    EXPECT_EQ(read_file(segment_path(0, 2)), Bytes(XLogSegSize, 0));

    // Numbers 2..4 are the limit (3 ahead); with them all taken nothing is added and no temporary stays.
    touch(segment_path(0, 3));
    touch(segment_path(0, 4));
    use_existent = false;
    fd = XLogFileInit(0, 1, &use_existent, true);
    close(fd);
    EXPECT_EQ(entries(), (std::set<std::string>{segment_name(0, 1), segment_name(0, 2), segment_name(0, 3),
                                                segment_name(0, 4)}));
    EXPECT_EQ(read_file(segment_path(0, 1)), before);
}

TEST_F(SegmentFileTest, FreeNameSearchStopsAtTheLimit)
{
    char tmppath[MAXQXPATH];
    snprintf(tmppath, sizeof(tmppath), "qx_xlog/candidate");
    for (uint32 seg = 2; seg <= 4; seg++)
        touch(segment_path(0, seg));
    // From 1, three steps reach 4: all taken, refused.
    touch(tmppath);
    // All three are updated by the call: log and seg move to the name finally taken, and
    // max_advance drops by one for each taken name passed.
    uint32 log = 0, seg = 1;
    int max_advance = 3;
    EXPECT_FALSE(InstallXLogFileSegment(&log, &seg, tmppath, true, &max_advance, true));
    // A refused install leaves the candidate where it was, so getting rid of it is up to the
    // caller.
    EXPECT_TRUE(exists(tmppath));
    // Four steps reach 5, free.
    log = 0, seg = 1, max_advance = 4;
    // Segments 1, 2, 3 and 4 are taken and use up one step each, so 5 is reached with max_advance
    // at exactly 0.
    EXPECT_TRUE(InstallXLogFileSegment(&log, &seg, tmppath, true, &max_advance, true));
    EXPECT_EQ(seg, 5u);
    EXPECT_EQ(max_advance, 0);
    EXPECT_FALSE(exists(tmppath));
    EXPECT_TRUE(exists(segment_path(0, 5)));
    // The search crosses into the next log id after segment 254.
    touch(segment_path(0, 254));
    touch(tmppath);
    log = 0, seg = 254, max_advance = 1;
    EXPECT_TRUE(InstallXLogFileSegment(&log, &seg, tmppath, true, &max_advance, false));
    EXPECT_EQ(log, 1u);
    EXPECT_EQ(seg, 0u);
}

TEST_F(SegmentFileTest, FailedZeroFillLeavesNothingBehind)
{
    struct Case {
        int err;
        const char *text;
    };
    // The case with err 0 expects the same text and SQLSTATE as ENOSPC: a write that fails without
    // giving a reason is reported as a full disk.
    for (Case c : {Case{ENOSPC, "No space left on device"}, Case{0, "No space left on device"},
                   Case{EIO, "Input/output error"}}) {
        SCOPED_TRACE(c.text);
        FileInjectFault(FileFaultOp::Write, "qx_xlog/xlogtemp.*", 7, c.err);
        bool use_existent = true;
        auto err = catch_error([&] { (void) XLogFileInit(0, 2, &use_existent, true); });
        FileClearFaults();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "could not write to file \"qx_xlog/xlogtemp." + std::to_string(getpid()) + "\": " +
                                    c.text);
        // 58030 is the SQLSTATE for an I/O error and 53100 the one for a full disk.
        EXPECT_EQ(err->sqlstate_text(), c.err == EIO ? "58030" : "53100");
        // Only the bootstrap segment is listed, so neither segment 2 nor the temporary file
        // survived the error.
        EXPECT_EQ(entries(), (std::set<std::string>{segment_name(0, 1)}));
    }
    // A failed fsync of the new file is an error too, not a silently installed segment.
    FileInjectFault(FileFaultOp::Sync, "qx_xlog/xlogtemp.*", 1, EIO);
    bool use_existent = true;
    auto err = catch_error([&] { (void) XLogFileInit(0, 2, &use_existent, true); });
    ASSERT_TRUE(err.has_value());
    // Tests the start of the message only, since the process id and the error text follow it.
    EXPECT_EQ(err->message.rfind("could not fsync file \"qx_xlog/xlogtemp.", 0), 0u) << err->message;
    EXPECT_FALSE(exists(segment_path(0, 2)));
}

TEST_F(SegmentFileTest, PreallocationInTheLastQuarter)
{
    // The byte before the end at offset 12582911 of segment 1: not yet.
    PreallocXlogFiles(XLogRecPtr{0, XLogSegSize + 12582912});
    // Three quarters of 16777216 is 12582912. The argument is an end position, so the last byte
    // written is one lower, at 12582911, still in the third quarter.
    EXPECT_FALSE(exists(segment_path(0, 2)));
    EXPECT_EQ(CheckpointStats.ckpt_segs_added, 0);
    // At 12582912: the next segment is made, once.
    PreallocXlogFiles(XLogRecPtr{0, XLogSegSize + 12582913});
    EXPECT_TRUE(exists(segment_path(0, 2)));
    EXPECT_EQ(CheckpointStats.ckpt_segs_added, 1);
    PreallocXlogFiles(XLogRecPtr{0, XLogSegSize + 12582913});
    // The second call finds segment 2 in place and must not count it again.
    EXPECT_EQ(CheckpointStats.ckpt_segs_added, 1);
}

TEST_F(SegmentFileTest, CopyReplacesTheTargetWithTheSource)
{
    ThisTimeLineID = 2;
    // The timeline is held both in this process and in shared memory, so the two are moved
    // together.
    XLogCtl->ThisTimeLineID = 2;
    touch(segment_path(0, 1, 2), "stale");
    // The first two arguments are the target's log and segment, the rest the source's timeline,
    // log and segment. The target's timeline is ThisTimeLineID, here 2.
    XLogFileCopy(0, 1, 1, 0, 1);
    EXPECT_EQ(read_file(segment_path(0, 1, 2)), read_file(segment_path(0, 1, 1)));
    // A source shorter than a segment is refused.
    touch(segment_path(0, 3, 1), "short");
    auto err = catch_error([] { XLogFileCopy(0, 4, 1, 0, 3); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "not enough data in file \"qx_xlog/000000010000000000000003\"");
    // The short source is noticed before anything is installed under the target name.
    EXPECT_FALSE(exists(segment_path(0, 4, 2)));
}

TEST_F(SegmentFileTest, RemovalRecyclesDeletesAndRespectsArchiving)
{
    ThisTimeLineID = 2;
    XLogCtl->ThisTimeLineID = 2;
    archiving(true);
    // Old enough: timeline 1 segments 1 (bootstrap) and 2, timeline 2 segments 1 to 3, archived.
    touch(segment_path(0, 2, 1));
    for (uint32 seg = 1; seg <= 3; seg++)
        touch(segment_path(0, seg, 2));
    // Segment 4, the link made below, gets a .done too, so archiving holds back none of the six
    // and the link is judged only by what it is.
    for (const std::string &name : {segment_name(0, 1, 1), segment_name(0, 2, 1), segment_name(0, 1, 2),
                                    segment_name(0, 2, 2), segment_name(0, 3, 2), segment_name(0, 4, 2)}) {
        char path[MAXQXPATH];
        StatusFilePath(path, name.c_str(), ".done");
        touch(path);
    }
    // A link named like a segment is removed, never recycled.
    touch("linked_target");
    ASSERT_EQ(symlink("../linked_target", segment_path(0, 4, 2).c_str()), 0);
    // Waiting for the archiver: stays.
    touch(segment_path(0, 0, 2));
    char ready[MAXQXPATH];
    StatusFilePath(ready, segment_name(0, 0, 2).c_str(), ".ready");
    touch(ready);
    // Newer than the cut-off: stays.
    touch(segment_path(0, 10, 2));

    // Segment 4 is the last one allowed to go, itself included. The end position falls in segment
    // 5, which is where recycled files start to be placed.
    RemoveOldXlogFiles(0, 4, XLogRecPtr{0, 5 * XLogSegSize + 100});

    // Five regular files: four recycled into 5..8 (three numbers of slack, then the last free one), one
    // deleted although 9 is free.
    EXPECT_EQ(entries(), (std::set<std::string>{segment_name(0, 0, 2), segment_name(0, 5, 2), segment_name(0, 6, 2),
                                                segment_name(0, 7, 2), segment_name(0, 8, 2), segment_name(0, 10, 2)}));
    EXPECT_EQ(CheckpointStats.ckpt_segs_recycled, 4);
    // The regular file that found no place, and the link.
    EXPECT_EQ(CheckpointStats.ckpt_segs_removed, 2);
    // Removing the link must not touch the file it points to.
    EXPECT_TRUE(exists("linked_target"));
    EXPECT_TRUE(exists(ready));
    // The .done files went together with their segments; only the one still waiting keeps its
    // status.
    EXPECT_EQ(entries("qx_xlog/archive_status"), (std::set<std::string>{segment_name(0, 0, 2) + ".ready"}));
    uint32 log, seg;
    XLogGetLastRemoved(&log, &seg);
    EXPECT_EQ(log, 0u);
    EXPECT_EQ(seg, 4u);
}

TEST_F(SegmentFileTest, SegmentWithoutStatusIsAnnouncedAgainAndKept)
{
    archiving(true);
    // The bootstrap segment has no status file at all. That must not be taken as archived: a
    // .ready is written and the segment stays.
    RemoveOldXlogFiles(0, 1, XLogRecPtr{0, 2 * XLogSegSize});
    EXPECT_TRUE(exists(segment_path(0, 1)));
    EXPECT_EQ(entries("qx_xlog/archive_status"), (std::set<std::string>{segment_name(0, 1) + ".ready"}));
    // With archiving off the same segment goes (recycled).
    archiving(false);
    RemoveOldXlogFiles(0, 1, XLogRecPtr{0, 2 * XLogSegSize});
    EXPECT_FALSE(exists(segment_path(0, 1)));
    // The end position 2 * XLogSegSize is the start of segment 2, the first free number, so the
    // old file is renamed to it.
    EXPECT_TRUE(exists(segment_path(0, 2)));
    // The .ready written by the first call goes with the segment, even though archiving is now
    // off.
    EXPECT_EQ(entries("qx_xlog/archive_status"), std::set<std::string>{});
}

TEST_F(SegmentFileTest, ArchiveStatusProtocol)
{
    const char *name = "000000010000000000000001";
    std::string ready = std::string("qx_xlog/archive_status/") + name + ".ready";
    std::string done = std::string("qx_xlog/archive_status/") + name + ".done";

    archiving(false);
    EXPECT_TRUE(XLogArchiveCheckDone(name)) << "nothing to wait for with archiving off";
    archiving(true);

    XLogArchiveNotify(name);
    EXPECT_TRUE(exists(ready));
    // A .ready means the archiver still has work to do: the segment is not done and counts as
    // busy.
    EXPECT_FALSE(XLogArchiveCheckDone(name));
    EXPECT_TRUE(XLogArchiveIsBusy(name));

    {
        // The recorder lives only in this block, so it hears ForceDone alone. Turning .ready into
        // .done is the ordinary path and must not warn.
        ReportRecorder recorder;
        XLogArchiveForceDone(name);
        EXPECT_TRUE(recorder.messages(WARNING).empty());
    }
    EXPECT_FALSE(exists(ready));
    EXPECT_TRUE(exists(done));
    EXPECT_TRUE(XLogArchiveCheckDone(name));
    EXPECT_FALSE(XLogArchiveIsBusy(name));

    XLogArchiveCleanup(name);
    EXPECT_FALSE(exists(done));
    // Neither file: busy while the segment is there, not once it is gone.
    EXPECT_TRUE(XLogArchiveIsBusy(name));
    EXPECT_FALSE(XLogArchiveIsBusy("000000010000000000000007"));
    // This time there is no .ready to turn into .done, so the .done has to be created from
    // nothing.
    XLogArchiveForceDone(name);
    EXPECT_TRUE(exists(done));
    // Builds the name from the current timeline, 1, and the numbers given. Segment 3 does not
    // exist here, and the notice is written all the same.
    XLogArchiveNotifySeg(0, 3);
    EXPECT_TRUE(exists("qx_xlog/archive_status/000000010000000000000003.ready"));
}

TEST_F(SegmentFileTest, BackupHistoryCleanupAndDirectoryCheck)
{
    archiving(true);
    touch("qx_xlog/000000010000000000000001.00000020.backup");
    touch("qx_xlog/000000010000000000000001.00000020.backup.done");
    touch("qx_xlog/archive_status/000000010000000000000001.00000020.backup.done");
    touch("qx_xlog/000000010000000000000002.00000020.backup");
    touch("qx_xlog/archive_status/000000010000000000000002.00000020.backup.ready");
    // Only the first history file may go: its status is .done, while the second still has a
    // .ready.
    CleanupBackupHistory();
    EXPECT_FALSE(exists("qx_xlog/000000010000000000000001.00000020.backup"));
    EXPECT_TRUE(exists("qx_xlog/000000010000000000000001.00000020.backup.done")) << "not a history file name";
    EXPECT_TRUE(exists("qx_xlog/000000010000000000000002.00000020.backup"));

    // Takes the status directory away so that the check has to make it again, with access for the
    // owner only.
    ASSERT_EQ(system("rm -rf qx_xlog/archive_status"), 0);
    ValidateXLOGDirectoryStructure();
    struct stat st;
    ASSERT_EQ(stat("qx_xlog/archive_status", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
