// Clause-list selectivity: range pairs on one expression, the boolean
// structure of a clause, operator clauses through the operators' estimators
// (without statistics: their defaults), and the per-clause caches.
#include "corvex.h"

#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/restrictinfo.h"
#include "rel_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/selfuncs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace relfix;

namespace {

// Both selectivity caches of a new RestrictInfo start at -1, meaning not yet computed. With
// pseudoconstant set, the clause is a one-time test rather than a condition on rows.
RestrictInfo *rinfo(Expr *clause, bool pseudoconstant = false)
{
    return make_restrictinfo(clause, true, false, pseudoconstant, nullptr, nullptr, nullptr);
}

// A restriction whose selectivity is already known (its cache is filled).
RestrictInfo *known(Expr *clause, double selec)
{
    RestrictInfo *r = rinfo(clause);
    // This fills the cache for inner estimates only; outer_selec keeps its unset value. The
    // estimator then returns the number without looking at the operator's statistics, which lets a
    // test choose exact bounds.
    r->norm_selec = selec;
    return r;
}

// A clause kind the estimator has no rule for.
Expr *unlisted()
{
    // COALESCE over a constant true is still not evaluated by the estimator, so the clause gets
    // the general fallback of 0.5 instead of the 1 that a bare true constant gets.
    CoalesceExpr *c = makeNode(CoalesceExpr);
    c->coalescetype = BOOLOID;
    c->args = list_make1(makeBoolConst(true, false));
    return (Expr *) c;
}

std::string sel(double s)
{
    // Ten significant digits hide rounding noise but still tell the function default 0.3333333
    // from the inequality default of one third, which prints as 0.3333333333.
    return fmt("%.10g", s);
}

TEST(ClauseListSelectivity, RangePairs)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({});
        // varRelid 0 means the clauses are not forced onto one relation, and no join information
        // is passed, so each operator clause on one column is estimated as a restriction.
        auto list_sel = [&](List *l) { return sel(clauselist_selectivity(root, l, 0, JoinKind::Inner, nullptr)); };
        /* Without statistics both bounds are one third: a range gets exactly 0.005. */
        out.push_back("default " + list_sel(list_make2(rinfo(op(">", col(1, 1), i4(10))), rinfo(op("<", col(1, 1), i4(20))))));
        /* The same without RestrictInfos, and with the constant on the left (20 > x is an upper bound). */
        out.push_back("bare " + list_sel(list_make2(op(">", col(1, 1), i4(10)), op(">", i4(20), col(1, 1)))));
        /* Known bounds: high + low - 1 + the null fraction (0.005). */
        out.push_back("range " + list_sel(list_make2(known(op(">", col(1, 1), i4(10)), 0.6), known(op("<", col(1, 1), i4(20)), 0.5))));
        /* Contradicting bounds just below zero: tiny, not zero; far below: the default. */
        out.push_back("contradiction " + list_sel(list_make2(known(op(">", col(1, 1), i4(10)), 0.5), known(op("<", col(1, 1), i4(5)), 0.49))));
        // Here 0.3 + 0.3 - 1 + 0.005 = -0.395, too far below zero to be rounding, so the estimates
        // are distrusted and the range default 0.005 is used. The case above gives 0.5 + 0.49 - 1
        // + 0.005 = -0.005, which becomes 1e-10.
        out.push_back("far below " + list_sel(list_make2(known(op(">", col(1, 1), i4(10)), 0.3), known(op("<", col(1, 1), i4(5)), 0.3))));
        /* Two lower bounds: the tighter one alone. */
        out.push_back("two lower " + list_sel(list_make2(known(op(">", col(1, 1), i4(10)), 0.4), known(op(">", col(1, 1), i4(15)), 0.3))));
        /* Bounds of different expressions, or against a column of the same relation: independent. */
        out.push_back("other columns " + list_sel(list_make2(known(op(">", col(1, 1), i4(10)), 0.5), known(op("<", col(1, 2), i4(20)), 0.6))));
        // A bound counts for pairing only if its other side is constant. Since c1 > c2 does not
        // qualify, the result is the product 0.5 * 0.6 = 0.3; pairing the two would have given 0.5
        // + 0.6 - 1 + 0.005 = 0.105.
        out.push_back("not constant " + list_sel(list_make2(known(op(">", col(1, 1), col(1, 2)), 0.5), known(op("<", col(1, 1), i4(20)), 0.6))));
        /* Equality is no bound: multiplied in. */
        out.push_back("equality " + list_sel(list_make2(rinfo(op("=", col(1, 1), i4(10))), rinfo(op("<", col(1, 1), i4(20))))));
        // An empty list filters nothing, so the running product stays at its starting value of 1.
        out.push_back("empty " + list_sel(NIL));
        return out;
    });
    // The range case is 0.6 + 0.5 - 1 + 0.005 = 0.105. Two lower bounds keep the smaller value
    // 0.3, not the product 0.12. Equality with one bound is 0.005 / 3, printed as 0.001666666667.
    EXPECT_EQ(lines, (std::vector<std::string>{"default 0.005", "bare 0.005", "range 0.105", "contradiction 1e-10",
                                               "far below 0.005", "two lower 0.3", "other columns 0.3",
                                               "not constant 0.3", "equality 0.001666666667", "empty 1"}));
}

