// WITH analysis on a booted template1: order of analysis and visibility of
// items, output columns, and the rules a recursive item must follow.
#include "corvex.h"

#include "clause_driver.h"
#include "nodes/nodeFuncs.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds statements to the clause driver and compares a one-line summary of the analysed WITH list
// with an expected string. Each test hands check() a table of SQL and expected text, plus a lambda
// that runs describe_or_error over describe_ctes, so a success and an error are compared as the
// same kind of string. In an error line the number after @ is the one-based character position in
// the SQL, so editing a statement ahead of that point changes the expected number. Many cases read
// tables the driver supplies, such as v with integer columns id and f.
class CteTest : public ClauseTest {};

// Each WITH item in analysis order: name, "rec" when recursive, its columns
// with types, and its reference count; or the error.
std::string describe_ctes(const Query *q)
{
    // Items are printed in list order, without sorting, because the order is part of what is
    // tested. With a AS (SELECT * FROM b), b AS (SELECT 1 AS k) under RECURSIVE, a needs b, so the
    // expected line starts with b.
    std::string out;
    ListItem *lc;
    foreach (lc, q->cteList) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);
        if (!out.empty())
            out += "; ";
        // The rec mark follows the item's own flag, not the RECURSIVE keyword of the WITH clause.
        // Under WITH RECURSIVE, a and b that only form a chain print without it, while t that
        // reads itself prints "t rec".
        out += std::string(cte->ctename) + (cte->cterecursive ? " rec" : "") + " (";
        ListItem *name = list_head(cte->ctecolnames);
        // Names and types are parallel lists walked in step. Only the name pointer ends the loop,
        // so the type list must be at least as long as the name list.
        ListItem *type = list_head(cte->ctecoltypes);
        for (; name != nullptr; name = lnext(name), type = lnext(type))
            out += std::string(name == list_head(cte->ctecolnames) ? "" : " ") + strVal(lfirst(name)) + ":" +
                   format_type_be(lfirst_oid(type));
        // A self-reference is not part of this number: t read once by its recursive term and once
        // by the outer SELECT prints refs 1, while b listed twice in the outer FROM prints refs 2.
        out += ") refs " + std::to_string(cte->cterefcount);
    }
    // The flag belongs to the whole query rather than to one item, so it is printed once, after
    // the last item.
    if (q->hasModifyingCTE)
        out += " modifying";
    return out;
}

TEST_F(CteTest, RecursiveItemsOfTheRightShapeAreAccepted)
{
    // The last row shows a column list shorter than the output: t(x) over SELECT 1, 2 AS q renames
    // only the first column, and the second keeps its own name q.
    check(
        {
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 5) SELECT * FROM t",
             "t rec (n:integer) refs 1"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT t.n + 1 FROM t LEFT JOIN v ON v.id = t.n) "
             "SELECT * FROM t",
             "t rec (n:integer) refs 1"},
            /* the literal of the non-recursive term becomes text */
            {"WITH RECURSIVE t(s) AS (SELECT 'a' UNION ALL SELECT s FROM t) SELECT * FROM t", "t rec (s:text) refs 1"},
            /* an inner WITH's own t hides the outer one */
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t, "
             "(WITH t AS (SELECT 2 AS m) SELECT m FROM t) s) SELECT * FROM t",
             "t rec (n:integer) refs 1"},
            {"WITH RECURSIVE a AS (SELECT * FROM b), b AS (SELECT 1 AS k) SELECT * FROM a",
             "b (k:integer) refs 1; a (k:integer) refs 1"},
            /* every reference counts, not only the first */
            {"WITH RECURSIVE a AS (SELECT k FROM v, b), b AS (SELECT 1 AS k) SELECT * FROM a",
             "b (k:integer) refs 1; a (k:integer) refs 1"},
            /* the reference after a sub-select in FROM is still found */
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM (SELECT 1) AS s, t) SELECT * FROM t",
             "t rec (n:integer) refs 1"},
            /* the UNION's own WITH is analysed with it */
            {"WITH RECURSIVE t(n) AS (WITH k AS (SELECT 1 AS m) SELECT m FROM k UNION ALL SELECT n + 1 FROM t) "
             "SELECT * FROM t",
             "t rec (n:integer) refs 1"},
            /* a qualified name is a table, never a WITH item */
            {"WITH RECURSIVE v AS (SELECT * FROM qx_catalog.v) SELECT * FROM v", "v (id:integer f:integer) refs 1"},
            {"WITH a AS (SELECT 1 AS k), b AS (SELECT k FROM a) SELECT * FROM b, b AS b2",
             "a (k:integer) refs 1; b (k:integer) refs 2"},
            {"WITH t(x, y) AS (SELECT 1, 2) SELECT * FROM t", "t (x:integer y:integer) refs 1"},
            {"WITH t(x) AS (SELECT 1, 2 AS q) SELECT * FROM t", "t (x:integer q:integer) refs 1"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_ctes); });
}

