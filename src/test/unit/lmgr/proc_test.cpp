// Process slots: hand-out from the free lists, the limits of each class,
// return at exit, and waking a sleeper through its semaphore.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "support/proc_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>

namespace {

// A child that reports its slot number and waits to be told to exit.
HarnessChild &slot_holder(ProcHarness &harness, ChildKind kind)
{
    // The "ready" that callers read first is not sent from this body, so the slot number is the
    // second report. A child refused a slot never runs the body, and its first report reads
    // "<eof>".
    return harness.fork_child(kind, [](HarnessChild &self) {
        self.report(std::to_string(MyProc->slotIndex));
        self.await();
    });
}

TEST(ProcSlots, TheThirdBackendOfTwoConnectionsIsRefused)
{
    ProcHarness harness(ProcHarnessOptions{.max_connections = 2});
    EXPECT_TRUE(HaveNFreeProcs(0));
    EXPECT_TRUE(HaveNFreeProcs(2));
    EXPECT_FALSE(HaveNFreeProcs(3));

    HarnessChild &a = slot_holder(harness, ChildKind::Backend);
    ASSERT_EQ(a.next_report(), "ready");
    // The highest slot of the class is handed out first.
    EXPECT_EQ(a.next_report(), "1");
    // The second child is forked after the first has reported its slot, which makes the numbers
    // predictable: a has 1, b gets 0.
    HarnessChild &b = slot_holder(harness, ChildKind::Backend);
    ASSERT_EQ(b.next_report(), "ready");
    EXPECT_EQ(b.next_report(), "0");
    EXPECT_FALSE(HaveNFreeProcs(1));

    HarnessChild &c = slot_holder(harness, ChildKind::Backend);
    EXPECT_EQ(c.next_report(), "<eof>");
    int status = harness.wait_child(c);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(c.stderr_text().find("FATAL:  53300: sorry, too many clients already"), std::string::npos)
        << c.stderr_text();

    // A slot freed at exit is the next one handed out.
    a.send("exit");
    // Waiting for the child first makes sure its exit has put the slot back before the free list
    // is examined.
    EXPECT_EQ(harness.wait_child(a), 0);
    EXPECT_TRUE(HaveNFreeProcs(1));
    HarnessChild &d = slot_holder(harness, ChildKind::Backend);
    ASSERT_EQ(d.next_report(), "ready");
    EXPECT_EQ(d.next_report(), "1");

    // Auxiliary processes have slots of their own.
    HarnessChild &aux = slot_holder(harness, ChildKind::Auxiliary);
    ASSERT_EQ(aux.next_report(), "ready");
    // Both backend slots are taken here, by b and d, yet the start succeeds: auxiliary numbers
    // begin at MaxBackends.
    EXPECT_EQ(aux.next_report(), std::to_string(MaxBackends));

    for (HarnessChild *h : {&b, &d, &aux}) {
        h->send("exit");
        EXPECT_EQ(harness.wait_child(*h), 0);
    }
    EXPECT_TRUE(HaveNFreeProcs(2));
}

TEST(ProcSlots, AFifthAuxiliaryProcessIsRefused)
{
    ProcHarness harness;
    std::vector<HarnessChild *> aux;
    for (int i = 0; i < 4; i++) {
        aux.push_back(&slot_holder(harness, ChildKind::Auxiliary));
        ASSERT_EQ(aux.back()->next_report(), "ready");
        // Auxiliary slots fill from the lowest up, the opposite of backend slots: i from 0 to 3
        // gives MaxBackends to MaxBackends + 3.
        EXPECT_EQ(aux.back()->next_report(), std::to_string(MaxBackends + i));
    }
    HarnessChild &fifth = slot_holder(harness, ChildKind::Auxiliary);
    EXPECT_EQ(fifth.next_report(), "<eof>");
    int status = harness.wait_child(fifth);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(fifth.stderr_text().find("FATAL:  XX000: all AuxiliaryProcs are in use"), std::string::npos);

    // An auxiliary slot is free again once its process exits.
    aux[2]->send("exit");
    EXPECT_EQ(harness.wait_child(*aux[2]), 0);
    // A processId of 0 marks the entry free. The other three stay occupied, so the next child must
    // get index 2.
    EXPECT_EQ(AuxiliaryProcs[2].processId, 0);
    HarnessChild &again = slot_holder(harness, ChildKind::Auxiliary);
    ASSERT_EQ(again.next_report(), "ready");
    EXPECT_EQ(again.next_report(), std::to_string(MaxBackends + 2));
}

TEST(ProcSlots, ASlotStartsCleanAndIsReturnedWithItsLatchDisowned)
{
    ProcHarness harness;
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        // Checked in the child, where MyProc and its companions refer to that child. The
        // transaction record has to be the one with the slot's own index.
        bool ok = MyProc->processId == MyProcPid && MyProc->backendNumber == MyBackendId &&
                  MyProc->wakeLatch.holderPid == MyProcPid && MyQxXact == &ProcGlobal->xactRecords[MyProc->slotIndex];
        self.report(ok ? "clean" : "dirty");
        // The spin estimate comes from the shared one; this process's goes back at exit.
        self.report(std::to_string(spins_per_delay));
        // Set after the report, so that exit folds a distinct value into the shared 100: (100 * 15
        // + 1000) / 16 = 2500 / 16, or 156 in integers.
        spins_per_delay = 1000;
        self.await();
    });
    ASSERT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "clean");
    EXPECT_EQ(child.next_report(), "100");
    // The lookup by pid is done while the child still runs; the pointer then serves to inspect the
    // same shared slot after its exit.
    QXPROC *slot = BackendPidGetProc(child.pid());
    ASSERT_NE(slot, nullptr);
    child.send("exit");
    EXPECT_EQ(harness.wait_child(child), 0);
    EXPECT_EQ(slot->wakeLatch.holderPid, 0);
    EXPECT_EQ(ProcGlobal->sharedSpinsPerDelay, 156);
    EXPECT_EQ(ProcGlobal->freeBackendSlots, slot);
}

