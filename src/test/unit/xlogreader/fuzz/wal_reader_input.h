// One input of the WAL reader's fuzzing: a sound segment prefix (records of
// every shape: small, over three pages, with images and holes, a segment
// switch at the end) damaged by the input's patches, installed in qx_xlog of
// the current directory and read from its first record to where the reader
// stops. Shared by the libFuzzer target and the seeded run under CTest.
#pragma once

#include "xlogreader/wal_image.h"

#include "support/report_recorder.h"
#include "test_support.h"

#include <cstdint>

namespace walfuzz {

using walimage::Bytes;

inline constexpr XLogRecPtr kFirstRecord = {0, 0x1000020};

// The undamaged segment prefix (four pages and a bit).
inline const Bytes &base_segment()
{
    static const Bytes base = [] {
        walimage::SegmentBuilder b;
        b.add_bytes(8);
        b.add(10, 0x20, Bytes(30, 'i'), {walimage::Image{1, 100, 7000}, walimage::Image{2, 0, 0}});
        b.add_bytes(20000);
        b.add(10, 0x30, Bytes(12, 'j'), {walimage::Image{3, 4000, 4192}});
        b.add_bytes(24);
        b.add(RM_XLOG_ID, WAL_SEGMENT_SWITCH, Bytes());
        return b.bytes();
    }();
    return base;
}

struct Outcome {
    int records = 0;
    int complaints = 0; // LOG reports when the reader stopped
};

/*
 * Applies the input as patches (two bytes of offset, one byte xor-ed in) to
 * the base, then reads. The reader must stop with one complaint; the
 * sanitizer build checks that it never touches memory outside its buffers.
 */
inline Outcome read_damaged(const uint8_t *data, size_t size)
{
    Bytes seg = base_segment();
    for (size_t i = 0; i + 3 <= size; i += 3) {
        size_t off = (size_t(data[i]) | size_t(data[i + 1]) << 8) * 7 % seg.size();
        seg[off] ^= data[i + 2];
    }
    walimage::install_segment(seg, 0, 1);

    ScratchContext scratch("wal fuzz");
    ReportRecorder log;
    Outcome out;
    walimage::ReaderSetup setup;
    XLogRecPtr first = kFirstRecord;
    for (XLogRecordHeader *rec = ReadRecord(&first, LOG, false); rec != nullptr; rec = ReadRecord(nullptr, LOG, false))
        out.records++;
    out.complaints = int(log.messages(LOG).size());
    return out;
}

} // namespace walfuzz
