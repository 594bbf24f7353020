/*
 * Hot standby: the conflicts between replay and the queries of a standby,
 * the AccessExclusiveLocks that replay holds for the primary's
 * transactions, and the two records of the Standby resource manager.
 */
#include "corvex.h"

#include "storage/standby.h"

#include "access/rmgr.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogrecovery.h"
#include "miscadmin.h"
#include "port/sysutil.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/sinvaladt.h"
#include "utils/log_params.h"
#include "utils/ps_status.h"
#include "utils/timeout.h"

#include <string>
#include <vector>

namespace {

/* The AccessExclusiveLocks replay holds, in order of acquisition (startup process only). */
std::vector<StandbyLockEntry> RecoveryLockList;

/* The current sleep step of a conflict wait. */
int standbyWait_us = 1000;
// Upper bound of one sleep: the steps run 1000, 2000, 4000 up to 512000, then stay at 1000000
// microseconds.
constexpr int MaxStandbyWait_us = 1000000;

LockTag relation_tag(Oid dbOid, Oid relOid)
{
    LockTag tag;
    // Cleared first so that no byte of the tag is left undefined.
    memset(&tag, 0, sizeof(tag));
    SetLockTag(tag, dbOid, relOid, 0, 0, LOCKTAG_RELATION);
    return tag;
}

/* True when the wait has passed its limit; otherwise sleeps one step, doubling the next. */
bool WaitExceedsMaxStandbyDelay()
{
    // Asked again at every step, so a new receipt time or a changed setting takes effect during a
    // wait. A limit of 0 means waiting without end.
    TimestampMicros limit = GetStandbyLimitTime();
    if (limit != 0 && GetCurrentTimestamp() >= limit)
        return true;
    qx_usleep(standbyWait_us);
    standbyWait_us = std::min(standbyWait_us * 2, MaxStandbyWait_us);
    return false;
}

/* Waits for each virtual transaction of the list (ended by an invalid entry), cancelling it past the limit. */
void ResolveRecoveryConflictWithVirtualXIDs(const VirtualXactId *waitlist, ProcSignalCause reason)
{
    // An empty list is the usual case and costs no clock reading.
    if (!VirtualTransactionIdIsValid(*waitlist))
        return;
    TimestampMicros start = GetCurrentTimestamp();
    std::string oldTitle;
    bool titleChanged = false;

    for (; VirtualTransactionIdIsValid(*waitlist); waitlist++) {
        // Each transaction starts with short sleeps again, whatever the one before it needed.
        standbyWait_us = 1000;
        // A probe that does not block. Only its success ends the loop: a cancel request merely
        // asks, and is repeated until the transaction is really gone.
        while (!VirtualXactLock(*waitlist, false)) {
            // Conflicts over within 500 ms leave the title alone, and it is changed at most once
            // for the whole list.
            if (update_process_title && !titleChanged && TimestampDifferenceExceeds(start, GetCurrentTimestamp(), 500)) {
                int len;
                const char *title = get_ps_display(&len);
                // Copied with its length before the title is overwritten, to be put back at the
                // end.
                oldTitle.assign(title, (size_t) len);
                set_ps_display((oldTitle + " waiting").c_str(), false);
                titleChanged = true;
            }
            if (WaitExceedsMaxStandbyDelay()) {
                /* A slow process is not flooded with signals. */
                if (CancelVirtualTransaction(*waitlist, reason) != 0)
                    qx_usleep(5000);
            }
        }
    }
    if (titleChanged)
        set_ps_display(oldTitle.c_str(), false);
}

// Clears the way for one lock and returns only when the lock is held. Every round waits out or
// cancels a list of transactions and then tries the lock without blocking, since new holders may
// have come in between.
void ResolveRecoveryConflictWithLock(Oid dbOid, Oid relOid)
{
    LockTag tag = relation_tag(dbOid, relOid);
    for (int attempt = 1;; attempt++) {
        /* Two rounds for the holders; then every session, in case a waiter queued before us holds us up. */
        const VirtualXactId *conflicts = attempt < 3 ? GetLockConflicts(&tag, AccessExclusiveLock)
                                                     : GetConflictingVirtualXIDs(InvalidTransactionId, InvalidOid);
        ResolveRecoveryConflictWithVirtualXIDs(conflicts, PSC_CONFLICT_LOCK);
        if (LockAcquireExtended(&tag, AccessExclusiveLock, true, true, false) != AcquireNotAvailable)
            return;
    }
}

/* Releases one recovery lock; the caller unlinks the entry. */
void release_recovery_lock(const StandbyLockEntry &lock)
{
    elog(trace_recovery(DEBUG4), "releasing recovery lock: xid %u db %u rel %u", lock.xid, lock.dbOid, lock.relOid);
    LockTag tag = relation_tag(lock.dbOid, lock.relOid);
    // A lock missing from the lock manager is only logged, so that replay goes on and the entry is
    // still dropped.
    if (!LockRelease(&tag, AccessExclusiveLock, true))
        elog(LOG,
             "RecoveryLockList contains entry for lock no longer recorded by lock manager: xid %u database %u "
             "relation %u",
             lock.xid, lock.dbOid, lock.relOid);
}

/* Releases (and drops) every entry that release says should go. */
template <typename Pred> void release_locks_if(Pred release)
{
    // Closes the gaps in one pass: from entries A, B, C with B released, C moves to the second
    // place and the size becomes 2. The order of acquisition survives.
    size_t kept = 0;
    for (size_t i = 0; i < RecoveryLockList.size(); i++) {
        const StandbyLockEntry lock = RecoveryLockList[i];
        if (release(lock))
            release_recovery_lock(lock);
        else
            RecoveryLockList[kept++] = lock;
    }
    RecoveryLockList.resize(kept);
}

void StandbyReleaseLocks(TransactionId xid)
{
    // An invalid xid matches every entry, which is how all locks are released at once.
    release_locks_if([xid](const StandbyLockEntry &lock) { return !TransactionIdIsValid(xid) || lock.xid == xid; });
}

// Writes a record as a fixed part and an optional tail. The chunks point into the caller's memory,
// which must stay valid until XLogInsert returns.
XLogRecPtr insert_standby_record(uint8 info, const void *fixed, uint32 fixedLen, const void *tail, uint32 tailLen)
{
    XLogRecordChunk rdata[2];
    rdata[0] = {const_cast<char *>(static_cast<const char *>(fixed)), fixedLen, InvalidBuffer, false, nullptr};
    // Without a tail the chain ends at the first chunk, and tail is not looked at.
    if (tailLen > 0) {
        rdata[0].next = &rdata[1];
        rdata[1] = {const_cast<char *>(static_cast<const char *>(tail)), tailLen, InvalidBuffer, false, nullptr};
    }
    return XLogInsert(RM_STANDBY_ID, info, rdata);
}

void LogCurrentRunningXacts(RunningTransactions running)
{
    RunningXactsRecord xlrec;
    // Zeroed so that no stray stack bytes, such as padding, reach the log.
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.xidCount = running->xidCount;
    xlrec.subxidOverflow = running->subxidOverflow;
    xlrec.nextXid = running->nextXid;
    xlrec.oldestRunningXid = running->oldestRunningXid;
    xlrec.latestCompletedXid = running->latestCompletedXid;
    // Only the first MinSizeOfRunningXacts bytes of the struct are logged; the xids follow
    // directly, and standby_redo and standby_desc look for them at that offset.
    XLogRecPtr recptr =
        insert_standby_record(XLOG_RUNNING_XACTS, &xlrec, MinSizeOfRunningXacts, running->xidList,
                              running->xidCount > 0 ? uint32(sizeof(TransactionId) * (size_t) running->xidCount) : 0);
    if (running->subxidOverflow)
        elog(trace_recovery(DEBUG2),
             "snapshot of %u running transactions overflowed (lsn %X/%X oldest xid %u latest complete %u next xid %u)",
             running->xidCount, recptr.xlogid, recptr.xrecoff, running->oldestRunningXid, running->latestCompletedXid,
             running->nextXid);
    else
        elog(trace_recovery(DEBUG2),
             "snapshot of %u running transaction ids (lsn %X/%X oldest xid %u latest complete %u next xid %u)",
             running->xidCount, recptr.xlogid, recptr.xrecoff, running->oldestRunningXid, running->latestCompletedXid,
             running->nextXid);
}

} // namespace

