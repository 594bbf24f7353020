// Virtual file descriptors: the descriptor budget and least-recently-used
// reopening at the remembered position, seeking without system calls,
// positions after failures, injected failures, the flush wrappers and the
// start-up probe.
#include "corvex.h"

#include "fd_test_support.h"
#include "storage/fd.h"
#include "support/scratch_dir.h"
#include "support/writeback_recorder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class FdTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensure_file_access(); }
    void SetUp() override
    {
        std::string tmpl_buf = scratch_template("fdtestXXXXXX");
        char *tmpl = tmpl_buf.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        saved_budget_ = max_safe_fds;
    }
    void TearDown() override
    {
        for (File f : open_)
            FileClose(f);
        FileClearFaults();
        max_safe_fds = saved_budget_;
        std::string cmd = "rm -rf " + dir_;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(int i) { return dir_ + "/f" + std::to_string(i); }
    File open_new(int i)
    {
        File f = PathNameOpenFile(path(i).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_GT(f, 0);
        open_.push_back(f);
        return f;
    }
    void forget(File f) { std::erase(open_, f); }
    std::string dir_;
    std::vector<File> open_;
    int saved_budget_ = 0;
    ScratchContext scratch_;
};

TEST_F(FdTest, EleventhOpenClosesLeastRecentlyUsedAndReadReopensAtPosition)
{
    max_safe_fds = 10;
    int base = FileCacheOpenCount();
    ASSERT_EQ(base, 0);
    std::vector<File> files;
    for (int i = 0; i < 10; i++) {
        File f = open_new(i);
        ASSERT_EQ(FileWrite(f, "0123456789", 10), 10);
        ASSERT_EQ(FileSeek(f, 3, SEEK_SET), 3);
        files.push_back(f);
    }
    EXPECT_EQ(FileCacheOpenCount(), 10);
    // use file 0 again, so file 1 becomes the least recently used
    char c;
    ASSERT_EQ(FileRead(files[0], &c, 1), 1);
    EXPECT_EQ(c, '3');

    File extra = open_new(10);
    EXPECT_EQ(FileCacheOpenCount(), 10);
    EXPECT_TRUE(FileIsOpen(files[0]));
    EXPECT_FALSE(FileIsOpen(files[1]));
    EXPECT_TRUE(FileIsOpen(files[2]));
    EXPECT_TRUE(FileIsOpen(extra));

    // a seek on a closed file only records the position
    EXPECT_EQ(FileSeek(files[1], 2, SEEK_CUR), 5);
    EXPECT_FALSE(FileIsOpen(files[1]));
    ASSERT_EQ(FileRead(files[1], &c, 1), 1);
    EXPECT_EQ(c, '5');
    EXPECT_TRUE(FileIsOpen(files[1]));
    EXPECT_FALSE(FileIsOpen(files[2])) << "the next least recently used made room";
    EXPECT_EQ(FileCacheOpenCount(), 10);
}

// The end of a transaction closes the kernel descriptors of the files
// marked transient in it (they stay usable, reopened at their position) and
// no other; a marked file closed since, whose slot another file took, is
// left to that file; a file marked again in a later transaction is closed
// again at its end.
TEST_F(FdTest, TransactionEndClosesTheTransientFilesOnly)
{
    max_safe_fds = 100;
    std::vector<File> files;
    for (int i = 0; i < 40; i++) {
        File f = open_new(i);
        ASSERT_EQ(FileWrite(f, "0123456789", 10), 10);
        ASSERT_EQ(FileSeek(f, 4, SEEK_SET), 4);
        files.push_back(f);
    }
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        for (size_t i = 0; i < files.size(); i += 3) {
            FileSetTransient(files[i]);
            FileSetTransient(files[i]); // twice is once
        }
        // A marked file closed, its slot taken by a file nobody marked.
        FileClose(files[3]);
        forget(files[3]);
        File reused = open_new(100 + round);
        EXPECT_EQ(reused, files[3]) << "the freed slot is taken again";
        files[3] = reused;
        AtEOXact_Files();
        for (size_t i = 0; i < files.size(); i++)
            EXPECT_EQ(FileIsOpen(files[i]), i % 3 != 0 || i == 3) << i;
        char c;
        ASSERT_EQ(FileRead(files[6], &c, 1), 1);
        EXPECT_EQ(c, '4');
        ASSERT_EQ(FileSeek(files[6], 4, SEEK_SET), 4);
    }
}

