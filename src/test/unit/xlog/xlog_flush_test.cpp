// WAL writing and flushing: one fsync for concurrent flushes, partial pages
// rewritten in place, the end-of-segment work, the background flusher and
// asynchronous commits, flushing during recovery, the sync methods and the
// PANICs of a failing disk.
#include "corvex.h"

#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "support/report_recorder.h"
#include "test_support.h"
#include "utils/guc.h"
#include "xlog/wal_cluster.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

std::string hex(XLogRecPtr p)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%X/%X", p.xlogid, p.xrecoff);
    return buf;
}

class WalFlushTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_ = {sync_method, enableFsync, XLogArchiveMode, wal_level, CheckPointSegments};
        sync_method = SYNC_METHOD_FSYNC;
        enableFsync = false; // the hook still counts every segment fsync
        CheckPointSegments = 3;
        cluster_.emplace();
        counter_.emplace();
    }
    void TearDown() override
    {
        counter_.reset();
        cluster_.reset();
        FileClearFaults();
        sync_method = saved_.method;
        enableFsync = saved_.fsync;
        XLogArchiveMode = saved_.archive_mode;
        wal_level = saved_.level;
        CheckPointSegments = saved_.segments;
    }
    ProcHarness &harness() { return cluster_->harness(); }

    std::optional<WalCluster> cluster_;
    std::optional<FsyncCounter> counter_;
    struct {
        int method;
        bool fsync;
        bool archive_mode;
        int level;
        int segments;
    } saved_;
};

TEST_F(WalFlushTest, ConcurrentFlushesShareOneFsync)
{
    HarnessChild &holder = harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.await();
        LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
        self.report("holding");
        self.await();
        LWLockRelease(WalWritingLock);
        self.report("released");
    });
    auto committer = [](HarnessChild &self) {
        XLogRecPtr end = insert_bytes(10, 0, 100);
        self.report(hex(end));
        self.await();
        // Already flushed: no lock is needed, so this returns although the writing lock is held.
        XLogFlush(kAfterBootstrapRecord);
        self.report("no wait");
        self.await();
        XLogFlush(end);
        self.report("flushed " + hex(GetFlushRecPtr()));
    };
    HarnessChild &a = harness().fork_child(ChildKind::Backend, committer);
    HarnessChild &b = harness().fork_child(ChildKind::Backend, committer);
    EXPECT_EQ(holder.next_report(), "ready");
    EXPECT_EQ(a.next_report(), "ready");
    EXPECT_EQ(b.next_report(), "ready");
    std::string end_a = a.next_report();
    std::string end_b = b.next_report();
    EXPECT_NE(end_a, end_b);
    std::string last = std::max(end_a, end_b);

    holder.send("take");
    EXPECT_EQ(holder.next_report(), "holding");
    a.send("go");
    b.send("go");
    EXPECT_EQ(a.next_report(), "no wait");
    EXPECT_EQ(b.next_report(), "no wait");
    a.send("flush");
    b.send("flush");
    EXPECT_EQ(a.next_report(300), "<timeout>") << "waits for the writing lock";
    holder.send("release");
    EXPECT_EQ(holder.next_report(), "released");
    EXPECT_EQ(a.next_report(), "flushed " + last);
    EXPECT_EQ(b.next_report(), "flushed " + last);
    EXPECT_EQ(counter_->count(), 1) << "one fsync covers both records";
    EXPECT_EQ(harness().wait_child(holder), 0);
    EXPECT_EQ(harness().wait_child(a), 0);
    EXPECT_EQ(harness().wait_child(b), 0);
}

TEST_F(WalFlushTest, WaitersWhoseRecordsWereFlushedMeanwhileDoNotWrite)
{
    // The writing lock's holder flushes past both waiters' records while they
    // wait: on waking they find them flushed and return without a write or an
    // fsync of their own, either of which would PANIC here.
    HarnessChild &holder = harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.await();
        LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
        self.report("holding");
        XLogRecPtr upto;
        if (sscanf(self.await().c_str(), "%X/%X", &upto.xlogid, &upto.xrecoff) != 2)
            return;
        START_CRIT_SECTION();
        XLogWrite(WalWriteRequest{upto, upto}, false, false);
        END_CRIT_SECTION();
        LWLockRelease(WalWritingLock);
        self.report("flushed " + hex(GetFlushRecPtr()));
    });
    auto waiter = [](HarnessChild &self) {
        XLogRecPtr end = insert_bytes(10, 0, 100);
        self.report(hex(end));
        self.await();
        FileInjectFault(FileFaultOp::Write, "qx_xlog/*", 1, EIO);
        FileInjectFault(FileFaultOp::Sync, "qx_xlog/*", 1, EIO);
        XLogFlush(end);
        self.report("flushed " + hex(GetFlushRecPtr()));
    };
    HarnessChild &a = harness().fork_child(ChildKind::Backend, waiter);
    HarnessChild &b = harness().fork_child(ChildKind::Backend, waiter);
    EXPECT_EQ(holder.next_report(), "ready");
    EXPECT_EQ(a.next_report(), "ready");
    EXPECT_EQ(b.next_report(), "ready");
    std::string end_a = a.next_report();
    std::string end_b = b.next_report();
    std::string last = std::max(end_a, end_b);

    holder.send("take");
    EXPECT_EQ(holder.next_report(), "holding");
    a.send("flush");
    b.send("flush");
    EXPECT_EQ(a.next_report(300), "<timeout>") << "waits for the writing lock";
    holder.send(last);
    EXPECT_EQ(holder.next_report(), "flushed " + last);
    EXPECT_EQ(a.next_report(), "flushed " + last);
    EXPECT_EQ(b.next_report(), "flushed " + last);
    EXPECT_EQ(counter_->count(), 1) << "only the holder's flush";
    EXPECT_EQ(harness().wait_child(holder), 0);
    EXPECT_EQ(harness().wait_child(a), 0) << a.stderr_text();
    EXPECT_EQ(harness().wait_child(b), 0) << b.stderr_text();
}

