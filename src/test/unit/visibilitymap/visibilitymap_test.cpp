// The visibility map through the shared buffer pool: where each heap block's
// bit lives, the fork created and extended by pinning only, setting (logged
// once, stamped for permanent relations), clearing, counting and truncation.
#include "corvex.h"

#include "access/visibilitymap.h"
#include "access/xlog.h"
#include "storage/bufmgr.h"
#include "support/buffer_relation.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <initializer_list>

namespace {

class VisibilityMapTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        if (BufferIsValid(vmbuf_))
            ReleaseBuffer(vmbuf_);
    }

    Relation rel() { return rel_->get(); }
    SMgrRelation smgr() { return smgropen(rel()->rd_node, rel()->rd_backend); }
    bool fork_exists() { return smgrexists(smgr(), VISIBILITYMAP_FORKNUM); }
    BlockNumber fork_blocks() { return smgrnblocks(smgr(), VISIBILITYMAP_FORKNUM); }

    void set(BlockNumber heapBlk, XLogRecPtr recptr = {0, 0})
    {
        visibilitymap_pin(rel(), heapBlk, &vmbuf_);
        visibilitymap_set(rel(), heapBlk, recptr, vmbuf_, 1000);
    }
    void set_all(std::initializer_list<BlockNumber> blocks)
    {
        for (BlockNumber b : blocks)
            set(b);
    }
    bool test(BlockNumber heapBlk) { return visibilitymap_test(rel(), heapBlk, &vmbuf_); }
    // Truncation drops the fork's buffers, so no pin may be held on them.
    void truncate(BlockNumber nheapblocks)
    {
        if (BufferIsValid(vmbuf_))
            ReleaseBuffer(vmbuf_);
        vmbuf_ = InvalidBuffer;
        visibilitymap_truncate(rel(), nheapblocks);
    }
    // Byte n of the map proper of map page mapBlock.
    uint8 map_byte(BlockNumber mapBlock, Size n)
    {
        Buffer b = ReadBufferExtended(rel(), VISIBILITYMAP_FORKNUM, mapBlock, READ_NORMAL, nullptr);
        uint8 v = ((uint8 *) BufferGetPage(b) + SizeOfPageHeaderData)[n];
        ReleaseBuffer(b);
        return v;
    }
    XLogRecPtr map_lsn(BlockNumber mapBlock)
    {
        Buffer b = ReadBufferExtended(rel(), VISIBILITYMAP_FORKNUM, mapBlock, READ_NORMAL, nullptr);
        XLogRecPtr lsn = PageGetLSN(BufferGetPage(b));
        ReleaseBuffer(b);
        return lsn;
    }

    // Runs body in a backend of the cluster, which drops its map pin at the
    // end: extending the map takes the relation's extension lock, which needs
    // a process slot.
    void in_backend(const std::function<void()> &body)
    {
        EXPECT_TRUE(RunInBackend(cluster_.harness(), [&] {
            rel_.emplace(); // the backend's account owns the files it makes
            body();
            if (BufferIsValid(vmbuf_))
                ReleaseBuffer(vmbuf_);
            vmbuf_ = InvalidBuffer;
            rel_.reset();
        }));
    }

    struct FileAccess {
        FileAccess() { EnsureFileAccess(); }
    } files_;
    WalCluster cluster_;
    ScratchContext scratch_;
    struct PoolAccess {
        PoolAccess() { InitBufferPoolAccess(); }
    } pool_;
    std::optional<BufferTestRelation> rel_;
    Buffer vmbuf_ = InvalidBuffer;
};

