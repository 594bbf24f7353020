/*
 * The uuid type: 16 bytes in written order. Text and binary forms, the
 * byte order with its B-tree support, and the hash.
 */
#include "corvex.h"

#include "access/hash.h"
#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"

#include <cstring>

namespace {

// Text and wire input both produce a freshly allocated block of UUID_LEN raw bytes, and the
// output, comparison and hash functions read that block directly through the argument pointer. The
// first byte written is the most significant, so plain memcmp gives the same order as the
// lower-case text form. The six comparison operators, uuid_cmp and uuid_hash all look at the same
// 16 bytes, so equal values also hash alike.
constexpr int UUID_LEN = 16;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Braces optional, one hyphen allowed after any group of four digits but the last. */
void string_to_uuid(const char *source, uint8 *dst)
{
    // A second pointer does the walking because the error message at the end quotes the whole of
    // source.
    const char *src = source;
    bool braces = false;
    if (*src == '{') {
        src++;
        braces = true;
    }
    for (int i = 0; i < UUID_LEN; i++) {
        int hi = src[0] == '\0' ? -1 : hex_digit(src[0]);
        // The second digit is looked at only when the first was valid, so a string that ends early
        // is never read past its terminator.
        int lo = hi < 0 || src[1] == '\0' ? -1 : hex_digit(src[1]);
        if (hi < 0 || lo < 0)
            goto syntax_error;
        dst[i] = (uint8) ((hi << 4) | lo);
        src += 2;
        // An odd i means four digits have just been completed. A hyphen after byte 15 is not
        // skipped, so it fails the end-of-string check below.
        if (src[0] == '-' && (i % 2) == 1 && i < UUID_LEN - 1)
            src++;
    }
    if (braces) {
        if (*src != '}')
            goto syntax_error;
        src++;
    }
    // Anything left over is an error, including a closing brace that had no opening one.
    if (*src != '\0')
        goto syntax_error;
    return;

syntax_error:
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for uuid: \"%s\"", source)));
}

int uuid_internal_cmp(FunctionCallFrame *fcinfo)
{
    return memcmp(QX_GETARG_POINTER(0), QX_GETARG_POINTER(1), UUID_LEN);
}

} // namespace

Datum uuid_in(QX_FUNCTION_ARGS)
{
    uint8 *uuid = (uint8 *) palloc(UUID_LEN);
    string_to_uuid(QX_GETARG_CSTRING(0), uuid);
    QX_RETURN_POINTER(uuid);
}

Datum uuid_out(QX_FUNCTION_ARGS)
{
    static const char hex_chars[] = "0123456789abcdef";
    const uint8 *uuid = (const uint8 *) QX_GETARG_POINTER(0);
    // 32 digits, four hyphens and the terminator make 37 bytes.
    char *result = (char *) palloc(2 * UUID_LEN + 5);
    char *p = result;
    for (int i = 0; i < UUID_LEN; i++) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *p++ = '-';
        *p++ = hex_chars[uuid[i] >> 4];
        *p++ = hex_chars[uuid[i] & 0xF];
    }
    *p = '\0';
    QX_RETURN_CSTRING(result);
}

Datum uuid_recv(QX_FUNCTION_ARGS)
{
    StringInfo buffer = (StringInfo) QX_GETARG_POINTER(0);
    uint8 *uuid = (uint8 *) palloc(UUID_LEN);
    // The bytes are copied so that the value does not point into the message buffer.
    memcpy(uuid, zq_getmsgbytes(buffer, UUID_LEN), UUID_LEN);
    QX_RETURN_POINTER(uuid);
}

Datum uuid_send(QX_FUNCTION_ARGS)
{
    StringInfoData buffer;
    zq_begintypsend(&buffer);
    zq_sendbytes(&buffer, (const char *) QX_GETARG_POINTER(0), UUID_LEN);
    return PointerGetDatum(zq_endtypsend(&buffer));
}

Datum uuid_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(uuid_internal_cmp(fcinfo) < 0); }
Datum uuid_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(uuid_internal_cmp(fcinfo) <= 0); }
Datum uuid_eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(uuid_internal_cmp(fcinfo) == 0); }
Datum uuid_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(uuid_internal_cmp(fcinfo) >= 0); }
Datum uuid_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(uuid_internal_cmp(fcinfo) > 0); }
Datum uuid_ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(uuid_internal_cmp(fcinfo) != 0); }

Datum uuid_cmp(QX_FUNCTION_ARGS)
{
    int c = uuid_internal_cmp(fcinfo);
    // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    QX_RETURN_INT32(c < 0 ? -1 : c > 0 ? 1 : 0);
}

Datum uuid_hash(QX_FUNCTION_ARGS)
{
    return UInt32GetDatum(hash_any(QX_GETARG_POINTER(0), UUID_LEN));
}
