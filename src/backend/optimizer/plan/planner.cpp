/*
 * The planner's entry points: whole queries, query levels, and single
 * expressions evaluated outside a plan.
 */
#include "corvex.h"

#include "optimizer/planner.h"

#include "executor/executor.h"
#include "executor/nodeAgg.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/plancat.h"
#include "optimizer/planmain.h"
#include "optimizer/prep.h"
#include "optimizer/subselect.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/analyze.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"

#include <algorithm>
#include <cstring>

// When set, the hook takes over the whole call. A hook that wants the built-in planning must call
// standard_planner, because planner would lead straight back to the hook.
planner_hook_type planner_hook = nullptr;

PlannedStmt *planner(Query *parse, int cursorOptions, ParamList boundParams)
{
    if (planner_hook != nullptr)
        return planner_hook(parse, cursorOptions, boundParams);
    return standard_planner(parse, cursorOptions, boundParams);
}

PlannedStmt *standard_planner(Query *parse, int cursorOptions, ParamList boundParams)
{
    // DECLARE CURSOR keeps its options in the utility statement, so they are merged in before the
    // tests for a fast start and for scrolling below.
    if (parse->utilityStmt != nullptr && IsA(parse->utilityStmt, DeclareCursorStmt))
        cursorOptions |= ((DeclareCursorStmt *) parse->utilityStmt)->options;

    PlannerGlobal *glob = makeNode(PlannerGlobal);
    glob->bound_params = boundParams;

    double tuple_fraction = 0.0;
    if (cursorOptions & CURSOR_OPT_FAST_PLAN) {
        /* A fast-start cursor is planned for the fraction of its rows the setting expects to be read. */
        tuple_fraction = cursor_tuple_fraction;
        // To the planner 0 means all rows and 1.0 means one row. A setting of 1.0 is therefore
        // turned into 0.0, and a setting of 0 into a tiny share so that it does not come to mean
        // everything.
        if (tuple_fraction >= 1.0)
            tuple_fraction = 0.0;
        else if (tuple_fraction <= 0.0)
            tuple_fraction = 1e-10;
    }

    PlannerInfo *root = nullptr;
    Plan *top_plan = subquery_planner(glob, parse, nullptr, false, tuple_fraction, &root);

    // A scrollable cursor has to move backwards. A plan that cannot do so gets a node on top that
    // keeps its output.
    if ((cursorOptions & CURSOR_OPT_SCROLL) && !ExecSupportsBackwardScan(top_plan))
        top_plan = materialize_finished_plan(top_plan);

    top_plan = set_plan_references(root, top_plan);
    ListItem *lp = list_head(glob->subplans);
    ListItem *lr = list_head(glob->subplan_roots);
    // The two lists run in parallel: a sub-plan is finished with the root it was planned under,
    // and the result overwrites its list cell.
    for (; lp != nullptr && lr != nullptr; lp = lnext(lp), lr = lnext(lr))
        lfirst(lp) = set_plan_references((PlannerInfo *) lfirst(lr), (Plan *) lfirst(lp));

    PlannedStmt *result = makeNode(PlannedStmt);
    result->commandType = parse->commandType;
    result->queryId = parse->queryId;
    result->hasReturning = parse->returningList != NIL;
    result->hasModifyingCTE = parse->hasModifyingCTE;
    result->canSetTag = parse->canSetTag;
    result->transientPlan = glob->transientPlan;
    result->planTree = top_plan;
    result->rtable = glob->finalrtable;
    result->resultRelations = glob->resultRelations;
    result->utilityStmt = parse->utilityStmt;
    result->subplans = glob->subplans;
    result->rewindPlanIDs = glob->rewindPlanIDs;
    result->rowMarks = glob->finalrowmarks;
    result->relationOids = glob->relationOids;
    result->invalItems = glob->invalItems;
    // The parameter list is shared by the query levels, so its length is the number of executor
    // slots needed only once planning is over.
    result->nParamExec = list_length(glob->paramlist);
    return result;
}

namespace {

bool is_outer_join_kind(JoinKind kind)
{
    return kind == JoinKind::Left || kind == JoinKind::Full || kind == JoinKind::Right || kind == JoinKind::Anti;
}

} // namespace

// Plans one query level, changing parse in place: sub-queries are merged, expressions preprocessed
// and HAVING split, and then inheritance_planner or grouping_planner builds the plan. A null
// parent_root marks the top level. The level's PlannerInfo goes back through subroot when that is
// not null.
Plan *subquery_planner(PlannerGlobal *glob, Query *parse, PlannerInfo *parent_root, bool hasRecursion,
                       double tuple_fraction, PlannerInfo **subroot)
{
    // Compared with the length at the end, to see whether this level added sub-plans.
    int num_old_subplans = list_length(glob->subplans);

    PlannerInfo *root = makeNode(PlannerInfo);
    root->parse = parse;
    root->glob = glob;
    // Levels count from 1. Expression preprocessing looks for references to outer levels only when
    // the number is above 1.
    root->query_level = parent_root != nullptr ? parent_root->query_level + 1 : 1;
    root->outer_root = parent_root;
    root->planner_context = CurrentMemoryContext;
    root->hasRecursion = hasRecursion;
    root->wt_param_id = hasRecursion ? SS_assign_special_param(root) : -1;
    root->nonrecursive_plan = nullptr;

    if (parse->cteList != NIL)
        SS_process_ctes(root);
    // The order matters: sub-links turned into joins and functions turned into sub-queries add
    // range table entries that pull_up_subqueries can then merge into this level.
    if (parse->hasSubLinks)
        pull_up_sublinks(root);
    inline_set_returning_functions(root);
    parse->jointree = (FromExpr *) pull_up_subqueries(root, (Node *) parse->jointree, nullptr, nullptr);
    if (parse->setOperations != nullptr)
        flatten_simple_union_all(root);

    /* Join entries need alias flattening; outer joins may be reducible. */
    bool hasOuterJoins = false;
    ListItem *l;
    foreach (l, parse->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
        if (rte->rtekind == RE_JOIN) {
            root->hasJoinRTEs = true;
            if (is_outer_join_kind(rte->jointype)) {
                hasOuterJoins = true;
                // One outer join settles both flags, so the scan can stop. With inner joins only,
                // it runs to the end of the range table.
                break;
            }
        }
    }

    // The marks are made while the range table is still unexpanded, so a parent table gets one
    // mark here and its children none.
    preprocess_rowmarks(root);
    expand_inherited_tables(root);

    // This records that HAVING was written. It stays true even when its clauses later fold away or
    // move to WHERE, because the level must still return rows by the rules of grouping.
    root->hasHavingQual = parse->havingQual != nullptr;
    root->hasPseudoConstantQuals = false;

    parse->targetList = (List *) preprocess_expression(root, (Node *) parse->targetList, EXPRKIND_TARGET);
    parse->returningList = (List *) preprocess_expression(root, (Node *) parse->returningList, EXPRKIND_TARGET);
    preprocess_qual_conditions(root, (Node *) parse->jointree);
    // The result is an implicit-AND list, which is what lets the loop below take HAVING clause by
    // clause.
    parse->havingQual = preprocess_expression(root, parse->havingQual, EXPRKIND_QUAL);
    foreach (l, parse->windowClause) {
        WindowClause *wc = (WindowClause *) lfirst(l);
        wc->startOffset = preprocess_expression(root, wc->startOffset, EXPRKIND_LIMIT);
        wc->endOffset = preprocess_expression(root, wc->endOffset, EXPRKIND_LIMIT);
    }
    parse->limitOffset = preprocess_expression(root, parse->limitOffset, EXPRKIND_LIMIT);
    parse->limitCount = preprocess_expression(root, parse->limitCount, EXPRKIND_LIMIT);
    root->append_rel_list = (List *) preprocess_expression(root, (Node *) root->append_rel_list, EXPRKIND_APPINFO);
    foreach (l, parse->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
        if (rte->rtekind == RE_FUNCTION)
            rte->funcexpr = preprocess_expression(root, rte->funcexpr, EXPRKIND_RTFUNC);
        else if (rte->rtekind == RE_VALUES)
            preprocess_values_lists(root, rte->values_lists);
    }

    /*
     * HAVING clauses free of aggregates, volatile functions and sub-plans
     * filter rows before grouping. Without GROUP BY a copy goes to WHERE and
     * the clause stays: the one group exists even when WHERE leaves no row.
     */
    List *newHaving = NIL;
    // With GROUP BY a, HAVING a = 1 moves to WHERE and the rows of other groups are never grouped,
    // while HAVING count(*) > 5 stays behind.
    foreach (l, (List *) parse->havingQual) {
        Node *havingclause = (Node *) lfirst(l);
        if (contain_agg_clause(havingclause) || contain_volatile_functions(havingclause) ||
            contain_subplans(havingclause)) {
            newHaving = lappend(newHaving, havingclause);
        } else if (parse->groupClause != NIL) {
            parse->jointree->quals = (Node *) lappend((List *) parse->jointree->quals, havingclause);
        } else {
            // The clause now lives in two places, and the copy keeps WHERE and HAVING from sharing
            // one expression tree.
            parse->jointree->quals =
                (Node *) lappend((List *) parse->jointree->quals, copyObject(havingclause));
            newHaving = lappend(newHaving, havingclause);
        }
    }
    parse->havingQual = (Node *) newHaving;

    // Comes after the HAVING clauses have joined WHERE, so that they too can show that an outer
    // join's null-extended rows would be rejected.
    if (hasOuterJoins)
        reduce_outer_joins(root);

    Plan *plan;
    // For an inherited target, inheritance_planner makes one plan per child and adds the
    // ModifyTable node itself. Other data-changing commands have their single plan wrapped here,
    // and a SELECT gets no wrapper.
    if (parse->resultRelation != 0 && rt_fetch(parse->resultRelation, parse->rtable)->inh) {
        plan = inheritance_planner(root);
    } else {
        plan = grouping_planner(root, tuple_fraction);
        if (parse->commandType != CommandType::Select) {
            List *returningLists = parse->returningList != NIL ? list_make1(parse->returningList) : NIL;
            // When the query has a locking clause, grouping_planner has put a LockRows node into
            // the plan that takes the marks. Otherwise they go to ModifyTable.
            List *rowMarks = parse->rowMarks != NIL ? NIL : root->rowMarks;
            plan = (Plan *) make_modifytable(parse->commandType, parse->canSetTag,
                                             list_make1_int(parse->resultRelation), list_make1(plan),
                                             returningLists, rowMarks, SS_assign_special_param(root));
        }
    }

    // Parameter bookkeeping is needed if this level added sub-plans or if the query has executor
    // parameters at all. The parameter list is global, so one made for another level counts too.
    if (list_length(glob->subplans) != num_old_subplans || glob->paramlist != NIL)
        SS_finalize_plan(root, plan, true);

    if (subroot != nullptr)
        *subroot = root;
    return plan;
}

