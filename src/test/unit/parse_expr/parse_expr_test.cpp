// Expression analysis from SQL text on a booted template1: the composite
// forms (IN lists, row comparisons, rows), name resolution errors and their
// cursor positions, the boolean coercion of conditions, the target-list
// limit, and output column names.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/outfuncs.h"
#include "parser/parse_coerce.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_target.h"
#include "parser/parser.h"
#include "support/analysis.h"
#include "support/template1_backend.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One case: the SQL, a text the analysed line must contain, and one it must not.
struct Case {
    const char *sql;
    const char *contains;
    // nullptr when nothing has to be absent; check_cases then skips the second search.
    const char *lacks;
};

class ParseExprTest : public Template1Suite<ParseExprTest> {
  protected:

    // The first-item line of every case, analysed in one backend.
    static std::vector<std::string> run_cases(const std::vector<Case> &cases)
    {
        // The lines come back as plain strings, so the checks run on the test's side and no node
        // tree has to outlive the backend's work.
        return db_->run([&cases] {
            std::vector<std::string> lines;
            // One line per case, in order, which is what lets check_cases pair lines[i] with
            // cases[i].
            for (const Case &c : cases)
                lines.push_back(analyse_first(c.sql));
            return lines;
        });
    }

    static void check_cases(const std::vector<Case> &cases)
    {
        std::vector<std::string> lines = run_cases(cases);
        // Guards the indexing below. With too few lines the last one is printed, since it is the
        // best hint at what stopped the run.
        ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
        for (size_t i = 0; i < cases.size(); i++) {
            // A plain substring search, so the expected texts carry their own delimiters.
            // "{OPEXPR" with its brace does not match inside "{SCALARARRAYOPEXPR", and ":consttype
            // 20 " with its trailing space does not match a longer number that begins with 20.
            EXPECT_NE(lines[i].find(cases[i].contains), std::string::npos) << cases[i].sql << "\n" << lines[i];
            if (cases[i].lacks != nullptr) {
                EXPECT_EQ(lines[i].find(cases[i].lacks), std::string::npos) << cases[i].sql << "\n" << lines[i];
            }
        }
    }

};


// The constants of the list are gathered into one array when there are at least two. IN (1, 2, y)
// therefore holds an array comparison for 1 and 2 with y compared apart, IN (1, y) becomes an OR
// of two comparisons, and IN (1) a single operator. NOT IN turns OR into AND, in the boolean node
// as in useOr.
TEST_F(ParseExprTest, InListsTakeTheArrayFormOnlyForTwoOrMoreConstantElements)
{
    check_cases({
        {"SELECT x IN (1, 2, 3) FROM t", "{SCALARARRAYOPEXPR", "BOOLEXPR"},
        {"SELECT x IN (1, 2, 3) FROM t", ":useOr true", nullptr},
        {"SELECT x IN (1, 2, 3) FROM t", ":array_typeid 1007", nullptr},
        {"SELECT x NOT IN (1, 2) FROM t", ":useOr false", nullptr},
        {"SELECT x IN (1) FROM t", "{OPEXPR", "SCALARARRAYOPEXPR"},
        {"SELECT x IN (1, y) FROM t", "{BOOLEXPR :boolop or", "SCALARARRAYOPEXPR"},
        {"SELECT x NOT IN (1, y) FROM t", "{BOOLEXPR :boolop and", nullptr},
        {"SELECT x IN (1, 2, y) FROM t", "{SCALARARRAYOPEXPR", nullptr},
        {"SELECT (a, b) IN ((1, 2), 3) FROM t", "ERROR 42601 arguments of row IN must all be row expressions", nullptr},
    });
}

// Ordering operators on rows need one node that compares column by column, and rctype tells which
// ordering it is: 1 for <, 4 for >=. Equality splits into an AND of column comparisons and <> into
// an OR. A one-column row falls back to the plain operator. Rows of no columns are an error for =,
// while IS DISTINCT FROM folds them to a constant.
TEST_F(ParseExprTest, RowComparisonsByStrategy)
{
    check_cases({
        {"SELECT (a, b) < (1, 2) FROM t", "{ROWCOMPARE :rctype 1", nullptr},
        {"SELECT (a, b) >= (1, 2) FROM t", "{ROWCOMPARE :rctype 4", nullptr},
        {"SELECT (a, b) = (1, 2) FROM t", "{BOOLEXPR :boolop and", "ROWCOMPARE"},
        {"SELECT (a, b) <> (1, 2) FROM t", "{BOOLEXPR :boolop or", "ROWCOMPARE"},
        {"SELECT ROW(a) < ROW(1) FROM t", "{OPEXPR", "ROWCOMPARE"},
        {"SELECT ROW() = ROW() FROM t", "ERROR 0A000 cannot compare rows of zero length", nullptr},
        {"SELECT (a, b) = (1, 2, 3) FROM t", "ERROR 42601 unequal number of entries in row expressions", nullptr},
        {"SELECT (a, b) IS DISTINCT FROM (1, 2, 3) FROM t", "ERROR 42601 unequal number of entries", nullptr},
        {"SELECT ROW() IS DISTINCT FROM ROW() FROM t", "{CONST", nullptr},
    });
}

