/*
 * Level-aware questions about the Vars of an expression or a Query, the
 * collection of an expression's Vars, and the replacement of join alias
 * references by the joined expressions.
 */
#include "corvex.h"

#include "optimizer/var.h"

#include "access/htup.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/relation.h"
#include "optimizer/prep.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"

namespace {

/* Walks a sub-query met inside the expression one level deeper. */
template <typename Context>
bool walk_subquery(Query *query, tree_walker_callback walker, Context *context)
{
    // A Var that points to the same outer query has a varlevelsup one higher inside the sub-query,
    // so the level compared with must rise too. It is lowered again even when the walk stopped
    // early, because the caller's context goes on being used.
    context->sublevels_up++;
    bool result = query_tree_walker(query, walker, context, 0);
    context->sublevels_up--;
    return result;
}

// The set grows during the walk and is handed to the caller at the end; sublevels_up is the wanted
// level plus the current depth.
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
    int varno; /* 0: any relation */
};

// Does not ask for a stop, since a full set of relations requires the whole tree to be seen.
bool pull_varnos_walker(Node *node, void *ctx)
{
    auto *context = static_cast<PullVarnosContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        // When level 0 is wanted, a Var inside a sub-query one level down counts if its
        // varlevelsup is 1; one with 0 belongs to the sub-query itself.
        if ((int) var->varlevelsup == context->sublevels_up)
            context->varnos = bms_add_member(context->varnos, (int) var->varno);
        return false;
    }
    // This node has no level field and refers to the query it stands in, so it counts just for
    // level 0 outside sub-queries.
    if (IsA(node, CurrentOfExpr)) {
        if (context->sublevels_up == 0)
            context->varnos = bms_add_member(context->varnos, (int) ((const CurrentOfExpr *) node)->cvarno);
        return false;
    }
    if (IsA(node, PlaceHolderVar)) {
        /* A variable-free place-holder is evaluated at its syntactic scope. */
        const PlaceHolderVar *phv = (const PlaceHolderVar *) node;
        // The contents are collected into a set of their own, because in the shared set it could
        // not be told whether they contributed anything. The local set may be consumed by
        // bms_join, while phrels belongs to the node and is only read by bms_add_members.
        PullVarnosContext sub = {nullptr, context->sublevels_up};
        pull_varnos_walker((Node *) phv->phexpr, &sub);
        if (bms_is_empty(sub.varnos) && (int) phv->phlevelsup == context->sublevels_up)
            context->varnos = bms_add_members(context->varnos, phv->phrels);
        else
            context->varnos = bms_join(context->varnos, sub.varnos);
        return false;
    }
    if (IsA(node, Query))
        return walk_subquery((Query *) node, pull_varnos_walker, context);
    return expression_tree_walker(node, pull_varnos_walker, context);
}

// Returns true at the first match, which ends the walk at once.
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
    if (IsA(node, Query))
        return walk_subquery((Query *) node, contain_vars_of_level_walker, context);
    return expression_tree_walker(node, contain_vars_of_level_walker, context);
}

bool locate_var_of_level_walker(Node *node, void *ctx)
{
    auto *context = static_cast<LocateLevelContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        // A Var with an unknown, negative location is passed over and the search continues, so a
        // later Var can still supply a usable position.
        if ((int) var->varlevelsup == context->sublevels_up && var->location >= 0 &&
            (context->varno == 0 || (int) var->varno == context->varno)) {
            context->var_location = var->location;
            return true;
        }
        return false;
    }
    if (IsA(node, CurrentOfExpr))
        return false; /* no location to report */
    if (IsA(node, Query))
        return walk_subquery((Query *) node, locate_var_of_level_walker, context);
    return expression_tree_walker(node, locate_var_of_level_walker, context);
}

} // namespace

Bitmapset *pull_varnos(Node *node)
{
    return pull_varnos_of_level(node, 0);
}

