/*
 * Clause utilities of the planner: taking expressions apart.
 */
#pragma once

#include "corvex.h"

#include "nodes/primnodes.h"

/* The first argument of an operator expression, or null when it has none. */
Node *get_leftop(const Expr *clause);
/* The second argument when it has at least two, else null. */
Node *get_rightop(const Expr *clause);
