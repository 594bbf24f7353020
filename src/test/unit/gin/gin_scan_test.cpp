// GIN bitmap scans in a stand-alone backend over a test operator class of
// int4 keys: conditions that cannot match, the hidden entries of the search
// modes and the scan without conditions, old-format indexes, entries shared
// between conditions, lossy pages, a pending row whose tuples take two list
// pages, a damaged list whose row continues on no page of its own, and a
// posting-tree stream whose pinned leaf vacuum deletes.
#include "corvex.h"

#include "access/gin_private.h"
#include "access/ginbtree.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "gin/gin_test_state.h"
#include "heap/heap_table.h"
#include "nodes/tidbitmap.h"
#include "storage/indexfsm.h"
#include "support/buffer_relation.h"
#include "test_support.h"
#include "utils/errcodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {
using gin_test::create_index;
using gin_test::insert_entry;
using gin_test::tid;

/* What extractQuery gives for the query argument i: g_queries[i]. */
struct Query {
    std::vector<int32> keys;
    int32 mode = MODE_MATCH_KEYS;
    bool partial = false; /* every key a partial match: the keys from it to it + 9 */
    bool extra = false;   /* every key carries extra data */
};
std::vector<Query> g_queries;
int g_extractCalls = 0;
int g_consistentCalls = 0;
/* The consistent rule: every user key present (none: the hidden entry), else any entry. */
bool g_all = true;

Datum test_extract_query(QX_FUNCTION_ARGS)
{
    g_extractCalls++;
    const Query &q = g_queries[size_t(QX_GETARG_INT32(0))];
    *reinterpret_cast<int32 *>(QX_GETARG_POINTER(1)) = int32(q.keys.size());
    *reinterpret_cast<int32 *>(QX_GETARG_POINTER(6)) = q.mode;
    if (q.keys.empty())
        QX_RETURN_POINTER(nullptr);
    Datum *keys = palloc_array<Datum>(q.keys.size());
    for (size_t i = 0; i < q.keys.size(); i++)
        keys[i] = Int32GetDatum(q.keys[i]);
    if (q.partial) {
        bool *partial = palloc_array<bool>(q.keys.size());
        std::fill(partial, partial + q.keys.size(), true);
        *reinterpret_cast<bool **>(QX_GETARG_POINTER(3)) = partial;
    }
    if (q.extra) {
        Pointer *extra = palloc_array<Pointer>(q.keys.size());
        for (size_t i = 0; i < q.keys.size(); i++)
            extra[i] = static_cast<Pointer>(palloc0(4));
        *reinterpret_cast<Pointer **>(QX_GETARG_POINTER(4)) = extra;
    }
    QX_RETURN_POINTER(keys);
}

Datum test_consistent(QX_FUNCTION_ARGS)
{
    g_consistentCalls++;
    auto check = reinterpret_cast<bool *>(QX_GETARG_POINTER(0));
    int32 nkeys = QX_GETARG_INT32(3);
    bool hidden = g_queries[size_t(QX_GETARG_INT32(2))].mode != MODE_MATCH_KEYS;
    *reinterpret_cast<bool *>(QX_GETARG_POINTER(5)) = false;
    bool all = true, any = false;
    for (int32 i = 0; i < std::max(nkeys, 1); i++)
        all &= check[i];
    for (int32 i = 0; i < nkeys + (hidden ? 1 : 0); i++)
        any |= check[i];
    QX_RETURN_BOOL(g_all ? all : any);
}

Datum test_compare_partial(QX_FUNCTION_ARGS)
{
    int32 q = QX_GETARG_INT32(0), k = QX_GETARG_INT32(1);
    QX_RETURN_INT32(k < q ? -1 : k >= q + 10 ? 1 : 0);
}

