/*
 * The fetch loop that every scan node shares: the node's access routine
 * gives raw rows, the loop tests the qualification, projects, expands
 * set-returning target lists and, during an EvalPlanQual recheck, returns
 * the relation's test row instead of reading the relation.
 */
#include "corvex.h"

#include "executor/executor.h"

#include "executor/instrument.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"

namespace {

TupleTableSlot *ExecScanFetch(ScanNodeState *node, ExecScanAccessMtd accessMtd, ExecScanRecheckMtd recheckMtd)
{
    ExecutorState *estate = node->ps.state;
    if (estate->recheckTuples != nullptr) {
        Index scanrelid = ((Scan *) node->ps.plan)->scanrelid;
        Assert(scanrelid > 0);
        if (estate->recheckTupleSet[scanrelid - 1]) {
            TupleTableSlot *slot = node->scanSlot;
            if (estate->recheckScanDone[scanrelid - 1])
                return ExecClearTuple(slot);
            estate->recheckScanDone[scanrelid - 1] = true;
            HeapTuple tuple = estate->recheckTuples[scanrelid - 1];
            if (tuple == nullptr)
                return ExecClearTuple(slot);
            ExecStoreTuple(tuple, slot, InvalidBuffer, false);
            if (!recheckMtd(node, slot))
                ExecClearTuple(slot);
            return slot;
        }
    }
    return accessMtd(node);
}

/* Whether the target list reproduces rows of tupdesc column for column (no projection needed). */
bool tlist_matches_tupdesc(PlanNodeState *ps, List *tlist, Index varno QX_USED_FOR_ASSERTS_ONLY, TupleDesc tupdesc)
{
    int numattrs = tupdesc->natts;
    ListItem *tlist_item = list_head(tlist);
    for (int attrno = 1; attrno <= numattrs; attrno++) {
        Form_qx_attribute att_tup = tupdesc->attrs[attrno - 1];
        if (tlist_item == nullptr)
            return false;
        Var *var = (Var *) ((TargetEntry *) lfirst(tlist_item))->expr;
        if (var == nullptr || !IsA(var, Var))
            return false;
        Assert(var->varno == varno);
        Assert(var->varlevelsup == 0);
        if (var->varattno != attrno)
            return false;
        if (att_tup->attisdropped)
            return false;
        if (var->vartype != att_tup->atttypid)
            return false;
        if (var->vartypmod != att_tup->atttypmod && var->vartypmod != -1)
            return false;
        tlist_item = lnext(tlist_item);
    }
    if (tlist_item != nullptr)
        return false;
    bool hasoid;
    if (ExecContextForcesOids(ps, &hasoid) && hasoid != tupdesc->tdhasoid)
        return false;
    return true;
}

} // namespace

TupleTableSlot *ExecScan(ScanNodeState *node, ExecScanAccessMtd accessMtd, ExecScanRecheckMtd recheckMtd)
{
    ExprContext *econtext = node->ps.exprContext;
    List *qual = node->ps.qual;
    ProjectionInfo *projInfo = node->ps.projection;

    /* Nothing to test or compute: the access method's slot goes up as it is. */
    if (qual == NIL && projInfo == nullptr) {
        ResetExprContext(econtext);
        return ExecScanFetch(node, accessMtd, recheckMtd);
    }

    if (node->ps.projectingSet) {
        ExprDoneCond isDone;
        TupleTableSlot *resultSlot = ExecProject(projInfo, &isDone);
        if (isDone == ExprMultipleResult)
            return resultSlot;
        node->ps.projectingSet = false;
    }

    /* Also frees what the last call's projection left in per-row memory. */
    ResetExprContext(econtext);

    for (;;) {
        CHECK_FOR_INTERRUPTS();
        TupleTableSlot *slot = ExecScanFetch(node, accessMtd, recheckMtd);
        if (TupIsNull(slot)) {
            if (projInfo != nullptr)
                return ExecClearTuple(projInfo->resultSlot);
            return slot;
        }
        econtext->scanTuple = slot;

        if (qual == NIL || ExecQual(qual, econtext, false)) {
            if (projInfo == nullptr)
                return slot;
            ExprDoneCond isDone;
            TupleTableSlot *resultSlot = ExecProject(projInfo, &isDone);
            if (isDone != ExprEndResult) {
                node->ps.projectingSet = (isDone == ExprMultipleResult);
                return resultSlot;
            }
        } else if (node->ps.instrumentation != nullptr) {
            node->ps.instrumentation->nfiltered1 += 1;
        }
        ResetExprContext(econtext);
    }
}

void ExecAssignScanProjectionInfo(ScanNodeState *node)
{
    Scan *scan = (Scan *) node->ps.plan;
    Index varno = IsA(scan, IndexOnlyScan) ? INDEX_VAR : scan->scanrelid;
    if (tlist_matches_tupdesc(&node->ps, scan->plan.targetlist, varno, node->scanSlot->tts_tupleDescriptor))
        node->ps.projection = nullptr;
    else
        ExecAssignProjectionInfo(&node->ps, node->scanSlot->tts_tupleDescriptor);
}

void ExecScanReScan(ScanNodeState *node)
{
    ExecutorState *estate = node->ps.state;
    node->ps.projectingSet = false;
    if (estate->recheckScanDone != nullptr) {
        Index scanrelid = ((Scan *) node->ps.plan)->scanrelid;
        Assert(scanrelid > 0);
        estate->recheckScanDone[scanrelid - 1] = false;
    }
}
