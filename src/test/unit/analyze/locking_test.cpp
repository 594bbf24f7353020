// DECLARE CURSOR options, FOR UPDATE/SHARE row marks and the query forms
// that cannot lock rows.
#include "corvex.h"

#include "analyze_cases.h"

#include "catalog/qx_oids.h"
#include "support/child_report.h"

#include <gtest/gtest.h>

namespace {

// Analyses cursor declarations and locking SELECTs against a small schema and compares the outcome
// as text. Most cases go through run_analysis_cases() as a statement, a list of dotted paths into
// the resulting query, and the expected "path=value" text; a refused statement has an empty path
// list and an expected error line instead. CursorDetails calls the analysis directly because it
// also compares the detail text of the errors. Each test has the schema made in its own backend
// object before its statements are analysed.
class AnalyzeLocking : public ::testing::Test {
  protected:
    // gtest builds a new fixture object for each test, so this member is not shared between tests.
    Template1 db_;
};

// Setup for RowMarks, passed as the last argument of run_analysis_cases() in place of the default
// schema. It keeps the usual tables and adds one that row locking has to treat differently.
void schema_with_foreign_table()
{
    make_analysis_schema();
    // The 'f' is what makes ft a foreign table; with an ordinary kind, the two ft cases at the end
    // of RowMarks would not get the results they expect.
    analysis_table("ft", {{"a", INT4OID}}, 'f');
}

// Scrolling, holding and insensitivity each conflict with row locks, but only in combination:
// SCROLL or WITH HOLD over a plain SELECT is accepted, and so is NO SCROLL with FOR UPDATE. SCROLL
// together with NO SCROLL is refused whatever the query is.
TEST_F(AnalyzeLocking, Cursors)
{
    run_analysis_cases(
        db_,
        {
            {"DECLARE c SCROLL CURSOR FOR SELECT * FROM t FOR UPDATE", "",
             "ERROR 0A000 DECLARE SCROLL CURSOR ... FOR UPDATE/SHARE is not supported @0"},
            // The cursor's query is the result, carrying the declaration without its raw query.
            {"DECLARE c NO SCROLL CURSOR FOR SELECT * FROM t FOR UPDATE",
             "commandType utilityStmt.portalname utilityStmt.query rowMarks.0.rti",
             "commandType=1 utilityStmt.portalname=c utilityStmt.query=<> rowMarks.0.rti=1"},
            {"DECLARE c CURSOR WITH HOLD FOR SELECT 1", "commandType rowMarks", "commandType=1 rowMarks=<>"},
            {"DECLARE c SCROLL CURSOR FOR SELECT a FROM t", "commandType", "commandType=1"},
            {"DECLARE c CURSOR WITH HOLD FOR SELECT * FROM t FOR SHARE", "",
             "ERROR 0A000 DECLARE CURSOR WITH HOLD ... FOR UPDATE/SHARE is not supported @0"},
            // WITH HOLD is tested before SCROLL.
            {"DECLARE c SCROLL CURSOR WITH HOLD FOR SELECT * FROM t FOR SHARE", "",
             "ERROR 0A000 DECLARE CURSOR WITH HOLD ... FOR UPDATE/SHARE is not supported @0"},
            {"DECLARE c INSENSITIVE CURSOR FOR SELECT * FROM t FOR UPDATE", "",
             "ERROR 0A000 DECLARE INSENSITIVE CURSOR ... FOR UPDATE/SHARE is not supported @0"},
            {"DECLARE c SCROLL NO SCROLL CURSOR FOR SELECT 1", "",
             "ERROR 42P11 cannot specify both SCROLL and NO SCROLL @0"},
            {"DECLARE c CURSOR FOR VALUES (1)", "commandType rtable.0.rtekind", "commandType=1 rtable.0.rtekind=4"},
        });
}

// The error lines in Cursors stop at the message and position, so the detail that names the reason
// for each refusal is compared here.
TEST_F(AnalyzeLocking, CursorDetails)
{
    std::vector<std::string> lines = db_.run([] {
        // The schema has to exist before the loop, since the statements read t; without it they
        // would fail on the missing table instead of on the cursor options.
        make_analysis_schema();
        std::vector<std::string> out;
        // Each statement gets its own attempt(), which turns its error into a string, so one
        // refusal does not keep the next statement from being tried.
        for (const char *sql : {"DECLARE c SCROLL CURSOR FOR SELECT * FROM t FOR UPDATE",
                                "DECLARE c CURSOR WITH HOLD FOR SELECT * FROM t FOR SHARE",
                                "DECLARE c INSENSITIVE CURSOR FOR SELECT * FROM t FOR UPDATE"})
            out.push_back(attempt([&] { analyse_queries(sql); }));
        return out;
    });
    // One line for each statement, in loop order: error code and message, then the detail after
    // the slash.
    std::vector<std::string> expected = {
        "0A000 DECLARE SCROLL CURSOR ... FOR UPDATE/SHARE is not supported / Scrollable cursors must be READ ONLY.",
        "0A000 DECLARE CURSOR WITH HOLD ... FOR UPDATE/SHARE is not supported / Holdable cursors must be READ ONLY.",
        "0A000 DECLARE INSENSITIVE CURSOR ... FOR UPDATE/SHARE is not supported / Insensitive cursors must be READ "
        "ONLY.",
    };
    EXPECT_EQ(lines, expected);
}

// A mark's rti counts range table entries from 1, while the paths count list elements from 0, so
// rti 2 belongs to rtable.1. A table that is only read has requiredPerms 2, and locking it adds 4:
// in "FROM t, u FOR SHARE OF u" the entry for t stays at 2, and t under FOR UPDATE shows 2 + 4 =
// 6. FOR SHARE and FOR UPDATE differ in the mark's forUpdate flag.
TEST_F(AnalyzeLocking, RowMarks)
{
    // Repeated clauses on one table merge, and each flag stays set once any clause sets it: FOR
    // UPDATE followed by FOR SHARE NOWAIT ends as one mark with both forUpdate and noWait true.
    // Without an OF list, entries that cannot be locked are skipped, so in "generate_series(1, 2)
    // g, t" the only mark has rti 2. Naming such an entry is an error placed at the name in the OF
    // list, while a query form that rules out locking altogether is reported at @0.
    run_analysis_cases(
        db_,
        {
            // The alias hides the table's name.
            {"SELECT * FROM t AS x FOR UPDATE OF t", "",
             "ERROR 42P01 relation \"t\" in FOR UPDATE/SHARE clause not found in FROM clause @36"},
            {"SELECT * FROM t AS x FOR UPDATE OF x",
             "rowMarks hasForUpdate rtable.0.requiredPerms",
             "rowMarks=({ROWMARKCLAUSE :rti 1 :forUpdate true :noWait false :pushedDown false}) hasForUpdate=true "
             "rtable.0.requiredPerms=6"},
            {"SELECT * FROM t, u FOR SHARE OF u NOWAIT", "rowMarks rtable.0.requiredPerms",
             "rowMarks=({ROWMARKCLAUSE :rti 2 :forUpdate false :noWait true :pushedDown false}) "
             "rtable.0.requiredPerms=2"},
            {"SELECT DISTINCT a FROM t FOR UPDATE", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with DISTINCT clause @0"},
            {"SELECT a FROM t GROUP BY a FOR UPDATE", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with GROUP BY clause @0"},
            {"SELECT 1 FROM t HAVING true FOR SHARE", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with HAVING clause @0"},
            {"SELECT count(*) FROM t FOR UPDATE", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with aggregate functions @0"},
            {"SELECT sum(a) OVER () FROM t FOR UPDATE", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with window functions @0"},
            {"SELECT generate_series(1, 2) FROM t FOR UPDATE", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with set-returning functions in the target list @0"},
            // Without a list: every table, and inside subqueries as pushed down.
            {"SELECT * FROM t, (SELECT * FROM u) s FOR UPDATE",
             "rowMarks rtable.1.subquery.rowMarks rtable.1.subquery.hasForUpdate rtable.1.subquery.rtable.0.requiredPerms",
             "rowMarks=({ROWMARKCLAUSE :rti 1 :forUpdate true :noWait false :pushedDown false} {ROWMARKCLAUSE :rti 2 "
             ":forUpdate true :noWait false :pushedDown false}) rtable.1.subquery.rowMarks=({ROWMARKCLAUSE :rti 1 "
             ":forUpdate true :noWait false :pushedDown true}) rtable.1.subquery.hasForUpdate=false "
             "rtable.1.subquery.rtable.0.requiredPerms=6"},
            // A join entry is passed over without a list.
            {"SELECT * FROM t JOIN u USING (a) FOR UPDATE", "rowMarks.0.rti rowMarks.1.rti rowMarks.2 rtable.2.rtekind",
             "rowMarks.0.rti=1 rowMarks.1.rti=2 rowMarks.2=<none> rtable.2.rtekind=2"},
            // FOR SHARE then FOR UPDATE of one table: one mark, for update.
            {"SELECT * FROM t FOR SHARE OF t FOR UPDATE OF t", "rowMarks",
             "rowMarks=({ROWMARKCLAUSE :rti 1 :forUpdate true :noWait false :pushedDown false})"},
            {"SELECT * FROM t FOR UPDATE OF t FOR SHARE OF t NOWAIT", "rowMarks",
             "rowMarks=({ROWMARKCLAUSE :rti 1 :forUpdate true :noWait true :pushedDown false})"},
            {"SELECT * FROM t FOR UPDATE OF public.t", "",
             "ERROR 42601 SELECT FOR UPDATE/SHARE must specify unqualified relation names @31"},
            {"SELECT * FROM (t JOIN u USING (a)) AS j FOR UPDATE OF j", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE cannot be applied to a join @55"},
            {"SELECT * FROM generate_series(1, 2) g FOR UPDATE OF g", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE cannot be applied to a function @53"},
            {"SELECT * FROM generate_series(1, 2) g, t FOR UPDATE", "rowMarks.0.rti rowMarks.1",
             "rowMarks.0.rti=2 rowMarks.1=<none>"},
            {"WITH q AS (SELECT 1) SELECT * FROM q FOR UPDATE OF q", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE cannot be applied to a WITH query @52"},
            // A VALUES list in FROM is a subquery: marked, nothing inside to lock.
            {"SELECT * FROM (VALUES (1)) v FOR UPDATE OF v", "rowMarks.0.rti rtable.0.subquery.rowMarks",
             "rowMarks.0.rti=1 rtable.0.subquery.rowMarks=<>"},
            // The subquery must itself be able to lock rows.
            {"SELECT * FROM (SELECT a FROM t GROUP BY a) s FOR UPDATE", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with GROUP BY clause @0"},
            {"SELECT * FROM (SELECT DISTINCT a FROM t) s FOR UPDATE OF s", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with DISTINCT clause @0"},
            // Without a list a foreign table is passed over; named, it is refused.
            {"SELECT * FROM t, ft FOR UPDATE", "rowMarks rtable.1.requiredPerms",
             "rowMarks=({ROWMARKCLAUSE :rti 1 :forUpdate true :noWait false :pushedDown false}) "
             "rtable.1.requiredPerms=2"},
            {"SELECT * FROM t, ft FOR UPDATE OF ft", "",
             "ERROR 0A000 SELECT FOR UPDATE/SHARE cannot be used with foreign table \"ft\" @35"},
        },
        schema_with_foreign_table);
}

} // namespace
