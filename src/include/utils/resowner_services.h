/*
 * The release calls and leak warnings of the resource kinds that resource
 * owners record, each owned by another subsystem.
 *
 * TODO(standin): each declaration moves to its subsystem's header (buffer
 * manager, relation, catalog and plan caches, snapshots, virtual files, lock
 * manager, hash index) and its weak definition in
 * utils/resowner/resowner_standins.cpp is deleted when that subsystem lands.
 */
#pragma once

#include "utils/rel.h"
#include "utils/resowner.h"

void ReleaseBuffer(Buffer buffer);
void PrintBufferLeakWarning(Buffer buffer);
void RelationClose(Relation relation);
void ReleaseCatCache(HeapTuple tuple);
void PrintCatCacheLeakWarning(HeapTuple tuple);
void ReleaseCatCacheList(CatCList *list);
void PrintCatCacheListLeakWarning(CatCList *list);
void ReleaseCachedPlan(CachedPlan *plan, bool useResOwner);
void UnregisterSnapshot(Snapshot snapshot);
void FileClose(File file);
void ProcReleaseLocks(bool isCommit);
void ReleasePredicateLocks(bool isCommit);
void LockReassignCurrentOwner();
void LockReleaseCurrentOwner();
void ReleaseResources_hash();

/* Test fixtures of the stand-in lock manager: locks recorded per owner. */
void standin_lock_acquire(int lockid);
ResourceOwner standin_lock_holder(int lockid);
