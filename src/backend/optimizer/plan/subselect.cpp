/*
 * Sub-selects of the planner: executor parameters, sub-plans and init plans,
 * WITH queries, IN/EXISTS as joins, and the parameter sets of plan nodes.
 */
#include "corvex.h"

#include "optimizer/subselect.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "catalog/qx_oids.h"
#include "rewrite/rewriteManip.h"
#include "utils/errcodes.h"

namespace {

/* The parameter slot of item (already brought to level 0) at abslevel, appended. */
int append_param_item(PlannerInfo *root, Node *item, Index abslevel)
{
    PlannerParamItem *pitem = makeNode(PlannerParamItem);
    pitem->item = item;
    pitem->abslevel = abslevel;
    root->glob->paramlist = lappend(root->glob->paramlist, pitem);
    return list_length(root->glob->paramlist) - 1;
}

Param *make_exec_param(int paramid, Oid type, int32 typmod, Oid collation)
{
    Param *retval = makeNode(Param);
    retval->paramkind = PARAM_EXECUTOR;
    retval->paramid = paramid;
    retval->paramtype = type;
    retval->paramtypmod = typmod;
    retval->paramcollid = collation;
    retval->location = -1;
    return retval;
}

Node *replace_correlation_vars_mutator(Node *node, void *context)
{
    auto *root = static_cast<PlannerInfo *>(context);
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var) && ((Var *) node)->varlevelsup > 0)
        return (Node *) replace_outer_var(root, (Var *) node);
    if (IsA(node, PlaceHolderVar) && ((PlaceHolderVar *) node)->phlevelsup > 0)
        return (Node *) replace_outer_placeholdervar(root, (PlaceHolderVar *) node);
    if (IsA(node, Aggref) && ((Aggref *) node)->agglevelsup > 0)
        return (Node *) replace_outer_agg(root, (Aggref *) node);
    return expression_tree_mutator(node, replace_correlation_vars_mutator, context);
}

} // namespace

int assign_param_for_var(PlannerInfo *root, Var *var)
{
    Index abslevel = root->query_level - var->varlevelsup;
    int i = 0;
    const ListItem *l;
    foreach (l, root->glob->paramlist) {
        auto *pitem = (PlannerParamItem *) lfirst(l);
        if (pitem->abslevel == abslevel && IsA(pitem->item, Var)) {
            auto *pvar = (Var *) pitem->item;
            /* the collation follows from the rest and is not compared */
            if (pvar->varno == var->varno && pvar->varattno == var->varattno && pvar->vartype == var->vartype &&
                pvar->vartypmod == var->vartypmod)
                return i;
        }
        i++;
    }
    Var *copy = (Var *) copyObject(var);
    copy->varlevelsup = 0;
    return append_param_item(root, (Node *) copy, abslevel);
}

int assign_param_for_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv)
{
    Index abslevel = root->query_level - phv->phlevelsup;
    int i = 0;
    const ListItem *l;
    foreach (l, root->glob->paramlist) {
        auto *pitem = (PlannerParamItem *) lfirst(l);
        if (pitem->abslevel == abslevel && IsA(pitem->item, PlaceHolderVar) &&
            ((PlaceHolderVar *) pitem->item)->phid == phv->phid)
            return i;
        i++;
    }
    auto *copy = (PlaceHolderVar *) copyObject(phv);
    if (copy->phlevelsup != 0) {
        IncrementVarSublevelsUp((Node *) copy, -((int) copy->phlevelsup), 0);
        Assert(copy->phlevelsup == 0);
    }
    return append_param_item(root, (Node *) copy, abslevel);
}

Param *replace_outer_var(PlannerInfo *root, Var *var)
{
    Assert(var->varlevelsup > 0 && var->varlevelsup < root->query_level);
    int i = assign_param_for_var(root, var);
    return make_exec_param(i, var->vartype, var->vartypmod, var->varcollid);
}

Param *replace_outer_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv)
{
    Assert(phv->phlevelsup > 0 && phv->phlevelsup < root->query_level);
    int i = assign_param_for_placeholdervar(root, phv);
    return make_exec_param(i, exprType((Node *) phv->phexpr), exprTypmod((Node *) phv->phexpr),
                           exprCollation((Node *) phv->phexpr));
}

Param *replace_outer_agg(PlannerInfo *root, Aggref *agg)
{
    Assert(agg->agglevelsup > 0 && agg->agglevelsup < root->query_level);
    Index abslevel = root->query_level - agg->agglevelsup;
    /* aggregates are never shared: each reference gets its own slot */
    auto *copy = (Aggref *) copyObject(agg);
    IncrementVarSublevelsUp((Node *) copy, -((int) copy->agglevelsup), 0);
    Assert(copy->agglevelsup == 0);
    int i = append_param_item(root, (Node *) copy, abslevel);
    return make_exec_param(i, agg->aggtype, -1, agg->aggcollid);
}

Param *assign_nestloop_param_var(PlannerInfo *root, Var *var)
{
    Assert(var->varlevelsup == 0);
    int i = assign_param_for_var(root, var);
    return make_exec_param(i, var->vartype, var->vartypmod, var->varcollid);
}

Param *assign_nestloop_param_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv)
{
    Assert(phv->phlevelsup == 0);
    int i = assign_param_for_placeholdervar(root, phv);
    return make_exec_param(i, exprType((Node *) phv->phexpr), exprTypmod((Node *) phv->phexpr),
                           exprCollation((Node *) phv->phexpr));
}

Param *generate_new_param(PlannerInfo *root, Oid paramtype, int32 paramtypmod, Oid paramcollation)
{
    Param *retval = make_exec_param(list_length(root->glob->paramlist), paramtype, paramtypmod, paramcollation);
    append_param_item(root, (Node *) retval, root->query_level);
    return retval;
}

int SS_assign_special_param(PlannerInfo *root)
{
    return generate_new_param(root, INTERNALOID, -1, InvalidOid)->paramid;
}

Node *SS_replace_correlation_vars(PlannerInfo *root, Node *expr)
{
    return replace_correlation_vars_mutator(expr, root);
}

Node *SS_process_sublinks(PlannerInfo *, Node *expr, bool)
{
    /* TODO(standin:planner): sub-plans and init plans for the sub-links left in expressions */
    if (checkExprHasSubLink(expr))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("sub-selects in expressions are not supported yet")));
    return expr;
}

void SS_process_ctes(PlannerInfo *root)
{
    /* TODO(standin:planner): plan the WITH queries as init plans */
    if (root->parse->cteList != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("WITH queries are not supported yet")));
}

Param *SS_make_initplan_from_plan(PlannerInfo *, Plan *, Oid, int32, Oid)
{
    /* TODO(standin:planner): make the plan an init plan of the level */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("init plans are not supported yet")));
    return nullptr;
}

void SS_finalize_plan(PlannerInfo *root, Plan *, bool)
{
    /* TODO(standin:planner): the parameter sets of the plan's nodes */
    if (root->glob->paramlist != nullptr || root->init_plans != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("executor parameters are not supported yet")));
}

JoinExpr *convert_ANY_sublink_to_join(PlannerInfo *, SubLink *, Bitmapset *)
{
    /* TODO(standin:planner): IN as a semi-join; not converting is always correct */
    return nullptr;
}

JoinExpr *convert_EXISTS_sublink_to_join(PlannerInfo *, SubLink *, bool, Bitmapset *)
{
    /* TODO(standin:planner): EXISTS as a semi- or anti-join; not converting is always correct */
    return nullptr;
}
