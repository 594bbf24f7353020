// What start-up refuses: a backup label whose checkpoint cannot be used, a
// label that disagrees with the control file, a checkpoint whose next
// transaction ID is not a normal one (each before anything is changed), and
// a recovery target met before the consistent point. And what a usable label
// does: it is set aside once recovery from it has begun.

#include "recovery/recovery_cluster.h"

#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/qx_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool same_control_file(const ControlFileData &a, const ControlFileData &b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

class StartupChecksTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(cluster_.start().status, 0); }

    std::string data_file(const char *name) { return cluster_.harness().data_dir() + "/" + name; }

    void write_label(XLogRecPtr checkpoint, const std::string &extra = "") { cluster_.write_backup_label(checkpoint, extra); }

    RecoveryCluster cluster_;
};

// Each refusal comes before the first control file write and before the label is set aside.
TEST_F(StartupChecksTest, UnusableBackupLabelIsRefusedBeforeAnythingChanges)
{
    auto reports = run_and_kill(cluster_.harness(), [](HarnessChild &self) {
        const char payload[16] = "no checkpoint";
        XLogRecPtr noop = insert_record(RM_XLOG_ID, WAL_NOOP, payload, sizeof(payload));
        self.report(lsn_text(noop));
        // An online checkpoint whose redo position is inside the record before it: nothing starts there.
        CheckPointRecord checkPoint = ControlFile->checkPointCopy;
        checkPoint.redo = noop;
        checkPoint.redo.xrecoff += 8;
        self.report(lsn_text(insert_record(RM_XLOG_ID, WAL_CHECKPOINT_ONLINE, &checkPoint, sizeof(checkPoint))));
        self.report(lsn_text(ControlFile->checkPoint));
    });
    ASSERT_EQ(reports.size(), 3u);
    cluster_.restart();

    const std::string removeHint = std::string("HINT:  If you are not restoring from a backup, try removing the file \"");
    struct Case {
        XLogRecPtr link;
        const char *extra;
        const char *logged;   // the LOG line naming the fault, if any
        const char *fatal;
        const char *hint;
    };
    const Case cases[] = {
        // Inside the segment's long page header.
        {{0, 0x1000000 + 8}, "", "invalid checkpoint link in backup_label file",
         "could not locate required checkpoint record", nullptr},
        {parse_lsn(reports[0]), "", "invalid xl_info in checkpoint record", "could not locate required checkpoint record",
         nullptr},
        {parse_lsn(reports[1]), "", nullptr, "could not find redo location referenced by checkpoint record", nullptr},
        // A backup of a standby needs a control file that was copied in archive recovery.
        {parse_lsn(reports[2]), "BACKUP METHOD: streamed\nBACKUP FROM: standby\n", nullptr,
         "backup_label contains data inconsistent with control file",
         "HINT:  This means that the backup is corrupted and you will have to use another backup for recovery."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fatal + std::string(" at ") + lsn_text(c.link));
        write_label(c.link, c.extra);
        ControlFileData before = cluster_.control_file();
        auto r = cluster_.start();
        EXPECT_NE(r.status, 0);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log_has(r.log, std::string("LOG:  00000: ") + c.logged)) << r.log;
        }
        EXPECT_TRUE(log_has(r.log, std::string("FATAL:  XX000: ") + c.fatal)) << r.log;
        if (c.hint != nullptr) {
            EXPECT_TRUE(log_has(r.log, c.hint)) << r.log;
        } else {
            EXPECT_TRUE(log_has(r.log, removeHint) && log_has(r.log, "/backup_label\".")) << r.log;
        }
        EXPECT_FALSE(log_has(r.log, "redo starts")) << r.log;
        EXPECT_TRUE(same_control_file(cluster_.control_file(), before));
        EXPECT_TRUE(exists(data_file("backup_label")));
        EXPECT_FALSE(exists(data_file("backup_label.old")));
        cluster_.restart();
    }

    // Without a label the same checkpoint is the control file's: its redo position is first read when replay
    // starts, after recovery was marked, and a failure there is the reader's own.
    cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.checkPoint = parse_lsn(reports[1]); });
    auto r = cluster_.start();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(log_has(r.log, "automatic recovery in progress")) << r.log;
    EXPECT_TRUE(log_has(r.log, "PANIC:  ")) << r.log;
    EXPECT_FALSE(log_has(r.log, "could not find redo location referenced by checkpoint record")) << r.log;
}

