/*
 * Recovery configuration, targets and pausing: recovery.conf, the decision
 * at each commit, abort and restore point whether replay reached its
 * target, the pause request, the replay times, promotion requests, and the
 * renaming of recovery.conf once an archive recovery is complete.
 */
#include "corvex.h"

#include "access/rmgr.h"
#include "access/timeline.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogarchive.h"
#include "access/xlogreader.h"
#include "access/xlogrecovery.h"
#include "fmgr.h"
#include "port/sysutil.h"
#include "qxmaster/startup.h"
#include "replication/walreceiver.h"
#include "storage/fd.h"
#include "utils/boolean.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// Replay is steered from here through file-level settings and a few fields in shared memory.
// readRecoveryCommandFile fills the settings once at start-up, before the checkpoint is chosen.
// The redo loop then passes each record to recoveryStopsHere before applying it, and may wait in
// recoveryPausesHere until the shared pause flag is cleared. Other processes can see the pause
// flag and replay times because these live in XLogCtl under infoLock, while the stop details and
// the promotion flag are plain variables of this process. At the end exitArchiveRecovery runs
// first, and RenameRecoveryCommandFile follows after the end-of-recovery checkpoint.
static constexpr const char *RECOVERY_COMMAND_FILE = "recovery.conf";
static constexpr const char *RECOVERY_COMMAND_DONE = "recovery.done";
static constexpr const char *PROMOTE_SIGNAL_FILE = "promote";

// The initial values here are what holds when recovery.conf is absent or omits a parameter. For
// the strings, null means "not given", and code such as CheckForStandbyTrigger tests for it.
char *recoveryRestoreCommand = nullptr;
char *recoveryEndCommand = nullptr;
char *archiveCleanupCommand = nullptr;
RecoveryTargetType recoveryTarget = TARGET_NONE;
TransactionId recoveryTargetXid = InvalidTransactionId;
TimestampMicros recoveryTargetTime = 0;
char *recoveryTargetName = nullptr;
bool recoveryTargetInclusive = true;
bool recoveryPauseAtTarget = true;
char *PrimaryConnInfo = nullptr;
char *TriggerFile = nullptr;
bool recoveryTargetIsLatest = false;

// recoveryStopsHere fills these when it decides to stop, and not before. recoveryStopName is set
// for a restore point alone; after a stop at a commit or abort it stays empty.
TransactionId recoveryStopXid = InvalidTransactionId;
TimestampMicros recoveryStopTime = 0;
bool recoveryStopAfter = false;
// One byte longer than the longest name, because a stored name may fill its whole field and the
// terminator is added after copying.
char recoveryStopName[MAXRECOVERYTARGETNAMELEN + 1];

TimestampMicros XLogReceiptTime = 0;
int XLogReceiptSource = 0;

// Once true it stays true for the life of the process, so a promotion is still reported after its
// request flag or trigger file has gone.
static bool promotionTriggered = false;

namespace {

/* The transaction manager's commit, abort and compact-commit records (high four bits of the info byte). */
constexpr uint8 XACT_COMMIT = 0x00;
constexpr uint8 XACT_ABORT = 0x20;
constexpr uint8 XACT_COMMIT_COMPACT = 0x60;

/* A whole unsigned number in any base strtoul detects, fitting 32 bits; false otherwise. */
bool parse_uint32(const char *value, uint32 *result)
{
    // strtoul reports overflow through errno but does not clear it on success, so a stale value
    // would reject a good number.
    errno = 0;
    char *end;
    unsigned long v = strtoul(value, &end, 0);
    // Empty text leaves end at value, and trailing characters leave it short of the terminator:
    // "0x10" gives 16, "12ab" fails. The UINT32_MAX test matters where unsigned long has 64 bits.
    // On failure *result keeps its old value.
    if (errno != 0 || end == value || *end != '\0' || v > UINT32_MAX)
        return false;
    *result = uint32(v);
    return true;
}

// The return value is the setting itself, not a success flag: false means the file said false. Bad
// text does not return at all, since ereport(ERROR) leaves the function.
bool parse_bool_parameter(const ConfigVariable *item, bool *result)
{
    if (!parse_bool(item->value, result))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("parameter \"%s\" requires a Boolean value", item->name)));
    return *result;
}

