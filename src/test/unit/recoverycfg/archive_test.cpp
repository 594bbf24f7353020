// The administrator's recovery commands: placeholder expansion (never cut
// short), restoring from the archive and what each outcome of the command
// means, the end-of-recovery and cleanup commands, and command texts kept
// out of the log.
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogarchive.h"
#include "access/xlogrecovery.h"
#include "catalog/qx_control.h"
#include "support/report_recorder.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

// Returns the expansion as a std::string so the cases can compare it directly. The copy is sized
// by buf.len, not by a terminator, so the length checks see exactly what BuildRecoveryCommand
// produced. The buffer is freed only after that copy. A null path or fname leaves %p or %f in the
// text as written.
std::string expand(const char *command, const char *path, const char *fname, const char *restart)
{
    StringInfoData buf;
    initStringInfo(&buf);
    BuildRecoveryCommand(&buf, command, path, fname, restart);
    std::string out(buf.data, Size(buf.len));
    pfree(buf.data);
    return out;
}

// Each command is expanded twice: once with a path and file name, once with both null. "%%" is
// consumed from the left before the next placeholder is looked at, so "%%%f" gives "%" followed by
// the file name, or "%%f" when there is no name to put in. An unknown letter ("%x") and a lone "%"
// at the end pass through unchanged.
TEST(BuildRecoveryCommand, PlaceholdersAndPercentSigns)
{
    const char *p = "qx_xlog/RECOVERYXLOG";
    const char *f = "000000010000000000000003";
    const char *r = "000000010000000000000001";
    const struct {
        const char *command;
        std::string restore; // with %p and %f
        std::string other;   // recovery_end_command and archive_cleanup_command
    } cases[] = {
        {"cp /arch/%f %p", std::string("cp /arch/") + f + " " + p, "cp /arch/%f %p"},
        {"clean %r", std::string("clean ") + r, std::string("clean ") + r},
        {"%%f", "%f", "%f"},
        {"%%%f", std::string("%") + f, "%%f"},
        {"%x", "%x", "%x"},
        {"100%", "100%", "100%"},
        {"%", "%", "%"},
        {"%%", "%", "%"},
        {"a%%%%b", "a%%b", "a%%b"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(expand(c.command, p, f, r), c.restore) << c.command;
        EXPECT_EQ(expand(c.command, nullptr, nullptr, r), c.other) << c.command;
    }
}

TEST(BuildRecoveryCommand, LongExpansionIsNeverCutShort)
{
    // Around the old 1023-character limit and far past it: all of it, every time.
    std::string fname(24, '7');
    // The 24-character name replaces the two characters "%f", so the results are 999 + 24 = 1023,
    // 1000 + 24 = 1024 and 5000 + 24 = 5024 characters long.
    for (Size prefix : {Size(1023 - 24), Size(1024 - 24), Size(5000)}) {
        std::string command = std::string(prefix, 'c') + "%f";
        std::string out = expand(command.c_str(), "p", fname.c_str(), "r");
        EXPECT_EQ(out.size(), prefix + 24);
        EXPECT_EQ(out, std::string(prefix, 'c') + fname);
    }
}

class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cluster_.emplace();
        ThisTimeLineID = 1;
        mkdir("arch", 0700);
        // The tests point this global at string literals or at the buffer of a local std::string.
        // TearDown puts the saved pointer back so that none of these outlives its test.
        saved_command_ = recoveryRestoreCommand;
        recoveryRestoreCommand = nullptr;
        InRedo = false;
        StandbyMode = false;
    }
    void TearDown() override
    {
        recoveryRestoreCommand = saved_command_;
        InRedo = false;
        StandbyMode = false;
        cluster_.reset();
    }
    // Makes an archive file of exactly the given size: seven bytes of text, then truncate() cuts
    // or zero-fills to that size. The function returns void because ASSERT_* needs it, and a
    // failed assertion leaves only this helper, not the calling test.
    static void put_in_archive(const std::string &name, off_t size)
    {
        std::string path = "arch/" + name;
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("segment", f);
        fclose(f);
        ASSERT_EQ(truncate(path.c_str(), size), 0);
    }
    static bool exists(const char *path)
    {
        struct stat st;
        return stat(path, &st) == 0;
    }
    // Built from the iterator range, so zero bytes are kept and a padded segment comes back at
    // full length.
    static std::string contents(const char *path)
    {
        Bytes b = read_file(path);
        return std::string(b.begin(), b.end());
    }
    
    // Optional so that the cluster is built in SetUp and torn down in TearDown at a chosen point,
    // after the globals are back in place, rather than with the fixture object.
    std::optional<WalCluster> cluster_;
    char *saved_command_ = nullptr;
};

