// Clause utilities on a booted template1: questions about analysed
// expressions (function properties, non-nullable relations and columns),
// the implicit-AND conversions, commuting, and aggregate cost totals.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/outfuncs.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "support/analysis.h"
#include "utils/lsyscache.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The analysed expression of "SELECT <expr> FROM t, u"; t holds a, b, x, y, c and u holds a, d.
Node *expr_of(const std::string &expr)
{
    std::string line = analyse_first("SELECT " + expr + " FROM t, u");
    // analyse_first hands a failure back as text that begins with ERROR. Raising it again here
    // lets an enclosing attempt record it as that case's result, before stringToNode is given
    // something that is not a tree.
    if (line.rfind("ERROR", 0) == 0)
        elog(ERROR, "analysis of %s failed: %s", expr.c_str(), line.c_str());
    // The tree is rebuilt from text on each call, so the caller gets nodes of its own and may
    // change them in place, as the commuting and aggregate tests do.
    return (Node *) stringToNode(line.c_str());
}

// Writes the members in ascending order with commas between them, so a set of 1 and 2 gives "1,2"
// and an empty set gives "-". Only 0 to 15 are probed, which is ample for two tables.
std::string relids_text(Bitmapset *set)
{
    std::string out;
    for (int m = 0; m < 16; m++)
        if (bms_is_member(m, set))
            out += (out.empty() ? "" : ",") + std::to_string(m);
    return out.empty() ? "-" : out;
}

class ClausesTest : public Template1Suite<ClausesTest> {};


// One expression and its four answers, each at a fixed position: a letter for yes, a dash for no.
// For example "MV-L" is mutable, volatile, not nonstrict, leaky.
struct QuestionCase {
    const char *expr;
    const char *answers; /* mutable, volatile, nonstrict, leaky as M/V/N/L or - (no built-in is marked leak-proof yet) */
};

// Operators and function calls count as leaky, while IS NULL, CASE and ROW call no function of
// their own and so stay clear of L. AND is nonstrict because null AND false is false, a non-null
// result from a null input.
TEST_F(ClausesTest, AnswersFunctionPropertyQuestions)
{
    std::vector<QuestionCase> cases = {
        {"t.a", "----"},
        {"t.a + 1", "---L"},
        {"now()", "M--L"},
        {"random()", "MV-L"},
        {"t.a = 1 AND t.b = 2", "--NL"},
        {"NOT (t.a IS NULL)", "--N-"},
        {"t.a IS NULL", "--N-"},
        {"COALESCE(t.a, 1)", "--NL"},
        {"CASE WHEN t.a IS NULL THEN 1 END", "--N-"},
        {"t.c::int4", "---L"},
        {"t.a IS DISTINCT FROM 1", "--NL"},
        {"t.a = ANY (ARRAY[1, 2])", "--NL"},
        {"ROW(t.a, 1)", "--N-"},
    };
    // The lambda returns plain strings and makes no assertions itself; the comparison with the
    // table happens after run has returned.
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const QuestionCase &c : cases) {
            std::string line;
            // Each case has its own attempt, so an error becomes the line of that case and the
            // later cases still run. That keeps lines and cases matched by index.
            std::string status = attempt([&] {
                Node *n = expr_of(c.expr);
                line = std::string(contain_mutable_functions(n) ? "M" : "-") +
                       (contain_volatile_functions(n) ? "V" : "-") + (contain_nonstrict_functions(n) ? "N" : "-") +
                       (contain_leaky_functions(n) ? "L" : "-");
            });
            out.push_back(status == "ok" ? line : status);
        }
        return out;
    });
    // The sizes must agree before the loop below indexes both vectors. When they differ, the last
    // line received is printed as the best hint of what went wrong.
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].answers) << cases[i].expr;
}

// What must be non-null whenever the clause is true. rels is in the format of relids_text, where 1
// is t and 2 is u, following their order in the FROM list.
struct NonNullCase {
    const char *expr;
    const char *rels;
    int vars; /* how many non-nullable Vars */
};

