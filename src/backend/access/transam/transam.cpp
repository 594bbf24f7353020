/*
 * Comparison of transaction ids, which wrap around modulo 2^32, and the
 * status queries on the commit log.
 */
#include "corvex.h"

#include "access/clog.h"
#include "access/commitwait.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "storage/procarray.h"

/* The distance from b to a, read as signed. */
static int32 xid_diff(TransactionId a, TransactionId b)
{
    return int32(a - b);
}

static bool either_special(TransactionId a, TransactionId b)
{
    return !TransactionIdIsNormal(a) || !TransactionIdIsNormal(b);
}

bool TransactionIdPrecedes(TransactionId a, TransactionId b)
{
    if (either_special(a, b))
        return a < b;
    return xid_diff(a, b) < 0;
}

bool TransactionIdPrecedesOrEquals(TransactionId a, TransactionId b)
{
    if (either_special(a, b))
        return a <= b;
    return xid_diff(a, b) <= 0;
}

bool TransactionIdFollows(TransactionId a, TransactionId b)
{
    if (either_special(a, b))
        return a > b;
    return xid_diff(a, b) > 0;
}

bool TransactionIdFollowsOrEquals(TransactionId a, TransactionId b)
{
    if (either_special(a, b))
        return a >= b;
    return xid_diff(a, b) >= 0;
}

/* ---- status queries on the commit log ---- */

namespace {

/* The last final status looked up; final statuses never change, so it is never invalidated. */
TransactionId cachedFetchXid = InvalidTransactionId;
/* Id 0 starts out "cached" as aborted, which is how it reads. */
CommitLogStatus cachedFetchXidStatus = StatusAborted;
XLogRecPtr cachedCommitLSN;

CommitLogStatus TransactionLogFetch(TransactionId xid)
{
    if (xid == cachedFetchXid) {
        /* Noted again: the first lookup may have been a writer's, which waits for less. */
        if (cachedFetchXidStatus == StatusCommitted && !XLogRecPtrIsInvalid(cachedCommitLSN))
            NoteCommittedLSN(cachedCommitLSN);
        return cachedFetchXidStatus;
    }
    if (!TransactionIdIsNormal(xid))
        return xid == InvalidTransactionId ? StatusAborted : StatusCommitted;

    XLogRecPtr lsn;
    CommitLogStatus status = TransactionIdGetStatus(xid, &lsn);
    if (status == StatusCommitted || status == StatusAborted) {
        cachedFetchXid = xid;
        cachedFetchXidStatus = status;
        cachedCommitLSN = lsn;
    }
    if (status == StatusCommitted && !XLogRecPtrIsInvalid(lsn))
        NoteCommittedLSN(lsn);
    return status;
}

/*
 * The parent through which a sub-committed xid's outcome is decided, or 0
 * when it has none to follow: an xid older than our xmin cannot have a
 * running parent any more (it is a crash's leftover), and a missing entry
 * is reported.
 */
TransactionId subcommitted_parent(TransactionId xid)
{
    if (TransactionIdPrecedes(xid, TransactionXmin))
        return InvalidTransactionId;
    TransactionId parent = SubTransGetParent(xid);
    if (!TransactionIdIsValid(parent))
        ereport(WARNING, (errmsg("no qx_subtrans entry for subcommitted XID %u", xid)));
    return parent;
}

/*
 * Whether xid ended with outcome (committed or aborted). A sub-committed xid
 * follows its parent; one with no parent to follow counts as aborted.
 */
bool resolves_to(TransactionId xid, CommitLogStatus outcome)
{
    for (;;) {
        CommitLogStatus status = TransactionLogFetch(xid);
        if (status != StatusSubCommitted)
            return status == outcome;
        xid = subcommitted_parent(xid);
        if (!TransactionIdIsValid(xid))
            return outcome == StatusAborted;
    }
}

} // namespace

bool TransactionIdDidCommit(TransactionId xid)
{
    return resolves_to(xid, StatusCommitted);
}

bool TransactionIdDidAbort(TransactionId xid)
{
    return resolves_to(xid, StatusAborted);
}

bool TransactionIdIsKnownCompleted(TransactionId xid)
{
    return xid == cachedFetchXid;
}

void TransactionIdCommitTree(TransactionId xid, int count, const TransactionId *subxids)
{
    TransactionIdSetTreeStatus(xid, count, subxids, StatusCommitted, XLogRecPtr{0, 0});
}

void TransactionIdAsyncCommitTree(TransactionId xid, int count, const TransactionId *subxids, XLogRecPtr lsn)
{
    TransactionIdSetTreeStatus(xid, count, subxids, StatusCommitted, lsn);
}

void TransactionIdAbortTree(TransactionId xid, int count, const TransactionId *subxids)
{
    TransactionIdSetTreeStatus(xid, count, subxids, StatusAborted, XLogRecPtr{0, 0});
}

XLogRecPtr TransactionIdGetCommitLSN(TransactionId xid)
{
    if (xid == cachedFetchXid)
        return cachedCommitLSN;
    if (!TransactionIdIsNormal(xid))
        return XLogRecPtr{0, 0};
    XLogRecPtr lsn;
    (void) TransactionIdGetStatus(xid, &lsn);
    return lsn;
}

TransactionId TransactionIdLatest(TransactionId mainxid, int count, const TransactionId *xids)
{
    TransactionId result = mainxid;
    while (--count >= 0)
        if (TransactionIdPrecedes(result, xids[count]))
            result = xids[count];
    return result;
}
