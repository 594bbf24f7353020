// Failures of the disk under a running cluster, carried through a restart:
// a failed fsync of a relation during a checkpoint and a failed write of a
// WAL segment end the process in a PANIC, and the next start recovers every
// commit reported before it, from the checkpoint before the failure.

#include "recovery/recovery_cluster.h"

#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "storage/fd.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

enum class Action { Checkpoint, Commit, CommitInNewSegment };

struct FaultCase {
    const char *name;
    FileFaultOp op;
    const char *pattern;
    Action action;
    const char *panic; // a regular expression for the PANIC line
};

const FaultCase kFaults[] = {
    {"relation fsync in a checkpoint", FileFaultOp::Sync, "*base/1/16384", Action::Checkpoint,
     "PANIC:.*could not fsync file \"base/1/16384\": Input/output error"},
    {"WAL write of the checkpoint record", FileFaultOp::Write, "*qx_xlog/0000000100000000000000*", Action::Checkpoint,
     "PANIC:.*could not write to log file 0, segment 1 at offset [0-9]+, length [0-9]+: Input/output error"},
    {"WAL write of a commit", FileFaultOp::Write, "*qx_xlog/0000000100000000000000*", Action::Commit,
     "PANIC:.*could not write to log file 0, segment 1 at offset [0-9]+, length [0-9]+: Input/output error"},
    {"WAL fsync of a commit", FileFaultOp::Sync, "*qx_xlog/0000000100000000000000*", Action::Commit,
     "PANIC:.*could not f(data)?sync log file 0, segment 1: Input/output error"},
    {"WAL segment creation for a commit", FileFaultOp::Write, "*qx_xlog/xlogtemp.*", Action::CommitInNewSegment,
     "PANIC:.*could not write to file \"qx_xlog/xlogtemp\\.[0-9]+\": Input/output error"},
};

class FaultRecoveryTest : public ::testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override
    {
        saved_fsync_ = enableFsync;
        saved_log_ = log_checkpoints;
        // Before the cluster's processes are forked: they sync, and say so.
        enableFsync = true;
        log_checkpoints = true;
    }
    void TearDown() override
    {
        enableFsync = saved_fsync_;
        log_checkpoints = saved_log_;
    }
    bool saved_fsync_ = false;
    bool saved_log_ = false;
};

TEST_P(FaultRecoveryTest, PanicThenRecoveryKeepsEveryReportedCommit)
{
    const FaultCase &c = GetParam();
    RecoveryCluster cluster;
    ASSERT_EQ(cluster.start().status, 0);
    const ControlFileData before = cluster.control_file();

    HarnessChild &writer = cluster.harness().fork_child(ChildKind::Backend, [c](HarnessChild &self) {
        log_min_messages = LOG;
        for (int i = 0; i < 5; i++)
            commit_and_report(self);
        // A relation page for the checkpoint to write and sync.
        BufferTestRelation rel;
        rel.extend(1);
        // The next record goes to a segment not made yet.
        if (c.action == Action::CommitInNewSegment)
            XLogFlush(RequestXLogSwitch());
        FileInjectFault(c.op, c.pattern, 1, EIO);
        if (c.action == Action::Checkpoint) {
            CreateCheckPoint(CKPT_FORCE);
        } else {
            StartTransactionCommand();
            self.report("unreported " + std::to_string(GetCurrentTransactionId()));
            const char payload[16] = "lost";
            (void) insert_record(RM_XLOG_ID, WAL_NOOP, payload, sizeof(payload));
            CommitTransactionCommand();
        }
        self.report("survived");
    });
    ASSERT_EQ(writer.next_report(), "ready");
    std::vector<TransactionId> reported;
    TransactionId unreported = InvalidTransactionId;
    std::vector<std::string> other;
    for (std::string line = writer.next_report(); line != "<eof>" && line != "<timeout>"; line = writer.next_report()) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "unreported")
            in >> unreported;
        else if (isdigit(static_cast<unsigned char>(word[0])))
            reported.push_back(TransactionId(std::stoul(word)));
        else
            other.push_back(line);
    }
    int status = cluster.harness().wait_child(writer);
    std::string log = writer.stderr_text();
    EXPECT_TRUE(other.empty()) << other.front();
    ASSERT_EQ(reported.size(), 5u) << log;
    // A PANIC aborts the process.
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(c.panic))) << log;
    EXPECT_FALSE(log_has(log, "checkpoint complete")) << log;
    // No checkpoint is recorded over what did not reach the disk.
    ControlFileData after = cluster.control_file();
    EXPECT_TRUE(XLByteEQ(after.checkPoint, before.checkPoint)) << lsn_text(after.checkPoint);
    EXPECT_EQ(after.state, STATE_IN_PRODUCTION);

    cluster.restart();
    auto r = cluster.start([reported, unreported] {
        std::string s;
        for (TransactionId xid : reported)
            s += TransactionIdDidCommit(xid) ? "1" : "0";
        s += " ";
        s += TransactionIdIsValid(unreported) && TransactionIdDidCommit(unreported) ? "1" : "0";
        return s;
    });
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(log_has(r.log, "database system was not properly shut down; automatic recovery in progress")) << r.log;
    // Replay starts from the checkpoint the control file kept.
    EXPECT_EQ(lsn_text(position_after(r.log, "redo starts at")),
              lsn_text({before.checkPoint.xlogid, before.checkPoint.xrecoff + uint32(SizeOfCheckpointRecord)}))
        << r.log;
    EXPECT_EQ(r.after, "11111 0") << r.log;
    EXPECT_EQ(cluster.control_file().state, STATE_IN_PRODUCTION);
}

