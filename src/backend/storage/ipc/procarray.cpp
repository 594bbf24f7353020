/*
 * The proc array of running processes.
 *
 * TODO(standin:procarray): the shared array with snapshot building; until
 * then it takes no shared memory and lookups scan the process slots.
 */
#include "corvex.h"

#include "access/transam.h"
#include "storage/proc.h"
#include "storage/procarray.h"

/* TODO(standin:procarray): set by snapshot building (GetSnapshotData). */
TransactionId TransactionXmin = FirstNormalTransactionId;

Size ProcArrayShmemSize()
{
    return 0;
}

void CreateSharedProcArray() {}

void ProcArrayAdd(QXPROC *) {}

void ProcArrayRemove(QXPROC *, TransactionId) {}

QXPROC *BackendPidGetProc(int pid)
{
    if (pid == 0 || ProcGlobal == nullptr)
        return nullptr;
    for (uint32 i = 0; i < ProcGlobal->slotCount; i++) {
        QXPROC *proc = &ProcGlobal->procSlots[i];
        if (proc->processId == pid)
            return proc;
    }
    return nullptr;
}
