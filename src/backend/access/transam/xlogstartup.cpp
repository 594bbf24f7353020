/*
 * The start-up and recovery driver: from whatever the data directory holds
 * to a running database. Reports how the server last stopped, finds the
 * checkpoint to start from, replays WAL through the resource managers up to
 * the end of the log or a recovery target, and closes recovery: a new
 * timeline after archive recovery, insertion placed at the end of the log,
 * the end-of-recovery checkpoint, the cluster "in production".
 */
#include "corvex.h"

#include "access/clog.h"
#include "access/multixact.h"
#include "access/rmgr.h"
#include "access/subtrans.h"
#include "access/timeline.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogarchive.h"
#include "access/xlogbackup.h"
#include "access/xlogreader.h"
#include "access/xlogrecovery.h"
#include "access/xlogutils.h"
#include "catalog/qx_control.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/startup.h"
#include "qxmaster/qxstat.h"
#include "replication/walreceiver.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/qmsignal.h"
#include "storage/reinit.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

XLogRecPtr LastRec = {0, 0};
bool bgwriterLaunched = false;

namespace {

/* A record link must leave room for a record header after a short page header. */
bool valid_record_link(XLogRecPtr ptr)
{
    uint32 off = ptr.xrecoff % XLOG_BLCKSZ;
    return off >= SizeOfXLogShortPHD && off <= XLOG_BLCKSZ - SizeOfXLogRecord;
}

CheckPointRecord checkpoint_body(const XLogRecordHeader *record)
{
    CheckPointRecord body;
    memcpy(&body, reinterpret_cast<const char *>(record) + SizeOfXLogRecord, sizeof(body));
    return body;
}

bool is_shutdown_checkpoint(const XLogRecordHeader *record)
{
    return (record->xl_info & XLR_RMGR_INFO_MASK) == WAL_CHECKPOINT_SHUTDOWN;
}

/* Skips the permanent xids 0, 1 and 2 on wraparound. */
TransactionId next_normal_xid(TransactionId xid)
{
    xid++;
    if (!TransactionIdIsNormal(xid))
        xid = FirstNormalTransactionId;
    return xid;
}

void report_last_shutdown()
{
    const char *when = str_time(ControlFile->time);
    switch (ControlFile->state) {
    case STATE_SHUT_DOWN:
        ereport(LOG, (errmsg("database system was shut down at %s", when)));
        break;
    case STATE_SHUT_DOWN_IN_RECOVERY:
        ereport(LOG, (errmsg("database system was shut down in recovery at %s", when)));
        break;
    case STATE_SHUTTING_DOWN:
        ereport(LOG, (errmsg("database system shutdown was interrupted; last known up at %s", when)));
        break;
    case STATE_IN_CRASH_RECOVERY:
        ereport(LOG, (errmsg("database system was interrupted while in recovery at %s", when),
                      errhint("This probably means that some data is corrupted and you will have to use the last "
                              "backup for recovery.")));
        break;
    case STATE_IN_ARCHIVE_RECOVERY:
        ereport(LOG, (errmsg("database system was interrupted while in recovery at log time %s",
                             str_time(ControlFile->checkPointCopy.time)),
                      errhint("If this has occurred more than once some data might be corrupted and you might need "
                              "to choose an earlier recovery target.")));
        break;
    default:
        ereport(LOG, (errmsg("database system was interrupted; last known up at %s", when)));
        break;
    }
}

void report_archive_recovery_start()
{
    if (StandbyMode)
        ereport(LOG, (errmsg("entering standby mode")));
    else if (recoveryTarget == TARGET_XID)
        ereport(LOG, (errmsg("starting point-in-time recovery to XID %u", recoveryTargetXid)));
    else if (recoveryTarget == TARGET_TIME)
        ereport(LOG, (errmsg("starting point-in-time recovery to %s", timestamptz_to_str(recoveryTargetTime))));
    else if (recoveryTarget == TARGET_NAME)
        ereport(LOG, (errmsg("starting point-in-time recovery to \"%s\"", recoveryTargetName)));
    else
        ereport(LOG, (errmsg("starting archive recovery")));
}

/* The start-up routine of every manager that has one, in id order. */
void call_rmgr_startups()
{
    for (const RmgrData &rmgr : RmgrTable)
        if (rmgr.rm_startup != nullptr)
            rmgr.rm_startup();
}

void call_rmgr_cleanups()
{
    for (const RmgrData &rmgr : RmgrTable)
        if (rmgr.rm_cleanup != nullptr)
            rmgr.rm_cleanup();
}

/* Moves the next xid past a replayed record's xid, so that no xid is handed out twice. */
void advance_next_xid(TransactionId xid)
{
    if (!TransactionIdIsValid(xid))
        return;
    LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
    if (TransactionIdFollowsOrEquals(xid, ShmemVariableCache->xidCounter))
        ShmemVariableCache->xidCounter = next_normal_xid(xid);
    LWLockRelease(XidCounterLock);
}

/*
 * Hot standby from the start of replay: the startup process joins the
 * transaction machinery, and a shutdown checkpoint, after which nothing but
 * the prepared transactions can be running, makes snapshots valid at once.
 */
void init_hot_standby(const CheckPointRecord &checkPoint, bool wasShutdown)
{
    elog(DEBUG1, "initializing for hot standby");
    InitRecoveryTransactionEnvironment();
    if (!wasShutdown) {
        StartupCLOG();
        StartupSUBTRANS(checkPoint.oldestActiveXid);
        return;
    }
    TransactionId *xids = nullptr;
    int nxids = 0;
    TransactionId oldestActive = PrescanPreparedTransactions(&xids, &nxids);
    StartupCLOG();
    StartupSUBTRANS(oldestActive);
    ApplyPreparedRunningXacts(checkPoint.nextXid, oldestActive, xids, nxids, false);
}

/* Replays from the first record on; true when a recovery target stopped it. */
bool redo_loop(XLogRecordHeader *record)
{
    bool reachedStopPoint = false;
    InRedo = true;
    ereport(LOG, (errmsg("redo starts at %X/%X", ReadRecPtr.xlogid, ReadRecPtr.xrecoff)));
    do {
        HandleStartupProcInterrupts();
        CheckRecoveryConsistency();

        bool applyThis = true;
        if (recoveryStopsHere(record, &applyThis)) {
            if (recoveryPauseAtTarget && standbyState == StandbyStateReady) {
                SetRecoveryPause(true);
                recoveryPausesHere();
            }
            reachedStopPoint = true;
            if (!applyThis)
                break;
        }

        ErrorContextScope errcontext(rm_redo_error_callback, record);

        advance_next_xid(record->xl_xid);

        bool pause;
        SpinAcquire(&XLogCtl->infoLock);
        XLogCtl->replayingEnd = EndRecPtr;
        pause = XLogCtl->pauseRequested;
        SpinRelease(&XLogCtl->infoLock);
        if (pause && standbyState == StandbyStateReady)
            recoveryPausesHere();

        if (standbyState >= StandbyStateTracking && TransactionIdIsValid(record->xl_xid))
            RecordKnownAssignedTransactionIds(record->xl_xid);

        RmgrTable[record->xl_rmid].rm_redo(EndRecPtr, record);

        errcontext.pop();

        /* Only a backup taken from a standby has an end point; reaching it ends the backup. */
        if (!XLogRecPtrIsInvalid(ControlFile->backupEndPoint) && XLByteLE(ControlFile->backupEndPoint, EndRecPtr)) {
            elog(DEBUG1, "end of backup reached");
            LWLockAcquire(ControlDataLock, LWM_EXCLUSIVE);
            ControlFile->backupStartPoint = {0, 0};
            ControlFile->backupEndPoint = {0, 0};
            ControlFile->backupEndRequired = false;
            UpdateControlFile();
            LWLockRelease(ControlDataLock);
        }

        SpinAcquire(&XLogCtl->infoLock);
        XLogCtl->replayedEnd = EndRecPtr;
        SpinRelease(&XLogCtl->infoLock);
        LastRec = ReadRecPtr;

        record = ReadRecord(nullptr, LOG, false);
    } while (record != nullptr && !reachedStopPoint);
    return reachedStopPoint;
}

/*
 * Makes the next inserted record follow the end of the log, on the page
 * the reader read last.
 */
void place_insertion_at(XLogRecPtr endOfLog, uint32 endLogId, uint32 endLogSeg)
{
    XLogCtlInsert *Insert = &XLogCtl->Insert;

    openLogId = endLogId;
    openLogSeg = endLogSeg;
    openLogFile = XLogFileOpen(openLogId, openLogSeg);
    openLogOff = 0;

    Insert->PrevRecord = LastRec;
    XLogRecPtr pageEnd = endOfLog;
    if (pageEnd.xrecoff % XLOG_BLCKSZ != 0)
        pageEnd.xrecoff += XLOG_BLCKSZ - pageEnd.xrecoff % XLOG_BLCKSZ;
    XLogCtl->xlblocks[0] = pageEnd;
    Insert->curridx = 0;
    Insert->currpage = reinterpret_cast<WalPageHeader *>(XLogCtl->pages);
    memcpy(XLogCtl->pages, xlogreader->readBuf, XLOG_BLCKSZ);
    Insert->currpos = XLogCtl->pages + XLOG_BLCKSZ - (pageEnd.xrecoff - endOfLog.xrecoff);

    LogwrtResult.Write = LogwrtResult.Flush = endOfLog;
    XLogCtl->LogwrtResult = LogwrtResult;
    XLogCtl->LogwrtRqst.Write = endOfLog;
    XLogCtl->LogwrtRqst.Flush = endOfLog;

    uint32 freespace = INSERT_FREESPACE(Insert);
    if (freespace > 0) {
        /* Whatever a torn write left after the end must not be read as WAL. */
        memset(Insert->currpos, 0, freespace);
        XLogCtl->writeidx = 0;
    } else {
        XLogCtl->writeidx = XLogCtl->XLogCacheBlck > 0 ? 1 : 0;
    }
}

} // namespace

