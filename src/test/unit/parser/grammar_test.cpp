// The grammar: a golden table of SQL texts and their raw trees in the node
// text form, the statement list, the grammar's own errors, syntax errors
// with their positions, and the keyword categories as names.
#include "parse_support.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace {

// Holds the raw parser to expected results given as text. Most tests pass SQL to parse_to_text,
// which yields one tree text per statement, and wrap the call in catch_parse_error or
// collect_messages to look at an error or at the warnings and notices raised on the way. The
// golden table at this path is read by read_golden and serves two tests: one compares its trees,
// the other checks that each statement kind taken from tags.def appears at the top of some tree.
// Setting CORVEX_WRITE_GOLDEN turns the first from a check into a writer of a new table.
const std::string golden_path = std::string(CORVEX_PARSER_TEST_DIR) + "/golden_trees.txt";

// One entry of the golden table: a SQL line and the TREE lines that follow it. trees keeps a
// newline after each text, the form joined_trees produces, so the two can be compared as strings.
struct GoldenCase {
    std::string sql;
    std::string trees; // the statements' texts, one per line
};

// A SQL line opens a new entry and each TREE line is added to the latest one; other lines, and
// TREE lines ahead of the first SQL line, are passed over. A file that cannot be opened gives an
// empty vector, not an error, so callers have to notice that themselves.
std::vector<GoldenCase> read_golden()
{
    std::vector<GoldenCase> cases;
    std::ifstream in(golden_path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SQL: ", 0) == 0) {
            cases.push_back({line.substr(5), ""});
        } else if (line.rfind("TREE: ", 0) == 0 && !cases.empty()) {
            cases.back().trees += line.substr(6) + "\n";
        }
    }
    return cases;
}

class Grammar : public ParserTest {};

// Puts a newline after every tree, the last included, to match GoldenCase::trees; a text without
// statements gives an empty string. Errors are not handled here: GoldenTrees wraps the call in
// catch_parse_error.
std::string joined_trees(const std::string &sql)
{
    std::string result;
    for (const std::string &tree : parse_to_text(sql.c_str()))
        result += tree + "\n";
    return result;
}

TEST_F(Grammar, GoldenTrees)
{
    // The whole table is in memory before the output file is opened, so CORVEX_WRITE_GOLDEN may
    // name the golden file itself without emptying what is still to be read.
    std::vector<GoldenCase> cases = read_golden();
    ASSERT_GT(cases.size(), 50u) << golden_path;
    // CORVEX_WRITE_GOLDEN=path writes the table afresh, to be reviewed by hand.
    const char *rewrite = getenv("CORVEX_WRITE_GOLDEN");
    std::ofstream out;
    if (rewrite)
        out.open(rewrite);
    for (const GoldenCase &c : cases) {
        std::string got;
        auto err = catch_parse_error([&] { got = joined_trees(c.sql); });
        // err->message is streamed only when the assertion fails, that is when err holds an error,
        // so an empty err is never read.
        ASSERT_FALSE(err) << c.sql << ": " << err->message;
        // Only SQL and TREE lines are written, so any other lines of the old table, comments for
        // instance, do not reach the new one.
        if (rewrite) {
            out << "SQL: " << c.sql << "\n";
            size_t start = 0, end;
            // Cuts got at its newlines. With "A\nB\n" the finds return 1 and 3, giving TREE lines
            // for A and B; then start is 4 and the search from the end finds nothing.
            while ((end = got.find('\n', start)) != std::string::npos) {
                out << "TREE: " << got.substr(start, end - start) << "\n";
                start = end + 1;
            }
            continue;
        }
        EXPECT_EQ(got, c.trees) << c.sql;
    }
}

