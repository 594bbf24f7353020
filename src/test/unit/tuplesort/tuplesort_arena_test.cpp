// Where the sort keeps the items it copies in, and what it charges for
// them: the budget is crossed exactly where one allocation per item would
// cross it, each dumped run gives its items' memory back, and rows handed
// in as stored tuples sort as rows formed from values do. Integer and float
// leading keys, which the sort orders by their bytes, give exactly what the
// comparison sort gives, at every width, direction and null placement, with
// NaNs and both zeros among the floats.
#include "tuplesort/sort_fixture.h"

#include "access/htup.h"
#include "nodes/memnodes.h"
#include "support/report_recorder.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace sort_test;

// Runs datum and heap sorts under small and ample memory budgets and judges them from outside: by
// the rows read back, the method and disk use from tuplesort_get_stats, the trace lines, and the
// size of the sort's memory context. Each test follows the order the sort needs: begin, put every
// item, performsort, read forward, end. Some inputs have sizes worked out from what an item is
// charged, so that a chosen item crosses the budget. Others are drawn from fixed seeds and checked
// against an ordering written out in the test.
class TuplesortArena : public SortSuite<TuplesortArena> {};

constexpr Oid INT2LT = 8002, INT2GT = 8004, INT8LT = 8022, INT8GT = 8024;

// A text datum of total size bytes (header included) whose content is its number.
Datum text_of_size(int number, size_t size)
{
    std::string s = std::to_string(number);
    // Pads with dots up to the wanted size, or cuts the number off if there is no room, so size
    // must cover the header and the digits: 999 at 8 bytes becomes "999.". Numbers with the same
    // count of digits sort by bytes as they do by value.
    s.resize(size - VARHDRSZ, '.');
    return PointerGetDatum(cstring_to_text_with_len(s.data(), int(s.size())));
}

// The sort context most recently made under the current one.
MemoryContext newest_sort_context()
{
    // New children are linked in at the head of the list, so this must be called straight after
    // the sort is begun, before another context is made under the current one. The name check
    // catches a wrong pick.
    MemoryContext c = CurrentMemoryContext->firstchild;
    EXPECT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "TupleSort");
    return c;
}

// The method reported after the sort shows whether the budget was crossed, so each case predicts
// it from the charges of its items alone.
TEST_F(TuplesortArena, TheBudgetIsCrossedWhereOneAllocationPerItemCrossesIt)
{
    in_backend([] {
        // 64 kB: the initial array takes 24592 bytes (1024 items of 24 and a
        // chunk header); a 100-byte datum is charged 144 (a 128-byte chunk
        // and its header), a 32-byte one 48, a 33-byte one 80. 284 items of
        // 100 bytes leave 48: a 32-byte datum fills the budget exactly, a
        // 33-byte one is one byte too many. 270 items leave 2064, what a
        // 2048-byte datum is charged; one of 2049 bytes is charged 4112,
        // and one of 1100 bytes 2064, more than 271 items leave.
        // (The last item sorts after the others and so continues their
        // run: one run, no merge.) Items above 1 kB are not kept in the
        // arena of so small a sort: both ways are charged alike.
        ASSERT_EQ(65536 - 24592 - 284 * 144, 48);
        // Ties the arithmetic above to the table: 65536 - 24592 is 40944, less 270 * 144 = 38880
        // leaves 2064. If an item or chunk header changes size, these checks fail before the cases
        // do.
        ASSERT_EQ(65536 - 24592 - 270 * 144, 2064);
        // No case has more than 285 items, below the 1024 slots of the initial array, so the array
        // does not grow and the datums alone decide. With 271 items 40944 - 39024 = 1920 bytes
        // remain, too few for the 2064 charged for 1100 bytes.
        struct Case {
            int count;
            size_t lastSize;
            const char *method;
        } cases[] = {{284, 32, "quicksort"},   {284, 33, "external sort"},   {284, 8, "quicksort"},
                     {270, 2048, "quicksort"}, {270, 2049, "external sort"}, {271, 1100, "external sort"}};
        for (const Case &c : cases) {
            TuplesortState *sort = tuplesort_begin_datum(TEXTOID, TEXTLT, C_COLLATION_OID, false, 64, false);
            for (int i = 0; i < c.count; i++)
                tuplesort_putdatum(sort, text_of_size(1000 + (i * 7919) % 284, 100), false);
            // "999" sorts after every text that starts with '1', although its number is the
            // smallest, because the C collation compares bytes.
            tuplesort_putdatum(sort, text_of_size(999, c.lastSize), false);
            tuplesort_performsort(sort);
            EXPECT_EQ(method_of(sort), c.method) << c.lastSize;
            // Every item comes back, in order, whatever the path.
            Datum d;
            bool isnull;
            std::vector<std::string> got;
            while (tuplesort_getdatum(sort, true, &d, &isnull))
                got.push_back(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(d))));
            // An ASSERT, because got.back() below needs at least one element.
            ASSERT_EQ(got.size(), size_t(c.count + 1)) << c.lastSize;
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << c.lastSize;
            EXPECT_EQ(got.back().substr(0, 3), "999") << c.lastSize;
            tuplesort_end(sort);
        }
    });
}

