// TID bitmaps: budget, offset checks, the single-page and page-table states,
// degrading exact pages to lossy chunks, union and intersection, and
// iteration in block order (checked against a model under random use).
#include "corvex.h"

#include "nodes/tidbitmap.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Builds the identifier by value, so a caller that needs a pointer must keep the result in a named
// variable first, as fill_random does.
ItemPointerData tid(BlockNumber block, OffsetNumber offset)
{
    ItemPointerData t;
    ItemPointerSet(&t, block, offset);
    return t;
}

// Passes all the offsets of one block in a single tbm_add_tuples call, so recheck applies to the
// whole batch. Offsets go through unchecked and in the order written, which lets a test feed them
// unsorted.
void add(TIDBitmap *tbm, BlockNumber block, std::initializer_list<int> offsets, bool recheck = false)
{
    std::vector<ItemPointerData> tids;
    for (int off : offsets)
        tids.push_back(tid(block, (OffsetNumber) off));
    tbm_add_tuples(tbm, tids.data(), (int) tids.size(), recheck);
}

// A copy of one iteration result that can be compared and kept after the iterator is gone. A
// tuple_count of -1 marks a lossy page, whose offsets stay empty.
struct PageOut {
    BlockNumber page;
    int tuple_count;
    bool recheck;
    std::vector<int> offsets;
    bool operator==(const PageOut &o) const
    {
        return page == o.page && tuple_count == o.tuple_count && recheck == o.recheck && offsets == o.offsets;
    }
};

// GoogleTest picks this up to print readable pages when a comparison fails.
std::ostream &operator<<(std::ostream &os, const PageOut &p)
{
    os << "{page " << p.page << " count " << p.tuple_count << (p.recheck ? " recheck" : "") << " [";
    for (int o : p.offsets)
        os << ' ' << o;
    return os << " ]}";
}

// Reads the whole bitmap through a fresh iterator, in the order tbm_iterate yields pages. Nothing
// is sorted here, so comparing the result with a literal list also checks block and offset order.
std::vector<PageOut> pages_of(TIDBitmap *tbm)
{
    std::vector<PageOut> out;
    TidBitmapIterator *it = tbm_begin_iterate(tbm);
    while (TidBitmapPage *p = tbm_iterate(it)) {
        PageOut po{p->page, p->tuple_count, p->needs_recheck, {}};
        // For a lossy page the count is -1, so the loop does not run and no offsets are read.
        for (int i = 0; i < p->tuple_count; i++)
            po.offsets.push_back(p->offsets[i]);
        out.push_back(po);
    }
    EXPECT_EQ(tbm_iterate(it), nullptr) << "stays at the end";
    tbm_end_iterate(it);
    return out;
}

PageOut exact(BlockNumber page, std::vector<int> offsets, bool recheck = false)
{
    return PageOut{page, (int) offsets.size(), recheck, offsets};
}

PageOut lossy(BlockNumber page)
{
    return PageOut{page, -1, true, {}};
}

// Scratch is the current context while a test runs, so bitmaps created there need no tbm_free:
// their memory goes when the fixture is destroyed. TearDown runs before that, so the hash table
// cleanup happens while the tables still exist.
class TidBitmapTest : public ::testing::Test {
  protected:
    void TearDown() override { AtEOXact_HashTables(false); }
    ScratchContext scratch;
};

TEST_F(TidBitmapTest, BudgetFromBytes)
{
    // The expected values fit bytes / 80 rounded down, held between 16 and 2147483646. For example
    // 1048576 / 80 gives 13107, while 80 * 16 - 1 gives 15 and is raised to 16.
    const struct {
        int64 bytes;
        int32 entries;
    } cases[] = {
        {0, 16},
        {1048576, 13107},
        {80 * 1000, 1000},
        {80 * 16 - 1, 16},
        {INT64_MAX, 2147483646},
    };
    for (const auto &c : cases) {
        TIDBitmap *tbm = tbm_create(c.bytes);
        EXPECT_EQ(tbm->entry_budget, c.entries) << c.bytes;
        EXPECT_EQ(nodeTag(tbm), T_TIDBitmap);
        EXPECT_EQ(tbm->memory_context, scratch.get());
        EXPECT_EQ(tbm->state, TBM_NO_PAGES);
        EXPECT_TRUE(tbm_is_empty(tbm));
        tbm_free(tbm);
    }
}

