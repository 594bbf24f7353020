// LANGUAGE sql functions through the statements a client sends: bodies
// analysed and checked against the declared result at CREATE FUNCTION,
// parameter names in bodies, and calls of the functions.
#include "catalogprocs/catalogprocs_support.h"

#include "executor/executor.h"
#include "executor/functions.h"
#include "nodes/nodeFuncs.h"
#include "parser/analyze.h"
#include "parser/parse_func.h"
#include "parser/parser.h"
#include "support/raw_protocol.h"
#include "utils/lsyscache.h"
#include "utils/regproc.h"
#include "utils/tuplestore.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <list>
#include <map>

namespace {

// The fixture adds nothing to its base. The tests reach a backend through db_, whose run()
// executes a lambda and returns lines of text, and expectations are checked only after run() has
// returned. Function names differ from test to test just as table names do, because a plain CREATE
// FUNCTION fails on a name and signature that already exist.
class SqlFunction : public Template1Suite<SqlFunction> {};

struct Case {
    std::string sql;
    // Compared as a whole line, so an error without a detail still ends in the separator " / ",
    // trailing space included.
    std::string outcome; // the first line sent back: "C CREATE FUNCTION" or "error <SQLSTATE> <message> / <detail>"
};

// The replies to the statements after the set-up ones, "--" after each.
std::vector<std::string> replies(const Template1 &db, const std::vector<const char *> &setup,
                                 const std::vector<const char *> &statements)
{
    // Set-up and statements go through one exchange in one backend, so a SET among the statements
    // stays in force for those after it.
    return db.run([&] {
        std::vector<const char *> texts = setup;
        texts.insert(texts.end(), statements.begin(), statements.end());
        std::vector<std::string> lines = simple_query_exchange(texts);
        // Counts the finished statements, which makes it the index of the statement whose reply is
        // being read.
        size_t text = 0;
        std::vector<std::string> out;
        for (const std::string &line : lines) {
            // The test comes before the count below, so the "--" that closes the last set-up
            // statement is dropped too. With two set-up statements, their second "--" is met while
            // text is 1, text then becomes 2, and the next line is the first one kept. A set-up
            // statement that fails is therefore not reported here; it shows only through the
            // replies that follow.
            if (text >= setup.size())
                out.push_back(line);
            text += line == "--";
        }
        return out;
    });
}

// The first reply line of each case's statement, after the set-up ones.
std::vector<std::string> outcomes(const Template1 &db, const std::vector<const char *> &setup,
                                  const std::vector<Case> &cases)
{
    std::vector<const char *> statements;
    // The pointers borrow the strings of cases, which must outlive the call of replies(). The loop
    // has to bind by reference, because c_str() of a copied Case would dangle after its iteration.
    for (const Case &c : cases)
        statements.push_back(c.sql.c_str());
    std::vector<std::string> out;
    // Starts as true because replies() begins with the first line of the first statement under
    // test.
    bool first = true;
    for (const std::string &line : replies(db, setup, statements)) {
        // Exactly one entry is taken per statement. If a statement sent nothing back, its "--"
        // would itself be taken as the outcome, so later entries would still line up with their
        // cases.
        if (first)
            out.push_back(line);
        first = line == "--";
    }
    return out;
}

// Has to return void because ASSERT_EQ returns from the enclosing function. A failed size check
// leaves only this helper; the calling test goes on.
void expect_outcomes(const Template1 &db, const std::vector<const char *> &setup, const std::vector<Case> &cases)
{
    std::vector<std::string> got = outcomes(db, setup, cases);
    ASSERT_EQ(got.size(), cases.size()) << ::testing::PrintToString(got);
    // Indexing got by the index of the case is valid only because the sizes were found equal
    // above.
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(got[i], cases[i].outcome) << cases[i].sql;
}

// Each test makes its own table: the tests of the suite may share one cluster.
const char *table(const char *name)
{
    // A list never moves its elements when it grows. In a vector, a reallocation would move the
    // strings and could leave the pointers handed out earlier dangling. Being static, the list
    // also keeps the texts alive for the whole run of the program.
    static std::list<std::string> made; /* stable addresses */
    // The columns are a and then x, both integer. The parameter name tests depend on x being a
    // column, and the row result tests on this order and these types.
    made.push_back(std::string("CREATE TABLE ") + name + " (a int, x int)");
    return made.back().c_str();
}

// The type is spelled as the error message prints it, not as the CREATE FUNCTION writes it: a
// function declared to return int needs "integer" here.
std::string mismatch(const std::string &type, const std::string &detail)
{
    // 42P13 is the SQLSTATE for an invalid function definition. For example, mismatch("integer",
    // OneColumn) ends in "to return integer / Final statement must return exactly one column."
    return "error 42P13 return type mismatch in function declared to return " + type + " / " + detail;
}

const std::string Created = "C CREATE FUNCTION";
// Expected whenever the body ends without a row-returning statement: an INSERT or DELETE without
// RETURNING, a SET, or an empty body.
const std::string NotSelect = "Function's final statement must be SELECT or INSERT/UPDATE/DELETE RETURNING.";
const std::string OneColumn = "Final statement must return exactly one column.";

// None of these functions is called, so the INSERT, UPDATE and DELETE bodies never touch ts; the
// table exists only so that the bodies can be analysed. Some bodies appear under two declared
// results to show that the result decides: the one ending in SET is refused for int (f12) and
// accepted for void (v2), and so is the empty one (f13, v3).
TEST_F(SqlFunction, ScalarResultsAreCheckedAgainstTheFinalStatement)
{
    // Inside the quoted body a doubled quote stands for one, so f2 is created with the body select
    // 'x'::text.
    expect_outcomes(*db_, {table("ts")}, {
        {"CREATE FUNCTION f1() RETURNS int AS 'select 1' LANGUAGE sql", Created},
        {"CREATE FUNCTION f2() RETURNS int AS 'select ''x''::text' LANGUAGE sql",
         mismatch("integer", "Actual return type is text.")},
        /* Binary coercible only: varchar to text passes, smallint to integer does not. */
        {"CREATE FUNCTION f3() RETURNS text AS 'select ''x''::varchar' LANGUAGE sql", Created},
        {"CREATE FUNCTION f4() RETURNS int AS 'select 1::int2' LANGUAGE sql",
         mismatch("integer", "Actual return type is smallint.")},
        {"CREATE FUNCTION f5() RETURNS int AS 'select 1, 2' LANGUAGE sql", mismatch("integer", OneColumn)},
        /* Only the last statement counts. */
        {"CREATE FUNCTION f6() RETURNS int AS 'select 1, 2; select 3' LANGUAGE sql", Created},
        {"CREATE FUNCTION f7() RETURNS int AS 'select 3; select 1, 2' LANGUAGE sql", mismatch("integer", OneColumn)},
        {"CREATE FUNCTION f8() RETURNS int AS 'insert into ts values (1, 2)' LANGUAGE sql",
         mismatch("integer", NotSelect)},
        {"CREATE FUNCTION f9() RETURNS int AS 'insert into ts values (1, 2) returning x' LANGUAGE sql", Created},
        {"CREATE FUNCTION f10() RETURNS int AS 'update ts set a = 1 returning a, x' LANGUAGE sql",
         mismatch("integer", OneColumn)},
        {"CREATE FUNCTION f11() RETURNS int AS 'delete from ts returning a' LANGUAGE sql", Created},
        {"CREATE FUNCTION f12() RETURNS int AS 'select 1; set work_mem = ''2MB''' LANGUAGE sql",
         mismatch("integer", NotSelect)},
        {"CREATE FUNCTION f13() RETURNS int AS '' LANGUAGE sql", mismatch("integer", NotSelect)},
        /* A void function needs no result, but a SELECT it ends with must give void. */
        {"CREATE FUNCTION v1() RETURNS void AS 'insert into ts values (1, 2)' LANGUAGE sql", Created},
        {"CREATE FUNCTION v2() RETURNS void AS 'select 1; set work_mem = ''2MB''' LANGUAGE sql", Created},
        {"CREATE FUNCTION v3() RETURNS void AS '' LANGUAGE sql", Created},
        {"CREATE FUNCTION v4() RETURNS void AS 'select 1' LANGUAGE sql",
         mismatch("void", "Actual return type is integer.")},
        /* $n beyond the arguments. */
        {"CREATE FUNCTION p1(int) RETURNS int AS 'select $1' LANGUAGE sql", Created},
        {"CREATE FUNCTION p2(int) RETURNS int AS 'select $2' LANGUAGE sql", "error 42P02 there is no parameter $2 / "},
        {"CREATE FUNCTION p3(int) RETURNS int AS 'select $0' LANGUAGE sql", "error 42P02 there is no parameter $0 / "},
        /* Analysis errors of the body are the body's own. */
        {"CREATE FUNCTION e1() RETURNS int AS 'select a from nosuch' LANGUAGE sql",
         "error 42P01 relation \"nosuch\" does not exist / "},
    });
}

TEST_F(SqlFunction, ValidatorsCalledWithAnOidOfNoFunctionRefuseIt)
{
    // 4294967295 is the largest value an unsigned 32-bit OID can hold. The message has to print it
    // unsigned; printed as a signed number it would read -1.
    const std::string missing = "error 42883 function with OID 4294967295 does not exist / ";
    expect_outcomes(*db_, {}, {
        {"SELECT fmgr_sql_validator(4294967295)", missing},
        {"SELECT fmgr_internal_validator(4294967295)", missing},
        {"SELECT fmgr_c_validator(4294967295)", missing},
    });
}

// A single column counts as the whole row only if it has the row type itself. So r3, which selects
// t, passes, while r4, which selects one integer, is taken as a row with a column missing. Columns
// in the messages count from 1: in r6 the integer 1 fits column a and the text is reported at
// column 2.
TEST_F(SqlFunction, RowResultsAreCheckedColumnByColumn)
{
    expect_outcomes(*db_, {table("t")}, {
        {"CREATE FUNCTION r1() RETURNS t AS 'select 1, 2' LANGUAGE sql", Created},
        {"CREATE FUNCTION r2() RETURNS t AS 'select a, x from t' LANGUAGE sql", Created},
        /* The whole row as one column. */
        {"CREATE FUNCTION r3() RETURNS t AS 'select t from t' LANGUAGE sql", Created},
        {"CREATE FUNCTION r4() RETURNS t AS 'select 1' LANGUAGE sql",
         mismatch("t", "Final statement returns too few columns.")},
        {"CREATE FUNCTION r5() RETURNS t AS 'select 1, 2, 3' LANGUAGE sql",
         mismatch("t", "Final statement returns too many columns.")},
        {"CREATE FUNCTION r6() RETURNS t AS 'select 1, ''x''::text' LANGUAGE sql",
         mismatch("t", "Final statement returns text instead of integer at column 2.")},
        {"CREATE FUNCTION r7() RETURNS t AS 'insert into t values (1, 2) returning *' LANGUAGE sql", Created},
        {"CREATE FUNCTION r8() RETURNS t AS 'insert into t values (1, 2)' LANGUAGE sql", mismatch("t", NotSelect)},
        /* A record result takes any row. */
        {"CREATE FUNCTION r9() RETURNS record AS 'select 1, ''x''::text, 3' LANGUAGE sql", Created},
        {"CREATE FUNCTION r10() RETURNS record AS 'select 1' LANGUAGE sql", Created},
        {"CREATE FUNCTION r11() RETURNS record AS 'delete from t' LANGUAGE sql", mismatch("record", NotSelect)},
    });
}

// Polymorphic arguments are known only at a call, and with body checks off
// nothing of the body is looked at; the checks of the signature still run.
TEST_F(SqlFunction, BodiesNotAnalysedArePolymorphicOnesAndAllWithChecksOff)
{
    // The order of the cases matters: the two before the SET run with body checks on, those after
    // it with them off. a1 returns two columns and is still accepted, while a2 shows that a
    // polymorphic body is parsed all the same. Once checks are off, even the unparsable 'selec' of
    // o2 passes, but the result type cstring of o4 is refused.
    expect_outcomes(*db_, {}, {
        {"CREATE FUNCTION a1(anyelement) RETURNS anyelement AS 'select 1, 2' LANGUAGE sql", Created},
        {"CREATE FUNCTION a2(anyelement) RETURNS anyelement AS 'select 1,, 2' LANGUAGE sql",
         "error 42601 syntax error at or near \",\" / "},
        {"SET check_function_bodies = off", "C SET"},
        {"CREATE FUNCTION o1() RETURNS int AS 'select 1, 2' LANGUAGE sql", Created},
        {"CREATE FUNCTION o2() RETURNS int AS 'selec' LANGUAGE sql", Created},
        {"CREATE FUNCTION o3(int) RETURNS int AS 'select $2' LANGUAGE sql", Created},
        {"CREATE FUNCTION o4() RETURNS cstring AS 'select 1' LANGUAGE sql",
         "error 42P13 SQL functions cannot return type cstring / "},
    });
}

// A name of the body that no table column takes is a parameter, also as
// function.parameter; parameter.field selects from a composite parameter.
TEST_F(SqlFunction, ParameterNamesResolveWhereNoColumnTakesThem)
{
    // The types tell which x was found. In n2 the parameter is text and the result int, so success
    // means that the integer column was taken; n3 has the same signature but no table, finds the
    // parameter and is refused. n5 qualifies with n4, which does exist as a function, yet only the
    // name of the function being defined works. In n14 the second parameter has no name and can be
    // reached only as $2.
    expect_outcomes(*db_, {table("tn")}, {
        {"CREATE FUNCTION n1(x int, y int) RETURNS int AS 'select x * 10 + y' LANGUAGE sql", Created},
        /* A column of the query wins over a parameter: x here is tn.x, an integer. */
        {"CREATE FUNCTION n2(x text) RETURNS int AS 'select x from tn' LANGUAGE sql", Created},
        {"CREATE FUNCTION n3(x text) RETURNS int AS 'select x' LANGUAGE sql",
         mismatch("integer", "Actual return type is text.")},
        /* Qualified with the function's name it is the parameter again. */
        {"CREATE FUNCTION n4(x text) RETURNS text AS 'select n4.x from tn' LANGUAGE sql", Created},
        {"CREATE FUNCTION n5(x text) RETURNS int AS 'select n4.x from tn' LANGUAGE sql",
         "error 42P01 missing FROM-clause entry for table \"n4\" / "},
        /* Fields of a composite parameter, also under the function's name. */
        {"CREATE FUNCTION n6(r tn) RETURNS int AS 'select r.x' LANGUAGE sql", Created},
        {"CREATE FUNCTION n7(r tn) RETURNS int AS 'select n7.r.a' LANGUAGE sql", Created},
        {"CREATE FUNCTION n8(r tn) RETURNS int AS 'select nosuch.r.a' LANGUAGE sql",
         "error 42P01 missing FROM-clause entry for table \"r\" / "},
        {"CREATE FUNCTION n9(r tn) RETURNS int AS 'select r.nosuch' LANGUAGE sql",
         "error 42P01 missing FROM-clause entry for table \"r\" / "},
        {"CREATE FUNCTION n10(r tn) RETURNS tn AS 'select r.*' LANGUAGE sql", Created},
        {"CREATE FUNCTION n11(r tn) RETURNS tn AS 'select n11.r' LANGUAGE sql", Created},
        /* Names match exactly; an unknown one is the usual column error. */
        {"CREATE FUNCTION n12(\"X\" int) RETURNS int AS 'select x' LANGUAGE sql",
         "error 42703 column \"x\" does not exist / "},
        {"CREATE FUNCTION n13(\"X\" int) RETURNS int AS 'select \"X\"' LANGUAGE sql", Created},
        {"CREATE FUNCTION n14(a int, int) RETURNS int AS 'select a + $2' LANGUAGE sql", Created},
        {"CREATE FUNCTION n15(a int) RETURNS int AS 'select a.b.c.d' LANGUAGE sql",
         "error 0A000 cross-database references are not implemented: a.b.c.d / "},
    });
}

TEST_F(SqlFunction, CallsReturnTheBodysResult)
{
    // The rows are inserted before any call, and the reads without ORDER BY, such as the one in
    // col, count on getting them back in insertion order.
    std::vector<std::string> lines = replies(*db_, {
        table("tc"), "INSERT INTO tc VALUES (1, 2)", "INSERT INTO tc VALUES (3, 4)",
        "CREATE FUNCTION f(x int, y int) RETURNS int AS 'select x * 10 + y' LANGUAGE sql",
        "CREATE FUNCTION g(x int, y int) RETURNS int AS 'select g.y - $1' LANGUAGE sql",
        /* Not inlined (a FROM clause): the handler runs them. */
        "CREATE FUNCTION col(x int) RETURNS int AS 'select x from tc' LANGUAGE sql",
        "CREATE FUNCTION par(x int) RETURNS int AS 'select par.x + a from tc where a = 3' LANGUAGE sql",
        "CREATE FUNCTION fld(r tc) RETURNS int AS 'select r.x + 0 from tc where a = 1' LANGUAGE sql",
        "CREATE FUNCTION nothing(k int) RETURNS int AS 'select a from tc where a = k' LANGUAGE sql",
        "CREATE FUNCTION row1() RETURNS tc AS 'select 5, 6 from tc where a = 1' LANGUAGE sql",
        /* Read-only ones run under the caller's snapshot; an immutable one is evaluated while planning. */
        "CREATE FUNCTION stab(k int) RETURNS int AS 'select x from tc where a = k' LANGUAGE sql STABLE",
        "CREATE FUNCTION imm(k int) RETURNS int AS 'select x from tc where a = k' LANGUAGE sql IMMUTABLE",
    }, {
        "SELECT f(1, 2), g(1, 2), f(NULL, 2)",
        /* The first row of several; none gives null; the table's x wins over the parameter. */
        "SELECT col(10), par(10), nothing(2), nothing(3)",
        "SELECT fld(tc) FROM tc",
        "SELECT (row1()).x, (row1()).a",
        "SELECT stab(3), imm(1), stab(a) FROM tc",
    });
    // A "T" line gives for each column its name, table OID, column number, type OID, type length,
    // type modifier and format, so 0:0:23:4:-1:0 is a computed int4 in text format. The values of
    // the first statement are 1 * 10 + 2 = 12, 2 - 1 = 1, and NULL because NULL * 10 is null. In
    // the second, par(10) adds a = 3 to its parameter and gives 13. row1() builds the row a = 5, x
    // = 6, which is read back as x and then a.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "T f:0:0:23:4:-1:0 g:0:0:23:4:-1:0 f:0:0:23:4:-1:0", "D 12|1|NULL", "C SELECT 1", "--",
                         "T col:0:0:23:4:-1:0 par:0:0:23:4:-1:0 nothing:0:0:23:4:-1:0 nothing:0:0:23:4:-1:0",
                         "D 2|13|NULL|3", "C SELECT 1", "--",
                         "T fld:0:0:23:4:-1:0", "D 2", "D 4", "C SELECT 2", "--",
                         "T x:0:0:23:4:-1:0 a:0:0:23:4:-1:0", "D 6|5", "C SELECT 1", "--",
                         "T stab:0:0:23:4:-1:0 imm:0:0:23:4:-1:0 stab:0:0:23:4:-1:0", "D 4|2|2", "D 4|2|4",
                         "C SELECT 2", "--",
                     }));
}

