// Directory copy and the reset of unlogged relations: what is copied,
// skipped, removed and flushed, and relation file-name parsing.
#include "corvex.h"

#include "fd_test_support.h"
#include "storage/copydir.h"
#include "storage/reinit.h"
#include "support/scratch_dir.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The temporary stream is flushed and closed at the end of the statement, so the code under test
// sees the whole content once this returns. An existing file is replaced. A failed open goes
// unreported and simply leaves no file.
void put(const std::string &p, const std::string &content)
{
    std::ofstream(p) << content;
}

// A missing file reads as an empty string, so comparing the result with a non-empty text also
// proves that the file exists.
std::string get(const std::string &p)
{
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returning a set makes comparisons independent of the order readdir gives. A directory that
// cannot be opened yields an empty set, the same as an empty directory.
std::set<std::string> names(const std::string &dir)
{
    std::set<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    while (struct dirent *de = readdir(d))
        if (std::string(de->d_name) != "." && std::string(de->d_name) != "..")
            out.insert(de->d_name);
    closedir(d);
    return out;
}

// The tests use relative paths, so each one needs its own current directory. dir_ has to be
// declared before cd_, because members are built in declaration order and cd_ takes its path from
// dir_.
class ReinitTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensure_file_access(); }
    void SetUp() override
    {
        ASSERT_EQ(system("mkdir -p base/1 base/2 qx_tblspc"), 0);
        saved_fsync_ = enableFsync;
        // With this off, the flush wrappers return 0 without touching the descriptor, and the
        // tests that inject Sync failures depend on real flush calls.
        enableFsync = true;
    }
    void TearDown() override
    {
        // A failed reset leaves its directories open, for the transaction's abort to close.
        AtEOXact_Files();
        // A fault that never fired, such as the one armed for base/2 below, would otherwise stay
        // armed for the next test.
        FileClearFaults();
        enableFsync = saved_fsync_;
    }
    ScratchDir dir_;
    ChangeDir cd_{dir_.path()};
    bool saved_fsync_ = false;
    ScratchContext scratch_;
};

TEST(ParseRelationFileNameTest, AcceptsRelationFilesOnly)
{
    // oidchars is the number of leading digits, whatever follows them: 5 for "16384_init.2".
    struct Case {
        const char *name;
        int oidchars;
        ForkNumber fork;
    };
    const Case good[] = {{"16384", 5, MAIN_FORKNUM},
                         {"16384_fsm", 5, FSM_FORKNUM},
                         {"16384.1", 5, MAIN_FORKNUM},
                         {"16384_init.2", 5, INIT_FORKNUM},
                         {"1234567890", 10, MAIN_FORKNUM}};
    for (const Case &c : good) {
        int oidchars = 0;
        ForkNumber fork = InvalidForkNumber;
        EXPECT_TRUE(parse_filename_for_nontemp_relation(c.name, &oidchars, &fork)) << c.name;
        EXPECT_EQ(oidchars, c.oidchars) << c.name;
        EXPECT_EQ(fork, c.fork) << c.name;
    }
    // Eleven digits are one more than the longest name accepted above, the main fork is written
    // without a suffix, and a dot needs a segment number after it. The outputs stay uninitialised
    // because they are not read after a refusal.
    for (const char *bad : {"12345678901", "16384_main", "16384_foo", "16384.", "t3_16384", "16384a", ""}) {
        int oidchars;
        ForkNumber fork;
        EXPECT_FALSE(parse_filename_for_nontemp_relation(bad, &oidchars, &fork)) << bad;
    }
}