TEST_F(ClausesTest, FindsNonNullableRelationsAndColumns)
{
    std::vector<NonNullCase> cases = {
        {"t.x = 1 OR u.a = 2", "-", 0},
        {"t.x = 1 AND u.a = 2", "1,2", 2},
        {"NOT (t.x = 1 AND u.a = 2)", "-", 0},
        {"t.x IS NOT NULL", "1", 1},
        {"(t.x IS NOT NULL) = true", "-", 0},
        {"t.x = 1 OR t.x = 2", "1", 1},
        {"(t.x = 1 AND u.a = 1) OR (t.x = 2 AND t.y = 3)", "1", 1},
        {"t.x = ANY (ARRAY[1, 2])", "1", 1},
        {"(t.a = 1) IS TRUE", "1", 1},
        {"(t.a = 1) IS NOT TRUE", "-", 0},
        {"COALESCE(t.a, 1) = 1", "-", 0},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const NonNullCase &c : cases) {
            std::string line;
            std::string status = attempt([&] {
                Node *n = expr_of(c.expr);
                // The relation set, a space and the number of columns: "t.x = 1 AND u.a = 2" gives
                // "1,2 2".
                line = relids_text(find_nonnullable_rels(n)) + " " +
                       std::to_string(list_length(find_nonnullable_vars(n)));
            });
            out.push_back(status == "ok" ? line : status);
        }
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], std::string(cases[i].rels) + " " + std::to_string(cases[i].vars)) << cases[i].expr;
}

TEST_F(ClausesTest, ForcedNullColumnsAndPseudoConstants)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Under AND both columns have to be null, giving 2. Under OR either one may be the null
        // one, so neither is certain and the count is 0.
        out.push_back(std::to_string(list_length(find_forced_null_vars(expr_of("t.x IS NULL AND u.a IS NULL")))));
        out.push_back(std::to_string(list_length(find_forced_null_vars(expr_of("t.x IS NULL OR u.a IS NULL")))));
        // The single-node form recognises a null test on a bare column only; "t.a + 1" is an
        // expression, so no column is returned for it.
        out.push_back(find_forced_null_var(expr_of("t.a IS NULL")) == nullptr ? "none" : "var");
        out.push_back(find_forced_null_var(expr_of("t.a + 1 IS NULL")) == nullptr ? "none" : "var");
        // Built by hand because the test needs a boolean column and none of those used here is
        // boolean. For a boolean, IS UNKNOWN means the same as IS NULL, so it names the column;
        // the same node is then turned into IS NOT UNKNOWN, which must not.
        BooleanTest *unknown = makeNode(BooleanTest);
        unknown->arg = (Expr *) makeVar(1, 1, BOOLOID, -1, InvalidOid, 0);
        unknown->booltesttype = BOOLTEST_IS_UNKNOWN;
        std::string bt = find_forced_null_var((Node *) unknown) != nullptr ? "var" : "none";
        unknown->booltesttype = BOOLTEST_IS_NOT_UNKNOWN;
        bt += find_forced_null_var((Node *) unknown) != nullptr ? "var" : "none";
        out.push_back(bt);
        // A pseudo-constant has no columns and nothing volatile. now() may appear since it is only
        // stable, random() is volatile and t.a is a column, hence "TFF".
        out.push_back(std::string(is_pseudo_constant_clause(expr_of("now() > '2000-01-01'")) ? "T" : "F") +
                      (is_pseudo_constant_clause(expr_of("random() > 0.5")) ? "T" : "F") +
                      (is_pseudo_constant_clause(expr_of("t.a > 1")) ? "T" : "F"));
        // Counts distinct relations, not columns: t and u give 2, two columns of t give 1 and a
        // bare constant gives 0, which together read "210".
        out.push_back(std::to_string(NumRelids(expr_of("t.a + t.b + u.a"))) +
                      std::to_string(NumRelids(expr_of("t.a + t.b"))) + std::to_string(NumRelids(expr_of("1"))));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"2", "0", "var", "none", "varnone", "TFF", "210"}));
}

