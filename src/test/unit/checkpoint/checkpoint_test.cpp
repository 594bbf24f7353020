// Checkpoints: the segments wal_keep_segments keeps, the checkpoint record
// and the control file it leaves, the skip when nothing was written, the
// log lines, the buffers and files it flushes, segment removal, and an
// fsync failure that must never end in a checkpoint reported done.
#include "corvex.h"

#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "catalog/qx_control.h"
#include "qxmaster/qxstat.h"
#include "storage/buf_internals.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/proc.h"
#include "support/buffer_relation.h"
#include "support/report_recorder.h"
#include "support/xact_peer.h"
#include "support/time_zones.h"
#include "test_support.h"
#include "utils/resowner.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

struct KeepCase {
    int keep;
    XLogRecPtr recptr;
    XLogSegNo cutoff;
    XLogSegNo expected;
};

XLogRecPtr in_segment(uint32 log, uint32 seg, uint32 offset = 0x100)
{
    return {log, seg * XLogSegSize + offset};
}

TEST(KeepLogSeg, LowersTheCutoffByTheKeptSegments)
{
    const KeepCase cases[] = {
        // Nothing kept: the cut-off stays.
        {0, in_segment(0, 9), {0, 8}, {0, 8}},
        // The kept segment is before the cut-off: it becomes the cut-off.
        {5, in_segment(0, 10), {0, 8}, {0, 5}},
        // The cut-off is already older: it stays.
        {5, in_segment(0, 10), {0, 3}, {0, 3}},
        // Landing exactly on the cut-off changes nothing.
        {5, in_segment(0, 10), {0, 5}, {0, 5}},
        // Never before segment 1 of log id 0: from (0,5) keeping 10, and landing on (0,0).
        {10, in_segment(0, 5), {0, 5}, {0, 1}},
        {10, in_segment(0, 10), {0, 9}, {0, 1}},
        {9, in_segment(0, 10), {0, 9}, {0, 1}},
        {8, in_segment(0, 10), {0, 9}, {0, 2}},
        // Across log ids, 255 segments each.
        {300, in_segment(2, 10), {2, 9}, {0, 220}},
        {4, in_segment(1, 2), {1, 2}, {0, 253}},
        {255, in_segment(2, 3), {2, 3}, {1, 3}},
        {255, in_segment(1, 0), {1, 0}, {0, 1}},
        {256, in_segment(1, 0), {1, 0}, {0, 1}},
        {254, in_segment(1, 0), {1, 0}, {0, 1}},
        {253, in_segment(1, 0), {1, 0}, {0, 2}},
        // More than every log id before: (0,1).
        {600, in_segment(2, 10), {2, 9}, {0, 1}},
    };
    int saved = wal_keep_segments;
    for (const KeepCase &c : cases) {
        wal_keep_segments = c.keep;
        uint32 log = c.cutoff.log, seg = c.cutoff.seg;
        KeepLogSeg(c.recptr, &log, &seg);
        EXPECT_EQ(log, c.expected.log) << "keep " << c.keep << " at " << c.recptr.xlogid << "/" << c.recptr.xrecoff;
        EXPECT_EQ(seg, c.expected.seg) << "keep " << c.keep << " at " << c.recptr.xlogid << "/" << c.recptr.xrecoff;
    }
    wal_keep_segments = saved;
}

// The control file as it is on disk.
ControlFileData control_file_on_disk()
{
    Bytes b = read_file(XLOG_CONTROL_FILE);
    ControlFileData cf;
    EXPECT_GE(b.size(), sizeof(cf));
    memcpy(&cf, b.data(), sizeof(cf));
    return cf;
}

class CheckpointTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureFileAccess();
        EnsureTimeZones();
        cluster_.emplace();
        ThisTimeLineID = 1;
        InitBufferPoolAccess();
        owner_ = ResourceOwnerCreate(nullptr, "checkpoint");
        CurrentResourceOwner = owner_;
        saved_log_ = log_checkpoints;
        saved_keep_ = wal_keep_segments;
        saved_level_ = wal_level;
        saved_fsync_ = enableFsync;
        log_checkpoints = true;
        enableFsync = true;
        BgWriterStats = {};
    }
    void TearDown() override
    {
        LWLockReleaseAll();
        FileClearFaults();
        // Requests left by a test are the files of this cluster: sync them while they exist.
        smgrsync();
        CurrentResourceOwner = owner_;
        ResourceOwnerRelease(owner_, RELEASE_BEFORE_LOCKS, false, true);
        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(owner_);
        log_checkpoints = saved_log_;
        wal_keep_segments = saved_keep_;
        wal_level = saved_level_;
        enableFsync = saved_fsync_;
        rel_.reset();
        smgrcloseall();
        cluster_.reset();
    }
    // Dirties block of the test relation (created on first use) with v at offset 4000.
    void dirty(BlockNumber nblocks)
    {
        if (!rel_)
            rel_.emplace();
        rel_->extend(nblocks);
    }
    // Reports at LOG that mention a checkpoint or restartpoint.
    static std::vector<std::string> checkpoint_lines(const ReportRecorder &rec)
    {
        std::vector<std::string> lines;
        for (const std::string &m : rec.messages(LOG))
            if (m.find("checkpoint") != std::string::npos || m.find("restartpoint") != std::string::npos)
                lines.push_back(m);
        return lines;
    }
    // The record at the control file's checkpoint location, from the segment file.
    static DecodedRecord checkpoint_record_on_disk()
    {
        XLogRecPtr loc = ControlFile->checkPoint;
        Bytes seg = read_file(segment_path(loc.xlogid, XLByteToSeg(loc)));
        return decode_record(seg, loc.xrecoff % XLogSegSize);
    }

    std::optional<WalCluster> cluster_;
    std::optional<BufferTestRelation> rel_;
    ResourceOwner owner_ = nullptr;
    bool saved_log_ = false;
    int saved_keep_ = 0;
    int saved_level_ = 0;
    bool saved_fsync_ = false;
};

TEST_F(CheckpointTest, OnlineCheckpointWritesItsRecordAndTheControlFile)
{
    XLogRecPtr previous = ControlFile->checkPoint;
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    XLogRecPtr redo = GetXLogInsertRecPtr();
    ShmemVariableCache->oidsPrelogged = 7;
    Oid nextOid = ShmemVariableCache->oidCounter;

    ReportRecorder rec;
    CreateCheckPoint(0);

    // The redo position is where the next record went: the checkpoint record itself on this idle system.
    EXPECT_TRUE(XLByteEQ(ControlFile->checkPointCopy.redo, redo));
    EXPECT_TRUE(XLByteEQ(ControlFile->checkPoint, redo));
    EXPECT_TRUE(XLByteEQ(ControlFile->prevCheckPoint, previous));
    EXPECT_TRUE(XLByteEQ(GetRedoRecPtr(), redo));
    EXPECT_EQ(ControlFile->state, STATE_SHUT_DOWN) << "an online checkpoint leaves the state alone";
    // An online checkpoint counts the OIDs already handed out ahead.
    EXPECT_EQ(ControlFile->checkPointCopy.nextOid, nextOid + 7);
    EXPECT_EQ(ControlFile->checkPointCopy.nextXid, ShmemVariableCache->xidCounter);
    EXPECT_EQ(ControlFile->checkPointCopy.ThisTimeLineID, 1u);

    DecodedRecord r = checkpoint_record_on_disk();
    EXPECT_TRUE(r.crc_ok);
    EXPECT_EQ(r.header.xl_tot_len, 96u);
    EXPECT_EQ(r.header.xl_rmid, RM_XLOG_ID);
    EXPECT_EQ(r.header.xl_info, WAL_CHECKPOINT_ONLINE);
    ASSERT_EQ(r.body.size(), sizeof(CheckPointRecord));
    EXPECT_EQ(memcmp(r.body.data(), &ControlFile->checkPointCopy, sizeof(CheckPointRecord)), 0);

    // What is on disk is what memory says, and it verifies.
    ControlFileData disk = control_file_on_disk();
    EXPECT_TRUE(XLByteEQ(disk.checkPoint, ControlFile->checkPoint));
    EXPECT_EQ(disk.crc, qx_crc32(&disk, ControlFileCrcLength));

    std::vector<std::string> lines = checkpoint_lines(rec);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "checkpoint starting:");
    EXPECT_EQ(lines[1].rfind("checkpoint complete: wrote 0 buffers (0.0%); 0 transaction log file(s) added, 0 "
                             "removed, 0 recycled; write=",
                             0),
              0u)
        << lines[1];
}

