/*
 * Resource owners: the records of buffer pins, catalog-cache references,
 * relation references, cached-plan references, reference-counted row
 * descriptors, registered snapshots and temporary files held by a unit of
 * work (transaction, subtransaction, portal), released in three phases when
 * the unit ends. Code that acquires one of these resources records it in
 * CurrentResourceOwner and forgets the record when it gives it back.
 */
#pragma once

#include "corvex.h"

struct ResourceOwnerData;
using ResourceOwner = ResourceOwnerData *;

struct RelationData;
using Relation = RelationData *;
struct tupleDesc;
struct SnapshotData;
using Snapshot = SnapshotData *;
struct HeapTupleData;
using HeapTuple = HeapTupleData *;
struct CatCList;
struct CachedPlan;
struct LOCALLOCK;
using Buffer = int32;
using File = int32;

extern ResourceOwner CurrentResourceOwner;
extern ResourceOwner CurTransactionResourceOwner;
extern ResourceOwner TopTransactionResourceOwner;

enum ResourceReleasePhase {
    RELEASE_BEFORE_LOCKS = 0,
    RELEASE_LOCKS = 1,
    RELEASE_AFTER_LOCKS = 2,
};

using ResourceReleaseCallback = void (*)(ResourceReleasePhase phase, bool isCommit, bool isTopLevel,
                                         void *arg);

/* A new empty owner in TopMemoryContext; the name is not copied. */
ResourceOwner ResourceOwnerCreate(ResourceOwner parent, const char *name);
/*
 * Makes a released owner ready to serve again, as an owner of the same
 * name, once ResourceOwnerNewParent links it in: unlinked from its parent,
 * no lock, arrays grown past their first size freed. False, and nothing
 * done, when it has a child or any record left (it is to be deleted then).
 */
bool ResourceOwnerDetachForReuse(ResourceOwner owner);
/* Releases one phase for the owner and its descendants; run phases 0, 1, 2 in order. */
void ResourceOwnerRelease(ResourceOwner owner, ResourceReleasePhase phase, bool isCommit, bool isTopLevel);
/* Deletes the owner and its descendants; they must have been released. */
void ResourceOwnerDelete(ResourceOwner owner);
ResourceOwner ResourceOwnerGetParent(ResourceOwner owner);
/* Moves the owner under newparent (as first child), or detaches it when null. */
void ResourceOwnerNewParent(ResourceOwner owner, ResourceOwner newparent);
void RegisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg);
void UnregisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg);

/*
 * Per kind: Enlarge before acquiring (may allocate), Remember once held
 * (never allocates), Forget when given back (raises when not recorded).
 * The buffer operations accept a null owner and then do nothing.
 */
/* The buffer, catalog-cache tuple and relation kinds are inline below. */
void ResourceOwnerEnlargeCatCacheListRefs(ResourceOwner owner);
void ResourceOwnerRememberCatCacheListRef(ResourceOwner owner, CatCList *list);
void ResourceOwnerForgetCatCacheListRef(ResourceOwner owner, CatCList *list);
void ResourceOwnerEnlargePlanCacheRefs(ResourceOwner owner);
void ResourceOwnerRememberPlanCacheRef(ResourceOwner owner, CachedPlan *plan);
void ResourceOwnerForgetPlanCacheRef(ResourceOwner owner, CachedPlan *plan);
void ResourceOwnerEnlargeTupleDescs(ResourceOwner owner);
void ResourceOwnerRememberTupleDesc(ResourceOwner owner, tupleDesc *tupdesc);
void ResourceOwnerForgetTupleDesc(ResourceOwner owner, tupleDesc *tupdesc);
void ResourceOwnerEnlargeSnapshots(ResourceOwner owner);
void ResourceOwnerRememberSnapshot(ResourceOwner owner, Snapshot snapshot);
void ResourceOwnerForgetSnapshot(ResourceOwner owner, Snapshot snapshot);
void ResourceOwnerEnlargeFiles(ResourceOwner owner);
void ResourceOwnerRememberFile(ResourceOwner owner, File file);
void ResourceOwnerForgetFile(ResourceOwner owner, File file);

/*
 * The owner's local locks, kept by the lock manager as a hold of a new owner
 * begins and ends. Only the first RESOWNER_LOCK_CACHE_SIZE are remembered;
 * past that the owner is marked overflowed and its end scans the whole local
 * lock table.
 */
