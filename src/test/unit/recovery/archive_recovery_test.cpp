// Archive recovery from the cluster's own log: the consistent point, the
// refusal to end before it, and the new timeline that recovery ends on.

#include "recovery/recovery_cluster.h"

#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "storage/proc.h"
#include "storage/qmsignal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

// Records of 16 bytes of data (48 bytes in the log); the start of the last one.
XLogRecPtr write_records(ProcHarness &harness, int count)
{
    auto reports = run_and_kill(harness, [count](HarnessChild &self) {
        const char payload[16] = "record";
        for (int i = 0; i < count; i++)
            (void) insert_record(RM_XLOG_ID, WAL_NOOP, payload, sizeof(payload));
        self.report(lsn_text(LastInsertedRecordStart));
    });
    return reports.empty() ? XLogRecPtr{0, 0} : parse_lsn(reports.back());
}

constexpr uint32 kRecordSpan = 48;

class ArchiveRecoveryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(cluster_.start().status, 0);
        last_ = write_records(cluster_.harness(), 10);
        end_ = {last_.xlogid, last_.xrecoff + kRecordSpan};
        cluster_.restart();
    }
    std::string path(const std::string &name) { return cluster_.harness().data_dir() + "/" + name; }
    void write_recovery_conf()
    {
        std::ofstream(path("recovery.conf")) << "restore_command = 'false'\n";
    }
    void set_min_recovery_point(XLogRecPtr p)
    {
        cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.minRecoveryPoint = p; });
    }
    RecoveryCluster cluster_;
    XLogRecPtr last_;
    XLogRecPtr end_;
};

TEST_F(ArchiveRecoveryTest, EndsOnANewTimelineWithItsHistory)
{
    write_recovery_conf();
    auto r = cluster_.start();
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(log_has(r.log, "starting archive recovery")) << r.log;
    // The supervisor is told that replay began (it would start the checkpointer).
    EXPECT_TRUE(CheckQxmasterSignal(QMREQ_REPLAY_BEGUN));
    EXPECT_FALSE(log_has(r.log, "automatic recovery in progress")) << r.log;
    // Without a minimum recovery point the checkpoint's redo position is the consistent point.
    EXPECT_EQ(lsn_text(position_after(r.log, "consistent recovery state reached at")), "0/1000080") << r.log;
    EXPECT_LT(r.log.find("consistent recovery state reached"), r.log.find("redo starts at")) << r.log;
    EXPECT_EQ(lsn_text(position_after(r.log, "redo done at")), lsn_text(last_)) << r.log;
    EXPECT_TRUE(log_has(r.log, "selected new timeline ID: 2")) << r.log;
    EXPECT_TRUE(log_has(r.log, "archive recovery complete")) << r.log;
    EXPECT_TRUE(exists(path("qx_xlog/00000002.history")));
    EXPECT_TRUE(exists(path("qx_xlog/000000020000000000000001")));
    EXPECT_TRUE(exists(path("recovery.done")));
    EXPECT_FALSE(exists(path("recovery.conf")));
    ControlFileData cf = cluster_.control_file();
    EXPECT_EQ(cf.state, STATE_IN_PRODUCTION);
    EXPECT_EQ(cf.checkPointCopy.ThisTimeLineID, 2u);

    // The new timeline carries on: work written on it is found by the next crash recovery.
    XLogRecPtr later = write_records(cluster_.harness(), 3);
    cluster_.restart();
    r = cluster_.start();
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(log_has(r.log, "automatic recovery in progress")) << r.log;
    EXPECT_EQ(lsn_text(position_after(r.log, "redo done at")), lsn_text(later)) << r.log;
    EXPECT_FALSE(log_has(r.log, "selected new timeline ID")) << r.log;
}

// The minimum recovery point at the end of the log is reached; one byte past it is not.
TEST_F(ArchiveRecoveryTest, ConsistencyNeedsTheMinimumRecoveryPoint)
{
    write_recovery_conf();
    set_min_recovery_point(end_);
    auto r = cluster_.start();
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(lsn_text(position_after(r.log, "consistent recovery state reached at")), lsn_text(end_)) << r.log;
    EXPECT_LT(r.log.find("redo starts at"), r.log.find("consistent recovery state reached")) << r.log;
}

TEST_F(ArchiveRecoveryTest, LogEndingBeforeTheMinimumRecoveryPointIsRefused)
{
    write_recovery_conf();
    set_min_recovery_point({end_.xlogid, end_.xrecoff + 1});
    auto r = cluster_.start();
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(log_has(r.log, "consistent recovery state reached")) << r.log;
    EXPECT_TRUE(log_has(r.log, "WAL ends before consistent recovery point")) << r.log;
    EXPECT_FALSE(log_has(r.log, "selected new timeline ID")) << r.log;
    EXPECT_TRUE(exists(path("recovery.conf")));
}

// Crash recovery has no consistent point to wait for: the same minimum recovery point is no reason to stop.
TEST_F(ArchiveRecoveryTest, CrashRecoveryIgnoresAnUnreachedMinimumRecoveryPoint)
{
    set_min_recovery_point({end_.xlogid, end_.xrecoff + 1});
    auto r = cluster_.start();
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(log_has(r.log, "consistent recovery state reached")) << r.log;
    EXPECT_EQ(lsn_text(position_after(r.log, "redo done at")), lsn_text(last_)) << r.log;
}

} // namespace
