/*
 * Serializable isolation: rw-conflicts found by readers (a version written
 * by a concurrent transaction) and by writers (a concurrent reader's
 * predicate lock), the dangerous-structure test that fails one transaction of
 * a pivot, the pre-commit check, and what a transaction's end releases or
 * keeps for the transactions that overlap it.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/predicate.h"
#include "storage/predicate_internals.h"
#include "storage/proc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

// The detail argument is a whole errdetail(...) call, because it is pasted into ereport's argument
// list. An ERROR does not return, so code below a use is not reached and the table lock has to be
// released before it.
#define SERIALIZATION_FAILURE(detail)                                                                       \
    ereport(ERROR, (errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),                                            \
                    errmsg("could not serialize access due to read/write dependencies among transactions"), \
                    detail, errhint("The transaction might succeed if retried.")))

namespace {

// Passing the head as the current link makes SHMQueueNext step to the first element. The offset
// turns the embedded link back into its enclosing structure, so it must belong to the list being
// walked.
template <typename T> T *QueueFirst(const ShmQueue *head, Size offset)
{
    return static_cast<T *>(SHMQueueNext(head, head, offset));
}

template <typename T> T *QueueAfter(const ShmQueue *head, const ShmQueue *link, Size offset)
{
    return static_cast<T *>(SHMQueueNext(head, link, offset));
}

// An edge sits on two lists at once: through outEndLink on a list of its outEnd, and through
// inEndLink on a list of its inEnd. The unsafe edges reuse both links, with the writable
// transaction at the out end and the read-only one at the in end. Walking a list with the wrong
// offset would stray into another transaction's list.
constexpr Size kOutLink = offsetof(RwConflictEdge, outEndLink);
constexpr Size kInLink = offsetof(RwConflictEdge, inEndLink);

// A transaction is concurrent if our snapshot does not see its result. With xmin 100 and xmax 110,
// xid 95 had ended and gives false, 110 had not started and gives true, and 104 is concurrent when
// it is listed in runningXids.
bool XidIsConcurrent(TransactionId xid)
{
    Snapshot snap = GetTransactionSnapshot();
    if (TransactionIdPrecedes(xid, snap->xmin))
        return false;
    if (TransactionIdFollowsOrEquals(xid, snap->xmax))
        return true;
    for (uint32 i = 0; i < snap->runningXidCount; i++)
        if (snap->runningXids[i] == xid)
            return true;
    return false;
}

/* Caller holds SerializableXactTableLock exclusive; it is released before any error. */
void OnConflict_CheckForSerializationFailure(SsiTransaction *reader, SsiTransaction *writer)
{
    bool failure = false;

    // A committed writer with an earlier-committed out-conflict completes the structure, and its
    // own edges may be gone by now, so the state bits have to answer. A summary bit no longer
    // tells which T2 it stood for, so the worst is assumed.
    if ((SxactHas(writer, SSI_COMMITTED) && SxactHas(writer, SSI_OUT_TO_COMMITTED)) ||
        SxactHas(writer, SSI_SUMMARY_OUT))
        failure = true;

    if (!failure) {
        /* writer -> T2 with T2 already past its commit check: reader -> writer -> T2 is complete. */
        for (auto *edge = QueueFirst<RwConflictEdge>(&writer->outEdges, kOutLink); edge != nullptr && !failure;
             edge = QueueAfter<RwConflictEdge>(&writer->outEdges, &edge->outEndLink, kOutLink)) {
            SsiTransaction *t2 = edge->inEnd;
            // The structure matters when T2 was the first of the three to pass its commit check.
            // With T2's prepareSeq at 11, a reader committed at 9 is harmless and one committed at
            // 14 is not. A read-only reader is judged by its snapshot instead: a position of 10
            // predates T2, so no failure follows.
            if (SxactHas(t2, SSI_PREPARED) &&
                (!SxactHas(reader, SSI_COMMITTED) || reader->commitSeq >= t2->prepareSeq) &&
                (!SxactHas(writer, SSI_COMMITTED) || writer->commitSeq >= t2->prepareSeq) &&
                (!SxactHas(reader, SSI_READ_ONLY) || reader->snapshotOrConflictSeq >= t2->prepareSeq))
                failure = true;
        }
    }

    if (!failure && SxactHas(writer, SSI_PREPARED) && !SxactHas(reader, SSI_READ_ONLY)) {
        /* T0 -> reader -> writer, with writer past its commit check. */
        if (SxactHas(reader, SSI_SUMMARY_IN)) {
            // The summary bit keeps no trace of who T0 was or when it committed, so the tests
            // below cannot be applied and failure is assumed.
            failure = true;
        } else {
            for (auto *edge = QueueFirst<RwConflictEdge>(&reader->inEdges, kInLink); edge != nullptr && !failure;
                 edge = QueueAfter<RwConflictEdge>(&reader->inEdges, &edge->inEndLink, kInLink)) {
                SsiTransaction *t0 = edge->outEnd;
                if (!SxactHas(t0, SSI_DOOMED) &&
                    (!SxactHas(t0, SSI_COMMITTED) || t0->commitSeq >= writer->prepareSeq) &&
                    (!SxactHas(t0, SSI_READ_ONLY) || t0->snapshotOrConflictSeq >= writer->prepareSeq))
                    failure = true;
            }
        }
    }

    if (!failure)
        return;
    // Which transaction fails depends on who is running. If we are the writer, we are the pivot
    // and can raise the error ourselves at once.
    if (writer == MySerializableXact) {
        LWLockRelease(SerializableXactTableLock);
        SERIALIZATION_FAILURE(errdetail("Reason code: Canceled on identification as a pivot, during write."));
    }
    // A prepared writer has passed its commit check and can no longer be cancelled, so the reader,
    // which is running this code, fails instead. The xid is copied first because the record may be
    // reused once the lock is gone.
    if (SxactHas(writer, SSI_PREPARED)) {
        TransactionId xid = writer->topLevelXid;
        LWLockRelease(SerializableXactTableLock);
        SERIALIZATION_FAILURE(errdetail("Reason code: Canceled on conflict out to pivot %u, during read.", xid));
    }
    // Another backend's transaction cannot be stopped from here. It finds the bit at its next
    // conflict check or in PreCommit_CheckForSerializationFailure and raises the error itself,
    // while we carry on.
    writer->stateBits |= SSI_DOOMED;
}

