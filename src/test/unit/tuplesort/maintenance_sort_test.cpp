// CREATE INDEX and CLUSTER at the smallest maintenance budget, over enough
// rows that their sorts write more runs than they have input tapes: the
// index builds, a unique build still finds the one duplicated key among the
// runs, and CLUSTER rewrites the table and rebuilds its index.
#include "tuplesort/sort_fixture.h"

#include "support/report_recorder.h"
#include "support/sql_rows.h"


namespace {

using namespace sort_test;

class MaintenanceSort : public SortSuite<MaintenanceSort> {};

struct Traced {
    std::vector<std::string> rows;
    int tapes = 0;
    int runs = 0;
};

Traced traced(const std::string &sql)
{
    ReportRecorder recorder;
    Traced out;
    out.rows = sql_rows(sql);
    const std::string head = "switching to external sort with ";
    for (const std::string &m : recorder.messages(LOG)) {
        if (m.rfind(head, 0) == 0)
            out.tapes = std::atoi(m.c_str() + head.size());
        else if (m.rfind("finished writing", 0) == 0)
            out.runs++;
    }
    return out;
}

TEST_F(MaintenanceSort, IndexBuildsAndClusterAtOneMegabyteMergeMoreRunsThanTapes)
{
    in_backend([] {
        const int n = 400000;
        ASSERT_EQ(sql_rows("CREATE TABLE m AS SELECT ((g::int8 * 7919) % " + std::to_string(n) +
                           ")::int4 AS a, g AS b FROM generate_series(1, " + std::to_string(n) + ") g"),
                  std::vector<std::string>{});
        ASSERT_EQ(sql_rows("SET maintenance_work_mem = '1MB'"), std::vector<std::string>{});
        ASSERT_EQ(sql_rows("SET trace_sort = on"), std::vector<std::string>{});

        Traced unique = traced("CREATE UNIQUE INDEX m_u ON m (a)");
        EXPECT_EQ(unique.rows, std::vector<std::string>{});
        EXPECT_EQ(unique.tapes, 27);
        EXPECT_GT(unique.runs, unique.tapes - 1);

        ASSERT_EQ(sql_rows("DROP INDEX m_u"), std::vector<std::string>{});
        ASSERT_EQ(sql_rows("INSERT INTO m VALUES (123457, 0)"), std::vector<std::string>{});
        Traced duplicate = traced("CREATE UNIQUE INDEX m_u ON m (a)");
        EXPECT_EQ(duplicate.rows, std::vector<std::string>{"ERROR 23505 could not create unique index \"m_u\""});
        EXPECT_GT(duplicate.runs, 0);

        // CLUSTER rebuilds the index over the rewritten table with the same sort.
        ASSERT_EQ(sql_rows("CREATE INDEX m_a ON m (a)"), std::vector<std::string>{});
        Traced cluster = traced("CLUSTER m USING m_a");
        EXPECT_EQ(cluster.rows, std::vector<std::string>{});
        EXPECT_EQ(cluster.tapes, 27);
        ASSERT_EQ(sql_rows("SET trace_sort = off"), std::vector<std::string>{});
        EXPECT_EQ(sql_rows("SELECT count(*) FROM m"), std::vector<std::string>{std::to_string(n + 1)});
        EXPECT_EQ(sql_rows("SELECT b FROM m WHERE a = 123457 ORDER BY b"),
                  (std::vector<std::string>{"0", "196303"}));
    });
}

} // namespace
