// Free-space categories and the address arithmetic of the tree of FSM pages:
// heap blocks to leaf slots, parents and children, depth-first block numbers.
#include "corvex.h"

#include "storage/fsm_internals.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// Checks pure arithmetic from tables of inputs and expected results, with no pages or buffers
// involved. Free space is stored as a one-byte category in steps of 32 bytes, rounded down when
// recorded and up when requested, so a slot that matches really has the room. The addressing tests
// rest on 4069 slots per map page and three levels, with leaves at level 0 and the root at level
// 2.
TEST(FsmCategory, RecordingRoundsDown)
{
    struct Case {
        Size avail;
        uint8 cat;
    } cases[] = {{0, 0}, {31, 0}, {32, 1}, {100, 3}, {8127, 253}, {8128, 254}, {8159, 254}, {8160, 255},
                 {8191, 255}};
    for (const Case &c : cases)
        EXPECT_EQ(fsm_space_avail_to_cat(c.avail), c.cat) << c.avail;
}

TEST(FsmCategory, SearchingRoundsUpAndRefusesTooLarge)
{
    // A request for 0 still asks for category 1, so a slot recorded as 0 never matches.
    struct Case {
        Size needed;
        uint8 cat;
    } cases[] = {{0, 1}, {1, 1}, {32, 1}, {33, 2}, {96, 3}, {100, 4}, {8128, 254}, {8129, 255}, {8160, 255}};
    for (const Case &c : cases)
        EXPECT_EQ(fsm_space_needed_to_cat(c.needed), c.cat) << c.needed;

    // 8161 would round up to category 256, which a uint8 cannot hold.
    auto err = catch_error([] { fsm_space_needed_to_cat(8161); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "invalid FSM request size 8161");
    EXPECT_EQ(err->sqlstate_text(), "XX000");
}

TEST(FsmCategory, CategoryToBytes)
{
    EXPECT_EQ(fsm_space_cat_to_avail(0), 0u);
    EXPECT_EQ(fsm_space_cat_to_avail(3), 96u);
    EXPECT_EQ(fsm_space_cat_to_avail(254), 8128u);
    EXPECT_EQ(fsm_space_cat_to_avail(255), 8160u);
}

TEST(FsmCategory, RecordedSpaceFoundByRequestsRoundedDown)
{
    // The price of rounding both ways: 100 is recorded as 3 but asked for as 4, so a page is not
    // found for exactly its own free space, while 96 asks for 3 and is.
    struct Case {
        Size recorded, asked;
        bool found;
    } cases[] = {{100, 100, false}, {100, 96, true}, {31, 0, false}, {32, 0, true},
                 {8159, 8128, true}, {8159, 8129, false}, {8160, 8160, true}};
    for (const Case &c : cases)
        EXPECT_EQ(fsm_space_avail_to_cat(c.recorded) >= fsm_space_needed_to_cat(c.asked), c.found)
            << c.recorded << " asked " << c.asked;
}

TEST(FsmAddressing, HeapBlocksToLeafSlotsAndBack)
{
    // Page and slot are quotient and remainder by 4069: 5000000 = 1228 × 4069 + 3268. The last row
    // is the highest valid block number.
    struct Case {
        BlockNumber heapblk;
        int32 page;
        uint16 slot;
    } cases[] = {{0, 0, 0},          {4068, 0, 4068},        {4069, 1, 0},
                 {5000000, 1228, 3268}, {0xFFFFFFFE, 1055533, 3517}};
    for (const Case &c : cases) {
        uint16 slot;
        FsmAddress addr = fsm_get_location(c.heapblk, &slot);
        EXPECT_EQ(addr.fsmLevel, FSM_BOTTOM_LEVEL);
        EXPECT_EQ(addr.logicalPage, c.page) << c.heapblk;
        EXPECT_EQ(slot, c.slot) << c.heapblk;
        EXPECT_EQ(fsm_get_heap_blk(addr, slot), c.heapblk);
    }
}

TEST(FsmAddressing, ParentsAndChildren)
{
    // Leaf page 4070 = 1 × 4069 + 1, hence slot 1 of level-1 page 1.
    uint16 slot;
    FsmAddress parent = fsm_get_parent({0, 4070}, &slot);
    EXPECT_EQ(parent.fsmLevel, 1);
    EXPECT_EQ(parent.logicalPage, 1);
    EXPECT_EQ(slot, 1);
    FsmAddress child = fsm_get_child(parent, slot);
    EXPECT_EQ(child.fsmLevel, 0);
    EXPECT_EQ(child.logicalPage, 4070);

    parent = fsm_get_parent({1, 259}, &slot);
    EXPECT_EQ(parent.fsmLevel, FSM_ROOT_LEVEL);
    EXPECT_EQ(parent.logicalPage, 0);
    EXPECT_EQ(slot, 259);
    child = fsm_get_child(FSM_ROOT_ADDRESS, 4068);
    EXPECT_EQ(child.fsmLevel, 1);
    EXPECT_EQ(child.logicalPage, 4068);
}

TEST(FsmAddressing, DepthFirstBlockNumbers)
{
    // Each level-1 page is followed by its 4069 leaves, so level-1 page n sits at 4070 × n + 1.
    // Leaf p sits at p + p / 4069 + 2: leaf 4069 is 4069 + 1 + 2 = 4072.
    struct Case {
        int32 level, page;
        BlockNumber block;
    } cases[] = {
        {2, 0, 0},    {1, 0, 1},    {0, 0, 2},       {0, 4068, 4070},        {1, 1, 4071},
        {0, 4069, 4072}, {0, 1228, 1230}, {1, 2, 2 * 4070 + 1}, {0, 2 * 4069, 2 * 4070 + 2},
        // The leaf page of the last heap block.
        {0, 1055533, 1055533 + 259 + 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fsm_logical_to_physical({c.level, c.page}), c.block) << c.level << "/" << c.page;
}

} // namespace
