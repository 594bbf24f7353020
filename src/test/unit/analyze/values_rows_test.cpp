// Multi-row INSERT ... VALUES of many rows: a bad literal is reported with
// its own error and position whichever row holds it, and the rows come out
// as the same rows inserted one statement each would (constants, NULLs,
// DEFAULT, expressions, sub-queries, length coercions, domains, arrays).
#include "corvex.h"

#include "catalog/namespace.h"
#include "nodes/nodes.h"
#include "nodes/plannodes.h"
#include "optimizer/clauses.h"
#include "parser/parsetree.h"
#include "analyze_cases.h"
#include "support/planner_query.h"
#include "support/sql_rows.h"
#include "support/statement_analysis.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class AnalyzeValuesRows : public ::testing::Test {
  protected:
    Template1 db_;
};

constexpr int kRows = 1000;

const char *const kSchema = "CREATE DOMAIN vr_small AS int4 CHECK (VALUE < 100);"
                            "CREATE TABLE vr (a int4, b numeric(5,2), c varchar(3), d date, e int4[], "
                            "f vr_small DEFAULT 7, g text DEFAULT 'dflt');"
                            "CREATE TABLE vr_one (LIKE vr INCLUDING DEFAULTS)";

// A row of constants, with the item of column col replaced by bad when col is not negative.
std::string constant_row(int i, int col = -1, const std::string &bad = "")
{
    std::vector<std::string> items = {std::to_string(i), "1.25", "'ab'", "'2026-01-02'", "'{1,2}'", "5", "'t'"};
    if (col >= 0)
        items[size_t(col)] = bad;
    std::string row = "(";
    for (size_t k = 0; k < items.size(); k++)
        row += (k == 0 ? "" : ", ") + items[k];
    return row + ")";
}

// "INSERT INTO vr VALUES" of kRows rows, row bad_row (from 1) carrying bad in column col;
// position gets the 1-based offset of the bad item.
std::string statement_with_bad_item(int bad_row, int col, const std::string &bad, int *position)
{
    std::string sql = "INSERT INTO vr VALUES ";
    for (int i = 1; i <= kRows; i++) {
        if (i > 1)
            sql += ",\n  ";
        if (i == bad_row) {
            std::string row = constant_row(i, col, bad);
            std::string before = constant_row(i, col, "\x01");
            *position = int(sql.size() + before.find('\x01')) + 1;
            sql += row;
        } else {
            sql += constant_row(i);
        }
    }
    return sql;
}

// A statement of kRows rows with one bad item and the error it must give.
struct BadItem {
    int row;
    int col;
    const char *item;
    const char *error;
};

// Runs each case's statement through answer (given its text and the bad item's
// position) in one backend with the schema made, and checks the answers
// against the cases' errors; when the table must stay empty, checks that too.
void check_bad_items(const Template1 &db, const std::vector<BadItem> &cases,
                     const std::function<std::string(const std::string &, int)> &answer)
{
    std::vector<std::string> lines = db.run([&] {
        (void) sql_rows(kSchema);
        std::vector<std::string> out;
        for (const BadItem &c : cases) {
            int position = 0;
            std::string sql = statement_with_bad_item(c.row, c.col, c.item, &position);
            out.push_back(answer(sql, position));
        }
        out.push_back(sql_value("SELECT count(*) FROM vr"));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size() + 1) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].error) << "row " << cases[i].row << " column " << cases[i].col;
    EXPECT_EQ(lines.back(), "0");
}

// Bad literals read at analysis: the error of the item's input function, at the item, in any row.
TEST_F(AnalyzeValuesRows, BadLiteralPositions)
{
    check_bad_items(db_,
                    {
                        {1, 0, "'x'", "ERROR 22P02 invalid input syntax for integer: \"x\""},
                        {kRows / 2, 0, "'x'", "ERROR 22P02 invalid input syntax for integer: \"x\""},
                        {kRows, 0, "'x'", "ERROR 22P02 invalid input syntax for integer: \"x\""},
                        {1, 1, "'1.x'", "ERROR 22P02 invalid input syntax for type numeric: \"1.x\""},
                        {kRows / 2, 3, "'2026-13-01'",
                         "ERROR 22008 date/time field value out of range: \"2026-13-01\""},
                        {kRows, 3, "'someday'", "ERROR 22007 invalid input syntax for type date: \"someday\""},
                        {kRows / 2, 4, "'{1,2'", "ERROR 22P02 malformed array literal: \"{1,2\""},
                        {kRows, 5, "'five'", "ERROR 22P02 invalid input syntax for integer: \"five\""},
                        // A typed value that cannot be assigned at all is refused at its position too.
                        {kRows / 2, 0, "true",
                         "ERROR 42804 column \"a\" is of type integer but expression is of type boolean"},
                    },
                    [](const std::string &sql, int position) {
                        std::string line = analyse_one(sql);
                        std::string at = " @" + std::to_string(position);
                        if (line.size() > at.size() && line.compare(line.size() - at.size(), at.size(), at) == 0)
                            return line.substr(0, line.size() - at.size());
                        return line + " (expected at " + std::to_string(position) + ")";
                    });
}

