/*
 * MIN and MAX aggregates of a single-table level without grouping,
 * answered by one-row ordered sub-queries (SELECT col FROM tab WHERE col IS
 * NOT NULL AND ... ORDER BY col LIMIT 1) turned into init-plans, when that
 * is cheaper than aggregating every row.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plannodes.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/subselect.h"
#include "parser/parse_clause.h"
#include "parser/parsetree.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

namespace {

/* The aggregate's sort operator, 0 when it has none (it is not MIN/MAX-like). */
Oid fetch_agg_sort_op(Oid aggfnoid)
{
    // A missing catalog row and a null attribute both come back as InvalidOid, so the walker needs
    // a single OidIsValid test. The tuple is released only after the value has been read out of
    // it.
    HeapTuple aggTuple = SearchSysCache1(AGGREGATE_BY_FUNCTION, ObjectIdGetDatum(aggfnoid));
    if (aggTuple == nullptr)
        return InvalidOid;
    bool isnull;
    Oid aggsortop =
        DatumGetObjectId(SysCacheGetAttr(AGGREGATE_BY_FUNCTION, aggTuple, Anum_qx_aggregate_aggsortop, &isnull));
    ReleaseSysCache(aggTuple);
    return isnull ? InvalidOid : aggsortop;
}

/* True when an aggregate that cannot be answered from one ordered row is found. */
bool find_minmax_aggs_walker(Node *node, void *context)
{
    // The context is the address of the caller's list, so aggregates found in the target list and
    // then in HAVING build up one list. True stops the walk and means the rewrite is off; the list
    // may hold entries by then and must be dropped.
    List **context_list = (List **) context;
    if (node == nullptr)
        return false;
    if (IsA(node, Aggref)) {
        Aggref *aggref = (Aggref *) node;
        Assert(aggref->agglevelsup == 0);
        if (list_length(aggref->args) != 1 || aggref->aggorder != NIL)
            return true;
        TargetEntry *curTarget = (TargetEntry *) linitial(aggref->args);

        Oid aggsortop = fetch_agg_sort_op(aggref->aggfnoid);
        if (!OidIsValid(aggsortop))
            return true;
        if (contain_mutable_functions((Node *) curTarget->expr))
            return true;
        /* IS NOT NULL of a row means every field is non-null, not what MIN/MAX skip. */
        if (type_is_rowtype(exprType((Node *) curTarget->expr)))
            return true;

        // MIN(a) in the target list and again in HAVING shares one entry, hence one sub-query. The
        // key is the function and an equal argument; replace_aggs_with_params_mutator searches by
        // the same pair, so the two tests must stay alike.
        ListItem *l;
        foreach (l, *context_list) {
            MinMaxAggInfo *mminfo = (MinMaxAggInfo *) lfirst(l);
            if (mminfo->aggfnoid == aggref->aggfnoid && equal(mminfo->target, curTarget->expr))
                return false;
        }

        MinMaxAggInfo *mminfo = makeNode(MinMaxAggInfo);
        mminfo->aggfnoid = aggref->aggfnoid;
        mminfo->aggsortop = aggsortop;
        mminfo->target = curTarget->expr;
        mminfo->agg_subroot = nullptr;
        mminfo->path = nullptr;
        mminfo->pathcost = 0;
        mminfo->param = nullptr;
        *context_list = lappend(*context_list, mminfo);
        /* The argument is not searched: an aggregate inside it would be of another level. */
        return false;
    }
    Assert(!IsA(node, SubLink));
    return expression_tree_walker(node, find_minmax_aggs_walker, context);
}

