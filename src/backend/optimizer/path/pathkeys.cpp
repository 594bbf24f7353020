/*
 * Path keys: canonical descriptions of the orderings of paths.
 */
#include "corvex.h"

#include "optimizer/paths.h"

bool pathkeys_contained_in(List *keys1, List *keys2)
{
    /* TODO(standin:eqpk): compare_pathkeys; canonical keys are compared by identity. */
    ListItem *k1 = list_head(keys1);
    ListItem *k2 = list_head(keys2);
    for (; k1 != nullptr; k1 = lnext(k1), k2 = lnext(k2)) {
        if (k2 == nullptr || lfirst(k1) != lfirst(k2))
            return false;
    }
    return true;
}