TEST_F(CheckpointTest, SecondUnforcedCheckpointWithoutWalDoesNothing)
{
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    CreateCheckPoint(0);
    ControlFileData before = *ControlFile;
    XLogRecPtr insert = GetXLogInsertRecPtr();

    ReportRecorder rec;
    CreateCheckPoint(CKPT_IMMEDIATE | CKPT_CAUSE_TIME);
    EXPECT_TRUE(checkpoint_lines(rec).empty()) << "not even the start line";
    EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), insert)) << "no record written";
    EXPECT_EQ(memcmp(&before, ControlFile, sizeof(before)), 0);
    // The lock is free again.
    EXPECT_TRUE(LWLockConditionalAcquire(CheckpointRunLock, LWM_EXCLUSIVE));
    LWLockRelease(CheckpointRunLock);

    // Forced, it writes a record whose redo position is its own start, and names every flag.
    CreateCheckPoint(CKPT_FORCE | CKPT_WAIT | CKPT_CAUSE_WAL);
    EXPECT_TRUE(XLByteEQ(ControlFile->checkPoint, insert));
    EXPECT_TRUE(XLByteEQ(ControlFile->checkPointCopy.redo, insert));
    EXPECT_TRUE(XLByteEQ(ControlFile->prevCheckPoint, before.checkPoint));
    std::vector<std::string> lines = checkpoint_lines(rec);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "checkpoint starting: force wait xlog");

    // One record after a checkpoint is enough to make the next one do its work.
    rec.clear();
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 8);
    CreateCheckPoint(CKPT_CAUSE_TIME);
    lines = checkpoint_lines(rec);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "checkpoint starting: time");
}

TEST_F(CheckpointTest, LogCheckpointsOffLogsNothingButCountsTheTimes)
{
    log_checkpoints = false;
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    ReportRecorder rec;
    CheckpointStats = {};
    CreateCheckPoint(0);
    EXPECT_TRUE(checkpoint_lines(rec).empty());
    EXPECT_NE(CheckpointStats.ckpt_end_t, 0) << "the end was still taken";
    EXPECT_GE(CheckpointStats.ckpt_sync_t, CheckpointStats.ckpt_write_t);

    // The milliseconds reach the statistics, computed from the recorded times.
    BgWriterStats = {};
    CheckpointStats.ckpt_write_t = 1000000;
    CheckpointStats.ckpt_sync_t = 3500000;
    CheckpointStats.ckpt_sync_end_t = 3750999;
    LogCheckpointEnd(false);
    EXPECT_EQ(BgWriterStats.checkpointWriteTime, 2500);
    EXPECT_EQ(BgWriterStats.checkpointSyncTime, 250);
}

