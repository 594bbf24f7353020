// Locating executables: validation, the running program's path through
// symbolic links and the search path, and the version check of a sibling,
// which must never pass the path through a shell.
#include "corvex.h"

#include "port/exec.h"
#include "port/path.h"
#include "port_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// What the fixture prints when asked for its version. The newline belongs to the expected text, as
// the comparison covers the whole line.
const char *const kVersionLine = "qx_version_fixture (Corvex) 9.2.0\n";

// The permissions are replaced, not added to, so the copy is executable whatever mode the fixture
// has in the build tree.
void copy_fixture(const std::string &to)
{
    fs::copy_file(QX_VERSION_FIXTURE, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Expected paths go through this because the functions under test return resolved paths, and the
// scratch directory may itself lie below a symbolic link. The path must exist, or canonical
// throws.
std::string real(const std::string &p)
{
    return fs::canonical(p).string();
}

} // namespace

TEST(Exec, ValidateExec)
{
    ScratchDir dir;
    copy_fixture(dir / "prog");
    std::ofstream(dir / "plain") << "text";
    fs::create_directory(dir / "subdir");
    EXPECT_EQ(validate_exec((dir / "prog").c_str()), 0);
    EXPECT_EQ(validate_exec((dir / "plain").c_str()), -1); // no execute permission
    // Directories normally carry execute bits too, so testing the permission alone would accept
    // this one.
    EXPECT_EQ(validate_exec((dir / "subdir").c_str()), -1);
    EXPECT_EQ(validate_exec((dir / "missing").c_str()), -1);
    if (geteuid() != 0) {
        // Root may read anything, so only an ordinary user sees -2.
        chmod((dir / "prog").c_str(), 0111);
        EXPECT_EQ(validate_exec((dir / "prog").c_str()), -2);
    }
}

TEST(Exec, FindMyExecFollowsSymbolicLinks)
{
    ScratchDir dir;
    fs::create_directories(dir / "inst/real");
    fs::create_directories(dir / "inst/bin");
    copy_fixture(dir / "inst/real/corvex");
    // bin/corvex -> ../real/corvex, reached itself through a linked directory.
    fs::create_symlink("../real/corvex", dir / "inst/bin/corvex");
    fs::create_directory_symlink(dir / "inst", dir / "linked");

    const std::string cwd_before = fs::current_path();
    char result[MAXQXPATH];
    // Two links have to be resolved here: linked leads to inst, and bin/corvex below it leads to
    // ../real/corvex, which is relative to the link's own directory and not to the caller's.
    ASSERT_EQ(find_my_exec((dir / "linked/bin/corvex").c_str(), result), 0);
    EXPECT_EQ(std::string(result), real(dir / "inst/real/corvex"));
    // The working directory belongs to the whole process, so a lookup that left it changed would
    // break later relative paths.
    EXPECT_EQ(fs::current_path().string(), cwd_before);

    // Relative argv0 with a separator, against the working directory.
    {
        ChangeDir cd(dir / "inst");
        ASSERT_EQ(find_my_exec("./bin/corvex", result), 0);
        EXPECT_EQ(std::string(result), real(dir / "inst/real/corvex"));
    }

    // The installation directories come from the real file's directory.
    char share[MAXQXPATH];
    fs::create_directories(dir / "pkg/bin");
    copy_fixture(dir / "pkg/bin/corvex");
    fs::create_symlink(dir / "pkg/bin/corvex", dir / "corvex-link");
    ASSERT_EQ(find_my_exec((dir / "corvex-link").c_str(), result), 0);
    get_share_path(result, share);
    // QXBINDIR ends in the four characters "/bin", so its length minus 4 is the length of the
    // prefix, and substr leaves what follows that prefix. With /a/bin and /a/share, 6 - 4 = 2
    // leaves "/share", which is then expected below pkg.
    EXPECT_EQ(std::string(share),
              real(dir / "pkg") + std::string(QXSHAREDIR).substr(strlen(QXBINDIR) - 4));
}

// qxprog exists in two directories, so the returned path tells which search element was used.
TEST(Exec, FindMyExecSearchesPath)
{
    ScratchDir dir;
    fs::create_directories(dir / "cwd");
    fs::create_directories(dir / "p1");
    copy_fixture(dir / "cwd/qxprog");
    copy_fixture(dir / "p1/qxprog");
    std::ofstream(dir / "p1/notexec") << "x";
    copy_fixture(dir / "p1/notexec2");
    char result[MAXQXPATH];

    ChangeDir cd(dir / "cwd");
    {
        // An empty first element is the working directory, searched first.
        EnvVar path("PATH", (":" + (dir / "p1")).c_str());
        ASSERT_EQ(find_my_exec("qxprog", result), 0);
        EXPECT_EQ(std::string(result), real(dir / "cwd/qxprog"));
    }
    {
        // An element that doesn't exist is passed over, and the search goes on to the next one.
        EnvVar path("PATH", ("/nonexistent:" + (dir / "p1")).c_str());
        ASSERT_EQ(find_my_exec("qxprog", result), 0);
        EXPECT_EQ(std::string(result), real(dir / "p1/qxprog"));
    }
    {
        // A relative element is joined to the working directory.
        EnvVar path("PATH", "../p1");
        ASSERT_EQ(find_my_exec("qxprog", result), 0);
        EXPECT_EQ(std::string(result), real(dir / "p1/qxprog"));
    }
    {
        ReportRecorder rec;
        EnvVar path("PATH", (dir / "p1").c_str());
        // The file is on the search path but has no execute permission. It is skipped like a
        // missing one and ends in the same "could not find" message.
        EXPECT_EQ(find_my_exec("notexec", result), -1);
        EXPECT_TRUE(rec.has(LOG, "could not find a \"notexec\" to execute"));
        // A name with a separator is not looked up in PATH. It is joined to the working directory,
        // and the failure names that one path.
        EXPECT_EQ(find_my_exec("./missing", result), -1);
        // Only the directory goes through real, because the file doesn't exist and can't be
        // resolved. The leading "./" is gone from the reported path.
        EXPECT_TRUE(rec.has(LOG, "invalid binary \"" + real(dir / "cwd") + "/missing\""));
        EXPECT_EQ(rec.reports().front().sqlstate, 0);
    }
    {
        ReportRecorder rec;
        EnvVar path("PATH", nullptr);
        // A qxprog lies in the working directory, yet it isn't found: a bare name is tried there
        // only when a PATH element says so.
        EXPECT_EQ(find_my_exec("qxprog", result), -1);
        EXPECT_TRUE(rec.has(LOG, "could not find a \"qxprog\" to execute"));
    }
}

TEST(Exec, ResolveSymlinksFailureKeepsTheWorkingDirectory)
{
    ScratchDir dir;
    fs::create_directories(dir / "d");
    // A link's target need not exist, so an overlong one can be made simply by writing 1100
    // characters into the link.
    std::string long_target(1100, 'x');
    ASSERT_EQ(symlink(long_target.c_str(), (dir / "d/link").c_str()), 0);
    const std::string cwd_before = fs::current_path();
    char path[MAXQXPATH];
    // resolve_symlinks works in place, so it needs a writable buffer of MAXQXPATH bytes, not a
    // string constant.
    snprintf(path, sizeof path, "%s", (dir / "d/link").c_str());
    ReportRecorder rec;
    EXPECT_EQ(resolve_symlinks(path), -1);
    // The message holds just "link", without its directory, because the link is read from inside
    // d. The failure path must therefore also go back to the starting directory, which the next
    // check confirms.
    EXPECT_TRUE(rec.has(LOG, "could not read symbolic link \"link\""));
    EXPECT_EQ(fs::current_path().string(), cwd_before);
}

TEST(Exec, ResolveSymlinksOfANameDirectlyBelowTheRoot)
{
    // The directory part of "/tmp" is empty: the root itself.
    char path[MAXQXPATH] = "/tmp";
    EXPECT_EQ(resolve_symlinks(path), 0);
    // The expected value is resolved as well, since /tmp is a symbolic link on some systems.
    EXPECT_EQ(std::string(path), real("/tmp"));
}

TEST(Exec, FindOtherExecChecksTheVersionLine)
{
    ScratchDir dir;
    copy_fixture(dir / "me");
    copy_fixture(dir / "sibling");
    const std::string me = dir / "me";
    char result[MAXQXPATH];

    // The sibling is looked for in the directory of the first program. The result is 0 for a
    // matching version line, -2 for a different one and -1 when either program can't be used.
    EXPECT_EQ(find_other_exec(me.c_str(), "sibling", kVersionLine, result), 0);
    EXPECT_EQ(std::string(result), real(dir / "sibling"));
    // A version line differing only in its last digit.
    EXPECT_EQ(find_other_exec(me.c_str(), "sibling", "qx_version_fixture (Corvex) 9.2.1\n", result),
              -2);
    // The newline is part of the line.
    EXPECT_EQ(find_other_exec(me.c_str(), "sibling", "qx_version_fixture (Corvex) 9.2.0", result),
              -2);
    EXPECT_EQ(find_other_exec(me.c_str(), "absent", kVersionLine, result), -1);
    // The sibling is there and valid, but without the calling program there is no directory to
    // search from.
    EXPECT_EQ(find_other_exec((dir / "nobody").c_str(), "sibling", kVersionLine, result), -1);
}

TEST(Exec, FindOtherExecFailsWhenTheSiblingMisbehaves)
{
    ScratchDir dir;
    copy_fixture(dir / "me");
    copy_fixture(dir / "sibling");
    const std::string me = dir / "me";
    char result[MAXQXPATH];
    {
        // The variable reaches the fixture through the environment that the child process
        // inherits.
        EnvVar mode("QX_FIXTURE_MODE", "silent");
        testing::internal::CaptureStderr();
        EXPECT_EQ(find_other_exec(me.c_str(), "sibling", kVersionLine, result), -1);
        std::string err = testing::internal::GetCapturedStderr();
        // This message is caught on standard error, whereas the exit code below arrives as a LOG
        // report. The quoted command shows the resolved path and the -V argument.
        EXPECT_EQ(err, "no data was returned by command \"" + real(dir / "sibling") + " -V\"\n");
    }
    {
        EnvVar mode("QX_FIXTURE_MODE", "exit3");
        ReportRecorder rec;
        EXPECT_EQ(find_other_exec(me.c_str(), "sibling", kVersionLine, result), -1);
        EXPECT_TRUE(rec.has(LOG, "child process exited with exit code 3"));
    }
}

TEST(Exec, SiblingPathNeverReachesAShell)
{
    ScratchDir dir;
    // Quotes, $ and command substitution in a directory name.
    const std::string nasty = dir / "q\"uo'te $HOME $(touch INJECTED) `touch INJECTED2`";
    fs::create_directories(nasty);
    copy_fixture(nasty + "/me");
    copy_fixture(nasty + "/sibling");
    char result[MAXQXPATH];
    // An injected touch would create its file in the working directory, so that directory must be
    // the one the last two checks look in.
    ChangeDir cd(dir.path());
    // Success also shows that the quotes, dollar signs and backquotes reached the program start
    // unchanged.
    EXPECT_EQ(find_other_exec((nasty + "/me").c_str(), "sibling", kVersionLine, result), 0);
    EXPECT_EQ(std::string(result), real(nasty + "/sibling"));
    EXPECT_FALSE(fs::exists(dir / "INJECTED"));
    EXPECT_FALSE(fs::exists(dir / "INJECTED2"));
}

TEST(Exec, PipeReadLineAndPcloseCheck)
{
    char line[16];
    const char *const echo[] = {"/bin/echo", "first line that is long", nullptr};
    // The command is an argument array ended by a null pointer, so the spaces in the second
    // element don't split it. The 16-byte buffer keeps 15 characters, "first line that", and the
    // terminator.
    ASSERT_NE(pipe_read_line(echo, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "first line that"); // at most size - 1 bytes

    const char *const missing[] = {"/nonexistent/prog", nullptr};
    testing::internal::CaptureStderr();
    // A program that can't be started looks to the reader like one that printed nothing, hence the
    // same message.
    EXPECT_EQ(pipe_read_line(missing, line, sizeof line), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no data was returned by command \"/nonexistent/prog\"\n");

    ReportRecorder rec;
    // pclose_check closes the stream that popen opened and turns the child's wait status into 0 or
    // -1, with a report for a failure.
    EXPECT_EQ(pclose_check(popen("exit 0", "r")), 0);
    EXPECT_EQ(pclose_check(popen("exit 7", "r")), -1);
    EXPECT_TRUE(rec.has(LOG, "child process exited with exit code 7"));
    // $$ is the shell's own process number, so the shell ends itself by SIGTERM, signal 15, and
    // the status holds a signal instead of an exit code.
    EXPECT_EQ(pclose_check(popen("kill -TERM $$", "r")), -1);
    EXPECT_TRUE(rec.has(LOG, "child process was terminated by signal 15"));
}

TEST(Exec, StartUpSetsTheConfigurationDirectory)
{
    ScratchDir dir;
    fs::create_directories(dir / "inst/bin");
    copy_fixture(dir / "inst/bin/qxtool");
    {
        EnvVar conf("QXSYSCONFDIR", nullptr);
        // The directory is worked out from where the program lies: the parent of its bin
        // directory, followed by the part of SYSCONFDIR after the configured prefix.
        set_qxlocale_qxservice((dir / "inst/bin/qxtool").c_str(), "corvex-9.2");
        const char *set = getenv("QXSYSCONFDIR");
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(std::string(set),
                  real(dir / "inst") + std::string(SYSCONFDIR).substr(strlen(QXBINDIR) - 4));
    }
    {
        EnvVar conf("QXSYSCONFDIR", "/kept");
        // A value that is already set wins, so a user can point the program at another directory.
        set_qxlocale_qxservice((dir / "inst/bin/qxtool").c_str(), "corvex-9.2");
        EXPECT_STREQ(getenv("QXSYSCONFDIR"), "/kept");
    }
}
