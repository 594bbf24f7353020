/*
 * Executor run-time records: the state of one query (ExecutorState), the
 * contexts expressions are evaluated in (ExprContext), projections, result
 * relations, and the compiled expression states with their evaluation
 * routine. The records are generated from src/include/nodes/defs/execnodes.def;
 * the types they use are here. Also the set-result information that
 * set-returning functions receive in their call frame.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "fmgr.h"
#include "lib/linearhash.h"
#include "nodes/params.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "utils/hsearch.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

struct TupleTableSlot;
struct ExprContext;
struct ExprEvalState;
struct ExecutorState;
struct ProjectionInfo;
struct ResultRelInfo;
struct JunkFilter;
struct InsertBatch;
struct BulkInsertStateData;
struct IndexInfo;
struct TriggerDesc;
struct ExecInstrumentation;
struct Tuplestorestate;
struct SortSupportData;
struct TupleHashTableData;
struct FdwRoutine;
struct PerAggState;
struct PerGroupState;
struct PerWindowFuncState;
struct PerWindowAggState;
struct WindowObjectData;
struct WindowAggNodeState;
struct DynaHashScan;
struct TuplesortState;
struct JoinHashTable;
struct HashTupleEntry;
struct OuterLookahead;
struct MergeJoinClauseData;

/*
 * The set progress of one evaluation: its only value, one value of a set
 * with more to follow, or the set is exhausted (no value, null flag set).
 */
enum ExprDoneCond : int32 { ExprSingleResult = 0, ExprMultipleResult = 1, ExprEndResult = 2 };

/*
 * The evaluation routine of a state: always sets *isNull; isDone is null
 * when the caller accepts no set. Values are allocated in the current memory
 * context (normally the context's per-tuple memory).
 */
using ExprStateEvalFunc = Datum (*)(ExprEvalState *state, ExprContext *econtext, bool *isNull,
                                    ExprDoneCond *isDone);

/* One internal parameter of a plan: its value, or the init plan that computes it first. */
struct ExecParamEntry {
    void *execPlan; /* pending init-plan state, or null */
    Datum value;
    bool isnull;
};

using ExprContextCallbackFunction = void (*)(Datum arg);

/* A shutdown callback of an expression context, in its per-query memory. */
struct ExprContext_CB {
    ExprContext_CB *next;
    ExprContextCallbackFunction function;
    Datum arg;
};

/* Domain constraint kinds of a DomainCheckEntry. */
constexpr int32 DOM_CONSTRAINT_NOTNULL = 0;
constexpr int32 DOM_CONSTRAINT_CHECK = 1;

/* Rows of one group of a set operation, from the left and from the right input. */
struct SetOpCounts {
    int64 numLeft;
    int64 numRight;
};

/*
 * The re-check of one row that a concurrent transaction changed, kept inside
 * the node that uses it (modification, row locking): the plan to re-run for
 * that row and the private executor state it runs in (none while idle).
 */
struct PlanNodeState;
struct EvalPlanQualState {
    ExecutorState *executorState; /* the recheck tree's own state; none while idle */
    PlanNodeState *planState;     /* top of the recheck tree */
    TupleTableSlot *sourceSlot;   /* the row being rechecked; supplies the row marks' junk columns */
    Plan *plan;                   /* the plan to re-run */
    List *auxRowMarks;            /* AuxRowMark of the non-locking marks of that plan */
    int32 recheckParam;           /* the internal parameter that forces a rescan of the tree */
};

/*
 * The scan-key records of the index scans (executor/nodeIndexscan.h).
 * A run-time key's comparison value is computed at each rescan; toastable
 * says it may arrive compressed or out of line and is expanded first.
 */
struct ScanKeyData;
struct IndexScanHandle;
struct TIDBitmap;
struct TidBitmapIterator;
struct TidBitmapPage;
struct IndexRuntimeKey {
    ScanKeyData *scanKey;
    ExprEvalState *keyExpr;
    bool toastable;
};
/* An array condition the executor iterates itself, one element at a time. */
struct IndexArrayKey {
    ScanKeyData *scanKey;
    ExprEvalState *arrayExpr;
    int32 nextElement;
    int32 numElements;
    Datum *elementValues;
    bool *elementNulls;
};

#include "nodes/execnodes_structs.h"

/* Protocols by which a set-returning function may hand back its values. */
enum SetFunctionReturnMode {
    SFRM_ValuePerCall = 0x01,
    SFRM_Materialize = 0x02,
    SFRM_Materialize_Random = 0x04,
    SFRM_Materialize_Preferred = 0x08,
};

/* Passed as the call frame's result information to a set-returning function. */
struct SetResultInfo {
    NodeTag type;             /* T_SetResultInfo */
    ExprContext *econtext;    /* the caller's context, for shutdown callbacks */
    TupleDesc expectedDesc;   /* the row shape the caller wants, or null */
    int allowedModes;         /* SetFunctionReturnMode bits the caller accepts */
    SetFunctionReturnMode returnMode; /* preset to value-per-call; a materializing function sets it */
    ExprDoneCond isDone;      /* value-per-call: set by the function */
    Tuplestorestate *setResult; /* materialize: the rows, owned by the caller afterwards */
    TupleDesc setDesc;        /* materialize: their descriptor */
};
