/*
 * The nested-loop join: the inner side is rescanned for each outer row,
 * with values of the outer row passed to it as executor parameters.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

NestLoopNodeState *ExecInitNestLoop(NestLoop *node, ExecutorState *estate, int eflags);
/* The next joined, projected row, or null at the end. */
TupleTableSlot *ExecNestLoop(NestLoopNodeState *node);
void ExecEndNestLoop(NestLoopNodeState *node);
void ExecReScanNestLoop(NestLoopNodeState *node);
