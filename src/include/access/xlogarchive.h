/*
 * The administrator's recovery commands: restore_command fetching WAL
 * segments and history files from the archive, recovery_end_command and
 * archive_cleanup_command. Used by the start-up process (and the
 * checkpointer for the cleanup command).
 */
#pragma once

#include "corvex.h"

#include "lib/stringinfo.h"

#include <sys/types.h>

/*
 * Fetches xlogfname from the archive into qx_xlog/recovername with
 * restore_command. True when restored (path is then that file); false when
 * the archive does not have it (path is then "qx_xlog/" + xlogfname) or
 * when the file has the wrong size (path is then not set). expectedSize 0
 * accepts any size. Start-up process only.
 */
bool RestoreArchivedFile(char *path, const char *xlogfname, const char *recovername, off_t expectedSize);

/*
 * Runs recovery_end_command or archive_cleanup_command (commandName names
 * it in reports); a command killed by a signal or not runnable is FATAL
 * when failOnSignal, a WARNING otherwise, as is every other failure.
 */
void ExecuteRecoveryCommand(const char *command, const char *commandName, bool failOnSignal);

/*
 * Appends command to buf with the placeholders replaced: %f by xlogfname and
 * %p by xlogpath when those are given (restore_command), %r by
 * lastRestartPointFname, %% by one %. Any other % is copied as it is. The
 * expansion is never cut short: buf grows as needed.
 */
void BuildRecoveryCommand(StringInfo buf, const char *command, const char *xlogpath, const char *xlogfname,
                          const char *lastRestartPointFname);

/* What reports show in place of a command's text, which may carry credentials. */
inline constexpr const char *RecoveryCommandHidden = "(command text not shown)";
