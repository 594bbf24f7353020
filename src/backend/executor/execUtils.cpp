/*
 * Executor state, expression contexts and their shutdown callbacks,
 * projection set-up, result relations and index maintenance.
 */
#include "corvex.h"

#include "executor/executor.h"
#include "executor/execIndexing.h"

#include "commands/trigger.h"
#include "executor/instrument.h"
#include "access/genam.h"
#include "access/heapam.h"
#include "parser/parsetree.h"
#include "catalog/index.h"
#include "nodes/execnodes.h"
#include "utils/relcache.h"
#include "nodes/nodeFuncs.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"
#include "storage/lmgr.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "access/transam.h"

namespace {

/*
 * Unlinks the callbacks one at a time, most recent first, before calling
 * each, so that each runs at most once even if one raises an error.
 */
void ShutdownExprContext(ExprContext *econtext, bool isCommit)
{
    // With nothing registered this returns before touching the memory context, so the call that
    // each rescan makes stays cheap.
    if (econtext->callbacks == nullptr)
        return;
    // Callbacks run with the per-tuple memory current, so whatever they palloc goes away in the
    // reset or deletion that both callers do next.
    MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
    // The list head is read afresh on each turn, so a callback registered by a running callback is
    // run as well. With isCommit false the nodes are still unlinked and freed, but their functions
    // are not called.
    while (ExprContext_CB *cb = econtext->callbacks) {
        econtext->callbacks = cb->next;
        if (isCommit)
            cb->function(cb->arg);
        pfree(cb);
    }
    MemoryContextSwitchTo(old);
}

// Shared by the estate-bound and the standalone constructors; a null estate marks the standalone
// kind. Such a context keeps the null parameter pointers left by the blanking below, and
// FreeExprContext has no list to remove it from.
ExprContext *make_expr_context(MemoryContext perQuery, ExecutorState *estate)
{
    ExprContext *econtext = MemoryContextAllocObject<ExprContext>(perQuery);
    *econtext = ExprContext{};
    econtext->type = T_ExprContext;
    econtext->perQueryMemory = perQuery;
    // A child of the per-query memory, so deleting the parent frees it too, while it can be reset
    // for each row without disturbing the context node.
    econtext->perTupleMemory = AllocSetContextCreate(perQuery, "ExprContext", ALLOCSET_DEFAULT_SIZES);
    econtext->caseIsNull = true;
    econtext->domainIsNull = true;
    econtext->executorState = estate;
    if (estate != nullptr) {
        // Only the pointers are taken, once, at creation: a context made before the estate's
        // parameter pointers are set does not pick them up later.
        econtext->execParams = estate->execParams;
        econtext->externParams = estate->externParams;
    }
    return econtext;
}

/* Raises the highest column read from each input row for the Vars of an expression. */
struct LastVars {
    int32 inner = 0, outer = 0, scan = 0;
    // Any varno other than INNER_VAR and OUTER_VAR counts as the scan row. The marks start at
    // zero, so a zero or negative attribute number leaves them alone: attnos 2, 5 and -1 on the
    // outer side give outer = 5.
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

// Returning false means "keep walking", so the whole tree is visited and the answer is gathered in
// the LastVars behind context. The walker's own return value carries no result.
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

// Decides whether a target column can be copied straight from the input row instead of being
// evaluated as an expression. With a descriptor of 2 columns, a Var with varattno 3 is refused,
// and so is one whose column was dropped or has another type than the Var expects. Without a
// descriptor any positive column number is accepted unchecked.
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

// Lets FreeExecutorState skip the one-by-one release; an empty list gives false.
bool any_callbacks(const List *exprContexts)
{
    for (const ListItem *lc = list_head(exprContexts); lc != nullptr; lc = lnext(lc)) {
        if (((const ExprContext *) lfirst(lc))->callbacks != nullptr)
            return true;
    }
    return false;
}

} // namespace

// The estate is allocated inside the memory context it owns, so one deletion of queryContext
// releases it together with everything else made there. That context is a child of the caller's
// current one and cannot outlive it.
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
    /*
     * Callbacks, when there are any, run context by context as each is
     * freed (a callback may free another context); the contexts themselves
     * and their memory go with the query's memory.
     */
    if (any_callbacks(estate->exprContexts)) {
        // The head is fetched again each time instead of walking the cells, because
        // FreeExprContext deletes the cell and a callback may remove others.
        while (estate->exprContexts != NIL)
            FreeExprContext((ExprContext *) linitial(estate->exprContexts), true);
    }
    // The estate lives in this memory, so the caller's pointer is dead from here on.
    MemoryContextDelete(estate->queryContext);
}

