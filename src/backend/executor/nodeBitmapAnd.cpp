/*
 * Bitmap AND: the intersection of the bitmaps of its children, which run
 * in order; once the intersection is empty the rest are not run.
 */
#include "corvex.h"

#include "executor/nodeBitmapAnd.h"

#include "executor/executor.h"
#include "executor/instrument.h"
#include "nodes/tidbitmap.h"

PlanNodeState **ExecInitBitmapChildren(List *plans, ExecutorState *estate, int eflags)
{
    PlanNodeState **children = palloc0_array<PlanNodeState *>(Max(list_length(plans), 1));
    int i = 0;
    ListItem *lc;
    foreach (lc, plans)
        children[i++] = ExecInitNode((Plan *) lfirst(lc), estate, eflags);
    return children;
}

void ExecReScanBitmapChildren(PlanNodeState *node, PlanNodeState **children, int count)
{
    for (int i = 0; i < count; i++) {
        PlanNodeState *child = children[i];
        if (node->changedParams != nullptr)
            UpdateChangedParamSet(child, node->changedParams);
        if (child->changedParams == nullptr)
            ExecReScan(child);
    }
}

void ExecEndBitmapChildren(PlanNodeState **children, int count)
{
    for (int i = 0; i < count; i++)
        if (children[i] != nullptr)
            ExecEndNode(children[i]);
}

TIDBitmap *ExecBitmapChildResult(PlanNodeState *child)
{
    Node *result = MultiExecProcNode(child);
    if (result == nullptr || !IsA(result, TIDBitmap))
        elog(ERROR, "unrecognized result from subplan");
    return (TIDBitmap *) result;
}

BitmapAndNodeState *ExecInitBitmapAnd(BitmapAnd *node, ExecutorState *estate, int eflags)
{
    BitmapAndNodeState *state = makeNode(BitmapAndNodeState);
    state->ps.plan = (Plan *) node;
    state->ps.state = estate;
    state->childCount = list_length(node->bitmapplans);
    state->childStates = ExecInitBitmapChildren(node->bitmapplans, estate, eflags);
    return state;
}

Node *MultiExecBitmapAnd(BitmapAndNodeState *node)
{
    if (node->ps.instrumentation != nullptr)
        InstrStartNode(node->ps.instrumentation);
    TIDBitmap *result = nullptr;
    for (int i = 0; i < node->childCount; i++) {
        TIDBitmap *bitmap = ExecBitmapChildResult(node->childStates[i]);
        if (result == nullptr) {
            result = bitmap;
        } else {
            tbm_intersect(result, bitmap);
            tbm_free(bitmap);
        }
        /* Nothing can come back into an empty intersection. */
        if (tbm_is_empty(result))
            break;
    }
    if (result == nullptr)
        elog(ERROR, "BitmapAnd doesn't support zero inputs");
    if (node->ps.instrumentation != nullptr)
        InstrStopNode(node->ps.instrumentation, 0);
    return (Node *) result;
}

void ExecReScanBitmapAnd(BitmapAndNodeState *node)
{
    ExecReScanBitmapChildren(&node->ps, node->childStates, node->childCount);
}

void ExecEndBitmapAnd(BitmapAndNodeState *node)
{
    ExecEndBitmapChildren(node->childStates, node->childCount);
}
