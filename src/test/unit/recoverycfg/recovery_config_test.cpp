// The recovery configuration file: every key, the ranking of the targets,
// the limits and the errors; the stop decision at commit, abort and
// restore-point records; pausing; promotion requests; and the renaming of
// the file once archive recovery is complete.
#include "corvex.h"

#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogarchive.h"
#include "access/xlogrecovery.h"
#include "support/report_recorder.h"
#include "support/time_zones.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Every setting back to its default, as at the start of a start-up process.
void reset_recovery_settings()
{
    // The pointers are dropped without being freed, since tests also aim them at literals and at
    // strings they own themselves.
    recoveryRestoreCommand = recoveryEndCommand = archiveCleanupCommand = nullptr;
    recoveryTarget = TARGET_NONE;
    recoveryTargetXid = 0;
    recoveryTargetTime = 0;
    recoveryTargetName = nullptr;
    // Inclusive and pause-at-target default to true, so a test that wants the opposite has to say
    // so.
    recoveryTargetInclusive = true;
    recoveryPauseAtTarget = true;
    PrimaryConnInfo = TriggerFile = nullptr;
    recoveryTargetIsLatest = false;
    recoveryTargetTLI = 1;
    StandbyMode = false;
    InArchiveRecovery = false;
    // The results of the last stop decision are cleared along with the settings, so a test cannot
    // read what an earlier one left behind.
    recoveryStopXid = 0;
    recoveryStopTime = 0;
    recoveryStopAfter = false;
    recoveryStopName[0] = '\0';
}

class RecoveryConfigTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureTimeZones();
        cluster_.emplace();
        reset_recovery_settings();
        // This value is not part of reset_recovery_settings, so it is cleared separately.
        // Otherwise GetLatestXTime could report a time from elsewhere.
        XLogCtl->lastXactTime = 0;
    }
    void TearDown() override
    {
        // Run before the cluster goes away, so that no global keeps pointing into a string that
        // belonged to the finished test.
        reset_recovery_settings();
        cluster_.reset();
    }
    // The stream is a temporary: it replaces any earlier content and is flushed and closed by the
    // end of the statement, so the reader that runs next sees the whole text. Loops can call it
    // again and again without deleting the file.
    static void write_conf(const std::string &text, const char *name = "recovery.conf")
    {
        std::ofstream(name) << text;
    }
    static void touch(const std::string &path) { std::ofstream(path) << "x"; }
    static bool exists(const char *path)
    {
        struct stat st;
        return stat(path, &st) == 0;
    }

    std::optional<WalCluster> cluster_;
};

// A missing recovery.conf is the normal start, not an error: InArchiveRecovery stays false and
// nothing is reported, not even at debug level.
TEST_F(RecoveryConfigTest, NoFileMeansNoArchiveRecovery)
{
    ReportRecorder rec;
    readRecoveryCommandFile();
    EXPECT_FALSE(InArchiveRecovery);
    EXPECT_TRUE(rec.reports().empty());
}