TEST(VisibilityMapAddress, BlocksMapToPageByteAndBit)
{
    struct {
        BlockNumber heapBlk, mapBlock;
        uint32 byte;
        uint8 bit;
    } cases[] = {
        {0, 0, 0, 0},          {7, 0, 0, 7},          {8, 0, 1, 0},         {65343, 0, 8167, 7},
        {65344, 1, 0, 0},      {65351, 1, 0, 7},      {130687, 1, 8167, 7}, {130688, 2, 0, 0},
        {0xFFFFFFFE, 65728, 4607, 6},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HEAPBLK_TO_MAPBLOCK(c.heapBlk), c.mapBlock) << c.heapBlk;
        EXPECT_EQ(HEAPBLK_TO_MAPBYTE(c.heapBlk), c.byte) << c.heapBlk;
        EXPECT_EQ(HEAPBLK_TO_MAPBIT(c.heapBlk), c.bit) << c.heapBlk;
    }
}

TEST_F(VisibilityMapTest, TheLastBlockOfAMapPageAndTheFirstOfTheNextAreApart)
{
    in_backend([&] {
        set_all({65343, 65344});
        EXPECT_EQ(fork_blocks(), 2u);
        EXPECT_EQ(map_byte(0, 8167), 0x80);
        EXPECT_EQ(map_byte(1, 0), 0x01);
        for (Size n : {0, 8166})
            EXPECT_EQ(map_byte(0, n), 0) << n;
        EXPECT_EQ(map_byte(1, 1), 0);

        EXPECT_TRUE(test(65343));
        EXPECT_TRUE(test(65344));
        EXPECT_FALSE(test(65342));
        EXPECT_FALSE(test(65345));
        EXPECT_FALSE(test(0));
        EXPECT_EQ(visibilitymap_count(rel()), 2u);
    });
}

TEST_F(VisibilityMapTest, OnlyPinningCreatesTheFork)
{
    in_backend([&] {
        EXPECT_FALSE(test(5));
        EXPECT_EQ(vmbuf_, InvalidBuffer);
        EXPECT_EQ(visibilitymap_count(rel()), 0u);
        truncate(3);
        EXPECT_FALSE(fork_exists());

        // Pinning a far block creates the fork with every map page up to it, initialised.
        visibilitymap_pin(rel(), 3 * 65344 + 10, &vmbuf_);
        EXPECT_EQ(fork_blocks(), 4u);
        EXPECT_EQ(rel()->rd_smgr->vmBlocks, 4u);
        EXPECT_EQ(BufferGetBlockNumber(vmbuf_), 3u);
        for (BlockNumber b = 0; b < 3; b++) {
            alignas(8) char page[BLCKSZ];
            smgrread(smgr(), VISIBILITYMAP_FORKNUM, b, page);
            EXPECT_FALSE(PageIsNew(page)) << b;
        }
        EXPECT_FALSE(test(3 * 65344 + 10));
        // Beyond the fork, testing answers false and leaves no pin behind.
        EXPECT_FALSE(test(4 * 65344));
        EXPECT_EQ(vmbuf_, InvalidBuffer);
        EXPECT_EQ(fork_blocks(), 4u);
    });
}

TEST_F(VisibilityMapTest, PinKeepsTheRightPageAndSwapsAWrongOne)
{
    in_backend([&] {
        visibilitymap_pin(rel(), 1, &vmbuf_);
        Buffer first = vmbuf_;
        visibilitymap_pin(rel(), 65343, &vmbuf_);
        EXPECT_EQ(vmbuf_, first);
        EXPECT_TRUE(visibilitymap_pin_ok(65343, vmbuf_));
        EXPECT_FALSE(visibilitymap_pin_ok(65344, vmbuf_));
        EXPECT_FALSE(visibilitymap_pin_ok(0, InvalidBuffer));

        visibilitymap_pin(rel(), 65344, &vmbuf_);
        EXPECT_EQ(BufferGetBlockNumber(vmbuf_), 1u);
        EXPECT_TRUE(visibilitymap_pin_ok(65344, vmbuf_));
        EXPECT_FALSE(visibilitymap_pin_ok(65343, vmbuf_));

        // Testing a block of another map page drops the pin it was given.
        EXPECT_FALSE(test(2));
        EXPECT_EQ(BufferGetBlockNumber(vmbuf_), 0u);
    });
}

