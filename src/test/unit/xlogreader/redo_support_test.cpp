// Redo support: the replay block reader and the invalid-page table it feeds
// (remembered, forgotten by drops and truncations, fatal at consistency),
// full-page images put back into their pages, fake relation descriptors.
#include "corvex.h"

#include "access/xlogreader.h"
#include "access/xlogutils.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "support/buffer_relation.h"
#include "support/report_recorder.h"
#include "test_support.h"
#include "utils/resowner.h"
#include "xlog/wal_cluster.h"
#include "xlogreader/reader_support.h"
#include "xlogreader/wal_image.h"

#include <filesystem>
#include <optional>

namespace {

using walimage::Image;

class RedoSupport : public ClusterWithRelation {
  protected:
    void SetUp() override
    {
        ClusterWithRelation::SetUp();
        reachedConsistency = false;
        ThisTimeLineID = 1;
    }
    void TearDown() override
    {
        reachedConsistency = false;
        // Leave no table behind for the next test (every entry forgotten first).
        XLogDropDatabase(1);
        XLogDropDatabase(2);
        XLogCheckInvalidPages();
        ClusterWithRelation::TearDown();
    }
    // The node, with the directory its files go to.
    static RelFileNode node(Oid rel, Oid db = 1, Oid spc = 1663)
    {
        RelFileNode n{spc, db, rel};
        char *path = relpathbackend(n, -1, MAIN_FORKNUM);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        pfree(path);
        return n;
    }
    static BlockNumber nblocks(RelFileNode n, ForkNumber fork = MAIN_FORKNUM)
    {
        return smgrnblocks(smgropen(n, -1), fork);
    }
    // A reference to a missing page of the main fork.
    static void refer_missing(RelFileNode n, BlockNumber blk)
    {
        EXPECT_EQ(XLogReadBufferExtended(n, MAIN_FORKNUM, blk, READ_NORMAL), InvalidBuffer);
    }
};

TEST_F(RedoSupport, MissingAndNewPagesAreRememberedAsInvalid)
{
    ReportRecorder log;
    RelFileNode other = node(16390);
    // A fork that does not exist is created empty; its block 5 is missing.
    refer_missing(other, 5);
    EXPECT_EQ(nblocks(other), 0u);
    EXPECT_TRUE(XLogHaveInvalidPages());

    // Block 5 of a three-block fork, to be rebuilt: the fork grows to six blocks, new pages between.
    Buffer b = XLogReadBufferExtended(node(16384), MAIN_FORKNUM, 5, READ_ZERO);
    ASSERT_NE(b, InvalidBuffer);
    EXPECT_EQ(BufferGetBlockNumber(b), 5u);
    EXPECT_TRUE(PageIsNew(BufferGetPage(b)));
    ReleaseBuffer(b);
    EXPECT_EQ(nblocks(node(16384)), 6u);
    // Block 3 exists but was never initialised; block 1 is a real page.
    EXPECT_EQ(XLogReadBufferExtended(node(16384), MAIN_FORKNUM, 3, READ_NORMAL), InvalidBuffer);
    b = XLogReadBufferExtended(node(16384), MAIN_FORKNUM, 1, READ_NORMAL);
    ASSERT_NE(b, InvalidBuffer);
    ReleaseBuffer(b);
    // The exact end: block 6 of six is missing too.
    refer_missing(node(16384), 6);

    EXPECT_EQ(log.messages(DEBUG1),
              (std::vector<std::string>{"page 5 of relation base/1/16390 does not exist",
                                        "page 3 of relation base/1/16384 is uninitialized",
                                        "page 6 of relation base/1/16384 does not exist"}));
}

TEST_F(RedoSupport, DropsAndTruncationsForgetWhatTheyCover)
{
    ReportRecorder log;
    RelFileNode a = node(16384), b = node(16391), other_db = node(16384, 2), other_spc = node(16392, 1, 1664);
    for (BlockNumber blk : {3u, 4u, 9u})
        refer_missing(a, blk);
    EXPECT_EQ(XLogReadBufferExtended(a, FSM_FORKNUM, 4, READ_NORMAL), InvalidBuffer);
    refer_missing(b, 4);
    refer_missing(other_db, 4);
    refer_missing(other_spc, 4);
    log.clear();

    // Truncation to four blocks: 4 and 9 of that fork go, 3 and the free-space fork's 4 stay.
    XLogTruncateRelation(a, MAIN_FORKNUM, 4);
    auto dropped = log.messages(DEBUG2);
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(dropped, (std::vector<std::string>{"page 4 of relation base/1/16384 has been dropped",
                                                 "page 9 of relation base/1/16384 has been dropped"}));
    log.clear();
    XLogDropRelation(a, MAIN_FORKNUM);
    EXPECT_EQ(log.messages(DEBUG2), std::vector<std::string>{"page 3 of relation base/1/16384 has been dropped"});
    log.clear();
    // The database drop takes every fork and tablespace of database 1, nothing of database 2.
    XLogDropDatabase(1);
    EXPECT_EQ(log.messages(DEBUG2).size(), 3u);
    EXPECT_TRUE(XLogHaveInvalidPages());
    log.clear();
    XLogDropDatabase(2);
    EXPECT_EQ(log.messages(DEBUG2), std::vector<std::string>{"page 4 of relation base/2/16384 has been dropped"});
    EXPECT_FALSE(XLogHaveInvalidPages());
}

TEST_F(RedoSupport, LeftOverPagesAtConsistencyStopTheServer)
{
    refer_missing(node(16384), 9);
    // The page, first missing, later exists but new: the first reference decides.
    Buffer b = XLogReadBufferExtended(node(16384), MAIN_FORKNUM, 9, READ_ZERO);
    ReleaseBuffer(b);
    EXPECT_EQ(XLogReadBufferExtended(node(16384), MAIN_FORKNUM, 9, READ_NORMAL), InvalidBuffer);
    EXPECT_EQ(XLogReadBufferExtended(node(16384), MAIN_FORKNUM, 8, READ_NORMAL), InvalidBuffer);
    EXPECT_DEATH(XLogCheckInvalidPages(),
                 "WARNING: .*page [89] of relation base/1/16384 (does not exist|is uninitialized).*"
                 "WARNING: .*page [89] of relation base/1/16384 (does not exist|is uninitialized).*"
                 "PANIC: .*WAL contains references to invalid pages");
    EXPECT_DEATH(XLogCheckInvalidPages(), "page 9 of relation base/1/16384 does not exist");
    EXPECT_DEATH(XLogCheckInvalidPages(), "page 8 of relation base/1/16384 is uninitialized");
}

TEST_F(RedoSupport, AfterConsistencyAMissingPageIsAPanicAtOnce)
{
    refer_missing(node(16384), 9);
    XLogTruncateRelation(node(16384), MAIN_FORKNUM, 3);
    XLogCheckInvalidPages(); // nothing left: the table goes
    EXPECT_FALSE(XLogHaveInvalidPages());
    reachedConsistency = true;
    EXPECT_DEATH(refer_missing(node(16384), 9),
                 "WARNING: .*page 9 of relation base/1/16384 does not exist.*PANIC: .*WAL contains references to "
                 "invalid pages");
    // An existing page is still read normally.
    Buffer b = XLogReadBuffer(node(16384), 1, false);
    ASSERT_NE(b, InvalidBuffer);
    UnlockReleaseBuffer(b);
}

// A record header followed by its data and images, as the reader hands it to replay.
std::vector<char> record_with(const std::vector<Image> &images, RelFileNode n)
{
    walimage::Bytes body = walimage::record_body(walimage::Bytes(6, 'd'), images);
    // record_body names relation 1663/1/16384; point the images at n.
    Size at = 6;
    for (const Image &im : images) {
        BackupBlockHeader h;
        memcpy(&h, body.data() + at, sizeof(h));
        h.spcNode = n.spcNode;
        h.dbNode = n.dbNode;
        h.relNode = n.relNode;
        memcpy(body.data() + at, &h, sizeof(h));
        at += BackupBlockSize(im.hole_length);
    }
    XLogRecordHeader h{};
    h.xl_len = 6;
    h.xl_tot_len = uint32(SizeOfXLogRecord + body.size());
    h.xl_rmid = 10;
    for (Size i = 0; i < images.size(); i++)
        h.xl_info |= XLR_SET_BKP_BLOCK(int(i));
    std::vector<char> rec(SizeOfXLogRecord + body.size());
    memcpy(rec.data(), &h, sizeof(h));
    memcpy(rec.data() + SizeOfXLogRecord, body.data(), body.size());
    return rec;
}

TEST_F(RedoSupport, ImagesArePutBackAroundTheirHoles)
{
    XLogRecPtr lsn = kAfterBootstrapRecord; // within the flushed WAL, so the pages may be written
    for (bool cleanup : {false, true}) {
        SCOPED_TRACE(cleanup);
        std::vector<Image> images = {Image{1, 300, 7000, 0x11}, Image{6, 0, 0, 0x22}};
        std::vector<char> rec = record_with(images, node(16384));
        RestoreBkpBlocks(lsn, reinterpret_cast<XLogRecordHeader *>(rec.data()), cleanup);
        // Block 6 lay past the end: the fork was extended to hold it.
        EXPECT_EQ(nblocks(node(16384)), 7u);
        for (const Image &im : images) {
            Buffer b = ReadBuffer(rel_->get(), im.block);
            Page page = BufferGetPage(b);
            std::vector<unsigned char> want;
            for (uint32 i = 0; i < uint32(BLCKSZ - im.hole_length); i++)
                want.push_back(static_cast<unsigned char>(im.fill + i));
            want.insert(want.begin() + im.hole_offset, im.hole_length, 0);
            // The LSN and timeline are set over the image's first bytes.
            XLogRecPtr page_lsn = PageGetLSN(page);
            EXPECT_EQ(page_lsn.xrecoff, lsn.xrecoff);
            EXPECT_EQ(PageGetHeader(page)->pd_tli, 1);
            EXPECT_EQ(memcmp(page + 10, want.data() + 10, BLCKSZ - 10), 0) << "block " << im.block;
            ReleaseBuffer(b);
        }
    }
    // The pages were marked dirty: pushed out of the pool and read again, they hold the images.
    BufferTestRelation::evict_pool();
    Buffer again = ReadBuffer(rel_->get(), 6);
    EXPECT_EQ(static_cast<unsigned char>(BufferGetPage(again)[100]), static_cast<unsigned char>(0x22 + 100));
    ReleaseBuffer(again);
    // A record without images changes nothing.
    std::vector<char> plain = record_with({}, node(16384));
    Buffer b = ReadBuffer(rel_->get(), 2);
    std::vector<char> before(BufferGetPage(b), BufferGetPage(b) + BLCKSZ);
    RestoreBkpBlocks({0, 0x7777770}, reinterpret_cast<XLogRecordHeader *>(plain.data()), false);
    EXPECT_EQ(memcmp(BufferGetPage(b), before.data(), BLCKSZ), 0);
    ReleaseBuffer(b);
}

TEST(FakeRelcacheEntry, NamedByItsRelationNumberAndPermanent)
{
    ScratchContext scratch;
    Relation rel = CreateFakeRelcacheEntry(RelFileNode{1663, 5, 16384});
    EXPECT_STREQ(RelationGetRelationName(rel), "16384");
    EXPECT_EQ(rel->rd_rel->relpersistence, 'p');
    EXPECT_TRUE(RelationNeedsWAL(rel)) << "its buffers are written by restartpoints";
    EXPECT_EQ(rel->rd_backend, -1);
    EXPECT_EQ(rel->rd_node.dbNode, 5u);
    EXPECT_EQ(rel->rd_node.relNode, 16384u);
    EXPECT_EQ(rel->rd_smgr, nullptr);
    EXPECT_EQ(rel->rd_refcnt, 0);
    EXPECT_EQ(RelationGetRelid(rel), 16384u);
    EXPECT_EQ(rel->rd_lockInfo.lockRelId.relId, 16384u);
    EXPECT_EQ(rel->rd_lockInfo.lockRelId.dbId, 5u);
    // The catalog row lies in the same block, right behind the descriptor (freed with it).
    ASSERT_NE(rel->rd_rel, nullptr);
    EXPECT_GE(reinterpret_cast<char *>(rel->rd_rel), reinterpret_cast<char *>(rel) + sizeof(RelationData));
    EXPECT_LT(reinterpret_cast<char *>(rel->rd_rel), reinterpret_cast<char *>(rel) + sizeof(RelationData) + 8);
    EXPECT_EQ(rel->rd_rel->relkind, 0);
    FreeFakeRelcacheEntry(rel);
}

} // namespace