// Copies the field under infoLock, so a reader cannot see half of a 64-bit time while another
// process stores it. Keep the locked section this short: a spinlock's waiters burn CPU, and an
// error raised inside would leave it held.
template <typename T> T shared_read(const T &field)
{
    SpinAcquire(&XLogCtl->infoLock);
    T value = field;
    SpinRelease(&XLogCtl->infoLock);
    return value;
}

// T is deduced from both arguments, so the value must have exactly the field's type or the call
// does not compile.
template <typename T> void shared_write(T &field, T value)
{
    SpinAcquire(&XLogCtl->infoLock);
    field = value;
    SpinRelease(&XLogCtl->infoLock);
}

} // namespace

// Runs after the caller has put the control file's timeline into recoveryTargetTLI, which stays in
// force unless the file names another. Settings are gathered in one pass, then checked together,
// because whether restore_command is required depends on standby_mode, which may come later in the
// file.
void readRecoveryCommandFile()
{
    FILE *fd = AllocateFile(RECOVERY_COMMAND_FILE, "r");
    if (fd == nullptr) {
        // No file means no archive recovery: InArchiveRecovery and the settings keep their values.
        // Any other failure must end start-up, or a cluster meant for archive recovery would come
        // up without it.
        if (errno == ENOENT)
            return;
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not open recovery command file \"%s\": %m", RECOVERY_COMMAND_FILE)));
    }
    // The list owns its strings until FreeConfigVariables at the end, so any text kept beyond this
    // function has to be copied with pstrdup.
    ConfigVariable *head = nullptr;
    ConfigVariable *tail = nullptr;
    (void) ParseConfigFp(fd, RECOVERY_COMMAND_FILE, 0, FATAL, &head, &tail);
    FreeFile(fd);

    // The timeline is only noted during the loop and resolved after it, since looking up history
    // files may need a restore_command found further down. An rtli of 0 stands for "latest", so a
    // literal 0 in the file has the same effect.
    bool timelineGiven = false;
    uint32 rtli = 0;
    for (ConfigVariable *item = head; item != nullptr; item = item->next) {
        std::string_view name = item->name;
        /* Command texts may carry credentials: the trace names them only. */
        if (name == "restore_command") {
            recoveryRestoreCommand = pstrdup(item->value);
            ereport(DEBUG2, (errmsg("restore_command = '%s'", RecoveryCommandHidden)));
        } else if (name == "recovery_end_command") {
            recoveryEndCommand = pstrdup(item->value);
            ereport(DEBUG2, (errmsg("recovery_end_command = '%s'", RecoveryCommandHidden)));
        } else if (name == "archive_cleanup_command") {
            archiveCleanupCommand = pstrdup(item->value);
            ereport(DEBUG2, (errmsg("archive_cleanup_command = '%s'", RecoveryCommandHidden)));
        } else if (name == "pause_at_recovery_target") {
            parse_bool_parameter(item, &recoveryPauseAtTarget);
            ereport(DEBUG2, (errmsg("pause_at_recovery_target = '%s'", item->value)));
        } else if (name == "recovery_target_timeline") {
            timelineGiven = true;
            if (strcmp(item->value, "latest") == 0)
                rtli = 0;
            else if (!parse_uint32(item->value, &rtli))
                ereport(FATAL, (errmsg("recovery_target_timeline is not a valid number: \"%s\"", item->value)));
            if (rtli != 0)
                ereport(DEBUG2, (errmsg("recovery_target_timeline = %u", rtli)));
            else
                ereport(DEBUG2, (errmsg("recovery_target_timeline = latest")));
        } else if (name == "recovery_target_xid") {
            if (!parse_uint32(item->value, &recoveryTargetXid))
                ereport(FATAL, (errmsg("recovery_target_xid is not a valid number: \"%s\"", item->value)));
            ereport(DEBUG2, (errmsg("recovery_target_xid = %u", recoveryTargetXid)));
            // A transaction id outranks the other targets: it replaces a time or name read
            // earlier, and the branches for those skip themselves when they come later.
            recoveryTarget = TARGET_XID;
        } else if (name == "recovery_target_time") {
            /* A transaction id or a name target wins over a time, whatever the order. */
            if (recoveryTarget == TARGET_XID || recoveryTarget == TARGET_NAME)
                continue;
            recoveryTarget = TARGET_TIME;
            recoveryTargetTime = TimestampMicros(DatumGetInt64(DirectFunctionCall3(
                timestamptz_in, CStringGetDatum(item->value), ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1))));
            ereport(DEBUG2, (errmsg("recovery_target_time = '%s'", timestamptz_to_str(recoveryTargetTime))));
        } else if (name == "recovery_target_name") {
            if (recoveryTarget == TARGET_XID)
                continue;
            recoveryTarget = TARGET_NAME;
            if (strlen(item->value) > Size(MAXRECOVERYTARGETNAMELEN))
                ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("recovery_target_name is too long (maximum %d characters)",
                                       MAXRECOVERYTARGETNAMELEN)));
            recoveryTargetName = pstrdup(item->value);
            ereport(DEBUG2, (errmsg("recovery_target_name = '%s'", recoveryTargetName)));
        } else if (name == "recovery_target_inclusive") {
            parse_bool_parameter(item, &recoveryTargetInclusive);
            ereport(DEBUG2, (errmsg("recovery_target_inclusive = %s", item->value)));
        } else if (name == "standby_mode") {
            parse_bool_parameter(item, &StandbyMode);
            ereport(DEBUG2, (errmsg("standby_mode = '%s'", item->value)));
        } else if (name == "primary_conninfo") {
            /* Refused whole rather than cut; the text is never logged, it may hold a password. */
            if (strlen(item->value) >= (size_t) MAXCONNINFO)
                ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("primary_conninfo is too long (maximum %d characters)", MAXCONNINFO - 1)));
            PrimaryConnInfo = pstrdup(item->value);
        } else if (name == "trigger_file") {
            TriggerFile = pstrdup(item->value);
            ereport(DEBUG2, (errmsg("trigger_file = '%s'", TriggerFile)));
        } else {
            ereport(FATAL, (errmsg("unrecognized recovery parameter \"%s\"", item->name)));
        }
    }

    // A standby can wait for WAL to appear, so lacking both sources earns a warning. Without
    // standby mode restore_command is mandatory, even if primary_conninfo is given.
    if (StandbyMode) {
        if (PrimaryConnInfo == nullptr && recoveryRestoreCommand == nullptr)
            ereport(WARNING,
                    (errmsg("recovery command file \"%s\" specified neither primary_conninfo nor restore_command",
                            RECOVERY_COMMAND_FILE),
                     errhint("The database server will regularly poll the qx_xlog subdirectory to check for files "
                             "placed there.")));
    } else if (recoveryRestoreCommand == nullptr) {
        ereport(FATAL, (errmsg("recovery command file \"%s\" must specify restore_command when standby mode is not "
                               "enabled",
                               RECOVERY_COMMAND_FILE)));
    }

    /* From here on the archive may be used, for history files too. */
    InArchiveRecovery = true;

    if (timelineGiven) {
        if (rtli != 0) {
            // Timeline 1 is the first one and has no parent, hence no history file to look for.
            if (rtli != 1 && !existsTimeLineHistory(rtli))
                ereport(FATAL, (errmsg("recovery target timeline %u does not exist", rtli)));
            recoveryTargetTLI = rtli;
            recoveryTargetIsLatest = false;
        } else {
            // The search starts from the control file's timeline, still in recoveryTargetTLI at
            // this point.
            recoveryTargetTLI = findNewestTimeLine(recoveryTargetTLI);
            recoveryTargetIsLatest = true;
        }
    }
    FreeConfigVariables(head);
}