// Watches the sort's own memory context while rows go in. If dumped items were kept, the context
// would grow towards the full 2.9 MB instead of staying near the budget.
TEST_F(TuplesortArena, EachDumpedRunGivesItsItemsBack)
{
    in_backend([] {
        // 20000 items of 144 bytes each are 2.9 MB: a 64 kB sort holds 284
        // at a time, so it writes about 71 runs and needs about its budget
        // throughout.
        bool saved = trace_sort;
        // The runs are counted from their "finished writing" log lines, which need trace_sort. The
        // old setting is put back after performsort so that other tests are not affected.
        trace_sort = true;
        ReportRecorder recorder;
        TuplesortState *sort = tuplesort_begin_datum(TEXTOID, TEXTLT, C_COLLATION_OID, false, 64, false);
        // Taken right after the begin call, while the sort's context is still the newest child.
        MemoryContext cxt = newest_sort_context();
        std::mt19937 rng(5);
        Size peak = 0;
        for (int i = 0; i < 20000; i++) {
            // Each number has six digits, so byte order is number order and each datum has the
            // same size and the same charge.
            tuplesort_putdatum(sort, text_of_size(100000 + int(rng() % 900000), 100), false);
            // Measured after each put, since the context is fullest just before a dump and a
            // single look at the end would miss that. The limit checked below is 3 * 65536 + 21
            // blocks; with 8 kB blocks that is 368640 bytes, about an eighth of what the items
            // take together.
            AllocSetInfo info;
            AllocSetGetInfo(cxt, &info);
            peak = std::max(peak, info.totalspace);
        }
        tuplesort_performsort(sort);
        trace_sort = saved;
        int runs = 0;
        for (const std::string &m : recorder.messages(LOG))
            if (m.rfind("finished writing", 0) == 0)
                runs++;
        // Random input: a run now and then goes on into the next batch.
        EXPECT_GE(runs, 40);
        // 20000 / 284 is 70.4, so 71 batches cover the input if each fills the budget, and a run
        // that continues into the next batch lowers the count.
        EXPECT_LE(runs, 71);
        // The tape buffers come on top of the budget.
        EXPECT_LT(peak, Size(3 * 65536 + 7 * 3 * BLCKSZ)) << peak;
        std::string prev;
        Datum d;
        bool isnull;
        int n = 0;
        // prev starts empty, which sorts before everything, so the first comparison passes.
        while (tuplesort_getdatum(sort, true, &d, &isnull)) {
            std::string s = text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(d)));
            EXPECT_LE(prev, s);
            prev = s;
            // pfree needs a chunk of its own, so each datum handed out must be a separate
            // allocation and not a place inside the arena. It is freed only after its text has
            // been copied into s.
            pfree(DatumGetPointer(d));
            n++;
        }
        EXPECT_EQ(n, 20000);
        tuplesort_end(sort);
    });
}

