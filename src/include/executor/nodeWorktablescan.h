/*
 * The work-table scan: inside the recursive term of WITH RECURSIVE, reads
 * the rows the recursive union above it produced in its previous iteration.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

WorkTableScanNodeState *ExecInitWorkTableScan(WorkTableScan *node, ExecutorState *estate, int eflags);
/* Finds the recursive union on the first call, then reads its working table. */
TupleTableSlot *ExecWorkTableScan(WorkTableScanNodeState *node);
void ExecEndWorkTableScan(WorkTableScanNodeState *node);
void ExecReScanWorkTableScan(WorkTableScanNodeState *node);
