// Unique indexes over a real heap: a live duplicate is 23505 with the key in
// the detail, the partial and existing modes, nulls never conflict, and a
// second inserter of the same key waits for the first and then fails or
// succeeds by the first one's outcome.
#include "heap/heap_table.h"
#include "nbtree/btree_checker.h"
#include "nbtree/btree_scan.h"
#include "support/sql_rows.h"
#include "support/template1_harness.h"

#include "access/genam.h"
#include "catalog/namespace.h"
#include "utils/scope_restore.h"

#include <algorithm>
#include <random>
#include <set>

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
// last update replaced it in the table's current file by a version with
// entries of its own, and fetches it otherwise, so that a row live again
// after a rolled-back savepoint is still a duplicate, as is the new version
// for a second row of the same key, and the row whose heap-only new version
// the old entry still leads to.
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

        // A heap-only update (a short row on a page with room) forgets the last one: the old
        // version's entry is the only one, and leads on to the live new version.
        ItemPointerData short_tid;
        ASSERT_TRUE(t.insert(9, UNIQUE_CHECK_YES, &short_tid));
        CommandCounterIncrement();
        auto [old0, unique0] = update(0, UNIQUE_CHECK_YES);
        EXPECT_TRUE(unique0);
        EXPECT_TRUE(heap_tid_replaced_by_current_xact(t.table.rel(), &old0));
        HeapTuple row = t.table.row(9);
        ItemPointerData ctid;
        TransactionId xmax = InvalidTransactionId;
        ASSERT_EQ(heap_update(t.table.rel(), &short_tid, row, &ctid, &xmax, GetCurrentCommandId(true),
                              InvalidSnapshot, true),
                  HeapTupleMayBeUpdated);
        ASSERT_TRUE(HeapTupleHeaderIsHeapOnly(row->t_data));
        EXPECT_FALSE(heap_tid_replaced_by_current_xact(t.table.rel(), &short_tid));
        EXPECT_FALSE(heap_tid_replaced_by_current_xact(t.table.rel(), &old0)) << "forgotten";
        CommandCounterIncrement();
        skips = BtUniqueReplacedSkips;
        EXPECT_EQ(error_text([&] { t.insert(9, UNIQUE_CHECK_YES); }).substr(0, 5), "23505");
        EXPECT_EQ(BtUniqueReplacedSkips, skips);
        EXPECT_EQ(t.entries(9), 1u);
        TreeCheck check = check_btree(t.index.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
    });
}

// A statement's answer as the comparisons need it: its rows, or "ERROR <sqlstate>".
std::string answer_of(const std::string &sql)
{
    std::string out;
    for (const std::string &line : sql_rows(sql))
        out += (out.empty() ? "" : ", ") + (line.rfind("ERROR ", 0) == 0 ? line.substr(0, 11) : line);
    return out;
}

// The table u of one shape: its unique key id, a column name the updates change, and how it is filled.
struct UniqueShape {
    const char *what;
    const char *create;
    const char *fill;
    bool int_key;
    bool deferred = false; // a duplicate is refused at commit, if it is still there then
};

// The same chain (a new version on the old one's page, no new entry), a new entry because name is
// indexed, a text key, pages too full for any new version (a new entry in every index), and a
// deferred key (each insert's check only notes a possible duplicate, rechecked at commit).
const UniqueShape kUniqueShapes[] = {
    {"int key", "CREATE TABLE u (id int PRIMARY KEY, name text)",
     "INSERT INTO u SELECT g, 'n' || g FROM generate_series(1, 4) g", true},
    {"name indexed", "CREATE TABLE u (id int PRIMARY KEY, name text); CREATE INDEX u_name ON u (name)",
     "INSERT INTO u SELECT g, 'n' || g FROM generate_series(1, 4) g", true},
    {"text key", "CREATE TABLE u (id text, name text, CONSTRAINT u_pkey UNIQUE (id))",
     "INSERT INTO u SELECT g::text, 'n' || g FROM generate_series(1, 4) g", false},
    {"full pages", "CREATE TABLE u (id int PRIMARY KEY, name text) WITH (fillfactor = 100)",
     "INSERT INTO u SELECT g, rpad(g::text, 1800, 'n') FROM generate_series(1, 4) g", true},
    {"deferred key", "CREATE TABLE u (id int, name text, CONSTRAINT u_pkey UNIQUE (id) DEFERRABLE INITIALLY DEFERRED)",
     "INSERT INTO u SELECT g, 'n' || g FROM generate_series(1, 4) g", true, true},
};

