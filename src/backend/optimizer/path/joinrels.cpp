/*
 * Join enumeration and legality: which pairs of relations the join search
 * tries at each level, whether the outer, semi and anti joins of the query
 * allow a pair to be joined now, with which join type and orientation, and
 * joins proven to produce no rows.
 */
#include "corvex.h"

#include "optimizer/paths.h"

#include "optimizer/pathnode.h"
#include "utils/memutils.h"

#include <utility>

namespace {

/*
 * Some special join other than a full join is relevant to rel and not yet
 * finished: one of its minimal sides overlaps rel, but rel does not hold
 * both.
 */
bool has_join_restriction(PlannerInfo *root, RelOptInfo *rel)
{
    const ListItem *l;
    foreach (l, root->join_info_list) {
        auto *sjinfo = (SpecialJoinInfo *) lfirst(l);
        /* A full join constrains nothing about the order of its inputs' own joins. */
        if (sjinfo->jointype == JoinKind::Full)
            continue;
        if (bms_is_subset(sjinfo->min_lefthand, rel->relids) && bms_is_subset(sjinfo->min_righthand, rel->relids))
            continue;
        if (bms_overlap(sjinfo->min_lefthand, rel->relids) || bms_overlap(sjinfo->min_righthand, rel->relids))
            return true;
    }
    return false;
}

/*
 * The pair may legally be joined now. On success *sjinfo_p is the special
 * join the pair implements (null for a plain inner join) and *reversed_p says
 * that rel2 is that join's left side.
 */
bool join_is_legal(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2, Bitmapset *joinrelids,
                   SpecialJoinInfo **sjinfo_p, bool *reversed_p)
{
    SpecialJoinInfo *match_sjinfo = nullptr;
    bool reversed = false;
    bool unique_ified = false;
    bool is_valid_inner = true;

    const ListItem *l;
    foreach (l, root->join_info_list) {
        auto *sjinfo = (SpecialJoinInfo *) lfirst(l);

        /* Not yet reached, or the pair is still building its right side. */
        if (!bms_overlap(sjinfo->min_righthand, joinrelids))
            continue;
        if (bms_is_subset(joinrelids, sjinfo->min_righthand))
            continue;
        /* Already done inside one input. */
        if (bms_is_subset(sjinfo->min_lefthand, rel1->relids) && bms_is_subset(sjinfo->min_righthand, rel1->relids))
            continue;
        if (bms_is_subset(sjinfo->min_lefthand, rel2->relids) && bms_is_subset(sjinfo->min_righthand, rel2->relids))
            continue;

        /* A semi join's inner side must be complete before anything else joins it. */
        if (sjinfo->jointype == JoinKind::Semi) {
            if (bms_is_subset(sjinfo->syn_righthand, rel1->relids) && !bms_equal(sjinfo->syn_righthand, rel1->relids))
                continue;
            if (bms_is_subset(sjinfo->syn_righthand, rel2->relids) && !bms_equal(sjinfo->syn_righthand, rel2->relids))
                continue;
        }

        if (bms_is_subset(sjinfo->min_lefthand, rel1->relids) && bms_is_subset(sjinfo->min_righthand, rel2->relids)) {
            if (match_sjinfo != nullptr)
                return false; /* the pair would implement two special joins at once */
            match_sjinfo = sjinfo;
            reversed = false;
        } else if (bms_is_subset(sjinfo->min_lefthand, rel2->relids) &&
                   bms_is_subset(sjinfo->min_righthand, rel1->relids)) {
            if (match_sjinfo != nullptr)
                return false;
            match_sjinfo = sjinfo;
            reversed = true;
        } else if (sjinfo->jointype == JoinKind::Semi && bms_equal(sjinfo->syn_righthand, rel2->relids) &&
                   create_unique_path(root, rel2, rel2->cheapest_total_path, sjinfo) != nullptr) {
            /* The inner side made distinct joins as a plain inner join. */
            if (match_sjinfo != nullptr)
                return false;
            match_sjinfo = sjinfo;
            reversed = false;
            unique_ified = true;
        } else if (sjinfo->jointype == JoinKind::Semi && bms_equal(sjinfo->syn_righthand, rel1->relids) &&
                   create_unique_path(root, rel1, rel1->cheapest_total_path, sjinfo) != nullptr) {
            if (match_sjinfo != nullptr)
                return false;
            match_sjinfo = sjinfo;
            reversed = true;
            unique_ified = true;
        } else {
            /*
             * The pair crosses the special join's right side without
             * implementing it; that is acceptable only when both inputs lie
             * inside that side (and never for a semi join).
             */
            if (sjinfo->jointype == JoinKind::Semi)
                is_valid_inner = false;
            else if (!bms_overlap(rel1->relids, sjinfo->min_righthand) ||
                     !bms_overlap(rel2->relids, sjinfo->min_righthand))
                is_valid_inner = false;
        }
    }

    /* A unique-ified semi join counts as an inner join. */
    if (!is_valid_inner && (match_sjinfo == nullptr || unique_ified))
        return false;

    *sjinfo_p = match_sjinfo;
    *reversed_p = reversed;
    return true;
}

/*
 * Some initial relation that does not overlap rel has a join clause with it
 * and may legally be joined to it.
 */
bool has_legal_joinclause(PlannerInfo *root, RelOptInfo *rel)
{
    const ListItem *l;
    foreach (l, root->initial_join_rels) {
        auto *rel2 = (RelOptInfo *) lfirst(l);
        if (bms_overlap(rel->relids, rel2->relids))
            continue;
        if (!have_relevant_joinclause(root, rel, rel2))
            continue;
        Bitmapset *joinrelids = bms_union(rel->relids, rel2->relids);
        SpecialJoinInfo *sjinfo;
        bool reversed;
        bool legal = join_is_legal(root, rel, rel2, joinrelids, &sjinfo, &reversed);
        bms_free(joinrelids);
        if (legal)
            return true;
    }
    return false;
}

/* old joined to each relation from other_rels on that a clause or an order restriction links to it. */
void make_rels_by_clause_joins(PlannerInfo *root, RelOptInfo *old_rel, const ListItem *other_rels)
{
    for (const ListItem *l = other_rels; l != nullptr; l = lnext(l)) {
        auto *other_rel = (RelOptInfo *) lfirst(l);
        if (bms_overlap(old_rel->relids, other_rel->relids))
            continue;
        if (have_relevant_joinclause(root, old_rel, other_rel) || have_join_order_restriction(root, old_rel, other_rel))
            (void) make_join_rel(root, old_rel, other_rel);
    }
}

/* old joined to every relation from other_rels on that it does not overlap. */
void make_rels_by_clauseless_joins(PlannerInfo *root, RelOptInfo *old_rel, const ListItem *other_rels)
{
    for (const ListItem *l = other_rels; l != nullptr; l = lnext(l)) {
        auto *other_rel = (RelOptInfo *) lfirst(l);
        if (!bms_overlap(old_rel->relids, other_rel->relids))
            (void) make_join_rel(root, old_rel, other_rel);
    }
}

/* Some clause of the list (only pushed-down ones when asked) is a constant false or NULL. */
bool restriction_is_constant_false(List *restrictlist, bool only_pushed_down)
{
    const ListItem *lc;
    foreach (lc, restrictlist) {
        auto *rinfo = (RestrictInfo *) lfirst(lc);
        if (only_pushed_down && !rinfo->is_pushed_down)
            continue;
        if (rinfo->clause != nullptr && IsA(rinfo->clause, Const)) {
            const Const *con = (const Const *) rinfo->clause;
            if (con->constisnull || !DatumGetBool(con->constvalue))
                return true;
        }
    }
    return false;
}

bool joinable_later(PlannerInfo *root, RelOptInfo *rel)
{
    return rel->joininfo != NIL || rel->has_eclass_joins || has_join_restriction(root, rel);
}

} // namespace

