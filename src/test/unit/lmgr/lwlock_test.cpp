// Lightweight locks across real processes: who a release wakes, the
// limits on held locks, and mutual exclusion under contention.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "support/proc_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A spare lock that nothing else uses.
constexpr LWLockId kLock = FirstPredicateLockPartitionLock + 3;

const char *mode_name(LWMode mode)
{
    return mode == LWM_EXCLUSIVE ? "X" : mode == LWM_SHARED ? "S" : "U";
}

// Waits until the process's slot shows it queued on a lightweight lock.
bool wait_until_queued(pid_t pid)
{
    for (int i = 0; i < 5000; i++) {
        QXPROC *proc = BackendPidGetProc(pid);
        if (proc != nullptr && __atomic_load_n(&proc->lwQueued, __ATOMIC_ACQUIRE))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool still_queued(pid_t pid)
{
    QXPROC *proc = BackendPidGetProc(pid);
    return proc != nullptr && proc->lwQueued;
}

// A backend that, on "go", takes kLock in mode (until-free: LWLockAcquireOrWait
// exclusive, queued as until-free), reports, and releases on "release".
HarnessChild &start_locker(ProcHarness &harness, LWMode mode)
{
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [mode](HarnessChild &self) {
        self.await();
        if (mode == LWM_UNTIL_FREE) {
            bool got = LWLockAcquireOrWait(kLock, LWM_EXCLUSIVE);
            self.report(got ? "got" : "free");
            if (got)
                LWLockRelease(kLock);
        } else {
            LWLockAcquire(kLock, mode);
            self.report("got");
            self.await();
            LWLockRelease(kLock);
        }
        self.report(LWLocksHeldCount() == 0 ? "released" : "still held");
        self.await();
    });
    EXPECT_EQ(child.next_report(), "ready");
    return child;
}

// Takes kLock exclusively and has each child queue for it behind us, in order.
void queue_behind_our_hold(const std::vector<HarnessChild *> &kids)
{
    LWLockAcquire(kLock, LWM_EXCLUSIVE);
    for (HarnessChild *kid : kids) {
        kid->send("go");
        ASSERT_TRUE(wait_until_queued(kid->pid()));
    }
}

struct QueueCase {
    const char *name;
    std::vector<LWMode> waiters;
    std::vector<bool> woken;
};

TEST(LWLockQueue, OneReleaseWakesTheRunTheRulesAllow)
{
    const std::vector<QueueCase> cases = {
        {"exclusive woken alone", {LWM_EXCLUSIVE, LWM_SHARED}, {true, false}},
        {"shared run stops at the first exclusive", {LWM_SHARED, LWM_SHARED, LWM_EXCLUSIVE, LWM_SHARED},
         {true, true, false, false}},
        {"until-free waiters and the exclusive behind them", {LWM_UNTIL_FREE, LWM_UNTIL_FREE, LWM_EXCLUSIVE},
         {true, true, true}},
        {"only until-free waiters", {LWM_UNTIL_FREE, LWM_UNTIL_FREE}, {true, true}},
    };
    for (const QueueCase &c : cases) {
        SCOPED_TRACE(c.name);
        ProcHarness harness;
        std::vector<HarnessChild *> kids;
        for (LWMode mode : c.waiters)
            kids.push_back(&start_locker(harness, mode));

        queue_behind_our_hold(kids);
        ASSERT_FALSE(HasFatalFailure());
        LWLockRelease(kLock);

        for (size_t i = 0; i < kids.size(); i++) {
            if (!c.woken[i])
                continue;
            std::string expected = c.waiters[i] == LWM_UNTIL_FREE ? "free" : "got";
            EXPECT_EQ(kids[i]->next_report(), expected) << i << mode_name(c.waiters[i]);
        }
        // The woken ones now hold the lock (or went away); the rest stay queued.
        for (size_t i = 0; i < kids.size(); i++) {
            if (!c.woken[i]) {
                EXPECT_TRUE(still_queued(kids[i]->pid())) << i;
            }
        }
        if (c.waiters.back() == LWM_UNTIL_FREE) {
            // Nobody took the lock, and later releases may wake again.
            EXPECT_TRUE(LWLockArray[kLock].lock.wakeAllowed);
            EXPECT_TRUE(LWLockConditionalAcquire(kLock, LWM_EXCLUSIVE));
            LWLockRelease(kLock);
        }
        // Releasing in turn lets everybody through in the end.
        for (size_t i = 0; i < kids.size(); i++) {
            if (c.waiters[i] != LWM_UNTIL_FREE && c.woken[i])
                kids[i]->send("release");
        }
        for (size_t i = 0; i < kids.size(); i++) {
            if (c.woken[i]) {
                EXPECT_EQ(kids[i]->next_report(), "released") << i;
                continue;
            }
            EXPECT_EQ(kids[i]->next_report(), "got") << i;
            kids[i]->send("release");
            EXPECT_EQ(kids[i]->next_report(), "released") << i;
        }
        for (HarnessChild *kid : kids) {
            kid->send("exit");
            EXPECT_EQ(harness.wait_child(*kid), 0);
        }
        EXPECT_EQ(LWLockArray[kLock].lock.state, 0u);
        EXPECT_EQ(LWLockArray[kLock].lock.waitHead, nullptr);
    }
}

// A backend that, on "go", waits with LWLockAcquireOrWaitFor(kLock) for
// *progress to reach key, reports "free" or "got" (releasing at once), then
// "released".
HarnessChild &start_progress_waiter(ProcHarness &harness, const volatile uint64 *progress, uint64 key)
{
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [progress, key](HarnessChild &self) {
        self.await();
        bool got = LWLockAcquireOrWaitFor(kLock, LWM_EXCLUSIVE, progress, key);
        self.report(got ? "got" : "free");
        if (got)
            LWLockRelease(kLock);
        self.report(LWLocksHeldCount() == 0 ? "released" : "still held");
        self.await();
    });
    EXPECT_EQ(child.next_report(), "ready");
    return child;
}

