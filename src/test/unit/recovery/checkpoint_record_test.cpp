// The checks of the checkpoint record recovery starts from, and the
// context that replay adds to the reports of a failing redo routine.

#include "recovery/recovery_cluster.h"

#include "access/clog.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/qx_control.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class CheckpointRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(cluster_.start().status, 0); }
    RecoveryCluster cluster_;
};

TEST_F(CheckpointRecordTest, EachBadRecordIsNamedAndNeitherCheckpointIsGuessedAround)
{
    // Records that are not checkpoints, each to be named as one: their starts, then the end of the log.
    auto reports = run_and_kill(cluster_.harness(), [](HarnessChild &self) {
        int page = 0;
        self.report(lsn_text(insert_record(RM_CLOG_ID, CLOG_REC_ZEROPAGE, &page, sizeof(page))));
        const char small[16] = "no checkpoint";
        self.report(lsn_text(insert_record(RM_XLOG_ID, WAL_NOOP, small, sizeof(small))));
        self.report(lsn_text(insert_record(RM_XLOG_ID, WAL_CHECKPOINT_ONLINE, small, sizeof(small))));
        XLogRecPtr end = LastInsertedRecordStart;
        end.xrecoff += 48;
        self.report(lsn_text(end));
    });
    ASSERT_EQ(reports.size(), 4u);
    cluster_.restart();

    struct Case {
        XLogRecPtr link;
        const char *primary;
        const char *secondary;
    };
    const Case cases[] = {
        {parse_lsn(reports[0]), "invalid resource manager ID in primary checkpoint record",
         "invalid resource manager ID in secondary checkpoint record"},
        {parse_lsn(reports[1]), "invalid xl_info in primary checkpoint record",
         "invalid xl_info in secondary checkpoint record"},
        {parse_lsn(reports[2]), "invalid length of primary checkpoint record",
         "invalid length of secondary checkpoint record"},
        {parse_lsn(reports[3]), "invalid primary checkpoint record", "invalid secondary checkpoint record"},
        {{0, 0x1000000 + XLOG_BLCKSZ + 8}, "invalid primary checkpoint link in control file",
         "invalid secondary checkpoint link in control file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.primary);
        cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.prevCheckPoint = c.link; });
        // The primary link is checked for its place when the control file is read: only the secondary can be bad there.
        if (c.link.xrecoff % XLOG_BLCKSZ >= SizeOfXLogShortPHD)
            cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.checkPoint = c.link; });
        else
            cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.checkPoint = parse_lsn(reports[1]); });
        auto r = cluster_.start();
        EXPECT_NE(r.status, 0);
        if (c.link.xrecoff % XLOG_BLCKSZ >= SizeOfXLogShortPHD) {
            EXPECT_TRUE(log_has(r.log, c.primary)) << r.log;
        }
        EXPECT_TRUE(log_has(r.log, c.secondary)) << r.log;
        EXPECT_TRUE(log_has(r.log, "PANIC:  XX000: could not locate a valid checkpoint record")) << r.log;
        EXPECT_FALSE(log_has(r.log, "redo starts")) << r.log;
        cluster_.restart();
    }
}

// Where the starting checkpoint's redo position lies decides whether replay is needed and allowed.
TEST_F(CheckpointRecordTest, RedoPositionBeforeTheRecordForcesReplayOnlyForAnOnlineCheckpoint)
{
    auto reports = run_and_kill(cluster_.harness(), [](HarnessChild &self) {
        const char payload[16] = "before";
        XLogRecPtr noop = insert_record(RM_XLOG_ID, WAL_NOOP, payload, sizeof(payload));
        CheckPointRecord checkPoint = ControlFile->checkPointCopy;
        checkPoint.redo = noop;
        self.report(lsn_text(noop));
        self.report(lsn_text(insert_record(RM_XLOG_ID, WAL_CHECKPOINT_SHUTDOWN, &checkPoint, sizeof(checkPoint))));
        self.report(lsn_text(insert_record(RM_XLOG_ID, WAL_CHECKPOINT_ONLINE, &checkPoint, sizeof(checkPoint))));
        // Past its own record.
        checkPoint.redo = GetXLogInsertRecPtr();
        checkPoint.redo.xrecoff += SizeOfCheckpointRecord + 8;
        self.report(lsn_text(insert_record(RM_XLOG_ID, WAL_CHECKPOINT_ONLINE, &checkPoint, sizeof(checkPoint))));
    });
    ASSERT_EQ(reports.size(), 4u);
    cluster_.restart();

    struct Case {
        const std::string &link;
        const char *expected; // the PANIC, or null when the start succeeds
    };
    const Case cases[] = {
        {reports[1], "invalid redo record in shutdown checkpoint"},
        {reports[3], "invalid redo in checkpoint record"},
        {reports[2], nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        // A clean stop: only the redo position can ask for replay.
        cluster_.rewrite_control_file([&](ControlFileData &cf) {
            cf.checkPoint = parse_lsn(c.link);
            cf.state = STATE_SHUT_DOWN;
        });
        auto r = cluster_.start();
        if (c.expected != nullptr) {
            EXPECT_NE(r.status, 0);
            EXPECT_TRUE(log_has(r.log, std::string("PANIC:  XX000: ") + c.expected)) << r.log;
            EXPECT_FALSE(log_has(r.log, "redo starts")) << r.log;
        } else {
            ASSERT_EQ(r.status, 0) << r.log;
            EXPECT_TRUE(log_has(r.log, "automatic recovery in progress")) << r.log;
            EXPECT_EQ(lsn_text(position_after(r.log, "redo starts at")), reports[0]) << r.log;
            EXPECT_EQ(lsn_text(position_after(r.log, "redo done at")), reports[3]) << r.log;
        }
        cluster_.restart();
    }
}

// A redo routine's report carries the record being replayed.
TEST_F(CheckpointRecordTest, ReplayErrorsNameTheRecord)
{
    (void) run_and_kill(cluster_.harness(), [](HarnessChild &) {
        CheckPointRecord checkPoint;
        memset(&checkPoint, 0, sizeof(checkPoint));
        checkPoint.ThisTimeLineID = 7;
        checkPoint.nextXid = FirstNormalTransactionId;
        (void) insert_record(RM_XLOG_ID, WAL_CHECKPOINT_ONLINE, &checkPoint, sizeof(checkPoint));
    });
    cluster_.restart();
    auto r = cluster_.start();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(log_has(r.log, "unexpected timeline ID 7 (should be 1) in checkpoint record")) << r.log;
    EXPECT_TRUE(log_has(r.log, "CONTEXT:  xlog redo checkpoint: redo 0/0; tli 7;")) << r.log;
}

// A manager that describes its record with nothing adds no empty context line.
TEST_F(CheckpointRecordTest, AnEmptyDescriptionAddsNoContext)
{
    (void) run_and_kill(cluster_.harness(), [](HarnessChild &) {
        const char payload[16] = "hash";
        (void) insert_record(RM_HASH_ID, 0, payload, sizeof(payload));
    });
    cluster_.restart();
    auto r = cluster_.start();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(log_has(r.log, "hash_redo: unimplemented")) << r.log;
    EXPECT_FALSE(log_has(r.log, "CONTEXT:")) << r.log;
}

} // namespace
