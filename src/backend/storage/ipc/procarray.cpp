/*
 * The proc array: the slot numbers of every process that can hold a
 * transaction, kept ascending so that scans walk the slot arrays in address
 * order, and the snapshots, in-progress tests and horizons built from them.
 */
#include "corvex.h"

#include "access/clog.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/qsort.h"
#include "port/sysutil.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "storage/standby.h"
#include "utils/xid.h"

#include <algorithm>
#include <signal.h>
#include <span>
#include <stdlib.h>

// The xmin of the newest snapshot this process took. TransactionIdIsInProgress and
// TransactionIdIsActive answer false for older xids without taking a lock.
TransactionId RecentXmin = 0;
// The cleanup horizon computed with the newest snapshot, already reduced by
// vacuum_defer_cleanup_age.
TransactionId RecentGlobalXmin = 0;
// The xmin this process advertises in its own slot. It is set only together with snapshotXmin, by
// the first snapshot or by an imported one.
TransactionId TransactionXmin = 0;

namespace {

/* Every slot may cache this many subxids, plus its own xid. */
constexpr int XidsPerSlot = PGPROC_MAX_CACHED_SUBXIDS + 1;

// Lives in shared memory. slotNumbers[0] to slotNumbers[procCount - 1] are in use and ascending,
// and ProcTableLock guards them. The knownXid fields describe the window, from tail up to but not
// including head, of the two KnownAssignedXids arrays. Entries in the window ascend by xid, and
// some may be marked invalid.
struct ProcArray {
    int32 procCount;
    int32 procCapacity;
    int32 knownXidCapacity;
    // Number of valid entries in the window, which can be smaller than head minus tail because
    // removal only clears a flag.
    int32 knownXidCount;
    int32 knownXidTail;
    int32 knownXidHead;
    SpinLockWord knownXidLock;
    // Newest xid whose subtransactions may be absent from the known-assigned set. At or below it,
    // a lookup must also consult the subtransaction log.
    TransactionId overflowedXidLimit;
    int32 slotNumbers[1] /* procCapacity entries */;
};

// These pointers are private to each process and are filled in by CreateSharedProcArray; what they
// point to is shared.
ProcArray *procArray = nullptr;
QXPROC *allProcs = nullptr;
ProcXactRecord *allQxXact = nullptr;
TransactionId *KnownAssignedXids = nullptr;
bool *KnownAssignedXidsValid = nullptr;

// Working buffers of this process, allocated on first use and then kept. Functions that return one
// of them hand out the same memory on the next call.
TransactionId *InProgressXidCache = nullptr;
RunningTransactionsData RunningXactsBuffer = {0, false, 0, 0, 0, nullptr};
VirtualXactId *ConflictVxidBuffer = nullptr;

Size header_size(int capacity)
{
    // Measured from the offset of the first slot number, so the one entry declared in the struct
    // is not counted on top of capacity.
    return add_size(offsetof(ProcArray, slotNumbers[0]), mul_size(sizeof(int32), capacity));
}

int proc_capacity()
{
    // Prepared transactions occupy slots of their own, with processId 0, so they need room beside
    // the backends.
    return MaxBackends + max_prepared_xacts;
}

int own_slot()
{
    // Without a slot the result is -1, which equals no slot number, so loops that skip the own
    // slot then skip nothing.
    return MyProc != nullptr ? MyProc->slotIndex : -1;
}

TransactionId xid_successor(TransactionId xid)
{
    TransactionIdAdvance(xid);
    return xid;
}

/* The signed distance test that snapshot building uses on ids already known to be normal. */
bool signed_precedes(TransactionId a, TransactionId b)
{
    // The unsigned difference wraps, and its sign tells the order. For a = 4294967290 and b = 10
    // it is 4294967280, read as -16, so a precedes b although it is the larger number. A plain
    // less-than would fail after the counter wraps.
    return int32(a - b) < 0;
}

/* The horizon less vacuum_defer_cleanup_age, wrapping, but never a special id. */
TransactionId deferred_horizon(TransactionId xid)
{
    // Unsigned arithmetic: an xid of 100 with an age of 1000 becomes 4294966396, the id 1000 steps
    // earlier on the circle. If the result lands on a special id, it is replaced below, since
    // special ids do not take part in the circular order.
    xid -= (TransactionId) vacuum_defer_cleanup_age;
    if (!TransactionIdIsNormal(xid))
        xid = FirstNormalTransactionId;
    return xid;
}

/* Caller holds ProcTableLock exclusive. */
void advance_latest_completed(TransactionId xid)
{
    // Only moves forward. Transactions end in any order, so an older xid finishing late must not
    // pull the value back.
    if (TransactionIdPrecedes(ShmemVariableCache->latestCompletedXid, xid))
        ShmemVariableCache->latestCompletedXid = xid;
}

/* The transaction fields every end of a transaction clears, with or without the lock. */
void clear_transaction_fields(QXPROC *proc, ProcXactRecord *rec)
{
    proc->localXid = 0;
    rec->snapshotXmin = InvalidTransactionId;
    // Keeps just the autovacuum mark, which belongs to the process. Marks that belong to the
    // transaction, such as PROC_IN_VACUUM, are dropped.
    rec->vacuumFlagBits &= PROC_IS_AUTOVACUUM;
    rec->commitInProgress = false;
    proc->conflictPending = false;
}

// The default argument is evaluated at the call site, so the error report names the calling
// function. The memory comes from malloc and is not tied to a transaction, which suits buffers
// kept for the life of the process.
TransactionId *allocate_xids(int count, const char *routine = __builtin_FUNCTION())
{
    auto *xids = static_cast<TransactionId *>(malloc(sizeof(TransactionId) * (size_t) count));
    if (xids == nullptr)
        ereport_as(routine, ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return xids;
}

/* Readers without the exclusive lock take the bounds of the known-assigned range under knownXidLock. */
void known_bounds(int *tail, int *head)
{
    // Tail and head are read together, so a reader does not combine the tail of one state with the
    // head of another. The spinlock covers just these two reads.
    SpinAcquire(&procArray->knownXidLock);
    *tail = procArray->knownXidTail;
    *head = procArray->knownXidHead;
    SpinRelease(&procArray->knownXidLock);
}

/* The slot numbers in the array, ascending; the caller holds ProcTableLock (or reads a rough view). */
std::span<const int32> members()
{
    return {procArray->slotNumbers, (size_t) procArray->procCount};
}

/* The virtual transaction id of a slot. */
VirtualXactId vxid_of(const QXPROC *proc)
{
    return VirtualXactId{proc->backendNumber, proc->localXid};
}

/* Slots of live processes whose field (database or role) is value, or every one for 0. */
int count_live_backends(Oid QXPROC::*field, Oid value)
{
    int count = 0;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int slot : members()) {
        const QXPROC *proc = &allProcs[slot];
        // Slots with processId 0 are prepared transactions and are not counted as backends.
        if (proc->processId != 0 && (value == InvalidOid || proc->*field == value))
            count++;
    }
    LWLockRelease(ProcTableLock);
    return count;
}

/* Searches a slot's cached subxids, newest first; count was read once by the caller. */
bool subxid_cache_has(const QXPROC *proc, int count, TransactionId xid)
{
    for (int j = count - 1; j >= 0; j--)
        if (proc->subxidCache[j] == xid)
            return true;
    return false;
}

} // namespace

