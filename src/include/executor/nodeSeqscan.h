/*
 * The sequential scan node: a heap relation read in physical order under
 * the query's snapshot, through the scan framework's fetch loop.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

SeqScanNodeState *ExecInitSeqScan(SeqScan *node, ExecutorState *estate, int eflags);
/* The next qualifying, projected row, or an empty slot at the end. */
TupleTableSlot *ExecSeqScan(SeqScanNodeState *node);
/* Ends the heap scan and closes the relation, keeping its lock. */
void ExecEndSeqScan(SeqScanNodeState *node);
void ExecReScanSeqScan(SeqScanNodeState *node);
void ExecSeqMarkPos(SeqScanNodeState *node);
/* Clears the scan slot (it points into the current page) before moving back. */
void ExecSeqRestrPos(SeqScanNodeState *node);
