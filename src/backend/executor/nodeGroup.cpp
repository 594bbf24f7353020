/*
 * The Group node: returns the first row of each run of input rows that are
 * equal on the grouping columns, when it passes the qualification,
 * projected. The input is sorted on those columns; the scan slot keeps a
 * copy of the current group's first row.
 */
#include "corvex.h"

#include "executor/nodeGroup.h"

#include "executor/execGrouping.h"
#include "executor/executor.h"
#include "executor/instrument.h"

namespace {

/*
 * The group's first row, now in the scan slot, as the outer row: projected
 * when it qualifies (null when the projection yields nothing), else counted
 * as filtered and null.
 */
TupleTableSlot *project_group(GroupNodeState *node)
{
    ExprContext *econtext = node->ss.ps.exprContext;
    econtext->outerTuple = node->ss.scanSlot;
    if (!ExecQual(node->ss.ps.qual, econtext, false)) {
        if (node->ss.ps.instrumentation != nullptr)
            node->ss.ps.instrumentation->nfiltered1 += 1;
        return nullptr;
    }
    ExprDoneCond isDone;
    TupleTableSlot *result = ExecProject(node->ss.ps.projection, &isDone);
    if (isDone == ExprEndResult)
        return nullptr;
    node->ss.ps.projectingSet = (isDone == ExprMultipleResult);
    return result;
}

} // namespace

GroupNodeState *ExecInitGroup(Group *node, ExecutorState *estate, int eflags)
{
    GroupNodeState *grpstate = makeNode(GroupNodeState);
    PlanNodeState *ps = &grpstate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    grpstate->groupDone = false;

    ExecAssignExprContext(estate, ps);
    ExecInitScanTupleSlot(estate, &grpstate->ss);
    ExecInitResultTupleSlot(estate, ps);

    ps->targetList = (List *) ExecInitExpr((Expr *) node->plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->plan.qual, ps);

    ps->outerChild = ExecInitNode(node->plan.lefttree, estate, eflags);

    ExecAssignScanTypeFromOuterPlan(&grpstate->ss);
    ExecAssignResultTypeFromTL(ps);
    ExecAssignProjectionInfo(ps, nullptr);

    grpstate->groupEqFns = execTuplesMatchPrepare(node->numCols, node->grpOperators);
    return grpstate;
}

TupleTableSlot *ExecGroup(GroupNodeState *node)
{
    if (node->groupDone)
        return nullptr;

    ExprContext *econtext = node->ss.ps.exprContext;
    if (node->ss.ps.projectingSet) {
        ExprDoneCond isDone;
        TupleTableSlot *result = ExecProject(node->ss.ps.projection, &isDone);
        if (isDone == ExprMultipleResult)
            return result;
        node->ss.ps.projectingSet = false;
    }
    ResetExprContext(econtext);

    Group *plan = (Group *) node->ss.ps.plan;
    TupleTableSlot *firstslot = node->ss.scanSlot;
    PlanNodeState *outerPlan = node->ss.ps.outerChild;

    if (TupIsNull(firstslot)) {
        TupleTableSlot *outerslot = ExecProcNode(outerPlan);
        if (TupIsNull(outerslot)) {
            node->groupDone = true;
            return nullptr;
        }
        ExecCopySlot(firstslot, outerslot);
        if (TupleTableSlot *result = project_group(node))
            return result;
    }

    for (;;) {
        /* Skip the rest of the current group. */
        TupleTableSlot *outerslot;
        for (;;) {
            outerslot = ExecProcNode(outerPlan);
            if (TupIsNull(outerslot)) {
                node->groupDone = true;
                return nullptr;
            }
            if (!execTuplesMatch(firstslot, outerslot, plan->numCols, plan->grpColIdx, node->groupEqFns,
                                 econtext->perTupleMemory))
                break;
        }
        ExecCopySlot(firstslot, outerslot);
        if (TupleTableSlot *result = project_group(node))
            return result;
    }
}

void ExecEndGroup(GroupNodeState *node)
{
    ExecFreeExprContext(&node->ss.ps);
    ExecClearTuple(node->ss.scanSlot);
    ExecEndNode(node->ss.ps.outerChild);
}

void ExecReScanGroup(GroupNodeState *node)
{
    node->groupDone = false;
    node->ss.ps.projectingSet = false;
    ExecClearTuple(node->ss.scanSlot);
    PlanNodeState *outerPlan = node->ss.ps.outerChild;
    if (outerPlan->changedParams == nullptr)
        ExecReScan(outerPlan);
}