// Whether the process is queued on a lightweight lock, within about 5 s.
bool queued_soon(pid_t pid)
{
    for (int i = 0; i < 5000; i++) {
        QXPROC *proc = BackendPidGetProc(pid);
        if (proc != nullptr && __atomic_load_n(&proc->lwQueued, __ATOMIC_ACQUIRE))
            return true;
        usleep(1000);
    }
    return false;
}

TEST_F(WalFlushTest, ACommitterFlushedByAnotherWakesAheadOfAnExclusiveWaiter)
{
    // The committer queues behind a plain exclusive waiter (the WAL writer's
    // kind of wait). The holder's flush covers its record: it returns as the
    // holder lets go, not only once the exclusive waiter has had its turn.
    HarnessChild &holder = harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.await();
        LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
        self.report("holding");
        XLogRecPtr upto;
        if (sscanf(self.await().c_str(), "%X/%X", &upto.xlogid, &upto.xrecoff) != 2)
            return;
        START_CRIT_SECTION();
        XLogWrite(WalWriteRequest{upto, upto}, false, false);
        END_CRIT_SECTION();
        LWLockRelease(WalWritingLock);
        self.report("released");
    });
    HarnessChild &exclusive = harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.await();
        LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
        self.report("got");
        self.await();
        LWLockRelease(WalWritingLock);
        self.report("released");
    });
    HarnessChild &committer = harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        XLogRecPtr end = insert_bytes(10, 0, 100);
        self.report(hex(end));
        self.await();
        XLogFlush(end);
        self.report("flushed");
    });
    EXPECT_EQ(holder.next_report(), "ready");
    EXPECT_EQ(exclusive.next_report(), "ready");
    EXPECT_EQ(committer.next_report(), "ready");
    std::string end = committer.next_report();

    holder.send("take");
    EXPECT_EQ(holder.next_report(), "holding");
    exclusive.send("go");
    ASSERT_TRUE(queued_soon(exclusive.pid()));
    committer.send("flush");
    ASSERT_TRUE(queued_soon(committer.pid()));
    holder.send(end);
    EXPECT_EQ(holder.next_report(), "released");
    EXPECT_EQ(exclusive.next_report(), "got");
    EXPECT_EQ(committer.next_report(), "flushed") << "woken by the flush that covered it";
    exclusive.send("release");
    EXPECT_EQ(exclusive.next_report(), "released");
    EXPECT_EQ(counter_->count(), 1) << "only the holder's flush";
    EXPECT_EQ(harness().wait_child(holder), 0);
    EXPECT_EQ(harness().wait_child(exclusive), 0);
    EXPECT_EQ(harness().wait_child(committer), 0) << committer.stderr_text();
}

TEST_F(WalFlushTest, ARecordFlushedByAnotherNeedsNeitherLockNorSpinlock)
{
    // Another process's flush covered our record after we last looked: the
    // published flushed position tells, while the writing lock and the
    // spinlock of the shared result are both held elsewhere.
    auto inserter = [](HarnessChild &self) {
        XLogRecPtr end = insert_bytes(10, 0, 100);
        self.report(hex(end));
        self.await();
        XLogFlush(end);
        self.report("flushed");
        self.await();
    };
    HarnessChild &early = harness().fork_child(ChildKind::Backend, inserter);
    EXPECT_EQ(early.next_report(), "ready");
    std::string end_early = early.next_report();
    HarnessChild &late = harness().fork_child(ChildKind::Backend, inserter);
    EXPECT_EQ(late.next_report(), "ready");
    std::string end_late = late.next_report();
    late.send("flush");
    EXPECT_EQ(late.next_report(), "flushed");
    EXPECT_EQ(counter_->count(), 1);

    HarnessChild &holder = harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.await();
        LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
        SpinAcquire(&XLogCtl->infoLock);
        self.report("holding");
        self.await();
        SpinRelease(&XLogCtl->infoLock);
        LWLockRelease(WalWritingLock);
        self.report("released");
    });
    EXPECT_EQ(holder.next_report(), "ready");
    holder.send("take");
    EXPECT_EQ(holder.next_report(), "holding");
    early.send("flush");
    EXPECT_EQ(early.next_report(2000), "flushed") << "covered by the later record's flush";
    holder.send("release");
    EXPECT_EQ(holder.next_report(), "released");
    EXPECT_EQ(counter_->count(), 1) << "no flush of its own";
    for (HarnessChild *kid : {&early, &late}) {
        kid->send("exit");
        EXPECT_EQ(harness().wait_child(*kid), 0) << kid->stderr_text();
    }
    EXPECT_EQ(harness().wait_child(holder), 0);
}

TEST_F(WalFlushTest, APublishedPositionInALaterLogCoversARecordOfAnEarlierOne)
{
    // The published word orders log id above offset: a flush that reached the
    // next log covers any record of this one, however far into it.
    XLogRecPtr later = {1, 0x100};
    XLogRecPtr record = {0, 0x2000000};
    XLogCtl->flushedUpTo = wal_position_word(later);
    XLogFlush(record);
    EXPECT_EQ(hex(LogwrtResult.Flush), hex(later));
    EXPECT_EQ(hex(LogwrtResult.Write), hex(later));
    EXPECT_EQ(counter_->count(), 0) << "no flush of its own";
}

