// Tuple stores: readers at their own positions, appends while reading,
// spilling to a temporary file with every reader kept in place, backward
// reads in memory and from the file, trimming, clearing and the flag rules.
// Each case runs in a template1 backend, whose transaction owns the files.
#include "corvex.h"

#include "executor/executor.h"
#include "executor/tuptable.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One int4 column and one text column that makes a row about 200 bytes.
struct Rows {
    TupleDesc desc;
    // Every fetch goes through this one slot, so a row held in it lasts only until the next get().
    TupleTableSlot *slot;
    Rows()
    {
        desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "n", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "pad", TEXTOID, -1, 0);
        slot = MakeSingleTupleTableSlot(desc);
    }
    // Appends to the store without touching the slot. Which readers will see the new row depends
    // on which reader is active at this moment, so callers select one first.
    void put(Tuplestorestate *ts, int n)
    {
        // The 200-byte pad makes rows large enough for a few dozen of them to outgrow a small
        // budget: 40 rows carry about 8000 bytes, against a budget of 4 kB.
        Datum values[2] = {Int32GetDatum(n), PointerGetDatum(cstring_to_text(std::string(200, 'x').c_str()))};
        bool nulls[2] = {false, false};
        tuplestore_putvalues(ts, desc, values, nulls);
    }
    void put_range(Tuplestorestate *ts, int from, int to)
    {
        for (int n = from; n <= to; n++)
            put(ts, n);
    }
    // The next row's number, or "-" at the end (or start).
    std::string get(Tuplestorestate *ts, bool forward = true, bool copy = false)
    {
        if (!tuplestore_gettupleslot(ts, forward, copy, slot))
            return "-";
        // Required by slot_getattr but not looked at, since put() never stores a null.
        bool isnull;
        return std::to_string(DatumGetInt32(slot_getattr(slot, 1, &isnull)));
    }
    // Moves the active reader by count calls and does not stop at a miss, so each call past the
    // end adds its own "-". With only row 3 left, a count of 2 gives "3 -".
    std::string read(Tuplestorestate *ts, int count, bool forward = true)
    {
        std::string out;
        for (int i = 0; i < count; i++)
            out += (i ? " " : "") + get(ts, forward);
        return out;
    }
};

// The slot's tts_shouldFreeMin tells who must free the row: it is unset when the slot merely
// points at the store's tuple, and set when the fetch asked for a copy.
TEST(Tuplestore, InMemoryRowsAreTheStoresOwnUnlessCopied)
{
    Template1 db;
    // The body runs in the backend and hands back strings, so the checks are made afterwards on
    // the returned list, whose order is that of the push_back calls.
    std::vector<std::string> lines = db.run([] {
        Rows r;
        Tuplestorestate *ts = tuplestore_begin_heap(false, false, 1024);
        r.put_range(ts, 1, 3);
        std::vector<std::string> out{tuplestore_in_memory(ts) ? "in memory" : "on file"};
        out.push_back(r.get(ts));
        out.push_back(r.slot->tts_shouldFreeMin ? "slot owns" : "store owns");
        out.push_back(r.get(ts, true, true));
        out.push_back(r.slot->tts_shouldFreeMin ? "slot owns" : "store owns");
        // Read in a statement of its own because operands of + have no fixed order of evaluation,
        // and tuplestore_ateof must be asked after the miss that follows row 3.
        std::string rest = r.read(ts, 2);
        out.push_back(rest + (tuplestore_ateof(ts) ? " eof" : ""));
        tuplestore_rescan(ts);
        out.push_back(r.read(ts, 3));
        tuplestore_end(ts);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"in memory", "1", "store owns", "2", "slot owns", "3 - eof", "1 2 3"}));
}

// A reader that has hit the end is put back in play by an append only if it is not the active one.
// Here reader 1 gets row 3, while reader 0, active during the append, still gets "-".
TEST(Tuplestore, ReadersAtTheEndSeeTheNextAppendExceptTheActiveOne)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // The same steps must give the same rows in both states. With a budget of 4 the store is
        // already on file at three rows, although their data is only about 600 bytes.
        for (int budget : {1024, 4}) {
            Rows r;
            Tuplestorestate *ts = tuplestore_begin_heap(false, false, budget);
            // The store starts with reader 0, so this one gets number 1.
            int reader = tuplestore_alloc_read_pointer(ts, ExecFlagRewind);
            r.put_range(ts, 1, 2);
            out.push_back(r.read(ts, 3)); /* reader 0 to its end */
            tuplestore_select_read_pointer(ts, reader);
            out.push_back(r.read(ts, 3)); /* reader 1 too */
            // Reader 0 has to be active before the append. If reader 1 stayed selected, it would
            // be the one to miss row 3.
            tuplestore_select_read_pointer(ts, 0);
            r.put(ts, 3); /* appended while reader 0 is active */
            out.push_back(r.get(ts));
            tuplestore_select_read_pointer(ts, reader);
            out.push_back(r.read(ts, 2));
            out.push_back(tuplestore_in_memory(ts) ? "in memory" : "on file");
            tuplestore_end(ts);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1 2 -", "1 2 -", "-", "3 -", "in memory", "1 2 -", "1 2 -", "-",
                                               "3 -", "on file"}));
}