// Join aliases are flattened first, so that constant folding sees the real expressions. Sub-links
// are turned into sub-plans after folding, when some may be gone. A qualifier becomes an
// implicit-AND list last, because canonicalize_qual works on an explicit AND/OR tree. A null
// expression stays null.
Node *preprocess_expression(PlannerInfo *root, Node *expr, int kind)
{
    if (expr == nullptr)
        return nullptr;
    /* VALUES lists cannot hold join alias variables. */
    if (root->hasJoinRTEs && kind != EXPRKIND_VALUES)
        expr = flatten_join_alias_vars(root, expr);
    expr = eval_const_expressions(root, expr);
    if (kind == EXPRKIND_QUAL)
        expr = (Node *) canonicalize_qual((Expr *) expr);
    if (root->parse->hasSubLinks)
        expr = SS_process_sublinks(root, expr, kind == EXPRKIND_QUAL);
    if (root->query_level > 1)
        expr = SS_replace_correlation_vars(root, expr);
    if (kind == EXPRKIND_QUAL)
        expr = (Node *) make_ands_implicit((Expr *) expr);
    return expr;
}

/*
 * The passes of preprocess_expression over a VALUES list, item by item and
 * in place: a bare constant, the usual item of a multi-row INSERT, is what
 * each pass would give back a copy of, so it is left alone.
 */
void preprocess_values_lists(PlannerInfo *root, List *rows)
{
    // Folding is all that a top-level VALUES without sub-links needs, so a long multi-row INSERT
    // returns here without a second walk over its items.
    eval_const_expressions_rows(root, rows);
    if (!root->parse->hasSubLinks && root->query_level <= 1)
        return;
    for (ListItem *row = list_head(rows); row != nullptr; row = lnext(row))
        for (ListItem *item = list_head((List *) lfirst(row)); item != nullptr; item = lnext(item)) {
            Node *expr = (Node *) lfirst(item);
            if (IsA(expr, Const))
                continue;
            if (root->parse->hasSubLinks)
                expr = SS_process_sublinks(root, expr, false);
            if (root->query_level > 1)
                expr = SS_replace_correlation_vars(root, expr);
            // The cell is overwritten, so the range table entry keeps its list and needs no
            // reassignment by the caller.
            lfirst(item) = expr;
        }
}

// Walks the join tree and rewrites the conditions of FROM and JOIN nodes in place, children before
// their parent. A table reference carries no condition, and an unknown node type is an error.
void preprocess_qual_conditions(PlannerInfo *root, Node *jtnode)
{
    if (jtnode == nullptr)
        return;
    if (IsA(jtnode, RangeTblRef)) {
        /* nothing to do */
    } else if (IsA(jtnode, FromExpr)) {
        FromExpr *f = (FromExpr *) jtnode;
        ListItem *l;
        foreach (l, f->fromlist)
            preprocess_qual_conditions(root, (Node *) lfirst(l));
        f->quals = preprocess_expression(root, f->quals, EXPRKIND_QUAL);
    } else if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *) jtnode;
        preprocess_qual_conditions(root, j->larg);
        preprocess_qual_conditions(root, j->rarg);
        j->quals = preprocess_expression(root, j->quals, EXPRKIND_QUAL);
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    }
}

// Plans an UPDATE or DELETE of a parent table child by child and puts the plans under one
// ModifyTable. The range table, the relation array and the init plans are carried from child to
// child, so that the indexes used in the separate plans do not clash in the merged result.
Plan *inheritance_planner(PlannerInfo *root)
{
    Query *parse = root->parse;
    int parentRTindex = parse->resultRelation;
    List *final_rtable = NIL;
    bool have_final_rtable = false;
    int save_rel_array_size = 0;
    RelOptInfo **save_rel_array = nullptr;
    List *subplans = NIL;
    List *resultRelations = NIL;
    List *returningLists = NIL;
    List *rowMarks;
    ListItem *lc;

    foreach (lc, root->append_rel_list) {
        AppendRelInfo *appinfo = (AppendRelInfo *) lfirst(lc);
        // The list also holds the children of other parents, such as a flattened UNION ALL in
        // FROM, and those are not targets.
        if ((int) appinfo->parent_relid != parentRTindex)
            continue;

        /* The child's state outlives this loop: plans of its sub-queries point back at it. */
        PlannerInfo *subroot = palloc_object<PlannerInfo>();
        *subroot = *root;
        // The translation starts from the parent's query for each child, so nothing done to an
        // earlier child's copy is carried over.
        subroot->parse = (Query *) adjust_appendrel_attrs(root, (Node *) parse, appinfo);
        subroot->rowMarks = (List *) copyObject(root->rowMarks);

        /* Slots that earlier children used for their copies of sub-queries; never referenced. */
        while (list_length(subroot->parse->rtable) < list_length(final_rtable))
            subroot->parse->rtable = lappend(subroot->parse->rtable, makeNode(RangeTblEntry));

        if (have_final_rtable) {
            /* Each child plans its own copy of the sub-queries: give them fresh indexes. */
            int rti = 1;
            ListItem *lr;
            foreach (lr, parse->rtable) {
                RangeTblEntry *rte = (RangeTblEntry *) lfirst(lr);
                if (rte->rtekind == RE_SUBQUERY) {
                    // Say parse has 3 entries and entry 2 is a sub-query. The first child keeps
                    // index 2. The second moves it to 4, and final_rtable grows to 4 entries. The
                    // third child is first padded to 4 entries and so moves it to 5.
                    int newrti = list_length(subroot->parse->rtable) + 1;
                    ChangeVarNodes((Node *) subroot->parse, rti, newrti, 0);
                    ChangeVarNodes((Node *) subroot->rowMarks, rti, newrti, 0);
                    subroot->parse->rtable = lappend(subroot->parse->rtable, copyObject(rte));
                }
                rti++;
            }
        }

        subroot->hasInheritedTarget = true;
        // A fraction of 0.0 asks for all rows, since each matching row has to be changed.
        Plan *subplan = grouping_planner(subroot, 0.0);
        // A child that can yield no rows is left out entirely: neither its range table nor its
        // relation array is merged.
        if (is_dummy_plan(subplan))
            continue;
        subplans = lappend(subplans, subplan);

        if (!have_final_rtable) {
            final_rtable = subroot->parse->rtable;
            have_final_rtable = true;
        } else {
            // The leading entries are common to the children or mere fillers, so only the tail
            // beyond the current length is new.
            final_rtable = list_concat(final_rtable,
                                       list_copy_tail(subroot->parse->rtable, list_length(final_rtable)));
        }

        if (save_rel_array != nullptr) {
            for (int i = 1; i < save_rel_array_size; i++) {
                // Relations built for earlier children are carried into the newest array, which is
                // the one that survives the loop. Where both arrays have an entry, the earlier one
                // wins.
                if (save_rel_array[i] != nullptr && i < subroot->base_rel_array_size)
                    subroot->base_rel_array[i] = save_rel_array[i];
            }
        }
        save_rel_array = subroot->base_rel_array;
        save_rel_array_size = subroot->base_rel_array_size;

        // The sub-root began as a copy of root, so its list already includes the init plans of the
        // children kept before it, and assigning it back loses none of those.
        root->init_plans = subroot->init_plans;
        // resultRelations and subplans, and returningLists when there is RETURNING, must stay
        // parallel: they grow together, and only for children that were kept.
        resultRelations = lappend_int(resultRelations, (int) appinfo->child_relid);
        if (parse->returningList != NIL)
            returningLists = lappend(returningLists, subroot->parse->returningList);
    }

    // The children's rows come one plan after another, so no overall order can be promised.
    root->query_pathkeys = NIL;

    if (subplans == NIL) {
        /* Every child was excluded by its constraints. */
        List *tlist = preprocess_targetlist(root, parse->targetList);
        return (Plan *) make_result(root, tlist, (Node *) makeBoolConst(false, false), nullptr);
    }

    // The child plans use indexes beyond the original range table, so the merged table and the
    // matching relation array replace those of the level.
    parse->rtable = final_rtable;
    root->base_rel_array = save_rel_array;
    root->base_rel_array_size = save_rel_array_size;
    rowMarks = parse->rowMarks != NIL ? NIL : root->rowMarks;
    return (Plan *) make_modifytable(parse->commandType, parse->canSetTag, resultRelations, subplans,
                                     returningLists, rowMarks, SS_assign_special_param(root));
}