TEST(ClauseSelectivity, ClauseKinds)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({});
        // Clauses are passed bare, without a RestrictInfo, so no cache takes part and each result
        // is computed from the clause's structure.
        auto s = [&](Expr *clause) { return sel(clause_selectivity(root, (Node *) clause, 0, JoinKind::Inner, nullptr)); };
        Var *flag = makeVar(1, 1, BOOLOID, -1, InvalidOid, 0);
        NullTest *isnull = makeNode(NullTest);
        isnull->arg = (Expr *) col(1, 1);
        isnull->nulltesttype = NULLTEST_IS_NULL;
        // The copy keeps the two tests independent: changing the kind on a shared node would turn
        // the IS NULL case into IS NOT NULL as well.
        NullTest *notnull = (NullTest *) copyObject(isnull);
        notnull->nulltesttype = NULLTEST_IS_NOT_NULL;
        // Only the result type is filled in. A boolean function clause gets a fixed 0.3333333
        // without a look at which function it is.
        FuncExpr *func = makeNode(FuncExpr);
        func->funcresulttype = BOOLOID;
        // The label becomes the first part of the output line, so a mismatch names its case. The
        // order of the entries must match the expected list below.
        struct Case {
            const char *what;
            Expr *clause;
        } cases[] = {
            {"no clause", nullptr},
            {"unlisted", unlisted()},
            {"NOT unlisted", make_notclause(unlisted())},
            {"OR of two unlisted", make_orclause(list_make2(unlisted(), unlisted()))},
            {"AND", make_andclause(list_make2(unlisted(), op("=", col(1, 1), i4(1))))},
            {"true", (Expr *) makeBoolConst(true, false)},
            {"false", (Expr *) makeBoolConst(false, false)},
            {"null", (Expr *) makeBoolConst(true, true)},
            {"boolean column", (Expr *) flag},
            {"function", (Expr *) func},
            {"equality", op("=", col(1, 1), i4(1))},
            {"inequality", op("<>", col(1, 1), i4(1))},
            {"less", op("<", col(1, 1), i4(1))},
            {"IS NULL", (Expr *) isnull},
            {"IS NOT NULL", (Expr *) notnull},
            {"relabelled", (Expr *) makeRelabelType(op("=", col(1, 1), i4(1)), BOOLOID, -1, InvalidOid, COERCIONFORM_IMPLICIT_CAST)},
        };
        for (const Case &c : cases)
            out.push_back(std::string(c.what) + " " + s(c.clause));
        return out;
    });
    // NOT is 1 - 0.5. OR is 0.5 + 0.5 - 0.5 * 0.5 = 0.75, and AND is 0.5 * 0.005 = 0.0025, both
    // treating their arguments as independent. A null constant counts as 0 because a WHERE clause
    // that yields null rejects the row. The relabelled clause takes the value of the equality
    // inside it.
    EXPECT_EQ(lines, (std::vector<std::string>{"no clause 0.5", "unlisted 0.5", "NOT unlisted 0.5",
                                               "OR of two unlisted 0.75", "AND 0.0025", "true 1", "false 0", "null 0",
                                               "boolean column 0.005", "function 0.3333333", "equality 0.005",
                                               "inequality 0.995", "less 0.3333333333", "IS NULL 0.005",
                                               "IS NOT NULL 0.995", "relabelled 0.005"}));
}