// A volatile function's statements run in order, each seeing what the ones
// before it did; a void function returns null.
TEST_F(SqlFunction, StatementsOfAVolatileBodySeeEachOther)
{
    // The calls are statements of their own, run in this order, and the final SELECT reads what
    // all of them left in tv. It multiplies by 1 to make its columns expressions: a plain column
    // would report the OID of its table in the "T" line, which a fixed expectation cannot name.
    std::vector<std::string> lines = replies(*db_, {
        table("tv"),
        "CREATE FUNCTION add(b int) RETURNS void AS 'insert into tv values (b, b * 2)' LANGUAGE sql",
        "CREATE FUNCTION two(b int) RETURNS int AS "
        "'insert into tv values (b, 0); update tv set x = x + 1 where a = b; select x * 100 + a from tv where a = b' "
        "LANGUAGE sql",
        "CREATE FUNCTION ret(b int) RETURNS int AS 'insert into tv values (b, 7) returning x' LANGUAGE sql",
        /* The rows of a last statement that a void function does not return go nowhere. */
        "CREATE FUNCTION sh() RETURNS void AS 'show work_mem' LANGUAGE sql",
    }, {
        "SELECT add(3), sh()",
        "SELECT two(9)",
        "SELECT ret(4)",
        "SELECT a * 1 AS a, x * 1 AS x FROM tv",
    });
    // add(3) stores (3, 6). two(9) inserts (9, 0), its UPDATE finds that row and makes x 1, and
    // its SELECT gives 1 * 100 + 9 = 109. ret(4) stores (4, 7) and returns the 7. Type OID 2278 is
    // void, whose value arrives as NULL.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "T add:0:0:2278:4:-1:0 sh:0:0:2278:4:-1:0", "D NULL|NULL", "C SELECT 1", "--",
                         "T two:0:0:23:4:-1:0", "D 109", "C SELECT 1", "--",
                         "T ret:0:0:23:4:-1:0", "D 7", "C SELECT 1", "--",
                         "T a:0:0:23:4:-1:0 x:0:0:23:4:-1:0", "D 3|6", "D 9|1", "D 4|7", "C SELECT 3", "--",
                     }));
}

