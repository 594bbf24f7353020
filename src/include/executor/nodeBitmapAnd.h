/* The bitmap AND node: the intersection of its children's bitmaps. */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

BitmapAndNodeState *ExecInitBitmapAnd(BitmapAnd *node, ExecutorState *estate, int eflags);
/* Runs the children in order until the intersection is empty. */
Node *MultiExecBitmapAnd(BitmapAndNodeState *node);
void ExecReScanBitmapAnd(BitmapAndNodeState *node);
void ExecEndBitmapAnd(BitmapAndNodeState *node);

/* Shared with the bitmap OR node: its children initialised, rescanned and ended. */
PlanNodeState **ExecInitBitmapChildren(List *plans, ExecutorState *estate, int eflags);
/* Passes the node's changed parameters down; a child with changes rescans on its next run instead. */
void ExecReScanBitmapChildren(PlanNodeState *node, PlanNodeState **children, int count);
void ExecEndBitmapChildren(PlanNodeState **children, int count);
/* A child's result, which must be a bitmap. */
TIDBitmap *ExecBitmapChildResult(PlanNodeState *child);