TEST_F(VisibilityMapTest, SettingLogsOnceAndStampsTheMapPage)
{
    in_backend([&] {
        XLogRecPtr before = GetXLogInsertRecPtr();
        set(10);
        XLogRecPtr after = GetXLogInsertRecPtr();
        EXPECT_TRUE(XLByteLT(before, after));
        EXPECT_TRUE(XLByteEQ(map_lsn(0), after));
        EXPECT_TRUE(test(10));

        // Already set: no record, no new stamp, even with a position given.
        set(10);
        set(10, XLogRecPtr{0, 0x2000000});
        EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), after));
        EXPECT_TRUE(XLByteEQ(map_lsn(0), after));

        // Replay passes its record's position: the page takes it and nothing is logged.
        set(11, XLogRecPtr{0, 0x2000000});
        EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), after));
        EXPECT_TRUE(XLByteEQ(map_lsn(0), (XLogRecPtr{0, 0x2000000})));
        EXPECT_EQ(map_byte(0, 1), 0x0C);
    });
}

TEST_F(VisibilityMapTest, UnloggedRelationsSetBitsWithoutWal)
{
    in_backend([&] {
        BufferTestRelation unlogged(16390, -1, 'u');
        Buffer buf = InvalidBuffer;
        XLogRecPtr before = GetXLogInsertRecPtr();
        visibilitymap_pin(unlogged.get(), 3, &buf);
        visibilitymap_set(unlogged.get(), 3, XLogRecPtr{0, 0}, buf, 1000);
        EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), before));
        EXPECT_TRUE(XLogRecPtrIsInvalid(PageGetLSN(BufferGetPage(buf))));
        EXPECT_TRUE(visibilitymap_test(unlogged.get(), 3, &buf));
        ReleaseBuffer(buf);
    });
}

TEST_F(VisibilityMapTest, ClearingTouchesOnlyItsBit)
{
    in_backend([&] {
        set_all({8, 9, 15});
        visibilitymap_clear(rel(), 9, vmbuf_);
        visibilitymap_clear(rel(), 10, vmbuf_); // already clear
        EXPECT_EQ(map_byte(0, 1), 0x81);
        EXPECT_TRUE(test(8));
        EXPECT_FALSE(test(9));
        EXPECT_EQ(visibilitymap_count(rel()), 2u);
    });
}

TEST_F(VisibilityMapTest, AWrongBufferIsRefused)
{
    in_backend([&] {
        visibilitymap_pin(rel(), 65344, &vmbuf_);
        for (Buffer b : {vmbuf_, (Buffer) InvalidBuffer}) {
            auto err = catch_error([&] { visibilitymap_clear(rel(), 5, b); });
            ASSERT_TRUE(err);
            EXPECT_EQ(err->sqlstate_text(), "XX000");
            EXPECT_EQ(err->message, "wrong buffer passed to visibilitymap_clear");
            err = catch_error([&] { visibilitymap_set(rel(), 5, XLogRecPtr{0, 0}, b, 1000); });
            ASSERT_TRUE(err);
            EXPECT_EQ(err->message, "wrong buffer passed to visibilitymap_set");
        }
        EXPECT_FALSE(test(5));
    });
}

TEST_F(VisibilityMapTest, AClosedStorageHandleIsOpenedAgain)
{
    in_backend([&] {
        set(3);
        ReleaseBuffer(vmbuf_);
        vmbuf_ = InvalidBuffer;
        smgrclose(rel()->rd_smgr);
        ASSERT_EQ(rel()->rd_smgr, nullptr);
        EXPECT_TRUE(test(3));
        ASSERT_NE(rel()->rd_smgr, nullptr);
        smgrclose(rel()->rd_smgr);
        EXPECT_EQ(visibilitymap_count(rel()), 1u);
        smgrclose(rel()->rd_smgr);
        set(65344 * 2);
        EXPECT_EQ(fork_blocks(), 3u);
        smgrclose(rel()->rd_smgr);
        truncate(1);
        EXPECT_EQ(fork_blocks(), 1u);
    });
}

