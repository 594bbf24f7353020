/*
 * Selectivity and size estimation helpers shared by the planner's cost model.
 */
#pragma once

#include "corvex.h"

#include "nodes/primnodes.h"

/*
 * The number of elements an array expression is expected to have: a
 * constant array's element count (0 for a null constant), the length of a
 * one-dimensional ARRAY[...] construct, else 10; array coercions are looked
 * through first.
 */
int estimate_array_length(Node *arrayexpr);
/* The expression under any RelabelType and element-function-free ArrayCoerceExpr. */
Node *strip_array_coercion(Node *node);