TEST_F(RecoveryConfigTest, EveryKeyIsRead)
{
    // Mixes quoted and bare values, since both forms are accepted. The transaction id is given in
    // hex: 0x4D2 = 4 * 256 + 13 * 16 + 2 = 1234, and the trace shows it in decimal.
    write_conf("# archive recovery\n"
               "restore_command = 'cp /arch/%f %p --key=s3cr3t'\n"
               "recovery_end_command = 'notify --token=s3cr3t'\n"
               "archive_cleanup_command = 'prune %r --token=s3cr3t'\n"
               "pause_at_recovery_target = 'off'\n"
               "recovery_target_xid = '0x4D2'\n"
               "recovery_target_inclusive = false\n"
               "standby_mode = on\n"
               "primary_conninfo = 'host=primary password=s3cr3t'\n"
               "trigger_file = '/tmp/promote.me'\n");
    ReportRecorder rec;
    readRecoveryCommandFile();
    EXPECT_STREQ(recoveryRestoreCommand, "cp /arch/%f %p --key=s3cr3t");
    EXPECT_STREQ(recoveryEndCommand, "notify --token=s3cr3t");
    EXPECT_STREQ(archiveCleanupCommand, "prune %r --token=s3cr3t");
    EXPECT_FALSE(recoveryPauseAtTarget);
    EXPECT_EQ(recoveryTarget, TARGET_XID);
    EXPECT_EQ(recoveryTargetXid, 1234u);
    EXPECT_FALSE(recoveryTargetInclusive);
    EXPECT_TRUE(StandbyMode);
    EXPECT_STREQ(PrimaryConnInfo, "host=primary password=s3cr3t");
    EXPECT_STREQ(TriggerFile, "/tmp/promote.me");
    EXPECT_TRUE(InArchiveRecovery);

    // Comparing the whole list fixes the order, which is that of the file, and shows that
    // primary_conninfo gets no line of its own, not even a masked one.
    EXPECT_EQ(rec.messages(DEBUG2), (std::vector<std::string>{
                                         "restore_command = '(command text not shown)'",
                                         "recovery_end_command = '(command text not shown)'",
                                         "archive_cleanup_command = '(command text not shown)'",
                                         "pause_at_recovery_target = 'off'",
                                         "recovery_target_xid = 1234",
                                         "recovery_target_inclusive = false",
                                         "standby_mode = 'on'",
                                         "trigger_file = '/tmp/promote.me'",
                                     }));
    // Neither the commands nor the connection string reach the log.
    EXPECT_EQ(rec.all_text().find("s3cr3t"), std::string::npos) << rec.all_text();
}

// Inside quotes both \' and a doubled '' give one quote. A backslash with octal digits gives that
// byte: \101 is 65, the letter A, and \7 is the bell character. The doubled backslashes in the
// source are C++ escapes, and the file itself holds single ones.
TEST_F(RecoveryConfigTest, QuotedValuesLoseTheirQuotesAndEscapes)
{
    // A later line for the same key wins.
    write_conf("restore_command = 'first'\n"
               "restore_command = 'cp \\'%f\\' it''s \\101\\7\\t'\n"
               "trigger_file = tmp/x.y-z\n"); // an unquoted word may not start with "/"
    readRecoveryCommandFile();
    EXPECT_STREQ(recoveryRestoreCommand, "cp '%f' it's A\a\t");
    EXPECT_STREQ(TriggerFile, "tmp/x.y-z");
}

// The winner depends on the kind of target, not on its place in the file, so each pair is tried in
// both orders. A lower-ranked key that comes later must not replace a higher-ranked one already
// read.
TEST_F(RecoveryConfigTest, TransactionTargetWinsOverNameOverTime)
{
    const struct {
        const char *lines;
        RecoveryTargetType expected;
    } cases[] = {
        {"recovery_target_time = '2026-01-02 03:04:05+00'\nrecovery_target_xid = 700\n", TARGET_XID},
        {"recovery_target_xid = 700\nrecovery_target_time = '2026-01-02 03:04:05+00'\n", TARGET_XID},
        {"recovery_target_xid = 700\nrecovery_target_name = 'p'\n", TARGET_XID},
        {"recovery_target_name = 'p'\nrecovery_target_xid = 700\n", TARGET_XID},
        {"recovery_target_time = '2026-01-02 03:04:05+00'\nrecovery_target_name = 'p'\n", TARGET_NAME},
        {"recovery_target_name = 'p'\nrecovery_target_time = '2026-01-02 03:04:05+00'\n", TARGET_NAME},
        {"recovery_target_time = '2026-01-02 03:04:05+00'\n", TARGET_TIME},
    };
    for (const auto &c : cases) {
        // The ranking compares a new key with the target already set, so a target left over from
        // the previous case would decide this one.
        reset_recovery_settings();
        // Standby mode is off in these cases, and without it a file that lacks restore_command is
        // fatal. The harmless command "true" satisfies that check.
        write_conf(std::string("restore_command = 'true'\n") + c.lines);
        readRecoveryCommandFile();
        EXPECT_EQ(recoveryTarget, c.expected) << c.lines;
    }
    // The time as read, traced as text.
    reset_recovery_settings();
    write_conf("restore_command = 'true'\nrecovery_target_time = '2026-01-02 03:04:05+00'\n");
    ReportRecorder rec;
    readRecoveryCommandFile();
    // The text matches the configured one exactly, so parsing and printing agree on both the
    // moment and the zone.
    EXPECT_STREQ(timestamptz_to_str(recoveryTargetTime), "2026-01-02 03:04:05+00");
    EXPECT_TRUE(rec.has(DEBUG2, "recovery_target_time = '2026-01-02 03:04:05+00'"));
}

