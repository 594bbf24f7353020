/*
 * Aggregate and window-function calls: finishing their analysis (arguments
 * as target lists, query level, window reference) and the checks over a
 * finished query that they appear only where allowed and that columns
 * outside aggregates are grouped. Also the call expressions the executor
 * uses to resolve an aggregate's polymorphic support functions.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"

/*
 * Completes agg from its analysed arguments args and the call's raw ORDER
 * BY list aggorder (SortBy) and DISTINCT flag: args, aggorder, aggdistinct
 * and agglevelsup; marks the owning query level as having aggregates.
 */
void transformAggregateCall(ParseState *pstate, Aggref *agg, List *args, List *aggorder,
                            bool agg_distinct);

/*
 * Sets wfunc->winref from the OVER clause windef (a named window, or an
 * inline definition appended to pstate->windowDefs unless an equal one is
 * there); marks pstate as having window functions.
 */
void transformWindowFuncCall(ParseState *pstate, WindowFunc *wfunc, WindowDef *windef);

/*
 * Over a finished query with aggregates or grouping: aggregates where they
 * are not allowed, and ungrouped columns, are ERRORs (42803, 42P19). Adds
 * the constraints a functional grouping relies on to qry->constraintDeps.
 */
void parseCheckAggregates(ParseState *pstate, Query *qry);

/* Over a finished query with window functions: ERROR 42P20 where they are not allowed. */
void parseCheckWindowFuncs(ParseState *pstate, Query *qry);

/*
 * Call expressions of an aggregate's transition function (state, then the
 * inputs) and final function (the state; *finalfnexpr null when finalfn_oid
 * is 0) over placeholder executor Params, for resolving polymorphic types.
 */
void build_aggregate_fnexprs(const Oid *agg_input_types, int agg_num_inputs, Oid agg_state_type,
                             Oid agg_result_type, Oid agg_input_collation, Oid transfn_oid,
                             Oid finalfn_oid, Expr **transfnexpr, Expr **finalfnexpr);
