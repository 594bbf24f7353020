/*
 * The Unique node: over input sorted on its columns, returns each row that
 * differs on them from the row returned just before, whose copy the result
 * slot keeps. No expression context, qualification or projection.
 */
#include "corvex.h"

#include "executor/nodeUnique.h"

#include "executor/execGrouping.h"
#include "executor/executor.h"
#include "utils/memutils.h"

UniqueNodeState *ExecInitUnique(Unique *node, ExecutorState *estate, int eflags)
{
    UniqueNodeState *uniquestate = makeNode(UniqueNodeState);
    PlanNodeState *ps = &uniquestate->ps;
    ps->plan = (Plan *) node;
    ps->state = estate;

    uniquestate->tempContext = AllocSetContextCreate(CurrentMemoryContext, "Unique", ALLOCSET_DEFAULT_SIZES);
    ExecInitResultTupleSlot(estate, ps);
    ps->outerChild = ExecInitNode(node->plan.lefttree, estate, eflags);

    ExecAssignResultTypeFromTL(ps);
    ps->projection = nullptr;

    uniquestate->uniqueEqFns = execTuplesMatchPrepare(node->numCols, node->uniqOperators);
    return uniquestate;
}

TupleTableSlot *ExecUnique(UniqueNodeState *node)
{
    Unique *plan = (Unique *) node->ps.plan;
    TupleTableSlot *resultslot = node->ps.resultSlot;
    PlanNodeState *outerPlan = node->ps.outerChild;

    TupleTableSlot *slot;
    for (;;) {
        slot = ExecProcNode(outerPlan);
        if (TupIsNull(slot)) {
            ExecClearTuple(resultslot);
            return nullptr;
        }
        if (TupIsNull(resultslot))
            break;
        if (!execTuplesMatch(slot, resultslot, plan->numCols, plan->uniqColIdx, node->uniqueEqFns,
                             node->tempContext))
            break;
    }
    /* Kept as the row the next ones are compared with. */
    return ExecCopySlot(resultslot, slot);
}

void ExecEndUnique(UniqueNodeState *node)
{
    ExecClearTuple(node->ps.resultSlot);
    MemoryContextDelete(node->tempContext);
    ExecEndNode(node->ps.outerChild);
}

void ExecReScanUnique(UniqueNodeState *node)
{
    ExecClearTuple(node->ps.resultSlot);
    PlanNodeState *outerPlan = node->ps.outerChild;
    if (outerPlan->changedParams == nullptr)
        ExecReScan(outerPlan);
}
