// GIN vacuum in a stand-alone backend: what cleanup's walk over the index
// reports and records (the free pages, the length the index has when the
// walk is done), bulk delete and cleanup reading through the vacuum's
// buffer ring, and the error of an entry leaf whose cleaned tuples no
// longer fit a page.
#include "corvex.h"

#include "access/gin_private.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "gin/gin_test_state.h"
#include "heap/heap_table.h"
#include "storage/buf_internals.h"
#include "storage/bufmgr.h"
#include "storage/indexfsm.h"
#include "storage/lwlock.h"
#include "support/buffer_relation.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace {
using gin_test::create_index;
using gin_test::fast_insert;
using gin_test::insert_entry;
using gin_test::tid;

std::function<void(GinTestPoint, Relation, BlockNumber)> g_hook;

void test_hook(GinTestPoint point, Relation index, BlockNumber blkno, GinPageSet *)
{
    if (g_hook)
        g_hook(point, index, blkno);
}

struct HookGuard {
    HookGuard() { gin_test_hook = test_hook; }
    ~HookGuard()
    {
        gin_test_hook = nullptr;
        g_hook = nullptr;
    }
};

/* Appends a page to the index, initialised with flags, or left all zeros when flags is 0. */
BlockNumber append_page(Relation rel, uint16 flags)
{
    Buffer buf = ReadBufferExtended(rel, MAIN_FORKNUM, P_NEW, READ_NORMAL, nullptr);
    LockBuffer(buf, CONTENT_EXCLUSIVE);
    if (flags != 0)
        GinInitPage(BufferGetPage(buf), flags, BLCKSZ);
    MarkBufferDirty(buf);
    BlockNumber blkno = BufferGetBlockNumber(buf);
    UnlockReleaseBuffer(buf);
    return blkno;
}

bool never_dead(ItemPointer, void *)
{
    return false;
}

class GinVacuum : public HeapBackendTest {};

TEST_F(GinVacuum, CleanupRecordsZeroAndDeletedPagesAndReportsTheLengthAfterItsWalk)
{
    in_backend([] {
        BufferTestRelation rel(18610);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        for (int32 k = 0; k < 3; k++) {
            ItemPointerData t = tid(1, OffsetNumber(k + 1));
            insert_entry(&ts.state, Int32GetDatum(k), KEY_ORDINARY, &t, 1);
        }
        BlockNumber zero = append_page(rel.get(), 0);
        BlockNumber deleted = append_page(rel.get(), GIN_PAGE_DELETED);
        BlockNumber posting = append_page(rel.get(), GIN_PAGE_POSTING | GIN_PAGE_LEAF);
        BlockNumber walked = RelationGetNumberOfBlocks(rel.get());

        /* A page added once the walk is over, as by a concurrent insertion. */
        HookGuard guard;
        BlockNumber seen = InvalidBlockNumber;
        g_hook = [&](GinTestPoint point, Relation index, BlockNumber blkno) {
            if (point != GinTestPoint::CleanupPagesCounted)
                return;
            seen = blkno;
            append_page(index, GIN_PAGE_POSTING | GIN_PAGE_LEAF);
        };
        IndexVacuumResult stats{};
        ginVacuumCleanupPages(&ts.state, nullptr, &stats);
        EXPECT_EQ(seen, walked);
        EXPECT_EQ(stats.num_pages, walked + 1);
        EXPECT_EQ(stats.num_pages, RelationGetNumberOfBlocks(rel.get()));
        EXPECT_EQ(stats.pages_free, 2u);
        /* The walk counts what it read: the root leaf with its keys and the posting page, not the later page. */
        GinIndexCounts counts{};
        ginGetStats(rel.get(), &counts);
        EXPECT_EQ(counts.totalPageCount, walked);
        EXPECT_EQ(counts.entryPageCount, 1u);
        EXPECT_EQ(counts.postingPageCount, 1u);
        EXPECT_EQ(counts.entryCount, 3);

        /* Both free pages are handed out again, and nothing else is. */
        std::set<BlockNumber> handed;
        for (BlockNumber b = GetFreeIndexPage(rel.get()); b != InvalidBlockNumber; b = GetFreeIndexPage(rel.get()))
            handed.insert(b);
        EXPECT_EQ(handed, (std::set<BlockNumber>{zero, deleted}));
        EXPECT_EQ(handed.count(posting), 0u);
    });
}

