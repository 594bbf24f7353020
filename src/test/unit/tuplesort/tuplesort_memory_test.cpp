// The tuple sort in memory: datum and heap sorts of sorted, reverse and
// all-equal input, descending keys with nulls first and last, the bounded
// heap and its statistics, fetching both ways, the budget check at creation
// and the states in which each entry point is refused.
#include "tuplesort/sort_fixture.h"

#include "utils/varlena.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace {

using namespace sort_test;

class TuplesortMemory : public SortSuite<TuplesortMemory> {};

// Both ends are included, and the sign of step sets the direction: range(500, 1, -1) counts down
// from 500 to 1. A start already past the end gives an empty list. The step must not be zero,
// since the loop would then never advance.
Values range(int from, int to, int step = 1)
{
    Values v;
    for (int i = from; step > 0 ? i <= to : i >= to; i += step)
        v.push_back(i);
    return v;
}

TEST_F(TuplesortMemory, DatumSortsOrderEveryInputShapeWithNullsWhereTheFlagPutsThem)
{
    in_backend([] {
        Values shuffled = range(1, 500);
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
        Values equal(300, Value(7));
        // An empty pair of braces stands for a null. Two of them among the values show that nulls
        // gather at one end and none is lost.
        Values withNulls = {5, {}, 3, 9, {}, 1};
        struct Case {
            const char *name;
            Values in;
            // The operator sets the direction and the flag below places the nulls. The last four
            // cases pair them in every combination, so neither can be derived from the other.
            Oid op;
            bool nullsFirst;
            Values expect;
        } cases[] = {
            {"empty", {}, INT4LT, false, {}},
            {"one", {4}, INT4LT, false, {4}},
            {"sorted", range(1, 500), INT4LT, false, range(1, 500)},
            {"reverse", range(500, 1, -1), INT4LT, false, range(1, 500)},
            {"shuffled", shuffled, INT4LT, false, range(1, 500)},
            {"all equal", equal, INT4LT, false, equal},
            {"descending", shuffled, INT4GT, false, range(500, 1, -1)},
            {"ascending nulls last", withNulls, INT4LT, false, {1, 3, 5, 9, {}, {}}},
            {"ascending nulls first", withNulls, INT4LT, true, {{}, {}, 1, 3, 5, 9}},
            {"descending nulls last", withNulls, INT4GT, false, {9, 5, 3, 1, {}, {}}},
            {"descending nulls first", withNulls, INT4GT, true, {{}, {}, 9, 5, 3, 1}},
        };
        for (const Case &c : cases)
            EXPECT_EQ(datum_sorted(c.in, c.op, c.nullsFirst), c.expect) << c.name;
    });
}

// The second key decides only among rows equal in the first, and every key has its own direction
// and null placement. In the second case (null, 0) therefore comes first, while (2, null) still
// follows (2, 1).
TEST_F(TuplesortMemory, HeapSortsOrderByEveryKeyInTurn)
{
    in_backend([] {
        TwoIntRows rows;
        struct Case {
            const char *name;
            int nkeys;
            Oid ops[2];
            bool nullsFirst[2];
            std::vector<std::pair<Value, Value>> in;
            std::vector<std::string> expect;
        } cases[] = {
            {"a then b", 2, {INT4LT, INT4LT}, {false, false},
             {{2, 1}, {1, 9}, {2, {}}, {1, 3}, {{}, 0}, {2, 0}},
             {"1:3", "1:9", "2:0", "2:1", "2:null", "null:0"}},
            {"a desc nulls first, b asc", 2, {INT4GT, INT4LT}, {true, false},
             {{2, 1}, {1, 9}, {2, {}}, {1, 3}, {{}, 0}, {2, 0}},
             {"null:0", "2:0", "2:1", "2:null", "1:3", "1:9"}},
            {"one key keeps equal rows together", 1, {INT4LT, 0}, {false, false},
             {{3, 1}, {1, 1}, {3, 2}, {2, 1}},
             {"1:1", "2:1", "3:", "3:"}},
            {"empty", 2, {INT4LT, INT4LT}, {false, false}, {}, {}},
        };
        for (const Case &c : cases) {
            // Column numbers count from 1. Both arrays have room for two keys, and nkeys says how
            // many entries the sort is to use.
            int16 cols[2] = {1, 2};
            Oid colls[2] = {InvalidOid, InvalidOid};
            TuplesortState *sort =
                tuplesort_begin_heap(rows.desc, c.nkeys, cols, c.ops, colls, c.nullsFirst, 1024, false);
            for (auto &[a, b] : c.in)
                tuplesort_puttupleslot(sort, rows.row(a, b));
            tuplesort_performsort(sort);
            std::vector<std::string> out;
            TupleTableSlot *slot = MakeSingleTupleTableSlot(rows.desc);
            // The fetch that finds no more rows returns false and must also leave the slot empty,
            // which is checked after the loop.
            while (tuplesort_gettupleslot(sort, true, slot)) {
                std::string t = row_text(slot);
                // With one key the order among equal keys is not fixed: compare the key alone.
                out.push_back(c.nkeys == 1 && t.rfind("3:", 0) == 0 ? "3:" : t);
            }
            EXPECT_TRUE(TupIsNull(slot)) << c.name;
            EXPECT_EQ(out, c.expect) << c.name;
            // Empty or not, the start is reported going backward from the start too.
            tuplesort_rescan(sort);
            EXPECT_FALSE(tuplesort_gettupleslot(sort, false, slot)) << c.name;
            ExecDropSingleTupleTableSlot(slot);
            tuplesort_end(sort);
        }
    });
}

