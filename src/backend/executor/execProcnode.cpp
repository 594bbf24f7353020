/*
 * Plan-node dispatch: initialising, fetching from, running, ending,
 * rescanning and marking plan nodes by their kind, and the planner's
 * questions about which kinds scan backward or keep a position.
 */
#include "corvex.h"

#include "executor/executor.h"

#include "catalog/qx_columns.h"
#include "catalog/qx_columns.h"
#include "executor/instrument.h"
#include "executor/nodeBitmapAnd.h"
#include "executor/nodeBitmapHeapscan.h"
#include "executor/nodeBitmapIndexscan.h"
#include "executor/nodeBitmapOr.h"
#include "executor/nodeIndexonlyscan.h"
#include "executor/nodeIndexscan.h"
#include "executor/nodeMergeAppend.h"
#include "executor/nodeAppend.h"
#include "executor/nodeCtescan.h"
#include "executor/nodeForeignscan.h"
#include "executor/nodeFunctionscan.h"
#include "executor/nodeAgg.h"
#include "executor/nodeWindowAgg.h"
#include "executor/nodeLimit.h"
#include "executor/nodeLockRows.h"
#include "executor/nodeMaterial.h"
#include "executor/nodeGroup.h"
#include "executor/nodeModifyTable.h"
#include "executor/nodeRecursiveunion.h"
#include "executor/nodeHash.h"
#include "executor/nodeHashjoin.h"
#include "executor/nodeMergejoin.h"
#include "executor/nodeNestloop.h"
#include "executor/nodeResult.h"
#include "executor/nodeSeqscan.h"
#include "executor/nodeSubqueryscan.h"
#include "executor/nodeTidscan.h"
#include "executor/nodeValuesscan.h"
#include "executor/nodeWorktablescan.h"
#include "executor/nodeSort.h"
#include "executor/nodeSetOp.h"
#include "executor/nodeSubplan.h"
#include "executor/nodeUnique.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "utils/syscache.h"

#include <array>

