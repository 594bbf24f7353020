// INSERT, UPDATE and DELETE from SQL text: how INSERT treats its source,
// the matching of values to columns, SET targets and RETURNING.
#include "corvex.h"

#include "analyze_cases.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Analyses data-change statements given as SQL text and compares chosen fields of the resulting
// query, or the error line, with expected text. The target table is range table entry 1 in these
// cases; an INSERT source or the first extra table of an UPDATE or DELETE becomes entry 2, which
// is why expected varno values are 1 or 2. InsertSources and UpdateAndDelete work through
// run_analysis_cases() tables, while RowValueHint catches the errors itself to read their hint.
class AnalyzeModify : public ::testing::Test {
  protected:
    Template1 db_;
};

// The form of the source decides the shape of the query. A single VALUES row puts its expressions
// straight into the target list and adds no entry. Several rows become a VALUES entry (rtekind 4),
// and a SELECT, or VALUES with ORDER BY, becomes a subquery entry named *SELECT*; the target list
// then refers to entry 2. Only that source is in the join list, never the target table.
TEST_F(AnalyzeModify, InsertSources)
{
    // The members of modifiedCols are column numbers plus 8, so a, b and c appear as 9, 10 and 11.
    // As a set it is in column order, whereas the target list follows the statement: for (c, a)
    // the resno values are 3 then 1, but the set is (b 9 11). A node's :location counts from 0 and
    // an error position from 1, so the same DEFAULT is at :location 31 in one case and at @32 in
    // another. Too many values are reported at the first extra value, too few at the first column
    // left without one.
    run_analysis_cases(
        db_,
        {
            {"INSERT INTO t VALUES (1, 2, 'x', 4)", "",
             "ERROR 42601 INSERT has more expressions than target columns @34"},
            {"INSERT INTO t (a, b) VALUES (1)", "",
             "ERROR 42601 INSERT has more target columns than expressions @19"},
            // Without a column list the columns left over get their defaults (later, in rewriting).
            {"INSERT INTO t VALUES (1)",
             "commandType resultRelation targetList.0.resno targetList.1 rtable.0.requiredPerms rtable.0.modifiedCols",
             "commandType=3 resultRelation=1 targetList.0.resno=1 targetList.1=<none> rtable.0.requiredPerms=1 "
             "rtable.0.modifiedCols=(b 9)"},
            // One row: no VALUES entry; values coerced to the columns, in column-list order.
            {"INSERT INTO t (c, a) VALUES ('x', 2)",
             "rtable.1 targetList.0.resno targetList.0.resname targetList.0.expr.consttype targetList.1.resno "
             "rtable.0.modifiedCols",
             "rtable.1=<none> targetList.0.resno=3 targetList.0.resname=c targetList.0.expr.consttype=25 "
             "targetList.1.resno=1 rtable.0.modifiedCols=(b 9 11)"},
            // The untyped literal of a SELECT source is passed itself, read as the column's type.
            {"INSERT INTO t (c) SELECT 'x'", "targetList.0.expr.consttype rtable.1.eref.aliasname",
             "targetList.0.expr.consttype=25 rtable.1.eref.aliasname=*SELECT*"},
            {"INSERT INTO t (a) SELECT id FROM w",
             "targetList.0.expr.funcresulttype targetList.0.expr.args.0.varno jointree.fromlist rtable.1.inFromCl",
             "targetList.0.expr.funcresulttype=23 targetList.0.expr.args.0.varno=2 "
             "jointree.fromlist=({RANGETBLREF :rtindex 2}) rtable.1.inFromCl=false"},
            {"INSERT INTO t (a) SELECT 'x'", "", "ERROR 22P02 invalid input syntax for integer: \"x\" @26"},
            // Several rows: a VALUES entry; DEFAULT allowed in it.
            {"INSERT INTO t (a) VALUES (1), (DEFAULT)",
             "rtable.1.rtekind rtable.1.values_lists.1.0 targetList.0.expr.varno jointree.fromlist",
             "rtable.1.rtekind=4 rtable.1.values_lists.1.0={SETTODEFAULT :typeId 23 :typeMod -1 :collation 0 "
             ":location 31} targetList.0.expr.varno=2 jointree.fromlist=({RANGETBLREF :rtindex 2})"},
            {"INSERT INTO t (a, c) VALUES (1, 'x'), (2.5, 'y')",
             "rtable.1.values_lists.1.0.funcresulttype rtable.1.values_lists.0.1.consttype",
             "rtable.1.values_lists.1.0.funcresulttype=23 rtable.1.values_lists.0.1.consttype=25"},
            // ORDER BY makes the source a general SELECT, where DEFAULT is refused.
            {"INSERT INTO t (a) VALUES (1), (DEFAULT) ORDER BY 1", "",
             "ERROR 42601 DEFAULT can only appear in a VALUES list within INSERT @32"},
            {"INSERT INTO t (c) VALUES ('1') ORDER BY 1", "rtable.1.eref.aliasname targetList.0.expr.varno",
             "rtable.1.eref.aliasname=*SELECT* targetList.0.expr.varno=2"},
            {"INSERT INTO t (a) VALUES (1), (2, 3)", "", "ERROR 42601 VALUES lists must all be the same length @32"},
            // Row lengths are compared before a row is matched to the columns.
            {"INSERT INTO t (a, b) VALUES (1, 2), (3)", "",
             "ERROR 42601 VALUES lists must all be the same length @38"},
            {"INSERT INTO t (a, b) VALUES (1), (3)", "",
             "ERROR 42601 INSERT has more target columns than expressions @19"},
            {"INSERT INTO t (a) VALUES (1), (count(*))", "", "ERROR 42803 cannot use aggregate function in VALUES @32"},
            {"INSERT INTO t (a) VALUES (sum(1) OVER ())", "", "ERROR 42P20 cannot use window function in VALUES @27"},
            {"INSERT INTO t (a) SELECT count(*) FROM u", "hasAggs rtable.1.subquery.hasAggs",
             "hasAggs=false rtable.1.subquery.hasAggs=true"},
            {"INSERT INTO t (a) VALUES (1), (u.a)", "", "ERROR 42P01 missing FROM-clause entry for table \"u\" @32"},
            {"INSERT INTO t (a) VALUES (1), ((SELECT a FROM u))", "hasSubLinks rtable.1.rtekind",
             "hasSubLinks=true rtable.1.rtekind=4"},
            {"INSERT INTO t (a) VALUES ((SELECT a FROM u LIMIT 1))", "hasSubLinks targetList.0.expr.subLinkType",
             "hasSubLinks=true targetList.0.expr.subLinkType=4"},
            {"INSERT INTO t (nosuch) VALUES (1)", "", "ERROR 42703 column \"nosuch\" of relation \"t\" does not exist @16"},
            // RETURNING sees the target alone, with its own numbering.
            {"INSERT INTO t (a) SELECT a FROM u RETURNING c, a",
             "returningList.0.resno returningList.0.expr.varno returningList.0.expr.varattno returningList.1.resno",
             "returningList.0.resno=1 returningList.0.expr.varno=1 returningList.0.expr.varattno=3 "
             "returningList.1.resno=2"},
            {"INSERT INTO t (a) SELECT a FROM u RETURNING d", "", "ERROR 42703 column \"d\" does not exist @45"},
            {"INSERT INTO t (a) SELECT a FROM u RETURNING u.a", "",
             "ERROR 42P01 missing FROM-clause entry for table \"u\" @45"},
            {"INSERT INTO t DEFAULT VALUES", "targetList rtable.1 jointree.fromlist",
             "targetList=<> rtable.1=<none> jointree.fromlist=<>"},
        });
}

