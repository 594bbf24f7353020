/*
 * Paths of the base relations of one query level by their kind (tables,
 * foreign tables, append relations, sub-queries, functions, VALUES lists,
 * WITH queries and work tables), and the join search that combines them
 * into the one relation of the whole level.
 */
#include "corvex.h"

#include "optimizer/paths.h"

#include "foreign/fdwapi.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/geqo.h"
#include "optimizer/pathnode.h"
#include "optimizer/plancat.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"
#include "parser/parse_clause.h"
#include "parser/parse_target.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "utils/lsyscache.h"

#include <cmath>
#include <cstring>

// Sizes each base relation of a query level, builds its access paths and then joins the relations
// into one. make_one_rel drives this: set_rel_size runs over the base relations first,
// set_rel_pathlist second, and make_rel_from_joinlist last. Append relations send their children
// through the same two stages, while sub-queries and WITH references get their paths already at
// the size stage and are skipped at the second. The stages communicate through the RelOptInfo,
// whose rows, width, restrictions and pathlist one stage fills and the next reads. A relation
// proven empty gets the dummy path of set_dummy_rel_pathlist, and later steps test for that.
join_search_hook_type join_search_hook = nullptr;

namespace {

// Declared ahead because the append functions call these two for their children, which may be
// append relations themselves.
void set_rel_size(PlannerInfo *root, RelOptInfo *rel, uint32 rti, RangeTblEntry *rte);
void set_rel_pathlist(PlannerInfo *root, RelOptInfo *rel, uint32 rti, RangeTblEntry *rte);

/* The base relations (kind 0) of the level, in index order. */
template <typename Fn> void for_each_base_rel(PlannerInfo *root, Fn fn)
{
    // Range table indexes count from 1, so slot 0 is not visited.
    for (int rti = 1; rti < root->base_rel_array_size; rti++) {
        RelOptInfo *rel = root->base_rel_array[rti];
        // A slot can be empty or hold another kind of relation. Members of an append relation are
        // such a kind; they are handled through their parent and must not be sized twice.
        if (rel == nullptr || rel->reloptkind != RelOptInfoKind::BaseRel)
            continue;
        Assert(rel->relid == (uint32) rti);
        fn(rel, (uint32) rti);
    }
}

/* The members of the append relation rti, in list order. */
template <typename Fn> void for_each_append_child(PlannerInfo *root, uint32 rti, Fn fn)
{
    const ListItem *l;
    foreach (l, root->append_rel_list) {
        auto *appinfo = (AppendRelInfo *) lfirst(l);
        // The list holds the members of different parents together, so each call scans it whole
        // and picks its own. These are direct children only; grandchildren are reached when a
        // child is itself processed as an append relation.
        if (appinfo->parent_relid != rti)
            continue;
        uint32 child_rti = appinfo->child_relid;
        RelOptInfo *childrel = find_base_rel(root, (int) child_rti);
        Assert(childrel->reloptkind == RelOptInfoKind::OtherMemberRel);
        fn(appinfo, childrel, child_rti, root->rte_array[child_rti]);
    }
}

/* The outer relations the path needs (none when unparameterised). */
Bitmapset *path_required_outer(const Path *path)
{
    return path->path_param_info != nullptr ? path->path_param_info->ppi_req_outer : nullptr;
}

bool has_multiple_baserels(PlannerInfo *root)
{
    int num_base_rels = 0;
    // Append children are not counted, so a table with many inheritance children still counts as
    // one relation.
    for_each_base_rel(root, [&](RelOptInfo *, uint32) { num_base_rels++; });
    return num_base_rels > 1;
}

/* ---- plain and foreign tables ---- */

void set_plain_rel_size(PlannerInfo *root, RelOptInfo *rel)
{
    check_partial_indexes(root, rel);
    set_baserel_size_estimates(root, rel);
    /* An OR of join clauses may imply a restriction of this table alone; then estimate again. */
    if (create_or_index_quals(root, rel)) {
        // The new restriction can prove the predicate of a partial index that did not qualify
        // before, and it changes the row estimate, so both steps are repeated.
        check_partial_indexes(root, rel);
        set_baserel_size_estimates(root, rel);
    }
}

void set_plain_rel_pathlist(PlannerInfo *root, RelOptInfo *rel)
{
    // A sequential scan needs no index and no suitable clause, so set_cheapest has at least one
    // path to choose from.
    add_path(rel, create_seqscan_path(root, rel, nullptr));
    create_index_paths(root, rel);
    create_tidscan_paths(root, rel);
    set_cheapest(rel);
}

void set_foreign_size(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
    // The default estimates come first so that the wrapper's GetForeignRelSize finds them filled
    // in and can replace them. The routine table is kept in the relation for set_foreign_pathlist.
    set_foreign_size_estimates(root, rel);
    rel->fdw_routines = GetFdwRoutineByRelId(rte->relid);
    rel->fdw_routines->GetForeignRelSize(root, rel, rte->relid);
}

void set_foreign_pathlist(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
    // Relies on fdw_routines set at the size stage. No path is added on this side, so the wrapper
    // has to supply at least one before set_cheapest runs.
    rel->fdw_routines->GetForeignPaths(root, rel, rte->relid);
    set_cheapest(rel);
}

/* ---- functions, VALUES lists, WITH queries and work tables ---- */

void set_function_pathlist(PlannerInfo *root, RelOptInfo *rel)
{
    add_path(rel, create_functionscan_path(root, rel));
    set_cheapest(rel);
}

void set_values_pathlist(PlannerInfo *root, RelOptInfo *rel)
{
    add_path(rel, create_valuesscan_path(root, rel));
    set_cheapest(rel);
}

/* The query level levelsup levels above root. */
PlannerInfo *cte_level(const char *routine, PlannerInfo *root, uint32 levelsup, const RangeTblEntry *rte)
{
    PlannerInfo *cteroot = root;
    // With levelsup 0 the result is root itself; with 2 it is root's outer_root's outer_root.
    // Running out of outer levels is an error, reported under the caller's name passed in routine.
    while (levelsup-- > 0) {
        cteroot = cteroot->outer_root;
        if (cteroot == nullptr)
            elog_as(routine, ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);
    }
    return cteroot;
}

void set_cte_pathlist(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
    PlannerInfo *cteroot = cte_level(QX_FUNCNAME_MACRO, root, rte->ctelevelsup, rte);

    // The position of the WITH query in cteList is also its position in cte_plan_ids. Example: the
    // third query gives ndx 2; if the id stored there is 5, the plan is element 4 of
    // glob->subplans, because plan ids count from 1 and list_nth from 0.
    int ndx = 0;
    const ListItem *lc;
    foreach (lc, cteroot->parse->cteList) {
        auto *cte = (CommonTableExpr *) lfirst(lc);
        if (strcmp(cte->ctename, rte->ctename) == 0)
            break;
        ndx++;
    }
    // The loop leaves lc null only when it ran off the end of the list, that is, when no name
    // matched.
    if (lc == nullptr)
        elog(ERROR, "could not find CTE \"%s\"", rte->ctename);
    // A list of ids too short for this position means that no plan has been recorded for the WITH
    // query.
    if (ndx >= list_length(cteroot->cte_plan_ids))
        elog(ERROR, "could not find plan for CTE \"%s\"", rte->ctename);
    int plan_id = list_nth_int(cteroot->cte_plan_ids, ndx);
    Assert(plan_id > 0 && plan_id <= list_length(root->glob->subplans));
    Plan *cteplan = (Plan *) list_nth(root->glob->subplans, plan_id - 1);

    set_cte_size_estimates(root, rel, cteplan);
    add_path(rel, create_ctescan_path(root, rel));
    set_cheapest(rel);
}

void set_worktable_pathlist(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
    /* The recursive reference sits in the recursive union's own level or below it. */
    if (rte->ctelevelsup == 0)
        elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);
    // One level less than the reference states: ctelevelsup 1 gives root itself, 2 gives its
    // outer_root. The count is unsigned, so the zero test above also keeps the subtraction from
    // wrapping around.
    PlannerInfo *cteroot = cte_level(QX_FUNCNAME_MACRO, root, rte->ctelevelsup - 1, rte);
    Plan *cteplan = cteroot->nonrecursive_plan;
    // The work table is sized from the plan of the non-recursive term, which therefore has to be
    // planned before the recursive one.
    if (cteplan == nullptr)
        elog(ERROR, "could not find plan for CTE \"%s\"", rte->ctename);