// What a run leaves: the rows by a sequential scan and by the key's index, and the key index's
// entries (their heap positions and, for an int key, keys) as its checker walks them.
std::string unique_table_state(const UniqueShape &shape)
{
    std::string out = "heap: " + answer_of("SET enable_indexscan = off; SET enable_bitmapscan = off; "
                                           "SELECT id, length(name) FROM u ORDER BY 1, 2");
    out += "\nindex: " + answer_of("SET enable_indexscan = on; SET enable_seqscan = off; "
                                   "SELECT id, length(name) FROM u WHERE id IS NOT NULL ORDER BY 1, 2");
    (void) sql_rows("RESET enable_seqscan; RESET enable_indexscan; RESET enable_bitmapscan");
    Relation index = index_open(RelnameGetRelid("u_pkey"), AccessShareLock);
    TreeCheck check = check_btree(index);
    index_close(index, AccessShareLock);
    out += "\nentries:";
    for (size_t i = 0; i < check.tids.size(); i++) {
        out += " (" + std::to_string(ItemPointerGetBlockNumber(&check.tids[i])) + "," +
               std::to_string(ItemPointerGetOffsetNumber(&check.tids[i])) + ")";
        if (shape.int_key && check.entries[i])
            out += "=" + std::to_string(*check.entries[i]);
    }
    if (!check.ok())
        out += "\nproblems: " + check.summary();
    return out;
}

// Whether the sequential scan's keys (first column of "heap: a|b, c|d") hold one key twice.
bool a_key_twice(const std::string &state)
{
    std::string heap = state.substr(0, state.find('\n'));
    std::set<std::string> seen;
    size_t at = heap.find(' ') + 1;
    while (at < heap.size()) {
        size_t bar = heap.find('|', at);
        if (bar == std::string::npos)
            break;
        if (!seen.insert(heap.substr(at, bar - at)).second)
            return true;
        size_t next = heap.find(", ", bar);
        at = next == std::string::npos ? heap.size() : next + 2;
    }
    return false;
}

struct UniqueRun {
    std::vector<std::string> answers;
    std::string state;
};

// The shape's table made anew and filled, then each statement of steps; the table dropped after.
UniqueRun run_unique_steps(const UniqueShape &shape, const std::vector<std::string> &steps, bool skip)
{
    RestoreOnExit<bool> set(bt_unique_skips_replaced, skip);
    UniqueRun run;
    (void) sql_rows("DROP TABLE IF EXISTS u; DROP TABLE IF EXISTS v");
    EXPECT_EQ(answer_of(shape.create), "") << shape.what;
    EXPECT_EQ(answer_of(shape.fill), "") << shape.what;
    EXPECT_EQ(answer_of("CREATE TABLE v (id int PRIMARY KEY, name text); INSERT INTO v VALUES (1, 'v')"), "");
    for (const std::string &step : steps)
        run.answers.push_back(answer_of(step));
    (void) sql_rows("ROLLBACK");
    run.state = unique_table_state(shape);
    (void) sql_rows("DROP TABLE u; DROP TABLE v");
    return run;
}

