// Latches, process signals and supervisor signals.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/qmsignal.h"
#include "support/proc_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

long elapsed_ms(Clock::time_point start)
{
    return (long) std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class LocalLatchTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        MyProcPid = getpid();
        InitLatch(&latch_);
    }
    Latch latch_;
};

TEST_F(LocalLatchTest, ASetLatchEndsTheWaitAtOnce)
{
    SetLatch(&latch_);
    auto start = Clock::now();
    EXPECT_EQ(WaitLatch(&latch_, WAKE_ON_LATCH | WAKE_ON_TIMEOUT, 5000), WAKE_ON_LATCH);
    EXPECT_LT(elapsed_ms(start), 1000);
    // Still set until reset.
    EXPECT_EQ(WaitLatch(&latch_, WAKE_ON_LATCH, 0), WAKE_ON_LATCH);
    ResetLatch(&latch_);
    EXPECT_EQ(WaitLatch(&latch_, WAKE_ON_LATCH | WAKE_ON_TIMEOUT, 20), WAKE_ON_TIMEOUT);
}

// What a handler that asks the main loop for something does: flag raised, latch set, errno left as it was.
TEST_F(LocalLatchTest, RaisingAFlagSetsTheLatchAndKeepsErrno)
{
    volatile sig_atomic_t flag = false;
    errno = EINTR;
    RaiseFlagAndSetLatch(flag, &latch_);
    EXPECT_EQ(errno, EINTR);
    EXPECT_TRUE(flag);
    EXPECT_EQ(WaitLatch(&latch_, WAKE_ON_LATCH | WAKE_ON_TIMEOUT, 0), WAKE_ON_LATCH);
    ResetLatch(&latch_);

    // Before the process has its latch, only the flag.
    flag = false;
    errno = EAGAIN;
    RaiseFlagAndSetLatch(flag, nullptr);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_TRUE(flag);
    EXPECT_EQ(WaitLatch(&latch_, WAKE_ON_LATCH | WAKE_ON_TIMEOUT, 0), WAKE_ON_TIMEOUT);
}

TEST_F(LocalLatchTest, TimeoutsAndSocketEvents)
{
    // Socket events without a socket are dropped: only the timeout remains.
    auto start = Clock::now();
    EXPECT_EQ(WaitLatchOrSocket(&latch_, WAKE_ON_READABLE | WAKE_ON_WRITABLE | WAKE_ON_TIMEOUT, -1, 50),
              WAKE_ON_TIMEOUT);
    EXPECT_GE(elapsed_ms(start), 45);

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(WaitLatchOrSocket(&latch_, WAKE_ON_WRITABLE | WAKE_ON_TIMEOUT, sv[0], 1000), WAKE_ON_WRITABLE);
    EXPECT_EQ(WaitLatchOrSocket(&latch_, WAKE_ON_READABLE | WAKE_ON_TIMEOUT, sv[0], 20), WAKE_ON_TIMEOUT);
    // A peer that closes makes the socket readable.
    close(sv[1]);
    EXPECT_EQ(WaitLatchOrSocket(&latch_, WAKE_ON_READABLE, sv[0], 0), WAKE_ON_READABLE);
    // A set latch wins and socket conditions are not reported with it.
    SetLatch(&latch_);
    EXPECT_EQ(WaitLatchOrSocket(&latch_, WAKE_ON_LATCH | WAKE_ON_READABLE, sv[0], 0), WAKE_ON_LATCH);
    close(sv[0]);
}

