// Insertion with splits: random and ascending loads give valid trees (every
// level checked), scans in both directions return every key once and in
// order, the split point follows the fill factors, a root split makes a new
// root, and the size limit of an entry holds on both sides.
#include "nbtree/btree_checker.h"
#include "nbtree/btree_scan.h"

#include "utils/varlena.h"

#include <algorithm>
#include <random>

namespace {

class BtreeInsert : public BtreeTemplate1Test<BtreeInsert> {};

std::vector<int32> random_keys(size_t n, uint32 seed, int32 range)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int32> dist(-range, range);
    std::vector<int32> keys(n);
    for (int32 &k : keys)
        k = dist(gen);
    return keys;
}

TEST_F(BtreeInsert, MillionRandomKeysGiveAValidTreeThatScansInOrderBothWays)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        // A range smaller than the count makes runs of equal keys across pages.
        std::vector<int32> keys = random_keys(1000000, 7, 400000);
        for (size_t i = 0; i < keys.size(); i++)
            idx.insert(keys[i], test_tid(uint32(i)));

        TreeCheck check = check_btree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_GE(check.levels.size(), 3u);
        std::vector<int32> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(check.keys, sorted);
        // Each heap position appears once: no entry was lost or doubled by a split.
        std::vector<uint64> tids;
        for (const ItemPointerData &t : check.tids)
            tids.push_back(uint64(ItemPointerGetBlockNumber(&t)) << 16 | ItemPointerGetOffsetNumber(&t));
        std::sort(tids.begin(), tids.end());
        EXPECT_EQ(std::adjacent_find(tids.begin(), tids.end()), tids.end());
        EXPECT_EQ(tids.size(), keys.size());

        BtreeTestScan all(idx.rel(), {});
        EXPECT_EQ(all.keys(ScanDirectionKind::Forward), sorted);
        std::vector<int32> backward = all.keys(ScanDirectionKind::Backward);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, sorted);
    });
}

TEST_F(BtreeInsert, EqualKeysSpanningPagesAreAllFoundByAnEqualityScan)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        for (uint32 i = 0; i < 3000; i++)
            idx.insert(int32(i % 3), test_tid(i));
        TreeCheck check = check_btree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        for (int32 k = 0; k < 3; k++) {
            for (ScanDirectionKind dir : {ScanDirectionKind::Forward, ScanDirectionKind::Backward}) {
                BtreeTestScan eq(idx.rel(), {{1, BTEqualStrategyNumber, Int32GetDatum(k)}});
                std::vector<int32> got = eq.keys(dir);
                EXPECT_EQ(got.size(), 1000u) << "key " << k;
                EXPECT_EQ(std::count(got.begin(), got.end(), k), 1000) << "key " << k;
            }
        }
    });
}