constexpr int32 RESOWNER_LOCK_CACHE_SIZE = 16;
void ResourceOwnerRememberLock(ResourceOwner owner, LOCALLOCK *locallock);
void ResourceOwnerForgetLock(ResourceOwner owner, LOCALLOCK *locallock);
/* Marks the owner's lock cache overflowed (while the lock manager works through it). */
void ResourceOwnerMarkLocksOverflowed(ResourceOwner owner);
/* Marks the owner as holding no lock: every hold went back or to the parent. */
void ResourceOwnerClearLocks(ResourceOwner owner);

/* Slots in the owner's buffer array and the array itself (diagnostics). */
int32 ResourceOwnerBufferCapacity(ResourceOwner owner);
const Buffer *ResourceOwnerBufferArray(ResourceOwner owner);

/* ---- the records ---- */

/* Records of one kind: values in the order they were remembered. */
template <typename T>
struct ResourceArray {
    int32 count;
    T *array;
    int32 capacity;
};

struct ResourceOwnerData {
    ResourceOwner parent;
    ResourceOwner first_child;
    ResourceOwner next_sibling;
    const char *name;
    ResourceArray<Buffer> buffers;
    ResourceArray<HeapTuple> catrefs;
    ResourceArray<CatCList *> catlistrefs;
    ResourceArray<Relation> relrefs;
    ResourceArray<CachedPlan *> planrefs;
    ResourceArray<tupleDesc *> tupdescs;
    ResourceArray<Snapshot> snapshots;
    ResourceArray<File> files;
    /* Set once a lock is recorded for the owner: until then ending it need not scan the lock table. */
    bool mayHoldLocks;
    /* Local locks held: the first nlocks of locks, or more than fit when nlocks is past the size. */
    int32 nlocks;
    LOCALLOCK *locks[RESOWNER_LOCK_CACHE_SIZE];
};

inline bool ResourceOwnerLocksOverflowed(ResourceOwner owner) { return owner->nlocks > RESOWNER_LOCK_CACHE_SIZE; }

/* True while some release callback is registered: each phase of each owner's release runs them. */
extern bool ResourceReleaseCallbacksSet;

/*
 * No child and no record of any kind but, maybe, locks. The counts are never
 * negative, so one test of their bitwise union does for all of them: an empty
 * subtransaction asks this at each of its ends' steps.
 */
inline bool ResourceOwnerHoldsNoRecords(ResourceOwner owner)
{
    const int32 counts = owner->buffers.count | owner->catrefs.count | owner->catlistrefs.count |
                         owner->relrefs.count | owner->planrefs.count | owner->tupdescs.count |
                         owner->snapshots.count | owner->files.count;
    return owner->first_child == nullptr && counts == 0;
}

/*
 * Whether a subtransaction's release of the owner in the phase before the
 * locks or in that of the locks has nothing to do: no record, no lock, no
 * callback. (The phase after the locks also forgets the owner's hash scans.)
 */
inline bool ResourceOwnerReleaseIsEmpty(ResourceOwner owner)
{
    return !ResourceReleaseCallbacksSet && !owner->mayHoldLocks && ResourceOwnerHoldsNoRecords(owner);
}

/*
 * The catalog and relation caches record a reference on every hit, and the
 * buffer manager every pin, so these three kinds' operations are inline:
 * making room is a comparison, remembering
 * a store, and forgetting the newest record (the usual case, references
 * going back in reverse order) a comparison and a decrement. The rest stays
 * out of line.
 */
