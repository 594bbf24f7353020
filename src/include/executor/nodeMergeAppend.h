/*
 * The merge append node: children each sorted on the same keys merged into
 * one sorted stream, one row read ahead per child.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

MergeAppendNodeState *ExecInitMergeAppend(MergeAppend *node, ExecutorState *estate, int eflags);
/* The smallest current row among the children, as that child's slot; an empty slot at the end. */
TupleTableSlot *ExecMergeAppend(MergeAppendNodeState *node);
void ExecEndMergeAppend(MergeAppendNodeState *node);
void ExecReScanMergeAppend(MergeAppendNodeState *node);