struct ScanState : gin_test::TestState {
    ScanState() : TestState(false)
    {
        gin_test::set_function(&state.extractQueryProc[0], test_extract_query, 7);
        gin_test::set_function(&state.consistentProc[0], test_consistent, 8);
        gin_test::set_function(&state.comparePartialProc[0], test_compare_partial, 4);
        state.partialMatchable[0] = true;
        g_queries.clear();
        g_extractCalls = g_consistentCalls = 0;
        g_all = true;
    }
};

/* A scan handle over the test state, as ginbeginscan makes one from the catalogs. */
IndexScanHandle *begin_scan(GinState *state, const std::vector<ScanKeyData> &keys)
{
    IndexScanHandle *scan = RelationGetIndexScan(state->index, int(keys.size()), 0);
    auto so = palloc0_object<GinScanState>();
    so->state = *state;
    so->tempContext = ginTempContext("Gin scan temporary context");
    so->keyContext = ginTempContext("Gin scan key context");
    scan->am_state = so;
    for (size_t i = 0; i < keys.size(); i++)
        scan->keys[i] = keys[i];
    return scan;
}

ScanKeyData condition(int32 query, uint16 strategy = 1, bool isNull = false)
{
    ScanKeyData k;
    memset(&k, 0, sizeof(k));
    k.sk_attno = 1;
    k.sk_strategy = strategy;
    k.sk_argument = Int32GetDatum(query);
    k.sk_flags = isNull ? SK_ISNULL : 0;
    return k;
}

/* One row (block, offset, recheck) of a result bitmap; a lossy page has offset 0. */
using Row = std::tuple<BlockNumber, OffsetNumber, bool>;

std::vector<Row> rows_of(TIDBitmap *tbm)
{
    std::vector<Row> out;
    TidBitmapIterator *it = tbm_begin_iterate(tbm);
    for (TidBitmapPage *pg = tbm_iterate(it); pg != nullptr; pg = tbm_iterate(it)) {
        if (pg->tuple_count < 0)
            out.emplace_back(pg->page, 0, true);
        for (int32 j = 0; j < pg->tuple_count; j++)
            out.emplace_back(pg->page, pg->offsets[j], pg->needs_recheck);
    }
    tbm_end_iterate(it);
    return out;
}

/* The rows a scan with these conditions returns, and its count. */
std::vector<Row> scan_rows(GinState *state, const std::vector<ScanKeyData> &keys, int64 *count = nullptr)
{
    IndexScanHandle *scan = begin_scan(state, keys);
    TIDBitmap *tbm = tbm_create(int64(64) * 1024 * 1024);
    int64 n = DatumGetInt64(DirectFunctionCall2(gingetbitmap, PointerGetDatum(scan), PointerGetDatum(tbm)));
    if (count != nullptr)
        *count = n;
    std::vector<Row> rows = rows_of(tbm);
    tbm_free(tbm);
    DirectFunctionCall1(ginendscan, PointerGetDatum(scan));
    return rows;
}

class GinScan : public HeapBackendTest {};

TEST_F(GinScan, ANullArgumentOrNoKeysInModeZeroMatchNothingWithoutReadingTheIndex)
{
    in_backend([] {
        /* The index has no pages at all: reading any of it would fail. */
        BufferTestRelation rel(18600);
        ScanState ts;
        ts.state.index = rel.get();
        g_queries = {{{1, 2}}, {{}}};
        int64 n = -1;
        EXPECT_TRUE(scan_rows(&ts.state, {condition(0, 1, true)}, &n).empty());
        EXPECT_EQ(n, 0);
        EXPECT_EQ(g_extractCalls, 0);
        EXPECT_TRUE(scan_rows(&ts.state, {condition(1)}, &n).empty());
        EXPECT_EQ(n, 0);
        /* A later null argument makes the whole conjunction unsatisfiable. */
        EXPECT_TRUE(scan_rows(&ts.state, {condition(0), condition(0, 1, true)}).empty());
        EXPECT_EQ(g_consistentCalls, 0);
    });
}

