/*
 * Function calls in expressions: resolution of a name and argument types to
 * a function, and the call nodes built for it.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"

/*
 * The analysed call funcname(fargs) (arguments already analysed), or a
 * column projection when is_column; with is_column a failed lookup returns
 * nullptr so that the caller reports its own error.
 */
Node *ParseFuncOrColumn(ParseState *pstate, List *funcname, List *fargs, List *agg_order, bool agg_star,
                        bool agg_distinct, bool func_variadic, WindowDef *over, bool is_column, int location);
