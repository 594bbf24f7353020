/*
 * A serializable transaction's record: created with its first snapshot
 * (READ ONLY DEFERRABLE waits there for a safe one), tied to its xid,
 * written into PREPARE TRANSACTION's state file and re-created from it at
 * start-up, and finished by COMMIT/ROLLBACK PREPARED.
 */
#include "corvex.h"

#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/predicate.h"
#include "storage/predicate_internals.h"
#include "storage/proc.h"
#include "storage/procarray.h"

namespace {

void CreateLocalPredicateLockHash()
{
    DynaHashControl info = {};
    info.key_size = sizeof(PredicateTargetTag);
    info.entry_size = sizeof(LocalPredicateEntry);
    info.hash = tag_hash;
    LocalPredicateLockHash =
        hash_create("Local predicate lock", max_predicate_locks_per_xact, &info, HT_SIZES | HT_HASHFUNC);
}

/* One more active transaction with snapshot xmin xmin; table lock held exclusive. */
void AddGlobalXminHolder(TransactionId xmin, bool mayMoveBack)
{
    // globalXmin is the oldest snapshot xmin and globalXminHolders counts the transactions that
    // share it; a newer xmin changes neither. Only recovery passes mayMoveBack, as its records
    // come in no fixed order: xmins 900, 700 and 700 in turn end as globalXmin 700 with 2 holders.
    if (!TransactionIdIsValid(PredXact->globalXmin) ||
        (mayMoveBack && TransactionIdPrecedes(xmin, PredXact->globalXmin))) {
        PredXact->globalXmin = xmin;
        PredXact->globalXminHolders = 1;
        OldSerXidSetActiveSerXmin(xmin);
    } else if (PredXact->globalXmin == xmin) {
        PredXact->globalXminHolders++;
    }
}

void InitEmptyLists(SsiTransaction *sx)
{
    SHMQueueInit(&sx->outEdges);
    SHMQueueInit(&sx->inEdges);
    SHMQueueInit(&sx->heldLocks);
    // finishedEntry is a link and not a list head, so it starts detached, while the others start
    // as empty lists.
    SHMQueueElemInit(&sx->finishedEntry);
    SHMQueueInit(&sx->unsafeEdges);
}

// Takes snapshots until one can be used without tracking. Each round registers a read-only record
// with edges to the writers running at that moment, then sleeps until the edges are gone or the
// record is marked SSI_RO_UNSAFE. The snapshot returned has no record behind it any more.
Snapshot GetSafeSnapshot(Snapshot snapshot)
{
    for (;;) {
        snapshot = GetSerializableTransactionSnapshotInt(snapshot, InvalidTransactionId);
        if (MySerializableXact == nullptr)
            return snapshot; /* no writable serializable transaction: safe at once */

        LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
        MySerializableXact->stateBits |= SSI_WAITING_SAFE;
        // The condition is tested again after each wake-up, since the semaphore may be posted for
        // another reason. The table lock is dropped for the sleep so that other transactions can
        // finish and change the edges.
        while (!SHMQueueEmpty(&MySerializableXact->unsafeEdges) && !SxactHas(MySerializableXact, SSI_RO_UNSAFE)) {
            LWLockRelease(SerializableXactTableLock);
            ProcWaitForSignal();
            LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
        }
        MySerializableXact->stateBits &= ~SSI_WAITING_SAFE;
        // Copied while the lock is held, because ReleasePredicateLocks below gives up the record
        // the bit is in.
        bool unsafe = SxactHas(MySerializableXact, SSI_RO_UNSAFE);
        LWLockRelease(SerializableXactTableLock);

        /* Either way this snapshot needs no more tracking. */
        ReleasePredicateLocks(false);
        if (!unsafe)
            return snapshot;
        ereport(DEBUG2, (errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
                         errmsg("deferrable snapshot was unsafe; trying a new one")));
    }
}

} // namespace

