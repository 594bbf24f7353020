// Paths of base relations from SQL text on template1's catalogs: which
// restrictions move into a sub-query in FROM (never past a LIMIT, into every
// member of a UNION ALL, never a leaky or variable-free one into a security
// barrier), and append members proven empty.
#include "corvex.h"

#include "nodes/outfuncs.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "support/child_report.h"
#include "support/join_planning.h"
#include "support/planner_query.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BaseRels : public Template1Suite<BaseRels> {};

/* Occurrences of needle in text. */
int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

/*
 * The restrictions that stayed above the sub-query relation 1 of sql (as
 * pseudo-constant or not), and how many conditions the sub-query's plan
 * tests; with barrier, the sub-query is a security barrier.
 */
std::string pushdown_of(const std::string &sql, bool barrier = false)
{
    std::string line;
    std::string outcome = attempt([&] {
        PlannerInfo *root = join_planner_root(sql.c_str());
        if (barrier)
            ((RangeTblEntry *) linitial(root->parse->rtable))->security_barrier = true;
        Path *cheapest;
        Path *sorted;
        double groups;
        query_planner(root, root->parse->targetList, 0.0, -1.0, &cheapest, &sorted, &groups);
        RelOptInfo *rel = find_base_rel(root, 1);
        int pseudoconstant = 0;
        const ListItem *l;
        foreach (l, rel->baserestrictinfo)
            pseudoconstant += ((RestrictInfo *) lfirst(l))->pseudoconstant ? 1 : 0;
        line = "above " + std::to_string(list_length(rel->baserestrictinfo)) + " (" + std::to_string(pseudoconstant) +
               " const)";
        if (is_dummy_rel(rel))
            line += " dummy";
        else
            line += " inside " + std::to_string(count_of(nodeToString(rel->subplan), "{OPEXPR") +
                                                count_of(nodeToString(rel->subplan), "{NULLTEST"));
    });
    return outcome == "ok" ? line : outcome;
}

TEST_F(BaseRels, RestrictionsPushedIntoSubqueries)
{
    struct Case {
        const char *sql;
        bool barrier;
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM (SELECT c1, c2 FROM t1) s WHERE s.c1 = 1", false},
        /* Filtering first would change which rows the LIMIT (or OFFSET) keeps. */
        {"SELECT * FROM (SELECT c1, c2 FROM t1 LIMIT 5) s WHERE s.c1 = 1", false},
        {"SELECT * FROM (SELECT c1, c2 FROM t1 OFFSET 5) s WHERE s.c1 = 1", false},
        /* Every member of a UNION ALL filters its own rows; EXCEPT gets nothing. */
        {"SELECT * FROM (SELECT c1 FROM t1 UNION ALL SELECT c1 FROM t2) s WHERE s.c1 = 1", false},
        {"SELECT * FROM (SELECT c1 FROM t1 EXCEPT SELECT c1 FROM t2) s WHERE s.c1 = 1", false},
        /* A column whose type differs in a member stays above. */
        {"SELECT * FROM (SELECT c1::int8 AS x FROM t1 UNION ALL SELECT c2::int8 FROM t2) s WHERE s.x = 1", false},
        {"SELECT * FROM (SELECT c1 AS x FROM t1 UNION ALL SELECT 7::int8 FROM t2) s WHERE s.x = 1", false},
        /* Into a grouped sub-query the clause goes as HAVING. */
        {"SELECT * FROM (SELECT c1, count(*) AS n FROM t1 GROUP BY c1) s WHERE s.c1 = 1", false},
        /* A column of a DISTINCT ON that is not its key, or a volatile one, stays above. */
        {"SELECT * FROM (SELECT DISTINCT ON (c1) c1, c2 FROM t1) s WHERE s.c2 = 1", false},
        {"SELECT * FROM (SELECT c1, random() AS r FROM t1) s WHERE s.r > 0.5", false},
        /* A variable-free clause never moves; into a security barrier only what cannot leak. */
        {"SELECT * FROM (SELECT c1 FROM t1) s WHERE s.c1 IS NULL AND s.c1 = 1 AND now() IS NOT NULL", false},
        {"SELECT * FROM (SELECT c1 FROM t1) s WHERE s.c1 IS NULL AND s.c1 = 1 AND now() IS NOT NULL", true},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        join_table("t1", 2);
        join_table("t2", 2);
        for (const Case &c : cases)
            out.push_back(pushdown_of(c.sql, c.barrier));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "above 0 (0 const) inside 1",
                         "above 1 (0 const) inside 0",
                         "above 1 (0 const) inside 0",
                         "above 0 (0 const) inside 2",
                         "above 1 (0 const) inside 0",
                         "above 0 (0 const) inside 2",
                         "above 1 (0 const) inside 0",
                         "above 0 (0 const) inside 1",
                         "above 1 (0 const) inside 0",
                         "above 1 (0 const) inside 0",
                         "above 1 (1 const) inside 2",
                         "above 2 (1 const) inside 1",
                     }));
}

