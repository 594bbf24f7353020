// Checkpoint requests and the fsync-request queue in "Checkpointer Data",
// exercised by children of the process harness: queueing, the half-full
// nudge, compaction, absorption, and the request and wait protocol against
// no checkpointer and against one that finishes or fails.
#include "corvex.h"

#include "access/xlog.h"
#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/qxstat.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "utils/hsearch.h"
#include "support/buffer_relation.h"
#include "support/child_report.h"
#include "support/proc_harness.h"
#include "support/report_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr BlockNumber FORGET = InvalidBlockNumber;

RelFileNode node(Oid rel)
{
    return RelFileNode{1663, 1, rel};
}

ProcHarnessOptions with_buffers(int n)
{
    ProcHarnessOptions options;
    options.shared_buffers = n;
    return options;
}

std::string counts()
{
    CheckpointerShared *cps = CheckpointerShmem;
    return "queued " + std::to_string(cps->num_requests) + " writes " + std::to_string(cps->num_backend_writes) +
           " fsyncs " + std::to_string(cps->num_backend_fsync);
}

// Runs body in a child of kind and returns its report lines up to "done".
std::vector<std::string> run_child(ProcHarness &harness, ChildKind kind,
                                   const std::function<void(HarnessChild &)> &body)
{
    HarnessChild &child = harness.fork_child(kind, [body](HarnessChild &self) {
        body(self);
        self.report("done");
    });
    std::vector<std::string> lines;
    EXPECT_EQ(child.next_report(), "ready");
    for (std::string line = child.next_report(30000); line != "done"; line = child.next_report(30000)) {
        if (line == "<timeout>" || line == "<eof>") {
            ADD_FAILURE() << line << "\n" << child.stderr_text();
            break;
        }
        lines.push_back(line);
    }
    EXPECT_EQ(harness.wait_child(child), 0) << child.stderr_text();
    return lines;
}

TEST(FsyncQueue, FillsToSharedBuffersCompactsRepeatsAndRefusesWhenFull)
{
    ProcHarness harness(with_buffers(128));
    std::vector<std::string> lines = run_child(harness, ChildKind::Auxiliary, [](HarnessChild &self) {
        CheckpointerShared *cps = CheckpointerShmem;
        self.report("capacity " + std::to_string(cps->max_requests));
        // Someone is the checkpointer; its latch is ours, to see the nudge.
        cps->checkpointer_pid = MyProcPid;
        ProcGlobal->checkpointerLatchRef = &MyProc->wakeLatch;
        ResetLatch(&MyProc->wakeLatch);
        for (int i = 1; i <= 128; i++) {
            bool ok = ForwardFsyncRequest(node(16384), MAIN_FORKNUM, 7);
            if (!ok)
                self.report("refused at " + std::to_string(i));
            if (i == 63 || i == 64)
                self.report("after " + std::to_string(i) + " latch " + std::to_string(MyProc->wakeLatch.setFlag != 0));
        }
        self.report(counts());
        // Full of one segment's request: compaction leaves one and takes the new one.
        self.report(std::string("same segment ") + (ForwardFsyncRequest(node(16384), MAIN_FORKNUM, 7) ? "taken" : "refused"));
        self.report(counts());

        cps->num_requests = 0;
        cps->num_backend_writes = cps->num_backend_fsync = 0;
        for (BlockNumber seg = 0; seg < 128; seg++)
            (void) ForwardFsyncRequest(node(16384), MAIN_FORKNUM, seg);
        // Full of distinct requests: nothing to compact, the caller syncs itself.
        self.report(std::string("distinct ") + (ForwardFsyncRequest(node(16384), MAIN_FORKNUM, 500) ? "taken" : "refused"));
        self.report(counts());

        cps->num_requests = 0;
        cps->num_backend_writes = cps->num_backend_fsync = 0;
        cps->checkpointer_pid = 0;
        self.report(std::string("no checkpointer ") + (ForwardFsyncRequest(node(1), MAIN_FORKNUM, 0) ? "taken" : "refused"));
        self.report(counts());
        // The background writer's own writes and fsyncs are not counted as backends'.
        MyAuxProcType = BgWriterProcess;
        (void) ForwardFsyncRequest(node(1), MAIN_FORKNUM, 0);
        cps->checkpointer_pid = MyProcPid;
        (void) ForwardFsyncRequest(node(1), MAIN_FORKNUM, 0);
        self.report("bgwriter " + counts());
    });
    const std::vector<std::string> expected = {
        "capacity 128",
        "after 63 latch 0",
        "after 64 latch 1",
        "queued 128 writes 128 fsyncs 0",
        "same segment taken",
        "queued 2 writes 129 fsyncs 0",
        "distinct refused",
        "queued 128 writes 129 fsyncs 1",
        "no checkpointer refused",
        "queued 0 writes 1 fsyncs 1",
        "bgwriter queued 1 writes 1 fsyncs 1",
    };
    EXPECT_EQ(lines, expected);
}

