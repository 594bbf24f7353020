// Fast-path relation locks and virtual-transaction locks: weak locks kept
// in the process's own slots, their transfer when a strong lock comes, and
// waiting for another virtual transaction to end.
#include "corvex.h"

#include "lock/lock_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

class FastPath : public LockServers {
  protected:
    void SetUp() override { start(3, 1); }
};

TEST_F(FastPath, SixteenWeakLocksStayLocalAndTheSeventeenthGoesShared)
{
    for (int rel = 601; rel <= 616; rel++)
        ASSERT_EQ(ask(p(0), "acquire " + std::to_string(rel) + " 1"), "granted");
    EXPECT_EQ(ask(p(0), "fastpath"), "16");
    EXPECT_EQ(ask(observer(), "probe 616"), "none");
    EXPECT_EQ(ask(p(0), "acquire 617 1"), "granted");
    EXPECT_EQ(ask(observer(), "probe 617"), "granted=0x2 awaited=0 holders=1 waiters=");
    // A freed slot is used again.
    EXPECT_EQ(ask(p(0), "release 605 1"), "released");
    EXPECT_EQ(ask(p(0), "fastpath"), "15");
    EXPECT_EQ(ask(p(0), "acquire 618 3"), "granted");
    EXPECT_EQ(ask(observer(), "probe 618"), "none");
    // A second weak mode of a held relation shares its slot.
    EXPECT_EQ(ask(p(0), "acquire 618 2"), "granted");
    EXPECT_EQ(ask(p(0), "fastpath"), "16");
    // ShareUpdateExclusiveLock never uses the slots.
    EXPECT_EQ(ask(p(0), "release 601 1"), "released");
    EXPECT_EQ(ask(p(0), "acquire 619 4"), "granted");
    EXPECT_EQ(ask(observer(), "probe 619"), "granted=0x10 awaited=0 holders=1 waiters=");
    EXPECT_EQ(ask(p(0), "fastpath"), "15");
    EXPECT_EQ(ask(p(0), "abort"), "aborted");
    EXPECT_EQ(ask(p(0), "fastpath"), "0");
    for (int rel : {602, 617, 618, 619})
        EXPECT_EQ(ask(observer(), "probe " + std::to_string(rel)), "none") << rel;
}

TEST_F(FastPath, AStrongLockMovesFastPathHoldsIntoTheSharedTableAndWaitsForThem)
{
    std::string vxid0 = ask(p(0), "vxid-begin 7");
    ASSERT_EQ(ask(p(0), "acquire 620 1"), "granted");
    EXPECT_EQ(ask(observer(), "probe 620"), "none");
    EXPECT_EQ(ask(p(1), "conflicts 620 8"), "[" + vxid0 + "]");

    p(1).send("acquire 620 8");
    ASSERT_TRUE(wait_for_waiters(observer(), 620, 1));
    EXPECT_EQ(ask(observer(), "probe 620"), "granted=0x2 awaited=0x100 holders=2 waiters=" + pids_[1]);
    // The moved hold is released through the shared table.
    EXPECT_EQ(ask(p(0), "release 620 1"), "released");
    EXPECT_EQ(p(1).next_report(), "granted");
    EXPECT_EQ(ask(observer(), "probe 620"), "granted=0x100 awaited=0 holders=1 waiters=");

    // While a strong lock is held, weak locks of its partition go through the shared table.
    ASSERT_EQ(ask(p(1), "acquire 621 5"), "granted");
    EXPECT_EQ(ask(p(0), "acquire 621 2"), "granted");
    EXPECT_EQ(ask(observer(), "probe 621"), "granted=0x24 awaited=0 holders=2 waiters=");
    EXPECT_EQ(ask(p(0), "fastpath"), "0");
    EXPECT_EQ(ask(p(1), "abort"), "aborted");
    EXPECT_EQ(ask(p(0), "abort"), "aborted");
    EXPECT_EQ(ask(observer(), "probe 620"), "none");
    EXPECT_EQ(ask(observer(), "probe 621"), "none");
    // With the strong count gone, the fast path is open again.
    EXPECT_EQ(ask(p(0), "acquire 621 2"), "granted");
    EXPECT_EQ(ask(observer(), "probe 621"), "none");
    EXPECT_EQ(ask(p(0), "abort"), "aborted");
}