TEST(ProcSlots, ProcSendSignalWakesASleeper)
{
    ProcHarness harness;
    HarnessChild &sleeper = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.report("sleeping");
        ProcWaitForSignal();
        self.report("woken");
        self.await();
    });
    ASSERT_EQ(sleeper.next_report(), "ready");
    ASSERT_EQ(sleeper.next_report(), "sleeping");
    // The timeout is the wanted answer: it shows the child still blocked before the wake-up is
    // sent.
    EXPECT_EQ(sleeper.next_report(200), "<timeout>");
    ProcSendSignal(sleeper.pid());
    EXPECT_EQ(sleeper.next_report(), "woken");
    // A pid without a slot: nothing happens.
    ProcSendSignal(getpid());
    sleeper.send("exit");
    EXPECT_EQ(harness.wait_child(sleeper), 0);
}

} // namespace

namespace {

void cancel_handler(int)
{
    // The handler just sets flags; the error is raised later in ordinary code, from within
    // ProcWaitForSignal.
    QueryCancelPending = true;
    InterruptPending = true;
}

TEST(ProcSlots, ASignalDuringAnInterruptibleSleepServesTheCancel)
{
    ProcHarness harness;
    HarnessChild &sleeper = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        struct sigaction act = {};
        act.sa_handler = cancel_handler;
        sigemptyset(&act.sa_mask);
        // Installed before "sleeping" is reported, as the parent sends SIGINT once it has read
        // that.
        sigaction(SIGINT, &act, nullptr);
        self.report("sleeping");
        // catch_error turns the error into a value, so the child survives the cancel and goes on
        // to a second sleep.
        auto err = catch_error([] { ProcWaitForSignal(); });
        self.report(err ? err->message : "woken without error");
        // An uninterruptible sleep is simply resumed.
        sigaction(SIGINT, &act, nullptr);
        self.report("sleeping again");
        // Passing false keeps the wait from serving the cancel. ProcSendSignal raises this same
        // semaphore, which ends the wait with QueryCancelPending still set.
        QXSemaphoreLock(&MyProc->semaphore, false);
        self.report(QueryCancelPending ? "woken, cancel still pending" : "woken, cancel served");
    });
    ASSERT_EQ(sleeper.next_report(), "ready");
    ASSERT_EQ(sleeper.next_report(), "sleeping");
    kill(sleeper.pid(), SIGINT);
    EXPECT_EQ(sleeper.next_report(), "canceling statement due to user request");
    ASSERT_EQ(sleeper.next_report(), "sleeping again");
    kill(sleeper.pid(), SIGINT);
    EXPECT_EQ(sleeper.next_report(200), "<timeout>");
    ProcSendSignal(sleeper.pid());
    EXPECT_EQ(sleeper.next_report(), "woken, cancel still pending");
    EXPECT_EQ(harness.wait_child(sleeper), 0);
}

} // namespace