TEST_F(CheckpointTest, CheckpointFlushesDirtyBuffersAndSyncsTheirFiles)
{
    dirty(2);
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    ReportRecorder rec;
    CreateCheckPoint(0);
    std::vector<std::string> lines = checkpoint_lines(rec);
    ASSERT_EQ(lines.size(), 2u);
    // 2 of 16 buffers, and the one relation segment synced.
    EXPECT_EQ(lines[1].rfind("checkpoint complete: wrote 2 buffers (12.5%);", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("; sync files=1, longest="), std::string::npos) << lines[1];
    EXPECT_EQ(CheckpointStats.ckpt_sync_rels, 1);
    EXPECT_LE(CheckpointStats.ckpt_longest_sync, CheckpointStats.ckpt_agg_sync_time);
    for (int i = 0; i < NBuffers; i++)
        EXPECT_EQ(ReadBufState(GetBufferDescriptor(i)) & BF_DIRTY, 0u) << "buffer " << i;
    // The sync is reported per file at DEBUG1.
    bool sync_line = false;
    for (const std::string &m : rec.messages(DEBUG1))
        sync_line |= m.rfind("checkpoint sync: number=1 file=base/1/16384 time=", 0) == 0;
    EXPECT_TRUE(sync_line);
}

TEST_F(CheckpointTest, ShutdownCheckpointEndsWalInsertion)
{
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    XLogRecPtr redo = GetXLogInsertRecPtr();
    ReportRecorder rec;
    CreateCheckPoint(CKPT_SHUTDOWN | CKPT_IMMEDIATE);
    EXPECT_EQ(ControlFile->state, STATE_SHUT_DOWN);
    EXPECT_EQ(control_file_on_disk().state, STATE_SHUT_DOWN);
    EXPECT_TRUE(XLByteEQ(ControlFile->checkPoint, redo));
    EXPECT_TRUE(XLByteEQ(ControlFile->checkPointCopy.redo, redo));
    EXPECT_EQ(checkpoint_record_on_disk().header.xl_info, WAL_CHECKPOINT_SHUTDOWN);
    EXPECT_FALSE(XLogInsertAllowed()) << "nothing may follow a shutdown checkpoint";
    std::vector<std::string> lines = checkpoint_lines(rec);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "checkpoint starting: shutdown immediate");
}

TEST_F(CheckpointTest, CheckpointRefusedDuringRecovery)
{
    XLogCtl->recoveryActive = true;
    LocalRecoveryInProgress = true;
    auto err = catch_error([] { CreateCheckPoint(CKPT_FORCE); });
    XLogCtl->recoveryActive = false;
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "can't create a checkpoint during recovery");
    EXPECT_TRUE(LWLockConditionalAcquire(CheckpointRunLock, LWM_EXCLUSIVE)) << "refused before taking the lock";
    LWLockRelease(CheckpointRunLock);
}

TEST_F(CheckpointTest, OldSegmentsBeforeThePreviousRedoAreRecycledOrKept)
{
    wal_keep_segments = 0;
    int saved_segments = CheckPointSegments;
    CheckPointSegments = 3;
    // Fill segments 1 to 3 with WAL, then checkpoint twice: the second may remove what precedes the first's redo.
    auto fill_segment = [] {
        XLogRecPtr start = GetXLogInsertRecPtr();
        while (XLByteToSeg(GetXLogInsertRecPtr()) == XLByteToSeg(start))
            (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 6000);
    };
    fill_segment();
    fill_segment();
    XLogFlush(GetXLogInsertRecPtr());
    ReportRecorder rec;
    CreateCheckPoint(0);
    // The previous redo position was in segment 1: nothing before it goes.
    EXPECT_EQ(CheckpointStats.ckpt_segs_removed + CheckpointStats.ckpt_segs_recycled, 0);
    struct stat st;
    EXPECT_EQ(stat(segment_path(0, 1).c_str(), &st), 0);

    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    // With wal_keep_segments covering it, segment 1 stays.
    wal_keep_segments = 3;
    CreateCheckPoint(0);
    EXPECT_EQ(CheckpointStats.ckpt_segs_removed + CheckpointStats.ckpt_segs_recycled, 0);
    EXPECT_EQ(stat(segment_path(0, 1).c_str(), &st), 0);

    // Without, the segments before the previous redo's segment (3) are recycled under future names.
    wal_keep_segments = 0;
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    rec.clear();
    CreateCheckPoint(0);
    EXPECT_EQ(CheckpointStats.ckpt_segs_recycled, 2);
    EXPECT_NE(stat(segment_path(0, 1).c_str(), &st), 0);
    EXPECT_NE(stat(segment_path(0, 2).c_str(), &st), 0);
    EXPECT_EQ(stat(segment_path(0, 3).c_str(), &st), 0);
    std::vector<std::string> lines = checkpoint_lines(rec);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("0 transaction log file(s) added, 0 removed, 2 recycled;"), std::string::npos)
        << lines[1];
    CheckPointSegments = saved_segments;
}

