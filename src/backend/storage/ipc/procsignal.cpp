/*
 * Process signals between backends and auxiliary processes: reason flags in
 * shared slots, carried by SIGUSR1.
 */
#include "corvex.h"

#include "commands/async.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/sinval.h"
#include "tcop/tcopprot.h"

#include <signal.h>

namespace {

ProcSignalEntry *ProcSignalSlots = nullptr;
volatile ProcSignalEntry *MyProcSignalSlot = nullptr;

void CleanupProcSignalState(int, Datum arg)
{
    int slotNumber = DatumGetInt32(arg);
    volatile ProcSignalEntry *slot = &ProcSignalSlots[slotNumber - 1];

    /* Stop the handler from looking at a slot that may soon be someone else's. */
    MyProcSignalSlot = nullptr;
    if (slot->ownerPid != MyProcPid) {
        elog(LOG, "process %d releasing ProcSignal slot %d, but it contains %d", MyProcPid, slotNumber,
             (int) slot->ownerPid);
        return;
    }
    slot->ownerPid = 0;
}

/* Handler context: tests and clears one flag of the own slot. */
bool CheckProcSignal(ProcSignalCause reason)
{
    volatile ProcSignalEntry *slot = MyProcSignalSlot;

    if (slot == nullptr)
        return false;
    if (slot->flags[reason]) {
        /* Cleared before acting, so that a signal arriving now is not lost. */
        slot->flags[reason] = 0;
        return true;
    }
    return false;
}

} // namespace

Size ProcSignalShmemSize()
{
    return mul_size((Size) NumProcSignalSlots, sizeof(ProcSignalEntry));
}

void ProcSignalShmemInit()
{
    Size size = ProcSignalShmemSize();
    bool found;

    ProcSignalSlots = static_cast<ProcSignalEntry *>(ShmemInitStruct("ProcSignalSlots", size, &found));
    if (!found)
        memset(ProcSignalSlots, 0, size);
}

void ProcSignalInit(int slotNumber)
{
    Assert(slotNumber >= 1 && slotNumber <= NumProcSignalSlots);
    volatile ProcSignalEntry *slot = &ProcSignalSlots[slotNumber - 1];

    if (slot->ownerPid != 0)
        elog(LOG, "process %d taking over ProcSignal slot %d, but it's not empty", MyProcPid, slotNumber);
    for (int i = 0; i < NUM_PROCSIGNALS; i++)
        slot->flags[i] = 0;
    slot->ownerPid = MyProcPid;
    MyProcSignalSlot = slot;
    on_shmem_exit(CleanupProcSignalState, Int32GetDatum(slotNumber));
}

int SendProcSignal(int pid, ProcSignalCause reason, int backendId)
{
    volatile ProcSignalEntry *slot = nullptr;

    if (backendId != InvalidBackendId) {
        if (backendId >= 1 && backendId <= NumProcSignalSlots && ProcSignalSlots[backendId - 1].ownerPid == pid)
            slot = &ProcSignalSlots[backendId - 1];
    } else {
        /* From the top: auxiliary processes live in the highest slots. */
        for (int i = NumProcSignalSlots - 1; i >= 0; i--) {
            if (ProcSignalSlots[i].ownerPid == pid) {
                slot = &ProcSignalSlots[i];
                break;
            }
        }
    }
    if (slot == nullptr || pid == 0) {
        errno = ESRCH;
        return -1;
    }
    /* Raised before the signal: the receiver clears before it acts. */
    slot->flags[reason] = 1;
    return kill(pid, SIGUSR1);
}

void procsignal_sigusr1_handler(int)
{
    int save_errno = errno;

    if (CheckProcSignal(PSC_CATCHUP))
        HandleCatchupInterrupt();
    if (CheckProcSignal(PSC_NOTIFY))
        HandleNotifyInterrupt();
    if (CheckProcSignal(PSC_CONFLICT_DATABASE))
        RecoveryConflictInterrupt(PSC_CONFLICT_DATABASE);
    if (CheckProcSignal(PSC_CONFLICT_TABLESPACE))
        RecoveryConflictInterrupt(PSC_CONFLICT_TABLESPACE);
    if (CheckProcSignal(PSC_CONFLICT_LOCK))
        RecoveryConflictInterrupt(PSC_CONFLICT_LOCK);
    if (CheckProcSignal(PSC_CONFLICT_SNAPSHOT))
        RecoveryConflictInterrupt(PSC_CONFLICT_SNAPSHOT);
    if (CheckProcSignal(PSC_CONFLICT_DEADLOCK))
        RecoveryConflictInterrupt(PSC_CONFLICT_DEADLOCK);
    if (CheckProcSignal(PSC_CONFLICT_BUFFERPIN))
        RecoveryConflictInterrupt(PSC_CONFLICT_BUFFERPIN);

    latch_sigusr1_handler();
    errno = save_errno;
}
