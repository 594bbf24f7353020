/*
 * The result node: rows computed from a target list without a table (one
 * row, or one per value of a set), or one per row of its only child, all
 * guarded by a constant qualification tested once.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

ResultNodeState *ExecInitResult(Result *node, ExecutorState *estate, int eflags);
/* The next row, or none when the constant qualification fails or the rows are used up. */
TupleTableSlot *ExecResult(ResultNodeState *node);
void ExecEndResult(ResultNodeState *node);
void ExecReScanResult(ResultNodeState *node);
/* Through the child; a Result without one has no position. */
void ExecResultMarkPos(ResultNodeState *node);
void ExecResultRestrPos(ResultNodeState *node);
