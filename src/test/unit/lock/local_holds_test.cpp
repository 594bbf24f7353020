// The local table of own holds and the own fast-path slots under load: the
// owner entries a lock keeps in itself and the array it grows past them,
// entries removed and made again, hundreds of holds found again by tag, the
// holds of an owner ended by a caught error, and the choice of slots.
#include "corvex.h"

#include "lock/lock_support.h"
#include "miscadmin.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "support/report_recorder.h"
#include "test_support.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

void own_database()
{
    MyDatabaseId = 1;
    MyProc->databaseOid = 1;
}

std::string held(const LockTag &tag)
{
    return probe_lock(tag).exists ? "+" : "-";
}

// n owners hold one lock; they release it first to last or last to first.
// The lock goes with the last release only, both for a fast-path mode and
// one of the shared table, at the inline capacity, one past it and past
// the first grown array.
TEST(LocalHolds, OwnersAtAndPastTheInlineEntriesReleaseInAnyOrder)
{
    auto lines = in_backend([](HarnessChild &self) {
        own_database();
        ResourceOwner top = CurrentResourceOwner;
        Oid relation = 300;
        for (int n : {1, LOCAL_LOCK_INLINE_OWNERS, LOCAL_LOCK_INLINE_OWNERS + 1, 2 * LOCAL_LOCK_INLINE_OWNERS,
                      2 * LOCAL_LOCK_INLINE_OWNERS + 1, 17}) {
            for (LockMode mode : {AccessShareLock, ShareLock}) {
                for (bool reverse : {false, true}) {
                    LockTag tag = relation_tag(relation++);
                    std::vector<ResourceOwner> owners;
                    std::string line = std::to_string(n) + (mode == ShareLock ? "s" : "a") + (reverse ? "r " : " ");
                    for (int i = 0; i < n; i++) {
                        owners.push_back(ResourceOwnerCreate(top, "owner"));
                        CurrentResourceOwner = owners.back();
                        line += std::to_string(LockAcquire(&tag, mode, false, false));
                    }
                    line += " ";
                    for (int i = 0; i < n; i++) {
                        CurrentResourceOwner = owners[reverse ? n - 1 - i : i];
                        line += LockRelease(&tag, mode, false) ? "t" : "f";
                    }
                    CurrentResourceOwner = top;
                    // Fast-path holds are not in the shared table; the slot count shows them.
                    line += " " + held(tag) + std::to_string(FastPathLocalUseCount);
                    // The entry is made anew and serves a new set of owners.
                    CurrentResourceOwner = owners[0];
                    line += " " + std::to_string(LockAcquire(&tag, mode, false, false));
                    CurrentResourceOwner = owners[n - 1];
                    line += std::to_string(LockAcquire(&tag, mode, false, false));
                    for (ResourceOwner owner : {owners[0], owners[n - 1]}) {
                        CurrentResourceOwner = owner;
                        LockReleaseCurrentOwner();
                    }
                    CurrentResourceOwner = top;
                    line += held(tag) + std::to_string(FastPathLocalUseCount);
                    self.report(line);
                }
            }
        }
    });
    std::vector<std::string> expected;
    for (int n : {1, LOCAL_LOCK_INLINE_OWNERS, LOCAL_LOCK_INLINE_OWNERS + 1, 2 * LOCAL_LOCK_INLINE_OWNERS,
                  2 * LOCAL_LOCK_INLINE_OWNERS + 1, 17}) {
        std::string acquired = "1" + std::string(n - 1, '2');
        std::string released(n, 't');
        for (const char *mode : {"a", "s"})
            for (const char *order : {" ", "r "})
                expected.push_back(std::to_string(n) + mode + order + acquired + " " + released + " -0 12-0");
    }
    EXPECT_EQ(lines, expected);
}