    set_cte_size_estimates(root, rel, cteplan);
    add_path(rel, create_worktablescan_path(root, rel));
    set_cheapest(rel);
}

/* ---- sub-queries in FROM and pushing restrictions into them ---- */

bool subquery_is_pushdown_safe(Query *subquery, Query *topquery, bool *differentTypes);

/* Marks the columns whose type in tlist differs from the set operation's. */
void compare_tlist_datatypes(List *tlist, List *colTypes, bool *differentTypes)
{
    // The two lists are walked in step. Junk entries have no column in the set operation and do
    // not advance colType; a surplus on either side is an error.
    const ListItem *colType = list_head(colTypes);
    const ListItem *l;
    foreach (l, tlist) {
        auto *tle = (TargetEntry *) lfirst(l);
        if (tle->resjunk)
            continue;
        if (colType == nullptr)
            elog(ERROR, "wrong number of tlist entries");
        // Marks are set and not cleared here, so those from several members of the set operation
        // add up: one member with a deviating type is enough to bar the column.
        if (exprType((Node *) tle->expr) != lfirst_oid(colType))
            differentTypes[tle->resno] = true;
        colType = lnext(colType);
    }
    if (colType != nullptr)
        elog(ERROR, "wrong number of tlist entries");
}

bool recurse_pushdown_safe(Node *setOp, Query *topquery, bool *differentTypes)
{
    if (IsA(setOp, RangeTblRef)) {
        // The leaf's index refers to the range table of topquery, which is why topquery is handed
        // down through the recursion.
        RangeTblEntry *rte = rt_fetch(((RangeTblRef *) setOp)->rtindex, topquery->rtable);
        Assert(rte->subquery != nullptr);
        return subquery_is_pushdown_safe(rte->subquery, topquery, differentTypes);
    }
    if (IsA(setOp, SetOperationStmt)) {
        auto *op = (SetOperationStmt *) setOp;
        /* A row removed before EXCEPT could have removed a row of the other side. */
        if (op->op == SO_EXCEPT)
            return false;
        // The right arm is not looked at once the left has refused. The marks in differentTypes
        // may then be incomplete, but set_subquery_pathlist uses them only after a positive
        // answer.
        return recurse_pushdown_safe(op->larg, topquery, differentTypes) &&
               recurse_pushdown_safe(op->rarg, topquery, differentTypes);
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(setOp));
    return false;
}

