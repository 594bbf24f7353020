// Writing pages out of the shared pool: WAL before data, the error context
// of a failed write, the checkpoint's pass (what it owes, what it skips, what
// another backend dirtied), the background writer's cleaning scan and its
// smoothing, and the whole-relation and whole-database flushes and drops.
#include "corvex.h"

#include "access/xlog.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/qxstat.h"
#include "buffer_state.h"
#include "storage/buf_internals.h"
#include "support/buffer_relation.h"
#include "support/proc_harness.h"
#include "support/report_recorder.h"
#include "support/writeback_recorder.h"
#include "test_support.h"
#include "utils/resowner.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The byte at offset 4000 of a block as the file holds it.
char byte_on_disk(const char *path, BlockNumber block)
{
    // The file is opened afresh for each call and read with pread, so the byte is the kernel's
    // copy: a page changed only in the pool still shows its old byte. With 8192-byte blocks, block
    // 3 is read at 3 * 8192 + 4000 = 28576. The offset counts from the start of the named file, so
    // a block of a later segment needs that segment's path and a number counted from its start.
    int fd = open(path, O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    char c = 0;
    EXPECT_EQ(pread(fd, &c, 1, (off_t) block * BLCKSZ + 4000), 1);
    close(fd);
    return c;
}

// Fixture that gives a test a new pool, one relation and a resource owner of its own, and puts the
// process-wide settings it changes back afterwards. The static helpers inspect descriptors
// directly, without reading pages, so looking at a buffer changes neither its pins nor its usage.
class BufferWrites : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureFileAccess();
        harness_ = std::make_unique<ProcHarness>();
        InitBufferPoolAccess();
        // The statistics and the scan's saved position are process globals that outlive a test.
        // They start from zero here because the tests compare them with absolute numbers.
        BgWriterStats = {};
        CheckpointStats = {};
        BgWriterScan = LruScanState();
        saved_maxpages_ = bgwriter_lru_maxpages;
        saved_multiplier_ = bgwriter_lru_multiplier;
        saved_delay_ = BgWriterDelay;
        // The cleaning scan tests calculate with these values: the multiplier doubles the smoothed
        // demand, and a delay of 200 makes the minimum scan 16 / (120000 / 200), which truncates
        // to 0.
        bgwriter_lru_maxpages = 100;
        bgwriter_lru_multiplier = 2.0;
        BgWriterDelay = 200;
        // Pins taken during a test are charged to this owner, which lets TearDown, or a test that
        // goes on after a caught error, give back the ones an error left behind.
        owner_ = ResourceOwnerCreate(nullptr, "writer");
        CurrentResourceOwner = owner_;
        rel_ = std::make_unique<BufferTestRelation>();
        // Tags still pending from an earlier test would spoil the counts and name files that are
        // gone.
        BackendWritebackContext.nrPending = 0;
        BgWriterWritebackContext.nrPending = 0;
    }
    void TearDown() override
    {
        // A caught error or a failed assertion may leave lwlocks, an interrupt holdoff, an
        // unfinished buffer I/O and pins. They are dropped in this order before the owner is
        // deleted. catch_error does not do it, so tests that carry on after an error repeat these
        // steps themselves.
        LWLockReleaseAll();
        InterruptHoldoffCount = 0;
        FileClearFaults();
        AbortBufferIO();
        CurrentResourceOwner = owner_;
        ResourceOwnerRelease(owner_, RELEASE_BEFORE_LOCKS, false, true);
        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(owner_);
        bgwriter_lru_maxpages = saved_maxpages_;
        bgwriter_lru_multiplier = saved_multiplier_;
        BgWriterDelay = saved_delay_;
        // The reverse of SetUp: the relation goes while the pool it lives in still exists, then
        // the storage files are closed, then the harness takes the pool away.
        rel_.reset();
        smgrcloseall();
        harness_.reset();
    }
    Relation rel() { return rel_->get(); }

    // Writes v at offset 4000 of block and marks the page dirty.
    static void dirty(Relation r, BlockNumber block, char v)
    {
        // The byte is changed and the page marked dirty under one exclusive content lock, so a
        // writer that takes the share lock cannot see the new byte without the flag. No WAL record
        // is made and the page's LSN is left alone.
        Buffer b = ReadBuffer(r, block);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        BufferGetPage(b)[4000] = v;
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);
    }
    static BufferDescriptor *holding(Relation r, BlockNumber block)
    {
        // A plain walk over the descriptors. BF_TAG_VALID is tested first so that a tag left in an
        // empty buffer is not taken for a page. The result is not pinned, so it describes the
        // block just as long as nothing evicts it. Null means the main fork's block is not in the
        // pool.
        for (int i = 0; i < NBuffers; i++) {
            BufferDescriptor *d = GetBufferDescriptor(i);
            if ((flags_of(d) & BF_TAG_VALID) && d->pageTag.tagBlock == block &&
                RelFileNodeEquals(d->pageTag.tagNode, r->rd_node) && d->pageTag.tagFork == MAIN_FORKNUM)
                return d;
        }
        return nullptr;
    }
    static bool is_dirty(Relation r, BlockNumber block)
    {
        BufferDescriptor *d = holding(r, block);
        // A missing block is recorded as a failure and not just returned as false; otherwise
        // EXPECT_FALSE(is_dirty(...)) would pass for a page that had been evicted.
        EXPECT_NE(d, nullptr) << "block " << block << " left the pool";
        return d != nullptr && (flags_of(d) & BF_DIRTY) != 0;
    }
    static int dirty_buffers()
    {
        int n = 0;
        // Counts over the whole pool, whatever the relation, fork or database, so a test using it
        // must account for each page it has left dirty, new pages from extend included.
        for (int i = 0; i < NBuffers; i++)
            n += (flags_of(GetBufferDescriptor(i)) & BF_DIRTY) != 0;
        return n;
    }
    // Makes every buffer look long unused, as the clock hand leaves them.
    static void age_pool()
    {
        // The cleaning scan passes over buffers with a usage above 0, and reading a page raises
        // it, so this has to come after a test's last read.
        for (int i = 0; i < NBuffers; i++)
            set_usage(GetBufferDescriptor(i), 0);
    }
    // Children run as the unprivileged account: let them use what this process made.
    static void share_files_with_children()
    {
        // Giving files to another account takes root. Under any other account the chown would
        // fail, so the step is left out.
        if (getuid() != 0)
            return;
        struct passwd *pw = getpwnam("corvex");
        ASSERT_NE(pw, nullptr);
        for (const char *path : {"base", "base/1", "base/1/16384"})
            ASSERT_EQ(chown(path, pw->pw_uid, pw->pw_gid), 0) << path;
    }
    static void set_allocations(uint32 n)
    {
        StrategySyncStart(nullptr, nullptr);
        // Overwritten, not added to, so the reads that loaded the pool do not count as demand. The
        // next BgBufferSync takes n as the allocations since its last round: set_allocations(10)
        // shows up as a bufAlloc of 10.
        StrategyControl->allocCount = n;
    }

    // Declared first and therefore destroyed last, after the harness and the relation.
    ScratchContext scratch_;
    std::unique_ptr<ProcHarness> harness_;
    std::unique_ptr<BufferTestRelation> rel_;
    ResourceOwner owner_ = nullptr;
    int saved_maxpages_ = 0;
    double saved_multiplier_ = 0;
    int saved_delay_ = 0;
};

// Writeback is started only where the checkpoint flushes, i.e. with fsync on.
class FsyncOn {
  public:
    FsyncOn() { enableFsync = true; }
    ~FsyncOn() { enableFsync = saved_; }

