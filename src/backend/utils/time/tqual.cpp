/*
 * Tuple visibility. Every test looks at the hint bits first and asks the
 * proc array whether an xid is running before it asks the commit log
 * whether it committed, since a transaction is marked committed before it
 * leaves the proc array.
 */
#include "corvex.h"

#include "access/commitwait.h"
#include "access/htup.h"
#include "access/multixact.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "storage/bufmgr.h"
#include "storage/procarray.h"
#include "utils/combocid.h"
#include "utils/tqual.h"

namespace {

// Run is asked before Com because the commit log says no both for an aborted transaction and for
// one still running. A caller that skipped Run would stamp a live inserter's tuple with
// HEAP_XMIN_INVALID, and later tests would trust that bit.
bool Cur(TransactionId xid)
{
    return TransactionIdIsCurrentTransactionId(xid);
}

bool Run(TransactionId xid)
{
    return TransactionIdIsInProgress(xid);
}

bool Com(TransactionId xid)
{
    return TransactionIdDidCommit(xid);
}

// The field holds a vacuum's xid only under HEAP_MOVED_OFF or HEAP_MOVED_IN, so test one of those
// bits before calling this.
TransactionId xvac_of(const HeapTupleHeaderData *tuple)
{
    return tuple->t_choice.t_heap.t_field3.t_xvac;
}

// True when at least one of the bits is set, not when all are. HeapTupleIsSurelyDead depends on
// that when it passes three bits at once.
bool has(const HeapTupleHeaderData *tuple, uint16 bits)
{
    return (tuple->t_infomask & bits) != 0;
}

/* xmax only holds a row lock: it never deleted the tuple. */
bool locked_only(const HeapTupleHeaderData *tuple)
{
    return has(tuple, HEAP_IS_LOCKED);
}

// Caches a finished transaction's outcome in the tuple so that later tests need no lookup. Callers
// pass a real xid only with a commit hint for that xid. InvalidTransactionId skips the flush test,
// as for an abort, which still counts as an abort after a crash.
void SetHintBits(HeapTupleHeader tuple, Buffer buffer, uint16 infomask, TransactionId xid)
{
    if (xid != InvalidTransactionId) {
        /* A commit hint must not reach disk before the commit record does. */
        XLogRecPtr commitLsn = TransactionIdGetCommitLSN(xid);
        // Leaving the bit unset costs only a repeated lookup next time. HeapTupleSatisfiesVacuum
        // also reads the bit back to learn that the hint was held off here.
        if (XLogNeedsFlush(commitLsn) && BufferIsPermanent(buffer))
            return;
    }
    tuple->t_infomask |= infomask;
    SetBufferCommitInfoNeedsSave(buffer);
}

// Passed does not mean visible: the caller must still judge the deleter. OwnInsert hands over to
// the caller's own-insert rule, and Running means invisible to the callers here except
// HeapTupleSatisfiesDirty.
enum class Inserter {
    Passed,    /* committed, or moved in by a committed vacuum */
    Invisible, /* aborted, void, or moved away */
    OwnInsert, /* inserted by the current transaction */
    Running,   /* inserted by a transaction still running */
};

/* The inserter check shared by Self, Now, Dirty, MVCC and Update. */
Inserter check_inserter(HeapTupleHeader tuple, Buffer buffer)
{
    if (has(tuple, HEAP_XMIN_COMMITTED))
        return Inserter::Passed;
    if (has(tuple, HEAP_XMIN_INVALID))
        return Inserter::Invisible;
    // The two moved cases mirror each other so that one copy of a moved tuple counts at a time.
    // Say vacuum 500 moves a tuple. While 500 runs, others pass the old copy (moved off) and
    // reject the new one (moved in), and 500 itself does the reverse. After its commit only the
    // new copy passes, after its abort only the old.
    if (has(tuple, HEAP_MOVED_OFF)) {
        TransactionId xvac = xvac_of(tuple);
        if (Cur(xvac))
            return Inserter::Invisible;
        if (!Run(xvac)) {
            if (Com(xvac)) {
                SetHintBits(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
                return Inserter::Invisible;
            }
            SetHintBits(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
        }
        // Also reached while the vacuum is still running. No hint is set then, because the move
        // may yet commit.
        return Inserter::Passed;
    }
    if (has(tuple, HEAP_MOVED_IN)) {
        TransactionId xvac = xvac_of(tuple);
        if (!Cur(xvac)) {
            if (Run(xvac))
                return Inserter::Invisible;
            if (!Com(xvac)) {
                SetHintBits(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
                return Inserter::Invisible;
            }
            SetHintBits(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
        }
        return Inserter::Passed;
    }
    TransactionId xmin = HeapTupleHeaderGetXmin(tuple);
    // Own rows are split off before Run is asked, so that they go to the command-id or own-delete
    // rules instead of being reported as Running.
    if (Cur(xmin))
        return Inserter::OwnInsert;
    if (Run(xmin))
        return Inserter::Running;
    if (!Com(xmin)) {
        SetHintBits(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
        return Inserter::Invisible;
    }
    // Passing xmin lets SetHintBits hold the bit back until the commit record is flushed. The
    // answer is Passed either way.
    SetHintBits(tuple, buffer, HEAP_XMIN_COMMITTED, xmin);
    return Inserter::Passed;
}

/* The own-insert rule of Self and Dirty: visible unless the own transaction deleted it. */
bool own_insert_without_command_ids(HeapTupleHeader tuple, Buffer buffer)
{
    if (has(tuple, HEAP_XMAX_INVALID) || locked_only(tuple))
        return true;
    if (Cur(HeapTupleHeaderGetXmax(tuple)))
        return false;
    /* The deleting subtransaction aborted. */
    SetHintBits(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
    return true;
}

/* The own-insert rule of Now and MVCC: visible to commands after the insert, until a deleting one. */
bool own_insert_by_command(HeapTupleHeader tuple, Buffer buffer, CommandId curcid)
{
    // A command does not see its own inserts, but it still sees a row that it is itself deleting.
    // For a row inserted by command 3 and deleted by command 5, curcid 3 gives false (3 >= 3),
    // curcid 4 and 5 give true, and curcid 6 gives false since 5 >= 6 fails.
    if (HeapTupleHeaderGetCmin(tuple) >= curcid)
        return false;
    if (has(tuple, HEAP_XMAX_INVALID) || locked_only(tuple))
        return true;
    if (Cur(HeapTupleHeaderGetXmax(tuple)))
        return HeapTupleHeaderGetCmax(tuple) >= curcid;
    SetHintBits(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
    return true;
}

/*
 * The deleter of Self, Now and Dirty once the inserter passed. curcid is
 * InvalidCommandId for the tests that ignore command ids; a running deleter
 * is reported in dirty when given.
 */
bool deleter_now(HeapTupleHeader tuple, Buffer buffer, bool byCommand, CommandId curcid, Snapshot dirty)
{
    if (has(tuple, HEAP_XMAX_INVALID))
        return true;
    // With the commit hint set, the tuple is gone unless xmax was merely a locker, whose commit
    // deletes nothing.
    if (has(tuple, HEAP_XMAX_COMMITTED))
        return locked_only(tuple);
    // A multixact xmax is taken to mean lockers. The test must come before the lines below, since
    // a multixact id is not a transaction id and must not be given to Cur, Run or Com.
    if (has(tuple, HEAP_XMAX_IS_MULTI))
        return true;
    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);
    if (Cur(xmax)) {
        if (locked_only(tuple))
            return true;
        // Without byCommand an own deletion hides the tuple at once. With it, the tuple stays
        // visible to the deleting command and to those before it.
        return byCommand && HeapTupleHeaderGetCmax(tuple) >= curcid;
    }
    if (Run(xmax)) {
        if (dirty != nullptr)
            dirty->xmax = xmax;
        return true;
    }
    // A finished locker and an aborted deleter end alike: nobody deleted the tuple. The hint lets
    // later calls stop at the first test.
    if (locked_only(tuple) || !Com(xmax)) {
        SetHintBits(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
        return true;
    }
    SetHintBits(tuple, buffer, HEAP_XMAX_COMMITTED, xmax);
    return false;
}

} // namespace

// Gives other source files access to SetHintBits, which is local to this one. The same rule holds:
// pass the xid with a commit hint so that the flush test is made.
void HeapTupleSetHintBits(HeapTupleHeader tuple, Buffer buffer, uint16 infomask, TransactionId xid)
{
    SetHintBits(tuple, buffer, infomask, xid);
}

// Ignores command ids, so a change made by the current command counts at once. The snapshot
// argument is unused.
bool HeapTupleSatisfiesSelf(HeapTupleHeader tuple, Snapshot, Buffer buffer)
{
    switch (check_inserter(tuple, buffer)) {
        case Inserter::Invisible:
        case Inserter::Running:
            return false;
        case Inserter::OwnInsert:
            return own_insert_without_command_ids(tuple, buffer);
        case Inserter::Passed:
            break;
    }
    return deleter_now(tuple, buffer, false, InvalidCommandId, nullptr);
}

// Judges by the state at the moment of the call and not by the snapshot, so two calls on one tuple
// can differ when a transaction commits in between.
bool HeapTupleSatisfiesNow(HeapTupleHeader tuple, Snapshot, Buffer buffer)
{
    CommandId curcid = GetCurrentCommandId(false);
    switch (check_inserter(tuple, buffer)) {
        case Inserter::Invisible:
        case Inserter::Running:
            return false;
        case Inserter::OwnInsert:
            return own_insert_by_command(tuple, buffer, curcid);
        case Inserter::Passed:
            break;
    }
    return deleter_now(tuple, buffer, true, curcid, nullptr);
}

bool HeapTupleSatisfiesDirty(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer)
{
    CommitDependencyScope building_on;
    // The snapshot is an output here. Both fields are cleared for each tuple, so a valid xid found
    // afterwards names the running transaction on which the answer depends. The caller must read
    // them before testing the next tuple.
    snapshot->xmin = InvalidTransactionId;
    snapshot->xmax = InvalidTransactionId;
    switch (check_inserter(tuple, buffer)) {
        case Inserter::Invisible:
            return false;
        case Inserter::Running:
            snapshot->xmin = HeapTupleHeaderGetXmin(tuple);
            return true;
        case Inserter::OwnInsert:
            return own_insert_without_command_ids(tuple, buffer);
        case Inserter::Passed:
            break;
    }
    return deleter_now(tuple, buffer, false, InvalidCommandId, snapshot);
}

bool HeapTupleSatisfiesAny(HeapTupleHeader, Snapshot, Buffer)
{
    return true;
}

// Looks at neither the deleter nor the state of an ordinary xmin. The moved cases are still
// needed, because a chunk moved by vacuum exists twice and must not be returned twice.
bool HeapTupleSatisfiesToast(HeapTupleHeader tuple, Snapshot, Buffer buffer)
{
    if (has(tuple, HEAP_XMIN_COMMITTED))
        return true;
    if (has(tuple, HEAP_XMIN_INVALID))
        return false;
    if (has(tuple, HEAP_MOVED_OFF)) {
        TransactionId xvac = xvac_of(tuple);
        if (Cur(xvac))
            return false;
        if (Run(xvac))
            return true;
        if (Com(xvac)) {
            SetHintBits(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
            return false;
        }
        SetHintBits(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
        return true;
    }
    if (has(tuple, HEAP_MOVED_IN)) {
        TransactionId xvac = xvac_of(tuple);
        if (Cur(xvac))
            return true;
        if (Run(xvac))
            return false;
        if (!Com(xvac)) {
            SetHintBits(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
            return false;
        }
        SetHintBits(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
        return true;
    }
    /* A chunk is read only through a row that is visible itself. */
    return true;
}

bool HeapTupleSatisfiesMVCC(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer)
{
    switch (check_inserter(tuple, buffer)) {
        case Inserter::Invisible:
        case Inserter::Running:
            return false;
        case Inserter::OwnInsert:
            return own_insert_by_command(tuple, buffer, snapshot->commandId);
        case Inserter::Passed:
            break;
    }
    // Passed says that the inserter has committed by now. The snapshot may be older than that
    // commit, in which case the row must stay hidden from it.
    if (XidInMVCCSnapshot(HeapTupleHeaderGetXmin(tuple), snapshot))
        return false;

    if (has(tuple, HEAP_XMAX_INVALID) || locked_only(tuple) || has(tuple, HEAP_XMAX_IS_MULTI))
        return true;
    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);
    if (!has(tuple, HEAP_XMAX_COMMITTED)) {
        if (Cur(xmax))
            return HeapTupleHeaderGetCmax(tuple) >= snapshot->commandId;
        if (Run(xmax))
            return true;
        if (!Com(xmax)) {
            SetHintBits(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
            return true;
        }
        // The hint records a commit that holds for everybody, so it is set before asking whether
        // this snapshot may see the deletion.
        SetHintBits(tuple, buffer, HEAP_XMAX_COMMITTED, xmax);
    }
    /* A deleter the snapshot counts as running has not deleted it yet. */
    return XidInMVCCSnapshot(xmax, snapshot);
}

// Tells a would-be updater what to do with the tuple. The inserter is settled first, and a deleter
// or locker that is still running gives UpdateInProgress.
HTSU_Result HeapTupleSatisfiesUpdate(HeapTupleHeader tuple, CommandId curcid, Buffer buffer)
{
    CommitDependencyScope building_on;
    switch (check_inserter(tuple, buffer)) {
        case Inserter::Invisible:
        case Inserter::Running:
            return UpdateInvisible;
        case Inserter::OwnInsert:
            if (HeapTupleHeaderGetCmin(tuple) >= curcid)
                return UpdateInvisible;
            if (has(tuple, HEAP_XMAX_INVALID) || locked_only(tuple))
                return UpdateAllowed;
            // With a row deleted by command 5 of this transaction, curcid 5 gets UpdatedBySelf, as
            // the deletion is not in its past. Curcid 6 gets UpdateInvisible.
            if (Cur(HeapTupleHeaderGetXmax(tuple)))
                return HeapTupleHeaderGetCmax(tuple) >= curcid ? UpdatedBySelf : UpdateInvisible;
            SetHintBits(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
            return UpdateAllowed;
        case Inserter::Passed:
            break;
    }

    if (has(tuple, HEAP_XMAX_INVALID))
        return UpdateAllowed;
    if (has(tuple, HEAP_XMAX_COMMITTED))
        return locked_only(tuple) ? UpdateAllowed : UpdatedByOther;
    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);
    // A multixact id goes to MultiXactIdIsRunning only, since the transaction probes would misread
    // it.
    if (!has(tuple, HEAP_XMAX_IS_MULTI)) {
        if (Cur(xmax)) {
            if (locked_only(tuple))
                return UpdateAllowed;
            return HeapTupleHeaderGetCmax(tuple) >= curcid ? UpdatedBySelf : UpdateInvisible;
        }
        // This comes before the lock test on purpose: another transaction's running row lock holds
        // up an update just as a running delete does.
        if (Run(xmax))
            return UpdateInProgress;
        if (!locked_only(tuple) && Com(xmax)) {
            SetHintBits(tuple, buffer, HEAP_XMAX_COMMITTED, xmax);
            return UpdatedByOther;
        }
    } else if (MultiXactIdIsRunning(xmax)) {
        return UpdateInProgress;
    }
    /* An aborted deleter, or a locker that is gone. */
    SetHintBits(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
    return UpdateAllowed;
}

// Asks whether anyone could still need the tuple, not whether one reader sees it. An inserter that
// aborted settles it as dead without a look at xmax.
HTSV_Result HeapTupleSatisfiesVacuum(HeapTupleHeader tuple, TransactionId OldestXmin, Buffer buffer)
{
    if (!has(tuple, HEAP_XMIN_COMMITTED)) {
        if (has(tuple, HEAP_XMIN_INVALID))
            return VacuumDead;
        if (has(tuple, HEAP_MOVED_OFF)) {
            TransactionId xvac = xvac_of(tuple);
            // While the moving vacuum runs, the old copy counts as being deleted and, in the next
            // branch, the new copy as being inserted.
            if (Cur(xvac) || Run(xvac))
                return VacuumDeleteInProgress;
            if (Com(xvac)) {
                SetHintBits(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
                return VacuumDead;
            }
            SetHintBits(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
        } else if (has(tuple, HEAP_MOVED_IN)) {
            TransactionId xvac = xvac_of(tuple);
            if (Cur(xvac) || Run(xvac))
                return VacuumInsertInProgress;
            if (!Com(xvac)) {
                SetHintBits(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
                return VacuumDead;
            }
            SetHintBits(tuple, buffer, HEAP_XMIN_COMMITTED, InvalidTransactionId);
        } else {
            TransactionId xmin = HeapTupleHeaderGetXmin(tuple);
            // An xmax that is neither invalid nor a mere lock means that the tuple has been
            // deleted while its inserter is still running, so the deletion is what is reported.
            if (Run(xmin))
                return has(tuple, HEAP_XMAX_INVALID) || locked_only(tuple) ? VacuumInsertInProgress
                                                                           : VacuumDeleteInProgress;
            if (!Com(xmin)) {
                SetHintBits(tuple, buffer, HEAP_XMIN_INVALID, InvalidTransactionId);
                return VacuumDead;
            }
            SetHintBits(tuple, buffer, HEAP_XMIN_COMMITTED, xmin);
        }
    }

    if (has(tuple, HEAP_XMAX_INVALID))
        return VacuumLive;
    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);
    // A lock never makes a tuple dead, so the answer is VacuumLive whatever became of the locker.
    // The lookup only serves to set the hint once the locker is gone.
    if (locked_only(tuple)) {
        if (!has(tuple, HEAP_XMAX_COMMITTED)) {
            bool lockerGone = has(tuple, HEAP_XMAX_IS_MULTI) ? !MultiXactIdIsRunning(xmax) : !Run(xmax);
            if (lockerGone)
                SetHintBits(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
        }
        return VacuumLive;
    }
    if (has(tuple, HEAP_XMAX_IS_MULTI))
        return VacuumLive;
    if (!has(tuple, HEAP_XMAX_COMMITTED)) {
        if (Run(xmax))
            return VacuumDeleteInProgress;
        if (!Com(xmax)) {
            SetHintBits(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
            return VacuumLive;
        }
        // SetHintBits may decline to set this bit, so the test that follows must read it from the
        // tuple again and not assume it is there.
        SetHintBits(tuple, buffer, HEAP_XMAX_COMMITTED, xmax);
        /*
         * A deletion visible before it is durable: the tuple must stay until
         * it is, or a reader could miss it without ever looking up the commit.
         */
        if (!has(tuple, HEAP_XMAX_COMMITTED) && EarlyCommitNotDurable(xmax))
            return VacuumRecentlyDead;
    }
    // With xmax 100, an OldestXmin of 120 gives VacuumDead. An OldestXmin of 100 or less gives
    // VacuumRecentlyDead, because a snapshot still in use may count the deleter as running.
    return TransactionIdPrecedes(xmax, OldestXmin) ? VacuumDead : VacuumRecentlyDead;
}

// Uses the hint bits alone: no lookup, no change to the tuple. False means "not known to be dead",
// so a tuple without hints gives false even if its deleter committed long ago.
bool HeapTupleIsSurelyDead(HeapTupleHeader tuple, TransactionId OldestXmin)
{
    if (!has(tuple, HEAP_XMIN_COMMITTED))
        return has(tuple, HEAP_XMIN_INVALID);
    if (has(tuple, HEAP_XMAX_INVALID | HEAP_IS_LOCKED | HEAP_XMAX_IS_MULTI) || !has(tuple, HEAP_XMAX_COMMITTED))
        return false;
    return TransactionIdPrecedes(HeapTupleHeaderGetXmax(tuple), OldestXmin);
}

// True means that the snapshot treats xid as still running. With snapshot xmin 100 and xmax 110,
// xid 95 is false and 110 is true at once. Only 100 to 109 need a search of the lists.
bool XidInMVCCSnapshot(TransactionId xid, Snapshot snapshot)
{
    if (TransactionIdPrecedes(xid, snapshot->xmin))
        return false;
    if (TransactionIdFollowsOrEquals(xid, snapshot->xmax))
        return true;

    auto listed = [](TransactionId x, const TransactionId *xids, int64 count) {
        for (int64 i = 0; i < count; i++)
            if (xids[i] == x)
                return true;
        return false;
    };

    if (!snapshot->takenInRecovery) {
        if (!snapshot->subxidsOverflowed) {
            if (listed(xid, snapshot->runningSubxids, snapshot->runningSubxidCount))
                return true;
        } else {
            // An overflowed subxid list is incomplete, so the search uses the top-level parent
            // instead. The parent can be older than the snapshot's xmin although the child was
            // not, hence the repeated test.
            xid = SubTransGetTopmostTransaction(xid);
            if (TransactionIdPrecedes(xid, snapshot->xmin))
                return false;
        }
        return listed(xid, snapshot->runningXids, snapshot->runningXidCount);
    }
    /* In recovery every running xid is in the subxid list. */
    if (snapshot->subxidsOverflowed) {
        xid = SubTransGetTopmostTransaction(xid);
        if (TransactionIdPrecedes(xid, snapshot->xmin))
            return false;
    }
    return listed(xid, snapshot->runningSubxids, snapshot->runningSubxidCount);
}
