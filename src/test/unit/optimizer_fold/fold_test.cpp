// Constant folding, function inlining, qualification normalisation and
// predicate proofs on a booted template1: expressions analysed from SQL text
// over the fixed schema of support/analysis.h (t(a, b, x, y int4, c text)),
// each case compared with the analysed form of what it must become.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/outfuncs.h"
#include "nodes/params.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "optimizer/planmain.h"
#include "optimizer/predtest.h"
#include "optimizer/prep.h"
#include "support/analysis.h"
#include "support/child_report.h"
#include "support/statement_analysis.h"
#include "support/template1_backend.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// The analysed select-list expression of "SELECT <expr> FROM t"; errors propagate.
Node *analysed(const std::string &expr)
{
    // With t as the only table, column names need no qualifier, and its columns are numbered as
    // relation 1.
    std::string line = analyse_first("SELECT " + expr + " FROM t");
    // Raised as an error so that a mistyped case is reported with its text instead of being read
    // as a tree.
    if (line.rfind("ERROR", 0) == 0)
        elog(ERROR, "analysis of %s failed: %s", expr.c_str(), line.c_str());
    return (Node *) stringToNode(line.c_str());
}

// Node text without locations, so that trees analysed from different texts compare.
std::string shape(const Node *node)
{
    // Matches negative values as well, since -1 marks an unknown location. Without this, "a = 1"
    // taken from two texts of different length would differ.
    static const std::regex location(" :location -?[0-9]+");
    return std::regex_replace(nodeToString(node), location, "");
}

// Folds with no planner state: there are no bound parameter values to use, and a stable call such
// as now() stays a call.
Node *fold(const std::string &expr) { return eval_const_expressions(nullptr, analysed(expr)); }

// "same" when folding input gives expected (itself folded, so that constants in it compare), else both texts.
std::string compare_folded(Node *got, const std::string &expected)
{
    /* operator functions are filled in on both sides: negation leaves them to be looked up */
    Node *want_node = eval_const_expressions(nullptr, analysed(expected));
    fix_opfuncids(want_node);
    fix_opfuncids(got);
    std::string want = shape(want_node);
    std::string have = shape(got);
    // Callers compare the result with the literal "same". Otherwise both node texts are returned,
    // so the test output shows the difference directly.
    return have == want ? "same" : "got " + have + "\nwant " + want;
}

// A function in the system schema; body is the SQL of a SQL-language function or a built-in's C name.
Oid make_function(const char *name, std::vector<Oid> args, Oid rettype, const char *body, char volatility = 'i',
                  bool strict = false, bool secdef = false, bool with_setting = false, List *defaults = NIL,
                  Oid language = SQLlanguageId, std::vector<const char *> names = {})
{
    // A zero Datum means the function has no argument names; calls by name need the array built
    // below.
    Datum argnames = 0;
    if (!names.empty()) {
        std::vector<Datum> texts;
        for (const char *n : names)
            texts.push_back(PointerGetDatum(cstring_to_text(n)));
        argnames = PointerGetDatum(construct_array(texts.data(), (int) texts.size(), TEXTOID, -1, false, 'i'));
    }
    Datum proconfig = 0;
    if (with_setting) {
        // Any setting will do; the point is that the function carries one, which rules out
        // inlining.
        Datum setting = PointerGetDatum(cstring_to_text("work_mem=2048"));
        proconfig = PointerGetDatum(construct_array(&setting, 1, TEXTOID, -1, false, 'i'));
    }
    // No validator is passed, so a wrong body is stored without complaint and fails only when
    // used, which the test of inlining errors needs. Replacing is off as well, so a name can be
    // created only once for the same argument types within a run. The system schema lets calls
    // find the function unqualified.
    Oid oid = ProcedureCreate(name, QX_CATALOG_NAMESPACE, false, false, rettype, BOOTSTRAP_SUPERUSERID, language,
                              InvalidOid, body, nullptr, false, false, secdef, false, strict, volatility,
                              buildoidvector(args.data(), (int) args.size()), 0, 0, argnames, defaults, proconfig, 100,
                              0);
    // Makes the new catalog row visible to the commands that follow in the same transaction;
    // without it the next analysis would not find the function.
    CommandCounterIncrement();
    return oid;
}

