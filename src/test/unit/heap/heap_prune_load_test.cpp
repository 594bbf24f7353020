// A steady update load on one row, one transaction per update, as a client
// runs it: each transaction reads the row with a fresh snapshot (a read is
// where pages get pruned), updates what it found and commits. The table must
// keep its size: chains are pruned once no snapshot needs their members, and
// space freed by pruning is found again by updates that must leave their page.
#include "heap/heap_table.h"

#include "storage/bufmgr.h"
#include "storage/freespace.h"

namespace {

// New xids follow the completed ones, so that a snapshot's horizon lies where the updates begin.
class HeapPruneLoad : public HeapBackendTest {
  protected:
    HeapPruneLoad() { ShmemVariableCache->xidCounter = 200; }
};

// Where one update put the new version.
struct Placed {
    BlockNumber block;
    bool heap_only;
};

// One client transaction: read the row through a page-at-a-time scan under a
// new snapshot, update it to (a, pad of padlen bytes), commit.
Placed update_once(HeapTestTable &t, int32 a, int padlen)
{
    StartTransactionCommand();
    HeapScanDesc scan = heap_beginscan(t.rel(), take_mvcc(), 0, nullptr);
    HeapTuple found = heap_getnext(scan, ScanDirectionKind::Forward);
    EXPECT_NE(found, nullptr);
    ItemPointerData tid = found->t_self;
    EXPECT_EQ(heap_getnext(scan, ScanDirectionKind::Forward), nullptr) << "one version is visible";
    heap_endscan(scan);
    HeapTuple next = t.row(a, padlen);
    simple_heap_update(t.rel(), &tid, next);
    Placed placed = {ItemPointerGetBlockNumber(&next->t_self), HeapTupleHeaderIsHeapOnly(next->t_data)};
    CommitTransactionCommand();
    return placed;
}

void insert_committed(HeapTestTable &t, int32 a, int padlen)
{
    StartTransactionCommand();
    simple_heap_insert(t.rel(), t.row(a, padlen));
    CommitTransactionCommand();
}

// Line pointers of one page that still hold a tuple.
int normal_tuples(Relation rel, BlockNumber block)
{
    Buffer buf = ReadBuffer(rel, block);
    Page page = BufferGetPage(buf);
    int n = 0;
    for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(page); off++)
        n += ItemIdIsNormal(PageGetItemId(page, off)) ? 1 : 0;
    ReleaseBuffer(buf);
    return n;
}

// The row's a column as a snapshot sees it through a scan, -1 when it sees no row.
int32 visible_a(HeapTestTable &t, Snapshot snapshot)
{
    HeapScanDesc scan = heap_beginscan(t.rel(), snapshot, 0, nullptr);
    HeapTuple found = heap_getnext(scan, ScanDirectionKind::Forward);
    int32 a = found != nullptr ? HeapTestTable::a_of(found, t.desc()) : -1;
    heap_endscan(scan);
    return a;
}

TEST_F(HeapPruneLoad, ASmallRowUpdatedFarMoreOftenThanAPageHoldsStaysHotOnItsPage)
{
    in_backend([] {
        HeapTestTable t;
        CommitTransactionCommand();
        insert_committed(t, 0, 40);
        // About 110 versions of this row fit on a page; no snapshot outlives its transaction.
        constexpr int updates = 1000;
        int off_page = 0, not_hot = 0;
        for (int i = 1; i <= updates; i++) {
            Placed p = update_once(t, i, 40);
            off_page += p.block != 0 ? 1 : 0;
            not_hot += p.heap_only ? 0 : 1;
        }
        EXPECT_EQ(off_page, 0);
        EXPECT_EQ(not_hot, 0);
        EXPECT_EQ(RelationGetNumberOfBlocks(t.rel()), 1u);
        EXPECT_LE(normal_tuples(t.rel(), 0), 120) << "pruning keeps the chain within one page's worth";
    });
}

// A row of 1000 bytes leaves less than it needs but more than a tenth of the
// page free after seven versions, so its own page is never pruned in time and
// each eighth update must go elsewhere. The pages it leaves are pruned by the
// next read; the updates that leave must find them again instead of adding a
// page each time.
TEST_F(HeapPruneLoad, PagesFreedByPruningTakeTheUpdatesThatMustLeaveTheirPage)
{
    in_backend([] {
        HeapTestTable t;
        CommitTransactionCommand();
        insert_committed(t, 0, 1000);
        int off_page = 0;
        BlockNumber block = 0;
        for (int i = 1; i <= 100; i++) {
            Placed p = update_once(t, i, 1000);
            off_page += p.block != block ? 1 : 0;
            block = p.block;
        }
        EXPECT_GE(off_page, 10) << "the load does move the row between pages";
        EXPECT_EQ(RelationGetNumberOfBlocks(t.rel()), 2u);
    });
}