TEST_F(TidBitmapTest, OffsetRange)
{
    TIDBitmap *tbm = tbm_create(1 << 20);
    // Offsets 1 and 291 are both ends of the accepted range; the loop below tries the value just
    // outside each.
    add(tbm, 3, {1, 291});
    for (int bad : {0, 292}) {
        // The valid identifier comes first, so the error strikes halfway through the batch. Both
        // rounds add offset 7 of block 4, yet it must come out once.
        ItemPointerData tids[2] = {tid(4, 7), tid(4, (OffsetNumber) bad)};
        auto err = catch_error([&] { tbm_add_tuples(tbm, tids, 2, false); });
        // Must be an ASSERT, because the next lines dereference err.
        ASSERT_TRUE(err) << bad;
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, "tuple offset out of range: " + std::to_string(bad));
    }
    // Identifiers before the bad one were added.
    EXPECT_EQ(pages_of(tbm), (std::vector<PageOut>{exact(3, {1, 291}), exact(4, {7})}));
}

TEST_F(TidBitmapTest, OnePageNeedsNoTable)
{
    TIDBitmap *tbm = tbm_create(1 << 20);
    tbm_add_tuples(tbm, nullptr, 0, true); // nothing
    EXPECT_EQ(tbm->state, TBM_NO_PAGES);
    add(tbm, 9, {5, 2});
    // A second batch for the same block keeps the single-page state. Its recheck flag marks the
    // whole page, including offsets 2 and 5 that were added without it.
    add(tbm, 9, {40}, true);
    EXPECT_EQ(tbm->state, TBM_SINGLE_PAGE);
    EXPECT_EQ(tbm->page_table, nullptr);
    EXPECT_EQ(tbm->entry_count, 1);

    // The second distinct block forces the page table, and the page held so far has to move into
    // it: hence two table entries, not one.
    add(tbm, 4, {1});
    EXPECT_EQ(tbm->state, TBM_PAGE_TABLE);
    ASSERT_NE(tbm->page_table, nullptr);
    EXPECT_EQ(hash_get_num_entries(tbm->page_table), 2);
    EXPECT_EQ(tbm->exact_count, 2);
    EXPECT_EQ(pages_of(tbm), (std::vector<PageOut>{exact(4, {1}), exact(9, {2, 5, 40}, true)}));
}

TEST_F(TidBitmapTest, BudgetPassDegradesPagesOfOneChunk)
{
    TIDBitmap *tbm = tbm_create(0);
    ASSERT_EQ(tbm->entry_budget, 16);
    // Page 17 makes 17 entries against a budget of 16. The first page degraded swaps its entry for
    // a chunk entry, and each later one saves an entry, so ten degraded pages leave 17 - 10 + 1 =
    // 8, half the budget.
    for (BlockNumber p = 1; p <= 17; p++)
        add(tbm, p, {1});
    EXPECT_EQ(tbm->exact_count, 7);
    EXPECT_EQ(tbm->chunk_count, 1);
    EXPECT_EQ(tbm->entry_count, 8);
    EXPECT_EQ(tbm->entry_budget, 16);

    std::vector<PageOut> out = pages_of(tbm);
    ASSERT_EQ(out.size(), 17u);
    // Only the number of lossy pages is checked, not which ones, so the test does not depend on
    // the order in which pages are picked.
    int lossy_pages = 0;
    for (BlockNumber p = 1; p <= 17; p++) {
        const PageOut &o = out[p - 1];
        EXPECT_EQ(o.page, p);
        if (o.tuple_count == -1) {
            lossy_pages++;
            EXPECT_TRUE(o.recheck);
        } else {
            EXPECT_EQ(o, exact(p, {1}));
        }
    }
    EXPECT_EQ(lossy_pages, 10);
}

TEST_F(TidBitmapTest, BudgetGrowsWhenDegradingSavesNothing)
{
    TIDBitmap *tbm = tbm_create(0);
    // A chunk spans 256 pages, so each of these pages falls in a different one. Degrading trades
    // an exact entry for a chunk entry and the count stays at 17; the budget then becomes twice
    // that, 34. Starting at 1 avoids chunk first pages, which the budget pass leaves exact.
    for (BlockNumber i = 0; i < 17; i++)
        add(tbm, 1 + 256 * i, {3});
    EXPECT_EQ(tbm->exact_count, 0);
    EXPECT_EQ(tbm->chunk_count, 17);
    EXPECT_EQ(tbm->entry_count, 17);
    EXPECT_EQ(tbm->entry_budget, 34);
    std::vector<PageOut> out = pages_of(tbm);
    ASSERT_EQ(out.size(), 17u);
    for (BlockNumber i = 0; i < 17; i++)
        EXPECT_EQ(out[i], lossy(1 + 256 * i));
}

