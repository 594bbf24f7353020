// The external sort: the merge order, one run for sorted input, several
// merge levels for reverse input with and without random access, fetching
// on the frozen result tape in both directions with mark and restore, nulls
// and by-reference datums through the tapes, rows of a heap sort through
// the tapes, and a cancel that leaves no temporary file behind.
#include "tuplesort/sort_fixture.h"

#include "miscadmin.h"
#include "nodes/memnodes.h"
#include "support/report_recorder.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

#include <dirent.h>

#include <algorithm>
#include <random>

namespace {

using namespace sort_test;

class TuplesortExternal : public SortSuite<TuplesortExternal> {};

// The smallest budget a setting allows: 2048 entries fill it.
constexpr int SMALL = 64;

Values ascending(int n)
{
    Values v;
    for (int i = 0; i < n; i++)
        v.push_back(i);
    return v;
}

TEST(TuplesortMergeOrder, OneMoreInputTapePer286720BytesAboveTheFirst24576AndAtLeastSix)
{
    struct Case {
        int64 bytes;
        int order;
    } cases[] = {
        {1024 * 1024, 6},          {16384 * 1024, 58},          {0, 6},
        {24576 + 286720 * 7 - 1, 6}, {24576 + 286720 * 7, 7}, {int64(1) << 50, INT32_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tuplesort_merge_order(c.bytes), c.order) << c.bytes;
}

TEST_F(TuplesortExternal, SortedInputJustOverTheBudgetMakesOneRunAndNoMerge)
{
    in_backend([] {
        for (bool randomAccess : {false, true}) {
            TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, SMALL, randomAccess);
            put_int4(sort, ascending(2100));
            tuplesort_performsort(sort);
            EXPECT_EQ(method_of(sort), "external sort") << randomAccess;
            EXPECT_EQ(read_int4(sort, true), ascending(2100)) << randomAccess;
            tuplesort_end(sort);
        }
        // Just under: it stays in memory.
        TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, SMALL, false);
        put_int4(sort, ascending(2047));
        tuplesort_performsort(sort);
        EXPECT_EQ(method_of(sort), "quicksort");
        tuplesort_end(sort);
    });
}

// Each budget's batch is quicksorted into a run; a run goes on into the next
// batch when that batch sorts at or after the run's last item.
TEST_F(TuplesortExternal, ARunGoesOnAcrossBatchesThatSortAfterItAndEndsAtOneThatDoesNot)
{
    in_backend([] {
        const int n = 2048 * 10;
        const Values asc = ascending(n);
        Values equal(size_t(n), 7);
        Values dip = ascending(n);
        dip.push_back(0);
        Values dipSorted = dip;
        std::sort(dipSorted.begin(), dipSorted.end());
        // Shuffled inside each block of 4096, the blocks ascending: batches overlap, so several runs.
        Values blocks = ascending(n);
        for (size_t b = 0; b < blocks.size(); b += 4096)
            std::shuffle(blocks.begin() + long(b), blocks.begin() + long(std::min(blocks.size(), b + 4096)),
                         std::mt19937(uint32(b)));
        struct Case {
            const char *name;
            const Values &in;
            const Values &out;
            const char *method;
        } cases[] = {
            {"ascending", asc, asc, "external sort"},
            {"all equal", equal, equal, "external sort"},
            {"one item sorting first at the end", dip, dipSorted, "external merge"},
            {"shuffled blocks", blocks, asc, "external merge"},
        };
        for (const Case &c : cases) {
            TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, SMALL, false);
            put_int4(sort, c.in);
            tuplesort_performsort(sort);
            EXPECT_EQ(method_of(sort), c.method) << c.name;
            EXPECT_EQ(read_int4(sort, true), c.out) << c.name;
            tuplesort_end(sort);
        }
    });
}

