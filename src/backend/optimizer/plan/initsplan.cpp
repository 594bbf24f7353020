/*
 * Taking a query level's join tree apart: the base relations and the columns
 * each must deliver, every qualification clause sent to the lowest place
 * where it can be evaluated, the ordering constraints of outer, semi and anti
 * joins, and the join list the join search works on.
 */
#include "corvex.h"

#include "optimizer/planmain.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/placeholder.h"
#include "optimizer/prep.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"
#include "utils/lsyscache.h"

namespace {

/*
 * Whether the clause with relations *relids_p must wait for outer joins that
 * could null its inputs; grows *relids_p to what it must then be evaluated
 * above, and sets *nullable_relids_p to those of the entry relations that a
 * lower outer join can null. With is_pushed_down, marks the outer joins that
 * the clause forces upper joins to wait for.
 */
bool check_outerjoin_delay(PlannerInfo *root, Bitmapset **relids_p, Bitmapset **nullable_relids_p,
                           bool is_pushed_down)
{
    if (root->join_info_list == NIL) {
        *nullable_relids_p = nullptr;
        return false;
    }

    Bitmapset *relids = bms_copy(*relids_p);
    Bitmapset *nullable_relids = nullptr;
    bool outerjoin_delayed = false;
    bool found_some;
    do {
        found_some = false;
        const ListItem *l;
        foreach (l, root->join_info_list) {
            auto *sjinfo = (SpecialJoinInfo *) lfirst(l);
            bool full = sjinfo->jointype == JoinKind::Full;
            if (!bms_overlap(relids, sjinfo->min_righthand) && !(full && bms_overlap(relids, sjinfo->min_lefthand)))
                continue;
            if (!bms_is_subset(sjinfo->min_lefthand, relids) || !bms_is_subset(sjinfo->min_righthand, relids)) {
                relids = bms_add_members(relids, sjinfo->min_lefthand);
                relids = bms_add_members(relids, sjinfo->min_righthand);
                outerjoin_delayed = true;
                found_some = true;
            }
            nullable_relids = bms_add_members(nullable_relids, sjinfo->min_righthand);
            if (full)
                nullable_relids = bms_add_members(nullable_relids, sjinfo->min_lefthand);
            if (is_pushed_down && !full && bms_overlap(relids, sjinfo->min_lefthand))
                sjinfo->delay_upper_joins = true;
        }
    } while (found_some);

    nullable_relids = bms_int_members(nullable_relids, *relids_p);
    *relids_p = relids;
    *nullable_relids_p = nullable_relids;
    return outerjoin_delayed;
}

/* An IS NULL test on the inner side of an anti join, which the anti join already implies. */
bool check_redundant_nullability_qual(PlannerInfo *root, Node *clause)
{
    Var *forced_null_var = find_forced_null_var(clause);
    if (forced_null_var == nullptr)
        return false;
    const ListItem *lc;
    foreach (lc, root->join_info_list) {
        auto *sjinfo = (SpecialJoinInfo *) lfirst(lc);
        if (sjinfo->jointype == JoinKind::Anti && bms_is_member((int) forced_null_var->varno, sjinfo->syn_righthand))
            return true;
    }
    return false;
}

/*
 * Sends one clause of the join tree to where it belongs: a restriction of one
 * relation, a join clause, an equivalence class or an outer-join clause list.
 * qualscope: the relations below the clause's node; ojscope: the minimum
 * relations of the outer join whose condition it is (or null);
 * outerjoin_nonnullable: that join's non-nullable side (or null).
 */
void distribute_qual_to_rels(PlannerInfo *root, Node *clause, bool is_deduced, bool below_outer_join,
                             JoinKind jointype, Bitmapset *qualscope, Bitmapset *ojscope,
                             Bitmapset *outerjoin_nonnullable)
{
    Bitmapset *relids = pull_varnos(clause);
    if (!bms_is_subset(relids, qualscope))
        elog(ERROR, "JOIN qualification cannot refer to other relations");
    if (ojscope != nullptr && !bms_is_subset(relids, ojscope))
        elog(ERROR, "JOIN qualification cannot refer to other relations");

    bool pseudoconstant = false;
    if (bms_is_empty(relids)) {
        if (ojscope != nullptr) {
            /* An outer join's own variable-free condition is tested at that join. */
            relids = bms_copy(ojscope);
        } else {
            relids = bms_copy(qualscope);
            if (!contain_volatile_functions(clause)) {
                pseudoconstant = true;
                root->hasPseudoConstantQuals = true;
                /* Tested once, at the top, unless an outer join above must not lose its rows. */
                if (!below_outer_join)
                    relids = get_relids_in_jointree((Node *) root->parse->jointree, false);
            }
        }
    }

    bool is_pushed_down;
    bool outerjoin_delayed;
    bool maybe_equivalence;
    bool maybe_outer_join;
    Bitmapset *nullable_relids = nullptr;
    if (is_deduced) {
        is_pushed_down = true;
        outerjoin_delayed = false;
        maybe_equivalence = false;
        maybe_outer_join = false;
    } else if (bms_overlap(relids, outerjoin_nonnullable)) {
        /* The outer join's own condition mentioning its outer side: evaluated exactly at that join. */
        is_pushed_down = false;
        maybe_equivalence = false;
        maybe_outer_join = true;
        outerjoin_delayed = check_outerjoin_delay(root, &relids, &nullable_relids, false);
        Assert(ojscope != nullptr);
        relids = ojscope;
    } else {
        is_pushed_down = true;
        outerjoin_delayed = check_outerjoin_delay(root, &relids, &nullable_relids, true);
        if (outerjoin_delayed) {
            maybe_equivalence = false;
            if (check_redundant_nullability_qual(root, clause))
                return;
        } else {
            maybe_equivalence = true;
            /* A condition of an outer join on its inner side alone filters rows that may be nulled. */
            if (outerjoin_nonnullable != nullptr)
                below_outer_join = true;
        }
        maybe_outer_join = false;
    }

    RestrictInfo *restrictinfo = make_restrictinfo((Expr *) clause, is_pushed_down, outerjoin_delayed, pseudoconstant,
                                                   relids, outerjoin_nonnullable, nullable_relids);

    /* A join clause's columns must reach the join that evaluates it. */
    if (bms_membership(relids) == BMS_SEVERAL) {
        List *vars = pull_var_clause(clause, PVC_RECURSE_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS);
        add_vars_to_targetlist(root, vars, relids, false);
        list_free(vars);
    }

    check_mergejoinable(restrictinfo);
    if (restrictinfo->mergeopfamilies != NIL) {
        if (maybe_equivalence) {
            if (process_equivalence(root, restrictinfo, below_outer_join))
                return;
            initialize_mergeclause_eclasses(root, restrictinfo);
        } else if (maybe_outer_join && restrictinfo->can_join) {
            initialize_mergeclause_eclasses(root, restrictinfo);
            if (bms_is_subset(restrictinfo->left_relids, outerjoin_nonnullable) &&
                !bms_overlap(restrictinfo->right_relids, outerjoin_nonnullable)) {
                root->left_join_clauses = lappend(root->left_join_clauses, restrictinfo);
                return;
            }
            if (bms_is_subset(restrictinfo->right_relids, outerjoin_nonnullable) &&
                !bms_overlap(restrictinfo->left_relids, outerjoin_nonnullable)) {
                root->right_join_clauses = lappend(root->right_join_clauses, restrictinfo);
                return;
            }
            if (jointype == JoinKind::Full) {
                root->full_join_clauses = lappend(root->full_join_clauses, restrictinfo);
                return;
            }
        } else {
            initialize_mergeclause_eclasses(root, restrictinfo);
        }
    }

    distribute_restrictinfo_to_rels(root, restrictinfo);
}

/*
 * The SpecialJoinInfo of an outer, semi or anti join of left_rels and
 * right_rels: the minimum relations each side must hold for the join to be
 * done correctly, from the clause and the joins already recorded below it.
 */
SpecialJoinInfo *make_outerjoininfo(PlannerInfo *root, Bitmapset *left_rels, Bitmapset *right_rels,
                                    Bitmapset *inner_join_rels, JoinKind jointype, List *clause)
{
    Assert(jointype != JoinKind::Inner && jointype != JoinKind::Right);

    /* A row of the nullable side may be a made-up null row, which cannot be locked. */
    const ListItem *l;
    foreach (l, root->parse->rowMarks) {
        auto *rc = (RowMarkClause *) lfirst(l);
        if (bms_is_member((int) rc->rti, right_rels) ||
            (jointype == JoinKind::Full && bms_is_member((int) rc->rti, left_rels)))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("SELECT FOR UPDATE/SHARE cannot be applied to the nullable side of an outer join")));
    }

    SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);
    sjinfo->syn_lefthand = left_rels;
    sjinfo->syn_righthand = right_rels;
    sjinfo->jointype = jointype;
    sjinfo->delay_upper_joins = false;
    sjinfo->join_quals = clause;

    if (jointype == JoinKind::Full) {
        sjinfo->min_lefthand = bms_copy(left_rels);
        sjinfo->min_righthand = bms_copy(right_rels);
        sjinfo->lhs_strict = false;
        return sjinfo;
    }

    Bitmapset *clause_relids = pull_varnos((Node *) clause);
    Bitmapset *strict_relids = find_nonnullable_rels((Node *) clause);
    sjinfo->lhs_strict = bms_overlap(strict_relids, left_rels);

    Bitmapset *min_lefthand = bms_intersect(clause_relids, left_rels);
    Bitmapset *min_righthand = bms_int_members(bms_union(clause_relids, inner_join_rels), right_rels);

    foreach (l, root->join_info_list) {
        auto *otherinfo = (SpecialJoinInfo *) lfirst(l);
        if (otherinfo->jointype == JoinKind::Full)
            continue;
        /* Below our left side: we may not be moved below it unless our clause is strict for its nullable side. */
        if (bms_overlap(left_rels, otherinfo->syn_righthand) &&
            bms_overlap(clause_relids, otherinfo->syn_righthand) &&
            (jointype == JoinKind::Semi || jointype == JoinKind::Anti ||
             !bms_overlap(strict_relids, otherinfo->min_righthand))) {
            min_lefthand = bms_add_members(min_lefthand, otherinfo->syn_lefthand);
            min_lefthand = bms_add_members(min_lefthand, otherinfo->syn_righthand);
        }
        /* Below our right side: it must be done first unless the two joins commute. */
        if (bms_overlap(right_rels, otherinfo->syn_righthand) &&
            (bms_overlap(clause_relids, otherinfo->syn_righthand) || jointype == JoinKind::Semi ||
             otherinfo->jointype == JoinKind::Semi || otherinfo->jointype == JoinKind::Anti ||
             !otherinfo->lhs_strict || otherinfo->delay_upper_joins)) {
            min_righthand = bms_add_members(min_righthand, otherinfo->syn_lefthand);
            min_righthand = bms_add_members(min_righthand, otherinfo->syn_righthand);
        }
    }

    /* A place-holder of the right side must be evaluated below this join when it may be needed there. */
    foreach (l, root->placeholder_list) {
        auto *phinfo = (PlaceHolderInfo *) lfirst(l);
        if (bms_is_subset(phinfo->ph_var->phrels, right_rels) && !bms_is_subset(phinfo->ph_may_need, min_righthand))
            min_righthand = bms_add_members(min_righthand, phinfo->ph_eval_at);
    }

    if (bms_is_empty(min_lefthand))
        min_lefthand = bms_copy(left_rels);
    if (bms_is_empty(min_righthand))
        min_righthand = bms_copy(right_rels);
    sjinfo->min_lefthand = min_lefthand;
    sjinfo->min_righthand = min_righthand;
    return sjinfo;
}

