/*
 * Plan-node dispatch: initialising, fetching from, running, ending,
 * rescanning and marking plan nodes by their kind, and the planner's
 * questions about which kinds scan backward or keep a position.
 */
#include "corvex.h"

#include "executor/executor.h"

#include "catalog/bootstrap_tables.h"
#include "catalog/catalog_column.h"
#include "catalog/qx_am.h"
#include "executor/instrument.h"
#include "executor/nodeGroup.h"
#include "executor/nodeModifyTable.h"
#include "executor/nodeResult.h"
#include "executor/nodeSeqscan.h"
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
    return !expression_returns_set((Node *) targetlist);
}

/* One catalog-cache row, released when it goes out of scope. */
struct CacheRow {
    int cacheId;
    HeapTuple tuple;
    CacheRow(int id, Oid key) : cacheId(id), tuple(SearchSysCache1(id, ObjectIdGetDatum(key))) {}
    ~CacheRow()
    {
        if (tuple != nullptr)
            ReleaseSysCache(tuple);
    }
    CacheRow(const CacheRow &) = delete;
    CacheRow &operator=(const CacheRow &) = delete;
    Datum get(int attnum) const
    {
        bool isnull;
        Datum d = SysCacheGetAttr(cacheId, tuple, attnum, &isnull);
        return isnull ? 0 : d;
    }
};

/*
 * The row routines by state kind - 201. Kinds whose nodes are not built yet
 * have no entry, and neither do the run-once and abstract kinds: all of them
 * are refused as unrecognized.
 */
using ProcNodeFn = TupleTableSlot *(*) (PlanNodeState *);
constexpr int kFirstStateKind = T_ResultNodeState;
constexpr int kLastStateKind = T_LimitNodeState;

template <typename State, TupleTableSlot *(*Fn)(State *)> TupleTableSlot *row_routine(PlanNodeState *node)
{
    return Fn((State *) node);
}

constexpr auto kRowRoutines = [] {
    std::array<ProcNodeFn, kLastStateKind - kFirstStateKind + 1> table{};
    table[T_ResultNodeState - kFirstStateKind] = row_routine<ResultNodeState, ExecResult>;
    table[T_ModifyTableNodeState - kFirstStateKind] = row_routine<ModifyTableNodeState, ExecModifyTable>;
    table[T_SeqScanNodeState - kFirstStateKind] = row_routine<SeqScanNodeState, ExecSeqScan>;
    table[T_GroupNodeState - kFirstStateKind] = row_routine<GroupNodeState, ExecGroup>;
    table[T_UniqueNodeState - kFirstStateKind] = row_routine<UniqueNodeState, ExecUnique>;
    table[T_SetOpNodeState - kFirstStateKind] = row_routine<SetOpNodeState, ExecSetOp>;
    /* TODO(standin:executor): the row routines of the other node kinds as their nodes are built. */
    return table;
}();

/*
 * The plan kinds whose nodes are not built yet, each with the feature a user
 * knows it by: a plan holding one is refused as not supported, not as an
 * internal fault. A kind leaves this table when its node is built.
 */
struct UnbuiltKind {
    NodeTag kind;
    const char *feature;
    bool plural;
};

constexpr UnbuiltKind kUnbuiltKinds[] = {
    {T_Append, "UNION ALL and scans of inheritance trees", true},
    {T_MergeAppend, "UNION ALL and scans of inheritance trees", true},
    {T_RecursiveUnion, "recursive WITH queries", true},
    {T_BitmapAnd, "index scans", true},
    {T_BitmapOr, "index scans", true},
    {T_IndexScan, "index scans", true},
    {T_IndexOnlyScan, "index scans", true},
    {T_BitmapIndexScan, "index scans", true},
    {T_BitmapHeapScan, "index scans", true},
    {T_TidScan, "scans by ctid", true},
    {T_SubqueryScan, "subqueries in FROM", true},
    {T_FunctionScan, "functions in FROM", true},
    {T_ValuesScan, "VALUES lists", true},
    {T_CteScan, "WITH queries", true},
    {T_WorkTableScan, "recursive WITH queries", true},
    {T_ForeignScan, "foreign table scans", true},
    {T_NestLoop, "joins", true},
    {T_MergeJoin, "joins", true},
    {T_HashJoin, "joins", true},
    {T_Hash, "joins", true},
    {T_Material, "materialization", false},
    {T_Sort, "sorting", false},
    {T_Agg, "aggregation", false},
    {T_WindowAgg, "window functions", true},
    {T_LockRows, "FOR UPDATE and FOR SHARE", true},
    {T_Limit, "LIMIT and OFFSET", true},
};

