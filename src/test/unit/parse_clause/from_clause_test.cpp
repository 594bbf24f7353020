// FROM, WHERE and LIMIT analysis on a booted template1: joins with USING,
// NATURAL and ON, the merged USING columns, visibility of join inputs,
// functions in FROM, conditions and LIMIT/OFFSET arguments.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "clause_driver.h"
#include "nodes/nodeFuncs.h"
#include "nodes/outfuncs.h"
#include "optimizer/clauses.h"
#include "parser/parse_clause.h"
#include "parser/parse_node.h"
#include "parser/parser.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Analyses FROM, WHERE and LIMIT in small statements and compares selected parts of the resulting
// Query with expected strings. Helpers reduce a Query to its target list, to the columns of its
// last range-table entry, or to the shape of its first merged column, and check() applies one of
// them to each row of a table. Error tests go through clause_error, which gives "ok" or an error
// line whose @0 stands for an error without a position. One test skips the driver's analysis and
// calls transformFromClause itself to look at the parse state. The expected lines rest on the
// driver's tables: v(id, f), x(id, g) and t(a, b, c) have integer columns apart from the text c,
// while w has a bigint id and a text e.
class FromClauseTest : public ClauseTest {};

// Nothing here turns an error into text, so this helper suits statements that are expected to
// succeed; a table that mixes in errors uses describe_or_error instead.
std::string tlist_of(const char *sql) { return describe_tlist(analyse_clauses(sql)); }

// The columns of the last range-table entry (the outermost join).
std::string join_columns_of(const char *sql)
{
    Query *q = analyse_clauses(sql);
    // Range-table positions count from one, so the list length is the position of the last entry.
    // A join is added after both of its inputs, which makes that entry the outermost join as long
    // as the join is the only FROM item.
    return describe_columns(q, list_length(q->rtable));
}

// How the first merged column of the outermost join is formed.
std::string merged_form_of(const char *sql)
{
    Query *q = analyse_clauses(sql);
    RangeTblEntry *rte = (RangeTblEntry *) llast(q->rtable);
    // USING puts the merged columns at the front of the join's alias list, so the first element is
    // the merged one. The statement must have a USING or NATURAL match, or this would be an
    // ordinary input column.
    Node *first = (Node *) linitial(rte->joinaliasvars);
    if (IsA(first, Var))
        return "Var of " + std::to_string(((Var *) first)->varno);
    if (IsA(first, CoalesceExpr))
        return "COALESCE";
    // What is left is taken to be a Var below an implicit cast. The prefix keeps it apart from a
    // plain Var, so a merged column that picked the side needing a cast does not match "Var of 2".
    return "coerced Var of " + std::to_string(((Var *) strip_implicit_coercions(first))->varno);
}

TEST_F(FromClauseTest, UsingPutsTheMergedColumnFirstInTheCommonType)
{
    // The output order is merged columns, then the rest of the left input, then the rest of the
    // right. Merging integer v.id with bigint w.id gives bigint, yet v.id and w.id written with a
    // qualifier keep their own types. NATURAL JOIN of t and w has no shared name, so nothing is
    // merged and all five columns appear.
    check(
        {
            {"SELECT * FROM v JOIN w USING (id)", "id:bigint, f:integer, e:text"},
            {"SELECT v.id, w.id FROM v JOIN w USING (id)", "id:integer, id:bigint"},
            {"SELECT * FROM v NATURAL JOIN x", "id:integer, f:integer, g:integer"},
            {"SELECT * FROM t NATURAL JOIN w", "a:integer, b:integer, c:text, id:bigint, e:text"},
            {"SELECT * FROM v JOIN x USING (id) JOIN w USING (id)", "id:bigint, f:integer, g:integer, e:text"},
            {"SELECT j.f FROM (v JOIN w USING (id)) AS j", "f:integer"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_tlist); });
}