Size ProcArrayShmemSize()
{
    int capacity = proc_capacity();
    Size size = header_size(capacity);
    // The two known-assigned arrays are reserved only with EnableHotStandby, the same condition
    // under which CreateSharedProcArray creates them. The two places must stay in step.
    if (EnableHotStandby) {
        size = add_size(size, mul_size(sizeof(TransactionId), mul_size(XidsPerSlot, capacity)));
        size = add_size(size, mul_size(sizeof(bool), mul_size(XidsPerSlot, capacity)));
    }
    return size;
}

// Creates the array, or finds it if it already exists; only the creator initialises the header.
// The process-local pointers are set in both cases.
void CreateSharedProcArray()
{
    int capacity = proc_capacity();
    bool found;

    procArray = static_cast<ProcArray *>(ShmemInitStruct("Proc Array", header_size(capacity), &found));
    if (!found) {
        procArray->procCount = 0;
        procArray->procCapacity = capacity;
        // Room for each slot's own xid and all its cached subxids. With a cache limit of 64 and a
        // capacity of 110, that would be 65 times 110, or 7150 entries.
        procArray->knownXidCapacity = XidsPerSlot * capacity;
        procArray->knownXidCount = 0;
        procArray->knownXidTail = 0;
        procArray->knownXidHead = 0;
        SpinInit(&procArray->knownXidLock);
        procArray->overflowedXidLimit = InvalidTransactionId;
    }
    allProcs = ProcGlobal->procSlots;
    allQxXact = ProcGlobal->xactRecords;

    if (EnableHotStandby) {
        Size entries = mul_size(XidsPerSlot, capacity);
        KnownAssignedXids = static_cast<TransactionId *>(
            ShmemInitStruct("KnownAssignedXids", mul_size(sizeof(TransactionId), entries), &found));
        KnownAssignedXidsValid =
            static_cast<bool *>(ShmemInitStruct("KnownAssignedXidsValid", mul_size(sizeof(bool), entries), &found));
    }
}

// Inserts the slot number at its sorted place. The slot's own fields should be ready beforehand,
// because scans see the slot as soon as the lock is released.
void ProcArrayAdd(QXPROC *proc)
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    // The check sits under the same lock as the insertion, so two processes cannot both take the
    // last place.
    if (procArray->procCount >= procArray->procCapacity) {
        LWLockRelease(ProcTableLock);
        ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS), errmsg("sorry, too many clients already")));
    }
    int i = 0;
    while (i < procArray->procCount && procArray->slotNumbers[i] <= proc->slotIndex)
        i++;
    // Opens a gap by shifting the larger numbers right. With 2, 5, 9 and a new slot 7, i stops at
    // 2, one entry moves, and the array becomes 2, 5, 7, 9. memmove is needed because source and
    // target overlap.
    memmove(&procArray->slotNumbers[i + 1], &procArray->slotNumbers[i],
            sizeof(int32) * (size_t) (procArray->procCount - i));
    procArray->slotNumbers[i] = proc->slotIndex;
    procArray->procCount++;
    LWLockRelease(ProcTableLock);
}

// A valid newest means the slot leaves while its transaction is ending. latestCompletedXid then
// advances under the same lock hold as the removal, so no snapshot sees one change without the
// other.
void ProcArrayRemove(QXPROC *proc, TransactionId newest)
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    if (newest != InvalidTransactionId)
        advance_latest_completed(newest);
    for (int i = 0; i < procArray->procCount; i++) {
        if (procArray->slotNumbers[i] == proc->slotIndex) {
            // Closes the gap. Removing 5 from 2, 5, 7, 9 finds i = 1 and moves 4 - 1 - 1 = 2
            // entries left.
            memmove(&procArray->slotNumbers[i], &procArray->slotNumbers[i + 1],
                    sizeof(int32) * (size_t) (procArray->procCount - i - 1));
            procArray->procCount--;
            LWLockRelease(ProcTableLock);
            return;
        }
    }
    LWLockRelease(ProcTableLock);
    elog(LOG, "failed to find proc %p in ProcArray", (void *) proc);
}

// Takes the transaction out of the running set. newest is the latest xid among it and its
// children, or invalid if none was assigned; that choice decides whether ProcTableLock is needed.
// Snapshot builders hold the lock shared, so the exclusive hold makes the whole change appear at
// once.
void ProcArrayEndTransaction(QXPROC *proc, TransactionId newest)
{
    ProcXactRecord *rec = &allQxXact[proc->slotIndex];

    if (newest == InvalidTransactionId) {
        /* No xid: nobody lists this slot, so the clearing needs no lock. */
        clear_transaction_fields(proc, rec);
        return;
    }
    /* The xid leaves and latestCompletedXid passes it in one step for every snapshot. */
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    rec->topXid = InvalidTransactionId;
    clear_transaction_fields(proc, rec);
    rec->subxidCount = 0;
    rec->subxidCacheOverflow = false;
    advance_latest_completed(newest);
    LWLockRelease(ProcTableLock);
}

// Clears the slot without the lock and without moving latestCompletedXid. Nothing here marks the
// xid as finished, so a caller must see to it that the xid is still listed by another slot if it
// is to count as running.
void ProcArrayClearTransaction(QXPROC *proc)
{
    ProcXactRecord *rec = &allQxXact[proc->slotIndex];

    rec->topXid = InvalidTransactionId;
    clear_transaction_fields(proc, rec);
    rec->subxidCount = 0;
    rec->subxidCacheOverflow = false;
}

// Drops a subtransaction and its children from this process's cache before the parent ends. top is
// itself looked up among the cached subxids. The exclusive lock keeps snapshot builders from
// copying the cache while entries move.
void XidCacheRemoveRunningXids(TransactionId top, int count, const TransactionId *children, TransactionId newest)
{
    auto remove_one = [](TransactionId xid) {
        for (int j = MyQxXact->subxidCount - 1; j >= 0; j--) {
            if (MyProc->subxidCache[j] == xid) {
                // The last entry fills the hole, so removing 12 from 11, 12, 13, 14 leaves 11, 14,
                // 13. The cache is therefore not sorted, and lookups have to scan it.
                MyProc->subxidCache[j] = MyProc->subxidCache[MyQxXact->subxidCount - 1];
                MyQxXact->subxidCount--;
                return;
            }
        }
        // After an overflow, a missing child is expected, since not every subxid fitted in the
        // cache. Without one it is odd, but only worth a warning.
        if (!MyQxXact->subxidCacheOverflow)
            elog(WARNING, "did not find subXID %u in MyProc", xid);
    };

    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    // Runs from the newest child down, matching the search from the end of the cache, so that
    // entries are usually found after few steps.
    for (int i = count - 1; i >= 0; i--)
        remove_one(children[i]);
    remove_one(top);
    advance_latest_completed(newest);
    LWLockRelease(ProcTableLock);
}