TEST_F(TidBitmapTest, ChunkFirstPageIsNotDegradedButJoinsItsChunk)
{
    // With the budget exceeded, page 512 is left exact.
    TIDBitmap *tbm = tbm_create(0);
    // 512 is a multiple of 256, so its exact entry has the same key its chunk would have. Pages 1
    // to 16 belong to the chunk at 0 and bring the total to 17 entries, which triggers the pass.
    add(tbm, 512, {4, 8});
    for (BlockNumber p = 1; p <= 16; p++)
        add(tbm, p, {1});
    std::vector<PageOut> out = pages_of(tbm);
    // Without this check the next one could succeed merely because nothing had been degraded.
    EXPECT_GT(tbm->chunk_count, 0) << "the budget pass ran";
    EXPECT_NE(std::find(out.begin(), out.end(), exact(512, {4, 8})), out.end());

    // Marking page 513 lossy turns 512's entry into the chunk 512..767.
    TIDBitmap *b = tbm_create(1 << 20);
    add(b, 512, {4, 8});
    tbm_add_page(b, 513);
    EXPECT_EQ(b->exact_count, 0);
    EXPECT_EQ(b->chunk_count, 1);
    EXPECT_EQ(b->entry_count, 1);
    // A chunk is stored under the number of its first page, so the lookup uses 512 even though 513
    // was the page added.
    BlockNumber chunk_page = 512;
    auto chunk = static_cast<TidBitmapEntry *>(hash_search(b->page_table, &chunk_page, HT_LOOKUP, nullptr));
    ASSERT_NE(chunk, nullptr);
    EXPECT_TRUE(chunk->is_chunk);
    EXPECT_EQ(chunk->bits[0], 3u) << "bits 0 and 1";
    EXPECT_EQ(pages_of(b), (std::vector<PageOut>{lossy(512), lossy(513)}));

    // A tuple of the chunk's first page, once the chunk exists, makes it lossy.
    TIDBitmap *c = tbm_create(1 << 20);
    // Page 770 creates the chunk keyed 768. The later tuple for page 768 finds that key taken, so
    // the page can only be recorded as a bit in the chunk, and the entry count stays at 1.
    tbm_add_page(c, 770);
    add(c, 768, {2});
    EXPECT_EQ(c->entry_count, 1);
    EXPECT_EQ(pages_of(c), (std::vector<PageOut>{lossy(768), lossy(770)}));
}

TEST_F(TidBitmapTest, IterationMergesExactAndLossyInBlockOrder)
{
    // Blocks are added out of order, with lossy page 10 falling between exact pages 5 and 300, so
    // the result is right only if both kinds are merged. Page 5 also shows that an exact page can
    // coexist with the chunk covering its range.
    TIDBitmap *tbm = tbm_create(1 << 20);
    add(tbm, 300, {9, 3});
    add(tbm, 5, {7, 1, 291}, true);
    tbm_add_page(tbm, 10);
    tbm_add_page(tbm, 0x80000000u); // block numbers sort unsigned
    add(tbm, 10, {4});               // already lossy: ignored
    std::vector<PageOut> expected = {exact(5, {1, 7, 291}, true), lossy(10), exact(300, {3, 9}),
                                     lossy(0x80000000u)};
    EXPECT_EQ(pages_of(tbm), expected);

    // Two iterations at once each see everything.
    TidBitmapIterator *a = tbm_begin_iterate(tbm);
    TidBitmapIterator *b = tbm_begin_iterate(tbm);
    for (const PageOut &want : expected) {
        TidBitmapPage *pa = tbm_iterate(a);
        ASSERT_NE(pa, nullptr);
        EXPECT_EQ(pa->page, want.page);
        TidBitmapPage *pb = tbm_iterate(b);
        ASSERT_NE(pb, nullptr);
        EXPECT_EQ(pb->page, want.page);
    }
    EXPECT_EQ(tbm_iterate(a), nullptr);
    EXPECT_EQ(tbm_iterate(b), nullptr);
    tbm_end_iterate(a);
    tbm_end_iterate(b);
    EXPECT_EQ(pages_of(tbm), expected) << "a later iteration reuses the sorted arrays";

    TIDBitmap *empty = tbm_create(0);
    EXPECT_TRUE(pages_of(empty).empty());
    TIDBitmap *single = tbm_create(0);
    add(single, 77, {2});
    EXPECT_EQ(pages_of(single), (std::vector<PageOut>{exact(77, {2})}));
}

