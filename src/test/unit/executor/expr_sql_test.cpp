// Expression evaluation from SQL text on template1's catalogs: the null
// rules and errors of every kind as one table, initialisation errors, sets
// in target lists, and qualifications, through analysis, the expression
// planner and a Result plan where rows are involved.
#include "corvex.h"

#include "executor/executor.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "access/xact.h"
#include "parser/parser.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The first select-list item of "SELECT <expr>", analysed and planned
// (unplanned: its operator functions looked up only, nothing folded).
Expr *analysed(const std::string &expr, bool planned = true)
{
    return ((TargetEntry *) linitial(analyse_select("SELECT " + expr, planned).targetList))->expr;
}

// The value of expr (text, "null") evaluated once where no set is accepted; or the error.
std::string value_of(Expr *expr)
{
    std::string out;
    std::string err = attempt([&] {
        ExprContext *econtext = CreateStandaloneExprContext();
        ExprEvalState *state = ExecInitExpr(expr, nullptr);
        bool isnull;
        Datum d = ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr);
        if (isnull) {
            out = "null";
        } else {
            Oid outfn;
            bool varlena;
            getTypeOutputInfo(exprType((Node *) expr), &outfn, &varlena);
            out = OidOutputFunctionCall(outfn, d);
        }
        FreeExprContext(econtext, true);
    });
    return err == "ok" ? out : err;
}

std::string eval_sql(const std::string &expr)
{
    std::string out;
    std::string err = attempt([&] { out = value_of(analysed(expr)); });
    return err == "ok" ? out : err;
}

TEST(SqlExpressions, TruthTableOfNullsAndErrors)
{
    struct Case {
        const char *sql;
        const char *expected;
    } cases[] = {
        {"TRUE OR NULL", "t"},
        {"FALSE OR NULL", "null"},
        {"FALSE AND NULL", "f"},
        {"TRUE AND NULL", "null"},
        {"NOT NULL", "null"},
        {"NULLIF(1,1)", "null"},
        {"NULLIF(NULL,1)", "null"},
        {"NULLIF(1,NULL)", "1"},
        {"1 = ANY ('{2,NULL}'::int4[])", "null"},
        {"1 = ANY ('{NULL,1}'::int4[])", "t"},
        {"1 = ANY ('{1,NULL}'::int4[])", "t"},
        {"1 = ANY ('{}'::int4[])", "f"},
        {"1 = ALL ('{2,NULL}'::int4[])", "f"},
        {"1 = ALL ('{NULL,1}'::int4[])", "null"},
        {"1 = ALL ('{1,NULL}'::int4[])", "null"},
        {"1 = ALL ('{}'::int4[])", "t"},
        {"NULL::int4 = ANY ('{2,NULL}'::int4[])", "null"},
        {"NULL::int4 = ANY ('{}'::int4[])", "f"},
        {"NULL::int4 = ALL ('{}'::int4[])", "t"},
        {"NULL::int4 = ALL ('{1,2}'::int4[])", "null"},
        {"NULL IS DISTINCT FROM NULL", "f"},
        {"NULL IS DISTINCT FROM 1", "t"},
        {"1 IS DISTINCT FROM NULL", "t"},
        {"1 IS NOT DISTINCT FROM NULL", "f"},
        {"GREATEST(NULL,3,5,NULL)", "5"},
        {"LEAST(NULL,3,5,NULL)", "3"},
        {"ROW(1,NULL) IS NULL", "f"},
        {"ROW(1,NULL) IS NOT NULL", "f"},
        {"ROW(NULL,NULL) IS NULL", "t"},
        {"(1,NULL) < (2,0)", "t"},
        {"(1,NULL) < (1,0)", "null"},
        {"CASE WHEN NULL THEN 1 ELSE 2 END", "2"},
        {"CASE WHEN NULL THEN 1 END", "null"},
        {"ARRAY[ARRAY[1,2],ARRAY[3,4]]", "{{1,2},{3,4}}"},
        {"ARRAY[ARRAY[1,2],ARRAY[3]]",
         "2202E multidimensional arrays must have array expressions with matching dimensions / "},
        {"ARRAY[ARRAY[ARRAY[ARRAY[ARRAY[ARRAY[1]]]]]]", "{{{{{{1}}}}}}"},
        {"ARRAY[ARRAY[ARRAY[ARRAY[ARRAY[ARRAY[ARRAY[1]]]]]]]",
         "54000 number of array dimensions (7) exceeds the maximum allowed (6) / "},
        {"('{1,2}'::int4[])[NULL]", "null"},
    };
    Template1 db;
    Lines lines = db.run([&] {
        Lines out;
        for (const Case &c : cases) {
            out.push_back(eval_sql(c.sql));
        }
        /* Assignment through a subscript: the subscript read, with a new value for the element. */
        for (const char *sub : {"NULL", "1"}) {
            out.push_back(attempt([&] {
                ArrayRef *ref = (ArrayRef *) analysed(std::string("('{1,2}'::int4[])[") + sub + "]");
                ref->refassgnexpr = analysed("5");
                out.push_back(value_of((Expr *) ref));
            }));
        }
        return out;
    });
    ASSERT_EQ(lines.size(), std::size(cases) + 4) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql;
    EXPECT_EQ(lines[std::size(cases)], "22004 array subscript in assignment must not be null / ");
    EXPECT_EQ(lines[std::size(cases) + 2], "{5,2}");
}

