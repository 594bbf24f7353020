/*
 * Reshaping the join tree of a query level before its joins are planned:
 * sub-links pulled up into joins, simple sub-queries merged into the parent,
 * UNION ALL as append relations, outer joins reduced; and join-tree
 * questions.
 */
#include "corvex.h"

#include "optimizer/prep.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "optimizer/placeholder.h"
#include "optimizer/subselect.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "utils/memutils.h"

#include <initializer_list>

namespace {

// Context of a walk that replaces one range table index, varno, by a set of others inside
// place-holder nodes. sublevels_up counts the Query nodes the walk is currently inside, so a
// place-holder is changed only if its phlevelsup points back to the level where the walk began.
struct substitute_multiple_relids_context {
    int varno;
    int sublevels_up;
    Bitmapset *subrelids;
};

bool substitute_multiple_relids_walker(Node *node, substitute_multiple_relids_context *context);

bool substitute_multiple_relids_walker_cb(Node *node, void *context)
{
    return substitute_multiple_relids_walker(node, static_cast<substitute_multiple_relids_context *>(context));
}

// Nodes are edited in place. No branch produces true by itself, since a true result would end the
// tree walk before the remaining place-holders were reached.
bool substitute_multiple_relids_walker(Node *node, substitute_multiple_relids_context *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, PlaceHolderVar)) {
        auto *phv = (PlaceHolderVar *) node;
        if ((int) phv->phlevelsup == context->sublevels_up && bms_is_member(context->varno, phv->phrels)) {
            // With varno 3 and subrelids {5,6}, a set {2,3} becomes {2,5,6}. The union is taken
            // first because it builds a new set; the deletion then works on that one and not on a
            // set another node may share.
            phv->phrels = bms_union(phv->phrels, context->subrelids);
            phv->phrels = bms_del_member(phv->phrels, context->varno);
        }
        /* fall through to the contained expression */
    }
    if (IsA(node, Query)) {
        // Inside a nested query, a place-holder of the starting level carries a phlevelsup one
        // higher, so the counter follows the nesting. It must be lowered again before returning,
        // or siblings visited later would be compared at the wrong depth.
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, substitute_multiple_relids_walker_cb, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, substitute_multiple_relids_walker_cb, context);
}

} // namespace

// Depth-first search that returns the tree's own node, not a copy: a RangeTblRef for a base
// relation, a JoinExpr for a join. relid must be a real index, as joins without a range table
// entry carry rtindex 0. A missing index gives null, and the caller decides whether that is an
// error.
Node *find_jointree_node_for_rel(Node *jtnode, int relid)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef))
        return ((RangeTblRef *) jtnode)->rtindex == relid ? jtnode : nullptr;
    if (IsA(jtnode, FromExpr)) {
        const ListItem *l;
        foreach (l, ((FromExpr *) jtnode)->fromlist) {
            if (Node *found = find_jointree_node_for_rel((Node *) lfirst(l), relid))
                return found;
        }
        return nullptr;
    }
    if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        if (j->rtindex == relid)
            return jtnode;
        if (Node *found = find_jointree_node_for_rel(j->larg, relid))
            return found;
        return find_jointree_node_for_rel(j->rarg, relid);
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return nullptr;
}

// For a FROM list holding relation 1 and a join with index 5 over relations 2 and 3, the result is
// {1,2,3}, or {1,2,3,5} with include_joins. Each recursive call returns a set of its own, so
// bms_join may use up its inputs. An empty tree gives the null set.
Bitmapset *get_relids_in_jointree(Node *jtnode, bool include_joins)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef))
        return bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
    if (IsA(jtnode, FromExpr)) {
        Bitmapset *result = nullptr;
        const ListItem *l;
        foreach (l, ((FromExpr *) jtnode)->fromlist)
            result = bms_join(result, get_relids_in_jointree((Node *) lfirst(l), include_joins));
        return result;
    }
    if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        Bitmapset *result =
            bms_join(get_relids_in_jointree(j->larg, include_joins), get_relids_in_jointree(j->rarg, include_joins));
        if (include_joins && j->rtindex != 0)
            result = bms_add_member(result, j->rtindex);
        return result;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return nullptr;
}

// The base relations below one join, without the indexes of any joins. An index that is not in the
// current join tree raises an error, so an empty result cannot be mistaken for a missing join.
Bitmapset *get_relids_for_join(PlannerInfo *root, int joinrelid)
{
    Node *jtnode = find_jointree_node_for_rel((Node *) root->parse->jointree, joinrelid);
    if (jtnode == nullptr)
        elog(ERROR, "could not find join node %d", joinrelid);
    return get_relids_in_jointree(jtnode, false);
}

void substitute_multiple_relids(Node *node, int varno, Bitmapset *subrelids)
{
    substitute_multiple_relids_context context{varno, 0, subrelids};
    /* a Query is walked at its own level, not as a sub-query */
    query_or_expression_tree_walker(node, substitute_multiple_relids_walker_cb, &context, 0);
}

// Brings append relation entries up to date after relation varno has been replaced by the contents
// of its sub-query. varno may be a child but not a parent, because a UNION ALL parent keeps its
// own entry and is not merged away.
void fix_append_rel_relids(List *append_rel_list, int varno, Bitmapset *subrelids)
{
    int subvarno = -1;
    const ListItem *l;
    foreach (l, append_rel_list) {
        auto *appinfo = (AppendRelInfo *) lfirst(l);
        Assert(appinfo->parent_relid != (Index) varno);
        if (appinfo->child_relid == (Index) varno) {
            // The single member is looked up only once an entry really names varno as its child. A
            // sub-query merged outside an append relation may leave several relations in
            // subrelids, which is fine as long as no entry needs them reduced to one; for append
            // members, is_safe_append_member ensures there is just one.
            if (subvarno < 0)
                subvarno = bms_singleton_member(subrelids);
            appinfo->child_relid = subvarno;
        }
        substitute_multiple_relids((Node *) appinfo->translated_vars, varno, subrelids);
    }
}


/* ---- sub-links as joins ---- */

