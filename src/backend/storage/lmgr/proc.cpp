/*
 * Process slots: creation at start-up, hand-out from the free lists at
 * process start, return at exit; and the sleeping side of heavyweight
 * locks: queue placement, the wait, wake-ups and error clean-up.
 */
#include "corvex.h"

#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "qxmaster/autovacuum.h"
#include "replication/syncrep.h"
#include "lib/stringinfo.h"
#include "storage/deadlock.h"
#include "storage/lmgr.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/standby.h"
#include "storage/procarray.h"
#include "storage/qmsignal.h"
#include "utils/timeout.h"

#include <signal.h>

QXPROC *MyProc = nullptr;
ProcXactRecord *MyQxXact = nullptr;
ProcHeader *ProcGlobal = nullptr;
QXPROC *AuxiliaryProcs = nullptr;
QXPROC *PreparedXactProcs = nullptr;

namespace {

// Guards the free lists, the claiming of auxiliary slots, the start-up process's slot and pid, and
// sharedSpinsPerDelay. It is held for short stretches, and errors are raised only after it is
// released.
volatile SpinLockWord *ProcStructLock = nullptr;

/* Slots with a semaphore, latch and fast-path lock: backends and auxiliaries. */
int SemaphoredSlots()
{
    return MaxBackends + NUM_AUXILIARY_PROCS;
}

// The array holds ordinary backends first, then autovacuum processes, auxiliaries and last the
// prepared transactions, whose slots have no process behind them and so get no semaphore or latch.
int TotalSlots()
{
    return SemaphoredSlots() + max_prepared_xacts;
}

bool IsAutovacuumProcess()
{
    return IsAutoVacuumLauncherProcess() || IsAutoVacuumWorkerProcess();
}

/* The fields every owner starts with (InitProcess step 4). */
void init_own_slot(QXPROC *proc)
{
    // MyQxXact must already point to this slot's record, as both callers see to. The slot may have
    // had an earlier owner, so what its waits and transactions left behind has to be wiped here.
    SHMQueueElemInit(&proc->queueLink);
    proc->waitResult = WaitGranted;
    proc->localXid = 0;
    MyQxXact->topXid = InvalidTransactionId;
    MyQxXact->snapshotXmin = InvalidTransactionId;
    proc->processId = MyProcPid;
    proc->backendNumber = InvalidBackendId;
    proc->databaseOid = InvalidOid;
    proc->roleOid = InvalidOid;
    MyQxXact->commitInProgress = false;
    MyQxXact->vacuumFlagBits = 0;
    proc->lwQueued = false;
    proc->lwQueuedMode = 0;
    proc->lwNextWaiter = nullptr;
    proc->lwWaitProgress = nullptr;
    proc->lwWaitKey = 0;
    proc->waitingOnLock = nullptr;
    proc->waitingOnHolder = nullptr;
    proc->syncWaitPosition.xlogid = 0;
    proc->syncWaitPosition.xrecoff = 0;
    proc->syncWaitState = 0;
    SHMQueueElemInit(&proc->syncQueueLink);
}

// Exit callback of InitProcess. LWLocks and latch are given up while the slot is still ours; once
// it is on a free list another process may take it, so it is not touched after that.
void ProcKill(int, Datum)
{
    Assert(MyProc != nullptr);
    SyncRepCleanupAtProcExit();
    LWLockReleaseAll();
    DisownLatch(&MyProc->wakeLatch);

    SpinAcquire(ProcStructLock);
    // The slot goes back to the list InitProcess took it from; otherwise one class of process
    // would use up the slots of the other.
    if (IsAutovacuumProcess()) {
        MyProc->queueLink.next = reinterpret_cast<ShmQueue *>(ProcGlobal->freeAutovacSlots);
        ProcGlobal->freeAutovacSlots = MyProc;
    } else {
        MyProc->queueLink.next = reinterpret_cast<ShmQueue *>(ProcGlobal->freeBackendSlots);
        ProcGlobal->freeBackendSlots = MyProc;
    }
    MyProc = nullptr;
    ProcGlobal->sharedSpinsPerDelay = update_spins_per_delay(ProcGlobal->sharedSpinsPerDelay);
    SpinRelease(ProcStructLock);

    if (IsUnderQxmaster && !IsAutoVacuumLauncherProcess())
        MarkQxmasterChildInactive();
    /* A freed slot may let the launcher start a worker. */
    if (AutovacuumLauncherPid != 0)
        kill(AutovacuumLauncherPid, SIGUSR2);
}

void AuxiliaryProcKill(int, Datum arg)
{
    QXPROC *auxproc = &AuxiliaryProcs[DatumGetInt32(arg)];

    Assert(MyProc == auxproc);
    LWLockReleaseAll();
    DisownLatch(&auxproc->wakeLatch);

    SpinAcquire(ProcStructLock);
    // A processId of 0 is what marks an auxiliary slot as free, so it is cleared only after the
    // LWLocks and the latch are given up.
    auxproc->processId = 0;
    MyProc = nullptr;
    ProcGlobal->sharedSpinsPerDelay = update_spins_per_delay(ProcGlobal->sharedSpinsPerDelay);
    SpinRelease(ProcStructLock);
}

// Exit callbacks run in reverse order of registration, so this one runs before ProcKill, while
// MyProc is still set and the slot is not yet up for reuse.
void RemoveProcFromArray(int, Datum)
{
    Assert(MyProc != nullptr);
    ProcArrayRemove(MyProc, InvalidTransactionId);
}

/* Pops the head of a free list (linked through queueLink.next). */
QXPROC *pop_free_slot(QXPROC **head)
{
    QXPROC *proc = *head;

    if (proc != nullptr)
        *head = reinterpret_cast<QXPROC *>(proc->queueLink.next);
    return proc;
}

} // namespace