TEST_F(VisibilityMapTest, CountAddsEveryPage)
{
    in_backend([&] {
        set_all({0, 1, 2, 100, 65343, 2 * 65344 + 5, 2 * 65344 + 8000});
        EXPECT_EQ(fork_blocks(), 3u);
        EXPECT_EQ(visibilitymap_count(rel()), 7u);
    });
}

TEST_F(VisibilityMapTest, TruncationKeepsTheBitsBelowTheNewEnd)
{
    in_backend([&] {
        set_all({0, 5, 6, 65343, 65344, 65345, 130000});
        ASSERT_EQ(fork_blocks(), 2u);

        // One block past a full map page: the second page stays with only its first bit.
        truncate(65345);
        EXPECT_EQ(fork_blocks(), 2u);
        EXPECT_TRUE(test(65344));
        EXPECT_FALSE(test(65345));
        EXPECT_FALSE(test(130000));
        EXPECT_EQ(map_byte(1, 0), 0x01);
        EXPECT_EQ(visibilitymap_count(rel()), 5u);

        // Exactly one full map page: the second goes, the first is untouched.
        truncate(65344);
        EXPECT_EQ(fork_blocks(), 1u);
        EXPECT_EQ(rel()->rd_smgr->vmBlocks, 1u);
        EXPECT_TRUE(test(65343));
        EXPECT_EQ(visibilitymap_count(rel()), 4u);

        // Inside a byte: the bits below the end stay.
        truncate(6);
        EXPECT_TRUE(test(5));
        EXPECT_FALSE(test(6));
        EXPECT_FALSE(test(65343));
        EXPECT_EQ(map_byte(0, 0), 0x21);
        EXPECT_EQ(visibilitymap_count(rel()), 2u);

        // A heap longer than the map leaves the map alone.
        truncate(500000);
        EXPECT_EQ(fork_blocks(), 1u);
        EXPECT_EQ(visibilitymap_count(rel()), 2u);

        truncate(0);
        EXPECT_EQ(fork_blocks(), 0u);
        EXPECT_EQ(visibilitymap_count(rel()), 0u);
        EXPECT_FALSE(test(0));
    });
}

} // namespace

namespace {

// Extension by another backend: no invalidation tells this one, so a map that
// looks too short is measured again before a bit beyond it is answered.
TEST(VisibilityMapBackends, ABitAnotherBackendSetBeyondTheCachedSizeIsSeen)
{
    EnsureFileAccess();
    ProcHarness harness;
    // The reader caches a one-page map, then waits while the writer extends it.
    HarnessChild &reader = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
        ScratchContext s;
        BufferTestRelation r(16384, -1, 'u');
        Buffer b = InvalidBuffer;
        visibilitymap_pin(r.get(), 0, &b);
        self.report("cached " + std::to_string(r.get()->rd_smgr->vmBlocks));
        self.await();
        bool set = visibilitymap_test(r.get(), 65344, &b);
        self.report(std::string(set ? "set" : "clear") + " " + std::to_string(r.get()->rd_smgr->vmBlocks) + " " +
                    std::to_string(visibilitymap_count(r.get())));
        if (BufferIsValid(b))
            ReleaseBuffer(b);
    });
    ASSERT_EQ(reader.next_report(), "ready");
    ASSERT_EQ(reader.next_report(), "cached 1") << reader.stderr_text();

    HarnessChild &writer = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
        ScratchContext s;
        BufferTestRelation r(16384, -1, 'u');
        Buffer b = InvalidBuffer;
        visibilitymap_pin(r.get(), 65344, &b);
        visibilitymap_set(r.get(), 65344, XLogRecPtr{0, 0}, b, 1000);
        ReleaseBuffer(b);
        self.report("done");
    });
    EXPECT_EQ(writer.next_report(), "ready");
    EXPECT_EQ(writer.next_report(), "done") << writer.stderr_text();
    EXPECT_EQ(harness.wait_child(writer), 0);

    reader.send("go");
    EXPECT_EQ(reader.next_report(), "set 2 1") << reader.stderr_text();
    EXPECT_EQ(harness.wait_child(reader), 0);
}

} // namespace
