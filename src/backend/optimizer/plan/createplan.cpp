/*
 * Plan creation from paths, and the plan node constructors.
 */
#include "corvex.h"

#include "nodes/plannodes.h"
#include "optimizer/planmain.h"

/* TODO(standin:createplan): plan creation from paths. */
Plan *create_plan(PlannerInfo *, Path *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("plan creation is not supported yet")));
    qx_unreachable();
}

/* TODO(standin:createplan): the Limit's costs. */
Limit *make_limit(Plan *lefttree, Node *limitOffset, Node *limitCount, int64, int64)
{
    Limit *node = makeNode(Limit);
    node->plan.targetlist = lefttree->targetlist;
    node->plan.lefttree = lefttree;
    node->limitOffset = limitOffset;
    node->limitCount = limitCount;
    return node;
}

/* TODO(standin:createplan): the Result's costs. */
Result *make_result(PlannerInfo *, List *tlist, Node *resconstantqual, Plan *subplan)
{
    Result *node = makeNode(Result);
    node->plan.targetlist = tlist;
    node->plan.lefttree = subplan;
    node->resconstantqual = resconstantqual;
    return node;
}
