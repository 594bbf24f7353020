/* The bitmap OR node: the union of its children's bitmaps. */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

BitmapOrNodeState *ExecInitBitmapOr(BitmapOr *node, ExecutorState *estate, int eflags);
/* Bitmap index scan children fill the result directly; others are united into it. */
Node *MultiExecBitmapOr(BitmapOrNodeState *node);
void ExecReScanBitmapOr(BitmapOrNodeState *node);
void ExecEndBitmapOr(BitmapOrNodeState *node);