TEST_F(FromClauseTest, MergedColumnsTakeTheSideTheJoinTypeKeeps)
{
    // Table 1 is the left input and 2 the right. An outer join must use the side that is never
    // filled with nulls: 1 for LEFT, 2 for RIGHT. In a FULL join either side can be null, so both
    // are needed and the column is a COALESCE.
    check(
        {
            {"SELECT * FROM v JOIN x USING (id)", "Var of 1"},
            /* the int4 side needs a cast: the plain int8 column is taken */
            {"SELECT * FROM v JOIN w USING (id)", "Var of 2"},
            {"SELECT * FROM v LEFT JOIN x USING (id)", "Var of 1"},
            {"SELECT * FROM v RIGHT JOIN x USING (id)", "Var of 2"},
            {"SELECT * FROM v FULL JOIN x USING (id)", "COALESCE"},
        },
        merged_form_of);
    // Equal types with different lengths lose the length: varchar(10) merged with varchar(20) is
    // plain character varying, while varchar(10) with itself keeps (10).
    check(
        {
            {"SELECT * FROM vc10 JOIN vc20 USING (s)", "s:character varying"},
            {"SELECT * FROM vc10 JOIN vc10 AS b USING (s)", "s:character varying(10)"},
            {"SELECT * FROM v FULL JOIN w USING (id)", "id:bigint f:integer e:text"},
            {"SELECT * FROM (v JOIN w USING (id)) AS j (p, q, r)", "p:bigint q:integer r:text"},
        },
        join_columns_of);
}

TEST_F(FromClauseTest, JoinConditionsAreBooleanEqualitiesOfTheUsingPairs)
{
    // Each merged pair gives one equality. USING (id, f) needs an AND of two, a single pair stays
    // a bare operator expression, and a NATURAL JOIN without shared names has no condition at all.
    check(
        {
            {"SELECT * FROM v JOIN v AS v2 USING (id, f)", "AND of 2"},
            {"SELECT * FROM v JOIN x USING (id)", "OPEXPR"},
            {"SELECT * FROM v NATURAL JOIN x", "OPEXPR"},
            {"SELECT * FROM t NATURAL JOIN w", "none"},
            {"SELECT * FROM v JOIN x ON v.f = x.g", "OPEXPR"},
        },
        [](const char *sql) -> std::string {
            Query *q = analyse_clauses(sql);
            // Each statement has a single FROM item, so the first entry of the join tree is the
            // join itself and the cast is valid.
            JoinExpr *j = (JoinExpr *) linitial(q->jointree->fromlist);
            if (j->quals == nullptr)
                return "none";
            if (IsA(j->quals, BoolExpr))
                return "AND of " + std::to_string(list_length(((BoolExpr *) j->quals)->args));
            // An unexpected kind of node is dumped in full, so that a failing comparison shows
            // what was built.
            return IsA(j->quals, OpExpr) ? "OPEXPR" : nodeToString(j->quals);
        });
}

TEST_F(FromClauseTest, BadUsingListsAndAliasesAreRefused)
{
    // Joining v and x without merging leaves two columns called id, so a later USING (id) is
    // ambiguous on whichever side holds that pair. In the alias rows the merged id counts once: v
    // JOIN w USING (id) has the three columns id, f and e, so (p, q, r) fits and a fourth name is
    // too many.
    check(
        {
            {"SELECT * FROM v JOIN w USING (id, id)",
             "ERROR 42701 column name \"id\" appears more than once in USING clause @0"},
            {"SELECT * FROM (v CROSS JOIN x) JOIN w USING (id)",
             "ERROR 42702 common column name \"id\" appears more than once in left table @0"},
            {"SELECT * FROM w JOIN (v CROSS JOIN x) USING (id)",
             "ERROR 42702 common column name \"id\" appears more than once in right table @0"},
            {"SELECT * FROM t JOIN v USING (id)",
             "ERROR 42703 column \"id\" specified in USING clause does not exist in left table @0"},
            {"SELECT * FROM v JOIN t USING (id)",
             "ERROR 42703 column \"id\" specified in USING clause does not exist in right table @0"},
            {"SELECT * FROM (v JOIN w USING (id)) AS j (p, q, r)", "ok"},
            {"SELECT * FROM (v JOIN w USING (id)) AS j (p, q, r, s)",
             "ERROR 42601 column alias list for \"j\" has too many entries @0"},
            {"SELECT * FROM t JOIN t ON true", "ERROR 42712 table name \"t\" specified more than once @0"},
            {"SELECT * FROM t, t", "ERROR 42712 table name \"t\" specified more than once @0"},
        },
        clause_error);
}

