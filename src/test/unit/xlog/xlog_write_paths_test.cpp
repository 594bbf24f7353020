// Positioned WAL writes (one pwrite or pwritev at the group's offset) against
// the plain path (a seek when the file is elsewhere, a write call for each
// stretch of the buffer ring): the same insertions, flushes, background
// writes and segment switches, run once each way in a new cluster, leave the
// same written and flushed positions after every step, the same number of
// segment fsyncs, and the same segment files byte for byte; and every record
// reads back as inserted, whole across page and segment boundaries. A write
// that fails panics either way.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/fd.h"
#include "utils/guc.h"
#include "xlog/wal_cluster.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

namespace {

constexpr uint32 kStart = 0x1000000; // segment 1, where the cluster's WAL starts

std::string hex(XLogRecPtr p)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%X/%X", p.xlogid, p.xrecoff);
    return buf;
}

struct Step {
    enum Kind {
        Insert,     // a record of a bytes
        FillPast,   // records of a bytes until insertion is at least b bytes past segment 1's start
        FillNearEnd, // records of a bytes until insertion is at most b bytes before its segment's end
        FlushHere,  // a flush of everything inserted
        WritePage,  // a write to the start of the insert page, moved by a - 1 bytes; flushed too when b
        WriteSeg,   // the same to the start of the insert segment
        WriteSome,  // the same to a point a / 2^32 of the way from the written to the inserted position
        Background, // the WAL writer's step
        Switch,     // a segment switch
    } kind;
    uint32 a = 0;
    uint32 b = 0;
};

// One record as inserted: its body length and fill byte, or a switch.
struct Inserted {
    uint32 len;
    char fill;
    bool is_switch;
};

struct RunResult {
    std::vector<std::string> trace;            // per step: written and flushed positions, fsyncs so far
    std::map<std::string, Bytes> segments;     // every segment file, by name
    std::vector<Inserted> inserted;
};

// Writes (and flushes, when asked) as far as target, no further: what a
// flush does when it cannot take the insertion lock, or a write for a
// buffer about to be reused; not past what is inserted.
void write_to(XLogRecPtr target, bool flush)
{
    XLogRecPtr here = GetXLogInsertRecPtr();
    if (XLByteLT(here, target))
        target = here;
    START_CRIT_SECTION();
    LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
    XLogWrite(WalWriteRequest{target, flush ? target : XLogRecPtr{0, 0}}, false, false);
    LWLockRelease(WalWritingLock);
    END_CRIT_SECTION();
}

void apply(const Step &s, std::vector<Inserted> &inserted)
{
    auto insert = [&](uint32 len) {
        char fill = char('a' + inserted.size() % 26);
        insert_bytes(10, 0, len, fill);
        inserted.push_back({len, fill, false});
    };
    XLogRecPtr here = GetXLogInsertRecPtr();
    switch (s.kind) {
        case Step::Insert:
            insert(s.a);
            break;
        case Step::FillPast:
            while (GetXLogInsertRecPtr().xrecoff < kStart + s.b)
                insert(s.a);
            break;
        case Step::FillNearEnd: {
            uint32 until = (here.xrecoff / XLogSegSize + 1) * XLogSegSize - s.b;
            while (GetXLogInsertRecPtr().xrecoff < until)
                insert(s.a);
            break;
        }
        case Step::FlushHere:
            XLogFlush(here);
            break;
        case Step::WritePage:
            write_to({here.xlogid, here.xrecoff / XLOG_BLCKSZ * XLOG_BLCKSZ + s.a - 1}, s.b != 0);
            break;
        case Step::WriteSeg:
            write_to({here.xlogid, here.xrecoff / XLogSegSize * XLogSegSize + s.a - 1}, s.b != 0);
            break;
        case Step::WriteSome: {
            XLogRecPtr written = XLogCtl->LogwrtResult.Write;
            // A flush that found the insert page too full for another record went to its end.
            uint32 span = XLByteLT(written, here) ? here.xrecoff - written.xrecoff : 0;
            write_to({here.xlogid, written.xrecoff + uint32((uint64(span) * s.a) >> 32)}, s.b != 0);
            break;
        }
        case Step::Background:
            (void) XLogBackgroundFlush();
            break;
        case Step::Switch:
            (void) RequestXLogSwitch();
            inserted.push_back({0, 0, true});
            break;
    }
}

