// Opening relations and sequential heap scans: kind checks, page order
// from a synchronised start with wrap-around in both directions, the ring
// and the sync start at the quarter-pool limit, keys, mark and restore,
// and the tuple-at-a-time path of non-MVCC snapshots.
#include "heap/heap_table.h"

#include "access/syncscan.h"

namespace {

using Dir = ScanDirectionKind;

// Rows of about 1000 bytes: 7 to a page, numbered from 0.
constexpr int kPad = 1000;
constexpr int kRowsPerPage = 7;

void fill(HeapTestTable &t, int nrows)
{
    for (int i = 0; i < nrows; i++)
        simple_heap_insert(t.rel(), t.row(i, kPad));
}

// The block of each row a scan returns, in order, until it ends.
std::vector<BlockNumber> blocks_seen(HeapScanDesc scan, Dir dir)
{
    std::vector<BlockNumber> out;
    for (HeapTuple tup; (tup = heap_getnext(scan, dir)) != nullptr;) {
        BlockNumber b = ItemPointerGetBlockNumber(&tup->t_self);
        if (out.empty() || out.back() != b)
            out.push_back(b);
    }
    return out;
}

std::vector<int32> values_seen(HeapScanDesc scan, Dir dir, TupleDesc desc)
{
    std::vector<int32> out;
    for (HeapTuple tup; (tup = heap_getnext(scan, dir)) != nullptr;)
        out.push_back(HeapTestTable::a_of(tup, desc));
    return out;
}

using HeapScan = HeapBackendTest;

TEST_F(HeapScan, OpeningChecksTheKindAndTheDescriptor)
{
    in_backend([] {
        HeapTestTable table(16500, 'r', "t");
        HeapTestTable index(16501, 'i', "t_idx");
        HeapTestTable composite(16502, 'c', "pair");
        HeapTestTable view(16503, 'v', "v");

        Relation r = heap_open(16500, AccessShareLock);
        EXPECT_EQ(r, table.rel());
        EXPECT_EQ(r->rd_refcnt, 1);
        heap_close(r, AccessShareLock);
        EXPECT_EQ(table.rel()->rd_refcnt, 0);
        heap_close(heap_open(16503, AccessShareLock), NoLock);

        struct Refused {
            Oid oid;
            const char *message;
        } refused[] = {{16501, "\"t_idx\" is an index"}, {16502, "\"pair\" is a composite type"}};
        for (const Refused &c : refused) {
            auto err = catch_error([&] { heap_open(c.oid, AccessShareLock); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "42809");
            EXPECT_EQ(err->message, c.message);
        }
        // relation_open has no kind check.
        relation_close(relation_open(16501, AccessShareLock), AccessShareLock);

        // A missing relation and try_relation_open read qx_class, which these
        // hand-made tables lack: the relation cache's and try_open's tests cover them.
    });
}

TEST_F(HeapScan, ForwardAndBackwardVisitEveryVisibleRowInOrder)
{
    in_backend([] {
        HeapTestTable t;
        Snapshot empty = take_mvcc();
        HeapScanDesc scan = heap_beginscan(t.rel(), empty, 0, nullptr);
        EXPECT_EQ(heap_getnext(scan, Dir::Forward), nullptr);
        EXPECT_EQ(heap_getnext(scan, Dir::Backward), nullptr);
        heap_endscan(scan);

        fill(t, 3 * kRowsPerPage);
        // A row of a later command is not seen by a snapshot of this one.
        advance_command_counter_to(1);
        simple_heap_insert(t.rel(), t.row(100));
        std::vector<int32> forward, backward;
        for (int i = 0; i < 3 * kRowsPerPage; i++)
            forward.push_back(i);
        backward.assign(forward.rbegin(), forward.rend());

        for (Snapshot snap : {take_mvcc(1), SnapshotNow}) {
            if (snap == SnapshotNow)
                advance_command_counter_to(1);
            scan = heap_beginscan(t.rel(), snap, 0, nullptr);
            EXPECT_EQ(scan->rs_pageatatime, snap != SnapshotNow);
            EXPECT_EQ(values_seen(scan, Dir::Forward, t.desc()), forward);
            // The end returns the scan to its start: the next call starts over.
            EXPECT_FALSE(scan->rs_inited);
            EXPECT_EQ(scan->rs_cbuf, InvalidBuffer);
            EXPECT_EQ(values_seen(scan, Dir::Backward, t.desc()), backward);
            heap_endscan(scan);
        }
        // Turning round mid-page returns the rows already passed.
        scan = heap_beginscan(t.rel(), take_mvcc(1), 0, nullptr);
        for (int i = 0; i < 9; i++)
            heap_getnext(scan, Dir::Forward);
        EXPECT_EQ(HeapTestTable::a_of(heap_getnext(scan, Dir::Backward), t.desc()), 7);
        EXPECT_EQ(HeapTestTable::a_of(heap_getnext(scan, Dir::Backward), t.desc()), 6);
        EXPECT_EQ(HeapTestTable::a_of(heap_getnext(scan, Dir::NoMovement), t.desc()), 6);
        heap_endscan(scan);
    });
}

// shared_buffers is 16: tables above 4 blocks get the ring and the synchronised start.
TEST_F(HeapScan, LargeTablesStartWhereTheSyncListSaysAndWrapAround)
{
    in_backend([] {
        HeapTestTable t;
        synchronize_seqscans = true;
        fill(t, 4 * kRowsPerPage);
        ASSERT_EQ(RelationGetNumberOfBlocks(t.rel()), 4u);
        ss_search(t.rel()->rd_node, 2, true);
        HeapScanDesc scan = heap_beginscan(t.rel(), take_mvcc(), 0, nullptr);
        EXPECT_EQ(scan->rs_strategy, nullptr) << "exactly a quarter of the pool is small";
        EXPECT_FALSE(scan->rs_syncscan);
        EXPECT_EQ(scan->rs_startblock, 0u);
        heap_endscan(scan);

        fill(t, 2 * kRowsPerPage);
        BlockNumber nblocks = RelationGetNumberOfBlocks(t.rel());
        ASSERT_EQ(nblocks, 6u);
        scan = heap_beginscan(t.rel(), take_mvcc(), 0, nullptr);
        EXPECT_NE(scan->rs_strategy, nullptr);
        EXPECT_TRUE(scan->rs_syncscan);
        EXPECT_EQ(scan->rs_startblock, 2u);
        EXPECT_EQ(blocks_seen(scan, Dir::Forward), (std::vector<BlockNumber>{2, 3, 4, 5, 0, 1}));
        EXPECT_EQ(blocks_seen(scan, Dir::Backward), (std::vector<BlockNumber>{1, 0, 5, 4, 3, 2}));
        // A restart keeps its start block whatever the list says now.
        ss_search(t.rel()->rd_node, 4, true);
        heap_rescan(scan, nullptr);
        EXPECT_EQ(blocks_seen(scan, Dir::Forward), (std::vector<BlockNumber>{2, 3, 4, 5, 0, 1}));
        heap_endscan(scan);

        // Without the permissions a large table is read like a small one.
        scan = heap_beginscan_strat(t.rel(), take_mvcc(), 0, nullptr, false, false);
        EXPECT_EQ(scan->rs_strategy, nullptr);
        EXPECT_EQ(blocks_seen(scan, Dir::Forward), (std::vector<BlockNumber>{0, 1, 2, 3, 4, 5}));
        heap_endscan(scan);
        scan = heap_beginscan_bm(t.rel(), take_mvcc(), 0, nullptr);
        EXPECT_TRUE(scan->rs_bitmapscan);
        EXPECT_EQ(scan->rs_startblock, 0u);
        heap_endscan(scan);
    });
}

TEST_F(HeapScan, KeysFilterRowsAndNullsNeverMatch)
{
    in_backend([] {
        HeapTestTable t;
        for (int i = 0; i < 10; i++)
            simple_heap_insert(t.rel(), t.row(i % 3, i == 4 ? -1 : 5));

        ScanKeyData key;
        ScanKeyInit(&key, 1, 3, F_INT4EQ, Int32GetDatum(1));
        HeapScanDesc scan = heap_beginscan(t.rel(), take_mvcc(), 1, &key);
        EXPECT_EQ(values_seen(scan, Dir::Forward, t.desc()), (std::vector<int32>{1, 1, 1}));
        // A restart without new keys keeps the scan's own copy.
        heap_rescan(scan, nullptr);
        EXPECT_EQ(values_seen(scan, Dir::Forward, t.desc()), (std::vector<int32>{1, 1, 1}));
        heap_endscan(scan);

        // A key on the pad column rejects the row whose pad is null (row 4, a = 1).
        ScanKeyData two[2];
        two[0] = key;
        text *five = cstring_to_text("xxxxx");
        ScanKeyInit(&two[1], 2, 3, F_TEXTEQ, PointerGetDatum(five));
        advance_command_counter_to(1);
        scan = heap_beginscan(t.rel(), SnapshotNow, 2, two);
        EXPECT_EQ(values_seen(scan, Dir::Forward, t.desc()).size(), 2u);
        heap_endscan(scan);

        key.sk_flags |= SK_ISNULL;
        scan = heap_beginscan(t.rel(), take_mvcc(), 1, &key);
        EXPECT_EQ(heap_getnext(scan, Dir::Forward), nullptr);
        heap_endscan(scan);
    });
}

TEST_F(HeapScan, RestoringAMarkReturnsToTheMarkedRow)
{
    in_backend([] {
        HeapTestTable t;
        fill(t, 2 * kRowsPerPage);
        advance_command_counter_to(1);
        for (Snapshot snap : {take_mvcc(), SnapshotNow}) {
            HeapScanDesc scan = heap_beginscan(t.rel(), snap, 0, nullptr);
            // Nothing current: the mark is invalid and restoring it ends the scan.
            heap_markpos(scan);
            heap_restrpos(scan);
            EXPECT_FALSE(scan->rs_inited);
            EXPECT_EQ(scan->rs_ctup.t_data, nullptr);

            for (int i = 0; i < 5; i++)
                heap_getnext(scan, Dir::Forward);
            heap_markpos(scan);
            std::vector<int32> rest = values_seen(scan, Dir::Forward, t.desc());
            EXPECT_EQ(rest.front(), 5);
            heap_restrpos(scan);
            EXPECT_EQ(HeapTestTable::a_of(&scan->rs_ctup, t.desc()), 4);
            EXPECT_EQ(values_seen(scan, Dir::Forward, t.desc()), rest);
            heap_endscan(scan);
        }
    });
}

} // namespace
