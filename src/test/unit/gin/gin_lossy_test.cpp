// Rows of a GIN scan gathered under a memory bound: bitmaps turning lossy,
// lists holding whole pages, conditions combined across lossy pages, and a
// key's posting tree and the whole index read within the bound.
#include "corvex.h"

#include "access/gin_private.h"
#include "gin/gin_test_state.h"
#include "heap/heap_table.h"
#include "support/buffer_relation.h"
#include "nodes/tidbitmap.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
using gin_test::create_index;
using gin_test::tid;

class GinLossy : public ::testing::Test {
  protected:
    ScratchContext cxt_;
};

std::vector<std::pair<BlockNumber, OffsetNumber>> flat(const std::vector<ItemPointerData> &v)
{
    std::vector<std::pair<BlockNumber, OffsetNumber>> out;
    for (const auto &t : v)
        out.emplace_back(ItemPointerGetBlockNumber(&t), ItemPointerGetOffsetNumber(&t));
    return out;
}

/* Two rows on each of n pages. */
TIDBitmap *filled(int64 maxbytes, BlockNumber n)
{
    TIDBitmap *bm = tbm_create(maxbytes);
    for (BlockNumber b = 0; b < n; b++) {
        ItemPointerData rows[2] = {tid(b, 2), tid(b, 5)};
        tbm_add_tuples(bm, rows, 2, false);
    }
    return bm;
}

TEST_F(GinLossy, BitmapWithinItsBudgetGivesExactRows)
{
    TIDBitmap *bm = filled(int64(64) * 1024, 100);
    std::vector<ItemPointerData> items = ginBitmapItems(bm);
    ASSERT_EQ(items.size(), 200u);
    for (BlockNumber b = 0; b < 100; b++) {
        EXPECT_EQ(ItemPointerGetBlockNumber(&items[2 * b]), b);
        EXPECT_EQ(ItemPointerGetOffsetNumber(&items[2 * b]), 2);
        EXPECT_EQ(ItemPointerGetOffsetNumber(&items[2 * b + 1]), 5);
    }
    tbm_free(bm);
}

TEST_F(GinLossy, OverflowingBitmapGivesAMarkerPerLossyPageCoveringEveryPage)
{
    /* 64 kB holds some 800 pages; 5000 pages do not fit exactly. */
    const BlockNumber pages = 5000;
    TIDBitmap *bm = filled(int64(64) * 1024, pages);
    std::vector<ItemPointerData> items = ginBitmapItems(bm);
    EXPECT_LT(items.size(), size_t(2 * pages));
    size_t markers = 0;
    std::vector<int> seen(pages, 0);
    for (size_t i = 0; i < items.size(); i++) {
        BlockNumber b = ItemPointerGetBlockNumber(&items[i]);
        OffsetNumber o = ItemPointerGetOffsetNumber(&items[i]);
        if (i > 0) {
            EXPECT_LT(ginCompareItemPointers(&items[i - 1], &items[i]), 0);
        }
        if (o == GIN_LOSSY_OFFSET) {
            markers++;
            EXPECT_EQ(seen[b], 0) << "page " << b << " both exact and lossy";
            seen[b] = 2;
        } else {
            ASSERT_LT(b, pages);
            EXPECT_TRUE(o == 2 || o == 5);
            seen[b]++;
        }
    }
    EXPECT_GT(markers, 0u);
    for (BlockNumber b = 0; b < pages; b++)
        EXPECT_EQ(seen[b], 2) << "page " << b << " lost";
    tbm_free(bm);
}

TEST_F(GinLossy, ListDropsRowsOfItsLossyPagesAndTwins)
{
    std::vector<ItemPointerData> v = {tid(2, 1), tid(1, GIN_LOSSY_OFFSET), tid(1, 2), tid(3, 4),
                                      tid(1, 7), tid(2, 1), tid(3, GIN_LOSSY_OFFSET), tid(0, 9)};
    ginDropRowsOfLossyPages(&v);
    std::vector<std::pair<BlockNumber, OffsetNumber>> want = {
        {0, 9}, {1, GIN_LOSSY_OFFSET}, {2, 1}, {3, GIN_LOSSY_OFFSET}};
    EXPECT_EQ(flat(v), want);
}

