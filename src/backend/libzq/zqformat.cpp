/*
 * Building outgoing protocol messages in a StringInfo.
 */
#include "corvex.h"

#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "varatt.h"

#include <arpa/inet.h>

#include <cstring>

// Outgoing messages are assembled in a StringInfo between zq_beginmessage and zq_endmessage, which
// hands the finished body to zq_putmessage and frees it. Integers go out in network byte order,
// and text passes through qx_server_to_client on the way. The zq_begintypsend and zq_endtypsend
// pair uses the same append calls to build a bytea instead of a message. The zq_getmsg routines
// walk a received body by advancing its cursor, and raise a protocol violation when a read would
// pass its end.
void zq_beginmessage(StringInfo buf, char msgtype)
{
    initStringInfo(buf);
    /* The type rides in the cursor field until zq_endmessage. */
    buf->cursor = msgtype;
}

void zq_sendbyte(StringInfo buf, int byt)
{
    appendStringInfoCharMacro(buf, (char) byt);
}

void zq_sendbytes(StringInfo buf, const char *data, int datalen)
{
    appendBinaryStringInfo(buf, data, datalen);
}

// The value is cut to the low bytes that fit the size: 258 sent with size 1 goes out as 2, with
// size 2 as the bytes 1, 2.
void zq_sendint(StringInfo buf, int i, int size)
{
    switch (size) {
        case 1: {
            unsigned char n8 = (unsigned char) i;
            appendBinaryStringInfo(buf, (const char *) &n8, 1);
            break;
        }
        case 2: {
            uint16 n16 = htons((uint16) i);
            appendBinaryStringInfo(buf, (const char *) &n16, 2);
            break;
        }
        case 4: {
            uint32 n32 = htonl((uint32) i);
            appendBinaryStringInfo(buf, (const char *) &n32, 4);
            break;
        }
        default:
            elog(ERROR, "unsupported integer size %d", size);
    }
}

// The terminating NUL is sent too, as it is what marks the string's end for the reader. An
// unchanged pointer from qx_server_to_client means no conversion took place, so there is nothing
// to free.
void zq_sendstring(StringInfo buf, const char *str)
{
    int slen = (int) strlen(str);
    char *p = qx_server_to_client(str, slen);
    if (p != str) {
        /* Converted: the result is a new string. */
        appendBinaryStringInfo(buf, p, (int) strlen(p) + 1);
        pfree(p);
    } else {
        appendBinaryStringInfo(buf, str, slen + 1);
    }
}

// Sends a four-byte length and then the text without a NUL. With countincludesself the length word
// counts itself, so an unconverted "abc" is announced as 7 instead of 3.
void zq_sendcountedtext(StringInfo buf, const char *str, int slen, bool countincludesself)
{
    int extra = countincludesself ? 4 : 0;
    char *p = qx_server_to_client(str, slen);
    if (p != str) {
        /* Converted: the length sent is that of the bytes actually sent. */
        int plen = (int) strlen(p);
        zq_sendint(buf, plen + extra, 4);
        appendBinaryStringInfo(buf, p, plen);
        pfree(p);
    } else {
        zq_sendint(buf, slen + extra, 4);
        appendBinaryStringInfo(buf, str, slen);
    }
}

void zq_send_ascii_string(StringInfo buf, const char *str)
{
    for (; *str; str++) {
        char ch = *str;
        // The text is not converted, so each byte outside ASCII becomes its own question mark; a
        // two-byte character yields two.
        if ((unsigned char) ch > 127)
            ch = '?';
        appendStringInfoCharMacro(buf, ch);
    }
    appendStringInfoChar(buf, '\0');
}

void zq_endmessage(StringInfo buf)
{
    (void) zq_putmessage((char) buf->cursor, buf->data, buf->len);
    // zq_putmessage has copied the bytes by now or dropped the message, so the body can go. The
    // buffer needs a new zq_beginmessage before it is used again.
    pfree(buf->data);
    buf->data = nullptr;
}

void zq_puttextmessage(char msgtype, const char *str)
{
    int slen = (int) strlen(str);
    char *p = qx_server_to_client(str, slen);
    if (p != str) {
        (void) zq_putmessage(msgtype, p, strlen(p) + 1);
        pfree(p);
        return;
    }
    (void) zq_putmessage(msgtype, str, (size_t) slen + 1);
}

// The null pointer is not read, since the length is 0; under protocol 3 the client gets the type
// byte and a length word of 4.
void zq_putemptymessage(char msgtype)
{
    (void) zq_putmessage(msgtype, nullptr, 0);
}

void zq_begintypsend(StringInfo buf)
{
    initStringInfo(buf);
    // Reserves room for the length header, which zq_endtypsend fills in once the total is known.
    appendStringInfoSpaces(buf, VARHDRSZ);
}

// The result is the buffer's own memory, not a copy, so buf->data must not be freed while the
// result is in use. buf->len already includes the header reserved at the start, as SET_VARSIZE
// expects.
bytea *zq_endtypsend(StringInfo buf)
{
    bytea *result = (bytea *) buf->data;
    SET_VARSIZE(result, (uint32) buf->len);
    return result;
}

void zq_sendint64(StringInfo buf, int64 i)
{
    // High half first: 4294967298 goes out as the words 1 and 2.
    zq_sendint(buf, (int) (uint32) ((uint64) i >> 32), 4);
    zq_sendint(buf, (int) (uint32) (uint64) i, 4);
}

