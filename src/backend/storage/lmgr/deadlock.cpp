/*
 * Deadlock detection: the search of the wait-for graph, the search for
 * queue reorderings that break soft cycles, and the deadlock report.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "qxmaster/qxstat.h"
#include "storage/deadlock.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "utils/memutils.h"

namespace {

/* A soft edge (waitingProc queued behind blockingProc) or the demand to reverse it. */
struct WaitEdge {
    QXPROC *waitingProc;
    QXPROC *blockingProc;
    int32 predIndex; /* topological sort: the waiter's queue position */
    int32 nextLink;  /* topological sort: next constraint of the same blocker, + 1 */
};

/* A proposed new wait order for one lock. */
struct QueueReorder {
    LOCK *reorderLock;
    // Points into waitOrderProcs rather than to an array of its own, so it stays valid only until
    // the next ExpandConstraints call refills that space.
    QXPROC **reorderProcs;
    int32 reorderCount;
};

/* Working storage, sized once for every process slot. */
int slotCapacity = 0;
// One array serves both uses because ExpandConstraints has finished its sorts before a cycle
// search starts filling it again.
QXPROC **visitedProcs = nullptr; /* also topoProcs */
int nVisitedProcs = 0;
// Indexed by queue position: how many constraints still need this waiter placed ahead of someone
// who has no place yet.
int32 *beforeConstraints = nullptr;
// Indexed by queue position: head of the list of constraints naming this process as blocker,
// stored as index + 1 so that 0 ends the list.
int32 *afterConstraints = nullptr;
QueueReorder *waitOrders = nullptr;
int nWaitOrders = 0;
QXPROC **waitOrderProcs = nullptr;
// Used as a stack: the soft edges that the current branch of DeadLockCheckRecurse has chosen to
// reverse.
WaitEdge *curConstraints = nullptr;
int nCurConstraints = 0;
int maxCurConstraints = 0;
// The soft edges found at each recursion level lie one after another; the space past
// nPossibleConstraints is scratch for the next search.
WaitEdge *possibleConstraints = nullptr;
int nPossibleConstraints = 0;
int maxPossibleConstraints = 0;
DeadlockDetail *deadlockDetails = nullptr;
int nDeadlockDetails = 0;
QXPROC *blocking_autovacuum_proc = nullptr;

QXPROC *first_waiter(LOCK *lock)
{
    return static_cast<QXPROC *>(
        SHMQueueNext(&lock->waiters.links, &lock->waiters.links, offsetof(QXPROC, queueLink)));
}

QXPROC *next_waiter(LOCK *lock, QXPROC *proc)
{
    return static_cast<QXPROC *>(SHMQueueNext(&lock->waiters.links, &proc->queueLink, offsetof(QXPROC, queueLink)));
}

bool is_autovacuum(const QXPROC *proc)
{
    /* Read without the proc-array lock: the bit never changes while the slot is in use. */
    return (ProcGlobal->xactRecords[proc->slotIndex].vacuumFlagBits & PROC_IS_AUTOVACUUM) != 0;
}

// Called while a successful search unwinds, so entry 0 describes the start and entry i + 1 the
// process that blocks entry i. The process must be waiting on a lock.
void record_detail(int depth, QXPROC *proc)
{
    DeadlockDetail *info = &deadlockDetails[depth];
    info->detailTag = proc->waitingOnLock->lockTag;
    info->waitedMode = proc->waitingOnMode;
    info->waiterPid = proc->processId;
}

