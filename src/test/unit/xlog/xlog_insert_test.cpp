// WAL insertion: records over several pages with continuation headers, the
// page boundaries, full-page images and their holes, the redo position moving
// under an insertion, segment switches, and the refusals.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "support/buffer_relation.h"
#include "utils/resowner.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"

#include <iterator>
#include <numeric>
#include <random>
#include <sys/stat.h>

namespace {

XLogRecPtr at(uint32 off)
{
    return XLogRecPtr{0, off};
}

std::string hex(XLogRecPtr p)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%X/%X", p.xlogid, p.xrecoff);
    return buf;
}

// The segment as written after flushing everything inserted so far.
Bytes flushed_segment(uint32 seg = 1)
{
    XLogFlush(GetXLogInsertRecPtr());
    return read_file(segment_path(0, seg));
}

TEST(XLogInsert, LongRecordContinuesOnThreePages)
{
    WalCluster cluster;
    // Three pieces whose boundaries fall anywhere.
    std::vector<char> data(20000);
    std::iota(data.begin(), data.end(), 0);
    XLogRecordChunk c3{data.data() + 15000, 5000, 0, false, nullptr};
    XLogRecordChunk c2{data.data() + 100, 14900, 0, false, &c3};
    XLogRecordChunk c1{data.data(), 100, 0, false, &c2};
    XLogRecPtr end = XLogInsert(10, 0x10, &c1);

    Bytes seg = flushed_segment();
    DecodedRecord rec = decode_record(seg, 128);
    EXPECT_EQ(rec.header.xl_tot_len, 32u + 20000u);
    EXPECT_EQ(rec.header.xl_len, 20000u);
    EXPECT_EQ(rec.header.xl_rmid, 10);
    EXPECT_EQ(rec.header.xl_info, 0x10);
    EXPECT_TRUE(XLByteEQ(rec.header.xl_prev, at(0x1000020)));
    EXPECT_TRUE(rec.crc_ok);
    EXPECT_EQ(rec.pages, 3);
    // Page 0 holds 8192 - 128 - 32 bytes of it, page 1 holds 8192 - 16 - 4.
    EXPECT_EQ(rec.rem_lens, (std::vector<uint32>{20000 - 8032, 20000 - 8032 - 8172}));
    EXPECT_EQ(rec.body, Bytes(data.begin(), data.end()));
    EXPECT_EQ(read_at<uint16>(seg, 8192 + 2) & WAL_PAGE_CONTINUES_RECORD, WAL_PAGE_CONTINUES_RECORD);
    EXPECT_EQ(read_at<uint16>(seg, 2) & WAL_PAGE_CONTINUES_RECORD, 0);
    EXPECT_EQ(read_at<uint32>(seg, 8192 + 12), 0x1002000u) << "page address of the second page";
    uint32 expect_end = 0x1000000 + 2 * 8192 + 16 + 4 + (20000 - 8032 - 8172);
    EXPECT_EQ(hex(end), hex(at(MAXALIGN(expect_end))));
    EXPECT_EQ(hex(XactLastRecEnd), hex(end));
    EXPECT_EQ(hex(LastInsertedRecordStart), "0/1000080");

    // The next record links back to it.
    XLogRecPtr end2 = insert_bytes(10, 0x20, 8);
    seg = flushed_segment();
    DecodedRecord next = decode_record(seg, end.xrecoff - 0x1000000);
    EXPECT_TRUE(next.crc_ok);
    EXPECT_EQ(hex(next.header.xl_prev), "0/1000080");
    EXPECT_EQ(end2.xrecoff, end.xrecoff + 40);
}