/* Restrictions may move into subquery (a member of topquery's set operation, or topquery itself). */
bool subquery_is_pushdown_safe(Query *subquery, Query *topquery, bool *differentTypes)
{
    /* Filtering before a LIMIT or a window changes which rows come out. */
    if (subquery->limitOffset != nullptr || subquery->limitCount != nullptr)
        return false;
    if (subquery->hasWindowFuncs)
        return false;

    // The same pointer passed twice identifies the outermost call; any other subquery is a member
    // reached through recurse_pushdown_safe.
    if (subquery == topquery) {
        if (subquery->setOperations != nullptr &&
            !recurse_pushdown_safe(subquery->setOperations, topquery, differentTypes))
            return false;
    } else {
        // A member that is a set operation of its own is refused, since the column types are
        // compared with those of one operation only, the top one.
        if (subquery->setOperations != nullptr)
            return false;
        auto *topop = (SetOperationStmt *) topquery->setOperations;
        compare_tlist_datatypes(subquery->targetList, topop->colTypes, differentTypes);
    }
    return true;
}

/* Whether the restriction qual of the sub-query relation rti may be evaluated inside the sub-query. */
bool qual_is_pushdown_safe(Query *subquery, uint32 rti, Node *qual, const bool *differentTypes)
{
    if (contain_subplans(qual))
        return false;

    // A refusal breaks out of the loop instead of returning, so that vars and tested are freed at
    // the single exit.
    bool safe = true;
    Bitmapset *tested = nullptr;
    // Place-holders are returned as they are rather than looked into, so the loop gets to see and
    // refuse them.
    List *vars = pull_var_clause(qual, PVC_REJECT_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS);
    const ListItem *vl;
    foreach (vl, vars) {
        auto *var = (Var *) lfirst(vl);
        /* A place-holder or a whole-row reference has no single output column to stand for. */
        if (!IsA(var, Var) || var->varattno == 0) {
            safe = false;
            break;
        }
        Assert(var->varno == rti);
        (void) rti;
        // tested collects the columns that passed, so a clause such as x + x > 4 has x examined
        // once.
        if (bms_is_member(var->varattno, tested))
            continue;
        // Inside the member the clause would work on the member's own type instead of the set
        // operation's, and the two types may compare values differently.
        if (differentTypes[var->varattno]) {
            safe = false;
            break;
        }
        TargetEntry *tle = get_tle_by_resno(subquery->targetList, var->varattno);
        Assert(tle != nullptr && !tle->resjunk);
        // DISTINCT ON keeps one row per group, so an early filter on another column could change
        // which row that is. Example: for DISTINCT ON (a) with rows (1, 3) and (1, 7), keeping the
        // first, b > 5 applied above gives nothing, but applied inside gives (1, 7).
        if (subquery->hasDistinctOn && !targetIsInSortList(tle, InvalidOid, subquery->distinctClause)) {
            safe = false;
            break;
        }
        // The clause would get its own copy of the output expression. A volatile one could then
        // pass the test with one value and be output with another, and a set-returning one does
        // not yield a single value to test.
        if (expression_returns_set((Node *) tle->expr) || contain_volatile_functions((Node *) tle->expr)) {
            safe = false;
            break;
        }
        tested = bms_add_member(tested, var->varattno);
    }
    list_free(vars);
    bms_free(tested);
    return safe;
}