// Goes from cheap to costly: tests without a lock, then the slots and their cached subxids, then
// the known-assigned set in recovery, and last the subtransaction log. The log is read only after
// ProcTableLock is released, using the xids collected under it.
bool TransactionIdIsInProgress(TransactionId xid)
{
    if (TransactionIdPrecedes(xid, RecentXmin))
        return false;
    if (TransactionIdIsKnownCompleted(xid))
        return false;
    if (TransactionIdIsCurrentTransactionId(xid))
        return true;

    // Allocated before the lock is taken, so running out of memory raises no error while it is
    // held. In recovery the larger size is used, because the buffer may receive the known-assigned
    // set; a buffer obtained then still suffices after recovery.
    if (InProgressXidCache == nullptr)
        InProgressXidCache = allocate_xids(RecoveryInProgress() ? GetMaxSnapshotSubxidCount()
                                                                : GetMaxSnapshotXidCount());

    LWLockAcquire(ProcTableLock, LWM_SHARED);
    // No transaction newer than latestCompletedXid has ended yet, so such an xid counts as running
    // without a look at the slots.
    if (TransactionIdPrecedes(ShmemVariableCache->latestCompletedXid, xid)) {
        LWLockRelease(ProcTableLock);
        return true;
    }

    int collected = 0;
    int self = own_slot();
    for (int slot : members()) {
        if (slot == self)
            continue;
        const ProcXactRecord *rec = &allQxXact[slot];
        // Read once into a local, so all the tests below judge the same value even if the slot's
        // owner changes it meanwhile.
        TransactionId pxid = rec->topXid;
        if (pxid == InvalidTransactionId)
            continue;
        if (pxid == xid) {
            LWLockRelease(ProcTableLock);
            return true;
        }
        /* A subtransaction's xid follows its top-level xid. */
        if (TransactionIdPrecedes(xid, pxid))
            continue;
        if (subxid_cache_has(&allProcs[slot], rec->subxidCount, xid)) {
            LWLockRelease(ProcTableLock);
            return true;
        }
        // The xid may be a child this slot could not cache. Its top-level xid is noted so that the
        // log lookup below can be matched against it.
        if (rec->subxidCacheOverflow)
            InProgressXidCache[collected++] = pxid;
    }

    if (RecoveryInProgress()) {
        if (KnownAssignedXidExists(xid)) {
            LWLockRelease(ProcTableLock);
            return true;
        }
        // Children at or below the limit may have been taken out of the set. The candidate parents
        // are then the known xids before this one, since a parent's xid precedes its child's; the
        // limit argument cuts the list there.
        if (TransactionIdPrecedesOrEquals(xid, procArray->overflowedXidLimit))
            collected = KnownAssignedXidsGet(InProgressXidCache, xid);
    }
    LWLockRelease(ProcTableLock);

    /* Not in any complete cache: only an overflowed slot's subtransaction can still hold it. */
    if (collected == 0)
        return false;
    // A subtransaction can abort while its parent runs on. The log would still lead from it to
    // that running parent, so the abort status has to be checked first.
    if (TransactionIdDidAbort(xid))
        return false;
    // If xid is its own topmost transaction, the slot scan would already have found it running.
    // Otherwise, with xid 105 under top-level 100, the answer is true exactly when 100 was
    // collected above.
    TransactionId top = SubTransGetTopmostTransaction(xid);
    if (top == xid)
        return false;
    for (int i = 0; i < collected; i++)
        if (InProgressXidCache[i] == top)
            return true;
    return false;
}

// Narrower than TransactionIdIsInProgress: it matches top-level xids only, and only in slots with
// a live process, so a prepared transaction is not active.
bool TransactionIdIsActive(TransactionId xid)
{
    if (TransactionIdPrecedes(xid, RecentXmin))
        return false;

    bool result = false;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int slot : members()) {
        if (allQxXact[slot].topXid == xid && allProcs[slot].processId != 0) {
            result = true;
            break;
        }
    }
    LWLockRelease(ProcTableLock);
    return result;
}

// Finds the oldest xid that some running transaction or its snapshot may still need. Without
// allDbs, slots of other databases are ignored, but slots with no database still count.
// ignoreVacuum leaves out slots marked PROC_IN_VACUUM.
TransactionId GetOldestXmin(bool allDbs, bool ignoreVacuum)
{
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    // The value returned if nothing holds the horizon back. Transactions that start later get xids
    // at or after it.
    TransactionId result = xid_successor(ShmemVariableCache->latestCompletedXid);
    for (int slot : members()) {
        const ProcXactRecord *rec = &allQxXact[slot];
        if (ignoreVacuum && (rec->vacuumFlagBits & PROC_IN_VACUUM))
            continue;
        Oid db = allProcs[slot].databaseOid;
        if (!allDbs && db != MyDatabaseId && db != InvalidOid)
            continue;
        // Both the xid and the snapshot xmin count. With a running xid of 110 whose snapshot has
        // xmin 95, the result can be no newer than 95.
        TransactionId xid = rec->topXid;
        if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, result))
            result = xid;
        TransactionId xmin = rec->snapshotXmin;
        if (TransactionIdIsNormal(xmin) && TransactionIdPrecedes(xmin, result))
            result = xmin;
    }

    if (RecoveryInProgress()) {
        // In recovery, transactions of the primary occupy no slots here, so the oldest
        // known-assigned xid is added to the comparison. On this path vacuum_defer_cleanup_age is
        // not applied.
        TransactionId known = KnownAssignedXidsGetOldestXmin();
        LWLockRelease(ProcTableLock);
        if (TransactionIdIsNormal(known) && TransactionIdPrecedes(known, result))
            result = known;
        return result;
    }
    LWLockRelease(ProcTableLock);
    return deferred_horizon(result);
}

int GetMaxSnapshotXidCount()
{
    return procArray->procCapacity;
}

int GetMaxSnapshotSubxidCount()
{
    return XidsPerSlot * procArray->procCapacity;
}