/* Appends the elements of sub (a join list) to joinlist, or sub as one nested element when too long. */
List *collapse_sublist(List *joinlist, List *sub, int remaining, int limit)
{
    int sub_members = list_length(sub);
    if (sub_members <= 1 || list_length(joinlist) + sub_members + remaining <= limit)
        return list_concat(joinlist, sub);
    return lappend(joinlist, sub);
}

/* One side of a join that is kept apart: its single element, or its list nested. */
Node *joinlist_side(List *sub) { return list_length(sub) == 1 ? (Node *) linitial(sub) : (Node *) sub; }

List *deconstruct_recurse(PlannerInfo *root, Node *jtnode, bool below_outer_join, Bitmapset **qualscope,
                          Bitmapset **inner_join_rels)
{
    if (jtnode == nullptr) {
        *qualscope = nullptr;
        *inner_join_rels = nullptr;
        return NIL;
    }
    if (IsA(jtnode, RangeTblRef)) {
        *qualscope = bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
        *inner_join_rels = nullptr;
        return list_make1(jtnode);
    }
    if (IsA(jtnode, FromExpr)) {
        auto *f = (FromExpr *) jtnode;
        List *joinlist = NIL;
        *qualscope = nullptr;
        *inner_join_rels = nullptr;
        int remaining = list_length(f->fromlist);
        const ListItem *l;
        foreach (l, f->fromlist) {
            Bitmapset *sub_qualscope;
            List *sub_joinlist =
                deconstruct_recurse(root, (Node *) lfirst(l), below_outer_join, &sub_qualscope, inner_join_rels);
            *qualscope = bms_add_members(*qualscope, sub_qualscope);
            remaining--;
            joinlist = collapse_sublist(joinlist, sub_joinlist, remaining, from_collapse_limit);
        }
        /* The items of a FROM list are inner-joined to each other. */
        if (list_length(f->fromlist) > 1)
            *inner_join_rels = *qualscope;

        foreach (l, (List *) f->quals)
            distribute_qual_to_rels(root, (Node *) lfirst(l), false, below_outer_join, JoinKind::Inner, *qualscope,
                                    nullptr, nullptr);
        return joinlist;
    }
    if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        Bitmapset *leftids;
        Bitmapset *rightids;
        Bitmapset *left_inners;
        Bitmapset *right_inners;
        Bitmapset *nonnullable_rels;
        List *leftjoinlist;
        List *rightjoinlist;
        switch (j->jointype) {
        case JoinKind::Inner:
            leftjoinlist = deconstruct_recurse(root, j->larg, below_outer_join, &leftids, &left_inners);
            rightjoinlist = deconstruct_recurse(root, j->rarg, below_outer_join, &rightids, &right_inners);
            *qualscope = bms_union(leftids, rightids);
            *inner_join_rels = *qualscope;
            nonnullable_rels = nullptr;
            break;
        case JoinKind::Left:
        case JoinKind::Anti:
            leftjoinlist = deconstruct_recurse(root, j->larg, below_outer_join, &leftids, &left_inners);
            rightjoinlist = deconstruct_recurse(root, j->rarg, true, &rightids, &right_inners);
            *qualscope = bms_union(leftids, rightids);
            *inner_join_rels = bms_union(left_inners, right_inners);
            nonnullable_rels = leftids;
            break;
        case JoinKind::Semi:
            leftjoinlist = deconstruct_recurse(root, j->larg, below_outer_join, &leftids, &left_inners);
            rightjoinlist = deconstruct_recurse(root, j->rarg, below_outer_join, &rightids, &right_inners);
            *qualscope = bms_union(leftids, rightids);
            *inner_join_rels = bms_union(left_inners, right_inners);
            nonnullable_rels = nullptr;
            break;
        case JoinKind::Full:
            leftjoinlist = deconstruct_recurse(root, j->larg, true, &leftids, &left_inners);
            rightjoinlist = deconstruct_recurse(root, j->rarg, true, &rightids, &right_inners);
            *qualscope = bms_union(leftids, rightids);
            *inner_join_rels = bms_union(left_inners, right_inners);
            nonnullable_rels = *qualscope;
            break;
        default:
            /* Right joins were turned into left joins by the pull-up. */
            elog(ERROR, "unrecognized join type: %d", (int) j->jointype);
            return NIL;
        }

        SpecialJoinInfo *sjinfo = nullptr;
        Bitmapset *ojscope = nullptr;
        if (j->jointype != JoinKind::Inner) {
            sjinfo = make_outerjoininfo(root, leftids, rightids, *inner_join_rels, j->jointype, (List *) j->quals);
            if (j->jointype != JoinKind::Semi)
                ojscope = bms_union(sjinfo->min_lefthand, sjinfo->min_righthand);
        }

        const ListItem *l;
        foreach (l, (List *) j->quals)
            distribute_qual_to_rels(root, (Node *) lfirst(l), false, below_outer_join, j->jointype, *qualscope,
                                    ojscope, nonnullable_rels);

        /* Recorded only now, so that the join's own clauses do not take it for a lower outer join. */
        if (sjinfo != nullptr) {
            root->join_info_list = lappend(root->join_info_list, sjinfo);
            update_placeholder_eval_levels(root, sjinfo);
        }

        if (j->jointype == JoinKind::Full)
            return list_make1(list_make2(leftjoinlist, rightjoinlist));
        if (list_length(leftjoinlist) + list_length(rightjoinlist) <= join_collapse_limit)
            return list_concat(leftjoinlist, rightjoinlist);
        return list_make2(joinlist_side(leftjoinlist), joinlist_side(rightjoinlist));
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return NIL;
}