TEST_F(BtreeInsert, AscendingKeysLeaveLeftPagesAtTheFillFactorAndRootSplitsMakeANewRoot)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        uint32 n = 0;
        // Fill the first leaf (the root) until it splits.
        while (RelationGetNumberOfBlocks(idx.rel()) < 3)
            idx.insert(int32(n), test_tid(n)), n++;
        BtreeMetaPage m = idx.meta();
        EXPECT_EQ(m.btm_level, 1u);
        EXPECT_EQ(m.btm_root, m.btm_fastroot);
        BtreePageSpecial root = idx.special(m.btm_root);
        EXPECT_EQ(root.btpo_flags, BTP_ROOT);
        EXPECT_EQ(root.btpo.level, 1u);

        // The new root: item 1 a bare downlink to the left half, item 2 the left half's high key to the right half.
        Buffer rb = ReadBuffer(idx.rel(), m.btm_root);
        Page rp = BufferGetPage(rb);
        ASSERT_EQ(PageGetMaxOffsetNumber(rp), 2);
        auto *first = reinterpret_cast<IndexTuple>(PageGetItem(rp, PageGetItemId(rp, 1)));
        auto *second = reinterpret_cast<IndexTuple>(PageGetItem(rp, PageGetItemId(rp, 2)));
        EXPECT_EQ(IndexTupleSize(first), sizeof(IndexTupleData));
        BlockNumber left = ItemPointerGetBlockNumber(&first->t_tid);
        BlockNumber right = ItemPointerGetBlockNumber(&second->t_tid);
        EXPECT_EQ(ItemPointerGetOffsetNumber(&second->t_tid), P_HIKEY);
        ReleaseBuffer(rb);
        EXPECT_EQ(idx.special(left).btpo_next, right);
        EXPECT_EQ(idx.special(right).btpo_prev, left);

        // The rightmost split leaves the left page about 90 % full: its free space near 10 % of the page.
        Buffer lb = ReadBuffer(idx.rel(), left);
        Size leftfree = PageGetExactFreeSpace(BufferGetPage(lb));
        ReleaseBuffer(lb);
        EXPECT_GT(leftfree, Size(BLCKSZ * 7 / 100));
        EXPECT_LT(leftfree, Size(BLCKSZ * 13 / 100));

        // Many more ascending keys: internal rightmost splits keep about 70 %.
        for (; n < 200000; n++)
            idx.insert(int32(n), test_tid(n));
        TreeCheck check = check_btree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.keys.size(), size_t(n));
        BtreeMetaPage after = idx.meta();
        ASSERT_GE(after.btm_level, 2u);
        Buffer ib = _bt_get_endpoint(idx.rel(), 1, false);
        Size internalfree = PageGetExactFreeSpace(BufferGetPage(ib));
        _bt_relbuf(idx.rel(), ib);
        EXPECT_GT(internalfree, Size(BLCKSZ * 25 / 100));
        EXPECT_LT(internalfree, Size(BLCKSZ * 35 / 100));
    });
}

// What is wrong with the item layout of an index page that only ever had
// items added (empty: nothing): each item's line pointer gives its length and
// a maximally aligned place, the items lie from pd_upper to the special area
// without gaps or overlaps, and, with in_order, they were put there in offset
// order, so that the page equals one built by adding its items in that order.
std::string layout_faults(Page page, bool in_order)
{
    PageHeader p = PageGetHeader(page);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    std::vector<std::pair<uint32, uint32>> spans; // (offset, aligned length)
    for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
        ItemId lp = PageGetItemId(page, off);
        auto *item = reinterpret_cast<IndexTuple>(PageGetItem(page, lp));
        if (!ItemIdIsNormal(lp) || ItemIdGetOffset(lp) != MAXALIGN(ItemIdGetOffset(lp)) ||
            ItemIdGetLength(lp) != IndexTupleSize(item))
            return "item " + std::to_string(off) + ": offset " + std::to_string(ItemIdGetOffset(lp)) + " length " +
                   std::to_string(ItemIdGetLength(lp)) + " tuple " + std::to_string(IndexTupleSize(item));
        spans.emplace_back(ItemIdGetOffset(lp), uint32(MAXALIGN(ItemIdGetLength(lp))));
    }
    if (in_order) {
        std::vector<char> rebuilt(BLCKSZ);
        _bt_pageinit(rebuilt.data(), BLCKSZ);
        memcpy(PageGetSpecialPointer(rebuilt.data()), PageGetSpecialPointer(page), sizeof(BTPageOpaqueData));
        for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
            ItemId lp = PageGetItemId(page, off);
            if (PageAddItem(rebuilt.data(), PageGetItem(page, lp), ItemIdGetLength(lp), off, false, false) != off)
                return "item " + std::to_string(off) + " does not fit a page built in order";
        }
        PageHeader q = PageGetHeader(rebuilt.data());
        if (q->pd_lower != p->pd_lower || q->pd_upper != p->pd_upper ||
            memcmp(rebuilt.data() + SizeOfPageHeaderData, page + SizeOfPageHeaderData,
                   q->pd_lower - SizeOfPageHeaderData) != 0 ||
            memcmp(rebuilt.data() + q->pd_upper, page + p->pd_upper, BLCKSZ - q->pd_upper) != 0)
            return "not the page its items added in order make";
    }
    std::sort(spans.begin(), spans.end());
    uint32 at = p->pd_upper;
    for (auto [off, len] : spans) {
        if (off != at)
            return "a gap or an overlap at " + std::to_string(at);
        at += len;
    }
    if (at != p->pd_special)
        return "the items end at " + std::to_string(at) + ", not at the special area";
    return "";
}