TEST_F(RecoveryConfigTest, TargetTimelineLatestOrANumberWithItsHistory)
{
    // "latest" looks for the highest timeline that has a history file, here 3.
    touch("qx_xlog/00000002.history");
    touch("qx_xlog/00000003.history");
    // 0 means the same as "latest" and also sets recoveryTargetIsLatest, whereas naming 3 outright
    // gives the same timeline without the flag. Timeline 1 is accepted although no history file
    // for it is made here. A higher number without one is fatal, as timeline 5 shows in
    // BadFilesStopTheStart.
    const struct {
        const char *value;
        TimeLineID tli;
        bool latest;
    } cases[] = {
        {"latest", 3, true}, {"0", 3, true}, {"1", 1, false}, {"2", 2, false}, {"0x3", 3, false}, {"02", 2, false},
    };
    for (const auto &c : cases) {
        reset_recovery_settings();
        write_conf(std::string("restore_command = 'true'\nrecovery_target_timeline = '") + c.value + "'\n");
        readRecoveryCommandFile();
        EXPECT_EQ(recoveryTargetTLI, c.tli) << c.value;
        EXPECT_EQ(recoveryTargetIsLatest, c.latest) << c.value;
    }
}

// A standby with neither source still starts, with one warning, and counts as being in archive
// recovery. The same omission outside standby mode is fatal.
TEST_F(RecoveryConfigTest, StandbyWithoutASourceWarns)
{
    write_conf("standby_mode = 'on'\n");
    ReportRecorder rec;
    readRecoveryCommandFile();
    ASSERT_EQ(rec.messages(WARNING),
              (std::vector<std::string>{
                  "recovery command file \"recovery.conf\" specified neither primary_conninfo nor restore_command"}));
    EXPECT_TRUE(InArchiveRecovery);
}

TEST_F(RecoveryConfigTest, NonBooleanIsAnError)
{
    for (const char *key : {"standby_mode", "pause_at_recovery_target", "recovery_target_inclusive"}) {
        reset_recovery_settings();
        write_conf(std::string("restore_command = 'true'\n") + key + " = 'maybe'\n");
        // A bad Boolean is raised as an ordinary error that can be caught in this process, with
        // its own SQLSTATE. The other bad values, tested in BadFilesStopTheStart, end the process
        // with FATAL.
        auto err = catch_error([] { readRecoveryCommandFile(); });
        ASSERT_TRUE(err.has_value()) << key;
        EXPECT_EQ(err->sqlstate_text(), "22023");
        EXPECT_EQ(err->message, std::string("parameter \"") + key + "\" requires a Boolean value");
    }
}

using RecoveryConfigDeathTest = RecoveryConfigTest;

TEST_F(RecoveryConfigDeathTest, BadFilesStopTheStart)
{
    // The numeric cases cover text that is no number, trailing characters after a valid start, and
    // 4294967296, which is 2^32 and so one more than a 32-bit transaction id can hold. The name in
    // the last case has 6 * 10 + 4 = 64 characters, one over the limit. The fatal texts are used
    // as regular expressions, hence the escaped parentheses.
    const struct {
        const char *text;
        const char *fatal;
    } cases[] = {
        {"restore_command = 'true'\nfoo = 1\n", "unrecognized recovery parameter \"foo\""},
        {"recovery_target_xid = 5\n",
         "recovery command file \"recovery.conf\" must specify restore_command when standby mode is not enabled"},
        {"restore_command = 'true'\nrecovery_target_xid = 'abc'\n",
         "recovery_target_xid is not a valid number: \"abc\""},
        {"restore_command = 'true'\nrecovery_target_xid = '12abc'\n",
         "recovery_target_xid is not a valid number: \"12abc\""},
        {"restore_command = 'true'\nrecovery_target_xid = '4294967296'\n",
         "recovery_target_xid is not a valid number: \"4294967296\""},
        {"restore_command = 'true'\nrecovery_target_timeline = 'newest'\n",
         "recovery_target_timeline is not a valid number: \"newest\""},
        {"restore_command = 'true'\nrecovery_target_timeline = '5'\n", "recovery target timeline 5 does not exist"},
        {"restore_command = 'true'\nrecovery_target_name = '"
         "1234567890123456789012345678901234567890123456789012345678901234'\n",
         "recovery_target_name is too long \\(maximum 63 characters\\)"},
    };
    for (const auto &c : cases) {
        write_conf(c.text);
        // The file is read in a child process, so the settings it assigns never reach the parent,
        // and the loop needs no reset between cases.
        EXPECT_EXIT(readRecoveryCommandFile(), ::testing::ExitedWithCode(1), std::string("FATAL:.*") + c.fatal)
            << c.text;
    }
}

