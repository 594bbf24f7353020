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
using gin_test::fast_insert;
using gin_test::insert_entry;
using gin_test::put;
using gin_test::read_page;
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
                /* The placement changes the leaf, and holds nothing above it. */
                EXPECT_EQ(set, nullptr);
                committed = {blkno};
                EXPECT_TRUE(lockable(r, GIN_ROOT_BLKNO));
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
        int splitsBelowTheRoot = 0;
        BlockNumber splitting = InvalidBlockNumber;
        g_hook = [&](GinTestPoint point, Relation r, BlockNumber blkno, GinPageSet *) {
            if (point == GinTestPoint::Commit)
                splitting = blkno;
            if (point != GinTestPoint::SplitParentLocked)
                return;
            /* The split page is still locked with its parent; its new right half is let go already. */
            EXPECT_FALSE(lockable(r, blkno));
            EXPECT_FALSE(lockable(r, splitting));
            Buffer b = ReadBuffer(r, splitting);
            BlockNumber right = GinPageGetSpecial(BufferGetPage(b))->rightLink;
            ReleaseBuffer(b);
            EXPECT_TRUE(lockable(r, right));
            if (blkno != GIN_ROOT_BLKNO) {
                /* A parent below the root: nothing above it is locked. */
                EXPECT_TRUE(lockable(r, GIN_ROOT_BLKNO));
                splitsBelowTheRoot++;
            }
        };
        std::vector<int> order(700);
        for (int i = 0; i < 700; i++)
            order[size_t(i)] = i * 10;
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        for (int a : order)
            put(ts, tkey(a, 0), tid(BlockNumber(a + 1), 1));
        EXPECT_GT(splitsBelowTheRoot, 0);
        /* The root leaf's split and the one that added a level: three levels, the root still at block 1. */
        int levels = 1;
        for (Page p = read_page(rel.get(), GIN_ROOT_BLKNO); !GinPageIsLeaf(p); levels++)
            p = read_page(rel.get(), GinGetDownlink(tuple_at(p, FirstOffsetNumber)));
        EXPECT_EQ(levels, 3);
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
            BlockNumber found = InvalidBlockNumber;
            HookGuard guard;
            g_hook = [&](GinTestPoint point, Relation r, BlockNumber blkno, GinPageSet *) {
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
                } else if (point == GinTestPoint::SplitParentLocked && changed && found == InvalidBlockNumber) {
                    /* The leaf is still locked with the page that holds its downlink now. */
                    EXPECT_FALSE(lockable(r, leaf));
                    found = blkno;
                }
            };
            put(ts, big, tid(40000, 1));
            ASSERT_TRUE(changed);
            /* The leaf's downlink was found on the parent's right sibling, or on a new level below the root. */
            ASSERT_NE(found, InvalidBlockNumber);
            EXPECT_NE(found, parent);
            EXPECT_NE(found, GIN_ROOT_BLKNO);
            Page np = read_page(rel.get(), found);
            EXPECT_FALSE(GinPageIsLeaf(np));
            EXPECT_TRUE(points_to(np, leaf));
            EXPECT_TRUE(points_to(np, GinPageGetSpecial(read_page(rel.get(), leaf))->rightLink));
            EXPECT_EQ(ginEntryLookup(&ts.state, 1, big, KEY_ORDINARY).size(), 1u);
            std::vector<std::pair<int, int>> keys = walk_keys(ts);
            for (size_t i = 1; i < keys.size(); i++)
                ASSERT_LE(keys[i - 1], keys[i]);
            for (int i = 0; i < nkeys; i++)
                EXPECT_EQ(ginEntryLookup(&ts.state, 1, tkey(i * 10, 0), KEY_ORDINARY).size(), 1u) << i;
        });
    }
}

/*
 * A walk over the entry leaves visits each entry once, in order, while the
 * visitor's own insertions split the leaves and the root leaf under it:
 * entries that moved right are passed over, and after the root split the walk
 * finds its place again from the top.
 */