// The fields of an anonymous row have no names of their own, so they are numbered from one: f1,
// f2.
TEST_F(ParseExprTest, RowConstructorNamesItsFields)
{
    check_cases({
        {"SELECT ROW(1, 'a')", ":colnames (\"f1\" \"f2\")", nullptr},
        {"SELECT ROW(1, 'a')", ":row_typeid 2249", nullptr},
    });
}

// The number after @ counts characters from 1: "SELECT " takes seven, so an item right behind it
// is at 8. Expected texts without an @ leave the position unchecked. A three-part prefix is
// accepted when it names the connected database, as template1 does here, and refused for any
// other, as for "other".
TEST_F(ParseExprTest, NameResolutionErrorsCarryTheirPositions)
{
    check_cases({
        {"SELECT nosuchcol FROM t", "ERROR 42703 column \"nosuchcol\" does not exist @8", nullptr},
        {"SELECT t.nosuchcol FROM t", "ERROR 42703 column t.nosuchcol does not exist @8", nullptr},
        {"SELECT other.public.t.a FROM t", "ERROR 0A000 cross-database references are not implemented: other.public.t.a @8",
         nullptr},
        {"SELECT template1.qx_catalog.qx_class.relname FROM qx_catalog.qx_class", "{VAR", nullptr},
        {"SELECT qx_catalog.qx_class.nosuch FROM qx_catalog.qx_class",
         "ERROR 42703 column qx_class.nosuch does not exist @8", nullptr},
        {"SELECT a.b.c.d.e FROM t", "ERROR 42601 improper qualified name (too many dotted names): a.b.c.d.e", nullptr},
        {"SELECT $3", "ERROR 42P02 there is no parameter $3 @8", nullptr},
        {"SELECT x = ANY (5) FROM t", "ERROR 42809 op ANY/ALL (array) requires array on right side", nullptr},
        {"SELECT (1).f", "ERROR 42809 column notation .f applied to type integer, which is not a composite type",
         nullptr},
        {"SELECT ARRAY[]", "ERROR 42P18 cannot determine type of empty array", nullptr},
        {"SELECT (t.*).*  FROM t", "ERROR 0A000 row expansion via \"*\" is not supported here", nullptr},
    });
}

