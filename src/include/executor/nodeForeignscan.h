/*
 * The foreign scan: the rows of a foreign table, produced by its wrapper's
 * scan routines.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

ForeignScanNodeState *ExecInitForeignScan(ForeignScan *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecForeignScan(ForeignScanNodeState *node);
void ExecEndForeignScan(ForeignScanNodeState *node);
void ExecReScanForeignScan(ForeignScanNodeState *node);
