// Lock waits between processes: deadlocks found by the timer and at queue
// entry, a soft cycle broken by rearranging a queue, cycles that do not
// pass through the checker, the lock-wait log lines, the statement
// timeout ending a wait, and whom a release wakes.
#include "corvex.h"

#include "lock/lock_support.h"
#include "storage/lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives lock servers with ask, which waits for the answer, and send, which leaves a request
// pending so that one process can block while the others go on. Calling wait_for_waiters between
// sends fixes the queue order, and a long deadlock_timeout keeps a process from checking, so each
// test chooses who runs the deadlock check. The last server takes no locks and only probes the
// shared table. A blocked request still owes one report, which has to be read with next_report
// before that child is asked anything else, or answers would be matched to the wrong commands.
class LockWaits : public LockServers {
  protected:
    // p(0) to p(2) take locks; p(3), the last one started, is the observer.
    void SetUp() override { start(4); }
};

TEST_F(LockWaits, TwoProcessDeadlockReportsTheCycleAndTheOtherGetsItsLock)
{
    // Only P0's timer can expire during the test, which makes P0 the victim and fixes the order of
    // processes in the expected detail.
    ASSERT_EQ(ask(p(0), "set deadlock_timeout 200"), "ok");
    ASSERT_EQ(ask(p(1), "set deadlock_timeout 60000"), "ok");
    ASSERT_EQ(ask(p(0), "acquire 400 1"), "granted"); // AccessShareLock on R
    ASSERT_EQ(ask(p(1), "acquire 401 7"), "granted"); // ExclusiveLock on S
    p(0).send("acquire 401 7");
    ASSERT_TRUE(wait_for_waiters(observer(), 401, 1));
    // This closes the cycle. P0's timer is already running, so the request has to be queued before
    // it expires for P0's check to see both edges.
    p(1).send("acquire 400 8");

    ASSERT_EQ(p(0).next_report(),
              "error 40P01 deadlock detected|Process " + pids_[0] +
                  " waits for ExclusiveLock on relation 401 of database 1; blocked by process " + pids_[1] +
                  ". // Process " + pids_[1] +
                  " waits for AccessExclusiveLock on relation 400 of database 1; blocked by process " + pids_[0] +
                  ".|See server log for query details.");
    // The server log also gets each process's query.
    ASSERT_EQ(ask(p(0), "lastlog"), "Process " + pids_[0] +
                                        " waits for ExclusiveLock on relation 401 of database 1; blocked by process " +
                                        pids_[1] + ". // Process " + pids_[1] +
                                        " waits for AccessExclusiveLock on relation 400 of database 1; blocked by "
                                        "process " +
                                        pids_[0] + ". // Process " + pids_[0] +
                                        ": <backend information not available> // Process " + pids_[1] +
                                        ": <backend information not available>");
    // The victim's request is gone at once; its abort frees R for the other.
    ASSERT_EQ(ask(observer(), "probe 401"), "granted=0x80 awaited=0 holders=1 waiters=");
    // The error alone does not give up P0's AccessShareLock on 400, so P1 has to be still blocked
    // here; only the abort below lets it through.
    ASSERT_EQ(p(1).next_report(300), "<timeout>");
    ASSERT_EQ(ask(p(0), "abort"), "aborted");
    ASSERT_EQ(p(1).next_report(), "granted");
    ASSERT_EQ(ask(p(1), "abort"), "aborted");
}

TEST_F(LockWaits, DeadlockOnOneLockIsFoundAtQueueEntryWithoutTheTimer)
{
    // With both timers out of reach, only the check made on joining the queue can produce the
    // error.
    for (int i : {0, 1})
        ASSERT_EQ(ask(p(i), "set deadlock_timeout 60000"), "ok");
    ASSERT_EQ(ask(p(0), "acquire 410 1"), "granted");
    ASSERT_EQ(ask(p(1), "acquire 410 1"), "granted");
    p(0).send("acquire 410 8");
    ASSERT_TRUE(wait_for_waiters(observer(), 410, 1));
    // Each process holds AccessShareLock, which blocks the other's AccessExclusiveLock. P1 joins
    // second and completes the cycle, so P1 gets the error while P0 stays queued.
    std::string answer = ask(p(1), "acquire 410 8", 5000);
    ASSERT_EQ(answer, "error 40P01 deadlock detected|Process " + pids_[1] +
                          " waits for AccessExclusiveLock on relation 410 of database 1; blocked by process " +
                          pids_[0] + ". // Process " + pids_[0] +
                          " waits for AccessExclusiveLock on relation 410 of database 1; blocked by process " +
                          pids_[1] + ".|See server log for query details.");
    // Masks have bit 1 << mode: 0x2 is mode 1, still held by both processes, and 0x100 is mode 8,
    // now awaited by P0 alone.
    ASSERT_EQ(ask(observer(), "probe 410"), "granted=0x2 awaited=0x100 holders=2 waiters=" + pids_[0]);
    ASSERT_EQ(ask(p(1), "abort"), "aborted");
    ASSERT_EQ(p(0).next_report(), "granted");
    ASSERT_EQ(ask(p(0), "abort"), "aborted");
}

