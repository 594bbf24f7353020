// The heavyweight lock manager: the conflict table between processes, the
// local table of own holds (re-acquisition, owners, session holds), the
// wait queue's no-overtaking rule and an exhausted lock table.
#include "corvex.h"

#include "lock/lock_support.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "support/report_recorder.h"
#include "test_support.h"
#include "utils/resowner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pair test below computes its expected answers from LockConflicts, so a wrong mask would go
// unnoticed there. This literal copy of the table is what catches it.
TEST(LockConflictTable, MasksAndNamesAreTheDocumentedOnes)
{
    // Bit n of a mask is set when the mode conflicts with mode n. ShareLock is mode 5 with 0x1D8,
    // which is bits 3, 4, 6, 7 and 8; bit 5 is clear, so two processes can hold it together. Index
    // 0 is no usable mode: its mask is empty, and bit 0 is clear in every mask.
    const int32 masks[] = {0x000, 0x100, 0x180, 0x1E0, 0x1F0, 0x1D8, 0x1F8, 0x1FC, 0x1FE};
    const char *names[] = {"INVALID",   "AccessShareLock",       "RowShareLock",  "RowExclusiveLock",
                           "ShareUpdateExclusiveLock", "ShareLock", "ShareRowExclusiveLock", "ExclusiveLock",
                           "AccessExclusiveLock"};
    for (int m = 0; m <= AccessExclusiveLock; m++) {
        EXPECT_EQ(LockConflicts[m], masks[m]) << m;
        EXPECT_STREQ(lock_mode_names[m], names[m]);
        // Conflicts are symmetric.
        for (int n = 1; n <= AccessExclusiveLock; n++)
            EXPECT_EQ((LockConflicts[m] >> n) & 1, (LockConflicts[n] >> m) & 1) << m << " " << n;
    }
    // Modes count from 1, so eight modes need arrays of nine entries. Lock methods leave index 0
    // empty in the same way.
    EXPECT_EQ(LockMethods[DEFAULT_LOCKMETHOD]->modeCount, 8);
    EXPECT_EQ(LockMethods[0], nullptr);
}

// The holder keeps one mode at a time while the asker tries all eight, which covers 64 pairs. It
// takes two processes, because a process does not conflict with its own holds.
TEST(LockAcquire, EveryModePairConflictsAcrossProcessesExactlyAsTheTableSays)
{
    ProcHarness harness;
    HarnessChild &holder = fork_lock_server(harness);
    HarnessChild &asker = fork_lock_server(harness);
    ASSERT_EQ(holder.next_report(), "ready");
    ASSERT_EQ(asker.next_report(), "ready");
    for (int held = 1; held <= AccessExclusiveLock; held++) {
        ASSERT_EQ(ask(holder, "acquire 100 " + std::to_string(held)), "granted");
        for (int wanted = 1; wanted <= AccessExclusiveLock; wanted++) {
            // With ShareLock (5) held, a wanted RowExclusiveLock gives (0x1E0 >> 5) & 1 = 1, a
            // conflict, while a wanted ShareLock gives (0x1D8 >> 5) & 1 = 0.
            bool conflicts = (LockConflicts[wanted] >> held) & 1;
            // Without nowait a conflicting request would sleep until the holder releases, and the
            // holder does so only after this inner loop.
            std::string answer = ask(asker, "acquire 100 " + std::to_string(wanted) + " nowait");
            EXPECT_EQ(answer, conflicts ? "unavailable" : "granted") << held << " vs " << wanted;
            if (!conflicts) {
                // A granted mode has to go before the next one is tried. Otherwise the asker would
                // still count as a second holder when the probe after the loop expects one.
                EXPECT_EQ(ask(asker, "release 100 " + std::to_string(wanted)), "released");
            }
        }
        // A refused request leaves no holder record of the asker behind.
        EXPECT_NE(ask(asker, "probe 100").find("holders=1 "), std::string::npos);
        // Once the single hold is gone the lock itself must vanish from the table, so the next
        // round starts from nothing. A leftover entry would show up as something other than
        // "none".
        ASSERT_EQ(ask(holder, "release 100 " + std::to_string(held)), "released");
        EXPECT_EQ(ask(asker, "probe 100"), "none");
    }
    std::vector<HarnessChild *> children = {&holder, &asker};
    std::vector<int> statuses = harness.end_children(children);
    for (size_t i = 0; i < children.size(); i++)
        EXPECT_EQ(statuses[i], 0) << children[i]->stderr_text();
}