// A set-returning function in the select list multiplies the rows of the query: two rows of tset
// with two results each give four. An empty set gives no row at all, unlike the scalar function of
// the previous calls test, which gives one null. As there, a + 0 keeps the table's OID out of the
// "T" line.
TEST_F(SqlFunction, SetResultsComeRowByRow)
{
    std::vector<std::string> lines = replies(*db_, {
        table("tset"), "INSERT INTO tset VALUES (1, 2)", "INSERT INTO tset VALUES (3, 4)",
        "CREATE FUNCTION s() RETURNS SETOF int AS 'select x from tset' LANGUAGE sql",
        "CREATE FUNCTION rows() RETURNS SETOF tset AS 'select * from tset' LANGUAGE sql",
        "CREATE FUNCTION empty() RETURNS SETOF int AS 'select x from tset where a < 0' LANGUAGE sql",
    }, {
        "SELECT s()",
        "SELECT (rows()).x",
        "SELECT a + 0 AS a, s() FROM tset",
        "SELECT empty()",
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "T s:0:0:23:4:-1:0", "D 2", "D 4", "C SELECT 2", "--",
                         "T x:0:0:23:4:-1:0", "D 2", "D 4", "C SELECT 2", "--",
                         "T a:0:0:23:4:-1:0 s:0:0:23:4:-1:0", "D 1|2", "D 1|4", "D 3|2", "D 3|4", "C SELECT 4",
                         "--",
                         "T empty:0:0:23:4:-1:0", "C SELECT 0", "--",
                     }));
}

