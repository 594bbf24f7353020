/*
 * The protocol socket layer: the supervisor's listening sockets and
 * accepted connections, the backend's buffered reading and writing of
 * protocol messages on MyProcPort, the keep-alive settings of a connection,
 * and the standard signal masks and handler wrapper of server processes.
 * Backend routines return 0 for success and EOF when the connection is gone
 * or failed; failures are reported at COMMERROR (server log only).
 */
#pragma once

#include "lib/stringinfo.h"
#include "utils/memutils.h"

#include <csignal>

struct ClientPort;

/* The keep-alive settings a new connection gets (0: the system's value). */
#include "guc_vars/libzq/libzq.h"

/* Most listening sockets the supervisor keeps. */
#define MAXLISTEN 64

/* ---- supervisor side ---- */
/*
 * Creates listening sockets for every address of hostName (null: any) of
 * family (AF_UNSPEC: every TCP family; AF_UNIX: the socket file in
 * unixSocketDir, "/tmp" when empty) on portNumber, into free (-1) slots of
 * ListenSocket. 0 when at least one was added, -1 otherwise.
 */
int StreamServerPort(int family, const char *hostName, unsigned short portNumber, const char *unixSocketDir,
                     int ListenSocket[], int MaxListen);
/* Accepts one connection on server_fd into port (socket, addresses, TCP options); 0 or -1. */
int StreamConnection(int server_fd, ClientPort *port);
void StreamClose(int sock);
/* Sets the socket file's times to now (keeps it from being cleaned out of /tmp); errors ignored. */
void TouchSocketFile();

/* ---- backend side, on MyProcPort ---- */
/* Sets up the buffers; registers zq_close for process exit. Once per backend. */
void zq_init();
/* After an error: clears the busy flag and ends an old-protocol COPY OUT. */
void zq_comm_reset();
int zq_getbytes(char *s, size_t len);
int zq_discardbytes(size_t len);
/* One NUL-terminated string; s->len counts the NUL. */
int zq_getstring(StringInfo s);
/*
 * The length word and body of one message whose type byte was read; a
 * length word below 4 or above maxlen (when maxlen > 0; it counts the length
 * word) is refused. The body is NUL-terminated (not counted).
 */
int zq_getmessage(StringInfo s, int maxlen);
int zq_getbyte();
int zq_peekbyte();
/* 1 with a byte in *c, 0 when none is ready now, EOF. Leaves the socket non-blocking. */
int zq_getbyte_if_available(unsigned char *c);
int zq_putbytes(const char *s, size_t len);

/* Queues one message (type byte unless 0, length word from protocol 3 on, body); 0 or EOF. */
int zq_putmessage(char msgtype, const char *s, size_t len);
/* Queues one message without ever blocking: the send buffer grows to hold it. */
void zq_putmessage_noblock(char msgtype, const char *s, size_t len);
/* Sends everything queued, blocking; 0 or EOF. */
int zq_flush();
/* Sends what the socket accepts now; 0 or EOF. */
int zq_flush_if_writable();
/* True while queued bytes remain unsent. */
bool zq_is_send_pending();
/* Old-protocol COPY OUT: while it runs, messages are dropped (reported as sent). */
void zq_startcopyout();
void zq_endcopyout(bool errorAbort);
/* Switches MyProcPort's socket to (non-)blocking mode, recording it in the port. */
void zq_set_nonblocking(bool nonblocking);

/*
 * The message size limits the main loop gives zq_getmessage: small for the
 * messages that carry only names and counts, large for query texts,
 * parameters and copy data.
 */
#define ZQ_SMALL_MESSAGE_LIMIT 10000
#define ZQ_LARGE_MESSAGE_LIMIT (MaxAllocSize - 1)
/* The limit for a message of the given type byte (protocol 3). */
int zq_message_limit(int msgtype);

/*
 * TCP keep-alive settings of a connection: set returns 0, or -1 when the
 * socket refuses the option; get returns the value in force. A null port
 * (supervisor, single-user mode) or a Unix-domain connection: get gives 0
 * and set does nothing.
 */
int zq_getkeepalivesidle(ClientPort *port);
int zq_getkeepalivesinterval(ClientPort *port);
int zq_getkeepalivescount(ClientPort *port);
int zq_setkeepalivesidle(int idle, ClientPort *port);
int zq_setkeepalivesinterval(int interval, ClientPort *port);
int zq_setkeepalivescount(int count, ClientPort *port);

/* ---- signals of every server process ---- */
extern sigset_t UnBlockSig, BlockSig, StartupBlockSig;
/* Fills the three signal sets. */
void zqinitmask();
/*
 * Installs handler for signo with an empty mask; SA_RESTART except for
 * SIGALRM, and SA_NOCLDSTOP for SIGCHLD. The previous handler, or SIG_ERR.
 */
qxsigfunc qxsignal(int signo, qxsigfunc func);
