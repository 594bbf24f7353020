/*
 * Checkpoints and restartpoints: fixing the redo position, flushing every
 * shared cache, the checkpoint record and the control-file update, keeping
 * and removing old segments, the checkpoint log lines, and the shutdown
 * checkpoint.
 */
#include "corvex.h"

#include "access/clog.h"
#include "access/multixact.h"
#include "access/rmgr.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogarchive.h"
#include "access/xlogrecovery.h"
#include "access/xlogutils.h"
#include "catalog/qx_control.h"
#include "miscadmin.h"
#include "port/sysutil.h"
#include "qxmaster/qxstat.h"
#include "storage/bufmgr.h"
#include "storage/lwlock.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/relmapper.h"
#include "utils/timestamp.h"

#include <cstring>
#include <ctime>

namespace {

// Strict order, log id first: {0, 9} precedes {1, 0}, and a segment does not precede itself.
bool seg_precedes(XLogSegNo a, XLogSegNo b)
{
    return a.log < b.log || (a.log == b.log && a.seg < b.seg);
}

/* The segment holding a position (its own, not the previous byte's). */
XLogSegNo seg_of(XLogRecPtr p)
{
    // Used for redo positions, where a record begins: a redo exactly on a boundary belongs to the
    // segment that starts there.
    return {p.xlogid, XLByteToSeg(p)};
}

/* Whole seconds and milliseconds of a span of microseconds, for the report. */
struct SecsMsecs {
    // msecs stays within 0 to 999, which the "%ld.%03d" output relies on: 1 and 5 print as 1.005.
    long secs;
    int msecs;
};

SecsMsecs split_usecs(uint64 usecs)
{
    // Truncates, does not round: 2345678 microseconds become 2 seconds and 345 milliseconds.
    return {long(usecs / 1000000), int((usecs % 1000000) / 1000)};
}

SecsMsecs elapsed(TimestampMicros start, TimestampMicros stop)
{
    long secs;
    int usecs;
    TimestampDifference(start, stop, &secs, &usecs);
    return {secs, usecs / 1000};
}

/*
 * Removes what the checkpoint made unnecessary: everything before the
 * segment of the previous redo position, less what wal_keep_segments keeps.
 */
void remove_old_segments(XLogSegNo cutoff, XLogRecPtr endptr)
{
    // A zero cutoff means the control file held no earlier redo position, so nothing can be judged
    // removable.
    if (cutoff.log == 0 && cutoff.seg == 0)
        return;
    // Can only move the cutoff further back, so wal_keep_segments never causes more to be removed.
    KeepLogSeg(endptr, &cutoff.log, &cutoff.seg);
    // The cutoff segment itself must survive, so the one before it is passed on. With the previous
    // redo in {0, 9}, the end of WAL in {0, 12} and wal_keep_segments 5, the cutoff becomes {0, 7}
    // and {0, 6} is passed.
    cutoff = PrevLogSeg(cutoff);
    RemoveOldXlogFiles(cutoff.log, cutoff.seg, endptr);
}

} // namespace

// logId and logSeg are input and output: the oldest segment to keep, lowered when
// wal_keep_segments asks for more and otherwise left alone.
void KeepLogSeg(XLogRecPtr recptr, uint32 *logId, uint32 *logSeg)
{
    if (wal_keep_segments == 0)
        return;
    uint32 log = recptr.xlogid;
    uint32 seg = XLByteToSeg(recptr);
    // The count is split into whole log ids and a remainder. With P segments per log id, keeping P
    // + 3 from {5, 1} gives 1 and 3: log becomes 4, and since 3 exceeds 1 a further log id is
    // borrowed, giving {3, P - 2}.
    uint32 back_logs = uint32(wal_keep_segments) / XLogSegsPerFile;
    uint32 back_segs = uint32(wal_keep_segments) % XLogSegsPerFile;

    /* Nothing before segment 1 of log id 0 exists: that is as far back as it goes. */
    XLogSegNo keep = {0, 1};
    // Tested before subtracting because the values are unsigned and would wrap. When the count
    // reaches back past log id 0, keep stays at its initial {0, 1}.
    if (back_logs <= log) {
        log -= back_logs;
        if (back_segs <= seg)
            keep = {log, seg - back_segs};
        else if (log > 0)
            keep = {log - 1, seg + XLogSegsPerFile - back_segs};
    }
    // The subtraction can land exactly on the segment that does not exist: 4 segments back from
    // {0, 4} is {0, 0}, raised here to {0, 1}.
    if (keep.log == 0 && keep.seg == 0)
        keep = {0, 1};
    if (seg_precedes(keep, {*logId, *logSeg})) {
        *logId = keep.log;
        *logSeg = keep.seg;
    }
}