TEST_F(HeapPruneLoad, PruningByAReadTellsTheFreeSpaceMap)
{
    in_backend([] {
        HeapTestTable t;
        CommitTransactionCommand();
        // Page 0 full of seven rows (less than a tenth of it left free), six of them
        // then deleted; page 1 full of live ones.
        for (int i = 0; i < 14; i++)
            insert_committed(t, i, 1100);
        ASSERT_EQ(RelationGetNumberOfBlocks(t.rel()), 2u);
        StartTransactionCommand();
        for (OffsetNumber off = 2; off <= 7; off++) {
            ItemPointerData tid;
            ItemPointerSet(&tid, 0, off);
            simple_heap_delete(t.rel(), &tid);
        }
        CommitTransactionCommand();
        EXPECT_LT(GetRecordedFreeSpace(t.rel(), 0), 1000u);

        // A read prunes page 0; the map learns its true free space, in its steps of 32 bytes.
        StartTransactionCommand();
        EXPECT_EQ(visible_a(t, take_mvcc()), 0);
        CommitTransactionCommand();
        ASSERT_EQ(normal_tuples(t.rel(), 0), 1);
        Buffer buf = ReadBuffer(t.rel(), 0);
        Size free = PageGetHeapFreeSpace(BufferGetPage(buf));
        ReleaseBuffer(buf);
        EXPECT_GT(free, 6000u);
        EXPECT_EQ(GetRecordedFreeSpace(t.rel(), 0), free / 32 * 32);

        // The next row finds page 0 instead of extending past the full last page.
        StartTransactionCommand();
        HeapTuple row = t.row(99, 1100);
        simple_heap_insert(t.rel(), row);
        EXPECT_EQ(ItemPointerGetBlockNumber(&row->t_self), 0u);
        CommitTransactionCommand();
        EXPECT_EQ(RelationGetNumberOfBlocks(t.rel()), 2u);
    });
}

// A snapshot older than the updates keeps every version it may still read;
// once it is gone, the next read prunes the page.
TEST_F(HeapPruneLoad, AnOlderSnapshotKeepsTheChainUntilItEnds)
{
    ProcHarness &harness = cluster_.harness();
    in_backend([] {
        HeapTestTable t;
        CommitTransactionCommand();
        insert_committed(t, 0, 40);
        FlushRelationBuffers(t.rel());
    });

    HarnessChild &holder = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        as_backend([&] {
            HeapTestTable t;
            Snapshot old = take_mvcc();
            EXPECT_EQ(visible_a(t, old), 0);
            self.report("holding");
            EXPECT_EQ(self.await(), "read");
            self.report("sees " + std::to_string(visible_a(t, old)));
            EXPECT_EQ(self.await(), "end");
        });
    });
    ASSERT_EQ(holder.next_report(), "ready");
    ASSERT_EQ(holder.next_report(), "holding") << holder.stderr_text();

    HarnessChild &updater = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        as_backend([&] {
            HeapTestTable t;
            CommitTransactionCommand();
            // Far more versions than page 0 holds: none can go while the holder may read them.
            int i = 1;
            for (; i <= 300; i++)
                update_once(t, i, 40);
            BlockNumber pages = RelationGetNumberOfBlocks(t.rel());
            int kept = 0;
            for (BlockNumber b = 0; b < pages; b++)
                kept += normal_tuples(t.rel(), b);
            self.report("pages " + std::to_string(pages) + " versions " + std::to_string(kept));
            EXPECT_EQ(self.await(), "again");
            Placed p = update_once(t, i, 40);
            self.report("normal on 0 " + std::to_string(normal_tuples(t.rel(), 0)) + " new on " +
                        std::to_string(p.block));
            FlushRelationBuffers(t.rel());
        });
    });
    ASSERT_EQ(updater.next_report(), "ready");
    std::string kept = updater.next_report(30000);
    ASSERT_EQ(kept.rfind("pages ", 0), 0u) << kept << updater.stderr_text();
    EXPECT_GE(std::stoi(kept.substr(6)), 3) << kept;
    EXPECT_EQ(kept.substr(kept.find(" versions")), " versions 301") << "not one version was pruned";
    holder.send("read");
    EXPECT_EQ(holder.next_report(), "sees 0") << holder.stderr_text();
    holder.send("end");
    EXPECT_EQ(harness.wait_child(holder), 0) << holder.stderr_text();

    updater.send("again");
    std::string pruned = updater.next_report(30000);
    EXPECT_EQ(pruned.substr(0, pruned.find(" new on")), "normal on 0 0") << pruned << updater.stderr_text();
    EXPECT_EQ(harness.wait_child(updater), 0) << updater.stderr_text();
}

} // namespace
