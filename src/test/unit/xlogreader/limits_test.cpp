// The reader's limits and the shapes the writer seldom produces, on WAL laid
// out by hand: record lengths at their bounds, image holes at the page end,
// timelines going back, records crossing into the next segment, the header
// that does not fit at a page end, missing segments.
#include "corvex.h"

#include "access/rmgr.h"
#include "access/xlogreader.h"
#include "support/buffer_relation.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "xlogreader/reader_support.h"
#include "xlogreader/wal_image.h"

#include <gtest/gtest.h>

namespace {

using walimage::Bytes;
using walimage::Image;
using walimage::ReaderSetup;
using walimage::SegmentBuilder;

// A typical test lays out records with SegmentBuilder, installs the bytes as segment 1, then
// creates a ReaderSetup and a ReportRecorder and compares the record starts and LOG lines it gets.
// The qx_xlog files go under the current directory, so the fixture gives each test a scratch
// directory of its own.
class HandWal : public ::testing::Test {
  protected:
    void SetUp() override { EnsureFileAccess(); }
    ScratchDir dir_;
    // Built from dir_.path(), so dir_ must stay declared above it. Members are destroyed in
    // reverse order, so the directory also outlives this object.
    ChangeDir cd_{dir_.path()};
};

TEST_F(HandWal, TotalLengthAtTheFourImageLimit)
{
    // Four whole pages (no hole) make the total length exactly data + 32896.
    for (int64 delta : {0, 1}) {
        SCOPED_TRACE(delta);
        SegmentBuilder b;
        XLogRecPtr first = b.add_bytes(8);
        // The limit is the 32-byte record header plus four times a 24-byte image header and a full
        // page: 32 + 4 * (24 + 8192) = 32896. With delta 1 the record claims one byte more than
        // that and must be refused.
        XLogRecPtr big = b.add(RM_HEAP_ID, 0x10, Bytes(16, 'q'), {Image{1}, Image{2}, Image{3}, Image{4}}, delta);
        walimage::install_segment(b.bytes(), 0, 1);
        ReaderSetup setup;
        ReportRecorder log;
        std::vector<std::string> got = read_records_from(first);
        if (delta == 0) {
            EXPECT_EQ(got, (std::vector<std::string>{hex(first), hex(big)}));
            EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"record with zero length at " + hex(EndRecPtr)});
        } else {
            EXPECT_EQ(got, std::vector<std::string>{hex(first)});
            EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"invalid record length at " + hex(big)});
        }
    }
}

TEST_F(HandWal, HoleUpToThePageEnd)
{
    struct Case {
        uint16 offset, length;
        bool ok;
    };
    // Offset plus length may reach 8192 but not pass it: 8000 + 192 fits, 8000 + 193 is one byte
    // too far. A hole from 0 over all 8192 bytes is legal and leaves an image header with no page
    // bytes after it.
    for (Case c : {Case{8000, 192, true}, Case{8000, 193, false}, Case{8000, 300, false}, Case{0, 8192, true}}) {
        SCOPED_TRACE(c.offset + c.length);
        SegmentBuilder b;
        XLogRecPtr first = b.add_bytes(8);
        XLogRecPtr rec = b.add(RM_HEAP_ID, 0x10, Bytes(4, 'h'), {Image{7, c.offset, c.length}});
        walimage::install_segment(b.bytes(), 0, 1);
        ReaderSetup setup;
        ReportRecorder log;
        std::vector<std::string> got = read_records_from(first);
        EXPECT_EQ(got.size(), c.ok ? 2u : 1u);
        if (!c.ok) {
            EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"incorrect hole size in record at " + hex(rec)});
        }
    }
}

TEST_F(HandWal, ImageBitWithoutItsImage)
{
    SegmentBuilder b;
    XLogRecPtr first = b.add_bytes(8);
    // Bit 0x08 claims image 0, but the total length ends with the data.
    XLogRecPtr rec = b.add(RM_HEAP_ID, 0x10 | XLR_SET_BKP_BLOCK(0), Bytes(16, 'n'));
    walimage::install_segment(b.bytes(), 0, 1);
    ReaderSetup setup;
    ReportRecorder log;
    // The total is 32 + 16 = 48 bytes, used up by header and data, so nothing is left for the
    // 24-byte image header that the bit calls for.
    EXPECT_EQ(read_records_from(first).size(), 1u);
    EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"incorrect total length in record at " + hex(rec)});
}

