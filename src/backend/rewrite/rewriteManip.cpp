/*
 * Query-tree manipulation for rewriting: level-aware renumbering, reference
 * tests, detection walkers, substitution of references and added conditions.
 */
#include "corvex.h"

#include "rewrite/rewriteManip.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "parser/parse_coerce.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parsetree.h"

#include <cstring>

namespace {

/* ---- detection ---- */

struct AggLevelContext {
    // Only the locating walker writes this. It stays -1 when no aggregate of the wanted level has
    // a known location.
    int agg_location;
    int sublevels_up; /* the wanted level plus the current depth */
};

// A true result ends the generic walk, so the first match decides. The level compared moves with
// the nesting: a search for level 0 tests for agglevelsup 1 inside a sub-select, since an
// aggregate there with level 1 belongs to the query outside it.
bool contain_aggs_of_level_walker(Node *node, void *ctx)
{
    auto *context = static_cast<AggLevelContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Aggref)) {
        if ((int) ((Aggref *) node)->agglevelsup == context->sublevels_up)
            return true;
        /* an aggregate of another level: its arguments may still hold one of ours */
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, contain_aggs_of_level_walker, context, 0);
        // The depth goes back down even after a hit. The context is shared by the whole walk, so a
        // missed decrement would make later siblings compare against a level one too deep.
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, contain_aggs_of_level_walker, context);
}

bool locate_agg_of_level_walker(Node *node, void *ctx)
{
    auto *context = static_cast<AggLevelContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Aggref)) {
        const Aggref *agg = (const Aggref *) node;
        // A matching aggregate with a negative (unknown) location does not end the search. The
        // walk goes on through its arguments and the nodes after it, which may still yield a
        // usable position.
        if ((int) agg->agglevelsup == context->sublevels_up && agg->location >= 0) {
            context->agg_location = agg->location;
            return true;
        }
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, locate_agg_of_level_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, locate_agg_of_level_walker, context);
}

/* Sub-selects are not entered: the generic walker hands their Query over, which ends here. */
bool contain_windowfuncs_walker(Node *node, void *)
{
    if (node == nullptr)
        return false;
    // No level is compared: as nested queries are not entered, a hit belongs to the query level
    // being searched.
    if (IsA(node, WindowFunc))
        return true;
    return expression_tree_walker(node, contain_windowfuncs_walker, nullptr);
}

bool locate_windowfunc_walker(Node *node, void *ctx)
{
    if (node == nullptr)
        return false;
    // A window function without a known location is passed over, so the search can still find one
    // that has a position to report.
    if (IsA(node, WindowFunc) && ((WindowFunc *) node)->location >= 0) {
        *static_cast<int *>(ctx) = ((WindowFunc *) node)->location;
        return true;
    }
    return expression_tree_walker(node, locate_windowfunc_walker, ctx);
}

bool checkExprHasSubLink_walker(Node *node, void *)
{
    if (node == nullptr)
        return false;
    if (IsA(node, SubLink))
        return true;
    return expression_tree_walker(node, checkExprHasSubLink_walker, nullptr);
}

/* ---- renumbering ---- */

/* A new set with every member moved up by offset. */
Bitmapset *offset_relid_set(Bitmapset *relids, int offset)
{
    Bitmapset *result = nullptr;
    // bms_first_member removes each member it returns, so the loop has to consume a copy or the
    // caller's set would end up empty. With offset 4, {1,3} becomes {5,7}; an empty set gives a
    // null result.
    Bitmapset *tmp = bms_copy(relids);
    int rtindex;
    while ((rtindex = bms_first_member(tmp)) >= 0)
        result = bms_add_member(result, rtindex + offset);
    bms_free(tmp);
    return result;
}