void subquery_push_qual(Query *subquery, RangeTblEntry *rte, uint32 rti, Node *qual);

void recurse_push_qual(Node *setOp, Query *topquery, RangeTblEntry *rte, uint32 rti, Node *qual)
{
    if (IsA(setOp, RangeTblRef)) {
        RangeTblEntry *subrte = rt_fetch(((RangeTblRef *) setOp)->rtindex, topquery->rtable);
        Assert(subrte->subquery != nullptr);
        subquery_push_qual(subrte->subquery, rte, rti, qual);
    } else if (IsA(setOp, SetOperationStmt)) {
        auto *op = (SetOperationStmt *) setOp;
        // Both arms get the same qual node. subquery_push_qual copies it before substituting, so
        // the expressions of one arm do not leak into the other.
        recurse_push_qual(op->larg, topquery, rte, rti, qual);
        recurse_push_qual(op->rarg, topquery, rte, rti, qual);
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(setOp));
    }
}

void subquery_push_qual(Query *subquery, RangeTblEntry *rte, uint32 rti, Node *qual)
{
    // A set operation has no place of its own for the clause; it goes to each member, where the
    // references are replaced from that member's target list.
    if (subquery->setOperations != nullptr) {
        recurse_push_qual(subquery->setOperations, subquery, rte, rti, qual);
        return;
    }
    /* The references to the sub-query's output become its output expressions. */
    qual = ResolveNew(copyObject(qual), (int) rti, 0, rte, subquery->targetList, CommandType::Select, 0,
                      &subquery->hasSubLinks);
    // A grouped query must filter after grouping, because the substituted expression may hold an
    // aggregate. Example: n > 3 over count(*) AS n becomes count(*) > 3 in HAVING, whereas over a
    // plain column n of an ungrouped query it joins the WHERE clause.
    if (subquery->hasAggs || subquery->groupClause != NIL || subquery->havingQual != nullptr)
        subquery->havingQual = make_and_qual(subquery->havingQual, qual);
    else
        subquery->jointree->quals = make_and_qual(subquery->jointree->quals, qual);
}

void set_subquery_pathlist(PlannerInfo *root, RelOptInfo *rel, uint32 rti, RangeTblEntry *rte)
{
    Query *parse = root->parse;
    /* The range table keeps the unplanned query. */
    Query *subquery = copyObject(rte->subquery);
    // Indexed by column number, which counts from 1, hence the extra element. It starts all false
    // and is filled by subquery_is_pushdown_safe, which must run before qual_is_pushdown_safe
    // reads it.
    bool *differentTypes = palloc0_array<bool>((Size) list_length(subquery->targetList) + 1);

    if (rel->baserestrictinfo != NIL && subquery_is_pushdown_safe(subquery, subquery, differentTypes)) {
        List *upperrestrictlist = NIL;
        const ListItem *l;
        foreach (l, rel->baserestrictinfo) {
            auto *rinfo = (RestrictInfo *) lfirst(l);
            Node *clause = (Node *) rinfo->clause;
            /* A security barrier keeps leaky functions from seeing rows the view would filter. */
            if (!rinfo->pseudoconstant && (!rte->security_barrier || !contain_leaky_functions(clause)) &&
                qual_is_pushdown_safe(subquery, rti, clause, differentTypes))
                subquery_push_qual(subquery, rte, rti, clause);
            else
                upperrestrictlist = lappend(upperrestrictlist, rinfo);
        }
        // Pushed clauses leave the list, so they are neither evaluated again above the sub-query
        // nor counted again in its size estimate below. Those kept stay as filters of the
        // sub-query scan.
        rel->baserestrictinfo = upperrestrictlist;
    }
    pfree(differentTypes);

    /* Only a lone sub-query under no grouping or ordering may stop early. */
    double tuple_fraction = root->tuple_fraction;
    // Zero asks for a plan that fetches all rows. Example: a fraction of 0.1 is passed on
    // unchanged for a bare SELECT from one sub-query, but becomes 0 once the outer query sorts or
    // has a second base relation.
    if (parse->hasAggs || parse->groupClause != NIL || parse->havingQual != nullptr ||
        parse->distinctClause != NIL || parse->sortClause != NIL || has_multiple_baserels(root))
        tuple_fraction = 0.0;

    // Also fills rel->subroot, from which the ordering of the result is read further down.
    rel->subplan = subquery_planner(root->glob, subquery, root, false, tuple_fraction, &rel->subroot);

    // The sub-query can turn out empty, for instance through a clause just pushed into it. The
    // relation is then marked dummy, and the path stage leaves it alone.
    if (is_dummy_plan(rel->subplan)) {
        set_dummy_rel_pathlist(rel);
        return;
    }
    set_subquery_size_estimates(root, rel);
    // The sub-query's ordering is expressed in terms of this level's columns, so that a merge join
    // or ORDER BY above can make use of it.
    List *pathkeys = convert_subquery_pathkeys(root, rel, rel->subroot->query_pathkeys);
    add_path(rel, create_subqueryscan_path(root, rel, pathkeys, nullptr));
    set_cheapest(rel);
}

