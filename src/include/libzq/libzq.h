/*
 * The backend's connection to its client: queueing whole messages and
 * flushing them out.
 */
#pragma once

#include "lib/stringinfo.h"

struct ClientPort;

/* Queues one message (type byte, length word from protocol 3 on, body); 0 or EOF. */
int zq_putmessage(char msgtype, const char *s, size_t len);
/* Sends everything queued; 0 or EOF. */
int zq_flush();

/*
 * Everything "sent" so far, in order, and a way to forget it.
 *
 * TODO(standin:libzq): the socket layer sends to the client instead; until then
 * the bytes are kept here so that callers' messages can be inspected.
 */
StringInfo zq_standin_sent();
void zq_standin_reset();

/*
 * TCP keep-alive settings of the client socket: set returns 0, or -1 when
 * the socket refuses the option; get returns the value in force (0: the
 * system default, or no TCP socket).
 */
int zq_setkeepalivesidle(int idle, ClientPort *port);
int zq_setkeepalivesinterval(int interval, ClientPort *port);
int zq_setkeepalivescount(int count, ClientPort *port);
int zq_getkeepalivesidle(ClientPort *port);
int zq_getkeepalivesinterval(ClientPort *port);
int zq_getkeepalivescount(ClientPort *port);