TEST_F(WalFlushTest, PartialPageIsRewrittenInPlace)
{
    XLogRecPtr end1 = insert_bytes(10, 0, 100, 'a');
    XLogFlush(end1);
    EXPECT_EQ(hex(LogwrtResult.Write), hex(end1)) << "written counts only up to the request";
    EXPECT_EQ(hex(GetFlushRecPtr()), hex(end1));
    XLogRecPtr end2 = insert_bytes(10, 0, 100, 'b');
    EXPECT_TRUE(XLogNeedsFlush(end2));
    EXPECT_FALSE(XLogNeedsFlush(end1));
    XLogFlush(end2);
    EXPECT_FALSE(XLogNeedsFlush(end2));
    EXPECT_EQ(counter_->count(), 2);

    Bytes seg = read_file(segment_path(0, 1));
    ASSERT_EQ(seg.size(), Size(XLogSegSize));
    DecodedRecord r1 = decode_record(seg, 128);
    DecodedRecord r2 = decode_record(seg, end1.xrecoff - 0x1000000);
    EXPECT_TRUE(r1.crc_ok);
    EXPECT_TRUE(r2.crc_ok);
    EXPECT_EQ(r2.body, Bytes(100, 'b'));
    // Flushing again is free.
    XLogFlush(end2);
    EXPECT_EQ(counter_->count(), 2);
}

TEST_F(WalFlushTest, CompletedSegmentIsSyncedAndAnnouncedWithoutAFlushRequest)
{
    XLogArchiveMode = true;
    wal_level = WAL_LEVEL_ARCHIVE;
    // With 8 buffers the ring fills after 8 pages: insertion writes, never asking for a flush.
    uint32 inserted = 0;
    XLogRecPtr end{};
    while (end.xrecoff < 2 * XLogSegSize + 10 * XLOG_BLCKSZ) {
        end = insert_bytes(10, 0, 8000, char('a' + inserted % 26));
        inserted++;
    }
    struct stat st;
    EXPECT_EQ(stat("qx_xlog/archive_status/000000010000000000000001.ready", &st), 0);
    EXPECT_NE(stat("qx_xlog/archive_status/000000010000000000000002.ready", &st), 0) << "segment 2 is not complete";
    EXPECT_EQ(counter_->count(), 1);
    XLogRecPtr flushed = GetFlushRecPtr();
    EXPECT_EQ(hex(flushed), "0/2000000") << "the segment end, reached by writes alone";
    EXPECT_GT(GetLastSegSwitchTime(), 0);

    // Every record of segment 1 reads back with a good checksum, continuation pages included.
    Bytes seg = read_file(segment_path(0, 1));
    uint32 off = 128;
    int records = 0;
    // Up to the record that continues in segment 2.
    while (off + read_at<uint32>(seg, off + 16) + 2 * (SizeOfXLogShortPHD + 4) < XLogSegSize) {
        DecodedRecord rec = decode_record(seg, off);
        ASSERT_TRUE(rec.crc_ok) << "at " << off;
        records++;
        uint32 end_off = rec.end;
        if (end_off >= XLogSegSize)
            break;
        off = next_record_offset(seg, end_off);
    }
    EXPECT_GT(records, 2000);
}

// Ten pages in a ring of eight: the flush writes buffers 2..7 and then 0..1, across the array's end.
TEST_F(WalFlushTest, FlushAcrossTheEndOfTheBufferRing)
{
    std::vector<XLogRecPtr> ends;
    while (ends.empty() || ends.back().xrecoff < 0x1000000 + 9 * XLOG_BLCKSZ + 100)
        ends.push_back(insert_bytes(10, 0, 3000, char('a' + ends.size() % 26)));
    EXPECT_EQ(counter_->count(), 0) << "reusing buffers wrote, but did not flush";
    XLogFlush(ends.back());
    EXPECT_EQ(counter_->count(), 1);

    Bytes seg = read_file(segment_path(0, 1));
    uint32 off = 128;
    for (Size i = 0; i < ends.size(); i++) {
        DecodedRecord rec = decode_record(seg, off);
        ASSERT_TRUE(rec.crc_ok) << "record " << i << " at " << off;
        EXPECT_EQ(rec.body, Bytes(3000, char('a' + i % 26)));
        EXPECT_EQ(MAXALIGN(rec.end), ends[i].xrecoff - 0x1000000);
        off = next_record_offset(seg, rec.end);
    }
}

// Pages 6..9 sit in buffers 6, 7, 0 and 1 of the ring of eight: they go out
// in one write (a second write call would fail here), and the segment holds
// every record whole.
TEST_F(WalFlushTest, GroupAcrossTheEndOfTheRingIsOneWrite)
{
    constexpr uint32 start = 0x1000000;
    HarnessChild &child = harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        auto fill_to = [](uint32 until) {
            XLogRecPtr end{};
            while (end.xrecoff < until)
                end = insert_bytes(10, 0, 3000, 'r');
            return end;
        };
        XLogFlush(fill_to(start + 6 * XLOG_BLCKSZ + 100));
        XLogRecPtr end = fill_to(start + 9 * XLOG_BLCKSZ + 100);
        if (!XLByteLE(GetXLogWriteRecPtr(), XLogRecPtr{0, start + 7 * XLOG_BLCKSZ})) {
            self.report("page 6 was written before the flush");
            return;
        }
        FileInjectFault(FileFaultOp::Write, "qx_xlog/000000010000000000000001", 2, EIO);
        XLogFlush(end);
        self.report(XLByteEQ(GetFlushRecPtr(), end) ? "flushed" : "not flushed");
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "flushed") << child.stderr_text();
    EXPECT_EQ(harness().wait_child(child), 0);

    Bytes seg = read_file(segment_path(0, 1));
    uint32 off = 128;
    int records = 0;
    while (off < 9 * XLOG_BLCKSZ) {
        DecodedRecord rec = decode_record(seg, off);
        ASSERT_TRUE(rec.crc_ok) << "at " << off;
        EXPECT_EQ(rec.body, Bytes(3000, 'r'));
        records++;
        off = next_record_offset(seg, rec.end);
    }
    EXPECT_GT(records, 20);
}

