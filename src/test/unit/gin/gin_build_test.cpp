// The accumulator of GIN builds and pending-list cleanups (insertion order,
// row lists, copies of by-reference keys, the memory it is charged), and the
// build in a stand-alone backend: the flush after the first row that reaches
// maintenance_work_mem, giving the index one flush gives; a cancel that
// arrives while the keys go into the trees, or before the final flush,
// stops it before the next key; its memory contexts; the placeholder of a
// directly inserted null; a build refused on an index that has a block; a
// key too big even alone refused before it takes a page; a pending-list
// cleanup's flushes at row ends past maintenance_work_mem.
#include "corvex.h"

#include "access/gin_private.h"
#include "access/ginbtree.h"
#include "gin/gin_test_state.h"
#include "heap/heap_table.h"
#include "miscadmin.h"
#include "support/buffer_relation.h"
#include "test_support.h"
#include "utils/memutils.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
using gin_test::create_index;
using gin_test::insert_entry;
using gin_test::tid;

int g_commits = 0;

/* Counts the key insertions that commit; the first one brings a cancel. */
void cancel_after_first_commit(GinTestPoint point, Relation, BlockNumber, GinPageSet *)
{
    if (point != GinTestPoint::Commit)
        return;
    if (g_commits++ == 0) {
        InterruptPending = true;
        QueryCancelPending = true;
    }
}

TEST_F(HeapBackendTest, ACancelStopsTheAccumulatorFlushBeforeTheNextKey)
{
    in_backend([] {
        BufferTestRelation rel(18700);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        GinAccumulator accum;
        ginInitBA(&accum);
        accum.state = &ts.state;
        for (int32 k = 1; k <= 3; k++) {
            ItemPointerData t = tid(1, OffsetNumber(k));
            Datum key = Int32GetDatum(k);
            GinKeyKind kind = KEY_ORDINARY;
            ginInsertBAEntries(&accum, &t, 1, &key, &kind, 1);
        }
        MemoryContext tmp = ginTempContext("test flush");
        g_commits = 0;
        gin_test_hook = cancel_after_first_commit;
        auto err = catch_error_in_subtransaction([&] { ginAccumFlush(&accum, false, tmp, false); });
        gin_test_hook = nullptr;
        MemoryContextDelete(tmp);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "57014");
        EXPECT_EQ(g_commits, 1);
        EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(1), KEY_ORDINARY).size(), 1u);
        EXPECT_TRUE(ginEntryLookup(&ts.state, 1, Int32GetDatum(2), KEY_ORDINARY).empty());
    });
}

/* The entries of an accumulator in walk order: key (int4), kind, rows as "b/o". */
struct WalkedEntry {
    int32 key;
    GinKeyKind kind;
    std::vector<std::string> rows;
    bool operator==(const WalkedEntry &) const = default;
};

std::string row_text(const ItemPointerData &t)
{
    return std::to_string(ItemPointerGetBlockNumber(&t)) + "/" + std::to_string(ItemPointerGetOffsetNumber(&t));
}

std::vector<WalkedEntry> walk(GinAccumulator *accum)
{
    std::vector<WalkedEntry> out;
    ginBeginBAScan(accum);
    OffsetNumber column;
    Datum key;
    GinKeyKind kind;
    uint32 count;
    while (ItemPointerData *tids = ginGetBAEntry(accum, &column, &key, &kind, &count)) {
        WalkedEntry e{kind == KEY_ORDINARY ? DatumGetInt32(key) : 0, kind, {}};
        for (uint32 i = 0; i < count; i++)
            e.rows.push_back(row_text(tids[i]));
        out.push_back(e);
    }
    return out;
}

/* Adds one key for one row. */
void add(GinAccumulator *accum, Datum key, ItemPointerData row, GinKeyKind kind = KEY_ORDINARY)
{
    ginInsertBAEntries(accum, &row, 1, &key, &kind, 1);
}