// The other analysis units' checks of the issue, reached from SQL text.
TEST_F(ParseExprTest, LiteralsNamesOperatorsAndCastsFromSqlText)
{
    // Integer literals take the smallest type that holds them: 2147483647 is the last int4,
    // 2147483648 the first to need int8, and 9223372036854775808 is past int8 and gets the type of
    // 1.5. IS OF tries its types from left to right and stops at a match: a is int4, so nosuchtype
    // is never looked up, while c matches nothing before it and runs into the error.
    check_cases({
        {"SELECT 2147483647", ":consttype 23 :consttypmod -1 :constcollid 0", nullptr},
        {"SELECT 2147483648", ":consttype 20 ", nullptr},
        {"SELECT 9223372036854775808", ":consttype 1700 ", nullptr},
        {"SELECT 1.5", ":consttype 1700 ", nullptr},
        {"SELECT 'x'", ":consttype 705 :consttypmod -1 :constcollid 0", nullptr},
        {"SELECT a FROM t, t", "ERROR 42712 table name \"t\" specified more than once", nullptr},
        {"SELECT t2.a FROM t, t AS t2", "{VAR", nullptr},
        /* A catalog column's collation is its own: a text column after columns of other types. */
        /* f(rel) of a whole row is the column itself, not a field of a composite value. */
        {"SELECT relname(c) FROM qx_catalog.qx_class c", "{VAR :varno 1 :varattno 1 ", "FIELDSELECT"},
        {"SELECT proargmodes FROM qx_catalog.qx_proc", ":varcollid 0 ", nullptr},
        {"SELECT proargnames FROM qx_catalog.qx_proc", ":vartype 1009 :vartypmod -1 :varcollid 100 ", nullptr},
        {"SELECT 1 + '1'", ":opresulttype 23 ", nullptr},
        {"SELECT 'abc'::varchar(2)", ":funcresulttype 1043 ", nullptr},
        {"SELECT ROW(1)::qx_catalog.qx_class", "ERROR 42846 cannot cast type record to qx_class", nullptr},
        {"SELECT x = ANY (ARRAY[1, y]) FROM t", "{SCALARARRAYOPEXPR", nullptr},
        {"SELECT CASE WHEN a > 0 THEN 1 ELSE 2.5 END FROM t", ":casetype 1700 ", nullptr},
        {"SELECT NULLIF(a, 2) FROM t", "{NULLIFEXPR", nullptr},
        {"SELECT a IS OF (int4, nosuchtype) FROM t", ":constvalue 1 [ 0 0 0 0 0 0 0 1 ]", nullptr},
        {"SELECT a IS NOT OF (int4) FROM t", ":constvalue 1 [ 0 0 0 0 0 0 0 0 ]", nullptr},
        {"SELECT c IS OF (int4, nosuchtype) FROM t", "ERROR 42704 type \"nosuchtype\" does not exist", nullptr},
        {"SELECT ARRAY[[1, 2], [3, 4]]", ":array_typeid 1007 ", nullptr},
        {"SELECT ARRAY[]::int4[]", "{ARRAY", nullptr},
        /* A cast of ARRAY[...] converts each element straight to the element type. */
        {"SELECT ARRAY['1', '2']::int4[]", ":element_typeid 23 ", nullptr},
        {"SELECT ARRAY[a]::date[] FROM t", "ERROR 42846 cannot cast type integer to date", nullptr},
        {"SELECT a COLLATE \"C\" FROM t", "ERROR 42804 collations are not supported by type integer", nullptr},
        {"SELECT 'x' COLLATE \"C\"", "{COLLATE", nullptr},
    });
}

namespace hooks {

/* A procedural-language-like variable "pv" of type int4, and $1 of type text. */
Node *pre_hook(ParseState *, ColumnRef *cref)
{
    // The length test comes first, so a qualified name such as x.pre is left to the normal lookup.
    if (list_length(cref->fields) == 1 && strcmp(strVal(linitial(cref->fields)), "pre") == 0)
        return (Node *) makeConst(INT8OID, -1, InvalidOid, 8, Int64GetDatum(7), false, true);
    // nullptr means the hook has no answer, and analysis goes on to the columns.
    return nullptr;
}

// Runs after the column lookup and gets its result as the third argument, which is ignored here.
// It answers for "pv", which no column matches, and also for "a", which column t.a matches, so
// that one name has two meanings.
Node *post_hook(ParseState *, ColumnRef *cref, Node *)
{
    if (list_length(cref->fields) == 1 && (strcmp(strVal(linitial(cref->fields)), "pv") == 0 ||
                                           strcmp(strVal(linitial(cref->fields)), "a") == 0))
        return (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(5), false, true);
    return nullptr;
}

Node *param_hook(ParseState *, ParamRef *pref)
{
    // Any number but 1 is left unanswered, and the caller then reports that there is no such
    // parameter.
    if (pref->number != 1)
        return nullptr;
    Param *p = makeNode(Param);
    p->paramkind = PARAM_EXTERNAL;
    p->paramid = 1;
    p->paramtype = TEXTOID;
    p->paramtypmod = -1;
    // Keeps the place of the $1 in the text, so that later errors about the parameter can still
    // point at it.
    p->location = pref->location;
    return (Node *) p;
}

// Has the form of the setup callback of analyse_select_list, which hands it the ParseState before
// the items are analysed. Hooks set any later would be missed.
void install(ParseState *pstate)
{
    pstate->preColumnRefHook = pre_hook;
    pstate->postColumnRefHook = post_hook;
    pstate->paramRefHook = param_hook;
}

} // namespace hooks

