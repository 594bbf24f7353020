// Reading the shared lock table from a test: what is granted, requested
// and awaited on one lock, and who waits for it in which order.
#pragma once

#include "corvex.h"

#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/proc.h"

#include <string>

// Copies one lock's counters, holder count and wait queue out of shared memory into a plain value.
// probe_lock hashes the tag once and uses that hash for both the partition lock and the lookup. It
// reads everything under that one shared hold, so the fields belong to the same moment and the
// result stays usable after the release. relation_tag builds the tag for a whole relation.
struct LockProbe {
    bool exists = false;
    int32 grantedModes = 0;
    int32 awaitedModes = 0;
    int32 requestTotal = 0;
    int32 grantTotal = 0;
    int32 holders = 0;   // PROCLOCKs linked to the lock
    std::string waiters; // pids in queue order, space-separated
};

inline LockProbe probe_lock(const LockTag &tag)
{
    LockProbe probe;
    uint32 hashCode = LockTagHashCode(&tag);
    LWLockId partitionLock = LockTablePartitionLock(hashCode);
    LWLockAcquire(partitionLock, LWM_SHARED);
    // With no entry for the tag the defaults stand: exists false, zero counts, no waiters.
    if (LOCK *lock = LockLookupShared(&tag, hashCode)) {
        probe.exists = true;
        probe.grantedModes = lock->grantedModes;
        probe.awaitedModes = lock->awaitedModes;
        probe.requestTotal = lock->requestTotal;
        probe.grantTotal = lock->grantTotal;
        // Passing the queue head as the current element yields the first entry; null comes back
        // when the walk returns to the head.
        for (auto *p = static_cast<PROCLOCK *>(SHMQueueNext(&lock->holders, &lock->holders,
                                                            offsetof(PROCLOCK, lockListLink)));
             p != nullptr;
             p = static_cast<PROCLOCK *>(SHMQueueNext(&lock->holders, &p->lockListLink,
                                                      offsetof(PROCLOCK, lockListLink))))
            probe.holders++;
        for (auto *w = static_cast<QXPROC *>(SHMQueueNext(&lock->waiters.links, &lock->waiters.links,
                                                          offsetof(QXPROC, queueLink)));
             w != nullptr;
             w = static_cast<QXPROC *>(SHMQueueNext(&lock->waiters.links, &w->queueLink,
                                                    offsetof(QXPROC, queueLink)))) {
            // Pids 41 and 42 give "41 42", with no blank at either end.
            if (!probe.waiters.empty())
                probe.waiters += ' ';
            probe.waiters += std::to_string(w->processId);
        }
    }
    LWLockRelease(partitionLock);
    return probe;
}

inline LockTag relation_tag(Oid relation, Oid database = 1)
{
    LockTag tag;
    SetLockTag(tag, database, relation, 0, 0, LOCKTAG_RELATION);
    return tag;
}