/* ---- The recovery transaction environment ---- */

void InitRecoveryTransactionEnvironment()
{
    /* Replay sends invalidations for the standby's sessions but never reads the queue. */
    SharedInvalBackendInit(true);
    /* Lock conflicts name the startup process by a virtual transaction of its own. */
    VirtualXactId vxid{MyBackendId, GetNextLocalTransactionId()};
    // Needs MyBackendId, which exists only after the call above has claimed a slot.
    VirtualXactLockTableInsert(vxid);
    standbyState = StandbyStateTracking;
}

void ShutdownRecoveryTransactionEnvironment()
{
    ExpireAllKnownAssignedTransactionIds();
    StandbyReleaseAllLocks();
}

// Builds a running-transactions snapshot out of prepared transactions alone, applies it and then
// recovers those transactions. Takes ownership of xids, which may be null, and frees the array.
void ApplyPreparedRunningXacts(TransactionId nextXid, TransactionId oldestActive, TransactionId *xids, int nxids,
                               bool overwriteOK)
{
    TransactionId latestCompleted = nextXid;
    // Steps back to the nearest normal xid, passing over the reserved ones: nextXid 1000 gives
    // 999. Every xid below nextXid thus counts as completed unless listed as running.
    do {
        latestCompleted--;
    } while (!TransactionIdIsNormal(latestCompleted));
    RunningTransactionsData running{nxids, false, nextXid, oldestActive, latestCompleted, xids};
    ProcArrayApplyRecoveryInfo(&running);
    StandbyRecoverPreparedTransactions(overwriteOK);
    if (xids != nullptr)
        pfree(xids);
}