XLogRecordHeader *ReadCheckpointRecord(XLogRecPtr position, int which)
{
    static constexpr const char *kLink[] = {"invalid checkpoint link in backup_label file",
                                            "invalid primary checkpoint link in control file",
                                            "invalid secondary checkpoint link in control file"};
    static constexpr const char *kRecord[] = {"invalid checkpoint record", "invalid primary checkpoint record",
                                              "invalid secondary checkpoint record"};
    static constexpr const char *kRmgr[] = {"invalid resource manager ID in checkpoint record",
                                            "invalid resource manager ID in primary checkpoint record",
                                            "invalid resource manager ID in secondary checkpoint record"};
    static constexpr const char *kInfo[] = {"invalid xl_info in checkpoint record",
                                            "invalid xl_info in primary checkpoint record",
                                            "invalid xl_info in secondary checkpoint record"};
    static constexpr const char *kLength[] = {"invalid length of checkpoint record",
                                              "invalid length of primary checkpoint record",
                                              "invalid length of secondary checkpoint record"};
    Assert(which >= 0 && which <= 2);

    if (!valid_record_link(position)) {
        ereport(LOG, (errmsg("%s", kLink[which])));
        return nullptr;
    }
    XLogRecordHeader *record = ReadRecord(&position, LOG, true);
    if (record == nullptr) {
        ereport(LOG, (errmsg("%s", kRecord[which])));
        return nullptr;
    }
    if (record->xl_rmid != RM_XLOG_ID) {
        ereport(LOG, (errmsg("%s", kRmgr[which])));
        return nullptr;
    }
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    if (info != WAL_CHECKPOINT_SHUTDOWN && info != WAL_CHECKPOINT_ONLINE) {
        ereport(LOG, (errmsg("%s", kInfo[which])));
        return nullptr;
    }
    if (record->xl_len != sizeof(CheckPointRecord) || record->xl_tot_len != SizeOfCheckpointRecord) {
        ereport(LOG, (errmsg("%s", kLength[which])));
        return nullptr;
    }
    return record;
}

