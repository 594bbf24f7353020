/*
 * Weak stand-ins for the release calls of the resource kinds; see
 * utils/resowner_services.h. Each removes the owner's record as the real
 * release does.
 *
 * TODO(standin): delete each definition when its subsystem lands.
 */
#include "corvex.h"

#include "utils/resowner_services.h"

#include <map>

// Supplies weak definitions of the release and warning calls, which the linker drops in favour of
// an ordinary definition of the same name. Each per-record release forgets its record in
// CurrentResourceOwner, which is what ends the release loops. Locks are modelled by a map from
// lock id to owner, so their handover and release can be observed.
#define STANDIN __attribute__((weak))

STANDIN void ReleaseBuffer(Buffer buffer) { ResourceOwnerForgetBuffer(CurrentResourceOwner, buffer); }
STANDIN void PrintBufferLeakWarning(Buffer buffer)
{
    // Buffer numbers start at 1 while the message counts from 0.
    ereport(WARNING, (errmsg("buffer refcount leak: [%03d] (rel=%s, blockNum=%u, flags=0x%x, refcount=%u %d)",
                             buffer - 1, "?", 0u, 0u, 0u, 1)));
}
STANDIN void RelationClose(Relation relation)
{
    relation->rd_refcnt--;
    ResourceOwnerForgetRelationRef(CurrentResourceOwner, relation);
}
STANDIN void ReleaseCatCache(HeapTuple tuple) { ResourceOwnerForgetCatCacheRef(CurrentResourceOwner, tuple); }
STANDIN void PrintCatCacheLeakWarning(HeapTuple tuple)
{
    ereport(WARNING, (errmsg("cache reference leak: cache %s (%d), tuple %u/%u has count %d", "?", 0, 0u, 0u, 1)));
    (void) tuple;
}
STANDIN void ReleaseCatCacheList(CatCList *list) { ResourceOwnerForgetCatCacheListRef(CurrentResourceOwner, list); }
STANDIN void PrintCatCacheListLeakWarning(CatCList *list)
{
    ereport(WARNING, (errmsg("cache reference leak: cache %s (%d), list %p has count %d", "?", 0, (void *) list, 1)));
}
STANDIN void ReleaseCachedPlan(CachedPlan *plan, bool useResOwner)
{
    // Without the flag the owner's record is left alone.
    if (useResOwner)
        ResourceOwnerForgetPlanCacheRef(CurrentResourceOwner, plan);
}
STANDIN void UnregisterSnapshot(Snapshot snapshot) { ResourceOwnerForgetSnapshot(CurrentResourceOwner, snapshot); }
STANDIN void FileClose(File file) { ResourceOwnerForgetFile(CurrentResourceOwner, file); }
STANDIN void ReleaseResources_hash() {}

namespace {
// A local static is built on first use, so the map is ready whenever it is called.
std::map<int, ResourceOwner> &locks()
{
    static std::map<int, ResourceOwner> held;
    return held;
}
} // namespace

// One holder per id: acquiring again replaces the former owner.
void standin_lock_acquire(int lockid) { locks()[lockid] = CurrentResourceOwner; }
ResourceOwner standin_lock_holder(int lockid)
{
    // find is used because operator[] would insert an entry for an unknown id.
    auto it = locks().find(lockid);
    return it == locks().end() ? nullptr : it->second;
}
STANDIN void ProcReleaseLocks(bool) { locks().clear(); }
STANDIN void ReleasePredicateLocks(bool) {}
STANDIN void LockReassignCurrentOwner()
{
    for (auto &[id, owner] : locks())
        if (owner == CurrentResourceOwner)
            owner = ResourceOwnerGetParent(CurrentResourceOwner);
}
STANDIN void LockReleaseCurrentOwner()
{
    for (auto it = locks().begin(); it != locks().end();) {
        // erase returns the next position; the erased iterator must not be advanced.
        if (it->second == CurrentResourceOwner)
            it = locks().erase(it);
        else
            ++it;
    }
}