/* A copy of the set with oldrelid replaced by newrelid; the set itself when oldrelid is absent. */
Bitmapset *adjust_relid_set(Bitmapset *relids, int oldrelid, int newrelid)
{
    if (!bms_is_member(oldrelid, relids))
        return relids;
    // Copied first because the delete and add calls may modify their input. Replacing 2 by 5 in
    // {1,2} gives {1,5}; if newrelid is already a member the set shrinks, as when 2 becomes 1 and
    // {1} remains.
    relids = bms_copy(relids);
    relids = bms_del_member(relids, oldrelid);
    return bms_add_member(relids, newrelid);
}

struct OffsetVarNodesContext {
    int offset;
    int sublevels_up;
};

// Edits the tree in place and has no case that stops the walk early. A node reachable by two paths
// would be shifted twice, so the tree must not share nodes that hold range table indexes.
bool OffsetVarNodes_walker(Node *node, void *ctx)
{
    auto *context = static_cast<OffsetVarNodesContext *>(ctx);
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_Var: {
        Var *var = (Var *) node;
        // Only references to the level being renumbered move. Starting at level 0, a Var inside a
        // sub-select must have varlevelsup 1 to match; its level 0 Vars index the sub-select's own
        // range table.
        if ((int) var->varlevelsup == context->sublevels_up) {
            var->varno += context->offset;
            var->varnoold += context->offset;
        }
        return false;
    }
    case T_CurrentOfExpr:
        // This node has no level field and names a relation of the query it stands in, so it is
        // changed only while the walk is at the target level. The same holds for RangeTblRef,
        // JoinExpr and AppendRelInfo below.
        if (context->sublevels_up == 0)
            ((CurrentOfExpr *) node)->cvarno += context->offset;
        return false;
    case T_RangeTblRef:
        if (context->sublevels_up == 0)
            ((RangeTblRef *) node)->rtindex += context->offset;
        return false;
    case T_JoinExpr: {
        JoinExpr *j = (JoinExpr *) node;
        // An rtindex of 0 means the join has no range table entry, and adding the offset would
        // invent a reference. The case then breaks instead of returning, because the join's arms
        // and conditions still need the walk.
        if (j->rtindex != 0 && context->sublevels_up == 0)
            j->rtindex += context->offset;
        break;
    }
    case T_PlaceHolderVar: {
        PlaceHolderVar *phv = (PlaceHolderVar *) node;
        // Just the relid set is handled here; the Vars in the contained expression are shifted by
        // the walk that follows.
        if ((int) phv->phlevelsup == context->sublevels_up)
            phv->phrels = offset_relid_set(phv->phrels, context->offset);
        break;
    }
    case T_AppendRelInfo: {
        AppendRelInfo *appinfo = (AppendRelInfo *) node;
        if (context->sublevels_up == 0) {
            appinfo->parent_relid += context->offset;
            appinfo->child_relid += context->offset;
        }
        break;
    }
    case T_Query: {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, OffsetVarNodes_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    default:
        break;
    }
    return expression_tree_walker(node, OffsetVarNodes_walker, context);
}

struct ChangeVarNodesContext {
    int rt_index;
    int new_index;
    int sublevels_up;
};

