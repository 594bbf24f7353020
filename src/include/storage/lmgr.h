/*
 * Lock calls on the things the rest of the server locks (relations by Oid,
 * transactions, catalog objects) and the text that names a lock tag in
 * messages. Callers never build lock tags themselves. Acquisitions wait
 * (unless conditional), report a full lock table as an error and belong to
 * the current transaction (unless for the session).
 */
#pragma once

#include "c.h"

#include "storage/itemptr.h"
#include "storage/lock.h"
#include "utils/rel.h"

struct StringInfoData;

/* What a relation descriptor keeps to lock its relation: database 0 for a shared one. */
struct RelationLockId {
    Oid relationOid;
    Oid databaseOid;
};

/* Locks the relation; reads pending invalidation messages unless it was held already. */
void LockRelationOid(Oid relid, LockMode mode);
/* As LockRelationOid without waiting; false when not available. */
bool ConditionalLockRelationOid(Oid relid, LockMode mode);
void UnlockRelationId(const RelationLockId *relid, LockMode mode);
void UnlockRelationOid(Oid relid, LockMode mode);
/* Session locks: no invalidation processing; they survive transaction end. */
void LockRelationIdForSession(const RelationLockId *relid, LockMode mode);
void UnlockRelationIdForSession(const RelationLockId *relid, LockMode mode);

/* The relation-extension lock: held while a fork of relation is made longer. */
void LockRelationForExtension(Relation relation, LockMode lockmode);
void UnlockRelationForExtension(Relation relation, LockMode lockmode);

/* The transaction's (or subtransaction's) own ExclusiveLock on its xid. */
void XactLockTableInsert(TransactionId xid);
void XactLockTableDelete(TransactionId xid);
/*
 * Waits until xid has ended: aborted, or committed with every ancestor
 * ended (a finished subtransaction's wait moves on to its parent).
 */
void XactLockTableWait(TransactionId xid);
/* As XactLockTableWait without waiting: false while a lock on the way is held. */
bool ConditionalXactLockTableWait(TransactionId xid);

/* Page locks of a relation (hash buckets); the conditional form answers false instead of waiting. */
void LockPage(Relation relation, BlockNumber blkno, LockMode lockmode);
bool ConditionalLockPage(Relation relation, BlockNumber blkno, LockMode lockmode);
void UnlockPage(Relation relation, BlockNumber blkno, LockMode lockmode);

/* The heavyweight lock of one row; the conditional form answers false instead of waiting. */
void LockTuple(Relation relation, ItemPointer tid, LockMode lockmode);
bool ConditionalLockTuple(Relation relation, ItemPointer tid, LockMode lockmode);
void UnlockTuple(Relation relation, ItemPointer tid, LockMode lockmode);

/* Locks on catalog objects of the current database (then invalidation messages are read). */
void LockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LockMode mode);
void UnlockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LockMode mode);
/* Locks on shared catalog objects (database 0). */
void LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LockMode mode);
void UnlockSharedObject(Oid classid, Oid objid, uint16 objsubid, LockMode mode);
void LockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid, LockMode mode);
void UnlockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid, LockMode mode);

/* Appends the description of what tag locks, e.g. "relation 1259 of database 1". */
void DescribeLockTag(StringInfoData *buffer, const LockTag *tag);
