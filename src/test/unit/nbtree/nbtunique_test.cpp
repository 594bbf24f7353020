// Unique indexes over a real heap: a live duplicate is 23505 with the key in
// the detail, the partial and existing modes, nulls never conflict, and a
// second inserter of the same key waits for the first and then fails or
// succeeds by the first one's outcome.
#include "heap/heap_table.h"
#include "nbtree/btree_checker.h"
#include "nbtree/btree_scan.h"
#include "support/template1_harness.h"

namespace {

// The key descriptions of the errors read the type's output function from the catalog.
class BtreeUnique : public BtreeTemplate1Test<BtreeUnique> {};
// Backends of one template1 cluster at once, in one shared memory.
class BtreeUniqueAcrossBackends : public Template1HarnessSuite<BtreeUniqueAcrossBackends> {};

// A heap table t (a int4, pad text) with a unique index t_idx on a.
struct UniqueTable {
    HeapTestTable table;
    BtreeTestIndex index;
    UniqueTable()
    {
        index.describe({{INT4OID}}, true);
        // Error details name the table's columns, found through the relation cache.
        index.rel()->rd_index->indrelid = table.rel()->rd_id;
        index.rel()->rd_index->indkey.values[0] = 1;
        RelationCacheInsertBuilt(index.rel());
    }
    ~UniqueTable() { RelationCacheRemoveBuilt(index.rel()->rd_id); }

    // Inserts a heap row and its index entry; the index's answer.
    bool insert(std::optional<int32> a, UniqueCheckMode mode, ItemPointerData *tid = nullptr)
    {
        HeapTuple row = table.row(a.value_or(0));
        simple_heap_insert(table.rel(), row);
        if (tid != nullptr)
            *tid = row->t_self;
        IndexTuple itup = index.int4_tuple({a}, row->t_self);
        return _bt_doinsert(index.rel(), itup, mode, table.rel());
    }
    size_t entries(int32 a)
    {
        return BtreeTestScan(index.rel(), {KeySpec{1, BTEqualStrategyNumber, Int32GetDatum(a)}})
            .keys(ScanDirectionKind::Forward)
            .size();
    }
};

std::string error_text(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    LWLockReleaseAll();
    return err ? err->sqlstate_text() + " " + err->message + " / " + err->detail + " / " + err->hint : "no error";
}

TEST_F(BtreeUnique, DuplicatesAreRefusedOrReportedByMode)
{
    in_backend([] {
        UniqueTable t;
        EXPECT_TRUE(t.insert(5, UNIQUE_CHECK_YES));
        EXPECT_EQ(error_text([&] { t.insert(5, UNIQUE_CHECK_YES); }),
                  "23505 duplicate key value violates unique constraint \"t_idx\" / Key (a)=(5) already exists. / ");
        EXPECT_EQ(t.entries(5), 1u);

        // Partial: the possible duplicate goes in and is reported.
        EXPECT_FALSE(t.insert(5, UNIQUE_CHECK_PARTIAL));
        EXPECT_EQ(t.entries(5), 2u);
        EXPECT_TRUE(t.insert(6, UNIQUE_CHECK_PARTIAL));

        // Existing: the entry is found again among the equal keys, nothing is added.
        ItemPointerData tid;
        EXPECT_TRUE(t.insert(7, UNIQUE_CHECK_YES, &tid));
        IndexTuple again = t.index.int4_tuple({7}, tid);
        EXPECT_TRUE(_bt_doinsert(t.index.rel(), again, UNIQUE_CHECK_EXISTING, t.table.rel()));
        EXPECT_EQ(t.entries(7), 1u);
        IndexTuple lost = t.index.int4_tuple({8}, tid);
        EXPECT_EQ(error_text([&] { _bt_doinsert(t.index.rel(), lost, UNIQUE_CHECK_EXISTING, t.table.rel()); }),
                  "XX000 failed to re-find tuple within index \"t_idx\" /  / This may be because of a non-immutable "
                  "index expression.");

        // Nulls never equal anything, themselves included.
        EXPECT_TRUE(t.insert(std::nullopt, UNIQUE_CHECK_YES));
        EXPECT_TRUE(t.insert(std::nullopt, UNIQUE_CHECK_YES));
        EXPECT_EQ(check_btree(t.index.rel()).tids.size(), 6u);
    });
}

// Ascending keys go straight to the remembered rightmost leaf; a duplicate of
// its last key, of its first key, or of a key on the leaf before it is still
// refused, and the partial mode still reports the last key's duplicate.
TEST_F(BtreeUnique, DuplicatesOfAppendedKeysAreRefused)
{
    in_backend([] {
        UniqueTable t;
        int32 n = 0;
        for (; RelationGetNumberOfBlocks(t.index.rel()) < 4; n++)
            ASSERT_TRUE(t.insert(n, UNIQUE_CHECK_YES));
        Buffer b = _bt_get_endpoint(t.index.rel(), 0, true);
        Page page = BufferGetPage(b);
        ASSERT_TRUE(P_RIGHTMOST(BTPageGetOpaque(page)));
        ASSERT_GE(PageGetMaxOffsetNumber(page), 2);
        auto *firstitem = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, P_HIKEY)));
        bool isnull = false;
        int32 first = DatumGetInt32(index_getattr(firstitem, 1, RelationGetDescr(t.index.rel()), &isnull));
        _bt_relbuf(t.index.rel(), b);
        ASSERT_GT(first, 0);
        const int32 last = n - 1;
        for (int32 dup : {last, first, first - 1}) {
            EXPECT_EQ(error_text([&] { t.insert(dup, UNIQUE_CHECK_YES); }).substr(0, 5), "23505") << dup;
            EXPECT_EQ(t.entries(dup), 1u) << dup;
        }
        EXPECT_FALSE(t.insert(last, UNIQUE_CHECK_PARTIAL));
        EXPECT_EQ(t.entries(last), 2u);
        EXPECT_TRUE(t.insert(n, UNIQUE_CHECK_YES));
        EXPECT_EQ(error_text([&] { t.insert(n, UNIQUE_CHECK_YES); }).substr(0, 5), "23505");
        TreeCheck check = check_btree(t.index.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.keys.size(), size_t(n + 2));
    });
}

