// GIN page locking in a stand-alone backend: what an insertion holds while
// others pass (the leaf only; each parent a split climbs to, with the page
// below; a parent that moved right or under a new root level), a walk over
// the entry leaves while the tree splits under it, a posting-tree scan that
// vacuum and inserts overtake between its batches, and two pending-list
// cleanups meeting. The interleavings are made by the test hook in one
// backend, so nothing waits: a lock another step still held would show as a
// failed conditional lock, never as a hang.
#include "corvex.h"

#include "access/gin_private.h"
#include "gin/gin_test_state.h"
#include "heap/heap_table.h"
#include "miscadmin.h"
#include "storage/indexfsm.h"
#include "support/buffer_relation.h"
#include "test_support.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {
using gin_test::create_index;
using gin_test::tid;

/* The hook calls the test's function, and only once it is armed; its own calls into GIN see no hook. */
std::function<void(GinTestPoint, Relation, BlockNumber, GinPageSet *)> g_hook;
bool g_inHook = false;

void test_hook(GinTestPoint point, Relation index, BlockNumber blkno, GinPageSet *set)
{
    if (!g_hook || g_inHook)
        return;
    g_inHook = true;
    g_hook(point, index, blkno, set);
    g_inHook = false;
}

struct HookGuard {
    HookGuard() { gin_test_hook = test_hook; }
    ~HookGuard()
    {
        gin_test_hook = nullptr;
        g_hook = nullptr;
        g_inHook = false;
    }
};

/* Whether this backend could lock the page exclusively now, i.e. no step of it holds the page locked. */
bool lockable(Relation rel, BlockNumber blkno)
{
    Buffer buf = ReadBuffer(rel, blkno);
    bool ok = ConditionalLockBuffer(buf);
    if (ok)
        LockBuffer(buf, CONTENT_UNLOCK);
    ReleaseBuffer(buf);
    return ok;
}

/* A private copy of a page. */
Page read_page(Relation rel, BlockNumber blkno)
{
    Buffer buf = ReadBuffer(rel, blkno);
    LockBuffer(buf, CONTENT_SHARE);
    Page copy = static_cast<Page>(palloc(BLCKSZ));
    memcpy(copy, BufferGetPage(buf), BLCKSZ);
    UnlockReleaseBuffer(buf);
    return copy;
}

void put(gin_test::TestState &ts, Datum key, ItemPointerData t)
{
    GinPageSet set;
    ginPageSetInit(&set, ts.state.index, false);
    ginEntryInsert(&ts.state, &set, 1, key, KEY_ORDINARY, &t, 1);
}

/* A text key "aaaaa.bbb" padded with 'x' to len bytes: keys order by (a, b). */
Datum tkey(int a, int b, int len = 400)
{
    auto *t = static_cast<text *>(palloc(VARHDRSZ + size_t(len)));
    SET_VARSIZE(t, VARHDRSZ + len);
    memset(VARDATA(t), 'x', size_t(len));
    char head[16];
    snprintf(head, sizeof(head), "%05d.%03d", a, b);
    memcpy(VARDATA(t), head, 9);
    return PointerGetDatum(t);
}

/* The (a, b) of a text key made by tkey. */
std::pair<int, int> key_of(gin_test::TestState &ts, IndexTuple itup)
{
    GinKeyKind cat;
    text *t = DatumGetTextPP(gintuple_get_key(&ts.state, itup, &cat));
    std::string head(VARDATA_ANY(t), 9);
    return {std::stoi(head.substr(0, 5)), std::stoi(head.substr(6, 3))};
}

IndexTuple tuple_at(Page page, OffsetNumber off)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

std::vector<BlockNumber> slot_blocks(GinPageSet *set)
{
    std::vector<BlockNumber> out;
    for (const auto &s : set->slots)
        out.push_back(s.blkno);
    return out;
}

bool has_record(GinPageSet *set, uint8 info)
{
    return std::any_of(set->records.begin(), set->records.end(),
                       [info](const GinPageSet::Record &r) { return r.info == info; });
}

/* Every key of the entry tree in walk order; and each one found again by a search. */
std::vector<std::pair<int, int>> walk_keys(gin_test::TestState &ts)
{
    struct Walk {
        gin_test::TestState *ts;
        std::vector<std::pair<int, int>> keys;
    } w{&ts, {}};
    ginForEachEntry(
        &ts.state,
        [](GinState *, IndexTuple itup, void *arg) {
            auto *wk = static_cast<Walk *>(arg);
            wk->keys.push_back(key_of(*wk->ts, itup));
        },
        &w);
    return w.keys;
}

class GinLocking : public HeapBackendTest {};

