// Reading through the shared pool in one process: extension, hits, victims
// written before reuse, page checks and zero_damaged_pages, failed reads
// retried, usage counts, dirty marking, cleanup locks, drops on truncation
// and the errors of the interface.
#include "corvex.h"

#include "executor/instrument.h"
#include "miscadmin.h"
#include "buffer_state.h"
#include "storage/buf_internals.h"
#include "storage/proc.h"
#include "support/buffer_relation.h"
#include "support/proc_harness.h"
#include "support/report_recorder.h"
#include "test_support.h"
#include "utils/resowner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace {

// Fixture with a pool of 16 buffers, a size the tests count on. A Buffer is the descriptor's
// position plus one, so valid numbers run from 1 to 16, and both PrivateRefCount and
// GetBufferDescriptor take b - 1.
class SharedBuffers : public ::testing::Test {
  protected:
    // The relation comes last because making and extending it goes through the file layer and the
    // pool set up before it.
    void SetUp() override
    {
        EnsureFileAccess();
        harness_ = std::make_unique<ProcHarness>();
        InitBufferPoolAccess();
        zero_damaged_pages = false;
        rel_ = std::make_unique<BufferTestRelation>();
    }
    // A test can stop half-way with locks held or a file fault still armed. Those are cleared
    // first, since removing the relation needs working locks and files; the harness goes last
    // because the relation still depends on it.
    void TearDown() override
    {
        LWLockReleaseAll();
        InterruptHoldoffCount = 0;
        FileClearFaults();
        zero_damaged_pages = false;
        CurrentResourceOwner = nullptr;
        rel_.reset();
        smgrcloseall();
        harness_.reset();
    }
    Relation rel() { return rel_->get(); }
    // What error recovery does for a failed read: locks, then the claimed I/O, then the pins.
    static void recover(ResourceOwner owner)
    {
        // The locks must go first, because ending the claimed I/O takes locks itself and would
        // hang on one this process still held. The pins go last, so the buffer stays pinned while
        // its I/O state is being changed.
        LWLockReleaseAll();
        InterruptHoldoffCount = 0;
        AbortBufferIO();
        UnlockBuffers();
        CurrentResourceOwner = owner;
        ResourceOwnerRelease(owner, RELEASE_BEFORE_LOCKS, false, true);
        CurrentResourceOwner = nullptr;
    }
    // The descriptor holding block of the test relation's main fork, or null.
    BufferDescriptor *holding(BlockNumber block)
    {
        // Walks the descriptors instead of asking the lookup table, so tests can check the pool's
        // contents independently of it. The tag is compared only when BF_TAG_VALID is set, as a
        // dropped buffer holds no page.
        for (int i = 0; i < NBuffers; i++) {
            BufferDescriptor *d = GetBufferDescriptor(i);
            if ((flags_of(d) & BF_TAG_VALID) && d->pageTag.tagBlock == block &&
                RelFileNodeEquals(d->pageTag.tagNode, rel()->rd_node) && d->pageTag.tagFork == MAIN_FORKNUM)
                return d;
        }
        return nullptr;
    }
    // Writes bytes straight to the file, behind the pool.
    void write_raw(BlockNumber block, const char *page)
    {
        // A copy already in the pool does not change, so the page has to be dropped from the pool
        // before a read can see these bytes.
        smgrwrite(rel()->rd_smgr, MAIN_FORKNUM, block, const_cast<char *>(page), true);
    }
    // Declared first and therefore destroyed last, so the memory context outlives the harness and
    // the relation.
    ScratchContext scratch_;
    std::unique_ptr<ProcHarness> harness_;
    std::unique_ptr<BufferTestRelation> rel_;
};

