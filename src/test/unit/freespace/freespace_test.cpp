// The free-space map of a relation through the shared buffer pool: the fork
// created and extended on demand, recording and searching by category,
// searches near the old page, stale upper levels repaired by searches and by
// VACUUM, truncation, damaged and corrupt pages, replay, and the index map.
#include "corvex.h"

#include "access/xlogutils.h"
#include "storage/buf_internals.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "storage/fsm_internals.h"
#include "storage/indexfsm.h"
#include "support/buffer_relation.h"
#include "support/proc_harness.h"
#include "support/report_recorder.h"
#include "support/xact_peer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

namespace {

class FsmTest : public ::testing::Test {
  protected:
    void SetUp() override { InitBufferPoolAccess(); }

    Relation rel() { return rel_->get(); }
    SMgrRelation smgr() { return smgropen(rel()->rd_node, -1); }
    bool fork_exists() { return smgrexists(smgr(), FSM_FORKNUM); }
    BlockNumber fork_blocks() { return smgrnblocks(smgr(), FSM_FORKNUM); }
    // The root category of FSM block blkno, read through the pool.
    uint8 page_max(BlockNumber blkno)
    {
        Buffer b = ReadBufferExtended(rel(), FSM_FORKNUM, blkno, READ_NORMAL, nullptr);
        uint8 v = fsm_get_max_avail(BufferGetPage(b));
        ReleaseBuffer(b);
        return v;
    }
    // Whether FSM block blkno holds an initialised page on disk (after the pool's copy is dropped).
    bool initialised_on_disk(BlockNumber blkno)
    {
        alignas(8) char page[BLCKSZ];
        smgrread(smgr(), FSM_FORKNUM, blkno, page);
        return !PageIsNew(page);
    }

    // Runs body in a backend of the harness: extending the map takes the
    // relation's extension lock, which needs a process slot.
    void in_backend(const std::function<void()> &body)
    {
        EXPECT_TRUE(RunInBackend(harness_, [&] {
            rel_.emplace(); // the backend's account owns the files it makes
            body();
            rel_.reset();
        }));
    }

    struct FileAccess {
        FileAccess() { EnsureFileAccess(); }
    } files_;
    ProcHarness harness_;
    ScratchContext scratch_;
    std::optional<BufferTestRelation> rel_;
};

TEST_F(FsmTest, WithoutAForkNothingIsFoundAndNothingCreated)
{
    in_backend([&] {
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 100), InvalidBlockNumber);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 12345), 0u);
        FreeSpaceMapVacuum(rel());
        FreeSpaceMapTruncateRel(rel(), 10);
        EXPECT_FALSE(fork_exists());
    });
}

TEST_F(FsmTest, RecordingAFarBlockExtendsTheForkWithEmptyPages)
{
    in_backend([&] {
        RecordPageWithFreeSpace(rel(), 5000000, 500);
        EXPECT_EQ(fork_blocks(), 1231u);
        EXPECT_EQ(rel()->rd_smgr->fsmBlocks, 1231u);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 5000000), 480u);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 4999999), 0u);
        // The gap is written as initialised pages.
        for (BlockNumber blk : {0u, 1u, 617u, 1229u})
            EXPECT_TRUE(initialised_on_disk(blk)) << blk;

        // Recording leaves the upper levels alone; VACUUM brings them up to date.
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 400), InvalidBlockNumber);
        FreeSpaceMapVacuum(rel());
        EXPECT_EQ(page_max(0), 15);
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 480), 5000000u);
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 481), InvalidBlockNumber);
        EXPECT_EQ(fork_blocks(), 1231u);
    });
}

TEST_F(FsmTest, AStaleCachedForkLengthIsRefreshed)
{
    in_backend([&] {
        RecordPageWithFreeSpace(rel(), 4069, 640);
        ASSERT_EQ(fork_blocks(), 4u);
        // As if another process had extended the fork since this one looked.
        rel()->rd_smgr->fsmBlocks = 3;
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 4069), 640u);
        EXPECT_EQ(rel()->rd_smgr->fsmBlocks, 4u);
    });
}