// Sequences of statements around an update followed by an insert of a key, each over every shape
// with the skip and with the plain check: the same answers, rows and entries, no key twice, and a
// duplicate refused where one is named below. Keys are quoted to serve the int and the text key.
TEST_F(BtreeUnique, UpdateThenInsertAnswersAsThePlainCheck)
{
    in_backend([] {
        const std::string upd1 = "UPDATE u SET name = name || '+' WHERE id = '1'";
        const std::string ins1 = "INSERT INTO u VALUES ('1', 'jack')";
        const std::string dup = "ERROR 23505";
        struct Sequence {
            const char *what;
            std::vector<std::string> steps;
            std::vector<std::string> duplicates; // the steps that must fail with 23505
        };
        const std::vector<Sequence> sequences = {
            {"in a block", {"BEGIN", upd1, ins1, "COMMIT"}, {ins1}},
            {"in one query", {upd1 + "; " + ins1}, {upd1 + "; " + ins1}},
            {"committed first", {upd1, ins1}, {ins1}},
            {"savepoint between, rolled back",
             {"BEGIN", upd1, "SAVEPOINT s", ins1, "ROLLBACK TO s", "INSERT INTO u VALUES ('5', 'e')", "COMMIT"},
             {ins1}},
            {"savepoint between, released", {"BEGIN", upd1, "SAVEPOINT s", "RELEASE s", ins1, "COMMIT"}, {ins1}},
            {"updated in a released savepoint", {"BEGIN", "SAVEPOINT s", upd1, "RELEASE s", ins1, "COMMIT"}, {ins1}},
            {"updated in a rolled back savepoint", {"BEGIN", "SAVEPOINT s", upd1, "ROLLBACK TO s", ins1, "COMMIT"},
             {ins1}},
            {"both in one savepoint",
             {"BEGIN", "SAVEPOINT s", upd1, ins1, "ROLLBACK TO s", upd1, "INSERT INTO u VALUES ('6', 'f')",
              "COMMIT"},
             {ins1}},
            {"inserted in a savepoint", {"BEGIN", upd1, "SAVEPOINT s", ins1, "COMMIT"}, {ins1}},
            {"several updates of the row", {"BEGIN", upd1, upd1, upd1, ins1, "COMMIT"}, {ins1}},
            {"another row updated last",
             {"BEGIN", upd1, "UPDATE u SET name = name || '+' WHERE id = '2'", ins1, "COMMIT"}, {ins1}},
            {"another relation updated last", {"BEGIN", upd1, "UPDATE v SET name = 'w'", ins1, "COMMIT"}, {ins1}},
            {"every row updated", {"BEGIN", "UPDATE u SET name = name || '+'", ins1, "COMMIT"}, {ins1}},
            {"key changed to a free value",
             {"BEGIN", "UPDATE u SET id = '7' WHERE id = '1'", ins1, "INSERT INTO u VALUES ('7', 'g')", "COMMIT"},
             {"INSERT INTO u VALUES ('7', 'g')"}},
            {"key changed to a taken value", {"BEGIN", upd1, "UPDATE u SET id = '2' WHERE id = '1'", "COMMIT"},
             {"UPDATE u SET id = '2' WHERE id = '1'"}},
            {"key changed back", {"BEGIN", "UPDATE u SET id = '7' WHERE id = '1'", "UPDATE u SET id = '1' WHERE id = '7'",
                                  ins1, "COMMIT"},
             {ins1}},
            {"another row takes the key", {"BEGIN", upd1, "UPDATE u SET id = '1' WHERE id = '3'", "COMMIT"},
             {"UPDATE u SET id = '1' WHERE id = '3'"}},
            {"deleted and inserted again",
             {"BEGIN", upd1, "DELETE FROM u WHERE id = '1'", "INSERT INTO u VALUES ('1', 'h')", ins1, "COMMIT"},
             {ins1}},
            {"multi-row insert", {"BEGIN", upd1, "INSERT INTO u VALUES ('8', 'i'), ('1', 'j')", "COMMIT"},
             {"INSERT INTO u VALUES ('8', 'i'), ('1', 'j')"}},
            {"insert of a select", {"BEGIN", upd1, "INSERT INTO u SELECT id, 'k' FROM u WHERE id IN ('1', '9')", "COMMIT"},
             {"INSERT INTO u SELECT id, 'k' FROM u WHERE id IN ('1', '9')"}},
            {"no duplicate", {"BEGIN", upd1, "INSERT INTO u VALUES ('9', 'l')", "COMMIT"}, {}},
        };
        bool skipped = false;
        for (const UniqueShape &shape : kUniqueShapes) {
            for (const Sequence &seq : sequences) {
                uint64 skips = BtUniqueReplacedSkips;
                UniqueRun fast = run_unique_steps(shape, seq.steps, true);
                skipped = skipped || BtUniqueReplacedSkips != skips;
                skips = BtUniqueReplacedSkips;
                UniqueRun plain = run_unique_steps(shape, seq.steps, false);
                EXPECT_EQ(BtUniqueReplacedSkips, skips) << "the plain check skips nothing";
                const std::string where = std::string(shape.what) + ", " + seq.what;
                EXPECT_EQ(fast.answers, plain.answers) << where;
                EXPECT_EQ(fast.state, plain.state) << where;
                EXPECT_FALSE(a_key_twice(fast.state)) << where << "\n" << fast.state;
                EXPECT_EQ(fast.state.find("problems"), std::string::npos) << where << "\n" << fast.state;
                // A deferred key's duplicate fails the commit (or the statement that ends the implicit
                // transaction), unless rolled back before: the rows say it did not stay.
                for (size_t i = 0; i < seq.steps.size() && !shape.deferred; i++) {
                    bool must = std::find(seq.duplicates.begin(), seq.duplicates.end(), seq.steps[i]) !=
                                seq.duplicates.end();
                    EXPECT_EQ(fast.answers[i] == dup, must) << where << ": " << seq.steps[i];
                }
            }
        }
        EXPECT_TRUE(skipped) << "the pages too full for a new version make new entries beside skippable ones";
    });
}

