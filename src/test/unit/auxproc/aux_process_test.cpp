// The background writer, WAL writer, checkpointer and start-up process run
// as children of the process harness on a recovered cluster: how each ends
// on its signals and on the supervisor's death, and the checkpointer taking
// a request, warning about spacing and writing the shutdown checkpoint.
#include "corvex.h"

#include "access/xlog.h"
#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/startup.h"
#include "qxmaster/walwriter.h"
#include "storage/proc.h"
#include "recovery/recovery_cluster.h"
#include "support/child_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>

namespace {

// The settings a server would have from its parameter table.
void server_settings()
{
    log_min_messages = LOG;
    CheckPointTimeout = 300;
    CheckPointWarning = 30;
    CheckPointSegments = 3;
    CheckPointCompletionTarget = 0.5;
    BgWriterDelay = 200;
    WalWriterDelay = 200;
    fullPageWrites = true;
}

enum class Aux { Checkpointer, BgWriter, WalWriter };

const char *name_of(Aux kind)
{
    switch (kind) {
    case Aux::Checkpointer: return "checkpointer";
    case Aux::BgWriter: return "background writer";
    case Aux::WalWriter: return "WAL writer";
    }
    return "?";
}

// Forks the process's main loop as a child of the harness; it reports "ready" before entering it.
HarnessChild &start_aux(ProcHarness &harness, Aux kind)
{
    return harness.fork_child(ChildKind::Auxiliary, [kind](HarnessChild &) {
        server_settings();
        switch (kind) {
        case Aux::Checkpointer:
            MyAuxProcType = CheckpointerProcess;
            CheckpointerMain();
        case Aux::BgWriter:
            MyAuxProcType = BgWriterProcess;
            BackgroundWriterMain();
        case Aux::WalWriter:
            MyAuxProcType = WalWriterProcess;
            InitXLOGAccess();
            WalWriterMain();
        }
    });
}

// "exit N" or "signal N", once the child has ended (or "running" after timeout_ms).
std::string end_of(HarnessChild &child, ProcHarness &harness, int timeout_ms = 10000)
{
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        int status;
        pid_t rc = waitpid(child.pid(), &status, WNOHANG);
        if (rc == child.pid()) {
            // Hand the slot back; the child is already reaped.
            (void) harness.wait_child(child);
            return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                     : "signal " + std::to_string(WTERMSIG(status));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "running";
}

// A quick exit leaves its process slot taken, as the supervisor's reinitialisation would clear it.
void forget_slot_of(pid_t pid)
{
    for (int i = 0; i < NUM_AUXILIARY_PROCS; i++)
        if (AuxiliaryProcs[i].processId == pid) {
            AuxiliaryProcs[i].processId = 0;
            AuxiliaryProcs[i].wakeLatch.holderPid = 0;
        }
}

// Waits until the child has installed its handlers and waits in its loop.
void let_it_settle(HarnessChild &child)
{
    EXPECT_EQ(child.next_report(), "ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

class AuxProcesses : public ::testing::Test {
  protected:
    void SetUp() override
    {
        RecoveryCluster::StartResult r = cluster_.start();
        ASSERT_EQ(r.status, 0) << r.log;
    }
    RecoveryCluster cluster_;
};

TEST_F(AuxProcesses, EachEndsAsItsSignalsSay)
{
    struct Case {
        Aux kind;
        int signal;
        const char *end;
    };
    const Case cases[] = {
        {Aux::BgWriter, SIGTERM, "exit 0"},
        {Aux::BgWriter, SIGQUIT, "exit 2"},
        {Aux::WalWriter, SIGTERM, "exit 0"},
        {Aux::WalWriter, SIGINT, "exit 0"},
        {Aux::WalWriter, SIGQUIT, "exit 2"},
        // The checkpointer ignores SIGTERM; SIGUSR2 makes it write the shutdown checkpoint.
        {Aux::Checkpointer, SIGTERM, "running"},
        {Aux::Checkpointer, SIGQUIT, "exit 2"},
    };
    ProcHarness &harness = cluster_.harness();
    for (const Case &c : cases) {
        HarnessChild &child = start_aux(harness, c.kind);
        let_it_settle(child);
        pid_t pid = child.pid();
        kill(pid, c.signal);
        std::string end = end_of(child, harness, c.signal == SIGTERM && c.kind == Aux::Checkpointer ? 1000 : 10000);
        EXPECT_EQ(end, c.end) << name_of(c.kind) << " on signal " << c.signal << "\n" << child.stderr_text();
        if (end == "running") {
            kill(child.pid(), SIGUSR2);
            EXPECT_EQ(end_of(child, harness), "exit 0") << child.stderr_text();
            EXPECT_NE(child.stderr_text().find("database system is shut down"), std::string::npos)
                << child.stderr_text();
        }
        if (c.signal == SIGQUIT)
            forget_slot_of(pid);
    }
}

TEST_F(AuxProcesses, AllExitAtTheirNextCheckAfterTheSupervisorDies)
{
    ProcHarness &harness = cluster_.harness();
    std::vector<HarnessChild *> children;
    for (Aux kind : {Aux::Checkpointer, Aux::BgWriter, Aux::WalWriter})
        children.push_back(&start_aux(harness, kind));
    // The start-up process looks at its interrupt checks.
    children.push_back(&harness.fork_child(ChildKind::Auxiliary, [](HarnessChild &) {
        MyAuxProcType = StartupProcess;
        for (;;) {
            HandleStartupProcInterrupts();
            usleep(10000);
        }
    }));
    for (HarnessChild *child : children)
        let_it_settle(*child);
    harness.simulate_supervisor_death();
    auto start = std::chrono::steady_clock::now();
    for (HarnessChild *child : children)
        EXPECT_EQ(end_of(*child, harness), "exit 1") << child->stderr_text();
    // Each was waiting with the supervisor's death among its wake-ups, not sleeping out a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(AuxProcesses, TheCheckpointerTakesRequestsAndWarnsAboutSpacing)
{
    ProcHarness &harness = cluster_.harness();
    HarnessChild &checkpointer = start_aux(harness, Aux::Checkpointer);
    EXPECT_EQ(checkpointer.next_report(), "ready");
    for (int i = 0; i < 500 && CheckpointerShmem->checkpointer_pid == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(CheckpointerShmem->checkpointer_pid, checkpointer.pid());

    struct Case {
        int flags;
        bool warns;
    };
    // Right after the checkpointer started, a WAL-volume checkpoint is too close; a forced one never warns.
    const Case cases[] = {{CKPT_CAUSE_WAL | CKPT_WAIT, true}, {CKPT_FORCE | CKPT_WAIT, false}};
    const std::regex warning("checkpoints are occurring too frequently \\((0 seconds|1 second) apart\\)");
    size_t warnings_before = 0;
    int done_before = CheckpointerShmem->ckpt_done;
    for (const Case &c : cases) {
        std::string outcome = run_in_backend(harness, [&c] {
            return attempt([&c] { RequestCheckpoint(c.flags); });
        });
        EXPECT_EQ(outcome, "ok");
        std::string log = checkpointer.stderr_text();
        size_t warnings = std::distance(std::sregex_iterator(log.begin(), log.end(), warning), std::sregex_iterator());
        EXPECT_EQ(warnings, warnings_before + (c.warns ? 1 : 0)) << log;
        warnings_before = warnings;
        EXPECT_EQ(CheckpointerShmem->ckpt_done, ++done_before);
        EXPECT_EQ(CheckpointerShmem->ckpt_failed, 0);
    }
    EXPECT_NE(checkpointer.stderr_text().find("Consider increasing the configuration parameter \"checkpoint_segments\"."),
              std::string::npos);

    kill(checkpointer.pid(), SIGUSR2);
    EXPECT_EQ(end_of(checkpointer, harness), "exit 0") << checkpointer.stderr_text();
    EXPECT_EQ(cluster_.control_file().state, STATE_SHUT_DOWN);
}

TEST_F(AuxProcesses, TheCheckpointerChecksPointsOnTimeWithoutWarning)
{
    ProcHarness &harness = cluster_.harness();
    HarnessChild &checkpointer = harness.fork_child(ChildKind::Auxiliary, [](HarnessChild &) {
        server_settings();
        // Below the parameter's range, to see several rounds in a few seconds.
        CheckPointTimeout = 1;
        MyAuxProcType = CheckpointerProcess;
        CheckpointerMain();
    });
    EXPECT_EQ(checkpointer.next_report(), "ready");
    // One a second once the second is complete: at least three in 4.5 s (every other second would be two).
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    EXPECT_GE(CheckpointerShmem->ckpt_done, 3);
    EXPECT_EQ(CheckpointerShmem->ckpt_failed, 0);
    kill(checkpointer.pid(), SIGUSR2);
    EXPECT_EQ(end_of(checkpointer, harness), "exit 0") << checkpointer.stderr_text();
    EXPECT_EQ(checkpointer.stderr_text().find("checkpoints are occurring too frequently"), std::string::npos);
}

TEST(StartupProcess, ExitsZeroOnceRecoveryIsComplete)
{
    RecoveryCluster cluster;
    HarnessChild &startup = cluster.harness().fork_child(ChildKind::Auxiliary, [](HarnessChild &) {
        server_settings();
        MyAuxProcType = StartupProcess;
        StartupProcessMain();
    });
    EXPECT_EQ(startup.next_report(), "ready");
    EXPECT_EQ(end_of(startup, cluster.harness(), 30000), "exit 0") << startup.stderr_text();
}

} // namespace
