/*
 * Predicate locks: the shared tables of serializable isolation, the records
 * of what serializable transactions read, their promotion to coarser
 * targets, and their moves when pages split or merge and when an index or a
 * table's storage goes away. Locks never block: they only let writers find
 * concurrent readers (predicate_conflict.cpp).
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "storage/predicate.h"
#include "storage/predicate_internals.h"
#include "storage/proc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/tqual.h"

// These pointers lead into shared memory and stay null until InitPredicateLocks has run.
// OldCommittedSxact is a copy of PredXact->oldCommitted, kept here for quick access.
PredXactListData *PredXact = nullptr;
RwConflictPoolHeader *RWConflictPool = nullptr;
ShmQueue *FinishedSerializableTransactions = nullptr;
DynaHashTable *PredicateLockTargetHash = nullptr;
DynaHashTable *PredicateLockHash = nullptr;
DynaHashTable *SerializableXidHash = nullptr;
SsiTransaction *OldCommittedSxact = nullptr;

// While this is null, SerializationNeededForRead and SerializationNeededForWrite answer false, so
// no lock is taken.
SsiTransaction *MySerializableXact = nullptr;
bool MyXactDidWrite = false;
// Private record of the targets this backend holds and of how many finer locks lie under each. It
// answers PredicateLockExists without any LWLock, but transfers change only the shared tables, so
// its entries and counts can drift from them.
DynaHashTable *LocalPredicateLockHash = nullptr;

namespace {

// A spare entry under an all-zero tag is kept in the target table. That table is created with
// HT_FIXED and cannot grow, so deleting the spare is what guarantees room for one new target
// during a transfer that must not fail.
const PredicateTargetTag ScratchTargetTag = {0, 0, 0, 0, 0};
uint32 ScratchTargetTagHash = 0;
LWLockId ScratchPartitionLock = 0;

// The cast to long comes before the multiplication, so the product is not computed in int. With 64
// locks per transaction and 100 backends plus prepared transactions this gives 6400 targets; the
// lock table is sized at twice that, 12800.
long TargetCapacity()
{
    return long(max_predicate_locks_per_xact) * (MaxBackends + max_prepared_xacts);
}

long XactCapacity()
{
    return 10L * (MaxBackends + max_prepared_xacts);
}

// Five times XactCapacity: 100 backends and prepared transactions give 1000 transaction records
// and 5000 edges. The pool is fixed, so TakeFreeEdge raises an error once it is used up.
long EdgeCapacity()
{
    return 50L * (MaxBackends + max_prepared_xacts);
}

// The hash is built from the hash of the target's tag, not from the raw key bytes. A target and
// its locks are changed under one partition lock, so their entries have to fall into the same
// partition. The target must still be valid whenever this runs.
uint32 predicatelock_hash(const void *key, Size keysize QX_USED_FOR_ASSERTS_ONLY)
{
    const auto *k = static_cast<const PredicateLockKey *>(key);
    Assert(keysize == sizeof(PredicateLockKey));
    return PredicateLockHashCodeFromTargetHashCode(*k, PredicateLockTargetTagHashCode(k->target->tag));
}

bool IsIndexRelation(RelationData *relation)
{
    return relation->rd_index != nullptr;
}

PredicateTargetTag RelationTagOf(RelationData *relation)
{
    return MakeRelationTag(relation->rd_node.dbNode, relation->rd_id);
}

/* Limit of finer locks under a target before the target itself is taken. */
int MaxPredicateChildLocks(const PredicateTargetTag &tag)
{
    switch (PredicateTargetKindOf(tag)) {
    case PredTargetRelation:
        return max_predicate_locks_per_xact / 2;
    case PredTargetPage:
        return 3;
    case PredTargetTuple:
        break;
    }
    Assert(false);
    return 0;
}

// An entry alone is not enough: ancestors get entries just to count their children, with isHeld
// false. Only the flag says that the lock itself was taken.
bool PredicateLockExists(const PredicateTargetTag &tag)
{
    auto *entry = static_cast<LocalPredicateEntry *>(hash_search(LocalPredicateLockHash, &tag, HT_LOOKUP, nullptr));
    return entry != nullptr && entry->isHeld;
}

// Walks from the tag's parent up to the relation. For a tuple it tests the page and then the
// relation; the tag itself is not tested, which is why PredicateLockAcquire checks that
// separately.
bool CoarserLockCovers(const PredicateTargetTag &tag)
{
    PredicateTargetTag current = tag, parent;
    while (GetParentPredicateLockTag(current, &parent)) {
        if (PredicateLockExists(parent))
            return true;
        current = parent;
    }
    return false;
}

/* Whether a lock on covered lies wholly inside target (which is a page or relation tag). */
bool TargetTagIsCoveredBy(const PredicateTargetTag &covered, const PredicateTargetTag &target)
{
    if (covered.dbOid != target.dbOid || covered.relOid != target.relOid)
        return false;
    switch (PredicateTargetKindOf(target)) {
    case PredTargetPage:
        return PredicateTargetKindOf(covered) == PredTargetTuple && covered.blockNo == target.blockNo;
    case PredTargetRelation:
        return PredicateTargetKindOf(covered) != PredTargetRelation;
    case PredTargetTuple:
        break;
    }
    return false;
}

