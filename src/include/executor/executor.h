/*
 * The executor's services to plan nodes, to code that evaluates expressions
 * outside a plan (constraints, index maintenance, commands) and to functions
 * it calls: the query's executor state, expression contexts and their
 * shutdown callbacks, projections, result relations, and expression
 * initialisation and evaluation.
 */
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "executor/execdesc.h"
#include "executor/tuptable.h"
#include "nodes/execnodes.h"
#include "utils/memutils.h"
#include "utils/rel.h"

/* Executor flags, passed to start and to every node's initialisation. */
constexpr int32 ExecFlagExplainOnly = 1;  /* set up to be explained, never run */
constexpr int32 ExecFlagRewind = 2;       /* rescans from the start without parameter changes */
constexpr int32 ExecFlagBackward = 4;     /* backward fetches will be asked for */
constexpr int32 ExecFlagMark = 8;         /* mark and restore will be asked for */
/* What a node that keeps its child's rows (Sort, Material) asks for itself and never passes down. */
constexpr int32 ExecFlagsReread = ExecFlagRewind | ExecFlagBackward | ExecFlagMark;
constexpr int32 ExecFlagSkipTriggers = 16; /* no AFTER-trigger query context */
constexpr int32 ExecFlagWithOids = 32;    /* result rows carry an OID column */
constexpr int32 ExecFlagWithoutOids = 64; /* result rows carry none */

/* ---- entry points (execMain.cpp): start, run (any number of times), finish, end ---- */
/* A loaded module may take over a step; it normally calls the standard routine itself. */
using ExecutorStart_hook_type = void (*)(QueryDesc *queryDesc, int eflags);
using ExecutorRun_hook_type = void (*)(QueryDesc *queryDesc, ScanDirectionKind direction, long count);
using ExecutorFinish_hook_type = void (*)(QueryDesc *queryDesc);
using ExecutorEnd_hook_type = void (*)(QueryDesc *queryDesc);
using ExecutorCheckPerms_hook_type = bool (*)(List *rangeTable, bool ereport_on_violation);
extern ExecutorStart_hook_type ExecutorStart_hook;
extern ExecutorRun_hook_type ExecutorRun_hook;
extern ExecutorFinish_hook_type ExecutorFinish_hook;
extern ExecutorEnd_hook_type ExecutorEnd_hook;
extern ExecutorCheckPerms_hook_type ExecutorCheckPerms_hook;

/* Builds the plan's run-time state in a new executor state under the current memory context. */
void ExecutorStart(QueryDesc *queryDesc, int eflags);
void standard_ExecutorStart(QueryDesc *queryDesc, int eflags);
/* Hands at most count rows (0: all) in direction to the destination; NoMovement fetches nothing. */
void ExecutorRun(QueryDesc *queryDesc, ScanDirectionKind direction, long count);
void standard_ExecutorRun(QueryDesc *queryDesc, ScanDirectionKind direction, long count);
/* Completes pending work (data-changing WITH queries, AFTER triggers); once, after the last run. */
void ExecutorFinish(QueryDesc *queryDesc);
void standard_ExecutorFinish(QueryDesc *queryDesc);
/* Ends every node and frees the executor state; always called, also after an explain-only start. */
void ExecutorEnd(QueryDesc *queryDesc);
void standard_ExecutorEnd(QueryDesc *queryDesc);
/* The next run starts again from the first row (a select). */
void ExecutorRewind(QueryDesc *queryDesc);
/* Whether the current user may do what each plain-relation entry requires; ERROR 42501 when report. */
bool ExecCheckRTPerms(List *rangeTable, bool ereport_on_violation);
/* Refuses a relation that cannot be the target of operation. */
void CheckValidResultRel(Relation resultRel, CommandType operation);
/* Whether the node's rows must have (*hasoids true) or must not have an OID column; false: no requirement. */
bool ExecContextForcesOids(PlanNodeState *planstate, bool *hasoids);

/* A row-marked relation of the query (FOR UPDATE / FOR SHARE, or a re-fetched or copied row). */
struct ExecRowMark {
    Relation relation;   /* none for RowMarkKind::Copy */
    Index rti;           /* its range-table number */
    Index prti;          /* its parent's (rti unless an inheritance child) */
    Index rowmarkId;     /* names its junk columns */
    RowMarkKind markType;
    bool noWait;
    ItemPointerData currentTid; /* the row most recently locked; invalid at start */
};