// Values refused when the rows are planned and run: the error of the coercion, whichever row.
TEST_F(AnalyzeValuesRows, BadValuesWhenRun)
{
    check_bad_items(db_,
                    {
                        {1, 2, "'abcd'", "ERROR 22001 value too long for type character varying(3)"},
                        {kRows / 2, 2, "'abcd'", "ERROR 22001 value too long for type character varying(3)"},
                        {kRows, 1, "1000", "ERROR 22003 numeric field overflow"},
                        {kRows / 2, 0, "2147483648", "ERROR 22003 integer out of range"},
                        {kRows, 5, "100",
                         "ERROR 23514 value for domain vr_small violates check constraint \"vr_small_check\""},
                        {kRows / 2, 4, "'{1,x}'", "ERROR 22P02 invalid input syntax for integer: \"x\""},
                    },
                    [](const std::string &sql, int) {
                        std::vector<std::string> rows = sql_rows(sql);
                        return rows.empty() ? std::string("no answer") : rows.back();
                    });
}

// The kinds of row a multi-row INSERT mixes; row i takes kind i % size.
const std::vector<std::string> kRowKinds = {
    "(%, 1.25, 'ab', '2026-01-02', '{1,2}', 5, 't')",
    "(%, NULL, NULL, NULL, NULL, NULL, NULL)",
    "(%, DEFAULT, 'x', DEFAULT, DEFAULT, DEFAULT, DEFAULT)",
    "(% + 1000, 1.005, 'ab     ', '2026-01-02'::date + 1, ARRAY[1, 2], 2 * 3, upper('t'))",
    "(%, '999.994', 'abc'::varchar(2), 'epoch', '{}', '50'::int8, 't' || 'u')",
    "((SELECT %), (SELECT 1.5), (SELECT 'xyz'), NULL, array_fill(%, ARRAY[2]),\n"
    "  CASE WHEN % IN (SELECT generate_series(1, 8)) THEN 1 ELSE 0 END, NULL::text)",
    "(%::int8, 12.5::float8, 123, '2026-02-03', '{3}'::int8[], 99, 123)",
    "(CASE WHEN % > 0 THEN -% END, -0.5, '', '2026-01-02', '{NULL}', -1, coalesce(NULL, 'c'))",
};

std::string kind_row(int i)
{
    std::string row = kRowKinds[size_t(i) % kRowKinds.size()];
    for (size_t at; (at = row.find('%')) != std::string::npos;)
        row.replace(at, 1, std::to_string(i));
    return row;
}

// One statement of many mixed rows against the same rows one statement each (a
// single row is assigned straight to the columns, with no VALUES list): the same rows.
TEST_F(AnalyzeValuesRows, ManyRowsAsSingleRows)
{
    std::vector<std::string> lines = db_.run([&] {
        (void) sql_rows(kSchema);
        std::string many = "INSERT INTO vr VALUES ";
        for (int i = 1; i <= kRows; i++) {
            (void) sql_rows("INSERT INTO vr_one VALUES " + kind_row(i));
            many += (i == 1 ? "" : ", ") + kind_row(i);
        }
        std::vector<std::string> out = sql_rows(many);
        const char *const rows = "SELECT string_agg(r::text, ';' ORDER BY r::text) FROM %s r";
        char one[200], all[200];
        snprintf(one, sizeof(one), rows, "vr_one");
        snprintf(all, sizeof(all), rows, "vr");
        std::string single = sql_value(one);
        std::string multi = sql_value(all);
        out.push_back(single == multi ? "same rows" : "differ:\n" + multi + "\n" + single);
        out.push_back(sql_value("SELECT count(*) FROM vr"));
        out.push_back(sql_value("SELECT r::text FROM vr r WHERE a = 1003"));
        out.push_back(sql_value("SELECT r::text FROM vr r WHERE a = 5"));
        out.push_back(sql_value("SELECT r::text FROM vr r WHERE a = 2"));
        return out;
    });
    std::vector<std::string> expected = {"same rows", std::to_string(kRows),
                                         "(1003,1.01,\"ab \",2026-01-03,\"{1,2}\",6,T)",
                                         "(5,1.50,xyz,,\"{5,5}\",1,)",
                                         "(2,,x,,,7,dflt)"};
    EXPECT_EQ(lines, expected);
}