TEST_F(ArchiveTest, RestoresASegmentUnderItsTemporaryName)
{
    std::string name = segment_name(0, 3);
    put_in_archive(name, XLogSegSize);
    // A stale copy under the temporary name must not pass for the restored file.
    FILE *stale = fopen("qx_xlog/RECOVERYXLOG", "w");
    fputs("stale", stale);
    fclose(stale);

    recoveryRestoreCommand = const_cast<char *>("cp arch/%f %p");
    char path[MAXQXPATH] = "unset";
    ReportRecorder rec;
    // On success the path names the temporary file, not the segment's own name. The caller has to
    // open what is in path rather than build a name itself.
    EXPECT_TRUE(RestoreArchivedFile(path, name.c_str(), "RECOVERYXLOG", XLogSegSize));
    EXPECT_STREQ(path, "qx_xlog/RECOVERYXLOG");
    EXPECT_TRUE(rec.has(LOG, "restored log file \"" + name + "\" from archive"));
    // Only the first seven bytes are compared because the rest of the segment is zero padding from
    // put_in_archive.
    EXPECT_EQ(contents("qx_xlog/RECOVERYXLOG").substr(0, 7), "segment");
    EXPECT_TRUE(rec.has(DEBUG3, "executing restore command \"(command text not shown)\""));

    // Not in the archive: the caller falls back to qx_xlog, and the stale file is gone.
    rec.clear();
    // cp exits with 1 when the source is missing. The report shows the raw wait status, where the
    // exit code sits in the second byte: 1 * 256 = 256.
    EXPECT_FALSE(RestoreArchivedFile(path, segment_name(0, 4).c_str(), "RECOVERYXLOG", XLogSegSize));
    EXPECT_EQ(std::string(path), "qx_xlog/" + segment_name(0, 4));
    EXPECT_FALSE(exists("qx_xlog/RECOVERYXLOG"));
    EXPECT_TRUE(rec.has(DEBUG2, "could not restore file \"" + segment_name(0, 4) +
                                    "\" from archive: return code 256"));

    // A history file is accepted at any size.
    put_in_archive("00000002.history", 40);
    rec.clear();
    // An expected size of 0 turns the size check off, which is why a 40-byte file passes.
    EXPECT_TRUE(RestoreArchivedFile(path, "00000002.history", "RECOVERYHISTORY", 0));
    EXPECT_STREQ(path, "qx_xlog/RECOVERYHISTORY");
    EXPECT_TRUE(rec.has(LOG, "restored log file \"00000002.history\" from archive"));
}

// A null command and an empty one behave alike: the result is false, and nothing is reported. The
// path is still filled in with the segment's place in qx_xlog, so the caller can try it at once.
TEST_F(ArchiveTest, WithoutARestoreCommandTheCallerUsesQxXlog)
{
    char path[MAXQXPATH] = "unset";
    ReportRecorder rec;
    EXPECT_FALSE(RestoreArchivedFile(path, segment_name(0, 2).c_str(), "RECOVERYXLOG", XLogSegSize));
    EXPECT_EQ(std::string(path), "qx_xlog/" + segment_name(0, 2));
    EXPECT_TRUE(rec.reports().empty());
    recoveryRestoreCommand = const_cast<char *>("");
    EXPECT_FALSE(RestoreArchivedFile(path, segment_name(0, 2).c_str(), "RECOVERYXLOG", XLogSegSize));
    EXPECT_TRUE(rec.reports().empty());
}

// An exit status of 0 is not enough, as the file must also exist under the temporary name. The
// outcome is then the same as for a segment missing from the archive, with return code 0 in the
// message.
TEST_F(ArchiveTest, ACommandThatClaimsSuccessWithoutAFileFailed)
{
    recoveryRestoreCommand = const_cast<char *>("true");
    char path[MAXQXPATH];
    ReportRecorder rec;
    EXPECT_FALSE(RestoreArchivedFile(path, segment_name(0, 2).c_str(), "RECOVERYXLOG", XLogSegSize));
    EXPECT_EQ(std::string(path), "qx_xlog/" + segment_name(0, 2));
    EXPECT_TRUE(rec.has(DEBUG2, "could not restore file \"" + segment_name(0, 2) + "\" from archive: return code 0"));
}

