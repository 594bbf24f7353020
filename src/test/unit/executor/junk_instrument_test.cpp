// Junk filters (working columns removed, found by name, dropped columns
// null in a conversion), the cursor name a parameter holds for WHERE
// CURRENT OF, plan-node instrumentation (rows over intervals and
// loops, the misuse lines, buffer usage) and the buffer-usage counters the
// buffer manager and temporary files keep. Template1 backends give the
// type rows and a data directory.
#include "corvex.h"

#include "access/heapam.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/tuptable.h"
#include "nodes/makefuncs.h"
#include "support/report_recorder.h"
#include "support/template1_backend.h"
#include "test_support.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TargetEntry *entry(int resno, Oid type, const char *name, bool junk)
{
    return makeTargetEntry((Expr *) makeVar(1, (int16) resno, type, -1, InvalidOid, 0), (int16) resno,
                           name ? pstrdup(name) : nullptr, junk);
}

// A virtual row of the input: a=10, ctid junk=20, b='x', sort key junk=40.
TupleTableSlot *input_row(TupleDesc desc)
{
    TupleTableSlot *in = MakeSingleTupleTableSlot(desc);
    in->tts_values[0] = Int32GetDatum(10);
    in->tts_values[1] = Int32GetDatum(20);
    in->tts_values[2] = PointerGetDatum(cstring_to_text("x"));
    in->tts_values[3] = Int32GetDatum(40);
    for (int i = 0; i < 4; i++)
        in->tts_isnull[i] = false;
    return ExecStoreVirtualTuple(in);
}

std::string show(TupleTableSlot *slot)
{
    std::string out;
    for (int i = 1; i <= slot->tts_tupleDescriptor->natts; i++) {
        bool isnull;
        Datum d = slot_getattr(slot, i, &isnull);
        Oid type = slot->tts_tupleDescriptor->attrs[i - 1]->atttypid;
        out += i > 1 ? "," : "";
        out += isnull ? "null" : type == TEXTOID ? text_to_cstring((text *) DatumGetPointer(d)) : std::to_string(DatumGetInt32(d));
    }
    return out;
}

TEST(JunkFilter, DropsWorkingColumnsAndFindsThemByName)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        List *tlist = list_make3(entry(1, INT4OID, "a", false), entry(2, INT4OID, "ctid", true),
                                 entry(3, TEXTOID, "b", false));
        tlist = lappend(tlist, entry(4, INT4OID, nullptr, true));
        TupleDesc indesc = ExecTypeFromTL(tlist, false);
        JunkFilter *jf = ExecInitJunkFilter(tlist, false, nullptr);
        out.push_back(std::to_string(jf->cleanDesc->natts) + " clean columns");
        TupleTableSlot *in = input_row(indesc);
        out.push_back(show(ExecFilterJunk(jf, in)));
        out.push_back("ctid at " + std::to_string(ExecFindJunkAttribute(jf, "ctid")));
        /* Only junk entries count, and names compare exactly. */
        out.push_back("a at " + std::to_string(ExecFindJunkAttribute(jf, "a")) + ", CTID at " +
                      std::to_string(ExecFindJunkAttribute(jf, "CTID")));
        bool isnull;
        out.push_back("junk value " + std::to_string(DatumGetInt32(ExecGetJunkAttribute(in, 2, &isnull))));

        /* Converting to a descriptor with a dropped column in the middle: it comes out null. */
        TupleDesc target = CreateTemplateTupleDesc(3, false);
        TupleDescInitEntry(target, 1, "a", INT4OID, -1, 0);
        TupleDescInitEntry(target, 2, "gone", INT4OID, -1, 0);
        TupleDescInitEntry(target, 3, "b", TEXTOID, -1, 0);
        target->attrs[1]->attisdropped = true;
        JunkFilter *conv = ExecInitJunkFilterConversion(tlist, target, nullptr);
        out.push_back(show(ExecFilterJunk(conv, in)));

        /* All junk: no columns, no map. */
        List *alljunk = list_make2(entry(1, INT4OID, "ctid", true), entry(2, INT4OID, "wholerow", true));
        JunkFilter *none = ExecInitJunkFilter(alljunk, false, nullptr);
        out.push_back(std::to_string(none->cleanDesc->natts) + (none->cleanMap == nullptr ? " no map" : " a map"));
        out.push_back("wholerow at " + std::to_string(ExecFindJunkAttributeInTlist(alljunk, "wholerow")));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"2 clean columns", "10,x", "ctid at 2", "a at 0, CTID at 0",
                                               "junk value 20", "10,null,x", "0 no map", "wholerow at 2"}));
}

