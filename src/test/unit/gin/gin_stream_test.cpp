// The GIN scan's merge (keyGetItem, scanGetItem) over entry streams made in
// memory, lists and bitmaps with lossy pages, against a plain filter over
// every row of the pages: a seeded table of random cases with several keys,
// each with its own consistent rule; and the steps of the stream kinds.
#include "corvex.h"

#include "access/gin_private.h"
#include "gin/gin_stream_scan.h"
#include "nodes/tidbitmap.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {
using namespace gin_test;

/*
 * Whether some content of the key's lossy pages lets the key accept the row:
 * each lossy entry of the page counted present or absent, with at least one
 * entry present (a row no entry holds is never judged).
 */
bool key_may_accept(const ScanCase &c, size_t k, BlockNumber b, OffsetNumber o)
{
    const std::vector<int> &ids = c.keys[k];
    std::vector<size_t> lossy;
    for (size_t j = 0; j < ids.size(); j++)
        if (c.entries[ids[j]].lossy.count(b))
            lossy.push_back(j);
    bool check[8];
    for (uint32 mask = 0; mask < (1u << lossy.size()); mask++) {
        bool any = false;
        for (size_t j = 0; j < ids.size(); j++)
            check[j] = holds(c.entries[ids[j]], b, o);
        for (size_t l = 0; l < lossy.size(); l++)
            check[lossy[l]] = (mask >> l) & 1;
        for (size_t j = 0; j < ids.size(); j++)
            any |= check[j];
        if (any && apply(c.rules[k].rule, check, int(ids.size())))
            return true;
    }
    return false;
}

int lossy_entries(const ScanCase &c, size_t k, BlockNumber b)
{
    int n = 0;
    for (int id : c.keys[k])
        n += int(c.entries[id].lossy.count(b));
    return n;
}

/* Whether the key takes the page whole: two entries hold it lossily, or one that alone satisfies the key. */
bool key_takes_page(const ScanCase &c, size_t k, BlockNumber b)
{
    int n = lossy_entries(c, k, b);
    if (n != 1)
        return n >= 2;
    bool check[8];
    for (size_t j = 0; j < c.keys[k].size(); j++)
        check[j] = c.entries[c.keys[k][j]].lossy.count(b) > 0;
    return apply(c.rules[k].rule, check, int(c.keys[k].size()));
}

/*
 * The scan's answer against the filter. A page comes whole exactly when
 * every key takes it whole. Otherwise its rows are at least those some
 * content of the lossy pages makes every key accept, and at most those that
 * every key accepts so or takes with the whole page; a page no entry holds
 * lossily comes as exactly the rows the filter takes. A row asks for a
 * recheck exactly when a key holds its page lossily or a procedure asks.
 */