// The upper edge of the limit: 63 characters pass whole, while the 64-character name in the death
// test is refused.
TEST_F(RecoveryConfigTest, TargetNameOfExactly63CharactersIsAccepted)
{
    std::string name(63, 'n');
    write_conf("restore_command = 'true'\nrecovery_target_name = '" + name + "'\n");
    readRecoveryCommandFile();
    EXPECT_EQ(recoveryTarget, TARGET_NAME);
    EXPECT_EQ(std::string(recoveryTargetName), name);
}

// A record of the transaction manager (commit, abort) or a restore point, with its time.
struct TestRecord {
    std::vector<char> bytes;
    // Points into the storage of bytes, so it is valid only while the record lives and its vector
    // is not resized.
    XLogRecordHeader *header() { return reinterpret_cast<XLogRecordHeader *>(bytes.data()); }
};

TestRecord xact_record(uint8 info, TransactionId xid, TimestampMicros time)
{
    TestRecord r;
    // Everything starts as zero, so header fields not set below, such as the length, are 0. The
    // time takes the first 8 of the 16 payload bytes, directly after the header, which is where
    // the stop decision reads it.
    r.bytes.assign(SizeOfXLogRecord + 16, 0);
    r.header()->xl_rmid = RM_XACT_ID;
    r.header()->xl_info = info;
    r.header()->xl_xid = xid;
    memcpy(r.bytes.data() + SizeOfXLogRecord, &time, sizeof(time));
    return r;
}

TestRecord restore_point_record(const char *name, TimestampMicros time, TransactionId xid = 0)
{
    TestRecord r;
    r.bytes.assign(SizeOfXLogRecord + sizeof(WalRestorePoint), 0);
    r.header()->xl_rmid = RM_XLOG_ID;
    r.header()->xl_info = WAL_RESTORE_POINT;
    r.header()->xl_xid = xid;
    WalRestorePoint rp;
    // Clears the name field as well, so a short name is followed by zeros and ends properly.
    memset(&rp, 0, sizeof(rp));
    rp.rp_time = time;
    // At most the size of the field is copied. A name that fills it completely has no terminating
    // zero, a case that StopMessagesAndTheLatestTransactionTime builds on purpose.
    memcpy(rp.rp_name, name, std::min(strlen(name), sizeof(rp.rp_name)));
    memcpy(r.bytes.data() + SizeOfXLogRecord, &rp, sizeof(rp));
    return r;
}

// These three info values mark the transaction records that can stop recovery. The table below
// also sends 0x10 and 0x50, which must be passed over.
constexpr uint8 kCommit = 0x00;
constexpr uint8 kAbort = 0x20;
constexpr uint8 kCompactCommit = 0x60;

