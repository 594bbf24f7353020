/*
 * The entry points a foreign-data wrapper's handler hands to the planner and
 * executor, and how the planner finds the wrapper of a foreign table.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"

/* Refines the size estimate of a foreign table's relation (may keep private data in fdw_state). */
using GetForeignRelSize_function = void (*)(PlannerInfo *root, RelOptInfo *baserel, Oid foreigntableid);
/* Offers the relation's access paths to add_path. */
using GetForeignPaths_function = void (*)(PlannerInfo *root, RelOptInfo *baserel, Oid foreigntableid);

struct FdwRoutine {
    NodeTag type; /* T_FdwRoutine */
    GetForeignRelSize_function GetForeignRelSize;
    GetForeignPaths_function GetForeignPaths;
};

/* The entry points of the wrapper of the foreign table relid (through its server); error when it has no handler. */
FdwRoutine *GetFdwRoutineByRelId(Oid relid);
