/*
 * What the join nodes share: continuing a target list's set, projecting a
 * joined row that passes the filter, and counting the rows each of the two
 * conditions removes.
 */
#pragma once

#include "nodes/execnodes.h"

/* The start every join node's initialisation shares: plan, state, expression context, target list, filter, join type and condition. */
void ExecInitJoinCommon(JoinNodeState *js, Join *plan, ExecutorState *estate);
/* The result type and projection of a join whose children are initialised. */
void ExecInitJoinResult(PlanNodeState *ps);

/* The next row of a set the last projection started, or null (clearing the flag) when it is done. */
TupleTableSlot *ExecJoinContinueSet(PlanNodeState *ps);
/*
 * The projected row of the context's current rows when the filter passes
 * (remembering a set to continue); null when it fails (counted in
 * nfiltered2) or the projection yields no row.
 */
TupleTableSlot *ExecJoinProjectIfPasses(PlanNodeState *ps);
/* Counts one row removed by the join condition (1) or the filter (2). */
void ExecJoinCountFiltered(PlanNodeState *ps, int which);