TEST_F(FsmTest, ADescriptorWithoutAStorageHandleGetsOne)
{
    in_backend([&] {
        RelationData bare;
        memset(&bare, 0, sizeof(bare));
        FormData_qx_class row;
        memset(&row, 0, sizeof(row));
        row.relpersistence = 'p';
        bare.rd_rel = &row;
        bare.rd_node = RelFileNode{1663, 1, 16402};
        bare.rd_backend = -1;
        RecordPageWithFreeSpace(&bare, 1, 320);
        ASSERT_NE(bare.rd_smgr, nullptr);
        EXPECT_EQ(GetRecordedFreeSpace(&bare, 1), 320u);
        smgrclose(bare.rd_smgr);
    });
}

TEST_F(FsmTest, SearchesFindPagesByTheirCategory)
{
    in_backend([&] {
        RecordPageWithFreeSpace(rel(), 7, 100);  // category 3
        RecordPageWithFreeSpace(rel(), 8, 31);   // category 0
        RecordPageWithFreeSpace(rel(), 9, 8160); // category 255
        FreeSpaceMapVacuum(rel());
        struct Case {
            Size needed;
            BlockNumber found;
        } cases[] = {{100, 9}, {96, 7}, {0, 7}, {8160, 9}};
        for (const Case &c : cases) {
            // A fresh hint each time, so that the lowest fitting block is the answer.
            FreeSpaceMapVacuum(rel());
            EXPECT_EQ(GetPageWithFreeSpace(rel(), c.needed), c.found) << c.needed;
        }
        RecordPageWithFreeSpace(rel(), 9, 0);
        RecordPageWithFreeSpace(rel(), 7, 0);
        FreeSpaceMapVacuum(rel());
        // A page with under 32 free bytes is never returned, even for an empty request.
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 0), InvalidBlockNumber);

        auto err = catch_error([&] { GetPageWithFreeSpace(rel(), 8161); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "invalid FSM request size 8161");
    });
}

TEST_F(FsmTest, SuccessiveSearchesSpreadOverTheLeafPage)
{
    in_backend([&] {
        for (BlockNumber blk : {3u, 4u, 5u})
            RecordPageWithFreeSpace(rel(), blk, 1000);
        FreeSpaceMapVacuum(rel());
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 500), 3u);
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 500), 4u);
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 500), 5u);
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 500), 3u);
    });
}

TEST_F(FsmTest, RecordAndGetLooksNearTheOldPageFirst)
{
    in_backend([&] {
        // Block 5000 is on leaf page 1; block 10 on leaf page 0, the one VACUUM made known.
        RecordPageWithFreeSpace(rel(), 10, 4000);
        FreeSpaceMapVacuum(rel());
        RecordPageWithFreeSpace(rel(), 5000, 4000);
        // On the old page's leaf, found without the upper levels knowing it.
        EXPECT_EQ(RecordAndGetPageWithFreeSpace(rel(), 4100, 0, 2000), 5000u);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 4100), 0u);
        // Nothing on the old page's leaf: from the root.
        EXPECT_EQ(RecordAndGetPageWithFreeSpace(rel(), 5000, 64, 2000), 10u);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 5000), 64u);
        EXPECT_EQ(RecordAndGetPageWithFreeSpace(rel(), 10, 64, 2000), InvalidBlockNumber);
    });
}

TEST_F(FsmTest, ASearchRepairsUpperLevelsThatPromiseTooMuch)
{
    in_backend([&] {
        RecordPageWithFreeSpace(rel(), 10, 8000);
        RecordPageWithFreeSpace(rel(), 4069 * 3, 6000); // leaf page 3
        FreeSpaceMapVacuum(rel());
        ASSERT_EQ(page_max(0), 250);
        // The leaf forgets block 10 behind the upper levels' back.
        RecordPageWithFreeSpace(rel(), 10, 0);
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 7000), InvalidBlockNumber);
        // The search corrected both levels above leaf page 0, so it ends at the root now.
        EXPECT_EQ(page_max(0), 187);
        EXPECT_EQ(page_max(1), 187);
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 5000), 4069u * 3);
    });
}

TEST_F(FsmTest, ASearchRepairsAParentOfAMissingPage)
{
    in_backend([&] {
        RecordPageWithFreeSpace(rel(), 100, 4000);
        FreeSpaceMapVacuum(rel());
        // A root claiming room below a leaf page the fork does not have.
        Buffer b = ReadBufferExtended(rel(), FSM_FORKNUM, 1, READ_NORMAL, nullptr);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        fsm_set_avail(BufferGetPage(b), 0, 0);
        fsm_set_avail(BufferGetPage(b), 1, 200);
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);
        EXPECT_EQ(GetPageWithFreeSpace(rel(), 3000), InvalidBlockNumber);
        EXPECT_EQ(page_max(1), 0);
        EXPECT_EQ(fork_blocks(), 3u);
    });
}

