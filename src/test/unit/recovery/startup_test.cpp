// Start-up and crash recovery, black-box: a cluster writes WAL from a
// backend, every process is killed, and the next start replays the log.

#include "recovery/recovery_cluster.h"

#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/heapam_xlog.h"
#include "access/rmgr.h"
#include "storage/proc.h"
#include "storage/qmsignal.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

struct Written {
    TransactionId max_xid = 0;
    XLogRecPtr last_start = {0, 0};
    int commits = 0;
};

Written parse_report(Written w, const std::string &line)
{
    std::istringstream in(line);
    TransactionId xid;
    std::string lsn;
    if (!(in >> xid >> lsn))
        return w;
    w.max_xid = std::max(w.max_xid, xid);
    w.last_start = parse_lsn(lsn);
    w.commits++;
    return w;
}

// Lets a writer commit count records, reads every report, and kills it with SIGKILL.
Written write_then_kill(ProcHarness &harness, int count)
{
    Written w;
    for (const std::string &line : run_and_kill(harness, [count](HarnessChild &self) {
             for (int i = 0; i < count; i++)
                 commit_and_report(self);
         }))
        w = parse_report(w, line);
    return w;
}

std::string next_xid_report()
{
    return std::to_string(ReadNewTransactionId());
}

class StartupTest : public ::testing::Test {
  protected:
    // A first start, a few commits, a kill, crash recovery and a clean stop; the commits.
    Written crash_recover_and_stop()
    {
        EXPECT_EQ(cluster_.start().status, 0);
        Written w = write_then_kill(cluster_.harness(), 3);
        cluster_.restart();
        auto r = cluster_.start([] {
            ShutdownXLOG(0, 0);
            return std::string("stopped");
        });
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_EQ(r.after, "stopped");
        return w;
    }
    RecoveryCluster cluster_;
};

TEST_F(StartupTest, FirstStartOfNewClusterReplaysNothing)
{
    ControlFileData before = cluster_.control_file();
    auto r = cluster_.start();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(log_has(r.log, "database system was shut down at ")) << "[" << r.log << "]";
    EXPECT_FALSE(log_has(r.log, "redo starts")) << r.log;
    EXPECT_FALSE(log_has(r.log, "not properly shut down")) << r.log;
    ControlFileData after = cluster_.control_file();
    EXPECT_EQ(after.state, STATE_IN_PRODUCTION);
    // No replay, no end-of-recovery checkpoint.
    EXPECT_TRUE(XLByteEQ(after.checkPoint, before.checkPoint));
}

TEST_F(StartupTest, CrashRecoveryReplaysFlushedWorkAndMovesNextXidPastIt)
{
    ASSERT_EQ(cluster_.start().status, 0);
    Written w = write_then_kill(cluster_.harness(), 40);
    ASSERT_EQ(w.commits, 40);
    cluster_.restart();

    auto r = cluster_.start([] {
        return std::to_string(ReadNewTransactionId()) + " " + std::to_string(ShmemVariableCache->latestCompletedXid);
    });
    ASSERT_EQ(r.status, 0) << r.log;
    // Crash recovery asks nothing of the supervisor: it starts no checkpointer for it.
    EXPECT_FALSE(CheckQxmasterSignal(QMREQ_REPLAY_BEGUN));
    EXPECT_TRUE(log_has(r.log, "database system was interrupted; last known up at ")) << r.log;
    EXPECT_TRUE(log_has(r.log, "database system was not properly shut down; automatic recovery in progress")) << r.log;
    // Replay begins right after the bootstrap checkpoint record and ends at the last flushed record.
    EXPECT_EQ(lsn_text(position_after(r.log, "redo starts at")), "0/1000080") << r.log;
    EXPECT_EQ(lsn_text(position_after(r.log, "redo done at")), lsn_text(w.last_start)) << r.log;
    // Every xid in the log was replayed: none is handed out again, and all before the next have ended.
    TransactionId next = 0, latest = 0;
    ASSERT_EQ(sscanf(r.after.c_str(), "%u %u", &next, &latest), 2) << r.after;
    EXPECT_TRUE(TransactionIdPrecedes(w.max_xid, next)) << r.after;
    EXPECT_EQ(latest, next - 1);

    ControlFileData cf = cluster_.control_file();
    EXPECT_EQ(cf.state, STATE_IN_PRODUCTION);
    // The end-of-recovery checkpoint lies after the replayed log and remembers the one before.
    EXPECT_TRUE(XLByteLT(w.last_start, cf.checkPoint)) << lsn_text(cf.checkPoint);
    EXPECT_EQ(lsn_text(cf.prevCheckPoint), "0/1000020");
    EXPECT_TRUE(TransactionIdPrecedes(w.max_xid, cf.checkPointCopy.nextXid));
}

