// The context tree: creation, parent links, deletion of subtrees,
// re-parenting, statistics output and the string helpers.
#include "corvex.h"

#include "test_support.h"
#include "utils/memcontext_callback.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MemoryContextTree, InitCreatesRootAndErrorContext)
{
    ASSERT_NE(TopMemoryContext, nullptr);
    ASSERT_NE(ErrorContext, nullptr);
    EXPECT_EQ(MemoryContextGetParent(ErrorContext), TopMemoryContext);
    EXPECT_EQ(MemoryContextGetParent(TopMemoryContext), nullptr);
    AllocSetInfo info;
    AllocSetGetInfo(ErrorContext, &info);
    EXPECT_TRUE(info.hasKeeper);  // its 8 KB block exists from the start
    EXPECT_EQ(info.totalspace, 8192u);
}

TEST(MemoryContextTree, HeaderLivesInTopContextAndNameIsCopied)
{
    char name[] = "transient name";
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, name, ALLOCSET_SMALL_SIZES);
    name[0] = 'X';
    EXPECT_STREQ(cxt->name, "transient name");
    EXPECT_EQ(GetMemoryChunkContext(cxt), TopMemoryContext);
    EXPECT_EQ(cxt->type, T_AllocSetContext);
    EXPECT_EQ(T_AllocSetContext, 601);
    MemoryContextDelete(cxt);
}

TEST(MemoryContextTree, HeaderChunkHoldsTheWholeNameOfEveryLength)
{
    // The header and the copy of the name share one chunk, terminator included, also for the lengths at which the
    // two fill a chunk exactly (one byte more would run into the next chunk's header).
    for (size_t len = 1; len <= 1200; len++) {
        std::string name(len, 'n');
        MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, name.c_str(), ALLOCSET_SMALL_SIZES);
        size_t header = size_t(cxt->name - reinterpret_cast<char *>(cxt));
        EXPECT_LE(header + len + 1, GetMemoryChunkSpace(cxt) - STANDARDCHUNKHEADERSIZE) << len;
        EXPECT_EQ(std::string(cxt->name), name) << len;
        MemoryContextDelete(cxt);
    }
}

TEST(MemoryContextTree, DeleteRemovesTheWholeSubtree)
{
    MemoryContext parent = AllocSetContextCreate(TopMemoryContext, "parent", ALLOCSET_SMALL_SIZES);
    MemoryContext child = AllocSetContextCreate(parent, "child", ALLOCSET_SMALL_SIZES);
    MemoryContext grandchild = AllocSetContextCreate(child, "grandchild", ALLOCSET_SMALL_SIZES);
    MemoryContext sibling = AllocSetContextCreate(parent, "sibling", ALLOCSET_SMALL_SIZES);
    (void) grandchild;
    // Newest child first.
    EXPECT_EQ(parent->firstchild, sibling);
    EXPECT_EQ(sibling->nextchild, child);
    EXPECT_FALSE(MemoryContextIsEmpty(parent));  // has children

    MemoryContextDeleteChildren(parent);
    EXPECT_EQ(parent->firstchild, nullptr);
    EXPECT_TRUE(MemoryContextIsEmpty(parent));
    MemoryContextDelete(parent);
}

TEST(MemoryContextTree, DetachedContextSurvivesItsFormerParent)
{
    MemoryContext parent = AllocSetContextCreate(TopMemoryContext, "parent", ALLOCSET_SMALL_SIZES);
    MemoryContext a = AllocSetContextCreate(parent, "a", ALLOCSET_SMALL_SIZES);
    MemoryContext b = AllocSetContextCreate(parent, "b", ALLOCSET_SMALL_SIZES);
    MemoryContext c = AllocSetContextCreate(parent, "c", ALLOCSET_SMALL_SIZES);
    // Unlink from the middle of the sibling list.
    MemoryContextSetParent(b, nullptr);
    EXPECT_EQ(MemoryContextGetParent(b), nullptr);
    EXPECT_EQ(parent->firstchild, c);
    EXPECT_EQ(c->nextchild, a);
    char *s = MemoryContextStrdup(b, "still here");
    MemoryContextDelete(parent);
    EXPECT_STREQ(s, "still here");
    // Re-attach and delete through the new parent.
    MemoryContextSetParent(b, TopMemoryContext);
    EXPECT_EQ(MemoryContextGetParent(b), TopMemoryContext);
    MemoryContextDelete(b);
}

TEST(MemoryContextTree, ResetRecursesIntoChildren)
{
    MemoryContext parent = AllocSetContextCreate(TopMemoryContext, "parent", ALLOCSET_SMALL_SIZES);
    MemoryContext child = AllocSetContextCreate(parent, "child", ALLOCSET_SMALL_SIZES);
    MemoryContextAlloc(child, 100);
    EXPECT_FALSE(MemoryContextIsEmpty(child));
    MemoryContextReset(parent);
    EXPECT_TRUE(MemoryContextIsEmpty(child));
    EXPECT_EQ(parent->firstchild, child);  // reset keeps children
    MemoryContextResetAndDeleteChildren(parent);
    EXPECT_EQ(parent->firstchild, nullptr);
    MemoryContextDelete(parent);
}