// True means that the owner's lock gives no new conflict with our write. CheckTargetForConflictsIn
// calls this twice, first under the shared and then under the exclusive table lock, so it must not
// change anything.
bool SkipConflictInFrom(const SsiTransaction *owner, const PREDICATELOCK *lock)
{
    if (SxactHas(owner, SSI_DOOMED))
        return true;
    /*
     * The summary record finished nothing itself (its nextXidAtFinish is 0, which would pass the test below
     * for every snapshot): its lock overlaps this transaction when the latest summarised owner committed after
     * this transaction's snapshot.
     */
    if (owner == OldCommittedSxact)
        return lock->ownerCommitSeq <= MySerializableXact->snapshotOrConflictSeq;
    // An owner that finished when the next xid was 500 had ended before a snapshot whose xmin is
    // 500, so the two do not overlap. With nextXidAtFinish at 501 they might, and the conflict is
    // considered.
    if (SxactHas(owner, SSI_COMMITTED) &&
        TransactionIdPrecedesOrEquals(owner->nextXidAtFinish, MySerializableXact->snapshotXmin))
        return true;
    return RWConflictExists(owner, MySerializableXact);
}

// Looks up one lock target and flags a conflict from each overlapping transaction that holds a
// lock on it. The partition lock stays held through the walk, which keeps the list stable while
// the table lock is dropped and taken again.
void CheckTargetForConflictsIn(const PredicateTargetTag &tag)
{
    uint32 targethash = PredicateLockTargetTagHashCode(tag);
    LWLockId partitionLock = PredicateLockHashPartitionLock(targethash);
    LWLockAcquire(partitionLock, LWM_SHARED);
    auto *target = static_cast<PREDICATELOCKTARGET *>(
        hash_search_with_hash_value(PredicateLockTargetHash, &tag, targethash, HT_LOOKUP, nullptr));
    if (target == nullptr) {
        LWLockRelease(partitionLock);
        return;
    }
    LWLockAcquire(SerializableXactTableLock, LWM_SHARED);

    PREDICATELOCK *ownLock = nullptr;
    constexpr Size kChain = offsetof(PREDICATELOCK, targetChain);
    for (auto *lock = QueueFirst<PREDICATELOCK>(&target->lockList, kChain); lock != nullptr;
         lock = QueueAfter<PREDICATELOCK>(&target->lockList, &lock->targetChain, kChain)) {
        SsiTransaction *owner = lock->key.sxact;
        if (owner == MySerializableXact) {
            /* Our write replaces what we read: the tuple lock has nothing more to find. */
            if (!IsSubTransaction() && PredicateTargetKindOf(tag) == PredTargetTuple)
                ownLock = lock;
            continue;
        }
        if (SkipConflictInFrom(owner, lock))
            continue;
        // A shared LWLock cannot be upgraded in place, so it is released and taken exclusively. In
        // the gap the owner may have been doomed or the edge added by someone else, hence the
        // second call to SkipConflictInFrom.
        LWLockRelease(SerializableXactTableLock);
        LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
        if (!SkipConflictInFrom(owner, lock))
            FlagRWConflict(owner, MySerializableXact);
        LWLockRelease(SerializableXactTableLock);
        LWLockAcquire(SerializableXactTableLock, LWM_SHARED);
    }
    LWLockRelease(SerializableXactTableLock);
    LWLockRelease(partitionLock);

    // Removing our own tuple lock needs stronger locks than the walk held. Since those were
    // dropped in between, the target and lock are looked up afresh and the old pointer serves only
    // as a flag. The locks are taken in the order list, partition, table.
    if (ownLock == nullptr)
        return;
    LWLockAcquire(PredicateLockListLock, LWM_SHARED);
    LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
    LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
    PredicateLockKey key = {nullptr, MySerializableXact};
    target = static_cast<PREDICATELOCKTARGET *>(
        hash_search_with_hash_value(PredicateLockTargetHash, &tag, targethash, HT_LOOKUP, nullptr));
    PREDICATELOCK *lock = nullptr;
    if (target != nullptr) {
        key.target = target;
        lock = static_cast<PREDICATELOCK *>(hash_search_with_hash_value(
            PredicateLockHash, &key, PredicateLockHashCodeFromTargetHashCode(key, targethash), HT_LOOKUP, nullptr));
    }
    if (lock != nullptr)
        RemovePredicateLockEntry(lock, targethash);
    LWLockRelease(SerializableXactTableLock);
    LWLockRelease(partitionLock);
    LWLockRelease(PredicateLockListLock);
    // The backend's local bookkeeping follows the shared table: it changes only if an entry was
    // really removed here, otherwise the parents' counts would drift.
    if (lock != nullptr) {
        RemoveLocalEntryIfUnused(tag);
        DecrementParentLocks(tag);
    }
}