// Another process's strong lock meets a holder whose slots are all in use:
// the held weak lock it conflicts with is listed and kept, the lock one past
// the slots and the ones released and taken again under the strong lock go
// through the shared table, and once the strong lock ends freed slots are
// used again up to exactly their number.
TEST_F(FastPath, AStrongLockMeetsFullSlotsAndReleasedAndRetakenHolds)
{
    std::string vxid0 = ask(p(0), "vxid-begin 21");
    for (int rel = 801; rel <= 815; rel++)
        ASSERT_EQ(ask(p(0), "acquire " + std::to_string(rel) + " 1"), "granted");
    ASSERT_EQ(ask(p(0), "acquire 816 3"), "granted");
    EXPECT_EQ(ask(p(0), "fastpath"), "16");
    EXPECT_EQ(ask(observer(), "probe 816"), "none");
    EXPECT_EQ(ask(p(1), "conflicts 816 5"), "[" + vxid0 + "]");
    EXPECT_EQ(ask(p(1), "acquire 816 5 nowait"), "unavailable");
    EXPECT_EQ(ask(p(1), "conflicts 816 5"), "[" + vxid0 + "]");
    EXPECT_EQ(ask(p(0), "acquire 817 1"), "granted");
    EXPECT_EQ(ask(observer(), "probe 817"), "granted=0x2 awaited=0 holders=1 waiters=");
    // A strong lock that conflicts with nothing held: the slot's hold moves and stays held.
    EXPECT_EQ(ask(p(1), "acquire 801 5"), "granted");
    EXPECT_EQ(ask(observer(), "probe 801"), "granted=0x22 awaited=0 holders=2 waiters=");
    EXPECT_EQ(ask(p(0), "release 801 1"), "released");
    EXPECT_EQ(ask(observer(), "probe 801"), "granted=0x20 awaited=0 holders=1 waiters=");
    EXPECT_EQ(ask(p(0), "acquire 801 1"), "granted");
    EXPECT_EQ(ask(observer(), "probe 801"), "granted=0x22 awaited=0 holders=2 waiters=");
    EXPECT_EQ(ask(p(1), "conflicts 801 8"), "[" + vxid0 + "]");
    EXPECT_EQ(ask(p(1), "abort"), "aborted");
    EXPECT_EQ(ask(observer(), "probe 801"), "granted=0x2 awaited=0 holders=1 waiters=");
    EXPECT_EQ(ask(p(0), "release 801 1"), "released");
    EXPECT_EQ(ask(p(0), "release 817 1"), "released");
    EXPECT_EQ(ask(p(0), "fastpath"), "14");
    EXPECT_EQ(ask(observer(), "probe 801"), "none");
    // Two slots free again: exactly two more relations take them, the third goes shared.
    EXPECT_EQ(ask(p(0), "acquire 817 1"), "granted");
    EXPECT_EQ(ask(p(0), "acquire 816 1"), "granted");
    EXPECT_EQ(ask(p(0), "fastpath"), "16");
    EXPECT_EQ(ask(observer(), "probe 817"), "none");
    EXPECT_EQ(ask(p(0), "acquire 818 1"), "granted");
    EXPECT_EQ(ask(observer(), "probe 818"), "granted=0x2 awaited=0 holders=1 waiters=");
    for (const char *rel : {"802", "815", "816", "817", "818"})
        EXPECT_EQ(ask(p(1), std::string("conflicts ") + rel + " 8"), "[" + vxid0 + "]") << rel;
    EXPECT_EQ(ask(p(1), "conflicts 801 8"), "[]");
    EXPECT_EQ(ask(p(1), "conflicts 816 1"), "[]");
    EXPECT_EQ(ask(p(0), "abort"), "aborted");
    EXPECT_EQ(ask(observer(), "status"), "");
}

TEST_F(FastPath, ConflictsListEachHolderOnceAndNothingForAFreeLock)
{
    std::string vxid0 = ask(p(0), "vxid-begin 11");
    ASSERT_EQ(ask(p(0), "acquire 630 1"), "granted"); // fast path
    ASSERT_EQ(ask(p(0), "acquire 630 4"), "granted"); // shared table
    EXPECT_EQ(ask(p(1), "conflicts 630 8"), "[" + vxid0 + "]");
    EXPECT_EQ(ask(p(1), "conflicts 630 1"), "[]");
    EXPECT_EQ(ask(p(1), "conflicts 631 8"), "[]");
    EXPECT_EQ(ask(p(0), "abort"), "aborted");
    EXPECT_EQ(ask(p(1), "conflicts 630 8"), "[]");
}