/* ---- Conflict resolution ---- */

TimestampMicros GetStandbyLimitTime()
{
    TimestampMicros rtime;
    bool fromStream;
    // The grace period runs from the receipt of the WAL, not from the start of the conflict, so a
    // standby already behind may cancel at once.
    GetXLogReceiptTime(&rtime, &fromStream);
    int delay = fromStream ? max_standby_streaming_delay : max_standby_archive_delay;
    if (delay < 0)
        return 0;
    // The setting is in milliseconds and the time in microseconds: a delay of 30000 adds 30000000.
    // A delay of 0 gives the receipt time itself, not the 0 that means no limit.
    return rtime + (TimestampMicros) delay * 1000;
}

void ResolveRecoveryConflictWithSnapshot(TransactionId latestRemovedXid, RelFileNode node)
{
    // No xid means that nothing a query could still see was removed.
    if (!TransactionIdIsValid(latestRemovedXid))
        return;
    ResolveRecoveryConflictWithVirtualXIDs(GetConflictingVirtualXIDs(latestRemovedXid, node.dbNode),
                                           PSC_CONFLICT_SNAPSHOT);
}

void ResolveRecoveryConflictWithTablespace(Oid)
{
    /* Temporary files may live in any tablespace, so every query conflicts. */
    ResolveRecoveryConflictWithVirtualXIDs(GetConflictingVirtualXIDs(InvalidTransactionId, InvalidOid),
                                           PSC_CONFLICT_TABLESPACE);
}

void ResolveRecoveryConflictWithDatabase(Oid dbid)
{
    /* No grace period: the database is going away. */
    while (CountDBBackends(dbid) > 0) {
        CancelDBBackends(dbid, PSC_CONFLICT_DATABASE, true);
        qx_usleep(10000);
    }
}

void SendRecoveryConflictWithBufferPin(int reason)
{
    /* Each backend decides by itself whether it holds the pin. */
    CancelDBBackends(InvalidOid, ProcSignalCause(reason), false);
}

// Makes one wait, not a loop: it returns after the first wake-up, whether or not the pin is gone,
// so the caller has to check the pin again.
void ResolveRecoveryConflictWithBufferPin()
{
    TimestampMicros limit = GetStandbyLimitTime();
    TimestampMicros now = GetCurrentTimestamp();
    bool timerSet = false;

    // Past the limit the request goes out at once and no timer is set, so the wait below relies on
    // being woken by another process.
    if (limit != 0 && now >= limit) {
        SendRecoveryConflictWithBufferPin(PSC_CONFLICT_BUFFERPIN);
    } else {
        // Without a limit only the deadlock check is armed: now merely fills the limit argument,
        // and the last argument is true.
        if (!enable_standby_sig_alarm(now, limit == 0 ? now : limit, limit == 0))
            ereport(FATAL, (errmsg("could not set timer for process wakeup")));
        timerSet = true;
    }
    // Wakes for the release of the pin or for the timer; the flags below tell which.
    ProcWaitForSignal();
    if (timerSet && !disable_standby_sig_alarm())
        ereport(FATAL, (errmsg("could not disable timer for process wakeup")));

    /* The handler only noted the expiry: the requests are sent here, outside it. */
    if (standby_limit_expired)
        SendRecoveryConflictWithBufferPin(PSC_CONFLICT_BUFFERPIN);
    else if (standby_deadlock_expired)
        SendRecoveryConflictWithBufferPin(PSC_CONFLICT_DEADLOCK);
    // Cleared after use, so an old expiry is not taken for a new one in the next wait.
    standby_limit_expired = 0;
    standby_deadlock_expired = 0;
}

