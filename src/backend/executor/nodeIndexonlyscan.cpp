/*
 * Index-only scan: rows made from the index entries themselves. A heap row
 * is read only when its page is not marked all-visible, and then only to
 * learn whether the snapshot sees it; the values still come from the entry.
 * Keys, run-time keys, direction, rescan and positions are the index scan's.
 */
#include "corvex.h"

#include "executor/nodeIndexonlyscan.h"

#include "access/genam.h"
#include "access/relscan.h"
#include "access/visibilitymap.h"
#include "executor/executor.h"
#include "executor/nodeIndexscan.h"
#include "storage/bufmgr.h"
#include "storage/predicate.h"

namespace {

/* The entry's columns as the slot's virtual row; both descriptors have the same columns. */
void StoreIndexTuple(TupleTableSlot *slot, IndexTuple itup, TupleDesc itupdesc)
{
    Assert(slot->tts_tupleDescriptor->natts == itupdesc->natts);
    ExecClearTuple(slot);
    for (int i = 0; i < itupdesc->natts; i++)
        slot->tts_values[i] = index_getattr(itup, i + 1, itupdesc, &slot->tts_isnull[i]);
    ExecStoreVirtualTuple(slot);
}

TupleTableSlot *IndexOnlyNext(ScanNodeState *ss)
{
    IndexOnlyScanNodeState *node = (IndexOnlyScanNodeState *) ss;
    IndexScanDesc scan = node->iss.indexScan;
    ScanDirectionKind direction = ExecIndexScanDirection(&node->iss, ((IndexOnlyScan *) ss->ps.plan)->indexorderdir);
    TupleTableSlot *slot = ss->scanSlot;
    ExprContext *econtext = ss->ps.exprContext;
    ItemPointer tid;
    while ((tid = index_getnext_tid(scan, direction)) != nullptr) {
        BlockNumber block = ItemPointerGetBlockNumber(tid);
        bool fetched = false;
        if (!visibilitymap_test(scan->heap_relation, block, &node->visibilityMapBuffer)) {
            node->heapFetches++;
            fetched = true;
            HeapTuple tuple = index_fetch_heap(scan);
            if (tuple == nullptr)
                continue;
            /* Only the one chain member the snapshot sees may stand for the entry. */
            if (scan->continue_hot)
                elog(ERROR, "non-MVCC snapshots are not supported in index-only scans");
        }
        StoreIndexTuple(slot, scan->index_tuple, scan->index_tuple_desc);
        if (scan->recheck) {
            econtext->scanTuple = slot;
            ResetExprContext(econtext);
            if (!ExecQual(node->iss.recheckQual, econtext, false)) {
                InstrCountFiltered2(&ss->ps, 1);
                continue;
            }
        }
        /* Reading the heap row would have locked its page; the all-visible path must too. */
        if (!fetched)
            PredicateLockPage(scan->heap_relation, block, ss->ps.state->snapshot);
        return slot;
    }
    return ExecClearTuple(slot);
}

bool IndexOnlyRecheck(ScanNodeState *, TupleTableSlot *)
{
    elog(ERROR, "EvalPlanQual recheck is not supported in index-only scans");
    return false;
}

} // namespace

IndexOnlyScanNodeState *ExecInitIndexOnlyScan(IndexOnlyScan *node, ExecutorState *estate, int eflags)
{
    IndexOnlyScanNodeState *indexstate = makeNode(IndexOnlyScanNodeState);
    ScanNodeState *ss = &indexstate->iss.ss;
    PlanNodeState *ps = &ss->ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    indexstate->heapFetches = 0;
    indexstate->visibilityMapBuffer = InvalidBuffer;

    ExecAssignExprContext(estate, ps);
    ps->projectingSet = false;
    ps->targetList = (List *) ExecInitExpr((Expr *) node->scan.plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->scan.plan.qual, ps);
    indexstate->iss.recheckQual = (List *) ExecInitExpr((Expr *) node->indexqual, ps);

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, ss);
    ss->scanRelation = ExecOpenScanRelation(estate, node->scan.scanrelid);
    /* Rows of this node have the shape of an index entry. */
    ExecAssignScanType(ss, ExecTypeFromTL(node->indextlist, false));
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanProjectionInfo(ss);

    ExecIndexOpenAndBegin(&indexstate->iss, node->indexid, node->indexqual, node->indexorderby, eflags);
    return indexstate;
}

TupleTableSlot *ExecIndexOnlyScan(IndexOnlyScanNodeState *node)
{
    ExecIndexPrepareFetch(&node->iss);
    return ExecScan(&node->iss.ss, IndexOnlyNext, IndexOnlyRecheck);
}

void ExecReScanIndexOnlyScan(IndexOnlyScanNodeState *node)
{
    ExecIndexRescanKeys(&node->iss);
}

void ExecEndIndexOnlyScan(IndexOnlyScanNodeState *node)
{
    if (node->visibilityMapBuffer != InvalidBuffer) {
        ReleaseBuffer(node->visibilityMapBuffer);
        node->visibilityMapBuffer = InvalidBuffer;
    }
    ExecIndexEndScan(&node->iss);
}

void ExecIndexOnlyMarkPos(IndexOnlyScanNodeState *node)
{
    ExecIndexMarkPos(&node->iss);
}

void ExecIndexOnlyRestrPos(IndexOnlyScanNodeState *node)
{
    ExecIndexRestrPos(&node->iss);
}