TEST_F(ClausesTest, ImplicitAndListsAndBooleanBuilders)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Expr *null_bool = (Expr *) makeBoolConst(false, true);
        Expr *true_const = (Expr *) makeBoolConst(true, false);
        Expr *false_const = (Expr *) makeBoolConst(false, false);
        Expr *cond = (Expr *) expr_of("t.a = 1");
        // One digit per input, "10102" in all. Only constant true and a null pointer turn into the
        // empty list, because an empty AND means true. Null and false constants must stay as
        // one-element lists, or a condition that rejects rows would vanish. The explicit AND is
        // split into its two arms.
        out.push_back(std::to_string(list_length(make_ands_implicit(null_bool))) +
                      std::to_string(list_length(make_ands_implicit(true_const))) +
                      std::to_string(list_length(make_ands_implicit(false_const))) +
                      std::to_string(list_length(make_ands_implicit(nullptr))) +
                      std::to_string(list_length(make_ands_implicit(make_andclause(list_make2(cond, cond))))));
        // The reverse direction has to agree with the empty list above: NIL becomes a constant
        // true, not a null pointer.
        Node *empty = (Node *) make_ands_explicit(NIL);
        out.push_back(IsA(empty, Const) && DatumGetBool(((Const *) empty)->constvalue) ? "true" : "other");
        // The comparison is by pointer: a single condition comes back as it is, with no AND node
        // around it.
        out.push_back(make_ands_explicit(list_make1(cond)) == cond ? "itself" : "other");
        // A null side stands for no condition, so the other side is returned as the same node;
        // only two real conditions build an AND.
        out.push_back(make_and_qual(nullptr, (Node *) cond) == (Node *) cond &&
                              make_and_qual((Node *) cond, nullptr) == (Node *) cond &&
                              and_clause(make_and_qual((Node *) cond, (Node *) cond))
                          ? "and_qual"
                          : "bad");
        Expr *n = make_notclause(cond);
        // The OR is built from a single arm and must still be an OR node, unlike
        // make_ands_explicit, which unwraps one. not_clause is also called with a null pointer,
        // which has to answer no.
        out.push_back(std::string(not_clause((Node *) n) ? "not" : "-") + (get_notclausearg(n) == cond ? "arg" : "-") +
                      (or_clause((Node *) make_orclause(list_make1(cond))) ? "or" : "-") +
                      (not_clause(nullptr) || and_clause((Node *) cond) ? "bad" : ""));
        OpExpr *op = (OpExpr *) cond;
        out.push_back(get_leftop((Expr *) op) == linitial(op->args) && get_rightop((Expr *) op) == lsecond(op->args)
                          ? "ops"
                          : "bad");
        // A null right operand makes a one-argument operator, for which get_rightop returns null.
        // The function id is 0 because the builder leaves its lookup for later, so the line reads
        // "1r0".
        OpExpr *unary = (OpExpr *) make_opclause(op->opno, BOOLOID, false, (Expr *) linitial(op->args), nullptr,
                                                 InvalidOid, InvalidOid);
        out.push_back(std::to_string(list_length(unary->args)) + (get_rightop((Expr *) unary) == nullptr ? "r" : "R") +
                      std::to_string(unary->opfuncid));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"10102", "true", "itself", "and_qual", "notargor", "ops", "1r0"}));
}

TEST_F(ClausesTest, CommutesComparisons)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        OpExpr *lt = (OpExpr *) expr_of("t.a < 5");
        // Both the operand and the operator number are saved first, because CommuteOpExpr changes
        // the node in place.
        Node *left = (Node *) linitial(lt->args);
        Oid opno = lt->opno;
        CommuteOpExpr(lt);
        // The operator becomes its commutator and the operands trade places. The function id
        // belonged to the old operator, so it is expected to be reset to 0 and must be looked up
        // again before the expression is run.
        out.push_back(std::string(lt->opno == get_commutator(opno) ? "commuted" : "same") +
                      (lsecond(lt->args) == left ? " swapped" : " kept") + " " + std::to_string(lt->opfuncid));
        // NOT yields a BoolExpr in spite of the cast, so the callee has to look at the node itself
        // and report the error.
        out.push_back(attempt([] { CommuteOpExpr((OpExpr *) expr_of("NOT (t.a < 5)")); }));
        RowCompareExpr *rc = (RowCompareExpr *) expr_of("ROW(t.a, t.b) < ROW(1, 2)");
        List *largs = rc->largs;
        CommuteRowCompareExpr(rc);
        // ROW(t.a, t.b) < ROW(1, 2) says the same as ROW(1, 2) > ROW(t.a, t.b), so the comparison
        // type changes along with the two lists. The value 5 expected below is the greater-than
        // type.
        out.push_back(std::to_string((int) rc->rctype) + (rc->rargs == largs ? " swapped" : " kept"));
        out.push_back(attempt([] { CommuteRowCompareExpr((RowCompareExpr *) expr_of("ROW(t.a, t.b) = ROW(1, 2)")); }));
        return out;
    });
    ASSERT_EQ(lines.size(), 4u) << lines.back();
    EXPECT_EQ(lines[0], "commuted swapped 0");
    EXPECT_EQ(lines[1], "XX000 cannot commute non-binary-operator clause / ");
    EXPECT_EQ(lines[2], "5 swapped");
    /* an equality row comparison becomes an AND of equalities in analysis: not a RowCompareExpr */
    EXPECT_NE(lines[3].find("XX000"), std::string::npos) << lines[3];
}