// Walks depth first from proc along whoever blocks it, and returns true when the path comes back
// to the start, visitedProcs[0]. Details and soft edges are written only on the way back from a
// found cycle, so a failed branch leaves nothing to undo.
bool FindLockCycleRecurse(QXPROC *proc, int depth, WaitEdge *softEdges, int *nSoftEdges)
{
    for (int i = 0; i < nVisitedProcs; i++) {
        if (visitedProcs[i] == proc) {
            /* Only a cycle through the start counts. */
            if (i == 0) {
                // The depth on returning to the start is the cycle's length: if A waits for B and
                // B for A, A is met again at depth 2, and entries 0 and 1 get filled.
                nDeadlockDetails = depth;
                return true;
            }
            // Either this process was already explored without reaching the start, or it closes a
            // loop that leaves the start out. Stopping here also keeps the recursion finite.
            return false;
        }
    }
    Assert(nVisitedProcs < slotCapacity);
    visitedProcs[nVisitedProcs++] = proc;

    LOCK *lock = proc->waitingOnLock;
    if (lock == nullptr || SHMQueueIsDetached(&proc->queueLink))
        return false;
    LockMethod method = GetLocksMethodTable(lock);
    int32 conflictMask = method->conflicts[proc->waitingOnMode];

    /* Hard edges: holders of a conflicting mode. */
    auto *proclock =
        static_cast<PROCLOCK *>(SHMQueueNext(&lock->holders, &lock->holders, offsetof(PROCLOCK, lockListLink)));
    while (proclock != nullptr) {
        QXPROC *holder = proclock->key.procRef;
        // Modes the process itself holds on the lock do not block its own request.
        if (holder != proc && (proclock->heldModes & conflictMask) != 0) {
            if (FindLockCycleRecurse(holder, depth + 1, softEdges, nSoftEdges)) {
                record_detail(depth, proc);
                return true;
            }
            // Reached only when no cycle runs through this holder. The autovacuum process is then
            // just a direct blocker of this backend, which DeadLockCheck may report if it finds no
            // deadlock.
            if (proc == MyProc && is_autovacuum(holder))
                blocking_autovacuum_proc = holder;
        }
        proclock = static_cast<PROCLOCK *>(
            SHMQueueNext(&lock->holders, &proclock->lockListLink, offsetof(PROCLOCK, lockListLink)));
    }

    /* Soft edges: conflicting waiters ahead in the queue in effect. */
    QXPROC **order = nullptr;
    int orderCount = 0;
    // A proposed order replaces the real queue for this lock, so the search sees the queue as it
    // would be after the reordering.
    for (int i = 0; i < nWaitOrders; i++) {
        if (waitOrders[i].reorderLock == lock) {
            order = waitOrders[i].reorderProcs;
            orderCount = waitOrders[i].reorderCount;
            break;
        }
    }
    auto try_soft_edge = [&](QXPROC *ahead) {
        if ((LOCKBIT_ON(ahead->waitingOnMode) & conflictMask) == 0)
            return false;
        if (!FindLockCycleRecurse(ahead, depth + 1, softEdges, nSoftEdges))
            return false;
        record_detail(depth, proc);
        // At most one edge is added for each process on the path, so slotCapacity free entries are
        // enough for one search.
        softEdges[*nSoftEdges].waitingProc = proc;
        softEdges[*nSoftEdges].blockingProc = ahead;
        (*nSoftEdges)++;
        return true;
    };
    if (order != nullptr) {
        // Only those ahead of proc can block it softly, so the walk ends at proc itself.
        for (int i = 0; i < orderCount && order[i] != proc; i++)
            if (try_soft_edge(order[i]))
                return true;
    } else {
        for (QXPROC *ahead = first_waiter(lock); ahead != nullptr && ahead != proc; ahead = next_waiter(lock, ahead))
            if (try_soft_edge(ahead))
                return true;
    }
    return false;
}

// A true result with no soft edges means a cycle of hard edges alone, which no queue order can
// break.
bool FindLockCycle(QXPROC *start, WaitEdge *softEdges, int *nSoftEdges)
{
    nVisitedProcs = 0;
    nDeadlockDetails = 0;
    *nSoftEdges = 0;
    return FindLockCycleRecurse(start, 0, softEdges, nSoftEdges);
}

