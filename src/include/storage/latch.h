/*
 * Latches: a flag that one process sets and its owner waits for, optionally
 * together with a socket, a timeout and the death of the supervisor, with
 * no race between testing the flag and sleeping (the self-pipe technique).
 * Only the owner waits on or resets a latch; any process may set it, also
 * from a signal handler.
 */
#pragma once

#include "c.h"

#include <csignal>

struct Latch {
    volatile sig_atomic_t setFlag; /* non-zero while set */
    /*
     * Raised by the owner, with a full barrier, before it tests setFlag and
     * sleeps; lowered when it is done. A setter in another process signals
     * the owner only while it is raised: a running owner tests the flag
     * before it sleeps anyway.
     */
    volatile sig_atomic_t maybeSleeping;
    bool sharedFlag;               /* lives in shared memory, owned in turn */
    int32 holderPid;               /* owner, 0 while unowned */
};

#define WAKE_ON_LATCH (1 << 0)
#define WAKE_ON_READABLE (1 << 1)
#define WAKE_ON_WRITABLE (1 << 2)
#define WAKE_ON_TIMEOUT (1 << 3)
#define WAKE_ON_QXMASTER_DEATH (1 << 4)

/* A process-local latch, owned by this process for its life. */
void InitLatch(volatile Latch *latch);
/* A latch in shared memory: unset and unowned (while shared memory is built). */
void InitSharedLatch(volatile Latch *latch);
/* ERROR "latch already owned" when another process owns it. */
void OwnLatch(volatile Latch *latch);
void DisownLatch(volatile Latch *latch);
/* The events that occurred (never 0); timeout in milliseconds. */
int WaitLatch(volatile Latch *latch, int wakeEvents, long timeout);
int WaitLatchOrSocket(volatile Latch *latch, int wakeEvents, int sock, long timeout);
/* Safe in a signal handler. */
void SetLatch(volatile Latch *latch);
/*
 * The body of a signal handler that asks a process's main loop for
 * something: raises the flag, then sets the latch (none when null), with
 * errno as it was.
 */
void RaiseFlagAndSetLatch(volatile sig_atomic_t &flag, volatile Latch *latch);
/* Owner only: reset, then look for work, then wait. */
void ResetLatch(volatile Latch *latch);
/*
 * Owner only: sleep up to timeout milliseconds, cut short by any signal and
 * by a set of the latch that finds it clear; the latch is neither tested
 * for the caller nor reset.
 */
void LatchSleep(volatile Latch *latch, long timeout);
/* Called by every SIGUSR1 handler of a process that waits on latches. */
void latch_sigusr1_handler();
/* For tests: called, when set, at each step of a wait on the latch (LatchWaitStep). */
enum LatchWaitStep {
    LATCH_STEP_BEFORE_RAISE, /* before the owner raises maybeSleeping */
    LATCH_STEP_RAISED,       /* raised, the self-pipe not yet drained */
    LATCH_STEP_DRAINED,      /* drained, the flag not yet tested */
    LATCH_STEP_TESTED,       /* tested clear, not yet polling */
};
extern void (*latch_wait_step_hook)(LatchWaitStep step);