// Polymorphic arguments take the types of the call, in the planner's
// inlining and in the handler alike.
TEST_F(SqlFunction, PolymorphicArgumentsTakeTheCallsTypes)
{
    // same is simple enough to be inlined by the planner, while SECURITY DEFINER keeps same_def
    // and first out of inlining, so the handler has to resolve their types. The casts to text are
    // needed because a bare string literal has no definite type for anyelement to take.
    std::vector<std::string> lines = replies(*db_, {
        "CREATE FUNCTION same(anyelement) RETURNS anyelement AS 'select $1' LANGUAGE sql",
        "CREATE FUNCTION same_def(v anyelement) RETURNS anyelement AS 'select v' LANGUAGE sql SECURITY DEFINER",
        "CREATE FUNCTION first(anyarray) RETURNS anyelement AS 'select $1[1]' LANGUAGE sql SECURITY DEFINER",
    }, {
        "SELECT same(3), same('a'::text), same_def(4), same_def('b'::text), first(ARRAY[7, 8])",
    });
    // Type OID 25 is text, with length -1 for a variable-length type. first takes an int4 array,
    // so its result is the element type, 23, and its value the element with subscript 1, which is
    // 7.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "T same:0:0:23:4:-1:0 same:0:0:25:-1:-1:0 same_def:0:0:23:4:-1:0 same_def:0:0:25:-1:-1:0 "
                         "first:0:0:23:4:-1:0",
                         "D 3|a|4|b|7", "C SELECT 1", "--",
                     }));
}

