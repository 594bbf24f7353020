/*
 * Append: returns every row of its first child, then of the second, and so
 * on. It never projects; the children's slots go up as they are.
 */
#include "corvex.h"

#include "executor/nodeAppend.h"

#include "executor/executor.h"

namespace {

/*
 * Keeps currentChild inside the children; false when the scan has run off
 * either end. Running off the end leaves the last child current, so a change
 * of direction restarts from the child reached. With no children at all the
 * position stays -1 and there is nothing to run.
 */
bool exec_append_initialize_next(AppendNodeState *node)
{
    if (node->currentChild < 0) {
        node->currentChild = 0;
        return false;
    }
    if (node->currentChild >= node->childCount) {
        node->currentChild = node->childCount - 1;
        return false;
    }
    return true;
}

} // namespace

AppendNodeState *ExecInitAppend(Append *node, ExecutorState *estate, int eflags)
{
    AppendNodeState *appendstate = makeNode(AppendNodeState);
    PlanNodeState *ps = &appendstate->ps;
    ps->plan = (Plan *) node;
    ps->state = estate;

    int nplans = list_length(node->appendplans);
    appendstate->childCount = nplans;
    appendstate->childStates = palloc0_array<PlanNodeState *>(nplans > 0 ? nplans : 1);

    ExecInitResultTupleSlot(estate, ps);
    int i = 0;
    ListItem *lc;
    foreach (lc, node->appendplans)
        appendstate->childStates[i++] = ExecInitNode((Plan *) lfirst(lc), estate, eflags);

    ExecAssignResultTypeFromTL(ps);
    ps->projection = nullptr;

    appendstate->currentChild = 0;
    exec_append_initialize_next(appendstate);
    return appendstate;
}

TupleTableSlot *ExecAppend(AppendNodeState *node)
{
    /* A plan without children has no child to run (the position is -1): the scan is over at once. */
    while (node->currentChild >= 0 && node->currentChild < node->childCount) {
        TupleTableSlot *result = ExecProcNode(node->childStates[node->currentChild]);
        if (!TupIsNull(result))
            return result;
        if (node->ps.state->direction == (int32) ScanDirectionKind::Forward)
            node->currentChild++;
        else
            node->currentChild--;
        if (!exec_append_initialize_next(node))
            break;
    }
    return ExecClearTuple(node->ps.resultSlot);
}

void ExecEndAppend(AppendNodeState *node)
{
    for (int i = 0; i < node->childCount; i++)
        ExecEndNode(node->childStates[i]);
}

void ExecReScanChildren(PlanNodeState *node, PlanNodeState **children, int count)
{
    for (int i = 0; i < count; i++) {
        PlanNodeState *child = children[i];
        if (node->changedParams != nullptr)
            UpdateChangedParamSet(child, node->changedParams);
        /* A child with changed parameters rescans itself on its next run. */
        if (child->changedParams == nullptr)
            ExecReScan(child);
    }
}

void ExecReScanAppend(AppendNodeState *node)
{
    ExecReScanChildren(&node->ps, node->childStates, node->childCount);
    node->currentChild = 0;
    exec_append_initialize_next(node);
}
