// The window node over partitions and orderings: the planner's plans with
// their Sort nodes taken out, over tables whose rows were inserted in the
// order the sort would give, so that the node sees sorted input as it would.
#include "corvex.h"

#include "nodes/plannodes.h"
#include "support/exec_plan.h"
#include "support/planner_query.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The plan without its Sort nodes: each is replaced by its child.
Plan *without_sorts(Plan *plan)
{
    if (plan == nullptr)
        return nullptr;
    while (IsA(plan, Sort))
        plan = plan->lefttree;
    plan->lefttree = without_sorts(plan->lefttree);
    plan->righttree = without_sorts(plan->righttree);
    return plan;
}

// The rows of sql run over input already in its window order.
std::vector<std::string> rows_of(const char *sql)
{
    PlannedStmt *stmt = plan_statement(sql);
    stmt->planTree = without_sorts(stmt->planTree);
    std::vector<std::string> rows;
    for (const std::string &row : run_select(stmt, {0}))
        if (row != "startup" && row != "shutdown")
            rows.push_back(row);
    return rows;
}

class WindowPartitions : public Template1Suite<WindowPartitions> {
  protected:
    // The set-up statements' errors, then each query and its rows.
    static std::vector<std::string> run_cases(const std::vector<const char *> &setup,
                                              const std::vector<const char *> &queries)
    {
        return db_->run([&] {
            std::vector<std::string> out;
            for (const char *sql : setup)
                for (const std::string &line : sql_rows(sql))
                    out.push_back(std::string(sql) + " => " + line);
            for (const char *sql : queries) {
                out.push_back(sql);
                for (const std::string &row : rows_of(sql))
                    out.push_back("  " + row);
            }
            return out;
        });
    }
};

// The suite's tests share one cluster: each makes its table afresh.
const std::vector<const char *> kTable = {
    "DROP TABLE IF EXISTS w", "CREATE TABLE w (p int4, o int4, a int4)",
    "INSERT INTO w VALUES (1, 1, 1)", "INSERT INTO w VALUES (1, 2, 2)", "INSERT INTO w VALUES (1, 2, 3)",
    "INSERT INTO w VALUES (1, 4, 4)", "INSERT INTO w VALUES (2, 1, 5)", "INSERT INTO w VALUES (3, 1, 6)",
    "INSERT INTO w VALUES (3, 1, 7)"};

TEST_F(WindowPartitions, RanksPeersAndPartitionTotals)
{
    std::vector<std::string> lines =
        run_cases(kTable, {"SELECT p, o, rank() OVER (PARTITION BY p ORDER BY o), dense_rank() OVER "
                           "(PARTITION BY p ORDER BY o), sum(a) OVER (PARTITION BY p) FROM w",
                           "SELECT p, percent_rank() OVER (PARTITION BY p ORDER BY o), cume_dist() OVER (PARTITION "
                           "BY p ORDER BY o), sum(a) OVER (PARTITION BY p ORDER BY o) FROM w"});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SELECT p, o, rank() OVER (PARTITION BY p ORDER BY o), dense_rank() OVER (PARTITION BY p "
                         "ORDER BY o), sum(a) OVER (PARTITION BY p) FROM w",
                         // Ties share a rank; the next rank skips them, the dense rank does not.
                         "  1,1,1,1,10", "  1,2,2,2,10", "  1,2,2,2,10", "  1,4,4,3,10", "  2,1,1,1,5",
                         "  3,1,1,1,13", "  3,1,1,1,13",
                         "SELECT p, percent_rank() OVER (PARTITION BY p ORDER BY o), cume_dist() OVER (PARTITION BY p "
                         "ORDER BY o), sum(a) OVER (PARTITION BY p ORDER BY o) FROM w",
                         // The default frame ends at the current row's last peer.
                         "  1,0,0.25,1", "  1,0.333333333333333,0.75,6", "  1,0.333333333333333,0.75,6",
                         "  1,1,1,10", "  2,0,1,5", "  3,0,1,13", "  3,0,1,13"}));
}

TEST_F(WindowPartitions, RowsFramesStopAtPartitionEdges)
{
    std::vector<std::string> lines = run_cases(
        kTable, {"SELECT a, sum(a) OVER (PARTITION BY p ORDER BY o ROWS BETWEEN 2 PRECEDING AND 2 FOLLOWING), "
                 "count(a) OVER (PARTITION BY p ORDER BY o ROWS BETWEEN 1 PRECEDING AND 1 PRECEDING), "
                 "lag(a) OVER (PARTITION BY p ORDER BY o), lead(a, 1, 0) OVER (PARTITION BY p ORDER BY o) FROM w"});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         lines.empty() ? "" : lines[0], "  1,6,0,null,2", "  2,10,1,1,3", "  3,10,1,2,4",
                         "  4,9,1,3,0", "  5,5,0,null,0", "  6,13,0,null,7", "  7,13,1,6,0"}));
}

TEST_F(WindowPartitions, RangeFramesStartAtTheFirstPeer)
{
    std::vector<std::string> lines =
        run_cases(kTable, {"SELECT a, first_value(a) OVER (PARTITION BY p ORDER BY o RANGE BETWEEN CURRENT ROW AND "
                           "UNBOUNDED FOLLOWING), sum(a) OVER (PARTITION BY p ORDER BY o RANGE BETWEEN CURRENT ROW "
                           "AND UNBOUNDED FOLLOWING) FROM w"});
    // The third row's frame starts at the second, its peer, as far back as the previous row's head.
    EXPECT_EQ(lines, (std::vector<std::string>{lines.empty() ? "" : lines[0], "  1,1,10", "  2,2,9", "  3,2,9",
                                                "  4,4,4", "  5,5,5", "  6,6,13", "  7,6,13"}));
}

TEST_F(WindowPartitions, NthValueWaitsForTheFrameAndNtileSplitsEvenly)
{
    std::vector<std::string> lines = run_cases(
        {"DROP TABLE IF EXISTS ten", "CREATE TABLE ten (i int4)", "INSERT INTO ten SELECT generate_series(1, 10)"},
        {"SELECT i, ntile(3) OVER (ORDER BY i), nth_value(i, 3) OVER (ORDER BY i), "
         "first_value(i) OVER (ORDER BY i ROWS BETWEEN 1 FOLLOWING AND UNBOUNDED FOLLOWING) FROM ten"});
    EXPECT_EQ(lines, (std::vector<std::string>{lines.empty() ? "" : lines[0], "  1,1,null,2", "  2,1,null,3",
                                                "  3,1,3,4", "  4,1,3,5", "  5,2,3,6", "  6,2,3,7", "  7,2,3,8",
                                                "  8,3,3,9", "  9,3,3,10", "  10,3,3,null"}));
}

} // namespace