// Three readers stand at different places when the store moves to its file: at row 4, at row 8 and
// past the end. Each must go on from there afterwards.
TEST(Tuplestore, SpillingKeepsEveryReaderAtItsRow)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Rows r;
        /* 16 kB: the twentieth or so row goes over budget. */
        Tuplestorestate *ts = tuplestore_begin_heap(false, false, 16);
        int a = tuplestore_alloc_read_pointer(ts, ExecFlagRewind);
        int b = tuplestore_alloc_read_pointer(ts, ExecFlagRewind);
        r.put_range(ts, 1, 10);
        out.push_back(r.read(ts, 3)); /* reader 0 next reads 4 */
        tuplestore_select_read_pointer(ts, a);
        out.push_back(r.read(ts, 7)); /* reader a next reads 8 */
        tuplestore_select_read_pointer(ts, b);
        out.push_back(r.read(ts, 11)); /* reader b at its end */
        // Makes b inactive before the appends. It has already missed at the end, so only as an
        // inactive reader does it go on with row 11.
        tuplestore_select_read_pointer(ts, 0);
        // The budget runs out partway through this range, so the first of these rows are added in
        // memory and the later ones to the file.
        r.put_range(ts, 11, 200);
        tuplestore_select_read_pointer(ts, b);
        out.push_back(tuplestore_in_memory(ts) ? "in memory" : "on file");
        out.push_back(r.read(ts, 2));
        tuplestore_select_read_pointer(ts, 0);
        out.push_back(r.read(ts, 2));
        tuplestore_select_read_pointer(ts, a);
        out.push_back(r.read(ts, 2));
        /* Appending while reading from the file, then reading on. */
        r.put(ts, 201);
        tuplestore_select_read_pointer(ts, b);
        out.push_back(r.read(ts, 2));
        // Reader b has read up to 14, so rows 15 to 201 remain: 201 - 14 = 187, which includes the
        // row appended between file reads.
        int count = 0;
        while (r.get(ts) != "-")
            count++;
        out.push_back(std::to_string(count));
        // Reader b, still active, takes over the position of reader 0, which last read 5, so the
        // next row is 6. The rescan below then rewinds b to row 1.
        tuplestore_copy_read_pointer(ts, 0, b);
        out.push_back(r.read(ts, 1));
        tuplestore_rescan(ts);
        out.push_back(r.read(ts, 2));
        tuplestore_end(ts);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1 2 3", "1 2 3 4 5 6 7", "1 2 3 4 5 6 7 8 9 10 -", "on file", "11 12",
                                               "4 5", "8 9", "13 14", "187", "6", "1 2"}));
}

TEST(Tuplestore, BackwardReadsInMemoryAndFromTheFile)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        for (int budget : {1024, 4}) {
            Rows r;
            Tuplestorestate *ts = tuplestore_begin_heap(true, false, budget);
            r.put_range(ts, 1, 30);
            out.push_back(tuplestore_in_memory(ts) ? "in memory" : "on file");
            out.push_back(r.get(ts, false)); /* at the start: nothing before it */
            out.push_back(r.read(ts, 1));    /* then forward: the first */
            // Runs until the miss, not just to row 30. Only a reader past the end gets the last
            // row again when it turns back; one that had merely read 30 would get 29.
            while (r.get(ts) != "-") {
            }
            out.push_back(r.read(ts, 3, false)); /* from the end: the last, then backwards */
            // The last row returned was 28, so turning forward gives 29, not 28 again.
            out.push_back(r.read(ts, 2));        /* forward again */
            tuplestore_rescan(ts);
            std::string fwd = r.read(ts, 2);
            // After 1 and 2, going back gives 1 and then two misses. The second miss must not move
            // the reader any further, so the following forward read gives 1.
            std::string back = r.read(ts, 3, false);
            out.push_back(fwd + " | " + back + " | " + r.read(ts, 1));
            tuplestore_end(ts);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"in memory", "-", "1", "30 29 28", "29 30", "1 2 | 1 - - | 1",
                                               "on file", "-", "1", "30 29 28", "29 30", "1 2 | 1 - - | 1"}));
}

