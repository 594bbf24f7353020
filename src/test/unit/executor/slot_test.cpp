// Tuple table slots: what each store, clear, fetch and materialize leaves
// owned and pinned; lazy deforming through the slot; descriptors from target
// lists; rows sent to a receiver.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "support/buffer_relation.h"
#include "support/proc_harness.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/resowner.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Most tests here build int4 descriptors and rows, pass them through a slot and check the slot's
// bookkeeping fields as well as the values read back. The usual order is descriptor, slot, store,
// fetch, and a later store replaces whatever the slot held before. Expected errors are caught and
// compared by message or SQLSTATE. The pin test differs: it works in a forked child and reports
// one string, which the parent compares.
TupleDesc int_desc(int natts)
{
    TupleDesc desc = CreateTemplateTupleDesc(natts, false);
    // Attribute numbers start at 1 while the slot's value arrays start at 0, so c2 is attribute 2
    // but tts_values[1].
    for (int i = 1; i <= natts; i++)
        TupleDescInitEntry(desc, (int16) i, ("c" + std::to_string(i)).c_str(), INT4OID, -1, 0);
    return desc;
}

// Forms a row with no nulls. The list needs one value per column of desc, because heap_form_tuple
// reads as many entries from both arrays as the descriptor has attributes.
HeapTuple int_tuple(TupleDesc desc, std::vector<int> values)
{
    std::vector<Datum> d;
    // A vector of char, since std::vector<bool> packs its bits and has no array to point at. Zero
    // bytes read as false, so no column is null.
    std::vector<char> n(values.size(), 0);
    for (int v : values)
        d.push_back(Int32GetDatum(v));
    return heap_form_tuple(desc, d.data(), reinterpret_cast<bool *>(n.data()));
}

// Descriptors, input and output functions read the type rows: in a template1 backend.
class Slots : public Template1Suite<Slots> {
  protected:
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

TEST_F(Slots, StoredTupleIsDeformedOnlyAsFarAsAsked)
{
    in_backend([&] {
        TupleDesc desc = int_desc(4);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        // The final true hands the tuple to the slot, so the test keeps no pointer to it.
        // InvalidBuffer says that it lives in memory and not on a buffer page.
        ExecStoreTuple(int_tuple(desc, {10, 20, 30, 40}), slot, InvalidBuffer, true);
        EXPECT_EQ(slot->tts_nvalid, 0);
        bool isnull;
        // Reaching attribute 2 extracts attributes 1 and 2, so the valid count goes from 0 to 2.
        // The calls below carry on from there to 3 and then 4.
        EXPECT_EQ(DatumGetInt32(slot_getattr(slot, 2, &isnull)), 20);
        EXPECT_EQ(slot->tts_nvalid, 2);
        slot_getsomeattrs(slot, 3);
        EXPECT_EQ(slot->tts_nvalid, 3);
        slot_getallattrs(slot);
        EXPECT_EQ(slot->tts_nvalid, 4);
        // Reading the array directly is valid only because the count has reached 4; index 3 is the
        // fourth column.
        EXPECT_EQ(DatumGetInt32(slot->tts_values[3]), 40);

        // A new store starts deforming over.
        ExecStoreTuple(int_tuple(desc, {1, 2, 3, 4}), slot, InvalidBuffer, true);
        EXPECT_EQ(slot->tts_nvalid, 0);
        // The earlier row had 40 in this column, so a leftover array entry taken as valid would
        // show up here.
        EXPECT_EQ(DatumGetInt32(slot_getattr(slot, 4, &isnull)), 4);
        ExecDropSingleTupleTableSlot(slot);
    });
}

TEST_F(Slots, ClearingAnEmptySlotLeavesItEmpty)
{
    in_backend([&] {
        TupleTableSlot *slot = MakeSingleTupleTableSlot(int_desc(1));
        ExecClearTuple(slot);
        ExecClearTuple(slot);
        EXPECT_TRUE(TupIsNull(slot));
        EXPECT_EQ(slot->tts_buffer, InvalidBuffer);
        // A null slot pointer counts as empty too, so callers can test a returned slot without a
        // separate null check.
        EXPECT_TRUE(TupIsNull(nullptr));
        auto err = catch_error([&] {
            bool isnull;
            slot_getattr(slot, 1, &isnull);
        });
        // ASSERT and not EXPECT, because the next line dereferences err.
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "cannot extract attribute from empty tuple slot");
    });
}

