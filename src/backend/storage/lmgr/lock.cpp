/*
 * Lock ownership at the end of subtransactions.
 *
 * TODO(standin:lmgr): the lock manager's shared lock table and the local
 * lock table replace the numbered slots here.
 */
#include "corvex.h"

#include "storage/lock.h"
#include "utils/resowner.h"

ResourceOwner StandinLockHolder[STANDIN_LOCK_COUNT];

void LockReassignCurrentOwner()
{
    ResourceOwner parent = ResourceOwnerGetParent(CurrentResourceOwner);
    for (ResourceOwner &holder : StandinLockHolder)
        if (holder == CurrentResourceOwner)
            holder = parent;
}

void LockReleaseCurrentOwner()
{
    for (ResourceOwner &holder : StandinLockHolder)
        if (holder == CurrentResourceOwner)
            holder = nullptr;
}

/* TODO(standin:lmgr): the lock and proclock tables; until then they take no shared memory. */
Size LockShmemSize()
{
    return 0;
}

void InitLocks() {}