// Whatever the count, the sort may end right after a batch went out, with
// only the open run's held-back last item left: that run still ends there.
TEST_F(TuplesortExternal, EverySizeAroundTheFirstBatchesEndsItsLastRun)
{
    in_backend([] {
        std::vector<int> sizes;
        for (int n = 2030; n <= 2070; n++)
            sizes.push_back(n);
        for (int n = 4060; n <= 4140; n++)
            sizes.push_back(n);
        for (int n : sizes) {
            for (int shape = 0; shape < 3; shape++) {
                Values in = ascending(n);
                if (shape == 1)
                    in.front() = n; // one run ends after the first batch
                else if (shape == 2)
                    in.assign(size_t(n), 5);
                Values out = in;
                std::sort(out.begin(), out.end());
                TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, SMALL, false);
                put_int4(sort, in);
                tuplesort_performsort(sort);
                ASSERT_EQ(read_int4(sort, true), out) << n << " shape " << shape;
                tuplesort_end(sort);
            }
        }
    });
}

TEST_F(TuplesortExternal, ReverseInputMergesOverSeveralLevels)
{
    in_backend([] {
        // About 2048 items per run: 60 runs over 6 input tapes take several merge levels.
        const int n = 2048 * 60;
        Values reverse = ascending(n);
        std::reverse(reverse.begin(), reverse.end());
        for (bool randomAccess : {false, true}) {
            TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, SMALL, randomAccess);
            put_int4(sort, reverse);
            tuplesort_performsort(sort);
            EXPECT_EQ(method_of(sort), randomAccess ? "external sort" : "external merge");
            EXPECT_EQ(read_int4(sort, true), ascending(n)) << randomAccess;
            EXPECT_EQ(read_int4(sort, true), Values{}) << randomAccess;
            const char *method, *space;
            long used;
            tuplesort_get_stats(sort, &method, &space, &used);
            EXPECT_STREQ(space, "Disk");
            EXPECT_GT(used, 0);
            tuplesort_end(sort);
        }
    });
}

TEST_F(TuplesortExternal, TheFrozenResultTapeReadsBackwardAndReturnsToAMark)
{
    in_backend([] {
        const int n = 10000;
        Values shuffled = ascending(n);
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
        TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, SMALL, true);
        put_int4(sort, shuffled);
        tuplesort_performsort(sort);
        ASSERT_EQ(method_of(sort), "external sort");
        EXPECT_EQ(read_int4(sort, true), ascending(n));
        // After the end the last item comes first going backward, then every other in turn.
        Values back = read_int4(sort, false);
        Values expect = ascending(n);
        std::reverse(expect.begin(), expect.end());
        EXPECT_EQ(back, expect);
        // Before the start: forward gives the first item again.
        EXPECT_EQ(read_int4(sort, true, 3), (Values{0, 1, 2}));
        EXPECT_EQ(read_int4(sort, false, 1), (Values{1}));
        EXPECT_EQ(read_int4(sort, false, 1), (Values{0}));
        EXPECT_EQ(read_int4(sort, false), Values{});
        EXPECT_EQ(read_int4(sort, true, 1), (Values{0}));
        // Mark in the middle, read on, restore.
        read_int4(sort, true, 4999);
        tuplesort_markpos(sort);
        EXPECT_EQ(read_int4(sort, true, 2), (Values{5000, 5001}));
        read_int4(sort, true);
        tuplesort_restorepos(sort);
        EXPECT_EQ(read_int4(sort, true, 2), (Values{5000, 5001}));
        EXPECT_EQ(read_int4(sort, false, 1), (Values{5000}));
        // A mark at the end restores the end.
        read_int4(sort, true);
        tuplesort_markpos(sort);
        tuplesort_rescan(sort);
        EXPECT_EQ(read_int4(sort, true, 1), (Values{0}));
        read_int4(sort, true);
        tuplesort_markpos(sort);
        read_int4(sort, false, 5);
        tuplesort_restorepos(sort);
        EXPECT_EQ(read_int4(sort, true), Values{});
        EXPECT_EQ(read_int4(sort, false, 1), (Values{n - 1}));
        // A rescan forgets the mark: restoring goes back to the start.
        tuplesort_markpos(sort);
        tuplesort_rescan(sort);
        EXPECT_EQ(read_int4(sort, true, 2), (Values{0, 1}));
        tuplesort_restorepos(sort);
        EXPECT_EQ(read_int4(sort, true, 1), (Values{0}));
        tuplesort_end(sort);
    });
}

