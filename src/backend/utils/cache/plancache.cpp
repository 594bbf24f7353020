/*
 * Cached plans.
 *
 * TODO(standin:plancache): the plan cache replaces this; no plan is cached
 * yet, so there is nothing to invalidate and a release only takes the
 * reference off the current owner.
 */
#include "corvex.h"

#include "utils/plancache.h"
#include "utils/resowner.h"

void ResetPlanCache()
{
}

void ReleaseCachedPlan(CachedPlan *plan, bool useResOwner)
{
    if (useResOwner)
        ResourceOwnerForgetPlanCacheRef(CurrentResourceOwner, plan);
}
