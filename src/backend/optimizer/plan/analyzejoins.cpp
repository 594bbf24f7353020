/*
 * Join removal: a left join whose inner side is one table matched at most
 * once per outer row (a unique index proves it) and read by nothing above
 * the join cannot change the result, so the table is dropped from the level.
 */
#include "corvex.h"

#include "optimizer/planmain.h"

#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/var.h"

namespace {

/* Takes relid out of every planner structure of the level; join_relids are the removed join's relations. */
void remove_rel_from_query(PlannerInfo *root, int relid, Bitmapset *join_relids)
{
    RelOptInfo *rel = find_base_rel(root, relid);
    rel->reloptkind = RelOptInfoKind::DeadRel;

    for (int rti = 1; rti < root->base_rel_array_size; rti++) {
        RelOptInfo *otherrel = root->base_rel_array[rti];
        if (otherrel == nullptr || otherrel == rel)
            continue;
        for (int attroff = otherrel->max_attr - otherrel->min_attr; attroff >= 0; attroff--)
            otherrel->attr_needed_rels[attroff] = bms_del_member(otherrel->attr_needed_rels[attroff], relid);
    }

    const ListItem *l;
    foreach (l, root->join_info_list) {
        auto *sjinfo = (SpecialJoinInfo *) lfirst(l);
        sjinfo->min_lefthand = bms_del_member(sjinfo->min_lefthand, relid);
        sjinfo->min_righthand = bms_del_member(sjinfo->min_righthand, relid);
        sjinfo->syn_lefthand = bms_del_member(sjinfo->syn_lefthand, relid);
        sjinfo->syn_righthand = bms_del_member(sjinfo->syn_righthand, relid);
    }

    foreach (l, root->placeholder_list) {
        auto *phinfo = (PlaceHolderInfo *) lfirst(l);
        phinfo->ph_eval_at = bms_del_member(phinfo->ph_eval_at, relid);
        /* A place-holder must still be evaluated somewhere. */
        if (bms_is_empty(phinfo->ph_eval_at))
            phinfo->ph_eval_at = bms_add_member(phinfo->ph_eval_at, relid);
        phinfo->ph_needed = bms_del_member(phinfo->ph_needed, relid);
        phinfo->ph_may_need = bms_del_member(phinfo->ph_may_need, relid);
    }

    /* Clauses that were pushed down to the join from above live on; the join's own clauses go with it. */
    List *joininfos = list_copy(rel->joininfo);
    foreach (l, joininfos) {
        auto *rinfo = (RestrictInfo *) lfirst(l);
        remove_join_clause_from_rels(root, rinfo, rinfo->required_relids);
        if (rinfo->is_pushed_down || !bms_equal(rinfo->required_relids, join_relids)) {
            rinfo->required_relids = bms_del_member(bms_copy(rinfo->required_relids), relid);
            distribute_restrictinfo_to_rels(root, rinfo);
        }
    }
    list_free(joininfos);
}

/* The join list without relid's RangeTblRef; *nremoved counts the removals. */
List *remove_rel_from_joinlist(List *joinlist, int relid, int *nremoved)
{
    List *result = NIL;
    const ListItem *jl;
    foreach (jl, joinlist) {
        Node *jlnode = (Node *) lfirst(jl);
        if (IsA(jlnode, RangeTblRef)) {
            if (((RangeTblRef *) jlnode)->rtindex == relid)
                (*nremoved)++;
            else
                result = lappend(result, jlnode);
        } else if (IsA(jlnode, List)) {
            List *sublist = remove_rel_from_joinlist((List *) jlnode, relid, nremoved);
            if (sublist != NIL)
                result = lappend(result, sublist);
        } else {
            elog(ERROR, "unrecognized joinlist node type: %d", (int) nodeTag(jlnode));
        }
    }
    return result;
}

} // namespace

