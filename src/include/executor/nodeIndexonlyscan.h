/*
 * The index-only scan node: rows built from index entries alone, the heap
 * read only to decide visibility on pages the visibility map does not mark
 * all-visible.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

IndexOnlyScanNodeState *ExecInitIndexOnlyScan(IndexOnlyScan *node, ExecutorState *estate, int eflags);
/* The next qualifying, projected row, shaped as an index entry, or an empty slot at the end. */
TupleTableSlot *ExecIndexOnlyScan(IndexOnlyScanNodeState *node);
void ExecReScanIndexOnlyScan(IndexOnlyScanNodeState *node);
/* Releases the visibility-map page, then ends as the index scan does. */
void ExecEndIndexOnlyScan(IndexOnlyScanNodeState *node);
void ExecIndexOnlyMarkPos(IndexOnlyScanNodeState *node);
void ExecIndexOnlyRestrPos(IndexOnlyScanNodeState *node);