// Puts the new context at the front of the estate's list, so FreeExecutorState meets the youngest
// context first.
ExprContext *CreateExprContext(ExecutorState *estate)
{
    ExprContext *econtext = make_expr_context(estate->queryContext, estate);
    // The list cell must live as long as the estate, and the caller may be running in
    // shorter-lived memory.
    MemoryContext old = MemoryContextSwitchTo(estate->queryContext);
    estate->exprContexts = lcons(econtext, estate->exprContexts);
    MemoryContextSwitchTo(old);
    return econtext;
}

// Belongs to no estate, so FreeExecutorState will not find it. Its creator has to call
// FreeExprContext to have the callbacks run; deleting the surrounding memory alone does not call
// them.
ExprContext *CreateStandaloneExprContext()
{
    return make_expr_context(CurrentMemoryContext, nullptr);
}

// The order matters: callbacks run first because they work in the per-tuple memory, which is
// deleted next, and the node goes last because its estate pointer is still needed for the list
// removal. Pointers to the context held elsewhere, such as the estate's perTupleExprContext, are
// not cleared.
void FreeExprContext(ExprContext *econtext, bool isCommit)
{
    ShutdownExprContext(econtext, isCommit);
    MemoryContextDelete(econtext->perTupleMemory);
    ExecutorState *estate = econtext->executorState;
    if (estate != nullptr)
        estate->exprContexts = list_delete_ptr(estate->exprContexts, econtext);
    pfree(econtext);
}

// Gets the context ready for another pass: callbacks run while the per-tuple data still exists,
// then that memory is emptied. The context stays on its estate's list, but its callbacks are used
// up and must be registered again if the next pass needs them.
void ReScanExprContext(ExprContext *econtext)
{
    ShutdownExprContext(econtext, true);
    MemoryContextReset(econtext->perTupleMemory);
}

// Made on first request and then shared by all who ask through the estate, so a reset by one user
// discards the per-row data of the others. It is on the estate's list like any other context and
// is freed with it.
ExprContext *MakePerTupleExprContext(ExecutorState *estate)
{
    if (estate->perTupleExprContext == nullptr)
        estate->perTupleExprContext = CreateExprContext(estate);
    return estate->perTupleExprContext;
}

// The node is put in per-query memory so that it survives the per-tuple resets between
// registration and shutdown. Pairs are not checked for duplicates: one registered twice runs
// twice.
void RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function, Datum arg)
{
    ExprContext_CB *cb = MemoryContextAllocObject<ExprContext_CB>(econtext->perQueryMemory);
    cb->function = function;
    cb->arg = arg;
    cb->next = econtext->callbacks;
    econtext->callbacks = cb;
}

