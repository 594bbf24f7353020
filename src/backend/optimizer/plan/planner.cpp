/*
 * The planner's entry points.
 *
 * TODO(standin:planner): constant folding and inlining of SQL functions in
 * expression_planner, and the query planner; until then a standalone
 * expression is copied with its operator functions looked up.
 */
#include "corvex.h"

#include "nodes/nodeFuncs.h"
#include "optimizer/planner.h"
#include "utils/lsyscache.h"

namespace {

template <typename T>
void fill_opfuncid(T *op)
{
    if (op->opfuncid == InvalidOid)
        op->opfuncid = get_opcode(op->opno);
}

bool fill_opfuncids(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, OpExpr))
        fill_opfuncid((OpExpr *) node);
    else if (IsA(node, DistinctExpr))
        fill_opfuncid((DistinctExpr *) node);
    else if (IsA(node, NullIfExpr))
        fill_opfuncid((NullIfExpr *) node);
    else if (IsA(node, ScalarArrayOpExpr))
        fill_opfuncid((ScalarArrayOpExpr *) node);
    return expression_tree_walker(node, fill_opfuncids, context);
}

} // namespace

Expr *expression_planner(Expr *expr)
{
    Expr *result = (Expr *) copyObject(expr);
    fill_opfuncids((Node *) result, nullptr);
    return result;
}
