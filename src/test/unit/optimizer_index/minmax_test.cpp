// MIN and MAX over an indexed column planned as one-row index sub-queries
// (init plans) when that is cheaper than aggregating, and the cases that
// keep the ordinary aggregation. Planned from SQL text through the whole
// planner over template1's catalogs.
#include "corvex.h"

#include "index_fixture.h"
#include "nodes/outfuncs.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

using namespace idxfix;

namespace {

class MinMaxAggregates : public Template1Suite<MinMaxAggregates> {};

/* The label of a node's text form ("RESULT", "LIMIT", "INDEXSCAN" ...). */
std::string label(const void *node)
{
    std::string text = nodeToString(node);
    size_t start = text.find('{') + 1;
    size_t end = text.find_first_of(" }", start);
    return text.substr(start, end - start);
}

/* A plan's chain of left inputs as labels joined by '/'. */
std::string chain(const Plan *plan)
{
    std::string out;
    for (; plan != nullptr; plan = plan->lefttree)
        out += (out.empty() ? "" : "/") + label(plan);
    return out;
}

/*
 * "<top chain> init=<n>" (" aggref" when the top plan still computes an
 * aggregate) and, per sub-plan, " | <chain> nulltests=<IS [NOT] NULL tests in it>".
 */
std::string plan_summary(const char *sql)
{
    std::string summary;
    std::string outcome = attempt([&] {
        PlannedStmt *stmt = plan_statement(sql);
        summary = chain(stmt->planTree) + " init=" + std::to_string(list_length(stmt->planTree->initPlan));
        if (std::string(nodeToString(stmt->planTree)).find("AGGREF") != std::string::npos)
            summary += " aggref";
        ListItem *lc;
        foreach (lc, stmt->subplans) {
            Plan *sub = (Plan *) lfirst(lc);
            std::string text = nodeToString(sub);
            summary += " | " + chain(sub);
            size_t tests = 0;
            for (size_t at = text.find("NULLTEST"); at != std::string::npos; at = text.find("NULLTEST", at + 1))
                tests++;
            summary += " nulltests=" + std::to_string(tests);
        }
    });
    return outcome == "ok" ? summary : "ERROR " + outcome;
}

TEST_F(MinMaxAggregates, IndexedMinAndMaxBecomeOneRowSubqueries)
{
    struct MinMaxCase {
        const char *sql;
        const char *expected;
    };
    const std::vector<MinMaxCase> cases = {
        {"SELECT min(a) FROM m", "RESULT init=1 | LIMIT/INDEXONLYSCAN nulltests=1"},
        {"SELECT min(a), max(a) FROM m", "RESULT init=2 | LIMIT/INDEXONLYSCAN nulltests=1 | LIMIT/INDEXONLYSCAN nulltests=1"},
        /* The same aggregate twice is computed once. */
        {"SELECT min(a), min(a) + 1 FROM m", "RESULT init=1 | LIMIT/INDEXONLYSCAN nulltests=1"},
        /* The query's own conditions go into the sub-query. */
        {"SELECT max(a) FROM m WHERE b = 1", "RESULT init=1 | LIMIT/INDEXSCAN nulltests=2"},
        /* An existing IS NOT NULL is not added again. */
        {"SELECT max(a) FROM m WHERE a IS NOT NULL", "RESULT init=1 | LIMIT/INDEXONLYSCAN nulltests=1"},
        /* ORDER BY the aggregate orders by the init plan's parameter. */
        {"SELECT max(a) FROM m ORDER BY max(a)", "SORT/RESULT init=1 | LIMIT/INDEXONLYSCAN nulltests=1"},
        /* Anything but MIN/MAX, grouping, or a join keeps the aggregation. */
        {"SELECT count(*) FROM m", "AGG/SEQSCAN init=0 aggref"},
        {"SELECT min(a), count(a) FROM m", "AGG/SEQSCAN init=0 aggref"},
        {"SELECT min(a) FROM m GROUP BY b", "AGG/SEQSCAN init=0 aggref"},
        {"SELECT min(m.a) FROM m, mn", "AGG/NESTLOOP/SEQSCAN init=0 aggref"},
        /* Without an index the one row costs a full sort: plain aggregation is cheaper. */
        {"SELECT min(a) FROM mn", "AGG/SEQSCAN init=0 aggref"},
    };
    std::vector<std::string> lines = db_->run([&] {
        Oid m = analysis_table("m", {{"a", INT4OID}, {"b", INT4OID}});
        btree_index(m, "m_a", {1}, {kInt4Ops});
        analysis_table("mn", {{"a", INT4OID}});
        std::vector<std::string> out;
        for (const MinMaxCase &c : cases)
            out.push_back(std::string(c.sql) + ": " + plan_summary(c.sql));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], std::string(cases[i].sql) + ": " + cases[i].expected);
}

} // namespace