/* Every entry of the index in key order, with its rows. */
std::vector<WalkedEntry> index_entries(GinState *state)
{
    struct Walk {
        Relation index;
        std::vector<WalkedEntry> out;
    } w{state->index, {}};
    ginForEachEntry(
        state,
        [](GinState *st, IndexTuple itup, void *arg) {
            auto *wk = static_cast<Walk *>(arg);
            GinKeyKind kind;
            Datum key = gintuple_get_key(st, itup, &kind);
            WalkedEntry e{kind == KEY_ORDINARY ? DatumGetInt32(key) : 0, kind, {}};
            std::vector<ItemPointerData> rows;
            ginEntryItems(wk->index, itup, &rows);
            for (const ItemPointerData &t : rows)
                e.rows.push_back(row_text(t));
            wk->out.push_back(e);
        },
        &w);
    return w.out;
}

class GinAccum : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ginInitBA(&accum_);
        accum_.state = &ts_.state;
    }
    ScratchContext cxt_;
    gin_test::TestState ts_{false};
    GinAccumulator accum_;
};

TEST_F(GinAccum, ARowsSortedKeysGoInMiddlesFirst)
{
    struct Case {
        int32 count;
        std::vector<int32> order; /* the keys in the order their entries were taken */
    } cases[] = {
        {0, {}},
        {1, {0}},
        {7, {3, 1, 5, 0, 2, 4, 6}},
        {10, {7, 3, 1, 5, 9, 0, 2, 4, 6, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        SetUp();
        std::vector<Datum> keys;
        std::vector<GinKeyKind> kinds;
        for (int32 k = 0; k < c.count; k++) {
            keys.push_back(Int32GetDatum(k));
            kinds.push_back(KEY_ORDINARY);
        }
        ItemPointerData row = tid(1, 1);
        ginInsertBAEntries(&accum_, &row, 1, keys.data(), kinds.data(), c.count);
        ASSERT_EQ(accum_.chunkUsed, uint32(c.order.size()));
        for (size_t i = 0; i < c.order.size(); i++)
            EXPECT_EQ(DatumGetInt32(accum_.entryChunk[i].key), c.order[i]) << i;
        /* The walk is in key order whatever the insertion order. */
        std::vector<WalkedEntry> got = walk(&accum_);
        ASSERT_EQ(got.size(), size_t(c.count));
        for (int32 k = 0; k < c.count; k++)
            EXPECT_EQ(got[size_t(k)].key, k);
    }
}

TEST_F(GinAccum, RowsThatArriveOutOfOrderAreSortedAndARepeatedRowIsKeptOnce)
{
    for (ItemPointerData t : {tid(2, 1), tid(1, 5), tid(1, 3), tid(1, 5), tid(2, 1)})
        add(&accum_, Int32GetDatum(1), t);
    for (OffsetNumber o = 1; o <= 12; o++) {
        add(&accum_, Int32GetDatum(2), tid(1, o));
        add(&accum_, Int32GetDatum(2), tid(1, o));
    }
    add(&accum_, Datum(0), tid(3, 1), KEY_NULL);
    add(&accum_, Datum(0), tid(4, 1), KEY_EMPTY_ROW);
    /* Entries sit in the chunk in the order they were made; room for 5 rows, doubled as needed. */
    EXPECT_EQ(accum_.entryChunk[0].capacity, 5u);
    EXPECT_EQ(accum_.entryChunk[1].capacity, 40u);
    EXPECT_EQ(accum_.entryChunk[1].count, 24u);
    std::vector<std::string> twelve;
    for (int o = 1; o <= 12; o++)
        twelve.push_back("1/" + std::to_string(o));
    std::vector<WalkedEntry> want = {
        {1, KEY_ORDINARY, {"1/3", "1/5", "2/1"}},
        {2, KEY_ORDINARY, twelve},
        {0, KEY_NULL, {"3/1"}},
        {0, KEY_EMPTY_ROW, {"4/1"}},
    };
    EXPECT_EQ(walk(&accum_), want);
}

TEST_F(GinAccum, UsedMemoryIsWhatTheEntriesListsAndChunksTookAndANewChunkComesAfter2048)
{
    add(&accum_, Int32GetDatum(1), tid(1, 1));
    int64 chunk = accum_.usedMemory - int64(GetMemoryChunkSpace(accum_.entryChunk[0].tids));
    EXPECT_GE(chunk, int64(2048 * sizeof(GinAccumEntry)));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(accum_.entryChunk) % 64, 0u);
    /* The sixth row outgrows the list: the old allocation is no longer charged, the new one is. */
    Size five = GetMemoryChunkSpace(accum_.entryChunk[0].tids);
    for (OffsetNumber o = 2; o <= 6; o++)
        add(&accum_, Int32GetDatum(1), tid(1, o));
    EXPECT_GT(GetMemoryChunkSpace(accum_.entryChunk[0].tids), five);
    EXPECT_EQ(accum_.usedMemory, chunk + int64(GetMemoryChunkSpace(accum_.entryChunk[0].tids)));
    for (int32 k = 2; k <= 2048; k++)
        add(&accum_, Int32GetDatum(k), tid(1, 1));
    GinAccumEntry *first = accum_.entryChunk;
    EXPECT_EQ(accum_.chunkUsed, 2048u);
    add(&accum_, Int32GetDatum(2049), tid(1, 1));
    EXPECT_NE(accum_.entryChunk, first);
    EXPECT_EQ(accum_.chunkUsed, 1u);
    int64 lists = 0;
    for (uint32 i = 0; i < 2048; i++)
        lists += int64(GetMemoryChunkSpace(first[i].tids));
    lists += int64(GetMemoryChunkSpace(accum_.entryChunk[0].tids));
    EXPECT_EQ(accum_.usedMemory, 2 * chunk + lists);
    EXPECT_EQ(walk(&accum_).size(), 2049u);
}

class GinBuild : public HeapBackendTest {};

TEST_F(GinBuild, ByReferenceKeysAreCopiedAndChargedAndValueKeysAreNot)
{
    in_backend([] {
        gin_test::TestState ts(true);
        GinAccumulator accum;
        ginInitBA(&accum);
        accum.state = &ts.state;
        /* The caller's key is overwritten after the call: the accumulator must hold its own. */
        text *source = cstring_to_text("apple");
        add(&accum, PointerGetDatum(source), tid(1, 1));
        int64 before = accum.usedMemory;
        add(&accum, PointerGetDatum(source), tid(1, 2));
        EXPECT_EQ(accum.usedMemory, before) << "an existing key is not copied again";
        memset(VARDATA(source), 'X', 5);
        GinAccumEntry &e = accum.entryChunk[0];
        EXPECT_NE(DatumGetPointer(e.key), static_cast<void *>(source));
        /* Against an int4 key's accumulator: the same but for the key's copy. */
        gin_test::TestState ints(false);
        GinAccumulator byValue;
        ginInitBA(&byValue);
        byValue.state = &ints.state;
        add(&byValue, Int32GetDatum(7), tid(1, 1));
        add(&byValue, Int32GetDatum(7), tid(1, 2));
        EXPECT_EQ(DatumGetInt32(byValue.entryChunk[0].key), 7);
        EXPECT_EQ(accum.usedMemory - byValue.usedMemory, int64(GetMemoryChunkSpace(DatumGetPointer(e.key))));
        ginBeginBAScan(&accum);
        OffsetNumber column;
        Datum key;
        GinKeyKind kind;
        uint32 count;
        ASSERT_NE(ginGetBAEntry(&accum, &column, &key, &kind, &count), nullptr);
        EXPECT_EQ(std::string(text_to_cstring(DatumGetTextPP(key))), "apple");
        EXPECT_EQ(count, 2u);
    });
}

/* A build over ts's state into rel; rows give the keys (none: a null value) of row i, in row order. */
struct TestBuild {
    GinBuildContext bs;
    explicit TestBuild(const GinState &state)
    {
        bs.state = state;
        ginBuildBegin(&bs);
    }
    /* Feeds row number i; returns the accumulator's charge after it. */
    int64 row(uint32 i, const std::vector<int32> &keys, bool isNull)
    {
        gin_test::g_keys = keys;
        HeapTupleData htup;
        memset(&htup, 0, sizeof(htup));
        htup.t_self = tid(i / 50 + 1, OffsetNumber(i % 50 + 1));
        Datum value = Datum(0);
        ginBuildCallback(bs.state.index, &htup, &value, &isNull, true, &bs);
        return bs.accumulator.usedMemory;
    }
};

/* Row i's keys: many rows share each key, so that keys recur across flushes. */
std::vector<int32> keys_of(uint32 i)
{
    return {int32(i % 97), int32(100 + i % 13), int32(1000 + i)};
}

TEST_F(GinBuild, AccumulatorFlushesAfterTheFirstRowReachingTheLimitAndGivesTheSameIndexAsOneFlush)
{
    in_backend([] {
        constexpr uint32 kRows = 3000;
        BufferTestRelation oneRel(18701), manyRel(18702);
        gin_test::TestState one(false), many(false);
        one.state.index = oneRel.get();
        many.state.index = manyRel.get();
        create_index(oneRel.get(), false);
        create_index(manyRel.get(), false);
        int saved = maintenance_work_mem;

        /* One flush at the end: the charge after each row, and the keys extracted. */
        maintenance_work_mem = 1 << 30;
        std::vector<int64> charge;
        double extracted = 0;
        {
            TestBuild b(one.state);
            EXPECT_STREQ(b.bs.tempContext->name, "Gin build temporary context");
            EXPECT_EQ(b.bs.tempContext->parent, CurrentMemoryContext);
            EXPECT_STREQ(b.bs.extractContext->name, "Gin build temporary context for user-defined function");
            EXPECT_EQ(b.bs.extractContext->parent, b.bs.tempContext);
            for (uint32 i = 0; i < kRows; i++) {
                /* Every 10th row a null value, every 10th from 5 on a value without keys: one placeholder each. */
                bool isNull = i % 10 == 0;
                std::vector<int32> keys = i % 10 == 5 ? std::vector<int32>{} : keys_of(i);
                charge.push_back(b.row(i, keys, isNull));
                extracted += (isNull || keys.empty()) ? 1 : double(keys.size());
            }
            EXPECT_EQ(b.bs.indexedEntryCount, extracted);
            ginBuildEnd(&b.bs);
        }

        /* A limit that row k reaches and row k - 1 does not, a whole number of kB. */
        size_t k = 200;
        while (k < charge.size() && !((charge[k] / 1024) * 1024 > charge[k - 1]))
            k++;
        ASSERT_LT(k, size_t(kRows) / 3);
        maintenance_work_mem = int(charge[k] / 1024);
        int flushes = 0;
        {
            TestBuild b(many.state);
            for (uint32 i = 0; i < kRows; i++) {
                bool isNull = i % 10 == 0;
                std::vector<int32> keys = i % 10 == 5 ? std::vector<int32>{} : keys_of(i);
                int64 after = b.row(i, keys, isNull);
                if (after == 0)
                    flushes++;
                if (i < k) {
                    ASSERT_EQ(after, charge[i]) << "row " << i << " below the limit flushed";
                }
                if (i == k) {
                    ASSERT_EQ(after, 0) << "row " << i << " reached the limit and did not flush";
                }
            }
            EXPECT_EQ(b.bs.indexedEntryCount, extracted);
            ginBuildEnd(&b.bs);
        }
        maintenance_work_mem = saved;
        EXPECT_GE(flushes, 2);
        std::vector<WalkedEntry> want = index_entries(&one.state);
        EXPECT_EQ(want.size(), 97u + 13u + kRows * 8 / 10 + 2);
        EXPECT_EQ(index_entries(&many.state), want);
    });
}

/*
 * A key on every row grows one posting tree at its right end; a build fills
 * each leaf but the last completely, where a split outside a build halves it.
 */
TEST_F(GinBuild, ABuildFillsThePostingLeavesOfAKeyOnEveryRow)
{
    in_backend([] {
        constexpr uint32 kRows = GIN_MAX_LEAF_ITEMS * 5 + 10;
        BufferTestRelation rel(18706);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        {
            TestBuild b(ts.state);
            for (uint32 i = 0; i < kRows; i++)
                b.row(i, {7}, false);
            ginBuildEnd(&b.bs);
        }
        IndexTuple itup = ginEntryFind(&ts.state, 1, Int32GetDatum(7), KEY_ORDINARY);
        ASSERT_NE(itup, nullptr);
        ASSERT_TRUE(GinIsPostingTree(itup));
        GinPostingTreeCursor *cursor = ginPrepareScanPostingTree(rel.get(), GinGetPostingTree(itup), true);
        Buffer buf = ginScanBeginPostingTree(cursor);
        cursor->stack->buffer = InvalidBuffer;
        freeGinBtreeStack(cursor->stack);
        std::vector<uint32> leaves;
        for (; buf != InvalidBuffer; buf = ginStepRight(rel.get(), buf))
            leaves.push_back(GinPageGetSpecial(BufferGetPage(buf))->itemCount);
        std::vector<uint32> want(5, uint32(GIN_MAX_LEAF_ITEMS));
        want.push_back(10);
        EXPECT_EQ(leaves, want);
    });
}

TEST_F(GinBuild, ACancelPendingWhenTheFinalFlushStartsStopsItBeforeTheFirstKey)
{
    in_backend([] {
        BufferTestRelation rel(18703);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        TestBuild b(ts.state);
        for (uint32 i = 0; i < 20; i++)
            b.row(i, keys_of(i), false);
        InterruptPending = true;
        QueryCancelPending = true;
        auto err = catch_error_in_subtransaction([&] { ginBuildEnd(&b.bs); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "57014");
        EXPECT_TRUE(index_entries(&ts.state).empty());
    });
}

TEST_F(GinBuild, ADirectInsertionOfANullValueAddsOneNullRowEntry)
{
    in_backend([] {
        BufferTestRelation rel(18704);
        gin_test::TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        ItemPointerData t = tid(3, 4);
        GinPageSet set;
        ginHeapTupleInsert(&ts.state, &set, 1, Datum(0), true, &t);
        std::vector<WalkedEntry> want = {{0, KEY_NULL_ROW, {"3/4"}}};
        EXPECT_EQ(index_entries(&ts.state), want);
    });
}

TEST_F(GinBuild, BuildingAnIndexThatHasABlockFailsAndWritesNothing)
{
    in_backend([] {
        BufferTestRelation rel(18705);
        rel.extend(1);
        Buffer buf = ReadBuffer(rel.get(), 0);
        std::vector<char> before(BufferGetPage(buf), BufferGetPage(buf) + BLCKSZ);
        ReleaseBuffer(buf);
        auto err = catch_error_in_subtransaction([&] {
            DirectFunctionCall3(ginbuild, PointerGetDatum(nullptr), PointerGetDatum(rel.get()),
                                PointerGetDatum(nullptr));
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "index \"18705\" already contains data");
        EXPECT_EQ(RelationGetNumberOfBlocks(rel.get()), 1u);
        buf = ReadBuffer(rel.get(), 0);
        EXPECT_EQ(memcmp(before.data(), BufferGetPage(buf), BLCKSZ), 0);
        ReleaseBuffer(buf);
    });
}

/* A text key of n bytes no two of whose 32-byte runs are alike, as stored (plain) in the test state. */
Datum long_key(size_t n)
{
    std::string s;
    for (uint32 i = 0; s.size() < n; i++)
        s += std::to_string(1000000007u * i) + "-";
    s.resize(n);
    return PointerGetDatum(cstring_to_text(s.c_str()));
}

/* An extractValue procedure whose one key is the value itself. */
Datum extract_the_value(QX_FUNCTION_ARGS)
{
    *reinterpret_cast<int32 *>(QX_GETARG_POINTER(1)) = 1;
    Datum *keys = palloc_array<Datum>(1);
    keys[0] = QX_GETARG_DATUM(0);
    QX_RETURN_POINTER(keys);
}

/*
 * A key whose tuple without identifiers is one byte past the largest entry
 * is refused before a posting tree is made for it: failed insertions,
 * directly or into the pending list, leave the index its length. The key at
 * the limit still gets its posting tree, since no identifier fits beside it.
 */
TEST_F(GinBuild, AKeyTooBigEvenAloneIsRefusedBeforeAnyPageIsTaken)
{
    in_backend([] {
        BufferTestRelation rel(18708);
        gin_test::TestState ts(true);
        gin_test::set_function(&ts.state.extractValueProc[0], extract_the_value, 3);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        /* The key-only tuple: an 8-byte header and the 4-byte length word before the key, rounded to 8. */
        constexpr size_t kLargest = GIN_MAX_ITEM_SIZE - 12;
        BlockNumber before = RelationGetNumberOfBlocks(rel.get());
        for (int attempt = 0; attempt < 3; attempt++) {
            SCOPED_TRACE(attempt);
            ItemPointerData t = tid(1, OffsetNumber(attempt + 1));
            auto direct = catch_error_in_subtransaction([&] {
                insert_entry(&ts.state, long_key(kLargest + 1), KEY_ORDINARY, &t, 1);
            });
            ASSERT_TRUE(direct.has_value());
            EXPECT_EQ(direct->sqlstate_text(), "54000");
            EXPECT_EQ(direct->message, "index row size 2720 exceeds maximum 2712 for index \"18708\"");
            auto pending = catch_error_in_subtransaction([&] {
                GinPendingBatch batch;
                ginHeapTupleFastCollect(&ts.state, &batch, 1, long_key(kLargest + 1), false, &t);
                ginHeapTupleFastInsert(&ts.state, batch);
            });
            ASSERT_TRUE(pending.has_value());
            EXPECT_EQ(pending->sqlstate_text(), "54000");
            EXPECT_EQ(RelationGetNumberOfBlocks(rel.get()), before);
        }
        ItemPointerData t = tid(2, 1);
        insert_entry(&ts.state, long_key(kLargest), KEY_ORDINARY, &t, 1);
        EXPECT_EQ(RelationGetNumberOfBlocks(rel.get()), before + 1);
        IndexTuple entry = ginEntryFind(&ts.state, 1, long_key(kLargest), KEY_ORDINARY);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(GinIsPostingTree(entry));
        EXPECT_EQ(ginEntryLookup(&ts.state, 1, long_key(kLargest), KEY_ORDINARY).size(), 1u);
    });
}

int g_cleanup_flushes = 0;

void count_cleanup_flushes(GinTestPoint point, Relation, BlockNumber, GinPageSet *)
{
    if (point == GinTestPoint::CleanupFlushed)
        g_cleanup_flushes++;
}

TEST_F(GinBuild, ACleanupFlushesAtEachRowEndPastMaintenanceWorkMemAndOnceWithinIt)
{
    struct Case {
        int limitKb;
        bool once;
    } cases[] = {{1 << 20, true}, {64, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limitKb);
        in_backend([c] {
            BufferTestRelation rel(c.once ? 18706 : 18707);
            gin_test::TestState ts(false);
            ts.state.index = rel.get();
            create_index(rel.get(), false);
            /* A work_mem the list never outgrows: only the explicit cleanup moves the rows. */
            work_mem = 1 << 20;
            for (uint32 i = 0; i < 3000; i++)
                gin_test::fast_insert(&ts.state, {int32(i), int32(100000 + i % 50)}, i);
            maintenance_work_mem = c.limitKb;
            g_cleanup_flushes = 0;
            gin_test_hook = count_cleanup_flushes;
            ginInsertCleanup(&ts.state, false, nullptr);
            gin_test_hook = nullptr;
            if (c.once) {
                EXPECT_EQ(g_cleanup_flushes, 1);
            } else {
                EXPECT_GT(g_cleanup_flushes, 3);
            }
            EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(1234), KEY_ORDINARY).size(), 1u);
            EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(100007), KEY_ORDINARY).size(), 60u);
            EXPECT_EQ(index_entries(&ts.state).size(), 3050u);
            GinIndexCounts counts{};
            ginGetStats(rel.get(), &counts);
            EXPECT_EQ(counts.pendingPageCount, 0u);
        });
    }
}

} // namespace
