// Catalog scans by key: through the named index when it may be used, by a
// filtered heap scan otherwise, with the snapshot deciding which rows are
// seen and a recheck telling whether the row last returned is still visible.
// Also the key-value description that uniqueness errors print.
#include "indexam/indexam_fixture.h"

#include "miscadmin.h"
#include "nbtbuild/btree_build_index.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "support/report_recorder.h"
#include "utils/snapmgr.h"

namespace {

class CatalogScan : public IndexAmSuite<CatalogScan> {};

// Rows a = 1, 2, 3, 2 (the last one deleted by command 1), each with its index entry.
void fill(IndexedTable &t)
{
    for (int32 a : {1, 2, 3})
        t.insert(a);
    HeapTuple doomed = t.insert(2, 5);
    advance_command_counter_to(1);
    simple_heap_delete(t.heap(), &doomed->t_self);
    advance_command_counter_to(2);
}

// Sets ignore_system_indexes for one scope.
struct IgnoringSystemIndexes {
    IgnoringSystemIndexes() { IgnoreSystemIndexes = true; }
    ~IgnoringSystemIndexes() { IgnoreSystemIndexes = false; }
};

TEST_F(CatalogScan, HeapAndIndexPathsReturnTheVisibleRowsThatMatchTheKeys)
{
    in_backend([] {
        IndexedTable t;
        fill(t);
        struct Case {
            bool index_ok;
            bool ignore_indexes;
            bool by_index;
        };
        for (Case c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}}) {
            SCOPED_TRACE(testing::Message() << "index allowed " << c.index_ok << ", ignoring " << c.ignore_indexes);
            std::optional<IgnoringSystemIndexes> ignoring;
            if (c.ignore_indexes)
                ignoring.emplace();
            // The snapshot of command 2 no longer sees the deleted second row of 2; one of command 1 still does.
            for (CommandId cid : {CommandId(1), CommandId(2)}) {
                ScanKeyData key = int4_equals(1, 2);
                SysScanDesc scan = systable_beginscan(t.heap(), kIndexOid, c.index_ok, take_mvcc(cid), 1, &key);
                EXPECT_EQ(scan->index_scan != nullptr, c.by_index);
                EXPECT_EQ(scan->heap_scan != nullptr, !c.by_index);
                EXPECT_EQ(scan->index_relation != nullptr, c.by_index);
                EXPECT_EQ(scan->heap_relation, t.heap());
                if (!c.by_index) {
                    EXPECT_FALSE(scan->heap_scan->rs_allow_sync);
                    EXPECT_EQ(scan->heap_scan->rs_startblock, 0u);
                }
                std::vector<int32> rows = scan_values(scan, t.table().desc());
                EXPECT_EQ(rows, cid == 1 ? std::vector<int32>({2, 2}) : std::vector<int32>({2}));
                systable_endscan(scan);
            }
            // Without keys every visible row comes back, in heap (here also index) order.
            SysScanDesc all = systable_beginscan(t.heap(), kIndexOid, c.index_ok, take_mvcc(2), 0, nullptr);
            if (c.by_index) {
                EXPECT_EQ(all->index_scan->keys, nullptr);
            }
            EXPECT_EQ(scan_values(all, t.table().desc()), std::vector<int32>({1, 2, 3}));
            systable_endscan(all);
        }
        // Each index scan was ended, and its index closed: no reference is left behind.
        EXPECT_EQ(t.state().endscans, 3);
        EXPECT_EQ(t.index()->rd_refcnt, 0);
    });
}

TEST_F(CatalogScan, IndexKeysAreRenumberedToIndexColumnsInPlace)
{
    in_backend([] {
        IndexedTable t({2, 1});
        ScanKeyData keys[2] = {int4_equals(1, 7), int4_equals(2, 0)};
        SysScanDesc scan = systable_beginscan(t.heap(), kIndexOid, true, take_mvcc(), 2, keys);
        EXPECT_EQ(keys[0].sk_attno, 2);
        EXPECT_EQ(keys[1].sk_attno, 1);
        EXPECT_EQ(scan->index_scan->keys[0].sk_attno, 2);
        systable_endscan(scan);

        // A heap scan keeps the heap's numbering.
        ScanKeyData heap_key = int4_equals(2, 0);
        scan = systable_beginscan(t.heap(), kIndexOid, false, take_mvcc(), 1, &heap_key);
        EXPECT_EQ(heap_key.sk_attno, 2);
        systable_endscan(scan);
    });
}