TEST_F(FsmTest, VacuumRecomputesUpperLevelsUpToTheEndOfTheFork)
{
    in_backend([&] {
        RecordPageWithFreeSpace(rel(), 1, 640);
        RecordPageWithFreeSpace(rel(), 4069 + 1, 3200);
        ASSERT_EQ(fork_blocks(), 4u);
        // A stale slot beyond the end of the fork is cleared as well.
        Buffer b = ReadBufferExtended(rel(), FSM_FORKNUM, 1, READ_NORMAL, nullptr);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        fsm_set_avail(BufferGetPage(b), 2, 222);
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);
        FreeSpaceMapVacuum(rel());
        EXPECT_EQ(page_max(0), 100);
        EXPECT_EQ(page_max(1), 100);
        Buffer l1 = ReadBufferExtended(rel(), FSM_FORKNUM, 1, READ_NORMAL, nullptr);
        EXPECT_EQ(fsm_get_avail(BufferGetPage(l1), 0), 20);
        EXPECT_EQ(fsm_get_avail(BufferGetPage(l1), 1), 100);
        EXPECT_EQ(fsm_get_avail(BufferGetPage(l1), 2), 0);
        ReleaseBuffer(l1);
        EXPECT_EQ(fork_blocks(), 4u);
    });
}

TEST_F(FsmTest, TruncatingTheHeapTruncatesTheMap)
{
    in_backend([&] {
        for (BlockNumber blk : {0u, 99u, 100u, 4068u, 4069u, 9000u})
            RecordPageWithFreeSpace(rel(), blk, 1000);
        ASSERT_EQ(fork_blocks(), 5u); // up to leaf page 2, block 4

        // On a leaf page boundary: the pages for leaf page 0 stay, none cleared.
        FreeSpaceMapTruncateRel(rel(), 4069);
        EXPECT_EQ(fork_blocks(), 3u);
        EXPECT_EQ(rel()->rd_smgr->fsmBlocks, 3u);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 4068), 992u);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 4069), 0u);

        // Inside a leaf page: it is kept, cleared from the first removed slot.
        FreeSpaceMapTruncateRel(rel(), 100);
        EXPECT_EQ(fork_blocks(), 3u);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 99), 992u);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 100), 0u);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 4068), 0u);

        // A boundary the fork does not reach changes nothing.
        FreeSpaceMapTruncateRel(rel(), 4069 * 5);
        EXPECT_EQ(fork_blocks(), 3u);
        // Past the end inside a leaf page the fork lacks: nothing either.
        FreeSpaceMapTruncateRel(rel(), 4069 * 5 + 1);
        EXPECT_EQ(fork_blocks(), 3u);

        // To nothing: only the pages above the first leaf page stay.
        FreeSpaceMapTruncateRel(rel(), 0);
        EXPECT_EQ(fork_blocks(), 2u);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 99), 0u);
    });
}

TEST_F(FsmTest, ACorruptPageIsRepairedUnderAnUpgradedLock)
{
    in_backend([&] {
        RecordPageWithFreeSpace(rel(), 3, 320);
        Buffer b = ReadBufferExtended(rel(), FSM_FORKNUM, 2, READ_NORMAL, nullptr);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        FSMPageGetContents(BufferGetPage(b))->treeNodes[0] = 200;
        LockBuffer(b, CONTENT_UNLOCK);

        ReportRecorder reports;
        LockBuffer(b, CONTENT_SHARE);
        EXPECT_EQ(fsm_search_avail(b, 100, true, false), -1);
        // The share lock was traded for the exclusive one, which the caller now holds.
        uint32 state = LWLockArray[GetBufferDescriptor(b - 1)->contentLock].lock.state;
        EXPECT_NE(state & LW_STATE_EXCLUSIVE, 0u);
        EXPECT_EQ(state & LW_STATE_SHARED_MASK, 0u);
        LockBuffer(b, CONTENT_UNLOCK);
        EXPECT_TRUE(reports.has(DEBUG1, "fixing corrupt FSM block 2, relation 1663/1/16384"));
        EXPECT_EQ(fsm_get_max_avail(BufferGetPage(b)), 10);
        ReleaseBuffer(b);
    });
}

