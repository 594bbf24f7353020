/*
 * Target-list utilities.
 * TODO(standin:planner): the rest of the target-list utilities come with the planner's relation work.
 */
#include "optimizer/tlist.h"

#include "utils/elog.h"

TargetEntry *get_sortgroupref_tle(Index sortref, List *targetList)
{
    ListItem *l;
    foreach (l, targetList) {
        TargetEntry *tle = (TargetEntry *) lfirst(l);
        if (tle->ressortgroupref == sortref)
            return tle;
    }
    elog(ERROR, "ORDER/GROUP BY expression not found in targetlist");
}

TargetEntry *get_sortgroupclause_tle(SortGroupClause *sgClause, List *targetList)
{
    return get_sortgroupref_tle(sgClause->tleSortGroupRef, targetList);
}
