/*
 * Lightweight locks: shared or exclusive locks on shared structures, held
 * for short critical sections, with FIFO waiting on the process semaphore.
 * Interrupts are held off while one is held; every lock held is remembered
 * so that error recovery and exit release them (LWLockReleaseAll). No
 * deadlock detection, no timeout: callers keep the documented lock order.
 */
#pragma once

#include "c.h"

#include "storage/spin.h"

struct QXPROC;

using LWLockId = int32;

enum LWMode : int {
    LWM_EXCLUSIVE = 0,
    LWM_SHARED = 1,
    LWM_UNTIL_FREE = 2, /* only as a waiter's mode, by LWLockAcquireOrWait */
};

/* The fixed locks; numbers from NUM_FIXED_LWLOCKS on are assigned at start-up. */
enum FixedLWLockId : int32 {
    BufferFreeListLock = 0,
    ShmemDirectoryLock,
    OidCounterLock,
    XidCounterLock,
    ProcTableLock,
    InvalQueueReadLock,
    InvalQueueWriteLock,
    WalInsertionLock,
    WalWritingLock,
    ControlDataLock,
    CheckpointRunLock,
    CommitLogBufferLock,
    SubtransBufferLock,
    MultiXactCounterLock,
    MultiXactOffsetBufferLock,
    MultiXactMemberBufferLock,
    RelCacheInitFileLock,
    CheckpointerQueueLock,
    PreparedXactTableLock,
    TablespaceDirLock,
    BtreeVacuumTableLock,
    ModuleShmemInitLock,
    AutovacuumDataLock,
    AutovacuumPlanLock,
    SyncScanListLock,
    RelMapFileLock,
    NotifyBufferLock,
    NotifyQueueLock,
    SerializableXactTableLock,
    SerializableFinishedLock,
    PredicateLockListLock,
    SerialHistoryLock,
    SyncRepQueueLock,
    FirstBufferMappingPartitionLock,
    FirstLockTablePartitionLock = FirstBufferMappingPartitionLock + 16,
    FirstPredicateLockPartitionLock = FirstLockTablePartitionLock + 16,
    NUM_FIXED_LWLOCKS = FirstPredicateLockPartitionLock + 16,
};
static_assert(NUM_FIXED_LWLOCKS == 81);

#define NUM_BUFFER_PARTITIONS 16
#define NUM_LOCK_PARTITIONS 16
#define NUM_PREDICATELOCK_PARTITIONS 16

#define MAX_SIMUL_LWLOCKS 100
#define LWLOCK_PADDED_SIZE 32

/*
 * One lock, alone in its 32 bytes. `state` carries the holders (the
 * exclusive bit and the shared count) and a has-waiters bit, so that an
 * uncontended acquisition or release is one compare-and-swap or fetch-add;
 * `guard` serialises the wait queue, `wakeAllowed` and every wake-up.
 */
struct LWLockSlot {
    volatile uint32 state;
    SpinLockWord guard;
    bool wakeAllowed;        /* a releaser may wake waiters (under guard) */
    QXPROC *waitHead;        /* first waiter, null when none (under guard) */
    QXPROC *waitTail;        /* last waiter, valid while waitHead is set */
};
static_assert(sizeof(LWLockSlot) <= LWLOCK_PADDED_SIZE);

union LWLockPadded {
    LWLockSlot lock;
    char pad[LWLOCK_PADDED_SIZE];
};

#define LW_STATE_EXCLUSIVE ((uint32) 1 << 31)
#define LW_STATE_HAS_WAITERS ((uint32) 1 << 30)
#define LW_STATE_SHARED_MASK (((uint32) 1 << 24) - 1)

/* The shared array; set by CreateLWLocks, inherited by children. */
extern LWLockPadded *LWLockArray;

/* Locks the shared memory of this configuration needs (ends module requests). */
int NumLWLocks();
Size LWLockShmemSize();
/* Builds the array in shared memory (once, while shared memory is built). */
void CreateLWLocks();
/* A new lock id from the spare ones; ERROR "no more LWLockIds available". */
LWLockId LWLockAssign();
/* Extra locks for a module, asked for at supervisor start. */
void RequestAddinLWLocks(int n);

/* Waits until the lock is held in mode; holds off interrupts until the release. */
void LWLockAcquire(LWLockId lockid, LWMode mode);
/* Takes the lock only if that needs no wait; true when taken. */
bool LWLockConditionalAcquire(LWLockId lockid, LWMode mode);
/* Takes the lock at once and returns true, or waits until it is free and
 * returns false without holding it. */
bool LWLockAcquireOrWait(LWLockId lockid, LWMode mode);
/*
 * The same for a wait that a release only ends once *progress (a shared
 * counter that only grows, advanced by the lock's holders) has reached key:
 * of the waiters it does not end yet, a release wakes the first one to try
 * again, the others sleep on. So waiters whose need the holder met wake
 * once, wherever they queued, and only one of the rest competes for the lock.
 */
bool LWLockAcquireOrWaitFor(LWLockId lockid, LWMode mode, const volatile uint64 *progress, uint64 key);
/* Releases one hold; ERROR "lock %d is not held" when this process holds none. */
void LWLockRelease(LWLockId lockid);
/* Releases every held lock, newest first (error recovery, exit). */
void LWLockReleaseAll();
/*
 * Posts proc's semaphore once this process next releases a lightweight
 * lock or sleeps for one (at once when it holds none): a wake-up decided
 * under a lock is delivered after that lock is given up.
 */
void LWLockPostAfterRelease(QXPROC *proc);
bool LWLockHeldByMe(LWLockId lockid);

/* Tests only: called with each waiter a release wakes, just before its post, in posting order. */
extern void (*lwlock_wake_hook)(QXPROC *proc);

/* Number of locks this process holds (tests, assertions). */
int LWLocksHeldCount();
/* The i-th lock this process holds, in the order taken (tests). */
LWLockId LWLockHeldAt(int i);