// The first letter asks whether a null left side gives null or false, the second whether it gives
// null and nothing else. Over an empty array ANY is false, so "TF", and ALL is true, so "FF". With
// at least one element the null comes through and both hold.
TEST_F(ClausesTest, StrictnessOfArrayComparisons)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        for (const char *e : {"t.a = ANY ('{}'::int4[])", "t.a = ALL ('{}'::int4[])", "t.a = ALL ('{1}'::int4[])",
                              "t.a = ALL (ARRAY[t.b])"}) {
            // ARRAY[t.b] cannot fold to a constant because of its column, yet its one written
            // element is enough to show that it is not empty.
            Node *n = eval_const_expressions(nullptr, expr_of(e));
            ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) n;
            out.push_back(std::string(is_strict_saop(saop, true) ? "T" : "F") + (is_strict_saop(saop, false) ? "T" : "F"));
        }
        /* an array known only at execution time may be empty */
        ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) expr_of("t.a = ALL (ARRAY[t.b])");
        // Swaps the array for a column reference in place, so that nothing about its length can be
        // read from the tree.
        lsecond(saop->args) = makeVar(1, 2, 1007 /* int4[] */, -1, InvalidOid, 0);
        out.push_back(std::string(is_strict_saop(saop, true) ? "T" : "F") + (is_strict_saop(saop, false) ? "T" : "F"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"TF", "FF", "TT", "TT", "FF"}));
}

TEST_F(ClausesTest, AggregateCostsAndSetReturningRows)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        for (const char *e : {"count(*)", "sum(t.a)", "array_agg(t.a)", "sum(t.a) + count(t.b)", "avg(t.a)"}) {
            std::string line;
            std::string status = attempt([&] {
                // Starts from zero because count_agg_clauses adds to the totals; the expression
                // with two aggregates relies on that to reach 2.
                AggCostTotals costs{};
                Node *n = expr_of(e);
                /* the second of two aggregates is DISTINCT */
                if (IsA(n, OpExpr))
                    ((Aggref *) lsecond(((OpExpr *) n)->args))->aggdistinct = list_make1(makeNode(SortGroupClause));
                count_agg_clauses(nullptr, n, &costs);
                // The format is aggregates/ordered or distinct ones/transition space/cost, with
                // "+final" when a final function costs something. "2/1/0/cost" means two
                // aggregates, one of them DISTINCT, with no space charged.
                line = std::to_string(costs.numAggs) + "/" + std::to_string(costs.numOrderedAggs) + "/" +
                       std::to_string(costs.transitionSpace) + "/" + (costs.transCost.per_tuple > 0 ? "cost" : "free") +
                       (costs.finalCost > 0 ? "+final" : "");
            });
            out.push_back(status == "ok" ? line : status);
        }
        out.push_back(attempt([] {
            // The two sums are analysed apart and nested by hand, so that it is count_agg_clauses
            // that meets the nesting.
            Aggref *outer = (Aggref *) expr_of("sum(t.a)");
            Aggref *inner = (Aggref *) expr_of("sum(t.b)");
            // The argument may be wrapped in a TargetEntry or stand in the list directly. Either
            // way only the expression is replaced.
            Node *first = (Node *) linitial(outer->args);
            if (IsA(first, TargetEntry))
                ((TargetEntry *) first)->expr = (Expr *) inner;
            else
                lfirst(list_head(outer->args)) = inner;
            AggCostTotals costs{};
            count_agg_clauses(nullptr, (Node *) outer, &costs);
        }));
        out.push_back(contain_agg_clause(expr_of("sum(t.a) + 1")) && !contain_agg_clause(expr_of("t.a + 1"))
                          ? "aggs"
                          : "bad");
        return out;
    });
    ASSERT_EQ(lines.size(), 7u) << lines.back();
    EXPECT_EQ(lines[0], "1/0/0/cost");
    EXPECT_EQ(lines[1], "1/0/0/cost");
    EXPECT_EQ(lines[2], "1/0/8192/cost+final");
    EXPECT_EQ(lines[3], "2/1/0/cost");
    // For avg only the two ends of the line are compared, which leaves the amount of transition
    // space open.
    EXPECT_EQ(lines[4].rfind("1/0/", 0), 0u) << lines[4];
    EXPECT_NE(lines[4].find("/cost+final"), std::string::npos) << lines[4];
    EXPECT_EQ(lines[5], "42803 aggregate function calls cannot be nested / ");
    EXPECT_EQ(lines[6], "aggs");
}