/* The clause's operator, when it is a two-argument operator clause that may serve a merge or hash join. */
const OpExpr *binary_join_operator(const RestrictInfo *restrictinfo)
{
    const Expr *clause = restrictinfo->clause;
    if (restrictinfo->pseudoconstant || !is_opclause(clause))
        return nullptr;
    const auto *op = (const OpExpr *) clause;
    if (list_length(op->args) != 2)
        return nullptr;
    return op;
}

} // namespace

void add_base_rels_to_query(PlannerInfo *root, Node *jtnode)
{
    if (jtnode == nullptr)
        return;
    if (IsA(jtnode, RangeTblRef)) {
        (void) build_simple_rel(root, ((RangeTblRef *) jtnode)->rtindex, RelOptInfoKind::BaseRel);
    } else if (IsA(jtnode, FromExpr)) {
        const ListItem *l;
        foreach (l, ((FromExpr *) jtnode)->fromlist)
            add_base_rels_to_query(root, (Node *) lfirst(l));
    } else if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        add_base_rels_to_query(root, j->larg);
        add_base_rels_to_query(root, j->rarg);
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    }
}

void build_base_rel_tlists(PlannerInfo *root, List *final_tlist)
{
    List *tlist_vars = pull_var_clause((Node *) final_tlist, PVC_RECURSE_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS);
    if (tlist_vars != NIL) {
        add_vars_to_targetlist(root, tlist_vars, bms_make_singleton(0), true);
        list_free(tlist_vars);
    }
}