// Same in-place walk as OffsetVarNodes_walker, but it changes one index: with 2 to 5, references
// to entry 2 become 5 and those to entry 3 stay. If new_index was in use already, both groups of
// references merge and cannot be separated afterwards.
bool ChangeVarNodes_walker(Node *node, void *ctx)
{
    auto *context = static_cast<ChangeVarNodesContext *>(ctx);
    if (node == nullptr)
        return false;
    // Unsigned copies for the fields that are compared as unsigned, such as varno and rti.
    // RangeTblRef and JoinExpr are compared with the signed context values directly.
    const uint32 old_index = (uint32) context->rt_index;
    const uint32 new_index = (uint32) context->new_index;
    switch (nodeTag(node)) {
    case T_Var: {
        Var *var = (Var *) node;
        if ((int) var->varlevelsup == context->sublevels_up && var->varno == old_index) {
            var->varno = new_index;
            var->varnoold = new_index;
        }
        return false;
    }
    case T_CurrentOfExpr: {
        CurrentOfExpr *cexpr = (CurrentOfExpr *) node;
        if (context->sublevels_up == 0 && cexpr->cvarno == old_index)
            cexpr->cvarno = new_index;
        return false;
    }
    case T_RangeTblRef: {
        RangeTblRef *rtr = (RangeTblRef *) node;
        if (context->sublevels_up == 0 && rtr->rtindex == context->rt_index)
            rtr->rtindex = context->new_index;
        return false;
    }
    case T_JoinExpr: {
        JoinExpr *j = (JoinExpr *) node;
        if (context->sublevels_up == 0 && j->rtindex == context->rt_index)
            j->rtindex = context->new_index;
        break;
    }
    case T_PlaceHolderVar: {
        PlaceHolderVar *phv = (PlaceHolderVar *) node;
        if ((int) phv->phlevelsup == context->sublevels_up)
            phv->phrels = adjust_relid_set(phv->phrels, context->rt_index, context->new_index);
        break;
    }
    case T_PlanRowMark: {
        PlanRowMark *rowmark = (PlanRowMark *) node;
        if (context->sublevels_up == 0) {
            // The two indexes are tested independently because both can hold the old value; an
            // else here would leave prti pointing at the old entry.
            if (rowmark->rti == old_index)
                rowmark->rti = new_index;
            if (rowmark->prti == old_index)
                rowmark->prti = new_index;
        }
        return false;
    }
    case T_AppendRelInfo: {
        AppendRelInfo *appinfo = (AppendRelInfo *) node;
        if (context->sublevels_up == 0) {
            if (appinfo->parent_relid == old_index)
                appinfo->parent_relid = new_index;
            if (appinfo->child_relid == old_index)
                appinfo->child_relid = new_index;
        }
        break;
    }
    case T_Query: {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, ChangeVarNodes_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    default:
        break;
    }
    return expression_tree_walker(node, ChangeVarNodes_walker, context);
}

struct IncrementVarSublevelsUpContext {
    // Added to each level field that reaches the threshold.
    int delta_sublevels_up;
    // Lowest level that counts as pointing outside the tree being moved; it rises by one for each
    // nested query entered.
    int min_sublevels_up;
};

// Adjusts levels in place when an expression moves to another nesting depth. With delta 2 and
// minimum 0, a top-level Var goes from level 0 to 2. Inside a sub-select the minimum is 1, so a
// local Var at level 0 stays and one at level 1 becomes 3.
bool IncrementVarSublevelsUp_walker(Node *node, void *ctx)
{
    auto *context = static_cast<IncrementVarSublevelsUpContext *>(ctx);
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_Var: {
        Var *var = (Var *) node;
        if ((int) var->varlevelsup >= context->min_sublevels_up)
            var->varlevelsup += context->delta_sublevels_up;
        return false;
    }
    case T_CurrentOfExpr:
        /* a cursor names a relation of this level: it cannot move to another */
        if (context->min_sublevels_up == 0)
            elog(ERROR, "cannot push down CurrentOfExpr");
        return false;
    case T_Aggref: {
        Aggref *agg = (Aggref *) node;
        // The arguments are still walked after this, since Vars in them need the same shift as the
        // aggregate itself.
        if ((int) agg->agglevelsup >= context->min_sublevels_up)
            agg->agglevelsup += context->delta_sublevels_up;
        break;
    }
    case T_PlaceHolderVar: {
        PlaceHolderVar *phv = (PlaceHolderVar *) node;
        if ((int) phv->phlevelsup >= context->min_sublevels_up)
            phv->phlevelsup += context->delta_sublevels_up;
        break;
    }
    case T_RangeTblEntry: {
        RangeTblEntry *rte = (RangeTblEntry *) node;
        // A reference to a WITH query counts levels just as a Var does. The walker gets to see
        // range table entries only because its callers pass WALK_VISIT_RTES; without that flag
        // these references would keep their old level.
        if (rte->rtekind == RE_CTE && (int) rte->ctelevelsup >= context->min_sublevels_up)
            rte->ctelevelsup += context->delta_sublevels_up;
        // The entry's contents, such as a subquery, are left to the range table walk, which
        // continues after a false result.
        return false;
    }
    case T_Query: {
        context->min_sublevels_up++;
        bool result = query_tree_walker((Query *) node, IncrementVarSublevelsUp_walker, context, WALK_VISIT_RTES);
        context->min_sublevels_up--;
        return result;
    }
    default:
        break;
    }
    return expression_tree_walker(node, IncrementVarSublevelsUp_walker, context);
}

