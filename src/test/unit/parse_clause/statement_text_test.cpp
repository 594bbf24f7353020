// The clause and WITH behaviour from SQL text, through the statement
// analysis entry (parse_analyze) rather than the clause driver.
#include "corvex.h"

#include "clause_driver.h"
#include "support/statement_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs clause and WITH statements through full statement analysis and compares the target list or
// the error line. A statement is first analysed for its one-line result; only if that is no error
// is it analysed again to obtain the Query that describe_tlist reads. Several rows repeat cases of
// the clause and WITH tests with the same expected text, so a difference points to the statement
// entry rather than to the clause routines.
class StatementTextTest : public ClauseTest {};

// The target list of the analysed statement, or its error line.
std::string analysed_tlist(const char *sql)
{
    std::string line = analyse_one(sql);
    // rfind with start 0 can match only at the beginning, so this is a prefix test and the word
    // ERROR further on does not count.
    if (line.rfind("ERROR", 0) == 0)
        return line;
    // Only the first resulting query is described, so each SQL text should hold one statement.
    return describe_tlist((Query *) linitial(analyse_queries(sql)));
}

TEST_F(StatementTextTest, ClausesAndWithFromSqlText)
{
    // The two count(DISTINCT ...) rows differ only in the sort key. Sorting by a, which is the
    // argument, is accepted; sorting by b is refused at character 34, the b itself.
    check(
        {
            {"SELECT * FROM v JOIN w USING (id)", "id:bigint, f:integer, e:text"},
            {"SELECT a FROM t LIMIT a", "ERROR 42P10 argument of LIMIT must not contain variables @23"},
            {"SELECT a FROM t ORDER BY 1.5", "ERROR 42601 non-integer constant in ORDER BY @26"},
            {"SELECT DISTINCT a FROM t ORDER BY b",
             "ERROR 42P10 for SELECT DISTINCT, ORDER BY expressions must appear in select list @35"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 5) SELECT * FROM t",
             "n:integer"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT t.n FROM t, t AS t2) SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear more than once @63"},
            {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT t.n + 1 FROM v LEFT JOIN t ON v.id = t.n) "
             "SELECT * FROM t",
             "ERROR 42P19 recursive reference to query \"t\" must not appear within an outer join @76"},
            {"WITH RECURSIVE a AS (SELECT * FROM b), b AS (SELECT * FROM a) SELECT * FROM a",
             "ERROR 0A000 mutual recursion between WITH items is not implemented @16"},
            {"WITH t(a, b, c) AS (SELECT 1, 2) SELECT * FROM t",
             "ERROR 42P10 WITH query \"t\" has 2 columns available but 3 columns specified @6"},
            /* aggregate analysis uses the same DISTINCT routine, with its own message */
            {"SELECT count(DISTINCT a ORDER BY a) FROM t", "count:bigint"},
            {"SELECT count(DISTINCT a ORDER BY b) FROM t",
             "ERROR 42P10 in an aggregate with DISTINCT, ORDER BY expressions must appear in argument list @34"},
            {"SELECT a FROM t WINDOW w AS (PARTITION BY a), w2 AS (w PARTITION BY c)",
             "ERROR 42P20 cannot override PARTITION BY clause of window \"w\" @53"},
        },
        analysed_tlist);
}

} // namespace