namespace {

/* A target list supports backward scan unless it expands sets. */
bool TargetListSupportsBackwardScan(List *targetlist)
{
    // A set-returning expression can turn one input row into several output rows, so stepping the
    // input back one row would not step the output back one row. Such a list therefore answers
    // false.
    return !expression_returns_set((Node *) targetlist);
}

/* One catalog-cache row, released when it goes out of scope. */
struct CacheRow {
    // Kept beside the tuple because SysCacheGetAttr needs to know which cache the row came from in
    // order to find its column layout.
    int cacheId;
    // Null when the lookup found no row. Callers must test this before calling get or reading the
    // row's fields.
    HeapTuple tuple;
    // The lookup happens in the initialiser, so the object holds its cache reference from
    // construction on. Only single-key caches fit, since SearchSysCache1 takes one key.
    CacheRow(int id, Oid key) : cacheId(id), tuple(SearchSysCache1(id, ObjectIdGetDatum(key))) {}
    ~CacheRow()
    {
        // A failed lookup took no reference, so there is nothing to give back.
        if (tuple != nullptr)
            ReleaseSysCache(tuple);
    }
    // A copy would hold the same tuple pointer and release the one cache reference a second time,
    // so copying and assignment are both disabled.
    CacheRow(const CacheRow &) = delete;
    CacheRow &operator=(const CacheRow &) = delete;
    // Reads one column by attribute number. The row must have been found. A null column comes back
    // as 0, so a caller cannot tell null from a stored zero and should use this only where that
    // makes no difference.
    Datum get(int attnum) const
    {
        bool isnull;
        Datum d = SysCacheGetAttr(cacheId, tuple, attnum, &isnull);
        return isnull ? 0 : d;
    }
};

/*
 * The row routines by state kind - 201. The abstract kinds have no entry and
 * are refused as unrecognized.
 */
using ProcNodeFn = TupleTableSlot *(*) (PlanNodeState *);
// Lowest tag the row table covers; a tag's slot is its value minus this one, so T_ResultNodeState
// sits in slot 0. The two bounds rely on the order of the tag enumeration: every kind entered in
// the table must lie between them.
constexpr int kFirstStateKind = T_ResultNodeState;
// Highest tag covered, and so the last slot of the table. If the enumeration gains a state kind
// after this one that returns rows, this bound has to move with it. An entry stored outside the
// bounds would stop the table from being a valid constant expression and fail the build.
constexpr int kLastStateKind = T_LimitNodeState;

// Gives every row routine the one signature the table needs. Each instantiation is a real function
// taking PlanNodeState, so the table calls through a matching pointer type rather than casting
// function pointers. The downcast is unchecked: it is right only because the table pairs each tag
// with the state type that carries it.
template <typename State, TupleTableSlot *(*Fn)(State *)> TupleTableSlot *row_routine(PlanNodeState *node)
{
    return Fn((State *) node);
}

// Built at compile time, so dispatch costs a range check and one indexed load, with no setup at
// startup. BitmapIndexScan, BitmapAnd and BitmapOr states are not entered, as they hand over a
// whole result through MultiExecProcNode instead of single rows.
constexpr auto kRowRoutines = [] {
    // The empty braces set every slot to null, which is what ExecProcNode tests to refuse a kind
    // that has no routine. The size is last minus first plus one because both bounds are included.
    std::array<ProcNodeFn, kLastStateKind - kFirstStateKind + 1> table{};
    table[T_ResultNodeState - kFirstStateKind] = row_routine<ResultNodeState, ExecResult>;
    table[T_ModifyTableNodeState - kFirstStateKind] = row_routine<ModifyTableNodeState, ExecModifyTable>;
    table[T_SeqScanNodeState - kFirstStateKind] = row_routine<SeqScanNodeState, ExecSeqScan>;
    table[T_IndexScanNodeState - kFirstStateKind] = row_routine<IndexScanNodeState, ExecIndexScan>;
    table[T_IndexOnlyScanNodeState - kFirstStateKind] = row_routine<IndexOnlyScanNodeState, ExecIndexOnlyScan>;
    table[T_BitmapHeapScanNodeState - kFirstStateKind] = row_routine<BitmapHeapScanNodeState, ExecBitmapHeapScan>;
    table[T_AppendNodeState - kFirstStateKind] = row_routine<AppendNodeState, ExecAppend>;
    table[T_MergeAppendNodeState - kFirstStateKind] = row_routine<MergeAppendNodeState, ExecMergeAppend>;
    table[T_RecursiveUnionNodeState - kFirstStateKind] = row_routine<RecursiveUnionNodeState, ExecRecursiveUnion>;
    table[T_TidScanNodeState - kFirstStateKind] = row_routine<TidScanNodeState, ExecTidScan>;
    table[T_SubqueryScanNodeState - kFirstStateKind] = row_routine<SubqueryScanNodeState, ExecSubqueryScan>;
    table[T_FunctionScanNodeState - kFirstStateKind] = row_routine<FunctionScanNodeState, ExecFunctionScan>;
    table[T_ValuesScanNodeState - kFirstStateKind] = row_routine<ValuesScanNodeState, ExecValuesScan>;
    table[T_CteScanNodeState - kFirstStateKind] = row_routine<CteScanNodeState, ExecCteScan>;
    table[T_WorkTableScanNodeState - kFirstStateKind] = row_routine<WorkTableScanNodeState, ExecWorkTableScan>;
    table[T_ForeignScanNodeState - kFirstStateKind] = row_routine<ForeignScanNodeState, ExecForeignScan>;
    table[T_AggNodeState - kFirstStateKind] = row_routine<AggNodeState, ExecAgg>;
    table[T_WindowAggNodeState - kFirstStateKind] = row_routine<WindowAggNodeState, ExecWindowAgg>;
    table[T_MaterialNodeState - kFirstStateKind] = row_routine<MaterialNodeState, ExecMaterial>;
    table[T_SortNodeState - kFirstStateKind] = row_routine<SortNodeState, ExecSort>;
    table[T_LockRowsNodeState - kFirstStateKind] = row_routine<LockRowsNodeState, ExecLockRows>;
    table[T_LimitNodeState - kFirstStateKind] = row_routine<LimitNodeState, ExecLimit>;
    table[T_NestLoopNodeState - kFirstStateKind] = row_routine<NestLoopNodeState, ExecNestLoop>;
    table[T_MergeJoinNodeState - kFirstStateKind] = row_routine<MergeJoinNodeState, ExecMergeJoin>;
    table[T_HashJoinNodeState - kFirstStateKind] = row_routine<HashJoinNodeState, ExecHashJoin>;
    // Hash is the one kind here that MultiExecProcNode dispatches as well, there to MultiExecHash.
    table[T_HashNodeState - kFirstStateKind] = row_routine<HashNodeState, ExecHash>;
    table[T_GroupNodeState - kFirstStateKind] = row_routine<GroupNodeState, ExecGroup>;
    table[T_UniqueNodeState - kFirstStateKind] = row_routine<UniqueNodeState, ExecUnique>;
    table[T_SetOpNodeState - kFirstStateKind] = row_routine<SetOpNodeState, ExecSetOp>;
    return table;
}();

} // namespace

