// Fast-path relation locks and virtual-transaction locks: weak locks kept
// in the process's own slots, their transfer when a strong lock comes, and
// waiting for another virtual transaction to end.
#include "corvex.h"

#include "lock/lock_support.h"

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace
