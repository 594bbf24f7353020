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

struct ForeignScanNodeState;
struct TupleTableSlot;
/* Sets up the scan (also under ExecFlagExplainOnly, which the wrapper must check); state goes in fdwState. */
using BeginForeignScan_function = void (*)(ForeignScanNodeState *node, int eflags);
/* The next row, in the node's scan slot or one of the wrapper's; none or an empty slot at the end. */
using IterateForeignScan_function = TupleTableSlot *(*) (ForeignScanNodeState *node);
/* Restarts the scan from its first row. */
using ReScanForeignScan_function = void (*)(ForeignScanNodeState *node);
using EndForeignScan_function = void (*)(ForeignScanNodeState *node);

struct FdwRoutine {
    NodeTag type; /* T_FdwRoutine */
    GetForeignRelSize_function GetForeignRelSize;
    GetForeignPaths_function GetForeignPaths;
    BeginForeignScan_function BeginForeignScan;
    IterateForeignScan_function IterateForeignScan;
    ReScanForeignScan_function ReScanForeignScan;
    EndForeignScan_function EndForeignScan;
};

/* The entry points of the wrapper of the foreign table relid (through its server); error when it has no handler. */
FdwRoutine *GetFdwRoutineByRelId(Oid relid);
