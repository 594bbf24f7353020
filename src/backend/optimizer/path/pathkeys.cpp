/*
 * Path keys: canonical orderings and their comparison.
 */
#include "corvex.h"

#include "optimizer/paths.h"

PathKeysComparison compare_pathkeys(List *keys1, List *keys2)
{
    /* Keys are canonical: pointer identity is equality. */
    if (keys1 == keys2)
        return PATHKEYS_EQUAL;
    ListItem *key1 = list_head(keys1);
    ListItem *key2 = list_head(keys2);
    for (; key1 != nullptr && key2 != nullptr; key1 = lnext(key1), key2 = lnext(key2)) {
        if (lfirst(key1) != lfirst(key2))
            return PATHKEYS_DIFFERENT;
    }
    if (key1 != nullptr)
        return PATHKEYS_BETTER1;
    if (key2 != nullptr)
        return PATHKEYS_BETTER2;
    return PATHKEYS_EQUAL;
}

bool pathkeys_contained_in(List *keys1, List *keys2)
{
    PathKeysComparison cmp = compare_pathkeys(keys1, keys2);
    return cmp == PATHKEYS_EQUAL || cmp == PATHKEYS_BETTER2;
}

Path *get_cheapest_path_for_pathkeys(List *paths, List *pathkeys, Bitmapset *required_outer,
                                     CostSelector cost_criterion)
{
    Path *matched_path = nullptr;
    const ListItem *l;
    foreach (l, paths) {
        auto *path = (Path *) lfirst(l);
        /* The cost test first: it is the cheaper one. */
        if (matched_path != nullptr && compare_path_costs(matched_path, path, cost_criterion) <= 0)
            continue;
        Bitmapset *path_outer = path->path_param_info != nullptr ? path->path_param_info->ppi_req_outer : nullptr;
        if (pathkeys_contained_in(pathkeys, path->pathkeys) && bms_is_subset(path_outer, required_outer))
            matched_path = path;
    }
    return matched_path;
}

List *build_join_pathkeys(PlannerInfo *, RelOptInfo *, JoinKind, List *)
{
    /* TODO(standin:pathkeys): the outer order truncated to the useful keys; until then joins claim no order. */
    return NIL;
}

void update_mergeclause_eclasses(PlannerInfo *, RestrictInfo *)
{
    /* TODO(standin:pathkeys): follow ec_merged_into to the surviving classes. */
}

List *find_mergeclauses_for_pathkeys(PlannerInfo *, List *, bool, List *)
{
    /* TODO(standin:pathkeys): match merge clauses to the ordering; until then no merge clause is usable. */
    return NIL;
}

List *select_outer_pathkeys_for_merge(PlannerInfo *, List *, RelOptInfo *)
{
    /* TODO(standin:pathkeys): the orderings worth sorting for; until then none. */
    return NIL;
}

List *make_inner_pathkeys_for_merge(PlannerInfo *, List *, List *)
{
    /* TODO(standin:pathkeys): the inner keys matching the merge clauses. */
    return NIL;
}