void LogCheckpointStart(int flags, bool restartpoint)
{
    // Both formats must keep seven %s in the same order as the arguments, so a new flag has to be
    // added to both. Flags that are not set print as empty strings.
    elog(LOG, restartpoint ? "restartpoint starting:%s%s%s%s%s%s%s" : "checkpoint starting:%s%s%s%s%s%s%s",
         (flags & CKPT_SHUTDOWN) ? " shutdown" : "", (flags & CKPT_END_OF_RECOVERY) ? " end-of-recovery" : "",
         (flags & CKPT_IMMEDIATE) ? " immediate" : "", (flags & CKPT_FORCE) ? " force" : "",
         (flags & CKPT_WAIT) ? " wait" : "", (flags & CKPT_CAUSE_WAL) ? " xlog" : "",
         (flags & CKPT_CAUSE_TIME) ? " time" : "");
}

void LogCheckpointEnd(bool restartpoint)
{
    // Uses the time stamps and counters gathered since the caller last reset CheckpointStats, so
    // it must run while CheckpointRunLock is still held, before another run clears them.
    CheckpointStatsData &st = CheckpointStats;
    st.ckpt_end_t = GetCurrentTimestamp();
    SecsMsecs write = elapsed(st.ckpt_write_t, st.ckpt_sync_t);
    SecsMsecs sync = elapsed(st.ckpt_sync_t, st.ckpt_sync_end_t);

    /* The statistics count the times whether or not anything is logged. */
    BgWriterStats.checkpointWriteTime += int64(write.secs) * 1000 + write.msecs;
    // Widened to int64 before multiplying, since long may have only 32 bits: 2 s and 345 ms add
    // 2345.
    BgWriterStats.checkpointSyncTime += int64(sync.secs) * 1000 + sync.msecs;

    if (!log_checkpoints)
        return;
    SecsMsecs total = elapsed(st.ckpt_start_t, st.ckpt_end_t);
    SecsMsecs longest = split_usecs(st.ckpt_longest_sync);
    // With no file synced the average is reported as 0, avoiding a division by zero.
    SecsMsecs average = split_usecs(st.ckpt_sync_rels > 0 ? st.ckpt_agg_sync_time / uint64(st.ckpt_sync_rels) : 0);
    elog(LOG,
         restartpoint
             ? "restartpoint complete: wrote %d buffers (%.1f%%); %d transaction log file(s) added, %d removed, %d "
               "recycled; write=%ld.%03d s, sync=%ld.%03d s, total=%ld.%03d s; sync files=%d, longest=%ld.%03d s, "
               "average=%ld.%03d s"
             : "checkpoint complete: wrote %d buffers (%.1f%%); %d transaction log file(s) added, %d removed, %d "
               "recycled; write=%ld.%03d s, sync=%ld.%03d s, total=%ld.%03d s; sync files=%d, longest=%ld.%03d s, "
               "average=%ld.%03d s",
         st.ckpt_bufs_written, double(st.ckpt_bufs_written) * 100.0 / NBuffers, st.ckpt_segs_added,
         st.ckpt_segs_removed, st.ckpt_segs_recycled, write.secs, write.msecs, sync.secs, sync.msecs, total.secs,
         total.msecs, st.ckpt_sync_rels, longest.secs, longest.msecs, average.secs, average.msecs);
}

// Used by checkpoints and restartpoints alike. The redo position must be fixed before the call:
// changes logged before it reach disk here, and later ones are replayed from WAL.
void CheckPointGuts(XLogRecPtr checkPointRedo, int flags)
{
    CheckPointCLOG();
    CheckPointSUBTRANS();
    CheckPointMultiXact();
    CheckPointPredicate();
    CheckPointRelationMap();
    CheckPointBuffers(flags);
    CheckPointTwoPhase(checkPointRedo);
}