// Each error as "SQLSTATE message | context | internal position:internal query".
std::vector<std::string> call_errors(const Template1 &db, const std::vector<const char *> &setup,
                                     const std::vector<const char *> &calls)
{
    // Errors are gathered from the whole exchange, set-up included. Unlike in replies(), a set-up
    // statement that fails adds an entry of its own and so breaks the comparison.
    return db.run([&] {
        std::vector<const char *> texts = setup;
        texts.insert(texts.end(), calls.begin(), calls.end());
        std::vector<CaughtError> errors;
        (void) simple_query_exchange(texts, &errors);
        std::vector<std::string> out;
        // The position is printed only when it is above 0. An error without a position or a query
        // inside the body therefore ends in " | :".
        for (const CaughtError &e : errors)
            out.push_back(e.sqlstate_text() + " " + e.message + " | " + e.context + " | " +
                          (e.internal_position > 0 ? std::to_string(e.internal_position) : "") + ":" +
                          e.internal_query);
        return out;
    });
}

TEST_F(SqlFunction, ErrorsOfACallNameTheFunctionAndItsStatement)
{
    // The SET has to stand where it does. late, wrong, late2 and wrong2 have bodies that the
    // checks at creation would refuse, so they come after it. The four functions before it are
    // created with checks on, which shows that those checks let a writing STABLE function and a
    // COMMIT pass, and that these are caught only at the call.
    std::vector<std::string> lines = call_errors(*db_, {
        table("te"), "INSERT INTO te VALUES (1, 2)",
        "CREATE FUNCTION z(d int) RETURNS int AS 'select 1; select x / d from te' LANGUAGE sql",
        "CREATE FUNCTION st(b int) RETURNS void AS 'insert into te values (b, 0)' LANGUAGE sql STABLE",
        "CREATE FUNCTION im() RETURNS int AS 'select 1; delete from te returning a' LANGUAGE sql IMMUTABLE",
        "CREATE FUNCTION tx() RETURNS void AS 'select 1; commit' LANGUAGE sql",
        "SET check_function_bodies = off",
        "CREATE FUNCTION late() RETURNS int AS 'select nosuch from te' LANGUAGE sql",
        "CREATE FUNCTION wrong() RETURNS int AS 'select ''a''::text' LANGUAGE sql",
        /* Never inlined: only the handler reads the body. */
        "CREATE FUNCTION late2() RETURNS int AS 'select nosuch from te' LANGUAGE sql SECURITY DEFINER",
        "CREATE FUNCTION wrong2() RETURNS int AS 'select ''a''::text' LANGUAGE sql SECURITY DEFINER",
    }, {
        "SELECT z(0)", "SELECT st(1)", "SELECT im()", "SELECT tx()",
        "SELECT late()", "SELECT wrong()", "SELECT late2()", "SELECT wrong2()",
    });
    // One entry per call, in the order of the calls. Statements of a body count from 1, so the
    // division in the second one is "statement 2". In "8:select nosuch from te" the position is
    // also 1-based: "select " takes seven characters and nosuch starts at the eighth.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "22012 division by zero | SQL function \"z\" statement 2 | :",
                         /* Refused while the statements are prepared, before any runs. */
                         "0A000 INSERT is not allowed in a non-volatile function | SQL function \"st\" during startup | :",
                         "0A000 DELETE is not allowed in a non-volatile function | SQL function \"im\" during startup | :",
                         "0A000 COMMIT is not allowed in a SQL function | SQL function \"tx\" during startup | :",
                         /* The planner's inlining reads a simple body first. */
                         "42703 column \"nosuch\" does not exist | SQL function \"late\" during inlining | "
                         "8:select nosuch from te",
                         "42P13 return type mismatch in function declared to return integer | "
                         "SQL function \"wrong\" during inlining | :",
                         "42703 column \"nosuch\" does not exist | SQL function \"late2\" during startup | "
                         "8:select nosuch from te",
                         "42P13 return type mismatch in function declared to return integer | "
                         "SQL function \"wrong2\" during startup | :",
                     }));
}