/* Marks a read-only transaction unsafe; its possible-unsafe edges all go. */
void FlagSxactUnsafe(SsiTransaction *ro)
{
    ro->stateBits |= SSI_RO_UNSAFE;
    auto *edge = QueueFirst<RwConflictEdge>(&ro->unsafeEdges, kInLink);
    while (edge != nullptr) {
        // The successor is fetched before the release, because ReleaseRWConflict gives the edge up
        // and its links cannot be followed afterwards. The other releasing loops below do the
        // same.
        auto *next = QueueAfter<RwConflictEdge>(&ro->unsafeEdges, &edge->inEndLink, kInLink);
        ReleaseRWConflict(edge);
        edge = next;
    }
}

void WakeIfJudged(SsiTransaction *ro)
{
    if (SxactHas(ro, SSI_WAITING_SAFE) && SxactHas(ro, SSI_RO_SAFE | SSI_RO_UNSAFE))
        ProcSendSignal(ro->backendPid);
}

/*
 * A writable transaction ends: each read-only transaction that overlapped it learns whether this one made its
 * snapshot unsafe (it committed a write with a conflict out to a transaction that committed before that
 * snapshot) or, once no overlapping writer is left, that its snapshot is safe.
 */
void SettleUnsafeEdges(SsiTransaction *me, bool isCommit)
{
    auto *edge = QueueFirst<RwConflictEdge>(&me->unsafeEdges, kOutLink);
    while (edge != nullptr) {
        auto *next = QueueAfter<RwConflictEdge>(&me->unsafeEdges, &edge->outEndLink, kOutLink);
        SsiTransaction *ro = edge->inEnd;
        // Both sides hold a commit sequence number, but of different kinds: ours is by now the
        // earliest out-conflict, the reader's is its snapshot position. An out-conflict at 7 makes
        // a snapshot at 9 unsafe, while a snapshot at 5 loses just this one edge.
        if (isCommit && MyXactDidWrite && SxactHas(me, SSI_OUT_TO_COMMITTED) &&
            me->snapshotOrConflictSeq <= ro->snapshotOrConflictSeq) {
            // This releases the reader's whole list of unsafe edges, including the one in hand, so
            // it must not be released again here. With the list emptied, a writer that ends later
            // finds no edge through which to mark the reader safe.
            FlagSxactUnsafe(ro);
        } else {
            ReleaseRWConflict(edge);
            if (SHMQueueEmpty(&ro->unsafeEdges))
                ro->stateBits |= SSI_RO_SAFE;
        }
        WakeIfJudged(ro);
        edge = next;
    }
}

// The offset selects both the list to walk and the link inside each edge, so one loop serves lists
// threaded through either end. It has to match the head: kOutLink for outEdges, kInLink for
// inEdges.
void ReleaseEdgesOf(ShmQueue *head, Size offset)
{
    auto *edge = QueueFirst<RwConflictEdge>(head, offset);
    while (edge != nullptr) {
        auto *next = QueueAfter<RwConflictEdge>(head, reinterpret_cast<ShmQueue *>(reinterpret_cast<char *>(edge) + offset),
                                                offset);
        ReleaseRWConflict(edge);
        edge = next;
    }
}

/* Global-xmin bookkeeping at a transaction's end; true when it was recomputed. Table lock held exclusive. */
bool DropGlobalXminHold(const SsiTransaction *sxact)
{
    // The oldest snapshot xmin is kept with a count of its holders, so most ends avoid a full
    // scan. If two transactions hold xmin 100, the first to end lowers the count to 1 and the
    // second triggers the recomputation.
    if (!TransactionIdIsValid(PredXact->globalXmin) || PredXact->globalXmin != sxact->snapshotXmin)
        return false;
    Assert(PredXact->globalXminHolders > 0);
    if (--PredXact->globalXminHolders > 0)
        return false;
    SetNewSxactGlobalXmin();
    return true;
}

} // namespace

