/*
 * Merge append: keeps each child's current row and a binary heap of the
 * children ordered by those rows, so each returned row costs O(log n)
 * comparisons and exactly one row is read ahead per child. A child leaves
 * the heap when it has no more rows.
 */
#include "corvex.h"

#include "executor/nodeMergeAppend.h"

#include "executor/executor.h"
#include "executor/nodeAppend.h"
#include "utils/sortsupport.h"

namespace {

/* Below 0, 0 or above 0 as child a's current row sorts before, with or after child b's. */
int heap_compare_slots(MergeAppendNodeState *node, int a, int b)
{
    TupleTableSlot *s1 = node->childSlots[a];
    TupleTableSlot *s2 = node->childSlots[b];
    for (int k = 0; k < node->keyCount; k++) {
        SortSupport key = &node->sortKeys[k];
        bool isNull1;
        bool isNull2;
        Datum d1 = slot_getattr(s1, key->columnNumber, &isNull1);
        Datum d2 = slot_getattr(s2, key->columnNumber, &isNull2);
        int compare = ApplySortComparator(d1, isNull1, d2, isNull2, key);
        if (compare != 0)
            return compare;
    }
    return 0;
}

/* Adds a child; equal rows stay below the one already there. */
void heap_insert_slot(MergeAppendNodeState *node, int child)
{
    int32 *heap = node->heap;
    int j = node->heapSize++;
    while (j > 0) {
        int i = (j - 1) / 2;
        if (heap_compare_slots(node, child, heap[i]) >= 0)
            break;
        heap[j] = heap[i];
        j = i;
    }
    heap[j] = child;
}

/* Removes the top child, moving the last one down from the root to its place. */
void heap_siftup_slot(MergeAppendNodeState *node)
{
    int32 *heap = node->heap;
    int n = --node->heapSize;
    if (n <= 0)
        return;
    int moved = heap[n];
    int i = 0;
    for (;;) {
        int j = 2 * i + 1;
        if (j >= n)
            break;
        if (j + 1 < n && heap_compare_slots(node, heap[j], heap[j + 1]) > 0)
            j++;
        if (heap_compare_slots(node, moved, heap[j]) <= 0)
            break;
        heap[i] = heap[j];
        i = j;
    }
    heap[i] = moved;
}

} // namespace

MergeAppendNodeState *ExecInitMergeAppend(MergeAppend *node, ExecutorState *estate, int eflags)
{
    MergeAppendNodeState *mergestate = makeNode(MergeAppendNodeState);
    PlanNodeState *ps = &mergestate->ps;
    ps->plan = (Plan *) node;
    ps->state = estate;

    int nplans = list_length(node->mergeplans);
    int room = nplans > 0 ? nplans : 1;
    mergestate->childCount = nplans;
    mergestate->childStates = palloc0_array<PlanNodeState *>(room);
    mergestate->childSlots = palloc0_array<TupleTableSlot *>(room);
    mergestate->heap = palloc0_array<int32>(room);

    ExecInitResultTupleSlot(estate, ps);
    int i = 0;
    ListItem *lc;
    foreach (lc, node->mergeplans)
        mergestate->childStates[i++] = ExecInitNode((Plan *) lfirst(lc), estate, eflags);

    ExecAssignResultTypeFromTL(ps);
    ps->projection = nullptr;

    mergestate->keyCount = node->numCols;
    mergestate->sortKeys = palloc0_array<SortSupportData>(node->numCols > 0 ? node->numCols : 1);
    for (int k = 0; k < node->numCols; k++) {
        SortSupport key = &mergestate->sortKeys[k];
        key->supportContext = CurrentMemoryContext;
        key->collation = node->collations[k];
        key->nullsFirst = node->nullsFirst[k];
        key->columnNumber = node->sortColIdx[k];
        PrepareSortSupportFromOrderingOp(node->sortOperators[k], key);
    }

    mergestate->heapSize = 0;
    mergestate->initialized = false;
    mergestate->lastChild = -1;
    return mergestate;
}

TupleTableSlot *ExecMergeAppend(MergeAppendNodeState *node)
{
    if (!node->initialized) {
        for (int i = 0; i < node->childCount; i++) {
            node->childSlots[i] = ExecProcNode(node->childStates[i]);
            if (!TupIsNull(node->childSlots[i]))
                heap_insert_slot(node, i);
        }
        node->initialized = true;
    } else if (node->lastChild >= 0) {
        int i = node->lastChild;
        node->childSlots[i] = ExecProcNode(node->childStates[i]);
        if (!TupIsNull(node->childSlots[i]))
            heap_insert_slot(node, i);
    }

    if (node->heapSize == 0) {
        node->lastChild = -1;
        return ExecClearTuple(node->ps.resultSlot);
    }
    int top = node->heap[0];
    node->lastChild = top;
    heap_siftup_slot(node);
    return node->childSlots[top];
}

void ExecEndMergeAppend(MergeAppendNodeState *node)
{
    for (int i = 0; i < node->childCount; i++)
        ExecEndNode(node->childStates[i]);
}

void ExecReScanMergeAppend(MergeAppendNodeState *node)
{
    ExecReScanChildren(&node->ps, node->childStates, node->childCount);
    node->lastChild = -1;
    node->heapSize = 0;
    node->initialized = false;
}
