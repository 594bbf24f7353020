/*
 * Commits visible before they are durable: the shared position of the
 * newest one, and what each process saw of them and must wait for before
 * anything it read leaves it.
 */
#include "corvex.h"

#include "access/commitwait.h"

#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "port/atomics.h"
#include "storage/lwlock.h"

uint64 *EarlyCommitEnd = nullptr;
XLogRecPtr SeenCommitEnd = {0, 0};
XLogRecPtr CommitDependencyEnd = {0, 0};
int CommitDependencyDepth = 0;
XLogRecPtr StatementReadEnd = {0, 0};
bool InWritingStatement = false;

namespace {

uint64 position_word(XLogRecPtr p)
{
    return (uint64(p.xlogid) << 32) | p.xrecoff;
}

XLogRecPtr word_position(uint64 w)
{
    return XLogRecPtr{uint32(w >> 32), uint32(w)};
}

void raise_to(XLogRecPtr &position, XLogRecPtr lsn)
{
    if (XLByteLT(position, lsn))
        position = lsn;
}

} // namespace

void PublishEarlyCommit(XLogRecPtr end)
{
    uint64 word = position_word(end);
    uint64 seen = qx_atomic_read_u64(EarlyCommitEnd);
    while (seen < word && !qx_atomic_compare_exchange_u64(EarlyCommitEnd, &seen, word)) {
    }
}

/*
 * An asynchronous commit has a record position in the commit log too, and
 * its readers do not wait for it. A commit made visible early published its
 * position before anyone could find it, so the shared position, read after
 * the lookup, covers it: waiting up to the smaller of the two is enough.
 */
void NoteCommittedLSN(XLogRecPtr lsn)
{
    if (EarlyCommitEnd == nullptr)
        return;
    qx_read_barrier();
    XLogRecPtr early = word_position(qx_atomic_read_u64(EarlyCommitEnd));
    XLogRecPtr end = XLByteLT(early, lsn) ? early : lsn;
    /* Without an xid there is no later commit record of ours to cover it. */
    if (CommitDependencyDepth > 0 && TransactionIdIsValid(GetTopTransactionIdIfAny()))
        raise_to(CommitDependencyEnd, end);
    else if (InWritingStatement)
        raise_to(StatementReadEnd, end);
    else
        raise_to(SeenCommitEnd, end);
}

void PromoteCommitDependency()
{
    raise_to(SeenCommitEnd, CommitDependencyEnd);
    raise_to(SeenCommitEnd, StatementReadEnd);
    CommitDependencyEnd = XLogRecPtr{0, 0};
    StatementReadEnd = XLogRecPtr{0, 0};
}

void EndWritingStatement()
{
    if (StatementReadEnd.xrecoff == 0)
        return;
    raise_to(TransactionIdIsValid(GetTopTransactionIdIfAny()) ? CommitDependencyEnd : SeenCommitEnd,
             StatementReadEnd);
    StatementReadEnd = XLogRecPtr{0, 0};
}

void EndCommitDependency(XLogRecPtr flushed)
{
    if (XLogRecPtrIsInvalid(flushed) || XLByteLT(flushed, CommitDependencyEnd))
        PromoteCommitDependency();
    CommitDependencyEnd = XLogRecPtr{0, 0};
}

bool EarlyCommitNotDurable(TransactionId xid)
{
    XLogRecPtr lsn = TransactionIdGetCommitLSN(xid);
    if (XLogRecPtrIsInvalid(lsn) || EarlyCommitEnd == nullptr)
        return false;
    XLogRecPtr early = word_position(qx_atomic_read_u64(EarlyCommitEnd));
    return XLogNeedsFlush(XLByteLT(early, lsn) ? early : lsn);
}

void WaitForSeenCommitsSlow()
{
    /*
     * Reporting a failure inside the log's own writing (a PANIC, or an error
     * while its locks are held): a flush here would wait for this process.
     * Only the report goes out, and the server goes down or the commits
     * flush once the locks are let go.
     */
    if (CritSectionCount > 0 || LWLockHeldByMe(WalWritingLock) || LWLockHeldByMe(WalInsertionLock))
        return;
    XLogRecPtr target = SeenCommitEnd;
    /* A standby's commits came flushed from its primary; it writes no log of its own. */
    if (!RecoveryInProgress())
        XLogFlush(target);
    /* One noted meanwhile stays for the next wait. */
    if (XLByteEQ(SeenCommitEnd, target))
        SeenCommitEnd = XLogRecPtr{0, 0};
}