struct RangeTableEntryUsedContext {
    int rt_index;
    int attno; /* attribute_used only */
    int sublevels_up;
};

// Read-only counterpart of ChangeVarNodes_walker: it applies the same level rules to Vars,
// cursors, range table references and joins, and stops at the first hit.
bool rangeTableEntry_used_walker(Node *node, void *ctx)
{
    auto *context = static_cast<RangeTableEntryUsedContext *>(ctx);
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_Var: {
        const Var *var = (const Var *) node;
        return (int) var->varlevelsup == context->sublevels_up && (int) var->varno == context->rt_index;
    }
    case T_CurrentOfExpr:
        return context->sublevels_up == 0 && (int) ((CurrentOfExpr *) node)->cvarno == context->rt_index;
    case T_RangeTblRef:
        return context->sublevels_up == 0 && ((RangeTblRef *) node)->rtindex == context->rt_index;
    case T_JoinExpr:
        if (context->sublevels_up == 0 && ((JoinExpr *) node)->rtindex == context->rt_index)
            return true;
        break;
    case T_Query: {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, rangeTableEntry_used_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    default:
        break;
    }
    return expression_tree_walker(node, rangeTableEntry_used_walker, context);
}

// Looks at Vars alone; a range table reference or a join does not count as use of a column.
bool attribute_used_walker(Node *node, void *ctx)
{
    auto *context = static_cast<RangeTableEntryUsedContext *>(ctx);
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        // The column number must match exactly. A whole-row Var has varattno 0, so a search for
        // column 3 does not report it; callers that care about whole-row use must ask for 0 as
        // well.
        return (int) var->varlevelsup == context->sublevels_up && (int) var->varno == context->rt_index &&
               var->varattno == context->attno;
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, attribute_used_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, attribute_used_walker, context);
}

/* ---- substitution ---- */

Node *replace_rte_variables_mutator_cb(Node *node, void *ctx)
{
    // Adapts the typed mutator to the untyped context signature of the generic tree functions, so
    // the recursion passes through here.
    return replace_rte_variables_mutator(node, static_cast<replace_rte_variables_context *>(ctx));
}

struct ResolveNewContext {
    RangeTblEntry *target_rte;
    List *targetlist;
    CommandType event;
    // Read only for an Update event.
    int update_varno;
};