// Collations are assigned per row; a bare constant keeps the one it was made with.
TEST_F(AnalyzeValuesRows, RowCollations)
{
    run_analysis_cases(db_, {
                                {"INSERT INTO t (c, a) VALUES ('x', 1), ('y' || 'z', 2), (NULL, 3)",
                                 "rtable.1.values_lists.0.0.constcollid rtable.1.values_lists.1.0.opcollid "
                                 "rtable.1.values_lists.1.0.inputcollid rtable.1.values_lists.2.0.constcollid "
                                 "rtable.1.values_lists.0.1.constcollid",
                                 "rtable.1.values_lists.0.0.constcollid=100 rtable.1.values_lists.1.0.opcollid=100 "
                                 "rtable.1.values_lists.1.0.inputcollid=100 rtable.1.values_lists.2.0.constcollid=100 "
                                 "rtable.1.values_lists.0.1.constcollid=0"},
                                // A "*" form in a row expands to its columns.
                                {"INSERT INTO t (a, c, b) VALUES (1, 'x', 2), ((ROW(3, 'y')::u).*, 4)",
                                 "rtable.1.values_lists.1.0.resulttype rtable.1.values_lists.1.1.resulttype "
                                 "rtable.1.values_lists.1.1.resultcollid rtable.1.values_lists.1.2.consttype "
                                 "rtable.1.values_lists.1.3",
                                 "rtable.1.values_lists.1.0.resulttype=23 rtable.1.values_lists.1.1.resulttype=25 "
                                 "rtable.1.values_lists.1.1.resultcollid=100 rtable.1.values_lists.1.2.consttype=23 "
                                 "rtable.1.values_lists.1.3=<none>"},
                            });
}

// The planner folds a VALUES list's rows in place, leaving bare constants as
// they are: the planned rows are what folding a copy of the rows gives.
TEST_F(AnalyzeValuesRows, PlannedRowsAsFolded)
{
    std::vector<std::string> lines = db_.run([&] {
        (void) sql_rows(kSchema);
        std::string sql = "INSERT INTO vr VALUES ";
        for (int i = 1; i <= 2 * int(kRowKinds.size()); i++) {
            /* Sub-queries become sub-plans when planned: not what folding alone gives. */
            if (kind_row(i).find("SELECT") != std::string::npos)
                continue;
            sql += (sql.back() == ' ' ? "" : ", ") + kind_row(i);
        }
        Query *query = planner_query_of(sql.c_str());
        List *rows = nullptr;
        ListItem *lc;
        foreach (lc, query->rtable)
            if (((RangeTblEntry *) lfirst(lc))->rtekind == RE_VALUES)
                rows = ((RangeTblEntry *) lfirst(lc))->values_lists;
        std::string folded = nodeToString(eval_const_expressions(nullptr, (Node *) copyObject(rows)));
        PlannedStmt *stmt = plan_statement(sql.c_str());
        Plan *scan = (Plan *) linitial(((ModifyTable *) stmt->planTree)->plans);
        std::string planned = IsA(scan, ValuesScan) ? nodeToString(((ValuesScan *) scan)->values_lists) : "";
        std::vector<std::string> out;
        out.push_back(planned == folded ? "same" : "differ:\n" + planned + "\n" + folded);
        out.push_back(folded.find("FUNCEXPR") == std::string::npos ? "all folded" : "calls left");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"same", "all folded"}));
}

// A table named by a constant in a row is a dependency of the plan, as anywhere else.
TEST_F(AnalyzeValuesRows, ConstantRelationsAreDependencies)
{
    std::vector<std::string> lines = db_.run([&] {
        (void) sql_rows(std::string(kSchema) + "; CREATE TABLE vr_rel (r regclass, n int4)");
        PlannedStmt *stmt = plan_statement("INSERT INTO vr_rel VALUES ('vr'::regclass, 1), ('vr_one', 2), (NULL, 3)");
        std::vector<std::string> out;
        for (const char *name : {"vr", "vr_one", "vr_rel"}) {
            Oid relid = RelnameGetRelid(name);
            out.push_back(std::string(name) + (list_member_oid(stmt->relationOids, relid) ? " yes" : " no"));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"vr yes", "vr_one yes", "vr_rel yes"}));
}

} // namespace
