// Temporary files (names, the size limit, logging, cleanup by resource
// owners and at transaction end, tablespace rotation), allocated streams and
// directories (budget, subtransactions) and the start-up sweep.
#include "corvex.h"

#include "support/local_xact.h"

#include "miscadmin.h"
#include "fd_test_support.h"
#include "storage/fd.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "test_support.h"
#include "utils/resowner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

bool exists(const std::string &p)
{
    return access(p.c_str(), F_OK) == 0;
}

// An existing file keeps its content, as there is no O_TRUNC. The ASSERT leaves only this helper:
// the calling test is marked as failed but runs on.
void touch(const std::string &p)
{
    int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << p;
    close(fd);
}

// Runs each test in a fresh data directory, as the current directory.
class TempFileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensure_file_access(); }
    void SetUp() override
    {
        // Only base is made here. The qxsql_tmp directory below it is created on demand when the
        // first temporary file is opened.
        ASSERT_EQ(system("mkdir -p base"), 0);
        saved_limit_ = temp_file_limit;
        saved_log_ = log_temp_files;
        // The value -1 means no limit and no logging, so a test sees either of them only if it
        // sets them itself.
        temp_file_limit = -1;
        log_temp_files = -1;
        saved_owner_ = CurrentResourceOwner;
        CurrentResourceOwner = owner_ = ResourceOwnerCreate(nullptr, "temp file test");
    }
    // The owner goes first, because it closes its files quietly. In the other order AtEOXact_Files
    // would find them still open and warn about each one.
    void TearDown() override
    {
        release_owner();
        AtEOXact_Files();
        temp_file_limit = saved_limit_;
        log_temp_files = saved_log_;
        CurrentResourceOwner = saved_owner_;
    }
    // Releases the owner in its three phases, in their fixed order. CurrentResourceOwner is moved
    // away before the delete so that it never points to a deleted owner. Clearing owner_ makes a
    // second call do nothing, which TearDown relies on after a test that has already released its
    // owner.
    void release_owner()
    {
        if (owner_ == nullptr)
            return;
        ResourceOwnerRelease(owner_, RELEASE_BEFORE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RELEASE_AFTER_LOCKS, false, true);
        CurrentResourceOwner = saved_owner_;
        ResourceOwnerDelete(owner_);
        owner_ = nullptr;
    }
    // dir_ must stay ahead of cd_, which is initialised from its path.
    ScratchDir dir_;
    ChangeDir cd_{dir_.path()};
    int saved_limit_ = 0, saved_log_ = 0;
    ResourceOwner owner_ = nullptr, saved_owner_ = nullptr;
    ScratchContext scratch_;
};

TEST_F(TempFileTest, NamesCountUpInBaseTempDirectory)
{
    // Passing true makes a file that outlives the transaction. Neither the owner nor
    // AtEOXact_Files closes it, so the test has to.
    File a = OpenTemporaryFile(true);
    File b = OpenTemporaryFile(true);
    std::string pa = FilePathName(a), pb = FilePathName(b);
    std::string prefix = "base/qxsql_tmp/qxsql_tmp" + std::to_string(MyProcPid) + ".";
    ASSERT_EQ(pa.rfind(prefix, 0), 0u) << pa;
    ASSERT_EQ(pb.rfind(prefix, 0), 0u) << pb;
    // The counter runs on across the tests of one process, so the first number is not predictable
    // and only the step of one is checked.
    EXPECT_EQ(std::stol(pb.substr(prefix.size())), std::stol(pa.substr(prefix.size())) + 1);
    EXPECT_TRUE(exists(pa));
    FileClose(a);
    EXPECT_FALSE(exists(pa)) << "deleted on close";
    FileClose(b);
}

