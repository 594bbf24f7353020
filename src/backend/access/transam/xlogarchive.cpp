/*
 * The administrator's recovery commands: restore_command, which copies a
 * WAL segment or history file from the archive, and recovery_end_command
 * and archive_cleanup_command. A failing restore command is how the end of
 * the archive is found; one killed by a signal or that the shell could not
 * run stops recovery instead.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogarchive.h"
#include "access/xlogrecovery.h"
#include "catalog/qx_control.h"
#include "port/path.h"
#include "qxmaster/startup.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* The segment holding the latest checkpoint's redo position, the oldest a restart needs. */
void restart_point_file_name(char *fname, const CheckPointRecord &ckpt)
{
    XLogFileName(fname, ckpt.ThisTimeLineID, ckpt.redo.xlogid, XLByteToSeg(ckpt.redo));
}

/* Killed by a signal, or not runnable by the shell (exit status above 125). */
bool killed_or_unrunnable(int rc)
{
    return WIFSIGNALED(rc) || WEXITSTATUS(rc) > 125;
}

} // namespace

void BuildRecoveryCommand(StringInfo buf, const char *command, const char *xlogpath, const char *xlogfname,
                          const char *lastRestartPointFname)
{
    for (const char *sp = command; *sp != '\0'; sp++) {
        if (*sp != '%') {
            appendStringInfoChar(buf, *sp);
            continue;
        }
        const char *replacement = nullptr;
        switch (sp[1]) {
        case 'p':
            replacement = xlogpath;
            break;
        case 'f':
            replacement = xlogfname;
            break;
        case 'r':
            replacement = lastRestartPointFname;
            break;
        case '%':
            replacement = "%";
            break;
        default:
            break;
        }
        if (replacement != nullptr) {
            appendStringInfoString(buf, replacement);
            sp++;
        } else {
            /* Not a placeholder here: the % stays and the next character is read normally. */
            appendStringInfoChar(buf, '%');
        }
    }
}

bool RestoreArchivedFile(char *path, const char *xlogfname, const char *recovername, off_t expectedSize)
{
    if (recoveryRestoreCommand == nullptr || recoveryRestoreCommand[0] == '\0') {
        snprintf(path, MAXQXPATH, "%s/%s", XLOGDIR, xlogfname);
        return false;
    }

    char xlogpath[MAXQXPATH];
    snprintf(xlogpath, sizeof(xlogpath), "%s/%s", XLOGDIR, recovername);
    struct stat stat_buf;
    if (stat(xlogpath, &stat_buf) == 0) {
        /* A stale copy must not pass for what the command restores. */
        if (unlink(xlogpath) != 0)
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", xlogpath)));
    } else if (errno != ENOENT) {
        ereport(FATAL, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", xlogpath)));
    }

    /* The control file is not locked: only the start-up process changes it during recovery. */
    char lastRestartPointFname[MAXFNAMELEN];
    if (InRedo)
        restart_point_file_name(lastRestartPointFname, ControlFile->checkPointCopy);
    else
        XLogFileName(lastRestartPointFname, 0, 0, 0);

    char nativePath[MAXQXPATH];
    snprintf(nativePath, sizeof(nativePath), "%s", xlogpath);
    make_native_path(nativePath);

    StringInfoData cmd;
    initStringInfo(&cmd);
    BuildRecoveryCommand(&cmd, recoveryRestoreCommand, nativePath, xlogfname, lastRestartPointFname);
    ereport(DEBUG3, (errmsg_internal("executing restore command \"%s\"", RecoveryCommandHidden)));

    PreRestoreCommand();
    int rc = system(cmd.data);
    PostRestoreCommand();
    pfree(cmd.data);

    if (rc == 0) {
        if (stat(xlogpath, &stat_buf) == 0) {
            if (expectedSize > 0 && stat_buf.st_size != expectedSize) {
                /* A standby may see a file still being copied into the archive: it tries again later. */
                int elevel = (StandbyMode && stat_buf.st_size < expectedSize) ? DEBUG1 : FATAL;
                ereport(elevel, (errmsg("archive file \"%s\" has wrong size: %lu instead of %lu", xlogfname,
                                        (unsigned long) stat_buf.st_size, (unsigned long) expectedSize)));
                return false;
            }
            ereport(LOG, (errmsg("restored log file \"%s\" from archive", xlogfname)));
            snprintf(path, MAXQXPATH, "%s", xlogpath);
            return true;
        }
        /* Success without a file counts as a failed command. */
        if (errno != ENOENT)
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", xlogpath)));
    }

    /* A command ended by SIGTERM is the shutdown request it passed on. */
    if (WIFSIGNALED(rc) && WTERMSIG(rc) == SIGTERM)
        proc_exit(1);
    ereport(killed_or_unrunnable(rc) ? FATAL : DEBUG2,
            (errmsg("could not restore file \"%s\" from archive: return code %d", xlogfname, rc)));

    snprintf(path, MAXQXPATH, "%s/%s", XLOGDIR, xlogfname);
    return false;
}

void ExecuteRecoveryCommand(const char *command, const char *commandName, bool failOnSignal)
{
    Assert(command != nullptr && commandName != nullptr);

    /* The checkpointer runs the cleanup command while replay may update the control file. */
    char lastRestartPointFname[MAXFNAMELEN];
    LWLockAcquire(ControlDataLock, LWM_SHARED);
    restart_point_file_name(lastRestartPointFname, ControlFile->checkPointCopy);
    LWLockRelease(ControlDataLock);

    StringInfoData cmd;
    initStringInfo(&cmd);
    BuildRecoveryCommand(&cmd, command, nullptr, nullptr, lastRestartPointFname);
    ereport(DEBUG3, (errmsg_internal("executing %s \"%s\"", commandName, RecoveryCommandHidden)));

    int rc = system(cmd.data);
    pfree(cmd.data);
    if (rc != 0)
        ereport((failOnSignal && killed_or_unrunnable(rc)) ? FATAL : WARNING,
                (errmsg("%s \"%s\": return code %d", commandName, RecoveryCommandHidden, rc)));
}