// Records which transactions count as running now. Xids from xmax on are treated as running, those
// before xmin as finished, and those between are looked up in the lists. With latestCompletedXid
// 120, another backend on 110 and the own xid 105, xmax is 121, xmin is 105 and runningXids holds
// just 110.
Snapshot GetSnapshotData(Snapshot snapshot)
{
    Assert(snapshot != nullptr);

    // Both arrays are allocated at their maximum size on first use and stay with the snapshot. The
    // loops below can fill them without bounds checks, and no allocation happens under the lock.
    if (snapshot->runningXids == nullptr) {
        snapshot->runningXids = allocate_xids(GetMaxSnapshotXidCount());
        Assert(snapshot->runningSubxids == nullptr);
    }
    if (snapshot->runningSubxids == nullptr)
        snapshot->runningSubxids = allocate_xids(GetMaxSnapshotSubxidCount());

    // Shared mode lets many processes take snapshots together, while it shuts out
    // ProcArrayEndTransaction, which needs the lock exclusively to remove an xid.
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    TransactionId xmax = xid_successor(ShmemVariableCache->latestCompletedXid);
    TransactionId xmin = xmax;
    TransactionId globalxmin = xmax;
    uint32 count = 0;
    int32 subcount = 0;
    bool overflowed = false;
    snapshot->takenInRecovery = RecoveryInProgress();

    if (!snapshot->takenInRecovery) {
        int self = own_slot();
        for (int slot : members()) {
            const ProcXactRecord *rec = &allQxXact[slot];
            // Skipping a slot in vacuum ignores both its xid and its xmin, so a long vacuum does
            // not hold back the horizon.
            if (rec->vacuumFlagBits & PROC_IN_VACUUM)
                continue;
            TransactionId pxmin = rec->snapshotXmin;
            if (TransactionIdIsNormal(pxmin) && signed_precedes(pxmin, globalxmin))
                globalxmin = pxmin;
            TransactionId pxid = rec->topXid;
            // An xid at or past xmax need not be listed, because the snapshot treats that whole
            // range as running anyway.
            if (!TransactionIdIsNormal(pxid) || !signed_precedes(pxid, xmax))
                continue;
            if (signed_precedes(pxid, xmin))
                xmin = pxid;
            /* Own xids lower xmin but are never listed: the own changes are judged by command id. */
            if (slot == self)
                continue;
            snapshot->runningXids[count++] = pxid;
            if (!overflowed) {
                // Once one slot has overflowed, the subxid list can no longer be complete, so
                // copying stops for the remaining slots. subxidsOverflowed tells the reader of the
                // snapshot not to rely on the list alone.
                if (rec->subxidCacheOverflow) {
                    overflowed = true;
                } else {
                    // Read once, so the copy and the advance of subcount use the same number.
                    int nsub = rec->subxidCount;
                    if (nsub > 0) {
                        memcpy(&snapshot->runningSubxids[subcount], allProcs[slot].subxidCache,
                               sizeof(TransactionId) * (size_t) nsub);
                        subcount += nsub;
                    }
                }
            }
        }
    } else {
        // In recovery, top-level xids and subxids are not told apart: all go into runningSubxids,
        // and runningXidCount stays 0. A reader has to take takenInRecovery into account.
        subcount = KnownAssignedXidsGetAndSetXmin(snapshot->runningSubxids, &xmin, xmax);
        overflowed = TransactionIdPrecedesOrEquals(xmin, procArray->overflowedXidLimit);
    }

    // The first snapshot without an advertised xmin publishes one, and later ones leave it in
    // place. This happens before the lock is released: otherwise the transactions holding xmin
    // back could end, and another process could compute a newer horizon before ours is visible.
    if (MyQxXact != nullptr && MyQxXact->snapshotXmin == InvalidTransactionId) {
        MyQxXact->snapshotXmin = xmin;
        TransactionXmin = xmin;
    }
    LWLockRelease(ProcTableLock);

    // The own new xmin was not part of the scan's globalxmin, so it is included here. The global
    // horizon can never be newer than this snapshot's xmin.
    if (TransactionIdPrecedes(xmin, globalxmin))
        globalxmin = xmin;
    RecentGlobalXmin = deferred_horizon(globalxmin);
    RecentXmin = xmin;

    snapshot->xmin = xmin;
    snapshot->xmax = xmax;
    snapshot->runningXidCount = count;
    snapshot->runningSubxidCount = subcount;
    snapshot->subxidsOverflowed = overflowed;
    snapshot->commandId = GetCurrentCommandId(false);
    snapshot->isCopy = false;
    snapshot->activeCount = 0;
    snapshot->registeredCount = 0;
    return snapshot;
}

// Adopts the xmin of a snapshot exported by the running transaction sourceXid in the same
// database. Returns false, with nothing changed, if that transaction can no longer be found or
// does not protect xmin; the caller must then not use the snapshot.
bool ProcArrayInstallImportedXmin(TransactionId xmin, TransactionId sourceXid)
{
    if (!TransactionIdIsNormal(sourceXid))
        return false;

    bool result = false;
    // Check and installation share one lock hold. The source cannot end in between, so there is no
    // moment at which neither slot protects xmin.
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int slot : members()) {
        const ProcXactRecord *rec = &allQxXact[slot];
        if (rec->vacuumFlagBits & PROC_IN_VACUUM)
            continue;
        if (rec->topXid != sourceXid || allProcs[slot].databaseOid != MyDatabaseId)
            continue;
        TransactionId pxmin = rec->snapshotXmin;
        // The source must itself advertise an xmin at or before the one being imported. With 90 it
        // covers an import of 95; with 100 it does not, as rows needed at 95 may already be gone.
        if (!TransactionIdIsNormal(pxmin) || !TransactionIdPrecedesOrEquals(pxmin, xmin))
            continue;
        /* The source holds the horizon back, so ours may rest at xmin. */
        MyQxXact->snapshotXmin = xmin;
        TransactionXmin = xmin;
        result = true;
        break;
    }
    LWLockRelease(ProcTableLock);
    return result;
}

// Returns null if no listed process has this pid. The result points into shared memory and the
// lock is released before returning, so the process may exit while the caller holds the pointer.
QXPROC *BackendPidGetProc(int pid)
{
    // Prepared transactions have processId 0, so a search for 0 would return one of them as if it
    // were a process.
    if (pid == 0)
        return nullptr;

    QXPROC *result = nullptr;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int slot : members()) {
        QXPROC *proc = &allProcs[slot];
        if (proc->processId == pid) {
            result = proc;
            break;
        }
    }
    LWLockRelease(ProcTableLock);
    return result;
}

bool IsBackendPid(int pid)
{
    return BackendPidGetProc(pid) != nullptr;
}

// Collects all running xids, top-level and cached children together, for a standby to start from.
// The result is a buffer reused by the next call. XidCounterLock is still held in shared mode on
// return, and releasing it falls to the caller.
RunningTransactions GetRunningTransactionData()
{
    if (RunningXactsBuffer.xidList == nullptr)
        RunningXactsBuffer.xidList = allocate_xids(GetMaxSnapshotSubxidCount());
    TransactionId *xids = RunningXactsBuffer.xidList;

    /* No xid can be assigned until the caller has logged the summary. */
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    LWLockAcquire(XidCounterLock, LWM_SHARED);
    TransactionId latest = ShmemVariableCache->latestCompletedXid;
    // Starts at the next xid to be assigned, which is the result when nothing runs. With the
    // counter at 130, slots on 110 (children 112 and 113) and 121 give four xids and an oldest of
    // 110.
    TransactionId oldest = ShmemVariableCache->xidCounter;
    int count = 0;
    bool overflowed = false;
    for (int slot : members()) {
        const ProcXactRecord *rec = &allQxXact[slot];
        TransactionId xid = rec->topXid;
        if (xid == InvalidTransactionId)
            continue;
        xids[count++] = xid;
        if (TransactionIdPrecedes(xid, oldest))
            oldest = xid;
        int nsub = rec->subxidCount;
        if (nsub > 0) {
            memcpy(&xids[count], allProcs[slot].subxidCache, sizeof(TransactionId) * (size_t) nsub);
            count += nsub;
            if (rec->subxidCacheOverflow)
                overflowed = true;
        }
    }
    RunningXactsBuffer.xidCount = count;
    RunningXactsBuffer.subxidOverflow = overflowed;
    RunningXactsBuffer.nextXid = ShmemVariableCache->xidCounter;
    RunningXactsBuffer.oldestRunningXid = oldest;
    RunningXactsBuffer.latestCompletedXid = latest;
    LWLockRelease(ProcTableLock);
    return &RunningXactsBuffer;
}