// The same input is sorted twice and should differ in the reported method and in disk use, but not
// in the rows returned.
TEST_F(TuplesortArena, TheLastBatchOfASortReadOnceIsMergedFromMemory)
{
    in_backend([] {
        // 64 kB holds 2047 int4 datums: 3000 shuffled values make a run on
        // tape and a last batch. Read once, the batch is merged from memory
        // and never written; with random access it goes to tape and the two
        // runs are merged onto a result tape.
        Values in;
        // 37 and 3000 share no factor, so the values are distinct: 1 gives 37, 100 gives 3700 %
        // 3000 = 700. Every 101st item is a null instead, 30 in all.
        for (int i = 0; i < 3000; i++)
            in.push_back(i % 101 == 0 ? Value() : Value(i * 37 % 3000));
        std::shuffle(in.begin(), in.end(), std::mt19937(41));
        Values expect = in;
        // Nulls go last: a value comes before a null, and a null comes before nothing, which keeps
        // the ordering strict. With distinct values and identical nulls there is just one right
        // result.
        std::sort(expect.begin(), expect.end(), [](const Value &x, const Value &y) {
            return x && (!y || *x < *y);
        });
        long disk[2] = {0, 0};
        for (bool randomAccess : {false, true}) {
            TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, 64, randomAccess);
            put_int4(sort, in);
            tuplesort_performsort(sort);
            const char *method, *space;
            // Stored by the flag: disk[0] for the sort read once, disk[1] for random access. The
            // figure is in kB, so the 24 expected below stands for three blocks of 8 kB.
            tuplesort_get_stats(sort, &method, &space, &disk[randomAccess]);
            EXPECT_STREQ(method, randomAccess ? "external sort" : "external merge");
            EXPECT_EQ(read_int4(sort, true), expect) << randomAccess;
            tuplesort_end(sort);
        }
        // Only the first run went to tape: about 2000 records of 12 bytes
        // fill three blocks of the file; the batch written too makes four.
        EXPECT_EQ(disk[0], 24);
    });
}

// Six sorts, three ways of handing in the rows at two budgets, must give the same text output. The
// first sort sets the expectation, so this test proves agreement between the paths and leaves the
// correctness of the order itself to the others.
TEST_F(TuplesortArena, RowsSortAlikeFromValuesStoredTuplesAndMinimalTuples)
{
    in_backend([] {
        TwoIntRows rows;
        std::mt19937 rng(11);
        std::vector<std::pair<Value, Value>> in;
        // Column a has 500 values for 3000 rows, about six rows each, so the second key often
        // decides. Column b is null in every 97th row.
        for (int i = 0; i < 3000; i++)
            in.push_back({Value(int32(rng() % 500)), i % 97 == 0 ? Value() : Value(int32(rng()))});
        enum Form { VALUES, HEAP_TUPLE, MINIMAL_TUPLE };
        std::vector<std::string> expect;
        for (int workMem : {1024, 64}) {
            for (Form form : {VALUES, HEAP_TUPLE, MINIMAL_TUPLE}) {
                int16 cols[2] = {1, 2};
                Oid ops[2] = {INT4LT, INT4GT};
                Oid colls[2] = {InvalidOid, InvalidOid};
                // The keys differ in direction and null placement: a ascending with nulls last, b
                // descending with nulls first. Settings applied to the wrong key would show.
                bool nullsFirst[2] = {false, true};
                TuplesortState *sort =
                    tuplesort_begin_heap(rows.desc, 2, cols, ops, colls, nullsFirst, workMem, false);
                for (auto &[a, b] : in) {
                    TupleTableSlot *slot = rows.row(a, b);
                    if (form != VALUES) {
                        // The tuple is formed from the slot's arrays before it is stored, because
                        // storing it into the same slot replaces the values it was built from. The
                        // true argument of both store calls hands the tuple's memory to the slot.
                        HeapTuple tuple = heap_form_tuple(rows.desc, slot->tts_values, slot->tts_isnull);
                        if (form == HEAP_TUPLE)
                            ExecStoreTuple(tuple, slot, InvalidBuffer, true);
                        else
                            ExecStoreMinimalTuple(minimal_tuple_from_heap_tuple(tuple), slot, true);
                    }
                    tuplesort_puttupleslot(sort, slot);
                }
                tuplesort_performsort(sort);
                std::vector<std::string> out;
                TupleTableSlot *slot = MakeSingleTupleTableSlot(rows.desc);
                while (tuplesort_gettupleslot(sort, true, slot))
                    out.push_back(row_text(slot));
                ExecDropSingleTupleTableSlot(slot);
                tuplesort_end(sort);
                // If the first output were empty, expect would stay empty and each later sort
                // would land in this branch too. The size check stops that.
                if (expect.empty()) {
                    ASSERT_EQ(out.size(), in.size());
                    expect = out;
                } else
                    EXPECT_EQ(out, expect) << "form " << int(form) << ", budget " << workMem;
            }
        }
    });
}

