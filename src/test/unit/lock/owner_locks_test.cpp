// The resource owner's list of its local locks: ending an owner that kept
// all of them visits only those, one that took more scans the local table;
// both must leave the same holds, owners and shared state.
#include "corvex.h"

#include "lock/lock_support.h"
#include "miscadmin.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "support/report_recorder.h"
#include "utils/resowner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr Oid kBase = 5000;

LockMode mode_of(Oid relation)
{
    // Half fast-path eligible, half only in the shared table.
    return relation % 2 ? ShareLock : AccessShareLock;
}

void take(ResourceOwner owner, Oid relation, bool session = false)
{
    ResourceOwner save = CurrentResourceOwner;
    CurrentResourceOwner = owner;
    LockTag tag = relation_tag(relation);
    LockAcquire(&tag, mode_of(relation), session, false);
    CurrentResourceOwner = save;
}

// The holds of relation by owner (null: the session), counted by releasing them one by one.
int drain(ResourceOwner owner, Oid relation)
{
    ReportRecorder quiet; // the release that finds none warns
    ResourceOwner save = CurrentResourceOwner;
    CurrentResourceOwner = owner;
    LockTag tag = relation_tag(relation);
    int n = 0;
    while (LockRelease(&tag, mode_of(relation), owner == nullptr))
        n++;
    CurrentResourceOwner = save;
    return n;
}

bool in_shared_table(Oid relation)
{
    return probe_lock(relation_tag(relation)).exists;
}

std::string list_state(ResourceOwner owner)
{
    return ResourceOwnerLocksOverflowed(owner) ? "over" : std::to_string(owner->nlocks);
}

void end_level(ResourceOwner owner, bool commit)
{
    ResourceOwner save = CurrentResourceOwner;
    CurrentResourceOwner = owner;
    if (commit)
        LockReassignCurrentOwner();
    else
        LockReleaseCurrentOwner();
    CurrentResourceOwner = save;
}

TEST(OwnerLockList, ReleaseAndReassignAtTheListSizeAndOnePast)
{
    struct Case {
        int taken;
        bool commit;
        const char *expected;
    };
    const int size = RESOWNER_LOCK_CACHE_SIZE;
    // sub list before, sub list after, top list after, top's holds of the shared relation,
    // top's holds of the others, sub's holds, the sub's relations left in the shared table (the eight
    // taken in ShareLock: the fast-path holds are not there), session holds.
    const std::vector<Case> cases = {
        {size, true, "16 0 16 2 15 0 8 1"},
        {size + 1, true, "over 0 over 2 16 0 8 1"},
        {size, false, "16 0 1 1 0 0 0 1"},
        {size + 1, false, "over 0 1 1 0 0 0 1"},
    };
    for (const Case &c : cases) {
        auto lines = in_backend([&c](HarnessChild &self) {
            MyDatabaseId = 1;
            MyProc->databaseOid = 1;
            ResourceOwner top = CurrentResourceOwner;
            ResourceOwner sub = ResourceOwnerCreate(top, "SubTransaction");
            // The first relation is held by the parent too; the session lock belongs to no owner.
            take(top, kBase);
            for (int i = 0; i < c.taken; i++)
                take(sub, kBase + Oid(i));
            take(sub, kBase + 100, true);
            std::string before = list_state(sub);
            end_level(sub, c.commit);
            std::string line = before + " " + list_state(sub) + " " + list_state(top);
            line += " " + std::to_string(drain(top, kBase));
            int others = 0, subs = 0, left = 0;
            for (int i = 1; i < c.taken; i++) {
                left += in_shared_table(kBase + Oid(i)) ? 1 : 0;
                subs += drain(sub, kBase + Oid(i));
                others += drain(top, kBase + Oid(i));
            }
            line += " " + std::to_string(others) + " " + std::to_string(subs) + " " + std::to_string(left);
            line += " " + std::to_string(drain(nullptr, kBase + 100));
            self.report(line);
        });
        ASSERT_EQ(lines.size(), 1u) << c.taken << " " << c.commit;
        EXPECT_EQ(lines[0], c.expected) << c.taken << " " << c.commit;
    }
}