  private:
    // The initializer runs before the constructor's body, so this is the setting from before it
    // was switched on.
    bool saved_ = enableFsync;
};

TEST_F(BufferWrites, FailedWriteNamesThePageInItsContextAndKeepsItDirty)
{
    rel_->extend(4);
    dirty(rel(), 3, 'x');
    // The pin keeps the page in its buffer through the failed write and the second one, so d stays
    // valid throughout. Buffer numbers start at 1 and descriptors at 0, hence b - 1.
    Buffer b = ReadBuffer(rel(), 3);
    BufferDescriptor *d = GetBufferDescriptor(b - 1);
    FileInjectFault(FileFaultOp::Write, "*16384", 1, EIO);
    ErrorContextCallback *before = error_context_stack;
    auto err = catch_error([&] {
        LockBuffer(b, CONTENT_SHARE);
        FlushBuffer(d, nullptr);
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "58030");
    EXPECT_NE(err->context.find("writing block 3 of relation base/1/16384"), std::string::npos) << err->context;
    // An entry left on the stack by the failed write would add its context line to unrelated
    // reports.
    EXPECT_EQ(error_context_stack, before);
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    AbortBufferIO();
    // The dirty flag has to survive or the change would be lost, and the in-progress flag has to
    // be gone or the next writer would wait for an I/O that nobody finishes.
    EXPECT_EQ(flags_of(d) & (BF_DIRTY | BF_IO_IN_PROGRESS), BF_DIRTY);

    // A good write leaves no context line behind for later reports.
    FileClearFaults();
    LockBuffer(b, CONTENT_SHARE);
    FlushBuffer(d, nullptr);
    LockBuffer(b, CONTENT_UNLOCK);
    EXPECT_EQ(error_context_stack, before);
    EXPECT_EQ(flags_of(d) & BF_DIRTY, 0);
    EXPECT_EQ(byte_on_disk("base/1/16384", 3), 'x');
    ReleaseBuffer(b);
}

TEST_F(BufferWrites, ContextCallbacksNameSharedAndLocalPathsAndNothingForNull)
{
    // The backend id is part of a temporary relation's file name: with 3, relation 16500 becomes
    // t3_16500. It is a process global, hence put back at the end.
    int savedBackendId = MyBackendId;
    MyBackendId = 3;
    // This descriptor belongs to no pool. Its tag is filled in because the node, fork and block
    // are what the expected lines are made of.
    BufferDescriptor fake{};
    fake.pageTag.tagNode = RelFileNode{1663, 1, 16500};
    fake.pageTag.tagFork = MAIN_FORKNUM;
    fake.pageTag.tagBlock = 7;
    struct Case {
        void (*callback)(void *);
        void *arg;
        std::string expected;
    } cases[] = {
        {shared_buffer_write_error_callback, &fake, "writing block 7 of relation base/1/16500"},
        {local_buffer_write_error_callback, &fake,
         "writing block 7 of relation base/1/t3_16500"},
        {shared_buffer_write_error_callback, nullptr, ""},
        {local_buffer_write_error_callback, nullptr, ""},
    };
    for (const Case &c : cases) {
        // The callback is pushed by hand, linked to the current top of the stack. catch_error
        // returns even though the error was raised, so the pop below runs before cb goes out of
        // scope.
        ErrorContextCallback cb{error_context_stack, c.callback, c.arg};
        error_context_stack = &cb;
        auto err = catch_error([] { ereport(ERROR, (errcode(ERRCODE_IO_ERROR), errmsg("boom"))); });
        error_context_stack = cb.previous;
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->context, c.expected);
    }
    MyBackendId = savedBackendId;
}

TEST_F(BufferWrites, CheckpointWritesPermanentPagesAndLeavesUnloggedOnesUntilShutdown)
{
    BufferTestRelation unlogged(16391, -1, 'u');
    rel_->extend(3);
    unlogged.extend(2);
    for (BlockNumber blk = 0; blk < 3; blk++)
        dirty(rel(), blk, 'p');
    dirty(unlogged.get(), 1, 'u');
    // Three permanent pages and both unlogged ones: extend leaves its new pages dirty, so block 0
    // of the unlogged relation counts although dirty() touched just block 1.
    ASSERT_EQ(dirty_buffers(), 5);

    CheckPointBuffers(0);
    EXPECT_EQ(CheckpointStats.ckpt_bufs_written, 3);
    EXPECT_EQ(BgWriterStats.bufWrittenCheckpoints, 3);
    // The three times mark the start of writing, the start of syncing and its end, so they must
    // not decrease.
    EXPECT_GT(CheckpointStats.ckpt_write_t, 0);
    EXPECT_LE(CheckpointStats.ckpt_write_t, CheckpointStats.ckpt_sync_t);
    EXPECT_LE(CheckpointStats.ckpt_sync_t, CheckpointStats.ckpt_sync_end_t);
    for (BlockNumber blk = 0; blk < 3; blk++) {
        EXPECT_FALSE(is_dirty(rel(), blk));
        EXPECT_EQ(byte_on_disk("base/1/16384", blk), 'p');
    }
    EXPECT_TRUE(is_dirty(unlogged.get(), 0));
    EXPECT_TRUE(is_dirty(unlogged.get(), 1));
    EXPECT_EQ(flags_of(holding(unlogged.get(), 1)) & BF_CHECKPOINT_NEEDED, 0)
        << "an unlogged page is no ordinary checkpoint's duty";

    // Nothing left to do: no writes counted.
    BufferSync(0);
    EXPECT_EQ(BgWriterStats.bufWrittenCheckpoints, 3);

    // The shutdown flag brings the unlogged pages into the pass. The statistic adds up over
    // passes: 3 from the first, 0 from the second, 2 from this one.
    BufferSync(CKPT_SHUTDOWN);
    EXPECT_EQ(dirty_buffers(), 0);
    EXPECT_EQ(BgWriterStats.bufWrittenCheckpoints, 5);
    EXPECT_EQ(byte_on_disk("base/1/16391", 1), 'u');
}

