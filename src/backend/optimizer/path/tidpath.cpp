/*
 * TID scan paths: restrictions that name physical row identifiers (ctid)
 * let the executor fetch those rows directly. A TID condition list is an
 * implicit OR: the scan fetches the union of the rows its members name.
 */
#include "corvex.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"

namespace {

/* A level-0 reference to the row identifier of relation varno. */
bool is_ctid_var(Node *arg, uint32 varno)
{
    if (arg == nullptr || !IsA(arg, Var))
        return false;
    Var *var = (Var *) arg;
    return var->varattno == SelfItemPointerAttributeNumber && var->vartype == TIDOID && var->varno == varno &&
           var->varlevelsup == 0;
}

/* ctid = pseudo-constant, in either order. */
bool IsTidEqualClause(OpExpr *node, uint32 varno)
{
    if (node->opno != TIDEqualOperator || list_length(node->args) != 2)
        return false;
    Node *arg1 = (Node *) linitial(node->args);
    Node *arg2 = (Node *) lsecond(node->args);
    Node *other;
    if (is_ctid_var(arg1, varno))
        other = arg2;
    else if (is_ctid_var(arg2, varno))
        other = arg1;
    else
        return false;
    return exprType(other) == TIDOID && is_pseudo_constant_clause(other);
}

/* ctid = ANY (pseudo-constant array). */
bool IsTidEqualAnyClause(ScalarArrayOpExpr *node, uint32 varno)
{
    if (node->opno != TIDEqualOperator || !node->useOr || list_length(node->args) != 2)
        return false;
    return is_ctid_var((Node *) linitial(node->args), varno) &&
           is_pseudo_constant_clause((Node *) lsecond(node->args));
}

List *TidQualFromExpr(Node *expr, uint32 varno)
{
    List *rlst = NIL;
    if (expr == nullptr)
        return NIL;
    if (is_opclause(expr)) {
        if (IsTidEqualClause((OpExpr *) expr, varno))
            rlst = list_make1(expr);
    } else if (IsA(expr, ScalarArrayOpExpr)) {
        if (IsTidEqualAnyClause((ScalarArrayOpExpr *) expr, varno))
            rlst = list_make1(expr);
    } else if (IsA(expr, CurrentOfExpr)) {
        if (((CurrentOfExpr *) expr)->cvarno == varno)
            rlst = list_make1(expr);
    } else if (and_clause(expr)) {
        ListItem *l;
        foreach (l, ((BoolExpr *) expr)->args) {
            rlst = TidQualFromExpr((Node *) lfirst(l), varno);
            if (rlst != NIL)
                break;
        }
    } else if (or_clause(expr)) {
        /* Every arm must name row identifiers, else the union is not bounded. */
        ListItem *l;
        foreach (l, ((BoolExpr *) expr)->args) {
            List *frtn = TidQualFromExpr((Node *) lfirst(l), varno);
            if (frtn == NIL) {
                list_free(rlst);
                return NIL;
            }
            rlst = list_concat(rlst, frtn);
        }
    }
    return rlst;
}

List *TidQualFromRestrictinfo(List *restrictinfo, uint32 varno)
{
    ListItem *l;
    foreach (l, restrictinfo) {
        Node *node = (Node *) lfirst(l);
        if (!IsA(node, RestrictInfo))
            continue;
        List *rlst = TidQualFromExpr((Node *) ((RestrictInfo *) node)->clause, varno);
        if (rlst != NIL)
            return rlst;
    }
    return NIL;
}

} // namespace

void create_tidscan_paths(PlannerInfo *root, RelOptInfo *rel)
{
    List *tidquals = TidQualFromRestrictinfo(rel->baserestrictinfo, rel->relid);
    if (tidquals != NIL)
        add_path(rel, (Path *) create_tidscan_path(root, rel, tidquals));
}