Size ProcGlobalShmemSize()
{
    // The sum has to cover what InitProcGlobal takes. The 80 bytes are the size it requests for
    // the header, so the two places must change together.
    Size size = 80;

    size = add_size(size, mul_size((Size) TotalSlots(), sizeof(QXPROC)));
    size = add_size(size, sizeof(SpinLockWord));
    size = add_size(size, mul_size((Size) TotalSlots(), 12));
    return size;
}

int ProcGlobalSemas()
{
    return SemaphoredSlots();
}

void InitProcGlobal()
{
    bool found;
    int total = TotalSlots();

    ProcGlobal = static_cast<ProcHeader *>(ShmemInitStruct("Proc Header", 80, &found));
    Assert(!found);
    ProcGlobal->sharedSpinsPerDelay = 100;
    ProcGlobal->freeBackendSlots = nullptr;
    ProcGlobal->freeAutovacSlots = nullptr;
    ProcGlobal->walWriterLatchRef = nullptr;
    ProcGlobal->checkpointerLatchRef = nullptr;
    ProcGlobal->startupSlot = nullptr;
    ProcGlobal->startupPid = 0;
    ProcGlobal->startupPinWaitBuffer = -1;

    auto *procs = static_cast<QXPROC *>(ShmemAlloc(mul_size((Size) total, sizeof(QXPROC))));
    if (procs == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    // The zeroing matters: InitAuxiliaryProcess takes a processId of 0 as a free slot.
    memset(procs, 0, (Size) total * sizeof(QXPROC));
    auto *records = static_cast<ProcXactRecord *>(ShmemAlloc(mul_size((Size) total, sizeof(ProcXactRecord))));
    if (records == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    memset(records, 0, (Size) total * sizeof(ProcXactRecord));
    ProcGlobal->procSlots = procs;
    ProcGlobal->xactRecords = records;
    ProcGlobal->slotCount = (uint32) total;

    // With MaxConnections 100 and MaxBackends 104, slots 0 to 99 go to freeBackendSlots and 100 to
    // 103 to freeAutovacSlots. Auxiliary slots start at 104 and are on neither list, nor are the
    // prepared-transaction slots behind them. The first backend gets slot 99.
    for (int i = 0; i < total; i++) {
        QXPROC *proc = &procs[i];

        if (i < SemaphoredSlots()) {
            QXSemaphoreCreate(&proc->semaphore);
            InitSharedLatch(&proc->wakeLatch);
            proc->fastPathLock = LWLockAssign();
        }
        proc->slotIndex = i;
        /* Pushed in ascending order: the highest slot of each class is handed out first. */
        if (i < MaxConnections) {
            proc->queueLink.next = reinterpret_cast<ShmQueue *>(ProcGlobal->freeBackendSlots);
            ProcGlobal->freeBackendSlots = proc;
        } else if (i < MaxBackends) {
            proc->queueLink.next = reinterpret_cast<ShmQueue *>(ProcGlobal->freeAutovacSlots);
            ProcGlobal->freeAutovacSlots = proc;
        }
        for (auto &queue : proc->holderQueues)
            SHMQueueInit(&queue);
    }

    AuxiliaryProcs = &procs[MaxBackends];
    PreparedXactProcs = &procs[SemaphoredSlots()];

    ProcStructLock = static_cast<SpinLockWord *>(ShmemAlloc(sizeof(SpinLockWord)));
    if (ProcStructLock == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    SpinInit(ProcStructLock);
}

void InitProcess()
{
    if (ProcGlobal == nullptr)
        elog(PANIC, "proc header uninitialized");
    if (MyProc != nullptr)
        elog(ERROR, "you already exist");

    SpinAcquire(ProcStructLock);
    set_spins_per_delay(ProcGlobal->sharedSpinsPerDelay);
    if (IsAutovacuumProcess())
        MyProc = pop_free_slot(&ProcGlobal->freeAutovacSlots);
    else
        MyProc = pop_free_slot(&ProcGlobal->freeBackendSlots);
    SpinRelease(ProcStructLock);
    // No exit callback is registered yet, so a process turned away here leaves nothing to undo.
    if (MyProc == nullptr)
        ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS), errmsg("sorry, too many clients already")));

    MyQxXact = &ProcGlobal->xactRecords[MyProc->slotIndex];
    // ProcKill makes the same test, and the two must stay alike so that each active mark is
    // matched by an inactive one.
    if (IsUnderQxmaster && !IsAutoVacuumLauncherProcess())
        MarkQxmasterChildActive();

    init_own_slot(MyProc);
    MyProc->conflictPending = false;
    if (IsAutoVacuumWorkerProcess())
        MyQxXact->vacuumFlagBits |= PROC_IS_AUTOVACUUM;
    OwnLatch(&MyProc->wakeLatch);
    /* Wake-ups meant for the previous owner must not end our first sleep. */
    QXSemaphoreReset(&MyProc->semaphore);

    on_shmem_exit(ProcKill, 0);
    InitDeadLockChecking();
}

