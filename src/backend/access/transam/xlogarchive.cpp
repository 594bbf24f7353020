/*
 * Restoring files from the WAL archive during recovery.
 *
 * TODO(standin:xlog): RestoreArchivedFile running restore_command; until then
 * the archive never has a file, so readers fall back to qx_xlog.
 */
#include "corvex.h"

#include "access/xlog_internal.h"

#include <cstdio>

bool RestoreArchivedFile(char *path, const char *xlogfname, const char *, off_t)
{
    snprintf(path, MAXQXPATH, "%s/%s", XLOGDIR, xlogfname);
    return false;
}
