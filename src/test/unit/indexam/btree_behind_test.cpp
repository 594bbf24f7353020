// The generic interface with the B-tree behind it, reached through the
// B-tree's access-method row: catalog scans by key and in key order, the
// walk from an entry to the visible member of its HOT chain, and an entry
// whose chain is dead marked dead on the B-tree page.
#include "indexam/indexam_fixture.h"
#include "nbtbuild/btree_build_index.h"

#include "access/nbtree.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"

namespace {

// Runs the generic scan and insert calls against a real heap and a real B-tree, both made inside a
// backend for each test. BtreeTable owns the pair and keeps them in step: a row goes into the heap
// first, and the address it gets there goes into the index. The first test compares index and heap
// paths and reads in both directions; the second follows an index entry along its update chain and
// then inspects the leaf page. Command counter steps between changes and scans decide which rows a
// snapshot sees.
class BtreeBehind : public IndexAmSuite<BtreeBehind> {};

constexpr Oid kInt4GeProc = F_INT4GE;

// A heap of (a int4, pad text) and an empty B-tree on a, built through its row.
class BtreeTable {
  public:
    BtreeTable() : index_(kIndexOid, heap_.rel(), {1}, btree_am_row())
    {
        index_.set_support(1, 1, kBtInt4CmpOid);
        IndexInfo *info = makeNode(IndexInfo);
        info->ii_NumIndexAttrs = 1;
        info->ii_KeyAttrNumbers = palloc_array<int16>(1);
        info->ii_KeyAttrNumbers[0] = 1;
        ResolvedFunction build;
        // The build function is looked up through the index's access-method row. The heap has no
        // rows yet, so the index starts empty and later entries come from insert().
        fmgr_info(index()->rd_am->ambuild, &build);
        FunctionCall3Coll(&build, InvalidOid, PointerGetDatum(heap()), PointerGetDatum(index()), PointerGetDatum(info));
    }
    Relation heap() { return heap_.rel(); }
    Relation index() { return index_.rel(); }
    HeapTestTable &table() { return heap_; }

    HeapTuple insert(int32 a, int padlen = 0)
    {
        HeapTuple tup = heap_.row(a, padlen);
        // The heap insert must come first, because it fills in t_self, the address that the index
        // entry stores. The returned tuple keeps that address for later deletes and updates.
        simple_heap_insert(heap(), tup);
        Datum value = Int32GetDatum(a);
        bool isnull = false;
        index_insert(index(), &value, &isnull, &tup->t_self, heap(), UNIQUE_CHECK_NO);
        return tup;
    }