TEST_F(GinLocking, AWalkOverTheEntriesSeesEachOnceWhileTheTreeSplitsUnderIt)
{
    /* A root leaf that splits under the walk, and a wider tree whose leaves do. */
    struct Case {
        int oldKeys; /* keys 0, 10, 20 ... */
        int at;      /* the visit that inserts every other key below 20000 */
    } cases[] = {{10, 0}, {10, 50}, {1000, 5000}};
    Oid node = 18510;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oldKeys);
        SCOPED_TRACE(c.at);
        in_backend([&c, node] {
            BufferTestRelation rel(node);
            gin_test::TestState ts(false);
            ts.state.index = rel.get();
            create_index(rel.get(), false);
            for (int k = 0; k < c.oldKeys * 10; k += 10)
                put(ts, Int32GetDatum(k), tid(1, 1));
            bool rootLeaf = GinPageIsLeaf(read_page(rel.get(), GIN_ROOT_BLKNO));
            ASSERT_EQ(rootLeaf, c.oldKeys == 10);
            struct Walk {
                gin_test::TestState *ts;
                int at;
                int oldEnd;
                std::vector<int> seen;
            } w{&ts, c.at, c.oldKeys * 10, {}};
            ginForEachEntry(
                &ts.state,
                [](GinState *state, IndexTuple itup, void *arg) {
                    auto *wk = static_cast<Walk *>(arg);
                    GinKeyKind cat;
                    int k = DatumGetInt32(gintuple_get_key(state, itup, &cat));
                    wk->seen.push_back(k);
                    if (k == wk->at)
                        for (int n = 1; n < 20000; n++)
                            if (n % 10 != 0 || n >= wk->oldEnd)
                                put(*wk->ts, Int32GetDatum(n), tid(2, 1));
                },
                &w);
            EXPECT_FALSE(GinPageIsLeaf(read_page(rel.get(), GIN_ROOT_BLKNO)));
            /* Each entry once and in order; every old one; every new one past the old ones. */
            for (size_t i = 1; i < w.seen.size(); i++)
                ASSERT_LT(w.seen[i - 1], w.seen[i]);
            std::set<int> seen(w.seen.begin(), w.seen.end());
            for (int k = 0; k < 20000; k++) {
                bool old = k % 10 == 0 && k < c.oldKeys * 10;
                if (old || k >= c.oldKeys * 10) {
                    EXPECT_TRUE(seen.count(k)) << k;
                }
                if (!old && k <= c.at) {
                    EXPECT_FALSE(seen.count(k)) << k;
                }
            }
        });
        node++;
    }
}

/* Kills the identifiers up to a block. */
BlockNumber g_deadUpTo;
bool dead_up_to(ItemPointer t, void *)
{
    return ItemPointerGetBlockNumber(t) <= g_deadUpTo;
}

/*
 * A posting-tree scan stands on its first leaf, pinned only, when others
 * overtake it: vacuum empties and deletes that leaf and the next, and the
 * pages are handed out again (the one the scan has pinned is not); or
 * insertions split the leaf. The scan goes on with the rows after those it
 * handed over, never rows of another key, never one twice.
 */
