// Analysis followed by rewriting, from SQL text: views read through their
// rule, locking through a view, and the checks of data-change target lists.
#include "corvex.h"

#include "analyze_cases.h"

#include "support/child_report.h"
#include "test_support.h"

#include <optional>

#include <gtest/gtest.h>

namespace {

class AnalyzeRewrite : public ::testing::Test {
  protected:
    Template1 db_;
};

void schema_with_view()
{
    make_analysis_schema();
    analysis_view("v", "SELECT t.a, t.c, u.d FROM t JOIN u ON t.a = u.a");
}

TEST_F(AnalyzeRewrite, ViewsAndDataChanges)
{
    StatementAnalysisOptions rewrite;
    rewrite.rewrite = true;
    run_analysis_cases(
        db_,
        {
            // No rules: the query alone.
            {"SELECT a FROM t", "commandType rtable.0.rtekind", "commandType=1 rtable.0.rtekind=0"},
            // The view's entry becomes its query as a subquery.
            {"SELECT d FROM v WHERE a > 1",
             "rtable.0.rtekind rtable.0.subquery.rtable.2.eref.aliasname rtable.0.subquery.rtable.3.eref.aliasname "
             "targetList.0.expr.varattno",
             "rtable.0.rtekind=1 rtable.0.subquery.rtable.2.eref.aliasname=t "
             "rtable.0.subquery.rtable.3.eref.aliasname=u targetList.0.expr.varattno=3"},
            // Three tables through the view and a join.
            {"SELECT v.a, w.e FROM v JOIN w ON w.id = v.a", "rtable.0.rtekind rtable.1.eref.aliasname rtable.2.rtekind",
             "rtable.0.rtekind=1 rtable.1.eref.aliasname=w rtable.2.rtekind=2"},
            // FOR UPDATE of a view locks the view's tables, pushed down into its query.
            {"SELECT * FROM v FOR UPDATE", "rowMarks.0.rti rtable.0.subquery.rowMarks.0.rti "
             "rtable.0.subquery.rowMarks.0.pushedDown rtable.0.subquery.rowMarks.1.rti",
             "rowMarks.0.rti=1 rtable.0.subquery.rowMarks.0.rti=3 rtable.0.subquery.rowMarks.0.pushedDown=true "
             "rtable.0.subquery.rowMarks.1.rti=4"},
            {"SELECT (SELECT d FROM v LIMIT 1)", "targetList.0.expr.subselect.rtable.0.rtekind",
             "targetList.0.expr.subselect.rtable.0.rtekind=1"},
            {"UPDATE t SET a = 1, a = 2", "", "ERROR 42601 multiple assignments to same column \"a\" @0"},
            {"INSERT INTO t (b, b) VALUES (1, 2)", "", "ERROR 42701 column \"b\" specified more than once @19"},
            {"UPDATE t SET b = 2 WHERE a = 1", "commandType targetList.0.resno targetList.1.resname targetList.1.resjunk",
             "commandType=2 targetList.0.resno=2 targetList.1.resname=ctid targetList.1.resjunk=true"},
            {"DELETE FROM t", "targetList.0.resname", "targetList.0.resname=ctid"},
        },
        schema_with_view, rewrite);
}

} // namespace

namespace {

// Rule actions are analysed by the statement transforms with old and new
// as entries of the level: the refusals that exist for that case, and the
// INSERT ... SELECT whose source takes old and new into its own range table.
TEST_F(AnalyzeRewrite, RuleActions)
{
    std::vector<std::string> lines = db_.run([] {
        make_analysis_schema();
        std::vector<std::string> out;
        for (const char *sql : {
                 "CREATE RULE r1 AS ON INSERT TO t DO ALSO SELECT new.a UNION SELECT 1",
                 "CREATE RULE r2 AS ON INSERT TO t DO ALSO INSERT INTO u VALUES (new.a, 'x'), (2, 'y')",
                 "CREATE RULE r3 AS ON INSERT TO t DO ALSO INSERT INTO u VALUES (1, 'x'), (2, 'y')",
                 "CREATE RULE r4 AS ON UPDATE TO t DO ALSO INSERT INTO u SELECT old.a, new.c",
                 "CREATE RULE r5 AS ON DELETE TO t DO ALSO INSERT INTO u (a) VALUES (old.a)",
                 "CREATE RULE r6 AS ON INSERT TO t DO ALSO VALUES (new.a), (1)",
                 "CREATE RULE r7 AS ON INSERT TO t DO ALSO VALUES (1), (2)",
             })
            out.push_back(attempt([&] { analysis_rule(sql); }));
        /* The refusal tells what to write instead, at the reference. */
        std::optional<CaughtError> err = catch_error_in_subtransaction(
            [] { analysis_rule("CREATE RULE r8 AS ON INSERT TO t DO ALSO VALUES (1), (new.b)"); });
        out.push_back(err ? err->hint + " @" + std::to_string(err->position) : "no error");
        /* The stored INSERT ... SELECT action: old and new inside the source, not beside it. */
        StatementAnalysisOptions rewrite;
        rewrite.rewrite = true;
        std::vector<std::string> q = analyse_statement("UPDATE t SET b = 1", rewrite);
        out.push_back(std::to_string(q.size()));
        if (q.size() == 2)
            for (const char *path : {"commandType", "querySource", "rtable.1.eref.aliasname", "rtable.2",
                                     "rtable.1.subquery.rtable.1.eref.aliasname",
                                     "rtable.1.subquery.rtable.2.eref.aliasname"})
                out.push_back(std::string(path) + "=" + node_path(q[0], path));
        return out;
    });
    std::vector<std::string> expected = {
        "42P10 UNION/INTERSECT/EXCEPT member statement cannot refer to other relations of same query level / ",
        "0A000 VALUES must not contain OLD or NEW references / ",
        "ok",
        "ok",
        "ok",
        "0A000 VALUES must not contain OLD or NEW references / ",
        "ok",
        "Use SELECT ... UNION ALL ... instead. @55",
        "2",
        // ALSO on UPDATE: the action first.
        "commandType=3",
        "querySource=4",
        "rtable.1.eref.aliasname=*SELECT*",
        "rtable.2=<none>",
        "rtable.1.subquery.rtable.1.eref.aliasname=old",
        "rtable.1.subquery.rtable.2.eref.aliasname=new",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
