// GIN splits at their limits in a stand-alone backend: an entry leaf takes a
// tuple that fills it exactly and splits for one a step (4 bytes) larger, and an
// internal posting page that overflows is halved.
#include "corvex.h"

#include "access/ginbtree.h"
#include "gin/gin_test_state.h"
#include "heap/heap_table.h"
#include "support/buffer_relation.h"
#include "test_support.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
using gin_test::create_index;
using gin_test::insert_entry;
using gin_test::put;
using gin_test::read_page;
using gin_test::tid;

/* A text key of len bytes, its first byte c: keys order by c. */
Datum tkey(char c, int len)
{
    auto *t = static_cast<text *>(palloc(VARHDRSZ + size_t(len)));
    SET_VARSIZE(t, VARHDRSZ + len);
    memset(VARDATA(t), 'x', size_t(len));
    VARDATA(t)[0] = c;
    return PointerGetDatum(t);
}

/* The size an entry tuple of key with one identifier takes on a page. */
Size placed_size(gin_test::TestState &ts, Datum key)
{
    ItemPointerData t = tid(1, 1);
    return MAXALIGN(IndexTupleSize(GinFormTuple(&ts.state, 1, key, KEY_ORDINARY, &t, 1, true)));
}

class GinSplit : public HeapBackendTest {};

/*
 * A leaf takes a tuple when its free space (which keeps back one line
 * pointer already) holds the tuple's size rounded to 8 plus another line
 * pointer. The free space of a page with an even number of tuples is 4 past
 * a multiple of 8, so the largest tuple that fits there leaves it at 0; with
 * an odd number, a tuple of exactly the free space is 4 bytes short.
 */
TEST_F(GinSplit, AnEntryLeafTakesATupleThatFillsItExactlyAndSplitsForALargerOne)
{
    struct Case {
        Size freeMod8; /* the leaf's free space modulo 8 before the insertion */
        Size beyond;   /* the new tuple's size past the largest the free space takes */
        bool splits;
        Oid node;
    } cases[] = {{4, 0, false, 18620}, {0, 4, true, 18621}, {4, 8, true, 18622}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.beyond);
        in_backend([&c] {
            BufferTestRelation rel(c.node);
            gin_test::TestState ts(true);
            ts.state.index = rel.get();
            create_index(rel.get(), false);
            /* Fill the root leaf with five tuples, and a sixth for an even count. */
            for (char k = 'a'; k <= 'e'; k++)
                put(ts, tkey(k, 1500), tid(1, 1));
            if (c.freeMod8 == 4)
                put(ts, tkey('f', 8), tid(1, 1));
            Size free = PageGetFreeSpace(read_page(rel.get(), GIN_ROOT_BLKNO));
            ASSERT_EQ(free % 8, c.freeMod8);
            Size want = free - sizeof(ItemIdData) + c.beyond;
            int len = 1;
            while (placed_size(ts, tkey('z', len)) < want)
                len++;
            ASSERT_EQ(placed_size(ts, tkey('z', len)), want);
            BlockNumber before = RelationGetNumberOfBlocks(rel.get());

            put(ts, tkey('z', len), tid(2, 1));
            Page root = read_page(rel.get(), GIN_ROOT_BLKNO);
            EXPECT_EQ(GinPageIsLeaf(root), !c.splits);
            EXPECT_EQ(RelationGetNumberOfBlocks(rel.get()), c.splits ? before + 2 : before);
            if (!c.splits) {
                EXPECT_EQ(PageGetFreeSpace(root), 0u);
            }
            IndexTuple found = ginEntryFind(&ts.state, 1, tkey('z', len), KEY_ORDINARY);
            ASSERT_NE(found, nullptr);
        });
    }
}

/*
 * The root leaf's split keeps the root at block 1, now an internal page with
 * exactly two downlinks: to a new left page, linked to the new right page.
 */