// The checksum covers the pieces in order however their sizes mix short and
// long ones (short pieces are gathered before they are checksummed; a body
// of up to 256 bytes is gathered whole and copied once, one byte more is
// not). A size of 0 stands for an empty piece without data.
TEST(XLogInsert, ChecksumOfPiecesOfMixedSizes)
{
    WalCluster cluster;
    const std::vector<std::vector<uint32>> cases = {
        {28, 5, 110}, {18, 16},     {50, 200},     {100, 100, 100}, {129, 5},          {5, 129},
        {128, 128, 1}, {10, 300, 10}, {256},       {255, 1, 1},     {1, 1, 1, 1, 1, 1}, {200, 57, 200, 3},
        {128, 128},   {0, 256, 0},  {0, 257},      {1, 0, 254, 1},  {257},             {1},
    };
    std::vector<char> data(2000);
    std::iota(data.begin(), data.end(), 7);
    for (const std::vector<uint32> &sizes : cases) {
        std::vector<XLogRecordChunk> chain(sizes.size());
        uint32 at_byte = 0;
        for (Size i = 0; i < sizes.size(); i++) {
            chain[i] = XLogRecordChunk{sizes[i] == 0 ? nullptr : data.data() + at_byte, sizes[i], 0, false,
                                       i + 1 < sizes.size() ? &chain[i + 1] : nullptr};
            at_byte += sizes[i];
        }
        XLogInsert(10, 0, chain.data());
        uint32 start = LastInsertedRecordStart.xrecoff - 0x1000000;
        DecodedRecord rec = decode_record(flushed_segment(), start);
        SCOPED_TRACE(::testing::PrintToString(sizes));
        EXPECT_TRUE(rec.crc_ok);
        EXPECT_EQ(rec.body, Bytes(data.begin(), data.begin() + at_byte));
    }
}

// The same over seeded random chains: up to seven pieces, empty ones and
// sizes on each side of the gathering's limits among them.
TEST(XLogInsert, ChecksumOfRandomPieces)
{
    WalCluster cluster;
    std::mt19937 random(190);
    const uint32 edges[] = {0, 1, 2, 63, 64, 127, 128, 129, 255, 256, 257};
    std::vector<char> data(7 * 600);
    for (char &c : data)
        c = (char) random();
    int gathered_whole = 0;
    struct Inserted {
        std::vector<uint32> sizes;
        uint32 start, bytes;
    };
    std::vector<Inserted> inserted;
    for (int round = 0; round < 300; round++) {
        std::vector<uint32> sizes((size_t) (1 + random() % 7));
        for (uint32 &size : sizes)
            size = random() % 2 == 0 ? edges[random() % std::size(edges)] : (uint32) (random() % 600);
        std::vector<XLogRecordChunk> chain(sizes.size());
        uint32 at_byte = 0;
        for (Size i = 0; i < sizes.size(); i++) {
            chain[i] = XLogRecordChunk{sizes[i] == 0 ? nullptr : data.data() + at_byte, sizes[i], 0, false,
                                       i + 1 < sizes.size() ? &chain[i + 1] : nullptr};
            at_byte += sizes[i];
        }
        if (at_byte == 0)
            continue;
        gathered_whole += at_byte <= 256;
        XLogInsert(10, 0, chain.data());
        inserted.push_back({sizes, LastInsertedRecordStart.xrecoff - 0x1000000, at_byte});
    }
    Bytes seg = flushed_segment();
    for (const Inserted &one : inserted) {
        SCOPED_TRACE(::testing::PrintToString(one.sizes));
        DecodedRecord rec = decode_record(seg, one.start);
        ASSERT_TRUE(rec.crc_ok);
        ASSERT_EQ(rec.body, Bytes(data.begin(), data.begin() + one.bytes));
    }
    EXPECT_GT(gathered_whole, 30);
}

