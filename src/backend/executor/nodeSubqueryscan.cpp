/*
 * Subquery scan: hands the sub-plan's rows to the scan framework. The
 * sub-plan's own result slot is returned, not a copy; the node's scan slot
 * serves only EvalPlanQual test rows.
 */
#include "corvex.h"

#include "executor/nodeSubqueryscan.h"

#include "executor/executor.h"
#include "executor/nodeAppend.h"

namespace {

// Supplies ExecScan with rows. The sub-plan's end-of-data result passes through unchanged, so no
// end test is needed here.
TupleTableSlot *SubqueryNext(ScanNodeState *ss)
{
    return ExecProcNode(((SubqueryScanNodeState *) ss)->subplanState);
}

bool SubqueryRecheck(ScanNodeState *, TupleTableSlot *)
{
    // SubqueryNext applies no condition of its own, so there is nothing here to test a substitute
    // row against.
    return true;
}

} // namespace

SubqueryScanNodeState *ExecInitSubqueryScan(SubqueryScan *node, ExecutorState *estate, int eflags)
{
    Assert(node->scan.plan.lefttree == nullptr && node->scan.plan.righttree == nullptr);

    SubqueryScanNodeState *subquerystate = makeNode(SubqueryScanNodeState);
    PlanNodeState *ps = &subquerystate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;

    ExecAssignExprContext(estate, ps);
    ps->targetList = (List *) ExecInitExpr((Expr *) node->scan.plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->scan.plan.qual, ps);

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, &subquerystate->ss);

    // The sub-plan must be initialised before its result type can be read. That type describes the
    // scan slot, which the projection set up below depends on.
    subquerystate->subplanState = ExecInitNode(node->subplan, estate, eflags);
    ExecAssignScanType(&subquerystate->ss, ExecGetResultType(subquerystate->subplanState));

    ps->projectingSet = false;
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanProjectionInfo(&subquerystate->ss);
    return subquerystate;
}

TupleTableSlot *ExecSubqueryScan(SubqueryScanNodeState *node)
{
    return ExecScan(&node->ss, SubqueryNext, SubqueryRecheck);
}

void ExecEndSubqueryScan(SubqueryScanNodeState *node)
{
    ExecFreeExprContext(&node->ss.ps);
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecClearTuple(node->ss.scanSlot);
    // Ended explicitly because the sub-plan hangs from subplanState and not from outerChild. It
    // goes last, after both slots have let go of their rows.
    ExecEndNode(node->subplanState);
}

void ExecReScanSubqueryScan(SubqueryScanNodeState *node)
{
    ExecScanReScan(&node->ss);
    // For the same reason the sub-plan is passed by hand, as an array of one child.
    ExecReScanChildren(&node->ss.ps, &node->subplanState, 1);
}
