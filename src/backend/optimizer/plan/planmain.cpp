/*
 * Planning the FROM/WHERE part of one query level: base relations, the join
 * tree taken apart, equalities derived, useless joins removed, the join
 * search run, and the cheapest paths picked overall and in the wanted order.
 */
#include "corvex.h"

#include "optimizer/planmain.h"

#include "miscadmin.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/placeholder.h"
#include "optimizer/tlist.h"
#include "utils/selfuncs.h"

// The grouping planner builds its key lists with canonicalize off, before the equivalence classes
// are complete. They must pass through here before they are compared with the keys of paths.
void canonicalize_all_pathkeys(PlannerInfo *root)
{
    root->query_pathkeys = canonicalize_pathkeys(root, root->query_pathkeys);
    root->group_pathkeys = canonicalize_pathkeys(root, root->group_pathkeys);
    root->window_pathkeys = canonicalize_pathkeys(root, root->window_pathkeys);
    root->distinct_pathkeys = canonicalize_pathkeys(root, root->distinct_pathkeys);
    root->sort_pathkeys = canonicalize_pathkeys(root, root->sort_pathkeys);
}

// Returns the cheapest path and, if it is worth having, a second one already in query_pathkeys
// order; a null *sorted_path tells the caller to use the cheapest. A tuple_fraction of 0 means all
// rows, below 1 a share of them, and 1 or more a row count.
void query_planner(PlannerInfo *root, List *tlist, double tuple_fraction, double limit_tuples, Path **cheapest_path,
                   Path **sorted_path, double *num_groups)
{
    Query *parse = root->parse;

    root->tuple_fraction = tuple_fraction;
    root->limit_tuples = limit_tuples;
    *num_groups = 1;

    /* Without FROM the level is one Result row, tested once by WHERE. */
    if (parse->jointree->fromlist == NIL) {
        *cheapest_path = (Path *) create_result_path((List *) parse->jointree->quals);
        *sorted_path = nullptr;
        root->canon_pathkeys = NIL;
        canonicalize_all_pathkeys(root);
        return;
    }

    /* The grouping planner's equivalence classes for its keys are kept. */
    root->join_rel_list = NIL;
    // The root may be a flat copy of another one, as build_minmax_path and inheritance_planner
    // make, so the state of a run is reset here and not assumed to be empty.
    root->join_rel_hash_table = nullptr;
    root->join_rel_levels = nullptr;
    root->join_cur_level = 0;
    root->canon_pathkeys = NIL;
    root->left_join_clauses = NIL;
    root->right_join_clauses = NIL;
    root->full_join_clauses = NIL;
    root->join_info_list = NIL;
    root->placeholder_list = NIL;
    root->initial_join_rels = NIL;

    setup_simple_rel_arrays(root);
    add_base_rels_to_query(root, (Node *) parse->jointree);
    build_base_rel_tlists(root, tlist);
    find_placeholders_in_jointree(root);

    List *joinlist = deconstruct_jointree(root);

    reconsider_outer_join_clauses(root);
    generate_base_implied_equalities(root);
    // Taking the join tree apart and deriving equalities can still merge equivalence classes, so
    // the keys are made canonical only now, and before the join search compares them.
    canonicalize_all_pathkeys(root);
    fix_placeholder_input_needed_levels(root);

    joinlist = remove_useless_joins(root, joinlist);
    add_placeholders_to_base_rels(root);

    double total_pages = 0;
    for (int rti = 1; rti < root->base_rel_array_size; rti++) {
        RelOptInfo *brel = root->base_rel_array[rti];
        if (brel == nullptr)
            continue;
        if (brel->reloptkind == RelOptInfoKind::BaseRel || brel->reloptkind == RelOptInfoKind::OtherMemberRel)
            total_pages += (double) brel->pages;
    }
    root->total_table_pages = total_pages;

    RelOptInfo *final_rel = make_one_rel(root, joinlist);
    if (final_rel == nullptr || final_rel->cheapest_total_path == nullptr)
        elog(ERROR, "failed to construct the join relation");

    /* The fraction of the scan/join result the level's rows need, for choosing the paths. */
    if (parse->groupClause != NIL) {
        List *groupExprs = get_sortgrouplist_exprs(parse->groupClause, parse->targetList);
        *num_groups = estimate_num_groups(root, groupExprs, final_rel->rows);
        // A count of wanted groups becomes a share of the input: 10 out of an estimated 200 groups
        // gives 0.05. A value below 1 is a share already and stays as it is.
        if (tuple_fraction >= 1.0)
            tuple_fraction /= *num_groups;
        /* A second sort after grouping reads every group. */
        if (!pathkeys_contained_in(root->sort_pathkeys, root->group_pathkeys) ||
            !pathkeys_contained_in(root->distinct_pathkeys, root->group_pathkeys) ||
            !pathkeys_contained_in(root->window_pathkeys, root->group_pathkeys))
            tuple_fraction = 0.0;
    } else if (parse->hasAggs || root->hasHavingQual) {
        // The single aggregated row depends on the entire input.
        tuple_fraction = 0.0;
    } else if (parse->distinctClause != NIL) {
        List *distinctExprs = get_sortgrouplist_exprs(parse->distinctClause, parse->targetList);
        *num_groups = estimate_num_groups(root, distinctExprs, final_rel->rows);
        if (tuple_fraction >= 1.0)
            tuple_fraction /= *num_groups;
    } else if (tuple_fraction >= 1.0) {
        tuple_fraction /= final_rel->rows;
    }

    Path *cheapestpath = final_rel->cheapest_total_path;
    Path *sortedpath = get_cheapest_fractional_path_for_pathkeys(final_rel->pathlist, root->query_pathkeys, nullptr,
                                                                 tuple_fraction);
    // The same path is not handed back twice. Callers that get no sorted path check the order of
    // the cheapest one themselves.
    if (sortedpath == cheapestpath)
        sortedpath = nullptr;

    if (sortedpath != nullptr) {
        /* The presorted path must beat sorting the cheapest one. */
        Path sort_path;
        // sort_path only holds the two costs of bringing the cheapest path into the wanted order,
        // which are its own costs when it is ordered already or no order is wanted. On a tie the
        // presorted path is kept.
        if (root->query_pathkeys == NIL || pathkeys_contained_in(root->query_pathkeys, cheapestpath->pathkeys)) {
            sort_path.startup_cost = cheapestpath->startup_cost;
            sort_path.total_cost = cheapestpath->total_cost;
        } else {
            cost_sort(&sort_path, root, root->query_pathkeys, cheapestpath->total_cost, final_rel->rows,
                      final_rel->width, 0.0, work_mem, limit_tuples);
        }
        if (compare_fractional_path_costs(sortedpath, &sort_path, tuple_fraction) > 0)
            sortedpath = nullptr;
    }

    *cheapest_path = cheapestpath;
    *sorted_path = sortedpath;
}
