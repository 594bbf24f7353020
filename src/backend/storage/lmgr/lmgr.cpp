/*
 * Object lock calls and lock-tag descriptions.
 */
#include "corvex.h"

#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/catalog.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/sysutil.h"
#include "storage/lmgr.h"
#include "storage/procarray.h"
#include "utils/inval.h"

#include <iterator>

namespace {

// The two OIDs fill the first tag fields and the rest stay zero, so callers passing the same pair
// build equal tags and meet on one lock. InvalidOid as the database marks a shared relation.
LockTag relation_tag(Oid databaseOid, Oid relid)
{
    LockTag tag;
    SetLockTag(tag, databaseOid, relid, 0, 0, LOCKTAG_RELATION);
    return tag;
}

/* Every shared relation is made at bootstrap: a later relation needs no search of their list. */
static_assert(std::size(SharedRelationOids) > 0 &&
              SharedRelationOids[std::size(SharedRelationOids) - 1] < FirstBootstrapObjectId);

// The OID alone does not tell whether the relation is shared, so that is worked out here. Lock and
// unlock calls by OID both come through this function, which makes the tag released match the tag
// acquired.
LockTag relation_tag_by_oid(Oid relid)
{
    // The comparison comes first, so an OID at or above FirstBootstrapObjectId skips the search.
    // The assertion above looks at the last array element, so it covers the whole list only while
    // that element is the largest.
    bool shared = relid < FirstBootstrapObjectId && IsSharedRelation(relid);
    return relation_tag(shared ? InvalidOid : MyDatabaseId, relid);
}

LockTag object_tag(Oid databaseOid, Oid classid, Oid objid, uint16 objsubid)
{
    LockTag tag;
    SetLockTag(tag, databaseOid, classid, objid, objsubid, LOCKTAG_OBJECT);
    return tag;
}

// The owner holds this tag in ExclusiveLock, so another process that asks for ShareLock on it
// sleeps until the owner lets go.
LockTag transaction_tag(TransactionId xid)
{
    LockTag tag;
    SetLockTag(tag, xid, 0, 0, 0, LOCKTAG_TRANSACTION);
    return tag;
}

} // namespace

void LockRelationOid(Oid relid, LockMode mode)
{
    LockTag tag = relation_tag_by_oid(relid);
    /*
     * A first lock (or one in a new mode) may follow a commit of the holder
     * of a conflicting lock: see its catalog changes before using the relation.
     */
    if (LockAcquire(&tag, mode, false, false) != AcquireAlreadyHeld)
        AcceptInvalidationMessages();
}

bool ConditionalLockRelationOid(Oid relid, LockMode mode)
{
    LockTag tag = relation_tag_by_oid(relid);
    LockAcquireResult result = LockAcquire(&tag, mode, false, true);
    if (result == AcquireNotAvailable)
        return false;
    if (result != AcquireAlreadyHeld)
        AcceptInvalidationMessages();
    return true;
}

void UnlockRelationId(const RelationLockId *relid, LockMode mode)
{
    LockTag tag = relation_tag(relid->databaseOid, relid->relationOid);
    LockRelease(&tag, mode, false);
}

void UnlockRelationOid(Oid relid, LockMode mode)
{
    LockTag tag = relation_tag_by_oid(relid);
    LockRelease(&tag, mode, false);
}

// A session lock is recorded without a resource owner, so it outlasts the transaction and must be
// given up explicitly. Unlike LockRelationOid this reads no invalidation messages, so a caller
// cannot count on fresh catalog data after it.
void LockRelationIdForSession(const RelationLockId *relid, LockMode mode)
{
    LockTag tag = relation_tag(relid->databaseOid, relid->relationOid);
    LockAcquire(&tag, mode, true, false);
}

// The session flag must match the one used to lock. LockRelease looks for the hold under that
// owner, and if there is none it warns and leaves the lock in place.
void UnlockRelationIdForSession(const RelationLockId *relid, LockMode mode)
{
    LockTag tag = relation_tag(relid->databaseOid, relid->relationOid);
    LockRelease(&tag, mode, true);
}

namespace {

LockTag extend_tag(Relation relation)
{
    LockTag tag;
    SetLockTag(tag, relation->rd_lockInfo.lockRelId.dbId, relation->rd_lockInfo.lockRelId.relId, 0, 0,
               LOCKTAG_RELATION_EXTEND);
    return tag;
}

} // namespace