TEST_F(Slots, MaterializingAnOwnedTupleReturnsItWithoutCopying)
{
    in_backend([&] {
        TupleDesc desc = int_desc(2);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        HeapTuple tup = int_tuple(desc, {1, 2});
        ExecStoreTuple(tup, slot, InvalidBuffer, true);
        // Pointer equality is the point: the slot already owns tup, so there is nothing to copy.
        // From the next store on, tup must not be used.
        EXPECT_EQ(ExecMaterializeSlot(slot), tup);
        EXPECT_EQ(ExecFetchSlotTuple(slot), tup);

        // A borrowed tuple is copied into the slot's own storage.
        HeapTuple borrowed = int_tuple(desc, {3, 4});
        ExecStoreTuple(borrowed, slot, InvalidBuffer, false);
        HeapTuple own = ExecMaterializeSlot(slot);
        EXPECT_NE(own, borrowed);
        EXPECT_TRUE(slot->tts_shouldFree);
        bool isnull;
        EXPECT_EQ(DatumGetInt32(slot_getattr(slot, 2, &isnull)), 4);
    });
}

TEST_F(Slots, VirtualRowsGiveMinimalTupleOnceAndCopiesOfEachForm)
{
    in_backend([&] {
        TupleDesc desc = int_desc(2);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        // A virtual row is built in a fixed order: clear the slot, fill its value and null arrays,
        // then store. The store takes no row argument; it only declares the arrays to be the row,
        // which makes both columns valid at once.
        ExecClearTuple(slot);
        slot->tts_values[0] = Int32GetDatum(7);
        slot->tts_isnull[0] = false;
        slot->tts_values[1] = 0;
        slot->tts_isnull[1] = true;
        ExecStoreVirtualTuple(slot);
        EXPECT_EQ(slot->tts_nvalid, 2);

        MinimalTuple m1 = ExecFetchSlotMinimalTuple(slot);
        MinimalTuple m2 = ExecFetchSlotMinimalTuple(slot);
        // The second fetch returns the pointer cached by the first, so the minimal tuple is formed
        // once per stored row.
        EXPECT_EQ(m1, m2);
        EXPECT_TRUE(slot->tts_shouldFreeMin);
        EXPECT_EQ(slot->tts_tuple, nullptr); // still a virtual row, with a cached minimal copy

        HeapTuple full = ExecCopySlotTuple(slot);
        EXPECT_TRUE(heap_attisnull(full, 2));
        bool isnull;
        EXPECT_EQ(DatumGetInt32(heap_getattr(full, 1, desc, &isnull)), 7);

        // A slot holding a minimal tuple copies that tuple, not its header.
        TupleTableSlot *mslot = MakeSingleTupleTableSlot(desc);
        // Stored with false, so mslot only borrows m1 and the first slot stays its owner. That is
        // why mslot is dropped before slot at the end.
        ExecStoreMinimalTuple(m1, mslot, false);
        MinimalTuple copy = ExecCopySlotMinimalTuple(mslot);
        // The lengths must agree first, or memcmp could read past the end of the shorter copy.
        ASSERT_EQ(copy->t_len, m1->t_len);
        EXPECT_EQ(memcmp(copy, m1, m1->t_len), 0);
        EXPECT_EQ(DatumGetInt32(slot_getattr(mslot, 1, &isnull)), 7);
        EXPECT_TRUE(slot_attisnull(mslot, 2));
        // System attributes have negative numbers and come from a full tuple header. A minimal
        // tuple lacks that part and a virtual row has no tuple at all, hence two different
        // messages.
        auto err = catch_error([&] { slot_getattr(mslot, SelfItemPointerAttributeNumber, &isnull); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "cannot extract system attribute from minimal tuple");
        err = catch_error([&] { slot_getattr(slot, SelfItemPointerAttributeNumber, &isnull); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "cannot extract system attribute from virtual tuple");

        // Materializing keeps the owned minimal tuple (callers may point into it).
        ExecMaterializeSlot(slot);
        // mslot still points at m1 here, so freeing it while materializing would leave that slot
        // with a dangling pointer.
        EXPECT_EQ(slot->tts_mintuple, m1);
        ExecDropSingleTupleTableSlot(mslot);
        ExecDropSingleTupleTableSlot(slot);
    });
}

TEST_F(Slots, AllNullRowAndCopySlot)
{
    in_backend([&] {
        TupleDesc desc = int_desc(3);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        ExecStoreAllNullTuple(slot);
        EXPECT_EQ(slot->tts_nvalid, 3);
        for (int i = 1; i <= 3; i++)
            EXPECT_TRUE(slot_attisnull(slot, i));

        TupleTableSlot *src = MakeSingleTupleTableSlot(desc);
        HeapTuple tup = int_tuple(desc, {5, 6, 7});
        ExecStoreTuple(tup, src, InvalidBuffer, false);
        // src merely borrows tup, yet the target must own what it gets: the copy has a new address
        // and is marked for freeing.
        ExecCopySlot(slot, src);
        EXPECT_TRUE(slot->tts_shouldFree);
        EXPECT_NE(slot->tts_tuple, tup);
        bool isnull;
        EXPECT_EQ(DatumGetInt32(slot_getattr(slot, 3, &isnull)), 7);

        // A row used as a Datum carries its length, type id and typmod in its header, so it can be
        // read without the slot. The checks compare these with the descriptor and the tuple's
        // length.
        Datum d = ExecFetchSlotTupleDatum(slot);
        HeapTupleHeader td = (HeapTupleHeader) DatumGetPointer(d);
        EXPECT_EQ(HeapTupleHeaderGetTypeId(td), desc->tdtypeid);
        EXPECT_EQ(HeapTupleHeaderGetTypMod(td), desc->tdtypmod);
        EXPECT_EQ(VARSIZE(td), slot->tts_tuple->t_len);
    });
}

TEST_F(Slots, TupleTableFreesEverySlotAndDescriptorReference)
{
    in_backend([&] {
        ResourceOwner saved = CurrentResourceOwner;
        // Counted descriptor references are recorded with the current resource owner, so the test
        // gives them one of their own.
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "slot test");
        TupleDesc desc = int_desc(1);
        desc->tdrefcount = 0; // counted: each slot holds one reference beside ours
        IncrTupleDescRefCount(desc);
        List *table = NIL;
        TupleTableSlot *a = ExecAllocTableSlot(&table);
        TupleTableSlot *b = ExecAllocTableSlot(&table);
        ExecSetSlotDescriptor(a, desc);
        ExecSetSlotDescriptor(b, desc);
        // One reference from the test plus one for each of the two slots.
        EXPECT_EQ(desc->tdrefcount, 3);
        ExecStoreTuple(int_tuple(desc, {1}), a, InvalidBuffer, true);
        // With false, the slots are emptied and give up their descriptors (3 - 2 = 1), but the
        // slots and the list stay allocated, so both can still be inspected below.
        ExecResetTupleTable(table, false);
        EXPECT_EQ(desc->tdrefcount, 1);
        EXPECT_TRUE(TupIsNull(a));
        EXPECT_EQ(a->tts_tupleDescriptor, nullptr);
        EXPECT_EQ(list_length(table), 2);
        // Our reference has to go while its owner is still current. The old owner is then restored
        // before the deletion, so that CurrentResourceOwner never points at a deleted one.
        DecrTupleDescRefCount(desc);
        ResourceOwner owner = CurrentResourceOwner;
        CurrentResourceOwner = saved;
        ResourceOwnerDelete(owner);
    });
}

TEST_F(Slots, CleanTypeFromTargetListSkipsJunkAndNumbersDensely)
{
    in_backend([&] {
        List *tl = NIL;
        tl = lappend(tl, makeTargetEntry((Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0), 1, pstrdup("a"), false));
        tl = lappend(tl, makeTargetEntry((Expr *) makeVar(1, 2, TEXTOID, -1, 100, 0), 2, pstrdup("junk"), true));
        tl = lappend(tl, makeTargetEntry((Expr *) makeVar(1, 3, INT8OID, -1, InvalidOid, 0), 3, pstrdup("c"), false));
        TupleDesc all = ExecTypeFromTL(tl, false);
        ASSERT_EQ(all->natts, 3);
        EXPECT_EQ(all->attrs[1]->atttypid, TEXTOID);
        EXPECT_EQ(all->attrs[1]->attcollation, (Oid) 100);
        TupleDesc clean = ExecCleanTypeFromTL(tl, false);
        ASSERT_EQ(clean->natts, 2);
        EXPECT_STREQ(NameStr(clean->attrs[0]->attname), "a");
        EXPECT_STREQ(NameStr(clean->attrs[1]->attname), "c");
        EXPECT_EQ(clean->attrs[0]->attnum, 1);
        // Column c is entry 3 of the target list but attribute 2 here, since the junk entry takes
        // no number.
        EXPECT_EQ(clean->attrs[1]->attnum, 2);
        EXPECT_EQ(clean->attrs[1]->atttypid, INT8OID);

        TupleDesc fromExprs = ExecTypeFromExprList(NIL, NIL);
        EXPECT_EQ(fromExprs->natts, 0);
    });
}

TEST_F(Slots, TupleFromCStringsCallsInputFunctions)
{
    in_backend([&] {
        TupleDesc desc = int_desc(2);
        ColumnInputMetadata *meta = TupleDescGetAttInMetadata(desc);
        char one[] = "42";
        // A null pointer in place of a string makes that column null.
        char *values[] = {one, nullptr};
        HeapTuple tup = BuildTupleFromCStrings(meta, values);
        bool isnull;
        EXPECT_EQ(DatumGetInt32(heap_getattr(tup, 1, desc, &isnull)), 42);
        EXPECT_TRUE(heap_attisnull(tup, 2));
        char bad[] = "x";
        char *badvalues[] = {bad, nullptr};
        auto err = catch_error([&] { BuildTupleFromCStrings(meta, badvalues); });
        ASSERT_TRUE(err);
        // 22P02 is the SQLSTATE for invalid text representation, raised because "x" is not an
        // integer.
        EXPECT_EQ(err->sqlstate_text(), "22P02");
    });
}

// A receiver that records what it is handed.
struct RecordingReceiver {
    // Must stay the first member: the callbacks get a DestReceiver pointer and cast it back to the
    // whole struct.
    DestReceiver pub;
    std::vector<std::string> *rows;
    int startups;
    int shutdowns;
};

void record_row(TupleTableSlot *slot, DestReceiver *self)
{
    auto *r = reinterpret_cast<RecordingReceiver *>(self);
    bool isnull;
    Datum d = slot_getattr(slot, 1, &isnull);
    r->rows->push_back(isnull ? "<null>" : text_to_cstring((text *) DatumGetPointer(d)));
}
void record_startup(DestReceiver *self, CommandType, TupleDesc) { reinterpret_cast<RecordingReceiver *>(self)->startups++; }
void record_shutdown(DestReceiver *self) { reinterpret_cast<RecordingReceiver *>(self)->shutdowns++; }
// Nothing to free, as the receiver and its row vector are locals of the test.
void record_destroy(DestReceiver *) {}

TEST_F(Slots, TextOutputSendsOneRowPerLine)
{
    in_backend([&] {
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "line", TEXTOID, -1, 0);
        struct Case {
            const char *text;
            std::vector<std::string> rows;
        } cases[] = {
            {"", {}},
            {"a\n", {"a"}},
            {"a\n\nb", {"a", "", "b"}},
            {"one\ntwo", {"one", "two"}},
        };
        // A newline ends a row, so a final one adds no empty row, while "a\n\nb" yields an empty
        // row in the middle. Empty text sends no rows but still starts and shuts down the receiver
        // once.
        for (const Case &c : cases) {
            std::vector<std::string> rows;
            RecordingReceiver r{{record_row, record_startup, record_shutdown, record_destroy, DestNone}, &rows, 0, 0};
            RowOutputState *state = begin_tup_output_tupdesc(&r.pub, desc);
            do_text_output_multiline(state, c.text);
            end_tup_output(state);
            EXPECT_EQ(rows, c.rows) << "text \"" << c.text << "\"";
            EXPECT_EQ(r.startups, 1);
            EXPECT_EQ(r.shutdowns, 1);
        }
    });
}

