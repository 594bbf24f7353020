/*
 * WAL segment files in qx_xlog: creating them full-size and zero-filled under
 * a temporary name before linking them into place, copying, preallocation,
 * recycling and removal, and the archive status files shared with the
 * archiver.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/lwlock.h"
#include "storage/qmsignal.h"
#include "utils/memutils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openLogFile = -1;
uint32 openLogId = 0;
uint32 openLogSeg = 0;
uint32 openLogOff = 0;

namespace {

/* How many segment numbers ahead recycling and new segments may look for a free name. */
int xlog_file_slop()
{
    return 2 * CheckPointSegments + 1;
}

void temp_segment_path(char *path)
{
    snprintf(path, MAXQXPATH, "%s/xlogtemp.%d", XLOGDIR, int(getpid()));
}

/* len bytes written whole, or false with errno set (ENOSPC for a short write). */
bool write_block(int fd, const char *path, const char *buf, Size len = XLOG_BLCKSZ)
{
    errno = 0;
    if (FileFaultInjected(FileFaultOp::Write, path) || write(fd, buf, len) != ssize_t(len)) {
        if (errno == 0)
            errno = ENOSPC;
        return false;
    }
    return true;
}

int sync_file(int fd, const char *path)
{
    if (FileFaultInjected(FileFaultOp::Sync, path))
        return -1;
    return qx_fsync(fd);
}

/* Creates the temporary segment of this process exclusively, after removing a stale one. */
int create_temp_segment(const char *tmppath)
{
    unlink(tmppath);
    int fd = BasicOpenFile(tmppath, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", tmppath)));
    return fd;
}

/* Removes the temporary file and raises the write error with the errno of the failure. */
[[noreturn]] void temp_write_failed(int fd, const char *tmppath)
{
    int save_errno = errno;
    close(fd);
    unlink(tmppath);
    errno = save_errno;
    ereport(ERROR, (errcode_for_file_access(), errmsg("could not write to file \"%s\": %m", tmppath)));
    qx_unreachable();
}

void sync_and_close_temp(int fd, const char *tmppath)
{
    if (sync_file(fd, tmppath) != 0) {
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not fsync file \"%s\": %m", tmppath)));
    }
    if (close(fd) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not close file \"%s\": %m", tmppath)));
}

int open_segment(const char *path)
{
    int flags = O_RDWR | get_sync_bit(sync_method);
    int direct = wal_direct_io_bit(sync_method);
    int fd = BasicOpenFile(path, flags | direct, S_IRUSR | S_IWUSR);
    /* A file system without direct I/O refuses the flag; the plain open writes the same bytes. */
    if (fd < 0 && direct != 0 && errno == EINVAL)
        fd = BasicOpenFile(path, flags, S_IRUSR | S_IWUSR);
    return fd;
}

bool file_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

/* Creates an empty status file; LOG and false when it cannot. */
bool create_status_file(const char *path)
{
    FILE *fd = AllocateFile(path, "w");
    if (fd == nullptr) {
        ereport(LOG, (errcode_for_file_access(), errmsg("could not create archive status file \"%s\": %m", path)));
        return false;
    }
    if (FreeFile(fd) != 0) {
        ereport(LOG, (errcode_for_file_access(), errmsg("could not write archive status file \"%s\": %m", path)));
        return false;
    }
    return true;
}

} // namespace