Bitmapset *pull_varnos_of_level(Node *node, int levelsup)
{
    PullVarnosContext context = {nullptr, levelsup};
    // If the node is itself a Query, this call enters its parts without invoking the walker on the
    // Query node. Its own Vars thus count as level 0; calling the walker directly would place them
    // one level deeper.
    query_or_expression_tree_walker(node, pull_varnos_walker, &context, 0);
    return context.varnos;
}

bool contain_vars_of_level(Node *node, int levelsup)
{
    LevelContext context = {levelsup};
    return query_or_expression_tree_walker(node, contain_vars_of_level_walker, &context, 0);
}

// Reports the first match in walking order, which need not be the leftmost in the query text, or
// -1 if no matching Var has a known location.
int locate_var_of_level(Node *node, int levelsup)
{
    LocateLevelContext context = {-1, levelsup, 0};
    query_or_expression_tree_walker(node, locate_var_of_level_walker, &context, 0);
    return context.var_location;
}

// varno must be a real range table index, since 0 would match Vars of any relation.
int locate_var_of_relation(Node *node, int varno, int levelsup)
{
    LocateLevelContext context = {-1, levelsup, varno};
    query_or_expression_tree_walker(node, locate_var_of_level_walker, &context, 0);
    return context.var_location;
}

namespace {

struct PullVarattnosContext {
    Bitmapset *varattnos;
    uint32 varno;
};

bool pull_varattnos_walker(Node *node, void *ctx)
{
    auto *context = static_cast<PullVarattnosContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        // System columns have negative numbers and a whole-row reference has 0, while a Bitmapset
        // holds only non-negative members. Subtracting the constant, which lies below the lowest
        // system column, shifts all of them into range; readers of the set must add it back.
        if (var->varno == context->varno && var->varlevelsup == 0)
            context->varattnos =
                bms_add_member(context->varattnos, var->varattno - FirstLowInvalidHeapAttributeNumber);
        return false;
    }
    if (IsA(node, Query))
        return false; /* sub-queries hold no level-0 Vars of ours worth counting */
    return expression_tree_walker(node, pull_varattnos_walker, context);
}

struct PullVarsContext {
    List *vars;
    int sublevels_up;
};

// Collects the nodes themselves, not copies, and keeps repeated references, so a change to a list
// member changes the expression as well.
bool pull_vars_walker(Node *node, void *ctx)
{
    auto *context = static_cast<PullVarsContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        if ((int) ((const Var *) node)->varlevelsup == context->sublevels_up)
            context->vars = lappend(context->vars, node);
        return false;
    }
    if (IsA(node, PlaceHolderVar)) {
        /* A place-holder of the level stands for its contents. */
        if ((int) ((const PlaceHolderVar *) node)->phlevelsup == context->sublevels_up) {
            // Its contents are not searched after this, so the Vars inside it are not listed
            // separately. A place-holder of another level falls through and is searched.
            context->vars = lappend(context->vars, node);
            return false;
        }
    }
    if (IsA(node, Query))
        return walk_subquery((Query *) node, pull_vars_walker, context);
    return expression_tree_walker(node, pull_vars_walker, context);
}

// Looks for level 0 only and keeps no depth, which is why it needs no context and does not enter
// sub-queries. contain_vars_of_level with level 0 does enter them and finds references from
// inside.
bool contain_var_clause_walker(Node *node, void *ctx)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Var))
        return ((const Var *) node)->varlevelsup == 0;
    if (IsA(node, CurrentOfExpr))
        return true;
    if (IsA(node, PlaceHolderVar)) {
        if (((const PlaceHolderVar *) node)->phlevelsup == 0)
            return true;
        /* else look into its expression */
    }
    if (IsA(node, Query))
        return false;
    return expression_tree_walker(node, contain_var_clause_walker, ctx);
}

// min_varlevel is -1 until a reference is noted; sublevels_up is here the plain depth, starting at
// 0.
struct MinimumLevelContext {
    int min_varlevel;
    int sublevels_up;
};

/* Notes a reference of absolute level levelsup; true (stop) once level 0 is seen. */
bool note_level(MinimumLevelContext *context, int levelsup)
{
    /* Levels relative to the original node; references local to sub-queries are below 0. */
    levelsup -= context->sublevels_up;
    // At depth 1 a varlevelsup of 3 becomes 2 and is noted if nothing lower was seen, while a
    // varlevelsup of 0 becomes -1 and is ignored. Level 0 cannot be undercut, so it ends the walk.
    if (levelsup >= 0 && (context->min_varlevel < 0 || context->min_varlevel > levelsup)) {
        context->min_varlevel = levelsup;
        if (levelsup == 0)
            return true;
    }
    return false;
}

bool find_minimum_var_level_walker(Node *node, void *ctx)
{
    auto *context = static_cast<MinimumLevelContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var))
        return note_level(context, (int) ((const Var *) node)->varlevelsup);
    if (IsA(node, CurrentOfExpr))
        return note_level(context, context->sublevels_up);
    if (IsA(node, Aggref)) {
        /* count(*) has no Vars but still belongs to its level; its arguments are searched too. */
        if (note_level(context, (int) ((const Aggref *) node)->agglevelsup))
            return true;
    }
    // As with an aggregate, the place-holder's own level is noted first, and the walk then goes on
    // into its contents unless level 0 was reached.
    if (IsA(node, PlaceHolderVar)) {
        if (note_level(context, (int) ((const PlaceHolderVar *) node)->phlevelsup))
            return true;
    }
    if (IsA(node, Query))
        return walk_subquery((Query *) node, find_minimum_var_level_walker, context);
    return expression_tree_walker(node, find_minimum_var_level_walker, context);
}

// The two behaviors are fixed for the whole walk; varlist collects the nodes in the order they are
// met.
struct PullVarClauseContext {
    List *varlist;
    PVCAggregateBehavior aggbehavior;
    PVCPlaceHolderBehavior phbehavior;
};

bool pull_var_clause_walker(Node *node, void *ctx)
{
    auto *context = static_cast<PullVarClauseContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        // The walk keeps no depth, so a reference to an outer query could not be reported as such
        // in the list; it is raised as an error.
        if (((const Var *) node)->varlevelsup != 0)
            elog_as("pull_var_clause", ERROR, "Upper-level Var found where not expected");
        context->varlist = lappend(context->varlist, node);
        return false;
    }
    if (IsA(node, Aggref)) {
        if (((const Aggref *) node)->agglevelsup != 0)
            elog_as("pull_var_clause", ERROR, "Upper-level Aggref found where not expected");
        // The three choices are to raise an error, to list the aggregate as a unit without looking
        // inside, or to leave the switch and let the walk below collect the Vars of its arguments.
        // For sum(a.x) the second lists the aggregate and the third lists a.x.
        switch (context->aggbehavior) {
        case PVC_REJECT_AGGREGATES:
            elog_as("pull_var_clause", ERROR, "Aggref found where not expected");
            break;
        case PVC_INCLUDE_AGGREGATES: context->varlist = lappend(context->varlist, node); return false;
        case PVC_RECURSE_AGGREGATES: break;
        }
    } else if (IsA(node, PlaceHolderVar)) {
        if (((const PlaceHolderVar *) node)->phlevelsup != 0)
            elog_as("pull_var_clause", ERROR, "Upper-level PlaceHolderVar found where not expected");
        // Works like the choice for aggregates but is set independently, so a caller can list
        // place-holders whole while looking inside aggregates.
        switch (context->phbehavior) {
        case PVC_REJECT_PLACEHOLDERS:
            elog_as("pull_var_clause", ERROR, "PlaceHolderVar found where not expected");
            break;
        case PVC_INCLUDE_PLACEHOLDERS: context->varlist = lappend(context->varlist, node); return false;
        case PVC_RECURSE_PLACEHOLDERS: break;
        }
    } else if (IsA(node, CurrentOfExpr) || IsA(node, Query)) {
        return false;
    }
    return expression_tree_walker(node, pull_var_clause_walker, context);
}

} // namespace

// Adds to the set the caller passes in, so several expressions can be gathered by repeated calls.
// Adding a member may reallocate the set, so the pointer is stored back and older copies of it
// must not be used.
void pull_varattnos(Node *node, uint32 varno, Bitmapset **varattnos)
{
    PullVarattnosContext context = {*varattnos, varno};
    /* A Query is walked as its parts; sub-queries below are not entered. */
    query_or_expression_tree_walker(node, pull_varattnos_walker, &context, 0);
    *varattnos = context.varattnos;
}

// Sub-queries are searched too, and the Vars found there keep the varlevelsup of their own place,
// so list members can differ in that field.
List *pull_vars_of_level(Node *node, int levelsup)
{
    PullVarsContext context = {NIL, levelsup};
    query_or_expression_tree_walker(node, pull_vars_walker, &context, 0);
    return context.vars;
}

bool contain_var_clause(Node *node)
{
    return contain_var_clause_walker(node, nullptr);
}

// Returns -1 if nothing refers to the query's level or above, 0 if something belongs to the level
// of the node itself, and otherwise the nearest outer level referred to.
int find_minimum_var_level(Node *node)
{
    MinimumLevelContext context = {-1, 0};
    query_or_expression_tree_walker(node, find_minimum_var_level_walker, &context, 0);
    return context.min_varlevel;
}

// The walker is called directly, so a Query passed as the node yields NIL. The list holds the
// nodes themselves, duplicates included; add_to_flat_tlist is what removes those for
// flatten_tlist.
List *pull_var_clause(Node *node, PVCAggregateBehavior aggbehavior, PVCPlaceHolderBehavior phbehavior)
{
    PullVarClauseContext context = {NIL, aggbehavior, phbehavior};
    pull_var_clause_walker(node, &context);
    return context.varlist;
}

/* ---- flattening join alias references ---- */

