// The shared pool's data and its replacement: the lookup table, the state
// after start-up, the free list, the clock sweep and the strategy rings.
#include "corvex.h"

#include "miscadmin.h"
#include "buffer_state.h"
#include "storage/buf_internals.h"
#include "storage/latch.h"
#include "support/proc_harness.h"
#include "test_support.h"
#include "utils/hsearch.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets its own harness, so changes to pins, usage counts and the free list do not carry
// over to the next test.
class BufferPoolState : public ::testing::Test {
  protected:
    void SetUp() override { harness_ = std::make_unique<ProcHarness>(); }
    void TearDown() override
    {
        // A test can end early through an ASSERT with locks still held, so they are released while
        // the harness still exists. The holdoff count is zeroed for the same reason.
        LWLockReleaseAll();
        InterruptHoldoffCount = 0;
        harness_.reset();
    }
    // The next victim, its header lock and any free-list lock released; the descriptor's position.
    static int32 next_victim(AccessStrategy strategy = nullptr)
    {
        bool lockHeld;
        uint64 state;
        // The buffer comes back with its header locked, and the state word returned with it is
        // what UnlockBufHdr needs. lockHeld tells whether BufferFreeListLock is still held too,
        // which depends on how the victim was found.
        BufferDescriptor *buf = StrategyGetBuffer(strategy, &state, &lockHeld);
        UnlockBufHdr(buf, state);
        if (lockHeld)
            LWLockRelease(BufferFreeListLock);
        return buf->bufIndex;
    }
    static void drain_free_list()
    {
        // The victims are not pinned, so they stay eligible afterwards. Once firstFree is
        // negative, a request without a ring has to be met by the clock sweep.
        while (StrategyControl->firstFree >= 0)
            next_victim();
    }
    ScratchContext scratch_;
    std::unique_ptr<ProcHarness> harness_;
};

PageTag tag(uint32 rel, int32 fork, BlockNumber block)
{
    PageTag t;
    INIT_PAGETAG(t, RelFileNode{1663, 1, rel}, (ForkNumber) fork, block);
    return t;
}

TEST_F(BufferPoolState, LookupTableMapsWholeTagsAndRefusesBadDeletes)
{
    PageTag a = tag(16384, MAIN_FORKNUM, 7);
    uint32 h = BufTableHashCode(&a);
    // The table's own hash of the 20 bytes, which chooses the partition too.
    EXPECT_EQ(h, tag_hash(&a, sizeof(a)));
    // Inserts and deletes run under the partition lock in exclusive mode; the pure lookups further
    // down take it shared.
    LWLockAcquire(BufMappingPartitionLock(h), LWM_EXCLUSIVE);
    // -1 means that no mapping existed and this one was entered. Any other result is the buffer
    // already mapped to the tag.
    EXPECT_EQ(BufTableInsert(&a, h, 3), -1);
    EXPECT_EQ(BufTableLookup(&a, h), 3);
    // An existing mapping wins and stays as it was.
    EXPECT_EQ(BufTableInsert(&a, h, 9), 3);
    EXPECT_EQ(BufTableLookup(&a, h), 3);
    LWLockRelease(BufMappingPartitionLock(h));

    PageTag otherSpace = a, otherDatabase = a, highBlock = a;
    otherSpace.tagNode.spcNode = 1664;
    otherDatabase.tagNode.dbNode = 2;
    // Block 16777223 differs from 7 only in bit 24, so a hash or comparison that dropped the top
    // byte would confuse the two.
    highBlock.tagBlock = 7 | 0x1000000;
    // Each of these tags differs from a in a single field, so a field left out of the hash or the
    // comparison shows up by itself.
    for (PageTag other : {tag(16384, FSM_FORKNUM, 7), tag(16384, MAIN_FORKNUM, 8), tag(16385, MAIN_FORKNUM, 7),
                          otherSpace, otherDatabase, highBlock}) {
        EXPECT_NE(BufTableHashCode(&other), h);
        // Under a's hash too, so that the comparison of the whole tag is what refuses it.
        LWLockAcquire(BufMappingPartitionLock(h), LWM_SHARED);
        EXPECT_EQ(BufTableLookup(&other, h), -1);
        LWLockRelease(BufMappingPartitionLock(h));

        uint32 oh = BufTableHashCode(&other);
        LWLockAcquire(BufMappingPartitionLock(oh), LWM_SHARED);
        EXPECT_EQ(BufTableLookup(&other, oh), -1);
        LWLockRelease(BufMappingPartitionLock(oh));
    }

    LWLockAcquire(BufMappingPartitionLock(h), LWM_EXCLUSIVE);
    BufTableDelete(&a, h);
    EXPECT_EQ(BufTableLookup(&a, h), -1);
    // The exclusive lock is still held from the first delete, so the missing entry is the only
    // thing wrong with this call. The error leaves the lock held.
    auto err = catch_error([&] { BufTableDelete(&a, h); });
    // As error recovery does.
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "shared buffer hash table corrupted");
    EXPECT_EQ(err->sqlstate_text(), "XX000");
}

