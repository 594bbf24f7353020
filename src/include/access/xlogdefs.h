/*
 * Positions in the write-ahead log, as stored in shared structures and on
 * disk, and the arithmetic on them.
 */
#pragma once

#include "c.h"

/* A position in the log: log id, then byte offset within it; 0/0 means none. */
struct XLogRecPtr {
    uint32 xlogid;
    uint32 xrecoff;
};

using TimeLineID = uint32;

/* Bytes addressed by one log id: 255 segments of 16 MB (there is no segment 255). */
inline constexpr uint32 XLogFileSize = 0xFF000000u;

inline bool XLogRecPtrIsInvalid(XLogRecPtr p)
{
    return p.xrecoff == 0;
}

inline bool XLByteLT(XLogRecPtr a, XLogRecPtr b)
{
    return a.xlogid < b.xlogid || (a.xlogid == b.xlogid && a.xrecoff < b.xrecoff);
}

inline bool XLByteLE(XLogRecPtr a, XLogRecPtr b)
{
    return !XLByteLT(b, a);
}

inline bool XLByteEQ(XLogRecPtr a, XLogRecPtr b)
{
    return a.xlogid == b.xlogid && a.xrecoff == b.xrecoff;
}

/* Moves a position forward by n bytes, carrying into the next log id. */
inline XLogRecPtr XLogRecPtrAdvance(XLogRecPtr p, uint32 n)
{
    uint64 off = uint64(p.xrecoff) + n;
    while (off >= XLogFileSize) {
        off -= XLogFileSize;
        p.xlogid++;
    }
    p.xrecoff = uint32(off);
    return p;
}

/* Moves a position back by n bytes (n at most one log id), borrowing from the previous log id. */
inline XLogRecPtr XLogRecPtrRetreat(XLogRecPtr p, uint32 n)
{
    if (p.xrecoff >= n) {
        p.xrecoff -= n;
    } else {
        p.xlogid--;
        p.xrecoff = XLogFileSize - (n - p.xrecoff);
    }
    return p;
}