TEST_F(TuplesortExternal, NullsAndByReferenceDatumsSurviveTheTapes)
{
    in_backend([] {
        for (bool randomAccess : {false, true}) {
            std::vector<std::optional<std::string>> in;
            for (int i = 0; i < 20000; i++)
                in.push_back(i % 7 == 3 ? std::nullopt : std::optional<std::string>("v" + std::to_string(i * 7919 % 20000)));
            TuplesortState *sort =
                tuplesort_begin_datum(TEXTOID, TEXTGT, DEFAULT_COLLATION_OID, true, SMALL, randomAccess);
            for (auto &s : in)
                tuplesort_putdatum(sort, s ? PointerGetDatum(cstring_to_text(s->c_str())) : (Datum) 0, !s);
            tuplesort_performsort(sort);
            EXPECT_NE(method_of(sort), "quicksort");
            std::vector<std::optional<std::string>> out;
            Datum d;
            bool isnull;
            while (tuplesort_getdatum(sort, true, &d, &isnull))
                out.push_back(isnull ? std::nullopt
                                     : std::optional<std::string>(text_to_cstring((text *) DatumGetPointer(d))));
            std::sort(in.begin(), in.end(), [](auto &a, auto &b) {
                // Descending, nulls first.
                if (!a || !b)
                    return !a && b;
                return *a > *b;
            });
            EXPECT_EQ(out, in) << randomAccess;
            tuplesort_end(sort);
        }
    });
}

TEST_F(TuplesortExternal, WideItemsRefillEachTapeOfTheFinalMergeWhenItsMemoryShareRunsOut)
{
    in_backend([] {
        // Items of 300 bytes: a tape's share of the budget holds far fewer of them than its share of slots.
        const int n = 6000;
        std::vector<std::string> in;
        for (int i = 0; i < n; i++) {
            std::string key = std::to_string(1000000 + (i * 7919) % n);
            in.push_back(key + std::string(300, 'x'));
        }
        TuplesortState *sort = tuplesort_begin_datum(TEXTOID, TEXTLT, DEFAULT_COLLATION_OID, false, SMALL, false);
        for (const std::string &s : in)
            tuplesort_putdatum(sort, PointerGetDatum(cstring_to_text(s.c_str())), false);
        tuplesort_performsort(sort);
        EXPECT_EQ(method_of(sort), "external merge");
        std::vector<std::string> out;
        Datum d;
        bool isnull;
        while (tuplesort_getdatum(sort, true, &d, &isnull))
            out.push_back(text_to_cstring((text *) DatumGetPointer(d)));
        std::sort(in.begin(), in.end());
        EXPECT_EQ(out.size(), in.size());
        EXPECT_TRUE(out == in);
        tuplesort_end(sort);
    });
}

TEST_F(TuplesortExternal, ASmallBudgetSortsAMillionRows)
{
    in_backend([] {
        TwoIntRows rows;
        const int n = 1000000;
        std::mt19937 rng(11);
        int16 cols[2] = {1, 2};
        Oid ops[2] = {INT4LT, INT4GT};
        Oid colls[2] = {InvalidOid, InvalidOid};
        bool nullsFirst[2] = {false, false};
        TuplesortState *sort = tuplesort_begin_heap(rows.desc, 2, cols, ops, colls, nullsFirst, SMALL, false);
        for (int i = 0; i < n; i++)
            tuplesort_puttupleslot(sort, rows.row(int32(rng() % 1000), int32(rng() % 100000)));
        tuplesort_performsort(sort);
        EXPECT_EQ(method_of(sort), "external merge");
        TupleTableSlot *slot = MakeSingleTupleTableSlot(rows.desc);
        int count = 0;
        int32 lastA = -1, lastB = 0;
        bool ordered = true;
        while (tuplesort_gettupleslot(sort, true, slot)) {
            bool na, nb;
            int32 a = DatumGetInt32(slot_getattr(slot, 1, &na)), b = DatumGetInt32(slot_getattr(slot, 2, &nb));
            if (a < lastA || (a == lastA && b > lastB))
                ordered = false;
            lastA = a;
            lastB = b;
            count++;
        }
        EXPECT_EQ(count, n);
        EXPECT_TRUE(ordered);
        ExecDropSingleTupleTableSlot(slot);
        tuplesort_end(sort);
    });
}