TEST_F(BufferWrites, CheckpointWritesInClockOrderFromTheHandAndRetriesAFailedPage)
{
    // One block for each buffer, so whichever buffer the hand points at holds a dirty page of this
    // relation. Which block sits in which buffer is not assumed but read from the descriptors
    // below.
    rel_->extend(NBuffers);
    for (BlockNumber blk = 0; blk < (BlockNumber) NBuffers; blk++)
        dirty(rel(), blk, 'c');
    StrategyControl->nextVictim = 5;
    BlockNumber atHand = GetBufferDescriptor(5)->pageTag.tagBlock;
    BlockNumber next = GetBufferDescriptor(6)->pageTag.tagBlock;
    // The first write fails: it is the page at the hand.
    FileInjectFault(FileFaultOp::Write, "*16384", 1, EIO);
    auto err = catch_error([] { BufferSync(0); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->context, "writing block " + std::to_string(atHand) + " of relation base/1/16384");
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    AbortBufferIO();
    // The test goes on to another pass, so what TearDown would clean up is released here: the
    // failed pass still held a pin through the owner.
    CurrentResourceOwner = owner_;
    ResourceOwnerRelease(owner_, RELEASE_BEFORE_LOCKS, false, true);
    FileClearFaults();
    // The page at the hand is still dirty and still marked as owed to a checkpoint, so a later
    // pass finds it again.
    EXPECT_EQ(flags_of(GetBufferDescriptor(5)) & (BF_DIRTY | BF_CHECKPOINT_NEEDED),
              BF_DIRTY | BF_CHECKPOINT_NEEDED);
    // The second write fails: the buffer after the hand.
    FileInjectFault(FileFaultOp::Write, "*16384", 2, EIO);
    // The hand has not moved. This pass writes buffer 5 successfully as its first write and fails
    // on buffer 6 as its second, which shows both the retry and the order.
    err = catch_error([] { BufferSync(0); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->context, "writing block " + std::to_string(next) + " of relation base/1/16384");
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    AbortBufferIO();
    ResourceOwnerRelease(owner_, RELEASE_BEFORE_LOCKS, false, true);
    FileClearFaults();
    EXPECT_EQ(flags_of(GetBufferDescriptor(5)) & BF_DIRTY, 0);

    CheckpointStats = {};
    BufferSync(0);
    // Buffer 5 was written by the pass that failed afterwards, which leaves one page fewer than
    // the pool has: 15 of 16.
    EXPECT_EQ(CheckpointStats.ckpt_bufs_written, NBuffers - 1);
    EXPECT_EQ(dirty_buffers(), 0);
}

TEST_F(BufferWrites, DirtyPageIsWrittenOnlyAfterTheWalUpToItsLsnIsFlushed)
{
    // Replace the plain harness by one with a WAL ready for insertion.
    rel_.reset();
    // The same order as in TearDown, because a second pool cannot be set up while relation and
    // files still refer to the first. TearDown later finds rel_ and harness_ empty.
    smgrcloseall();
    harness_.reset();
    WalCluster cluster;
    InitBufferPoolAccess();
    BufferTestRelation r;
    r.extend(1);

    char data[100] = {};
    XLogRecordChunk chunk{data, sizeof(data), 0, false, nullptr};
    // Inserting puts the record into the WAL buffers without flushing it, and returns the position
    // that the page is stamped with below.
    XLogRecPtr lsn = XLogInsert(10, 0x10, &chunk);
    ASSERT_TRUE(XLogNeedsFlush(lsn)) << "the record is only inserted";

    Buffer b = ReadBuffer(r.get(), 0);
    LockBuffer(b, CONTENT_EXCLUSIVE);
    BufferGetPage(b)[4000] = 'w';
    // The LSN ties the page to its record: before writing the page, FlushBuffer must see to it
    // that the WAL is flushed up to here. It is set under the same exclusive lock as the change
    // itself.
    PageSetLSN(BufferGetPage(b), lsn);
    MarkBufferDirty(b);
    LockBuffer(b, CONTENT_UNLOCK);

    // Even a write that then fails has flushed the WAL first.
    FileInjectFault(FileFaultOp::Write, "*16384", 1, EIO);
    auto err = catch_error([&] {
        LockBuffer(b, CONTENT_SHARE);
        FlushBuffer(GetBufferDescriptor(b - 1), nullptr);
    });
    ASSERT_TRUE(err.has_value());
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    AbortBufferIO();
    FileClearFaults();
    // The page write failed, yet the WAL is on disk. Had the page been tried first, the error
    // would have come before the flush and the record would still be waiting.
    EXPECT_FALSE(XLogNeedsFlush(lsn));
    EXPECT_TRUE(XLByteLE(lsn, GetFlushRecPtr()));
    EXPECT_NE(byte_on_disk("base/1/16384", 0), 'w');

    LockBuffer(b, CONTENT_SHARE);
    FlushBuffer(GetBufferDescriptor(b - 1), nullptr);
    LockBuffer(b, CONTENT_UNLOCK);
    EXPECT_EQ(byte_on_disk("base/1/16384", 0), 'w');
    ReleaseBuffer(b);
}

TEST_F(BufferWrites, CheckpointWritesWhatAnotherBackendDirtied)
{
    rel_->extend(4);
    share_files_with_children();
    // The child works on the same shared pool through a relation object of its own. It dirties the
    // pages without writing them, so the parent's checkpoint can learn of them from the shared
    // descriptors alone.
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        BufferTestRelation r;
        for (BlockNumber blk = 0; blk < 4; blk++)
            dirty(r.get(), blk, (char) ('a' + blk));
        // Reported after the loop, so the parent does not start its checkpoint before all four
        // pages are dirty. The await then keeps the child alive until the parent has checked the
        // result.
        self.report("dirtied");
        (void) self.await();
    });
    EXPECT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "dirtied");

    CheckPointBuffers(0);
    EXPECT_EQ(CheckpointStats.ckpt_bufs_written, 4);
    for (BlockNumber blk = 0; blk < 4; blk++) {
        EXPECT_FALSE(is_dirty(rel(), blk));
        EXPECT_EQ(byte_on_disk("base/1/16384", blk), (char) ('a' + blk));
    }
    child.send("end");
    EXPECT_EQ(harness_->wait_child(child), 0) << child.stderr_text();
}

TEST_F(BufferWrites, CleaningScanWithNoPageLimitWritesNothingAndMayHibernate)
{
    rel_->extend(4);
    dirty(rel(), 0, 'z');
    age_pool();
    bgwriter_lru_maxpages = 0;
    set_allocations(10);
    // Set by hand so that its clearing can be seen. With cleaning switched off the saved position
    // goes stale, and a later round must not resume from it.
    BgWriterScan.stateValid = true;
    EXPECT_TRUE(BgBufferSync());
    EXPECT_FALSE(BgWriterScan.stateValid);
    // Allocations are still counted when the scan does nothing.
    EXPECT_EQ(BgWriterStats.bufAlloc, 10);
    EXPECT_EQ(BgWriterStats.bufWrittenClean, 0);
    EXPECT_TRUE(is_dirty(rel(), 0));
}

TEST_F(BufferWrites, CleaningScanStopsAtItsPageLimitAndSkipsRecentlyUsedPages)
{
    rel_->extend(NBuffers);
    for (BlockNumber blk = 0; blk < (BlockNumber) NBuffers; blk++)
        dirty(rel(), blk, 's');
    age_pool();
    // Recently used pages are not the scan's business, dirty or not.
    for (BlockNumber blk = 0; blk < (BlockNumber) NBuffers; blk += 2)
        set_usage(holding(rel(), blk), 1);

    // Sixteen allocations with a multiplier of 2 ask for more reusable buffers than a lap offers,
    // so the limit of 3 is what ends the round. maxWrittenClean counts rounds ended that way, not
    // pages.
    bgwriter_lru_maxpages = 3;
    set_allocations((uint32) NBuffers);
    EXPECT_FALSE(BgBufferSync());
    EXPECT_EQ(BgWriterStats.bufWrittenClean, 3);
    EXPECT_EQ(BgWriterStats.maxWrittenClean, 1);
    EXPECT_EQ(dirty_buffers(), NBuffers - 3);
    for (BlockNumber blk = 0; blk < (BlockNumber) NBuffers; blk += 2)
        EXPECT_TRUE(is_dirty(rel(), blk));

    // Exactly at the limit the scan ends by finding enough, not at the limit.
    BgWriterStats = {};
    bgwriter_lru_maxpages = 1000;
    set_allocations((uint32) NBuffers);
    BgBufferSync();
    EXPECT_EQ(BgWriterStats.maxWrittenClean, 0);
    // Of the 8 unused pages, 3 were cleaned by the first round and this one writes the other 5.
    // The 8 recently used ones stay dirty.
    EXPECT_EQ(dirty_buffers(), NBuffers / 2);
}

