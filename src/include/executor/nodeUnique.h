/*
 * The Unique node: drops input rows equal on its columns to the row
 * returned just before (DISTINCT over sorted input).
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

UniqueNodeState *ExecInitUnique(Unique *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecUnique(UniqueNodeState *node);
void ExecEndUnique(UniqueNodeState *node);
void ExecReScanUnique(UniqueNodeState *node);