TEST_F(CheckpointTest, FsyncFailureDuringTheCheckpointPanicsBeforeTheRecord)
{
    dirty(1);
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    XLogRecPtr before = ControlFile->checkPoint;
    XLogRecPtr insert_before = GetXLogInsertRecPtr();
    std::string errpath = cluster_->harness().data_dir() + "/checkpoint_child.err";

    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        emit_log_hook = nullptr;
        log_min_messages = LOG;
        FileInjectFault(FileFaultOp::Sync, "*16384", 1, EIO);
        CreateCheckPoint(0);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string err;
    for (unsigned char c : read_file(errpath))
        err.push_back(char(c));
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << err;
    EXPECT_NE(err.find("PANIC:"), std::string::npos) << err;
    EXPECT_NE(err.find("could not fsync file \"base/1/16384\": Input/output error"), std::string::npos) << err;
    EXPECT_NE(err.find("checkpoint starting:"), std::string::npos) << err;
    EXPECT_EQ(err.find("checkpoint complete"), std::string::npos) << err;

    // The control file still names the previous checkpoint, and no checkpoint record was written.
    ControlFileData disk = control_file_on_disk();
    EXPECT_TRUE(XLByteEQ(disk.checkPoint, before));
    EXPECT_EQ(disk.crc, qx_crc32(&disk, ControlFileCrcLength));
    EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), insert_before));
}

} // namespace