TEST_F(RecoveryConfigTest, StopDecisions)
{
    // An arbitrary moment in microseconds. The time cases step one microsecond to either side of
    // it to find the exact boundary.
    constexpr TimestampMicros T = 800000000000000LL;
    // The expected apply value counts only where stops is true. In the other rows it is a filler
    // that the loop does not compare. The transaction target matches by equality, so 701 does not
    // stop a target of 700 although it is larger. For a time target every stop comes before the
    // record: inclusive stops at T + 1, exclusive already at T, and both leave that record
    // unapplied.
    const struct {
        RecoveryTargetType target;
        bool inclusive;
        uint8 rmid;
        uint8 info;
        TransactionId xid;
        TimestampMicros time;
        const char *name;
        bool stops;
        bool apply;
    } cases[] = {
        // Transaction target: the matching commit, before or after.
        {TARGET_XID, true, RM_XACT_ID, kCommit, 700, T, nullptr, true, true},
        {TARGET_XID, false, RM_XACT_ID, kCommit, 700, T, nullptr, true, false},
        {TARGET_XID, true, RM_XACT_ID, kCompactCommit, 700, T, nullptr, true, true},
        {TARGET_XID, false, RM_XACT_ID, kAbort, 700, T, nullptr, true, false},
        {TARGET_XID, true, RM_XACT_ID, kCommit, 701, T, nullptr, false, false},
        // Other transaction records (prepare 0x10, assignment 0x50) never stop.
        {TARGET_XID, true, RM_XACT_ID, 0x10, 700, T, nullptr, false, false},
        {TARGET_XID, true, RM_XACT_ID, 0x50, 700, T, nullptr, false, false},
        // Nor do other managers' records with that xid.
        {TARGET_XID, true, RM_HEAP_ID, 0x00, 700, T, nullptr, false, false},
        // Time target at exactly a commit's time: inclusive applies it, exclusive does not.
        {TARGET_TIME, true, RM_XACT_ID, kCommit, 5, T, nullptr, false, false},
        {TARGET_TIME, true, RM_XACT_ID, kCommit, 5, T + 1, nullptr, true, false},
        {TARGET_TIME, false, RM_XACT_ID, kCommit, 5, T, nullptr, true, false},
        {TARGET_TIME, false, RM_XACT_ID, kCommit, 5, T - 1, nullptr, false, false},
        // Name target: only a restore point of that exact name.
        {TARGET_NAME, true, RM_XLOG_ID, WAL_RESTORE_POINT, 0, T, "before", true, false},
        {TARGET_NAME, true, RM_XLOG_ID, WAL_RESTORE_POINT, 0, T, "before2", false, false},
        {TARGET_NAME, true, RM_XLOG_ID, WAL_RESTORE_POINT, 0, T, "befor", false, false},
        {TARGET_NAME, true, RM_XACT_ID, kCommit, 5, T, nullptr, false, false},
        // A restore point written inside a transaction stops a transaction target.
        {TARGET_XID, true, RM_XLOG_ID, WAL_RESTORE_POINT, 700, T, "x", true, true},
        // No target: nothing stops.
        {TARGET_NONE, true, RM_XACT_ID, kCommit, 700, T, nullptr, false, false},
    };
    // All three targets are filled in at once and stay that way through the loop. Only
    // recoveryTarget selects which of them counts, so a time or name that happens to match must
    // not stop a transaction target.
    recoveryTargetXid = 700;
    recoveryTargetTime = T;
    recoveryTargetName = const_cast<char *>("before");
    ReportRecorder rec;
    for (const auto &c : cases) {
        recoveryTarget = c.target;
        recoveryTargetInclusive = c.inclusive;
        // The presence of a name picks the kind of record. The restore-point builder sets its own
        // info value, so the one in the table matters only for the other rows.
        TestRecord r = c.name ? restore_point_record(c.name, c.time, c.xid) : xact_record(c.info, c.xid, c.time);
        // Overrides the manager set by the builder. That is how the RM_HEAP_ID row gets a record
        // identical to a commit of 700 except for its manager.
        r.header()->xl_rmid = c.rmid;
        bool apply = false;
        bool stops = recoveryStopsHere(r.header(), &apply);
        EXPECT_EQ(stops, c.stops) << int(c.target) << " info " << int(c.info) << " xid " << c.xid;
        if (stops) {
            EXPECT_EQ(apply, c.apply) << int(c.target) << " info " << int(c.info) << " xid " << c.xid;
        }
    }
}