// Collects the range table indexes at the leaves of the join tree. The join entries' own indexes
// are not included, and an empty tree gives a null set. bms_join may reuse its arguments, which is
// fine because both are freshly built here.
Bitmapset *get_base_rel_indexes(Node *jtnode)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef))
        return bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
    if (IsA(jtnode, FromExpr)) {
        Bitmapset *result = nullptr;
        ListItem *l;
        foreach (l, ((FromExpr *) jtnode)->fromlist)
            result = bms_join(result, get_base_rel_indexes((Node *) lfirst(l)));
        return result;
    }
    if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *) jtnode;
        return bms_join(get_base_rel_indexes(j->larg), get_base_rel_indexes(j->rarg));
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return nullptr;
}

// Builds root->rowMarks: a locking mark for a table named in FOR UPDATE/SHARE, and a Reference or
// Copy mark for the other base relations, whose rows must be found again when a locked row turns
// out to have changed. For a SELECT without a locking clause nothing is done. The target relation
// gets no mark of the second kind.
void preprocess_rowmarks(PlannerInfo *root)
{
    Query *parse = root->parse;
    if (parse->rowMarks != NIL) {
        CheckSelectLocking(parse);
    } else if (parse->commandType != CommandType::Update && parse->commandType != CommandType::Delete) {
        return;
    }

    Bitmapset *rels = get_base_rel_indexes((Node *) parse->jointree);
    if (parse->resultRelation != 0)
        rels = bms_del_member(rels, parse->resultRelation);

    List *prowmarks = NIL;
    ListItem *l;
    foreach (l, parse->rowMarks) {
        RowMarkClause *rc = (RowMarkClause *) lfirst(l);
        RangeTblEntry *rte = rt_fetch(rc->rti, parse->rtable);
        // A clause on something other than a table is skipped while its index stays in rels, so an
        // entry still in the join tree gets a Copy mark from the second loop.
        if (rte->rtekind != RE_RELATION)
            continue;
        // Taking the index out keeps the second loop from marking the same table again.
        rels = bms_del_member(rels, (int) rc->rti);
        PlanRowMark *newrc = makeNode(PlanRowMark);
        newrc->rti = newrc->prti = rc->rti;
        newrc->rowmarkId = ++(root->glob->lastRowMarkId);
        newrc->markType = rc->forUpdate ? RowMarkKind::Exclusive : RowMarkKind::Share;
        newrc->noWait = rc->noWait;
        newrc->isParent = false;
        prowmarks = lappend(prowmarks, newrc);
    }

    // Counts range table positions from 1, as rt_fetch does. Entries that are not in rels are
    // passed over: joins, sub-queries that were merged away, and tables marked above.
    uint32 i = 0;
    foreach (l, parse->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
        i++;
        if (!bms_is_member((int) i, rels))
            continue;
        PlanRowMark *newrc = makeNode(PlanRowMark);
        newrc->rti = newrc->prti = i;
        newrc->rowmarkId = ++(root->glob->lastRowMarkId);
        /* Plain tables are re-fetched by row identifier; anything else travels as a whole-row copy. */
        newrc->markType = (rte->rtekind == RE_RELATION && rte->relkind != 'f') ? RowMarkKind::Reference
                                                                               : RowMarkKind::Copy;
        newrc->noWait = false;
        newrc->isParent = false;
        prowmarks = lappend(prowmarks, newrc);
    }
    root->rowMarks = prowmarks;
}

// Recognizes a Result whose only constant condition is a plain FALSE, which is a plan that returns
// no rows. A null constant or a longer list does not count, so the answer may be false for a plan
// that is in fact empty.
bool is_dummy_plan(Plan *plan)
{
    if (!IsA(plan, Result))
        return false;
    List *rcqual = (List *) ((Result *) plan)->resconstantqual;
    if (list_length(rcqual) != 1)
        return false;
    Const *constqual = (Const *) linitial(rcqual);
    return constqual != nullptr && IsA(constqual, Const) && !constqual->constisnull &&
           !DatumGetBool(constqual->constvalue);
}

Expr *expression_planner(Expr *expr)
{
    /* Fold constants and inline functions (no root: no plan to record dependencies in). */
    Node *result = eval_const_expressions(nullptr, (Node *) expr);
    // The expression goes to the executor without the final pass over a plan, so the functions
    // behind its operators are looked up here.
    fix_opfuncids(result);
    return (Expr *) result;
}

// Compares reading a table in index order with a sequential scan followed by a sort; true means
// sort. There is no real query, so a minimal one with a single table is put together by hand, just
// enough for build_simple_rel and the cost functions.
bool plan_cluster_use_sort(Oid tableOid, Oid indexOid)
{
    Query *query = makeNode(Query);
    query->commandType = CommandType::Select;
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RE_RELATION;
    rte->relid = tableOid;
    rte->relkind = 'r';
    rte->inh = false;
    rte->inFromCl = true;
    query->rtable = list_make1(rte);

    PlannerGlobal *glob = makeNode(PlannerGlobal);
    PlannerInfo *root = makeNode(PlannerInfo);
    root->parse = query;
    root->glob = glob;
    root->query_level = 1;
    root->planner_context = CurrentMemoryContext;
    root->wt_param_id = -1;

    setup_simple_rel_arrays(root);
    RelOptInfo *rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);

    IndexOptInfo *indexInfo = nullptr;
    ListItem *lc;
    foreach (lc, rel->indexlist) {
        IndexOptInfo *candidate = (IndexOptInfo *) lfirst(lc);
        if (candidate->indexoid == indexOid) {
            indexInfo = candidate;
            break;
        }
    }
    /* An index the planner cannot use yet: sorting is the only way it will be considered. */
    if (indexInfo == nullptr)
        return true;

    // No condition filters the rows, so the table's tuple count serves as the row estimate.
    rel->rows = rel->tuples;
    rel->width = get_relation_data_width(tableOid, nullptr);
    root->total_table_pages = rel->pages;

    EvalCost indexExprCost;
    cost_qual_eval(&indexExprCost, indexInfo->index_exprs, root);
    // A comparison evaluates the index expressions for both of its rows, hence the doubling. An
    // index on plain columns has no expressions and adds nothing.
    double comparisonCost = 2.0 * (indexExprCost.startup + indexExprCost.per_tuple);

    Path *seqScanPath = create_seqscan_path(root, rel, nullptr);
    Path seqScanAndSortPath;
    memset(&seqScanAndSortPath, 0, sizeof(seqScanAndSortPath));
    // Only the cost matters, so no path keys are passed. The last argument, -1.0, means that no
    // limit cuts the sort short.
    cost_sort(&seqScanAndSortPath, root, NIL, seqScanPath->total_cost, rel->tuples, rel->width, comparisonCost,
              maintenance_work_mem, -1.0);

    IndexPath *indexScanPath = create_index_path(root, indexInfo, NIL, NIL, NIL, NIL, NIL,
                                                 ScanDirectionKind::Forward, false, nullptr, 1.0);
    // On a tie the index scan is used.
    return seqScanAndSortPath.total_cost < indexScanPath->path.total_cost;
}

/* ---- the grouping planner ---- */

int64 clamp_group_count(double groups)
{
    /*
     * 2^63 itself does not fit an int64; converting it (or anything larger)
     * is undefined and in practice gives a negative count.
     */
    if (!(groups > 0.0))
        return 0;
    // The literal is exactly 2^63. INT64_MAX turned into a double rounds up to the same value, so
    // a test for greater than that would let 2^63 through to the cast. NaN does not get this far:
    // the negated test above has already sent it to 0.
    if (groups >= 9223372036854775808.0)
        return INT64_MAX;
    return (int64) groups;
}

