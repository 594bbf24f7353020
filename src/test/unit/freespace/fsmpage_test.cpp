// The tree of one free-space map page: setting leaves and carrying maxima up,
// the search with its next-slot hint and wrap-around, clearing and rebuilding.
#include "corvex.h"

#include "storage/fsm_internals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

class FsmPageTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memset(buf_, 0, sizeof(buf_));
        PageInit(page(), BLCKSZ, 0);
    }
    Page page() { return buf_; }
    uint8 *nodes() { return FSMPageGetContents(buf_)->treeNodes; }
    int32 &next_slot() { return FSMPageGetContents(buf_)->nextSlot; }
    static constexpr int leaf(int slot) { return NonLeafNodesPerPage + slot; }
    // Whether every inner node holds the maximum of its existing children.
    bool consistent()
    {
        for (int n = 0; n < NonLeafNodesPerPage; n++) {
            uint8 want = 0;
            for (int c : {2 * n + 1, 2 * n + 2})
                if (c < NodesPerPage && nodes()[c] > want)
                    want = nodes()[c];
            if (nodes()[n] != want)
                return false;
        }
        return true;
    }
    alignas(8) char buf_[BLCKSZ];
};

TEST_F(FsmPageTest, LayoutFollowsThePageHeader)
{
    EXPECT_EQ((char *) &next_slot() - buf_, 24);
    EXPECT_EQ((char *) nodes() - buf_, 28);
    EXPECT_EQ((char *) &nodes()[NodesPerPage - 1] - buf_, BLCKSZ - 1);
    EXPECT_EQ(leaf(SlotsPerFSMPage - 1), NodesPerPage - 1);
}

TEST_F(FsmPageTest, SetRaisesAncestorsAndReportsChange)
{
    EXPECT_TRUE(fsm_set_avail(page(), 100, 7));
    EXPECT_EQ(fsm_get_avail(page(), 100), 7);
    EXPECT_EQ(fsm_get_max_avail(page()), 7);
    EXPECT_TRUE(consistent());
    // The same value again changes nothing.
    EXPECT_FALSE(fsm_set_avail(page(), 100, 7));
    // The last slot, under the inner node with only a left child.
    EXPECT_TRUE(fsm_set_avail(page(), SlotsPerFSMPage - 1, 9));
    EXPECT_EQ(nodes()[4081], 9);
    EXPECT_EQ(fsm_get_max_avail(page()), 9);
    EXPECT_TRUE(consistent());
    for (int n = 4082; n < NonLeafNodesPerPage; n++)
        EXPECT_EQ(nodes()[n], 0) << n;
}

TEST_F(FsmPageTest, LoweringStopsAtTheFirstUnchangedAncestor)
{
    fsm_set_avail(page(), 0, 50);
    fsm_set_avail(page(), 1, 20);  // sibling of slot 0
    fsm_set_avail(page(), 2, 50);  // cousin under the grandparent
    int parent = (leaf(0) - 1) / 2, grand = (parent - 1) / 2, great = (grand - 1) / 2;
    ASSERT_EQ(nodes()[grand], 50);
    // A wrong value above the grandparent, whose value does not change: a
    // propagation that went on past it would overwrite this.
    nodes()[great] = 99;
    EXPECT_TRUE(fsm_set_avail(page(), 0, 10));
    EXPECT_EQ(nodes()[parent], 20);
    EXPECT_EQ(nodes()[grand], 50);
    EXPECT_EQ(nodes()[great], 99);
    // Lowering the maximum itself carries the new maximum to the root.
    fsm_rebuild_page(page());
    fsm_set_avail(page(), 2, 5);
    EXPECT_EQ(fsm_get_max_avail(page()), 20);
    EXPECT_TRUE(consistent());
}

