/*
 * Sequential scan: the heap relation of the plan's range-table entry read
 * in physical order, each visible tuple handed to the scan framework in the
 * scan slot, which pins the page instead of copying the tuple.
 */
#include "corvex.h"

#include "executor/nodeSeqscan.h"

#include "access/heapam.h"
#include "executor/executor.h"

namespace {

TupleTableSlot *SeqNext(ScanNodeState *node)
{
    HeapScanDesc scandesc = (HeapScanDesc) node->scanDesc;
    ScanDirectionKind direction = (ScanDirectionKind) node->ps.state->direction;
    TupleTableSlot *slot = node->scanSlot;
    HeapTuple tuple = heap_getnext(scandesc, direction);
    if (tuple != nullptr)
        ExecStoreTuple(tuple, slot, scandesc->rs_cbuf, false);
    else
        ExecClearTuple(slot);
    return slot;
}

/* A sequential scan has no access conditions of its own; ExecScan applies the qualification. */
bool SeqRecheck(ScanNodeState *, TupleTableSlot *)
{
    return true;
}

} // namespace

SeqScanNodeState *ExecInitSeqScan(SeqScan *node, ExecutorState *estate, int)
{
    /* A sequential scan has no children. */
    Assert(node->scan.plan.lefttree == nullptr && node->scan.plan.righttree == nullptr);

    SeqScanNodeState *scanstate = makeNode(SeqScanNodeState);
    PlanNodeState *ps = &scanstate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;

    ExecAssignExprContext(estate, ps);
    ps->targetList = (List *) ExecInitExpr((Expr *) node->scan.plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->scan.plan.qual, ps);

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, &scanstate->ss);

    Relation relation = ExecOpenScanRelation(estate, node->scan.scanrelid);
    scanstate->ss.scanRelation = relation;
    scanstate->ss.scanDesc = heap_beginscan(relation, estate->snapshot, 0, nullptr);
    ExecAssignScanType(&scanstate->ss, RelationGetDescr(relation));

    ps->projectingSet = false;
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanProjectionInfo(&scanstate->ss);
    return scanstate;
}

TupleTableSlot *ExecSeqScan(SeqScanNodeState *node)
{
    return ExecScan(&node->ss, SeqNext, SeqRecheck);
}

void ExecEndSeqScan(SeqScanNodeState *node)
{
    ExecFreeExprContext(&node->ss.ps);
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecClearTuple(node->ss.scanSlot);
    heap_endscan((HeapScanDesc) node->ss.scanDesc);
    node->ss.scanDesc = nullptr;
    ExecCloseScanRelation(node->ss.scanRelation);
}

void ExecReScanSeqScan(SeqScanNodeState *node)
{
    heap_rescan((HeapScanDesc) node->ss.scanDesc, nullptr);
    ExecScanReScan(&node->ss);
}

void ExecSeqMarkPos(SeqScanNodeState *node)
{
    heap_markpos((HeapScanDesc) node->ss.scanDesc);
}

void ExecSeqRestrPos(SeqScanNodeState *node)
{
    /* The slot may pin the page the restore leaves; drop it first. */
    ExecClearTuple(node->ss.scanSlot);
    heap_restrpos((HeapScanDesc) node->ss.scanDesc);
}
