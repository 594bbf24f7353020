/*
 * The growable text buffer. Memory is the C library's: the client library
 * must not exit its caller's process, so exhaustion only marks the buffer.
 */
#include "libzq/zqexpbuffer.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* What a broken buffer's data points to: always an empty string, never freed. */
static char oom_buffer[1] = "";

static constexpr size_t INITIAL_EXPBUFFER_SIZE = 256;
/* Sizes are kept below INT_MAX so that the printf family can report them. */
static constexpr size_t MAX_EXPBUFFER_SIZE = INT_MAX;

static void markZQExpBufferBroken(ZQExpBuffer buf)
{
    if (buf->data != oom_buffer)
        free(buf->data);
    buf->data = oom_buffer;
    buf->len = 0;
    buf->maxlen = 0;
}

void initZQExpBuffer(ZQExpBuffer buf)
{
    buf->data = static_cast<char *>(malloc(INITIAL_EXPBUFFER_SIZE));
    if (buf->data == nullptr) {
        buf->data = oom_buffer;
        buf->maxlen = 0;
    } else {
        buf->maxlen = INITIAL_EXPBUFFER_SIZE;
        buf->data[0] = '\0';
    }
    buf->len = 0;
}

ZQExpBuffer createZQExpBuffer()
{
    auto buf = static_cast<ZQExpBuffer>(malloc(sizeof(ZQExpBufferData)));
    if (buf != nullptr)
        initZQExpBuffer(buf);
    return buf;
}

void termZQExpBuffer(ZQExpBuffer buf)
{
    /* A terminated buffer is left as a broken one: empty, usable again after reset. */
    markZQExpBufferBroken(buf);
}

void destroyZQExpBuffer(ZQExpBuffer buf)
{
    if (buf == nullptr)
        return;
    termZQExpBuffer(buf);
    free(buf);
}

void resetZQExpBuffer(ZQExpBuffer buf)
{
    if (buf == nullptr)
        return;
    if (buf->maxlen == 0) {
        initZQExpBuffer(buf);
        return;
    }
    buf->len = 0;
    buf->data[0] = '\0';
}

bool enlargeZQExpBuffer(ZQExpBuffer buf, size_t needed)
{
    if (ZQExpBufferBroken(buf))
        return false;
    if (needed >= MAX_EXPBUFFER_SIZE - buf->len) {
        markZQExpBufferBroken(buf);
        return false;
    }
    needed += buf->len + 1;
    if (needed <= buf->maxlen)
        return true;
    size_t newlen = buf->maxlen > 0 ? 2 * buf->maxlen : 64;
    while (needed > newlen)
        newlen *= 2;
    if (newlen > MAX_EXPBUFFER_SIZE)
        newlen = MAX_EXPBUFFER_SIZE;
    auto newdata = static_cast<char *>(realloc(buf->data, newlen));
    if (newdata == nullptr) {
        markZQExpBufferBroken(buf);
        return false;
    }
    buf->data = newdata;
    buf->maxlen = newlen;
    return true;
}

/* Formats into the free space; false when it did not fit (room was made for the retry). */
static bool appendZQExpBufferVA(ZQExpBuffer buf, const char *fmt, va_list args)
{
    size_t avail = 0;
    if (buf->maxlen > buf->len + 16) {
        avail = buf->maxlen - buf->len;
        int nprinted = vsnprintf(buf->data + buf->len, avail, fmt, args);
        if (nprinted < 0) {
            markZQExpBufferBroken(buf);
            return true;
        }
        if (size_t(nprinted) < avail) {
            buf->len += size_t(nprinted);
            return true;
        }
        /* Undo the partial text before growing. */
        buf->data[buf->len] = '\0';
        return !enlargeZQExpBuffer(buf, size_t(nprinted));
    }
    return !enlargeZQExpBuffer(buf, 32);
}

void printfZQExpBuffer(ZQExpBuffer buf, const char *fmt, ...)
{
    if (ZQExpBufferBroken(buf))
        return;
    resetZQExpBuffer(buf);
    bool done;
    do {
        va_list args;
        va_start(args, fmt);
        done = appendZQExpBufferVA(buf, fmt, args);
        va_end(args);
    } while (!done);
}

void appendZQExpBuffer(ZQExpBuffer buf, const char *fmt, ...)
{
    if (ZQExpBufferBroken(buf))
        return;
    bool done;
    do {
        va_list args;
        va_start(args, fmt);
        done = appendZQExpBufferVA(buf, fmt, args);
        va_end(args);
    } while (!done);
}

void appendBinaryZQExpBuffer(ZQExpBuffer buf, const char *data, size_t datalen)
{
    if (!enlargeZQExpBuffer(buf, datalen))
        return;
    memcpy(buf->data + buf->len, data, datalen);
    buf->len += datalen;
    buf->data[buf->len] = '\0';
}

void appendZQExpBufferStr(ZQExpBuffer buf, const char *str)
{
    appendBinaryZQExpBuffer(buf, str, strlen(str));
}

void appendZQExpBufferChar(ZQExpBuffer buf, char ch)
{
    if (!enlargeZQExpBuffer(buf, 1))
        return;
    buf->data[buf->len++] = ch;
    buf->data[buf->len] = '\0';
}