TEST_F(SharedBuffers, NewPagesExtendTheForkAndRereadsHitTheSameBuffer)
{
    EXPECT_EQ(RelationGetNumberOfBlocks(rel()), 0u);
    // P_NEW appends a page, whose number is the old length: 0 in an empty fork. The page comes
    // back pinned and still all zeroes.
    Buffer b = ReadBuffer(rel(), P_NEW);
    EXPECT_GT(b, 0);
    EXPECT_EQ(BufferGetBlockNumber(b), 0u);
    EXPECT_TRUE(PageIsNew(BufferGetPage(b)));
    EXPECT_EQ(RelationGetNumberOfBlocks(rel()), 1u);
    EXPECT_TRUE(BufferIsPermanent(b));
    ReleaseBuffer(b);
    rel_->extend(2);
    EXPECT_EQ(RelationGetNumberOfBlocks(rel()), 3u);

    int hits = VacuumPageHit;
    Buffer b2 = ReadBuffer(rel(), 2);
    Buffer again = ReadBuffer(rel(), 2);
    EXPECT_EQ(again, b2);
    EXPECT_EQ(VacuumPageHit, hits + 2);
    EXPECT_EQ(BufferTestRelation::stamp(b2), 2u);
    // Two reads give this process two pins in its private count, but only the first one raised the
    // count in the shared header.
    EXPECT_EQ(PrivateRefCount[b2 - 1], 2);
    EXPECT_EQ(pins_of(GetBufferDescriptor(b2 - 1)), 1u) << "a process counts once in the header";
    RelFileNode node;
    ForkNumber fork;
    BlockNumber block;
    BufferGetTag(b2, &node, &fork, &block);
    EXPECT_TRUE(RelFileNodeEquals(node, rel()->rd_node));
    EXPECT_EQ(fork, MAIN_FORKNUM);
    EXPECT_EQ(block, 2u);

    // The same block comes back untouched; another one drops the old pin.
    EXPECT_EQ(ReleaseAndReadBuffer(again, rel(), 2), b2);
    EXPECT_EQ(PrivateRefCount[b2 - 1], 2);
    // Drops one of the two pins on block 2 before reading block 1, so the private count goes from
    // 2 to 1 and the buffer stays pinned.
    Buffer b1 = ReleaseAndReadBuffer(again, rel(), 1);
    EXPECT_NE(b1, b2);
    EXPECT_EQ(PrivateRefCount[b2 - 1], 1);
    // Same block number of another fork is another page.
    smgrcreate(rel()->rd_smgr, FSM_FORKNUM, false);
    ReleaseBuffer(ReadBufferExtended(rel(), FSM_FORKNUM, P_NEW, READ_NORMAL, nullptr));
    // The second FSM page has block number 1, the same as the main page asked for next. Only the
    // fork differs, so a comparison that left the fork out would wrongly hand back this buffer.
    Buffer fsm = ReadBufferExtended(rel(), FSM_FORKNUM, P_NEW, READ_NORMAL, nullptr);
    ASSERT_EQ(BufferGetBlockNumber(fsm), 1u);
    Buffer main1 = ReleaseAndReadBuffer(fsm, rel(), 1);
    EXPECT_EQ(main1, b1);
    EXPECT_EQ(pins_of(GetBufferDescriptor(fsm - 1)), 0u);
    EXPECT_EQ(PrivateRefCount[b1 - 1], 2);
    ReleaseBuffer(main1);
    // InvalidBuffer means there is no old pin to drop. The private count of b1 goes 1, 2 here,
    // then 1 and 2 again through the release and the extra pin, and the last two releases bring it
    // to 0.
    EXPECT_EQ(ReleaseAndReadBuffer(InvalidBuffer, rel(), 1), b1);
    ReleaseBuffer(b1);
    IncrBufferRefCount(b1);
    EXPECT_EQ(PrivateRefCount[b1 - 1], 2);
    ReleaseBuffer(b1);
    ReleaseBuffer(b1);
    ReleaseBuffer(b2);
    EXPECT_EQ(pins_of(GetBufferDescriptor(b2 - 1)), 0u);
}