// expect_all takes any case struct that has an input member, which labels the failures. It suits
// tables whose callback returns "same" for every case; the tests that need attempt or other
// answers write their own loop.
class FoldTest : public Template1Suite<FoldTest> {
  protected:

    // Runs one line per case in one backend and expects "same" for each.
    template <typename Case, typename Fn> static void expect_all(const std::vector<Case> &cases, Fn fn)
    {
        std::vector<std::string> lines = db_->run([&] {
            std::vector<std::string> out;
            // fn runs without attempt, so an error ends the loop instead of becoming the line of
            // one case. The size check after the run is what notices this.
            for (const Case &c : cases)
                out.push_back(fn(c));
            return out;
        });
        ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
        for (size_t i = 0; i < cases.size(); i++)
            EXPECT_EQ(lines[i], "same") << cases[i].input;
    }

};


// Both members are expressions over t. The expected one is folded as well before the comparison,
// so it may be written in plain SQL such as "a + 5".
struct FoldCase {
    const char *input;
    const char *expected;
};

// Arms that cannot matter are dropped. In the first CASE the false arm goes, a = 1 stays and the
// WHEN true arm becomes the ELSE, giving 3. COALESCE(NULL, a, 5, b) loses the null and everything
// behind the 5, which is never null. A row null test is decided field by field, so ROW(1, a) IS
// NULL is false whatever a is, while ROW(NULL, a) IS NULL depends on a alone.
TEST_F(FoldTest, SimplifiesToTheExpectedExpression)
{
    std::vector<FoldCase> cases = {
        {"a = 1 OR true", "true"},
        {"false AND NULL::boolean", "false"},
        {"true OR NULL::boolean", "true"},
        {"a = 1 AND false", "false"},
        {"a = 1 AND true", "a = 1"},
        {"(a = 1) = true", "a = 1"},
        {"(a = 1) = false", "a <> 1"},
        {"true <> (a = 1)", "a <> 1"},
        {"false <> (a = 1)", "a = 1"},
        {"CASE WHEN false THEN 1 WHEN a = 1 THEN 2 WHEN true THEN 3 ELSE 4 END", "CASE WHEN a = 1 THEN 2 ELSE 3 END"},
        {"CASE WHEN true THEN 1 END", "1"},
        {"CASE WHEN NULL::boolean THEN 1 ELSE a END", "a"},
        {"COALESCE(NULL, a, 5, b)", "COALESCE(a, 5)"},
        {"COALESCE(7, a)", "7"},
        {"COALESCE(NULL::int4, NULL::int4)", "NULL::int4"},
        {"ROW(NULL, a) IS NULL", "a IS NULL"},
        {"ROW(1, a) IS NULL", "false"},
        {"ROW(NULL, NULL) IS NULL", "true"},
        {"ROW(NULL, a, b) IS NOT NULL", "false"},
        {"NULL::boolean IS NOT TRUE", "true"},
        {"false IS NOT TRUE", "true"},
        {"true IS NOT TRUE", "false"},
        {"true IS TRUE", "true"},
        {"false IS FALSE", "true"},
        {"true IS NOT FALSE", "true"},
        {"NULL::boolean IS NOT FALSE", "true"},
        {"NULL::boolean IS UNKNOWN", "true"},
        {"true IS NOT UNKNOWN", "true"},
        {"NULL::boolean IS FALSE", "false"},
        {"NULL IS DISTINCT FROM NULL", "false"},
        {"1 IS DISTINCT FROM NULL", "true"},
        {"1 IS DISTINCT FROM 2", "true"},
        {"1 IS DISTINCT FROM 1", "false"},
        {"2 + 3 * 4", "14"},
        {"a + (2 + 3)", "a + 5"},
        {"a + NULL::int4", "NULL::int4"},
        {"int4pl(2, 3)", "5"},
        {"NOT (a < 5)", "a >= 5"},
        {"NOT NOT (a = 1)", "a = 1"},
        {"a = 1 OR (b = 2 OR x = 3)", "a = 1 OR b = 2 OR x = 3"},
        {"'12'::text::int4 + a", "12 + a"},
    };
    expect_all(cases, [](const FoldCase &c) { return compare_folded(fold(c.input), c.expected); });
}

