/*
 * Join paths: the nested-loop, merge and hash join candidates for one join
 * relation from one ordered pair of inputs and one join type. Each candidate
 * is costed cheaply first and only built when add_path could keep it.
 */
#include "corvex.h"

#include "optimizer/paths.h"

#include "executor/executor.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"

namespace {

bool is_outer_join(JoinKind jointype)
{
    return jointype == JoinKind::Left || jointype == JoinKind::Full || jointype == JoinKind::Right ||
           jointype == JoinKind::Anti;
}

Bitmapset *path_req_outer(const Path *path)
{
    return path->path_param_info != nullptr ? path->path_param_info->ppi_req_outer : nullptr;
}

/* The path needs values from rel. */
bool path_param_by_rel(const Path *path, const RelOptInfo *rel)
{
    return bms_overlap(path_req_outer(path), rel->relids);
}

/* What every candidate of one add_paths_to_joinrel call shares. */
struct JoinPathContext {
    PlannerInfo *root;
    RelOptInfo *joinrel;
    RelOptInfo *outerrel;
    RelOptInfo *innerrel;
    SpecialJoinInfo *sjinfo;
    SemiAntiFactors *semifactors;
    Bitmapset *param_source_rels;
    List *restrictlist;
};

/*
 * A parameterised join path is built only toward relations that a special
 * join keeps from joining directly.
 */
bool parameterization_allowed(const JoinPathContext &ctx, Bitmapset *required_outer)
{
    return required_outer == nullptr || bms_overlap(required_outer, ctx.param_source_rels);
}

void try_nestloop_path(const JoinPathContext &ctx, JoinKind jointype, Path *outer_path, Path *inner_path,
                       List *pathkeys)
{
    Bitmapset *required_outer = calc_nestloop_required_outer(outer_path, inner_path);
    if (!parameterization_allowed(ctx, required_outer)) {
        bms_free(required_outer);
        return;
    }

    JoinCostInfo workspace;
    initial_cost_nestloop(ctx.root, &workspace, jointype, outer_path, inner_path, ctx.sjinfo, ctx.semifactors);
    if (add_path_precheck(ctx.joinrel, workspace.startup_cost, workspace.total_cost, pathkeys, required_outer)) {
        add_path(ctx.joinrel, (Path *) create_nestloop_path(ctx.root, ctx.joinrel, jointype, &workspace, ctx.sjinfo,
                                                            ctx.semifactors, outer_path, inner_path,
                                                            ctx.restrictlist, pathkeys, required_outer));
    } else
        bms_free(required_outer);
}

void try_mergejoin_path(const JoinPathContext &ctx, JoinKind jointype, Path *outer_path, Path *inner_path,
                        List *pathkeys, List *mergeclauses, List *outersortkeys, List *innersortkeys)
{
    Bitmapset *required_outer = calc_non_nestloop_required_outer(outer_path, inner_path);
    if (!parameterization_allowed(ctx, required_outer)) {
        bms_free(required_outer);
        return;
    }

    /* An input already in the needed order is not sorted again. */
    if (outersortkeys != NIL && pathkeys_contained_in(outersortkeys, outer_path->pathkeys))
        outersortkeys = NIL;
    if (innersortkeys != NIL && pathkeys_contained_in(innersortkeys, inner_path->pathkeys))
        innersortkeys = NIL;

    JoinCostInfo workspace;
    initial_cost_mergejoin(ctx.root, &workspace, jointype, mergeclauses, outer_path, inner_path, outersortkeys,
                           innersortkeys, ctx.sjinfo);
    if (add_path_precheck(ctx.joinrel, workspace.startup_cost, workspace.total_cost, pathkeys, required_outer)) {
        add_path(ctx.joinrel,
                 (Path *) create_mergejoin_path(ctx.root, ctx.joinrel, jointype, &workspace, ctx.sjinfo, outer_path,
                                                inner_path, ctx.restrictlist, pathkeys, required_outer, mergeclauses,
                                                outersortkeys, innersortkeys));
    } else
        bms_free(required_outer);
}

void try_hashjoin_path(const JoinPathContext &ctx, JoinKind jointype, Path *outer_path, Path *inner_path,
                       List *hashclauses)
{
    Bitmapset *required_outer = calc_non_nestloop_required_outer(outer_path, inner_path);
    if (!parameterization_allowed(ctx, required_outer)) {
        bms_free(required_outer);
        return;
    }

    JoinCostInfo workspace;
    initial_cost_hashjoin(ctx.root, &workspace, jointype, hashclauses, outer_path, inner_path, ctx.sjinfo,
                          ctx.semifactors);
    /* A hash join's output is unordered. */
    if (add_path_precheck(ctx.joinrel, workspace.startup_cost, workspace.total_cost, NIL, required_outer)) {
        add_path(ctx.joinrel, (Path *) create_hashjoin_path(ctx.root, ctx.joinrel, jointype, &workspace, ctx.sjinfo,
                                                            ctx.semifactors, outer_path, inner_path,
                                                            ctx.restrictlist, required_outer, hashclauses));
    } else
        bms_free(required_outer);
}

/*
 * The clause compares something of the outer input with something of the
 * inner one; records in outer_is_left which side of the clause is outer.
 */
bool clause_sides_match_join(RestrictInfo *rinfo, RelOptInfo *outerrel, RelOptInfo *innerrel)
{
    if (bms_is_subset(rinfo->left_relids, outerrel->relids) && bms_is_subset(rinfo->right_relids, innerrel->relids)) {
        rinfo->outer_is_left = true;
        return true;
    }
    if (bms_is_subset(rinfo->left_relids, innerrel->relids) && bms_is_subset(rinfo->right_relids, outerrel->relids)) {
        rinfo->outer_is_left = false;
        return true;
    }
    return false;
}

/* A class with a constant that is not below an outer join must be redundant as a merge key. */
bool eclass_must_be_redundant(const EquivalenceClass *ec)
{
    return ec->ec_has_const && !ec->ec_below_outer_join;
}

/*
 * The join clauses usable as merge clauses for this pair, in order;
 * *mergejoin_allowed is false when a right or full join has a join clause
 * that a merge join could not check.
 */
List *select_mergejoin_clauses(PlannerInfo *root, RelOptInfo *outerrel, RelOptInfo *innerrel, List *restrictlist,
                               JoinKind jointype, bool *mergejoin_allowed)
{
    List *result_list = NIL;
    bool isouterjoin = is_outer_join(jointype);
    bool have_nonmergeable_joinclause = false;

    const ListItem *l;
    foreach (l, restrictlist) {
        auto *restrictinfo = (RestrictInfo *) lfirst(l);

        /* An outer join's pushed-down clauses are filters above it, not join conditions. */
        if (isouterjoin && restrictinfo->is_pushed_down)
            continue;

        if (!restrictinfo->can_join || restrictinfo->mergeopfamilies == NIL) {
            /* A constant condition (ON false) does not stop a merge join. */
            if (restrictinfo->clause == nullptr || !IsA(restrictinfo->clause, Const))
                have_nonmergeable_joinclause = true;
            continue;
        }
        if (!clause_sides_match_join(restrictinfo, outerrel, innerrel)) {
            have_nonmergeable_joinclause = true;
            continue;
        }

        update_mergeclause_eclasses(root, restrictinfo);
        if (eclass_must_be_redundant(restrictinfo->left_eclass) ||
            eclass_must_be_redundant(restrictinfo->right_eclass)) {
            have_nonmergeable_joinclause = true;
            continue;
        }
        result_list = lappend(result_list, restrictinfo);
    }

    /* Right and full joins must check every join clause in the merge itself. */
    *mergejoin_allowed = !((jointype == JoinKind::Right || jointype == JoinKind::Full) && have_nonmergeable_joinclause);
    return result_list;
}

/* Merge joins of the two cheapest-total inputs, both sorted explicitly: one per leading key. */
void sort_inner_and_outer(const JoinPathContext &ctx, List *mergeclause_list, JoinKind jointype)
{
    PlannerInfo *root = ctx.root;
    Path *outer_path = ctx.outerrel->cheapest_total_path;
    Path *inner_path = ctx.innerrel->cheapest_total_path;

    if (jointype == JoinKind::UniqueOuter) {
        outer_path = (Path *) create_unique_path(root, ctx.outerrel, outer_path, ctx.sjinfo);
        Assert(outer_path != nullptr);
        jointype = JoinKind::Inner;
    } else if (jointype == JoinKind::UniqueInner) {
        inner_path = (Path *) create_unique_path(root, ctx.innerrel, inner_path, ctx.sjinfo);
        Assert(inner_path != nullptr);
        jointype = JoinKind::Inner;
    }

    List *all_pathkeys = select_outer_pathkeys_for_merge(root, mergeclause_list, ctx.joinrel);

    const ListItem *l;
    foreach (l, all_pathkeys) {
        auto *front_pathkey = (PathKey *) lfirst(l);
        List *outerkeys;
        if (l == list_head(all_pathkeys))
            outerkeys = all_pathkeys;
        else {
            outerkeys = list_delete_ptr(list_copy(all_pathkeys), front_pathkey);
            outerkeys = lcons(front_pathkey, outerkeys);
        }

        List *cur_mergeclauses = find_mergeclauses_for_pathkeys(root, outerkeys, true, mergeclause_list);
        List *innerkeys = make_inner_pathkeys_for_merge(root, cur_mergeclauses, outerkeys);
        List *merge_pathkeys = build_join_pathkeys(root, ctx.joinrel, jointype, outerkeys);

        try_mergejoin_path(ctx, jointype, outer_path, inner_path, merge_pathkeys, cur_mergeclauses, outerkeys,
                           innerkeys);
    }
}

/*
 * For each outer path: nested loops with the useful inner paths, and merge
 * joins that use the outer path's existing order (sorting the inner side, or
 * using an inner path already in order).
 */
void match_unsorted_outer(const JoinPathContext &ctx, List *mergeclause_list, JoinKind jointype)
{
    PlannerInfo *root = ctx.root;
    JoinKind save_jointype = jointype;
    bool nestjoinOK;
    bool useallclauses;

    switch (jointype) {
    case JoinKind::Inner:
    case JoinKind::Left:
    case JoinKind::Semi:
    case JoinKind::Anti:
        nestjoinOK = true;
        useallclauses = false;
        break;
    case JoinKind::Right:
    case JoinKind::Full:
        /* A nested loop cannot produce the unmatched inner rows. */
        nestjoinOK = false;
        useallclauses = true;
        break;
    case JoinKind::UniqueOuter:
    case JoinKind::UniqueInner:
        jointype = JoinKind::Inner;
        nestjoinOK = true;
        useallclauses = false;
        break;
    default:
        elog(ERROR, "unrecognized join type: %d", (int) jointype);
    }

    Path *inner_cheapest_total = ctx.innerrel->cheapest_total_path;
    Path *matpath = nullptr;
    if (save_jointype == JoinKind::UniqueInner) {
        inner_cheapest_total = (Path *) create_unique_path(root, ctx.innerrel, inner_cheapest_total, ctx.sjinfo);
        Assert(inner_cheapest_total != nullptr);
    } else if (nestjoinOK) {
        /* A materialised inner side is rescanned cheaply, unless its plan keeps its output anyway. */
        if (enable_material && !ExecMaterializesOutput(inner_cheapest_total->pathtype))
            matpath = (Path *) create_material_path(ctx.innerrel, inner_cheapest_total);
    }

    const ListItem *lc1;
    foreach (lc1, ctx.outerrel->pathlist) {
        auto *outerpath = (Path *) lfirst(lc1);

        /* An outer path that needs the inner relation cannot be joined to it. */
        if (path_param_by_rel(outerpath, ctx.innerrel))
            continue;

        if (save_jointype == JoinKind::UniqueOuter) {
            if (outerpath != ctx.outerrel->cheapest_total_path)
                continue;
            outerpath = (Path *) create_unique_path(root, ctx.outerrel, outerpath, ctx.sjinfo);
            Assert(outerpath != nullptr);
        }

        /* Every path made from this outer path keeps its order. */
        List *merge_pathkeys = build_join_pathkeys(root, ctx.joinrel, jointype, outerpath->pathkeys);

        if (save_jointype == JoinKind::UniqueInner) {
            try_nestloop_path(ctx, jointype, outerpath, inner_cheapest_total, merge_pathkeys);
        } else if (nestjoinOK) {
            const ListItem *lc2;
            foreach (lc2, ctx.innerrel->cheapest_parameterized_paths) {
                auto *innerpath = (Path *) lfirst(lc2);
                try_nestloop_path(ctx, jointype, outerpath, innerpath, merge_pathkeys);
            }
            if (matpath != nullptr)
                try_nestloop_path(ctx, jointype, outerpath, matpath, merge_pathkeys);
        }

        if (save_jointype == JoinKind::UniqueOuter)
            continue;

        List *mergeclauses = find_mergeclauses_for_pathkeys(root, outerpath->pathkeys, true, mergeclause_list);
        /* A full join without any mergeable clause is still tried as a clauseless merge join. */
        if (mergeclauses == NIL && jointype != JoinKind::Full)
            continue;
        if (useallclauses && list_length(mergeclauses) != list_length(mergeclause_list))
            continue;

        List *innersortkeys = make_inner_pathkeys_for_merge(root, mergeclauses, outerpath->pathkeys);
        try_mergejoin_path(ctx, jointype, outerpath, inner_cheapest_total, merge_pathkeys, mergeclauses, NIL,
                           innersortkeys);

        if (save_jointype == JoinKind::UniqueInner)
            continue;

        /*
         * Inner paths already in order, for as many leading sort keys as
         * possible; fewer keys only when strictly cheaper than with more.
         */
        Path *cheapest_startup_inner = nullptr;
        Path *cheapest_total_inner = nullptr;
        if (pathkeys_contained_in(innersortkeys, inner_cheapest_total->pathkeys)) {
            cheapest_startup_inner = inner_cheapest_total;
            cheapest_total_inner = inner_cheapest_total;
        }
        int num_sortkeys = list_length(innersortkeys);
        List *trialsortkeys = num_sortkeys > 1 && !useallclauses ? list_copy(innersortkeys) : innersortkeys;

        for (int sortkeycnt = num_sortkeys; sortkeycnt > 0; sortkeycnt--) {
            List *newclauses = NIL;
            bool newclauses_made = false;
            trialsortkeys = list_truncate(trialsortkeys, sortkeycnt);

            auto clauses_for_trial = [&]() {
                if (!newclauses_made) {
                    newclauses = sortkeycnt < num_sortkeys
                                     ? find_mergeclauses_for_pathkeys(root, trialsortkeys, false, mergeclauses)
                                     : mergeclauses;
                    newclauses_made = true;
                }
                return newclauses;
            };

            Path *innerpath =
                get_cheapest_path_for_pathkeys(ctx.innerrel->pathlist, trialsortkeys, nullptr, TOTAL_COST);
            if (innerpath != nullptr &&
                (cheapest_total_inner == nullptr ||
                 compare_path_costs(innerpath, cheapest_total_inner, TOTAL_COST) < 0)) {
                try_mergejoin_path(ctx, jointype, outerpath, innerpath, merge_pathkeys, clauses_for_trial(), NIL,
                                   NIL);
                cheapest_total_inner = innerpath;
            }
            innerpath = get_cheapest_path_for_pathkeys(ctx.innerrel->pathlist, trialsortkeys, nullptr, STARTUP_COST);
            if (innerpath != nullptr &&
                (cheapest_startup_inner == nullptr ||
                 compare_path_costs(innerpath, cheapest_startup_inner, STARTUP_COST) < 0)) {
                if (innerpath != cheapest_total_inner)
                    try_mergejoin_path(ctx, jointype, outerpath, innerpath, merge_pathkeys, clauses_for_trial(), NIL,
                                       NIL);
                cheapest_startup_inner = innerpath;
            }

            /* Right and full joins must merge on every clause. */
            if (useallclauses)
                break;
        }
    }
}

/* Hash joins with the usable hash clauses, the inner side hashed. */
void hash_inner_and_outer(const JoinPathContext &ctx, JoinKind jointype)
{
    PlannerInfo *root = ctx.root;
    bool isouterjoin = is_outer_join(jointype);

    List *hashclauses = NIL;
    const ListItem *l;
    foreach (l, ctx.restrictlist) {
        auto *restrictinfo = (RestrictInfo *) lfirst(l);
        if (isouterjoin && restrictinfo->is_pushed_down)
            continue;
        if (!restrictinfo->can_join || restrictinfo->hashjoinoperator == InvalidOid)
            continue;
        if (!clause_sides_match_join(restrictinfo, ctx.outerrel, ctx.innerrel))
            continue;
        hashclauses = lappend(hashclauses, restrictinfo);
    }
    if (hashclauses == NIL)
        return;

    Path *cheapest_startup_outer = ctx.outerrel->cheapest_startup_path;
    Path *cheapest_total_outer = ctx.outerrel->cheapest_total_path;
    Path *cheapest_total_inner = ctx.innerrel->cheapest_total_path;

    if (jointype == JoinKind::UniqueOuter) {
        cheapest_total_outer = (Path *) create_unique_path(root, ctx.outerrel, cheapest_total_outer, ctx.sjinfo);
        Assert(cheapest_total_outer != nullptr);
        try_hashjoin_path(ctx, JoinKind::Inner, cheapest_total_outer, cheapest_total_inner, hashclauses);
    } else if (jointype == JoinKind::UniqueInner) {
        cheapest_total_inner = (Path *) create_unique_path(root, ctx.innerrel, cheapest_total_inner, ctx.sjinfo);
        Assert(cheapest_total_inner != nullptr);
        try_hashjoin_path(ctx, JoinKind::Inner, cheapest_total_outer, cheapest_total_inner, hashclauses);
        if (cheapest_startup_outer != cheapest_total_outer)
            try_hashjoin_path(ctx, JoinKind::Inner, cheapest_startup_outer, cheapest_total_inner, hashclauses);
    } else {
        try_hashjoin_path(ctx, jointype, cheapest_startup_outer, cheapest_total_inner, hashclauses);

        const ListItem *lc1;
        foreach (lc1, ctx.outerrel->cheapest_parameterized_paths) {
            auto *outerpath = (Path *) lfirst(lc1);
            if (path_param_by_rel(outerpath, ctx.innerrel))
                continue;
            const ListItem *lc2;
            foreach (lc2, ctx.innerrel->cheapest_parameterized_paths) {
                auto *innerpath = (Path *) lfirst(lc2);
                if (path_param_by_rel(innerpath, ctx.outerrel))
                    continue;
                if (outerpath == cheapest_startup_outer && innerpath == cheapest_total_inner)
                    continue; /* tried above */
                try_hashjoin_path(ctx, jointype, outerpath, innerpath, hashclauses);
            }
        }
    }
}

} // namespace