// A process's own holds do not conflict with its requests, so P0's mode 3 does not stand in the
// way of its mode 5. Queued behind P1, P0 would wait for a process that is itself waiting for P0.
TEST_F(LockWaits, AHolderIsGrantedAheadOfAWaiterItBlocks)
{
    ASSERT_EQ(ask(p(0), "acquire 420 3"), "granted"); // RowExclusiveLock
    p(1).send("acquire 420 7");                         // ExclusiveLock: blocked by P0
    ASSERT_TRUE(wait_for_waiters(observer(), 420, 1));
    // ShareLock would queue behind the awaited ExclusiveLock, but P0 blocks that waiter.
    ASSERT_EQ(ask(p(0), "acquire 420 5", 3000), "granted");
    // The abort drops both of P0's modes, 3 and 5; either one left behind would keep P1's
    // ExclusiveLock waiting.
    ASSERT_EQ(ask(p(0), "abort"), "aborted");
    ASSERT_EQ(p(1).next_report(), "granted");
    ASSERT_EQ(ask(p(1), "abort"), "aborted");
}

TEST_F(LockWaits, ASoftCycleIsBrokenByMovingTheCheckerAheadInTheQueue)
{
    // P2 holds M; P0 holds ShareLock on L; P1 waits for ExclusiveLock on L;
    // P0 waits for M; P2 asks ShareLock on L and queues behind P1: the cycle
    // P2 -(soft)-> P1 -> P0 -> P2 goes away when P2 moves ahead of P1.
    ASSERT_EQ(ask(p(0), "set deadlock_timeout 60000"), "ok");
    ASSERT_EQ(ask(p(1), "set deadlock_timeout 60000"), "ok");
    // P2 alone has a short timer and so is the checker; its log is the one read below.
    ASSERT_EQ(ask(p(2), "set deadlock_timeout 200"), "ok");
    ASSERT_EQ(ask(p(2), "set log_lock_waits on"), "ok");
    ASSERT_EQ(ask(p(2), "acquire 431 7"), "granted");
    ASSERT_EQ(ask(p(0), "acquire 430 5"), "granted");
    p(1).send("acquire 430 7");
    ASSERT_TRUE(wait_for_waiters(observer(), 430, 1));
    p(0).send("acquire 431 7");
    ASSERT_TRUE(wait_for_waiters(observer(), 431, 1));
    // ShareLock is compatible with the ShareLock P0 holds, so only P1's earlier place in the queue
    // holds P2 back. That is what makes the edge soft and lets a reordering remove it.
    p(2).send("acquire 430 5");

    ASSERT_EQ(p(2).next_report(), "granted");
    // 0x20 is mode 5, now held by P0 and P2, and 0x80 is mode 7, awaited by P1. The holder count
    // of 3 includes the waiter.
    ASSERT_EQ(ask(observer(), "probe 430"), "granted=0x20 awaited=0x80 holders=3 waiters=" + pids_[1]);
    std::string log = p(2).stderr_text();
    EXPECT_EQ(count(log, "process " + pids_[2] +
                             " avoided deadlock for ShareLock on relation 430 of database 1 by rearranging queue "
                             "order after "),
              1u)
        << log;
    EXPECT_EQ(count(log, "acquired ShareLock on relation 430 of database 1 after "), 1u) << log;
    EXPECT_EQ(count(log, "detected deadlock"), 0u) << log;

    // The order of aborts matters: P2's frees 431 for P0, but P1 stays blocked on 430 by P0's
    // ShareLock until P0 aborts as well.
    ASSERT_EQ(ask(p(2), "abort"), "aborted");
    ASSERT_EQ(p(0).next_report(), "granted");
    ASSERT_EQ(ask(p(0), "abort"), "aborted");
    ASSERT_EQ(p(1).next_report(), "granted");
    ASSERT_EQ(ask(p(1), "abort"), "aborted");
}