TEST_F(FoldTest, KeepsAnOrOverANullAndLeavesSubPlansAlone)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        /* x OR NULL stays an OR of x and a null boolean constant */
        Node *n = fold("a = 1 OR NULL::boolean");
        // The null may not be dropped: when a = 1 is false the OR is null, not false. Both arms
        // are therefore checked, with the null constant second.
        out.push_back(or_clause(n) && list_length(((BoolExpr *) n)->args) == 2 &&
                              IsA(lsecond(((BoolExpr *) n)->args), Const) &&
                              ((Const *) lsecond(((BoolExpr *) n)->args))->constisnull
                          ? "or-null"
                          : shape(n));
        /* the input is not changed */
        Node *in = analysed("a + (2 + 3)");
        fix_opfuncids(in); /* the one change folding may make in place */
        // The text is taken after the function ids have been filled in, so any further difference
        // would be a change that folding made to its input.
        std::string before = shape(in);
        (void) eval_const_expressions(nullptr, in);
        out.push_back(shape(in) == before ? "unchanged" : "changed");
        /* a sub-plan comes out as the same node */
        SubPlan *sp = makeNode(SubPlan);
        // The sub-plan is an empty node, enough to see whether folding copies it. The comparison
        // below is by pointer, and since neither arm is constant the AND itself survives.
        Node *and_expr = (Node *) make_andclause(list_make2(analysed("a = 1"), sp));
        Node *folded = eval_const_expressions(nullptr, and_expr);
        out.push_back(and_clause(folded) && lsecond(((BoolExpr *) folded)->args) == sp ? "same subplan" : shape(folded));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"or-null", "unchanged", "same subplan"}));
}

TEST_F(FoldTest, VolatilityDecidesWhatIsEvaluated)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        make_function("vstrict", {INT4OID, INT4OID}, INT4OID, "SELECT $1 + $2 + (random() * 0)::int4", 'v', true);
        /* a strict call with a null argument is null, volatile or not */
        out.push_back(compare_folded(fold("vstrict(NULL, a)"), "NULL::int4"));
        // A volatile call may give a new value for each row, so it must stay a call even though it
        // has no arguments.
        Node *r = fold("random()");
        out.push_back(IsA(r, FuncExpr) ? "random kept" : shape(r));
        // The same tree serves both calls below, which works because folding builds a new tree and
        // leaves this one as it is.
        Node *now = analysed("now()");
        out.push_back(IsA(eval_const_expressions(nullptr, now), FuncExpr) ? "now kept" : "now folded");
        PlannerInfo *root = makeNode(PlannerInfo);
        root->glob = makeNode(PlannerGlobal);
        // An estimate may use the value now() has at planning time, so a stable call becomes a
        // constant here. A plan may not, because it can be executed later, which is why the
        // folding above keeps the call.
        out.push_back(IsA(estimate_expression_value(root, now), Const) ? "now estimated" : "now not estimated");
        /* an error while evaluating a constant part reaches the caller */
        out.push_back(attempt([] { (void) fold("a + 1 / 0"); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"same", "random kept", "now kept", "now estimated",
                                               "22012 division by zero / "}));
}