// Trimming may discard only what no reader can still reach, plus one row of slack: the slow
// reader's last row stays, because a slot may still point at it.
TEST(Tuplestore, TrimKeepsTheRowBeforeTheSlowestReader)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Rows r;
        Tuplestorestate *ts = tuplestore_begin_heap(false, false, 1024);
        /* Backward reads, but no rewind: what every reader has passed can go. */
        tuplestore_set_eflags(ts, ExecFlagBackward);
        int slow = tuplestore_alloc_read_pointer(ts, ExecFlagBackward);
        r.put_range(ts, 1, 100);
        out.push_back(r.read(ts, 60));
        tuplestore_select_read_pointer(ts, slow);
        out.push_back(r.read(ts, 20)); /* next reads 21 */
        TupleTableSlot *held = r.slot; /* holds row 20, the store's own */
        tuplestore_trim(ts);
        bool isnull;
        // Must be read before the next get(), which refills the same slot.
        out.push_back("held " + std::to_string(DatumGetInt32(slot_getattr(held, 1, &isnull))));
        std::string next = r.read(ts, 1);
        std::string back = r.read(ts, 2, false);
        out.push_back(next + " " + back);
        // The faster reader had read 60 rows. Getting 61 shows that dropping rows at the front did
        // not shift its place.
        tuplestore_select_read_pointer(ts, 0);
        out.push_back(r.read(ts, 1));
        tuplestore_end(ts);

        /* A reader that may rewind keeps everything. */
        ts = tuplestore_begin_heap(false, false, 1024);
        r.put_range(ts, 1, 10);
        out.push_back(r.read(ts, 10));
        tuplestore_trim(ts);
        tuplestore_rescan(ts);
        out.push_back(r.read(ts, 1));
        tuplestore_end(ts);
        return out;
    });
    // Five lines come from the first store and two from the second. A shorter list means the body
    // did not finish, so stop before indexing into it.
    ASSERT_EQ(lines.size(), 7u) << lines[0];
    EXPECT_EQ(lines[2], "held 20");
    EXPECT_EQ(lines[3], "21 20 -"); /* 19 and before are gone */
    EXPECT_EQ(lines[4], "61");
    EXPECT_EQ(lines[6], "1");
}

TEST(Tuplestore, FlagsAreFixedOnceRowsExistAndClearingReturnsToMemory)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Rows r;
        Tuplestorestate *ts = tuplestore_begin_heap(false, false, 4);
        tuplestore_set_eflags(ts, ExecFlagRewind);
        // While the store is empty a new reader may bring new flags, so from here on the store
        // supports both rewind and backward reads.
        out.push_back(std::to_string(tuplestore_alloc_read_pointer(ts, ExecFlagBackward)));
        r.put(ts, 1);
        out.push_back(attempt([&] { tuplestore_set_eflags(ts, ExecFlagRewind); }));
        // Refused because no reader has asked for mark so far. The next call succeeds with rows
        // present, since its flags are already covered, and it gets number 2: the refused call
        // used up none.
        out.push_back(attempt([&] { tuplestore_alloc_read_pointer(ts, ExecFlagMark); }));
        out.push_back(std::to_string(tuplestore_alloc_read_pointer(ts, ExecFlagRewind | ExecFlagBackward)));
        r.put_range(ts, 2, 40);
        out.push_back(tuplestore_in_memory(ts) ? "in memory" : "on file");
        out.push_back(r.read(ts, 2));
        tuplestore_clear(ts);
        out.push_back(tuplestore_in_memory(ts) ? "in memory" : "on file");
        out.push_back(r.read(ts, 1));
        /* The active reader read past the (empty) end: it does not see the row it appends. */
        r.put(ts, 7);
        out.push_back(r.read(ts, 1));
        // Reader 2 was not active during the append, so it finds row 7 as the first row of the
        // cleared store.
        tuplestore_select_read_pointer(ts, 2);
        out.push_back(r.read(ts, 1));
        tuplestore_end(ts);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1", "XX000 too late to call tuplestore_set_eflags / ",
                                               "XX000 too late to require new tuplestore eflags / ", "2",
                                               "on file", "1 2", "in memory", "-", "-", "7"}));
}

TEST(Tuplestore, AdvancingSkipsRowsAndTheArrayGrowsPastItsFirstSize)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        for (int budget : {64 * 1024, 4}) {
            Rows r;
            Tuplestorestate *ts = tuplestore_begin_heap(true, false, budget);
            /* More rows than the first array holds: it doubles while the budget allows. */
            r.put_range(ts, 1, 3000);
            out.push_back(tuplestore_in_memory(ts) ? "in memory" : "on file");
            int skipped = 0;
            // The count is tested first so that no 2501st advance takes place; that would skip one
            // more row and make the read below give 2502.
            while (skipped < 2500 && tuplestore_advance(ts, true))
                skipped++;
            out.push_back(std::to_string(skipped) + " then " + r.read(ts, 1));
            while (tuplestore_advance(ts, true)) {
            }
            // Advancing again after the end must fail again and leave the reader at the end.
            bool more = tuplestore_advance(ts, true);
            out.push_back(std::string(more ? "more" : "end") + " " + (tuplestore_ateof(ts) ? "eof" : "not eof"));
            /* Backward from the end passes over the last row first. */
            bool back = tuplestore_advance(ts, false);
            // The backward advance has passed over 3000, so the backward read returns 2999.
            out.push_back(std::string(back ? "back" : "none") + " " + r.read(ts, 1, false));
            tuplestore_end(ts);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"in memory", "2500 then 2501", "end eof", "back 2999", "on file",
                                               "2500 then 2501", "end eof", "back 2999"}));
}

} // namespace
