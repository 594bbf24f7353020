/*
 * The Result node: computes rows from its target list, once without a
 * child (SELECT 2+2) or once per row of its outer child, and returns
 * nothing at all when its constant qualification is not true.
 */
#include "corvex.h"

#include "executor/nodeResult.h"

#include "executor/executor.h"
#include "executor/tuptable.h"
#include "utils/memutils.h"

namespace {

/*
 * The node's row type. A plan run again and again (a statement in a loop of
 * stored code) would build the same descriptor each time: it is built once,
 * in the plan's memory so that it lives as long as the plan, and kept in
 * the plan node. A run asking for the other OID setting (which a plan does
 * not change between runs) gets a descriptor of its own.
 */
void assign_result_type(Result *node, PlanNodeState *ps)
{
    bool hasoid;
    if (!ExecContextForcesOids(ps, &hasoid))
        hasoid = false;
    TupleDesc desc = node->resultDesc;
    if (desc == nullptr) {
        MemoryContext old = MemoryContextSwitchTo(GetMemoryChunkContext(node));
        desc = ExecTypeFromTL(node->plan.targetlist, hasoid);
        MemoryContextSwitchTo(old);
        node->resultDesc = desc;
    } else if (desc->tdhasoid != hasoid) {
        desc = ExecTypeFromTL(node->plan.targetlist, hasoid);
    }
    ExecAssignResultType(ps, desc);
}

} // namespace

ResultNodeState *ExecInitResult(Result *node, ExecutorState *estate, int eflags)
{
    /* A Result never has an inner child. */
    Assert(node->plan.righttree == nullptr);

    ResultNodeState *resstate = makeNode(ResultNodeState);
    PlanNodeState *ps = &resstate->ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    resstate->done = false;
    resstate->checkConstantQual = node->resconstantqual != nullptr;

    ExecAssignExprContext(estate, ps);
    ps->projectingSet = false;
    ExecInitResultTupleSlot(estate, ps);

    ps->targetList = (List *) ExecInitExpr((Expr *) node->plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->plan.qual, ps);
    resstate->constantQual = (List *) ExecInitExpr((Expr *) node->resconstantqual, ps);

    ps->outerChild = ExecInitNode(node->plan.lefttree, estate, eflags);

    assign_result_type(node, ps);
    /* No input descriptor: every column reference counts as a simple copy. */
    ExecAssignProjectionInfo(ps, nullptr);
    return resstate;
}

TupleTableSlot *ExecResult(ResultNodeState *node)
{
    ExprContext *econtext = node->ps.exprContext;

    if (node->checkConstantQual) {
        bool qualResult = ExecQual(node->constantQual, econtext, false);
        node->checkConstantQual = false;
        if (!qualResult) {
            node->done = true;
            return nullptr;
        }
    }

    if (node->ps.projectingSet) {
        ExprDoneCond isDone;
        TupleTableSlot *resultSlot = ExecProject(node->ps.projection, &isDone);
        if (isDone == ExprMultipleResult)
            return resultSlot;
        node->ps.projectingSet = false;
    }

    ResetExprContext(econtext);

    while (!node->done) {
        PlanNodeState *outerPlan = node->ps.outerChild;
        if (outerPlan != nullptr) {
            TupleTableSlot *outerSlot = ExecProcNode(outerPlan);
            if (TupIsNull(outerSlot))
                return nullptr;
            econtext->outerTuple = outerSlot;
        } else {
            /* Without a child the target list is computed once. */
            node->done = true;
        }
        ExprDoneCond isDone;
        TupleTableSlot *resultSlot = ExecProject(node->ps.projection, &isDone);
        if (isDone != ExprEndResult) {
            node->ps.projectingSet = (isDone == ExprMultipleResult);
            return resultSlot;
        }
    }
    return nullptr;
}

void ExecEndResult(ResultNodeState *node)
{
    ExecFreeExprContext(&node->ps);
    ExecClearTuple(node->ps.resultSlot);
    ExecEndNode(node->ps.outerChild);
}

void ExecReScanResult(ResultNodeState *node)
{
    node->done = false;
    node->ps.projectingSet = false;
    node->checkConstantQual = ((Result *) node->ps.plan)->resconstantqual != nullptr;
    PlanNodeState *outerPlan = node->ps.outerChild;
    /* A child with changed parameters is rescanned by its next fetch. */
    if (outerPlan != nullptr && outerPlan->changedParams == nullptr)
        ExecReScan(outerPlan);
}

void ExecResultMarkPos(ResultNodeState *node)
{
    if (node->ps.outerChild != nullptr)
        ExecMarkPos(node->ps.outerChild);
    else
        elog(DEBUG2, "Result nodes do not support mark/restore");
}

void ExecResultRestrPos(ResultNodeState *node)
{
    if (node->ps.outerChild != nullptr)
        ExecRestrPos(node->ps.outerChild);
    else
        elog(ERROR, "Result nodes do not support mark/restore");
}