TEST_F(TidBitmapTest, Intersection)
{
    // Exact page against a lossy page: offsets kept, recheck set.
    TIDBitmap *a = tbm_create(1 << 20);
    // A lossy page may hold any tuple, so none of a's offsets can be ruled out; the recheck flag
    // passes that doubt on.
    add(a, 5, {1, 2});
    TIDBitmap *b = tbm_create(1 << 20);
    tbm_add_page(b, 5);
    tbm_intersect(a, b);
    EXPECT_EQ(pages_of(a), (std::vector<PageOut>{exact(5, {1, 2}, true)}));

    // Lossy page against an exact page: stays lossy. Lossy pages missing in b go.
    a = tbm_create(1 << 20);
    // Pages 7 and 8 share a chunk, so the intersection has to clear one bit and keep the other.
    // Page 7 cannot take over b's offset 3, since a chunk records pages only.
    tbm_add_page(a, 7);
    tbm_add_page(a, 8);
    b = tbm_create(1 << 20);
    add(b, 7, {3});
    tbm_intersect(a, b);
    EXPECT_EQ(pages_of(a), (std::vector<PageOut>{lossy(7)}));
    EXPECT_EQ(pages_of(b), (std::vector<PageOut>{exact(7, {3})})) << "b unchanged";

    // Exact against exact: common offsets, recheck from either; empty pages removed.
    a = tbm_create(1 << 20);
    // Page 1 keeps {2, 3}; page 2 has no offset in common, and page 3 and lossy page 600 are
    // absent from b. One exact entry is left and no chunk.
    add(a, 1, {1, 2, 3});
    add(a, 2, {4});
    add(a, 3, {5});
    tbm_add_page(a, 600);
    b = tbm_create(1 << 20);
    add(b, 1, {2, 3, 9}, true);
    add(b, 2, {5});
    tbm_intersect(a, b);
    EXPECT_EQ(pages_of(a), (std::vector<PageOut>{exact(1, {2, 3}, true)}));
    EXPECT_EQ(a->entry_count, 1);
    EXPECT_EQ(a->chunk_count, 0);
    EXPECT_EQ(a->state, TBM_PAGE_TABLE) << "a page table is kept";

    // With an empty bitmap: a single-page bitmap returns to no pages.
    a = tbm_create(1 << 20);
    add(a, 4, {1});
    tbm_intersect(a, tbm_create(0));
    EXPECT_TRUE(tbm_is_empty(a));
    EXPECT_EQ(a->state, TBM_NO_PAGES);
    // Two blocks put this bitmap in the page-table state, which outlasts its last entry. State
    // alone therefore does not tell whether a bitmap is empty; tbm_is_empty does.
    a = tbm_create(1 << 20);
    add(a, 4, {1});
    add(a, 5, {1});
    tbm_intersect(a, tbm_create(0));
    EXPECT_TRUE(tbm_is_empty(a));
    EXPECT_EQ(a->state, TBM_PAGE_TABLE);
    EXPECT_EQ(hash_get_num_entries(a->page_table), 0);
}

TEST_F(TidBitmapTest, Union)
{
    TIDBitmap *a = tbm_create(1 << 20);
    add(a, 1, {1});
    tbm_add_page(a, 20);
    TIDBitmap *b = tbm_create(1 << 20);
    add(b, 1, {2}, true);
    add(b, 20, {5});      // lossy in a: nothing
    add(b, 30, {6});
    tbm_add_page(b, 300);
    tbm_add_page(b, 301);
    tbm_union(a, b);
    EXPECT_EQ(pages_of(a), (std::vector<PageOut>{exact(1, {1, 2}, true), lossy(20), exact(30, {6}),
                                                 lossy(300), lossy(301)}));
    EXPECT_EQ(pages_of(b).size(), 5u) << "b unchanged";

    // Union into an empty bitmap from a single-page one.
    TIDBitmap *c = tbm_create(0);
    TIDBitmap *d = tbm_create(0);
    add(d, 8, {3});
    tbm_union(c, d);
    // A union with an empty bitmap must change nothing, not even the single-page state.
    tbm_union(c, tbm_create(0));
    EXPECT_EQ(c->state, TBM_SINGLE_PAGE);
    EXPECT_EQ(c->entry_count, 1);
    EXPECT_EQ(pages_of(c), (std::vector<PageOut>{exact(8, {3})}));
}