/* The junk columns (numbers from 1, 0 unused) through which one plan's rows carry a row mark. */
struct AuxRowMark {
    ExecRowMark *rowMark;
    int16 ctidColumn;     /* "ctid%u" */
    int16 tableOidColumn; /* "tableoid%u", inheritance children only */
    int16 wholeRowColumn; /* "wholerow%u", copy marks */
};

/* ---- constraints (execMain.cpp) ---- */
/* Raises the first NOT NULL or CHECK violation of the slot's row against the result relation. */
void ExecConstraints(ResultRelInfo *resultRelInfo, TupleTableSlot *slot, ExecutorState *estate);
/* The name of the first check constraint the row fails (null counts as passing), or none. */
const char *ExecRelCheck(ResultRelInfo *resultRelInfo, TupleTableSlot *slot, ExecutorState *estate);
/* "(v1, v2, ...)" of the slot's row, each value cut to maxfieldlen bytes; palloc'd. */
char *ExecBuildSlotValueDescription(TupleTableSlot *slot, int maxfieldlen);

/* ---- row marks and EvalPlanQual (execMain.cpp) ---- */
/* The executor's row mark of range-table entry rti; ERROR when there is none. */
ExecRowMark *ExecFindRowMark(ExecutorState *estate, Index rti);
/* The junk columns of targetlist that carry erm; ERROR when one is missing. */
AuxRowMark *ExecBuildAuxRowMark(ExecRowMark *erm, List *targetlist);

/* Under a transaction snapshot a row changed by a concurrent transaction cannot be followed: ERROR 40001. */
void ExecRefuseConcurrentUpdate(const char *routine);

/* An idle recheck state for subplan (may be none) with its auxiliary row marks. */
void EvalPlanQualInit(EvalPlanQualState *epqstate, ExecutorState *estate, Plan *subplan, List *auxrowmarks,
                      int recheckParam);
/* Ends any recheck tree, then rechecks against subplan from now on. */
void EvalPlanQualSetPlan(EvalPlanQualState *epqstate, Plan *subplan, List *auxrowmarks);
/*
 * Locks the newest version of the row at *tid (changed by priorXmax) and
 * re-runs the plan for it; *tid becomes the locked version's position. The
 * re-computed row (materialized), or none / empty when it no longer qualifies
 * or is gone.
 */
TupleTableSlot *EvalPlanQual(ExecutorState *estate, EvalPlanQualState *epqstate, Relation relation, Index rti,
                             ItemPointer tid, TransactionId priorXmax);
/*
 * After an update, delete or exclusive row lock of *tid found it changed by
 * update_xmax's committed transaction (successor update_ctid): EvalPlanQual
 * of the successor, none when the row was deleted. kept: the wait left the
 * row's exclusive tuple lock held, released once the successor is locked.
 */
TupleTableSlot *EvalPlanQualFollow(ExecutorState *estate, EvalPlanQualState *epqstate, Relation relation, Index rti,
                                   ItemPointer tid, ItemPointer update_ctid, TransactionId update_xmax, bool kept);
/* A palloc'd copy of the newest version of the row, locked in lockmode; none when nothing live remains. */
HeapTuple EvalPlanQualFetch(ExecutorState *estate, Relation relation, LockTupleMode lockmode, ItemPointer tid,
                            TransactionId priorXmax);
/* Builds the recheck tree on first use, else resets it for the next row. */
void EvalPlanQualBegin(EvalPlanQualState *epqstate, ExecutorState *parentestate);
/* Stores tuple (none allowed; the state owns it) as the test row of rti, freeing the previous one. */
void EvalPlanQualSetTuple(EvalPlanQualState *epqstate, Index rti, HeapTuple tuple);
HeapTuple EvalPlanQualGetTuple(EvalPlanQualState *epqstate, Index rti);
/* Fetches the test rows of the non-locking row marks from the source slot's junk columns. */
void EvalPlanQualFetchRowMarks(EvalPlanQualState *epqstate);
/* The recheck tree's next row, computed in its own query memory. */
TupleTableSlot *EvalPlanQualNext(EvalPlanQualState *epqstate);
/* Shuts the recheck tree down; the state is idle again. */
void EvalPlanQualEnd(EvalPlanQualState *epqstate);