// Up to the inline count of owners a lock needs no memory at all: with the
// next allocation set to fail, they all get their holds. The owner after
// them needs an array: that allocation failing refuses its hold and leaves
// the others' intact; once memory can be had it gets it.
TEST(LocalHolds, TheInlineOwnersAllocateNothingAndTheNextOneGrowsTheArray)
{
    auto lines = in_backend([](HarnessChild &self) {
        own_database();
        ResourceOwner top = CurrentResourceOwner;
        for (LockMode mode : {AccessShareLock, ShareLock}) {
            LockTag tag = relation_tag(mode == ShareLock ? 351 : 350);
            std::vector<ResourceOwner> owners;
            for (int i = 0; i <= LOCAL_LOCK_INLINE_OWNERS; i++)
                owners.push_back(ResourceOwnerCreate(top, "owner"));
            std::string line;
            MemoryContextFailNthAllocation(1);
            for (int i = 0; i < LOCAL_LOCK_INLINE_OWNERS; i++) {
                CurrentResourceOwner = owners[i];
                auto err = catch_error([&] { line += std::to_string(LockAcquire(&tag, mode, false, false)); });
                line += err ? "!" : "";
            }
            CurrentResourceOwner = owners[LOCAL_LOCK_INLINE_OWNERS];
            auto err = catch_error([&] { LockAcquire(&tag, mode, false, false); });
            line += err ? " " + err->sqlstate_text() : " no error";
            MemoryContextFailNthAllocation(0);
            // The refused owner holds nothing; the others still hold the lock.
            line += LockRelease(&tag, mode, false) ? " t" : " f";
            line += " " + std::to_string(LockAcquire(&tag, mode, false, false));
            for (ResourceOwner owner : owners) {
                CurrentResourceOwner = owner;
                line += LockRelease(&tag, mode, false) ? "t" : "f";
            }
            CurrentResourceOwner = top;
            line += " " + held(tag) + std::to_string(FastPathLocalUseCount);
            self.report(line);
        }
    });
    std::string inline_holds = "1" + std::string(LOCAL_LOCK_INLINE_OWNERS - 1, '2');
    std::string releases(LOCAL_LOCK_INLINE_OWNERS + 1, 't');
    std::vector<std::string> expected = {inline_holds + " 53200 f 2" + releases + " -0",
                                         inline_holds + " 53200 f 2" + releases + " -0"};
    EXPECT_EQ(lines, expected);
}

// Hundreds of holds, of relations in three modes each (weak ones in the
// slots, strong ones moving them to the shared table) and of objects in every
// mode: each is found again by its tag and released once, a second release
// finds none, and nothing is left.
TEST(LocalHolds, HundredsOfHoldsAreEachFoundAgainByTag)
{
    auto lines = in_backend([](HarnessChild &self) {
        own_database();
        ReportRecorder quiet;
        std::vector<std::pair<LockTag, LockMode>> holds;
        for (Oid i = 0; i < 300; i++)
            holds.push_back({relation_tag(10000 + i / 3), LockMode(1 + i % 7)});
        for (Oid i = 0; i < 150; i++) {
            LockTag object;
            SetLockTag(object, 1, 2600, 20000 + i, 0, LOCKTAG_OBJECT);
            holds.push_back({object, LockMode(1 + i % 8)});
        }
        int granted = 0;
        for (auto &[tag, mode] : holds)
            granted += LockAcquire(&tag, mode, false, false) == AcquireGranted;
        std::mt19937 rng(31);
        std::shuffle(holds.begin(), holds.end(), rng);
        int released = 0;
        int again = 0;
        for (auto &[tag, mode] : holds) {
            released += LockRelease(&tag, mode, false);
            again += LockRelease(&tag, mode, false);
        }
        int left = 0;
        for (auto &[tag, mode] : holds)
            left += probe_lock(tag).exists;
        self.report(std::to_string(granted) + " " + std::to_string(released) + " " + std::to_string(again) + " " +
                    std::to_string(left) + " " + std::to_string(FastPathLocalUseCount) + " " +
                    std::to_string(quiet.messages(WARNING).size()));
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
    });
    std::vector<std::string> expected = {"450 450 0 0 0 450"};
    EXPECT_EQ(lines, expected);
}