// Run in a backend that may be part of the deadlock: it cancels its own statement if it holds a
// pin replay waits for, and otherwise does nothing.
void CheckRecoveryConflictDeadlock()
{
    if (!HoldingBufferPinThatDelaysRecovery())
        return;
    ereport(ERROR, (errcode(ERRCODE_T_R_DEADLOCK_DETECTED),
                    errmsg("canceling statement due to conflict with recovery"),
                    errdetail("User transaction caused buffer deadlock with recovery.")));
}

/* ---- Recovery locks ---- */

void StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid)
{
    /* Seen again after a restart of replay: the transaction ended and its lock with it. */
    if (!TransactionIdIsValid(xid) || TransactionIdDidCommit(xid) || TransactionIdDidAbort(xid))
        return;
    elog(trace_recovery(DEBUG4), "adding recovery lock: db %u rel %u", dbOid, relOid);
    // Listed before it is acquired, so either path below ends with one entry for one acquisition.
    // The release functions work from this list alone.
    RecoveryLockList.push_back(StandbyLockEntry{xid, dbOid, relOid});
    LockTag tag = relation_tag(dbOid, relOid);
    // Tried without waiting first; only a refusal leads to the slower path, which returns with the
    // lock held.
    if (LockAcquireExtended(&tag, AccessExclusiveLock, true, true, false) == AcquireNotAvailable)
        ResolveRecoveryConflictWithLock(dbOid, relOid);
}

void StandbyReleaseLockTree(TransactionId xid, int nsubxids, const TransactionId *subxids)
{
    /* An invalid xid would release everything: a tree always has its own. */
    if (!TransactionIdIsValid(xid))
        return;
    // Locks may be listed under the top xid or under a subtransaction's, so each is searched for;
    // xids without locks change nothing.
    StandbyReleaseLocks(xid);
    for (int i = 0; i < nsubxids; i++)
        StandbyReleaseLocks(subxids[i]);
}

void StandbyReleaseAllLocks()
{
    elog(trace_recovery(DEBUG2), "release all standby locks");
    StandbyReleaseLocks(InvalidTransactionId);
}

// Drops locks of transactions that are no longer running, for those whose end was never replayed.
// The xids passed are the ones still running; prepared transactions keep their locks even when not
// listed.
void StandbyReleaseOldLocks(int nxids, const TransactionId *xids)
{
    release_locks_if([&](const StandbyLockEntry &lock) {
        for (int i = 0; i < nxids; i++)
            if (xids[i] == lock.xid)
                return false;
        return !StandbyTransactionIdIsPrepared(lock.xid);
    });
}

int StandbyRecoveryLockCount()
{
    // Counts entries, so a relation locked twice counts twice.
    return int(RecoveryLockList.size());
}

/* ---- The records ---- */

void standby_redo(XLogRecPtr, XLogRecordHeader *record)
{
    /* Without hot standby the records are read and not applied. */
    if (standbyState == StandbyStateOff)
        return;

    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    char *data = reinterpret_cast<char *>(record) + SizeOfXLogRecord;
    if (info == XLOG_STANDBY_LOCK) {
        int32 count;
        // Copied out because record data need not be aligned for direct access.
        memcpy(&count, data, sizeof(count));
        for (int32 i = 0; i < count; i++) {
            StandbyLockEntry lock;
            // The entries lie packed behind the header: entry i starts at MinSizeOfStandbyLocks +
            // i * sizeof(StandbyLockEntry).
            memcpy(&lock, data + MinSizeOfStandbyLocks + sizeof(StandbyLockEntry) * (size_t) i, sizeof(lock));
            // May wait for conflicting queries, which holds up replay of all later records.
            StandbyAcquireAccessExclusiveLock(lock.xid, lock.dbOid, lock.relOid);
        }
    } else if (info == XLOG_RUNNING_XACTS) {
        RunningXactsRecord xlrec;
        memcpy(&xlrec, data, MinSizeOfRunningXacts);
        // A negative count is taken as an empty list here.
        std::vector<TransactionId> xids((size_t) std::max(xlrec.xidCount, 0));
        if (!xids.empty())
            memcpy(xids.data(), data + MinSizeOfRunningXacts, sizeof(TransactionId) * xids.size());
        RunningTransactionsData running{xlrec.xidCount,         xlrec.subxidOverflow,         xlrec.nextXid,
                                        xlrec.oldestRunningXid, xlrec.latestCompletedXid, xids.data()};
        // The xids stay owned by the local vector, which is gone once this call is over.
        ProcArrayApplyRecoveryInfo(&running);
    } else {
        // Skipping an unknown record could leave the standby's state wrong unnoticed, so replay
        // stops.
        elog(PANIC, "standby_redo: unknown op code %u", info);
    }
}