TEST_F(GinLossy, ConditionsCombineThroughLossyPages)
{
    const OffsetNumber L = GIN_LOSSY_OFFSET;
    struct Case {
        const char *name;
        std::vector<GinScanCandidate> x, y;
        std::vector<GinScanCandidate> want;
    };
    std::vector<Case> cases = {
        {"exact rows of both", {{tid(1, 1), false}, {tid(1, 3), false}}, {{tid(1, 3), false}, {tid(2, 1), true}},
         {{tid(1, 3), false}}},
        {"rows of one on the other's lossy page",
         {{tid(1, L), true}, {tid(4, 1), false}},
         {{tid(1, 3), false}, {tid(1, 5), false}, {tid(2, 1), false}, {tid(4, 1), false}},
         {{tid(1, 3), true}, {tid(1, 5), true}, {tid(4, 1), false}}},
        {"same, sides swapped",
         {{tid(1, 3), false}, {tid(1, 5), false}, {tid(2, 1), false}},
         {{tid(1, L), true}},
         {{tid(1, 3), true}, {tid(1, 5), true}}},
        {"a page lossy in both stays one page",
         {{tid(1, L), true}, {tid(2, L), true}},
         {{tid(0, 4), false}, {tid(1, L), true}},
         {{tid(1, L), true}}},
        {"recheck of either side", {{tid(7, 2), true}}, {{tid(7, 2), false}}, {{tid(7, 2), true}}},
        {"empty side", {}, {{tid(1, L), true}}, {}},
    };
    for (const Case &c : cases) {
        std::vector<GinScanCandidate> got = ginIntersectCandidates(c.x, c.y);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(ginCompareItemPointers(&got[i].tid, &c.want[i].tid), 0) << c.name << " #" << i;
            EXPECT_EQ(got[i].recheck, c.want[i].recheck) << c.name << " #" << i;
        }
    }
}

/* Whether rows, ascending, hold each wanted row exactly or through its page's marker, and nothing else. */
void expect_covers(const std::vector<ItemPointerData> &rows, const std::vector<ItemPointerData> &want, bool lossy)
{
    size_t markers = 0;
    for (size_t i = 1; i < rows.size(); i++)
        EXPECT_LT(ginCompareItemPointers(&rows[i - 1], &rows[i]), 0);
    auto has = [&](const ItemPointerData &t) {
        return std::binary_search(rows.begin(), rows.end(), t, [](const ItemPointerData &a, const ItemPointerData &b) {
            return ginCompareItemPointers(&a, &b) < 0;
        });
    };
    for (const ItemPointerData &t : rows)
        markers += ItemPointerGetOffsetNumber(&t) == GIN_LOSSY_OFFSET;
    for (const ItemPointerData &t : want)
        EXPECT_TRUE(has(t) || has(tid(ItemPointerGetBlockNumber(&t), GIN_LOSSY_OFFSET)))
            << ItemPointerGetBlockNumber(&t) << "/" << ItemPointerGetOffsetNumber(&t);
    if (lossy) {
        EXPECT_GT(markers, 0u);
        EXPECT_LT(rows.size(), want.size());
    } else {
        EXPECT_EQ(markers, 0u);
        EXPECT_EQ(rows.size(), want.size());
    }
}

TEST_F(HeapBackendTest, AKeysPostingTreeAndTheWholeIndexAreReadWithinTheBudget)
{
    in_backend([] {
        BufferTestRelation rel(18400);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        /* Key 42 in two rows on each of 5000 heap pages (a posting tree); key 43 in three rows (inline). */
        std::vector<ItemPointerData> many, few{tid(7, 1), tid(9000, 3), tid(9001, 1)};
        for (BlockNumber b = 0; b < 5000; b++) {
            many.push_back(tid(b, 2));
            many.push_back(tid(b, 5));
        }
        for (auto &[key, rows] : {std::pair{42, &many}, std::pair{43, &few}}) {
            GinPageSet set;
            ginPageSetInit(&set, rel.get(), false);
            ginEntryInsert(&ts.state, &set, 1, Int32GetDatum(key), KEY_ORDINARY, rows->data(), uint32(rows->size()));
        }
        const int64 small = int64(64) * 1024, large = int64(64) * 1024 * 1024;
        expect_covers(ginEntryRowsBounded(&ts.state, 1, Int32GetDatum(42), KEY_ORDINARY, small), many, true);
        expect_covers(ginEntryRowsBounded(&ts.state, 1, Int32GetDatum(42), KEY_ORDINARY, large), many, false);
        /* An inline list is small by construction and comes whole. */
        expect_covers(ginEntryRowsBounded(&ts.state, 1, Int32GetDatum(43), KEY_ORDINARY, 1), few, false);
        EXPECT_TRUE(ginEntryRowsBounded(&ts.state, 1, Int32GetDatum(44), KEY_ORDINARY, large).empty());

        std::vector<ItemPointerData> all = many;
        all.insert(all.end(), few.begin(), few.end());
        std::sort(all.begin(), all.end(),
                  [](const ItemPointerData &a, const ItemPointerData &b) { return ginCompareItemPointers(&a, &b) < 0; });
        expect_covers(ginWholeIndexRows(&ts.state, small), all, true);
        expect_covers(ginWholeIndexRows(&ts.state, large), all, false);
    });
}

} // namespace
