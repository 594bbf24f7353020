/*
 * Executor state, expression contexts and their shutdown callbacks,
 * projection set-up, result relations and index maintenance.
 */
#include "corvex.h"

#include "executor/executor.h"

#include "access/genam.h"
#include "catalog/index.h"
#include "nodes/execnodes.h"
#include "utils/relcache.h"
#include "nodes/nodeFuncs.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

namespace {

/*
 * Unlinks the callbacks one at a time, most recent first, before calling
 * each, so that each runs at most once even if one raises an error.
 */
void ShutdownExprContext(ExprContext *econtext, bool isCommit)
{
    if (econtext->callbacks == nullptr)
        return;
    MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
    while (ExprContext_CB *cb = econtext->callbacks) {
        econtext->callbacks = cb->next;
        if (isCommit)
            cb->function(cb->arg);
        pfree(cb);
    }
    MemoryContextSwitchTo(old);
}

ExprContext *make_expr_context(MemoryContext perQuery, ExecutorState *estate)
{
    ExprContext *econtext = MemoryContextAllocObject<ExprContext>(perQuery);
    *econtext = ExprContext{};
    econtext->type = T_ExprContext;
    econtext->perQueryMemory = perQuery;
    econtext->perTupleMemory = AllocSetContextCreate(perQuery, "ExprContext", ALLOCSET_DEFAULT_SIZES);
    econtext->caseIsNull = true;
    econtext->domainIsNull = true;
    econtext->executorState = estate;
    if (estate != nullptr) {
        econtext->execParams = estate->execParams;
        econtext->externParams = estate->externParams;
    }
    return econtext;
}

/* Raises the highest column read from each input row for the Vars of an expression. */
struct LastVars {
    int32 inner = 0, outer = 0, scan = 0;
    void note(const Var *var)
    {
        int32 attno = var->varattno;
        if (var->varno == INNER_VAR)
            inner = Max(inner, attno);
        else if (var->varno == OUTER_VAR)
            outer = Max(outer, attno);
        else
            scan = Max(scan, attno);
    }
};

bool last_var_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        static_cast<LastVars *>(context)->note((Var *) node);
        return false;
    }
    /* Their arguments are evaluated by the aggregation or window node, not here. */
    if (IsA(node, Aggref) || IsA(node, WindowFunc))
        return false;
    return expression_tree_walker(node, last_var_walker, context);
}

bool is_simple_var(const Var *var, TupleDesc inputDesc)
{
    if (var->varattno <= 0)
        return false;
    if (inputDesc == nullptr)
        return true;
    if (var->varattno > inputDesc->natts)
        return false;
    Form_qx_attribute att = inputDesc->attrs[var->varattno - 1];
    return !att->attisdropped && att->atttypid == var->vartype;
}

} // namespace

ExecutorState *CreateExecutorState()
{
    MemoryContext qcontext = AllocSetContextCreate(CurrentMemoryContext, "ExecutorState", ALLOCSET_DEFAULT_SIZES);
    ExecutorState *estate = MemoryContextAllocObject<ExecutorState>(qcontext);
    *estate = ExecutorState{};
    estate->type = T_ExecutorState;
    estate->direction = 1;
    estate->snapshot = SnapshotNow;
    estate->queryContext = qcontext;
    return estate;
}

void FreeExecutorState(ExecutorState *estate)
{
    while (estate->exprContexts != NIL)
        FreeExprContext((ExprContext *) linitial(estate->exprContexts), true);
    MemoryContextDelete(estate->queryContext);
}

ExprContext *CreateExprContext(ExecutorState *estate)
{
    ExprContext *econtext = make_expr_context(estate->queryContext, estate);
    MemoryContext old = MemoryContextSwitchTo(estate->queryContext);
    estate->exprContexts = lcons(econtext, estate->exprContexts);
    MemoryContextSwitchTo(old);
    return econtext;
}

ExprContext *CreateStandaloneExprContext()
{
    return make_expr_context(CurrentMemoryContext, nullptr);
}

void FreeExprContext(ExprContext *econtext, bool isCommit)
{
    ShutdownExprContext(econtext, isCommit);
    MemoryContextDelete(econtext->perTupleMemory);
    ExecutorState *estate = econtext->executorState;
    if (estate != nullptr)
        estate->exprContexts = list_delete_ptr(estate->exprContexts, econtext);
    pfree(econtext);
}

void ReScanExprContext(ExprContext *econtext)
{
    ShutdownExprContext(econtext, true);
    MemoryContextReset(econtext->perTupleMemory);
}