void rm_redo_error_callback(void *arg)
{
    auto *record = static_cast<XLogRecordHeader *>(arg);
    StringInfoData buf;
    initStringInfo(&buf);
    RmgrTable[record->xl_rmid].rm_desc(&buf, record->xl_info, reinterpret_cast<char *>(record) + SizeOfXLogRecord);
    if (buf.len > 0)
        errcontext("xlog redo %s", buf.data);
    pfree(buf.data);
}

void CheckRecoveryConsistency()
{
    /* Crash recovery without a backup becomes consistent only at the end of the log. */
    if (XLogRecPtrIsInvalid(minRecoveryPoint))
        return;
    if (!reachedConsistency) {
        if (XLByteLT(EndRecPtr, minRecoveryPoint) || !XLogRecPtrIsInvalid(ControlFile->backupStartPoint))
            return;
        XLogCheckInvalidPages();
        reachedConsistency = true;
        ereport(LOG, (errmsg("consistent recovery state reached at %X/%X", EndRecPtr.xlogid, EndRecPtr.xrecoff)));
    }
    if (standbyState == StandbyStateReady && !LocalHotStandbyActive && IsUnderQxmaster) {
        SpinAcquire(&XLogCtl->infoLock);
        XLogCtl->readsAllowed = true;
        SpinRelease(&XLogCtl->infoLock);
        LocalHotStandbyActive = true;
        SendQxmasterSignal(QMREQ_READS_ALLOWED);
    }
}