TEST(XLogInsert, PageBoundaries)
{
    struct Case {
        uint32 len;           // body of the first record
        uint32 next_start;    // where the following 16-byte record begins (segment offset)
        bool request_to_page; // the write request reaches the end of page 0 at once
        int next_pages;       // pages the following record touches
        uint32 next_end;      // its end (segment offset)
    };
    const Case cases[] = {
        {8192 - 128 - 32, 8192 + 16, true, 1, 8192 + 64},      // ends exactly at the page end: 0 bytes free
        {8192 - 128 - 32 - 24, 8192 + 16, true, 1, 8192 + 64}, // 24 bytes left: too few for a header
        {8192 - 128 - 32 - 32, 8192 - 32, false, 2, 8192 + 40}, // 32 bytes left: the header fits, its data not
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.len);
        WalCluster cluster;
        XLogRecPtr end = insert_bytes(10, 0, c.len);
        EXPECT_EQ(end.xrecoff, 0x1000000 + 128 + 32 + c.len);
        XLogRecPtr rqst = GetInsertRecPtr();
        EXPECT_EQ(hex(rqst), c.request_to_page ? "0/1002000" : "0/1000080");
        XLogRecPtr end2 = insert_bytes(10, 0, 16);
        Bytes seg = flushed_segment();
        DecodedRecord next = decode_record(seg, c.next_start);
        EXPECT_TRUE(next.crc_ok);
        EXPECT_EQ(next.header.xl_len, 16u);
        EXPECT_EQ(next.pages, c.next_pages);
        EXPECT_EQ(end2.xrecoff, 0x1000000 + c.next_end);
        EXPECT_EQ((read_at<uint16>(seg, 8192 + 2) & WAL_PAGE_CONTINUES_RECORD) != 0, c.next_pages == 2);
    }
}

class FullPageImageTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureFileAccess();
        cluster_.emplace();
        InitBufferPoolAccess();
        owner_ = ResourceOwnerCreate(nullptr, "wal images");
        CurrentResourceOwner = owner_;
        rel_ = std::make_unique<BufferTestRelation>();
        rel_->extend(6);
    }
    void TearDown() override
    {
        LWLockReleaseAll();
        UnlockBuffers();
        ResourceOwnerRelease(owner_, RELEASE_BEFORE_LOCKS, false, true);
        CurrentResourceOwner = nullptr;
        rel_.reset();
        smgrcloseall();
        cluster_.reset();
    }
    // Block blk pinned and exclusively locked, its page filled with a pattern and the given LSN and bounds.
    Buffer page_with(BlockNumber blk, XLogRecPtr lsn, uint16 lower, uint16 upper)
    {
        Buffer b = ReadBuffer(rel_->get(), blk);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        Page page = BufferGetPage(b);
        for (int i = 0; i < BLCKSZ; i++)
            page[i] = char(i * 7 + 1);
        auto *hdr = reinterpret_cast<PageHeaderData *>(page);
        hdr->pd_lsn = lsn;
        hdr->pd_lower = lower;
        hdr->pd_upper = upper;
        return b;
    }
    // Inserts pieces and returns the record as decoded from disk.
    DecodedRecord insert(XLogRecordChunk *chain)
    {
        XLogRecPtr before = GetXLogInsertRecPtr();
        XLogInsert(10, 0x30, chain);
        return decode_record(flushed_segment(), before.xrecoff - 0x1000000);
    }
    ScratchContext scratch_;
    std::optional<WalCluster> cluster_;
    ResourceOwner owner_ = nullptr;
    std::unique_ptr<BufferTestRelation> rel_;
};

TEST_F(FullPageImageTest, PageAtTheRedoPositionTravelsWithItsHole)
{
    // The bootstrap checkpoint's redo position is 0/1000020.
    Buffer buf = page_with(3, at(0x1000020), 100, 8000);
    Page page = BufferGetPage(buf);
    char a[] = "first piece";
    char b[] = "second piece";
    char u[] = "always";
    XLogRecordChunk c3{b, sizeof(b), buf, true, nullptr};
    XLogRecordChunk c2{u, sizeof(u), 0, false, &c3};
    XLogRecordChunk c1{a, sizeof(a), buf, true, &c2};
    DecodedRecord rec = insert(&c1);

    EXPECT_TRUE(rec.crc_ok);
    EXPECT_EQ(rec.header.xl_info, 0x30 | 0x08);
    EXPECT_EQ(rec.header.xl_len, sizeof(u)) << "both pieces naming the imaged buffer are left out";
    ASSERT_EQ(rec.body.size(), sizeof(u) + 24 + 8192 - 7900);
    EXPECT_EQ(memcmp(rec.body.data(), u, sizeof(u)), 0);
    BackupBlockHeader bkpb;
    memcpy(&bkpb, rec.body.data() + sizeof(u), sizeof(bkpb));
    EXPECT_EQ(bkpb.spcNode, 1663u);
    EXPECT_EQ(bkpb.dbNode, 1u);
    EXPECT_EQ(bkpb.relNode, 16384u);
    EXPECT_EQ(bkpb.fork, 0);
    EXPECT_EQ(bkpb.block, 3u);
    EXPECT_EQ(bkpb.hole_offset, 100);
    EXPECT_EQ(bkpb.hole_length, 7900);
    const unsigned char *img = rec.body.data() + sizeof(u) + 24;
    EXPECT_EQ(memcmp(img, page, 100), 0);
    EXPECT_EQ(memcmp(img + 100, page + 8000, 192), 0);
}

