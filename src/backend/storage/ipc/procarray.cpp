/*
 * The proc array: the slot numbers of every process that can hold a
 * transaction, kept ascending so that scans walk the slot arrays in address
 * order, and the snapshots, in-progress tests and horizons built from them.
 */
#include "corvex.h"

#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/spin.h"

#include <stdlib.h>

TransactionId RecentXmin = 0;
TransactionId RecentGlobalXmin = 0;
TransactionId TransactionXmin = 0;

namespace {

/* Every slot may cache this many subxids, plus its own xid. */
constexpr int XidsPerSlot = PGPROC_MAX_CACHED_SUBXIDS + 1;

struct ProcArray {
    int32 procCount;
    int32 procCapacity;
    int32 knownXidCapacity;
    int32 knownXidCount;
    int32 knownXidTail;
    int32 knownXidHead;
    SpinLockWord knownXidLock;
    TransactionId overflowedXidLimit;
    int32 slotNumbers[1] /* procCapacity entries */;
};

ProcArray *procArray = nullptr;
QXPROC *allProcs = nullptr;
ProcXactRecord *allQxXact = nullptr;
TransactionId *KnownAssignedXids = nullptr;
bool *KnownAssignedXidsValid = nullptr;

TransactionId *InProgressXidCache = nullptr;

Size header_size(int capacity)
{
    return add_size(offsetof(ProcArray, slotNumbers[0]), mul_size(sizeof(int32), capacity));
}

int proc_capacity()
{
    return MaxBackends + max_prepared_xacts;
}

int own_slot()
{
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
    return int32(a - b) < 0;
}

/* The horizon less vacuum_defer_cleanup_age, wrapping, but never a special id. */
TransactionId deferred_horizon(TransactionId xid)
{
    xid -= (TransactionId) vacuum_defer_cleanup_age;
    if (!TransactionIdIsNormal(xid))
        xid = FirstNormalTransactionId;
    return xid;
}

/* Caller holds ProcTableLock exclusive. */
void advance_latest_completed(TransactionId xid)
{
    if (TransactionIdPrecedes(ShmemVariableCache->latestCompletedXid, xid))
        ShmemVariableCache->latestCompletedXid = xid;
}

/* The transaction fields every end of a transaction clears, with or without the lock. */
void clear_transaction_fields(QXPROC *proc, ProcXactRecord *rec)
{
    proc->localXid = 0;
    rec->snapshotXmin = InvalidTransactionId;
    rec->vacuumFlagBits &= PROC_IS_AUTOVACUUM;
    rec->commitInProgress = false;
    proc->conflictPending = false;
}

TransactionId *allocate_xids(int count)
{
    auto *xids = static_cast<TransactionId *>(malloc(sizeof(TransactionId) * (size_t) count));
    if (xids == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return xids;
}

/*
 * The known-assigned xids that a standby records, ascending in
 * [knownXidTail, knownXidHead). Readers without the exclusive lock take the
 * bounds under knownXidLock.
 */
void known_bounds(int *tail, int *head)
{
    SpinAcquire(&procArray->knownXidLock);
    *tail = procArray->knownXidTail;
    *head = procArray->knownXidHead;
    SpinRelease(&procArray->knownXidLock);
}

bool KnownAssignedXidExists(TransactionId xid)
{
    if (KnownAssignedXids == nullptr)
        return false;
    int tail, head;
    known_bounds(&tail, &head);
    for (int i = tail; i < head; i++)
        if (KnownAssignedXidsValid[i] && KnownAssignedXids[i] == xid)
            return true;
    return false;
}

/* Copies the known-assigned xids that precede xmax; lowers *xmin to the first one when given. */
int KnownAssignedXidsGetAndSetXmin(TransactionId *xarray, TransactionId *xmin, TransactionId xmax)
{
    if (KnownAssignedXids == nullptr)
        return 0;
    int tail, head, count = 0;
    known_bounds(&tail, &head);
    for (int i = tail; i < head; i++) {
        if (!KnownAssignedXidsValid[i])
            continue;
        TransactionId xid = KnownAssignedXids[i];
        if (xmax != InvalidTransactionId && TransactionIdFollowsOrEquals(xid, xmax))
            break;
        if (count == 0 && xmin != nullptr && TransactionIdPrecedes(xid, *xmin))
            *xmin = xid;
        xarray[count++] = xid;
    }
    return count;
}

int KnownAssignedXidsGet(TransactionId *xarray, TransactionId xmax)
{
    return KnownAssignedXidsGetAndSetXmin(xarray, nullptr, xmax);
}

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
    if (EnableHotStandby) {
        size = add_size(size, mul_size(sizeof(TransactionId), mul_size(XidsPerSlot, capacity)));
        size = add_size(size, mul_size(sizeof(bool), mul_size(XidsPerSlot, capacity)));
    }
    return size;
}

void CreateSharedProcArray()
{
    int capacity = proc_capacity();
    bool found;

    procArray = static_cast<ProcArray *>(ShmemInitStruct("Proc Array", header_size(capacity), &found));
    if (!found) {
        procArray->procCount = 0;
        procArray->procCapacity = capacity;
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

void ProcArrayAdd(QXPROC *proc)
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    if (procArray->procCount >= procArray->procCapacity) {
        LWLockRelease(ProcTableLock);
        ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS), errmsg("sorry, too many clients already")));
    }
    int i = 0;
    while (i < procArray->procCount && procArray->slotNumbers[i] <= proc->slotIndex)
        i++;
    memmove(&procArray->slotNumbers[i + 1], &procArray->slotNumbers[i],
            sizeof(int32) * (size_t) (procArray->procCount - i));
    procArray->slotNumbers[i] = proc->slotIndex;
    procArray->procCount++;
    LWLockRelease(ProcTableLock);
}