/* The own finer locks that a new lock on newtag covers go away. */
void DeleteChildTargetLocks(const PredicateTargetTag &newtag)
{
    SsiTransaction *sxact = MySerializableXact;
    LWLockAcquire(PredicateLockListLock, LWM_SHARED);
    auto *lock = static_cast<PREDICATELOCK *>(
        SHMQueueNext(&sxact->heldLocks, &sxact->heldLocks, offsetof(PREDICATELOCK, xactChain)));
    while (lock != nullptr) {
        // The successor is fetched first because the current lock may be deleted below, and its
        // chain link goes with it.
        auto *next = static_cast<PREDICATELOCK *>(
            SHMQueueNext(&sxact->heldLocks, &lock->xactChain, offsetof(PREDICATELOCK, xactChain)));
        // A copy is needed: removing the last lock of a target also deletes the target entry that
        // holds this tag, and the tag is used again afterwards for the local bookkeeping.
        PredicateTargetTag oldtag = lock->key.target->tag;
        if (TargetTagIsCoveredBy(oldtag, newtag)) {
            uint32 targethash = PredicateLockTargetTagHashCode(oldtag);
            LWLockId partitionLock = PredicateLockHashPartitionLock(targethash);
            LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
            RemovePredicateLockEntry(lock, targethash);
            LWLockRelease(partitionLock);
            RemoveLocalEntryIfUnused(oldtag);
            DecrementParentLocks(oldtag);
        }
        lock = next;
    }
    LWLockRelease(PredicateLockListLock);
}

void PredicateLockAcquire(const PredicateTargetTag &tag);

/* Counts the new lock in its ancestors; takes the coarsest one that reached its limit instead. */
bool CheckAndPromotePredicateLockRequest(const PredicateTargetTag &tag)
{
    bool promote = false;
    PredicateTargetTag promotionTag{};
    PredicateTargetTag current = tag, parent;
    while (GetParentPredicateLockTag(current, &parent)) {
        bool found = false;
        auto *entry =
            static_cast<LocalPredicateEntry *>(hash_search(LocalPredicateLockHash, &parent, HT_INSERT, &found));
        // An ancestor seen for the first time gets a counting entry that is not held. An existing
        // entry keeps its isHeld flag.
        if (!found) {
            entry->isHeld = false;
            entry->childCount = 1;
        } else {
            entry->childCount++;
        }
        if (entry->childCount >= MaxPredicateChildLocks(parent)) {
            promotionTag = parent;
            promote = true;
        }
        current = parent;
    }
    // This recurses through PredicateLockAcquire, which may promote once more, from page to
    // relation. It ends there, since a relation has no parent to count in.
    if (promote)
        PredicateLockAcquire(promotionTag);
    return promote;
}

// Example with three tuples read on one page, below the relation limit: the third lock is entered,
// page count 3 triggers the page lock, the relation count goes to 4, and DeleteChildTargetLocks
// drops the three tuple locks. That leaves the page held with count 0 and the relation with count
// 1.
void PredicateLockAcquire(const PredicateTargetTag &tag)
{
    if (PredicateLockExists(tag) || CoarserLockCovers(tag))
        return;

    // The entry may already exist as a counter for finer locks. Its childCount must then be kept,
    // because those locks are still held and are subtracted one by one when they are deleted.
    bool found = false;
    auto *entry = static_cast<LocalPredicateEntry *>(hash_search(LocalPredicateLockHash, &tag, HT_INSERT, &found));
    entry->isHeld = true;
    if (!found)
        entry->childCount = 0;

    // The shared lock is entered before any promotion and before finer locks are dropped, so what
    // was read stays covered at every moment.
    CreatePredicateLock(tag, PredicateLockTargetTagHashCode(tag), MySerializableXact);

    // After a promotion the coarser request has already removed the finer locks, this one
    // included. Tuple locks cover nothing finer, so they skip the scan of the held list.
    if (!CheckAndPromotePredicateLockRequest(tag) && PredicateTargetKindOf(tag) != PredTargetTuple)
        DeleteChildTargetLocks(tag);
}

// The caller holds the scratch partition lock exclusive, either by itself or along with the other
// partitions. Each deletion must be paired with RestoreScratchTarget before PredicateLockListLock
// is released, or the reserve is lost for later transfers.
void DeleteScratchTarget()
{
    hash_search_with_hash_value(PredicateLockTargetHash, &ScratchTargetTag, ScratchTargetTagHash, HT_DELETE,
                                nullptr);
}

void RestoreScratchTarget()
{
    bool found = false;
    auto *target = static_cast<PREDICATELOCKTARGET *>(hash_search_with_hash_value(
        PredicateLockTargetHash, &ScratchTargetTag, ScratchTargetTagHash, HT_INSERT, &found));
    if (!found)
        SHMQueueInit(&target->lockList);
}

/* Finds or enters the target of tag; null when the table is full. Partition lock held exclusive. */
PREDICATELOCKTARGET *EnterTarget(const PredicateTargetTag &tag, uint32 targethash)
{
    bool found = false;
    auto *target = static_cast<PREDICATELOCKTARGET *>(
        hash_search_with_hash_value(PredicateLockTargetHash, &tag, targethash, HT_INSERT_OR_NULL, &found));
    // A new hash entry has only its key filled in, so the list head must be initialised before a
    // lock can be chained to it.
    if (target != nullptr && !found)
        SHMQueueInit(&target->lockList);
    return target;
}

/* Moves one lock of another target to newtarget, keeping the later owner commit number. */
bool MoveLockTo(PREDICATELOCK *oldlock, uint32 oldtargethash, PREDICATELOCKTARGET *newtarget,
                uint32 newtargethash, bool removeOld)
{
    // Owner and commit number are read first, since with removeOld the old entry is deleted before
    // the new one is entered. That order also frees an entry in the lock table, which the new lock
    // can then use.
    SsiTransaction *owner = oldlock->key.sxact;
    SsiSeqNo seq = oldlock->ownerCommitSeq;
    if (removeOld) {
        SHMQueueDelete(&oldlock->xactChain);
        SHMQueueDelete(&oldlock->targetChain);
        PredicateLockKey key = oldlock->key;
        hash_search_with_hash_value(PredicateLockHash, &key, PredicateLockHashCodeFromTargetHashCode(key, oldtargethash),
                                    HT_DELETE, nullptr);
    }
    // If the owner already has a lock on newtarget, the two merge into one and EnterPredicateLock
    // keeps the higher commit number.
    bool found = false;
    return EnterPredicateLock(newtarget, newtargethash, owner, seq, &found) != nullptr;
}