/* ---- cursor positions for WHERE CURRENT OF (execCurrent.cpp) ---- */
/*
 * Sets *current_tid to the row of table_oid on which the expression's cursor
 * stands and returns true; false when another member of the cursor's query
 * (an inheritance child) produced the current row. ERROR (34000, 24000) when
 * the cursor is missing, held, not positioned or cannot be traced to the table.
 */
bool execCurrentOf(CurrentOfExpr *cexpr, ExprContext *econtext, Oid table_oid, ItemPointer current_tid);
/* The cursor name held in external parameter paramId (refcursor); palloc'd. ERROR 42804 / 42704. */
char *fetch_cursor_param_value(ExprContext *econtext, int paramId);
/* The scan state of the table that passes its rows unchanged to the top of node's tree, or none. */
ScanNodeState *search_plan_tree(PlanNodeState *node, Oid table_oid);

/* ---- plan-node dispatch (execProcNode.cpp) ---- */
/* Refuses a plan feature whose executor node is not built yet: 0A000 "<feature> is (are) not supported yet". */
[[noreturn]] void ExecRefuseUnbuilt(const char *feature, bool plural);
/* The state tree of a plan (none for none), with its init plans and instrumentation. */
PlanNodeState *ExecInitNode(Plan *node, ExecutorState *estate, int eflags);
/* The node's next row; none or an empty slot when there are no more. An interrupt checkpoint. */
TupleTableSlot *ExecProcNode(PlanNodeState *node);
/* Runs a node that builds a structure instead of rows (bitmaps, a hash table). */
Node *MultiExecProcNode(PlanNodeState *node);
void ExecEndNode(PlanNodeState *node);
/* Makes the node produce its rows again, telling its children which parameters changed. */
void ExecReScan(PlanNodeState *node);
void ExecMarkPos(PlanNodeState *node);
void ExecRestrPos(PlanNodeState *node);
bool ExecSupportsMarkRestore(NodeTag plantype);
bool ExecSupportsBackwardScan(Plan *node);
bool ExecMaterializesOutput(NodeTag plantype);
bool IndexSupportsBackwardScan(Oid indexid);

/* ---- the scan framework (execScan.cpp) ---- */
/* The node-specific next raw row in the node's scan slot, and the recheck of a test row. */
using ExecScanAccessMtd = TupleTableSlot *(*) (ScanNodeState *node);
using ExecScanRecheckMtd = bool (*)(ScanNodeState *node, TupleTableSlot *slot);
/* The next row that passes the qualification, projected. */
TupleTableSlot *ExecScan(ScanNodeState *node, ExecScanAccessMtd accessMtd, ExecScanRecheckMtd recheckMtd);
/* No projection when the target list reproduces the scan row. */
void ExecAssignScanProjectionInfo(ScanNodeState *node);
/* The part of every scan node's rescan that the framework owns. */
void ExecScanReScan(ScanNodeState *node);

/* ---- executor state and expression contexts ---- */
/* A new state with its own "ExecutorState" memory under the current context (which stays current). */
ExecutorState *CreateExecutorState();
/* Frees every expression context of the state (running callbacks), then its memory. */
void FreeExecutorState(ExecutorState *estate);
/* A context in the state's query memory with its own per-tuple memory. */
ExprContext *CreateExprContext(ExecutorState *estate);
/* A context for expressions outside any query, in the current memory context. */
ExprContext *CreateStandaloneExprContext();
/* Runs the callbacks (calling them only when isCommit), deletes the context and its per-tuple memory. */
void FreeExprContext(ExprContext *econtext, bool isCommit);
/* Runs the shutdown callbacks and resets the per-tuple memory (before a rescan). */
void ReScanExprContext(ExprContext *econtext);
/* The state's context for work outside plan nodes, made on first use. */
ExprContext *MakePerTupleExprContext(ExecutorState *estate);

