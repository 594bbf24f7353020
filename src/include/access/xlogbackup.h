/*
 * Online base backups: exclusive ones through backup_label in the data
 * directory, non-exclusive ones through a label handed back to the caller.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

inline constexpr const char *BACKUP_LABEL_FILE = "backup_label";
inline constexpr const char *BACKUP_LABEL_OLD = "backup_label.old";

/*
 * Starts a backup and returns its start position. labelfile null: exclusive,
 * the label is written to backup_label; otherwise *labelfile gets the text.
 */
XLogRecPtr do_qx_start_backup(const char *backupidstr, bool fast, char **labelfile);
/* Refuses a label that is too long or holds control characters (it becomes a line of backup_label). */
void CheckBackupLabel(const char *backupidstr);
/* Stops a backup (labelfile null: the exclusive one) and returns its end position. */
XLogRecPtr do_qx_stop_backup(const char *labelfile, bool waitforarchive);
/* Undoes one non-exclusive start after an error of the caller. */
void do_qx_abort_backup();

/* Start-up: a label's redo position (into RedoStartLSN) and checkpoint; false without a label. */
bool read_backup_label(XLogRecPtr *checkPointLoc, bool *backupEndRequired, bool *backupFromStandby);
/* backup_label exists. */
bool BackupInProgress();
/* Renames backup_label to backup_label.old (the shutdown of a supervisor that ran normally). */
void CancelBackup();
