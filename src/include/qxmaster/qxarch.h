/*
 * The WAL archiver: the process that hands every finished WAL file to
 * archive_command, taking the ".ready" status files in name order and
 * renaming each to ".done" once its command succeeded. The supervisor calls
 * qxarch_start; the archiver itself never attaches to shared memory.
 */
#pragma once

#include "c.h"

/* The longest command the archiver runs, in bytes without the terminator. */
inline constexpr int QXARCH_MAX_COMMAND_LEN = 1023;
/* Room for a file name taken from a status file, with its terminator. */
inline constexpr int QXARCH_MAX_NAME_LEN = 40;

/* Supervisor: forks the archiver when archiving is on and the restart throttle allows; its pid or 0. */
int qxarch_start();
/* The archiver's body (in the forked child, cwd the data directory); never returns. */
qx_attribute_noreturn void QxArchiverMain(int argc, char *argv[]);

/*
 * The archiver's steps, callable with the data directory as cwd.
 *
 * qxarch_build_command writes command with %p (path), %f (fname) and %%
 * expanded into buf (QXARCH_MAX_COMMAND_LEN + 1 bytes); false when the whole
 * expansion does not fit (buf then holds the part that did, terminated).
 */
bool qxarch_build_command(char *buf, const char *command, const char *path, const char *fname);
/* Runs archive_command for one WAL file; true when it exited with 0. A FATAL status ends the process. */
bool qxarch_archiveXlog(const char *xlog);
/* The oldest acceptable ready file's name into xlog (QXARCH_MAX_NAME_LEN + 1 bytes); false when none. */
bool qxarch_readyXlog(char *xlog);
/* Renames the file's ".ready" status to ".done"; a WARNING when that fails. */
void qxarch_archiveDone(const char *xlog);
