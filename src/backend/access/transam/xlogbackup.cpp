/*
 * Online base backups: the start and stop of exclusive (backup_label in the
 * data directory) and non-exclusive (label handed to the caller) backups,
 * the end-of-backup record and the backup history file, and the reading and
 * cancelling of a label at start-up and shutdown.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogbackup.h"
#include "catalog/qx_columns.h"
#include "miscadmin.h"
#include "port/sysutil.h"
#include "qxmaster/bgwriter.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/spin.h"
#include "utils/syscache.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts bytes. do_qx_start_backup sizes its text buffer as this plus 512, so the fixed lines of
// the label file must stay under 512 bytes together, or snprintf cuts the end off the LABEL line.
constexpr int MaxBackupLabelLength = 1024;


/* The privilege and state checks the start and the stop share. */
void check_backup_allowed(bool exclusive, bool inRecovery)
{
    // Either privilege is enough. Start and stop both run these checks before they touch the
    // shared bookkeeping, so a refused call leaves nothing to undo.
    if (!superuser() && !has_rolreplication(GetUserId()))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser or replication role to run a backup")));
    // Only the exclusive form is refused during recovery. A non-exclusive backup passes on a
    // standby, and the start and stop then take their inRecovery branches.
    if (inRecovery && exclusive)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("recovery is in progress"),
                        errhint("WAL control functions cannot be executed during recovery.")));
    // wal_level is tested only outside recovery; on a standby the callers check the replayed
    // full_page_writes history instead.
    if (!inRecovery && wal_level < WAL_LEVEL_ARCHIVE)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("WAL level not sufficient for making an online backup"),
                        errhint("wal_level must be set to \"archive\" or \"hot_standby\" at server start.")));
}

/* Takes one backup off the bookkeeping; full-page images stay forced while any runs. */
void release_backup(bool exclusive)
{
    // Shared by the stop, the abort, the error path and the exit callback. The counters and
    // forcePageWrites change under one hold of WalInsertionLock; with a gap between them, a backup
    // starting in that gap could have its forced page images switched off.
    XLogCtlInsert *Insert = &XLogCtl->Insert;
    LWLockAcquire(WalInsertionLock, LWM_EXCLUSIVE);
    if (exclusive) {
        Insert->exclusiveBackup = false;
    } else if (Insert->nonExclusiveBackups > 0) {
        // The test above keeps the counter from dropping below zero when no non-exclusive backup
        // is counted.
        Insert->nonExclusiveBackups--;
    }
    // With an exclusive backup and one non-exclusive backup running, ending the latter brings the
    // counter to 0, but exclusiveBackup is still true and the images stay forced. Only the second
    // release clears the flag.
    if (!Insert->exclusiveBackup && Insert->nonExclusiveBackups == 0)
        Insert->forcePageWrites = false;
    LWLockRelease(WalInsertionLock);
}

// The position has two halves, xlogid and xrecoff. Without the spinlock a reader could combine the
// halves of two different positions.
XLogRecPtr last_fpw_off_pos()
{
    SpinAcquire(&XLogCtl->infoLock);
    XLogRecPtr pos = XLogCtl->lastFpwOffPos;
    SpinRelease(&XLogCtl->infoLock);
    return pos;
}

const char *standby_fpw_hint()
{
    return "This means that the backup being taken on standby is corrupt and should not be used. Enable "
           "full_page_writes and run CHECKPOINT on the master, and then try an online backup again.";
}

// prevByte matters only when pos lies exactly on a segment boundary: true names the segment that
// ends there, false the one that begins there. The start passes false because redo is where the
// next record goes; the stop passes true because the last segment needed holds the byte before the
// stop position.
std::string segment_name_of(XLogRecPtr pos, bool prevByte)
{
    char name[MAXFNAMELEN];
    if (prevByte) {
        XLogSegNo seg = XLByteToPrevSegNo(pos);
        XLogFileName(name, ThisTimeLineID, seg.log, seg.seg);
    } else {
        XLogFileName(name, ThisTimeLineID, pos.xlogid, XLByteToSeg(pos));
    }
    return name;
}

std::string now_text()
{
    return str_time(int64(time(nullptr)));
}