/*
 * Serialises adding pages to a relation: two processes extending at once
 * would otherwise both claim the same new block number.
 */
void LockRelationForExtension(Relation relation, LockMode lockmode)
{
    LockTag tag = extend_tag(relation);
    (void) LockAcquire(&tag, lockmode, false, false);
}

void UnlockRelationForExtension(Relation relation, LockMode lockmode)
{
    LockTag tag = extend_tag(relation);
    LockRelease(&tag, lockmode, false);
}

namespace {

// Block and offset name the tuple's place, not its contents. Block 7, offset 3 of relation 16384
// in database 5 gives the fields 5, 16384, 7 and 3, which DescribeLockTag prints as tuple (7,3).
LockTag tuple_tag(Relation relation, const ItemPointerData *tid)
{
    LockTag tag;
    SetLockTag(tag, relation->rd_lockInfo.lockRelId.dbId, relation->rd_lockInfo.lockRelId.relId,
               ItemPointerGetBlockNumber(tid), ItemPointerGetOffsetNumber(tid), LOCKTAG_TUPLE);
    return tag;
}

LockTag page_tag(Relation relation, BlockNumber blkno)
{
    LockTag tag;
    SetLockTag(tag, relation->rd_lockInfo.lockRelId.dbId, relation->rd_lockInfo.lockRelId.relId, blkno, 0,
               LOCKTAG_PAGE);
    return tag;
}

} // namespace

void LockPage(Relation relation, BlockNumber blkno, LockMode lockmode)
{
    LockTag tag = page_tag(relation, blkno);
    (void) LockAcquire(&tag, lockmode, false, false);
}

// Returns false instead of sleeping when the lock conflicts. A true result, also for a lock
// already held, needs its own UnlockPage in the same mode.
bool ConditionalLockPage(Relation relation, BlockNumber blkno, LockMode lockmode)
{
    LockTag tag = page_tag(relation, blkno);
    return LockAcquire(&tag, lockmode, false, true) != AcquireNotAvailable;
}

void UnlockPage(Relation relation, BlockNumber blkno, LockMode lockmode)
{
    LockTag tag = page_tag(relation, blkno);
    LockRelease(&tag, lockmode, false);
}

void LockTuple(Relation relation, ItemPointer tid, LockMode lockmode)
{
    LockTag tag = tuple_tag(relation, tid);
    (void) LockAcquire(&tag, lockmode, false, false);
}

bool ConditionalLockTuple(Relation relation, ItemPointer tid, LockMode lockmode)
{
    LockTag tag = tuple_tag(relation, tid);
    return LockAcquire(&tag, lockmode, false, true) != AcquireNotAvailable;
}

void UnlockTuple(Relation relation, ItemPointer tid, LockMode lockmode)
{
    LockTag tag = tuple_tag(relation, tid);
    LockRelease(&tag, lockmode, false);
}

// This is the lock XactLockTableWait sleeps on. It belongs to the current resource owner, so it
// goes with that owner's other locks unless XactLockTableDelete gives it up earlier.
void XactLockTableInsert(TransactionId xid)
{
    LockTag tag = transaction_tag(xid);
    LockAcquire(&tag, ExclusiveLock, false, false);
}

// Must run under the same CurrentResourceOwner as the insert, or LockRelease finds no hold, warns
// and keeps the lock.
void XactLockTableDelete(TransactionId xid)
{
    LockTag tag = transaction_tag(xid);
    LockRelease(&tag, ExclusiveLock, false);
}

// Example: xid 102 is an ended subtransaction of 100, which still runs. The lock of 102 is free
// but 102 still counts as in progress, so the loop moves on to 100 and sleeps on that lock.
void XactLockTableWait(TransactionId xid)
{
    for (;;) {
        Assert(TransactionIdIsValid(xid));
        // Our own ExclusiveLock does not conflict with our ShareLock request, so waiting for our
        // own xid would not sleep: the loop would go round while the xid stays in progress.
        Assert(!TransactionIdIsCurrentTransactionId(xid));
        LockTag tag = transaction_tag(xid);
        (void) LockAcquire(&tag, ShareLock, false, false);
        LockRelease(&tag, ShareLock, false);
        if (!TransactionIdIsInProgress(xid))
            return;
        /* A subtransaction that ended gave up its lock while its parent runs on: wait for the parent. */
        TransactionId parent = SubTransGetParent(xid);
        if (TransactionIdIsValid(parent)) {
            xid = parent;
        } else {
            /* A top-level xid is visible as running just before its owner takes its lock. */
            qx_usleep(1000);
            CHECK_FOR_INTERRUPTS();
        }
    }
}