int XLogFileInit(uint32 log, uint32 seg, bool *use_existent, bool use_lock)
{
    char path[MAXQXPATH];
    XLogFilePath(path, ThisTimeLineID, log, seg);

    if (*use_existent) {
        int fd = open_segment(path);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not open file \"%s\" (log file %u, segment %u): %m", path, log, seg)));
    }

    /* Built under a name of our own, so that a half-filled file is never taken for a segment. */
    elog(DEBUG2, "creating and filling new WAL file");
    char tmppath[MAXQXPATH];
    temp_segment_path(tmppath);
    int fd = create_temp_segment(tmppath);

    /* The zeros go out in a few large writes: a third faster than block by block, fsync included. */
    constexpr Size zero_chunk = 16 * XLOG_BLCKSZ;
    static_assert(XLogSegSize % zero_chunk == 0);
    char *zbuffer = static_cast<char *>(palloc0(zero_chunk));
    for (uint32 nbytes = 0; nbytes < XLogSegSize; nbytes += zero_chunk) {
        if (!write_block(fd, tmppath, zbuffer, zero_chunk)) {
            pfree(zbuffer);
            temp_write_failed(fd, tmppath);
        }
    }
    pfree(zbuffer);
    sync_and_close_temp(fd, tmppath);

    /*
     * Installed at the next free number when the name is taken: a segment that
     * exists may hold WAL not yet flushed elsewhere, so it is never replaced.
     */
    uint32 installed_log = log;
    uint32 installed_seg = seg;
    int max_advance = xlog_file_slop();
    if (!InstallXLogFileSegment(&installed_log, &installed_seg, tmppath, true, &max_advance, use_lock))
        unlink(tmppath);

    *use_existent = false;
    fd = open_segment(path);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open file \"%s\" (log file %u, segment %u): %m", path, log, seg)));
    elog(DEBUG2, "done creating and filling new WAL file");
    return fd;
}

void XLogFileCopy(uint32 log, uint32 seg, TimeLineID srcTLI, uint32 srclog, uint32 srcseg)
{
    char path[MAXQXPATH];
    XLogFilePath(path, srcTLI, srclog, srcseg);
    int srcfd = BasicOpenFile(path, O_RDONLY, 0);
    if (srcfd < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path)));

    char tmppath[MAXQXPATH];
    temp_segment_path(tmppath);
    int fd = create_temp_segment(tmppath);

    char *buffer = static_cast<char *>(palloc(XLOG_BLCKSZ));
    for (uint32 nbytes = 0; nbytes < XLogSegSize; nbytes += XLOG_BLCKSZ) {
        errno = 0;
        ssize_t n = read(srcfd, buffer, XLOG_BLCKSZ);
        if (n != XLOG_BLCKSZ) {
            int save_errno = errno;
            close(fd);
            unlink(tmppath);
            close(srcfd);
            errno = save_errno;
            if (n < 0)
                ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", path)));
            ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("not enough data in file \"%s\"", path)));
        }
        if (!write_block(fd, tmppath, buffer)) {
            int save_errno = errno;
            close(srcfd);
            errno = save_errno;
            temp_write_failed(fd, tmppath);
        }
    }
    pfree(buffer);
    sync_and_close_temp(fd, tmppath);
    close(srcfd);

    /* The copy is meant to replace what has this name. */
    if (!InstallXLogFileSegment(&log, &seg, tmppath, false, nullptr, false))
        elog(ERROR, "InstallXLogFileSegment should not have failed");
}

bool InstallXLogFileSegment(uint32 *log, uint32 *seg, const char *tmppath, bool find_free, int *max_advance,
                            bool use_lock)
{
    char path[MAXQXPATH];
    XLogFilePath(path, ThisTimeLineID, *log, *seg);

    /* One installer at a time, so two processes never pick the same free name. */
    if (use_lock)
        LWLockAcquire(ControlDataLock, LWM_EXCLUSIVE);

    if (!find_free) {
        unlink(path);
    } else {
        while (file_exists(path)) {
            if (*max_advance <= 0) {
                if (use_lock)
                    LWLockRelease(ControlDataLock);
                return false;
            }
            XLogSegNo next = NextLogSeg({*log, *seg});
            *log = next.log;
            *seg = next.seg;
            (*max_advance)--;
            XLogFilePath(path, ThisTimeLineID, *log, *seg);
        }
    }

    /* A hard link fails rather than replace a file that appeared meanwhile. */
    if (link(tmppath, path) < 0) {
        int save_errno = errno;
        if (use_lock)
            LWLockRelease(ControlDataLock);
        errno = save_errno;
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not link file \"%s\" to \"%s\" (initialization of log file %u, segment %u): %m",
                             tmppath, path, *log, *seg)));
        return false;
    }
    unlink(tmppath);

    if (use_lock)
        LWLockRelease(ControlDataLock);
    return true;
}

int XLogFileOpen(uint32 log, uint32 seg)
{
    char path[MAXQXPATH];
    XLogFilePath(path, ThisTimeLineID, log, seg);
    int fd = open_segment(path);
    if (fd < 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not open file \"%s\" (log file %u, segment %u): %m", path, log, seg)));
    return fd;
}