// Redo is fixed under WalInsertionLock, running commits are awaited, counters collected, caches
// flushed, the record written, and only then is the control file switched over. A crash at any
// earlier step leaves the previous checkpoint as the starting point.
void CreateCheckPoint(int flags)
{
    // An end-of-recovery checkpoint counts as a shutdown one: it writes the same record type, and
    // no other WAL may appear between redo and the record.
    bool shutdown = (flags & (CKPT_SHUTDOWN | CKPT_END_OF_RECOVERY)) != 0;
    if (RecoveryInProgress() && !(flags & CKPT_END_OF_RECOVERY))
        elog(ERROR, "can't create a checkpoint during recovery");

    // Shared with CreateRestartPoint, so only one of the two runs at a time. It also guards
    // CheckpointStats, and every normal return must release it.
    LWLockAcquire(CheckpointRunLock, LWM_EXCLUSIVE);
    CheckpointStats = {};
    CheckpointStats.ckpt_start_t = GetCurrentTimestamp();

    START_CRIT_SECTION();
    // Written before the real work, so a crash during the shutdown finds STATE_SHUTTING_DOWN and
    // not a finished shutdown.
    if (shutdown) {
        LWLockAcquire(ControlDataLock, LWM_EXCLUSIVE);
        ControlFile->state = STATE_SHUTTING_DOWN;
        ControlFile->time = int64(time(nullptr));
        UpdateControlFile();
        LWLockRelease(ControlDataLock);
    }
    /* Before the redo position is fixed: unlinks requested from here on wait for the next cycle. */
    smgrpreckpt();

    CheckPointRecord checkPoint;
    // Clears the padding too, because the struct goes into WAL byte for byte. Fields not filled
    // below, such as oldestActiveXid in a shutdown checkpoint, stay zero.
    memset(&checkPoint, 0, sizeof(checkPoint));
    checkPoint.time = int64(time(nullptr));
    if (!shutdown && wal_level >= WAL_LEVEL_HOT_STANDBY)
        checkPoint.oldestActiveXid = GetOldestActiveTransactionId();

    XLogCtlInsert *Insert = &XLogCtl->Insert;
    // Held from the idle test until redo is published, so no record can slip in between.
    LWLockAcquire(WalInsertionLock, LWM_EXCLUSIVE);
    if (!(flags & (CKPT_SHUTDOWN | CKPT_END_OF_RECOVERY | CKPT_FORCE))) {
        /* Nothing inserted since the last checkpoint record, which was its own redo position: skip. */
        XLogRecPtr curInsert = XLogInsertPosition(Insert);
        // Two conditions are needed: the insert position is directly behind the last checkpoint
        // record, and that record began at its own redo. If other records lay between redo and the
        // record, the second fails and a new checkpoint is made.
        if (XLByteEQ(curInsert, XLogRecPtrAdvance(ControlFile->checkPoint, SizeOfCheckpointRecord)) &&
            XLByteEQ(ControlFile->checkPoint, ControlFile->checkPointCopy.redo)) {
            LWLockRelease(WalInsertionLock);
            LWLockRelease(CheckpointRunLock);
            END_CRIT_SECTION();
            return;
        }
    }
    if (flags & CKPT_END_OF_RECOVERY)
        LocalSetXLogInsertAllowed();

    checkPoint.ThisTimeLineID = ThisTimeLineID;
    checkPoint.fullPageWrites = Insert->fullPageWrites;
    /* The redo position is where the next record goes: a new page when this one has no room for a header. */
    if (INSERT_FREESPACE(Insert) < SizeOfXLogRecord)
        (void) AdvanceXLInsertBuffer(false);
    checkPoint.redo = XLogInsertPosition(Insert);
    SpinAcquire(&XLogCtl->infoLock);
    // Published before the insertion lock is released. Inserters use this value to decide whether
    // a page needs a full image; one working with the old value could omit the image for the first
    // change after the new redo.
    RedoRecPtr = XLogCtl->Insert.RedoRecPtr = checkPoint.redo;
    SpinRelease(&XLogCtl->infoLock);
    LWLockRelease(WalInsertionLock);

    // Logged after the lock is released, so writing the message does not hold up WAL inserts, and
    // a skipped checkpoint leaves no start line.
    if (log_checkpoints)
        LogCheckpointStart(flags, false);

    /*
     * A transaction inside its commit critical section may have logged its
     * commit before the redo position but not yet set its commit-log bit:
     * the flush below must see the bit.
     */
    TransactionId *inCommitXids;
    // Taken after redo is fixed, and only the transactions in this list are awaited. One that
    // enters its commit later logs it after redo, so replay sets its bit.
    int nInCommit = GetTransactionsInCommit(&inCommitXids);
    if (nInCommit > 0) {
        do {
            qx_usleep(10000);
        } while (HaveTransactionsInCommit(inCommitXids, nInCommit));
    }
    pfree(inCommitXids);

    LWLockAcquire(XidCounterLock, LWM_SHARED);
    checkPoint.nextXid = ShmemVariableCache->xidCounter;
    checkPoint.oldestXid = ShmemVariableCache->frozenHorizonXid;
    checkPoint.oldestXidDB = ShmemVariableCache->frozenHorizonDatabase;
    LWLockRelease(XidCounterLock);
    checkPoint.nextXidEpoch = ControlFile->checkPointCopy.nextXidEpoch;
    // A smaller nextXid than in the last checkpoint means the 32-bit counter wrapped: from
    // 4294967000 in epoch 0 to 500 gives epoch 1. This detects one wrap between two checkpoints,
    // not several.
    if (checkPoint.nextXid < ControlFile->checkPointCopy.nextXid)
        checkPoint.nextXidEpoch++;

    LWLockAcquire(OidCounterLock, LWM_SHARED);
    checkPoint.nextOid = ShmemVariableCache->oidCounter;
    // OIDs already covered by an earlier WAL record can be handed out without a new one, so an
    // online checkpoint records the end of that range: counter 20000 with 8000 prelogged gives
    // 28000. At shutdown no more are handed out, and the exact counter is kept.
    if (!shutdown)
        checkPoint.nextOid += ShmemVariableCache->oidsPrelogged;
    LWLockRelease(OidCounterLock);

    MultiXactGetCheckptMulti(shutdown, &checkPoint.nextMulti, &checkPoint.nextMultiOffset);

    /* The flush work may fail with an ordinary error: the checkpoint is then simply not done. */
    END_CRIT_SECTION();
    CheckPointGuts(checkPoint.redo, flags);

    // Logged before the checkpoint record and after redo, so a replay starting at this redo meets
    // the snapshot.
    if (!shutdown && wal_level >= WAL_LEVEL_HOT_STANDBY)
        LogStandbySnapshot(&checkPoint.nextXid);

    START_CRIT_SECTION();
    XLogRecordChunk rdata{reinterpret_cast<char *>(&checkPoint), uint32(sizeof(checkPoint)), 0, false, nullptr};
    XLogRecPtr recptr = XLogInsert(RM_XLOG_ID, shutdown ? WAL_CHECKPOINT_SHUTDOWN : WAL_CHECKPOINT_ONLINE, &rdata);
    // The record must be on disk before the control file names it; otherwise a crash could leave
    // the control file pointing at WAL that was never written.
    XLogFlush(recptr);

    if (shutdown) {
        /* After a shutdown checkpoint nothing may follow it in the WAL. */
        LocalXLogInsertAllowed = (flags & CKPT_END_OF_RECOVERY) ? -1 : 0;
        // Redo was the next insert position, so it equals the start of the checkpoint record only
        // if nothing was inserted in between.
        if (!XLByteEQ(checkPoint.redo, LastInsertedRecordStart))
            ereport(PANIC,
                    (errmsg("concurrent transaction log activity while database system is shutting down")));
    }

    // Must be read before checkPointCopy is overwritten: this is the previous checkpoint's redo,
    // and keeping WAL from there on keeps that checkpoint usable.
    XLogSegNo cutoff = seg_of(ControlFile->checkPointCopy.redo);

    LWLockAcquire(ControlDataLock, LWM_EXCLUSIVE);
    if (shutdown)
        ControlFile->state = STATE_SHUT_DOWN;
    ControlFile->prevCheckPoint = ControlFile->checkPoint;
    // The start of the record, where recovery begins reading it. recptr is its end and serves for
    // flushing and for file removal.
    ControlFile->checkPoint = LastInsertedRecordStart;
    ControlFile->checkPointCopy = checkPoint;
    ControlFile->time = int64(time(nullptr));
    ControlFile->minRecoveryPoint = {0, 0};
    UpdateControlFile();
    LWLockRelease(ControlDataLock);

    SpinAcquire(&XLogCtl->infoLock);
    // Epoch and xid are stored under one spinlock hold, because they form one value and a mixed
    // pair would be off by a whole epoch.
    XLogCtl->ckptXidEpoch = checkPoint.nextXidEpoch;
    XLogCtl->ckptXid = checkPoint.nextXid;
    SpinRelease(&XLogCtl->infoLock);
    END_CRIT_SECTION();

    // Carries out the unlinks held back since smgrpreckpt. It has to wait for the control file
    // update: until then a crash would replay from the old redo position and might need those
    // files.
    smgrpostckpt();

    remove_old_segments(cutoff, recptr);
    // No segments are prepared when no ordinary WAL activity follows this checkpoint.
    if (!shutdown)
        PreallocXlogFiles(recptr);
    // An end-of-recovery checkpoint still runs inside recovery and skips this.
    if (!RecoveryInProgress())
        TruncateSUBTRANS(GetOldestXmin(true, false));

    LogCheckpointEnd(false);
    LWLockRelease(CheckpointRunLock);
}

