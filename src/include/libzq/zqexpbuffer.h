/*
 * A growable text buffer for client programs and the client library. It never
 * exits on exhausted memory: the buffer turns "broken" instead (allocated size
 * 0, empty data), later appends do nothing, and the caller checks once.
 */
#pragma once

#include <cstddef>

struct ZQExpBufferData {
    char *data;    /* always NUL-terminated; callers may shorten it with a NUL */
    size_t len;    /* bytes before the terminating NUL */
    size_t maxlen; /* allocated size; 0 marks a broken buffer */
};
using ZQExpBuffer = ZQExpBufferData *;

inline bool ZQExpBufferBroken(const ZQExpBufferData *buf)
{
    return buf == nullptr || buf->maxlen == 0;
}

ZQExpBuffer createZQExpBuffer();
void initZQExpBuffer(ZQExpBuffer buf);
/* Frees the data and the buffer itself. */
void destroyZQExpBuffer(ZQExpBuffer buf);
/* Frees the data of a buffer set up by initZQExpBuffer. */
void termZQExpBuffer(ZQExpBuffer buf);
/* Empties the buffer; a broken buffer becomes usable again. */
void resetZQExpBuffer(ZQExpBuffer buf);
/* Makes room for needed more bytes (plus the NUL); false (and broken) when impossible. */
bool enlargeZQExpBuffer(ZQExpBuffer buf, size_t needed);
void printfZQExpBuffer(ZQExpBuffer buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void appendZQExpBuffer(ZQExpBuffer buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void appendZQExpBufferStr(ZQExpBuffer buf, const char *str);
void appendZQExpBufferChar(ZQExpBuffer buf, char ch);
void appendBinaryZQExpBuffer(ZQExpBuffer buf, const char *data, size_t datalen);