// A subtransaction's owner takes new locks and more holds of its parent's,
// then an error ends it: its release frees what it alone held, keeps the
// parent's, and the same locks are new acquisitions afterwards. Past the
// owner's list size the release scans the table; the outcome is the same.
TEST(LocalHolds, AnOwnerEndedByACaughtErrorReleasesOnlyItsOwnHolds)
{
    auto lines = in_backend([](HarnessChild &self) {
        own_database();
        ResourceOwner top = CurrentResourceOwner;
        for (int count : {RESOWNER_LOCK_CACHE_SIZE, RESOWNER_LOCK_CACHE_SIZE + 1}) {
            LockTag parents = relation_tag(400);
            LockAcquire(&parents, RowExclusiveLock, false, false);
            ResourceOwner sub = ResourceOwnerCreate(top, "SubTransaction");
            CurrentResourceOwner = sub;
            bool caught = false;
            QX_TRY();
            {
                LockAcquire(&parents, RowExclusiveLock, false, false);
                for (int i = 1; i < count; i++) {
                    LockTag tag = relation_tag(400 + i);
                    LockAcquire(&tag, i % 2 ? RowExclusiveLock : ShareLock, false, false);
                }
                elog(ERROR, "statement failed");
            }
            QX_CATCH();
            {
                caught = true;
                FlushErrorState();
            }
            QX_END_TRY();
            LockReleaseCurrentOwner();
            CurrentResourceOwner = top;
            std::string line = std::to_string(count) + (caught ? " caught " : " ") +
                               std::to_string(FastPathLocalUseCount);
            int left = 0;
            for (int i = 1; i < count; i++)
                left += probe_lock(relation_tag(400 + i)).exists;
            line += " " + std::to_string(left);
            // The parent's hold is its only one now: one release frees it.
            line += LockRelease(&parents, RowExclusiveLock, false) ? " t" : " f";
            line += std::to_string(FastPathLocalUseCount);
            LockTag first = relation_tag(401);
            line += " " + std::to_string(LockAcquire(&first, RowExclusiveLock, false, false));
            LockReleaseAll(DEFAULT_LOCKMETHOD, true);
            self.report(line);
        }
    });
    std::vector<std::string> expected = {std::to_string(RESOWNER_LOCK_CACHE_SIZE) + " caught 1 0 t0 1",
                                         std::to_string(RESOWNER_LOCK_CACHE_SIZE + 1) + " caught 1 0 t0 1"};
    EXPECT_EQ(lines, expected);
}

// The own slots, driven directly and compared with a plain model of them: a
// relation already in a slot gets the mode there, a new one takes the last
// free slot, a release clears only its mode, and the count of used slots
// follows. Full slots refuse a new relation but not a held one's new mode.
struct SlotModel {
    Oid relations[FP_LOCK_SLOTS_PER_BACKEND] = {};
    uint32 modes[FP_LOCK_SLOTS_PER_BACKEND] = {};

    bool grant(Oid relation, LockMode mode)
    {
        for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++)
            if (modes[f] != 0 && relations[f] == relation) {
                modes[f] |= 1u << (mode - 1);
                return true;
            }
        for (int f = FP_LOCK_SLOTS_PER_BACKEND - 1; f >= 0; f--)
            if (modes[f] == 0) {
                relations[f] = relation;
                modes[f] = 1u << (mode - 1);
                return true;
            }
        return false;
    }
    bool ungrant(Oid relation, LockMode mode)
    {
        for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++)
            if (relations[f] == relation && (modes[f] & (1u << (mode - 1)))) {
                modes[f] &= ~(1u << (mode - 1));
                return true;
            }
        return false;
    }
    int used() const
    {
        int n = 0;
        for (uint32 m : modes)
            n += m != 0;
        return n;
    }
    std::string differs_from(const QXPROC *proc) const
    {
        for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++) {
            uint32 bits = (uint32) (proc->fastPathModeBits >> (3 * f)) & 7;
            if (bits != modes[f] || (bits != 0 && proc->fastPathRelations[f] != relations[f]))
                return "slot " + std::to_string(f) + " has " + std::to_string(bits) + "/" +
                       std::to_string(proc->fastPathRelations[f]);
        }
        return "";
    }
};