TEST_F(GinLocking, APostingTreeScanGoesOnAfterVacuumDeletesItsLeafOrInsertsSplitIt)
{
    enum Overtake { Vacuum, Split };
    for (Overtake how : {Vacuum, Split}) {
        SCOPED_TRACE(how == Vacuum ? "vacuum" : "split");
        in_backend([how] {
            BufferTestRelation rel(how == Vacuum ? 18520 : 18521);
            gin_test::TestState ts(false);
            ts.state.index = rel.get();
            create_index(rel.get(), false);
            /* Key 42 in rows of blocks 1 to 3000: leaves of 1358, 1358 and 284 rows. */
            std::vector<ItemPointerData> rows;
            for (BlockNumber b = 1; b <= 3000; b++)
                rows.push_back(tid(b, 1));
            insert_entry(&ts.state, Int32GetDatum(42), KEY_ORDINARY, rows.data(), uint32(rows.size()));
            IndexTuple itup = ginEntryFind(&ts.state, 1, Int32GetDatum(42), KEY_ORDINARY);
            ASSERT_NE(itup, nullptr);
            ASSERT_TRUE(GinIsPostingTree(itup));
            Page root = read_page(rel.get(), GinGetPostingTree(itup));
            ASSERT_FALSE(GinPageIsLeaf(root));
            ASSERT_EQ(GinPageGetSpecial(root)->itemCount, 3);
            BlockNumber second =
                BlockIdGetBlockNumber(&reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(root))[1].childBlock);

            HookGuard guard;
            BlockNumber pinned = InvalidBlockNumber;
            IndexVacuumResult stats{};
            BlockNumber reused43 = InvalidBlockNumber, reused44 = InvalidBlockNumber;
            auto new_tree = [&](int key, BlockNumber firstBlock) {
                std::vector<ItemPointerData> other;
                for (BlockNumber b = 0; b < 1000; b++)
                    other.push_back(tid(firstBlock + b, 7));
                insert_entry(&ts.state, Int32GetDatum(key), KEY_ORDINARY, other.data(), 1000);
                return GinGetPostingTree(ginEntryFind(&ts.state, 1, Int32GetDatum(key), KEY_ORDINARY));
            };
            g_hook = [&](GinTestPoint point, Relation r, BlockNumber blkno, GinPageSet *) {
                if (point != GinTestPoint::ScanBatch || pinned != InvalidBlockNumber)
                    return;
                pinned = blkno;
                if (how == Vacuum) {
                    g_deadUpTo = 2716;
                    double removed, remaining;
                    ginVacuumLeaves(r, nullptr, &stats, dead_up_to, nullptr, &removed, &remaining);
                    EXPECT_TRUE(GinPageIsDeleted(read_page(r, pinned)));
                    EXPECT_TRUE(GinPageIsDeleted(read_page(r, second)));
                    /* The pinned page is passed over when offered; the next one is handed out. */
                    RecordFreeIndexPage(r, pinned);
                    IndexFreeSpaceMapVacuum(r);
                    reused43 = new_tree(43, 50000);
                    RecordFreeIndexPage(r, second);
                    IndexFreeSpaceMapVacuum(r);
                    reused44 = new_tree(44, 60000);
                } else {
                    /* 600 more rows in the first leaf's range split it. */
                    std::vector<ItemPointerData> more;
                    for (BlockNumber b = 1; b <= 600; b++)
                        more.push_back(tid(b, 2));
                    GinPageSet set;
                    ginPageSetInit(&set, r, false);
                    ginEntryInsert(&ts.state, &set, 1, Int32GetDatum(42), KEY_ORDINARY, more.data(), 600);
                    EXPECT_NE(GinPageGetSpecial(read_page(r, pinned))->rightLink, second);
                }
            };
            std::vector<ItemPointerData> got;
            ginEntryItems(rel.get(), itup, &got);
            ASSERT_NE(pinned, InvalidBlockNumber);
            std::vector<ItemPointerData> want;
            if (how == Vacuum) {
                EXPECT_EQ(stats.pages_deleted, 2u);
                EXPECT_NE(reused43, pinned);
                EXPECT_EQ(reused44, second);
                for (const ItemPointerData &t : rows)
                    if (ItemPointerGetBlockNumber(&t) <= 1358 || ItemPointerGetBlockNumber(&t) > 2716)
                        want.push_back(t);
            } else {
                want = rows;
            }
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); i++)
                ASSERT_EQ(ginCompareItemPointers(&got[i], &want[i]), 0) << i;
        });
    }
}

GinMetaContents meta_of(Relation rel)
{
    Page page = read_page(rel, GIN_METAPAGE_BLKNO);
    return *GinPageGetMeta(page);
}

