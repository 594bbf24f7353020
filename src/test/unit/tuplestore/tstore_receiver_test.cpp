// The tuple-store destination: rows sent to it land in the store; with
// detoasting on, out-of-line values are stored in line (so the rows outlive
// the TOAST table's visibility), but only for live variable-length columns.
#include "corvex.h"

#include "access/heapam.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "catalog/toasting.h"
#include "executor/tstoreReceiver.h"
#include "executor/tuptable.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/rel.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A value saved out of line in the TOAST table of a new table.
Datum external_value(const std::string &text)
{
    // The counter gives every call a table name of its own, t0 and then t1, as the tables are
    // created in the same namespace.
    static int tables = 0;
    std::string name = "t" + std::to_string(tables++);
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "v", TEXTOID, -1, 0);
    Oid relid = heap_create_with_catalog(name.c_str(), QX_CATALOG_NAMESPACE, 0, 0, 0, 0, BOOTSTRAP_SUPERUSERID, desc, NIL, 'r',
                                         'p', false, false, true, 0, COMMIT_ACTION_NONE, Datum(0), false, true);
    // Makes the new table's catalog rows visible to the next command. Without this step the TOAST
    // table could not be attached to it, and the same holds for the increments further down.
    CommandCounterIncrement();
    AlterTableCreateToastTable(relid, Datum(0));
    CommandCounterIncrement();
    Relation rel = heap_open(relid, RowExclusiveLock);
    // The value is saved straight into the TOAST table and no row of the main table refers to it.
    // The returned pointer is all that the test needs.
    Datum ext = toast_save_datum(rel, PointerGetDatum(cstring_to_text(text.c_str())), nullptr, 0);
    // Closing with NoLock keeps the lock until the transaction ends.
    heap_close(rel, NoLock);
    CommandCounterIncrement();
    return ext;
}

// "ext" or "inline" and the value's length for each stored row's text column.
std::vector<std::string> stored(Tuplestorestate *ts, TupleDesc desc, int textcol)
{
    std::vector<std::string> out;
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
    while (tuplestore_gettupleslot(ts, true, false, slot)) {
        bool isnull;
        Datum v = slot_getattr(slot, textcol, &isnull);
        // A null has no pointer to look at, so it is reported before the value is touched.
        if (isnull) {
            out.push_back("null");
            continue;
        }
        // The storage form has to be noted before the next line, which yields an in-line value
        // whichever form was stored.
        bool ext = VARATT_IS_EXTERNAL(DatumGetPointer(v));
        text *flat = (text *) heap_tuple_untoast_attr((varlena *) DatumGetPointer(v));
        out.push_back(std::string(ext ? "ext " : "inline ") + std::to_string(strlen(text_to_cstring(flat))));
    }
    return out;
}