TEST_F(FullPageImageTest, PageOneByteAfterTheRedoPositionNeedsNoImage)
{
    Buffer buf = page_with(1, at(0x1000021), 100, 8000);
    char a[] = "piece";
    char b[] = "another";
    XLogRecordChunk c3{b, sizeof(b), buf, true, nullptr};
    XLogRecordChunk c2{nullptr, 0, buf, true, &c3};
    XLogRecordChunk c1{a, sizeof(a), buf, true, &c2};
    DecodedRecord rec = insert(&c1);
    EXPECT_EQ(rec.header.xl_info, 0x30);
    EXPECT_EQ(rec.header.xl_len, sizeof(a) + sizeof(b)) << "every piece of the buffer is kept";
    Bytes expect(a, a + sizeof(a));
    expect.insert(expect.end(), b, b + sizeof(b));
    EXPECT_EQ(rec.body, expect);
}

TEST_F(FullPageImageTest, HoleOnlyWithinSaneBounds)
{
    struct Case {
        uint16 lower, upper;
        bool std_layout;
        uint16 hole_offset, hole_length;
    };
    const Case cases[] = {
        {24, 8192, true, 24, 8168},  // the smallest lower and the largest upper
        {23, 8000, true, 0, 0},      // lower inside the page header
        {100, 8193, true, 0, 0},     // upper past the page
        {500, 500, true, 0, 0},      // lower not below upper
        {499, 500, true, 499, 1},
        {100, 8000, false, 0, 0},    // not a standard page: all of it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + ".." + std::to_string(c.upper));
        Buffer buf = page_with(2, at(0x1000000), c.lower, c.upper);
        XLogRecordChunk c1{nullptr, 0, buf, c.std_layout, nullptr};
        BackupBlockHeader bkpb;
        XLogRecPtr lsn;
        RedoRecPtr = GetRedoRecPtr();
        ASSERT_TRUE(XLogCheckBuffer(&c1, true, &lsn, &bkpb));
        EXPECT_EQ(hex(lsn), "0/1000000");
        EXPECT_EQ(bkpb.hole_offset, c.hole_offset);
        EXPECT_EQ(bkpb.hole_length, c.hole_length);
        LockBuffer(buf, CONTENT_UNLOCK);
        ReleaseBuffer(buf);
    }
    // The whole page when there is no hole.
    Buffer buf = page_with(2, at(0x1000000), 23, 8000);
    char u[] = "unconditional";
    XLogRecordChunk c2{u, sizeof(u), 0, false, nullptr};
    XLogRecordChunk c1{nullptr, 0, buf, true, &c2};
    DecodedRecord rec = insert(&c1);
    ASSERT_EQ(rec.body.size(), sizeof(u) + 24u + 8192u);
    EXPECT_EQ(memcmp(rec.body.data() + sizeof(u) + 24, BufferGetPage(buf), 8192), 0);
}