TEST(LocalHolds, SlotsTakeHeldRelationsFirstThenTheLastFreeOne)
{
    auto lines = in_backend([](HarnessChild &self) {
        own_database();
        SlotModel model;
        std::mt19937 rng(7);
        std::string result = "same";
        int refused = 0;
        LWLockAcquire(MyProc->fastPathLock, LWM_EXCLUSIVE);
        for (int step = 0; step < 20000 && result == "same"; step++) {
            // Twenty relations for sixteen slots: the slots fill up now and then.
            Oid relation = 700 + rng() % 20;
            LockMode mode = LockMode(1 + rng() % 3);
            bool give = rng() % 2 == 0;
            bool got;
            bool expected;
            if (give) {
                bool holds = false;
                for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++)
                    holds |= model.relations[f] == relation && (model.modes[f] & (1u << (mode - 1)));
                if (holds)
                    continue; // a mode is never granted twice
                expected = model.grant(relation, mode);
                got = FastPathGrantRelationLock(relation, mode);
                refused += !got;
            } else {
                expected = model.ungrant(relation, mode);
                got = FastPathUnGrantRelationLock(relation, mode);
            }
            std::string diff = model.differs_from(MyProc);
            if (got != expected || !diff.empty() || FastPathLocalUseCount != model.used())
                result = "step " + std::to_string(step) + (give ? " grant " : " ungrant ") +
                         std::to_string(relation) + " " + std::to_string(mode) + ": " + std::to_string(got) + " " +
                         diff + " count " + std::to_string(FastPathLocalUseCount);
        }
        // Empty all slots again.
        for (Oid relation = 700; relation < 720; relation++)
            for (LockMode mode = 1; mode <= 3; mode++)
                FastPathUnGrantRelationLock(relation, mode);
        LWLockRelease(MyProc->fastPathLock);
        self.report(result + (refused > 0 ? " refused" : " never full") + " " + std::to_string(FastPathLocalUseCount));

        // The exact slots: the first relation goes last, a second mode stays in its slot.
        LWLockAcquire(MyProc->fastPathLock, LWM_EXCLUSIVE);
        std::string slots;
        FastPathGrantRelationLock(801, AccessShareLock);
        FastPathGrantRelationLock(802, RowExclusiveLock);
        FastPathGrantRelationLock(801, RowShareLock);
        for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++) {
            uint32 bits = (uint32) (MyProc->fastPathModeBits >> (3 * f)) & 7;
            if (bits != 0)
                slots += std::to_string(f) + ":" + std::to_string(MyProc->fastPathRelations[f]) + "=" +
                         std::to_string(bits) + " ";
        }
        slots += FastPathUnGrantRelationLock(801, RowExclusiveLock) ? "t" : "f";
        slots += FastPathUnGrantRelationLock(801, AccessShareLock) ? "t" : "f";
        slots += FastPathUnGrantRelationLock(801, AccessShareLock) ? "t" : "f";
        slots += std::to_string(FastPathLocalUseCount);
        slots += FastPathUnGrantRelationLock(801, RowShareLock) ? "t" : "f";
        slots += FastPathUnGrantRelationLock(802, RowExclusiveLock) ? "t" : "f";
        slots += std::to_string(FastPathLocalUseCount);
        LWLockRelease(MyProc->fastPathLock);
        self.report(slots);
    });
    std::vector<std::string> expected = {"same refused 0", "14:802=4 15:801=3 ftf2tt0"};
    EXPECT_EQ(lines, expected);
}

} // namespace