TEST_F(CatalogScan, KeysOutsideTheIndexAndLossyAnswersAreRefused)
{
    in_backend([] {
        IndexedTable t({1});
        t.insert(4);
        ScanKeyData key = int4_equals(2, 0);
        auto err = catch_error([&] { systable_beginscan(t.heap(), kIndexOid, true, take_mvcc(), 1, &key); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "column is not in index");
        EXPECT_EQ(err->sqlstate_text(), "XX000");

        t.state().lossy = true;
        for (bool ordered : {false, true}) {
            key = int4_equals(1, 4);
            err = catch_error([&] {
                if (ordered) {
                    SysScanDesc scan = systable_beginscan_ordered(t.heap(), t.index(), take_mvcc(), 1, &key);
                    systable_getnext_ordered(scan, ScanDirectionKind::Forward);
                } else {
                    SysScanDesc scan = systable_beginscan(t.heap(), kIndexOid, true, take_mvcc(), 1, &key);
                    systable_getnext(scan);
                }
            });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, "system catalog scans with lossy index conditions are not implemented");
        }
        // A lossy index that returns nothing raises nothing.
        key = int4_equals(1, 5);
        SysScanDesc scan = systable_beginscan(t.heap(), kIndexOid, true, take_mvcc(), 1, &key);
        EXPECT_EQ(systable_getnext(scan), nullptr);
        systable_endscan(scan);
    });
}

TEST_F(CatalogScan, RecheckSeesAChangeMadeAfterTheRowWasRead)
{
    in_backend([] {
        IndexedTable t;
        t.insert(1);
        t.insert(2);
        advance_command_counter_to(1);
        for (bool index_ok : {false, true}) {
            SCOPED_TRACE(index_ok ? "index scan" : "heap scan");
            // The current-state snapshot follows changes as their commands complete.
            ScanKeyData key = int4_equals(1, index_ok ? 1 : 2);
            SysScanDesc scan = systable_beginscan(t.heap(), kIndexOid, index_ok, SnapshotNow, 1, &key);
            HeapTuple tup = systable_getnext(scan);
            ASSERT_NE(tup, nullptr);
            EXPECT_TRUE(systable_recheck_tuple(scan, tup));
            HeapTuple replacement = t.table().row(10);
            simple_heap_update(t.heap(), &tup->t_self, replacement);
            advance_command_counter_to(GetCurrentCommandId(false) + 1);
            EXPECT_FALSE(systable_recheck_tuple(scan, tup));
            systable_endscan(scan);
        }
    });
}

// Two backends of one cluster over a heap with a B-tree on a: the B-tree's
// functions are built in, so that these backends need no function rows.
class CatalogScanAcrossBackends : public HeapBackendTest {};

// The B-tree on column a of the test heap, over its storage (built when build is set).
class BtreeOnA {
  public:
    BtreeOnA(Relation heap, bool build) : index_(kIndexOid, heap, {1}, btree_am_row())
    {
        index_.set_support(1, 1, kBtInt4CmpOid);
        if (!build)
            return;
        IndexInfo *info = makeNode(IndexInfo);
        info->ii_NumIndexAttrs = 1;
        info->ii_KeyAttrNumbers = palloc_array<int16>(1);
        info->ii_KeyAttrNumbers[0] = 1;
        ResolvedFunction ambuild;
        fmgr_info(index_.rel()->rd_am->ambuild, &ambuild);
        FunctionCall3Coll(&ambuild, InvalidOid, PointerGetDatum(heap), PointerGetDatum(index_.rel()),
                          PointerGetDatum(info));
    }
    Relation rel() { return index_.rel(); }

  private:
    IndexTestRelation index_;
};