TEST_F(BufferWrites, CleaningScanSmoothsItsEstimatesAndHibernatesALapAhead)
{
    // The expected figures below are worked out for a pool of this size.
    ASSERT_EQ(NBuffers, 16);
    age_pool();
    // minScan is 16 / (120000 / 200) = 0 here; demand 16, twice that expected.
    set_allocations(16);
    EXPECT_FALSE(BgBufferSync());
    // A reference, so the checks further down see the state after each later round.
    const LruScanState &st = BgWriterScan;
    // Nothing is read in this test, so the hand stays where it is, and later rounds can be
    // compared with this value.
    int32 hand = StrategySyncStart(nullptr, nullptr);
    uint32 passes;
    StrategySyncStart(&passes, nullptr);
    EXPECT_TRUE(st.stateValid);
    EXPECT_EQ(st.nextToClean, hand) << "a whole lap scanned";
    // After a whole lap the scan is back at the hand's buffer number, so the pass count is what
    // tells a lap ahead from no progress at all.
    EXPECT_EQ(st.nextPasses, passes + 1);
    // A rise in demand is taken over at once, from 0 to 16, while a fall is smoothed, as the next
    // rounds show.
    EXPECT_FLOAT_EQ(st.smoothedAlloc, 16.0f);
    // Sixteen scanned for sixteen reusable: density 10 + (1 - 10) / 16.
    EXPECT_FLOAT_EQ(st.smoothedDensity, 9.4375f);
    EXPECT_EQ(BgWriterStats.bufAlloc, 16);

    // No allocations since and a lap ahead: sleep; demand declines by a sixteenth.
    set_allocations(0);
    EXPECT_TRUE(BgBufferSync());
    // 16 + (0 - 16) / 16 = 15. The density keeps its value, because without allocations or scanned
    // buffers there is nothing new to measure it by.
    EXPECT_FLOAT_EQ(st.smoothedAlloc, 15.0f);
    EXPECT_FLOAT_EQ(st.smoothedDensity, 9.4375f);

    // The hand two laps on: the scan has fallen behind and starts again from it.
    StrategyControl->completePasses += 2;
    set_allocations(4);
    EXPECT_FALSE(BgBufferSync());
    StrategySyncStart(&passes, nullptr);
    // The scan was one lap ahead and is now one behind. It drops its old position, begins at the
    // hand and covers 16 buffers, ending a lap ahead again.
    EXPECT_EQ(st.nextToClean, hand);
    EXPECT_EQ(st.nextPasses, passes + 1) << "a whole lap from the hand";
    EXPECT_FLOAT_EQ(st.smoothedAlloc, 14.3125f) << "15 + (4 - 15) / 16";
    // 32 passed for 4 allocations: 9.4375 + (8 - 9.4375) / 16 = 9.34765625; then
    // the scan's 16 for 16: 9.34765625 + (1 - 9.34765625) / 16.
    EXPECT_FLOAT_EQ(st.smoothedDensity, 8.825927734375f);
}

TEST_F(BufferWrites, IdleCleaningScanStillCoversThePoolAtTheMinimumRate)
{
    ASSERT_EQ(NBuffers, 16);
    age_pool();
    // bgwriter_delay 7500: 16 / (120000 / 7500) = 1 buffer per call at the least.
    BgWriterDelay = 7500;
    set_allocations(0);
    BgBufferSync();
    EXPECT_EQ(BgWriterScan.smoothedAlloc, 0.0f) << "no demand is exactly zero";
    int32 start = StrategySyncStart(nullptr, nullptr);
    // Demand is 0, so the minimum of one buffer decides. The first buffer looked at is unused and
    // clean, which satisfies the round and leaves the position one past the hand.
    EXPECT_EQ(BgWriterScan.nextToClean, (start + 1) % NBuffers) << "one reusable buffer found";
    // One millisecond less and the minimum rate truncates to 0: nothing is scanned.
    BgWriterScan = LruScanState();
    // 120000 / 7499 is a little over 16, so 16 divided by it is just under 1 and becomes 0.
    BgWriterDelay = 7499;
    set_allocations(0);
    BgBufferSync();
    EXPECT_EQ(BgWriterScan.nextToClean, start);
}

TEST_F(BufferWrites, FlushesAndDropsReachOnlyTheirRelationOrDatabase)
{
    BufferTestRelation other(16392);
    rel_->extend(2);
    other.extend(2);
    // A page of another database, read without a descriptor.
    mkdir("base/2", 0700);
    // The same relation number as rel_ but in database 2, so a flush or drop that compared the
    // number without the database would be noticed.
    RelFileNode foreign{1663, 2, 16384};
    SMgrRelation fsmgr = smgropen(foreign, -1);
    smgrcreate(fsmgr, MAIN_FORKNUM, false);
    Buffer fb = ReadBufferWithoutRelcache(foreign, MAIN_FORKNUM, P_NEW, READ_NORMAL, nullptr);
    LockBuffer(fb, CONTENT_EXCLUSIVE);
    PageInit(BufferGetPage(fb), BLCKSZ, 0);
    MarkBufferDirty(fb);
    UnlockReleaseBuffer(fb);
    for (BlockNumber blk = 0; blk < 2; blk++) {
        dirty(rel(), blk, 'r');
        dirty(other.get(), blk, 'o');
    }

    FlushRelationBuffers(rel());
    EXPECT_FALSE(is_dirty(rel(), 0));
    EXPECT_FALSE(is_dirty(rel(), 1));
    EXPECT_EQ(byte_on_disk("base/1/16384", 1), 'r');
    EXPECT_TRUE(is_dirty(other.get(), 0));
    // Left are the two pages of the other relation and the one of database 2.
    EXPECT_EQ(dirty_buffers(), 3);

    FlushDatabaseBuffers(1);
    EXPECT_FALSE(is_dirty(other.get(), 1));
    EXPECT_EQ(byte_on_disk("base/1/16392", 1), 'o');
    EXPECT_EQ(dirty_buffers(), 1) << "the other database's page is left";

    // Dropping database 1 discards its pages, unwritten; database 2's stays.
    dirty(rel(), 0, 'd');
    DropDatabaseBuffers(1);
    EXPECT_EQ(holding(rel(), 0), nullptr);
    EXPECT_EQ(holding(other.get(), 0), nullptr);
    // The file still has the byte from the earlier flush. The 'd' existed only in the pool and
    // went with it, which is what a dropped database wants: its pages need no write.
    EXPECT_EQ(byte_on_disk("base/1/16384", 0), 'r');
    EXPECT_EQ(dirty_buffers(), 1);
    DropDatabaseBuffers(2);
    EXPECT_EQ(dirty_buffers(), 0);
    smgrclose(fsmgr);
}