Node *ResolveNew_callback(Var *var, replace_rte_variables_context *context)
{
    auto *rcon = static_cast<ResolveNewContext *>(context->callback_arg);

    if (var->varattno == 0) {
        /* A whole-row reference becomes a ROW of the substituted columns. */
        List *colnames = NIL;
        List *fields = NIL;
        // The generated column Vars keep this reference's index and level, so the mutator
        // recognizes them below. Dropped columns are included for a named row type, whose fields
        // must line up with its physical columns, and left out for RECORD.
        expandRTE(rcon->target_rte, (int) var->varno, (int) var->varlevelsup, var->location,
                  var->vartype != RECORDOID, &colnames, &fields);
        // Sends each column Var back through this callback to get its substitute. This does not
        // loop, because the new Vars have nonzero column numbers and take the branch below.
        fields = (List *) replace_rte_variables_mutator((Node *) fields, context);
        RowExpr *rowexpr = makeNode(RowExpr);
        rowexpr->args = fields;
        rowexpr->row_typeid = var->vartype;
        rowexpr->row_format = COERCIONFORM_IMPLICIT_CAST;
        rowexpr->colnames = colnames;
        rowexpr->location = var->location;
        return (Node *) rowexpr;
    }

    TargetEntry *tle = get_tle_by_resno(rcon->targetlist, var->varattno);
    if (tle == nullptr || tle->resjunk) {
        if (rcon->event == CommandType::Update) {
            /* An UPDATE leaves an unassigned column as it was in the updated row. */
            Var *copy = copyObject(var);
            // Column number and level are kept; only the range table entry changes, so the
            // reference still reaches the proper query from inside a sub-select.
            copy->varno = (uint32) rcon->update_varno;
            copy->varnoold = (uint32) rcon->update_varno;
            return (Node *) copy;
        }
        // A missing column in other events becomes a typed NULL. Passing it through
        // coerce_to_domain means that, for a domain type, the domain's constraints apply to that
        // NULL too.
        Node *null = (Node *) makeNullConst(var->vartype, var->vartypmod, var->varcollid);
        return coerce_to_domain(null, InvalidOid, -1, var->vartype, COERCIONFORM_IMPLICIT_CAST, -1, false, false);
    }
    // The target expression is written relative to its own query, so it must be raised by the
    // level of the Var it replaces: for a Var at level 2, a level 0 reference in it becomes 2. The
    // copy is needed because several Vars may use the same entry and the increment edits in place.
    Node *newnode = (Node *) copyObject(tle->expr);
    if (var->varlevelsup > 0)
        IncrementVarSublevelsUp(newnode, (int) var->varlevelsup, 0);
    return newnode;
}

struct MapVariableAttnosContext {
    int target_varno;
    int sublevels_up;
    const int16 *attno_map;
    int map_length;
    // Whole-row references are reported here, not converted; the caller decides what to do with
    // them.
    bool *found_whole_row;
};

// Builds a new tree in which user columns are renumbered through the map. With the map {2,0,1},
// column 1 becomes 2 and column 3 becomes 1, while columns 2 and 4 raise the error. System
// columns, with negative numbers, keep theirs.
Node *map_variable_attnos_mutator(Node *node, void *ctx)
{
    auto *context = static_cast<MapVariableAttnosContext *>(ctx);
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        if ((int) var->varno == context->target_varno && (int) var->varlevelsup == context->sublevels_up) {
            Var *newvar = copyObject(var);
            int attno = var->varattno;
            if (attno > 0) {
                // The length test has to come first, as it keeps the array read within the map. A
                // zero entry marks a column with no counterpart.
                if (attno > context->map_length || context->attno_map[attno - 1] == 0)
                    elog(ERROR, "unexpected varattno %d in expression to be mapped", attno);
                newvar->varattno = newvar->varoattno = context->attno_map[attno - 1];
            } else if (attno == 0) {
                *context->found_whole_row = true;
            }
            return (Node *) newvar;
        }
    } else if (IsA(node, Query)) {
        context->sublevels_up++;
        Query *newnode = query_tree_mutator((Query *) node, map_variable_attnos_mutator, context, 0);
        context->sublevels_up--;
        return (Node *) newnode;
    }
    return expression_tree_mutator(node, map_variable_attnos_mutator, context);
}

} // namespace

bool checkExprHasAggs(Node *node)
{
    return contain_aggs_of_level(node, 0);
}

bool contain_aggs_of_level(Node *node, int levelsup)
{
    AggLevelContext context = {-1, levelsup};
    // When node is itself a Query, the walk starts with its parts and bypasses the walker's Query
    // case. Its own aggregates are therefore at depth 0, not 1.
    return query_or_expression_tree_walker(node, contain_aggs_of_level_walker, &context, 0);
}

int locate_agg_of_level(Node *node, int levelsup)
{
    AggLevelContext context = {-1, levelsup};
    (void) query_or_expression_tree_walker(node, locate_agg_of_level_walker, &context, 0);
    return context.agg_location;
}

bool checkExprHasWindowFuncs(Node *node)
{
    return query_or_expression_tree_walker(node, contain_windowfuncs_walker, nullptr, 0);
}