TEST(FsyncQueue, CompactionDropsOnlyEntriesRepeatedLater)
{
    // Each case: queued requests as "<relation>:<fork>:<segment>" (segment F: forget the relation).
    struct Case {
        const char *queue;
        const char *after;
    };
    const std::vector<Case> cases = {
        {"1:0:1 1:0:2 1:0:1 1:0:3 1:0:2", "true 1:0:1 1:0:3 1:0:2"},
        {"1:0:1 1:0:2 1:0:3", "false 1:0:1 1:0:2 1:0:3"},
        {"1:0:5 1:0:5 1:0:5 1:0:5", "true 1:0:5"},
        // Nothing moves past a forget request: the later copy stays behind it.
        {"1:0:1 1:0:F 1:0:1", "true 1:0:F 1:0:1"},
        // Another fork or relation is another request.
        {"1:0:1 1:1:1 2:0:1", "false 1:0:1 1:1:1 2:0:1"},
    };
    ProcHarness harness(with_buffers(16));
    std::vector<std::string> lines = run_child(harness, ChildKind::Plain, [&cases](HarnessChild &self) {
        CheckpointerShared *cps = CheckpointerShmem;
        for (const Case &c : cases) {
            std::istringstream in(c.queue);
            std::string item;
            cps->num_requests = 0;
            while (in >> item) {
                unsigned rel, fork;
                char seg[16];
                sscanf(item.c_str(), "%u:%u:%15s", &rel, &fork, seg);
                FsyncRequest &r = cps->requests[cps->num_requests++];
                memset(&r, 0, sizeof(r));
                r.rnode = node(rel);
                r.forknum = (int32) fork;
                r.segno = seg[0] == 'F' ? FORGET : (BlockNumber) atoi(seg);
            }
            LWLockAcquire(CheckpointerQueueLock, LWM_EXCLUSIVE);
            bool compacted = CompactCheckpointerRequestQueue();
            LWLockRelease(CheckpointerQueueLock);
            std::string line = compacted ? "true" : "false";
            for (int i = 0; i < cps->num_requests; i++) {
                const FsyncRequest &r = cps->requests[i];
                line += " " + std::to_string(r.rnode.relNode) + ":" + std::to_string(r.forknum) + ":" +
                        (r.segno == FORGET ? std::string("F") : std::to_string(r.segno));
            }
            self.report(line);
        }
    });
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].after) << cases[i].queue;
}

