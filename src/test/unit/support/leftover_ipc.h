// Shared memory and semaphores left by server processes that tests kill on purpose.
#pragma once

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/types.h>

// Removes the shared memory segments that the process pid made and that no
// process is attached to any more, and then, unless one of its segments is
// still attached, the semaphore sets it made (a server marks each set by an
// operation of its own on the set's last semaphore). Call it once pid and the
// processes it started are dead. A killed process cannot remove these, and a
// stand-alone backend's segment is never reclaimed by a later start, so
// without this each killed backend keeps them until the system's count of
// segments runs out.
inline void remove_segments_of_killed_process(pid_t pid)
{
#ifdef __linux__
    // Walks the system's tables: the killed process's own keys are not known here.
    struct shm_info info;
    int highest = shmctl(0, SHM_INFO, reinterpret_cast<struct shmid_ds *>(&info));
    bool still_attached = false;
    for (int index = 0; index <= highest; index++) {
        struct shmid_ds shm;
        int id = shmctl(index, SHM_STAT, &shm);
        if (id >= 0 && shm.shm_cpid == pid) {
            if (shm.shm_nattch == 0)
                shmctl(id, IPC_RMID, nullptr);
            else
                still_attached = true;
        }
    }
    // Children that still hold the segment may still wait on the semaphores.
    if (still_attached)
        return;
    struct seminfo sinfo;
    highest = semctl(0, 0, SEM_INFO, &sinfo);
    for (int index = 0; index <= highest; index++) {
        struct semid_ds sem;
        int id = semctl(index, 0, SEM_STAT, &sem);
        if (id >= 0 && sem.sem_nsems > 0 && semctl(id, (int) sem.sem_nsems - 1, GETPID) == pid)
            semctl(id, 0, IPC_RMID);
    }
#else
    (void) pid;
#endif
}
