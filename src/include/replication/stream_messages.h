/*
 * The messages of a WAL stream inside its CopyData frames, as the sender
 * and every receiver (the server's own and the client tools) read and write
 * them: their sizes and the big-endian packing of their fields.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

/* Bytes after the kind byte of each message. */
inline constexpr int WAL_DATA_HEADER_SIZE = 24;
inline constexpr int PRIMARY_KEEPALIVE_SIZE = 16;
inline constexpr int STANDBY_REPLY_SIZE = 32;
inline constexpr int STANDBY_FEEDBACK_SIZE = 16;

struct WalDataHeader {
    XLogRecPtr dataStart;
    XLogRecPtr walEnd;
    int64 sendTime; /* microseconds since 2000-01-01 UTC */
};

/* Big-endian fields, unaligned. */
inline void stream_put_uint32(char *p, uint32 v)
{
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}
inline uint32 stream_get_uint32(const char *p)
{
    auto *u = reinterpret_cast<const unsigned char *>(p);
    return (uint32(u[0]) << 24) | (uint32(u[1]) << 16) | (uint32(u[2]) << 8) | uint32(u[3]);
}
inline void stream_put_recptr(char *p, XLogRecPtr r)
{
    stream_put_uint32(p, r.xlogid);
    stream_put_uint32(p + 4, r.xrecoff);
}
inline XLogRecPtr stream_get_recptr(const char *p)
{
    return {stream_get_uint32(p), stream_get_uint32(p + 4)};
}
inline void stream_put_int64(char *p, int64 v)
{
    stream_put_uint32(p, uint32(uint64(v) >> 32));
    stream_put_uint32(p + 4, uint32(uint64(v)));
}
inline int64 stream_get_int64(const char *p)
{
    return int64((uint64(stream_get_uint32(p)) << 32) | stream_get_uint32(p + 4));
}

inline void WalDataHeaderPack(char *p, const WalDataHeader *h)
{
    stream_put_recptr(p, h->dataStart);
    stream_put_recptr(p + 8, h->walEnd);
    stream_put_int64(p + 16, h->sendTime);
}
inline WalDataHeader WalDataHeaderUnpack(const char *p)
{
    return {stream_get_recptr(p), stream_get_recptr(p + 8), stream_get_int64(p + 16)};
}
inline void PrimaryKeepalivePack(char *p, XLogRecPtr walEnd, int64 sendTime)
{
    stream_put_recptr(p, walEnd);
    stream_put_int64(p + 8, sendTime);
}
