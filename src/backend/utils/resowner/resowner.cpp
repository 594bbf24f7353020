/*
 * Resource owners: per-kind arrays of held resources, the owner tree, and
 * the three-phase release.
 */
#include "corvex.h"

#include "access/tupdesc.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "access/hash.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "utils/catcache.h"
#include "utils/plancache.h"
#include "utils/relcache.h"
#include "utils/scope_restore.h"
#include "utils/snapmgr.h"

// Records the resources a piece of work holds, so they can be given back even when an error cuts
// that work short. Each owner has one growable array per resource kind plus a small lock cache,
// and owners form a tree through parent, first_child and next_sibling. ResourceOwnerRelease
// handles one phase for a whole subtree, so a caller runs it once per phase before deleting or
// reusing the owner. The release calls take no owner argument: they find it in
// CurrentResourceOwner and remove their own record through a Forget operation. Owners start as
// zeroed memory and end with pfree, so no destructor ever runs, hence the assertion.
static_assert(std::is_trivially_destructible_v<ResourceOwnerData>);

ResourceOwner CurrentResourceOwner = nullptr;
ResourceOwner CurTransactionResourceOwner = nullptr;
ResourceOwner TopTransactionResourceOwner = nullptr;

// A node of the callback list. The pair of callback and arg identifies a registration, so one
// function may be registered with several arguments.
struct ReleaseCallbackItem {
    ReleaseCallbackItem *next;
    ResourceReleaseCallback callback;
    void *arg;
};
static ReleaseCallbackItem *ResourceRelease_callbacks = nullptr;
// True exactly while the callback list is not empty; both the register and the unregister function
// keep it in step.
bool ResourceReleaseCallbacksSet = false;

/* ---- the per-kind arrays ---- */

void resowner_detail::grow(void **array, int32 *capacity, Size elemsize)
{
    /* The capacity changes only once the allocation has succeeded: a failure leaves the array usable as it was. */
    if (*array == nullptr) {
        *array = MemoryContextAlloc(TopMemoryContext, elemsize * 16);
        *capacity = 16;
    } else {
        // Capacities run 16, 32, 64 and so on. repalloc may move the array, so pointers into it
        // taken earlier must not be used afterwards.
        const int32 doubled = *capacity * 2;
        *array = repalloc(*array, elemsize * Size(doubled));
        *capacity = doubled;
    }
}

// Searches from the second newest record down, so the caller must already have compared the newest
// one. With a count of 0 or 1 the loop never runs. Of several equal records only the latest goes.
// Example: for A B C D and value B, i is 1, the 4 - 1 - 1 = 2 records after it move down, and A C
// D remain.
bool resowner_detail::forget_older(void *array, int32 *count, Size elemsize, const void *value)
{
    char *records = static_cast<char *>(array);
    for (int32 i = *count - 2; i >= 0; i--) {
        char *record = records + Size(i) * elemsize;
        if (memcmp(record, value, elemsize) == 0) {
            /* The later records move down: the order is kept. */
            memmove(record, record + elemsize, Size(*count - 1 - i) * elemsize);
            (*count)--;
            return true;
        }
    }
    return false;
}

void resowner_detail::not_owned_catcache_ref(ResourceOwner owner, HeapTuple tuple)
{
    elog(ERROR, "catcache reference %p is not owned by resource owner %s", (void *) tuple, owner->name);
    __builtin_unreachable(); /* elog(ERROR) does not return */
}

void resowner_detail::not_owned_buffer(ResourceOwner owner, Buffer buffer)
{
    elog(ERROR, "buffer %d is not owned by resource owner %s", buffer, owner->name);
    __builtin_unreachable(); /* elog(ERROR) does not return */
}

void resowner_detail::not_owned_relation_ref(ResourceOwner owner, Relation rel)
{
    elog(ERROR, "relcache reference %s is not owned by resource owner %s", RelationGetRelationName(rel), owner->name);
    __builtin_unreachable(); /* elog(ERROR) does not return */
}