TEST_F(BufferWrites, DroppingAPinnedPageOfADatabaseIsAnError)
{
    rel_->extend(1);
    Buffer b = ReadBuffer(rel(), 0);
    // The pin is this process's own, so waiting for it to go would not end. The drop reports an
    // error instead.
    auto err = catch_error([] { DropDatabaseBuffers(1); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "buffer is pinned in InvalidateBuffer");
    ReleaseBuffer(b);
    // With the pin released the same call succeeds, so the failed attempt left nothing that
    // prevents a retry.
    DropDatabaseBuffers(1);
    EXPECT_EQ(holding(rel(), 0), nullptr);
}

TEST_F(BufferWrites, TemporaryRelationFlushWritesItsLocalPages)
{
    share_files_with_children();
    // Run in a child because temporary pages sit in buffers private to a process and their file
    // names carry its backend id. Test failures recorded in a child do not reach the parent's
    // result, so the findings travel back as one string.
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        num_temp_buffers = 100;
        ScratchContext scratch;
        BufferTestRelation r(16390, MyBackendId, 't');
        // A second temporary relation whose dirty page must survive the flush of the first. It is
        // the 1 in "dirty=1".
        BufferTestRelation mine(16393, MyBackendId, 't');
        r.extend(2);
        mine.extend(1);
        std::string path = "base/1/t" + std::to_string(MyBackendId) + "_16390";
        std::string out;
        auto err = catch_error([&] {
            dirty(r.get(), 1, 'T');
            dirty(mine.get(), 0, 'M');
            FlushRelationBuffers(r.get());
            int stillDirty = 0;
            // The private buffers have descriptors of their own, so dirty_buffers(), which looks
            // at the shared pool, would not count them.
            for (int i = 0; i < NLocBuffer; i++)
                stillDirty += (flags_of(&LocalBufferDescriptors[i]) & BF_DIRTY) != 0;
            out = std::string(1, byte_on_disk(path.c_str(), 1)) + " dirty=" + std::to_string(stillDirty);
            // A failed write names the local page.
            dirty(r.get(), 0, 'F');
            FileInjectFault(FileFaultOp::Write, "*_16390", 1, EIO);
            auto werr = catch_error([&] { FlushRelationBuffers(r.get()); });
            FileClearFaults();
            out += werr ? " " + werr->context : " no error";
        });
        if (err)
            out = "error " + err->message;
        self.report(out + " " + std::to_string(MyBackendId));
    });
    EXPECT_EQ(child.next_report(), "ready");
    std::string result = child.next_report();
    EXPECT_EQ(harness_->wait_child(child), 0) << child.stderr_text();
    // The child's id is the last word of its report and is needed to build the expected path. From
    // "... base/1/t2_16390 2" the text after the last space gives "2".
    std::string id = result.substr(result.rfind(' ') + 1);
    EXPECT_EQ(result, "T dirty=1 writing block 0 of relation base/1/t" + id + "_16390 " + id);
}

} // namespace

TEST_F(BufferWrites, WritebackCoalescesAdjacentBlocksAndStartsAtTheBatchSize)
{
    rel_->extend(1);
    BufferTestRelation other(16391);
    other.extend(1);
    FsyncOn fsyncOn;
    auto tag = [](Relation r, BlockNumber block, ForkNumber fork = MAIN_FORKNUM) {
        return PageTag{r->rd_node, (int32) fork, block};
    };
    WritebackRecorder recorder;
    // A context separate from the two global ones, so what is pending in it comes from this test
    // alone.
    WritebackContext context;

    // One block short of the batch nothing is started; the batch's last block starts it, sorted into one range.
    // Blocks 1 to the batch size - 1 out of order: the odd ones downwards, then the even ones.
    for (BlockNumber blk = WRITEBACK_BATCH_PAGES - 1; blk > 0; blk--)
        if (blk % 2 == 1)
            ScheduleBufferTagForWriteback(&context, tag(rel(), blk));
    for (BlockNumber blk = WRITEBACK_BATCH_PAGES - 1; blk > 0; blk--)
        if (blk % 2 == 0)
            ScheduleBufferTagForWriteback(&context, tag(rel(), blk));
    EXPECT_TRUE(recorder.ranges().empty());
    // Every block but 0 is waiting, one short of the batch. Scheduling block 0 completes it, and
    // the call that fills the batch is also the one that issues and empties it.
    EXPECT_EQ(context.nrPending, WRITEBACK_BATCH_PAGES - 1);
    ScheduleBufferTagForWriteback(&context, tag(rel(), 0));
    EXPECT_EQ(recorder.ranges(),
              std::vector<WritebackRange>{BlockRange("base/1/16384", 0, WRITEBACK_BATCH_PAGES)});
    EXPECT_EQ(context.nrPending, 0);

    // A gap starts a new range; so do another relation and another fork; a page written twice is one block.
    struct Case {
        std::vector<PageTag> tags;
        std::vector<WritebackRange> ranges;
    };
    // Pending tags are sorted before they are joined. Blocks 7, 5, 6, 9 become 5, 6, 7 and 9,
    // hence one range of 3 from block 5 and one of 1 from block 9. Blocks 0, 1, 1, 2, 0 become 0,
    // 0, 1, 1, 2, where repeats do not lengthen the range: 3 blocks from 0.
    const Case cases[] = {
        {{tag(rel(), 7), tag(rel(), 5), tag(rel(), 6), tag(rel(), 9)},
         {BlockRange("base/1/16384", 5, 3), BlockRange("base/1/16384", 9, 1)}},
        {{tag(rel(), 3), tag(other.get(), 4), tag(rel(), 4), tag(other.get(), 3)},
         {BlockRange("base/1/16384", 3, 2), BlockRange("base/1/16391", 3, 2)}},
        {{tag(rel(), 2), tag(rel(), 2, FSM_FORKNUM), tag(rel(), 1)}, {BlockRange("base/1/16384", 1, 2)}},
        {{tag(rel(), 0), tag(rel(), 1), tag(rel(), 1), tag(rel(), 2), tag(rel(), 0)},
         {BlockRange("base/1/16384", 0, 3)}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ranges));
        recorder.clear();
        for (const PageTag &t : c.tags)
            ScheduleBufferTagForWriteback(&context, t);
        // Each case is far below the batch size, so nothing starts until it is asked for
        // explicitly.
        EXPECT_TRUE(recorder.ranges().empty());
        IssuePendingWritebacks(&context);
        // The fork without a file has nothing to start.
        EXPECT_EQ(recorder.ranges(), c.ranges);
        EXPECT_EQ(context.nrPending, 0);
    }
}

TEST_F(BufferWrites, CheckpointStartsWritebackOfWhatItWroteAndAFailedStartIsNoError)
{
    rel_->extend(12);
    // Also consumes the fsync requests earlier tests left for files gone now.
    CheckPointBuffers(0);
    FsyncOn fsyncOn;
    WritebackRecorder recorder;
    // Dirtied out of order and without blocks 5 to 7, so the result must be two ranges: 5 blocks
    // from 0 and 4 blocks from 8.
    for (BlockNumber blk : {9, 0, 1, 2, 8, 3, 4, 10, 11})
        dirty(rel(), blk, 'w');
    CheckPointBuffers(0);
    std::vector<WritebackRange> expected{BlockRange("base/1/16384", 0, 5), BlockRange("base/1/16384", 8, 4)};
    EXPECT_EQ(recorder.ranges(), expected);

    // The kernel refuses: the checkpoint completes, the pages are on disk and still fsynced.
    recorder.clear();
    ReportRecorder reports;
    for (BlockNumber blk = 0; blk < 3; blk++)
        dirty(rel(), blk, 'f');
    FileInjectFault(FileFaultOp::Writeback, "*16384", 1, EIO);
    // Taken before the checkpoint, as the counter keeps running. One relation file was written, so
    // exactly one more flush is expected.
    uint64 flushes = mdsync_flush_count();
    auto err = catch_error([] { CheckPointBuffers(0); });
    EXPECT_FALSE(err.has_value()) << err->message;
    // Starting writeback merely gets the kernel going early; durability comes from the fsync that
    // follows. A refusal is therefore worth a warning and must not fail the checkpoint.
    EXPECT_EQ(reports.messages(WARNING),
              std::vector<std::string>{"could not start writeback of file \"base/1/16384\": Input/output error"});
    EXPECT_TRUE(recorder.ranges().empty());
    EXPECT_EQ(mdsync_flush_count(), flushes + 1);
    for (BlockNumber blk = 0; blk < 3; blk++) {
        EXPECT_FALSE(is_dirty(rel(), blk));
        EXPECT_EQ(byte_on_disk("base/1/16384", blk), 'f');
    }
}