ExprContext *MakePerTupleExprContext(ExecutorState *estate)
{
    if (estate->perTupleExprContext == nullptr)
        estate->perTupleExprContext = CreateExprContext(estate);
    return estate->perTupleExprContext;
}

void RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function, Datum arg)
{
    ExprContext_CB *cb = MemoryContextAllocObject<ExprContext_CB>(econtext->perQueryMemory);
    cb->function = function;
    cb->arg = arg;
    cb->next = econtext->callbacks;
    econtext->callbacks = cb;
}

void UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function, Datum arg)
{
    ExprContext_CB **prev = &econtext->callbacks;
    while (ExprContext_CB *cb = *prev) {
        if (cb->function == function && cb->arg == arg) {
            *prev = cb->next;
            pfree(cb);
        } else {
            prev = &cb->next;
        }
    }
}

ProjectionInfo *ExecBuildProjectionInfo(List *targetList, ExprContext *econtext, TupleTableSlot *slot,
                                        TupleDesc inputDesc)
{
    int len = list_length(targetList);
    ProjectionInfo *proj = palloc0_object<ProjectionInfo>();
    proj->type = T_ProjectionInfo;
    proj->exprContext = econtext;
    proj->resultSlot = slot;
    proj->directMap = true;
    proj->varSlots = palloc0_array<int32>(len + 1);
    proj->varNumbers = palloc0_array<int32>(len + 1);
    proj->varOutputCols = palloc0_array<int32>(len + 1);

    LastVars last;
    int numSimpleVars = 0;
    List *exprlist = NIL;
    for (ListItem *lc = list_head(targetList); lc != nullptr; lc = lnext(lc)) {
        OneArgEvalState *gstate = (OneArgEvalState *) lfirst(lc);
        TargetEntry *tle = (TargetEntry *) gstate->xprstate.exprNode;
        Var *var = (Var *) tle->expr;
        if (var != nullptr && IsA(var, Var) && is_simple_var(var, inputDesc)) {
            proj->varNumbers[numSimpleVars] = var->varattno;
            proj->varOutputCols[numSimpleVars] = tle->resno;
            proj->varSlots[numSimpleVars] = var->varno == INNER_VAR ? INNER_VAR
                                            : var->varno == OUTER_VAR ? OUTER_VAR
                                                                      : 0;
            if (tle->resno != numSimpleVars + 1)
                proj->directMap = false;
            last.note(var);
            numSimpleVars++;
        } else {
            exprlist = lappend(exprlist, gstate);
            last_var_walker((Node *) tle->expr, &last);
        }
    }
    proj->targetList = exprlist;
    proj->numSimpleVars = numSimpleVars;
    proj->lastInnerVar = last.inner;
    proj->lastOuterVar = last.outer;
    proj->lastScanVar = last.scan;
    if (exprlist != NIL)
        proj->itemDone = palloc0_array<ExprDoneCond>(len);
    return proj;
}

void ExecInitResultTupleSlot(ExecutorState *estate, PlanNodeState *planstate)
{
    planstate->resultSlot = ExecAllocTableSlot(&estate->tupleTable);
}

void ExecInitScanTupleSlot(ExecutorState *estate, ScanNodeState *scanstate)
{
    scanstate->scanSlot = ExecAllocTableSlot(&estate->tupleTable);
}

TupleTableSlot *ExecInitExtraTupleSlot(ExecutorState *estate)
{
    return ExecAllocTableSlot(&estate->tupleTable);
}

TupleTableSlot *ExecInitNullTupleSlot(ExecutorState *estate, TupleDesc tupType)
{
    TupleTableSlot *slot = ExecInitExtraTupleSlot(estate);
    ExecSetSlotDescriptor(slot, tupType);
    return ExecStoreAllNullTuple(slot);
}

void ExecAssignExprContext(ExecutorState *estate, PlanNodeState *planstate)
{
    planstate->exprContext = CreateExprContext(estate);
}

void ExecFreeExprContext(PlanNodeState *planstate)
{
    planstate->exprContext = nullptr;
}

void ExecAssignResultType(PlanNodeState *planstate, TupleDesc tupDesc)
{
    ExecSetSlotDescriptor(planstate->resultSlot, tupDesc);
}

void ExecAssignResultTypeFromTL(PlanNodeState *planstate)
{
    /* TODO(standin:executor): the object-identifier flag that ExecContextForcesOids dictates; until then none. */
    ExecAssignResultType(planstate, ExecTypeFromTL(planstate->plan->targetlist, false));
}

