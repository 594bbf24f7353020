/*
 * The function scan: a function in FROM run to completion into a tuple
 * store on the first fetch, then read forward or backward.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

FunctionScanNodeState *ExecInitFunctionScan(FunctionScan *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecFunctionScan(FunctionScanNodeState *node);
void ExecEndFunctionScan(FunctionScanNodeState *node);
/* Rewinds the stored rows, or drops them when the function's parameters changed. */
void ExecReScanFunctionScan(FunctionScanNodeState *node);
