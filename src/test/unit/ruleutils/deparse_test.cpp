// The deparser over analysed queries of the real parser and over hand-made
// plan-state trees: the text of each query analyses back to an equal tree,
// the parenthesis flag removes only the parentheses precedence allows, and
// plan references print as the expressions they stand for.
#include "corvex.h"

#include "support/analysis_schema.h"
#include "support/template1_backend.h"
#include "test_support.h"

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"
#include "utils/ruleutils_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the deparser over SQL text analysed against small tables, and over plan-state nodes linked
// by hand, and compares the printed text. Each test passes a callback to db_.run, which does the
// backend work there and returns lines; the expectation is checked on those lines afterwards. The
// first two tests collect a line only for a mismatch and end with "done", so a passing run is
// exactly that one word and a callback that stops early cannot look like a pass. The other two
// return the printed texts themselves, in a fixed order that the expected list must follow.
class Deparse : public ::testing::Test {
  protected:
    Template1 db_;
};

// Only the first statement that raw_parser finds is analysed, so the text should hold a single
// query. No parameter types are given, so the queries are written with constants and columns only.
Query *analyse(const std::string &sql)
{
    return parse_analyze((Node *) linitial(raw_parser(sql.c_str())), sql.c_str(), nullptr, 0);
}

// Prints without parent namespaces and without a result descriptor, so output names come from the
// query itself. The returned string is a copy of the buffer. Callers that go on to compare the
// tree pass a copyObject of it, so that nothing done while printing can affect the comparison.
std::string deparse(Query *q, int prettyFlags)
{
    StringInfoData buf;
    initStringInfo(&buf);
    get_query_def(q, &buf, NIL, nullptr, prettyFlags, 0);
    return buf.data;
}

// The shapes serve the queries below: t and u share the column name a, so a join over both has to
// say which one it means, while a table called select and a column with a capital letter can only
// be read back if the deparser quotes them.
void make_tables()
{
    analysis_table("t", {{"a", INT4OID}, {"b", INT4OID}, {"c", INT4OID}, {"x", TEXTOID}});
    analysis_table("u", {{"a", INT4OID}, {"d", TEXTOID}});
    analysis_table("select", {{"Mixed", INT4OID}});
}

// Each query prints, analyses back to an equal tree (locations aside), and
// prints the same text again.
TEST_F(Deparse, RoundTripKeepsTheTree)
{
    auto lines = db_.run([] {
        make_tables();
        const char *queries[] = {
            "SELECT a, b FROM t WHERE a > 1 ORDER BY a",
            "SELECT t.a, u.d FROM t JOIN u ON t.a = u.a LEFT JOIN u u2 ON u2.a = t.a", "SELECT t.a, u.d FROM t JOIN u USING (a)",
            "SELECT a FROM t WHERE a IN (SELECT a FROM u) AND EXISTS (SELECT 1 FROM u WHERE u.a = t.b)",
            "SELECT CASE WHEN a > 0 THEN 'p' WHEN a < 0 THEN 'n' END, CASE b WHEN 1 THEN x END FROM t",
            "SELECT a::text, x::varchar(10), 1.5::numeric(3,1), -1, 42::int8 FROM t",
            "SELECT a FROM t UNION ALL SELECT a FROM u ORDER BY 1 LIMIT ALL",
            ("SELECT sum(b) OVER w, rank() OVER (PARTITION BY a ORDER BY b ROWS BETWEEN UNBOUNDED PRECEDING "
             "AND CURRENT ROW) FROM t WINDOW w AS (ORDER BY a)"),
            "SELECT n, s FROM (VALUES (1, 2), (3, 4)) AS v(n, s)",
            "SELECT \"Mixed\" FROM \"select\"",
            "SELECT a, count(*) FROM t GROUP BY a HAVING count(*) > 1",
            "SELECT DISTINCT ON (a) a, b FROM t ORDER BY a, b DESC",
            "SELECT ARRAY[a, b], ARRAY(SELECT a FROM u), COALESCE(a, b), NULLIF(a, b) FROM t",
            "WITH q AS (SELECT a FROM u) SELECT q.a FROM q",
        };
        std::vector<std::string> out;
        for (const char *sql : queries) {
            Query *q1 = analyse(sql);
            // q1 is compared and printed again further down, so the deparser gets a copy to work
            // on.
            std::string text1 = deparse(copyObject(q1), 0);
            Query *q2 = analyse(text1);
            std::string text2 = deparse(copyObject(q2), 0);
            // The two checks catch different things: equal finds text that means something else
            // than the query did, while comparing text1 with text2 finds a tree field that equal
            // skips but that still changes the printed form.
            if (!equal(q1, q2))
                out.push_back(std::string("tree differs: ") + text1);
            if (text1 != text2)
                out.push_back("text differs: " + text1 + " / " + text2);
            // The pretty form only has to mean the same; its exact text is checked in
            // ColumnPrefixesAndLayout.
            std::string pretty = deparse(copyObject(q1), PRETTYFLAG_BOTH);
            if (!equal(q1, analyse(pretty)))
                out.push_back("pretty tree differs: " + pretty);
        }
        out.push_back("done");
        return out;
    });
    EXPECT_EQ(lines, std::vector<std::string>{"done"});
}