namespace {

// Shared by the whole recursion. sublevels_up and inserted_sublink describe the query being
// rewritten at the moment, while root and possible_sublink stay fixed.
struct FlattenJoinAliasContext {
    PlannerInfo *root;
    int sublevels_up;
    bool possible_sublink; /* the query may hold sub-links at all */
    bool inserted_sublink; /* an alias expression put one in */
};

/* The base relations a set stands for, a join entry by the relations below it. */
Bitmapset *alias_relid_set(PlannerInfo *root, Bitmapset *relids)
{
    Bitmapset *result = nullptr;
    // bms_first_member removes each member it returns, so the loop must consume a copy and leave
    // the place-holder's set intact.
    Bitmapset *tmprelids = bms_copy(relids);
    int rtindex;
    while ((rtindex = bms_first_member(tmprelids)) >= 0) {
        RangeTblEntry *rte = rt_fetch(rtindex, root->parse->rtable);
        if (rte->rtekind == RE_JOIN)
            result = bms_join(result, get_relids_for_join(root, rtindex));
        else
            result = bms_add_member(result, rtindex);
    }
    bms_free(tmprelids);
    return result;
}

/* An alias expression copied to the reference's level and place. */
Node *adjusted_alias_expr(Node *aliasexpr, const Var *var, FlattenJoinAliasContext *context);

Node *flatten_join_alias_vars_mutator(Node *node, void *ctx)
{
    auto *context = static_cast<FlattenJoinAliasContext *>(ctx);
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        // Only Vars of the query in root are replaced. A Var of a sub-query, or of a query further
        // out, would be looked up in the wrong range table below.
        if ((int) var->varlevelsup != context->sublevels_up)
            return node;
        RangeTblEntry *rte = rt_fetch(var->varno, context->root->parse->rtable);
        if (rte->rtekind != RE_JOIN)
            return node;

        if (var->varattno == 0) {
            /* The whole row of a join: a row of its columns, dropped ones left out. */
            List *fields = NIL;
            List *colnames = NIL;
            // Alias expressions and column names run in parallel, so both pointers advance
            // together even when a column is skipped. With columns a, a dropped one and c, the row
            // gets two fields, named a and c.
            const ListItem *lv = list_head(rte->joinaliasvars);
            const ListItem *ln = list_head(rte->eref->colnames);
            for (; lv != nullptr && ln != nullptr; lv = lnext(lv), ln = lnext(ln)) {
                Node *aliasexpr = (Node *) lfirst(lv);
                if (IsA(aliasexpr, Const))
                    continue;
                fields = lappend(fields, adjusted_alias_expr(aliasexpr, var, context));
                colnames = lappend(colnames, copyObject(lfirst(ln)));
            }
            RowExpr *rowexpr = makeNode(RowExpr);
            rowexpr->args = fields;
            // The row keeps the type of the Var it replaces, so expressions around it still see
            // the same type.
            rowexpr->row_typeid = var->vartype;
            rowexpr->row_format = COERCIONFORM_IMPLICIT_CAST;
            rowexpr->colnames = colnames;
            rowexpr->location = var->location;
            return (Node *) rowexpr;
        }

        Assert(var->varattno > 0);
        // Attribute numbers start at 1 and list positions at 0.
        Node *newvar = adjusted_alias_expr((Node *) list_nth(rte->joinaliasvars, var->varattno - 1), var, context);
        // The check runs only inside sub-queries not yet marked as holding sub-links. At the top
        // level both flags start out equal, so it is skipped there.
        if (context->possible_sublink && !context->inserted_sublink)
            context->inserted_sublink = checkExprHasSubLink(newvar);
        return newvar;
    }
    if (IsA(node, PlaceHolderVar)) {
        // The mutator returns a new node with its contents already flattened, so phrels can be
        // replaced here without touching the original. The replacement is a newly built set.
        auto *phv = (PlaceHolderVar *) expression_tree_mutator(node, flatten_join_alias_vars_mutator, context);
        if ((int) phv->phlevelsup == context->sublevels_up)
            phv->phrels = alias_relid_set(context->root, phv->phrels);
        return (Node *) phv;
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        // The flag belongs to one query at a time: the sub-query starts with its own hasSubLinks,
        // and the outer query's value is put back afterwards. Without this a sub-link inserted
        // below would mark the outer query instead.
        bool save_inserted_sublink = context->inserted_sublink;
        context->inserted_sublink = ((Query *) node)->hasSubLinks;
        Query *newnode =
            query_tree_mutator((Query *) node, flatten_join_alias_vars_mutator, context, WALK_SKIP_JOIN_ALIASES);
        // An alias expression may have brought a sub-link into a query that had none, and later
        // steps that consult hasSubLinks would otherwise miss it.
        newnode->hasSubLinks |= context->inserted_sublink;
        context->inserted_sublink = save_inserted_sublink;
        context->sublevels_up--;
        return (Node *) newnode;
    }
    return expression_tree_mutator(node, flatten_join_alias_vars_mutator, context);
}

Node *adjusted_alias_expr(Node *aliasexpr, const Var *var, FlattenJoinAliasContext *context)
{
    Node *newvar = (Node *) copyObject(aliasexpr);
    // The alias expression was written at the join's own level. For a reference from one sub-query
    // down, its level-0 Vars become level 1, which also makes them match sublevels_up, so the
    // recursion below still recognizes them.
    if (context->sublevels_up != 0)
        IncrementVarSublevelsUp(newvar, context->sublevels_up, 0);
    // Errors should point to where the user wrote the reference. Other node types keep the
    // location of the joined expression.
    if (IsA(newvar, Var))
        ((Var *) newvar)->location = var->location;
    /* The joined expression may itself refer to a lower join. */
    return flatten_join_alias_vars_mutator(newvar, context);
}

} // namespace

// The node must be an expression at the level of root's query, since the depth starts at 0 and
// Vars are looked up in that query's range table. A Query passed here would be entered as a
// sub-query one level down.
Node *flatten_join_alias_vars(PlannerInfo *root, Node *node)
{
    FlattenJoinAliasContext context;
    context.root = root;
    context.sublevels_up = 0;
    context.possible_sublink = root->parse->hasSubLinks;
    context.inserted_sublink = root->parse->hasSubLinks;
    return flatten_join_alias_vars_mutator(node, &context);
}