// Expects ThisTimeLineID to hold the new timeline already, while endTLI is the one the log was
// read from. It clears InArchiveRecovery, so a caller that needs to know later whether this was an
// archive recovery must save the flag first, as the start-up driver does in endsArchiveRecovery.
void exitArchiveRecovery(TimeLineID endTLI, uint32 endLogId, uint32 endLogSeg)
{
    InArchiveRecovery = false;
    UpdateMinRecoveryPoint({0, 0}, true);
    if (xlogreader != nullptr)
        XLogReaderCloseSegment(xlogreader);

    if (endTLI != ThisTimeLineID) {
        // The log usually ends partway through a segment. Insertion goes on in the new timeline's
        // file of the same number, which therefore needs the old contents up to that point; the
        // driver opens it right after this function.
        XLogFileCopy(endLogId, endLogSeg, endTLI, endLogId, endLogSeg);
        if (XLogArchivingActive()) {
            char xlogpath[MAXFNAMELEN];
            // This names the old timeline's last segment, which gets no more WAL from this server
            // and would otherwise not be announced to the archiver. The clean-up below names the
            // new timeline's segment instead.
            XLogFileName(xlogpath, endTLI, endLogId, endLogSeg);
            XLogArchiveNotify(xlogpath);
        }
    }
    char xlogpath[MAXFNAMELEN];
    XLogFileName(xlogpath, ThisTimeLineID, endLogId, endLogSeg);
    XLogArchiveCleanup(xlogpath);

    char recoverypath[MAXQXPATH];
    snprintf(recoverypath, sizeof(recoverypath), "%s/RECOVERYXLOG", XLOGDIR);
    // The result is ignored because the file need not exist.
    unlink(recoverypath);
    snprintf(recoverypath, sizeof(recoverypath), "%s/RECOVERYHISTORY", XLOGDIR);
    unlink(recoverypath);
}