// One byte short, 16777216 - 1 = 16777215, is taken in standby mode as a copy still under way, so
// the result is false and not FATAL. Unlike the missing-file case, path is left untouched, which
// the initial "unset" makes visible.
TEST_F(ArchiveTest, StandbyIgnoresASegmentStillBeingCopied)
{
    std::string name = segment_name(0, 3);
    put_in_archive(name, XLogSegSize - 1);
    recoveryRestoreCommand = const_cast<char *>("cp arch/%f %p");
    StandbyMode = true;
    char path[MAXQXPATH] = "unset";
    ReportRecorder rec;
    EXPECT_FALSE(RestoreArchivedFile(path, name.c_str(), "RECOVERYXLOG", XLogSegSize));
    EXPECT_STREQ(path, "unset") << "the path of a file of the wrong size is not to be used";
    EXPECT_TRUE(rec.has(DEBUG1, "archive file \"" + name + "\" has wrong size: 16777215 instead of 16777216"));
}

TEST_F(ArchiveTest, RestartPointNameForPercentR)
{
    // The command writes its own expanded %r into the restored file, so reading that file back
    // shows which name was passed. The size argument of 0 lets such a short file through.
    recoveryRestoreCommand = const_cast<char *>("echo %r > %p");
    char path[MAXQXPATH];
    ASSERT_TRUE(RestoreArchivedFile(path, "00000002.history", "RECOVERYHISTORY", 0));
    EXPECT_EQ(contents(path), std::string(24, '0') + "\n") << "before redo starts";

    InRedo = true;
    // The expected name is made of three groups of eight hex digits: timeline 3, log 2, segment 7.
    // The offset 0x40 within the segment does not appear in it. InRedo must be set first,
    // otherwise %r stays all zeros.
    ControlFile->checkPointCopy.redo = {2, 7 * XLogSegSize + 0x40};
    ControlFile->checkPointCopy.ThisTimeLineID = 3;
    ASSERT_TRUE(RestoreArchivedFile(path, "00000002.history", "RECOVERYHISTORY", 0));
    EXPECT_EQ(contents(path), "000000030000000200000007\n");
}

TEST_F(ArchiveTest, LongRestoreCommandRunsWhole)
{
    // 1100 characters after expansion: the old buffer would have cut the redirection off.
    std::string text(1100 - 24 - 20, 'x');
    // %s is not a placeholder, so it reaches the shell's printf untouched, while %f and %p are
    // replaced. The redirection stands last, so a shortened command would leave no file at the
    // temporary name.
    std::string command = "printf %s " + text + "%f > %p";
    recoveryRestoreCommand = const_cast<char *>(command.c_str());
    char path[MAXQXPATH];
    ASSERT_TRUE(RestoreArchivedFile(path, segment_name(0, 5).c_str(), "RECOVERYXLOG", 0));
    EXPECT_EQ(contents(path), text + segment_name(0, 5));
}

TEST_F(ArchiveTest, CommandTextsNeverReachTheLog)
{
    recoveryRestoreCommand = const_cast<char *>("cp arch/%f %p --password=hunter2");
    char path[MAXQXPATH];
    ReportRecorder rec;
    (void) RestoreArchivedFile(path, segment_name(0, 6).c_str(), "RECOVERYXLOG", XLogSegSize);
    // One command that fails and one that succeeds, so both ways out of ExecuteRecoveryCommand are
    // searched for the password.
    ExecuteRecoveryCommand("false --password=hunter2", "archive_cleanup_command", false);
    ExecuteRecoveryCommand("true --password=hunter2", "recovery_end_command", true);
    // Without this check the search below would also pass if nothing had been recorded at all.
    EXPECT_FALSE(rec.reports().empty());
    EXPECT_EQ(rec.all_text().find("hunter2"), std::string::npos) << rec.all_text();
    EXPECT_TRUE(rec.has(DEBUG3, "executing archive_cleanup_command \"(command text not shown)\""));
}