// The extra-parentheses hint, shown only when the one row value has as many columns as the target list.
TEST_F(AnalyzeModify, RowValueHint)
{
    std::vector<std::string> lines = db_.run([] {
        // Made once for all four statements; they need columns a, b and c of t to get as far as
        // the count check.
        make_analysis_schema();
        std::vector<std::string> out;
        for (const char *sql : {"INSERT INTO t (a, b) VALUES ((1, 2))", "INSERT INTO t (a, b) VALUES ((1, 2, 3))",
                                "INSERT INTO t (a, b) VALUES (1)",
                                "INSERT INTO t (a, b, c) SELECT (1, 2, 3)"}) {
            // Catching each error in a subtransaction lets the loop go on with the same schema
            // after a refusal. The whole CaughtError is kept because the hint is wanted, not the
            // detail that attempt() gives in the locking tests.
            std::optional<CaughtError> err = catch_error_in_subtransaction([&] { analyse_queries(sql); });
            // An accepted statement would give "ok", which matches no expected line, so the
            // comparison also proves that each of the four is refused.
            out.push_back(err ? err->message + " / " + err->hint : "ok");
        }
        return out;
    });
    // A std::string rather than a plain literal, because the expected lines append it to a literal
    // with +, which two character pointers do not allow.
    const std::string hint = "The insertion source is a row expression containing the same number of columns "
                             "expected by the INSERT. Did you accidentally use extra parentheses?";
    // The message is the same four times and only the hint varies. The row (1, 2) fits the two
    // columns a, b and (1, 2, 3) fits a, b, c, so the first and last lines have it. In the second
    // a row of three meets two columns, and in the third the value is not a row at all; both end
    // after the slash with an empty hint.
    std::vector<std::string> expected = {
        "INSERT has more target columns than expressions / " + hint,
        "INSERT has more target columns than expressions / ",
        "INSERT has more target columns than expressions / ",
        "INSERT has more target columns than expressions / " + hint,
    };
    EXPECT_EQ(lines, expected);
}