TEST_F(GinScan, HiddenEntriesAndTheScanWithoutConditions)
{
    in_backend([] {
        BufferTestRelation rel(18601);
        ScanState ts;
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        insert_entry(&ts.state, Int32GetDatum(1), KEY_ORDINARY, {tid(1, 1), tid(2, 1)});
        insert_entry(&ts.state, Int32GetDatum(2), KEY_ORDINARY, {tid(1, 2)});
        insert_entry(&ts.state, Datum(0), KEY_NULL, {tid(5, 1)});
        insert_entry(&ts.state, Datum(0), KEY_EMPTY_ROW, {tid(3, 1)});
        insert_entry(&ts.state, Datum(0), KEY_NULL_ROW, {tid(4, 1)});
        /* A row still in the pending list: key 1. */
        gin_test::fast_insert(&ts.state, {1}, 599);
        const Row pendingRow{6, 100, false};
        g_queries = {{{}, MODE_ALL_NON_NULL}, {{2}, MODE_ADD_EMPTY_ROWS}, {{}, 7}};
        struct Case {
            const char *name;
            std::vector<ScanKeyData> keys;
            bool all;
            std::vector<Row> want;
        } cases[] = {
            {"mode 2: every non-null row", {condition(0)}, true,
             {{1, 1, false}, {1, 2, false}, {2, 1, false}, {3, 1, false}, {5, 1, false}, pendingRow}},
            {"mode 1: the key's rows and the empty ones", {condition(1)}, false, {{1, 2, false}, {3, 1, false}}},
            {"a mode out of range counts as 2", {condition(2)}, true,
             {{1, 1, false}, {1, 2, false}, {2, 1, false}, {3, 1, false}, {5, 1, false}, pendingRow}},
        };
        for (const Case &c : cases) {
            g_all = c.all;
            EXPECT_EQ(scan_rows(&ts.state, c.keys), c.want) << c.name;
        }
        g_consistentCalls = 0;
        int64 n = 0;
        std::vector<Row> all = scan_rows(&ts.state, {}, &n);
        std::vector<Row> want{{1, 1, false}, {1, 2, false}, {2, 1, false}, {3, 1, false},
                              {4, 1, false}, {5, 1, false}, pendingRow};
        EXPECT_EQ(all, want);
        EXPECT_EQ(n, 7);
        EXPECT_EQ(g_consistentCalls, 0);

        /* An index of the first format lacks the placeholders: such scans refuse it. */
        Buffer meta = ReadBuffer(rel.get(), GIN_METAPAGE_BLKNO);
        LockBuffer(meta, CONTENT_EXCLUSIVE);
        GinPageGetMeta(BufferGetPage(meta))->formatVersion = 0;
        MarkBufferDirty(meta);
        UnlockReleaseBuffer(meta);
        for (const std::vector<ScanKeyData> &keys : {std::vector<ScanKeyData>{}, {condition(0)}}) {
            auto err = catch_error_in_subtransaction([&] { scan_rows(&ts.state, keys); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
            EXPECT_EQ(err->message, "old GIN indexes do not support whole-index scans nor searches for nulls");
            EXPECT_EQ(err->hint, "To fix this, do REINDEX INDEX \"18601\".");
        }
        /* Searching ordinary keys needs no placeholder. */
        g_queries = {{{2}}};
        g_all = true;
        EXPECT_EQ(scan_rows(&ts.state, {condition(0)}), (std::vector<Row>{{1, 2, false}}));
    });
}

/* A rescan's conditions replace the old ones: the keys are built again at the next bitmap request. */
TEST_F(GinScan, ARescanAnswersItsNewConditions)
{
    in_backend([] {
        BufferTestRelation rel(18606);
        ScanState ts;
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        insert_entry(&ts.state, Int32GetDatum(5), KEY_ORDINARY, {tid(1, 1), tid(2, 1)});
        insert_entry(&ts.state, Int32GetDatum(6), KEY_ORDINARY, {tid(3, 1)});
        g_queries = {{{5}}, {{6}}};
        IndexScanHandle *scan = begin_scan(&ts.state, {condition(0)});
        auto run = [&] {
            TIDBitmap *tbm = tbm_create(int64(1024) * 1024);
            DirectFunctionCall2(gingetbitmap, PointerGetDatum(scan), PointerGetDatum(tbm));
            std::vector<Row> rows = rows_of(tbm);
            tbm_free(tbm);
            return rows;
        };
        EXPECT_EQ(run(), (std::vector<Row>{{1, 1, false}, {2, 1, false}}));
        ScanKeyData next = condition(1);
        DirectFunctionCall5Coll(ginrescan, InvalidOid, PointerGetDatum(scan), PointerGetDatum(&next), Int32GetDatum(1),
                            PointerGetDatum(nullptr), Int32GetDatum(0));
        EXPECT_EQ(static_cast<GinScanState *>(scan->am_state)->keys, nullptr);
        EXPECT_EQ(run(), (std::vector<Row>{{3, 1, false}}));
        DirectFunctionCall1(ginendscan, PointerGetDatum(scan));
        EXPECT_EQ(scan->am_state, nullptr);
    });
}

TEST_F(GinScan, ConditionsOnOneKeyShareItsEntryUnlessItCarriesExtraData)
{
    in_backend([] {
        BufferTestRelation rel(18602);
        ScanState ts;
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        insert_entry(&ts.state, Int32GetDatum(5), KEY_ORDINARY, {tid(1, 1), tid(2, 1)});
        insert_entry(&ts.state, Int32GetDatum(6), KEY_ORDINARY, {tid(2, 1)});
        Query shared{{5, 6}}, alone{{5}}, extra{{5, 6}, MODE_MATCH_KEYS, false, true};
        struct Case {
            const char *name;
            std::vector<Query> queries;
            std::vector<uint16> strategies;
            uint32 entries;
        } cases[] = {
            {"same keys, same strategy", {shared, alone}, {1, 1}, 2},
            {"another strategy", {shared, alone}, {1, 2}, 3},
            {"extra data", {extra, alone}, {1, 1}, 3},
            {"extra data on both", {extra, extra}, {1, 1}, 4},
        };
        for (const Case &c : cases) {
            g_queries = c.queries;
            std::vector<ScanKeyData> keys{condition(0, c.strategies[0]), condition(1, c.strategies[1])};
            IndexScanHandle *scan = begin_scan(&ts.state, keys);
            auto so = static_cast<GinScanState *>(scan->am_state);
            ginNewScanKey(scan);
            EXPECT_EQ(so->keyCount, 2u) << c.name;
            EXPECT_EQ(so->entryCount, c.entries) << c.name;
            DirectFunctionCall1(ginendscan, PointerGetDatum(scan));
            EXPECT_EQ(scan_rows(&ts.state, keys), (std::vector<Row>{{2, 1, false}})) << c.name;
        }
    });
}

TEST_F(GinScan, EntriesOnALossyPageGiveTheWholePageToRecheck)
{
    in_backend([] {
        BufferTestRelation rel(18603);
        ScanState ts;
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        /* Keys 100 to 109 in a row of each of 5000 heap pages: a partial match of 100 or 105 overflows 64kB. */
        const BlockNumber pages = 5000;
        for (int32 k = 100; k < 110; k++) {
            std::vector<ItemPointerData> rows;
            for (BlockNumber b = 0; b < pages; b++)
                rows.push_back(tid(b, OffsetNumber(k - 99)));
            insert_entry(&ts.state, Int32GetDatum(k), KEY_ORDINARY, rows);
        }
        /* Key 200 in a row of each page that no key of the partial matches holds. */
        std::vector<ItemPointerData> others;
        for (BlockNumber b = 0; b < pages; b++)
            others.push_back(tid(b, 30));
        insert_entry(&ts.state, Int32GetDatum(200), KEY_ORDINARY, others);
        work_mem = 64;
        std::vector<BlockNumber> every;
        for (BlockNumber b = 0; b < pages; b++)
            every.push_back(b);
        auto pagesOf = [](const std::vector<Row> &rows) {
            std::vector<BlockNumber> blocks;
            for (const Row &r : rows)
                if (blocks.empty() || blocks.back() != std::get<0>(r))
                    blocks.push_back(std::get<0>(r));
            return blocks;
        };
        /* One partial match: the bitmap's lossy pages come whole, the others as their rows. */
        g_queries = {{{100}, MODE_MATCH_KEYS, true}, {{100, 105}, MODE_MATCH_KEYS, true}, {{200}}};
        std::vector<Row> one = scan_rows(&ts.state, {condition(0)});
        EXPECT_EQ(pagesOf(one), every);
        std::vector<BlockNumber> lossyPages;
        for (const Row &r : one)
            if (std::get<1>(r) == 0)
                lossyPages.push_back(std::get<0>(r));
        ASSERT_GT(lossyPages.size(), 0u);
        ASSERT_LT(lossyPages.size(), size_t(pages));
        /* Two entries lossy on a page, ANDed: only the heap can tell, so the page comes whole. */
        std::vector<Row> two = scan_rows(&ts.state, {condition(1)});
        EXPECT_EQ(pagesOf(two), every);
        size_t lossy = 0;
        for (const Row &r : two) {
            OffsetNumber off = std::get<1>(r);
            lossy += off == 0;
            EXPECT_TRUE(off == 0 || (off >= 6 && off <= 10)) << std::get<0>(r) << "/" << off;
        }
        EXPECT_GT(lossy, 0u);
        /* ANDed with the exact key: its row on each lossy page, to recheck; the exact pages lack it. */
        std::vector<Row> want;
        for (BlockNumber b : lossyPages)
            want.emplace_back(b, 30, true);
        EXPECT_EQ(scan_rows(&ts.state, {condition(0), condition(2)}), want);
        work_mem = 1024;
    });
}

/* A new index whose pending list holds row 0 with key 3, then row 1 with keys 0 to 999 on pages of its own. */
void pending_rows_small_and_big(GinState *state)
{
    create_index(state->index, false);
    std::vector<int32> many;
    for (int32 k = 0; k < 1000; k++)
        many.push_back(k);
    gin_test::fast_insert(state, {3}, 0);
    gin_test::fast_insert(state, many, 1);
}

TEST_F(GinScan, APendingRowWhoseTuplesTakeTwoPagesIsJudgedOnceWithMatchesFromBoth)
{
    in_backend([] {
        BufferTestRelation rel(18604);
        ScanState ts;
        ts.state.index = rel.get();
        pending_rows_small_and_big(&ts.state);
        gin_test::fast_insert(&ts.state, {999}, 2);
        Buffer meta = ReadBuffer(rel.get(), GIN_METAPAGE_BLKNO);
        uint32 listPages = GinPageGetMeta(BufferGetPage(meta))->pendingPageCount;
        ReleaseBuffer(meta);
        ASSERT_GE(listPages, 3u);
        g_queries = {{{0, 999}}, {{3}}, {{0, 5000}}};
        g_consistentCalls = 0;
        EXPECT_EQ(scan_rows(&ts.state, {condition(0)}), (std::vector<Row>{{1, 2, false}}));
        /* The big row once, and the last row, which holds one of the keys. */
        EXPECT_EQ(g_consistentCalls, 2);
        EXPECT_EQ(scan_rows(&ts.state, {condition(1)}), (std::vector<Row>{{1, 1, false}, {1, 2, false}}));
        EXPECT_TRUE(scan_rows(&ts.state, {condition(2)}).empty());
        /* The partial match of 995 finds 999 in the big row's last page, and in the last row. */
        g_queries = {{{995}, MODE_MATCH_KEYS, true}};
        EXPECT_EQ(scan_rows(&ts.state, {condition(0)}), (std::vector<Row>{{1, 2, false}, {1, 3, false}}));
    });
}

/*
 * A damaged pending list: the big row's first page, which does not end the
 * row, links to no page, or to a page where another row begins. The scan
 * refuses to judge the row on half its keys.
 */
TEST_F(GinScan, APendingRowWhoseTuplesContinueOnNoPageOfItsOwnIsAnError)
{
    for (bool toOtherRow : {false, true}) {
        SCOPED_TRACE(toOtherRow ? "links to another row's page" : "links to no page");
        in_backend([toOtherRow] {
            BufferTestRelation rel(toOtherRow ? 18618 : 18619);
            ScanState ts;
            ts.state.index = rel.get();
            pending_rows_small_and_big(&ts.state);
            Buffer meta = ReadBuffer(rel.get(), GIN_METAPAGE_BLKNO);
            BlockNumber head = GinPageGetMeta(BufferGetPage(meta))->pendingHead;
            ReleaseBuffer(meta);
            Buffer buf = ReadBuffer(rel.get(), head);
            BlockNumber first = GinPageGetSpecial(BufferGetPage(buf))->rightLink;
            ReleaseBuffer(buf);
            buf = ReadBuffer(rel.get(), first);
            LockBuffer(buf, CONTENT_EXCLUSIVE);
            GinPageSpecial *sp = GinPageGetSpecial(BufferGetPage(buf));
            ASSERT_EQ(sp->flags & GIN_PAGE_ROW_END, 0);
            ASSERT_NE(sp->rightLink, InvalidBlockNumber);
            sp->rightLink = toOtherRow ? head : InvalidBlockNumber;
            MarkBufferDirty(buf);
            UnlockReleaseBuffer(buf);
            g_queries = {{{5}}};
            auto err = catch_error_in_subtransaction([&] { scan_rows(&ts.state, {condition(0)}); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, "could not find additional pending pages for same heap tuple");
        });
    }
}

/* The hook calls the test's function once; its own calls into GIN see no hook. */
std::function<void(BlockNumber)> g_onBatch;
void batch_hook(GinTestPoint point, Relation, BlockNumber blkno, GinPageSet *)
{
    if (point != GinTestPoint::ScanBatch || !g_onBatch)
        return;
    auto fn = std::move(g_onBatch);
    g_onBatch = nullptr;
    fn(blkno);
}
bool dead_up_to_2716(ItemPointer t, void *)
{
    return ItemPointerGetBlockNumber(t) <= 2716;
}

/*
 * Vacuum empties and deletes the first two leaves of a posting tree while
 * the scan holds the first pinned, and the second leaf is handed out to
 * another key's tree: the scan finds its place again from the root instead
 * of following the deleted leaf's right link into that tree.
 */
TEST_F(GinScan, APostingStreamWhosePinnedLeafVacuumDeletesGoesOnFromTheRoot)
{
    in_backend([] {
        BufferTestRelation rel(18605);
        ScanState ts;
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        std::vector<ItemPointerData> rows;
        for (BlockNumber b = 1; b <= 3000; b++)
            rows.push_back(tid(b, 1));
        insert_entry(&ts.state, Int32GetDatum(42), KEY_ORDINARY, rows);
        g_queries = {{{42}}};
        BlockNumber pinned = InvalidBlockNumber;
        g_onBatch = [&](BlockNumber blkno) {
            pinned = blkno;
            IndexVacuumResult stats{};
            double removed, remaining;
            ginVacuumLeaves(rel.get(), nullptr, &stats, dead_up_to_2716, nullptr, &removed, &remaining);
            EXPECT_EQ(stats.pages_deleted, 2u);
            Buffer buf = ReadBuffer(rel.get(), blkno);
            ASSERT_TRUE(GinPageIsDeleted(BufferGetPage(buf)));
            BlockNumber second = GinPageGetSpecial(BufferGetPage(buf))->rightLink;
            ReleaseBuffer(buf);
            RecordFreeIndexPage(rel.get(), second);
            IndexFreeSpaceMapVacuum(rel.get());
            std::vector<ItemPointerData> other;
            for (BlockNumber b = 0; b < 1000; b++)
                other.push_back(tid(60000 + b, 7));
            insert_entry(&ts.state, Int32GetDatum(44), KEY_ORDINARY, other);
        };
        gin_test_hook = batch_hook;
        std::vector<Row> got = scan_rows(&ts.state, {condition(0)});
        gin_test_hook = nullptr;
        ASSERT_NE(pinned, InvalidBlockNumber);
        std::vector<Row> want;
        for (BlockNumber b = 1; b <= 3000; b++)
            if (b <= uint32(GIN_MAX_LEAF_ITEMS) || b > 2716)
                want.emplace_back(b, 1, false);
        EXPECT_EQ(got, want);
    });
}


/* The identifier counts of a posting tree's leaves, left to right. */
std::vector<uint32> leaf_counts(Relation index, BlockNumber root)
{
    GinPostingTreeCursor *cursor = ginPrepareScanPostingTree(index, root, true);
    Buffer buf = ginScanBeginPostingTree(cursor);
    cursor->stack->buffer = InvalidBuffer;
    freeGinBtreeStack(cursor->stack);
    std::vector<uint32> counts;
    for (; buf != InvalidBuffer; buf = ginStepRight(index, buf))
        counts.push_back(GinPageGetSpecial(BufferGetPage(buf))->itemCount);
    return counts;
}

/*
 * A posting-tree stream reads a leaf as one batch; a leaf filled to
 * capacity fills the batch. A step past a target at or beyond the batch's
 * last identifier (the stream standing on it, or below it) goes on to the
 * next leaf without looking inside the batch past its end: the targets
 * come from a second entry whose rows lie around the leaves' ends.
 */
TEST_F(GinScan, StepsPastTheLastIdentifierOfAFullPostingLeafGoOnToTheNextLeaf)
{
    in_backend([] {
        BufferTestRelation rel(18607);
        ScanState ts;
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        const BlockNumber full = BlockNumber(GIN_MAX_LEAF_ITEMS), rows_in_tree = 2 * full + 10;
        std::vector<ItemPointerData> rows;
        for (BlockNumber b = 1; b <= rows_in_tree; b++)
            rows.push_back(tid(b, 1));
        insert_entry(&ts.state, Int32GetDatum(42), KEY_ORDINARY, rows);
        IndexTuple itup = ginEntryFind(&ts.state, 1, Int32GetDatum(42), KEY_ORDINARY);
        ASSERT_NE(itup, nullptr);
        ASSERT_TRUE(GinIsPostingTree(itup));
        /* the first leaf is filled to capacity; an insertion beyond a full leaf halves it */
        std::vector<uint32> counts = leaf_counts(rel.get(), GinGetPostingTree(itup));
        ASSERT_EQ(counts, (std::vector<uint32>{full, (full + 10) / 2, (full + 10) / 2}));
        const BlockNumber second_end = full + counts[1];

        /* the tree alone: each leaf's last identifier is handed out, then passed */
        g_queries = {{{42}}};
        std::vector<Row> all;
        for (BlockNumber b = 1; b <= rows_in_tree; b++)
            all.emplace_back(b, 1, false);
        EXPECT_EQ(scan_rows(&ts.state, {condition(0)}), all);

        struct Case {
            const char *name;
            std::vector<ItemPointerData> other; /* the rows of key 43, beside the tree's rows of 42 */
            std::vector<Row> want;              /* 42 and 43 */
        };
        const std::vector<Case> cases = {
            {"last of a full leaf, first of the next", {tid(full, 1), tid(full + 1, 1)},
             {{full, 1, false}, {full + 1, 1, false}}},
            {"last of a full leaf, then past the next leaf", {tid(full, 1), tid(2 * full + 5, 1)},
             {{full, 1, false}, {2 * full + 5, 1, false}}},
            {"between a full leaf's last and the next leaf's first", {tid(full, 2), tid(full + 1, 1)},
             {{full + 1, 1, false}}},
            {"one before a full leaf's last, then its last's page", {tid(full - 1, 1), tid(full, 2)},
             {{full - 1, 1, false}}},
            {"the last of the first two leaves", {tid(full, 1), tid(second_end, 1)},
             {{full, 1, false}, {second_end, 1, false}}},
            {"past the tree's end", {tid(rows_in_tree, 1), tid(rows_in_tree + 1, 1)}, {{rows_in_tree, 1, false}}},
        };
        for (size_t i = 0; i < cases.size(); i++) {
            const Case &c = cases[i];
            int32 key = 43 + int32(i);
            insert_entry(&ts.state, Int32GetDatum(key), KEY_ORDINARY, c.other);
            g_queries = {{{42, key}}};
            EXPECT_EQ(scan_rows(&ts.state, {condition(0)}), c.want) << c.name;
        }
    });
}

bool dead_up_to_10(ItemPointer t, void *)
{
    return ItemPointerGetBlockNumber(t) <= 10;
}

/*
 * A step past a target beyond every identifier of a leaf that is not full
 * keeps the leaf's last identifier as the stream's place, and the next leaf
 * is read from there: not from what the batch's room holds past the leaf's
 * identifiers (here a stale pattern left by an earlier list of that size).
 */
TEST_F(GinScan, AStepPastTheWholeBatchOfAPartlyFilledLeafReadsTheWholeNextLeaf)
{
    in_backend([] {
        BufferTestRelation rel(18608);
        ScanState ts;
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        const BlockNumber full = BlockNumber(GIN_MAX_LEAF_ITEMS), rows_in_tree = 2 * full + 10;
        std::vector<ItemPointerData> rows;
        for (BlockNumber b = 1; b <= rows_in_tree; b++)
            rows.push_back(tid(b, 1));
        insert_entry(&ts.state, Int32GetDatum(42), KEY_ORDINARY, rows);
        IndexVacuumResult stats{};
        double removed, remaining;
        ginVacuumLeaves(rel.get(), nullptr, &stats, dead_up_to_10, nullptr, &removed, &remaining);
        IndexTuple itup = ginEntryFind(&ts.state, 1, Int32GetDatum(42), KEY_ORDINARY);
        ASSERT_NE(itup, nullptr);
        ASSERT_TRUE(GinIsPostingTree(itup));
        ASSERT_EQ(leaf_counts(rel.get(), GinGetPostingTree(itup)),
                  (std::vector<uint32>{full - 10, (full + 10) / 2, (full + 10) / 2}));

        struct Case {
            const char *name;
            ItemPointerData target, want;
        };
        const std::vector<Case> cases = {
            {"the first leaf's last", tid(full, 1), tid(full + 1, 1)},
            {"between the first two leaves", tid(full, 2), tid(full + 1, 1)},
            {"one before the first leaf's last", tid(full - 1, 1), tid(full, 1)},
        };
        for (const Case &c : cases) {
            /* a freed list of the batch's size, filled with identifiers above every row */
            auto *stale = palloc_array<ItemPointerData>(size_t(GIN_MAX_LEAF_ITEMS));
            for (int32 i = 0; i < GIN_MAX_LEAF_ITEMS; i++)
                stale[i] = tid(60000, 7);
            pfree(stale);
            GinQueryEntry e{};
            e.key = Int32GetDatum(42);
            e.kind = KEY_ORDINARY;
            e.column = 1;
            startScanEntry(&ts.state, &e);
            ASSERT_EQ(e.stream, GinStreamKind::PostingTree) << c.name;
            ginEntryAdvancePast(rel.get(), &e, c.target);
            EXPECT_FALSE(e.finished) << c.name;
            EXPECT_EQ(Row(ItemPointerGetBlockNumber(&e.currentItem), ItemPointerGetOffsetNumber(&e.currentItem), false),
                      Row(ItemPointerGetBlockNumber(&c.want), ItemPointerGetOffsetNumber(&c.want), false))
                << c.name;
            if (e.buffer != InvalidBuffer)
                ReleaseBuffer(e.buffer);
            pfree(e.list);
        }
    });
}

} // namespace
