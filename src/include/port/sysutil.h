/*
 * Small platform routines: highest set bit, peer credentials of a
 * Unix-domain socket, socket blocking mode, a microsecond sleep, and
 * reentrant wrappers for the system error text and the password database.
 */
#pragma once

#include "c.h"

#include <pwd.h>
#include <sys/types.h>

/* Position (from 1) of the most significant set bit; 0 for 0. */
int fls(int mask);

/* Effective user and group of the peer of a Unix-domain socket; 0 or -1. */
int getpeereid(int sock, uid_t *uid, gid_t *gid);

/* Makes the descriptor non-blocking (its other status flags are dropped). */
bool qx_set_noblock(int sock);
/* Clears only the non-blocking flag of the descriptor. */
bool qx_set_block(int sock);

/* Waits that many microseconds (a signal ends the wait early); <= 0 returns at once. */
void qx_usleep(long microsec);

/* The system's text for an error number, in buf (or a constant text). */
const char *zqStrerror(int errnum, char *strerrbuf, size_t buflen);

/*
 * Password-database entry of a user id: 0 and *result set when found, else
 * -1. The server build returns the C library's static entry; the client
 * build fills resultbuf and buffer.
 */
int zqGetpwuid(uid_t uid, struct passwd *resultbuf, char *buffer, size_t buflen,
               struct passwd **result);
