// Archive recovery to a target transaction, end to end: a cluster archives
// its segments while it commits A, B and C; a copy of its files taken
// before them is recovered from the archive up to B, and goes on on a new
// timeline.

#include "recovery/recovery_cluster.h"

#include "heap/heap_table.h"

#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlogarchive.h"
#include "lib/stringinfo.h"
#include "storage/fd.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TargetRecoveryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_ = {XLogArchiveMode, wal_level, XLogArchiveCommand};
        std::string dirs = "chown --reference='" + path("global") + "' '" + archive_.path() + "' '" + base_.path() + "'";
        ASSERT_EQ(system(dirs.c_str()), 0);
        // Set before any process of the cluster is forked: every one of them archives.
        archive_command_ = "cp %p '" + archive_.path() + "/%f'";
        XLogArchiveMode = true;
        wal_level = WAL_LEVEL_ARCHIVE;
        XLogArchiveCommand = archive_command_.data();
    }
    void TearDown() override
    {
        XLogArchiveMode = saved_.mode;
        wal_level = saved_.level;
        XLogArchiveCommand = saved_.command;
    }
    std::string path(const std::string &name) { return cluster_.harness().data_dir() + "/" + name; }

    /*
     * What the archiver does for each segment marked ready: archive_command
     * with its file's path and name, then the mark turned into done.
     */
    void archive_ready_segments()
    {
        const std::string status = path("qx_xlog/archive_status");
        DIR *dir = opendir(status.c_str());
        ASSERT_NE(dir, nullptr);
        std::vector<std::string> ready;
        while (struct dirent *de = readdir(dir)) {
            std::string name = de->d_name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".ready") == 0)
                ready.push_back(name.substr(0, name.size() - 6));
        }
        closedir(dir);
        for (const std::string &fname : ready) {
            StringInfoData cmd;
            initStringInfo(&cmd);
            BuildRecoveryCommand(&cmd, XLogArchiveCommand, ("qx_xlog/" + fname).c_str(), fname.c_str(), "");
            std::string run = "cd '" + cluster_.harness().data_dir() + "' && " + cmd.data;
            pfree(cmd.data);
            ASSERT_EQ(system(run.c_str()), 0) << run;
            ASSERT_EQ(rename((status + "/" + fname + ".ready").c_str(), (status + "/" + fname + ".done").c_str()), 0);
        }
        // This process is not the server's account, which the archiver would run as.
        std::string own = "chown -R --reference='" + path("global") + "' '" + archive_.path() + "'";
        ASSERT_EQ(system(own.c_str()), 0);
    }

    // A clean first run, the base copy, then A, B and C committed and archived; their xids.
    std::vector<TransactionId> commit_three_after_a_base_copy()
    {
        auto r = cluster_.start([] {
            ShutdownXLOG(0, 0);
            return std::string("stopped");
        });
        EXPECT_EQ(r.after, "stopped") << r.log;
        archive_ready_segments();
        cluster_.restart();
        cluster_.copy_files_to(base_.path());

        EXPECT_EQ(cluster_.start().status, 0);
        std::vector<TransactionId> xids;
        for (const std::string &line : run_and_kill(cluster_.harness(), [](HarnessChild &self) {
                 synchronous_commit = 3;
                 HeapTestTable table;
                 // A, B and C each insert their row: 0, 1 and 2.
                 for (int i = 0; i < 3; i++) {
                     StartTransactionCommand();
                     TransactionId xid = GetCurrentTransactionId();
                     heap_insert(table.rel(), table.row(i), GetCurrentCommandId(true), 0, nullptr);
                     CommitTransactionCommand();
                     self.report(std::to_string(xid));
                 }
                 // Ends the segment, so that it is archived.
                 XLogFlush(RequestXLogSwitch());
             }))
            xids.push_back(TransactionId(std::stoul(line)));
        archive_ready_segments();
        return xids;
    }

    // The next lifetime starts from the base copy, with recovery.conf holding lines.
    void restore_base_copy(const std::string &lines)
    {
        cluster_.restart();
        cluster_.replace_files_from(base_.path());
        std::ofstream(path("recovery.conf")) << "restore_command = 'cp " << archive_.path() << "/%f %p'\n" << lines;
    }

    // The rows a new snapshot sees in the table, in a backend of the running cluster: "0 1 ".
    std::string visible_rows()
    {
        HarnessChild &reader = cluster_.harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
            as_backend([&self] {
                HeapTestTable table;
                HeapScanDesc scan = heap_beginscan(table.rel(), take_mvcc(), 0, nullptr);
                std::string rows;
                while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward))
                    rows += std::to_string(HeapTestTable::a_of(tup, table.desc())) + " ";
                heap_endscan(scan);
                self.report(rows);
            });
        });
        EXPECT_EQ(reader.next_report(), "ready");
        std::string rows = reader.next_report();
        EXPECT_EQ(cluster_.harness().wait_child(reader), 0) << reader.stderr_text();
        return rows;
    }

    // Whether each xid committed, as "1" or "0" each, in the process that ran start-up.
    static std::function<std::string()> commit_states(std::vector<TransactionId> xids)
    {
        return [xids] {
            std::string s;
            for (TransactionId xid : xids)
                s += TransactionIdDidCommit(xid) ? "1" : "0";
            return s;
        };
    }

    struct Saved {
        bool mode;
        int level;
        char *command;
    } saved_{};
    ScratchDir archive_;
    ScratchDir base_;
    std::string archive_command_;
    RecoveryCluster cluster_;
};