/* Writes text to path in one piece and makes it durable. */
void write_whole_file(const char *path, const std::string &text, bool sync)
{
    // Mode "w" empties an existing file, so the caller that writes the backup label first makes
    // sure that none is there.
    FILE *fp = AllocateFile(path, "w");
    if (fp == nullptr)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", path)));
    // The order of the tests matters: fflush must come before qx_fsync, which only covers data
    // that has left the stdio buffer. FreeFile is tested too, since closing can report a late
    // write error. The label is written with sync true, the history file with sync false.
    if (fwrite(text.data(), 1, text.size(), fp) != text.size() || fflush(fp) != 0 ||
        (sync && qx_fsync(fileno(fp)) != 0) || ferror(fp) || FreeFile(fp) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not write file \"%s\": %m", path)));
}

// Exit-callback form of release_backup. The argument carries the exclusive flag, and registering
// and cancelling must pass the same function and the same datum to refer to the same entry.
void start_backup_callback(int, Datum arg)
{
    release_backup(DatumGetBool(arg));
}

} // namespace

void CheckBackupLabel(const char *backupidstr)
{
    // A label of exactly 1024 bytes passes, one of 1025 fails. In the loop below, the cast to
    // unsigned char keeps bytes from 0x80 up out of the "less than 0x20" test, so multibyte text
    // is accepted while a newline (0x0A) is refused.
    if (strlen(backupidstr) > MaxBackupLabelLength)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("backup label too long (max %d bytes)", MaxBackupLabelLength)));
    /* The label goes into a file that recovery parses line by line: no line may be forged through it. */
    for (const char *p = backupidstr; *p != '\0'; p++)
        if ((unsigned char) *p < 0x20 || *p == 0x7F)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("backup label must not contain control characters")));
}

// A null labelfile selects an exclusive backup. The backup is counted first, then a checkpoint
// fixes the start position, then the label is written to disk or handed back as a pstrdup'd
// string. On success the backup stays counted until do_qx_stop_backup or, for a non-exclusive one,
// do_qx_abort_backup releases it.
XLogRecPtr do_qx_start_backup(const char *backupidstr, bool fast, char **labelfile)
{
    bool exclusive = labelfile == nullptr;
    bool inRecovery = RecoveryInProgress();
    check_backup_allowed(exclusive, inRecovery);

    CheckBackupLabel(backupidstr);

    XLogCtlInsert *Insert = &XLogCtl->Insert;
    LWLockAcquire(WalInsertionLock, LWM_EXCLUSIVE);
    if (exclusive) {
        if (Insert->exclusiveBackup) {
            // This error is raised before any cleanup is registered. Cleaning up here would clear
            // the flag that belongs to the backup already running.
            LWLockRelease(WalInsertionLock);
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("a backup is already in progress"), errhint("Run qx_stop_backup() and try again.")));
        }
        Insert->exclusiveBackup = true;
    } else {
        Insert->nonExclusiveBackups++;
    }
    // Set before the checkpoint is requested, so pages changed after the start position are logged
    // whole. A file copy can catch a page half written, and replay repairs it from that image.
    Insert->forcePageWrites = true;
    LWLockRelease(WalInsertionLock);

    XLogRecPtr startpoint, checkpointloc;
    char *result = nullptr;
    /* From here an error or an exit gives the bookkeeping back. */
    on_shmem_exit(start_backup_callback, BoolGetDatum(exclusive));
    // The callback covers a process exit, the catch block covers an error. Both give back the same
    // single count, so only one of them may act.
    QX_TRY();
    {
        /* The backup's checkpoint lies in a fresh segment. */
        if (!inRecovery)
            (void) RequestXLogSwitch();
        // On a standby one pass decides. On a primary the loop runs until redo lies beyond
        // lastBackupStart: if two backups both read redo 0/5000020, the first to take the lock
        // stores it, and the second finds it no longer smaller and requests another checkpoint.
        for (;;) {
            // CKPT_FORCE is needed because CreateCheckPoint otherwise skips on an idle system,
            // redo would not advance and the loop could not end. CKPT_WAIT makes sure the control
            // file read next already describes a finished checkpoint.
            RequestCheckpoint(CKPT_FORCE | CKPT_WAIT | (fast ? CKPT_IMMEDIATE : 0));

            // All three values are read under one hold of the lock so that they describe the same
            // checkpoint.
            LWLockAcquire(ControlDataLock, LWM_SHARED);
            checkpointloc = ControlFile->checkPoint;
            startpoint = ControlFile->checkPointCopy.redo;
            bool checkpointfpw = ControlFile->checkPointCopy.fullPageWrites;
            LWLockRelease(ControlDataLock);

            // A standby cannot force page images itself, so the checkpoint must have been made
            // with full_page_writes on and the last "off" position must lie strictly before the
            // start. Equal positions are refused.
            if (inRecovery) {
                if (!checkpointfpw || !XLByteLT(last_fpw_off_pos(), startpoint))
                    ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                                    errmsg("WAL generated with full_page_writes=off was replayed since last "
                                           "restartpoint"),
                                    errhint("%s", standby_fpw_hint())));
                break;
            }
            /* Two backups started together never share a start position. */
            bool unique = false;
            LWLockAcquire(WalInsertionLock, LWM_EXCLUSIVE);
            if (XLByteLT(Insert->lastBackupStart, startpoint)) {
                Insert->lastBackupStart = startpoint;
                unique = true;
            }
            LWLockRelease(WalInsertionLock);
            if (unique)
                break;
        }

        char text[MaxBackupLabelLength + 512];
        // Line order is part of the format: read_backup_label scans the first four lines in
        // sequence. The free text comes last, so the stop's search for "BACKUP FROM:" meets the
        // real line before any such words in the label.
        snprintf(text, sizeof(text),
                 "START WAL LOCATION: %X/%X (file %s)\nCHECKPOINT LOCATION: %X/%X\nBACKUP METHOD: %s\nBACKUP FROM: "
                 "%s\nSTART TIME: %s\nLABEL: %s\n",
                 startpoint.xlogid, startpoint.xrecoff, segment_name_of(startpoint, false).c_str(),
                 checkpointloc.xlogid, checkpointloc.xrecoff, exclusive ? "qx_start_backup" : "streamed",
                 inRecovery ? "standby" : "master", now_text().c_str(), backupidstr);

        // The flag in shared memory was tested above; this looks for a label left on disk that the
        // flag does not know of, such as one from before a restart.
        if (exclusive) {
            struct stat st;
            if (stat(BACKUP_LABEL_FILE, &st) == 0)
                ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                                errmsg("a backup is already in progress"),
                                errhint("If you're sure there is no backup in progress, remove file \"%s\" and try "
                                        "again.",
                                        BACKUP_LABEL_FILE)));
            // Only ENOENT proves that the file is absent; after any other failure a label might
            // still be there.
            if (errno != ENOENT)
                ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", BACKUP_LABEL_FILE)));
            write_whole_file(BACKUP_LABEL_FILE, text, true);
        } else {
            result = pstrdup(text);
        }
    }
    QX_CATCH();
    {
        // Cancelled before the release: if it stayed registered, a later exit would lower
        // nonExclusiveBackups a second time and could take away another session's backup.
        cancel_shmem_exit(start_backup_callback, BoolGetDatum(exclusive));
        release_backup(exclusive);
        QX_RE_THROW();
    }
    QX_END_TRY();
    // Only the callback goes; the count stays, because the backup is now running.
    cancel_shmem_exit(start_backup_callback, BoolGetDatum(exclusive));

    if (labelfile != nullptr)
        *labelfile = result;
    return startpoint;
}

