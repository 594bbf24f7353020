/*
 * Process slots: creation at start-up, hand-out from the free lists at
 * process start, return at exit.
 */
#include "corvex.h"

#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "qxmaster/autovacuum.h"
#include "replication/syncrep.h"
#include "storage/deadlock.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/qmsignal.h"

#include <signal.h>

QXPROC *MyProc = nullptr;
ProcXactRecord *MyQxXact = nullptr;
ProcHeader *ProcGlobal = nullptr;
QXPROC *AuxiliaryProcs = nullptr;
QXPROC *PreparedXactProcs = nullptr;

namespace {

volatile SpinLockWord *ProcStructLock = nullptr;

/* Slots with a semaphore, latch and fast-path lock: backends and auxiliaries. */
int SemaphoredSlots()
{
    return MaxBackends + NUM_AUXILIARY_PROCS;
}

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
    proc->waitingOnLock = nullptr;
    proc->waitingOnHolder = nullptr;
    proc->syncWaitPosition.xlogid = 0;
    proc->syncWaitPosition.xrecoff = 0;
    proc->syncWaitState = 0;
    SHMQueueElemInit(&proc->syncQueueLink);
}

void ProcKill(int, Datum)
{
    Assert(MyProc != nullptr);
    SyncRepCleanupAtProcExit();
    LWLockReleaseAll();
    DisownLatch(&MyProc->wakeLatch);

    SpinAcquire(ProcStructLock);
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
    auxproc->processId = 0;
    MyProc = nullptr;
    ProcGlobal->sharedSpinsPerDelay = update_spins_per_delay(ProcGlobal->sharedSpinsPerDelay);
    SpinRelease(ProcStructLock);
}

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
    memset(procs, 0, (Size) total * sizeof(QXPROC));
    auto *records = static_cast<ProcXactRecord *>(ShmemAlloc(mul_size((Size) total, sizeof(ProcXactRecord))));
    if (records == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    memset(records, 0, (Size) total * sizeof(ProcXactRecord));
    ProcGlobal->procSlots = procs;
    ProcGlobal->xactRecords = records;
    ProcGlobal->slotCount = (uint32) total;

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
    if (MyProc == nullptr)
        ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS), errmsg("sorry, too many clients already")));

    MyQxXact = &ProcGlobal->xactRecords[MyProc->slotIndex];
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

void ProcReleaseLocks(bool)
{
    /* TODO(standin:lmgr): LockReleaseAll on the default and user lock methods. */
    for (ResourceOwner &holder : StandinLockHolder)
        holder = nullptr;
}