// The segment files of the data directory, with what differs between two
// new clusters cleared: the system identifier in each segment's first page
// header and the bootstrap checkpoint ahead of the first record inserted.
std::map<std::string, Bytes> read_segments()
{
    std::map<std::string, Bytes> out;
    DIR *dir = opendir("qx_xlog");
    EXPECT_NE(dir, nullptr);
    if (dir == nullptr)
        return out;
    while (dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() != 24 || name.find_first_not_of("0123456789ABCDEF") != std::string::npos)
            continue;
        Bytes b = read_file("qx_xlog/" + name);
        if (b.size() >= SizeOfXLogLongPHD)
            memset(b.data() + offsetof(WalLongPageHeader, xlp_sysid), 0, sizeof(uint64));
        if (name == segment_name(0, 1) && b.size() >= kAfterBootstrapRecord.xrecoff - kStart)
            memset(b.data(), 0, kAfterBootstrapRecord.xrecoff - kStart);
        out[name] = std::move(b);
    }
    closedir(dir);
    return out;
}

RunResult run(const std::vector<Step> &steps, bool plain)
{
    RunResult r;
    xlog_plain_writes = plain;
    {
        WalCluster cluster;
        FsyncCounter counter;
        for (const Step &s : steps) {
            apply(s, r.inserted);
            WalWriteResult shared = XLogCtl->LogwrtResult;
            r.trace.push_back(hex(shared.Write) + " " + hex(shared.Flush) + " " + std::to_string(counter.count()));
        }
        XLogFlush(GetXLogInsertRecPtr());
        if (openLogFile >= 0)
            XLogFileClose();
        r.segments = read_segments();
    }
    xlog_plain_writes = false;
    return r;
}

// Walks the records of segments 1 on, joined: each is the one inserted, its
// checksum good, its continuation headers right.
void expect_records_as_inserted(const RunResult &r)
{
    Bytes wal;
    for (uint32 seg = 1;; seg++) {
        auto it = r.segments.find(segment_name(0, seg));
        if (it == r.segments.end())
            break;
        ASSERT_EQ(it->second.size(), Size(XLogSegSize)) << it->first;
        wal.insert(wal.end(), it->second.begin(), it->second.end());
    }
    uint32 off = kAfterBootstrapRecord.xrecoff - kStart;
    for (Size i = 0; i < r.inserted.size(); i++) {
        const Inserted &want = r.inserted[i];
        if (want.is_switch && off % XLogSegSize == SizeOfXLogLongPHD)
            continue; // at a segment's very start a switch writes no record
        ASSERT_LT(off + SizeOfXLogRecord, wal.size()) << "record " << i;
        DecodedRecord rec = decode_record(wal, off);
        ASSERT_TRUE(rec.crc_ok) << "record " << i << " at " << off;
        if (want.is_switch) {
            EXPECT_EQ(rec.header.xl_rmid, RM_XLOG_ID) << "record " << i;
            EXPECT_EQ(rec.header.xl_info, WAL_SEGMENT_SWITCH) << "record " << i;
            off = (off / XLogSegSize + 1) * XLogSegSize + SizeOfXLogLongPHD;
            continue;
        }
        ASSERT_EQ(rec.body.size(), want.len) << "record " << i << " at " << off;
        EXPECT_EQ(rec.body, Bytes(want.len, want.fill)) << "record " << i << " at " << off;
        off = next_record_offset(wal, rec.end);
    }
}

