// Rows of literals in a multi-row INSERT ... VALUES, transformed with each
// column's input looked up once, against the same literals in rows that
// take the general way (a row with an expression in it): the planned values
// agree node for node, and a failing literal fails with the same SQLSTATE,
// message, detail and cursor position.
#include "corvex.h"

#include "access/xact.h"
#include "nodes/plannodes.h"
#include "utils/resowner.h"
#include "support/planner_query.h"
#include "support/raw_protocol.h"
#include "support/template1_backend.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class ValuesLiterals : public Template1Suite<ValuesLiterals> {};

constexpr const char *kTable =
    "CREATE TABLE vl (z int4, i2 int2, i4 int4, i8 int8, n numeric, n52 numeric(5,2), n22 numeric(2,2), "
    "n30 numeric(3,0), vc varchar(3), ch char(3), t text, b bool, d date, ts timestamp, ts0 timestamp(0), "
    "iv interval, iv0 interval second(0), a int4[], vca varchar(2)[], pos vl_pos, ct text COLLATE \"C\", "
    "bi bit(2), f4 float4, f8 float8, n104 numeric(10,4))";

// The table of every test, made through the main loop; an error made a line.
Lines make_table()
{
    std::vector<CaughtError> errors;
    // The suite's tests share one cluster: each starts from a table of its own making.
    (void) simple_query_exchange({"DROP TABLE IF EXISTS vl", "DROP DOMAIN IF EXISTS vl_pos",
                                  "CREATE DOMAIN vl_pos AS int4 CHECK (VALUE > 0)", kTable},
                                 &errors);
    Lines out;
    for (const CaughtError &e : errors)
        out.push_back("set-up: " + e.message);
    return out;
}

// One column and the literal stored into it.
struct LiteralCase {
    const char *column;
    const char *literal;
};

// The values of the planned VALUES rows' second column, without positions, as text.
std::string planned_values(PlannedStmt *stmt)
{
    Plan *plan = stmt->planTree;
    if (IsA(plan, ModifyTable))
        plan = (Plan *) linitial(((ModifyTable *) plan)->plans);
    if (!IsA(plan, ValuesScan))
        return std::string("not a VALUES scan: ") + nodeToString(plan);
    std::string text;
    ListItem *lc;
    foreach (lc, ((ValuesScan *) plan)->values_lists)
        text += std::string(nodeToString(lsecond((List *) lfirst(lc)))) + "\n";
    return std::regex_replace(text, std::regex(":location -?[0-9]+"), "");
}

// The planned values, or "ERROR <sqlstate> <message> / <detail> at <position>".
std::string plan_or_error(const std::string &sql)
{
    MemoryContext cxt = CurrentMemoryContext;
    ResourceOwner owner = CurrentResourceOwner;
    BeginInternalSubTransaction(nullptr);
    std::string out;
    std::optional<CaughtError> err = catch_error([&] { out = planned_values(plan_statement(sql.c_str())); });
    if (err)
        RollbackAndReleaseCurrentSubTransaction();
    else
        ReleaseCurrentSubTransaction();
    MemoryContextSwitchTo(cxt);
    CurrentResourceOwner = owner;
    if (err)
        return "ERROR " + err->sqlstate_text() + " " + err->message + " / " + err->detail + " at " +
               std::to_string(err->position);
    return out;
}

// Two rows of the literal into the column: rows of constants, then rows with
// an expression of the same length before the literal (so that every
// position stays), which take the general way.
Lines differences(const std::vector<LiteralCase> &cases)
{
    Lines out;
    for (const LiteralCase &c : cases) {
        std::string head = std::string("INSERT INTO vl (z, ") + c.column + ") VALUES ";
        std::string constants = head + "(00001, " + c.literal + "), (00001, " + c.literal + ")";
        std::string general = head + "(0 + 1, " + c.literal + "), (0 + 1, " + c.literal + ")";
        std::string fast = plan_or_error(constants);
        std::string slow = plan_or_error(general);
        if (fast != slow)
            out.push_back(std::string(c.column) + " " + c.literal + ": " + fast + " <> " + slow);
    }
    return out;
}