/*
 * Cost-based vacuum delay with a limit every page reaches and no sleep: each
 * delay point empties the balance, so what the balance holds is the cost
 * since the last one.
 */
struct CostLimitOfOne {
    int delay = VacuumCostDelay, limit = VacuumCostLimit;
    int hit = VacuumCostPageHit, miss = VacuumCostPageMiss, dirty = VacuumCostPageDirty;
    CostLimitOfOne()
    {
        VacuumCostDelay = 0;
        VacuumCostLimit = 1;
        VacuumCostPageHit = 1;
        VacuumCostPageMiss = 1;
        VacuumCostPageDirty = 0;
        VacuumCostBalance = 0;
        VacuumCostActive = true;
    }
    ~CostLimitOfOne()
    {
        VacuumCostActive = false;
        VacuumCostBalance = 0;
        VacuumCostDelay = delay;
        VacuumCostLimit = limit;
        VacuumCostPageHit = hit;
        VacuumCostPageMiss = miss;
        VacuumCostPageDirty = dirty;
    }
};

TEST_F(GinVacuum, AVacuumsPendingListFlushPausesAfterEachKeyAnInsertersDoesNot)
{
    for (bool vacuum : {true, false}) {
        SCOPED_TRACE(vacuum ? "vacuum" : "inserter");
        in_backend([vacuum] {
            BufferTestRelation rel(vacuum ? 18612 : 18613);
            gin_test::TestState ts(false);
            ts.state.index = rel.get();
            create_index(rel.get(), false);
            for (uint32 i = 0; i < 200; i++)
                fast_insert(&ts.state, {int32(i % 40), int32(100 + i)}, i);
            HookGuard guard;
            std::optional<int> balance;
            g_hook = [&](GinTestPoint point, Relation, BlockNumber) {
                if (point == GinTestPoint::CleanupFlushed && !balance)
                    balance = VacuumCostBalance;
            };
            {
                CostLimitOfOne cost;
                ginInsertCleanup(&ts.state, vacuum, nullptr);
            }
            ASSERT_TRUE(balance.has_value());
            if (vacuum)
                EXPECT_EQ(*balance, 0);
            else
                EXPECT_GT(*balance, 40);
            EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY).size(), 5u);
        });
    }
}

TEST_F(GinVacuum, CleanupReadsEachPageOnceAtTheVacuumsPace)
{
    in_backend([] {
        BufferTestRelation rel(18614);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        ItemPointerData t = tid(1, 1);
        insert_entry(&ts.state, Int32GetDatum(5), KEY_ORDINARY, &t, 1);
        constexpr uint32 kPosting = 40;
        for (uint32 i = 0; i < kPosting; i++)
            append_page(rel.get(), GIN_PAGE_POSTING | GIN_PAGE_LEAF);
        IndexVacuumResult stats{};
        int balance;
        {
            CostLimitOfOne cost;
            ginVacuumCleanupPages(&ts.state, nullptr, &stats);
            balance = VacuumCostBalance;
        }
        /* Past the last delay point: the last page, the metapage and the free-space map, not the index again. */
        EXPECT_LT(balance, 10);
        GinIndexCounts counts{};
        ginGetStats(rel.get(), &counts);
        EXPECT_EQ(counts.postingPageCount, kPosting);
        EXPECT_EQ(counts.entryPageCount, 1u);
        EXPECT_EQ(counts.entryCount, 1);
        EXPECT_EQ(counts.totalPageCount, kPosting + 2);
    });
}

bool every_tenth_dead(ItemPointer t, void *)
{
    return ItemPointerGetOffsetNumber(t) % 10 == 0;
}

/* How many of the pool's buffers hold pages of the relation's main fork. */
int buffers_holding(Relation rel)
{
    int n = 0;
    for (int i = 0; i < NBuffers; i++) {
        BufferDescriptor *d = GetBufferDescriptor(i);
        if ((ReadBufState(d) & BF_TAG_VALID) && d->pageTag.tagNode.relNode == rel->rd_node.relNode &&
            d->pageTag.tagFork == MAIN_FORKNUM)
            n++;
    }
    return n;
}

/* Writes out the relation's pages and drops them from the pool. */
void uncache(Relation rel)
{
    FlushRelationBuffers(rel);
    DropRelFileNodeBuffers(SmgrKey{rel->rd_node, -1}, MAIN_FORKNUM, 0);
    ASSERT_EQ(buffers_holding(rel), 0);
}

