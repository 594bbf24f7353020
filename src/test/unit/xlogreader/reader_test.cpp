// The WAL reader on WAL written by the real writer: records read back as
// inserted (across pages, with images, past a segment switch), and each kind
// of damage ends reading at the record before it with its own LOG line.
#include "corvex.h"

#include "access/rmgr.h"
#include "access/xlogreader.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "support/buffer_relation.h"
#include "support/report_recorder.h"
#include "test_support.h"
#include "utils/resowner.h"
#include "xlog/wal_cluster.h"
#include "xlogreader/reader_support.h"
#include "xlogreader/wal_image.h"

#include <functional>
#include <optional>

namespace {

// Where a WAL position lies in its segment file, which is also its index in pristine_ and in the
// damaged copies.
uint32 seg_off(XLogRecPtr p)
{
    return p.xrecoff % XLogSegSize;
}

// What the reader must give back for one record. The info byte includes the image bits, and len
// leaves out images and their headers. Empty data means that the contents are not compared.
struct Inserted {
    XLogRecPtr start;
    XLogRecPtr end;
    uint8 rmid;
    uint8 info;
    uint32 len;
    Bytes data;
};

/*
 * A cluster whose segment 1 holds, after the bootstrap checkpoint: a small
 * record, a record carrying a full-page image with a hole, a record over
 * three pages, and a last small record; all flushed.
 */
class WrittenWal : public ClusterWithRelation {
  protected:
    BlockNumber pages() const override { return 4; }
    void SetUp() override
    {
        ClusterWithRelation::SetUp();
        // Bootstrap wrote this record, not the fixture, so its values are given by hand: 96 bytes
        // in total, less the 32-byte header. Its data stays empty and is not compared.
        records_.push_back({{0, 0x1000020}, kAfterBootstrapRecord, RM_XLOG_ID, WAL_CHECKPOINT_SHUTDOWN, 96 - 32, {}});
        insert_plain(100, 'a');
        insert_with_image();
        insert_plain(20000, 'c');
        insert_plain(40, 'd');
        // Without the flush the last records might still be in the WAL buffers alone, and the copy
        // taken from the file next would miss them.
        XLogFlush(GetXLogInsertRecPtr());
        pristine_ = read_file(segment_path(0, 1));
    }
    void TearDown() override
    {
        // The reader goes first, while the cluster whose files it reads still exists; the base
        // class takes the cluster down.
        reader_.reset();
        ClusterWithRelation::TearDown();
    }
    void insert_plain(uint32 len, char fill)
    {
        std::vector<char> data(len);
        // The cycle of seven values makes a piece that is shifted at a page boundary show up in
        // the comparison, which a single fill byte would hide.
        for (uint32 i = 0; i < len; i++)
            data[i] = char(fill + i % 7);
        XLogRecordChunk chunk{data.data(), len, 0, false, nullptr};
        XLogRecPtr end = XLogInsert(RM_HEAP_ID, 0x20, &chunk);
        // LastInsertedRecordStart is overwritten by each insertion, so it has to be read before
        // the next one.
        records_.push_back({LastInsertedRecordStart, end, RM_HEAP_ID, 0x20, len, Bytes(data.begin(), data.end())});
    }
    void insert_with_image()
    {
        Buffer b = ReadBuffer(rel_->get(), 2);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        Page page = BufferGetPage(b);
        // This fills the whole page, header included, so the header fields must be set after it.
        for (int i = 0; i < BLCKSZ; i++)
            page[i] = char(i * 5 + 3);
        auto *hdr = reinterpret_cast<PageHeaderData *>(page);
        hdr->pd_lsn = {0, 0x1000020}; /* at the redo position: the page travels whole */
        // The hole runs from pd_lower to pd_upper, 7000 - 200 = 6800 bytes, so the image stores
        // 1392 of the page's 8192.
        hdr->pd_lower = 200;
        hdr->pd_upper = 7000;
        char named[] = "left out with the image";
        char kept[] = "kept";
        XLogRecordChunk c2{kept, sizeof(kept), 0, false, nullptr};
        // This chunk is tied to the buffer, so its bytes are dropped once the whole page is
        // logged. Just c2 remains as data: "kept" with its terminating zero, 5 bytes.
        XLogRecordChunk c1{named, sizeof(named), b, true, &c2};
        XLogRecPtr end = XLogInsert(RM_HEAP_ID, 0x30, &c1);
        UnlockReleaseBuffer(b);
        records_.push_back({LastInsertedRecordStart, end, RM_HEAP_ID, uint8(0x30 | XLR_SET_BKP_BLOCK(0)),
                            uint32(sizeof(kept)), Bytes(kept, kept + sizeof(kept))});
    }
    // Reads from the checkpoint record on; returns how many records came back before the reader stopped.
    int read_all(std::vector<XLogRecordHeader> *headers = nullptr)
    {
        // emplace destroys the previous setup before it builds the next, so each pass starts
        // afresh and keeps nothing from a segment file that was rewritten in between.
        reader_.emplace(std::vector<TimeLineID>{1}, false);
        XLogRecPtr first = records_[0].start;
        int n = 0;
        for (XLogRecordHeader *rec = ReadRecord(&first, LOG, false); rec != nullptr;
             rec = ReadRecord(nullptr, LOG, false)) {
            if (headers)
                headers->push_back(*rec);
            n++;
        }
        return n;
    }
    void rewrite(const Bytes &seg) { walimage::write_bytes(segment_path(0, 1), seg); }
    // Copies with memcpy because an offset need not be aligned for T. The caller must keep off +
    // sizeof(T) inside the segment.
    template <typename T> static void put(Bytes &seg, uint32 off, T v) { memcpy(seg.data() + off, &v, sizeof(v)); }

