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

struct ForeignPath;
struct ForeignScan;
/* Makes the plan node of the chosen path; tlist and scan_clauses as for other scans. */
using GetForeignPlan_function = ForeignScan *(*) (PlannerInfo *root, RelOptInfo *baserel, Oid foreigntableid,
                                                  ForeignPath *best_path, List *tlist, List *scan_clauses);

struct ForeignScanNodeState;
struct TupleTableSlot;
struct ExplainContext;
/* Adds the wrapper's own lines to EXPLAIN output; may be null. */
using ExplainForeignScan_function = void (*)(ForeignScanNodeState *node, ExplainContext *es);
/* Sets up the scan (also under ExecFlagExplainOnly, which the wrapper must check); state goes in fdwState. */
using BeginForeignScan_function = void (*)(ForeignScanNodeState *node, int eflags);
/* The next row, in the node's scan slot or one of the wrapper's; none or an empty slot at the end. */
using IterateForeignScan_function = TupleTableSlot *(*) (ForeignScanNodeState *node);
/* Restarts the scan from its first row. */
using ReScanForeignScan_function = void (*)(ForeignScanNodeState *node);
using EndForeignScan_function = void (*)(ForeignScanNodeState *node);

struct RelationData;
struct HeapTupleData;
/* Fills rows with up to targrows sampled rows; returns their number and the row estimates. */
using AcquireSampleRowsFunc = int (*)(RelationData *relation, int elevel, HeapTupleData **rows, int targrows,
                                      double *totalrows, double *totaldeadrows);
/* Whether the table can be analysed; on true sets the sampling routine and the table's page count. May be null. */
using AnalyzeForeignTable_function = bool (*)(RelationData *relation, AcquireSampleRowsFunc *func,
                                              uint32 *totalpages);

struct FdwRoutine {
    NodeTag type; /* T_FdwRoutine */
    GetForeignRelSize_function GetForeignRelSize;
    GetForeignPaths_function GetForeignPaths;
    GetForeignPlan_function GetForeignPlan;
    ExplainForeignScan_function ExplainForeignScan;
    BeginForeignScan_function BeginForeignScan;
    IterateForeignScan_function IterateForeignScan;
    ReScanForeignScan_function ReScanForeignScan;
    EndForeignScan_function EndForeignScan;
    AnalyzeForeignTable_function AnalyzeForeignTable;
};

/* Calls the handler; its result must be an FdwRoutine node (internal error otherwise). */
FdwRoutine *GetFdwRoutine(Oid fdwhandler);

/* A new table of the wrapper of the foreign table relid (through its server); 55000 when it has no handler. */
FdwRoutine *GetFdwRoutineByRelId(Oid relid);