TEST_F(FromClauseTest, JoinInputsAreQualifiersOnlyWithoutAnAliasAndOnSeesOnlyTheJoin)
{
    // JOIN binds tighter than the comma, so in FROM t, v JOIN w ON ... the condition sees v and w
    // but not t. In t JOIN v ... JOIN w the second join contains t, so its ON may use t.b. An
    // alias on a parenthesised join hides the input names: j.f works and v.f does not.
    check(
        {
            {"SELECT v.f, w.e FROM v JOIN w USING (id)", "ok"},
            {"SELECT v.f FROM (v JOIN w USING (id)) AS j", "42P01"},
            {"SELECT j.f FROM (v JOIN w USING (id)) AS j", "ok"},
            {"SELECT * FROM t, v JOIN w ON t.a = v.f", "42P01"},
            {"SELECT * FROM t, v JOIN w ON v.f = w.id", "ok"},
            {"SELECT * FROM t JOIN v ON t.a = v.f JOIN w ON t.b = w.id", "ok"},
        },
        [](const char *sql) {
            std::string line = clause_error(sql);
            // Only the SQLSTATE is kept: "ERROR " takes six characters and the code is the next
            // five, so "ERROR 42P01 ..." becomes "42P01".
            return line == "ok" ? line : line.substr(6, 5);
        });
}