int locate_windowfunc(Node *node)
{
    int location = -1;
    (void) query_or_expression_tree_walker(node, locate_windowfunc_walker, &location, 0);
    return location;
}

bool checkExprHasSubLink(Node *node)
{
    // Subqueries in the range table and WITH queries have hasSubLinks flags of their own, so
    // sub-links in them do not count for the query examined.
    return query_or_expression_tree_walker(node, checkExprHasSubLink_walker, nullptr,
                                           WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
}

void OffsetVarNodes(Node *node, int offset, int sublevels_up)
{
    OffsetVarNodesContext context = {offset, sublevels_up};
    // A top-level Query is opened here because handing it to the walker would raise the depth by
    // one and miss its own references. resultRelation and rowMarks are changed by hand, as the
    // walker has no case for them.
    if (node != nullptr && IsA(node, Query)) {
        Query *qry = (Query *) node;
        /* The query's own references count only when it is the level being renumbered. */
        if (sublevels_up == 0) {
            if (qry->resultRelation != 0)
                qry->resultRelation += offset;
            const ListItem *l;
            foreach (l, qry->rowMarks)
                ((RowMarkClause *) lfirst(l))->rti += offset;
        }
        query_tree_walker(qry, OffsetVarNodes_walker, &context, 0);
    } else {
        OffsetVarNodes_walker(node, &context);
    }
}

void ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up)
{
    ChangeVarNodesContext context = {rt_index, new_index, sublevels_up};
    if (node != nullptr && IsA(node, Query)) {
        Query *qry = (Query *) node;
        if (sublevels_up == 0) {
            // Tested apart from the row marks, since a relation can be both the target and locked.
            if (qry->resultRelation == rt_index)
                qry->resultRelation = new_index;
            const ListItem *l;
            foreach (l, qry->rowMarks) {
                RowMarkClause *rc = (RowMarkClause *) lfirst(l);
                if ((int) rc->rti == rt_index)
                    rc->rti = (uint32) new_index;
            }
        }
        query_tree_walker(qry, ChangeVarNodes_walker, &context, 0);
    } else {
        ChangeVarNodes_walker(node, &context);
    }
}

void IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up)
{
    IncrementVarSublevelsUpContext context = {delta_sublevels_up, min_sublevels_up};
    query_or_expression_tree_walker(node, IncrementVarSublevelsUp_walker, &context, WALK_VISIT_RTES);
}

void IncrementVarSublevelsUp_rtable(List *rtable, int delta_sublevels_up, int min_sublevels_up)
{
    IncrementVarSublevelsUpContext context = {delta_sublevels_up, min_sublevels_up};
    // For a bare range table there is no Query node to enter, so min_sublevels_up is relative to
    // the query that owns the list.
    range_table_walker(rtable, IncrementVarSublevelsUp_walker, &context, WALK_VISIT_RTES);
}

bool rangeTableEntry_used(Node *node, int rt_index, int sublevels_up)
{
    RangeTableEntryUsedContext context = {rt_index, 0, sublevels_up};
    return query_or_expression_tree_walker(node, rangeTableEntry_used_walker, &context, 0);
}

bool attribute_used(Node *node, int rt_index, int attno, int sublevels_up)
{
    RangeTableEntryUsedContext context = {rt_index, attno, sublevels_up};
    return query_or_expression_tree_walker(node, attribute_used_walker, &context, 0);
}

