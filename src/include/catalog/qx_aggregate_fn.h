/*
 * Aggregate rows: the qx_proc entry of an aggregate and its qx_aggregate row.
 * Called by aggregate creation with resolved types; needs an open transaction.
 */
#pragma once

#include "corvex.h"

struct List;

/*
 * Creates the aggregate aggName in aggNamespace over the numArgs types
 * aggArgTypes with the transition function aggtransfnName (a name list),
 * the final function and sort operator (name lists or null), the transition
 * type and the initial state's text (or null).
 */
void AggregateCreate(const char *aggName, Oid aggNamespace, Oid *aggArgTypes, int numArgs, List *aggtransfnName,
                     List *aggfinalfnName, List *aggsortopName, Oid aggTransType, const char *agginitval);

/*
 * The support function fnName callable with exactly the nargs types
 * input_types, checked for EXECUTE; its result type refined against them
 * goes to *rettype.
 */
Oid lookup_agg_function(List *fnName, int nargs, Oid *input_types, Oid *rettype);