TEST(SqlExpressions, InitialisationErrorsComeBeforeAnyRow)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        /* An aggregate in a Result's target list: the planner never makes one. */
        out.push_back(attempt([] { run_select(plan_select("SELECT sum(1)"), {0}); }));
        /* An aggregate in the arguments of an aggregate of an aggregation node. */
        out.push_back(attempt([] {
            Aggref *outer = (Aggref *) analysed("sum(1)");
            outer->args = list_make1(analysed("sum(2)"));
            AggNodeState *agg = makeNode(AggNodeState);
            ExecInitExpr((Expr *) outer, &agg->ps);
        }));
        /* No row is ever evaluated: the constant qualification is false. */
        out.push_back(attempt([] {
            PlannedStmt *stmt = plan_select("SELECT GREATEST('1'::xid, '2'::xid)");
            ((Result *) stmt->planTree)->resconstantqual = (Node *) list_make1(analysed("false"));
            run_select(stmt, {0});
        }));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"XX000 Aggref found in non-Agg plan node / ",
                            "42803 aggregate function calls cannot be nested / ",
                            "42883 could not identify a comparison function for type xid / "}));
}

TEST(SqlExpressions, SetsInTargetLists)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        auto rows = [&](const char *sql) {
            std::string s;
            std::string err = attempt([&] {
                for (const std::string &r : run_select(plan_select(sql), {0}))
                    if (r != "startup" && r != "shutdown")
                        s += (s.empty() ? "" : " ") + r;
            });
            out.push_back(err == "ok" ? (s.empty() ? "no rows" : s) : err);
        };
        rows("SELECT generate_series(1,2), generate_series(1,3)");
        rows("SELECT generate_series(1,0)");
        rows("SELECT generate_series(1,0), generate_series(1,2)");
        rows("SELECT 7, generate_series(1,2)");
        rows("SELECT generate_series(1,2) + generate_series(1,2)");
        out.push_back(eval_sql("generate_series(1,2)"));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1,1 2,2 1,3 2,1 1,2 2,3", "no rows", "no rows", "7,1 7,2",
                            "0A000 functions and operators can take at most one set argument / ",
                            "0A000 set-valued function called in context that cannot accept a set / "}));
}

TEST(SqlExpressions, QualificationsTreatNullAsFalseAndStopAtTheFirstFalse)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        for (const char *cond :
             {"NULL::bool", "true AND NULL::bool", "false AND 1/0 = 1",
              "1/0 = 1 AND false", "true AND 1 < 2"}) {
            std::string s = std::string(cond) + ":";
            for (bool resultForNull : {false, true}) {
                std::string verdict;
                std::string err = attempt([&] {
                    List *qual = (List *) ExecInitExpr(
                        (Expr *) make_ands_implicit(analysed(std::string("(") + cond + ")::bool", false)), nullptr);
                    ExprContext *econtext = CreateStandaloneExprContext();
                    verdict = ExecQual(qual, econtext, resultForNull) ? "pass" : "reject";
                    FreeExprContext(econtext, true);
                });
                s += " " + (err == "ok" ? verdict : err);
            }
            out.push_back(s);
        }
        return out;
    });
    EXPECT_EQ(lines, (Lines{"NULL::bool: reject pass", "true AND NULL::bool: reject pass",
                            "false AND 1/0 = 1: reject reject",
                            "1/0 = 1 AND false: 22012 division by zero /  22012 division by zero / ",
                            "true AND 1 < 2: pass pass"}));
}

// A row of a child table converts to its parent's row type: the parent's
// columns, by name, and the child's own ones dropped.
TEST(SqlExpressions, AChildRowConvertsToItsParentsRowType)
{
    Template1 db;
    Lines lines = db.run([] {
        for (const char *sql : {"CREATE TABLE conv_p (a int, b text)", "CREATE TABLE conv_c (x int) INHERITS (conv_p)"}) {
            standard_ProcessUtility(static_cast<Node *>(linitial(raw_parser(sql))), sql, nullptr, true, None_Receiver,
                                    nullptr);
            CommandCounterIncrement();
        }
        Lines out;
        for (const char *expr : {"((ROW(1,'y',3)::conv_c)::conv_p).a", "((ROW(1,'y',3)::conv_c)::conv_p).b",
                                 "((NULL::conv_c)::conv_p).b"})
            out.push_back(eval_sql(expr));
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1", "y", "null"}));
}

} // namespace