namespace {

TEST_F(CheckpointTest, PagesChangedBeforeTheRedoPositionTravelWholeAfterIt)
{
    dirty(1);
    // A change logged now, before the checkpoint: the page's LSN is before the coming redo position.
    auto change = [&](XLogRecPtr *start) {
        Buffer b = ReadBuffer(rel_->get(), 0);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        char piece[] = "change";
        char always[] = "always";
        XLogRecordChunk named{piece, sizeof(piece), b, true, nullptr};
        XLogRecordChunk chunk{always, sizeof(always), 0, false, &named};
        *start = GetXLogInsertRecPtr();
        START_CRIT_SECTION();
        XLogRecPtr end = XLogInsert(RM_HEAP_ID, 0x00, &chunk);
        PageSetLSN(BufferGetPage(b), end);
        MarkBufferDirty(b);
        END_CRIT_SECTION();
        UnlockReleaseBuffer(b);
    };
    XLogRecPtr first;
    change(&first);
    CreateCheckPoint(0);
    XLogRecPtr second;
    change(&second);
    XLogRecPtr third;
    change(&third);
    XLogFlush(GetXLogInsertRecPtr());
    Bytes seg = read_file(segment_path(0, 1));
    // The first change after the checkpoint carries the page; the next one, after it, does not.
    EXPECT_EQ(decode_record(seg, second.xrecoff % XLogSegSize).header.xl_info, XLR_SET_BKP_BLOCK(0));
    EXPECT_EQ(decode_record(seg, third.xrecoff % XLogSegSize).header.xl_info, 0);
}

TEST_F(CheckpointTest, ShutdownWritesTheLastCheckpointAndClosesTheCaches)
{
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    // With archiving the shutdown checkpoint starts a segment of its own.
    bool saved_mode = XLogArchiveMode;
    char *saved_command = XLogArchiveCommand;
    XLogArchiveMode = true;
    wal_level = WAL_LEVEL_ARCHIVE;
    XLogArchiveCommand = const_cast<char *>("cp %p /nowhere/%f");
    ReportRecorder rec;
    ShutdownXLOG(0, 0);
    XLogArchiveMode = saved_mode;
    XLogArchiveCommand = saved_command;

    EXPECT_EQ(rec.messages(LOG).front(), "shutting down");
    EXPECT_EQ(rec.messages(LOG).back(), "database system is shut down");
    EXPECT_EQ(control_file_on_disk().state, STATE_SHUT_DOWN);
    EXPECT_EQ(ControlFile->checkPoint.xrecoff, 2 * XLogSegSize + SizeOfXLogLongPHD);
    EXPECT_EQ(checkpoint_record_on_disk().header.xl_info, WAL_CHECKPOINT_SHUTDOWN);
    // The switched segment was marked for the archiver.
    struct stat st;
    EXPECT_EQ(stat(("qx_xlog/archive_status/" + segment_name(0, 1) + ".ready").c_str(), &st), 0);
}

TEST_F(CheckpointTest, ShutdownWithoutArchivingStaysInItsSegment)
{
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    XLogRecPtr redo = GetXLogInsertRecPtr();
    // A command alone, with archive_mode off, is no reason to switch.
    char *saved_command = XLogArchiveCommand;
    XLogArchiveCommand = const_cast<char *>("cp %p /nowhere/%f");
    wal_level = WAL_LEVEL_ARCHIVE;
    ReportRecorder rec;
    ShutdownXLOG(0, 0);
    XLogArchiveCommand = saved_command;
    EXPECT_TRUE(XLByteEQ(ControlFile->checkPoint, redo));
}

TEST_F(CheckpointTest, FailedFlushEndsTheCheckpointWithoutItsRecord)
{
    // A commit-log page to flush, whose fsync fails.
    TransactionIdCommitTree(3, 0, nullptr);
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    ControlFileData before = control_file_on_disk();
    XLogRecPtr insert = GetXLogInsertRecPtr();
    FileInjectFault(FileFaultOp::Sync, "*qx_clog/0000", 1, EIO);
    ReportRecorder rec;
    auto err = catch_error([] { CreateCheckPoint(CKPT_FORCE); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->level, ERROR);
    EXPECT_EQ(err->detail.rfind("Could not fsync file \"qx_clog/0000\"", 0), 0u) << err->message << " / " << err->detail;
    // What the error cleanup of the process does.
    LWLockReleaseAll();
    FileClearFaults();

    ControlFileData after = control_file_on_disk();
    EXPECT_TRUE(XLByteEQ(after.checkPoint, before.checkPoint)) << "the control file names the previous checkpoint";
    EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), insert)) << "no checkpoint record";
    for (const std::string &line : checkpoint_lines(rec))
        EXPECT_EQ(line.find("checkpoint complete"), std::string::npos) << line;

    // The page stayed pending: the next checkpoint flushes it and completes.
    rec.clear();
    CreateCheckPoint(CKPT_FORCE);
    std::vector<std::string> lines = checkpoint_lines(rec);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("checkpoint complete:", 0), 0u);
    EXPECT_TRUE(XLByteEQ(control_file_on_disk().checkPoint, insert));
}

// Clears the peer's in-commit flag after inserting a record, from a process of its own: once the
// checkpoint has fixed its redo position (so the record lands after it however slowly the
// checkpoint gets there), and then after a delay.
pid_t finish_commit_later(XactPeer &peer, int delay_ms)
{
    XLogRecPtr redo_before = XLogCtl->Insert.RedoRecPtr;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        for (int waited_ms = 0; waited_ms < 60000; waited_ms += 5) {
            SpinAcquire(&XLogCtl->infoLock);
            XLogRecPtr redo = XLogCtl->Insert.RedoRecPtr;
            SpinRelease(&XLogCtl->infoLock);
            if (!XLByteEQ(redo, redo_before))
                break;
            usleep(5000);
        }
        usleep(useconds_t(delay_ms) * 1000);
        (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 40);
        peer.record().commitInProgress = false;
        _exit(0);
    }
    return pid;
}