// Needs the table lock held exclusively. The check runs before the new edge is linked, so it sees
// just the earlier edges, and if it raises an error nothing is recorded. The summary record gets
// no edges: a bit on the other transaction stands in for one.
void FlagRWConflict(SsiTransaction *reader, SsiTransaction *writer)
{
    Assert(reader != writer);
    OnConflict_CheckForSerializationFailure(reader, writer);
    if (reader == OldCommittedSxact)
        writer->stateBits |= SSI_SUMMARY_IN;
    else if (writer == OldCommittedSxact)
        reader->stateBits |= SSI_SUMMARY_OUT;
    else
        SetRWConflict(reader, writer);
}

void CheckForSerializableConflictOut(bool visible, RelationData *relation, HeapTupleData *tuple, Buffer buffer,
                                     Snapshot snapshot)
{
    if (!SerializationNeededForRead(relation, snapshot))
        return;
    if (SxactHas(MySerializableXact, SSI_DOOMED))
        SERIALIZATION_FAILURE(
            errdetail("Reason code: Canceled on identification as a pivot, during conflict out checking."));

    HTSV_Result result = HeapTupleSatisfiesVacuum(tuple->t_data, TransactionXmin, buffer);
    TransactionId xid;
    switch (result) {
    case VacuumDead:
        return;
    case VacuumLive:
        // A live tuple that our snapshot cannot see was written by a transaction we overlap, so
        // its inserter is the writer to check. If we do see it, there is no newer version to
        // conflict with.
        if (visible)
            return;
        xid = HeapTupleHeaderGetXmin(tuple->t_data);
        break;
    case VacuumInsertInProgress:
        xid = HeapTupleHeaderGetXmin(tuple->t_data);
        break;
    case VacuumRecentlyDead:
        if (!visible)
            return;
        xid = HeapTupleHeaderGetXmax(tuple->t_data);
        break;
    case VacuumDeleteInProgress:
        xid = HeapTupleHeaderGetXmax(tuple->t_data);
        break;
    default:
        elog(ERROR, "unrecognized return value from HeapTupleSatisfiesVacuum: %u", unsigned(result));
    }

    // The IfAny form does not assign an xid, so a transaction that has only read stays without
    // one. That is why myxid is tested for validity before it is compared.
    TransactionId myxid = GetTopTransactionIdIfAny();
    if (TransactionIdIsValid(myxid) && xid == myxid)
        return;
    if (!TransactionIdIsNormal(xid) || TransactionIdPrecedes(xid, TransactionXmin))
        return;
    // Serializable transactions are registered under their top-level xid, so a subtransaction's
    // xid would not be found in the hash. A parent's xid is lower than its child's, so the age
    // test and the own-xid test are repeated on the result.
    xid = SubTransGetTopmostTransaction(xid);
    if (TransactionIdPrecedes(xid, TransactionXmin) || (TransactionIdIsValid(myxid) && xid == myxid))
        return;

    LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
    auto *entry = static_cast<SerializableXidEntry *>(hash_search(SerializableXidHash, &xid, HT_LOOKUP, nullptr));
    if (entry == nullptr) {
        // With no live record, the old-xid store answers in three ways: 0 means nothing to check,
        // InvalidSsiSeqNo a known transaction without an out-conflict, and other values its
        // earliest out-conflict. If that is 15, a read-only transaction with snapshot position 20
        // fails, but one at 10 goes on to the next test.
        SsiSeqNo conflictSeq = OldSerXidGetMinConflictCommitSeqNo(xid);
        if (conflictSeq != 0) {
            if (conflictSeq != InvalidSsiSeqNo &&
                (!SxactHas(MySerializableXact, SSI_READ_ONLY) ||
                 MySerializableXact->snapshotOrConflictSeq >= conflictSeq)) {
                LWLockRelease(SerializableXactTableLock);
                SERIALIZATION_FAILURE(errdetail("Reason code: Canceled on conflict out to old pivot %u.", xid));
            }
            // Someone already has a conflict into us, so a further conflict out to a committed
            // transaction would make us the pivot. Without one, the bit alone records the
            // conflict, since there is no record left to link an edge to.
            if (SxactHas(MySerializableXact, SSI_SUMMARY_IN) || !SHMQueueEmpty(&MySerializableXact->inEdges)) {
                LWLockRelease(SerializableXactTableLock);
                SERIALIZATION_FAILURE(errdetail("Reason code: Canceled on identification as a pivot, with conflict "
                                                "out to old committed transaction %u.",
                                                xid));
            }
            MySerializableXact->stateBits |= SSI_SUMMARY_OUT;
        }
        LWLockRelease(SerializableXactTableLock);
        return;
    }

    SsiTransaction *writer = entry->sxact;
    if (writer == MySerializableXact || SxactHas(writer, SSI_DOOMED)) {
        LWLockRelease(SerializableXactTableLock);
        return;
    }
    if (SxactHas(writer, SSI_SUMMARY_OUT)) {
        // The writer already has a summarised conflict out, so our read would make it a pivot. If
        // it has not passed its commit check it is doomed and our read proceeds, otherwise we have
        // to fail.
        if (!SxactHas(writer, SSI_PREPARED)) {
            writer->stateBits |= SSI_DOOMED;
            LWLockRelease(SerializableXactTableLock);
            return;
        }
        LWLockRelease(SerializableXactTableLock);
        SERIALIZATION_FAILURE(errdetail("Reason code: Canceled on conflict out to old pivot."));
    }
    // The shared field means two things here: for us the snapshot position, for the committed
    // writer its earliest out-conflict. Ours at 10 against the writer's 12 returns without an
    // edge, while 12 against 12 goes on.
    if (SxactHas(MySerializableXact, SSI_READ_ONLY) && SxactHas(writer, SSI_COMMITTED) &&
        (!SxactHas(writer, SSI_OUT_TO_COMMITTED) ||
         MySerializableXact->snapshotOrConflictSeq < writer->snapshotOrConflictSeq)) {
        /* The writer's own out-conflict committed after our snapshot: we cannot be its T0. */
        LWLockRelease(SerializableXactTableLock);
        return;
    }
    if (!XidIsConcurrent(xid) || RWConflictExists(MySerializableXact, writer)) {
        LWLockRelease(SerializableXactTableLock);
        return;
    }
    FlagRWConflict(MySerializableXact, writer);
    LWLockRelease(SerializableXactTableLock);
}

