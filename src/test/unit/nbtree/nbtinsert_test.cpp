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