TEST(OwnerLockList, NestedLevelsHandTheirListsUpWithoutDuplicates)
{
    auto lines = in_backend([](HarnessChild &self) {
        MyDatabaseId = 1;
        MyProc->databaseOid = 1;
        ResourceOwner top = CurrentResourceOwner;
        ResourceOwner s1 = ResourceOwnerCreate(top, "SubTransaction");
        ResourceOwner s2 = ResourceOwnerCreate(s1, "SubTransaction");
        ResourceOwner portal = ResourceOwnerCreate(s2, "Portal");
        take(top, kBase + 9);
        take(s1, kBase + 1);
        take(s2, kBase + 1);
        take(s2, kBase + 2);
        take(portal, kBase + 2);
        take(portal, kBase + 3);
        take(portal, kBase + 9);
        // A portal's owner ends first and hands its holds to the level it runs in.
        end_level(portal, true);
        self.report(list_state(portal) + " " + list_state(s2));
        end_level(s2, true);
        self.report(list_state(s2) + " " + list_state(s1));
        // Aborting the middle level releases all it gathered and nothing of the top's.
        end_level(s1, false);
        std::string left;
        for (Oid r : {kBase + 1, kBase + 2, kBase + 3, kBase + 9})
            left += in_shared_table(r) ? "+" : "-";
        self.report(list_state(s1) + " " + left + " " + std::to_string(drain(top, kBase + 9)));

        // A child's full list does not fit beside the parent's entry: the parent overflows
        // and its end scans, with the same result.
        take(s1, kBase + 50);
        for (int i = 0; i < RESOWNER_LOCK_CACHE_SIZE; i++)
            take(s2, kBase + 60 + Oid(i));
        end_level(s2, true);
        self.report(list_state(s2) + " " + list_state(s1));
        end_level(s1, false);
        int held = in_shared_table(kBase + 50) ? 1 : 0;
        for (int i = 0; i < RESOWNER_LOCK_CACHE_SIZE; i++)
            held += in_shared_table(kBase + 60 + Oid(i)) ? 1 : 0;
        self.report(list_state(s1) + " " + std::to_string(held));
    });
    std::vector<std::string> expected = {"0 4", "0 4", "0 ---+ 1", "0 over", "0 0"};
    EXPECT_EQ(lines, expected);
}

TEST(OwnerLockList, ReleasesOutsideTheOwnersEndKeepItsListTrue)
{
    auto lines = in_backend([](HarnessChild &self) {
        MyDatabaseId = 1;
        MyProc->databaseOid = 1;
        ResourceOwner top = CurrentResourceOwner;
        ResourceOwner sub = ResourceOwnerCreate(top, "SubTransaction");
        take(sub, kBase + 1);
        take(sub, kBase + 2);
        take(sub, kBase + 2);
        // One release of two keeps the entry; the last one drops it from the list.
        LockTag two = relation_tag(kBase + 2);
        CurrentResourceOwner = sub;
        LockRelease(&two, mode_of(kBase + 2), false);
        std::string a = list_state(sub);
        LockRelease(&two, mode_of(kBase + 2), false);
        CurrentResourceOwner = top;
        self.report(a + " " + list_state(sub) + " " + (sub->locks[0]->key.localTag.id2 == kBase + 1 ? "kept" : "lost"));
        end_level(sub, false);
        self.report(list_state(sub) + " " + (in_shared_table(kBase + 1) ? "+" : "-"));

        // Transaction end removes every owner's holds, so every list empties; a session hold stays.
        take(top, kBase + 3);
        take(sub, kBase + 3);
        take(sub, kBase + 5);
        take(top, kBase + 5, true);
        LockReleaseAll(DEFAULT_LOCKMETHOD, false);
        self.report(list_state(top) + " " + list_state(sub) + " " + std::to_string(drain(nullptr, kBase + 5)) +
                    " " + (in_shared_table(kBase + 3) ? "+" : "-"));
        // A new hold after it is listed afresh and released by the list.
        take(sub, kBase + 7);
        self.report(list_state(sub));
        end_level(sub, false);
        self.report(list_state(sub) + " " + (in_shared_table(kBase + 7) ? "+" : "-"));
    });
    std::vector<std::string> expected = {"2 1 kept", "0 -", "0 0 1 -", "1", "0 -"};
    EXPECT_EQ(lines, expected);
}

