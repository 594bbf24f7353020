/*
 * Bitmap OR: the union of the bitmaps of its children. A bitmap index scan
 * child is handed the result to fill directly, which saves a union per child.
 */
#include "corvex.h"

#include "executor/nodeBitmapOr.h"

#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/nodeBitmapAnd.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"

BitmapOrNodeState *ExecInitBitmapOr(BitmapOr *node, ExecutorState *estate, int eflags)
{
    BitmapOrNodeState *state = makeNode(BitmapOrNodeState);
    state->ps.plan = (Plan *) node;
    state->ps.state = estate;
    state->childCount = list_length(node->bitmapplans);
    state->childStates = ExecInitBitmapChildren(node->bitmapplans, estate, eflags);
    return state;
}

Node *MultiExecBitmapOr(BitmapOrNodeState *node)
{
    if (node->ps.instrumentation != nullptr)
        InstrStartNode(node->ps.instrumentation);
    TIDBitmap *result = nullptr;
    for (int i = 0; i < node->childCount; i++) {
        PlanNodeState *child = node->childStates[i];
        if (IsA(child, BitmapIndexScanNodeState)) {
            if (result == nullptr)
                result = tbm_create((int64) work_mem * 1024);
            ((BitmapIndexScanNodeState *) child)->resultBitmap = result;
            if (ExecBitmapChildResult(child) != result)
                elog(ERROR, "unrecognized result from subplan");
        } else {
            TIDBitmap *bitmap = ExecBitmapChildResult(child);
            if (result == nullptr) {
                result = bitmap;
            } else {
                tbm_union(result, bitmap);
                tbm_free(bitmap);
            }
        }
    }
    if (result == nullptr)
        elog(ERROR, "BitmapOr doesn't support zero inputs");
    if (node->ps.instrumentation != nullptr)
        InstrStopNode(node->ps.instrumentation, 0);
    return (Node *) result;
}

void ExecReScanBitmapOr(BitmapOrNodeState *node)
{
    ExecReScanBitmapChildren(&node->ps, node->childStates, node->childCount);
}

void ExecEndBitmapOr(BitmapOrNodeState *node)
{
    ExecEndBitmapChildren(node->childStates, node->childCount);
}