void CheckForSerializableConflictIn(RelationData *relation, HeapTupleData *tuple, Buffer buffer)
{
    if (!SerializationNeededForWrite(relation))
        return;
    if (SxactHas(MySerializableXact, SSI_DOOMED))
        SERIALIZATION_FAILURE(
            errdetail("Reason code: Canceled on identification as a pivot, during conflict in checking."));
    // Set even if no reader is found. At commit it decides whether the transaction counts as
    // read-only after the fact and whether it can make another's snapshot unsafe.
    MyXactDidWrite = true;

    Oid db = relation->rd_node.dbNode;
    /*
     * The tuple's own address, as readers lock it: its chain pointer names a replacement whose update may have
     * rolled back, and a tag made from that would miss every reader of the live version.
     */
    if (tuple != nullptr)
        CheckTargetForConflictsIn({db, relation->rd_id, ItemPointerGetBlockNumber(&tuple->t_self),
                                   ItemPointerGetOffsetNumber(&tuple->t_self), HeapTupleHeaderGetXmin(tuple->t_data)});
    // Targets are checked from the finest to the coarsest. A reader may swap its tuple locks for a
    // page or relation lock meanwhile, and in this order the swapped lock is still met at a later
    // step.
    if (BufferIsValid(buffer))
        CheckTargetForConflictsIn(MakePageTag(db, relation->rd_id, BufferGetBlockNumber(buffer)));
    CheckTargetForConflictsIn(MakeRelationTag(db, relation->rd_id));
}

void CheckTableForSerializableConflictIn(RelationData *relation)
{
    if (!TransactionIdIsValid(PredXact->globalXmin) || !SerializationNeededForWrite(relation))
        return;
    MyXactDidWrite = true;
    Oid db = relation->rd_node.dbNode;

    LWLockAcquire(PredicateLockListLock, LWM_EXCLUSIVE);
    // The scan crosses the whole target hash, so each partition has to be held. Taking them in
    // ascending order keeps two backends that do this from deadlocking.
    for (int i = 0; i < NUM_PREDICATELOCK_PARTITIONS; i++)
        LWLockAcquire(FirstPredicateLockPartitionLock + i, LWM_SHARED);
    /* Exclusive: flagging a conflict links edges and sets state bits of other transactions. */
    LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);

    DynaHashScan scan;
    hash_seq_init(&scan, PredicateLockTargetHash);
    constexpr Size kChain = offsetof(PREDICATELOCK, targetChain);
    while (auto *target = static_cast<PREDICATELOCKTARGET *>(hash_seq_search(&scan))) {
        // Only database and relation are compared, so tuple, page and relation locks on the table
        // all match.
        if (target->tag.dbOid != db || target->tag.relOid != relation->rd_id)
            continue;
        for (auto *lock = QueueFirst<PREDICATELOCK>(&target->lockList, kChain); lock != nullptr;
             lock = QueueAfter<PREDICATELOCK>(&target->lockList, &lock->targetChain, kChain)) {
            SsiTransaction *owner = lock->key.sxact;
            if (owner != MySerializableXact && !RWConflictExists(owner, MySerializableXact))
                FlagRWConflict(owner, MySerializableXact);
        }
    }

    LWLockRelease(SerializableXactTableLock);
    for (int i = NUM_PREDICATELOCK_PARTITIONS - 1; i >= 0; i--)
        LWLockRelease(FirstPredicateLockPartitionLock + i);
    LWLockRelease(PredicateLockListLock);
}

