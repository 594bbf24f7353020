/*
 * Hot standby: conflicts between replay and queries, the locks replay holds
 * for the primary's transactions, and the WAL records that carry them.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"
#include "storage/relfilenode.h"
#include "utils/timestamp.h"

/* Info values of the Standby resource manager's records. */
inline constexpr uint8 XLOG_STANDBY_LOCK = 0x00;
inline constexpr uint8 XLOG_RUNNING_XACTS = 0x10;

/* One AccessExclusiveLock of a primary transaction: the same 12 bytes in WAL and in memory. */
struct StandbyLockEntry {
    TransactionId xid; /* top-level transaction holding it */
    Oid dbOid;         /* 0 for a shared relation */
    Oid relOid;
};
static_assert(sizeof(StandbyLockEntry) == 12);

/* The lock record: lockCount entries follow the count. */
struct StandbyLocksRecord {
    int32 lockCount;
    StandbyLockEntry locks[1];
};
inline constexpr Size MinSizeOfStandbyLocks = offsetof(StandbyLocksRecord, locks);

/* The running-transactions record: xidCount xids follow the fixed part. */
struct RunningXactsRecord {
    int32 xidCount;
    bool subxidOverflow;
    TransactionId nextXid;
    TransactionId oldestRunningXid;
    TransactionId latestCompletedXid;
    TransactionId xidList[1];
};
inline constexpr Size MinSizeOfRunningXacts = offsetof(RunningXactsRecord, xidList);
static_assert(MinSizeOfRunningXacts == 20);

/* Settings (defined with the parameter tables), in milliseconds; -1 waits forever. */
#include "guc_vars/storage/standby.h"

/* Startup process: joins the invalidation queue as a sender, takes its virtual xid, starts tracking. */
void InitRecoveryTransactionEnvironment();
/* Startup process at the end of hot-standby replay: forgets the known xids and releases the recovery locks. */
void ShutdownRecoveryTransactionEnvironment();

/*
 * After a shutdown checkpoint only prepared transactions can run: applies a
 * summary listing just those (xids, palloc'd, are freed), then gives them
 * their standby state back.
 */
void ApplyPreparedRunningXacts(TransactionId nextXid, TransactionId oldestActive, TransactionId *xids, int nxids,
                               bool overwriteOK);

/* Logs the running transactions and exclusive locks for a standby; *nextXid gets the next xid it saw. */
void LogStandbySnapshot(TransactionId *nextXid);
/* Primary: makes sure the transaction has an xid before an AccessExclusiveLock is logged. */
void LogAccessExclusiveLockPrepare();
/* Primary: logs the current transaction's AccessExclusiveLock on (dbOid, relOid). */
void LogAccessExclusiveLock(Oid dbOid, Oid relOid);
void LogAccessExclusiveLocks(int nlocks, const StandbyLockEntry *locks);

struct XLogRecordHeader;
/* Replay of one Standby record (resource manager 8), given the position past its end. */
void standby_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Standby record to buf. */
void standby_desc(StringInfo buf, uint8 xl_info, char *rec);

/*
 * On a hot standby, waits for or cancels the queries of node's database whose
 * snapshots could still see rows removed up to latestRemovedXid; nothing for 0.
 */
void ResolveRecoveryConflictWithSnapshot(TransactionId latestRemovedXid, RelFileNode node);
/* Before replay drops a tablespace: every query may have temporary files there. */
void ResolveRecoveryConflictWithTablespace(Oid tsid);
/* On a hot standby, ends every session connected to dbid before replay drops it. */
void ResolveRecoveryConflictWithDatabase(Oid dbid);
/* Startup process waiting for a cleanup lock: bounded wait, then the pin holders are cancelled. */
void ResolveRecoveryConflictWithBufferPin();
/* A standby backend about to sleep on a lock while the startup process waits for its pin: 40P01. */
void CheckRecoveryConflictDeadlock();
/* Wakes every backend to check whether it holds the pin the startup process waits for. */
void SendRecoveryConflictWithBufferPin(int reason);
/* The time replay may wait for queries until, or 0 for no limit. */
TimestampMicros GetStandbyLimitTime();

/* The recovery locks replay holds for the primary's transactions. */
void StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid);
/* Replay of a commit or abort: the recovery locks of the tree are released. */
void StandbyReleaseLockTree(TransactionId xid, int nsubxids, const TransactionId *subxids);
void StandbyReleaseAllLocks();
/* Releases the locks of every xid that is neither prepared nor among the running ones. */
void StandbyReleaseOldLocks(int nxids, const TransactionId *xids);
/* The number of recovery locks held, for diagnostics. */
int StandbyRecoveryLockCount();