// Four buffers, the most a record may name, each named twice and out of
// order: each takes the slot of its first mention, so the image bits and
// the images follow that order, and every piece of an imaged buffer is
// left out wherever it comes.
TEST_F(FullPageImageTest, FourBuffersTakeSlotsInOrderOfFirstMention)
{
    // Blocks 0 and 2 are unchanged since the redo position, 1 and 3 changed after it.
    Buffer bufs[4];
    for (int i = 0; i < 4; i++)
        bufs[i] = page_with(BlockNumber(i), at(i % 2 == 0 ? 0x1000020 : 0x1000021), 100, 8000);
    char d[8][4] = {"p0", "p1", "p2", "p3", "q3", "q1", "q0", "u"};
    const Buffer order[8] = {bufs[2], bufs[1], bufs[0], bufs[3], bufs[3], bufs[1], bufs[2], 0};
    XLogRecordChunk c[8];
    for (int i = 0; i < 8; i++)
        c[i] = XLogRecordChunk{d[i], 3, order[i], true, i < 7 ? &c[i + 1] : nullptr};
    DecodedRecord rec = insert(&c[0]);
    EXPECT_TRUE(rec.crc_ok);
    // Slots: block 2, block 1, block 0, block 3; images for slots 0 and 2.
    EXPECT_EQ(rec.header.xl_info, 0x30 | XLR_SET_BKP_BLOCK(0) | XLR_SET_BKP_BLOCK(2));
    Bytes kept;
    for (int i : {1, 3, 4, 5, 7})
        kept.insert(kept.end(), d[i], d[i] + 3);
    EXPECT_EQ(rec.header.xl_len, kept.size());
    ASSERT_EQ(rec.body.size(), kept.size() + 2 * (24 + 8192 - 7900));
    EXPECT_EQ(Bytes(rec.body.begin(), rec.body.begin() + kept.size()), kept);
    for (int image = 0; image < 2; image++) {
        BackupBlockHeader bkpb;
        memcpy(&bkpb, rec.body.data() + kept.size() + image * (24 + 292), sizeof(bkpb));
        EXPECT_EQ(bkpb.block, image == 0 ? 2u : 0u) << image;
    }
}

TEST_F(FullPageImageTest, NoImagesWithFullPageWritesOff)
{
    XLogCtl->Insert.fullPageWrites = false;
    Buffer buf = page_with(1, at(0x1000000), 100, 8000);
    char a[] = "kept";
    char u[] = "unconditional";
    XLogRecordChunk c2{u, sizeof(u), 0, false, nullptr};
    XLogRecordChunk c1{a, sizeof(a), buf, true, &c2};
    DecodedRecord rec = insert(&c1);
    EXPECT_EQ(rec.header.xl_info, 0x30);
    EXPECT_EQ(rec.header.xl_len, sizeof(a) + sizeof(u));
    // An online backup forces them again.
    XLogCtl->Insert.forcePageWrites = true;
    rec = insert(&c1);
    EXPECT_EQ(rec.header.xl_info, 0x30 | 0x08);
}

TEST_F(FullPageImageTest, RedoMovedBeforeTheLockRedecides)
{
    // This process still believes in an older redo position, after which the page was changed.
    RedoRecPtr = at(0x1000000);
    Buffer buf = page_with(1, at(0x1000010), 100, 8000);
    char a[] = "piece";
    char u[] = "unconditional";
    XLogRecordChunk c2{u, sizeof(u), 0, false, nullptr};
    XLogRecordChunk c1{a, sizeof(a), buf, true, &c2};
    DecodedRecord rec = insert(&c1);
    EXPECT_EQ(rec.header.xl_info, 0x30 | 0x08) << "the checkpoint at 0/1000020 makes the image necessary";
    EXPECT_EQ(rec.header.xl_len, sizeof(u));
    EXPECT_EQ(hex(RedoRecPtr), "0/1000020");
}