TEST_F(ParseExprTest, ColumnAndParameterHooks)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Each statement has one item, so front() is either its tree or its error.
        for (const char *sql : {"SELECT pre FROM t", "SELECT pv FROM t", "SELECT a FROM t", "SELECT $1", "SELECT $2"})
            out.push_back(analyse_select_list(sql, hooks::install).front());
        return out;
    });
    ASSERT_EQ(lines.size(), 5u) << lines.back();
    // The pre hook alone builds an int8 constant, so type 20 proves that it answered "pre".
    EXPECT_NE(lines[0].find(":consttype 20 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(":consttype 23 "), std::string::npos) << lines[1];
    // Column and post hook both know "a". Neither wins: the reference is reported as ambiguous.
    EXPECT_EQ(lines[2], "ERROR 42702 column reference \"a\" is ambiguous @8");
    EXPECT_NE(lines[3].find("{PARAM :paramkind 0 :paramid 1 :paramtype 25"), std::string::npos) << lines[3];
    // param_hook returned nullptr for $2, which ends in the same error as having no hook at all.
    EXPECT_EQ(lines[4], "ERROR 42P02 there is no parameter $2 @8");
}

TEST_F(ParseExprTest, NullEqualsRewriteAndDomainValue)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // A setting of the whole backend, not of one ParseState, so it affects every analysis
        // until it is set back.
        Transform_null_equals = true;
        for (const char *sql : {"SELECT x = NULL FROM t", "SELECT NULL = x FROM t", "SELECT x <> NULL FROM t"})
            out.push_back(analyse_first(sql));
        // Back to off: the text that gave a null test above must now give an ordinary operator.
        Transform_null_equals = false;
        out.push_back(analyse_first("SELECT x = NULL FROM t"));
        // What VALUE stands for in a domain check. Its location is left at -1 so that the expected
        // 7 can come from nowhere but the reference in the text.
        CoerceToDomainValue *v = makeNode(CoerceToDomainValue);
        v->typeId = INT4OID;
        v->typeMod = -1;
        v->location = -1;
        out.push_back(analyse_select_list("SELECT VALUE", [v](ParseState *p) { p->valueSubstitute = (Node *) v; })
                          .front());
        // Without a valueSubstitute the word is an ordinary column name, folded to lower case.
        out.push_back(analyse_first("SELECT value"));
        return out;
    });
    ASSERT_EQ(lines.size(), 6u) << lines.back();
    // rfind with position 0 tests for a prefix, so the null test must be the whole item and not a
    // part of it. NULL may stand on either side; the tested argument is the column both times.
    EXPECT_EQ(lines[0].rfind("{NULLTEST :arg {VAR", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("{NULLTEST :arg {VAR", 0), 0u) << lines[1];
    // The rewrite is for = alone; <> keeps its operator even with the setting on.
    EXPECT_EQ(lines[2].rfind("{OPEXPR", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("{OPEXPR", 0), 0u) << lines[3];
    EXPECT_NE(lines[4].find("{COERCETODOMAINVALUE"), std::string::npos) << lines[4];
    // A node location is a byte offset from 0, so VALUE after "SELECT " is at 7, where an error
    // report would say @8.
    EXPECT_NE(lines[4].find(":location 7"), std::string::npos) << lines[4];
    EXPECT_EQ(lines[5], "ERROR 42703 column \"value\" does not exist @8");
}

TEST_F(ParseExprTest, DeepNestingFailsCleanly)
{
    /* Deeper than the grammar's own stack allows, so the tree is built directly. */
    std::string line = db_->run1([] {
        Node *expr = (Node *) makeBoolConst(true, false);
        // A loop builds the million nested NOTs from the inside out, so the building needs no deep
        // stack. Only the recursion of transformExpr does.
        for (int i = 0; i < 1000000; i++)
            expr = (Node *) makeA_Expr(AX_NOT, NIL, nullptr, expr, -1);
        ParseState *pstate = make_parsestate(nullptr);
        // The error is caught inside the backend and returned as text. The test thus tells a clean
        // report from a crash, which would return no line, and from an unexpected success, which
        // returns "no error".
        std::optional<CaughtError> err = catch_error([&] { transformExpr(pstate, expr); });
        return err ? err->sqlstate_text() + " " + err->message : std::string("no error");
    });
    EXPECT_EQ(line, "54001 stack depth limit exceeded");
}

TEST_F(ParseExprTest, XmlNamesAreMapped)
{
    // A character that an XML name can't hold is written as _x, its four hex digits and _: the
    // space in "a b0" becomes _x0020_. A digit is refused only as the first character, so the 1 of
    // "1x" becomes _x0031_ while the 0 in b0 stays. An attribute without AS takes its column's
    // name, which is why b AS a collides with a, and why the constant 1 is rejected.
    check_cases({
        {"SELECT XMLELEMENT(NAME \"a b0\", 1)", ":name a_x0020_b0 ", nullptr},
        {"SELECT XMLELEMENT(NAME e, XMLATTRIBUTES(a, b AS \"1x\")) FROM t", ":arg_names (\"a\" \"_x0031_x\")", nullptr},
        {"SELECT XMLELEMENT(NAME e, XMLATTRIBUTES(a, b AS a)) FROM t",
         "ERROR 42601 XML attribute name \"a\" appears more than once", nullptr},
        {"SELECT XMLELEMENT(NAME e, XMLATTRIBUTES(1)) FROM t",
         "ERROR 42601 unnamed XML attribute value must be a column reference", nullptr},
    });
}

namespace cursors {

/* c1 is a refcursor variable; c2 a variable of another type; c3 only the post hook knows. */
Node *param_for(const char *name)
{
    Param *p = makeNode(Param);
    p->paramkind = PARAM_EXTERNAL;
    // The digit of the name becomes the parameter number, "c3" giving 3. Names must be one
    // character followed by one digit.
    p->paramid = name[1] - '0';
    p->paramtype = strcmp(name, "c2") == 0 ? INT4OID : REFCURSOROID;
    p->paramtypmod = -1;
    p->location = -1;
    return (Node *) p;
}

// Answers for each name but c3 and c4. Those two get nullptr, which sends them on past the pre
// hook.
Node *pre_hook(ParseState *, ColumnRef *cref)
{
    const char *name = strVal(linitial(cref->fields));
    return strcmp(name, "c3") == 0 || strcmp(name, "c4") == 0 ? nullptr : param_for(name);
}

// Knows c3 alone. c4 gets no answer from either hook, so it has to stay a plain cursor name.
Node *post_hook(ParseState *, ColumnRef *cref, Node *)
{
    const char *name = strVal(linitial(cref->fields));
    return strcmp(name, "c3") == 0 ? param_for(name) : nullptr;
}

} // namespace cursors

TEST_F(ParseExprTest, CurrentOfNamesTheTargetAndTakesCursorVariables)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Used for the ParseState it sets up, and its own result is dropped. The callback runs
        // when the range table is already built from FROM u, t; taking the second entry below
        // depends on that.
        analyse_select_list("SELECT 1 FROM u, t", [&out](ParseState *pstate) {
            // t is put second in FROM so that the expected cvarno is 2. A number always taken as 1
            // would be noticed.
            pstate->targetRangeEntry = (RangeTblEntry *) lsecond(pstate->rangeTable);
            pstate->preColumnRefHook = cursors::pre_hook;
            pstate->postColumnRefHook = cursors::post_hook;
            for (const char *name : {"c1", "c2", "c3", "c4"}) {
                CurrentOfExpr *c = makeNode(CurrentOfExpr);
                // The node's field is a writable char pointer, so it gets its own copy of the
                // literal.
                c->cursor_name = pstrdup(name);
                out.push_back(nodeToString(transformExpr(pstate, (Node *) c)));
            }
        });
        return out;
    });
    ASSERT_EQ(lines.size(), 4u) << lines.back();
    // When a refcursor variable is found, its number goes to cursor_param and the name is cleared,
    // printed as <>.
    EXPECT_EQ(lines[0], "{CURRENTOFEXPR :cvarno 2 :cursor_name <> :cursor_param 1}");
    // c2 does resolve to a parameter, but one of type int4. It is not taken as a cursor variable,
    // and the name is kept with parameter 0.
    EXPECT_EQ(lines[1], "{CURRENTOFEXPR :cvarno 2 :cursor_name c2 :cursor_param 0}");
    EXPECT_EQ(lines[2], "{CURRENTOFEXPR :cvarno 2 :cursor_name <> :cursor_param 3}");
    EXPECT_EQ(lines[3], "{CURRENTOFEXPR :cvarno 2 :cursor_name c4 :cursor_param 0}");
}

