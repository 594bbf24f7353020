/*
 * System V shared memory: the segment's key search, creation, reclaiming of
 * a dead server's segment, the header that ties it to the data directory,
 * and the lock-file code's test whether an old segment is still in use.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/qx_shmem.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef SHM_SHARE_MMU
#define QX_SHMAT_FLAGS SHM_SHARE_MMU
#else
#define QX_SHMAT_FLAGS 0
#endif

#define IPCProtection 0600

void *UsedShmemSegAddr = nullptr;
unsigned long UsedShmemSegID = 0;

namespace {

void IpcMemoryDetach(int, Datum shmaddr)
{
    if (shmdt(DatumGetPointer(shmaddr)) < 0)
        elog(LOG, "shmdt(%p) failed: %m", DatumGetPointer(shmaddr));
}

void IpcMemoryDelete(int, Datum shmId)
{
    if (shmctl(DatumGetInt32(shmId), IPC_RMID, nullptr) < 0)
        elog(LOG, "shmctl(%d, %d, 0) failed: %m", DatumGetInt32(shmId), IPC_RMID);
}

bool key_is_taken(int err)
{
    return err == EEXIST || err == EACCES || err == EIDRM;
}

/* Creates and attaches a segment under key; null when the key is taken. */
void *InternalIpcMemoryCreate(key_t memKey, Size size)
{
    int shmid = shmget(memKey, size, IPC_CREAT | IPC_EXCL | IPCProtection);

    if (shmid < 0) {
        if (key_is_taken(errno))
            return nullptr;
        /*
         * EINVAL may only mean that a smaller segment holds the key; a
         * zero-size request tells the two apart.
         */
        if (errno == EINVAL) {
            int save_errno = errno;

            shmid = shmget(memKey, 0, IPC_CREAT | IPC_EXCL | IPCProtection);
            if (shmid < 0) {
                if (key_is_taken(errno))
                    return nullptr;
            } else if (shmctl(shmid, IPC_RMID, nullptr) < 0) {
                elog(LOG, "shmctl(%d, %d, 0) failed: %m", shmid, IPC_RMID);
            }
            errno = save_errno;
        }
        int save_errno = errno;
        ereport(FATAL,
                (errmsg("could not create shared memory segment: %m"),
                 errdetail("Failed system call was shmget(key=%lu, size=%lu, 0%o).", (unsigned long) memKey,
                           (unsigned long) size, IPC_CREAT | IPC_EXCL | IPCProtection),
                 (save_errno == EINVAL)
                     ? errhint("This error usually means that Corvex's request for a shared memory segment "
                               "exceeded your kernel's SHMMAX parameter.  You can either reduce the request "
                               "size or reconfigure the kernel with larger SHMMAX.  To reduce the request size "
                               "(currently %lu bytes), reduce Corvex's shared memory usage, perhaps by reducing "
                               "shared_buffers or max_connections.\nIf the request size is already small, it's "
                               "possible that it is less than your kernel's SHMMIN parameter, in which case "
                               "raising the request size or reconfiguring SHMMIN is called for.\nThe Corvex "
                               "documentation contains more information about shared memory configuration.",
                               (unsigned long) size)
                     : 0,
                 (save_errno == ENOMEM)
                     ? errhint("This error usually means that Corvex's request for a shared memory segment "
                               "exceeded available memory or swap space, or exceeded your kernel's SHMALL "
                               "parameter.  You can either reduce the request size or reconfigure the kernel "
                               "with larger SHMALL.  To reduce the request size (currently %lu bytes), reduce "
                               "Corvex's shared memory usage, perhaps by reducing shared_buffers or "
                               "max_connections.\nThe Corvex documentation contains more information about "
                               "shared memory configuration.",
                               (unsigned long) size)
                     : 0,
                 (save_errno == ENOSPC)
                     ? errhint("This error does *not* mean that you have run out of disk space.  It occurs "
                               "either if all available shared memory IDs have been taken, in which case you "
                               "need to raise the SHMMNI parameter in your kernel, or because the system's "
                               "overall limit for shared memory has been reached.  If you cannot increase the "
                               "shared memory limit, reduce Corvex's shared memory request (currently %lu "
                               "bytes), perhaps by reducing shared_buffers or max_connections.\nThe Corvex "
                               "documentation contains more information about shared memory configuration.",
                               (unsigned long) size)
                     : 0));
    }

    /* Registered before the attach, so that a failed attach leaves no segment behind. */
    on_shmem_exit(IpcMemoryDelete, Int32GetDatum(shmid));

    void *memAddress = shmat(shmid, nullptr, QX_SHMAT_FLAGS);
    if (memAddress == (void *) -1)
        elog(FATAL, "shmat(id=%d) failed: %m", shmid);

    /* Runs before the removal: exit callbacks run last registered first. */
    on_shmem_exit(IpcMemoryDetach, PointerGetDatum(memAddress));

    char line[64];
    snprintf(line, sizeof(line), "%9lu %9lu", (unsigned long) memKey, (unsigned long) shmid);
    AddToDataDirLockFile(LOCK_FILE_LINE_SHMEM_KEY, line);

    return memAddress;
}