/* ---- append relations ---- */

/* Appends path to subpaths; an append path gives its own inputs instead, so appends never nest. */
List *accumulate_append_subpath(List *subpaths, Path *path)
{
    // The nested list is copied because the other path still owns it. An empty append adds nothing
    // to subpaths.
    if (IsA(path, AppendPath))
        return list_concat(subpaths, list_copy(((AppendPath *) path)->subpaths));
    return lappend(subpaths, path);
}

void set_append_rel_size(PlannerInfo *root, RelOptInfo *rel, uint32 rti, RangeTblEntry *)
{
    // The slots run from min_attr, which may be negative for system columns, up to max_attr.
    // Example: with -7 and 3 there are 11 slots, and column 1 uses slot 8.
    int nattrs = rel->max_attr - rel->min_attr + 1;
    double *parent_attrsizes = palloc0_array<double>((Size) nattrs);
    double parent_rows = 0;
    double parent_size = 0;

    for_each_append_child(root, rti, [&](AppendRelInfo *appinfo, RelOptInfo *childrel, uint32 child_rti,
                                         RangeTblEntry *childRTE) {
        /* The parent's restrictions, translated; a child they refute contributes nothing. */
        List *childquals = get_all_actual_clauses(rel->baserestrictinfo);
        childquals = (List *) adjust_appendrel_attrs(root, (Node *) childquals, appinfo);
        Node *childqual = eval_const_expressions(root, (Node *) make_ands_explicit(childquals));
        // Constants are folded after the translation because a column may be constant in one child
        // only. Example: k = 2 over a UNION ALL arm with 1 AS k becomes 1 = 2, which folds to
        // false. Null counts as false, as in WHERE.
        if (childqual != nullptr && IsA(childqual, Const) &&
            (((Const *) childqual)->constisnull || !DatumGetBool(((Const *) childqual)->constvalue))) {
            set_dummy_rel_pathlist(childrel);
            // Leaves the lambda only, so the loop goes on with the next child.
            return;
        }
        childrel->baserestrictinfo =
            make_restrictinfos_from_actual_clauses(root, make_ands_implicit((Expr *) childqual));
        // Comes after the child's baserestrictinfo is set, as the test weighs those clauses
        // against the child's constraints.
        if (relation_excluded_by_constraints(root, childrel, childRTE)) {
            set_dummy_rel_pathlist(childrel);
            return;
        }

        childrel->joininfo = (List *) adjust_appendrel_attrs(root, (Node *) rel->joininfo, appinfo);
        childrel->reltargetlist = (List *) adjust_appendrel_attrs(root, (Node *) rel->reltargetlist, appinfo);
        // The child's expressions must be known to the equivalence classes before its paths are
        // built, or its join clauses and orderings could not be matched with the parent's.
        if (rel->has_eclass_joins || has_useful_pathkeys(root, rel))
            add_child_rel_equivalences(root, appinfo, rel, childrel);
        childrel->has_eclass_joins = rel->has_eclass_joins;

        set_rel_size(root, childrel, child_rti, childRTE);
        // An empty child adds neither rows nor width to the parent's totals.
        if (is_dummy_rel(childrel) || childrel->rows <= 0)
            return;

        parent_rows += childrel->rows;
        parent_size += childrel->width * childrel->rows;
        const ListItem *parentvars = list_head(rel->reltargetlist);
        const ListItem *childvars = list_head(childrel->reltargetlist);
        // The child's target list is a translation of the parent's, so entries at the same
        // position correspond.
        for (; parentvars != nullptr && childvars != nullptr; parentvars = lnext(parentvars), childvars = lnext(childvars)) {
            auto *parentvar = (Var *) lfirst(parentvars);
            Node *childvar = (Node *) lfirst(childvars);
            // An entry that is not a plain column has no slot in the per-column widths.
            if (!IsA(parentvar, Var))
                continue;
            int pndx = parentvar->varattno - rel->min_attr;
            int32 child_width = 0;
            if (IsA(childvar, Var)) {
                // The child may number its columns differently, so its slot is computed from its
                // own column number and its own min_attr.
                int cndx = ((Var *) childvar)->varattno - childrel->min_attr;
                child_width = childrel->attr_width_cache[cndx];
            }
            // Without a cached width, or where the child has an expression in place of a column,
            // the average width of the data type is used.
            if (child_width <= 0)
                child_width = get_typavgwidth(exprType(childvar), exprTypmod(childvar));
            parent_attrsizes[pndx] += child_width * childrel->rows;
        }
    });

    rel->rows = parent_rows;
    if (parent_rows > 0) {
        // Widths are averages weighted by rows. Example: children of 100 rows at width 10 and 300
        // rows at width 30 give 10000 / 400 = 25. The test for rows above keeps this from dividing
        // by zero.
        rel->width = (int32) std::rint(parent_size / parent_rows);
        for (int i = 0; i < nattrs; i++)
            rel->attr_width_cache[i] = (int32) std::rint(parent_attrsizes[i] / parent_rows);
    } else {
        rel->width = 0;
    }
    /* Parameterised path sizes are estimated against the parent's total. */
    rel->tuples = parent_rows;
    pfree(parent_attrsizes);
}