namespace {

// Declared ahead because the two functions call each other: converting a sub-link brings in a new
// right-hand tree, which has to be searched for further sub-links.
Node *pull_up_sublinks_jointree_recurse(PlannerInfo *root, Node *jtnode, Bitmapset **relids);

/*
 * The qualification node with convertible sub-links removed; each
 * conversion puts its join at *jtlink1 (or *jtlink2, for the second set of
 * available relations).
 */
Node *pull_up_sublinks_qual_recurse(PlannerInfo *root, Node *node, Node **jtlink1, Bitmapset *available_rels1,
                                    Node **jtlink2, Bitmapset *available_rels2)
{
    if (node == nullptr)
        return nullptr;
    if (IsA(node, SubLink)) {
        auto *sublink = (SubLink *) node;
        // The first link is tried before the second. The second exists only where the condition
        // belongs to a join with two inputs open to further joins, and a null set of relations
        // marks it as absent.
        for (int attempt = 0; attempt < 2; attempt++) {
            Node **jtlink = attempt == 0 ? jtlink1 : jtlink2;
            Bitmapset *available = attempt == 0 ? available_rels1 : available_rels2;
            if (attempt == 1 && available == nullptr)
                break;
            JoinExpr *j = nullptr;
            if (sublink->subLinkType == SUBLINK_ANY)
                j = convert_ANY_sublink_to_join(root, sublink, available);
            else if (sublink->subLinkType == SUBLINK_EXISTS)
                j = convert_EXISTS_sublink_to_join(root, sublink, false, available);
            if (j == nullptr)
                continue;
            // The new join takes the tree at the link as its left input and then stands in its
            // place, so conversions stack up. For FROM t with two EXISTS conditions, the link
            // moves from t to J1(t, s1) and then to J2(J1(t, s1), s2).
            j->larg = *jtlink;
            *jtlink = (Node *) j;
            Bitmapset *child_rels;
            // The right input is processed before the join's condition because that step yields
            // child_rels, the relations a sub-link in the condition may use when it is attached on
            // the right.
            j->rarg = pull_up_sublinks_jointree_recurse(root, j->rarg, &child_rels);
            /* sub-links in the test itself may go to either input */
            j->quals = pull_up_sublinks_qual_recurse(root, j->quals, &j->larg, available, &j->rarg, child_rels);
            // Null tells the caller that the join now enforces this condition completely, so
            // nothing is left to test as a filter.
            return nullptr;
        }
        return node;
    }
    if (not_clause(node)) {
        auto *sublink = (SubLink *) get_notclausearg((Expr *) node);
        // Only EXISTS is converted under NOT. A negated ANY test stays a filter: x NOT IN (...)
        // yields NULL, not true, when there is no match but the set contains a NULL, whereas an
        // anti-join would let that row through.
        if (sublink != nullptr && IsA(sublink, SubLink) && sublink->subLinkType == SUBLINK_EXISTS) {
            for (int attempt = 0; attempt < 2; attempt++) {
                Node **jtlink = attempt == 0 ? jtlink1 : jtlink2;
                Bitmapset *available = attempt == 0 ? available_rels1 : available_rels2;
                if (attempt == 1 && available == nullptr)
                    break;
                JoinExpr *j = convert_EXISTS_sublink_to_join(root, sublink, true, available);
                if (j == nullptr)
                    continue;
                j->larg = *jtlink;
                *jtlink = (Node *) j;
                Bitmapset *child_rels;
                // The left input of an anti-join supplies the rows that are returned when no match
                // exists. A sub-link from the condition attached there would remove such rows, so
                // the recursion into the condition is given the right input as its single link.
                j->rarg = pull_up_sublinks_jointree_recurse(root, j->rarg, &child_rels);
                /* under an anti-join only the inner side may take further joins */
                j->quals = pull_up_sublinks_qual_recurse(root, j->quals, &j->rarg, child_rels, nullptr, nullptr);
                return nullptr;
            }
        }
        return node;
    }
    // Each AND argument must hold by itself, so each can become a join independently. All of them
    // share the same links, and later conversions are placed on top of earlier ones.
    if (and_clause(node)) {
        List *newclauses = nullptr;
        const ListItem *l;
        foreach (l, ((BoolExpr *) node)->args) {
            Node *newclause = pull_up_sublinks_qual_recurse(root, (Node *) lfirst(l), jtlink1, available_rels1,
                                                            jtlink2, available_rels2);
            if (newclause != nullptr)
                newclauses = lappend(newclauses, newclause);
        }
        // The result is kept minimal: EXISTS(...) AND a > 1 leaves just a > 1, without a one-armed
        // AND, and if every argument was converted the whole condition disappears.
        if (newclauses == nullptr)
            return nullptr;
        if (list_length(newclauses) == 1)
            return (Node *) linitial(newclauses);
        return (Node *) make_andclause(newclauses);
    }
    // Other nodes, OR among them, are not searched. A sub-link below an OR may be false while the
    // whole condition is true, so a join that drops rows on its account would lose results.
    return node;
}

// Builds the changed tree bottom-up and reports in relids which relations it makes available. The
// condition at each level is handled after the inputs, since a sub-link can only be joined to a
// tree that supplies the relations it refers to.
Node *pull_up_sublinks_jointree_recurse(PlannerInfo *root, Node *jtnode, Bitmapset **relids)
{
    if (jtnode == nullptr) {
        *relids = nullptr;
        return nullptr;
    }
    if (IsA(jtnode, RangeTblRef)) {
        *relids = bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
        return jtnode;
    }
    if (IsA(jtnode, FromExpr)) {
        auto *f = (FromExpr *) jtnode;
        List *newfromlist = nullptr;
        Bitmapset *frelids = nullptr;
        const ListItem *l;
        foreach (l, f->fromlist) {
            Bitmapset *childrelids;
            Node *newchild = pull_up_sublinks_jointree_recurse(root, (Node *) lfirst(l), &childrelids);
            newfromlist = lappend(newfromlist, newchild);
            frelids = bms_join(frelids, childrelids);
        }
        // The new node is created without a condition because the link must point at it before any
        // sub-link is converted. What remains of the condition goes to newf itself, even when
        // jtlink by then points to a join above it, so plain filters stay below the added joins.
        FromExpr *newf = makeFromExpr(newfromlist, nullptr);
        Node *jtlink = (Node *) newf;
        newf->quals = pull_up_sublinks_qual_recurse(root, f->quals, &jtlink, frelids, nullptr, nullptr);
        *relids = frelids;
        return jtlink;
    }
    if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = makeNode(JoinExpr);
        *j = *(JoinExpr *) jtnode; /* flat copy: the input tree is never edited */
        Bitmapset *leftrelids;
        Bitmapset *rightrelids;
        j->larg = pull_up_sublinks_jointree_recurse(root, j->larg, &leftrelids);
        j->rarg = pull_up_sublinks_jointree_recurse(root, j->rarg, &rightrelids);
        // For an inner join, new joins may be stacked above j, in which case jtlink ends up
        // pointing at the topmost one. The outer join cases link into one of j's inputs instead,
        // and jtlink remains j.
        Node *jtlink = (Node *) j;
        switch (j->jointype) {
        case JoinKind::Inner:
            // bms_union builds a separate set here because leftrelids and rightrelids are still
            // needed for the result below.
            j->quals = pull_up_sublinks_qual_recurse(root, j->quals, &jtlink, bms_union(leftrelids, rightrelids),
                                                     nullptr, nullptr);
            break;
        case JoinKind::Left:
            /* an ON clause may only filter the nullable side */
            j->quals = pull_up_sublinks_qual_recurse(root, j->quals, &j->rarg, rightrelids, nullptr, nullptr);
            break;
        // Mirror image of the left join: the left input is the one that gets null-extended, so it
        // is the one that may be filtered early.
        case JoinKind::Right:
            j->quals = pull_up_sublinks_qual_recurse(root, j->quals, &j->larg, leftrelids, nullptr, nullptr);
            break;
        // A full join returns unmatched rows from both inputs, so filtering either one early would
        // lose rows. Its condition keeps its sub-links.
        case JoinKind::Full:
            break;
        default:
            elog(ERROR, "unrecognized join type: %d", (int) j->jointype);
        }
        *relids = bms_join(leftrelids, rightrelids);
        // Conditions further up can name this join's output columns through its own index, so the
        // index has to count as available to their sub-links.
        if (j->rtindex != 0)
            *relids = bms_add_member(*relids, j->rtindex);
        return jtlink;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return nullptr;
}

} // namespace