TEST_F(TuplesortMemory, FetchingBackwardReturnsTheItemBeforeTheOneReturnedLast)
{
    in_backend([] {
        TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, 1024, true);
        put_int4(sort, {30, 10, 20});
        tuplesort_performsort(sort);
        // Reading without a count goes on until a fetch finds nothing, so the position is now past
        // the end and not on 30. That is why the next backward read starts with 30 again.
        EXPECT_EQ(read_int4(sort, true), (Values{10, 20, 30}));
        // After the end the first backward fetch gives the last item again.
        EXPECT_EQ(read_int4(sort, false), (Values{30, 20, 10}));
        // Before the start, forward begins with the first.
        EXPECT_EQ(read_int4(sort, true, 2), (Values{10, 20}));
        // The forward read stopped at 20 without reaching the end, so one step back gives 10.
        // Nothing comes before 10, and the following backward read is empty.
        EXPECT_EQ(read_int4(sort, false, 1), (Values{10}));
        EXPECT_EQ(read_int4(sort, false), (Values{}));
        EXPECT_EQ(read_int4(sort, true, 1), (Values{10}));
        // Mark after the first, read on, restore: the second comes next.
        tuplesort_markpos(sort);
        EXPECT_EQ(read_int4(sort, true), (Values{20, 30}));
        // Restoring returns to the place just after 10, although the reads since the mark ran off
        // the end.
        tuplesort_restorepos(sort);
        EXPECT_EQ(read_int4(sort, true), (Values{20, 30}));
        // A rescan goes back to the very start and ignores the mark, so 10 is returned again.
        tuplesort_rescan(sort);
        EXPECT_EQ(read_int4(sort, true), (Values{10, 20, 30}));
        tuplesort_end(sort);

        // A sort that was given nothing must still accept performsort and report the end in both
        // directions.
        TuplesortState *empty = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, 1024, true);
        tuplesort_performsort(empty);
        EXPECT_EQ(read_int4(empty, true), (Values{}));
        EXPECT_EQ(read_int4(empty, false), (Values{}));
        tuplesort_end(empty);
    });
}

// The switch to the bounded heap depends on the number of items put. With a bound of 10, twenty
// items are still sorted in full and the twenty-first brings in the heap, which the reported
// method makes visible.
TEST_F(TuplesortMemory, ABoundKeepsTheBestItemsOnlyOnceMoreThanTwiceTheBoundArrive)
{
    in_backend([] {
        struct Case {
            int bound;
            int n;
            bool nullsFirst;
            const char *method;
        } cases[] = {
            {10, 5, false, "quicksort"},      {10, 20, false, "quicksort"},    {10, 21, false, "top-N heapsort"},
            {10, 1000, false, "top-N heapsort"}, {10, 1000, true, "top-N heapsort"}, {1, 3, false, "top-N heapsort"},
        };
        for (const Case &c : cases) {
            // Descending, with a null among the values.
            Values in = range(1, c.n - 1);
            // The null counts as an item, which is why the values stop at n - 1 and the total is
            // n.
            in.push_back({});
            std::shuffle(in.begin(), in.end(), std::mt19937(c.n));
            Values all = range(c.n - 1, 1, -1);
            if (c.nullsFirst)
                all.insert(all.begin(), Value());
            else
                all.push_back({});
            // The smaller of the two sizes covers the case with fewer items than the bound, where
            // 5 items against a bound of 10 all come back. For 21 items and a bound of 10 the best
            // are 20 down to 11. With nulls first, 1000 items give the null and then 999 down to
            // 991.
            Values best(all.begin(), all.begin() + std::min<size_t>(all.size(), size_t(c.bound)));

            TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4GT, InvalidOid, c.nullsFirst, 1024, false);
            // The bound is set while the sort is still empty, so it is known before the first item
            // arrives.
            tuplesort_set_bound(sort, c.bound);
            put_int4(sort, in);
            tuplesort_performsort(sort);
            std::string what = std::to_string(c.n) + " items, bound " + std::to_string(c.bound);
            EXPECT_EQ(method_of(sort), c.method) << what;
            EXPECT_EQ(read_int4(sort, true, size_t(c.bound)), best) << what;
            // With 20 items the bound never took effect, so an eleventh fetch simply returns the
            // next item. With 21 or more the rest were discarded, and the fetch must raise an
            // error instead of pretending that the data has ended. The case of 5 items is left out
            // because it has nothing beyond the bound.
            if (c.n > c.bound) {
                // Reading on after the bound breaks the promise.
                EXPECT_EQ(error_of([&] { read_int4(sort, true, 1); }),
                          std::string(c.n > 2 * c.bound ? "XX000 retrieved too many tuples in a bounded sort" : ""))
                    << what;
            }
            tuplesort_end(sort);
        }
    });
}