/* Copies or moves the locks of oldtag to newtag; false when shared memory ran out (nothing added then). */
bool TransferPredicateLocksToNewTarget(const PredicateTargetTag &oldtag, const PredicateTargetTag &newtag,
                                       bool removeOld)
{
    uint32 oldhash = PredicateLockTargetTagHashCode(oldtag);
    uint32 newhash = PredicateLockTargetTagHashCode(newtag);
    LWLockId oldLock = PredicateLockHashPartitionLock(oldhash);
    LWLockId newLock = PredicateLockHashPartitionLock(newhash);
    bool ok = true;

    // The scratch partition lock is released again before the two partition locks are taken, so it
    // plays no part in their ordering.
    if (removeOld) {
        LWLockAcquire(ScratchPartitionLock, LWM_EXCLUSIVE);
        DeleteScratchTarget();
        LWLockRelease(ScratchPartitionLock);
    }
    // Partition locks are taken in ascending order, so two backends working on the same pair
    // cannot deadlock. If both tags share a partition it is locked once, since an LWLock must not
    // be acquired twice by one holder. The old side needs exclusive mode only when its entries are
    // removed.
    if (oldLock == newLock) {
        LWLockAcquire(newLock, LWM_EXCLUSIVE);
    } else if (oldLock < newLock) {
        LWLockAcquire(oldLock, removeOld ? LWM_EXCLUSIVE : LWM_SHARED);
        LWLockAcquire(newLock, LWM_EXCLUSIVE);
    } else {
        LWLockAcquire(newLock, LWM_EXCLUSIVE);
        LWLockAcquire(oldLock, removeOld ? LWM_EXCLUSIVE : LWM_SHARED);
    }

    // A missing old target means nobody has locks there; there is nothing to transfer and the
    // result stays true.
    auto *oldtarget = static_cast<PREDICATELOCKTARGET *>(
        hash_search_with_hash_value(PredicateLockTargetHash, &oldtag, oldhash, HT_LOOKUP, nullptr));
    if (oldtarget != nullptr) {
        PREDICATELOCKTARGET *newtarget = EnterTarget(newtag, newhash);
        if (newtarget == nullptr) {
            ok = false;
        } else {
            LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
            auto *lock = static_cast<PREDICATELOCK *>(
                SHMQueueNext(&oldtarget->lockList, &oldtarget->lockList, offsetof(PREDICATELOCK, targetChain)));
            while (lock != nullptr && ok) {
                // With removeOld, MoveLockTo unlinks the current lock from this list, so the next
                // one has to be fetched beforehand.
                auto *next = static_cast<PREDICATELOCK *>(
                    SHMQueueNext(&oldtarget->lockList, &lock->targetChain, offsetof(PREDICATELOCK, targetChain)));
                ok = MoveLockTo(lock, oldhash, newtarget, newhash, removeOld);
                lock = next;
            }
            LWLockRelease(SerializableXactTableLock);
            if (!ok) {
                /* Undo the half-done copy: nothing may point at a target we could not fill. */
                auto *l = static_cast<PREDICATELOCK *>(
                    SHMQueueNext(&newtarget->lockList, &newtarget->lockList, offsetof(PREDICATELOCK, targetChain)));
                while (l != nullptr) {
                    auto *next = static_cast<PREDICATELOCK *>(
                        SHMQueueNext(&newtarget->lockList, &l->targetChain, offsetof(PREDICATELOCK, targetChain)));
                    SHMQueueDelete(&l->xactChain);
                    SHMQueueDelete(&l->targetChain);
                    PredicateLockKey key = l->key;
                    hash_search_with_hash_value(PredicateLockHash, &key,
                                                PredicateLockHashCodeFromTargetHashCode(key, newhash), HT_DELETE,
                                                nullptr);
                    l = next;
                }
                RemoveTargetIfNoLongerUsed(newtarget, newhash);
            }
            if (removeOld)
                RemoveTargetIfNoLongerUsed(oldtarget, oldhash);
        }
    }

    // When both tags share a partition the first release is skipped and the second one releases
    // the single lock.
    if (oldLock != newLock)
        LWLockRelease(oldLock < newLock ? newLock : oldLock);
    LWLockRelease(oldLock < newLock ? oldLock : newLock);

    // Room for the scratch entry exists again: if a new target used its place, the old target,
    // emptied by the move, has been deleted.
    if (removeOld) {
        LWLockAcquire(ScratchPartitionLock, LWM_EXCLUSIVE);
        RestoreScratchTarget();
        LWLockRelease(ScratchPartitionLock);
    }
    return ok;
}

/* A zeroed array of count elements of a shared structure; ERROR 53200 when shared memory is short. */
void *AllocZeroedElements(const char *structName, long count, Size elementSize,
                          const char *routine = __builtin_FUNCTION())
{
    Size bytes = mul_size(Size(count), elementSize);
    void *elements = ShmemAlloc(bytes);
    if (elements == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OUT_OF_MEMORY),
                    errmsg("not enough shared memory for elements of data structure \"%s\" (%lu bytes requested)",
                           structName, (unsigned long) bytes)));
    memset(elements, 0, bytes);
    return elements;
}

