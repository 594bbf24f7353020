/*
 * The index scan node: heap rows in index order for a set of index
 * conditions, and the scan-key machinery the index-only and bitmap index
 * scans share with it: keys built from the planner's conditions, keys whose
 * values are computed at each rescan, and array keys the executor iterates.
 */
#pragma once

#include "executor/instrument.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

IndexScanNodeState *ExecInitIndexScan(IndexScan *node, ExecutorState *estate, int eflags);
/* The next qualifying, projected row in index order, or an empty slot at the end. */
TupleTableSlot *ExecIndexScan(IndexScanNodeState *node);
/* Computes the run-time keys afresh and restarts the index scan. */
void ExecReScanIndexScan(IndexScanNodeState *node);
void ExecEndIndexScan(IndexScanNodeState *node);
void ExecIndexMarkPos(IndexScanNodeState *node);
void ExecIndexRestrPos(IndexScanNodeState *node);

/*
 * Scan keys for the conditions quals (INDEX_VAR on the left) on index: one
 * key per condition in *scanKeys. Keys whose comparison value is not a
 * constant are appended to the run-time keys (in/out, so that conditions and
 * order-by expressions share one array). Array conditions of a method that
 * cannot search arrays become array keys; without arrayKeys they are refused.
 */
void ExecIndexBuildScanKeys(PlanNodeState *planstate, Relation index, List *quals, bool isorderby,
                            ScanKeyData **scanKeys, int *numScanKeys, IndexRuntimeKey **runtimeKeys,
                            int *numRuntimeKeys, IndexArrayKey **arrayKeys, int *numArrayKeys);
/* Every run-time key's value into its scan key, in econtext's per-tuple memory. */
void ExecIndexEvalRuntimeKeys(ExprContext *econtext, IndexRuntimeKey *runtimeKeys, int numRuntimeKeys);
/* Positions every array key on its first element; false when some array is null or empty. */
bool ExecIndexEvalArrayKeys(ExprContext *econtext, IndexArrayKey *arrayKeys, int numArrayKeys);
/* The next combination of array elements, the last key fastest; false when all were used. */
bool ExecIndexAdvanceArrayKeys(IndexArrayKey *arrayKeys, int numArrayKeys);

/* Shared with the index-only scan, whose state is headed by an index scan's. */
/* Opens the index and starts its scan (not in explain-only mode); keys from indexqual and indexorderby. */
void ExecIndexOpenAndBegin(IndexScanNodeState *node, Oid indexid, List *indexqual, List *indexorderby, int eflags);
/* Whether the index-form scan direction reverses the executor's. */
ScanDirectionKind ExecIndexScanDirection(IndexScanNodeState *node, ScanDirectionKind indexorderdir);
/* Rescans first when the run-time keys hold no values yet. */
void ExecIndexPrepareFetch(IndexScanNodeState *node);
/* Recomputes the run-time keys and hands all keys to the access method. */
void ExecIndexRescanKeys(IndexScanNodeState *node);
/* Ends the index scan and closes the index (keeping its lock) and the heap relation. */
void ExecIndexEndScan(IndexScanNodeState *node);

/* Rows the node's own second test (an index or bitmap recheck) removed, for EXPLAIN ANALYZE. */
static inline void InstrCountFiltered2(PlanNodeState *node, double count)
{
    if (node->instrumentation != nullptr)
        node->instrumentation->nfiltered2 += count;
}