void PreCommit_CheckForSerializationFailure()
{
    if (MySerializableXact == nullptr)
        return;
    LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
    if (SxactHas(MySerializableXact, SSI_DOOMED)) {
        LWLockRelease(SerializableXactTableLock);
        SERIALIZATION_FAILURE(
            errdetail("Reason code: Canceled on identification as a pivot, during commit attempt."));
    }

    // Looks for T0 -> reader -> us, where we would be the first to commit. The reader in the
    // middle is doomed rather than us, so that this commit can go through.
    for (auto *in = QueueFirst<RwConflictEdge>(&MySerializableXact->inEdges, kInLink); in != nullptr;
         in = QueueAfter<RwConflictEdge>(&MySerializableXact->inEdges, &in->inEndLink, kInLink)) {
        SsiTransaction *reader = in->outEnd;
        if (SxactHas(reader, SSI_COMMITTED | SSI_DOOMED))
            continue;
        for (auto *e = QueueFirst<RwConflictEdge>(&reader->inEdges, kInLink); e != nullptr;
             e = QueueAfter<RwConflictEdge>(&reader->inEdges, &e->inEndLink, kInLink)) {
            SsiTransaction *t0 = e->outEnd;
            // T0 may be ourselves, which is a plain cycle of two transactions and just as
            // dangerous. Any other T0 counts only while it is still active, not doomed and able to
            // write.
            if (t0 != MySerializableXact && SxactHas(t0, SSI_COMMITTED | SSI_DOOMED | SSI_READ_ONLY))
                continue;
            if (SxactHas(reader, SSI_PREPARED)) {
                LWLockRelease(SerializableXactTableLock);
                SERIALIZATION_FAILURE(
                    errdetail("Reason code: Canceled on commit attempt with conflict in from prepared pivot."));
            }
            reader->stateBits |= SSI_DOOMED;
            break;
        }
    }

    // The number is drawn under the same lock hold as the check, so no conflict can slip in
    // between. With lastCommitSeq at 10 prepareSeq becomes 11, and the commitSeq drawn later is at
    // least 12.
    MySerializableXact->prepareSeq = ++PredXact->lastCommitSeq;
    MySerializableXact->stateBits |= SSI_PREPARED;
    LWLockRelease(SerializableXactTableLock);
}

void ReleasePredicateLocks(bool isCommit)
{
    SsiTransaction *me = MySerializableXact;
    if (me == nullptr)
        return;
    // Read before the commit branch below may set the same bit for a transaction that merely wrote
    // nothing. Such a one was still counted in writableCount and holds unsafe edges by their out
    // end, so it must be settled as a writer.
    bool declaredReadOnly = SxactHas(me, SSI_READ_ONLY);
    bool needToClear = false;

    LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
    me->nextXidAtFinish = ReadNewTransactionId();
    if (isCommit) {
        me->stateBits |= SSI_COMMITTED;
        me->commitSeq = ++PredXact->lastCommitSeq;
        if (!MyXactDidWrite)
            me->stateBits |= SSI_READ_ONLY;
    } else {
        me->stateBits |= SSI_DOOMED | SSI_ROLLED_BACK;
        me->stateBits &= ~SSI_PREPARED;
    }

    if (declaredReadOnly) {
        ReleaseEdgesOf(&me->unsafeEdges, kInLink);
    } else {
        Assert(PredXact->writableCount > 0);
        // With no writable transaction left, those committed so far overlap only read-only ones.
        // ClearOldPredicateLocks uses this mark to drop their read locks early.
        if (--PredXact->writableCount == 0)
            PredXact->clearableThrough = PredXact->lastCommitSeq;
    }

    if (isCommit) {
        if (SxactHas(me, SSI_SUMMARY_OUT) && !SxactHas(me, SSI_READ_ONLY)) {
            // From here the field stops meaning the snapshot position and holds the earliest
            // out-conflict. A summarised conflict has lost its number, so the lowest normal one is
            // assumed. Read-only transactions keep their snapshot position, which later checks
            // still compare.
            me->snapshotOrConflictSeq = FirstNormalSsiSeqNo;
            me->stateBits |= SSI_OUT_TO_COMMITTED;
        }
        auto *edge = QueueFirst<RwConflictEdge>(&me->outEdges, kOutLink);
        while (edge != nullptr) {
            auto *next = QueueAfter<RwConflictEdge>(&me->outEdges, &edge->outEndLink, kOutLink);
            SsiTransaction *writer = edge->inEnd;
            if (!SxactHas(me, SSI_READ_ONLY) && SxactHas(writer, SSI_COMMITTED)) {
                // Keeps the minimum. Committed writers prepared at 14 and then 9 leave 9. The
                // first one is stored unconditionally, because the field still holds the snapshot
                // position until the bit is set.
                if (!SxactHas(me, SSI_OUT_TO_COMMITTED) || writer->prepareSeq < me->snapshotOrConflictSeq)
                    me->snapshotOrConflictSeq = writer->prepareSeq;
                me->stateBits |= SSI_OUT_TO_COMMITTED;
            }
            if (SxactHas(writer, SSI_COMMITTED) || writer->snapshotOrConflictSeq >= PredXact->lastCommitSeq)
                ReleaseRWConflict(edge);
            edge = next;
        }
        edge = QueueFirst<RwConflictEdge>(&me->inEdges, kInLink);
        while (edge != nullptr) {
            auto *next = QueueAfter<RwConflictEdge>(&me->inEdges, &edge->inEndLink, kInLink);
            if (SxactHas(edge->outEnd, SSI_COMMITTED | SSI_READ_ONLY))
                ReleaseRWConflict(edge);
            edge = next;
        }
        if (!declaredReadOnly)
            SettleUnsafeEdges(me, true);
        // The finished bits must be set by now, since the recomputation skips transactions by
        // them. The table lock is then dropped before the finished lock is taken, because
        // ClearOldPredicateLocks acquires those two in the opposite order.
        needToClear = DropGlobalXminHold(me);
        LWLockRelease(SerializableXactTableLock);
        LWLockAcquire(SerializableFinishedLock, LWM_EXCLUSIVE);
        SHMQueueInsertBefore(FinishedSerializableTransactions, &me->finishedEntry);
    } else {
        ReleaseEdgesOf(&me->outEdges, kOutLink);
        ReleaseEdgesOf(&me->inEdges, kInLink);
        if (!declaredReadOnly)
            SettleUnsafeEdges(me, false);
        needToClear = DropGlobalXminHold(me);
        LWLockRelease(SerializableXactTableLock);
        LWLockAcquire(SerializableFinishedLock, LWM_EXCLUSIVE);
        ReleaseOneSerializableXact(me, false, false);
    }
    LWLockRelease(SerializableFinishedLock);

    // Runs after the finished lock is released, since the function takes that lock itself.
    if (needToClear)
        ClearOldPredicateLocks();
    ClearLocalSerializableState();
}

