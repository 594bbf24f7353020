// Shared memory left by server processes that tests kill on purpose.
#pragma once

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/types.h>

// Removes the shared memory segments that the process pid made and that no
// process is attached to any more. Call it once pid is dead and reaped. A
// killed process cannot remove its segment, and a stand-alone backend's is
// never reclaimed by a later start, so without this each killed backend keeps
// its segment until the system's count of segments runs out.
inline void remove_segments_of_killed_process(pid_t pid)
{
#ifdef __linux__
    struct shm_info info;
    // Walks the system's table of segments: the killed process's own keys are not known here.
    int highest = shmctl(0, SHM_INFO, reinterpret_cast<struct shmid_ds *>(&info));
    for (int index = 0; index <= highest; index++) {
        struct shmid_ds shm;
        int id = shmctl(index, SHM_STAT, &shm);
        if (id >= 0 && shm.shm_cpid == pid && shm.shm_nattch == 0)
            shmctl(id, IPC_RMID, nullptr);
    }
#else
    (void) pid;
#endif
}