TEST_F(FsmPageTest, SetSameValueAboveRootRepairsTree)
{
    nodes()[leaf(5)] = 30;  // a leaf the inner nodes never heard of
    EXPECT_TRUE(fsm_set_avail(page(), 5, 30));
    EXPECT_EQ(fsm_get_max_avail(page()), 30);
    EXPECT_TRUE(consistent());
}

TEST_F(FsmPageTest, SetAboveAnAncestorThatWasTooLowRebuilds)
{
    // A sibling recorded behind the tree's back: raising slot 0 to the
    // parent's stale value stops the climb, so the root stays below.
    nodes()[leaf(1)] = 8;
    int parent = (leaf(0) - 1) / 2;
    nodes()[parent] = 8;
    EXPECT_TRUE(fsm_set_avail(page(), 0, 8));
    EXPECT_EQ(fsm_get_max_avail(page()), 8);
    EXPECT_TRUE(consistent());
}

TEST_F(FsmPageTest, SearchHonoursTheHintAndWraps)
{
    for (int slot : {10, 2000, 4000})
        fsm_set_avail(page(), slot, 5);
    struct Case {
        int hint;
        bool advance;
        uint8 min;
        int slot;
        int next;
    } cases[] = {
        {0, false, 5, 10, 10},      {10, true, 5, 10, 11},     {11, false, 5, 2000, 2000},
        {2001, true, 1, 4000, 4001}, {4001, false, 5, 10, 10},  {4068, true, 5, 10, 11},
        {-5, false, 5, 10, 10},      {9999, false, 5, 10, 10},  {0, false, 6, FSM_SEARCH_NONE, 0},
    };
    for (const Case &c : cases) {
        next_slot() = c.hint;
        EXPECT_EQ(fsm_search_page(page(), c.min, c.advance), c.slot) << c.hint;
        EXPECT_EQ(next_slot(), c.slot >= 0 ? c.next : c.hint) << c.hint;
    }
}

TEST_F(FsmPageTest, SearchFromLastSlotWrapsToSlotZero)
{
    fsm_set_avail(page(), 0, 3);
    next_slot() = SlotsPerFSMPage - 1;
    EXPECT_EQ(fsm_search_page(page(), 3, true), 0);
    EXPECT_EQ(next_slot(), 1);
    // The last slot itself is found from its own hint.
    fsm_set_avail(page(), SlotsPerFSMPage - 1, 4);
    next_slot() = SlotsPerFSMPage - 1;
    EXPECT_EQ(fsm_search_page(page(), 4, false), SlotsPerFSMPage - 1);
}

TEST_F(FsmPageTest, SearchTakesTheNearestFitAtOrAfterTheHint)
{
    // Every slot fits; the result is exactly the hint for any hint.
    for (int slot = 0; slot < SlotsPerFSMPage; slot++)
        fsm_set_avail(page(), slot, 1);
    for (int hint : {0, 1, 2, 7, 2046, 2047, 4068}) {
        next_slot() = hint;
        EXPECT_EQ(fsm_search_page(page(), 1, false), hint);
    }
    // A fit exactly the requested category is found; one short is not.
    fsm_set_avail(page(), 3000, 200);
    next_slot() = 0;
    EXPECT_EQ(fsm_search_page(page(), 200, false), 3000);
    EXPECT_EQ(fsm_search_page(page(), 201, false), FSM_SEARCH_NONE);
}

TEST_F(FsmPageTest, SearchFindsTheFirstFitFromTheHintOnRandomPages)
{
    // The first slot at or after the hint that fits, else the first from 0.
    std::mt19937 rng(15);
    for (int round = 0; round < 40; round++) {
        fsm_truncate_avail(page(), 0);
        int fits = 1 + (int) (rng() % 60);
        for (int i = 0; i < fits; i++)
            fsm_set_avail(page(), (int) (rng() % SlotsPerFSMPage), (uint8) (1 + rng() % 255));
        uint8 min = (uint8) (1 + rng() % 255);
        int hint = (int) (rng() % SlotsPerFSMPage);
        int want = FSM_SEARCH_NONE;
        for (int k = 0; k < SlotsPerFSMPage && want < 0; k++) {
            int slot = (hint + k) % SlotsPerFSMPage;
            if (fsm_get_avail(page(), slot) >= min)
                want = slot;
        }
        next_slot() = hint;
        ASSERT_EQ(fsm_search_page(page(), min, false), want) << "round " << round;
    }
}