/*
 * Orders lock's queue so that every constraint on it (waiter before
 * blocker) holds, moving as little as possible; false when they form a cycle.
 */
bool TopoSort(LOCK *lock, WaitEdge *constraints, int nConstraints, QXPROC **ordering)
{
    QXPROC **topoProcs = visitedProcs;
    int queueSize = 0;

    for (QXPROC *proc = first_waiter(lock); proc != nullptr; proc = next_waiter(lock, proc))
        topoProcs[queueSize++] = proc;
    Assert(queueSize == lock->waiters.size);
    for (int i = 0; i < queueSize; i++)
        beforeConstraints[i] = afterConstraints[i] = 0;

    for (int i = 0; i < nConstraints; i++) {
        QXPROC *waiter = constraints[i].waitingProc;
        // The list may hold constraints on other locks; a soft edge joins two waiters of one
        // queue, so testing the waiter is enough.
        if (waiter->waitingOnLock != lock)
            continue;
        int j = 0, k = 0;
        while (j < queueSize && topoProcs[j] != waiter)
            j++;
        while (k < queueSize && topoProcs[k] != constraints[i].blockingProc)
            k++;
        Assert(j < queueSize && k < queueSize);
        // With queue A, B, C and the constraint that C go before A, j is 2 and k is 0: C gets a
        // count of 1 and A's list gets this constraint.
        beforeConstraints[j]++;
        constraints[i].predIndex = j;
        constraints[i].nextLink = afterConstraints[k];
        afterConstraints[k] = i + 1;
    }

    int last = queueSize - 1;
    // Fills the new order from the back, taking the rearmost process that need not precede anyone
    // unplaced. In the example above C is held back, so B goes last, then A, which frees C to go
    // first: C, A, B.
    for (int i = queueSize - 1; i >= 0; i--) {
        int j = last;
        while (j >= 0 && (topoProcs[j] == nullptr || beforeConstraints[j] != 0))
            j--;
        // All the processes left must precede another one left, so the constraints contradict each
        // other.
        if (j < 0)
            return false;
        ordering[i] = topoProcs[j];
        topoProcs[j] = nullptr;
        // The blocker now has its place, so each waiter that had to precede it has one constraint
        // fewer holding it back.
        for (int c = afterConstraints[j]; c > 0; c = constraints[c - 1].nextLink)
            beforeConstraints[constraints[c - 1].predIndex]--;
        while (last >= 0 && topoProcs[last] == nullptr)
            last--;
    }
    return true;
}

// Builds in waitOrders one new order for each lock the constraints name, and returns false if one
// of those queues cannot be sorted.
bool ExpandConstraints(WaitEdge *constraints, int nConstraints)
{
    int nWaitOrderProcs = 0;

    nWaitOrders = 0;
    /* The newest constraint first. */
    for (int i = nConstraints - 1; i >= 0; i--) {
        LOCK *lock = constraints[i].waitingProc->waitingOnLock;
        bool done = false;
        for (int j = 0; j < nWaitOrders && !done; j++)
            done = waitOrders[j].reorderLock == lock;
        if (done)
            continue;
        QueueReorder *order = &waitOrders[nWaitOrders];
        order->reorderLock = lock;
        order->reorderProcs = waitOrderProcs + nWaitOrderProcs;
        order->reorderCount = lock->waiters.size;
        nWaitOrderProcs += lock->waiters.size;
        Assert(nWaitOrderProcs <= slotCapacity);
        // Going backwards, i is the last constraint on this lock, so the first i + 1 entries
        // include all that concern it.
        if (!TopoSort(lock, constraints, i + 1, order->reorderProcs))
            return false;
        nWaitOrders++;
    }
    return true;
}

