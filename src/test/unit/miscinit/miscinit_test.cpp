// Process identity: absolute paths, the data directory's version file, the
// lock files with their stale-owner rules and added lines, the shared-memory
// in-use test, the security context and the superuser test.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "qxmaster/qxmaster.h"
#include "storage/ipc.h"
#include "storage/qx_shmem.h"
#include "support/scratch_dir.h"
#include "test_support.h"
#include "utils/guc.h"
#include "utils/log_params.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so a check
// against non-empty expected text fails when the file is missing instead of raising an error.
std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncating matters because tests rewrite the same path with shorter text, such as the empty
// version file after "9.1\n". The stream closes when the function returns, so the content is on
// disk before the code under test opens it.
void write_file(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::trunc);
    out << content;
}

// A scratch directory that is also the working directory (the data directory).
class DataDirTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so it needs a writable buffer; dir_ then takes its
        // own copy of the finished name.
        std::string tmpl_buf = scratch_template("miscinit_XXXXXX");
        char *tmpl = tmpl_buf.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        char cwd[MAXQXPATH];
        // The old working directory is recorded before the chdir below, because TearDown has to
        // return there.
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        old_cwd_ = cwd;
        // Tests name the lock file both as plain "qxmaster.pid" and through lock_path(). The two
        // are the same file only while the working directory is dir_.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        SetDataDir(dir_.c_str());
        // Reports show their SQLSTATE, so death tests can match it.
        Log_error_verbosity = QXERROR_VERBOSE;
    }
    void TearDown() override
    {
        Log_error_verbosity = QXERROR_DEFAULT;
        // Leave the directory before deleting it. Otherwise the process would stand in a removed
        // directory and getcwd in the next test's SetUp would fail.
        ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string lock_path() const { return dir_ + "/qxmaster.pid"; }

    // Runs fn in a forked child that then ends through proc_exit(0); the exit status.
    static int in_child(const std::function<void()> &fn)
    {
        // Output still buffered at the fork would be copied into the child and written a second
        // time when the child exits.
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        if (pid == 0) {
            // fork copies the variable with the parent's value, and the tests expect the child's
            // own identifier in the lock file.
            MyProcPid = getpid();
            fn();
            // Ending through proc_exit lets the exit-time work run, which the lock file removal
            // test depends on. If fn finds something wrong it calls proc_exit itself with another
            // code, so status 0 means that fn came to its end.
            proc_exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal gives -1, which equals none of the statuses the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs fn in a forked child with standard error going to a file; the
    // child's exit status and what it wrote there.
    std::pair<int, std::string> fatal_in_child(const std::function<void()> &fn)
    {
        std::string errfile = dir_ + "/child.err";
        int status = in_child([&] {
            int fd = open(errfile.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            // Only the child's standard error is redirected, since this runs after the fork. The
            // parent reads the file once in_child has waited for the child, so the report is
            // complete by then.
            dup2(fd, STDERR_FILENO);
            close(fd);
            fn();
        });
        std::string text = read_file(errfile);
        unlink(errfile.c_str());
        return {status, text};
    }

    std::string dir_;
    std::string old_cwd_;
};

// Status 1 and a report matching the pattern.
#define EXPECT_FATAL(result, pattern)                                    \
    do {                                                                 \
        auto r_ = (result);                                              \
        EXPECT_EQ(r_.first, 1) << r_.second;                             \
        EXPECT_TRUE(::testing::internal::RE::PartialMatch(r_.second, ::testing::internal::RE(pattern))) \
            << r_.second;                                                \
    } while (0)

// A process that stays alive until the object goes.
struct LiveProcess {
    pid_t pid;
    // The process is a child of the test program and so a sibling of the processes in_child
    // starts. The test program's own identifier would not do as a live owner, because a child
    // accepts its parent's number as stale.
    LiveProcess()
    {
        pid = fork();
        if (pid == 0) {
            /* Holds on to no pipe of the test runner. */
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            pause();
            _exit(0);
        }
    }
    // The waitpid reaps the killed process. Without it a zombie would keep the identifier in use.
    ~LiveProcess()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The child has been reaped before its number is returned. An unreaped zombie would still count as
// an existing process for kill(pid, 0), and the lock file owner would not look dead.
pid_t dead_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(DataDirTest, AbsolutePaths)
{
    EXPECT_EQ(make_absolute_path(nullptr), nullptr);
    // Doubled and trailing slashes go: "/a//c/" becomes "/a/c". The result is allocated with
    // malloc and belongs to the caller, hence the free.
    char *abs = make_absolute_path("/a//c/");
    EXPECT_STREQ(abs, "/a/c");
    free(abs);
    char *rel = make_absolute_path("sub/dir/");
    // The expected prefix comes from getcwd and not from dir_, because getcwd resolves symbolic
    // links and the two can differ when the scratch location lies behind one.
    char real_cwd[MAXQXPATH];
    ASSERT_NE(getcwd(real_cwd, sizeof(real_cwd)), nullptr);
    EXPECT_EQ(std::string(rel), std::string(real_cwd) + "/sub/dir");
    free(rel);
    EXPECT_EQ(std::string(DataDir), dir_);
}

TEST_F(DataDirTest, VersionFile)
{
    write_file(dir_ + "/QX_VERSION", "9.2\n");
    // The matching version is checked in the test process itself, so a fatal report here would end
    // the whole test program. The refusals below each need a child.
    ValidateQxVersion(dir_.c_str());

    write_file(dir_ + "/QX_VERSION", "9.1\n");
    EXPECT_FATAL(fatal_in_child([&] { ValidateQxVersion(dir_.c_str()); }),
                "FATAL:  22023: database files are incompatible with server\n"
                ".*DETAIL:  The data directory was initialized by Corvex version 9.1, which is "
                "not compatible with this version 9.2.0.");

    write_file(dir_ + "/QX_VERSION", "");
    EXPECT_FATAL(fatal_in_child([&] { ValidateQxVersion(dir_.c_str()); }),
                "FATAL:  22023: \".*\" is not a valid data directory\n"
                ".*DETAIL:  File \".*/QX_VERSION\" does not contain valid data.\n"
                ".*HINT:  You might need to mkcluster.");

    // A missing file must be told apart from the empty one tested just before: both say the
    // directory is not valid, but the detail lines differ.
    unlink((dir_ + "/QX_VERSION").c_str());
    EXPECT_FATAL(fatal_in_child([&] { ValidateQxVersion(dir_.c_str()); }),
                "FATAL:  22023: \".*\" is not a valid data directory\n"
                ".*DETAIL:  File \".*/QX_VERSION\" is missing.");
}

TEST_F(DataDirTest, LockFileLinesModeAndRemovalAtExit)
{
    std::string seen;
    // Assertions made in a forked child would not be counted by the parent's test run, so the
    // child reports through its exit code: 3 for a wrong file mode, 4 for wrong contents.
    int status = in_child([&] {
        MyStartTime = 1234567;
        PostPortNumber = 5432;
        CreateDataDirLockFile(true);
        struct stat st;
        if (stat("qxmaster.pid", &st) != 0 || (st.st_mode & 0777) != 0600)
            proc_exit(3);
        // Five lines are expected: the child's identifier, the data directory, the start time
        // 1234567, the port 5432 and "/tmp". The comparison covers the whole file, so an extra
        // line fails it too.
        std::string expected = std::to_string(getpid()) + "\n" + dir_ + "\n1234567\n5432\n/tmp\n";
        if (read_file("qxmaster.pid") != expected)
            proc_exit(4);
    });
    EXPECT_EQ(status, 0);
    // Removed when the process that made it ended.
    EXPECT_NE(access(lock_path().c_str(), F_OK), 0);

    // A stand-alone backend writes its identifier negated.
    status = in_child([&] {
        CreateDataDirLockFile(false);
        // rfind with position 0 can match only at the start of the text, which makes this a prefix
        // test.
        if (read_file("qxmaster.pid").rfind("-" + std::to_string(getpid()) + "\n", 0) != 0)
            proc_exit(5);
    });
    EXPECT_EQ(status, 0);
}

TEST_F(DataDirTest, LiveOwnerStopsTheServer)
{
    LiveProcess owner;
    // The second line "/x" is deliberately not this data directory: the hint must show dir_, so it
    // cannot be taken from the file.
    write_file(lock_path(), std::to_string(owner.pid) + "\n/x\n");
    EXPECT_FATAL(fatal_in_child([] { CreateDataDirLockFile(true); }),
                "FATAL:  F0001: lock file \"qxmaster.pid\" already exists\n"
                ".*HINT:  Is another qxmaster \\(PID " + std::to_string(owner.pid) +
                    "\\) running in data directory \"" + dir_ + "\"\\?");

    // The sign selects the wording, "corvex" for a negative number and "qxmaster" for a positive
    // one, and the hint shows the number without its sign.
    write_file(lock_path(), "-" + std::to_string(owner.pid) + "\n/x\n");
    EXPECT_FATAL(fatal_in_child([] { CreateDataDirLockFile(true); }),
                "HINT:  Is another corvex \\(PID " + std::to_string(owner.pid) +
                    "\\) running in data directory");

    // The lock file's name is the socket path plus ".lock", while the hint names the socket path
    // itself.
    std::string socket = dir_ + "/.s.QX.5432";
    write_file(socket + ".lock", std::to_string(owner.pid) + "\n");
    EXPECT_FATAL(fatal_in_child([&] { CreateSocketLockFile(socket.c_str(), true); }),
                "FATAL:  F0001: lock file \".*/.s.QX.5432.lock\" already exists\n"
                ".*HINT:  Is another qxmaster \\(PID [0-9]+\\) using socket file \"" + socket + "\"\\?");
    // The owner's file is never touched.
    EXPECT_EQ(read_file(socket + ".lock"), std::to_string(owner.pid) + "\n");
}

TEST_F(DataDirTest, StaleFilesAreReplaced)
{
    // A dead owner, with no line 7.
    write_file(lock_path(), std::to_string(dead_pid()) + "\n/old/dir\n1\n5432\n/tmp\n");
    int status = in_child([&] {
        CreateDataDirLockFile(true);
        if (read_file("qxmaster.pid").rfind(std::to_string(getpid()) + "\n" + dir_ + "\n", 0) != 0)
            proc_exit(3);
    });
    EXPECT_EQ(status, 0);

    // Our parent's identifier: whoever started us reused the old number.
    write_file(lock_path(), std::to_string(getpid()) + "\n");
    // The number in the file belongs to the running test program, which is the child's parent. An
    // ordinary liveness test would find it alive, so the file can be replaced only through the
    // rule for the parent.
    status = in_child([&] {
        CreateDataDirLockFile(true);
        if (read_file("qxmaster.pid").rfind(std::to_string(getpid()) + "\n", 0) != 0)
            proc_exit(3);
    });
    EXPECT_EQ(status, 0);
}

TEST_F(DataDirTest, BogusFirstLine)
{
    // Numbers beyond any process identifier, either sign, are not cut down to one.
    for (const char *content : {"0\n/x\n", "abc\n", "", "4294967297\n/x\n", "-2147483648\n",
                                "99999999999999999999999\n"}) {
        // 4294967297 is 2^32 + 1 and would become 1, a real process, if cut to 32 bits.
        // -2147483648 has no positive counterpart in a 32-bit int, so taking its absolute value
        // would overflow. The last entry does not even fit in 64 bits.
        write_file(lock_path(), content);
        EXPECT_FATAL(fatal_in_child([] { CreateDataDirLockFile(true); }),
                    "FATAL:  XX000: bogus data in lock file \"qxmaster.pid\": \"");
    }
}

TEST_F(DataDirTest, StaleOwnerWithAttachedSharedMemory)
{
    // The test process stays attached to this segment, so the recorded owner is dead while its
    // memory is still in use. That combination must stop the server.
    int shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(shmid, 0);
    void *addr = shmat(shmid, nullptr, 0);
    ASSERT_NE(addr, (void *) -1);
    // Stamped as a segment of this data directory.
    struct stat st;
    // Device and inode identify the data directory whatever path is used to reach it. The header
    // carries them with the magic number so that the segment is recognised as belonging to this
    // directory.
    ASSERT_EQ(stat(DataDir, &st), 0);
    auto *hdr = static_cast<ShmemSegmentHeader *>(addr);
    hdr->segMagic = QXShmemMagic;
    hdr->dirDevice = st.st_dev;
    hdr->dirInode = st.st_ino;
    // Marked for removal now, so that it goes once the last user detaches.
    shmctl(shmid, IPC_RMID, nullptr);

    char line7[64];
    snprintf(line7, sizeof(line7), "%9lu %9lu", 5432001UL, (unsigned long) shmid);
    write_file(lock_path(), std::to_string(dead_pid()) + "\n/x\n1\n5432\n/tmp\n\n" + line7 + "\n");
    EXPECT_FATAL(fatal_in_child([] { CreateDataDirLockFile(true); }),
                "FATAL:  F0001: pre-existing shared memory block \\(key 5432001, ID " +
                    std::to_string(shmid) +
                    "\\) is still in use\n.*HINT:  If you're sure there are no old server "
                    "processes still running, remove the shared memory block or just delete "
                    "the file \"qxmaster.pid\".");
    // The detach has to come before the next fork, because a child inherits its parent's
    // attachments and would itself keep the segment in use.
    shmdt(addr);

    // Once nobody is attached the file is stale.
    int status = in_child([] { CreateDataDirLockFile(true); });
    EXPECT_EQ(status, 0);
}

TEST_F(DataDirTest, AddedLinesReplaceTheRest)
{
    int status = in_child([&] {
        CreateDataDirLockFile(true);
        std::string base = read_file("qxmaster.pid");

        // Line 7 of a five-line file: logged, nothing changed.
        AddToDataDirLockFile(LOCK_FILE_LINE_SHMEM_KEY, "1 2");
        if (read_file("qxmaster.pid") != base)
            proc_exit(3);

        AddToDataDirLockFile(LOCK_FILE_LINE_LISTEN_ADDR, "a-rather-long-address.example");
        AddToDataDirLockFile(LOCK_FILE_LINE_SHMEM_KEY, "  5432001     32769");
        if (read_file("qxmaster.pid") !=
            base + "a-rather-long-address.example\n  5432001     32769\n")
            proc_exit(4);

        // Shrinking line 6 drops everything after it, with no stale bytes.
        AddToDataDirLockFile(LOCK_FILE_LINE_LISTEN_ADDR, "*");
        if (read_file("qxmaster.pid") != base + "*\n")
            proc_exit(5);
    });
    EXPECT_EQ(status, 0);
}

TEST_F(DataDirTest, AddedLinesNeverFollowALink)
{
    std::string victim = dir_ + "/victim";
    const std::string original = "1\n2\n3\n4\n5\n6\n7\n";
    write_file(victim, original);
    ASSERT_EQ(symlink(victim.c_str(), lock_path().c_str()), 0);
    int status = in_child([] { AddToDataDirLockFile(LOCK_FILE_LINE_LISTEN_ADDR, "*"); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(victim), original);
}

TEST(SecurityContext, RestrictedOperationsCannotSwitchRoles)
{
    // The user and its context are process-wide state, so they are saved here and put back at the
    // end for the tests that follow in the same process.
    Oid saved_user;
    int saved_context;
    GetUserIdAndSecContext(&saved_user, &saved_context);

    SetUserIdAndSecContext(20, SECURITY_LOCAL_USERID_CHANGE);
    EXPECT_TRUE(InLocalUserIdChange());
    EXPECT_FALSE(InSecurityRestrictedOperation());
    Oid user;
    bool local;
    GetUserIdAndContext(&user, &local);
    EXPECT_EQ(user, 20u);
    EXPECT_TRUE(local);

    // Passing false clears the local-change flag that the previous call set.
    SetUserIdAndContext(21, false);
    GetUserIdAndContext(&user, &local);
    EXPECT_EQ(user, 21u);
    EXPECT_FALSE(local);

    SetUserIdAndSecContext(22, SECURITY_RESTRICTED_OPERATION);
    // The switch is refused with an error, and the user must still be 22 afterwards and not 23:
    // the check comes before the change.
    auto err = catch_error([] { SetUserIdAndContext(23, true); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "42501");
    EXPECT_EQ(err->message, "cannot set parameter \"role\" within security-restricted operation");
    EXPECT_EQ(GetUserId(), 22u);

    SetUserIdAndSecContext(saved_user, saved_context);
}

TEST(SessionRoles, SetRoleAndStandaloneSession)
{
    // The block runs in a child process, so the settings and role identifiers it changes do not
    // reach other tests. Each failed step has its own exit code from 2 to 8. Role 500 covers the
    // session user until InvalidOid uncovers it again, and is_superuser follows the flag passed
    // with the role: off for 600, on for 700.
    EXPECT_EXIT(
        {
            InitializeGUCOptions();
            // SET ROLE NONE before any session role: nothing changes.
            SetCurrentRoleId(InvalidOid, false);
            if (GetCurrentRoleId() != InvalidOid)
                _exit(2);

            InitializeSessionUserIdStandalone();
            if (GetSessionUserId() != BOOTSTRAP_SUPERUSERID || GetUserId() != BOOTSTRAP_SUPERUSERID)
                _exit(3);
            SetCurrentRoleId(500, false);
            if (GetCurrentRoleId() != 500 || GetUserId() != 500 || GetOuterUserId() != 500)
                _exit(4);
            SetCurrentRoleId(InvalidOid, false);
            if (GetCurrentRoleId() != InvalidOid || GetUserId() != BOOTSTRAP_SUPERUSERID)
                _exit(5);
            // The authenticated superuser may become anyone.
            SetSessionAuthorization(600, false);
            if (GetSessionUserId() != 600 || GetUserId() != 600)
                _exit(6);
            if (strcmp(GetConfigOption("is_superuser", false, false), "off") != 0)
                _exit(7);
            SetCurrentRoleId(700, true);
            if (strcmp(GetConfigOption("is_superuser", false, false), "on") != 0)
                _exit(8);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Superuser, BootstrapSuperuserStandalone)
{
    // The answer wanted is the one for a stand-alone process, so the test stops here if the flag
    // says otherwise.
    ASSERT_FALSE(IsUnderQxmaster);
    EXPECT_TRUE(superuser_arg(BOOTSTRAP_SUPERUSERID));
}

}  // namespace
