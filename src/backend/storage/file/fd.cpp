/*
 * File layer: virtual file descriptors over a per-process budget of kernel
 * descriptors, reclaimed least recently used first and reopened on use at
 * the remembered position; the retrying open; the flush wrappers; streams
 * and directories counted against the same budget.
 */
#include "corvex.h"

#include "access/xact.h"
#include "miscadmin.h"
#include "qxmaster/qxstat.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/relfilenode.h"
#include "utils/resowner.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A cautious default that holds until set_max_safe_fds has measured the real limit. Virtual files,
// streams and directories all count against it.
int max_safe_fds = 32;

namespace {

/* Reserved for the C library and for code that opens files directly. */
constexpr int NUM_RESERVED_FDS = 10;
/* Below this a server process cannot do its work. */
constexpr int FD_MINFREE = 10;

// The three flags in fdstate. A file that is temporary and lacks the next flag survives the end of
// the transaction and goes at process exit.
constexpr uint16 FD_TEMPORARY = 0x1;       /* delete on close */
constexpr uint16 FD_XACT_TEMPORARY = 0x2;  /* close at transaction end */
constexpr uint16 FD_XACT_TRANSIENT = 0x4;  /* kernel descriptor closed at transaction end */

constexpr int VFD_CLOSED = -1;

// One virtual file. fd is VFD_CLOSED while the kernel descriptor is given up; name, flags, mode
// and position then suffice to reopen it. A null fileName marks a free slot.
struct VfdEntry {
    int fd;
    uint16 fdstate;
    ResourceOwner resowner;
    File nextFree;
    File lruMoreRecently;
    File lruLessRecently;
    // Position for the next read or write; negative when unknown, in which case the kernel's own
    // offset counts.
    int64 seekPos;
    // The size charged to temporary_files_size. It is kept up for temporary files only and stays 0
    // for others.
    int64 fileSize;
    char *fileName;
    int fileFlags;
    int fileMode;
};

// Entry 0 is never a file: it heads both the free list (nextFree) and the ring of open files. The
// array moves when it grows, so a VfdEntry pointer must not be kept across AllocateVfd.
VfdEntry *VfdCache = nullptr;
Size SizeVfdCache = 0;
// Virtual files that hold a kernel descriptor right now, which are also the ones linked in the
// ring.
int nfile = 0;
/* streams and directories from AllocateFile and AllocateDir */
int numAllocatedDescs = 0;
int64 temporary_files_size = 0;
bool have_pending_fd_cleanup = false;
/*
 * The files given an end-of-transaction mark since the last cleanup, so
 * that the cleanup looks at those and not at every file the session has
 * had open (one per relation fork it touched). A file closed since, or its
 * slot used again, is told by its flags.
 */
std::vector<File> pending_fd_cleanup;

void remember_pending_cleanup(File file)
{
    have_pending_fd_cleanup = true;
    pending_fd_cleanup.push_back(file);
}

// True for a slot in use, whether or not its kernel descriptor is open. Slot 0 and negative
// results of a failed open are rejected.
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

bool injected_failure(FileFaultOp op, File file)
{
    return FileFaultInjected(op, VfdCache[file].fileName);
}

/* ---- the least-recently-used ring, through entry 0 ---- */

void Delete(File file)
{
    VfdEntry *vfdP = &VfdCache[file];
    VfdCache[vfdP->lruLessRecently].lruMoreRecently = vfdP->lruMoreRecently;
    VfdCache[vfdP->lruMoreRecently].lruLessRecently = vfdP->lruLessRecently;
}

// Links the file in as most recently used. Entry 0 closes the ring: its lruLessRecently is the
// newest file, its lruMoreRecently the oldest. After inserting 5 and then 7, those are 7 and 5.
void Insert(File file)
{
    VfdEntry *vfdP = &VfdCache[file];
    vfdP->lruMoreRecently = 0;
    vfdP->lruLessRecently = VfdCache[0].lruLessRecently;
    VfdCache[0].lruLessRecently = file;
    VfdCache[vfdP->lruLessRecently].lruMoreRecently = file;
}

void close_kernel_fd(File file, const char *routine = __builtin_FUNCTION())
{
    VfdEntry *vfdP = &VfdCache[file];
    if (close(vfdP->fd) != 0)
        elog_as(routine, ERROR, "could not close file \"%s\": %m", vfdP->fileName);
    --nfile;
    vfdP->fd = VFD_CLOSED;
}

// Gives up the kernel descriptor but keeps the virtual file, which FileAccess reopens on its next
// use.
void LruDelete(File file)
{
    VfdEntry *vfdP = &VfdCache[file];
    Delete(file);
    /* A known position is the file's own (reads and writes name it); only an unknown one is the kernel's. */
    if (vfdP->seekPos < 0)
        vfdP->seekPos = (int64) lseek(vfdP->fd, 0, SEEK_CUR);
    close_kernel_fd(file);
}

/*
 * While the position is known, reads and writes give it to the kernel
 * (pread, pwrite) and seeks only record it, so the kernel's own offset is
 * left behind. When the position becomes unknown, the kernel's offset is
 * put back where it was known to be, so that what asks the kernel then
 * (SEEK_CUR, a read or write without a seek) finds what a seek before each
 * call would have left there. errno is kept for the caller.
 */
void forget_position(VfdEntry *vfdP, int64 last_known)
{
    if (last_known >= 0) {
        int save_errno = errno;
        (void) lseek(vfdP->fd, (off_t) last_known, SEEK_SET);
        errno = save_errno;
    }
    vfdP->seekPos = -1;
}

// Closes the least recently used file to free one descriptor; false when no virtual file is open
// and nothing can be given up.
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

// Puts a file at the head of the ring, reopening it if necessary. Room is made before the open, so
// the budget holds even for the moment of opening.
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

// Has to run before anything touches the kernel descriptor: it reopens a reclaimed file and marks
// it as most recently used. A negative result means that the reopen failed, with errno from the
// open.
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

// Takes a slot from the free list, growing the array when the list is empty. Slot number 0 ends
// the list, which works because entry 0 is never handed out.
File AllocateVfd()
{
    if (VfdCache[0].nextFree == 0) {
        Size newCacheSize = SizeVfdCache * 2;
        // The first growth goes from 1 entry to 32, so slots 1 to 31 become free, chained in
        // ascending order with 31 as the last. Later growths double the size.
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

// Returns the slot to the free list. The kernel descriptor must be closed and the file out of the
// ring by then, as neither is handled here.
void FreeVfd(File file)
{
    VfdEntry *vfdP = &VfdCache[file];
    free(vfdP->fileName);
    vfdP->fileName = nullptr;
    vfdP->fdstate = 0;
    vfdP->nextFree = VfdCache[0].nextFree;
    VfdCache[0].nextFree = file;
}

void CleanupTempFiles(bool isProcExit);

/* Temporary files are deleted and streams closed at process exit. */
void AtProcExit_Files(int, Datum)
{
    CleanupTempFiles(true);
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
        // Stops one short of the limit instead of provoking the failure: with a limit of 1024, no
        // dup is tried once descriptor 1023 has been handed out.
        if (have_limit && rlim.rlim_cur != RLIM_INFINITY && (rlim_t) highestfd >= rlim.rlim_cur - 1)
            break;
        // dup gives the lowest free number, so the highest one seen shows how many were in use
        // before. With 0 to 4 open and 1000 probes, the numbers run from 5 to 1004, and 1005 -
        // 1000 leaves 5 already open.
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

// Must run once before any other use of the file layer, since AllocateVfd reads the free list in
// entry 0. Its zero nextFree makes the first allocation grow the array.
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

// For a forked child: drops the inherited table without unlinking a temporary file or flushing a
// stream. InitFileAccess has to be called again afterwards, and its assertion relies on the size
// being reset here.
void DiscardInheritedFileAccess()
{
    for (Size i = 1; i < SizeVfdCache; i++) {
        /* The kernel descriptors are this process's copies; the files, temporary ones too, are the parent's. */
        if (VfdCache[i].fd != VFD_CLOSED)
            (void) close(VfdCache[i].fd);
        free(VfdCache[i].fileName);
    }
    free(VfdCache);
    VfdCache = nullptr;
    SizeVfdCache = 0;
    nfile = 0;
    temporary_files_size = 0;
    have_pending_fd_cleanup = false;
    pending_fd_cleanup.clear();
    /* Streams and directories stay the parent's to close; their buffers were flushed before the fork. */
    numAllocatedDescs = 0;
}

void set_max_safe_fds()
{
    int usable_fds, already_open;
    count_usable_fds(max_files_per_process, &usable_fds, &already_open);
    // With max_files_per_process at 1000, 1000 probes succeeding and 5 descriptors already open,
    // this is min(1000, 995) - 10 = 985.
    max_safe_fds = std::min(usable_fds, max_files_per_process - already_open) - NUM_RESERVED_FDS;
    if (max_safe_fds < FD_MINFREE)
        ereport(FATAL, (errcode(ERRCODE_INSUFFICIENT_RESOURCES),
                        errmsg("insufficient file descriptors available to start server process"),
                        errdetail("System allows %d, we need at least %d.", max_safe_fds + NUM_RESERVED_FDS,
                                  FD_MINFREE + NUM_RESERVED_FDS)));
    elog(DEBUG2, "max_safe_fds = %d, usable_fds = %d, already_open = %d", max_safe_fds, usable_fds, already_open);
}

// open with a retry: when the process or the system is out of descriptors, one virtual file is
// closed and the open tried again. The result is a plain kernel descriptor that is neither counted
// nor reclaimed, so the caller has to close it.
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
            // Nothing left to give up, so the caller gets the errno of the failed open and not
            // that of the logging in between.
            errno = save_errno;
            return -1;
        }
    }
}

// Opens a virtual file and returns its slot number, or -1 with errno set. The name is copied
// because the file may have to be reopened long after the caller's string is gone.
File PathNameOpenFile(const char *fileName, int fileFlags, int fileMode)
{
    char *fnamecopy = strdup(fileName);
    if (fnamecopy == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    File file = AllocateVfd();
    VfdEntry *vfdP = &VfdCache[file];

    // Done before the open so that the new descriptor fits the budget; BasicOpenFile's own retry
    // covers a system that runs out earlier than expected.
    ReleaseLruFiles();
    vfdP->fd = BasicOpenFile(fileName, fileFlags, fileMode);
    if (vfdP->fd < 0) {
        int save_errno = errno;
        // The slot goes back with fileName still null, so it does not look like a valid file; the
        // copied name is freed separately.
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

// Closes the file for good and frees its slot; a temporary file is deleted as well. The number may
// be reused by the next open, so the caller must forget it.
void FileClose(File file)
{
    Assert(FileIsValid(file));
    VfdEntry *vfdP = &VfdCache[file];

    if (!FileIsNotOpen(file)) {
        Delete(file);
        close_kernel_fd(file);
    }

    if (vfdP->fdstate & FD_TEMPORARY) {
        // Flag and charge are dropped before the unlink, so that another attempt to close the file
        // would not delete or discount it again.
        vfdP->fdstate &= ~FD_TEMPORARY;
        temporary_files_size -= vfdP->fileSize;
        vfdP->fileSize = 0;
        struct stat filestats;
        // The size has to be taken while the name still exists. The error is put aside, because
        // the unlink overwrites errno before it can be reported.
        int stat_errno = stat(vfdP->fileName, &filestats) == 0 ? 0 : errno;
        if (unlink(vfdP->fileName) != 0)
            elog(LOG, "could not unlink file \"%s\": %m", vfdP->fileName);
        if (stat_errno == 0) {
            qxstat_report_tempfile(size_t(filestats.st_size));
            // log_temp_files is in kilobytes: 0 logs every temporary file, a negative value none.
            if (log_temp_files >= 0 && (filestats.st_size / 1024) >= log_temp_files)
                ereport(LOG, (errmsg("temporary file: path \"%s\", size %lu", vfdP->fileName,
                                     (unsigned long) filestats.st_size)));
        } else {
            errno = stat_errno;
            elog(LOG, "could not stat file \"%s\": %m", vfdP->fileName);
        }
    }

    // Unregistered here, or the owner would later close whatever file has taken over this slot
    // number.
    if (vfdP->resowner != nullptr)
        ResourceOwnerForgetFile(vfdP->resowner, file);
    FreeVfd(file);
}

int FilePrefetch(File file QX_USED_FOR_ASSERTS_ONLY, off_t, int)
{
    Assert(FileIsValid(file));
    return 0;
}

// Reads up to amount bytes at the current position and moves the position past them. Returns the
// count, 0 at the end of the file, or -1 with errno set.
int FileRead(File file, char *buffer, int amount)
{
    Assert(FileIsValid(file));
    if (FileAccess(file) < 0)
        return -1;
    VfdEntry *vfdP = &VfdCache[file];
    for (;;) {
        const int64 position = vfdP->seekPos;
        ssize_t returnCode = injected_failure(FileFaultOp::Read, file) ? -1
                             : position >= 0 ? pread(vfdP->fd, buffer, (size_t) amount, (off_t) position)
                                             : read(vfdP->fd, buffer, (size_t) amount);
        if (returnCode >= 0) {
            vfdP->seekPos += returnCode;
            return (int) returnCode;
        }
        // An interrupted read has transferred nothing and is repeated from the same position.
        if (errno == EINTR)
            continue;
        forget_position(vfdP, position);
        return -1;
    }
}

namespace {

/* A write of amount bytes that would take temporary files past temp_file_limit is an ERROR. */
void check_temp_file_limit(const VfdEntry *vfdP, int64 amount)
{
    if (temp_file_limit >= 0 && (vfdP->fdstate & FD_TEMPORARY)) {
        int64 newPos = vfdP->seekPos + amount;
        // Only growth counts: with 8192 bytes charged and 8192 more written at position 4096, the
        // end is 12288 and the growth 4096. Rewriting inside the file is free.
        if (newPos > vfdP->fileSize) {
            int64 growth = newPos - vfdP->fileSize;
            // temp_file_limit is in kilobytes, the total in bytes, and the product is formed in 64
            // bits so that a large limit does not overflow. The total spans all temporary files of
            // this process.
            if (temporary_files_size + growth > (int64) temp_file_limit * 1024)
                ereport(ERROR, (errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                                errmsg("temporary file size exceeds temp_file_limit (%dkB)", temp_file_limit)));
        }
    }
}

/* Moves the position past written bytes; a temporary file's growth counts against the limit. */
void note_written(VfdEntry *vfdP, ssize_t written)
{
    vfdP->seekPos += written;
    if ((vfdP->fdstate & FD_TEMPORARY) && vfdP->seekPos > vfdP->fileSize) {
        temporary_files_size += vfdP->seekPos - vfdP->fileSize;
        vfdP->fileSize = vfdP->seekPos;
    }
}

} // namespace

// Writes at the current position. It can return fewer bytes than asked, with errno set, so callers
// must compare the result with amount and not just test for -1.
int FileWrite(File file, const char *buffer, int amount)
{
    Assert(FileIsValid(file));
    if (FileAccess(file) < 0)
        return -1;
    VfdEntry *vfdP = &VfdCache[file];

    // Checked before any byte is written, so that hitting the limit leaves file and position as
    // they were.
    check_temp_file_limit(vfdP, amount);

    for (;;) {
        const int64 position = vfdP->seekPos;
        errno = 0;
        ssize_t returnCode = injected_failure(FileFaultOp::Write, file) ? -1
                             : position >= 0 ? pwrite(vfdP->fd, buffer, (size_t) amount, (off_t) position)
                                             : write(vfdP->fd, buffer, (size_t) amount);
        /* a short write without an error means the disk is full */
        if (returnCode != amount && errno == 0)
            errno = ENOSPC;
        if (returnCode >= 0) {
            note_written(vfdP, returnCode);
            return (int) returnCode;
        }
        if (errno == EINTR)
            continue;
        forget_position(vfdP, position);
        return -1;
    }
}

// FileWrite for several pieces of memory laid down one after another in a single call; position,
// limit and short writes are handled in the same way.
int FileWritev(File file, const struct iovec *iov, int iovcnt)
{
    Assert(FileIsValid(file));
    if (FileAccess(file) < 0)
        return -1;
    VfdEntry *vfdP = &VfdCache[file];
    // The limit check and the short-write test need the sum of all pieces.
    int64 amount = 0;
    for (int i = 0; i < iovcnt; i++)
        amount += (int64) iov[i].iov_len;

    check_temp_file_limit(vfdP, amount);

    for (;;) {
        const int64 position = vfdP->seekPos;
        errno = 0;
        ssize_t returnCode = injected_failure(FileFaultOp::Write, file) ? -1
                             : position >= 0 ? pwritev(vfdP->fd, iov, iovcnt, (off_t) position)
                                             : writev(vfdP->fd, iov, iovcnt);
        /* as for FileWrite: short without an error means the disk is full */
        if (returnCode != amount && errno == 0)
            errno = ENOSPC;
        if (returnCode >= 0) {
            note_written(vfdP, returnCode);
            return (int) returnCode;
        }
        if (errno == EINTR)
            continue;
        forget_position(vfdP, position);
        return -1;
    }
}

// Forces the file's data to disk. A file whose descriptor was reclaimed is reopened first, since
// fsync needs a descriptor.
int FileSync(File file)
{
    Assert(FileIsValid(file));
    if (FileAccess(file) < 0)
        return -1;
    if (injected_failure(FileFaultOp::Sync, file))
        return -1;
    return qx_fsync(VfdCache[file].fd);
}

// When set, FileWriteback calls it with name and range just before the request goes to the kernel.
FileWritebackObserver file_writeback_observer = nullptr;

// Asks the kernel to start writing a range without waiting for it. This is a hint to spread out
// I/O and gives no durability; FileSync is still needed for that.
int FileWriteback(File file, off_t offset, off_t nbytes)
{
    Assert(FileIsValid(file));
    // A zero length must not get through, since sync_file_range takes it to mean everything up to
    // the end of the file.
    if (!enableFsync || nbytes <= 0)
        return 0;
    if (FileAccess(file) < 0)
        return -1;
    if (injected_failure(FileFaultOp::Writeback, file))
        return -1;
    if (file_writeback_observer)
        file_writeback_observer(VfdCache[file].fileName, offset, nbytes);
#if defined(__linux__)
    return sync_file_range(VfdCache[file].fd, offset, nbytes, SYNC_FILE_RANGE_WRITE);
#else
    return 0;
#endif
}

// Sets the position and returns it, or -1 on failure. SEEK_SET does not reopen a reclaimed file,
// while SEEK_END has to, because only the kernel knows the size.
off_t FileSeek(File file, off_t offset, int whence)
{
    Assert(FileIsValid(file));
    VfdEntry *vfdP = &VfdCache[file];

    if (FileIsNotOpen(file)) {
        switch (whence) {
        case SEEK_SET:
            if (offset < 0)
                elog(ERROR, "invalid seek offset: %ld", (long) offset);
            // Recorded only: LruInsert or the next positional read or write makes use of it.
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
        /* A known position is only recorded: the next read or write names it (see forget_position). */
        const int64 position = vfdP->seekPos;
        switch (whence) {
        case SEEK_SET:
            if (offset < 0)
                elog(ERROR, "invalid seek offset: %ld", (long) offset);
            vfdP->seekPos = offset;
            break;
        case SEEK_CUR:
            if (position < 0)
                vfdP->seekPos = lseek(vfdP->fd, offset, whence);
            else if (position + offset < 0) {
                /* What lseek does with a position before the start. */
                errno = EINVAL;
                forget_position(vfdP, position);
            } else
                vfdP->seekPos = position + offset;
            break;
        case SEEK_END: {
            off_t end = lseek(vfdP->fd, offset, whence);
            if (end < 0)
                forget_position(vfdP, position);
            else
                vfdP->seekPos = end;
            break;
        }
        default:
            elog(ERROR, "invalid whence: %d", whence);
        }
    }
    return (off_t) vfdP->seekPos;
}

// Cuts the file to offset bytes and leaves the position alone, even if it now lies past the end.
int FileTruncate(File file, off_t offset)
{
    Assert(FileIsValid(file));
    if (FileAccess(file) < 0)
        return -1;
    VfdEntry *vfdP = &VfdCache[file];
    int returnCode = injected_failure(FileFaultOp::Truncate, file) ? -1 : ftruncate(vfdP->fd, offset);
    // Gives back the bytes cut off. Files that are not temporary have fileSize 0, so the total is
    // untouched for them.
    if (returnCode == 0 && vfdP->fileSize > offset) {
        temporary_files_size -= vfdP->fileSize - offset;
        vfdP->fileSize = offset;
    }
    return returnCode;
}

// The string belongs to the file's slot and is freed by FileClose.
const char *FilePathName(File file)
{
    Assert(FileIsValid(file));
    return VfdCache[file].fileName;
}

// Makes the end of the transaction give up the kernel descriptor while the virtual file stays
// usable. The flag test keeps a file from being queued again on each repeated call.
void FileSetTransient(File file)
{
    Assert(FileIsValid(file));
    if ((VfdCache[file].fdstate & FD_XACT_TRANSIENT) == 0)
        remember_pending_cleanup(file);
    VfdCache[file].fdstate |= FD_XACT_TRANSIENT;
}

// Gives up the kernel descriptors of all virtual files; each is reopened at its old position when
// next used. Streams and directories are not affected.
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
    // With enableFsync off this reports success without touching the disk, and the callers need no
    // check of their own.
    return enableFsync ? fsync(fd) : 0;
}

int qx_fsync_writethrough(int)
{
    if (!enableFsync)
        return 0;
    // Sets errno as a failing system call would, so callers can report it with %m.
    errno = ENOSYS;
    return -1;
}

int qx_fdatasync(int fd)
{
    return enableFsync ? fdatasync(fd) : 0;
}

// Does nothing and reports success, so copy_file's calls after each block have no effect.
int qx_flush_data(int, off_t, off_t)
{
    return 0;
}

// Called just before the real operation; true means the caller should act as if that had failed,
// with errno already set to the chosen error. Costs one pointer test when no fault was set up.
bool FileFaultInjected(FileFaultOp op, const char *path)
{
    if (file_faults == nullptr)
        return false;
    for (FileFault &f : *file_faults) {
        // A spent fault has remaining at 0 and is passed over. fnmatch runs without flags, so a *
        // in the pattern also matches slashes.
        if (f.op != op || f.remaining <= 0 || fnmatch(f.pattern.c_str(), path, 0) != 0)
            continue;
        // With nth given as 3, the first two matching calls bring the counter to 1 and go through;
        // the third brings it to 0 and fails. Later calls are not affected.
        if (--f.remaining == 0) {
            errno = f.err;
            return true;
        }
    }
    return false;
}

// Arms one fault that fires once, on the nth matching call. A count of zero or less never fires.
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

/* ---- allocated streams and directories ---- */

namespace {

constexpr int MAX_ALLOCATED_DESCS = 32;

enum AllocateDescKind { AllocateDescFile, AllocateDescDir };

// A stream or directory on loan to a caller; kind says which union member counts, and create_subid
// which subtransaction has to clean it up.
struct AllocateDesc {
    AllocateDescKind kind;
    union {
        FILE *file;
        DIR *dir;
    } desc;
    SubTransactionId create_subid;
};

// Only the first numAllocatedDescs entries are in use, in no particular order, since FreeDesc
// fills a gap with the last one.
AllocateDesc allocatedDescs[MAX_ALLOCATED_DESCS];

/* Refuses before anything is opened when the table or the budget is full. */
void check_allocated_room(const char *what, const char *name)
{
    // Streams cannot be reclaimed as virtual files can. Stopping at max_safe_fds - 1 leaves at
    // least one descriptor for virtual files to share.
    if (numAllocatedDescs >= MAX_ALLOCATED_DESCS || numAllocatedDescs >= max_safe_fds - 1)
        elog(ERROR, "exceeded MAX_ALLOCATED_DESCS while trying to open %s \"%s\"", what, name);
}

/* Retries a failed open after closing a virtual file; false when it should give up. */
bool release_and_retry()
{
    // Must be called straight after the failed open, because it judges by errno. Any error other
    // than a lack of descriptors is left for the caller.
    if (errno != EMFILE && errno != ENFILE)
        return false;
    int save_errno = errno;
    ereport(LOG, (errcode(ERRCODE_INSUFFICIENT_RESOURCES), errmsg("out of file descriptors: %m; release and retry")));
    errno = 0;
    if (ReleaseLruFile())
        return true;
    errno = save_errno;
    return false;
}

// Relies on check_allocated_room having been called before the open; the table's bounds are not
// tested here.
void remember_allocated(AllocateDescKind kind, void *handle)
{
    AllocateDesc *desc = &allocatedDescs[numAllocatedDescs];
    desc->kind = kind;
    if (kind == AllocateDescFile)
        desc->desc.file = (FILE *) handle;
    else
        desc->desc.dir = (DIR *) handle;
    desc->create_subid = GetCurrentSubTransactionId();
    numAllocatedDescs++;
}

// Closes one entry and returns the result of fclose or closedir. Because the last entry moves into
// the gap, a loop over the table has to look at the same index again.
int FreeDesc(AllocateDesc *desc, const char *routine = __builtin_FUNCTION())
{
    int result;
    switch (desc->kind) {
    case AllocateDescFile:
        result = fclose(desc->desc.file);
        break;
    case AllocateDescDir:
        result = closedir(desc->desc.dir);
        break;
    default:
        elog_as(routine, ERROR, "AllocateDesc kind not recognized");
    }
    /* keep the table packed */
    numAllocatedDescs--;
    *desc = allocatedDescs[numAllocatedDescs];
    return result;
}

} // namespace

// fopen within the descriptor budget. Returns null with errno set when the file cannot be opened.
// A stream not given back through FreeFile is closed when the transaction ends.
FILE *AllocateFile(const char *name, const char *mode)
{
    check_allocated_room("file", name);
    ReleaseLruFiles();
    for (;;) {
        FILE *file = fopen(name, mode);
        if (file != nullptr) {
            remember_allocated(AllocateDescFile, file);
            return file;
        }
        if (!release_and_retry())
            return nullptr;
    }
}

// As AllocateFile, but the caller chooses the open flags and the permissions, which fopen does not
// allow. mode has to agree with fileFlags, or fdopen fails.
FILE *AllocateFileWithFlags(const char *name, int fileFlags, mode_t fileMode, const char *mode)
{
    check_allocated_room("file", name);
    ReleaseLruFiles();
    for (;;) {
        int fd = open(name, fileFlags, fileMode);
        if (fd >= 0) {
            FILE *file = fdopen(fd, mode);
            if (file == nullptr) {
                int save_errno = errno;
                // No stream has taken over the descriptor yet, so it has to be closed by hand,
                // with the errno of fdopen kept for the caller.
                close(fd);
                errno = save_errno;
                return nullptr;
            }
            remember_allocated(AllocateDescFile, file);
            return file;
        }
        if (!release_and_retry())
            return nullptr;
    }
}

// Returns the result of fclose, where an error in writing out buffered data may first show up. The
// search starts from the newest entry.
int FreeFile(FILE *file)
{
    for (int i = numAllocatedDescs; --i >= 0;) {
        AllocateDesc *desc = &allocatedDescs[i];
        if (desc->kind == AllocateDescFile && desc->desc.file == file)
            return FreeDesc(desc);
    }
    elog(WARNING, "file passed to FreeFile was not obtained from AllocateFile");
    // A stream from elsewhere is closed all the same, but numAllocatedDescs stays as it is because
    // the stream was never counted.
    return fclose(file);
}

DIR *AllocateDir(const char *dirname)
{
    check_allocated_room("directory", dirname);
    ReleaseLruFiles();
    for (;;) {
        DIR *dir = opendir(dirname);
        if (dir != nullptr) {
            remember_allocated(AllocateDescDir, dir);
            return dir;
        }
        if (!release_and_retry())
            return nullptr;
    }
}

// Accepts the null of a failed AllocateDir and reports it with the errno still standing, so
// callers may skip their own check if nothing in between changes errno. Returns null only at the
// end of the directory.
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
    // Lets a caller pass on the result of a failed AllocateDir.
    if (dir == nullptr)
        return 0;
    for (int i = numAllocatedDescs; --i >= 0;) {
        AllocateDesc *desc = &allocatedDescs[i];
        if (desc->kind == AllocateDescDir && desc->desc.dir == dir)
            return FreeDesc(desc);
    }
    elog(WARNING, "dir passed to FreeDir was not obtained from AllocateDir");
    return closedir(dir);
}

/* ---- temporary files ---- */

namespace {

constexpr const char *QX_TEMP_FILES_DIR = "qxsql_tmp";
constexpr const char *QX_TEMP_FILE_PREFIX = "qxsql_tmp";

// Goes up with each temporary file, so that together with the process id no two files of one
// process share a name.
int64 tempFileCounter = 0;
// Points to the array handed to SetTempTablespaces; it is not a copy.
Oid *tempTableSpaces = nullptr;
// -1 means not set in this transaction, 0 means set but with an empty list; TempTablespacesAreSet
// tells the two apart.
int numTempTableSpaces = -1;
int nextTempTableSpace = 0;

// Creates a file such as base/qxsql_tmp/qxsql_tmp4242.7 for process 4242 and counter 7. With
// rejectError false a failure comes back as a non-positive number, so that the caller can try
// elsewhere.
File OpenTemporaryFileInTablespace(Oid tblspcOid, bool rejectError)
{
    char *tempdirpath;
    if (tblspcOid == DEFAULTTABLESPACE_OID || tblspcOid == GLOBALTABLESPACE_OID)
        tempdirpath = psprintf("base/%s", QX_TEMP_FILES_DIR);
    else
        tempdirpath = psprintf("qx_tblspc/%u/%s/%s", tblspcOid, TABLESPACE_VERSION_DIRECTORY,
                 QX_TEMP_FILES_DIR);
    char *tempfilepath = psprintf("%s/%s%d.%ld", tempdirpath, QX_TEMP_FILE_PREFIX, MyProcPid,
             (long) tempFileCounter++);

    // O_TRUNC instead of O_EXCL: a file of the same name left behind by an earlier process with
    // this id is emptied and reused.
    File file = PathNameOpenFile(tempfilepath, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (file <= 0) {
        /* the directory may not exist yet; a failure shows in the retry */
        mkdir(tempdirpath, 0700);
        file = PathNameOpenFile(tempfilepath, O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (file <= 0 && rejectError)
            elog(ERROR, "could not create temporary file \"%s\": %m", tempfilepath);
    }
    pfree(tempfilepath);
    pfree(tempdirpath);
    return file;
}

/* Closes what the transaction (or the process) leaves open. */
void CleanupTempFiles(bool isProcExit)
{
    if (isProcExit || have_pending_fd_cleanup) {
        // At transaction end only the queued files are visited. The list is swapped out first,
        // leaving pending_fd_cleanup empty while the loop closes files.
        std::vector<File> files;
        if (isProcExit)
            for (Size i = 1; i < SizeVfdCache; i++)
                files.push_back((File) i);
        else
            files.swap(pending_fd_cleanup);
        for (File i : files) {
            VfdEntry *vfdP = &VfdCache[i];
            // A queued file may have been closed in the meantime. If its slot was reused, the new
            // file's own flags decide what happens.
            if (vfdP->fileName == nullptr)
                continue;
            if (vfdP->fdstate & FD_TEMPORARY) {
                if (isProcExit)
                    FileClose((File) i);
                else if (vfdP->fdstate & FD_XACT_TEMPORARY) {
                    elog(WARNING, "temporary file %s not closed at end-of-transaction", vfdP->fileName);
                    FileClose((File) i);
                }
            } else if (vfdP->fdstate & FD_XACT_TRANSIENT) {
                // Only the descriptor goes; the virtual file remains and loses its mark, so it has
                // to be marked again in a later transaction.
                if (!FileIsNotOpen((File) i))
                    LruDelete((File) i);
                vfdP->fdstate &= ~FD_XACT_TRANSIENT;
            }
        }
        have_pending_fd_cleanup = false;
        pending_fd_cleanup.clear();
    }
    // Entry 0 is freed again and again, as FreeDesc moves the last entry into its place until the
    // table is empty.
    while (numAllocatedDescs > 0)
        FreeDesc(&allocatedDescs[0]);
    // The list of temporary tablespaces holds for one transaction; the next has to set it anew.
    if (!isProcExit)
        numTempTableSpaces = -1;
}

// Deletes files with the temporary prefix and merely logs others. A directory that does not exist
// is normal, as it is created on first use.
void RemoveQxTempFilesInDir(const char *tmpdirname)
{
    DIR *temp_dir = AllocateDir(tmpdirname);
    if (temp_dir == nullptr) {
        if (errno != ENOENT)
            elog(LOG, "could not open temporary-files directory \"%s\": %m", tmpdirname);
        return;
    }
    struct dirent *temp_de;
    while ((temp_de = ReadDir(temp_dir, tmpdirname)) != nullptr) {
        if (strcmp(temp_de->d_name, ".") == 0 || strcmp(temp_de->d_name, "..") == 0)
            continue;
        char *rm_path = psprintf("%s/%s", tmpdirname, temp_de->d_name);
        if (strncmp(temp_de->d_name, QX_TEMP_FILE_PREFIX, strlen(QX_TEMP_FILE_PREFIX)) == 0)
            unlink(rm_path);
        else
            elog(LOG, "unexpected file found in temporary-files directory: \"%s\"", rm_path);
        pfree(rm_path);
    }
    FreeDir(temp_dir);
}

// Deletes leftover files of temporary relations in one database directory, going by name alone;
// see looks_like_temp_rel_name.
void RemoveQxTempRelationFilesInDbspace(const char *dbspacedirname)
{
    DIR *dbspace_dir = AllocateDir(dbspacedirname);
    if (dbspace_dir == nullptr) {
        elog(LOG, "could not open dbspace directory \"%s\": %m", dbspacedirname);
        return;
    }
    struct dirent *de;
    while ((de = ReadDir(dbspace_dir, dbspacedirname)) != nullptr) {
        if (!looks_like_temp_rel_name(de->d_name))
            continue;
        char *rm_path = psprintf("%s/%s", dbspacedirname, de->d_name);
        unlink(rm_path);
        pfree(rm_path);
    }
    FreeDir(dbspace_dir);
}

void RemoveQxTempRelationFiles(const char *tsdirname)
{
    DIR *ts_dir = AllocateDir(tsdirname);
    if (ts_dir == nullptr) {
        if (errno != ENOENT)
            elog(LOG, "could not open tablespace directory \"%s\": %m", tsdirname);
        return;
    }
    struct dirent *de;
    while ((de = ReadDir(ts_dir, tsdirname)) != nullptr) {
        // Database directories have purely numeric names. Everything else in there, including "."
        // and "..", is skipped.
        if (de->d_name[0] == '\0' || strspn(de->d_name, "0123456789") != strlen(de->d_name))
            continue;
        char *dbspace_path = psprintf("%s/%s", tsdirname, de->d_name);
        RemoveQxTempRelationFilesInDbspace(dbspace_path);
        pfree(dbspace_path);
    }
    FreeDir(ts_dir);
}

} // namespace

// Creates and opens a temporary file that is deleted on close. Files of the transaction go to the
// next temporary tablespace if some are set, falling back to the database's own tablespace, where
// a failure is an error.
File OpenTemporaryFile(bool interXact)
{
    File file = 0;
    if (numTempTableSpaces > 0 && !interXact) {
        Oid tblspcOid = GetNextTempTableSpace();
        if (OidIsValid(tblspcOid))
            file = OpenTemporaryFileInTablespace(tblspcOid, false);
    }
    if (file <= 0)
        file = OpenTemporaryFileInTablespace(
            OidIsValid(MyDatabaseTableSpace) ? MyDatabaseTableSpace : DEFAULTTABLESPACE_OID, true);

    // Taken only after the open, which may have moved the array.
    VfdEntry *vfdP = &VfdCache[file];
    vfdP->fdstate |= FD_TEMPORARY;
    if (!interXact) {
        vfdP->fdstate |= FD_XACT_TEMPORARY;
        // Registered with the resource owner, so the file is closed when the owner is released;
        // the pending list is the second net, used by CleanupTempFiles.
        ResourceOwnerEnlargeFiles(CurrentResourceOwner);
        ResourceOwnerRememberFile(CurrentResourceOwner, file);
        vfdP->resowner = CurrentResourceOwner;
        remember_pending_cleanup(file);
    }
    return file;
}

// Takes over the pointer without copying, so the array has to stay in place until the end of the
// transaction.
void SetTempTablespaces(Oid *tableSpaces, int numSpaces)
{
    Assert(numSpaces >= 0);
    tempTableSpaces = tableSpaces;
    numTempTableSpaces = numSpaces;
    /* start at a random entry so that sessions spread their files */
    nextTempTableSpace = numSpaces > 1 ? (int) (random() % numSpaces) : 0;
}

bool TempTablespacesAreSet()
{
    return numTempTableSpaces >= 0;
}

// Goes round the list, stepping before it picks: with 3 entries and the index at 2, the next one
// is entry 0. InvalidOid when no list is set or it is empty.
Oid GetNextTempTableSpace()
{
    if (numTempTableSpaces > 0) {
        if (++nextTempTableSpace >= numTempTableSpaces)
            nextTempTableSpace = 0;
        return tempTableSpaces[nextTempTableSpace];
    }
    return InvalidOid;
}

// On commit the streams and directories of the subtransaction pass to its parent; on abort they
// are closed. Virtual files are not handled here.
void AtEOSubXact_Files(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    for (int i = 0; i < numAllocatedDescs; i++) {
        if (allocatedDescs[i].create_subid != mySubid)
            continue;
        if (isCommit)
            allocatedDescs[i].create_subid = parentSubid;
        else {
            /* the last entry moved into this slot */
            FreeDesc(&allocatedDescs[i--]);
        }
    }
}

// Runs the clean-up for a transaction's end, on commit and abort alike.
void AtEOXact_Files()
{
    CleanupTempFiles(false);
}

// Clears out temporary files and temporary relations under base and in each tablespace. Since it
// goes by name and does not ask who owns a file, it must run only while no session is using any.
void RemoveQxTempFiles()
{
    char *temp_path = psprintf("base/%s", QX_TEMP_FILES_DIR);
    RemoveQxTempFilesInDir(temp_path);
    pfree(temp_path);
    RemoveQxTempRelationFiles("base");

    // No null check needed: ReadDir reports a failed open itself.
    DIR *spc_dir = AllocateDir("qx_tblspc");
    struct dirent *spc_de;
    while ((spc_de = ReadDir(spc_dir, "qx_tblspc")) != nullptr) {
        if (strcmp(spc_de->d_name, ".") == 0 || strcmp(spc_de->d_name, "..") == 0)
            continue;
        temp_path = psprintf("qx_tblspc/%s/%s/%s", spc_de->d_name, TABLESPACE_VERSION_DIRECTORY,
                 QX_TEMP_FILES_DIR);
        RemoveQxTempFilesInDir(temp_path);
        pfree(temp_path);
        temp_path = psprintf("qx_tblspc/%s/%s", spc_de->d_name, TABLESPACE_VERSION_DIRECTORY);
        RemoveQxTempRelationFiles(temp_path);
        pfree(temp_path);
    }
    FreeDir(spc_dir);
}

// Accepts t, digits, an underscore, digits, and then whatever parse_relfile_suffix allows. For
// t3_16384 the first run of digits ends at index 2 and the second at 8, leaving an empty suffix.
bool looks_like_temp_rel_name(const char *name)
{
    if (name[0] != 't')
        return false;
    int pos = 1;
    while (isdigit((unsigned char) name[pos]))
        ++pos;
    // At least one digit must follow the t, so t_16384 is refused, and so is t3 without an
    // underscore.
    if (pos == 1 || name[pos] != '_')
        return false;
    int savepos = ++pos;
    while (isdigit((unsigned char) name[pos]))
        ++pos;
    if (savepos == pos)
        return false;
    return parse_relfile_suffix(&name[pos], nullptr);
}