TEST_F(BufferWrites, EvictionAndCleaningScanWritesAreScheduledForWriteback)
{
    rel_->extend(6);
    // Cleans the new pages first, so that the pages dirtied below are the ones the scan and the
    // eviction have to write.
    CheckPointBuffers(0);
    FsyncOn fsyncOn;
    WritebackRecorder recorder;
    // The cleaning scan's pages wait in its own context, from one round to the next.
    for (BlockNumber blk = 0; blk < 3; blk++)
        dirty(rel(), blk, 'b');
    age_pool();
    set_allocations((uint32) NBuffers);
    BgBufferSync();
    // An assertion, because the pending count and the range below make sense only if the scan
    // wrote exactly these three pages.
    ASSERT_EQ(BgWriterStats.bufWrittenClean, 3);
    EXPECT_EQ(BgWriterWritebackContext.nrPending, 3);
    EXPECT_EQ(BackendWritebackContext.nrPending, 0);
    IssuePendingWritebacks(&BgWriterWritebackContext);
    EXPECT_EQ(recorder.ranges(), std::vector<WritebackRange>{BlockRange("base/1/16384", 0, 3)});

    // A dirty victim written to free its buffer goes to the backend's context.
    recorder.clear();
    for (BlockNumber blk = 3; blk < 6; blk++)
        dirty(rel(), blk, 'e');
    BufferTestRelation::evict_pool();
    EXPECT_EQ(BgWriterWritebackContext.nrPending, 0);
    // Emptying the pool may write other pages as well, so this is a lower bound, and below just
    // the first range is compared.
    EXPECT_GE(BackendWritebackContext.nrPending, 3);
    IssuePendingWritebacks(&BackendWritebackContext);
    ASSERT_FALSE(recorder.ranges().empty());
    EXPECT_EQ(recorder.ranges().front(), BlockRange("base/1/16384", 3, 3));
}