TEST(SharedLatch, OwnershipRules)
{
    MyProcPid = getpid();
    Latch latch;
    InitSharedLatch(&latch);
    // Setting an unowned latch only sets the flag.
    SetLatch(&latch);
    EXPECT_TRUE(latch.setFlag);
    auto err = catch_error([&] { WaitLatch(&latch, WAKE_ON_LATCH, 0); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "cannot wait on a latch owned by another process");
    OwnLatch(&latch);
    // The next owner returns at once unless it reset the latch first.
    EXPECT_EQ(WaitLatch(&latch, WAKE_ON_LATCH, 0), WAKE_ON_LATCH);
    err = catch_error([&] { OwnLatch(&latch); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "latch already owned");
    DisownLatch(&latch);
    EXPECT_EQ(latch.holderPid, 0);
    // Without WAKE_ON_LATCH an unowned latch may be passed.
    EXPECT_EQ(WaitLatch(&latch, WAKE_ON_TIMEOUT, 1), WAKE_ON_TIMEOUT);
}

// A backend that waits on its own latch with events and reports the result.
HarnessChild &latch_waiter(ProcHarness &harness, int events, long timeout)
{
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [events, timeout](HarnessChild &self) {
        ResetLatch(&MyProc->wakeLatch);
        self.report("waiting");
        int rc = WaitLatch(&MyProc->wakeLatch, events, timeout);
        self.report(std::to_string(rc));
        self.await();
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "waiting");
    return child;
}

TEST(LatchProcesses, AnotherProcessSetsTheLatch)
{
    ProcHarness harness;
    HarnessChild &child = latch_waiter(harness, WAKE_ON_LATCH | WAKE_ON_QXMASTER_DEATH, -1);
    EXPECT_EQ(child.next_report(200), "<timeout>");
    QXPROC *proc = BackendPidGetProc(child.pid());
    ASSERT_NE(proc, nullptr);
    SetLatch(&proc->wakeLatch);
    EXPECT_EQ(child.next_report(), std::to_string(WAKE_ON_LATCH));
    child.send("exit");
    EXPECT_EQ(harness.wait_child(child), 0);
}

// SIGUSR1 deliveries in a child, counted before the usual handler runs.
volatile sig_atomic_t sigusr1_count = 0;

void counting_sigusr1(int signo)
{
    sigusr1_count = sigusr1_count + 1;
    procsignal_sigusr1_handler(signo);
}

void count_sigusr1()
{
    struct sigaction act = {};
    act.sa_handler = counting_sigusr1;
    sigemptyset(&act.sa_mask);
    sigaction(SIGUSR1, &act, nullptr);
}

// The step at which the child stops once and lets the parent set its latch.
LatchWaitStep stop_at;
HarnessChild *stopping_child = nullptr;

void stop_once(LatchWaitStep step)
{
    if (stopping_child == nullptr || step != stop_at)
        return;
    HarnessChild *self = stopping_child;
    stopping_child = nullptr;
    self->report("stopped");
    (void) self->await();
}

TEST(LatchProcesses, ASetInAnyWindowOfTheWaitIsNotLost)
{
    struct Case {
        const char *name;
        bool hooked;
        LatchWaitStep step;
    };
    const Case cases[] = {
        {"before the owner may sleep", true, LATCH_STEP_BEFORE_RAISE},
        {"after it may sleep, before the drain", true, LATCH_STEP_RAISED},
        {"after the drain, before the test", true, LATCH_STEP_DRAINED},
        {"after the test, before the poll", true, LATCH_STEP_TESTED},
        {"during the poll", false, LATCH_STEP_TESTED},
    };
    ProcHarness harness;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HarnessChild &child = harness.fork_child(ChildKind::Backend, [&c](HarnessChild &self) {
            ResetLatch(&MyProc->wakeLatch);
            if (c.hooked) {
                stop_at = c.step;
                stopping_child = &self;
                latch_wait_step_hook = stop_once;
            }
            self.report("waiting");
            // A lost set shows as the timeout.
            int rc = WaitLatch(&MyProc->wakeLatch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT, 60000);
            latch_wait_step_hook = nullptr;
            self.report(std::to_string(rc));
            self.await();
        });
        ASSERT_EQ(child.next_report(), "ready");
        ASSERT_EQ(child.next_report(), "waiting");
        QXPROC *proc = BackendPidGetProc(child.pid());
        ASSERT_NE(proc, nullptr);
        if (c.hooked) {
            ASSERT_EQ(child.next_report(), "stopped");
            SetLatch(&proc->wakeLatch);
            child.send("set");
        } else {
            // Long enough to be polling, the flag raised.
            EXPECT_EQ(child.next_report(200), "<timeout>");
            EXPECT_TRUE(proc->wakeLatch.maybeSleeping);
            SetLatch(&proc->wakeLatch);
        }
        EXPECT_EQ(child.next_report(20000), std::to_string(WAKE_ON_LATCH));
        // Lowered once the wait is over.
        EXPECT_FALSE(proc->wakeLatch.maybeSleeping);
        child.send("exit");
        EXPECT_EQ(harness.wait_child(child), 0);
    }
}

TEST(LatchProcesses, ARunningOwnerIsNotSignalledASleepingOneIs)
{
    ProcHarness harness;
    constexpr int kRounds = 20;
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        count_sigusr1();
        for (int i = 0; i < kRounds; i++) {
            ResetLatch(&MyProc->wakeLatch);
            self.report("reset");
            // Busy elsewhere (here: blocked reading the pipe), not in a latch wait.
            self.await();
            if (!MyProc->wakeLatch.setFlag)
                self.report("flag not set");
        }
        self.report("signals " + std::to_string(sigusr1_count));
        ResetLatch(&MyProc->wakeLatch);
        self.report("waiting");
        int rc = WaitLatch(&MyProc->wakeLatch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT, 60000);
        self.report(std::to_string(rc) + " signals " + std::to_string(sigusr1_count));
        self.await();
    });
    ASSERT_EQ(child.next_report(), "ready");
    QXPROC *proc = BackendPidGetProc(child.pid());
    ASSERT_NE(proc, nullptr);
    for (int i = 0; i < kRounds; i++) {
        ASSERT_EQ(child.next_report(), "reset");
        SetLatch(&proc->wakeLatch);
        child.send("go");
    }
    EXPECT_EQ(child.next_report(), "signals 0");
    ASSERT_EQ(child.next_report(), "waiting");
    EXPECT_EQ(child.next_report(200), "<timeout>");
    SetLatch(&proc->wakeLatch);
    // A second set finds the flag set: still one signal.
    SetLatch(&proc->wakeLatch);
    EXPECT_EQ(child.next_report(20000), std::to_string(WAKE_ON_LATCH) + " signals 1");
    child.send("exit");
    EXPECT_EQ(harness.wait_child(child), 0);
}