TEST_F(FsmPageTest, SearchReportsACorruptTree)
{
    for (int slot = 0; slot < 50; slot++)
        fsm_set_avail(page(), slot, 10);
    nodes()[0] = 200;
    next_slot() = 7;
    EXPECT_EQ(fsm_search_page(page(), 100, true), FSM_SEARCH_CORRUPT);
    EXPECT_EQ(next_slot(), 7);
    EXPECT_TRUE(fsm_rebuild_page(page()));
    EXPECT_EQ(fsm_search_page(page(), 100, true), FSM_SEARCH_NONE);
    EXPECT_FALSE(fsm_rebuild_page(page()));

    // An inner node right above two empty leaves that claims room, with its
    // ancestors agreeing: neither leaf is taken.
    for (int n = (leaf(0) - 1) / 2; n > 0; n = (n - 1) / 2)
        nodes()[n] = 200;
    nodes()[0] = 200;
    next_slot() = 0;
    EXPECT_EQ(fsm_search_page(page(), 100, false), FSM_SEARCH_CORRUPT);
}

TEST_F(FsmPageTest, TruncateClearsFromSlotOn)
{
    for (int slot : {0, 99, 100, SlotsPerFSMPage - 1})
        fsm_set_avail(page(), slot, 12);
    EXPECT_TRUE(fsm_truncate_avail(page(), 100));
    EXPECT_EQ(fsm_get_avail(page(), 99), 12);
    EXPECT_EQ(fsm_get_avail(page(), 100), 0);
    EXPECT_EQ(fsm_get_avail(page(), SlotsPerFSMPage - 1), 0);
    EXPECT_TRUE(consistent());
    EXPECT_FALSE(fsm_truncate_avail(page(), 100));
    // A first slot past the leaves changes nothing.
    EXPECT_FALSE(fsm_truncate_avail(page(), SlotsPerFSMPage));
    EXPECT_EQ(fsm_get_avail(page(), 99), 12);
    // The last slot alone.
    fsm_set_avail(page(), SlotsPerFSMPage - 1, 1);
    EXPECT_TRUE(fsm_truncate_avail(page(), SlotsPerFSMPage - 1));
    EXPECT_EQ(fsm_get_avail(page(), 99), 12);
    EXPECT_EQ(fsm_get_max_avail(page()), 12);
}

TEST_F(FsmPageTest, TruncateFromZeroEmptiesEveryNode)
{
    EXPECT_FALSE(fsm_truncate_avail(page(), 0));
    fsm_set_avail(page(), 17, 99);
    fsm_set_avail(page(), 3001, 4);
    EXPECT_TRUE(fsm_truncate_avail(page(), 0));
    for (int n = 0; n < NodesPerPage; n++)
        ASSERT_EQ(nodes()[n], 0) << n;
}

TEST_F(FsmPageTest, RebuildRepairsEveryInnerNode)
{
    for (int n = 0; n < NonLeafNodesPerPage; n++)
        nodes()[n] = 77;
    nodes()[leaf(SlotsPerFSMPage - 1)] = 3;
    nodes()[leaf(1234)] = 60;
    EXPECT_TRUE(fsm_rebuild_page(page()));
    EXPECT_TRUE(consistent());
    EXPECT_EQ(fsm_get_max_avail(page()), 60);
    EXPECT_EQ(nodes()[4081], 3);
    EXPECT_EQ(nodes()[4094], 0);
}

} // namespace
