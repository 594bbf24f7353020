/*
 * Executor services that functions called by the executor use: shutdown
 * callbacks of the expression context they run in.
 */
#pragma once

#include "nodes/execnodes.h"

/* Registers function(arg) to run when econtext shuts down or is rescanned. */
void RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function, Datum arg);
/* Removes every registration of function with arg. */
void UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function, Datum arg);
/* Runs (and drops) the registered callbacks, as at shutdown or rescan. */
void ShutdownExprContext(ExprContext *econtext);
