/*
 * The per-process slots.
 *
 * TODO(standin:shmem): slots are handed out from shared memory once it exists; no
 * process has one yet.
 */
#include "corvex.h"

#include "storage/lock.h"
#include "storage/proc.h"

QXPROC *MyProc = nullptr;

void ProcReleaseLocks(bool)
{
    /* TODO(standin:lmgr): LockReleaseAll on the default and user lock methods. */
    for (ResourceOwner &holder : StandinLockHolder)
        holder = nullptr;
}