// Random tuples, pages, unions and intersections against a model of exact
// sets. With a generous budget the bitmap must equal the model; with a tiny
// one every page must come out once, exact pages exactly, the rest lossy.
using Model = std::map<BlockNumber, std::set<int>>;

// Adds the same tuples to bitmap and model. Pages run from 0 to 1999 and offsets from 1 to
// TBM_MAX_TUPLES_PER_PAGE; a repeated tuple is absorbed by the model's set, as it must be by the
// bitmap. The generator is passed by reference so that successive calls draw different tuples.
void fill_random(TIDBitmap *tbm, Model *model, std::mt19937 &rng, int count)
{
    for (int i = 0; i < count; i++) {
        BlockNumber page = rng() % 2000;
        int off = 1 + (int) (rng() % TBM_MAX_TUPLES_PER_PAGE);
        ItemPointerData t = tid(page, (OffsetNumber) off);
        tbm_add_tuples(tbm, &t, 1, false);
        (*model)[page].insert(off);
    }
}

// Walks pages and model side by side, which works because the map is also ordered by block number.
// Recheck flags are not compared. A failed ASSERT leaves only this function, and the calling test
// goes on.
void expect_matches(TIDBitmap *tbm, const Model &model, bool allow_lossy)
{
    std::vector<PageOut> out = pages_of(tbm);
    // Equal sizes are needed before the loop, which indexes out once per model page.
    ASSERT_EQ(out.size(), model.size());
    size_t i = 0;
    for (const auto &[page, offs] : model) {
        const PageOut &o = out[i++];
        ASSERT_EQ(o.page, page);
        if (o.tuple_count == -1) {
            ASSERT_TRUE(allow_lossy) << page;
            continue;
        }
        ASSERT_EQ(std::set<int>(o.offsets.begin(), o.offsets.end()), offs) << page;
    }
}

TEST_F(TidBitmapTest, MatchesAModel)
{
    std::mt19937 rng(99);
    // The first budget allows over 13 million entries, far more than the 2000 possible pages, so
    // no page may turn lossy. Zero gives the minimum of 16 entries and forces degrading.
    for (int64 budget : {int64(1) << 30, int64(0)}) {
        bool lossy_ok = budget == 0;
        TIDBitmap *a = tbm_create(budget);
        TIDBitmap *b = tbm_create(budget);
        Model ma, mb;
        fill_random(a, &ma, rng, 3000);
        fill_random(b, &mb, rng, 3000);
        expect_matches(a, ma, lossy_ok);

        TIDBitmap *u = tbm_create(budget);
        Model mu;
        tbm_union(u, a);
        tbm_union(u, b);
        for (const auto *m : {&ma, &mb})
            for (const auto &[page, offs] : *m)
                mu[page].insert(offs.begin(), offs.end());
        expect_matches(u, mu, lossy_ok);

        // Skipped for the tiny budget, where a lossy page can survive without a common offset, so
        // the result may hold pages the model lacks.
        if (!lossy_ok) {
            // Exact intersection: a page survives only with common offsets.
            TIDBitmap *inter = tbm_create(budget);
            // tbm_intersect changes its first argument, so the union into an empty bitmap makes a
            // copy and leaves a as it was.
            tbm_union(inter, a);
            tbm_intersect(inter, b);
            Model mi;
            for (const auto &[page, offs] : ma) {
                auto it = mb.find(page);
                if (it == mb.end())
                    continue;
                std::set<int> common;
                for (int o : offs) {
                    if (it->second.count(o))
                        common.insert(o);
                }
                // Pages without common offsets stay out of the model, as the bitmap drops them
                // too; an empty set here would break the size comparison.
                if (!common.empty())
                    mi[page] = common;
            }
            expect_matches(inter, mi, false);
        }
    }
}

} // namespace