// Only remembers a replayed checkpoint as a candidate; the flushing is left to CreateRestartPoint.
// Both early returns leave the stored candidate as it was, so an older one can still be used.
void RecoveryRestartPoint(const CheckPointRecord *checkPoint)
{
    for (int rmid = 0; rmid <= RM_MAX_ID; rmid++) {
        bool (*safe)() = RmgrTable[rmid].rm_safe_restartpoint;
        // A resource manager without a callback has no objection; a single one that answers false
        // is enough to pass over this checkpoint.
        if (safe != nullptr && !safe()) {
            elog(trace_recovery(DEBUG2), "RM %d not safe to record restart point at %X/%X", rmid,
                 checkPoint->redo.xlogid, checkPoint->redo.xrecoff);
            return;
        }
    }
    if (XLogHaveInvalidPages()) {
        elog(trace_recovery(DEBUG2),
             "could not record restart point at %X/%X because there are unresolved references to invalid pages",
             checkPoint->redo.xlogid, checkPoint->redo.xrecoff);
        return;
    }
    SpinAcquire(&XLogCtl->infoLock);
    // The position and the record are stored as a pair under the spinlock, and CreateRestartPoint
    // copies them the same way.
    XLogCtl->lastCheckPointRecPtr = ReadRecPtr;
    XLogCtl->lastCheckPoint = *checkPoint;
    SpinRelease(&XLogCtl->infoLock);
}

