/*
 * CTE scan: the rows of a common table expression, computed once for all
 * its readers. A reader that reaches the end of what the store holds runs
 * the CTE's plan for one more row and appends it, so the others read it
 * from the store later.
 */
#include "corvex.h"

#include "executor/nodeCtescan.h"

#include "executor/executor.h"
#include "miscadmin.h"
#include "utils/tuplestore.h"

namespace {

TupleTableSlot *CteScanNext(ScanNodeState *ss)
{
    CteScanNodeState *node = (CteScanNodeState *) ss;
    CteScanNodeState *leader = node->leader;
    Tuplestorestate *store = leader->sharedStore;
    TupleTableSlot *slot = ss->scanSlot;
    bool forward = ss->ps.state->direction == (int32) ScanDirectionKind::Forward;

    tuplestore_select_read_pointer(store, node->readPointer);
    bool eof = tuplestore_ateof(store);

    if (!forward) {
        /*
         * At the end of a store that may still grow, the first backward read
         * gives the last row appended, which this reader returned already.
         */
        if (eof && !leader->cteExhausted) {
            if (!tuplestore_advance(store, false))
                return nullptr;
        }
        tuplestore_gettupleslot(store, false, true, slot);
        return slot;
    }

    if (!eof && tuplestore_gettupleslot(store, true, true, slot))
        return slot;

    if (leader->cteExhausted)
        return ExecClearTuple(slot);

    TupleTableSlot *cteslot = ExecProcNode(node->ctePlanState);
    if (TupIsNull(cteslot)) {
        leader->cteExhausted = true;
        return nullptr;
    }
    /* This reader, being at the end, moves past the new row; the others still see it. */
    tuplestore_puttupleslot(store, cteslot);
    /* A copy: the plan's slot changes when another reader advances the CTE. */
    return ExecCopySlot(slot, cteslot);
}

bool CteScanRecheck(ScanNodeState *, TupleTableSlot *)
{
    return true;
}

} // namespace

CteScanNodeState *ExecInitCteScan(CteScan *node, ExecutorState *estate, int eflags)
{
    Assert(node->scan.plan.lefttree == nullptr && node->scan.plan.righttree == nullptr);

    CteScanNodeState *scanstate = makeNode(CteScanNodeState);
    PlanNodeState *ps = &scanstate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    /* Any reader may rescan, so the shared store must always rewind. */
    scanstate->storeFlags = eflags | ExecFlagRewind;
    scanstate->cteExhausted = false;
    scanstate->ctePlanState = (PlanNodeState *) list_nth(estate->subplanStates, node->ctePlanId - 1);

    ExecParamEntry *prmdata = &estate->execParams[node->cteParam];
    Assert(prmdata->execPlan == nullptr);
    if (prmdata->isnull || DatumGetPointer(prmdata->value) == nullptr) {
        /* The first reader leads: it owns the store the others share. */
        prmdata->value = PointerGetDatum(scanstate);
        prmdata->isnull = false;
        scanstate->leader = scanstate;
        scanstate->sharedStore = tuplestore_begin_heap(true, false, work_mem);
        tuplestore_set_eflags(scanstate->sharedStore, scanstate->storeFlags);
        scanstate->readPointer = 0;
    } else {
        scanstate->leader = (CteScanNodeState *) DatumGetPointer(prmdata->value);
        Assert(IsA(scanstate->leader, CteScanNodeState));
        scanstate->readPointer = tuplestore_alloc_read_pointer(scanstate->leader->sharedStore, scanstate->storeFlags);
    }

    ExecAssignExprContext(estate, ps);
    ps->targetList = (List *) ExecInitExpr((Expr *) node->scan.plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->scan.plan.qual, ps);

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, &scanstate->ss);
    ExecAssignScanType(&scanstate->ss, ExecGetResultType(scanstate->ctePlanState));

    ps->projectingSet = false;
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanProjectionInfo(&scanstate->ss);
    return scanstate;
}

TupleTableSlot *ExecCteScan(CteScanNodeState *node)
{
    return ExecScan(&node->ss, CteScanNext, CteScanRecheck);
}

void ExecEndCteScan(CteScanNodeState *node)
{
    ExecFreeExprContext(&node->ss.ps);
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecClearTuple(node->ss.scanSlot);
    if (node->leader == node) {
        tuplestore_end(node->sharedStore);
        node->sharedStore = nullptr;
    }
}

void ExecReScanCteScan(CteScanNodeState *node)
{
    Tuplestorestate *store = node->leader->sharedStore;
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecScanReScan(&node->ss);
    if (node->leader->ctePlanState->changedParams != nullptr) {
        /* The CTE is computed again: every reader starts over on an empty store. */
        tuplestore_clear(store);
        node->leader->cteExhausted = false;
    } else {
        tuplestore_select_read_pointer(store, node->readPointer);
        tuplestore_rescan(store);
    }
}