// The tape count the sort took, from its trace line ("switching to external sort with N tapes: ..."); 0 without one.
int traced_tapes(const std::vector<std::string> &lines)
{
    const std::string head = "switching to external sort with ";
    for (const std::string &m : lines) {
        if (m.rfind(head, 0) != 0)
            continue;
        size_t end = m.find(" tapes: ", head.size());
        EXPECT_NE(end, std::string::npos) << m;
        return end == std::string::npos ? -1 : std::stoi(m.substr(head.size(), end - head.size()));
    }
    return 0;
}

Values random_values(int n, uint32 seed, int distinct)
{
    std::mt19937 rng(seed);
    Values v;
    for (int i = 0; i < n; i++)
        v.push_back(int32(rng() % uint32(distinct)));
    return v;
}

TEST_F(TuplesortExternal, TheTapeCountFollowsTheBudgetOnceAQuarterOfItPaysForMoreBuffers)
{
    in_backend([] {
        // A quarter of the budget, less two blocks for the tape set, pays
        // 8784 bytes a tape (a block buffer and a short block list, chunk
        // headers included): 339 kB is the first budget where that buys
        // more than the merge order's 7 tapes; at 4 MB the array leaves
        // just under a quarter.
        ASSERT_EQ((339 * 1024 / 4 - 2 * 8192) / 8784, 8);
        ASSERT_EQ((338 * 1024 / 4 - 2 * 8192) / 8784, 7);
        struct Case {
            int workMem;
            int tapes;
        } cases[] = {{64, 7}, {338, 7}, {339, 8}, {1024, 27}, {4096, 117}};
        bool saved = trace_sort;
        for (const Case &c : cases) {
            trace_sort = true;
            ReportRecorder recorder;
            Values in = random_values(300000, uint32(c.workMem), 1000000);
            TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, c.workMem, false);
            put_int4(sort, in);
            tuplesort_performsort(sort);
            trace_sort = saved;
            EXPECT_EQ(traced_tapes(recorder.messages(LOG)), c.tapes) << c.workMem;
            std::sort(in.begin(), in.end());
            EXPECT_EQ(read_int4(sort, true), in) << c.workMem;
            tuplesort_end(sort);
        }
    });
}

// The sort context's memory in chunks (the allocation set's blocks less their free space).
Size in_use(MemoryContext cxt)
{
    AllocSetInfo info;
    AllocSetGetInfo(cxt, &info);
    return info.totalspace - info.freespace;
}

TEST_F(TuplesortExternal, AMillionItemsAtOneMegabyteStayWithinItWhileRunsAreWrittenAndMerged)
{
    in_backend([] {
        const int n = 1000000;
        Values in = random_values(n, 3, 2000000000);
        TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, 1024, false);
        MemoryContext cxt = CurrentMemoryContext->firstchild;
        ASSERT_STREQ(cxt->name, "TupleSort");
        Size peak = 0;
        for (int i = 0; i < n; i++) {
            put_int4(sort, {in[size_t(i)]});
            if (i % 1000 == 0)
                peak = std::max(peak, in_use(cxt));
        }
        tuplesort_performsort(sort);
        EXPECT_EQ(method_of(sort), "external merge");
        Datum d;
        bool isnull;
        int count = 0;
        int32 last = INT32_MIN;
        bool ordered = true;
        while (tuplesort_getdatum(sort, true, &d, &isnull)) {
            if (count++ % 1000 == 0)
                peak = std::max(peak, in_use(cxt));
            ordered = ordered && DatumGetInt32(d) >= last;
            last = DatumGetInt32(d);
        }
        EXPECT_EQ(count, n);
        EXPECT_TRUE(ordered);
        EXPECT_LE(peak, Size(1024 * 1024)) << peak;
        // The array alone takes three quarters: the tapes' buffers are the rest.
        EXPECT_GT(peak, Size(1024 * 1024 * 7 / 8)) << peak;
        tuplesort_end(sort);
    });
}

