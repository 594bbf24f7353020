// ORDER BY, GROUP BY, DISTINCT [ON] and WINDOW analysis on a booted
// template1: SQL92 output names and positions, the SQL99 expression rule
// with junk entries, operators and nulls placement, and window references.
#include "corvex.h"

#include "clause_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how ORDER BY, GROUP BY, DISTINCT and WINDOW entries are tied to target-list entries. A
// describe function turns each analysed Query into one line, and check() compares it, or the error
// line, with the expected text. In these lines #n is the number that links a clause entry to its
// target-list entry, !junk marks an entry added only for sorting or grouping, < or > is the chosen
// operator, and nf means nulls first. The numbers follow the order in which entries are first
// used, not their place in the list.
class SortGroupTest : public ClauseTest {};

// The target list, then the ORDER BY, GROUP BY and DISTINCT lists that are present; or the error.
std::string describe_clauses(const Query *q)
{
    // An absent clause prints nothing, so an expected line without "| group" also asserts that no
    // grouping was added. The parts come in the fixed order order, group, distinct, whatever the
    // order in the SQL.
    std::string out = describe_tlist(q);
    if (q->sortClause != NIL)
        out += " | order " + describe_sortgroup(q->sortClause);
    if (q->groupClause != NIL)
        out += " | group " + describe_sortgroup(q->groupClause);
    if (q->distinctClause != NIL)
        out += " | distinct " + describe_sortgroup(q->distinctClause);
    return out;
}

TEST_F(SortGroupTest, OrderByFindsOutputNamesAndPositionsBeforeExpressions)
{
    // Two output columns with the same name are not ambiguous when both are the same expression,
    // and the first one is used. An expression not in the list, such as b or a + 1, is appended as
    // junk. ORDER BY b, a numbers b #1 and a #2 although a comes first in the list.
    check(
        {
            {"SELECT a AS b FROM t ORDER BY b", "b:integer#1 | order #1 <"},
            {"SELECT a AS x, a AS x FROM t ORDER BY x", "x:integer#1, x:integer | order #1 <"},
            {"SELECT a, b FROM t ORDER BY 2", "a:integer, b:integer#1 | order #1 <"},
            {"SELECT a FROM t ORDER BY b", "a:integer, ?:integer!junk#1 | order #1 <"},
            {"SELECT a FROM t ORDER BY a + 1", "a:integer, ?:integer!junk#1 | order #1 <"},
            {"SELECT a FROM t ORDER BY a, a", "a:integer#1 | order #1 <"},
            /* a second key on the same column with the commutated operator adds nothing */
            {"SELECT a FROM t ORDER BY a ASC, a DESC", "a:integer#1 | order #1 <"},
            {"SELECT a, b FROM t ORDER BY b, a", "a:integer#2, b:integer#1 | order #1 <, #2 <"},
            {"SELECT 'x' FROM t ORDER BY 1", "?column?:text#1 | order #1 <"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_clauses); });
}

TEST_F(SortGroupTest, OrderByDirectionsChooseOperatorsAndNullsPlacement)
{
    // Nulls sort as if larger than every value, so a descending order puts them first unless NULLS
    // LAST is given. USING > behaves as DESC and gets nf too. The operator <> gives no ordering
    // and is refused at the operator's own position.
    check(
        {
            {"SELECT a FROM t ORDER BY a DESC", "a:integer#1 | order #1 > nf"},
            {"SELECT a FROM t ORDER BY a DESC NULLS LAST", "a:integer#1 | order #1 >"},
            {"SELECT a FROM t ORDER BY a NULLS FIRST", "a:integer#1 | order #1 < nf"},
            {"SELECT a FROM t ORDER BY a USING <", "a:integer#1 | order #1 <"},
            {"SELECT a FROM t ORDER BY a USING >", "a:integer#1 | order #1 > nf"},
            {"SELECT a FROM t ORDER BY a USING <>", "ERROR 42809 operator <> is not a valid ordering operator @34"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_clauses); });
}