static inline ExprContext *GetPerTupleExprContext(ExecutorState *estate)
{
    return estate->perTupleExprContext != nullptr ? estate->perTupleExprContext : MakePerTupleExprContext(estate);
}
/*
 * Frees what the last row's evaluation allocated. Most rows allocate
 * nothing: a context untouched since its last reset, without children, is
 * left alone without the call.
 */
static inline void ResetExprContext(ExprContext *econtext)
{
    MemoryContext context = econtext->perTupleMemory;
    if (!context->isReset || context->firstchild != nullptr)
        MemoryContextReset(context);
}

/* Registers function(arg) to run when econtext shuts down or is rescanned (most recent first). */
void RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function, Datum arg);
/* Removes every registration of function with arg. */
void UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function, Datum arg);

/* ---- projections ---- */
/*
 * Splits a target list of states (OneArgEvalState per TargetEntry) into
 * simple column copies and general expressions computed into slot; with an
 * input descriptor a reference counts as simple only when it matches it.
 */
ProjectionInfo *ExecBuildProjectionInfo(List *targetList, ExprContext *econtext, TupleTableSlot *slot,
                                        TupleDesc inputDesc);

/* ---- plan-node set-up (node states are headed by PlanNodeState) ---- */
/* A new slot in the query's tuple table, as the node's result or scan slot, or one more. */
void ExecInitResultTupleSlot(ExecutorState *estate, PlanNodeState *planstate);
void ExecInitScanTupleSlot(ExecutorState *estate, ScanNodeState *scanstate);
TupleTableSlot *ExecInitExtraTupleSlot(ExecutorState *estate);
/* The slot for rows that triggers return and deleted rows of RETURNING, shared by the query's nodes; made on first use. */
TupleTableSlot *ExecGetTriggerTupleSlot(ExecutorState *estate);
/* An extra slot of tupType holding an all-null row (the missing side of outer joins). */
TupleTableSlot *ExecInitNullTupleSlot(ExecutorState *estate, TupleDesc tupType);
void ExecAssignExprContext(ExecutorState *estate, PlanNodeState *planstate);
/* Unlinks the node's context; it is freed with the executor state. */
void ExecFreeExprContext(PlanNodeState *planstate);
void ExecAssignResultType(PlanNodeState *planstate, TupleDesc tupDesc);
/* The result descriptor from the plan's target list. */
void ExecAssignResultTypeFromTL(PlanNodeState *planstate);
TupleDesc ExecGetResultType(PlanNodeState *planstate);
void ExecAssignProjectionInfo(PlanNodeState *planstate, TupleDesc inputDesc);
TupleDesc ExecGetScanType(ScanNodeState *scanstate);
void ExecAssignScanType(ScanNodeState *scanstate, TupleDesc tupDesc);
void ExecAssignScanTypeFromOuterPlan(ScanNodeState *scanstate);
/* Adds to the node's changed parameters those of newchg its plan depends on. */
void UpdateChangedParamSet(PlanNodeState *node, Bitmapset *newchg);

/* ---- result relations and index maintenance ---- */
/* Fills a zeroed record for an open target relation (rangeTableIndex 0: opened for triggers only). */
void InitResultRelInfo(ResultRelInfo *resultRelInfo, Relation resultRelationDesc, Index resultRelationIndex,
                       int instrument_options);
/* Some result relation of the state has that range-table number. */
bool ExecRelationIsTargetRelation(ExecutorState *estate, Index scanrelid);
/* Opens the scanned table of a range-table entry; access-share lock unless it is a target or row-marked. */
Relation ExecOpenScanRelation(ExecutorState *estate, Index scanrelid);
/* Closes it keeping the lock (held to the end of the transaction). */
void ExecCloseScanRelation(Relation scanrel);
/* The result relation of that relation, else one opened for triggers only (the caller holds a lock). */
ResultRelInfo *ExecGetTriggerResultRel(ExecutorState *estate, Oid relid);