// Converts the sub-links of the whole query level. A query's jointree must be a FromExpr, but a
// conversion in the top condition leaves a join on top; that join is then wrapped in a one-item
// FromExpr without a condition.
void pull_up_sublinks(PlannerInfo *root)
{
    Bitmapset *relids;
    Node *jtnode = pull_up_sublinks_jointree_recurse(root, (Node *) root->parse->jointree, &relids);
    if (IsA(jtnode, FromExpr))
        root->parse->jointree = (FromExpr *) jtnode;
    else
        root->parse->jointree = makeFromExpr(list_make1(jtnode), nullptr);
}

// Changes function entries into sub-query entries in place, so their indexes, and the Vars that
// use them, stay valid. It has to run before pull_up_subqueries, which can then merge the
// resulting sub-queries like any others. A function that cannot be inlined keeps its entry
// unchanged.
void inline_set_returning_functions(PlannerInfo *root)
{
    const ListItem *rt;
    foreach (rt, root->parse->rtable) {
        auto *rte = (RangeTblEntry *) lfirst(rt);
        if (rte->rtekind != RE_FUNCTION)
            continue;
        if (Query *funcquery = inline_set_returning_function(root, rte)) {
            rte->rtekind = RE_SUBQUERY;
            rte->subquery = funcquery;
            rte->funcexpr = nullptr;
            rte->funccoltypes = nullptr;
            rte->funccoltypmods = nullptr;
            rte->funccolcollations = nullptr;
        }
    }
}

/* ---- sub-queries merged into the parent ---- */

