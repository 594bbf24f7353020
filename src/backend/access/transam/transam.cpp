/*
 * Comparison of transaction ids, which wrap around modulo 2^32.
 */
#include "corvex.h"

#include "access/transam.h"

#include <unordered_map>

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

/*
 * TODO(standin:clog): the commit log on its shared page cache; until then a
 * process-local table answers, so only the process that records a status
 * sees it.
 */

namespace {

struct StandinXidStatus {
    bool committed;
    XLogRecPtr commitLsn;
};

std::unordered_map<TransactionId, StandinXidStatus> &standin_xid_status()
{
    static std::unordered_map<TransactionId, StandinXidStatus> table;
    return table;
}

void set_tree(TransactionId xid, int nxids, const TransactionId *xids, bool committed, XLogRecPtr lsn)
{
    standin_xid_status()[xid] = {committed, lsn};
    for (int i = 0; i < nxids; i++)
        standin_xid_status()[xids[i]] = {committed, lsn};
}

const StandinXidStatus *find_status(TransactionId xid)
{
    auto it = standin_xid_status().find(xid);
    return it == standin_xid_status().end() ? nullptr : &it->second;
}

} // namespace

bool TransactionIdDidCommit(TransactionId xid)
{
    if (!TransactionIdIsNormal(xid))
        return xid != 0;
    const StandinXidStatus *status = find_status(xid);
    return status != nullptr && status->committed;
}

bool TransactionIdDidAbort(TransactionId xid)
{
    if (!TransactionIdIsNormal(xid))
        return xid == 0;
    const StandinXidStatus *status = find_status(xid);
    return status != nullptr && !status->committed;
}

bool TransactionIdIsKnownCompleted(TransactionId)
{
    return false;
}

void TransactionIdCommitTree(TransactionId xid, int nxids, const TransactionId *xids)
{
    set_tree(xid, nxids, xids, true, XLogRecPtr{0, 0});
}

void TransactionIdAsyncCommitTree(TransactionId xid, int nxids, const TransactionId *xids, XLogRecPtr lsn)
{
    set_tree(xid, nxids, xids, true, lsn);
}

void TransactionIdAbortTree(TransactionId xid, int nxids, const TransactionId *xids)
{
    set_tree(xid, nxids, xids, false, XLogRecPtr{0, 0});
}

XLogRecPtr TransactionIdGetCommitLSN(TransactionId xid)
{
    const StandinXidStatus *status = TransactionIdIsNormal(xid) ? find_status(xid) : nullptr;
    return status != nullptr ? status->commitLsn : XLogRecPtr{0, 0};
}