TEST_F(TuplesortMemory, ByReferenceDatumsComeBackAsCopiesThatLastUntilTheEnd)
{
    in_backend([] {
        TuplesortState *sort = tuplesort_begin_datum(TEXTOID, TEXTLT, DEFAULT_COLLATION_OID, true, 1024, false);
        for (const char *s : {"pear", "apple", "fig"})
            tuplesort_putdatum(sort, PointerGetDatum(cstring_to_text(s)), false);
        tuplesort_putdatum(sort, (Datum) 0, true);
        tuplesort_performsort(sort);
        // The datums are pointers, and they are gathered first and read afterwards. An
        // implementation that reused one buffer for each fetch would show the same text three
        // times.
        std::vector<Datum> got;
        std::vector<bool> nulls;
        Datum d;
        bool isnull;
        while (tuplesort_getdatum(sort, true, &d, &isnull)) {
            got.push_back(d);
            nulls.push_back(isnull);
        }
        ASSERT_EQ(got.size(), 4u);
        EXPECT_TRUE(nulls[0]);
        std::vector<std::string> texts;
        // Nulls sort first here, so entry 0 has no text behind it and the conversion starts at 1.
        // It is done before tuplesort_end, as the values are not promised to last beyond that.
        for (size_t i = 1; i < got.size(); i++)
            texts.push_back(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(got[i]))));
        EXPECT_EQ(texts, (std::vector<std::string>{"apple", "fig", "pear"}));
        tuplesort_end(sort);
    });
}

TEST_F(TuplesortMemory, TheBudgetMustHoldTheInitialArray)
{
    in_backend([] {
        // 1024 entries of 24 bytes need just over 24 kB with the chunk's header.
        EXPECT_EQ(error_of([] { tuplesort_end(tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, 24, false)); }),
                  "XX000 insufficient memory allowed for sort");
        // 25 kB is 25600 bytes, which leaves 1024 beyond the 24576 bytes of entries, enough for
        // the header.
        EXPECT_EQ(error_of([] { tuplesort_end(tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, 25, false)); }),
                  "");
    });
}

TEST_F(TuplesortMemory, EntryPointsOutOfTurnAreRefused)
{
    in_backend([] {
        struct Case {
            const char *name;
            // The first function brings a new sort into the state under test and must succeed. The
            // second is the call that has to be refused.
            std::function<void(TuplesortState *)> before, call;
        } cases[] = {
            {"fetch before the sort", [](TuplesortState *) {}, [](TuplesortState *s) { read_int4(s, true); }},
            {"put after the sort", tuplesort_performsort, [](TuplesortState *s) { put_int4(s, {1}); }},
            {"sort twice", tuplesort_performsort, tuplesort_performsort},
            {"rescan before the sort", [](TuplesortState *) {}, tuplesort_rescan},
            {"mark before the sort", [](TuplesortState *) {}, tuplesort_markpos},
            {"restore before the sort", [](TuplesortState *) {}, tuplesort_restorepos},
        };
        for (const Case &c : cases) {
            TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, 1024, true);
            c.before(sort);
            EXPECT_EQ(error_of([&] { c.call(sort); }), "XX000 invalid tuplesort state") << c.name;
            // Ending the sort must work from any of these states, even straight after a refused
            // call.
            tuplesort_end(sort);
        }
        const char *method, *space;
        long used;
        TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, 1024, true);
        // Asking for statistics is not refused before the sort has run. It answers with a
        // placeholder method and reports memory as the space in use.
        tuplesort_get_stats(sort, &method, &space, &used);
        EXPECT_STREQ(method, "still in progress");
        EXPECT_STREQ(space, "Memory");
        tuplesort_end(sort);
    });
}

} // namespace
