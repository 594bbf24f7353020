// Plans made from SQL text through the whole planner: the join plans and
// their parameters as the join search chooses them.
#include "corvex.h"

#include "plan_fixture.h"
#include "access/heapam.h"
#include "catalog/index.h"
#include "catalogindex/index_info.h"
#include "optimizer/cost.h"
#include "support/analysis_schema.h"
#include "support/child_report.h"
#include "support/planner_query.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace planfix;

namespace {

class PlanFromSql : public Template1Suite<PlanFromSql> {};

// A B-tree index on one int4 column of the table.
void int4_index(Oid table, const char *name, int16 column)
{
    constexpr Oid btree = 403;
    constexpr Oid int4_ops = 1978;
    Relation heap = heap_open(table, ShareLock);
    Oid collation = InvalidOid, opclass = int4_ops;
    int16 option = 0;
    (void) index_create(heap, name, InvalidOid, InvalidOid, key_info({column}), list_make1(pstrdup("x")), btree,
                        InvalidOid, &collation, &opclass, &option, Datum(0), false, false, false, false, false, false,
                        false);
    heap_close(heap, NoLock);
    CommandCounterIncrement();
}

std::string plan_shape(const char *sql)
{
    std::string out;
    std::string err = attempt([&] { out = shape(plan_statement(sql)->planTree); });
    return err == "ok" ? out : err;
}

} // namespace

TEST_F(PlanFromSql, JoinsChosenByTheSearch)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        analysis_table("a", {{"x", INT4OID}, {"y", INT4OID}});
        Oid b = analysis_table("b", {{"x", INT4OID}, {"z", INT4OID}});
        CommandCounterIncrement();
        const char *join = "SELECT * FROM a JOIN b ON a.x = b.x";
        /* Without statistics a merge join would win (a hash bucket holds a tenth of the rows). */
        enable_mergejoin = false;
        out.push_back(plan_shape(join));
        enable_mergejoin = true;
        enable_hashjoin = false;
        out.push_back(plan_shape(join));
        enable_mergejoin = false;
        out.push_back(plan_shape(join));
        /* An index on the inner side's column: a parameterised inner index scan. */
        int4_index(b, "b_x", 1);
        enable_material = false;
        enable_seqscan = false;
        PlannedStmt *stmt = plan_statement(join);
        Plan *plan = stmt->planTree;
        out.push_back(shape(plan) + " params " +
                      std::to_string(IsA(plan, NestLoop) ? list_length(((NestLoop *) plan)->nestParams) : -1));
        if (IsA(plan, NestLoop) && IsA(plan->righttree, IndexScan)) {
            out.push_back(node_text(((IndexScan *) plan->righttree)->indexqual));
            out.push_back(node_text(((IndexScan *) plan->righttree)->indexqualorig));
        }
        return out;
    });
    ASSERT_EQ(lines.size(), 6u) << lines.back();
    EXPECT_EQ(lines[0], "HASHJOIN(SEQSCAN,HASH(SEQSCAN))");
    EXPECT_EQ(lines[1], "MERGEJOIN(SORT(SEQSCAN),SORT(SEQSCAN))");
    EXPECT_EQ(lines[2], "NESTLOOP(SEQSCAN,MATERIAL(SEQSCAN))");
    EXPECT_EQ(lines[3], "NESTLOOP(SEQSCAN,INDEXSCAN) params 1");
    /* b.x = $0 in index terms. */
    EXPECT_TRUE(contains(lines[4], ":args ({VAR :varno 65002 :varattno 1 "));
    EXPECT_TRUE(contains(lines[4], "{PARAM :paramkind 1 :paramid 0 "));
    /* The recheck form reads the same parameter. */
    EXPECT_TRUE(contains(lines[5], "{PARAM :paramkind 1 :paramid 0 "));
}