// With leave to change the final target list, the check relabels entries to
// the declared types, numbers them by the row's columns and keeps junk
// entries behind; it says when that may change the query's meaning (a
// relabelled sort column, set operations). The junk filter drops the junk.
TEST_F(SqlFunction, TheResultCheckMayFitTheTargetListToTheRow)
{
    // The function supplies only its declared result type. Its own body plays no part, because
    // query is handed to the check in its place.
    struct Check {
        const char *function; // of those created below
        const char *query;
        // The types are OIDs: 23 is int4 and 25 is text. The number after "filter=" counts the
        // columns left once the junk is gone.
        std::string expected; // "modified=<flag> <resno:type[:junk]>... filter=<columns>"
    };
    // A varchar column is relabelled to text in each case that has one, but this counts as a
    // change of meaning only when something depends on the old type. Without a sort the flag stays
    // 0; with "order by 2" on the relabelled column it is 1; with the same sort on b, which is
    // text already, it is 0 again. Sorting by a * 2 needs a third, hidden entry, printed as
    // 3:23:junk, and the filter still has 2 columns.
    const std::vector<Check> checks = {
        {"mrow", "select a, b::varchar from tm", "modified=0 1:23 2:25 filter=2"},
        {"mrow", "select a, b::varchar from tm order by a * 2", "modified=0 1:23 2:25 3:23:junk filter=2"},
        {"mrow", "select a, b::varchar from tm order by 2", "modified=1 1:23 2:25 filter=2"},
        {"mrow", "select a, b from tm order by 2", "modified=0 1:23 2:25 filter=2"},
        {"mtext", "select b::varchar from tm", "modified=0 1:25 filter=1"},
        {"mtext", "select b from tm", "modified=0 1:25 filter=1"},
        {"mtext", "select b::varchar from tm order by 1", "modified=1 1:25 filter=1"},
        {"mtext", "select b::varchar from tm union select 'x'", "modified=1 1:25 filter=1"},
    };
    // The check works on catalog entries and parse trees, so it has to run inside the backend,
    // where the tables and functions are made first. Only the printed lines leave the lambda.
    std::vector<std::string> lines = db_->run([&] {
        (void) simple_query_exchange({
            "CREATE TABLE tm (a int, b text)",
            "CREATE FUNCTION mrow() RETURNS tm AS 'select 1, ''x''::text' LANGUAGE sql",
            "CREATE FUNCTION mtext() RETURNS text AS 'select ''x''::text' LANGUAGE sql",
        });
        std::vector<std::string> out;
        for (const Check &c : checks) {
            Oid fn = LookupFuncName(stringToQualifiedNameList(c.function), 0, nullptr, false);
            // The query is parsed anew for each check because the check may rewrite its target
            // list in place. A tree shared between checks would carry the changes of the one
            // before.
            Query *q = parse_analyze((Node *) linitial(raw_parser(c.query)), c.query, nullptr, 0);
            bool modified = false;
            // Both outputs start out empty, so what is printed comes from the check. The filter is
            // dereferenced below without a test, which relies on the check making one for the row
            // and scalar results used here.
            JunkFilter *filter = nullptr;
            (void) check_sql_fn_retval(fn, get_func_rettype(fn), list_make1(q), &modified, &filter);
            std::string line = "modified=" + std::to_string(modified);
            ListItem *lc;
            // Read from q itself after the call, which is how the changes made in place become
            // visible.
            foreach (lc, q->targetList) {
                TargetEntry *tle = (TargetEntry *) lfirst(lc);
                line += " " + std::to_string(tle->resno) + ":" + std::to_string(exprType((Node *) tle->expr)) +
                        (tle->resjunk ? ":junk" : "");
            }
            out.push_back(line + " filter=" + std::to_string(filter->cleanDesc->natts));
        }
        return out;
    });
    ASSERT_EQ(lines.size(), checks.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < checks.size(); i++)
        EXPECT_EQ(lines[i], checks[i].expected) << checks[i].query;
}

