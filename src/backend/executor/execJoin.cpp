/*
 * What the join nodes share; see executor/execJoin.h.
 */
#include "corvex.h"

#include "executor/execJoin.h"

#include "executor/executor.h"
#include "executor/instrument.h"

// The join's own clauses (joinqual) and the remaining filter (qual) are prepared as separate
// lists. ExecJoinProjectIfPasses tests just qual, so a join node has to test joinqual itself
// before it calls that.
void ExecInitJoinCommon(JoinNodeState *js, Join *plan, ExecutorState *estate)
{
    PlanNodeState *ps = &js->ps;
    ps->plan = (Plan *) plan;
    ps->state = estate;
    ExecAssignExprContext(estate, ps);
    ps->targetList = (List *) ExecInitExpr((Expr *) plan->plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) plan->plan.qual, ps);
    js->jointype = plan->jointype;
    js->joinqual = (List *) ExecInitExpr((Expr *) plan->joinqual, ps);
    ps->projectingSet = false;
}

void ExecInitJoinResult(PlanNodeState *ps)
{
    ExecAssignResultTypeFromTL(ps);
    ExecAssignProjectionInfo(ps, nullptr);
}

// Null means no set is pending or the pending one has run out, and the join then moves on to its
// next pair of rows.
TupleTableSlot *ExecJoinContinueSet(PlanNodeState *ps)
{
    if (!ps->projectingSet)
        return nullptr;
    ExprDoneCond isDone;
    TupleTableSlot *result = ExecProject(ps->projection, &isDone);
    if (isDone == ExprMultipleResult)
        return result;
    ps->projectingSet = false;
    return nullptr;
}

// Null covers two cases: the filter refused the row, or a set in the target list came out empty.
// Neither leaves projectingSet newly raised.
TupleTableSlot *ExecJoinProjectIfPasses(PlanNodeState *ps)
{
    if (ps->qual != NIL && !ExecQual(ps->qual, ps->exprContext, false)) {
        ExecJoinCountFiltered(ps, 2);
        return nullptr;
    }
    ExprDoneCond isDone;
    TupleTableSlot *result = ExecProject(ps->projection, &isDone);
    if (isDone == ExprEndResult)
        return nullptr;
    // A raised flag makes ExecJoinContinueSet deliver the rest of this set.
    ps->projectingSet = (isDone == ExprMultipleResult);
    return result;
}

void ExecJoinCountFiltered(PlanNodeState *ps, int which)
{
    if (ps->instrumentation == nullptr)
        return;
    if (which == 1)
        ps->instrumentation->nfiltered1 += 1;
    else
        ps->instrumentation->nfiltered2 += 1;
}
