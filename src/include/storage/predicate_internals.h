/*
 * The shared records of serializable isolation: transaction records, rw-conflict
 * edges, predicate lock targets and locks, the xid map, and the summary log of
 * old transactions. For the predicate-lock modules and their tests only.
 */
#pragma once

#include "corvex.h"

#include "storage/lock.h"
#include "storage/shmem.h"
#include "utils/hsearch.h"
#include "utils/snapshot.h"

struct RelationData;

/* Commit sequence numbers; comparisons are unsigned. */
using SsiSeqNo = uint64;
/* No number given yet: the largest value in every comparison. */
inline constexpr SsiSeqNo InvalidSsiSeqNo = ~SsiSeqNo(0);
/* What a prepared transaction re-created after a restart gets. */
inline constexpr SsiSeqNo RecoveredSsiSeqNo = 1;
inline constexpr SsiSeqNo FirstNormalSsiSeqNo = 2;

/* stateBits of SsiTransaction. */
inline constexpr uint32 SSI_COMMITTED = 0x1;
inline constexpr uint32 SSI_PREPARED = 0x2;
inline constexpr uint32 SSI_ROLLED_BACK = 0x4;
inline constexpr uint32 SSI_DOOMED = 0x8;
inline constexpr uint32 SSI_OUT_TO_COMMITTED = 0x10;
inline constexpr uint32 SSI_READ_ONLY = 0x20;
inline constexpr uint32 SSI_WAITING_SAFE = 0x40;
inline constexpr uint32 SSI_RO_SAFE = 0x80;
inline constexpr uint32 SSI_RO_UNSAFE = 0x100;
inline constexpr uint32 SSI_SUMMARY_IN = 0x200;
inline constexpr uint32 SSI_SUMMARY_OUT = 0x400;

struct SsiTransaction {
    VirtualXactId virtualXid;
    SsiSeqNo prepareSeq;
    SsiSeqNo commitSeq;
    SsiSeqNo snapshotOrConflictSeq;
    ShmQueue outEdges; /* RwConflictEdge.outEndLink: this is the reader */
    ShmQueue inEdges;  /* RwConflictEdge.inEndLink: this is the writer */
    ShmQueue heldLocks; /* PREDICATELOCK.xactChain */
    ShmQueue finishedEntry;
    ShmQueue unsafeEdges; /* outEndLink when writable, inEndLink when read-only */
    TransactionId topLevelXid;
    TransactionId nextXidAtFinish;
    TransactionId snapshotXmin;
    uint32 stateBits;
    int32 backendPid;
};

inline bool SxactHas(const SsiTransaction *sx, uint32 bits)
{
    return (sx->stateBits & bits) != 0;
}

struct PredXactElement {
    ShmQueue link;
    SsiTransaction sxact;
};

struct PredXactListData {
    ShmQueue freeList;
    ShmQueue inUseList;
    TransactionId globalXmin;
    int32 globalXminHolders;
    int32 writableCount;
    SsiSeqNo lastCommitSeq;
    SsiSeqNo clearableThrough;
    SsiSeqNo clearedThrough;
    SsiTransaction *oldCommitted;
    PredXactElement *elementArray;
};

struct RwConflictEdge {
    ShmQueue outEndLink;
    ShmQueue inEndLink;
    SsiTransaction *outEnd;
    SsiTransaction *inEnd;
};

struct RwConflictPoolHeader {
    ShmQueue freeList;
    RwConflictEdge *elements;
};

inline constexpr uint32 PredicateWholeRelation = 0xFFFFFFFFu;

struct PredicateTargetTag {
    uint32 dbOid;
    uint32 relOid;
    uint32 blockNo;   /* PredicateWholeRelation for a relation target */
    uint32 offsetNo;  /* 0 for page and relation targets */
    uint32 tupleXmin; /* 0 for page and relation targets */
};
static_assert(sizeof(PredicateTargetTag) == 20);

enum PredicateTargetKind { PredTargetTuple, PredTargetPage, PredTargetRelation };

inline PredicateTargetKind PredicateTargetKindOf(const PredicateTargetTag &tag)
{
    if (tag.offsetNo != 0)
        return PredTargetTuple;
    return tag.blockNo != PredicateWholeRelation ? PredTargetPage : PredTargetRelation;
}

/* The next coarser tag; false for a relation tag. */
bool GetParentPredicateLockTag(const PredicateTargetTag &tag, PredicateTargetTag *parent);
inline bool PredicateTagsEqual(const PredicateTargetTag &a, const PredicateTargetTag &b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}
inline PredicateTargetTag MakeRelationTag(Oid db, Oid rel)
{
    return {db, rel, PredicateWholeRelation, 0, 0};
}
inline PredicateTargetTag MakePageTag(Oid db, Oid rel, uint32 block)
{
    return {db, rel, block, 0, 0};
}

struct PREDICATELOCKTARGET {
    PredicateTargetTag tag;
    ShmQueue lockList; /* PREDICATELOCK.targetChain */
};

struct PredicateLockKey {
    PREDICATELOCKTARGET *target;
    SsiTransaction *sxact;
};

