/*
 * Clause selectivity: the fraction of rows for which a clause, or the AND of
 * a list of clauses, is true. Range bounds on the same expression are
 * combined as a range rather than as independent clauses.
 */
#include "corvex.h"

#include "optimizer/cost.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/pathnode.h"
#include "optimizer/plancat.h"
#include "utils/lsyscache.h"
#include "utils/selfuncs.h"

namespace {

/* The boolean = operator: a bare boolean column is judged as column = true. */
constexpr Oid boolean_equal_operator = 91;
/* A bare function call as a clause. */
constexpr double function_clause_selectivity = 0.3333333;

struct RangeQueryClause {
    RangeQueryClause *next;
    Node *var; /* the expression bounded */
    bool have_lobound;
    bool have_hibound;
    double lobound;
    double hibound;
};

void addRangeClause(RangeQueryClause **rqlist, Node *clause, bool varonleft, bool isLTsel, double s2)
{
    Node *var = varonleft ? get_leftop((Expr *) clause) : get_rightop((Expr *) clause);
    /* var < const and const > var bound from above; the others from below. */
    bool is_lobound = varonleft ? !isLTsel : isLTsel;

    for (RangeQueryClause *rqelem = *rqlist; rqelem != nullptr; rqelem = rqelem->next) {
        if (!equal(var, rqelem->var))
            continue;
        if (is_lobound) {
            if (!rqelem->have_lobound) {
                rqelem->have_lobound = true;
                rqelem->lobound = s2;
            } else if (rqelem->lobound > s2) {
                /* Two bounds of one direction: the tighter one wins. */
                rqelem->lobound = s2;
            }
        } else {
            if (!rqelem->have_hibound) {
                rqelem->have_hibound = true;
                rqelem->hibound = s2;
            } else if (rqelem->hibound > s2) {
                rqelem->hibound = s2;
            }
        }
        return;
    }

    auto *rqelem = palloc_object<RangeQueryClause>();
    rqelem->var = var;
    rqelem->have_lobound = is_lobound;
    rqelem->have_hibound = !is_lobound;
    rqelem->lobound = is_lobound ? s2 : 0;
    rqelem->hibound = is_lobound ? 0 : s2;
    rqelem->next = *rqlist;
    *rqlist = rqelem;
}

/* A set that is empty or exactly {x}. */
bool bms_is_subset_singleton(const Bitmapset *s, int x)
{
    switch (bms_membership(s)) {
    case BMS_NONE: return true;
    case BMS_ONE: return bms_is_member(x, s);
    case BMS_SEVERAL: return false;
    }
    return false;
}

bool treat_as_join_clause(Node *clause, RestrictInfo *rinfo, int varRelid, SpecialJoinInfo *sjinfo)
{
    /* A forced relation, or no join being estimated: a restriction. */
    if (varRelid != 0 || sjinfo == nullptr)
        return false;
    if (rinfo != nullptr)
        return bms_membership(rinfo->clause_relids) == BMS_SEVERAL;
    return NumRelids(clause) > 1;
}

/* The selectivity a constant clause has: true 1, false or null 0. */
double constant_selectivity(const Const *con)
{
    if (con->constisnull)
        return 0.0;
    return DatumGetBool(con->constvalue) ? 1.0 : 0.0;
}

/* An operator clause by the operator's join or restriction estimator. */
double operator_selectivity(PlannerInfo *root, Node *clause, RestrictInfo *rinfo, Oid opno, List *args,
                            Oid inputcollid, int varRelid, JoinKind jointype, SpecialJoinInfo *sjinfo)
{
    if (treat_as_join_clause(clause, rinfo, varRelid, sjinfo))
        return join_selectivity(root, opno, args, inputcollid, jointype, sjinfo);
    return restriction_selectivity(root, opno, args, inputcollid, varRelid);
}

} // namespace

