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
extern int vacuum_defer_cleanup_age;
extern bool EnableHotStandby;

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