// Gives up a started non-exclusive backup. It only lowers the shared counter: no end record and no
// history file are written, and an exclusive backup is not affected.
void do_qx_abort_backup()
{
    release_backup(false);
}

// A null labelfile means the exclusive backup, whose label is read from disk and removed. The
// result is the position up to which WAL belongs to the backup: the end of the backup-end record
// on a primary, minRecoveryPoint on a standby.
XLogRecPtr do_qx_stop_backup(const char *labelfile, bool waitforarchive)
{
    bool exclusive = labelfile == nullptr;
    bool inRecovery = RecoveryInProgress();
    check_backup_allowed(exclusive, inRecovery);
    // Released before the label is read, so an error further down does not leave the backup
    // counted. The caller must not abort the same backup afterwards, as that would release a
    // second count.
    release_backup(exclusive);

    std::string label;
    if (exclusive) {
        struct stat st;
        if (stat(BACKUP_LABEL_FILE, &st) != 0) {
            if (errno != ENOENT)
                ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", BACKUP_LABEL_FILE)));
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("a backup is not in progress")));
        }
        FILE *fp = AllocateFile(BACKUP_LABEL_FILE, "r");
        if (fp == nullptr)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));
        // The whole label is read into memory before the unlink below, because its lines go into
        // the history file.
        label.resize((size_t) st.st_size);
        if (fread(label.data(), 1, label.size(), fp) != label.size() || ferror(fp) || FreeFile(fp) != 0)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));
        if (unlink(BACKUP_LABEL_FILE) != 0)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", BACKUP_LABEL_FILE)));
    } else {
        label = labelfile;
    }

    // Relies on ERROR not returning: the code after each call uses the parsed values without a
    // further test.
    auto invalid = [] {
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("invalid data in file \"%s\"", BACKUP_LABEL_FILE)));
    };
    XLogRecPtr startpoint;
    char startxlogfilename[MAXFNAMELEN];
    char ch;
    // Four conversions are expected, the last being the newline after the parenthesis. The file
    // name has 24 hex digits, and %24s stops there; without the width it would swallow the ")" and
    // the match would fail.
    if (sscanf(label.c_str(), "START WAL LOCATION: %X/%X (file %24s)%c", &startpoint.xlogid, &startpoint.xrecoff,
               startxlogfilename, &ch) != 4 ||
        ch != '\n')
        invalid();
    // Drops only the first line, since the history file gets a newly written START line followed
    // by a STOP line. The newline is known to exist because the scan above matched it.
    std::string rest = label.substr(label.find('\n') + 1);
    size_t from = rest.find("BACKUP FROM:");
    char backupfrom[20];
    if (from == std::string::npos || sscanf(rest.c_str() + from, "BACKUP FROM: %19s\n", backupfrom) != 1)
        invalid();
    // A label that says "standby" while recovery is over means the server was promoted between
    // start and stop.
    if (strcmp(backupfrom, "standby") == 0 && !inRecovery)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("the standby was promoted during online backup"),
                        errhint("This means that the backup being taken is corrupt and should not be used. Try "
                                "taking another online backup.")));

    if (inRecovery) {
        // Same comparison as at the start, repeated because WAL written with full_page_writes=off
        // may have been replayed while the files were being copied.
        if (!XLByteLT(last_fpw_off_pos(), startpoint))
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("WAL generated with full_page_writes=off was replayed during online backup"),
                            errhint("%s", standby_fpw_hint())));
        LWLockAcquire(ControlDataLock, LWM_SHARED);
        // No WAL can be inserted during recovery, so there is no end record, no history file and
        // no wait; waitforarchive has no effect on this path.
        XLogRecPtr stoppoint = ControlFile->minRecoveryPoint;
        LWLockRelease(ControlDataLock);
        return stoppoint;
    }

    // The record carries the start position as its payload. Start positions are unique on a
    // primary, so this ties the record to one backup even when several overlap.
    XLogRecordChunk rdata{reinterpret_cast<char *>(&startpoint), uint32(sizeof(startpoint)), 0, false,
                          nullptr};
    // The segment switch that follows closes the segment holding this record, so it can be
    // archived without waiting for it to fill.
    XLogRecPtr stoppoint = XLogInsert(RM_XLOG_ID, WAL_BACKUP_END, &rdata);
    (void) RequestXLogSwitch();

    char histname[MAXFNAMELEN];
    BackupHistoryFileName(histname, ThisTimeLineID, startpoint);
    char histpath[MAXQXPATH];
    snprintf(histpath, sizeof(histpath), "%s/%s", XLOGDIR, histname);
    // If stoppoint falls exactly on a boundary, this names the segment just completed. Naming the
    // next one would make the loop below wait for a segment the backup does not need.
    std::string stopseg = segment_name_of(stoppoint, true);
    char head[256];
    snprintf(head, sizeof(head), "START WAL LOCATION: %X/%X (file %s)\nSTOP WAL LOCATION: %X/%X (file %s)\n",
             startpoint.xlogid, startpoint.xrecoff, startxlogfilename, stoppoint.xlogid, stoppoint.xrecoff,
             stopseg.c_str());
    write_whole_file(histpath, std::string(head) + rest + "STOP TIME: " + now_text() + "\n", false);
    // Announced only once the file is complete, so the archiver cannot pick up a partial one.
    if (XLogArchivingActive())
        XLogArchiveNotify(histname);
    CleanupBackupHistory();

    if (!waitforarchive)
        return stoppoint;
    // Without archiving there is nothing to wait for, and collecting the segments is left to the
    // caller.
    if (!XLogArchivingActive()) {
        ereport(NOTICE, (errmsg("WAL archiving is not enabled; you must ensure that all required WAL segments are "
                                "copied through other means to complete the backup")));
        return stoppoint;
    }
    int waits = 0;
    int warnAt = 60;
    bool reported = false;
    // Both the last segment and the history file must be archived. Each pass sleeps one second, so
    // waits is roughly the elapsed seconds: the notice comes after 6 passes, the warnings at 60,
    // 120, 240 and so on.
    while (XLogArchiveIsBusy(stopseg.c_str()) || XLogArchiveIsBusy(histname)) {
        // Cancelling here ends only the wait; the end record and the history file are already
        // written.
        CHECK_FOR_INTERRUPTS();
        if (!reported && waits > 5) {
            ereport(NOTICE, (errmsg("qx_stop_backup cleanup done, waiting for required WAL segments to be archived")));
            reported = true;
        }
        qx_usleep(1000000L);
        if (++waits >= warnAt) {
            warnAt *= 2;
            ereport(WARNING,
                    (errmsg("qx_stop_backup still waiting for all required WAL segments to be archived (%d seconds "
                            "elapsed)",
                            waits),
                     errhint("Check that your archive_command is executing properly.  qx_stop_backup can be canceled "
                             "safely, but the database backup will not be usable without all the WAL segments.")));
        }
    }
    ereport(NOTICE, (errmsg("qx_stop_backup complete, all required WAL segments have been archived")));
    return stoppoint;
}