void add_vars_to_targetlist(PlannerInfo *root, List *vars, Bitmapset *where_needed, bool create_new_ph)
{
    Assert(!bms_is_empty(where_needed));
    const ListItem *temp;
    foreach (temp, vars) {
        Node *node = (Node *) lfirst(temp);
        if (IsA(node, Var)) {
            auto *var = (Var *) node;
            RelOptInfo *rel = find_base_rel(root, (int) var->varno);
            int attno = var->varattno;
            Assert(attno >= rel->min_attr && attno <= rel->max_attr);
            int ndx = attno - rel->min_attr;
            /* The first need of a column puts it into the relation's output. */
            if (bms_is_empty(rel->attr_needed_rels[ndx]))
                rel->reltargetlist = lappend(rel->reltargetlist, copyObject(var));
            rel->attr_needed_rels[ndx] = bms_add_members(rel->attr_needed_rels[ndx], where_needed);
        } else if (IsA(node, PlaceHolderVar)) {
            auto *phv = (PlaceHolderVar *) node;
            PlaceHolderInfo *phinfo = find_placeholder_info(root, phv, create_new_ph);
            phinfo->ph_needed = bms_add_members(phinfo->ph_needed, where_needed);
            if (create_new_ph)
                mark_placeholder_maybe_needed(root, phinfo, where_needed);
        } else {
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
        }
    }
}

