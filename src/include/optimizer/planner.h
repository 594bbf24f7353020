/*
 * The planner's entry points: whole queries, and single expressions that
 * are evaluated outside a plan.
 */
#pragma once

#include "corvex.h"

#include "nodes/primnodes.h"

/* A copy of expr prepared for evaluation on its own (functions looked up, constants folded). */
Expr *expression_planner(Expr *expr);