TEST(XLogInsert, SegmentSwitch)
{
    WalCluster cluster;
    bool saved_mode = XLogArchiveMode;
    int saved_level = wal_level;
    XLogArchiveMode = true;
    wal_level = WAL_LEVEL_ARCHIVE;

    XLogRecPtr end = XLogInsert(RM_XLOG_ID, WAL_SEGMENT_SWITCH, nullptr);
    EXPECT_EQ(hex(end), "0/10000A0");
    // The segment is complete on disk and announced to the archiver.
    struct stat st;
    EXPECT_EQ(stat("qx_xlog/archive_status/000000010000000000000001.ready", &st), 0);
    EXPECT_EQ(hex(GetFlushRecPtr()), "0/2000000");
    Bytes seg1 = read_file(segment_path(0, 1));
    DecodedRecord sw = decode_record(seg1, 128);
    EXPECT_TRUE(sw.crc_ok);
    EXPECT_EQ(sw.header.xl_len, 0u);
    EXPECT_EQ(sw.header.xl_info, WAL_SEGMENT_SWITCH);
    EXPECT_EQ(read_at<uint16>(seg1, 8192), 0) << "the pages after the switch are never written";

    // The next record opens the next segment, right after its long header.
    EXPECT_EQ(hex(GetXLogInsertRecPtr()), "0/2000020");
    XLogRecPtr next_end = insert_bytes(10, 0, 8);
    EXPECT_EQ(hex(next_end), "0/2000048");
    // Elsewhere in a segment a switch is a record, and the next one starts the following segment.
    XLogRecPtr sw2 = XLogInsert(RM_XLOG_ID, WAL_SEGMENT_SWITCH, nullptr);
    EXPECT_EQ(hex(sw2), "0/2000068");
    EXPECT_EQ(hex(GetXLogInsertRecPtr()), "0/3000020");
    EXPECT_EQ(stat("qx_xlog/archive_status/000000010000000000000002.ready", &st), 0);

    XLogArchiveMode = saved_mode;
    wal_level = saved_level;
}

TEST(XLogInsert, SwitchAtTheFirstPositionOfASegment)
{
    WalCluster cluster;
    (void) XLogInsert(RM_XLOG_ID, WAL_SEGMENT_SWITCH, nullptr);
    XLogRecPtr before = GetXLogInsertRecPtr();
    EXPECT_EQ(hex(before), "0/2000020");
    XLogRecPtr result = XLogInsert(RM_XLOG_ID, WAL_SEGMENT_SWITCH, nullptr);
    EXPECT_EQ(hex(result), "0/2000000");
    EXPECT_EQ(hex(GetXLogInsertRecPtr()), "0/2000020");
    EXPECT_EQ(hex(XactLastRecEnd), "0/10000A0") << "nothing was inserted";
}

TEST(XLogInsert, BootstrapModeLogsOnlyTheXlogManager)
{
    WalCluster cluster;
    ProcessingMode saved = Mode;
    SetProcessingMode(BootstrapProcessing);
    XLogRecPtr end = insert_bytes(10, 0, 8);
    SetProcessingMode(saved);
    EXPECT_EQ(hex(end), "0/20");
    EXPECT_EQ(hex(GetXLogInsertRecPtr()), hex(kAfterBootstrapRecord));
}

TEST_F(FullPageImageTest, MisuseIsAPanic)
{
    static Buffer bufs[5];
    for (int i = 0; i < 5; i++)
        bufs[i] = page_with(BlockNumber(i), at(0x1000000), 100, 8000);
    struct Case {
        const char *what;
        std::function<void()> insert;
        const char *message;
    };
    const Case cases[] = {
        {"info", [] { insert_bytes(10, 0x01, 8); }, "invalid xlog info mask 01"},
        {"empty", [] { insert_bytes(10, 0x00, 0); }, "invalid xlog record length 0"},
        {"five buffers",
         [] {
             char d[] = "x";
             XLogRecordChunk c[5];
             for (int i = 0; i < 5; i++)
                 c[i] = {d, 1, bufs[i], true, i < 4 ? &c[i + 1] : nullptr};
             XLogInsert(10, 0, &c[0]);
         },
         "can backup at most 4 blocks per xlog record"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto fn = c.insert;
        HarnessChild &child = cluster_->harness().fork_child(ChildKind::Backend, [fn](HarnessChild &self) {
            self.report("inserting");
            fn();
            self.report("survived");
        });
        EXPECT_EQ(child.next_report(), "ready");
        EXPECT_EQ(child.next_report(), "inserting");
        int status = cluster_->harness().wait_child(child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        EXPECT_NE(child.stderr_text().find(std::string("PANIC:  XX000: ") + c.message), std::string::npos)
            << child.stderr_text();
    }
}

} // namespace