/*
 * A scan of a three-level posting tree stands on its first leaf, pinned
 * only, when vacuum deletes that leaf, the other leaves under the same
 * internal page and then the internal page itself. The scan finds its
 * place again from the root and goes on with the rows after those it
 * handed over.
 */
TEST_F(GinLocking, APostingTreeScanGoesOnAfterVacuumDeletesItsLeafAndTheInternalPageAboveIt)
{
    in_backend([] {
        BufferTestRelation rel(18522);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        /* 900 full leaves of one row per block: the root's children are internal pages. */
        const uint32 n = 900 * uint32(GIN_MAX_LEAF_ITEMS);
        std::vector<ItemPointerData> rows(n);
        for (uint32 j = 0; j < n; j++)
            rows[j] = tid(1 + j, 1);
        insert_entry(&ts.state, Int32GetDatum(42), KEY_ORDINARY, rows.data(), n);
        IndexTuple itup = ginEntryFind(&ts.state, 1, Int32GetDatum(42), KEY_ORDINARY);
        Page root = read_page(rel.get(), GinGetPostingTree(itup));
        auto *top = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(root));
        BlockNumber firstInner = BlockIdGetBlockNumber(&top[0].childBlock);
        ASSERT_FALSE(GinPageIsLeaf(read_page(rel.get(), firstInner)));
        ItemPointerData bound = top[0].key;
        /* Dead: every row under the first internal page. */
        g_deadUpTo = ItemPointerGetBlockNumber(&bound);

        HookGuard guard;
        BlockNumber pinned = InvalidBlockNumber;
        IndexVacuumResult stats{};
        g_hook = [&](GinTestPoint point, Relation r, BlockNumber blkno, GinPageSet *) {
            if (point != GinTestPoint::ScanBatch || pinned != InvalidBlockNumber)
                return;
            pinned = blkno;
            double removed, remaining;
            ginVacuumLeaves(r, nullptr, &stats, dead_up_to, nullptr, &removed, &remaining);
            EXPECT_TRUE(GinPageIsDeleted(read_page(r, pinned)));
            EXPECT_TRUE(GinPageIsDeleted(read_page(r, firstInner)));
        };
        std::vector<ItemPointerData> got;
        ginEntryItems(rel.get(), itup, &got);
        ASSERT_NE(pinned, InvalidBlockNumber);
        EXPECT_GT(stats.pages_deleted, 2u);
        /* The first leaf's rows, handed over before the vacuum, then the rows left. */
        std::vector<ItemPointerData> want(rows.begin(), rows.begin() + GIN_MAX_LEAF_ITEMS);
        for (const ItemPointerData &t : rows)
            if (ItemPointerGetBlockNumber(&t) > g_deadUpTo)
                want.push_back(t);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(ginCompareItemPointers(&got[i], &want[i]), 0) << i;
    });
}

BlockNumber g_deadAfter;
bool dead_between(ItemPointer t, void *)
{
    return ItemPointerGetBlockNumber(t) > g_deadAfter && ItemPointerGetBlockNumber(t) <= g_deadUpTo;
}

/*
 * Vacuum deletes the last leaf under an internal page that is not the
 * rightmost one. Rows of that leaf's range come back through the leaf left
 * of it, whose bound sends them right to the next internal page's first
 * leaf, and every row is found again.
 */