void join_search_one_level(PlannerInfo *root, int level)
{
    List **joinrels = root->join_rel_levels;
    Assert(level >= 2);
    Assert(joinrels[level] == NIL);

    root->join_cur_level = level;

    /* Left- and right-deep joins: one relation of the level below with one initial relation. */
    const ListItem *r;
    foreach (r, joinrels[level - 1]) {
        auto *old_rel = (RelOptInfo *) lfirst(r);
        if (joinable_later(root, old_rel)) {
            /* At level 2 each pair once: only the initial relations after old. */
            const ListItem *other_rels = level == 2 ? lnext(r) : list_head(joinrels[1]);
            make_rels_by_clause_joins(root, old_rel, other_rels);
        } else {
            /* Nothing links old to anything: a Cartesian product with every initial relation. */
            make_rels_by_clauseless_joins(root, old_rel, list_head(joinrels[1]));
        }
    }

    /* Bushy joins: a relation of level k with one of level - k, both linked by clauses. */
    for (int k = 2;; k++) {
        int other_level = level - k;
        if (k > other_level)
            break;
        foreach (r, joinrels[k]) {
            auto *old_rel = (RelOptInfo *) lfirst(r);
            if (!joinable_later(root, old_rel))
                continue;
            const ListItem *other_rels = other_level == k ? lnext(r) : list_head(joinrels[other_level]);
            for (const ListItem *r2 = other_rels; r2 != nullptr; r2 = lnext(r2)) {
                auto *new_rel = (RelOptInfo *) lfirst(r2);
                if (bms_overlap(old_rel->relids, new_rel->relids))
                    continue;
                if (have_relevant_joinclause(root, old_rel, new_rel) ||
                    have_join_order_restriction(root, old_rel, new_rel))
                    (void) make_join_rel(root, old_rel, new_rel);
            }
        }
    }

    /* Nothing linked by clauses: fall back to left- and right-deep Cartesian products. */
    if (joinrels[level] == NIL) {
        foreach (r, joinrels[level - 1]) {
            auto *old_rel = (RelOptInfo *) lfirst(r);
            make_rels_by_clauseless_joins(root, old_rel, list_head(joinrels[1]));
        }
        /* With special joins a level may stay empty: a higher level can still succeed. */
        if (joinrels[level] == NIL && root->join_info_list == NIL)
            elog(ERROR, "failed to build any %d-way joins", level);
    }
}

