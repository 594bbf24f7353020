/*
 * System V semaphores: sets of 16 usable semaphores plus a marker that
 * identifies sets of this system and their creator, created at keys from
 * port × 1000 + 1 upward, with sets of a dead server reclaimed.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/qx_sema.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

namespace {

constexpr int SEMAS_PER_SET = 16;
constexpr int QXSemaMagic = 537;
constexpr int IPCProtection = 0600;

union semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

int *semaSetIds = nullptr;
int maxSemaSets = 0;
int numSemaSets = 0;
key_t nextSemaKey = 0;
int nextSemaNumber = SEMAS_PER_SET;

/* The set id, or -1 when the key is taken. */
int InternalIpcSemaphoreCreate(key_t semKey, int numSems)
{
    int semId = semget(semKey, numSems, IPC_CREAT | IPC_EXCL | IPCProtection);

    if (semId < 0) {
        int save_errno = errno;
        if (save_errno == EEXIST || save_errno == EACCES || save_errno == EIDRM)
            return -1;
        ereport(FATAL,
                (errmsg("could not create semaphores: %m"),
                 errdetail("Failed system call was semget(%lu, %d, 0%o).", (unsigned long) semKey, numSems,
                           IPC_CREAT | IPC_EXCL | IPCProtection),
                 (save_errno == ENOSPC)
                     ? errhint("This error does *not* mean that you have run out of disk space.  It occurs "
                               "when either the system limit for the maximum number of semaphore sets "
                               "(SEMMNI), or the system wide maximum number of semaphores (SEMMNS), would "
                               "be exceeded.  You need to raise the respective kernel parameter.  "
                               "Alternatively, reduce Corvex's consumption of semaphores by reducing its "
                               "max_connections parameter.\nThe Corvex documentation contains more "
                               "information about configuring your system for Corvex.")
                     : 0));
    }
    return semId;
}

void IpcSemaphoreInitialize(int semId, int semNum, int value)
{
    union semun semun;

    semun.val = value;
    if (semctl(semId, semNum, SETVAL, semun) < 0) {
        int save_errno = errno;
        ereport(FATAL, (errmsg_internal("semctl(%d, %d, SETVAL, %d) failed: %m", semId, semNum, value),
                        (save_errno == ERANGE) ? errhint("You possibly need to raise your kernel's SEMVMX value "
                                                         "to be at least %d.  Look into the Corvex "
                                                         "documentation for details.",
                                                         value)
                                               : 0));
    }
}

void IpcSemaphoreKill(int semId)
{
    union semun semun;

    semun.val = 0;
    if (semctl(semId, 0, IPC_RMID, semun) < 0)
        elog(LOG, "semctl(%d, 0, IPC_RMID, ...) failed: %m", semId);
}

int IpcSemaphoreGetValue(int semId, int semNum)
{
    union semun dummy;

    dummy.val = 0;
    return semctl(semId, semNum, GETVAL, dummy);
}

pid_t IpcSemaphoreGetLastPID(int semId, int semNum)
{
    union semun dummy;

    dummy.val = 0;
    return semctl(semId, semNum, GETPID, dummy);
}

/* The set with that key may be reclaimed: ours from an earlier cycle, or its creator is dead. */
bool set_is_reclaimable(key_t key, int numSems, int *semId)
{
    *semId = semget(key, numSems, 0);
    if (*semId < 0)
        return false;
    if (IpcSemaphoreGetValue(*semId, numSems - 1) != QXSemaMagic)
        return false;
    pid_t creator = IpcSemaphoreGetLastPID(*semId, numSems - 1);
    if (creator <= 0)
        return false;
    if (creator != getpid() && (kill(creator, 0) == 0 || errno != ESRCH))
        return false;
    return true;
}