TEST_F(GinLocking, RowsOfTheRangeOfADeletedLastChildComeBackAndAreFound)
{
    in_backend([] {
        BufferTestRelation rel(18523);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        /* 1300 full leaves of one row per block: three internal pages under the root. */
        const uint32 n = 1300 * uint32(GIN_MAX_LEAF_ITEMS);
        std::vector<ItemPointerData> rows(n);
        for (uint32 j = 0; j < n; j++)
            rows[j] = tid(1 + j, 1);
        auto insert = [&](std::vector<ItemPointerData> ids) {
            insert_entry(&ts.state, Int32GetDatum(42), KEY_ORDINARY, ids.data(), uint32(ids.size()));
        };
        insert(rows);
        IndexTuple itup = ginEntryFind(&ts.state, 1, Int32GetDatum(42), KEY_ORDINARY);
        Page root = read_page(rel.get(), GinGetPostingTree(itup));
        ASSERT_GE(GinPageGetSpecial(root)->itemCount, 3);
        BlockNumber midBlock =
            BlockIdGetBlockNumber(&reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(root))[1].childBlock);
        Page mid = read_page(rel.get(), midBlock);
        ASSERT_FALSE(GinPageIsLeaf(mid));
        ASSERT_FALSE(GinPageIsRightmost(mid));
        uint16 m = GinPageGetSpecial(mid)->itemCount;
        auto *down = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(mid));
        BlockNumber lastLeaf = BlockIdGetBlockNumber(&down[m - 1].childBlock);
        g_deadAfter = ItemPointerGetBlockNumber(&down[m - 2].key);
        g_deadUpTo = ItemPointerGetBlockNumber(&down[m - 1].key);

        IndexVacuumResult stats{};
        double removed, remaining;
        ginVacuumLeaves(rel.get(), nullptr, &stats, dead_between, nullptr, &removed, &remaining);
        EXPECT_EQ(stats.pages_deleted, 1u);
        EXPECT_TRUE(GinPageIsDeleted(read_page(rel.get(), lastLeaf)));
        EXPECT_EQ(GinPageGetSpecial(read_page(rel.get(), midBlock))->itemCount, m - 1);

        std::vector<ItemPointerData> back{tid(g_deadAfter + 1, 1), tid(g_deadAfter + 7, 3), tid(g_deadUpTo, 1)};
        insert(back);
        std::vector<ItemPointerData> want;
        for (const ItemPointerData &t : rows)
            if (!dead_between(const_cast<ItemPointerData *>(&t), nullptr))
                want.push_back(t);
        want.insert(want.end(), back.begin(), back.end());
        std::sort(want.begin(), want.end(),
                  [](const ItemPointerData &a, const ItemPointerData &b) { return ginCompareItemPointers(&a, &b) < 0; });
        std::vector<ItemPointerData> got;
        ginEntryItems(rel.get(), itup, &got);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(ginCompareItemPointers(&got[i], &want[i]), 0) << i;
    });
}

/*
 * Two cleanups of the pending list meet: while the first moves its rows into
 * the trees, a second moves the whole list and removes its pages, and rows
 * are appended after it. The first finds its page removed and stops quietly,
 * or as a vacuum's starts again at the new head. Rows appended to the page a
 * cleanup is flushing go into the trees before the page goes.
 */
