// query_planner from SQL text on template1's catalogs: a level without FROM
// is one Result, joins come out of the join search, and the search is the
// dynamic one below geqo_threshold items and the genetic one from there.
#include "corvex.h"

#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "support/child_report.h"
#include "support/join_planning.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class QueryPlanner : public Template1Suite<QueryPlanner> {};

/* The cheapest path, whether a presorted one was kept, the groups and the join relations built. */
std::string plan_of(const std::string &sql)
{
    std::string line;
    std::string outcome = attempt([&] {
        PlannerInfo *root = join_planner_root(sql.c_str());
        Path *cheapest;
        Path *sorted;
        double groups;
        query_planner(root, root->parse->targetList, 0.0, -1.0, &cheapest, &sorted, &groups);
        line = path_shape(cheapest) + (sorted != nullptr ? " sorted " + path_shape(sorted) : "") + " groups " +
               std::to_string((long) groups) + " joinrels " + std::to_string(list_length(root->join_rel_list));
    });
    return outcome == "ok" ? line : outcome;
}

/* SELECT t1.c2 FROM t1 .. t<n>, joined in a chain: each table's c2 to the next one's c1. */
std::string chain(int n)
{
    std::string from = "t1";
    std::string where;
    for (int i = 2; i <= n; i++) {
        from += ", t" + std::to_string(i);
        where += (i > 2 ? " AND t" : " WHERE t") + std::to_string(i - 1) + ".c2 = t" + std::to_string(i) + ".c1";
    }
    return "SELECT t1.c2 FROM " + from + where;
}

/* The join relations part of plan_of (or its error). */
std::string joinrels_of(const std::string &sql)
{
    std::string line = plan_of(sql);
    size_t at = line.find("joinrels");
    return at == std::string::npos ? line : line.substr(at);
}

TEST_F(QueryPlanner, LevelsWithoutFromAndJoins)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (int i = 1; i <= 2; i++)
            join_table(("t" + std::to_string(i)).c_str(), 2);
        out.push_back(plan_of("SELECT 1"));
        out.push_back(plan_of("SELECT 1 WHERE now() IS NOT NULL ORDER BY 1"));
        out.push_back(plan_of("SELECT * FROM t1"));
        /* A full join cannot be a nested loop: with merge and hash joins off it still gets one of them. */
        enable_mergejoin = false;
        enable_hashjoin = false;
        std::string full = plan_of("SELECT * FROM t1 FULL JOIN t2 ON t1.c1 = t2.c1");
        enable_mergejoin = true;
        enable_hashjoin = true;
        out.push_back(full.rfind("MergeJoin{1 2}", 0) == 0 || full.rfind("HashJoin{1 2}", 0) == 0
                          ? "full join by merge or hash"
                          : full);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Result groups 1 joinrels 0",
                         "Result groups 1 joinrels 0",
                         "SeqScan{1} groups 1 joinrels 0",
                         "full join by merge or hash",
                     }));
}

TEST_F(QueryPlanner, GeneticSearchFromTheThreshold)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (int i = 1; i <= 12; i++)
            join_table(("t" + std::to_string(i)).c_str(), 2);
        /* A chain of n items: the dynamic search builds every connected sub-chain, n(n-1)/2 join relations. */
        for (int n : {2, 3, 11})
            out.push_back(std::to_string(n) + ": " + joinrels_of(chain(n)));
        /* Twelve items go to the genetic search, which keeps only its best tour's joins. */
        out.push_back("12: " + joinrels_of(chain(12)));
        /* The threshold is the switch: at 3, three items are searched genetically, two dynamically. */
        geqo_threshold = 3;
        for (int n : {2, 3})
            out.push_back(std::to_string(n) + " at 3: " + joinrels_of(chain(n)));
        geqo_threshold = 12;
        enable_geqo = false;
        out.push_back("12 without geqo: " + joinrels_of(chain(12)));
        enable_geqo = true;
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "2: joinrels 1",
                         "3: joinrels 3",
                         "11: joinrels 55",
                         "12: joinrels 11",
                         "2 at 3: joinrels 1",
                         "3 at 3: joinrels 2",
                         "12 without geqo: joinrels 66",
                     }));
}

} // namespace

namespace {

/* The order the grouping planner asks the scan/join for. */
enum class Wanted { Order, Group, Distinct };

/* The cheapest and presorted paths for the wanted order of sql at the tuple fraction. */
std::string ordered_plan_of(const char *sql, double tuple_fraction, Wanted wanted = Wanted::Order)
{
    std::string line;
    std::string outcome = attempt([&] {
        PlannerInfo *root = join_planner_root(sql);
        Query *parse = root->parse;
        List *clauses = wanted == Wanted::Order   ? parse->sortClause
                        : wanted == Wanted::Group ? parse->groupClause
                                                  : parse->distinctClause;
        List *keys = make_pathkeys_for_sortclauses(root, clauses, parse->targetList, false);
        root->query_pathkeys = keys;
        (wanted == Wanted::Order ? root->sort_pathkeys
                                 : wanted == Wanted::Group ? root->group_pathkeys : root->distinct_pathkeys) = keys;
        Path *cheapest;
        Path *sorted;
        double groups;
        query_planner(root, root->parse->targetList, tuple_fraction, -1.0, &cheapest, &sorted, &groups);
        line = path_shape(cheapest) + " sorted " + path_shape(sorted) + " fraction " +
               std::to_string(root->tuple_fraction);
    });
    return outcome == "ok" ? line : outcome;
}

} // namespace

TEST_F(QueryPlanner, PresortedPathOnlyWhenItPays)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        Oid t1 = join_table("t1", 2);
        join_index(t1, "t1_c1", 1, false);
        join_table_size(t1, 1000, 100000);
        Oid t2 = join_table("t2", 2);
        join_index(t2, "t2_c1", 1, false);
        join_table_size(t2, 10, 100);
        /* All rows of a big table: sorting them costs more than reading the index. */
        out.push_back(ordered_plan_of("SELECT * FROM t1 ORDER BY c1", 0.0));
        /* Of a small one: sorting the cheapest scan beats reading the whole index. */
        out.push_back(ordered_plan_of("SELECT * FROM t2 ORDER BY c1", 0.0));
        /* The first ten rows of the big one: the index order pays. */
        out.push_back(ordered_plan_of("SELECT * FROM t1 ORDER BY c1", 10.0));
        /* One row of each group (or distinct value) is all a fraction of 1 asks for: the index order pays. */
        out.push_back(ordered_plan_of("SELECT c1 FROM t2 GROUP BY c1", 1.0, Wanted::Group));
        out.push_back(ordered_plan_of("SELECT DISTINCT c1 FROM t2", 1.0, Wanted::Distinct));
        out.push_back(ordered_plan_of("SELECT c1 FROM t2 GROUP BY c1", 0.0, Wanted::Group));
        /* Nothing presorted to choose without an index on the key. */
        out.push_back(ordered_plan_of("SELECT * FROM t1 ORDER BY c2", 10.0));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SeqScan{1} sorted IndexScan{1} fraction 0.000000",
                         "SeqScan{1} sorted none fraction 0.000000",
                         "SeqScan{1} sorted IndexScan{1} fraction 10.000000",
                         "SeqScan{1} sorted IndexOnlyScan{1} fraction 1.000000",
                         "SeqScan{1} sorted IndexOnlyScan{1} fraction 1.000000",
                         "SeqScan{1} sorted none fraction 0.000000",
                         "SeqScan{1} sorted none fraction 10.000000",
                     }));
}