// Gives the mask in decimal, unlike the "probe" command of the lock server, which prints
// hexadecimal. ShareLock alone is 1 << 5, so it reads "granted=32". Requests count the modes
// granted or awaited in the shared table, not how often a process took them.
std::string describe(const LockProbe &p)
{
    if (!p.exists)
        return "none";
    return "granted=" + std::to_string(p.grantedModes) + " requests=" + std::to_string(p.requestTotal) +
           " holders=" + std::to_string(p.holders);
}

// A repeated acquisition is counted in the process's own table only, so the shared entry must look
// the same after the second acquire and after the first release.
TEST(LockLocalTable, ReacquisitionIsLocalAndOneReleaseOfTwoKeepsTheLock)
{
    auto lines = in_backend([](HarnessChild &self) {
        LockTag tag = relation_tag(200);
        // The numeric result tells the two cases apart: 1 for a new hold, 2 for a lock the process
        // already had.
        self.report(std::to_string(LockAcquire(&tag, ShareLock, false, false)));
        self.report(std::to_string(LockAcquire(&tag, ShareLock, false, false)));
        self.report(describe(probe_lock(tag)));
        self.report(LockRelease(&tag, ShareLock, false) ? "t" : "f");
        self.report(describe(probe_lock(tag)));
        self.report(LockRelease(&tag, ShareLock, false) ? "t" : "f");
        self.report(describe(probe_lock(tag)));
    });
    // The probes in the middle still say requests=1 although the process holds the lock twice and
    // then once. Only the second release brings "none".
    std::vector<std::string> expected = {"1", "2", "granted=32 requests=1 holders=1", "t",
                                         "granted=32 requests=1 holders=1", "t", "none"};
    EXPECT_EQ(lines, expected);
}

// RowExclusiveLock and ShareLock exclude each other between processes (0x1D8 has bit 3 set), yet
// one process may hold both.
TEST(LockLocalTable, OwnHoldsNeverConflictAndBothModesAreCounted)
{
    auto lines = in_backend([](HarnessChild &self) {
        LockTag tag = relation_tag(201);
        LockAcquire(&tag, RowExclusiveLock, false, false);
        // Asking with nowait turns a wrongly detected conflict with the own hold into a refusal
        // that the comparison shows, rather than a wait nobody could end.
        self.report(std::to_string(LockAcquire(&tag, ShareLock, false, true)));
        self.report(describe(probe_lock(tag)));
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        self.report(describe(probe_lock(tag)));
    });
    // The mask 40 is 8 + 32, the bits of modes 3 and 5. Two modes make two requests, but they
    // belong to one process and so to one holder.
    std::vector<std::string> expected = {"1", "granted=40 requests=2 holders=1", "none"};
    EXPECT_EQ(lines, expected);
}

TEST(LockLocalTable, ReleasingWhatIsNotHeldWarnsAndFails)
{
    // A release of something not held is no error: it returns false and raises a warning. The
    // recorder has to exist before the first release to collect it.
    auto lines = in_backend([](HarnessChild &self) {
        ReportRecorder recorder;
        LockTag tag = relation_tag(202);
        self.report(LockRelease(&tag, ExclusiveLock, false) ? "t" : "f");
        // Held by the session, not by the current owner.
        LockAcquire(&tag, ExclusiveLock, true, false);
        // Session holds and owner holds are counted apart, so the session flag of a release must
        // match that of the acquire. This call fails although the process does hold the lock.
        self.report(LockRelease(&tag, ExclusiveLock, false) ? "t" : "f");
        self.report(LockRelease(&tag, ExclusiveLock, true) ? "t" : "f");
        for (const auto &message : recorder.messages(WARNING))
            self.report(message);
    });
    // The three results come first, since the warnings are reported after the last release. Two
    // failed releases leave two warnings; the successful one adds none.
    std::vector<std::string> expected = {"f", "f", "t", "you don't own a lock of type ExclusiveLock",
                                         "you don't own a lock of type ExclusiveLock"};
    EXPECT_EQ(lines, expected);
}