// Estimates LIMIT and OFFSET and adjusts the fraction of rows to plan for. In both estimates 0
// means absent and -1 means present but not known at planning time. In the fraction 0 means all
// rows, a value below 1 a share, and 1 or more a number of rows.
double preprocess_limit(PlannerInfo *root, double tuple_fraction, int64 *offset_est, int64 *count_est)
{
    Query *parse = root->parse;
    double limit_fraction;

    *count_est = 0;
    if (parse->limitCount != nullptr) {
        Node *est = estimate_expression_value(root, parse->limitCount);
        if (est != nullptr && IsA(est, Const)) {
            if (((Const *) est)->constisnull) {
                *count_est = 0; /* LIMIT ALL */
            } else {
                *count_est = DatumGetInt64(((Const *) est)->constvalue);
                // LIMIT 0 must not be stored as 0, because that value means no limit.
                if (*count_est <= 0)
                    *count_est = 1; /* planned as if one row were wanted */
            }
        } else {
            *count_est = -1;
        }
    }

    *offset_est = 0;
    if (parse->limitOffset != nullptr) {
        Node *est = estimate_expression_value(root, parse->limitOffset);
        if (est != nullptr && IsA(est, Const)) {
            if (((Const *) est)->constisnull) {
                *offset_est = 0;
            } else {
                *offset_est = DatumGetInt64(((Const *) est)->constvalue);
                if (*offset_est < 0)
                    *offset_est = 0;
            }
        } else {
            *offset_est = -1;
        }
    }

    if (*count_est != 0) {
        // The skipped rows have to be produced too, so LIMIT 10 OFFSET 20 counts as 30 rows. When
        // either value is unknown, a tenth of the result is assumed.
        if (*count_est < 0 || *offset_est < 0)
            limit_fraction = 0.10;
        else
            limit_fraction = (double) *count_est + (double) *offset_est;

        // Like is compared with like and the smaller wins: a count of 100 against 30 gives 30, a
        // share of 0.05 against 0.10 gives 0.05. When the kinds differ the count wins: 0.05
        // against 30 rows gives 30, and 100 rows against the assumed 0.10 stays 100. A caller who
        // wanted all rows takes the limit's value.
        if (tuple_fraction >= 1.0) {
            if (limit_fraction >= 1.0)
                tuple_fraction = std::min(tuple_fraction, limit_fraction);
        } else if (tuple_fraction > 0.0) {
            if (limit_fraction >= 1.0)
                tuple_fraction = limit_fraction;
            else
                tuple_fraction = std::min(tuple_fraction, limit_fraction);
        } else {
            tuple_fraction = limit_fraction;
        }
    } else if (*offset_est != 0 && tuple_fraction > 0.0) {
        // An OFFSET alone makes the plan read more: 10 rows wanted after OFFSET 50 means 60. With
        // two shares the sum is used, and a sum of 1.0 or more becomes 0.0, since 1.0 would mean a
        // single row. A share combined with a known row offset is left unchanged.
        limit_fraction = *offset_est < 0 ? 0.10 : (double) *offset_est;
        if (tuple_fraction >= 1.0) {
            if (limit_fraction >= 1.0)
                tuple_fraction += limit_fraction;
            else
                tuple_fraction = limit_fraction;
        } else if (limit_fraction < 1.0) {
            tuple_fraction += limit_fraction;
            if (tuple_fraction >= 1.0)
                tuple_fraction = 0.0;
        }
    }
    return tuple_fraction;
}

// Reorders GROUP BY to begin like ORDER BY, so that one sort can serve both. GROUP BY a, b, c with
// ORDER BY b, a becomes b, a, c. With ORDER BY b, d the match breaks off at d while a and c are
// left over, so the written order stays.
void preprocess_groupclause(PlannerInfo *root)
{
    Query *parse = root->parse;
    if (parse->sortClause == NIL)
        return;

    List *new_groupclause = NIL;
    bool partial_match = false;
    ListItem *sl;
    foreach (sl, parse->sortClause) {
        SortGroupClause *sc = (SortGroupClause *) lfirst(sl);
        SortGroupClause *match = nullptr;
        ListItem *gl;
        foreach (gl, parse->groupClause) {
            SortGroupClause *gc = (SortGroupClause *) lfirst(gl);
            if (equal(gc, sc)) {
                match = gc;
                break;
            }
        }
        if (match == nullptr) {
            partial_match = true;
            break;
        }
        new_groupclause = lappend(new_groupclause, match);
    }
    // The first ORDER BY item is not grouped on, so no reordering can help.
    if (new_groupclause == NIL)
        return;

    ListItem *gl;
    foreach (gl, parse->groupClause) {
        SortGroupClause *gc = (SortGroupClause *) lfirst(gl);
        // Comparing pointers is enough, since the new list was filled with these very nodes.
        if (list_member_ptr(new_groupclause, gc))
            continue;
        /* A leftover item after a partial match would need a sort of its own: keep the written order. */
        if (partial_match)
            return;
        // An item that cannot be sorted rules out a sort over the whole list, so reordering would
        // gain nothing.
        if (!OidIsValid(gc->sortop))
            return;
        new_groupclause = lappend(new_groupclause, gc);
    }
    parse->groupClause = new_groupclause;
}

namespace {

/* The 0-based position of the GROUP BY item tle's reference names, or -1. */
int get_grouping_column_index(Query *parse, TargetEntry *tle)
{
    if (tle->ressortgroupref == 0)
        return -1;
    int colno = 0;
    ListItem *gl;
    foreach (gl, parse->groupClause) {
        if (((SortGroupClause *) lfirst(gl))->tleSortGroupRef == tle->ressortgroupref)
            return colno;
        colno++;
    }
    return -1;
}

// Works out what the scan/join plan must deliver. Without grouping, aggregates, HAVING or windows
// that is the final target list. Otherwise it is the GROUP BY expressions followed by the
// variables used elsewhere: SELECT a + 1, sum(b) GROUP BY a + 1 needs a + 1 and b. The array
// returned gives, for each GROUP BY item, its column number in that list.
List *make_subplanTargetList(PlannerInfo *root, List *tlist, int16 **groupColIdx, bool *need_tlist_eval)
{
    Query *parse = root->parse;
    *groupColIdx = nullptr;

    if (!parse->hasAggs && parse->groupClause == NIL && !root->hasHavingQual && !parse->hasWindowFuncs) {
        *need_tlist_eval = true;
        return tlist;
    }

    List *sub_tlist = NIL;
    List *non_group_exprs = NIL;
    *need_tlist_eval = false;
    int numCols = list_length(parse->groupClause);
    if (numCols > 0) {
        int16 *grpColIdx = (int16 *) palloc0(sizeof(int16) * (size_t) numCols);
        *groupColIdx = grpColIdx;
        ListItem *tl;
        foreach (tl, tlist) {
            TargetEntry *tle = (TargetEntry *) lfirst(tl);
            int colno = get_grouping_column_index(parse, tle);
            if (colno >= 0) {
                TargetEntry *newtle =
                    makeTargetEntry(tle->expr, (int16) (list_length(sub_tlist) + 1), nullptr, false);
                sub_tlist = lappend(sub_tlist, newtle);
                grpColIdx[colno] = newtle->resno;
                // A plain variable can be taken from whatever list create_plan produces, but an
                // expression must be computed, so one such item makes the caller install this
                // list.
                if (!(newtle->expr != nullptr && IsA(newtle->expr, Var)))
                    *need_tlist_eval = true;
            } else {
                non_group_exprs = lappend(non_group_exprs, tle->expr);
            }
        }
    } else {
        ListItem *tl;
        foreach (tl, tlist)
            non_group_exprs = lappend(non_group_exprs, ((TargetEntry *) lfirst(tl))->expr);
    }

    if (parse->havingQual != nullptr)
        non_group_exprs = lappend(non_group_exprs, parse->havingQual);

    // The search goes into aggregates because their arguments come from below, while the
    // aggregates themselves are computed above this list.
    List *non_group_vars = pull_var_clause((Node *) non_group_exprs, PVC_RECURSE_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS);
    return add_to_flat_tlist(sub_tlist, non_group_vars);
}

// Used when the scan/join plan keeps its own target list. The column numbers noted by
// make_subplanTargetList refer to a different list then, and are overwritten with the positions in
// the real one. A grouping expression that cannot be found is an error.
void locate_grouping_columns(PlannerInfo *root, List *sub_tlist, int16 *groupColIdx)
{
    if (root->parse->groupClause == NIL) {
        Assert(groupColIdx == nullptr);
        return;
    }
    Assert(groupColIdx != nullptr);
    int keyno = 0;
    ListItem *gl;
    foreach (gl, root->parse->groupClause) {
        SortGroupClause *grpcl = (SortGroupClause *) lfirst(gl);
        Node *groupexpr = get_sortgroupclause_expr(grpcl, root->parse->targetList);
        TargetEntry *te = tlist_member(groupexpr, sub_tlist);
        if (te == nullptr)
            elog(ERROR, "failed to locate grouping columns");
        groupColIdx[keyno++] = te->resno;
    }
}

// Passes the sort references from the query's target list to the set operation's by position, so
// that ORDER BY can find its columns. Junk columns are skipped in the new list but rejected in the
// original, and an original column left over at the end is an error too.
List *postprocess_setop_tlist(List *new_tlist, List *orig_tlist)
{
    ListItem *orig = list_head(orig_tlist);
    ListItem *l;
    foreach (l, new_tlist) {
        TargetEntry *new_tle = (TargetEntry *) lfirst(l);
        if (new_tle->resjunk)
            continue;
        Assert(orig != nullptr);
        TargetEntry *orig_tle = (TargetEntry *) lfirst(orig);
        orig = lnext(orig);
        if (orig_tle->resjunk)
            elog(ERROR, "resjunk output columns are not implemented");
        new_tle->ressortgroupref = orig_tle->ressortgroupref;
    }
    if (orig != nullptr)
        elog(ERROR, "resjunk output columns are not implemented");
    return new_tlist;
}

// Drops windows that no function uses and brings the rest into evaluation order: the first one in
// the result is planned lowest, directly over the grouping output.
List *select_active_windows(PlannerInfo *root, WindowFunctionSets *wflists)
{
    List *actives = NIL;
    ListItem *lc;
    foreach (lc, root->parse->windowClause) {
        WindowClause *wc = (WindowClause *) lfirst(lc);
        Assert(wc->winref <= wflists->maxWinRef);
        if (wflists->windowFuncs[wc->winref] != NIL)
            actives = lappend(actives, wc);
    }

    /* Windows of equal partitioning and ordering next to each other: one sort serves them all. */
    List *result = NIL;
    // Windows 1 and 3 with equal clauses and a different window 2 come out as 1, 3, 2. Each round
    // removes at least the head from the list, so the loop ends, and the ones put back keep their
    // relative order.
    while (actives != NIL) {
        WindowClause *wc = (WindowClause *) linitial(actives);
        actives = list_delete_first(actives);
        result = lappend(result, wc);
        List *remaining = NIL;
        ListItem *l;
        foreach (l, actives) {
            WindowClause *wc2 = (WindowClause *) lfirst(l);
            if (equal(wc->partitionClause, wc2->partitionClause) && equal(wc->orderClause, wc2->orderClause))
                result = lappend(result, wc2);
            else
                remaining = lappend(remaining, wc2);
        }
        actives = remaining;
    }
    return result;
}

// The flattened list holds variables and aggregates but not the expressions built from them. A
// volatile sort expression such as random() would then be computed for the sort and once more
// above it, with different results. Listing it whole below the windows has it computed once.
List *add_volatile_sort_exprs(List *window_tlist, List *tlist, List *activeWindows)
{
    Bitmapset *sgrefs = nullptr;
    ListItem *lc;
    foreach (lc, activeWindows) {
        WindowClause *wc = (WindowClause *) lfirst(lc);
        ListItem *lc2;
        foreach (lc2, wc->partitionClause)
            sgrefs = bms_add_member(sgrefs, (int) ((SortGroupClause *) lfirst(lc2))->tleSortGroupRef);
        foreach (lc2, wc->orderClause)
            sgrefs = bms_add_member(sgrefs, (int) ((SortGroupClause *) lfirst(lc2))->tleSortGroupRef);
    }
    foreach (lc, tlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(lc);
        if (tle->ressortgroupref != 0 && bms_is_member((int) tle->ressortgroupref, sgrefs) &&
            contain_volatile_functions((Node *) tle->expr)) {
            TargetEntry *newtle =
                makeTargetEntry(tle->expr, (int16) (list_length(window_tlist) + 1), nullptr, false);
            newtle->ressortgroupref = tle->ressortgroupref;
            window_tlist = lappend(window_tlist, newtle);
        }
    }
    return window_tlist;
}

List *make_pathkeys_for_window(PlannerInfo *root, WindowClause *wc, List *tlist, bool canonicalize)
{
    if (!grouping_is_sortable(wc->partitionClause))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("could not implement window PARTITION BY"),
                        errdetail("Window partitioning columns must be of sortable datatypes.")));
    if (!grouping_is_sortable(wc->orderClause))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("could not implement window ORDER BY"),
                        errdetail("Window ordering columns must be of sortable datatypes.")));
    // Rows must be ordered by partition first and within it by the window's ORDER BY. Both lists
    // are copied because list_concat alters its first argument. Callers turn canonicalize off
    // before query_planner has run and on afterwards.
    List *window_sortclauses = list_concat(list_copy(wc->partitionClause), list_copy(wc->orderClause));
    return make_pathkeys_for_sortclauses(root, window_sortclauses, tlist, canonicalize);
}

