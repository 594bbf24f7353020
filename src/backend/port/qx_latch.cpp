/*
 * Latches with the self-pipe technique: the owner polls the read end of a
 * private non-blocking pipe; a setter in the same process writes a byte
 * into it, a setter in another process sends SIGUSR1, whose handler writes
 * the byte.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "port/atomics.h"
#include "qxmaster/qxmaster.h"
#include "storage/latch.h"
#include "storage/qmsignal.h"

#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

int selfpipe_readfd = -1;
int selfpipe_writefd = -1;
/* Read by the signal handler: a byte is only useful while someone polls. */
volatile sig_atomic_t waiting = false;

void initSelfPipe()
{
    int pipefd[2];

    if (pipe(pipefd) < 0)
        elog(FATAL, "pipe() failed: %m");
    if (fcntl(pipefd[0], F_SETFL, O_NONBLOCK) < 0)
        elog(FATAL, "fcntl() failed on read-end of self-pipe: %m");
    if (fcntl(pipefd[1], F_SETFL, O_NONBLOCK) < 0)
        elog(FATAL, "fcntl() failed on write-end of self-pipe: %m");
    selfpipe_readfd = pipefd[0];
    selfpipe_writefd = pipefd[1];
}

/* Signal-safe: one write, errno preserved by the handler's caller. */
void sendSelfPipeByte()
{
    char dummy = 0;

    while (write(selfpipe_writefd, &dummy, 1) != 1) {
        if (errno == EINTR)
            continue;
        /* A full pipe already holds a wake-up; anything else we cannot help. */
        return;
    }
}

void drainSelfPipe()
{
    char buf[16];

    for (;;) {
        ssize_t rc = read(selfpipe_readfd, buf, sizeof(buf));
        if (rc < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            waiting = false;
            elog(ERROR, "read() on self-pipe failed: %m");
        } else if (rc == 0) {
            waiting = false;
            elog(ERROR, "unexpected EOF on self-pipe");
        } else if (rc < (ssize_t) sizeof(buf)) {
            break;
        }
    }
}

} // namespace

void InitLatch(volatile Latch *latch)
{
    if (selfpipe_readfd == -1)
        initSelfPipe();
    latch->setFlag = 0;
    latch->holderPid = MyProcPid;
    latch->sharedFlag = false;
}

void InitSharedLatch(volatile Latch *latch)
{
    latch->setFlag = 0;
    latch->holderPid = 0;
    latch->sharedFlag = true;
}

void OwnLatch(volatile Latch *latch)
{
    Assert(latch->sharedFlag);
    if (selfpipe_readfd == -1)
        initSelfPipe();
    if (latch->holderPid != 0)
        elog(ERROR, "latch already owned");
    latch->holderPid = MyProcPid;
}

void DisownLatch(volatile Latch *latch)
{
    Assert(latch->sharedFlag);
    latch->holderPid = 0;
}

int WaitLatch(volatile Latch *latch, int wakeEvents, long timeout)
{
    return WaitLatchOrSocket(latch, wakeEvents, -1, timeout);
}

int WaitLatchOrSocket(volatile Latch *latch, int wakeEvents, int sock, long timeout)
{
    int result = 0;
    int polltimeout = -1;

    if (sock == -1)
        wakeEvents &= ~(WAKE_ON_READABLE | WAKE_ON_WRITABLE);
    if ((wakeEvents & WAKE_ON_LATCH) && latch->holderPid != MyProcPid)
        elog(ERROR, "cannot wait on a latch owned by another process");
    if (wakeEvents & WAKE_ON_TIMEOUT)
        polltimeout = (int) Min(timeout, (long) INT_MAX);

    waiting = true;
    do {
        struct pollfd pfds[3];
        int nfds = 0;
        int sockIndex = -1;
        int deathIndex = -1;

        /* Empty the pipe before testing the flag: a set after the test leaves a byte. */
        drainSelfPipe();
        if ((wakeEvents & WAKE_ON_LATCH) && latch->setFlag) {
            result |= WAKE_ON_LATCH;
            break;
        }

        if (wakeEvents & (WAKE_ON_READABLE | WAKE_ON_WRITABLE)) {
            pfds[nfds].fd = sock;
            pfds[nfds].events = 0;
            if (wakeEvents & WAKE_ON_READABLE)
                pfds[nfds].events |= POLLIN;
            if (wakeEvents & WAKE_ON_WRITABLE)
                pfds[nfds].events |= POLLOUT;
            pfds[nfds].revents = 0;
            sockIndex = nfds++;
        }
        pfds[nfds].fd = selfpipe_readfd;
        pfds[nfds].events = POLLIN;
        pfds[nfds].revents = 0;
        nfds++;
        if (wakeEvents & WAKE_ON_QXMASTER_DEATH) {
            pfds[nfds].fd = qxmaster_alive_fds[0];
            pfds[nfds].events = POLLIN;
            pfds[nfds].revents = 0;
            deathIndex = nfds++;
        }

        int rc = poll(pfds, (nfds_t) nfds, polltimeout);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            waiting = false;
            ereport(ERROR, (errcode_for_socket_access(), errmsg("poll() failed: %m")));
        }
        if (rc == 0 && (wakeEvents & WAKE_ON_TIMEOUT))
            result |= WAKE_ON_TIMEOUT;
        if (sockIndex >= 0) {
            short rev = pfds[sockIndex].revents;
            if ((wakeEvents & WAKE_ON_READABLE) && (rev & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                result |= WAKE_ON_READABLE;
            if ((wakeEvents & WAKE_ON_WRITABLE) && (rev & POLLOUT))
                result |= WAKE_ON_WRITABLE;
        }
        if (deathIndex >= 0 && (pfds[deathIndex].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            if (!QxmasterIsAlive())
                result |= WAKE_ON_QXMASTER_DEATH;
        }
    } while (result == 0);
    waiting = false;

    return result;
}

void SetLatch(volatile Latch *latch)
{
    if (latch->setFlag)
        return;
    latch->setFlag = 1;
    /* The flag must be visible before the wake-up can make the owner look. */
    qx_memory_barrier();

    pid_t owner = latch->holderPid;
    if (owner == 0)
        return;
    if (owner == MyProcPid) {
        /* Not waiting: the owner tests the flag before it polls. */
        if (waiting)
            sendSelfPipeByte();
    } else {
        kill(owner, SIGUSR1);
    }
}

void ResetLatch(volatile Latch *latch)
{
    Assert(latch->holderPid == MyProcPid);
    latch->setFlag = 0;
    /* The reset must be visible before the caller looks for work. */
    qx_memory_barrier();
}

void latch_sigusr1_handler()
{
    if (waiting)
        sendSelfPipeByte();
}
