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
/* Appends str unconverted, each byte above 127 as '?', and a NUL. */
void zq_send_ascii_string(StringInfo buf, const char *str);
/* Queues the message for the client and frees buf's data. */
void zq_endmessage(StringInfo buf);
