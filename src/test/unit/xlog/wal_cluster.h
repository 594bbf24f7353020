// What the WAL tests share: a harness-made cluster whose WAL is ready for
// insertion as at the end of start-up, the bytes of its segments, and a
// decoder that walks records (with their continuation pages) the way a
// reader of the log would.
#pragma once

#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "storage/lwlock.h"
#include "support/proc_harness.h"
#include "utils/qx_crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T> T read_at(const Bytes &b, Size off)
{
    T v;
    memcpy(&v, b.data() + off, sizeof(T));
    return v;
}

inline std::string segment_path(uint32 log, uint32 seg, TimeLineID tli = 1)
{
    char path[MAXQXPATH];
    XLogFilePath(path, tli, log, seg);
    return path;
}

inline std::string segment_name(uint32 log, uint32 seg, TimeLineID tli = 1)
{
    char name[MAXFNAMELEN];
    XLogFileName(name, tli, log, seg);
    return name;
}

// The end of the bootstrap checkpoint record, where a new cluster's insertion continues.
inline constexpr XLogRecPtr kAfterBootstrapRecord = {0, 0x1000000 + 32 + 96};

/*
 * A new cluster made by the harness, its WAL set up for insertion after the
 * bootstrap checkpoint as start-up leaves it: the first page in buffer 0,
 * everything up to the checkpoint record's end written and flushed, recovery
 * over. The test process itself may insert (no other process contends).
 */
class WalCluster {
  public:
    explicit WalCluster(ProcHarnessOptions options = ProcHarnessOptions())
    {
        options.bootstrap_xlog = true;
        reset_local_state();
        harness_ = std::make_unique<ProcHarness>(options);
        start_insertion();
    }
    ~WalCluster()
    {
        if (openLogFile >= 0)
            XLogFileClose();
        reset_local_state();
    }
    // What a newly started process knows of the WAL: nothing yet.
    static void reset_local_state()
    {
        openLogId = openLogSeg = openLogOff = 0;
        LogwrtResult = {};
        RedoRecPtr = {};
        LocalRecoveryInProgress = true;
        LocalHotStandbyActive = false;
        LocalXLogInsertAllowed = -1;
    }
    ProcHarness &harness() { return *harness_; }

    static void start_insertion()
    {
        XLogCtlData *ctl = XLogCtl;
        Bytes seg = read_file(segment_path(0, 1));
        ASSERT_EQ(seg.size(), Size(XLogSegSize));
        memcpy(ctl->pages, seg.data(), XLOG_BLCKSZ);
        ctl->xlblocks[0] = {0, 0x1000000 + XLOG_BLCKSZ};
        ctl->Insert.curridx = 0;
        ctl->Insert.currpage = reinterpret_cast<WalPageHeader *>(ctl->pages);
        ctl->Insert.currpos = ctl->pages + kAfterBootstrapRecord.xrecoff % XLOG_BLCKSZ;
        ctl->Insert.PrevRecord = {0, 0x1000020};
        ctl->Insert.RedoRecPtr = {0, 0x1000020};
        ctl->Insert.fullPageWrites = true;
        ctl->LogwrtResult = {kAfterBootstrapRecord, kAfterBootstrapRecord};
        ctl->LogwrtRqst = {kAfterBootstrapRecord, kAfterBootstrapRecord};
        ctl->writeidx = 0;
        ctl->ThisTimeLineID = 1;
        ctl->recoveryActive = false;
    }

  private:
    std::unique_ptr<ProcHarness> harness_;
};

// One record as a reader finds it.
struct DecodedRecord {
    uint32 start;                 // offset in the segment
    XLogRecordHeader header;
    Bytes body;                   // data then images, continuation headers removed
    int pages = 1;                // pages the record touches
    bool crc_ok = false;
    std::vector<uint32> rem_lens; // continuation headers met, in order
    uint32 end = 0;               // offset just past its last byte
};