namespace resowner_detail {

/* Grows an array of records: 16 slots first, then twice as many. */
void grow(void **array, int32 *capacity, Size elemsize);
[[noreturn]] void not_owned_catcache_ref(ResourceOwner owner, HeapTuple tuple);
[[noreturn]] void not_owned_relation_ref(ResourceOwner owner, Relation rel);
[[noreturn]] void not_owned_buffer(ResourceOwner owner, Buffer buffer);
/* Removes the newest record of value below the newest one; false when there is none. */
bool forget_older(void *array, int32 *count, Size elemsize, const void *value);

template <typename T>
inline void enlarge(ResourceArray<T> &ra)
{
    if (unlikely(ra.count >= ra.capacity))
        grow(reinterpret_cast<void **>(&ra.array), &ra.capacity, sizeof(T));
}

/* Room was made by enlarge. */
template <typename T>
inline void remember(ResourceArray<T> &ra, T value)
{
    Assert(ra.count < ra.capacity);
    ra.array[ra.count++] = value;
}

/* The full-array case of enlarge_and_remember, out of line: the array grows, then value goes in. */
template <typename T>
__attribute__((noinline)) void grow_and_remember(ResourceArray<T> &ra, T value)
{
    grow(reinterpret_cast<void **>(&ra.array), &ra.capacity, sizeof(T));
    ra.array[ra.count++] = value;
}
/*
 * enlarge and remember as one step, for a caller that has nothing to do
 * between them: the count read once, one comparison, one store. A failure
 * to grow leaves the records as they were.
 */
template <typename T>
inline void enlarge_and_remember(ResourceArray<T> &ra, T value)
{
    const int32 n = ra.count;
    if (unlikely(n >= ra.capacity)) {
        grow_and_remember(ra, value);
        return;
    }
    ra.array[n] = value;
    ra.count = n + 1;
}

/* remember when there is room (true); false, with nothing done, when the array is full. */
template <typename T>
inline bool remember_if_room(ResourceArray<T> &ra, T value)
{
    const int32 n = ra.count;
    if (unlikely(n >= ra.capacity))
        return false;
    ra.array[n] = value;
    ra.count = n + 1;
    return true;
}

/* forget's search below the newest record, out of line so that value need not live in memory on the fast path. */
template <typename T>
__attribute__((noinline)) bool forget_below_newest(ResourceArray<T> &ra, T value)
{
    return forget_older(ra.array, &ra.count, sizeof(T), &value);
}
/* Removes value when it is the newest record; false, with nothing done, otherwise. */
template <typename T>
inline bool forget_newest(ResourceArray<T> &ra, T value)
{
    if (likely(ra.count > 0 && ra.array[ra.count - 1] == value)) {
        ra.count--;
        return true;
    }
    return false;
}
template <typename T>
inline bool forget(ResourceArray<T> &ra, T value)
{
    return forget_newest(ra, value) || forget_below_newest(ra, value);
}

} // namespace resowner_detail

/* Every pin of a buffer is recorded, a few a row: these are inline too. */
inline void ResourceOwnerEnlargeBuffers(ResourceOwner owner)
{
    if (owner != nullptr)
        resowner_detail::enlarge(owner->buffers);
}
inline void ResourceOwnerRememberBuffer(ResourceOwner owner, Buffer buffer)
{
    if (owner != nullptr)
        resowner_detail::remember(owner->buffers, buffer);
}
inline void ResourceOwnerForgetBuffer(ResourceOwner owner, Buffer buffer)
{
    if (owner != nullptr && unlikely(!resowner_detail::forget(owner->buffers, buffer)))
        resowner_detail::not_owned_buffer(owner, buffer);
}

inline void ResourceOwnerEnlargeCatCacheRefs(ResourceOwner owner) { resowner_detail::enlarge(owner->catrefs); }
inline void ResourceOwnerRememberCatCacheRef(ResourceOwner owner, HeapTuple tuple)
{
    resowner_detail::remember(owner->catrefs, tuple);
}
/* ResourceOwnerEnlargeCatCacheRefs then ResourceOwnerRememberCatCacheRef, in one. */
inline void ResourceOwnerEnlargeAndRememberCatCacheRef(ResourceOwner owner, HeapTuple tuple)
{
    resowner_detail::enlarge_and_remember(owner->catrefs, tuple);
}
/*
 * The usual case of ResourceOwnerEnlargeAndRememberCatCacheRef alone, for a
 * caller whose fast path must not call out: true when there was room and
 * tuple is remembered; false, with nothing done, for the caller to grow.
 */
inline bool ResourceOwnerRememberCatCacheRefIfRoom(ResourceOwner owner, HeapTuple tuple)
{
    return resowner_detail::remember_if_room(owner->catrefs, tuple);
}
inline void ResourceOwnerForgetCatCacheRef(ResourceOwner owner, HeapTuple tuple)
{
    if (unlikely(!resowner_detail::forget(owner->catrefs, tuple)))
        resowner_detail::not_owned_catcache_ref(owner, tuple);
}
/*
 * The usual case of ResourceOwnerForgetCatCacheRef alone, for a caller
 * whose fast path must not call out: true when tuple was the newest record
 * and is forgotten; false, with nothing done, for the caller to forget it.
 */
inline bool ResourceOwnerForgetNewestCatCacheRef(ResourceOwner owner, HeapTuple tuple)
{
    return resowner_detail::forget_newest(owner->catrefs, tuple);
}

inline void ResourceOwnerEnlargeRelationRefs(ResourceOwner owner) { resowner_detail::enlarge(owner->relrefs); }
inline void ResourceOwnerRememberRelationRef(ResourceOwner owner, Relation rel)
{
    resowner_detail::remember(owner->relrefs, rel);
}
inline void ResourceOwnerForgetRelationRef(ResourceOwner owner, Relation rel)
{
    if (unlikely(!resowner_detail::forget(owner->relrefs, rel)))
        resowner_detail::not_owned_relation_ref(owner, rel);
}
