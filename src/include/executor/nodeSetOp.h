/*
 * The SetOp node: INTERSECT [ALL] and EXCEPT [ALL] over one child that
 * delivers the rows of both inputs tagged with a flag column, grouped by
 * sorting or in a hash table.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

SetOpNodeState *ExecInitSetOp(SetOp *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecSetOp(SetOpNodeState *node);
void ExecEndSetOp(SetOpNodeState *node);
void ExecReScanSetOp(SetOpNodeState *node);