namespace {

/* What the start-up steps hand on to the ones after them. */
struct StartupState {
    XLogRecPtr checkPointLoc = {0, 0}; /* where the checkpoint replay starts from was read */
    CheckPointRecord checkPoint{};
    bool wasShutdown = false;
    bool haveBackupLabel = false;
    bool backupEndRequired = false;
    bool backupFromStandby = false;
    bool replay = false;           /* the log needs replay (see decide_on_replay) */
    bool reachedStopPoint = false; /* a recovery target ended replay */
    XLogRecPtr endOfLog = {0, 0};
    uint32 endLogId = 0;
    uint32 endLogSeg = 0;
    bool endsArchiveRecovery = false;
    TransactionId oldestActiveXID = 0; /* the oldest prepared transaction's, for the subtransaction log */
};

/*
 * The log needs replay. The later start-up steps read the decision from the
 * state; the rest of the server reads InRecovery, set at the same moment
 * because what runs before replay reads it too (SetTransactionIdLimit's
 * wraparound warning).
 */
void decide_on_replay(StartupState &s)
{
    s.replay = true;
    InRecovery = true;
}

/*
 * Reads and checks the control file, says how the server last stopped, and
 * clears what must not outlive a restart.
 */
void read_control_file_and_report()
{
    ReadControlFile();
    if (ControlFile->state < STATE_SHUT_DOWN || ControlFile->state > STATE_IN_PRODUCTION ||
        !valid_record_link(ControlFile->checkPoint))
        ereport(FATAL, (errmsg("control file contains invalid data")));

    report_last_shutdown();

    ValidateXLOGDirectoryStructure();
    /* Init files may describe relations as they were before the crash: every backend builds fresh ones. */
    RelationCacheInitFileRemove();
}

/*
 * Decides on archive recovery or standby from the recovery command file and
 * checks that the timeline it asks for descends from the cluster's.
 */
void read_recovery_settings()
{
    recoveryTargetTLI = ControlFile->checkPointCopy.ThisTimeLineID;
    readRecoveryCommandFile();

    expectedTLIs = readTimeLineHistory(recoveryTargetTLI);
    if (!list_member_int(expectedTLIs, int(ControlFile->checkPointCopy.ThisTimeLineID)))
        ereport(FATAL, (errmsg("requested timeline %u is not a child of database system timeline %u",
                               recoveryTargetTLI, ControlFile->checkPointCopy.ThisTimeLineID)));

    SpinAcquire(&XLogCtl->infoLock);
    XLogCtl->followedTimeline = recoveryTargetTLI;
    SpinRelease(&XLogCtl->infoLock);
    /* Written once, before any process that reads it starts. */
    snprintf(XLogCtl->cleanupCommand, sizeof(XLogCtl->cleanupCommand), "%s",
             archiveCleanupCommand != nullptr ? archiveCleanupCommand : "");

    if (InArchiveRecovery)
        report_archive_recovery_start();
    if (StandbyMode)
        OwnLatch(&XLogCtl->recoveryLatch);
}

/*
 * Picks the checkpoint to start from: the backup label's, else the control
 * file's, else (outside standby) the one before it. Starting from a backup
 * or from the previous checkpoint means replay.
 */
void locate_checkpoint(StartupState &s)
{
    XLogRecordHeader *record;
    s.haveBackupLabel = read_backup_label(&s.checkPointLoc, &s.backupEndRequired, &s.backupFromStandby);
    if (s.haveBackupLabel) {
        record = ReadCheckpointRecord(s.checkPointLoc, 0);
        if (record == nullptr)
            ereport(FATAL, (errmsg("could not locate required checkpoint record"),
                            errhint("If you are not restoring from a backup, try removing the file "
                                    "\"%s/backup_label\".",
                                    DataDir)));
        elog(DEBUG1, "checkpoint record is at %X/%X", s.checkPointLoc.xlogid, s.checkPointLoc.xrecoff);
        decide_on_replay(s);
    } else {
        s.checkPointLoc = ControlFile->checkPoint;
        RedoStartLSN = ControlFile->checkPointCopy.redo;
        record = ReadCheckpointRecord(s.checkPointLoc, 1);
        if (record != nullptr) {
            elog(DEBUG1, "checkpoint record is at %X/%X", s.checkPointLoc.xlogid, s.checkPointLoc.xrecoff);
        } else if (StandbyMode) {
            /* A standby's WAL may simply not have arrived: no guessing at an older checkpoint. */
            ereport(PANIC, (errmsg("could not locate a valid checkpoint record")));
        } else {
            s.checkPointLoc = ControlFile->prevCheckPoint;
            record = ReadCheckpointRecord(s.checkPointLoc, 2);
            if (record == nullptr)
                ereport(PANIC, (errmsg("could not locate a valid checkpoint record")));
            ereport(LOG, (errmsg("using previous checkpoint record at %X/%X", s.checkPointLoc.xlogid,
                                 s.checkPointLoc.xrecoff)));
            decide_on_replay(s);
        }
    }
    s.checkPoint = checkpoint_body(record);
    s.wasShutdown = is_shutdown_checkpoint(record);
    if (s.haveBackupLabel && XLByteLT(s.checkPoint.redo, s.checkPointLoc)) {
        XLogRecPtr redo = s.checkPoint.redo;
        if (ReadRecord(&redo, LOG, false) == nullptr)
            ereport(FATAL, (errmsg("could not find redo location referenced by checkpoint record"),
                            errhint("If you are not restoring from a backup, try removing the file "
                                    "\"%s/backup_label\".",
                                    DataDir)));
    }
}

/*
 * Takes the counters and timeline from the checkpoint and decides whether
 * the log needs replay at all.
 */
void adopt_checkpoint(StartupState &s)
{
    const CheckPointRecord &checkPoint = s.checkPoint;
    LastRec = s.checkPointLoc;
    elog(DEBUG1, "redo record is at %X/%X; shutdown %s", checkPoint.redo.xlogid, checkPoint.redo.xrecoff,
         s.wasShutdown ? "TRUE" : "FALSE");
    elog(DEBUG1, "next transaction ID: %u/%u; next OID: %u", checkPoint.nextXidEpoch, checkPoint.nextXid,
         checkPoint.nextOid);
    elog(DEBUG1, "next MultiXactId: %u; next MultiXactOffset: %u", checkPoint.nextMulti,
         checkPoint.nextMultiOffset);
    elog(DEBUG1, "oldest unfrozen transaction ID: %u, in database %u", checkPoint.oldestXid, checkPoint.oldestXidDB);
    if (!TransactionIdIsNormal(checkPoint.nextXid))
        ereport(PANIC, (errmsg("invalid next transaction ID")));

    ShmemVariableCache->xidCounter = checkPoint.nextXid;
    ShmemVariableCache->oidCounter = checkPoint.nextOid;
    ShmemVariableCache->oidsPrelogged = 0;
    MultiXactSetNextMXact(checkPoint.nextMulti, checkPoint.nextMultiOffset);
    SetTransactionIdLimit(checkPoint.oldestXid, checkPoint.oldestXidDB);
    XLogCtl->ckptXidEpoch = checkPoint.nextXidEpoch;
    XLogCtl->ckptXid = checkPoint.nextXid;
    ThisTimeLineID = checkPoint.ThisTimeLineID;
    lastFullPageWrites = checkPoint.fullPageWrites;
    RedoRecPtr = XLogCtl->Insert.RedoRecPtr = checkPoint.redo;

    if (XLByteLT(s.checkPointLoc, checkPoint.redo))
        ereport(PANIC, (errmsg("invalid redo in checkpoint record")));
    if (XLByteLT(checkPoint.redo, s.checkPointLoc)) {
        if (s.wasShutdown)
            ereport(PANIC, (errmsg("invalid redo record in shutdown checkpoint")));
        decide_on_replay(s);
    } else if (ControlFile->state != STATE_SHUT_DOWN || InArchiveRecovery) {
        decide_on_replay(s);
    }
}

/*
 * Records in the control file that recovery is under way from this
 * checkpoint (and, from a backup, where the backup starts and ends).
 */
void mark_recovery_in_control_file(const StartupState &s)
{
    ClusterState dbstate_at_startup = ControlFile->state;
    if (InArchiveRecovery) {
        ControlFile->state = STATE_IN_ARCHIVE_RECOVERY;
    } else {
        ereport(LOG, (errmsg("database system was not properly shut down; automatic recovery in progress")));
        ControlFile->state = STATE_IN_CRASH_RECOVERY;
    }
    ControlFile->prevCheckPoint = ControlFile->checkPoint;
    ControlFile->checkPoint = s.checkPointLoc;
    ControlFile->checkPointCopy = s.checkPoint;
    if (InArchiveRecovery && XLByteLT(ControlFile->minRecoveryPoint, s.checkPoint.redo))
        ControlFile->minRecoveryPoint = s.checkPoint.redo;
    if (s.haveBackupLabel) {
        ControlFile->backupStartPoint = s.checkPoint.redo;
        ControlFile->backupEndRequired = s.backupEndRequired;
        if (s.backupFromStandby) {
            if (dbstate_at_startup != STATE_IN_ARCHIVE_RECOVERY)
                ereport(FATAL, (errmsg("backup_label contains data inconsistent with control file"),
                                errhint("This means that the backup is corrupted and you will have to use "
                                        "another backup for recovery.")));
            ControlFile->backupEndPoint = ControlFile->minRecoveryPoint;
        }
    }
    ControlFile->time = int64(time(nullptr));
    UpdateControlFile();
    minRecoveryPoint = ControlFile->minRecoveryPoint;
}

/*
 * Everything replay needs before the first record: the backup label set
 * aside, clean relation and snapshot state, hot standby, the managers'
 * start-up, and (in archive recovery) the checkpointer.
 */
void prepare_for_replay(const StartupState &s)
{
    /* Statistics of a crashed cluster are not trusted: they start empty. */
    qxstat_reset_all();
    /* The copy's label is used up: a later crash recovers from the control file instead. */
    if (s.haveBackupLabel) {
        (void) unlink(BACKUP_LABEL_OLD);
        if (rename(BACKUP_LABEL_FILE, BACKUP_LABEL_OLD) != 0)
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not rename file \"%s\" to \"%s\": %m",
                                                              BACKUP_LABEL_FILE, BACKUP_LABEL_OLD)));
    }

    CheckRequiredParameterValues();
    ResetUnloggedRelations(UNLOGGED_RELATION_CLEANUP);
    DeleteAllExportedSnapshotFiles();

    if (InArchiveRecovery && EnableHotStandby)
        init_hot_standby(s.checkPoint, s.wasShutdown);

    call_rmgr_startups();

    SpinAcquire(&XLogCtl->infoLock);
    XLogCtl->replayingEnd = ReadRecPtr;
    XLogCtl->replayedEnd = EndRecPtr;
    XLogCtl->lastXactTime = 0;
    XLogCtl->chunkStartTime = 0;
    XLogCtl->pauseRequested = false;
    SpinRelease(&XLogCtl->infoLock);
    XLogReceiptTime = GetCurrentTimestamp();

    if (IsUnderQxmaster && InArchiveRecovery) {
        PublishStartupProcessInformation();
        /*
         * The checkpointer the supervisor starts on this signal makes the
         * restartpoints, so it must also sync what replay writes.
         */
        SetForwardFsyncRequests();
        SendQxmasterSignal(QMREQ_REPLAY_BEGUN);
        bgwriterLaunched = true;
    }

    CheckRecoveryConsistency();
}