double clauselist_selectivity(PlannerInfo *root, List *clauses, int varRelid, JoinKind jointype,
                              SpecialJoinInfo *sjinfo)
{
    if (list_length(clauses) == 1)
        return clause_selectivity(root, (Node *) linitial(clauses), varRelid, jointype, sjinfo);

    double s1 = 1.0;
    RangeQueryClause *rqlist = nullptr;
    const ListItem *l;
    foreach (l, clauses) {
        Node *clause = (Node *) lfirst(l);
        double s2 = clause_selectivity(root, clause, varRelid, jointype, sjinfo);

        RestrictInfo *rinfo = nullptr;
        if (IsA(clause, RestrictInfo)) {
            rinfo = (RestrictInfo *) clause;
            if (rinfo->pseudoconstant) {
                s1 = s1 * s2;
                continue;
            }
            clause = (Node *) rinfo->clause;
        }

        /* One relation's expression compared with a pseudo-constant may be a range bound. */
        if (is_opclause(clause) && list_length(((OpExpr *) clause)->args) == 2) {
            auto *expr = (OpExpr *) clause;
            bool varonleft = true;
            bool ok;
            if (rinfo != nullptr) {
                ok = bms_membership(rinfo->clause_relids) == BMS_ONE &&
                     (is_pseudo_constant_clause_relids((Node *) lsecond(expr->args), rinfo->right_relids) ||
                      (varonleft = false,
                       is_pseudo_constant_clause_relids((Node *) linitial(expr->args), rinfo->left_relids)));
            } else {
                ok = NumRelids(clause) == 1 && (is_pseudo_constant_clause((Node *) lsecond(expr->args)) ||
                                                (varonleft = false,
                                                 is_pseudo_constant_clause((Node *) linitial(expr->args))));
            }
            if (ok) {
                switch (get_oprrest(expr->opno)) {
                case F_SCALARLTSEL: addRangeClause(&rqlist, clause, varonleft, true, s2); break;
                case F_SCALARGTSEL: addRangeClause(&rqlist, clause, varonleft, false, s2); break;
                default: s1 = s1 * s2; break;
                }
                continue;
            }
        }
        s1 = s1 * s2;
    }

    while (rqlist != nullptr) {
        if (rqlist->have_lobound && rqlist->have_hibound) {
            double s2;
            /* Either side at the estimators' no-statistics default: a small range of it. */
            if (rqlist->hibound == SEL_DEFAULT_INEQUALITY || rqlist->lobound == SEL_DEFAULT_INEQUALITY) {
                s2 = SEL_DEFAULT_EQUAL;
            } else {
                /* Both bounds counted the nulls out; add them back once. */
                s2 = rqlist->hibound + rqlist->lobound - 1.0;
                s2 += nulltestsel(root, NULLTEST_IS_NULL, rqlist->var, varRelid, jointype, sjinfo);
                if (s2 <= 0.0) {
                    /* Far below zero: the bounds contradict the statistics, not each other. */
                    if (s2 < -0.01)
                        s2 = SEL_DEFAULT_EQUAL;
                    else
                        s2 = 1.0e-10;
                }
            }
            s1 *= s2;
        } else {
            s1 *= rqlist->have_lobound ? rqlist->lobound : rqlist->hibound;
        }
        RangeQueryClause *rqnext = rqlist->next;
        pfree(rqlist);
        rqlist = rqnext;
    }
    return s1;
}