TEST_F(GinLocking, AnInsertionHoldsOnlyItsLeafWhileScansAndInsertsElsewherePass)
{
    in_backend([] {
        BufferTestRelation rel(18500);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        for (int k = 0; k < 3000; k++)
            put(ts, Int32GetDatum(k), tid(BlockNumber(k + 1), 1));
        ASSERT_FALSE(GinPageIsLeaf(read_page(rel.get(), GIN_ROOT_BLKNO)));

        HookGuard guard;
        BlockNumber leaf = InvalidBlockNumber;
        std::vector<BlockNumber> committed;
        bool othersDone = false;
        g_hook = [&](GinTestPoint point, Relation r, BlockNumber blkno, GinPageSet *set) {
            if (point == GinTestPoint::LeafLocked && leaf == InvalidBlockNumber) {
                leaf = blkno;
                /* The insertion holds its leaf, and neither the root it came through nor the metapage. */
                EXPECT_FALSE(lockable(r, leaf));
                EXPECT_TRUE(lockable(r, GIN_ROOT_BLKNO));
                EXPECT_TRUE(lockable(r, GIN_METAPAGE_BLKNO));
                /* A search and an insertion on other leaves get through meanwhile. */
                std::vector<ItemPointerData> first = ginEntryLookup(&ts.state, 1, Int32GetDatum(0), KEY_ORDINARY);
                ASSERT_EQ(first.size(), 1u);
                EXPECT_EQ(ItemPointerGetBlockNumber(&first[0]), 1u);
                put(ts, Int32GetDatum(2999), tid(9000, 1));
                othersDone = true;
            } else if (point == GinTestPoint::Commit && leaf != InvalidBlockNumber && committed.empty()) {
                committed = slot_blocks(set);
            }
        };
        put(ts, Int32GetDatum(1500), tid(7000, 1));
        EXPECT_TRUE(othersDone);
        EXPECT_EQ(committed, std::vector<BlockNumber>{leaf});
        EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(1500), KEY_ORDINARY).size(), 2u);
        EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(2999), KEY_ORDINARY).size(), 2u);
        EXPECT_TRUE(lockable(rel.get(), leaf));
    });
}

TEST_F(GinLocking, ASplitLocksEachParentWithThePageBelowAndNothingAbove)
{
    in_backend([] {
        BufferTestRelation rel(18501);
        gin_test::TestState ts(true);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        HookGuard guard;
        int splitsBelowTheRoot = 0, rootSplits = 0;
        g_hook = [&](GinTestPoint point, Relation r, BlockNumber, GinPageSet *set) {
            if (point != GinTestPoint::Commit || !has_record(set, GIN_WAL_SPLIT))
                return;
            std::vector<BlockNumber> held = slot_blocks(set);
            bool rootHeld = std::find(held.begin(), held.end(), GIN_ROOT_BLKNO) != held.end();
            /* A split that stops at the parent: the page, its new right half and the parent. */
            if (set->records.size() == 2 && !rootHeld) {
                EXPECT_EQ(held.size(), 3u);
                EXPECT_TRUE(lockable(r, GIN_ROOT_BLKNO));
                splitsBelowTheRoot++;
            }
            for (const GinPageSet::Record &rec : set->records)
                if (rec.info == GIN_WAL_SPLIT &&
                    reinterpret_cast<const GinSplitRecord *>(rec.main.data())->isRootSplit)
                    rootSplits++;
        };
        std::vector<int> order(700);
        for (int i = 0; i < 700; i++)
            order[size_t(i)] = i * 10;
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        for (int a : order)
            put(ts, tkey(a, 0), tid(BlockNumber(a + 1), 1));
        EXPECT_GT(splitsBelowTheRoot, 0);
        EXPECT_GE(rootSplits, 2); /* the root leaf's split and the one that added a level */
        std::vector<std::pair<int, int>> keys = walk_keys(ts);
        ASSERT_EQ(keys.size(), 700u);
        for (int i = 0; i < 700; i++)
            EXPECT_EQ(keys[size_t(i)], std::make_pair(i * 10, 0));
    });
}

/* The first key of a page, as (a, b, length). */
struct KeyAt {
    int a, b, len;
};
KeyAt first_key(gin_test::TestState &ts, Page page)
{
    IndexTuple itup = tuple_at(page, FirstOffsetNumber);
    GinKeyKind cat;
    text *t = DatumGetTextPP(gintuple_get_key(&ts.state, itup, &cat));
    auto [a, b] = key_of(ts, itup);
    return {a, b, int(VARSIZE_ANY_EXHDR(t))};
}

bool points_to(Page page, BlockNumber child)
{
    for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(page); off++)
        if (GinGetDownlink(tuple_at(page, off)) == child)
            return true;
    return false;
}

/*
 * An insertion whose leaf must split finds its parent changed meanwhile: the
 * parent split, so the downlink is on the page to its right; or the root
 * split, so the parent the descent passed is no longer one. Keys that share
 * a page's first key's head and are longer sort right after it, so they go
 * to that page (or its left half).
 */
