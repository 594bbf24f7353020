/*
 * Expression context shutdown callbacks.
 *
 * TODO(standin:executor): the executor keeps the callbacks in the
 * expression context's own memory; until it exists they are kept in
 * TopMemoryContext.
 */
#include "corvex.h"

#include "executor/executor.h"
#include "utils/memutils.h"

void RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function, Datum arg)
{
    ExprContext_CB *cb = (ExprContext_CB *) MemoryContextAllocZero(TopMemoryContext, sizeof(ExprContext_CB));
    cb->function = function;
    cb->arg = arg;
    cb->next = econtext->ecxt_callbacks;
    econtext->ecxt_callbacks = cb;
}

void UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function, Datum arg)
{
    ExprContext_CB **prev = &econtext->ecxt_callbacks;
    while (ExprContext_CB *cb = *prev) {
        if (cb->function == function && cb->arg == arg) {
            *prev = cb->next;
            pfree(cb);
        } else {
            prev = &cb->next;
        }
    }
}

void ShutdownExprContext(ExprContext *econtext)
{
    while (ExprContext_CB *cb = econtext->ecxt_callbacks) {
        econtext->ecxt_callbacks = cb->next;
        cb->function(cb->arg);
        pfree(cb);
    }
}