/* Merge-append paths for each ordering a live child offers. */
void generate_mergeappend_paths(PlannerInfo *root, RelOptInfo *rel, List *live_childrels, List *all_child_pathkeys)
{
    const ListItem *lcp;
    foreach (lcp, all_child_pathkeys) {
        auto *pathkeys = (List *) lfirst(lcp);
        List *startup_subpaths = NIL;
        List *total_subpaths = NIL;
        bool startup_neq_total = false;
        const ListItem *lcr;
        foreach (lcr, live_childrels) {
            auto *childrel = (RelOptInfo *) lfirst(lcr);
            // The null outer set restricts both searches to unparameterised paths, in keeping with
            // the null given to the merge-append paths below.
            Path *cheapest_startup = get_cheapest_path_for_pathkeys(childrel->pathlist, pathkeys, nullptr, STARTUP_COST);
            Path *cheapest_total = get_cheapest_path_for_pathkeys(childrel->pathlist, pathkeys, nullptr, TOTAL_COST);
            /* A child without that order is sorted. */
            if (cheapest_startup == nullptr || cheapest_total == nullptr) {
                // The cheapest total path serves both variants, since a sort reads its whole input
                // before it returns the first row.
                cheapest_startup = cheapest_total = childrel->cheapest_total_path;
                Assert(cheapest_total != nullptr);
            }
            // If each child gave the same path for both criteria, the second merge-append would
            // repeat the first, so it is built only when some child differs.
            if (cheapest_startup != cheapest_total)
                startup_neq_total = true;
            startup_subpaths = accumulate_append_subpath(startup_subpaths, cheapest_startup);
            total_subpaths = accumulate_append_subpath(total_subpaths, cheapest_total);
        }
        add_path(rel, (Path *) create_merge_append_path(root, rel, startup_subpaths, pathkeys, nullptr));
        if (startup_neq_total)
            add_path(rel, (Path *) create_merge_append_path(root, rel, total_subpaths, pathkeys, nullptr));
    }
}