namespace {

// Shared by all replacements made for one sub-query. need_phvs is switched off temporarily in
// places that see the outputs before null-extension. rv_cache gives repeated references to one
// column the same place-holder instead of a new one each time.
struct pullup_replace_vars_context {
    PlannerInfo *root;
    List *targetlist;           /* the sub-query's target list */
    RangeTblEntry *target_rte;  /* the sub-query's entry */
    bool *outer_hasSubLinks;    /* the parent's hasSubLinks */
    int varno;                  /* the sub-query's index in the parent */
    bool need_phvs;             /* wrap in place-holders where needed */
    bool wrap_non_vars;         /* wrap everything but plain Vars */
    Node **rv_cache;            /* slot 0 whole row, slot n column n */
};

// Tells whether the parent's own joins and filters can take over the sub-query's work. The
// features refused here act on the sub-query's complete result: a LIMIT 10, for instance, would
// pick other rows if the parent's joins ran first. Callers apply the test to the stored sub-query
// and again to the prepared copy.
bool is_simple_subquery(Query *subquery)
{
    if (subquery == nullptr || !IsA(subquery, Query) || subquery->commandType != CommandType::Select ||
        subquery->utilityStmt != nullptr)
        elog(ERROR, "subquery is bogus");
    if (subquery->setOperations != nullptr || subquery->hasAggs || subquery->hasWindowFuncs ||
        subquery->groupClause != nullptr || subquery->havingQual != nullptr || subquery->sortClause != nullptr ||
        subquery->distinctClause != nullptr || subquery->limitOffset != nullptr ||
        subquery->limitCount != nullptr || subquery->hasForUpdate || subquery->cteList != nullptr)
        return false;
    // A set-returning output multiplies rows, and after merging it could end up inside a parent's
    // condition, where only one value is expected.
    if (expression_returns_set((Node *) subquery->targetList))
        return false;
    // The parent may use a column twice or not at all. With random() AS r, two uses of r would
    // turn into two calls with different results.
    if (contain_volatile_functions((Node *) subquery->targetList))
        return false;
    /* without FROM the single row would have to be kept somewhere */
    if (subquery->jointree->fromlist == nullptr)
        return false;
    return true;
}

// Looks through nested one-item FromExprs until it reaches a single relation. An AppendRelInfo
// names one child relation and its output expressions and has no room for a filter or a join, so
// either one refuses the sub-query. An empty FROM list fails the length test.
bool is_safe_append_member(Query *subquery)
{
    Node *jtnode = (Node *) subquery->jointree;
    while (IsA(jtnode, FromExpr)) {
        auto *f = (FromExpr *) jtnode;
        if (f->quals != nullptr || list_length(f->fromlist) != 1)
            return false;
        jtnode = (Node *) linitial(f->fromlist);
    }
    return IsA(jtnode, RangeTblRef);
}

// Each leaf's column types must equal the union's, because the append relation maps columns
// directly and adds no casts. A single UNION without ALL, INTERSECT or EXCEPT anywhere in the tree
// makes the whole tree unsuitable.
bool is_simple_union_all_recurse(Node *setOp, Query *setOpQuery, List *colTypes)
{
    if (IsA(setOp, RangeTblRef)) {
        auto *rte = rt_fetch(((RangeTblRef *) setOp)->rtindex, setOpQuery->rtable);
        return tlist_same_datatypes(rte->subquery->targetList, colTypes, true);
    }
    if (IsA(setOp, SetOperationStmt)) {
        auto *op = (SetOperationStmt *) setOp;
        if (op->op != SO_UNION || !op->all)
            return false;
        return is_simple_union_all_recurse(op->larg, setOpQuery, colTypes) &&
               is_simple_union_all_recurse(op->rarg, setOpQuery, colTypes);
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(setOp));
    return false;
}

// Besides the shape of the set-operation tree, the query around it must be bare: an ORDER BY or
// LIMIT applies to the combined rows and would be lost if only the members were kept.
bool is_simple_union_all(Query *subquery)
{
    if (subquery == nullptr || !IsA(subquery, Query) || subquery->commandType != CommandType::Select ||
        subquery->utilityStmt != nullptr)
        elog(ERROR, "subquery is bogus");
    auto *topop = (SetOperationStmt *) subquery->setOperations;
    if (topop == nullptr)
        return false;
    if (subquery->sortClause != nullptr || subquery->limitOffset != nullptr || subquery->limitCount != nullptr ||
        subquery->rowMarks != nullptr || subquery->cteList != nullptr)
        return false;
    return is_simple_union_all_recurse((Node *) topop, subquery, topop->colTypes);
}

// Supplies the expression that replaces one reference to the sub-query: from the cache, as a whole
// row when varattno is 0, or from the target list. The result is built as if used at the parent's
// level and shifted at the end if the reference sits deeper.
Node *pullup_replace_vars_callback(Var *var, replace_rte_variables_context *context)
{
    auto *rcon = static_cast<pullup_replace_vars_context *>(context->callback_arg);
    int varattno = var->varattno;
    Node *newnode;

    if (rcon->need_phvs && varattno >= 0 && varattno <= list_length(rcon->targetlist) &&
        rcon->rv_cache[varattno] != nullptr) {
        newnode = (Node *) copyObject(rcon->rv_cache[varattno]);
    } else if (varattno == 0) {
        List *colnames;
        List *fields;
        // The row is expanded into one Var per column, and the mutator sends those Vars back
        // through this callback. They have column numbers above 0, so they don't reach this branch
        // again. A sub-query with outputs a + 1 and b thus yields ROW(a + 1, b).
        expandRTE(rcon->target_rte, var->varno, 0, var->location, var->vartype != RECORDOID, &colnames, &fields);
        /* the columns themselves are replaced without place-holders, at the Vars' own level */
        bool save_need_phvs = rcon->need_phvs;
        int save_sublevelsup = context->sublevels_up;
        rcon->need_phvs = false;
        context->sublevels_up = 0;
        fields = (List *) replace_rte_variables_mutator((Node *) fields, context);
        rcon->need_phvs = save_need_phvs;
        context->sublevels_up = save_sublevelsup;

        RowExpr *rowexpr = makeNode(RowExpr);
        rowexpr->args = fields;
        rowexpr->row_typeid = var->vartype;
        rowexpr->row_format = COERCIONFORM_IMPLICIT_CAST;
        rowexpr->colnames = colnames;
        rowexpr->location = var->location;
        newnode = (Node *) rowexpr;
        if (rcon->need_phvs) {
            // One place-holder around the complete row makes it NULL as a whole when the outer
            // join finds no match. Without it the result would be a row made up of null columns,
            // which is a different value.
            newnode = (Node *) make_placeholder_expr(rcon->root, (Expr *) newnode, bms_make_singleton(rcon->varno));
            rcon->rv_cache[0] = (Node *) copyObject(newnode);
        }
    } else {
        // Negative column numbers also arrive here. They match no target entry and so end in the
        // error below.
        TargetEntry *tle = get_tle_by_resno(rcon->targetlist, varattno);
        if (tle == nullptr)
            elog(ERROR, "could not find attribute %d in subquery targetlist", varattno);
        newnode = (Node *) copyObject(tle->expr);
        if (rcon->need_phvs) {
            // Below an outer join, an unmatched row must give NULL for every output. a + 1 does so
            // by itself once a is NULL and can stay bare, but COALESCE(a, 0) would give 0 and a
            // constant 5 would give 5, so both need wrapping. Plain Vars and place-holders of this
            // level already turn NULL.
            bool wrap;
            if (newnode != nullptr && IsA(newnode, Var) && ((Var *) newnode)->varlevelsup == 0)
                wrap = false;
            else if (newnode != nullptr && IsA(newnode, PlaceHolderVar) &&
                     ((PlaceHolderVar *) newnode)->phlevelsup == 0)
                wrap = false;
            else if (rcon->wrap_non_vars)
                wrap = true;
            else
                /* a strict expression of the sub-query's columns goes to NULL with them */
                wrap = !(contain_vars_of_level(newnode, 0) && !contain_nonstrict_functions(newnode));
            if (wrap)
                newnode =
                    (Node *) make_placeholder_expr(rcon->root, (Expr *) newnode, bms_make_singleton(rcon->varno));
            // The finished form is stored whether or not it was wrapped, so later references skip
            // the tests above.
            if (varattno > 0 && varattno <= list_length(rcon->targetlist))
                rcon->rv_cache[varattno] = (Node *) copyObject(newnode);
        }
    }
    // A reference inside a nested query reaches up varlevelsup levels, and the inserted expression
    // must do the same. This comes after the cache was filled, so the cached copy stays usable at
    // any depth.
    if (var->varlevelsup > 0)
        IncrementVarSublevelsUp(newnode, (int) var->varlevelsup, 0);
    return newnode;
}

Node *pullup_replace_vars(Node *expr, pullup_replace_vars_context *context)
{
    return replace_rte_variables(expr, context->varno, 0, pullup_replace_vars_callback, context,
                                 context->outer_hasSubLinks);
}

// Replaces references in all conditions of the join tree, in place. lowest_outer_join is the outer
// join directly above the sub-query, or null; it marks the part of the tree where place-holders
// are not needed.
void replace_vars_in_jointree(Node *jtnode, pullup_replace_vars_context *context, JoinExpr *lowest_outer_join)
{
    if (jtnode == nullptr)
        return;
    if (IsA(jtnode, RangeTblRef))
        return;
    if (IsA(jtnode, FromExpr)) {
        auto *f = (FromExpr *) jtnode;
        const ListItem *l;
        foreach (l, f->fromlist)
            replace_vars_in_jointree((Node *) lfirst(l), context, lowest_outer_join);
        f->quals = pullup_replace_vars(f->quals, context);
        return;
    }
    if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        bool save_need_phvs = context->need_phvs;
        if (j == lowest_outer_join) {
            /* the join's own condition sees the sub-query's outputs before null-extension */
            context->need_phvs = false;
            lowest_outer_join = nullptr;
        }
        replace_vars_in_jointree(j->larg, context, lowest_outer_join);
        replace_vars_in_jointree(j->rarg, context, lowest_outer_join);
        j->quals = pullup_replace_vars(j->quals, context);
        // Conditions above this join see the null-extended rows, so the setting must return to its
        // earlier value before the walk goes back up.
        context->need_phvs = save_need_phvs;
        return;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
}

// Merges one sub-query into its parent and returns the join tree that takes the place of jtnode,
// or jtnode itself if the sub-query must stay. The copy is first prepared at its own level, then
// renumbered into the parent's range table, then substituted into the parent's expressions, and
// only after that are the lists joined.
Node *pull_up_simple_subquery(PlannerInfo *root, Node *jtnode, RangeTblEntry *rte, JoinExpr *lowest_outer_join,
                              AppendRelInfo *containing_appendrel)
{
    Query *parse = root->parse;
    int varno = ((RangeTblRef *) jtnode)->rtindex;

    /* everything is done on a copy, so giving up leaves the parent as it was */
    Query *subquery = (Query *) copyObject(rte->subquery);
    // A temporary planner state lets the preparation functions work on the sub-query as a level of
    // its own. glob is shared with the parent, so the place-holder counter kept there covers both
    // levels.
    PlannerInfo *subroot = makeNode(PlannerInfo);
    subroot->parse = subquery;
    subroot->glob = root->glob;
    subroot->query_level = root->query_level;
    subroot->outer_root = root->outer_root;
    subroot->planner_context = CurrentMemoryContext;
    subroot->hasRecursion = false;
    subroot->wt_param_id = -1;
    subroot->nonrecursive_plan = nullptr;

    // Sub-links and functions come first because both can add sub-queries to this level, which the
    // call to pull_up_subqueries can then merge in the same pass.
    if (subquery->hasSubLinks)
        pull_up_sublinks(subroot);
    inline_set_returning_functions(subroot);
    subquery->jointree = (FromExpr *) pull_up_subqueries(subroot, (Node *) subquery->jointree, nullptr, nullptr);

    // The tests are repeated because preparation can change the answer. An append member that
    // merely selects from an inner sub-query with a WHERE clause looks safe at first; once the
    // inner one is merged, its filter is part of the member's join tree and the member has to stay
    // as it is.
    if (!is_simple_subquery(subquery) || rte->security_barrier ||
        (containing_appendrel != nullptr && !is_safe_append_member(subquery)))
        return jtnode;

    // The offset is the parent's length before anything is appended: with 4 entries in the parent,
    // the sub-query's entry 1 becomes 5. The append entries gathered in subroot use the same
    // numbering and are shifted alike.
    int rtoffset = list_length(parse->rtable);
    OffsetVarNodes((Node *) subquery, rtoffset, 0);
    OffsetVarNodes((Node *) subroot->append_rel_list, rtoffset, 0);
    // The sub-query's own level disappears, so references that leave it come one level closer: 1
    // (the parent) becomes 0 and 2 becomes 1. The minimum of 1 keeps references to the sub-query's
    // own relations unchanged.
    IncrementVarSublevelsUp((Node *) subquery, -1, 1);
    IncrementVarSublevelsUp((Node *) subroot->append_rel_list, -1, 1);

    pullup_replace_vars_context rvcontext;
    rvcontext.root = root;
    // Taken after the renumbering, so the inserted expressions already use the parent's indexes
    // and levels.
    rvcontext.targetlist = subquery->targetList;
    rvcontext.target_rte = rte;
    rvcontext.outer_hasSubLinks = &parse->hasSubLinks;
    rvcontext.varno = varno;
    rvcontext.need_phvs = lowest_outer_join != nullptr || containing_appendrel != nullptr;
    rvcontext.wrap_non_vars = containing_appendrel != nullptr;
    rvcontext.rv_cache = palloc0_array<Node *>(list_length(subquery->targetList) + 1);

    parse->targetList = (List *) pullup_replace_vars((Node *) parse->targetList, &rvcontext);
    parse->returningList = (List *) pullup_replace_vars((Node *) parse->returningList, &rvcontext);
    replace_vars_in_jointree((Node *) parse->jointree, &rvcontext, lowest_outer_join);
    Assert(parse->setOperations == nullptr);
    parse->havingQual = pullup_replace_vars(parse->havingQual, &rvcontext);

    const ListItem *l;
    foreach (l, root->append_rel_list) {
        auto *appinfo = (AppendRelInfo *) lfirst(l);
        bool save_need_phvs = rvcontext.need_phvs;
        // This entry describes what the member itself emits, so it takes the bare expressions.
        // Other append entries and the rest of the parent get place-holders as usual.
        if (appinfo == containing_appendrel)
            rvcontext.need_phvs = false;
        appinfo->translated_vars = (List *) pullup_replace_vars((Node *) appinfo->translated_vars, &rvcontext);
        rvcontext.need_phvs = save_need_phvs;
    }
    foreach (l, parse->rtable) {
        auto *otherrte = (RangeTblEntry *) lfirst(l);
        // Join alias lists must be converted too. Expanding an alias Var later would otherwise
        // bring back references to the relation that has just been merged away.
        if (otherrte->rtekind == RE_JOIN)
            otherrte->joinaliasvars = (List *) pullup_replace_vars((Node *) otherrte->joinaliasvars, &rvcontext);
    }

    // Appending at the end matches the offset used above. The sub-query's old entry also stays
    // where it is, so existing indexes in the parent do not move.
    parse->rtable = list_concat(parse->rtable, subquery->rtable);
    parse->rowMarks = list_concat(parse->rowMarks, subquery->rowMarks);

    // The walk over the whole query is skipped when there is nothing it could need to correct: no
    // sub-links, no place-holder made so far and no append entries.
    if (parse->hasSubLinks || root->glob->lastPHId != 0 || root->append_rel_list != nullptr) {
        Bitmapset *subrelids = get_relids_in_jointree((Node *) subquery->jointree, false);
        substitute_multiple_relids((Node *) parse, varno, subrelids);
        fix_append_rel_relids(root->append_rel_list, varno, subrelids);
    }

    // Joined only after the parent's entries were corrected, as the entries from subroot were
    // already renumbered and do not mention varno.
    root->append_rel_list = list_concat(root->append_rel_list, subroot->append_rel_list);
    if (subquery->hasSubLinks)
        parse->hasSubLinks = true;
    return (Node *) subquery->jointree;
}

// Builds one Var per visible output column, in order, all pointing at the member newvarno. Junk
// columns are left out because they are not part of the union's result.
void make_setop_translation_list(Query *query, Index newvarno, List **translated_vars)
{
    List *vars = nullptr;
    const ListItem *l;
    foreach (l, query->targetList) {
        auto *tle = (TargetEntry *) lfirst(l);
        if (tle->resjunk)
            continue;
        vars = lappend(vars, makeVarFromTargetEntry(newvarno, tle));
    }
    *translated_vars = vars;
}

// Makes one append entry for each leaf of the set-operation tree. childRToffset turns a leaf's
// index in the union query into one in root's range table; it is 0 if the leaves are already
// there.
void pull_up_union_leaf_queries(Node *setOp, PlannerInfo *root, int parentRTindex, Query *setOpQuery,
                                int childRToffset)
{
    if (IsA(setOp, RangeTblRef)) {
        int childRTindex = ((RangeTblRef *) setOp)->rtindex + childRToffset;
        AppendRelInfo *appinfo = makeNode(AppendRelInfo);
        appinfo->parent_relid = parentRTindex;
        appinfo->child_relid = childRTindex;
        appinfo->parent_reltype = InvalidOid;
        appinfo->child_reltype = InvalidOid;
        make_setop_translation_list(setOpQuery, childRTindex, &appinfo->translated_vars);
        appinfo->parent_reloid = InvalidOid;
        // The entry has to be in the list before the member is pulled up: merging the member finds
        // it there and rewrites both its translated_vars and its child_relid.
        root->append_rel_list = lappend(root->append_rel_list, appinfo);

        RangeTblRef *rtr = makeNode(RangeTblRef);
        rtr->rtindex = childRTindex;
        /* the member's own join tree is not needed: the append relation refers to it by index */
        (void) pull_up_subqueries(root, (Node *) rtr, nullptr, appinfo);
        return;
    }
    if (IsA(setOp, SetOperationStmt)) {
        auto *op = (SetOperationStmt *) setOp;
        pull_up_union_leaf_queries(op->larg, root, parentRTindex, setOpQuery, childRToffset);
        pull_up_union_leaf_queries(op->rarg, root, parentRTindex, setOpQuery, childRToffset);
        return;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(setOp));
}

// Turns a UNION ALL sub-query into an append relation whose parent is the sub-query's own entry,
// so the join tree and all references to it stay as they are. Copies of the members are added to
// the parent's range table; with 3 entries there, member 2 becomes 5.
Node *pull_up_simple_union_all(PlannerInfo *root, Node *jtnode, RangeTblEntry *rte)
{
    int varno = ((RangeTblRef *) jtnode)->rtindex;
    Query *subquery = rte->subquery;
    int rtoffset = list_length(root->parse->rtable);
    List *rtable = (List *) copyObject(subquery->rtable);
    // The members lose the union query as a level between them and the parent. A member's
    // reference to the parent, 2 levels up before, is now 1 level up.
    IncrementVarSublevelsUp_rtable(rtable, -1, 1);
    root->parse->rtable = list_concat(root->parse->rtable, rtable);
    Assert(subquery->setOperations != nullptr);
    pull_up_union_leaf_queries(subquery->setOperations, root, varno, subquery, rtoffset);
    rte->inh = true;
    return jtnode;
}

} // namespace

