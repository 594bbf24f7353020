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
void ResourceOwnerEnlargeBuffers(ResourceOwner owner);
void ResourceOwnerRememberBuffer(ResourceOwner owner, Buffer buffer);
void ResourceOwnerForgetBuffer(ResourceOwner owner, Buffer buffer);
void ResourceOwnerEnlargeCatCacheRefs(ResourceOwner owner);
void ResourceOwnerRememberCatCacheRef(ResourceOwner owner, HeapTuple tuple);
void ResourceOwnerForgetCatCacheRef(ResourceOwner owner, HeapTuple tuple);
void ResourceOwnerEnlargeCatCacheListRefs(ResourceOwner owner);
void ResourceOwnerRememberCatCacheListRef(ResourceOwner owner, CatCList *list);
void ResourceOwnerForgetCatCacheListRef(ResourceOwner owner, CatCList *list);
void ResourceOwnerEnlargeRelationRefs(ResourceOwner owner);
void ResourceOwnerRememberRelationRef(ResourceOwner owner, Relation rel);
void ResourceOwnerForgetRelationRef(ResourceOwner owner, Relation rel);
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

/* Slots in the owner's buffer array and the array itself (diagnostics). */
int32 ResourceOwnerBufferCapacity(ResourceOwner owner);
const Buffer *ResourceOwnerBufferArray(ResourceOwner owner);