// Splits the columns of a window's sort back into partitioning and ordering columns. If no key was
// redundant, the two index arrays are simply the front and the rest of sortColIdx, sharing its
// memory.
void get_column_info_for_window(PlannerInfo *root, WindowClause *wc, List *tlist, int numSortCols,
                                int16 *sortColIdx, int *partNumCols, int16 **partColIdx, Oid **partOperators,
                                int *ordNumCols, int16 **ordColIdx, Oid **ordOperators)
{
    int numPart = list_length(wc->partitionClause);
    int numOrder = list_length(wc->orderClause);

    if (numSortCols == numPart + numOrder) {
        *partNumCols = numPart;
        *partColIdx = sortColIdx;
        *partOperators = extract_grouping_ops(wc->partitionClause);
        *ordNumCols = numOrder;
        *ordColIdx = sortColIdx + numPart;
        *ordOperators = extract_grouping_ops(wc->orderClause);
        return;
    }

    /* Some keys were redundant: a clause counts only when it adds a path key. */
    List *sortclauses = NIL;
    List *pathkeys = NIL;
    int scidx = 0;
    *partNumCols = 0;
    *partColIdx = (int16 *) palloc(sizeof(int16) * (size_t) std::max(numPart, 1));
    *partOperators = (Oid *) palloc(sizeof(Oid) * (size_t) std::max(numPart, 1));
    *ordNumCols = 0;
    *ordColIdx = (int16 *) palloc(sizeof(int16) * (size_t) std::max(numOrder, 1));
    *ordOperators = (Oid *) palloc(sizeof(Oid) * (size_t) std::max(numOrder, 1));
    for (int pass = 0; pass < 2; pass++) {
        List *clauses = pass == 0 ? wc->partitionClause : wc->orderClause;
        ListItem *lc;
        foreach (lc, clauses) {
            SortGroupClause *sgc = (SortGroupClause *) lfirst(lc);
            sortclauses = lappend(sortclauses, sgc);
            List *new_pathkeys = make_pathkeys_for_sortclauses(root, sortclauses, tlist, true);
            // For PARTITION BY a ORDER BY a, b the sort has two columns for three clauses. The
            // first a brings the key list to one, the second a leaves it at one and is skipped,
            // and b brings it to two and becomes the only ordering column.
            if (list_length(new_pathkeys) > list_length(pathkeys)) {
                if (scidx >= numSortCols)
                    elog(ERROR, "failed to deconstruct sort operators into partitioning/ordering operators");
                if (pass == 0) {
                    (*partColIdx)[*partNumCols] = sortColIdx[scidx++];
                    (*partOperators)[*partNumCols] = sgc->eqop;
                    (*partNumCols)++;
                } else {
                    (*ordColIdx)[*ordNumCols] = sortColIdx[scidx++];
                    (*ordOperators)[*ordNumCols] = sgc->eqop;
                    (*ordNumCols)++;
                }
                pathkeys = new_pathkeys;
            }
        }
    }
    // The clauses must account for exactly the sort's columns; a remainder would mean that the
    // columns had been assigned wrongly.
    if (scidx != numSortCols)
        elog(ERROR, "failed to deconstruct sort operators into partitioning/ordering operators");
}

} // namespace

namespace {

/* Width rounded up to the alignment of stored rows. */
double aligned_width(int width)
{
    // Rounds up to a multiple of 8: 13 becomes 16 and 16 stays 16. A negative width counts as 0.
    return (double) (((size_t) std::max(width, 0) + 7) & ~(size_t) 7);
}

/* Bytes of the per-row header a hash table entry carries besides the row. */
constexpr double HASH_ENTRY_ROW_HEADER = 16;

} // namespace

// Chooses between hashing and sorting for GROUP BY; true means hash. If only one method is
// possible it is returned before enable_hashagg, memory or cost is looked at, so those can steer a
// choice but cannot make a query fail.
bool choose_hashed_grouping(PlannerInfo *root, double tuple_fraction, double limit_tuples, double path_rows,
                            int path_width, Path *cheapest_path, Path *sorted_path, double dNumGroups,
                            AggCostTotals *agg_costs)
{
    Query *parse = root->parse;
    int numGroupCols = list_length(parse->groupClause);

    // Aggregates that need their input ordered rule out hashing, which takes rows in whatever
    // order they come.
    bool can_hash = agg_costs->numOrderedAggs == 0 && grouping_is_hashable(parse->groupClause);
    bool can_sort = grouping_is_sortable(parse->groupClause);
    if (can_hash && !can_sort)
        return true;
    if (!can_hash && can_sort)
        return false;
    if (!can_hash && !can_sort)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("could not implement GROUP BY"),
                        errdetail("Some of the datatypes only support hashing, while others only support sorting.")));

    if (!enable_hashagg)
        return false;

    double hashentrysize = aligned_width(path_width) + HASH_ENTRY_ROW_HEADER + (double) agg_costs->transitionSpace +
                           (double) hash_agg_entry_size(agg_costs->numAggs);
    // work_mem is in kilobytes: 4096 allows 4194304 bytes, so with entries of 100 bytes up to
    // 41943 groups pass the test.
    if (hashentrysize * dNumGroups > (double) work_mem * 1024.0)
        return false;

    // The longer of the two orders wanted above the grouping. Both candidates are charged for
    // reaching it, which credits sorted grouping when its output already has that order.
    List *target_pathkeys = list_length(root->distinct_pathkeys) > list_length(root->sort_pathkeys)
                                ? root->distinct_pathkeys
                                : root->sort_pathkeys;

    Path hashed_p;
    memset(&hashed_p, 0, sizeof(hashed_p));
    cost_agg(&hashed_p, root, AggregateStrategy::Hashed, agg_costs, numGroupCols, dNumGroups,
             cheapest_path->startup_cost, cheapest_path->total_cost, path_rows);
    if (target_pathkeys != NIL)
        cost_sort(&hashed_p, root, target_pathkeys, hashed_p.total_cost, dNumGroups, path_width, 0.0, work_mem,
                  limit_tuples);

    Path sorted_p;
    memset(&sorted_p, 0, sizeof(sorted_p));
    List *current_pathkeys;
    // The sorted candidate starts from the presorted path if there is one and otherwise from the
    // cheapest, paying for a sort only when the grouping order is missing.
    if (sorted_path != nullptr) {
        sorted_p.startup_cost = sorted_path->startup_cost;
        sorted_p.total_cost = sorted_path->total_cost;
        current_pathkeys = sorted_path->pathkeys;
    } else {
        sorted_p.startup_cost = cheapest_path->startup_cost;
        sorted_p.total_cost = cheapest_path->total_cost;
        current_pathkeys = cheapest_path->pathkeys;
    }
    if (!pathkeys_contained_in(root->group_pathkeys, current_pathkeys)) {
        // The sort below the grouping must take in all rows, so it gets no limit. The one above it
        // orders whole groups and can use limit_tuples.
        cost_sort(&sorted_p, root, root->group_pathkeys, sorted_p.total_cost, path_rows, path_width, 0.0, work_mem,
                  -1.0);
        current_pathkeys = root->group_pathkeys;
    }
    if (parse->hasAggs)
        cost_agg(&sorted_p, root, AggregateStrategy::Sorted, agg_costs, numGroupCols, dNumGroups,
                 sorted_p.startup_cost, sorted_p.total_cost, path_rows);
    else
        cost_group(&sorted_p, root, numGroupCols, dNumGroups, sorted_p.startup_cost, sorted_p.total_cost,
                   path_rows);
    if (target_pathkeys != NIL && !pathkeys_contained_in(target_pathkeys, current_pathkeys))
        cost_sort(&sorted_p, root, target_pathkeys, sorted_p.total_cost, dNumGroups, path_width, 0.0, work_mem,
                  limit_tuples);

    if (tuple_fraction >= 1.0)
        tuple_fraction /= dNumGroups;
    // Sorting wins a tie.
    return compare_fractional_path_costs(&hashed_p, &sorted_p, tuple_fraction) < 0;
}

