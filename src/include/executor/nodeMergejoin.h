/*
 * The merge join: two inputs sorted on the merge keys walked in step, the
 * inner side marked at each group of equal keys and restored for every
 * further outer row of that key.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

MergeJoinNodeState *ExecInitMergeJoin(MergeJoin *node, ExecutorState *estate, int eflags);
/* The next joined, projected row, or null at the end. */
TupleTableSlot *ExecMergeJoin(MergeJoinNodeState *node);
void ExecEndMergeJoin(MergeJoinNodeState *node);
void ExecReScanMergeJoin(MergeJoinNodeState *node);