TEST_F(FsmTest, ADamagedPageReadsAsEmpty)
{
    in_backend([&] {
        RecordPageWithFreeSpace(rel(), 3, 320);
        SmgrKey key{rel()->rd_node, -1};
        DropRelFileNodeBuffers(key, FSM_FORKNUM, 0);
        alignas(8) char junk[BLCKSZ];
        memset(junk, 0x5A, sizeof(junk));
        smgrwrite(smgr(), FSM_FORKNUM, 2, junk, true);

        ReportRecorder reports;
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 3), 0u);
        EXPECT_FALSE(reports.messages(WARNING).empty());
        RecordPageWithFreeSpace(rel(), 4, 640);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 4), 640u);
    });
}

TEST_F(FsmTest, ReplayRecordsWithoutADescriptor)
{
    in_backend([&] {
        RelFileNode node{1663, 1, 16400};
        XLogRecordPageWithFreeSpace(node, 4069 + 5, 2000);
        SMgrRelation s = smgropen(node, -1);
        EXPECT_EQ(smgrnblocks(s, FSM_FORKNUM), 4u);
        BufferTestRelation other(16400);
        EXPECT_EQ(GetRecordedFreeSpace(other.get(), 4069 + 5), 1984u);
        // Again on the existing page.
        XLogRecordPageWithFreeSpace(node, 4069 + 6, 64);
        EXPECT_EQ(GetRecordedFreeSpace(other.get(), 4069 + 6), 64u);
        EXPECT_EQ(smgrnblocks(s, FSM_FORKNUM), 4u);
    });
}

TEST_F(FsmTest, ReplayReadsRefuseMissingAndNewPagesOnlyWhenReadNormally)
{
    in_backend([&] {
        RelFileNode node{1663, 1, 16401};
        EXPECT_EQ(XLogReadBufferExtended(node, MAIN_FORKNUM, 1, READ_NORMAL), InvalidBuffer);
        SMgrRelation s = smgropen(node, -1);
        EXPECT_TRUE(smgrexists(s, MAIN_FORKNUM));
        EXPECT_EQ(smgrnblocks(s, MAIN_FORKNUM), 0u);

        Buffer b = XLogReadBufferExtended(node, MAIN_FORKNUM, 1, READ_ZERO_ON_ERROR);
        ASSERT_NE(b, InvalidBuffer);
        EXPECT_EQ(BufferGetBlockNumber(b), 1u);
        EXPECT_EQ(smgrnblocks(s, MAIN_FORKNUM), 2u);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        PageInit(BufferGetPage(b), BLCKSZ, 0);
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);

        // Block 0 is still new; block 1 now holds a page; block 2, the first past the end, is missing.
        EXPECT_EQ(XLogReadBufferExtended(node, MAIN_FORKNUM, 0, READ_NORMAL), InvalidBuffer);
        EXPECT_EQ(XLogReadBufferExtended(node, MAIN_FORKNUM, 2, READ_NORMAL), InvalidBuffer);
        Buffer zero = XLogReadBufferExtended(node, MAIN_FORKNUM, 0, READ_ZERO_ON_ERROR);
        EXPECT_NE(zero, InvalidBuffer);
        ReleaseBuffer(zero);
        Buffer one = XLogReadBufferExtended(node, MAIN_FORKNUM, 1, READ_NORMAL);
        ASSERT_NE(one, InvalidBuffer);
        EXPECT_EQ(BufferGetBlockNumber(one), 1u);
        ReleaseBuffer(one);
    });
}

TEST_F(FsmTest, FreeIndexPagesAreHandedOutOnce)
{
    in_backend([&] {
        EXPECT_EQ(GetFreeIndexPage(rel()), InvalidBlockNumber);
        RecordFreeIndexPage(rel(), 5);
        RecordFreeIndexPage(rel(), 9);
        RecordFreeIndexPage(rel(), 12);
        RecordUsedIndexPage(rel(), 12);
        IndexFreeSpaceMapVacuum(rel());
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 5), 8160u);
        EXPECT_EQ(GetFreeIndexPage(rel()), 5u);
        EXPECT_EQ(GetFreeIndexPage(rel()), 9u);
        EXPECT_EQ(GetFreeIndexPage(rel()), InvalidBlockNumber);
        EXPECT_EQ(GetRecordedFreeSpace(rel(), 5), 0u);
    });
}

} // namespace