TEST(ClauseSelectivity, PseudoConstantsRedundancyAndCaches)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({});
        // The helper takes the relation and join kind as arguments because these two decide
        // whether a cache may be used and which of the two it is.
        auto s = [&](RestrictInfo *r, int varRelid, JoinKind kind) {
            return sel(clause_selectivity(root, (Node *) r, varRelid, kind, nullptr));
        };
        /* One-time tests: a bare false or null constant passes nothing, anything else all rows. */
        out.push_back("pseudo false " + s(rinfo((Expr *) makeBoolConst(false, false), true), 0, JoinKind::Inner) +
                      " null " + s(rinfo((Expr *) makeBoolConst(true, true), true), 0, JoinKind::Inner) + " true " +
                      s(rinfo((Expr *) makeBoolConst(true, false), true), 0, JoinKind::Inner) + " other " +
                      s(rinfo(op("=", i4(1), i4(2)), true), 0, JoinKind::Inner));
        // The one-time false test takes part in the product like any other clause, so 0 * 0.005 =
        // 0 and the whole list passes nothing.
        out.push_back("pseudo in a list " +
                      sel(clauselist_selectivity(root, list_make2(rinfo((Expr *) makeBoolConst(false, false), true),
                                                                   rinfo(op("=", col(1, 1), i4(1)))),
                                                 0, JoinKind::Inner, nullptr)));

        /* Redundant (2.0): 1 for every join kind. */
        RestrictInfo *redundant = known(op("=", col(1, 1), col(2, 1)), 2.0);
        // A cached value above 1 is a marker rather than a probability. It is checked before the
        // join kind, so Left and Anti also give 1 although outer_selec was never filled.
        out.push_back("redundant " + s(redundant, 0, JoinKind::Inner) + " " + s(redundant, 0, JoinKind::Left) + " " +
                      s(redundant, 0, JoinKind::Anti));

        /* Inner and outer estimates are cached apart; the outer kinds share theirs. */
        RestrictInfo *r = rinfo(op("=", col(1, 1), i4(1)));
        // This call has a side effect the next lines rely on: it stores 0.005 in norm_selec. It
        // must run before the caches are inspected or overwritten.
        std::string first = s(r, 0, JoinKind::Inner);
        // The planted 0.25 differs from the computed 0.005, so getting 0.25 for both Left and Full
        // shows that they read outer_selec instead of estimating again.
        r->outer_selec = 0.25;
        out.push_back("caches " + first + " norm " + sel(r->norm_selec) + " left " + s(r, 0, JoinKind::Left) + " full " +
                      s(r, 0, JoinKind::Full));
        r->norm_selec = 0.125;
        // Relation 1 is the only one the clause mentions, so naming it changes nothing about the
        // estimate and the cached 0.125 may still be used.
        out.push_back("cached inner " + s(r, 0, JoinKind::Inner) + " own relation " + s(r, 1, JoinKind::Inner));

        /* Estimated for another relation: computed afresh and not cached. */
        RestrictInfo *elsewhere = rinfo(op("=", col(1, 1), i4(1)));
        // Relation 2 does not occur in the clause, so the result depends on the argument and must
        // not be stored. The cache stays at -1, and a later inner estimate would start afresh.
        out.push_back("other relation " + s(elsewhere, 2, JoinKind::Inner) + " cache " + sel(elsewhere->norm_selec));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"pseudo false 0 null 0 true 1 other 1", "pseudo in a list 0",
                                               "redundant 1 1 1", "caches 0.005 norm 0.005 left 0.25 full 0.25",
                                               "cached inner 0.125 own relation 0.125",
                                               "other relation 0.005 cache -1"}));
}

TEST(ClauseSelectivity, JoinClausesGoToTheJoinEstimator)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = planner_over({});
        // The special join node tells the estimator which join it is working for. A clause that
        // mentions two relations goes to the operator's join estimator when varRelid is 0.
        SpecialJoinInfo *sj = makeNode(SpecialJoinInfo);
        sj->jointype = JoinKind::Inner;
        // With varRelid 1 the same clause is estimated as a restriction on relation 1, the other
        // side being treated as an unknown value. The default for "<" is one third either way.
        Expr *lt = op("<", col(1, 1), col(2, 1));
        /* A join estimate, a restriction estimate (relation forced), and with no join given. */
        out.push_back(sel(clause_selectivity(root, (Node *) lt, 0, JoinKind::Inner, sj)) + " " +
                      sel(clause_selectivity(root, (Node *) lt, 1, JoinKind::Inner, sj)) + " " +
                      sel(clause_selectivity(root, (Node *) op("<>", col(1, 1), col(2, 1)), 0, JoinKind::Inner, sj)));
        return out;
    });
    // The last value is the inequality default, 1 - 0.005 = 0.995, derived from the default for
    // equality.
    EXPECT_EQ(lines, (std::vector<std::string>{"0.3333333333 0.3333333333 0.995"}));
}

} // namespace