// Looks at top-level xids only, which is enough because children have later xids than their
// parent. Snapshot xmins play no part, unlike in GetOldestXmin. Returns the next xid if none is
// running.
TransactionId GetOldestActiveTransactionId()
{
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    TransactionId oldest = ShmemVariableCache->xidCounter;
    for (int slot : members()) {
        TransactionId xid = allQxXact[slot].topXid;
        if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, oldest))
            oldest = xid;
    }
    LWLockRelease(ProcTableLock);
    return oldest;
}

// Returns 0 for an xid that no slot holds, but also for a prepared transaction, so 0 does not
// prove that the xid has ended. Subxids are not searched.
int BackendXidGetPid(TransactionId xid)
{
    if (xid == InvalidTransactionId)
        return 0;
    int pid = 0;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int slot : members()) {
        if (allQxXact[slot].topXid == xid) {
            pid = allProcs[slot].processId;
            break;
        }
    }
    LWLockRelease(ProcTableLock);
    return pid;
}

// Lists the transactions that have commitInProgress set at this moment. Passing the list to
// HaveTransactionsInCommit later tells whether one of them is still there. The array is palloc'd
// for the largest possible result, and the caller owns it.
int GetTransactionsInCommit(TransactionId **xids_p)
{
    auto *xids = static_cast<TransactionId *>(palloc(sizeof(TransactionId) * (size_t) procArray->procCapacity));
    int count = 0;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int slot : members()) {
        const ProcXactRecord *rec = &allQxXact[slot];
        TransactionId xid = rec->topXid;
        if (rec->commitInProgress && xid != InvalidTransactionId)
            xids[count++] = xid;
    }
    LWLockRelease(ProcTableLock);
    *xids_p = xids;
    return count;
}

// Considers only the xids handed in, so commits that began after the list was made do not prolong
// a wait on it.
bool HaveTransactionsInCommit(const TransactionId *xids, int nxids)
{
    bool result = false;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int slot : members()) {
        const ProcXactRecord *rec = &allQxXact[slot];
        TransactionId xid = rec->topXid;
        if (rec->commitInProgress && xid != InvalidTransactionId && std::find(xids, xids + nxids, xid) != xids + nxids) {
            result = true;
            break;
        }
    }
    LWLockRelease(ProcTableLock);
    return result;
}

// Lists the virtual ids of other transactions that pass the filters. limitXmin, if valid, drops
// those with a newer xmin, excludeXmin0 those without one, and excludeVacuum those with a matching
// flag bit. The palloc'd array is sized for every slot and belongs to the caller; *nvxids holds
// the number filled in.
VirtualXactId *GetCurrentVirtualXIDs(TransactionId limitXmin, bool excludeXmin0, bool allDbs, int excludeVacuum,
                                     int *nvxids)
{
    auto *vxids = static_cast<VirtualXactId *>(palloc(sizeof(VirtualXactId) * (size_t) procArray->procCapacity));
    int count = 0;
    int self = own_slot();
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int slot : members()) {
        if (slot == self)
            continue;
        const ProcXactRecord *rec = &allQxXact[slot];
        const QXPROC *proc = &allProcs[slot];
        if (rec->vacuumFlagBits & excludeVacuum)
            continue;
        if (!allDbs && proc->databaseOid != MyDatabaseId)
            continue;
        TransactionId xmin = rec->snapshotXmin;
        if (excludeXmin0 && xmin == InvalidTransactionId)
            continue;
        if (limitXmin == InvalidTransactionId || TransactionIdPrecedesOrEquals(xmin, limitXmin)) {
            VirtualXactId vxid = vxid_of(proc);
            // A slot that is between transactions has no valid virtual id and gives nothing to
            // wait for.
            if (VirtualTransactionIdIsValid(vxid))
                vxids[count++] = vxid;
        }
    }
    LWLockRelease(ProcTableLock);
    *nvxids = count;
    return vxids;
}

// Lists backends whose snapshots conflict with a cleanup up to limitXmin, or all in the database
// if no limit is given; an invalid dbOid covers every database. The own slot is not skipped. The
// result is one buffer kept by this process, so the next call overwrites it.
VirtualXactId *GetConflictingVirtualXIDs(TransactionId limitXmin, Oid dbOid)
{
    if (ConflictVxidBuffer == nullptr) {
        // One entry more than the capacity, so the terminator fits even if every slot matches.
        ConflictVxidBuffer =
            static_cast<VirtualXactId *>(malloc(sizeof(VirtualXactId) * (size_t) (procArray->procCapacity + 1)));
        if (ConflictVxidBuffer == nullptr)
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }
    int count = 0;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int slot : members()) {
        const QXPROC *proc = &allProcs[slot];
        if (proc->processId == 0)
            continue;
        if (dbOid != InvalidOid && proc->databaseOid != dbOid)
            continue;
        TransactionId xmin = allQxXact[slot].snapshotXmin;
        /* A backend without an xmin holds nothing back from a limited conflict. */
        if (limitXmin == InvalidTransactionId ||
            (xmin != InvalidTransactionId && TransactionIdPrecedesOrEquals(xmin, limitXmin))) {
            VirtualXactId vxid = vxid_of(proc);
            if (VirtualTransactionIdIsValid(vxid))
                ConflictVxidBuffer[count++] = vxid;
        }
    }
    LWLockRelease(ProcTableLock);
    // No count is returned; the invalid virtual id marks the end of the list.
    ConflictVxidBuffer[count] = VirtualXactId{InvalidBackendId, 0};
    return ConflictVxidBuffer;
}

// Signals the backend running exactly this virtual transaction and returns its pid, or 0 if none
// matches. Backend number and local id must both agree, so a backend that has moved on to its next
// transaction is left alone.
int CancelVirtualTransaction(VirtualXactId vxid, ProcSignalCause sigmode)
{
    int pid = 0;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int slot : members()) {
        QXPROC *proc = &allProcs[slot];
        if (proc->backendNumber == vxid.backendId && proc->localXid == vxid.localTransactionId) {
            // Set before the signal goes out, so the receiving process already finds the mark when
            // it reacts.
            proc->conflictPending = true;
            pid = proc->processId;
            /* A process that has just exited is not an error here. */
            if (pid != 0)
                (void) SendProcSignal(pid, sigmode, vxid.backendId);
            break;
        }
    }
    LWLockRelease(ProcTableLock);
    return pid;
}

// Signals every process of one database, or of all databases for an invalid Oid. The lock is
// exclusive, and conflictPending is stored as given in each matching slot, including those without
// a process.
void CancelDBBackends(Oid databaseid, ProcSignalCause sigmode, bool conflictPending)
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    for (int slot : members()) {
        QXPROC *proc = &allProcs[slot];
        if (databaseid != InvalidOid && proc->databaseOid != databaseid)
            continue;
        proc->conflictPending = conflictPending;
        if (proc->processId != 0)
            (void) SendProcSignal(proc->processId, sigmode, proc->backendNumber);
    }
    LWLockRelease(ProcTableLock);
}

int CountDBBackends(Oid databaseid)
{
    // Passes the field to compare as a pointer to member, so counting by database and by role
    // share one loop. An invalid Oid counts every live backend.
    return count_live_backends(&QXPROC::databaseOid, databaseid);
}

int CountUserBackends(Oid roleid)
{
    return count_live_backends(&QXPROC::roleOid, roleid);
}

