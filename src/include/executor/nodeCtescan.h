/*
 * The CTE scan: one reader of a common table expression. All readers of one
 * CTE share one tuple store and one run of its plan, each at its own read
 * pointer; the first reader initialised (the leader) owns the store.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

CteScanNodeState *ExecInitCteScan(CteScan *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecCteScan(CteScanNodeState *node);
void ExecEndCteScan(CteScanNodeState *node);
/* Rewinds this reader, or clears the shared store when the CTE's parameters changed. */
void ExecReScanCteScan(CteScanNodeState *node);
