/*
 * The snapshot manager. Static snapshots are reused so that a read-committed
 * statement takes its snapshot without allocating; copies live in the top
 * transaction context and go as soon as neither the active stack nor a
 * registration refers to them.
 */
#include "corvex.h"

#include "access/xact.h"
#include "miscadmin.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

namespace {

SnapshotData CurrentSnapshotData = {HeapTupleSatisfiesMVCC, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
SnapshotData SecondarySnapshotData = {HeapTupleSatisfiesMVCC, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};

Snapshot CurrentSnapshot = nullptr;
Snapshot LatestSnapshot = nullptr;
Snapshot FirstXactSnapshot = nullptr;

struct ActiveSnapshotEntry {
    Snapshot snapshot;
    int32 nestLevel;
    ActiveSnapshotEntry *next;
};

ActiveSnapshotEntry *ActiveSnapshot = nullptr;
int32 RegisteredSnapshots = 0;

bool uses_transaction_snapshot()
{
    return XactIsoLevel >= XACT_REPEATABLE_READ;
}

void free_if_unreferenced(Snapshot snapshot)
{
    if (snapshot->activeCount == 0 && snapshot->registeredCount == 0)
        FreeSnapshot(snapshot);
}

/* Unlinks the top entry and drops its reference; the caller resets the xmin when it is done. */
void pop_active_entry()
{
    ActiveSnapshotEntry *top = ActiveSnapshot;
    Assert(top != nullptr && top->snapshot->activeCount > 0);
    ActiveSnapshot = top->next;
    top->snapshot->activeCount--;
    free_if_unreferenced(top->snapshot);
    pfree(top);
}

} // namespace

SnapshotData SnapshotNowData = {HeapTupleSatisfiesNow, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
SnapshotData SnapshotSelfData = {HeapTupleSatisfiesSelf, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
SnapshotData SnapshotAnyData = {HeapTupleSatisfiesAny, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};
SnapshotData SnapshotToastData = {HeapTupleSatisfiesToast, 0, 0, nullptr, 0, 0, nullptr, false, false, false, 0, 0, 0};

bool FirstSnapshotSet = false;

Snapshot GetTransactionSnapshot()
{
    if (FirstSnapshotSet) {
        if (uses_transaction_snapshot())
            return CurrentSnapshot;
        CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
        return CurrentSnapshot;
    }

    if (!uses_transaction_snapshot()) {
        CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
    } else {
        if (XactIsoLevel == XACT_SERIALIZABLE)
            CurrentSnapshot = GetSerializableTransactionSnapshot(&CurrentSnapshotData);
        else
            CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
        /* The transaction snapshot is held by the transaction itself, not by a resource owner. */
        CurrentSnapshot = CopySnapshot(CurrentSnapshot);
        FirstXactSnapshot = CurrentSnapshot;
        FirstXactSnapshot->registeredCount++;
        RegisteredSnapshots++;
    }
    FirstSnapshotSet = true;
    return CurrentSnapshot;
}

Snapshot GetLatestSnapshot()
{
    if (!FirstSnapshotSet)
        return GetTransactionSnapshot();
    LatestSnapshot = GetSnapshotData(&SecondarySnapshotData);
    return LatestSnapshot;
}

void SnapshotSetCommandId(CommandId curcid)
{
    if (!FirstSnapshotSet)
        return;
    if (CurrentSnapshot != nullptr)
        CurrentSnapshot->commandId = curcid;
    if (LatestSnapshot != nullptr)
        LatestSnapshot->commandId = curcid;
}

Snapshot CopySnapshot(Snapshot snapshot)
{
    Size size = sizeof(SnapshotData);
    Size xipOffset = size;
    size = add_size(size, mul_size(sizeof(TransactionId), snapshot->runningXidCount));
    Size subxipOffset = size;
    if (snapshot->runningSubxidCount > 0)
        size = add_size(size, mul_size(sizeof(TransactionId), (Size) snapshot->runningSubxidCount));

    auto *base = static_cast<char *>(MemoryContextAlloc(TopTransactionContext, size));
    auto *copy = reinterpret_cast<Snapshot>(base);
    memcpy(copy, snapshot, sizeof(SnapshotData));
    copy->isCopy = true;
    copy->activeCount = 0;
    copy->registeredCount = 0;

    if (snapshot->runningXidCount > 0) {
        copy->runningXids = reinterpret_cast<TransactionId *>(base + xipOffset);
        memcpy(copy->runningXids, snapshot->runningXids, sizeof(TransactionId) * snapshot->runningXidCount);
    } else {
        copy->runningXids = nullptr;
    }
    /* An overflowed list is useless outside recovery: keep the count, drop the xids. */
    if (snapshot->runningSubxidCount > 0 && (!snapshot->subxidsOverflowed || snapshot->takenInRecovery)) {
        copy->runningSubxids = reinterpret_cast<TransactionId *>(base + subxipOffset);
        memcpy(copy->runningSubxids, snapshot->runningSubxids,
               sizeof(TransactionId) * (Size) snapshot->runningSubxidCount);
    } else {
        copy->runningSubxids = nullptr;
    }
    return copy;
}

void FreeSnapshot(Snapshot snapshot)
{
    Assert(snapshot->isCopy && snapshot->activeCount == 0 && snapshot->registeredCount == 0);
    pfree(snapshot);
}

void PushActiveSnapshot(Snapshot snapshot)
{
    auto *entry = static_cast<ActiveSnapshotEntry *>(MemoryContextAlloc(TopTransactionContext, sizeof(ActiveSnapshotEntry)));
    /* The static structures are refilled by the next statement, so the stack holds its own copy. */
    if (snapshot->isCopy && snapshot != CurrentSnapshot && snapshot != LatestSnapshot)
        entry->snapshot = snapshot;
    else
        entry->snapshot = CopySnapshot(snapshot);
    entry->nestLevel = GetCurrentTransactionNestLevel();
    entry->next = ActiveSnapshot;
    ActiveSnapshot = entry;
    entry->snapshot->activeCount++;
}

void PushCopiedSnapshot(Snapshot snapshot)
{
    PushActiveSnapshot(CopySnapshot(snapshot));
}

void UpdateActiveSnapshotCommandId()
{
    Assert(ActiveSnapshot != nullptr);
    ActiveSnapshot->snapshot->commandId = GetCurrentCommandId(false);
}

void PopActiveSnapshot()
{
    pop_active_entry();
    SnapshotResetXmin();
}

Snapshot GetActiveSnapshot()
{
    Assert(ActiveSnapshot != nullptr);
    return ActiveSnapshot->snapshot;
}

bool ActiveSnapshotSet()
{
    return ActiveSnapshot != nullptr;
}

Snapshot RegisterSnapshot(Snapshot snapshot)
{
    return RegisterSnapshotOnOwner(snapshot, CurrentResourceOwner);
}

Snapshot RegisterSnapshotOnOwner(Snapshot snapshot, ResourceOwner owner)
{
    if (snapshot == InvalidSnapshot)
        return InvalidSnapshot;
    Snapshot snap = snapshot->isCopy ? snapshot : CopySnapshot(snapshot);
    ResourceOwnerEnlargeSnapshots(owner);
    snap->registeredCount++;
    ResourceOwnerRememberSnapshot(owner, snap);
    RegisteredSnapshots++;
    return snap;
}

void UnregisterSnapshot(Snapshot snapshot)
{
    UnregisterSnapshotFromOwner(snapshot, CurrentResourceOwner);
}

void UnregisterSnapshotFromOwner(Snapshot snapshot, ResourceOwner owner)
{
    if (snapshot == InvalidSnapshot)
        return;
    ResourceOwnerForgetSnapshot(owner, snapshot);
    Assert(snapshot->registeredCount > 0 && RegisteredSnapshots > 0);
    RegisteredSnapshots--;
    snapshot->registeredCount--;
    if (snapshot->registeredCount == 0 && snapshot->activeCount == 0) {
        FreeSnapshot(snapshot);
        SnapshotResetXmin();
    }
}

void SnapshotResetXmin()
{
    if (RegisteredSnapshots == 0 && ActiveSnapshot == nullptr && MyQxXact != nullptr)
        MyQxXact->snapshotXmin = InvalidTransactionId;
}

void AtSubCommit_Snapshot(int level)
{
    for (ActiveSnapshotEntry *entry = ActiveSnapshot; entry != nullptr && entry->nestLevel >= level;
         entry = entry->next)
        entry->nestLevel = level - 1;
}

void AtSubAbort_Snapshot(int level)
{
    while (ActiveSnapshot != nullptr && ActiveSnapshot->nestLevel >= level)
        pop_active_entry();
    SnapshotResetXmin();
}

void AtEOXact_Snapshot(bool isCommit)
{
    if (FirstXactSnapshot != nullptr) {
        Assert(RegisteredSnapshots > 0);
        RegisteredSnapshots--;
    }
    FirstXactSnapshot = nullptr;

    /* TODO(standin:snapmgr): remove the exported snapshots' files once exporting exists. */

    if (isCommit) {
        if (RegisteredSnapshots != 0)
            elog(WARNING, "%d registered snapshots seem to remain after cleanup", RegisteredSnapshots);
        for (ActiveSnapshotEntry *entry = ActiveSnapshot; entry != nullptr; entry = entry->next)
            elog(WARNING, "snapshot %p still active", (void *) entry);
    }

    /* Their memory goes with the transaction's. */
    CurrentSnapshot = nullptr;
    LatestSnapshot = nullptr;
    ActiveSnapshot = nullptr;
    RegisteredSnapshots = 0;
    FirstSnapshotSet = false;
    SnapshotResetXmin();
}

/* TODO(standin:snapmgr): snapshot export; until qx_export_snapshot exists, nothing is ever exported. */
bool XactHasExportedSnapshots()
{
    return false;
}

void ImportSnapshot(const char *)
{
    /* TODO(standin:snapmgr): read the exported snapshot's file and adopt it as the transaction snapshot. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("snapshot import is not supported yet")));
}