Node *replace_rte_variables_mutator(Node *node, replace_rte_variables_context *context)
{
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if ((int) var->varno == context->target_varno && (int) var->varlevelsup == context->sublevels_up) {
            // The replacement is returned without being walked again. References in it that carry
            // target_varno are thus left alone, and a callback may return such a Var without
            // causing endless substitution.
            Node *newnode = context->callback(var, context);
            // Once the flag is set, further replacements need no search.
            if (!context->inserted_sublink)
                context->inserted_sublink = checkExprHasSubLink(newnode);
            return newnode;
        }
    } else if (IsA(node, CurrentOfExpr)) {
        const CurrentOfExpr *cexpr = (const CurrentOfExpr *) node;
        /* The mutator is replace_rte_variables' walk, whose error this is. */
        if ((int) cexpr->cvarno == context->target_varno && context->sublevels_up == 0)
            ereport_as(
                "replace_rte_variables", ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("WHERE CURRENT OF on a view is not implemented")));
    } else if (IsA(node, Query)) {
        /* A sub-query records the sub-links brought into it itself. */
        bool save_inserted_sublink = context->inserted_sublink;
        // Starting from the sub-query's existing flag skips needless searches when it already has
        // sub-links.
        context->inserted_sublink = ((Query *) node)->hasSubLinks;
        context->sublevels_up++;
        Query *newnode = query_tree_mutator((Query *) node, replace_rte_variables_mutator_cb, context, 0);
        newnode->hasSubLinks |= context->inserted_sublink;
        // The outer value comes back because a sub-link placed in the sub-query is recorded there
        // and must not mark the enclosing query.
        context->inserted_sublink = save_inserted_sublink;
        context->sublevels_up--;
        return (Node *) newnode;
    }
    return expression_tree_mutator(node, replace_rte_variables_mutator_cb, context);
}

// Replaces the Vars of one range table entry with whatever the callback returns, and keeps
// hasSubLinks truthful for the query that receives them. outer_hasSubLinks serves a bare
// expression, whose owning query is not at hand; it may be null if no replacement brings in a
// sub-link.
Node *replace_rte_variables(Node *node, int target_varno, int sublevels_up, replace_rte_variables_callback callback,
                            void *callback_arg, bool *outer_hasSubLinks)
{
    replace_rte_variables_context context;
    context.callback = callback;
    context.callback_arg = callback_arg;
    context.target_varno = target_varno;
    context.sublevels_up = sublevels_up;
    if (node != nullptr && IsA(node, Query))
        context.inserted_sublink = ((Query *) node)->hasSubLinks;
    else if (outer_hasSubLinks != nullptr)
        context.inserted_sublink = *outer_hasSubLinks;
    else
        context.inserted_sublink = false;

    Node *result = query_or_expression_tree_mutator(node, replace_rte_variables_mutator_cb, &context, 0);

    // An unrecorded sub-link would leave the owning query's flag false, so later steps relying on
    // it would overlook the sub-link. With neither a Query nor a caller's flag to set, the call
    // fails instead.
    if (context.inserted_sublink) {
        if (result != nullptr && IsA(result, Query))
            ((Query *) result)->hasSubLinks = true;
        else if (outer_hasSubLinks != nullptr)
            *outer_hasSubLinks = true;
        else
            elog(ERROR, "replace_rte_variables inserted a SubLink, but has noplace to record it");
    }
    return result;
}

// The context lives on this stack frame, which is enough because the substitution finishes before
// the call returns.
Node *ResolveNew(Node *node, int target_varno, int sublevels_up, RangeTblEntry *target_rte, List *targetlist,
                 CommandType event, int update_varno, bool *outer_hasSubLinks)
{
    ResolveNewContext context = {target_rte, targetlist, event, update_varno};
    return replace_rte_variables(node, target_varno, sublevels_up, ResolveNew_callback, &context,
                                 outer_hasSubLinks);
}

// Leaves the input tree unmodified. found_whole_row must not be null, as it is written on every
// call.
Node *map_variable_attnos(Node *node, int target_varno, int sublevels_up, const int16 *attno_map, int map_length,
                          bool *found_whole_row)
{
    MapVariableAttnosContext context = {target_varno, sublevels_up, attno_map, map_length, found_whole_row};
    *found_whole_row = false;
    return query_or_expression_tree_mutator(node, map_variable_attnos_mutator, &context, 0);
}

