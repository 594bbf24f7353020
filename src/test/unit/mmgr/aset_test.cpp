// Allocation-set behaviour: size classes, dedicated blocks, block growth,
// reset and delete semantics, and the documented error reports.
#include "corvex.h"

#include "test_support.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ContextGuard {
    MemoryContext cxt;
    ContextGuard(Size minsize, Size init, Size max, const char *name = "aset test")
        : cxt(AllocSetContextCreate(TopMemoryContext, name, minsize, init, max))
    {
    }
    ~ContextGuard() { MemoryContextDelete(cxt); }
    AllocSetInfo info() const
    {
        AllocSetInfo i;
        AllocSetGetInfo(cxt, &i);
        return i;
    }
};

TEST(AllocSet, BlockSizesAreClampedAndChunkLimitFollowsMaxBlock)
{
    struct Case {
        Size init, max;
        Size want_init, want_max, want_limit;
    } cases[] = {
        {512, 8192, 1024, 8192, 1024},           // initial below 1024 is raised
        {8192, 1000, 8192, 8192, 1024},          // max below initial is raised to it
        {8192, 0x800000, 8192, 0x800000, 8192},  // the usual preset keeps 8192
        {1001, 1001, 1024, 1024, 128},           // rounded to 8, then clamped
        {1024, 8192, 1024, 8192, 1024},
    };
    for (const Case &c : cases) {
        ContextGuard g(0, c.init, c.max);
        AllocSetInfo i = g.info();
        EXPECT_EQ(i.initBlockSize, c.want_init) << c.init << "/" << c.max;
        EXPECT_EQ(i.maxBlockSize, c.want_max) << c.init << "/" << c.max;
        EXPECT_EQ(i.allocChunkLimit, c.want_limit) << c.init << "/" << c.max;
    }
}

TEST(AllocSet, SmallRequestsGetPowerOfTwoChunks)
{
    ContextGuard g(ALLOCSET_DEFAULT_SIZES);
    struct Case {
        Size request, chunk;
    } cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {100, 128}, {1024, 1024},
                 {1025, 2048}, {8192, 8192}};
    for (const Case &c : cases) {
        void *p = MemoryContextAlloc(g.cxt, c.request);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(GetMemoryChunkSpace(p), c.chunk + 16) << c.request;
        EXPECT_EQ(GetMemoryChunkContext(p), g.cxt);
    }
}

TEST(AllocSet, LargeRequestsGetDedicatedBlocks)
{
    ContextGuard g(ALLOCSET_DEFAULT_SIZES);
    int before = g.info().nblocks;
    void *p = MemoryContextAlloc(g.cxt, 8193);
    EXPECT_EQ(GetMemoryChunkSpace(p), 8200u + 16);
    AllocSetInfo i = g.info();
    EXPECT_EQ(i.nblocks, before + 1);
    EXPECT_EQ(i.totalspace, 8200u + 48);
    // Freeing a dedicated chunk gives its block back at once.
    pfree(p);
    EXPECT_EQ(g.info().nblocks, before);

    // With an 8 KB maximum block the limit is 1024.
    ContextGuard small(ALLOCSET_SMALL_SIZES);
    void *in_block = MemoryContextAlloc(small.cxt, 1024);
    EXPECT_EQ(GetMemoryChunkSpace(in_block), 1024u + 16);
    int nb = small.info().nblocks;
    void *dedicated = MemoryContextAlloc(small.cxt, 1025);
    EXPECT_EQ(GetMemoryChunkSpace(dedicated), 1032u + 16);
    EXPECT_EQ(small.info().nblocks, nb + 1);
}

TEST(AllocSet, FreedChunksAreReusedFromTheirClass)
{
    ContextGuard g(ALLOCSET_DEFAULT_SIZES);
    void *a = MemoryContextAlloc(g.cxt, 40);
    pfree(a);
    void *b = MemoryContextAlloc(g.cxt, 64);  // same class (64)
    EXPECT_EQ(a, b);
    void *c = MemoryContextAlloc(g.cxt, 40);  // class empty again: new chunk
    EXPECT_NE(c, b);
}