void RenameRecoveryCommandFile()
{
    /*
     * Once renamed, a later start is a crash recovery on the timeline the
     * control file names. Before the end-of-recovery checkpoint that is
     * still the old one, whose log goes on past the recovery target: a
     * failure in between must repeat the archive recovery instead.
     */
    unlink(RECOVERY_COMMAND_DONE);
    // If this fails, recovery.conf is still in place and the next start performs archive recovery
    // again.
    if (rename(RECOVERY_COMMAND_FILE, RECOVERY_COMMAND_DONE) != 0)
        ereport(FATAL, (errcode_for_file_access(), errmsg("could not rename file \"%s\" to \"%s\": %m",
                                                          RECOVERY_COMMAND_FILE, RECOVERY_COMMAND_DONE)));
    ereport(LOG, (errmsg("archive recovery complete")));
}

// Asked before the record is applied. True means replay ends here, and *includeThis then says
// whether this record is still to be applied; after false the caller must ignore *includeThis,
// which may have been changed. Records other than commits, aborts and restore points cannot stop
// replay.
bool recoveryStopsHere(XLogRecordHeader *record, bool *includeThis)
{
    uint8 record_info = record->xl_info & XLR_RMGR_INFO_MASK;
    const char *data = reinterpret_cast<const char *>(record) + SizeOfXLogRecord;
    bool isTransaction = false;
    bool isCommit = false;
    TimestampMicros recordXtime;
    WalRestorePoint restorePoint;

    if (record->xl_rmid == RM_XACT_ID) {
        if (record_info != XACT_COMMIT && record_info != XACT_COMMIT_COMPACT && record_info != XACT_ABORT)
            return false;
        isTransaction = true;
        isCommit = record_info != XACT_ABORT;
        // The three accepted kinds of record all begin with their timestamp. memcpy avoids
        // assuming that the record's data is aligned.
        memcpy(&recordXtime, data, sizeof(recordXtime));
    } else if (record->xl_rmid == RM_XLOG_ID && record_info == WAL_RESTORE_POINT) {
        memcpy(&restorePoint, data, sizeof(restorePoint));
        recordXtime = restorePoint.rp_time;
    } else {
        return false;
    }

    bool stopsHere = false;
    switch (recoveryTarget) {
    case TARGET_NONE:
        break;
    // The test is equality, not order, because transactions finish in a different order from their
    // ids. With target 500, a commit of 501 that comes earlier in the log is replayed, and one of
    // 499 that comes later is not.
    case TARGET_XID:
        stopsHere = record->xl_xid == recoveryTargetXid;
        if (stopsHere)
            *includeThis = recoveryTargetInclusive;
        break;
    // isTransaction must be tested first: restorePoint is filled only for restore point records
    // and is uninitialized otherwise.
    case TARGET_NAME:
        /* A stored name of 64 bytes has no terminator. */
        stopsHere = !isTransaction &&
                    strncmp(restorePoint.rp_name, recoveryTargetName, MAXRESTOREPOINTNAMELEN) == 0;
        *includeThis = false;
        break;
    // Several transactions can share one time. With target 1000 and commits at 990, 1000, 1000 and
    // 1010, inclusive stops at 1010 and exclusive at the first 1000. Either way the record that
    // triggers the stop is not applied.
    case TARGET_TIME:
        /* Inclusive: everything at the target time is applied; exclusive: none of it. */
        if (recoveryTargetInclusive)
            stopsHere = recordXtime > recoveryTargetTime;
        else
            stopsHere = recordXtime >= recoveryTargetTime;
        *includeThis = false;
        break;
    }

    // The latest transaction time advances only for records that will be applied. When replay
    // stops before a commit, the previous time stays and is what the driver reports as the last
    // completed transaction.
    if (!stopsHere) {
        if (isTransaction)
            SetLatestXTime(recordXtime);
        return false;
    }

    recoveryStopTime = recordXtime;
    recoveryStopXid = record->xl_xid;
    recoveryStopAfter = *includeThis;
    if (isTransaction) {
        const char *time_text = timestamptz_to_str(recoveryStopTime);
        if (isCommit)
            ereport(LOG, (errmsg(recoveryStopAfter ? "recovery stopping after commit of transaction %u, time %s"
                                                   : "recovery stopping before commit of transaction %u, time %s",
                                 recoveryStopXid, time_text)));
        else
            ereport(LOG, (errmsg(recoveryStopAfter ? "recovery stopping after abort of transaction %u, time %s"
                                                   : "recovery stopping before abort of transaction %u, time %s",
                                 recoveryStopXid, time_text)));
        if (recoveryStopAfter)
            SetLatestXTime(recordXtime);
    } else {
        memcpy(recoveryStopName, restorePoint.rp_name, MAXRECOVERYTARGETNAMELEN);
        recoveryStopName[MAXRECOVERYTARGETNAMELEN] = '\0';
        ereport(LOG, (errmsg("recovery stopping at restore point \"%s\", time %s", recoveryStopName,
                             timestamptz_to_str(recoveryStopTime))));
    }
    return true;
}

