/*
 * Lightweight locks.
 *
 * TODO(standin:lwlock): shared lock words with waiting replace these
 * process-local holds; a single process never has to wait for itself, so
 * an exclusive hold only makes a conditional acquisition fail.
 */
#include "corvex.h"

#include "storage/lwlock.h"

namespace {

struct LocalHold {
    int exclusive; /* 0 or 1 */
    int shared;
};
LocalHold holds[NUM_FIXED_LWLOCKS];

LocalHold &hold_of(LWLockId lockid)
{
    if (lockid < 0 || lockid >= NUM_FIXED_LWLOCKS)
        elog(ERROR, "invalid lightweight lock %d", lockid);
    return holds[lockid];
}

} // namespace

void LWLockAcquire(LWLockId lockid, LWMode mode)
{
    if (!LWLockConditionalAcquire(lockid, mode))
        elog(ERROR, "lightweight lock %d is already held by this process", lockid);
}

bool LWLockConditionalAcquire(LWLockId lockid, LWMode mode)
{
    LocalHold &h = hold_of(lockid);
    if (h.exclusive || (mode == LWM_EXCLUSIVE && h.shared > 0))
        return false;
    if (mode == LWM_EXCLUSIVE)
        h.exclusive = 1;
    else
        h.shared++;
    return true;
}

void LWLockRelease(LWLockId lockid)
{
    LocalHold &h = hold_of(lockid);
    if (h.exclusive)
        h.exclusive = 0;
    else if (h.shared > 0)
        h.shared--;
    else
        elog(ERROR, "lock %d is not held", lockid);
}