TEST_F(Grammar, StatementLists)
{
    // Three semicolons but two trees: an empty statement adds nothing to the list.
    EXPECT_EQ(parse_to_text("SELECT 1;; SELECT 2;").size(), 2u);
    EXPECT_TRUE(parse_to_text(";").empty());
    EXPECT_TRUE(parse_to_text("").empty());
    EXPECT_TRUE(parse_to_text(" ;; -- only comments\n /* and more */ ;").empty());
    // Parentheses never add a node.
    auto without_locations = [](std::string text) {
        return std::regex_replace(text, std::regex(":location [0-9-]+"), "");
    };
    // The literal 1 sits at offset 7 in the first text and 9 in the second, so the trees can only
    // be equal once the locations are gone.
    EXPECT_EQ(without_locations(parse_to_text("SELECT 1")[0]),
              without_locations(parse_to_text("((SELECT 1))")[0]));
    // TABLE t is SELECT * FROM t but for the star's unknown locations.
    EXPECT_EQ(parse_to_text("TABLE t")[0].find(":location 7"), std::string::npos);
}

// One text and the error it must raise. Trailing members may be left out of a row, and hint then
// takes its default.
struct ErrorCase {
    const char *sql;
    // Null marks a text that must parse without error; message and position are then not looked
    // at.
    const char *sqlstate;
    const char *message;
    // Counted from 1, with 0 for an error that carries no position. In SELECT FROM t the word FROM
    // starts at 8; at the end of input it is one past the length, so the eight characters of
    // SELECT ( give 9.
    int position;
    // Compared only when set; a row without one says nothing about the hint.
    const char *hint = nullptr;
};