TEST(LockLocalTable, BadMethodAndModeAreRefused)
{
    auto lines = in_backend([](HarnessChild &self) {
        LockTag tag = relation_tag(203);
        // These are the neighbours just outside the valid range of 1 to 8. The acquire after the
        // loop takes mode 8 to show that the upper bound itself is accepted.
        for (int mode : {0, 9}) {
            auto err = catch_error([&]() { LockAcquire(&tag, mode, false, false); });
            self.report(err ? err->message : "none");
        }
        auto ok = catch_error([&]() { LockAcquire(&tag, AccessExclusiveLock, false, false); });
        self.report(ok ? ok->message : "none");
        // The tag is otherwise one that was just locked, so the refusal can only come from the
        // method number.
        tag.methodId = 3;
        auto err = catch_error([&]() { LockRelease(&tag, AccessShareLock, false); });
        self.report(err ? err->message : "none");
    });
    std::vector<std::string> expected = {"unrecognized lock mode: 0", "unrecognized lock mode: 9", "none",
                                         "unrecognized lock method: 3"};
    EXPECT_EQ(lines, expected);
}

// Forks its child directly because in_backend would switch the recovery state off first, and with
// it the limit tested here.
TEST(LockAcquire, DuringRecoveryObjectsTakeRowExclusiveLockAtMost)
{
    ProcHarness harness;
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        // Still in recovery (a hot standby's backend), unlike act_as_backend_after_recovery.
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
        LockTag relation = relation_tag(240), object;
        SetLockTag(object, 1, 2615, 7, 0, LOCKTAG_OBJECT);
        for (const LockTag &tag : {relation, object}) {
            // The two modes sit on either side of the limit: RowExclusiveLock (3) is the strongest
            // one allowed, ShareUpdateExclusiveLock (4) the weakest one refused.
            for (LockMode mode : {RowExclusiveLock, ShareUpdateExclusiveLock}) {
                auto err = catch_error([&]() { LockAcquire(&tag, mode, false, false); });
                self.report(err ? err->sqlstate_text() + " " + err->message + "|" + err->hint : "granted");
            }
        }
        // Other kinds are not limited.
        LockTag xact;
        // A transaction tag gets even the strongest mode during recovery, which shows that the
        // check looks at the kind of tag and not at the mode alone.
        SetLockTag(xact, 777, 0, 0, 0, LOCKTAG_TRANSACTION);
        self.report(std::to_string(LockAcquire(&xact, AccessExclusiveLock, false, false)));
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
    });
    // The harness sends "ready" before the body's own reports, so it has to be read first or the
    // answers below would be off by one.
    ASSERT_EQ(child.next_report(), "ready");
    std::string refused = "55000 cannot acquire lock mode ShareUpdateExclusiveLock on database objects while "
                          "recovery is in progress|Only RowExclusiveLock or less can be acquired on database "
                          "objects during recovery.";
    // One round for the relation tag and one for the object tag, in the order of the child's outer
    // loop.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(child.next_report(), "granted");
        EXPECT_EQ(child.next_report(), refused);
    }
    EXPECT_EQ(child.next_report(), "1");
    EXPECT_EQ(harness.wait_child(child), 0) << child.stderr_text();
}