// A committed transaction reads as committed after the crash; one still running reads as neither.
TEST_F(StartupTest, CommittedAndRunningTransactionsAfterCrashRecovery)
{
    ASSERT_EQ(cluster_.start().status, 0);
    auto reports = run_and_kill(cluster_.harness(), [](HarnessChild &self) {
        commit_and_report(self);
        // B: assigned, logged and flushed, never committed.
        StartTransactionCommand();
        TransactionId b = GetCurrentTransactionId();
        const char payload[16] = "running";
        (void) insert_record(RM_XLOG_ID, WAL_NOOP, payload, sizeof(payload));
        self.report(std::to_string(b));
    });
    ASSERT_EQ(reports.size(), 2u);
    TransactionId a = TransactionId(std::stoul(reports[0]));
    TransactionId b = TransactionId(std::stoul(reports[1]));
    cluster_.restart();

    auto r = cluster_.start([a, b] {
        return std::to_string(TransactionIdDidCommit(a)) + std::to_string(TransactionIdDidAbort(a)) + " " +
               std::to_string(TransactionIdDidCommit(b)) + std::to_string(TransactionIdDidAbort(b)) + " " +
               std::to_string(TransactionIdPrecedes(b, ReadNewTransactionId()));
    });
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.after, "10 00 1") << r.log;
}

TEST_F(StartupTest, WorkAfterRecoveryContinuesTheLogAndSurvivesTheNextCrash)
{
    ASSERT_EQ(cluster_.start().status, 0);
    Written first = write_then_kill(cluster_.harness(), 5);
    cluster_.restart();
    ASSERT_EQ(cluster_.start().status, 0);
    // Inserted after the end-of-recovery checkpoint, on the page recovery read last.
    Written second = write_then_kill(cluster_.harness(), 5);
    ASSERT_EQ(second.commits, 5);
    EXPECT_TRUE(XLByteLT(first.last_start, second.last_start));
    EXPECT_LT(first.max_xid, second.max_xid);
    cluster_.restart();

    auto r = cluster_.start(next_xid_report);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(lsn_text(position_after(r.log, "redo done at")), lsn_text(second.last_start)) << r.log;
    EXPECT_TRUE(TransactionIdPrecedes(second.max_xid, TransactionId(std::stoul(r.after))));
}

TEST_F(StartupTest, AfterCleanStopTheNextStartReplaysNothing)
{
    Written w = crash_recover_and_stop();
    EXPECT_EQ(cluster_.control_file().state, STATE_SHUT_DOWN);
    cluster_.restart();

    auto r = cluster_.start(next_xid_report);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(log_has(r.log, "database system was shut down at ")) << r.log;
    EXPECT_FALSE(log_has(r.log, "redo starts")) << r.log;
    EXPECT_FALSE(log_has(r.log, "redo done")) << r.log;
    EXPECT_FALSE(log_has(r.log, "automatic recovery")) << r.log;
    EXPECT_TRUE(TransactionIdPrecedes(w.max_xid, TransactionId(std::stoul(r.after))));
}

// Crash recovery reaches consistency only at its end: a page the log needed and never found is a PANIC there.
TEST_F(StartupTest, CrashRecoveryRefusesToEndWithReferencesToMissingPages)
{
    ASSERT_EQ(cluster_.start().status, 0);
    (void) run_and_kill(cluster_.harness(), [](HarnessChild &) {
        xl_heap_delete xlrec;
        memset(&xlrec, 0, sizeof(xlrec));
        xlrec.target.node = {1663, 1, 99999};
        ItemPointerSet(&xlrec.target.tid, 5, 1);
        (void) insert_record(RM_HEAP_ID, XLOG_HEAP_DELETE, &xlrec, SizeOfHeapDelete);
    });
    cluster_.restart();
    auto r = cluster_.start();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(log_has(r.log, "redo done at")) << r.log;
    EXPECT_TRUE(log_has(r.log, "WARNING:  01000: page 5 of relation base/1/99999 does not exist")) << r.log;
    EXPECT_TRUE(log_has(r.log, "PANIC:  XX000: WAL contains references to invalid pages")) << r.log;
    EXPECT_NE(cluster_.control_file().state, STATE_IN_PRODUCTION);
}