TEST_F(SortGroupTest, BadOrderByReferencesAreRefused)
{
    // The name x is ambiguous here because its two columns are different expressions. Positions
    // start at 1 and count only visible columns: ORDER BY b, 2 fails even though b has just been
    // appended as a second, junk entry. A bare constant must be an integer, since it can only mean
    // a position.
    check(
        {
            {"SELECT a AS x, b AS x FROM t ORDER BY x", "ERROR 42702 ORDER BY \"x\" is ambiguous @39"},
            {"SELECT a, b FROM t ORDER BY 0", "ERROR 42P10 ORDER BY position 0 is not in select list @29"},
            {"SELECT a, b FROM t ORDER BY 3", "ERROR 42P10 ORDER BY position 3 is not in select list @29"},
            /* junk entries are not counted */
            {"SELECT a FROM t ORDER BY b, 2", "ERROR 42P10 ORDER BY position 2 is not in select list @29"},
            {"SELECT a, b FROM t ORDER BY 1.5", "ERROR 42601 non-integer constant in ORDER BY @29"},
            {"SELECT a, b FROM t ORDER BY 'a'", "ERROR 42601 non-integer constant in ORDER BY @29"},
            {"SELECT a FROM t ORDER BY nosuch", "ERROR 42703 column \"nosuch\" does not exist @26"},
            /* without a USING operator the missing-operator error points at the expression */
            {"SELECT NULL::xid AS x FROM t ORDER BY 1", "ERROR 42883 could not identify an ordering operator for type xid @39"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_clauses); });
}

TEST_F(SortGroupTest, GroupByPrefersInputColumnsAndFollowsOrderBy)
{
    // In the first row the output column named a is the input column b, so it carries #1. The name
    // z is no input column, so the output name is used as a fallback. GROUP BY a ORDER BY a DESC
    // takes over the > nf of the sort, which lets one sort serve both clauses.
    check(
        {
            /* the input column b, not the output column named b */
            {"SELECT a AS b, b AS a FROM t GROUP BY b", "b:integer, a:integer#1 | group #1 <"},
            {"SELECT a AS z FROM t GROUP BY z", "z:integer#1 | group #1 <"},
            {"SELECT a FROM t GROUP BY a, a", "a:integer#1 | group #1 <"},
            {"SELECT a FROM t GROUP BY 1", "a:integer#1 | group #1 <"},
            {"SELECT a FROM t GROUP BY a ORDER BY a DESC", "a:integer#1 | order #1 > nf | group #1 > nf"},
            {"SELECT a FROM t GROUP BY a + 1 ORDER BY a + 1", "a:integer, ?:integer!junk#1 | order #1 < | group #1 <"},
            {"SELECT c FROM t GROUP BY b, c", "c:text#2, ?:integer!junk#1 | group #1 <, #2 <"},
            {"SELECT a FROM t GROUP BY 2", "ERROR 42P10 GROUP BY position 2 is not in select list @26"},
            {"SELECT a FROM t GROUP BY 'k'", "ERROR 42601 non-integer constant in GROUP BY @26"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_clauses); });
}

