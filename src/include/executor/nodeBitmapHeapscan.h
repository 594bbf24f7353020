/*
 * The bitmap heap scan node: the heap rows of its child's bitmap, page by
 * page in block order, rechecked where the bitmap is inexact.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

BitmapHeapScanNodeState *ExecInitBitmapHeapScan(BitmapHeapScan *node, ExecutorState *estate, int eflags);
/* The next qualifying, projected row; the bitmap is built on the first call after start or rescan. */
TupleTableSlot *ExecBitmapHeapScan(BitmapHeapScanNodeState *node);
/* Forgets the bitmap, so that the next fetch builds it again from the rescanned child. */
void ExecReScanBitmapHeapScan(BitmapHeapScanNodeState *node);
void ExecEndBitmapHeapScan(BitmapHeapScanNodeState *node);