// When insertion must reuse a buffer of the full ring, every complete page is
// written at once, so the next seven advances find their buffers free.
TEST_F(WalFlushTest, ReusingABufferOfTheFullRingWritesEveryCompletePage)
{
    const uint32 start = 0x1000000;
    auto fill_to = [](uint32 until) {
        XLogRecPtr end{};
        while (end.xrecoff < until)
            end = insert_bytes(10, 0, 3000);
        return end;
    };
    // Page 8 takes the buffer of page 0: pages 0..7 are written.
    fill_to(start + 8 * XLOG_BLCKSZ + 100);
    EXPECT_EQ(hex(GetXLogWriteRecPtr()), hex(XLogRecPtr{0, start + 8 * XLOG_BLCKSZ}));
    // Pages 9..15 take the buffers of pages 1..7, written already: no write.
    fill_to(start + 15 * XLOG_BLCKSZ + 100);
    EXPECT_EQ(hex(GetXLogWriteRecPtr()), hex(XLogRecPtr{0, start + 8 * XLOG_BLCKSZ}));
    // Page 16 takes the buffer of page 8: pages 8..15 are written.
    XLogRecPtr end = fill_to(start + 16 * XLOG_BLCKSZ + 100);
    EXPECT_EQ(hex(GetXLogWriteRecPtr()), hex(XLogRecPtr{0, start + 16 * XLOG_BLCKSZ}));
    EXPECT_EQ(counter_->count(), 0) << "written, not flushed";

    XLogFlush(end);
    Bytes seg = read_file(segment_path(0, 1));
    uint32 off = 128;
    int records = 0;
    while (off < end.xrecoff - start) {
        DecodedRecord rec = decode_record(seg, off);
        ASSERT_TRUE(rec.crc_ok) << "at " << off;
        EXPECT_EQ(rec.body, Bytes(3000, 'x'));
        records++;
        off = next_record_offset(seg, rec.end);
    }
    EXPECT_GT(records, 40);
}

// A flush of WAL already written reopens the segment that holds it when another one (or none) is open.
TEST_F(WalFlushTest, FlushReopensTheSegmentOfTheWrittenEnd)
{
    XLogRecPtr end = insert_bytes(10, 0, 100);
    {
        CritSectionGuard crit;
        LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
        XLogWrite(WalWriteRequest{end, {0, 0}}, false, false);
        LWLockRelease(WalWritingLock);
    }
    EXPECT_EQ(counter_->count(), 0);
    EXPECT_TRUE(XLogNeedsFlush(end));
    ASSERT_GE(openLogFile, 0);
    // Another segment is open now.
    XLogFileClose();
    bool use_existent = true;
    openLogFile = XLogFileInit(0, 2, &use_existent, true);
    openLogSeg = 2;
    XLogFlush(end);
    EXPECT_EQ(counter_->count(), 1);
    EXPECT_GE(openLogFile, 0);
    EXPECT_EQ(openLogSeg, 1u) << "the fsync went to the segment holding the record";
    EXPECT_FALSE(XLogNeedsFlush(end));
    // And with none open at all.
    end = insert_bytes(10, 0, 100);
    {
        CritSectionGuard crit;
        LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
        XLogWrite(WalWriteRequest{end, {0, 0}}, false, false);
        LWLockRelease(WalWritingLock);
    }
    XLogFileClose();
    XLogFlush(end);
    EXPECT_EQ(counter_->count(), 2);
    EXPECT_EQ(openLogSeg, 1u);
}

// Changing the method syncs the open segment; it is reopened only when the open flags differ.
TEST_F(WalFlushTest, ChangingTheSyncMethod)
{
    enableFsync = true;
    XLogFlush(insert_bytes(10, 0, 100));
    ASSERT_GE(openLogFile, 0);
    assign_xlog_sync_method(SYNC_METHOD_FDATASYNC, nullptr);
    EXPECT_GE(openLogFile, 0) << "fsync and fdatasync open the same way";
    sync_method = SYNC_METHOD_FDATASYNC;
    assign_xlog_sync_method(SYNC_METHOD_OPEN_DSYNC, nullptr);
    EXPECT_EQ(openLogFile, -1);
    sync_method = SYNC_METHOD_OPEN_DSYNC;
    XLogRecPtr end = insert_bytes(10, 0, 100);
    XLogFlush(end);
    EXPECT_EQ(hex(GetFlushRecPtr()), hex(end));
    int flags = fcntl(openLogFile, F_GETFL);
    EXPECT_EQ(flags & O_DSYNC, O_DSYNC);
}