TEST_F(CheckpointTest, CheckpointWaitsForCommitsInProgress)
{
    XactPeer peer(cluster_->harness());
    peer.assign(900);
    peer.set_commit_in_progress(true);
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    XLogRecPtr redo = GetXLogInsertRecPtr();

    pid_t helper = finish_commit_later(peer, 200);
    auto start = std::chrono::steady_clock::now();
    CreateCheckPoint(0);
    auto waited = std::chrono::steady_clock::now() - start;
    int status;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    EXPECT_GE(waited, std::chrono::milliseconds(200)) << "the checkpoint waited for the commit";
    // The record inserted meanwhile lies between the redo position and the checkpoint record.
    EXPECT_TRUE(XLByteEQ(ControlFile->checkPointCopy.redo, redo));
    EXPECT_TRUE(XLByteLT(redo, ControlFile->checkPoint));
    peer.quit();
}

using CheckpointDeathTest = CheckpointTest;

TEST_F(CheckpointDeathTest, WalInsertedDuringAShutdownCheckpointPanics)
{
    XactPeer peer(cluster_->harness());
    peer.assign(901);
    peer.set_commit_in_progress(true);
    (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
    EXPECT_DEATH(
        {
            finish_commit_later(peer, 100);
            CreateCheckPoint(CKPT_SHUTDOWN);
        },
        "PANIC:.*concurrent transaction log activity while database system is shutting down");
    peer.record().commitInProgress = false;
    peer.quit();
}

} // namespace

namespace {

// A standby's view: recovery in progress, the control file in archive recovery.
class RestartPointTest : public CheckpointTest {
  protected:
    void SetUp() override
    {
        CheckpointTest::SetUp();
        (void) insert_bytes(RM_XLOG_ID, WAL_NOOP, 100);
        // What replay has reached: everything inserted so far.
        XLogFlush(GetXLogInsertRecPtr());
        XLogCtl->replayedEnd = GetXLogInsertRecPtr();
        XLogCtl->lastXactTime = 0;
        XLogCtl->cleanupCommand[0] = '\0';
        XLogCtl->lastCheckPointRecPtr = {0, 0};
        ControlFile->state = STATE_IN_ARCHIVE_RECOVERY;
        enter_recovery(true);
    }
    void TearDown() override
    {
        enter_recovery(false);
        ReadRecPtr = {0, 0};
        CheckpointTest::TearDown();
    }
    static void enter_recovery(bool on)
    {
        XLogCtl->recoveryActive = on;
        LocalRecoveryInProgress = on;
    }
    // A replayed checkpoint record at loc whose redo position is redo.
    static CheckPointRecord replayed_checkpoint(XLogRecPtr loc, XLogRecPtr redo)
    {
        CheckPointRecord ckpt = ControlFile->checkPointCopy;
        ckpt.redo = redo;
        ckpt.nextXid = 4242;
        ReadRecPtr = loc;
        RecoveryRestartPoint(&ckpt);
        return ckpt;
    }
};

TEST_F(RestartPointTest, WithoutANewCheckpointRecordTheRestartpointIsSkipped)
{
    ReportRecorder rec;
    EXPECT_FALSE(CreateRestartPoint(0));
    EXPECT_TRUE(rec.has(DEBUG2, "skipping restartpoint, already performed at 0/0"));
    EXPECT_EQ(ControlFile->state, STATE_IN_ARCHIVE_RECOVERY);

    // One at the control file's own redo position is no newer either; a shutdown marks the state.
    XLogRecPtr redo = ControlFile->checkPointCopy.redo;
    replayed_checkpoint(ControlFile->checkPoint, redo);
    rec.clear();
    EXPECT_FALSE(CreateRestartPoint(CKPT_SHUTDOWN));
    EXPECT_TRUE(rec.has(DEBUG2, "skipping restartpoint, already performed at 0/1000020"));
    EXPECT_EQ(control_file_on_disk().state, STATE_SHUT_DOWN_IN_RECOVERY);
    EXPECT_TRUE(checkpoint_lines(rec).empty());

    // Once recovery has ended there is no restartpoint at all.
    enter_recovery(false);
    rec.clear();
    EXPECT_FALSE(CreateRestartPoint(0));
    EXPECT_TRUE(rec.has(DEBUG2, "skipping restartpoint, recovery has already ended"));
}

TEST_F(RestartPointTest, NewCheckpointRecordBecomesTheRestartpoint)
{
    XLogRecPtr loc = {0, 0x1000100};
    XLogRecPtr redo = {0, 0x10000C0};
    XLogRecPtr oldLoc = ControlFile->checkPoint;
    CheckPointRecord ckpt = replayed_checkpoint(loc, redo);
    XLogCtl->lastXactTime = 1000000;
    // The cleanup command gets the restart-point segment's name for %r.
    strcpy(XLogCtl->cleanupCommand, "echo %r > cleanup.out");

    ReportRecorder rec;
    EXPECT_TRUE(CreateRestartPoint(CKPT_IMMEDIATE));
    ControlFileData disk = control_file_on_disk();
    EXPECT_TRUE(XLByteEQ(disk.checkPoint, loc));
    EXPECT_TRUE(XLByteEQ(disk.prevCheckPoint, oldLoc));
    EXPECT_EQ(memcmp(&disk.checkPointCopy, &ckpt, sizeof(ckpt)), 0);
    EXPECT_EQ(disk.state, STATE_IN_ARCHIVE_RECOVERY);
    EXPECT_TRUE(XLByteEQ(GetRedoRecPtr(), redo)) << "insertion compares page LSNs with the restartpoint's redo";

    std::vector<std::string> lines = checkpoint_lines(rec);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "restartpoint starting: immediate");
    EXPECT_EQ(lines[1].rfind("restartpoint complete: wrote ", 0), 0u) << lines[1];
    bool found = false;
    for (const RecordedReport &r : rec.reports()) {
        if (r.level == LOG && r.message == "recovery restart point at 0/10000C0") {
            found = true;
            EXPECT_EQ(r.detail.rfind("last completed transaction was at log time ", 0), 0u) << r.detail;
        }
    }
    EXPECT_TRUE(found);
    Bytes out = read_file("cleanup.out");
    EXPECT_EQ(std::string(out.begin(), out.end()), segment_name(0, 1) + "\n");

