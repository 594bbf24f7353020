/*
 * Subqueries inside expressions: evaluated per outer row by scanning the
 * subquery's plan or probing hash tables of its rows, or as init plans that
 * compute parameter values once, lazily, on their first use.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/primnodes.h"

/* The state of a subplan met in parent's expressions or init plans; an init plan's parameters become pending. */
SubPlanEvalState *ExecInitSubPlan(SubPlan *subplan, PlanNodeState *parent);
/* The value of the subquery for the current outer row. */
Datum ExecSubPlan(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone);
/* Runs an init plan and fills its output parameters. */
void ExecSetParamPlan(SubPlanEvalState *node, ExprContext *econtext);
/* Marks an init plan's parameters pending again and changed in parent (parent rescanned with new inputs). */
void ExecReScanSetParamPlan(SubPlanEvalState *node, PlanNodeState *parent);

/* Both subplans initialised; the cheaper for the parent's estimated rows is used. */
AltSubPlanEvalState *ExecInitAlternativeSubPlan(AlternativeSubPlan *asplan, PlanNodeState *parent);
Datum ExecAlternativeSubPlan(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone);
