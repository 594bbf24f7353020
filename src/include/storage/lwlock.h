/*
 * Lightweight locks: shared or exclusive locks on shared structures, held
 * for short critical sections.
 *
 * TODO(standin:lwlock): the shared lock table (waiting on the process
 * semaphore, release at error recovery and exit) replaces this; only the
 * interface and the fixed lock numbers used so far exist.
 */
#pragma once

#include "c.h"

using LWLockId = int32;

enum LWMode : int {
    LWM_EXCLUSIVE = 0,
    LWM_SHARED = 1,
};

/* The fixed locks used so far, by their fixed numbers. */
enum FixedLWLockId : int32 {
    BtreeVacuumTableLock = 20,
    SyncScanListLock = 24,
    NUM_FIXED_LWLOCKS = 81,
};

/* Takes the lock, waiting as needed. */
void LWLockAcquire(LWLockId lockid, LWMode mode);
/* Takes the lock only if that is possible at once; true when taken. */
bool LWLockConditionalAcquire(LWLockId lockid, LWMode mode);
void LWLockRelease(LWLockId lockid);