void InitProcessPhase2()
{
    Assert(MyProc != nullptr);
    ProcArrayAdd(MyProc);
    on_shmem_exit(RemoveProcFromArray, 0);
}

// Auxiliary processes search a small fixed array instead of popping a free list.
// InitDeadLockChecking is not called for them, so they are not set up for a heavyweight lock wait
// that runs into the deadlock check.
void InitAuxiliaryProcess()
{
    int proctype;
    QXPROC *auxproc = nullptr;

    if (ProcGlobal == nullptr || AuxiliaryProcs == nullptr)
        elog(PANIC, "proc header uninitialized");
    if (MyProc != nullptr)
        elog(ERROR, "you already exist");

    SpinAcquire(ProcStructLock);
    set_spins_per_delay(ProcGlobal->sharedSpinsPerDelay);
    for (proctype = 0; proctype < NUM_AUXILIARY_PROCS; proctype++) {
        auxproc = &AuxiliaryProcs[proctype];
        if (auxproc->processId == 0)
            break;
    }
    if (proctype >= NUM_AUXILIARY_PROCS) {
        SpinRelease(ProcStructLock);
        elog(FATAL, "all AuxiliaryProcs are in use");
    }
    /* The claim, made under the lock. */
    auxproc->processId = MyProcPid;
    MyProc = auxproc;
    MyQxXact = &ProcGlobal->xactRecords[auxproc->slotIndex];
    SpinRelease(ProcStructLock);

    init_own_slot(MyProc);
    OwnLatch(&MyProc->wakeLatch);
    QXSemaphoreReset(&MyProc->semaphore);

    on_shmem_exit(AuxiliaryProcKill, Int32GetDatum(proctype));
}