using resowner_detail::enlarge;
using resowner_detail::forget;
using resowner_detail::remember;

// An array is null until it first grows, so a kind the owner never used has nothing to free.
template <typename T>
static void free_array(ResourceArray<T> &ra)
{
    if (ra.array)
        pfree(ra.array);
}

/* ---- the owner tree ---- */

ResourceOwner ResourceOwnerCreate(ResourceOwner parent, const char *name)
{
    // Zeroing gives null arrays, zero counts and no links. TopMemoryContext keeps the owner alive
    // across transactions until it is freed explicitly.
    auto owner = (ResourceOwner) MemoryContextAllocZero(TopMemoryContext, sizeof(ResourceOwnerData));
    // Only the pointer is kept, so the string must live as long as the owner; the error messages
    // read it.
    owner->name = name;
    if (parent) {
        owner->parent = parent;
        owner->next_sibling = parent->first_child;
        parent->first_child = owner;
    }
    return owner;
}

// Handles a single phase, children before their parent, so what a child passes up in the lock
// phase is already with the parent when its turn comes.
static void ResourceOwnerReleaseInternal(ResourceOwner owner, ResourceReleasePhase phase, bool isCommit,
                                         bool isTopLevel)
{
    for (ResourceOwner child = owner->first_child; child != nullptr; child = child->next_sibling)
        ResourceOwnerReleaseInternal(child, phase, isCommit, isTopLevel);

    ResourceOwner save = CurrentResourceOwner;
    // The release calls look for the record in CurrentResourceOwner; with another owner current
    // they would not find it.
    CurrentResourceOwner = owner;

    if (phase == RELEASE_BEFORE_LOCKS) {
        /* The release calls remove the records through the Forget operations. */
        while (owner->buffers.count > 0) {
            // Taking the newest record each time avoids moving others down. The count and array
            // are read afresh on every pass because ReleaseBuffer changes them; the loop ends only
            // because that call forgets the record.
            Buffer res = owner->buffers.array[owner->buffers.count - 1];
            // By commit the normal code should have released everything, so a leftover is reported
            // as a leak. After an abort leftovers are expected and go silently.
            if (isCommit)
                PrintBufferLeakWarning(res);
            ReleaseBuffer(res);
        }
        while (owner->relrefs.count > 0) {
            Relation res = owner->relrefs.array[owner->relrefs.count - 1];
            if (isCommit)
                ereport(WARNING, (errmsg("relcache reference leak: relation \"%s\" not closed",
                                         RelationGetRelationName(res))));
            RelationClose(res);
        }
    } else if (phase == RELEASE_LOCKS) {
        if (isTopLevel) {
            // At top level the locks go all at once, not owner by owner. The recursion reaches
            // each owner in the tree, and this test makes the calls happen for just one of them.
            if (owner == TopTransactionResourceOwner) {
                ProcReleaseLocks(isCommit);
                ReleasePredicateLocks(isCommit);
            }
        } else if (isCommit) {
            // A committing subtransaction hands its locks to the parent owner, so the owner must
            // still be linked to its parent in this phase.
            LockReassignCurrentOwner();
        } else {
            LockReleaseCurrentOwner();
        }
    } else if (phase == RELEASE_AFTER_LOCKS) {
        while (owner->catrefs.count > 0) {
            HeapTuple res = owner->catrefs.array[owner->catrefs.count - 1];
            if (isCommit)
                PrintCatCacheLeakWarning(res);
            ReleaseCatCache(res);
        }
        while (owner->catlistrefs.count > 0) {
            CatCList *res = owner->catlistrefs.array[owner->catlistrefs.count - 1];
            if (isCommit)
                PrintCatCacheListLeakWarning(res);
            ReleaseCatCacheList(res);
        }
        while (owner->planrefs.count > 0) {
            CachedPlan *res = owner->planrefs.array[owner->planrefs.count - 1];
            if (isCommit)
                ereport(WARNING, (errmsg("plancache reference leak: plan %p not closed", (void *) res)));
            // True asks the call to drop the owner's record as well, which this loop needs in
            // order to end.
            ReleaseCachedPlan(res, true);
        }
        while (owner->tupdescs.count > 0) {
            tupleDesc *res = owner->tupdescs.array[owner->tupdescs.count - 1];
            // The descriptor's fields are read before the count is lowered, since that may free
            // it.
            if (isCommit)
                ereport(WARNING, (errmsg("TupleDesc reference leak: TupleDesc %p (%u,%d) still referenced",
                                         (void *) res, res->tdtypeid, res->tdtypmod)));
            DecrTupleDescRefCount(res);
        }
        while (owner->snapshots.count > 0) {
            Snapshot res = owner->snapshots.array[owner->snapshots.count - 1];
            if (isCommit)
                ereport(WARNING, (errmsg("Snapshot reference leak: Snapshot %p still referenced", (void *) res)));
            UnregisterSnapshot(res);
        }
        while (owner->files.count > 0) {
            File res = owner->files.array[owner->files.count - 1];
            if (isCommit)
                ereport(WARNING, (errmsg("temporary file leak: File %d still referenced", res)));
            FileClose(res);
        }
        ReleaseResources_hash();
    }

    // Runs once per owner in the subtree and per phase, after that owner's own resources for the
    // phase are gone and while it is still current.
    for (ReleaseCallbackItem *item = ResourceRelease_callbacks; item != nullptr; item = item->next)
        (*item->callback)(phase, isCommit, isTopLevel, item->arg);

    CurrentResourceOwner = save;
}