// Each text is parsed on its own and its error is compared field by field. Accepted texts stand
// beside refused ones to fix where a limit lies, as with float(53) parsing and float(54) failing.
TEST_F(Grammar, Errors)
{
    // In the first two rows the position tells how NULLS was read: after ORDER BY 1 the error
    // covers NULLS foo from 21, while in SELECT 1 NULLS FIRST the word NULLS passes as the
    // column's name and the error falls on FIRST at 16.
    const std::vector<ErrorCase> cases = {
        {"SELECT 1 ORDER BY 1 NULLS foo", "42601", "syntax error at or near \"NULLS foo\"", 21},
        {"SELECT 1 NULLS FIRST", "42601", "syntax error at or near \"FIRST\"", 16},
        {"SELECT (", "42601", "syntax error at end of input", 9},
        {"SELECT FROM t", "42601", "syntax error at or near \"FROM\"", 8},
        {"SELECT 1 FROM u INTO t", "42601", "syntax error at or near \"INTO\"", 17},
        {"SELECT a < b < c", "42601", "syntax error at or near \"<\"", 14},
        {"SELECT a LIKE b LIKE c", "42601", "syntax error at or near \"LIKE\"", 17},
        {"SELECT a IS DISTINCT FROM b IS NULL", "42601", "syntax error at or near \"IS\"", 29},
        {"SELECT x BETWEEN 1 AND 2 IS NULL", "42601", "syntax error at or near \"NULL\"", 29},
        {"SELECT a ! IS NULL", "42601", "syntax error at or near \"NULL\"", 15},
        {"SELECT 1..2", "42601", "syntax error at or near \"..\"", 9},
        {"SELECT \\", "42601", "syntax error at or near \"\\\"", 8},
        {"SELECT 1 LIMIT 1 LIMIT 2", "42601", "syntax error at or near \"LIMIT\"", 18},
        {"(SELECT 1 LIMIT 1) LIMIT 2", "42601", "multiple LIMIT clauses not allowed", 26},
        {"(SELECT 1 OFFSET 1) OFFSET 2", "42601", "multiple OFFSET clauses not allowed", 28},
        {"(SELECT 1 ORDER BY 1) ORDER BY 2", "42601", "multiple ORDER BY clauses not allowed", 32},
        {"WITH a AS (SELECT 1) (WITH b AS (SELECT 2) SELECT 3)", "42601",
         "multiple WITH clauses not allowed", 1},
        {"SELECT 1 LIMIT 2, 3", "42601", "LIMIT #,# syntax is not supported", 10},
        {"SELECT * FROM (SELECT 1)", "42601", "subquery in FROM must have an alias", 15},
        {"SELECT * FROM (VALUES (1))", "42601", "VALUES in FROM must have an alias", 15},
        {"SELECT f() OVER (ROWS BETWEEN CURRENT ROW AND 1 PRECEDING)", "42P20",
         "frame starting from current row cannot have preceding rows", 47},
        {"SELECT f() OVER (ROWS BETWEEN 1 FOLLOWING AND CURRENT ROW)", "42P20",
         "frame starting from following row cannot have preceding rows", 47},
        {"SELECT f() OVER (ROWS BETWEEN UNBOUNDED FOLLOWING AND CURRENT ROW)", "42P20",
         "frame start cannot be UNBOUNDED FOLLOWING", 31},
        {"SELECT f() OVER (ROWS BETWEEN CURRENT ROW AND UNBOUNDED PRECEDING)", "42P20",
         "frame end cannot be UNBOUNDED PRECEDING", 47},
        {"SELECT f() OVER (ROWS UNBOUNDED FOLLOWING)", "42P20",
         "frame start cannot be UNBOUNDED FOLLOWING", 23},
        {"SELECT f() OVER (ROWS 1 FOLLOWING)", "42P20",
         "frame starting from following row cannot end with current row", 23},
        {"SELECT f() OVER (RANGE BETWEEN 1 PRECEDING AND CURRENT ROW)", "0A000",
         "RANGE PRECEDING is only supported with UNBOUNDED", 18},
        {"SELECT f() OVER (RANGE BETWEEN CURRENT ROW AND 1 FOLLOWING)", "0A000",
         "RANGE FOLLOWING is only supported with UNBOUNDED", 18},
        {"SELECT * FROM a.b.c.d", "42601", "improper qualified name (too many dotted names): a.b.c.d", 15},
        {"SELECT * FROM a.b[1]", "42601", "syntax error at end of input", 21},
        {"SELECT t.*.x", "42601", "improper use of \"*\" at end of input", 13},
        {"SELECT a::float(0)", "22023", "precision for type float must be at least 1 bit", 17},
        {"SELECT a::float(54)", "22023", "precision for type float must be less than 54 bits", 17},
        {"SELECT a::float(53), 1", nullptr, nullptr, 0},
        {"SELECT a::interval(3) second(2)", "42601", "interval precision specified twice", 11},
        {"SELECT INTERVAL (3) '1 day' HOUR TO SECOND (3)", "42601", "interval precision specified twice", 8},
        {"SELECT foo(1, x := 1) '1'", "42601", "type modifier cannot have parameter name", 15},
        {"SELECT ROW() OVERLAPS ROW(a, b)", "42601",
         "wrong number of parameters on left side of OVERLAPS expression", 14},
        {"SELECT ROW(a, b) OVERLAPS ROW(a, b, c)", "42601",
         "wrong number of parameters on right side of OVERLAPS expression", 18},
        {"SELECT UNIQUE (SELECT 1)", "0A000", "UNIQUE predicate is not yet implemented", 8},
        {"UPDATE t SET (a, b) = (1)", "42601", "number of columns does not match number of values", 14},
        {"SELECT between(1)", "42601", "syntax error at or near \"(\"", 15},
        {"SELECT * FROM left", "42601", "syntax error at end of input", 19},
        {"SELECT select FROM t", "42601", "syntax error at or near \"select\"", 8},
        {"SELECT 1 AS select, left(a, 1) AS left, 2 between", "42601", "syntax error at end of input", 50},
        // The utility statements.
        {"CREATE ROLE r nosuch", "42601", "unrecognized role option \"nosuch\"", 15},
        {"CREATE ROLE r LOGIN SuperUser \"SuperUser\"", "42601",
         "unrecognized role option \"SuperUser\"", 31},
        {"ALTER USER u nologin NOINHERIT noinherit2", "42601",
         "unrecognized role option \"noinherit2\"", 32},
        {"SET CATALOG 'x'", "0A000", "current database cannot be changed", 13},
        {"SET TIME ZONE INTERVAL '1' DAY TO HOUR", "42601",
         "time zone interval must be HOUR or HOUR TO MINUTE", 28},
        {"SET TIME ZONE INTERVAL '1' SECOND", "42601",
         "time zone interval must be HOUR or HOUR TO MINUTE", 28},
        // The check is on the field bits: MINUTE alone lies within them.
        {"SET TIME ZONE INTERVAL '1' MINUTE", nullptr, nullptr, 0},
        {"SET TIME ZONE INTERVAL(2) '1' HOUR TO SECOND(3)", "42601",
         "interval precision specified twice", 15},
        {"SET TIME ZONE INTERVAL(2) '1' HOUR TO MINUTE", nullptr, nullptr, 0},
        {"COMMENT ON OPERATOR + (int) IS 'x'", "42601", "missing argument", 27,
         "Use NONE to denote the missing argument of a unary operator."},
        {"COMMENT ON OPERATOR + (NONE, NONE) IS 'x'", "42601",
         "syntax error at or near \"NONE\"", 30},
        {"VACUUM (FULL, ANALYZE) VERBOSE t", "42601", "syntax error at or near \"VERBOSE\"", 24},
        {"FETCH ALL 3 c", "42601", "syntax error at or near \"3\"", 11},
        // A count beyond 32 bits is a 64-bit integer: no fraction, no exponent, nothing past 64 bits.
        {"FETCH 1.5 c", "42601", "syntax error at or near \"1.5\"", 7},
        {"MOVE ABSOLUTE 1e3 IN c", "42601", "syntax error at or near \"1e3\"", 15},
        {"FETCH 9223372036854775808 c", "22003", "value \"9223372036854775808\" is out of range for type bigint", 7},
        {"MOVE BACKWARD -9223372036854775808 c", "22003",
         "value \"-9223372036854775808\" is out of range for type bigint", 15},
        {"GRANT SELECT ON t TO r WITH ADMIN OPTION", "42601", "syntax error at or near \"ADMIN\"", 29},
        {"CREATE VIEW v AS SELECT 1 WITH LOCAL CHECK OPTION", "0A000",
         "WITH CHECK OPTION is not implemented", 0},
        {"CREATE VIEW v AS SELECT 1 WITH CHECK OPTION", "0A000", "WITH CHECK OPTION is not implemented", 0},
        {"CREATE TABLE t (a int REFERENCES p MATCH PARTIAL)", "0A000",
         "MATCH PARTIAL not yet implemented", 36},
        {"CREATE TABLE t (a text COLLATE x NOT NULL COLLATE y)", "42601",
         "multiple COLLATE clauses not allowed", 43},
        {"CREATE TABLE t (UNIQUE (a) NOT DEFERRABLE INITIALLY DEFERRED)", "42601",
         "constraint declared INITIALLY DEFERRED must be DEFERRABLE", 43},
        {"CREATE TABLE t (UNIQUE (a) INITIALLY DEFERRED NOT DEFERRABLE)", "42601",
         "constraint declared INITIALLY DEFERRED must be DEFERRABLE", 47},
        {"CREATE TABLE t (UNIQUE (a) DEFERRABLE NOT DEFERRABLE)", "42601",
         "conflicting constraint properties", 39},
        {"CREATE TABLE t (UNIQUE (a) INITIALLY IMMEDIATE DEFERRABLE INITIALLY DEFERRED)", "42601",
         "conflicting constraint properties", 59},
        // A refused attribute is reported where the attribute set begins: after the
        // symbol before it.
        {"CREATE TABLE t (UNIQUE (a) DEFERRABLE DEFERRABLE NOT VALID)", "0A000",
         "UNIQUE constraints cannot be marked NOT VALID", 26},
        {"CREATE TABLE t (FOREIGN KEY (a) REFERENCES p NO INHERIT)", "0A000",
         "FOREIGN KEY constraints cannot be marked NO INHERIT", 44},
        {"CREATE TABLE t (CHECK (a) INITIALLY DEFERRED)", "0A000",
         "CHECK constraints cannot be marked DEFERRABLE", 25},
        {"CREATE TABLE t (EXCLUDE (a WITH =) NOT VALID)", "0A000",
         "EXCLUDE constraints cannot be marked NOT VALID", 34},
        {"CREATE TABLE t (PRIMARY KEY (a) NO INHERIT)", "0A000",
         "PRIMARY KEY constraints cannot be marked NO INHERIT", 31},
        {"CREATE TRIGGER tg AFTER INSERT OR DELETE OR INSERT ON t EXECUTE PROCEDURE f()", "42601",
         "duplicate trigger events specified at or near \"INSERT\"", 45},
        {"CREATE TRIGGER tg AFTER UPDATE OR UPDATE OF a ON t EXECUTE PROCEDURE f()", "42601",
         "duplicate trigger events specified at or near \"ON\"", 47},
        {"CREATE CONSTRAINT TRIGGER ct AFTER INSERT ON t NOT VALID FOR EACH ROW EXECUTE PROCEDURE f()",
         "0A000", "TRIGGER constraints cannot be marked NOT VALID", 46},
        {"CREATE CONSTRAINT TRIGGER ct AFTER INSERT ON t NO INHERIT FOR EACH ROW EXECUTE PROCEDURE f()",
         "0A000", "TRIGGER constraints cannot be marked NO INHERIT", 46},
        {"CREATE CONSTRAINT TRIGGER ct AFTER INSERT ON t FOR EACH STATEMENT EXECUTE PROCEDURE f()",
         "42601", "syntax error at or near \"STATEMENT\"", 57},
        {"CREATE ASSERTION a CHECK (true)", "0A000", "CREATE ASSERTION is not yet implemented", 0},
        {"CREATE ASSERTION a CHECK (true) NOT VALID", "0A000",
         "ASSERTION constraints cannot be marked NOT VALID", 31},
        {"DROP ASSERTION a CASCADE", "0A000", "DROP ASSERTION is not yet implemented", 0},
        {"CREATE TYPE a.b.c.d AS (x int)", "42601",
         "improper qualified name (too many dotted names): a.b.c.d", 13},
        {"CREATE TABLE t (a int CHECK (a > 0) NOT VALID)", "42601",
         "syntax error at or near \"VALID\"", 41},
        {"ALTER TYPE w.x.y.z ADD ATTRIBUTE a int", "42601",
         "improper qualified name (too many dotted names): w.x.y.z", 12},
        {"ALTER TYPE x.y.z ADD ATTRIBUTE a int", nullptr, nullptr, 0},
        {"ALTER TABLE t", "42601", "syntax error at end of input", 14},
        {"ALTER TABLE t ADD a int,", "42601", "syntax error at end of input", 25},
        {"ALTER TABLE t ENABLE TRIGGER", "42601", "syntax error at end of input", 29},
        {"ALTER TABLE t ALTER a SET STATISTICS 1.5", "42601", "syntax error at or near \"1.5\"", 38},
        {"ALTER TABLE t OPTIONS ()", "42601", "syntax error at or near \")\"", 24},
        {"ALTER TABLE t OPTIONS (DROP a 'x')", "42601", "syntax error at or near \"'x'\"", 31},
        {"ALTER TYPE ty ADD ATTRIBUTE a int NOT NULL", "42601", "syntax error at or near \"NOT\"", 35},
        {"ALTER INDEX ONLY i SET TABLESPACE ts", "42601", "syntax error at or near \"ONLY\"", 13},
        {"CREATE INDEX ON t ()", "42601", "syntax error at or near \")\"", 20},
        {"CREATE INDEX i ON t USING (a)", "42601", "syntax error at or near \"(\"", 27},
        {"COPY (SELECT 1) FROM 'f'", "42601", "syntax error at or near \"FROM\"", 17},
        {"COPY t TO 'f' (format)", nullptr, nullptr, 0},
        {"COPY t TO 'f' ()", "42601", "syntax error at or near \")\"", 16},
        {"COPY t FROM 'f' FORCE QUOTE", "42601", "syntax error at end of input", 28},
        {"ALTER SEQUENCE s", "42601", "syntax error at end of input", 17},
        {"CREATE SEQUENCE s OWNED BY", "42601", "syntax error at end of input", 27},
        {"CREATE FUNCTION f(INOUT x int) RETURNS TABLE (y int) AS 'x' LANGUAGE sql", "42601",
         "OUT and INOUT arguments aren't allowed in TABLE functions", 0},
        {"CREATE FUNCTION f(OUT x int) RETURNS TABLE (y int) AS 'x' LANGUAGE sql", "42601",
         "OUT and INOUT arguments aren't allowed in TABLE functions", 0},
        {"CREATE FUNCTION f(VARIADIC x int[], IN y int) RETURNS TABLE (z int) AS 'x'", nullptr, nullptr, 0},
        {"CREATE FUNCTION f() RETURNS TABLE () AS 'x'", "42601", "syntax error at or near \")\"", 36},
        {"CREATE FUNCTION f() RETURNS int", "42601", "syntax error at end of input", 32},
        {"CREATE FUNCTION f() AS 'a', 'b', 'c'", "42601", "syntax error at or near \",\"", 32},
        {"CREATE FUNCTION f() STRICT SET TRANSACTION READ ONLY", "42601",
         "syntax error at or near \"READ\"", 44},
        {"ALTER FUNCTION f() RESTRICT", "42601", "syntax error at or near \"RESTRICT\"", 20},
        {"ALTER FUNCTION f() WINDOW", "42601", "syntax error at or near \"WINDOW\"", 20},
        {"CREATE LANGUAGE l HANDLER", "42601", "syntax error at end of input", 26},
        {"CREATE LANGUAGE l INLINE i", "42601", "syntax error at or near \"INLINE\"", 19},
        {"CREATE EXTENSION e VERSION", "42601", "syntax error at end of input", 27},
        {"ALTER EXTENSION e ADD INDEX i", "42601", "syntax error at or near \"INDEX\"", 23},
        {"ALTER FOREIGN DATA WRAPPER w", "42601", "syntax error at end of input", 29},
        {"ALTER SERVER s", "42601", "syntax error at end of input", 15},
        {"CREATE SERVER s FOREIGN DATA WRAPPER w OPTIONS (SET a 'b')", "42601",
         "syntax error at or near \"a\"", 53},
        {"CREATE FOREIGN TABLE ft (CHECK (a > 0)) SERVER s", "42601",
         "syntax error at or near \"CHECK\"", 26},
        {"CREATE TEMP FOREIGN TABLE ft () SERVER s", "42601", "syntax error at or near \"FOREIGN\"", 13},
        // DROP is an option's name where no change is allowed.
        {"CREATE USER MAPPING FOR bob SERVER s OPTIONS (DROP a)", "42601",
         "syntax error at or near \"a\"", 52},
        {"ALTER USER MAPPING FOR bob SERVER s", "42601", "syntax error at end of input", 36},
    };
    for (const ErrorCase &c : cases) {
        auto err = catch_parse_error([&] { parse_to_text(c.sql); });
        if (c.sqlstate == nullptr) {
            EXPECT_FALSE(err) << c.sql << ": " << err->message;
            continue;
        }
        // Fatal because the lines below read through err; a text that parses by mistake ends the
        // whole test here, leaving later rows unrun.
        ASSERT_TRUE(err) << c.sql;
        EXPECT_EQ(err->sqlstate, c.sqlstate) << c.sql;
        EXPECT_EQ(err->message, c.message) << c.sql;
        // A row expecting 0 requires that the error has no position, as for CREATE ASSERTION a
        // CHECK (true); it is not a wildcard.
        EXPECT_EQ(err->position, c.position) << c.sql;
        if (c.hint != nullptr) {
            EXPECT_EQ(err->hint, c.hint) << c.sql;
        }
    }
}