/* Soft edges of a cycle left under the current constraints (0: none), or -1 when unsolvable. */
int TestConfiguration(QXPROC *start)
{
    int softFound = 0;
    WaitEdge *softEdges = possibleConstraints + nPossibleConstraints;
    int nSoftEdges;

    // A search may write up to slotCapacity edges; with less room than that the configuration
    // counts as unsolvable.
    if (nPossibleConstraints + slotCapacity > maxPossibleConstraints)
        return -1;
    if (!ExpandConstraints(curConstraints, nCurConstraints))
        return -1;
    auto probe = [&](QXPROC *proc) {
        if (!FindLockCycle(proc, softEdges, &nSoftEdges))
            return true;
        if (nSoftEdges == 0)
            return false;
        softFound = nSoftEdges;
        return true;
    };
    // Reversing an edge can create a cycle that does not pass through the start, so both ends of
    // each constraint are searched too.
    for (int i = 0; i < nCurConstraints; i++) {
        if (!probe(curConstraints[i].waitingProc) || !probe(curConstraints[i].blockingProc))
            return -1;
    }
    /* The start last, so that its soft cycle is the one returned. */
    if (!probe(start))
        return -1;
    return softFound;
}

/* True when no set of reorderings built on the current constraints breaks every cycle. */
bool DeadLockCheckRecurse(QXPROC *start)
{
    int nEdges = TestConfiguration(start);
    if (nEdges < 0)
        return true;
    if (nEdges == 0)
        return false;
    if (nCurConstraints >= maxCurConstraints)
        return true;

    int oldPossible = nPossibleConstraints;
    bool savedList;
    // The edges are kept only if a full scratch area still fits behind them. With 10 slots the
    // list holds 40: 27 used, 3 new and 10 scratch fit, but with 28 used they do not.
    if (oldPossible + nEdges + slotCapacity <= maxPossibleConstraints) {
        nPossibleConstraints += nEdges;
        savedList = true;
    } else {
        savedList = false;
    }
    for (int i = 0; i < nEdges; i++) {
        if (!savedList && i > 0) {
            /* The list was overwritten by the recursion: make it again. */
            if (TestConfiguration(start) != nEdges)
                elog(FATAL, "inconsistent results during deadlock check");
        }
        curConstraints[nCurConstraints] = possibleConstraints[oldPossible + i];
        nCurConstraints++;
        if (!DeadLockCheckRecurse(start))
            return false;
        nCurConstraints--;
    }
    nPossibleConstraints = oldPossible;
    return true;
}

} // namespace

// Must run before a check or RememberSimpleDeadLock, since both write into these arrays. They live
// in TopMemoryContext and are reused while the slot count stays the same.
void InitDeadLockChecking()
{
    MemoryContextScope scope(TopMemoryContext);
    int n = (int) ProcGlobal->slotCount;

    if (slotCapacity == n)
        return;
    slotCapacity = n;
    visitedProcs = palloc_array<QXPROC *>(n);
    beforeConstraints = palloc_array<int32>(n);
    afterConstraints = palloc_array<int32>(n);
    // Each reordered queue has at least two waiters, and a process waits in one queue at a time,
    // so n / 2 queues is the most there can be.
    waitOrders = palloc_array<QueueReorder>(n / 2 + 1);
    waitOrderProcs = palloc_array<QXPROC *>(n);
    maxCurConstraints = n;
    curConstraints = palloc_array<WaitEdge>(maxCurConstraints);
    maxPossibleConstraints = n * 4;
    possibleConstraints = palloc_array<WaitEdge>(maxPossibleConstraints);
    deadlockDetails = palloc_array<DeadlockDetail>(n);
}

