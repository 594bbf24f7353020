// Building an index's entries: the heap scan every access method's build
// uses (which rows, at which position, alive or not, the predicate and the
// expression columns), the index column values of a row, the IndexInfo of
// an index descriptor, and index_build through the B-tree with the
// statistics it leaves in qx_class.

#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "catalog/index.h"
#include "catalog/qx_oids.h"
#include "catalogindex/index_info.h"
#include "executor/expr_builders.h"
#include "executor/tuptable.h"
#include "heap/heap_table.h"
#include "nbtbuild/btree_build_index.h"
#include "nodes/execnodes.h"
#include "support/report_recorder.h"
#include "support/template1_storage.h"
#include "support/xact_peer.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace exprb;

constexpr Oid OP_INT4NE = 8011;  // int4 <>
constexpr Oid OP_INT4MUL = 8018; // int4 *

Expr *column_a() { return (Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0); }

// What the build callback was given for one row.
struct Seen {
    std::vector<std::optional<int32>> values;
    OffsetNumber offset;
    bool alive;
};

// The rows the callback was given, for an index of natts columns.
struct SeenRows : std::vector<Seen> {
    explicit SeenRows(int n) : natts(n) {}
    int natts;
};

void collect(Relation, HeapTuple htup, Datum *values, bool *isnull, bool alive, void *state)
{
    auto *seen = static_cast<SeenRows *>(state);
    Seen s{{}, ItemPointerGetOffsetNumber(&htup->t_self), alive};
    for (int i = 0; i < seen->natts; i++)
        s.values.push_back(isnull[i] ? std::nullopt : std::optional<int32>(DatumGetInt32(values[i])));
    seen->push_back(s);
}

// Expressions and predicates are planned through the catalog: in template1 backends.
class IndexBuildScan : public Template1StorageSuite<IndexBuildScan> {};
// A backend of a cluster with another transaction's slot.
using IndexBuildScanWithPeer = HeapBackendTest;

TEST_F(IndexBuildScan, AHotChainIsIndexedOnceAtItsRootWithItsLiveValues)
{
    in_backend([] {
        HeapTestTable t(16600);
        std::vector<ItemPointerData> tids;
        for (int32 a : {1, 2, 3}) {
            HeapTuple row = t.row(a);
            simple_heap_insert(t.rel(), row);
            tids.push_back(row->t_self);
        }
        CommandCounterIncrement();
        // a = 2 becomes 20 on the same page: a heap-only row at a new offset.
        simple_heap_update(t.rel(), &tids[1], t.row(20));
        CommandCounterIncrement();

        IndexInfo *info = key_info({1, 1});
        SeenRows seen(info->ii_NumIndexAttrs);
        double rows = IndexBuildHeapScan(t.rel(), nullptr, info, false, collect, &seen);
        EXPECT_EQ(rows, 3.0);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(*seen[0].values[0], 1);
        EXPECT_EQ(seen[0].offset, ItemPointerGetOffsetNumber(&tids[0]));
        EXPECT_EQ(*seen[1].values[0], 3);
        // The new version, entered at the chain's root (the old row's line pointer).
        EXPECT_EQ(*seen[2].values[0], 20);
        EXPECT_EQ(seen[2].offset, ItemPointerGetOffsetNumber(&tids[1]));
        for (const Seen &s : seen)
            EXPECT_TRUE(s.alive);
        // The old member was left out: snapshots that still see it cannot use the index.
        EXPECT_TRUE(info->ii_BrokenHotChain);
    });
}

TEST_F(IndexBuildScan, RowsThePredicateRefusesAreCountedButNotIndexed)
{
    in_backend([] {
        HeapTestTable t(16610);
        for (int32 a : {1, 3, 5, 3})
            simple_heap_insert(t.rel(), t.row(a));
        CommandCounterIncrement();
        // Index (a * 2, a) WHERE a <> 3.
        IndexInfo *info = key_info({0, 1}, false, list_make1(op(OP_INT4MUL, F_INT4MUL, INT4OID, column_a(), i4(2))),
                                   list_make1(op(OP_INT4NE, F_INT4NE, BOOLOID, column_a(), i4(3))));
        SeenRows seen(info->ii_NumIndexAttrs);
        double rows = IndexBuildHeapScan(t.rel(), nullptr, info, false, collect, &seen);
        EXPECT_EQ(rows, 4.0);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(*seen[0].values[0], 2);
        EXPECT_EQ(*seen[0].values[1], 1);
        EXPECT_EQ(*seen[1].values[0], 10);
        EXPECT_EQ(*seen[1].values[1], 5);
        EXPECT_FALSE(info->ii_BrokenHotChain);
        // The prepared states belonged to the scan's executor state.
        EXPECT_EQ(info->ii_ExpressionsState, NIL);
        EXPECT_EQ(info->ii_PredicateState, NIL);
    });
}

