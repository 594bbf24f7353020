/*
 * The bitmap index scan node: every heap tuple identifier an index finds for
 * its conditions, collected into a bitmap; run through MultiExecProcNode.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

BitmapIndexScanNodeState *ExecInitBitmapIndexScan(BitmapIndexScan *node, ExecutorState *estate, int eflags);
/* The bitmap: the one a parent handed down in resultBitmap, filled, or a new one. */
Node *MultiExecBitmapIndexScan(BitmapIndexScanNodeState *node);
/* Computes run-time and array keys; a null or empty array leaves the keys not ready (no rows). */
void ExecReScanBitmapIndexScan(BitmapIndexScanNodeState *node);
void ExecEndBitmapIndexScan(BitmapIndexScanNodeState *node);