TEST_F(ParseExprTest, PositionsCountCharactersInUtf8)
{
    // Needs a backend of its own, because the encoding is chosen when the backend is set up.
    Template1 utf8((int) QX_UTF8);
    // The two escaped bytes are one UTF-8 character. "SELECT '" takes positions 1 to 8, the
    // character 9, the quote 10, the comma 11 and the space 12, so the name is at 13. Counting
    // bytes would give 14.
    std::string line = utf8.run1([] { return analyse_select_list("SELECT '\xc3\xa9', nosuchcol").back(); });
    EXPECT_EQ(line, "ERROR 42703 column \"nosuchcol\" does not exist @13");
}

TEST_F(ParseExprTest, ConditionsMustBeBoolean)
{
    std::string line = db_->run1([] {
        List *parsed = raw_parser("SELECT 1");
        SelectStmt *stmt = (SelectStmt *) linitial(parsed);
        ParseState *pstate = make_parsestate(nullptr);
        // The parser is used just to get a raw integer expression, the 1 of the select list, which
        // is then treated as a WHERE condition.
        Node *where = ((ResTarget *) linitial(stmt->targetList))->val;
        std::optional<CaughtError> err =
            catch_error([&] { coerce_to_boolean(pstate, transformExpr(pstate, where), "WHERE"); });
        // The word passed to coerce_to_boolean turns up in the message as "argument of WHERE".
        return err ? err->sqlstate_text() + " " + err->message : std::string("no error");
    });
    EXPECT_EQ(line, "42804 argument of WHERE must be type boolean, not type integer");
}