// A failure during recovery fails that start; the next one recovers the same log again.
TEST_F(FaultRecoveryTest, FailedRecoveryIsRecoveredByTheNextStart)
{
    struct Case {
        FileFaultOp op;
        const char *pattern;
        bool after_redo;    // whether it strikes in the end-of-recovery checkpoint
        const char *report; // a regular expression for the report that ends the start
    };
    const Case cases[] = {
        // The end-of-recovery checkpoint record.
        {FileFaultOp::Write, "*qx_xlog/0000000100000000000000*", true,
         "PANIC:.*could not write to log file 0, segment 1 at offset [0-9]+, length [0-9]+: Input/output error"},
        // The replay of the commit log's first page, which writes and syncs it.
        {FileFaultOp::Sync, "*qx_clog/0000", false,
         "FATAL:.*could not access status of transaction 0\nDETAIL:  Could not fsync file \"qx_clog/0000\": "
         "Input/output error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        RecoveryCluster cluster;
        ASSERT_EQ(cluster.start().status, 0);
        const ControlFileData before = cluster.control_file();
        std::vector<TransactionId> reported;
        for (const std::string &line : run_and_kill(cluster.harness(), [](HarnessChild &self) {
                 for (int i = 0; i < 5; i++)
                     commit_and_report(self);
             }))
            reported.push_back(TransactionId(std::stoul(line)));
        ASSERT_EQ(reported.size(), 5u);
        cluster.restart();

        auto r = cluster.start(nullptr, [c] { FileInjectFault(c.op, c.pattern, 1, EIO); });
        EXPECT_NE(r.status, 0) << r.log;
        EXPECT_EQ(log_has(r.log, "redo done at"), c.after_redo) << r.log;
        EXPECT_TRUE(std::regex_search(r.log, std::regex(c.report))) << r.log;
        EXPECT_FALSE(log_has(r.log, "checkpoint complete")) << r.log;
        ControlFileData failed = cluster.control_file();
        EXPECT_TRUE(XLByteEQ(failed.checkPoint, before.checkPoint)) << lsn_text(failed.checkPoint);
        EXPECT_NE(failed.state, STATE_IN_PRODUCTION);

        cluster.restart();
        r = cluster.start([reported] {
            std::string s;
            for (TransactionId xid : reported)
                s += TransactionIdDidCommit(xid) ? "1" : "0";
            return s;
        });
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_TRUE(log_has(r.log, "automatic recovery in progress")) << r.log;
        EXPECT_TRUE(log_has(r.log, "redo starts at")) << r.log;
        EXPECT_EQ(r.after, "11111") << r.log;
        ControlFileData after = cluster.control_file();
        EXPECT_EQ(after.state, STATE_IN_PRODUCTION);
        EXPECT_TRUE(XLByteLT(before.checkPoint, after.checkPoint));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultRecoveryTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p != '\0'; p++)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

} // namespace