TEST_F(ValuesLiterals, ConstantRowsPlanAsTheGeneralWayDoes)
{
    std::vector<LiteralCase> cases = {
        {"i2", "32767"}, {"i2", "'-32768'"}, {"i4", "2147483647"}, {"i4", "NULL"}, {"i4", "DEFAULT"},
        {"i8", "9223372036854775807"}, {"i8", "'-9223372036854775808'"}, {"i8", "12"}, {"i8", "-2147483648"},
        /* integers cast to the column's type: at the edges of int2 and of the precision */
        {"i2", "-32768"}, {"i2", "0"}, {"f4", "16777217"}, {"f4", "-3"}, {"f8", "2147483647"}, {"n", "12"},
        {"n", "-2147483648"}, {"n52", "999"}, {"n52", "-999"}, {"n52", "0"}, {"n22", "0"}, {"n30", "999"},
        {"n", "1.125"}, {"n", "'1.125'"}, {"n", "-0.5"}, {"n", "1e3"}, {"n", "12345678901"},
        /* numeric(5,2): rounding at the edge of the precision, from numerals and from untyped text */
        {"n52", "1.125"}, {"n52", "-1.125"}, {"n52", "99.995"}, {"n52", "999.994"}, {"n52", "-999.994"},
        {"n52", "0.005"}, {"n52", "'12.345'"}, {"n52", "' 12.345'"}, {"n52", "'12.3e1'"}, {"n52", "7"},
        {"n52", "'7'"}, {"n52", "1."}, {"n52", ".5"}, {"n52", "'.5'"}, {"n52", "NULL"},
        {"n52", "00000000000000000000000000000000000001.5"}, {"n52", "1.00000000000000000000000000000000000000001"},
        {"n22", "0.994"}, {"n22", "-0.005"}, {"n22", "'0.5'"}, {"n30", "99.4"}, {"n30", "'12'"},
        {"n52", "'-0'"}, {"n52", "0.00"}, {"n52", "'00012.5'"}, {"n", "'-0.0'"}, {"n104", "1.5"},
        {"n104", "'12345.6'"}, {"n104", "-0.0001"}, {"n104", "12345.00005"}, {"n104", "99999.99995"},
        {"n104", "123456.5"}, {"n104", "12"},
        /* varchar(3) and char(3): at the length, shorter, and longer by blanks */
        {"vc", "'abc'"}, {"vc", "''"}, {"vc", "'a  '"}, {"vc", "'ab  '"}, {"vc", "'abc    '"}, {"vc", "NULL"},
        {"vc", "'abcd'::varchar(3)"}, {"vc", "7"},
        {"ch", "'abc'"}, {"ch", "'a'"}, {"ch", "''"}, {"ch", "'abc '"}, {"ch", "NULL"},
        {"t", "'x'"}, {"t", "''"}, {"t", "NULL"}, {"b", "'t'"}, {"b", "'off'"}, {"b", "true"},
        {"d", "'2024-02-29'"}, {"d", "'infinity'"}, {"ts", "'2024-02-29 23:59:59.5'"},
        {"ts0", "'2024-02-29 23:59:59.5'"}, {"iv", "'1 day 02:00'"}, {"iv0", "'1.6 seconds'"},
        {"a", "'{1,NULL}'"}, {"a", "'{{1},{2}}'"}, {"vca", "'{ab,\"c \"}'"}, {"a[2]", "5"}, {"a[1:2]", "'{1,2}'"},
        {"vca[1]", "'ab'"},
        {"pos", "1"}, {"pos", "'2'"}, {"pos", "NULL"}, {"ct", "'Zz'"}, {"ct", "'a' COLLATE \"C\""},
        {"bi", "B'10'"}, {"bi", "'01'"},
    };
    Lines lines = db_->run([&] {
        Lines out = make_table();
        for (const std::string &l : differences(cases))
            out.push_back(l);
        return out;
    });
    EXPECT_EQ(lines, Lines{});
}

