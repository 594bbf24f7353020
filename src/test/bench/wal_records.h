// The WAL between two positions, record by record, read back from the
// segment files of this timeline (under the current directory's qx_xlog) with
// the server's WAL reader: for benchmarks that split the WAL they wrote by
// record kind. The caller makes sure the WAL is on disk (XLogFlush in a
// backend, a clean shutdown for a server's cluster).
#pragma once

#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogreader.h"

#include <fcntl.h>
#include <unistd.h>

// Reads the page holding position straight from this timeline's segment file.
inline bool BenchReadSegmentPage(XLogReaderState *state, XLogRecPtr position, int emode, bool, bool)
{
    uint32 seg = position.xrecoff / XLogSegSize;
    if (state->readFd < 0 || state->readId != position.xlogid || state->readSegNo != seg) {
        if (state->readFd >= 0)
            close(state->readFd);
        char path[MAXQXPATH];
        XLogFilePath(path, ThisTimeLineID, position.xlogid, seg);
        state->readFd = open(path, O_RDONLY);
        if (state->readFd < 0)
            return false;
        state->readId = position.xlogid;
        state->readSegNo = seg;
    }
    uint32 off = position.xrecoff % XLogSegSize;
    off -= off % XLOG_BLCKSZ;
    if (pread(state->readFd, state->readBuf, XLOG_BLCKSZ, off) != XLOG_BLCKSZ)
        return false;
    state->readOff = off;
    state->readValidLen = XLOG_BLCKSZ;
    return ValidXLOGHeader(state, reinterpret_cast<WalPageHeader *>(state->readBuf), emode);
}

// Calls fn(record) for each record that starts at or after from and before
// to; the number of records read.
template <typename F> long BenchForEachWalRecord(XLogRecPtr from, XLogRecPtr to, F fn)
{
    long n = 0;
    XLogReaderState *reader = XLogReaderAllocate(BenchReadSegmentPage, nullptr);
    XLogRecPtr pos = from;
    for (XLogRecordHeader *rec = XLogReadRecord(reader, &pos, LOG, false); rec != nullptr;
         rec = XLogReadRecord(reader, nullptr, LOG, false)) {
        if (!XLByteLT(reader->ReadRecPtr, to))
            break;
        fn(static_cast<const XLogRecordHeader *>(rec));
        n++;
    }
    XLogReaderFree(reader);
    return n;
}

// Calls fn(image header, bytes the image takes in the record) for each full-page image of rec.
template <typename F> void BenchForEachImage(const XLogRecordHeader *rec, F fn)
{
    const char *blk = reinterpret_cast<const char *>(rec) + SizeOfXLogRecord + rec->xl_len;
    for (int i = 0; i < int(XLR_MAX_BKP_BLOCKS); i++) {
        if (!(rec->xl_info & XLR_SET_BKP_BLOCK(i)))
            continue;
        BackupBlockHeader bkpb;
        memcpy(&bkpb, blk, sizeof(bkpb));
        uint32 size = uint32(sizeof(BackupBlockHeader) + BLCKSZ - bkpb.hole_length);
        fn(bkpb, size);
        blk += size;
    }
}