// Follows at most n links, which keeps the spinlock time short for small n. With 2 free slots and
// n = 3, n ends at 1 and the answer is false; n = 0 is true at once. Autovacuum slots are not
// counted, and the answer may be out of date once the lock is released.
bool HaveNFreeProcs(int n)
{
    QXPROC *proc;

    SpinAcquire(ProcStructLock);
    proc = ProcGlobal->freeBackendSlots;
    while (n > 0 && proc != nullptr) {
        proc = reinterpret_cast<QXPROC *>(proc->queueLink.next);
        n--;
    }
    SpinRelease(ProcStructLock);
    return n <= 0;
}

void PublishStartupProcessInformation()
{
    SpinAcquire(ProcStructLock);
    ProcGlobal->startupSlot = MyProc;
    ProcGlobal->startupPid = MyProcPid;
    SpinRelease(ProcStructLock);
}

void SetStartupBufferPinWaitBufId(int bufid)
{
    ProcGlobal->startupPinWaitBuffer = bufid;
}

int GetStartupBufferPinWaitBufId()
{
    return ProcGlobal->startupPinWaitBuffer;
}

// The semaphore counts posts, so one sent before this call is not lost, but a leftover one ends
// the wait early. Callers therefore test their condition in a loop, as GetSafeSnapshot does.
void ProcWaitForSignal()
{
    QXSemaphoreLock(&MyProc->semaphore, true);
}

void ProcSendSignal(int pid)
{
    QXPROC *proc = nullptr;

    if (RecoveryInProgress()) {
        SpinAcquire(ProcStructLock);
        /* The start-up process is in no proc array. */
        if (pid == ProcGlobal->startupPid)
            proc = ProcGlobal->startupSlot;
        SpinRelease(ProcStructLock);
    }
    if (proc == nullptr)
        proc = BackendPidGetProc(pid);
    if (proc != nullptr)
        QXSemaphoreUnlock(&proc->semaphore);
}

void ProcReleaseLocks(bool isCommit)
{
    if (MyProc == nullptr)
        return;
    // Comes first, so that a wait cut short by an error has left its queue, or been booked as
    // granted, before the locks are released. The flag passed next is true for ordinary locks on
    // abort only, while user locks are treated alike at commit and abort.
    LockErrorCleanup();
    LockReleaseAll(DEFAULT_LOCKMETHOD, !isCommit);
    LockReleaseAll(USER_LOCKMETHOD, false);
}

/* ---- heavyweight lock waits ---- */