TEST_F(BufferPoolState, StartUpPutsEveryBufferOnTheFreeListInOrder)
{
    ASSERT_EQ(NBuffers, 16);
    EXPECT_EQ(StrategyControl->firstFree, 0);
    EXPECT_EQ(StrategyControl->lastFree, 15);
    for (int i = 0; i < NBuffers; i++) {
        BufferDescriptor *buf = GetBufferDescriptor(i);
        // With 16 buffers, 0 links to 1 and so on up to 14, which links to 15; 15 carries the end
        // marker.
        EXPECT_EQ(buf->freeLink, i + 1 < NBuffers ? i + 1 : FREENEXT_END_OF_LIST);
        EXPECT_EQ(usage_of(buf), 0);
        EXPECT_EQ(flags_of(buf), 0);
        EXPECT_EQ(buf->pageTag.tagFork, -1);
        EXPECT_EQ(buf->pageTag.tagBlock, InvalidBlockNumber);
        EXPECT_NE(buf->ioLock, buf->contentLock);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buf) % 64, 0u) << "descriptor " << i << " shares a cache line";
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(BufferBlocks) % 32, 0u) << "every page starts on a 32-byte boundary";
    for (int i = 0; i < NBuffers; i++)
        EXPECT_EQ(next_victim(), i);
    EXPECT_EQ(StrategyControl->firstFree, -1);
    // A buffer off the list has its own marker, distinct from the end marker, because the last
    // entry on the list has no successor either.
    EXPECT_EQ(GetBufferDescriptor(0)->freeLink, FREENEXT_NOT_IN_LIST);
}

TEST_F(BufferPoolState, FreeListSkipsReusedBuffersAndIgnoresDoubleFrees)
{
    drain_free_list();
    BufferDescriptor *five = GetBufferDescriptor(5), *nine = GetBufferDescriptor(9);
    StrategyFreeBuffer(five);
    StrategyFreeBuffer(nine);
    // Linking 5 in again at the head would make 5 point to 9 and 9 to 5, a list without an end.
    StrategyFreeBuffer(five); // already on the list: stays behind nine
    EXPECT_EQ(StrategyControl->firstFree, 9);
    EXPECT_EQ(nine->freeLink, 5);
    EXPECT_EQ(five->freeLink, FREENEXT_END_OF_LIST);
    EXPECT_EQ(StrategyControl->lastFree, 5);

    set_usage(nine, 1); // used again since it was freed
    // One call takes both entries off: 9 is unlinked and passed over for its usage count, then 5
    // is returned.
    EXPECT_EQ(next_victim(), 5);
    EXPECT_EQ(nine->freeLink, FREENEXT_NOT_IN_LIST);
    EXPECT_EQ(StrategyControl->firstFree, -1);
}