// Raises a feature-not-supported error and does not return to the caller. The flag only picks the
// verb: feature "X" gives "X is not supported yet", and with plural set "X are not supported yet".
void ExecRefuseUnbuilt(const char *feature, bool plural)
{
    // No else is needed, because ereport at ERROR level leaves the function. The two sentences are
    // written out whole instead of being assembled from pieces.
    if (plural)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s are not supported yet", feature)));
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not supported yet", feature)));
}

// Builds the run-time state for a plan node by its tag, then adds the parts common to all kinds:
// init plans and instrumentation. A null plan gives a null state, so a caller can pass an absent
// child without testing it first, and ExecEndNode accepts that null in turn.
PlanNodeState *ExecInitNode(Plan *node, ExecutorState *estate, int eflags)
{
    if (node == nullptr)
        return nullptr;
    PlanNodeState *result;
    // Each case casts to the concrete plan type its tag promises and stores the concrete state as
    // the common PlanNodeState, whose tag later drives the fetch, rescan and end dispatch. A new
    // plan kind needs a case here and matching ones in those functions.
    switch (nodeTag(node)) {
    case T_Result:
        result = (PlanNodeState *) ExecInitResult((Result *) node, estate, eflags);
        break;
    case T_ModifyTable:
        result = (PlanNodeState *) ExecInitModifyTable((ModifyTable *) node, estate, eflags);
        break;
    case T_SeqScan:
        result = (PlanNodeState *) ExecInitSeqScan((SeqScan *) node, estate, eflags);
        break;
    case T_IndexScan:
        result = (PlanNodeState *) ExecInitIndexScan((IndexScan *) node, estate, eflags);
        break;
    case T_IndexOnlyScan:
        result = (PlanNodeState *) ExecInitIndexOnlyScan((IndexOnlyScan *) node, estate, eflags);
        break;
    case T_BitmapIndexScan:
        result = (PlanNodeState *) ExecInitBitmapIndexScan((BitmapIndexScan *) node, estate, eflags);
        break;
    case T_BitmapHeapScan:
        result = (PlanNodeState *) ExecInitBitmapHeapScan((BitmapHeapScan *) node, estate, eflags);
        break;
    case T_BitmapAnd:
        result = (PlanNodeState *) ExecInitBitmapAnd((BitmapAnd *) node, estate, eflags);
        break;
    case T_BitmapOr:
        result = (PlanNodeState *) ExecInitBitmapOr((BitmapOr *) node, estate, eflags);
        break;
    case T_Append:
        result = (PlanNodeState *) ExecInitAppend((Append *) node, estate, eflags);
        break;
    case T_MergeAppend:
        result = (PlanNodeState *) ExecInitMergeAppend((MergeAppend *) node, estate, eflags);
        break;
    case T_RecursiveUnion:
        result = (PlanNodeState *) ExecInitRecursiveUnion((RecursiveUnion *) node, estate, eflags);
        break;
    case T_TidScan:
        result = (PlanNodeState *) ExecInitTidScan((TidScan *) node, estate, eflags);
        break;
    case T_SubqueryScan:
        result = (PlanNodeState *) ExecInitSubqueryScan((SubqueryScan *) node, estate, eflags);
        break;
    case T_FunctionScan:
        result = (PlanNodeState *) ExecInitFunctionScan((FunctionScan *) node, estate, eflags);
        break;
    case T_ValuesScan:
        result = (PlanNodeState *) ExecInitValuesScan((ValuesScan *) node, estate, eflags);
        break;
    case T_CteScan:
        result = (PlanNodeState *) ExecInitCteScan((CteScan *) node, estate, eflags);
        break;
    case T_WorkTableScan:
        result = (PlanNodeState *) ExecInitWorkTableScan((WorkTableScan *) node, estate, eflags);
        break;
    case T_ForeignScan:
        result = (PlanNodeState *) ExecInitForeignScan((ForeignScan *) node, estate, eflags);
        break;
    case T_Agg:
        result = (PlanNodeState *) ExecInitAgg((Agg *) node, estate, eflags);
        break;
    case T_WindowAgg:
        result = (PlanNodeState *) ExecInitWindowAgg((WindowAgg *) node, estate, eflags);
        break;
    case T_Material:
        result = (PlanNodeState *) ExecInitMaterial((Material *) node, estate, eflags);
        break;
    case T_Sort:
        result = (PlanNodeState *) ExecInitSort((Sort *) node, estate, eflags);
        break;
    case T_LockRows:
        result = (PlanNodeState *) ExecInitLockRows((LockRows *) node, estate, eflags);
        break;
    case T_Limit:
        result = (PlanNodeState *) ExecInitLimit((Limit *) node, estate, eflags);
        break;
    case T_NestLoop:
        result = (PlanNodeState *) ExecInitNestLoop((NestLoop *) node, estate, eflags);
        break;
    case T_MergeJoin:
        result = (PlanNodeState *) ExecInitMergeJoin((MergeJoin *) node, estate, eflags);
        break;
    case T_HashJoin:
        result = (PlanNodeState *) ExecInitHashJoin((HashJoin *) node, estate, eflags);
        break;
    case T_Hash:
        result = (PlanNodeState *) ExecInitHash((Hash *) node, estate, eflags);
        break;
    case T_Group:
        result = (PlanNodeState *) ExecInitGroup((Group *) node, estate, eflags);
        break;
    case T_Unique:
        result = (PlanNodeState *) ExecInitUnique((Unique *) node, estate, eflags);
        break;
    case T_SetOp:
        result = (PlanNodeState *) ExecInitSetOp((SetOp *) node, estate, eflags);
        break;
    // elog at ERROR does not come back, so the code after the switch is reached only with result
    // set; the return makes that plain to the compiler.
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
        return nullptr;
    }
    // Init plans are set up after the node itself because ExecInitSubPlan takes the finished state
    // as the parent. With no init plans the loop does not run and the list stays NIL.
    List *subps = NIL;
    ListItem *l;
    foreach (l, node->initPlan)
        subps = lappend(subps, ExecInitSubPlan((SubPlan *) lfirst(l), result));
    result->initPlans = subps;
    // Counters are allocated only when some instrumentation option was requested. Otherwise the
    // pointer is left alone, and a null there selects the untimed path in ExecProcNode.
    if (estate->instrumentOptions != 0)
        result->instrumentation = InstrAlloc(1, estate->instrumentOptions);
    return result;
}

