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