TEST_F(RecoveryConfigTest, StopMessagesAndTheLatestTransactionTime)
{
    constexpr TimestampMicros T = 800000000000000LL;
    // The messages end with the time as text, so the expected strings use the same formatting
    // function and do not depend on the zone in effect.
    std::string when = timestamptz_to_str(T);
    recoveryTarget = TARGET_XID;
    recoveryTargetXid = 700;
    ReportRecorder rec;
    bool apply;

    // Passing transactions set the latest time; a restore point does not.
    TestRecord other = xact_record(kAbort, 650, T - 5);
    // Transaction 650 is not the target, so replay goes on and its abort time becomes the latest
    // one. The restore point after it carries a later time, T + 99, and still must not change that
    // value.
    EXPECT_FALSE(recoveryStopsHere(other.header(), &apply));
    EXPECT_EQ(GetLatestXTime(), T - 5);
    TestRecord rp = restore_point_record("x", T + 99);
    EXPECT_FALSE(recoveryStopsHere(rp.header(), &apply));
    EXPECT_EQ(GetLatestXTime(), T - 5);

    recoveryTargetInclusive = false;
    TestRecord commit = xact_record(kCommit, 700, T);
    // Stopping before the commit still records its transaction id and time in the recoveryStop
    // variables, but the latest transaction time stays at T - 5 because the commit's effects are
    // not replayed.
    EXPECT_TRUE(recoveryStopsHere(commit.header(), &apply));
    EXPECT_EQ(rec.messages(LOG).back(), "recovery stopping before commit of transaction 700, time " + when);
    EXPECT_EQ(GetLatestXTime(), T - 5) << "a commit not applied is not the latest";
    EXPECT_EQ(recoveryStopXid, 700u);
    EXPECT_EQ(recoveryStopTime, T);
    EXPECT_FALSE(recoveryStopAfter);

    recoveryTargetInclusive = true;
    // The same record with the target now inclusive. It will be applied, so the latest time moves
    // from T - 5 to T.
    EXPECT_TRUE(recoveryStopsHere(commit.header(), &apply));
    EXPECT_EQ(rec.messages(LOG).back(), "recovery stopping after commit of transaction 700, time " + when);
    EXPECT_EQ(GetLatestXTime(), T);
    EXPECT_TRUE(recoveryStopAfter);

    TestRecord abort = xact_record(kAbort, 700, T);
    EXPECT_TRUE(recoveryStopsHere(abort.header(), &apply));
    EXPECT_EQ(rec.messages(LOG).back(), "recovery stopping after abort of transaction 700, time " + when);
    recoveryTargetInclusive = false;
    EXPECT_TRUE(recoveryStopsHere(abort.header(), &apply));
    EXPECT_EQ(rec.messages(LOG).back(), "recovery stopping before abort of transaction 700, time " + when);

    // A restore point of the full 64 bytes matches on those bytes and is reported without overrun.
    recoveryTarget = TARGET_NAME;
    std::string full(64, 'q');
    // Set directly because the configuration reader refuses names over 63 characters. The string
    // full must stay alive as long as the global points to it.
    recoveryTargetName = const_cast<char *>(full.c_str());
    TestRecord named = restore_point_record(full.c_str(), T);
    EXPECT_TRUE(recoveryStopsHere(named.header(), &apply));
    // The name in the record has no terminating zero, so reading it as a plain string would run
    // past the field. The report and recoveryStopName keep 63 characters, leaving the last byte
    // for the terminator.
    EXPECT_EQ(rec.messages(LOG).back(),
              "recovery stopping at restore point \"" + std::string(63, 'q') + "\", time " + when);
    EXPECT_EQ(std::string(recoveryStopName), std::string(63, 'q'));
}

TEST_F(RecoveryConfigTest, PauseHoldsReplayUntilResumed)
{
    EXPECT_FALSE(RecoveryIsPaused());
    // Must be set before recoveryPausesHere is called, which would otherwise have nothing to wait
    // for. The child clears the flag from another process, so this works only because the flag
    // lies in memory that both share.
    SetRecoveryPause(true);
    EXPECT_TRUE(RecoveryIsPaused());
    // Empties the stdio buffers before the fork so the child does not inherit output that is still
    // waiting and could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        usleep(300 * 1000);
        SetRecoveryPause(false);
        // _exit skips exit handlers and destructors, so the child neither tears down the parent's
        // cluster nor runs on into the rest of the test program.
        _exit(0);
    }
    ReportRecorder rec;
    auto start = std::chrono::steady_clock::now();
    recoveryPausesHere();
    auto waited = std::chrono::steady_clock::now() - start;
    int status;
    // Collects the child so that it does not stay behind as a zombie.
    waitpid(pid, &status, 0);
    EXPECT_FALSE(RecoveryIsPaused());
    EXPECT_GE(waited, std::chrono::milliseconds(300)) << "held while paused";
    // 300 ms of sleep plus up to a second until the resume is noticed comes to about 1300 ms. The
    // rest of the 2500 ms is slack for a busy machine.
    EXPECT_LT(waited, std::chrono::milliseconds(2500)) << "resumed within a second";
    // Exactly one report: the pause is announced once and not repeated while waiting.
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].message, "recovery has paused");
}