TEST_F(LockWaits, ACycleNotThroughTheCheckerIsNotReported)
{
    // P0's timer has to outlast the 600 wait on P2 below, or P0 would break the cycle before P2's
    // silence is checked.
    ASSERT_EQ(ask(p(0), "set deadlock_timeout 1500"), "ok");
    ASSERT_EQ(ask(p(1), "set deadlock_timeout 60000"), "ok");
    ASSERT_EQ(ask(p(2), "set deadlock_timeout 100"), "ok");
    ASSERT_EQ(ask(p(2), "set log_lock_waits on"), "ok");
    ASSERT_EQ(ask(p(0), "acquire 440 7"), "granted");
    ASSERT_EQ(ask(p(1), "acquire 441 7"), "granted");
    p(0).send("acquire 441 7");
    ASSERT_TRUE(wait_for_waiters(observer(), 441, 1));
    p(1).send("acquire 440 7");
    ASSERT_TRUE(wait_for_waiters(observer(), 440, 1));
    // P2 waits for P0, which is in a cycle with P1 that P2 is not part of.
    p(2).send("acquire 440 5");
    // 600 is well past P2's timeout of 100, so its check has run, and P2 is still waiting without
    // an error.
    ASSERT_EQ(p(2).next_report(600), "<timeout>");
    std::string log = p(2).stderr_text();
    EXPECT_EQ(count(log, "process " + pids_[2] + " still waiting for ShareLock on relation 440"), 1u) << log;
    EXPECT_EQ(count(log, "deadlock"), 0u) << log;

    // P0's own check finds the cycle.
    ASSERT_EQ(p(0).next_report().substr(0, 30), "error 40P01 deadlock detected|");
    // P1 queued for 440 before P2, and modes 7 and 5 conflict, so P1 is granted first and P2 only
    // after P1's abort.
    ASSERT_EQ(ask(p(0), "abort"), "aborted");
    ASSERT_EQ(p(1).next_report(), "granted");
    ASSERT_EQ(ask(p(1), "abort"), "aborted");
    ASSERT_EQ(p(2).next_report(), "granted");
    ASSERT_EQ(ask(p(2), "abort"), "aborted");
}

TEST_F(LockWaits, LogLockWaitsSaysStillWaitingOnceAndAcquiredOnce)
{
    ASSERT_EQ(ask(p(1), "set deadlock_timeout 100"), "ok");
    ASSERT_EQ(ask(p(1), "set log_lock_waits on"), "ok");
    ASSERT_EQ(ask(p(0), "acquire 450 8"), "granted");
    p(1).send("acquire 450 1");
    // The wait lasts beyond the timeout of 100, which is what triggers the first log line.
    ASSERT_EQ(p(1).next_report(500), "<timeout>");
    ASSERT_EQ(ask(p(0), "abort"), "aborted");
    ASSERT_EQ(p(1).next_report(), "granted");
    std::string log = p(1).stderr_text();
    std::string prefix = "process " + pids_[1];
    EXPECT_EQ(count(log, prefix + " still waiting for AccessShareLock on relation 450 of database 1 after "), 1u)
        << log;
    EXPECT_EQ(count(log, prefix + " acquired AccessShareLock on relation 450 of database 1 after "), 1u) << log;
    // One line for still waiting and one for acquired; a repeated message would raise the total.
    EXPECT_EQ(count(log, "LOG:"), 2u) << log;
    // A wait that ends before the timeout logs nothing.
    ASSERT_EQ(ask(p(0), "acquire 451 8"), "granted");
    p(1).send("acquire 451 1");
    ASSERT_TRUE(wait_for_waiters(observer(), 451, 1));
    ASSERT_EQ(ask(p(0), "abort"), "aborted");
    ASSERT_EQ(p(1).next_report(), "granted");
    // The text read from the child includes its earlier output, so an unchanged total of 2 means
    // the short wait added nothing.
    EXPECT_EQ(count(p(1).stderr_text(), "LOG:"), 2u);
    ASSERT_EQ(ask(p(1), "abort"), "aborted");
}

TEST_F(LockWaits, StatementTimeoutCancelsTheWaitAndLeavesTheQueue)
{
    // Keeps the deadlock timer out of the way, so that the statement timer alone ends the wait.
    ASSERT_EQ(ask(p(1), "set deadlock_timeout 60000"), "ok");
    ASSERT_EQ(ask(p(1), "set statement_timeout 300"), "ok");
    ASSERT_EQ(ask(p(0), "acquire 460 8"), "granted");
    p(1).send("acquire 460 8");
    ASSERT_TRUE(wait_for_waiters(observer(), 460, 1));
    // The two trailing bars are an empty detail and an empty hint.
    ASSERT_EQ(p(1).next_report(), "error 57014 canceling statement due to statement timeout||");
    ASSERT_EQ(ask(observer(), "probe 460"), "granted=0x100 awaited=0 holders=1 waiters=");
    ASSERT_EQ(ask(p(0), "abort"), "aborted");
    // P1 has not aborted, yet the lock's entry goes away with P0's hold: the cancelled request
    // left nothing behind in the shared table.
    ASSERT_EQ(ask(observer(), "probe 460"), "none");
}