void set_append_rel_pathlist(PlannerInfo *root, RelOptInfo *rel, uint32 rti, RangeTblEntry *)
{
    List *live_childrels = NIL;
    List *subpaths = NIL;
    List *all_child_pathkeys = NIL;
    List *all_child_outers = NIL;

    for_each_append_child(root, rti, [&](AppendRelInfo *, RelOptInfo *childrel, uint32 child_rti,
                                         RangeTblEntry *childRTE) {
        // The child's paths have to exist before its cheapest path and its pathlist are read
        // below.
        set_rel_pathlist(root, childrel, child_rti, childRTE);
        if (is_dummy_rel(childrel))
            return;
        live_childrels = lappend(live_childrels, childrel);
        subpaths = accumulate_append_subpath(subpaths, childrel->cheapest_total_path);

        /* The orderings and parameterisations some child offers, each once, in first-seen order. */
        const ListItem *lcp;
        foreach (lcp, childrel->pathlist) {
            auto *childpath = (Path *) lfirst(lcp);
            List *childkeys = childpath->pathkeys;
            Bitmapset *childouter = path_required_outer(childpath);
            if (childkeys != NIL) {
                bool found = false;
                const ListItem *lpk;
                foreach (lpk, all_child_pathkeys) {
                    // Only equal orderings count as duplicates. Orderings (a) and (a, b) are both
                    // kept, and each leads to its own merge-append.
                    if (compare_pathkeys((List *) lfirst(lpk), childkeys) == PATHKEYS_EQUAL) {
                        found = true;
                        break;
                    }
                }
                if (!found)
                    all_child_pathkeys = lappend(all_child_pathkeys, childkeys);
            }
            if (childouter != nullptr) {
                bool found = false;
                const ListItem *lco;
                foreach (lco, all_child_outers) {
                    if (bms_equal((Bitmapset *) lfirst(lco), childouter)) {
                        found = true;
                        break;
                    }
                }
                if (!found)
                    all_child_outers = lappend(all_child_outers, childouter);
            }
        }
    });

    /* Without live children this is the empty append: the parent is dummy. */
    add_path(rel, (Path *) create_append_path(rel, subpaths, nullptr));
    generate_mergeappend_paths(root, rel, live_childrels, all_child_pathkeys);

    const ListItem *l;
    foreach (l, all_child_outers) {
        auto *required_outer = (Bitmapset *) lfirst(l);
        bool subpaths_valid = true;
        List *param_subpaths = NIL;
        const ListItem *lcr;
        foreach (lcr, live_childrels) {
            auto *childrel = (RelOptInfo *) lfirst(lcr);
            // The path found may need fewer outer relations than required_outer, yet the inputs of
            // one append must agree. Example: for {2, 3}, a child offering only {2} has its path
            // reparameterised to {2, 3}.
            Path *subpath = get_cheapest_path_for_pathkeys(childrel->pathlist, NIL, required_outer, TOTAL_COST);
            if (subpath != nullptr && !bms_equal(path_required_outer(subpath), required_outer))
                subpath = reparameterize_path(root, subpath, required_outer, 1.0);
            // Reached when no path fits or when it cannot be reparameterised. The whole
            // parameterisation is given up, because an append lacking one live child would lose
            // rows.
            if (subpath == nullptr) {
                subpaths_valid = false;
                break;
            }
            param_subpaths = accumulate_append_subpath(param_subpaths, subpath);
        }
        if (subpaths_valid)
            add_path(rel, (Path *) create_append_path(rel, param_subpaths, required_outer));
    }

    set_cheapest(rel);
}

/* ---- the size and path stages ---- */

void set_rel_size(PlannerInfo *root, RelOptInfo *rel, uint32 rti, RangeTblEntry *rte)
{
    // Append children are left out because set_append_rel_size has tested them already, after
    // giving them their translated restrictions.
    if (rel->reloptkind == RelOptInfoKind::BaseRel && relation_excluded_by_constraints(root, rel, rte)) {
        set_dummy_rel_pathlist(rel);
        return;
    }
    if (rte->inh) {
        set_append_rel_size(root, rel, rti, rte);
        return;
    }
    switch (rte->rtekind) {
    case RE_RELATION:
        if (rte->relkind == 'f')
            set_foreign_size(root, rel, rte);
        else
            set_plain_rel_size(root, rel);
        break;
    case RE_SUBQUERY:
        /* Planned, and its paths made, here: its size is only known then. */
        set_subquery_pathlist(root, rel, rti, rte);
        break;
    case RE_FUNCTION: set_function_size_estimates(root, rel); break;
    case RE_VALUES: set_values_size_estimates(root, rel); break;
    case RE_CTE:
        if (rte->self_reference)
            set_worktable_pathlist(root, rel, rte);
        else
            set_cte_pathlist(root, rel, rte);
        break;
    default: elog(ERROR, "unexpected rtekind: %d", (int) rte->rtekind); break;
    }
}

void set_rel_pathlist(PlannerInfo *root, RelOptInfo *rel, uint32 rti, RangeTblEntry *rte)
{
    // A dummy relation already has its empty append path from the size stage.
    if (is_dummy_rel(rel))
        return;
    if (rte->inh) {
        set_append_rel_pathlist(root, rel, rti, rte);
        return;
    }
    switch (rte->rtekind) {
    case RE_RELATION:
        if (rte->relkind == 'f')
            set_foreign_pathlist(root, rel, rte);
        else
            set_plain_rel_pathlist(root, rel);
        break;
    case RE_SUBQUERY:
    case RE_CTE:
        /* Done at the size stage. */
        break;
    case RE_FUNCTION: set_function_pathlist(root, rel); break;
    case RE_VALUES: set_values_pathlist(root, rel); break;
    default: elog(ERROR, "unexpected rtekind: %d", (int) rte->rtekind); break;
    }
}