// Calls through the function manager with the set-result information a
// FROM-clause caller gives: a set comes as one store when the caller
// prefers that (or row by row otherwise); a caller that cannot take a set
// is refused.
TEST_F(SqlFunction, ASetComesWholeWhenTheCallerPrefersAStore)
{
    // The function is called directly, as the executor would call it, with a result node that says
    // which ways of returning a set the caller can take. Each set of modes gives exactly one line:
    // the rows, or the error.
    std::vector<std::string> lines = db_->run([] {
        (void) simple_query_exchange({
            "CREATE TABLE tstore (a int, x int)", "INSERT INTO tstore VALUES (1, 2)", "INSERT INTO tstore VALUES (3, 4)",
            "CREATE FUNCTION xs() RETURNS SETOF int AS 'select x from tstore' LANGUAGE sql",
        });
        Oid fn = LookupFuncName(stringToQualifiedNameList("xs"), 0, nullptr, false);
        std::vector<std::string> out;
        ExprContext *econtext = CreateStandaloneExprContext();
        // The function wants a caller that can take both modes, and the preference flag then
        // decides between them. Offering value-per-call alone is refused just like offering
        // nothing.
        const std::vector<int> accepted = {SFRM_ValuePerCall | SFRM_Materialize | SFRM_Materialize_Preferred,
                                           SFRM_ValuePerCall | SFRM_Materialize, SFRM_ValuePerCall, 0};
        for (int modes : accepted) {
            // Resolved anew for each set of modes, since a set-returning function keeps its
            // progress between calls with the resolved function. A shared one could carry state
            // from one round into the next.
            ResolvedFunction finfo;
            fmgr_info(fn, &finfo);
            SetResultInfo rsinfo{};
            // The node is passed as a plain Node pointer, so the type tag is what lets the
            // function recognise it.
            rsinfo.type = T_SetResultInfo;
            rsinfo.econtext = econtext;
            rsinfo.allowedModes = modes;
            FunctionCallFrame frame;
            InitFunctionCallFrame(frame, &finfo, 0, InvalidOid, nullptr, (Node *) &rsinfo);
            // attempt() gives "ok" or the text of the error. When the call raises an error, the
            // push_back at the end of the lambda is not reached, so the error line takes the place
            // of the rows.
            std::string line = attempt([&] {
                std::string rows;
                // Row by row, two rows and the end take three calls. The bound of five keeps the
                // test from looping forever if the end is never reported.
                for (int calls = 0; calls < 5; calls++) {
                    // The function answers through these fields, so they are reset before each
                    // call. Values left from the call before could be mistaken for its answer.
                    rsinfo.returnMode = SFRM_ValuePerCall;
                    rsinfo.isDone = ExprSingleResult;
                    frame.is_null = false;
                    Datum d = FunctionCallInvoke(&frame);
                    // In this mode one call delivers the whole set, so the rows are read from the
                    // store and the loop ends. The descriptor for the slot also comes from the
                    // function.
                    if (rsinfo.returnMode == SFRM_Materialize) {
                        rows += "store:";
                        TupleTableSlot *slot = MakeSingleTupleTableSlot(rsinfo.setDesc);
                        while (tuplestore_gettupleslot(rsinfo.setResult, true, false, slot)) {
                            bool isnull;
                            rows += " " + std::to_string(DatumGetInt32(slot_getattr(slot, 1, &isnull)));
                        }
                        break;
                    }
                    // Tested before the value is used, because the call that reports the end
                    // carries no row.
                    if (rsinfo.isDone == ExprEndResult)
                        break;
                    rows += " " + std::to_string(DatumGetInt32(d));
                }
                out.push_back(rows);
            });
            if (line != "ok")
                out.push_back(line);
        }
        // Passing true has the shut-down callbacks registered in the context run before it is
        // freed.
        FreeExprContext(econtext, true);
        return out;
    });
    // Every value is printed with a space before it, which is why the row-by-row line starts with
    // one.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "store: 2 4",
                         " 2 4",
                         "0A000 set-valued function called in context that cannot accept a set / ",
                         "0A000 set-valued function called in context that cannot accept a set / ",
                     }));
}

