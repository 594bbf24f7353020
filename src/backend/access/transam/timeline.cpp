/*
 * Timeline history files. The file of timeline N is its parent's file copied
 * byte for byte, then one line for the switch from the parent to N: parent
 * id, segment of the switch, reason. Only the ids are read back; blank lines
 * and lines starting with '#' are comments.
 */
#include "corvex.h"

#include "access/timeline.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogarchive.h"
#include "access/xlogrecovery.h"
#include "nodes/list.h"
#include "storage/copydir.h"
#include "storage/fd.h"
#include "utils/memutils.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* Lines are read in pieces of this size; a longer line's rest is skipped, not read as a line of its own. */
constexpr int HistoryLineSize = 1024;

/* Where to read the history file of tli: fetched from the archive first during archive recovery. */
void history_path_for_reading(char *path, TimeLineID tli)
{
    char histfname[MAXFNAMELEN];
    TLHistoryFileName(histfname, tli);
    if (InArchiveRecovery)
        (void) RestoreArchivedFile(path, histfname, "RECOVERYHISTORY", 0);
    else
        snprintf(path, MAXQXPATH, "%s/%s", XLOGDIR, histfname);
}

/* Closes a descriptor when the scope ends, also on the way out of an ERROR. */
struct FdGuard {
    int fd;
    ~FdGuard()
    {
        if (fd >= 0)
            close(fd);
    }
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

struct FileGuard {
    FILE *file;
    ~FileGuard()
    {
        if (file != nullptr)
            FreeFile(file);
    }
};

/* Writes all of buf, or removes the temporary file and raises the write error (ENOSPC when the system gave none). */
void write_or_fail(int fd, const char *buf, Size len, const char *tmppath)
{
    errno = 0;
    if (write(fd, buf, len) != ssize_t(len)) {
        int save_errno = errno;
        unlink(tmppath);
        errno = save_errno ? save_errno : ENOSPC;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not write to file \"%s\": %m", tmppath)));
    }
}

/* A restore point's name goes into a line of its own: no character of it may end or split that line. */
void copy_name_for_line(char *dst, Size size, const char *name)
{
    Size i = 0;
    for (; name[i] != '\0' && i + 1 < size; i++)
        dst[i] = iscntrl(static_cast<unsigned char>(name[i])) ? ' ' : name[i];
    dst[i] = '\0';
}

} // namespace

List *readTimeLineHistory(TimeLineID targetTLI)
{
    /* Timeline 1 has no parent, and no file. */
    if (targetTLI == 1)
        return list_make1_int(int32(targetTLI));

    char path[MAXQXPATH];
    history_path_for_reading(path, targetTLI);
    FileGuard fd{AllocateFile(path, "r")};
    if (fd.file == nullptr) {
        if (errno != ENOENT)
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path)));
        return list_make1_int(int32(targetTLI));
    }

    List *result = NIL;
    char fline[HistoryLineSize];
    bool continuation = false;
    while (fgets(fline, sizeof(fline), fd.file) != nullptr) {
        bool skip = continuation;
        continuation = strchr(fline, '\n') == nullptr && !feof(fd.file);
        if (skip)
            continue;
        char *ptr = fline;
        while (*ptr != '\0' && isspace(static_cast<unsigned char>(*ptr)))
            ptr++;
        if (*ptr == '\0' || *ptr == '#')
            continue;
        char *endptr;
        auto tli = TimeLineID(strtoul(ptr, &endptr, 0));
        if (endptr == ptr)
            ereport(FATAL, (errmsg("syntax error in history file: %s", fline), errhint("Expected a numeric timeline ID.")));
        if (result != NIL && tli <= TimeLineID(linitial_int(result)))
            ereport(FATAL, (errmsg("invalid data in history file: %s", fline),
                            errhint("Timeline IDs must be in increasing sequence.")));
        result = lcons_int(int32(tli), result);
    }

    if (result != NIL && targetTLI <= TimeLineID(linitial_int(result)))
        ereport(FATAL, (errmsg("invalid data in history file \"%s\"", path),
                        errhint("Timeline IDs must be less than child timeline's ID.")));
    result = lcons_int(int32(targetTLI), result);
    ereport(DEBUG3, (errmsg_internal("history of timeline %u is %s", targetTLI, nodeToString(result))));
    return result;
}

bool existsTimeLineHistory(TimeLineID probeTLI)
{
    if (probeTLI == 1)
        return false;
    char path[MAXQXPATH];
    history_path_for_reading(path, probeTLI);
    FileGuard fd{AllocateFile(path, "r")};
    if (fd.file != nullptr)
        return true;
    if (errno != ENOENT)
        ereport(FATAL, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path)));
    return false;
}