TEST(LocalLockTable, AnEmptiedTableGrownToTheLimitIsMadeAnewAtTransactionEnd)
{
    auto lines = in_backend([](HarnessChild &self) {
        // The table starts with room for 16 entries, a bucket each.
        const uint32 first = LocalLockTableBuckets();
        self.report(std::to_string(first));
        Oid next = 100000;
        // One bucket short of the limit of 1024: kept as it is.
        bool grown = grow_local_table(1023, &next);
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        self.report(std::string(grown ? "grown " : "short ") + (LocalLockTableBuckets() == 1023 ? "kept" : "changed"));
        // At the limit: back to the first size.
        grown = grow_local_table(1024, &next);
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        self.report(std::string(grown ? "grown " : "short ") + (LocalLockTableBuckets() == first ? "anew" : "kept"));
        // A session hold keeps it from emptying, so it stays.
        LockTag session = relation_tag(99, 0);
        LockAcquire(&session, AccessShareLock, true, false);
        grown = grow_local_table(1024, &next);
        LockReleaseAll(DEFAULT_LOCKMETHOD, false);
        self.report(std::string(grown ? "grown " : "short ") + (LocalLockTableBuckets() == 1024 ? "kept" : "changed"));
        // The table made anew works as before, and the session hold survived in it.
        self.report(std::string(LockRelease(&session, AccessShareLock, true) ? "t" : "f") +
                    (in_shared_table(99) ? "+" : "-"));
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        LockTag tag = relation_tag(98, 0);
        std::string again = std::to_string(LockAcquire(&tag, AccessShareLock, false, false));
        again += std::to_string(LockAcquire(&tag, AccessShareLock, false, false));
        again += LockRelease(&tag, AccessShareLock, false) ? "t" : "f";
        again += LockRelease(&tag, AccessShareLock, false) ? "t" : "f";
        self.report(again + (in_shared_table(98) ? "+" : "-"));
    });
    std::vector<std::string> expected = {"16", "grown kept", "grown anew", "grown kept", "t-", "12tt-"};
    EXPECT_EQ(lines, expected);
}

// A wait for a lock, however it ended, leaves nothing behind that keeps the
// emptied table from being made anew: one cancelled by a timeout (while a
// strong request's count is raised, or not) as one that was granted.
class LocalLockTableAfterAWait : public LockServers {
  protected:
    void SetUp() override { start(6); }
};

TEST_F(LocalLockTableAfterAWait, TheEmptiedTableIsMadeAnew)
{
    struct Case {
        const char *what;
        LockMode mode; // held by one process, then asked for by the other
        bool timeout;  // the wait ends by a statement timeout, else by the grant
    };
    const Case cases[] = {
        {"a wait granted", ShareUpdateExclusiveLock, false},
        {"a wait cancelled", ShareUpdateExclusiveLock, true},
        {"a strong request's wait cancelled", AccessExclusiveLock, true},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HarnessChild &holder = p(2 * i);
        HarnessChild &waiter = p(2 * i + 1);
        std::string rel = std::to_string(800 + i);
        std::string mode = std::to_string(c.mode);
        std::string first = ask(waiter, "buckets");
        ASSERT_EQ(ask(holder, "acquire " + rel + " " + mode), "granted");
        ASSERT_EQ(ask(waiter, "grow-local 1024 " + std::to_string(200000 + 10000 * i)), "grown");
        ASSERT_EQ(ask(waiter, "set deadlock_timeout 60000"), "ok");
        if (c.timeout) {
            ASSERT_EQ(ask(waiter, "set statement_timeout 300"), "ok");
            EXPECT_EQ(ask(waiter, "acquire " + rel + " " + mode),
                      "error 57014 canceling statement due to statement timeout||");
        } else {
            waiter.send("acquire " + rel + " " + mode);
            ASSERT_TRUE(wait_for_waiters(holder, 800 + i, 1));
            EXPECT_EQ(ask(holder, "abort"), "aborted");
            EXPECT_EQ(waiter.next_report(), "granted");
        }
        EXPECT_EQ(ask(waiter, "buckets"), "1024");
        EXPECT_EQ(ask(waiter, "abort"), "aborted");
        EXPECT_EQ(ask(waiter, "buckets"), first);
        EXPECT_EQ(ask(holder, "abort"), "aborted");
        EXPECT_EQ(ask(holder, "probe " + rel), "none");
        i++;
    }
}

} // namespace
