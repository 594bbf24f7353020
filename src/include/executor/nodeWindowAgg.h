/*
 * The window-aggregate plan node: the window functions of one window clause
 * evaluated over the partition of every row of its sorted child.
 */
#pragma once

#include "executor/nodeAgg.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

/* One distinct window function call of the node. */
struct PerWindowFuncState {
    WindowFuncEvalState *funcState;
    WindowFunc *windowFunc;
    int32 argCount;
    ResolvedFunction function;
    Oid collation;
    int16 resultTypeLen;
    bool resultTypeByVal;
    bool plainAgg; /* a plain aggregate over the frame */
    int32 aggNo;   /* its index in perWindowAgg when plainAgg */
    WindowObjectData *windowObject; /* true window functions only */
};

/* One distinct plain aggregate over the frame, with its state and last result. */
struct PerWindowAggState {
    AggSupport support;
    PerGroupState trans;
    Datum resultValue; /* in "WindowAgg_Aggregates" */
    bool resultValueIsNull;
    int32 funcNo;
};

WindowAggNodeState *ExecInitWindowAgg(WindowAgg *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecWindowAgg(WindowAggNodeState *node);
void ExecEndWindowAgg(WindowAggNodeState *node);
void ExecReScanWindowAgg(WindowAggNodeState *node);