// Appends a readable form of a record and changes no state. It must follow the same layout as
// standby_redo; an unknown kind is only named, so that a log can still be printed.
void standby_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    if (info == XLOG_STANDBY_LOCK) {
        int32 count;
        memcpy(&count, rec, sizeof(count));
        appendStringInfoString(buf, "AccessExclusive locks:");
        for (int32 i = 0; i < count; i++) {
            StandbyLockEntry lock;
            memcpy(&lock, rec + MinSizeOfStandbyLocks + sizeof(StandbyLockEntry) * (size_t) i, sizeof(lock));
            appendStringInfo(buf, " xid %u db %u rel %u", lock.xid, lock.dbOid, lock.relOid);
        }
    } else if (info == XLOG_RUNNING_XACTS) {
        RunningXactsRecord xlrec;
        memcpy(&xlrec, rec, MinSizeOfRunningXacts);
        appendStringInfoString(buf, " running xacts:");
        appendStringInfo(buf, " nextXid %u latestCompletedXid %u oldestRunningXid %u", xlrec.nextXid,
                         xlrec.latestCompletedXid, xlrec.oldestRunningXid);
        if (xlrec.xidCount > 0) {
            appendStringInfo(buf, "; %d xacts:", xlrec.xidCount);
            for (int32 i = 0; i < xlrec.xidCount; i++) {
                TransactionId xid;
                memcpy(&xid, rec + MinSizeOfRunningXacts + sizeof(TransactionId) * (size_t) i, sizeof(xid));
                appendStringInfo(buf, " %u", xid);
            }
        }
        if (xlrec.subxidOverflow)
            appendStringInfoString(buf, "; subxid ovf");
    } else {
        appendStringInfoString(buf, "UNKNOWN");
    }
}

/* ---- Logging on the primary ---- */

void LogAccessExclusiveLockPrepare()
{
    /* The xid is taken before the partition lock, since assigning one may itself take locks. */
    (void) GetTopTransactionId();
}

// Logs one lock under the top transaction's xid, so that replay can release it when that
// transaction ends.
void LogAccessExclusiveLock(Oid dbOid, Oid relOid)
{
    StandbyLockEntry lock{GetTopTransactionId(), dbOid, relOid};
    LogAccessExclusiveLocks(1, &lock);
}

// Writes the count followed by the entries. Both readers expect the first entry at
// MinSizeOfStandbyLocks, so that must equal the size of the count.
void LogAccessExclusiveLocks(int nlocks, const StandbyLockEntry *locks)
{
    int32 count = nlocks;
    (void) insert_standby_record(XLOG_STANDBY_LOCK, &count, sizeof(count), locks,
                                 uint32(sizeof(StandbyLockEntry) * (size_t) nlocks));
}

// Logs the locks first and the running transactions second, and returns the snapshot's next xid to
// the caller.
void LogStandbySnapshot(TransactionId *nextXid)
{
    StandbyLockEntry *locks;
    int nlocks = GetRunningTransactionLocks(&locks);
    if (nlocks > 0)
        LogAccessExclusiveLocks(nlocks, locks);
    // The array belongs to this function and is freed even when it holds no locks.
    pfree(locks);

    /* Written last and under XidCounterLock: a standby serves queries once it has applied it. */
    RunningTransactions running = GetRunningTransactionData();
    LogCurrentRunningXacts(running);
    // The lock was taken inside GetRunningTransactionData and is released only after the record is
    // inserted, so no xid can be assigned between the snapshot and its place in the log.
    LWLockRelease(XidCounterLock);
    *nextXid = running->nextXid;
}