// Plans the one-row query for one aggregate on a private copy of the planner state. On success the
// sub-root, path and cost are stored in mminfo. False means no usable path has the wanted order,
// and mminfo is left as it was.
bool build_minmax_path(PlannerInfo *root, MinMaxAggInfo *mminfo, Oid eqop, Oid sortop, bool nulls_first)
{
    PlannerInfo *subroot = (PlannerInfo *) palloc(sizeof(PlannerInfo));
    // The flat copy still shares whatever its pointers reach. The query is therefore copied deeply
    // before it is rewritten, and the init-plan list is copied so that additions do not alter
    // root's own list.
    memcpy(subroot, root, sizeof(PlannerInfo));
    subroot->parse = (Query *) copyObject(root->parse);
    Query *parse = subroot->parse;
    subroot->init_plans = list_copy(root->init_plans);

    TargetEntry *tle = makeTargetEntry((Expr *) copyObject(mminfo->target), 1, pstrdup("agg_target"), false);
    List *tlist = list_make1(tle);
    parse->targetList = tlist;

    // The sub-query returns plain rows, so HAVING, DISTINCT and the aggregate flag are cleared.
    // query_planner reads them, and with hasAggs or hasHavingQual still set it would plan for
    // reading the whole input.
    parse->havingQual = nullptr;
    subroot->hasHavingQual = false;
    parse->distinctClause = NIL;
    parse->hasDistinctOn = false;
    parse->hasAggs = false;

    NullTest *ntest = makeNode(NullTest);
    ntest->nulltesttype = NULLTEST_IS_NOT_NULL;
    ntest->arg = (Expr *) copyObject(mminfo->target);
    ntest->argisrow = false;
    // MIN and MAX skip nulls, but an ordered scan could deliver one first. The quals are an
    // implicit-AND list here, so the test goes in as one more member unless an equal one is
    // present.
    if (!list_member((List *) parse->jointree->quals, ntest))
        parse->jointree->quals = (Node *) lcons(ntest, (List *) parse->jointree->quals);

    SortGroupClause *sortcl = makeNode(SortGroupClause);
    sortcl->tleSortGroupRef = assignSortGroupRef(tle, tlist);
    sortcl->eqop = eqop;
    sortcl->sortop = sortop;
    sortcl->nulls_first = nulls_first;
    sortcl->hashable = false;
    parse->sortClause = list_make1(sortcl);

    parse->limitOffset = nullptr;
    parse->limitCount =
        (Node *) makeConst(INT8OID, -1, InvalidOid, sizeof(int64), Int64GetDatum(1), false, FLOAT8PASSBYVAL);

    subroot->group_pathkeys = NIL;
    subroot->window_pathkeys = NIL;
    subroot->distinct_pathkeys = NIL;
    subroot->sort_pathkeys = make_pathkeys_for_sortclauses(subroot, parse->sortClause, parse->targetList, false);
    subroot->query_pathkeys = subroot->sort_pathkeys;

    Path *cheapest_path;
    Path *sorted_path;
    double dNumGroups;
    // A tuple fraction of 1.0 is an absolute count of one row, not the whole result.
    query_planner(subroot, parse->targetList, 1.0, 1.0, &cheapest_path, &sorted_path, &dNumGroups);

    // query_planner returns no sorted path when the cheapest one is also its ordered choice, so
    // the cheapest is checked for the order before giving up.
    if (sorted_path == nullptr) {
        if (cheapest_path != nullptr && pathkeys_contained_in(subroot->sort_pathkeys, cheapest_path->pathkeys))
            sorted_path = cheapest_path;
        else
            return false;
    }

    double path_fraction;
    // The cost is that of fetching one row. With startup 0.5, total 100.5 and 1000 rows the
    // fraction is 0.001 and the cost 0.5 + 0.001 * 100 = 0.6. An estimate of one row or fewer is
    // charged in full, which also keeps zero out of the division.
    if (sorted_path->parent_rel->rows > 1.0)
        path_fraction = 1.0 / sorted_path->parent_rel->rows;
    else
        path_fraction = 1.0;

    mminfo->agg_subroot = subroot;
    mminfo->path = sorted_path;
    mminfo->pathcost =
        sorted_path->startup_cost + path_fraction * (sorted_path->total_cost - sorted_path->startup_cost);
    return true;
}

void make_agg_subplan(PlannerInfo *root, MinMaxAggInfo *mminfo)
{
    PlannerInfo *subroot = mminfo->agg_subroot;
    Query *subparse = subroot->parse;

    Plan *plan = create_plan(subroot, mminfo->path);
    plan->targetlist = subparse->targetList;
    plan = (Plan *) make_limit(plan, subparse->limitOffset, subparse->limitCount, 0, 1);

    mminfo->param = SS_make_initplan_from_plan(subroot, plan, exprType((Node *) mminfo->target), -1,
                                               exprCollation((Node *) mminfo->target));

    /* The sub-root's init plans are the level's own as well. */
    ListItem *lc;
    // The sub-root's list began as a copy of root's, so the entries are compared by pointer to
    // keep the shared ones from appearing twice.
    foreach (lc, subroot->init_plans)
        root->init_plans = list_append_unique_ptr(root->init_plans, lfirst(lc));
}

Node *replace_aggs_with_params_mutator(Node *node, void *context)
{
    PlannerInfo *root = (PlannerInfo *) context;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Aggref)) {
        Aggref *aggref = (Aggref *) node;
        TargetEntry *curTarget = (TargetEntry *) linitial(aggref->args);
        ListItem *lc;
        foreach (lc, root->minmax_aggs) {
            MinMaxAggInfo *mminfo = (MinMaxAggInfo *) lfirst(lc);
            if (mminfo->aggfnoid == aggref->aggfnoid && equal(mminfo->target, curTarget->expr))
                return (Node *) mminfo->param;
        }
        elog(ERROR, "failed to re-find MinMaxAggInfo record");
    }
    return expression_tree_mutator(node, replace_aggs_with_params_mutator, context);
}

} // namespace

