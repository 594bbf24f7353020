/*
 * Predicate locks.
 *
 * TODO(standin:lmgr): serializable isolation brings the predicate lock
 * tables; no predicate lock is ever taken yet.
 */
#include "corvex.h"

#include "storage/predicate.h"
#include "storage/procarray.h"

void ReleasePredicateLocks(bool)
{
}

/* TODO(standin:lmgr): the predicate-lock tables; until then they take no shared memory. */
Size PredicateLockShmemSize()
{
    return 0;
}

void InitPredicateLocks() {}

Snapshot GetSerializableTransactionSnapshot(Snapshot snapshot)
{
    /* TODO(standin:predicate): register the serializable transaction and wait for a safe snapshot. */
    return GetSnapshotData(snapshot);
}

/* TODO(standin:predicate): flush and truncate the old-transaction summary log once it exists. */
void CheckPointPredicate() {}

/*
 * TODO(standin:predicate): predicate locking of serializable transactions;
 * until it is built no transaction is serializable, so these do nothing.
 */
void PredicateLockRelation(RelationData *, Snapshot)
{
}

void PredicateLockPage(RelationData *, BlockNumber, Snapshot)
{
}

void PredicateLockTuple(RelationData *, HeapTupleData *, Snapshot)
{
}

void TransferPredicateLocksToHeapRelation(RelationData *)
{
}

void PredicateLockPageCombine(RelationData *, BlockNumber, BlockNumber)
{
}

void PredicateLockPageSplit(RelationData *, BlockNumber, BlockNumber)
{
}

void CheckForSerializableConflictIn(RelationData *, HeapTupleData *, Buffer)
{
}

void CheckForSerializableConflictOut(bool, RelationData *, HeapTupleData *, Buffer, Snapshot)
{
}

/* TODO(standin:predicate): conflict tracking; until serializable transactions track conflicts, nothing fails. */
void PreCommit_CheckForSerializationFailure() {}
void RegisterPredicateLockingXid(TransactionId) {}

/*
 * TODO(standin:predicate): the serializable transaction's record in the
 * state file (resource manager 4) and its release at COMMIT/ROLLBACK
 * PREPARED; until serializable transactions exist there is nothing to keep.
 */
void AtPrepare_PredicateLocks() {}
void PostPrepare_PredicateLocks(TransactionId) {}
void PredicateLockTwoPhaseFinish(TransactionId, bool) {}
void predicatelock_twophase_recover(TransactionId, uint16, void *, uint32) {}

/* TODO(standin:predicate): register the importer as a serializable transaction beside sourcexid. */
void SetSerializableTransactionSnapshot(Snapshot, TransactionId) {}