// The limit is checked when the level's state is freed, after its entries are made.
TEST_F(ParseExprTest, TargetListLimit)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The largest allowed list and one entry more.
        for (int n : {MaxTargetListEntries, MaxTargetListEntries + 1}) {
            std::string sql = "SELECT 1";
            // Starts at 1 because the text already holds the first item.
            for (int i = 1; i < n; i++)
                sql += ", 1";
            std::vector<std::string> items = analyse_select_list(sql);
            // The item count and the start of the last line. 70 characters hold the whole error
            // report, so it can be compared in full, while a constant's tree is cut short.
            out.push_back(std::to_string(items.size()) + " " + items.back().substr(0, 70));
        }
        return out;
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 11), "1664 {CONST");
    // 1665 entries are analysed first and the error is added as one more line, hence 1666. There
    // is no place in the text to blame, so the position is 0.
    EXPECT_EQ(lines[1], "1666 ERROR 54000 target lists can have at most 1664 entries @0");
}

TEST(FigureColname, NamesByRawForm)
{
    // No backend is started: the names are read off the raw parse tree, so a, f or s need not
    // exist anywhere.
    ScratchContext scratch;
    // A cast keeps the name of its operand and uses the type name only if there is none: a::int4
    // gives a, 1::int4 gives int4. Such a type name is weak, so CASE takes the name of ELSE c but
    // not of ELSE 1::int4. Subscripts are skipped to reach the name before them, and forms without
    // a name end as ?column?.
    struct {
        const char *sql;
        const char *name;
    } cases[] = {
        {"SELECT a.b", "b"},
        {"SELECT f(x)", "f"},
        {"SELECT s.f(x)", "f"},
        {"SELECT NULLIF(a, b)", "nullif"},
        {"SELECT a::int4", "a"},
        {"SELECT 1::int4", "int4"},
        {"SELECT CASE WHEN a THEN b END", "case"},
        {"SELECT CASE WHEN a THEN b ELSE c END", "c"},
        {"SELECT CASE WHEN a THEN b ELSE 1::int4 END", "case"},
        {"SELECT ARRAY[1]", "array"},
        {"SELECT ROW(1, 2)", "row"},
        {"SELECT COALESCE(a, b)", "coalesce"},
        {"SELECT GREATEST(a, b)", "greatest"},
        {"SELECT LEAST(a, b)", "least"},
        {"SELECT EXISTS (SELECT 1)", "exists"},
        {"SELECT ARRAY(SELECT 1)", "array"},
        {"SELECT (a).b[1]", "b"},
        {"SELECT a[1]", "a"},
        {"SELECT 1 + 2", "?column?"},
        {"SELECT x IN (SELECT 1)", "?column?"},
        {"SELECT a COLLATE \"C\"", "a"},
        {"SELECT XMLCONCAT(a)", "xmlconcat"},
    };
    for (const auto &c : cases) {
        List *parsed = raw_parser(c.sql);
        SelectStmt *stmt = (SelectStmt *) linitial(parsed);
        // The first target's val is the bare expression, without the ResTarget around it, which is
        // the form FigureColname expects.
        EXPECT_STREQ(FigureColname(((ResTarget *) linitial(stmt->targetList))->val), c.name) << c.sql;
    }
}

} // namespace
