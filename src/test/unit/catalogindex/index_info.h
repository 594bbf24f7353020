// The IndexInfo the index tests hand to index creation and builds.
#pragma once

#include "corvex.h"

#include "nodes/execnodes.h"

#include <vector>

// Key columns (0 for an expression column) with their expressions and predicate (implicit AND).
inline IndexInfo *key_info(const std::vector<int16> &keys, bool unique = false, List *exprs = NIL, List *pred = NIL)
{
    IndexInfo *info = makeNode(IndexInfo);
    info->ii_NumIndexAttrs = int32(keys.size());
    info->ii_KeyAttrNumbers = palloc_array<int16>(keys.size() + 1);
    for (size_t i = 0; i < keys.size(); i++)
        info->ii_KeyAttrNumbers[i] = keys[i];
    info->ii_Unique = unique;
    info->ii_Expressions = exprs;
    info->ii_Predicate = pred;
    return info;
}