TEST(LatchProcesses, LatchSleepEndsOnASetFromClearOnly)
{
    ProcHarness harness;
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        ResetLatch(&MyProc->wakeLatch);
        self.report("sleeping");
        auto start = Clock::now();
        LatchSleep(&MyProc->wakeLatch, 60000);
        self.report(elapsed_ms(start) < 30000 ? "woken" : "slept");
        // Not reset by the sleep.
        self.report(MyProc->wakeLatch.setFlag ? "set" : "clear");
        // Already set: no setter signals, the whole timeout is slept.
        start = Clock::now();
        LatchSleep(&MyProc->wakeLatch, 150);
        self.report(elapsed_ms(start) >= 140 ? "full" : "short");
        self.report(MyProc->wakeLatch.maybeSleeping ? "raised" : "lowered");
        self.await();
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "sleeping");
    QXPROC *proc = BackendPidGetProc(child.pid());
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(child.next_report(200), "<timeout>");
    SetLatch(&proc->wakeLatch);
    EXPECT_EQ(child.next_report(20000), "woken");
    EXPECT_EQ(child.next_report(), "set");
    EXPECT_EQ(child.next_report(), "full");
    EXPECT_EQ(child.next_report(), "lowered");
    child.send("exit");
    EXPECT_EQ(harness.wait_child(child), 0);
}

TEST(SharedLatch, ANewOwnerDoesNotInheritARaisedWaitingFlag)
{
    MyProcPid = getpid();
    Latch latch;
    InitSharedLatch(&latch);
    EXPECT_FALSE(latch.maybeSleeping);
    // As left by an owner that died in a wait.
    latch.maybeSleeping = 1;
    OwnLatch(&latch);
    EXPECT_FALSE(latch.maybeSleeping);
    // A wait the latch cannot end leaves it down; one it can end lowers it after.
    EXPECT_EQ(WaitLatch(&latch, WAKE_ON_TIMEOUT, 1), WAKE_ON_TIMEOUT);
    EXPECT_FALSE(latch.maybeSleeping);
    EXPECT_EQ(WaitLatch(&latch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT, 1), WAKE_ON_TIMEOUT);
    EXPECT_FALSE(latch.maybeSleeping);
    LatchSleep(&latch, 0);
    EXPECT_FALSE(latch.maybeSleeping);
    DisownLatch(&latch);
}

TEST(LatchProcesses, SupervisorDeathEndsTheWait)
{
    ProcHarness harness;
    HarnessChild &child = latch_waiter(harness, WAKE_ON_LATCH | WAKE_ON_QXMASTER_DEATH, -1);
    EXPECT_TRUE(QxmasterIsAlive());
    EXPECT_EQ(child.next_report(200), "<timeout>");
    harness.simulate_supervisor_death();
    EXPECT_EQ(child.next_report(), std::to_string(WAKE_ON_QXMASTER_DEATH));
    EXPECT_FALSE(QxmasterIsAlive());
    child.send("exit");
    EXPECT_EQ(harness.wait_child(child), 0);
}

TEST(ProcSignals, StaleSlotsAndUnknownProcessesGiveESRCH)
{
    ProcHarness harness;
    HarnessChild &first = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.report(std::to_string(MyBackendId));
        self.await();
    });
    ASSERT_EQ(first.next_report(), "ready");
    int backend_id = std::stoi(first.next_report());
    pid_t old_pid = first.pid();
    EXPECT_EQ(SendProcSignal(old_pid, PSC_NOTIFY, backend_id), 0);
    first.send("exit");
    ASSERT_EQ(harness.wait_child(first), 0);

    // The slot now belongs to a new backend: the old pair is stale.
    HarnessChild &second = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.report(std::to_string(MyBackendId));
        self.await();
    });
    ASSERT_EQ(second.next_report(), "ready");
    EXPECT_EQ(std::stoi(second.next_report()), backend_id);
    errno = 0;
    EXPECT_EQ(SendProcSignal(old_pid, PSC_CATCHUP, backend_id), -1);
    EXPECT_EQ(errno, ESRCH);
    errno = 0;
    EXPECT_EQ(SendProcSignal(old_pid, PSC_CATCHUP, InvalidBackendId), -1);
    EXPECT_EQ(errno, ESRCH);
    // Found by pid alone too.
    EXPECT_EQ(SendProcSignal(second.pid(), PSC_NOTIFY, InvalidBackendId), 0);
    second.send("exit");
    EXPECT_EQ(harness.wait_child(second), 0);
}