// The same decision for DISTINCT. Costs come as plain numbers because there are two kinds of
// caller: choose_grouping_path passes two different paths, while add_distinct_plan passes one
// finished plan in both roles.
bool choose_hashed_distinct(PlannerInfo *root, double tuple_fraction, double limit_tuples, double path_rows,
                            int path_width, double cheapest_startup_cost, double cheapest_total_cost,
                            double sorted_startup_cost, double sorted_total_cost, List *sorted_pathkeys,
                            double dNumDistinctRows)
{
    Query *parse = root->parse;
    int numDistinctCols = list_length(parse->distinctClause);

    bool can_sort = grouping_is_sortable(parse->distinctClause);
    bool can_hash = grouping_is_hashable(parse->distinctClause);
    // DISTINCT ON returns the first row of each group in ORDER BY order, which a hash table would
    // not respect. It is hashed only when its columns cannot be sorted.
    if (can_sort && parse->hasDistinctOn)
        return false;
    if (can_hash && !can_sort)
        return true;
    if (!can_hash && can_sort)
        return false;
    if (!can_hash && !can_sort)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("could not implement DISTINCT"),
                        errdetail("Some of the datatypes only support hashing, while others only support sorting.")));

    if (!enable_hashagg)
        return false;

    double hashentrysize = aligned_width(path_width) + HASH_ENTRY_ROW_HEADER;
    if (hashentrysize * dNumDistinctRows > (double) work_mem * 1024.0)
        return false;

    Path hashed_p;
    memset(&hashed_p, 0, sizeof(hashed_p));
    cost_agg(&hashed_p, root, AggregateStrategy::Hashed, nullptr, numDistinctCols, dNumDistinctRows,
             cheapest_startup_cost, cheapest_total_cost, path_rows);
    if (parse->sortClause != NIL)
        cost_sort(&hashed_p, root, root->sort_pathkeys, hashed_p.total_cost, dNumDistinctRows, path_width, 0.0,
                  work_mem, limit_tuples);

    Path sorted_p;
    memset(&sorted_p, 0, sizeof(sorted_p));
    sorted_p.startup_cost = sorted_startup_cost;
    sorted_p.total_cost = sorted_total_cost;
    List *current_pathkeys = sorted_pathkeys;
    // DISTINCT ON (a) ORDER BY a, b needs rows sorted by a and b before duplicates go, so that the
    // row kept for each a has the first b. Plain DISTINCT needs only its own keys at this point.
    List *needed_pathkeys = (parse->hasDistinctOn &&
                             list_length(root->distinct_pathkeys) < list_length(root->sort_pathkeys))
                                ? root->sort_pathkeys
                                : root->distinct_pathkeys;
    if (!pathkeys_contained_in(needed_pathkeys, current_pathkeys)) {
        // If a sort is due anyway, it uses the longer key list, which can save another sort for
        // ORDER BY above.
        current_pathkeys = list_length(root->distinct_pathkeys) >= list_length(root->sort_pathkeys)
                               ? root->distinct_pathkeys
                               : root->sort_pathkeys;
        cost_sort(&sorted_p, root, current_pathkeys, sorted_p.total_cost, path_rows, path_width, 0.0, work_mem,
                  -1.0);
    }
    cost_group(&sorted_p, root, numDistinctCols, dNumDistinctRows, sorted_p.startup_cost, sorted_p.total_cost,
               path_rows);
    if (parse->sortClause != NIL && !pathkeys_contained_in(root->sort_pathkeys, current_pathkeys))
        cost_sort(&sorted_p, root, root->sort_pathkeys, sorted_p.total_cost, dNumDistinctRows, path_width, 0.0,
                  work_mem, limit_tuples);

    if (tuple_fraction >= 1.0)
        tuple_fraction /= dNumDistinctRows;
    return compare_fractional_path_costs(&hashed_p, &sorted_p, tuple_fraction) < 0;
}

void add_tlist_costs_to_plan(PlannerInfo *root, Plan *plan, List *tlist)
{
    // The per-row cost is charged on the row count before a set-returning list multiplies it.
    EvalCost tlist_cost;
    cost_qual_eval(&tlist_cost, tlist, root);
    plan->startup_cost += tlist_cost.startup;
    plan->total_cost += tlist_cost.startup + tlist_cost.per_tuple * plan->plan_rows;

    double tlist_rows = tlist_returns_set_rows(tlist);
    if (tlist_rows > 1) {
        /* Each extra row of a set-returning list costs half a tuple's processing. */
        plan->total_cost += plan->plan_rows * (tlist_rows - 1) * cpu_tuple_cost / 2;
        // Done last, because the charges above are per input row: 100 rows with a list that
        // returns 3 rows each become 300.
        plan->plan_rows *= tlist_rows;
    }
}

namespace {

/* What the steps of grouping_planner hand on to the ones above them. */
struct UpperPlan {
    Plan *plan = nullptr;
    List *tlist = NIL;      /* the level's final target list */
    List *pathkeys = NIL;   /* the order plan's rows come in */
    double dNumGroups = 0;  /* groups (or distinct rows) the scan/join result is estimated to make */
    // Valid once tested_hashed_distinct is set, or after add_distinct_plan has decided. A choice
    // made together with the scan/join path must be followed later, since that path was picked to
    // suit it.
    bool use_hashed_distinct = false;
    bool tested_hashed_distinct = false;
};

/* A level without a set operation: what its grouping steps share. */
struct GroupingLevel {
    List *sub_tlist = NIL;          /* what the scan/join plan delivers */
    int16 *groupColIdx = nullptr;   /* the GROUP BY columns' positions in sub_tlist */
    bool need_tlist_eval = true;    /* sub_tlist must be computed over the scan/join plan */
    int numGroupCols = 0;
    AggCostTotals agg_costs;
    // Window functions by the number of their window. Stays null when the level has none.
    WindowFunctionSets *wflists = nullptr;
    // The lowest window in the plan comes first.
    List *activeWindows = NIL;
    bool use_hashed_grouping = false;
    // The estimate dNumGroups clamped to an integer for the Agg node. It is set only with GROUP BY
    // and otherwise stays 0.
    int64 numGroups = 0;
};

/* The set operation's plan, the order it delivers and the one its ORDER BY wants. */
void plan_set_operation_level(PlannerInfo *root, double *tuple_fraction, UpperPlan *up, const char *routine)
{
    Query *parse = root->parse;
    List *set_sortclauses = NIL;
    /* ORDER BY over a set operation reads every row. */
    if (parse->sortClause != NIL)
        *tuple_fraction = 0.0;
    // Fills in set_sortclauses as well, so the order of the result can be worked out only after
    // this call.
    up->plan = plan_set_operations(root, *tuple_fraction, &set_sortclauses);
    up->pathkeys = make_pathkeys_for_sortclauses(root, set_sortclauses, up->plan->targetlist, true);
    // The list is taken from the finished plan, which may carry junk columns, and only the sort
    // references come from the query's own list.
    up->tlist = postprocess_setop_tlist((List *) copyObject(up->plan->targetlist), up->tlist);
    if (parse->rowMarks != NIL)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("SELECT FOR UPDATE/SHARE is not allowed with UNION/INTERSECT/EXCEPT")));
    // The keys are made canonical right away, because query_planner, which does that for other
    // levels, is not run for this one.
    root->sort_pathkeys = make_pathkeys_for_sortclauses(root, parse->sortClause, up->tlist, true);
}