TEST(AllocSet, BlocksGrowGeometricallyUpToTheMaximum)
{
    ContextGuard g(0, 1024, 8192);
    std::vector<Size> sizes;
    for (int i = 0; i < 200; i++)
        MemoryContextAlloc(g.cxt, 512);
    AllocSetInfo i = g.info();
    EXPECT_EQ(i.nextBlockSize, 8192u);
    EXPECT_GT(i.nblocks, 4);
}

TEST(AllocSet, RemainderOfActiveBlockGoesToFreeLists)
{
    // A 1024-byte block: 32 header, then a 512+16 chunk leaves 464 bytes.
    ContextGuard g(0, 1024, 1024 * 1024);
    MemoryContextAlloc(g.cxt, 512);
    EXPECT_EQ(g.info().freechunks, 0);
    // 512 does not fit in 464: the remainder is cut into 256, 128, 32 (+16 each) ...
    MemoryContextAlloc(g.cxt, 512);
    AllocSetInfo i = g.info();
    EXPECT_GE(i.freechunks, 2);
    // ... and those chunks serve later requests of their classes.
    void *p256 = MemoryContextAlloc(g.cxt, 200);
    AllocSetInfo after = g.info();
    EXPECT_EQ(after.freechunks, i.freechunks - 1);
    EXPECT_EQ(GetMemoryChunkSpace(p256), 256u + 16);
}

TEST(AllocSet, ResetKeepsOnlyTheKeeperBlock)
{
    ContextGuard g(8192, 8192, 8 * 1024 * 1024);
    EXPECT_TRUE(MemoryContextIsEmpty(g.cxt));
    EXPECT_EQ(g.info().nblocks, 1);
    for (int i = 0; i < 100; i++)
        MemoryContextAlloc(g.cxt, 1000);
    MemoryContextAlloc(g.cxt, 100000);
    EXPECT_GT(g.info().nblocks, 2);
    MemoryContextReset(g.cxt);
    AllocSetInfo i = g.info();
    EXPECT_EQ(i.nblocks, 1);
    EXPECT_EQ(i.totalspace, 8192u);
    EXPECT_EQ(i.freechunks, 0);
    EXPECT_EQ(i.freespace, 8192u - 32);
    EXPECT_TRUE(MemoryContextIsEmpty(g.cxt));

    // Something allocated and freed still counts as used until the next reset.
    void *p = MemoryContextAlloc(g.cxt, 10);
    pfree(p);
    EXPECT_FALSE(MemoryContextIsEmpty(g.cxt));
}

TEST(AllocSet, FirstInitialSizeBlockBecomesKeeper)
{
    ContextGuard g(0, 1024, 8192);
    EXPECT_FALSE(g.info().hasKeeper);
    EXPECT_EQ(g.info().nblocks, 0);
    MemoryContextAlloc(g.cxt, 16);
    EXPECT_TRUE(g.info().hasKeeper);
    for (int i = 0; i < 50; i++)
        MemoryContextAlloc(g.cxt, 500);
    MemoryContextReset(g.cxt);
    AllocSetInfo i = g.info();
    EXPECT_EQ(i.nblocks, 1);
    EXPECT_EQ(i.totalspace, 1024u);
}

TEST(AllocSet, ReallocGrowsOrMovesChunks)
{
    ContextGuard g(ALLOCSET_DEFAULT_SIZES);
    char *p = static_cast<char *>(MemoryContextAlloc(g.cxt, 20));
    strcpy(p, "hello, memory");
    // Within the chunk's size (32) or smaller: the same pointer.
    EXPECT_EQ(repalloc(p, 32), p);
    EXPECT_EQ(repalloc(p, 5), p);
    // Growing a small chunk into a dedicated block moves it and keeps the content.
    char *q = static_cast<char *>(repalloc(p, 20000));
    EXPECT_NE(q, p);
    EXPECT_STREQ(q, "hello, memory");
    EXPECT_EQ(GetMemoryChunkSpace(q), 20000u + 16);
    // Growing a dedicated chunk resizes its block.
    char *r = static_cast<char *>(repalloc(q, 100001));
    EXPECT_STREQ(r, "hello, memory");
    EXPECT_EQ(GetMemoryChunkSpace(r), 100008u + 16);
    EXPECT_EQ(GetMemoryChunkContext(r), g.cxt);
    pfree(r);
}