// Returns false when there is no label. Otherwise it sets the global RedoStartLSN as well as the
// caller's checkpoint position, and stops with FATAL on a label it cannot parse.
bool read_backup_label(XLogRecPtr *checkPointLoc, bool *backupEndRequired, bool *backupFromStandby)
{
    /* The label's optional lines only ever turn these on: a label without
     * them (or no label) means a copied backup of a primary. */
    *backupEndRequired = false;
    *backupFromStandby = false;
    FILE *fp = AllocateFile(BACKUP_LABEL_FILE, "r");
    if (fp == nullptr) {
        if (errno != ENOENT)
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));
        return false;
    }
    auto invalid = [] {
        ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("invalid data in file \"%s\"", BACKUP_LABEL_FILE)));
    };
    TimeLineID tli;
    char rest[20];
    char ch;
    // The 24-digit name is read in two parts: 000000010000000000000005 gives tli 1 and rest
    // "0000000000000005". Neither is used further; they only prove the form of the line. Reading
    // ch consumes the newline, so the next scan starts on the next line.
    if (fscanf(fp, "START WAL LOCATION: %X/%X (file %08X%16s)%c", &RedoStartLSN.xlogid, &RedoStartLSN.xrecoff, &tli,
               rest, &ch) != 5 ||
        ch != '\n')
        invalid();
    if (fscanf(fp, "CHECKPOINT LOCATION: %X/%X%c", &checkPointLoc->xlogid, &checkPointLoc->xrecoff, &ch) != 3 ||
        ch != '\n')
        invalid();
    char value[20];
    // The values compared here and below must match the words do_qx_start_backup writes,
    // "streamed" and "standby".
    if (fscanf(fp, "BACKUP METHOD: %19s\n", value) == 1 && strcmp(value, "streamed") == 0)
        *backupEndRequired = true;
    if (fscanf(fp, "BACKUP FROM: %19s\n", value) == 1 && strcmp(value, "standby") == 0)
        *backupFromStandby = true;
    // Checked after the optional lines, because a scan that matched nothing may have met a read
    // error and not just a missing line.
    if (ferror(fp) || FreeFile(fp) != 0)
        ereport(FATAL, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));
    return true;
}

// Looks only for the label file, so non-exclusive backups are not reported, and any stat failure
// counts as no backup.
bool BackupInProgress()
{
    struct stat st;
    return stat(BACKUP_LABEL_FILE, &st) == 0;
}

// Renaming keeps the label's contents but hides it from read_backup_label, so the next start
// proceeds without it. The shared counters are not changed, and a failed rename gives only a
// warning.
void CancelBackup()
{
    struct stat st;
    if (stat(BACKUP_LABEL_FILE, &st) != 0)
        return;
    (void) unlink(BACKUP_LABEL_OLD);
    if (rename(BACKUP_LABEL_FILE, BACKUP_LABEL_OLD) == 0)
        ereport(LOG, (errmsg("online backup mode canceled"),
                      errdetail("\"%s\" was renamed to \"%s\".", BACKUP_LABEL_FILE, BACKUP_LABEL_OLD)));
    else
        ereport(WARNING, (errcode_for_file_access(), errmsg("online backup mode was not canceled"),
                          errdetail("Could not rename \"%s\" to \"%s\": %m.", BACKUP_LABEL_FILE, BACKUP_LABEL_OLD)));
}