// Function and argument must both match, and every matching entry goes, not just the newest. No
// match is not an error.
void UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function, Datum arg)
{
    // Holding the address of the link rather than the node makes the head and the middle of the
    // list one case. After a removal prev stays put, since it already leads to the next node:
    // removing A from A, A, B leaves B.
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

// Splits the target list in two: plain column references become entries in the number arrays, to
// be copied directly, and everything else stays as expression states to be evaluated. The result
// is allocated in the caller's current memory context and keeps the given econtext and slot
// pointers, so both must outlive it.
ProjectionInfo *ExecBuildProjectionInfo(List *targetList, ExprContext *econtext, TupleTableSlot *slot,
                                        TupleDesc inputDesc)
{
    int len = list_length(targetList);
    /* The node, its three column arrays and the done flags in one allocation: one per projection, not five. */
    size_t columns = MAXALIGN(size_t(len) * sizeof(int32));
    // Each array has room for the whole target list, since the number of simple columns is not
    // known yet. With 3 entries and 8-byte alignment an array needs 12 bytes and takes 16, so the
    // done flags start 48 bytes after the aligned node. The arrays are interior pointers and must
    // not be pfreed on their own.
    size_t slots_at = MAXALIGN(sizeof(ProjectionInfo));
    size_t numbers_at = slots_at + columns;
    size_t outputs_at = numbers_at + columns;
    size_t done_at = outputs_at + columns;
    char *block = static_cast<char *>(palloc0(done_at + size_t(len) * sizeof(ExprDoneCond)));
    auto *proj = reinterpret_cast<ProjectionInfo *>(block);
    proj->type = T_ProjectionInfo;
    proj->exprContext = econtext;
    proj->resultSlot = slot;
    proj->directMap = true;
    proj->varSlots = reinterpret_cast<int32 *>(block + slots_at);
    proj->varNumbers = reinterpret_cast<int32 *>(block + numbers_at);
    proj->varOutputCols = reinterpret_cast<int32 *>(block + outputs_at);
    auto *itemDone = reinterpret_cast<ExprDoneCond *>(block + done_at);

    LastVars last;
    int numSimpleVars = 0;
    List *exprlist = NIL;
    for (ListItem *lc = list_head(targetList); lc != nullptr; lc = lnext(lc)) {
        OneArgEvalState *gstate = (OneArgEvalState *) lfirst(lc);
        TargetEntry *tle = (TargetEntry *) gstate->xprstate.exprNode;
        Var *var = (Var *) tle->expr;
        // A Var that fails the check is not rejected here; it falls into the expression list
        // below.
        if (var != nullptr && IsA(var, Var) && is_simple_var(var, inputDesc)) {
            proj->varNumbers[numSimpleVars] = var->varattno;
            proj->varOutputCols[numSimpleVars] = tle->resno;
            // Scan columns are all stored as 0, whatever their range table index.
            proj->varSlots[numSimpleVars] = var->varno == INNER_VAR ? INNER_VAR
                                            : var->varno == OUTER_VAR ? OUTER_VAR
                                                                      : 0;
            // directMap stays true only while the nth simple column also lands in output column n.
            // For outputs 1 and 2 both simple it holds; if output 1 is an expression, the Var for
            // output 2 is entry 1, and 2 != 1 clears it. An expression after the simple columns
            // does not clear it, so it says nothing about targetList being empty.
            if (tle->resno != numSimpleVars + 1)
                proj->directMap = false;
            last.note(var);
            numSimpleVars++;
        } else {
            // The evaluation state is kept, not the bare target entry, while the tree under it is
            // walked so that the columns it reads count towards the last-column marks.
            exprlist = lappend(exprlist, gstate);
            last_var_walker((Node *) tle->expr, &last);
        }
    }
    proj->targetList = exprlist;
    proj->numSimpleVars = numSimpleVars;
    proj->lastInnerVar = last.inner;
    proj->lastOuterVar = last.outer;
    proj->lastScanVar = last.scan;
    // Left null by palloc0 when there are only simple columns, as there is then no expression to
    // report on.
    if (exprlist != NIL)
        proj->itemDone = itemDone;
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

// Every caller gets the same slot, so a row stored in it lasts only until the next one is stored.
TupleTableSlot *ExecGetTriggerTupleSlot(ExecutorState *estate)
{
    /* Most queries fire no row trigger that returns a changed row: they make none. */
    if (estate->triggerTupleSlot == nullptr) {
        // The first request may come while short-lived memory is current, yet the slot is kept in
        // the estate for later calls.
        MemoryContext old = MemoryContextSwitchTo(estate->queryContext);
        estate->triggerTupleSlot = ExecInitExtraTupleSlot(estate);
        MemoryContextSwitchTo(old);
    }
    return estate->triggerTupleSlot;
}

TupleTableSlot *ExecInitNullTupleSlot(ExecutorState *estate, TupleDesc tupType)
{
    TupleTableSlot *slot = ExecInitExtraTupleSlot(estate);
    // The descriptor has to come first, because the all-null row takes its number of columns from
    // it.
    ExecSetSlotDescriptor(slot, tupType);
    return ExecStoreAllNullTuple(slot);
}

void ExecAssignExprContext(ExecutorState *estate, PlanNodeState *planstate)
{
    planstate->exprContext = CreateExprContext(estate);
}

// Only drops the node's reference. The context remains on the estate's list, and its callbacks and
// memory are dealt with in FreeExecutorState.
void ExecFreeExprContext(PlanNodeState *planstate)
{
    planstate->exprContext = nullptr;
}

// The result slot must exist already, so ExecInitResultTupleSlot comes first.
void ExecAssignResultType(PlanNodeState *planstate, TupleDesc tupDesc)
{
    ExecSetSlotDescriptor(planstate->resultSlot, tupDesc);
}

void ExecAssignResultTypeFromTL(PlanNodeState *planstate)
{
    // Set by ExecContextForcesOids only when the context has a requirement; otherwise the row type
    // is built without OIDs.
    bool hasoid;
    if (!ExecContextForcesOids(planstate, &hasoid))
        hasoid = false;
    ExecAssignResultType(planstate, ExecTypeFromTL(planstate->plan->targetlist, hasoid));
}

TupleDesc ExecGetResultType(PlanNodeState *planstate)
{
    return planstate->resultSlot->tts_tupleDescriptor;
}

// The projection copies the node's context and slot pointers, so ExecAssignExprContext and
// ExecInitResultTupleSlot must have run before, and replacing either one later needs a new
// projection.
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

// For a scan node that reads its child's output: the child must already have its result slot and
// descriptor, as both are read here.
void ExecAssignScanTypeFromOuterPlan(ScanNodeState *scanstate)
{
    ExecAssignScanType(scanstate, ExecGetResultType(scanstate->ps.outerChild));
}

// Only parameters the node's subtree depends on are recorded: with allParam {1, 3} and newchg {3,
// 5}, just 3 is added to changedParams.
void UpdateChangedParamSet(PlanNodeState *node, Bitmapset *newchg)
{
    Bitmapset *parmset = bms_intersect(node->plan->allParam, newchg);
    /* An empty intersection leaves the node's set as it was (none stays none). */
    if (!bms_is_empty(parmset))
        node->changedParams = bms_join(node->changedParams, parmset);
}

// Overwrites the whole struct, so it must not be used on one whose indexes are still open. The
// trigger copy and arrays come from the current memory context, which the caller must choose to
// last as long as the struct.
void InitResultRelInfo(ResultRelInfo *resultRelInfo, Relation resultRelationDesc, Index resultRelationIndex,
                       int instrument_options)
{
    *resultRelInfo = ResultRelInfo{};
    resultRelInfo->type = T_ResultRelInfo;
    resultRelInfo->rangeTableIndex = resultRelationIndex;
    resultRelInfo->relation = resultRelationDesc;
    resultRelInfo->numIndices = 0;
    /* A copy, so that a rebuild of the cache entry during the query leaves running triggers alone. */
    resultRelInfo->triggerDesc = CopyTriggerDesc(resultRelationDesc->trigdesc);
    if (resultRelInfo->triggerDesc != nullptr) {
        int n = resultRelInfo->triggerDesc->numtriggers;
        // These arrays run parallel to the trigger array, one entry per trigger. They start
        // zeroed, which marks each function and WHEN expression as not prepared yet.
        resultRelInfo->triggerFunctions = static_cast<ResolvedFunction *>(palloc0(n * sizeof(ResolvedFunction)));
        resultRelInfo->triggerWhenExprs = static_cast<List **>(palloc0(n * sizeof(List *)));
        if (instrument_options != 0)
            resultRelInfo->triggerInstrumentation = InstrAlloc(n, instrument_options);
    }
}

bool ExecRelationIsTargetRelation(ExecutorState *estate, Index scanrelid)
{
    for (int i = 0; i < estate->numResultRelations; i++) {
        if (estate->resultRelations[i].rangeTableIndex == scanrelid)
            return true;
    }
    return false;
}

// Takes a lock only when no earlier step has done so; with a target or row-marked relation the
// open relies on the lock already held.
Relation ExecOpenScanRelation(ExecutorState *estate, Index scanrelid)
{
    /* Target and row-marked relations were locked at executor start. */
    LockMode lockmode = AccessShareLock;
    if (ExecRelationIsTargetRelation(estate, scanrelid)) {
        lockmode = NoLock;
    } else {
        ListItem *lc;
        foreach (lc, estate->rowMarks) {
            if (((ExecRowMark *) lfirst(lc))->rti == scanrelid) {
                lockmode = NoLock;
                break;
            }
        }
    }
    RangeTblEntry *rte = rt_fetch(scanrelid, estate->rangeTable);
    return heap_open(rte->relid, lockmode);
}

// NoLock means nothing is released here: a lock taken by ExecOpenScanRelation stays until the
// transaction ends.
void ExecCloseScanRelation(Relation scanrel)
{
    heap_close(scanrel, NoLock);
}

// Looks among the query's own targets first, then among relations added by earlier calls, and only
// then opens the relation. A given relid is thus opened here at most once per estate, and later
// calls return the same struct.
ResultRelInfo *ExecGetTriggerResultRel(ExecutorState *estate, Oid relid)
{
    for (int i = 0; i < estate->numResultRelations; i++) {
        ResultRelInfo *rInfo = &estate->resultRelations[i];
        if (RelationGetRelid(rInfo->relation) == relid)
            return rInfo;
    }
    ListItem *lc;
    foreach (lc, estate->triggerTargetRelations) {
        ResultRelInfo *rInfo = (ResultRelInfo *) lfirst(lc);
        if (RelationGetRelid(rInfo->relation) == relid)
            return rInfo;
    }
    /* The caller holds a lock on the relation already. */
    Relation rel = heap_open(relid, NoLock);
    // The struct, its trigger copy and the list cell are all reused by later calls, so they go
    // into query memory.
    MemoryContext old = MemoryContextSwitchTo(estate->queryContext);
    ResultRelInfo *rInfo = palloc0_object<ResultRelInfo>();
    // Index 0 stands for no range table entry. The indexes are not opened here.
    InitResultRelInfo(rInfo, rel, 0, estate->instrumentOptions);
    estate->triggerTargetRelations = lappend(estate->triggerTargetRelations, rInfo);
    MemoryContextSwitchTo(old);
    return rInfo;
}

// Without indexes it leaves numIndices at 0, and ExecCloseIndices then does nothing. Otherwise the
// arrays come from the current memory context and must last until the indexes are closed.
void ExecOpenIndices(ResultRelInfo *resultRelInfo)
{
    Relation resultRelation = resultRelInfo->relation;
    resultRelInfo->numIndices = 0;
    if (resultRelation->rd_rel == nullptr || !resultRelation->rd_rel->relhasindex)
        return;
    const List *indexoidlist = RelationGetIndexListShared(resultRelation);
    int len = list_length(indexoidlist);
    if (len == 0)
        return;

    /*
     * One block for the descriptors, the query's IndexInfo copies and the
     * OIDs. The OIDs are copied first: opening an index processes
     * invalidations, which may replace the cache's list.
     */
    size_t descs_size = MAXALIGN(size_t(len) * sizeof(Relation));
    // With 3 indexes, 8-byte pointers and 8-byte alignment, the descriptors take bytes 0 to 23,
    // the info pointers 24 to 47, and the IndexInfo copies start at 48, each info_size apart, with
    // the OIDs at the end.
    size_t infos_size = MAXALIGN(size_t(len) * sizeof(IndexInfo *));
    size_t info_size = MAXALIGN(sizeof(IndexInfo));
    char *block = static_cast<char *>(palloc(descs_size + infos_size + size_t(len) * info_size + size_t(len) * sizeof(Oid)));
    auto *relationDescs = reinterpret_cast<Relation *>(block);
    auto *indexInfoArray = reinterpret_cast<IndexInfo **>(block + descs_size);
    char *infos = block + descs_size + infos_size;
    auto *oids = reinterpret_cast<Oid *>(infos + size_t(len) * info_size);
    int n = 0;
    for (const ListItem *l = list_head(indexoidlist); l != nullptr; l = lnext(l))
        oids[n++] = lfirst_oid(l);
    // Attached before any index is open so that cleanup after an error can reach them. The block
    // is not zeroed, so entries at or beyond numIndices hold garbage and must not be read.
    resultRelInfo->indexRelations = relationDescs;
    resultRelInfo->indexInfos = indexInfoArray;

    for (int i = 0; i < len; i++) {
        Relation indexDesc = index_open(oids[i], RowExclusiveLock);
        relationDescs[i] = indexDesc;
        /*
         * The definition is shared with the cache entry, which stays while
         * the index is open; the flags that change (a concurrent build
         * making it ready) and the per-query states are the query's own.
         */
        auto *indexInfo = reinterpret_cast<IndexInfo *>(infos + size_t(i) * info_size);
        *indexInfo = *RelationGetIndexInfo(indexDesc);
        // Cleared so that expression and predicate states are built for this query rather than
        // taken over from the shared definition.
        indexInfo->ii_ExpressionsState = NIL;
        indexInfo->ii_PredicateState = NIL;
        indexInfo->ii_Unique = indexDesc->rd_index->indisunique;
        indexInfo->ii_ReadyForInserts = indexDesc->rd_index->indisready;
        indexInfoArray[i] = indexInfo;
        /* Counted as it opens, so that an error leaves only open indexes to close. */
        resultRelInfo->numIndices = i + 1;
    }
}

// Releases the same lock mode that ExecOpenIndices took. Neither the count nor the pointers are
// reset, so it may run only once for each opening.
void ExecCloseIndices(ResultRelInfo *resultRelInfo)
{
    for (int i = 0; i < resultRelInfo->numIndices; i++) {
        if (resultRelInfo->indexRelations[i] != nullptr)
            index_close(resultRelInfo->indexRelations[i], RowExclusiveLock);
    }
}

List *ExecInsertIndexTuples(TupleTableSlot *slot, ItemPointer tupleid, ExecutorState *estate)
{
    return ExecInsertIndexTuplesInFrame(slot, tupleid, estate);
}

// Searches the index for another row whose key conflicts with the new one. It returns true when
// there is none; on a conflict it returns false if errorOK is set and raises an error otherwise,
// so a caller without errorOK never sees false.
bool check_exclusion_constraint(Relation heap, Relation index, IndexInfo *indexInfo, ItemPointer tupleid,
                                Datum *values, bool *isnull, ExecutorState *estate, bool newIndex, bool errorOK)
{
    int indnkeyatts = indexInfo->ii_NumIndexAttrs;

    /* A null never equals or overlaps anything under the constraint's operators. */
    for (int i = 0; i < indnkeyatts; i++) {
        if (isnull[i])
            return true;
    }

    ScanKeyData scankeys[INDEX_MAX_KEYS];
    // One key per index column, with attribute numbers starting at 1. All keys must match for a
    // row to be returned, so each row found conflicts in every column.
    for (int i = 0; i < indnkeyatts; i++)
        ScanKeyEntryInitialize(&scankeys[i], 0, int16(i + 1), indexInfo->ii_ExclusionStrats[i], InvalidOid,
                               index->rd_indcollation[i], indexInfo->ii_ExclusionProcs[i], values[i]);

    ExprContext *econtext = GetPerTupleExprContext(estate);
    // Index expressions are evaluated through the estate's shared per-tuple context, which must
    // point at the existing row meanwhile. The caller's own row is put back at the end.
    TupleTableSlot *savedScanTuple = econtext->scanTuple;
    TupleTableSlot *existing_slot = MakeSingleTupleTableSlot(RelationGetDescr(heap));
    econtext->scanTuple = existing_slot;

    // This snapshot also shows rows of transactions still in progress and reports their ids in its
    // xmin and xmax, which the wait below depends on.
    SnapshotData DirtySnapshot{};
    DirtySnapshot.visibilityTest = HeapTupleSatisfiesDirty;

    Datum existing_values[INDEX_MAX_KEYS];
    bool existing_isnull[INDEX_MAX_KEYS];
    bool conflict = false;
    bool retry;
    do {
        retry = false;
        // Reset for each scan, as a repeated scan rightly meets the new row once more.
        bool found_self = false;
        IndexScanDesc scan = index_beginscan(heap, index, &DirtySnapshot, indnkeyatts, 0);
        index_rescan(scan, scankeys, indnkeyatts, nullptr, 0);

        while (HeapTuple tup = index_getnext(scan, ScanDirectionKind::Forward)) {
            // The new row may already have its index entry, and it does not conflict with itself.
            // Meeting it twice in one scan means the index is damaged.
            if (ItemPointerEquals(tupleid, &tup->t_self)) {
                if (found_self)
                    elog(ERROR, "found self tuple multiple times in index \"%s\"", RelationGetRelationName(index));
                found_self = true;
                continue;
            }

            // The slot merely points at the scan's tuple: it takes no buffer pin and must not free
            // it.
            ExecStoreTuple(tup, existing_slot, InvalidBuffer, false);
            FormIndexDatum(indexInfo, existing_slot, estate, existing_values, existing_isnull);

            // The index may return rows that only possibly match, so the operators are applied to
            // the real values, existing value on the left. A null in the existing key counts as no
            // match.
            if (scan->recheck) {
                bool matches = true;
                for (int i = 0; i < indnkeyatts && matches; i++) {
                    matches = !existing_isnull[i] &&
                              DatumGetBool(OidFunctionCall2Coll(indexInfo->ii_ExclusionProcs[i],
                                                                index->rd_indcollation[i], existing_values[i],
                                                                values[i]));
                }
                if (!matches)
                    continue;
            }

            // Tested before the wait, so with errorOK the function does not block on another
            // transaction; false can then mean a conflict with a row that may yet be rolled back.
            if (errorOK) {
                conflict = true;
                break;
            }

            /* The row's fate is not known yet: wait for its inserter or deleter, then look again. */
            TransactionId xwait =
                TransactionIdIsValid(DirtySnapshot.xmin) ? DirtySnapshot.xmin : DirtySnapshot.xmax;
            // Say transaction 742 has inserted the row and is still running: xmin is 742, so the
            // scan is closed, 742 is awaited and the search starts over. If it rolled back, the
            // row is gone and the check can pass; if it committed, both ids are invalid and the
            // error below is raised.
            if (TransactionIdIsValid(xwait)) {
                // The slot is emptied before the scan that owns its tuple ends, and the scan ends
                // before the wait so that no index or heap page stays pinned meanwhile.
                ExecClearTuple(existing_slot);
                index_endscan(scan);
                XactLockTableWait(xwait);
                retry = true;
                break;
            }

            char *new_desc = BuildIndexValueDescription(index, values, isnull);
            char *existing_desc = BuildIndexValueDescription(index, existing_values, existing_isnull);
            // Only the wording differs: while a constraint is being created neither row is the
            // newcomer.
            if (newIndex)
                ereport(ERROR, (errcode(ERRCODE_EXCLUSION_VIOLATION),
                                errmsg("could not create exclusion constraint \"%s\"", RelationGetRelationName(index)),
                                errdetail("Key %s conflicts with key %s.", new_desc, existing_desc)));
            else
                ereport(ERROR, (errcode(ERRCODE_EXCLUSION_VIOLATION),
                                errmsg("conflicting key value violates exclusion constraint \"%s\"",
                                       RelationGetRelationName(index)),
                                errdetail("Key %s conflicts with existing key %s.", new_desc, existing_desc)));
        }
        // On a retry the scan was already ended before the wait, and ending it twice must be
        // avoided.
        if (!retry)
            index_endscan(scan);
    } while (retry);

    econtext->scanTuple = savedScanTuple;
    ExecDropSingleTupleTableSlot(existing_slot);
    return !conflict;
}