/* Attaches a segment of this system under key; null when there is none. */
ShmemSegmentHeader *QXSharedMemoryAttach(key_t key, int *shmid)
{
    *shmid = shmget(key, sizeof(ShmemSegmentHeader), 0);
    if (*shmid < 0)
        return nullptr;
    void *addr = shmat(*shmid, UsedShmemSegAddr, QX_SHMAT_FLAGS);
    if (addr == (void *) -1)
        return nullptr;
    auto *hdr = static_cast<ShmemSegmentHeader *>(addr);
    if (hdr->segMagic != QXShmemMagic) {
        shmdt(addr);
        return nullptr;
    }
    return hdr;
}

/* True when the process may still be alive (any probe answer but ESRCH). */
bool process_may_be_alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

ShmemSegmentHeader *QXSharedMemoryCreate(Size size, bool makePrivate, int port)
{
    void *memAddress;
    key_t key;

    /* Attaches made during the search let the system choose the address. */
    UsedShmemSegAddr = nullptr;

    key = (key_t) port * 1000 + 1;
    memAddress = InternalIpcMemoryCreate(key, size);
    if (memAddress == nullptr && makePrivate) {
        /* A stand-alone process never reclaims: someone else's segment may be live. */
        do
            key++;
        while ((memAddress = InternalIpcMemoryCreate(key, size)) == nullptr);
    }
    while (memAddress == nullptr) {
        int shmid;
        ShmemSegmentHeader *old = QXSharedMemoryAttach(key, &shmid);

        if (old != nullptr) {
            bool reclaim = true;
            if (old->segOwnerPid != getpid() && process_may_be_alive(old->segOwnerPid))
                reclaim = false;
            shmdt(old);
            /* Ours from an earlier cycle, or its owner is dead: take the key back. */
            if (reclaim && shmctl(shmid, IPC_RMID, nullptr) >= 0) {
                memAddress = InternalIpcMemoryCreate(key, size);
                if (memAddress != nullptr)
                    break;
            }
        }
        key++;
        memAddress = InternalIpcMemoryCreate(key, size);
    }

    auto *hdr = static_cast<ShmemSegmentHeader *>(memAddress);
    struct stat statbuf;

    hdr->segOwnerPid = getpid();
    hdr->segMagic = QXShmemMagic;
    if (stat(DataDir, &statbuf) < 0)
        ereport(FATAL, (errcode_for_file_access(), errmsg("could not stat data directory \"%s\": %m", DataDir)));
    hdr->dirDevice = statbuf.st_dev;
    hdr->dirInode = statbuf.st_ino;
    hdr->segSize = size;
    hdr->nextFree = MAXALIGN(sizeof(ShmemSegmentHeader));
    hdr->indexHeader = nullptr;

    UsedShmemSegAddr = memAddress;
    UsedShmemSegID = (unsigned long) key;
    return hdr;
}

bool QXSharedMemoryIsInUse(unsigned long, unsigned long id2)
{
    int shmId = (int) id2;
    struct shmid_ds shmStat;
    struct stat statbuf;

    if (shmctl(shmId, IPC_STAT, &shmStat) < 0) {
        /* Gone, or another user's and hence not ours. */
        if (errno == EINVAL || errno == EACCES)
            return false;
        /* Say "in use" rather than risk starting next to a live server. */
        return true;
    }
    if (shmStat.shm_nattch == 0)
        return false;
    if (stat(DataDir, &statbuf) < 0)
        return true;
    void *addr = shmat(shmId, nullptr, QX_SHMAT_FLAGS);
    if (addr == (void *) -1)
        return true;
    auto *hdr = static_cast<ShmemSegmentHeader *>(addr);
    bool ours = hdr->segMagic == QXShmemMagic && hdr->dirDevice == (uint64) statbuf.st_dev &&
                hdr->dirInode == (uint64) statbuf.st_ino;
    shmdt(addr);
    return ours;
}

void QXSharedMemoryDetach()
{
    if (UsedShmemSegAddr != nullptr) {
        if (shmdt(UsedShmemSegAddr) < 0)
            elog(LOG, "shmdt(%p) failed: %m", UsedShmemSegAddr);
        UsedShmemSegAddr = nullptr;
    }
}