// An invalid globalXmin, its value after initialisation, lets page splits and relation transfers
// return without touching any lock.
bool SplitsNeedNoWork(RelationData *relation)
{
    /* Read without the lock: a transaction starting meanwhile cannot yet hold locks on this page. */
    return !TransactionIdIsValid(PredXact->globalXmin) || !PredicateLockingNeededForRelation(relation);
}

} // namespace

// Steps one level up: tuple to page, page to relation. For a relation it returns false and leaves
// *parent unwritten, which ends the loops that climb with it.
bool GetParentPredicateLockTag(const PredicateTargetTag &tag, PredicateTargetTag *parent)
{
    switch (PredicateTargetKindOf(tag)) {
    case PredTargetTuple:
        *parent = MakePageTag(tag.dbOid, tag.relOid, tag.blockNo);
        return true;
    case PredTargetPage:
        *parent = MakeRelationTag(tag.dbOid, tag.relOid);
        return true;
    case PredTargetRelation:
        break;
    }
    return false;
}

// Must cover everything that InitPredicateLocks allocates, so a structure or capacity changed
// there has to be changed here too.
Size PredicateLockShmemSize()
{
    long targets = TargetCapacity();
    Size size = hash_estimate_size(targets, sizeof(PREDICATELOCKTARGET));
    size = add_size(size, hash_estimate_size(targets * 2, sizeof(PREDICATELOCK)));
    // One tenth is added on top of the two lock tables, at this point in the sum the only parts
    // included.
    size = add_size(size, size / 10);
    size = add_size(size, MAXALIGN(sizeof(PredXactListData)));
    size = add_size(size, mul_size(XactCapacity(), MAXALIGN(sizeof(PredXactElement))));
    size = add_size(size, hash_estimate_size(XactCapacity(), sizeof(SerializableXidEntry)));
    size = add_size(size, MAXALIGN(sizeof(RwConflictPoolHeader)));
    size = add_size(size, mul_size(EdgeCapacity(), MAXALIGN(sizeof(RwConflictEdge))));
    size = add_size(size, MAXALIGN(sizeof(ShmQueue)));
    return add_size(size, OldSerXidShmemSize());
}

// Attaches to the shared structures and fills them when they do not exist yet. The parts under
// !found run for the creator alone; the pointers and the scratch hash values are process variables
// and are set in every call.
void InitPredicateLocks()
{
    long targets = TargetCapacity();
    DynaHashControl info = {};
    info.key_size = sizeof(PredicateTargetTag);
    info.entry_size = sizeof(PREDICATELOCKTARGET);
    // Both lock tables use the same number of partitions, so one partition number from a target's
    // hash is valid for either of them.
    info.hash = tag_hash;
    info.partition_count = NUM_PREDICATELOCK_PARTITIONS;
    PredicateLockTargetHash = ShmemInitHash("PREDICATELOCKTARGET hash", targets, targets, &info,
                                            HT_SIZES | HT_HASHFUNC | HT_PARTITIONS | HT_FIXED);

    // Computed before RestoreScratchTarget is called below, which looks the entry up by this hash
    // value.
    ScratchTargetTagHash = PredicateLockTargetTagHashCode(ScratchTargetTag);
    ScratchPartitionLock = PredicateLockHashPartitionLock(ScratchTargetTagHash);

    info = {};
    info.key_size = sizeof(PredicateLockKey);
    info.entry_size = sizeof(PREDICATELOCK);
    info.hash = predicatelock_hash;
    info.partition_count = NUM_PREDICATELOCK_PARTITIONS;
    PredicateLockHash = ShmemInitHash("PREDICATELOCK hash", targets * 2, targets * 2, &info,
                                      HT_SIZES | HT_HASHFUNC | HT_PARTITIONS | HT_FIXED);

    bool found = false;
    PredXact = static_cast<PredXactListData *>(ShmemInitStruct("PredXactList", sizeof(PredXactListData), &found));
    if (!found) {
        // Whoever creates PredXactList also enters the scratch target, so the reserve is put in
        // place once for the shared table.
        RestoreScratchTarget();
        SHMQueueInit(&PredXact->freeList);
        SHMQueueInit(&PredXact->inUseList);
        PredXact->globalXmin = InvalidTransactionId;
        PredXact->globalXminHolders = 0;
        PredXact->writableCount = 0;
        PredXact->lastCommitSeq = RecoveredSsiSeqNo;
        PredXact->clearableThrough = 0;
        PredXact->clearedThrough = 0;
        PredXact->elementArray =
            static_cast<PredXactElement *>(AllocZeroedElements("PredXactList", XactCapacity(), sizeof(PredXactElement)));
        // The free list must be filled before CreatePredXact is called, which takes its first
        // element for the dummy transaction.
        for (long i = 0; i < XactCapacity(); i++)
            SHMQueueInsertBefore(&PredXact->freeList, &PredXact->elementArray[i].link);
        // A permanent record that belongs to no backend: invalid virtual id, pid 0, state
        // committed, all sequence numbers 0. It takes one of the XactCapacity elements.
        SsiTransaction *dummy = CreatePredXact();
        dummy->virtualXid = VirtualXactId{-1, 0};
        dummy->prepareSeq = dummy->commitSeq = dummy->snapshotOrConflictSeq = 0;
        SHMQueueInit(&dummy->outEdges);
        SHMQueueInit(&dummy->inEdges);
        SHMQueueInit(&dummy->heldLocks);
        SHMQueueElemInit(&dummy->finishedEntry);
        SHMQueueInit(&dummy->unsafeEdges);
        dummy->topLevelXid = dummy->nextXidAtFinish = dummy->snapshotXmin = InvalidTransactionId;
        dummy->stateBits = SSI_COMMITTED;
        dummy->backendPid = 0;
        PredXact->oldCommitted = dummy;
    }
    OldCommittedSxact = PredXact->oldCommitted;

    info = {};
    info.key_size = sizeof(TransactionId);
    info.entry_size = sizeof(SerializableXidEntry);
    info.hash = oid_hash;
    SerializableXidHash = ShmemInitHash("SERIALIZABLEXID hash", XactCapacity(), XactCapacity(), &info,
                                        HT_SIZES | HT_HASHFUNC | HT_FIXED);

    RWConflictPool =
        static_cast<RwConflictPoolHeader *>(ShmemInitStruct("RWConflictPool", sizeof(RwConflictPoolHeader), &found));
    if (!found) {
        SHMQueueInit(&RWConflictPool->freeList);
        RWConflictPool->elements =
            static_cast<RwConflictEdge *>(AllocZeroedElements("RWConflictPool", EdgeCapacity(), sizeof(RwConflictEdge)));
        // Free edges are chained through outEndLink; TakeFreeEdge and ReleaseRWConflict rely on
        // the same link.
        for (long i = 0; i < EdgeCapacity(); i++)
            SHMQueueInsertBefore(&RWConflictPool->freeList, &RWConflictPool->elements[i].outEndLink);
    }

    FinishedSerializableTransactions =
        static_cast<ShmQueue *>(ShmemInitStruct("FinishedSerializableTransactions", sizeof(ShmQueue), &found));
    if (!found)
        SHMQueueInit(FinishedSerializableTransactions);

    OldSerXidInit();
}