// The flag of LockReleaseAll decides about session holds: false, as at commit, spares them and
// true drops them as well.
TEST(LockLocalTable, ReleaseAllAtCommitKeepsSessionHoldsWithTheirCount)
{
    auto lines = in_backend([](HarnessChild &self) {
        LockTag both = relation_tag(210), xact = relation_tag(211);
        // One hold by the current owner and two by the session sit on the same lock and mode. The
        // shared table sees a single request for all three.
        LockAcquire(&both, ShareLock, false, false);
        LockAcquire(&both, ShareLock, true, false);
        LockAcquire(&both, ShareLock, true, false);
        LockAcquire(&xact, ShareLock, false, false);
        // Takes away the owner's hold on both relations. The first survives through its session
        // holds, while the second had no other hold and disappears.
        LockReleaseAll(DEFAULT_LOCKMETHOD, false);
        self.report(describe(probe_lock(both)) + " / " + describe(probe_lock(xact)));
        // Exactly the two session holds are left.
        self.report(LockRelease(&both, ShareLock, false) ? "t" : "f");
        // The first session release leaves one hold and the lock stays; the second frees it. If
        // the commit had lost the count, the lock would be gone already here.
        self.report(LockRelease(&both, ShareLock, true) ? "t" : "f");
        self.report(describe(probe_lock(both)));
        self.report(LockRelease(&both, ShareLock, true) ? "t" : "f");
        self.report(describe(probe_lock(both)));
        // Abort releases session holds too.
        LockAcquire(&both, ShareLock, true, false);
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        self.report(describe(probe_lock(both)));
    });
    std::vector<std::string> expected = {"granted=32 requests=1 holders=1 / none", "f", "t",
                                         "granted=32 requests=1 holders=1", "t", "none", "none"};
    EXPECT_EQ(lines, expected);
}

// Both halves depend on CurrentResourceOwner: acquire, release, reassign and release-by-owner all
// act for whichever owner is current at the call, so the test switches it before each step.
TEST(LockLocalTable, SubtransactionCommitMergesIntoTheParentsEntry)
{
    auto lines = in_backend([](HarnessChild &self) {
        ResourceOwner top = CurrentResourceOwner;
        LockTag tag = relation_tag(220);
        LockAcquire(&tag, AccessShareLock, false, false);
        ResourceOwner sub = ResourceOwnerCreate(top, "SubTransaction");
        CurrentResourceOwner = sub;
        LockAcquire(&tag, AccessShareLock, false, false);
        LockAcquire(&tag, AccessShareLock, false, false);
        // Hands the two holds of the sub-owner to the owner it was created under, which already
        // has one, making three.
        LockReassignCurrentOwner();
        // The sub-owner holds nothing now; the parent holds all three.
        self.report(LockRelease(&tag, AccessShareLock, false) ? "t" : "f");
        CurrentResourceOwner = top;
        // Three successful releases followed by "none" prove that the counts were added up: a
        // merge that dropped one would give an early "f".
        for (int i = 0; i < 3; i++)
            self.report(LockRelease(&tag, AccessShareLock, false) ? "t" : "f");
        self.report(describe(probe_lock(tag)));
        // Abort of a subtransaction releases only its owner's holds.
        LockAcquire(&tag, AccessShareLock, false, false);
        // The sub-owner is still usable after the reassignment, only without holds, so it serves
        // again for the abort case.
        CurrentResourceOwner = sub;
        LockAcquire(&tag, AccessShareLock, false, false);
        LockReleaseCurrentOwner();
        CurrentResourceOwner = top;
        // The parent's hold keeps the lock alive: granted=2 is 1 << 1, AccessShareLock.
        self.report(describe(probe_lock(tag)));
        self.report(LockRelease(&tag, AccessShareLock, false) ? "t" : "f");
        self.report(describe(probe_lock(tag)));
    });
    std::vector<std::string> expected = {"f", "t", "t", "t", "none", "granted=2 requests=1 holders=1", "t",
                                         "none"};
    EXPECT_EQ(lines, expected);
}

