/*
 * Level-aware questions about the Vars of an expression or a Query.
 */
#include "corvex.h"

#include "optimizer/var.h"

#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/relation.h"

namespace {

struct PullVarnosContext {
    Bitmapset *varnos;
    int sublevels_up;
};

struct LevelContext {
    int sublevels_up; /* the wanted level plus the current depth */
};

struct LocateLevelContext {
    int var_location;
    int sublevels_up;
};

bool pull_varnos_walker(Node *node, void *ctx)
{
    auto *context = static_cast<PullVarnosContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        if ((int) var->varlevelsup == context->sublevels_up)
            context->varnos = bms_add_member(context->varnos, (int) var->varno);
        return false;
    }
    if (IsA(node, CurrentOfExpr)) {
        if (context->sublevels_up == 0)
            context->varnos = bms_add_member(context->varnos, (int) ((const CurrentOfExpr *) node)->cvarno);
        return false;
    }
    if (IsA(node, PlaceHolderVar)) {
        /* A variable-free place-holder is evaluated at its syntactic scope. */
        const PlaceHolderVar *phv = (const PlaceHolderVar *) node;
        PullVarnosContext sub = {nullptr, context->sublevels_up};
        pull_varnos_walker((Node *) phv->phexpr, &sub);
        if (bms_is_empty(sub.varnos) && (int) phv->phlevelsup == context->sublevels_up)
            context->varnos = bms_add_members(context->varnos, phv->phrels);
        else
            context->varnos = bms_join(context->varnos, sub.varnos);
        return false;
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, pull_varnos_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, pull_varnos_walker, context);
}

bool contain_vars_of_level_walker(Node *node, void *ctx)
{
    auto *context = static_cast<LevelContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var))
        return (int) ((const Var *) node)->varlevelsup == context->sublevels_up;
    if (IsA(node, CurrentOfExpr))
        return context->sublevels_up == 0;
    if (IsA(node, PlaceHolderVar)) {
        if ((int) ((const PlaceHolderVar *) node)->phlevelsup == context->sublevels_up)
            return true;
        /* otherwise its contents are searched below */
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, contain_vars_of_level_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, contain_vars_of_level_walker, context);
}

bool locate_var_of_level_walker(Node *node, void *ctx)
{
    auto *context = static_cast<LocateLevelContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        if ((int) var->varlevelsup == context->sublevels_up && var->location >= 0) {
            context->var_location = var->location;
            return true;
        }
        return false;
    }
    if (IsA(node, CurrentOfExpr))
        return false; /* no location to report */
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, locate_var_of_level_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, locate_var_of_level_walker, context);
}

struct LocateRelationContext {
    int var_location;
    int relid;
    int sublevels_up;
};

bool locate_var_of_relation_walker(Node *node, void *ctx)
{
    auto *context = static_cast<LocateRelationContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        if ((int) var->varno == context->relid && (int) var->varlevelsup == context->sublevels_up &&
            var->location >= 0) {
            context->var_location = var->location;
            return true;
        }
        return false;
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, locate_var_of_relation_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, locate_var_of_relation_walker, context);
}

} // namespace

Bitmapset *pull_varnos(Node *node)
{
    PullVarnosContext context = {nullptr, 0};
    query_or_expression_tree_walker(node, pull_varnos_walker, &context, 0);
    return context.varnos;
}

bool contain_vars_of_level(Node *node, int levelsup)
{
    LevelContext context = {levelsup};
    return query_or_expression_tree_walker(node, contain_vars_of_level_walker, &context, 0);
}

int locate_var_of_level(Node *node, int levelsup)
{
    LocateLevelContext context = {-1, levelsup};
    query_or_expression_tree_walker(node, locate_var_of_level_walker, &context, 0);
    return context.var_location;
}

int locate_var_of_relation(Node *node, int relid, int levelsup)
{
    LocateRelationContext context = {-1, relid, levelsup};
    query_or_expression_tree_walker(node, locate_var_of_relation_walker, &context, 0);
    return context.var_location;
}
