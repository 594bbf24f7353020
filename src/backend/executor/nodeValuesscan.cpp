/*
 * VALUES scan: each row of the list is evaluated when the scan reaches it,
 * in a context of its own whose memory is reset before the next row, so a
 * long list does not grow memory with the rows already returned.
 */
#include "corvex.h"

#include "executor/nodeValuesscan.h"

#include "executor/executor.h"
#include "optimizer/clauses.h"
#include "parser/parsetree.h"

namespace {

TupleTableSlot *ValuesNext(ScanNodeState *ss)
{
    ValuesScanNodeState *node = (ValuesScanNodeState *) ss;
    TupleTableSlot *slot = ss->scanSlot;
    bool exists;
    if (ss->ps.state->direction == (int32) ScanDirectionKind::Forward) {
        if (node->currentRow < node->rowCount)
            node->currentRow++;
        exists = node->currentRow < node->rowCount;
    } else {
        if (node->currentRow >= 0)
            node->currentRow--;
        exists = node->currentRow >= 0;
    }

    ExecClearTuple(slot);
    if (!exists)
        return slot;

    ExprContext *econtext = node->rowContext;
    ReScanExprContext(econtext);
    MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
    /*
     * A row without sub-plans is prepared here with no parent, so that none of
     * its evaluation state outlives it. Sub-plans need their node as parent;
     * rows holding one were prepared once at initialisation.
     */
    List *states = node->subplanRows[node->currentRow];
    TupleDesc desc QX_USED_FOR_ASSERTS_ONLY = slot->tts_tupleDescriptor;
    int col = 0;
    ListItem *lc;
    if (states == NIL) {
        /* A row of constants, the usual multi-row INSERT, needs no evaluation state. */
        List *row = node->rowLists[node->currentRow];
        if (list_all_consts(row)) {
            Assert(list_length(row) == desc->natts);
            foreach (lc, row) {
                const Const *c = (const Const *) lfirst(lc);
                slot->tts_values[col] = c->constvalue;
                slot->tts_isnull[col] = c->constisnull;
                col++;
            }
            MemoryContextSwitchTo(old);
            return ExecStoreVirtualTuple(slot);
        }
        states = (List *) ExecInitExpr((Expr *) row, nullptr);
    }

    Assert(list_length(states) == desc->natts);
    foreach (lc, states) {
        slot->tts_values[col] = ExecEvalExpr((ExprEvalState *) lfirst(lc), econtext, &slot->tts_isnull[col], nullptr);
        col++;
    }
    MemoryContextSwitchTo(old);
    return ExecStoreVirtualTuple(slot);
}

bool ValuesRecheck(ScanNodeState *, TupleTableSlot *)
{
    return true;
}

} // namespace

ValuesScanNodeState *ExecInitValuesScan(ValuesScan *node, ExecutorState *estate, int)
{
    Assert(node->scan.plan.lefttree == nullptr && node->scan.plan.righttree == nullptr);

    ValuesScanNodeState *scanstate = makeNode(ValuesScanNodeState);
    PlanNodeState *ps = &scanstate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;

    RangeTblEntry *rte = rt_fetch(node->scan.scanrelid, estate->rangeTable);

    /* The rows get a context of their own; the node's serves the qualification and projection. */
    ExecAssignExprContext(estate, ps);
    scanstate->rowContext = ps->exprContext;
    ExecAssignExprContext(estate, ps);

    ps->targetList = (List *) ExecInitExpr((Expr *) node->scan.plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->scan.plan.qual, ps);

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, &scanstate->ss);

    List *firstRow = (List *) linitial(node->values_lists);
    ExecAssignScanType(&scanstate->ss, ExecTypeFromExprList(firstRow, rte->eref->colnames));

    int nrows = list_length(node->values_lists);
    scanstate->rowCount = nrows;
    scanstate->rowLists = palloc_array<List *>(nrows);
    scanstate->subplanRows = palloc0_array<List *>(nrows);
    int i = 0;
    ListItem *lc;
    foreach (lc, node->values_lists) {
        List *row = (List *) lfirst(lc);
        scanstate->rowLists[i] = row;
        if (!list_all_consts(row) && contain_subplans((Node *) row))
            scanstate->subplanRows[i] = (List *) ExecInitExpr((Expr *) row, ps);
        i++;
    }
    scanstate->currentRow = -1;
    scanstate->markedRow = -1;

    ps->projectingSet = false;
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanProjectionInfo(&scanstate->ss);
    return scanstate;
}

TupleTableSlot *ExecValuesScan(ValuesScanNodeState *node)
{
    return ExecScan(&node->ss, ValuesNext, ValuesRecheck);
}

void ExecEndValuesScan(ValuesScanNodeState *node)
{
    ExecFreeExprContext(&node->ss.ps);
    node->rowContext = nullptr;
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecClearTuple(node->ss.scanSlot);
}

void ExecReScanValuesScan(ValuesScanNodeState *node)
{
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecScanReScan(&node->ss);
    node->currentRow = -1;
}

void ExecValuesMarkPos(ValuesScanNodeState *node)
{
    node->markedRow = node->currentRow;
}

void ExecValuesRestrPos(ValuesScanNodeState *node)
{
    node->currentRow = node->markedRow;
}
