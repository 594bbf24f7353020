/*
 * Predicate locks of serializable transactions.
 */
#pragma once

#include "c.h"

#include "storage/block.h"
#include "utils/snapshot.h"

/* Releases the top-level transaction's predicate locks at its end. */
void ReleasePredicateLocks(bool isCommit);

/* Bytes of shared memory the predicate-lock tables need. */
Size PredicateLockShmemSize();
/* Creates or attaches the serializable-transaction and predicate-lock tables. */
void InitPredicateLocks();

/* Takes the serializable transaction's snapshot into snapshot and registers the transaction. */
Snapshot GetSerializableTransactionSnapshot(Snapshot snapshot);
/* Flushes the summary log of old serializable transactions at a checkpoint. */
void CheckPointPredicate();


struct RelationData;
struct HeapTupleData;
using Buffer = int32;
/* Predicate locks and conflict checks of serializable transactions; nothing outside them. */
void PredicateLockRelation(RelationData *relation, Snapshot snapshot);
void PredicateLockPage(RelationData *relation, BlockNumber blkno, Snapshot snapshot);
void PredicateLockTuple(RelationData *relation, HeapTupleData *tuple, Snapshot snapshot);
/* A page is leaving the index: its predicate locks move to the page that takes over its key range. */
void PredicateLockPageCombine(RelationData *relation, BlockNumber oldblkno, BlockNumber newblkno);
/* An index is going away: its predicate locks become locks on its table. */
void TransferPredicateLocksToHeapRelation(RelationData *relation);
/* After a page split: the locks on oldblkno also cover newblkno. */
void PredicateLockPageSplit(RelationData *relation, BlockNumber oldblkno, BlockNumber newblkno);
/* Before a write: the relation's, and the tuple's and page's when given, predicate locks. */
void CheckForSerializableConflictIn(RelationData *relation, HeapTupleData *tuple, Buffer buffer);
/* On reading a tuple whose inserter or deleter is a concurrent serializable transaction. */
void CheckForSerializableConflictOut(bool visible, RelationData *relation, HeapTupleData *tuple, Buffer buffer,
                                     Snapshot snapshot);

/* Before commit: ERROR 40001 when committing would complete a dangerous structure. */
void PreCommit_CheckForSerializationFailure();
/* A serializable transaction took its xid. */
void RegisterPredicateLockingXid(TransactionId xid);

/* Prepared transactions: the serializable state goes into the state file and comes back at start-up. */
void AtPrepare_PredicateLocks();
void PostPrepare_PredicateLocks(TransactionId xid);
void PredicateLockTwoPhaseFinish(TransactionId xid, bool isCommit);
void predicatelock_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
/* An imported snapshot becomes the serializable transaction's, sharing sourcexid's position among them. */
void SetSerializableTransactionSnapshot(Snapshot snapshot, TransactionId sourcexid);
