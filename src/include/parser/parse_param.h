/*
 * Query parameters $n: the hooks that turn parameter references into Params
 * with types given by the caller (fixed) or deduced from their use
 * (variable), and the final check of the deduced types.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"

/*
 * Installs the hook for parameters of fixed types: paramTypes[i] is the
 * type of $(i+1), 0 for an undefined one. The array must outlive the
 * analysis with pstate.
 */
void parse_fixed_parameters(ParseState *pstate, Oid *paramTypes, int numParams);

/*
 * Installs the hooks that deduce parameter types into the caller's array
 * *paramTypes of *numParams entries (may be null/0; 0 entries undetermined),
 * growing it (palloc/repalloc in the current context) as higher numbers
 * are referenced. An entry stays 0 when never referenced and is unknown
 * (705) when referenced but never coerced.
 */
void parse_variable_parameters(ParseState *pstate, Oid **paramTypes, int *numParams);

/*
 * After analysis with variable parameters: every Param of query (sub-queries
 * included) must carry its parameter's final type. ERROR 42P08 otherwise.
 */
void check_variable_parameters(ParseState *pstate, Query *query);