TEST_F(LockWaits, AStatementTimeoutShorterThanTheDeadlockTimeoutAlsoRunsTheDeadlockCheck)
{
    ASSERT_EQ(ask(p(0), "set deadlock_timeout 60000"), "ok");
    ASSERT_EQ(ask(p(1), "set deadlock_timeout 5000"), "ok");
    ASSERT_EQ(ask(p(1), "set log_lock_waits on"), "ok");
    ASSERT_EQ(ask(p(0), "acquire 470 7"), "granted");
    ASSERT_EQ(ask(p(1), "acquire 471 7"), "granted");
    p(0).send("acquire 471 7");
    ASSERT_TRUE(wait_for_waiters(observer(), 471, 1));
    // The statement timer expires first: the statement is cancelled, and the
    // deadlock check runs with the same expiry.
    ASSERT_EQ(ask(p(1), "set statement_timeout 300"), "ok");
    // The answer is the cancellation, not 40P01; that the deadlock check also ran shows only in
    // the log.
    ASSERT_EQ(ask(p(1), "acquire 470 7"), "error 57014 canceling statement due to statement timeout||");
    std::string log = p(1).stderr_text();
    EXPECT_EQ(count(log, "process " + pids_[1] +
                             " detected deadlock while waiting for ExclusiveLock on relation 470 of database 1 after "),
              1u)
        << log;
    ASSERT_EQ(ask(observer(), "probe 470"), "granted=0x80 awaited=0 holders=1 waiters=");
    // The cancelled wait did not cost P1 its hold on 471, so P0 is granted only after this abort.
    ASSERT_EQ(ask(p(1), "abort"), "aborted");
    ASSERT_EQ(p(0).next_report(), "granted");
    ASSERT_EQ(ask(p(0), "abort"), "aborted");
}

TEST_F(LockWaits, ABlockingAutovacuumWorkerIsCancelledOnceUnlessItPreventsWraparound)
{
    // The same two processes serve both rounds, each with its own relation, so logs and settings
    // carry over from the first to the second.
    for (bool wraparound : {false, true}) {
        SCOPED_TRACE(wraparound);
        std::string rel = wraparound ? "491" : "490";
        ASSERT_EQ(ask(p(0), wraparound ? "autovacuum wraparound" : "autovacuum"), "ok");
        ASSERT_EQ(ask(p(1), "set deadlock_timeout 100"), "ok");
        // Mode 4 conflicts with itself, so the same request from P1 blocks.
        ASSERT_EQ(ask(p(0), "acquire " + rel + " 4"), "granted");
        p(1).send("acquire " + rel + " 4");
        ASSERT_EQ(p(1).next_report(500), "<timeout>");
        // Asking clears the flag, so the yes of the first round cannot leak into the second.
        ASSERT_EQ(ask(p(0), "cancelled"), wraparound ? "no" : "yes");
        // The log accumulates over the rounds: the first round adds the one message, and a count
        // still at 1 in the second shows that no cancel was sent to the wraparound worker.
        EXPECT_EQ(count(p(1).stderr_text(), "sending cancel to blocking autovacuum PID " + pids_[0]), 1u)
            << p(1).stderr_text();
        EXPECT_EQ(count(p(1).stderr_text(), "could not send signal"), 0u);
        ASSERT_EQ(ask(p(0), "abort"), "aborted");
        ASSERT_EQ(p(1).next_report(), "granted");
        ASSERT_EQ(ask(p(1), "abort"), "aborted");
    }
}

// Longer queues than LockWaits can form: p(0) to p(4) take locks and p(5) observes, which uses all
// the room the harness has.
class LockWakeups : public LockServers {
  protected:
    void SetUp() override { start(6); }
};

