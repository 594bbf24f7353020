/*
 * Level-aware questions about the Vars of an expression or a Query.
 */
#include "corvex.h"

#include "optimizer/var.h"

#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/makefuncs.h"
#include "nodes/relation.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"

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

namespace {

struct FlattenJoinContext {
    PlannerInfo *root;
    int sublevels_up;
    bool possible_sublink;
    bool inserted_sublink;
};

Node *flatten_join_alias_vars_mutator(Node *node, FlattenJoinContext *context);

/* A copy of a join's alias expression, as seen from the reference's depth. */
Node *flatten_alias_expr(Node *alias, Var *var, FlattenJoinContext *context)
{
    Node *copy = (Node *) copyObject(alias);
    if (context->sublevels_up != 0)
        IncrementVarSublevelsUp(copy, context->sublevels_up, 0);
    if (IsA(copy, Var))
        ((Var *) copy)->location = var->location;
    return flatten_join_alias_vars_mutator(copy, context);
}

Node *flatten_join_alias_vars_mutator(Node *node, FlattenJoinContext *context)
{
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if ((int) var->varlevelsup != context->sublevels_up)
            return node;
        RangeTblEntry *rte = rt_fetch(var->varno, context->root->parse->rtable);
        if (rte->rtekind != RE_JOIN)
            return node;
        if (var->varattno == 0) {
            RowExpr *rowexpr = makeNode(RowExpr);
            ListItem *lname = list_head(rte->eref->colnames);
            ListItem *lvar;
            foreach (lvar, rte->joinaliasvars) {
                if (lname == nullptr)
                    break;
                Node *alias = (Node *) lfirst(lvar);
                /* A dropped column stands as a null constant: leave it out. */
                if (!IsA(alias, Const)) {
                    rowexpr->args = lappend(rowexpr->args, flatten_alias_expr(alias, var, context));
                    rowexpr->colnames = lappend(rowexpr->colnames, copyObject(lfirst(lname)));
                }
                lname = lnext(lname);
            }
            rowexpr->row_typeid = var->vartype;
            rowexpr->row_format = COERCIONFORM_IMPLICIT_CAST;
            rowexpr->location = var->location;
            return (Node *) rowexpr;
        }
        Assert(var->varattno > 0 && var->varattno <= list_length(rte->joinaliasvars));
        Node *newvar = flatten_alias_expr((Node *) list_nth(rte->joinaliasvars, var->varattno - 1), var, context);
        if (context->possible_sublink && !context->inserted_sublink)
            context->inserted_sublink = checkExprHasSubLink(newvar);
        return newvar;
    }
    if (IsA(node, Query)) {
        Query *query = (Query *) node;
        context->sublevels_up++;
        bool save_inserted = context->inserted_sublink;
        context->inserted_sublink = query->hasSubLinks;
        Query *newnode = query_tree_mutator(query, (tree_mutator_callback) flatten_join_alias_vars_mutator, context,
                                            WALK_SKIP_JOIN_ALIASES);
        newnode->hasSubLinks |= context->inserted_sublink;
        context->inserted_sublink = save_inserted;
        context->sublevels_up--;
        return (Node *) newnode;
    }
    return expression_tree_mutator(node, (tree_mutator_callback) flatten_join_alias_vars_mutator, context);
}

} // namespace

/*
 * TODO(standin:planner): place-holder variables keep their relation sets
 * here; the planner's variable utilities complete them (alias_relid_set).
 */
Node *flatten_join_alias_vars(PlannerInfo *root, Node *node)
{
    FlattenJoinContext context{root, 0, root->parse->hasSubLinks, root->parse->hasSubLinks};
    return flatten_join_alias_vars_mutator(node, &context);
}