  private:
    // Declared before index_ because members are constructed in this order and index_ needs the
    // heap's relation.
    HeapTestTable heap_{kHeapOid};
    IndexTestRelation index_;
};

std::vector<int32> ordered(BtreeTable &t, ScanDirectionKind direction, int nkeys = 0, ScanKey keys = nullptr)
{
    SysScanDesc scan = systable_beginscan_ordered(t.heap(), t.index(), take_mvcc(), nkeys, keys);
    std::vector<int32> out;
    // The value is copied out before the next fetch, since the tuple belongs to the scan.
    while (HeapTuple tup = systable_getnext_ordered(scan, direction))
        out.push_back(HeapTestTable::a_of(tup, t.table().desc()));
    systable_endscan_ordered(scan);
    return out;
}

TEST_F(BtreeBehind, CatalogScansFindRowsByKeyAndInKeyOrder)
{
    in_backend([] {
        BtreeTable t;
        constexpr int n = 300;
        // 7 and 300 share no factor, so each value from 0 to 299 is inserted once, but out of
        // order: 0, 7, ..., 294, then 1. Sorted output therefore has to come from the index, not
        // from heap order.
        for (int i = 0; i < n; i++)
            t.insert((i * 7) % n);
        // A snapshot does not see rows made by its own command, so the counter must move on before
        // the scans.
        advance_command_counter_to(1);

        for (bool index_ok : {true, false}) {
            // Built anew in each pass, because starting an index scan rewrites the key's column
            // number in place.
            ScanKeyData key = int4_equals(1, 42);
            SysScanDesc scan = systable_beginscan(t.heap(), kIndexOid, index_ok, take_mvcc(), 1, &key);
            EXPECT_EQ(scan->index_scan != nullptr, index_ok);
            EXPECT_EQ(scan_values(scan, t.table().desc()), std::vector<int32>({42}));
            systable_endscan(scan);
        }

        std::vector<int32> all(n);
        for (int i = 0; i < n; i++)
            all[size_t(i)] = i;
        EXPECT_EQ(ordered(t, ScanDirectionKind::Forward), all);
        std::vector<int32> reversed(all.rbegin(), all.rend());
        EXPECT_EQ(ordered(t, ScanDirectionKind::Backward), reversed);
        ScanKeyData from;
        ScanKeyInit(&from, 1, BTGreaterEqualStrategyNumber, kInt4GeProc, Int32GetDatum(n - 3));
        EXPECT_EQ(ordered(t, ScanDirectionKind::Forward, 1, &from), std::vector<int32>({n - 3, n - 2, n - 1}));
    });
}

TEST_F(BtreeBehind, AnEntryLeadsToItsVisibleChainMemberAndADeadChainIsMarkedOnThePage)
{
    in_backend([] {
        BtreeTable t;
        HeapTuple doomed = t.insert(3);
        HeapTuple v1 = t.insert(5);
        // Rows made by the current command can't be deleted or updated by it, hence a counter step
        // before each change to a fresh row version.
        advance_command_counter_to(1);
        simple_heap_delete(t.heap(), &doomed->t_self);
        // Two heap-only versions of row 5, told apart by their pad.
        HeapTuple v2 = t.table().row(5, 1);
        simple_heap_update(t.heap(), &v1->t_self, v2);
        advance_command_counter_to(2);
        HeapTuple v3 = t.table().row(5, 2);
        simple_heap_update(t.heap(), &v2->t_self, v3);
        // A heap-only version has no index entry of its own, so the scan can reach v3 only through
        // the entry made for v1.
        ASSERT_TRUE(HeapTupleHeaderIsHeapOnly(v3->t_data));
        // The deleted row counts as dead only once its transaction has committed. The flush
        // matters because commit hint bits are held back while the commit's WAL is not yet on
        // disk.
        CommitTransactionCommand();
        XLogFlush(GetXLogInsertRecPtr());
        StartTransactionCommand();

        ScanKeyData key;
        ScanKeyInit(&key, 1, BTGreaterEqualStrategyNumber, kInt4GeProc, Int32GetDatum(0));
        IndexScanDesc scan = index_beginscan(t.heap(), t.index(), take_mvcc(), 1, 0);
        index_rescan(scan, &key, 1, nullptr, 0);
        HeapTuple tup = index_getnext(scan, ScanDirectionKind::Forward);
        ASSERT_NE(tup, nullptr);
        EXPECT_TRUE(ItemPointerEquals(&tup->t_self, &v3->t_self));
        // Asking again also lets the scan finish. Dead entries may be marked only when the B-tree
        // leaves the page or the scan ends, so the page is read after index_endscan.
        EXPECT_EQ(index_getnext(scan, ScanDirectionKind::Forward), nullptr);
        index_endscan(scan);

        // The entry of the deleted row is dead on the leaf page; the other one is not.
        Buffer buf = ReadBuffer(t.index(), 1);
        LockBuffer(buf, BT_READ);
        Page page = BufferGetPage(buf);
        std::vector<std::pair<int, bool>> entries;
        // Block 0 is the metapage, and two entries fit on one page, so block 1 is both root and
        // leaf.
        for (OffsetNumber off = P_FIRSTDATAKEY(BTPageGetOpaque(page)); off <= PageGetMaxOffsetNumber(page); off++) {
            ItemId iid = PageGetItemId(page, off);
            auto *itup = reinterpret_cast<IndexTuple>(PageGetItem(page, iid));
            // Any address other than the deleted row's is labelled 5, so the entry for v1 shows up
            // as 5 although the scan returned v3.
            entries.emplace_back(ItemPointerEquals(&itup->t_tid, &doomed->t_self) ? 3 : 5, ItemIdIsDead(iid));
        }
        UnlockReleaseBuffer(buf);
        EXPECT_EQ(entries, (std::vector<std::pair<int, bool>>{{3, true}, {5, false}}));
    });
}

} // namespace