List *deconstruct_jointree(PlannerInfo *root)
{
    Assert(root->parse->jointree != nullptr && IsA(root->parse->jointree, FromExpr));
    Bitmapset *qualscope;
    Bitmapset *inner_join_rels;
    return deconstruct_recurse(root, (Node *) root->parse->jointree, false, &qualscope, &inner_join_rels);
}

void distribute_restrictinfo_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo)
{
    Bitmapset *relids = restrictinfo->required_relids;
    switch (bms_membership(relids)) {
    case BMS_ONE: {
        RelOptInfo *rel = find_base_rel(root, bms_singleton_member(relids));
        rel->baserestrictinfo = lappend(rel->baserestrictinfo, restrictinfo);
        break;
    }
    case BMS_SEVERAL:
        check_hashjoinable(restrictinfo);
        add_join_clause_to_rels(root, restrictinfo, relids);
        break;
    case BMS_NONE: elog(ERROR, "cannot cope with variable-free clause"); break;
    }
}

void process_implied_equality(PlannerInfo *root, Oid opno, Oid collation, Expr *item1, Expr *item2,
                              Bitmapset *qualscope, bool below_outer_join, bool both_const)
{
    Expr *clause = make_opclause(opno, BOOLOID, false, copyObject(item1), copyObject(item2), InvalidOid, collation);
    if (both_const) {
        clause = (Expr *) eval_const_expressions(root, (Node *) clause);
        /* A comparison of two constants that holds needs no test at all. */
        if (clause != nullptr && IsA(clause, Const)) {
            auto *cclause = (Const *) clause;
            if (!cclause->constisnull && DatumGetBool(cclause->constvalue))
                return;
        }
    }
    distribute_qual_to_rels(root, (Node *) clause, true, below_outer_join, JoinKind::Inner, bms_copy(qualscope),
                            nullptr, nullptr);
}

