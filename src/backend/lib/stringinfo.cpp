/*
 * The growable string buffer.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "utils/memutils.h"

// Builds text in a palloc'd buffer that doubles when it runs out of room. Callers append through
// the formatted, string, character, space or binary routines, and enlargeStringInfo is where the
// buffer grows. Between calls len stays below capacity and data[len] is a zero byte, so data can
// be read as a C string. Growing may move the buffer, so a pointer into data must not be kept
// across an append.
StringInfo makeStringInfo()
{
    StringInfo res = palloc_object<StringInfoData>();
    initStringInfo(res);
    return res;
}

void initStringInfo(StringInfo str)
{
    int size = 1024;
    str->data = (char *) palloc(size);
    str->capacity = size;
    resetStringInfo(str);
}

void resetStringInfo(StringInfo str)
{
    str->data[0] = '\0';
    str->len = 0;
    str->cursor = 0;
}

void appendStringInfo(StringInfo str, const char *fmt, ...)
{
    for (;;) {
        va_list args;
        // A va_list is used up by one formatting attempt, so each retry starts a fresh one.
        va_start(args, fmt);
        bool success = appendStringInfoVA(str, fmt, args);
        va_end(args);
        if (success)
            break;
        // Asking for the current capacity again doubles the buffer, for example from 1024 to 2048.
        enlargeStringInfo(str, str->capacity);
    }
}

bool appendStringInfoVA(StringInfo str, const char *fmt, va_list args)
{
    Assert(str != nullptr);

    /* Too little room to be worth trying: the caller enlarges first. */
    int avail = str->capacity - str->len - 1;
    if (avail < 16)
        return false;

    int nprinted = vsnprintf(str->data + str->len, avail, fmt, args);

    /* Keep one byte of margin, so a full buffer is never taken for success. */
    if (nprinted >= 0 && nprinted < avail - 1) {
        str->len += nprinted;
        return true;
    }
    // The failed attempt may have left partial output; putting the terminator back restores the
    // old contents before the retry.
    str->data[str->len] = '\0';
    return false;
}

void appendStringInfoString(StringInfo str, const char *s)
{
    appendBinaryStringInfo(str, s, (int) strlen(s));
}

void appendStringInfoChar(StringInfo str, char ch)
{
    if (str->len + 1 >= str->capacity)
        enlargeStringInfo(str, 1);
    str->data[str->len] = ch;
    str->len++;
    str->data[str->len] = '\0';
}

void appendStringInfoSpaces(StringInfo str, int count)
{
    if (count > 0) {
        enlargeStringInfo(str, count);
        while (--count >= 0)
            str->data[str->len++] = ' ';
        str->data[str->len] = '\0';
    }
}

void appendBinaryStringInfo(StringInfo str, const char *data, int datalen)
{
    Assert(str != nullptr);
    enlargeStringInfo(str, datalen);
    memcpy(str->data + str->len, data, datalen);
    str->len += datalen;
    str->data[str->len] = '\0';
}

void enlargeStringInfo(StringInfo str, int needed)
{
    if (needed < 0)
        elog(ERROR, "invalid string enlargement request size: %d", needed);
    if (((Size) needed) >= (MaxAllocSize - (Size) str->len))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("out of memory"),
                        errdetail("Cannot enlarge string buffer containing %d bytes by %d more "
                                  "bytes.",
                                  str->len, needed)));

    Size required = (Size) str->len + (Size) needed + 1;
    if (required <= (Size) str->capacity)
        return;

    Size newlen = 2 * (Size) str->capacity;
    // With len 1000, needed 3000 and capacity 1024, required is 4001, so newlen goes from 2048 to
    // 4096.
    while (required > newlen)
        newlen = 2 * newlen;
    // Clamping still leaves enough room, because the check above ensures that required does not
    // exceed MaxAllocSize.
    if (newlen > MaxAllocSize)
        newlen = MaxAllocSize;

    str->data = (char *) repalloc(str->data, newlen);
    str->capacity = (int) newlen;
}
