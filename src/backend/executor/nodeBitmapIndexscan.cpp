/*
 * Bitmap index scan: the tuple identifiers an index finds for the plan's
 * conditions, added to a bitmap. Array conditions of an access method that
 * cannot search arrays are scanned once per combination of elements.
 */
#include "corvex.h"

#include "executor/nodeBitmapIndexscan.h"

#include "access/genam.h"
#include "access/relscan.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/nodeIndexscan.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"

BitmapIndexScanNodeState *ExecInitBitmapIndexScan(BitmapIndexScan *node, ExecutorState *estate, int eflags)
{
    BitmapIndexScanNodeState *state = makeNode(BitmapIndexScanNodeState);
    state->ps.plan = (Plan *) node;
    state->ps.state = estate;
    state->resultBitmap = nullptr;
    if ((eflags & ExecFlagExplainOnly) != 0)
        return state;

    /* The bitmap heap scan above holds the heap relation's lock. */
    LockMode lockmode = ExecRelationIsTargetRelation(estate, node->scan.scanrelid) ? NoLock : AccessShareLock;
    state->indexRelation = index_open(node->indexid, lockmode);
    ExecIndexBuildScanKeys(&state->ps, state->indexRelation, node->indexqual, false, &state->scanKeys,
                           &state->numScanKeys, &state->runtimeKeys, &state->numRuntimeKeys, &state->arrayKeys,
                           &state->numArrayKeys);
    if (state->numRuntimeKeys != 0 || state->numArrayKeys != 0) {
        ExecAssignExprContext(estate, &state->ps);
        state->runtimeContext = state->ps.exprContext;
        state->ps.exprContext = nullptr;
    }
    state->indexScan = index_beginscan_bitmap(state->indexRelation, estate->snapshot, state->numScanKeys);
    if (state->numRuntimeKeys == 0 && state->numArrayKeys == 0)
        index_rescan(state->indexScan, state->scanKeys, state->numScanKeys, nullptr, 0);
    return state;
}

Node *MultiExecBitmapIndexScan(BitmapIndexScanNodeState *node)
{
    if (node->ps.instrumentation != nullptr)
        InstrStartNode(node->ps.instrumentation);

    bool doscan = true;
    if (!node->runtimeKeysReady && (node->numRuntimeKeys != 0 || node->numArrayKeys != 0)) {
        ExecReScan(&node->ps);
        doscan = node->runtimeKeysReady;
    }

    TIDBitmap *bitmap = node->resultBitmap;
    if (bitmap != nullptr)
        node->resultBitmap = nullptr;
    else
        bitmap = tbm_create((int64) work_mem * 1024);

    double ntids = 0;
    while (doscan) {
        ntids += (double) index_getbitmap(node->indexScan, bitmap);
        CHECK_FOR_INTERRUPTS();
        doscan = ExecIndexAdvanceArrayKeys(node->arrayKeys, node->numArrayKeys);
        if (doscan)
            index_rescan(node->indexScan, node->scanKeys, node->numScanKeys, nullptr, 0);
    }

    if (node->ps.instrumentation != nullptr)
        InstrStopNode(node->ps.instrumentation, ntids);
    return (Node *) bitmap;
}

void ExecReScanBitmapIndexScan(BitmapIndexScanNodeState *node)
{
    ExprContext *econtext = node->runtimeContext;
    if (econtext != nullptr)
        ResetExprContext(econtext);
    if (node->numRuntimeKeys != 0)
        ExecIndexEvalRuntimeKeys(econtext, node->runtimeKeys, node->numRuntimeKeys);
    if (node->numArrayKeys != 0)
        node->runtimeKeysReady = ExecIndexEvalArrayKeys(econtext, node->arrayKeys, node->numArrayKeys);
    else
        node->runtimeKeysReady = true;
    if (node->runtimeKeysReady)
        index_rescan(node->indexScan, node->scanKeys, node->numScanKeys, nullptr, 0);
}

void ExecEndBitmapIndexScan(BitmapIndexScanNodeState *node)
{
    if (node->indexScan != nullptr)
        index_endscan(node->indexScan);
    node->indexScan = nullptr;
    if (node->indexRelation != nullptr)
        index_close(node->indexRelation, NoLock);
    node->indexRelation = nullptr;
}