void expect_same(const RunResult &fast, const RunResult &plain)
{
    ASSERT_EQ(fast.trace.size(), plain.trace.size());
    for (Size i = 0; i < fast.trace.size(); i++)
        ASSERT_EQ(fast.trace[i], plain.trace[i]) << "after step " << i << " (written, flushed, fsyncs)";
    ASSERT_EQ(fast.segments.size(), plain.segments.size());
    for (const auto &[name, bytes] : fast.segments) {
        auto it = plain.segments.find(name);
        ASSERT_NE(it, plain.segments.end()) << name;
        ASSERT_EQ(bytes.size(), it->second.size()) << name;
        auto diff = std::mismatch(bytes.begin(), bytes.end(), it->second.begin());
        EXPECT_TRUE(diff.first == bytes.end()) << name << " differs at offset " << (diff.first - bytes.begin());
    }
    expect_records_as_inserted(fast);
    expect_records_as_inserted(plain);
}

class WalWritePaths : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_ = {sync_method, enableFsync, XLogArchiveMode, wal_level};
        sync_method = SYNC_METHOD_FSYNC;
        enableFsync = false; // the counter's hook still sees every segment fsync
        XLogArchiveMode = false;
        wal_level = WAL_LEVEL_MINIMAL;
    }
    void TearDown() override
    {
        xlog_plain_writes = false;
        sync_method = saved_.method;
        enableFsync = saved_.fsync;
        XLogArchiveMode = saved_.archive_mode;
        wal_level = saved_.level;
    }
    struct {
        int method;
        bool fsync;
        bool archive_mode;
        int level;
    } saved_;
};

constexpr uint32 kPage = XLOG_BLCKSZ;
constexpr uint32 kSeg = XLogSegSize;

// The edges, in order: a partial page flushed again and again, records
// across pages and the ring's end, writes one byte short of, at and one byte
// past a page's end and a segment's (the ring of eight buffers holds the
// last pages unwritten until then), a record across a segment's end, a
// segment's exact end and one byte past it written with nothing of the
// segment's last pages written before, a switch in the middle of a segment
// and one at a segment's very start. Without every_end, only segment 1's
// end and the switches.
std::vector<Step> edge_steps(bool every_end)
{
    std::vector<Step> s;
    for (uint32 len : {1u, 40u, 100u, 7u}) {
        s.push_back({Step::Insert, len});
        s.push_back({Step::FlushHere});
    }
    s.push_back({Step::Background});
    // Records longer than a page, across the ring twice.
    s.push_back({Step::FillPast, 3 * kPage + 5, 18 * kPage});
    s.push_back({Step::FlushHere});
    // Three pages on, none written yet.
    s.push_back({Step::FillPast, 3000, 21 * kPage + 100});
    s.push_back({Step::WritePage, 0, 0}); // one byte short of the insert page: the page before, partly
    s.push_back({Step::WritePage, 1, 0}); // exactly its start: the page before, whole
    s.push_back({Step::WritePage, 2, 1}); // one byte past: the insert page, partly, and flushed
    s.push_back({Step::FlushHere});
    s.push_back({Step::Insert, kPage - SizeOfXLogRecord - SizeOfXLogShortPHD}); // to about a page's end
    s.push_back({Step::Insert, 1});
    s.push_back({Step::FlushHere});
    // Across segment 1's end, the last pages before it unwritten, a record across the end.
    s.push_back({Step::FillPast, 5000, kSeg - 2 * kPage});
    s.push_back({Step::FlushHere});
    s.push_back({Step::FillPast, 5000, kSeg + 3 * kPage});
    s.push_back({Step::WriteSeg, 0, 0});   // the segment end less one byte
    s.push_back({Step::WriteSeg, 1, 1});   // the segment end exactly, flushed
    s.push_back({Step::WriteSeg, 2, 0});   // one byte past it
    s.push_back({Step::Background});       // complete pages only
    s.push_back({Step::FlushHere});

    if (every_end) {
        // Segment 2's end: one byte past it, with nothing of the last pages written before.
        s.push_back({Step::FillPast, 7777, 2 * kSeg - 2 * kPage});
        s.push_back({Step::FlushHere});
        s.push_back({Step::FillPast, 7777, 2 * kSeg + 2 * kPage});
        s.push_back({Step::WriteSeg, 2, 1});
        // Segment 3's end exactly, likewise.
        s.push_back({Step::FillPast, 1234, 3 * kSeg - 2 * kPage});
        s.push_back({Step::FlushHere});
        s.push_back({Step::FillPast, 1234, 3 * kSeg + 2 * kPage});
        s.push_back({Step::WriteSeg, 1, 1});
        s.push_back({Step::FlushHere});
        // Segment 4's end by the WAL writer's step, whose first group ends there.
        s.push_back({Step::FillPast, 3000, 4 * kSeg - 2 * kPage});
        s.push_back({Step::FlushHere});
        s.push_back({Step::FillPast, 3000, 4 * kSeg + 3 * kPage});
        s.push_back({Step::Background});
        s.push_back({Step::FlushHere});
    }
    // A switch in the middle of the last segment, then one at the next one's very start.
    s.push_back({Step::Insert, 300});
    s.push_back({Step::Switch});
    s.push_back({Step::Switch});
    s.push_back({Step::Insert, 50});
    s.push_back({Step::FlushHere});
    return s;
}