TEST_F(FoldTest, FieldSelectionFromRowsAndWholeRowReferences)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Node *a = analysed("a"), *c = analysed("c");
        // Builds the selection of one field. The declared result type, modifier and collation are
        // copied from like, so a caller can make them agree or disagree with the real field.
        auto select = [](Node *arg, int fieldnum, Node *like) {
            FieldSelect *fs = makeNode(FieldSelect);
            fs->arg = (Expr *) arg;
            fs->fieldnum = (int16) fieldnum;
            fs->resulttype = exprType(like);
            fs->resulttypmod = exprTypmod(like);
            fs->resultcollid = exprCollation(like);
            return (Node *) fs;
        };
        RowExpr *row = makeNode(RowExpr);
        row->args = list_make2(a, c);
        row->row_typeid = 2249; /* record */
        row->location = -1;
        /* the last field is taken from the row; one past it stays a selection */
        out.push_back(equal(eval_const_expressions(nullptr, select((Node *) row, 2, c)), c) ? "field" : "select");
        out.push_back(IsA(eval_const_expressions(nullptr, select((Node *) row, 3, c)), FieldSelect) ? "select" : "field");
        /* a whole-row reference to a table becomes a reference to the column, when the types fit */
        analysis_table("rowt", {{"k", INT4OID}, {"v", TEXTOID}});
        // The table has to be visible before its row type can be looked up by name.
        CommandCounterIncrement();
        Oid rowtype = get_rel_type_id(get_relname_relid("rowt", get_namespace_oid("public", false)));
        // Column number 0 stands for the whole row; number 1 below is the column k.
        Var *whole = makeVar(1, 0, rowtype, -1, InvalidOid, 0);
        Var *k = makeVar(1, 1, INT4OID, -1, InvalidOid, 0);
        Node *sel = eval_const_expressions(nullptr, select((Node *) whole, 1, (Node *) k));
        out.push_back(IsA(sel, Var) && ((Var *) sel)->varattno == 1 ? "column" : "select");
        // Field 2 is the text column v, but the selection claims the int4 type of k. Replacing it
        // would change the type of the expression, so it has to stay a selection.
        Node *wrong = eval_const_expressions(nullptr, select((Node *) whole, 2, (Node *) k));
        out.push_back(IsA(wrong, FieldSelect) ? "select" : "column");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"field", "select", "column", "select"}));
}

TEST_F(FoldTest, BoundParametersFoldOnlyWhenConstantOrEstimating)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Room for exactly two values. Parameter numbers start at 1, so $1 is entries[0] and $2 is
        // entries[1].
        ParamListData *params = (ParamListData *) palloc0(ParamListSize(2));
        params->count = 2;
        // The two entries differ in the flag, apart from their values: the first is marked
        // constant and may be folded into a plan, the second may only be used for an estimate.
        params->entries[0] = {Int32GetDatum(7), false, PARAM_FLAG_CONST, INT4OID};
        params->entries[1] = {Int32GetDatum(8), false, 0, INT4OID};
        PlannerInfo *root = makeNode(PlannerInfo);
        root->glob = makeNode(PlannerGlobal);
        root->glob->bound_params = params;
        auto param = [](int id) {
            Param *p = makeNode(Param);
            p->paramkind = PARAM_EXTERNAL;
            p->paramid = id;
            p->paramtype = INT4OID;
            p->paramtypmod = -1;
            p->location = -1;
            return (Node *) p;
        };
        // Runs from one below to one above the valid numbers. For $2 the answers are
        // "param/const": folding keeps it, estimating reads the 8.
        for (int id = 0; id <= 3; id++) {
            Node *folded = eval_const_expressions(root, param(id));
            Node *estimated = estimate_expression_value(root, param(id));
            out.push_back(std::string(IsA(folded, Const) ? "const" : "param") + "/" +
                          (IsA(estimated, Const) ? "const" : "param"));
        }
        return out;
    });
    /* $0 and $3 lie outside the bound values: they stay parameters even for estimates */
    EXPECT_EQ(lines, (std::vector<std::string>{"param/param", "const/const", "param/const", "param/param"}));
}

