/*
 * Path keys: the canonical representation of orderings.
 */
#include "corvex.h"

#include "optimizer/paths.h"

/* TODO(standin:pathkeys): the path-key machinery; until then no path has a useful order. */
bool pathkeys_contained_in(List *keys1, List *keys2)
{
    ListItem *k1 = list_head(keys1);
    ListItem *k2 = list_head(keys2);
    for (; k1 != nullptr && k2 != nullptr; k1 = lnext(k1), k2 = lnext(k2)) {
        if (lfirst(k1) != lfirst(k2))
            return false;
    }
    return k1 == nullptr;
}

List *build_index_pathkeys(PlannerInfo *, IndexOptInfo *, ScanDirectionKind)
{
    return NIL;
}

List *make_pathkeys_for_sortclauses(PlannerInfo *, List *, List *, bool)
{
    return NIL;
}

List *truncate_useless_pathkeys(PlannerInfo *, RelOptInfo *, List *)
{
    return NIL;
}

bool has_useful_pathkeys(PlannerInfo *, RelOptInfo *)
{
    return false;
}