// A seeded random run of transactions over u against a model of its keys: inserts (one row or
// several), updates of the name or the key, deletes, savepoints rolled back or released. Each
// statement fails with 23505 exactly when the model holds the key it adds; after each transaction
// the heap and the index hold the model's keys; the skip, the plain check and inserts that always
// descend answer alike and leave the same rows and entries.
TEST_F(BtreeUnique, RandomTransactionsKeepTheModelsKeysWithAndWithoutTheSkip)
{
    in_backend([] {
        for (const UniqueShape &shape : kUniqueShapes) {
            // The model answers at the statement, not at commit.
            if (shape.deferred)
                continue;
            const uint32 seed = 190 + uint32(&shape - kUniqueShapes);
            std::mt19937 rng(seed);
            auto pick = [&](int n) { return int(rng() % uint32(n)); };
            using Keys = std::set<int>;
            Keys committed = {1, 2, 3, 4};
            std::vector<std::string> steps, expected;
            std::vector<size_t> checks; // steps after which the state is compared with the model
            std::vector<Keys> models;
            auto key = [](int k) { return "'" + std::to_string(k) + "'"; };
            int last_key = 1;
            for (int xact = 0; xact < 40; xact++) {
                std::vector<Keys> saved; // the model at each open savepoint
                Keys now = committed;
                steps.push_back("BEGIN");
                expected.push_back("");
                bool aborted = false;
                for (int op = 0; op < 8 && !aborted; op++) {
                    // Half the statements touch the key of the one before: an update, then an insert of its key.
                    int k = pick(2) == 0 ? last_key : 1 + pick(8), j = 1 + pick(8);
                    last_key = k;
                    std::string sql, answer;
                    bool fails = false;
                    switch (pick(9)) {
                        case 0:
                        case 1:
                            sql = "INSERT INTO u VALUES (" + key(k) + ", 'r')";
                            fails = now.count(k) != 0;
                            if (!fails)
                                now.insert(k);
                            break;
                        case 2:
                            sql = "INSERT INTO u VALUES (" + key(k) + ", 'a'), (" + key(j) + ", 'b')";
                            fails = now.count(k) != 0 || now.count(j) != 0 || k == j;
                            if (!fails)
                                now.insert({k, j});
                            break;
                        case 3:
                        case 4:
                            sql = "UPDATE u SET name = name || '+' WHERE id = " + key(k);
                            break;
                        case 5:
                            sql = "UPDATE u SET id = " + key(j) + " WHERE id = " + key(k);
                            fails = now.count(k) != 0 && j != k && now.count(j) != 0;
                            if (!fails && now.erase(k) != 0)
                                now.insert(j);
                            break;
                        case 6:
                            sql = "DELETE FROM u WHERE id = " + key(k);
                            now.erase(k);
                            break;
                        case 7:
                            sql = "SAVEPOINT s";
                            saved.push_back(now);
                            break;
                        case 8:
                            if (saved.empty()) {
                                sql = "SAVEPOINT s";
                                saved.push_back(now);
                            } else if (pick(2) == 0) {
                                sql = "ROLLBACK TO s";
                                now = saved.back();
                            } else {
                                sql = "RELEASE s";
                                saved.pop_back();
                            }
                            break;
                    }
                    steps.push_back(sql);
                    expected.push_back(fails ? "ERROR 23505" : "");
                    if (fails) {
                        if (saved.empty()) {
                            aborted = true;
                        } else {
                            steps.push_back("ROLLBACK TO s");
                            expected.push_back("");
                            now = saved.back();
                        }
                    }
                }
                bool commit = !aborted && pick(4) != 0;
                steps.push_back(commit ? "COMMIT" : "ROLLBACK");
                expected.push_back("");
                if (commit)
                    committed = now;
                checks.push_back(steps.size());
                models.push_back(committed);
            }

            // The run, in pieces between the checks: with the skip, with the plain check, and with the
            // skip but every insert descending from the root (no remembered leaf, no place found near
            // the last insert's entry).
            std::vector<std::string> states[3];
            std::vector<std::string> answers[3];
            const char *const modes[] = {"skip", "plain", "descending"};
            for (int mode = 0; mode < 3; mode++) {
                RestoreOnExit<bool> skip(bt_unique_skips_replaced, mode != 1);
                RestoreOnExit<bool> leaf(bt_insert_remembers_leaf, mode != 2);
                (void) sql_rows("DROP TABLE IF EXISTS u");
                ASSERT_EQ(answer_of(shape.create), "") << shape.what;
                ASSERT_EQ(answer_of(shape.fill), "") << shape.what;
                size_t at = 0;
                for (size_t c = 0; c < checks.size(); c++) {
                    for (; at < checks[c]; at++) {
                        answers[mode].push_back(answer_of(steps[at]));
                        EXPECT_EQ(answers[mode].back(), expected[at])
                            << shape.what << ", seed " << seed << ", " << modes[mode]
                            << ", step " << at << ": " << steps[at];
                    }
                    std::string model;
                    for (int k : models[c])
                        model += (model.empty() ? "" : ", ") + std::to_string(k);
                    EXPECT_EQ(answer_of("SET enable_indexscan = off; SET enable_bitmapscan = off; "
                                        "SELECT id FROM u ORDER BY id"),
                              model)
                        << shape.what << ", seed " << seed << ", after step " << at;
                    EXPECT_EQ(answer_of("SET enable_indexscan = on; SET enable_seqscan = off; "
                                        "SELECT id FROM u WHERE id IS NOT NULL ORDER BY id"),
                              model)
                        << shape.what << ", seed " << seed << ", after step " << at;
                    states[mode].push_back(unique_table_state(shape));
                }
                (void) sql_rows("DROP TABLE u");
            }
            // The first difference of each run from the first.
            for (int mode = 1; mode < 3; mode++) {
                auto step = std::mismatch(answers[0].begin(), answers[0].end(), answers[mode].begin(),
                                          answers[mode].end());
                EXPECT_TRUE(step.first == answers[0].end())
                    << shape.what << ", " << modes[mode] << ", step " << (step.first - answers[0].begin());
                auto state = std::mismatch(states[0].begin(), states[0].end(), states[mode].begin(), states[mode].end());
                EXPECT_TRUE(state.first == states[0].end())
                    << shape.what << ", " << modes[mode] << ", check " << (state.first - states[0].begin()) << ":\n"
                    << *state.first << "\n" << (state.second == states[mode].end() ? "" : *state.second);
            }
        }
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

// Another transaction changes the row of key k (committed before) and holds its transaction open: a
// heap-only update (the row's one entry leads to its new version) or a delete. An insert of k
// with the skip on waits for it, then fails or goes in as the plain check decides: an update
// leaves the key taken either way, a delete frees it only when committed.
void insert_waits_for_a_change_by_another(Template1Harness &harness, int32 k, bool update, const std::string &outcome,
                                          const std::string &expect)
{
    HarnessChild &first = harness.start_backend([k, update](HarnessChild &self) {
        in_transaction([&] {
            UniqueTable t;
            ItemPointerData tid;
            (void) t.insert(k, UNIQUE_CHECK_YES, &tid);
            CommitTransactionCommand();
            StartTransactionCommand();
            if (update) {
                HeapTuple row = t.table.row(k);
                ItemPointerData ctid;
                TransactionId xmax = InvalidTransactionId;
                (void) heap_update(t.table.rel(), &tid, row, &ctid, &xmax, GetCurrentCommandId(true), InvalidSnapshot,
                                   true);
                self.report(HeapTupleHeaderIsHeapOnly(row->t_data) ? "updated in the chain" : "updated elsewhere");
            } else {
                simple_heap_delete(t.table.rel(), &tid);
                self.report("deleted");
            }
            if (self.await() == "commit")
                CommitTransactionCommand();
            else
                AbortCurrentTransaction();
            self.report("ended");
            StartTransactionCommand();
        });
    });
    ASSERT_EQ(first.next_report(), "ready");
    ASSERT_EQ(first.next_report(), "started") << first.stderr_text();
    ASSERT_EQ(first.next_report(), update ? "updated in the chain" : "deleted") << first.stderr_text();

    HarnessChild &second = harness.start_backend([k](HarnessChild &self) {
        in_transaction([&] {
            UniqueTable t;
            bool unique = false;
            std::string err = error_text([&] { unique = t.insert(k, UNIQUE_CHECK_YES); });
            self.report(err == "no error" ? (unique ? "inserted" : "not unique") : err.substr(0, 5));
        });
    });
    ASSERT_EQ(second.next_report(), "ready");
    ASSERT_EQ(second.next_report(), "started") << second.stderr_text();
    EXPECT_EQ(second.next_report(500), "<timeout>") << "the insert waits for the changing transaction";
    first.send(outcome);
    EXPECT_EQ(first.next_report(), "ended");
    EXPECT_EQ(second.next_report(), expect) << second.stderr_text();
    EXPECT_EQ(harness.wait_child(first), 0) << first.stderr_text();
    EXPECT_EQ(harness.wait_child(second), 0) << second.stderr_text();
}

TEST_F(BtreeUniqueAcrossBackends, AnInsertAfterAnotherTransactionsChangeOfTheRowWaitsAndDecidesByItsOutcome)
{
    struct Case {
        bool update;
        const char *outcome;
        const char *expect;
    };
    make_unique_table(*db_);
    int32 k = 7;
    for (Case c : {Case{true, "commit", "23505"}, Case{true, "abort", "23505"}, Case{false, "commit", "inserted"},
                   Case{false, "abort", "23505"}}) {
        SCOPED_TRACE(std::string(c.update ? "update, " : "delete, ") + c.outcome);
        insert_waits_for_a_change_by_another(h(), k++, c.update, c.outcome, c.expect);
    }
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
