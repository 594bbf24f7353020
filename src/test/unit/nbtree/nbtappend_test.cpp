// Inserts that go straight to a remembered leaf: loads of ascending keys
// (with repeats and stragglers below the end, one and two columns, every key
// a second time in order) give, page for page, the tree that descending from the root for
// every insert gives; a leaf in the middle takes only the keys within its
// bounds; a remembered block that is no longer the live
// rightmost leaf (the meta page, the root, an inner leaf, a deleted or
// half-dead page, a new page of zeros, an empty leaf, a leaf split by
// another backend since) is left alone and the insert descends.
#include "nbtree/btree_checker.h"
#include "nbtree/btree_scan.h"

#include "storage/smgr.h"
#include "utils/scope_restore.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using BtreeAppend = BtreeBackendTest;

using Key = std::vector<std::optional<int32>>;

BlockNumber remembered(Relation rel)
{
    return RelationOpenSmgr(rel)->targetBlock;
}

void forget(Relation rel)
{
    RelationOpenSmgr(rel)->targetBlock = InvalidBlockNumber;
}

void insert_key(BtreeTestIndex &idx, const Key &key, uint32 n)
{
    IndexTuple itup = idx.int4_tuple(key, test_tid(n));
    _bt_doinsert(idx.rel(), itup, UNIQUE_CHECK_NO, nullptr);
}

// The bytes of an index tuple, for comparing pages of two trees.
std::string tuple_bytes(IndexTuple t)
{
    return t == nullptr ? std::string("-") : std::string(reinterpret_cast<const char *>(t), IndexTupleSize(t));
}

bool page_is_new(Relation rel, BlockNumber blk)
{
    Buffer buf = ReadBuffer(rel, blk);
    bool is_new = PageIsNew(BufferGetPage(buf));
    ReleaseBuffer(buf);
    return is_new;
}

bool is_live_rightmost_leaf(BtreeTestIndex &idx, BlockNumber blk)
{
    if (blk == InvalidBlockNumber || page_is_new(idx.rel(), blk))
        return false;
    BtreePageSpecial s = idx.special(blk);
    return P_ISLEAF(&s) && P_RIGHTMOST(&s) && !P_IGNORE(&s);
}

// What differs between the pages of two indexes (empty when nothing): block
// count, sibling links, flags, levels, high keys and every item in order.
std::string compare_trees(Relation a, Relation b)
{
    using namespace btree_check_detail;
    BlockNumber n = RelationGetNumberOfBlocks(a);
    if (n != RelationGetNumberOfBlocks(b))
        return "block counts " + std::to_string(n) + " and " + std::to_string(RelationGetNumberOfBlocks(b));
    BtreeMetaPage ma{};
    BtreeMetaPage mb{};
    for (auto [rel, meta] : {std::pair{a, &ma}, std::pair{b, &mb}}) {
        Buffer buf = ReadBuffer(rel, BTREE_METAPAGE);
        *meta = *BTPageGetMeta(BufferGetPage(buf));
        ReleaseBuffer(buf);
    }
    if (ma.btm_root != mb.btm_root || ma.btm_level != mb.btm_level || ma.btm_fastroot != mb.btm_fastroot ||
        ma.btm_fastlevel != mb.btm_fastlevel)
        return "meta pages";
    for (BlockNumber blk = 1; blk < n; blk++) {
        bool new_a = page_is_new(a, blk);
        if (new_a != page_is_new(b, blk))
            return "a new page against a formatted one at block " + std::to_string(blk);
        if (new_a)
            continue;
        PageView pa = read_page(a, blk);
        PageView pb = read_page(b, blk);
        if (pa.special.btpo_prev != pb.special.btpo_prev || pa.special.btpo_next != pb.special.btpo_next ||
            pa.special.btpo_flags != pb.special.btpo_flags || pa.special.btpo.level != pb.special.btpo.level)
            return "special area of block " + std::to_string(blk);
        if (tuple_bytes(pa.hikey) != tuple_bytes(pb.hikey))
            return "high key of block " + std::to_string(blk);
        if (pa.items.size() != pb.items.size())
            return "item count of block " + std::to_string(blk);
        for (size_t i = 0; i < pa.items.size(); i++)
            if (tuple_bytes(pa.items[i]) != tuple_bytes(pb.items[i]))
                return "item " + std::to_string(i) + " of block " + std::to_string(blk);
    }
    return "";
}