TEST_F(FoldTest, NamedAndDefaultArgumentsBecomePositional)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // A single default belongs to the last argument, so withdef(1) stands for withdef(1, 40).
        List *defaults = list_make1(makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(40), false, true));
        // Declared volatile so that folding cannot evaluate the call on its two constants. It
        // remains a FuncExpr, and its argument list can be inspected.
        make_function("withdef", {INT4OID, INT4OID}, INT4OID, "int4pl", 'v', true, false, false, defaults,
                      INTERNALlanguageId, {"first", "second"});
        Node *n = fold("withdef(1)");
        // This line has to be the first in out: the two named calls below compare their argument
        // lists with out[0].
        out.push_back(IsA(n, FuncExpr) ? shape((Node *) ((FuncExpr *) n)->args) : shape(n));
        /* named arguments in any order, and a named call relying on the default */
        Node *named = fold("withdef(second := 40, first := 1)");
        out.push_back(IsA(named, FuncExpr) && shape((Node *) ((FuncExpr *) named)->args) == out[0] ? "positional"
                                                                                                    : shape(named));
        Node *named_default = fold("withdef(first := 1)");
        out.push_back(IsA(named_default, FuncExpr) && shape((Node *) ((FuncExpr *) named_default)->args) == out[0]
                          ? "positional"
                          : shape(named_default));
        out.push_back(shape(eval_const_expressions(nullptr, analysed("ARRAY[1, 40]"))));
        /* the same function without its defaults: a call analysed when it had them cannot be completed */
        Oid nodef = make_function("nodef", {INT4OID, INT4OID}, INT4OID, "int4pl", 'v', true, false, false, NIL,
                                  INTERNALlanguageId);
        // The call is analysed while a default exists, so it holds one argument. It is then
        // pointed at a function that needs two and has no default, which is an error when folding
        // tries to fill the gap.
        FuncExpr *call = (FuncExpr *) analysed("withdef(1)");
        call->funcid = nodef;
        out.push_back(attempt([call] { (void) eval_const_expressions(nullptr, (Node *) call); }));
        return out;
    });
    ASSERT_EQ(lines.size(), 5u) << lines.back();
    EXPECT_EQ(lines[1], "positional");
    EXPECT_EQ(lines[2], "positional");
    EXPECT_NE(lines[0].find(":constvalue 4 [ 0 0 0 0 0 0 0 1 ]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(":constvalue 4 [ 0 0 0 0 0 0 0 40 ]"), std::string::npos) << lines[0];
    // Both values being present is not enough: the given 1 must come before the default 40, since
    // order alone now decides which argument is which.
    EXPECT_LT(lines[0].find("[ 0 0 0 0 0 0 0 1 ]"), lines[0].find("[ 0 0 0 0 0 0 0 40 ]"));
    EXPECT_EQ(lines[4], "XX000 not enough default arguments / ");
}

struct NormCase {
    const char *input;
    const char *expected;
};

// A condition found in every arm of an OR is moved in front of it. From "(a = 1 AND b = 2) OR (a =
// 1 AND x = 3)" comes a = 1 AND (b = 2 OR x = 3). If an arm consists only of the common part,
// nothing is left of it, the rest of the OR is always true and drops out: "(a = 1 AND b = 2) OR a
// = 1" is just a = 1. NOT is pushed down to the operators, so = ANY becomes <> ALL.
TEST_F(FoldTest, NormalisesQualifications)
{
    std::vector<NormCase> cases = {
        {"(a = 1 AND b = 2) OR (a = 1 AND x = 3)", "a = 1 AND (b = 2 OR x = 3)"},
        {"(a = 1 AND b = 2) OR a = 1", "a = 1"},
        {"a = 1 OR b = 2", "a = 1 OR b = 2"},
        {"(a = 1 AND b = 2 AND x = 3) OR (b = 2 AND a = 1 AND y = 4) OR (a = 1 AND b = 2)", "a = 1 AND b = 2"},
        {"(a = 1 AND b = 2) OR (a = 1 AND x = 3) OR (a = 1 AND y = 4)", "a = 1 AND (b = 2 OR x = 3 OR y = 4)"},
        {"NOT (x < 5)", "x >= 5"},
        {"NOT (x = ANY (ARRAY[1, 2]))", "x <> ALL (ARRAY[1, 2])"},
        {"NOT (a IS NULL)", "a IS NOT NULL"},
        {"NOT (a = 1 AND b = 2)", "a <> 1 OR b <> 2"},
        {"NOT ((a = 1) IS TRUE)", "(a = 1) IS NOT TRUE"},
        {"NOT ((a = 1) IS UNKNOWN)", "(a = 1) IS NOT UNKNOWN"},
        {"NOT NULL::boolean", "NULL::boolean"},
    };
    expect_all(cases, [](const NormCase &c) {
        // Folding comes first and removes the NOTs; canonicalize_qual then sees plain ANDs and ORs
        // from which it can pull the common conditions.
        return compare_folded((Node *) canonicalize_qual((Expr *) fold(c.input)), c.expected);
    });
}

TEST_F(FoldTest, NegationOfARowNullTestStaysANot)
{
    std::string line = db_->run1([] {
        /* a row of some nulls is neither null nor not null */
        NullTest *rowtest = (NullTest *) fold("a IS NULL");
        // Set by hand, since a is a plain column. Swapping IS NULL for IS NOT NULL is correct for
        // a single value but not for a row, so the NOT has to remain.
        rowtest->argisrow = true;
        Node *n = negate_clause((Node *) rowtest);
        return std::string(not_clause(n) ? "not" : shape(n));
    });
    EXPECT_EQ(line, "not");
}

// What is known when input is true: implied means that predicate must be true as well, refuted
// that it cannot be true. Two false values mean that neither could be proved, as for "x > 3"
// against "x < 10".
struct ProofCase {
    const char *input; /* the clause */
    const char *predicate;
    bool implied;
    bool refuted;
};

// in_list(3) gives "x IN (1, 2, 3)". The closing parenthesis is written with the last number, so n
// must be at least 1.
std::string in_list(int n)
{
    std::string s = "x IN (";
    for (int i = 1; i <= n; i++)
        s += std::to_string(i) + (i < n ? ", " : ")");
    return s;
}

// Proofs compare the constants of two operators on the same column: x < 5 implies x <> 7 because 7
// lies outside the range, but not x <> 3. Every arm of an OR in the clause must prove the
// predicate, so "x < 5 OR x > 20" does not imply x < 10. A null x does not refute x > 0, since the
// comparison is then null and not false.
TEST_F(FoldTest, ProvesAndRefutesPredicates)
{
    // The table keeps pointers into these strings, so they must outlive it. The two lengths sit on
    // either side of a limit: 100 elements are still examined one by one, 101 are not, and such a
    // list then proves only a predicate equal to itself.
    static const std::string in100 = in_list(100), in101 = in_list(101);
    std::vector<ProofCase> cases = {
        {"x < 5", "x < 10", true, false},
        {"x < 5", "x <= 10", true, false},
        {"x < 5", "x <> 7", true, false},
        {"x < 5", "x <> 3", false, false},
        {"x <= 5", "x < 5", false, false},
        {"x <= 5", "x <= 5", true, false},
        {"x = 5", "x >= 3", true, false},
        {"x = 5", "x > 4", true, false},
        {"x = 5", "x <> 6", true, false},
        {"x = 5", "x = 6", false, true},
        {"x <> 5", "x <> 6", false, false},
        {"x = 7", "x < 5", false, true},
        {"x = 5", "x < 5", false, true},
        {"x <> 5", "x = 5", false, true},
        {"(a = 1) IS TRUE", "a = 1", false, false},
        {"x < 5", "x > 10", false, true},
        {"x > 3", "x < 10", false, false},
        {"x IN (1, 2, 3)", "x < 10", true, false},
        {"x IN (1, 2, 3)", "x > 5", false, true},
        {in100.c_str(), "x < 101", true, false},
        {in101.c_str(), "x < 1000", false, false},
        {in101.c_str(), in101.c_str(), true, false},
        {"a = 1", "a IS NOT NULL", true, false},
        {"x > 0", "x IS NULL", false, true},
        {"x IS NOT NULL", "x IS NULL", false, true},
        {"x IS NULL", "x IS NOT NULL", false, true},
        {"x IS NULL", "x > 0", false, false},
        {"x > 5", "NOT (x > 5)", false, true},
        {"(a = 1) IS FALSE", "a = 1", false, true},
        {"x < 5 AND y = 1", "x < 10", true, false},
        {"x < 5 OR x < 7", "x < 10", true, false},
        {"x < 5 OR x > 20", "x < 10", false, false},
        {"x < 5", "x < 10 OR y = 1", true, false},
        {"x < 5", "x < 10 AND x < 3", false, false},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const ProofCase &c : cases) {
            // Folding puts both sides into the form the proofs work on; "NOT (x > 5)" for instance
            // arrives as x <= 5.
            List *clause = list_make1(fold(c.input));
            List *pred = list_make1(fold(c.predicate));
            // The predicate is the first argument and the clause the second, the reverse of their
            // order in the case table.
            bool implied = predicate_implied_by(pred, clause);
            bool refuted = predicate_refuted_by(pred, clause);
            out.push_back(std::string(implied ? "implied" : "-") + "/" + (refuted ? "refuted" : "-"));
        }
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], std::string(cases[i].implied ? "implied" : "-") + "/" + (cases[i].refuted ? "refuted" : "-"))
            << cases[i].input << " vs " << cases[i].predicate;
}