// A page read again comes from the buffer this process found it in last
// time, without the lookup table, only while that buffer still holds it: once
// the buffer went to another page (taken as a victim, or dropped and reused),
// the page is found or read afresh and the buffer guessed is left unpinned.
TEST_F(SharedBuffers, ABufferGuessedForAPageThatMovedOnIsNotUsed)
{
    rel_->extend(2);
    // The pages must be on disk now: the drop further down discards block 1 without writing it,
    // and the stamp is checked after rereading it.
    FlushRelationBuffers(rel());
    Buffer first[2];
    for (BlockNumber blk : {0u, 1u}) {
        // This read leaves the guess behind for each block; the release lets the buffers be taken
        // as victims later.
        first[blk] = ReadBuffer(rel(), blk);
        ReleaseBuffer(first[blk]);
    }
    // Each reread takes its guess: the hit is counted as a guessed one.
    for (BlockNumber blk : {0u, 1u}) {
        SCOPED_TRACE(blk);
        int hits = VacuumPageHit;
        uint64 guessed = RecentBufferHits;
        int64 shared_hits = qxBufferUsage.shared_blks_hit, local_hits = qxBufferUsage.local_blks_hit;
        Buffer again = ReadBuffer(rel(), blk);
        EXPECT_EQ(again, first[blk]);
        EXPECT_EQ(VacuumPageHit, hits + 1);
        // A guessed hit raises its own counter as well as the ordinary ones, so the statistics do
        // not depend on how the buffer was found.
        EXPECT_EQ(RecentBufferHits, guessed + 1);
        EXPECT_EQ(qxBufferUsage.shared_blks_hit, shared_hits + 1);
        EXPECT_EQ(qxBufferUsage.local_blks_hit, local_hits);
        ReleaseBuffer(again);
    }

    // Block 0's buffer goes to other pages; block 1's is dropped with its relation's pages.
    DropRelFileNodeBuffers(SmgrKey{rel()->rd_node, -1}, MAIN_FORKNUM, 1);
    {
        BufferTestRelation other(16386);
        // 48 new pages for 16 buffers: enough to wear down the usage counts and push block 0 out
        // as well.
        other.extend(3 * BlockNumber(NBuffers));
    }
    for (BlockNumber blk : {0u, 1u}) {
        SCOPED_TRACE(blk);
        // Neither block may still be in the pool, or the read below would be a hit and prove
        // nothing about a stale guess.
        ASSERT_EQ(holding(blk), nullptr);
        int misses = VacuumPageMiss;
        uint64 guessed = RecentBufferHits;
        Buffer b = ReadBuffer(rel(), blk);
        EXPECT_EQ(VacuumPageMiss, misses + 1);
        EXPECT_EQ(RecentBufferHits, guessed);
        EXPECT_EQ(BufferTestRelation::stamp(b), blk);
        EXPECT_EQ(holding(blk), GetBufferDescriptor(b - 1));
        // The buffer picked for the reread may happen to be the guessed one, which is then rightly
        // pinned. Otherwise the failed guess must have left no pin, private or shared.
        if (b != first[blk]) {
            EXPECT_EQ(PrivateRefCount[first[blk] - 1], 0);
            EXPECT_EQ(pins_of(GetBufferDescriptor(first[blk] - 1)), 0u);
        }
        ReleaseBuffer(b);
        EXPECT_EQ(pins_of(GetBufferDescriptor(b - 1)), 0u);
    }
}

TEST_F(SharedBuffers, DirtyVictimsAreWrittenBeforeTheirBuffersAreReused)
{
    // Far more pages than the 16 buffers: every page must survive eviction.
    rel_->extend(40);
    // Eviction starts while the relation is still being extended, so pages 0 to 23 at least have
    // left the pool by now. A stamp equal to the block number shows that the contents went to the
    // file first.
    for (BlockNumber blk = 0; blk < 40; blk++) {
        Buffer b = ReadBuffer(rel(), blk);
        EXPECT_EQ(BufferTestRelation::stamp(b), blk);
        ReleaseBuffer(b);
    }
    // The table and the descriptors agree.
    for (int i = 0; i < NBuffers; i++) {
        // With more pages than buffers no descriptor can be empty. The lookup returns the
        // position, counted from 0, so it must equal i.
        BufferDescriptor *d = GetBufferDescriptor(i);
        ASSERT_TRUE(flags_of(d) & BF_TAG_VALID);
        uint32 h = BufTableHashCode(&d->pageTag);
        EXPECT_EQ(BufTableLookup(&d->pageTag, h), i);
    }
}

