/*
 * The Material node. Rows are appended to the store as they are first
 * fetched from the child, so a partial read costs no more than the rows
 * read; read pointer 0 follows the fetches and read pointer 1 is the mark.
 */
#include "corvex.h"

#include "executor/nodeMaterial.h"

#include "executor/executor.h"
#include "miscadmin.h"
#include "utils/tuplestore.h"

MaterialNodeState *ExecInitMaterial(Material *node, ExecutorState *estate, int eflags)
{
    MaterialNodeState *matstate = makeNode(MaterialNodeState);
    PlanNodeState *ps = &matstate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    matstate->storeFlags = eflags & ExecFlagsReread;
    /* Reading backward from the end needs the start kept too. */
    if (matstate->storeFlags & ExecFlagBackward)
        matstate->storeFlags |= ExecFlagRewind;
    matstate->eofUnderlying = false;
    matstate->store = nullptr;

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, &matstate->ss);
    ps->outerChild = ExecInitNode(node->plan.lefttree, estate, eflags & ~ExecFlagsReread);
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanTypeFromOuterPlan(&matstate->ss);
    ps->projection = nullptr;
    return matstate;
}

TupleTableSlot *ExecMaterial(MaterialNodeState *node)
{
    ExecutorState *estate = node->ss.ps.state;
    bool forward = (ScanDirectionKind) estate->direction == ScanDirectionKind::Forward;
    Tuplestorestate *store = node->store;
    if (store == nullptr && node->storeFlags != 0) {
        store = tuplestore_begin_heap(true, false, work_mem);
        tuplestore_set_eflags(store, node->storeFlags);
        if (node->storeFlags & ExecFlagMark) {
            int markPointer = tuplestore_alloc_read_pointer(store, node->storeFlags);
            Assert(markPointer == 1);
            (void) markPointer;
        }
        node->store = store;
    }

    bool storeAtEnd = store == nullptr || tuplestore_ateof(store);
    if (!forward && storeAtEnd) {
        /* The last row stored was returned already unless the child has ended since. */
        if (!node->eofUnderlying && !tuplestore_advance(store, false))
            return nullptr;
        storeAtEnd = false;
    }

    TupleTableSlot *slot = node->ss.ps.resultSlot;
    if (!storeAtEnd) {
        if (tuplestore_gettupleslot(store, forward, false, slot))
            return slot;
        if (!forward)
            return slot;
        storeAtEnd = true;
    }

    if (node->eofUnderlying)
        return ExecClearTuple(slot);
    TupleTableSlot *outerslot = ExecProcNode(node->ss.ps.outerChild);
    if (TupIsNull(outerslot)) {
        node->eofUnderlying = true;
        return nullptr;
    }
    if (store != nullptr)
        tuplestore_puttupleslot(store, outerslot);
    return outerslot;
}

void ExecEndMaterial(MaterialNodeState *node)
{
    ExecClearTuple(node->ss.scanSlot);
    if (node->store != nullptr)
        tuplestore_end(node->store);
    node->store = nullptr;
    ExecEndNode(node->ss.ps.outerChild);
}

void ExecReScanMaterial(MaterialNodeState *node)
{
    ExecClearTuple(node->ss.ps.resultSlot);
    PlanNodeState *outer = node->ss.ps.outerChild;
    if (node->storeFlags != 0) {
        if (node->store == nullptr)
            return;
        if (outer->changedParams == nullptr && (node->storeFlags & ExecFlagRewind)) {
            tuplestore_rescan(node->store);
            return;
        }
        tuplestore_end(node->store);
        node->store = nullptr;
    }
    /* A child with changed parameters is rescanned by its next fetch. */
    if (outer->changedParams == nullptr)
        ExecReScan(outer);
    node->eofUnderlying = false;
}

void ExecMaterialMarkPos(MaterialNodeState *node)
{
    if (node->store == nullptr)
        return;
    tuplestore_copy_read_pointer(node->store, 0, 1);
    /* Rows before the mark can never be read again. */
    tuplestore_trim(node->store);
}

void ExecMaterialRestrPos(MaterialNodeState *node)
{
    if (node->store != nullptr)
        tuplestore_copy_read_pointer(node->store, 1, 0);
}