    // The same record again is already done.
    rec.clear();
    EXPECT_FALSE(CreateRestartPoint(0));
    EXPECT_TRUE(rec.has(DEBUG2, "skipping restartpoint, already performed at 0/10000C0"));
}

// A resource manager with an unfinished action (here a remembered B-tree
// split) keeps a replayed checkpoint from becoming a restart point until the
// action is done.
TEST_F(RestartPointTest, AnUnfinishedSplitHoldsTheRestartpointBack)
{
    RelFileNode node{1663, 1, 16600};
    btree_xlog_startup();
    log_incomplete_split(node, 1, 2, false);
    XLogRecPtr loc = {0, 0x1000100};
    XLogRecPtr redo = {0, 0x10000C0};
    ReportRecorder rec;
    replayed_checkpoint(loc, redo);
    EXPECT_TRUE(rec.has(DEBUG2, "RM " + std::to_string(RM_BTREE_ID) + " not safe to record restart point at 0/10000C0"));
    EXPECT_TRUE(XLByteEQ(XLogCtl->lastCheckPointRecPtr, XLogRecPtr{0, 0}));
    EXPECT_FALSE(CreateRestartPoint(0));

    forget_matching_split(node, 2, false);
    replayed_checkpoint(loc, redo);
    EXPECT_TRUE(XLByteEQ(XLogCtl->lastCheckPointRecPtr, loc));
    btree_xlog_startup();
}

TEST_F(RestartPointTest, EndOfRecoveryCheckpointFirstLeavesTheControlFileAlone)
{
    replayed_checkpoint({0, 0x1000100}, {0, 0x10000C0});
    // The end-of-recovery checkpoint already moved the state on.
    ControlFile->state = STATE_IN_PRODUCTION;
    ControlFileData before = *ControlFile;
    log_checkpoints = false;
    ReportRecorder rec;
    EXPECT_TRUE(CreateRestartPoint(0));
    EXPECT_TRUE(XLByteEQ(ControlFile->checkPoint, before.checkPoint));
    EXPECT_TRUE(rec.has(DEBUG2, "recovery restart point at 0/10000C0"));
}

} // namespace