TimeLineID findNewestTimeLine(TimeLineID startTLI)
{
    /* The first gap ends the search: timelines are numbered without holes. */
    TimeLineID newestTLI = startTLI;
    for (TimeLineID probeTLI = startTLI + 1; existsTimeLineHistory(probeTLI); probeTLI++)
        newestTLI = probeTLI;
    return newestTLI;
}

bool tliInHistory(TimeLineID tli, List *history)
{
    return list_member_int(history, int32(tli));
}

bool rescanLatestTimeLine()
{
    TimeLineID newtarget = findNewestTimeLine(recoveryTargetTLI);
    if (newtarget == recoveryTargetTLI)
        return false;

    /* The expected timelines live as long as recovery. */
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    List *newExpectedTLIs = readTimeLineHistory(newtarget);
    MemoryContextSwitchTo(old);
    if (!tliInHistory(recoveryTargetTLI, newExpectedTLIs)) {
        ereport(LOG, (errmsg("new timeline %u is not a child of database system timeline %u", newtarget,
                             ThisTimeLineID)));
        list_free(newExpectedTLIs);
        return false;
    }

    recoveryTargetTLI = newtarget;
    list_free(expectedTLIs);
    expectedTLIs = newExpectedTLIs;
    SpinAcquire(&XLogCtl->infoLock);
    XLogCtl->followedTimeline = recoveryTargetTLI;
    SpinRelease(&XLogCtl->infoLock);
    ereport(LOG, (errmsg("new target timeline is %u", recoveryTargetTLI)));
    return true;
}

void writeTimeLineHistory(TimeLineID newTLI, TimeLineID parentTLI, TimeLineID endTLI, uint32 endLogId,
                          uint32 endLogSeg)
{
    Assert(newTLI > parentTLI);

    char tmppath[MAXQXPATH];
    snprintf(tmppath, sizeof(tmppath), "%s/xlogtemp.%d", XLOGDIR, int(getpid()));
    unlink(tmppath);
    FdGuard fd{BasicOpenFile(tmppath, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR)};
    if (fd.fd < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", tmppath)));

    /* The parent's history first, byte for byte. */
    char path[MAXQXPATH];
    history_path_for_reading(path, parentTLI);
    bool copied = false;
    {
        FdGuard srcfd{BasicOpenFile(path, O_RDONLY, 0)};
        if (srcfd.fd < 0) {
            if (errno != ENOENT)
                ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path)));
        } else {
            copied = true;
            char buffer[XLOG_BLCKSZ];
            for (;;) {
                errno = 0;
                ssize_t nbytes = read(srcfd.fd, buffer, sizeof(buffer));
                if (nbytes < 0 || errno != 0)
                    ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", path)));
                if (nbytes == 0)
                    break;
                write_or_fail(fd.fd, buffer, Size(nbytes), tmppath);
            }
        }
    }

    /* Then the switch to the new timeline; the parent's file may not have ended with a newline. */
    char xlogfname[MAXFNAMELEN];
    XLogFileName(xlogfname, endTLI, endLogId, endLogSeg);
    const char *prefix = copied ? "\n" : "";
    char line[MAXQXPATH + 2 * MAXRECOVERYTARGETNAMELEN];
    switch (recoveryTarget) {
    case TARGET_XID:
        snprintf(line, sizeof(line), "%s%u\t%s\t%s transaction %u\n", prefix, parentTLI, xlogfname,
                 recoveryStopAfter ? "after" : "before", recoveryStopXid);
        break;
    case TARGET_TIME:
        snprintf(line, sizeof(line), "%s%u\t%s\t%s %s\n", prefix, parentTLI, xlogfname,
                 recoveryStopAfter ? "after" : "before", timestamptz_to_str(recoveryStopTime));
        break;
    case TARGET_NAME: {
        char name[MAXRECOVERYTARGETNAMELEN + 1];
        copy_name_for_line(name, sizeof(name), recoveryStopName);
        snprintf(line, sizeof(line), "%s%u\t%s\tat restore point \"%s\"\n", prefix, parentTLI, xlogfname, name);
        break;
    }
    default:
        snprintf(line, sizeof(line), "%s%u\t%s\tno recovery target specified\n", prefix, parentTLI, xlogfname);
        break;
    }
    write_or_fail(fd.fd, line, strlen(line), tmppath);

    if (qx_fsync(fd.fd) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not fsync file \"%s\": %m", tmppath)));
    if (close(fd.release()) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not close file \"%s\": %m", tmppath)));

    /* A link never replaces an existing file; then the directory entry is made durable too. */
    char histfname[MAXFNAMELEN];
    TLHistoryFileName(histfname, newTLI);
    snprintf(path, sizeof(path), "%s/%s", XLOGDIR, histfname);
    if (link(tmppath, path) < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not link file \"%s\" to \"%s\": %m", tmppath, path)));
    unlink(tmppath);
    fsync_fname(XLOGDIR, true);

    XLogArchiveNotify(histfname);
}
