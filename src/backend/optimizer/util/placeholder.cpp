/*
 * Place-holder information records and their placement in join relations.
 */
#include "corvex.h"

#include "optimizer/placeholder.h"

#include "nodes/nodeFuncs.h"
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
