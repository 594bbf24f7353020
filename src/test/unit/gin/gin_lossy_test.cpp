// Rows of a GIN scan gathered under a memory bound, through the scan's
// streams: bitmaps turning lossy, keys over streams holding whole pages,
// conditions combined across lossy pages, and a key's posting tree and the
// whole index read within work_mem.
#include "corvex.h"

#include "access/gin_private.h"
#include "gin/gin_stream_scan.h"
#include "heap/heap_table.h"
#include "support/buffer_relation.h"
#include "nodes/tidbitmap.h"
#include "test_support.h"
#include "utils/scope_restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
using namespace gin_test;

class GinLossy : public ::testing::Test {
  protected:
    ScratchContext cxt_;
};

/* Every identifier of an unfinished entry's stream, in stream order. */
std::vector<ItemPointerData> drain(Relation index, GinQueryEntry *e)
{
    std::vector<ItemPointerData> out;
    for (entryGetItem(index, e); !e->finished; entryGetItem(index, e))
        out.push_back(e->currentItem);
    return out;
}

/* The stream of a bitmap. */
std::vector<ItemPointerData> bitmap_items(TIDBitmap *bm)
{
    auto e = palloc0_object<GinQueryEntry>();
    ginEntryStreamFromBitmap(e, bm);
    return e->finished ? std::vector<ItemPointerData>{} : drain(nullptr, e);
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
    std::vector<ItemPointerData> items = bitmap_items(bm);
    ASSERT_EQ(items.size(), 200u);
    for (BlockNumber b = 0; b < 100; b++) {
        EXPECT_EQ(ItemPointerGetBlockNumber(&items[2 * b]), b);
        EXPECT_EQ(ItemPointerGetOffsetNumber(&items[2 * b]), 2);
        EXPECT_EQ(ItemPointerGetOffsetNumber(&items[2 * b + 1]), 5);
    }
}

TEST_F(GinLossy, OverflowingBitmapGivesAMarkerPerLossyPageCoveringEveryPage)
{
    /* 64 kB holds some 800 pages; 5000 pages do not fit exactly. */
    const BlockNumber pages = 5000;
    TIDBitmap *bm = filled(int64(64) * 1024, pages);
    std::vector<ItemPointerData> items = bitmap_items(bm);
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
}

/* An any-of key over two streams: a page one holds lossily comes as its marker, a row both hold once. */
TEST_F(GinLossy, ListDropsRowsOfItsLossyPagesAndTwins)
{
    EntryRows a{{{2, 1}, {3, 4}}, {1}}, b{{{0, 9}, {1, 2}, {1, 7}, {2, 1}}, {3}};
    ScanCase c{{a, b}, {{0, 1}}, {{Rule::Any, false}}};
    std::vector<std::pair<BlockNumber, OffsetNumber>> got;
    for (const auto &[t, recheck] : run_scan(make_scan(c)))
        got.emplace_back(ItemPointerGetBlockNumber(&t), ItemPointerGetOffsetNumber(&t));
    std::vector<std::pair<BlockNumber, OffsetNumber>> want = {
        {0, 9}, {1, GIN_LOSSY_OFFSET}, {2, 1}, {3, GIN_LOSSY_OFFSET}};
    EXPECT_EQ(got, want);
}

/*
 * Two conditions, each a key over its candidates: the rows to take as they
 * are in one stream, those to recheck in another (a page's marker is one of
 * the former, rechecked by being lossy).
 */