TEST_F(ClausesTest, CollectsWindowFunctionsByReference)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Sets just the fields these tests need. winref is the number the collected functions are
        // grouped by.
        auto wfunc = [](Index winref, List *args) {
            WindowFunc *w = makeNode(WindowFunc);
            w->winref = winref;
            w->args = args;
            w->location = -1;
            return w;
        };
        WindowFunc *first = wfunc(1, NIL), *second = wfunc(0, NIL), *third = wfunc(1, NIL);
        // The node first is placed in the tree twice, once at the top and once as an argument.
        // Each place counts: four in total, one with winref 0 and three with winref 1, hence "4 1
        // 3".
        Node *tree = (Node *) list_make3(first, second, makeFuncExpr(177 /* int4pl */, INT4OID, list_make2(third, first),
                                                                   InvalidOid, InvalidOid, COERCIONFORM_CALL));
        // The second argument is the highest winref allowed, and windowFuncs is indexed by winref
        // from 0 up to it.
        WindowFunctionSets *sets = find_window_functions(tree, 1);
        out.push_back(std::to_string(sets->numWindowFuncs) + " " + std::to_string(list_length(sets->windowFuncs[0])) +
                      " " + std::to_string(list_length(sets->windowFuncs[1])));
        out.push_back(std::string(contain_window_function(tree) ? "T" : "F") +
                      (contain_window_function((Node *) makeBoolConst(true, false)) ? "T" : "F"));
        // The same tree with a maximum of 0 puts winref 1 out of range.
        out.push_back(attempt([tree] { (void) find_window_functions(tree, 0); }));
        // Both nodes use winref 0, which is within range here, so the nesting is what gets
        // reported.
        out.push_back(attempt([&] { (void) find_window_functions((Node *) wfunc(0, list_make1(wfunc(0, NIL))), 0); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"4 1 3", "TF", "XX000 WindowFunc contains out-of-range winref 1 / ",
                                               "42P20 window function calls cannot be nested / "}));
}

// Adding 1.5 makes analysis cast the int4 column to numeric by itself. That tree and the one with
// the cast written out differ only in how the cast is marked, so they are unequal until both marks
// are set to don't-care.
TEST_F(ClausesTest, CoercionFormsCompareEqualOnceNormalised)
{
    std::string line = db_->run1([] {
        Node *implicit = expr_of("t.a + 1.5");
        Node *explicit_ = expr_of("t.a::numeric + 1.5");
        bool before = equal(implicit, explicit_);
        // Must come before the marks are overwritten, since stripping recognises a cast by its
        // implicit mark. What is left under the cast is the bare column.
        Node *stripped = strip_implicit_coercions((Node *) linitial(((OpExpr *) implicit)->args));
        set_coercionform_dontcare(implicit);
        set_coercionform_dontcare(explicit_);
        return std::string(before ? "T" : "F") + (equal(implicit, explicit_) ? "T" : "F") +
               (IsA(stripped, Var) ? "var" : "other");
    });
    EXPECT_EQ(line, "FTvar");
}

} // namespace