TEST_F(Deparse, ParenthesesFollowPrecedence)
{
    auto lines = db_.run([] {
        make_tables();
        // plain is the text with no flags, where operator expressions are fully parenthesised;
        // paren is the text of the same tree with PRETTYFLAG_PAREN.
        struct Case {
            const char *expr;
            const char *plain;
            const char *paren;
        };
        // Subtraction shows why grouping matters: a - b - c is read as (a - b) - c, so both pairs
        // can go, but a - (b - c) must keep its pair, since 5 - (3 - 1) is 3 and 5 - 3 - 1 is 1. A
        // negative constant keeps its parentheses even with the flag, and a CASE without ELSE
        // prints the typed NULL that analysis added.
        const Case cases[] = {
            {"a + b * c", "(a + (b * c))", "a + b * c"},
            {"x IS NULL", "(x IS NULL)", "x IS NULL"},
            {"a::text", "(a)::text", "a::text"},
            {"a - b - c", "((a - b) - c)", "a - b - c"},
            {"a - (b - c)", "(a - (b - c))", "a - (b - c)"},
            {"(a + b) * c", "((a + b) * c)", "(a + b) * c"},
            {"a > 0 AND (b > 0 OR c > 0)", "((a > 0) AND ((b > 0) OR (c > 0)))", "a > 0 AND (b > 0 OR c > 0)"},
            {"a > 0 AND b > 0 OR c > 0", "(((a > 0) AND (b > 0)) OR (c > 0))", "a > 0 AND b > 0 OR c > 0"},
            {"NOT a > 0 AND b > 0", "((NOT (a > 0)) AND (b > 0))", "NOT a > 0 AND b > 0"},
            {"COALESCE(a > 0, x IS NULL)", "COALESCE((a > 0), (x IS NULL))", "COALESCE(a > 0, x IS NULL)"},
            {"(x IS NULL)::text", "((x IS NULL))::text", "(x IS NULL)::text"},
            {"42", "42", "42"},
            {"-1", "(-1)", "(-1)"},
            {"42::int8", "(42)::bigint", "42::bigint"},
            {"NULL::int", "NULL::integer", "NULL::integer"},
            {"'NaN'::float8", "'NaN'::double precision", "'NaN'::double precision"},
            {"10::numeric", "(10)::numeric", "10::numeric"},
            {"ARRAY[]::int[]", "ARRAY[]::integer[]", "ARRAY[]::integer[]"},
            {"CASE WHEN a > 0 THEN 1 END", "CASE WHEN (a > 0) THEN 1 ELSE NULL::integer END",
             "CASE WHEN a > 0 THEN 1 ELSE NULL::integer END"},
        };
        std::vector<std::string> out;
        for (const Case &c : cases) {
            // The expression is wrapped in a SELECT over t so that its columns resolve; the first
            // target entry then holds the analysed expression alone.
            Query *q = analyse(std::string("SELECT ") + c.expr + " FROM t");
            auto *tle = (TargetEntry *) linitial(q->targetList);
            List *ctx = deparse_context_for("t", q->rtable != NIL ? ((RangeTblEntry *) linitial(q->rtable))->relid
                                                                  : InvalidOid);
            // The two false arguments turn off forced table prefixes and the display of implicit
            // casts, so the two calls differ only in the parenthesis flag.
            std::string plain = deparse_expression_pretty((Node *) tle->expr, ctx, false, false, 0, 0);
            std::string paren = deparse_expression_pretty((Node *) tle->expr, ctx, false, false, PRETTYFLAG_PAREN, 0);
            if (plain != c.plain || paren != c.paren)
                out.push_back(std::string(c.expr) + ": " + plain + " / " + paren);
        }
        out.push_back("done");
        return out;
    });
    EXPECT_EQ(lines, std::vector<std::string>{"done"});
}