TEST_F(FastPath, WaitingForAVirtualTransactionEndsWhenItEnds)
{
    std::string vxid0 = ask(p(0), "vxid-begin 9");
    std::string backend = vxid0.substr(0, vxid0.find('/'));
    EXPECT_EQ(ask(p(1), "vxid-wait " + backend + " 9 nowait"), "running");
    EXPECT_EQ(ask(p(1), "vxid-wait " + backend + " 8 nowait"), "ended");
    p(1).send("vxid-wait " + backend + " 9");
    EXPECT_EQ(p(1).next_report(300), "<timeout>");
    // The holder's clean-up releases the moved lock through the shared table.
    EXPECT_EQ(ask(p(0), "abort"), "aborted");
    EXPECT_EQ(p(1).next_report(), "ended");
    EXPECT_EQ(ask(p(1), "vxid-wait " + backend + " 9 nowait"), "ended");
    EXPECT_EQ(p(0).stderr_text().find("WARNING"), std::string::npos) << p(0).stderr_text();
}

TEST_F(FastPath, TheStatusListsFastPathHoldsSharedHoldsAndWaits)
{
    ASSERT_EQ(ask(p(0), "acquire 640 1"), "granted"); // fast path
    ASSERT_EQ(ask(p(0), "acquire 640 2"), "granted"); // the same slot
    ASSERT_EQ(ask(p(0), "acquire 641 4"), "granted"); // shared table
    p(1).send("acquire 641 4");
    ASSERT_TRUE(wait_for_waiters(observer(), 641, 1));
    std::vector<std::string> entries = {pids_[0] + ":640:6:0:f", pids_[0] + ":641:16:0:s", pids_[1] + ":641:0:4:s"};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(ask(observer(), "status"), entries[0] + " " + entries[1] + " " + entries[2]);
    EXPECT_EQ(ask(p(0), "abort"), "aborted");
    EXPECT_EQ(p(1).next_report(), "granted");
    EXPECT_EQ(ask(observer(), "status"), pids_[1] + ":641:16:0:s");
    EXPECT_EQ(ask(p(1), "abort"), "aborted");
    EXPECT_EQ(ask(observer(), "status"), "");
}

/*
 * The slots against a model that keeps every lock in the shared table:
 * random weak and strong requests (strong ones move the relation's holds out
 * of every slot), releases, own holds moved out as PREPARE does, and ends of
 * transactions, by three processes over more relations than a process has
 * slots, so that free slots naming a relation are common. After each step
 * the status view, the conflict listing (asked by a holder and by a process
 * holding nothing) and, after a strong request, the shared table must give
 * the model's holders.
 */
class FastPathModel : public LockServers {
  protected:
    static constexpr int kWorkers = 3;
    static constexpr Oid kFirstRel = 700;
    static constexpr int kRels = 20;

    void SetUp() override
    {
        start(kWorkers + 1, 1);
        for (int w = 0; w < kWorkers; w++)
            vxids_.push_back(ask(p(w), "vxid-begin " + std::to_string(100 + w)));
    }

    // The modes worker w holds on rel, as a mask.
    int32 &held(int w, Oid rel) { return held_[w][rel]; }

    bool blocked_by_others(int w, Oid rel, LockMode mode)
    {
        for (int o = 0; o < kWorkers; o++)
            if (o != w && (held(o, rel) & LockConflicts[mode]) != 0)
                return true;
        return false;
    }

    // "PID:REL:MASK" for every hold of the model, sorted.
    std::string expected_status()
    {
        std::vector<std::string> lines;
        for (int w = 0; w < kWorkers; w++)
            for (auto [rel, mask] : held_[w])
                if (mask != 0)
                    lines.push_back(pids_[w] + ":" + std::to_string(rel) + ":" + std::to_string(mask));
        std::sort(lines.begin(), lines.end());
        return join(lines);
    }

    // The status view merged per holder and relation; a mode listed twice or a wait shows up as such.
    std::string actual_status()
    {
        std::map<std::pair<std::string, std::string>, int32> merged;
        std::vector<std::string> odd;
        std::istringstream in(ask(observer(), "status"));
        for (std::string entry; in >> entry;) {
            std::vector<std::string> f;
            std::stringstream fields(entry);
            for (std::string x; std::getline(fields, x, ':');)
                f.push_back(x);
            int32 mask = std::stoi(f[2]);
            int32 &sum = merged[{f[0], f[1]}];
            if ((sum & mask) != 0 || f[3] != "0")
                odd.push_back("twice-or-waiting:" + entry);
            sum |= mask;
        }
        std::vector<std::string> lines;
        for (auto [key, mask] : merged)
            lines.push_back(key.first + ":" + key.second + ":" + std::to_string(mask));
        std::sort(lines.begin(), lines.end());
        lines.insert(lines.end(), odd.begin(), odd.end());
        return join(lines);
    }