TEST(TuplestoreReceiver, DetoastingCopiesOutOfLineValuesOfLiveColumnsOnly)
{
    Template1 db;
    // The body only gathers lines of text. They are compared in one go after run returns, so their
    // order matters as well as their content.
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Datum ext = external_value(std::string(20000, 'q'));
        out.push_back(VARATT_IS_EXTERNAL(DatumGetPointer(ext)) ? "saved out of line" : "saved in line");

        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "n", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "v", TEXTOID, -1, 0);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        // Captures slot and ext by reference. Later steps assign new values to both, and the same
        // lambda then sends those.
        auto send = [&](DestReceiver *dest, bool null_value) {
            // The slot is emptied, its arrays are filled, and only then is it marked as holding a
            // row.
            ExecClearTuple(slot);
            slot->tts_values[0] = Int32GetDatum(1);
            slot->tts_isnull[0] = false;
            slot->tts_values[1] = ext;
            // The pointer stays in the value array even when the column is flagged null, so the
            // receiver has to go by the flag and not by the value.
            slot->tts_isnull[1] = null_value;
            ExecStoreVirtualTuple(slot);
            dest->receiveSlot(slot, dest);
        };

        for (bool detoast : {false, true}) {
            Tuplestorestate *ts = tuplestore_begin_heap(false, false, 1024);
            DestReceiver *dest = CreateTuplestoreDestReceiver();
            // The store and the detoast choice are handed over before rStartup, so they are known
            // when the receiver prepares for the row type.
            SetTuplestoreDestReceiverParams(dest, ts, CurrentMemoryContext, detoast);
            dest->rStartup(dest, CommandType::Select, desc);
            send(dest, false);
            send(dest, true);
            dest->rShutdown(dest);
            for (const std::string &s : stored(ts, desc, 2))
                out.push_back(std::string(detoast ? "detoast: " : "plain: ") + s);
            dest->rDestroy(dest);
            // The receiver and the store are released separately, since destroying the receiver
            // does not end the store it wrote to.
            tuplestore_end(ts);
        }

        /*
         * A dropped column is never fetched, even with detoasting on: a pointer
         * into a TOAST table that does not exist is stored untouched there,
         * while in a live column the fetch fails.
         */
        auto *bogus = (char *) palloc(TOAST_POINTER_SIZE);
        memcpy(bogus, DatumGetPointer(ext), TOAST_POINTER_SIZE);
        Oid nosuchrel = 4000000000u;
        // The TOAST table's OID is the last field of the pointer, so overwriting the final four
        // bytes redirects it and leaves the sizes and the value's own id as they were.
        memcpy(bogus + TOAST_POINTER_SIZE - sizeof(Oid), &nosuchrel, sizeof(Oid));
        ext = PointerGetDatum(bogus);
        TupleDesc dropped = CreateTupleDescCopy(desc);
        // The flag is set on a copy, so desc still describes a live column for the second round of
        // the loop.
        dropped->attrs[1]->attisdropped = true;
        for (TupleDesc d : {dropped, desc}) {
            Tuplestorestate *ts = tuplestore_begin_heap(false, false, 1024);
            DestReceiver *dest = CreateTuplestoreDestReceiver();
            SetTuplestoreDestReceiverParams(dest, ts, CurrentMemoryContext, true);
            dest->rStartup(dest, CommandType::Select, d);
            slot = MakeSingleTupleTableSlot(d);
            // Five characters are enough for the SQLSTATE at the start of an error text, and the
            // shorter "ok" passes through whole.
            out.push_back(std::string(d == dropped ? "dropped: " : "live: ") +
                          attempt([&] { send(dest, false); }).substr(0, 5));
            dest->rShutdown(dest);
        }

        /* Started again with another descriptor: the work arrays are sized for it. */
        Tuplestorestate *ts = tuplestore_begin_heap(false, false, 1024);
        DestReceiver *dest = CreateTuplestoreDestReceiver();
        SetTuplestoreDestReceiverParams(dest, ts, CurrentMemoryContext, true);
        dest->rStartup(dest, CommandType::Select, desc);
        dest->rShutdown(dest);
        TupleDesc wide = CreateTemplateTupleDesc(4, false);
        TupleDescInitEntry(wide, 1, "n", INT4OID, -1, 0);
        TupleDescInitEntry(wide, 2, "a", TEXTOID, -1, 0);
        TupleDescInitEntry(wide, 3, "b", TEXTOID, -1, 0);
        TupleDescInitEntry(wide, 4, "c", TEXTOID, -1, 0);
        dest->rStartup(dest, CommandType::Select, wide);
        TupleTableSlot *wslot = MakeSingleTupleTableSlot(wide);
        // A length of 30000 sets this value apart from the earlier one of 20000, so a leftover
        // would show in the result.
        Datum good = external_value(std::string(30000, 'r'));
        wslot->tts_values[0] = Int32GetDatum(1);
        for (int i = 1; i < 4; i++)
            wslot->tts_values[i] = good;
        for (int i = 0; i < 4; i++)
            wslot->tts_isnull[i] = false;
        ExecStoreVirtualTuple(wslot);
        dest->receiveSlot(wslot, dest);
        dest->rShutdown(dest);
        // Column 4 is read because it lies beyond the two columns of the first startup. Arrays
        // still sized for those would have no room for it.
        for (const std::string &v : stored(ts, wide, 4))
            out.push_back("restarted: " + v);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"saved out of line", "plain: ext 20000", "plain: null",
                                               "detoast: inline 20000", "detoast: null", "dropped: ok",
                                               "live: XX000", "restarted: inline 30000"}));
}

} // namespace
