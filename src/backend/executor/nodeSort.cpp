/*
 * The Sort node. The child is read to its end on the first fetch (always
 * forward, whatever direction the query runs in); the tuple sort is begun
 * with random access only when a rescan, backward fetches or marks were
 * asked for, since the external sort is cheaper without it.
 */
#include "corvex.h"

#include "executor/nodeSort.h"

#include "executor/executor.h"
#include "miscadmin.h"
#include "utils/tuplesort.h"

// Initialisation only records what the query asked for; the first ExecSort call drains the child
// into a tuple sort, and later calls take one row at a time from it. sortDone separates these two
// phases. The bound a finished sort was run with is kept in boundedDone and boundDone, so that
// ExecReScanSort can decide between replaying the sorted rows and reading the child again. Until
// the sort is done, rescan, mark and restore do nothing.
SortNodeState *ExecInitSort(Sort *node, ExecutorState *estate, int eflags)
{
    SortNodeState *sortstate = makeNode(SortNodeState);
    PlanNodeState *ps = &sortstate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    sortstate->randomAccess = (eflags & ExecFlagsReread) != 0;
    sortstate->bounded = false;
    sortstate->sortDone = false;
    sortstate->sortState = nullptr;

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, &sortstate->ss);
    ps->outerChild = ExecInitNode(node->plan.lefttree, estate, eflags & ~ExecFlagsReread);
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanTypeFromOuterPlan(&sortstate->ss);
    ps->projection = nullptr;
    return sortstate;
}

TupleTableSlot *ExecSort(SortNodeState *node)
{
    ExecutorState *estate = node->ss.ps.state;
    // The direction is shared by the whole plan tree, so it is saved here, set to forward while
    // the child is read, and put back before a row is returned.
    ScanDirectionKind dir = (ScanDirectionKind) estate->direction;
    if (!node->sortDone) {
        Sort *plan = (Sort *) node->ss.ps.plan;
        PlanNodeState *outer = node->ss.ps.outerChild;
        estate->direction = (int32) ScanDirectionKind::Forward;
        TuplesortState *sort =
            tuplesort_begin_heap(ExecGetResultType(outer), plan->numCols, plan->sortColIdx, plan->sortOperators,
                                 plan->collations, plan->nullsFirst, work_mem, node->randomAccess);
        // The bound must be set before the first row goes in, because the sort uses it to discard
        // rows while loading.
        if (node->bounded)
            tuplesort_set_bound(sort, node->bound);
        node->sortState = sort;
        for (;;) {
            TupleTableSlot *slot = ExecProcNode(outer);
            if (TupIsNull(slot))
                break;
            tuplesort_puttupleslot(sort, slot);
        }
        tuplesort_performsort(sort);
        estate->direction = (int32) dir;
        node->sortDone = true;
        node->boundedDone = node->bounded;
        node->boundDone = node->bound;
    }
    // The return value is dropped because the slot itself carries the answer: an empty slot tells
    // the caller that the rows have run out.
    TupleTableSlot *slot = node->ss.ps.resultSlot;
    (void) tuplesort_gettupleslot(node->sortState, dir == ScanDirectionKind::Forward, slot);
    return slot;
}

void ExecEndSort(SortNodeState *node)
{
    ExecClearTuple(node->ss.scanSlot);
    ExecClearTuple(node->ss.ps.resultSlot);
    if (node->sortState != nullptr)
        tuplesort_end(node->sortState);
    node->sortState = nullptr;
    ExecEndNode(node->ss.ps.outerChild);
}

void ExecReScanSort(SortNodeState *node)
{
    if (!node->sortDone)
        return;
    ExecClearTuple(node->ss.ps.resultSlot);
    PlanNodeState *outer = node->ss.ps.outerChild;
    // A sort run with bound 10 cannot serve a rescan with bound 20, as it may have kept only 10
    // rows. Two unbounded runs count as unchanged whatever bound holds.
    bool boundChanged = node->bounded != node->boundedDone || (node->bounded && node->bound != node->boundDone);
    if (outer->changedParams != nullptr || boundChanged || !node->randomAccess) {
        node->sortDone = false;
        tuplesort_end(node->sortState);
        node->sortState = nullptr;
        /* A child with changed parameters is rescanned by its next fetch. */
        if (outer->changedParams == nullptr)
            ExecReScan(outer);
    } else
        tuplesort_rescan(node->sortState);
}

void ExecSortMarkPos(SortNodeState *node)
{
    if (node->sortDone)
        tuplesort_markpos(node->sortState);
}

void ExecSortRestrPos(SortNodeState *node)
{
    if (node->sortDone)
        tuplesort_restorepos(node->sortState);
}