/* Replays the log from the checkpoint's redo point, when there is anything after it. */
void replay_wal(StartupState &s)
{
    XLogRecordHeader *record;
    if (XLByteLT(s.checkPoint.redo, s.checkPointLoc)) {
        XLogRecPtr redo = s.checkPoint.redo;
        record = ReadRecord(&redo, PANIC, false);
    } else {
        record = ReadRecord(nullptr, LOG, false);
    }
    if (record != nullptr) {
        s.reachedStopPoint = redo_loop(record);
        ereport(LOG, (errmsg("redo done at %X/%X", ReadRecPtr.xlogid, ReadRecPtr.xrecoff)));
        TimestampMicros xtime = GetLatestXTime();
        if (xtime != 0)
            ereport(LOG, (errmsg("last completed transaction was at log time %s", timestamptz_to_str(xtime))));
        InRedo = false;
    } else {
        ereport(LOG, (errmsg("redo is not required")));
    }
}

/*
 * Stops taking WAL from outside, finds where the log ends, and refuses to
 * end recovery short of a consistent state.
 */
void find_end_of_log(StartupState &s)
{
    ShutdownWalRcv();
    if (StandbyMode)
        DisownLatch(&XLogCtl->recoveryLatch);
    StandbyMode = false;

    XLogRecPtr lastRec = LastRec;
    (void) ReadRecord(&lastRec, PANIC, false);
    s.endOfLog = EndRecPtr;
    s.endLogId = s.endOfLog.xlogid;
    s.endLogSeg = (s.endOfLog.xrecoff - 1) / XLogSegSize;

    if (s.replay && (XLByteLT(s.endOfLog, minRecoveryPoint) || !XLogRecPtrIsInvalid(ControlFile->backupStartPoint))) {
        if (s.reachedStopPoint)
            ereport(FATAL, (errmsg("requested recovery stop point is before consistent recovery point")));
        if (ControlFile->backupEndRequired)
            ereport(FATAL, (errmsg("WAL ends before end of online backup"),
                            errhint("All WAL generated while online backup was taken must be available at recovery.")));
        if (InArchiveRecovery) {
            if (!XLogRecPtrIsInvalid(ControlFile->backupStartPoint))
                ereport(FATAL, (errmsg("WAL ends before end of online backup"),
                                errhint("Online backup started with qx_start_backup() must be ended with "
                                        "qx_stop_backup(), and all WAL up to that point must be available at "
                                        "recovery.")));
            ereport(FATAL, (errmsg("WAL ends before consistent recovery point")));
        }
    }
}

