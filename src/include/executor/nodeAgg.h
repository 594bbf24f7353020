/*
 * The aggregate plan node, and what aggregate support functions ask of it:
 * AggCheckCallContext tells a transition function that it runs inside an
 * aggregate or window-aggregate node and where state that lives across
 * rows belongs. The window node shares the aggregate's catalog set-up and
 * its transition and final steps from here.
 */
#pragma once

#include "fmgr.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct TuplesortState;

#define AGG_CONTEXT_AGGREGATE 1
#define AGG_CONTEXT_WINDOW 2

/*
 * AGG_CONTEXT_AGGREGATE or AGG_CONTEXT_WINDOW when fcinfo comes from an
 * aggregate or window-aggregate node, else 0. aggcontext (may be null)
 * receives the memory context that lives across one group's rows, or null.
 */
int AggCheckCallContext(FunctionCallFrame *fcinfo, MemoryContext *aggcontext);

/* Bytes of aggregate state one group of hashed aggregation over numAggs aggregates needs. */
Size hash_agg_entry_size(int numAggs);

/* One aggregate's transition state within one group (16 bytes). */
struct PerGroupState {
    Datum transValue;
    bool transValueIsNull;
    bool noTransValue; /* not seeded yet: null initial value and a strict transition function */
};

/* An aggregate's support functions, initial value and type storage, from its catalog row. */
struct AggSupport {
    Oid transFnOid;
    Oid finalFnOid; /* 0: none */
    ResolvedFunction transFn;
    ResolvedFunction finalFn;
    Oid inputCollation;
    Datum initValue;
    bool initValueIsNull;
    int16 resultTypeLen;
    int16 transTypeLen;
    bool resultTypeByVal;
    bool transTypeByVal;
};

/*
 * Fills support for the aggregate aggfnoid called with the numInputs
 * actual argument types inputTypes and resulting in aggType: checks the
 * aggregate owner's right to run the support functions, resolves a
 * polymorphic transition type and reads the initial value. Its errors are
 * routine's, the set-up that calls it.
 */
void agg_prepare_support(const char *routine, AggSupport *support, Oid aggfnoid, const Oid *inputTypes, int numInputs,
                         Oid aggType, Oid inputCollation);

/* Starts one group's state at the initial value, a by-reference copy in aggContext. */
void agg_start_transition(const AggSupport *support, PerGroupState *pergroup, MemoryContext aggContext);

/*
 * One transition step: frame holds arguments 1..argCount; strict rules
 * first, then the call in tmpMemory, and a new by-reference state copied
 * into aggContext. callContext is the node the function sees.
 */
void agg_advance_transition(AggSupport *support, PerGroupState *pergroup, FunctionCallFrame *frame, int argCount,
                            Node *callContext, MemoryContext aggContext, MemoryContext tmpMemory);

/* The aggregate's result from a group's state, allocated in the current memory context. */
void agg_finalize(AggSupport *support, const PerGroupState *pergroup, Node *callContext, Datum *result,
                  bool *isnull);

/* One distinct aggregate of an Agg node. */
struct PerAggState {
    AggrefEvalState *refState;
    Aggref *aggref;
    int32 argCount;   /* non-junk arguments, passed to the transition function */
    int32 inputCount; /* all argument entries, ordering-only ones included */
    AggSupport support;
    int32 sortColCount;
    int32 distinctColCount;
    int16 *sortColumns;
    Oid *sortOperators;
    Oid *sortCollations;
    bool *sortNullsFirst;
    ResolvedFunction *distinctEqFns;
    int16 inputTypeLen;
    bool inputTypeByVal;
    TupleDesc argDesc;
    ProjectionInfo *argProjection;
    TupleTableSlot *argSlot;
    TupleTableSlot *prevSlot;
    TuplesortState *sortState;
};

AggNodeState *ExecInitAgg(Agg *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecAgg(AggNodeState *node);
void ExecEndAgg(AggNodeState *node);
void ExecReScanAgg(AggNodeState *node);