const UnbuiltKind *unbuilt_kind(NodeTag kind)
{
    for (const UnbuiltKind &u : kUnbuiltKinds)
        if (u.kind == kind)
            return &u;
    return nullptr;
}

} // namespace

void ExecRefuseUnbuilt(const char *feature, bool plural)
{
    if (plural)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s are not supported yet", feature)));
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not supported yet", feature)));
}

PlanNodeState *ExecInitNode(Plan *node, ExecutorState *estate, int eflags)
{
    if (node == nullptr)
        return nullptr;
    PlanNodeState *result;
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
    case T_Group:
        result = (PlanNodeState *) ExecInitGroup((Group *) node, estate, eflags);
        break;
    case T_Unique:
        result = (PlanNodeState *) ExecInitUnique((Unique *) node, estate, eflags);
        break;
    case T_SetOp:
        result = (PlanNodeState *) ExecInitSetOp((SetOp *) node, estate, eflags);
        break;
    /* TODO(standin:executor): the initialisations of the other plan kinds as their nodes are built. */
    default:
        if (const UnbuiltKind *u = unbuilt_kind(nodeTag(node)))
            ExecRefuseUnbuilt(u->feature, u->plural);
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
        return nullptr;
    }
    List *subps = NIL;
    ListItem *l;
    foreach (l, node->initPlan)
        subps = lappend(subps, ExecInitSubPlan((SubPlan *) lfirst(l), result));
    result->initPlans = subps;
    if (estate->instrumentOptions != 0)
        result->instrumentation = InstrAlloc(1, estate->instrumentOptions);
    return result;
}

TupleTableSlot *ExecProcNode(PlanNodeState *node)
{
    CHECK_FOR_INTERRUPTS();
    if (node->changedParams != nullptr)
        ExecReScan(node);
    if (node->instrumentation != nullptr)
        InstrStartNode(node->instrumentation);

    int kind = (int) nodeTag(node);
    ProcNodeFn fn = kind >= kFirstStateKind && kind <= kLastStateKind ? kRowRoutines[kind - kFirstStateKind] : nullptr;
    TupleTableSlot *result = nullptr;
    if (fn == nullptr)
        elog(ERROR, "unrecognized node type: %d", kind);
    else
        result = fn(node);

    if (node->instrumentation != nullptr)
        InstrStopNode(node->instrumentation, TupIsNull(result) ? 0.0 : 1.0);
    return result;
}

Node *MultiExecProcNode(PlanNodeState *node)
{
    CHECK_FOR_INTERRUPTS();
    if (node->changedParams != nullptr)
        ExecReScan(node);
    switch (nodeTag(node)) {
    /* TODO(standin:executor): BitmapAnd, BitmapOr, BitmapIndexScan and Hash run here once they are built. */
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
        return nullptr;
    }
}