RelOptInfo *make_rel_from_joinlist(PlannerInfo *root, List *joinlist)
{
    int levels_needed = list_length(joinlist);
    // Example for the count: the list (1, 2, (3, 4)) has three items, so 3 and 4 are joined first
    // and the result enters a three-way search as one relation. An empty list yields null.
    if (levels_needed <= 0)
        return nullptr;

    /* Each nested list is a sub-problem searched on its own first. */
    List *initial_rels = NIL;
    const ListItem *jl;
    foreach (jl, joinlist) {
        Node *jlnode = (Node *) lfirst(jl);
        RelOptInfo *thisrel;
        if (IsA(jlnode, RangeTblRef))
            thisrel = find_base_rel(root, ((RangeTblRef *) jlnode)->rtindex);
        else if (IsA(jlnode, List))
            thisrel = make_rel_from_joinlist(root, (List *) jlnode);
        else {
            elog(ERROR, "unrecognized joinlist node type: %d", (int) nodeTag(jlnode));
            return nullptr;
        }
        initial_rels = lappend(initial_rels, thisrel);
    }

    // A single item needs no join and is returned with the paths it already has.
    if (levels_needed == 1)
        return (RelOptInfo *) linitial(initial_rels);

    // Set after the loop because the recursive calls for nested lists store their own items in the
    // same field.
    root->initial_join_rels = initial_rels;
    // An installed hook takes over the search whatever the number of items. Otherwise geqo starts
    // at the threshold itself: with a threshold of 12, 12 items go to geqo and 11 to the standard
    // search.
    if (join_search_hook != nullptr)
        return (*join_search_hook)(root, levels_needed, initial_rels);
    if (enable_geqo && levels_needed >= geqo_threshold)
        return geqo(root, levels_needed, initial_rels);
    return standard_join_search(root, levels_needed, initial_rels);
}

} // namespace

RelOptInfo *make_one_rel(PlannerInfo *root, List *joinlist)
{
    Bitmapset *all_baserels = nullptr;
    for_each_base_rel(root, [&](RelOptInfo *, uint32 rti) { all_baserels = bms_add_member(all_baserels, (int) rti); });
    // Set before the size stage, so the complete set is available while relations are sized and
    // their paths built.
    root->all_baserels = all_baserels;

    /* Every base relation is sized before any paths are built: path costs read other relations' rows. */
    for_each_base_rel(root, [&](RelOptInfo *rel, uint32 rti) { set_rel_size(root, rel, rti, root->rte_array[rti]); });
    for_each_base_rel(root,
                      [&](RelOptInfo *rel, uint32 rti) { set_rel_pathlist(root, rel, rti, root->rte_array[rti]); });

    return make_rel_from_joinlist(root, joinlist);
}

void set_dummy_rel_pathlist(RelOptInfo *rel)
{
    rel->rows = 0;
    rel->width = 0;
    // Paths gathered earlier are dropped, leaving the append without inputs as the sole path; that
    // form marks the relation as proven empty.
    rel->pathlist = NIL;
    add_path(rel, (Path *) create_append_path(rel, NIL, nullptr));
    set_cheapest(rel);
}

RelOptInfo *standard_join_search(PlannerInfo *root, int levels_needed, List *initial_rels)
{
    /* Level k holds the join relations of k items; it exists only during the search. */
    root->join_rel_levels = palloc0_array<List *>((Size) levels_needed + 1);
    // Slot k stands for joins of k items, so slot 0 stays unused and the array has one element
    // more than there are levels.
    root->join_rel_levels[1] = initial_rels;

    for (int lev = 2; lev <= levels_needed; lev++) {
        // Builds on the lower levels. Each level therefore needs its cheapest paths chosen before
        // the next one starts, as those are the inputs it joins.
        join_search_one_level(root, lev);
        const ListItem *lc;
        foreach (lc, root->join_rel_levels[lev])
            set_cheapest((RelOptInfo *) lfirst(lc));
    }

    // An intermediate level may stay empty when join order restrictions forbid its combinations;
    // only the last level must have a result.
    if (root->join_rel_levels[levels_needed] == NIL)
        elog(ERROR, "failed to build any %d-way joins", levels_needed);
    Assert(list_length(root->join_rel_levels[levels_needed]) == 1);
    RelOptInfo *rel = (RelOptInfo *) linitial(root->join_rel_levels[levels_needed]);
    root->join_rel_levels = nullptr;
    return rel;
}
