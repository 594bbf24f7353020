/*
 * Starting a backend for an accepted connection: the supervisor's fork of
 * the child, and in the child the start-up packet (cancel and SSL requests,
 * the protocol version, user, database and settings) up to the hand-over to
 * the backend main loop. Also the format of every start-up packet.
 */
#pragma once

#include "c.h"

struct ClientPort;

/* Request codes in the version word of a start-up packet. */
constexpr uint32 CANCEL_REQUEST_CODE = (1234u << 16) | 5678u;
constexpr uint32 NEGOTIATE_SSL_CODE = (1234u << 16) | 5679u;
/* Accepted total lengths of a start-up packet, length word included. */
constexpr int32 MIN_STARTUP_PACKET_LENGTH = 8;
constexpr int32 MAX_STARTUP_PACKET_LENGTH = 10004;
/* The protocol-1/2 record's body is read into at least this many bytes (plus a terminator). */
constexpr int32 STARTUP_RECORD_BODY_LENGTH = 292;

/*
 * Supervisor: forks a backend for port (the port's admission state is set
 * here). 0 on success; -1 on failure, the client told when the fork failed.
 */
int BackendStartup(ClientPort *port);
/* Supervisor: tells the client of port in the old protocol's error form that the fork failed (errnum). */
void report_fork_failure_to_client(ClientPort *port, int errnum);
/*
 * len bytes from the kernel's random source (getrandom), for cancel keys and
 * password salts, which a client must not be able to guess; false when the
 * source fails.
 */
bool qx_strong_random(void *buf, size_t len);
/* A cancel key for the child about to be forked: strong random, never 0. */
long NewCancelKey();

/* New child: reads the start-up packet; returns with all signals blocked, or ends the process. */
void BackendInitialize(ClientPort *port);
/*
 * Reads one start-up packet (ssl_done: SSL was negotiated already). 0 when
 * the child goes on, -1 when it should just end; refusals are FATAL.
 */
int ProcessStartupPacket(ClientPort *port, bool ssl_done);
/* Serves a cancel request (pkt: the packet body after the length word); answers nothing. */
void processCancelRequest(ClientPort *port, void *pkt);
/* Hands the child over to the backend main loop; never returns. */
qx_attribute_noreturn void BackendRun(ClientPort *port);

/* SIGTERM, SIGQUIT and SIGALRM while the start-up packet is read: proc_exit(1). */
void startup_die(int signo);
/* Does nothing (the supervisor's SIGUSR2). */
void dummy_handler(int signo);