// Synchronous writes with nobody reading the segments back go around the
// page cache: the pages on disk are the same, written with the open flag.
TEST_F(WalFlushTest, SynchronousWritesOfAnUnreadLogAreDirect)
{
    enableFsync = true;
    sync_method = SYNC_METHOD_OPEN_DSYNC;
    if (openLogFile >= 0)
        XLogFileClose();
    XLogRecPtr end1 = insert_bytes(10, 0, 100, 'a');
    XLogFlush(end1);
    ASSERT_GE(openLogFile, 0);
    // A file system without direct I/O opens the plain way; the bytes must be right either way.
    std::string probe_path = segment_path(0, 1) + ".probe";
    int probe = open(probe_path.c_str(), O_RDWR | O_CREAT | O_DIRECT, 0600);
    bool direct_supported = probe >= 0;
    if (probe >= 0)
        close(probe);
    unlink(probe_path.c_str());
    int flags = fcntl(openLogFile, F_GETFL);
    EXPECT_EQ(flags & O_DSYNC, O_DSYNC);
    EXPECT_EQ((flags & O_DIRECT) != 0, direct_supported);

    // The partial page is rewritten in place, from the aligned buffer, across a page boundary too.
    XLogRecPtr end2 = insert_bytes(10, 0, 100, 'b');
    XLogFlush(end2);
    XLogRecPtr end3 = insert_bytes(10, 0, 9000, 'c');
    XLogFlush(end3);
    EXPECT_EQ(hex(GetFlushRecPtr()), hex(end3));
    EXPECT_EQ(counter_->count(), 0) << "no fsync under open_datasync";
    Bytes seg = read_file(segment_path(0, 1));
    ASSERT_EQ(seg.size(), Size(XLogSegSize));
    DecodedRecord r2 = decode_record(seg, end1.xrecoff - 0x1000000);
    DecodedRecord r3 = decode_record(seg, end2.xrecoff - 0x1000000);
    EXPECT_TRUE(r2.crc_ok);
    EXPECT_EQ(r2.body, Bytes(100, 'b'));
    EXPECT_TRUE(r3.crc_ok);
    EXPECT_EQ(r3.body, Bytes(9000, 'c'));

    // Back to fsync: the file is reopened without either flag.
    assign_xlog_sync_method(SYNC_METHOD_FSYNC, nullptr);
    EXPECT_EQ(openLogFile, -1);
    sync_method = SYNC_METHOD_FSYNC;
    XLogFlush(insert_bytes(10, 0, 100));
    flags = fcntl(openLogFile, F_GETFL);
    EXPECT_EQ(flags & (O_DIRECT | O_DSYNC), 0);
}

TEST_F(WalFlushTest, BackgroundFlushWritesCompletedPagesAndAsyncCommits)
{
    EXPECT_FALSE(XLogBackgroundFlush()) << "nothing to do";
    XLogRecPtr end = insert_bytes(10, 0, 12000);
    EXPECT_TRUE(XLogBackgroundFlush());
    EXPECT_EQ(hex(GetFlushRecPtr()), "0/1002000") << "only the completed page";
    EXPECT_FALSE(XLogBackgroundFlush());

    XLogSetAsyncXactLSN(end);
    EXPECT_TRUE(XLogBackgroundFlush());
    EXPECT_EQ(hex(GetFlushRecPtr()), hex(end));
    EXPECT_FALSE(XLogBackgroundFlush());
}

// Once the written log is past the middle of a segment, the background
// flush makes the next segment, so that the write entering it (under
// WalWritingLock) finds it ready; before that a checkpoint's recycling may
// still supply it. It looks once per segment, not at every round.
TEST_F(WalFlushTest, BackgroundFlushReadiesTheNextSegmentPastTheMiddle)
{
    struct stat st;
    const std::string next = segment_path(0, 2);
    const uint32 middle = XLogSegSize + XLogSegSize / 2;
    auto fill_into_page_after = [](uint32 page_start) {
        XLogRecPtr end{};
        while (end.xrecoff < page_start + 200)
            end = insert_bytes(10, 0, 1000);
        ASSERT_LT(end.xrecoff, page_start + XLOG_BLCKSZ);
    };
    ASSERT_NE(stat(next.c_str(), &st), 0) << "a new cluster has one segment";

    // Written up to the middle exactly: not yet.
    fill_into_page_after(middle);
    EXPECT_TRUE(XLogBackgroundFlush());
    ASSERT_EQ(hex(GetXLogWriteRecPtr()), hex(XLogRecPtr{0, middle}));
    EXPECT_NE(stat(next.c_str(), &st), 0) << "made before the middle";

    // One page past it: made, whole, and only the one.
    fill_into_page_after(middle + XLOG_BLCKSZ);
    EXPECT_TRUE(XLogBackgroundFlush());
    ASSERT_EQ(hex(GetXLogWriteRecPtr()), hex(XLogRecPtr{0, middle + XLOG_BLCKSZ}));
    ASSERT_EQ(stat(next.c_str(), &st), 0) << "not made past the middle";
    EXPECT_EQ(uint64(st.st_size), uint64(XLogSegSize));
    EXPECT_NE(stat(segment_path(0, 3).c_str(), &st), 0) << "one segment ahead only";

    // Not looked for again in this segment.
    ASSERT_EQ(unlink(next.c_str()), 0);
    fill_into_page_after(middle + 2 * XLOG_BLCKSZ);
    EXPECT_TRUE(XLogBackgroundFlush());
    EXPECT_NE(stat(next.c_str(), &st), 0) << "segment 1 was seen to already";
}

