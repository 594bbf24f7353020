/*
 * Executor records that set-returning functions see: the expression
 * context of the call and the set-result information of the call frame.
 *
 * TODO(standin:executor): the executor replaces these with its own records (the
 * expression context's memory contexts, slots and parameters).
 */
#pragma once

#include "access/tupdesc.h"
#include "nodes/nodes.h"

using ExprContextCallbackFunction = void (*)(Datum arg);

struct ExprContext_CB {
    ExprContext_CB *next;
    ExprContextCallbackFunction function;
    Datum arg;
};

struct ExprContext {
    NodeTag type;
    ExprContext_CB *ecxt_callbacks;
};

enum SetFunctionReturnMode { SFRM_ValuePerCall = 0x01, SFRM_Materialize = 0x02 };
enum ExprDoneCond { ExprSingleResult = 0, ExprMultipleResult = 1, ExprEndResult = 2 };

struct SetResultInfo {
    NodeTag type; /* T_SetResultInfo */
    ExprContext *econtext;
    TupleDesc expectedDesc;
    int allowedModes;
    SetFunctionReturnMode returnMode;
    ExprDoneCond isDone;
    void *setResult;
    TupleDesc setDesc;
};