// Ascending input must stay one run over many refills of the arena. That works only if the row
// held over from the last batch still compares by its proper key; a key left pointing at reused
// memory could break the run and change the method reported.
TEST_F(TuplesortArena, ARunsHeldLastRowKeepsItsTextKeyWhenTheArenaIsRefilled)
{
    in_backend([] {
        // The last row of each run waits in memory for the next batch, its
        // leading key pointing into the row: it must move with the row.
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "t", TEXTOID, -1, 0);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        int16 cols[1] = {1};
        Oid ops[1] = {TEXTLT};
        Oid colls[1] = {C_COLLATION_OID};
        bool nullsFirst[1] = {false};
        // Ascending input makes one run only if each held row compares by its own key.
        for (bool ascending : {false, true}) {
            TuplesortState *sort = tuplesort_begin_heap(desc, 1, cols, ops, colls, nullsFirst, 64, false);
            std::mt19937 rng(23);
            std::vector<std::string> expect;
            for (int i = 0; i < 5000; i++) {
                // 5000 rows holding 60-byte texts come to at least 300000 bytes, several times the
                // 64 kB budget, so both inputs refill the arena many times.
                Datum d = text_of_size(ascending ? 100000 + i : 100000 + int(rng() % 900000), 60);
                // The text is copied for the reference before the row goes in, so the expectation
                // does not depend on memory the sort or the slot handles.
                expect.push_back(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(d))));
                bool isnull = false;
                ExecStoreTuple(heap_form_tuple(desc, &d, &isnull), slot, InvalidBuffer, true);
                tuplesort_puttupleslot(sort, slot);
            }
            tuplesort_performsort(sort);
            // One run needs no merge and is reported as an external sort; the random input leaves
            // several runs, which are merged while they are read.
            EXPECT_EQ(method_of(sort), ascending ? "external sort" : "external merge");
            std::sort(expect.begin(), expect.end());
            std::vector<std::string> out;
            // The slot that fed the sort now receives the rows, and each text is copied out before
            // the next fetch overwrites it.
            while (tuplesort_gettupleslot(sort, true, slot)) {
                bool isnull;
                Datum d = slot_getattr(slot, 1, &isnull);
                out.push_back(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(d))));
            }
            EXPECT_EQ(out, expect) << ascending;
            tuplesort_end(sort);
        }
        ExecDropSingleTupleTableSlot(slot);
    });
}

