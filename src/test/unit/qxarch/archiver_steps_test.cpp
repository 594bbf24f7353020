// The archiver's steps in this process, with a scratch data directory as
// cwd: which status-file names are ever taken (the guard that keeps a name
// from changing what the shell runs), their order, the expansion of the
// command and its length limit, how the command's status is judged, and the
// rename to ".done".
#include "corvex.h"

#include "qxmaster/qxarch.h"

#include "access/xlog.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Twenty-four characters, inside the 16 to 40 the name filter takes, so the tests can use it as
// the ordinary good name.
const std::string SEG1 = "000000010000000000000001";

// A data directory holding qx_xlog/archive_status, made the cwd for the test.
class ArchiverSteps : public ::testing::Test {
  protected:
    // Declared before cd, so it is destroyed after it.
    ScratchDir dir;
    std::unique_ptr<ChangeDir> cd;
    // Initialised when the fixture is built, before a test can call set_command. It keeps the
    // pointer, not a copy of the text it points to.
    char *saved_command = XLogArchiveCommand;
    // Holds the bytes that XLogArchiveCommand points to after set_command, so it must outlive that
    // use of the pointer.
    std::string command;

    void SetUp() override
    {
        // A failed ASSERT here leaves SetUp, and gtest skips the test body but still runs
        // TearDown. cd is null then, and resetting a null unique_ptr does nothing.
        ASSERT_FALSE(dir.path().empty());
        fs::create_directories(dir / "qx_xlog/archive_status");
        // From here on the tests name files relative to the data directory, as the archiver itself
        // does with "qx_xlog/archive_status".
        cd = std::make_unique<ChangeDir>(dir.path());
    }
    void TearDown() override
    {
        // The global gets its old pointer back before the string member dies with the fixture;
        // otherwise it would dangle into the next test.
        XLogArchiveCommand = saved_command;
        cd.reset();
    }
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed when this returns.
    static void touch(const std::string &path) { std::ofstream(path).put('x'); }
    void ready(const std::string &name) { touch("qx_xlog/archive_status/" + name + ".ready"); }
    void set_command(const std::string &text)
    {
        // Copy first, take the pointer second: the assignment may reallocate, and a pointer taken
        // earlier would then be stale. For the same reason a test changes the command through this
        // method, not through the member.
        command = text;
        XLogArchiveCommand = command.data();
    }
    static bool exists(const std::string &path) { return fs::exists(path); }
    // What qxarch_readyXlog picks, or "" when it picks nothing.
    static std::string picked()
    {
        // One byte more than the longest name, for the terminating zero.
        char xlog[QXARCH_MAX_NAME_LEN + 1];
        return qxarch_readyXlog(xlog) ? std::string(xlog) : std::string();
    }
};