DeadlockOutcome DeadLockCheck(QXPROC *proc)
{
    nCurConstraints = 0;
    nPossibleConstraints = 0;
    nWaitOrders = 0;
    blocking_autovacuum_proc = nullptr;

    if (DeadLockCheckRecurse(proc)) {
        /* Describe the cycle of the real queues. */
        int nSoftEdges;
        // The failed attempts left proposed orders behind; dropping them makes the search follow
        // the queues as they stand.
        nWaitOrders = 0;
        if (!FindLockCycle(proc, possibleConstraints, &nSoftEdges))
            elog(FATAL, "deadlock seems to have disappeared");
        return DeadlockHard;
    }

    for (int i = 0; i < nWaitOrders; i++) {
        LOCK *lock = waitOrders[i].reorderLock;
        QXPROC **procs = waitOrders[i].reorderProcs;
        int count = waitOrders[i].reorderCount;

        Assert(count == lock->waiters.size);
        // Empties the queue and appends the same processes in the new order; the count must match,
        // or a waiter would be lost from the queue.
        SHMQueueInit(&lock->waiters.links);
        lock->waiters.size = 0;
        for (int j = 0; j < count; j++) {
            SHMQueueInsertBefore(&lock->waiters.links, &procs[j]->queueLink);
            lock->waiters.size++;
        }
        /* Some waiters may be grantable now. */
        ProcLockWakeup(GetLocksMethodTable(lock), lock);
    }
    if (nWaitOrders > 0)
        return DeadlockSoft;
    if (blocking_autovacuum_proc != nullptr)
        return DeadlockAutovacBlocker;
    return DeadlockNone;
}

// Hands the process out once: a second call returns null until another check records one.
QXPROC *GetBlockingAutoVacuumQxproc()
{
    QXPROC *proc = blocking_autovacuum_proc;
    blocking_autovacuum_proc = nullptr;
    return proc;
}

// Fills in a two-process cycle without a search, for DeadLockReport to print. proc1's wait is
// passed in, while proc2 must already be waiting, as its lock is read from it.
void RememberSimpleDeadLock(QXPROC *proc1, LockMode mode, LOCK *lock, QXPROC *proc2)
{
    deadlockDetails[0].detailTag = lock->lockTag;
    deadlockDetails[0].waitedMode = mode;
    deadlockDetails[0].waiterPid = proc1->processId;
    deadlockDetails[1].detailTag = proc2->waitingOnLock->lockTag;
    deadlockDetails[1].waitedMode = proc2->waitingOnMode;
    deadlockDetails[1].waiterPid = proc2->processId;
    nDeadlockDetails = 2;
}

void DeadLockReport()
{
    StringInfoData clientText;
    StringInfoData logText;

    initStringInfo(&clientText);
    initStringInfo(&logText);
    for (int i = 0; i < nDeadlockDetails; i++) {
        const DeadlockDetail *info = &deadlockDetails[i];
        // The last entry wraps to the first: with three entries, 0 is blocked by 1, 1 by 2, and 2
        // by 0.
        int nextPid = deadlockDetails[i + 1 < nDeadlockDetails ? i + 1 : 0].waiterPid;
        StringInfoData tagText;

        initStringInfo(&tagText);
        DescribeLockTag(&tagText, &info->detailTag);
        if (i > 0)
            appendStringInfoChar(&clientText, '\n');
        appendStringInfo(&clientText, "Process %d waits for %s on %s; blocked by process %d.", info->waiterPid,
                         LockMethods[info->detailTag.methodId]->modeNames[info->waitedMode], tagText.data,
                         nextPid);
        pfree(tagText.data);
    }
    appendStringInfoString(&logText, clientText.data);
    // The activity of each process goes only into the log text; the client's detail lists just the
    // waits.
    for (int i = 0; i < nDeadlockDetails; i++) {
        int pid = deadlockDetails[i].waiterPid;
        appendStringInfo(&logText, "\nProcess %d: %s", pid, qxstat_get_backend_current_activity(pid, false));
    }
    // Counted before the report, because ereport at ERROR does not return.
    qxstat_report_deadlock();
    ereport(ERROR, (errcode(ERRCODE_T_R_DEADLOCK_DETECTED), errmsg("deadlock detected"),
                    errdetail("%s", clientText.data), errdetail_log("%s", logText.data),
                    errhint("See server log for query details.")));
}