// Fetches the next row from a node; an empty slot or null means there are no more. Parameter
// changes are applied here lazily: a parent only marks a child's changedParams, and the rescan
// happens when the child is next asked for a row.
TupleTableSlot *ExecProcNode(PlanNodeState *node)
{
    // Checked on every fetch at every level of the plan tree, so a long-running query notices a
    // cancel request between rows.
    CHECK_FOR_INTERRUPTS();
    // Must come before the fetch, or the node would go on returning rows computed with the old
    // parameter values. ExecReScan clears the set at its end, so the next fetch continues the scan
    // and does not restart it.
    if (node->changedParams != nullptr)
        ExecReScan(node);

    int kind = (int) nodeTag(node);
    // The range test comes first because the array subscript is unchecked. A tag one below the
    // first kind would otherwise index slot -1; with the test it yields null, the same as a slot
    // with no routine.
    ProcNodeFn fn = kind >= kFirstStateKind && kind <= kLastStateKind ? kRowRoutines[kind - kFirstStateKind] : nullptr;
    if (fn == nullptr)
        elog(ERROR, "unrecognized node type: %d", kind);
    /*
     * Uninstrumented, the row routine is a tail call: this frame is gone
     * before it runs, so an error raised below it has one frame less to
     * unwind.
     */
    if (node->instrumentation == nullptr)
        return fn(node);

    // The start and stop must bracket exactly one call, which is why this path cannot return the
    // routine's result directly.
    InstrStartNode(node->instrumentation);
    TupleTableSlot *result = fn(node);
    // The second argument is the number of rows to count: 1 for a real row, 0 for the end of the
    // scan. Three rows followed by an empty slot thus add 1 + 1 + 1 + 0 = 3.
    InstrStopNode(node->instrumentation, TupIsNull(result) ? 0.0 : 1.0);
    return result;
}

// Runs a node that delivers its whole result at once as a Node, not row by row. Interrupts and
// pending parameter changes are handled as in ExecProcNode, but instrumentation is neither started
// nor stopped here. A kind outside these four raises an error.
Node *MultiExecProcNode(PlanNodeState *node)
{
    CHECK_FOR_INTERRUPTS();
    if (node->changedParams != nullptr)
        ExecReScan(node);
    switch (nodeTag(node)) {
    case T_BitmapIndexScanNodeState:
        return MultiExecBitmapIndexScan((BitmapIndexScanNodeState *) node);
    case T_BitmapAndNodeState:
        return MultiExecBitmapAnd((BitmapAndNodeState *) node);
    case T_BitmapOrNodeState:
        return MultiExecBitmapOr((BitmapOrNodeState *) node);
    case T_HashNodeState:
        return MultiExecHash((HashNodeState *) node);
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
        return nullptr;
    }
}

