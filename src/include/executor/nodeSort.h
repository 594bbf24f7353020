/*
 * The Sort node: reads its child's rows into a tuple sort on the first
 * fetch, then returns them in order, forward or backward, with mark and
 * restore; a Limit above may bound it to the first rows.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

SortNodeState *ExecInitSort(Sort *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecSort(SortNodeState *node);
void ExecEndSort(SortNodeState *node);
/* Rewinds the finished sort when nothing it depends on changed, else sorts again on the next fetch. */
void ExecReScanSort(SortNodeState *node);
void ExecSortMarkPos(SortNodeState *node);
void ExecSortRestrPos(SortNodeState *node);