namespace {

/* The local entry of the wait in progress. */
LOCALLOCK *volatile lockAwaited = nullptr;
/* What the deadlock check of this wait found. */
DeadlockOutcome deadlock_state = DeadlockUnchecked;

QXPROC *first_waiter(LOCK *lock)
{
    return static_cast<QXPROC *>(
        SHMQueueNext(&lock->waiters.links, &lock->waiters.links, offsetof(QXPROC, queueLink)));
}

QXPROC *next_waiter(LOCK *lock, QXPROC *proc)
{
    return static_cast<QXPROC *>(SHMQueueNext(&lock->waiters.links, &proc->queueLink, offsetof(QXPROC, queueLink)));
}

/* The autovacuum worker blocking us, unless it keeps off wraparound: cancel it, once. */
void cancel_blocking_autovacuum(LOCALLOCK *entry)
{
    QXPROC *autovac = GetBlockingAutoVacuumQxproc();

    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    // Without a blocking worker the flags stay 0, so the test below fails and autovac is not
    // dereferenced.
    uint8 flags = autovac != nullptr ? ProcGlobal->xactRecords[autovac->slotIndex].vacuumFlagBits : 0;
    if ((flags & PROC_IS_AUTOVACUUM) && !(flags & PROC_VACUUM_FOR_WRAPAROUND)) {
        int pid = autovac->processId;
        StringInfoData tagText, logText;

        initStringInfo(&tagText);
        DescribeLockTag(&tagText, &entry->key.localTag);
        initStringInfo(&logText);
        appendStringInfo(&logText, "Process %d waits for %s on %s.", MyProcPid,
                         LockMethods[entry->key.localTag.methodId]->modeNames[LocalLockMode(entry)], tagText.data);
        // The lock is released before the slow part, logging and signalling; the pid and both
        // texts were built while it was held.
        LWLockRelease(ProcTableLock);
        ereport(LOG, (errmsg("sending cancel to blocking autovacuum PID %d", pid), errdetail_log("%s", logText.data)));
        if (kill(pid, SIGINT) < 0)
            ereport(WARNING, (errmsg("could not send signal to process %d: %m", pid)));
        pfree(logText.data);
        pfree(tagText.data);
    } else {
        LWLockRelease(ProcTableLock);
    }
}

void log_lock_wait(LOCALLOCK *entry, int32 result)
{
    StringInfoData tagText;
    const char *modeName = LockMethods[entry->key.localTag.methodId]->modeNames[LocalLockMode(entry)];
    long secs;
    int usecs;

    initStringInfo(&tagText);
    DescribeLockTag(&tagText, &entry->key.localTag);
    TimestampDifference(timeout_start_time, GetCurrentTimestamp(), &secs, &usecs);
    // A wait of 1 s and 234567 us becomes msecs 1234 and usecs 567, printed as 1234.567 ms.
    long msecs = secs * 1000 + usecs / 1000;
    usecs = usecs % 1000;

    // One call can write two lines: what the check found, then where the wait stands. After a hard
    // deadlock the failure line is left out, as the first line already tells it.
    if (deadlock_state == DeadlockSoft)
        ereport(LOG, (errmsg("process %d avoided deadlock for %s on %s by rearranging queue order after %ld.%03d ms",
                             MyProcPid, modeName, tagText.data, msecs, usecs)));
    else if (deadlock_state == DeadlockHard)
        ereport(LOG, (errmsg("process %d detected deadlock while waiting for %s on %s after %ld.%03d ms",
                             MyProcPid, modeName, tagText.data, msecs, usecs)));

    if (result == WaitPending)
        ereport(LOG, (errmsg("process %d still waiting for %s on %s after %ld.%03d ms", MyProcPid, modeName,
                             tagText.data, msecs, usecs)));
    else if (result == WaitGranted)
        ereport(LOG, (errmsg("process %d acquired %s on %s after %ld.%03d ms", MyProcPid, modeName, tagText.data,
                             msecs, usecs)));
    else if (deadlock_state != DeadlockHard)
        ereport(LOG, (errmsg("process %d failed to acquire %s on %s after %ld.%03d ms", MyProcPid, modeName,
                             tagText.data, msecs, usecs)));
    pfree(tagText.data);
}

} // namespace

