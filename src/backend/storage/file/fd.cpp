/*
 * File layer: virtual file descriptors over a per-process budget of kernel
 * descriptors, reclaimed least recently used first and reopened on use at
 * the remembered position; the retrying open; the flush wrappers; streams
 * and directories counted against the same budget.
 */
#include "corvex.h"

#include "storage/fd.h"
#include "storage/ipc.h"
#include "utils/resowner.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int max_safe_fds = 32;

namespace {

/* Reserved for the C library and for code that opens files directly. */
constexpr int NUM_RESERVED_FDS = 10;
/* Below this a server process cannot do its work. */
constexpr int FD_MINFREE = 10;

constexpr uint16 FD_TEMPORARY = 0x1;       /* delete on close */
constexpr uint16 FD_XACT_TEMPORARY = 0x2;  /* close at transaction end */
constexpr uint16 FD_XACT_TRANSIENT = 0x4;  /* kernel descriptor closed at transaction end */

constexpr int VFD_CLOSED = -1;

struct VfdEntry {
    int fd;
    uint16 fdstate;
    ResourceOwner resowner;
    File nextFree;
    File lruMoreRecently;
    File lruLessRecently;
    int64 seekPos;
    int64 fileSize;
    char *fileName;
    int fileFlags;
    int fileMode;
};

VfdEntry *VfdCache = nullptr;
Size SizeVfdCache = 0;
int nfile = 0;
int numAllocatedDescs = 0;
int64 temporary_files_size = 0;
bool have_pending_fd_cleanup = false;

inline bool FileIsValid(File file)
{
    return file > 0 && (Size) file < SizeVfdCache && VfdCache[file].fileName != nullptr;
}

inline bool FileIsNotOpen(File file) { return VfdCache[file].fd == VFD_CLOSED; }

/* ---- failure injection ---- */

struct FileFault {
    FileFaultOp op;
    std::string pattern;
    int remaining; /* matching calls before the failing one */
    int err;
};
std::vector<FileFault> *file_faults = nullptr;

/* Whether this call must fail; sets errno when it must. */
bool injected_failure(FileFaultOp op, File file)
{
    if (file_faults == nullptr)
        return false;
    for (FileFault &f : *file_faults) {
        if (f.op != op || f.remaining <= 0 || fnmatch(f.pattern.c_str(), VfdCache[file].fileName, 0) != 0)
            continue;
        if (--f.remaining == 0) {
            errno = f.err;
            return true;
        }
    }
    return false;
}

/* ---- the least-recently-used ring, through entry 0 ---- */

void Delete(File file)
{
    VfdEntry *vfdP = &VfdCache[file];
    VfdCache[vfdP->lruLessRecently].lruMoreRecently = vfdP->lruMoreRecently;
    VfdCache[vfdP->lruMoreRecently].lruLessRecently = vfdP->lruLessRecently;
}

void Insert(File file)
{
    VfdEntry *vfdP = &VfdCache[file];
    vfdP->lruMoreRecently = 0;
    vfdP->lruLessRecently = VfdCache[0].lruLessRecently;
    VfdCache[0].lruLessRecently = file;
    VfdCache[vfdP->lruLessRecently].lruMoreRecently = file;
}

void close_kernel_fd(File file)
{
    VfdEntry *vfdP = &VfdCache[file];
    if (close(vfdP->fd) != 0)
        elog(ERROR, "could not close file \"%s\": %m", vfdP->fileName);
    --nfile;
    vfdP->fd = VFD_CLOSED;
}

void LruDelete(File file)
{
    VfdEntry *vfdP = &VfdCache[file];
    Delete(file);
    vfdP->seekPos = (int64) lseek(vfdP->fd, 0, SEEK_CUR);
    close_kernel_fd(file);
}

bool ReleaseLruFile()
{
    if (nfile > 0) {
        LruDelete(VfdCache[0].lruMoreRecently);
        return true;
    }
    return false;
}

/* Closes LRU files until the budget leaves room for one more descriptor. */
void ReleaseLruFiles()
{
    while (nfile + numAllocatedDescs >= max_safe_fds)
        if (!ReleaseLruFile())
            break;
}

int LruInsert(File file)
{
    VfdEntry *vfdP = &VfdCache[file];
    if (FileIsNotOpen(file)) {
        ReleaseLruFiles();
        vfdP->fd = BasicOpenFile(vfdP->fileName, vfdP->fileFlags, vfdP->fileMode);
        if (vfdP->fd < 0)
            return -1;
        ++nfile;
        if (vfdP->seekPos != 0) {
            /* an unknown position stays unknown; the next seek sets it */
            if (vfdP->seekPos > 0 && lseek(vfdP->fd, (off_t) vfdP->seekPos, SEEK_SET) < 0)
                vfdP->seekPos = -1;
        }
    }
    Insert(file);
    return 0;
}

int FileAccess(File file)
{
    if (FileIsNotOpen(file))
        return LruInsert(file);
    if (VfdCache[0].lruLessRecently != file) {
        Delete(file);
        Insert(file);
    }
    return 0;
}

File AllocateVfd()
{
    if (VfdCache[0].nextFree == 0) {
        Size newCacheSize = SizeVfdCache * 2;
        if (newCacheSize < 32)
            newCacheSize = 32;
        VfdEntry *newVfdCache = (VfdEntry *) realloc(VfdCache, sizeof(VfdEntry) * newCacheSize);
        if (newVfdCache == nullptr)
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        VfdCache = newVfdCache;
        for (Size i = SizeVfdCache; i < newCacheSize; i++) {
            memset(&VfdCache[i], 0, sizeof(VfdEntry));
            VfdCache[i].nextFree = (File) (i + 1);
            VfdCache[i].fd = VFD_CLOSED;
        }
        VfdCache[newCacheSize - 1].nextFree = 0;
        VfdCache[0].nextFree = (File) SizeVfdCache;
        SizeVfdCache = newCacheSize;
    }
    File file = VfdCache[0].nextFree;
    VfdCache[0].nextFree = VfdCache[file].nextFree;
    return file;
}

void FreeVfd(File file)
{
    VfdEntry *vfdP = &VfdCache[file];
    free(vfdP->fileName);
    vfdP->fileName = nullptr;
    vfdP->fdstate = 0;
    vfdP->nextFree = VfdCache[0].nextFree;
    VfdCache[0].nextFree = file;
}

/* Closes every virtual file at process exit; temporary ones are deleted. */
void AtProcExit_Files(int, Datum)
{
    for (Size i = 1; i < SizeVfdCache; i++)
        if (VfdCache[i].fileName != nullptr && (VfdCache[i].fdstate & FD_TEMPORARY))
            FileClose((File) i);
}

/* Probes how many descriptors can be opened, up to max_to_probe. */
void count_usable_fds(int max_to_probe, int *usable_fds, int *already_open)
{
    std::vector<int> fds;
    fds.reserve(1024);
    int highestfd = 0;
    struct rlimit rlim;
    bool have_limit = getrlimit(RLIMIT_NOFILE, &rlim) == 0;
    if (!have_limit)
        ereport(WARNING, (errmsg("getrlimit failed: %m")));
    for (;;) {
        if (have_limit && rlim.rlim_cur != RLIM_INFINITY && (rlim_t) highestfd >= rlim.rlim_cur - 1)
            break;
        int thisfd = dup(0);
        if (thisfd < 0) {
            if (errno != EMFILE && errno != ENFILE)
                ereport(WARNING, (errmsg("dup(0) failed after %d successes: %m", (int) fds.size())));
            break;
        }
        fds.push_back(thisfd);
        if (thisfd > highestfd)
            highestfd = thisfd;
        if ((int) fds.size() >= max_to_probe)
            break;
    }
    for (int fd : fds)
        close(fd);
    *usable_fds = (int) fds.size();
    *already_open = highestfd + 1 - (int) fds.size();
}

} // namespace

