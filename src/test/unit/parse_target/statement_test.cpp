// The aggregate, collation, parameter and target-list rules seen from SQL
// text through statement analysis: sub-selects against grouped levels,
// aggregates of outer levels, UPDATE, origins and record columns through
// sub-queries and WITH queries, the target-list limit.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "support/child_report.h"
#include "support/statement_analysis.h"
#include "support/template1_backend.h"
#include "target_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs whole SQL statements through statement analysis in one db_.run call and compares one line
// of text per case with the list at the end. A case keeps the full text or error of analyse_one,
// or has fields_or_error reduce a successful analysis to chosen field values. Cases are added in
// the order of that list, and they share the tables created at the start, so a changed table can
// affect several of them.
class StatementRules : public ::testing::Test {
  protected:
    Template1 db_;
};

// The error line, or the values of the first occurrences of the named fields in the first query's text.
std::string fields_or_error(const char *sql, const std::vector<std::string> &fields,
                            const StatementAnalysisOptions &options = {})
{
    std::string text = analyse_one(sql, options);
    if (text.rfind("ERROR", 0) == 0)
        return text;
    std::string out;
    // The values are joined by single blanks, in the order of fields. With nested queries a field
    // printed more than once is read from its first occurrence.
    for (const std::string &f : fields)
        out += (out.empty() ? "" : " ") + field_of(text, f);
    return out;
}

std::string select_of_ones(int n)
{
    std::string sql = "SELECT 1";
    // The text starts with one entry, so the loop adds n - 1 more; n = 3 gives "SELECT 1,1,1".
    for (int i = 1; i < n; i++)
        sql += ",1";
    return sql;
}

TEST_F(StatementRules, FromSqlText)
{
    std::vector<std::string> lines = db_.run([] {
        make_analysis_schema();
        Oid tk = make_test_table("tk", {{"k", INT4OID}, {"v", TEXTOID}});
        make_primary_key(tk, 1);
        make_test_table("tcoll", {{"s", TEXTOID}, {"sc", TEXTOID, C_COLLATION_OID}, {"sp", TEXTOID, POSIX_COLLATION_OID}});
        std::vector<std::string> out;
        // t.b stands in the sub-select, not in the grouped level itself, yet it still counts
        // against GROUP BY t.a; 39 is its position.
        out.push_back(analyse_one("SELECT (SELECT u.d FROM u WHERE u.a = t.b) FROM t GROUP BY t.a"));
        // sum(t.a) uses an outer column alone, so the aggregate belongs to the outer query:
        // agglevelsup is 1 and the outer hasAggs is true.
        out.push_back(fields_or_error("SELECT (SELECT sum(t.a) FROM u) FROM t", {"hasAggs", "agglevelsup"}));
        out.push_back(analyse_one("SELECT a FROM t WHERE sum(a) > 0"));
        out.push_back(analyse_one("SELECT sum(sum(a) OVER ()) OVER () FROM t"));
        out.push_back(analyse_one("UPDATE t SET a = sum(b)"));
        // Grouping needs no aggregate, hence false; the 1 shows that constraintDeps prints as a
        // filled list of Oids.
        out.push_back(fields_or_error("SELECT k, v FROM tk GROUP BY k", {"hasAggs"}) + " " +
                      std::to_string(analyse_one("SELECT k, v FROM tk GROUP BY k").find(":constraintDeps (o ") !=
                                     std::string::npos));
        out.push_back(analyse_one("SELECT c COLLATE \"C\" = c COLLATE \"POSIX\" FROM t"));
        StatementAnalysisOptions int4_param;
        // One type covers $1; $2 and $0 then fall outside the known parameters.
        int4_param.param_types = {INT4OID};
        out.push_back(fields_or_error("SELECT $1", {"paramtype"}, int4_param));
        out.push_back(analyse_one("SELECT $2", int4_param));
        out.push_back(analyse_one("SELECT $0", int4_param));
        /* A record-typed whole row of a sub-query is described by that sub-query's columns. */
        out.push_back(fields_or_error("SELECT (x.r).v FROM (SELECT y AS r FROM (SELECT k, v FROM tk) y) x",
                                      {"resulttype"}));
        /* A scalar sub-select is named after its column and contributes that column's collation. */
        out.push_back(fields_or_error("SELECT (SELECT a FROM t)", {"resname"}));
        // sc from the sub-select keeps its collation 950, so it conflicts with sp and gives 0, but
        // wins over the default of s.
        out.push_back(fields_or_error("SELECT (SELECT x.sc FROM tcoll x) = sp FROM tcoll", {"inputcollid"}));
        out.push_back(fields_or_error("SELECT (SELECT x.sc FROM tcoll x) = s FROM tcoll", {"inputcollid"}));
        /* Origins through a sub-query and a WITH query are the base table's columns. */
        auto origin_of = [&](const char *sql) {
            std::string line;
            std::string err = attempt([&] {
                Query *q = (Query *) linitial(analyse_queries(sql));
                TargetEntry *tle = (TargetEntry *) linitial(q->targetList);
                // The column number is the base table's, not the sub-query's: in the WITH query k
                // comes second, yet its origin is tk.1. Another table would print as its Oid.
                line = (tle->resorigtbl == tk ? "tk." : std::to_string(tle->resorigtbl) + ".") +
                       std::to_string(tle->resorigcol);
            });
            return err == "ok" ? line : err;
        };
        out.push_back(origin_of("SELECT x.v FROM (SELECT k, v FROM tk) x"));
        out.push_back(origin_of("WITH x AS (SELECT v, k FROM tk) SELECT k FROM x"));
        out.push_back(origin_of("SELECT j.v FROM (tk JOIN t ON t.a = tk.k) AS j"));
        /* A record column of a WITH query read from a sub-select one level down. */
        out.push_back(fields_or_error(
            "WITH x AS (SELECT y AS r FROM (SELECT k, v FROM tk) y) SELECT (SELECT (x.r).v FROM x)", {"resulttype"}));
        out.push_back(analyse_one("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT sum(n)::int4 FROM r) SELECT n FROM r"));
        // In contrast to the recursive term above, an aggregate over an ordinary WITH query is
        // accepted.
        out.push_back(fields_or_error("WITH x AS (SELECT 1 AS n) SELECT count(*) FROM x", {"hasAggs"}));
        // The limit itself must pass, shown by the start of the printed query; one entry more
        // fails with position 0.
        std::vector<std::string> at = analyse_statement(select_of_ones(MaxTargetListEntries));
        out.push_back(at.empty() ? "none" : at[0].substr(0, 6));
        out.push_back(analyse_one(select_of_ones(MaxTargetListEntries + 1)));
        return out;
    });
    expect_lines(lines, {
                            "ERROR 42803 subquery uses ungrouped column \"t.b\" from outer query @39",
                            "true 1",
                            "ERROR 42803 aggregates not allowed in WHERE clause @23",
                            "ERROR 42P20 window function calls cannot be nested @12",
                            "ERROR 42803 cannot use aggregate function in UPDATE @18",
                            "false 1",
                            "ERROR 42P21 collation mismatch between explicit collations \"C\" and \"POSIX\" @26",
                            "23",
                            "ERROR 42P02 there is no parameter $2 @8",
                            "ERROR 42P02 there is no parameter $0 @8",
                            "25",
                            "a",
                            "0",
                            "950",
                            "tk.2",
                            "tk.1",
                            "tk.2",
                            "25",
                            "ERROR 42P19 aggregate functions not allowed in a recursive query's recursive term @51",
                            "true",
                            "{QUERY",
                            "ERROR 54000 target lists can have at most 1664 entries @0",
                        });
}

} // namespace