TEST_F(WalFlushTest, AsyncCommitWakesTheWriterOnlyWhenNeeded)
{
    static Latch latch;
    InitSharedLatch(&latch);
    ProcGlobal->walWriterLatchRef = &latch;

    // Awake writer, and everything before the record's page is flushed: it will come by itself.
    XLogRecPtr end = insert_bytes(10, 0, 100);
    XLogSetAsyncXactLSN(end);
    EXPECT_FALSE(latch.setFlag);
    EXPECT_EQ(hex(XLogCtl->asyncXactLSN), hex(end));

    // A sleeping writer is woken.
    SetWalWriterSleeping(true);
    XLogSetAsyncXactLSN(end);
    EXPECT_TRUE(latch.setFlag);
    SetWalWriterSleeping(false);

    // Awake, but a whole page waits: woken too.
    latch.setFlag = 0;
    XLogRecPtr far = insert_bytes(10, 0, 9000);
    XLogSetAsyncXactLSN(far);
    EXPECT_TRUE(latch.setFlag);
    // The position never moves back.
    XLogSetAsyncXactLSN(end);
    EXPECT_EQ(hex(XLogCtl->asyncXactLSN), hex(far));
    ProcGlobal->walWriterLatchRef = nullptr;
}

// Complete but unwritten WAL, from the written position to the insert page's start.
uint64 unwritten_complete()
{
    XLogRecPtr insert = GetXLogInsertRecPtr();
    XLogRecPtr written = XLogCtl->LogwrtResult.Write;
    uint64 at = uint64(insert.xlogid) * XLogFileSize + insert.xrecoff / XLOG_BLCKSZ * XLOG_BLCKSZ;
    uint64 from = uint64(written.xlogid) * XLogFileSize + written.xrecoff;
    return at > from ? at - from : 0;
}

TEST_F(WalFlushTest, BulkInsertWakesTheWriterEachQuarterOfTheRing)
{
    static Latch latch;
    InitSharedLatch(&latch);
    ProcGlobal->walWriterLatchRef = &latch;
    const uint64 quarter = uint64(XLogCtl->XLogCacheBlck + 1) * XLOG_BLCKSZ / 4;
    ASSERT_GT(quarter, uint64(XLOG_BLCKSZ)) << "the steps below need a ring of more than four pages";

    // Woken at the first page completed with a quarter of the ring waiting, not before.
    uint64 before = 0;
    while (!latch.setFlag) {
        before = unwritten_complete();
        ASSERT_LT(before, quarter) << "not woken when a quarter waited";
        insert_bytes(10, 0, 1000);
    }
    EXPECT_GE(unwritten_complete(), quarter);

    // Not again for the next pages: the writer was told already.
    latch.setFlag = 0;
    uint64 woken_at = unwritten_complete();
    while (unwritten_complete() < woken_at + quarter - XLOG_BLCKSZ) {
        insert_bytes(10, 0, 1000);
        ASSERT_FALSE(latch.setFlag) << "woken again within a quarter";
    }
    // A quarter further on, it is woken again.
    while (!latch.setFlag && unwritten_complete() < woken_at + quarter + XLOG_BLCKSZ)
        insert_bytes(10, 0, 1000);
    EXPECT_TRUE(latch.setFlag);

    // Once the writer caught up, a few completed pages do not wake it.
    EXPECT_TRUE(XLogBackgroundFlush());
    latch.setFlag = 0;
    while (unwritten_complete() < XLOG_BLCKSZ)
        insert_bytes(10, 0, 1000);
    EXPECT_FALSE(latch.setFlag);
    ProcGlobal->walWriterLatchRef = nullptr;
}