struct Load {
    const char *name;
    int columns;
    std::function<Key(uint32)> key; // the key of the n-th insert
    uint32 count;
    uint32 straight_percent; // at least this share of inserts finds a leaf remembered
};

TEST_F(BtreeAppend, AppendLoadsGiveTheTreeThatDescendingForEveryInsertGives)
{
    const Load loads[] = {
        {"ascending", 1, [](uint32 n) { return Key{int32(n)}; }, 60000, 95},
        {"each key three times", 1, [](uint32 n) { return Key{int32(n / 3)}; }, 30000, 30},
        // Every seventh key falls below the end: on the rightmost leaf, or on a leaf before it.
        {"stragglers", 1, [](uint32 n) { return Key{n % 7 == 6 ? int32(n) - 400 : int32(n)}; }, 30000, 70},
        {"descending", 1, [](uint32 n) { return Key{-int32(n)}; }, 20000, 0},
        // A large object's (object, page) pairs, and objects written in turn a page at a time.
        {"object pages", 2, [](uint32 n) { return Key{int32(n / 500), int32(n % 500)}; }, 30000, 95},
        {"interleaved objects", 2, [](uint32 n) { return Key{int32(n % 3), int32(n / 3)}; }, 30000, 0},
        {"nulls last", 1, [](uint32 n) { return n % 5 == 4 ? Key{std::nullopt} : Key{int32(n)}; }, 20000, 0},
        // Every key once more, in order, as an UPDATE of every row adds them: each next to its first entry
        // on a leaf in the middle, which fills and splits under the run.
        {"every key again", 1, [](uint32 n) { return Key{int32(n % 20000)}; }, 40000, 90},
        {"every key again, descending", 1, [](uint32 n) { return Key{-int32(n % 10000)}; }, 20000, 0},
    };
    in_backend([&] {
        Oid node = 16700;
        for (const Load &load : loads) {
            SCOPED_TRACE(load.name);
            BtreeTestIndex fast(node++, "fast_idx");
            BtreeTestIndex descending(node++, "descending_idx");
            std::vector<IndexColumnSpec> cols(size_t(load.columns), IndexColumnSpec{INT4OID});
            fast.describe(cols);
            descending.describe(cols);
            uint32 straight = 0;
            for (uint32 n = 0; n < load.count; n++) {
                Key key = load.key(n);
                if (remembered(fast.rel()) != InvalidBlockNumber)
                    straight++;
                insert_key(fast, key, n);
                forget(descending.rel());
                insert_key(descending, key, n);
            }
            TreeCheck check = check_btree(fast.rel());
            ASSERT_TRUE(check.ok()) << check.summary();
            EXPECT_EQ(check.tids.size(), size_t(load.count));
            EXPECT_GE(check.levels.size(), 2u);
            EXPECT_EQ(compare_trees(fast.rel(), descending.rel()), "");
            // Appends found their leaf remembered (duplicates of the last key go before it, not after);
            // a descending load never does, but for the second insert after the first into the empty root.
            EXPECT_GE(uint64(straight) * 100, uint64(load.count) * load.straight_percent);
            if (std::string(load.name) == "descending") {
                EXPECT_LE(straight, 1u);
            }
        }
    });
}

