/*
 * Planner nodes: the paths, relations, indexes, planner state, equivalence
 * classes and wrapped conditions that exist while one statement is planned,
 * in the planner's memory context. The records are generated from
 * src/include/nodes/defs/relation.def. Most have neither copy nor equality
 * and are written in the text form for debugging only; PathKey,
 * RestrictInfo, PlaceHolderVar, SpecialJoinInfo, AppendRelInfo and
 * PlaceHolderInfo are also copied and compared, since they appear in (or
 * are copied with) expression trees.
 */
#pragma once

#include "corvex.h"

#include "nodes/bitmapset.h"
#include "nodes/list.h"
#include "nodes/nodes.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"

/* Records of other modules that planner nodes only point to. */
struct FdwRoutine;
struct DynaHashTable;
struct ParamListData;

/* The cost of evaluating conditions: paid once, and per row evaluated. */
struct EvalCost {
    double startup;
    double per_tuple;
};

#include "nodes/relation_structs.h"

/* The range-table entry of index rti of root's query: from rte_array once it is set up. */
static inline RangeTblEntry *planner_rt_fetch(uint32 rti, const PlannerInfo *root)
{
    if (root->rte_array != nullptr)
        return root->rte_array[rti];
    return (RangeTblEntry *) list_nth(root->parse->rtable, (int) rti - 1);
}