// The statement kinds of the node catalogue: the names ending in "Stmt"
// among the statement tags, but for the planned statement and the
// set-operation node, which the grammar never returns as a statement.
std::map<int, std::string> statement_kinds()
{
    // Keyed by tag number, the same number nodeTag returns, so that the set of produced tags can
    // be checked against it.
    std::map<int, std::string> kinds;
    std::ifstream in(std::string(CORVEX_PARSER_TEST_DIR) + "/../../../include/nodes/defs/tags.def");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        // regex_match has to fit the whole line: digits, one space and a name of letters and
        // underscores ending in Stmt. A line such as "12 FooStmt" gives 12 in m[1] and FooStmt in
        // m[2]; anything more on the line, a comment included, drops it.
        if (!std::regex_match(line, m, std::regex("([0-9]+) ([A-Za-z_]+Stmt)")))
            continue;
        if (m[2] == "PlannedStmt" || m[2] == "SetOperationStmt")
            continue;
        kinds[std::stoi(m[1])] = m[2];
    }
    return kinds;
}

// Compares two sets in both directions: the kinds named in tags.def and the tags of the trees the
// golden texts give. A new statement node therefore fails this test until the golden table has a
// text that produces it.
TEST_F(Grammar, EveryStatementKindHasAGoldenTree)
{
    std::map<int, std::string> kinds = statement_kinds();
    // Without this floor an unreadable tags.def would leave no kinds, and the first loop below
    // would have nothing to check.
    ASSERT_GT(kinds.size(), 80u);
    std::set<int> produced;
    for (const GoldenCase &c : read_golden()) {
        ListItem *cell;
        // Only the list's own elements are counted, so a statement nested in another, such as the
        // query of an EXPLAIN, does not serve as an example of its kind.
        foreach (cell, raw_parser(c.sql.c_str()))
            produced.insert(nodeTag(lfirst(cell)));
    }
    for (const auto &[tag, name] : kinds)
        EXPECT_EQ(produced.count(tag), 1u) << "no golden tree makes a " << name;
    // The other direction: a tag that the parser returned but statement_kinds left out.
    // PlannedStmt and SetOperationStmt are left out there, so either one at the top of a tree
    // fails here.
    for (int tag : produced)
        EXPECT_EQ(kinds.count(tag), 1u) << "a golden tree's statement of tag " << tag
                                        << " is not a statement kind";
}