// The pause flag must be set before the call, otherwise the loop ends at once. It is polled once a
// second, so a resume can take that long to be noticed, and interrupts are handled on each turn
// because the redo loop cannot do so meanwhile.
void recoveryPausesHere()
{
    ereport(LOG, (errmsg("recovery has paused"), errhint("Execute qx_xlog_replay_resume() to continue.")));
    while (RecoveryIsPaused()) {
        qx_usleep(1000000L);
        HandleStartupProcInterrupts();
    }
}

bool RecoveryIsPaused()
{
    return shared_read(XLogCtl->pauseRequested);
}

void SetRecoveryPause(bool recoveryPause)
{
    shared_write(XLogCtl->pauseRequested, recoveryPause);
}

void SetLatestXTime(TimestampMicros xtime)
{
    shared_write(XLogCtl->lastXactTime, xtime);
}

// Zero means that no commit or abort has been replayed yet: the driver resets the field before
// redo and skips its message in that case.
TimestampMicros GetLatestXTime()
{
    return shared_read(XLogCtl->lastXactTime);
}

void SetCurrentChunkStartTime(TimestampMicros xtime)
{
    shared_write(XLogCtl->chunkStartTime, xtime);
}

TimestampMicros GetCurrentChunkReplayStartTime()
{
    return shared_read(XLogCtl->chunkStartTime);
}

void GetXLogReceiptTime(TimestampMicros *rtime, bool *fromStream)
{
    /* Only the start-up process calls this: its own values need no lock. */
    *rtime = XLogReceiptTime;
    *fromStream = XLogReceiptSource == XLOG_FROM_STREAM;
}

// Checks the remembered answer first, then a promote request, then the trigger file. Either new
// request shuts down the WAL receiver before the promotion is recorded, and the first branch keeps
// this from being repeated on later calls.
bool CheckForStandbyTrigger()
{
    if (promotionTriggered)
        return true;
    if (IsPromoteTriggered()) {
        ereport(LOG, (errmsg("received promote request")));
        ShutdownWalRcv();
        ResetPromoteTriggered();
        promotionTriggered = true;
        return true;
    }
    if (TriggerFile == nullptr)
        return false;
    struct stat stat_buf;
    if (stat(TriggerFile, &stat_buf) == 0) {
        ereport(LOG, (errmsg("trigger file found: %s", TriggerFile)));
        ShutdownWalRcv();
        /* A trigger file that cannot be removed does not stop the promotion. */
        unlink(TriggerFile);
        promotionTriggered = true;
        return true;
    }
    return false;
}

// Finding the file also removes it, so one request is normally reported once and a caller must act
// on a true result. The path is relative to the working directory, like that of recovery.conf.
bool CheckPromoteSignal()
{
    struct stat stat_buf;
    if (stat(PROMOTE_SIGNAL_FILE, &stat_buf) == 0) {
        unlink(PROMOTE_SIGNAL_FILE);
        return true;
    }
    return false;
}

// The start-up process owns this latch only in standby mode, from reading the settings until it
// looks for the end of the log.
void WakeupRecovery()
{
    SetLatch(&XLogCtl->recoveryLatch);
}