// Covers each width in both directions, with both null placements and at two budgets, with item
// counts on either side of the switch to the key sort.
TEST_F(TuplesortArena, IntegerDatumsSortByKeyAsTheComparisonSortDoes)
{
    in_backend([] {
        struct Type {
            Oid type, lt, gt;
            int64 lo, hi;
        } types[] = {
            {INT2OID, INT2LT, INT2GT, INT16_MIN, INT16_MAX},
            {INT4OID, INT4LT, INT4GT, INT32_MIN, INT32_MAX},
            {INT8OID, INT8LT, INT8GT, INT64_MIN, INT64_MAX},
        };
        std::mt19937_64 rng(17);
        // 255 items take the comparison sort, 256 and more the key sort.
        for (size_t n : {size_t(255), size_t(256), size_t(5000)}) {
            for (const Type &t : types) {
                std::vector<std::optional<int64>> in;
                for (size_t i = 0; i < n; i++) {
                    // Nulls, the extremes and values around zero are given fixed shares, so even
                    // 255 items hold 28 or more of each. The step from -1 to 0 matters for a sort
                    // by bytes: -1 is all one bits and 0 all zero bits, so the raw bytes would put
                    // them the wrong way round.
                    switch (i % 9) {
                    case 0: in.push_back(std::nullopt); break;
                    case 1: in.push_back(t.lo); break;
                    case 2: in.push_back(t.hi); break;
                    case 3: in.push_back(-1); break;
                    case 4: in.push_back(0); break;
                    case 5: in.push_back(int64(rng() % 7) - 3); break;
                    default: in.push_back(t.lo + int64(rng() % uint64(t.hi - t.lo)));
                    }
                }
                // The kinds of item repeat with a period of nine; shuffling removes that pattern
                // before the sort sees them.
                std::shuffle(in.begin(), in.end(), rng);
                for (bool descending : {false, true}) {
                    for (bool nullsFirst : {false, true}) {
                        // 5000 items of 24 bytes are 120000 bytes: they fit in 1 MB but not in 64
                        // kB. That adds runs on tape to the largest count, while 255 and 256 items
                        // stay in memory at both budgets.
                        for (int workMem : {1024, 64}) {
                            TuplesortState *sort = tuplesort_begin_datum(t.type, descending ? t.gt : t.lt,
                                                                         InvalidOid, nullsFirst, workMem, false);
                            for (const auto &v : in) {
                                Datum d = t.type == INT2OID   ? Int16GetDatum(int16(v.value_or(0)))
                                          : t.type == INT4OID ? Int32GetDatum(int32(v.value_or(0)))
                                                              : Int64GetDatum(v.value_or(0));
                                tuplesort_putdatum(sort, d, !v.has_value());
                            }
                            tuplesort_performsort(sort);
                            std::vector<std::optional<int64>> out;
                            Datum d;
                            bool isnull;
                            while (tuplesort_getdatum(sort, true, &d, &isnull)) {
                                int64 x = t.type == INT2OID   ? DatumGetInt16(d)
                                          : t.type == INT4OID ? DatumGetInt32(d)
                                                              : DatumGetInt64(d);
                                out.push_back(isnull ? std::nullopt : std::optional<int64>(x));
                            }
                            tuplesort_end(sort);
                            std::vector<std::optional<int64>> expect = in;
                            // Null placement is settled before direction is looked at, so a
                            // descending sort does not move the nulls.
                            std::stable_sort(expect.begin(), expect.end(), [&](const auto &x, const auto &y) {
                                if (!x || !y)
                                    return !x && y ? nullsFirst : (x && !y ? !nullsFirst : false);
                                return descending ? *x > *y : *x < *y;
                            });
                            // Equal integers look the same, so the output must match the reference
                            // at each position whatever order duplicates were taken in.
                            EXPECT_EQ(out, expect) << "type " << t.type << ", n " << n << ", desc " << descending
                                                   << ", nulls first " << nullsFirst << ", budget " << workMem;
                        }
                    }
                }
            }
        }
    });
}