TEST_F(GinSplit, ARootSplitKeepsBlockOneWithTwoDownlinksToTheNewHalves)
{
    in_backend([] {
        BufferTestRelation rel(18623);
        gin_test::TestState ts(true);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        char k = 'a';
        while (GinPageIsLeaf(read_page(rel.get(), GIN_ROOT_BLKNO))) {
            ASSERT_LT(k, 'k');
            put(ts, tkey(k++, 1500), tid(1, 1));
        }
        Page root = read_page(rel.get(), GIN_ROOT_BLKNO);
        ASSERT_EQ(PageGetMaxOffsetNumber(root), 2);
        BlockNumber left = GinGetDownlink(reinterpret_cast<IndexTuple>(PageGetItem(root, PageGetItemId(root, 1))));
        BlockNumber right = GinGetDownlink(reinterpret_cast<IndexTuple>(PageGetItem(root, PageGetItemId(root, 2))));
        EXPECT_NE(left, GIN_ROOT_BLKNO);
        EXPECT_NE(right, GIN_ROOT_BLKNO);
        EXPECT_NE(left, right);
        Page lpage = read_page(rel.get(), left), rpage = read_page(rel.get(), right);
        EXPECT_TRUE(GinPageIsLeaf(lpage));
        EXPECT_TRUE(GinPageIsLeaf(rpage));
        EXPECT_EQ(GinPageGetSpecial(lpage)->rightLink, right);
        EXPECT_TRUE(GinPageIsRightmost(rpage));
        EXPECT_TRUE(GinPageIsRightmost(root));
        EXPECT_EQ(int(PageGetMaxOffsetNumber(lpage) + PageGetMaxOffsetNumber(rpage)), k - 'a');
        for (char c = 'a'; c < k; c++)
            EXPECT_NE(ginEntryFind(&ts.state, 1, tkey(c, 1500), KEY_ORDINARY), nullptr) << c;
    });
}

TEST_F(GinSplit, AnOverflowingInternalPostingPageIsHalved)
{
    in_backend([] {
        BufferTestRelation rel(18622);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        /* Ascending loads pack the leaves full: one leaf more than a root's downlinks. */
        uint32 n = uint32(GIN_MAX_LEAF_ITEMS) * uint32(GIN_MAX_INNER_ITEMS + 1);
        std::vector<ItemPointerData> items(n);
        for (uint32 i = 0; i < n; i++)
            items[i] = tid(BlockNumber(1 + i / 100), OffsetNumber(1 + i % 100));
        insert_entry(&ts.state, Int32GetDatum(7), KEY_ORDINARY, items.data(), n);

        IndexTuple itup = ginEntryFind(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY);
        ASSERT_NE(itup, nullptr);
        ASSERT_TRUE(GinIsPostingTree(itup));
        Page root = read_page(rel.get(), GinGetPostingTree(itup));
        ASSERT_FALSE(GinPageIsLeaf(root));
        ASSERT_EQ(GinPageGetSpecial(root)->itemCount, 2);
        auto *down = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(root));
        uint32 total = 0;
        for (int i = 0; i < 2; i++) {
            Page half = read_page(rel.get(), BlockIdGetBlockNumber(&down[i].childBlock));
            ASSERT_FALSE(GinPageIsLeaf(half)) << i;
            EXPECT_EQ(GinPageGetSpecial(half)->itemCount, (GIN_MAX_INNER_ITEMS + 1) / 2) << i;
            total += GinPageGetSpecial(half)->itemCount;
        }
        EXPECT_EQ(total, uint32(GIN_MAX_INNER_ITEMS + 1));
        EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY).size(), size_t(n));

        /* A read-only cursor descends to the leftmost leaf, predicting the leaves from the fan-out it passed. */
        GinPostingTreeCursor *cursor = ginPrepareScanPostingTree(rel.get(), GinGetPostingTree(itup), true);
        Buffer leaf = ginScanBeginPostingTree(cursor);
        Page lpage = BufferGetPage(leaf);
        EXPECT_TRUE(GinPageIsLeaf(lpage));
        EXPECT_EQ(GinPageGetSpecial(lpage)->itemCount, GIN_MAX_LEAF_ITEMS);
        EXPECT_EQ(ginCompareItemPointers(reinterpret_cast<ItemPointerData *>(GinDataPageItems(lpage)), &items[0]), 0);
        EXPECT_EQ(cursor->stack->predictedPages, 2u * uint32((GIN_MAX_INNER_ITEMS + 1) / 2));
        EXPECT_EQ(cursor->stack->parent, nullptr);
        LockBuffer(leaf, CONTENT_UNLOCK);
        freeGinBtreeStack(cursor->stack);
    });
}

/* The two halves of a posting tree's root, as item counts. */
std::pair<int, int> root_halves(Relation rel, BlockNumber root)
{
    Page page = read_page(rel, root);
    EXPECT_FALSE(GinPageIsLeaf(page));
    EXPECT_EQ(GinPageGetSpecial(page)->itemCount, 2);
    auto *down = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(page));
    Page left = read_page(rel, BlockIdGetBlockNumber(&down[0].childBlock));
    Page right = read_page(rel, BlockIdGetBlockNumber(&down[1].childBlock));
    EXPECT_EQ(GinPageGetSpecial(left)->rightLink, BlockIdGetBlockNumber(&down[1].childBlock));
    return {GinPageGetSpecial(left)->itemCount, GinPageGetSpecial(right)->itemCount};
}