// Waits for other users of the database to leave, up to 50 passes with a pause of 100 ms, about 5
// seconds. Returns false as soon as a pass finds nobody, or true when the passes run out, with the
// counts from the last one. Prepared transactions count as users and are reported separately.
bool CountOtherDBBackends(Oid databaseId, int *nbackends, int *nprepared)
{
    constexpr int MaxPasses = 50;
    constexpr int MaxAutovacPids = 10;
    int self = own_slot();

    for (int pass = 0; pass < MaxPasses; pass++) {
        int autovacPids[MaxAutovacPids];
        int nautovac = 0;
        bool found = false;

        CHECK_FOR_INTERRUPTS();
        *nbackends = *nprepared = 0;
        LWLockAcquire(ProcTableLock, LWM_SHARED);
        for (int slot : members()) {
            const QXPROC *proc = &allProcs[slot];
            if (slot == self || proc->databaseOid != databaseId)
                continue;
            found = true;
            if (proc->processId == 0) {
                (*nprepared)++;
            } else {
                (*nbackends)++;
                // Pids are gathered under the lock and signalled after its release. At most 10 are
                // taken per pass; further workers are caught by a later one.
                if ((allQxXact[slot].vacuumFlagBits & PROC_IS_AUTOVACUUM) && nautovac < MaxAutovacPids)
                    autovacPids[nautovac++] = proc->processId;
            }
        }
        LWLockRelease(ProcTableLock);
        if (!found)
            return false;
        /* An autovacuum worker gives way; one that has already gone is no error. */
        for (int i = 0; i < nautovac; i++)
            (void) kill(autovacPids[i], SIGTERM);
        qx_usleep(100 * 1000L);
    }
    return true;
}

// Counts other live processes that have an xid and are not waiting on a lock, and stops as soon as
// min is reached. A minimum of 0 is met without looking.
bool MinimumActiveBackends(int min)
{
    if (min == 0)
        return true;
    /* A rough count for the commit delay: the slots are read as they are, without the lock. */
    int count = 0;
    int self = own_slot();
    for (int slot : members()) {
        const QXPROC *proc = &allProcs[slot];
        if (slot == self || allQxXact[slot].topXid == InvalidTransactionId || proc->processId == 0 ||
            proc->waitingOnLock != nullptr)
            continue;
        if (++count >= min)
            break;
    }
    return count >= min;
}

/* ---- The known-assigned xids of a hot standby ---- */

int standbyState = StandbyStateOff;
// Newest xid that replay knows to have been assigned on the primary. Everything after it is
// unknown until a record mentions it or a later xid.
TransactionId latestObservedXid = InvalidTransactionId;
// Set while the starting set lacks some subxids. Once the oldest running xid is past this value,
// none of the transactions with missing children can still be running, and snapshots become
// possible.
TransactionId standbySnapshotPendingXmin = InvalidTransactionId;

namespace {

/* One step back from xid, skipping the special ids at the wrap. */
TransactionId xid_predecessor(TransactionId xid)
{
    // Tests after each step, so it moves back at least once. From the first normal id it passes
    // through the special ids and wraps to 4294967295.
    do {
        xid--;
    } while (!TransactionIdIsNormal(xid));
    return xid;
}

/* The tail moves to the first valid entry from start; none left empties the range. Exclusive lock held. */
void move_tail_from(int start)
{
    for (int i = start; i < procArray->knownXidHead; i++) {
        if (KnownAssignedXidsValid[i]) {
            procArray->knownXidTail = i;
            return;
        }
    }
    // Resetting both bounds to 0 also gives the space before the old head back to later
    // insertions.
    procArray->knownXidTail = 0;
    procArray->knownXidHead = 0;
}

/* Sets the next xid to assign to next when it is ahead of the counter. */
void advance_next_xid(TransactionId next)
{
    LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
    if (TransactionIdFollows(next, ShmemVariableCache->xidCounter))
        ShmemVariableCache->xidCounter = next;
    LWLockRelease(XidCounterLock);
}

void log_snapshot_pending(TransactionId oldestRunning)
{
    elog(trace_recovery(DEBUG1),
         "recovery snapshot waiting for non-overflowed snapshot or until oldest active xid on standby is at least %u "
         "(now %u)",
         standbySnapshotPendingXmin, oldestRunning);
}

} // namespace

// Prints the valid entries with their positions, then the stored count and bounds, so a mismatch
// between the counted items and num shows up in the log.
void KnownAssignedXidsDisplay(int trace_level)
{
    StringInfoData buf;
    initStringInfo(&buf);
    int items = 0;
    for (int i = procArray->knownXidTail; i < procArray->knownXidHead; i++) {
        if (KnownAssignedXidsValid[i]) {
            items++;
            appendStringInfo(&buf, "[%d]=%u ", i, KnownAssignedXids[i]);
        }
    }
    elog(trace_level, "%d KnownAssignedXids (num=%d tail=%d head=%d) %s", items, procArray->knownXidCount,
         procArray->knownXidTail, procArray->knownXidHead, buf.data);
    pfree(buf.data);
}

// Moves the valid entries to the front, which shifts positions under any reader, so ProcTableLock
// must be held exclusively. With force, the size test is skipped, as KnownAssignedXidsAdd requires
// when it has run out of room.
void KnownAssignedXidsCompress(bool force)
{
    int head = procArray->knownXidHead;
    int tail = procArray->knownXidTail;
    if (!force) {
        /* Only a long range that is at most half in use is worth the copying. */
        int range = head - tail;
        // With a capacity of 100 and 250 valid entries, a range of 450 passes the first test but
        // is below 500, so nothing is done; a range of 600 is compacted.
        if (range < 4 * procArray->procCapacity || range < 2 * procArray->knownXidCount)
            return;
    }
    int copied = 0;
    // Works in place: copied never gets ahead of i, so no entry is overwritten before it has been
    // read. The order of the xids is kept.
    for (int i = tail; i < head; i++) {
        if (KnownAssignedXidsValid[i]) {
            KnownAssignedXids[copied] = KnownAssignedXids[i];
            KnownAssignedXidsValid[copied] = true;
            copied++;
        }
    }
    procArray->knownXidTail = 0;
    procArray->knownXidHead = copied;
}