bool clause_sides_match_join(RestrictInfo *rinfo, Bitmapset *outerrelids, Bitmapset *innerrelids)
{
    if (bms_is_subset(rinfo->left_relids, outerrelids) && bms_is_subset(rinfo->right_relids, innerrelids)) {
        rinfo->outer_is_left = true;
        return true;
    }
    if (bms_is_subset(rinfo->left_relids, innerrelids) && bms_is_subset(rinfo->right_relids, outerrelids)) {
        rinfo->outer_is_left = false;
        return true;
    }
    return false;
}

bool join_is_removable(PlannerInfo *root, SpecialJoinInfo *sjinfo)
{
    if (sjinfo->jointype != JoinKind::Left || sjinfo->delay_upper_joins ||
        bms_membership(sjinfo->min_righthand) != BMS_ONE)
        return false;

    int innerrelid = bms_singleton_member(sjinfo->min_righthand);
    RelOptInfo *innerrel = find_base_rel(root, innerrelid);
    if (innerrel->reloptkind != RelOptInfoKind::BaseRel || innerrel->rtekind != RE_RELATION ||
        innerrel->indexlist == NIL)
        return false;

    Bitmapset *joinrelids = bms_union(sjinfo->min_lefthand, sjinfo->min_righthand);

    /* No column of the inner relation may be needed above the join. */
    for (int attroff = innerrel->max_attr - innerrel->min_attr; attroff >= 0; attroff--) {
        if (!bms_is_subset(innerrel->attr_needed_rels[attroff], joinrelids))
            return false;
    }

    /* Nor a place-holder that reads it. */
    const ListItem *l;
    foreach (l, root->placeholder_list) {
        auto *phinfo = (PlaceHolderInfo *) lfirst(l);
        if (bms_is_subset(phinfo->ph_needed, joinrelids))
            continue;
        if (!bms_overlap(phinfo->ph_eval_at, innerrel->relids))
            continue;
        if (bms_overlap(pull_varnos((Node *) phinfo->ph_var), innerrel->relids))
            return false;
    }

    /* The join's own mergejoinable clauses comparing the outer side with the inner relation. */
    List *clause_list = NIL;
    foreach (l, innerrel->joininfo) {
        auto *restrictinfo = (RestrictInfo *) lfirst(l);
        if (restrictinfo->is_pushed_down || !bms_equal(restrictinfo->required_relids, joinrelids)) {
            /* A condition from above that reads the inner relation makes the join matter. */
            if (bms_is_member(innerrelid, restrictinfo->clause_relids))
                return false;
            continue;
        }
        if (!restrictinfo->can_join || restrictinfo->mergeopfamilies == NIL)
            continue;
        if (!clause_sides_match_join(restrictinfo, sjinfo->min_lefthand, innerrel->relids))
            continue;
        clause_list = lappend(clause_list, restrictinfo);
    }

    return relation_has_unique_index_for(root, innerrel, clause_list, NIL, NIL);
}

List *remove_useless_joins(PlannerInfo *root, List *joinlist)
{
    bool removed_one;
    do {
        removed_one = false;
        const ListItem *lc;
        foreach (lc, root->join_info_list) {
            auto *sjinfo = (SpecialJoinInfo *) lfirst(lc);
            if (!join_is_removable(root, sjinfo))
                continue;

            int innerrelid = bms_singleton_member(sjinfo->min_righthand);
            remove_rel_from_query(root, innerrelid, bms_union(sjinfo->min_lefthand, sjinfo->min_righthand));

            int nremoved = 0;
            joinlist = remove_rel_from_joinlist(joinlist, innerrelid, &nremoved);
            if (nremoved != 1)
                elog(ERROR, "failed to find relation %d in joinlist", innerrelid);

            /* A removal may make another join removable: scan again from the start. */
            root->join_info_list = list_delete_ptr(root->join_info_list, sjinfo);
            removed_one = true;
            break;
        }
    } while (removed_one && root->join_info_list != NIL);
    return joinlist;
}
