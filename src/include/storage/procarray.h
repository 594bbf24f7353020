/*
 * The proc array: the process slots that can hold a transaction, in shared
 * memory. It builds snapshots, answers whether an xid is still running and
 * what the oldest xmin is, and finds, counts and signals the backends that
 * commands, checkpoints and recovery conflicts must deal with.
 */
#pragma once

#include "c.h"

#include "utils/snapshot.h"

struct QXPROC;

/* Configuration read here (defined with the parameter tables). */
#include "guc_vars/storage/procarray.h"

Size ProcArrayShmemSize();
/* Creates or attaches "Proc Array" (and the known-assigned xids with hot_standby). */
void CreateSharedProcArray();

/* Enters proc's slot; FATAL 53300 "sorry, too many clients already" when full. */
void ProcArrayAdd(QXPROC *proc);
/* Removes proc's slot; newest is the newest xid it may have used, or 0. */
void ProcArrayRemove(QXPROC *proc, TransactionId newest);

/* Clears proc's transaction at commit or abort; newest is the newest xid of its tree, 0 when none. */
void ProcArrayEndTransaction(QXPROC *proc, TransactionId newest);
/* Clears proc's transaction after PREPARE, once the dummy slot carries the xid. */
void ProcArrayClearTransaction(QXPROC *proc);
/* At subtransaction abort: drops top and its children from the own subxid cache. */
void XidCacheRemoveRunningXids(TransactionId top, int count, const TransactionId *children, TransactionId newest);

bool TransactionIdIsInProgress(TransactionId xid);
/* xid is the top-level xid of a live (not prepared) process. */
bool TransactionIdIsActive(TransactionId xid);
/* The oldest xid any (or this database's) process may still see. */
TransactionId GetOldestXmin(bool allDbs, bool ignoreVacuum);

/*
 * Fills snapshot with the running xids and advertises the own xmin when
 * none is; the arrays are allocated on first use and kept. Returns snapshot.
 */
Snapshot GetSnapshotData(Snapshot snapshot);
int GetMaxSnapshotXidCount();
int GetMaxSnapshotSubxidCount();
/* Advertises xmin when the running transaction sourceXid still holds it back. */
bool ProcArrayInstallImportedXmin(TransactionId xmin, TransactionId sourceXid);

/* The slot of the process with that pid, or null. */
QXPROC *BackendPidGetProc(int pid);
bool IsBackendPid(int pid);

/*
 * The running-transactions summary a standby replays: the top-level and
 * cached subtransaction xids in xidList, xidCount of them together.
 */
struct RunningTransactionsData {
    int32 xidCount;
    bool subxidOverflow;
    TransactionId nextXid;
    TransactionId oldestRunningXid;
    TransactionId latestCompletedXid;
    TransactionId *xidList;
};
using RunningTransactions = RunningTransactionsData *;

struct VirtualXactId;
enum ProcSignalCause : int;

/* Fills the process's summary buffer; returns holding XidCounterLock shared, which the caller releases after logging. */
RunningTransactions GetRunningTransactionData();
/* The oldest top-level xid still running, or the next xid when none runs. */
TransactionId GetOldestActiveTransactionId();
/* The process id of the slot running xid, or 0. */
int BackendXidGetPid(TransactionId xid);

/* Xids inside their commit critical section; *xids_p is allocated in the current context. */
int GetTransactionsInCommit(TransactionId **xids_p);
bool HaveTransactionsInCommit(const TransactionId *xids, int nxids);

/* Virtual xids of the other backends whose xmin is at or before limitXmin (0: any); array in the current context. */
VirtualXactId *GetCurrentVirtualXIDs(TransactionId limitXmin, bool excludeXmin0, bool allDbs, int excludeVacuum,
                                     int *nvxids);
/* The same for recovery conflicts, in a process buffer ended by an invalid entry. */
VirtualXactId *GetConflictingVirtualXIDs(TransactionId limitXmin, Oid dbOid);
/* Marks the conflict and signals the backend running vxid; its pid, or 0. */
int CancelVirtualTransaction(VirtualXactId vxid, ProcSignalCause sigmode);
/* Signals every backend of the database (0: all), setting their conflictPending to the given value. */
void CancelDBBackends(Oid databaseid, ProcSignalCause sigmode, bool conflictPending);

int CountDBBackends(Oid databaseid);
int CountUserBackends(Oid roleid);
/*
 * Whether other processes still use the database after about 5 s of
 * asking its autovacuum workers to end; counts of the last look.
 */
bool CountOtherDBBackends(Oid databaseId, int *nbackends, int *nprepared);
/* At least min other backends are running transactions and not waiting on a lock (no lock taken). */
bool MinimumActiveBackends(int min);

/* The hot-standby bookkeeping state of recovery (shared). */
inline constexpr int StandbyStateOff = 0;
inline constexpr int StandbyStateTracking = 1;
inline constexpr int StandbyStatePending = 2;
inline constexpr int StandbyStateReady = 3;
extern int standbyState;
/* The startup process replays with hot-standby bookkeeping. */
inline bool InHotStandby()
{
    return standbyState >= StandbyStateTracking;
}
/* Startup process: the newest xid replay has recorded as assigned, and the xmin a pending snapshot waits for. */
extern TransactionId latestObservedXid;
extern TransactionId standbySnapshotPendingXmin;

/* Applies a running-transactions summary of the primary to the known-assigned xids and the standby state. */
void ProcArrayApplyRecoveryInfo(RunningTransactions running);
/* Replay met xid: every xid up to it has been assigned on the primary. */
void RecordKnownAssignedTransactionIds(TransactionId xid);
/* Replay of a commit or abort: the tree leaves the known-assigned xids. */
void ExpireTreeKnownAssignedTransactionIds(TransactionId xid, int nsubxids, const TransactionId *subxids,
                                           TransactionId max_xid);
/* Replay of an assignment record: the subxids are known to belong to topxid. */
void ProcArrayApplyXidAssignment(TransactionId topxid, int nsubxids, const TransactionId *subxids);
/* End of recovery: the set is emptied. */
void ExpireAllKnownAssignedTransactionIds();
/* Drops the known-assigned xids older than xid, keeping prepared transactions. */
void ExpireOldKnownAssignedTransactionIds(TransactionId xid);

/*
 * The known-assigned set itself, sorted in [tail, head) with removed entries
 * keeping their xids. Additions are made by the startup process alone;
 * removals, compression and RemovePreceding need ProcTableLock exclusive.
 */
bool KnownAssignedXidExists(TransactionId xid);
int KnownAssignedXidsGet(TransactionId *xarray, TransactionId limit);
int KnownAssignedXidsGetAndSetXmin(TransactionId *xarray, TransactionId *xmin, TransactionId limit);
TransactionId KnownAssignedXidsGetOldestXmin();
void KnownAssignedXidsAdd(TransactionId from, TransactionId to, bool exclusiveHeld);
bool KnownAssignedXidsSearch(TransactionId xid, bool remove);
void KnownAssignedXidsRemove(TransactionId xid);
void KnownAssignedXidsRemoveTree(TransactionId xid, int count, const TransactionId *children);
void KnownAssignedXidsRemovePreceding(TransactionId xid);
void KnownAssignedXidsCompress(bool force);
void KnownAssignedXidsDisplay(int trace_level);
void KnownAssignedXidsReset();
/* The bookkeeping of the set, for diagnostics. */
void KnownAssignedXidsInspect(int *tail, int *head, int *count, TransactionId *overflowedLimit);