    // What GetLockConflicts must list for asker (a worker, or kWorkers for the observer).
    std::string expected_conflicts(int asker, Oid rel, LockMode mode)
    {
        std::vector<std::string> list;
        for (int w = 0; w < kWorkers; w++)
            if (w != asker && (held(w, rel) & LockConflicts[mode]) != 0)
                list.push_back(vxids_[w]);
        std::sort(list.begin(), list.end());
        return join(list);
    }

    std::string actual_conflicts(int asker, Oid rel, LockMode mode)
    {
        HarnessChild &who = asker < kWorkers ? p(asker) : observer();
        std::string answer = ask(who, "conflicts " + std::to_string(rel) + " " + std::to_string(mode));
        std::istringstream in(answer.substr(1, answer.size() - 2));
        std::vector<std::string> list;
        for (std::string v; in >> v;)
            list.push_back(v);
        std::sort(list.begin(), list.end());
        /* in any order: holders in slots come first */
        return traced(join(list));
    }

    // Every mode asked on rel by asker.
    void expect_conflicts(int asker, Oid rel)
    {
        for (LockMode mode = AccessShareLock; mode <= AccessExclusiveLock; mode++)
            EXPECT_EQ(actual_conflicts(asker, rel, mode), expected_conflicts(asker, rel, mode))
                << "asked by " << asker << " on " << rel << " in mode " << mode;
    }

    // All holds of rel, as the shared table must have them once a strong request moved them there.
    std::string expected_probe(Oid rel)
    {
        int32 granted = 0;
        int holders = 0;
        for (int w = 0; w < kWorkers; w++) {
            granted |= held(w, rel);
            holders += held(w, rel) != 0;
        }
        if (holders == 0)
            return "none";
        char text[64];
        snprintf(text, sizeof(text), "granted=%#x awaited=0 holders=%d waiters=", (unsigned) granted, holders);
        return text;
    }