TEST_F(Grammar, GlobalTemporaryWarns)
{
    auto warnings = collect_messages([&] { parse_to_text("SELECT 1 INTO GLOBAL TEMP t"); });
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, WARNING);
    EXPECT_EQ(warnings[0].sqlstate, "01000");
    EXPECT_EQ(warnings[0].message, "GLOBAL is deprecated in temporary table creation");
    // GLOBAL follows the 14 characters of "SELECT 1 INTO ", hence 15.
    EXPECT_EQ(warnings[0].position, 15);
}

TEST_F(Grammar, GlobalTemporaryTableWarns)
{
    // Three statements that can each carry the word: CREATE TABLE, CREATE TABLE AS and CREATE
    // VIEW. In each, GLOBAL comes right after "CREATE ", so the expected position is 8 for all.
    for (const char *sql : {"CREATE GLOBAL TEMPORARY TABLE t (a int)", "CREATE GLOBAL TEMP TABLE t AS SELECT 1",
                            "CREATE GLOBAL TEMP VIEW v AS SELECT 1"}) {
        std::vector<std::string> trees;
        auto warnings = collect_messages([&] { trees = parse_to_text(sql); });
        ASSERT_EQ(warnings.size(), 1u) << sql;
        EXPECT_EQ(warnings[0].level, WARNING);
        EXPECT_EQ(warnings[0].sqlstate, "01000");
        EXPECT_EQ(warnings[0].message, "GLOBAL is deprecated in temporary table creation");
        EXPECT_EQ(warnings[0].position, 8) << sql;
        ASSERT_EQ(trees.size(), 1u) << sql;
        // The word only draws a warning: the tree must still mark the relation as temporary.
        EXPECT_NE(trees[0].find(":relpersistence t"), std::string::npos) << sql;
    }
}