// Keys added again in order, as the second entries an UPDATE of every row
// makes, go to the leaf in the middle remembered for the run; a duplicate of
// a live key there is still refused, as is one of a key added in the run.
TEST_F(BtreeUnique, DuplicatesOnARememberedLeafInTheMiddleAreRefused)
{
    in_backend([] {
        UniqueTable t;
        for (int32 n = 0; RelationGetNumberOfBlocks(t.index.rel()) < 5; n++)
            ASSERT_TRUE(t.insert(n, UNIQUE_CHECK_YES));
        EXPECT_FALSE(t.insert(10, UNIQUE_CHECK_PARTIAL));
        EXPECT_FALSE(t.insert(11, UNIQUE_CHECK_PARTIAL));
        BlockNumber leaf = RelationOpenSmgr(t.index.rel())->targetBlock;
        ASSERT_NE(leaf, InvalidBlockNumber);
        btree_check_detail::PageView view = btree_check_detail::read_page(t.index.rel(), leaf);
        EXPECT_FALSE(P_RIGHTMOST(&view.special));
        for (int32 dup : {12, 11}) {
            EXPECT_EQ(error_text([&] { t.insert(dup, UNIQUE_CHECK_YES); }).substr(0, 5), "23505") << dup;
            EXPECT_EQ(t.entries(dup), dup == 11 ? 2u : 1u) << dup;
        }
        EXPECT_EQ(RelationOpenSmgr(t.index.rel())->targetBlock, leaf);
        TreeCheck check = check_btree(t.index.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
    });
}

// Keys added in order between the keys of a leaf in the middle, as the new
// versions' entries of an UPDATE of every row: from the third on, each finds
// its place a few entries after the one before without the binary search, and
// lands where the search puts it (before equal keys, without the unique
// check too); a key further on than those few steps, or one below the last,
// is placed by the search; a duplicate is still refused.
TEST_F(BtreeUnique, AscendingKeysOnARememberedLeafStartFromThePreviousEntry)
{
    in_backend([] {
        UniqueTable t;
        for (int32 n = 0; RelationGetNumberOfBlocks(t.index.rel()) < 5; n++)
            ASSERT_TRUE(t.insert(10 * n, UNIQUE_CHECK_YES));
        uint64 hits = BtLeafHintHits;
        ASSERT_TRUE(t.insert(101, UNIQUE_CHECK_YES));
        ASSERT_TRUE(t.insert(111, UNIQUE_CHECK_YES));
        EXPECT_EQ(BtLeafHintHits, hits) << "the first two descend";
        BlockNumber leaf = RelationOpenSmgr(t.index.rel())->targetBlock;
        ASSERT_NE(leaf, InvalidBlockNumber);
        btree_check_detail::PageView view = btree_check_detail::read_page(t.index.rel(), leaf);
        ASSERT_NE(view.hikey, nullptr);
        bool isnull = false;
        int32 high = DatumGetInt32(index_getattr(view.hikey, 1, RelationGetDescr(t.index.rel()), &isnull));
        ASSERT_GT(high, 1000);

        int32 k = 121;
        for (; k < 201; k += 10)
            ASSERT_TRUE(t.insert(k, UNIQUE_CHECK_YES));
        EXPECT_EQ(BtLeafHintHits, hits + 8);
        EXPECT_EQ(error_text([&] { t.insert(200, UNIQUE_CHECK_YES); }).substr(0, 5), "23505");
        EXPECT_EQ(BtLeafHintHits, hits + 9) << "the duplicate's place is the next one";
        ItemPointerData tid300 = {}, tid310 = {};
        for (auto [key, tid] : {std::pair{300, &tid300}, std::pair{310, &tid310}})
            (void) t.insert(key, UNIQUE_CHECK_NO, tid);
        EXPECT_EQ(BtLeafHintHits, hits + 10) << "300 is ten entries on, 310 right after it";
        // 331 goes before 340, the fourth entry after the last insert's: the last one the steps reach.
        ASSERT_TRUE(t.insert(331, UNIQUE_CHECK_YES));
        EXPECT_EQ(BtLeafHintHits, hits + 11);
        hits = BtLeafHintHits;
        ASSERT_TRUE(t.insert(371, UNIQUE_CHECK_YES));
        ASSERT_TRUE(t.insert(205, UNIQUE_CHECK_YES));
        EXPECT_EQ(BtLeafHintHits, hits) << "the fifth entry on, and one below the last";
        EXPECT_EQ(RelationOpenSmgr(t.index.rel())->targetBlock, leaf);

        TreeCheck check = check_btree(t.index.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        for (auto [key, tid] : {std::pair{300, tid300}, std::pair{310, tid310}}) {
            size_t first = 0;
            while (first < check.entries.size() && check.entries[first] != key)
                first++;
            ASSERT_LT(first + 1, check.entries.size());
            EXPECT_EQ(check.entries[first + 1], key);
            EXPECT_TRUE(ItemPointerEquals(&check.tids[first], &tid)) << key << ": the new entry comes first";
        }
    });
}

// On the remembered leaf in the middle, a key whose place near the last
// insert's entry has an entry at it needs neither bound compared: it is below
// that entry, so not past the high key. A key after the leaf's last entry is
// compared with the high key: up to it the key stays on the leaf, past it the
// key goes to the right neighbour by the descent.
TEST_F(BtreeUnique, OnlyAKeyAfterTheLastEntryOfARememberedLeafIsComparedWithItsHighKey)
{
    in_backend([] {
        UniqueTable t;
        for (int32 n = 0; RelationGetNumberOfBlocks(t.index.rel()) < 5; n++)
            ASSERT_TRUE(t.insert(10 * n, UNIQUE_CHECK_YES));
        ASSERT_TRUE(t.insert(101, UNIQUE_CHECK_YES));
        ASSERT_TRUE(t.insert(111, UNIQUE_CHECK_YES));
        BlockNumber leaf = RelationOpenSmgr(t.index.rel())->targetBlock;
        ASSERT_NE(leaf, InvalidBlockNumber);
        btree_check_detail::PageView view = btree_check_detail::read_page(t.index.rel(), leaf);
        ASSERT_NE(view.hikey, nullptr);
        TupleDesc desc = RelationGetDescr(t.index.rel());
        bool isnull = false;
        int32 high = DatumGetInt32(index_getattr(view.hikey, 1, desc, &isnull));
        int32 last = DatumGetInt32(index_getattr(view.items.back(), 1, desc, &isnull));
        ASSERT_EQ(high, last + 10);

        // Ascending keys up to the leaf's last entry, each with an entry at its place.
        uint64 hits = BtLeafHintHits, skips = BtLeafHighKeySkips;
        size_t added = 0;
        for (int32 k = last - 49; k < last; k += 10, added++)
            ASSERT_TRUE(t.insert(k, UNIQUE_CHECK_YES));
        uint64 run = BtLeafHintHits - hits;
        EXPECT_EQ(run, added - 1) << "the first is too far on for the steps";
        EXPECT_EQ(BtLeafHighKeySkips - skips, run);

        // Between the last entry and the high key: the place is past the entries, so the high key decides.
        hits = BtLeafHintHits, skips = BtLeafHighKeySkips;
        ASSERT_TRUE(t.insert(last + 1, UNIQUE_CHECK_YES));
        EXPECT_EQ(BtLeafHintHits, hits + 1);
        EXPECT_EQ(BtLeafHighKeySkips, skips);
        EXPECT_EQ(RelationOpenSmgr(t.index.rel())->targetBlock, leaf);
        EXPECT_EQ(btree_check_detail::read_page(t.index.rel(), leaf).items.size(), view.items.size() + added + 1);

        // Past the high key: a duplicate of it is refused from the right neighbour, a key above it goes there.
        EXPECT_EQ(error_text([&] { t.insert(high, UNIQUE_CHECK_YES); }).substr(0, 5), "23505");
        ASSERT_TRUE(t.insert(high + 1, UNIQUE_CHECK_YES));
        EXPECT_EQ(BtLeafHighKeySkips, skips);
        EXPECT_EQ(btree_check_detail::read_page(t.index.rel(), leaf).items.size(), view.items.size() + added + 1);
        TreeCheck check = check_btree(t.index.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(t.entries(high + 1), 1u);
    });
}

// The index's order procedure, counting its calls.
int order_calls = 0;
Datum counted_int4_order(QX_FUNCTION_ARGS)
{
    order_calls++;
    int32 entry = QX_GETARG_INT32(0), key = QX_GETARG_INT32(1);
    QX_RETURN_INT32(entry < key ? -1 : (entry > key ? 1 : 0));
}

// Entries for every key again, in key order, as an UPDATE of every row adds
// its new versions': past the first few, each insert on the remembered leaf
// compares twice. The place is looked for after the replaced entry of the
// key before, which is less; the entry at the place has the key, so neither
// the leaf's bounds nor that entry's equality in the unique check take
// another comparison. Each new entry lands before its key's old one.
TEST_F(BtreeUnique, EachKeyAddedAgainInOrderComparesTwiceOnTheRememberedLeaf)
{
    in_backend([] {
        UniqueTable t;
        std::vector<ItemPointerData> tids;
        for (int32 n = 0; RelationGetNumberOfBlocks(t.index.rel()) < 4; n++) {
            tids.push_back({});
            ASSERT_TRUE(t.insert(n, UNIQUE_CHECK_YES, &tids.back()));
        }
        t.index.rel()->rd_supportinfo[0].entry_point = counted_int4_order;
        std::vector<ItemPointerData> added;
        for (int32 k = 100; k < 120; k++) {
            int before = order_calls;
            added.push_back({});
            EXPECT_FALSE(t.insert(k, UNIQUE_CHECK_PARTIAL, &added.back())) << k;
            if (k >= 103) {
                EXPECT_EQ(order_calls - before, 2) << k;
            }
        }
        TreeCheck check = check_btree(t.index.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        for (int32 k = 100; k < 120; k++) {
            size_t first = 0;
            while (first < check.entries.size() && check.entries[first] != k)
                first++;
            ASSERT_LT(first + 1, check.entries.size());
            EXPECT_TRUE(ItemPointerEquals(&check.tids[first], &added[size_t(k - 100)])) << k;
            EXPECT_TRUE(ItemPointerEquals(&check.tids[first + 1], &tids[size_t(k)])) << k;
        }
    });
}

// The same run over (k, null) keys of a two-column unique index: a null
// compares equal to a null in the search, yet never makes a duplicate.
TEST_F(BtreeUnique, KeysWithANullAddedAgainInOrderAreNoDuplicates)
{
    in_backend([] {
        HeapTestTable table;
        BtreeTestIndex index;
        index.describe({{INT4OID}, {INT4OID}}, true);
        auto insert = [&](int32 k) {
            HeapTuple row = table.row(k);
            simple_heap_insert(table.rel(), row);
            return _bt_doinsert(index.rel(), index.int4_tuple({k, std::nullopt}, row->t_self), UNIQUE_CHECK_YES,
                                table.rel());
        };
        for (int32 n = 0; RelationGetNumberOfBlocks(index.rel()) < 4; n++)
            ASSERT_TRUE(insert(n));
        uint64 hits = BtLeafHintHits;
        for (int32 k = 100; k < 120; k++)
            EXPECT_EQ(error_text([&] { EXPECT_TRUE(insert(k)); }), "no error") << k;
        EXPECT_GT(BtLeafHintHits, hits + 10);
        TreeCheck check = check_btree(index.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
    });
}

// The entry for a row's new version meets the entry of the version it
// replaced: the check skips that row's heap fetch when this (sub)transaction's
// last update replaced it in the table's current file, and fetches it
// otherwise, so that a row live again after a rolled-back savepoint is still
// a duplicate, as is the new version for a second row of the same key.
TEST_F(BtreeUnique, TheReplacedVersionOfAnUpdatedRowIsNoDuplicate)
{
    in_backend([] {
        UniqueTable t;
        // Five rows fill the first page: each new version goes to another one, and needs its entry.
        constexpr int kPad = 1500;
        ItemPointerData tids[5];
        for (int32 a = 0; a < 5; a++) {
            HeapTuple row = t.table.row(a, kPad);
            simple_heap_insert(t.table.rel(), row);
            tids[a] = row->t_self;
            ASSERT_TRUE(_bt_doinsert(t.index.rel(), t.index.int4_tuple({a}, row->t_self), UNIQUE_CHECK_YES,
                                     t.table.rel()));
        }
        CommandCounterIncrement();
        // The new version of row a, and its entry under the mode.
        auto update = [&](int32 a, UniqueCheckMode mode) {
            HeapTuple row = t.table.row(a, kPad);
            ItemPointerData ctid;
            TransactionId xmax = InvalidTransactionId;
            EXPECT_EQ(heap_update(t.table.rel(), &tids[a], row, &ctid, &xmax, GetCurrentCommandId(true),
                                  InvalidSnapshot, true),
                      HeapTupleMayBeUpdated);
            EXPECT_FALSE(HeapTupleHeaderIsHeapOnly(row->t_data));
            EXPECT_NE(ItemPointerGetBlockNumber(&row->t_self), 0u);
            ItemPointerData old = tids[a];
            tids[a] = row->t_self;
            bool unique = _bt_doinsert(t.index.rel(), t.index.int4_tuple({a}, row->t_self), mode, t.table.rel());
            return std::pair{old, unique};
        };

        uint64 skips = BtUniqueReplacedSkips;
        auto [old2, unique2] = update(2, UNIQUE_CHECK_YES);
        EXPECT_TRUE(unique2);
        EXPECT_EQ(BtUniqueReplacedSkips, skips + 1);
        EXPECT_TRUE(heap_tid_replaced_by_current_xact(t.table.rel(), &old2));
        EXPECT_FALSE(heap_tid_replaced_by_current_xact(t.table.rel(), &tids[2])) << "the new version";
        EXPECT_FALSE(heap_tid_replaced_by_current_xact(t.table.rel(), &tids[1]));
        RelationData refiled = *t.table.rel();
        refiled.rd_node.relNode++;
        EXPECT_FALSE(heap_tid_replaced_by_current_xact(&refiled, &old2)) << "another file's row at that place";
        EXPECT_EQ(error_text([&] { t.insert(2, UNIQUE_CHECK_YES); }).substr(0, 5), "23505");
        EXPECT_FALSE(t.insert(2, UNIQUE_CHECK_PARTIAL));
        EXPECT_EQ(t.entries(2), 3u);

        // Replaced in a subtransaction rolled back since: that row is live again.
        BeginInternalSubTransaction(nullptr);
        auto [old3, unique3] = update(3, UNIQUE_CHECK_YES);
        EXPECT_TRUE(unique3);
        EXPECT_TRUE(heap_tid_replaced_by_current_xact(t.table.rel(), &old3));
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_FALSE(heap_tid_replaced_by_current_xact(t.table.rel(), &old3));
        skips = BtUniqueReplacedSkips;
        EXPECT_EQ(error_text([&] { t.insert(3, UNIQUE_CHECK_YES); }).substr(0, 5), "23505");
        EXPECT_EQ(BtUniqueReplacedSkips, skips);

        // A later update of the same subtransaction replaces the remembered row.
        BeginInternalSubTransaction(nullptr);
        auto [old4, unique4] = update(4, UNIQUE_CHECK_PARTIAL);
        EXPECT_TRUE(unique4);
        auto [old1, unique1] = update(1, UNIQUE_CHECK_YES);
        EXPECT_TRUE(unique1);
        EXPECT_TRUE(heap_tid_replaced_by_current_xact(t.table.rel(), &old1));
        EXPECT_FALSE(heap_tid_replaced_by_current_xact(t.table.rel(), &old4));
        RollbackAndReleaseCurrentSubTransaction();
        TreeCheck check = check_btree(t.index.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
    });
}

TEST_F(BtreeUnique, DuplicatesAcrossPagesAreFoundThroughTheRightLinks)
{
    in_backend([] {
        UniqueTable t;
        // Many partial duplicates of one key span several leaves; a later check must walk all of them.
        for (int i = 0; i < 1200; i++)
            (void) t.insert(1, UNIQUE_CHECK_PARTIAL);
        ASSERT_GT(RelationGetNumberOfBlocks(t.index.rel()), 3u);
        EXPECT_EQ(error_text([&] { t.insert(1, UNIQUE_CHECK_YES); }).substr(0, 5), "23505");
        EXPECT_TRUE(t.insert(2, UNIQUE_CHECK_YES));
        EXPECT_TRUE(t.insert(0, UNIQUE_CHECK_YES));
    });
}

// Runs body in a transaction of a harness backend, aborted at the end as process exit does.
void in_transaction(const std::function<void()> &body)
{
    StartTransactionCommand();
    ScratchContext scratch;
    body();
    AbortOutOfAnyTransaction();
}

// The table and its empty index, on disk for the backends of the harness.
void make_unique_table(const Template1 &db)
{
    check_in_template1(db, [] {
        RemoveTestRelationFiles();
        UniqueTable t;
        FlushRelationBuffers(t.table.rel());
        FlushRelationBuffers(t.index.rel());
    });
}

// The first inserter of key 7 holds its transaction open; the second waits for it.
void second_inserter_waits_for_the_first(Template1Harness &harness, const std::string &outcome, const std::string &expect)
{
    HarnessChild &first = harness.start_backend([](HarnessChild &self) {
        in_transaction([&] {
            UniqueTable t;
            self.report(t.insert(7, UNIQUE_CHECK_YES) ? "inserted" : "not unique");
            std::string what = self.await();
            if (what == "commit")
                CommitTransactionCommand();
            else
                AbortCurrentTransaction();
            self.report("ended");
            StartTransactionCommand();
        });
    });
    ASSERT_EQ(first.next_report(), "ready");
    ASSERT_EQ(first.next_report(), "started") << first.stderr_text();
    ASSERT_EQ(first.next_report(), "inserted") << first.stderr_text();

    HarnessChild &second = harness.start_backend([](HarnessChild &self) {
        in_transaction([&] {
            UniqueTable t;
            bool unique = false;
            std::string err = error_text([&] { unique = t.insert(7, UNIQUE_CHECK_YES); });
            self.report(err == "no error" ? (unique ? "inserted" : "not unique") : err);
        });
    });
    ASSERT_EQ(second.next_report(), "ready");
    ASSERT_EQ(second.next_report(), "started") << second.stderr_text();
    EXPECT_EQ(second.next_report(500), "<timeout>") << "the second inserter waits for the first";
    first.send(outcome);
    EXPECT_EQ(first.next_report(), "ended");
    EXPECT_EQ(second.next_report(), expect) << second.stderr_text();
    EXPECT_EQ(harness.wait_child(first), 0) << first.stderr_text();
    EXPECT_EQ(harness.wait_child(second), 0) << second.stderr_text();
}

TEST_F(BtreeUniqueAcrossBackends, ASecondInserterFailsWhenTheFirstCommits)
{
    make_unique_table(*db_);
    second_inserter_waits_for_the_first(
        h(), "commit", "23505 duplicate key value violates unique constraint \"t_idx\" / Key (a)=(7) already exists. / ");
}

TEST_F(BtreeUniqueAcrossBackends, ASecondInserterSucceedsWhenTheFirstAborts)
{
    make_unique_table(*db_);
    second_inserter_waits_for_the_first(h(), "abort", "inserted");
}

} // namespace