// The waiters a release posts, in posting order (the hook runs in the releaser).
std::vector<QXPROC *> posted_by_release;

void record_post(QXPROC *proc)
{
    posted_by_release.push_back(proc);
}

// A release ends the waits whose progress was reached, wherever they queued
// (behind an exclusive waiter too), and that of the first waiter whose
// progress was not (it retries); the other waiters for progress sleep on,
// in their places, until a later release finds theirs reached. Waiters of
// other kinds behind them are woken as before. Those who go for the lock
// (the retrier, an exclusive waiter) are posted before those who only return.
TEST(LWLockQueue, AReleaseWakesTheWaitersWhoseProgressWasReachedAndOneOther)
{
    struct Waiter {
        bool exclusive; // a plain exclusive waiter, else a progress waiter with key
        uint64 key;
    };
    struct Case {
        const char *name;
        std::vector<Waiter> waiters;
        uint64 progress;
        std::vector<bool> woken;
        std::vector<int> posted; // the woken, in posting order
    };
    const std::vector<Case> cases = {
        {"all reached", {{false, 10}, {false, 20}}, 20, {true, true}, {0, 1}},
        {"the first not reached retries", {{false, 30}, {false, 10}}, 20, {true, true}, {0, 1}},
        {"only one not reached retries", {{false, 30}, {false, 40}, {false, 10}}, 20, {true, false, true}, {0, 2}},
        {"nothing reached", {{false, 30}, {false, 40}, {false, 50}}, 0, {true, false, false}, {0}},
        {"the exclusive waiter behind is woken", {{false, 30}, {false, 40}, {true, 0}}, 0, {true, false, true},
         {0, 2}},
        {"reached behind an exclusive waiter", {{true, 0}, {false, 20}, {false, 30}}, 20, {true, true, false}, {0, 1}},
        {"reached last, behind one not reached", {{true, 0}, {false, 30}, {false, 10}}, 20, {true, false, true},
         {0, 2}},
        {"reached behind the retrier and an exclusive waiter", {{false, 30}, {true, 0}, {false, 10}}, 20,
         {true, true, true}, {0, 1, 2}},
        {"the retrier is posted before the reached ahead of it", {{false, 10}, {false, 20}, {false, 30}}, 20,
         {true, true, true}, {2, 0, 1}},
        {"the exclusive waiter is posted before the reached ahead of it", {{false, 10}, {true, 0}}, 20,
         {true, true}, {1, 0}},
    };
    auto *progress = static_cast<volatile uint64 *>(
        mmap(nullptr, sizeof(uint64), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(progress, MAP_FAILED);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *progress = 0;
        ProcHarness harness;
        std::vector<HarnessChild *> kids;
        for (const Waiter &w : c.waiters)
            kids.push_back(w.exclusive ? &start_locker(harness, LWM_EXCLUSIVE)
                                       : &start_progress_waiter(harness, progress, w.key));

        queue_behind_our_hold(kids);
        ASSERT_FALSE(HasFatalFailure());
        *progress = c.progress;
        posted_by_release.clear();
        lwlock_wake_hook = record_post;
        LWLockRelease(kLock);
        lwlock_wake_hook = nullptr;
        std::vector<int> posted;
        for (QXPROC *proc : posted_by_release) {
            int who = -1;
            for (size_t i = 0; i < kids.size(); i++) {
                if (BackendPidGetProc(kids[i]->pid()) == proc)
                    who = int(i);
            }
            posted.push_back(who);
        }
        EXPECT_EQ(posted, c.posted);

        for (size_t i = 0; i < kids.size(); i++) {
            if (c.woken[i]) {
                EXPECT_EQ(kids[i]->next_report(), c.waiters[i].exclusive ? "got" : "free") << i;
            }
        }
        for (size_t i = 0; i < kids.size(); i++) {
            if (!c.woken[i]) {
                EXPECT_EQ(kids[i]->next_report(100), "<timeout>") << i;
                EXPECT_TRUE(still_queued(kids[i]->pid())) << i;
            }
        }
        // Held again (by the woken exclusive waiter, or by us), so that a waiter
        // who comes now queues behind those left asleep.
        // (Forked before we take the lock: a child copies its parent's list of held locks.)
        HarnessChild &late = start_locker(harness, LWM_EXCLUSIVE);
        HarnessChild *holder = nullptr;
        for (size_t i = 0; i < kids.size(); i++) {
            if (c.waiters[i].exclusive && c.woken[i])
                holder = kids[i];
        }
        if (holder == nullptr) {
            ASSERT_TRUE(LWLockConditionalAcquire(kLock, LWM_EXCLUSIVE));
        }
        late.send("go");
        ASSERT_TRUE(wait_until_queued(late.pid()));
        // The progress reached, the next release wakes the rest.
        *progress = 100;
        if (holder != nullptr)
            holder->send("release");
        else
            LWLockRelease(kLock);
        for (size_t i = 0; i < kids.size(); i++) {
            if (!c.woken[i]) {
                EXPECT_EQ(kids[i]->next_report(), "free") << i;
            }
            EXPECT_EQ(kids[i]->next_report(), "released") << i;
        }
        EXPECT_EQ(late.next_report(), "got");
        late.send("release");
        EXPECT_EQ(late.next_report(), "released");
        kids.push_back(&late);
        for (HarnessChild *kid : kids) {
            kid->send("exit");
            EXPECT_EQ(harness.wait_child(*kid), 0);
        }
        EXPECT_EQ(LWLockArray[kLock].lock.state, 0u);
        EXPECT_EQ(LWLockArray[kLock].lock.waitHead, nullptr);
    }
    munmap(const_cast<uint64 *>(progress), sizeof(uint64));
}

TEST(LWLockQueue, ReleaseWhileSharedHoldersRemainWakesNobody)
{
    ProcHarness harness;
    HarnessChild &waiter = start_locker(harness, LWM_EXCLUSIVE);
    LWLockAcquire(kLock, LWM_SHARED);
    LWLockAcquire(kLock, LWM_SHARED);
    waiter.send("go");
    ASSERT_TRUE(wait_until_queued(waiter.pid()));
    LWLockRelease(kLock);
    EXPECT_EQ(waiter.next_report(200), "<timeout>");
    EXPECT_TRUE(still_queued(waiter.pid()));
    LWLockRelease(kLock);
    EXPECT_EQ(waiter.next_report(), "got");
    EXPECT_FALSE(LWLockConditionalAcquire(kLock, LWM_SHARED));
    waiter.send("release");
    EXPECT_EQ(waiter.next_report(), "released");
    waiter.send("exit");
    EXPECT_EQ(harness.wait_child(waiter), 0);
}

TEST(LWLockLimits, AHundredHeldAndNotOneMore)
{
    ProcHarness harness;
    for (LWLockId id = 0; id < MAX_SIMUL_LWLOCKS; id++)
        LWLockAcquire(id, LWM_SHARED);
    EXPECT_EQ(LWLocksHeldCount(), 100);
    auto err = catch_error([] { LWLockAcquire(MAX_SIMUL_LWLOCKS, LWM_SHARED); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "too many LWLocks taken");
    err = catch_error([] { LWLockConditionalAcquire(MAX_SIMUL_LWLOCKS, LWM_SHARED); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "too many LWLocks taken");
    // Refused before anything changed.
    EXPECT_EQ(LWLockArray[MAX_SIMUL_LWLOCKS].lock.state, 0u);
    LWLockReleaseAll();
    EXPECT_EQ(LWLocksHeldCount(), 0);
    EXPECT_EQ(LWLockArray[0].lock.state, 0u);
}

TEST(LWLockLimits, ReleasingAnUnheldLockIsAnError)
{
    ProcHarness harness;
    LWLockAcquire(kLock, LWM_SHARED);
    auto err = catch_error([] { LWLockRelease(kLock + 1); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "lock " + std::to_string(kLock + 1) + " is not held");
    EXPECT_EQ(LWLockArray[kLock].lock.state, 1u);
    // As error recovery does: the report reset the hold-off count.
    LWLockReleaseAll();
    EXPECT_EQ(LWLockArray[kLock].lock.state, 0u);
}

TEST(LWLockLimits, OutOfOrderReleaseKeepsTheHeldListInOrder)
{
    ProcHarness harness;
    LWLockAcquire(1, LWM_EXCLUSIVE);
    LWLockAcquire(2, LWM_SHARED);
    LWLockAcquire(3, LWM_EXCLUSIVE);
    LWLockRelease(2);
    EXPECT_TRUE(LWLockHeldByMe(1));
    EXPECT_FALSE(LWLockHeldByMe(2));
    EXPECT_TRUE(LWLockHeldByMe(3));
    EXPECT_EQ(LWLocksHeldCount(), 2);
    uint32 holdoff = InterruptHoldoffCount;
    // The holds of the acquisitions stay for error recovery to reset.
    LWLockReleaseAll();
    EXPECT_EQ(InterruptHoldoffCount, holdoff);
    InterruptHoldoffCount = 0;
    EXPECT_FALSE(LWLockHeldByMe(3));
    // Each moved hold kept its mode: both are released in the mode they were taken.
    EXPECT_EQ(LWLockArray[1].lock.state, 0u);
    EXPECT_EQ(LWLockArray[3].lock.state, 0u);
}

TEST(LWLockLimits, AssignRunsOutAndModuleRequestsComeTooLate)
{
    ProcHarness harness;
    // 81 fixed, 2 per buffer (16), 1 per backend and auxiliary slot (5 + 4), the
    // page caches (4 + 32 + 8 + 16 + 8 + 16) and 4 for modules.
    int total = NumLWLocks();
    EXPECT_EQ(total, 81 + 32 + 9 + 4 + 32 + 8 + 16 + 8 + 16 + 4);
    RequestAddinLWLocks(10);
    EXPECT_EQ(NumLWLocks(), total);
    // The buffers, the slots and the commit-log (4), subtransaction (32),
    // multixact (8 + 16), notification (8) and serializable-history (16)
    // caches took theirs while shared memory was built; the rest can be had,
    // and no more.
    int assigned = 0;
    auto err = catch_error([&] {
        for (;;) {
            LWLockAssign();
            assigned++;
        }
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "no more LWLockIds available");
    EXPECT_EQ(assigned, total - NUM_FIXED_LWLOCKS - 2 * 16 - 9 - 4 - 32 - 8 - 16 - 8 - 16);
}

TEST(LWLockContention, ExclusiveHoldersNeverOverlap)
{
    ProcHarness harness(ProcHarnessOptions{.max_connections = 6});
    bool found;
    auto *counter = static_cast<long *>(ShmemInitStruct("lwlock test counter", sizeof(long) * 2, &found));
    counter[0] = counter[1] = 0;
    constexpr int kProcs = 4, kRounds = 5000;
    std::vector<HarnessChild *> kids;
    for (int p = 0; p < kProcs; p++) {
        kids.push_back(&harness.fork_child(ChildKind::Backend, [counter](HarnessChild &self) {
            self.await();
            for (int i = 0; i < kRounds; i++) {
                // Shared holders read both words equal; exclusive ones change them apart.
                if (i % 4 == 0) {
                    LWLockAcquire(kLock, LWM_SHARED);
                    if (counter[0] != counter[1])
                        self.report("torn");
                    LWLockRelease(kLock);
                    continue;
                }
                LWLockAcquire(kLock, LWM_EXCLUSIVE);
                long v = counter[0];
                counter[0] = v + 1;
                qx_compiler_barrier();
                counter[1] = v + 1;
                LWLockRelease(kLock);
            }
            self.report("done");
        }));
        ASSERT_EQ(kids.back()->next_report(), "ready");
    }
    for (HarnessChild *kid : kids)
        kid->send("go");
    for (HarnessChild *kid : kids) {
        EXPECT_EQ(kid->next_report(60000), "done");
        EXPECT_EQ(harness.wait_child(*kid), 0);
    }
    EXPECT_EQ(counter[0], (long) kProcs * (kRounds - kRounds / 4));
    EXPECT_EQ(LWLockArray[kLock].lock.state, 0u);
}

// Holds the lock long enough for others to queue behind the holder.
void hold_a_while()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < until)
        qx_spin_delay();
}

// What must hold of a lock's queue whenever its guard is free: each waiter
// reachable from waitHead is queued, the queue ends at waitTail and does not
// loop, and the waiter bit is set while anybody waits. Empty when it holds.
std::string queue_fault(LWLockSlot &lock, int procs)
{
    std::string fault;
    SpinAcquire(&lock.guard);
    int n = 0;
    QXPROC *last = nullptr;
    for (QXPROC *proc = lock.waitHead; proc != nullptr && fault.empty(); proc = proc->lwNextWaiter) {
        if (!proc->lwQueued)
            fault = "a waiter in the queue that is not queued";
        else if (++n > procs)
            fault = "a queue that loops";
        last = proc;
    }
    if (fault.empty() && last != nullptr && last != lock.waitTail)
        fault = "a tail that is not the last waiter";
    if (fault.empty() && last != nullptr && (lock.state & LW_STATE_HAS_WAITERS) == 0)
        fault = "waiters without the waiter bit";
    SpinRelease(&lock.guard);
    return fault;
}

// Backends that mix, for a second, exclusive holds that advance a progress
// word (also under a second lock, as a WAL insert takes the writing lock),
// shared holds, waits until free and committers' waits for the progress to
// reach a key: the queue's rules hold whenever we look, nobody sleeps for
// ever, and the lock ends free, empty and open to wake-ups.
TEST(LWLockContention, MixedWaitersAllGetThroughAndTheQueueStaysWhole)
{
    constexpr int kProcs = 6;
    ProcHarness harness(ProcHarnessOptions{.max_connections = kProcs + 2});
    bool found;
    auto *progress = static_cast<volatile uint64 *>(ShmemInitStruct("lwlock test progress", sizeof(uint64), &found));
    *progress = 0;
    std::vector<HarnessChild *> kids;
    for (int p = 0; p < kProcs; p++) {
        kids.push_back(&harness.fork_child(ChildKind::Backend, [p, progress](HarnessChild &self) {
            self.await();
            srandom(unsigned(p) * 7919 + 1);
            auto advance = [progress](uint64 to) {
                if (*progress < to)
                    __atomic_store_n(progress, to, __ATOMIC_RELEASE);
            };
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < until) {
                switch (random() % 6) {
                case 0:
                    LWLockAcquire(kLock, LWM_EXCLUSIVE);
                    hold_a_while();
                    advance(*progress + 1);
                    LWLockRelease(kLock);
                    break;
                case 1:
                    LWLockAcquire(kLock + 1, LWM_EXCLUSIVE);
                    LWLockAcquire(kLock, LWM_EXCLUSIVE);
                    hold_a_while();
                    advance(*progress + 1);
                    LWLockRelease(kLock);
                    LWLockRelease(kLock + 1);
                    break;
                case 2:
                    LWLockAcquire(kLock, LWM_SHARED);
                    LWLockRelease(kLock);
                    break;
                case 3:
                    if (LWLockAcquireOrWait(kLock, LWM_EXCLUSIVE))
                        LWLockRelease(kLock);
                    break;
                default: {
                    // A committer: done once the progress covers its key, by
                    // another's hold or its own.
                    uint64 key = *progress + 1 + uint64(random() % 3);
                    while (__atomic_load_n(progress, __ATOMIC_ACQUIRE) < key) {
                        if (LWLockAcquireOrWaitFor(kLock, LWM_EXCLUSIVE, progress, key)) {
                            hold_a_while();
                            advance(key);
                            LWLockRelease(kLock);
                        }
                    }
                    break;
                }
                }
            }
            self.report("done");
            self.await();
        }));
        ASSERT_EQ(kids.back()->next_report(), "ready");
    }
    for (HarnessChild *kid : kids)
        kid->send("go");
    LWLockSlot &lock = LWLockArray[kLock].lock;
    std::vector<bool> done(kids.size(), false);
    std::string fault;
    // The rounds stop after a second; the rest is room for a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::count(done.begin(), done.end(), false) > 0 && std::chrono::steady_clock::now() < deadline) {
        if (fault.empty())
            fault = queue_fault(lock, kProcs);
        for (size_t i = 0; i < kids.size(); i++) {
            if (!done[i] && kids[i]->next_report(0) == "done")
                done[i] = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(fault, "");
    for (size_t i = 0; i < kids.size(); i++) {
        EXPECT_TRUE(done[i]) << "backend " << i << " still waits, queued: " << still_queued(kids[i]->pid());
    }
    EXPECT_EQ(lock.state, 0u);
    EXPECT_EQ(lock.waitHead, nullptr);
    EXPECT_TRUE(lock.wakeAllowed);
    harness.end_children(kids);
}

// A backend that, on each "go", reports "sleeping", sleeps on its semaphore
// and reports "woken".
HarnessChild &start_sleeper(ProcHarness &harness)
{
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        while (self.await() == "go") {
            self.report("sleeping");
            ProcWaitForSignal();
            self.report("woken");
        }
    });
    EXPECT_EQ(child.next_report(), "ready");
    return child;
}

void put_to_sleep(HarnessChild &sleeper)
{
    sleeper.send("go");
    ASSERT_EQ(sleeper.next_report(), "sleeping");
}

TEST(LWLockDeferredPost, APostDecidedUnderALockArrivesOnlyOnceTheLockIsReleased)
{
    ProcHarness harness;
    HarnessChild &sleeper = start_sleeper(harness);
    QXPROC *proc = BackendPidGetProc(sleeper.pid());
    ASSERT_NE(proc, nullptr);

    put_to_sleep(sleeper);
    LWLockAcquire(kLock, LWM_EXCLUSIVE);
    LWLockPostAfterRelease(proc);
    EXPECT_EQ(sleeper.next_report(200), "<timeout>");
    LWLockRelease(kLock);
    EXPECT_EQ(sleeper.next_report(), "woken");

    // Holding nothing, the post goes at once.
    put_to_sleep(sleeper);
    LWLockPostAfterRelease(proc);
    EXPECT_EQ(sleeper.next_report(), "woken");

    // Error recovery's release of everything delivers them too.
    put_to_sleep(sleeper);
    LWLockAcquire(kLock, LWM_SHARED);
    LWLockAcquire(kLock + 1, LWM_SHARED);
    LWLockPostAfterRelease(proc);
    EXPECT_EQ(sleeper.next_report(200), "<timeout>");
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    EXPECT_EQ(sleeper.next_report(), "woken");

    sleeper.send("exit");
    EXPECT_EQ(harness.wait_child(sleeper), 0);
}

TEST(LWLockDeferredPost, SixtyFourPostsWaitForTheReleaseAndTheSixtyFifthGoesAtOnce)
{
    ProcHarness harness;
    HarnessChild &sleeper = start_sleeper(harness);
    QXPROC *proc = BackendPidGetProc(sleeper.pid());
    ASSERT_NE(proc, nullptr);

    put_to_sleep(sleeper);
    LWLockAcquire(kLock, LWM_EXCLUSIVE);
    for (int i = 0; i < 64; i++)
        LWLockPostAfterRelease(proc);
    EXPECT_EQ(sleeper.next_report(200), "<timeout>");
    LWLockPostAfterRelease(proc);
    EXPECT_EQ(sleeper.next_report(), "woken");
    LWLockRelease(kLock);
    // The 64 deferred ones arrived with the release: 64 more sleeps end at once.
    for (int i = 0; i < 64; i++) {
        put_to_sleep(sleeper);
        ASSERT_EQ(sleeper.next_report(), "woken") << i;
    }
    put_to_sleep(sleeper);
    EXPECT_EQ(sleeper.next_report(200), "<timeout>");
    LWLockPostAfterRelease(proc);
    EXPECT_EQ(sleeper.next_report(), "woken");

    sleeper.send("exit");
    EXPECT_EQ(harness.wait_child(sleeper), 0);
}

TEST(LWLockDeferredPost, APostIsDeliveredBeforeItsPosterSleepsForAnotherLock)
{
    ProcHarness harness;
    HarnessChild &sleeper = start_sleeper(harness);
    // Holds kLock, owes the sleeper a wake-up, then waits for kLock + 1.
    HarnessChild &poster = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        std::string pid = self.await();
        LWLockAcquire(kLock, LWM_EXCLUSIVE);
        LWLockPostAfterRelease(BackendPidGetProc(std::stoi(pid)));
        LWLockAcquire(kLock + 1, LWM_EXCLUSIVE);
        self.report("got");
        LWLockRelease(kLock + 1);
        LWLockRelease(kLock);
        self.await();
    });
    ASSERT_EQ(poster.next_report(), "ready");

    put_to_sleep(sleeper);
    LWLockAcquire(kLock + 1, LWM_EXCLUSIVE);
    poster.send(std::to_string(sleeper.pid()));
    ASSERT_TRUE(wait_until_queued(poster.pid()));
    // The sleeper might hold what we wait for; it is woken before the poster sleeps.
    EXPECT_EQ(sleeper.next_report(), "woken");
    LWLockRelease(kLock + 1);
    EXPECT_EQ(poster.next_report(), "got");

    poster.send("exit");
    sleeper.send("exit");
    EXPECT_EQ(harness.wait_child(poster), 0);
    EXPECT_EQ(harness.wait_child(sleeper), 0);
}

} // namespace