TEST_F(HandWal, RecordTooLongForMemory)
{
    SegmentBuilder b;
    XLogRecPtr first = b.add_bytes(8);
    XLogRecPtr rec = b.add_bytes(64);
    // A header claiming more data than one allocation may hold (the length test itself passes).
    uint32 len = 0x40000000, tot = len + 32;
    // The builder's bytes start at the segment's first byte, so the position modulo the segment
    // size is the index. Both lengths are changed together: a larger xl_len alone would exceed the
    // total and fail the earlier length test instead.
    memcpy(b.bytes().data() + rec.xrecoff % XLogSegSize + offsetof(XLogRecordHeader, xl_tot_len), &tot, 4);
    memcpy(b.bytes().data() + rec.xrecoff % XLogSegSize + offsetof(XLogRecordHeader, xl_len), &len, 4);
    walimage::install_segment(b.bytes(), 0, 1);
    ReaderSetup setup;
    ReportRecorder log;
    EXPECT_EQ(read_records_from(first).size(), 1u);
    char want[96];
    snprintf(want, sizeof(want), "record length %u at %s too long", tot, hex(rec).c_str());
    EXPECT_EQ(log.messages(LOG), std::vector<std::string>{want});
    // The refusal comes before the record buffer is grown, so a damaged length costs no memory.
    EXPECT_EQ(xlogreader->recordBufSize, 0u);
}

TEST_F(HandWal, SwitchRecordWithDataAndRecordWithout)
{
    SegmentBuilder b;
    XLogRecPtr first = b.add_bytes(8);
    XLogRecPtr sw = b.add(RM_XLOG_ID, WAL_SEGMENT_SWITCH, Bytes(8, 's'));
    walimage::install_segment(b.bytes(), 0, 1);
    {
        // The inner scope ends this setup and recorder before the second segment replaces the
        // file, so the second half starts with a new reader and an empty log.
        ReaderSetup setup;
        ReportRecorder log;
        EXPECT_EQ(read_records_from(first).size(), 1u);
        EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"invalid xlog switch record at " + hex(sw)});
    }
    SegmentBuilder z;
    first = z.add_bytes(8);
    XLogRecPtr empty = z.add(RM_HEAP_ID, 0x10, Bytes());
    walimage::install_segment(z.bytes(), 0, 1);
    ReaderSetup setup;
    ReportRecorder log;
    EXPECT_EQ(read_records_from(first).size(), 1u);
    // Outside a segment switch, a record without data gets the same complaint as the zeroed space
    // after the last record, so it reads as the end of WAL.
    EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"record with zero length at " + hex(empty)});
}

TEST_F(HandWal, HeaderThatDoesNotFitStartsOnTheNextPage)
{
    // A first record leaving 24 bytes on its page: the next one begins after the next page's header.
    SegmentBuilder b;
    // The subtracted parts are the first page's 32-byte long header, this record's 32-byte header
    // and the 24 bytes to leave over. That gives 8104 data bytes and an end at page offset 8168.
    XLogRecPtr first = b.add_bytes(8192 - 32 - 32 - 24);
    EXPECT_EQ(b.position().xrecoff % XLOG_BLCKSZ, 8192u - 24);
    XLogRecPtr second = b.add_bytes(40);
    // A record header needs 32 contiguous bytes and 24 are left, so they are skipped. Page 1
    // starts at 0x1002000 and has a short 16-byte header, hence 0x1002010.
    EXPECT_EQ(hex(second), "0/1002010");
    // And one ending exactly at the page end.
    XLogRecPtr third = b.add_bytes(8192 - b.position().xrecoff % 8192 - 32);
    // The second record ends at page offset 16 + 32 + 40 = 88, so the third takes 8072 data bytes:
    // 88 + 32 + 8072 = 8192. The fourth must then start behind the header of page 2.
    EXPECT_EQ(b.position().xrecoff % XLOG_BLCKSZ, 0u);
    XLogRecPtr fourth = b.add_bytes(8);
    walimage::install_segment(b.bytes(), 0, 1);
    ReaderSetup setup;
    EXPECT_EQ(read_records_from(first), (std::vector<std::string>{hex(first), hex(second), hex(third), hex(fourth)}));
}

TEST_F(HandWal, RecordOverThreePagesEndsAfterTheLastContinuation)
{
    SegmentBuilder b;
    XLogRecPtr first = b.add_bytes(8);
    XLogRecPtr span = b.add_bytes(20000);
    XLogRecPtr end = b.position();
    walimage::install_segment(b.bytes(), 0, 1);
    ReaderSetup setup;
    ASSERT_NE(ReadRecord(&first, LOG, false), nullptr);
    XLogRecordHeader *rec = ReadRecord(nullptr, LOG, false);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(hex(ReadRecPtr), hex(span));
    EXPECT_EQ(rec->xl_tot_len, 20032u);
    // The returned record is one contiguous copy: the page headers and continuation counts between
    // its pieces must not show up in the data.
    EXPECT_EQ(Bytes(reinterpret_cast<unsigned char *>(rec) + 32, reinterpret_cast<unsigned char *>(rec) + 20032),
              Bytes(20000, 'r'));
    // Page 2: 16-byte header, 4-byte count, the rest, rounded up to 8.
    uint32 rest = 20032 - (8192 - 72) - (8192 - 20);
    // The first page holds 8192 - 72 = 8120 bytes of the record and the second 8172, which leaves
    // 3740. The end is 16 + 4 + 3740 = 3760 bytes into page 2, already a multiple of 8.
    EXPECT_EQ(hex(EndRecPtr), hex(XLogRecPtr{0, 0x1004000 + uint32(MAXALIGN(16 + 4 + rest))}));
    EXPECT_EQ(hex(EndRecPtr), hex(end));
}

