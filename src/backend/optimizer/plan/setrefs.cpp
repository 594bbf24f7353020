/*
 * Final references of plans: the operator-function fill-in that expression
 * preparation and cost estimation share.
 */
#include "corvex.h"

#include "nodes/nodeFuncs.h"
#include "optimizer/planmain.h"

#include "access/transam.h"
#include "nodes/plannodes.h"
#include "nodes/relation.h"
#include "utils/syscache.h"
#include "utils/lsyscache.h"

namespace {

template <typename T>
void fill_opfuncid(T *op)
{
    if (op->opfuncid == InvalidOid)
        op->opfuncid = get_opcode(op->opno);
}

bool fix_opfuncids_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, OpExpr))
        set_opfuncid((OpExpr *) node);
    else if (IsA(node, DistinctExpr))
        set_opfuncid((DistinctExpr *) node);
    else if (IsA(node, NullIfExpr))
        set_opfuncid((NullIfExpr *) node);
    else if (IsA(node, ScalarArrayOpExpr))
        set_sa_opfuncid((ScalarArrayOpExpr *) node);
    return expression_tree_walker(node, fix_opfuncids_walker, context);
}

} // namespace

void fix_opfuncids(Node *node)
{
    fix_opfuncids_walker(node, nullptr);
}

void set_opfuncid(OpExpr *opexpr) { fill_opfuncid(opexpr); }
void set_opfuncid(DistinctExpr *opexpr) { fill_opfuncid(opexpr); }
void set_opfuncid(NullIfExpr *opexpr) { fill_opfuncid(opexpr); }
void set_sa_opfuncid(ScalarArrayOpExpr *opexpr) { fill_opfuncid(opexpr); }

void record_plan_function_dependency(PlannerInfo *root, Oid funcid)
{
    /* Built-in functions never change: no need to watch them. */
    if (funcid < FirstBootstrapObjectId)
        return;
    PlanInvalItem *inval_item = makeNode(PlanInvalItem);
    inval_item->cacheId = FUNCTION_BY_OID;
    inval_item->hashValue = GetSysCacheHashValue1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    root->glob->invalItems = lappend(root->glob->invalItems, inval_item);
}

Plan *set_plan_references(PlannerInfo *, Plan *plan)
{
    /* TODO(standin:planner): the final reference pass replaces this pass-through. */
    return plan;
}

void extract_query_dependencies(List *, List **relationOids, List **invalItems)
{
    /* TODO(standin:planner): the dependency walk replaces these empty lists. */
    *relationOids = NIL;
    *invalItems = NIL;
}
