/*
 * Place-holder information records and their placement in join relations.
 */
#include "corvex.h"

#include "optimizer/placeholder.h"

#include "nodes/nodeFuncs.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/var.h"
#include "utils/lsyscache.h"

PlaceHolderVar *make_placeholder_expr(PlannerInfo *root, Expr *expr, Bitmapset *phrels)
{
    PlaceHolderVar *phv = makeNode(PlaceHolderVar);
    phv->phexpr = expr;
    phv->phrels = phrels;
    phv->phid = ++(root->glob->lastPHId);
    phv->phlevelsup = 0;
    return phv;
}

PlaceHolderInfo *find_placeholder_info(PlannerInfo *root, PlaceHolderVar *phv, bool create_new_ph)
{
    const ListItem *lc;
    foreach (lc, root->placeholder_list) {
        auto *phinfo = (PlaceHolderInfo *) lfirst(lc);
        if (phinfo->phid == phv->phid)
            return phinfo;
    }
    if (!create_new_ph)
        elog(ERROR, "too late to create a new PlaceHolderInfo");

    PlaceHolderInfo *phinfo = makeNode(PlaceHolderInfo);
    phinfo->phid = phv->phid;
    phinfo->ph_var = (PlaceHolderVar *) copyObject(phv);
    phinfo->ph_eval_at = pull_varnos((Node *) phv);
    phinfo->ph_needed = nullptr;
    phinfo->ph_may_need = nullptr;
    phinfo->ph_width = get_typavgwidth(exprType((Node *) phv->phexpr), exprTypmod((Node *) phv->phexpr));
    root->placeholder_list = lappend(root->placeholder_list, phinfo);
    return phinfo;
}

void add_placeholders_to_joinrel(PlannerInfo *root, RelOptInfo *joinrel)
{
    Bitmapset *relids = joinrel->relids;
    const ListItem *lc;
    foreach (lc, root->placeholder_list) {
        auto *phinfo = (PlaceHolderInfo *) lfirst(lc);
        /* Evaluated within this join and still needed above it. */
        if (bms_is_subset(phinfo->ph_eval_at, relids) && bms_nonempty_difference(phinfo->ph_needed, relids)) {
            joinrel->reltargetlist = lappend(joinrel->reltargetlist, phinfo->ph_var);
            joinrel->width += phinfo->ph_width;
        }
    }
}

namespace {

/* Every place-holder of expr may be needed at relids. */
void mark_placeholders_in_expr(PlannerInfo *root, Node *expr, Bitmapset *relids)
{
    List *vars = pull_var_clause(expr, PVC_RECURSE_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS);
    const ListItem *vl;
    foreach (vl, vars) {
        auto *phv = (PlaceHolderVar *) lfirst(vl);
        if (!IsA(phv, PlaceHolderVar))
            continue;
        mark_placeholder_maybe_needed(root, find_placeholder_info(root, phv, true), relids);
    }
    list_free(vars);
}

/* The relations below jtnode, after marking the place-holders of the conditions on the way. */
Bitmapset *find_placeholders_recurse(PlannerInfo *root, Node *jtnode)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef))
        return bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
    if (IsA(jtnode, FromExpr)) {
        auto *f = (FromExpr *) jtnode;
        Bitmapset *jtrelids = nullptr;
        const ListItem *l;
        foreach (l, f->fromlist)
            jtrelids = bms_join(jtrelids, find_placeholders_recurse(root, (Node *) lfirst(l)));
        mark_placeholders_in_expr(root, f->quals, jtrelids);
        return jtrelids;
    }
    if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        Bitmapset *jtrelids =
            bms_join(find_placeholders_recurse(root, j->larg), find_placeholders_recurse(root, j->rarg));
        mark_placeholders_in_expr(root, j->quals, jtrelids);
        return jtrelids;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return nullptr;
}

} // namespace

void find_placeholders_in_jointree(PlannerInfo *root)
{
    /* Only pulled-up sub-queries make place-holders. */
    if (root->glob->lastPHId != 0) {
        Assert(root->parse->jointree != nullptr && IsA(root->parse->jointree, FromExpr));
        (void) find_placeholders_recurse(root, (Node *) root->parse->jointree);
    }
}

void mark_placeholder_maybe_needed(PlannerInfo *root, PlaceHolderInfo *phinfo, Bitmapset *relids)
{
    phinfo->ph_may_need = bms_add_members(phinfo->ph_may_need, relids);
    /* Nested place-holders are needed where the outer one is evaluated. */
    mark_placeholders_in_expr(root, (Node *) phinfo->ph_var->phexpr, phinfo->ph_var->phrels);
}

void update_placeholder_eval_levels(PlannerInfo *root, SpecialJoinInfo *new_sjinfo)
{
    const ListItem *lc1;
    foreach (lc1, root->placeholder_list) {
        auto *phinfo = (PlaceHolderInfo *) lfirst(lc1);
        Bitmapset *syn_level = phinfo->ph_var->phrels;
        /* Only joins that lie syntactically inside the place-holder's sub-query matter. */
        if (!bms_is_subset(new_sjinfo->syn_lefthand, syn_level) || !bms_is_subset(new_sjinfo->syn_righthand, syn_level))
            continue;

        Bitmapset *eval_at = phinfo->ph_eval_at;
        bool found_some;
        do {
            found_some = false;
            const ListItem *lc2;
            foreach (lc2, root->join_info_list) {
                auto *sjinfo = (SpecialJoinInfo *) lfirst(lc2);
                if (!bms_is_subset(sjinfo->syn_lefthand, syn_level) ||
                    !bms_is_subset(sjinfo->syn_righthand, syn_level))
                    continue;
                bool nulls_input = bms_overlap(eval_at, sjinfo->min_righthand) ||
                                   (sjinfo->jointype == JoinKind::Full && bms_overlap(eval_at, sjinfo->min_lefthand));
                if (nulls_input && (!bms_is_subset(sjinfo->min_lefthand, eval_at) ||
                                    !bms_is_subset(sjinfo->min_righthand, eval_at))) {
                    eval_at = bms_add_members(eval_at, sjinfo->min_lefthand);
                    eval_at = bms_add_members(eval_at, sjinfo->min_righthand);
                    found_some = true;
                }
            }
        } while (found_some);
        phinfo->ph_eval_at = eval_at;
    }
}

void fix_placeholder_input_needed_levels(PlannerInfo *root)
{
    const ListItem *lc;
    foreach (lc, root->placeholder_list) {
        auto *phinfo = (PlaceHolderInfo *) lfirst(lc);
        if (bms_membership(phinfo->ph_eval_at) != BMS_SEVERAL)
            continue;
        List *vars = pull_var_clause((Node *) phinfo->ph_var->phexpr, PVC_RECURSE_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS);
        add_vars_to_targetlist(root, vars, phinfo->ph_eval_at, false);
        list_free(vars);
    }
}

void add_placeholders_to_base_rels(PlannerInfo *root)
{
    const ListItem *lc;
    foreach (lc, root->placeholder_list) {
        auto *phinfo = (PlaceHolderInfo *) lfirst(lc);
        if (bms_membership(phinfo->ph_eval_at) != BMS_ONE)
            continue;
        if (!bms_nonempty_difference(phinfo->ph_needed, phinfo->ph_eval_at))
            continue;
        RelOptInfo *rel = find_base_rel(root, bms_singleton_member(phinfo->ph_eval_at));
        rel->reltargetlist = lappend(rel->reltargetlist, copyObject(phinfo->ph_var));
    }
}