// A lazy set call abandoned after its first row is ended by its caller's
// expression context: the next call through the same call site starts the
// body again, where without the shut-down it would go on with row two.
TEST_F(SqlFunction, AnAbandonedLazyCallIsShutDownByItsCaller)
{
    std::vector<std::string> lines = db_->run([] {
        (void) simple_query_exchange({
            "CREATE TABLE tlazy (a int, x int)", "INSERT INTO tlazy VALUES (1, 2)", "INSERT INTO tlazy VALUES (3, 4)",
            "CREATE FUNCTION lazyxs() RETURNS SETOF int AS 'select x from tlazy order by x' LANGUAGE sql",
        });
        Oid fn = LookupFuncName(stringToQualifiedNameList("lazyxs"), 0, nullptr, false);
        std::vector<std::string> out;
        // Both rounds make the same two calls and differ only in whether the context is rescanned
        // between them. The second round is the control: it shows that the call site does remember
        // its place.
        for (bool shut_down : {true, false}) {
            ExprContext *econtext = CreateStandaloneExprContext();
            ResolvedFunction finfo;
            fmgr_info(fn, &finfo);
            SetResultInfo rsinfo{};
            rsinfo.type = T_SetResultInfo;
            rsinfo.econtext = econtext;
            // Without the preference flag the function returns row by row, which leaves a call
            // open between rows for the test to abandon.
            rsinfo.allowedModes = SFRM_ValuePerCall | SFRM_Materialize;
            FunctionCallFrame frame;
            // Resolved function and frame are set up once per round and used for both calls, since
            // the progress of the set is kept with them.
            InitFunctionCallFrame(frame, &finfo, 0, InvalidOid, nullptr, (Node *) &rsinfo);
            std::string rows = shut_down ? "shut down:" : "kept:";
            for (int call = 0; call < 2; call++) {
                rsinfo.returnMode = SFRM_ValuePerCall;
                rsinfo.isDone = ExprSingleResult;
                frame.is_null = false;
                Datum d = FunctionCallInvoke(&frame);
                // "+" means that the function reports more to come. The last row gets it too,
                // because the end is reported only by a further call, which this test never makes.
                rows += " " + std::to_string(DatumGetInt32(d)) + (rsinfo.isDone == ExprMultipleResult ? "+" : ".");
                // The rescan runs the shut-down callbacks registered in the context, and with them
                // the one that ends the open call. It is done after the first call only, so the
                // second call shows its effect.
                if (call == 0 && shut_down)
                    ReScanExprContext(econtext);
            }
            out.push_back(rows);
            // In both rounds the set has not been read to its end when the loop stops, so freeing
            // the context, with callbacks, is what ends the last open call.
            FreeExprContext(econtext, true);
        }
        return out;
    });
    // The rows are sorted by x, so the first is 2 and the second 4. After the shut-down the second
    // call gives 2 again; without it, the call goes on to 4.
    EXPECT_EQ(lines, (std::vector<std::string>{"shut down: 2+ 2+", "kept: 2+ 4+"}));
}

} // namespace