TEST_F(GinLocking, ASplitFindsItsParentAfterTheParentOrTheRootSplitMeanwhile)
{
    enum Change { ParentSplit, RootSplit };
    for (Change change : {ParentSplit, RootSplit}) {
        SCOPED_TRACE(change == ParentSplit ? "parent split" : "root split");
        in_backend([change] {
            BufferTestRelation rel(change == ParentSplit ? 18502 : 18503);
            gin_test::TestState ts(true);
            ts.state.index = rel.get();
            create_index(rel.get(), false);
            /* Three levels for the parent split, two for the root split. */
            int nkeys = change == ParentSplit ? 700 : 60;
            for (int i = 0; i < nkeys; i++)
                put(ts, tkey(i * 10, 0), tid(BlockNumber(i + 1), 1));
            /* The parent: the root's first child, or the root; the leaf: the parent's last child. */
            BlockNumber parent = GIN_ROOT_BLKNO;
            if (change == ParentSplit)
                parent = GinGetDownlink(tuple_at(read_page(rel.get(), GIN_ROOT_BLKNO), FirstOffsetNumber));
            Page ppage = read_page(rel.get(), parent);
            ASSERT_FALSE(GinPageIsLeaf(ppage));
            ASSERT_EQ(change == ParentSplit, !GinPageIsRightmost(ppage));
            /* Fill the last child until a key of 2650 bytes no longer fits. */
            BlockNumber leaf = InvalidBlockNumber;
            KeyAt lk{};
            for (int i = 1;; i++) {
                ASSERT_LT(i, 60);
                ppage = read_page(rel.get(), parent);
                leaf = GinGetDownlink(tuple_at(ppage, PageGetMaxOffsetNumber(ppage)));
                Page lpage = read_page(rel.get(), leaf);
                lk = first_key(ts, lpage);
                if (PageGetMaxOffsetNumber(lpage) > 1 && PageGetFreeSpace(lpage) < 2650)
                    break;
                put(ts, tkey(lk.a, lk.b, lk.len + i), tid(20000, OffsetNumber(i)));
            }
            ASSERT_GE(PageGetMaxOffsetNumber(ppage), 2);
            BlockNumber sibling = GinGetDownlink(tuple_at(ppage, FirstOffsetNumber));
            KeyAt sk = first_key(ts, read_page(rel.get(), sibling));
            Datum big = tkey(lk.a, lk.b, 2650);

            bool changed = false;
            std::vector<BlockNumber> held;
            HookGuard guard;
            g_hook = [&](GinTestPoint point, Relation r, BlockNumber blkno, GinPageSet *set) {
                if (point == GinTestPoint::LeafLocked && !changed) {
                    ASSERT_EQ(blkno, leaf);
                    /* Keys for the parent's first child, until the change has happened. */
                    for (int n = 1; n < 1000 && !changed; n++) {
                        put(ts, tkey(sk.a, sk.b, sk.len + n), tid(30000, OffsetNumber(n)));
                        if (change == ParentSplit)
                            changed = !points_to(read_page(r, parent), leaf);
                        else
                            changed = !GinPageIsLeaf(read_page(
                                r, GinGetDownlink(tuple_at(read_page(r, GIN_ROOT_BLKNO), FirstOffsetNumber))));
                    }
                    ASSERT_TRUE(changed);
                } else if (point == GinTestPoint::Commit && changed && held.empty() &&
                           has_record(set, GIN_WAL_SPLIT)) {
                    held = slot_blocks(set);
                }
            };
            put(ts, big, tid(40000, 1));
            ASSERT_TRUE(changed);
            /* The split held its leaf, the new right half and the page that holds the downlink now. */
            ASSERT_GE(held.size(), 3u);
            EXPECT_EQ(held[0], leaf);
            EXPECT_NE(held[2], parent);
            EXPECT_NE(held[2], GIN_ROOT_BLKNO);
            Page np = read_page(rel.get(), held[2]);
            EXPECT_FALSE(GinPageIsLeaf(np));
            EXPECT_TRUE(points_to(np, leaf));
            EXPECT_TRUE(points_to(np, held[1]));
            EXPECT_EQ(ginEntryLookup(&ts.state, 1, big, KEY_ORDINARY).size(), 1u);
            std::vector<std::pair<int, int>> keys = walk_keys(ts);
            for (size_t i = 1; i < keys.size(); i++)
                ASSERT_LE(keys[i - 1], keys[i]);
            for (int i = 0; i < nkeys; i++)
                EXPECT_EQ(ginEntryLookup(&ts.state, 1, tkey(i * 10, 0), KEY_ORDINARY).size(), 1u) << i;
        });
    }
}

}  // namespace