// Appends every xid from from to to, both included, at the head of the window. The range must lie
// after everything already stored. exclusiveHeld says whether the caller has ProcTableLock
// exclusively, and thus whether this function must lock for itself.
void KnownAssignedXidsAdd(TransactionId from, TransactionId to, bool exclusiveHeld)
{
    int n;
    if (to >= from) {
        // Both ends are included: 100 to 104 gives 5.
        n = int(to - from + 1);
    } else {
        /* The range crosses the wrap: count by successors, which skip the special ids. */
        n = 1;
        for (TransactionId next = from; TransactionIdPrecedes(next, to); TransactionIdAdvance(next))
            n++;
    }

    int head = procArray->knownXidHead;
    int tail = procArray->knownXidTail;
    // KnownAssignedXidsSearch relies on ascending order, so an insertion out of order is an error.
    // The last entry can be compared even if it was removed, because removal leaves its xid in
    // place.
    if (head > tail && TransactionIdFollowsOrEquals(KnownAssignedXids[head - 1], from)) {
        KnownAssignedXidsDisplay(LOG);
        elog(ERROR, "out-of-order XID insertion in KnownAssignedXids");
    }
    // Space is used up at the head while removals free it further back, so the window is compacted
    // before giving up. The head has to be read again, since compaction moves it.
    if (head + n > procArray->knownXidCapacity) {
        if (!exclusiveHeld)
            LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
        KnownAssignedXidsCompress(true);
        head = procArray->knownXidHead;
        if (!exclusiveHeld)
            LWLockRelease(ProcTableLock);
        if (head + n > procArray->knownXidCapacity)
            elog(ERROR, "too many KnownAssignedXids");
    }

    TransactionId xid = from;
    for (int i = 0; i < n; i++) {
        KnownAssignedXids[head + i] = xid;
        KnownAssignedXidsValid[head + i] = true;
        TransactionIdAdvance(xid);
    }
    /* The count changes only in this process; readers look at the range alone. */
    procArray->knownXidCount += n;

    /* The entries are in place before readers may see the new head. */
    if (exclusiveHeld) {
        procArray->knownXidHead = head + n;
    } else {
        // The spinlock pairs with known_bounds: a reader that sees the new head also sees the xids
        // and flags written before it. With the exclusive lock held there are no such readers, and
        // a plain store is enough.
        SpinAcquire(&procArray->knownXidLock);
        procArray->knownXidHead = head + n;
        SpinRelease(&procArray->knownXidLock);
    }
}

// Binary search over the window; returns whether xid is there and still valid. With remove the
// entry is also invalidated, for which the caller must hold ProcTableLock exclusively.
bool KnownAssignedXidsSearch(TransactionId xid, bool remove)
{
    // The arrays exist only with EnableHotStandby; without them no xid is known.
    if (KnownAssignedXids == nullptr)
        return false;
    int tail, head;
    if (remove) {
        tail = procArray->knownXidTail;
        head = procArray->knownXidHead;
    } else {
        known_bounds(&tail, &head);
    }

    /* Removed entries keep their xids, so every position of the range is in order. */
    int first = tail, last = head - 1, found = -1;
    while (first <= last) {
        int middle = first + (last - first) / 2;
        TransactionId mxid = KnownAssignedXids[middle];
        if (mxid == xid) {
            found = middle;
            break;
        }
        if (TransactionIdPrecedes(xid, mxid))
            last = middle - 1;
        else
            first = middle + 1;
    }
    // A position may match and yet hold a removed xid. With 100 and 102 valid and 101 removed, a
    // search for 101 stops at its entry and still returns false.
    if (found < 0 || !KnownAssignedXidsValid[found])
        return false;
    if (remove) {
        KnownAssignedXidsValid[found] = false;
        procArray->knownXidCount--;
        // Only losing the first entry moves the tail; holes further inside stay until the tail
        // reaches them or the window is compacted.
        if (found == tail)
            move_tail_from(tail + 1);
    }
    return true;
}

bool KnownAssignedXidExists(TransactionId xid)
{
    return KnownAssignedXidsSearch(xid, false);
}

void KnownAssignedXidsRemove(TransactionId xid)
{
    elog(trace_recovery(DEBUG4), "remove KnownAssignedXid %u", xid);
    /* An xid that is not in the set (it never had one recorded, or it left already) is no error. */
    (void) KnownAssignedXidsSearch(xid, true);
}

// An invalid xid means that only the children leave, as ProcArrayApplyXidAssignment needs.
// Compaction is considered once, after all removals. The caller holds ProcTableLock exclusively.
void KnownAssignedXidsRemoveTree(TransactionId xid, int count, const TransactionId *children)
{
    if (TransactionIdIsValid(xid))
        KnownAssignedXidsRemove(xid);
    for (int i = 0; i < count; i++)
        KnownAssignedXidsRemove(children[i]);
    KnownAssignedXidsCompress(false);
}

// Drops the xids before the given one, or everything for an invalid xid. The caller must hold
// ProcTableLock exclusively.
void KnownAssignedXidsRemovePreceding(TransactionId xid)
{
    if (!TransactionIdIsValid(xid)) {
        elog(trace_recovery(DEBUG4), "removing all KnownAssignedXids");
        procArray->knownXidCount = 0;
        procArray->knownXidTail = 0;
        procArray->knownXidHead = 0;
        return;
    }
    elog(trace_recovery(DEBUG4), "prune KnownAssignedXids to %u", xid);

    int tail = procArray->knownXidTail;
    int head = procArray->knownXidHead;
    int removed = 0;
    for (int i = tail; i < head; i++) {
        if (!KnownAssignedXidsValid[i])
            continue;
        TransactionId known = KnownAssignedXids[i];
        // The entries ascend, so none after this one can precede xid.
        if (TransactionIdFollowsOrEquals(known, xid))
            break;
        /* A prepared transaction stays running until its COMMIT or ROLLBACK PREPARED is replayed. */
        if (!StandbyTransactionIdIsPrepared(known)) {
            KnownAssignedXidsValid[i] = false;
            removed++;
        }
    }
    // With 95, 97, 99 and 103 stored, 97 prepared and xid 100, the entries 95 and 99 go, the count
    // falls from 4 to 2 and the tail moves to 97.
    procArray->knownXidCount -= removed;
    move_tail_from(tail);
    KnownAssignedXidsCompress(false);
}

// Empties the set and takes the lock itself, unlike KnownAssignedXidsRemovePreceding, so it must
// not be called with ProcTableLock held.
void KnownAssignedXidsReset()
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    procArray->knownXidCount = 0;
    procArray->knownXidTail = 0;
    procArray->knownXidHead = 0;
    LWLockRelease(ProcTableLock);
}

// Copies the four values out without a lock, so they need not belong to the same moment if replay
// is changing them.
void KnownAssignedXidsInspect(int *tail, int *head, int *count, TransactionId *overflowedLimit)
{
    *tail = procArray->knownXidTail;
    *head = procArray->knownXidHead;
    *count = procArray->knownXidCount;
    *overflowedLimit = procArray->overflowedXidLimit;
}

// Copies the valid xids before limit into xarray, which must have room for the whole set, and
// returns their number. If xmin is given, it is lowered to the oldest valid xid. With 100, 104 and
// 109 stored and both limit and xmin at 105, it returns 2, copies 100 and 104, and sets xmin to
// 100.
int KnownAssignedXidsGetAndSetXmin(TransactionId *xarray, TransactionId *xmin, TransactionId limit)
{
    if (KnownAssignedXids == nullptr)
        return 0;
    int tail, head, count = 0;
    bool first = true;
    known_bounds(&tail, &head);
    for (int i = tail; i < head; i++) {
        if (!KnownAssignedXidsValid[i])
            continue;
        TransactionId xid = KnownAssignedXids[i];
        // Only the first valid entry can lower xmin, since the entries ascend.
        if (first) {
            first = false;
            if (xmin != nullptr && TransactionIdPrecedes(xid, *xmin))
                *xmin = xid;
        }
        if (TransactionIdIsValid(limit) && TransactionIdFollowsOrEquals(xid, limit))
            break;
        xarray[count++] = xid;
    }
    return count;
}

int KnownAssignedXidsGet(TransactionId *xarray, TransactionId limit)
{
    return KnownAssignedXidsGetAndSetXmin(xarray, nullptr, limit);
}