// Moves the first free element to the in-use list and returns null when none is left. The fields
// still hold what an earlier user left in them, so the caller must set them, as InitPredicateLocks
// does for the dummy.
SsiTransaction *CreatePredXact()
{
    auto *elem = static_cast<PredXactElement *>(
        SHMQueueNext(&PredXact->freeList, &PredXact->freeList, offsetof(PredXactElement, link)));
    if (elem == nullptr)
        return nullptr;
    SHMQueueDelete(&elem->link);
    SHMQueueInsertBefore(&PredXact->inUseList, &elem->link);
    return &elem->sxact;
}

namespace {
// The sxact is embedded in its list element, so stepping back by the member's offset reaches the
// element. This is valid only for records that came from CreatePredXact.
PredXactElement *ElementOf(SsiTransaction *sxact)
{
    return reinterpret_cast<PredXactElement *>(reinterpret_cast<char *>(sxact) - offsetof(PredXactElement, sxact));
}
} // namespace

// Relinks the element into the free list. A loop that uses NextPredXact must fetch the successor
// before releasing the current record, or it would continue in the free list.
void ReleasePredXact(SsiTransaction *sxact)
{
    PredXactElement *elem = ElementOf(sxact);
    SHMQueueDelete(&elem->link);
    SHMQueueInsertBefore(&PredXact->freeList, &elem->link);
}

SsiTransaction *FirstPredXact()
{
    auto *elem = static_cast<PredXactElement *>(
        SHMQueueNext(&PredXact->inUseList, &PredXact->inUseList, offsetof(PredXactElement, link)));
    return elem == nullptr ? nullptr : &elem->sxact;
}

SsiTransaction *NextPredXact(SsiTransaction *sxact)
{
    auto *elem = static_cast<PredXactElement *>(
        SHMQueueNext(&PredXact->inUseList, &ElementOf(sxact)->link, offsetof(PredXactElement, link)));
    return elem == nullptr ? nullptr : &elem->sxact;
}

// Direction matters: the edge must lead from reader to writer. If either side is doomed the answer
// is false even when an edge is recorded. The two empty-list tests avoid the walk in the simple
// cases.
bool RWConflictExists(const SsiTransaction *reader, const SsiTransaction *writer)
{
    if (SxactHas(reader, SSI_DOOMED) || SxactHas(writer, SSI_DOOMED) || SHMQueueEmpty(&reader->outEdges) ||
        SHMQueueEmpty(&writer->inEdges))
        return false;
    auto *edge = static_cast<RwConflictEdge *>(
        SHMQueueNext(&reader->outEdges, &reader->outEdges, offsetof(RwConflictEdge, outEndLink)));
    while (edge != nullptr) {
        if (edge->inEnd == writer)
            return true;
        edge = static_cast<RwConflictEdge *>(
            SHMQueueNext(&reader->outEdges, &edge->outEndLink, offsetof(RwConflictEdge, outEndLink)));
    }
    return false;
}

namespace {
// The caller must hold SerializableXactTableLock. When the pool is empty it is released here
// before the error is raised, so control does not come back to the caller.
RwConflictEdge *TakeFreeEdge(const char *what, const char *routine = __builtin_FUNCTION())
{
    auto *edge = static_cast<RwConflictEdge *>(
        SHMQueueNext(&RWConflictPool->freeList, &RWConflictPool->freeList, offsetof(RwConflictEdge, outEndLink)));
    if (edge == nullptr) {
        LWLockRelease(SerializableXactTableLock);
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OUT_OF_MEMORY),
                    errmsg("not enough elements in RWConflictPool to record a %s", what),
                    errhint("You might need to run fewer transactions at a time or increase max_connections.")));
    }
    SHMQueueDelete(&edge->outEndLink);
    return edge;
}
} // namespace