// Walks the join tree, stores each replaced input back in place and returns the node the caller
// must put in jtnode's position. lowest_outer_join is the nearest join above that can null-extend
// the current node. containing_appendrel is set when a single append member is being processed and
// is not passed on to inputs of a FromExpr or join.
Node *pull_up_subqueries(PlannerInfo *root, Node *jtnode, JoinExpr *lowest_outer_join,
                         AppendRelInfo *containing_appendrel)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef)) {
        int varno = ((RangeTblRef *) jtnode)->rtindex;
        RangeTblEntry *rte = rt_fetch(varno, root->parse->rtable);
        // Tested before the sub-query is copied and prepared, so unsuitable ones cost little.
        // pull_up_simple_subquery may still refuse after preparation.
        if (rte->rtekind == RE_SUBQUERY && is_simple_subquery(rte->subquery) && !rte->security_barrier &&
            (containing_appendrel == nullptr || is_safe_append_member(rte->subquery)))
            return pull_up_simple_subquery(root, jtnode, rte, lowest_outer_join, containing_appendrel);
        if (rte->rtekind == RE_SUBQUERY && is_simple_union_all(rte->subquery))
            return pull_up_simple_union_all(root, jtnode, rte);
        return jtnode;
    }
    if (IsA(jtnode, FromExpr)) {
        auto *f = (FromExpr *) jtnode;
        ListItem *l;
        foreach (l, f->fromlist)
            lfirst(l) = pull_up_subqueries(root, (Node *) lfirst(l), lowest_outer_join, nullptr);
        return jtnode;
    }
    if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        switch (j->jointype) {
        case JoinKind::Inner:
            j->larg = pull_up_subqueries(root, j->larg, lowest_outer_join, nullptr);
            j->rarg = pull_up_subqueries(root, j->rarg, lowest_outer_join, nullptr);
            break;
        // Left rows pass upward without being null-extended by j, so the left input keeps the
        // outer join it was given. The right input gets j itself as its nearest one.
        case JoinKind::Left:
        case JoinKind::Semi:
        case JoinKind::Anti:
            j->larg = pull_up_subqueries(root, j->larg, lowest_outer_join, nullptr);
            j->rarg = pull_up_subqueries(root, j->rarg, j, nullptr);
            break;
        // Either input can be null-extended by a full join, so both are below j in this sense.
        case JoinKind::Full:
            j->larg = pull_up_subqueries(root, j->larg, j, nullptr);
            j->rarg = pull_up_subqueries(root, j->rarg, j, nullptr);
            break;
        case JoinKind::Right:
            j->larg = pull_up_subqueries(root, j->larg, j, nullptr);
            j->rarg = pull_up_subqueries(root, j->rarg, lowest_outer_join, nullptr);
            break;
        default:
            elog(ERROR, "unrecognized join type: %d", (int) j->jointype);
        }
        return jtnode;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return nullptr;
}