void XLogFileClose()
{
    Assert(openLogFile >= 0);
    if (close(openLogFile) != 0)
        ereport(PANIC,
                (errcode_for_file_access(), errmsg("could not close log file %u, segment %u: %m", openLogId, openLogSeg)));
    openLogFile = -1;
}

void PreallocXlogFiles(XLogRecPtr endptr)
{
    /* Only once the byte before endptr lies in the last quarter of its segment. */
    if ((endptr.xrecoff - 1) % XLogSegSize < uint32(0.75 * XLogSegSize))
        return;
    XLogSegNo next = NextLogSeg(XLByteToPrevSegNo(endptr));
    bool use_existent = true;
    int fd = XLogFileInit(next.log, next.seg, &use_existent, true);
    close(fd);
    if (!use_existent)
        CheckpointStats.ckpt_segs_added++;
}

void RemoveOldXlogFiles(uint32 log, uint32 seg, XLogRecPtr endptr)
{
    XLogSegNo recycle = XLByteToPrevSegNo(endptr);
    int max_advance = xlog_file_slop();

    DIR *xldir = AllocateDir(XLOGDIR);
    if (xldir == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open transaction log directory \"%s\": %m", XLOGDIR)));

    char lastoff[MAXFNAMELEN];
    XLogFileName(lastoff, ThisTimeLineID, log, seg);
    elog(DEBUG2, "attempting to remove WAL segments older than log file %s", lastoff);

    struct dirent *xlde;
    while ((xlde = ReadDir(xldir, XLOGDIR)) != nullptr) {
        /* Log id and segment only: segments of every timeline qualify. */
        if (!IsXLogFileName(xlde->d_name) || strcmp(xlde->d_name + 8, lastoff + 8) > 0)
            continue;
        if (!RecoveryInProgress() && !XLogArchiveCheckDone(xlde->d_name))
            continue;

        char path[MAXQXPATH];
        snprintf(path, sizeof(path), "%s/%s", XLOGDIR, xlde->d_name);
        UpdateLastRemovedPtr(xlde->d_name);

        /* A symbolic link is never recycled: renaming it would move the link, not the file. */
        struct stat st;
        if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
            InstallXLogFileSegment(&recycle.log, &recycle.seg, path, true, &max_advance, true)) {
            ereport(DEBUG2, (errmsg("recycled transaction log file \"%s\"", xlde->d_name)));
            CheckpointStats.ckpt_segs_recycled++;
            if (max_advance > 0) {
                recycle = NextLogSeg(recycle);
                max_advance--;
            }
        } else {
            ereport(DEBUG2, (errmsg("removing transaction log file \"%s\"", xlde->d_name)));
            if (unlink(path) != 0) {
                ereport(LOG, (errcode_for_file_access(),
                              errmsg("could not remove old transaction log file \"%s\": %m", path)));
                continue;
            }
            CheckpointStats.ckpt_segs_removed++;
        }
        XLogArchiveCleanup(xlde->d_name);
    }
    FreeDir(xldir);
}

void XLogGetLastRemoved(uint32 *log, uint32 *seg)
{
    XLogCtlData *xlogctl = XLogCtl;
    SpinAcquire(&xlogctl->infoLock);
    *log = xlogctl->lastRemovedLog;
    *seg = xlogctl->lastRemovedSeg;
    SpinRelease(&xlogctl->infoLock);
}

void UpdateLastRemovedPtr(const char *filename)
{
    TimeLineID tli;
    uint32 log;
    uint32 seg;
    if (!XLogFromFileName(filename, &tli, &log, &seg))
        return;
    XLogCtlData *xlogctl = XLogCtl;
    SpinAcquire(&xlogctl->infoLock);
    if (log > xlogctl->lastRemovedLog || (log == xlogctl->lastRemovedLog && seg > xlogctl->lastRemovedSeg)) {
        xlogctl->lastRemovedLog = log;
        xlogctl->lastRemovedSeg = seg;
    }
    SpinRelease(&xlogctl->infoLock);
}

