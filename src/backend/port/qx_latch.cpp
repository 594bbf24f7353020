/*
 * Latches with the self-pipe technique: the owner polls the read end of a
 * private non-blocking pipe; a setter in the same process writes a byte
 * into it, a setter in another process sends SIGUSR1, whose handler writes
 * the byte. The signal is sent only while the owner has raised the latch's
 * maybeSleeping: the owner raises it, then tests the flag; the setter sets
 * the flag, then reads maybeSleeping; with a full barrier between the two
 * steps on both sides, either the owner sees the flag or the setter sees
 * the owner may sleep and signals it.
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

inline void stepHook(LatchWaitStep step)
{
    if (latch_wait_step_hook != nullptr) [[unlikely]]
        latch_wait_step_hook(step);
}

/* Raised in this order, so that a signal the setter sends finds waiting true. */
void raiseWaiting(volatile Latch *latch)
{
    waiting = true;
    latch->maybeSleeping = 1;
    qx_memory_barrier();
}

void lowerWaiting(volatile Latch *latch)
{
    /* A setter that still sees it raised only sends a useless signal. */
    latch->maybeSleeping = 0;
    waiting = false;
}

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

/* On an error, lowers the waiting state (of latch too, when given) first. */
void drainSelfPipe(volatile Latch *latch)
{
    char buf[16];

    for (;;) {
        ssize_t rc = read(selfpipe_readfd, buf, sizeof(buf));
        if (rc < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            if (latch != nullptr)
                latch->maybeSleeping = 0;
            waiting = false;
            elog(ERROR, "read() on self-pipe failed: %m");
        } else if (rc == 0) {
            if (latch != nullptr)
                latch->maybeSleeping = 0;
            waiting = false;
            elog(ERROR, "unexpected EOF on self-pipe");
        } else if (rc < (ssize_t) sizeof(buf)) {
            break;
        }
    }
}

} // namespace

void (*latch_wait_step_hook)(LatchWaitStep step) = nullptr;

void InitLatch(volatile Latch *latch)
{
    if (selfpipe_readfd == -1)
        initSelfPipe();
    latch->setFlag = 0;
    latch->maybeSleeping = 0;
    latch->holderPid = MyProcPid;
    latch->sharedFlag = false;
}

void InitSharedLatch(volatile Latch *latch)
{
    latch->setFlag = 0;
    latch->maybeSleeping = 0;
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
    /* An owner that died waiting may have left it raised. */
    latch->maybeSleeping = 0;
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

    /* Only a wait that the latch can end needs the setter's signal. */
    bool onLatch = (wakeEvents & WAKE_ON_LATCH) != 0;
    if (onLatch) {
        stepHook(LATCH_STEP_BEFORE_RAISE);
        raiseWaiting(latch);
        stepHook(LATCH_STEP_RAISED);
    } else {
        waiting = true;
    }
    do {
        struct pollfd pfds[3];
        int nfds = 0;
        int sockIndex = -1;
        int deathIndex = -1;

        /* Empty the pipe before testing the flag: a set after the test leaves a byte. */
        if (onLatch) {
            drainSelfPipe(latch);
            stepHook(LATCH_STEP_DRAINED);
            if (latch->setFlag) {
                result |= WAKE_ON_LATCH;
                break;
            }
            stepHook(LATCH_STEP_TESTED);
        } else {
            drainSelfPipe(nullptr);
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
            if (onLatch)
                lowerWaiting(latch);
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
    if (onLatch)
        lowerWaiting(latch);
    waiting = false;

    return result;
}

void SetLatch(volatile Latch *latch)
{
    /*
     * The caller's work must be visible before the flag is read: an owner
     * that has just reset the latch and found no work must not be left
     * sleeping because a stale set flag made this return early.
     */
    qx_memory_barrier();
    if (latch->setFlag)
        return;
    latch->setFlag = 1;
    /* The flag before maybeSleeping is read: the owner does the reverse. */
    qx_memory_barrier();

    pid_t owner = latch->holderPid;
    if (owner == 0)
        return;
    if (owner == MyProcPid) {
        /* Not waiting: the owner tests the flag before it polls. */
        if (waiting)
            sendSelfPipeByte();
    } else if (latch->maybeSleeping) {
        kill(owner, SIGUSR1);
    }
}

void RaiseFlagAndSetLatch(volatile sig_atomic_t &flag, volatile Latch *latch)
{
    int save_errno = errno;
    flag = true;
    if (latch != nullptr)
        SetLatch(latch);
    errno = save_errno;
}

void ResetLatch(volatile Latch *latch)
{
    Assert(latch->holderPid == MyProcPid);
    latch->setFlag = 0;
    /* The reset must be visible before the caller looks for work. */
    qx_memory_barrier();
}

void LatchSleep(volatile Latch *latch, long timeout)
{
    Assert(latch->holderPid == MyProcPid);
    if (timeout <= 0)
        return;
    /* Already set, no setter signals: only the timeout or another signal ends it. */
    bool wasSet = latch->setFlag != 0;
    raiseWaiting(latch);
    drainSelfPipe(latch);
    if (wasSet || !latch->setFlag) {
        struct pollfd pfd;
        pfd.fd = selfpipe_readfd;
        pfd.events = POLLIN;
        pfd.revents = 0;
        (void) poll(&pfd, 1, (int) Min(timeout, (long) INT_MAX));
    }
    lowerWaiting(latch);
}

void latch_sigusr1_handler()
{
    if (waiting)
        sendSelfPipeByte();
}
