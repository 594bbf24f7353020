// A small SELECT analysis for the clause tests: the raw SELECT's clauses go
// through the clause routines in the order statement analysis calls them,
// and short descriptions of the result come back. Runs inside a Template1
// body (a backend with a transaction open).
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The schema the clause tests share (in the system schema, visible to the
// next command): t(a int4, b int4, c text), u(a int4, d text),
// v(id int4, f int4), w(id int8, e text), x(id int4, g int4),
// vc10(s varchar(10)), vc20(s varchar(20)).
void make_clause_schema();

// The SELECT of sql analysed: FROM, WITH, target list, WHERE, ORDER BY,
// GROUP BY, DISTINCT [ON], LIMIT/OFFSET and WINDOW. Errors propagate.
Query *analyse_clauses(const char *sql);

// "ok", or "ERROR <sqlstate> <message> @<position>" of the analysis of sql.
std::string clause_error(const char *sql);
// describe of the analysed query, or the error line of clause_error.
std::string describe_or_error(const char *sql, std::string (*describe)(const Query *));

// The target list: "name:type" per entry, with "!junk" and "#ref" when set.
std::string describe_tlist(const Query *q);
// A SortGroupClause list: "#ref <sortop name>" per clause ("-" for none),
// with " nf" when nulls sort first.
std::string describe_sortgroup(const List *clauses);
// The output columns of range-table entry rtindex: "name:type" each.
std::string describe_columns(const Query *q, int rtindex);

// One case: SQL and the line it must give.
struct ClauseCase {
    const char *sql;
    const char *expected;
};

// A template1 per test suite; check() runs a table of cases in one backend
// over the shared schema.
class ClauseTest : public Template1Suite<ClauseTest> {
  protected:
    // describe(sql) of every case must be its expected line.
    static void check(const std::vector<ClauseCase> &cases, std::string (*describe)(const char *))
    {
        std::vector<std::string> lines = db_->run([&] {
            make_clause_schema();
            std::vector<std::string> out;
            for (const ClauseCase &c : cases)
                out.push_back(describe(c.sql));
            return out;
        });
        ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
        for (size_t i = 0; i < cases.size(); i++)
            EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql;
    }

};