// Under fsync, and (the ends of segment 1 only) under open_datasync, where
// whatever is written counts as flushed.
TEST_F(WalWritePaths, EdgesWrittenAlikeBothWays)
{
    struct Case {
        int method;
        bool every_end;
        Size segments;
    } cases[] = {{SYNC_METHOD_FSYNC, true, 6}, {SYNC_METHOD_OPEN_DSYNC, false, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE("sync method " + std::to_string(c.method));
        sync_method = c.method;
        std::vector<Step> steps = edge_steps(c.every_end);
        RunResult fast = run(steps, false);
        RunResult plain = run(steps, true);
        EXPECT_EQ(fast.segments.size(), c.segments);
        expect_same(fast, plain);
    }
}

unsigned test_seed()
{
    const char *env = getenv("CORVEX_WAL_WRITE_SEED");
    return env != nullptr ? unsigned(strtoul(env, nullptr, 10)) : 20270104u;
}

// A seeded mix: record lengths from one byte to three pages (about a page
// often), flushes, writes (flushed or not) to arbitrary points, to page and
// segment ends and their neighbours, background steps and, late and rarely,
// a switch; half-way, a fill to just before a segment's end, which the rest
// of the mix crosses.
TEST_F(WalWritePaths, SeededMixWrittenAlikeBothWays)
{
    const unsigned seed = test_seed();
    SCOPED_TRACE("CORVEX_WAL_WRITE_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](uint32 lo, uint32 hi) { return std::uniform_int_distribution<uint32>(lo, hi)(rng); };
    std::vector<Step> steps;
    int switches = 0; // one at most, late
    while (steps.size() < 600) {
        // Half-way, on to a few pages before segment 1's end, so that the rest crosses it.
        if (steps.size() == 300)
            steps.push_back({Step::FillNearEnd, pick(1, 3 * kPage), pick(0, 4 * kPage)});
        uint32 r = pick(0, 99);
        if (r < 45) {
            uint32 len = pick(0, 2) == 0 ? pick(1, 200)
                         : pick(0, 1) == 0 ? pick(kPage - 64, kPage + 64)
                                           : pick(1, 3 * kPage);
            steps.push_back({Step::Insert, len});
        } else if (r < 58) {
            steps.push_back({Step::FlushHere});
        } else if (r < 70) {
            steps.push_back({Step::WritePage, pick(0, 2), pick(0, 1)});
        } else if (r < 84) {
            steps.push_back({Step::WriteSome, pick(0, UINT32_MAX), pick(0, 1)});
        } else if (r < 90) {
            steps.push_back({Step::WriteSeg, pick(0, 2), pick(0, 1)});
        } else if (r < 99 || switches == 1 || steps.size() < 400) {
            steps.push_back({Step::Background});
        } else {
            steps.push_back({Step::Switch});
            switches++;
        }
    }
    RunResult fast = run(steps, false);
    RunResult plain = run(steps, true);
    expect_same(fast, plain);
}

// A commit's write of its partial page stops at a block of the page, not at
// its end; what follows the written end in the file, where a reader looks
// for the next record's header, must be what the buffer holds there and not
// what an earlier use of the segment left. Segment 1 is first filled with
// 0xff past its first pages, as a recycled segment would be; records then
// end at each offset around the first block's end, each flushed.
TEST_F(WalWritePaths, AWrittenEndIsFollowedByTheBuffersBytes)
{
    constexpr uint32 kBlock = 4096;
    static_assert(kPage % kBlock == 0 && kPage > kBlock);
    WalCluster cluster;
    {
        int fd = open(segment_path(0, 1).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::vector<char> junk(kSeg - 2 * kPage, char(0xff));
        ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 2 * kPage), ssize_t(junk.size()));
        close(fd);
    }
    const uint32 ends[] = {kBlock - SizeOfXLogRecord - 8, kBlock - SizeOfXLogRecord, kBlock - 8, kBlock,
                           kBlock + 8};
    for (uint32 end_in_page : ends) {
        SCOPED_TRACE("a record ending at " + std::to_string(end_in_page) + " of its page");
        // Small records to a point a few records short of the end, on a later page.
        uint32 page_start = (GetXLogInsertRecPtr().xrecoff / kPage + 1) * kPage;
        while (GetXLogInsertRecPtr().xrecoff < page_start + end_in_page - 200)
            insert_bytes(10, 0, 8);
        XLogRecPtr here = GetXLogInsertRecPtr();
        XLogRecPtr end = insert_bytes(10, 0, page_start + end_in_page - here.xrecoff - SizeOfXLogRecord);
        ASSERT_EQ(end.xrecoff, page_start + end_in_page);
        XLogFlush(end);
        ASSERT_TRUE(XLByteLE(end, XLogCtl->LogwrtResult.Flush));

        int buf = -1;
        for (int i = 0; i <= XLogCtl->XLogCacheBlck; i++) {
            if (XLogCtl->xlblocks[i].xrecoff == page_start + kPage)
                buf = i;
        }
        ASSERT_GE(buf, 0);
        const unsigned char *page = reinterpret_cast<const unsigned char *>(XLogCtl->pages) + Size(buf) * kPage;
        Bytes seg = read_file(segment_path(0, 1));
        ASSERT_EQ(seg.size(), Size(kSeg));
        uint32 in_seg = (page_start - kStart) % kSeg;
        uint32 upto = std::min(kPage, end_in_page + SizeOfXLogRecord);
        for (uint32 off = 0; off < upto; off++)
            ASSERT_EQ(seg[in_seg + off], page[off]) << "at offset " << off << " of the page";
    }
}

using WalWritePathsDeathTest = WalWritePaths;

// A write that fails stops the server either way: nothing counts as written that is not.
TEST_F(WalWritePathsDeathTest, AFailedWritePanicsBothWays)
{
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "positioned");
        xlog_plain_writes = plain;
        WalCluster cluster;
        std::vector<Inserted> inserted;
        const Step insert{Step::Insert, 100};
        apply(insert, inserted);
        FileInjectFault(FileFaultOp::Write, ("*" + segment_name(0, 1)).c_str(), 1, EIO);
        EXPECT_DEATH(write_to(GetXLogInsertRecPtr(), false),
                     "PANIC:.*could not write to log file 0, segment 1 at offset [0-9]+, length [0-9]+: "
                     "Input/output error");
        FileClearFaults();
    }
}

} // namespace
