// Allocation in the segment, the index of named structures, size
// arithmetic and the shared lists.
#include "corvex.h"

#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "support/proc_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Base of the tests that need a live segment. A new fixture object is built for each test, so
// harness_ exists before the body starts and is destroyed after it.
class ShmemAllocTest : public ::testing::Test {
  protected:
    ProcHarness harness_;
};

TEST_F(ShmemAllocTest, InitStructFindsByNameAndChecksTheSize)
{
    // Starts as true so that the check for false proves the call wrote it.
    bool found = true;
    void *first = ShmemInitStruct("x", 16, &found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(ShmemAddrIsValid(first));
    void *second = ShmemInitStruct("x", 16, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(first, second);

    // Asking for 8 bytes under a name registered with 16 is an error, not a second structure. Once
    // it is caught, the directory lock must no longer be held by this process.
    auto err = catch_error([] {
        bool f;
        ShmemInitStruct("x", 8, &f);
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "ShmemIndex entry size is wrong for data structure \"x\": expected 8, actual 16");
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_FALSE(LWLockHeldByMe(ShmemDirectoryLock));
}

TEST_F(ShmemAllocTest, NamesAreCutToTheIndexKeyField)
{
    // 47 characters fit with their terminator; what follows is not part of the name.
    std::string base(47, 'n');
    bool found = true;
    // The A and B names differ only in their 48th character, which is cut off, so both calls reach
    // the same entry.
    void *a = ShmemInitStruct((base + "A").c_str(), 32, &found);
    EXPECT_FALSE(found);
    void *b = ShmemInitStruct((base + "B").c_str(), 32, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(a, b);
    // 46 characters make a different key, so this creates a new structure.
    ShmemInitStruct(base.substr(1).c_str(), 32, &found);
    EXPECT_FALSE(found);
}

TEST_F(ShmemAllocTest, AFailedAllocationLeavesNoEntryBehind)
{
    auto err = catch_error([] {
        bool f;
        ShmemInitStruct("too big", (Size) 1 << 40, &f);
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "53200");
    EXPECT_EQ(err->message, "not enough shared memory for data structure \"too big\" (1099511627776 bytes requested)");
    // The same name with a small size must count as new. An entry left by the failed call would be
    // found here instead.
    bool found = true;
    EXPECT_NE(ShmemInitStruct("too big", 64, &found), nullptr);
    EXPECT_FALSE(found);
}

TEST_F(ShmemAllocTest, AllocAlignsLargeRequestsTo32Bytes)
{
    struct Case {
        Size size;
        uintptr_t alignment;
    };
    // 8191 gets the large alignment too, because it rounds up to 8192.
    for (Case c : {Case{8191, 32}, Case{8192, 32}}) {
        // Knock the position off 32-byte alignment first.
        ASSERT_NE(ShmemAlloc(8), nullptr);
        auto addr = (uintptr_t) ShmemAlloc(c.size);
        EXPECT_EQ(addr % c.alignment, 0u) << c.size;
    }
    // Below 8192 bytes only 8-byte alignment, and sizes round up to 8.
    bool misaligned_seen = false;
    // One turn uses 8184 + 8 + 8 = 8200 bytes, which is 8 more than a multiple of 32. The start
    // therefore moves by 8 modulo 32 each turn, and four turns must meet a start that is not
    // 32-byte aligned.
    for (int i = 0; i < 4; i++) {
        auto a = (uintptr_t) ShmemAlloc(8184);
        auto b = (uintptr_t) ShmemAlloc(3);
        auto c = (uintptr_t) ShmemAlloc(8);
        EXPECT_EQ(a % 8, 0u);
        EXPECT_EQ(b, a + 8184);
        EXPECT_EQ(c, b + 8);
        misaligned_seen |= (a % 32) != 0;
    }
    EXPECT_TRUE(misaligned_seen);
    // Past the end: null, with a warning.
    EXPECT_EQ(ShmemAlloc((Size) 1 << 40), nullptr);
}

TEST(ShmemSize, ArithmeticRefusesToWrap)
{
    // The largest sum that still fits is accepted.
    EXPECT_EQ(add_size(SIZE_MAX - 1, 1), SIZE_MAX);
    EXPECT_EQ(mul_size(0, SIZE_MAX), 0u);
    EXPECT_EQ(mul_size(SIZE_MAX, 0), 0u);
    // SIZE_MAX is odd, so halving drops one and doubling gives SIZE_MAX - 1.
    EXPECT_EQ(mul_size(SIZE_MAX / 2, 2), SIZE_MAX - 1);
    // Both results would be exactly one past SIZE_MAX. The unary plus turns each lambda into a
    // plain function pointer, giving the list a single element type.
    for (auto fn : {+[] { add_size(SIZE_MAX, 1); }, +[] { mul_size(SIZE_MAX / 2 + 1, 2); }}) {
        auto err = catch_error(fn);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "54000");
        EXPECT_EQ(err->message, "requested shared memory size overflows size_t");
    }
}

// The link is deliberately usable at a nonzero offset: the queue calls take links but return the
// start of the Item, found through offsetof.
struct Item {
    int value;
    ShmQueue link;
};

// Collects the values by starting at the head and stepping until the queue call returns null,
// which marks the return to the head. Each step must pass the link inside the item, not the item
// itself.
std::vector<int> walk(ShmQueue *head, bool backward = false)
{
    std::vector<int> out;
    ShmQueue *cur = head;
    for (;;) {
        void *next = backward ? SHMQueuePrev(head, cur, offsetof(Item, link))
                              : SHMQueueNext(head, cur, offsetof(Item, link));
        if (next == nullptr)
            break;
        auto *item = static_cast<Item *>(next);
        out.push_back(item->value);
        cur = &item->link;
    }
    return out;
}

TEST(ShmQueue, InsertDeleteAndWalk)
{
    ShmQueue head;
    Item items[4] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
    SHMQueueInit(&head);
    EXPECT_TRUE(SHMQueueEmpty(&head));
    EXPECT_EQ(SHMQueueNext(&head, &head, offsetof(Item, link)), nullptr);
    for (Item &item : items) {
        SHMQueueElemInit(&item.link);
        EXPECT_TRUE(SHMQueueIsDetached(&item.link));
    }
    // The list grows as 2, then 2 3, then 1 2 3, then 1 2 3 4.
    SHMQueueInsertBefore(&head, &items[1].link); // tail
    SHMQueueInsertBefore(&head, &items[2].link); // tail
    SHMQueueInsertAfter(&head, &items[0].link);  // front
    SHMQueueInsertAfter(&items[2].link, &items[3].link);
    EXPECT_FALSE(SHMQueueEmpty(&head));
    EXPECT_EQ(walk(&head), (std::vector<int>{1, 2, 3, 4}));
    // The backward walk checks the previous links, which the forward one never reads.
    EXPECT_EQ(walk(&head, true), (std::vector<int>{4, 3, 2, 1}));
    SHMQueueDelete(&items[1].link);
    EXPECT_TRUE(SHMQueueIsDetached(&items[1].link));
    EXPECT_EQ(walk(&head), (std::vector<int>{1, 3, 4}));
    // Index 1 is left out because it is already detached.
    for (int i : {0, 2, 3})
        SHMQueueDelete(&items[i].link);
    EXPECT_TRUE(SHMQueueEmpty(&head));
}

} // namespace