// A column gets its table prefix once a second table is in FROM, even where the query left it out:
// d comes back as u.d. The expected strings show a line break as a vertical bar.
TEST_F(Deparse, ColumnPrefixesAndLayout)
{
    auto lines = db_.run([] {
        make_tables();
        return std::vector<std::string>{
            deparse(analyse("SELECT a, b FROM t WHERE a > 1 ORDER BY a"), 0),
            deparse(analyse("SELECT a, b FROM t WHERE a > 1 ORDER BY a"), PRETTYFLAG_BOTH),
            deparse(analyse("SELECT t.a, d FROM t, u"), 0),
            deparse(analyse("SELECT t FROM t"), 0),
            deparse(analyse("SELECT a FROM t LIMIT NULL"), 0),
            [] {
                // A wrap width of 0 puts each further list item on its own line. The scope ends
                // with this inner lambda, and since a braced list is evaluated left to right, the
                // same query printed next shows that the earlier width is back.
                PrettyWrapScope wrap(0);
                return deparse(analyse("SELECT t.a, t.b FROM t, u"), PRETTYFLAG_BOTH);
            }(),
            deparse(analyse("SELECT t.a, t.b FROM t, u"), PRETTYFLAG_BOTH),
        };
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SELECT a, b FROM t WHERE (a > 1) ORDER BY a",
                         " SELECT a, b|   FROM t|  WHERE a > 1|  ORDER BY a",
                         "SELECT t.a, u.d FROM t, u",
                         "SELECT t.*::t AS t FROM t",
                         "SELECT a FROM t LIMIT ALL",
                         " SELECT t.a, |    t.b|   FROM t, |    u",
                         " SELECT t.a, t.b|   FROM t, u",
                     }));
}

// A nested-loop parameter prints as the outer column that feeds it, an
// OUTER_VAR as the outer child's output expression, an unfed one as $n.
TEST_F(Deparse, PlanReferencesFollowTheirSource)
{
    auto lines = db_.run([] {
        // Both scans read this one table, so the printed column name alone tells which reference
        // was followed: a for the parameter, b for the outer child's output.
        Oid relid = analysis_table("t", {{"a", INT4OID}, {"b", INT4OID}});
        RangeTblEntry *rte = makeNode(RangeTblEntry);
        rte->rtekind = RE_RELATION;
        rte->relid = relid;
        // The deparser takes the table and column names from eref, so the names have to stand in
        // the order of the table's columns.
        rte->eref = makeAlias("t", list_make2(makeString(pstrdup("a")), makeString(pstrdup("b"))));
        rte->inFromCl = true;
        List *rtable = list_make1(rte);

        SeqScan *outerPlan = makeNode(SeqScan);
        outerPlan->scan.scanrelid = 1;
        // The scan's first output is the table's second column. This lets the test tell a lookup
        // in the target list, which gives b, from a lookup by table column number, which would
        // give a.
        outerPlan->scan.plan.targetlist =
            list_make1(makeTargetEntry((Expr *) makeVar(1, 2, INT4OID, -1, InvalidOid, 0), 1, nullptr, false));
        SeqScan *innerPlan = makeNode(SeqScan);
        innerPlan->scan.scanrelid = 1;
        NestLoop *nl = makeNode(NestLoop);
        NestLoopParam *nlp = makeNode(NestLoopParam);
        // The join feeds parameter 0 from column 1 of the table, so a Param with paramid 0 below
        // it should print as t.a.
        nlp->paramno = 0;
        nlp->paramval = makeVar(1, 1, INT4OID, -1, InvalidOid, 0);
        nl->nestParams = list_make1(nlp);
        nl->join.plan.lefttree = (Plan *) outerPlan;
        nl->join.plan.righttree = (Plan *) innerPlan;

        // Nothing is executed: the state nodes only repeat the shape of the plan, each pointing to
        // its plan node and the join to both children, because the deparser walks the state tree.
        SeqScanNodeState *outerState = makeNode(SeqScanNodeState);
        outerState->ss.ps.plan = (Plan *) outerPlan;
        SeqScanNodeState *innerState = makeNode(SeqScanNodeState);
        innerState->ss.ps.plan = (Plan *) innerPlan;
        NestLoopNodeState *nlState = makeNode(NestLoopNodeState);
        nlState->js.ps.plan = (Plan *) nl;
        nlState->js.ps.outerChild = (PlanNodeState *) outerState;
        nlState->js.ps.innerChild = (PlanNodeState *) innerState;

        Param *fed = makeNode(Param);
        fed->paramkind = PARAM_EXECUTOR;
        fed->paramid = 0;
        fed->paramtype = INT4OID;
        Param *unfed = (Param *) copyObject(fed);
        // No nestParams entry has this number, so the search finds no source and the parameter
        // prints as $7.
        unfed->paramid = 7;
        // The join is passed as an ancestor of the inner scan; without it there would be no way up
        // to the nestParams that explain the parameter.
        List *innerCtx = deparse_context_for_planstate((PlanNodeState *) innerState,
                                                       list_make1(nlState), rtable);
        List *nlCtx = deparse_context_for_planstate((PlanNodeState *) nlState, NIL, rtable);
        // Attribute 1 here means the first entry of the outer child's target list, not column 1 of
        // the table.
        Var *outerRef = makeVar(OUTER_VAR, 1, INT4OID, -1, InvalidOid, 0);
        // The first flag forces the table prefix, hence t.a and t.b although only one table is
        // involved.
        return std::vector<std::string>{
            deparse_expression((Node *) fed, innerCtx, true, false),
            deparse_expression((Node *) unfed, innerCtx, true, false),
            deparse_expression((Node *) outerRef, nlCtx, true, false),
        };
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"t.a", "$7", "t.b"}));
}

} // namespace