void ValidateXLOGDirectoryStructure()
{
    struct stat st;
    if (stat(XLOGDIR, &st) != 0 || !S_ISDIR(st.st_mode))
        ereport(FATAL, (errmsg("required WAL directory \"%s\" does not exist", XLOGDIR)));

    char path[MAXQXPATH];
    snprintf(path, sizeof(path), "%s/archive_status", XLOGDIR);
    if (stat(path, &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            ereport(FATAL, (errmsg("required WAL directory \"%s\" does not exist", path)));
        return;
    }
    ereport(LOG, (errmsg("creating missing WAL directory \"%s\"", path)));
    if (mkdir(path, S_IRWXU) < 0)
        ereport(FATAL, (errcode_for_file_access(), errmsg("could not create missing directory \"%s\": %m", path)));
}

void CleanupBackupHistory()
{
    DIR *xldir = AllocateDir(XLOGDIR);
    if (xldir == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open transaction log directory \"%s\": %m", XLOGDIR)));
    struct dirent *xlde;
    while ((xlde = ReadDir(xldir, XLOGDIR)) != nullptr) {
        const char *name = xlde->d_name;
        size_t len = strlen(name);
        const char *suffix = ".backup";
        size_t slen = strlen(suffix);
        if (len > XLOG_FNAME_LEN && strspn(name, "0123456789ABCDEF") == XLOG_FNAME_LEN && len >= slen &&
            strcmp(name + len - slen, suffix) == 0) {
            if (XLogArchiveCheckDone(name)) {
                ereport(DEBUG2, (errmsg("removing transaction log backup history file \"%s\"", name)));
                char path[MAXQXPATH];
                snprintf(path, sizeof(path), "%s/%s", XLOGDIR, name);
                unlink(path);
                XLogArchiveCleanup(name);
            }
        }
    }
    FreeDir(xldir);
}

void XLogArchiveNotify(const char *xlog)
{
    char path[MAXQXPATH];
    StatusFilePath(path, xlog, ".ready");
    if (!create_status_file(path))
        return;
    if (IsUnderQxmaster)
        SendQxmasterSignal(QMREQ_ARCHIVE_READY);
}

void XLogArchiveNotifySeg(uint32 log, uint32 seg)
{
    char xlog[MAXFNAMELEN];
    XLogFileName(xlog, ThisTimeLineID, log, seg);
    XLogArchiveNotify(xlog);
}

void XLogArchiveForceDone(const char *xlog)
{
    char done[MAXQXPATH];
    char ready[MAXQXPATH];
    StatusFilePath(done, xlog, ".done");
    if (file_exists(done))
        return;
    StatusFilePath(ready, xlog, ".ready");
    if (file_exists(ready)) {
        if (rename(ready, done) < 0)
            ereport(WARNING,
                    (errcode_for_file_access(), errmsg("could not rename file \"%s\" to \"%s\": %m", ready, done)));
        return;
    }
    create_status_file(done);
}

bool XLogArchiveCheckDone(const char *xlog)
{
    if (!XLogArchivingActive())
        return true;
    char path[MAXQXPATH];
    StatusFilePath(path, xlog, ".done");
    if (file_exists(path))
        return true;
    StatusFilePath(path, xlog, ".ready");
    if (file_exists(path))
        return false;
    /* The archiver may have renamed .ready to .done between the two looks. */
    StatusFilePath(path, xlog, ".done");
    if (file_exists(path))
        return true;
    /* Neither: the status file was lost, so the file is announced again. */
    XLogArchiveNotify(xlog);
    return false;
}

bool XLogArchiveIsBusy(const char *xlog)
{
    char path[MAXQXPATH];
    StatusFilePath(path, xlog, ".done");
    if (file_exists(path))
        return false;
    StatusFilePath(path, xlog, ".ready");
    if (file_exists(path))
        return true;
    StatusFilePath(path, xlog, ".done");
    if (file_exists(path))
        return false;
    /* A WAL file already gone was removed by a checkpoint, hence archived. */
    snprintf(path, sizeof(path), "%s/%s", XLOGDIR, xlog);
    return file_exists(path);
}

void XLogArchiveCleanup(const char *xlog)
{
    char path[MAXQXPATH];
    StatusFilePath(path, xlog, ".done");
    unlink(path);
    StatusFilePath(path, xlog, ".ready");
    unlink(path);
}