// The same lock taken again right after its last hold went, by a release,
// by the end of all holds and by the end of a subtransaction's owner (as a
// caught error ends it): each time a new acquisition, granted and held once.
TEST(LockLocalTable, ALockTakenAgainAfterItsHoldsWentIsANewAcquisition)
{
    auto lines = in_backend([](HarnessChild &self) {
        ResourceOwner top = CurrentResourceOwner;
        // Each mode gets a relation of its own, so the second pass cannot profit from anything the
        // first one left behind.
        for (LockMode mode : {ShareLock, AccessShareLock}) {
            LockTag tag = relation_tag(mode == ShareLock ? 240 : 241);
            std::string line = std::to_string(LockAcquire(&tag, mode, false, false));
            line += LockRelease(&tag, mode, false) ? "t" : "f";
            // Must answer 1 again. A local entry that outlived its last hold would make this a 2,
            // meaning already held, without a lock behind it.
            line += std::to_string(LockAcquire(&tag, mode, false, false));
            line += LockRelease(&tag, mode, false) ? "t" : "f";
            // The extra release has to fail, which shows that the second acquisition was counted
            // once and not on top of the first.
            line += LockRelease(&tag, mode, false) ? "t" : "f";
            line += " ";
            LockAcquire(&tag, mode, false, false);
            LockReleaseAll(DEFAULT_LOCKMETHOD, true);
            line += std::to_string(LockAcquire(&tag, mode, false, false));
            LockReleaseAll(DEFAULT_LOCKMETHOD, true);
            line += " ";
            ResourceOwner sub = ResourceOwnerCreate(top, "SubTransaction");
            CurrentResourceOwner = sub;
            // Three rounds under the same owner, each a 1, show that the owner keeps no trace of a
            // hold it has given up.
            for (int i = 0; i < 3; i++) {
                line += std::to_string(LockAcquire(&tag, mode, false, false));
                LockReleaseCurrentOwner();
            }
            CurrentResourceOwner = top;
            line += " " + describe(probe_lock(tag));
            self.report(line);
        }
    });
    // In "1t1tf 1 111 none" the first group is acquire, release, acquire, release and the failing
    // release. The lone 1 follows the end of all holds, 111 are the rounds of the sub-owner, and
    // "none" is the final probe.
    std::vector<std::string> expected = {"1t1tf 1 111 none", "1t1tf 1 111 none"};
    EXPECT_EQ(lines, expected);
}

TEST(LockLocalTable, ANinthOwnerGrowsTheOwnerArray)
{
    auto lines = in_backend([](HarnessChild &self) {
        ResourceOwner top = CurrentResourceOwner;
        LockTag tag = relation_tag(230);
        std::vector<ResourceOwner> owners;
        // Nine owners hold the same lock in the same mode, so the one local entry has to keep nine
        // separate counts.
        for (int i = 0; i < 9; i++) {
            owners.push_back(ResourceOwnerCreate(top, "owner"));
            CurrentResourceOwner = owners.back();
            LockAcquire(&tag, RowShareLock, false, false);
        }
        // Every owner releases its own hold; only the last release frees the lock.
        std::string results;
        for (ResourceOwner owner : owners) {
            // A release draws on the current owner's count. Without this switch the second release
            // would already fail, as each owner has one hold.
            CurrentResourceOwner = owner;
            results += LockRelease(&tag, RowShareLock, false) ? "t" : "f";
            results += probe_lock(tag).exists ? "+" : "-";
        }
        self.report(results);
        CurrentResourceOwner = top;
    });
    ASSERT_EQ(lines.size(), 1u);
    // Eight times "t+" for a release that leaves the lock in place, then "t-" for the last one.
    // Entries lost while the array grew would appear as an "f".
    EXPECT_EQ(lines[0], "t+t+t+t+t+t+t+t+t-");
}

TEST(LockLocalTable, AFullLockTableIsOutOfSharedMemoryWithTheHint)
{
    auto lines = in_backend([](HarnessChild &self) {
        ReportRecorder recorder;
        Oid relation = 1000;
        for (;; relation++) {
            LockTag tag = relation_tag(relation);
            // The last argument asks for a return value in place of an error when memory runs out.
            // Nothing else locks these relations and nowait is off, so AcquireNotAvailable here
            // means a full table.
            if (LockAcquireExtended(&tag, AccessShareLock, false, false, false) == AcquireNotAvailable)
                break;
        }
        // Guards against a table that refuses the very first lock, in which case the rest of the
        // test would prove little.
        self.report(relation > 1000 ? "some" : "none");
        LockTag full = relation_tag(relation);
        // The same request through LockAcquire reports the full table as an error, with its code,
        // message and hint.
        auto err = catch_error([&]() { LockAcquire(&full, AccessShareLock, false, false); });
        self.report(err ? err->sqlstate_text() + " " + err->message + "|" + err->hint : "no error");
        // The failed attempts leave nothing shared behind, and releasing makes room again.
        self.report(describe(probe_lock(full)));
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        // The relation refused twice is now granted as a new hold, so the failed attempts left no
        // local entry that would answer 2.
        self.report(std::to_string(LockAcquire(&full, AccessShareLock, false, false)));
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
    });
    std::vector<std::string> expected = {
        "some", "53200 out of shared memory|You might need to increase max_locks_per_transaction.", "none", "1"};
    EXPECT_EQ(lines, expected);
}