inline uint32 page_header_size(const Bytes &seg, uint32 page_start)
{
    return (read_at<uint16>(seg, page_start + 2) & WAL_PAGE_LONG_HEADER) ? SizeOfXLogLongPHD : SizeOfXLogShortPHD;
}

// Decodes the record that starts at offset; adds test failures for broken framing.
inline DecodedRecord decode_record(const Bytes &seg, uint32 offset)
{
    DecodedRecord rec;
    rec.start = offset;
    memcpy(&rec.header, seg.data() + offset, sizeof(XLogRecordHeader));
    EXPECT_LE(offset % XLOG_BLCKSZ + SizeOfXLogRecord, uint32(XLOG_BLCKSZ)) << "header split across pages";
    uint32 remaining = rec.header.xl_tot_len - SizeOfXLogRecord;
    uint32 pos = offset + SizeOfXLogRecord;
    while (remaining > 0) {
        uint32 page_end = (pos / XLOG_BLCKSZ + 1) * XLOG_BLCKSZ;
        if (pos == page_end - XLOG_BLCKSZ || pos == page_end) {
            uint32 page_start = pos == page_end ? page_end : page_end - XLOG_BLCKSZ;
            if (page_start + XLOG_BLCKSZ > seg.size()) {
                ADD_FAILURE() << "record runs past the segment";
                return rec;
            }
            EXPECT_NE(read_at<uint16>(seg, page_start + 2) & WAL_PAGE_CONTINUES_RECORD, 0) << "page " << page_start;
            uint32 hdr = page_header_size(seg, page_start);
            uint32 rem = read_at<uint32>(seg, page_start + hdr);
            rec.rem_lens.push_back(rem);
            EXPECT_EQ(rem, remaining) << "continuation count on page " << page_start;
            pos = page_start + hdr + sizeof(WalContinuationHeader);
            page_end = page_start + XLOG_BLCKSZ;
            rec.pages++;
        }
        uint32 n = std::min(remaining, page_end - pos);
        rec.body.insert(rec.body.end(), seg.begin() + pos, seg.begin() + pos + n);
        pos += n;
        remaining -= n;
    }
    rec.end = pos;
    uint32 crc = qx_crc32_update(QX_CRC32_INIT, rec.body.data(), rec.body.size());
    crc = qx_crc32_update(crc, seg.data() + offset + 4, SizeOfXLogRecord - 4);
    rec.crc_ok = qx_crc32_final(crc) == rec.header.xl_crc;
    return rec;
}

// Where the record after one ending at end begins (the next page when the header would not fit).
inline uint32 next_record_offset(const Bytes &seg, uint32 end)
{
    end = MAXALIGN(end);
    if (end % XLOG_BLCKSZ == 0 || XLOG_BLCKSZ - end % XLOG_BLCKSZ < SizeOfXLogRecord) {
        uint32 page = (end + XLOG_BLCKSZ - 1) / XLOG_BLCKSZ * XLOG_BLCKSZ;
        return page + page_header_size(seg, page);
    }
    return end;
}

// Inserts one record of len bytes of a filler byte, unconditionally (no buffer).
inline XLogRecPtr insert_bytes(uint8 rmid, uint8 info, uint32 len, char fill = 'x')
{
    std::vector<char> data(len, fill);
    XLogRecordChunk chunk{data.data(), len, 0, false, nullptr};
    return XLogInsert(rmid, info, &chunk);
}

// Counts segment fsyncs of every process forked after it, in a shared page.
class FsyncCounter {
  public:
    FsyncCounter()
    {
        count_ = static_cast<int *>(mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        *count_ = 0;
        current_ = count_;
        xlog_fsync_hook = [](int, uint32, uint32) { __atomic_add_fetch(current_, 1, __ATOMIC_SEQ_CST); };
    }
    ~FsyncCounter()
    {
        xlog_fsync_hook = nullptr;
        munmap(count_, sizeof(int));
        current_ = nullptr;
    }
    int count() const { return __atomic_load_n(count_, __ATOMIC_SEQ_CST); }

  private:
    int *count_;
    static inline int *current_ = nullptr;
};
