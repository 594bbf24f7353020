/*
 * System V shared memory.
 *
 * Creating and attaching the server's segment comes with the shared-memory
 * subsystem; here is the test the lock-file code uses on a segment named by
 * an old lock file.
 */
#include "corvex.h"

#include "storage/qx_shmem.h"

#include <sys/ipc.h>
#include <sys/shm.h>

bool QXSharedMemoryIsInUse(unsigned long, unsigned long id2)
{
    struct shmid_ds shm_stat;
    int shm_id = (int) id2;

    if (shmctl(shm_id, IPC_STAT, &shm_stat) < 0) {
        /* Gone (or being removed): nobody can be using it. */
        if (errno == EINVAL || errno == EIDRM)
            return false;
        /*
         * Not ours to inspect (EACCES) or some other failure: assume it is in
         * use rather than risk starting next to a live server.
         */
        return true;
    }

    /* It exists: in use while processes are attached to it. */
    return shm_stat.shm_nattch > 0;
}