TEST(ProcSignals, TheTopSlotIsAddressedByItsNumber)
{
    ProcHarness harness;
    // An auxiliary process of the highest kind takes the last slot.
    HarnessChild &aux = harness.fork_child(ChildKind::Auxiliary, [](HarnessChild &self) {
        ProcSignalInit(NumProcSignalSlots);
        self.report("claimed");
        self.await();
    });
    ASSERT_EQ(aux.next_report(), "ready");
    ASSERT_EQ(aux.next_report(), "claimed");
    EXPECT_EQ(SendProcSignal(aux.pid(), PSC_NOTIFY, NumProcSignalSlots), 0);
    EXPECT_EQ(SendProcSignal(aux.pid(), PSC_NOTIFY, InvalidBackendId), 0);
    errno = 0;
    EXPECT_EQ(SendProcSignal(aux.pid(), PSC_NOTIFY, NumProcSignalSlots + 1), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(SendProcSignal(aux.pid(), PSC_NOTIFY, 0), -1);
    aux.send("exit");
    EXPECT_EQ(harness.wait_child(aux), 0);
}

TEST(QxmasterSignals, ChildSlotsFromTheTopDownAndTheirStates)
{
    ProcHarness harness(ProcHarnessOptions{.max_connections = 1});
    int count = MaxLiveQxmasterChildren();
    ASSERT_EQ(count, 4);
    std::vector<int> got;
    for (int i = 0; i < count; i++)
        got.push_back(AssignQxmasterChildSlot());
    EXPECT_EQ(got, (std::vector<int>{4, 3, 2, 1}));
    // A freed slot is found again only after the search wraps to it.
    EXPECT_TRUE(ReleaseQxmasterChildSlot(3));
    EXPECT_TRUE(ReleaseQxmasterChildSlot(1));
    EXPECT_EQ(AssignQxmasterChildSlot(), 3);
    EXPECT_EQ(AssignQxmasterChildSlot(), 1);
    // The death-test child must not run the supervisor's removal of shared memory.
    EXPECT_EXIT((on_exit_reset(), AssignQxmasterChildSlot()), testing::ExitedWithCode(1),
                "FATAL:  no free slots in QMChildFlags array");

    // Only a slot in state assigned was released cleanly.
    MyQMChildSlot = 2;
    MarkQxmasterChildActive();
    EXPECT_FALSE(ReleaseQxmasterChildSlot(2));
    EXPECT_EQ(AssignQxmasterChildSlot(), 2);
    MarkQxmasterChildActive();
    MarkQxmasterChildWalSender();
    EXPECT_TRUE(IsQxmasterChildWalSender(2));
    EXPECT_FALSE(IsQxmasterChildWalSender(1));
    MarkQxmasterChildInactive();
    EXPECT_FALSE(IsQxmasterChildWalSender(2));
    EXPECT_TRUE(ReleaseQxmasterChildSlot(2));
    MyQMChildSlot = 0;
#ifdef USE_ASSERT_CHECKING
    // A child that was given no slot has none to mark.
    EXPECT_DEATH((on_exit_reset(), MarkQxmasterChildActive()), "FailedAssertion");
#endif
}

TEST(QxmasterSignals, RequestsReachTheSupervisorOnlyFromItsChildren)
{
    ProcHarness harness;
    SendQxmasterSignal(QMREQ_ARCHIVE_READY);
    EXPECT_FALSE(CheckQxmasterSignal(QMREQ_ARCHIVE_READY));

    // A child raises the flag (its signal to a root supervisor may be refused; the flag counts).
    HarnessChild &child = harness.fork_child(ChildKind::Plain, [](HarnessChild &self) {
        SendQxmasterSignal(QMREQ_ARCHIVE_READY);
        self.report("sent");
    });
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "sent");
    EXPECT_EQ(harness.wait_child(child), 0);
    EXPECT_FALSE(CheckQxmasterSignal(QMREQ_LOG_ROTATE));
    EXPECT_TRUE(CheckQxmasterSignal(QMREQ_ARCHIVE_READY));
    EXPECT_FALSE(CheckQxmasterSignal(QMREQ_ARCHIVE_READY));
}

} // namespace