void InitFileAccess()
{
    Assert(SizeVfdCache == 0);
    VfdCache = (VfdEntry *) malloc(sizeof(VfdEntry));
    if (VfdCache == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    memset(VfdCache, 0, sizeof(VfdEntry));
    VfdCache->fd = VFD_CLOSED;
    SizeVfdCache = 1;
    on_proc_exit(AtProcExit_Files, 0);
}

void set_max_safe_fds()
{
    int usable_fds, already_open;
    count_usable_fds(max_files_per_process, &usable_fds, &already_open);
    max_safe_fds = std::min(usable_fds, max_files_per_process - already_open) - NUM_RESERVED_FDS;
    if (max_safe_fds < FD_MINFREE)
        ereport(FATAL, (errcode(ERRCODE_INSUFFICIENT_RESOURCES),
                        errmsg("insufficient file descriptors available to start server process"),
                        errdetail("System allows %d, we need at least %d.", max_safe_fds + NUM_RESERVED_FDS,
                                  FD_MINFREE + NUM_RESERVED_FDS)));
    elog(DEBUG2, "max_safe_fds = %d, usable_fds = %d, already_open = %d", max_safe_fds, usable_fds, already_open);
}

int BasicOpenFile(const char *fileName, int fileFlags, int fileMode)
{
    for (;;) {
        int fd = open(fileName, fileFlags, fileMode);
        if (fd >= 0)
            return fd;
        if (errno != EMFILE && errno != ENFILE)
            return -1;
        int save_errno = errno;
        ereport(LOG, (errcode(ERRCODE_INSUFFICIENT_RESOURCES), errmsg("out of file descriptors: %m; release and retry")));
        errno = 0;
        if (!ReleaseLruFile()) {
            errno = save_errno;
            return -1;
        }
    }
}

File PathNameOpenFile(const char *fileName, int fileFlags, int fileMode)
{
    char *fnamecopy = strdup(fileName);
    if (fnamecopy == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    File file = AllocateVfd();
    VfdEntry *vfdP = &VfdCache[file];

    ReleaseLruFiles();
    vfdP->fd = BasicOpenFile(fileName, fileFlags, fileMode);
    if (vfdP->fd < 0) {
        int save_errno = errno;
        FreeVfd(file);
        free(fnamecopy);
        errno = save_errno;
        return -1;
    }
    ++nfile;
    Insert(file);
    vfdP->fileName = fnamecopy;
    /* a reopen must neither recreate nor empty the file */
    vfdP->fileFlags = fileFlags & ~(O_CREAT | O_TRUNC | O_EXCL);
    vfdP->fileMode = fileMode;
    vfdP->seekPos = 0;
    vfdP->fileSize = 0;
    vfdP->fdstate = 0;
    vfdP->resowner = nullptr;
    return file;
}

void FileClose(File file)
{
    Assert(FileIsValid(file));
    VfdEntry *vfdP = &VfdCache[file];

    if (!FileIsNotOpen(file)) {
        Delete(file);
        close_kernel_fd(file);
    }

    if (vfdP->fdstate & FD_TEMPORARY) {
        vfdP->fdstate &= ~FD_TEMPORARY;
        temporary_files_size -= vfdP->fileSize;
        vfdP->fileSize = 0;
        struct stat filestats;
        int stat_errno = stat(vfdP->fileName, &filestats) == 0 ? 0 : errno;
        if (unlink(vfdP->fileName) != 0)
            elog(LOG, "could not unlink file \"%s\": %m", vfdP->fileName);
        if (stat_errno == 0) {
            /* TODO(standin:stats): report the size to the statistics collector (qxstat_report_tempfile). */
            if (log_temp_files >= 0 && (filestats.st_size / 1024) >= log_temp_files)
                ereport(LOG, (errmsg("temporary file: path \"%s\", size %lu", vfdP->fileName,
                                     (unsigned long) filestats.st_size)));
        } else {
            errno = stat_errno;
            elog(LOG, "could not stat file \"%s\": %m", vfdP->fileName);
        }
    }

    if (vfdP->resowner != nullptr)
        ResourceOwnerForgetFile(vfdP->resowner, file);
    FreeVfd(file);
}

int FilePrefetch(File file, off_t, int)
{
    Assert(FileIsValid(file));
    return 0;
}

int FileRead(File file, char *buffer, int amount)
{
    Assert(FileIsValid(file));
    if (FileAccess(file) < 0)
        return -1;
    VfdEntry *vfdP = &VfdCache[file];
    for (;;) {
        ssize_t returnCode = injected_failure(FileFaultOp::Read, file) ? -1 : read(vfdP->fd, buffer, (size_t) amount);
        if (returnCode >= 0) {
            vfdP->seekPos += returnCode;
            return (int) returnCode;
        }
        if (errno == EINTR)
            continue;
        vfdP->seekPos = -1;
        return -1;
    }
}

int FileWrite(File file, const char *buffer, int amount)
{
    Assert(FileIsValid(file));
    if (FileAccess(file) < 0)
        return -1;
    VfdEntry *vfdP = &VfdCache[file];

    if (temp_file_limit >= 0 && (vfdP->fdstate & FD_TEMPORARY)) {
        int64 newPos = vfdP->seekPos + amount;
        if (newPos > vfdP->fileSize) {
            int64 growth = newPos - vfdP->fileSize;
            if (temporary_files_size + growth > (int64) temp_file_limit * 1024)
                ereport(ERROR, (errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                                errmsg("temporary file size exceeds temp_file_limit (%dkB)", temp_file_limit)));
        }
    }

    for (;;) {
        errno = 0;
        ssize_t returnCode =
            injected_failure(FileFaultOp::Write, file) ? -1 : write(vfdP->fd, buffer, (size_t) amount);
        /* a short write without an error means the disk is full */
        if (returnCode != amount && errno == 0)
            errno = ENOSPC;
        if (returnCode >= 0) {
            vfdP->seekPos += returnCode;
            if ((vfdP->fdstate & FD_TEMPORARY) && vfdP->seekPos > vfdP->fileSize) {
                temporary_files_size += vfdP->seekPos - vfdP->fileSize;
                vfdP->fileSize = vfdP->seekPos;
            }
            return (int) returnCode;
        }
        if (errno == EINTR)
            continue;
        vfdP->seekPos = -1;
        return -1;
    }
}

int FileSync(File file)
{
    Assert(FileIsValid(file));
    if (FileAccess(file) < 0)
        return -1;
    if (injected_failure(FileFaultOp::Sync, file))
        return -1;
    return qx_fsync(VfdCache[file].fd);
}

off_t FileSeek(File file, off_t offset, int whence)
{
    Assert(FileIsValid(file));
    VfdEntry *vfdP = &VfdCache[file];

    if (FileIsNotOpen(file)) {
        switch (whence) {
        case SEEK_SET:
            if (offset < 0)
                elog(ERROR, "invalid seek offset: %ld", (long) offset);
            vfdP->seekPos = offset;
            break;
        case SEEK_CUR:
            vfdP->seekPos += offset;
            break;
        case SEEK_END:
            if (FileAccess(file) < 0)
                return -1;
            vfdP->seekPos = lseek(vfdP->fd, offset, whence);
            break;
        default:
            elog(ERROR, "invalid whence: %d", whence);
        }
    } else {
        switch (whence) {
        case SEEK_SET:
            if (offset < 0)
                elog(ERROR, "invalid seek offset: %ld", (long) offset);
            if (vfdP->seekPos != offset)
                vfdP->seekPos = lseek(vfdP->fd, offset, whence);
            break;
        case SEEK_CUR:
            if (offset != 0 || vfdP->seekPos < 0)
                vfdP->seekPos = lseek(vfdP->fd, offset, whence);
            break;
        case SEEK_END:
            vfdP->seekPos = lseek(vfdP->fd, offset, whence);
            break;
        default:
            elog(ERROR, "invalid whence: %d", whence);
        }
    }
    return (off_t) vfdP->seekPos;
}

int FileTruncate(File file, off_t offset)
{
    Assert(FileIsValid(file));
    if (FileAccess(file) < 0)
        return -1;
    VfdEntry *vfdP = &VfdCache[file];
    int returnCode = ftruncate(vfdP->fd, offset);
    if (returnCode == 0 && vfdP->fileSize > offset) {
        temporary_files_size -= vfdP->fileSize - offset;
        vfdP->fileSize = offset;
    }
    return returnCode;
}

const char *FilePathName(File file)
{
    Assert(FileIsValid(file));
    return VfdCache[file].fileName;
}

void FileSetTransient(File file)
{
    Assert(FileIsValid(file));
    VfdCache[file].fdstate |= FD_XACT_TRANSIENT;
    have_pending_fd_cleanup = true;
}

void closeAllVfds()
{
    for (Size i = 1; i < SizeVfdCache; i++)
        if (VfdCache[i].fileName != nullptr && !FileIsNotOpen((File) i))
            LruDelete((File) i);
}

int qx_fsync(int fd)
{
    return qx_fsync_no_writethrough(fd);
}

int qx_fsync_no_writethrough(int fd)
{
    return enableFsync ? fsync(fd) : 0;
}

int qx_fsync_writethrough(int)
{
    if (!enableFsync)
        return 0;
    errno = ENOSYS;
    return -1;
}

int qx_fdatasync(int fd)
{
    return enableFsync ? fdatasync(fd) : 0;
}

int qx_flush_data(int, off_t, off_t)
{
    return 0;
}

void FileInjectFault(FileFaultOp op, const char *path_pattern, int nth, int err)
{
    if (file_faults == nullptr)
        file_faults = new std::vector<FileFault>;
    file_faults->push_back({op, path_pattern, nth, err});
}

void FileClearFaults()
{
    delete file_faults;
    file_faults = nullptr;
}

int FileCacheOpenCount()
{
    return nfile;
}

bool FileIsOpen(File file)
{
    return FileIsValid(file) && !FileIsNotOpen(file);
}

FILE *AllocateFile(const char *name, const char *mode)
{
    ReleaseLruFiles();
    FILE *file = fopen(name, mode);
    if (file != nullptr)
        numAllocatedDescs++;
    return file;
}

int FreeFile(FILE *file)
{
    numAllocatedDescs--;
    return fclose(file);
}

DIR *AllocateDir(const char *dirname)
{
    ReleaseLruFiles();
    DIR *dir = opendir(dirname);
    if (dir != nullptr)
        numAllocatedDescs++;
    return dir;
}

struct dirent *ReadDir(DIR *dir, const char *dirname)
{
    if (dir == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open directory \"%s\": %m", dirname)));
    /* errno tells the end of the directory from a failure */
    errno = 0;
    struct dirent *dent = readdir(dir);
    if (dent != nullptr)
        return dent;
    if (errno)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not read directory \"%s\": %m", dirname)));
    return nullptr;
}

int FreeDir(DIR *dir)
{
    if (dir == nullptr)
        return 0;
    numAllocatedDescs--;
    return closedir(dir);
}