/* Opens the relation's indexes (row-exclusive lock) with their descriptions. */
void ExecOpenIndices(ResultRelInfo *resultRelInfo);
/* Closes the open indexes, releasing their locks. */
void ExecCloseIndices(ResultRelInfo *resultRelInfo);
/* Inserts the slot's index entries into the current result relation's indexes; the Oids needing a recheck. */
List *ExecInsertIndexTuples(TupleTableSlot *slot, ItemPointer tupleid, ExecutorState *estate);
/* True when no row conflicts with the new row under the index's exclusion constraint. */
bool check_exclusion_constraint(Relation heap, Relation index, IndexInfo *indexInfo, ItemPointer tupleid,
                                Datum *values, bool *isnull, ExecutorState *estate, bool newIndex, bool errorOK);

/* ---- expressions ---- */
/* The state tree of an expression (a List gives a List of states); none for none. Checks the stack depth. */
ExprEvalState *ExecInitExpr(Expr *node, PlanNodeState *parent);
/* Raises the error an expression's first call of the function raises when the user lacks EXECUTE on it. */
void ExecCheckFunctionExecute(Oid funcid);
/* One call of a non-set function over the frame's arguments, counted as an expression's call is. */
Datum ExecCallFunctionOnce(FunctionCallFrame *fcinfo, bool *isNull);
/* For an expression evaluated outside a plan: planned and initialised in the state's query memory. */
ExprEvalState *ExecPrepareExpr(Expr *node, ExecutorState *estate);

static inline Datum ExecEvalExpr(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    return state->evalFunc(state, econtext, isNull, isDone);
}
/* Evaluates in the context's per-tuple memory. */
Datum ExecEvalExprSwitchContext(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone);

/* An implicit-AND condition list; a null condition passes only when resultForNull. */
bool ExecQual(List *qual, ExprContext *econtext, bool resultForNull);
int ExecTargetListLength(List *targetlist);
/* The entries of a TargetEntry list that are not junk. */
int ExecCleanTargetListLength(List *targetlist);
/* Computes the projection's row into its result slot; the slot is empty when the target list's sets ended. */
TupleTableSlot *ExecProject(ProjectionInfo *projInfo, ExprDoneCond *isDone);

/* Columns of a composite value, for server modules. */
Datum GetAttributeByNum(HeapTupleHeader tuple, int16 attrno, bool *isNull);
Datum GetAttributeByName(HeapTupleHeader tuple, const char *attname, bool *isNull);

/* ---- set-returning functions ---- */
struct Tuplestorestate;
/*
 * Runs a function in FROM to completion into a new tuple store (the
 * caller's, to end); a function that returns no set gives exactly one row.
 */
Tuplestorestate *ExecMakeTableFunctionResult(ExprEvalState *funcexpr, ExprContext *econtext, TupleDesc expectedDesc,
                                             bool randomAccess);
/* Abandons the unfinished set of a call site (a shutdown callback). */
void ShutdownFuncExpr(Datum arg);

/* ---- junk filters ---- */
/*
 * Removes the working columns the planner added to a target list (unselected
 * sort keys, "ctid", "wholerow", row-mark columns) from rows before they
 * leave the executor or are written.
 */
struct JunkFilter {
    NodeTag type;
    List *targetList;          /* the full target list, junk entries included */
    TupleDesc cleanDesc;       /* the rows without junk columns */
    int16 *cleanMap;           /* per clean column: the input column (from 1) that supplies it, 0 for null */
    TupleTableSlot *resultSlot;
    int16 junkColumn;          /* the junk column the owner reads per row, 0 when unused */
};

/* A filter to the non-junk entries; slot (or a new standalone one) takes the clean descriptor. */
JunkFilter *ExecInitJunkFilter(List *targetList, bool hasoid, TupleTableSlot *slot);
/* A filter to a given descriptor, whose dropped columns come out null. */
JunkFilter *ExecInitJunkFilterConversion(List *targetList, TupleDesc cleanTupType, TupleTableSlot *slot);
/* The result number of the first junk entry of that name, or 0. */
int16 ExecFindJunkAttribute(JunkFilter *junkfilter, const char *attrName);
int16 ExecFindJunkAttributeInTlist(List *targetlist, const char *attrName);
Datum ExecGetJunkAttribute(TupleTableSlot *slot, int16 attno, bool *isNull);
/* The row without its junk columns, in the filter's slot; valid while the input slot keeps its row. */
TupleTableSlot *ExecFilterJunk(JunkFilter *junkfilter, TupleTableSlot *slot);

