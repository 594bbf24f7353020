/*
 * The process's one real-time interval timer (SIGALRM), shared between the
 * deadlock timeout of a lock wait and the statement timeout. The handler
 * only records what expired and wakes the process; the deadlock check then
 * runs in the lock wait itself (storage/proc.h), the statement cancel
 * through SIGINT and the interrupt flags.
 */
#pragma once

#include "c.h"

#include "utils/timestamp.h"

#include <csignal>

/* Settings (defined with the parameter tables), in milliseconds. */
#include "guc_vars/utils/timeout.h"

/* Per-process timer state. */
extern TimestampMicros statement_fin_time;
extern TimestampMicros timeout_start_time;
extern volatile bool statement_timeout_active;
extern volatile bool deadlock_timeout_active;
/* The cancel now pending was sent by the statement timer (wording of the error). */
extern volatile bool cancel_from_timeout;
/* Set by the handler when the deadlock timeout expired; the lock wait clears it. */
extern volatile sig_atomic_t deadlock_check_pending;

/* Arms the deadlock (or statement) timer for delay ms; false when the timer cannot be set. */
bool enable_sig_alarm(int delay, bool isStatementTimeout);
/* Cancels the deadlock timer, and the statement timer too when asked; false on failure. */
bool disable_sig_alarm(bool isStatementTimeout);
/* Cancels the statement when its time is up, else re-arms the timer for the rest. */
bool CheckStatementTimeout();
/* The SIGALRM handler of backends. */
void handle_sig_alarm(int signo);

/*
 * The startup process's conflict timer while it waits for a cleanup lock:
 * after deadlock_timeout it asks pin holders that wait on a lock to check for
 * a deadlock, at fin_time (unless deadlockOnly) it cancels the pin holders.
 * The handler only marks what expired and wakes the wait; the requests are
 * sent from the wait itself.
 */
bool enable_standby_sig_alarm(TimestampMicros now, TimestampMicros fin_time, bool deadlockOnly);
bool disable_standby_sig_alarm();
void handle_standby_sig_alarm(int signo);
/* Which of the two expired, set by the handler and cleared when the timer is armed. */
extern volatile sig_atomic_t standby_deadlock_expired;
extern volatile sig_atomic_t standby_limit_expired;