// The usable label: recovery starts from its checkpoint and sets it aside first, so that the control file
// alone serves a later crash; a label of a streamed backup then wants WAL up to the backup's end.
TEST_F(StartupChecksTest, UsableBackupLabelIsSetAsideOnceRecoveryFromItBegins)
{
    auto reports = run_and_kill(cluster_.harness(), [](HarnessChild &self) {
        self.report(lsn_text(ControlFile->checkPoint));
        self.report(lsn_text(ControlFile->checkPointCopy.redo));
    });
    ASSERT_EQ(reports.size(), 2u);
    cluster_.restart();
    const XLogRecPtr checkpoint = parse_lsn(reports[0]);

    struct Case {
        const char *extra;
        ClusterState state;    // the control file's state before the start
        const char *fatal;     // null when the start succeeds
        const char *hint;
    };
    const Case cases[] = {
        {"", STATE_IN_PRODUCTION, nullptr, nullptr},
        // The other side of the standby backup's check.
        {"BACKUP FROM: standby\n", STATE_IN_ARCHIVE_RECOVERY, nullptr, nullptr},
        {"BACKUP METHOD: streamed\n", STATE_IN_PRODUCTION, "WAL ends before end of online backup",
         "HINT:  All WAL generated while online backup was taken must be available at recovery."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra);
        cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.state = c.state; });
        write_label(checkpoint, c.extra);
        auto r = cluster_.start();
        EXPECT_TRUE(log_has(r.log, "automatic recovery in progress")) << r.log;
        EXPECT_FALSE(exists(data_file("backup_label")));
        EXPECT_TRUE(exists(data_file("backup_label.old")));
        ControlFileData cf = cluster_.control_file();
        if (c.fatal == nullptr) {
            ASSERT_EQ(r.status, 0) << r.log;
            EXPECT_EQ(cf.state, STATE_IN_PRODUCTION);
        } else {
            EXPECT_NE(r.status, 0);
            EXPECT_TRUE(log_has(r.log, std::string("FATAL:  XX000: ") + c.fatal)) << r.log;
            EXPECT_TRUE(log_has(r.log, c.hint)) << r.log;
            // Recovery had begun: the control file says so and keeps where the backup started.
            EXPECT_EQ(cf.state, STATE_IN_CRASH_RECOVERY);
            EXPECT_EQ(lsn_text(cf.checkPoint), reports[0]);
            EXPECT_EQ(lsn_text(cf.backupStartPoint), reports[1]);
            EXPECT_TRUE(cf.backupEndRequired);
        }
        cluster_.restart();
    }
}

// The checkpoint's next transaction ID must be a normal one; the first normal one is.
TEST_F(StartupChecksTest, CheckpointWithAPermanentNextXidIsRefused)
{
    auto reports = run_and_kill(cluster_.harness(), [](HarnessChild &self) {
        const char payload[16] = "redo";
        for (TransactionId xid : {InvalidTransactionId, FrozenTransactionId, FirstNormalTransactionId}) {
            CheckPointRecord checkPoint = ControlFile->checkPointCopy;
            checkPoint.redo = insert_record(RM_XLOG_ID, WAL_NOOP, payload, sizeof(payload));
            checkPoint.nextXid = xid;
            self.report(lsn_text(checkPoint.redo) + " " +
                        lsn_text(insert_record(RM_XLOG_ID, WAL_CHECKPOINT_ONLINE, &checkPoint, sizeof(checkPoint))));
        }
    });
    ASSERT_EQ(reports.size(), 3u);
    cluster_.restart();

    for (size_t i = 0; i < reports.size(); i++) {
        const bool accepted = i == 2;
        SCOPED_TRACE(reports[i]);
        std::istringstream in(reports[i]);
        std::string redo, link;
        in >> redo >> link;
        cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.checkPoint = parse_lsn(link); });
        ControlFileData before = cluster_.control_file();
        auto r = cluster_.start();
        if (accepted) {
            ASSERT_EQ(r.status, 0) << r.log;
            EXPECT_EQ(lsn_text(position_after(r.log, "redo starts at")), redo) << r.log;
            // No commit was replayed.
            EXPECT_FALSE(log_has(r.log, "last completed transaction was at log time")) << r.log;
        } else {
            EXPECT_NE(r.status, 0);
            EXPECT_TRUE(log_has(r.log, "PANIC:  XX000: invalid next transaction ID")) << r.log;
            EXPECT_FALSE(log_has(r.log, "automatic recovery in progress")) << r.log;
            EXPECT_TRUE(same_control_file(cluster_.control_file(), before));
        }
        cluster_.restart();
    }
}

// A recovery target met before the point replay must reach to be consistent cannot be where recovery ends.
TEST_F(StartupChecksTest, RecoveryTargetBeforeTheConsistentPointIsRefused)
{
    auto reports = run_and_kill(cluster_.harness(), [](HarnessChild &self) {
        for (int i = 0; i < 3; i++)
            commit_and_report(self);
    });
    ASSERT_EQ(reports.size(), 3u);
    std::istringstream second(reports[1]), last(reports[2]);
    TransactionId target;
    std::string targetCommit, lastCommit;
    second >> target >> targetCommit;
    last >> lastCommit >> lastCommit;
    cluster_.restart();

    XLogRecPtr beyondTheLog = parse_lsn(lastCommit);
    beyondTheLog.xrecoff += 0x10000;
    for (XLogRecPtr consistentAt : {beyondTheLog, parse_lsn(targetCommit)}) {
        const bool refused = XLByteEQ(consistentAt, beyondTheLog);
        SCOPED_TRACE(lsn_text(consistentAt));
        // The log is in qx_xlog: an archive that has nothing is enough.
        std::ofstream(data_file("recovery.conf"))
            << "restore_command = 'false'\nrecovery_target_xid = '" << target << "'\n";
        std::string own = "chown --reference='" + data_file("global") + "' '" + data_file("recovery.conf") + "'";
        ASSERT_EQ(system(own.c_str()), 0);
        cluster_.rewrite_control_file([&](ControlFileData &cf) { cf.minRecoveryPoint = consistentAt; });
        auto r = cluster_.start();
        EXPECT_TRUE(log_has(r.log, "recovery stopping after commit of transaction " + std::to_string(target)))
            << r.log;
        EXPECT_EQ(log_has(r.log, "FATAL:  XX000: requested recovery stop point is before consistent recovery point"),
                  refused)
            << r.log;
        EXPECT_TRUE(log_has(r.log, "last completed transaction was at log time ")) << r.log;
        EXPECT_EQ(log_has(r.log, "selected new timeline ID: 2"), !refused) << r.log;
        if (refused) {
            EXPECT_NE(r.status, 0);
        } else {
            EXPECT_EQ(r.status, 0) << r.log;
        }
        cluster_.restart();
    }
}

} // namespace
