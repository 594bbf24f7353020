/*
 * The recursive union of WITH RECURSIVE: the rows of the non-recursive
 * term, then of repeated runs of the recursive term over the previous
 * iteration's rows, until an iteration produces none; with UNION (not ALL)
 * rows already produced are dropped.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

RecursiveUnionNodeState *ExecInitRecursiveUnion(RecursiveUnion *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecRecursiveUnion(RecursiveUnionNodeState *node);
void ExecEndRecursiveUnion(RecursiveUnionNodeState *node);
/* Starts over from the non-recursive term, forgetting every row produced. */
void ExecReScanRecursiveUnion(RecursiveUnionNodeState *node);