// Called with the lock's partition lock held. On WaitGranted it returns with that lock released,
// on failure with it held, and callers must keep to this. In between, the request is queued and
// the process sleeps until another process or the deadlock check changes waitResult.
int32 ProcSleep(LOCALLOCK *entry, const LockMethodData *method)
{
    LockMode mode = LocalLockMode(entry);
    LOCK *lock = entry->sharedLock;
    PROCLOCK *proclock = entry->sharedHolder;
    uint32 hashCode = entry->hashCode;
    LWLockId partitionLock = LockTablePartitionLock(hashCode);
    int32 held = MyProc->heldModesMask;
    const int32 *conflicts = method->conflicts;
    QXPROC *insertBefore = nullptr;
    bool earlyDeadlock = false;

    /*
     * A process that already holds modes of this lock goes ahead of the
     * first waiter that would wait for it, unless that waiter also blocks
     * it (an unavoidable deadlock, reported at once).
     */
    if (held != 0) {
        int32 aheadRequests = 0;
        for (QXPROC *waiter = first_waiter(lock); waiter != nullptr; waiter = next_waiter(lock, waiter)) {
            // Say we hold a share mode and ask for an exclusive one. A waiter for exclusive that
            // holds nothing has to wait for us but not we for it, so we go before it. If it holds
            // share as well, each waits for the other and no queue order helps.
            if (conflicts[waiter->waitingOnMode] & held) {
                if (conflicts[mode] & waiter->heldModesMask) {
                    RememberSimpleDeadLock(MyProc, mode, lock, waiter);
                    earlyDeadlock = true;
                } else if ((conflicts[mode] & aheadRequests) == 0 &&
                           LockCheckConflicts(method, mode, lock, proclock) == 0) {
                    // Our place is before this waiter, so when neither the requests further ahead
                    // nor the modes held by others conflict, the lock can be had without sleeping.
                    GrantLock(lock, proclock, mode);
                    GrantAwaitedLock();
                    LWLockRelease(partitionLock);
                    return WaitGranted;
                }
                insertBefore = waiter;
                break;
            }
            aheadRequests |= LOCKBIT_ON(waiter->waitingOnMode);
        }
    }

    // The queue is circular, so inserting before its head appends at the end.
    SHMQueueInsertBefore(insertBefore != nullptr ? &insertBefore->queueLink : &lock->waiters.links,
                         &MyProc->queueLink);
    lock->waiters.size++;
    lock->awaitedModes |= LOCKBIT_ON(mode);
    MyProc->waitingOnLock = lock;
    MyProc->waitingOnHolder = proclock;
    MyProc->waitingOnMode = mode;
    MyProc->waitResult = WaitPending;

    // The request was queued although it is bound to fail, so that RemoveFromWaitQueue can undo it
    // like any other wait.
    if (earlyDeadlock) {
        RemoveFromWaitQueue(MyProc, hashCode);
        return WaitFailed;
    }

    // Set before the partition lock is released: from then on a cancel or error can end the wait,
    // and LockErrorCleanup finds the queued request through this pointer.
    lockAwaited = entry;
    LWLockRelease(partitionLock);

    /* A standby session holding the pin the startup process waits for would wait forever. */
    if (RecoveryInProgress() && !InRecovery)
        CheckRecoveryConflictDeadlock();

    // Both are reset before the timer starts; done later, the reset could wipe out an expiry and
    // the check would not run.
    deadlock_state = DeadlockUnchecked;
    deadlock_check_pending = 0;
    if (!enable_sig_alarm(DeadlockTimeout, false))
        elog(FATAL, "could not set timer for process wakeup");

    /*
     * The timer's handler only notes the expiry and posts our semaphore;
     * the check itself runs here, between sleeps.
     */
    int32 result;
    bool autovacCancelled = false;
    do {
        QXSemaphoreLock(&MyProc->semaphore, true);
        if (deadlock_check_pending) {
            deadlock_check_pending = 0;
            CheckDeadLock();
        }
        // Read after the check, which may have turned it into a failure, and just once per round,
        // since another process can grant the lock at any moment. The log line and the loop test
        // then agree.
        result = MyProc->waitResult;

        // The flag is needed because deadlock_state keeps its value from round to round when
        // log_lock_waits is off.
        if (deadlock_state == DeadlockAutovacBlocker && !autovacCancelled) {
            autovacCancelled = true;
            cancel_blocking_autovacuum(entry);
        }
        if (log_lock_waits && deadlock_state != DeadlockUnchecked) {
            log_lock_wait(entry, result);
            /* These lines once per expiry. */
            deadlock_state = DeadlockNone;
        }
    } while (result == WaitPending);

    if (!disable_sig_alarm(false))
        elog(FATAL, "could not disable timer for process wakeup");

    /*
     * A grant is complete in the shared tables before our semaphore is
     * posted, so only the local bookkeeping is left: the partition lock is
     * not taken again (all waiters of a shared request are granted at once
     * and would otherwise queue up for it one behind the other).
     */
    if (result == WaitGranted) {
        lockAwaited = nullptr;
        GrantAwaitedLock();
        return WaitGranted;
    }
    LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
    lockAwaited = nullptr;
    return MyProc->waitResult;
}

// Takes one process off the queue and returns the one behind it, so that the caller can go on
// walking; null means proc had already left. It grants nothing itself: for a grant, the caller
// runs GrantLock first, while waitingOnHolder is still set.
QXPROC *ProcWakeup(QXPROC *proc, int32 result)
{
    if (SHMQueueIsDetached(&proc->queueLink))
        return nullptr;
    Assert(proc->waitResult == WaitPending);

    LOCK *lock = proc->waitingOnLock;
    QXPROC *next = next_waiter(lock, proc);
    SHMQueueDelete(&proc->queueLink);
    lock->waiters.size--;
    // Has to be in place before the semaphore is posted, as the sleeper goes by this value when it
    // wakes.
    proc->waitResult = result;
    proc->waitingOnLock = nullptr;
    proc->waitingOnHolder = nullptr;
    /* Posted once the partition lock is released: the woken process needs it soon. */
    LWLockPostAfterRelease(proc);
    return next;
}

