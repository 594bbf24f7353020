/*
 * Catalog cache references.
 *
 * TODO(standin:catcache): the catalog caches replace this; no cached row
 * exists yet, so a release only takes the reference off the current owner.
 */
#include "corvex.h"

#include "utils/catcache.h"
#include "utils/resowner.h"

void ReleaseCatCache(HeapTuple tuple)
{
    ResourceOwnerForgetCatCacheRef(CurrentResourceOwner, tuple);
}

void PrintCatCacheLeakWarning(HeapTuple)
{
    /* TODO(standin:catcache): the cache name, id, row position and count come from the entry. */
    ereport(WARNING, (errmsg("cache reference leak: cache %s (%d), tuple %u/%u has count %d", "?", 0, 0u, 0u, 1)));
}

void ReleaseCatCacheList(CatCList *list)
{
    ResourceOwnerForgetCatCacheListRef(CurrentResourceOwner, list);
}

void PrintCatCacheListLeakWarning(CatCList *list)
{
    ereport(WARNING, (errmsg("cache reference leak: cache %s (%d), list %p has count %d", "?", 0, (void *) list, 1)));
}

/* TODO(standin:catcache): the reference-count checks of the catalog caches. */
void AtEOXact_CatCache(bool) {}