TEST(AllocSet, OversizeRequestsRaiseTheDocumentedError)
{
    ContextGuard g(ALLOCSET_DEFAULT_SIZES);
    auto err = catch_error([&] { MemoryContextAlloc(g.cxt, 0x40000000); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->level, ERROR);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "invalid memory alloc request size 1073741824");

    void *p = MemoryContextAlloc(g.cxt, 16);
    err = catch_error([&] { repalloc(p, (Size) 0x40000000); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "invalid memory alloc request size 1073741824");

    // The largest valid size is accepted by the check (not allocated here).
    EXPECT_TRUE(AllocSizeIsValid(0x3FFFFFFF));
}

// The system allocator refusing the first block of a new context.
TEST(AllocSet, FailedFirstBlockLeavesTreeAndRootAsTheyWere)
{
    ContextGuard parent(ALLOCSET_DEFAULT_SIZES, "failing parent");
    const Size impossible = (Size) 1 << 62;
    auto used_in_root = [] {
        AllocSetInfo i;
        AllocSetGetInfo(TopMemoryContext, &i);
        return i.totalspace - i.freespace;
    };
    Size used_before = 0;
    for (int round = 0; round < 3; round++) {
        testing::internal::CaptureStderr();
        auto err = catch_error([&] {
            AllocSetContextCreate(parent.cxt, "never made", impossible, 8192, 8192);
        });
        std::string stats = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "53200");
        EXPECT_EQ(err->message, "out of memory");
        EXPECT_EQ(err->detail, "Failed while creating memory context \"never made\".");
        // the statistics of the whole tree come first (a sanitizer may warn before them)
        EXPECT_NE(("\n" + stats).find("\nTopMemoryContext: "), std::string::npos) << stats;
        EXPECT_EQ(parent.cxt->firstchild, nullptr);
        // the header went back to the root: a second failure reuses its space
        if (round == 0)
            used_before = used_in_root();
        else
            EXPECT_EQ(used_in_root(), used_before) << round;
    }
}

TEST(AllocSet, ZeroingCallsClearMemory)
{
    ContextGuard g(ALLOCSET_DEFAULT_SIZES);
    for (Size size : {8u, 24u, 1024u, 1030u, 5000u}) {
        // Dirty a chunk of the same class first so that reuse would show garbage.
        void *dirty = MemoryContextAlloc(g.cxt, size);
        memset(dirty, 0xAB, size);
        pfree(dirty);
        unsigned char *z = static_cast<unsigned char *>(MemoryContextAllocZero(g.cxt, size));
        for (Size i = 0; i < size; i++)
            ASSERT_EQ(z[i], 0) << size;
        unsigned char *za = static_cast<unsigned char *>(MemoryContextAllocZeroAligned(g.cxt, MAXALIGN(size)));
        for (Size i = 0; i < MAXALIGN(size); i++)
            ASSERT_EQ(za[i], 0) << size;
    }
}

} // namespace