TEST_F(GinLossy, ConditionsCombineThroughLossyPages)
{
    const OffsetNumber L = GIN_LOSSY_OFFSET;
    struct Candidate {
        ItemPointerData tid;
        bool recheck;
    };
    struct Case {
        const char *name;
        std::vector<Candidate> x, y;
        std::vector<Candidate> want;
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
    /* A side's two streams: its rows taken as they are (with the markers), and those to recheck. */
    auto streams = [](const std::vector<Candidate> &side, ScanCase *sc) {
        EntryRows exact, recheck;
        for (const Candidate &cand : side) {
            BlockNumber b = ItemPointerGetBlockNumber(&cand.tid);
            OffsetNumber o = ItemPointerGetOffsetNumber(&cand.tid);
            if (o == GIN_LOSSY_OFFSET)
                exact.lossy.insert(b);
            else
                (cand.recheck ? recheck : exact).rows.insert({b, o});
        }
        int first = int(sc->entries.size());
        sc->entries.push_back(exact);
        sc->entries.push_back(recheck);
        sc->keys.push_back({first, first + 1});
        sc->rules.push_back({Rule::Any, false, true});
    };
    for (const Case &c : cases) {
        ScanCase sc;
        streams(c.x, &sc);
        streams(c.y, &sc);
        std::vector<std::pair<ItemPointerData, bool>> got = run_scan(make_scan(sc));
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(ginCompareItemPointers(&got[i].first, &c.want[i].tid), 0) << c.name << " #" << i;
            EXPECT_EQ(got[i].second, c.want[i].recheck) << c.name << " #" << i;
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

/* A comparePartial procedure that takes exactly the query's key. */
Datum equal_partial(QX_FUNCTION_ARGS)
{
    int32 q = QX_GETARG_INT32(0), k = QX_GETARG_INT32(1);
    QX_RETURN_INT32(k < q ? -1 : k > q ? 1 : 0);
}

/* The stream startScanEntry sets up for the key (partially matched: through a bitmap), drained. */
std::vector<ItemPointerData> entry_rows(GinState *state, int32 key, GinKeyKind kind, bool partial)
{
    auto e = palloc0_object<GinQueryEntry>();
    e->key = Int32GetDatum(key);
    e->kind = kind;
    e->partialMatch = partial;
    e->searchMode = kind == KEY_MATCH_ALL ? MODE_ALL_NON_NULL : MODE_MATCH_KEYS;
    e->column = 1;
    e->buffer = InvalidBuffer;
    startScanEntry(state, e);
    return e->finished ? std::vector<ItemPointerData>{} : drain(state->index, e);
}

TEST_F(HeapBackendTest, AKeysPostingTreeAndTheWholeIndexAreReadWithinTheBudget)
{
    in_backend([] {
        BufferTestRelation rel(18400);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        set_function(&ts.state.comparePartialProc[0], equal_partial, 4);
        ts.state.partialMatchable[0] = true;
        create_index(rel.get(), false);
        /* Key 42 in two rows on each of 5000 heap pages (a posting tree); key 43 in three rows (inline). */
        std::vector<ItemPointerData> many, few{tid(7, 1), tid(9000, 3), tid(9001, 1)};
        for (BlockNumber b = 0; b < 5000; b++) {
            many.push_back(tid(b, 2));
            many.push_back(tid(b, 5));
        }
        for (auto &[key, rows] : {std::pair{42, &many}, std::pair{43, &few}})
            insert_entry(&ts.state, Int32GetDatum(key), KEY_ORDINARY, rows->data(), uint32(rows->size()));
        RestoreOnExit<int> keepWorkMem(work_mem);
        const int small = 64, large = 64 * 1024;
        /* A partial match gathers the posting tree in a bitmap within work_mem. */
        work_mem = small;
        expect_covers(entry_rows(&ts.state, 42, KEY_ORDINARY, true), many, true);
        work_mem = large;
        expect_covers(entry_rows(&ts.state, 42, KEY_ORDINARY, true), many, false);
        /* The key itself streams its posting tree leaf by leaf, and its inline list whole, whatever the budget. */
        work_mem = small;
        expect_covers(entry_rows(&ts.state, 42, KEY_ORDINARY, false), many, false);
        expect_covers(entry_rows(&ts.state, 43, KEY_ORDINARY, false), few, false);
        EXPECT_TRUE(entry_rows(&ts.state, 44, KEY_ORDINARY, false).empty());
        EXPECT_TRUE(entry_rows(&ts.state, 44, KEY_ORDINARY, true).empty());

        std::vector<ItemPointerData> all = many;
        all.insert(all.end(), few.begin(), few.end());
        std::sort(all.begin(), all.end(),
                  [](const ItemPointerData &a, const ItemPointerData &b) { return ginCompareItemPointers(&a, &b) < 0; });
        /* A match-all entry takes every key of the column. */
        expect_covers(entry_rows(&ts.state, 0, KEY_MATCH_ALL, false), all, true);
        work_mem = large;
        expect_covers(entry_rows(&ts.state, 0, KEY_MATCH_ALL, false), all, false);
    });
}

} // namespace