void expect_filter(const ScanCase &c, const std::vector<std::pair<ItemPointerData, bool>> &got, int caseNo)
{
    std::map<BlockNumber, std::set<OffsetNumber>> rows;
    std::map<std::pair<BlockNumber, OffsetNumber>, bool> rechecks;
    std::set<BlockNumber> whole;
    for (size_t i = 0; i < got.size(); i++) {
        const ItemPointerData &t = got[i].first;
        if (i > 0) {
            EXPECT_LT(ginCompareItemPointers(&got[i - 1].first, &t), 0) << "case " << caseNo;
        }
        BlockNumber b = ItemPointerGetBlockNumber(&t);
        OffsetNumber o = ItemPointerGetOffsetNumber(&t);
        if (o == GIN_LOSSY_OFFSET) {
            whole.insert(b);
            EXPECT_TRUE(got[i].second) << "case " << caseNo << " page " << b;
        } else {
            rows[b].insert(o);
            rechecks[{b, o}] = got[i].second;
        }
    }
    for (BlockNumber b = kFirstPage; b < kFirstPage + kPages; b++) {
        bool anyLossy = false, everyKeyWhole = true, procRecheck = false;
        for (size_t k = 0; k < c.keys.size(); k++) {
            anyLossy |= lossy_entries(c, k, b) > 0;
            everyKeyWhole &= key_takes_page(c, k, b);
            procRecheck |= c.rules[k].recheck;
        }
        EXPECT_EQ(whole.count(b) > 0, everyKeyWhole) << "case " << caseNo << " page " << b;
        if (everyKeyWhole) {
            EXPECT_EQ(rows.count(b), 0u) << "case " << caseNo << " page " << b << " both whole and in rows";
            continue;
        }
        std::set<OffsetNumber> filter, allowed;
        for (OffsetNumber o = 1; o <= kRows; o++) {
            bool all = true, allOrWhole = true;
            for (size_t k = 0; k < c.keys.size(); k++) {
                bool may = key_may_accept(c, k, b, o);
                all &= may;
                allOrWhole &= may || key_takes_page(c, k, b);
            }
            if (all)
                filter.insert(o);
            if (allOrWhole)
                allowed.insert(o);
        }
        if (!anyLossy) {
            EXPECT_EQ(rows[b], filter) << "case " << caseNo << " page " << b;
        }
        for (OffsetNumber o : filter)
            EXPECT_TRUE(rows[b].count(o)) << "case " << caseNo << " row " << b << "/" << o << " missed";
        for (OffsetNumber o : rows[b]) {
            EXPECT_TRUE(allowed.count(o)) << "case " << caseNo << " row " << b << "/" << o << " taken";
            bool recheck = rechecks[{b, o}];
            EXPECT_EQ(recheck, anyLossy || procRecheck) << "case " << caseNo << " row " << b << "/" << o;
        }
    }
}

ScanCase random_case(std::mt19937 &gen)
{
    auto chance = [&](int percent) { return int(gen() % 100) < percent; };
    ScanCase c;
    int nkeys = 1 + int(gen() % 3);
    int lossyPercent = chance(30) ? 0 : 20;
    for (int k = 0; k < nkeys; k++) {
        int nentries = 1 + int(gen() % 4);
        std::vector<int> ids;
        for (int j = 0; j < nentries; j++) {
            /* Now and then a key shares an entry of an earlier key, as equal query keys do. */
            if (!c.entries.empty() && chance(15)) {
                int shared = int(gen() % c.entries.size());
                if (std::find(ids.begin(), ids.end(), shared) == ids.end()) {
                    ids.push_back(shared);
                    continue;
                }
            }
            EntryRows e;
            e.bitmap = chance(40);
            int density = 20 + int(gen() % 50);
            for (BlockNumber b = kFirstPage; b < kFirstPage + kPages; b++) {
                if (chance(lossyPercent)) {
                    e.lossy.insert(b);
                    continue;
                }
                for (OffsetNumber o = 1; o <= kRows; o++)
                    if (chance(density))
                        e.rows.insert({b, o});
            }
            ids.push_back(int(c.entries.size()));
            c.entries.push_back(e);
        }
        c.keys.push_back(ids);
        c.rules.push_back({Rule(gen() % 4), chance(20)});
    }
    return c;
}

TEST(GinStream, ScansOfRandomStreamsAgreeWithThePlainFilter)
{
    ScratchContext cxt;
    std::mt19937 gen(170u);
    for (int n = 0; n < 400; n++) {
        ScanCase c = random_case(gen);
        GinScanState *so = make_scan(c);
        expect_filter(c, run_scan(so), n);
        MemoryContextDelete(so->tempContext);
    }
}

