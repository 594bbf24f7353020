/*
 * The nested-loop join: for each outer row the inner side is rescanned,
 * after the outer row's values it depends on are set as executor
 * parameters. Inner, left, semi and anti joins.
 */
#include "corvex.h"

#include "executor/nodeNestloop.h"

#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/execJoin.h"
#include "utils/memutils.h"

NestLoopNodeState *ExecInitNestLoop(NestLoop *node, ExecutorState *estate, int eflags)
{
    NestLoopNodeState *nlstate = makeNode(NestLoopNodeState);
    PlanNodeState *ps = &nlstate->js.ps;
    ExecInitJoinCommon(&nlstate->js, &node->join, estate);

    ps->outerChild = ExecInitNode(node->join.plan.lefttree, estate, eflags);
    /* Without parameters every rescan of the inner side repeats the same rows. */
    int innerFlags = node->nestParams != NIL ? (eflags & ~ExecFlagRewind) : (eflags | ExecFlagRewind);
    ps->innerChild = ExecInitNode(node->join.plan.righttree, estate, innerFlags);

    ExecInitResultTupleSlot(estate, ps);
    switch (node->join.jointype) {
    case JoinKind::Inner:
    case JoinKind::Semi:
        break;
    case JoinKind::Left:
    case JoinKind::Anti:
        nlstate->nullInnerTupleSlot = ExecInitNullTupleSlot(estate, ExecGetResultType(ps->innerChild));
        break;
    default:
        elog(ERROR, "unrecognized join type: %d", (int) node->join.jointype);
    }

    ExecInitJoinResult(ps);

    nlstate->needNewOuter = true;
    nlstate->matchedOuter = false;
    return nlstate;
}

TupleTableSlot *ExecNestLoop(NestLoopNodeState *node)
{
    PlanNodeState *ps = &node->js.ps;
    NestLoop *plan = (NestLoop *) ps->plan;
    PlanNodeState *outerPlan = ps->outerChild;
    PlanNodeState *innerPlan = ps->innerChild;
    ExprContext *econtext = ps->exprContext;

    if (TupleTableSlot *result = ExecJoinContinueSet(ps))
        return result;
    ResetExprContext(econtext);

    for (;;) {
        if (node->needNewOuter) {
            TupleTableSlot *outerTupleSlot = ExecProcNode(outerPlan);
            if (TupIsNull(outerTupleSlot))
                return nullptr;
            econtext->outerTuple = outerTupleSlot;
            node->needNewOuter = false;
            node->matchedOuter = false;

            ListItem *lc;
            foreach (lc, plan->nestParams) {
                NestLoopParam *nlp = (NestLoopParam *) lfirst(lc);
                ExecParamEntry *prm = &econtext->execParams[nlp->paramno];
                prm->value = slot_getattr(outerTupleSlot, nlp->paramval->varattno, &prm->isnull);
                innerPlan->changedParams = bms_add_member(innerPlan->changedParams, nlp->paramno);
            }
            ExecReScan(innerPlan);
        }

        TupleTableSlot *innerTupleSlot = ExecProcNode(innerPlan);
        econtext->innerTuple = innerTupleSlot;

        if (TupIsNull(innerTupleSlot)) {
            node->needNewOuter = true;
            if (!node->matchedOuter && node->nullInnerTupleSlot != nullptr) {
                econtext->innerTuple = node->nullInnerTupleSlot;
                if (TupleTableSlot *result = ExecJoinProjectIfPasses(ps))
                    return result;
            }
            continue;
        }

        if (ExecQual(node->js.joinqual, econtext, false)) {
            node->matchedOuter = true;
            if (node->js.jointype == JoinKind::Anti) {
                node->needNewOuter = true;
                continue;
            }
            if (node->js.jointype == JoinKind::Semi)
                node->needNewOuter = true;
            if (TupleTableSlot *result = ExecJoinProjectIfPasses(ps))
                return result;
        } else {
            ExecJoinCountFiltered(ps, 1);
        }
        ResetExprContext(econtext);
    }
}

void ExecEndNestLoop(NestLoopNodeState *node)
{
    ExecFreeExprContext(&node->js.ps);
    ExecClearTuple(node->js.ps.resultSlot);
    ExecEndNode(node->js.ps.outerChild);
    ExecEndNode(node->js.ps.innerChild);
}

void ExecReScanNestLoop(NestLoopNodeState *node)
{
    PlanNodeState *outerPlan = node->js.ps.outerChild;
    /* A child with changed parameters is rescanned by its next fetch; the inner one when the first outer row comes. */
    if (outerPlan->changedParams == nullptr)
        ExecReScan(outerPlan);
    node->needNewOuter = true;
    node->js.ps.projectingSet = false;
    node->matchedOuter = false;
}