TEST(FsyncQueue, TheCheckpointerAbsorbsTheQueueAndNeverForwards)
{
    EnsureFileAccess(); // the pending-operations table the checkpointer keeps
    ProcHarness harness(with_buffers(16));
    CheckpointerShmem->checkpointer_pid = 1; // "running", as far as the queue goes
    std::vector<std::string> lines = run_child(harness, ChildKind::Plain, [](HarnessChild &self) {
        for (Oid rel : {20000, 20001, 20000}) {
            BufferTestRelation relation(rel); // its first segment exists
            (void) ForwardFsyncRequest(node(rel), MAIN_FORKNUM, 0);
        }
        self.report(counts());
    });
    lines.push_back("--");
    std::vector<std::string> absorbed = run_child(harness, ChildKind::Plain, [](HarnessChild &self) {
        // Outside the checkpointer absorbing does nothing.
        AbsorbFsyncRequests();
        self.report("elsewhere " + counts());
        MyAuxProcType = CheckpointerProcess;
        AbsorbFsyncRequests();
        self.report("absorbed " + counts() + " backend writes " + std::to_string(BgWriterStats.bufWrittenBackend));
        // What was absorbed is synced at the next checkpoint: each file once.
        enableFsync = true;
        CheckpointStats = {};
        mdsync();
        self.report("synced " + std::to_string(CheckpointStats.ckpt_sync_rels));
        self.report(attempt([] { (void) ForwardFsyncRequest(node(1), MAIN_FORKNUM, 0); }));
    });
    lines.insert(lines.end(), absorbed.begin(), absorbed.end());
    const std::vector<std::string> expected = {
        "queued 3 writes 3 fsyncs 0",
        "--",
        "elsewhere queued 3 writes 3 fsyncs 0",
        "absorbed queued 0 writes 0 fsyncs 0 backend writes 3",
        "synced 2",
        "XX000 ForwardFsyncRequest must not be called in checkpointer / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST(FsyncQueue, OnlyTheStartupProcessAndTheCheckpointerKeepTheirOwnRequests)
{
    // Who writes a block and what becomes of its fsync request: kept in the process's own table, or queued.
    struct Case {
        AuxProcessKind kind;
        bool under_supervisor;
        const char *outcome;
    };
    const Case cases[] = {
        {NotAnAuxProcess, true, "queued 1"},
        {BgWriterProcess, true, "queued 1"},
        {WalWriterProcess, true, "queued 1"},
        {StartupProcess, true, "queued 0"},
        {CheckpointerProcess, true, "queued 0"},
        // A stand-alone process has nobody to hand its requests to.
        {NotAnAuxProcess, false, "queued 0"},
    };
    ProcHarness harness(with_buffers(16));
    for (const Case &c : cases) {
        std::vector<std::string> lines = run_child(harness, ChildKind::Plain, [&c](HarnessChild &self) {
            CheckpointerShared *cps = CheckpointerShmem;
            cps->checkpointer_pid = 1;
            cps->num_requests = 0;
            IsUnderQxmaster = c.under_supervisor;
            MyAuxProcType = c.kind;
            mdinit();
            BufferTestRelation relation(30000);
            SMgrRelation smgr = smgropen(node(30000), -1);
            char page[BLCKSZ] = {};
            smgrextend(smgr, MAIN_FORKNUM, 0, page, false);
            self.report("queued " + std::to_string(cps->num_requests));
            IsUnderQxmaster = true;
        });
        EXPECT_EQ(lines, std::vector<std::string>{c.outcome}) << "kind " << c.kind << " under supervisor "
                                                              << c.under_supervisor;
    }
}

TEST(CheckpointRequest, WithoutACheckpointerGivesUpAfterAboutTwoSeconds)
{
    ProcHarness harness;
    // Both at once: with the wait flag an ERROR, without it a LOG and a return.
    auto request = [&harness](int flags) {
        return &harness.fork_child(ChildKind::Plain, [flags](HarnessChild &self) {
            log_min_messages = LOG;
            auto start = std::chrono::steady_clock::now();
            std::string outcome = attempt([flags] { RequestCheckpoint(flags); });
            long ms = (long) std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                          .count();
            self.report(outcome + (ms >= 1900 && ms < 4000 ? " in about 2 s" : " after " + std::to_string(ms) + " ms"));
        });
    };
    HarnessChild *waiting = request(CKPT_WAIT | CKPT_FORCE);
    HarnessChild *not_waiting = request(CKPT_FORCE);
    EXPECT_EQ(waiting->next_report(), "ready");
    EXPECT_EQ(not_waiting->next_report(), "ready");
    EXPECT_EQ(waiting->next_report(), "XX000 could not request checkpoint because checkpointer not running /  in about 2 s");
    EXPECT_EQ(not_waiting->next_report(), "ok in about 2 s");
    EXPECT_EQ(harness.wait_child(*waiting), 0);
    EXPECT_EQ(harness.wait_child(*not_waiting), 0);
    EXPECT_NE(not_waiting->stderr_text().find("could not request checkpoint because checkpointer not running"),
              std::string::npos)
        << not_waiting->stderr_text();
}

/*
 * A stand-in for the checkpointer's side of the protocol: publishes its pid,
 * takes each SIGINT's request as the loop does and finishes it, failing it
 * when told to.
 */
volatile sig_atomic_t request_signalled = 0;
void note_request(int)
{
    request_signalled = 1;
}

TEST(CheckpointRequest, WaitersSeeTheirCheckpointFinishOrFail)
{
    struct Case {
        bool fail;
        const char *outcome;
    };
    const Case cases[] = {
        {false, "ok"},
        {true, "XX000 checkpoint request failed / "},
    };
    ProcHarness harness;
    for (const Case &c : cases) {
        HarnessChild &checkpointer = harness.fork_child(ChildKind::Plain, [&c](HarnessChild &self) {
            signal(SIGINT, note_request);
            CheckpointerShared *cps = CheckpointerShmem;
            cps->checkpointer_pid = MyProcPid;
            self.report("listening");
            while (!request_signalled)
                usleep(1000);
            SpinAcquire(&cps->ckpt_lck);
            int flags = cps->ckpt_flags;
            cps->ckpt_flags = 0;
            cps->ckpt_started++;
            SpinRelease(&cps->ckpt_lck);
            usleep(300000); // the waiter polls meanwhile
            SpinAcquire(&cps->ckpt_lck);
            if (c.fail)
                cps->ckpt_failed++;
            cps->ckpt_done = cps->ckpt_started;
            SpinRelease(&cps->ckpt_lck);
            cps->checkpointer_pid = 0;
            self.report("flags " + std::to_string(flags));
        });
        EXPECT_EQ(checkpointer.next_report(), "ready");
        EXPECT_EQ(checkpointer.next_report(), "listening");
        std::vector<std::string> waiter = run_child(harness, ChildKind::Plain, [](HarnessChild &self) {
            self.report(attempt([] { RequestCheckpoint(CKPT_WAIT | CKPT_FORCE); }));
        });
        EXPECT_EQ(waiter, std::vector<std::string>{c.outcome});
        EXPECT_EQ(checkpointer.next_report(), "flags " + std::to_string(CKPT_WAIT | CKPT_FORCE));
        EXPECT_EQ(harness.wait_child(checkpointer), 0) << checkpointer.stderr_text();
    }
}

TEST(CheckpointSpacing, WarnsOnlyForWalVolumeCheckpointsCloserThanTheLimit)
{
    struct Case {
        int flags;
        int warning;
        int elapsed;
        const char *logged; // "" for nothing
    };
    const Case cases[] = {
        {CKPT_CAUSE_WAL, 30, 10, "checkpoints are occurring too frequently (10 seconds apart)"},
        {CKPT_CAUSE_WAL, 30, 1, "checkpoints are occurring too frequently (1 second apart)"},
        {CKPT_CAUSE_WAL, 30, 0, "checkpoints are occurring too frequently (0 seconds apart)"},
        {CKPT_CAUSE_WAL, 30, 29, "checkpoints are occurring too frequently (29 seconds apart)"},
        {CKPT_CAUSE_WAL, 30, 30, ""},
        {CKPT_CAUSE_WAL, 0, 0, ""},
        {CKPT_CAUSE_TIME, 30, 10, ""},
        {CKPT_FORCE | CKPT_WAIT, 30, 10, ""},
    };
    int saved = CheckPointWarning;
    for (const Case &c : cases) {
        CheckPointWarning = c.warning;
        ReportRecorder recorder;
        CheckpointWarnIfTooFrequent(c.flags, c.elapsed);
        std::vector<std::string> logged = recorder.messages(LOG);
        if (*c.logged == '\0')
            EXPECT_TRUE(logged.empty()) << c.elapsed;
        else {
            EXPECT_EQ(logged, std::vector<std::string>{c.logged});
            ASSERT_EQ(recorder.reports().size(), 1u);
        }
    }
    CheckPointWarning = saved;
}

} // namespace
