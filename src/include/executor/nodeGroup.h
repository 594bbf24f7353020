/*
 * The Group node: one row per run of input rows equal on the grouping
 * columns (grouping without aggregates over sorted input).
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

GroupNodeState *ExecInitGroup(Group *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecGroup(GroupNodeState *node);
void ExecEndGroup(GroupNodeState *node);
void ExecReScanGroup(GroupNodeState *node);