// Runs before the level's own join planning and leaves its candidates in root->minmax_aggs. The
// list is stored only when a path was found for each aggregate collected; an early return leaves
// it NIL, which optimize_minmax_aggregates takes as no rewrite.
void preprocess_minmax_aggregates(PlannerInfo *root, List *tlist)
{
    Query *parse = root->parse;
    Assert(root->minmax_aggs == NIL);

    if (!parse->hasAggs)
        return;
    Assert(!parse->setOperations);
    Assert(parse->rowMarks == NIL);

    if (parse->groupClause != NIL || parse->hasWindowFuncs)
        return;

    /* Exactly one relation: a plain table or a flattened UNION ALL. */
    FromExpr *jtnode = parse->jointree;
    while (IsA(jtnode, FromExpr)) {
        if (list_length(jtnode->fromlist) != 1)
            return;
        jtnode = (FromExpr *) linitial(jtnode->fromlist);
    }
    if (!IsA(jtnode, RangeTblRef))
        return;
    RangeTblEntry *rte = rt_fetch(((RangeTblRef *) jtnode)->rtindex, parse->rtable);
    if (rte->rtekind == RE_RELATION) {
        /* ordinary relation, ok */
    } else if (rte->rtekind == RE_SUBQUERY && rte->inh) {
        /* flattened UNION ALL, ok */
    } else {
        return;
    }

    List *aggs_list = NIL;
    if (find_minmax_aggs_walker((Node *) tlist, &aggs_list))
        return;
    if (find_minmax_aggs_walker(parse->havingQual, &aggs_list))
        return;

    ListItem *lc;
    foreach (lc, aggs_list) {
        MinMaxAggInfo *mminfo = (MinMaxAggInfo *) lfirst(lc);
        bool reverse;
        // The flag is passed on as nulls_first: a reversed operator is tried with nulls first and
        // then last, any other operator the opposite way round.
        Oid eqop = get_equality_op_for_ordering_op(mminfo->aggsortop, &reverse);
        if (!OidIsValid(eqop))
            elog(ERROR, "could not find equality operator for ordering operator %u", mminfo->aggsortop);
        /* Either placement of nulls will do: they are filtered out. */
        if (build_minmax_path(root, mminfo, eqop, mminfo->aggsortop, reverse))
            continue;
        if (build_minmax_path(root, mminfo, eqop, mminfo->aggsortop, !reverse))
            continue;
        // One aggregate without a path ends the whole rewrite, since the rows would have to be
        // read for it anyway.
        return;
    }

    root->minmax_aggs = aggs_list;
}

Plan *optimize_minmax_aggregates(PlannerInfo *root, List *tlist, const AggCostTotals *aggcosts, Path *best_path)
{
    Query *parse = root->parse;
    if (root->minmax_aggs == NIL)
        return nullptr;

    double total_cost = 0;
    ListItem *lc;
    foreach (lc, root->minmax_aggs) {
        MinMaxAggInfo *mminfo = (MinMaxAggInfo *) lfirst(lc);
        total_cost += mminfo->pathcost;
    }

    Path agg_p;
    memset(&agg_p, 0, sizeof(agg_p));
    cost_agg(&agg_p, root, AggregateStrategy::Plain, aggcosts, 0, 0, best_path->startup_cost,
             best_path->total_cost, best_path->parent_rel->rows);
    /* Equal costs choose the one-row sub-queries. */
    if (total_cost > agg_p.total_cost)
        return nullptr;

    foreach (lc, root->minmax_aggs)
        make_agg_subplan(root, (MinMaxAggInfo *) lfirst(lc));

    // The mutator returns the Param stored in each entry, so the sub-plans must have been made
    // before this point.
    tlist = (List *) replace_aggs_with_params_mutator((Node *) tlist, root);
    Node *hqual = replace_aggs_with_params_mutator(parse->havingQual, root);
    // Sort keys for ORDER BY or DISTINCT on the aggregate's result are found through the
    // equivalence classes. Those still hold the Aggref and must change along with the target list,
    // or a later sort would not find its column.
    mutate_eclass_expressions(root, replace_aggs_with_params_mutator, root);

    // The Result has no input plan: it gives one row built from the Params, or none when HAVING
    // rejects it.
    Plan *plan = (Plan *) make_result(root, tlist, hqual, nullptr);
    add_tlist_costs_to_plan(root, plan, tlist);
    return plan;
}