namespace {

// The whole block as the file holds it.
std::string page_on_disk(const char *path, BlockNumber block)
{
    // The buffer has the full block length, and std::string compares by length, so zero bytes
    // inside a page take part in comparisons with an image. A block that is not wholly in the file
    // fails the read check.
    std::string page(BLCKSZ, '\0');
    int fd = open(path, O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(pread(fd, page.data(), BLCKSZ, (off_t) block * BLCKSZ), BLCKSZ) << block;
    close(fd);
    return page;
}

// A ring's dirty victim is written together with the dirty pages of the
// blocks after it that the ring gives up next: a pool large enough for a
// ring (32 buffers) longer than the longest run.
class VictimRuns : public BufferWrites {
  protected:
    void SetUp() override
    {
        BufferWrites::SetUp();
        // The base class has just built its small pool, whose 16 buffers could not hold a ring of
        // 32, so it is replaced at once.
        restart(false);
    }
    void TearDown() override
    {
        // May already be null, when a test has freed the ring itself. The ring and filler_ go
        // before the base class takes down the pool they belong to.
        FreeAccessStrategy(strategy_);
        strategy_ = nullptr;
        filler_.reset();
        BufferWrites::TearDown();
    }
    // A new pool (with a WAL ready for insertion when asked) and relations.
    void restart(bool withWal)
    {
        // Everything that refers to the old pool goes first: ring, relations, open files, then the
        // pool itself. Exactly one of cluster_ and harness_ owns the new one.
        FreeAccessStrategy(strategy_);
        strategy_ = nullptr;
        rel_.reset();
        filler_.reset();
        smgrcloseall();
        cluster_.reset();
        harness_.reset();
        ProcHarnessOptions options;
        options.shared_buffers = 256;
        if (withWal)
            cluster_ = std::make_unique<WalCluster>(options);
        else
            harness_ = std::make_unique<ProcHarness>(options);
        // The pool is new shared memory, so this process has to set up its access to it again.
        InitBufferPoolAccess();
        rel_ = std::make_unique<BufferTestRelation>();
        filler_ = std::make_unique<BufferTestRelation>(16399);
        strategy_ = GetAccessStrategy(ACCESS_BULKREAD);
    }
    // Cleans the pool and drops the relation's pages, then reads blocks
    // first.. through a new ring until it is full: block first + i in its
    // slot i + 1, so that block first is the next victim.
    void load_ring(BlockNumber first)
    {
        // The drop discards pages without writing them. The checkpoint before it puts every change
        // into the file, so the reads below bring back the current contents.
        CheckPointBuffers(0);
        DropRelFileNodeBuffers(SmgrKey{rel()->rd_node, -1}, MAIN_FORKNUM, 0);
        FreeAccessStrategy(strategy_);
        strategy_ = GetAccessStrategy(ACCESS_BULKREAD);
        // A failed assertion leaves just this method and not the calling test, whose expectations
        // about victims would then fail in turn.
        ASSERT_EQ(strategy_->ringSize, 32);
        for (BlockNumber blk = first; blk < first + 32; blk++)
            ReleaseBuffer(ReadBufferExtended(rel(), MAIN_FORKNUM, blk, READ_NORMAL, strategy_));
    }
    // Fills the page body of block with a pattern of v and the block number, and marks it dirty.
    std::string fill(BlockNumber block, char v)
    {
        // The block is already in the pool, so this read is a hit: it takes no new buffer and
        // leaves the ring's next victim unchanged.
        Buffer b = ReadBufferExtended(rel(), MAIN_FORKNUM, block, READ_NORMAL, strategy_);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        char *page = BufferGetPage(b);
        // The first and last 64 bytes are left alone, which spares the page header. For block 3, v
        // = 'A' and i = 64 the byte is 'A' + 67 % 7 = 'E'. The block number shifts the pattern, so
        // a page written at its neighbour's place is noticed. With one v the patterns repeat after
        // 7 blocks, and the tests here fill at most 6 that way.
        for (int i = 64; i < BLCKSZ - 64; i++)
            page[i] = (char) (v + (i + (int) block) % 7);
        MarkBufferDirty(b);
        std::string image(page, BLCKSZ);
        UnlockReleaseBuffer(b);
        return image;
    }
    // Reads block through the ring, which gives up the buffer of victim for it.
    void ring_read(BlockNumber block, BlockNumber victim)
    {
        // Checked before and after the read, so a wrong assumption about the ring's order shows up
        // here and not as an odd write count later.
        ASSERT_NE(holding(rel(), victim), nullptr);
        ReleaseBuffer(ReadBufferExtended(rel(), MAIN_FORKNUM, block, READ_NORMAL, strategy_));
        EXPECT_EQ(holding(rel(), victim), nullptr) << victim;
    }
    std::unique_ptr<BufferTestRelation> filler_;
    std::unique_ptr<WalCluster> cluster_;
    AccessStrategy strategy_ = nullptr;
};

TEST_F(VictimRuns, DirtyVictimIsWrittenWithTheFollowingDirtyPagesEachAtItsBlock)
{
    constexpr BlockNumber kDirty = 20;
    constexpr BlockNumber kRun = 16; // the longest run
    rel_->extend(64);
    load_ring(0);
    std::vector<std::string> images;
    for (BlockNumber blk = 0; blk < kDirty; blk++)
        images.push_back(fill(blk, (char) ('A' + blk)));
    int64 writtenBefore = qxBufferUsage.shared_blks_written;

    ring_read(32, 0);
    // One read wrote 16 pages: the victim and the 15 dirty ones after it. Blocks 16 to 19 are
    // dirty too but lie beyond the longest run.
    EXPECT_EQ(qxBufferUsage.shared_blks_written - writtenBefore, (int64) kRun);
    for (BlockNumber blk = 0; blk < kDirty; blk++) {
        bool inRun = blk < kRun;
        // Compared in both directions: pages of the run must be in the file, and the later ones
        // must not be there yet.
        EXPECT_EQ(page_on_disk("base/1/16384", blk) == images[blk], inRun) << blk;
        if (blk > 0) {
            BufferDescriptor *d = holding(rel(), blk);
            ASSERT_NE(d, nullptr) << blk << " stays in the pool";
            EXPECT_EQ(flags_of(d) & (BF_DIRTY | BF_IO_IN_PROGRESS), inRun ? 0 : BF_DIRTY) << blk;
            EXPECT_EQ(pins_of(d), 0u) << blk;
            EXPECT_EQ(usage_of(d), 1) << blk << ": the run's pin is no use";
        }
    }
    // Each page written waits for writeback, as after single writes.
    EXPECT_EQ(BackendWritebackContext.nrPending, (int) kRun);

    // The run's pages leave the ring without a write; the next dirty victim starts the next run.
    writtenBefore = qxBufferUsage.shared_blks_written;
    // Blocks 1 to 15 were cleaned by the run, so these 15 evictions need no write.
    for (BlockNumber blk = 1; blk < kRun; blk++)
        ring_read(32 + blk, blk);
    EXPECT_EQ(qxBufferUsage.shared_blks_written, writtenBefore);
    ring_read(32 + kRun, kRun);
    // Block 16 is the next dirty victim. Its run covers 16 to 19 and ends at block 20, which is
    // clean: 20 - 16 = 4 writes.
    EXPECT_EQ(qxBufferUsage.shared_blks_written - writtenBefore, (int64) (kDirty - kRun));
    for (BlockNumber blk = 0; blk < kDirty; blk++)
        EXPECT_EQ(page_on_disk("base/1/16384", blk), images[blk]) << blk;
}

TEST_F(VictimRuns, VictimWithoutAStrategyIsWrittenAlone)
{
    rel_->extend(4);
    CheckPointBuffers(0);
    std::vector<std::string> images;
    for (BlockNumber blk = 0; blk < 4; blk++) {
        Buffer b = ReadBuffer(rel(), blk);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        memset(BufferGetPage(b) + 100, 'n' + (int) blk, 1000);
        MarkBufferDirty(b);
        images.emplace_back(BufferGetPage(b), BLCKSZ);
        UnlockReleaseBuffer(b);
    }
    age_pool();
    BufferDescriptor *d = holding(rel(), 0);
    ASSERT_NE(d, nullptr);
    // With the free list empty the search has to use the clock hand, which is put on block 0's
    // buffer. The pool was aged just before, so that buffer is taken at first sight.
    StrategyControl->firstFree = -1;
    StrategyControl->nextVictim = d->bufIndex;
    ReleaseBuffer(ReadBuffer(filler_->get(), P_NEW));
    EXPECT_EQ(holding(rel(), 0), nullptr);
    EXPECT_EQ(page_on_disk("base/1/16384", 0), images[0]);
    for (BlockNumber blk = 1; blk < 4; blk++) {
        EXPECT_TRUE(is_dirty(rel(), blk)) << blk;
        // The neighbours are dirty and unused but stay unwritten: without a ring nothing says that
        // their buffers will be given up next.
        EXPECT_NE(page_on_disk("base/1/16384", blk), images[blk]) << blk;
    }
}

TEST_F(VictimRuns, RunEndsAtAPageInUseCleanOrBusy)
{
    constexpr BlockNumber kDirty = 6;
    constexpr BlockNumber kStop = 3;
    rel_->extend(40);
    // A case describes the state of block 3, and written is the number of blocks from 0 that the
    // run covers: all 6 if block 3 does not stop it, otherwise 3. A usage of 1 is what the ring's
    // own read leaves; 2 means that someone else wanted the page too.
    struct Case {
        const char *what;
        bool dirtyStop;
        uint16 usage;
        bool pin;
        bool busy;
        BlockNumber written; // from block 0
    } cases[] = {
        {"used once", true, 1, false, false, kDirty},
        {"used twice", true, 2, false, false, kStop},
        {"pinned", true, 1, true, false, kStop},
        {"clean", false, 1, false, false, kStop},
        {"under I/O", true, 1, false, true, kStop},
    };
    char v = 'a';
    for (const Case &c : cases) {
        load_ring(0);
        std::vector<std::string> images;
        // In the clean case block 3 is not filled and its image is taken from the file, so the
        // comparison below holds for it although it is not written.
        for (BlockNumber blk = 0; blk < kDirty; blk++)
            images.push_back(blk == kStop && !c.dirtyStop ? page_on_disk("base/1/16384", blk) : fill(blk, v));
        // Each case uses other contents, 'a', 'd', 'g' and so on, so a page that an earlier case
        // wrote cannot pass for one written now.
        v = (char) (v + 3);
        BufferDescriptor *stop = holding(rel(), kStop);
        ASSERT_NE(stop, nullptr);
        Buffer pinned = c.pin ? ReadBufferExtended(rel(), MAIN_FORKNUM, kStop, READ_NORMAL, strategy_) : InvalidBuffer;
        // Set after the extra pin was taken, so that reading the page again does not change the
        // usage under test. The pinned case thus differs from "used once" by its pin alone.
        set_usage(stop, c.usage);
        if (c.busy)
            set_state(stop, flags_of(stop) | BF_IO_IN_PROGRESS, usage_of(stop), 0);

        ring_read(32, 0);
        // No I/O is really under way, so the flag is taken back by hand. Left set, it would hold
        // up the next writer of this page, which is the checkpoint in the next load_ring.
        if (c.busy)
            set_state(stop, flags_of(stop) & ~BF_IO_IN_PROGRESS, usage_of(stop), 0);
        if (c.pin)
            ReleaseBuffer(pinned);
        for (BlockNumber blk = 0; blk < kDirty; blk++) {
            EXPECT_EQ(page_on_disk("base/1/16384", blk) == images[blk], blk < c.written || (blk == kStop && !c.dirtyStop))
                << c.what << ": block " << blk;
            if (blk > 0) {
                // In the clean case this expects blocks 4 and 5 dirty and block 3 not: the run
                // ended at 3, but 3 had nothing to write.
                EXPECT_EQ(is_dirty(rel(), blk), blk >= c.written && (blk != kStop || c.dirtyStop))
                    << c.what << ": block " << blk;
            }
        }
        // The run pins the neighbours it looks at, and those pins must be gone however it ended.
        for (int i = 0; i < NBuffers; i++)
            EXPECT_EQ(pins_of(GetBufferDescriptor(i)), 0u) << c.what;
    }
}

TEST_F(VictimRuns, FailedRunWriteReportsAsTheVictimsWriteAndKeepsEveryPageDirty)
{
    rel_->extend(40);
    load_ring(0);
    std::vector<std::string> images;
    for (BlockNumber blk = 0; blk < 6; blk++)
        images.push_back(fill(blk, 'f'));
    FileInjectFault(FileFaultOp::Write, "*16384", 1, EIO);
    auto err = catch_error([&] { ReadBufferExtended(rel(), MAIN_FORKNUM, 32, READ_NORMAL, strategy_); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "58030");
    // Six pages were in the failed write, but the report is the one a single write of the victim
    // would have given.
    EXPECT_EQ(err->message, "could not write block 0 in file \"base/1/16384\": Input/output error");
    EXPECT_EQ(err->context, "writing block 0 of relation base/1/16384");
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    AbortBufferIO();
    CurrentResourceOwner = owner_;
    ResourceOwnerRelease(owner_, RELEASE_BEFORE_LOCKS, false, true);
    FileClearFaults();
    for (BlockNumber blk = 0; blk < 6; blk++) {
        BufferDescriptor *d = holding(rel(), blk);
        ASSERT_NE(d, nullptr) << blk;
        // Each page of the run is marked as failed, is no longer in progress and is still dirty,
        // the victim included, which therefore keeps its buffer. The checkpoint below can write
        // them all again.
        EXPECT_EQ(flags_of(d) & (BF_DIRTY | BF_IO_IN_PROGRESS | BF_IO_ERROR), BF_DIRTY | BF_IO_ERROR) << blk;
        EXPECT_EQ(pins_of(d), 0u) << blk;
        EXPECT_NE(page_on_disk("base/1/16384", blk), images[blk]) << blk;
    }

    CheckPointBuffers(0);
    for (BlockNumber blk = 0; blk < 6; blk++)
        EXPECT_EQ(page_on_disk("base/1/16384", blk), images[blk]) << blk;
    EXPECT_EQ(dirty_buffers(), 0);
}

TEST_F(VictimRuns, ShortRunWriteFinishesPageByPageAndNamesThePageItCut)
{
    rel_->extend(40);
    load_ring(0);
    std::vector<std::string> images;
    for (BlockNumber blk = 0; blk < 6; blk++)
        images.push_back(fill(blk, 's'));
    std::optional<CaughtError> err;
    {
        // Room for blocks 0 to 2 and 100 bytes of block 3.
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit lim = saved;
        // The limit works on the file offset, so it cuts the write although the file is already 40
        // blocks long: 3 * 8192 + 100 = 24676 bytes may be written.
        lim.rlim_cur = 3 * BLCKSZ + 100;
        // By default this signal ends the process. Ignored, it lets the write come back short or
        // with an error.
        void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &lim);
        err = catch_error([&] { ReadBufferExtended(rel(), MAIN_FORKNUM, 32, READ_NORMAL, strategy_); });
        // The limit holds for every file the process writes, so it is lifted before anything else
        // is done, the test's own reports included.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedHandler);
    }
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "53100");
    EXPECT_EQ(err->message, "could not write block 3 in file \"base/1/16384\": wrote only 100 of 8192 bytes");
    EXPECT_EQ(err->context, "writing block 3 of relation base/1/16384");
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    AbortBufferIO();
    CurrentResourceOwner = owner_;
    ResourceOwnerRelease(owner_, RELEASE_BEFORE_LOCKS, false, true);
    for (BlockNumber blk = 0; blk < 6; blk++) {
        // Blocks 0 to 2 did reach the file, but they stay dirty like the rest, because the run
        // failed as a whole. Writing them a second time does no harm.
        EXPECT_EQ(page_on_disk("base/1/16384", blk) == images[blk], blk < 3) << blk;
        EXPECT_EQ(flags_of(holding(rel(), blk)) & (BF_DIRTY | BF_IO_IN_PROGRESS), BF_DIRTY) << blk;
    }

    CheckPointBuffers(0);
    for (BlockNumber blk = 0; blk < 6; blk++)
        EXPECT_EQ(page_on_disk("base/1/16384", blk), images[blk]) << blk;
}

TEST_F(VictimRuns, RunStaysInTheVictimsSegmentFile)
{
    rel_->extend(1);
    // Blocks to the second segment's 33rd, the first segment sparse.
    SMgrRelation smgr = RelationOpenSmgr(rel());
    alignas(8) char blank[BLCKSZ];
    memset(blank, 0, BLCKSZ);
    PageInit(blank, BLCKSZ, 0);
    // Three blocks at the end of the first segment and 33 in the second. The ring loaded from here
    // holds pages of both.
    const BlockNumber first = RELSEG_SIZE - 3;
    for (BlockNumber blk = first; blk < first + 36; blk++)
        smgrextend(smgr, MAIN_FORKNUM, blk, blank, true);
    load_ring(first);
    std::vector<std::string> images;
    for (BlockNumber blk = first; blk < first + 5; blk++)
        images.push_back(fill(blk, 'g'));
    // Five consecutive dirty pages follow the victim's position, itself included, but a single
    // write goes to one file, so the run ends after the three in the first segment.
    ring_read(first + 32, first);
    for (BlockNumber blk = first; blk < first + 5; blk++) {
        bool inFirstSegment = blk < (BlockNumber) RELSEG_SIZE;
        std::string disk = inFirstSegment ? page_on_disk("base/1/16384", blk)
                                          : page_on_disk("base/1/16384.1", blk - RELSEG_SIZE);
        EXPECT_EQ(disk == images[blk - first], inFirstSegment) << blk;
        if (blk > first) {
            EXPECT_EQ(is_dirty(rel(), blk), !inFirstSegment) << blk;
        }
    }
    // The second segment's pages make a run of their own.
    int64 writtenBefore = qxBufferUsage.shared_blks_written;
    // Blocks first + 1 and first + 2 were cleaned by the first run and leave without a write. The
    // third read evicts the second segment's first block, and its run takes the dirty block after
    // it along: 2 writes.
    ring_read(first + 33, first + 1);
    ring_read(first + 34, first + 2);
    ring_read(first + 35, RELSEG_SIZE);
    EXPECT_EQ(qxBufferUsage.shared_blks_written - writtenBefore, 2);
    EXPECT_EQ(page_on_disk("base/1/16384.1", 0), images[3]);
    EXPECT_EQ(page_on_disk("base/1/16384.1", 1), images[4]);
}

TEST_F(VictimRuns, PageWhoseWalIsNotFlushedStaysOutOfTheRun)
{
    restart(true);
    rel_->extend(40);
    load_ring(0);

    char data[100] = {};
    XLogRecordChunk chunk{data, sizeof(data), 0, false, nullptr};
    XLogRecPtr early = XLogInsert(10, 0x10, &chunk);
    // With this record flushed, a page stamped with it can be written without asking for more WAL.
    XLogFlush(early);
    XLogRecPtr late = XLogInsert(10, 0x10, &chunk);
    ASSERT_TRUE(XLogNeedsFlush(late));
    // Blocks 0, 1 and 3 were changed by the early record, block 2 by the late one.
    std::vector<std::string> images;
    for (BlockNumber blk = 0; blk < 4; blk++) {
        fill(blk, 'w');
        Buffer b = ReadBufferExtended(rel(), MAIN_FORKNUM, blk, READ_NORMAL, strategy_);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        PageSetLSN(BufferGetPage(b), blk == 2 ? late : early);
        MarkBufferDirty(b);
        // The image is taken again here because the LSN is part of the page; the one returned by
        // fill() no longer matches.
        images.emplace_back(BufferGetPage(b), BLCKSZ);
        UnlockReleaseBuffer(b);
    }
    ring_read(32, 0);
    EXPECT_TRUE(XLogNeedsFlush(late)) << "a run asks for no more WAL than its victim";
    EXPECT_EQ(page_on_disk("base/1/16384", 0), images[0]);
    EXPECT_EQ(page_on_disk("base/1/16384", 1), images[1]);
    EXPECT_NE(page_on_disk("base/1/16384", 2), images[2]);
    EXPECT_TRUE(is_dirty(rel(), 2));
    // Block 3's own WAL is flushed, but block 2 lies between it and the victim and has to wait, so
    // the run ends after block 1.
    EXPECT_TRUE(is_dirty(rel(), 3)) << "a run is of consecutive blocks";
    // The pool belongs to cluster_ here, which TearDown does not reset, so the test takes
    // everything down itself in the order restart() uses.
    FreeAccessStrategy(strategy_);
    strategy_ = nullptr;
    rel_.reset();
    filler_.reset();
    smgrcloseall();
    cluster_.reset();
}

} // namespace