TEST(WalWriterBehind, AQuarterOfTheRingUnwrittenSinceTheLastWake)
{
    const uint64 ring = 32 * XLOG_BLCKSZ; // a quarter: 65536 bytes
    const XLogRecPtr none{0, 0};
    struct Case {
        XLogRecPtr written, completed, woken_for;
        bool wake;
    } cases[] = {
        {{0, 0x1000000}, {0, 0x1010000}, none, true},         // exactly a quarter unwritten
        {{0, 0x1000001}, {0, 0x1010000}, none, false},        // one byte less
        {{0, 0x1010000}, {0, 0x1010000}, none, false},        // all written
        {{0, 0x1020000}, {0, 0x1010000}, none, false},        // written beyond (another process wrote)
        {{0, 0x1000000}, {0, 0x1020000}, {0, 0x1010000}, true},  // a quarter since the last wake
        {{0, 0x1000000}, {0, 0x1020000}, {0, 0x1010001}, false}, // one byte less since it
        {{0, 0x1000000}, {0, 0x1020000}, {0, 0x2000000}, true},  // the last wake lies ahead: a new log
        {{0, 0xFEFF0000}, {1, 0}, none, true},                // across the end of a log id
        {{0, 0xFEFF0001}, {1, 0}, none, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XLogWriterBehind(c.written, c.completed, c.woken_for, ring), c.wake)
            << hex(c.written) << " " << hex(c.completed) << " " << hex(c.woken_for);
}

TEST_F(WalFlushTest, OpenDatasyncFlushesWithoutFsync)
{
    sync_method = SYNC_METHOD_OPEN_DSYNC;
    XLogRecPtr end = insert_bytes(10, 0, 100);
    XLogFlush(end);
    EXPECT_EQ(hex(GetFlushRecPtr()), hex(end));
    EXPECT_EQ(counter_->count(), 0);
}

// Under the open_ methods every write is synchronous: WAL written to free a
// buffer counts as flushed, and flushing it later has nothing to do. Under
// fsync and fdatasync it stays unflushed until a flush is asked for.
TEST_F(WalFlushTest, WritesOfTheSynchronousMethodsCountAsFlushed)
{
    struct Case {
        int method;
        bool flushed;
    };
    const Case cases[] = {{SYNC_METHOD_FSYNC, false},
                          {SYNC_METHOD_FDATASYNC, false},
                          {SYNC_METHOD_OPEN_DSYNC, true},
                          {SYNC_METHOD_OPEN, true}};
    XLogRecPtr end = GetXLogInsertRecPtr();
    for (const Case &c : cases) {
        sync_method = c.method;
        XLogRecPtr written_before = GetXLogWriteRecPtr();
        // Nine pages: the ring of eight is written at least once, with no flush asked for.
        uint32 until = end.xrecoff + 9 * XLOG_BLCKSZ;
        while (end.xrecoff < until)
            end = insert_bytes(10, 0, 3000);
        XLogRecPtr written = GetXLogWriteRecPtr();
        ASSERT_TRUE(XLByteLT(written_before, written)) << c.method;
        EXPECT_EQ(hex(GetFlushRecPtr()) == hex(written), c.flushed) << c.method;
        EXPECT_EQ(XLogNeedsFlush(written), !c.flushed) << c.method;
    }
    EXPECT_EQ(counter_->count(), 0) << "no flush was asked for";
}

TEST_F(WalFlushTest, RecoveryMovesTheMinimumRecoveryPointInstead)
{
    XLogCtl->recoveryActive = true;
    XLogCtl->replayingEnd = {0, 0x1000100};
    ControlFile->minRecoveryPoint = {0, 0x1000080};
    HarnessChild &child = harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        ReportRecorder recorder;
        bool needs_before = XLogNeedsFlush(XLogRecPtr{0, 0x1000050});
        bool needs_after = XLogNeedsFlush(XLogRecPtr{0, 0x1000200});
        XLogFlush(XLogRecPtr{0, 0x1000090});
        std::string point1 = hex(ControlFile->minRecoveryPoint);
        XLogFlush(XLogRecPtr{0, 0x1000200});
        std::string point2 = hex(ControlFile->minRecoveryPoint);
        auto warnings = recorder.messages(WARNING);
        self.report(std::to_string(needs_before) + std::to_string(needs_after) + " " + point1 + " " + point2 + " " +
                    (warnings.empty() ? "-" : warnings[0]));
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(),
              "01 0/1000100 0/1000100 xlog min recovery request 0/1000200 is past current point 0/1000100");
    EXPECT_EQ(harness().wait_child(child), 0);
    EXPECT_EQ(counter_->count(), 0) << "no WAL is written in recovery";
    ControlFileData copy = *ControlFile;
    ReadControlFile();
    EXPECT_EQ(hex(ControlFile->minRecoveryPoint), "0/1000100") << "the control file itself was rewritten";
    *ControlFile = copy;
}

TEST_F(WalFlushTest, CrashRecoveryLeavesTheMinimumRecoveryPointAlone)
{
    XLogCtl->recoveryActive = true;
    XLogCtl->replayingEnd = {0, 0x1000100};
    ControlFile->minRecoveryPoint = {0, 0};
    HarnessChild &child = harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        ReportRecorder recorder;
        bool needs = XLogNeedsFlush(XLogRecPtr{0, 0x1000200});
        XLogFlush(XLogRecPtr{0, 0x1000200});
        self.report(std::to_string(needs) + " " + hex(ControlFile->minRecoveryPoint) + " " +
                    std::to_string(recorder.messages(WARNING).size()));
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "0 0/0 0");
    EXPECT_EQ(harness().wait_child(child), 0);
}