// Records that reader saw a state from before writer's change. One edge sits in two lists at once,
// through outEndLink at the reader and inEndLink at the writer. Duplicates are ruled out by the
// caller, normally with RWConflictExists.
void SetRWConflict(SsiTransaction *reader, SsiTransaction *writer)
{
    Assert(reader != writer && !RWConflictExists(reader, writer));
    RwConflictEdge *edge = TakeFreeEdge("read/write conflict");
    edge->outEnd = reader;
    edge->inEnd = writer;
    SHMQueueInsertBefore(&reader->outEdges, &edge->outEndLink);
    SHMQueueInsertBefore(&writer->inEdges, &edge->inEndLink);
}

// Both ends use their unsafeEdges list, but through different links: the active writer's list runs
// over outEndLink, the read-only transaction's over inEndLink. Code that walks such a list must
// use the link that fits the side it starts from.
void SetPossibleUnsafeConflict(SsiTransaction *roXact, SsiTransaction *activeXact)
{
    Assert(roXact != activeXact && SxactHas(roXact, SSI_READ_ONLY) && !SxactHas(activeXact, SSI_READ_ONLY));
    RwConflictEdge *edge = TakeFreeEdge("potential read/write conflict");
    edge->outEnd = activeXact;
    edge->inEnd = roXact;
    SHMQueueInsertBefore(&activeXact->unsafeEdges, &edge->outEndLink);
    SHMQueueInsertBefore(&roXact->unsafeEdges, &edge->inEndLink);
}

// Works for both kinds of edge, since each is chained through the same two links. Both must be
// unlinked before outEndLink is reused for the free list.
void ReleaseRWConflict(RwConflictEdge *conflict)
{
    SHMQueueDelete(&conflict->inEndLink);
    SHMQueueDelete(&conflict->outEndLink);
    SHMQueueInsertBefore(&RWConflictPool->freeList, &conflict->outEndLink);
}

void RemoveTargetIfNoLongerUsed(PREDICATELOCKTARGET *target, uint32 targethash)
{
    if (!SHMQueueEmpty(&target->lockList))
        return;
    hash_search_with_hash_value(PredicateLockTargetHash, &target->tag, targethash, HT_DELETE, nullptr);
}

// The caller holds the partition lock of targethash exclusive. Target and key are copied out
// first, because the lock entry is gone after the hash deletion. The target may be deleted too, so
// the caller must not use it afterwards.
void RemovePredicateLockEntry(PREDICATELOCK *lock, uint32 targethash)
{
    PREDICATELOCKTARGET *target = lock->key.target;
    PredicateLockKey key = lock->key;
    SHMQueueDelete(&lock->xactChain);
    SHMQueueDelete(&lock->targetChain);
    hash_search_with_hash_value(PredicateLockHash, &key, PredicateLockHashCodeFromTargetHashCode(key, targethash),
                                HT_DELETE, nullptr);
    RemoveTargetIfNoLongerUsed(target, targethash);
}

// Finds or enters the lock of sxact on target; null means the lock table is full and nothing was
// changed. An existing lock keeps the higher number: with 5 stored, a call with 8 sets 8 and a
// call with 3 changes nothing.
PREDICATELOCK *EnterPredicateLock(PREDICATELOCKTARGET *target, uint32 targethash, SsiTransaction *sxact,
                                  SsiSeqNo ownerCommitSeq, bool *found)
{
    PredicateLockKey key = {target, sxact};
    auto *lock = static_cast<PREDICATELOCK *>(hash_search_with_hash_value(
        PredicateLockHash, &key, PredicateLockHashCodeFromTargetHashCode(key, targethash), HT_INSERT_OR_NULL,
        found));
    if (lock == nullptr)
        return nullptr;
    if (!*found) {
        SHMQueueInsertBefore(&target->lockList, &lock->targetChain);
        SHMQueueInsertBefore(&sxact->heldLocks, &lock->xactChain);
        lock->ownerCommitSeq = ownerCommitSeq;
    } else if (ownerCommitSeq > lock->ownerCommitSeq) {
        lock->ownerCommitSeq = ownerCommitSeq;
    }
    return lock;
}

// The list lock in shared mode keeps transfers out, while other backends can still create locks in
// other partitions.
void CreatePredicateLock(const PredicateTargetTag &tag, uint32 targethash, SsiTransaction *sxact)
{
    LWLockId partitionLock = PredicateLockHashPartitionLock(targethash);
    LWLockAcquire(PredicateLockListLock, LWM_SHARED);
    LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
    PREDICATELOCKTARGET *target = EnterTarget(tag, targethash);
    bool found = false;
    if (target == nullptr || EnterPredicateLock(target, targethash, sxact, InvalidSsiSeqNo, &found) == nullptr) {
        // A target just entered for this lock would otherwise stay behind with an empty list. If
        // other locks hang on it, it is kept.
        if (target != nullptr)
            RemoveTargetIfNoLongerUsed(target, targethash);
        LWLockRelease(partitionLock);
        LWLockRelease(PredicateLockListLock);
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory"),
                        errhint("You might need to increase max_pred_locks_per_transaction.")));
    }
    LWLockRelease(partitionLock);
    LWLockRelease(PredicateLockListLock);
}

// Reverses the counting of CheckAndPromotePredicateLockRequest for one lock. Missing entries and
// counts already at 0 are tolerated, because locks that transfers added were not counted in the
// local table. An ancestor that is neither held nor counting anything is deleted.
void DecrementParentLocks(const PredicateTargetTag &tag)
{
    PredicateTargetTag current = tag, parent;
    while (GetParentPredicateLockTag(current, &parent)) {
        current = parent;
        auto *entry =
            static_cast<LocalPredicateEntry *>(hash_search(LocalPredicateLockHash, &parent, HT_LOOKUP, nullptr));
        if (entry == nullptr)
            continue;
        if (entry->childCount > 0)
            entry->childCount--;
        if (entry->childCount == 0 && !entry->isHeld)
            hash_search(LocalPredicateLockHash, &parent, HT_DELETE, nullptr);
    }
}