// Seeded random loads, each into two indexes: one as the server inserts, the other with every
// insert descending from the root (the remembered leaf turned off). A load is a series of pieces:
// ascending runs from anywhere (appends at the end, runs in the middle), every key of a range once
// more in order (the new versions' entries of an UPDATE of every row), descending runs, random
// keys, nulls, with one or two columns. The trees come out alike, page for page.
TEST_F(BtreeAppend, RandomLoadsGiveTheTreeThatDescendingForEveryInsertGives)
{
    in_backend([] {
        RestoreOnExit<bool> put_back(bt_insert_remembers_leaf);
        Oid node = 16900;
        for (uint32 seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
            std::mt19937 rng(seed);
            auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32(hi - lo + 1)); };
            int columns = pick(1, 2);
            std::vector<Key> keys;
            int top = 0;
            while (keys.size() < 12000) {
                int len = pick(1, 2000);
                int from = pick(0, 2) == 0 ? top : pick(-1000, top + 1);
                int second = pick(0, 50);
                auto key = [&](int k) {
                    std::optional<int32> first = pick(0, 199) == 0 ? std::nullopt : std::optional<int32>(k);
                    return columns == 1 ? Key{first} : Key{first, pick(0, 3) == 0 ? int32(second) : int32(k % 7)};
                };
                switch (pick(0, 4)) {
                    case 0:
                    case 1:
                        for (int i = 0; i < len; i++)
                            keys.push_back(key(from + i * pick(1, 2)));
                        top = std::max(top, from + 2 * len);
                        break;
                    case 2: {
                        int start = pick(0, std::max(0, top - len));
                        for (int i = 0; i < len; i++)
                            keys.push_back(key(start + i));
                        break;
                    }
                    case 3:
                        for (int i = 0; i < len; i++)
                            keys.push_back(key(from - i));
                        break;
                    case 4:
                        for (int i = 0; i < len / 4 + 1; i++)
                            keys.push_back(key(pick(-1000, top + 1000)));
                        break;
                }
            }
            BtreeTestIndex fast(node++, "fast_idx");
            BtreeTestIndex descending(node++, "descending_idx");
            std::vector<IndexColumnSpec> cols(size_t(columns), IndexColumnSpec{INT4OID});
            fast.describe(cols);
            descending.describe(cols);
            uint64 hits = BtLeafHintHits;
            for (uint32 n = 0; n < keys.size(); n++) {
                bt_insert_remembers_leaf = true;
                insert_key(fast, keys[n], n);
                bt_insert_remembers_leaf = false;
                insert_key(descending, keys[n], n);
            }
            bt_insert_remembers_leaf = true;
            EXPECT_GT(BtLeafHintHits, hits) << "seed " << seed;
            TreeCheck check = check_btree(fast.rel());
            ASSERT_TRUE(check.ok()) << "seed " << seed << ": " << check.summary();
            EXPECT_EQ(check.tids.size(), keys.size());
            EXPECT_EQ(compare_trees(fast.rel(), descending.rel()), "") << "seed " << seed;
        }
    });
}

TEST_F(BtreeAppend, ARememberedBlockThatIsNotTheLiveRightmostLeafIsPassedOver)
{
    in_backend([] {
        BtreeTestIndex idx(16800, "t_idx");
        BtreeTestIndex reference(16801, "ref_idx");
        idx.describe({{INT4OID}});
        reference.describe({{INT4OID}});
        uint32 n = 0;
        for (; n < 5000; n++) {
            insert_key(idx, {int32(n)}, n);
            insert_key(reference, {int32(n)}, n);
        }
        BtreeMetaPage meta = idx.meta();
        ASSERT_GE(meta.btm_level, 1u);
        BlockNumber rightmost = remembered(idx.rel());
        ASSERT_NE(rightmost, InvalidBlockNumber);
        ASSERT_TRUE(is_live_rightmost_leaf(idx, rightmost));
        BlockNumber leftmost = InvalidBlockNumber;
        {
            Buffer b = _bt_get_endpoint(idx.rel(), 0, false);
            leftmost = BufferGetBlockNumber(b);
            _bt_relbuf(idx.rel(), b);
        }
        ASSERT_NE(leftmost, rightmost);

        // Pages past the tree that look like a rightmost leaf with a low first key but are not live,
        // and a new page of zeros; added to both indexes, so that their block counts stay equal.
        BlockNumber end = RelationGetNumberOfBlocks(idx.rel());
        const BlockNumber deleted = end;
        const BlockNumber half_dead = end + 1;
        const BlockNumber zero = end + 2;
        const BlockNumber empty = end + 3;
        for (BtreeTestIndex *i : {&idx, &reference}) {
            IndexTuple low = i->int4_tuple({-1}, test_tid(0));
            for (auto [blk, flag] : {std::pair{deleted, uint16(BTP_DELETED)}, std::pair{half_dead, uint16(BTP_HALF_DEAD)}}) {
                i->tree_page(blk, uint16(BTP_LEAF | flag), 0);
                i->edit(blk, [&](Page page) {
                    ASSERT_EQ(PageAddItem(page, low, IndexTupleSize(low), P_HIKEY, false, false), P_HIKEY);
                });
            }
            i->edit(zero, [](Page) {});
            i->tree_page(empty, BTP_LEAF, 0);
        }
        const std::pair<const char *, BlockNumber> targets[] = {
            {"meta page", BTREE_METAPAGE}, {"root", meta.btm_root}, {"leftmost leaf", leftmost},
            {"deleted page", deleted},     {"half-dead page", half_dead}, {"zero page", zero}, {"empty leaf", empty},
        };
        for (auto [what, blk] : targets) {
            SCOPED_TRACE(what);
            RelationOpenSmgr(idx.rel())->targetBlock = blk;
            insert_key(idx, {int32(n)}, n);
            insert_key(reference, {int32(n)}, n);
            n++;
            EXPECT_EQ(compare_trees(idx.rel(), reference.rel()), "");
            // The insert found the true rightmost leaf and remembers it instead.
            EXPECT_TRUE(is_live_rightmost_leaf(idx, remembered(idx.rel())));
        }
        TreeCheck check = check_btree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.keys.size(), size_t(n));
        EXPECT_EQ(btree_check_detail::read_page(idx.rel(), deleted).items.size(), 1u);
        EXPECT_EQ(btree_check_detail::read_page(idx.rel(), half_dead).items.size(), 1u);
    });
}