// Unlike INSERT, an UPDATE has its target in the join list, so with FROM u the list holds entries
// 1 and 2. A target entry's resno is the number of the assigned column, not its place in SET: "SET
// c = 'z', a = 1" gives 3 then 1. RETURNING entries are numbered from 1 independently of that, and
// may use tables from USING, but not a table the statement never lists.
TEST_F(AnalyzeModify, UpdateAndDelete)
{
    // The target's requiredPerms add up what the statement does to it: reading is 2, UPDATE adds 4
    // and DELETE adds 8, so an UPDATE and a DELETE whose WHERE reads the table show 6 and 10,
    // against 1 for a plain INSERT. An aggregate inside a subquery belongs to that subquery, so
    // max(a) in the WHERE of an UPDATE is accepted and leaves the outer hasAggs false, while the
    // same kind of call directly in SET, WHERE or RETURNING is refused.
    run_analysis_cases(
        db_,
        {
            {"UPDATE t SET nosuch = 1", "", "ERROR 42703 column \"nosuch\" of relation \"t\" does not exist @14"},
            {"UPDATE t SET a = sum(b)", "", "ERROR 42803 cannot use aggregate function in UPDATE @18"},
            {"UPDATE t SET a = 1 WHERE b = (SELECT max(a) FROM u)", "hasAggs", "hasAggs=false"},
            {"UPDATE t SET a = sum(b) OVER ()", "", "ERROR 42P20 cannot use window function in UPDATE @18"},
            {"UPDATE t SET b = u.a FROM u WHERE t.a = u.a",
             "targetList.0.resno targetList.0.resname targetList.0.expr.varno rtable.0.requiredPerms "
             "rtable.0.modifiedCols rtable.0.inh jointree.fromlist",
             "targetList.0.resno=2 targetList.0.resname=b targetList.0.expr.varno=2 rtable.0.requiredPerms=6 "
             "rtable.0.modifiedCols=(b 10) rtable.0.inh=true "
             "jointree.fromlist=({RANGETBLREF :rtindex 1} {RANGETBLREF :rtindex 2})"},
            {"UPDATE ONLY t SET c = 'z', a = 1", "targetList.0.resno targetList.0.expr.consttype targetList.1.resno "
             "rtable.0.inh rtable.0.modifiedCols",
             "targetList.0.resno=3 targetList.0.expr.consttype=25 targetList.1.resno=1 rtable.0.inh=false "
             "rtable.0.modifiedCols=(b 9 11)"},
            {"UPDATE t SET a = 'x'", "", "ERROR 22P02 invalid input syntax for integer: \"x\" @18"},
            {"UPDATE t SET a = b RETURNING a + b AS s", "returningList.0.resno returningList.0.resname",
             "returningList.0.resno=1 returningList.0.resname=s"},
            {"DELETE FROM t RETURNING u.a", "", "ERROR 42P01 missing FROM-clause entry for table \"u\" @25"},
            {"DELETE FROM t USING u WHERE t.a = u.a RETURNING t.b, u.d",
             "returningList.0.expr.varno returningList.1.expr.varno returningList.1.resorigcol",
             "returningList.0.expr.varno=1 returningList.1.expr.varno=2 returningList.1.resorigcol=2"},
            {"DELETE FROM t RETURNING sum(a)", "", "ERROR 42803 cannot use aggregate function in RETURNING @25"},
            {"DELETE FROM t RETURNING sum(a) OVER ()", "", "ERROR 42P20 cannot use window function in RETURNING @25"},
            {"DELETE FROM t WHERE count(*) > 1", "", "ERROR 42803 aggregates not allowed in WHERE clause @21"},
            {"DELETE FROM t WHERE a = 1",
             "commandType resultRelation rtable.0.requiredPerms jointree.quals.opno targetList",
             "commandType=4 resultRelation=1 rtable.0.requiredPerms=10 jointree.quals.opno=8010 targetList=<>"},
            {"DELETE FROM t WHERE nosuch = 1", "", "ERROR 42703 column \"nosuch\" does not exist @21"},
        });
}

} // namespace