// The halves of every split are compact pages of correctly described items,
// for entries of several sizes: ascending keys (each page then as adding its
// items in order makes it, internal pages' bare first downlinks included)
// and each key twice in key order, the second next to the first, as an
// UPDATE of every row puts its new entries.
TEST_F(BtreeInsert, SplitHalvesAreCompactPagesOfTheirItems)
{
    for (int twice = 0; twice < 2; twice++) {
        in_backend([twice] {
            BtreeTestIndex idx;
            idx.describe({{TEXTOID}});
            RelationGetDescr(idx.rel())->attrs[0]->attstorage = 'p';
            auto insert_text = [&](uint32 n) {
                // Ascending keys of several lengths.
                char key[16];
                snprintf(key, sizeof(key), "%07u", n);
                std::string text = std::string(key) + std::string(40 + n % 11, 'z');
                Datum v = PointerGetDatum(cstring_to_text(text.c_str()));
                bool isnull = false;
                IndexTuple itup = index_form_tuple(RelationGetDescr(idx.rel()), &v, &isnull);
                itup->t_tid = test_tid(n);
                _bt_doinsert(idx.rel(), itup, UNIQUE_CHECK_NO, nullptr);
                pfree(itup);
            };
            constexpr uint32 kKeys = 30000;
            if (twice) {
                for (uint32 n = 0; n < kKeys; n++)
                    insert_text(n);
                for (uint32 n = 0; n < kKeys; n++)
                    insert_text(n);
            } else {
                for (uint32 n = 0; n < kKeys; n++)
                    insert_text(n);
            }
            TreeCheck check = check_btree(idx.rel());
            ASSERT_TRUE(check.ok()) << check.summary();
            EXPECT_EQ(check.keys.size(), size_t(kKeys) * (twice ? 2 : 1));
            ASSERT_GE(idx.meta().btm_level, 2u) << "internal pages split too";
            for (BlockNumber b = 1; b < RelationGetNumberOfBlocks(idx.rel()); b++) {
                Buffer buf = ReadBuffer(idx.rel(), b);
                LockBuffer(buf, BT_READ);
                std::string faults = layout_faults(BufferGetPage(buf), !twice);
                _bt_relbuf(idx.rel(), buf);
                EXPECT_EQ(faults, "") << "block " << b << (twice ? ", keys twice" : ", ascending keys");
            }
        });
    }
}

TEST_F(BtreeInsert, EntrySizeLimitIsTheMaximumItemSize)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{TEXTOID}});
        // Stored plain, so that the entry's size is the value's.
        RelationGetDescr(idx.rel())->attrs[0]->attstorage = 'p';
        auto insert_text = [&](size_t len) {
            Datum v = PointerGetDatum(cstring_to_text(std::string(len, 'a').c_str()));
            bool isnull = false;
            IndexTuple itup = index_form_tuple(RelationGetDescr(idx.rel()), &v, &isnull);
            itup->t_tid = test_tid(uint32(len));
            return catch_error([&] { _bt_doinsert(idx.rel(), itup, UNIQUE_CHECK_NO, nullptr); });
        };
        // 8-byte header, 4-byte length word, text: 2712 bytes exactly.
        EXPECT_FALSE(insert_text(2700).has_value());
        auto err = insert_text(2701);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "54000");
        EXPECT_EQ(err->message, "index row size 2720 exceeds maximum 2712 for index \"t_idx\"");
        EXPECT_EQ(err->hint, "Values larger than 1/3 of a buffer page cannot be indexed.\n"
                             "Consider a function index of an MD5 hash of the value, or use full text indexing.");
        LWLockReleaseAll();
    });
}

} // namespace