TEST_F(Grammar, RecheckNotice)
{
    const char *with = "CREATE OPERATOR CLASS c FOR TYPE int USING gist AS OPERATOR 1 < RECHECK, "
                       "OPERATOR 2 = (int, int) FOR SEARCH RECHECK";
    // The same text as above with both RECHECK words taken out, to have a tree to compare with. An
    // edit to one text must be made in the other.
    const char *without = "CREATE OPERATOR CLASS c FOR TYPE int USING gist AS OPERATOR 1 <, "
                          "OPERATOR 2 = (int, int) FOR SEARCH";
    std::vector<std::string> trees;
    auto notices = collect_messages([&] { trees = parse_to_text(with); });
    ASSERT_EQ(notices.size(), 2u);
    for (const ParseReport &n : notices) {
        EXPECT_EQ(n.level, NOTICE);
        EXPECT_EQ(n.sqlstate, "0A000");
        EXPECT_EQ(n.message, "RECHECK is no longer required");
        EXPECT_EQ(n.hint, "Update your data type.");
    }
    // The notices come in text order and point at the word RECHECK itself: the first has 64
    // characters before it, the second 108.
    EXPECT_EQ(notices[0].position, 65);
    EXPECT_EQ(notices[1].position, 109);
    // Nothing of RECHECK reaches the tree (the later locations move by its width).
    auto without_locations = [](const std::string &text) {
        return std::regex_replace(text, std::regex(":location [0-9-]+"), "");
    };
    std::vector<std::string> plain = parse_to_text(without);
    ASSERT_EQ(trees.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    // Without the first " RECHECK" everything behind it stands eight characters earlier, so the
    // raw texts differ in their locations alone.
    EXPECT_EQ(without_locations(trees[0]), without_locations(plain[0]));
}

TEST_F(Grammar, StackLimit)
{
    // The parser's stacks hold 10000 entries; deeper nesting is refused.
    std::string shallow = "SELECT " + std::string(2000, '(') + "1" + std::string(2000, ')');
    // Two thousand open parentheses fit within the limit, which shows that the refusal below comes
    // from depth and not from the parentheses as such.
    EXPECT_FALSE(catch_parse_error([&] { parse_to_text(shallow.c_str()); }));
    // All 12000 opening parentheses come before the first closing one, so no level is finished in
    // between and the limit is passed.
    std::string deep = "SELECT " + std::string(12000, '(') + "1" + std::string(12000, ')');
    auto err = catch_parse_error([&] { parse_to_text(deep.c_str()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate, "42601");
    // The limit is met at an opening parenthesis, before the parser gets to the 1; the error has
    // the syntax error SQLSTATE although the text is well formed.
    EXPECT_EQ(err->message, "memory exhausted at or near \"(\"");
}

// A function's SET and RESET options hold whole setting statements, which the
// text form of their option element cannot show: they are looked at here.
TEST_F(Grammar, FunctionSettingOptions)
{
    struct Case {
        const char *sql;
        std::vector<std::string> settings;
    };
    // In these texts SET to a value has kind 0, TO DEFAULT 1, FROM CURRENT 2, RESET of a name 4
    // and RESET ALL 5, the last with no name. Locations count from 0, unlike error positions: in
    // the first statement 40 characters stand before s.
    const std::vector<Case> cases = {
        {"ALTER FUNCTION f(int) SET search_path = s, public RESTRICT",
         {"{VARIABLESETSTMT :kind 0 :name search_path :args ({A_CONST :val \"s\" :location 40} "
          "{A_CONST :val \"public\" :location 43}) :is_local false}"}},
        {"CREATE FUNCTION f() LANGUAGE sql SET x TO DEFAULT SET y FROM CURRENT RESET z RESET ALL AS 'q'",
         {"{VARIABLESETSTMT :kind 1 :name x :args <> :is_local false}",
          "{VARIABLESETSTMT :kind 2 :name y :args <> :is_local false}",
          "{VARIABLESETSTMT :kind 4 :name z :args <> :is_local false}",
          "{VARIABLESETSTMT :kind 5 :name <> :args <> :is_local false}"}},
    };
    for (const Case &c : cases) {
        List *trees = raw_parser(c.sql);
        ASSERT_EQ(list_length(trees), 1) << c.sql;
        Node *stmt = (Node *) linitial(trees);
        // The two statement nodes keep their options in different fields. Whatever is not an
        // AlterFunctionStmt is cast to CreateFunctionStmt unchecked, so a new row has to be one of
        // these two statements.
        List *options = IsA(stmt, AlterFunctionStmt) ? ((AlterFunctionStmt *) stmt)->actions
                                                     : ((CreateFunctionStmt *) stmt)->options;
        std::vector<std::string> got;
        ListItem *cell;
        foreach (cell, options) {
            DefElem *d = (DefElem *) lfirst(cell);
            // Skips options of other kinds, such as LANGUAGE or RESTRICT. RESET is stored under
            // the name set too: the second row expects four texts from two SETs and two RESETs.
            if (strcmp(d->defname, "set") != 0)
                continue;
            ASSERT_TRUE(IsA(d->arg, VariableSetStmt)) << c.sql;
            got.push_back(tree_text(d->arg));
        }
        EXPECT_EQ(got, c.settings) << c.sql;
    }
}

} // namespace