TEST_F(WalFlushTest, FailingDiskIsAPanic)
{
    struct Case {
        FileFaultOp op;
        int flushed_to;   /* how far into the segment a flush before the fault goes; -1: none */
        int page;         /* the page the failing flush ends in */
        const char *message;
    };
    constexpr int kPage = XLOG_BLCKSZ;
    /*
     * The message names the write the group made: from the block the last
     * flush ended in to the block after the failing flush's end, within a
     * page a commit's few blocks and not its whole page.
     */
    const Case cases[] = {
        {FileFaultOp::Write, -1, 0,
         "could not write to log file 0, segment 1 at offset 0, length 4096: Input/output error"},
        /* pages 6..9, in buffers 6, 7, 0 and 1: the group's own offset and length, across the ring's end */
        {FileFaultOp::Write, 6 * kPage + 100, 9,
         "could not write to log file 0, segment 1 at offset 49152, length 28672: Input/output error"},
        /* the last flush ended in page 6's second half: its first half is not written again */
        {FileFaultOp::Write, 6 * kPage + 4200, 9,
         "could not write to log file 0, segment 1 at offset 53248, length 24576: Input/output error"},
        {FileFaultOp::Sync, -1, 0, "could not fsync log file 0, segment 1: Input/output error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // A PANIC leaves the shared state as it was (locks held): each case gets a new cluster.
        cluster_.reset();
        cluster_.emplace();
        HarnessChild &child = harness().fork_child(ChildKind::Backend, [c](HarnessChild &self) {
            auto fill_to = [](uint32 offset) {
                XLogRecPtr end{};
                while (end.xrecoff < 0x1000000 + offset)
                    end = insert_bytes(10, 0, 3000, 'r');
                return end;
            };
            if (c.flushed_to >= 0)
                XLogFlush(fill_to(uint32(c.flushed_to)));
            FileInjectFault(c.op, "qx_xlog/000000010000000000000001", 1, EIO);
            XLogRecPtr end = fill_to(uint32(c.page) * XLOG_BLCKSZ + 100);
            self.report("flushing");
            XLogFlush(end);
            self.report("survived");
        });
        EXPECT_EQ(child.next_report(), "ready");
        EXPECT_EQ(child.next_report(), "flushing");
        int status = harness().wait_child(child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        EXPECT_NE(child.stderr_text().find(c.message), std::string::npos) << child.stderr_text();
    }
}

// Direct I/O only for synchronous writes of a log nobody reads back, and
// never for the WAL receiver, whose writes are not page-aligned.
TEST(WalSyncMethod, DirectWritesOnlyForAnUnreadSynchronousLog)
{
    struct Case {
        const char *what;
        int method;
        bool fsync;
        int level;
        bool archive_mode;
        int senders;
        AuxProcessKind kind;
        bool direct;
    };
    const AuxProcessKind none = MyAuxProcType;
    const Case cases[] = {
        {"open_datasync, minimal", SYNC_METHOD_OPEN_DSYNC, true, WAL_LEVEL_MINIMAL, false, 0, none, true},
        {"open_sync, minimal", SYNC_METHOD_OPEN, true, WAL_LEVEL_MINIMAL, false, 0, none, true},
        {"fdatasync", SYNC_METHOD_FDATASYNC, true, WAL_LEVEL_MINIMAL, false, 0, none, false},
        {"fsync", SYNC_METHOD_FSYNC, true, WAL_LEVEL_MINIMAL, false, 0, none, false},
        {"fsync off", SYNC_METHOD_OPEN_DSYNC, false, WAL_LEVEL_MINIMAL, false, 0, none, false},
        {"archive level", SYNC_METHOD_OPEN_DSYNC, true, WAL_LEVEL_ARCHIVE, false, 0, none, false},
        {"archiving", SYNC_METHOD_OPEN_DSYNC, true, WAL_LEVEL_ARCHIVE, true, 0, none, false},
        {"archive_mode at minimal", SYNC_METHOD_OPEN_DSYNC, true, WAL_LEVEL_MINIMAL, true, 0, none, true},
        {"one sender", SYNC_METHOD_OPEN_DSYNC, true, WAL_LEVEL_MINIMAL, false, 1, none, false},
        {"WAL receiver", SYNC_METHOD_OPEN_DSYNC, true, WAL_LEVEL_MINIMAL, false, 0, WalReceiverProcess, false},
    };
    bool saved_fsync = enableFsync;
    int saved_level = wal_level;
    bool saved_archive = XLogArchiveMode;
    int saved_senders = max_wal_senders;
    for (const Case &c : cases) {
        enableFsync = c.fsync;
        wal_level = c.level;
        XLogArchiveMode = c.archive_mode;
        max_wal_senders = c.senders;
        MyAuxProcType = c.kind;
        EXPECT_EQ(wal_direct_io_bit(c.method), c.direct ? O_DIRECT : 0) << c.what;
    }
    MyAuxProcType = none;
    enableFsync = saved_fsync;
    wal_level = saved_level;
    XLogArchiveMode = saved_archive;
    max_wal_senders = saved_senders;
}

// The one-word form of a position keeps the order of positions across log
// ids, and gives the position back.
TEST(WalPositionWord, OrderAndRoundTrip)
{
    const XLogRecPtr positions[] = {{0, 0}, {0, 0x1000020}, {0, 0xFFFFFFFF}, {1, 0}, {1, 0x10}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (size_t i = 0; i < std::size(positions); i++) {
        uint64 w = wal_position_word(positions[i]);
        XLogRecPtr back = {uint32(w >> 32), uint32(w)};
        EXPECT_EQ(hex(back), hex(positions[i]));
        if (i > 0) {
            EXPECT_LT(wal_position_word(positions[i - 1]), w) << hex(positions[i]);
        }
    }
}

TEST(WalSyncMethod, OpenFlagsAndCheckpointDistance)
{
    bool saved_fsync = enableFsync;
    enableFsync = true;
    EXPECT_EQ(get_sync_bit(SYNC_METHOD_FSYNC), 0);
    EXPECT_EQ(get_sync_bit(SYNC_METHOD_FDATASYNC), 0);
    EXPECT_EQ(get_sync_bit(3), 0);
    EXPECT_EQ(get_sync_bit(SYNC_METHOD_OPEN), O_SYNC);
    EXPECT_EQ(get_sync_bit(SYNC_METHOD_OPEN_DSYNC), O_DSYNC);
    auto err = catch_error([] { (void) get_sync_bit(5); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "unrecognized wal_sync_method: 5");
    enableFsync = false;
    EXPECT_EQ(get_sync_bit(SYNC_METHOD_OPEN_DSYNC), 0) << "no synchronous writes with fsync off";
    enableFsync = saved_fsync;

    int saved_segments = CheckPointSegments;
    XLogRecPtr saved_redo = RedoRecPtr;
    CheckPointSegments = 3;
    RedoRecPtr = {0, 0x1000020};
    EXPECT_FALSE(XLogCheckpointNeeded(0, 2));
    EXPECT_TRUE(XLogCheckpointNeeded(0, 3)) << "two segments after the redo position's";
    EXPECT_TRUE(XLogCheckpointNeeded(0x1000000, 1)) << "log ids far apart";
    RedoRecPtr = {0, 0xFE000000};
    EXPECT_FALSE(XLogCheckpointNeeded(1, 0));
    EXPECT_TRUE(XLogCheckpointNeeded(1, 1)) << "counting across the log id boundary";
    CheckPointSegments = saved_segments;
    RedoRecPtr = saved_redo;
}

} // namespace
