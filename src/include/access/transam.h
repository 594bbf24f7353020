/*
 * Transaction ids: their ordering across wraparound, the status queries on
 * the commit log (with a one-entry cache), and the shared counters from
 * which transaction ids and object ids are handed out, with the wraparound
 * limits derived from the oldest frozen horizon.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

/* The special transaction ids; normal ids start at 3 and wrap modulo 2^32. */
inline constexpr TransactionId BootstrapTransactionId = 1;
inline constexpr TransactionId FrozenTransactionId = 2;
inline constexpr TransactionId FirstNormalTransactionId = 3;
inline constexpr TransactionId MaxTransactionId = 0xFFFFFFFFu;

inline bool TransactionIdIsValid(TransactionId xid)
{
    return xid != 0;
}

inline bool TransactionIdIsNormal(TransactionId xid)
{
    return xid >= FirstNormalTransactionId;
}

/* x + 1, skipping the special ids after wraparound. */
inline void TransactionIdAdvance(TransactionId &xid)
{
    xid++;
    if (xid < FirstNormalTransactionId)
        xid = FirstNormalTransactionId;
}

/*
 * Ordering of ids: special ids compare as plain numbers (and precede every
 * normal id); normal ids compare by their signed 32-bit distance, so each
 * precedes the 2^31 - 1 ids after it.
 */
bool TransactionIdPrecedes(TransactionId a, TransactionId b);
bool TransactionIdPrecedesOrEquals(TransactionId a, TransactionId b);
bool TransactionIdFollows(TransactionId a, TransactionId b);
bool TransactionIdFollowsOrEquals(TransactionId a, TransactionId b);

/*
 * Status queries. Ids 1 and 2 read as committed and 0 as aborted without a
 * lookup; a sub-committed id is resolved through its parent. An id that was
 * running at a crash is neither committed nor aborted.
 */
bool TransactionIdDidCommit(TransactionId xid);
bool TransactionIdDidAbort(TransactionId xid);
/* xid's final status is in the one-entry cache (no lookup needed). */
bool TransactionIdIsKnownCompleted(TransactionId xid);
/* Records the outcome of xid and its count subxids in the commit log. */
void TransactionIdCommitTree(TransactionId xid, int count, const TransactionId *subxids);
/* The same for an asynchronous commit whose record ends at lsn. */
void TransactionIdAsyncCommitTree(TransactionId xid, int count, const TransactionId *subxids, XLogRecPtr lsn);
void TransactionIdAbortTree(TransactionId xid, int count, const TransactionId *subxids);
/* The WAL position xid's commit depends on (invalid for the special ids). */
XLogRecPtr TransactionIdGetCommitLSN(TransactionId xid);
/* The latest of mainxid and the count xids. */
TransactionId TransactionIdLatest(TransactionId mainxid, int count, const TransactionId *xids);

/* First OID handed out in normal operation, and in bootstrap or single-user mode. */
inline constexpr Oid FirstNormalObjectId = 16384;
inline constexpr Oid FirstBootstrapObjectId = 10000;
/* OIDs logged ahead by one next-OID record. */
inline constexpr uint32 VAR_OID_PREFETCH = 8192;

/* One record in shared memory, allocated zeroed at start-up. */
struct XidOidCounters {
    Oid oidCounter;                 /* next OID to hand out (OidCounterLock) */
    uint32 oidsPrelogged;           /* OIDs left before a new next-OID record */
    TransactionId xidCounter;       /* next xid to assign (XidCounterLock) */
    TransactionId frozenHorizonXid; /* oldest frozen-xid horizon of all databases */
    TransactionId xidVacuumLimit;   /* from here on autovacuum is forced */
    TransactionId xidWarningLimit;  /* from here on every assignment warns */
    TransactionId xidRefuseLimit;   /* from here on assignment fails */
    TransactionId xidWrapPoint;     /* where data loss would begin */
    Oid frozenHorizonDatabase;      /* database holding frozenHorizonXid */
    TransactionId latestCompletedXid; /* newest ended xid (ProcTableLock) */
};

/* The shared record; set while shared memory is built, inherited by children. */
extern XidOidCounters *ShmemVariableCache;

/*
 * A new transaction id, extending the commit and subtransaction logs and
 * publishing it in this process's slot. Warns past the warning limit and,
 * under the supervisor, refuses past the refuse limit (ERROR 54000).
 */
TransactionId GetNewTransactionId(bool isSubXact);
/* The next xid to be assigned. */
TransactionId ReadNewTransactionId();
/* Whether the wraparound limits must be recomputed; reads qx_database, so inside a transaction. */
bool ForceTransactionIdLimitUpdate();
/* A new OID: from 16384 under the supervisor, from 10000 in bootstrap or single-user mode. */
Oid GetNewObjectId();

/* Recomputes the wraparound limits from the oldest frozen horizon and the database holding it. */
void SetTransactionIdLimit(TransactionId oldest_datfrozenxid, Oid oldest_datoid);

/*
 * Commit-log status. Ids 1 and 2 count as committed, 0 as aborted; a
 * transaction still running (or cut off by a crash) is neither.
 */
bool TransactionIdDidCommit(TransactionId xid);
bool TransactionIdDidAbort(TransactionId xid);
/* xid's final status is already cached by this process, so no lookup is needed. */
bool TransactionIdIsKnownCompleted(TransactionId xid);
/* Records xid and its subtransactions as committed or aborted. */
void TransactionIdCommitTree(TransactionId xid, int nxids, const TransactionId *xids);
/* The same for an asynchronous commit whose record ends at lsn, which hint bits must wait for. */
void TransactionIdAsyncCommitTree(TransactionId xid, int nxids, const TransactionId *xids, XLogRecPtr lsn);
void TransactionIdAbortTree(TransactionId xid, int nxids, const TransactionId *xids);
/* The commit record position that must be flushed before xid's commit may be hinted; invalid when none. */
XLogRecPtr TransactionIdGetCommitLSN(TransactionId xid);
