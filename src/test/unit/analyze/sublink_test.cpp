// Sub-selects in expressions: each sub-link form analysed from SQL text.
#include "corvex.h"

#include "analyze_cases.h"

#include <gtest/gtest.h>

namespace {

// Analyses SQL statements that hold sub-selects and compares either chosen fields of the resulting
// query tree or the error raised with expected text. The fixture supplies the database, and one
// table of cases goes through run_analysis_cases, so a new sub-link form needs only a new entry.
// Accepted statements pin how each form is represented, while refused ones pin the SQLSTATE, the
// message and the reported position. The statements read tables t and u, which the test itself
// does not create.
class AnalyzeSubLink : public ::testing::Test {
  protected:
    Template1 db_;
};

// The expected subLinkType numbers tie the cases to the enum's values: 0 for EXISTS, 1 for ALL, 2
// for IN, 3 for a row comparison, 4 for a scalar sub-select and 5 for ARRAY. Error positions count
// from 1 and depend on the form: a scalar or ARRAY sub-select with two columns is reported at @8,
// where the expression starts, but a column count mismatch is reported at the operator, such as
// the = at @30.
TEST_F(AnalyzeSubLink, Forms)
{
    // Each case holds a statement, the space-separated paths to print and the expected output; a
    // refused statement has no paths. Numbers in a path are zero-based list indexes, whereas
    // paramid counts from 1, so args.1.args.1.paramid=2 is the second column's Param. Split
    // literals are joined by the compiler, so the space ending each piece is what separates two
    // paths.
    run_analysis_cases(
        db_,
        {
            {"SELECT EXISTS (SELECT 1 FROM u WHERE u.a = t.a) FROM t",
             "hasSubLinks targetList.0.expr.subLinkType targetList.0.expr.testexpr targetList.0.expr.operName "
             "targetList.0.expr.subselect.jointree.quals.args.1.varlevelsup",
             "hasSubLinks=true targetList.0.expr.subLinkType=0 targetList.0.expr.testexpr=<> "
             "targetList.0.expr.operName=<> targetList.0.expr.subselect.jointree.quals.args.1.varlevelsup=1"},
            {"SELECT (SELECT d FROM u LIMIT 1)",
             "targetList.0.expr.subLinkType targetList.0.expr.testexpr targetList.0.expr.subselect.targetList.0.resname",
             "targetList.0.expr.subLinkType=4 targetList.0.expr.testexpr=<> "
             "targetList.0.expr.subselect.targetList.0.resname=d"},
            // A junk entry (ORDER BY) is not a second column.
            {"SELECT (SELECT d FROM u ORDER BY a LIMIT 1)", "targetList.0.expr.subLinkType", "targetList.0.expr.subLinkType=4"},
            {"SELECT (SELECT a, d FROM u)", "", "ERROR 42601 subquery must return only one column @8"},
            {"SELECT ARRAY(SELECT a FROM u)", "targetList.0.expr.subLinkType", "targetList.0.expr.subLinkType=5"},
            {"SELECT ARRAY(SELECT a, d FROM u)", "", "ERROR 42601 subquery must return only one column @8"},
            // ANY / ALL: the left side against one sub-link Param per column.
            {"SELECT a FROM t WHERE a IN (SELECT a FROM u)",
             "jointree.quals.subLinkType jointree.quals.testexpr.opno jointree.quals.testexpr.args.1 "
             "jointree.quals.operName",
             "jointree.quals.subLinkType=2 jointree.quals.testexpr.opno=8010 "
             "jointree.quals.testexpr.args.1={PARAM :paramkind 2 :paramid 1 :paramtype 23 :paramtypmod -1 "
             ":paramcollid 0 :location -1} jointree.quals.operName=(\"=\")"},
            {"SELECT a FROM t WHERE a > ALL (SELECT a FROM u)", "jointree.quals.subLinkType jointree.quals.testexpr.opno",
             "jointree.quals.subLinkType=1 jointree.quals.testexpr.opno=8014"},
            {"SELECT a FROM t WHERE (a, c) = (SELECT a, d FROM u)",
             "jointree.quals.subLinkType jointree.quals.testexpr.boolop jointree.quals.testexpr.args.1.args.1.paramid "
             "jointree.quals.testexpr.args.1.args.1.paramcollid",
             "jointree.quals.subLinkType=3 jointree.quals.testexpr.boolop=and "
             "jointree.quals.testexpr.args.1.args.1.paramid=2 jointree.quals.testexpr.args.1.args.1.paramcollid=100"},
            {"SELECT a FROM t WHERE (a, b) IN (SELECT a, a FROM u)", "jointree.quals.subLinkType",
             "jointree.quals.subLinkType=2"},
            {"SELECT a FROM t WHERE (a, b) = (SELECT a, d, 1 FROM u)", "",
             "ERROR 42601 subquery has too many columns @30"},
            {"SELECT a FROM t WHERE (a, b, c) IN (SELECT a, d FROM u)", "", "ERROR 42601 subquery has too few columns @33"},
            {"SELECT a FROM t WHERE a IN (SELECT a, d FROM u)", "", "ERROR 42601 subquery has too many columns @25"},
            {"SELECT a FROM t WHERE a IN (SELECT d FROM u)", "",
             "ERROR 42883 operator does not exist: integer = text @25"},
            {"SELECT (SELECT t.a FROM u) FROM t", "hasSubLinks targetList.0.expr.subselect.targetList.0.expr.varlevelsup",
             "hasSubLinks=true targetList.0.expr.subselect.targetList.0.expr.varlevelsup=1"},
            {"SELECT (SELECT nosuch FROM u) FROM t", "", "ERROR 42703 column \"nosuch\" does not exist @16"},
            {"SELECT a FROM t WHERE a = (SELECT 1 INTO x)", "", "ERROR 42601 SELECT ... INTO is not allowed here @42"},
        });
}

} // namespace