double clause_selectivity(PlannerInfo *root, Node *clause, int varRelid, JoinKind jointype, SpecialJoinInfo *sjinfo)
{
    double s1 = 0.5;
    RestrictInfo *rinfo = nullptr;
    bool cacheable = false;

    if (clause == nullptr)
        return s1;

    if (IsA(clause, RestrictInfo)) {
        rinfo = (RestrictInfo *) clause;
        /* A one-time test passes all rows or none; only a bare constant tells which. */
        if (rinfo->pseudoconstant && !IsA(rinfo->clause, Const))
            return 1.0;
        /* Made redundant by the equivalence classes. */
        if (rinfo->norm_selec > 1)
            return 1.0;
        if (varRelid == 0 || bms_is_subset_singleton(rinfo->clause_relids, varRelid)) {
            cacheable = true;
            if (jointype == JoinKind::Inner) {
                if (rinfo->norm_selec >= 0)
                    return rinfo->norm_selec;
            } else {
                if (rinfo->outer_selec >= 0)
                    return rinfo->outer_selec;
            }
        }
        clause = rinfo->orclause != nullptr ? (Node *) rinfo->orclause : (Node *) rinfo->clause;
    }

    if (IsA(clause, Var)) {
        Var *var = (Var *) clause;
        if (var->varlevelsup == 0 && (varRelid == 0 || varRelid == (int) var->varno)) {
            Node *trueconst = (Node *) makeBoolConst(true, false);
            s1 = restriction_selectivity(root, boolean_equal_operator, list_make2(var, trueconst), InvalidOid,
                                         varRelid);
        }
    } else if (IsA(clause, Const)) {
        s1 = constant_selectivity((const Const *) clause);
    } else if (IsA(clause, Param)) {
        /* A bound parameter value may be known for estimation. */
        Node *subst = estimate_expression_value(root, clause);
        if (IsA(subst, Const))
            s1 = constant_selectivity((const Const *) subst);
    } else if (not_clause(clause)) {
        s1 = 1.0 - clause_selectivity(root, (Node *) get_notclausearg((Expr *) clause), varRelid, jointype, sjinfo);
    } else if (and_clause(clause)) {
        s1 = clauselist_selectivity(root, ((BoolExpr *) clause)->args, varRelid, jointype, sjinfo);
    } else if (or_clause(clause)) {
        /* The arms taken as independent events. */
        s1 = 0.0;
        const ListItem *arg;
        foreach (arg, ((BoolExpr *) clause)->args) {
            double s2 = clause_selectivity(root, (Node *) lfirst(arg), varRelid, jointype, sjinfo);
            s1 = s1 + s2 - s1 * s2;
        }
    } else if (is_opclause(clause)) {
        const auto *opclause = (const OpExpr *) clause;
        s1 = operator_selectivity(root, clause, rinfo, opclause->opno, opclause->args, opclause->inputcollid,
                                  varRelid, jointype, sjinfo);
    } else if (IsA(clause, DistinctExpr)) {
        /* IS DISTINCT FROM is the opposite of the equality it is built on. */
        const auto *opclause = (const DistinctExpr *) clause;
        s1 = 1.0 - operator_selectivity(root, clause, rinfo, opclause->opno, opclause->args, opclause->inputcollid,
                                        varRelid, jointype, sjinfo);
    } else if (IsA(clause, FuncExpr)) {
        s1 = function_clause_selectivity;
    } else if (IsA(clause, ScalarArrayOpExpr)) {
        s1 = scalararraysel(root, (ScalarArrayOpExpr *) clause, treat_as_join_clause(clause, rinfo, varRelid, sjinfo),
                            varRelid, jointype, sjinfo);
    } else if (IsA(clause, RowCompareExpr)) {
        s1 = rowcomparesel(root, (RowCompareExpr *) clause, varRelid, jointype, sjinfo);
    } else if (IsA(clause, NullTest)) {
        const NullTest *nt = (const NullTest *) clause;
        s1 = nulltestsel(root, (int) nt->nulltesttype, (Node *) nt->arg, varRelid, jointype, sjinfo);
    } else if (IsA(clause, BooleanTest)) {
        const BooleanTest *bt = (const BooleanTest *) clause;
        s1 = booltestsel(root, (int) bt->booltesttype, (Node *) bt->arg, varRelid, jointype, sjinfo);
    } else if (IsA(clause, CurrentOfExpr)) {
        /* One row of its relation. */
        RelOptInfo *crel = find_base_rel(root, (int) ((const CurrentOfExpr *) clause)->cvarno);
        if (crel->tuples > 0)
            s1 = 1.0 / crel->tuples;
    } else if (IsA(clause, RelabelType)) {
        s1 = clause_selectivity(root, (Node *) ((RelabelType *) clause)->arg, varRelid, jointype, sjinfo);
    } else if (IsA(clause, CoerceToDomain)) {
        s1 = clause_selectivity(root, (Node *) ((CoerceToDomain *) clause)->arg, varRelid, jointype, sjinfo);
    }

    if (cacheable) {
        if (jointype == JoinKind::Inner)
            rinfo->norm_selec = s1;
        else
            rinfo->outer_selec = s1;
    }
    return s1;
}
