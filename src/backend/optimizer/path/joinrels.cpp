/*
 * Join relations: enumeration and legality of join pairs.
 */
#include "corvex.h"

#include "optimizer/paths.h"

/* TODO(standin:joinrels): the join enumeration; only the emptiness test is here. */
bool is_dummy_rel(RelOptInfo *rel)
{
    return rel->cheapest_total_path != nullptr && IsA(rel->cheapest_total_path, AppendPath) &&
           ((AppendPath *) rel->cheapest_total_path)->subpaths == NIL;
}