TEST_F(TargetRecoveryTest, StopsAtTheTargetTransactionAndBranchesANewTimeline)
{
    struct Case {
        bool inclusive;
        const char *stopping;  // the log line's word and the history file's
        const char *committed; // A, B, C
        const char *rows;      // the rows of A, B and C that are seen
        const char *cleanup;   // archive_cleanup_command, for the restartpoints of the checkpointer
    };
    const Case cases[] = {{false, "before", "100", "0 ", ""}, {true, "after", "110", "0 1 ", "true %r"}};
    std::vector<TransactionId> xids = commit_three_after_a_base_copy();
    ASSERT_EQ(xids.size(), 3u);
    const TransactionId b = xids[1];
    // Each case recovers the same base copy from the same archive.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stopping);
        std::string conf = "recovery_target_xid = '" + std::to_string(b) + "'\nrecovery_target_inclusive = " +
                           (c.inclusive ? "true" : "false") + "\n";
        if (*c.cleanup != '\0')
            conf += std::string("archive_cleanup_command = '") + c.cleanup + "'\n";
        restore_base_copy(conf);
        auto r = cluster_.start([states = commit_states(xids)] { return states() + " [" + XLogCtl->cleanupCommand + "]"; });
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_TRUE(log_has(r.log, "starting point-in-time recovery to XID " + std::to_string(b))) << r.log;
        EXPECT_TRUE(log_has(r.log, "restored log file \"000000010000000000000002\" from archive")) << r.log;
        std::string stopping = std::string("recovery stopping ") + c.stopping + " commit of transaction " +
                               std::to_string(b) + ", time ";
        EXPECT_TRUE(log_has(r.log, stopping)) << r.log;
        EXPECT_EQ(r.after, std::string(c.committed) + " [" + c.cleanup + "]") << r.log;
        EXPECT_EQ(visible_rows(), c.rows);
        EXPECT_TRUE(log_has(r.log, "selected new timeline ID: 2")) << r.log;
        EXPECT_TRUE(log_has(r.log, "archive recovery complete")) << r.log;
        // Timeline 1 has no history file: the new one holds the single line of the branch.
        EXPECT_EQ(read_text(path("qx_xlog/00000002.history")),
                  std::string("1\t000000010000000000000002\t") + c.stopping + " transaction " + std::to_string(b) + "\n");
        EXPECT_TRUE(exists(path("qx_xlog/archive_status/00000002.history.ready")));
        EXPECT_FALSE(exists(path("recovery.conf")));
        EXPECT_TRUE(log_has(read_text(path("recovery.done")), "recovery_target_xid"));
        ControlFileData cf = cluster_.control_file();
        EXPECT_EQ(cf.state, STATE_IN_PRODUCTION);
        EXPECT_EQ(cf.checkPointCopy.ThisTimeLineID, 2u);

        // A crash on the new timeline recovers what recovery kept, and nothing of C.
        cluster_.restart();
        r = cluster_.start(commit_states(xids));
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_TRUE(log_has(r.log, "automatic recovery in progress")) << r.log;
        EXPECT_FALSE(log_has(r.log, "selected new timeline ID")) << r.log;
        EXPECT_EQ(r.after, c.committed) << r.log;
        EXPECT_EQ(visible_rows(), c.rows);
    }
}

// A failure after recovery.conf was renamed, before the end-of-recovery checkpoint: the next start keeps to the target.
TEST_F(TargetRecoveryTest, FailureBeforeTheEndOfRecoveryCheckpointKeepsTheTarget)
{
    std::vector<TransactionId> xids = commit_three_after_a_base_copy();
    ASSERT_EQ(xids.size(), 3u);
    restore_base_copy("recovery_target_xid = '" + std::to_string(xids[1]) + "'\nrecovery_target_inclusive = false\n");
    // The checkpointer makes the end-of-recovery checkpoint: its first write on the new timeline fails.
    auto r = cluster_.start(nullptr, nullptr, [] { FileInjectFault(FileFaultOp::Write, "*qx_xlog/00000002*", 1, EIO); });
    EXPECT_NE(r.status, 0) << r.log;
    EXPECT_TRUE(log_has(r.log, "PANIC:")) << r.log;
    EXPECT_TRUE(log_has(r.log, "selected new timeline ID: 2")) << r.log;
    EXPECT_FALSE(log_has(r.log, "checkpoint complete")) << r.log;

    // recovery.conf is still there: the archive recovery is repeated, onto the next timeline.
    EXPECT_TRUE(exists(path("recovery.conf")));
    cluster_.restart();
    r = cluster_.start(commit_states(xids));
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(log_has(r.log, "recovery stopping before commit of transaction " + std::to_string(xids[1]))) << r.log;
    EXPECT_TRUE(log_has(r.log, "selected new timeline ID: 3")) << r.log;
    EXPECT_EQ(r.after, "100") << r.log;
    EXPECT_EQ(visible_rows(), "0 ");
    EXPECT_TRUE(exists(path("recovery.done")));
    // And the crash recovery after it stays on that timeline.
    cluster_.restart();
    r = cluster_.start(commit_states(xids));
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.after, "100") << r.log;
    EXPECT_EQ(visible_rows(), "0 ");
    EXPECT_EQ(cluster_.control_file().checkPointCopy.ThisTimeLineID, 3u);
}

TEST_F(TargetRecoveryTest, UnknownParameterStopsTheStart)
{
    (void) commit_three_after_a_base_copy();
    restore_base_copy("foo = 'bar'\n");
    auto r = cluster_.start();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(log_has(r.log, "FATAL:")) << r.log;
    EXPECT_TRUE(log_has(r.log, "unrecognized recovery parameter \"foo\"")) << r.log;
    EXPECT_FALSE(log_has(r.log, "redo starts")) << r.log;
    // Nothing was recovered: the next start still finds recovery.conf.
    EXPECT_TRUE(exists(path("recovery.conf")));
    EXPECT_EQ(cluster_.control_file().state, STATE_SHUT_DOWN);
}

} // namespace