/*
 * Bulk delete and cleanup over an index of many more pages than the pool
 * holds, none of them cached: through the vacuum's ring they take only the
 * ring's buffers (and the few they hold at once: a posting tree's root, the
 * metapage), where reads without it take the whole pool.
 */
TEST_F(GinVacuum, BulkDeleteAndCleanupReadEveryPageThroughTheVacuumsRing)
{
    for (bool ring : {true, false}) {
        SCOPED_TRACE(ring ? "ring" : "no ring");
        in_backend([ring] {
            BufferTestRelation rel(ring ? 18615 : 18616);
            gin_test::TestState ts(false);
            ts.state.index = rel.get();
            create_index(rel.get(), false);
            /* Two posting trees of some twenty leaves each, and inline lists on the entry leaves. */
            std::vector<ItemPointerData> rows;
            for (BlockNumber b = 1; b <= 200; b++)
                for (OffsetNumber o = 1; o <= 100; o++)
                    rows.push_back(tid(b, o));
            for (int32 k = 0; k < 2; k++)
                insert_entry(&ts.state, Int32GetDatum(k), KEY_ORDINARY, rows.data(), uint32(rows.size()));
            for (int32 k = 2; k < 400; k++)
                insert_entry(&ts.state, Int32GetDatum(k), KEY_ORDINARY, rows.data(), 3);
            BlockNumber npages = RelationGetNumberOfBlocks(rel.get());
            ASSERT_GT(npages, BlockNumber(2 * NBuffers));
            uncache(rel.get());

            AccessStrategy strategy = ring ? GetAccessStrategy(ACCESS_VACUUM) : nullptr;
            IndexVacuumResult stats{};
            double removed = 0, remaining = 0;
            ginVacuumLeaves(rel.get(), strategy, &stats, every_tenth_dead, nullptr, &removed, &remaining);
            EXPECT_EQ(removed, 2 * 2000);
            int afterBulkDelete = buffers_holding(rel.get());
            uncache(rel.get());
            ginVacuumCleanupPages(&ts.state, strategy, &stats);
            int afterCleanup = buffers_holding(rel.get());
            if (ring) {
                int bound = strategy->ringSize + 2;
                EXPECT_LE(afterBulkDelete, bound);
                EXPECT_LE(afterCleanup, bound);
                FreeAccessStrategy(strategy);
            } else {
                EXPECT_GE(afterBulkDelete, NBuffers - 2);
                EXPECT_GE(afterCleanup, NBuffers - 2);
            }
            /* The vacuumed pages were written back as they left the ring. */
            EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(1), KEY_ORDINARY).size(), 18000u);
            EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY).size(), 3u);
        });
    }
}

TEST_F(GinVacuum, AnEntryLeafWhoseCleanedTuplesDoNotFitNamesTheIndex)
{
    in_backend([] {
        BufferTestRelation rel(18611);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        /*
         * A damaged leaf: two tuples whose size fields claim 4104 bytes
         * each, more than one page holds together.
         */
        Buffer buf = ReadBuffer(rel.get(), GIN_ROOT_BLKNO);
        LockBuffer(buf, CONTENT_EXCLUSIVE);
        Page page = BufferGetPage(buf);
        for (int32 k = 0; k < 2; k++) {
            IndexTuple itup = GinFormTuple(&ts.state, 1, Int32GetDatum(k), KEY_ORDINARY, nullptr, 0, true);
            ASSERT_NE(PageAddItem(page, itup, IndexTupleSize(itup), InvalidOffsetNumber, false, false),
                      InvalidOffsetNumber);
            ItemId id = PageGetItemId(page, OffsetNumber(k + 1));
            uint32 at = 256 + 128 * uint32(k);
            memmove(page + at, PageGetItem(page, id), ItemIdGetLength(id));
            ItemIdSet(id, at, LP_NORMAL, ItemIdGetLength(id));
            auto moved = reinterpret_cast<IndexTuple>(page + at);
            moved->t_info = uint16((moved->t_info & ~INDEX_SIZE_MASK) | 4104);
        }
        MarkBufferDirty(buf);
        UnlockReleaseBuffer(buf);

        IndexVacuumResult stats{};
        double removed = 0, remaining = 0;
        std::optional<CaughtError> err =
            catch_error([&] { ginVacuumLeaves(rel.get(), nullptr, &stats, never_dead, nullptr, &removed, &remaining); });
        LWLockReleaseAll();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "failed to add item to index page in \"18611\"");
    });
}

} // namespace