    // In WAL order, and the tests rely on the indexes: 0 checkpoint, 1 small record, 2 image
    // record, 3 record over three pages, 4 last record.
    std::vector<Inserted> records_;
    Bytes pristine_;
    std::optional<walimage::ReaderSetup> reader_;
};

TEST_F(WrittenWal, RecordsReadBackAsInserted)
{
    ReportRecorder log;
    reader_.emplace(std::vector<TimeLineID>{1}, false);
    XLogRecPtr first = records_[0].start;
    XLogRecordHeader *rec = ReadRecord(&first, LOG, false);
    for (Size i = 0; i < records_.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(rec, nullptr);
        const Inserted &want = records_[i];
        EXPECT_EQ(hex(ReadRecPtr), hex(want.start));
        EXPECT_EQ(hex(EndRecPtr), hex(want.end));
        EXPECT_EQ(rec->xl_rmid, want.rmid);
        EXPECT_EQ(rec->xl_info, want.info);
        EXPECT_EQ(rec->xl_len, want.len);
        if (!want.data.empty()) {
            EXPECT_EQ(Bytes(reinterpret_cast<unsigned char *>(rec) + 32,
                            reinterpret_cast<unsigned char *>(rec) + 32 + rec->xl_len),
                      want.data);
        }
        // Record 0 has no predecessor in the list to compare its link with.
        if (i > 0) {
            EXPECT_EQ(hex(rec->xl_prev), hex(records_[i - 1].start));
        }
        // Reading at the end of the loop body leaves rec holding the attempt after the last
        // record, which is checked below.
        rec = ReadRecord(nullptr, LOG, false);
    }
    // The image record carries the page around its hole.
    EXPECT_EQ(records_[2].end.xrecoff - records_[2].start.xrecoff, MAXALIGN(32 + 5 + 24 + 8192 - 6800));
    // After the last record the zeroed rest of the page ends the WAL.
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"record with zero length at " + hex(records_.back().end)});
}

