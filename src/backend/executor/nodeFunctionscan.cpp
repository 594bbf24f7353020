/*
 * Function scan: the rows of a function in FROM. The function runs to
 * completion into a tuple store before the first row is returned, so a
 * rescan without changed parameters reads the store again instead of
 * calling the function again.
 */
#include "corvex.h"

#include "executor/nodeFunctionscan.h"

#include "executor/executor.h"
#include "funcapi.h"
#include "nodes/nodeFuncs.h"
#include "utils/tuplestore.h"

namespace {

TupleTableSlot *FunctionNext(ScanNodeState *ss)
{
    FunctionScanNodeState *node = (FunctionScanNodeState *) ss;
    bool forward = ss->ps.state->direction == (int32) ScanDirectionKind::Forward;
    if (node->resultStore == nullptr)
        node->resultStore = ExecMakeTableFunctionResult(node->functionExpr, ss->ps.exprContext, node->resultDesc,
                                                        (node->executorFlags & ExecFlagBackward) != 0);
    TupleTableSlot *slot = ss->scanSlot;
    tuplestore_gettupleslot(node->resultStore, forward, false, slot);
    return slot;
}

bool FunctionRecheck(ScanNodeState *, TupleTableSlot *)
{
    return true;
}

} // namespace

FunctionScanNodeState *ExecInitFunctionScan(FunctionScan *node, ExecutorState *estate, int eflags)
{
    Assert(node->scan.plan.lefttree == nullptr && node->scan.plan.righttree == nullptr);

    FunctionScanNodeState *scanstate = makeNode(FunctionScanNodeState);
    PlanNodeState *ps = &scanstate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    scanstate->executorFlags = eflags;

    ExecAssignExprContext(estate, ps);
    ps->targetList = (List *) ExecInitExpr((Expr *) node->scan.plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->scan.plan.qual, ps);

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, &scanstate->ss);

    Oid funcrettype;
    TupleDesc funcdesc;
    TupleDesc desc = nullptr;
    switch (get_expr_result_type(node->funcexpr, &funcrettype, &funcdesc)) {
    case RESULT_COMPOSITE:
        desc = CreateTupleDescCopy(funcdesc);
        break;
    case RESULT_SCALAR:
        desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, strVal(linitial(node->funccolnames)), funcrettype, -1, 0);
        TupleDescInitEntryCollation(desc, 1, exprCollation(node->funcexpr));
        break;
    case RESULT_RECORD:
        desc = BuildDescFromLists(node->funccolnames, node->funccoltypes, node->funccoltypmods,
                                  node->funccolcollations);
        break;
    default:
        elog(ERROR, "function in FROM has unsupported return type");
    }
    /* An anonymous row type must be known to the type cache for whole-row values of it. */
    BlessTupleDesc(desc);
    scanstate->resultDesc = desc;
    ExecAssignScanType(&scanstate->ss, desc);

    scanstate->resultStore = nullptr;
    scanstate->functionExpr = ExecInitExpr((Expr *) node->funcexpr, ps);

    ps->projectingSet = false;
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanProjectionInfo(&scanstate->ss);
    return scanstate;
}

TupleTableSlot *ExecFunctionScan(FunctionScanNodeState *node)
{
    return ExecScan(&node->ss, FunctionNext, FunctionRecheck);
}

void ExecEndFunctionScan(FunctionScanNodeState *node)
{
    ExecFreeExprContext(&node->ss.ps);
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecClearTuple(node->ss.scanSlot);
    if (node->resultStore != nullptr)
        tuplestore_end(node->resultStore);
    node->resultStore = nullptr;
}

void ExecReScanFunctionScan(FunctionScanNodeState *node)
{
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecScanReScan(&node->ss);
    if (node->resultStore == nullptr)
        return;
    if (node->ss.ps.changedParams != nullptr) {
        /* The scan slot may hold a row of the store: let it go before the store does. */
        ExecClearTuple(node->ss.scanSlot);
        tuplestore_end(node->resultStore);
        node->resultStore = nullptr;
    } else {
        tuplestore_rescan(node->resultStore);
    }
}