TEST_F(FromClauseTest, JoinEntriesAreIndexedByTheirRangeTablePosition)
{
    std::vector<std::string> lines = db_->run([] {
        // The tables must exist before the FROM clause is transformed, because the names v, x and
        // w are looked up then.
        make_clause_schema();
        ParseState *pstate = make_parsestate(nullptr);
        SelectStmt *stmt = (SelectStmt *) linitial(raw_parser("SELECT * FROM v JOIN x ON true JOIN w ON true"));
        transformFromClause(pstate, stmt->fromClause);
        std::vector<std::string> out;
        int i = 0;
        ListItem *lc;
        // The list has a slot for every range-table entry, so its index can serve as the entry's
        // number. For v JOIN x JOIN w the entries are v 1, x 2, the inner join 3, w 4 and the
        // outer join 5; the slots of plain tables hold null.
        foreach (lc, pstate->joinExprByIndex) {
            i++;
            JoinExpr *j = (JoinExpr *) lfirst(lc);
            out.push_back(std::to_string(i) + (j == nullptr ? " empty" : " join " + std::to_string(j->rtindex)));
        }
        // The whole chain is one FROM item, so both lists hold only the outermost join. Its inputs
        // are reached through it rather than listed separately.
        out.push_back("items " + std::to_string(list_length(pstate->joinTreeItems)) + " columnScope " +
                      std::to_string(list_length(pstate->columnScope)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1 empty", "2 empty", "3 join 3", "4 empty", "5 join 5",
                                               "items 1 columnScope 1"}));
}

TEST_F(FromClauseTest, SubSelectsInFromMayReferToOuterLevelsButNotToSiblings)
{
    // The two sibling rows fail differently because FROM is read from left to right. With t first
    // the name is known but not allowed, giving 42P10; with t second it is not there yet, giving
    // 42P01. Under EXISTS, t belongs to the outer query level, so the same sub-select is accepted.
    check(
        {
            {"SELECT * FROM (SELECT a, c FROM t) AS s", "ok"},
            {"SELECT * FROM t, (SELECT t.a) AS s",
             "ERROR 42P10 subquery in FROM cannot refer to other relations of same query level @26"},
            {"SELECT * FROM (SELECT t.a) AS s, t", "ERROR 42P01 missing FROM-clause entry for table \"t\" @23"},
            {"SELECT * FROM t WHERE EXISTS (SELECT * FROM u, (SELECT t.a) AS s)", "ok"},
        },
        clause_error);
    // An alias list may be shorter than the output: AS s (x) renames a and leaves c as it is.
    check(
        {
            {"SELECT * FROM (SELECT a, c FROM t) AS s", "a:integer, c:text"},
            {"SELECT * FROM (SELECT a, c FROM t) AS s (x)", "x:integer, c:text"},
        },
        tlist_of);
}

TEST_F(FromClauseTest, FunctionsInFromMayNotReferToSiblings)
{
    // Only an argument that names a sibling is refused. With a constant argument the function may
    // stand before or after t.
    check(
        {
            {"SELECT * FROM abs(-1) AS f", "ok"},
            {"SELECT * FROM t, abs(t.a) AS f",
             "ERROR 42P10 function expression in FROM cannot refer to other relations of same query level @22"},
            {"SELECT * FROM abs(-1) AS f, t", "ok"},
            {"SELECT * FROM t, abs(-1) AS f", "ok"},
            /* a column definition list is checked as a row type */
            {"SELECT * FROM record_in(NULL, 2249, -1) AS r (a int4, b text)", "ok"},
            {"SELECT * FROM record_in(NULL, 2249, -1) AS r (a int4, a text)",
             "ERROR 42701 column name \"a\" specified more than once @0"},
        },
        clause_error);
}

TEST_F(FromClauseTest, ConditionsAreBooleanAndLimitsInt8WithoutVariables)
{
    // The literal 'true' has no type yet and is converted to boolean, while an integer column is
    // not. A sub-select does not hide a variable: LIMIT (SELECT 1) is accepted, but LIMIT (SELECT
    // t.a) is refused at t.a. Aggregates and window functions are fine in the target list and
    // refused only as LIMIT or OFFSET arguments.
    check(
        {
            {"SELECT a FROM t WHERE a = 1", "ok"},
            {"SELECT a FROM t WHERE a", "ERROR 42804 argument of WHERE must be type boolean, not type integer @23"},
            {"SELECT a FROM t WHERE 'true'", "ok"},
            {"SELECT a FROM t LIMIT a", "ERROR 42P10 argument of LIMIT must not contain variables @23"},
            {"SELECT a FROM t OFFSET b + 1", "ERROR 42P10 argument of OFFSET must not contain variables @24"},
            {"SELECT a FROM t LIMIT 2 OFFSET 1", "ok"},
            {"SELECT a FROM t LIMIT (SELECT 1)", "ok"},
            {"SELECT count(*) FROM t LIMIT 1", "ok"},
            {"SELECT count(*) FROM t LIMIT count(*)",
             "ERROR 42803 argument of LIMIT must not contain aggregate functions @30"},
            {"SELECT count(*) OVER () FROM t OFFSET count(*) OVER ()",
             "ERROR 42P20 argument of OFFSET must not contain window functions @39"},
            {"SELECT a FROM t LIMIT (SELECT t.a)", "ERROR 42P10 argument of LIMIT must not contain variables @31"},
        },
        clause_error);
    check(
        {
            {"SELECT a FROM t LIMIT '5'", "bigint bigint"},
            {"SELECT a FROM t LIMIT 5 OFFSET 2", "bigint bigint"},
            {"SELECT a FROM t LIMIT 5::int2 OFFSET 2::int8", "bigint bigint"},
        },
        [](const char *sql) {
            Query *q = analyse_clauses(sql);
            std::string off = q->limitOffset != nullptr ? format_type_be(exprType(q->limitOffset)) : "bigint";
            return std::string(format_type_be(exprType(q->limitCount))) + " " + off;
        });
}

} // namespace