void add_paths_to_joinrel(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outerrel, RelOptInfo *innerrel,
                          JoinKind jointype, SpecialJoinInfo *sjinfo, List *restrictlist)
{
    /* A full join can only be done by merging or hashing, whatever the switches say. */
    bool mergejoin_allowed = true;
    List *mergeclause_list = NIL;
    if (enable_mergejoin || jointype == JoinKind::Full)
        mergeclause_list =
            select_mergejoin_clauses(root, outerrel, innerrel, restrictlist, jointype, &mergejoin_allowed);

    SemiAntiFactors semifactors{};
    if (jointype == JoinKind::Semi || jointype == JoinKind::Anti)
        compute_semi_anti_join_factors(root, outerrel, innerrel, jointype, sjinfo, restrictlist, &semifactors);

    /*
     * Parameterised join paths only toward relations that a special join
     * keeps from being joined here directly.
     */
    Bitmapset *param_source_rels = nullptr;
    const ListItem *lc;
    foreach (lc, root->join_info_list) {
        auto *sjinfo2 = (SpecialJoinInfo *) lfirst(lc);
        if (bms_overlap(joinrel->relids, sjinfo2->min_righthand) &&
            !bms_overlap(joinrel->relids, sjinfo2->min_lefthand))
            param_source_rels =
                bms_join(param_source_rels, bms_difference(root->all_baserels, sjinfo2->min_righthand));
        if (sjinfo2->jointype == JoinKind::Full && bms_overlap(joinrel->relids, sjinfo2->min_lefthand) &&
            !bms_overlap(joinrel->relids, sjinfo2->min_righthand))
            param_source_rels =
                bms_join(param_source_rels, bms_difference(root->all_baserels, sjinfo2->min_lefthand));
    }

    JoinPathContext ctx{root, joinrel, outerrel, innerrel, sjinfo, &semifactors, param_source_rels, restrictlist};

    if (mergejoin_allowed) {
        sort_inner_and_outer(ctx, mergeclause_list, jointype);
        match_unsorted_outer(ctx, mergeclause_list, jointype);
    }

    if (enable_hashjoin || jointype == JoinKind::Full)
        hash_inner_and_outer(ctx, jointype);
}