// True means the transaction has ended, false that the caller would have to wait. It climbs to the
// parent as XactLockTableWait does, but gives up at the first lock it cannot get at once.
bool ConditionalXactLockTableWait(TransactionId xid)
{
    for (;;) {
        Assert(TransactionIdIsValid(xid));
        Assert(!TransactionIdIsCurrentTransactionId(xid));
        LockTag tag = transaction_tag(xid);
        if (LockAcquire(&tag, ShareLock, false, true) == AcquireNotAvailable)
            return false;
        LockRelease(&tag, ShareLock, false);
        if (!TransactionIdIsInProgress(xid))
            return true;
        xid = SubTransGetParent(xid);
        /* Running with no lock yet and no parent: its owner is about to take the lock. */
        if (!TransactionIdIsValid(xid))
            return false;
    }
}

void LockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LockMode mode)
{
    LockTag tag = object_tag(MyDatabaseId, classid, objid, objsubid);
    LockAcquire(&tag, mode, false, false);
    /* The object may have changed while we waited. */
    AcceptInvalidationMessages();
}

void UnlockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LockMode mode)
{
    LockTag tag = object_tag(MyDatabaseId, classid, objid, objsubid);
    LockRelease(&tag, mode, false);
}

// The tag has InvalidOid as its database, so backends connected to different databases meet on the
// same lock. With MyDatabaseId they would lock different tags and not notice one another.
void LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LockMode mode)
{
    LockTag tag = object_tag(InvalidOid, classid, objid, objsubid);
    LockAcquire(&tag, mode, false, false);
    AcceptInvalidationMessages();
}

void UnlockSharedObject(Oid classid, Oid objid, uint16 objsubid, LockMode mode)
{
    LockTag tag = object_tag(InvalidOid, classid, objid, objsubid);
    LockRelease(&tag, mode, false);
}

void LockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid, LockMode mode)
{
    LockTag tag = object_tag(InvalidOid, classid, objid, objsubid);
    LockAcquire(&tag, mode, true, false);
}

void UnlockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid, LockMode mode)
{
    LockTag tag = object_tag(InvalidOid, classid, objid, objsubid);
    LockRelease(&tag, mode, true);
}

// Appends to the buffer without clearing it. The numbers are raw tag fields, so a shared object
// shows database 0 and no names are looked up.
void DescribeLockTag(StringInfoData *buffer, const LockTag *tag)
{
    switch (tag->kind) {
    case LOCKTAG_RELATION:
        appendStringInfo(buffer, "relation %u of database %u", tag->id2, tag->id1);
        break;
    case LOCKTAG_RELATION_EXTEND:
        appendStringInfo(buffer, "extension of relation %u of database %u", tag->id2, tag->id1);
        break;
    case LOCKTAG_PAGE:
        appendStringInfo(buffer, "page %u of relation %u of database %u", tag->id3, tag->id2, tag->id1);
        break;
    case LOCKTAG_TUPLE:
        appendStringInfo(buffer, "tuple (%u,%u) of relation %u of database %u", tag->id3, (uint32) tag->id4,
                         tag->id2, tag->id1);
        break;
    case LOCKTAG_TRANSACTION:
        appendStringInfo(buffer, "transaction %u", tag->id1);
        break;
    case LOCKTAG_VIRTUALTRANSACTION:
        appendStringInfo(buffer, "virtual transaction %d/%u", (int) tag->id1, tag->id2);
        break;
    // The sub-object number in id4 is left out, so tags that differ only there print the same
    // text.
    case LOCKTAG_OBJECT:
        appendStringInfo(buffer, "object %u of class %u of database %u", tag->id3, tag->id2, tag->id1);
        break;
    case LOCKTAG_USERLOCK:
        appendStringInfo(buffer, "user lock [%u,%u,%u]", tag->id1, tag->id2, tag->id3);
        break;
    case LOCKTAG_ADVISORY:
        appendStringInfo(buffer, "advisory lock [%u,%u,%u,%u]", tag->id1, tag->id2, tag->id3, (uint32) tag->id4);
        break;
    default:
        appendStringInfo(buffer, "unrecognized locktag type %d", (int) tag->kind);
        break;
    }
}