// How the last stop is reported, for each state the control file can hold, and whether the start replays: after
// anything but a clean stop, and after a clean one when a backup label or a recovery command file asks for it.
TEST_F(StartupTest, ReportsHowTheServerStopped)
{
    enum Beside { NOTHING, RECOVERY_CONF, BACKUP_LABEL }; // what the start finds beside the control file
    struct Case {
        ClusterState state;
        const char *message;
        const char *hint;
        bool replays;
        Beside beside = NOTHING;
    };
    const Case cases[] = {
        {STATE_SHUT_DOWN, "database system was shut down at ", nullptr, false},
        {STATE_SHUT_DOWN_IN_RECOVERY, "database system was shut down in recovery at ", nullptr, true},
        {STATE_SHUTTING_DOWN, "database system shutdown was interrupted; last known up at ", nullptr, true},
        {STATE_IN_CRASH_RECOVERY, "database system was interrupted while in recovery at ",
         "This probably means that some data is corrupted", true},
        {STATE_IN_ARCHIVE_RECOVERY, "database system was interrupted while in recovery at log time ",
         "If this has occurred more than once some data might be corrupted", true},
        {STATE_IN_PRODUCTION, "database system was interrupted; last known up at ", nullptr, true},
        // Archive recovery from the cluster's own log (the archive has nothing); before the label's case, whose
        // backup start point stays in the control file.
        {STATE_SHUT_DOWN, "database system was shut down at ", nullptr, true, RECOVERY_CONF},
        {STATE_SHUT_DOWN, "database system was shut down at ", nullptr, true, BACKUP_LABEL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.message) + " beside: " + std::to_string(c.beside));
        cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.state = c.state; });
        if (c.beside == RECOVERY_CONF)
            cluster_.write_data_file("recovery.conf", "restore_command = 'false'\n");
        if (c.beside == BACKUP_LABEL)
            cluster_.write_backup_label(cluster_.control_file().checkPoint);
        auto r = cluster_.start();
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_TRUE(log_has(r.log, c.message)) << r.log;
        if (c.hint != nullptr) {
            EXPECT_TRUE(log_has(r.log, c.hint)) << r.log;
        }
        // Archive recovery says so in its own words.
        EXPECT_EQ(log_has(r.log, "automatic recovery in progress"), c.replays && c.beside != RECOVERY_CONF) << r.log;
        EXPECT_EQ(log_has(r.log, "starting archive recovery"), c.beside == RECOVERY_CONF) << r.log;
        // Nothing follows the checkpoint record.
        EXPECT_EQ(log_has(r.log, "redo is not required"), c.replays) << r.log;
        EXPECT_EQ(cluster_.control_file().state, STATE_IN_PRODUCTION);
        cluster_.restart();
    }
}

TEST_F(StartupTest, ControlFileStateOutsideTheKnownOnesIsRefused)
{
    for (uint32 state : {uint32(STATE_STARTING_UP), uint32(STATE_IN_PRODUCTION) + 1}) {
        cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.state = ClusterState(state); });
        auto r = cluster_.start();
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(log_has(r.log, "control file contains invalid data")) << r.log;
        cluster_.restart();
    }
}

// A link must leave room for a short page header before it and a record header after it.
TEST_F(StartupTest, CheckpointLinkOffsetOutsideAPageIsRefused)
{
    struct Case {
        uint32 off;
        bool accepted;
    };
    const Case cases[] = {
        {0, false},
        {uint32(SizeOfXLogShortPHD) - 8, false},
        {uint32(SizeOfXLogShortPHD), true},
        {uint32(XLOG_BLCKSZ - SizeOfXLogRecord), true},
        {uint32(XLOG_BLCKSZ - SizeOfXLogRecord) + 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.off);
        // The second page: past the first page's long header.
        cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.checkPoint = {0, 0x1000000 + XLOG_BLCKSZ + c.off}; });
        auto r = cluster_.start();
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(log_has(r.log, "control file contains invalid data"), !c.accepted) << r.log;
        // An accepted link is read, and nothing is there.
        EXPECT_EQ(log_has(r.log, "invalid primary checkpoint record"), c.accepted) << r.log;
        cluster_.restart();
    }
}