// A leaf in the middle is remembered after two inserts in a row go there, not
// as its first key, and takes the keys above its first key up to its high
// key: the high key itself goes there as a descent sends it, a key above it
// goes right and the block is forgotten, keys at or below the first key
// descend; the first insert a backend makes into the index is not taken as a
// second. Each insert leaves the tree a descent for every insert makes.
TEST_F(BtreeAppend, ARememberedLeafInTheMiddleTakesOnlyTheKeysUpToItsHighKey)
{
    constexpr uint32 loaded = 3000;
    in_backend([] {
        BtreeTestIndex idx(16850, "mid_idx");
        BtreeTestIndex reference(16851, "mid_ref_idx");
        idx.describe({{INT4OID}});
        reference.describe({{INT4OID}});
        for (uint32 n = 0; n < loaded; n++) {
            insert_key(idx, {int32(2 * n)}, n);
            insert_key(reference, {int32(2 * n)}, n);
        }
    });
    // A new backend, which has seen no insert into the index yet.
    in_backend([] {
        BtreeTestIndex idx(16850, "mid_idx");
        BtreeTestIndex reference(16851, "mid_ref_idx");
        idx.describe({{INT4OID}});
        reference.describe({{INT4OID}});
        uint32 n = loaded;
        Buffer b = _bt_get_endpoint(idx.rel(), 0, false);
        BlockNumber middle = BTPageGetOpaque(BufferGetPage(b))->btpo_next;
        _bt_relbuf(idx.rel(), b);
        btree_check_detail::PageView view = btree_check_detail::read_page(idx.rel(), middle);
        ASSERT_FALSE(P_RIGHTMOST(&view.special));
        const int32 first = *btree_check_detail::first_key(idx.rel(), view.items.front());
        const int32 high = *btree_check_detail::first_key(idx.rel(), view.hikey);
        ASSERT_GT(high - first, 20);
        forget(idx.rel());

        const struct {
            int32 key;
            bool remembered_after; // the middle leaf is remembered after this insert
        } steps[] = {
            {first + 1, false}, {first + 3, true}, {high, true},      {high + 1, false},
            {first + 5, false}, {first + 7, true}, {first, false},   {first + 9, false},
            {first + 11, true}, {first - 1, false}, {first + 13, false}, {first + 15, true},
        };
        for (const auto &step : steps) {
            SCOPED_TRACE(step.key);
            insert_key(idx, {step.key}, n);
            forget(reference.rel());
            insert_key(reference, {step.key}, n);
            n++;
            EXPECT_EQ(remembered(idx.rel()) == middle, step.remembered_after);
            EXPECT_EQ(compare_trees(idx.rel(), reference.rel()), "");
        }
        TreeCheck check = check_btree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.keys.size(), size_t(n));
    });
}