// MySerializableXact stays null when the snapshot needs no tracking, which GetSafeSnapshot tests.
// From the reservation of the record to its publication the table lock is held without a break, so
// lastCommitSeq, writableCount and the list of other transactions all belong to the moment of the
// snapshot.
Snapshot GetSerializableTransactionSnapshotInt(Snapshot snapshot, TransactionId sourcexid)
{
    Assert(MySerializableXact == nullptr);
    LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
    SsiTransaction *sx;
    // The record is reserved before the snapshot is taken, since making room means giving up the
    // lock. Another backend may grab the freed record in that gap, hence the loop.
    while ((sx = CreatePredXact()) == nullptr) {
        LWLockRelease(SerializableXactTableLock);
        SummarizeOldestCommittedSxact();
        LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
    }

    if (!TransactionIdIsValid(sourcexid)) {
        snapshot = GetSnapshotData(snapshot);
    } else if (!ProcArrayInstallImportedXmin(snapshot->xmin, sourcexid)) {
        // The error exit would not give the reserved record back by itself.
        ReleasePredXact(sx);
        LWLockRelease(SerializableXactTableLock);
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("could not import the requested snapshot"),
                        errdetail("The source transaction %u is not running anymore.", sourcexid)));
    }

    if (XactReadOnly && PredXact->writableCount == 0) {
        /* Nothing writable runs: whatever this transaction reads, it cannot be part of a cycle. */
        ReleasePredXact(sx);
        LWLockRelease(SerializableXactTableLock);
        return snapshot;
    }

    AddGlobalXminHolder(snapshot->xmin, false);

    sx->virtualXid = VirtualXactId{MyBackendId, MyProc != nullptr ? MyProc->localXid : 0};
    sx->prepareSeq = InvalidSsiSeqNo;
    sx->commitSeq = InvalidSsiSeqNo;
    // This field has two uses: here it is the last commit before the snapshot, while
    // SummarizeOldestCommittedSxact reads it as the earliest commit among the conflicts out when
    // SSI_OUT_TO_COMMITTED is set.
    sx->snapshotOrConflictSeq = PredXact->lastCommitSeq;
    InitEmptyLists(sx);
    sx->topLevelXid = GetTopTransactionIdIfAny();
    sx->nextXidAtFinish = InvalidTransactionId;
    sx->snapshotXmin = snapshot->xmin;
    sx->backendPid = MyProcPid;
    sx->stateBits = 0;

    if (XactReadOnly) {
        sx->stateBits = SSI_READ_ONLY;
        // The new record is already in the list being walked, so it has to skip itself. Edges go
        // only to writers that may still commit, as the others can no longer spoil this snapshot.
        for (SsiTransaction *other = FirstPredXact(); other != nullptr; other = NextPredXact(other)) {
            if (other != sx && !SxactHas(other, SSI_COMMITTED | SSI_DOOMED | SSI_READ_ONLY))
                SetPossibleUnsafeConflict(sx, other);
        }
    } else {
        PredXact->writableCount++;
    }

    MySerializableXact = sx;
    MyXactDidWrite = false;
    LWLockRelease(SerializableXactTableLock);
    CreateLocalPredicateLockHash();
    return snapshot;
}

Snapshot GetSerializableTransactionSnapshot(Snapshot snapshot)
{
    if (RecoveryInProgress())
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot use serializable mode in a hot standby"),
                        errdetail("\"default_transaction_isolation\" is set to \"serializable\"."),
                        errhint("You can use \"SET default_transaction_isolation = 'repeatable read'\" to change the "
                                "default.")));
    if (XactReadOnly && XactDeferrable)
        return GetSafeSnapshot(snapshot);
    return GetSerializableTransactionSnapshotInt(snapshot, InvalidTransactionId);
}

Snapshot SetSerializableTransactionSnapshot(Snapshot snapshot, TransactionId sourcexid)
{
    // GetSafeSnapshot may have to throw a snapshot away and take a new one, which an imported
    // snapshot does not allow.
    if (XactReadOnly && XactDeferrable)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("a snapshot-importing transaction must not be READ ONLY DEFERRABLE")));
    return GetSerializableTransactionSnapshotInt(snapshot, sourcexid);
}

// From here on the record can be found by xid. PredicateLockTwoPhaseFinish depends on that, as the
// xid is all it is given. Each xid may be registered once.
void RegisterPredicateLockingXid(TransactionId xid)
{
    if (MySerializableXact == nullptr)
        return;
    LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
    MySerializableXact->topLevelXid = xid;
    bool found = false;
    auto *entry = static_cast<SerializableXidEntry *>(hash_search(SerializableXidHash, &xid, HT_INSERT, &found));
    Assert(!found);
    entry->sxact = MySerializableXact;
    LWLockRelease(SerializableXactTableLock);
}