TEST_F(IndexBuildScan, DeletedRowsAreIndexedNotAliveUntilNoTransactionCanSeeThem)
{
    in_backend([] {
        HeapTestTable t(16620);
        HeapTuple keep = t.row(1), gone = t.row(2);
        simple_heap_insert(t.rel(), keep);
        simple_heap_insert(t.rel(), gone);
        CommandCounterIncrement();
        simple_heap_delete(t.rel(), &gone->t_self);
        CommandCounterIncrement();
        // Deleted by this very transaction: still indexed, but not alive, so a unique build ignores it.
        SeenRows seen(1);
        double rows = IndexBuildHeapScan(t.rel(), nullptr, key_info({1}), false, collect, &seen);
        EXPECT_EQ(rows, 2.0);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0].alive);
        EXPECT_EQ(*seen[1].values[0], 2);
        EXPECT_FALSE(seen[1].alive);
    });
}

// Makes the row at tid look inserted by transaction xid.
void set_inserter(Relation rel, ItemPointer tid, TransactionId xid)
{
    Buffer buf = ReadBuffer(rel, ItemPointerGetBlockNumber(tid));
    LockBuffer(buf, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buf);
    auto *tup = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, ItemPointerGetOffsetNumber(tid))));
    tup->t_choice.t_heap.t_xmin = xid;
    tup->t_infomask &= uint16(~(HEAP_XMIN_COMMITTED | HEAP_XMIN_INVALID));
    MarkBufferDirty(buf);
    UnlockReleaseBuffer(buf);
}

TEST_F(IndexBuildScanWithPeer, ARowAnotherTransactionIsInsertingIsIndexedWithAWarning)
{
    constexpr TransactionId kOther = 5000;
    XactPeer peer(cluster_.harness());
    peer.assign(kOther);
    in_backend([] {
        HeapTestTable t(16650, 'r', "busy");
        HeapTuple row = t.row(9);
        simple_heap_insert(t.rel(), row);
        set_inserter(t.rel(), &row->t_self, kOther);
        CommandCounterIncrement();
        SeenRows seen(1);
        ReportRecorder recorder;
        double rows = IndexBuildHeapScan(t.rel(), nullptr, key_info({1}), false, collect, &seen);
        EXPECT_EQ(rows, 1.0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].alive);
        EXPECT_EQ(recorder.messages(WARNING),
                  std::vector<std::string>{"concurrent insert in progress within table \"busy\""});
    });
    peer.quit();
}

TEST_F(IndexBuildScan, FormIndexDatumEvaluatesTheExpressionsInColumnOrder)
{
    in_backend([] {
        HeapTestTable t(16630);
        ExecutorState *estate = CreateExecutorState();
        TupleTableSlot *slot = MakeSingleTupleTableSlot(t.desc());
        GetPerTupleExprContext(estate)->scanTuple = slot;
        ExecStoreTuple(t.row(7), slot, InvalidBuffer, false);

        // (a * 2, a, a * 3): the column between the expressions takes none of them.
        IndexInfo *info = key_info({0, 1, 0}, false, list_make2(op(OP_INT4MUL, F_INT4MUL, INT4OID, column_a(), i4(2)),
                                                          op(OP_INT4MUL, F_INT4MUL, INT4OID, column_a(), i4(3))));
        Datum values[3];
        bool isnull[3];
        FormIndexDatum(info, slot, estate, values, isnull);
        EXPECT_EQ(DatumGetInt32(values[0]), 14);
        EXPECT_EQ(DatumGetInt32(values[1]), 7);
        EXPECT_EQ(DatumGetInt32(values[2]), 21);
        EXPECT_EQ(list_length(info->ii_ExpressionsState), 2);

        // One expression for two expression columns, and one for none.
        for (IndexInfo *bad : {key_info({0, 0}, false, list_make1(column_a())), key_info({1}, false, list_make1(column_a()))}) {
            auto err = catch_error([&] { FormIndexDatum(bad, slot, estate, values, isnull); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, "wrong number of index expressions");
            EXPECT_EQ(err->sqlstate_text(), "XX000");
        }
        ExecDropSingleTupleTableSlot(slot);
        FreeExecutorState(estate);
    });
}

TEST_F(IndexBuildScan, BuildIndexInfoRefusesAColumnCountOutsideOneToThirtyTwo)
{
    in_backend([] {
        HeapTestTable heap(16640);
        IndexTestRelation index(16641, heap.rel(), {1}, btree_am_row());
        for (int16 natts : {int16(0), int16(33), int16(-1)}) {
            index.row()->indnatts = natts;
            auto err = catch_error([&] { BuildIndexInfo(index.rel()); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, "invalid indnatts " + std::to_string(natts) + " for index 16641");
        }
        // 1 and 32 pass the check and give that many key columns.
        for (int16 natts : {int16(1), int16(32)}) {
            index.row()->indnatts = natts;
            IndexInfo *info = nullptr;
            auto err = catch_error([&] { info = BuildIndexInfo(index.rel()); });
            ASSERT_FALSE(err.has_value()) << err->message;
            EXPECT_EQ(info->ii_NumIndexAttrs, natts);
        }
    });
}

} // namespace