TEST_F(SortGroupTest, DistinctUsesTheOrderByAndThenEveryOutputColumn)
{
    // DISTINCT starts with the ORDER BY entries, so that one sort can do for both, and then adds
    // the remaining columns. DISTINCT ON may list its expressions in any order, as ON (b, a) ORDER
    // BY a shows: the result begins with a. An ORDER BY entry outside the ON list that comes
    // before an ON expression is refused, because rows of one group would not be adjacent.
    check(
        {
            {"SELECT DISTINCT a, b FROM t ORDER BY b", "a:integer#2, b:integer#1 | order #1 < | distinct #1 <, #2 <"},
            {"SELECT DISTINCT a FROM t ORDER BY a DESC", "a:integer#1 | order #1 > nf | distinct #1 > nf"},
            {"SELECT DISTINCT a FROM t ORDER BY b",
             "ERROR 42P10 for SELECT DISTINCT, ORDER BY expressions must appear in select list @35"},
            {"SELECT DISTINCT ON (a) a, b FROM t ORDER BY a, b",
             "a:integer#1, b:integer#2 | order #1 <, #2 < | distinct #1 <"},
            {"SELECT DISTINCT ON (b, a) a, b FROM t ORDER BY a", "a:integer#1, b:integer#2 | order #1 < | distinct #1 <, #2 <"},
            {"SELECT DISTINCT ON (a) a, b FROM t",
             "a:integer#1, b:integer | distinct #1 <"},
            {"SELECT DISTINCT ON (a) a, b FROM t ORDER BY b, a",
             "ERROR 42P10 SELECT DISTINCT ON expressions must match initial ORDER BY expressions @21"},
            {"SELECT DISTINCT ON (a) a, b FROM t ORDER BY b",
             "ERROR 42P10 SELECT DISTINCT ON expressions must match initial ORDER BY expressions @21"},
            {"SELECT DISTINCT ON (3) a, b FROM t", "ERROR 42P10 DISTINCT ON position 3 is not in select list @21"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_clauses); });
}

// The windows: name, partition and order lists, whether the order was copied, and the number.
std::string describe_windows(const Query *q)
{
    std::string out;
    ListItem *lc;
    foreach (lc, q->windowClause) {
        WindowClause *wc = (WindowClause *) lfirst(lc);
        if (!out.empty())
            out += "; ";
        // The name goes straight into a std::string, which cannot be built from a null pointer, so
        // the statements here use named WINDOW items only.
        out += std::string(wc->name) + "/" + std::to_string(wc->winref) + " p[" +
               describe_sortgroup(wc->partitionClause) + "] o[" + describe_sortgroup(wc->orderClause) + "]" +
               (wc->copiedOrder ? " copied" : "");
        // Only the presence of a start offset is shown, not its value, so ROWS 2 PRECEDING prints
        // just " offset".
        if (wc->startOffset != nullptr)
            out += " offset";
    }
    return out;
}

TEST_F(SortGroupTest, WindowsReferToEarlierWindowsWithoutOverridingThem)
{
    // A window may add an ORDER BY to the one it names, but may not give its own PARTITION BY, nor
    // replace an existing ORDER BY. A window with a frame cannot be named by another at all, even
    // by a bare (w). Names are resolved from left to right, so w2 AS (w) fails when w is defined
    // after it.
    check(
        {
            {"SELECT a FROM t WINDOW w AS (PARTITION BY a), w2 AS (w ORDER BY b)",
             "w/1 p[#1 <] o[]; w2/2 p[#1 <] o[#2 <]"},
            {"SELECT a FROM t WINDOW w AS (ORDER BY a DESC), w2 AS (w)", "w/1 p[] o[#1 > nf]; w2/2 p[] o[#1 > nf] copied"},
            {"SELECT a FROM t WINDOW w AS (ROWS 2 PRECEDING)", "w/1 p[] o[] offset"},
            {"SELECT a FROM t WINDOW w AS (PARTITION BY a), w2 AS (w PARTITION BY c)",
             "ERROR 42P20 cannot override PARTITION BY clause of window \"w\" @53"},
            {"SELECT a FROM t WINDOW w AS (ORDER BY a), w2 AS (w ORDER BY b)",
             "ERROR 42P20 cannot override ORDER BY clause of window \"w\" @49"},
            {"SELECT a FROM t WINDOW w AS (ROWS 2 PRECEDING), w2 AS (w)",
             "ERROR 42P20 cannot override frame clause of window \"w\" @55"},
            {"SELECT a FROM t WINDOW w2 AS (w), w AS ()", "ERROR 42704 window \"w\" does not exist @30"},
            {"SELECT a FROM t WINDOW w AS (), w AS ()", "ERROR 42P20 window \"w\" is already defined @38"},
            {"SELECT a FROM t WINDOW w AS (ROWS a PRECEDING)", "ERROR 42P10 argument of ROWS must not contain variables @35"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_windows); });
}

} // namespace