void AtPrepare_PredicateLocks()
{
    SsiTransaction *sx = MySerializableXact;
    if (sx == nullptr)
        return;
    // The transaction's own record is registered ahead of its locks, because
    // predicatelock_twophase_recover looks up the owner for each lock record and drops the lock
    // when there is none yet.
    SsiPrepareRecord rec = {SsiPrepareXact, {sx->snapshotXmin, sx->stateBits, 0, 0, 0}};
    RegisterTwoPhaseRecord(TWOPHASE_RM_PREDICATELOCK_ID, 0, &rec, sizeof(rec));

    LWLockAcquire(PredicateLockListLock, LWM_SHARED);
    constexpr Size kXactChain = offsetof(PREDICATELOCK, xactChain);
    for (auto *lock = static_cast<PREDICATELOCK *>(SHMQueueNext(&sx->heldLocks, &sx->heldLocks, kXactChain));
         lock != nullptr; lock = static_cast<PREDICATELOCK *>(SHMQueueNext(&sx->heldLocks, &lock->xactChain, kXactChain))) {
        const PredicateTargetTag &tag = lock->key.target->tag;
        // The meaning of the five fields depends on the kind. Here they are the parts of the
        // target tag, in the order in which recovery puts the tag together again, so the two lists
        // must change together.
        rec = {SsiPrepareLock, {tag.dbOid, tag.relOid, tag.blockNo, tag.offsetNo, tag.tupleXmin}};
        RegisterTwoPhaseRecord(TWOPHASE_RM_PREDICATELOCK_ID, 0, &rec, sizeof(rec));
    }
    LWLockRelease(PredicateLockListLock);
}

void PostPrepare_PredicateLocks(TransactionId)
{
    if (MySerializableXact == nullptr)
        return;
    /* The record stays in use, now owned by the prepared transaction. */
    MySerializableXact->backendPid = 0;
    ClearLocalSerializableState();
}

// The finishing backend need not be the one that prepared. It adopts the record as its own
// MySerializableXact, so that ReleasePredicateLocks can finish it like an ordinary transaction. An
// xid with no entry has nothing to finish here.
void PredicateLockTwoPhaseFinish(TransactionId xid, bool isCommit)
{
    LWLockAcquire(SerializableXactTableLock, LWM_SHARED);
    auto *entry = static_cast<SerializableXidEntry *>(hash_search(SerializableXidHash, &xid, HT_LOOKUP, nullptr));
    LWLockRelease(SerializableXactTableLock);
    if (entry == nullptr)
        return;
    MySerializableXact = entry->sxact;
    /* Whether it wrote is not recorded: assume it did. */
    MyXactDidWrite = true;
    ReleasePredicateLocks(isCommit);
}

void predicatelock_twophase_recover(TransactionId xid, uint16, void *recdata, uint32 len)
{
    if (len != sizeof(SsiPrepareRecord))
        elog(ERROR, "invalid predicate lock record of length %u in the state file of transaction %u", len, xid);
    SsiPrepareRecord rec;
    memcpy(&rec, recdata, sizeof(rec));

    if (rec.kind == SsiPrepareXact) {
        LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
        SsiTransaction *sx = CreatePredXact();
        if (sx == nullptr) {
            LWLockRelease(SerializableXactTableLock);
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
        }
        // No backend runs a prepared transaction, so its xid takes the place of the local
        // transaction id and keeps the virtual id distinct.
        sx->virtualXid = VirtualXactId{-1, xid};
        sx->backendPid = 0;
        sx->prepareSeq = RecoveredSsiSeqNo;
        sx->commitSeq = InvalidSsiSeqNo;
        sx->snapshotOrConflictSeq = RecoveredSsiSeqNo;
        sx->nextXidAtFinish = InvalidTransactionId;
        InitEmptyLists(sx);
        sx->topLevelXid = xid;
        sx->snapshotXmin = rec.fields[0];
        sx->stateBits = rec.fields[1];
        // Shared memory starts afresh, so each recovered writer is counted again. Without this a
        // new READ ONLY transaction could find writableCount at 0, take the early exit and run
        // untracked beside a prepared writer.
        if (!SxactHas(sx, SSI_READ_ONLY))
            PredXact->writableCount++;
        /* Its conflicts were not kept: treat it as conflicting both ways with summarised transactions. */
        sx->stateBits |= SSI_SUMMARY_IN | SSI_SUMMARY_OUT;
        bool found = false;
        auto *entry = static_cast<SerializableXidEntry *>(hash_search(SerializableXidHash, &xid, HT_INSERT, &found));
        entry->sxact = sx;
        AddGlobalXminHolder(sx->snapshotXmin, true);
        LWLockRelease(SerializableXactTableLock);
    } else if (rec.kind == SsiPrepareLock) {
        LWLockAcquire(SerializableXactTableLock, LWM_SHARED);
        auto *entry = static_cast<SerializableXidEntry *>(hash_search(SerializableXidHash, &xid, HT_LOOKUP, nullptr));
        LWLockRelease(SerializableXactTableLock);
        if (entry == nullptr)
            return; /* its transaction record is missing: the lock has no owner to stand for */
        PredicateTargetTag tag = {rec.fields[0], rec.fields[1], rec.fields[2], rec.fields[3], rec.fields[4]};
        CreatePredicateLock(tag, PredicateLockTargetTagHashCode(tag), entry->sxact);
    }
}
