/*
 * Predicate locks of serializable transactions: what each serializable
 * transaction read, the rw-conflicts found from them and from the versions
 * scans meet, the dangerous-structure test, safe snapshots, and the
 * two-phase records. Scans, writes, snapshots and transaction ends call in.
 */
#pragma once

#include "c.h"

#include "storage/block.h"
#include "utils/snapshot.h"

/* Configured predicate locks per transaction (sizes the shared tables, sets the promotion limits). */
#include "guc_vars/storage/predicate.h"

/* One record of a prepared transaction's predicate-locking state (24 bytes, native order), written
 * for two-phase resource manager TWOPHASE_RM_PREDICATELOCK_ID. */
struct SsiPrepareRecord {
    int32 kind; /* SsiPrepareXact or SsiPrepareLock */
    uint32 fields[5];
};
static_assert(sizeof(SsiPrepareRecord) == 24);
inline constexpr int32 SsiPrepareXact = 0;
inline constexpr int32 SsiPrepareLock = 1;

/* Releases the top-level transaction's predicate locks at its end. */
void ReleasePredicateLocks(bool isCommit);

/* Bytes of shared memory the predicate-lock tables need. */
Size PredicateLockShmemSize();
/* Creates or attaches the serializable-transaction and predicate-lock tables. */
void InitPredicateLocks();

/* Takes the serializable transaction's snapshot into snapshot and registers the transaction. */
Snapshot GetSerializableTransactionSnapshot(Snapshot snapshot);
/* The same for an imported snapshot already in snapshot, whose exporter is sourcexid. */
Snapshot SetSerializableTransactionSnapshot(Snapshot snapshot, TransactionId sourcexid);
/* Flushes the summary log of old serializable transactions at a checkpoint. */
void CheckPointPredicate();

struct RelationData;
struct HeapTupleData;
using Buffer = int32;
/* False for built-in catalogs (oid below 10000) and temporary relations. */
bool PredicateLockingNeededForRelation(RelationData *relation);
/* Predicate locks and conflict checks of serializable transactions; nothing outside them. */
void PredicateLockRelation(RelationData *relation, Snapshot snapshot);
void PredicateLockPage(RelationData *relation, BlockNumber blkno, Snapshot snapshot);
void PredicateLockTuple(RelationData *relation, HeapTupleData *tuple, Snapshot snapshot);
/* Whether any transaction holds a lock on that page. */
bool PageIsPredicateLocked(RelationData *relation, BlockNumber blkno);
/* A page is leaving the index: its predicate locks move to the page that takes over its key range. */
void PredicateLockPageCombine(RelationData *relation, BlockNumber oldblkno, BlockNumber newblkno);
/* An index is going away, or a table is rewritten: its predicate locks become locks on the table. */
void TransferPredicateLocksToHeapRelation(RelationData *relation);
/* After a page split: the locks on oldblkno also cover newblkno. */
void PredicateLockPageSplit(RelationData *relation, BlockNumber oldblkno, BlockNumber newblkno);
/* Before a write: the relation's, and the tuple's and page's when given, predicate locks. */
void CheckForSerializableConflictIn(RelationData *relation, HeapTupleData *tuple, Buffer buffer);
/* On reading a tuple whose inserter or deleter is a concurrent serializable transaction. */
void CheckForSerializableConflictOut(bool visible, RelationData *relation, HeapTupleData *tuple, Buffer buffer,
                                     Snapshot snapshot);
/* Before a table is truncated or dropped: every reader of it conflicts with this transaction. */
void CheckTableForSerializableConflictIn(RelationData *relation);

/* Before commit: ERROR 40001 when committing would complete a dangerous structure. */
void PreCommit_CheckForSerializationFailure();
/* A serializable transaction took its xid. */
void RegisterPredicateLockingXid(TransactionId xid);

/* The predicate locks held now: parallel arrays in the caller's memory context. */
struct PredicateTargetTag;
struct SsiTransaction;
struct PredicateLockStatus {
    int nelements;
    PredicateTargetTag *locktags;
    SsiTransaction *xacts;
};
PredicateLockStatus *GetPredicateLockStatusData();

/* PREPARE TRANSACTION: records the state (between StartPrepare and EndPrepare), then hands it over. */
void AtPrepare_PredicateLocks();
void PostPrepare_PredicateLocks(TransactionId xid);
/* COMMIT PREPARED / ROLLBACK PREPARED of xid. */
void PredicateLockTwoPhaseFinish(TransactionId xid, bool isCommit);
/* Start-up: one record of a prepared transaction's state file. */
void predicatelock_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