void ExecEndNode(PlanNodeState *node)
{
    if (node == nullptr)
        return;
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

void ExecReScan(PlanNodeState *node)
{
    if (node->instrumentation != nullptr)
        InstrEndLoop(node->instrumentation);

    if (node->changedParams != nullptr) {
        /* Init plans first: marking one for recomputation adds its outputs to this node's changed set. */
        ListItem *l;
        foreach (l, node->initPlans) {
            SubPlanEvalState *sstate = (SubPlanEvalState *) lfirst(l);
            PlanNodeState *splan = sstate->childPlan;
            if (!bms_is_empty(splan->plan->extParam))
                UpdateChangedParamSet(splan, node->changedParams);
            if (splan->changedParams != nullptr)
                ExecReScanSetParamPlan(sstate, node);
        }
        foreach (l, node->subPlans) {
            PlanNodeState *splan = ((SubPlanEvalState *) lfirst(l))->childPlan;
            if (!bms_is_empty(splan->plan->extParam))
                UpdateChangedParamSet(splan, node->changedParams);
        }
        if (node->outerChild != nullptr)
            UpdateChangedParamSet(node->outerChild, node->changedParams);
        if (node->innerChild != nullptr)
            UpdateChangedParamSet(node->innerChild, node->changedParams);
    }

    if (node->exprContext != nullptr)
        ReScanExprContext(node->exprContext);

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

    if (node->changedParams != nullptr) {
        bms_free(node->changedParams);
        node->changedParams = nullptr;
    }
}

void ExecMarkPos(PlanNodeState *node)
{
    switch (nodeTag(node)) {
    case T_ResultNodeState:
        ExecResultMarkPos((ResultNodeState *) node);
        break;
    case T_SeqScanNodeState:
        ExecSeqMarkPos((SeqScanNodeState *) node);
        break;
    default:
        /* Marking is advisory: a restore of such a node fails instead. */
        elog(DEBUG2, "unrecognized node type: %d", (int) nodeTag(node));
        break;
    }
}

void ExecRestrPos(PlanNodeState *node)
{
    switch (nodeTag(node)) {
    case T_ResultNodeState:
        ExecResultRestrPos((ResultNodeState *) node);
        break;
    case T_SeqScanNodeState:
        ExecSeqRestrPos((SeqScanNodeState *) node);
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
}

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

bool ExecSupportsBackwardScan(Plan *node)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_Result:
        if (node->lefttree == nullptr)
            return false;
        return ExecSupportsBackwardScan(node->lefttree) && TargetListSupportsBackwardScan(node->targetlist);
    case T_Append: {
        ListItem *lc;
        foreach (lc, ((Append *) node)->appendplans) {
            if (!ExecSupportsBackwardScan((Plan *) lfirst(lc)))
                return false;
        }
        return true;
    }
    case T_SeqScan:
    case T_TidScan:
    case T_FunctionScan:
    case T_ValuesScan:
    case T_CteScan:
        return TargetListSupportsBackwardScan(node->targetlist);
    case T_IndexScan:
        return IndexSupportsBackwardScan(((IndexScan *) node)->indexid) &&
               TargetListSupportsBackwardScan(node->targetlist);
    case T_IndexOnlyScan:
        return IndexSupportsBackwardScan(((IndexOnlyScan *) node)->indexid) &&
               TargetListSupportsBackwardScan(node->targetlist);
    case T_SubqueryScan:
        return ExecSupportsBackwardScan(((SubqueryScan *) node)->subplan) &&
               TargetListSupportsBackwardScan(node->targetlist);
    case T_Material:
    case T_Sort:
        return true;
    case T_LockRows:
    case T_Limit:
        return ExecSupportsBackwardScan(node->lefttree);
    default:
        return false;
    }
}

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

bool IndexSupportsBackwardScan(Oid indexid)
{
    Oid relam;
    {
        CacheRow rel(RELATION_BY_OID, indexid);
        if (rel.tuple == nullptr)
            elog(ERROR, "cache lookup failed for relation %u", indexid);
        relam = DatumGetObjectId(rel.get(catalog_column(Schema_qx_class, "relam")));
    }
    CacheRow am(ACCESS_METHOD_BY_OID, relam);
    if (am.tuple == nullptr)
        elog(ERROR, "cache lookup failed for access method %u", relam);
    const HeapTupleHeaderData *row = am.tuple->t_data;
    return reinterpret_cast<const FormData_qx_am *>((const char *) row + row->t_hoff)->amcanbackward;
}
