/*
 * The append node: the rows of each child plan in turn, in list order when
 * fetching forward and back from the child reached when fetching backward.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

AppendNodeState *ExecInitAppend(Append *node, ExecutorState *estate, int eflags);
/* The current child's next row, as the child's own slot; an empty slot once every child is done. */
TupleTableSlot *ExecAppend(AppendNodeState *node);
void ExecEndAppend(AppendNodeState *node);
/* Starts again at the first child; children with changed parameters rescan on their next run. */
void ExecReScanAppend(AppendNodeState *node);
/* Hands the node's changed parameters to each child and rescans those that have none left pending. */
void ExecReScanChildren(PlanNodeState *node, PlanNodeState **children, int count);