void SetNewSxactGlobalXmin()
{
    PredXact->globalXmin = InvalidTransactionId;
    PredXact->globalXminHolders = 0;
    for (SsiTransaction *sx = FirstPredXact(); sx != nullptr; sx = NextPredXact(sx)) {
        if (sx == OldCommittedSxact || SxactHas(sx, SSI_COMMITTED | SSI_ROLLED_BACK))
            continue;
        // A lower xmin restarts the count. Snapshots at 120, 100 and 100 give 120 with one holder,
        // then 100 with one, then 100 with two. If no transaction is active, the invalid xid stays
        // and is passed on.
        if (!TransactionIdIsValid(PredXact->globalXmin) ||
            TransactionIdPrecedes(sx->snapshotXmin, PredXact->globalXmin)) {
            PredXact->globalXmin = sx->snapshotXmin;
            PredXact->globalXminHolders = 1;
        } else if (sx->snapshotXmin == PredXact->globalXmin) {
            PredXact->globalXminHolders++;
        }
    }
    OldSerXidSetActiveSerXmin(PredXact->globalXmin);
}

void ClearOldPredicateLocks()
{
    constexpr Size kFinished = offsetof(SsiTransaction, finishedEntry);
    LWLockAcquire(SerializableFinishedLock, LWM_EXCLUSIVE);
    auto *f = QueueFirst<SsiTransaction>(FinishedSerializableTransactions, kFinished);
    while (f != nullptr) {
        auto *next = QueueAfter<SsiTransaction>(FinishedSerializableTransactions, &f->finishedEntry, kFinished);
        LWLockAcquire(SerializableXactTableLock, LWM_SHARED);
        TransactionId globalXmin = PredXact->globalXmin;
        // Nobody still active overlaps a transaction that finished at or before the oldest
        // snapshot xmin, so its record can go entirely. An invalid globalXmin means that no
        // serializable transaction is active.
        if (!TransactionIdIsValid(globalXmin) || TransactionIdPrecedesOrEquals(f->nextXidAtFinish, globalXmin)) {
            LWLockRelease(SerializableXactTableLock);
            SHMQueueDelete(&f->finishedEntry);
            ReleaseOneSerializableXact(f, false, false);
        } else if (PredXact->clearedThrough < f->commitSeq && f->commitSeq <= PredXact->clearableThrough) {
            LWLockRelease(SerializableXactTableLock);
            if (SxactHas(f, SSI_READ_ONLY)) {
                SHMQueueDelete(&f->finishedEntry);
                ReleaseOneSerializableXact(f, false, false);
            } else {
                // Just read-only transactions still overlap this one, and they cannot write over
                // what it read. Its locks and in-edges go, but the record stays queued because its
                // writes may still matter to those readers.
                ReleaseOneSerializableXact(f, true, false);
            }
            PredXact->clearedThrough = f->commitSeq;
        } else {
            LWLockRelease(SerializableXactTableLock);
            break;
        }
        f = next;
    }

    LWLockAcquire(PredicateLockListLock, LWM_SHARED);
    constexpr Size kXactChain = offsetof(PREDICATELOCK, xactChain);
    auto *lock = QueueFirst<PREDICATELOCK>(&OldCommittedSxact->heldLocks, kXactChain);
    while (lock != nullptr) {
        auto *next = QueueAfter<PREDICATELOCK>(&OldCommittedSxact->heldLocks, &lock->xactChain, kXactChain);
        // Locks moved to the summary record carry the commit number of their latest owner and fall
        // under the same rule: with clearableThrough at 30, a lock stamped 28 goes and one stamped
        // 33 stays.
        if (lock->ownerCommitSeq <= PredXact->clearableThrough) {
            uint32 targethash = PredicateLockTargetTagHashCode(lock->key.target->tag);
            LWLockId partitionLock = PredicateLockHashPartitionLock(targethash);
            LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
            RemovePredicateLockEntry(lock, targethash);
            LWLockRelease(partitionLock);
        }
        lock = next;
    }
    LWLockRelease(PredicateLockListLock);
    LWLockRelease(SerializableFinishedLock);
}