/* The target lists, the active windows and the aggregates' costs of a grouping level. */
void prepare_grouping_level(PlannerInfo *root, UpperPlan *up, GroupingLevel *g)
{
    Query *parse = root->parse;
    // The costs of the target list and of HAVING are added up in this structure, so it has to
    // start from zero.
    memset(&g->agg_costs, 0, sizeof(g->agg_costs));

    // Must precede the target list for the scan/join, whose grouping column numbers follow the
    // order of the GROUP BY items.
    if (parse->groupClause != NIL)
        preprocess_groupclause(root);
    g->numGroupCols = list_length(parse->groupClause);

    up->tlist = preprocess_targetlist(root, up->tlist);

    if (parse->hasWindowFuncs) {
        // Folding constants may have removed the last window function. The flag is then cleared,
        // so that the level is planned without windows.
        g->wflists = find_window_functions((Node *) up->tlist, (Index) list_length(parse->windowClause));
        if (g->wflists->numWindowFuncs > 0)
            g->activeWindows = select_active_windows(root, g->wflists);
        else
            parse->hasWindowFuncs = false;
    }

    g->sub_tlist = make_subplanTargetList(root, up->tlist, &g->groupColIdx, &g->need_tlist_eval);

    // Unlike the window flag, hasAggs stays set even if no aggregate is left after folding: the
    // level must still return its one aggregated row.
    if (parse->hasAggs) {
        count_agg_clauses(root, (Node *) up->tlist, &g->agg_costs);
        count_agg_clauses(root, parse->havingQual, &g->agg_costs);
        // Has to run before query_planner fills in this root, because its sub-queries start from
        // copies of the unplanned state.
        preprocess_minmax_aggregates(root, up->tlist);
    }
}

/* The orders grouping, the first window, DISTINCT and ORDER BY want, and the one the scan/join aims at. */
void set_upper_pathkeys(PlannerInfo *root, List *tlist, List *activeWindows)
{
    Query *parse = root->parse;
    // A clause that cannot be sorted leaves its keys NIL, which asks for no order from below and
    // leaves the work to hashing.
    if (parse->groupClause != NIL && grouping_is_sortable(parse->groupClause))
        root->group_pathkeys = make_pathkeys_for_sortclauses(root, parse->groupClause, tlist, false);
    else
        root->group_pathkeys = NIL;
    if (activeWindows != NIL)
        root->window_pathkeys =
            make_pathkeys_for_window(root, (WindowClause *) linitial(activeWindows), tlist, false);
    else
        root->window_pathkeys = NIL;
    if (parse->distinctClause != NIL && grouping_is_sortable(parse->distinctClause))
        root->distinct_pathkeys = make_pathkeys_for_sortclauses(root, parse->distinctClause, tlist, false);
    else
        root->distinct_pathkeys = NIL;
    root->sort_pathkeys = make_pathkeys_for_sortclauses(root, parse->sortClause, tlist, false);

    // The scan/join aims at the order of the lowest step that wants one: grouping first, then the
    // first window, then DISTINCT or ORDER BY, whichever has more keys. When the lengths are
    // equal, ORDER BY is taken.
    if (root->group_pathkeys != NIL)
        root->query_pathkeys = root->group_pathkeys;
    else if (root->window_pathkeys != NIL)
        root->query_pathkeys = root->window_pathkeys;
    else if (list_length(root->distinct_pathkeys) > list_length(root->sort_pathkeys))
        root->query_pathkeys = root->distinct_pathkeys;
    else
        root->query_pathkeys = root->sort_pathkeys;
}

/* Plans the scan/join and chooses the path the grouping goes over, hashed or sorted. */
Path *choose_grouping_path(PlannerInfo *root, double tuple_fraction, double limit_tuples, UpperPlan *up,
                           GroupingLevel *g)
{
    Query *parse = root->parse;
    Path *cheapest_path = nullptr;
    Path *sorted_path = nullptr;
    double path_rows;
    int path_width;

    /* A LIMIT over grouped or windowed rows says nothing about how many input rows are read. */
    bool limit_hides = parse->groupClause != NIL || parse->distinctClause != NIL || parse->hasAggs ||
                       parse->hasWindowFuncs || root->hasHavingQual;
    // Canonicalizes the keys set before, and also returns the estimated number of groups or,
    // without GROUP BY, of distinct rows.
    query_planner(root, g->sub_tlist, tuple_fraction, limit_hides ? -1.0 : limit_tuples, &cheapest_path,
                  &sorted_path, &up->dNumGroups);

    // A path without a relation is the Result of a level without FROM, which gives at most one
    // row.
    if (cheapest_path->parent_rel != nullptr) {
        path_rows = cheapest_path->parent_rel->rows;
        path_width = cheapest_path->parent_rel->width;
    } else {
        path_rows = 1;
        path_width = 100;
    }

    if (parse->groupClause != NIL) {
        g->use_hashed_grouping = choose_hashed_grouping(root, tuple_fraction, limit_tuples, path_rows, path_width,
                                                        cheapest_path, sorted_path, up->dNumGroups, &g->agg_costs);
        g->numGroups = clamp_group_count(up->dNumGroups);
        // Hashing reads its whole input and ignores the order, so the path with the lowest total
        // cost serves it best.
        return g->use_hashed_grouping ? cheapest_path : (sorted_path != nullptr ? sorted_path : cheapest_path);
    }
    // Nothing comes between the scan/join and DISTINCT here, so the choice between hashing and
    // sorting also decides which path to take. Without a second path there is nothing to steer,
    // and add_distinct_plan decides later.
    if (parse->distinctClause != NIL && sorted_path != nullptr && !root->hasHavingQual && !parse->hasAggs &&
        g->activeWindows == NIL) {
        up->use_hashed_distinct = choose_hashed_distinct(
            root, tuple_fraction, limit_tuples, path_rows, path_width, cheapest_path->startup_cost,
            cheapest_path->total_cost, sorted_path->startup_cost, sorted_path->total_cost, sorted_path->pathkeys,
            up->dNumGroups);
        up->tested_hashed_distinct = true;
        return up->use_hashed_distinct ? cheapest_path : sorted_path;
    }
    return sorted_path != nullptr ? sorted_path : cheapest_path;
}

/* The Agg, Group or HAVING-only Result over the scan/join plan (sorted first where grouping needs it). */
Plan *add_grouping_node(PlannerInfo *root, Plan *result_plan, bool need_sort_for_grouping, UpperPlan *up,
                        GroupingLevel *g)
{
    Query *parse = root->parse;
    // up->pathkeys must match the node that ends up on top. Hashing destroys the order, while
    // sorted aggregation and Group keep that of their input, so there the keys of the path or of
    // the added sort remain valid.
    if (g->use_hashed_grouping) {
        result_plan = (Plan *) make_agg(root, up->tlist, (List *) parse->havingQual, AggregateStrategy::Hashed,
                                        &g->agg_costs, g->numGroupCols, g->groupColIdx,
                                        extract_grouping_ops(parse->groupClause), g->numGroups, result_plan);
        up->pathkeys = NIL;
    } else if (parse->hasAggs) {
        AggregateStrategy aggstrategy;
        if (parse->groupClause != NIL) {
            if (need_sort_for_grouping) {
                result_plan =
                    (Plan *) make_sort_from_groupcols(root, parse->groupClause, g->groupColIdx, result_plan);
                up->pathkeys = root->group_pathkeys;
            }
            aggstrategy = AggregateStrategy::Sorted;
        } else {
            // One row comes out, and no order is claimed for it.
            aggstrategy = AggregateStrategy::Plain;
            up->pathkeys = NIL;
        }
        result_plan = (Plan *) make_agg(root, up->tlist, (List *) parse->havingQual, aggstrategy, &g->agg_costs,
                                        g->numGroupCols, g->groupColIdx, extract_grouping_ops(parse->groupClause),
                                        g->numGroups, result_plan);
    } else if (parse->groupClause != NIL) {
        if (need_sort_for_grouping) {
            result_plan = (Plan *) make_sort_from_groupcols(root, parse->groupClause, g->groupColIdx, result_plan);
            up->pathkeys = root->group_pathkeys;
        }
        result_plan = (Plan *) make_group(root, up->tlist, (List *) parse->havingQual, g->numGroupCols,
                                          g->groupColIdx, extract_grouping_ops(parse->groupClause), up->dNumGroups,
                                          result_plan);
    } else if (root->hasHavingQual) {
        /*
         * HAVING without grouping or aggregates: the whole input is one
         * group, which exists even when the input is empty, so the
         * answer is one row or none whatever the input holds. The
         * input plan is left out; the clauses that could filter rows
         * were copied into WHERE and need no evaluation here.
         */
        result_plan = (Plan *) make_result(root, up->tlist, parse->havingQual, nullptr);
    }
    return result_plan;
}

/* The plan of the path chosen, with the grouping above it, or the MIN/MAX rewrite that replaces both. */
Plan *make_grouping_plan(PlannerInfo *root, Path *best_path, UpperPlan *up, GroupingLevel *g)
{
    Query *parse = root->parse;
    // Gives null when the level has no MIN/MAX candidates or when aggregating all rows is cheaper.
    // The path chosen before is then used.
    Plan *result_plan = optimize_minmax_aggregates(root, up->tlist, &g->agg_costs, best_path);
    if (result_plan != nullptr) {
        /* The MIN/MAX rewrite is complete, aggregation included. */
        up->pathkeys = NIL;
        return result_plan;
    }
    bool need_sort_for_grouping = false;
    result_plan = create_plan(root, best_path);
    up->pathkeys = best_path->pathkeys;

    if (parse->groupClause != NIL && !g->use_hashed_grouping &&
        !pathkeys_contained_in(root->group_pathkeys, up->pathkeys)) {
        // Installing sub_tlist keeps columns that are not needed out of the sort, and groupColIdx,
        // which the sort uses, already holds positions in that list.
        need_sort_for_grouping = true;
        g->need_tlist_eval = true;
    }

    if (g->need_tlist_eval) {
        // A node that cannot compute expressions gets a Result on top; otherwise its target list
        // is simply replaced. Either way the cost of computing the list is added.
        if (!is_projection_capable_plan(result_plan))
            result_plan = (Plan *) make_result(root, g->sub_tlist, nullptr, result_plan);
        else
            result_plan->targetlist = g->sub_tlist;
        add_tlist_costs_to_plan(root, result_plan, g->sub_tlist);
    } else {
        // The plan keeps its own target list, so the grouping columns must be found in it afresh.
        // Without GROUP BY the array is null and the call does nothing.
        locate_grouping_columns(root, result_plan->targetlist, g->groupColIdx);
    }
    return add_grouping_node(root, result_plan, need_sort_for_grouping, up, g);
}