TEST_F(BufferPoolState, ClockSweepSparesUsageCountsAndFailsOnlyWhenAllArePinned)
{
    drain_free_list();
    // Buffer 3 is the only one without a pin, so the sweep can end nowhere else.
    for (int i = 0; i < NBuffers; i++)
        set_pins(GetBufferDescriptor(i), (i == 3) ? 0 : 1);
    set_usage(GetBufferDescriptor(3), 5);
    uint32 passesBefore;
    StrategySyncStart(&passesBefore, nullptr);
    // Five decrements on five passes of the hand, chosen on the sixth visit.
    EXPECT_EQ(next_victim(), 3);
    uint32 passes, allocs;
    // From position 0, the sixth visit to buffer 3 is the 84th step of the hand: 5 * 16 + 4, hence
    // five full passes and a next position of 4.
    EXPECT_EQ(StrategySyncStart(&passes, &allocs), 4);
    EXPECT_EQ(passes - passesBefore, 5u);
    EXPECT_EQ(usage_of(GetBufferDescriptor(3)), 0);
    EXPECT_GE(allocs, 1u);
    StrategySyncStart(nullptr, &allocs);
    EXPECT_EQ(allocs, 0u) << "reading the allocations resets them";

    set_pins(GetBufferDescriptor(3), 1);
    auto err = catch_error([] { next_victim(); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "no unpinned buffers available");
    LWLockReleaseAll();
    InterruptHoldoffCount = 0;
    for (int i = 0; i < NBuffers; i++) {
        // Header locks are bits in the buffer state, not lightweight locks, so LWLockReleaseAll
        // does not clear them. The failing sweep must have unlocked each header itself.
        EXPECT_EQ(ReadBufState(GetBufferDescriptor(i)) & BM_LOCKED, 0u) << "header " << i << " left locked";
        set_pins(GetBufferDescriptor(i), 0);
    }
}

TEST_F(BufferPoolState, RingSizesFollowTheKindCappedAtAnEighthOfThePool)
{
    // Only the setting changes, not the pool itself, so no victim may be requested until it is
    // restored.
    int saved = NBuffers;
    struct Case {
        int nbuffers;
        int32 kind;
        int32 ring;
    };
    // The ring is the smaller of the kind's own size and NBuffers / 8, rounded down: 255 / 8 gives
    // 31, while 16392 / 8 gives 2049 and is held to 2048.
    const Case cases[] = {
        {16, ACCESS_BULKREAD, 2},       {16, ACCESS_BULKWRITE, 2},       {16, ACCESS_VACUUM, 2},
        {256, ACCESS_BULKREAD, 32},     {255, ACCESS_BULKREAD, 31},      {1024, ACCESS_BULKREAD, 32},
        {1024, ACCESS_VACUUM, 32},      {1024, ACCESS_BULKWRITE, 128},   {16384, ACCESS_BULKWRITE, 2048},
        {16392, ACCESS_BULKWRITE, 2048},
    };
    for (const Case &c : cases) {
        NBuffers = c.nbuffers;
        AccessStrategy s = GetAccessStrategy(c.kind);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ringSize, c.ring) << c.nbuffers << " buffers, kind " << c.kind;
        EXPECT_EQ(s->strategyKind, c.kind);
        // Empty slots make the first trip round the ring take its victims from the shared pool.
        for (int i = 0; i < s->ringSize; i++)
            EXPECT_EQ(s->ringSlots[i], InvalidBuffer);
        FreeAccessStrategy(s);
    }
    NBuffers = saved;
    // The normal kind has no ring and is represented by a null strategy, which is why freeing null
    // must be accepted.
    EXPECT_EQ(GetAccessStrategy(ACCESS_NORMAL), nullptr);
    FreeAccessStrategy(nullptr);
    for (int32 bad : {-1, 4}) {
        auto err = catch_error([&] { GetAccessStrategy(bad); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "unrecognized buffer access strategy: " + std::to_string(bad));
    }
}

TEST_F(BufferPoolState, RingReusesItsOwnBuffersUnlessSomeoneElseUsesThem)
{
    AccessStrategy ring = GetAccessStrategy(ACCESS_BULKREAD);
    ASSERT_EQ(ring->ringSize, 2);
    int32 first = next_victim(ring), second = next_victim(ring);
    EXPECT_FALSE(ring->ringHit);
    // Round again: the ring hands back its own buffers, without the free-list lock.
    bool lockHeld = true;
    uint64 state;
    BufferDescriptor *again = StrategyGetBuffer(ring, &state, &lockHeld);
    UnlockBufHdr(again, state);
    EXPECT_FALSE(lockHeld);
    EXPECT_TRUE(ring->ringHit);
    EXPECT_EQ(again->bufIndex, first);

    // The rejection gives up only the buffer that came from the ring.
    EXPECT_FALSE(StrategyRejectBuffer(ring, GetBufferDescriptor(second)));
    EXPECT_TRUE(StrategyRejectBuffer(ring, again));
    // The slot is emptied but the position stays on it.
    EXPECT_EQ(ring->ringSlots[ring->ringPos], InvalidBuffer);

    // Another user raised the usage of the second one: the slot gets a fresh victim.
    set_usage(GetBufferDescriptor(second), 2);
    int32 fresh = next_victim(ring);
    EXPECT_FALSE(ring->ringHit);
    EXPECT_NE(fresh, second);
    // Slots hold buffer numbers, which are one more than the descriptor's index: index 2 is stored
    // as 3.
    EXPECT_EQ(ring->ringSlots[ring->ringPos], fresh + 1);
    // Only bulk reads reject.
    AccessStrategy vacuum = GetAccessStrategy(ACCESS_VACUUM);
    next_victim(vacuum);
    // This is the buffer in the ring's current slot, which a bulk read would reject, so only the
    // kind explains the refusal.
    EXPECT_FALSE(StrategyRejectBuffer(vacuum, GetBufferDescriptor(vacuum->ringSlots[vacuum->ringPos] - 1)));
    FreeAccessStrategy(vacuum);
    FreeAccessStrategy(ring);
}

TEST_F(BufferPoolState, FirstAllocationWakesTheBackgroundWriterOnce)
{
    Latch latch;
    InitLatch(&latch);
    StrategyNotifyBgWriter(&latch);
    next_victim();
    EXPECT_NE(latch.setFlag, 0);
    EXPECT_EQ(StrategyControl->writerLatch, nullptr);
    // Cleared so that a second wake-up would be visible. The first allocation also removed the
    // registration, so the next one has no latch to set.
    ResetLatch(&latch);
    next_victim();
    EXPECT_EQ(latch.setFlag, 0);
}

} // namespace
