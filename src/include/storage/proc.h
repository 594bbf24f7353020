/*
 * Process slots: one QXPROC per server process that touches shared state
 * (backends, autovacuum processes, the auxiliary processes, and a dummy per
 * possible prepared transaction), in a fixed array in shared memory, handed
 * out from free lists at process start and returned at exit.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/qx_sema.h"
#include "storage/shmem.h"

using BackendId = int;
#define InvalidBackendId (-1)

struct LOCK;
struct PROCLOCK;

#define PGPROC_MAX_CACHED_SUBXIDS 64
#define FP_LOCK_SLOTS_PER_BACKEND 16
#define NUM_AUXILIARY_PROCS 4

/* Outcomes of a heavyweight lock wait (waitResult). */
#define WaitGranted 0
#define WaitPending 2
#define WaitFailed (-1)

/* Bits of ProcXactRecord.vacuumFlagBits. */
#define PROC_IS_AUTOVACUUM 0x01
#define PROC_IN_VACUUM 0x02 /* lazy VACUUM: invisible to snapshots and horizons */
#define PROC_IN_ANALYZE 0x04
#define PROC_VACUUM_FOR_WRAPAROUND 0x08

struct QXPROC {
    ShmQueue queueLink;       /* free list (next only) or a lock's wait queue */
    SemaphoreHandle semaphore;
    int32 waitResult;
    Latch wakeLatch;          /* shared */
    LocalTransactionId localXid;
    int32 processId;          /* 0 marks a free auxiliary slot */
    int32 slotIndex;          /* also the index of the slot's ProcXactRecord */
    BackendId backendNumber;  /* -1 none */
    Oid databaseOid;
    Oid roleOid;
    bool conflictPending;
    bool lwQueued;            /* lightweight-lock wait, under the lock's guard */
    uint8 lwQueuedMode;
    QXPROC *lwNextWaiter;
    /* LWLockAcquireOrWaitFor: woken by a release only once *lwWaitProgress reaches lwWaitKey, or to retry */
    const volatile uint64 *lwWaitProgress;
    uint64 lwWaitKey;
    LOCK *waitingOnLock;      /* heavyweight lock wait */
    PROCLOCK *waitingOnHolder;
    int32 waitingOnMode;
    int32 heldModesMask;
    XLogRecPtr syncWaitPosition;
    int32 syncWaitState;
    ShmQueue syncQueueLink;
    ShmQueue holderQueues[16]; /* own PROCLOCKs, one list per lock-table partition */
    TransactionId subxidCache[PGPROC_MAX_CACHED_SUBXIDS];
    LWLockId fastPathLock;
    uint64 fastPathModeBits;
    Oid fastPathRelations[FP_LOCK_SLOTS_PER_BACKEND];
    bool vxidLockFast;
    LocalTransactionId vxidLockLocalXid;
};

/* What snapshot building reads most, in an array parallel to the slots. */
struct ProcXactRecord {
    TransactionId topXid;
    TransactionId snapshotXmin;
    uint8 vacuumFlagBits;
    bool subxidCacheOverflow;
    bool commitInProgress;
    uint8 subxidCount;
};
static_assert(sizeof(ProcXactRecord) <= 12);

struct ProcHeader {
    QXPROC *procSlots;
    ProcXactRecord *xactRecords;
    uint32 slotCount;
    QXPROC *freeBackendSlots;
    QXPROC *freeAutovacSlots;
    Latch *walWriterLatchRef;
    Latch *checkpointerLatchRef;
    int32 sharedSpinsPerDelay;
    QXPROC *startupSlot;
    int32 startupPid;
    int32 startupPinWaitBuffer;
};
static_assert(sizeof(ProcHeader) <= 80);

/* This process's slot and record; null when it has none. */
extern QXPROC *MyProc;
extern ProcXactRecord *MyQxXact;
/* Shared; set while shared memory is built, inherited by children. */
extern ProcHeader *ProcGlobal;
extern QXPROC *AuxiliaryProcs;
extern QXPROC *PreparedXactProcs;

/* Sizing globals from the configuration (defined with the parameter tables). */
extern int MaxBackends;
#include "guc_vars/storage/proc.h"

Size ProcGlobalShmemSize();
int ProcGlobalSemas();
/* Creates the header and every slot (supervisor, while shared memory is built). */
void InitProcGlobal();
/* Takes a backend (or autovacuum) slot; FATAL 53300 "sorry, too many clients already". */
void InitProcess();
/* Publishes MyProc in the proc array once the backend id is known. */
void InitProcessPhase2();
/* Takes a free auxiliary slot; FATAL "all AuxiliaryProcs are in use". */
void InitAuxiliaryProcess();
/* At least n ordinary backend slots are free. */
bool HaveNFreeProcs(int n);
void PublishStartupProcessInformation();
void SetStartupBufferPinWaitBufId(int bufid);
int GetStartupBufferPinWaitBufId();
/* Sleeps on the own semaphore, serving interrupts. */
void ProcWaitForSignal();
/* Posts the semaphore of the process with that pid; nothing when it has no slot. */
void ProcSendSignal(int pid);

/* Releases every lock of the top-level transaction (at its end); nothing without a slot. */
void ProcReleaseLocks(bool isCommit);

/* ---- heavyweight lock waits ---- */
struct LOCALLOCK;
struct LockMethodData;

/*
 * Queues this process for entry's lock and sleeps until it is granted or
 * the wait fails (a deadlock); WaitGranted or WaitFailed. Called with the
 * lock's partition lock held exclusive; returns with it held again only
 * when the wait failed.
 */
int32 ProcSleep(LOCALLOCK *entry, const LockMethodData *method);
/* Ends proc's wait with result; its successor in the queue, or null when it was not queued. */
QXPROC *ProcWakeup(QXPROC *proc, int32 result);
/* Grants lock to every waiter that may have it now; caller holds the partition lock. */
void ProcLockWakeup(const LockMethodData *method, LOCK *lock);
/* The deadlock timeout's work, run by the waiter once the timer has expired. */
void CheckDeadLock();
/* Abandons a lock wait (or keeps a lock granted meanwhile) after an error or cancel. */
void LockErrorCleanup();
/* A lock wait is in progress. */
bool IsWaitingForLock();