// Does the same for a query that is itself a UNION ALL, where no sub-query entry exists to act as
// the parent. If any part of the tree is unsuitable, the query is left untouched and its set
// operations remain.
void flatten_simple_union_all(PlannerInfo *root)
{
    Query *parse = root->parse;
    auto *topop = (SetOperationStmt *) parse->setOperations;
    Assert(topop != nullptr && IsA(topop, SetOperationStmt));
    /* the UNION ALL of a recursive WITH query must stay a recursive union */
    if (root->hasRecursion)
        return;
    if (!is_simple_union_all_recurse((Node *) topop, parse, topop->colTypes))
        return;

    // Set operations nest to the left or right, so the first member is found by following left
    // inputs down to a RangeTblRef.
    Node *leftmostjtnode = topop->larg;
    while (leftmostjtnode != nullptr && IsA(leftmostjtnode, SetOperationStmt))
        leftmostjtnode = ((SetOperationStmt *) leftmostjtnode)->larg;
    Assert(leftmostjtnode != nullptr && IsA(leftmostjtnode, RangeTblRef));
    int leftmostRTI = ((RangeTblRef *) leftmostjtnode)->rtindex;
    RangeTblEntry *leftmostRTE = rt_fetch(leftmostRTI, parse->rtable);
    Assert(leftmostRTE->rtekind == RE_SUBQUERY);

    /* the leftmost entry becomes the parent; a copy of it is the first member */
    auto *childRTE = (RangeTblEntry *) copyObject(leftmostRTE);
    // The copy gets the last index and the leaf is pointed at it. With members at 1, 2 and 3, the
    // copy becomes 4, the append members are 4, 2 and 3, and entry 1 now stands for the whole
    // union, so references to index 1 need no renumbering.
    parse->rtable = lappend(parse->rtable, childRTE);
    ((RangeTblRef *) leftmostjtnode)->rtindex = list_length(parse->rtable);
    leftmostRTE->inh = true;

    RangeTblRef *rtr = makeNode(RangeTblRef);
    rtr->rtindex = leftmostRTI;
    Assert(parse->jointree->fromlist == nullptr);
    parse->jointree->fromlist = list_make1(rtr);
    // Must be cleared before the members are pulled up, because merging one asserts that the
    // parent has no set operations left. topop still holds the tree for the call below.
    parse->setOperations = nullptr;

    pull_up_union_leaf_queries((Node *) topop, root, leftmostRTI, parse, 0);
}