// A partial release drops the locks and in-edges but keeps the out-edges, the xid entry and the
// record. Summarizing moves the locks to OldCommittedSxact and leaves a summary bit on the other
// end of each released edge, so later checks still see that a conflict existed.
void ReleaseOneSerializableXact(SsiTransaction *sxact, bool partial, bool summarize)
{
    Assert(sxact != OldCommittedSxact);
    constexpr Size kXactChain = offsetof(PREDICATELOCK, xactChain);

    LWLockAcquire(PredicateLockListLock, LWM_SHARED);
    auto *lock = QueueFirst<PREDICATELOCK>(&sxact->heldLocks, kXactChain);
    while (lock != nullptr) {
        auto *next = QueueAfter<PREDICATELOCK>(&sxact->heldLocks, &lock->xactChain, kXactChain);
        PREDICATELOCKTARGET *target = lock->key.target;
        uint32 targethash = PredicateLockTargetTagHashCode(target->tag);
        LWLockId partitionLock = PredicateLockHashPartitionLock(targethash);
        LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
        // Copied because the deletion below returns the entry that holds the key, and the lookup
        // still needs it.
        PredicateLockKey key = lock->key;
        SHMQueueDelete(&lock->targetChain);
        SHMQueueDelete(&lock->xactChain);
        hash_search_with_hash_value(PredicateLockHash, &key, PredicateLockHashCodeFromTargetHashCode(key, targethash),
                                    HT_DELETE, nullptr);
        if (summarize) {
            bool found = false;
            if (EnterPredicateLock(target, targethash, OldCommittedSxact, sxact->commitSeq, &found) == nullptr) {
                LWLockRelease(partitionLock);
                LWLockRelease(PredicateLockListLock);
                ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory"),
                                errhint("You might need to increase max_pred_locks_per_transaction.")));
            }
        } else {
            // Only without summarizing, since otherwise the target has just received the summary
            // record's lock and is still in use.
            RemoveTargetIfNoLongerUsed(target, targethash);
        }
        LWLockRelease(partitionLock);
        lock = next;
    }
    SHMQueueInit(&sxact->heldLocks);
    LWLockRelease(PredicateLockListLock);

    LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
    if (!partial) {
        auto *edge = QueueFirst<RwConflictEdge>(&sxact->outEdges, kOutLink);
        while (edge != nullptr) {
            auto *next = QueueAfter<RwConflictEdge>(&sxact->outEdges, &edge->outEndLink, kOutLink);
            if (summarize)
                edge->inEnd->stateBits |= SSI_SUMMARY_IN;
            ReleaseRWConflict(edge);
            edge = next;
        }
    }
    auto *edge = QueueFirst<RwConflictEdge>(&sxact->inEdges, kInLink);
    while (edge != nullptr) {
        auto *next = QueueAfter<RwConflictEdge>(&sxact->inEdges, &edge->inEndLink, kInLink);
        if (summarize)
            edge->outEnd->stateBits |= SSI_SUMMARY_OUT;
        ReleaseRWConflict(edge);
        edge = next;
    }
    if (!partial) {
        // The xid entry goes before the record it points to, under one hold of the table lock, so
        // a reader looking up the xid does not reach a released record. A transaction that never
        // got an xid has no entry.
        if (TransactionIdIsValid(sxact->topLevelXid)) {
            TransactionId xid = sxact->topLevelXid;
            hash_search(SerializableXidHash, &xid, HT_DELETE, nullptr);
        }
        ReleasePredXact(sxact);
    }
    LWLockRelease(SerializableXactTableLock);
}
