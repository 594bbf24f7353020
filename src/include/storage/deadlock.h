/*
 * Deadlock detection among heavyweight lock waits: a search of the wait-for
 * graph from the waiting process, with hard edges (blocked by a holder) and
 * soft edges (queued behind a conflicting waiter). Soft cycles are broken
 * by reordering wait queues; a hard one makes the checker the victim.
 */
#pragma once

#include "c.h"

#include "storage/lock.h"

struct QXPROC;

/* One step of the last cycle found: waiterPid waits for waitedMode on detailTag. */
struct DeadlockDetail {
    LockTag detailTag;
    LockMode waitedMode;
    int32 waiterPid;
};

/* Prepares this process's work space for deadlock checks (at process start). */
void InitDeadLockChecking();
/* Checks the graph from proc; the caller holds every lock-table partition lock exclusive. */
DeadlockOutcome DeadLockCheck(QXPROC *proc);
/* The autovacuum worker the last check found blocking this process directly, or null; clears it. */
QXPROC *GetBlockingAutoVacuumQxproc();
/* Records the two-process cycle found while queueing (proc1 waits for mode on lock). */
void RememberSimpleDeadLock(QXPROC *proc1, LockMode mode, LOCK *lock, QXPROC *proc2);
/* Raises ERROR 40P01 "deadlock detected" describing the recorded cycle. */
qx_attribute_noreturn void DeadLockReport();