// The sort's output for one case of ManyRunsMergeAsInMemory, forward; and backward after it when random access.
struct ManyRunsCase {
    const char *what;
    Oid op;
    bool nullsFirst;
    bool randomAccess;
    int64 bound; // 0: none
};

TEST_F(TuplesortExternal, MoreRunsThanInputTapesMergeAsTheSortInMemoryOrders)
{
    in_backend([] {
        // 339 kB: 8 tapes and runs of 8192 items; 120000 items make about
        // 15 runs, more than the 7 inputs, so a merge level comes before the
        // last. Many duplicates and every 13th item null.
        const int n = 120000;
        Values in = random_values(n, 17, 500);
        for (size_t i = 0; i < in.size(); i += 13)
            in[i] = std::nullopt;
        ManyRunsCase cases[] = {
            {"ascending", INT4LT, false, false, 0},
            {"descending nulls first", INT4GT, true, false, 0},
            {"ascending nulls first, random access", INT4LT, true, true, 0},
            {"descending, random access", INT4GT, false, true, 0},
            {"bounded above what the budget holds", INT4LT, false, false, 50000},
        };
        for (const ManyRunsCase &c : cases) {
            TuplesortState *memory = tuplesort_begin_datum(INT4OID, c.op, InvalidOid, c.nullsFirst, 64 * 1024, false);
            TuplesortState *tapes = tuplesort_begin_datum(INT4OID, c.op, InvalidOid, c.nullsFirst, 339, c.randomAccess);
            if (c.bound > 0)
                tuplesort_set_bound(tapes, c.bound);
            put_int4(memory, in);
            put_int4(tapes, in);
            tuplesort_performsort(memory);
            tuplesort_performsort(tapes);
            EXPECT_EQ(method_of(memory), "quicksort") << c.what;
            EXPECT_EQ(method_of(tapes), c.randomAccess ? "external sort" : "external merge") << c.what;
            Values expect = read_int4(memory, true, c.bound > 0 ? size_t(c.bound) : SIZE_MAX);
            Values got = read_int4(tapes, true, c.bound > 0 ? size_t(c.bound) : SIZE_MAX);
            EXPECT_EQ(got.size(), expect.size()) << c.what;
            EXPECT_TRUE(got == expect) << c.what;
            if (c.randomAccess) {
                EXPECT_EQ(read_int4(tapes, true), Values{}) << c.what;
                Values back = read_int4(tapes, false);
                std::reverse(back.begin(), back.end());
                EXPECT_TRUE(back == expect) << c.what;
                // A mark in the middle, found again after reading on.
                tuplesort_rescan(tapes);
                read_int4(tapes, true, 777);
                tuplesort_markpos(tapes);
                Values next = read_int4(tapes, true, 3);
                read_int4(tapes, true, 5000);
                tuplesort_restorepos(tapes);
                EXPECT_EQ(read_int4(tapes, true, 3), next) << c.what;
                EXPECT_EQ(next, Values(expect.begin() + 777, expect.begin() + 780)) << c.what;
            }
            tuplesort_end(memory);
            tuplesort_end(tapes);
        }
    });
}

int temp_files()
{
    int count = 0;
    if (DIR *dir = opendir("base/qxsql_tmp")) {
        while (dirent *e = readdir(dir))
            if (e->d_name[0] != '.')
                count++;
        closedir(dir);
    }
    return count;
}

TEST_F(TuplesortExternal, ACancelledSortLeavesNoTemporaryFile)
{
    in_backend([] {
        int during = -1;
        auto err = catch_error_in_subtransaction([&] {
            TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, SMALL, false);
            for (int i = 0; i < 1000000; i++) {
                if (i == 500000) {
                    during = temp_files();
                    InterruptPending = true;
                    QueryCancelPending = true;
                }
                tuplesort_putdatum(sort, Int32GetDatum(1000000 - i), false);
            }
            tuplesort_end(sort);
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "57014");
        EXPECT_EQ(during, 1);
        EXPECT_EQ(temp_files(), 0);
    });
}

} // namespace