void zq_sendtext(StringInfo buf, const char *str, int slen)
{
    char *p = qx_server_to_client(str, slen);
    if (p != str) {
        appendBinaryStringInfo(buf, p, (int) strlen(p));
        pfree(p);
    } else {
        appendBinaryStringInfo(buf, str, slen);
    }
}

namespace {

/* The length check of the reading call named routine, raised as its own. */
void need_message_bytes(const char *routine, StringInfo msg, int datalen)
{
    // Comparing with the bytes left, instead of adding datalen to the cursor, keeps a huge length
    // from overflowing. With len 10 and cursor 8, a datalen of 2 passes and 3 fails.
    if (datalen < 0 || msg->cursor < 0 || datalen > msg->len - msg->cursor)
        ereport_as(routine, ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("insufficient data left in message")));
}

} // namespace

int zq_getmsgbyte(StringInfo msg)
{
    if (msg->cursor < 0 || msg->cursor >= msg->len)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("no data left in message")));
    return (unsigned char) msg->data[msg->cursor++];
}

unsigned int zq_getmsgint(StringInfo msg, int size)
{
    const unsigned char *p;
    switch (size) {
        case 1:
            return (unsigned int) zq_getmsgbyte(msg);
        case 2:
            p = (const unsigned char *) zq_getmsgbytes(msg, 2);
            // Assembled bytewise, so neither alignment nor host byte order matters: bytes 1 and 2
            // give 258.
            return ((unsigned int) p[0] << 8) | p[1];
        case 4:
            p = (const unsigned char *) zq_getmsgbytes(msg, 4);
            return ((uint32) p[0] << 24) | ((uint32) p[1] << 16) | ((uint32) p[2] << 8) | p[3];
        default:
            elog(ERROR, "unsupported integer size %d", size);
    }
    return 0;
}

int64 zq_getmsgint64(StringInfo msg)
{
    // Two separate statements fix the order of the reads; within one expression the calls could
    // run in either order and swap the halves.
    uint64 hi = zq_getmsgint(msg, 4);
    uint64 lo = zq_getmsgint(msg, 4);
    return (int64) ((hi << 32) | lo);
}

// Returns a pointer into the message itself, with no NUL added after datalen bytes; it is valid
// only as long as the message buffer is.
const char *zq_getmsgbytes(StringInfo msg, int datalen)
{
    need_message_bytes(QX_FUNCNAME_MACRO, msg, datalen);
    const char *result = &msg->data[msg->cursor];
    msg->cursor += datalen;
    return result;
}

char *zq_getmsgtext(StringInfo msg, int rawbytes, int *nbytes)
{
    // Checked here as well as in zq_getmsgbytes so that the error carries this routine's name.
    need_message_bytes(QX_FUNCNAME_MACRO, msg, rawbytes);
    const char *raw = zq_getmsgbytes(msg, rawbytes);
    char *p = qx_client_to_server(raw, rawbytes);
    // Unconverted text still points into the message, so it is copied and terminated; the caller
    // thus gets a string separate from the message buffer either way.
    if (p == raw) {
        p = (char *) palloc((Size) rawbytes + 1);
        memcpy(p, raw, (size_t) rawbytes);
        p[rawbytes] = '\0';
        *nbytes = rawbytes;
    } else {
        *nbytes = (int) strlen(p);
    }
    return p;
}

const char *zq_getmsgstring(StringInfo msg)
{
    if (msg->cursor < 0 || msg->cursor >= msg->len)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid string in message")));
    const char *str = &msg->data[msg->cursor];
    /* The NUL that always follows the body keeps strlen inside the buffer. */
    int slen = (int) strlen(str);
    // Without a NUL in the body, strlen stops at the one after it: with len 5 and cursor 2, slen
    // is 3 and the sum 5 is rejected. A NUL at index 4 gives slen 2, and the cursor moves to 5.
    if (msg->cursor + slen >= msg->len)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid string in message")));
    msg->cursor += slen + 1;
    return qx_client_to_server(str, slen);
}

void zq_copymsgbytes(StringInfo msg, char *buf, int datalen)
{
    need_message_bytes(QX_FUNCNAME_MACRO, msg, datalen);
    memcpy(buf, zq_getmsgbytes(msg, datalen), (size_t) datalen);
}

// Called after the last field: leftover bytes mean that sender and reader disagree about the
// layout.
void zq_getmsgend(StringInfo msg)
{
    if (msg->cursor != msg->len)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid message format")));
}

void zq_sendfloat4(StringInfo buf, float4 f)
{
    uint32 bits;
    // Copies the bit pattern without converting the number, so 1.0 travels as the integer
    // 0x3F800000.
    memcpy(&bits, &f, sizeof(bits));
    zq_sendint(buf, (int) bits, 4);
}

void zq_sendfloat8(StringInfo buf, float8 f)
{
    int64 bits;
    memcpy(&bits, &f, sizeof(bits));
    zq_sendint64(buf, bits);
}

float4 zq_getmsgfloat4(StringInfo msg)
{
    uint32 bits = zq_getmsgint(msg, 4);
    float4 f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

float8 zq_getmsgfloat8(StringInfo msg)
{
    int64 bits = zq_getmsgint64(msg);
    float8 f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}