// The rows fall into groups by SQLSTATE: 42P19 for a misplaced self-reference or a wrong overall
// form, 0A000 for features that are not implemented, and 42804 or 42P21 when the two terms
// disagree on a column's type or collation.
TEST_F(CteTest, RecursiveReferencesInForbiddenPlacesAreRefused)
{
    // The position tells which construct is blamed. For FROM t, t AS t2 it is 63, the second
    // reference, since the first alone would be legal. For ORDER BY, OFFSET and LIMIT it is the
    // argument, not the keyword, and for the type and collation mismatches it is the column of the
    // non-recursive term. In the int8 row that term gives integer, but n::int8 + 1 makes the union
    // bigint, hence the mismatch.
    check(
        {
            {"WITH RECURSIVE t(n) AS (SELECT n FROM t UNION ALL SELECT 1) SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear within its non-recursive term @39"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT t.n FROM t, t AS t2) SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear more than once @63"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT t.n + 1 FROM v LEFT JOIN t ON v.id = t.n) "
             "SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear within an outer join @76"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT t.n + 1 FROM t FULL JOIN v ON v.id = t.n) "
             "SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear within an outer join @64"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT 1 FROM v WHERE v.id IN (SELECT n FROM t)) "
             "SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear within a subquery @89"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL (SELECT 2 EXCEPT SELECT n FROM t)) SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear within EXCEPT @75"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL (SELECT n FROM t EXCEPT ALL SELECT 2)) SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear within EXCEPT @59"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL (SELECT n FROM t INTERSECT ALL SELECT 2)) SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear within INTERSECT @59"},
            {"WITH RECURSIVE t(n) AS (WITH k AS (SELECT n FROM t) SELECT 1 UNION ALL SELECT n + 1 FROM t) "
             "SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear within a subquery @50"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t ORDER BY 1) SELECT * FROM t",
             "ERROR 0A000 ORDER BY in a recursive query is not implemented @73"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t OFFSET 3) SELECT * FROM t",
             "ERROR 0A000 OFFSET in a recursive query is not implemented @71"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t LIMIT 3) SELECT * FROM t",
             "ERROR 0A000 LIMIT in a recursive query is not implemented @70"},
            {"WITH RECURSIVE t(n) AS (SELECT n FROM t) SELECT * FROM t",
             "ERROR 42P19 recursive query \"t\" does not have the form non-recursive-term UNION [ALL] "
             "recursive-term @16"},
            {"WITH RECURSIVE a AS (SELECT * FROM b), b AS (SELECT * FROM a) SELECT * FROM a",
             "ERROR 0A000 mutual recursion between WITH items is not implemented @16"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n::int8 + 1 FROM t) SELECT * FROM t",
             "ERROR 42804 recursive query \"t\" column 1 has type integer in non-recursive term but type bigint "
             "overall @32"},
            {"WITH RECURSIVE t(s) AS (SELECT 'a'::text UNION ALL SELECT s COLLATE \"C\" FROM t) SELECT * FROM t",
             "ERROR 42P21 recursive query \"t\" column 1 has collation \"default\" in non-recursive term but "
             "collation \"C\" overall @32"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_ctes); });
}

TEST_F(CteTest, NamesAndColumnListsAreChecked)
{
    // Without RECURSIVE an item sees only the items before it, so in the last row b inside a is
    // looked up as a table and fails at that name. A column list may be shorter than the output
    // but not longer, which is why three names for two columns are refused.
    check(
        {
            {"WITH a AS (SELECT 1), a AS (SELECT 2) SELECT 1",
             "ERROR 42712 WITH query name \"a\" specified more than once @23"},
            {"WITH t(a, b, c) AS (SELECT 1, 2) SELECT * FROM t",
             "ERROR 42P10 WITH query \"t\" has 2 columns available but 3 columns specified @6"},
            {"WITH a AS (SELECT * FROM b), b AS (SELECT 1) SELECT * FROM a",
             "ERROR 42P01 relation \"b\" does not exist @26"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_ctes); });
}

TEST_F(CteTest, DataModifyingItemsOnlyAtTheTopLevel)
{
    // The same INSERT item passes at the top level, where it also sets the modifying flag, and
    // fails inside a sub-select in FROM. The error points at the item name x, character 21, not at
    // the INSERT.
    check(
        {
            {"WITH x AS (INSERT INTO v VALUES (1, 2) RETURNING *) SELECT * FROM x",
             "x (id:integer f:integer) refs 1 modifying"},
            {"SELECT * FROM (WITH x AS (INSERT INTO v VALUES (1, 2) RETURNING *) SELECT * FROM x) s",
             "ERROR 0A000 WITH clause containing a data-modifying statement must be at the top level @21"},
        },
        [](const char *sql) { return describe_or_error(sql, describe_ctes); });
}

} // namespace