TEST_F(ValuesLiterals, FailingLiteralsFailAsTheGeneralWayDoes)
{
    std::vector<LiteralCase> cases = {
        /* input errors: at the literal */
        {"i2", "'32768'"}, {"i4", "'x'"}, {"n", "'1.2.3'"}, {"n52", "'abc'"}, {"n52", "'1e99999'"},
        {"d", "'2023-02-29'"}, {"d", "'bad'"}, {"b", "'maybe'"}, {"a", "'{1,x}'"}, {"vca", "'{abc'"},
        {"n", "1e999999"},
        /* length coercions that fail when the plan folds them */
        {"i2", "32768"}, {"i2", "-32769"}, {"n30", "1000"}, {"n30", "-1000"}, {"n22", "1"}, {"n52", "999.995"}, {"n52", "-999.995"}, {"n52", "'999.995'"}, {"n52", "1000"},
        {"n22", "0.995"}, {"n22", "'1'"}, {"n30", "999.5"}, {"vc", "'abcd'"}, {"vc", "'ab c'"},
        {"ch", "'abcd'"}, {"vca", "'{abc}'"}, {"bi", "'101'"},
    };
    Lines lines = db_->run([&] {
        Lines out = make_table();
        for (const std::string &l : differences(cases))
            out.push_back(l);
        /* every case fails */
        for (const LiteralCase &c : cases) {
            std::string sql = std::string("INSERT INTO vl (z, ") + c.column + ") VALUES (1, " + c.literal +
                              "), (1, " + c.literal + ")";
            if (plan_or_error(sql).rfind("ERROR ", 0) != 0)
                out.push_back(std::string(c.column) + " " + c.literal + " did not fail");
        }
        return out;
    });
    EXPECT_EQ(lines, Lines{});
}

TEST_F(ValuesLiterals, TheFirstFailureOfTheStatementIsTheOneReported)
{
    Lines lines = db_->run([&] {
        Lines out = make_table();
        for (const char *sql : {
            /* a later row's bad literal comes before an earlier row's failing length coercion */
            "INSERT INTO vl (z, vc, d) VALUES (1, 'abcd', '2024-01-01'), (2, 'a', 'bad')",
            "INSERT INTO vl (z, n52, d) VALUES (1, 999.995, '2024-01-01'), (2, 1, 'bad')",
            "INSERT INTO vl (z, n22, d) VALUES (1, '0.995', '2024-01-01'), (2, 0, 'bad')",
            "INSERT INTO vl (z, i2, d) VALUES (1, 32768, '2024-01-01'), (2, 1, 'bad')",
            "INSERT INTO vl (z, n30, d) VALUES (1, 1000, '2024-01-01'), (2, 1, 'bad')",
            /* within a row, a numeral is read before the literals before it are assigned */
            "INSERT INTO vl (z, d, n) VALUES (1, '2024-01-01', 1), (2, 'bad', 1e999999)",
            /* rows that do not fit the columns */
            "INSERT INTO vl (z, vc) VALUES (1, 'a'), (2, 'b', 'c')",
            "INSERT INTO vl (z, vc) VALUES (1, 'a', 'x'), (2, 'b', 'y')",
            "INSERT INTO vl (z, vc) VALUES (1), (2)",
            "INSERT INTO vl (z, vc) VALUES (1, 'a'), (2)",
             })
            out.push_back(plan_or_error(sql));
        return out;
    });
    EXPECT_EQ(lines, (Lines{
                         "ERROR 22007 invalid input syntax for type date: \"bad\" /  at 70",
                         "ERROR 22007 invalid input syntax for type date: \"bad\" /  at 70",
                         "ERROR 22007 invalid input syntax for type date: \"bad\" /  at 70",
                         "ERROR 22007 invalid input syntax for type date: \"bad\" /  at 67",
                         "ERROR 22007 invalid input syntax for type date: \"bad\" /  at 67",
                         "ERROR 22P02 invalid input syntax for type numeric: \"1e999999\" /  at 66",
                         "ERROR 42601 VALUES lists must all be the same length /  at 42",
                         "ERROR 42601 INSERT has more expressions than target columns /  at 40",
                         "ERROR 42601 INSERT has more target columns than expressions /  at 20",
                         "ERROR 42601 VALUES lists must all be the same length /  at 42",
                     }));
}

} // namespace
