/*
 * The alarm timer of backends: one one-shot interval timer serving the
 * deadlock timeout and the statement timeout.
 */
#include "corvex.h"

#include "access/xact.h"
#include "miscadmin.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/timeout.h"

#include <sys/time.h>

#include <cerrno>
#include <csignal>

TimestampMicros statement_fin_time = 0;
TimestampMicros timeout_start_time = 0;
volatile bool statement_timeout_active = false;
volatile bool deadlock_timeout_active = false;
volatile bool cancel_from_timeout = false;
volatile sig_atomic_t deadlock_check_pending = 0;

namespace {

bool arm_timer(long secs, long usecs)
{
    struct itimerval timeval = {};
    timeval.it_value.tv_sec = secs;
    timeval.it_value.tv_usec = usecs;
    return setitimer(ITIMER_REAL, &timeval, nullptr) == 0;
}

bool arm_timer_ms(int delay)
{
    return arm_timer(delay / 1000, (long) (delay % 1000) * 1000);
}

bool cancel_timer()
{
    struct itimerval timeval = {};
    return setitimer(ITIMER_REAL, &timeval, nullptr) == 0;
}

} // namespace

bool enable_sig_alarm(int delay, bool isStatementTimeout)
{
    if (isStatementTimeout) {
        /* Measured from the statement's start, though armed for the whole delay. */
        statement_fin_time = GetCurrentStatementStartTimestamp() + (TimestampMicros) delay * 1000;
        cancel_from_timeout = false;
        statement_timeout_active = true;
        return arm_timer_ms(delay);
    }
    if (statement_timeout_active) {
        TimestampMicros now = GetCurrentTimestamp();
        timeout_start_time = now;
        deadlock_timeout_active = true;
        /* The statement timer fires first; its expiry also starts the deadlock check. */
        if (now + (TimestampMicros) delay * 1000 >= statement_fin_time)
            return true;
        return arm_timer_ms(delay);
    }
    deadlock_timeout_active = true;
    if (log_lock_waits)
        timeout_start_time = GetCurrentTimestamp();
    return arm_timer_ms(delay);
}

/*
 * The statement (or authentication) the timer ran for is over. When the
 * timer fired, its SIGINT has been handled already (a signal a process sends
 * itself arrives before kill returns, or when the alarm handler returns):
 * the cancel it left pending belonged to that statement and must not reach
 * the next one, where it would read as a user's request. A recovery
 * conflict's cancel, which shares the flag, is kept.
 */
static void forget_timeout_cancel()
{
    if (cancel_from_timeout && !RecoveryConflictPending)
        QueryCancelPending = false;
    cancel_from_timeout = false;
}

bool disable_sig_alarm(bool isStatementTimeout)
{
    if (statement_timeout_active || deadlock_timeout_active) {
        if (!cancel_timer()) {
            statement_timeout_active = false;
            if (isStatementTimeout)
                forget_timeout_cancel();
            cancel_from_timeout = false;
            deadlock_timeout_active = false;
            return false;
        }
    }
    deadlock_timeout_active = false;
    if (isStatementTimeout) {
        statement_timeout_active = false;
        forget_timeout_cancel();
    } else if (statement_timeout_active) {
        return CheckStatementTimeout();
    }
    return true;
}

bool CheckStatementTimeout()
{
    if (!statement_timeout_active)
        return true;
    TimestampMicros now = GetCurrentTimestamp();
    if (now >= statement_fin_time) {
        statement_timeout_active = false;
        cancel_from_timeout = true;
        kill(-MyProcPid, SIGINT);
        kill(MyProcPid, SIGINT);
        return true;
    }
    long secs;
    int usecs;
    TimestampDifference(now, statement_fin_time, &secs, &usecs);
    /* A zero timer would disarm it. */
    if (secs == 0 && usecs == 0)
        usecs = 1;
    return arm_timer(secs, usecs);
}

void handle_sig_alarm(int)
{
    int save_errno = errno;

    if (MyProc != nullptr)
        SetLatch(&MyProc->wakeLatch);
    if (deadlock_timeout_active) {
        deadlock_timeout_active = false;
        deadlock_check_pending = 1;
        /* The lock wait sleeps on the semaphore: end that sleep so that it runs the check. */
        if (MyProc != nullptr && IsWaitingForLock())
            QXSemaphoreUnlock(&MyProc->semaphore);
    }
    if (statement_timeout_active)
        CheckStatementTimeout();
    errno = save_errno;
}

/* ---- The startup process's conflict timer ---- */

volatile sig_atomic_t standby_deadlock_expired = 0;
volatile sig_atomic_t standby_limit_expired = 0;

namespace {

/* The times still to come; 0 when passed or not wanted. */
volatile TimestampMicros standby_deadlock_at = 0;
volatile TimestampMicros standby_limit_at = 0;

bool arm_until(TimestampMicros now, TimestampMicros when)
{
    long secs;
    int usecs;
    TimestampDifference(now, when, &secs, &usecs);
    /* A zero timer would disarm it. */
    if (secs == 0 && usecs == 0)
        usecs = 1;
    return arm_timer(secs, usecs);
}

/* Arms the timer for the earlier of the times still to come. */
bool arm_next_standby_time(TimestampMicros now)
{
    TimestampMicros next = standby_deadlock_at;
    if (next == 0 || (standby_limit_at != 0 && standby_limit_at < next))
        next = standby_limit_at;
    if (next == 0)
        return true;
    return arm_until(now, next);
}

} // namespace

bool enable_standby_sig_alarm(TimestampMicros now, TimestampMicros fin_time, bool deadlockOnly)
{
    standby_deadlock_expired = 0;
    standby_limit_expired = 0;
    TimestampMicros deadlock_time = now + (TimestampMicros) DeadlockTimeout * 1000;
    /* A cancel due first makes the deadlock request pointless. */
    standby_deadlock_at = (deadlockOnly || fin_time > deadlock_time) ? deadlock_time : 0;
    standby_limit_at = deadlockOnly ? 0 : fin_time;
    return arm_next_standby_time(now);
}

bool disable_standby_sig_alarm()
{
    standby_deadlock_at = 0;
    standby_limit_at = 0;
    return cancel_timer();
}

void handle_standby_sig_alarm(int)
{
    int save_errno = errno;
    TimestampMicros now = GetCurrentTimestamp();
    bool expired = false;
    if (standby_deadlock_at != 0 && now >= standby_deadlock_at) {
        standby_deadlock_at = 0;
        standby_deadlock_expired = 1;
        expired = true;
    }
    if (standby_limit_at != 0 && now >= standby_limit_at) {
        standby_limit_at = 0;
        standby_limit_expired = 1;
        expired = true;
    }
    (void) arm_next_standby_time(now);
    /* The wait for the pin sleeps on the semaphore; it sends the requests itself. */
    if (expired && MyProc != nullptr)
        QXSemaphoreUnlock(&MyProc->semaphore);
    errno = save_errno;
}