// The short path is closed to top-level releases, because the lock release there does not depend
// on what the owner has recorded.
void ResourceOwnerRelease(ResourceOwner owner, ResourceReleasePhase phase, bool isCommit, bool isTopLevel)
{
    /* The common empty subtransaction: no release call can fail, and the owner is put back by hand. */
    if (!isTopLevel && ResourceOwnerReleaseIsEmpty(owner)) {
        // The hash cleanup is the one step the short path keeps, in the same phase and under the
        // same current owner as in the full path.
        if (phase == RELEASE_AFTER_LOCKS) {
            ResourceOwner save = CurrentResourceOwner;
            CurrentResourceOwner = owner;
            ReleaseResources_hash();
            CurrentResourceOwner = save;
        }
        return;
    }
    /* A release call that raises leaves the caller's owner current again. */
    RestoreOnExit<ResourceOwner> keep_owner(CurrentResourceOwner);
    ResourceOwnerReleaseInternal(owner, phase, isCommit, isTopLevel);
}

void ResourceOwnerDelete(ResourceOwner owner)
{
    // Deleting frees the arrays, not the resources listed in them, so all release phases must have
    // run first.
    Assert(owner != CurrentResourceOwner);
    Assert(owner->buffers.count == 0 && owner->catrefs.count == 0 && owner->catlistrefs.count == 0 &&
           owner->relrefs.count == 0 && owner->planrefs.count == 0 && owner->tupdescs.count == 0 &&
           owner->snapshots.count == 0 && owner->files.count == 0);

    // Each child unlinks itself while being deleted, which moves first_child on and ends the loop.
    while (owner->first_child != nullptr)
        ResourceOwnerDelete(owner->first_child);

    // Takes the owner off its parent's list before the memory goes, so the list never points at
    // freed memory.
    ResourceOwnerNewParent(owner, nullptr);

    free_array(owner->buffers);
    free_array(owner->catrefs);
    free_array(owner->catlistrefs);
    free_array(owner->relrefs);
    free_array(owner->planrefs);
    free_array(owner->tupdescs);
    free_array(owner->snapshots);
    free_array(owner->files);
    pfree(owner);
}

/* An array grown past its first size is freed: a kept owner then holds at most the first size of each kind. */
template <typename T>
static void trim_array(ResourceArray<T> &ra)
{
    if (ra.capacity > 16) {
        pfree(ra.array);
        // grow picks a fresh allocation by the null pointer, so pointer and capacity are cleared
        // together and the next growth starts again at 16.
        ra.array = nullptr;
        ra.capacity = 0;
    }
}