TEST_F(LockWakeups, AReleaseGrantsTheWaitersAheadOfTheFirstConflictOnlyAndTheyOwnTheirLocks)
{
    for (int i = 1; i <= 4; i++)
        ASSERT_EQ(ask(p(i), "set deadlock_timeout 60000"), "ok");
    ASSERT_EQ(ask(p(0), "acquire 500 7"), "granted");
    // Queue: ShareLock, ShareLock, ExclusiveLock, ShareLock.
    const char *requests[] = {"acquire 500 5", "acquire 500 5", "acquire 500 7", "acquire 500 5"};
    // Waiting until i waiters are seen before the next send makes the queue order P1, P2, P3, P4.
    for (int i = 1; i <= 4; i++) {
        p(i).send(requests[i - 1]);
        ASSERT_TRUE(wait_for_waiters(observer(), 500, i));
    }
    // 0xa0 is 0x20 | 0x80, modes 5 and 7 awaited together. The 5 holders are P0 and the four
    // waiters.
    ASSERT_EQ(ask(observer(), "probe 500"), "granted=0x80 awaited=0xa0 holders=5 waiters=" + pids_[1] + " " +
                                                pids_[2] + " " + pids_[3] + " " + pids_[4]);

    ASSERT_EQ(ask(p(0), "abort"), "aborted");
    // P1 and P2 ask for compatible ShareLocks and are granted together; P3's ExclusiveLock
    // conflicts with them and ends the wakeup.
    ASSERT_EQ(p(1).next_report(), "granted");
    ASSERT_EQ(p(2).next_report(), "granted");
    // The last ShareLock stays behind the ExclusiveLock queued before it.
    ASSERT_EQ(p(3).next_report(300), "<timeout>");
    // A short wait is enough, since the 300 spent on P3 has already given P4 time to answer.
    ASSERT_EQ(p(4).next_report(10), "<timeout>");
    ASSERT_EQ(ask(observer(), "probe 500"),
              "granted=0x20 awaited=0xa0 holders=4 waiters=" + pids_[3] + " " + pids_[4]);

    // A woken waiter owns its grant locally too: asked again it already holds
    // the lock, and it can release it by itself.
    ASSERT_EQ(ask(p(1), "acquire 500 5"), "held");
    // P1 has two local holds, one from the wait and one from the request answered held, so it
    // takes two releases to give the lock up.
    ASSERT_EQ(ask(p(1), "release 500 5"), "released");
    ASSERT_EQ(ask(p(1), "release 500 5"), "released");
    // P2's ShareLock still blocks P3 after P1 has let go.
    ASSERT_EQ(p(3).next_report(200), "<timeout>");
    ASSERT_EQ(ask(p(2), "abort"), "aborted");
    ASSERT_EQ(p(3).next_report(), "granted");
    // P3 now holds the ExclusiveLock, so P4's ShareLock has to wait for P3's abort.
    ASSERT_EQ(p(4).next_report(300), "<timeout>");
    ASSERT_EQ(ask(p(3), "abort"), "aborted");
    ASSERT_EQ(p(4).next_report(), "granted");
    ASSERT_EQ(ask(p(4), "abort"), "aborted");
    ASSERT_EQ(ask(p(1), "abort"), "aborted");
    ASSERT_EQ(ask(observer(), "probe 500"), "none");
}

TEST_F(LockWakeups, ACancelledWaiterLeavesTheQueueAndTheNextOneIsStillGranted)
{
    ASSERT_EQ(ask(p(1), "set deadlock_timeout 60000"), "ok");
    // P1's timeout has to leave time for P2 to queue behind it, since the test waits to see both
    // waiters before P1 is cancelled.
    ASSERT_EQ(ask(p(1), "set statement_timeout 300"), "ok");
    ASSERT_EQ(ask(p(2), "set deadlock_timeout 60000"), "ok");
    ASSERT_EQ(ask(p(0), "acquire 510 7"), "granted");
    p(1).send("acquire 510 7");
    ASSERT_TRUE(wait_for_waiters(observer(), 510, 1));
    p(2).send("acquire 510 7");
    ASSERT_TRUE(wait_for_waiters(observer(), 510, 2));
    ASSERT_EQ(p(1).next_report(), "error 57014 canceling statement due to statement timeout||");
    // 0x80 stays in the awaited mask because P2 wants the same mode that P1 gave up on; the 2
    // holders are P0 and P2.
    ASSERT_EQ(ask(observer(), "probe 510"), "granted=0x80 awaited=0x80 holders=2 waiters=" + pids_[2]);
    ASSERT_EQ(ask(p(1), "abort"), "aborted");
    // P2 can be granted only if the release finds it at the head of the queue that P1 left.
    ASSERT_EQ(ask(p(0), "abort"), "aborted");
    ASSERT_EQ(p(2).next_report(), "granted");
    ASSERT_EQ(ask(p(2), "abort"), "aborted");
    ASSERT_EQ(ask(observer(), "probe 510"), "none");
}

} // namespace