// The first valid entry is the oldest, so the scan ends there. Returns an invalid xid if the set
// is empty or hot standby is off.
TransactionId KnownAssignedXidsGetOldestXmin()
{
    if (KnownAssignedXids == nullptr)
        return InvalidTransactionId;
    int tail, head;
    known_bounds(&tail, &head);
    for (int i = tail; i < head; i++)
        if (KnownAssignedXidsValid[i])
            return KnownAssignedXids[i];
    return InvalidTransactionId;
}

// Called for an xid met in replay. With 200 seen last and 203 arriving, it adds 201, 202 and 203
// to the set, and the next xid to assign becomes 204. An xid that is not newer than the last one
// seen changes nothing.
void RecordKnownAssignedTransactionIds(TransactionId xid)
{
    elog(trace_recovery(DEBUG4), "record known xact %u latestObservedXid %u", xid, latestObservedXid);
    if (standbyState < StandbyStatePending || !TransactionIdFollows(xid, latestObservedXid))
        return;

    TransactionId next = xid_successor(latestObservedXid);
    for (TransactionId x = next;; TransactionIdAdvance(x)) {
        // Both logs get room for each xid before it enters the set, so status and parent can be
        // recorded for the skipped ones too.
        ExtendCLOG(x);
        ExtendSUBTRANS(x);
        if (x == xid)
            break;
    }
    /* Every xid skipped since the last one seen was assigned and still counts as running. */
    KnownAssignedXidsAdd(next, xid, false);
    latestObservedXid = xid;

    LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
    ShmemVariableCache->xidCounter = xid_successor(xid);
    LWLockRelease(XidCounterLock);
}

// Replays the end of a transaction: its xids leave the set and latestCompletedXid moves on under
// one lock hold, the counterpart of ProcArrayEndTransaction for transactions that have no slot
// here.
void ExpireTreeKnownAssignedTransactionIds(TransactionId xid, int nsubxids, const TransactionId *subxids,
                                           TransactionId max_xid)
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    KnownAssignedXidsRemoveTree(xid, nsubxids, subxids);
    advance_latest_completed(max_xid);
    LWLockRelease(ProcTableLock);
}

// Empties the set completely, prepared transactions included, because an invalid xid skips the
// check for them.
void ExpireAllKnownAssignedTransactionIds()
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    KnownAssignedXidsRemovePreceding(InvalidTransactionId);
    LWLockRelease(ProcTableLock);
}

void ExpireOldKnownAssignedTransactionIds(TransactionId xid)
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    KnownAssignedXidsRemovePreceding(xid);
    LWLockRelease(ProcTableLock);
}

// Replays a record that ties children to their top-level xid, which frees room in the set.
// Recording newest first brings all xids up to it into the set, so later records will not add the
// removed children again. The parent links are written before the children leave, so a lookup can
// always find one or the other.
void ProcArrayApplyXidAssignment(TransactionId topxid, int nsubxids, const TransactionId *subxids)
{
    TransactionId newest = TransactionIdLatest(topxid, nsubxids, subxids);
    RecordKnownAssignedTransactionIds(newest);
    for (int i = 0; i < nsubxids; i++)
        SubTransSetParent(subxids[i], topxid, false);

    /* The children are found through the subtransaction log from now on; the top-level xid stays. */
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    KnownAssignedXidsRemoveTree(InvalidTransactionId, nsubxids, subxids);
    // Snapshots whose xmin is at or before this limit are marked overflowed, so their readers look
    // up parents in the log. It only moves forward.
    if (TransactionIdPrecedes(procArray->overflowedXidLimit, newest))
        procArray->overflowedXidLimit = newest;
    LWLockRelease(ProcTableLock);
}

// Brings a standby's view in line with a running-transactions record. Each record prunes old xids
// and locks. Until the state is Ready, it also decides whether snapshots can be allowed: a
// complete record makes them possible at once, an overflowed one only after the transactions with
// missing children have ended.
void ProcArrayApplyRecoveryInfo(RunningTransactions running)
{
    ExpireOldKnownAssignedTransactionIds(running->oldestRunningXid);
    StandbyReleaseOldLocks(running->xidCount, running->xidList);

    if (standbyState == StandbyStateReady)
        return;
    if (standbyState == StandbyStatePending) {
        // Another overflowed record cannot fill the gaps, but it can show that they no longer
        // matter. If the pending value is 500, a record whose oldest running xid is 501 or later
        // makes the set usable.
        if (running->subxidOverflow && running->xidCount != 0) {
            if (TransactionIdPrecedes(standbySnapshotPendingXmin, running->oldestRunningXid)) {
                standbyState = StandbyStateReady;
                elog(trace_recovery(DEBUG1), "recovery snapshots are now enabled");
            } else {
                log_snapshot_pending(running->oldestRunningXid);
            }
            return;
        }
        /* A complete record replaces the incomplete set. */
        KnownAssignedXidsReset();
        standbyState = StandbyStateTracking;
    }

    // Asks for at least one element, so a record without xids does not lead to a request for zero
    // bytes.
    auto *xids = static_cast<TransactionId *>(palloc(sizeof(TransactionId) * (size_t) std::max(running->xidCount, 1)));
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    int nxids = 0;
    for (int i = 0; i < running->xidCount; i++) {
        TransactionId xid = running->xidList[i];
        /* The record was written before these ended; their end has been replayed already. */
        if (TransactionIdDidCommit(xid) || TransactionIdDidAbort(xid))
            continue;
        xids[nxids++] = xid;
    }
    if (nxids > 0) {
        if (procArray->knownXidCount != 0) {
            LWLockRelease(ProcTableLock);
            elog(ERROR, "KnownAssignedXids is not empty");
        }
        // The record lists xids slot by slot, not in order, while KnownAssignedXidsAdd accepts
        // only ascending insertions.
        qx_qsort(xids, (size_t) nxids, sizeof(TransactionId), xidComparator);
        for (int i = 0; i < nxids; i++)
            KnownAssignedXidsAdd(xids[i], xids[i], true);
        KnownAssignedXidsDisplay(trace_recovery(DEBUG3));
    }
    pfree(xids);

    // nextXid had not been assigned when the record was made, so the newest assigned xid is the
    // one before it, skipping special ids.
    latestObservedXid = xid_predecessor(running->nextXid);
    if (running->subxidOverflow) {
        // Any xid up to latestObservedXid may have children missing from the record, so that value
        // serves both as the pending threshold and as the overflow limit.
        standbyState = StandbyStatePending;
        standbySnapshotPendingXmin = latestObservedXid;
        procArray->overflowedXidLimit = latestObservedXid;
    } else {
        standbyState = StandbyStateReady;
        standbySnapshotPendingXmin = InvalidTransactionId;
    }
    advance_latest_completed(running->latestCompletedXid);
    LWLockRelease(ProcTableLock);

    // Done after ProcTableLock is released, so the two locks are not held together here. The
    // counter only moves forward.
    advance_next_xid(xid_successor(latestObservedXid));

    KnownAssignedXidsDisplay(trace_recovery(DEBUG3));
    if (standbyState == StandbyStateReady)
        elog(trace_recovery(DEBUG1), "recovery snapshots are now enabled");
    else
        log_snapshot_pending(running->oldestRunningXid);
}