/* One WindowAgg per active window, each over the sort its partitioning and ordering want. */
Plan *add_window_plans(PlannerInfo *root, Plan *result_plan, UpperPlan *up, GroupingLevel *g)
{
    List *tlist = up->tlist;
    // One check before the loop is enough, since after the first round the top node is a
    // WindowAgg. The Result starts without a target list and gets it a few lines down.
    if (!is_projection_capable_plan(result_plan))
        result_plan = (Plan *) make_result(root, NIL, nullptr, result_plan);

    // The starting list holds the plain variables and finished aggregates that the final list is
    // built from. The plan gets a copy, because window_tlist goes on growing in the loop.
    List *window_tlist = flatten_tlist(tlist, PVC_INCLUDE_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS);
    window_tlist = add_volatile_sort_exprs(window_tlist, tlist, g->activeWindows);
    result_plan->targetlist = (List *) copyObject(window_tlist);

    ListItem *l;
    foreach (l, g->activeWindows) {
        WindowClause *wc = (WindowClause *) lfirst(l);
        List *window_pathkeys = make_pathkeys_for_window(root, wc, tlist, true);
        int partNumCols = 0, ordNumCols = 0;
        int16 *partColIdx = nullptr, *ordColIdx = nullptr;
        Oid *partOperators = nullptr, *ordOperators = nullptr;
        if (window_pathkeys != NIL) {
            // The Sort is built even if the rows are ordered already: making it adds missing key
            // columns to the input's target list, and its column numbers tell which columns
            // partition and order the window. It becomes part of the plan only when the order is
            // really missing.
            Sort *sort_plan = make_sort_from_pathkeys(root, result_plan, window_pathkeys, -1.0);
            if (!pathkeys_contained_in(window_pathkeys, up->pathkeys)) {
                result_plan = (Plan *) sort_plan;
                up->pathkeys = window_pathkeys;
            }
            get_column_info_for_window(root, wc, tlist, sort_plan->numCols, sort_plan->sortColIdx, &partNumCols,
                                       &partColIdx, &partOperators, &ordNumCols, &ordColIdx, &ordOperators);
        }
        // A lower window passes its functions' results up, so they join the running list. The last
        // window computes the level's final target list.
        if (lnext(l) != nullptr)
            window_tlist = add_to_flat_tlist(window_tlist, g->wflists->windowFuncs[wc->winref]);
        else
            window_tlist = tlist;
        result_plan = (Plan *) make_windowagg(
            root, (List *) copyObject(window_tlist), g->wflists->windowFuncs[wc->winref], wc->winref, partNumCols,
            partColIdx, partOperators, ordNumCols, ordColIdx, ordOperators, wc->frameOptions, wc->startOffset,
            wc->endOffset, result_plan);
    }
    return result_plan;
}

/* A level without a set operation: scan/join, grouping and aggregation, then the windows. */
void plan_grouping_level(PlannerInfo *root, double tuple_fraction, double limit_tuples, UpperPlan *up)
{
    GroupingLevel g;
    // The order of the steps is fixed: the path keys need the final target list and the active
    // windows, and the scan/join is planned for those path keys.
    prepare_grouping_level(root, up, &g);
    set_upper_pathkeys(root, up->tlist, g.activeWindows);
    Path *best_path = choose_grouping_path(root, tuple_fraction, limit_tuples, up, &g);
    up->plan = make_grouping_plan(root, best_path, up, &g);
    if (g.activeWindows != NIL)
        up->plan = add_window_plans(root, up->plan, up, &g);
}

/* DISTINCT: hashed, or sorted (unless the rows come in an order that will do) and made unique. */
void add_distinct_plan(PlannerInfo *root, double tuple_fraction, double limit_tuples, UpperPlan *up)
{
    Query *parse = root->parse;
    Plan *result_plan = up->plan;
    double dNumDistinctRows;
    // After grouping or aggregation the rows are taken to be mostly distinct already, so the
    // plan's row count is used. Otherwise query_planner has estimated the number of distinct rows.
    if (parse->groupClause != NIL || root->hasHavingQual || parse->hasAggs)
        dNumDistinctRows = result_plan->plan_rows;
    else
        dNumDistinctRows = up->dNumGroups;
    int64 numDistinctRows = clamp_group_count(dNumDistinctRows);

    // Only one finished plan is left by now, so its costs are passed both as the cheapest and as
    // the sorted input.
    if (!up->tested_hashed_distinct) {
        up->use_hashed_distinct = choose_hashed_distinct(
            root, tuple_fraction, limit_tuples, result_plan->plan_rows, result_plan->plan_width,
            result_plan->startup_cost, result_plan->total_cost, result_plan->startup_cost, result_plan->total_cost,
            up->pathkeys, dNumDistinctRows);
    }

    if (up->use_hashed_distinct) {
        result_plan = (Plan *) make_agg(root, result_plan->targetlist, NIL, AggregateStrategy::Hashed, nullptr,
                                        list_length(parse->distinctClause),
                                        extract_grouping_cols(parse->distinctClause, result_plan->targetlist),
                                        extract_grouping_ops(parse->distinctClause), numDistinctRows, result_plan);
        up->pathkeys = NIL;
    } else {
        List *needed_pathkeys =
            (parse->hasDistinctOn && list_length(root->distinct_pathkeys) < list_length(root->sort_pathkeys))
                ? root->sort_pathkeys
                : root->distinct_pathkeys;
        // For plain DISTINCT, rows already in the DISTINCT order are not sorted here even if ORDER
        // BY wants more: a later sort has fewer rows to handle and can profit from LIMIT. When a
        // sort is needed, the longer key list is used to cover both.
        if (!pathkeys_contained_in(needed_pathkeys, up->pathkeys)) {
            up->pathkeys = list_length(root->distinct_pathkeys) >= list_length(root->sort_pathkeys)
                               ? root->distinct_pathkeys
                               : root->sort_pathkeys;
            result_plan = (Plan *) make_sort_from_pathkeys(root, result_plan, up->pathkeys, -1.0);
        }
        result_plan = (Plan *) make_unique(result_plan, parse->distinctClause);
        result_plan->plan_rows = dNumDistinctRows;
    }
    up->plan = result_plan;
}

} // namespace

// Builds a level's plan from the bottom up: set operation or grouping with windows, then DISTINCT,
// ORDER BY, row locks and LIMIT. The local state carries the plan and the order of its rows, and a
// step adds a sort only if that order does not suffice. tuple_fraction is 0 for all rows, below 1
// for a share, otherwise a row count.
Plan *grouping_planner(PlannerInfo *root, double tuple_fraction)
{
    Query *parse = root->parse;
    int64 offset_est = 0;
    int64 count_est = 0;
    double limit_tuples = -1.0;
    UpperPlan up;
    up.tlist = parse->targetList;

    if (parse->limitCount != nullptr || parse->limitOffset != nullptr) {
        tuple_fraction = preprocess_limit(root, tuple_fraction, &offset_est, &count_est);
        // The bound for sorts includes the skipped rows: LIMIT 10 OFFSET 20 gives 30. If either
        // value is unknown it stays at -1.0, meaning no bound.
        if (count_est > 0 && offset_est >= 0)
            limit_tuples = (double) count_est + (double) offset_est;
    }

    if (parse->setOperations != nullptr)
        plan_set_operation_level(root, &tuple_fraction, &up, QX_FUNCNAME_MACRO);
    else
        plan_grouping_level(root, tuple_fraction, limit_tuples, &up);

    if (parse->distinctClause != NIL)
        add_distinct_plan(root, tuple_fraction, limit_tuples, &up);

    Plan *result_plan = up.plan;
    if (parse->sortClause != NIL && !pathkeys_contained_in(root->sort_pathkeys, up.pathkeys)) {
        result_plan = (Plan *) make_sort_from_pathkeys(root, result_plan, root->sort_pathkeys, limit_tuples);
        up.pathkeys = root->sort_pathkeys;
    }

    if (parse->rowMarks != NIL) {
        // Locking comes after the sort and below the Limit, so that rows beyond the limit are not
        // asked for and so not locked.
        result_plan = (Plan *) make_lockrows(result_plan, root->rowMarks, SS_assign_special_param(root));
        /* Locked rows may have been changed in their sort columns since they were read. */
        up.pathkeys = NIL;
    }

    if (parse->limitCount != nullptr || parse->limitOffset != nullptr)
        result_plan = (Plan *) make_limit(result_plan, parse->limitOffset, parse->limitCount, offset_est, count_est);

    // Leaves the real order of the result where an outer level can read it; from here on the field
    // no longer holds the order aimed at.
    root->query_pathkeys = up.pathkeys;
    return result_plan;
}