/* Each key's verdict in turn, as scanGetItem asks for it: the key's item, whether it matches and rechecks. */
TEST(GinStream, AKeyJudgesItsSmallestItemAndStandsOnTheMarkerOfAPageItTakesWhole)
{
    ScratchContext cxt;
    const OffsetNumber L = GIN_LOSSY_OFFSET;
    struct Case {
        const char *name;
        std::vector<EntryRows> entries;
        KeyRule rule;
        ItemPointerData item;
        bool matches, recheck;
    };
    EntryRows rows13{{{1, 3}}, {}}, rows12{{{1, 2}}, {}}, lossy1{{}, {1}}, lossy1b{{}, {1}};
    std::vector<Case> cases = {
        {"the smaller of two rows, all needed", {rows13, rows12}, {Rule::All, false}, tid(1, 2), false, false},
        {"the smaller of two rows, any will do", {rows13, rows12}, {Rule::Any, true}, tid(1, 2), true, true},
        {"two entries lossy on the page", {lossy1, lossy1b}, {Rule::All, false}, tid(1, L), true, true},
        {"one lossy entry that suffices alone", {rows13, lossy1}, {Rule::Any, false}, tid(1, L), true, true},
        {"a row with the lossy entry counted present", {rows13, lossy1}, {Rule::All, false}, tid(1, 3), true, true},
        {"a row with the lossy entry counted absent", {rows13, lossy1},
         {Rule::FirstWithoutSecond, false}, tid(1, 3), true, true},
        {"a row another entry lacks, the lossy entry present or not", {rows12, rows13, lossy1},
         {Rule::All, false}, tid(1, 2), false, true},
    };
    for (const Case &c : cases) {
        std::vector<int> all;
        for (size_t i = 0; i < c.entries.size(); i++)
            all.push_back(int(i));
        ScanCase sc{c.entries, {all}, {c.rule}};
        GinScanState *so = make_scan(sc);
        ItemPointerData start = tid(0, 0);
        for (uint32 i = 0; i < so->entryCount; i++)
            ginEntryAdvancePast(nullptr, so->entries[i], start);
        keyGetItem(&so->state, so->tempContext, &so->keys[0]);
        const GinQueryKey &key = so->keys[0];
        EXPECT_FALSE(key.finished) << c.name;
        EXPECT_EQ(ginCompareItemPointers(&key.currentItem, &c.item), 0) << c.name;
        EXPECT_EQ(key.currentMatches, c.matches) << c.name;
        EXPECT_EQ(key.recheck, c.recheck) << c.name;
        MemoryContextDelete(so->tempContext);
    }
}

/* A stream's steps: the next identifier, and the first one above a target, to the end. */
void expect_steps(const EntryRows &rows, std::mt19937 &gen)
{
    std::vector<ItemPointerData> want = identifiers(rows);
    auto less = [](const ItemPointerData &a, const ItemPointerData &b) { return ginCompareItemPointers(&a, &b) < 0; };
    GinQueryEntry *e = make_entry(rows);
    for (const ItemPointerData &t : want) {
        ASSERT_FALSE(e->finished);
        entryGetItem(nullptr, e);
        EXPECT_EQ(ginCompareItemPointers(&e->currentItem, &t), 0);
    }
    entryGetItem(nullptr, e);
    EXPECT_TRUE(e->finished);
    EXPECT_FALSE(ItemPointerIsValid(&e->currentItem));

    e = make_entry(rows);
    ItemPointerData target = tid(0, 0);
    for (;;) {
        ginEntryAdvancePast(nullptr, e, target);
        auto it = std::upper_bound(want.begin(), want.end(), target, less);
        if (it == want.end()) {
            EXPECT_TRUE(e->finished);
            break;
        }
        ASSERT_FALSE(e->finished);
        EXPECT_EQ(ginCompareItemPointers(&e->currentItem, &*it), 0);
        /* The next target: the item itself, or a row further on, on this page or a later one. */
        target = e->currentItem;
        if (gen() % 2) {
            BlockNumber b = ItemPointerGetBlockNumber(&target) + BlockNumber(gen() % 2);
            target = tid(b, OffsetNumber(gen() % (kRows + 1)));
        }
        if (ginCompareItemPointers(&target, &e->currentItem) < 0)
            target = e->currentItem;
    }
}

TEST(GinStream, ListAndBitmapStreamsStepToTheNextIdentifierAndPastATarget)
{
    ScratchContext cxt;
    std::mt19937 gen(1700u);
    for (int n = 0; n < 200; n++) {
        EntryRows rows;
        rows.bitmap = n % 2 == 1;
        for (BlockNumber b = kFirstPage; b < kFirstPage + kPages; b++) {
            if (gen() % 5 == 0) {
                rows.lossy.insert(b);
                continue;
            }
            for (OffsetNumber o = 1; o <= kRows; o++)
                if (gen() % 2)
                    rows.rows.insert({b, o});
        }
        SCOPED_TRACE(n);
        expect_steps(rows, gen);
    }
}

} // namespace