// Clears the held flag but keeps the entry while finer locks are still counted in it; otherwise
// their count would be lost.
void RemoveLocalEntryIfUnused(const PredicateTargetTag &tag)
{
    auto *entry = static_cast<LocalPredicateEntry *>(hash_search(LocalPredicateLockHash, &tag, HT_LOOKUP, nullptr));
    if (entry == nullptr)
        return;
    entry->isHeld = false;
    if (entry->childCount == 0)
        hash_search(LocalPredicateLockHash, &tag, HT_DELETE, nullptr);
}

// Not a pure test: for a transaction proven safe it also releases the predicate locks. Reads with
// a missing or non-MVCC snapshot are not tracked.
bool SerializationNeededForRead(RelationData *relation, Snapshot snapshot)
{
    if (MySerializableXact == nullptr)
        return false;
    if (snapshot == nullptr || snapshot->visibilityTest != HeapTupleSatisfiesMVCC)
        return false;
    if (SxactHas(MySerializableXact, SSI_RO_SAFE)) {
        /* Proven safe: nothing this transaction reads can matter any more. */
        ReleasePredicateLocks(false);
        return false;
    }
    return PredicateLockingNeededForRelation(relation);
}

bool SerializationNeededForWrite(RelationData *relation)
{
    return MySerializableXact != nullptr && PredicateLockingNeededForRelation(relation);
}

// Relations with low, system-assigned ids and those kept in local buffers, which other sessions
// cannot read, are left out.
bool PredicateLockingNeededForRelation(RelationData *relation)
{
    return relation->rd_id >= FirstBootstrapObjectId && !RelationUsesLocalBuffers(relation);
}

void PredicateLockRelation(RelationData *relation, Snapshot snapshot)
{
    if (!SerializationNeededForRead(relation, snapshot))
        return;
    PredicateLockAcquire(RelationTagOf(relation));
}

void PredicateLockPage(RelationData *relation, BlockNumber blkno, Snapshot snapshot)
{
    if (!SerializationNeededForRead(relation, snapshot))
        return;
    PredicateLockAcquire(MakePageTag(relation->rd_node.dbNode, relation->rd_id, blkno));
}

// The tuple's xmin becomes part of the heap tag, so a later tuple stored at the same block and
// offset gets a different target. Index entries use an invalid xmin instead.
void PredicateLockTuple(RelationData *relation, HeapTupleData *tuple, Snapshot snapshot)
{
    if (!SerializationNeededForRead(relation, snapshot))
        return;
    TransactionId xmin = InvalidTransactionId;
    if (!IsIndexRelation(relation)) {
        xmin = HeapTupleHeaderGetXmin(tuple->t_data);
        TransactionId myxid = GetTopTransactionIdIfAny();
        /* A transaction never locks its own writes: nobody else can have read them. */
        if (TransactionIdIsValid(myxid) && TransactionIdIsNormal(xmin) &&
            TransactionIdFollowsOrEquals(xmin, TransactionXmin) && SubTransGetTopmostTransaction(xmin) == myxid)
            return;
    }
    // A quick exit for scans under a relation lock, before a tuple tag is built.
    // PredicateLockAcquire would find the same lock, after first looking up the tuple and the
    // page.
    if (PredicateLockExists(RelationTagOf(relation)))
        return;
    PredicateLockAcquire({relation->rd_node.dbNode, relation->rd_id, ItemPointerGetBlockNumber(&tuple->t_self),
                          ItemPointerGetOffsetNumber(&tuple->t_self), xmin});
}

// Looks for a lock on the page itself; tuple locks in it and a lock on the whole relation do not
// count. The result holds for the moment of the lookup, and the pointer is only compared with null
// once the partition lock is released.
bool PageIsPredicateLocked(RelationData *relation, BlockNumber blkno)
{
    PredicateTargetTag tag = MakePageTag(relation->rd_node.dbNode, relation->rd_id, blkno);
    uint32 targethash = PredicateLockTargetTagHashCode(tag);
    LWLockId partitionLock = PredicateLockHashPartitionLock(targethash);
    LWLockAcquire(partitionLock, LWM_SHARED);
    void *target = hash_search_with_hash_value(PredicateLockTargetHash, &tag, targethash, HT_LOOKUP, nullptr);
    LWLockRelease(partitionLock);
    return target != nullptr;
}

// Readers of the old page may have read what now lies on the new one, so their locks are copied
// and both pages stay locked. Backends whose local table still lists the old page remain covered
// in the fallback as well, by the relation lock.
void PredicateLockPageSplit(RelationData *relation, BlockNumber oldblkno, BlockNumber newblkno)
{
    if (SplitsNeedNoWork(relation))
        return;
    Oid db = relation->rd_node.dbNode;
    PredicateTargetTag oldtag = MakePageTag(db, relation->rd_id, oldblkno);
    LWLockAcquire(PredicateLockListLock, LWM_EXCLUSIVE);
    if (!TransferPredicateLocksToNewTarget(oldtag, MakePageTag(db, relation->rd_id, newblkno), false)) {
        /* Out of room: the relation lock covers both pages, and moving there needs no new target. */
        bool moved = TransferPredicateLocksToNewTarget(oldtag, RelationTagOf(relation), true);
        Assert(moved);
        (void) moved;
    }
    LWLockRelease(PredicateLockListLock);
}

// The old page's locks are kept here too. Removing them would leave other backends with local
// entries marked held for locks that no longer exist, and PredicateLockExists would make them skip
// new ones.
void PredicateLockPageCombine(RelationData *relation, BlockNumber oldblkno, BlockNumber newblkno)
{
    PredicateLockPageSplit(relation, oldblkno, newblkno);
}