struct PREDICATELOCK {
    PredicateLockKey key;
    ShmQueue targetChain;
    ShmQueue xactChain;
    SsiSeqNo ownerCommitSeq;
};

struct SerializableXidEntry {
    TransactionId xid;
    SsiTransaction *sxact;
};

struct LocalPredicateEntry {
    PredicateTargetTag tag;
    bool isHeld;
    int32 childCount;
};

/* The shared tables; set by InitPredicateLocks. */
extern PredXactListData *PredXact;
extern RwConflictPoolHeader *RWConflictPool;
extern ShmQueue *FinishedSerializableTransactions;
extern DynaHashTable *PredicateLockTargetHash;
extern DynaHashTable *PredicateLockHash;
extern DynaHashTable *SerializableXidHash;
extern SsiTransaction *OldCommittedSxact;

/* This backend's serializable transaction; null unless serializable and tracked. */
extern SsiTransaction *MySerializableXact;
extern bool MyXactDidWrite;
extern DynaHashTable *LocalPredicateLockHash;

/* Partition of a target's tag hash and its lock. */
inline int PredicateLockHashPartition(uint32 hashcode)
{
    return int(hashcode % NUM_PREDICATELOCK_PARTITIONS);
}
inline LWLockId PredicateLockHashPartitionLock(uint32 hashcode)
{
    return FirstPredicateLockPartitionLock + PredicateLockHashPartition(hashcode);
}
inline uint32 PredicateLockTargetTagHashCode(const PredicateTargetTag &tag)
{
    return get_hash_value(PredicateLockTargetHash, &tag);
}
/* Target hash XOR the owner's address shifted by 4: same partition as the target. */
inline uint32 PredicateLockHashCodeFromTargetHashCode(const PredicateLockKey &key, uint32 targethash)
{
    return targethash ^ (uint32(reinterpret_cast<uintptr_t>(key.sxact)) << 4);
}

/* Element management; caller holds SerializableXactTableLock exclusive. */
SsiTransaction *CreatePredXact();
void ReleasePredXact(SsiTransaction *sxact);
SsiTransaction *FirstPredXact();
SsiTransaction *NextPredXact(SsiTransaction *sxact);
/* Edges; caller holds SerializableXactTableLock exclusive (RWConflictExists: at least shared). */
bool RWConflictExists(const SsiTransaction *reader, const SsiTransaction *writer);
void SetRWConflict(SsiTransaction *reader, SsiTransaction *writer);
void SetPossibleUnsafeConflict(SsiTransaction *roXact, SsiTransaction *activeXact);
void ReleaseRWConflict(RwConflictEdge *conflict);

/* Removes a lock already unlinked from nothing: unlinks it from both lists and the hash, and an unused
 * non-scratch target; caller holds the partition lock exclusive. */
void RemovePredicateLockEntry(PREDICATELOCK *lock, uint32 targethash);
/* Removes the target when its lock list is empty; caller holds its partition lock exclusive. */
void RemoveTargetIfNoLongerUsed(PREDICATELOCKTARGET *target, uint32 targethash);
/* Finds or enters lock {target, sxact}; null when the table is full. Partition lock held exclusive. */
PREDICATELOCK *EnterPredicateLock(PREDICATELOCKTARGET *target, uint32 targethash, SsiTransaction *sxact,
                                  SsiSeqNo ownerCommitSeq, bool *found);
/* Creates the shared lock {tag, sxact} (CreatePredicateLock); ERROR 53200 when the tables are full. */
void CreatePredicateLock(const PredicateTargetTag &tag, uint32 targethash, SsiTransaction *sxact);
/* Drops the local counts of tag's ancestors after a finer lock went away. */
void DecrementParentLocks(const PredicateTargetTag &tag);

/* Whether this read or write must be tracked (a safe read-only transaction stops tracking here). */
bool SerializationNeededForRead(RelationData *relation, Snapshot snapshot);
bool SerializationNeededForWrite(RelationData *relation);
/* Whether a lock of this backend's transaction on tag exists; drops it from the local table. */
void RemoveLocalEntryIfUnused(const PredicateTargetTag &tag);

/* Ends this backend's tracking (the local table and the globals). */
void ClearLocalSerializableState();

/* Summary log. */
void OldSerXidInit();
Size OldSerXidShmemSize();
void OldSerXidAdd(TransactionId xid, SsiSeqNo minConflictCommitSeqNo);
SsiSeqNo OldSerXidGetMinConflictCommitSeqNo(TransactionId xid);
void OldSerXidSetActiveSerXmin(TransactionId xid);
/* Page of xid in the log and the log's wrapping order. */
int OldSerXidPage(TransactionId xid);
bool OldSerXidPagePrecedesLogically(int p, int q);
void SummarizeOldestCommittedSxact();

/* Conflict machinery. */
void SetNewSxactGlobalXmin();
void ClearOldPredicateLocks();
void ReleaseOneSerializableXact(SsiTransaction *sxact, bool partial, bool summarize);
void FlagRWConflict(SsiTransaction *reader, SsiTransaction *writer);
/* Common snapshot path; sourcexid 0 for none. */
Snapshot GetSerializableTransactionSnapshotInt(Snapshot snapshot, TransactionId sourcexid);