// Another backend splits the leaf this one remembers: the remembered block is
// then a left half, and keys above its new high key must go to the right.
TEST_F(BtreeAppend, ALeafSplitByAnotherBackendIsPassedOver)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        for (uint32 n = 0; n < 3000; n++)
            insert_key(idx, {int32(2 * n)}, n);
    });
    HarnessChild &first = backend([](HarnessChild &self) {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        // Remember the rightmost leaf by appending to it.
        insert_key(idx, {6000}, 3000);
        BlockNumber before = remembered(idx.rel());
        self.report(before == InvalidBlockNumber ? "none" : "remembered");
        EXPECT_EQ(self.await(), "split");
        EXPECT_FALSE(is_live_rightmost_leaf(idx, before));
        // Above all keys: beyond the remembered leaf's new high key.
        insert_key(idx, {1000001}, 3001);
        EXPECT_NE(remembered(idx.rel()), before);
        // Below the other backend's keys, above everything this backend put on the remembered leaf.
        insert_key(idx, {6001}, 3002);
        self.report("inserted");
    });
    ASSERT_EQ(first.next_report(), "ready");
    ASSERT_EQ(first.next_report(), "remembered");
    HarnessChild &second = backend([](HarnessChild &self) {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        BlockNumber start = RelationGetNumberOfBlocks(idx.rel());
        for (uint32 n = 0; RelationGetNumberOfBlocks(idx.rel()) < start + 3; n++)
            insert_key(idx, {int32(10000 + n)}, 4000 + n);
        self.report("split");
    });
    ASSERT_EQ(second.next_report(), "ready");
    EXPECT_EQ(second.next_report(60000), "split") << second.stderr_text();
    EXPECT_EQ(cluster_.harness().wait_child(second), 0) << second.stderr_text();
    first.send("split");
    EXPECT_EQ(first.next_report(60000), "inserted") << first.stderr_text();
    EXPECT_EQ(cluster_.harness().wait_child(first), 0) << first.stderr_text();

    in_backend([] {
        BtreeTestIndex idx;
        idx.describe({{INT4OID}});
        TreeCheck check = check_btree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        ASSERT_GE(check.keys.size(), 3003u);
        EXPECT_TRUE(std::is_sorted(check.keys.begin(), check.keys.end()));
        EXPECT_EQ(std::count(check.keys.begin(), check.keys.end(), 6001), 1);
        EXPECT_EQ(check.keys.back(), 1000001);
    });
}

} // namespace

// The remembered leaf takes an entry that fills its free space exactly.
// Entries of (n, 0) take 16 bytes and those of (n, null) 24: a few of the
// latter bring the free space to 16.
TEST_F(BtreeAppend, ARememberedLeafTakesAnEntryThatFillsItExactly)
{
    in_backend([] {
        BtreeTestIndex idx(16810, "t_idx");
        idx.describe({{INT4OID}, {INT4OID}});
        uint32 n = 0;
        insert_key(idx, {int32(n), 0}, n);
        n++;
        BlockNumber leaf = remembered(idx.rel());
        ASSERT_NE(leaf, InvalidBlockNumber);
        Size free = btree_check_detail::read_page(idx.rel(), leaf).free;
        while (free != 16) {
            ASSERT_GT(free, 16u);
            std::optional<int32> second = (free - 16) % 20 == 0 ? std::optional<int32>(0) : std::nullopt;
            insert_key(idx, {int32(n), second}, n);
            n++;
            ASSERT_EQ(remembered(idx.rel()), leaf) << n;
            free = btree_check_detail::read_page(idx.rel(), leaf).free;
        }
        uint64 hits = BtLeafHintHits;
        insert_key(idx, {int32(n), 0}, n);
        EXPECT_EQ(BtLeafHintHits, hits + 1) << "the remembered leaf took it";
        EXPECT_EQ(btree_check_detail::read_page(idx.rel(), leaf).free, 0u);
        EXPECT_EQ(RelationGetNumberOfBlocks(idx.rel()), 2u);
        TreeCheck check = check_btree(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.keys.size(), size_t(n + 1));
    });
}