void AddQual(Query *parsetree, Node *qual)
{
    // Tested before the statement kind, so a utility or set-operation query passes without error
    // when there is no condition to add.
    if (qual == nullptr)
        return;
    if (parsetree->commandType == CommandType::Utility) {
        /* A NOTIFY action of a conditional rule is sent unconditionally. */
        if (parsetree->utilityStmt != nullptr && IsA(parsetree->utilityStmt, NotifyStmt))
            return;
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("conditional utility statements are not implemented")));
    }
    if (parsetree->setOperations != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));

    // The caller may add one condition to several queries; a private copy keeps later in-place
    // renumbering of one from reaching the others.
    Node *copy = (Node *) copyObject(qual);
    // The new condition is ANDed with the existing WHERE clause, or becomes the clause if there
    // was none.
    parsetree->jointree->quals = make_and_qual(parsetree->jointree->quals, copy);
    // Searching the added copy is enough, since the flag already accounts for the earlier
    // conditions.
    if (!parsetree->hasSubLinks)
        parsetree->hasSubLinks = checkExprHasSubLink(copy);
}

void AddInvertedQual(Query *parsetree, Node *qual)
{
    if (qual == nullptr)
        return;
    BooleanTest *invqual = makeNode(BooleanTest);
    invqual->arg = (Expr *) qual;
    // IS NOT TRUE differs from NOT when the condition is null: NOT would also give null and reject
    // the row, while this test gives true. Each row thus satisfies either the condition or its
    // inverse.
    invqual->booltesttype = BOOLTEST_IS_NOT_TRUE;
    // AddQual copies the whole test, so the caller's qual is not linked into the query.
    AddQual(parsetree, (Node *) invqual);
}

namespace {

/* Whether the range table begins with the rule placeholders "old" and "new". */
bool holds_rule_placeholders(const Query *query)
{
    // Both placeholder positions are fetched below, so a shorter range table has to be ruled out
    // first.
    if (list_length(query->rtable) < 2)
        return false;
    const RangeTblEntry *oldrte = rt_fetch(PRS2_OLD_VARNO, query->rtable);
    const RangeTblEntry *newrte = rt_fetch(PRS2_NEW_VARNO, query->rtable);
    return strcmp(oldrte->eref->aliasname, "old") == 0 && strcmp(newrte->eref->aliasname, "new") == 0;
}

} // namespace

// Finds the query that holds the rule placeholders: the statement itself, or the source SELECT of
// an INSERT. When it is that SELECT, subquery_ptr receives the address of the slot holding it, so
// the caller can put another query in its place; otherwise it receives null.
Query *getInsertSelectQuery(Query *parsetree, Query ***subquery_ptr)
{
    if (subquery_ptr != nullptr)
        *subquery_ptr = nullptr;
    if (parsetree == nullptr || parsetree->commandType != CommandType::Insert)
        return parsetree;
    // An INSERT that has the placeholders in its own range table needs no descent.
    if (holds_rule_placeholders(parsetree))
        return parsetree;

    // From here on the INSERT must read from exactly one subquery. Each check protects the step
    // after it: one item before taking the first, a range table reference before using its index,
    // a SELECT before reading its range table.
    if (list_length(parsetree->jointree->fromlist) != 1)
        elog(ERROR, "expected to find SELECT subquery");
    Node *item = (Node *) linitial(parsetree->jointree->fromlist);
    if (!IsA(item, RangeTblRef))
        elog(ERROR, "expected to find SELECT subquery");
    RangeTblEntry *selectrte = rt_fetch(((RangeTblRef *) item)->rtindex, parsetree->rtable);
    Query *selectquery = selectrte->subquery;
    if (selectquery == nullptr || !IsA(selectquery, Query) || selectquery->commandType != CommandType::Select)
        elog(ERROR, "expected to find SELECT subquery");
    if (!holds_rule_placeholders(selectquery))
        elog(ERROR, "could not find rule placeholders");
    // Set only after the checks have passed, and pointing into the range table entry, so it is
    // usable as long as that entry exists.
    if (subquery_ptr != nullptr)
        *subquery_ptr = &selectrte->subquery;
    return selectquery;
}