int IpcSemaphoreCreate(int numSems)
{
    int semId;

    semId = InternalIpcSemaphoreCreate(++nextSemaKey, numSems + 1);
    while (semId < 0) {
        int oldId;
        union semun semun;

        semun.val = 0;
        if (set_is_reclaimable(nextSemaKey, numSems + 1, &oldId) && semctl(oldId, 0, IPC_RMID, semun) >= 0) {
            semId = InternalIpcSemaphoreCreate(nextSemaKey, numSems + 1);
            if (semId >= 0)
                break;
        }
        semId = InternalIpcSemaphoreCreate(++nextSemaKey, numSems + 1);
    }

    /* The creator's last operation on the marker records it as the set's owner. */
    IpcSemaphoreInitialize(semId, numSems, QXSemaMagic - 1);
    SemaphoreHandle marker = {semId, numSems};
    QXSemaphoreUnlock(&marker);
    return semId;
}

void ReleaseSemaphores(int, Datum)
{
    for (int i = 0; i < numSemaSets; i++)
        IpcSemaphoreKill(semaSetIds[i]);
    free(semaSetIds);
    semaSetIds = nullptr;
}

/* One semop on the handle's semaphore, retried on EINTR; FATAL on other failures. */
int do_semop(SemaphoreHandle *sema, short op, short flags)
{
    struct sembuf sops;
    int errStatus;

    sops.sem_op = op;
    sops.sem_flg = flags;
    sops.sem_num = (unsigned short) sema->semIndex;
    do
        errStatus = semop(sema->setId, &sops, 1);
    while (errStatus < 0 && errno == EINTR);
    return errStatus;
}

} // namespace

void QXReserveSemaphores(int maxSemas, int port)
{
    maxSemaSets = (maxSemas + SEMAS_PER_SET - 1) / SEMAS_PER_SET;
    semaSetIds = static_cast<int *>(malloc((maxSemaSets > 0 ? maxSemaSets : 1) * sizeof(int)));
    if (semaSetIds == nullptr)
        elog(PANIC, "out of memory");
    numSemaSets = 0;
    nextSemaKey = (key_t) port * 1000;
    nextSemaNumber = SEMAS_PER_SET;
    on_shmem_exit(ReleaseSemaphores, 0);
}

void QXSemaphoreCreate(SemaphoreHandle *sema)
{
    if (nextSemaNumber >= SEMAS_PER_SET) {
        if (numSemaSets >= maxSemaSets)
            elog(PANIC, "too many semaphores created");
        semaSetIds[numSemaSets] = IpcSemaphoreCreate(SEMAS_PER_SET);
        numSemaSets++;
        nextSemaNumber = 0;
    }
    sema->setId = semaSetIds[numSemaSets - 1];
    sema->semIndex = nextSemaNumber++;
    IpcSemaphoreInitialize(sema->setId, sema->semIndex, 1);
}

void QXSemaphoreReset(SemaphoreHandle *sema)
{
    IpcSemaphoreInitialize(sema->setId, sema->semIndex, 0);
}

void QXSemaphoreLock(SemaphoreHandle *sema, bool interruptOK)
{
    struct sembuf sops;
    int errStatus;

    sops.sem_op = -1;
    sops.sem_flg = 0;
    sops.sem_num = (unsigned short) sema->semIndex;

    /*
     * A signal that interrupts the sleep lets a pending cancel or terminate
     * be served, when allowed, before sleeping again; the handlers only set
     * flags, so it is served here, outside the handler. Otherwise the sleep
     * is simply resumed and the request waits for the caller's next check.
     */
    do {
        ImmediateInterruptOK = interruptOK;
        if (interruptOK)
            CHECK_FOR_INTERRUPTS();
        errStatus = semop(sema->setId, &sops, 1);
        ImmediateInterruptOK = false;
    } while (errStatus < 0 && errno == EINTR);

    if (errStatus < 0)
        elog(FATAL, "semop(id=%d) failed: %m", sema->setId);
}

void QXSemaphoreUnlock(SemaphoreHandle *sema)
{
    if (do_semop(sema, 1, 0) < 0)
        elog(FATAL, "semop(id=%d) failed: %m", sema->setId);
}

bool QXSemaphoreTryLock(SemaphoreHandle *sema)
{
    if (do_semop(sema, -1, IPC_NOWAIT) < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return false;
        elog(FATAL, "semop(id=%d) failed: %m", sema->setId);
    }
    return true;
}