// Pins: the slot holds exactly one pin of its own on the buffer of its tuple.
class SlotPins : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureFileAccess();
        harness_ = std::make_unique<ProcHarness>();
    }
    void TearDown() override { harness_.reset(); }
    std::unique_ptr<ProcHarness> harness_;
};

TEST_F(SlotPins, OnePinPerSlotMovedByBufferChangesAndDroppedByClearing)
{
    // The body runs in another process, where a failed expectation would not reach this test's
    // result. It therefore gathers its findings in a string for the parent to check.
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [](HarnessChild &self) {
        num_temp_buffers = 100;
        ScratchContext scratch;
        BufferTestRelation rel(16391, MyBackendId, 't');
        std::string out;
        auto err = catch_error([&] {
            Buffer b1 = ReadBuffer(rel.get(), P_NEW);
            Buffer b2 = ReadBuffer(rel.get(), P_NEW);
            // Local buffers have negative numbers, so buffer -1 uses entry 0 of LocalRefCount and
            // buffer -2 entry 1.
            auto pins = [](Buffer b) { return std::to_string(LocalRefCount[-b - 1]); };
            TupleDesc desc = int_desc(1);
            // Two tuples copied into the page of b1, one into b2.
            HeapTuple src = int_tuple(desc, {9});
            // These copy only the tuple's descriptor struct, length included. Each t_data is then
            // pointed into a page and the row's bytes are copied there, so a slot storing one
            // really refers to buffer memory.
            HeapTupleData t1 = *src, t2 = *src, t3 = *src;
            t1.t_data = (HeapTupleHeader) (BufferGetPage(b1) + 1024);
            t2.t_data = (HeapTupleHeader) (BufferGetPage(b1) + 2048);
            t3.t_data = (HeapTupleHeader) (BufferGetPage(b2) + 1024);
            memcpy(t1.t_data, src->t_data, src->t_len);
            memcpy(t2.t_data, src->t_data, src->t_len);
            memcpy(t3.t_data, src->t_data, src->t_len);
            TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
            ExecStoreTuple(&t1, slot, b1, false);
            out += "first " + pins(b1);
            ExecStoreTuple(&t2, slot, b1, false);
            out += " same " + pins(b1);
            ExecStoreTuple(&t3, slot, b2, false);
            out += " moved " + pins(b1) + "/" + pins(b2);
            ExecClearTuple(slot);
            out += " cleared " + pins(b2);
            ExecStoreTuple(&t1, slot, b1, false);
            // The row is copied off the page, so the slot no longer needs its pin: the count falls
            // from 2 to 1 and the slot's buffer becomes InvalidBuffer, printed as 0.
            HeapTuple own = ExecMaterializeSlot(slot);
            bool isnull;
            out += " materialized " + pins(b1) + " buffer " + std::to_string(slot->tts_buffer) +
                   (own != &t1 && slot->tts_shouldFree ? " owned" : " borrowed") + " value " +
                   std::to_string(DatumGetInt32(slot_getattr(slot, 1, &isnull)));
            ExecStoreTuple(&t3, slot, b2, false);
            // The copy is made as an argument, before the store replaces the row it is read from.
            // The new content lives in memory, so the pin on b2 goes.
            ExecStoreMinimalTuple(ExecCopySlotMinimalTuple(slot), slot, true);
            out += " minimal " + pins(b2);
            ExecDropSingleTupleTableSlot(slot);
            ReleaseBuffer(b1);
            ReleaseBuffer(b2);
        });
        if (err)
            out = "error " + err->message;
        self.report(out);
    });
    // The body sends only its result, so this first report comes from the harness and has to be
    // read before it.
    EXPECT_EQ(child.next_report(), "ready");
    // The caller's own pin is 1; the slot adds exactly one.
    EXPECT_EQ(child.next_report(), "first 2 same 2 moved 1/2 cleared 1 materialized 1 buffer 0 owned value 9 minimal 1");
    EXPECT_EQ(harness_->wait_child(child), 0) << child.stderr_text();
}

} // namespace
