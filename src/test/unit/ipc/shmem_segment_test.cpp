// The System V segment and semaphore sets: keys from the port, the lock
// file's line, reclaiming what a killed creator left, and the in-use test.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/qx_sema.h"
#include "storage/qx_shmem.h"
#include "support/proc_harness.h"
#include "support/scratch_dir.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Creates System V segments and semaphore sets through the port layer, then asks the kernel
// directly by id or key whether they exist. The keys checked run upward from port * 1000 + 1, so a
// result of + 2 means that the first key was taken and left alone. The fixture gives a test its
// own data directory and port, and creator_child supplies a second process that can be killed
// before any exit callback runs. Tear-down first runs this process's own callbacks and then
// removes the ids that a test noted in the extra lists.
bool segment_exists(int shmid)
{
    struct shmid_ds ds;
    return shmctl(shmid, IPC_STAT, &ds) == 0;
}

bool sema_set_exists(int semid)
{
    // GETVAL on semaphore 0 needs no fourth argument and gives a value of zero or more, or -1 on
    // failure. A set that this user may not read therefore counts as absent too.
    return semctl(semid, 0, GETVAL) >= 0;
}

// Lines count from 1, each read overwriting the one before. A file that cannot be opened gives an
// empty string, which fails the caller's comparison.
std::string lock_file_line(const std::string &dir, int lineno)
{
    std::ifstream in(dir + "/qxmaster.pid");
    std::string line;
    for (int i = 0; i < lineno && std::getline(in, line); i++) {
    }
    return line;
}

TEST(SharedMemoryHarness, WritesTheLockFileLineAndLeavesNothingBehind)
{
    // Both are declared outside the block because they are checked again after the harness has
    // been destroyed at its closing brace.
    int shmid;
    std::vector<int> semas;
    {
        ProcHarness harness;
        unsigned long key = (unsigned long) harness.port() * 1000 + 1;
        EXPECT_EQ(harness.shmem_key(), key);
        shmid = harness.shmem_id();
        ASSERT_GE(shmid, 0);
        char expected[64];
        // Each number is right-aligned in nine columns with one space between, and the comparison
        // is exact: key 5432001 would be written with two leading blanks.
        snprintf(expected, sizeof(expected), "%9lu %9lu", key, (unsigned long) shmid);
        EXPECT_EQ(lock_file_line(harness.data_dir(), 7), expected);
        EXPECT_TRUE(QXSharedMemoryIsInUse(key, shmid));
        semas = harness.sema_set_ids();
        ASSERT_FALSE(semas.empty());
        for (int id : semas)
            EXPECT_TRUE(sema_set_exists(id));

        // A child attached by inheritance keeps it in use while it lives.
        HarnessChild &child = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) { self.await(); });
        // Waiting for the report makes sure the child has finished its start-up before it is told
        // to leave.
        ASSERT_EQ(child.next_report(), "ready");
        child.send("exit");
        EXPECT_EQ(harness.wait_child(child), 0);
    }
    EXPECT_FALSE(segment_exists(shmid));
    for (int id : semas)
        EXPECT_FALSE(sema_set_exists(id));
}

// Direct use of the port layer in this process, with the data directory of
// a scratch harness-free set-up; whatever it creates goes at tear-down.
class SegmentTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so it needs this writable buffer, which must outlive
        // the uses of tmpl.
        std::string tmpl_buf = scratch_template("corvex_shm_XXXXXX");
        char *tmpl = tmpl_buf.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        char cwd[MAXQXPATH];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        old_cwd_ = cwd;
        ASSERT_EQ(chdir(tmpl), 0);
        SetDataDir(tmpl);
        MyProcPid = getpid();
        port_ = ProcHarness::unique_port();
        // Starts from an empty callback list, so that shmem_exit at tear-down runs just what the
        // test itself registered.
        on_exit_reset();
    }
    // Callbacks run first, since they may still need the objects. The extra ids may already be
    // gone, so those results are ignored. The process leaves the directory before deleting it.
    void TearDown() override
    {
        shmem_exit(0);
        for (int id : extra_shm_)
            shmctl(id, IPC_RMID, nullptr);
        for (int id : extra_sem_)
            semctl(id, 0, IPC_RMID);
        ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // Runs fn in a child that reports over a pipe and then sleeps until killed.
    pid_t creator_child(const std::function<int()> &fn)
    {
        // The pipe passes one int, and the parent's blocking read also serves as the signal that
        // fn has finished and its object exists.
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        // Empties the stdio buffers before the fork, otherwise both processes could print the same
        // pending output.
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // The child drops the callbacks it inherited and corrects the copied pid, so that what
            // it creates is recorded under its own process.
            on_exit_reset();
            MyProcPid = getpid();
            int id = fn();
            if (write(fds[1], &id, sizeof(id)) != sizeof(id))
                _exit(2);
            for (;;)
                pause();
        }
        // With the parent's write end closed, a child that dies early gives end of file instead of
        // a hang. The id then stays -1.
        close(fds[1]);
        int id = -1;
        EXPECT_EQ(read(fds[0], &id, sizeof(id)), (ssize_t) sizeof(id));
        close(fds[0]);
        child_result_ = id;
        return pid;
    }
    static void kill_child(pid_t pid)
    {
        // SIGKILL cannot be caught, so no clean-up runs. The wait matters as well: an unreaped
        // zombie still answers a signal probe and would look like a live owner.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    std::string dir_, old_cwd_;
    int port_ = 0;
    // The id reported by the latest creator_child call, or -1 if none arrived.
    int child_result_ = -1;
    std::vector<int> extra_shm_, extra_sem_;
};