// Shuts a node down through its kind's end routine. Null is accepted, so a parent can pass a child
// it may not have. This function visits no children and does not free the state itself; it
// releases only the pending parameter set.
void ExecEndNode(PlanNodeState *node)
{
    if (node == nullptr)
        return;
    // A node can end with a change still pending if it was marked but not fetched from again. The
    // pointer is nulled after the free so that nothing run afterwards sees a dangling set.
    if (node->changedParams != nullptr) {
        bms_free(node->changedParams);
        node->changedParams = nullptr;
    }
    switch (nodeTag(node)) {
    case T_ResultNodeState:
        ExecEndResult((ResultNodeState *) node);
        break;
    case T_ModifyTableNodeState:
        ExecEndModifyTable((ModifyTableNodeState *) node);
        break;
    case T_SeqScanNodeState:
        ExecEndSeqScan((SeqScanNodeState *) node);
        break;
    case T_IndexScanNodeState:
        ExecEndIndexScan((IndexScanNodeState *) node);
        break;
    case T_IndexOnlyScanNodeState:
        ExecEndIndexOnlyScan((IndexOnlyScanNodeState *) node);
        break;
    case T_BitmapIndexScanNodeState:
        ExecEndBitmapIndexScan((BitmapIndexScanNodeState *) node);
        break;
    case T_BitmapHeapScanNodeState:
        ExecEndBitmapHeapScan((BitmapHeapScanNodeState *) node);
        break;
    case T_BitmapAndNodeState:
        ExecEndBitmapAnd((BitmapAndNodeState *) node);
        break;
    case T_BitmapOrNodeState:
        ExecEndBitmapOr((BitmapOrNodeState *) node);
        break;
    case T_AppendNodeState:
        ExecEndAppend((AppendNodeState *) node);
        break;
    case T_MergeAppendNodeState:
        ExecEndMergeAppend((MergeAppendNodeState *) node);
        break;
    case T_RecursiveUnionNodeState:
        ExecEndRecursiveUnion((RecursiveUnionNodeState *) node);
        break;
    case T_TidScanNodeState:
        ExecEndTidScan((TidScanNodeState *) node);
        break;
    case T_SubqueryScanNodeState:
        ExecEndSubqueryScan((SubqueryScanNodeState *) node);
        break;
    case T_FunctionScanNodeState:
        ExecEndFunctionScan((FunctionScanNodeState *) node);
        break;
    case T_ValuesScanNodeState:
        ExecEndValuesScan((ValuesScanNodeState *) node);
        break;
    case T_CteScanNodeState:
        ExecEndCteScan((CteScanNodeState *) node);
        break;
    case T_WorkTableScanNodeState:
        ExecEndWorkTableScan((WorkTableScanNodeState *) node);
        break;
    case T_ForeignScanNodeState:
        ExecEndForeignScan((ForeignScanNodeState *) node);
        break;
    case T_AggNodeState:
        ExecEndAgg((AggNodeState *) node);
        break;
    case T_WindowAggNodeState:
        ExecEndWindowAgg((WindowAggNodeState *) node);
        break;
    case T_MaterialNodeState:
        ExecEndMaterial((MaterialNodeState *) node);
        break;
    case T_SortNodeState:
        ExecEndSort((SortNodeState *) node);
        break;
    case T_LockRowsNodeState:
        ExecEndLockRows((LockRowsNodeState *) node);
        break;
    case T_LimitNodeState:
        ExecEndLimit((LimitNodeState *) node);
        break;
    case T_NestLoopNodeState:
        ExecEndNestLoop((NestLoopNodeState *) node);
        break;
    case T_MergeJoinNodeState:
        ExecEndMergeJoin((MergeJoinNodeState *) node);
        break;
    case T_HashJoinNodeState:
        ExecEndHashJoin((HashJoinNodeState *) node);
        break;
    case T_HashNodeState:
        ExecEndHash((HashNodeState *) node);
        break;
    case T_GroupNodeState:
        ExecEndGroup((GroupNodeState *) node);
        break;
    case T_UniqueNodeState:
        ExecEndUnique((UniqueNodeState *) node);
        break;
    case T_SetOpNodeState:
        ExecEndSetOp((SetOpNodeState *) node);
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
}

// Makes a node ready to return its rows from the start. The order matters: close the statistics
// cycle, pass parameter changes down to the plans below, reset expression memory, run the kind's
// own rescan, and only then forget the changes.
void ExecReScan(PlanNodeState *node)
{
    // Folds the counters of the run just finished into the totals before a new run begins, so each
    // rescan counts as a separate loop.
    if (node->instrumentation != nullptr)
        InstrEndLoop(node->instrumentation);

    // When no parameter changed, nothing below needs marking and the kind's rescan routine alone
    // decides what to do about its children.
    if (node->changedParams != nullptr) {
        /* Init plans first: marking one for recomputation adds its outputs to this node's changed set. */
        ListItem *l;
        foreach (l, node->initPlans) {
            SubPlanEvalState *sstate = (SubPlanEvalState *) lfirst(l);
            PlanNodeState *splan = sstate->childPlan;
            // An empty extParam means the init plan depends on no parameter from outside itself,
            // so the parent's changes cannot alter its result and it need not be marked.
            if (!bms_is_empty(splan->plan->extParam))
                UpdateChangedParamSet(splan, node->changedParams);
            // Tested separately from the step above because the set may also be filled by an
            // earlier marking. An init plan whose inputs changed has a stale output, and this call
            // arranges for it to be computed again.
            if (splan->changedParams != nullptr)
                ExecReScanSetParamPlan(sstate, node);
        }
        // Ordinary subplans are only marked here; they rescan when next run. This follows the init
        // plan loop so that the outputs added there are passed on as well.
        foreach (l, node->subPlans) {
            PlanNodeState *splan = ((SubPlanEvalState *) lfirst(l))->childPlan;
            if (!bms_is_empty(splan->plan->extParam))
                UpdateChangedParamSet(splan, node->changedParams);
        }
        // The children receive the full changed set, including init plan outputs added above. They
        // are marked and not rescanned, so a child that is never fetched from again costs no
        // rescan.
        if (node->outerChild != nullptr)
            UpdateChangedParamSet(node->outerChild, node->changedParams);
        if (node->innerChild != nullptr)
            UpdateChangedParamSet(node->innerChild, node->changedParams);
    }

    // Drops what expression evaluation left over from the previous run before the kind's routine
    // starts afresh. Nodes without an expression context skip this.
    if (node->exprContext != nullptr)
        ReScanExprContext(node->exprContext);

    // Every state kind that ExecInitNode can build is handled, including the bitmap kinds and Hash
    // that are run through MultiExecProcNode, since both entry points call this function.
    switch (nodeTag(node)) {
    case T_ResultNodeState:
        ExecReScanResult((ResultNodeState *) node);
        break;
    case T_ModifyTableNodeState:
        ExecReScanModifyTable((ModifyTableNodeState *) node);
        break;
    case T_SeqScanNodeState:
        ExecReScanSeqScan((SeqScanNodeState *) node);
        break;
    case T_IndexScanNodeState:
        ExecReScanIndexScan((IndexScanNodeState *) node);
        break;
    case T_IndexOnlyScanNodeState:
        ExecReScanIndexOnlyScan((IndexOnlyScanNodeState *) node);
        break;
    case T_BitmapIndexScanNodeState:
        ExecReScanBitmapIndexScan((BitmapIndexScanNodeState *) node);
        break;
    case T_BitmapHeapScanNodeState:
        ExecReScanBitmapHeapScan((BitmapHeapScanNodeState *) node);
        break;
    case T_BitmapAndNodeState:
        ExecReScanBitmapAnd((BitmapAndNodeState *) node);
        break;
    case T_BitmapOrNodeState:
        ExecReScanBitmapOr((BitmapOrNodeState *) node);
        break;
    case T_AppendNodeState:
        ExecReScanAppend((AppendNodeState *) node);
        break;
    case T_MergeAppendNodeState:
        ExecReScanMergeAppend((MergeAppendNodeState *) node);
        break;
    case T_RecursiveUnionNodeState:
        ExecReScanRecursiveUnion((RecursiveUnionNodeState *) node);
        break;
    case T_TidScanNodeState:
        ExecReScanTidScan((TidScanNodeState *) node);
        break;
    case T_SubqueryScanNodeState:
        ExecReScanSubqueryScan((SubqueryScanNodeState *) node);
        break;
    case T_FunctionScanNodeState:
        ExecReScanFunctionScan((FunctionScanNodeState *) node);
        break;
    case T_ValuesScanNodeState:
        ExecReScanValuesScan((ValuesScanNodeState *) node);
        break;
    case T_CteScanNodeState:
        ExecReScanCteScan((CteScanNodeState *) node);
        break;
    case T_WorkTableScanNodeState:
        ExecReScanWorkTableScan((WorkTableScanNodeState *) node);
        break;
    case T_ForeignScanNodeState:
        ExecReScanForeignScan((ForeignScanNodeState *) node);
        break;
    case T_AggNodeState:
        ExecReScanAgg((AggNodeState *) node);
        break;
    case T_WindowAggNodeState:
        ExecReScanWindowAgg((WindowAggNodeState *) node);
        break;
    case T_MaterialNodeState:
        ExecReScanMaterial((MaterialNodeState *) node);
        break;
    case T_SortNodeState:
        ExecReScanSort((SortNodeState *) node);
        break;
    case T_LockRowsNodeState:
        ExecReScanLockRows((LockRowsNodeState *) node);
        break;
    case T_LimitNodeState:
        ExecReScanLimit((LimitNodeState *) node);
        break;
    case T_NestLoopNodeState:
        ExecReScanNestLoop((NestLoopNodeState *) node);
        break;
    case T_MergeJoinNodeState:
        ExecReScanMergeJoin((MergeJoinNodeState *) node);
        break;
    case T_HashJoinNodeState:
        ExecReScanHashJoin((HashJoinNodeState *) node);
        break;
    case T_HashNodeState:
        ExecReScanHash((HashNodeState *) node);
        break;
    case T_GroupNodeState:
        ExecReScanGroup((GroupNodeState *) node);
        break;
    case T_UniqueNodeState:
        ExecReScanUnique((UniqueNodeState *) node);
        break;
    case T_SetOpNodeState:
        ExecReScanSetOp((SetOpNodeState *) node);
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }

    // Cleared last, so the set is still there for the kind's rescan routine to consult. If it were
    // left in place, the next ExecProcNode would find it and rescan again, and the node would
    // start over on every fetch.
    if (node->changedParams != nullptr) {
        bms_free(node->changedParams);
        node->changedParams = nullptr;
    }
}

// Remembers the node's current position for a later ExecRestrPos. The kinds handled are the same
// in both functions and must be kept in step.
void ExecMarkPos(PlanNodeState *node)
{
    switch (nodeTag(node)) {
    // Handled here although ExecSupportsMarkRestore answers false for a plain Result tag.
    case T_ResultNodeState:
        ExecResultMarkPos((ResultNodeState *) node);
        break;
    case T_SeqScanNodeState:
        ExecSeqMarkPos((SeqScanNodeState *) node);
        break;
    case T_IndexScanNodeState:
        ExecIndexMarkPos((IndexScanNodeState *) node);
        break;
    case T_IndexOnlyScanNodeState:
        ExecIndexOnlyMarkPos((IndexOnlyScanNodeState *) node);
        break;
    case T_TidScanNodeState:
        ExecTidMarkPos((TidScanNodeState *) node);
        break;
    case T_ValuesScanNodeState:
        ExecValuesMarkPos((ValuesScanNodeState *) node);
        break;
    case T_MaterialNodeState:
        ExecMaterialMarkPos((MaterialNodeState *) node);
        break;
    case T_SortNodeState:
        ExecSortMarkPos((SortNodeState *) node);
        break;
    default:
        /* Marking is advisory: a restore of such a node fails instead. */
        elog(DEBUG2, "unrecognized node type: %d", (int) nodeTag(node));
        break;
    }
}

// Returns the node to the position last remembered by ExecMarkPos, so a mark must have been made
// first.
void ExecRestrPos(PlanNodeState *node)
{
    switch (nodeTag(node)) {
    case T_ResultNodeState:
        ExecResultRestrPos((ResultNodeState *) node);
        break;
    case T_SeqScanNodeState:
        ExecSeqRestrPos((SeqScanNodeState *) node);
        break;
    case T_IndexScanNodeState:
        ExecIndexRestrPos((IndexScanNodeState *) node);
        break;
    case T_IndexOnlyScanNodeState:
        ExecIndexOnlyRestrPos((IndexOnlyScanNodeState *) node);
        break;
    case T_TidScanNodeState:
        ExecTidRestrPos((TidScanNodeState *) node);
        break;
    case T_ValuesScanNodeState:
        ExecValuesRestrPos((ValuesScanNodeState *) node);
        break;
    case T_MaterialNodeState:
        ExecMaterialRestrPos((MaterialNodeState *) node);
        break;
    case T_SortNodeState:
        ExecSortRestrPos((SortNodeState *) node);
        break;
    // An error here, unlike the debug message when marking: the caller relies on the position
    // having moved, and carrying on would give it the wrong rows.
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
}

// Answers from the plan tag alone, before any state exists. A kind that gets true here must have a
// case in both ExecMarkPos and ExecRestrPos.
bool ExecSupportsMarkRestore(NodeTag plantype)
{
    switch (plantype) {
    case T_SeqScan:
    case T_IndexScan:
    case T_IndexOnlyScan:
    case T_TidScan:
    case T_ValuesScan:
    case T_Material:
    case T_Sort:
        return true;
    default:
        /* Result included: it can only through a child, which the question cannot see. */
        return false;
    }
}

// Decides from the plan tree whether a node can be read backward, recursing where the answer
// depends on a child. A null plan answers false, so a missing child counts as unsupported.
bool ExecSupportsBackwardScan(Plan *node)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_Result:
        // A Result without a child has no input to step back through.
        if (node->lefttree == nullptr)
            return false;
        // Both parts are needed: the child must step back, and this node's own target list must
        // give one row for each child row.
        return ExecSupportsBackwardScan(node->lefttree) && TargetListSupportsBackwardScan(node->targetlist);
    case T_Append: {
        ListItem *lc;
        // One child that cannot go backward rules out the whole Append, since a backward read
        // passes through all of them. With an empty list the loop finds no objection and the
        // answer is true.
        foreach (lc, ((Append *) node)->appendplans) {
            if (!ExecSupportsBackwardScan((Plan *) lfirst(lc)))
                return false;
        }
        return true;
    }
    // These kinds depend on nothing but their own target list.
    case T_SeqScan:
    case T_TidScan:
    case T_FunctionScan:
    case T_ValuesScan:
    case T_CteScan:
        return TargetListSupportsBackwardScan(node->targetlist);
    // Whether an index can be read backward is a property of its access method, so this needs a
    // catalog lookup. The target list is examined only if the index passes.
    case T_IndexScan:
        return IndexSupportsBackwardScan(((IndexScan *) node)->indexid) &&
               TargetListSupportsBackwardScan(node->targetlist);
        break;
    case T_IndexOnlyScan:
        return IndexSupportsBackwardScan(((IndexOnlyScan *) node)->indexid) &&
               TargetListSupportsBackwardScan(node->targetlist);
        break;
    // The input hangs off subplan, not lefttree, so the recursion has to follow that field.
    case T_SubqueryScan:
        return ExecSupportsBackwardScan(((SubqueryScan *) node)->subplan) &&
               TargetListSupportsBackwardScan(node->targetlist);
        break;
    // Both keep their rows in a store that can be read in either direction, so the child's
    // abilities do not matter and the recursion stops here. A Sort above a join answers true
    // although the join itself would answer false.
    case T_Material:
    case T_Sort:
        return true;
    // These pass through the child's rows, so the child's answer is theirs.
    case T_LockRows:
    case T_Limit:
        return ExecSupportsBackwardScan(node->lefttree);
    // Anything not listed is refused, which covers joins, aggregates and MergeAppend, even though
    // a plain Append may qualify.
    default:
        return false;
    }
}

