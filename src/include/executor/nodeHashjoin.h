/*
 * The hash join: the inner side (a Hash node) is loaded into a hash table,
 * then probed with each outer row; rows of later batches wait in temporary
 * files and are joined batch by batch.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

HashJoinNodeState *ExecInitHashJoin(HashJoin *node, ExecutorState *estate, int eflags);
/* The next joined, projected row, or null at the end. */
TupleTableSlot *ExecHashJoin(HashJoinNodeState *node);
void ExecEndHashJoin(HashJoinNodeState *node);
/* Keeps a one-batch table when the inner side's parameters did not change. */
void ExecReScanHashJoin(HashJoinNodeState *node);