TEST(Instrumentation, RowsOverIntervalsAndLoops)
{
    ReportRecorder reports;
    ExecInstrumentation *none = InstrAlloc(2, INSTRUMENT_ROWS);
    EXPECT_FALSE(none[1].needTimer || none[1].needBufferUsage);
    ExecInstrumentation *timed = InstrAlloc(2, INSTRUMENT_TIMER);
    EXPECT_TRUE(timed[1].needTimer);
    EXPECT_FALSE(timed[1].needBufferUsage);
    ExecInstrumentation *both = InstrAlloc(1, INSTRUMENT_TIMER | INSTRUMENT_BUFFERS);
    EXPECT_TRUE(both->needTimer && both->needBufferUsage);

    /* Three rows over four intervals, then the loop ends. */
    ExecInstrumentation *instr = &timed[0];
    for (double rows : {1.0, 0.0, 2.0, 0.0}) {
        InstrStartNode(instr);
        InstrStopNode(instr, rows);
    }
    EXPECT_TRUE(instr->running);
    EXPECT_EQ(instr->tupleCount, 3);
    InstrEndLoop(instr);
    EXPECT_EQ(instr->ntuples, 3);
    EXPECT_EQ(instr->nloops, 1);
    EXPECT_FALSE(instr->running);
    EXPECT_EQ(instr->tupleCount, 0);
    EXPECT_GE(instr->total, instr->startup);
    /* A second loop adds to the totals. */
    InstrStartNode(instr);
    InstrStopNode(instr, 4);
    InstrEndLoop(instr);
    EXPECT_EQ(instr->ntuples, 7);
    EXPECT_EQ(instr->nloops, 2);
    /* A loop that never ran counts nothing. */
    InstrEndLoop(instr);
    EXPECT_EQ(instr->nloops, 2);

    /* Misuse: each draws its line; a stop without a start counts the rows but opens no loop. */
    InstrStartNode(instr);
    InstrStartNode(instr);
    InstrEndLoop(instr); /* not running yet: nothing, no line */
    InstrStopNode(instr, 1);
    InstrStartNode(instr);
    InstrEndLoop(instr);
    ExecInstrumentation *fresh = &timed[1];
    InstrStopNode(fresh, 5);
    EXPECT_EQ(fresh->tupleCount, 5);
    EXPECT_FALSE(fresh->running);
    EXPECT_EQ(reports.messages(DEBUG2),
              (std::vector<std::string>{"InstrStartNode called twice in a row", "InstrEndLoop called on running node",
                                        "InstrStopNode called without start"}));

    /* Buffer usage: what the process counted between start and stop. */
    InstrStartNode(both);
    qxBufferUsage.shared_blks_hit += 5;
    qxBufferUsage.temp_blks_written += 2;
    InstrStopNode(both, 1);
    qxBufferUsage.shared_blks_hit += 100; /* outside the interval */
    EXPECT_EQ(both->bufferUsage.shared_blks_hit, 5);
    EXPECT_EQ(both->bufferUsage.temp_blks_written, 2);

    BufferUsageCounters acc{}, add{}, sub{};
    acc.blk_read_time = {1, 900000};
    add.blk_read_time = {5, 100000};
    sub.blk_read_time = {2, 500000};
    BufferUsageAccumDiff(&acc, &add, &sub);
    EXPECT_EQ(acc.blk_read_time.tv_sec, 4); /* 1.9 + 2.6 = 4.5 */
    EXPECT_EQ(acc.blk_read_time.tv_usec, 500000);
}