RestrictInfo *build_implied_join_equality(Oid opno, Oid collation, Expr *item1, Expr *item2, Bitmapset *qualscope)
{
    Expr *clause = make_opclause(opno, BOOLOID, false, copyObject(item1), copyObject(item2), InvalidOid, collation);
    RestrictInfo *restrictinfo = make_restrictinfo(clause, true, false, false, qualscope, nullptr, nullptr);
    check_mergejoinable(restrictinfo);
    check_hashjoinable(restrictinfo);
    return restrictinfo;
}

void check_mergejoinable(RestrictInfo *restrictinfo)
{
    const OpExpr *op = binary_join_operator(restrictinfo);
    if (op == nullptr)
        return;
    Oid opno = op->opno;
    Node *leftarg = (Node *) linitial(op->args);
    if (op_mergejoinable(opno, exprType(leftarg)) && !contain_volatile_functions((Node *) restrictinfo->clause))
        restrictinfo->mergeopfamilies = get_mergejoin_opfamilies(opno);
}

void check_hashjoinable(RestrictInfo *restrictinfo)
{
    const OpExpr *op = binary_join_operator(restrictinfo);
    if (op == nullptr)
        return;
    Oid opno = op->opno;
    Node *leftarg = (Node *) linitial(op->args);
    if (op_hashjoinable(opno, exprType(leftarg)) && !contain_volatile_functions((Node *) restrictinfo->clause))
        restrictinfo->hashjoinoperator = opno;
}
