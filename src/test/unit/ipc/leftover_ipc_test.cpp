// What the tests' own harness does about segments of processes they kill:
// each killed stand-alone backend would otherwise keep its segment for good,
// and a few thousand of them exhaust the system's count of segments.
#include "corvex.h"

#include "support/leftover_ipc.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

bool segment_exists(int id)
{
    struct shmid_ds shm;
    return shmctl(id, IPC_STAT, &shm) == 0;
}

// The number of segments that process pid made.
int segments_made_by(pid_t pid)
{
    struct shm_info info;
    int highest = shmctl(0, SHM_INFO, reinterpret_cast<struct shmid_ds *>(&info));
    int n = 0;
    for (int index = 0; index <= highest; index++) {
        struct shmid_ds shm;
        if (shmctl(index, SHM_STAT, &shm) >= 0 && shm.shm_cpid == pid)
            n++;
    }
    return n;
}

} // namespace

TEST(LeftoverIpc, AKilledStandAloneBackendLeavesNoSegment)
{
    Template1 db;
    std::string report_path = db.cluster().data_dir() + "/../backend_segments";
    std::ofstream(report_path).flush();
    chmod(report_path.c_str(), 0666);
    BootRun killed = RunStandAloneBackend(db.cluster(), "template1", [&] {
        std::ofstream(report_path) << getpid() << " " << segments_made_by(getpid()) << "\n";
        raise(SIGKILL);
    });
    ASSERT_EQ(killed.status, -1) << killed.output;
    pid_t pid = 0;
    int made = 0;
    std::ifstream(report_path) >> pid >> made;
    ASSERT_GT(pid, 0);
    ASSERT_GE(made, 1);
    EXPECT_EQ(segments_made_by(pid), 0);
    // The next backend starts as before.
    EXPECT_EQ(db.run1([] { return std::string("up"); }), "up");
}

TEST(LeftoverIpc, OnlyTheDeadProcesssUnattachedSegmentsGo)
{
    int id = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(id, 0);
    void *addr = shmat(id, nullptr, 0);
    ASSERT_NE(addr, (void *) -1);
    // Still attached: stays, whoever is named.
    remove_segments_of_killed_process(getpid());
    EXPECT_TRUE(segment_exists(id));
    shmdt(addr);
    // Unattached but made by another process: stays.
    remove_segments_of_killed_process(getpid() + 1);
    EXPECT_TRUE(segment_exists(id));
    remove_segments_of_killed_process(getpid());
    EXPECT_FALSE(segment_exists(id));
    if (segment_exists(id))
        shmctl(id, IPC_RMID, nullptr);
}

TEST(LeftoverIpc, OnlyTheSemaphoreSetsTheDeadProcessMarkedGo)
{
    struct semid_ds ds;
    int id = semget(IPC_PRIVATE, 3, IPC_CREAT | 0600);
    ASSERT_GE(id, 0);
    // Not yet marked by this process: stays.
    remove_segments_of_killed_process(getpid());
    EXPECT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
    struct sembuf op = {2, 1, 0};
    ASSERT_EQ(semop(id, &op, 1), 0);
    remove_segments_of_killed_process(getpid() + 1);
    EXPECT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
    // Not while a segment the process made is still attached.
    int shm = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(shm, 0);
    void *addr = shmat(shm, nullptr, 0);
    ASSERT_NE(addr, (void *) -1);
    remove_segments_of_killed_process(getpid());
    EXPECT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
    shmdt(addr);
    remove_segments_of_killed_process(getpid());
    EXPECT_NE(semctl(id, 0, IPC_STAT, &ds), 0);
    EXPECT_FALSE(segment_exists(shm));
    semctl(id, 0, IPC_RMID);
    shmctl(shm, IPC_RMID, nullptr);
}
