// The trace_sort lines of queries whose plans sort: the switch to the
// external sort with the tape count the budget allows, the switch to the
// bounded heap at twice the bound a LIMIT passes down, and the lines that
// open and close every sort (each ends in resource-usage figures, so only
// their fixed part is compared); and a scroll cursor moving both ways over
// an external sort of more runs than tapes.
#include "tuplesort/sort_fixture.h"

#include "support/exec_plan.h"
#include "support/report_recorder.h"
#include "support/sql_rows.h"

namespace {

using namespace sort_test;

class TraceSort : public SortSuite<TraceSort> {};

// The LOG lines of the sorts the statement ran, cut before their usage figures (the statement must send few rows).
std::vector<std::string> trace_of(const std::string &sql)
{
    ReportRecorder recorder;
    std::vector<std::string> rows = sql_rows(sql);
    EXPECT_TRUE(rows.empty() || rows.back().rfind("ERROR", 0) != 0) << rows.back();
    std::vector<std::string> out;
    for (const std::string &m : recorder.messages(LOG)) {
        size_t cut = m.find(": CPU");
        out.push_back(cut == std::string::npos ? m : m.substr(0, cut + 2));
    }
    return out;
}

bool contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(TraceSort, TheLinesNameTheTapesTheBoundAndTheSortsEnd)
{
    in_backend([] {
        make_int_table("big", {"a", "b", "c"}, 40000);
        ASSERT_EQ(sql_rows("SET trace_sort = on"), std::vector<std::string>{});

        ASSERT_EQ(sql_rows("SET work_mem = '1MB'"), std::vector<std::string>{});
        std::vector<std::string> external = trace_of("SELECT a FROM big ORDER BY a DESC OFFSET 39999");
        EXPECT_TRUE(contains(external, "begin tuple sort: nkeys = 1, workMem = 1024, randomAccess = f")) << external[0];
        EXPECT_TRUE(contains(external, "switching to external sort with 27 tapes: "));
        EXPECT_TRUE(contains(external, "performsort starting: "));
        ASSERT_FALSE(external.empty());
        EXPECT_EQ(external.back().rfind("external sort ended, ", 0), 0u) << external.back();

        ASSERT_EQ(sql_rows("SET work_mem = '16MB'"), std::vector<std::string>{});
        std::vector<std::string> inMemory = trace_of("SELECT a FROM big ORDER BY a OFFSET 39999");
        ASSERT_FALSE(inMemory.empty());
        EXPECT_EQ(inMemory.back().rfind("internal sort ended, ", 0), 0u) << inMemory.back();
        EXPECT_TRUE(contains(inMemory, "performsort done: "));

        // LIMIT 3 OFFSET 2 needs 5 rows: the heap takes over at the 11th.
        std::vector<std::string> bounded = trace_of("SELECT a FROM big ORDER BY a LIMIT 3 OFFSET 2");
        EXPECT_TRUE(contains(bounded, "switching to bounded heapsort at 11 tuples: "));
        ASSERT_EQ(sql_rows("SET trace_sort = off"), std::vector<std::string>{});
        EXPECT_EQ(trace_of("SELECT a FROM big ORDER BY a LIMIT 3"), std::vector<std::string>{});
    });
}

TEST_F(TraceSort, AScrollCursorReadsAnExternalSortOfManyRunsBackward)
{
    in_backend([] {
        // 300000 rows of three int4 columns at 1 MB: more runs than the 27
        // tapes' inputs, merged onto one tape the cursor moves over.
        const int n = 300000;
        make_int_table("wide", {"a", "b", "c"}, n);
        ASSERT_EQ(sql_rows("SET trace_sort = on"), std::vector<std::string>{});
        ASSERT_EQ(sql_rows("SET work_mem = '1MB'"), std::vector<std::string>{});
        ReportRecorder recorder;
        std::vector<std::string> rows =
            sql_rows("BEGIN; DECLARE c SCROLL CURSOR FOR SELECT a FROM wide ORDER BY b DESC; "
                     "FETCH 2 FROM c; FETCH LAST FROM c; FETCH BACKWARD 3 FROM c; FETCH ABSOLUTE 100000 FROM c; "
                     "FETCH RELATIVE -99999 FROM c; FETCH PRIOR FROM c; FETCH NEXT FROM c; COMMIT");
        ASSERT_EQ(sql_rows("SET trace_sort = off"), std::vector<std::string>{});
        // a = i, b = 10 i: descending b is descending a.
        std::vector<std::string> expect = {std::to_string(n), std::to_string(n - 1), "1",          "2",
                                           "3",               "4",                   "200001",     std::to_string(n),
                                           std::to_string(n)};
        EXPECT_EQ(rows, expect);
        int tapes = 0, runs = 0;
        for (const std::string &m : recorder.messages(LOG)) {
            if (m.rfind("switching to external sort with ", 0) == 0)
                tapes = std::atoi(m.c_str() + 32);
            else if (m.rfind("finished writing", 0) == 0)
                runs++;
        }
        EXPECT_EQ(tapes, 27);
        EXPECT_GT(runs, tapes - 1);
    });
}

} // namespace