// Repeats the integer checks with whole rows, where a second column shows both how ties on the
// leading key are resolved and whether each row stayed together.
TEST_F(TuplesortArena, RowsWithAnIntegerLeadingKeySortAsTheComparisonSortDoes)
{
    in_backend([] {
        struct Type {
            Oid type, lt, gt;
            int64 lo, hi;
        } types[] = {
            {INT2OID, INT2LT, INT2GT, INT16_MIN, INT16_MAX},
            {INT4OID, INT4LT, INT4GT, INT32_MIN, INT32_MAX},
            {INT8OID, INT8LT, INT8GT, INT64_MIN, INT64_MAX},
        };
        using Key = std::optional<int64>;
        std::mt19937_64 rng(29);
        for (const Type &t : types) {
            TupleDesc desc = CreateTemplateTupleDesc(2, false);
            TupleDescInitEntry(desc, 1, "a", t.type, -1, 0);
            TupleDescInitEntry(desc, 2, "b", INT4OID, -1, 0);
            TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
            auto datum_of = [&](int64 v) {
                return t.type == INT2OID   ? Int16GetDatum(int16(v))
                       : t.type == INT4OID ? Int32GetDatum(int32(v))
                                           : Int64GetDatum(v);
            };
            auto value_of = [&](Datum d) -> int64 {
                return t.type == INT2OID ? DatumGetInt16(d) : t.type == INT4OID ? DatumGetInt32(d) : DatumGetInt64(d);
            };
            // 255 rows take the comparison sort, 256 and more the distribution by key bytes.
            for (size_t n : {size_t(255), size_t(256), size_t(5000)}) {
                std::vector<std::pair<Key, int32>> in;
                for (size_t i = 0; i < n; i++) {
                    Key a;
                    // The kinds of key take turns by position. The many repeated keys leave ties
                    // for the second column, and the keys from case 6 differ in their upper bytes
                    // alone, so a sort that looked at too few bytes would mix them.
                    switch (i % 9) {
                    case 0: a = std::nullopt; break;
                    case 1: a = t.lo; break;
                    case 2: a = t.hi; break;
                    case 3: a = -1; break;
                    case 4: a = 0; break;
                    case 5: a = int64(rng() % 7) - 3; break;
                    case 6: a = (int64(rng() % 5) - 2) * 65536 + 3; break; /* equal low bytes for int4 and int8 */
                    default: a = t.lo + int64(rng() % uint64(t.hi - t.lo));
                    }
                    // Passing the key through its datum and back cuts it to the column's width, so
                    // the reference sorts what the column holds. For int2, 2 * 65536 + 3 = 131075
                    // becomes 3.
                    if (a)
                        a = value_of(datum_of(*a)); /* within the type's range */
                    in.push_back({a, int32(rng() % 50)});
                }
                for (int nkeys : {1, 2}) {
                    for (bool descending : {false, true}) {
                        for (bool nullsFirst : {false, true}) {
                            for (int workMem : {1024, 64}) {
                                int16 cols[2] = {1, 2};
                                // The arrays are filled for two columns in either case; with nkeys
                                // 1 the entries for b are not used as a key.
                                Oid ops[2] = {descending ? t.gt : t.lt, INT4LT};
                                Oid colls[2] = {InvalidOid, InvalidOid};
                                bool nf[2] = {nullsFirst, false};
                                TuplesortState *sort = tuplesort_begin_heap(desc, nkeys, cols, ops, colls, nf,
                                                                            workMem, false);
                                for (const auto &[a, b] : in) {
                                    // The slot is cleared first, then its arrays are filled, and
                                    // ExecStoreVirtualTuple marks them as the current row. The
                                    // same slot receives the output later, so all rows must be in
                                    // before reading starts.
                                    ExecClearTuple(slot);
                                    slot->tts_values[0] = datum_of(a.value_or(0));
                                    slot->tts_isnull[0] = !a.has_value();
                                    slot->tts_values[1] = Int32GetDatum(b);
                                    slot->tts_isnull[1] = false;
                                    tuplesort_puttupleslot(sort, ExecStoreVirtualTuple(slot));
                                }
                                tuplesort_performsort(sort);
                                std::vector<std::pair<Key, int32>> out;
                                while (tuplesort_gettupleslot(sort, true, slot)) {
                                    bool na, nb;
                                    Datum a = slot_getattr(slot, 1, &na), b = slot_getattr(slot, 2, &nb);
                                    out.push_back({na ? Key() : Key(value_of(a)), DatumGetInt32(b)});
                                }
                                tuplesort_end(sort);
                                auto before = [&](const std::pair<Key, int32> &x, const std::pair<Key, int32> &y) {
                                    // Comparing the optionals treats two nulls as equal, so inside
                                    // this branch at most one side is null. Ties, null ones
                                    // included, fall through to b, which counts only when it is a
                                    // key.
                                    if (x.first != y.first) {
                                        if (!x.first || !y.first)
                                            return !x.first ? nullsFirst : !nullsFirst;
                                        return descending ? *x.first > *y.first : *x.first < *y.first;
                                    }
                                    return nkeys == 2 && x.second < y.second;
                                };
                                std::vector<std::pair<Key, int32>> expect = in;
                                std::stable_sort(expect.begin(), expect.end(), before);
                                std::string what = "type " + std::to_string(t.type) + ", n " + std::to_string(n) +
                                                   ", keys " + std::to_string(nkeys) + ", desc " +
                                                   std::to_string(descending) + ", nulls first " +
                                                   std::to_string(nullsFirst) + ", budget " + std::to_string(workMem);
                                // With two keys the order is fixed for the whole row: rows equal
                                // in both columns are identical, so the outputs can be compared
                                // directly.
                                if (nkeys == 2)
                                    EXPECT_EQ(out, expect) << what;
                                else {
                                    // One key: rows of equal keys may come in any order.
                                    ASSERT_EQ(out.size(), expect.size()) << what;
                                    // The sequence of leading keys is fixed even where the order
                                    // of tied rows is not.
                                    for (size_t i = 0; i < out.size(); i++)
                                        ASSERT_EQ(out[i].first, expect[i].first) << what << ", row " << i;
                                    // Sorting both sides by the whole row removes the free order
                                    // among ties. What is left shows that no row was lost or
                                    // doubled and that each b stayed with its key.
                                    std::sort(out.begin(), out.end());
                                    std::sort(expect.begin(), expect.end());
                                    EXPECT_EQ(out, expect) << what;
                                }
                            }
                        }
                    }
                }
            }
            ExecDropSingleTupleTableSlot(slot);
        }
    });
}