// On false the owner is unchanged and still linked. On true it is a root without locks that keeps
// its name and its arrays of first size.
bool ResourceOwnerDetachForReuse(ResourceOwner owner)
{
    Assert(owner != CurrentResourceOwner);
    if (!ResourceOwnerHoldsNoRecords(owner))
        return false;
    ResourceOwnerNewParent(owner, nullptr);
    /* every lock went back or to the parent in the release phases */
    owner->mayHoldLocks = false;
    owner->nlocks = 0;
    trim_array(owner->buffers);
    trim_array(owner->catrefs);
    trim_array(owner->catlistrefs);
    trim_array(owner->relrefs);
    trim_array(owner->planrefs);
    trim_array(owner->tupdescs);
    trim_array(owner->snapshots);
    trim_array(owner->files);
    return true;
}

ResourceOwner ResourceOwnerGetParent(ResourceOwner owner)
{
    return owner->parent;
}

// Unlinks the owner from its old parent, then puts it at the head of the new parent's children; a
// null newparent makes it a root. The new parent must not be a descendant of the owner, or the
// tree would become a cycle.
void ResourceOwnerNewParent(ResourceOwner owner, ResourceOwner newparent)
{
    if (ResourceOwner oldparent = owner->parent) {
        if (owner == oldparent->first_child) {
            oldparent->first_child = owner->next_sibling;
        } else {
            ResourceOwner child = oldparent->first_child;
            // Siblings are linked one way, so the predecessor has to be searched for. Example: to
            // take B out of A, B, C the walk stops at A, whose next becomes C.
            while (child->next_sibling != owner)
                child = child->next_sibling;
            child->next_sibling = owner->next_sibling;
        }
    }
    if (newparent) {
        Assert(owner != newparent);
        owner->parent = newparent;
        owner->next_sibling = newparent->first_child;
        newparent->first_child = owner;
    } else {
        owner->parent = nullptr;
        owner->next_sibling = nullptr;
    }
}

// New entries go to the head, so the latest registration runs first. Duplicates are not checked: a
// pair registered twice is called twice.
void RegisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg)
{
    auto item = (ReleaseCallbackItem *) MemoryContextAlloc(TopMemoryContext, sizeof(ReleaseCallbackItem));
    item->callback = callback;
    item->arg = arg;
    item->next = ResourceRelease_callbacks;
    ResourceRelease_callbacks = item;
    ResourceReleaseCallbacksSet = true;
}

// Removes only the newest matching registration; a pair that is not found is ignored.
void UnregisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg)
{
    ReleaseCallbackItem *prev = nullptr;
    for (ReleaseCallbackItem *item = ResourceRelease_callbacks; item != nullptr; prev = item, item = item->next) {
        if (item->callback == callback && item->arg == arg) {
            if (prev)
                prev->next = item->next;
            else
                ResourceRelease_callbacks = item->next;
            pfree(item);
            ResourceReleaseCallbacksSet = ResourceRelease_callbacks != nullptr;
            // The loop step would read the freed item, so the search has to stop here.
            return;
        }
    }
}

/* ---- the per-kind operations ---- */

void ResourceOwnerEnlargeCatCacheListRefs(ResourceOwner owner) { enlarge(owner->catlistrefs); }
// Each kind follows the same order: Enlarge before the resource is taken, so that running out of
// memory strikes while nothing can be lost, then Remember once it is held, and Forget when it is
// given back.
void ResourceOwnerRememberCatCacheListRef(ResourceOwner owner, CatCList *list)
{
    remember(owner->catlistrefs, list);
}
void ResourceOwnerForgetCatCacheListRef(ResourceOwner owner, CatCList *list)
{
    if (!forget(owner->catlistrefs, list))
        elog(ERROR, "catcache list reference %p is not owned by resource owner %s", (void *) list, owner->name);
}