TEST(MemoryContextTree, ContainsChecksOwnerAndAlignment)
{
    ScratchContext scratch;
    MemoryContext other = AllocSetContextCreate(TopMemoryContext, "other", ALLOCSET_SMALL_SIZES);
    char *p = static_cast<char *>(palloc(32));
    EXPECT_TRUE(MemoryContextContains(scratch.get(), p));
    EXPECT_FALSE(MemoryContextContains(other, p));
    EXPECT_FALSE(MemoryContextContains(scratch.get(), p + 1));
    EXPECT_FALSE(MemoryContextContains(scratch.get(), nullptr));
    MemoryContextDelete(other);
}

TEST(MemoryContextTree, StatsPrintsOneIndentedLinePerContext)
{
    MemoryContext parent = AllocSetContextCreate(TopMemoryContext, "StatsParent", 0, 1024, 8192);
    MemoryContext child = AllocSetContextCreate(parent, "StatsChild", 0, 1024, 8192);
    void *p = MemoryContextAlloc(child, 100);  // 128-byte chunk in a 1024-byte block
    pfree(p);
    testing::internal::CaptureStderr();
    MemoryContextStats(parent);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "StatsParent: 0 total in 0 blocks; 0 free (0 chunks); 0 used\n"
              "  StatsChild: 1024 total in 1 blocks; 992 free (1 chunks); 32 used\n");
    MemoryContextDelete(parent);
}

TEST(MemoryContextTree, StringHelpers)
{
    ScratchContext scratch;
    char *s = pnstrdup("abcdef", 3);
    EXPECT_STREQ(s, "abc");
    // pnstrdup copies exactly len bytes, even past an embedded NUL.
    const char raw[] = {'a', '\0', 'b'};
    char *t = pnstrdup(raw, 3);
    EXPECT_EQ(t[2], 'b');
    EXPECT_EQ(t[3], '\0');
    EXPECT_STREQ(psprintf("%d-%s", 42, "x"), "42-x");
    EXPECT_EQ(GetMemoryChunkContext(s), scratch.get());
}

TEST(MemoryContextTree, TypedAllocationInANamedContext)
{
    ScratchContext current("current");
    ScratchContext named("named");
    MemoryContextSwitchTo(current.get());
    struct Pair {
        int64 a;
        int32 b;
    };
    Pair *p = MemoryContextAllocObject<Pair>(named.get());
    EXPECT_EQ(GetMemoryChunkContext(p), named.get());
    EXPECT_GE(GetMemoryChunkSpace(p), sizeof(Pair));
    EXPECT_EQ(CurrentMemoryContext, current.get());
}

/*
 * Reset callbacks run once, newest first, before the context's memory goes:
 * at its next reset (also of an untouched context, and of a child reset
 * with its parent) or at its deletion; other contexts keep theirs.
 */
TEST(MemoryContextTree, ResetCallbacksRunOnceBeforeTheMemoryGoes)
{
    struct Probe {
        MemoryContextCallback cb;
        std::vector<std::string> *log;
        const char *name;
        const char *text; /* lives in the context: still readable when the callback runs */
    };
    std::vector<std::string> log;
    auto add = [&](MemoryContext cxt, const char *name) {
        auto *p = static_cast<Probe *>(MemoryContextAllocZero(cxt, sizeof(Probe)));
        p->log = &log;
        p->name = name;
        p->text = MemoryContextStrdup(cxt, name);
        p->cb.func = [](void *arg) {
            auto *probe = static_cast<Probe *>(arg);
            probe->log->push_back(std::string(probe->name) + "=" + probe->text);
        };
        p->cb.arg = p;
        MemoryContextRegisterResetCallback(cxt, &p->cb);
    };

    MemoryContext parent = AllocSetContextCreate(TopMemoryContext, "parent", ALLOCSET_SMALL_SIZES);
    MemoryContext child = AllocSetContextCreate(parent, "child", ALLOCSET_SMALL_SIZES);
    MemoryContext other = AllocSetContextCreate(TopMemoryContext, "other", ALLOCSET_SMALL_SIZES);
    add(parent, "p1");
    add(parent, "p2");
    add(child, "c1");
    add(other, "o1");

    MemoryContextReset(parent);
    EXPECT_EQ(log, (std::vector<std::string>{"c1=c1", "p2=p2", "p1=p1"}));
    log.clear();
    MemoryContextReset(parent);
    EXPECT_TRUE(log.empty());

    /* A context reset with nothing allocated since still runs a callback registered after. */
    MemoryContextReset(child);
    auto *bare = static_cast<MemoryContextCallback *>(MemoryContextAlloc(TopMemoryContext, sizeof(MemoryContextCallback)));
    static int bare_calls;
    bare_calls = 0;
    *bare = {[](void *) { bare_calls++; }, nullptr, nullptr};
    MemoryContextRegisterResetCallback(child, bare);
    MemoryContextReset(child);
    EXPECT_EQ(bare_calls, 1);
    MemoryContextReset(child);
    EXPECT_EQ(bare_calls, 1);
    /* Nor at a later reset that has memory to free. */
    (void) MemoryContextAlloc(child, 16);
    MemoryContextReset(child);
    EXPECT_EQ(bare_calls, 1);
    pfree(bare);

    add(child, "c2");
    MemoryContextDelete(parent);
    EXPECT_EQ(log, (std::vector<std::string>{"c2=c2"}));
    log.clear();
    MemoryContextDelete(other);
    EXPECT_EQ(log, (std::vector<std::string>{"o1=o1"}));
}

} // namespace