// A checkpoint for a server in recovery: since it cannot write WAL, the control file is pointed at
// a checkpoint record already replayed. Returns true only when the flush was carried out.
bool CreateRestartPoint(int flags)
{
    LWLockAcquire(CheckpointRunLock, LWM_EXCLUSIVE);
    XLogRecPtr lastCheckPointRecPtr;
    CheckPointRecord lastCheckPoint;
    // Works on local copies, so a newer candidate stored by replay in the meantime does not change
    // the position halfway through.
    SpinAcquire(&XLogCtl->infoLock);
    lastCheckPointRecPtr = XLogCtl->lastCheckPointRecPtr;
    lastCheckPoint = XLogCtl->lastCheckPoint;
    SpinRelease(&XLogCtl->infoLock);

    if (!RecoveryInProgress()) {
        ereport(DEBUG2, (errmsg("skipping restartpoint, recovery has already ended")));
        LWLockRelease(CheckpointRunLock);
        return false;
    }

    // Nothing to do when no candidate was stored, or when its redo is not beyond the control
    // file's. Equal positions also skip.
    if (XLogRecPtrIsInvalid(lastCheckPointRecPtr) ||
        XLByteLE(lastCheckPoint.redo, ControlFile->checkPointCopy.redo)) {
        ereport(DEBUG2, (errmsg("skipping restartpoint, already performed at %X/%X", lastCheckPoint.redo.xlogid,
                                lastCheckPoint.redo.xrecoff)));
        UpdateMinRecoveryPoint({0, 0}, true);
        // Even with no work to do, a shutdown must leave its state in the control file.
        if (flags & CKPT_SHUTDOWN) {
            LWLockAcquire(ControlDataLock, LWM_EXCLUSIVE);
            ControlFile->state = STATE_SHUT_DOWN_IN_RECOVERY;
            ControlFile->time = int64(time(nullptr));
            UpdateControlFile();
            LWLockRelease(ControlDataLock);
        }
        LWLockRelease(CheckpointRunLock);
        return false;
    }

    LWLockAcquire(WalInsertionLock, LWM_EXCLUSIVE);
    SpinAcquire(&XLogCtl->infoLock);
    // Takes the same two locks as CreateCheckPoint does when it publishes its redo position.
    XLogCtl->Insert.RedoRecPtr = lastCheckPoint.redo;
    SpinRelease(&XLogCtl->infoLock);
    LWLockRelease(WalInsertionLock);

    CheckpointStats = {};
    CheckpointStats.ckpt_start_t = GetCurrentTimestamp();
    if (log_checkpoints)
        LogCheckpointStart(flags, true);

    CheckPointGuts(lastCheckPoint.redo, flags);

    // The previous redo again, read before the update below may replace it.
    XLogSegNo cutoff = seg_of(ControlFile->checkPointCopy.redo);

    LWLockAcquire(ControlDataLock, LWM_EXCLUSIVE);
    /* An end-of-recovery checkpoint may have got there first: then the control file stays as it is. */
    if (ControlFile->state == STATE_IN_ARCHIVE_RECOVERY &&
        XLByteLT(ControlFile->checkPointCopy.redo, lastCheckPoint.redo)) {
        ControlFile->prevCheckPoint = ControlFile->checkPoint;
        // The start of the replayed checkpoint record, saved by RecoveryRestartPoint from
        // ReadRecPtr.
        ControlFile->checkPoint = lastCheckPointRecPtr;
        ControlFile->checkPointCopy = lastCheckPoint;
        ControlFile->time = int64(time(nullptr));
        if (flags & CKPT_SHUTDOWN)
            ControlFile->state = STATE_SHUT_DOWN_IN_RECOVERY;
        UpdateControlFile();
    }
    LWLockRelease(ControlDataLock);

    if (cutoff.log != 0 || cutoff.seg != 0) {
        // No local insert position exists during recovery, so the standby's flush position marks
        // the end of WAL.
        XLogRecPtr endptr = GetStandbyFlushRecPtr();
        remove_old_segments(cutoff, endptr);
        PreallocXlogFiles(endptr);
    }
    if (EnableHotStandby)
        TruncateSUBTRANS(GetOldestXmin(true, false));

    LogCheckpointEnd(true);
    // Zero means that no transaction time is known, and the detail line is then left out.
    TimestampMicros xtime = GetLatestXTime();
    ereport(log_checkpoints ? LOG : DEBUG2,
            (errmsg("recovery restart point at %X/%X", lastCheckPoint.redo.xlogid, lastCheckPoint.redo.xrecoff),
             xtime ? errdetail("last completed transaction was at log time %s", timestamptz_to_str(xtime)) : 0));
    // Released before the external cleanup command, so a slow one does not block the next
    // restartpoint or checkpoint.
    LWLockRelease(CheckpointRunLock);

    /* The cleanup command may remove what the restartpoint no longer needs from the archive. */
    if (XLogCtl->cleanupCommand[0] != '\0')
        ExecuteRecoveryCommand(XLogCtl->cleanupCommand, "archive_cleanup_command", false);
    return true;
}

void ShutdownXLOG(int, Datum)
{
    ereport(LOG, (errmsg("shutting down")));
    if (RecoveryInProgress()) {
        // The result can be ignored: a restartpoint skipped for lack of a newer candidate has
        // already recorded the shutdown state.
        CreateRestartPoint(CKPT_SHUTDOWN | CKPT_IMMEDIATE);
    } else {
        /* The shutdown checkpoint then starts a segment of its own, archived with the next one. */
        if (XLogArchivingActive() && XLogArchiveCommand[0] != '\0')
            (void) RequestXLogSwitch();
        CreateCheckPoint(CKPT_SHUTDOWN | CKPT_IMMEDIATE);
    }
    // These caches are closed only after the checkpoint, because CheckPointGuts still flushes
    // them.
    ShutdownCLOG();
    ShutdownSUBTRANS();
    ShutdownMultiXact();
    ereport(LOG, (errmsg("database system is shut down")));
}
