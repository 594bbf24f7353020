/*
 * Directory copy: every regular file of a directory (and, on request, its
 * subdirectories) copied and then flushed, with the directory itself.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "storage/copydir.h"
#include "storage/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Size of each read and write in copy_file.
constexpr int COPY_BUF_SIZE = 64 * 1024;

} // namespace

// Works in two passes, first copying everything and then syncing each copied file and last the
// directory. The target must not exist yet, as mkdir fails on an existing one.
void copydir(const char *fromdir, const char *todir, bool recurse)
{
    if (mkdir(todir, S_IRWXU) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not create directory \"%s\": %m", todir)));

    DIR *xldir = AllocateDir(fromdir);
    if (xldir == nullptr)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open directory \"%s\": %m", fromdir)));
    struct dirent *xlde;
    while ((xlde = ReadDir(xldir, fromdir)) != nullptr) {
        CHECK_FOR_INTERRUPTS();
        if (strcmp(xlde->d_name, ".") == 0 || strcmp(xlde->d_name, "..") == 0)
            continue;
        char *fromfile = psprintf("%s/%s", fromdir, xlde->d_name);
        char *tofile = psprintf("%s/%s", todir, xlde->d_name);
        struct stat fst;
        // lstat does not follow symbolic links, so a link is neither a directory nor a regular
        // file here and is left out of the copy, as are sockets and pipes.
        if (lstat(fromfile, &fst) < 0)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", fromfile)));
        if (S_ISDIR(fst.st_mode)) {
            // The nested call syncs its own files and directory, which is why the second pass
            // below handles regular files only.
            if (recurse)
                copydir(fromfile, tofile, true);
        } else if (S_ISREG(fst.st_mode))
            copy_file(fromfile, tofile);
        pfree(fromfile);
        pfree(tofile);
    }
    FreeDir(xldir);

    /* flushed only now, so the kernel could write the copies out in its own order */
    xldir = AllocateDir(todir);
    if (xldir == nullptr)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open directory \"%s\": %m", todir)));
    while ((xlde = ReadDir(xldir, todir)) != nullptr) {
        if (strcmp(xlde->d_name, ".") == 0 || strcmp(xlde->d_name, "..") == 0)
            continue;
        char *tofile = psprintf("%s/%s", todir, xlde->d_name);
        struct stat fst;
        if (lstat(tofile, &fst) < 0)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", tofile)));
        if (S_ISREG(fst.st_mode))
            fsync_fname(tofile, false);
        pfree(tofile);
    }
    FreeDir(xldir);
    // Syncing the files does not make their names durable; the directory entries need an fsync of
    // the directory itself.
    fsync_fname(todir, true);
}

// Copies one file into a new one and leaves it unsynced; copydir does that later. O_EXCL makes an
// already existing target an error instead of overwriting it.
void copy_file(const char *fromfile, const char *tofile)
{
    char *buffer = (char *) palloc(COPY_BUF_SIZE);
    int srcfd = BasicOpenFile(fromfile, O_RDONLY, 0);
    if (srcfd < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", fromfile)));
    int dstfd = BasicOpenFile(tofile, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (dstfd < 0) {
        // close may change errno, and the message below prints it through %m.
        int save_errno = errno;
        close(srcfd);
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", tofile)));
    }
    /* the descriptors are closed on the error path too */
    struct Closer {
        // References, not copies, so the destructor sees the -1 stored in dstfd before the
        // explicit close.
        int &src, &dst;
        ~Closer()
        {
            if (dst >= 0)
                close(dst);
            if (src >= 0)
                close(src);
        }
    } closer{srcfd, dstfd};

    for (off_t offset = 0;; ) {
        CHECK_FOR_INTERRUPTS();
        ssize_t nbytes = read(srcfd, buffer, COPY_BUF_SIZE);
        if (nbytes < 0)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", fromfile)));
        if (nbytes == 0)
            break;
        // write sets no errno when it merely writes less than asked. Zeroing it first lets a short
        // write be told from a real error and reported as a full disk.
        errno = 0;
        if (write(dstfd, buffer, (size_t) nbytes) != nbytes) {
            if (errno == 0)
                errno = ENOSPC;
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not write to file \"%s\": %m", tofile)));
        }
        qx_flush_data(dstfd, offset, nbytes);
        offset += nbytes;
    }
    int fd = dstfd;
    // Disarms the closer before the explicit close. Otherwise the descriptor would be closed
    // twice, the second time perhaps after its number had been given to another file.
    dstfd = -1;
    if (close(fd) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not close file \"%s\": %m", tofile)));
    pfree(buffer);
}

// Syncs a file or directory by name and raises an error on failure, with a few exceptions for
// directories.
void fsync_fname(const char *fname, bool isdir)
{
    // A directory cannot be opened for writing, hence the read-only open for it.
    int fd = BasicOpenFile(fname, isdir ? O_RDONLY : O_RDWR, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // Some systems refuse to open a directory or to fsync one (EBADF below). Neither counts as
        // a failure for a directory, but both do for a file.
        if (isdir && (errno == EISDIR || errno == EACCES))
            return;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", fname)));
    }
    int returncode = FileFaultInjected(FileFaultOp::Sync, fname) ? -1 : qx_fsync(fd);
    if (returncode != 0 && !(isdir && errno == EBADF)) {
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not fsync file \"%s\": %m", fname)));
    }
    close(fd);
}
