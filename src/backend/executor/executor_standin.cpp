/*
 * The executor services that the function manager and the set-returning
 * support call.
 *
 * TODO(standin): the executor replaces this file.
 */
#include "corvex.h"

#include "executor/functions.h"
#include "executor/spi.h"
#include "nodes/execnodes.h"
#include "utils/memutils.h"

// A weak definition gives way at link time to an ordinary one of the same name, so each function
// below serves only where no other is linked in.
#define STANDIN __attribute__((weak))

STANDIN void RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                                         Datum arg)
{
    // Allocated in TopMemoryContext, the node lasts until it is unregistered or shut down.
    ExprContext_CB *cb = (ExprContext_CB *) MemoryContextAllocZero(TopMemoryContext, sizeof(ExprContext_CB));
    cb->function = function;
    cb->arg = arg;
    cb->next = econtext->ecxt_callbacks;
    econtext->ecxt_callbacks = cb;
}

STANDIN void UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                                           Datum arg)
{
    // Every entry matching both function and argument is removed; prev moves on only past entries
    // that stay.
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

STANDIN void ShutdownExprContext(ExprContext *econtext)
{
    while (ExprContext_CB *cb = econtext->ecxt_callbacks) {
        // Unlinked before the call, so a callback that raises an error is not run again by a later
        // shutdown.
        econtext->ecxt_callbacks = cb->next;
        cb->function(cb->arg);
        pfree(cb);
    }
}

// Hands the slot back with its contents untouched.
STANDIN TupleTableSlot *ExecClearTuple(TupleTableSlot *slot) { return slot; }

// The false result tells the caller nothing was pushed, and the matching pop accordingly does
// nothing.
STANDIN bool SPI_push_conditional() { return false; }
STANDIN void SPI_pop_conditional(bool) {}

STANDIN Datum fmgr_sql(QX_FUNCTION_ARGS)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("function %u is not implemented", fcinfo->function->function_oid)));
    qx_unreachable();
}
