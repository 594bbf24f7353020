/*
 * The server's file layer: virtual file descriptors whose kernel descriptors
 * are closed least-recently-used first and reopened on use, the retrying
 * open, the flush wrappers, and the streams and directories closed when the
 * transaction that opened them fails.
 *
 */
#pragma once

#include "corvex.h"

#include <dirent.h>
#include <sys/types.h>
#include <sys/uio.h>

/* A virtual file descriptor; 0 and negative values are never valid. */
using File = int32;

/* Parameters the file layer obeys. */
#include "guc_vars/storage/fd.h"

/* Kernel descriptors this process may hold for files and streams. */
extern int max_safe_fds;

/* Sets up the descriptor cache; once per process. */
void InitFileAccess();
/* In a process forked from one that used the file layer, before it sets up
 * its own: drops the inherited descriptor cache without touching the parent's
 * files (no temporary file is deleted). */
void DiscardInheritedFileAccess();
/* Probes how many descriptors are usable and sets max_safe_fds. */
void set_max_safe_fds();

/* open() that closes least-recently-used virtual files and retries when out of descriptors. */
int BasicOpenFile(const char *fileName, int fileFlags, int fileMode);

File PathNameOpenFile(const char *fileName, int fileFlags, int fileMode);
/* Closes and frees the handle; a temporary file is deleted. */
void FileClose(File file);
int FilePrefetch(File file, off_t offset, int amount);
/* Bytes read (0 at end of file) or -1 with errno. */
int FileRead(File file, char *buffer, int amount);
/* Bytes written or -1 with errno. */
int FileWrite(File file, const char *buffer, int amount);
/*
 * Writes the buffers one after another from the file's position in one call
 * (no more than 2 GB in all): bytes written, which may be fewer than asked,
 * or -1 with errno, as FileWrite.
 */
int FileWritev(File file, const struct iovec *iov, int iovcnt);
int FileSync(File file);
off_t FileSeek(File file, off_t offset, int whence);
int FileTruncate(File file, off_t offset);
const char *FilePathName(File file);
/* The kernel descriptor is closed at transaction end; the handle stays valid. */
void FileSetTransient(File file);
/* Closes every kernel descriptor; handles reopen on use. */
void closeAllVfds();

/*
 * Starts the kernel's writeback of nbytes at offset of the file without
 * waiting for it, so that a later fsync finds less to do; nothing where the
 * kernel has no such call or the fsync parameter is off. 0, or -1 with errno
 * (the caller decides how much a failure matters: it costs no durability).
 */
int FileWriteback(File file, off_t offset, off_t nbytes);
/* When set (tests), called with the path and range of each FileWriteback that reaches the kernel. */
using FileWritebackObserver = void (*)(const char *path, off_t offset, off_t nbytes);
extern FileWritebackObserver file_writeback_observer;

/* Flush wrappers honouring the fsync parameter. */
int qx_fsync(int fd);
int qx_fsync_no_writethrough(int fd);
int qx_fsync_writethrough(int fd);
int qx_fdatasync(int fd);
int qx_flush_data(int fd, off_t offset, off_t amount);

/*
 * Failure injection for tests: the nth read, write, sync or truncation (from 1)
 * of a virtual file whose path matches a shell pattern fails with errno err;
 * Unlink is checked by callers that remove files by name.
 * Only tests switch it on; it is off unless armed.
 */
enum class FileFaultOp { Read, Write, Sync, Truncate, Unlink, Writeback };
void FileInjectFault(FileFaultOp op, const char *path_pattern, int nth, int err);
void FileClearFaults();
/* Whether an armed fault hits this operation on path; sets errno when it does. */
bool FileFaultInjected(FileFaultOp op, const char *path);

/*
 * A new empty temporary file, deleted when closed; unless interXact it
 * belongs to the current resource owner and goes at transaction end.
 */
File OpenTemporaryFile(bool interXact);
/* Tablespaces for this transaction's temporary files (0: the database's). */
void SetTempTablespaces(Oid *tableSpaces, int numSpaces);
bool TempTablespacesAreSet();
Oid GetNextTempTableSpace();

/* Transaction-end and start-up cleanup. */
void AtEOSubXact_Files(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);
void AtEOXact_Files();
void RemoveQxTempFiles();
/* Whether a file name is that of a temporary relation's file. */
bool looks_like_temp_rel_name(const char *name);

/* Opens a stdio stream; NULL with errno set on failure. */
FILE *AllocateFile(const char *name, const char *mode);
/* As AllocateFile, opening with open(2)'s flags and creation mode; NULL with errno set on failure. */
FILE *AllocateFileWithFlags(const char *name, int fileFlags, mode_t fileMode, const char *mode);
/* Closes a stream from AllocateFile; the result of fclose. */
int FreeFile(FILE *file);

/* Opens a directory; NULL with errno set on failure. */
DIR *AllocateDir(const char *dirname);
/*
 * The next entry, NULL at the end. A NULL dir raises "could not open
 * directory", a read failure "could not read directory" (dirname names it).
 */
struct dirent *ReadDir(DIR *dir, const char *dirname);
/* Closes a directory from AllocateDir. */
int FreeDir(DIR *dir);

/* Test access to the descriptor cache. */
int FileCacheOpenCount();
bool FileIsOpen(File file);