// The creating call returns a header, not an id, so the id is looked up from the key it settled
// on. Size 0 without IPC_CREAT finds an existing segment and cannot make one.
int create_segment_id(int port, bool makePrivate)
{
    QXSharedMemoryCreate(65536, makePrivate, port);
    return shmget((key_t) UsedShmemSegID, 0, 0);
}

TEST_F(SegmentTest, SegmentOfAKilledCreatorIsRemovedAndRecreatedUnderTheSameKey)
{
    pid_t pid = creator_child([this] { return create_segment_id(port_, false); });
    int old_id = child_result_;
    extra_shm_.push_back(old_id);
    kill_child(pid);
    // Shows that the segment outlived its creator; without this the later check for its removal
    // would prove nothing.
    ASSERT_TRUE(segment_exists(old_id));

    auto *hdr = QXSharedMemoryCreate(65536, false, port_);
    EXPECT_EQ(UsedShmemSegID, (unsigned long) port_ * 1000 + 1);
    EXPECT_FALSE(segment_exists(old_id));
    EXPECT_EQ(hdr->segMagic, QXShmemMagic);
    EXPECT_EQ(hdr->segOwnerPid, getpid());
    EXPECT_EQ(hdr->segSize, 65536u);
    // The header identifies the data directory by inode and device, not by path.
    struct stat st;
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(hdr->dirInode, (uint64) st.st_ino);
    EXPECT_EQ(hdr->dirDevice, (uint64) st.st_dev);
}

TEST_F(SegmentTest, LiveOwnersAndPrivateCreationLeaveExistingSegmentsAlone)
{
    // An owner that is alive keeps its key: the next key is used.
    pid_t pid = creator_child([this] { return create_segment_id(port_, false); });
    int live_id = child_result_;
    extra_shm_.push_back(live_id);
    QXSharedMemoryCreate(65536, false, port_);
    EXPECT_EQ(UsedShmemSegID, (unsigned long) port_ * 1000 + 2);
    EXPECT_TRUE(segment_exists(live_id));
    // Removes this process's own segment at + 2, so that the key is free again for the private
    // creation below.
    shmem_exit(0);
    kill_child(pid);

    // A stand-alone process never reclaims, even a dead owner's segment.
    QXSharedMemoryCreate(65536, true, port_);
    EXPECT_EQ(UsedShmemSegID, (unsigned long) port_ * 1000 + 2);
    EXPECT_TRUE(segment_exists(live_id));
}

