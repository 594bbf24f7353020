/*
 * Operators in expressions: resolution of an operator name and operand types
 * to a row of qx_operator, and the operator nodes built for it.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"

/* The operator call opname applied to ltree and/or rtree (either may be nullptr for a unary operator). */
Expr *make_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, int location);
/* scalar opname ANY (useOr) or ALL over the array expression rtree. */
Expr *make_scalar_array_op(ParseState *pstate, List *opname, bool useOr, Node *ltree, Node *rtree, int location);