void ResourceOwnerEnlargePlanCacheRefs(ResourceOwner owner) { enlarge(owner->planrefs); }
void ResourceOwnerRememberPlanCacheRef(ResourceOwner owner, CachedPlan *plan) { remember(owner->planrefs, plan); }
void ResourceOwnerForgetPlanCacheRef(ResourceOwner owner, CachedPlan *plan)
{
    if (!forget(owner->planrefs, plan))
        elog(ERROR, "plancache reference %p is not owned by resource owner %s", (void *) plan, owner->name);
}

void ResourceOwnerEnlargeTupleDescs(ResourceOwner owner) { enlarge(owner->tupdescs); }
void ResourceOwnerRememberTupleDesc(ResourceOwner owner, tupleDesc *tupdesc) { remember(owner->tupdescs, tupdesc); }
void ResourceOwnerForgetTupleDesc(ResourceOwner owner, tupleDesc *tupdesc)
{
    if (!forget(owner->tupdescs, tupdesc))
        elog(ERROR, "tupdesc reference %p is not owned by resource owner %s", (void *) tupdesc, owner->name);
}

void ResourceOwnerEnlargeSnapshots(ResourceOwner owner) { enlarge(owner->snapshots); }
void ResourceOwnerRememberSnapshot(ResourceOwner owner, Snapshot snapshot) { remember(owner->snapshots, snapshot); }
void ResourceOwnerForgetSnapshot(ResourceOwner owner, Snapshot snapshot)
{
    if (!forget(owner->snapshots, snapshot))
        elog(ERROR, "snapshot reference %p is not owned by resource owner %s", (void *) snapshot, owner->name);
}

void ResourceOwnerEnlargeFiles(ResourceOwner owner) { enlarge(owner->files); }
void ResourceOwnerRememberFile(ResourceOwner owner, File file) { remember(owner->files, file); }
void ResourceOwnerForgetFile(ResourceOwner owner, File file)
{
    /* The spelling of this message is the documented one. */
    if (!forget(owner->files, file))
        elog(ERROR, "temporery file %d is not owned by resource owner %s", file, owner->name);
}

// nlocks doubles as the overflow mark. The entry that finds the cache full is not stored but
// raises nlocks to RESOWNER_LOCK_CACHE_SIZE + 1, where it stays; from then on the cache is no
// complete list.
void ResourceOwnerRememberLock(ResourceOwner owner, LOCALLOCK *locallock)
{
    // Forgetting locks does not clear this flag again; ResourceOwnerDetachForReuse does.
    owner->mayHoldLocks = true;
    if (owner->nlocks < RESOWNER_LOCK_CACHE_SIZE)
        owner->locks[owner->nlocks] = locallock;
    if (owner->nlocks <= RESOWNER_LOCK_CACHE_SIZE)
        owner->nlocks++;
}

void ResourceOwnerForgetLock(ResourceOwner owner, LOCALLOCK *locallock)
{
    if (ResourceOwnerLocksOverflowed(owner))
        return;
    for (int32 i = owner->nlocks - 1; i >= 0; i--) {
        if (owner->locks[i] == locallock) {
            // The last entry fills the gap, so order is not kept here, unlike in the arrays: A B C
            // without A becomes C B.
            owner->locks[i] = owner->locks[--owner->nlocks];
            return;
        }
    }
    /* The lock manager remembers every hold it forgets: a miss is its own fault, not the user's. */
    Assert(false);
}

// Sets the same value that ResourceOwnerRememberLock reaches when the cache runs over.
void ResourceOwnerMarkLocksOverflowed(ResourceOwner owner) { owner->nlocks = RESOWNER_LOCK_CACHE_SIZE + 1; }

void ResourceOwnerClearLocks(ResourceOwner owner) { owner->nlocks = 0; }

/* Test access to the array sizes. */
int32 ResourceOwnerBufferCapacity(ResourceOwner owner) { return owner->buffers.capacity; }
// The pointer holds only until the array next grows or is freed.
const Buffer *ResourceOwnerBufferArray(ResourceOwner owner) { return owner->buffers.array; }