/* ---- outer-join reduction ---- */

namespace {

// These states form a tree parallel to the join tree, with one sub-state per input in the same
// order, which lets the second pass walk both side by side. Join indexes are not part of relids.
struct reduce_outer_joins_state {
    Bitmapset *relids;   /* base relations below */
    bool contains_outer; /* an outer join at or below */
    List *sub_states;    /* states of the children, in order */
};

bool is_outer_join_kind(JoinKind kind)
{
    return kind == JoinKind::Left || kind == JoinKind::Full || kind == JoinKind::Right || kind == JoinKind::Anti;
}

// Gathers from the bottom up what the second pass needs on its way down: which relations lie under
// each input, and whether a subtree holds an outer join and is worth visiting.
reduce_outer_joins_state *reduce_outer_joins_pass1(Node *jtnode)
{
    auto *result = palloc0_object<reduce_outer_joins_state>();
    if (jtnode == nullptr)
        return result;
    if (IsA(jtnode, RangeTblRef)) {
        result->relids = bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
        return result;
    }
    if (IsA(jtnode, FromExpr)) {
        const ListItem *l;
        foreach (l, ((FromExpr *) jtnode)->fromlist) {
            reduce_outer_joins_state *sub_state = reduce_outer_joins_pass1((Node *) lfirst(l));
            // Members are added to the parent's set and the child's set is left intact, as the
            // second pass tests against it.
            result->relids = bms_add_members(result->relids, sub_state->relids);
            result->contains_outer |= sub_state->contains_outer;
            result->sub_states = lappend(result->sub_states, sub_state);
        }
        return result;
    }
    if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        if (is_outer_join_kind(j->jointype))
            result->contains_outer = true;
        for (Node *arg : {j->larg, j->rarg}) {
            reduce_outer_joins_state *sub_state = reduce_outer_joins_pass1(arg);
            result->relids = bms_add_members(result->relids, sub_state->relids);
            result->contains_outer |= sub_state->contains_outer;
            result->sub_states = lappend(result->sub_states, sub_state);
        }
        return result;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return nullptr;
}

// Carries facts from conditions above down the tree: relations and columns whose NULLs cannot pass
// those conditions, and columns that must be NULL. Callers descend only into subtrees that contain
// an outer join, so an empty tree or a base relation here is an error.
void reduce_outer_joins_pass2(Node *jtnode, reduce_outer_joins_state *state, PlannerInfo *root,
                              Bitmapset *nonnullable_rels, List *nonnullable_vars, List *forced_null_vars)
{
    if (jtnode == nullptr)
        elog(ERROR, "reached empty jointree");
    if (IsA(jtnode, RangeTblRef))
        elog(ERROR, "reached base rel");
    if (IsA(jtnode, FromExpr)) {
        auto *f = (FromExpr *) jtnode;
        Bitmapset *pass_nonnullable_rels = bms_add_members(find_nonnullable_rels(f->quals), nonnullable_rels);
        // The lists from above are copied before being concatenated, because the caller may use
        // the same lists for the other input.
        List *pass_nonnullable_vars = list_concat(find_nonnullable_vars(f->quals), list_copy(nonnullable_vars));
        List *pass_forced_null_vars = list_concat(find_forced_null_vars(f->quals), list_copy(forced_null_vars));
        const ListItem *l;
        const ListItem *s = list_head(state->sub_states);
        foreach (l, f->fromlist) {
            auto *sub_state = (reduce_outer_joins_state *) lfirst(s);
            if (sub_state->contains_outer)
                reduce_outer_joins_pass2((Node *) lfirst(l), sub_state, root, pass_nonnullable_rels,
                                         pass_nonnullable_vars, pass_forced_null_vars);
            s = lnext(s);
        }
        return;
    }
    if (!IsA(jtnode, JoinExpr))
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));

    auto *j = (JoinExpr *) jtnode;
    JoinKind jointype = j->jointype;
    auto *left_state = (reduce_outer_joins_state *) linitial(state->sub_states);
    auto *right_state = (reduce_outer_joins_state *) lsecond(state->sub_states);
    List *local_nonnullable_vars = nullptr;
    bool computed_local_nonnullable_vars = false;

    switch (jointype) {
    case JoinKind::Inner:
    case JoinKind::Semi:
    case JoinKind::Anti:
        break;
    // For a LEFT JOIN b with WHERE b.x > 0, each null-extended row fails the filter, so the join
    // can just as well be an inner one.
    case JoinKind::Left:
        if (bms_overlap(nonnullable_rels, right_state->relids))
            jointype = JoinKind::Inner;
        break;
    case JoinKind::Right:
        if (bms_overlap(nonnullable_rels, left_state->relids))
            jointype = JoinKind::Inner;
        break;
    // If rows without a left match partner in the left input are rejected above, only unmatched
    // left rows still need null-extension, which is a left join. The opposite case gives a right
    // join, and if both inputs are required the join is inner.
    case JoinKind::Full:
        if (bms_overlap(nonnullable_rels, left_state->relids))
            jointype = bms_overlap(nonnullable_rels, right_state->relids) ? JoinKind::Inner : JoinKind::Left;
        else if (bms_overlap(nonnullable_rels, right_state->relids))
            jointype = JoinKind::Right;
        break;
    default:
        elog(ERROR, "unrecognized join type: %d", (int) jointype);
    }

    /* only left joins are planned: a right join is its inputs exchanged */
    if (jointype == JoinKind::Right) {
        Node *tmparg = j->larg;
        j->larg = j->rarg;
        j->rarg = tmparg;
        jointype = JoinKind::Left;
        // The states follow the exchanged inputs, so left_state again describes j->larg. The list
        // in state keeps its old order, which is why the positions are read the other way round.
        right_state = (reduce_outer_joins_state *) linitial(state->sub_states);
        left_state = (reduce_outer_joins_state *) lsecond(state->sub_states);
    }

    /*
     * A left join whose condition needs an inner column non-null, under a
     * condition that forces the same column null, keeps only the unmatched
     * outer rows: an anti-join.
     */
    if (jointype == JoinKind::Left) {
        // Example: a LEFT JOIN b ON a.id = b.id WHERE b.id IS NULL. A matched row has a non-null
        // b.id and fails the filter, so only unmatched rows of a remain. The column must come from
        // the right input, since a NULL on the left says nothing about a match.
        local_nonnullable_vars = find_nonnullable_vars(j->quals);
        computed_local_nonnullable_vars = true;
        List *overlap = list_intersection(local_nonnullable_vars, forced_null_vars);
        if (overlap != nullptr && bms_overlap(pull_varnos((Node *) overlap), right_state->relids))
            jointype = JoinKind::Anti;
    }

    // The join type is also recorded in the range table entry, and the two must agree. A right
    // join that became a left join counts as a change too.
    if (j->rtindex != 0 && jointype != j->jointype) {
        RangeTblEntry *rte = rt_fetch(j->rtindex, root->parse->rtable);
        Assert(rte->rtekind == RE_JOIN);
        rte->jointype = jointype;
    }
    j->jointype = jointype;

    if (!left_state->contains_outer && !right_state->contains_outer)
        return;

    Bitmapset *local_nonnullable_rels = nullptr;
    List *local_forced_null_vars = nullptr;
    // The join's own condition adds facts for its inputs. Only an inner or semi join can combine
    // them with those from above, because only there does a row have to pass both. A full join
    // passes nothing down.
    if (jointype != JoinKind::Full) {
        local_nonnullable_rels = find_nonnullable_rels(j->quals);
        if (!computed_local_nonnullable_vars)
            local_nonnullable_vars = find_nonnullable_vars(j->quals);
        local_forced_null_vars = find_forced_null_vars(j->quals);
        if (jointype == JoinKind::Inner || jointype == JoinKind::Semi) {
            local_nonnullable_rels = bms_add_members(local_nonnullable_rels, nonnullable_rels);
            local_nonnullable_vars = list_concat(local_nonnullable_vars, list_copy(nonnullable_vars));
            local_forced_null_vars = list_concat(local_forced_null_vars, list_copy(forced_null_vars));
        }
    } else {
        local_nonnullable_vars = nullptr;
    }

    // The condition of a left or anti join does not simply filter left rows, as unmatched ones are
    // still returned. The left input therefore receives just the facts from above.
    if (left_state->contains_outer) {
        if (jointype == JoinKind::Inner || jointype == JoinKind::Semi)
            reduce_outer_joins_pass2(j->larg, left_state, root, local_nonnullable_rels, local_nonnullable_vars,
                                     local_forced_null_vars);
        else if (jointype != JoinKind::Full)
            reduce_outer_joins_pass2(j->larg, left_state, root, nonnullable_rels, nonnullable_vars,
                                     forced_null_vars);
        else
            reduce_outer_joins_pass2(j->larg, left_state, root, nullptr, nullptr, nullptr);
    }
    // For a left or anti join, the right input receives just the facts from the join's condition.
    // A column forced NULL above may be NULL through null-extension alone, so that fact must not
    // be applied to rows inside this input.
    if (right_state->contains_outer) {
        if (jointype != JoinKind::Full)
            reduce_outer_joins_pass2(j->rarg, right_state, root, local_nonnullable_rels, local_nonnullable_vars,
                                     local_forced_null_vars);
        else
            reduce_outer_joins_pass2(j->rarg, right_state, root, nullptr, nullptr, nullptr);
    }
}

} // namespace

// Must be called only for a query whose join tree contains an outer join; otherwise it raises an
// error. The second pass starts with no facts, and the conditions it meets on the way down supply
// them.
void reduce_outer_joins(PlannerInfo *root)
{
    reduce_outer_joins_state *state = reduce_outer_joins_pass1((Node *) root->parse->jointree);
    if (state == nullptr || !state->contains_outer)
        elog(ERROR, "so where are the outer joins?");
    reduce_outer_joins_pass2((Node *) root->parse->jointree, state, root, nullptr, nullptr, nullptr);
}