TEST_F(HandWal, TimelineMayNotGoBackExceptByRandomAccess)
{
    // Page 0 on timeline 1, page 1 on timeline 2, page 2 back on timeline 1.
    SegmentBuilder b(0, 1, 1);
    XLogRecPtr first = b.add_bytes(8);
    b.set_timeline(2);
    // Starting at page offset 72 and taking 8132 bytes, this record runs 12 bytes over onto page
    // 1, so that page is begun while timeline 2 is set.
    b.add_bytes(8100);
    b.set_timeline(1);
    while (b.position().xrecoff < 0x1004000 + 100)
        b.add_bytes(3000);
    walimage::install_segment(b.bytes(), 0, 1);
    // Both timelines are expected here, so page 2 can be refused just for going back, not for an
    // unknown timeline ID.
    ReaderSetup setup({2, 1});
    ReportRecorder log;
    std::vector<std::string> got = read_records_from(first);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(log.messages(LOG),
              std::vector<std::string>{"out-of-sequence timeline ID 1 (after 2) in log file 0, segment 1, offset 16384"});
    // After timeline 2 was seen, random access to the first record (timeline 1) is accepted.
    log.clear();
    // The order check holds for reading on from page to page; a position given by the caller
    // starts it anew.
    EXPECT_NE(ReadRecord(&first, LOG, false), nullptr);
    EXPECT_TRUE(log.messages(LOG).empty());
}

TEST_F(HandWal, RecordContinuesIntoTheNextSegment)
{
    SegmentBuilder b(0, 1);
    XLogRecPtr first = b.add_bytes(8);
    // Each step adds a little over 20000 bytes and is taken while more than 40000 remain, so the
    // loop cannot leave the segment. What remains is then too small for the next record of 40000
    // data bytes.
    while (b.position().xrecoff < 0x2000000 - 40000)
        b.add_bytes(20000);
    XLogRecPtr cross = b.add_bytes(40000);
    XLogRecPtr end = b.position();
    ASSERT_EQ(XLByteToSeg(cross), 1u);
    ASSERT_EQ(XLByteToSeg(end), 2u);
    // The builder keeps both segments in one run of bytes, while the reader expects one file for
    // each.
    Bytes seg1(b.bytes().begin(), b.bytes().begin() + XLogSegSize);
    Bytes seg2(b.bytes().begin() + XLogSegSize, b.bytes().end());
    walimage::install_segment(seg1, 0, 1);
    walimage::install_segment(seg2, 0, 2);
    {
        ReaderSetup setup;
        ReportRecorder log;
        std::vector<std::string> got = read_records_from(first);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), hex(cross));
        EXPECT_EQ(hex(EndRecPtr), hex(end));
        EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"record with zero length at " + hex(end)});
    }
    // A next segment of another cluster is refused when it is opened.
    uint64 other = walimage::kSystemId ^ 1;
    // The system identifier lies at byte 16 of the long header on a segment's first page. Segment
    // 1 stays as it was, so reading fails on the move into segment 2.
    memcpy(seg2.data() + 16, &other, sizeof(other));
    walimage::install_segment(seg2, 0, 2);
    ReaderSetup setup;
    ReportRecorder log;
    std::vector<std::string> got = read_records_from(first);
    ASSERT_FALSE(got.empty());
    // The crossing record cannot be completed without segment 2, so the last one returned is the
    // record before it.
    EXPECT_NE(got.back(), hex(cross));
    EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"WAL file is from different database system"});
}

TEST_F(HandWal, MissingSegmentIsReportedAtTheCallersLevel)
{
    ReaderSetup setup;
    ReportRecorder log;
    // A valid record position, right behind a 32-byte long page header, so the offset check passes
    // and opening segment 3 is what fails.
    XLogRecPtr p = {0, 0x3000020};
    EXPECT_EQ(ReadRecord(&p, LOG, false), nullptr);
    ASSERT_EQ(log.messages(LOG).size(), 1u);
    EXPECT_EQ(log.messages(LOG)[0],
              "could not open file \"qx_xlog/000000010000000000000003\" (log file 0, segment 3): No such file or directory");
    EXPECT_EQ(log.reports().back().sqlstate, ERRCODE_UNDEFINED_FILE);
}

} // namespace