TEST_F(ReinitTest, CleanupThenInitResetsUnloggedRelationsOnly)
{
    for (const char *f : {"16384", "16384.1", "16384_fsm", "16384_vm"})
        put(std::string("base/1/") + f, "old");
    // The init fork is what marks 16384 as unlogged. 16390 has none, so both of its files must
    // come through the two passes unchanged.
    put("base/1/16384_init", "init0");
    put("base/1/16384_init.1", "init1");
    put("base/1/16390", "logged");
    put("base/1/16390_fsm", "logged");
    put("base/2/17000", "untouched");

    ResetUnloggedRelations(UNLOGGED_RELATION_CLEANUP);
    EXPECT_EQ(names("base/1"), (std::set<std::string>{"16384_init", "16384_init.1", "16390", "16390_fsm"}));
    EXPECT_EQ(names("base/2"), (std::set<std::string>{"17000"}));

    // The init pass copies each init file to the name without "_init" and keeps the segment
    // number, so 16384_init.1 becomes 16384.1.
    ResetUnloggedRelations(UNLOGGED_RELATION_INIT);
    EXPECT_EQ(get("base/1/16384"), "init0");
    EXPECT_EQ(get("base/1/16384.1"), "init1");
    EXPECT_EQ(get("base/1/16390"), "logged");

    // without the cleanup first, the copy finds its target
    auto err = catch_error([] { ResetUnloggedRelations(UNLOGGED_RELATION_INIT); });
    ASSERT_TRUE(err);
    // rfind with position 0 is a prefix test. The prefix fits both 16384 and 16384.1, since the
    // directory order decides which copy is tried first.
    EXPECT_EQ(err->message.rfind("could not create file \"base/1/16384", 0), 0u) << err->message;
}

TEST_F(ReinitTest, InitPassFlushesCopiesAndTheirDirectory)
{
    put("base/1/16384_init", "init0");
    FileInjectFault(FileFaultOp::Sync, "base/1/16384", 1, EIO);
    auto err = catch_error([] { ResetUnloggedRelations(UNLOGGED_RELATION_INIT); });
    ASSERT_TRUE(err) << "the copy is flushed";
    EXPECT_EQ(err->message, "could not fsync file \"base/1/16384\": Input/output error");

    // The failed run left its copy behind. If it stayed, the next init pass would stop at creating
    // the file and never reach the directory flush.
    unlink("base/1/16384");
    FileClearFaults();
    FileInjectFault(FileFaultOp::Sync, "base/1", 1, EIO);
    err = catch_error([] { ResetUnloggedRelations(UNLOGGED_RELATION_INIT); });
    ASSERT_TRUE(err) << "the directory is flushed";
    EXPECT_EQ(err->message, "could not fsync file \"base/1\": Input/output error");

    // a directory without init forks is left alone by both passes, and nothing is flushed
    FileClearFaults();
    put("base/2/17000", "x");
    // Any flush of a file in base/2 would now raise an error out of the call below and fail the
    // test, which is how "nothing is flushed" is checked.
    FileInjectFault(FileFaultOp::Sync, "base/2*", 1, EIO);
    // base/1 still holds a copy from the run before, so the call with both flags succeeds only if
    // the cleanup is done before the init step.
    ResetUnloggedRelations(UNLOGGED_RELATION_CLEANUP | UNLOGGED_RELATION_INIT);
    EXPECT_EQ(names("base/2"), (std::set<std::string>{"17000"}));
}

TEST_F(ReinitTest, CopydirCopiesFilesRecursivelyOnRequestAndFlushes)
{
    ASSERT_EQ(system("mkdir -p src/sub"), 0);
    put("src/a", "alpha");
    put("src/sub/b", "beta");
    // The link is neither copied nor followed: it appears in neither "flat" nor "deep".
    ASSERT_EQ(symlink("a", "src/link"), 0);
    copydir("src", "flat", false);
    EXPECT_EQ(names("flat"), (std::set<std::string>{"a"}));
    EXPECT_EQ(get("flat/a"), "alpha");
    copydir("src", "deep", true);
    EXPECT_EQ(names("deep"), (std::set<std::string>{"a", "sub"}));
    EXPECT_EQ(get("deep/sub/b"), "beta");

    FileInjectFault(FileFaultOp::Sync, "again/a", 1, EIO);
    auto err = catch_error([] { copydir("src", "again", false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "could not fsync file \"again/a\": Input/output error");

    // The target must not exist beforehand. "deep" is left from the recursive copy, so this fails
    // at creating the directory instead of merging into it.
    err = catch_error([] { copydir("src", "deep", false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "could not create directory \"deep\": File exists");
}

// The failure arrives as a raised error, not as a return value, and it comes from opening the
// file, before any flush.
TEST_F(ReinitTest, FsyncFnameOfMissingFileFails)
{
    auto err = catch_error([] { fsync_fname("missing", false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "could not open file \"missing\": No such file or directory");
    EXPECT_EQ(err->sqlstate_text(), "58P01");
}

} // namespace