TEST_F(SegmentTest, AnOwnerThatCannotBeProbedCountsAsAlive)
{
    // Unprivileged, probing process 1 fails with EPERM rather than ESRCH.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        on_exit_reset();
        // Root may signal process 1, so the child has to become an ordinary user. The group
        // changes first, because after setuid it would no longer have the right to do so.
        if (geteuid() == 0) {
            struct passwd *pw = getpwnam("corvex");
            if (pw == nullptr || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
                _exit(3);
        }
        MyProcPid = getpid();
        // Built by hand after the user switch, so it belongs to the same user and only its
        // recorded owner, process 1, is unusual.
        int id = shmget((key_t) port_ * 1000 + 1, 4096, IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0)
            _exit(4);
        auto *hdr = static_cast<ShmemSegmentHeader *>(shmat(id, nullptr, 0));
        hdr->segMagic = QXShmemMagic;
        hdr->segOwnerPid = 1;
        shmdt(hdr);
        QXSharedMemoryCreate(65536, false, port_);
        // Survival is recorded before the clean-up below removes the segment.
        long result[2] = {(long) UsedShmemSegID, segment_exists(id) ? 1L : 0L};
        shmem_exit(0);
        shmctl(id, IPC_RMID, nullptr);
        // The exit code names the step that failed: 3 for the user switch, 4 for shmget, 5 for the
        // write.
        _exit(write(fds[1], result, sizeof(result)) == sizeof(result) ? 0 : 5);
    }
    close(fds[1]);
    long result[2] = {0, 0};
    EXPECT_EQ(read(fds[0], result, sizeof(result)), (ssize_t) sizeof(result));
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(result[0], (long) port_ * 1000 + 2);
    EXPECT_EQ(result[1], 1L);
}

TEST_F(SegmentTest, AnotherUsersSegmentIsNotInUseByUs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    int id = create_segment_id(port_, false);
    // The creator itself gets true for this id, so a false answer in the child comes from the
    // change of user.
    ASSERT_TRUE(QXSharedMemoryIsInUse(0, id));
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        struct passwd *pw = getpwnam("corvex");
        if (pw == nullptr || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
            _exit(3);
        // Its IPC_STAT is refused (EACCES): it cannot be ours.
        _exit(QXSharedMemoryIsInUse(0, id) ? 1 : 0);
    }
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SegmentTest, ASegmentOfThisProcessFromAnEarlierCycleIsReclaimed)
{
    int first = create_segment_id(port_, false);
    extra_shm_.push_back(first);
    // Its removal never ran (as after a crash of the whole server); only the mapping went.
    QXSharedMemoryDetach();
    // Forgets the removal callback, which leaves an orphan whose recorded owner is this very
    // process. Being alive must not protect it here.
    on_exit_reset();
    int second = create_segment_id(port_, false);
    EXPECT_EQ(UsedShmemSegID, (unsigned long) port_ * 1000 + 1);
    EXPECT_NE(first, second);
    EXPECT_FALSE(segment_exists(first));
}