TEST(BufferUsage, TheBufferManagerAndTemporaryFilesCount)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        auto scan = [] {
            Relation rel = heap_open(RelationRelationId, AccessShareLock);
            HeapScanDesc s = heap_beginscan(rel, SnapshotNow, 0, nullptr);
            while (heap_getnext(s, ScanDirectionKind::Forward) != nullptr) {
            }
            heap_endscan(s);
            heap_close(rel, AccessShareLock);
        };
        scan();
        BufferUsageCounters before = qxBufferUsage;
        scan();
        out.push_back(qxBufferUsage.shared_blks_hit > before.shared_blks_hit ? "hits counted" : "no hits");
        out.push_back(qxBufferUsage.shared_blks_read == before.shared_blks_read ? "no reads" : "reads");

        /* A tuple store that spills writes and reads temporary blocks. */
        before = qxBufferUsage;
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "v", TEXTOID, -1, 0);
        Tuplestorestate *ts = tuplestore_begin_heap(false, false, 64);
        std::string big(1000, 'z');
        for (int i = 0; i < 500; i++) {
            Datum v = PointerGetDatum(cstring_to_text(big.c_str()));
            bool isnull = false;
            tuplestore_putvalues(ts, desc, &v, &isnull);
        }
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        while (tuplestore_gettupleslot(ts, true, false, slot)) {
        }
        tuplestore_end(ts);
        out.push_back(qxBufferUsage.temp_blks_written > before.temp_blks_written ? "temp written" : "no temp writes");
        out.push_back(qxBufferUsage.temp_blks_read > before.temp_blks_read ? "temp read" : "no temp reads");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"hits counted", "no reads", "temp written", "temp read"}));
}

// The parameter is filled through the list's hook when its type is unset.
void fill_with_refcursor(ParamList params, int32 paramid)
{
    ParamEntry *prm = &params->entries[paramid - 1];
    prm->type = REFCURSOROID;
    prm->isnull = false;
    prm->value = PointerGetDatum(cstring_to_text("from_hook"));
}

TEST(CursorParameter, OnlyASetRefcursorValueNamesTheCursor)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        ParamList params = (ParamList) palloc0(ParamListSize(5));
        params->count = 5;
        auto set = [&](int id, Oid type, const char *text, bool isnull) {
            params->entries[id - 1].type = type;
            params->entries[id - 1].isnull = isnull;
            params->entries[id - 1].value = text != nullptr ? PointerGetDatum(cstring_to_text(text)) : (Datum) 0;
        };
        set(1, REFCURSOROID, "c1", false);
        set(2, TEXTOID, "c2", false);
        set(3, REFCURSOROID, nullptr, true);
        /* 4 is left unset; 5 is unset too and filled by the hook below. */
        ExprContext *econtext = CreateStandaloneExprContext();
        std::vector<std::string> out;
        auto fetch = [&](int id) {
            std::string line = std::to_string(id) + ": ";
            char *name = nullptr;
            std::optional<CaughtError> err = catch_error([&] { name = fetch_cursor_param_value(econtext, id); });
            out.push_back(line + (err ? err->sqlstate_text() + " " + err->message : std::string(name)));
        };
        econtext->externParams = nullptr;
        fetch(1);
        econtext->externParams = params;
        for (int id : {0, 1, 2, 3, 4, 5, 6})
            fetch(id);
        params->fetch_hook = fill_with_refcursor;
        fetch(5);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "1: 42704 no value found for parameter 1",
                         "0: 42704 no value found for parameter 0",
                         "1: c1",
                         "2: 42804 type of parameter 2 (text) does not match that when preparing the plan (refcursor)",
                         "3: 42704 no value found for parameter 3",
                         "4: 42704 no value found for parameter 4",
                         "5: 42704 no value found for parameter 5",
                         "6: 42704 no value found for parameter 6",
                         "5: from_hook",
                     }));
}

} // namespace
