/*
 * Work-table scan: reads the working table of the recursive union it sits
 * under, found through the union's executor parameter. The union is
 * initialised after its children, so the row type is learnt on the first
 * execution, not at initialisation.
 */
#include "corvex.h"

#include "executor/nodeWorktablescan.h"

#include "executor/executor.h"
#include "utils/tuplestore.h"

namespace {

TupleTableSlot *WorkTableScanNext(ScanNodeState *ss)
{
    WorkTableScanNodeState *node = (WorkTableScanNodeState *) ss;
    /* The only reader of the working table: direction does not apply. */
    TupleTableSlot *slot = ss->scanSlot;
    tuplestore_gettupleslot(node->recursiveUnion->workingTable, true, false, slot);
    return slot;
}

bool WorkTableScanRecheck(ScanNodeState *, TupleTableSlot *)
{
    return true;
}

} // namespace

WorkTableScanNodeState *ExecInitWorkTableScan(WorkTableScan *node, ExecutorState *estate, int)
{
    Assert(node->scan.plan.lefttree == nullptr && node->scan.plan.righttree == nullptr);

    WorkTableScanNodeState *scanstate = makeNode(WorkTableScanNodeState);
    PlanNodeState *ps = &scanstate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    scanstate->recursiveUnion = nullptr;

    ExecAssignExprContext(estate, ps);
    ps->targetList = (List *) ExecInitExpr((Expr *) node->scan.plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->scan.plan.qual, ps);

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, &scanstate->ss);
    ExecAssignResultTypeFromTL(ps);
    ps->projectingSet = false;
    return scanstate;
}

TupleTableSlot *ExecWorkTableScan(WorkTableScanNodeState *node)
{
    if (node->recursiveUnion == nullptr) {
        WorkTableScan *plan = (WorkTableScan *) node->ss.ps.plan;
        ExecParamEntry *param = &node->ss.ps.state->execParams[plan->wtParam];
        Assert(param->execPlan == nullptr && !param->isnull);
        node->recursiveUnion = (RecursiveUnionNodeState *) DatumGetPointer(param->value);
        Assert(node->recursiveUnion != nullptr && IsA(node->recursiveUnion, RecursiveUnionNodeState));
        ExecAssignScanType(&node->ss, ExecGetResultType(&node->recursiveUnion->ps));
        ExecAssignScanProjectionInfo(&node->ss);
    }
    return ExecScan(&node->ss, WorkTableScanNext, WorkTableScanRecheck);
}

void ExecEndWorkTableScan(WorkTableScanNodeState *node)
{
    ExecFreeExprContext(&node->ss.ps);
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecClearTuple(node->ss.scanSlot);
}

void ExecReScanWorkTableScan(WorkTableScanNodeState *node)
{
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecScanReScan(&node->ss);
    if (node->recursiveUnion != nullptr)
        tuplestore_rescan(node->recursiveUnion->workingTable);
}
