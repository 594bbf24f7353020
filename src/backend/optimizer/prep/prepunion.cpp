/*
 * Set operations (UNION, INTERSECT, EXCEPT, recursive UNION) and append
 * relations: inheritance expansion and the translation of parent columns
 * to a member's.
 */
#include "corvex.h"

#include "optimizer/prep.h"

#include "catalog/qx_inherits_fn.h"
#include "utils/errcodes.h"

Plan *plan_set_operations(PlannerInfo *, double, List **)
{
    /* TODO(standin:planner): plan the set operation */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("set operations are not supported yet")));
    return nullptr;
}

void expand_inherited_tables(PlannerInfo *root)
{
    int nrtes = list_length(root->parse->rtable);
    ListItem *rl = list_head(root->parse->rtable);
    for (Index rti = 1; rti <= (Index) nrtes; rti++) {
        auto *rte = (RangeTblEntry *) lfirst(rl);
        expand_inherited_rtentry(root, rte, rti);
        rl = lnext(rl);
    }
}

void expand_inherited_rtentry(PlannerInfo *, RangeTblEntry *rte, Index)
{
    if (!rte->inh || rte->rtekind != RE_RELATION)
        return;
    if (!has_subclass(rte->relid)) {
        rte->inh = false;
        return;
    }
    /* TODO(standin:planner): the members of the inheritance set as an append relation */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("inheritance is not supported yet")));
}

Node *adjust_appendrel_attrs(PlannerInfo *, Node *, AppendRelInfo *)
{
    /* TODO(standin:planner): translate parent columns to the member's */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("append relations are not supported yet")));
    return nullptr;
}

Bitmapset *adjust_relid_set(Bitmapset *relids, Index oldrelid, Index newrelid)
{
    if (!bms_is_member((int) oldrelid, relids))
        return relids;
    relids = bms_copy(relids);
    relids = bms_del_member(relids, (int) oldrelid);
    return bms_add_member(relids, (int) newrelid);
}
