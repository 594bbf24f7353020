// Directory listing and tree removal in the server build: names in the
// current context, WARNINGs for what fails, links never followed.
#include "corvex.h"

#include "port/dirmod.h"
#include "port_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

// The listing should hold 451 names, f0 to f449 and sub. Directory order is not defined, so both
// lists are sorted before they are compared.
TEST(Dirmod, ListsEveryEntryButDotAndDotDot)
{
    ScratchDir dir;
    ScratchContext cxt;
    // More names than the first array holds, so that it must grow.
    std::vector<std::string> expected;
    for (int i = 0; i < 450; i++) {
        std::string name = "f" + std::to_string(i);
        std::ofstream(dir / name) << i;
        expected.push_back(name);
    }
    fs::create_directory(dir / "sub");
    expected.push_back("sub");

    char **names = qxfnames(dir.path().c_str());
    ASSERT_NE(names, nullptr);
    std::vector<std::string> got;
    // The array has no count; a null pointer marks its end.
    for (char **n = names; *n != nullptr; n++) {
        // This lookup works only on a pointer that begins an allocated chunk, so it also shows
        // that the names are separate allocations and not slices of one buffer.
        EXPECT_EQ(GetMemoryChunkContext(*n), cxt.get());
        got.push_back(*n);
    }
    EXPECT_EQ(GetMemoryChunkContext(names), cxt.get());
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    qxfnames_cleanup(names);

    // Made only after the first listing, which would otherwise have returned this name too.
    fs::create_directory(dir / "empty");
    names = qxfnames((dir / "empty").c_str());
    ASSERT_NE(names, nullptr);
    // An empty directory gives an array holding just the end marker, which callers can tell from
    // the nullptr of a failed listing.
    EXPECT_EQ(names[0], nullptr);
    qxfnames_cleanup(names);
}

TEST(Dirmod, MissingDirectoryIsAWarning)
{
    ScratchDir dir;
    ReportRecorder rec;
    const std::string missing = dir / "missing";
    EXPECT_EQ(qxfnames(missing.c_str()), nullptr);
    // The count is checked before rmtree runs, because that call meets the same missing directory
    // and may report it again.
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].level, WARNING);
    EXPECT_EQ(rec.reports()[0].message,
              "could not open directory \"" + missing + "\": No such file or directory");
    // The report stores the SQLSTATE packed into an integer. 58P01 is the code for an undefined
    // file.
    EXPECT_EQ(unpack_sql_state(rec.reports()[0].sqlstate), std::string("58P01"));
    EXPECT_FALSE(rmtree(missing.c_str(), true));
}

TEST(Dirmod, RemovesATreeButNotWhatLinksPointTo)
{
    ScratchDir dir;
    fs::create_directories(dir / "outside/keep");
    std::ofstream(dir / "outside/keep/file") << "x";
    fs::create_directories(dir / "tree/a/b/c");
    std::ofstream(dir / "tree/top") << "x";
    std::ofstream(dir / "tree/a/b/c/deep") << "x";
    // The link to a directory is the critical case: descending through it would empty
    // outside/keep.
    fs::create_directory_symlink(dir / "outside/keep", dir / "tree/a/link-to-dir");
    fs::create_symlink(dir / "outside/keep/file", dir / "tree/link-to-file");
    // A link without a target must be removed as well, so the link itself has to be examined and
    // not what it points to.
    fs::create_symlink(dir / "nowhere", dir / "tree/dangling");

    // With false the top directory stays, emptied; the second half fills it again and removes it
    // with true.
    EXPECT_TRUE(rmtree((dir / "tree").c_str(), false));
    EXPECT_TRUE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::is_empty(dir / "tree"));
    EXPECT_TRUE(fs::exists(dir / "outside/keep/file"));

    fs::create_directories(dir / "tree/x");
    EXPECT_TRUE(rmtree((dir / "tree").c_str(), true));
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

// A read-only directory keeps its entries: rmtree says false and names the
// entry. Returns what went wrong, or an empty string.
std::string check_unremovable_entry()
{
    // Problems are returned as text because this function also runs in a forked child, where a
    // failed expectation would not reach the parent's test result.
    ScratchDir dir;
    if (dir.path().empty())
        return "could not make a scratch directory";
    fs::create_directories(dir / "tree/locked");
    std::ofstream(dir / "tree/locked/file") << "x";
    // Deleting a file needs write permission on its directory, not on the file, so 0555 here is
    // what protects the entry.
    chmod((dir / "tree/locked").c_str(), 0555);
    ReportRecorder rec;
    bool removed = rmtree((dir / "tree").c_str(), true);
    bool warned = rec.has(WARNING, "could not remove file or directory \"" + (dir / "tree/locked/file") +
                                       "\": Permission denied");
    // Restored before the early returns below, as the file can't be deleted while its directory is
    // read-only.
    chmod((dir / "tree/locked").c_str(), 0755);
    if (removed)
        return "rmtree said true";
    if (!warned)
        return "no WARNING naming the entry";
    return "";
}

TEST(Dirmod, UnremovableEntriesMakeTheResultFalse)
{
    if (geteuid() != 0) {
        EXPECT_EQ(check_unremovable_entry(), "");
        return;
    }
    // Root may remove files from read-only directories: run the check as the
    // unprivileged account that scripts/install-deps.sh creates.
    struct passwd *pw = getpwnam("corvex");
    if (pw == nullptr)
        GTEST_SKIP() << "running as root and the corvex account does not exist";
    // Copied out at once, since getpwnam returns static storage that a later lookup may overwrite.
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;
    // The privileges are dropped in a child process, so the test program itself stays root. Groups
    // go first and the user last, because after setuid the process may no longer change its
    // groups. Status 3 marks a failed drop, 1 a failed check.
    EXPECT_EXIT(
        {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(3);
            std::string why = check_unremovable_entry();
            fprintf(stderr, "%s\n", why.empty() ? "unremovable entry reported" : why.c_str());
            _exit(why.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "unremovable entry reported");
}

TEST(Dirmod, NamesTooLongForThePathBufferAreNotTruncated)
{
    ScratchDir dir;
    // A directory whose path leaves little room, holding a file whose full
    // name exceeds the buffer while a shorter name is a prefix of it.
    std::string deep = dir.path();
    // A step adds 61 characters, so starting from a short path the length ends between MAXQXPATH -
    // 120 and MAXQXPATH - 60.
    while (deep.size() < MAXQXPATH - 120)
        deep += "/" + std::string(60, 'd');
    fs::create_directories(deep);
    // Sized so that directory, slash and room together are MAXQXPATH - 1 characters, which just
    // fills the buffer with its terminator. If deep is MAXQXPATH - 100 long, room is 98. The 100
    // letters added next push the full name over the limit, while the name alone stays at 218
    // characters or fewer.
    std::string room(MAXQXPATH - 1 - deep.size() - 1, 'n');
    std::string long_name = room + std::string(100, 'z');
    std::ofstream(deep + "/" + long_name) << "x";

    ReportRecorder rec;
    EXPECT_FALSE(rmtree(deep.c_str(), false));
    EXPECT_TRUE(fs::exists(deep + "/" + long_name));
    ASSERT_FALSE(rec.reports().empty());
    EXPECT_EQ(rec.reports()[0].level, WARNING);
    EXPECT_NE(rec.reports()[0].message.find("File name too long"), std::string::npos);
}