TEST_F(CatalogScanAcrossBackends, RecheckSeesAnUpdateThatAnotherTransactionCommitted)
{
    ProcHarness &harness = cluster_.harness();
    in_backend([] {
        HeapTestTable t;
        simple_heap_insert(t.rel(), t.row(1));
        simple_heap_insert(t.rel(), t.row(2));
        BtreeOnA index(t.rel(), true);
        CommitTransactionCommand();
        FlushRelationBuffers(t.rel());
        FlushRelationBuffers(index.rel());
    });
    for (bool index_ok : {false, true}) {
        SCOPED_TRACE(index_ok ? "index scan" : "heap scan");
        int32 wanted = index_ok ? 1 : 2;
        HarnessChild &reader = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
            as_backend([&] {
                HeapTestTable t;
                BtreeOnA index(t.rel(), false);
                ScanKeyData key = int4_equals(1, wanted);
                SysScanDesc scan = systable_beginscan(t.rel(), kIndexOid, index_ok, SnapshotNow, 1, &key);
                HeapTuple tup = systable_getnext(scan);
                ASSERT_NE(tup, nullptr);
                self.report(std::string("read, visible ") + (systable_recheck_tuple(scan, tup) ? "yes" : "no"));
                EXPECT_EQ(self.await(), "recheck");
                self.report(std::string("visible ") + (systable_recheck_tuple(scan, tup) ? "yes" : "no"));
                systable_endscan(scan);
            });
        });
        ASSERT_EQ(reader.next_report(), "ready");
        ASSERT_EQ(reader.next_report(), "read, visible yes") << reader.stderr_text();

        HarnessChild &writer = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
            as_backend([&] {
                HeapTestTable t;
                ItemPointerData tid;
                ItemPointerSet(&tid, 0, OffsetNumber(wanted));
                simple_heap_update(t.rel(), &tid, t.row(10 + wanted));
                CommitTransactionCommand();
                self.report("committed");
            });
        });
        ASSERT_EQ(writer.next_report(), "ready");
        EXPECT_EQ(writer.next_report(), "committed") << writer.stderr_text();
        EXPECT_EQ(harness.wait_child(writer), 0) << writer.stderr_text();

        reader.send("recheck");
        EXPECT_EQ(reader.next_report(), "visible no") << reader.stderr_text();
        EXPECT_EQ(harness.wait_child(reader), 0) << reader.stderr_text();
    }
}

TEST_F(CatalogScan, OrderedScansReadTheIndexInEitherDirection)
{
    in_backend([] {
        IndexedTable t;
        for (int32 a : {5, 1, 3})
            t.insert(a);
        Relation index = index_open(kIndexOid, AccessShareLock);
        auto read = [&](ScanDirectionKind direction) {
            SysScanDesc scan = systable_beginscan_ordered(t.heap(), index, take_mvcc(), 0, nullptr);
            std::vector<int32> out;
            while (HeapTuple tup = systable_getnext_ordered(scan, direction))
                out.push_back(HeapTestTable::a_of(tup, t.table().desc()));
            systable_endscan_ordered(scan);
            return out;
        };
        EXPECT_EQ(read(ScanDirectionKind::Forward), std::vector<int32>({5, 1, 3}));
        EXPECT_EQ(read(ScanDirectionKind::Backward), std::vector<int32>({3, 1, 5}));
        {
            // Ignoring system indexes does not turn an ordered scan into a heap scan.
            IgnoringSystemIndexes ignoring;
            ReportRecorder recorder;
            EXPECT_EQ(read(ScanDirectionKind::Forward), std::vector<int32>({5, 1, 3}));
            EXPECT_EQ(recorder.messages(WARNING),
                      std::vector<std::string>({"using index \"t_idx\" despite IgnoreSystemIndexes"}));
        }
        // The ordered scan left the caller's index open: one reference, the caller's.
        EXPECT_EQ(index->rd_refcnt, 1);
        index_close(index, AccessShareLock);
    });
}

TEST_F(CatalogScan, ValueDescriptionsUseTheOperatorClassTypesOutput)
{
    in_backend([] {
        IndexedTable t({1, 2});
        Datum values[2] = {Int32GetDatum(1), 0};
        bool nulls[2] = {false, true};
        EXPECT_STREQ(BuildIndexValueDescription(t.index(), values, nulls), "(a, pad)=(1, null)");
        // The stored bits are printed as the operator class's input type sees them.
        t.index_fixture().set_opcintype(1, OIDOID);
        values[0] = Int32GetDatum(-1);
        nulls[1] = false;
        values[1] = PointerGetDatum(cstring_to_text("x y"));
        t.index_fixture().set_opcintype(2, TEXTOID);
        EXPECT_STREQ(BuildIndexValueDescription(t.index(), values, nulls), "(a, pad)=(4294967295, x y)");

        // A system column is named by its fixed name, catalog rows or not.
        t.index_fixture().row()->indkey.values[0] = SelfItemPointerAttributeNumber;
        EXPECT_STREQ(BuildIndexValueDescription(t.index(), values, nulls), "(ctid, pad)=(4294967295, x y)");

        // An expression column (heap column 0) cannot be named yet: refused, not read from outside the row type.
        t.index_fixture().row()->indkey.values[0] = 0;
        auto err = catch_error([&] { BuildIndexValueDescription(t.index(), values, nulls); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "0A000");
    });
}

} // namespace
