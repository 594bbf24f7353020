/*
 * Building outgoing protocol messages: a message is collected in a
 * StringInfo between zq_beginmessage and zq_endmessage, which queues it for
 * the client. Integers go in network byte order.
 */
#pragma once

#include "lib/stringinfo.h"

/* Starts a message of the given type in buf (allocated in the current context). */
void zq_beginmessage(StringInfo buf, char msgtype);
void zq_sendbyte(StringInfo buf, int byt);
void zq_sendbytes(StringInfo buf, const char *data, int datalen);
/* Appends the low size (1, 2 or 4) bytes of i in network byte order. */
void zq_sendint(StringInfo buf, int i, int size);
/* Appends str converted to the client encoding and its terminating NUL. */
void zq_sendstring(StringInfo buf, const char *str);
/*
 * Appends slen bytes of str converted to the client encoding, preceded by
 * their converted length as an int32 (plus 4 when countincludesself).
 */
void zq_sendcountedtext(StringInfo buf, const char *str, int slen, bool countincludesself);
/* Appends str unconverted, each byte above 127 as '?', and a NUL. */
void zq_send_ascii_string(StringInfo buf, const char *str);
/* Queues the message for the client and frees buf's data. */
void zq_endmessage(StringInfo buf);

/* Queues at once a message whose body is str in the client encoding and its NUL. */
void zq_puttextmessage(char msgtype, const char *str);
/* Queues at once a message with an empty body. */
void zq_putemptymessage(char msgtype);

/* ---- binary forms of values (type send and receive functions) ---- */
/* Starts a bytea result in buf: room for its 4-byte header. */
void zq_begintypsend(StringInfo buf);
/* The collected bytes as a bytea in the current context (buf's data itself). */
bytea *zq_endtypsend(StringInfo buf);
/* Appends i as 8 bytes, most significant first. */
void zq_sendint64(StringInfo buf, int64 i);
/* Appends len bytes of str converted to the client encoding, without a terminator. */
void zq_sendtext(StringInfo buf, const char *str, int slen);

/* ---- reading an incoming message at msg->cursor ---- */
/* The next byte; ERROR 08P01 "no data left in message" at the end. */
int zq_getmsgbyte(StringInfo msg);
/* size (1, 2 or 4) bytes in network byte order, as an unsigned value (callers narrow it). */
unsigned int zq_getmsgint(StringInfo msg, int size);
int64 zq_getmsgint64(StringInfo msg);
/* A pointer into the message at the cursor, advanced by datalen. */
const char *zq_getmsgbytes(StringInfo msg, int datalen);
/* rawbytes bytes converted from the client encoding, NUL-terminated, in the current context; their length in *nbytes. */
char *zq_getmsgtext(StringInfo msg, int rawbytes, int *nbytes);
/*
 * The NUL-terminated string at the cursor, from the client encoding: a
 * pointer into the message when nothing was converted. ERROR 08P01
 * "invalid string in message" when its NUL is not inside the body.
 */
const char *zq_getmsgstring(StringInfo msg);
/* Copies the next datalen bytes into buf. */
void zq_copymsgbytes(StringInfo msg, char *buf, int datalen);
/* ERROR "invalid message format" when bytes remain unread. */
void zq_getmsgend(StringInfo msg);
/* Append the IEEE bit pattern in network byte order. */
void zq_sendfloat4(StringInfo buf, float4 f);
void zq_sendfloat8(StringInfo buf, float8 f);
/* The float from its IEEE bits in network byte order. */
float4 zq_getmsgfloat4(StringInfo msg);
float8 zq_getmsgfloat8(StringInfo msg);