// float8_cmp's order: NaNs equal and after everything, the two zeros equal.
int float_order(double x, double y)
{
    // NaN has to be handled first: both < and > are false for it, so the last line would call it
    // equal to every number. That line also gives 0 for minus zero against zero, since neither is
    // smaller.
    if (std::isnan(x))
        return std::isnan(y) ? 0 : 1;
    if (std::isnan(y))
        return -1;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Checks order and content separately. NaN is not equal to itself under ==, so comparing output
// and reference as vectors would fail on correct results.
TEST_F(TuplesortArena, FloatLeadingKeysSortAsTheComparisonSortDoes)
{
    in_backend([] {
        constexpr Oid FLOAT4LT = 6513, FLOAT4GT = 6515, FLOAT8LT = 6523, FLOAT8GT = 6525;
        struct Type {
            Oid type, lt, gt;
        } types[] = {{FLOAT4OID, FLOAT4LT, FLOAT4GT}, {FLOAT8OID, FLOAT8LT, FLOAT8GT}};
        // These are the values whose bytes do not follow their order: NaNs of both signs, two
        // zeros that differ in the sign bit, infinities and the smallest denormals. As float4,
        // 4.9e-324 becomes zero and 1e300 infinity, which adds more ties there.
        const double specials[] = {std::nan(""), -std::nan(""), 0.0, -0.0, HUGE_VAL, -HUGE_VAL,
                                   4.9e-324, -4.9e-324, 1.5, -1.5, 1e300, -1e300};
        using Key = std::optional<double>;
        std::mt19937_64 rng(31);
        for (const Type &t : types) {
            bool f4 = t.type == FLOAT4OID;
            TupleDesc desc = CreateTemplateTupleDesc(2, false);
            TupleDescInitEntry(desc, 1, "a", t.type, -1, 0);
            TupleDescInitEntry(desc, 2, "b", INT4OID, -1, 0);
            TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
            auto datum_of = [&](double v) { return f4 ? Float4GetDatum(float(v)) : Float8GetDatum(v); };
            auto value_of = [&](Datum d) { return f4 ? double(DatumGetFloat4(d)) : DatumGetFloat8(d); };
            std::vector<std::pair<Key, int32>> in;
            for (size_t i = 0; i < 3000; i++) {
                Key a;
                // Of 3000 rows, 300 are null, 900 take a special value and 1800 a multiple of 1/8
                // between -125 and 125. Those fractions are exact in float4 as well, so the
                // narrower type does not round them.
                if (i % 10 == 0)
                    a = std::nullopt;
                else if (i % 3 == 0)
                    a = specials[rng() % std::size(specials)];
                else
                    a = double(int64(rng() % 2001) - 1000) / 8;
                // Rounds the key to the column's type before it is recorded, so that output and
                // input can later be compared bit by bit.
                if (a)
                    a = value_of(datum_of(*a)); /* as the type holds it */
                in.push_back({a, int32(rng() % 20)});
            }
            for (int nkeys : {1, 2}) {
                for (bool descending : {false, true}) {
                    for (bool nullsFirst : {false, true}) {
                        for (bool datum : {false, true}) {
                            // A datum sort has a single key, so the combination with two keys does
                            // not exist.
                            if (datum && nkeys == 2)
                                continue;
                            TuplesortState *sort;
                            if (datum)
                                sort = tuplesort_begin_datum(t.type, descending ? t.gt : t.lt, InvalidOid, nullsFirst,
                                                             1024, false);
                            else {
                                int16 cols[2] = {1, 2};
                                Oid ops[2] = {descending ? t.gt : t.lt, INT4LT};
                                Oid colls[2] = {InvalidOid, InvalidOid};
                                bool nf[2] = {nullsFirst, false};
                                sort = tuplesort_begin_heap(desc, nkeys, cols, ops, colls, nf, 1024, false);
                            }
                            for (const auto &[a, b] : in) {
                                if (datum) {
                                    tuplesort_putdatum(sort, datum_of(a.value_or(0)), !a.has_value());
                                    continue;
                                }
                                ExecClearTuple(slot);
                                slot->tts_values[0] = datum_of(a.value_or(0));
                                slot->tts_isnull[0] = !a.has_value();
                                slot->tts_values[1] = Int32GetDatum(b);
                                slot->tts_isnull[1] = false;
                                tuplesort_puttupleslot(sort, ExecStoreVirtualTuple(slot));
                            }
                            tuplesort_performsort(sort);
                            std::vector<std::pair<Key, int32>> out;
                            // Declared outside the loop because its condition fills them in the
                            // datum case; the row case leaves them alone.
                            Datum d = 0;
                            bool isnull = false;
                            while (datum ? tuplesort_getdatum(sort, true, &d, &isnull)
                                         : tuplesort_gettupleslot(sort, true, slot)) {
                                if (datum) {
                                    // A datum sort does not carry column b, so 0 takes its place,
                                    // and the comparison of contents below sets b to 0 on the
                                    // input side too.
                                    out.push_back({isnull ? Key() : Key(value_of(d)), 0});
                                    continue;
                                }
                                bool na, nb;
                                Datum a = slot_getattr(slot, 1, &na), b = slot_getattr(slot, 2, &nb);
                                out.push_back({na ? Key() : Key(value_of(a)), DatumGetInt32(b)});
                            }
                            tuplesort_end(sort);
                            // A three-way order in which nulls follow nullsFirst alone: with nulls
                            // first, null against 1.5 is -1 in either direction. Descending
                            // negates float_order's result, which is -1, 0 or 1.
                            auto cmp = [&](const Key &x, const Key &y) {
                                if (!x || !y)
                                    return !x && !y ? 0 : (!x ? (nullsFirst ? -1 : 1) : (nullsFirst ? 1 : -1));
                                int r = float_order(*x, *y);
                                return descending ? -r : r;
                            };
                            std::string what = "type " + std::to_string(t.type) + ", keys " + std::to_string(nkeys) +
                                               ", desc " + std::to_string(descending) + ", nulls first " +
                                               std::to_string(nullsFirst) + ", datum " + std::to_string(datum);
                            ASSERT_EQ(out.size(), in.size()) << what;
                            // Each neighbouring pair in order means the whole output is in order,
                            // with no need to fix which of several equal keys comes first.
                            for (size_t i = 1; i < out.size(); i++) {
                                int r = cmp(out[i - 1].first, out[i].first);
                                ASSERT_LE(r, 0) << what << ", row " << i;
                                // Equal here includes minus zero with zero and NaNs of either
                                // sign. If the sort separated those by their bytes, b would start
                                // again within such a group and this check would fail.
                                if (nkeys == 2 && r == 0) {
                                    ASSERT_LE(out[i - 1].second, out[i].second) << what << ", row " << i;
                                }
                            }
                            // The same rows, bit for bit: minus zero and every NaN come back as they went in.
                            auto bits = [&](const std::vector<std::pair<Key, int32>> &v) {
                                std::vector<std::pair<int64, int32>> r;
                                for (const auto &[k, b] : v) {
                                    int64 x = 0;
                                    // The bits are copied rather than the value converted, because
                                    // as doubles the two zeros compare equal and NaNs compare
                                    // unequal to themselves.
                                    if (k)
                                        memcpy(&x, &*k, sizeof(x));
                                    r.push_back({k ? x : 1, datum ? 0 : b});
                                }
                                // Sorting the integer patterns gives both sides one common order,
                                // so equality means the same rows in the same numbers, wherever
                                // the sort placed them.
                                std::sort(r.begin(), r.end());
                                return r;
                            };
                            EXPECT_EQ(bits(out), bits(in)) << what;
                        }
                    }
                }
            }
            ExecDropSingleTupleTableSlot(slot);
        }
    });
}

} // namespace