TEST_F(FdTest, ReopenNeitherRecreatesNorTruncates)
{
    File f = open_new(0);
    ASSERT_EQ(FileWrite(f, "abcdef", 6), 6);
    closeAllVfds();
    EXPECT_FALSE(FileIsOpen(f));
    EXPECT_EQ(FileSeek(f, 0, SEEK_END), 6);
    EXPECT_EQ(FileSeek(f, 1, SEEK_SET), 1);
    char buf[8] = {};
    EXPECT_EQ(FileRead(f, buf, 8), 5);
    EXPECT_STREQ(buf, "bcdef");
    EXPECT_EQ(FileRead(f, buf, 8), 0) << "end of file";

    // a file removed behind our back cannot be reopened: -1 with errno
    closeAllVfds();
    unlink(path(0).c_str());
    EXPECT_EQ(FileRead(f, buf, 1), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FileWrite(f, buf, 1), -1);
}

TEST_F(FdTest, EmptyWriteIsNotAFailure)
{
    File f = open_new(0);
    EXPECT_EQ(FileWrite(f, "", 0), 0);
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 0) << "the position stays known";
}

TEST_F(FdTest, WritebackStartsTheRangeReopensAndReportsAVanishedFile)
{
    bool savedFsync = enableFsync;
    enableFsync = true;
    WritebackRecorder recorder;
    File f = open_new(0);
    std::string block(8192, 'w');
    ASSERT_EQ(FileWrite(f, block.data(), 8192), 8192);
    ASSERT_EQ(FileWrite(f, block.data(), 8192), 8192);
    EXPECT_EQ(FileWriteback(f, 8192, 8192), 0);
    // An empty range starts nothing (to the kernel a length of 0 would mean the rest of the file).
    EXPECT_EQ(FileWriteback(f, 0, 0), 0);
    enableFsync = false;
    EXPECT_EQ(FileWriteback(f, 0, 8192), 0);
    enableFsync = true;
    EXPECT_EQ(recorder.ranges(), (std::vector<WritebackRange>{{path(0), 8192, 8192}}));

    // A closed descriptor is opened again for it.
    closeAllVfds();
    EXPECT_EQ(FileWriteback(f, 0, 16384), 0);
    EXPECT_TRUE(FileIsOpen(f));
    EXPECT_EQ(recorder.ranges().back(), (WritebackRange{path(0), 0, 16384}));

    // A file removed meanwhile: -1 with ENOENT, for the caller to ignore.
    closeAllVfds();
    unlink(path(0).c_str());
    recorder.clear();
    EXPECT_EQ(FileWriteback(f, 0, 8192), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(recorder.ranges().empty());
    enableFsync = savedFsync;
}

TEST_F(FdTest, KernelDescriptorShortageClosesVirtualFilesAndRetries)
{
    // in a child, so that the lowered limit does not outlive the test
    EXPECT_EXIT(
        {
            max_safe_fds = 1000;
            int probe = dup(0);
            close(probe);
            struct rlimit rl;
            getrlimit(RLIMIT_NOFILE, &rl);
            rl.rlim_cur = (rlim_t) probe + 4;
            setrlimit(RLIMIT_NOFILE, &rl);
            for (int i = 0; i < 8; i++)
                if (open_new(i) <= 0)
                    _exit(2);
            // the kernel refused some opens; the layer closed older files instead
            int fd = BasicOpenFile(path(0).c_str(), O_RDONLY, 0);
            _exit(fd >= 0 && FileCacheOpenCount() <= 4 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FdTest, OpenFailureReturnsMinusOneWithErrno)
{
    errno = 0;
    EXPECT_EQ(PathNameOpenFile((dir_ + "/missing/x").c_str(), O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FileCacheOpenCount(), 0);
}

TEST_F(FdTest, SeekErrorsAndPositions)
{
    File f = open_new(0);
    ASSERT_EQ(FileWrite(f, "abcdef", 6), 6);
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 6);
    EXPECT_EQ(FileSeek(f, -2, SEEK_END), 4);
    EXPECT_EQ(FileSeek(f, 0, SEEK_SET), 0);
    for (bool closed : {false, true}) {
        if (closed)
            closeAllVfds();
        auto err = catch_error([&] { FileSeek(f, -1, SEEK_SET); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "invalid seek offset: -1");
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        err = catch_error([&] { FileSeek(f, 0, 17); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "invalid whence: 17");
    }
}

TEST_F(FdTest, ReadsAndWritesGoWhereTheRecordedPositionSaysAcrossReopensAndFailures)
{
    File f = open_new(0);
    ASSERT_EQ(FileWrite(f, "0123456789", 10), 10);
    ASSERT_EQ(FileSeek(f, 20, SEEK_SET), 20);
    ASSERT_EQ(FileWrite(f, "XY", 2), 2);
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 22);
    EXPECT_EQ(FileSeek(f, 0, SEEK_END), 22);
    char buf[16] = {};
    ASSERT_EQ(FileSeek(f, 4, SEEK_SET), 4);
    ASSERT_EQ(FileRead(f, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 7);
    EXPECT_EQ(FileSeek(f, -7, SEEK_CUR), 0);
    ASSERT_EQ(FileRead(f, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "01");
    closeAllVfds();
    ASSERT_EQ(FileRead(f, buf, 2), 2) << "reopened at the position it had";
    EXPECT_EQ(std::string(buf, 2), "23");
    // The start of the file too, recorded after the kernel's offset was left at the end.
    ASSERT_EQ(FileSeek(f, 0, SEEK_END), 22);
    ASSERT_EQ(FileSeek(f, 0, SEEK_SET), 0);
    closeAllVfds();
    ASSERT_EQ(FileRead(f, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "01");
    ASSERT_EQ(FileSeek(f, 10, SEEK_SET), 10);
    ASSERT_EQ(FileRead(f, buf, 16), 12);
    EXPECT_EQ(std::string(buf, 12), std::string(10, '\0') + "XY");
    EXPECT_EQ(FileRead(f, buf, 4), 0) << "end of file";
    {
        int raw = open(path(0).c_str(), O_RDONLY);
        ASSERT_GE(raw, 0);
        char all[32] = {};
        EXPECT_EQ(read(raw, all, sizeof(all)), 22);
        close(raw);
        EXPECT_EQ(std::string(all, 22), "0123456789" + std::string(10, '\0') + "XY");
    }

    // A seek before the start fails as lseek does; the position is then unknown, and the kernel says where it was.
    ASSERT_EQ(FileSeek(f, 3, SEEK_SET), 3);
    errno = 0;
    EXPECT_EQ(FileSeek(f, -4, SEEK_CUR), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 3);
    ASSERT_EQ(FileSeek(f, 5, SEEK_SET), 5);
    EXPECT_EQ(FileSeek(f, -100, SEEK_END), -1);
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 5);

    // After a failed read, a read without a seek starts where the failed one did, open or reopened.
    for (bool reopen : {false, true}) {
        SCOPED_TRACE(reopen);
        ASSERT_EQ(FileSeek(f, 6, SEEK_SET), 6);
        FileInjectFault(FileFaultOp::Read, "*/f0", 1, EIO);
        EXPECT_EQ(FileRead(f, buf, 1), -1);
        if (reopen)
            closeAllVfds();
        ASSERT_EQ(FileRead(f, buf, 1), 1);
        EXPECT_EQ(buf[0], '6');
    }
    // The same after a failed write.
    ASSERT_EQ(FileSeek(f, 8, SEEK_SET), 8);
    FileInjectFault(FileFaultOp::Write, "*/f0", 1, EIO);
    EXPECT_EQ(FileWrite(f, "ab", 2), -1);
    ASSERT_EQ(FileWrite(f, "ab", 2), 2);
    ASSERT_EQ(FileSeek(f, 7, SEEK_SET), 7);
    ASSERT_EQ(FileRead(f, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), std::string("7ab\0", 4));
}

TEST_F(FdTest, GatheredWriteGoesWhereTheRecordedPositionSaysAndFailsAsASingleWrite)
{
    File f = open_new(0);
    char a[3] = {'a', 'b', 'c'}, b[2] = {'d', 'e'};
    struct iovec iov[2] = {{a, sizeof(a)}, {b, sizeof(b)}};
    ASSERT_EQ(FileWrite(f, "0123456789", 10), 10);
    ASSERT_EQ(FileSeek(f, 2, SEEK_SET), 2);
    EXPECT_EQ(FileWritev(f, iov, 2), 5);
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 7) << "the position moves past both pieces";
    ASSERT_EQ(FileWrite(f, "X", 1), 1);
    // Reopened: the recorded position is where the next one lands.
    ASSERT_EQ(FileSeek(f, 9, SEEK_SET), 9);
    closeAllVfds();
    EXPECT_EQ(FileWritev(f, iov + 1, 1), 2);

    // A failure leaves the position unknown; the kernel's offset is put back where the write started.
    ASSERT_EQ(FileSeek(f, 1, SEEK_SET), 1);
    FileInjectFault(FileFaultOp::Write, "*/f0", 1, EIO);
    errno = 0;
    EXPECT_EQ(FileWritev(f, iov, 2), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 1);
    EXPECT_EQ(FileWritev(f, iov, 1), 3) << "from the kernel's offset";
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 4);

    int raw = open(path(0).c_str(), O_RDONLY);
    ASSERT_GE(raw, 0);
    char all[16] = {};
    EXPECT_EQ(read(raw, all, sizeof(all)), 11);
    close(raw);
    EXPECT_EQ(std::string(all, 11), "0abccdeX8de");
}

TEST_F(FdTest, ShortGatheredWriteReturnsWhatWasWrittenAndSaysTheDiskIsFull)
{
    File f = open_new(0);
    std::string a(100, 'a'), b(100, 'b');
    struct iovec iov[2] = {{a.data(), a.size()}, {b.data(), b.size()}};
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit lim = saved;
    lim.rlim_cur = 150;
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    errno = 0;
    int n = FileWritev(f, iov, 2);
    int err = errno;
    int whole = FileWritev(f, iov, 0);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(n, 150);
    EXPECT_EQ(err, ENOSPC);
    EXPECT_EQ(whole, 0) << "nothing asked, nothing short";
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 150);
}

TEST_F(FdTest, InjectedFailuresHitTheNthMatchingCallOnly)
{
    File f = open_new(0);
    File other = open_new(1);
    FileInjectFault(FileFaultOp::Write, "*/f0", 2, EIO);
    EXPECT_EQ(FileWrite(other, "x", 1), 1) << "other path";
    EXPECT_EQ(FileWrite(f, "ab", 2), 2);
    errno = 0;
    EXPECT_EQ(FileWrite(f, "cd", 2), -1);
    EXPECT_EQ(errno, EIO);
    // after a failure the position is unknown: SEEK_CUR asks the kernel
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 2);
    EXPECT_EQ(FileWrite(f, "cd", 2), 2) << "only the nth fails";

    FileInjectFault(FileFaultOp::Read, "*/f0", 1, EIO);
    FileInjectFault(FileFaultOp::Sync, "*/f0", 1, EIO);
    EXPECT_EQ(FileSeek(f, 0, SEEK_SET), 0);
    char buf[4];
    EXPECT_EQ(FileRead(f, buf, 4), -1);
    EXPECT_EQ(FileSeek(f, 0, SEEK_CUR), 0);
    EXPECT_EQ(FileRead(f, buf, 4), 4);
    EXPECT_EQ(FileSync(f), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(FileSync(f), 0);
}

TEST_F(FdTest, TruncateAndClose)
{
    File f = open_new(0);
    ASSERT_EQ(FileWrite(f, "abcdef", 6), 6);
    EXPECT_EQ(FileTruncate(f, 2), 0);
    EXPECT_EQ(FileSeek(f, 0, SEEK_END), 2);
    EXPECT_EQ(std::string(FilePathName(f)), path(0));
    FileClose(f);
    forget(f);
    EXPECT_EQ(FileCacheOpenCount(), 0);
    EXPECT_EQ(access(path(0).c_str(), F_OK), 0) << "a plain file survives its close";
    // the freed handle is reused
    File g = open_new(1);
    EXPECT_EQ(g, f);
}

TEST_F(FdTest, FlushWrappersHonourFsyncParameter)
{
    bool saved = enableFsync;
    enableFsync = false;
    EXPECT_EQ(qx_fsync(-1), 0);
    EXPECT_EQ(qx_fdatasync(-1), 0);
    EXPECT_EQ(qx_fsync_writethrough(-1), 0);
    enableFsync = true;
    EXPECT_EQ(qx_fsync(-1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(qx_fsync_writethrough(-1), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(qx_flush_data(-1, 0, 0), 0);
    enableFsync = saved;
}

// A forked process that sets up a file layer of its own first drops the one it inherited:
// its copies of the kernel descriptors are closed, and the parent's files stay as they were.
TEST_F(FdTest, AForkedChildDropsTheInheritedDescriptorCache)
{
    File a = open_new(0);
    File b = open_new(1);
    ASSERT_EQ(FileWrite(a, "abc", 3), 3);
    ASSERT_EQ(FileWrite(b, "xyz", 3), 3);
    ASSERT_EQ(FileCacheOpenCount(), 2);
    std::string third = path(2);
    std::string got = run_in_child([&] {
        auto open_descriptors = [] {
            int n = 0;
            for (int fd = 0; fd < 4096; fd++)
                if (fcntl(fd, F_GETFD) != -1)
                    n++;
            return n;
        };
        int before = open_descriptors();
        DiscardInheritedFileAccess();
        std::string out = "closed " + std::to_string(before - open_descriptors());
        out += " open " + std::to_string(FileCacheOpenCount());
        InitFileAccess();
        File c = PathNameOpenFile(third.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        out += c > 0 && FileWrite(c, "1", 1) == 1 ? " own file" : " no file";
        return out;
    });
    EXPECT_EQ(got, "closed 2 open 0 own file");
    char buf[3] = {};
    ASSERT_EQ(FileSeek(a, 0, SEEK_SET), 0);
    EXPECT_EQ(FileRead(a, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_TRUE(FileIsOpen(b));
}

TEST_F(FdTest, AllocatedStreamsShareTheBudget)
{
    max_safe_fds = 3;
    File a = open_new(0);
    File b = open_new(1);
    File c = open_new(2);
    FILE *s = AllocateFile(path(3).c_str(), "w");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(FileCacheOpenCount(), 2);
    EXPECT_FALSE(FileIsOpen(a));
    EXPECT_TRUE(FileIsOpen(b) && FileIsOpen(c));
    EXPECT_EQ(FreeFile(s), 0);
}

using FdProbeDeathTest = FdTest;

TEST_F(FdProbeDeathTest, TooFewDescriptorsIsFatal)
{
    EXPECT_EXIT(
        {
            while (dup(0) < 20) {
            }
            max_files_per_process = 25;
            set_max_safe_fds();
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "insufficient file descriptors available to start server process");
    EXPECT_EXIT(
        {
            max_files_per_process = 1000;
            set_max_safe_fds();
            _exit(max_safe_fds >= 10 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