/*
 * A posting page that overflows at the tree's right end is halved outside a
 * build; a build fills the left page completely, leaves and internal pages
 * alike, since its later identifiers all go further right.
 */
TEST_F(GinSplit, APostingPageSplitAtTheRightEndIsHalvedOrFilledByABuild)
{
    const int leaf = GIN_MAX_LEAF_ITEMS, inner = GIN_MAX_INNER_ITEMS;
    struct Case {
        uint32 nitems;
        bool build;
        bool twoLevels; /* the root's children are internal pages */
        std::pair<int, int> halves;
        Oid node;
    } cases[] = {
        {uint32(leaf + 1), false, false, {leaf / 2, leaf / 2 + 1}, 18630},
        {uint32(leaf + 1), true, false, {leaf, 1}, 18631},
        {uint32(leaf) * uint32(inner + 1), true, true, {inner, 1}, 18632},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.nitems << (c.build ? " in a build" : ""));
        in_backend([&c] {
            BufferTestRelation rel(c.node);
            gin_test::TestState ts(false);
            ts.state.index = rel.get();
            create_index(rel.get(), false);
            std::vector<ItemPointerData> items(c.nitems);
            for (uint32 i = 0; i < c.nitems; i++)
                items[i] = tid(BlockNumber(1 + i / 100), OffsetNumber(1 + i % 100));
            GinIndexCounts stats{};
            XLogRecPtr before = GetXLogInsertRecPtr();
            if (c.build) {
                ginEntryInsert(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY, items.data(), c.nitems, &stats);
            } else {
                insert_entry(&ts.state, Int32GetDatum(7), KEY_ORDINARY, items.data(), c.nitems);
            }
            /* The build form logs as the index needs; the page set here says not to. */
            EXPECT_EQ(XLByteLT(before, GetXLogInsertRecPtr()), c.build);
            IndexTuple itup = ginEntryFind(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY);
            ASSERT_NE(itup, nullptr);
            ASSERT_TRUE(GinIsPostingTree(itup));
            BlockNumber root = GinGetPostingTree(itup);
            EXPECT_EQ(root_halves(rel.get(), root), c.halves);
            auto *down = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(read_page(rel.get(), root)));
            Page lpage = read_page(rel.get(), BlockIdGetBlockNumber(&down[0].childBlock));
            EXPECT_EQ(GinPageIsLeaf(lpage), !c.twoLevels);
            /* Posting pages keep the header bounds initialisation gave them. */
            for (Page p : {read_page(rel.get(), root), lpage}) {
                EXPECT_EQ(PageGetHeader(p)->pd_lower, SizeOfPageHeaderData);
                EXPECT_EQ(PageGetHeader(p)->pd_upper, BLCKSZ - sizeof(GinPageSpecial));
            }
            if (c.build) {
                /* The entry, the tree's first page, and each page a split added. */
                EXPECT_EQ(stats.entryCount, 1);
                uint32 leaves = (c.nitems + leaf - 1) / leaf;
                EXPECT_EQ(stats.postingPageCount, c.twoLevels ? leaves + 3 : 3u);
            }
            EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY).size(), size_t(c.nitems));
        });
    }
}

/*
 * Identifiers already in a posting tree change nothing, the highest one of a
 * leaf that is not the last (its right bound) among them: the descent stays
 * on that leaf rather than moving right.
 */
TEST_F(GinSplit, IdentifiersAlreadyInAPostingTreeChangeNothing)
{
    in_backend([] {
        BufferTestRelation rel(18633);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        const uint32 n = uint32(GIN_MAX_LEAF_ITEMS) + 1;
        std::vector<ItemPointerData> items(n);
        for (uint32 i = 0; i < n; i++)
            items[i] = tid(BlockNumber(1 + i / 100), OffsetNumber(1 + i % 100));
        auto insert = [&](const std::vector<ItemPointerData> &ids) {
            insert_entry(&ts.state, Int32GetDatum(7), KEY_ORDINARY, ids.data(), uint32(ids.size()));
        };
        insert(items);
        IndexTuple itup = ginEntryFind(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY);
        ASSERT_TRUE(GinIsPostingTree(itup));
        BlockNumber root = GinGetPostingTree(itup);
        ASSERT_EQ(root_halves(rel.get(), root), std::make_pair(int(n / 2), int(n - n / 2)));
        insert({items[0], items[n / 2 - 1], items[n / 2], items[n - 1]});
        EXPECT_EQ(root_halves(rel.get(), root), std::make_pair(int(n / 2), int(n - n / 2)));
        EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY).size(), size_t(n));
    });
}

} // namespace