TEST_F(TempFileTest, SizeLimitExactAcceptedOneByteMoreRefused)
{
    // The limit is in kilobytes, so 8 allows 8192 bytes over all temporary files together: 8191 +
    // 1 just fits, and the next byte would make 8193.
    temp_file_limit = 8;
    File f = OpenTemporaryFile(false);
    std::string block(8192, 'x');
    ASSERT_EQ(FileWrite(f, block.data(), 8191), 8191);
    EXPECT_EQ(FileWrite(f, "y", 1), 1) << "exactly 8kB";
    // Going over the limit raises an error instead of returning -1, and the check comes before the
    // write, as the unchanged size from stat shows.
    auto err = catch_error([&] { FileWrite(f, "z", 1); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "53400");
    EXPECT_EQ(err->message, "temporary file size exceeds temp_file_limit (8kB)");
    struct stat st;
    ASSERT_EQ(stat(FilePathName(f), &st), 0);
    EXPECT_EQ(st.st_size, 8192) << "nothing written";
    // rewriting inside the file needs no growth; a second file shares the total
    EXPECT_EQ(FileSeek(f, 0, SEEK_SET), 0);
    // This write ends at byte 100, well inside the 8192 already counted, so the total stays the
    // same. The file g then has no room for even one byte.
    EXPECT_EQ(FileWrite(f, block.data(), 100), 100);
    File g = OpenTemporaryFile(false);
    EXPECT_TRUE(catch_error([&] { FileWrite(g, "z", 1); }));
    // truncating gives the room back
    EXPECT_EQ(FileTruncate(f, 8000), 0);
    // Truncating f from 8192 to 8000 bytes frees exactly 192, which g uses up, so its next byte is
    // refused again.
    EXPECT_EQ(FileWrite(g, block.data(), 192), 192);
    EXPECT_TRUE(catch_error([&] { FileWrite(g, "z", 1); }));
    // closing too
    FileClose(f);
    // Closing f returns its 8000 bytes, so g may grow from 192 to 1192. It is left open for the
    // owner's release in TearDown.
    EXPECT_EQ(FileWrite(g, block.data(), 1000), 1000);
}

TEST_F(TempFileTest, GatheredWriteKeepsToTheSizeLimitAsASingleWrite)
{
    temp_file_limit = 8;
    File f = OpenTemporaryFile(false);
    // The pieces add up to 4096 + 4095 = 8191 bytes, one short of the limit. The sum of the pieces
    // is what counts against it, not each piece alone.
    std::string a(4096, 'x'), b(4095, 'y');
    char one = 'z';
    struct iovec both[2] = {{a.data(), a.size()}, {b.data(), b.size()}};
    struct iovec last = {&one, 1};
    ASSERT_EQ(FileWritev(f, both, 2), 8191);
    EXPECT_EQ(FileWritev(f, &last, 1), 1) << "exactly 8kB";
    auto err = catch_error([&] { FileWritev(f, &last, 1); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "53400");
    EXPECT_EQ(err->message, "temporary file size exceeds temp_file_limit (8kB)");
    struct stat st;
    ASSERT_EQ(stat(FilePathName(f), &st), 0);
    EXPECT_EQ(st.st_size, 8192) << "nothing written";
    // Rewriting inside the file needs no growth; what it grew by counts for the next file.
    EXPECT_EQ(FileSeek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(FileWritev(f, both, 2), 8191);
    File g = OpenTemporaryFile(false);
    EXPECT_TRUE(catch_error([&] { FileWritev(g, &last, 1); }));
    FileClose(f);
    // With f closed the total is back to zero, and the refused write left g empty, so all 8191
    // bytes fit.
    EXPECT_EQ(FileWritev(g, both, 2), 8191);
}

TEST_F(TempFileTest, CloseLogsSizeByLogTempFiles)
{
    // Zero logs every file and -1 logs none. A setting of 1 is a threshold in kilobytes, which a
    // file of 3 bytes does not reach.
    for (int setting : {0, -1, 1}) {
        log_temp_files = setting;
        File f = OpenTemporaryFile(true);
        ASSERT_EQ(FileWrite(f, "abc", 3), 3);
        // The path is copied before the close, because the handle no longer stands for this file
        // afterwards.
        std::string p = FilePathName(f);
        ReportRecorder rec;
        FileClose(f);
        bool logged = rec.has(LOG, "temporary file: path \"" + p + "\", size 3");
        EXPECT_EQ(logged, setting == 0) << setting;
    }
}

TEST_F(TempFileTest, TransactionFilesGoWithTheirOwnerOrAtTransactionEnd)
{
    File f = OpenTemporaryFile(false);
    std::string p = FilePathName(f);
    release_owner();
    EXPECT_FALSE(exists(p)) << "the resource owner closed it";

    // one whose owner was not released is closed, with a warning, at transaction end
    CurrentResourceOwner = owner_ = ResourceOwnerCreate(nullptr, "second");
    File g = OpenTemporaryFile(false);
    p = FilePathName(g);
    {
        ReportRecorder rec;
        // The owner is still alive and holds g at this point, the situation of a transaction that
        // ends without releasing its owner.
        AtEOXact_Files();
        EXPECT_TRUE(rec.has(WARNING, "temporary file " + p + " not closed at end-of-transaction"));
    }
    EXPECT_FALSE(exists(p));
    // The close at transaction end must also have made the owner forget g. Otherwise this release
    // would come upon a handle that is already closed.
    release_owner();

    // an inter-transaction file survives
    File h = OpenTemporaryFile(true);
    AtEOXact_Files();
    EXPECT_TRUE(exists(FilePathName(h)));
    FileClose(h);
}

TEST_F(TempFileTest, TablespaceListRotatesAndEndsWithTransaction)
{
    // The version directories have to exist for a tablespace to be usable, but qxsql_tmp below
    // them is made on demand, as in base.
    ASSERT_EQ(system("mkdir -p qx_tblspc/5001/QX_9.2_201204301 qx_tblspc/5002/QX_9.2_201204301 "
                     "qx_tblspc/5003/QX_9.2_201204301"),
              0);
    Oid spaces[] = {5001, 5002, 5003};
    SetTempTablespaces(spaces, 3);
    EXPECT_TRUE(TempTablespacesAreSet());
    // Using a set keeps the test independent of which tablespace comes first: three files in three
    // different directories prove the rotation.
    std::set<std::string> dirs;
    std::vector<File> files;
    for (int i = 0; i < 3; i++) {
        files.push_back(OpenTemporaryFile(false));
        std::string p = FilePathName(files.back());
        dirs.insert(p.substr(0, p.rfind('/')));
    }
    EXPECT_EQ(dirs, (std::set<std::string>{"qx_tblspc/5001/QX_9.2_201204301/qxsql_tmp",
                                          "qx_tblspc/5002/QX_9.2_201204301/qxsql_tmp",
                                          "qx_tblspc/5003/QX_9.2_201204301/qxsql_tmp"}));
    File inter = OpenTemporaryFile(true);
    EXPECT_EQ(std::string(FilePathName(inter)).rfind("base/qxsql_tmp/", 0), 0u) << "inter-transaction";
    FileClose(inter);

    // entry 0 and an unusable tablespace fall back to the default one
    Oid zero_and_missing[] = {0, 6000};
    // Two files are opened so that both entries get their turn, whichever is first. No directory
    // was made for 6000, so opening there fails and the default is used.
    SetTempTablespaces(zero_and_missing, 2);
    for (int i = 0; i < 2; i++) {
        files.push_back(OpenTemporaryFile(false));
        EXPECT_EQ(std::string(FilePathName(files.back())).rfind("base/qxsql_tmp/", 0), 0u);
    }
    // an empty list is set but names no tablespace
    SetTempTablespaces(spaces, 0);
    // An empty list and no list both give InvalidOid from GetNextTempTableSpace. Only
    // TempTablespacesAreSet tells them apart, so a caller can see whether the list has been worked
    // out in this transaction.
    EXPECT_TRUE(TempTablespacesAreSet());
    EXPECT_EQ(GetNextTempTableSpace(), InvalidOid);
    // The files are closed by hand first, so that AtEOXact_Files has only the tablespace list left
    // to reset.
    for (File f : files)
        FileClose(f);
    AtEOXact_Files();
    EXPECT_FALSE(TempTablespacesAreSet());
    EXPECT_EQ(GetNextTempTableSpace(), InvalidOid);
}

TEST_F(TempFileTest, AllocatedDescriptorLimits)
{
    int saved = max_safe_fds;
    touch("f");
    // The limit is the smaller of 32 and the budget less one. A budget of 34 would allow 33, so
    // the fixed 32 applies; a budget of 32 allows 31.
    for (int budget : {34, 32}) {
        max_safe_fds = budget;
        int limit = budget == 34 ? 32 : 31;
        std::vector<FILE *> streams;
        for (int i = 0; i < limit; i++) {
            FILE *s = AllocateFile("f", "r");
            ASSERT_NE(s, nullptr);
            streams.push_back(s);
        }
        auto err = catch_error([&] { AllocateFile("f", "r"); });
        ASSERT_TRUE(err) << budget;
        EXPECT_EQ(err->message, "exceeded MAX_ALLOCATED_DESCS while trying to open file \"f\"");
        // Streams and directories draw on the same count, so a directory is refused although only
        // streams are open.
        err = catch_error([&] { AllocateDir("base"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "exceeded MAX_ALLOCATED_DESCS while trying to open directory \"base\"");
        // Everything is freed before the next budget is tried, or its count would not start from
        // zero.
        for (FILE *s : streams)
            EXPECT_EQ(FreeFile(s), 0);
    }
    max_safe_fds = saved;
}

// The count includes the entries "." and ".." and the descriptor opendir itself uses, so it is
// three too high. That cancels out, as callers only compare two results. It needs the /proc file
// system of Linux.
int open_descriptors()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr)
        n++;
    closedir(d);
    return n;
}

TEST_F(TempFileTest, SubtransactionAbortClosesCommitHandsToParent)
{
    LocalTransaction xact;
    touch("f");
    int before = open_descriptors();
    // the current subtransaction is the top one (1): treat it as a child of 7's parent
    FILE *s = AllocateFile("f", "r");
    DIR *d = AllocateDir("base");
    ASSERT_TRUE(s && d);
    // The commit makes 7 the holder of both handles, so the abort of the top subtransaction that
    // follows finds nothing of its own to close.
    AtEOSubXact_Files(true, TopSubTransactionId, 7);
    AtEOSubXact_Files(false, TopSubTransactionId, 0);
    EXPECT_EQ(open_descriptors(), before + 2) << "handed to the parent, not closed";
    // The stream is freed by hand, which leaves only the directory for the abort of 7 to close.
    EXPECT_EQ(FreeFile(s), 0);
    AtEOSubXact_Files(false, 7, TopSubTransactionId);
    EXPECT_EQ(open_descriptors(), before) << "the parent's abort closed the directory";
}

TEST_F(TempFileTest, FreeClosesTheHandleGiven)
{
    touch("f");
    int before = open_descriptors();
    DIR *first = AllocateDir("base");
    FILE *stream = AllocateFile("f", "r");
    DIR *second = AllocateDir(".");
    // The handle allocated first is freed while two later ones are open. If the bookkeeping
    // dropped the wrong entry, the stream or the second directory would stop working below.
    EXPECT_EQ(FreeDir(first), 0);
    // the others are still open and usable
    bool saw_base = false;
    while (struct dirent *de = ReadDir(second, "."))
        saw_base |= std::string(de->d_name) == "base";
    EXPECT_TRUE(saw_base);
    // The file is empty, so the very first read is already at its end.
    EXPECT_EQ(fgetc(stream), EOF);
    EXPECT_EQ(FreeFile(stream), 0);
    EXPECT_EQ(FreeDir(second), 0);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(TempFileTest, ReadDirOfMissingDirectory)
{
    // A failed open raises nothing here: ReadDir reports it when given the result. Its message is
    // built from the errno of the failed open, so nothing that changes errno should come between
    // the two calls.
    DIR *d = AllocateDir("nothere");
    auto err = catch_error([&] { ReadDir(d, "nothere"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "58P01");
    EXPECT_EQ(err->message, "could not open directory \"nothere\": No such file or directory");
}

TEST(TempRelNameTest, LooksLikeTempRelName)
{
    // The accepted form is "t", digits, an underscore and digits, then optionally a fork suffix
    // and optionally a dot with a segment number, in that order.
    for (const char *yes : {"t3_16384", "t3_16384_fsm", "t3_16384.2", "t3_16384_vm.1", "t12_1_init"})
        EXPECT_TRUE(looks_like_temp_rel_name(yes)) << yes;
    // The whole name has to fit: "t_16384" and "t3_" each lack one of the numbers, and
    // "t3_16384.2x" fails on its last letter alone. As in the parser for permanent relations,
    // "_main" is no suffix.
    for (const char *no : {"t3_16384_main", "t3_16384_fsmx", "t_16384", "t3_", "t3_16384.", "16384", "t3x16384",
                           "t3_16384.2x", ""})
        EXPECT_FALSE(looks_like_temp_rel_name(no)) << no;
}

TEST_F(TempFileTest, StartupSweepRemovesTemporaryFilesAndRelations)
{
    ASSERT_EQ(system("mkdir -p base/qxsql_tmp base/1 qx_tblspc/5001/QX_9.2_201204301/qxsql_tmp "
                     "qx_tblspc/5001/QX_9.2_201204301/7"),
              0);
    touch("base/qxsql_tmp/qxsql_tmp99.0");
    // This one lies in the temporary directory but lacks the qxsql_tmp name prefix, so the sweep
    // reports it and leaves it in place.
    touch("base/qxsql_tmp/keepme");
    touch("base/1/t3_16384");
    touch("base/1/t3_16384_fsm.1");
    touch("base/1/16384");
    // The same cases are repeated inside a tablespace, where 7 is a database directory: t2_9 has
    // the form of a temporary relation and goes, while plain 9 stays.
    touch("qx_tblspc/5001/QX_9.2_201204301/qxsql_tmp/qxsql_tmp5.3");
    touch("qx_tblspc/5001/QX_9.2_201204301/7/t2_9");
    touch("qx_tblspc/5001/QX_9.2_201204301/7/9");
    ReportRecorder rec;
    // The sweep goes by directory and name alone. These files were made with plain open calls, so
    // the descriptor cache knows nothing of them.
    RemoveQxTempFiles();
    EXPECT_FALSE(exists("base/qxsql_tmp/qxsql_tmp99.0"));
    EXPECT_TRUE(exists("base/qxsql_tmp/keepme"));
    EXPECT_TRUE(rec.has(LOG, "unexpected file found in temporary-files directory: \"base/qxsql_tmp/keepme\""));
    EXPECT_FALSE(exists("base/1/t3_16384"));
    EXPECT_FALSE(exists("base/1/t3_16384_fsm.1"));
    EXPECT_TRUE(exists("base/1/16384"));
    EXPECT_FALSE(exists("qx_tblspc/5001/QX_9.2_201204301/qxsql_tmp/qxsql_tmp5.3"));
    EXPECT_FALSE(exists("qx_tblspc/5001/QX_9.2_201204301/7/t2_9"));
    EXPECT_TRUE(exists("qx_tblspc/5001/QX_9.2_201204301/7/9"));
}

} // namespace