    // Runs steps random steps from seed, checking after each; with fills, some
    // steps take weak locks until the worker holds 15, 16 or 17 relations
    // (one short of its slots, all of them, one past them). Returns what was
    // answered, step by step (holds merged per holder, slot or shared table alike).
    std::vector<std::string> run(unsigned seed, int steps, bool fills = false)
    {
        trace_.clear();
        std::mt19937 random(seed);
        auto pick = [&](int n) { return (int) (random() % (unsigned) n); };
        for (int step = 0; step < steps && !HasFailure(); step++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            int w = pick(kWorkers);
            Oid rel = kFirstRel + (Oid) pick(kRels);
            int kind = pick(100);
            std::string what;
            if (fills && pick(12) == 0) {
                int want = 15 + pick(3);
                what = "fill to " + std::to_string(want);
                int holds = 0;
                for (auto [r, mask] : held_[w])
                    holds += mask != 0;
                for (Oid r = kFirstRel; r < kFirstRel + kRels && holds < want; r++) {
                    if (held(w, r) != 0)
                        continue;
                    bool blocked = blocked_by_others(w, r, AccessShareLock);
                    std::string answer = ask(p(w), "acquire " + std::to_string(r) + " 1 nowait");
                    trace_.push_back(answer);
                    EXPECT_EQ(answer, blocked ? "unavailable" : "granted") << what << " at " << r;
                    if (!blocked) {
                        held(w, r) |= LOCKBIT_ON(AccessShareLock);
                        holds++;
                    }
                }
                reached_[std::clamp(holds, 15, 17) - 15]++;
            } else if (kind < 8) {
                what = "abort";
                EXPECT_EQ(ask(p(w), "abort"), "aborted");
                held_[w].clear();
            } else if (kind < 18) {
                /* A strong request: it moves every slot's hold of rel into the shared table. */
                LockMode mode = ShareLock + pick(4);
                if ((held(w, rel) & LOCKBIT_ON(mode)) != 0)
                    continue;
                what = "acquire " + std::to_string(rel) + " " + std::to_string(mode) + " nowait";
                bool blocked = blocked_by_others(w, rel, mode);
                EXPECT_EQ(traced(ask(p(w), what)), blocked ? "unavailable" : "granted") << what;
                if (!blocked)
                    held(w, rel) |= LOCKBIT_ON(mode);
                EXPECT_EQ(traced(ask(observer(), "probe " + std::to_string(rel))), expected_probe(rel)) << what;
            } else if (kind < 26) {
                /* An own weak hold moved into the shared table, as at PREPARE. */
                LockMode mode = AccessShareLock + pick(3);
                if ((held(w, rel) & LOCKBIT_ON(mode)) == 0)
                    continue;
                what = "own-entry " + std::to_string(rel) + " " + std::to_string(mode);
                EXPECT_EQ(traced(ask(p(w), what)), "held") << what;
            } else {
                LockMode mode = pick(10) == 0 ? ShareLock + pick(4) : AccessShareLock + pick(3);
                if ((held(w, rel) & LOCKBIT_ON(mode)) != 0 && kind < 70) {
                    what = "release " + std::to_string(rel) + " " + std::to_string(mode);
                    EXPECT_EQ(traced(ask(p(w), what)), "released") << what;
                    held(w, rel) &= ~LOCKBIT_ON(mode);
                } else if ((held(w, rel) & LOCKBIT_ON(mode)) == 0 && mode <= RowExclusiveLock) {
                    what = "acquire " + std::to_string(rel) + " " + std::to_string(mode) + " nowait";
                    bool blocked = blocked_by_others(w, rel, mode);
                    EXPECT_EQ(traced(ask(p(w), what)), blocked ? "unavailable" : "granted") << what;
                    if (!blocked)
                        held(w, rel) |= LOCKBIT_ON(mode);
                } else {
                    continue;
                }
            }
            SCOPED_TRACE("worker " + std::to_string(w) + ": " + what);
            EXPECT_EQ(traced(actual_status()), expected_status());
            expect_conflicts(w, rel);
            expect_conflicts(kWorkers, kFirstRel + (Oid) pick(kRels));
        }
        for (Oid rel = kFirstRel; rel < kFirstRel + kRels && !HasFailure(); rel++)
            expect_conflicts(kWorkers, rel);
        for (int w = 0; w < kWorkers; w++) {
            EXPECT_EQ(ask(p(w), "abort"), "aborted");
            held_[w].clear();
        }
        EXPECT_EQ(ask(observer(), "status"), "");
        return trace_;
    }

    std::string traced(const std::string &answer)
    {
        trace_.push_back(answer);
        return answer;
    }

    static std::string join(const std::vector<std::string> &items)
    {
        std::string text;
        for (const auto &item : items)
            text += (text.empty() ? "" : " ") + item;
        return text;
    }

    std::vector<std::string> vxids_;
    std::map<Oid, int32> held_[kWorkers];
    std::vector<std::string> trace_;
    /* how often a fill ended holding 15 or fewer, 16, 17 relations */
    int reached_[3] = {0, 0, 0};
};

TEST_F(FastPathModel, EveryReaderOfTheSlotsGivesTheModelsHolders)
{
    for (unsigned seed : {1u, 2u, 3u})
        run(seed, 1000);
}

// The same steps with the slots, with every lock in the shared table (the
// slots off in every process), and with one process alone keeping its locks
// in the shared table, steps that fill a process's slots to one short, all
// of them and one past included: every answer is the same.
TEST_F(FastPathModel, TheSlotsAnswerAsTheSharedTableAlone)
{
    for (unsigned seed : {4u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<std::string> with_slots = run(seed, 400, true);
        for (int w = 0; w < kWorkers; w++)
            ASSERT_EQ(ask(p(w), "slots off"), "ok");
        std::vector<std::string> shared_only = run(seed, 400, true);
        ASSERT_EQ(ask(p(1), "slots on"), "ok");
        ASSERT_EQ(ask(p(2), "slots on"), "ok");
        std::vector<std::string> mixed = run(seed, 400, true);
        ASSERT_EQ(ask(p(0), "slots on"), "ok");
        EXPECT_GT(with_slots.size(), 400u);
        for (int n : reached_)
            EXPECT_GT(n, 0);
        for (const auto &[name, other] : {std::pair{"shared table alone", &shared_only}, std::pair{"mixed", &mixed}}) {
            ASSERT_EQ(other->size(), with_slots.size()) << name;
            for (size_t i = 0; i < with_slots.size(); i++)
                ASSERT_EQ((*other)[i], with_slots[i]) << name << ", answer " << i;
        }
    }
}

} // namespace