// Tells by plan tag whether a kind keeps its output rows as it produces them. Only the tag is
// examined, so the answer is the same for every node of a kind, whatever its children are.
bool ExecMaterializesOutput(NodeTag plantype)
{
    switch (plantype) {
    case T_FunctionScan:
    case T_CteScan:
    case T_WorkTableScan:
    case T_Material:
    case T_Sort:
        return true;
    default:
        return false;
    }
}

// Goes from the index to its access method in two catalog lookups and returns that method's
// amcanbackward flag. Failure to find either row is an error, not a false answer.
bool IndexSupportsBackwardScan(Oid indexid)
{
    Oid relam;
    {
        // The inner block ends this row's life before the second lookup, so only one cache
        // reference is held at a time.
        CacheRow rel(RELATION_BY_OID, indexid);
        if (rel.tuple == nullptr)
            elog(ERROR, "cache lookup failed for relation %u", indexid);
        // Copied out as a plain Oid, so it stays valid after the row is released at the end of the
        // block. A null column would arrive as 0 and be looked up as access method 0.
        relam = DatumGetObjectId(rel.get(Anum_qx_class_relam));
    }
    CacheRow am(ACCESS_METHOD_BY_OID, relam);
    if (am.tuple == nullptr)
        elog(ERROR, "cache lookup failed for access method %u", relam);
    // The flag is read into the return value before the row's destructor runs, so the cache entry
    // is still held at the time of the read.
    return catalog_form<FormData_qx_am>(am.tuple)->amcanbackward;
}
