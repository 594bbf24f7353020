/*
 * Small platform routines shared by the server and the client programs.
 * Only the error-text and password-database wrappers differ between the
 * two builds: the client programs use the reentrant calls.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/sysutil.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// Gives the 1-based position of the highest set bit: 1 gives 1, 8 gives 4, and a negative mask
// gives 32. Zero is handled apart because __builtin_clz is undefined for it.
int fls(int mask)
{
    if (mask == 0)
        return 0;
    return 32 - __builtin_clz((unsigned int) mask);
}

int getpeereid(int sock, uid_t *uid, gid_t *gid)
{
    struct ucred peercred;
    socklen_t so_len = sizeof(peercred);

    // Asks the kernel who is at the other end of the local socket. uid and gid are written only on
    // success.
    if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peercred, &so_len) != 0 ||
        so_len != sizeof(peercred))
        return -1;
    if (peercred.uid == (uid_t) -1 || peercred.gid == (gid_t) -1)
        return -1;
    *uid = peercred.uid;
    *gid = peercred.gid;
    return 0;
}

bool qx_set_noblock(int sock)
{
    return fcntl(sock, F_SETFL, O_NONBLOCK) != -1;
}

bool qx_set_block(int sock)
{
    // The flags are read first so that clearing O_NONBLOCK leaves the others as they were.
    int flags = fcntl(sock, F_GETFL);
    if (flags < 0)
        return false;
    return fcntl(sock, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

void qx_usleep(long microsec)
{
    // Waits in select with no descriptors; 2500000 becomes 2 seconds and 500000 microseconds. Zero
    // or less returns at once, and a signal can end the wait early.
    if (microsec > 0) {
        struct timeval delay;
        delay.tv_sec = microsec / 1000000L;
        delay.tv_usec = microsec % 1000000L;
        (void) select(0, nullptr, nullptr, nullptr, &delay);
    }
}

#ifndef FRONTEND

const char *zqStrerror(int errnum, char *strerrbuf, size_t buflen)
{
    if (buflen == 0)
        return strerrbuf;
    // strerror's text may be overwritten by a later call, so it is copied to the caller's buffer.
    snprintf(strerrbuf, buflen, "%s", strerror(errnum));
    return strerrbuf;
}

// Ignores the caller's buffers: the entry lies in the C library's static storage and lasts until
// the next lookup.
int zqGetpwuid(uid_t uid, struct passwd *, char *, size_t, struct passwd **result)
{
    *result = getpwuid(uid);
    return *result == nullptr ? -1 : 0;
}

#else

const char *zqStrerror(int errnum, char *strerrbuf, size_t buflen)
{
    /* The GNU form returns the text, which need not be in the buffer. */
    const char *text = strerror_r(errnum, strerrbuf, buflen);
    if (text == nullptr)
        return "Unknown error";
    if (text != strerrbuf && buflen > 0)
        snprintf(strerrbuf, buflen, "%s", text);
    return strerrbuf;
}

int zqGetpwuid(uid_t uid, struct passwd *resultbuf, char *buffer, size_t buflen,
               struct passwd **result)
{
    // getpwuid_r returns 0 with a null result for an unknown user, so the result pointer decides,
    // not the return code alone.
    if (getpwuid_r(uid, resultbuf, buffer, buflen, result) != 0)
        *result = nullptr;
    return *result == nullptr ? -1 : 0;
}

#endif