// Walks the queue once from the front. Suppose a share mode is held and the queue is share,
// exclusive, share: the first is granted, the exclusive one enters aheadRequests, and the last
// stays queued although it fits the held modes. Otherwise a stream of share requests could keep
// the exclusive one waiting for ever.
void ProcLockWakeup(const LockMethodData *method, LOCK *lock)
{
    int32 aheadRequests = 0;
    QXPROC *proc = first_waiter(lock);

    while (proc != nullptr) {
        LockMode mode = proc->waitingOnMode;
        /* Never ahead of an earlier waiter whose request conflicts. */
        if ((method->conflicts[mode] & aheadRequests) == 0 &&
            LockCheckConflicts(method, mode, lock, proc->waitingOnHolder) == 0) {
            GrantLock(lock, proc->waitingOnHolder, mode);
            proc = ProcWakeup(proc, WaitGranted);
        } else {
            aheadRequests |= LOCKBIT_ON(mode);
            proc = next_waiter(lock, proc);
        }
    }
}

void CheckDeadLock()
{
    // The check follows waits from lock to lock, so all partitions must stand still. They are
    // taken in ascending order, so that two processes checking at once cannot block each other;
    // the caller must hold none of them.
    for (int i = 0; i < NUM_LOCK_PARTITIONS; i++)
        LWLockAcquire((LWLockId) (FirstLockTablePartitionLock + i), LWM_EXCLUSIVE);

    /* Granted or removed meanwhile: nothing to check. */
    if (MyProc->waitingOnLock != nullptr && !SHMQueueIsDetached(&MyProc->queueLink)) {
        deadlock_state = DeadLockCheck(MyProc);
        if (deadlock_state == DeadlockHard) {
            /* We are the victim; the caller sees WaitFailed and reports the cycle. */
            RemoveFromWaitQueue(MyProc, LockTagHashCode(&MyProc->waitingOnLock->lockTag));
        }
    }

    // Released from the highest down, so that another checker waiting for the lowest partition is
    // not woken only to block on the next.
    for (int i = NUM_LOCK_PARTITIONS; --i >= 0;)
        LWLockRelease((LWLockId) (FirstLockTablePartitionLock + i));
}

// Ends a wait that an error or cancel cut short. With no wait in progress only the strong-lock
// clean-up runs, and since lockAwaited is null afterwards, a second call does no harm.
void LockErrorCleanup()
{
    AbortStrongLockAcquire();
    LOCALLOCK *entry = lockAwaited;
    if (entry == nullptr)
        return;

    disable_sig_alarm(false);
    /*
     * The deadlock timer expired in the same signal as the cancel that
     * ended the wait: its check still runs, before the request goes.
     */
    if (deadlock_check_pending) {
        deadlock_check_pending = 0;
        // This may already take us off the queue as the victim, so the queue is looked at again
        // below, under the partition lock.
        CheckDeadLock();
        if (log_lock_waits && deadlock_state != DeadlockUnchecked)
            log_lock_wait(entry, MyProc->waitResult);
    }

    LWLockId partitionLock = LockTablePartitionLock(entry->hashCode);
    LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
    // A releaser may have granted the request before we got the partition lock. The shared tables
    // then already count the grant, and the local entry must be brought in line or the lock would
    // not be released later.
    if (!SHMQueueIsDetached(&MyProc->queueLink)) {
        RemoveFromWaitQueue(MyProc, entry->hashCode);
    } else if (MyProc->waitResult == WaitGranted) {
        /* Granted just before the error: keep it. */
        GrantAwaitedLock();
    }
    lockAwaited = nullptr;
    LWLockRelease(partitionLock);
}

bool IsWaitingForLock()
{
    return lockAwaited != nullptr;
}