/*
 * Ends archive recovery on a new timeline of its own, sets insertion to
 * continue the log at its end, prescans the prepared transactions for the
 * oldest one's transaction ID, and logs the full-page-writes setting.
 */
void start_timeline_and_prescan_prepared(StartupState &s)
{
    if (InArchiveRecovery) {
        ThisTimeLineID = findNewestTimeLine(recoveryTargetTLI) + 1;
        ereport(LOG, (errmsg("selected new timeline ID: %u", ThisTimeLineID)));
        writeTimeLineHistory(ThisTimeLineID, recoveryTargetTLI, curFileTLI, s.endLogId, s.endLogSeg);
    }
    XLogCtl->ThisTimeLineID = ThisTimeLineID;
    s.endsArchiveRecovery = InArchiveRecovery;
    if (s.endsArchiveRecovery)
        exitArchiveRecovery(curFileTLI, s.endLogId, s.endLogSeg);

    place_insertion_at(s.endOfLog, s.endLogId, s.endLogSeg);

    s.oldestActiveXID = PrescanPreparedTransactions(nullptr, nullptr);

    XLogCtl->Insert.fullPageWrites = lastFullPageWrites;
    LocalSetXLogInsertAllowed();
    UpdateFullPageWrites();
    LocalXLogInsertAllowed = -1;
}