void ProcArrayRemove(QXPROC *proc, TransactionId newest)
{
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    if (newest != InvalidTransactionId)
        advance_latest_completed(newest);
    for (int i = 0; i < procArray->procCount; i++) {
        if (procArray->slotNumbers[i] == proc->slotIndex) {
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

void ProcArrayClearTransaction(QXPROC *proc)
{
    ProcXactRecord *rec = &allQxXact[proc->slotIndex];

    rec->topXid = InvalidTransactionId;
    clear_transaction_fields(proc, rec);
    rec->subxidCount = 0;
    rec->subxidCacheOverflow = false;
}

void XidCacheRemoveRunningXids(TransactionId top, int count, const TransactionId *children, TransactionId newest)
{
    auto remove_one = [](TransactionId xid) {
        for (int j = MyQxXact->subxidCount - 1; j >= 0; j--) {
            if (MyProc->subxidCache[j] == xid) {
                MyProc->subxidCache[j] = MyProc->subxidCache[MyQxXact->subxidCount - 1];
                MyQxXact->subxidCount--;
                return;
            }
        }
        if (!MyQxXact->subxidCacheOverflow)
            elog(WARNING, "did not find subXID %u in MyProc", xid);
    };

    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    for (int i = count - 1; i >= 0; i--)
        remove_one(children[i]);
    remove_one(top);
    advance_latest_completed(newest);
    LWLockRelease(ProcTableLock);
}

bool TransactionIdIsInProgress(TransactionId xid)
{
    if (TransactionIdPrecedes(xid, RecentXmin))
        return false;
    if (TransactionIdIsKnownCompleted(xid))
        return false;
    if (TransactionIdIsCurrentTransactionId(xid))
        return true;

    if (InProgressXidCache == nullptr)
        InProgressXidCache = allocate_xids(RecoveryInProgress() ? GetMaxSnapshotSubxidCount()
                                                                : GetMaxSnapshotXidCount());

    LWLockAcquire(ProcTableLock, LWM_SHARED);
    if (TransactionIdPrecedes(ShmemVariableCache->latestCompletedXid, xid)) {
        LWLockRelease(ProcTableLock);
        return true;
    }

    int collected = 0;
    int self = own_slot();
    for (int i = 0; i < procArray->procCount; i++) {
        int slot = procArray->slotNumbers[i];
        if (slot == self)
            continue;
        const ProcXactRecord *rec = &allQxXact[slot];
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
        if (rec->subxidCacheOverflow)
            InProgressXidCache[collected++] = pxid;
    }

    if (RecoveryInProgress()) {
        if (KnownAssignedXidExists(xid)) {
            LWLockRelease(ProcTableLock);
            return true;
        }
        if (TransactionIdPrecedesOrEquals(xid, procArray->overflowedXidLimit))
            collected = KnownAssignedXidsGet(InProgressXidCache, xid);
    }
    LWLockRelease(ProcTableLock);

    /* Not in any complete cache: only an overflowed slot's subtransaction can still hold it. */
    if (collected == 0)
        return false;
    if (TransactionIdDidAbort(xid))
        return false;
    TransactionId top = SubTransGetTopmostTransaction(xid);
    if (top == xid)
        return false;
    for (int i = 0; i < collected; i++)
        if (InProgressXidCache[i] == top)
            return true;
    return false;
}

bool TransactionIdIsActive(TransactionId xid)
{
    if (TransactionIdPrecedes(xid, RecentXmin))
        return false;

    bool result = false;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        int slot = procArray->slotNumbers[i];
        if (allQxXact[slot].topXid == xid && allProcs[slot].processId != 0) {
            result = true;
            break;
        }
    }
    LWLockRelease(ProcTableLock);
    return result;
}

TransactionId GetOldestXmin(bool allDbs, bool ignoreVacuum)
{
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    TransactionId result = xid_successor(ShmemVariableCache->latestCompletedXid);
    for (int i = 0; i < procArray->procCount; i++) {
        int slot = procArray->slotNumbers[i];
        const ProcXactRecord *rec = &allQxXact[slot];
        if (ignoreVacuum && (rec->vacuumFlagBits & PROC_IN_VACUUM))
            continue;
        Oid db = allProcs[slot].databaseOid;
        if (!allDbs && db != MyDatabaseId && db != InvalidOid)
            continue;
        TransactionId xid = rec->topXid;
        if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, result))
            result = xid;
        TransactionId xmin = rec->snapshotXmin;
        if (TransactionIdIsNormal(xmin) && TransactionIdPrecedes(xmin, result))
            result = xmin;
    }

    if (RecoveryInProgress()) {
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

Snapshot GetSnapshotData(Snapshot snapshot)
{
    Assert(snapshot != nullptr);

    if (snapshot->runningXids == nullptr) {
        snapshot->runningXids = allocate_xids(GetMaxSnapshotXidCount());
        Assert(snapshot->runningSubxids == nullptr);
    }
    if (snapshot->runningSubxids == nullptr)
        snapshot->runningSubxids = allocate_xids(GetMaxSnapshotSubxidCount());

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
        for (int i = 0; i < procArray->procCount; i++) {
            int slot = procArray->slotNumbers[i];
            const ProcXactRecord *rec = &allQxXact[slot];
            if (rec->vacuumFlagBits & PROC_IN_VACUUM)
                continue;
            TransactionId pxmin = rec->snapshotXmin;
            if (TransactionIdIsNormal(pxmin) && signed_precedes(pxmin, globalxmin))
                globalxmin = pxmin;
            TransactionId pxid = rec->topXid;
            if (!TransactionIdIsNormal(pxid) || !signed_precedes(pxid, xmax))
                continue;
            if (signed_precedes(pxid, xmin))
                xmin = pxid;
            /* Own xids lower xmin but are never listed: the own changes are judged by command id. */
            if (slot == self)
                continue;
            snapshot->runningXids[count++] = pxid;
            if (!overflowed) {
                if (rec->subxidCacheOverflow) {
                    overflowed = true;
                } else {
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
        subcount = KnownAssignedXidsGetAndSetXmin(snapshot->runningSubxids, &xmin, xmax);
        overflowed = TransactionIdPrecedesOrEquals(xmin, procArray->overflowedXidLimit);
    }

    if (MyQxXact != nullptr && MyQxXact->snapshotXmin == InvalidTransactionId) {
        MyQxXact->snapshotXmin = xmin;
        TransactionXmin = xmin;
    }
    LWLockRelease(ProcTableLock);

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

bool ProcArrayInstallImportedXmin(TransactionId xmin, TransactionId sourceXid)
{
    if (!TransactionIdIsNormal(sourceXid))
        return false;

    bool result = false;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        int slot = procArray->slotNumbers[i];
        const ProcXactRecord *rec = &allQxXact[slot];
        if (rec->vacuumFlagBits & PROC_IN_VACUUM)
            continue;
        if (rec->topXid != sourceXid || allProcs[slot].databaseOid != MyDatabaseId)
            continue;
        TransactionId pxmin = rec->snapshotXmin;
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

QXPROC *BackendPidGetProc(int pid)
{
    if (pid == 0)
        return nullptr;

    QXPROC *result = nullptr;
    LWLockAcquire(ProcTableLock, LWM_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        QXPROC *proc = &allProcs[procArray->slotNumbers[i]];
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
