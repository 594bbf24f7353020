// SELECT, VALUES and set operations from SQL text: clause order, VALUES
// column types and names, set-operation column types, coercion of untyped
// branch literals and the set-operation ORDER BY rules.
#include "corvex.h"

#include "analyze_cases.h"

#include <gtest/gtest.h>

namespace {

class AnalyzeSelect : public ::testing::Test {
  protected:
    Template1 db_;
};

TEST_F(AnalyzeSelect, ValuesLists)
{
    run_analysis_cases(
        db_,
        {
            // Each column gets the common type of its values; names column1, column2.
            {"VALUES (1, 'a'), (2.5, NULL)",
             "targetList.0.resname targetList.0.expr.vartype targetList.1.resname targetList.1.expr.vartype "
             "targetList.1.expr.varcollid rtable.0.rtekind rtable.0.values_collations",
             "targetList.0.resname=column1 targetList.0.expr.vartype=1700 targetList.1.resname=column2 "
             "targetList.1.expr.vartype=25 targetList.1.expr.varcollid=100 rtable.0.rtekind=4 "
             "rtable.0.values_collations=(o 0 100)"},
            // The coerced values are what the VALUES entry holds.
            {"VALUES (1), (2.5)", "rtable.0.values_lists.0.0.funcresulttype", "rtable.0.values_lists.0.0.funcresulttype=1700"},
            {"VALUES (1), (1, 2)", "", "ERROR 42601 VALUES lists must all be the same length @14"},
            {"VALUES (1, 2), (3)", "", "ERROR 42601 VALUES lists must all be the same length @17"},
            {"VALUES (1), (DEFAULT)", "", "ERROR 42601 DEFAULT can only appear in a VALUES list within INSERT @14"},
            {"VALUES (1), (count(*))", "", "ERROR 42803 cannot use aggregate function in VALUES @14"},
            {"VALUES (1), (sum(1) OVER ())", "", "ERROR 42P20 cannot use window function in VALUES @14"},
            {"VALUES (1) FOR UPDATE", "", "ERROR 0A000 SELECT FOR UPDATE/SHARE cannot be applied to VALUES @0"},
            {"VALUES (1), (2) ORDER BY 1 DESC LIMIT 1", "sortClause.0.sortop limitCount.funcresulttype",
             "sortClause.0.sortop=8014 limitCount.funcresulttype=20"},
            {"VALUES (1, 'x') ORDER BY column2", "sortClause.0.tleSortGroupRef targetList.1.ressortgroupref",
             "sortClause.0.tleSortGroupRef=1 targetList.1.ressortgroupref=1"},
            {"VALUES (1), (t.a)", "", "ERROR 42P01 missing FROM-clause entry for table \"t\" @14"},
            // An outer column is an outer reference, not a table of this level.
            {"SELECT (VALUES (a)) FROM t", "targetList.0.expr.subselect.rtable.0.values_lists.0.0.varlevelsup",
             "targetList.0.expr.subselect.rtable.0.values_lists.0.0.varlevelsup=1"},
        });
}

TEST_F(AnalyzeSelect, PlainSelectClauses)
{
    run_analysis_cases(
        db_,
        {
            // ORDER BY a column not selected adds a junk entry.
            {"SELECT a FROM t ORDER BY b", "targetList.1.resname targetList.1.resjunk targetList.1.expr.varattno",
             "targetList.1.resname=<> targetList.1.resjunk=true targetList.1.expr.varattno=2"},
            {"SELECT DISTINCT ON (a) a, b FROM t ORDER BY a, b", "hasDistinctOn distinctClause.0.tleSortGroupRef",
             "hasDistinctOn=true distinctClause.0.tleSortGroupRef=1"},
            {"SELECT DISTINCT a FROM t", "hasDistinctOn distinctClause.0.tleSortGroupRef",
             "hasDistinctOn=false distinctClause.0.tleSortGroupRef=1"},
            {"SELECT a FROM t", "hasDistinctOn distinctClause", "hasDistinctOn=false distinctClause=<>"},
            // WHERE sees FROM; the select list is analysed before WHERE, HAVING after.
            {"SELECT a AS x FROM t WHERE x = 1", "", "ERROR 42703 column \"x\" does not exist @28"},
            {"SELECT a FROM t WHERE count(*) > 1", "", "ERROR 42803 aggregates not allowed in WHERE clause @23"},
            {"SELECT count(*) FROM t", "hasAggs", "hasAggs=true"},
            {"SELECT sum(a) OVER () FROM t", "hasWindowFuncs hasAggs", "hasWindowFuncs=true hasAggs=false"},
            {"SELECT a FROM t WHERE 1", "", "ERROR 42804 argument of WHERE must be type boolean, not type integer @23"},
            {"SELECT a FROM t LIMIT a", "", "ERROR 42P10 argument of LIMIT must not contain variables @23"},
            {"SELECT a FROM t LIMIT 2 OFFSET 1", "limitCount.funcresulttype limitOffset.funcresulttype",
             "limitCount.funcresulttype=20 limitOffset.funcresulttype=20"},
            {"SELECT a FROM t GROUP BY a HAVING a > 1", "groupClause.0.tleSortGroupRef havingQual.opno",
             "groupClause.0.tleSortGroupRef=1 havingQual.opno=8014"},
            // Only a top-level INTO is CREATE TABLE AS; elsewhere it is refused at the target.
            {"SELECT a INTO x FROM t LIMIT 1", "commandType inner.limitCount.funcresulttype",
             "commandType=5 inner.limitCount.funcresulttype=20"},
            {"SELECT (SELECT a INTO x FROM t)", "", "ERROR 42601 SELECT ... INTO is not allowed here @23"},
            {"SELECT * FROM (SELECT 1 INTO x) s", "", "ERROR 42601 SELECT ... INTO is not allowed here @30"},
            {"SELECT 1", "rtable jointree", "rtable=<> jointree={FROMEXPR :fromlist <> :quals <>}"},
        });
}

TEST_F(AnalyzeSelect, SetOperations)
{
    run_analysis_cases(
        db_,
        {
            // Result columns: Vars of the leftmost branch with the operation's types.
            {"SELECT a FROM t UNION SELECT id FROM w",
             "targetList.0.resname targetList.0.expr.varno targetList.0.expr.vartype setOperations.colTypes "
             "setOperations.groupClauses.0.eqop rtable.0.eref.aliasname rtable.1.eref.aliasname",
             "targetList.0.resname=a targetList.0.expr.varno=1 targetList.0.expr.vartype=20 "
             "setOperations.colTypes=(o 20) setOperations.groupClauses.0.eqop=8020 "
             "rtable.0.eref.aliasname=*SELECT*\\ 1 rtable.1.eref.aliasname=*SELECT*\\ 2"},
            // A branch that is not untyped keeps its own expression.
            {"SELECT a FROM t UNION SELECT id FROM w", "rtable.0.subquery.targetList.0.expr.vartype",
             "rtable.0.subquery.targetList.0.expr.vartype=23"},
            // Untyped literals are replaced in their branch by their coerced form.
            {"SELECT 'a' UNION SELECT 'b'",
             "setOperations.colTypes setOperations.colCollations rtable.0.subquery.targetList.0.expr.consttype "
             "rtable.1.subquery.targetList.0.expr.consttype",
             "setOperations.colTypes=(o 25) setOperations.colCollations=(o 100) "
             "rtable.0.subquery.targetList.0.expr.consttype=25 rtable.1.subquery.targetList.0.expr.consttype=25"},
            {"SELECT 1 UNION SELECT 'x'", "", "ERROR 22P02 invalid input syntax for integer: \"x\" @23"},
            // A bare name that is no result column fails in the column lookup, before the
            // set-operation check (the algorithm's order).
            {"SELECT a FROM t UNION SELECT b FROM t ORDER BY b", "", "ERROR 42703 column \"b\" does not exist @48"},
            {"SELECT a FROM t UNION SELECT b FROM t ORDER BY a + 1", "",
             "ERROR 0A000 invalid UNION/INTERSECT/EXCEPT ORDER BY clause @48"},
            {"SELECT a FROM t UNION SELECT b FROM t ORDER BY a DESC", "sortClause.0.sortop targetList.1",
             "sortClause.0.sortop=8014 targetList.1=<none>"},
            {"SELECT 1 UNION SELECT 2 ORDER BY 1", "sortClause.0.tleSortGroupRef targetList.0.ressortgroupref",
             "sortClause.0.tleSortGroupRef=1 targetList.0.ressortgroupref=1"},
            // A parenthesised branch with its own ORDER BY is a leaf that keeps it.
            {"(SELECT 1 ORDER BY 1) UNION SELECT 2", "sortClause rtable.0.subquery.sortClause.0.tleSortGroupRef",
             "sortClause=<> rtable.0.subquery.sortClause.0.tleSortGroupRef=1"},
            // So is a parenthesised set operation with only a LIMIT, or only an OFFSET, of its own.
            {"(SELECT 1 UNION SELECT 2 LIMIT 1) UNION SELECT 3",
             "rtable.0.eref.aliasname rtable.0.subquery.setOperations.op rtable.0.subquery.limitCount.funcresulttype",
             "rtable.0.eref.aliasname=*SELECT*\\ 1 rtable.0.subquery.setOperations.op=1 "
             "rtable.0.subquery.limitCount.funcresulttype=20"},
            {"(SELECT 1 UNION SELECT 2 OFFSET 1) UNION SELECT 3", "rtable.0.subquery.limitOffset.funcresulttype",
             "rtable.0.subquery.limitOffset.funcresulttype=20"},
            {"(SELECT 1 UNION SELECT 2) UNION SELECT 3", "setOperations.larg.op rtable.2.eref.aliasname",
             "setOperations.larg.op=1 rtable.2.eref.aliasname=*SELECT*\\ 3"},
            {"SELECT 1, 2 UNION SELECT 3", "", "ERROR 42601 each UNION query must have the same number of columns @26"},
            {"SELECT 1 INTERSECT SELECT 1, 2", "",
             "ERROR 42601 each INTERSECT query must have the same number of columns @27"},
            {"SELECT 1 EXCEPT SELECT 1 EXCEPT SELECT 1, 2", "",
             "ERROR 42601 each EXCEPT query must have the same number of columns @40"},
            // Nested operations: the inner node's output types feed the outer one.
            {"SELECT 1 UNION SELECT 2 INTERSECT SELECT 2.5",
             "setOperations.op setOperations.colTypes setOperations.rarg.op setOperations.rarg.colTypes",
             "setOperations.op=1 setOperations.colTypes=(o 1700) setOperations.rarg.op=2 "
             "setOperations.rarg.colTypes=(o 1700)"},
            {"SELECT count(*) FROM t UNION SELECT 1", "hasAggs rtable.0.subquery.hasAggs",
             "hasAggs=false rtable.0.subquery.hasAggs=true"},
            // The recursive term sees the column types fixed by the non-recursive one.
            {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT * FROM r",
             "hasRecursive cteList.0.ctecoltypes cteList.0.ctequery.setOperations.colTypes targetList.0.resname",
             "hasRecursive=true cteList.0.ctecoltypes=(o 23) cteList.0.ctequery.setOperations.colTypes=(o 23) "
             "targetList.0.resname=n"},
            {"SELECT a FROM t UNION ALL SELECT a FROM u", "setOperations.all setOperations.groupClauses",
             "setOperations.all=true setOperations.groupClauses=<>"},
            {"SELECT a FROM t EXCEPT SELECT a FROM u FOR UPDATE", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with UNION/INTERSECT/EXCEPT @0"},
            {"SELECT 1 UNION (SELECT 2 FOR UPDATE)", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with UNION/INTERSECT/EXCEPT @0"},
            {"SELECT a FROM t UNION SELECT 1 LIMIT 2 OFFSET 1", "limitCount.funcresulttype limitOffset.funcresulttype",
             "limitCount.funcresulttype=20 limitOffset.funcresulttype=20"},
            // The branches are not in FROM and the level has no join list.
            {"SELECT 1 UNION SELECT 2", "rtable.0.inFromCl jointree.fromlist", "rtable.0.inFromCl=false jointree.fromlist=<>"},
        });
}

} // namespace