/*
 * After replay: the managers' clean-up, the end-of-recovery checkpoint, the
 * recovery command file set aside and the recovery end command run.
 */
void end_of_recovery_checkpoint(const StartupState &s)
{
    /*
     * A page that WAL referred to and that never appeared means lost data:
     * crash recovery reaches consistency only here, so it is checked here.
     */
    XLogCheckInvalidPages();
    LocalSetXLogInsertAllowed();
    call_rmgr_cleanups();
    LocalXLogInsertAllowed = -1;
    /* The checkpointer holds the fsync requests once it runs, so it makes the checkpoint. */
    if (bgwriterLaunched)
        RequestCheckpoint(CKPT_END_OF_RECOVERY | CKPT_IMMEDIATE | CKPT_WAIT);
    else
        CreateCheckPoint(CKPT_END_OF_RECOVERY | CKPT_IMMEDIATE);
    if (s.endsArchiveRecovery)
        RenameRecoveryCommandFile();
    if (recoveryEndCommand != nullptr)
        ExecuteRecoveryCommand(recoveryEndCommand, "recovery_end_command", true);
}

/*
 * Marks the cluster in production and starts the transaction machinery
 * (commit log, prepared transactions) that backends need; the last store
 * ends recovery for everyone else.
 */
void open_for_connections(const StartupState &s)
{
    LWLockAcquire(ControlDataLock, LWM_EXCLUSIVE);
    ControlFile->state = STATE_IN_PRODUCTION;
    ControlFile->time = int64(time(nullptr));
    UpdateControlFile();
    LWLockRelease(ControlDataLock);
    XLogCtl->lastSegSwitchTime = int64(time(nullptr));

    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    TransactionId latest = ShmemVariableCache->xidCounter;
    do {
        latest--;
    } while (!TransactionIdIsNormal(latest));
    ShmemVariableCache->latestCompletedXid = latest;
    LWLockRelease(ProcTableLock);

    if (standbyState == StandbyStateOff) {
        StartupCLOG();
        StartupSUBTRANS(s.oldestActiveXID);
    }
    StartupMultiXact();
    TrimCLOG();
    RecoverPreparedTransactions();
    /* After the prepared transactions have taken their own locks back. */
    if (standbyState != StandbyStateOff)
        ShutdownRecoveryTransactionEnvironment();

    XLogReaderFree(xlogreader);
    xlogreader = nullptr;

    LocalSetXLogInsertAllowed();
    XLogReportParameters();

    /* The last store: whoever sees recovery over also sees everything above. */
    SpinAcquire(&XLogCtl->infoLock);
    XLogCtl->recoveryActive = false;
    SpinRelease(&XLogCtl->infoLock);
}

} // namespace

/*
 * From the data directory as the last server left it to a running cluster:
 * the checkpoint to start from, replay when the log needs it, then the log's
 * end, a new timeline after archive recovery, and the cluster in production.
 */
void StartupXLOG()
{
    read_control_file_and_report();
    read_recovery_settings();

    StartupState s;
    locate_checkpoint(s);
    adopt_checkpoint(s);

    if (s.replay) {
        mark_recovery_in_control_file(s);
        prepare_for_replay(s);
        replay_wal(s);
    }

    find_end_of_log(s);
    start_timeline_and_prescan_prepared(s);

    if (s.replay)
        end_of_recovery_checkpoint(s);

    /* Segments ahead for the log to grow into; unlogged relations reset to their init forks. */
    PreallocXlogFiles(s.endOfLog);
    if (s.replay)
        ResetUnloggedRelations(UNLOGGED_RELATION_INIT);
    InRecovery = false;

    open_for_connections(s);
}