// P1 holds, P2 waits and P3 asks for something that fits the hold but not the waiter. The observer
// never takes a lock, so it can always answer probes while others sleep.
TEST(LockWaitQueue, ARequestConflictingWithAnAwaitedModeWaitsBehindTheWaiter)
{
    ProcHarness harness;
    HarnessChild &p1 = fork_lock_server(harness);
    HarnessChild &p2 = fork_lock_server(harness);
    HarnessChild &p3 = fork_lock_server(harness);
    HarnessChild &observer = fork_lock_server(harness);
    for (HarnessChild *c : {&p1, &p2, &p3, &observer})
        ASSERT_EQ(c->next_report(), "ready");
    // The pids are fetched now because a server that sleeps in a lock wait cannot answer commands.
    std::string pid2 = ask(p2, "pid"), pid3 = ask(p3, "pid");

    ASSERT_EQ(ask(p1, "acquire 300 5"), "granted"); // ShareLock
    // Sent without waiting for an answer: "granted" arrives only after P1 releases and is read
    // further down.
    p2.send("acquire 300 7");                         // ExclusiveLock: waits for P1
    // P3 must not ask before P2 is queued, or its ShareLock would simply be granted next to P1's.
    ASSERT_TRUE(wait_for_waiters(observer, 300, 1));
    // AccessShareLock conflicts with neither the hold nor the awaited mode.
    EXPECT_EQ(ask(p3, "acquire 300 1 nowait"), "granted");
    EXPECT_EQ(ask(p3, "release 300 1"), "released");
    // ShareLock is compatible with P1's hold but not with P2's awaited mode.
    EXPECT_EQ(ask(p3, "acquire 300 5 nowait"), "unavailable");
    p3.send("acquire 300 5");
    ASSERT_TRUE(wait_for_waiters(observer, 300, 2));
    // The granted mask 0x20 is P1's ShareLock; the awaited mask 0xa0 is 0x80 for ExclusiveLock
    // plus 0x20 for ShareLock. Waiters count as holders too, hence three, and their pids appear in
    // queue order.
    EXPECT_EQ(ask(observer, "probe 300"), "granted=0x20 awaited=0xa0 holders=3 waiters=" + pid2 + " " + pid3);

    // P1 leaves: P2 gets its lock, P3 still waits behind it.
    EXPECT_EQ(ask(p1, "release 300 5"), "released");
    ASSERT_EQ(p2.next_report(), "granted");
    // P2 now holds ExclusiveLock, so P3 has to stay silent. The short timeout is the expected
    // result here and is paid on every run.
    ASSERT_EQ(p3.next_report(300), "<timeout>");
    ASSERT_EQ(ask(p2, "release 300 7"), "released");
    ASSERT_EQ(p3.next_report(), "granted");
    // Ends P3's hold through the abort path instead of a release, and the probe then checks that
    // nothing of the lock remains.
    EXPECT_EQ(ask(p3, "abort"), "aborted");
    EXPECT_EQ(ask(observer, "probe 300"), "none");

    std::vector<HarnessChild *> children = {&p1, &p2, &p3, &observer};
    std::vector<int> statuses = harness.end_children(children);
    for (size_t i = 0; i < children.size(); i++)
        EXPECT_EQ(statuses[i], 0) << children[i]->stderr_text();
}

} // namespace