TEST_F(SegmentTest, ForeignSegmentUnderTheKeyIsSkipped)
{
    // Same key, another magic number: not ours to remove.
    int foreign = shmget((key_t) port_ * 1000 + 1, 4096, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(foreign, 0);
    extra_shm_.push_back(foreign);
    // A new segment is zero-filled, so the one above carries no stamp of any kind.
    QXSharedMemoryCreate(65536, false, port_);
    EXPECT_EQ(UsedShmemSegID, (unsigned long) port_ * 1000 + 2);
    EXPECT_TRUE(segment_exists(foreign));
}

TEST_F(SegmentTest, InUseOnlyWhileAttachedAndStampedWithThisDirectory)
{
    int id = create_segment_id(port_, false);
    // The key is passed as 0 throughout this test, so the answers depend on the id alone.
    EXPECT_TRUE(QXSharedMemoryIsInUse(0, id));
    QXSharedMemoryDetach();
    // Nobody attached any more (the exit callback's detach then merely logs).
    EXPECT_FALSE(QXSharedMemoryIsInUse(0, id));

    // Attached, but carrying another magic number.
    int foreign = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(foreign, 0);
    extra_shm_.push_back(foreign);
    void *addr = shmat(foreign, nullptr, 0);
    // shmat reports failure as -1, not as a null pointer.
    ASSERT_NE(addr, (void *) -1);
    EXPECT_FALSE(QXSharedMemoryIsInUse(0, foreign));
    // Stamped for this directory it counts; for another inode it does not.
    struct stat st;
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    auto *hdr = static_cast<ShmemSegmentHeader *>(addr);
    hdr->segMagic = QXShmemMagic;
    hdr->dirDevice = st.st_dev;
    hdr->dirInode = st.st_ino;
    EXPECT_TRUE(QXSharedMemoryIsInUse(0, foreign));
    hdr->dirInode = st.st_ino + 1;
    EXPECT_FALSE(QXSharedMemoryIsInUse(0, foreign));
    // Detaching first lets IPC_RMID destroy the segment at once; while attached it would only be
    // marked for removal.
    shmdt(addr);

    // No such segment.
    shmctl(foreign, IPC_RMID, nullptr);
    EXPECT_FALSE(QXSharedMemoryIsInUse(0, foreign));
}

int sema_value(const SemaphoreHandle &s)
{
    return semctl(s.setId, s.semIndex, GETVAL);
}

TEST_F(SegmentTest, SemaphoresComeSixteenToASetWithTheMarker)
{
    // Seventeen is one more than a set hands out: the first sixteen take indexes 0 to 15, and the
    // last opens a second set at index 0 under the next key.
    QXReserveSemaphores(17, port_);
    std::vector<SemaphoreHandle> semas(17);
    for (auto &s : semas)
        QXSemaphoreCreate(&s);
    EXPECT_EQ(semas[0].setId, semas[15].setId);
    EXPECT_EQ(semas[15].semIndex, 15);
    EXPECT_NE(semas[16].setId, semas[15].setId);
    EXPECT_EQ(semas[16].semIndex, 0);
    EXPECT_EQ(semget((key_t) port_ * 1000 + 1, 0, 0), semas[0].setId);
    EXPECT_EQ(semget((key_t) port_ * 1000 + 2, 0, 0), semas[16].setId);
    // The marker holds 537, last operated on by its creator.
    EXPECT_EQ(semctl(semas[0].setId, 16, GETVAL), 537);
    EXPECT_EQ(semctl(semas[0].setId, 16, GETPID), getpid());

    // The value goes 1, 0, 0 (refused), 2, 1, 0. Two unlocks add up, so this is a counter and not
    // a flag. The blocking lock is called at 2 and returns at once.
    SemaphoreHandle &s = semas[3];
    EXPECT_EQ(sema_value(s), 1);
    EXPECT_TRUE(QXSemaphoreTryLock(&s));
    EXPECT_EQ(sema_value(s), 0);
    EXPECT_FALSE(QXSemaphoreTryLock(&s));
    EXPECT_EQ(sema_value(s), 0);
    QXSemaphoreUnlock(&s);
    QXSemaphoreUnlock(&s);
    EXPECT_EQ(sema_value(s), 2);
    QXSemaphoreLock(&s, false);
    EXPECT_EQ(sema_value(s), 1);
    QXSemaphoreReset(&s);
    EXPECT_EQ(sema_value(s), 0);

    int first_set = semas[0].setId;
    shmem_exit(0);
    EXPECT_FALSE(sema_set_exists(first_set));
}

TEST_F(SegmentTest, SemaphoreSetOfAKilledCreatorIsReclaimedAtItsKey)
{
    pid_t pid = creator_child([this] {
        QXReserveSemaphores(1, port_);
        SemaphoreHandle s;
        QXSemaphoreCreate(&s);
        return s.setId;
    });
    int old_set = child_result_;
    extra_sem_.push_back(old_set);

    // While the creator lives its set is left alone.
    QXReserveSemaphores(1, port_);
    SemaphoreHandle s;
    QXSemaphoreCreate(&s);
    EXPECT_EQ(semget((key_t) port_ * 1000 + 2, 0, 0), s.setId);
    // Gives up the set at + 2, so that the next search meets nothing but the dead creator's set at
    // + 1.
    shmem_exit(0);

    kill_child(pid);
    QXReserveSemaphores(1, port_);
    QXSemaphoreCreate(&s);
    EXPECT_EQ(semget((key_t) port_ * 1000 + 1, 0, 0), s.setId);
    EXPECT_FALSE(sema_set_exists(old_set));

    // A set at the key whose marker is not ours is skipped.
    shmem_exit(0);
    // The exit call above freed this key, which IPC_EXCL requires. Seventeen is the size of a real
    // set including its marker, so the marker's content is what tells the two apart.
    int foreign = semget((key_t) port_ * 1000 + 1, 17, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(foreign, 0);
    extra_sem_.push_back(foreign);
    QXReserveSemaphores(1, port_);
    QXSemaphoreCreate(&s);
    EXPECT_EQ(semget((key_t) port_ * 1000 + 2, 0, 0), s.setId);
    EXPECT_TRUE(sema_set_exists(foreign));
}

TEST_F(SegmentTest, ReservingNoSemaphoresLeavesNoneToCreate)
{
    // The block runs in a child process, so the PANIC ends that child and the test goes on.
    EXPECT_DEATH(
        {
            QXReserveSemaphores(0, port_);
            SemaphoreHandle s;
            QXSemaphoreCreate(&s);
        },
        "PANIC:  too many semaphores created");
}

} // namespace