TupleDesc ExecGetResultType(PlanNodeState *planstate)
{
    return planstate->resultSlot->tts_tupleDescriptor;
}

void ExecAssignProjectionInfo(PlanNodeState *planstate, TupleDesc inputDesc)
{
    planstate->projection =
        ExecBuildProjectionInfo(planstate->targetList, planstate->exprContext, planstate->resultSlot, inputDesc);
}

TupleDesc ExecGetScanType(ScanNodeState *scanstate)
{
    return scanstate->scanSlot->tts_tupleDescriptor;
}

void ExecAssignScanType(ScanNodeState *scanstate, TupleDesc tupDesc)
{
    ExecSetSlotDescriptor(scanstate->scanSlot, tupDesc);
}

void ExecAssignScanTypeFromOuterPlan(ScanNodeState *scanstate)
{
    ExecAssignScanType(scanstate, ExecGetResultType(scanstate->ps.outerChild));
}

void UpdateChangedParamSet(PlanNodeState *node, Bitmapset *newchg)
{
    Bitmapset *parmset = bms_intersect(node->plan->allParam, newchg);
    /* An empty intersection leaves the node's set as it was (none stays none). */
    if (!bms_is_empty(parmset))
        node->changedParams = bms_join(node->changedParams, parmset);
}

void InitResultRelInfo(ResultRelInfo *resultRelInfo, Relation resultRelationDesc, Index resultRelationIndex,
                       int)
{
    *resultRelInfo = ResultRelInfo{};
    resultRelInfo->type = T_ResultRelInfo;
    resultRelInfo->rangeTableIndex = resultRelationIndex;
    resultRelInfo->relation = resultRelationDesc;
    resultRelInfo->numIndices = 0;
    /* TODO(standin:executor): copy the relation's triggers (CopyTriggerDesc) with their per-trigger arrays once triggers exist. */
}

bool ExecRelationIsTargetRelation(ExecutorState *estate, Index scanrelid)
{
    for (int i = 0; i < estate->numResultRelations; i++) {
        if (estate->resultRelations[i].rangeTableIndex == scanrelid)
            return true;
    }
    return false;
}

void ExecOpenIndices(ResultRelInfo *resultRelInfo)
{
    Relation resultRelation = resultRelInfo->relation;
    resultRelInfo->numIndices = 0;
    if (resultRelation->rd_rel == nullptr || !resultRelation->rd_rel->relhasindex)
        return;
    List *indexoidlist = RelationGetIndexList(resultRelation);
    int len = list_length(indexoidlist);
    if (len == 0)
        return;

    auto *relationDescs = static_cast<Relation *>(palloc(len * sizeof(Relation)));
    auto *indexInfoArray = static_cast<IndexInfo **>(palloc(len * sizeof(IndexInfo *)));
    resultRelInfo->indexRelations = relationDescs;
    resultRelInfo->indexInfos = indexInfoArray;

    int i = 0;
    ListItem *l;
    foreach (l, indexoidlist) {
        Relation indexDesc = index_open(lfirst_oid(l), RowExclusiveLock);
        relationDescs[i] = indexDesc;
        indexInfoArray[i] = BuildIndexInfo(indexDesc);
        i++;
        /* Counted as it opens, so that an error leaves only open indexes to close. */
        resultRelInfo->numIndices = i;
    }
    list_free(indexoidlist);
}

void ExecCloseIndices(ResultRelInfo *resultRelInfo)
{
    for (int i = 0; i < resultRelInfo->numIndices; i++) {
        if (resultRelInfo->indexRelations[i] != nullptr)
            index_close(resultRelInfo->indexRelations[i], RowExclusiveLock);
    }
}

/* TODO(standin:index): insert the entries with index_insert and check exclusion constraints; no index is ever open yet. */
List *ExecInsertIndexTuples(TupleTableSlot *, ItemPointer, ExecutorState *estate)
{
    Assert(estate->currentResultRelation == nullptr || estate->currentResultRelation->numIndices == 0);
    return NIL;
}

/* TODO(standin:index): scan the index with a dirty snapshot for conflicting rows, waiting for their transactions. */
bool check_exclusion_constraint(Relation, Relation, IndexInfo *, ItemPointer, Datum *values, bool *isnull,
                                ExecutorState *, bool, bool)
{
    (void) values;
    (void) isnull;
    return true;
}
