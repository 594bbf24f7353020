/*
 * Foreign scan: the wrapper of the foreign table begins, iterates, rescans
 * and ends the scan; the scan framework filters and projects its rows.
 */
#include "corvex.h"

#include "executor/nodeForeignscan.h"

#include "executor/executor.h"
#include "foreign/fdwapi.h"

namespace {

// Fetches one row from the wrapper for ExecScan, which calls this again for the next one; an empty
// slot passes through unchanged and ends the scan.
TupleTableSlot *ForeignNext(ScanNodeState *ss)
{
    ForeignScanNodeState *node = (ForeignScanNodeState *) ss;
    ExprContext *econtext = ss->ps.exprContext;
    // What the wrapper allocates in the current context while iterating lasts only until the
    // per-tuple memory is reset, so state that spans rows has to live elsewhere.
    MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
    TupleTableSlot *slot = node->fdwRoutine->IterateForeignScan(node);
    MemoryContextSwitchTo(old);

    /* System columns are read from a physical tuple, which must name the foreign table. */
    if (((ForeignScan *) ss->ps.plan)->fsSystemCol && !TupIsNull(slot)) {
        HeapTuple tup = ExecMaterializeSlot(slot);
        tup->t_tableOid = RelationGetRelid(ss->scanRelation);
    }
    return slot;
}

// Accepts any row without testing a condition of its own.
bool ForeignRecheck(ScanNodeState *, TupleTableSlot *)
{
    return true;
}

} // namespace

ForeignScanNodeState *ExecInitForeignScan(ForeignScan *node, ExecutorState *estate, int eflags)
{
    Assert(node->scan.plan.lefttree == nullptr && node->scan.plan.righttree == nullptr);

    ForeignScanNodeState *scanstate = makeNode(ForeignScanNodeState);
    PlanNodeState *ps = &scanstate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;

    ExecAssignExprContext(estate, ps);
    ps->targetList = (List *) ExecInitExpr((Expr *) node->scan.plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->scan.plan.qual, ps);

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, &scanstate->ss);

    // The relation is opened before the scan type is set because the scan slot's row type comes
    // from its descriptor, and the projection set up below builds on that type.
    Relation relation = ExecOpenScanRelation(estate, node->scan.scanrelid);
    scanstate->ss.scanRelation = relation;
    ExecAssignScanType(&scanstate->ss, RelationGetDescr(relation));

    ps->projectingSet = false;
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanProjectionInfo(&scanstate->ss);

    scanstate->fdwRoutine = GetFdwRoutineByRelId(RelationGetRelid(relation));
    // Cleared before the begin callback, since clearing it afterwards would wipe out any state the
    // wrapper stored there.
    scanstate->fdwState = nullptr;
    /* Also when only explaining: the wrapper checks ExecFlagExplainOnly itself. */
    scanstate->fdwRoutine->BeginForeignScan(scanstate, eflags);
    return scanstate;
}

TupleTableSlot *ExecForeignScan(ForeignScanNodeState *node)
{
    return ExecScan(&node->ss, ForeignNext, ForeignRecheck);
}

// The wrapper ends first, while the slots, the expression context and the open relation are still
// there for it to use.
void ExecEndForeignScan(ForeignScanNodeState *node)
{
    node->fdwRoutine->EndForeignScan(node);
    ExecFreeExprContext(&node->ss.ps);
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecClearTuple(node->ss.scanSlot);
    ExecCloseScanRelation(node->ss.scanRelation);
}

// The wrapper restarts on each rescan, whether or not parameters changed, as no rows are kept here
// to replay.
void ExecReScanForeignScan(ForeignScanNodeState *node)
{
    node->fdwRoutine->ReScanForeignScan(node);
    ExecScanReScan(&node->ss);
}
