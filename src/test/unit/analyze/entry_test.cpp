// Analysis entry and dispatch: SELECT ... INTO at top level, the wrapping of
// utility statements, the snapshot question, parameters and the hook.
#include "corvex.h"

#include "analyze_cases.h"

#include "catalog/qx_oids.h"
#include "nodes/nodes.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "support/child_report.h"

#include <gtest/gtest.h>

namespace {

class AnalyzeEntry : public ::testing::Test {
  protected:
    Template1 db_;
};

TEST_F(AnalyzeEntry, SelectIntoAndUtilityStatements)
{
    run_analysis_cases(
        db_,
        {
            // INTO on the leftmost branch: CREATE TABLE AS of the whole union.
            {"SELECT 1 INTO t9 UNION SELECT 2",
             "commandType utilityStmt inner.commandType inner.setOperations.op inner.rtable.1.eref.aliasname",
             "commandType=5 utilityStmt=? inner.commandType=1 inner.setOperations.op=1 "
             "inner.rtable.1.eref.aliasname=*SELECT*\\ 2"},
            {"SELECT 1 UNION SELECT 2 INTO t9", "",
             "ERROR 42601 INTO is only allowed on first SELECT of UNION/INTERSECT/EXCEPT @30"},
            {"(SELECT 1 INTO t9) UNION SELECT 2", "commandType inner.setOperations.op",
             "commandType=5 inner.setOperations.op=1"},
            // EXPLAIN analyses its statement at top level; a cursor's query is not at top level.
            {"EXPLAIN SELECT 1 INTO t9", "commandType inner.commandType", "commandType=5 inner.commandType=5"},
            {"EXPLAIN SELECT a FROM t", "commandType inner.commandType inner.targetList.0.resname",
             "commandType=5 inner.commandType=1 inner.targetList.0.resname=a"},
            {"DECLARE c CURSOR FOR SELECT 1 INTO t9", "", "ERROR 42601 SELECT ... INTO is not allowed here @36"},
            {"CREATE TABLE t9 AS SELECT a FROM t", "commandType inner.commandType inner.rtable.0.eref.aliasname",
             "commandType=5 inner.commandType=1 inner.rtable.0.eref.aliasname=t"},
            {"CREATE TABLE t9 AS SELECT nosuch FROM t", "", "ERROR 42703 column \"nosuch\" does not exist @27"},
            // Any other statement is wrapped whole, nothing analysed.
            {"CREATE TABLE t9 (x int4)", "commandType canSetTag rtable querySource utilityStmt.relation.relname",
             "commandType=5 canSetTag=true rtable=<> querySource=0 utilityStmt.relation.relname=t9"},
            {"LOCK TABLE nosuch", "commandType", "commandType=5"},
            {"SELECT 1", "commandType canSetTag querySource resultRelation",
             "commandType=1 canSetTag=true querySource=0 resultRelation=0"},
        });
}

TEST_F(AnalyzeEntry, SnapshotIsNeededExactlyForOptimizableStatementsAndTheirCarriers)
{
    std::vector<std::string> lines = db_.run([] {
        std::vector<std::string> out;
        const char *const statements[] = {
            "SELECT 1", "INSERT INTO t VALUES (1)", "UPDATE t SET a = 1", "DELETE FROM t",
            "VALUES (1)", "EXPLAIN SELECT 1", "CREATE TABLE t9 AS SELECT 1", "DECLARE c CURSOR FOR SELECT 1",
            "CREATE TABLE t9 (x int4)", "SET search_path = x", "BEGIN", "LOCK TABLE t"};
        for (const char *sql : statements)
            out.push_back(std::string(sql) + ": " +
                          (analyze_requires_snapshot((Node *) linitial(raw_parser(sql))) ? "yes" : "no"));
        out.push_back(std::string("null: ") + (analyze_requires_snapshot(nullptr) ? "yes" : "no"));
        return out;
    });
    std::vector<std::string> expected = {
        "SELECT 1: yes", "INSERT INTO t VALUES (1): yes", "UPDATE t SET a = 1: yes", "DELETE FROM t: yes",
        "VALUES (1): yes", "EXPLAIN SELECT 1: yes", "CREATE TABLE t9 AS SELECT 1: yes",
        "DECLARE c CURSOR FOR SELECT 1: yes", "CREATE TABLE t9 (x int4): no", "SET search_path = x: no",
        "BEGIN: no", "LOCK TABLE t: no", "null: no"};
    EXPECT_EQ(lines, expected);
}

int hook_calls;
int hook_top_levels;
post_parse_analyze_hook_type previous_hook;

void counting_hook(ParseState *pstate, Query *query)
{
    hook_calls++;
    /* Called with the top-level state and the finished top query. */
    if (pstate->parentState == nullptr && query->setOperations != nullptr)
        hook_top_levels++;
    if (previous_hook != nullptr)
        previous_hook(pstate, query);
}

TEST_F(AnalyzeEntry, HookSeesEachTopLevelAnalysisOnce)
{
    std::vector<std::string> lines = db_.run([] {
        make_analysis_schema();
        previous_hook = post_parse_analyze_hook;
        post_parse_analyze_hook = counting_hook;
        std::vector<std::string> out;
        out.push_back(attempt([] {
            analyse_queries("SELECT (SELECT 1), a FROM t WHERE EXISTS (SELECT 1 FROM u) "
                            "UNION SELECT 2, 3");
        }));
        out.push_back(std::to_string(hook_calls) + " " + std::to_string(hook_top_levels));
        /* A failing analysis never reaches the hook. */
        out.push_back(attempt([] { analyse_queries("SELECT nosuch FROM t"); }));
        out.push_back(std::to_string(hook_calls));
        post_parse_analyze_hook = previous_hook;
        return out;
    });
    std::vector<std::string> expected = {"ok", "1 1", "42703 column \"nosuch\" does not exist / ", "1"};
    EXPECT_EQ(lines, expected);
}

TEST_F(AnalyzeEntry, ParameterTypesFixedOrInferred)
{
    std::vector<std::string> lines = db_.run([] {
        make_analysis_schema();
        std::vector<std::string> out;
        StatementAnalysisOptions fixed;
        fixed.param_types = {INT4OID};
        for (const char *sql : {"SELECT $1 + a FROM t", "SELECT $2", "SELECT $0"})
            out.push_back(analyse_one(sql, fixed));
        /* Variable parameters: the type of $2 comes from its use, $1 stays undetermined. */
        out.push_back(attempt([&] {
            Oid *types = nullptr;
            int n = 0;
            const char *sql = "SELECT $2 = a FROM t";
            parse_analyze_varparams((Node *) linitial(raw_parser(sql)), sql, &types, &n);
            out.push_back(std::to_string(n) + " " + std::to_string(types[0]) + " " + std::to_string(types[1]));
        }));
        return out;
    });
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(node_path(lines[0], "targetList.0.expr.args.0.paramtype"), "23");
    EXPECT_EQ(lines[1], "ERROR 42P02 there is no parameter $2 @8");
    EXPECT_EQ(lines[2], "ERROR 42P02 there is no parameter $0 @8");
    EXPECT_EQ(lines[3], "2 0 23");
    EXPECT_EQ(lines[4], "ok");
}

} // namespace
