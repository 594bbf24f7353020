// Shared by the table functions of the tabfuncs module.
#pragma once

#include "fmgr.h"
#include "nodes/execnodes.h"

/*
 * The caller's result information, checked to be of the set-returning kind
 * and to allow materialize mode; with need_expected also that the caller
 * gave the row shape (a column definition list).
 */
SetResultInfo *tabfuncs_materialize_info(FunctionCallFrame *fcinfo, bool need_expected,
                                         const char *routine = __builtin_FUNCTION());

/* A tuple store for the result, random access when the caller allows it. */
Tuplestorestate *tabfuncs_result_store(const SetResultInfo *rsinfo);