// Page and tuple locks lose their meaning when storage is replaced, so they become one relation
// lock per owner. For an index this goes to its heap relation, and the index's own relation lock
// moves as well.
void TransferPredicateLocksToHeapRelation(RelationData *relation)
{
    if (SplitsNeedNoWork(relation))
        return;
    Oid db = relation->rd_node.dbNode;
    Oid relid = relation->rd_id;
    bool isIndex = IsIndexRelation(relation);
    Oid heapId = isIndex ? relation->rd_index->indrelid : relid;
    PredicateTargetTag heaptag = MakeRelationTag(db, heapId);
    uint32 heaphash = PredicateLockTargetTagHashCode(heaptag);
    PREDICATELOCKTARGET *heaptarget = nullptr;

    // Lock order is list lock, then partitions ascending, then SerializableXactTableLock, the same
    // as in TransferPredicateLocksToNewTarget. The scan goes over the whole table, so every
    // partition has to be held.
    LWLockAcquire(PredicateLockListLock, LWM_EXCLUSIVE);
    for (int i = 0; i < NUM_PREDICATELOCK_PARTITIONS; i++)
        LWLockAcquire(FirstPredicateLockPartitionLock + i, LWM_EXCLUSIVE);
    LWLockAcquire(SerializableXactTableLock, LWM_EXCLUSIVE);
    DeleteScratchTarget();

    DynaHashScan scan;
    hash_seq_init(&scan, PredicateLockTargetHash);
    while (auto *target = static_cast<PREDICATELOCKTARGET *>(hash_seq_search(&scan))) {
        if (target->tag.dbOid != db || target->tag.relOid != relid)
            continue;
        // For a heap, relation-level locks are already where the others are headed. This test also
        // skips the heap target entered below, should the scan come across it.
        if (!isIndex && PredicateTargetKindOf(target->tag) == PredTargetRelation)
            continue;
        // Entered on the first match, so a relation without locks to move gets no empty target.
        if (heaptarget == nullptr) {
            heaptarget = EnterTarget(heaptag, heaphash);
            /* The scratch entry just removed reserves room for this one. */
            Assert(heaptarget != nullptr);
        }
        uint32 oldhash = PredicateLockTargetTagHashCode(target->tag);
        auto *lock = static_cast<PREDICATELOCK *>(
            SHMQueueNext(&target->lockList, &target->lockList, offsetof(PREDICATELOCK, targetChain)));
        while (lock != nullptr) {
            auto *next = static_cast<PREDICATELOCK *>(
                SHMQueueNext(&target->lockList, &lock->targetChain, offsetof(PREDICATELOCK, targetChain)));
            /* Each removal frees the entry the new lock may need. */
            bool moved = MoveLockTo(lock, oldhash, heaptarget, heaphash, true);
            Assert(moved);
            (void) moved;
            lock = next;
        }
        // The target's list is empty now. Deleting the entry that the scan returned last is
        // allowed during a hash scan.
        hash_search_with_hash_value(PredicateLockTargetHash, &target->tag, oldhash, HT_DELETE, nullptr);
    }

    // Every moved target was deleted, so at least one entry is free again even if the heap target
    // used the scratch entry's place.
    RestoreScratchTarget();
    LWLockRelease(SerializableXactTableLock);
    for (int i = NUM_PREDICATELOCK_PARTITIONS - 1; i >= 0; i--)
        LWLockRelease(FirstPredicateLockPartitionLock + i);
    LWLockRelease(PredicateLockListLock);
}

// Returns copies in palloc'd memory, so the caller can read them without locks. With all
// partitions held shared no lock can be added or removed, and the count taken up front matches the
// scan. List links inside the copied transactions still refer to shared memory and must not be
// followed.
PredicateLockStatus *GetPredicateLockStatusData()
{
    auto *status = palloc_object<PredicateLockStatus>();
    for (int i = 0; i < NUM_PREDICATELOCK_PARTITIONS; i++)
        LWLockAcquire(FirstPredicateLockPartitionLock + i, LWM_SHARED);
    LWLockAcquire(SerializableXactTableLock, LWM_SHARED);

    int n = int(hash_get_num_entries(PredicateLockHash));
    status->nelements = n;
    // At least one element is requested, so both arrays are valid pointers even when no locks
    // exist.
    status->locktags = static_cast<PredicateTargetTag *>(palloc(sizeof(PredicateTargetTag) * Size(n > 0 ? n : 1)));
    status->xacts = static_cast<SsiTransaction *>(palloc(sizeof(SsiTransaction) * Size(n > 0 ? n : 1)));
    DynaHashScan scan;
    hash_seq_init(&scan, PredicateLockHash);
    int i = 0;
    while (auto *lock = static_cast<PREDICATELOCK *>(hash_seq_search(&scan))) {
        status->locktags[i] = lock->key.target->tag;
        status->xacts[i] = *lock->key.sxact;
        i++;
    }
    Assert(i == n);

    LWLockRelease(SerializableXactTableLock);
    for (int p = NUM_PREDICATELOCK_PARTITIONS - 1; p >= 0; p--)
        LWLockRelease(FirstPredicateLockPartitionLock + p);
    return status;
}

// Resets this backend's variables only; shared locks and the transaction record are not touched,
// so they must be dealt with separately. Calling it again is harmless, since the table pointer is
// nulled after the table is destroyed.
void ClearLocalSerializableState()
{
    MySerializableXact = nullptr;
    MyXactDidWrite = false;
    if (LocalPredicateLockHash != nullptr) {
        hash_destroy(LocalPredicateLockHash);
        LocalPredicateLockHash = nullptr;
    }
}