TEST_F(ArchiveTest, CleanupCommandFailuresOnlyWarn)
{
    ControlFile->checkPointCopy.redo = {0, 2 * XLogSegSize + 0x28};
    ControlFile->checkPointCopy.ThisTimeLineID = 1;
    ReportRecorder rec;
    // ExecuteRecoveryCommand fills in only %r. %p and %f stay as they are and come out of echo
    // literally.
    ExecuteRecoveryCommand("echo %r %p %f > cleaned", "archive_cleanup_command", false);
    EXPECT_EQ(contents("cleaned"), segment_name(0, 2) + " %p %f\n");
    EXPECT_TRUE(rec.messages(WARNING).empty());

    // 130 * 256 = 33280 is only a warning here because the last argument is false; the death test
    // runs the same exit code with true and gets FATAL. The last argument alone does not make a
    // failure fatal either: exit 1 with true still warns, with 1 * 256 = 256.
    ExecuteRecoveryCommand("exit 130", "archive_cleanup_command", false);
    ExecuteRecoveryCommand("exit 1", "recovery_end_command", true);
    EXPECT_EQ(rec.messages(WARNING),
              (std::vector<std::string>{"archive_cleanup_command \"(command text not shown)\": return code 33280",
                                        "recovery_end_command \"(command text not shown)\": return code 256"}));
}

using ArchiveDeathTest = ArchiveTest;

// EXPECT_EXIT runs its statement in a child process, so the exit ends only that child and the next
// case starts from the state set up here in the parent.
TEST_F(ArchiveDeathTest, KilledOrUnrunnableCommandsStopRecovery)
{
    char path[MAXQXPATH];
    std::string name = segment_name(0, 3);
    // Command not found (127): not the end of the archive.
    recoveryRestoreCommand = const_cast<char *>("exit 127");
    // 127 * 256 = 32512. Taking this status for "not in the archive" would end recovery early, so
    // it stops the process instead.
    EXPECT_EXIT(RestoreArchivedFile(path, name.c_str(), "RECOVERYXLOG", XLogSegSize), ::testing::ExitedWithCode(1),
                "FATAL:.*could not restore file \"" + name + "\" from archive: return code 32512");
    // Killed by a signal other than SIGTERM.
    recoveryRestoreCommand = const_cast<char *>("kill -KILL $$");
    // $$ is the shell's own process id, so the shell itself dies from the signal. The wait status
    // then holds the bare signal number 9, with no multiplication by 256.
    EXPECT_EXIT(RestoreArchivedFile(path, name.c_str(), "RECOVERYXLOG", XLogSegSize), ::testing::ExitedWithCode(1),
                "FATAL:.*could not restore file \"" + name + "\" from archive: return code 9");
    // SIGTERM is the shutdown request: exit 1, quietly.
    recoveryRestoreCommand = const_cast<char *>("kill -TERM $$");
    // The pattern matches only empty error output, so any message on stderr fails the case.
    EXPECT_EXIT(RestoreArchivedFile(path, name.c_str(), "RECOVERYXLOG", XLogSegSize), ::testing::ExitedWithCode(1),
                "^$");
    // A file of the wrong size outside standby mode.
    put_in_archive(name, XLogSegSize + 1);
    recoveryRestoreCommand = const_cast<char *>("cp arch/%f %p");
    EXPECT_EXIT(RestoreArchivedFile(path, name.c_str(), "RECOVERYXLOG", XLogSegSize), ::testing::ExitedWithCode(1),
                "FATAL:.*archive file \"" + name + "\" has wrong size: 16777217 instead of 16777216");
    // In standby mode too when the file is larger: it cannot be one still being copied.
    StandbyMode = true;
    EXPECT_EXIT(RestoreArchivedFile(path, name.c_str(), "RECOVERYXLOG", XLogSegSize), ::testing::ExitedWithCode(1),
                "FATAL:.*archive file \"" + name + "\" has wrong size: 16777217 instead of 16777216");
    StandbyMode = false;
    // The end-of-recovery command killed or unrunnable.
    EXPECT_EXIT(ExecuteRecoveryCommand("exit 130", "recovery_end_command", true), ::testing::ExitedWithCode(1),
                "FATAL:.*recovery_end_command \"\\(command text not shown\\)\": return code 33280");
}

} // namespace