TEST_F(FoldTest, DifferentCollationsAndRowNullTestsProveNothing)
{
    std::string line = db_->run1([] {
        Node *clause = fold("x < 5");
        OpExpr *pred = (OpExpr *) fold("x < 10");
        // The first proof is the control and must run before the collation is changed, because
        // pred is modified in place.
        bool same = predicate_implied_by(list_make1(pred), list_make1(clause));
        // Any collation other than the clause's will do. Operators under different collations may
        // order values differently, so the bounds 5 and 10 can no longer be compared.
        pred->inputcollid = 950;
        bool differing = predicate_implied_by(list_make1(pred), list_make1(clause));
        /* row-wise null tests prove nothing */
        NullTest *rownull = (NullTest *) fold("a IS NULL");
        NullTest *rownotnull = (NullTest *) fold("a IS NOT NULL");
        // For a single value IS NOT NULL refutes IS NULL. The same two nodes are then marked as
        // row tests, and the refutation must be gone.
        bool plain = predicate_refuted_by(list_make1(rownull), list_make1(rownotnull));
        rownull->argisrow = rownotnull->argisrow = true;
        bool rowwise = predicate_refuted_by(list_make1(rownull), list_make1(rownotnull));
        return std::string(same ? "T" : "F") + (differing ? "T" : "F") + (plain ? "T" : "F") + (rowwise ? "T" : "F");
    });
    EXPECT_EQ(line, "TFTF");
}

