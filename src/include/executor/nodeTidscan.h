/*
 * The TID scan: the rows of a heap relation named by tuple identifiers
 * (WHERE ctid = ..., ctid = ANY(...)), each fetched once, in physical order.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

TidScanNodeState *ExecInitTidScan(TidScan *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecTidScan(TidScanNodeState *node);
void ExecEndTidScan(TidScanNodeState *node);
/* Drops the identifier list: it is computed again, with the new parameter values, on the next fetch. */
void ExecReScanTidScan(TidScanNodeState *node);
void ExecTidMarkPos(TidScanNodeState *node);
void ExecTidRestrPos(TidScanNodeState *node);