TEST_F(RecoveryConfigTest, PromotionByTriggerFileOrPromoteFile)
{
    std::string trigger = cluster_->harness().data_dir() + "/go";
    // A promotion once seen lasts as long as the process: each run looks from a fresh one.
    std::string got = run_in_child([&] {
        std::string out;
        auto step = [&](const char *what, bool value) { out += std::string(what) + (value ? "=t " : "=f "); };
        step("unconfigured", CheckForStandbyTrigger());
        TriggerFile = const_cast<char *>(trigger.c_str());
        step("absent", CheckForStandbyTrigger());
        touch(trigger);
        ReportRecorder rec;
        // Finding the trigger file also removes it, hence "kept=f". The next call still answers
        // true although the file is gone, so the answer comes from memory and not from the disk.
        step("present", CheckForStandbyTrigger());
        step("logged", rec.has(LOG, "trigger file found: " + trigger));
        step("kept", exists(trigger.c_str()));
        // Once seen, it stays seen.
        step("again", CheckForStandbyTrigger());
        // A promotion seen through the trigger file does not make CheckPromoteSignal true. That
        // function looks for the file "promote" and removes it once found.
        step("signal", CheckPromoteSignal());
        touch("promote");
        step("signalled", CheckPromoteSignal());
        step("signal file kept", exists("promote"));
        return out;
    });
    EXPECT_EQ(got, "unconfigured=f absent=f present=t logged=t kept=f again=t signal=f signalled=t "
                   "signal file kept=f ");
}

TEST_F(RecoveryConfigTest, CompletedArchiveRecoveryRenamesTheFile)
{
    write_conf("restore_command = 'true'\n");
    // An older recovery.done is already there. The rename has to replace it, which the content
    // check further down confirms.
    write_conf("old", "recovery.done");
    touch("qx_xlog/RECOVERYXLOG");
    touch("qx_xlog/RECOVERYHISTORY");
    // Set by hand because this test never reads the file it has written.
    InArchiveRecovery = true;
    ThisTimeLineID = 1;
    ReportRecorder rec;
    exitArchiveRecovery(1, 0, 1);
    EXPECT_FALSE(InArchiveRecovery);
    // The file stays until the end-of-recovery checkpoint has recorded the new timeline.
    EXPECT_TRUE(exists("recovery.conf"));
    EXPECT_FALSE(rec.has(LOG, "archive recovery complete"));
    // A separate step after exitArchiveRecovery, and the one that logs completion. If the file
    // vanished earlier, a crash before the checkpoint would restart without archive recovery.
    RenameRecoveryCommandFile();
    EXPECT_FALSE(exists("recovery.conf"));
    Bytes done = read_file("recovery.done");
    EXPECT_EQ(std::string(done.begin(), done.end()), "restore_command = 'true'\n");
    // The temporary files that restores leave in qx_xlog must be gone once both steps have run.
    EXPECT_FALSE(exists("qx_xlog/RECOVERYXLOG"));
    EXPECT_FALSE(exists("qx_xlog/RECOVERYHISTORY"));
    EXPECT_TRUE(rec.has(LOG, "archive recovery complete"));

    // On a new timeline its first segment is a copy of the old timeline's last one.
    write_conf("restore_command = 'true'\n");
    ThisTimeLineID = 2;
    // The arguments name the old timeline 1 and its last segment, log 0 segment 1. ThisTimeLineID
    // is 2 by now, so that segment must also exist under timeline 2 with identical bytes.
    exitArchiveRecovery(1, 0, 1);
    EXPECT_EQ(read_file(segment_path(0, 1, 2)), read_file(segment_path(0, 1, 1)));
    // The fixture's reset does not cover this global, so the test puts it back itself before the
    // cluster is torn down.
    ThisTimeLineID = 1;
}

} // namespace