bool have_join_order_restriction(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2)
{
    bool result = false;
    const ListItem *l;
    foreach (l, root->join_info_list) {
        auto *sjinfo = (SpecialJoinInfo *) lfirst(l);
        if (sjinfo->jointype == JoinKind::Full)
            continue;
        /* The pair implements the special join, or helps to complete one of its sides. */
        if ((bms_is_subset(sjinfo->min_lefthand, rel1->relids) && bms_is_subset(sjinfo->min_righthand, rel2->relids)) ||
            (bms_is_subset(sjinfo->min_lefthand, rel2->relids) && bms_is_subset(sjinfo->min_righthand, rel1->relids)) ||
            (bms_overlap(sjinfo->min_righthand, rel1->relids) && bms_overlap(sjinfo->min_righthand, rel2->relids)) ||
            (bms_overlap(sjinfo->min_lefthand, rel1->relids) && bms_overlap(sjinfo->min_lefthand, rel2->relids))) {
            result = true;
            break;
        }
    }

    /* A forced clauseless join waits while either input can still join through a clause. */
    if (result && (has_legal_joinclause(root, rel1) || has_legal_joinclause(root, rel2)))
        result = false;
    return result;
}

RelOptInfo *make_join_rel(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2)
{
    Assert(!bms_overlap(rel1->relids, rel2->relids));
    Bitmapset *joinrelids = bms_union(rel1->relids, rel2->relids);

    SpecialJoinInfo *sjinfo;
    bool reversed;
    if (!join_is_legal(root, rel1, rel2, joinrelids, &sjinfo, &reversed)) {
        bms_free(joinrelids);
        return nullptr;
    }
    if (reversed)
        std::swap(rel1, rel2);

    /* A plain inner join has no special join of its own: describe it for this call. */
    SpecialJoinInfo sjinfo_data{};
    if (sjinfo == nullptr) {
        sjinfo = &sjinfo_data;
        sjinfo->type = T_SpecialJoinInfo;
        sjinfo->min_lefthand = rel1->relids;
        sjinfo->min_righthand = rel2->relids;
        sjinfo->syn_lefthand = rel1->relids;
        sjinfo->syn_righthand = rel2->relids;
        sjinfo->jointype = JoinKind::Inner;
        sjinfo->lhs_strict = false;
        sjinfo->delay_upper_joins = false;
        sjinfo->join_quals = NIL;
    }

    List *restrictlist = NIL;
    RelOptInfo *joinrel = build_join_rel(root, joinrelids, rel1, rel2, sjinfo, &restrictlist);

    if (is_dummy_rel(joinrel)) {
        bms_free(joinrelids);
        return joinrel;
    }

    switch (sjinfo->jointype) {
    case JoinKind::Inner:
        if (is_dummy_rel(rel1) || is_dummy_rel(rel2) || restriction_is_constant_false(restrictlist, false)) {
            mark_dummy_rel(joinrel);
            break;
        }
        add_paths_to_joinrel(root, joinrel, rel1, rel2, JoinKind::Inner, sjinfo, restrictlist);
        add_paths_to_joinrel(root, joinrel, rel2, rel1, JoinKind::Inner, sjinfo, restrictlist);
        break;
    case JoinKind::Left:
        if (is_dummy_rel(rel1) || restriction_is_constant_false(restrictlist, true)) {
            mark_dummy_rel(joinrel);
            break;
        }
        /* A false join condition matches no inner row; the outer rows remain. */
        if (restriction_is_constant_false(restrictlist, false) && bms_is_subset(rel2->relids, sjinfo->syn_righthand))
            mark_dummy_rel(rel2);
        add_paths_to_joinrel(root, joinrel, rel1, rel2, JoinKind::Left, sjinfo, restrictlist);
        add_paths_to_joinrel(root, joinrel, rel2, rel1, JoinKind::Right, sjinfo, restrictlist);
        break;
    case JoinKind::Full:
        if ((is_dummy_rel(rel1) && is_dummy_rel(rel2)) || restriction_is_constant_false(restrictlist, true)) {
            mark_dummy_rel(joinrel);
            break;
        }
        add_paths_to_joinrel(root, joinrel, rel1, rel2, JoinKind::Full, sjinfo, restrictlist);
        add_paths_to_joinrel(root, joinrel, rel2, rel1, JoinKind::Full, sjinfo, restrictlist);
        if (joinrel->pathlist == NIL)
            ereport(ERROR,
                    (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                     errmsg("FULL JOIN is only supported with merge-joinable or hash-joinable join conditions")));
        break;
    case JoinKind::Semi:
        if (bms_is_subset(sjinfo->min_lefthand, rel1->relids) && bms_is_subset(sjinfo->min_righthand, rel2->relids)) {
            if (is_dummy_rel(rel1) || is_dummy_rel(rel2) || restriction_is_constant_false(restrictlist, false)) {
                mark_dummy_rel(joinrel);
                break;
            }
            add_paths_to_joinrel(root, joinrel, rel1, rel2, JoinKind::Semi, sjinfo, restrictlist);
        }
        /* The inner side made distinct can also be joined as a plain inner join, either way round. */
        if (bms_equal(sjinfo->syn_righthand, rel2->relids) &&
            create_unique_path(root, rel2, rel2->cheapest_total_path, sjinfo) != nullptr) {
            if (is_dummy_rel(rel1) || is_dummy_rel(rel2) || restriction_is_constant_false(restrictlist, false)) {
                mark_dummy_rel(joinrel);
                break;
            }
            add_paths_to_joinrel(root, joinrel, rel1, rel2, JoinKind::UniqueInner, sjinfo, restrictlist);
            add_paths_to_joinrel(root, joinrel, rel2, rel1, JoinKind::UniqueOuter, sjinfo, restrictlist);
        }
        break;
    case JoinKind::Anti:
        if (is_dummy_rel(rel1) || restriction_is_constant_false(restrictlist, true)) {
            mark_dummy_rel(joinrel);
            break;
        }
        if (restriction_is_constant_false(restrictlist, false) && bms_is_subset(rel2->relids, sjinfo->syn_righthand))
            mark_dummy_rel(rel2);
        add_paths_to_joinrel(root, joinrel, rel1, rel2, JoinKind::Anti, sjinfo, restrictlist);
        break;
    default:
        elog(ERROR, "unrecognized join type: %d", (int) sjinfo->jointype);
    }

    bms_free(joinrelids);
    return joinrel;
}

bool is_dummy_rel(RelOptInfo *rel)
{
    Path *path = rel->cheapest_total_path;
    return path != nullptr && IsA(path, AppendPath) && ((AppendPath *) path)->subpaths == NIL;
}

void mark_dummy_rel(RelOptInfo *rel)
{
    if (is_dummy_rel(rel))
        return;

    /* The relation may outlive the current context (a trial of the genetic search). */
    MemoryContext oldcontext = MemoryContextSwitchTo(GetMemoryChunkContext(rel));
    rel->rows = 0;
    rel->pathlist = NIL;
    add_path(rel, (Path *) create_append_path(rel, NIL, nullptr));
    set_cheapest(rel);
    MemoryContextSwitchTo(oldcontext);
}