TEST_F(ArchiverSteps, OnlyNamesOfTheAcceptedCharactersAndLengthsAreTaken)
{
    struct Case {
        std::string entry;
        bool taken;
    };
    // Sixteen bytes, the shortest accepted length. SEG1, a dot and 15 of these make 24 + 1 + 15 =
    // 40, the longest; with all 16 the name has 41 and is refused.
    const std::string hex16 = "0123456789ABCDEF";
    const Case cases[] = {
        {SEG1 + ".ready", true},
        {"00000002.history.ready", true},
        {SEG1 + ".00000020.backup.ready", true},
        // 16 and 40 bytes before ".ready" are the limits; one byte fewer or more is refused.
        {hex16 + ".ready", true},
        {hex16.substr(1) + ".ready", false},
        {SEG1 + "." + hex16.substr(0, 15) + ".ready", true},
        {SEG1 + "." + hex16 + ".ready", false},
        {"00000001000000000000000G.ready", false},
        // Lower-case letters only where "history" and "backup" have them.
        {"00000001000000000000000a.ready", true},
        {"00000001000000000000000f.ready", false},
        {SEG1 + ".done", false},
        {SEG1 + ".ready.tmp", false},
        {SEG1 + ".READY", false},
        // Shell syntax never gets past the filter.
        {SEG1 + ";touch x.ready", false},
        {"0000000100000000;touch pwned.ready", false},
        {"00000001$(touch pwned)00000001.ready", false},
        {"00000001`touch pwned`0000001.ready", false},
        {"0000000100000000'0000001.ready", false},
        {"0000000100000000\"0000001.ready", false},
        {"000000010000000 00000001.ready", false},
        {"00000001\t000000000000001.ready", false},
        {"00000001|0000000000000001.ready", false},
        {"00000001&0000000000000001.ready", false},
        {"0000000100000000\n0000001.ready", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // Each case needs a directory with just its own entry. A good name left over from an
        // earlier case would be picked in place of a refused one and hide the result.
        fs::remove_all("qx_xlog/archive_status");
        fs::create_directories("qx_xlog/archive_status");
        touch("qx_xlog/archive_status/" + c.entry);
        // Six is the length of ".ready": "00000002.history.ready" must come back as
        // "00000002.history". A refused entry expects the empty string that picked() gives for no
        // choice.
        std::string expect = c.taken ? c.entry.substr(0, c.entry.size() - 6) : "";
        EXPECT_EQ(picked(), expect);
    }
}

TEST_F(ArchiverSteps, ANameHoldingShellSyntaxIsNeverArchivedEvenWhenItSortsFirst)
{
    // A slash cannot be in a directory entry; the others can, and all sort before the good name.
    const std::vector<std::string> hostile = {
        "0000000000000000;touch pwned", "00000000$(touch pwned)0001", "0000000000000000'touch'",
        "0000000000000000\"x\"",        "00000000 0000000000000001",  "00000000`touch pwned`"};
    // These names have 19 to 28 characters, within the accepted lengths, so it is their characters
    // and not their length that get them refused.
    for (const std::string &name : hostile)
        ready(name);
    // The command touches a file inside this directory and would fail if it did not exist.
    fs::create_directories("archive");
    set_command("touch archive/%f");

    // Only the good name is ever picked, however often the loop comes back.
    ready(SEG1);
    // Pick, archive, mark done is the order of one archiver round. The rename to ".done" takes
    // SEG1 out of the candidates, so the next pick finds nothing although the other ".ready" files
    // are still there.
    ASSERT_EQ(picked(), SEG1);
    ASSERT_TRUE(qxarch_archiveXlog(SEG1.c_str()));
    qxarch_archiveDone(SEG1.c_str());
    EXPECT_EQ(picked(), "");

    // The shell would create this file in the current directory if it ran the text inside one of
    // the names.
    EXPECT_FALSE(exists("pwned"));
    std::vector<std::string> archived;
    // Listing the directory, rather than testing for SEG1 alone, also shows any extra file that a
    // split or altered name would have made.
    for (const auto &e : fs::directory_iterator("archive"))
        archived.push_back(e.path().filename().string());
    EXPECT_EQ(archived, std::vector<std::string>{SEG1});
    for (const std::string &name : hostile)
        EXPECT_TRUE(exists("qx_xlog/archive_status/" + name + ".ready")) << name;
}

TEST_F(ArchiverSteps, TheOldestNameInByteOrderComesFirst)
{
    // Made newest first, so that directory order is not name order by chance.
    for (const char *name : {"00000002.history", "000000010000000000000003", "00000001.history",
                             "000000010000000000000002", "000000010000000000000001.00000028.backup"})
        ready(name);
    ready(SEG1);
    // With the suffix on, the backup name and SEG1 first differ after the dot, at "0" against "r",
    // so the backup comes first. Bare names would give the opposite order, since SEG1 is a prefix
    // of the backup name.
    std::vector<std::string> order;
    // The loop ends at the first empty pick. It relies on qxarch_archiveDone renaming the file
    // each time; a name that stayed ".ready" would be picked again without end.
    for (std::string name; !(name = picked()).empty();) {
        order.push_back(name);
        qxarch_archiveDone(name.c_str());
    }
    // Whole status names are compared: "." sorts before "r" of ".ready".
    EXPECT_EQ(order, (std::vector<std::string>{"00000001.history", "000000010000000000000001.00000028.backup", SEG1,
                                               "000000010000000000000002", "000000010000000000000003",
                                               "00000002.history"}));
}

TEST_F(ArchiverSteps, OnlyPercentPFAndPercentAreExpanded)
{
    struct Case {
        const char *command;
        const char *expanded;
    };
    // The text is read once from left to right and the result is not expanded again: in "%%%f" the
    // first two characters give "%" and the rest gives "N", while "%%p" gives a plain "%p".
    // Unknown letters and a lone "%" at the end stay as written, and shell characters pass through
    // untouched.
    const Case cases[] = {
        {"cp %p /mnt/arch/%f", "cp qx_xlog/N /mnt/arch/N"},
        {"%f%f %p", "NN qx_xlog/N"},
        {"100%% done", "100% done"},
        {"%%p %%f", "%p %f"},
        {"%%%f", "%N"},
        {"a%xb %s %d %1", "a%xb %s %d %1"},
        {"ends in %", "ends in %"},
        {"$HOME ~ `x` $(y) \\%p", "$HOME ~ `x` $(y) \\qx_xlog/N"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char buf[QXARCH_MAX_COMMAND_LEN + 1];
        EXPECT_TRUE(qxarch_build_command(buf, c.command, "qx_xlog/N", "N")) << c.command;
        EXPECT_STREQ(buf, c.expanded) << c.command;
    }
}

TEST_F(ArchiverSteps, AnExpansionOfExactly1023CharactersRunsAndOneMoreRunsNothing)
{
    // The command creates a marker first, so a cut form of it would still "succeed".
    const std::string head = "touch ran_%f; : ";
    // The two characters of "%f" give way to the 24 of SEG1: 16 - 2 + 24 = 38. The filler is
    // therefore 985 characters for a total of 1023 and 986 for 1024.
    const size_t expanded_head = head.size() - 2 + SEG1.size();
    for (size_t total : {size_t(QXARCH_MAX_COMMAND_LEN), size_t(QXARCH_MAX_COMMAND_LEN) + 1}) {
        SCOPED_TRACE(total);
        std::string cmd = head + std::string(total - expanded_head, 'x');
        char buf[QXARCH_MAX_COMMAND_LEN + 1];
        bool fits = qxarch_build_command(buf, cmd.c_str(), "qx_xlog/x", SEG1.c_str());
        EXPECT_EQ(fits, total <= size_t(QXARCH_MAX_COMMAND_LEN));
        // The buffer is full in both rounds: the command that is too long leaves its first 1023
        // characters there. The return value, not the buffer, tells whether the command may be
        // run.
        EXPECT_EQ(strlen(buf), size_t(QXARCH_MAX_COMMAND_LEN));

        // The first round leaves the marker behind; without this the second round would find it
        // and seem to have run the command.
        fs::remove("ran_" + SEG1);
        set_command(cmd);
        ReportRecorder rec;
        bool archived = qxarch_archiveXlog(SEG1.c_str());
        EXPECT_EQ(archived, fits);
        EXPECT_EQ(exists("ran_" + SEG1), fits);
        std::vector<std::string> logged = rec.messages(LOG);
        if (fits) {
            EXPECT_TRUE(logged.empty());
        } else {
            // ASSERT, because the next line indexes the first message.
            ASSERT_EQ(logged.size(), 1U);
            EXPECT_EQ(logged[0], "archive command for transaction log file \"" + SEG1 +
                                     "\" is longer than 1023 characters");
        }
    }
}

TEST_F(ArchiverSteps, AFailedCommandIsLoggedWithItsTextAndTheFileStaysReady)
{
    struct Case {
        const char *command;
        const char *message;
    };
    // 128 is the highest exit code that is just reported; from 129 on the archiver exits, as the
    // death test below shows. The last command fails because the status file exists but the
    // segment in qx_xlog does not yet.
    const Case cases[] = {
        {"exit 1", "archive command failed with exit code 1"},
        {"exit 128", "archive command failed with exit code 128"},
        {"test -e qx_xlog/%f", "archive command failed with exit code 1"},
    };
    ready(SEG1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        set_command(c.command);
        ReportRecorder rec;
        EXPECT_FALSE(qxarch_archiveXlog(SEG1.c_str()));
        std::vector<RecordedReport> logged;
        // Reports below LOG are left out, so debug output does not upset the count of one.
        for (const RecordedReport &r : rec.reports())
            if (r.level >= LOG)
                logged.push_back(r);
        ASSERT_EQ(logged.size(), 1U);
        EXPECT_EQ(logged[0].level, LOG);
        EXPECT_EQ(logged[0].message, c.message);
        char expanded[QXARCH_MAX_COMMAND_LEN + 1];
        // The detail must hold the expanded command, so the expectation is built with the same
        // function and the same relative path.
        qxarch_build_command(expanded, c.command, ("qx_xlog/" + SEG1).c_str(), SEG1.c_str());
        EXPECT_EQ(logged[0].detail, std::string("The failed archive command was: ") + expanded);
    }
    EXPECT_EQ(picked(), SEG1);

    // The path handed to the command is relative to the data directory.
    touch("qx_xlog/" + SEG1);
    // Now that the segment exists, both ways of naming it must find the same file, "%p" by itself
    // and "%f" behind "qx_xlog/".
    set_command("test -e %p && test -e qx_xlog/%f");
    EXPECT_TRUE(qxarch_archiveXlog(SEG1.c_str()));
}

using ArchiverStepsDeathTest = ArchiverSteps;

// gtest runs suites whose names end in "DeathTest" ahead of the others, which is why the fixture
// has a second name.
TEST_F(ArchiverStepsDeathTest, ExitCodesAbove128AndSignalsEndTheArchiver)
{
    struct Case {
        const char *command;
        const char *message;
    };
    // "$$" is the shell's own process id, so the shell kills itself and its parent sees a death by
    // signal instead of an exit code.
    const Case cases[] = {
        {"exit 129", "archive command failed with exit code 129"},
        {"exit 130", "archive command failed with exit code 130"},
        {"kill -9 $$", "archive command was terminated by signal 9"},
        {"kill -TERM $$", "archive command was terminated by signal 15"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        set_command(c.command);
        // The call runs in a child process, so its exit does not end the test binary. The message
        // is looked for in what the child writes to standard error.
        EXPECT_EXIT(qxarch_archiveXlog(SEG1.c_str()), ::testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(ArchiverSteps, DoneRenamesTheStatusAndWarnsWhenItCannot)
{
    ready(SEG1);
    ReportRecorder rec;
    qxarch_archiveDone(SEG1.c_str());
    EXPECT_TRUE(exists("qx_xlog/archive_status/" + SEG1 + ".done"));
    EXPECT_FALSE(exists("qx_xlog/archive_status/" + SEG1 + ".ready"));
    // A rename that works is silent at the levels the recorder keeps, so the warning below can be
    // counted from zero.
    EXPECT_TRUE(rec.reports().empty());

    // No ".ready" file was made for this name, so the rename fails. The call still returns, with a
    // warning and no exit.
    qxarch_archiveDone("000000010000000000000009");
    ASSERT_EQ(rec.messages(WARNING).size(), 1U);
    EXPECT_EQ(rec.messages(WARNING)[0], "could not rename file \"qx_xlog/archive_status/000000010000000000000009.ready\" "
                                        "to \"qx_xlog/archive_status/000000010000000000000009.done\": "
                                        "No such file or directory");
}

TEST_F(ArchiverSteps, NoArchiverStartsUnlessArchivingIsOnAtALevelAboveMinimal)
{
    bool saved_mode = XLogArchiveMode;
    int saved_level = wal_level;
    struct Case {
        bool mode;
        int level;
    };
    // Three of the four combinations of mode and level, the ones where nothing may start.
    // Archiving on at the archive level is left out, since that would launch a real archiver.
    for (Case c : {Case{true, WAL_LEVEL_MINIMAL}, Case{false, WAL_LEVEL_ARCHIVE}, Case{false, WAL_LEVEL_MINIMAL}}) {
        XLogArchiveMode = c.mode;
        wal_level = c.level;
        int pid = qxarch_start();
        if (pid > 0) {
            // Started by mistake: end it before it runs as an archiver in this test binary.
            kill(pid, SIGKILL);
            // Collects the killed child so that it does not stay as a zombie.
            waitpid(pid, nullptr, 0);
        }
        // EXPECT and not ASSERT: the test must go on to the end, where the two globals are put
        // back.
        EXPECT_EQ(pid, 0) << c.mode << " " << c.level;
    }
    XLogArchiveMode = saved_mode;
    wal_level = saved_level;
}

TEST_F(ArchiverSteps, AMissingStatusDirectoryIsAnError)
{
    // Done in the parent, before EXPECT_EXIT makes the child, so the child finds the directory
    // already gone.
    fs::remove_all("qx_xlog/archive_status");
    EXPECT_EXIT(picked(), ::testing::ExitedWithCode(1),
                "could not open archive status directory \"qx_xlog/archive_status\"");
}

} // namespace