/* Whether each append member of the planned level is dummy, and the parent's rows and whether it is. */
std::string append_of(const char *sql)
{
    std::string line;
    std::string outcome = attempt([&] {
        PlannerInfo *root = plan_query_level(sql);
        const ListItem *l;
        foreach (l, root->append_rel_list) {
            auto *appinfo = (AppendRelInfo *) lfirst(l);
            RelOptInfo *child = find_base_rel(root, (int) appinfo->child_relid);
            line += is_dummy_rel(child) ? "dummy " : "live ";
        }
        RelOptInfo *parent = find_base_rel(root, (int) ((AppendRelInfo *) linitial(root->append_rel_list))->parent_relid);
        line += "parent rows " + std::to_string((long) parent->rows) + " width " + std::to_string(parent->width) +
                (is_dummy_rel(parent) ? " dummy" : "");
    });
    return outcome == "ok" ? line : outcome;
}

TEST_F(BaseRels, AppendMembersProvenEmpty)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        join_table("t1", 2);
        join_table("t2", 2);
        /* The second member's column is the constant 7: WHERE x = 1 folds to false there. */
        out.push_back(append_of("SELECT * FROM (SELECT c1 AS x FROM t1 UNION ALL SELECT 7 FROM t2) s WHERE s.x = 1"));
        /* Both members constants other than 1: nothing is left, and the parent is dummy too. */
        out.push_back(append_of("SELECT * FROM (SELECT 6 AS x FROM t1 UNION ALL SELECT 7 FROM t2) s WHERE s.x = 1"));
        return out;
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 11), "live dummy ");
    EXPECT_EQ(lines[1], "dummy dummy parent rows 0 width 0 dummy");
}

/* The paths of the level's first relation of rtekind kind: each path's kind and number of sort keys. */
std::string paths_of(PlannerInfo *root, RangeEntryKind kind, double *rows = nullptr)
{
    for (int rti = 1; rti < root->base_rel_array_size; rti++) {
        RelOptInfo *rel = root->base_rel_array[rti];
        if (rel == nullptr || root->rte_array[rti]->rtekind != kind || rel->reloptkind != RelOptInfoKind::BaseRel)
            continue;
        if (rows != nullptr)
            *rows = rel->rows;
        std::string out;
        const ListItem *l;
        foreach (l, rel->pathlist) {
            auto *path = (Path *) lfirst(l);
            std::string shape = path_shape(path);
            out += shape.substr(0, shape.find('{')) + "/" + std::to_string(list_length(path->pathkeys)) + " ";
        }
        return out;
    }
    return "none";
}

TEST_F(BaseRels, WithQueriesAndOrderedAppends)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        Oid t1 = join_table("t1", 2);
        Oid t2 = join_table("t2", 2);
        join_index(t1, "t1_c1", 1, false);
        join_index(t2, "t2_c1", 1, false);
        out.push_back(attempt([&] {
            /* The first of two WITH queries is scanned with its own plan's estimates. */
            double cte_rows = 0;
            double table_rows = 0;
            PlannerInfo *root = plan_query_level(
                "WITH a AS (SELECT c1 FROM t1), b AS (SELECT t1.c1 FROM t1, t2) SELECT * FROM a");
            out.push_back(paths_of(root, RE_CTE, &cte_rows));
            root = plan_query_level("SELECT c1 FROM t1");
            (void) paths_of(root, RE_RELATION, &table_rows);
            out.push_back(cte_rows == table_rows ? "rows of a" : "rows " + std::to_string(cte_rows));
            /* Members ordered by their indexes give an ordered append beside the plain one. */
            root = plan_query_level("SELECT * FROM (SELECT c1 FROM t1 UNION ALL SELECT c1 FROM t2) s ORDER BY c1");
            out.push_back(paths_of(root, RE_SUBQUERY));
        }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"CteScan/0 ", "rows of a", "Append/0 MergeAppend/1 ", "ok"}));
}

} // namespace
