/*
 * The subquery scan: the rows of a sub-plan (a subquery in FROM, a view, a
 * branch of UNION ALL) filtered and projected by the scan framework.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

SubqueryScanNodeState *ExecInitSubqueryScan(SubqueryScan *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecSubqueryScan(SubqueryScanNodeState *node);
void ExecEndSubqueryScan(SubqueryScanNodeState *node);
void ExecReScanSubqueryScan(SubqueryScanNodeState *node);