namespace {

TEST(AllocSet, RequestOfExactlyTheChunkLimitSharesTheActiveBlock)
{
    // 8 KB blocks: the chunk limit is 1024.
    ContextGuard g(0, 8192, 8192);
    ASSERT_EQ(g.info().allocChunkLimit, 1024u);
    MemoryContextAlloc(g.cxt, 8); // opens the active block
    int nblocks = g.info().nblocks;
    void *at_limit = MemoryContextAlloc(g.cxt, 1024);
    EXPECT_EQ(g.info().nblocks, nblocks) << "a chunk at the limit is carved from the active block";
    EXPECT_EQ(GetMemoryChunkSpace(at_limit), 1024u + 16);
    void *past_limit = MemoryContextAlloc(g.cxt, 1025);
    EXPECT_EQ(g.info().nblocks, nblocks + 1) << "one past the limit has a block of its own";
    EXPECT_EQ(GetMemoryChunkSpace(past_limit), 1032u + 16);
}

TEST(AllocSet, BlockSizesDoubleFromTheInitialSizeToTheCap)
{
    ContextGuard g(0, 1024, 8192);
    std::vector<Size> block_sizes;
    AllocSetInfo last = g.info();
    while (block_sizes.size() < 6) {
        MemoryContextAlloc(g.cxt, 256);
        AllocSetInfo now = g.info();
        if (now.nblocks != last.nblocks)
            block_sizes.push_back(now.totalspace - last.totalspace);
        last = now;
    }
    EXPECT_EQ(block_sizes, (std::vector<Size>{1024, 2048, 4096, 8192, 8192, 8192}));
    // A reset starts again from the initial size.
    MemoryContextReset(g.cxt);
    EXPECT_EQ(g.info().nextBlockSize, 1024u);
}

TEST(AllocSet, TheNthAllocationCanBeMadeToFail)
{
    ContextGuard g(ALLOCSET_DEFAULT_SIZES);
    for (long n : {1L, 3L}) {
        MemoryContextFailNthAllocation(n);
        int succeeded = 0;
        testing::internal::CaptureStderr(); // the statistics printed with the report
        auto err = catch_error([&] {
            for (int i = 0; i < 5; i++) {
                void *p = MemoryContextAlloc(g.cxt, 100);
                succeeded++;
                // a growing reallocation counts as a request too
                p = repalloc(p, 5000);
                succeeded++;
            }
        });
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(err.has_value()) << n;
        EXPECT_EQ(err->sqlstate_text(), "53200");
        EXPECT_EQ(err->message, "out of memory");
        EXPECT_EQ(succeeded, n - 1);
    }
    // The failure used the count up: later requests succeed.
    EXPECT_FALSE(catch_error([&] { MemoryContextAlloc(g.cxt, 100); }).has_value());
    // 0 switches a pending failure off.
    MemoryContextFailNthAllocation(1);
    MemoryContextFailNthAllocation(0);
    EXPECT_FALSE(catch_error([&] { MemoryContextAlloc(g.cxt, 100); }).has_value());
}

#if defined(__SANITIZE_ADDRESS__)
#define ASET_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ASET_UNDER_ASAN 1
#endif
#endif

#if defined(USE_ASSERT_CHECKING) && !defined(ASET_UNDER_ASAN)
TEST(AllocSet, FreedChunksAndResetBlocksAreClobbered)
{
    ContextGuard g(8192, 8192, 8192);
    auto *p = static_cast<unsigned char *>(MemoryContextAlloc(g.cxt, 64));
    memset(p, 0, 64);
    pfree(p);
    // Past the free-list link (in the header), every byte is overwritten.
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(p[i], 0x7F) << i;
    auto *q = static_cast<unsigned char *>(MemoryContextAlloc(g.cxt, 200));
    memset(q, 0, 200);
    MemoryContextReset(g.cxt);
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(q[i], 0x7F) << i;
}
#endif

#ifdef ASET_UNDER_ASAN
TEST(AllocSetDeathTest, FreedAndUnusedChunkSpaceIsPoisoned)
{
    ContextGuard g(ALLOCSET_DEFAULT_SIZES);
    auto *p = static_cast<volatile char *>(MemoryContextAlloc(g.cxt, 40));
    p[39] = 1; // the size asked for is usable
    EXPECT_DEATH(p[40] = 1, "use-after-poison"); // the rest of the 64-byte chunk is not
    pfree((void *) p);
    EXPECT_DEATH((void) p[0], "use-after-poison");
    // The not yet carved space of the active block is poisoned too.
    auto *q = static_cast<volatile char *>(MemoryContextAlloc(g.cxt, 8));
    EXPECT_DEATH((void) q[64], "use-after-poison");
}
#endif

} // namespace