TEST_F(GinLocking, CleanupsOfThePendingListMeetQuietlyAndLoseNoRow)
{
    struct Case {
        const char *name;
        bool otherCleanup;
        bool vacuum;
        uint32 appended; /* rows appended meanwhile */
    } cases[] = {
        {"another cleanup, then rows: stops", true, false, 60},
        {"another cleanup, then rows: a vacuum starts again", true, true, 60},
        {"a row appended to the page being flushed", false, false, 1},
    };
    Oid node = 18530;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        in_backend([&c, node] {
            BufferTestRelation rel(node);
            gin_test::TestState ts(false);
            ts.state.index = rel.get();
            create_index(rel.get(), false);
            int savedWorkMem = work_mem;
            work_mem = 1024 * 1024;
            constexpr uint32 kRows = 700;
            auto keys_of = [](uint32 row) { return std::vector<int32>{int32(row % 50), int32(1000 + row % 7)}; };
            for (uint32 i = 0; i < kRows; i++)
                fast_insert(&ts.state, keys_of(i), i);
            GinMetaContents before = meta_of(rel.get());
            ASSERT_GE(before.pendingPageCount, 2u);
            ASSERT_GE(before.tailFreeBytes, 64u);

            HookGuard guard;
            IndexVacuumResult statsA{}, statsB{};
            bool fired = false;
            g_hook = [&](GinTestPoint point, Relation, BlockNumber, GinPageSet *) {
                if (point != GinTestPoint::CleanupFlushed || fired)
                    return;
                fired = true;
                if (c.otherCleanup)
                    ginInsertCleanup(&ts.state, false, &statsB);
                for (uint32 i = 0; i < c.appended; i++)
                    fast_insert(&ts.state, keys_of(kRows + i), kRows + i);
            };
            ginInsertCleanup(&ts.state, c.vacuum, &statsA);
            ASSERT_TRUE(fired);
            work_mem = savedWorkMem;

            GinMetaContents after = meta_of(rel.get());
            bool stopped = c.otherCleanup && !c.vacuum;
            EXPECT_EQ(statsB.pages_deleted, c.otherCleanup ? before.pendingPageCount : 0u);
            if (stopped) {
                EXPECT_EQ(statsA.pages_deleted, 0u);
                EXPECT_EQ(after.pendingRowCount, int64(c.appended));
            } else {
                EXPECT_GT(statsA.pages_deleted, 0u);
                EXPECT_EQ(after.pendingHead, InvalidBlockNumber);
                EXPECT_EQ(after.pendingRowCount, 0);
            }
            /* Every row moved is in the trees once under each of its keys. */
            uint32 moved = stopped ? kRows : kRows + c.appended;
            for (int32 key : {0, 17, 49, 1000, 1006}) {
                std::vector<ItemPointerData> got = ginEntryLookup(&ts.state, 1, Int32GetDatum(key), KEY_ORDINARY);
                std::vector<ItemPointerData> want;
                for (uint32 i = 0; i < moved; i++) {
                    std::vector<int32> k = keys_of(i);
                    if (std::find(k.begin(), k.end(), key) != k.end())
                        want.push_back(tid(i / 100 + 1, OffsetNumber(i % 100 + 1)));
                }
                ASSERT_EQ(got.size(), want.size()) << key;
                for (size_t i = 0; i < got.size(); i++)
                    ASSERT_EQ(ginCompareItemPointers(&got[i], &want[i]), 0) << key << " " << i;
            }
        });
        node++;
    }
}

/*
 * Two cleanups moving the same rows give an inline list rows it holds
 * already. When the merged list outgrows the entry, the rows beyond the new
 * posting tree's first leaf are the merged ones only, however many repeated.
 */
TEST_F(GinLocking, AnInlineListOutgrownByRepeatedRowsMovesOnlyItsRowsIntoTheTree)
{
    in_backend([] {
        BufferTestRelation rel(18540);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        std::vector<ItemPointerData> first, again;
        for (BlockNumber b = 1; b <= 400; b++)
            first.push_back(tid(b, 1));
        for (BlockNumber b = 1; b <= 1800; b++)
            again.push_back(tid(b, 1));
        for (auto *rows : {&first, &again})
            insert_entry(&ts.state, Int32GetDatum(7), KEY_ORDINARY, rows->data(), uint32(rows->size()));
        IndexTuple itup = ginEntryFind(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY);
        ASSERT_NE(itup, nullptr);
        EXPECT_TRUE(GinIsPostingTree(itup));
        /* The leaves as stored, left to right: exactly the rows, ascending. */
        std::vector<ItemPointerData> got;
        Page page = read_page(rel.get(), GinGetPostingTree(itup));
        while (!GinPageIsLeaf(page)) {
            auto *down = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(page));
            page = read_page(rel.get(), BlockIdGetBlockNumber(&down[0].childBlock));
        }
        for (;;) {
            auto *items = reinterpret_cast<ItemPointerData *>(GinDataPageItems(page));
            got.insert(got.end(), items, items + GinPageGetSpecial(page)->itemCount);
            if (GinPageIsRightmost(page))
                break;
            page = read_page(rel.get(), GinPageGetSpecial(page)->rightLink);
        }
        ASSERT_EQ(got.size(), again.size());
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(ginCompareItemPointers(&got[i], &again[i]), 0) << i;
        EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY).size(), again.size());
    });
}

}  // namespace