TEST_F(WrittenWal, DamageEndsReadingAtTheRecordBefore)
{
    const Inserted &img = records_[2];
    const Inserted &span = records_[3];
    const Inserted &last = records_[4];
    // The long record starts on page 0, at offset 1720, so c1 = (0 + 1) * 8192 = 8192 and c2 =
    // 16384. Damage to either page must cost the whole record, though its start is sound.
    uint32 c1 = (seg_off(span.start) / XLOG_BLCKSZ + 1) * XLOG_BLCKSZ; // first continuation page of span
    uint32 c2 = c1 + XLOG_BLCKSZ;
    // Images follow the record's data, so the image header lies 32 + 5 bytes behind the record's
    // start.
    uint32 bkp = seg_off(img.start) + 32 + img.len; // the image's BackupBlockHeader
    uint32 lastoff = seg_off(last.start);
    uint16 c1_info = read_at<uint16>(pristine_, c1 + 2);
    char buf[160];
    // The buffer is shared by all calls, which works because each returns its own string copy.
    auto fmt = [&](const char *f, auto... args) {
        snprintf(buf, sizeof(buf), f, args...);
        return std::string(buf);
    };
    struct Case {
        std::string what;
        std::function<void(Bytes &)> damage;
        // This follows from which record the damage hits: 4 for the last record, 3 for a
        // continuation page of the long one, 2 for the image record, 0 for the segment's first
        // page.
        int records; // read before the reader stops
        std::string message;
        std::string detail = "";
    };
    // Record header offsets used below: 4 prev-link, 16 total length, 20 data length, 25 resource
    // manager, 27 padding. In a page header: 0 magic, 2 info bits, 4 timeline, 12 the low half of
    // the page address, 16 the continuation count or, in a long header, the system identifier. The
    // last record has 40 data bytes, so its total may lie between 72 and 32936; the two length
    // cases use 71 and 32937.
    const std::vector<Case> cases = {
        {"checksum of the last record", [&](Bytes &s) { s[lastoff + 32 + 3] ^= 0x10; }, 4,
         "incorrect resource manager data checksum in record at " + hex(last.start)},
        {"checksum over the header's padding", [&](Bytes &s) { s[lastoff + 27] = 1; }, 4,
         "incorrect resource manager data checksum in record at " + hex(last.start)},
        {"zero data length", [&](Bytes &s) { put<uint32>(s, lastoff + 20, 0); }, 4,
         "record with zero length at " + hex(last.start)},
        {"total length below the data",
         [&](Bytes &s) { put<uint32>(s, lastoff + 16, last.len + 31); }, 4,
         "invalid record length at " + hex(last.start)},
        {"total length past four images",
         [&](Bytes &s) { put<uint32>(s, lastoff + 16, last.len + 32896 + 1); }, 4,
         "invalid record length at " + hex(last.start)},
        {"resource manager above the last", [&](Bytes &s) { s[lastoff + 25] = 17; }, 4,
         "invalid resource manager ID 17 at " + hex(last.start)},
        {"prev-link", [&](Bytes &s) { put<XLogRecPtr>(s, lastoff + 4, records_[1].start); }, 4,
         "record with incorrect prev-link " + hex(records_[1].start) + " at " + hex(last.start)},
        {"hole past the page end",
         [&](Bytes &s) {
             // 8000 + 300 passes the page end at 8192. The two cases after this one keep the hole
             // inside the page, so the total length is what fails: a hole of 6700 asks for 100
             // bytes more than the record has, one of 6808 leaves 8 unused.
             put<uint16>(s, bkp + 20, 8000);
             put<uint16>(s, bkp + 22, 300);
         },
         2, "incorrect hole size in record at " + hex(img.start)},
        {"image longer than the record", [&](Bytes &s) { put<uint16>(s, bkp + 22, 6700); }, 2,
         "incorrect total length in record at " + hex(img.start)},
        {"image shorter than the record", [&](Bytes &s) { put<uint16>(s, bkp + 22, 6808); }, 2,
         "incorrect total length in record at " + hex(img.start)},
        {"magic", [&](Bytes &s) { put<uint16>(s, c1, 0xD072); }, 3,
         fmt("invalid magic number D072 in log file 0, segment 1, offset %u", c1)},
        {"info bits", [&](Bytes &s) { put<uint16>(s, c1 + 2, uint16(c1_info | 0x10)); }, 3,
         fmt("invalid info bits %04X in log file 0, segment 1, offset %u", c1_info | 0x10, c1)},
        {"page address", [&](Bytes &s) { put<uint32>(s, c1 + 12, 0x1000000 + c2); }, 3,
         fmt("unexpected pageaddr 0/%X in log file 0, segment 1, offset %u", 0x1000000 + c2, c1)},
        {"timeline", [&](Bytes &s) { put<uint32>(s, c1 + 4, 2); }, 3,
         fmt("unexpected timeline ID 2 in log file 0, segment 1, offset %u", c1)},
        {"continuation flag", [&](Bytes &s) { put<uint16>(s, c1 + 2, uint16(c1_info & ~WAL_PAGE_CONTINUES_RECORD)); },
         3, fmt("there is no contrecord flag in log file 0, segment 1, offset %u", c1)},
        {"continuation count", [&](Bytes &s) { put<uint32>(s, c2 + 16, read_at<uint32>(s, c2 + 16) + 1); }, 3,
         fmt("invalid contrecord length %u in log file 0, segment 1, offset %u",
             read_at<uint32>(pristine_, c2 + 16) + 1, c2)},
        {"zero continuation count", [&](Bytes &s) { put<uint32>(s, c2 + 16, 0); }, 3,
         fmt("invalid contrecord length 0 in log file 0, segment 1, offset %u", c2)},
        {"segment of another cluster", [&](Bytes &s) { put<uint64>(s, 16, GetSystemIdentifier() + 1); }, 0,
         "WAL file is from different database system",
         fmt("WAL file database system identifier is %llu, qx_control database system identifier is %llu.",
             (unsigned long long) GetSystemIdentifier() + 1, (unsigned long long) GetSystemIdentifier())},
        {"segment size", [&](Bytes &s) { put<uint32>(s, 24, XLogSegSize / 2); }, 0,
         "WAL file is from different database system", "Incorrect XLOG_SEG_SIZE in page header."},
        {"page size", [&](Bytes &s) { put<uint32>(s, 28, 4096); }, 0, "WAL file is from different database system",
         "Incorrect XLOG_BLCKSZ in page header."},
        {"first page without the long header",
         [&](Bytes &s) { put<uint16>(s, 2, uint16(read_at<uint16>(s, 2) & ~WAL_PAGE_LONG_HEADER)); }, 0,
         fmt("invalid info bits %04X in log file 0, segment 1, offset 0",
             read_at<uint16>(pristine_, 2) & ~WAL_PAGE_LONG_HEADER)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so no damage carries over into the next one.
        Bytes seg = pristine_;
        c.damage(seg);
        rewrite(seg);
        ReportRecorder log;
        EXPECT_EQ(read_all(), c.records);
        // Exactly one LOG line is allowed. The ASSERT stops the test here, so the details are
        // compared just when the message is the expected one.
        ASSERT_EQ(log.messages(LOG), std::vector<std::string>{c.message});
        for (const auto &r : log.reports()) {
            if (r.level == LOG) {
                EXPECT_EQ(r.detail, c.detail);
            }
        }
    }
    // Undamaged, the same reading finds every record.
    rewrite(pristine_);
    // This shows that the early stops above came from the damage and not from the rewriting or the
    // reader setup.
    EXPECT_EQ(read_all(), int(records_.size()));
}

TEST_F(WrittenWal, RepeatedComplaintAboutTheSamePlaceIsLoggedOnce)
{
    Bytes seg = pristine_;
    // Byte 40 of the record is the ninth byte of its data, so the header stays sound and the
    // checksum is what fails.
    seg[seg_off(records_.back().start) + 40] ^= 1;
    rewrite(seg);
    ReportRecorder log;
    reader_.emplace(std::vector<TimeLineID>{1}, false);
    XLogRecPtr first = records_[0].start;
    ASSERT_NE(ReadRecord(&first, LOG, false), nullptr);
    // With the checkpoint record read above, these are the four sound records before the damaged
    // one.
    for (int i = 0; i < 3; i++)
        ASSERT_NE(ReadRecord(nullptr, LOG, false), nullptr);
    std::string msg = "incorrect resource manager data checksum in record at " + hex(records_.back().start);
    XLogRecPtr bad = records_.back().start;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(ReadRecord(&bad, LOG, false), nullptr);
    EXPECT_EQ(log.messages(LOG), std::vector<std::string>{msg});
    // The first complaint goes out at LOG; the two repeats about the same position are lowered to
    // DEBUG1.
    EXPECT_EQ(log.messages(DEBUG1), (std::vector<std::string>{msg, msg}));
    // A complaint about another place is a LOG again, and so is the first place after it.
    XLogRecPtr other = {0, records_.back().start.xrecoff + 8};
    EXPECT_EQ(ReadRecord(&other, LOG, false), nullptr);
    EXPECT_EQ(ReadRecord(&bad, LOG, false), nullptr);
    // One for the damaged record, one for the other place, and one for the damaged record again:
    // the reader remembers the last place it complained about, not a list of them.
    EXPECT_EQ(log.messages(LOG).size(), 3u);
}

TEST(XLogReaderSegments, SwitchRecordMovesToTheNextSegment)
{
    EnsureFileAccess();
    WalCluster cluster;
    XLogRecPtr a_end = insert_bytes(RM_HEAP_ID, 0x10, 30);
    // Taken right after each insertion, since the next one moves it on.
    XLogRecPtr a_start = LastInsertedRecordStart;
    XLogRecPtr sw_end = XLogInsert(RM_XLOG_ID, WAL_SEGMENT_SWITCH, nullptr);
    XLogRecPtr sw_start = LastInsertedRecordStart;
    XLogRecPtr b_end = insert_bytes(RM_HEAP_ID, 0x10, 50);
    XLogRecPtr b_start = LastInsertedRecordStart;
    XLogFlush(GetXLogInsertRecPtr());
    (void) a_end;
    (void) sw_end;

    walimage::ReaderSetup reader(std::vector<TimeLineID>{1}, false);
    ReportRecorder log;
    ASSERT_NE(ReadRecord(&a_start, LOG, false), nullptr);
    XLogRecordHeader *sw = ReadRecord(nullptr, LOG, false);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(hex(ReadRecPtr), hex(sw_start));
    // The switch record itself is short, but its end is reported as the end of the segment, so
    // that reading on goes to segment 2 and not to the unused rest of segment 1.
    EXPECT_EQ(hex(EndRecPtr), "0/2000000");
    XLogRecordHeader *b = ReadRecord(nullptr, LOG, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hex(ReadRecPtr), hex(b_start));
    // The first record of a segment follows the 32-byte (0x20) long page header.
    EXPECT_EQ(hex(ReadRecPtr), "0/2000020");
    EXPECT_EQ(hex(EndRecPtr), hex(b_end));
    EXPECT_EQ(b->xl_len, 50u);
    EXPECT_EQ(ReadRecord(nullptr, LOG, false), nullptr);
    EXPECT_EQ(log.messages(LOG), std::vector<std::string>{"record with zero length at " + hex(b_end)});
}

TEST(XLogReaderSegments, RandomAccessInsideAPageHeaderIsAPanic)
{
    walimage::ReaderSetup reader;
    // Byte 8 of page 1, inside its 16-byte header.
    XLogRecPtr in_header = {0, 0x1002008};
    // Page offset 8168, where the 24 bytes left cannot hold a 32-byte record header.
    XLogRecPtr too_late = {0, 0x1001FE8};
    // The position is the caller's mistake and not damaged WAL, so the reader panics even though
    // LOG was passed. EXPECT_DEATH runs the call in a child process, so the second check still
    // finds the reader usable.
    EXPECT_DEATH(ReadRecord(&in_header, LOG, false), "invalid record offset at 0/1002008");
    EXPECT_DEATH(ReadRecord(&too_late, LOG, false), "invalid record offset at 0/1001FE8");
}

} // namespace
