// The client build of the portability routines, linked with the client
// library alone: reports go to standard error as lines, and running out of
// memory ends the program with status 1.
#include "corvex_fe.h"

#include "port.h"
#include "port_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(ClientPort, DirectoryFailuresGoToStandardError)
{
    ScratchDir dir;
    const std::string missing = dir / "missing";
    testing::internal::CaptureStderr();
    EXPECT_EQ(qxfnames(missing.c_str()), nullptr);
    EXPECT_FALSE(rmtree(missing.c_str(), true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "could not open directory \"" + missing + "\": No such file or directory\n"
              "could not open directory \"" + missing + "\": No such file or directory\n");

    fs::create_directories(dir / "tree/sub");
    std::ofstream(dir / "tree/sub/f") << "x";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(rmtree((dir / "tree").c_str(), true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST(ClientPort, ExecutableFailuresGoToStandardError)
{
    ScratchDir dir;
    EnvVar path("PATH", dir.path().c_str());
    char result[MAXQXPATH];
    testing::internal::CaptureStderr();
    EXPECT_EQ(find_my_exec("qxnothere", result), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "could not find a \"qxnothere\" to execute\n");

    fs::copy_file(QX_VERSION_FIXTURE, dir / "me");
    fs::copy_file(QX_VERSION_FIXTURE, dir / "sibling");
    EXPECT_EQ(find_other_exec((dir / "me").c_str(), "sibling",
                              "qx_version_fixture (Corvex) 9.2.0\n", result),
              0);
    EnvVar mode("QX_FIXTURE_MODE", "exit3");
    testing::internal::CaptureStderr();
    EXPECT_EQ(find_other_exec((dir / "me").c_str(), "sibling",
                              "qx_version_fixture (Corvex) 9.2.0\n", result),
              -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "child process exited with exit code 3\n");
}

TEST(ClientPort, ReentrantWrappers)
{
    char buf[64];
    EXPECT_STREQ(zqStrerror(ENOENT, buf, sizeof buf), "No such file or directory");
    struct passwd entry;
    struct passwd *result = nullptr;
    char pwbuf[1024];
    ASSERT_EQ(zqGetpwuid(0, &entry, pwbuf, sizeof pwbuf, &result), 0);
    // The entry is the caller's, its strings in the caller's buffer.
    EXPECT_EQ(result, &entry);
    EXPECT_GE(entry.pw_name, pwbuf);
    EXPECT_LT(entry.pw_name, pwbuf + sizeof pwbuf);
    EXPECT_STREQ(entry.pw_name, "root");
    char tiny[4];
    EXPECT_EQ(zqGetpwuid(0, &entry, tiny, sizeof tiny, &result), -1);
    EXPECT_EQ(result, nullptr);
}

// The message is the last line; a sanitizer build may write its own warning first.
// A client program has no setting for assertions: it checks them exactly where its build has them.
TEST(ClientPortDeathTest, AssertionsAreCheckedWhereTheBuildHasThem)
{
    EXPECT_EQ(assert_enabled, assert_checking_build);
#ifdef USE_ASSERT_CHECKING
    volatile bool never = false;
    EXPECT_DEATH(Assert(never), "TRAP: FailedAssertion\\(\"!\\(never\\)\"");
#endif
}

TEST(ClientPortDeathTest, OutOfMemoryExitsWithStatusOne)
{
    EXPECT_EXIT(
        {
            void *p = qx_malloc((size_t) 1 << 62);
            fprintf(stderr, "unexpected success %p\n", p);
            exit(0);
        },
        testing::ExitedWithCode(1), "(^|\n)out of memory\n$");
    // The names of a directory listing are copied with the same allocator.
    EXPECT_EXIT(
        {
            char *p = pstrdup("x");
            p = (char *) repalloc(p, (size_t) 1 << 62);
            exit(p != nullptr ? 0 : 2);
        },
        testing::ExitedWithCode(1), "(^|\n)out of memory\n$");
}