// A log that ends exactly on a page boundary is continued on the next page.
TEST_F(StartupTest, LogEndingOnAPageBoundaryIsContinuedAfterIt)
{
    ASSERT_EQ(cluster_.start().status, 0);
    auto reports = run_and_kill(cluster_.harness(), [](HarnessChild &self) {
        static char payload[XLOG_BLCKSZ];
        // Up to the next page boundary: a filler first when the room left is too small for one exact record.
        uint32 len = 0;
        for (;;) {
            uint32 off = GetXLogInsertRecPtr().xrecoff % XLOG_BLCKSZ;
            uint32 room = XLOG_BLCKSZ - (off == 0 ? SizeOfXLogShortPHD : off);
            len = room < SizeOfXLogRecord + 8 ? 64 : room - SizeOfXLogRecord;
            (void) insert_record(RM_XLOG_ID, WAL_NOOP, payload, len);
            if (len != 64)
                break;
        }
        self.report(lsn_text(LastInsertedRecordStart));
        XLogRecPtr end = LastInsertedRecordStart;
        end.xrecoff += SizeOfXLogRecord + len;
        self.report(lsn_text(end));
    });
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_EQ(parse_lsn(reports[1]).xrecoff % XLOG_BLCKSZ, 0u) << reports[0] << " " << reports[1];
    cluster_.restart();
    auto r = cluster_.start();
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(lsn_text(position_after(r.log, "redo done at")), reports[0]) << r.log;

    Written w = write_then_kill(cluster_.harness(), 3);
    EXPECT_TRUE(XLByteLT(parse_lsn(reports[1]), w.last_start));
    cluster_.restart();
    r = cluster_.start();
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(lsn_text(position_after(r.log, "redo done at")), lsn_text(w.last_start)) << r.log;
}

// A primary link to a record that is no checkpoint (a commit) falls back to the previous checkpoint and forces replay.
TEST_F(StartupTest, UnreadablePrimaryCheckpointFallsBackToThePreviousOne)
{
    Written w = crash_recover_and_stop();
    ControlFileData cf = cluster_.control_file();
    cluster_.restart();

    cluster_.rewrite_control_file([&](ControlFileData &c) { c.checkPoint = w.last_start; });
    auto r = cluster_.start();
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(log_has(r.log, "invalid resource manager ID in primary checkpoint record")) << r.log;
    EXPECT_EQ(lsn_text(position_after(r.log, "using previous checkpoint record at")), lsn_text(cf.prevCheckPoint))
        << r.log;
    EXPECT_TRUE(log_has(r.log, "automatic recovery in progress")) << r.log;
    EXPECT_TRUE(log_has(r.log, "redo starts at")) << r.log;
    cluster_.restart();

    // Neither checkpoint readable: no guessing further back.
    cluster_.rewrite_control_file([&](ControlFileData &c) {
        c.checkPoint = w.last_start;
        c.prevCheckPoint = w.last_start;
    });
    r = cluster_.start();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(log_has(r.log, "invalid resource manager ID in secondary checkpoint record")) << r.log;
    EXPECT_TRUE(log_has(r.log, "could not locate a valid checkpoint record")) << r.log;
}

/*
 * The kill test: a writer reports each commit once its flush returned; it
 * is killed at a random moment, and recovery must find every reported
 * commit. Twenty kill points per run, on one cluster restarted each time.
 */
TEST_F(StartupTest, EveryReportedCommitSurvivesAKillAtARandomMoment)
{
    constexpr int kRounds = 20;
    std::mt19937 rng(std::random_device{}());
    ASSERT_EQ(cluster_.start().status, 0);
    int total = 0;
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE(round);
        HarnessChild &writer =
            cluster_.harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
                for (;;)
                    commit_and_report(self);
            });
        ASSERT_EQ(writer.next_report(), "ready");
        usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
        kill(writer.pid(), SIGKILL);
        cluster_.harness().wait_child(writer);
        Written w;
        for (std::string line = writer.next_report(100); line != "<eof>" && line != "<timeout>";
             line = writer.next_report(100))
            w = parse_report(w, line);
        total += w.commits;
        cluster_.restart();

        auto r = cluster_.start(next_xid_report);
        ASSERT_EQ(r.status, 0) << r.log;
        if (w.commits == 0)
            continue;
        XLogRecPtr done = position_after(r.log, "redo done at");
        EXPECT_TRUE(XLByteLE(w.last_start, done)) << lsn_text(w.last_start) << " " << r.log;
        EXPECT_TRUE(TransactionIdPrecedes(w.max_xid, TransactionId(std::stoul(r.after))));
    }
    RecordProperty("reported_commits", total);
}

} // namespace