TEST_F(SharedBuffers, RereadsClaimNoVictim)
{
    // Pages in the first buffers of the free list, buffer position 0 among
    // them: a reread finds each in the lookup table and leaves the free list
    // and the clock alone.
    rel_->extend(2);
    for (BlockNumber blk : {0u, 1u}) {
        Buffer b = ReadBuffer(rel(), blk);
        EXPECT_EQ(b, Buffer(blk + 1)) << "free buffers are taken in order";
        ReleaseBuffer(b);
        // Both values are noted after the first read, which did take a free buffer. If the reread
        // claimed a victim before looking the page up, one of them would move.
        int32 firstFree = StrategyControl->firstFree;
        int32 nextVictim = StrategyControl->nextVictim;
        Buffer again = ReadBuffer(rel(), blk);
        EXPECT_EQ(again, b);
        EXPECT_EQ(StrategyControl->firstFree, firstFree) << blk;
        EXPECT_EQ(StrategyControl->nextVictim, nextVictim) << blk;
        ReleaseBuffer(again);
    }
}

TEST_F(SharedBuffers, AllBuffersPinnedLeavesNoVictim)
{
    // One page more than there are buffers: blocks 0 to 15 fill the pool with pins, and block 16
    // finds nothing to evict.
    rel_->extend(17);
    std::vector<Buffer> pins;
    for (BlockNumber blk = 0; blk < 16; blk++)
        pins.push_back(ReadBuffer(rel(), blk));
    auto err = catch_error([&] { ReadBuffer(rel(), 16); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "no unpinned buffers available");
    // The error jumped out of the read, so any locks it held and the interrupt hold-off count are
    // reset by hand before the pool is used again.
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    // Unpinning one buffer leaves exactly one candidate, and the same read now succeeds. The entry
    // is popped below so that the loop does not release it a second time.
    ReleaseBuffer(pins.back());
    Buffer last = ReadBuffer(rel(), 16);
    EXPECT_EQ(BufferTestRelation::stamp(last), 16u);
    ReleaseBuffer(last);
    pins.pop_back();
    for (Buffer b : pins)
        ReleaseBuffer(b);
}

TEST_F(SharedBuffers, DamagedHeadersFailOrAreZeroedOnce)
{
    rel_->extend(2);
    // Evict both pages so that the next reads come from the file.
    DropRelFileNodeAllBuffers(SmgrKey{rel()->rd_node, -1});
    alignas(8) char junk[BLCKSZ];
    memset(junk, 0x5a, sizeof(junk));
    write_raw(0, junk);
    write_raw(1, junk);

    // The failed read leaves its pin behind. The owner records it, which is how recover() can give
    // it back.
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "reader");
    CurrentResourceOwner = owner;
    auto err = catch_error([&] { ReadBuffer(rel(), 0); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX001");
    EXPECT_EQ(err->message, "invalid page header in block 0 of relation base/1/16384");
    recover(owner);
    BufferDescriptor *d = holding(0);
    ASSERT_NE(d, nullptr);
    // The buffer keeps its tag, so holding() still finds it, but it is not valid: the next reader
    // must do the I/O again. The in-progress flag has to be gone, or that reader would wait for an
    // I/O nobody is doing.
    EXPECT_EQ(flags_of(d) & (BF_VALID | BF_IO_ERROR | BF_IO_IN_PROGRESS), BF_IO_ERROR);
    EXPECT_EQ(pins_of(d), 0u);

    struct Case {
        BlockNumber block;
        bool zeroSetting;
        ReadBufferMode mode;
    };
    // The two ways to get a damaged page zeroed, each without the other: the setting with a normal
    // read, then the read mode with the setting off. Block 0 also starts with the error flag from
    // the failed read above.
    for (const Case &c : {Case{0, true, READ_NORMAL}, Case{1, false, READ_ZERO_ON_ERROR}}) {
        zero_damaged_pages = c.zeroSetting;
        ReportRecorder reports;
        Buffer b = ReadBufferExtended(rel(), MAIN_FORKNUM, c.block, c.mode, nullptr);
        ASSERT_EQ(reports.messages(WARNING).size(), 1u);
        EXPECT_EQ(reports.messages(WARNING)[0], "invalid page header in block " + std::to_string(c.block) +
                                                    " of relation base/1/16384; zeroing out page");
        EXPECT_EQ(reports.reports()[0].sqlstate, ERRCODE_DATA_CORRUPTED);
        EXPECT_TRUE(PageIsNew(BufferGetPage(b)));
        EXPECT_EQ(flags_of(GetBufferDescriptor(b - 1)) & BF_IO_ERROR, 0) << "a good I/O clears the error";
        ReleaseBuffer(b);
        zero_damaged_pages = false;
        // Still in the pool: no second warning.
        reports.clear();
        // The setting is off again, yet the read succeeds: the zeroed page is valid in the pool,
        // so its header is not checked a second time.
        b = ReadBuffer(rel(), c.block);
        EXPECT_TRUE(reports.messages(WARNING).empty());
        ReleaseBuffer(b);
    }
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(owner);
}

TEST_F(SharedBuffers, FailedReadIsRetriedByTheNextReader)
{
    rel_->extend(1);
    // Empties the pool so that the read below has to go to the file, where the fault is waiting.
    BufferTestRelation::evict_pool();
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "reader");
    CurrentResourceOwner = owner;
    // The fault fires once: the retry further down works without FileClearFaults() being called.
    FileInjectFault(FileFaultOp::Read, "*16384", 1, EIO);
    auto err = catch_error([&] { ReadBuffer(rel(), 0); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "58030");
    recover(owner);
    BufferDescriptor *d = holding(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(flags_of(d) & (BF_VALID | BF_IO_ERROR | BF_IO_IN_PROGRESS), BF_IO_ERROR);

    CurrentResourceOwner = owner;
    Buffer b = ReadBuffer(rel(), 0);
    // The retry finds the buffer by the tag the failed read left in place, so it gets the same
    // one. Success sets BF_VALID and clears the error flag.
    EXPECT_EQ(b, BufferDescriptorGetBuffer(d));
    EXPECT_EQ(flags_of(d) & (BF_VALID | BF_IO_ERROR), BF_VALID);
    EXPECT_EQ(BufferTestRelation::stamp(b), 0u);
    ReleaseBuffer(b);

    // Past the end of the file is the storage manager's error.
    err = catch_error([&] { ReadBuffer(rel(), 200); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX001");
    EXPECT_EQ(err->message, "could not read block 200 in file \"base/1/16384\": read only 0 of 8192 bytes");
    recover(owner);
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(owner);
}

TEST_F(SharedBuffers, ZeroPagesPastTheEndAreReusedByExtensionButDataIsNot)
{
    rel_->extend(3);
    // A zero page for block 3, not yet on disk: extension takes it over.
    Buffer z = ReadBufferExtended(rel(), MAIN_FORKNUM, 3, READ_ZERO, nullptr);
    ReleaseBuffer(z);
    // The file has three blocks, so the new page is block 3, whose zero page is already in the
    // pool. It is reused since it holds no data, and the file grows to four blocks.
    Buffer n = ReadBuffer(rel(), P_NEW);
    EXPECT_EQ(n, z);
    EXPECT_EQ(BufferGetBlockNumber(n), 3u);
    EXPECT_EQ(RelationGetNumberOfBlocks(rel()), 4u);
    ReleaseBuffer(n);

    Buffer d = ReadBufferExtended(rel(), MAIN_FORKNUM, 4, READ_ZERO, nullptr);
    LockBuffer(d, CONTENT_EXCLUSIVE);
    // Writes a page header, so the page no longer counts as new. Extension then finds data in
    // block 4, which the file does not have yet, and refuses to overwrite it.
    PageInit(BufferGetPage(d), BLCKSZ, 0);
    UnlockReleaseBuffer(d);
    auto err = catch_error([&] { ReadBuffer(rel(), P_NEW); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "unexpected data beyond EOF in block 4 of relation base/1/16384");
    EXPECT_EQ(err->hint, "This has been seen to occur with buggy kernels; consider updating your system.");
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    // This pin belongs to the failed extension, which had found and pinned the same buffer; the
    // test's own pin went with UnlockReleaseBuffer above.
    ReleaseBuffer(d);
}

TEST_F(SharedBuffers, UsageCountsRiseByFirstPinsAndOnlyToOneUnderAStrategy)
{
    rel_->extend(2);
    Buffer b = ReadBuffer(rel(), 0);
    BufferDescriptor *d = GetBufferDescriptor(b - 1);
    ReleaseBuffer(b);
    // Set while unpinned, so the first read in the loop is a first pin and raises the count from 0
    // to 1.
    set_usage(d, 0);
    // The count stops at 5: the sixth round leaves it there.
    for (int expected : {1, 2, 3, 4, 5, 5}) {
        b = ReadBuffer(rel(), 0);
        Buffer inner = ReadBuffer(rel(), 0); // a second pin of the same process adds nothing
        EXPECT_EQ(usage_of(d), expected);
        ReleaseBuffer(inner);
        ReleaseBuffer(b);
    }
    // With a ring, three reads leave the count at 1 where ordinary reads would bring it to 3, so a
    // bulk scan does not make its pages look popular.
    AccessStrategy ring = GetAccessStrategy(ACCESS_BULKREAD);
    set_usage(d, 0);
    for (int i = 0; i < 3; i++) {
        b = ReadBufferExtended(rel(), MAIN_FORKNUM, 0, READ_NORMAL, ring);
        EXPECT_EQ(usage_of(d), 1);
        ReleaseBuffer(b);
    }
    FreeAccessStrategy(ring);
}

TEST_F(SharedBuffers, DirtyingCountsOnceAndHintsKeepTheJustDirtiedMark)
{
    rel_->extend(1);
    DropRelFileNodeAllBuffers(SmgrKey{rel()->rd_node, -1});
    // Read back from the file, the buffer starts clean, so the first dirtying below counts. The
    // read comes before VacuumCostActive is set and so adds nothing to the balance.
    Buffer b = ReadBuffer(rel(), 0);
    BufferDescriptor *d = GetBufferDescriptor(b - 1);
    int dirtied = VacuumPageDirty;
    VacuumCostActive = true;
    VacuumCostBalance = 0;
    SetBufferCommitInfoNeedsSave(b);
    EXPECT_EQ(flags_of(d) & (BF_DIRTY | BF_JUST_DIRTIED), BF_DIRTY | BF_JUST_DIRTIED);
    LockBuffer(b, CONTENT_EXCLUSIVE);
    MarkBufferDirty(b);
    MarkBufferDirty(b);
    LockBuffer(b, CONTENT_UNLOCK);
    // Three calls dirty the page but only the first finds it clean, so one page is counted and the
    // cost is charged once.
    EXPECT_EQ(VacuumPageDirty, dirtied + 1);
    EXPECT_EQ(VacuumCostBalance, VacuumCostPageDirty);
    VacuumCostActive = false;
    ReleaseBuffer(b);
}

TEST_F(SharedBuffers, CleanupLockNeedsTheOnlyPin)
{
    rel_->extend(1);
    Buffer b = ReadBuffer(rel(), 0);
    EXPECT_TRUE(ConditionalLockBufferForCleanup(b));
    LockBuffer(b, CONTENT_UNLOCK);
    // Returns at once because this process holds the single pin; with another process's pin it
    // would have to wait.
    LockBufferForCleanup(b);
    EXPECT_FALSE(ConditionalLockBuffer(b)) << "the cleanup lock is the exclusive content lock";
    LockBuffer(b, CONTENT_UNLOCK);

    // A second pin of the same process. The conditional form just says no, while the waiting form
    // raises an error, since it would wait for a pin that its own caller holds.
    IncrBufferRefCount(b);
    EXPECT_FALSE(ConditionalLockBufferForCleanup(b));
    auto err = catch_error([&] { LockBufferForCleanup(b); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "incorrect local pin count: 2");
    ReleaseBuffer(b);
    ReleaseBuffer(b);
}

TEST_F(SharedBuffers, BadBufferNumbersAndLockModesAreErrors)
{
    rel_->extend(1);
    Buffer b = ReadBuffer(rel(), 0);
    // Calls that must fail and their exact messages. 17 is the first number past the 16 buffers,
    // and 3 is one past the known lock modes.
    struct Case {
        std::function<void()> call;
        const char *message;
    };
    const Case cases[] = {
        {[] { ReleaseBuffer(InvalidBuffer); }, "bad buffer ID: 0"},
        {[] { MarkBufferDirty(InvalidBuffer); }, "bad buffer ID: 0"},
        {[] { SetBufferCommitInfoNeedsSave(InvalidBuffer); }, "bad buffer ID: 0"},
        {[] { ReleaseBuffer(17); }, "bad buffer ID: 17"},
        {[&] { LockBuffer(b, 3); }, "unrecognized buffer lock mode: 3"},
    };
    for (const Case &c : cases) {
        auto err = catch_error(c.call);
        ASSERT_TRUE(err.has_value()) << c.message;
        EXPECT_EQ(err->message, c.message);
    }
    ReportRecorder reports;
    PrintBufferLeakWarning(b);
    ASSERT_EQ(reports.messages(WARNING).size(), 1u);
    char expected[200];
    // The page is still dirty from being extended, hence the two dirty flags. The closing "1 1" is
    // the shared pin count followed by this process's own.
    snprintf(expected, sizeof(expected),
             "buffer refcount leak: [%03d] (rel=base/1/16384, blockNum=0, flags=0x%x, refcount=1 1)", b,
             BF_TAG_VALID | BF_VALID | BF_PERMANENT | BF_DIRTY | BF_JUST_DIRTIED);
    EXPECT_EQ(reports.messages(WARNING)[0], expected);
    ReleaseBuffer(b);
}

TEST_F(SharedBuffers, TruncationDropsTheCutPagesWithoutWritingThem)
{
    rel_->extend(5);
    smgrtruncate(rel()->rd_smgr, MAIN_FORKNUM, 2);
    EXPECT_EQ(RelationGetNumberOfBlocks(rel()), 2u);
    // Block 1 is the last page kept. Blocks 2 to 4 lie at or past the new length of two and must
    // be gone.
    EXPECT_NE(holding(1), nullptr);
    for (BlockNumber blk = 2; blk < 5; blk++)
        EXPECT_EQ(holding(blk), nullptr) << blk;
    EXPECT_EQ(StrategyControl->firstFree >= 0, true) << "dropped buffers go back to the free list";
    // Nothing writes the cut (dirty) pages back: evict everything with another relation's pages.
    {
        BufferTestRelation other(16385);
        // 20 pages push all older ones out of 16 buffers. Had a cut page stayed in the pool,
        // writing it now would make the file longer than two blocks.
        other.extend(20);
    }
    EXPECT_EQ(RelationGetNumberOfBlocks(rel()), 2u);
    rel_->extend(20);
    Buffer b;

    // A page pinned by this process cannot be dropped.
    b = ReadBuffer(rel(), 21);
    // Invalidation cannot wait for a pin of its own process to go away, so it raises an error.
    auto err = catch_error([&] { DropRelFileNodeBuffers(SmgrKey{rel()->rd_node, -1}, MAIN_FORKNUM, 20); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "buffer is pinned in InvalidateBuffer");
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    ReleaseBuffer(b);
}

} // namespace

namespace {

TEST_F(SharedBuffers, FailedWritesKeepThePageDirtyAndRepeatedOnesWarn)
{
    rel_->extend(1);
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "writer");
    // The page stays in the pool between the rounds, so the second one meets the error flag left
    // by the first, and that flag decides whether the warning appears.
    for (int attempt = 1; attempt <= 2; attempt++) {
        CurrentResourceOwner = owner;
        ReportRecorder reports;
        Buffer b = ReadBuffer(rel(), 0);
        BufferDescriptor *d = GetBufferDescriptor(b - 1);
        FileInjectFault(FileFaultOp::Write, "*16384", 1, EIO);
        auto err = catch_error([&] {
            // FlushBuffer needs the page pinned and its content lock held, so nobody changes the
            // page while it is written. After the error recover() gives both back.
            LockBuffer(b, CONTENT_SHARE);
            FlushBuffer(d, nullptr);
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "58030");
        recover(owner);
        // The page stays valid and dirty, so the change is not lost and a later write can still
        // save it.
        EXPECT_EQ(flags_of(d) & (BF_DIRTY | BF_IO_ERROR | BF_IO_IN_PROGRESS | BF_VALID),
                  BF_DIRTY | BF_IO_ERROR | BF_VALID);
        // The second failure of the same page's write is reported as possibly permanent.
        std::vector<std::string> warnings = reports.messages(WARNING);
        if (attempt == 1) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], "could not write block 0 of base/1/16384");
            EXPECT_EQ(reports.reports()[0].detail, "Multiple failures --- write error might be permanent.");
            EXPECT_EQ(reports.reports()[0].sqlstate, ERRCODE_IO_ERROR);
        }
        // Disarms the fault so that the next round sets it up anew and the good write after the
        // loop is not hit.
        FileClearFaults();
    }
    // A good write cleans the page and clears the error; the data reached the file.
    CurrentResourceOwner = owner;
    Buffer b = ReadBuffer(rel(), 0);
    BufferDescriptor *d = GetBufferDescriptor(b - 1);
    LockBuffer(b, CONTENT_SHARE);
    FlushBuffer(d, nullptr);
    EXPECT_EQ(flags_of(d) & (BF_DIRTY | BF_IO_ERROR | BF_JUST_DIRTIED), 0);
    // Already clean: nothing to write.
    FlushBuffer(d, nullptr);
    UnlockReleaseBuffer(b);
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(owner);
    // Pushes the page out so that the next read shows what is in the file and not the copy in
    // memory.
    BufferTestRelation::evict_pool();
    b = ReadBuffer(rel(), 0);
    EXPECT_EQ(BufferTestRelation::stamp(b), 0u);
    EXPECT_FALSE(PageIsNew(BufferGetPage(b)));
    ReleaseBuffer(b);
}

} // namespace

namespace {

TEST_F(SharedBuffers, BulkReadRingLeavesTheRestOfThePoolAlone)
{
    BufferTestRelation scanned(16386);
    scanned.extend(40);
    // The 40 scanned pages are created first, so these 16 push them out; each read in the scan is
    // then a miss and needs a buffer.
    rel_->extend(16); // the pool now holds exactly these pages
    AccessStrategy ring = GetAccessStrategy(ACCESS_BULKREAD);
    ASSERT_EQ(ring->ringSize, 2);
    for (BlockNumber blk = 0; blk < 40; blk++) {
        // The first two misses take buffers from the pool and put them in the ring, and the other
        // 38 reuse those two.
        Buffer b = ReadBufferExtended(scanned.get(), MAIN_FORKNUM, blk, READ_NORMAL, ring);
        EXPECT_EQ(BufferTestRelation::stamp(b), blk);
        ReleaseBuffer(b);
    }
    FreeAccessStrategy(ring);
    int kept = 0;
    for (BlockNumber blk = 0; blk < 16; blk++)
        kept += holding(blk) != nullptr;
    // 16 pages less the two whose buffers went to the ring.
    EXPECT_EQ(kept, 14) << "the scan took two buffers for its ring and no more";
}

TEST_F(SharedBuffers, ReplayReadsWithoutADescriptorAndStartUpPinWaits)
{
    rel_->extend(1);
    Buffer b = ReadBuffer(rel(), 0);
    // Names the page by its file node alone, as replay has no relation descriptor. It must reach
    // the same buffer as the ordinary read, or two copies of one page could exist.
    Buffer replay = ReadBufferWithoutRelcache(rel()->rd_node, MAIN_FORKNUM, 0, READ_NORMAL, nullptr);
    EXPECT_EQ(replay, b);
    EXPECT_TRUE(BufferIsPermanent(replay));
    ReleaseBuffer(replay);

    SetStartupBufferPinWaitBufId(-1);
    EXPECT_FALSE(HoldingBufferPinThatDelaysRecovery());
    // The wait is announced by position, counted from 0, hence b - 1; -1 stands for no wait. The
    // answer is true just while this process has that buffer pinned.
    SetStartupBufferPinWaitBufId(b - 1);
    EXPECT_TRUE(HoldingBufferPinThatDelaysRecovery());
    ReleaseBuffer(b);
    EXPECT_FALSE(HoldingBufferPinThatDelaysRecovery());
    // The value is shared state, so it is put back to "no wait" at the end.
    SetStartupBufferPinWaitBufId(-1);
}

} // namespace