TEST_F(FoldTest, EmptyListsInProofs)
{
    std::string line = db_->run1([] {
        List *clause = list_make1(fold("x < 5"));
        // An empty list is an empty AND and so always true. It is implied by anything and refuted
        // by nothing, and as a clause it proves nothing, which gives "TFFF".
        return std::string(predicate_implied_by(NIL, clause) ? "T" : "F") +
               (predicate_implied_by(clause, NIL) ? "T" : "F") + (predicate_refuted_by(NIL, clause) ? "T" : "F") +
               (predicate_refuted_by(clause, NIL) ? "T" : "F");
    });
    EXPECT_EQ(line, "TFFF");
}

struct InlineCase {
    const char *input;
    const char *expected; /* null: the call stays a call */
};

// A call is replaced by its body only if the result and its evaluation stay the same.
// twice(rnd(a)) would evaluate a volatile argument twice. The strict function ignores never uses
// $2, so its body would no longer return null for a null b. A body may not be more volatile than
// the function is declared, and one with an aggregate, a FROM or a WITH is not a simple
// expression.
TEST_F(FoldTest, InlinesSimpleSqlFunctions)
{
    std::vector<InlineCase> cases = {
        {"inc(a)", "a + 1"},
        {"twice(a)", "a + a"},
        {"twice(a + 1)", "(a + 1) + (a + 1)"},
        {"twice(rnd(a))", nullptr},
        {"ignores(a, b)", nullptr},
        {"definer(a)", nullptr},
        {"withsetting(a)", nullptr},
        {"immcallsstable(a)", nullptr},
        {"stablecallsstable(a)", "now() IS NOT NULL AND a > 0"},
        {"stablecallsvolatile(a)", nullptr},
        {"withagg(a)", nullptr},
        {"withfrom(a)", nullptr},
        {"withcte(a)", nullptr},
        {"inc(inc(a))", "a + 1 + 1"},
    };
    std::vector<std::string> lines = db_->run([&] {
        // The functions are created in the same run that uses them, ahead of the loop, because the
        // cases are analysed by name.
        make_function("inc", {INT4OID}, INT4OID, "SELECT $1 + 1", 'i', true);
        make_function("twice", {INT4OID}, INT4OID, "SELECT $1 + $1", 'i', true);
        make_function("rnd", {INT4OID}, INT4OID, "SELECT $1 + (random() * 0)::int4", 'v');
        make_function("ignores", {INT4OID, INT4OID}, INT4OID, "SELECT $1 + 1", 'i', true);
        // The next two share the body of inc, which is inlined, so it is the security setting or
        // the attached configuration that must keep the call in place.
        make_function("definer", {INT4OID}, INT4OID, "SELECT $1 + 1", 'i', false, true);
        make_function("withsetting", {INT4OID}, INT4OID, "SELECT $1 + 1", 'i', false, false, true);
        make_function("immcallsstable", {INT4OID}, BOOLOID, "SELECT now() IS NOT NULL AND $1 > 0", 'i');
        // The same body as immcallsstable, with only the declared volatility changed. now() is
        // stable, so it fits a stable function but not an immutable one.
        make_function("stablecallsstable", {INT4OID}, BOOLOID, "SELECT now() IS NOT NULL AND $1 > 0", 's');
        make_function("stablecallsvolatile", {INT4OID}, INT4OID, "SELECT $1 + (random() * 0)::int4", 's');
        make_function("withagg", {INT4OID}, INT4OID, "SELECT count($1)::int4", 's');
        make_function("withcte", {INT4OID}, INT4OID, "WITH w AS (SELECT 1) SELECT $1 + 1", 's');
        make_function("withfrom", {INT4OID}, INT4OID, "SELECT $1 + relnatts FROM qx_class", 's');
        std::vector<std::string> out;
        for (const InlineCase &c : cases) {
            std::string result;
            std::string status = attempt([&] {
                Node *n = fold(c.input);
                // Only the outermost node is checked, because an argument may still be simplified
                // while the call around it stays.
                if (c.expected == nullptr)
                    result = IsA(n, FuncExpr) ? "same" : "inlined: " + shape(n);
                else
                    result = compare_folded(n, c.expected);
            });
            out.push_back(status == "ok" ? result : status);
        }
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], "same") << cases[i].input;
}

TEST_F(FoldTest, AnErrorInAnInlinedBodyNamesTheFunction)
{
    std::string line = db_->run1([] {
        // The unknown column goes unnoticed when the function is created and surfaces only when
        // inlining analyses the body.
        make_function("inc", {INT4OID}, INT4OID, "SELECT $1 + nosuchcolumn", 'i', true);
        std::optional<CaughtError> err = catch_error([] { (void) fold("inc(a)"); });
        if (!err)
            return std::string("no error");
        // The context is kept along with the error code, because only the context names the
        // function; 42703 alone says just that a column is undefined.
        return err->sqlstate_text() + " " + err->context;
    });
    EXPECT_NE(line.find("42703"), std::string::npos) << line;
    EXPECT_NE(line.find("SQL function \"inc\" during inlining"), std::string::npos) << line;
}

} // namespace
